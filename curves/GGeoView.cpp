/*
 * Implements the camera as a scene object paired with a view, so that it can be moved, keyed,
 * picked and drawn like other objects. SyncViewFromCamera computes the view's matrix from the
 * object's matrix and eyeOffset, and SyncCameraFromView goes the other way. Eye distance and
 * offset are changed through SetAttribute, which records the undo; a field-of-view drag in
 * SetPoint changes them directly, and UpdateBounds later turns the result into recorded changes.
 * After reading, viewRef names the view until ResolveRefs or FindOrMakeViewCamera joins the two.
 * The functions at the end make, attach and align cameras and set them up for a model that has
 * been read.
 */
#include "curves/GGeoView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/BlockUndo.h"
#include "core/LinkStream.h"
#include "core/ObjectFactory.h"
#include "core/ObjectHelpers.h"
#include "model/document/LinkNote.h"
#include "model/document/CGModel.h"
#include "model/services/CameraViewHooks.h"
#include "model/services/EditHooks.h"
#include "model/objects/GeometryUtils.h"
#include "model/editing/CWorkPlane.h"
#include "model/views/CGView.h"
#include "model/objects/Layers.h"
#include "model/document/ModelDrawing.h"
#include "model/document/ModelNotes.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderServices.h"
#include "model/views/WatchLinks.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"

namespace {

// The first key number of the attributes handled here; other keys go on to CPoints.
constexpr int32_t kAttrKind = 15;
// A view keeps its eye distance in points, the camera calculates in units: 720 in the view is 10
// here.
constexpr double kPointsPerUnit = 72.0;

void Cross(const double* a, const double* b, double* out) {
  // Built in r first, so out may be one of the inputs.
  const double r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  std::copy(r, r + 3, out);
}
double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Length(const double* a) { return std::sqrt(Dot(a, a)); }
bool Normalize(double* a) {
  const double n = Length(a);
  // A zero vector is left as it is and reported, which lets MakeCamera fall back to another
  // direction.
  if (n == 0.0) return false;
  for (int k = 0; k < 3; ++k) a[k] /= n;
  return true;
}

// The body's vertices before the frame change (x, y, z) -> (-z, y, x) + (0, 0, 0.4).
std::vector<double> BodyVertices() {
  // Thirteen fixed vertices: eight of a box, the tip of a pyramid (8) and its four base corners (9
  // to 12). The four reels add eight each, 45 in all. BodyFaces refers to them by position, so
  // their order must not change.
  std::vector<double> v = {-0.25, -0.2, 0.12, 0.25, -0.2, 0.12, 0.25,  0,   0.12, -0.25, 0,   0.12,
                           -0.25, -0.2, -0.12, 0.25, -0.2, -0.12, 0.25, 0,   -0.12, -0.25, 0,  -0.12,
                           -0.25, 0,    0,     -0.4, 0.1,  0.1,   -0.4, 0.1, -0.1,  -0.4,  -0.1, -0.1,
                           -0.4,  -0.1, 0.1};
  const double pi = std::acos(-1.0);
  for (int reel = 0; reel < 4; ++reel) {
    const double xc = (reel % 2 == 0) ? 0.125 : -0.125;
    for (int i = 0; i < 8; ++i) {
      // Reels 2 and 3 repeat the half discs of 0 and 1 in the opposite order, so that each disc
      // has a face turned to either side.
      const double a = reel < 2 ? i * pi / 7 : pi - i * pi / 7;
      v.insert(v.end(), {0.125 * std::cos(a) + xc, 0.1 * std::sin(a), 0.0});
    }
  }
  for (size_t i = 0; i < v.size(); i += 3) {
    const double x = v[i], z = v[i + 2];
    // For example (-0.4, 0.1, 0.1) becomes (-0.1, 0.1, 0): the pyramid's base ends up in the plane
    // z = 0 and the box behind it at positive z.
    v[i] = -z;
    v[i + 2] = x + 0.4;
  }
  return v;
}

std::vector<int32_t> BodyFaces() {
  // Indices into BodyVertices. In the list that is built, -1 opens a face, -2 closes it and -4
  // ends the list; RayHitMesh reads the same marks.
  const std::vector<std::vector<int32_t>> faces = {
      {0, 3, 2, 1}, {3, 7, 6, 2}, {7, 4, 5, 6}, {4, 0, 1, 5}, {3, 0, 4, 7}, {1, 2, 6, 5},
      {9, 12, 11, 10}, {8, 9, 10}, {8, 12, 9}, {8, 11, 12}, {8, 10, 11}};
  std::vector<int32_t> out;
  for (const auto& f : faces) {
    out.push_back(-1);
    out.insert(out.end(), f.begin(), f.end());
    out.push_back(-2);
  }
  for (int reel = 0; reel < 4; ++reel) {
    out.push_back(-1);
    // The reels start after the 13 fixed vertices, so reel 2 uses 29 to 36.
    for (int i = 0; i < 8; ++i) out.push_back(13 + 8 * reel + i);
    out.push_back(-2);
  }
  out.push_back(-4);
  return out;
}

CGView* CurrentView(CGModel* m) { return m != nullptr ? dynamic_cast<CGView*>(m->currentView) : nullptr; }

// The undo of an eye-distance or eye-offset change: the kept value and the camera's
// trade places.
void SwapCameraValue(CObject* target, uint32_t* data, int32_t*) {
  auto* camera = dynamic_cast<GGeoView*>(target);
  auto* kept = *data != 0 && MemHandleValid(*data) ? static_cast<double*>(MemHandleDref(*data)) : nullptr;
  if (camera == nullptr || kept == nullptr) return;
  // The first slot names the attribute and the values follow it. Since the values are exchanged,
  // the same function serves Undo and Redo.
  if (kept[0] == kCameraAttrEyeDistance) {
    if (CGView* view = camera->View()) {
      std::swap(view->eyeDistance, kept[1]);
      // The renderer holds the eye distance of the current view alone, so another view's change is
      // not sent to it.
      if (CurrentView(GetCurrentModel()) == view) Rdr(&RenderServices::setEyeDistance, view->eyeDistance);
      view->RedrawShowingViews();
    }
  } else {
    for (int k = 0; k < 3; ++k) std::swap(camera->eyeOffset[k], kept[1 + k]);
    // The offset is part of the view matrix, which therefore has to be computed again.
    SyncViewFromCamera(camera);
  }
  camera->objFlags |= kObjChangedAndDirty;
  // The panels that show the camera hear of Undo and Redo as of any edit.
  PublishLinkNote(GeoLinkNote(), camera, kNoteEdited);
}

void RecordCameraValue(GGeoView* camera, int32_t attribute, const double* old, int32_t count) {
  // Room for the attribute number and up to three values; an eye distance uses one, and the other
  // two slots are never read.
  const MemHandle h = MemNewHandle(4 * sizeof(double));
  if (h == 0) {
    // Without memory the change stands but cannot be undone, and the error is cleared so that the
    // edit itself does not fail.
    ResetErrorHandler(kErrMemory);
    return;
  }
  auto* d = static_cast<double*>(MemHandleDref(h));
  d[0] = attribute;
  std::copy(old, old + count, d + 1);
  BeginBlockUndo(kUndoTextCamera);
  AddBlockUndoStep(camera, h, SwapCameraValue, SwapCameraValue, nullptr, kUndoTextCamera, 2, 0);
  EndBlockUndo();
}

// The undo of a camera placement: the kept matrix and the local matrix trade places.
void SwapCameraMatrix(CObject* target, uint32_t* data, int32_t*) {
  auto* camera = dynamic_cast<GGeoView*>(target);
  auto* kept = *data != 0 && MemHandleValid(*data) ? static_cast<double*>(MemHandleDref(*data)) : nullptr;
  if (camera == nullptr || kept == nullptr) return;
  // Copied before SetCameraMatrix overwrites it; the copy then becomes the kept matrix for the
  // next Undo or Redo.
  double now[16];
  MatCopy(4, camera->localMatrix, now);
  camera->SetCameraMatrix(kept);
  MatCopy(4, now, kept);
  SyncViewFromCamera(camera);
}

// Opens no undo block of its own: the caller must have one open, as AlignCameraToView and
// AlignCameraToObj do.
void RecordCameraMatrix(GGeoView* camera, const double* old) {
  const MemHandle h = MemNewHandle(16 * sizeof(double));
  if (h == 0) {
    ResetErrorHandler(kErrMemory);
    return;
  }
  MatCopy(4, old, static_cast<double*>(MemHandleDref(h)));
  AddBlockUndoStep(camera, h, SwapCameraMatrix, SwapCameraMatrix, nullptr, kUndoTextCamera, 2, 0);
}

// The frustum corner at a depth of 0.75 units: the view's half width and height.
void FrustumCorner(double e, double* x, double* y) {
  // Half the view's width in units is r[2] / 144 at the eye distance e, and 0.75 / e of that at
  // depth 0.75. A width of 960 with e = 10 gives 0.375 * 960 / 720 = 0.5. Without a positive
  // distance the corner is 0, 0.
  int32_t r[4] = {};
  RenderGetViewRect(r);
  *x = e > 0 ? 0.375 * r[2] / (kPointsPerUnit * e) : 0.0;
  *y = e > 0 ? 0.375 * r[3] / (kPointsPerUnit * e) : 0.0;
}

void MeshBounds(MemHandle mesh, double* out) {
  // The box lies behind the six longs of the header: three minima, then three maxima.
  std::memcpy(out, static_cast<const uint8_t*>(MemHandleDref(mesh)) + 24, 6 * sizeof(double));
}

}  // namespace

