/*
 * Keeps a straight segment as two points in the object's own frame and answers curve queries,
 * edits, drawing, picking and stream access from them. World-space queries such as ClosestPoint
 * and IntersectLine first fetch both ends through WorldEnds, while operations that store new
 * points bring them back with WorldToLocal or an inverted matrix. Cutting operations shorten this
 * line and hand any leftover piece to the caller as a new CLine in the same local frame.
 * MakeLineObject builds a line under the model's root, and there the transforms must be complete
 * before the undo step and activation.
 */
#include "curves/CLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/BlockUndo.h"
#include "core/ObjectHelpers.h"
#include "curves/CurveData.h"
#include "curves/ObjectConversions.h"
#include "model/services/DeformationOps.h"
#include "model/GeometryHelpers.h"
#include "model/objects/GeometryUtils.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderServices.h"
#include "model/document/ModelDrawing.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/Vect.h"

namespace {

// First element of an attribute key that this class handles itself; GetAttribute and SetAttribute
// pass other kinds on to CCurve.
constexpr int32_t kAttrKind = 15;
constexpr TypeTag kTagAxis = MakeTag("AXIS");

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Len(const double* a) { return std::sqrt(Dot(a, a)); }
void Sub(const double* a, const double* b, double* out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}
// t is not clamped, so values outside 0 to 1 run past the ends. At t = 1 the result is a + (b -
// a), which can differ from b by rounding.
void Lerp(const double* a, const double* b, double t, double* out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] + t * (b[k] - a[k]);
}

// A missing owner, or one that is not a CObject, makes the cast yield null and the answer false.
// SetObjOpen and DrawGeometry use this to treat a line held by an axis differently from other held
// lines.
bool HeldByAxis(const CLine* line) {
  const auto* owner = dynamic_cast<const CObject*>(line->curveOwner);
  return line->Held() && owner != nullptr && owner->GetTag() == kTagAxis;
}

}  // namespace

// A null point counts as the origin, which is how Init makes an empty line. Both ends are in place
// before InitCurve runs.
void CLine::InitLine(TNode* parent, const double* s, const double* e) {
  ObjLock(this);
  for (int k = 0; k < 3; ++k) {
    start[k] = s != nullptr ? s[k] : 0.0;
    end[k] = e != nullptr ? e[k] : 0.0;
  }
  ObjUnlock(this);
  InitCurve(parent);
  objFlags |= kObjChangedAndDirty;
}

CObject* CLine::Clone() const {
  if (ErrAnyPending()) return nullptr;
  return CloneObjAs(*this);
}

// The stream order is curve record, one long, start, end. Read expects exactly this order, so the
// two must change together. Returns 1 at the first failed write and 0 on success.
int32_t CLine::Write(int32_t mode) {
  if (WriteCurveRecord(mode) != 0) return 1;
  const int32_t one = 1;
  if (WriteLongs(&one, 1) != 0 || WriteReals(start, 3) != 0) return 1;
  return WriteReals(end, 3) != 0 ? 1 : 0;
}

int32_t CLine::Read(int32_t mode) {
  if (ReadCurveRecord(mode) != 0) return 1;
  int32_t ignored;
  // The ends are read into temporaries and checked before they are stored, so a short read or a
  // NaN or infinite coordinate leaves start and end as they were.
  double s[3], e[3];
  if (ReadLongs(&ignored, 1) != 0 || ReadReals(s, 3) != 0 || ReadReals(e, 3) != 0) return 1;
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(s[k]) || !std::isfinite(e[k])) {
      // The reads themselves succeeded at this point, so the bad data has to be reported
      // explicitly.
      ErrRecord record;
      record.severity = kSevError;
      record.code = record.subcode = kStreamErrBadData;
      ErrSet(kErrStreamIO, &record);
      return 1;
    }
  }
  std::copy(s, s + 3, start);
  std::copy(e, e + 3, end);
  return 0;
}

