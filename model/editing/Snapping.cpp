/*
 * Turns a mouse pixel into a world point by looking for objects near it. A snap moves to the next
 * set in a ring, gathers the objects picked around the pixel, gives each a point or drops it, and
 * sorts the rest so that record 0 is the answer; with none left, the working plane supplies the
 * point. A drag pairs the new set with the one before it, so a start point must already have been
 * placed by a snap or by SetSnapPoint. Queries about parameters, common objects, orientation and
 * constraints read the same ring afterwards. Moving an origin acts on the object remembered in the
 * shared state and records an undo step.
 */
#include "model/editing/Snapping.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/BlockUndo.h"
#include "core/Journal.h"
#include "core/ObjectHelpers.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/editing/CWorkPlane.h"
#include "model/GeometryHelpers.h"
#include "model/objects/GeometryUtils.h"
#include "model/services/ModelHost.h"
#include "model/services/RenderServices.h"
#include "model/services/RenderViewLink.h"
#include "model/services/SnapTargets.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"

namespace {

// Only the first count records are meaningful. Once OrderRecords has run, record 0 is the winner,
// and most readers look at nothing else.
struct SnapSet {
  SnapRecord records[kSnapRecords];
  int16_t count = 0;
};

// The ring and the settings around it. Nothing here is passed as an argument, so a call that moves
// position changes what every later query sees.
struct SnapState {
  SnapSet sets[kSnapSets];
  // Index of the current set in the ring; -1 until the first snap or SetSnapPoint, and the queries
  // test for that before reading.
  int16_t position = -1;
  // 0 accepts only points on the working plane, 1 accepts points anywhere in space; see
  // AcceptPoint.
  int16_t mode = 0;
  // The object MoveOrigin will act on, chosen by SnappedToOrigin or MoveOriginTo.
  KeptObject<CGObj> originObject;
  SnapKeyTest keyTest = nullptr;
};
SnapState gSnap;

constexpr TypeTag kTagLightObject = MakeTag("OLGT");
constexpr int32_t kKeyControl = 0x11;
// Upper bound on the two alternating searches, in FindIntersections and Drag, so that a pair that
// never settles still ends.
constexpr int32_t kRefinePasses = 64;

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Dist(const double* a, const double* b) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(Dot(d, d));
}

// Falls back to an empty table when no operations are registered, so callers need to test only the
// single hook they are about to use.
const SnapObjectOps& Ops() {
  static const SnapObjectOps kNone{};
  const SnapObjectOps* ops = GetSnapObjectOps();
  return ops != nullptr ? *ops : kNone;
}
bool IsCurve(CGObj* o) { return o != nullptr && Ops().isCurve != nullptr && Ops().isCurve(o) != 0; }
bool IsSurface(CGObj* o) { return o != nullptr && Ops().isSurface != nullptr && Ops().isSurface(o) != 0; }

// Reduces whatever the key test returns to 0 or 1; without a test installed, every key reads as
// up.
int32_t KeyHeld(int32_t key) { return gSnap.keyTest != nullptr && gSnap.keyTest(key) != 0 ? 1 : 0; }

// Position -1 maps to set 0, which keeps the index valid before the first snap but does not mean
// that the set holds a result.
SnapSet& Current() { return gSnap.sets[gSnap.position < 0 ? 0 : gSnap.position]; }
// Adding kSnapSets before the modulo keeps the index from going negative: from position 0 it
// yields kSnapSets - 1.
SnapSet& Previous() { return gSnap.sets[(gSnap.position + kSnapSets - 1) % kSnapSets]; }
// Moves only the index. The set that was current keeps its records until the ring comes round to
// it again.
void StepBack() { gSnap.position = static_cast<int16_t>(gSnap.position <= 0 ? kSnapSets - 1 : gSnap.position - 1); }

bool AcceptPoint(const double* p) { return gSnap.mode != 0 || PointOnWorkPlane(p) != 0; }

// The point of a curve nearest a world point.
double Closest(CGObj* o, const double* p, double* out, double* t) {
  // Without the hook the query point itself is the answer, and t keeps the value the caller gave
  // it.
  if (Ops().closestPoint == nullptr) {
    std::memcpy(out, p, 3 * sizeof(double));
    return 0.0;
  }
  return Ops().closestPoint(o, p, out, t);
}

