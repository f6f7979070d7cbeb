/*
 * Forwards each camera request through one installed table, testing both the table and the entry
 * it needs, so a partly filled table is valid. The pointer is kept without a copy, so the table
 * must outlive its installation.
 */
#include "model/services/CameraViewHooks.h"

namespace {
const CameraViewOps* gOps = nullptr;
}  // namespace

const CameraViewOps* SetCameraViewOps(const CameraViewOps* ops) {
  const CameraViewOps* previous = gOps;
  gOps = ops;
  return previous;
}
const CameraViewOps* GetCameraViewOps() { return gOps; }

void CameraFollowView(CGView* view) {
  if (gOps != nullptr && gOps->syncCameraFromView != nullptr) gOps->syncCameraFromView(view);
}
CObject* CameraFindOrMake(CGView* view) {
  return gOps != nullptr && gOps->findOrMakeCamera != nullptr ? gOps->findOrMakeCamera(view) : nullptr;
}
void CameraSetEyeDistance(CGView* view, double eyeDistance) {
  if (gOps != nullptr && gOps->setCameraEyeDistance != nullptr) gOps->setCameraEyeDistance(view, eyeDistance);
}
