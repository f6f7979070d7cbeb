#pragma once
// What the selection and the views ask of the parts above the model while editing:
// the option key of the zoom, and the automatic keys of an object's transform and
// shape (animation records them into the object's tracks). The program installs
// the table at start-up; until then the zoom never zooms out and nothing is keyed.

#include <cstdint>

class CGObj;

struct EditHookOps {
  // Non-zero while the key in the option role is held down.
  int32_t (*optionKeyDown)();
  // AutoKeyTransform(object, old local matrix, what): keys for the object's new local
  // matrix; what = moved, moved in x, y, z, rotated, scaled. Answers keys made (0/1).
  int32_t (*autoKeyTransform)(CGObj* object, const double* oldLocal, const int32_t* what);
  // AutoKeyShape(object, old point, new point, part): a shape key of one element.
  int32_t (*autoKeyShape)(CGObj* object, const double* oldPoint, const double* newPoint, const int32_t* part);
  // Non-zero while automatic keying is on.
  int32_t (*isAutoKeying)();
  // Switches automatic keying on or off (an undo replay keys nothing).
  void (*setAutoKeying)(int32_t on);
  // Non-zero while visibility changes are keyed (the preference "AnimateVisibility").
  int32_t (*animateVisibility)();
};

// Answers the table it replaces; null removes it.
const EditHookOps* SetEditHookOps(const EditHookOps* ops);
const EditHookOps* GetEditHookOps();
int32_t EditOptionKeyDown();
int32_t EditIsAutoKeying();
// 0 until animation installs the table.
int32_t EditAnimateVisibility();

// The what record of AutoKeyTransform from a matrix before and after a change:
// the matrices are split into angles, translation and scale (axis order x, y, z).
void AutoKeyWhatFromChange(const double* before, const double* after, int32_t* what);
// The what record of a selection drag from its change matrix.
void AutoKeyWhatFromDelta(const double* change, int32_t* what);