// One record: a vertex or handle first, else the nearest point; false when neither
// lies where the mode allows.
bool ResolveRecord(SnapRecord& r, const int16_t* pixel) {
  CGObj* o = r.object.Get();
  const SnapObjectOps& ops = Ops();
  double p[3], t = 0.0, v = 0.0;
  int32_t index = -1;
  // The attempts below share p, t, v and index as scratch space; the record is written only here,
  // after a point has been accepted, so a failed attempt leaves it as it was.
  auto take = [&](int16_t kind) {
    std::memcpy(r.point, p, sizeof p);
    r.t = t;
    r.v = v;
    r.index = index;
    r.kind = kind;
    return true;
  };
  // The handle or corner is tried before the plain point, so a vertex wins whenever both are in
  // reach. Each pick must run before AcceptPoint, because it is the pick that fills p.
  if (r.surface != 0) {
    // An object shown as a box is snapped by the box's corners and edges instead of its real
    // shape, and the function returns without trying the shape.
    const bool boxes = Rdr(&RenderServices::getRenderStyle) == RSTYLE_BBOX || (o->renderLevel & 0x400) != 0;
    if (boxes) {
      if (PickBoundsCorner(o, pixel, p, &t, &v, &index) != 0 && AcceptPoint(p)) return take(kSnapVertex);
      if (PickBoundsEdge(o, pixel, p, &t, &v, &index) != 0 && AcceptPoint(p)) return take(kSnapOnObject);
      return false;
    }
    if (ops.pickHandle != nullptr && ops.pickHandle(o, pixel, p, &t, &v, &index) != 0 && AcceptPoint(p))
      return take(kSnapVertex);
    if (ops.pickPoint != nullptr && ops.pickPoint(o, pixel, p, &t, &v, &index) != 0 && AcceptPoint(p))
      return take(kSnapOnObject);
    return false;
  }
  // An object that is neither surface nor curve has nothing to snap to here, and ResolveSnap then
  // drops it.
  if (!IsCurve(o)) return false;
  if (ops.snapToVertex != nullptr && ops.snapToVertex(o, pixel, p, &t, &index) != 0 && AcceptPoint(p))
    return take(kSnapVertex);
  // The vertex attempt may have set an index before AcceptPoint refused its point; a point along
  // the curve belongs to no vertex.
  index = -1;
  if (ops.nearestToRay != nullptr && ops.nearestToRay(o, pixel, p, &t) != 0 && AcceptPoint(p)) {
    index = -1;
    return take(kSnapOnObject);
  }
  return false;
}

// Crossings of curves hit on their nearest points.
void FindIntersections() {
  SnapSet& set = Current();
  const SnapObjectOps& ops = Ops();
  if (ops.pointAt == nullptr || ops.derivativeAt == nullptr) return;
  for (int32_t i = 0; i < set.count; ++i) {
    for (int32_t j = i + 1; j < set.count; ++j) {
      SnapRecord& a = set.records[i];
      SnapRecord& b = set.records[j];
      // Both kinds are tested again for every pair because a successful pair changes them. With
      // three curves where 0 and 1 meet, both turn into intersections, so the pairs 0-2 and 1-2
      // are skipped and curve 2 stays a nearest point.
      if (a.kind != kSnapOnObject || b.kind != kSnapOnObject) continue;
      CGObj* ca = a.object.Get();
      CGObj* cb = b.object.Get();
      if (a.surface != 0 || b.surface != 0 || !IsCurve(ca) || !IsCurve(cb) || ca == cb) continue;
      double pa[3], da[3], pb[3], db[3], meet[3];
      ops.pointAt(ca, a.t, pa);
      ops.derivativeAt(ca, a.t, da);
      ops.pointAt(cb, b.t, pb);
      ops.derivativeAt(cb, b.t, db);
      // The tangent lines serve only as a test for whether the pair is worth refining; the search
      // itself starts from b's own point.
      if (LineNearestLine(pa, da, pb, db, meet) == 0) continue;
      double q[3];
      std::memcpy(q, b.point, sizeof q);
      double r[3] = {}, ta = a.t, tb = b.t;
      bool settled = false;
      // Projects to and fro: q on curve b goes to the nearest point of a, and that goes back to b.
      // For the x axis and the line y = x, starting at (1,1), one pass gives (1,0) and then
      // (0.5,0.5), halving the distance to the crossing each time. It settles when the point on b
      // stops moving.
      for (int32_t pass = 0; pass < kRefinePasses && !settled; ++pass) {
        double ra[3];
        Closest(ca, q, ra, &ta);
        Closest(cb, ra, r, &tb);
        settled = FpRSign(100.0 * Dist(q, r)) == 0;
        std::memcpy(q, r, sizeof q);
      }
      if (!settled || !AcceptPoint(r)) continue;
      // Both records take the same point and kind, while each keeps the parameter on its own
      // curve.
      for (SnapRecord* s : {&a, &b}) {
        std::memcpy(s->point, r, sizeof r);
        s->kind = kSnapIntersection;
      }
      a.t = ta;
      b.t = tb;
    }
  }
}

// The lower rank wins: an intersection beats a vertex, a vertex beats a point along an object, and
// any other kind comes last.
int32_t Rank(int16_t kind) {
  switch (kind) {
    case kSnapIntersection: return 0;
    case kSnapVertex: return 1;
    case kSnapOnObject: return 2;
    default: return 3;
  }
}

bool Selected(const SnapRecord& r) {
  CGObj* o = r.object.Get();
  return o == nullptr || (o->objFlags & kObjSelected) != 0;
}