int32_t CLine::GetStartPoint(double* out) const {
  std::copy(start, start + 3, out);
  return 1;
}
int32_t CLine::GetEndPoint(double* out) const {
  std::copy(end, end + 3, out);
  return 1;
}
int32_t CLine::SetStartPoint(const double* p) {
  std::copy(p, p + 3, start);
  objFlags |= kObjChangedAndDirty;
  return 1;
}
int32_t CLine::SetEndPoint(const double* p) {
  std::copy(p, p + 3, end);
  objFlags |= kObjChangedAndDirty;
  return 1;
}

// The matrix is fetched on each call and nothing is cached, so the result follows moves of the
// object.
void CLine::WorldEnds(double* a, double* b) {
  double m[16];
  GetLocalToWorldMatrix(m);
  VectXform(3, start, m, a);
  VectXform(3, end, m, b);
}

// Null arguments, other kinds and unknown codes go to CCurve. For the point attribute the
// qualifier is the handle index: 0 gives start, 1 gives end, a higher one the origin, and a
// negative one writes zeros. out needs room for three doubles for a point and one for the length.
int32_t CLine::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  if (key == nullptr || out == nullptr || key[0] != kAttrKind) return CCurve::GetAttribute(key, out, qualifier);
  switch (key[1]) {
    case kLineAttrStart: return GetStartPoint(static_cast<double*>(out));
    case kLineAttrEnd: return GetEndPoint(static_cast<double*>(out));
    case kLineAttrPoint: {
      double p[3] = {0, 0, 0};
      if (qualifier >= 0) {
        const int32_t part[2] = {kHandlePoint, qualifier};
        GetPoint(part, p);
      }
      std::memcpy(out, p, sizeof p);
      return 0;
    }
    case kLineAttrLength: {
      double a[3], b[3], d[3];
      // Length is measured between the world ends, so scaling counts: a local length of 2 under a
      // uniform scale of 3 reads as 6.
      WorldEnds(a, b);
      Sub(b, a, d);
      const double length = Len(d);
      std::memcpy(out, &length, sizeof length);
      return 1;
    }
    default: return CCurve::GetAttribute(key, out, qualifier);
  }
}

int32_t CLine::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key == nullptr || value == nullptr || key[0] != kAttrKind) return CCurve::SetAttribute(key, value, qualifier);
  const auto* v = static_cast<const double*>(value);
  switch (key[1]) {
    case kLineAttrStart: return SetStartPoint(v);
    case kLineAttrEnd: return SetEndPoint(v);
    case kLineAttrPoint:
      if (qualifier >= 0) {
        const int32_t part[2] = {kHandlePoint, qualifier};
        SetPoint(part, v);
      }
      return 0;
    case kLineAttrLength: {
      // Smaller values, negative ones included, are raised to the minimum, so the line can neither
      // collapse nor flip its direction.
      const double length = std::max(*v, kLineMinLength);
      double m[16], inverse[16], a[3], b[3], d[3];
      GetLocalToWorldMatrix(m);
      VectXform(3, start, m, a);
      VectXform(3, end, m, b);
      Sub(b, a, d);
      const double old = Len(d);
      // A line without length has no direction to stretch along, and a singular matrix offers no
      // way back to local space. Both cases beep and leave the line unchanged.
      if (FpRSign(old) == 0 || MatInvert(4, m, inverse) != 0) {
        pBeeper(kBeepRefused);
        return 1;
      }
      // Start stays fixed and end slides along the world direction: from x = 1 to x = 3, a length
      // of 5 gives 1 + 2 * 5 / 2 = 6. The result then goes through the inverse because end is
      // stored locally.
      for (int k = 0; k < 3; ++k) b[k] = a[k] + d[k] * length / old;
      TransformPoint3(b, inverse, end);
      InvalidateObj();
      objFlags |= kObjChangedAndDirty;
      return 1;
    }
    default: return CCurve::SetAttribute(key, value, qualifier);
  }
}

// buffer must hold 256 characters. If the string cannot be loaded, the base class supplies the
// name.
void CLine::GetTypeName(char* buffer) const {
  const int32_t id = (linkFlags & kLinkConstruction) != 0 ? kConstrLineTypeString : kLineTypeString;
  if (UtlLoadString(id, buffer, 256) <= 0) CCurve::GetTypeName(buffer);
}

