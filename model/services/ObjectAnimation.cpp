/*
 * Relays requests about behaviours, key times and path curves to animation. The time range
 * callback is installed apart from the table, so either can be present without the other, and a
 * request with no receiver is dropped.
 */
#include "model/services/ObjectAnimation.h"

namespace {
const ObjectAnimationOps* gOps = nullptr;
BehaviourTimeRangeOp gTimeRange = nullptr;
}  // namespace

const ObjectAnimationOps* SetObjectAnimationOps(const ObjectAnimationOps* ops) {
  const ObjectAnimationOps* previous = gOps;
  gOps = ops;
  return previous;
}

void SetBehaviourOwner(CObject* behaviour, CObject* owner) {
  if (gOps != nullptr && gOps->setBehaviourOwner != nullptr) gOps->setBehaviourOwner(behaviour, owner);
}

void ExtendLatestTime(double time, double minimum, int32_t recompute) {
  if (gOps != nullptr && gOps->extendLatestTime != nullptr) gOps->extendLatestTime(time, minimum, recompute);
}

void RemoveObjectPathCurve(CObject* object) {
  if (gOps != nullptr && gOps->removeObjectPathCurve != nullptr) gOps->removeObjectPathCurve(object);
}

BehaviourTimeRangeOp SetBehaviourTimeRangeOp(BehaviourTimeRangeOp op) {
  const BehaviourTimeRangeOp previous = gTimeRange;
  gTimeRange = op;
  return previous;
}

// True says only that the callback ran. For a behaviour without keys first lies above last, so
// callers should compare them before using the range.
bool BehaviourTimeRange(const CObject* behaviour, double* first, double* last) {
  if (gTimeRange == nullptr || behaviour == nullptr) return false;
  gTimeRange(behaviour, first, last);
  return true;
}