// ---- The body ----------------------------------------------------------------------------------

MemHandle BuildCameraGeometry() {
  const std::vector<double> v = BodyVertices();
  const std::vector<int32_t> f = BodyFaces();
  // Header 24 bytes, box 48, then the vertices at 24 bytes each and the face list at 4 bytes a
  // number. With 45 vertices and 103 face numbers that is 72 + 1080 + 412 = 1564 bytes.
  const size_t size = 72 + v.size() * 8 + f.size() * 4;
  MemHandle mesh = MemNewHandle(static_cast<int32_t>(size));
  if (mesh == 0) return 0;
  auto* b = static_cast<uint8_t*>(MemHandleDref(mesh));
  // RayHitMesh reads the vertex count from the fourth number and the face list's length from the
  // fifth, so kCameraVertexCount has to agree with BodyVertices. The second number holds flags;
  // the bit for normals is not set yet.
  const int32_t header[6] = {0, 1, 0, kCameraVertexCount, static_cast<int32_t>(f.size()), 0};
  std::memcpy(b, header, sizeof header);
  // Started from the first vertex and not from zeros, which would pull the origin into the box.
  double box[6] = {v[0], v[1], v[2], v[0], v[1], v[2]};
  for (size_t i = 0; i < v.size(); i += 3)
    for (int k = 0; k < 3; ++k) {
      box[k] = std::min(box[k], v[i + k]);
      box[3 + k] = std::max(box[3 + k], v[i + k]);
    }
  std::memcpy(b + 24, box, sizeof box);
  std::memcpy(b + 72, v.data(), v.size() * 8);
  std::memcpy(b + 72 + v.size() * 8, f.data(), f.size() * 4);
  // Takes the handle by address and may change it, so the handle is looked at again before it is
  // released on failure.
  if (MeshAddNormals(&mesh) != 0) {
    if (mesh != 0) MemHandleRelease(mesh);
    return 0;
  }
  return mesh;
}

// ---- Life ----------------------------------------------------------------------------------------

void GGeoView::InitCamera(TNode* parent, const double* point, int32_t shown) {
  std::fill(eyeOffset, eyeOffset + 3, 0.0);
  InitPoint(parent, point);
  // The body is built once; a second InitCamera keeps the mesh it has.
  if (geometry == 0) geometry = BuildCameraGeometry();
  if (geometry != 0) {
    ObjLock(this);
    MeshBounds(geometry, bounds);
    ObjUnlock(this);
  }
  // DrawGeometry passes renderLevel >> 16 to the renderer as object flags, so this sets the lowest
  // of them.
  renderLevel |= 0x10000;
  cameraFlags &= ~(kCameraShown | kCameraIsCamera);
  visible &= ~kObjVisible;
  if (shown == 1) {
    visible |= kObjVisible;
    cameraFlags |= kCameraShown | kCameraIsCamera;
  }
  // startMatrix is the place from which AutoKeyShape later measures a change.
  MatCopy(4, localMatrix, startMatrix);
}

void GGeoView::Delete() {
  if ((linkFlags & kLinkFixed) != 0) return;
  if (geometry != 0) MemHandleRelease(geometry);
  geometry = 0;
  // The view outlives its camera, so its pointer must go first, though not when it already names
  // another camera.
  if (CGView* view = View(); view != nullptr && view->cameraObject == this) view->cameraObject = nullptr;
  SetView(nullptr);
  CPoints::Delete();
}

CObject* GGeoView::Clone() const {
  // A camera cannot be copied: the caller gets null and an error is set.
  ErrQSet(kErrViews, kSevError, kViewErrCannotCopy, 0);
  return nullptr;
}

void GGeoView::SetCaption(const char* text) {
  // An empty text is ignored, so the camera keeps the caption it has.
  if (text == nullptr || text[0] == '\0') return;
  CGObj::SetCaption(text);
}

// Null once the view is no longer registered, so callers have to test the answer each time and
// never use view_ directly.
CGView* GGeoView::View() const { return ValidObjectRef(view_, viewId_) ? view_ : nullptr; }

void GGeoView::SetView(CGView* view) {
  view_ = view;
  viewId_ = view != nullptr ? RegisterObject(view) : 0;
}

double GGeoView::EyeUnits() const {
  const CGView* view = View();
  return view != nullptr ? view->eyeDistance / kPointsPerUnit : 0.0;
}

void GGeoView::GetTypeName(char* buffer) const {
  UtlLoadString((cameraFlags & kCameraIsCamera) != 0 ? kCameraTypeName : kCameraObjectTypeName, buffer, 256);
}

// ---- The record ----------------------------------------------------------------------------------

int32_t GGeoView::Write(int32_t mode) {
  // The order is the point record, the view's reference id (0 without a view) and three reals.
  // Read depends on it.
  if (CPoints::Write(mode) != 0) return 1;
  const CGView* view = View();
  const int32_t ref = view != nullptr ? static_cast<int32_t>(view->refId) : 0;
  if (WriteLongs(&ref, 1) != 0) return 1;
  return WriteReals(eyeOffset, 3) != 0 ? 1 : 0;
}

int32_t GGeoView::Read(int32_t mode) {
  if (CPoints::Read(mode) != 0) return 1;
  int32_t ref = 0;
  if (ReadLongs(&ref, 1) != 0) return 1;
  // Only the id is kept here, since the view may not have been read yet; ResolveRefs turns it into
  // a pointer.
  viewRef = static_cast<uint32_t>(ref);
  SetView(nullptr);
  double o[3] = {0, 0, 0};
  // Older records end before the offset, which is then zero.
  if (GetCurrentStreamVersion() >= kCameraEyeOffsetFrom) {
    if (ReadReals(o, 3) != 0) return 1;
    // A value that is not finite would spread into the view matrix, so the record is refused as
    // bad data.
    if (!std::isfinite(o[0]) || !std::isfinite(o[1]) || !std::isfinite(o[2])) {
      ErrRecord record;
      record.severity = kSevError;
      record.code = record.subcode = kStreamErrBadData;
      ErrSet(kErrStreamIO, &record);
      return 1;
    }
  }
  std::copy(o, o + 3, eyeOffset);
  // The mesh is not part of the record, so it is built anew.
  if (geometry == 0) geometry = BuildCameraGeometry();
  return 0;
}

void GGeoView::ResolveRefs() {
  CPoints::ResolveRefs();
  CGModel* m = GetCurrentModel();
  if (View() != nullptr || viewRef == 0 || m == nullptr || m->viewGroup == nullptr) return;
  for (TNode* n = m->viewGroup->firstChild; IsNodeLink(n); n = n->next) {
    auto* view = dynamic_cast<CGView*>(n);
    // A view that already has a camera is passed over, which keeps the pairing one to one.
    if (view == nullptr || view->refId != viewRef || view->cameraObject != nullptr) continue;
    SetView(view);
    view->cameraObject = this;
    break;
  }
  // Cleared even when no view matched, so FindOrMakeViewCamera will not find this object by its id
  // afterwards.
  viewRef = 0;
}

// ---- Attributes and handles ----------------------------------------------------------------------

