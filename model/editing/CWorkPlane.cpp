/*
 * Keeps the working plane of the current model as a frame (horizontal, vertical, normal and origin
 * rows) with its inverse, and ties it to the view, the undo records, the document and a visible
 * grid object. New axes go through PlaneMatrices, which either yields a full orthonormal frame or
 * refuses, leaving the old plane in force. UpdateObjFromWPlane carries the plane to the grid and
 * UpdateWPlaneFromObj carries an object's frame back; a flag in the shared state stops the second
 * while the first runs. That state (plane list, stack, attachment, auto-to-view) is one for the
 * program, not one per model. Setting the axes does not move the grid, so whoever changes the
 * plane calls UpdateObjFromWPlane afterwards.
 */
#include "model/editing/CWorkPlane.h"

#include <cmath>
#include <cstring>

#include "core/BlockUndo.h"
#include "core/Journal.h"
#include "core/LinkStream.h"
#include "core/ObjectHelpers.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/editing/UndoRecords.h"
#include "model/views/CGView.h"
#include "model/GeometryHelpers.h"
#include "model/document/LinkNote.h"
#include "model/ModelErrors.h"
#include "model/services/ModelHost.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "model/services/SnapTargets.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"

namespace {

// Only the three vectors that SetWPOrientation takes are kept; normal, inverse and distance are
// worked out again when an entry is used.
struct StackEntry {
  double origin[3];
  double horizontal[3];
  double vertical[3];
};

// The object whose frame the plane takes over, and the place on it: u, v and index go to the snap
// operations as they stand. A nonzero gridFlag selects the surface frame for a grid, and for a
// curve without a frame it allows the fall back to the object's own matrix.
struct Attachment {
  KeptObject<CGObj> object;
  double u = 0.0;
  double v = 0.0;
  int32_t index = 0;
  int32_t gridFlag = 0;
};

// Program-wide: the plane list, the stack, AutoWPtoView and the grid's attachment.
struct WorkPlaneState {
  // Newest plane first, chained both ways through next and previous.
  CWorkPlane* head = nullptr;
  StackEntry stack[kWorkPlaneStackSize] = {};
  // Index of the next free entry: at depth 2, entries 0 and 1 are in use and a pop restores entry
  // 1.
  int16_t depth = 0;
  // -1 until the preferences could be read: the working planes start before them.
  int32_t autoToView = -1;
  Attachment attachment;
  // Set while the working-plane grid is moved onto the plane.
  bool placingGrid = false;
};
WorkPlaneState gState;
// Null until SetWorkPlaneGridOps is called; while it is null no grid object is made.
const WorkPlaneGridOps* gGridOps = nullptr;

// The ground-plane grid: 10 by 10 with 13 lines each way, in the plane of x and -z.
constexpr double kGroundSize = 10.0;
constexpr int32_t kGroundLines = 13;

// Holds the object lock for a scope, so the early returns below release it too.
struct PlaneLock {
  explicit PlaneLock(const CWorkPlane* p) : plane(p) { ObjLock(plane); }
  ~PlaneLock() { ObjUnlock(plane); }
  const CWorkPlane* plane;
};

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Cross(const double* a, const double* b, double* out) {
  // The result is built apart from the inputs, so out may be the same array as a or b.
  const double r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  std::memcpy(out, r, sizeof r);
}
double Length(const double* a) { return std::sqrt(Dot(a, a)); }
void Normalize(double* a) {
  const double l = Length(a);
  // A zero or NaN length leaves the vector as it is; the Unit test in PlaneMatrices then catches
  // it.
  if (l > 0.0)
    for (int k = 0; k < 3; ++k) a[k] /= l;
}

bool Finite(const double* a, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (!std::isfinite(a[i])) return false;
  return true;
}

// The plane's record is damaged (reading) or would be (writing).
int32_t RefusePlaneRecord() {
  // The answer is 1, the failure code of the read and write functions, so they can return this
  // call directly.
  ErrRecord record{kSevError, kLinkErrNode, kLinkErrNode, 0, nullptr, 0};
  ErrSet(kErrStreamFormat, &record);
  return 1;
}

// A NaN length fails the comparison and so counts as not unit.
bool Unit(const double* a) { return std::fabs(Length(a) - 1.0) <= 1e-9; }

// Steps 1 to 5 of setting the axes: false when they are parallel or zero, or so
// large or small that they do not scale to a finite orthonormal frame.
bool PlaneMatrices(const double* o, const double* h, const double* v, double* frame, double* inverse) {
  if (!Finite(o, 3) || !Finite(h, 3) || !Finite(v, 3)) return false;
  double n[3];
  // The horizontal keeps its direction and the vertical is bent square to it. With h = (2,0,0) and
  // v = (1,1,0), n is (0,0,2), n cross h is (0,4,0), and the unit axes become (1,0,0), (0,1,0) and
  // (0,0,1).
  Cross(h, v, n);
  // Measured before scaling, so the length shrinks with short axes as well as with a small angle
  // between them.
  if (FpSign(Length(n)) == 0) return false;
  double hh[3] = {h[0], h[1], h[2]}, vv[3];
  Cross(n, hh, vv);
  Normalize(hh);
  Normalize(vv);
  Normalize(n);
  // Overflow shows up here: an axis of 1e200 has an infinite length, dividing by it gives zeros,
  // and a zero vector is not unit. The origin is tested along the normal because the plane's
  // distance comes from that product.
  if (!Unit(hh) || !Unit(vv) || !Unit(n) || !std::isfinite(Dot(o, n))) return false;
  GetVecUpXform(o, n, vv, inverse);
  if (!Finite(inverse, 16)) return false;
  MatIdent(4, frame);
  // The frame's rows are the axes themselves, so a plane read back keeps its numbers.
  for (int k = 0; k < 3; ++k) {
    // Vectors are rows: 0 to 2 horizontal, 4 to 6 vertical, 8 to 10 normal, 12 to 14 origin. The
    // rest of the file indexes the frame by these offsets.
    frame[k] = hh[k];
    frame[4 + k] = vv[k];
    frame[8 + k] = n[k];
    frame[12 + k] = o[k];
  }
  return true;
}

CGModel* Model() { return GetCurrentModel(); }
// Null without a current model or when that model has no plane, so each use has to allow for null.
CWorkPlane* Plane() {
  CGModel* m = Model();
  return m != nullptr ? m->workPlane : nullptr;
}

CGModel* AsModel(CObject* m) { return dynamic_cast<CGModel*>(m); }

// The preference "AutoWptoView" as 0 or 1; -1 while there are no preferences to read.
int32_t AutoToViewPreference() {
  const ModelHostOps* host = GetModelHostOps();
  int32_t on = 0;
  if (host == nullptr || host->preferenceInt == nullptr || host->preferenceInt("AutoWptoView", &on) == 0) return -1;
  return on != 0 ? 1 : 0;
}

}  // namespace