void CLine::SetObjOpen(int32_t flag) {
  if (HeldByAxis(this)) return;
  CCurve::SetObjOpen(flag);
}

void CLine::AddToBounds(int32_t useMatrix, double* box) {
  double a[3], b[3];
  std::copy(start, start + 3, a);
  std::copy(end, end + 3, b);
  if (useMatrix != 0) {
    MsTransVect(start, a);
    MsTransVect(end, b);
  }
  for (int k = 0; k < 3; ++k) {
    // Minima go to box[0..2] and maxima to box[3..5]: ends (2, 0, 0) and (-1, 3, 0) give -1, 0, 0
    // and 2, 3, 0. The old contents of box are overwritten, and this comes first so that the CGObj
    // call receives the line's own extent.
    box[k] = std::min(a[k], b[k]);
    box[k + 3] = std::max(a[k], b[k]);
  }
  CGObj::AddToBounds(useMatrix, box);
}

void CLine::GetEditFrame(double* out) const {
  if ((objFlags & kObjEditFrame) == 0) {
    GetLocalMatrix(out);
    return;
  }
  // With the edit-frame flag set, the frame is unrotated and sits at the current handle's local
  // point. p starts at zero because GetPoint leaves its output alone for a part that is not a
  // point handle.
  MatIdent(4, out);
  double p[3] = {0, 0, 0};
  const_cast<CLine*>(this)->GetPoint(currentHandle, p);
  std::copy(p, p + 3, out + 12);
}

// A null part or another kind of part leaves out untouched, whereas an index other than 0 or 1
// yields the local origin.
void CLine::GetPoint(const int32_t* part, double* out) {
  if (part == nullptr || part[0] != kHandlePoint) return;
  const double zero[3] = {0, 0, 0};
  const double* p = part[1] == 0 ? start : part[1] == 1 ? end : zero;
  std::copy(p, p + 3, out);
}

void CLine::SetPoint(const int32_t* part, const double* point) {
  if (part == nullptr || part[0] != kHandlePoint) return;
  CCurve::SetPoint(part, point);
  if (part[1] == 0) {
    std::copy(point, point + 3, start);
  } else if (part[1] == 1) {
    std::copy(point, point + 3, end);
  } else {
    // Any other handle moves the whole object and keeps start and end. The point is carried
    // through localMatrix, and m becomes the shift from the present origin to it: with a pure
    // translation of (10, 0, 0), the point (1, 0, 0) maps to (11, 0, 0) and the shift is (1, 0,
    // 0).
    double target[3], m[16];
    TransformPoint3(point, localMatrix, target);
    MatIdent(4, m);
    for (int k = 0; k < 3; ++k) m[12 + k] = target[k] - localMatrix[12 + k];
    TransformObj(m);
  }
}

void CLine::TransformPoint(const int32_t* part, const double* matrix) {
  if (open != 0) CCurve::TransformPoint(part, matrix);
}

// Takes the first candidate within reach, not the nearest, so start wins over end, and end over
// the origin, when they overlap on screen. The origin takes part only while the line is open and
// reports t = 2, outside the curve's range, which sets it apart from a real curve point. On a miss
// index is -1, and point and t are not written.
int32_t CLine::SnapToVertex(const int16_t* screen, double* point, double* t, int32_t* index) {
  const double origin[3] = {0, 0, 0};
  struct Candidate {
    const double* p;
    double t;
  };
  const Candidate candidates[3] = {{start, 0.0}, {end, 1.0}, {origin, 2.0}};
  const int count = open != 0 ? 3 : 2;
  for (int i = 0; i < count; ++i) {
    int16_t s[2];
    if (LocalToScreen(candidates[i].p, s) == 0 || ScreenPointDist(s, screen) > 2 * kPickRadius) continue;
    LocalToWorld(candidates[i].p, point);
    *t = candidates[i].t;
    *index = i;
    return 1;
  }
  *index = -1;
  return 0;
}