// Applies the tie-breaks in order, later ones overriding earlier ones. The sort by kind comes
// first because the steps after it work within runs of equal kind.
void OrderRecords() {
  SnapSet& set = Current();
  SnapRecord* first = set.records;
  SnapRecord* last = set.records + set.count;
  std::stable_sort(first, last, [](const SnapRecord& a, const SnapRecord& b) { return Rank(a.kind) < Rank(b.kind); });
  // Within a kind a selected object (or a free point) goes first.
  for (int32_t g = 0; g < set.count;) {
    int32_t end = g;
    while (end < set.count && set.records[end].kind == set.records[g].kind) ++end;
    // Only the first selected record is brought forward, by a swap with the head of its run, so
    // the displaced record lands in the middle of the run.
    if (end - g >= 2 && !Selected(set.records[g])) {
      for (int32_t k = g + 1; k < end; ++k)
        if (Selected(set.records[k])) {
          std::swap(set.records[g], set.records[k]);
          break;
        }
    }
    g = end;
  }
  // Curves before surfaces of the same kind.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int32_t k = 0; k + 1 < set.count; ++k) {
      SnapRecord& a = set.records[k];
      SnapRecord& b = set.records[k + 1];
      if (a.kind == b.kind && a.surface != 0 && b.surface == 0) {
        std::swap(a, b);
        swapped = true;
      }
    }
  }
  // Nearest points follow a vertex that won.
  if (set.count > 0 && set.records[0].kind == kSnapVertex) {
    // The curves' points and parameters are recomputed from the vertex instead of the mouse, so
    // that they describe the place the snap really chose. Surfaces keep their own points.
    for (int32_t k = 1; k < set.count; ++k) {
      SnapRecord& r = set.records[k];
      if (r.kind != kSnapOnObject || r.surface != 0 || !IsCurve(r.object.Get())) continue;
      Closest(r.object.Get(), set.records[0].point, r.point, &r.t);
    }
  }
}

void ToScreenSpace(const double* world, double* out) {
  double v[3];
  WorldToScreen(world, v);
  PerspectivePoint(v);
  std::memcpy(out, v, sizeof v);
}

// The working plane's axis of a constraint code 5, 6 or 7.
void ConstraintAxis(int32_t code, double* axis) {
  // Any code other than the first two yields the normal, so callers check that they hold an axis
  // code first.
  if (code == kSnapAlongHorizontal)
    GetWPHorizontal(axis);
  else if (code == kSnapAlongVertical)
    GetWPVertical(axis);
  else
    GetWPNormal(axis);
}

// ---- Undo of an origin move: the offset, taken back by its negation ----
struct OriginStep {
  double offset[3];
};

// Shared by the first move, undo and redo, so all three refresh the object in the same way. The
// model is notified both before and after the change.
void MoveOriginOf(CGObj* o, const double* offset) {
  CGModel* m = GetCurrentModel();
  if (m != nullptr) m->NotifyObjChanged(o);
  o->MoveOriginBy(offset);
  o->objFlags |= kObjBoundsDirty;
  o->UpdateBounds();
  UpdateObjectTransform(o);
  if (m != nullptr) m->NotifyObjChanged(o);
}

// Does nothing when the target is no longer a CGObj or the handle gives no data.
void OriginRedo(CObject* target, uint32_t* data, int32_t*) {
  auto* o = dynamic_cast<CGObj*>(target);
  const auto* step = static_cast<const OriginStep*>(MemHandleDref(*data));
  if (o != nullptr && step != nullptr) MoveOriginOf(o, step->offset);
}

void OriginUndo(CObject* target, uint32_t* data, int32_t*) {
  auto* o = dynamic_cast<CGObj*>(target);
  const auto* step = static_cast<const OriginStep*>(MemHandleDref(*data));
  if (o == nullptr || step == nullptr) return;
  // An offset of (2,0,-1) is undone by moving the origin by (-2,0,1).
  const double back[3] = {-step->offset[0], -step->offset[1], -step->offset[2]};
  MoveOriginOf(o, back);
}

// Zeroing the handle makes a second call do nothing.
void OriginFree(CObject*, uint32_t* data, int32_t*) {
  if (*data != 0) MemHandleRelease(*data);
  *data = 0;
}

// The step data lives in a memory handle that is passed to the undo step along with OriginFree,
// which releases it. If the handle cannot be allocated, the move stands without an undo step.
void RecordOriginStep(CGObj* o, const double* offset) {
  const MemHandle h = MemNewHandle(static_cast<int32_t>(sizeof(OriginStep)));
  if (h == 0) return;
  std::memcpy(static_cast<OriginStep*>(MemHandleDref(h))->offset, offset, 3 * sizeof(double));
  AddBlockUndoStep(o, h, OriginRedo, OriginUndo, OriginFree, kUndoTextWorkPlane, 0, 0);
}

}  // namespace

void SetSnapKeyTest(SnapKeyTest test) { gSnap.keyTest = test; }

// Translates the held key into one constraint or mode code, or 0. The control key is reported
// separately and does not affect the result.
int32_t SnapModifier(int32_t flags, int32_t* control) {
  if (control != nullptr) *control = KeyHeld(kKeyControl);
  struct Key {
    int32_t key, result, flag;
  };
  // The order is the priority when several keys are held. A flag of 0 makes the key valid for
  // every caller; otherwise the caller's flags must contain that bit.
  static constexpr Key kKeys[] = {{'2', kSnapForce2D, 0},           {'3', kSnapForce3D, 0x20},
                                  {'H', kSnapAlongHorizontal, 0x04}, {'V', kSnapAlongVertical, 0x08},
                                  {'N', kSnapAlongNormal, 0x10},     {'T', kSnapTangent, 0x04},
                                  {'P', kSnapPerpendicular, 0x04},   {'X', kSnapNoObjects, 0}};
  for (const Key& k : kKeys) {
    if (KeyHeld(k.key) == 0) continue;
    // The first held key decides even when it is not allowed. With H and V both down and flags
    // 0x08, H lacks its 0x04 bit, so the result is 0 and V is not looked at.
    return k.flag == 0 || (flags & k.flag) != 0 ? k.result : 0;
  }
  return 0;
}