// ---- The plane object ----

void CWorkPlane::Delete() {
  // The plane leaves the list before its block goes, or its neighbours and the list head would
  // keep pointing at freed memory.
  UnlinkWorkPlane();
  DeleteBlock();
}

CObject* CWorkPlane::Clone() const {
  CWorkPlane* copy = CloneBlock(*this);
  // The copy is not in the list, so the link values copied from the source must not stay in it.
  if (copy != nullptr) copy->next = copy->previous = nullptr;
  return copy;
}

void CWorkPlane::InitWorkPlane(const char* text, const double* origin, const double* horizontal,
                               const double* vertical) {
  // Refused axes do not stop the naming: the plane then keeps the frame it had and still takes the
  // new name.
  SetWorkPlaneAxes(origin, horizontal, vertical);
  SetWorkPlaneName(text);
}

void CWorkPlane::LinkWorkPlane() {
  // Linking a plane twice would make the head its own successor and the list endless, so a listed
  // plane is left where it is.
  for (CWorkPlane* p = gState.head; p != nullptr; p = p->next)
    if (p == this) return;
  next = gState.head;
  previous = nullptr;
  if (gState.head != nullptr) gState.head->previous = this;
  gState.head = this;
}

void CWorkPlane::UnlinkWorkPlane() {
  bool listed = false;
  // Looks for the plane in the list before touching any link, which makes a second unlink, or one
  // on a clone, do nothing.
  for (CWorkPlane* p = gState.head; p != nullptr && !listed; p = p->next) listed = p == this;
  if (!listed) return;
  if (previous != nullptr) previous->next = next;
  if (next != nullptr) next->previous = previous;
  if (gState.head == this) gState.head = next;
  next = previous = nullptr;
}

void CWorkPlane::SetWorkPlaneAxes(const double* origin, const double* horizontal, const double* vertical) {
  PlaneLock lock(this);
  double f[16], inv[16];
  // All or nothing: frame, inverse, normal and distance change together or, when the axes are
  // refused, not at all. The caller gets no word of a refusal.
  if (!PlaneMatrices(origin, horizontal, vertical, f, inv)) return;
  std::memcpy(frame, f, sizeof frame);
  std::memcpy(inverse, inv, sizeof inverse);
  std::memcpy(normal, f + 8, sizeof normal);
  // Chosen so that a point p on the plane gives p . normal + distance = 0. With origin (0,0,5) and
  // normal (0,0,1) the distance is -5, and the point (3,4,5) gives 5 - 5 = 0.
  distance = -Dot(origin, normal);
}

void CWorkPlane::SetWorkPlaneName(const char* text) {
  PlaneLock lock(this);
  // Clearing the whole array first leaves a terminator after a name cut to kWorkPlaneNameSize - 1
  // characters, and makes a null text an empty name.
  std::memset(name, 0, sizeof name);
  if (text != nullptr) std::strncpy(name, text, kWorkPlaneNameSize - 1);
}