int32_t CLine::HitPoint(int32_t hit, int32_t* outPart) { return HitControlPoint(hit, outPart); }

void CLine::SelectFirstPoint(const int32_t*) { SelectFirstControlPoint(); }

// Alternates between the two ends: index 0 leads to 1, while 1, 2, a null part or another kind of
// part lead to 0. The origin handle is not part of the cycle.
void CLine::SelectNextPoint(const int32_t* part) {
  currentHandle[0] = kHandlePoint;
  currentHandle[1] = part != nullptr && part[0] == kHandlePoint && part[1] <= 0 ? 1 : 0;
}

void CLine::DrawPointHandle(const int32_t* part) {
  if (part == nullptr || part[0] != kHandlePoint) return;
  Rdr(&RenderServices::setColor, objNumber);
  if (part[1] == 0 || part[1] == 1) {
    Rdr(&RenderServices::drawPoint, static_cast<const double*>(part[1] == 0 ? start : end));
  } else {
    DrawIdLabel();
  }
  // The moved flag is used up here: drawing the current handle clears it and draws the segment
  // once, so the next call does not repeat that until the flag is raised again.
  if ((objFlags & kObjHandleMoved) != 0 && part[1] == currentHandle[1]) {
    objFlags &= ~kObjHandleMoved;
    Rdr(&RenderServices::moveTo3D, static_cast<const double*>(start));
    Rdr(&RenderServices::lineTo3D, static_cast<const double*>(end));
  }
  if ((objFlags & kObjChanged) != 0) DrawGeometry();
}

void CLine::DrawPointHandles() {
  Rdr(&RenderServices::setColor, objNumber);
  const auto* up = dynamic_cast<const CGObj*>(parent);
  for (const double* p : {static_cast<const double*>(start), static_cast<const double*>(end)}) {
    // The ends of a held line are drawn as markers that carry the parent's object number instead
    // of plain points.
    if (Held() && up != nullptr) {
      Rdr(&RenderServices::drawMarker, p, up->objNumber);
    } else {
      Rdr(&RenderServices::drawPoint, p);
    }
  }
  DrawIdLabel();
}

void CLine::DrawGeometry() {
  if ((linkFlags & kLinkConstruction) != 0 && FinalRenderRunning()) return;
  CGObj::DrawGeometry();
  // A held line stays invisible until it is opened, except one held by an axis, which is drawn
  // either way. The base drawing has already run by now.
  if (Held() && open == 0 && !HeldByAxis(this)) return;
  Rdr(&RenderServices::setClipFlags, -1);
  Rdr(&RenderServices::setColor, objNumber);
  Rdr(&RenderServices::moveTo3D, static_cast<const double*>(start));
  Rdr(&RenderServices::lineTo3D, static_cast<const double*>(end));
  if (open != 0 && Rdr(&RenderServices::getRenderStyle) != OVERLAYRENDER) DrawPointHandles();
}

// Input and output are the same array, so this relies on TransformPoint3 accepting that.
void CLine::TransformGeometry(const double* matrix) {
  TransformPoint3(start, matrix, start);
  TransformPoint3(end, matrix, end);
}

void CLine::ApplyDeformation() {
  CGObj::ApplyDeformation();
  double m[16], inverse[16];
  if (!GetObjectDeformSpace(this, m, inverse)) return;
  // Each end enters the deform space, is deformed there and returns through the inverse, so the
  // order of the three calls matters. Since just the ends move, the line stays straight even where
  // the deformation bends the space between them.
  for (double* p : {start, end}) {
    TransformPoint3(p, m, p);
    DeformSpacePoint(p);
    TransformPoint3(p, inverse, p);
  }
}

// ---- Curve operations -----------------------------------------------------------------

void CLine::PointAt(double t, double* out) {
  double local[3];
  // t is used as given; a caller that needs a point on the segment checks or clamps it first, as
  // TrimBetween and NearestToRay do.
  Lerp(start, end, t, local);
  LocalToWorld(local, out);
}