void GGeoView::GetHandlePoint(int32_t index, double* out, int32_t addOffset) const {
  // The handles are placed relative to the target, which is the origin here: 0 is the target, 1
  // the eye on +z, 2 the up handle, 4 a corner of the frame. Adding eyeOffset gives object
  // coordinates, where 3 is the object's own origin. With a distance of 10 and an offset of (0, 0,
  // -10) the eye falls on that origin too.
  double p[3] = {0, 0, 0};
  switch (index) {
    case 1: p[2] = eyeHandleDistance; break;
    case 2:
      p[1] = upHandle[0];
      p[2] = upHandle[1];
      break;
    case 3:
      for (int k = 0; k < 3; ++k) p[k] = -eyeOffset[k];
      break;
    case 4: std::copy(frameCorner, frameCorner + 3, p); break;
    default: break;
  }
  for (int k = 0; k < 3; ++k) out[k] = p[k] + (addOffset == 1 ? eyeOffset[k] : 0.0);
}

int32_t GGeoView::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  if (key != nullptr && out != nullptr && key[0] == kAttrKind) {
    auto* d = static_cast<double*>(out);
    switch (key[1]) {
      case kCameraAttrHandle:
        // Without a handle number the answer is the zero point, still reported as handled.
        if (qualifier < 0) {
          std::fill(d, d + 3, 0.0);
        } else {
          GetHandlePoint(qualifier, d, 1);
        }
        return 1;
      case kCameraAttrEyeDistance: *d = EyeUnits(); return 1;
      case kCameraAttrEyeOffset: std::copy(eyeOffset, eyeOffset + 3, d); return 1;
      default: break;
    }
  }
  return CPoints::GetAttribute(key, out, qualifier);
}

int32_t GGeoView::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key != nullptr && value != nullptr && key[0] == kAttrKind) {
    const auto* d = static_cast<const double*>(value);
    switch (key[1]) {
      case kCameraAttrHandle:
        if (qualifier >= 0) {
          // Setting a handle is the same as dragging it, so the value goes through SetPoint.
          const int32_t part[2] = {2, qualifier};
          SetPoint(part, d);
        }
        return 1;
      case kCameraAttrEyeDistance: {
        CGView* view = View();
        // A distance of zero or less, or not a number, has no picture.
        if (view == nullptr || !(*d > 0.0) || !std::isfinite(*d) || *d * kPointsPerUnit == view->eyeDistance) return 1;
        // Kept before the assignment, because the undo step has to hold the old value. An
        // unchanged distance returned above and leaves no step.
        const double old = view->eyeDistance;
        view->eyeDistance = *d * kPointsPerUnit;
        RecordCameraValue(this, kCameraAttrEyeDistance, &old, 1);
        if (CurrentView(GetCurrentModel()) == view) Rdr(&RenderServices::setEyeDistance, view->eyeDistance);
        objFlags |= kObjChangedAndDirty;
        view->RedrawShowingViews();
        return 1;
      }
      case kCameraAttrEyeOffset: {
        if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2])) return 1;
        // No change, no undo step.
        if (std::equal(d, d + 3, eyeOffset)) return 1;
        const double old[3] = {eyeOffset[0], eyeOffset[1], eyeOffset[2]};
        // The view matrix is not computed again here; a caller that needs it follows with
        // SyncViewFromCamera, as the hook in FillCameraViewOps does.
        std::copy(d, d + 3, eyeOffset);
        RecordCameraValue(this, kCameraAttrEyeOffset, old, 3);
        objFlags |= kObjChangedAndDirty;
        return 1;
      }
      default: break;
    }
  }
  return CPoints::SetAttribute(key, value, qualifier);
}

void GGeoView::SetCameraShown(int32_t flag) {
  if (flag == 1 && (cameraFlags & kCameraIsCamera) == 0) {
    cameraFlags |= kCameraShown | kCameraIsCamera;
    visible |= kObjVisible;
  } else if (flag == 0 && (cameraFlags & kCameraIsCamera) != 0) {
    cameraFlags &= ~(kCameraShown | kCameraIsCamera);
    visible &= ~kObjVisible;
  }
  // View and camera pass the flag to each other. The view is called only while its flag differs,
  // which ends the exchange.
  if (CGView* view = View(); view != nullptr && view->cameraFlag != (flag != 0 ? 1 : 0)) view->SetCameraShown(flag);
}

void GGeoView::SetCameraMatrix(const double* matrix) {
  // Does not touch the view, so SyncCameraFromView can use it without starting a round trip.
  // Callers that move the camera itself call SyncViewFromCamera afterwards.
  SetLocalMatrixLimited(matrix);
  InvalidateObj();
  SetObjFlagsTree(2, 1);
}

void GGeoView::GetPoint(const int32_t* part, double* out) {
  // Handle 3 is the object's own point, so CPoints answers for it.
  if (part != nullptr && part[0] == 2 && part[1] != 3) {
    GetHandlePoint(part[1], out, 1);
    return;
  }
  CPoints::GetPoint(part, out);
}

void GGeoView::SetPoint(const int32_t* part, const double* point) {
  CGView* view = View();
  if (view == nullptr || part == nullptr || point == nullptr) return;
  ObjLock(this);
  const double e = view->eyeDistance / kPointsPerUnit;
  bool changed = false;
  auto rotateAbout = [&](const double* axis, double angle, const double* through) {
    double a[3] = {axis[0], axis[1], axis[2]};
    // A zero axis means that the old and new directions lie on one line. Nothing is turned then,
    // though the caller may still take over a new length.
    if (angle == 0.0 || !Normalize(a)) return;
    // R about an axis through a point of the camera frame, applied before the frame.
    double r[16];
    MatIdent(4, r);
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    // Laid out for row vectors: a quarter turn about z takes (1, 0, 0) to (0, 1, 0).
    const double rot[9] = {t * a[0] * a[0] + c,        t * a[0] * a[1] + s * a[2], t * a[0] * a[2] - s * a[1],
                           t * a[0] * a[1] - s * a[2], t * a[1] * a[1] + c,        t * a[1] * a[2] + s * a[0],
                           t * a[0] * a[2] + s * a[1], t * a[1] * a[2] - s * a[0], t * a[2] * a[2] + c};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[4 * i + j] = rot[3 * i + j];
    const double back[3] = {-through[0], -through[1], -through[2]};
    double m[16];
    MatIdent(4, m);
    // Moves the pivot to the origin, turns, moves back, and only then applies the object's matrix,
    // so the pivot keeps its place in the parent's space.
    MatTranslate(4, m, back, m);
    MatMul4(m, r, m);
    MatTranslate(4, m, through, m);
    MatMul4(m, localMatrix, localMatrix);
    changed = true;
  };
  // Rounding can bring a cosine slightly above 1, for which acos gives no number.
  auto cosine = [](double v) { return std::acos(std::clamp(v, -1.0, 1.0)); };
  if (e != 0.0) {
    // The pivots, taken before any handle moves: the target for turns of the eye, the eye for
    // turns of the target.
    double h0[3], h1[3];
    GetHandlePoint(0, h0, 1);
    GetHandlePoint(1, h1, 1);
    switch (part[1]) {
      case 0:
        if (ObjIsWatcher(this) == 0) {
          // Dragging the target turns the camera about the eye. Both vectors run from the eye:
          // with a target distance of 10 and no offset, the point (10, 0, 10) gives p = (10, 0,
          // 0), a quarter turn. The length of p is the new target distance.
          const double a[3] = {0, 0, -targetDistance};
          double p[3] = {point[0] - eyeOffset[0], point[1] - eyeOffset[1], point[2] - eyeOffset[2] - targetDistance};
          const double n = Length(p);
          if (n != 0.0) {
            double axis[3];
            Cross(a, p, axis);
            rotateAbout(axis, cosine(Dot(a, p) / (targetDistance * n)), h1);
            targetDistance = n;
          }
        }
        break;
      case 1: {
        // Dragging the eye is the mirror case: the vectors run from the target, which is the pivot
        // and stays in place.
        const double a[3] = {0, 0, eyeHandleDistance};
        const double p[3] = {point[0] - eyeOffset[0], point[1] - eyeOffset[1], point[2] - eyeOffset[2]};
        const double n = Length(p);
        if (n != 0.0) {
          double axis[3];
          Cross(a, p, axis);
          rotateAbout(axis, cosine(Dot(a, p) / (eyeHandleDistance * n)), h0);
          eyeHandleDistance = n;
        }
        break;
      }
      case 2:
        if (ObjIsWatcher(this) == 0) {
          const double a[3] = {0, upHandle[0], upHandle[1]};
          const double p[3] = {point[0] - eyeOffset[0], point[1] - eyeOffset[1], point[2] - eyeOffset[2]};
          const double m = std::hypot(p[0], p[1]);
          if (m != 0.0 && upHandle[0] != 0.0) {
            // The up handle only rolls the camera about its z axis, so just the x and y parts are
            // compared and the sign of z gives the sense of the turn. From (0, 0.2) to (-1, 0) it
            // is a positive quarter turn.
            const double axis[3] = {0, 0, a[0] * p[1] - p[0] * a[1]};
            rotateAbout(axis, cosine((a[0] * p[0] + a[1] * p[1]) / (std::fabs(upHandle[0]) * m)), h0);
            upHandle[0] = m;
            upHandle[1] = p[2];
          }
        }
        break;
      case 4: {
        const double px = point[0] - eyeOffset[0], py = point[1] - eyeOffset[1];
        frameCorner[0] = px;
        frameCorner[1] = py;
        frameCorner[2] = point[2] - frameCorner[2];
        int32_t r[4] = {};
        RenderGetViewRect(r);
        // The lower limit keeps a corner dragged onto the axis from dividing by zero.
        const double ax = std::max(std::fabs(px), 0.001), ay = std::max(std::fabs(py), 0.001);
        // The reverse of FrustumCorner: a half width of 0.5 in a view 960 wide gives 0.75 * 960 /
        // 144 / 0.5 = 10. The smaller distance means the wider view, so the dragged corner stays
        // inside it in both directions.
        const double e2 = std::min(0.75 * r[2] / 144.0 / ax, 0.75 * r[3] / 144.0 / ay);
        if (e2 > 0.0) {
          // Saved at the first step of a drag only; later steps must not replace the values that
          // Undo has to bring back.
          if ((cameraFlags & kCameraEyePending) == 0) savedEyeDistance = view->eyeDistance;
          if ((cameraFlags & kCameraOffsetPending) == 0) std::copy(eyeOffset, eyeOffset + 3, savedEyeOffset);
          // The eye lies at the offset plus the distance, so the offset gives up what the distance
          // gains and the eye stays put: from 10 to 12 the offset goes from -10 to -12.
          eyeOffset[2] -= e2 - e;
          view->eyeDistance = kPointsPerUnit * e2;
          cameraFlags |= kCameraEyePending | kCameraOffsetPending;
          targetDistance = eyeHandleDistance = upHandle[1] = e2;
          changed = true;
        }
        break;
      }
      default: break;
    }
  }
  if (changed) cameraFlags |= kCameraDragging;
  ObjUnlock(this);
  // Done after the object is unlocked, and only when the matrix or the offset has changed.
  if (changed) UpdateObjectTransform(this);
  objFlags |= kObjChangedAndDirty;
}