void CWorkPlane::GetWorkPlaneName(char* buffer) const {
  PlaneLock lock(this);
  // The whole array is copied whatever the length of the name, so the buffer must have room for
  // all of it.
  std::memcpy(buffer, name, sizeof name);
}

double* CWorkPlane::GetWorkPlaneFrame(double* out) const {
  PlaneLock lock(this);
  std::memcpy(out, frame, sizeof frame);
  return out;
}

double* CWorkPlane::GetWorkPlaneInverse(double* out) const {
  PlaneLock lock(this);
  std::memcpy(out, inverse, sizeof inverse);
  return out;
}

int32_t CWorkPlane::ReadWorkPlane() {
  double h[3], v[3], o[3];
  // Horizontal, vertical, origin: the order WriteWorkPlane uses. A short read returns before the
  // plane is touched.
  if (ReadReals(h, 3) != 0 || ReadReals(v, 3) != 0 || ReadReals(o, 3) != 0) return 1;
  // Axes that make no frame are damage: taken, they would give a plane of NaNs.
  double f[16], inv[16];
  if (!PlaneMatrices(o, h, v, f, inv)) {
    return RefusePlaneRecord();
  }
  SetWorkPlaneAxes(o, h, v);
  // A stored plane that is already a frame keeps its very numbers, so a document
  // read back writes the same bytes.
  PlaneLock lock(this);
  // Scaling to unit length can change the last digits of an axis. When each stored number lies
  // within 1e-12 of the computed one, the stored rows go back over rows 0, 1 and 3; otherwise the
  // computed frame stands. Normal, inverse and distance remain the computed ones.
  const double* rows[3] = {h, v, o};
  const int at[3] = {0, 4, 12};
  bool same = true;
  for (int r = 0; r < 3 && same; ++r)
    for (int k = 0; k < 3 && same; ++k) same = std::fabs(frame[at[r] + k] - rows[r][k]) <= 1e-12;
  if (same)
    for (int r = 0; r < 3; ++r) std::memcpy(frame + at[r], rows[r], 3 * sizeof(double));
  return 0;
}

int32_t CWorkPlane::WriteWorkPlane() const {
  PlaneLock lock(this);
  // A document must open again: no non-finite number goes out.
  if (!Finite(frame, 16)) {
    return RefusePlaneRecord();
  }
  // The normal row is not written, since reading derives it from the two axes.
  if (WriteReals(frame, 3) != 0 || WriteReals(frame + 4, 3) != 0) return 1;
  return WriteReals(frame + 12, 3);
}

// Starts as the world's xy plane and joins the list, but is not yet any model's plane: the caller
// stores it in the model. Null without memory.
CWorkPlane* NewModelWorkPlane() {
  auto* plane = CObject::New<CWorkPlane>();
  if (plane == nullptr) return nullptr;
  const double o[3] = {0, 0, 0}, h[3] = {1, 0, 0}, v[3] = {0, 1, 0};
  plane->InitWorkPlane("default", o, h, v);
  plane->LinkWorkPlane();
  return plane;
}

CWorkPlane* FirstWorkPlane() { return gState.head; }

// ---- Accessors ----

void GetWPHorizontal(double* out) {
  // With no plane the world axis is answered, so out is filled either way; the same holds for the
  // vertical and the normal.
  const double world[3] = {1, 0, 0};
  const CWorkPlane* p = Plane();
  std::memcpy(out, p != nullptr ? p->frame : world, 3 * sizeof(double));
}

void GetWPVertical(double* out) {
  const double world[3] = {0, 1, 0};
  const CWorkPlane* p = Plane();
  std::memcpy(out, p != nullptr ? p->frame + 4 : world, 3 * sizeof(double));
}

void GetWPNormal(double* out) {
  const double world[3] = {0, 0, 1};
  const CWorkPlane* p = Plane();
  std::memcpy(out, p != nullptr ? p->frame + 8 : world, 3 * sizeof(double));
}

void GetWPOrientation(double* origin, double* horizontal, double* vertical) {
  const CWorkPlane* p = Plane();
  // Unlike the single-axis getters, this one writes nothing when there is no plane. Any of the
  // three outputs may be null.
  if (p == nullptr) return;
  PlaneLock lock(p);
  if (origin != nullptr) std::memcpy(origin, p->frame + 12, 3 * sizeof(double));
  if (horizontal != nullptr) std::memcpy(horizontal, p->frame, 3 * sizeof(double));
  if (vertical != nullptr) std::memcpy(vertical, p->frame + 4, 3 * sizeof(double));
}

void SetWPOrientation(const double* origin, const double* horizontal, const double* vertical) {
  if (CWorkPlane* p = Plane()) p->SetWorkPlaneAxes(origin, horizontal, vertical);
}

