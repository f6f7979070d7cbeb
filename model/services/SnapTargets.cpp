/*
 * Holds the one table pointer through which snapping reaches the geometry classes, null until
 * installed.
 */
#include "model/services/SnapTargets.h"

namespace {
const SnapObjectOps* gSnapObjectOps = nullptr;
}

const SnapObjectOps* SetSnapObjectOps(const SnapObjectOps* ops) {
  const SnapObjectOps* previous = gSnapObjectOps;
  gSnapObjectOps = ops;
  return previous;
}

const SnapObjectOps* GetSnapObjectOps() { return gSnapObjectOps; }
