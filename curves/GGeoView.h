#pragma once
// The camera object: the scene object of a camera view. Its local frame is the
// camera frame (looking along -Z, +Y up); the view takes its matrix from the object
// (SyncViewFromCamera) and the object carries an eye offset from its origin to the
// view's centre point. Drawn in the other views as a small camera body with its
// line of sight and frustum.
//
// Record: the point record, the view's reference id (long), the eye offset (3 reals,
// from 0x2012).

#include <cstdint>

#include "curves/CPoints.h"
#include "platform/korvath/Memory.h"

class CGView;
class CGModel;

inline constexpr TypeTag kTagCameraObject = MakeTag("GEOV");
inline constexpr int32_t kCameraShown = 0x1;
inline constexpr int32_t kCameraDragging = 0x2;
inline constexpr int32_t kCameraIsCamera = 0x4;
inline constexpr int32_t kCameraEyePending = 0x8;
inline constexpr int32_t kCameraOffsetPending = 0x10;
inline constexpr int32_t kCameraAttrHandle = 0x2501;
inline constexpr int32_t kCameraAttrEyeDistance = 0x2502;
inline constexpr int32_t kCameraAttrEyeOffset = 0x2504;
inline constexpr int32_t kCameraEyeOffsetFrom = 0x2012;
inline constexpr int32_t kCameraTypeName = 319;
inline constexpr int32_t kCameraObjectTypeName = 303;
inline constexpr int16_t kUndoTextCamera = 630;
inline constexpr int32_t kCameraVertexCount = 45;

class GGeoView : public CPoints {
 public:
  TypeTag GetTag() const override { return kTagCameraObject; }
  void Init() override { InitCamera(nullptr, nullptr, 0); }
  void Delete() override;
  // Refused (class 16, code 38): a view has one camera.
  CObject* Clone() const override;
  void SetCaption(const char* text) override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  // The view that the record names is bound (views keep their read ids until the
  // object tree is resolved).
  void ResolveRefs() override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  void GetTypeName(char* buffer) const override;
  void AddToBounds(int32_t useMatrix, double* box) override;
  void UpdateBounds() override;
  void GetPoint(const int32_t* part, double* out) override;
  void SetPoint(const int32_t* part, const double* point) override;
  void SyncLocalFromView() override;
  void ApplyDeltaChange(const double* delta, int32_t flags) override;
  void DrawPointHandle(const int32_t*) override { DrawGeometry(); }
  void DrawPointHandles() override { DrawGeometry(); }
  void DrawGeometry() override;
  int32_t IsReversable() override { return 0; }
  // A camera opens for its handles (aim, orbit, roll, field of view), which the
  // point object would refuse.
  void SetObjOpen(int32_t flag) override { CCurve::SetObjOpen(flag); }
  int32_t HitPoint(int32_t hit, int32_t* outPart) override { return HitControlPoint(hit, outPart); }
  // Nothing when already in the tree; the view comes back with the object.
  void Attach(TNode* parent, int32_t position) override;
  // Nothing for a fixed object; the view leaves with it.
  void Detach(TNode** oldParent, int32_t* index) override;
  void TransformPoint(const int32_t* part, const double* matrix) override;
  // The eye offset takes the move, so the view stays where it looks.
  void MoveOriginBy(const double* vector) override;
  // Picks the line of sight, then the frustum, then the body; the hit in world
  // coordinates. Without a body the object's origin.
  int32_t NearestToRay(const int16_t* screen, double* point, double* t) override;
  // The nearest of handles 0 to 4 closer than twice the pick radius on screen.
  int32_t SnapToVertex(const int16_t* screen, double* point, double* t, int32_t* index) override;
  // Handle kinds 2 and 4: the camera frame's z, x and y axes in world directions.
  int32_t GetFrameAt(int32_t kind, double t, int32_t index, double* z, double* x, double* y) override;