void GetWorkPlaneMatrices(double* frame, double* inverse) {
  // While anything is pushed, the oldest entry answers instead of the live plane: after three
  // pushes the caller still gets the plane as it was before the first. If that entry makes no
  // frame, neither output is written.
  if (gState.depth >= 1) {
    const StackEntry& e = gState.stack[0];
    double f[16], inv[16];
    if (!PlaneMatrices(e.origin, e.horizontal, e.vertical, f, inv)) return;
    if (frame != nullptr) MatCopy(4, f, frame);
    if (inverse != nullptr) MatCopy(4, inv, inverse);
    return;
  }
  const CWorkPlane* p = Plane();
  if (p == nullptr) {
    if (frame != nullptr) MatIdent(4, frame);
    if (inverse != nullptr) MatIdent(4, inverse);
    return;
  }
  if (frame != nullptr) p->GetWorkPlaneFrame(frame);
  if (inverse != nullptr) p->GetWorkPlaneInverse(inverse);
}

int32_t PointOnWorkPlane(const double* point) {
  const CWorkPlane* p = Plane();
  if (p == nullptr) return 1;
  const double* m = p->inverse;
  // The third column of the inverse gives the point's height over the plane; x and y are not
  // needed. Zero within the tolerance counts as on the plane, and with no plane each point does.
  const double z = point[0] * m[2] + point[1] * m[6] + point[2] * m[10] + m[14];
  return FpRSign(z) == 0 ? 1 : 0;
}

int32_t ScreenToWorkPlane(const int16_t* pixel, double* world) {
  const CWorkPlane* p = Plane();
  if (p == nullptr) return 0;
  double a[3] = {}, b[3] = {};
  ScreenToRay(pixel, a, b);
  const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double plane[4] = {p->normal[0], p->normal[1], p->normal[2], p->distance};
  // The line runs from a through b, and the plane goes in as its normal and distance.
  if (LineIntersectPlane(a, d, plane, world) == 0) return 0;
  int16_t back[2] = {};
  if (WorldToScreenPoint(world, back) == 0) return 0;
  // The hit is projected back and must land within 4 pixels of the start each way: an offset of
  // (4,-3) passes, (5,0) does not. The world point has been written by then, so a caller must look
  // at the answer before using it.
  const int32_t dx = back[0] - pixel[0], dy = back[1] - pixel[1];
  return dx >= -4 && dx <= 4 && dy >= -4 && dy <= 4 ? 1 : 0;
}

// ---- Stack ----

void PushWPlane() {
  // A refused push leaves the depth alone and so must not be paired with a pop.
  if (gState.depth >= kWorkPlaneStackSize) {
    PostError(kErrTools, kToolErrStackFull);
    return;
  }
  if (Plane() != nullptr) {
    StackEntry& e = gState.stack[gState.depth];
    GetWPOrientation(e.origin, e.horizontal, e.vertical);
  }
  // Counted even when there was no plane to save, which keeps pushes and pops in balance.
  ++gState.depth;
}

void PopWPlane() {
  if (gState.depth <= 0) {
    PostError(kErrTools, kToolErrStackEmpty);
    return;
  }
  // Lowered first, because the depth names the next free entry and the newest one lies just below
  // it. Only the plane is restored; the grid object does not move here.
  --gState.depth;
  const StackEntry& e = gState.stack[gState.depth];
  SetWPOrientation(e.origin, e.horizontal, e.vertical);
}

int32_t GetWPlaneStackDepth() { return gState.depth; }

double WPlaneVecToAngle(double* vector) {
  const CWorkPlane* p = Plane();
  if (p == nullptr) {
    vector[0] = vector[1] = vector[2] = 0.0;
    return 0.0;
  }
  const double* m = p->inverse;
  // A direction is turned, not moved, so the inverse's translation row is left out. The answer is
  // in degrees from -180 to 180: on the default plane (0,2,0) gives 90. A vector square to the
  // plane has no angle and gives 0.
  const double x = vector[0] * m[0] + vector[1] * m[4] + vector[2] * m[8];
  const double y = vector[0] * m[1] + vector[1] * m[5] + vector[2] * m[9];
  if (x == 0.0 && y == 0.0) return 0.0;
  return std::atan2(y, x) * 57.29577951308232;
}

void WPlaneAngleToVec(double degrees, double* out) {
  const CWorkPlane* p = Plane();
  if (p == nullptr) {
    out[0] = out[1] = out[2] = 0.0;
    return;
  }
  const double a = degrees * 0.017453292519943295;
  // The reverse of WPlaneVecToAngle: a unit vector in the plane, with 0 degrees along the
  // horizontal and 90 along the vertical.
  for (int k = 0; k < 3; ++k) out[k] = std::cos(a) * p->frame[k] + std::sin(a) * p->frame[4 + k];
}

