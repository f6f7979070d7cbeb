#pragma once
// The script words that count, filter and extend the selection of the current
// model, count its objects, show hidden ones, attach and dispose of objects by
// number, step through control points, set polygon culling and read the matrix and
// bounds of the selected objects. BindSelectionWords binds their natives by name
// before the interpreter starts; the tool registrar's list gives them their places.

#include <cstdint>

class CGObj;

// What the counting words ask of the object kinds above the model (cameras, trim
// curves, motion paths). Each part fills its entries when it starts; an empty entry
// answers 0.
struct SelectionKindOps {
  // 1 for a camera object whose shown flag is set, 0 for one whose flag is clear,
  // -1 for any other object.
  int32_t (*cameraShown)(CGObj* object);
  // 1 for a trim curve or chain that is neither closed nor closed on its surface.
  int32_t (*openTrim)(CGObj* object);
  // 1 when the object may show a motion path (which 1) or has a position track
  // (which 0).
  int32_t (*canShowPath)(CGObj* object, int32_t which);
  // 1 when the object's motion path is shown.
  int32_t (*pathShown)(CGObj* object);
  // 1 for a motion-path curve.
  int32_t (*isPathCurve)(CGObj* object);
};
// Answers the table it replaces; null removes it.
const SelectionKindOps* SetSelectionKindOps(const SelectionKindOps* ops);

void BindSelectionWords();
void UnbindSelectionWords();
