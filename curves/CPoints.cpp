/*
 * Implements a curve that is one single point, so the parametric operations report parameter 0 and
 * ignore any parameter passed in. The position is split in two: localPoint in object space, and
 * the object's matrices that carry it into the world. PointAt joins the two, and the
 * nearest-point, copying, flattening and plane operations build on its result. The handle and the
 * position attribute work on localPoint alone, whereas a new point is placed by its translation
 * with localPoint at zero. MakePointObject ties this together by building a point, attaching it to
 * the current model and recording the undo step.
 */
#include "curves/CPoints.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LinkStream.h"
#include "core/ObjectHelpers.h"
#include "curves/ObjectConversions.h"
#include "model/editing/CWorkPlane.h"
#include "model/objects/GeometryUtils.h"
#include "model/document/ModelDrawing.h"
#include "model/document/ModelServices.h"
#include "model/objects/ObjectRecord.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"

namespace {

constexpr int32_t kAttrKind = 15;
constexpr double kCrossHalf = 3.0;

bool Overlay(int32_t style) { return style == OVERLAYRENDER || style == HILITERENDER; }

}  // namespace

void CPoints::InitPoint(TNode* parent, const double* position) {
  InitCurve(parent);
  ObjLock(this);
  localPoint[0] = localPoint[1] = localPoint[2] = 0.0;
  // Elements 12 to 14 of the matrix are the translation. The position goes there and localPoint
  // stays zero, since storing it in both would count it twice in PointAt. A null position gives a
  // zero translation.
  for (int k = 0; k < 3; ++k) localMatrix[12 + k] = position != nullptr ? position[k] : 0.0;
  ObjUnlock(this);
}

CObject* CPoints::Clone() const {
  if (ErrAnyPending()) return nullptr;
  return CloneObjAs(*this);
}

int32_t CPoints::Write(int32_t mode) {
  if (WriteCurveRecord(mode) != 0) return 1;
  // A fixed 1 precedes the coordinates. Read consumes it without using its value, so dropping it
  // on one side only would misalign the reals that follow.
  const int32_t one = 1;
  if (WriteLongs(&one, 1) != 0) return 1;
  return WriteReals(localPoint, 3) != 0 ? 1 : 0;
}

int32_t CPoints::Read(int32_t mode) {
  const int32_t failed =
      GetCurrentStreamVersion() >= kPointCurveRecordFrom ? ReadCurveRecord(mode) : ReadObjectRecord(this, mode);
  if (failed != 0) return 1;
  int32_t ignored;
  double p[3];
  if (ReadLongs(&ignored, 1) != 0 || ReadReals(p, 3) != 0) return 1;
  // The coordinates wait in a temporary until they pass this check, so NaN or infinity raises a
  // bad-data error and localPoint keeps its earlier value.
  if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
    ErrRecord record;
    record.severity = kSevError;
    record.code = record.subcode = kStreamErrBadData;
    ErrSet(kErrStreamIO, &record);
    return 1;
  }
  std::copy(p, p + 3, localPoint);
  return 0;
}

void CPoints::GetLocalPoint(double* out) const { std::copy(localPoint, localPoint + 3, out); }
void CPoints::SetLocalPoint(const double* p) { std::copy(p, p + 3, localPoint); }

int32_t CPoints::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  // The position is given in object space, not world space. A null key or buffer falls through to
  // the base class like any foreign key.
  if (key != nullptr && out != nullptr && key[0] == kAttrKind && key[1] == kPointAttrPosition) {
    GetLocalPoint(static_cast<double*>(out));
    return 1;
  }
  return CCurve::GetAttribute(key, out, qualifier);
}

int32_t CPoints::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key != nullptr && value != nullptr && key[0] == kAttrKind && key[1] == kPointAttrPosition) {
    SetLocalPoint(static_cast<const double*>(value));
    // SetLocalPoint only copies numbers, so the change flags have to be raised here.
    objFlags |= kObjChangedAndDirty;
    return 1;
  }
  return CCurve::SetAttribute(key, value, qualifier);
}

void CPoints::SetObjOpen(int32_t) { open = 0; }

void CPoints::AddToBounds(int32_t useMatrix, double* box) {
  if (useMatrix == 0) {
    std::copy(localPoint, localPoint + 3, box);
    std::copy(localPoint, localPoint + 3, box + 3);
    return;
  }
  // Here the box is in the space of the current matrix stack, widened in x and y to hold the drawn
  // cross. A point landing on (10, 20, 5) gives (7, 17, 5) to (13, 23, 5).
  MsTransVect(localPoint, box);
  std::copy(box, box + 3, box + 3);
  box[0] -= kCrossHalf;
  box[1] -= kCrossHalf;
  box[3] += kCrossHalf;
  box[4] += kCrossHalf;
}

void CPoints::UpdateBounds() {
  // Leaving early keeps the dirty flag set, so the bounds are still recomputed on the next call in
  // another render style.
  if (Overlay(Rdr(&RenderServices::getRenderStyle))) return;
  if ((objFlags & kObjBoundsDirty) != 0) {
    AddToBounds(0, bounds);
    objFlags &= ~kObjBoundsDirty;
  }
}

void CPoints::GetEditFrame(double* out) const {
  if ((objFlags & kObjEditFrame) == 0) {
    GetLocalMatrix(out);
    return;
  }
  // With the edit-frame flag set, the frame sits on the point itself with unrotated axes instead
  // of following the object's matrix.
  MatIdent(4, out);
  std::copy(localPoint, localPoint + 3, out + 12);
}