void ViewAlignWPlane(int32_t snapToAxis, int32_t recordUndo) {
  CGModel* m = Model();
  if (m == nullptr || m->workPlane == nullptr) return;
  const int32_t style = Rdr(&RenderServices::getRenderStyle);
  if (style == 1 || style == 2) return;
  // Origin, horizontal and vertical lie one after the other in one array, hence old, old + 3 and
  // old + 6 below.
  double old[9];
  GetWPOrientation(old, old + 3, old + 6);
  double h[3], v[3];
  CGObj* root = m->GetObjectRoot();
  double vi[16];
  MatIdent(4, vi);
  if (root != nullptr) root->GetViewSpaceInverse(vi);
  if (snapToAxis != 0) {
    // The view's inverse carries the view's scale (1/72 and less): its direction is
    // taken as a unit vector before its components are compared.
    double d[3];
    GetViewDirection(d);
    for (double& c : d) c = -c;
    const double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    // The largest component chooses the world axis the plane is set square to, ties going to x
    // before y before z: (0.7, 0.7, 0.1) takes this branch.
    if (ax >= ay && ax >= az) {
      const double hh[3] = {0, 0, d[0] >= 0 ? 1.0 : -1.0}, vv[3] = {0, 1, 0};
      std::memcpy(h, hh, sizeof h);
      std::memcpy(v, vv, sizeof v);
    } else if (ay >= az) {
      const double hh[3] = {0, 0, d[1] > 0 ? 1.0 : -1.0}, vv[3] = {1, 0, 0};
      std::memcpy(h, hh, sizeof h);
      std::memcpy(v, vv, sizeof v);
    } else {
      // For a view direction of (0,0,-1), d is (0,0,1) and the plane gets (1,0,0) and (0,1,0), the
      // world's xy plane.
      const double hh[3] = {d[2] > 0 ? 1.0 : -1.0, 0, 0}, vv[3] = {0, 1, 0};
      std::memcpy(h, hh, sizeof h);
      std::memcpy(v, vv, sizeof v);
    }
  } else {
    // Rows 0 and 1 of the view's inverse give the axes, the second one negated; the scale they
    // carry is removed below. Without an object root the matrix is the identity, giving (1,0,0)
    // and (0,-1,0).
    for (int k = 0; k < 3; ++k) {
      h[k] = vi[k];
      v[k] = -vi[4 + k];
    }
    Normalize(h);
    Normalize(v);
  }
  auto angle = [](const double* a, const double* b) {
    const double c = Dot(a, b) / (Length(a) * Length(b));
    // Rounding can bring the cosine of two equal directions just past 1, where acos gives NaN; the
    // clamp turns that into an angle of 0.
    return std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
  };
  // The origin stays, so only the axes can differ.
  if (FpRCmp(angle(old + 3, h), 0.0) == 0 && FpRCmp(angle(old + 6, v), 0.0) == 0) return;
  // Recorded before the change, and only after the test above, so an unchanged plane adds no undo
  // step. Old and new state share the same origin.
  if (recordUndo != 0) RecordViewAlignWPUndo(old, old + 3, old + 6, old, h, v);
  SetWPOrientation(old, h, v);
  // The plane is set first, then the grid follows it, and the selection matrix is published last.
  UpdateObjFromWPlane();
  if (m->selection != nullptr) m->selection->PublishSelectionMatrix();
}

void SetWPlaneLock(int32_t on) {
  CWorkPlane* p = Plane();
  if (p == nullptr) return;
  p->locked = on != 0 ? 1 : 0;
  CGObj* grid = Model()->wpObject;
  if (on != 0) {
    // Locking also turns off following the view, for the whole program; unlocking does not turn it
    // on again.
    gState.autoToView = 0;
    if (grid != nullptr) grid->SetRangesToCurrent(kAllRangeLocks, 1);
  } else if (grid != nullptr) {
    grid->SetRangesToCurrent(kAllRangeLocks, 0);
  }
}

int32_t GetWPlaneLock() {
  const CWorkPlane* p = Plane();
  return p != nullptr ? p->locked : 0;
}

void SetAutoWPtoView(int32_t on) { gState.autoToView = on != 0 ? 1 : 0; }

int32_t GetAutoWPtoView() {
  // A value of -1 means the preference could not be read yet, so it is tried again at each call
  // until it can.
  if (gState.autoToView < 0) gState.autoToView = AutoToViewPreference();
  // Without preferences to follow, the plane stays where it is put.
  return gState.autoToView > 0 ? 1 : 0;
}

// ---- The grids ----

void InvalWPlane() {
  CGModel* m = Model();
  if (m == nullptr || m->workPlane == nullptr || m->wpObject == nullptr) return;
  m->wpObject->InvalidateObj();
  MarkSubtree(m->wpObject, kObjChangedAndDirty, 1);
}

// The table is kept by pointer and must outlive its use here. The former one is returned so that a
// caller can put it back.
const WorkPlaneGridOps* SetWorkPlaneGridOps(const WorkPlaneGridOps* ops) {
  const WorkPlaneGridOps* previous = gGridOps;
  gGridOps = ops;
  return previous;
}

