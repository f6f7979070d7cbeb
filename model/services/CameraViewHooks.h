#pragma once
// What a view asks of its camera object, which lives with the curve objects above
// the model: the object follows a view change, a camera view read without its
// object gets one, and a new projection reaches the object as its eye distance and
// offset. The scene objects install the table when they start; until then a view
// has no camera to move.

#include <cstdint>

class CGView;
class CObject;

struct CameraViewOps {
  // The camera object moves to match the view (SyncCameraFromView).
  void (*syncCameraFromView)(CGView* view);
  // After a read: the camera object whose stored reference names the view, or for a
  // camera view without one a new object bound to it. Answers it, or null.
  CObject* (*findOrMakeCamera)(CGView* view);
  // The view's eye distance (pixels) is about to become `eyeDistance`: the camera
  // object takes it as attribute changes (undo and keys) and the view follows it.
  void (*setCameraEyeDistance)(CGView* view, double eyeDistance);
};

// Answers the table it replaces; null removes it.
const CameraViewOps* SetCameraViewOps(const CameraViewOps* ops);
const CameraViewOps* GetCameraViewOps();

// Each does nothing without an installed entry.
void CameraFollowView(CGView* view);
CObject* CameraFindOrMake(CGView* view);
void CameraSetEyeDistance(CGView* view, double eyeDistance);