// Looks only at the first letter, in either case, and answers only for B, N and O; an empty text
// gives 0.
int32_t TestKeyDown(const char* text) {
  if (text == nullptr) return 0;
  // The cast matters because toupper is undefined for negative char values.
  const int key = std::toupper(static_cast<unsigned char>(text[0]));
  if (key != 'B' && key != 'N' && key != 'O') return 0;
  return KeyHeld(key);
}

void AddSnapCandidate(CGObj* object, const int16_t* pixel) {
  SnapSet& set = Current();
  // A full set silently ignores further objects, so the order of picking decides which ones get
  // in.
  if (object == nullptr || set.count >= kSnapRecords) return;
  if ((object->objFlags & kObjChanged) != 0 || (object->selectFlags & kSelectNoSnap) != 0) return;
  // One object usually covers many pixels of the pick square, and this keeps it to a single
  // record.
  for (int32_t i = 0; i < set.count; ++i)
    if (set.records[i].object.Get() == object) return;
  SnapRecord& r = set.records[set.count++];
  r = SnapRecord{};
  r.object = object;
  r.screen[0] = pixel[0];
  r.screen[1] = pixel[1];
  // Decided once here; later steps choose between surface and curve operations by this flag.
  r.surface = IsSurface(object) ? 1 : 0;
}

// Turns the gathered candidates into an ordered list of points and returns 0 when none survives. A
// record without an object is a free point and passes unchanged; testing for it first also keeps
// ResolveRecord from using a null object.
int32_t ResolveSnap(const int16_t* pixel) {
  SnapSet& set = Current();
  for (int32_t i = 0; i < set.count;) {
    SnapRecord& r = set.records[i];
    if (r.object.Get() == nullptr || ResolveRecord(r, pixel)) {
      ++i;
      continue;
    }
    // The last record takes the rejected one's place and is examined there.
    set.records[i] = set.records[set.count - 1];
    --set.count;
  }
  // Must come before the ordering, since it raises records to the highest-ranking kind.
  FindIntersections();
  OrderRecords();
  return set.count > 0 ? 1 : 0;
}

// Returns 1 with the point in world, or 0 with world untouched. Once the render view has been
// entered, every path runs to the end of the function, where the view is left and the mode
// restored.
int32_t Snap(const int16_t* pixel, double* world) {
  CGModel* m = GetCurrentModel();
  if (m == nullptr || m->activeRenderView == nullptr) return 0;
  RenderViewLink* view = m->activeRenderView;
  view->EnterRenderView();
  // The 2 and 3 keys override the mode for this snap only.
  const int16_t savedMode = gSnap.mode;
  const int32_t k = SnapModifier(0xffff, nullptr);
  if (k == kSnapForce2D) gSnap.mode = 0;
  if (k == kSnapForce3D) gSnap.mode = 1;
  // Moves on and reuses the oldest set, so only the last kSnapSets snaps can be looked up.
  gSnap.position = static_cast<int16_t>(gSnap.position >= kSnapSets - 1 ? 0 : gSnap.position + 1);
  SnapSet& set = Current();
  set.count = 0;
  for (SnapRecord& r : set.records) r = SnapRecord{};
  if (k != kSnapNoObjects) {
    // The square is half open: with an aperture of 5 and x = 100 it would cover 95 to 104. All
    // candidates get the mouse pixel, not the pixel at which they were found.
    for (int32_t x = pixel[0] - kSnapAperture; x < pixel[0] + kSnapAperture; ++x)
      for (int32_t y = pixel[1] - kSnapAperture; y < pixel[1] + kSnapAperture; ++y) {
        const int32_t at[2] = {x, y};
        const int32_t number = Rdr(&RenderServices::pickObject, at);
        if (number > 0) AddSnapCandidate(m->LookupObject(number), pixel);
      }
    // A selected part's neighbour under the mouse counts even where it is not drawn.
    if (m->selection != nullptr) AddSnapCandidate(m->selection->FindSelectedObjHit(PixelHit(pixel)), pixel);
  }
  int32_t result = 0;
  // Also reached with candidates that are all refused, in which case the working plane is tried
  // next.
  if (set.count > 0 && ResolveSnap(pixel) != 0) {
    std::memcpy(world, set.records[0].point, 3 * sizeof(double));
    result = 1;
  } else {
    double p[3];
    if (ScreenToWorkPlane(pixel, p) != 0) {
      // The free point becomes a record without an object, so a later drag can use it as a start
      // or an end.
      set.count = 1;
      SnapRecord& r = set.records[0];
      r = SnapRecord{};
      std::memcpy(r.point, p, sizeof p);
      r.screen[0] = pixel[0];
      r.screen[1] = pixel[1];
      std::memcpy(world, p, sizeof p);
      result = 1;
    } else {
      set.count = 0;
      SetUrgentHelpFromPrompt(kSnapPromptGroup, kSnapNothingPrompt);
    }
  }
  gSnap.mode = savedMode;
  if (result != 0) ClearUrgentHelp();
  view->LeaveRenderView();
  return result;
}

int32_t ScreenSnap(const int16_t* pixel, double* out) {
  double world[3];
  if (Snap(pixel, world) == 0) return 0;
  ToScreenSpace(world, out);
  return 1;
}