void AttachWPlaneToObj() {
  CGModel* m = Model();
  if (m == nullptr) return;
  CGObj* root = m->GetObjectRoot();
  if (m->wpObject != nullptr) {
    CGObj* grid = m->wpObject;
    // A grid that already hangs in the tree needs nothing, and without a root there is nowhere to
    // hang it.
    if (grid->parent != nullptr || root == nullptr) return;
    grid->Attach(root, kAttachLast);
    grid->objFlags |= kObjChangedAndDirty;
    grid->linkFlags |= kLinkFixed;
    // An attachment made earlier is kept; only when none is held does the plane follow its own
    // grid.
    if (gState.attachment.object.Get() == nullptr) SetWPAttachment(grid, 0.0, 0.0, 1, 1);
    UpdateObjFromWPlane();
    return;
  }
  if (root == nullptr || gGridOps == nullptr || gGridOps->makeGrid2Object == nullptr) return;
  double o[3], h[3], v[3];
  GetWPOrientation(o, h, v);
  double corner[3];
  // The grid is made from its centre and one corner: origin (0,0,0) with world x and y axes and
  // half sizes 6 and 4 gives the corner (6,4,0).
  for (int k = 0; k < 3; ++k) corner[k] = o[k] + h[k] * m->wpHalfSize[0] + v[k] * m->wpHalfSize[1];
  // The plane's grid is found by itself, not by its number: in a document of more
  // objects than the table numbers it has none, and it is the plane's all the same.
  // The full table it met is no fault of the document (a read would be refused).
  ErrRecord before{};
  const bool tableFullBefore = ErrGet(kErrModel, &before) != 0 && before.code == kModelErrObjectTableFull;
  CGObj* grid = gGridOps->makeGrid2Object(o, corner, 1, -1);
  if (grid == nullptr) return;
  ErrRecord after{};
  // Only an error that appeared during this call is cleared; a full table reported earlier stays
  // reported.
  if (!tableFullBefore && ErrGet(kErrModel, &after) != 0 && after.code == kModelErrObjectTableFull)
    ResetErrorHandler(kErrModel);
  char name[kLinkNameSize] = {};
  UtlLoadString(kWorkPlaneGridNameString, name, sizeof name);
  grid->SetName(name);
  if (grid->parent == nullptr) grid->Attach(root, kAttachLast);
  grid->objFlags |= kObjChangedAndDirty;
  if (m->currentObject != nullptr && m->currentObject != m->objectRoot) m->currentObject->SelectObj(1);
  grid->linkFlags |= kLinkFixed;
  // Must be set, and the grid attached, before UpdateObjFromWPlane, which returns at once without
  // them.
  m->wpObject = grid;
  SetWPAttachment(grid, 0.0, 0.0, 1, 1);
  UpdateObjFromWPlane();
}

void UpdateObjFromWPlane() {
  CGModel* m = Model();
  if (m == nullptr || m->wpObject == nullptr || m->wpObject->parent == nullptr || m->workPlane == nullptr) return;
  CGObj* grid = m->wpObject;
  // The plane leads here: a grid whose bounds are worked out on the way (the views
  // find its old screen area first) must not hand its old frame back to the plane.
  const bool wasPlacing = gState.placingGrid;
  gState.placingGrid = true;
  // Puts back the earlier value rather than false, so a nested call cannot lift the guard of the
  // outer one.
  struct PlacingEnd {
    bool was;
    ~PlacingEnd() { gState.placingGrid = was; }
  } placingEnd{wasPlacing};
  // Announced here at its old place and again below at its new one.
  m->NotifyObjChanged(grid);
  {
    ObjLock(grid);
    double* l = grid->localMatrix;
    // The grid's scale is read from its first row before the matrix is cleared, and applied to all
    // three axes, so the grid keeps its size while it turns. A first row of (0,2,0) gives 2.
    const double s = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    MatIdent(4, l);
    const double* f = m->workPlane->frame;
    for (int k = 0; k < 3; ++k) {
      l[12 + k] = f[12 + k];
      l[k] = f[k] * s;
      l[4 + k] = f[4 + k] * s;
    }
    double z[3];
    // The product of two rows of length s has length s squared, so it is brought to unit length
    // before s is applied: for s = 2, 4 becomes 1 and then 2.
    Cross(l, l + 4, z);
    Normalize(z);
    for (int k = 0; k < 3; ++k) l[8 + k] = z[k] * s;
    ObjUnlock(grid);
  }
  UpdateObjectTransform(grid);
  m->NotifyObjChanged(grid);
  grid->objFlags |= kObjChangedAndDirty;
  grid->UpdateBounds();
  m->DrawInViews(grid);
  MarkSubtree(grid, 8, 1);
  m->Refresh();
}

