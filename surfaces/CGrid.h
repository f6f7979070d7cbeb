#pragma once
// A flat rectangular grid of lines used as construction geometry: points snap to its
// crossings, the working plane can ride on it, and each document keeps two of them,
// the working-plane grid and the ground-plane grid. It lies in its local xy plane,
// centred on its origin; its size is always a whole number of cells of the
// document's grid spacing. Handles {2, i}: corners 0..3 (-w/2,+h/2), (-w/2,-h/2),
// (+w/2,-h/2), (+w/2,+h/2) and the centre, 4.

#include <cstdint>

#include "surfaces/CSurface.h"

inline constexpr TypeTag kTagGrid = MakeTag("GRID");
// Attributes (kind 15).
inline constexpr int32_t kGridAttrWidth = 7937;
inline constexpr int32_t kGridAttrHeight = 7938;
inline constexpr int32_t kGridAttrLinesAcrossHeight = 7939;
inline constexpr int32_t kGridAttrLinesAcrossWidth = 7940;
// The state flag of a size waiting to be fitted to the spacing.
inline constexpr int32_t kGridRefitPending = 0x80;
// Error code (class 13) of a control point asked of a grid.
inline constexpr int32_t kGridErrNoControlPoints = 53;
// Appended to the name of a grid that reads like the working-plane grid.
inline constexpr int32_t kGridCopyNameString = 175;
inline constexpr int32_t kGridCentreHandle = 4;

class CGrid : public CSurface {
 public:
  TypeTag GetTag() const override { return kTagGrid; }
  void Init() override;
  // The working-plane grid stays; the ground-plane grid is forgotten by its document.
  void Delete() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  DDNode* GetClassDictEntry() const override { return classDictEntry; }
  int32_t SetClassDictEntry(DDNode* entry) override;
  int32_t GetDictFieldCount() const override { return dictFieldCount; }
  int32_t SetDictFieldCount(int32_t count) override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  int32_t IsShown() const override;
  void ResolveRefs() override;
  void AddToBounds(int32_t useMatrix, double* box) override;
  void UpdateBounds() override;
  // While a handle is edited: the identity moved to the handle; else the local matrix.
  void GetEditFrame(double* out) const override;
  void ApplyDeltaChange(const double* delta, int32_t flags) override;
  void TransformPoint(const int32_t* part, const double* matrix) override;
  int32_t HitPoint(int32_t hit, int32_t* outPart) override;
  int32_t HitObject(const int32_t* rect) override;
  void DrawPointHandle(const int32_t* part) override;
  void DrawPointHandles() override;
  void DrawGeometry() override;
  // Every line to the current output driver, only while "ExportConstr" is on.
  void SetDrawStyle(int32_t flag) override;
  int32_t SnapModeForHit(int32_t hit) override;
  void ResetFrame(const double* plane) override;
  int32_t IsDeformable() const override { return 0; }
  int32_t IsSimplifiable() const override { return 0; }
  void ReverseDirection() override;

  // ---- Surface operations ----
  int32_t PickPoint(int32_t screen, double* world, double* alongHeight, double* alongWidth, int32_t* index) override;
  double DistanceTo(const double* point, double* nearest) override;
  int32_t PickHandle(int32_t screen, double* world, int32_t* index) override;
  int32_t SnapParams(double* alongHeight, double* alongWidth, const double* point, double* out) override;
  using CSurface::GetEditFrame;
  int32_t GetEditFrame(int32_t force, double u, double v, int32_t index, double* x, double* y, double* z) override;
  using CSurface::InsertControlPoint;
  int32_t InsertControlPoint(double u, double v, int32_t* index) override;
  int32_t RemoveControlPoint(int32_t index) override;

  // ---- Own operations ----
  // Line counts below 2 become 2; with a parent the grid becomes its first child.
  void InitGrid(TNode* parent, const double* origin, const double* xAxis, const double* yAxis, double w, double h,
                int32_t linesAcrossHeight, int32_t linesAcrossWidth);
  // The frame, size and line counts alone (a grid already in place keeps the rest).
  void Reshape(const double* origin, const double* xAxis, const double* yAxis, double w, double h,
               int32_t linesAcrossHeight, int32_t linesAcrossWidth);
  // The crossing nearest the screen point within twice the pick aperture.
  int32_t SnapToGridPoint(int32_t screen, double* world, double* alongHeight, double* alongWidth, int32_t* index);
  void GetPickedPoint(const int32_t* part, double* out) const;
  void MovePickedPoint(const int32_t* part, const double* point);
  void GetCornerPoint(int32_t index, double* out) const;
  void RefitGridToSpacing();
  double GetWidth() const { return width; }
  double GetHeight() const { return height; }
  int32_t GetLinesAcrossHeight() const { return linesAcrossHeight; }
  int32_t GetLinesAcrossWidth() const { return linesAcrossWidth; }
  void SetWidth(double v) { width = v; }
  void SetHeight(double v) { height = v; }
  void SetLinesAcrossHeight(int32_t v) { linesAcrossHeight = static_cast<int16_t>(v); }
  void SetLinesAcrossWidth(int32_t v) { linesAcrossWidth = static_cast<int16_t>(v); }
  double CellWidth() const;
  double CellHeight() const;
  bool IsWorkPlaneGrid() const;
  bool IsGroundPlaneGrid() const;

  double width = 1.0;
  double height = 1.0;
  double nominalWidth = 1.0;
  double nominalHeight = 1.0;
  int16_t linesAcrossHeight = 4;
  int16_t linesAcrossWidth = 4;

  static DDNode* classDictEntry;
  static int32_t dictFieldCount;

 private:
  void DrawLines(bool toDriver);
  bool Accept(const double* local, const int16_t* screen, int32_t aperture) const;
};

// The document's grid spacing: the current ruler's grid step (a quarter inch without
// a document).
double GridSpacing();
// A length fitted to the spacing: its line count, at least 2, and the fitted length.
void FitToSpacing(double length, double spacing, int32_t* lines, double* fitted);
// Every grid of the current document but the ground-plane grid is fitted again.
void RefitAllGrids();
// MakeGrid and MakeGrid2 as the script words do them.
void MakeGrid(const double* origin, const double* xAxis, const double* yAxis);
int32_t MakeGrid2(const double* first, const double* second, int32_t centred, int32_t number);
// MakeGrid2's grid itself, numbered or not (a full object table gives it none); null
// when none was made.
CGObj* MakeGrid2Object(const double* first, const double* second, int32_t centred, int32_t number);