// A straight line changes at a constant rate in t, so the answer is the same everywhere. It is not
// a unit vector: a line of world length 4 gives a vector of length 4.
void CLine::DerivativeAt(double, int32_t, int32_t, double* out) {
  double a[3], b[3];
  WorldEnds(a, b);
  Sub(b, a, out);
}

double CLine::ClosestPoint(const double* point, double* nearest, double* t) {
  double a[3], b[3], d[3], ap[3];
  WorldEnds(a, b);
  Sub(b, a, d);
  Sub(point, a, ap);
  const double dd = Dot(d, d);
  // Projects the point on the line and clamps to the ends. For a line from (0, 0, 0) to (4, 0, 0)
  // and the point (6, 3, 0), s is 24 / 16 = 1.5, cut to 1, so the nearest point is the end. A line
  // without length uses its start.
  double s = dd > 0.0 ? Dot(ap, d) / dd : 0.0;
  if (FpSign(s) < 0) s = 0.0;
  if (s > 1.0) s = 1.0;
  Lerp(a, b, s, nearest);
  *t = s;
  double off[3];
  Sub(point, nearest, off);
  return Len(off);
}

int32_t CLine::NearestToRay(const int16_t* screen, double* point, double* t) {
  double r0[3], r1[3], ray[3];
  if (ScreenToLocalRay(screen, r0, r1) == 0) return 0;
  Sub(r1, r0, ray);
  if (FpSign(Len(ray)) == 0) return 0;
  // Seen along the ray: the foot of the ray on the flattened segment.
  double m[16], a[3], b[3];
  // In this frame the ray runs along z through the origin. Dropping z from both ends therefore
  // reduces the search to the point of a flat segment closest to the origin.
  MatFromNormal(r0, ray, m);
  VectXform(3, start, m, a);
  VectXform(3, end, m, b);
  a[2] = b[2] = 0.0;
  const double origin[3] = {0, 0, 0};
  double foot[3], s = 0.0;
  ProjectPointOnLine(a, b, origin, foot, &s);
  // Seen end on, the line flattens to a single point and s has no meaning; a value that is not
  // finite falls back to the start.
  if (!std::isfinite(s)) s = 0.0;
  *t = std::clamp(s, 0.0, 1.0);
  // The parameter was found on the flattened copy, but the point is taken from the real line, in
  // world space.
  PointAt(*t, point);
  return 1;
}

// Finds where an endless world line, given by a point and a direction of any nonzero length,
// crosses this segment. Outputs are written only on success; a zero direction, parallel lines, a
// crossing beyond the ends or lines that pass at a distance return 0.
int32_t CLine::IntersectLine(double* t, const double* direction, const double* linePoint, double* point) {
  double a[3], b[3], d[3], across[3], p[3];
  WorldEnds(a, b);
  Sub(b, a, d);
  std::memcpy(p, direction, sizeof p);
  const double lp = Len(p);
  if (FpSign(lp) == 0) return 0;
  for (double& c : p) c /= lp;
  VectCross(d, p, across);
  const double la = Len(across);
  if (FpRSign(la) == 0) return 0;  // parallel
  for (double& c : across) c /= la;
  // inPlane is at right angles to the given line and lies in the plane of both directions, so
  // moving along the given line does not change a distance measured on it.
  double inPlane[3];
  VectCross(p, across, inPlane);
  // g(s): the distance from the given line within the plane of both directions.
  double w[3];
  Sub(a, linePoint, w);
  const double g0 = Dot(w, inPlane), slope = Dot(d, inPlane);
  if (FpRSign(slope) == 0) return 0;
  // Solves g0 + s * slope = 0. For a segment from (0, 0, 0) to (4, 0, 0) and a line through (1, 5,
  // 0) along y, g0 is -1 and slope is 4, so s = 0.25 and the hit is (1, 0, 0).
  const double s = -g0 / slope;
  if (FpCmp(s, 0.0) < 0 || FpCmp(s, 1.0) > 0) return 0;
  double hit[3];
  Lerp(a, b, s, hit);
  // s is right for the lines seen along their common normal; what remains along that normal is the
  // gap between them, which must vanish for a true crossing.
  Sub(hit, linePoint, w);
  if (FpRSign(Dot(w, across)) != 0) return 0;  // the lines pass each other
  *t = std::clamp(s, 0.0, 1.0);
  std::memcpy(point, hit, sizeof hit);
  return 1;
}