// ---- Bounds and drawing --------------------------------------------------------------------------

void GGeoView::UpdateBounds() {
  CGObj::UpdateBounds();
  const CGView* view = View();
  // During a field-of-view drag this is the dragged distance. It is read here, before the saved
  // one is put back below.
  const double e = view != nullptr ? view->eyeDistance / kPointsPerUnit : 1.0;
  targetDistance = eyeHandleDistance = e;
  double box[6];
  if (geometry != 0) {
    MeshBounds(geometry, box);
  } else {
    std::copy(bounds, bounds + 6, box);
  }
  // The up handle starts at the height of the body's top, level with the eye.
  upHandle[0] = box[4];
  upHandle[1] = e;
  if (view != nullptr) {
    FrustumCorner(e, &frameCorner[0], &frameCorner[1]);
    frameCorner[2] = e - 0.75;
  } else {
    std::fill(frameCorner, frameCorner + 3, 0.0);
  }
  ObjLock(this);
  // The present place becomes the start for the next change to be keyed.
  MatCopy(4, localMatrix, startMatrix);
  ObjUnlock(this);
  cameraFlags &= ~kCameraDragging;
  // A field-of-view drag becomes one change from the values before it.
  if ((cameraFlags & kCameraEyePending) != 0 && View() != nullptr) {
    cameraFlags &= ~kCameraEyePending;
    // SetAttribute ignores a value equal to the present one and records what it finds as the old
    // value. So the distance from before the drag goes back first, and the dragged one is then set
    // as an ordinary edit.
    View()->eyeDistance = savedEyeDistance;
    const int32_t key[2] = {kAttrKind, kCameraAttrEyeDistance};
    SetAttribute(key, &e, -1);
  }
  if ((cameraFlags & kCameraOffsetPending) != 0) {
    cameraFlags &= ~kCameraOffsetPending;
    // The same exchange for the offset. Its flag is cleared before the call, so a nested
    // UpdateBounds would not repeat it.
    const double now[3] = {eyeOffset[0], eyeOffset[1], eyeOffset[2]};
    std::copy(savedEyeOffset, savedEyeOffset + 3, eyeOffset);
    const int32_t key[2] = {kAttrKind, kCameraAttrEyeOffset};
    SetAttribute(key, now, -1);
  }
  if (CGView* v = View(); v != nullptr && CurrentView(GetCurrentModel()) != v) SyncViewFromCamera(this);
}

void GGeoView::AddToBounds(int32_t useMatrix, double* box) {
  if (geometry == 0) return;
  double b[6];
  MeshBounds(geometry, b);
  const double e = EyeUnits();
  // The mesh is given relative to the eye, and the target lies e below it. With a body from z = 0
  // to 0.65 and e = 10 the range becomes -10 to 0.65, and 0 to 10.65 once e is added again below.
  b[2] -= e;
  if (View() != nullptr) {
    double x, y;
    FrustumCorner(e, &x, &y);
    b[0] = std::min(b[0], -x);
    b[3] = std::max(b[3], x);
    b[1] = std::min(b[1], -y);
    b[4] = std::max(b[4], y);
  }
  for (int k = 0; k < 3; ++k) {
    // Takes in the eye itself, where the lines of the frustum meet.
    b[k] = std::min(b[k], 0.0);
    b[3 + k] = std::max(b[3 + k], 0.0);
  }
  b[2] += e;
  b[5] += e;
  for (int k = 0; k < 3; ++k) {
    b[k] += eyeOffset[k];
    b[3 + k] += eyeOffset[k];
  }
  // Every corner of the box through the matrix stack when asked, else as it is.
  for (int c = 0; c < 8; ++c) {
    // The three bits of c choose minimum or maximum for x, y and z; c = 5 is the corner with the
    // largest x, the smallest y and the largest z. All eight are needed because a turned box can
    // have its extremes at any of them.
    const double p[3] = {b[(c & 1) ? 3 : 0], b[(c & 2) ? 4 : 1], b[(c & 4) ? 5 : 2]};
    double q[3] = {p[0], p[1], p[2]};
    if (useMatrix != 0) MsTransVect(p, q);
    for (int k = 0; k < 3; ++k) {
      box[k] = std::min(box[k], q[k]);
      box[3 + k] = std::max(box[3 + k], q[k]);
    }
  }
}

void GGeoView::DrawGeometry() {
  CGModel* m = GetCurrentModel();
  CGView* current = CurrentView(m);
  CGView* view = View();
  // A camera is not drawn in its own view.
  if (current == nullptr || view == nullptr || current->cameraObject == this || current == view) return;
  CGObj::DrawGeometry();
  Rdr(&RenderServices::pushMatrix);
  double mtx[16];
  MatIdent(4, mtx);
  ObjLock(this);
  // Offset and eye distance together put the origin at the eye, about which the body and the
  // frustum are drawn; the target is then at (0, 0, -e).
  MatPreTranslate(4, mtx, eyeOffset, mtx);
  ObjUnlock(this);
  const double e = view->eyeDistance / kPointsPerUnit;
  const double toEye[3] = {0, 0, e};
  MatPreTranslate(4, mtx, toEye, mtx);
  Rdr(&RenderServices::concatMatrix, static_cast<const double*>(mtx));
  if (geometry != 0) {
    Rdr(&RenderServices::setObjectFlags, renderLevel >> 16);
    Rdr(&RenderServices::drawFacets, geometry);
  }
  const double centre[3] = {0, 0, -e}, eye[3] = {0, 0, 0};
  Rdr(&RenderServices::moveTo3D, centre);
  Rdr(&RenderServices::lineTo3D, eye);
  double x, y;
  FrustumCorner(e, &x, &y);
  const double corners[4][3] = {{x, y, -0.75}, {-x, y, -0.75}, {-x, -y, -0.75}, {x, -y, -0.75}};
  for (const double* c : corners) {
    Rdr(&RenderServices::moveTo3D, eye);
    Rdr(&RenderServices::lineTo3D, c);
  }
  // Starting from the last corner makes four lines close the frame.
  Rdr(&RenderServices::moveTo3D, corners[3]);
  for (const double* c : corners) Rdr(&RenderServices::lineTo3D, c);
  Rdr(&RenderServices::popMatrix);
  if (IsObjOpen() != 0) {
    // Drawn after the matrix is popped, because GetHandlePoint already answers in object
    // coordinates.
    for (int32_t i : {0, 1, 2, 4}) {
      double p[3];
      GetHandlePoint(i, p, 1);
      Rdr(&RenderServices::drawPoint, static_cast<const double*>(p));
    }
    DrawIdLabel();
  }
}