// Slides a snapped point along its object until the line to target meets the constraint. The
// record changes only on success, while out is loaded with the current point beforehand.
int32_t ConstrainSnap(SnapRecord* record, int32_t constraint, const double* target, double* out, double* param) {
  // Free points and vertices are fixed and cannot slide.
  if (record == nullptr || record->kind == kSnapFree || record->kind == kSnapVertex) return 0;
  std::memcpy(out, record->point, 3 * sizeof(double));
  CGObj* o = record->object.Get();
  if (o == nullptr) return 0;
  const SnapObjectOps& ops = Ops();
  double t = record->t;
  int32_t found = 0;
  if (record->surface != 0) {
    double v = record->v;
    int32_t index = record->index;
    switch (constraint) {
      case kSnapAlongHorizontal:
      case kSnapAlongVertical:
      case kSnapAlongNormal: {
        double axis[3];
        ConstraintAxis(constraint, axis);
        if (ops.constrainToLine != nullptr) found = ops.constrainToLine(o, &t, &v, &index, axis, target, out);
        break;
      }
      case kSnapTangent:
        if (ops.constrainTangent != nullptr) found = ops.constrainTangent(o, &t, &v, &index, target, out);
        break;
      case kSnapPerpendicular:
        if (ops.snapParams != nullptr) found = ops.snapParams(o, &t, &v, &index, target, out);
        break;
      default:
        return 0;
    }
    if (found == 0) return 0;
    record->t = t;
    record->v = v;
    record->index = index;
    std::memcpy(record->point, out, 3 * sizeof(double));
    // The parameter is reported only for tangent and perpendicular; the axis constraints leave the
    // caller's value alone.
    if (param != nullptr && (constraint == kSnapTangent || constraint == kSnapPerpendicular)) *param = t;
    return 1;
  }
  if (!IsCurve(o)) return 0;
  switch (constraint) {
    case kSnapAlongHorizontal:
    case kSnapAlongVertical:
    case kSnapAlongNormal: {
      double axis[3];
      ConstraintAxis(constraint, axis);
      if (ops.intersectLine != nullptr) found = ops.intersectLine(o, &t, axis, target, out);
      break;
    }
    case kSnapTangent:
      if (ops.tangentFromPoint != nullptr) found = ops.tangentFromPoint(o, &t, target, out);
      break;
    case kSnapPerpendicular:
      if (ops.perpendicularFoot != nullptr) found = ops.perpendicularFoot(o, &t, target, out);
      break;
    default:
      return 0;
  }
  if (found == 0) return 0;
  record->t = t;
  std::memcpy(record->point, out, 3 * sizeof(double));
  if (param != nullptr && (constraint == kSnapTangent || constraint == kSnapPerpendicular)) *param = t;
  return 1;
}

// Takes the start from the previous set and snaps the end at the pixel, then adjusts both until
// they satisfy their constraints. Bit 1 of the result stands for the start and bit 2 for the end,
// so 3 means both hold.
int32_t Drag(const int16_t* pixel, int32_t startConstraint, int32_t endConstraint, double* points) {
  double b[3];
  if (Snap(pixel, b) == 0) return 0;
  // References into the ring, not copies: changes to q and r alter the stored sets, and both stay
  // valid when StepBack moves the index.
  SnapRecord& q = Current().records[0];
  SnapRecord& r = Previous().records[0];
  // Start and end on the same pixel make no drag; the end's set is stepped over so that the start
  // is current again.
  if (ScreenPointDist(r.screen, q.screen) == 0) {
    StepBack();
    return 0;
  }
  double a[3];
  std::memcpy(a, r.point, sizeof a);
  // Kept so that a search that wanders off can be undone completely.
  const SnapRecord rememberedR = r, rememberedQ = q;
  double ta = r.t, tb = q.t;
  int32_t startOK = 0, endOK = 0;
  const int32_t code = startConstraint | endConstraint;
  auto applyStart = [&] {
    // A start that is not on an object's nearest point stays where it is and leaves startOK alone.
    if (r.kind == kSnapOnObject) startOK = ConstrainSnap(&r, startConstraint, b, a, &ta);
  };
  // Moving one end changes the target of the other, as with a line tangent to two curves, so start
  // and end are solved in turn until neither moves.
  for (int32_t pass = 0; pass < kRefinePasses; ++pass) {
    const double prevA[3] = {a[0], a[1], a[2]}, prevB[3] = {b[0], b[1], b[2]};
    const double prevTa = ta, prevTb = tb;
    applyStart();
    endOK = 0;
    if (q.kind == kSnapOnObject) endOK = ConstrainSnap(&q, endConstraint, a, b, &tb);
    if ((endOK == 0 && q.kind == kSnapOnObject) || q.kind == kSnapFree) {
      // When one constraint is zero, the combined code is simply the other one.
      if (code == kSnapAlongHorizontal || code == kSnapAlongVertical || code == kSnapAlongNormal) {
        double axis[3], frame[16], local[3];
        ConstraintAxis(code, axis);
        // The frame has its origin at the start point, and its third coordinate runs along the
        // axis.
        MatFromNormal(a, axis, frame);
        for (int k = 0; k < 3; ++k) local[k] = b[0] * frame[k] + b[1] * frame[4 + k] + b[2] * frame[8 + k] + frame[12 + k];
        // Only the part along the axis stays.
        double inv[16];
        if (MatInvert(4, frame, inv) == 0) {
          // With the start at (1,1,0), the axis along x and the end at (5,3,0), the distance along
          // the axis is 4, and the end becomes (5,1,0).
          const double along[3] = {0, 0, local[2]};
          for (int k = 0; k < 3; ++k)
            b[k] = along[0] * inv[k] + along[1] * inv[4 + k] + along[2] * inv[8 + k] + inv[12 + k];
          std::memcpy(q.point, b, sizeof b);
        }
      }
      endOK = 0;
    }
    // An end with nothing to satisfy counts as fulfilled: it has no object, no constraint or only
    // the 3D key. A vertex with a real constraint does not, and ends the search just below.
    if (startOK == 0 && (r.object.Get() == nullptr || startConstraint == 0 || startConstraint == kSnapForce3D))
      startOK = 1;
    if (endOK == 0 && (q.object.Get() == nullptr || endConstraint == 0 || endConstraint == kSnapForce3D)) endOK = 1;
    if (startOK == 0 || endOK == 0) break;
    // Stops when both points stand still or when neither reported parameter has changed.
    if ((FpSign(Dist(a, prevA)) == 0 && FpSign(Dist(b, prevB)) == 0) || (ta == prevTa && tb == prevTb)) break;
    int16_t sa[2], sb[2];
    // The solution must stay close on screen to where the user snapped; a point that cannot be
    // projected counts as having strayed.
    const bool near = WorldToScreenPoint(a, sa) != 0 && WorldToScreenPoint(b, sb) != 0 &&
                      ScreenPointDist(sa, rememberedR.screen) < 2 * kSnapAperture &&
                      ScreenPointDist(sb, rememberedQ.screen) < 2 * kSnapAperture;
    if (!near) {
      // Goes back to the original snaps and constrains only the start, against the unadjusted end,
      // so the end is reported as not fulfilled.
      r = rememberedR;
      q = rememberedQ;
      std::memcpy(a, r.point, sizeof a);
      std::memcpy(b, q.point, sizeof b);
      ta = r.t;
      tb = q.t;
      endOK = 0;
      applyStart();
      break;
    }
  }
  std::memcpy(points, a, sizeof a);
  std::memcpy(points + 3, b, sizeof b);
  // The adjusted start is stored in its own set, so the next drag begins from it.
  std::memcpy(r.point, a, sizeof a);
  r.t = ta;
  // Makes the start's set current again. Repeated calls during one mouse drag therefore all pair
  // with the same start and reuse the same slot for the end.
  StepBack();
  return (startOK != 0 ? 1 : 0) | (endOK != 0 ? 2 : 0);
}