int32_t CLine::GetFrameAt(int32_t, double, int32_t handle, double* x, double* y, double* z) {
  if (ownerRole != kRoleAxisLine || handle == -1) return 0;
  double d[3];
  Sub(end, start, d);
  const double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
  double axis[3] = {0, 0, 0};
  // Picks the local axis along which d is shortest, so that y cannot be parallel to x and the
  // cross product does not vanish. d = (3, 1, 2) picks the second axis; ties go to the later one,
  // so (1, 0, 0) picks the third.
  axis[ax < ay && ax < az ? 0 : (ay <= ax && ay < az ? 1 : 2)] = 1.0;
  LocalVectorToWorld(d, x);
  LocalVectorToWorld(axis, y);
  VectNormalize(3, x, 1.0, x);
  VectNormalize(3, y, 1.0, y);
  VectCross(x, y, z);
  return 1;
}

int32_t CLine::GetDragConstraint(double, int32_t handle) {
  return ownerRole == kRoleAxisLine && handle != -1 ? 5 : 0;
}

// Unlike ClosestPoint, this does not clamp: a foot that falls beyond an end, or a line without
// length, returns 0 and leaves the outputs untouched.
int32_t CLine::PerpendicularFoot(double* t, const double* point, double* foot) {
  double a[3], b[3], d[3], ap[3];
  WorldEnds(a, b);
  Sub(b, a, d);
  const double dd = Dot(d, d);
  if (FpRSign(std::sqrt(dd)) == 0) return 0;
  Sub(point, a, ap);
  const double s = Dot(ap, d) / dd;
  if (FpCmp(s, 0.0) < 0 || FpCmp(s, 1.0) > 0) return 0;
  *t = s;
  Lerp(a, b, s, foot);
  return 1;
}

MemHandle CLine::ToBezierData() {
  const MemHandle h = MemNewHandle(CurveDataSize(4, 3));
  if (h == 0) return 0;
  double a[3], b[3];
  WorldEnds(a, b);
  const CurveData rec(MemHandleLock(h));
  rec.SetDegree(3);
  rec.SetDimension(3);
  rec.SetCount(4);
  rec.SetFlags(kCurveFlagStraight);
  // Control points at even thirds make the cubic run at constant speed, so its parameter equals
  // the line's t. A line from x = 0 to x = 6 gives 0, 2, 4 and 6. The returned handle belongs to
  // the caller.
  for (int i = 0; i < 4; ++i) Lerp(a, b, i / 3.0, rec.Point(i));
  MemHandleUnlock(h);
  return h;
}

// t tells which part goes. Strictly between t0 and t1, the middle is removed; otherwise the middle
// is what stays. With t0 = 0.2 and t1 = 0.7, t = 0.5 leaves 0 to 0.2 here and returns 0.7 to 1,
// while t = 0.9 leaves 0.2 to 0.7. Equal parameters or a range outside 0 to 1 change nothing.
CCurve* CLine::TrimBetween(double t0, double t1, double t) {
  if (FpCmp(t0, t1) == 0) return nullptr;
  if (t0 > t1) std::swap(t0, t1);
  if (t0 < 0.0 || t1 > 1.0) return nullptr;
  objFlags |= kObjChangedAndDirty;
  // Both cut points are worked out before either end is overwritten, because PointAt reads start
  // and end.
  double p0[3], p1[3], l0[3], l1[3];
  PointAt(t0, p0);
  PointAt(t1, p1);
  WorldToLocal(p0, l0);
  WorldToLocal(p1, l1);
  if (t0 < t && t < t1) {
    if (t0 > 0.0) {
      CCurve* rest = nullptr;
      if (t1 < 1.0) {
        // Beside this line, in its frame, as the other curves place their pieces.
        auto* line = CObject::New<CLine>();
        if (line != nullptr) {
          // The new piece takes the old end, so it must be built before end is moved to the first
          // cut.
          line->InitLine(parent, l1, end);
          MatCopy(4, localMatrix, line->localMatrix);
          rest = line;
        }
      }
      std::copy(l0, l0 + 3, end);
      return rest;
    }
    std::copy(l1, l1 + 3, start);
    return nullptr;
  }
  std::copy(l0, l0 + 3, start);
  std::copy(l1, l1 + 3, end);
  return nullptr;
}