// ---- In the tree ---------------------------------------------------------------------------------

void GGeoView::Attach(TNode* parent, int32_t position) {
  if (this->parent != nullptr) return;
  CPoints::Attach(parent, position);
  // Brings back the view that Detach took out with the camera, but only one that still names this
  // camera and is in no tree.
  if (CGView* view = View(); view != nullptr && view->cameraObject == this && view->parent == nullptr) ReAttach(view);
}

void GGeoView::Detach(TNode** oldParent, int32_t* index) {
  if (parent == nullptr || (linkFlags & kLinkFixed) != 0) {
    // A refused Detach still gives definite answers, no parent and index 0, so the caller does not
    // read old values.
    if (oldParent != nullptr) *oldParent = nullptr;
    if (index != nullptr) *index = 0;
    return;
  }
  CPoints::Detach(oldParent, index);
  // A view that is letting go of its camera has cleared its field first.
  if (CGView* view = View(); view != nullptr && view->cameraObject == this && view->parent != nullptr)
    view->Detach(nullptr, nullptr);
}

// ---- Editing operations --------------------------------------------------------------------------

void GGeoView::TransformPoint(const int32_t* part, const double* matrix) {
  ObjLock(this);
  if (CGModel* m = GetCurrentModel()) m->NotifyObjChanged(this);
  ObjUnlock(this);
  CPoints::TransformPoint(part, matrix);
}

void GGeoView::AutoKeyShape() {
  // Without a change since startMatrix there is nothing to key.
  if (std::equal(localMatrix, localMatrix + 16, startMatrix)) return;
  int32_t what[6];
  AutoKeyWhatFromChange(startMatrix, localMatrix, what);
  AutoKeyTransform(startMatrix, what);
}

void GGeoView::MoveOriginBy(const double* vector) {
  if (View() != nullptr) {
    double d[3] = {0, 0, 0};
    // The vector is turned into object space while the old matrix still holds.
    WorldVectorToLocal(vector, d);
    // The offset takes back the origin's move, so the view does not jump: with an offset of -10 in
    // z and the origin moved by 2 along z, it becomes -12.
    const double o[3] = {eyeOffset[0] - d[0], eyeOffset[1] - d[1], eyeOffset[2] - d[2]};
    const int32_t key[2] = {kAttrKind, kCameraAttrEyeOffset};
    SetAttribute(key, o, -1);
    // Sets the start again just before the move, so AutoKeyShape keys this move and nothing
    // earlier.
    MatCopy(4, localMatrix, startMatrix);
  }
  CPoints::MoveOriginBy(vector);
  AutoKeyShape();
}

// ---- Picking -------------------------------------------------------------------------------------

namespace {

// The point of segment a-b nearest to the line through start along direction.
void NearestOnSegment(const double* a, const double* b, const double* start, const double* direction,
                      double* out) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double w[3] = {a[0] - start[0], a[1] - start[1], a[2] - start[2]};
  const double uu = Dot(u, u), ud = Dot(u, direction), dd = Dot(direction, direction);
  const double uw = Dot(u, w), dw = Dot(direction, w);
  const double denom = uu * dd - ud * ud;
  double s = 0.0;
  // Parallel (or a segment of no length): its start serves.
  if (uu > 0.0 && denom > 1e-12 * uu * dd) s = std::clamp((ud * dw - dd * uw) / denom, 0.0, 1.0);
  for (int k = 0; k < 3; ++k) out[k] = a[k] + s * u[k];
}

// The nearest crossing of the ray with a face of a face-list mesh (its outer
// contours), as a distance along the ray; false when no face is crossed.
bool RayHitMesh(MemHandle mesh, const double* start, const double* direction, double* hit) {
  const auto* bytes = static_cast<const uint8_t*>(MemHandleDref(mesh));
  if (bytes == nullptr) return false;
  int32_t header[5];
  std::memcpy(header, bytes, sizeof header);
  const int32_t n = header[3], faceLongs = header[4];
  // Points, then normals (flag 0x2) and texture pairs (flag 0x4), then the faces.
  const int64_t pointsAt = 72;
  // The optional blocks shift the face list. For the camera's body with normals it starts at 72 +
  // 1080 + 1080 = 2232. The sums are made in 64 bits, and the end is compared with the handle's
  // size before anything is copied.
  const int64_t facesAt = pointsAt + int64_t{n} * 24 + ((header[1] & 0x2) != 0 ? int64_t{n} * 24 : 0) +
                          ((header[1] & 0x4) != 0 ? int64_t{n} * 16 : 0);
  if (n <= 0 || faceLongs <= 0 || facesAt + int64_t{faceLongs} * 4 > MemHandleSize(mesh)) return false;
  std::vector<double> pts(static_cast<size_t>(n) * 3);
  std::memcpy(pts.data(), bytes + pointsAt, pts.size() * sizeof(double));
  std::vector<int32_t> faces(static_cast<size_t>(faceLongs));
  std::memcpy(faces.data(), bytes + facesAt, faces.size() * sizeof(int32_t));
  bool found = false;
  double best = 0.0;
  std::vector<const double*> contour;
  for (int32_t i = 0; i < faceLongs && faces[i] != -4; ++i) {
    if (faces[i] == -1) {
      contour.clear();
      continue;
    }
    if (faces[i] >= 0) {
      // An index past the last vertex is dropped, so a damaged face list cannot read outside pts.
      if (faces[i] < n) contour.push_back(&pts[3 * static_cast<size_t>(faces[i])]);
      continue;
    }
    // The contour is tested at its closing mark; fewer than three points span no face.
    if (faces[i] != -2 || contour.size() < 3) continue;
    double nv[3] = {0, 0, 0};
    for (size_t k = 0; k < contour.size(); ++k) {
      const double* p = contour[k];
      const double* q = contour[(k + 1) % contour.size()];
      // Summed over all edges, so collinear corners do no harm. The unit square in x and y gives
      // (0, 0, 2), twice its area; the length cancels out in t.
      nv[0] += (p[1] - q[1]) * (p[2] + q[2]);
      nv[1] += (p[2] - q[2]) * (p[0] + q[0]);
      nv[2] += (p[0] - q[0]) * (p[1] + q[1]);
    }
    const double nd = Dot(nv, direction);
    // The ray runs parallel to the face, and dividing by nd would fail.
    if (nd == 0.0) continue;
    const double t = (Dot(nv, contour[0]) - Dot(nv, start)) / nd;
    const double x[3] = {start[0] + t * direction[0], start[1] + t * direction[1], start[2] + t * direction[2]};
    // Inside by crossings, in the plane of the two axes the normal leans on least.
    int drop = 0;
    for (int k = 1; k < 3; ++k)
      if (std::fabs(nv[k]) > std::fabs(nv[drop])) drop = k;
    // For the normal (0, 0, 2) z is dropped and the test runs in x and y. Leaving out the largest
    // part avoids seeing the face edge-on, where it would shrink to a line.
    const int a = (drop + 1) % 3, b = (drop + 2) % 3;
    bool inside = false;
    for (size_t k = 0, j = contour.size() - 1; k < contour.size(); j = k++) {
      const double* p = contour[k];
      const double* q = contour[j];
      // An edge counts when it passes the height of x[b] and lies to the right of the point. One
      // strict and one open comparison give a corner shared by two edges to just one of them.
      if ((p[b] > x[b]) != (q[b] > x[b]) && x[a] < (q[a] - p[a]) * (x[b] - p[b]) / (q[b] - p[b]) + p[a])
        inside = !inside;
    }
    if (inside && (!found || t < best)) {
      best = t;
      std::copy(x, x + 3, hit);
      found = true;
    }
  }
  return found;
}

