#pragma once
// The orientation control: a trackball. It shows a ball with a wire model in it (a
// cube with marked faces, or a pointer), turns the model while the user drags, and
// writes the turn into the rotation of a bound MATX shared variable, keeping the
// matrix's row scales and translation.
#include "platform/win/GdiDefs.h"
#include "ui/EControl.h"

inline constexpr TypeTag kTagEMatrix = MakeTag("EMTX");

class EMatrix : public EEnclos {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  void Delete() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ShowVariable() override;
  void DrawUnderlay(HDC dc) override;

  // The orientation becomes the rotation of the matrix; the matrix is kept whole.
  virtual void SetMatrixFromVariable(const double* matrix);
  // Writes the orientation with the kept scales and translation into the variable.
  virtual void CommitMatrix();
  // The kept matrix with the orientation in place of its rotation, into destination.
  virtual void ComposeMatrix(double* destination);
  // Rebuilds the orientation from its angles about X, then Y, then Z.
  virtual void OrthonormalizeOrientation();
  // The model through the matrix, XOR-drawn in white: drawn twice it is gone.
  virtual void DrawMatrixModel(HDC dc, const double* matrix);
  virtual void SetMatrixCubeFlag(int32_t flag);

  double orientation[16] = {};
  double variableMatrix[16] = {};
  int32_t cube = 1;
};

// True while a matrix control holds the capture for a rotation drag.
bool IsMatrixDragging();
// The model's parts facing the viewer through the matrix (1-based part numbers),
// for the cube model or the pointer model.
int32_t VisibleModelParts(const double* matrix, bool cube, int32_t* parts, int32_t capacity);