void UpdateWPlaneFromObj() {
  CGModel* m = Model();
  if (m == nullptr || m->wpObject == nullptr || m->wpObject->parent == nullptr || gState.placingGrid) return;
  CGObj* object = gState.attachment.object.Get();
  // With no attached object the plane is read from its own grid.
  if (object == nullptr) object = m->wpObject;
  const Attachment& a = gState.attachment;
  double o[3], h[3], v[3];
  // The present plane supplies the starting values, so whatever the operations below do not
  // deliver stays as it was.
  GetWPOrientation(o, h, v);
  const SnapObjectOps* ops = GetSnapObjectOps();
  bool framed = false;
  if (a.gridFlag != 0 && ops != nullptr && ops->isGrid != nullptr && ops->isGrid(object) != 0) {
    framed = ops->surfaceEditFrame != nullptr && ops->surfaceEditFrame(object, 1, a.u, a.v, a.index, o, h, v) != 0;
  } else if (ops != nullptr && ops->isCurve != nullptr && ops->isCurve(object) != 0) {
    // The origin is the curve's point at u. The origin that frameAt reports goes to fo and is
    // dropped; only its axes are used.
    if (ops->pointAt != nullptr) ops->pointAt(object, a.u, o);
    double fo[3];
    if (ops->frameAt != nullptr && ops->frameAt(object, 0, a.u, a.index, fo, h, v) != 0) framed = true;
  }
  if (!framed) {
    // A plain object carries the plane in its own frame.
    double w[16];
    ComputeWorldMatrix(object, w);
    // A curve with no frame and a zero gridFlag is left out here: the plane moves to the curve's
    // point but keeps its axes.
    if (a.gridFlag != 0 || ops == nullptr || ops->isCurve == nullptr || ops->isCurve(object) == 0) {
      for (int k = 0; k < 3; ++k) {
        o[k] = w[12 + k];
        h[k] = w[k];
        v[k] = w[4 + k];
      }
    }
  }
  // Rows of a world matrix may carry the object's scale; setting the axes brings them back to unit
  // length.
  SetWPOrientation(o, h, v);
}

void ClearWPObj() {
  CGModel* m = Model();
  if (m == nullptr || m->wpObject == nullptr) return;
  CGObj* grid = m->wpObject;
  // Dropped even if the grid turns out to be detached already. The model keeps its pointer to the
  // grid, so AttachWPlaneToObj can hang the same one in again.
  gState.attachment = Attachment{};
  m->NotifyObjChanged(grid);
  grid->linkFlags &= ~kLinkFixed;
  if (grid->parent == nullptr) return;
  if (m->currentObject != grid && m->selection != nullptr) {
    // Deepest first, then along each sibling chain.
    auto deselect = [&](auto&& self, TNode* node) -> void {
      // The walk ends at the first link that is not a real node, and the cast passes over nodes
      // that are not objects.
      for (TNode* n = node; IsNodeLink(n); n = n->next) {
        if (IsNodeLink(n->firstChild)) self(self, n->firstChild);
        if (auto* o = dynamic_cast<CGObj*>(n)) m->selection->DeselectObj(o);
      }
    };
    if (IsNodeLink(grid->firstChild)) deselect(deselect, grid->firstChild);
    m->selection->DeselectObj(grid);
    grid->Detach(nullptr, nullptr);
    // Sent after the grid has left the tree, so listeners take up the model's current object
    // without it.
    PublishLinkNote(ObjLinkNote(), m->currentObject, kNoteCurrent);
    if (m->currentObject != nullptr) m->currentObject->Refresh();
  } else {
    grid->Detach(nullptr, nullptr);
  }
  // A null parent is the mark of a hidden grid that GetWPVis and AttachWPlaneToObj test.
  grid->parent = nullptr;
  m->Refresh();
}

void SetWPVis(int32_t on) {
  CGModel* m = Model();
  if (m == nullptr) return;
  if (on != 0) {
    m->wpVisible = 1;
    if (m->wpObject == nullptr || m->wpObject->parent == nullptr) AttachWPlaneToObj();
    return;
  }
  ClearWPObj();
  m->wpVisible = 0;
}

int32_t GetWPVis() {
  CGModel* m = Model();
  // Judged by whether the grid hangs in the tree, not by wpVisible.
  return m != nullptr && m->wpObject != nullptr && m->wpObject->parent != nullptr ? 1 : 0;
}