// A ray test set from outside; while it is null, RayHitMesh does the work.
FaceListRayHitFn gFaceListRayHit = nullptr;

bool RayHitBody(MemHandle mesh, const double* start, const double* direction, double* hit) {
  if (gFaceListRayHit == nullptr) return RayHitMesh(mesh, start, direction, hit);
  // The outside routine gets a bare pointer, so the block stays locked until it has returned.
  void* locked = MemHandleLock(mesh);
  if (locked == nullptr) return false;
  const int32_t found = gFaceListRayHit(start, direction, locked, nullptr, nullptr, nullptr, hit);
  MemHandleUnlock(mesh);
  return found != 0;
}

}  // namespace

FaceListRayHitFn SetFaceListRayHit(FaceListRayHitFn hit) {
  // The former function is returned so that the caller can restore it.
  const FaceListRayHitFn previous = gFaceListRayHit;
  gFaceListRayHit = hit;
  return previous;
}

FaceListRayHitFn GetFaceListRayHit() { return gFaceListRayHit; }

int32_t GGeoView::HitSegment(const double* a, const double* b, const double* start, const double* direction,
                             const int16_t* screen, double* hit) {
  double q[3];
  // Calculated relative to the target, like start and direction; the offset is added afterwards
  // for the answer.
  NearestOnSegment(a, b, start, direction, q);
  const double local[3] = {q[0] + eyeOffset[0], q[1] + eyeOffset[1], q[2] + eyeOffset[2]};
  int16_t s[2];
  // Nearness is judged on the screen, so a line is equally easy to pick at any depth. hit is
  // written only on success.
  if (LocalToScreen(local, s) == 0 || ScreenPointDist(s, screen) > kPickTolerance) return 0;
  std::copy(local, local + 3, hit);
  return 1;
}

int32_t GGeoView::HitFrustum(const double* start, const double* direction, const int16_t* screen, double* hit) {
  const double e = EyeUnits();
  double x, y;
  FrustumCorner(e, &x, &y);
  const double eye[3] = {0, 0, e};
  const double c[4][3] = {{x, y, e - 0.75}, {-x, y, e - 0.75}, {-x, -y, e - 0.75}, {x, -y, e - 0.75}};
  for (int i = 0; i < 4; ++i) {
    // Tries the edge from the eye to the corner, then the frame side to the next corner; the
    // remainder closes the frame from corner 3 to corner 0. The first edge within the tolerance
    // wins, not the nearest.
    if (HitSegment(eye, c[i], start, direction, screen, hit) != 0) return 1;
    if (HitSegment(c[i], c[(i + 1) % 4], start, direction, screen, hit) != 0) return 1;
  }
  return 0;
}