// The copy has no parent and its ends hold world coordinates, so later moves of this line do not
// affect it.
CCurve* CLine::CopyToWorld() {
  double a[3], b[3];
  PointAt(0.0, a);
  PointAt(1.0, b);
  auto* line = CObject::New<CLine>();
  if (line != nullptr) line->InitLine(nullptr, a, b);
  return line;
}

// Two points describe a straight line exactly, so the tolerance plays no part.
void CLine::Flatten(double, FlattenCallback callback, void* user) {
  double a[3], b[3];
  WorldEnds(a, b);
  const double t0 = 0.0, t1 = 1.0;
  callback(a, &t0, user);
  callback(b, &t1, user);
}

void CLine::GetNormal(double* out) {
  double a[3], b[3], d[3];
  WorldEnds(a, b);
  Sub(b, a, d);
  double e[3] = {0, 0, 0};
  const double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
  // Crossing with the axis least aligned with the line keeps the product well away from zero. For
  // d = (4, 0, 0) the second axis is taken and the normal is (0, 0, 1). A line without length
  // yields a zero vector.
  e[ax <= ay && ax <= az ? 0 : ay <= az ? 1 : 2] = 1.0;
  const double n[3] = {d[1] * e[2] - d[2] * e[1], d[2] * e[0] - d[0] * e[2], d[0] * e[1] - d[1] * e[0]};
  const double l = Len(n);
  for (int k = 0; k < 3; ++k) out[k] = l > 0.0 ? n[k] / l : 0.0;
}

void CLine::Reverse() {
  for (int k = 0; k < 3; ++k) std::swap(start[k], end[k]);
  objFlags |= kObjChangedAndDirty;
  CCurve::Reverse();
}

void CLine::ShiftOrigin(const double* v) {
  CCurve::ShiftOrigin(v);
  // Restates both ends relative to an origin moved by v: with v = (1, 0, 0), a start at (3, 0, 0)
  // becomes (2, 0, 0).
  for (int k = 0; k < 3; ++k) {
    start[k] -= v[k];
    end[k] -= v[k];
  }
}

CCurve* CLine::OffsetThroughPoint(const double* point) {
  double local[3], d[3], sp[3];
  WorldToLocal(point, local);
  Sub(end, start, d);
  Sub(local, start, sp);
  const double dd = Dot(d, d);
  // s is deliberately left unclamped, so o is perpendicular to the line even when the point lies
  // past an end. For a line from (0, 0, 0) to (4, 0, 0) and the point (6, 3, 0), the foot is (6,
  // 0, 0), o is (0, 3, 0) and the copy runs from (0, 3, 0) to (4, 3, 0).
  const double s = dd > 0.0 ? Dot(sp, d) / dd : 0.0;
  double foot[3], o[3], a[3], b[3], wa[3], wb[3];
  Lerp(start, end, s, foot);
  Sub(local, foot, o);
  for (int k = 0; k < 3; ++k) {
    a[k] = start[k] + o[k];
    b[k] = end[k] + o[k];
  }
  LocalToWorld(a, wa);
  LocalToWorld(b, wb);
  auto* line = CObject::New<CLine>();
  if (line == nullptr) return nullptr;
  line->InitLine(nullptr, wa, wb);
  // Moves the world start into the translation and makes end relative to it, so that the copy has
  // its origin at its start point.
  for (int k = 0; k < 3; ++k) {
    line->localMatrix[12 + k] = wa[k];
    line->end[k] = wb[k] - wa[k];
    line->start[k] = 0.0;
  }
  line->linkFlags |= linkFlags & kLinkConstruction;
  return line;
}