void SetGPVis(int32_t on) {
  CGModel* m = Model();
  if (m == nullptr) return;
  if (on != 0) {
    // Made only once: while a ground grid exists, switching it on again only sets the flag and
    // refreshes.
    if (m->gpObject == nullptr && m->objectRoot != nullptr && gGridOps != nullptr && gGridOps->newGrid != nullptr) {
      const double origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 0, -1};
      CGObj* grid = gGridOps->newGrid(m->objectRoot, origin, x, y, kGroundSize, kGroundSize, kGroundLines,
                                      kGroundLines);
      if (grid == nullptr) return;
      if (grid->parent == nullptr) grid->Attach(m->objectRoot, 0);
      grid->selectFlags |= kSelectRefused;
      grid->SetMaterial(nullptr);
      int32_t snap = 0;
      if (const ModelHostOps* host = GetModelHostOps(); host != nullptr && host->preferenceInt != nullptr)
        host->preferenceInt("GroundPlaneSnap", &snap);
      // Without a preference to read, snap stays 0 and the grid takes no snapping.
      if (snap == 0) grid->selectFlags |= kSelectNoSnap;
      m->gpObject = grid;
      UpdateObjectTransform(grid);
      m->NotifyObjChanged(grid);
      grid->objFlags |= kObjChangedAndDirty;
      grid->UpdateBounds();
      m->DrawInViews(grid);
    }
    // Stays unset when no grid could be made, for instance without the grid operations.
    if (m->gpObject != nullptr) m->gpVisible = 1;
  } else if (m->gpObject != nullptr) {
    CGObj* grid = m->gpObject;
    m->NotifyObjChanged(grid);
    // Drawn once more, which takes it off the screen.
    m->DrawInViews(grid);
    // The model forgets the grid first; then it is deselected, detached and deleted, so neither
    // tree nor selection holds it when it goes. The working plane's grid, by contrast, is kept for
    // reuse.
    m->gpObject = nullptr;
    m->gpVisible = 0;
    if (m->selection != nullptr) m->selection->DeselectObj(grid);
    if (grid->parent != nullptr) grid->Detach(nullptr, nullptr);
    grid->DeleteTree();
  } else {
    m->gpVisible = 0;
  }
  m->Refresh();
}

int32_t GetGPVis() {
  CGModel* m = Model();
  return m != nullptr && m->gpObject != nullptr ? 1 : 0;
}

void SetGndSnap(int32_t on) {
  // The preference is written even without a ground grid, so one made later follows it. The flag
  // on an existing grid has the opposite sense: it is cleared when snapping is on.
  if (const ModelHostOps* host = GetModelHostOps(); host != nullptr && host->setPreferenceText != nullptr)
    host->setPreferenceText("GroundPlaneSnap", on != 0 ? "1" : "0");
  CGModel* m = Model();
  if (m == nullptr || m->gpObject == nullptr) return;
  if (on != 0)
    m->gpObject->selectFlags &= ~kSelectNoSnap;
  else
    m->gpObject->selectFlags |= kSelectNoSnap;
}

// Only records the place; the plane moves when UpdateWPlaneFromObj next runs.
void SetWPAttachment(CGObj* object, double u, double v, int32_t index, int32_t gridFlag) {
  gState.attachment.object = object;
  gState.attachment.u = u;
  gState.attachment.v = v;
  gState.attachment.index = index;
  gState.attachment.gridFlag = gridFlag;
}

CGObj* GetWPAttachedObject() { return gState.attachment.object.Get(); }

void WorkPlaneFollowObject(CGObj* object) {
  CGModel* m = Model();
  // Only a change of the plane's own grid starts the update, though the frame may then be read
  // from another attached object.
  if (m == nullptr || object == nullptr || m->wpObject != object) return;
  UpdateWPlaneFromObj();
}

void ForgetWorkPlaneObject(CGObj* object) {
  // Other attachments stay. After a reset the plane follows its own grid again.
  if (object != nullptr && gState.attachment.object.Get() == object) gState.attachment = Attachment{};
}

// ---- The document section ----

int32_t WriteModelWorkPlane(CObject* model) {
  CGModel* m = AsModel(model);
  if (m != nullptr && m->workPlane != nullptr) return m->workPlane->WriteWorkPlane();
  // The default plane in the order WriteWorkPlane uses (horizontal, vertical, origin), so the
  // section holds nine numbers with or without a plane.
  const double plane[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
  return WriteReals(plane, 9);
}

int32_t ReadModelWorkPlane(CObject* model, int32_t) {
  CGModel* m = AsModel(model);
  if (m == nullptr) return 1;
  // A model without a plane gets one first, since the record needs a plane to be read into.
  if (m->workPlane == nullptr && (m->workPlane = NewModelWorkPlane()) == nullptr) return 1;
  return m->workPlane->ReadWorkPlane();
}

// What the undo records of working-plane changes call back.
const WorkPlaneUndoOps kWorkPlaneUndoOps{&SetWPOrientation, &UpdateObjFromWPlane, &InvalWPlane};

void StartWorkPlanes() {
  // Hooks the plane into undo and empties stack and attachment. The plane list is left alone,
  // because planes may exist before this runs.
  SetWorkPlaneUndoOps(&kWorkPlaneUndoOps);
  gState.depth = 0;
  gState.attachment = Attachment{};
  gState.autoToView = AutoToViewPreference();
}

void QuitWorkPlanes() {
  // Unhooks undo and clears the same state; planes still in the list are not deleted here.
  SetWorkPlaneUndoOps(nullptr);
  gState.depth = 0;
  gState.attachment = Attachment{};
  gState.autoToView = 0;
}