int32_t GGeoView::NearestToRay(const int16_t* screen, double* point, double* t) {
  *t = 0.0;
  const double zero[3] = {0, 0, 0};
  if (geometry == 0) {
    // Without a body the object's origin serves as the answer, whatever the screen point.
    LocalToWorld(zero, point);
    return 1;
  }
  double a[3], b[3];
  if (ScreenToLocalRay(screen, a, b) == 0) return 0;
  // The offset is taken off the start only, since a direction has no place.
  const double start[3] = {a[0] - eyeOffset[0], a[1] - eyeOffset[1], a[2] - eyeOffset[2]};
  const double direction[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  if (Length(direction) == 0.0) return 0;
  const double e = EyeUnits();
  const double eye[3] = {0, 0, e};
  double hit[3];
  // The lines are tried before the body, which could otherwise cover them.
  if (HitSegment(zero, eye, start, direction, screen, hit) != 0 ||
      HitFrustum(start, direction, screen, hit) != 0) {
    LocalToWorld(hit, point);
    return 1;
  }
  // The body is drawn about the eye.
  const double fromEye[3] = {start[0], start[1], start[2] - e};
  if (!RayHitBody(geometry, fromEye, direction, hit)) return 0;
  hit[2] += e;
  for (int k = 0; k < 3; ++k) hit[k] += eyeOffset[k];
  LocalToWorld(hit, point);
  return 1;
}

int32_t GGeoView::SnapToVertex(const int16_t* screen, double* point, double* t, int32_t* index) {
  *t = 0.0;
  *index = -1;
  int32_t best = -1, bestDistance = 0;
  double bestPoint[3] = {0, 0, 0};
  for (int32_t i = 0; i <= 4; ++i) {
    double p[3];
    GetHandlePoint(i, p, 1);
    int16_t s[2];
    if (LocalToScreen(p, s) == 0) continue;
    const int32_t d = ScreenPointDist(s, screen);
    // Twice the tolerance of a line pick. At equal distances the lower handle number stays,
    // because a later one has to be strictly nearer.
    if (d >= 2 * kPickTolerance || (best >= 0 && d >= bestDistance)) continue;
    best = i;
    bestDistance = d;
    std::copy(p, p + 3, bestPoint);
  }
  if (best < 0) {
    point[0] = point[1] = point[2] = 0.0;
    return 0;
  }
  LocalToWorld(bestPoint, point);
  *index = best;
  return 1;
}

int32_t GGeoView::GetFrameAt(int32_t kind, double, int32_t, double* z, double* x, double* y) {
  // Only these two kinds have a frame here. The axes come back in the order z, x, y, as the
  // parameters stand.
  if (kind != 2 && kind != 4) return 0;
  const double axes[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  LocalVectorToWorld(axes[0], z);
  LocalVectorToWorld(axes[1], x);
  LocalVectorToWorld(axes[2], y);
  return 1;
}

// ---- Following the view --------------------------------------------------------------------------

void GGeoView::SyncLocalFromView() {
  CPoints::SyncLocalFromView();
  if (View() == nullptr) return;
  if (CGModel* m = GetCurrentModel()) {
    m->NotifyObjChanged(this);
    // Marks the whole tree, not just the camera, as changed.
    if (m->objectRoot != nullptr) m->objectRoot->SetObjFlagsTree(2, 1);
  }
}

void GGeoView::ApplyDeltaChange(const double* delta, int32_t flags) {
  CPoints::ApplyDeltaChange(delta, flags);
  objFlags |= kObjChangedAndDirty;
  // Links that aim the camera are brought up to date before the view is computed from its matrix,
  // or the view would show the old aim.
  if (ObjIsWatcher(this) != 0) UpdateWatchLinks();
  if (View() == nullptr) return;
  UpdateObjectTransform(this);
  SyncViewFromCamera(this);
  // When the camera's own view is the current one the whole picture moves, so the notice names no
  // single object.
  if (CGModel* m = GetCurrentModel(); m != nullptr && CurrentView(m) == View()) m->NotifyObjChanged(nullptr);
}

void SyncViewFromCamera(GGeoView* camera) {
  CGModel* m = GetCurrentModel();
  // Nothing is done without a current view; AttachCamera sets one first for this reason.
  if (m == nullptr || m->currentView == nullptr || camera == nullptr) return;
  CGView* view = camera->View();
  if (view == nullptr) return;
  UpdateObjectTransform(camera);
  double w2l[16];
  camera->GetWorldToLocalMatrix(w2l);
  // The object's world-to-local matrix followed by a shift of -eyeOffset: the view's origin is the
  // target, not the object's own origin.
  const double back[3] = {-camera->eyeOffset[0], -camera->eyeOffset[1], -camera->eyeOffset[2]};
  MatTranslate(4, w2l, back, w2l);
  // An unchanged matrix ends here, which spares a redraw.
  if (std::equal(w2l, w2l + 16, view->viewMatrix)) return;
  MatCopy(4, w2l, view->viewMatrix);
  view->UpdateInverse();
  view->RedrawShowingViews();
}

void SyncCameraFromView(CGView* view) {
  auto* camera = view != nullptr ? dynamic_cast<GGeoView*>(view->cameraObject) : nullptr;
  // Both sides have to name each other; a half-joined pair is left alone.
  if (camera == nullptr || camera->View() != view) return;
  // local-to-world = T(-o) x inverse(view matrix); then into the parent's space.
  double l2w[16];
  // A matrix that cannot be inverted leaves the camera where it is, and so does a parent's below.
  if (MatInvert(4, view->viewMatrix, l2w) != 0) return;
  const double back[3] = {-camera->eyeOffset[0], -camera->eyeOffset[1], -camera->eyeOffset[2]};
  MatPreTranslate(4, l2w, back, l2w);
  double parentWorld[16], inverse[16];
  MatIdent(4, parentWorld);
  if (const auto* up = dynamic_cast<const CGObj*>(camera->parent)) ComputeWorldMatrix(up, parentWorld);
  if (MSMatInvert(parentWorld, inverse) != 0) return;
  double local[16];
  // The world placement times the inverse of the parent's gives the matrix within the parent; for
  // a camera without a parent object the inverse is that of the identity.
  MatMul4(l2w, inverse, local);
  camera->SetCameraMatrix(local);
}

GGeoView* FindOrMakeViewCamera(CGView* view) {
  if (view == nullptr) return nullptr;
  if (view->cameraObject != nullptr) return dynamic_cast<GGeoView*>(view->cameraObject);
  CGModel* m = dynamic_cast<CGModel*>(view->model);
  if (m == nullptr) m = GetCurrentModel();
  if (m == nullptr || m->objectRoot == nullptr) return nullptr;
  // The object whose record names the view.
  GGeoView* found = nullptr;
  if (view->refId != 0) {
    // An explicit stack in place of recursion, so a deep tree does not use up the call stack.
    std::vector<TNode*> stack = {m->objectRoot};
    while (!stack.empty() && found == nullptr) {
      TNode* node = stack.back();
      stack.pop_back();
      for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
        auto* g = dynamic_cast<GGeoView*>(c);
        // Only an object without a living view is taken, so a camera in use is not drawn away from
        // its view.
        if (g != nullptr && g->View() == nullptr && g->viewRef == view->refId) {
          found = g;
          break;
        }
        stack.push_back(c);
      }
    }
  }
  if (found != nullptr) {
    found->viewRef = 0;
    found->SetView(view);
    view->cameraObject = found;
    return found;
  }
  // Other views get no camera made for them; null is a normal answer that callers have to expect.
  if (view->IsCameraView() == 0) return nullptr;
  auto* camera = CObject::New<GGeoView>();
  if (camera == nullptr) return nullptr;
  camera->InitCamera(m->objectRoot, nullptr, view->cameraFlag);
  UpdateObjectTransform(camera);
  // Both directions of the pair must stand before SyncCameraFromView, which checks them.
  camera->SetView(view);
  view->cameraObject = camera;
  camera->SetName(view->GetNameText());
  // Where the view looks from, so that moving the object later does not jump the view.
  SyncCameraFromView(view);
  UpdateObjectTransform(camera);
  return camera;
}

void FillCameraViewOps(CameraViewOps* ops) {
  ops->syncCameraFromView = &SyncCameraFromView;
  ops->findOrMakeCamera = [](CGView* view) -> CObject* { return FindOrMakeViewCamera(view); };
  ops->setCameraEyeDistance = [](CGView* view, double eyeDistance) {
    auto* camera = view != nullptr ? dynamic_cast<GGeoView*>(view->cameraObject) : nullptr;
    if (camera == nullptr || camera->View() != view) return;
    // Both distances are taken before SetAttribute changes the view's.
    const double a = eyeDistance / kPointsPerUnit, b = view->eyeDistance / kPointsPerUnit;
    const int32_t eyeKey[2] = {kAttrKind, kCameraAttrEyeDistance};
    camera->SetAttribute(eyeKey, &a, -1);
    // The offset makes up for the change, so the eye stays in place: from 10 to 12 units its z
    // goes from -10 to -12.
    const double o[3] = {camera->eyeOffset[0], camera->eyeOffset[1], camera->eyeOffset[2] - (a - b)};
    const int32_t offsetKey[2] = {kAttrKind, kCameraAttrEyeOffset};
    camera->SetAttribute(offsetKey, o, -1);
    SyncViewFromCamera(camera);
  };
}

// ---- Words ---------------------------------------------------------------------------------------

// The current model's working plane: origin, horizontal, vertical, normal.
void CameraWorkPlaneFrame(double* out) {
  GetWPOrientation(out, out + 3, out + 6);
  GetWPNormal(out + 9);
}

int32_t MakeCamera(const double* eye, const double* target, const double* up, int32_t number) {
  CGModel* m = GetCurrentModel();
  GGeoView* camera = nullptr;
  // An existing camera with this number is placed anew; otherwise, or when the number is another
  // kind of object, a new one is made outside the tree.
  if (number >= 1 && m != nullptr) camera = dynamic_cast<GGeoView*>(m->LookupObject(number));
  if (camera == nullptr) {
    camera = CObject::New<GGeoView>();
    if (camera == nullptr) return -1;
    camera->InitCamera(nullptr, target, 1);
    // Past a full object table it gets no number and nothing could reach it again.
    if (camera->objNumber <= 0) {
      camera->Delete();
      return -1;
    }
  }
  camera->linkFlags |= kLinkFixed;
  double plane[12];
  CameraWorkPlaneFrame(plane);
  const double* horizontal = plane + 3;
  const double* vertical = plane + 6;
  // Without an eye point the working plane's origin is used.
  double e[3] = {plane[0], plane[1], plane[2]};
  if (eye != nullptr) std::copy(eye, eye + 3, e);
  double f[3] = {0, 0, 0};
  if (target != nullptr) {
    for (int k = 0; k < 3; ++k) f[k] = target[k] - e[k];
  }
  // With no target, or one that falls on the eye, the camera looks along the cross product of the
  // plane's axes.
  if (!Normalize(f)) Cross(horizontal, vertical, f);
  double u0[3] = {vertical[0], vertical[1], vertical[2]};
  if (up != nullptr)
    for (int k = 0; k < 3; ++k) u0[k] = up[k] - e[k];
  double x[3];
  Cross(u0, f, x);
  // An up point on the line of sight gives no sideways direction. Of three axes at right angles at
  // most one can lie along f, so one of the others serves.
  if (Length(x) == 0.0) {
    double n[3];
    Cross(vertical, horizontal, n);
    for (const double* c : {vertical, horizontal, static_cast<const double*>(n)}) {
      Cross(c, f, x);
      if (Length(x) != 0.0) break;
    }
  }
  double u[3];
  // Computed again so that u and x are at right angles to f and to each other, whatever the angle
  // of the up vector was.
  Cross(f, x, u);
  Cross(u, f, x);
  Normalize(u);
  Normalize(x);
  // With the eye at (0, 0, 10), the target at the origin and up at (0, 1, 0), x comes out as (-1,
  // 0, 0). Reversed, it gives the axes of the identity matrix, with the translation (0, 0, 10).
  for (double& v : x) v = -v;
  const double local[16] = {x[0], x[1], x[2], 0, u[0], u[1], u[2], 0, -f[0], -f[1], -f[2], 0, e[0], e[1], e[2], 1};
  MatCopy(4, local, camera->localMatrix);
  camera->objFlags |= kObjChangedAndDirty;
  return camera->objNumber;
}

void AttachCamera(int32_t number, double d) {
  CGModel* m = GetCurrentModel();
  if (number <= 0 || m == nullptr || m->objectRoot == nullptr || m->viewGroup == nullptr) return;
  auto* camera = dynamic_cast<GGeoView*>(m->LookupObject(number));
  if (camera == nullptr) return;
  camera->visible = 0;
  camera->eyeOffset[0] = camera->eyeOffset[1] = 0.0;
  // With this offset the eye falls on the object's origin and the target lies d in front of it.
  camera->eyeOffset[2] = -d;
  UpdateObjectTransform(camera);
  if (camera->parent == nullptr) camera->Attach(m->objectRoot, kAttachLast);
  UpdateObjectTransform(camera);
  camera->SetView(nullptr);
  camera->cameraFlags |= kCameraShown;
  auto* view = dynamic_cast<CGView*>(CreateByTag(kTagCamera));
  if (view == nullptr) {
    // Detach and Delete both refuse a fixed object, so the mark set by MakeCamera has to go first.
    camera->linkFlags &= ~kLinkFixed;
    camera->Detach(nullptr, nullptr);
    camera->Delete();
    return;
  }
  // Remembered so that making a camera does not change which view the user is in.
  CGLink* previous = m->currentView;
  view->Attach(m->viewGroup, kAttachLast);
  view->eyeDistance = view->savedEyeDistance = kPointsPerUnit * d;
  view->cameraObject = camera;
  camera->SetView(view);
  // Reads the matrix against the model's current view, which must exist.
  if (m->currentView == nullptr) m->currentView = view;
  SyncViewFromCamera(camera);
  camera->SetName(view->GetNameText());
  if (previous != nullptr) {
    m->currentView = previous;
    previous->Activate();
    if (auto* pv = dynamic_cast<CGView*>(previous)) pv->RedrawShowingViews();
  }
  camera->objFlags |= kObjChangedAndDirty;
}

GGeoView* FirstCameraObject(CGModel* model) {
  if (model == nullptr || model->viewGroup == nullptr) return nullptr;
  for (TNode* n = model->viewGroup->firstChild; IsNodeLink(n); n = n->next) {
    auto* view = dynamic_cast<CGView*>(n);
    // The first camera view decides: if it has no camera object the answer is null, and later
    // views are not asked.
    if (view != nullptr && view->IsCameraView() != 0) return dynamic_cast<GGeoView*>(view->cameraObject);
  }
  return nullptr;
}

void AlignCameraToView() {
  CGModel* m = GetCurrentModel();
  CGView* v = CurrentView(m);
  if (v == nullptr || m->viewGroup == nullptr) return;
  CGView* c = nullptr;
  for (TNode* n = m->viewGroup->firstChild; IsNodeLink(n) && c == nullptr; n = n->next)
    if (auto* view = dynamic_cast<CGView*>(n); view != nullptr && view->IsCameraView() != 0) c = view;
  // A camera view that is already the current one has nothing to align to.
  if (c == nullptr || c == v) return;
  auto* k = dynamic_cast<GGeoView*>(c->cameraObject);
  // Gathers the matrix, distance and offset changes into one undo step.
  BeginBlockUndo(kUndoTextCamera);
  if (k != nullptr) {
    // Recorded before SyncCameraFromView, at the end, gives the camera its new matrix.
    RecordCameraMatrix(k, k->localMatrix);
    if (c->eyeDistance != v->eyeDistance) {
      const int32_t eyeKey[2] = {kAttrKind, kCameraAttrEyeDistance};
      const double e = v->eyeDistance / kPointsPerUnit;
      k->SetAttribute(eyeKey, &e, -1);
      const int32_t offsetKey[2] = {kAttrKind, kCameraAttrEyeOffset};
      // The offset is set before the matrix is derived, because SyncCameraFromView uses it; -e
      // puts the eye on the object's origin.
      const double o[3] = {k->eyeOffset[0], k->eyeOffset[1], -e};
      k->SetAttribute(offsetKey, o, -1);
    }
  }
  MatCopy(4, v->viewMatrix, c->viewMatrix);
  c->UpdateInverse();
  c->projection = v->projection;
  SyncCameraFromView(c);
  EndBlockUndo();
  c->RedrawShowingViews();
  m->Refresh();
}

void AlignCameraToObj() {
  CGModel* m = GetCurrentModel();
  if (CurrentView(m) == nullptr) return;
  GGeoView* k = FirstCameraObject(m);
  if (k == nullptr) return;
  m->NotifyObjChanged(k);
  k->objFlags |= kObjChangedAndDirty;
  CGObj* o = m->currentObject;
  if (o == nullptr || o == k) return;
  double old[16];
  // Kept now but recorded only after the parent's matrix has proved invertible, so an early return
  // leaves no undo step.
  MatCopy(4, k->localMatrix, old);
  double parentWorld[16], inverse[16], target[16];
  MatIdent(4, parentWorld);
  if (const auto* up = dynamic_cast<const CGObj*>(k->parent)) ComputeWorldMatrix(up, parentWorld);
  if (MSMatInvert(parentWorld, inverse) != 0) return;
  ComputeWorldMatrix(o, target);
  double local[16];
  MatMul4(target, inverse, local);
  // Half a turn about y: the camera looks along the object's +Z.
  double turn[16];
  MatIdent(4, turn);
  MatRotateY(std::acos(-1.0), turn);
  // The turn stands on the left, so it acts in the camera's own frame before the placement.
  MatMul4(turn, local, local);
  k->SetCameraMatrix(local);
  UpdateObjectTransform(k);
  BeginBlockUndo(kUndoTextCamera);
  RecordCameraMatrix(k, old);
  SyncViewFromCamera(k);
  EndBlockUndo();
  m->Refresh();
}

void DrawCameraObj(int32_t number) {
  CGModel* m = GetCurrentModel();
  CGView* v = CurrentView(m);
  if (v == nullptr || number < 0) return;
  CGObj* o = m->LookupObject(number);
  if (o == nullptr) return;
  Rdr(&RenderServices::beginView);
  Rdr(&RenderServices::pushMatrix);
  Rdr(&RenderServices::setViewMatrix, static_cast<const double*>(v->viewMatrix));
  double mtx[16];
  MatCopy(4, o->localMatrix, mtx);
  // Exchanges the x and z rows with a change of sign. Together with the shift of 0.4 this is the
  // frame change of BodyVertices, so the outlines below use the body's original coordinates and
  // cover the same place.
  for (int k = 0; k < 3; ++k) {
    const double r0 = mtx[k];
    mtx[k] = mtx[8 + k];
    mtx[8 + k] = -r0;
  }
  const double shift[3] = {0.4, 0, 0};
  MatPreTranslate(4, mtx, shift, mtx);
  Rdr(&RenderServices::concatMatrix, static_cast<const double*>(mtx));
  auto polyline = [](std::initializer_list<std::initializer_list<double>> pts) {
    bool first = true;
    for (const auto& p : pts) {
      // Points given with two numbers lie in the plane z = 0.
      const double q[3] = {p.begin()[0], p.begin()[1], p.size() > 2 ? p.begin()[2] : 0.0};
      Rdr(first ? &RenderServices::moveTo3D : &RenderServices::lineTo3D, static_cast<const double*>(q));
      first = false;
    }
  };
  polyline({{-0.25, -0.2}, {0.25, -0.2}, {0.25, 0.2}, {-0.25, 0.2}, {-0.25, -0.2}});
  polyline({{-0.25, 0}, {-0.4, 0.1}, {-0.4, -0.1}, {-0.25, 0}});
  polyline({{0, 0.25, 0}, {0, -0.25, 0}});
  polyline({{0, 0, 0.25}, {0, 0, -0.25}});
  polyline({{-0.5, 0, 0}, {0.375, 0, 0}});
  Rdr(&RenderServices::popMatrix);
  Rdr(&RenderServices::endView);
}

void SetUpCamerasAfterRead(CGModel* model) {
  if (model == nullptr || model->viewGroup == nullptr) return;
  bool kept = false;
  for (TNode* n = model->viewGroup->firstChild; IsNodeLink(n); n = n->next) {
    auto* view = dynamic_cast<CGView*>(n);
    if (view == nullptr) continue;
    auto* g = dynamic_cast<GGeoView*>(view->cameraObject);
    if (!kept && view->IsCameraView() != 0 && g != nullptr) {
      kept = true;
      g->cameraFlags |= kCameraShown | kCameraIsCamera;
      // A camera without a layer joins the current one.
      if (g->layerId < 0) g->layerId = GetCurrentLayerId();
      continue;
    }
    if (g != nullptr) {
      // The links are cut before Detach, which would otherwise take the view out of the group
      // while this loop is standing on it.
      g->SetView(nullptr);
      view->cameraObject = nullptr;
      g->linkFlags &= ~kLinkFixed;
      g->Detach(nullptr, nullptr);
      g->Delete();
    }
  }
  if (!kept) {
    const double eye[3] = {0, 0, 10}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    // MakeCamera and AttachCamera work on the current model, so this one takes its place for the
    // time and the former is restored at the end.
    CGModel* previous = SetCurrentModel(model);
    // The default camera stands 10 units up the z axis and looks at the origin; the same 10 is
    // passed on as its eye distance.
    const int32_t number = MakeCamera(eye, target, up, 0);
    if (number > 0) AttachCamera(number, 10.0);
    // A camera left out of the tree would outlive the model.
    if (auto* made = number > 0 ? dynamic_cast<GGeoView*>(model->LookupObject(number)) : nullptr;
        made != nullptr && made->parent == nullptr) {
      made->linkFlags &= ~kLinkFixed;
      made->Delete();
    }
    SetCurrentModel(previous);
  }
}