  virtual void InitCamera(TNode* parent, const double* point, int32_t shown);
  virtual void SetCameraMatrix(const double* matrix);
  virtual void GetHandlePoint(int32_t index, double* out, int32_t addOffset) const;
  virtual void SetCameraShown(int32_t flag);
  // Ray tests in the camera frame less the eye offset (the view centre at the
  // origin, the eye at (0, 0, e)): the ray start and direction, the picked pixel;
  // the hit in the camera frame. 1 when a frustum edge / the edge a-b is within the
  // pick tolerance of the pixel.
  virtual int32_t HitFrustum(const double* start, const double* direction, const int16_t* screen, double* hit);
  virtual int32_t HitSegment(const double* a, const double* b, const double* start, const double* direction,
                             const int16_t* screen, double* hit);
  // Keys the change of the local matrix since the last bounds update.
  void AutoKeyShape();
  using CPoints::AutoKeyShape;

  // The view, while it is alive.
  CGView* View() const;
  void SetView(CGView* view);
  // The view's eye distance in units (0 without a view).
  double EyeUnits() const;

  int32_t cameraFlags = 0;
  MemHandle geometry = 0;
  double targetDistance = 1.0;
  double eyeHandleDistance = 1.0;
  double upHandle[2] = {0, 1.0};
  double frameCorner[3] = {0, 0, 0};
  double startMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double eyeOffset[3] = {0, 0, 0};
  double savedEyeDistance = 0;
  double savedEyeOffset[3] = {0, 0, 0};
  // The view's reference id as read, until the view binds it.
  uint32_t viewRef = 0;

 private:
  ObjectId viewId_ = 0;
  CGView* view_ = nullptr;
};

// The camera body: a polygon mesh of 45 vertices with normals, or 0.
MemHandle BuildCameraGeometry();
// The view follows the camera: its matrix becomes the camera's world-to-local
// matrix moved by the eye offset.
void SyncViewFromCamera(GGeoView* camera);
// The object follows the view (a view change): the inverse of SyncViewFromCamera.
void SyncCameraFromView(CGView* view);
// "MakeCamera": eye and target in world units, up a point above the eye (each may be
// null); reuses the camera numbered `number` when there is one. Answers the object's
// number, -1 on failure.
int32_t MakeCamera(const double* eye, const double* target, const double* up, int32_t number);
// "AttachCamera": a new camera view for the numbered object, its eye d units behind.
void AttachCamera(int32_t number, double d);
void AlignCameraToView();
void AlignCameraToObj();
void DrawCameraObj(int32_t number);
// After a read: the first camera view with an object keeps it, the others lose
// theirs, and a document without one gets a camera at (0, 0, 10).
void SetUpCamerasAfterRead(CGModel* model);
// The camera object of the model's first camera view, or null.
GGeoView* FirstCameraObject(CGModel* model);
// What the views ask of their camera objects (SyncCameraFromView, the camera of a
// view read without one, a new eye distance); StartSceneObjects installs it.
struct CameraViewOps;
void FillCameraViewOps(CameraViewOps* ops);
// The camera object that names the view after a read, or a new one under the object
// root for a camera view without one (placed where the view looks). Null otherwise.
GGeoView* FindOrMakeViewCamera(CGView* view);
// The working plane's frame (origin, horizontal, vertical, normal: 12 reals). The
// world frame until the working plane joins the model.
void CameraWorkPlaneFrame(double* out);
// The ray hit on a face-list mesh that picks the camera body: the surfaces' own
// (RayIntersectMesh) once they are started, else the camera's plain face search.
// Answers the previous one.
using FaceListRayHitFn = int32_t (*)(const double* start, const double* direction, void* polyMesh,
                                     const double* params, double* s, double* t, double* hit);
FaceListRayHitFn SetFaceListRayHit(FaceListRayHitFn hit);
FaceListRayHitFn GetFaceListRayHit();