int32_t ScreenDrag(const int16_t* pixel, int32_t startConstraint, int32_t endConstraint, double* points) {
  const int32_t result = Drag(pixel, startConstraint, endConstraint, points);
  if (result == 0) return 0;
  double a[3], b[3];
  ToScreenSpace(points, a);
  ToScreenSpace(points + 3, b);
  std::memcpy(points, a, sizeof a);
  std::memcpy(points + 3, b, sizeof b);
  return result;
}

// Enters a given point into the ring as if it had been snapped, which lets a drag start from it.
// The screen position is filled in because Drag compares pixels.
void SetSnapPoint(const double* point) {
  gSnap.position = static_cast<int16_t>(gSnap.position >= kSnapSets - 1 ? 0 : gSnap.position + 1);
  SnapSet& set = Current();
  set.count = 1;
  set.records[0] = SnapRecord{};
  std::memcpy(set.records[0].point, point, 3 * sizeof(double));
  WorldToScreenPoint(point, set.records[0].screen);
}

// Returns how many parameters were written: 1 for a curve, 2 for a surface, 0 without an object.
// The caller provides room for two.
int32_t GetSnapUV(double* out) {
  if (gSnap.position < 0 || Current().count == 0) return 0;
  const SnapRecord& r = Current().records[0];
  if (r.object.Get() == nullptr) return 0;
  out[0] = r.t;
  if (r.surface == 0) return 1;
  out[1] = r.v;
  return 2;
}

// Marking the point as a vertex makes ConstrainSnap refuse it, so a following drag cannot slide it
// along its object.
void LockLastSnap() {
  if (gSnap.position >= 0) Current().records[0].kind = kSnapVertex;
}

void ForgetLastSnap() { StepBack(); }

// Undoes ForgetLastSnap by stepping forward; the records are still there as long as no snap has
// overwritten them.
void RestoreSnap() {
  gSnap.position = static_cast<int16_t>(gSnap.position >= kSnapSets - 1 ? 0 : gSnap.position + 1);
}

int32_t SnappedToObject() {
  if (gSnap.position < 0) return 0;
  const SnapSet& set = Current();
  for (int32_t i = 0; i < set.count; ++i)
    if (set.records[i].object.Get() != nullptr) return 1;
  return 0;
}

// Looks for a snapped vertex that lies on its object's own origin, comparing the two on screen.
// The remembered object is cleared first, so after a failure MoveOrigin has nothing to act on.
int32_t SnappedToOrigin() {
  gSnap.originObject = nullptr;
  if (gSnap.position < 0) return 0;
  const SnapSet& set = Current();
  for (int32_t i = 0; i < set.count; ++i) {
    const SnapRecord& r = set.records[i];
    CGObj* o = r.object.Get();
    if (r.kind != kSnapVertex || o == nullptr) continue;
    const double origin[3] = {0, 0, 0};
    int16_t a[2], b[2];
    if (WorldToScreenPoint(r.point, a) == 0 || o->LocalToScreen(origin, b) == 0) continue;
    if (ScreenPointDist(a, b) < kSnapAperture * kSnapAperture) {
      gSnap.originObject = o;
      return 1;
    }
  }
  return 0;
}