void CPoints::GetPoint(const int32_t* part, double* out) {
  // Index 0 is the only handle. For another part out is left untouched, so the caller cannot rely
  // on it being filled.
  if (part != nullptr && part[0] == kHandlePoint && part[1] == 0) GetLocalPoint(out);
}

void CPoints::SetPoint(const int32_t* part, const double* point) {
  if (part == nullptr || part[0] != kHandlePoint || part[1] != 0) return;
  CCurve::SetPoint(part, point);
  SetLocalPoint(point);
}

void CPoints::DrawPointHandle(const int32_t* part) {
  if (part != nullptr && part[0] == kHandlePoint && part[1] == 0)
    Rdr(&RenderServices::drawPoint, static_cast<const double*>(localPoint));
}

void CPoints::DrawPointHandles() {
  const auto* up = dynamic_cast<const CGObj*>(parent);
  if (Held() && up != nullptr) {
    Rdr(&RenderServices::drawMarker, static_cast<const double*>(localPoint), up->objNumber);
  } else {
    Rdr(&RenderServices::drawPoint, static_cast<const double*>(localPoint));
  }
}

void CPoints::DrawGeometry() {
  if (FinalRenderRunning() != 0) return;
  // A held point appears only while the object holding it is open.
  if (Held()) {
    const auto* up = dynamic_cast<const CGObj*>(parent);
    if (up == nullptr || up->IsObjOpen() == 0) return;
  }
  CGObj::DrawGeometry();
  Rdr(&RenderServices::setColor, objNumber);
  // The cross is three view units each way whatever the zoom: its arms are the
  // view's x and y axes brought back into the object's space.
  double m[16], inverse[16];
  ObjViewSpaceMatrices(this, m, inverse);
  double arms[2][3];
  // Rows 0 and 1 of the inverse are the view axes in object space. At a magnification of 2 such a
  // row has length 0.5, so the arm is 1.5 object units long, which shows as 3 view units again.
  for (int axis = 0; axis < 2; ++axis)
    for (int k = 0; k < 3; ++k) arms[axis][k] = kCrossHalf * inverse[4 * axis + k];
  for (const double* arm : arms) {
    const double a[3] = {localPoint[0] - arm[0], localPoint[1] - arm[1], localPoint[2] - arm[2]};
    const double b[3] = {localPoint[0] + arm[0], localPoint[1] + arm[1], localPoint[2] + arm[2]};
    Rdr(&RenderServices::moveTo3D, a);
    Rdr(&RenderServices::lineTo3D, b);
  }
}

void CPoints::TransformGeometry(const double* matrix) { TransformPoint3(localPoint, matrix, localPoint); }

void CPoints::DerivativeAt(double, int32_t, int32_t, double* out) { GetWPHorizontal(out); }

void CPoints::GetNormal(double* out) { GetWPNormal(out); }

void CPoints::PointAt(double, double* out) { LocalToWorld(localPoint, out); }

int32_t CPoints::NearestToRay(const int16_t*, double* point, double* t) {
  *t = 0.0;
  // The screen position plays no part: success is reported however far away the ray passes.
  PointAt(0.0, point);
  return 1;
}

double CPoints::ClosestPoint(const double* point, double* nearest, double* t) {
  *t = 0.0;
  PointAt(0.0, nearest);
  // Both ends are in world space, so the distance includes the object's scale.
  const double d[3] = {point[0] - nearest[0], point[1] - nearest[1], point[2] - nearest[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

int32_t CPoints::SnapToVertex(const int16_t* screen, double* point, double* t, int32_t* index) {
  int16_t s[2];
  // The reach is twice the normal pick radius. A point that cannot be projected to the screen
  // counts as a miss, and a miss leaves t unchanged.
  if (LocalToScreen(localPoint, s) != 0 && ScreenPointDist(s, screen) <= 2 * kPickRadius) {
    PointAt(0.0, point);
    *t = 0.0;
    *index = 0;
    return 1;
  }
  point[0] = point[1] = point[2] = 0.0;
  *index = -1;
  return 0;
}

CCurve* CPoints::CopyToWorld() {
  double w[3];
  PointAt(0.0, w);
  auto* copy = CObject::New<CPoints>();
  // The world position becomes the copy's translation, so rotation and scale are dropped. The copy
  // has no parent yet, and null comes back when it cannot be created.
  if (copy != nullptr) copy->InitPoint(nullptr, w);
  return copy;
}

void CPoints::Flatten(double, FlattenCallback callback, void* user) {
  double w[3];
  PointAt(0.0, w);
  const double t = 0.0;
  callback(w, &t, user);
}

int32_t CPoints::LiesInPlane(const double* plane) {
  if (plane == nullptr) return 1;
  double w[3];
  PointAt(0.0, w);
  // The plane is a, b, c, d with ax + by + cz + d = 0, tested within a tolerance: (0, 0, 1, -5)
  // holds a point at z = 5. No plane at all counts as a match.
  return FpRSign(plane[0] * w[0] + plane[1] * w[1] + plane[2] * w[2] + plane[3]) == 0 ? 1 : 0;
}

CPoints* MakePointObject(const double* p) {
  CGObj* root = ModelObjectRoot();
  if (CurrentModel() == nullptr || root == nullptr) return nullptr;
  auto* point = CObject::New<CPoints>();
  if (point == nullptr) return nullptr;
  // The point joins the root before its transform is updated and the graph step recorded, because
  // both work on an object already in its place in the tree.
  point->InitPoint(root, p);
  UpdateObjectTransform(point);
  point->linkFlags |= kLinkConstruction;
  RecordGraphStep(point, ReAttachStep, DetachAgainStep, kUndoTextAdd, 0, 0);
  point->Activate();
  RefreshCurrentModel();
  return point;
}
