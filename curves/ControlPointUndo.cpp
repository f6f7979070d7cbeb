/*
 * Hands the undo layer a pair of functions that cast the object to CCurve and pass the insertion
 * or deletion on to it.
 */
#include "curves/ControlPointUndo.h"

#include "curves/CCurve.h"
#include "model/editing/UndoRecords.h"

namespace {

int32_t Insert(CGObj* object, int32_t mode, int32_t, double first, double, const double*) {
  auto* curve = dynamic_cast<CCurve*>(object);
  if (curve == nullptr || mode != 0) return -1;
  int32_t index = -1;
  // A zero return from InsertControlPoint is reported as index -1.
  return curve->InsertControlPoint(first, &index) != 0 ? index : -1;
}

void Remove(CGObj* object, int32_t mode, int32_t index) {
  auto* curve = dynamic_cast<CCurve*>(object);
  if (curve != nullptr && mode == 0 && index >= 0) curve->DeleteControlPoint(index);
}

const ControlPointOps kControlPointOps{&Insert, &Remove};

}  // namespace

void InstallControlPointOps() { SetControlPointOps(&kControlPointOps); }

void RemoveControlPointOps() {
  // Clears the table just when it is still this one, so another installed table stays.
  if (GetControlPointOps() == &kControlPointOps) SetControlPointOps(nullptr);
}