// Finds an object present in the current set and in each of the n - 1 sets before it; with n = 1
// it is simply the first object of the current set.
CGObj* FindCommonSnapObject(int32_t n) {
  if (gSnap.position < 0 || n < 1) return nullptr;
  const SnapSet& set = Current();
  // Going further back only meets the same sets again around the ring.
  const int32_t sets = std::min(n, kSnapSets);
  for (int32_t i = 0; i < set.count; ++i) {
    CGObj* o = set.records[i].object.Get();
    if (o == nullptr) continue;
    bool everywhere = true;
    for (int32_t back = 1; back < sets && everywhere; ++back) {
      const SnapSet& earlier = gSnap.sets[(gSnap.position + kSnapSets - back) % kSnapSets];
      everywhere = false;
      for (int32_t k = 0; k < earlier.count && !everywhere; ++k) everywhere = earlier.records[k].object.Get() == o;
    }
    if (everywhere) return o;
  }
  return nullptr;
}

int32_t CommonSnapObj(int32_t n) { return FindCommonSnapObject(n) != nullptr ? 1 : 0; }

// Collects objects from the newest set backwards, at most one per set, skipping one equal to the
// object just taken. Sets {A}, {A,B}, {C} with n = 3 give A, B, C. The arrays need room for the
// smaller of n and kSnapSets.
int32_t GetRecentSnapObjs(int32_t n, CGObj** objects, double* t, double* v, int32_t* indices) {
  if (gSnap.position < 0) return 0;
  const int32_t wanted = std::min(n, kSnapSets);
  int32_t taken = 0;
  CGObj* last = nullptr;
  for (int32_t back = 0; back < kSnapSets && taken < wanted; ++back) {
    const SnapSet& set = gSnap.sets[(gSnap.position + kSnapSets - back) % kSnapSets];
    for (int32_t k = 0; k < set.count; ++k) {
      const SnapRecord& r = set.records[k];
      CGObj* o = r.object.Get();
      if (o == nullptr || o == last) continue;
      objects[taken] = o;
      if (t != nullptr) t[taken] = r.t;
      if (v != nullptr) v[taken] = r.v;
      if (indices != nullptr) indices[taken] = r.index;
      last = o;
      ++taken;
      break;
    }
  }
  return taken;
}

// Any other value posts an error and leaves the mode as it was.
void SetSnapMode(int32_t mode) {
  if (mode != 0 && mode != 1) {
    PostError(kErrTools, kToolErrSnapMode);
    return;
  }
  gSnap.mode = static_cast<int16_t>(mode);
}

int32_t GetSnapMode() { return gSnap.mode; }

// Lets the snapped object choose the mode from the part that was hit; without an object, points
// anywhere in space are allowed.
void SetObjSnapMode() {
  CGObj* o = gSnap.position >= 0 ? Current().records[0].object.Get() : nullptr;
  if (o == nullptr) {
    gSnap.mode = 1;
    return;
  }
  SetSnapMode(o->SnapModeForHit(Current().records[0].index));
}

// Gives the world axes at the world origin unless the last snap hit an object.
void GetObjOrientation(double* origin, double* xAxis, double* yAxis) {
  const double o0[3] = {0, 0, 0}, x0[3] = {1, 0, 0}, y0[3] = {0, 1, 0};
  std::memcpy(origin, o0, sizeof o0);
  std::memcpy(xAxis, x0, sizeof x0);
  std::memcpy(yAxis, y0, sizeof y0);
  CGObj* o = gSnap.position >= 0 ? Current().records[0].object.Get() : nullptr;
  if (o == nullptr) return;
  o->LocalToWorld(o0, origin);
  o->LocalVectorToWorld(x0, xAxis);
  o->LocalVectorToWorld(y0, yAxis);
  // A scaled object stretches its vectors, so they are brought back to length 1; a zero vector is
  // left alone to avoid dividing by zero.
  for (double* axis : {xAxis, yAxis}) {
    const double l = std::sqrt(Dot(axis, axis));
    if (l > 0.0)
      for (int k = 0; k < 3; ++k) axis[k] /= l;
  }
}

int32_t GetObjConstraint() {
  if (gSnap.position < 0) return 0;
  const SnapRecord& r = Current().records[0];
  CGObj* o = r.object.Get();
  if (o == nullptr) return 0;
  const SnapObjectOps& ops = Ops();
  if (r.surface != 0) return ops.dragConstraintUV != nullptr ? ops.dragConstraintUV(o, r.t, r.v, r.index) : 0;
  return ops.dragConstraint != nullptr ? ops.dragConstraint(o, r.t, r.index) : 0;
}

// Moves the origin of the object remembered by SnappedToOrigin or MoveOriginTo; light objects are
// refused with an error.
void MoveOrigin(const double* offset) {
  CGObj* o = gSnap.originObject.Get();
  if (o == nullptr) return;
  if (o->GetTag() == kTagLightObject) {
    ErrQSet(kErrModel, kSevError, kModelErrLightOrigin);
    return;
  }
  MoveOriginOf(o, offset);
  RecordOriginStep(o, offset);
}