// Cuts at an inner point only; a t at or beyond either end returns null and changes nothing. This
// line keeps the first part: a length of 8 split at 0.25 leaves 2 here and 6 in the new line.
CCurve* CLine::SplitAt(double t) {
  if (FpCmp(t, 0.0) <= 0 || FpCmp(t, 1.0) >= 0) return nullptr;
  double p[3];
  Lerp(start, end, t, p);
  auto* line = CObject::New<CLine>();
  if (line == nullptr) return nullptr;
  // Must run before end is overwritten below. The matrix is copied because p and end are local to
  // this line's frame.
  line->InitLine(nullptr, p, end);
  MatCopy(4, localMatrix, line->localMatrix);
  std::copy(p, p + 3, end);
  objFlags |= kObjChangedAndDirty;
  return line;
}

// Extends this line to the other's end and returns the parameter where the old end now lies; 0
// means refused. The other line is not changed.
double CLine::Append(CCurve* other) {
  auto* line = dynamic_cast<CLine*>(other);
  if (line == nullptr) return 0.0;
  double ws[3], we[3], os[3], oe[3];
  line->WorldEnds(ws, we);
  WorldToLocal(ws, os);
  WorldToLocal(we, oe);
  double u[3], w[3];
  Sub(end, start, u);
  Sub(oe, os, w);
  const double lu = Len(u), lw = Len(w);
  // The cosine between the directions must be 1 within tolerance, so an opposite line, with cosine
  // -1, is refused as well. The length tests come first to avoid dividing by zero.
  if (lu == 0.0 || lw == 0.0 || FpRSign(1.0 - Dot(u, w) / (lu * lw)) != 0) return 0.0;
  std::copy(oe, oe + 3, end);
  objFlags |= kObjChangedAndDirty;
  // Assumes the other line begins at the old end: lengths 3 and 1 put the joint at 0.75.
  return lu / (lu + lw);
}

// plane holds a normal and an offset, with points on it giving zero. Testing both ends is enough
// because the line between them is straight. A null plane sets no condition and passes.
int32_t CLine::LiesInPlane(const double* plane) {
  if (plane == nullptr) return 1;
  double a[3], b[3];
  WorldEnds(a, b);
  return FpRSign(Dot(plane, a) + plane[3]) == 0 && FpRSign(Dot(plane, b) + plane[3]) == 0 ? 1 : 0;
}

CLine* MakeLineObject(const double* p0, const double* p1, int32_t construction) {
  CGObj* root = ModelObjectRoot();
  if (CurrentModel() == nullptr || root == nullptr) return nullptr;
  auto* line = CObject::New<CLine>();
  if (line == nullptr) return nullptr;
  line->InitLine(root, p0, p1);
  if (construction != 0) line->linkFlags |= kLinkConstruction;
  ObjLock(line);
  // Moves the origin to the start point: p0 = (1, 2, 0) and p1 = (4, 2, 0) give a translation of
  // (1, 2, 0) and an end of (3, 0, 0). end must be made relative before start is cleared.
  for (int k = 0; k < 3; ++k) {
    line->localMatrix[12 + k] = line->start[k];
    line->end[k] -= line->start[k];
    line->start[k] = 0.0;
  }
  double view[16], inverse[16];
  // Needs the translation set above. If the product cannot be inverted, the identity stands in for
  // the inverse.
  MatMul4(line->localMatrix, root->viewMatrix, view);
  line->SetViewSpaceMatrix(view);
  if (MatInvert(4, view, inverse) != 0) MatIdent(4, inverse);
  line->SetViewSpaceInverse(inverse);
  ObjUnlock(line);
  UpdateObjectTransform(line);
  // Inside an operation's block (an import) the line joins its one step.
  AddBlockUndoStep(line, 0, ReAttachStep, DetachAgainStep, nullptr, kUndoTextAdd, 0, 0);
  line->Activate();
  RefreshCurrentModel();
  return line;
}