// Brings the origin of every selected object to one world point, with a separate undo step for
// each. The remembered origin object is left at the last one visited.
void MoveOriginTo(const double* point) {
  CGModel* m = GetCurrentModel();
  if (m == nullptr || m->selection == nullptr) return;
  struct Walk {
    const double* point;
  } walk{point};
  m->selection->ForEachSelected(
      [](CGObj* o, void* user) {
        const double* p = static_cast<Walk*>(user)->point;
        double w[16];
        ComputeWorldMatrix(o, w);
        // Elements 12 to 14 hold the object's world position: from (2,0,0) to the point (5,1,0)
        // the offset is (3,1,0).
        const double offset[3] = {p[0] - w[12], p[1] - w[13], p[2] - w[14]};
        gSnap.originObject = o;
        MoveOrigin(offset);
      },
      &walk);
}

// Puts the working plane at the snapped point and, where the object offers a frame there, turns it
// to match. A free point moves the plane but keeps its axes.
void SetObjWPlane(int32_t flag) {
  if (gSnap.position < 0 || Current().count == 0) return;
  SnapSet& set = Current();
  const SnapRecord* chosen = &set.records[0];
  // A vertex of an open object takes precedence over the record that won the snap.
  for (int32_t i = 0; i < set.count; ++i) {
    CGObj* o = set.records[i].object.Get();
    if (set.records[i].kind == kSnapVertex && o != nullptr && o->IsObjOpen() != 0) {
      chosen = &set.records[i];
      break;
    }
  }
  double origin[3], h[3], v[3];
  GetWPOrientation(origin, h, v);
  CGObj* o = chosen->object.Get();
  const SnapObjectOps& ops = Ops();
  if (o != nullptr) {
    double fo[3], fh[3], fv[3];
    bool framed = false;
    if (chosen->surface == 0) {
      // A nearest point on a surface gets a frame only when flag is set; otherwise the current
      // axes stay.
      framed = ops.frameAt != nullptr && ops.frameAt(o, flag, chosen->t, chosen->index, fo, fh, fv) != 0;
    } else if (flag != 0 || chosen->kind != kSnapOnObject) {
      framed = ops.surfaceEditFrame != nullptr &&
               ops.surfaceEditFrame(o, flag, chosen->t, chosen->v, chosen->index, fo, fh, fv) != 0;
    }
    if (framed) {
      std::memcpy(h, fh, sizeof h);
      std::memcpy(v, fv, sizeof v);
    }
    CGModel* m = GetCurrentModel();
    if (m != nullptr && dynamic_cast<CGView*>(m->currentView) != nullptr) {
      const auto* view = static_cast<CGView*>(m->currentView);
      double n[3] = {h[1] * v[2] - h[2] * v[1], h[2] * v[0] - h[0] * v[2], h[0] * v[1] - h[1] * v[0]};
      double c[3] = {view->inverseMatrix[8], view->inverseMatrix[9], view->inverseMatrix[10]};
      const double ln = std::sqrt(Dot(n, n)), lc = std::sqrt(Dot(c, c));
      if (ln > 0.0 && lc > 0.0) {
        for (int k = 0; k < 3; ++k) {
          n[k] /= ln;
          c[k] /= lc;
        }
        // For unit vectors, a product below 0.087 means the plane's normal is within about 5
        // degrees of perpendicular to the view axis.
        if (std::fabs(Dot(n, c)) < 0.087) {
          // Seen nearly edge-on: the axis most along the view turns to the normal.
          double* axis = std::fabs(Dot(h, c)) > std::fabs(Dot(v, c)) ? h : v;
          // With h = x, v = y and the view along x, h becomes (0,0,-1). The new normal h cross v
          // is then (1,0,0), so the plane faces the viewer.
          for (int k = 0; k < 3; ++k) axis[k] = -n[k];
        }
      }
    }
  }
  SetWPOrientation(chosen->point, h, v);
}

// The pointer leads into the ring itself: writing through it changes the stored snap, and the
// contents are replaced when the ring comes round. Before any snap it is null with a count of 0.
SnapRecord* CurrentSnapSet(int32_t* count) {
  if (count != nullptr) *count = gSnap.position >= 0 ? Current().count : 0;
  return gSnap.position >= 0 ? Current().records : nullptr;
}

int32_t GetSnapRingPosition() { return gSnap.position; }

SnapRecord* SnapSetBefore(int32_t back, int32_t* count) {
  if (gSnap.position < 0) {
    if (count != nullptr) *count = 0;
    return nullptr;
  }
  // Folds any value, negative ones included, into the ring: kSnapSets gives the current set, and
  // -1 gives the one kSnapSets - 1 steps back.
  const int32_t steps = ((back % kSnapSets) + kSnapSets) % kSnapSets;
  SnapSet& set = gSnap.sets[(gSnap.position - steps + kSnapSets) % kSnapSets];
  if (count != nullptr) *count = set.count;
  return set.records;
}

// Empties the ring and resets the mode but keeps the installed key test, which QuitSnapping drops
// as well.
void StartSnapping() {
  const SnapKeyTest keys = gSnap.keyTest;
  gSnap = SnapState{};
  gSnap.keyTest = keys;
}

void QuitSnapping() { gSnap = SnapState{}; }
