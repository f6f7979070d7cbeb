// The curve operations of the polyline: evaluation, picking and snapping, its plane
// and frames, conversion to curve data, offset, split, cut, join and control-point
// editing. Points handed in and out are world points; the store is local.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/CPolyline.h"
#include "curves/GeomHelpers.h"
#include "curves/ObjectConversions.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/objects/GeometryUtils.h"
#include "model/document/ModelServices.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"

namespace {

struct V3 {
  double x = 0, y = 0, z = 0;
};

V3 At(const double* p) { return {p[0], p[1], p[2]}; }
void Put(const V3& v, double* out) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Len(V3 a) { return std::sqrt(Dot(a, a)); }
// A zero vector stays zero instead of dividing by its length, so callers can test the result for
// "no direction".
V3 Unit(V3 a) {
  const double l = Len(a);
  return l > 0.0 ? a * (1.0 / l) : V3{};
}
V3 Lerp(V3 a, V3 b, double u) { return a + (b - a) * u; }

// The larger of |x| and |y| plus half the smaller: a quick planar distance.
double Measure(double x, double y) {
  // For (3, 4) this gives 4 + 1.5 = 5.5, where the true length is 5. It serves to rank candidates,
  // not as a length.
  const double ax = std::fabs(x), ay = std::fabs(y);
  return std::max(ax, ay) + std::min(ax, ay) / 2.0;
}

// Segment k (at most n - 2) and its local parameter for a global parameter.
void SegmentOf(double t, int32_t n, int32_t* k, double* u) {
  const int32_t segments = n - 1;
  // With n = 4 and t = 0.5 the product is 1.5, so s = 1 and u = 0.5. The caller must make sure
  // that there are at least two points, since the division below is by the segment count.
  int32_t s = static_cast<int32_t>(t * segments);
  // The clamp puts t = 1 on the last segment with u = 1 rather than on a segment past the end. A t
  // outside 0..1 stays on the end segment, with u outside 0..1.
  s = std::clamp(s, 0, std::max(segments - 1, 0));
  *k = s;
  *u = (t - static_cast<double>(s) / segments) * segments;
}

// Rows of a rotation that turns the unit normal onto the Z axis (row vectors: a
// point p goes to p x m); the inverse is the transpose.
void RotationFromNormal(V3 n, double* m) {
  const V3 z = Unit(n);
  const V3 helper = std::fabs(z.z) < 0.9 ? V3{0, 0, 1} : V3{1, 0, 0};
  V3 x = Unit(Cross(helper, z));
  if (std::fabs(z.z) >= 0.9) x = Unit(Cross(V3{0, 1, 0}, z));
  // Crossing z with x in this order keeps the frame right-handed. The axes go into the columns
  // below, so p x m yields the dot products of p with x, y and z; for the normal (0, 0, 1) the
  // matrix is the identity.
  const V3 y = Cross(z, x);
  MatIdent(4, m);
  const V3 axes[3] = {x, y, z};
  for (int c = 0; c < 3; ++c) {
    m[0 * 4 + c] = axes[c].x;
    m[1 * 4 + c] = axes[c].y;
    m[2 * 4 + c] = axes[c].z;
  }
}

void Translation(V3 v, double* m) {
  MatIdent(4, m);
  m[12] = v.x;
  m[13] = v.y;
  m[14] = v.z;
}

// Points without their coincident neighbours (the later one of a pair stays).
void DropRepeats(std::vector<V3>* pts) {
  // A point is compared with the last one kept, so the first of a run of coincident points is the
  // one that survives. RemoveCoincidentRuns keeps the last of a run instead.
  std::vector<V3> out;
  for (const V3& p : *pts)
    if (out.empty() || FpSign(Len(p - out.back())) != 0) out.push_back(p);
  *pts = std::move(out);
}

void SelectPartInModel(CGObj* object, int32_t index, int32_t extend) {
  auto* model = dynamic_cast<CGModel*>(CurrentModel());
  if (model != nullptr && model->selection != nullptr)
    model->selection->SelectPart(object, kHandlePoint, index, extend);
}

}  // namespace

namespace {

// The store's points as a list, and a list back into the store (growing it).
std::vector<V3> PointsOf(const CPolyLine& line) {
  std::vector<V3> out;
  if (line.points == 0) return out;
  for (int32_t i = 0; i < line.pointCount; ++i) out.push_back(At(line.Pt(i)));
  return out;
}

// Overwrites the points and sets the count. On false the old count stands and no point has been
// written, so the caller decides what happens to the object.
bool Replace(CPolyLine* line, const std::vector<V3>& pts) {
  const int32_t n = static_cast<int32_t>(pts.size());
  if (n > kPolylineMaxPoints) return false;
  if (n > line->capacity || line->points == 0) {
    // GrowPoints takes the number of places to add, not the new size. It answers nothing itself,
    // so the store and capacity are checked afterwards.
    line->GrowPoints(n - (line->points == 0 ? 0 : line->capacity));
    if (line->points == 0 || line->capacity < n) return false;
  }
  for (int32_t i = 0; i < n; ++i) Put(pts[i], line->Pt(i));
  line->pointCount = n;
  return true;
}

}  // namespace

// ---- Evaluation -------------------------------------------------------------------------

void CPolyLine::PointAt(double t, double* out) {
  out[0] = out[1] = out[2] = 0.0;
  if (points == 0 || pointCount < 1) return;
  // The point is interpolated in local space and converted once at the end. An empty polyline
  // answers the world origin set above.
  double local[3];
  if (pointCount == 1) {
    std::memcpy(local, Pt(0), sizeof local);
  } else {
    int32_t k;
    double u;
    SegmentOf(t, pointCount, &k, &u);
    Put(u == 0.0 ? At(Pt(k)) : Lerp(At(Pt(k)), At(Pt(k + 1)), u), local);
  }
  LocalToWorld(local, out);
}

void CPolyLine::DerivativeAt(double t, int32_t order, int32_t side, double* out) {
  if (order == 0) {
    PointAt(t, out);
    return;
  }
  out[0] = out[1] = out[2] = 0.0;
  if (order > 1 || points == 0 || pointCount < 2) return;
  int32_t k;
  double u;
  SegmentOf(t, pointCount, &k, &u);
  // At an inner vertex two segments meet, and side chooses between them. With three points and t =
  // 0.5, SegmentOf gives segment 1 with u = 0, so a negative side steps back to segment 0.
  // Rounding can also leave u at 1 on the earlier segment; a positive side then steps forward.
  if (side < 0 && FpSign(u) == 0 && k > 0) {
    --k;
  } else if (side > 0 && FpCmp(u, 1.0) == 0 && k + 1 <= pointCount - 2) {
    ++k;
  }
  double a[3], b[3];
  LocalToWorld(Pt(k), a);
  LocalToWorld(Pt(k + 1), b);
  // The result is the whole segment as a world vector, that is, the derivative by the segment's
  // own parameter u and not by t.
  for (int c = 0; c < 3; ++c) out[c] = b[c] - a[c];
}

int32_t CPolyLine::IsClosed() {
  // Two points or fewer do not count as closed, even when they coincide.
  if (points == 0 || pointCount <= 2) return 0;
  return FpRSign(Len(At(Pt(0)) - At(Pt(pointCount - 1)))) == 0 ? 1 : 0;
}

int32_t CPolyLine::IsStraight() {
  if (points == 0 || pointCount < 3) return 1;
  for (int32_t i = 1; i < pointCount - 1; ++i) {
    // Looks at the cross product of neighbouring segments, so a line that doubles back on itself
    // counts as straight too.
    const V3 c = Cross(At(Pt(i)) - At(Pt(i - 1)), At(Pt(i + 1)) - At(Pt(i)));
    if (FpRSign(Len(c)) != 0) return 0;
  }
  return 1;
}

// Answers a world vector that is zero when the polyline has no corner, so callers must test its
// length. It is of unit length in local space and is not normalised again after the conversion, so
// a scale in the object's matrix shows in it.
void CPolyLine::GetNormal(double* out) {
  if (points == 0) {
    out[0] = 1.0;
    out[1] = out[2] = 0.0;
    return;
  }
  V3 n{};
  const int32_t count = pointCount;
  if (IsClosed() != 0) {
    for (int32_t i = 0; i < count - 1; ++i) {
      // Newell's sum over the edges: it takes in the whole outline, so one flat or inward corner
      // does not decide the direction. A closed outline running counter-clockwise in the xy plane
      // gives +z.
      const V3 a = At(Pt(i)), b = At(Pt(i + 1));
      n.x += (a.y - b.y) * (a.z + b.z);
      n.y += (a.z - b.z) * (a.x + b.x);
      n.z += (a.x - b.x) * (a.y + b.y);
    }
    n = Unit(n);
  } else {
    for (int32_t i = 1; i <= count - 2; ++i) {
      // An open polyline takes its normal from the first real corner. For (0,0), (1,0), (1,1) the
      // product of (0,1) and (-1,0) is +z.
      const V3 c = Cross(At(Pt(i + 1)) - At(Pt(i)), At(Pt(i - 1)) - At(Pt(i)));
      if (FpRSign(Len(c)) != 0) {
        n = Unit(c);
        break;
      }
    }
  }
  double local[3];
  Put(n, local);
  out[0] = out[1] = out[2] = 0.0;
  LocalVectorToWorld(local, out);
}

namespace {

// A plane {normal, d} in local coordinates through the polyline's first point,
// from its normal; false without one.
void LocalPlaneOfNormal(CPolyLine* line, V3* normal, double* d) {
  double w[3], l[3] = {0, 0, 0};
  // A straight polyline gives a zero normal here, and d is then 0 as well, so a distance test made
  // with this plane passes for any point.
  line->GetNormal(w);
  line->WorldVectorToLocal(w, l);
  *normal = At(l);
  *d = -Dot(*normal, At(line->Pt(0)));
}

}  // namespace

int32_t CPolyLine::IsPlanar() {
  if (points == 0 || pointCount <= 2) return 1;
  V3 n;
  double d;
  LocalPlaneOfNormal(this, &n, &d);
  // Since a straight polyline has a zero normal, it counts as planar.
  for (int32_t i = 0; i < pointCount; ++i)
    if (FpRSign(Dot(n, At(Pt(i))) + d) != 0) return 0;
  return 1;
}

int32_t CPolyLine::LiesInPlane(const double* plane) {
  if (points == 0) return 1;
  V3 n;
  double d = 0.0;
  if (plane != nullptr) {
    double local[3] = {0, 0, 0}, foot[3], lf[3] = {0, 0, 0};
    WorldVectorToLocal(plane, local);
    n = At(local);
    const V3 wn = At(plane);
    const double nn = Dot(wn, wn);
    if (nn == 0.0) return 0;
    // The plane's point nearest the world origin is converted and used to rebuild the constant in
    // local space. For (0, 0, 2, -10), nn is 4 and the factor 2.5, so the point is (0, 0, 5).
    Put(wn * (-plane[3] / nn), foot);
    WorldToLocal(foot, lf);
    d = -Dot(n, At(lf));
  } else {
    // Without a given plane the polyline is tested against its own, which asks whether it is
    // planar.
    if (pointCount < 1) return 1;
    LocalPlaneOfNormal(this, &n, &d);
  }
  for (int32_t i = 0; i < pointCount; ++i)
    if (FpRSign(Dot(n, At(Pt(i))) + d) != 0) return 0;
  return 1;
}

// ---- Picking and snapping -----------------------------------------------------------------

int32_t CPolyLine::NearestToRay(const int16_t* screen, double* point, double* t) {
  point[0] = point[1] = point[2] = 0.0;
  if (points == 0 || pointCount < 2) return 0;
  double a[3], b[3];
  if (ScreenToLocalRay(screen, a, b) == 0) return 0;
  const V3 origin = At(a), dir = At(b) - origin;
  if (Len(dir) == 0.0) return 0;
  double rot[16];
  // The points are turned so that the ray becomes the z axis through the origin. The distance to
  // the ray is then a planar distance from (0, 0), and depth plays no part.
  RotationFromNormal(dir, rot);
  auto frame = [&](const double* p) {
    double q[3];
    const V3 rel = At(p) - origin;
    double r[3];
    Put(rel, r);
    TransformPoint3(r, rot, q);
    return At(q);
  };
  double best = 1e100;
  bool found = false;
  V3 local = At(Pt(0));
  const int32_t segments = pointCount - 1;
  for (int32_t k = 0; k < segments; ++k) {
    const V3 s = frame(Pt(k)), e = frame(Pt(k + 1));
    const double dx = e.x - s.x, dy = e.y - s.y;
    // A segment seen end-on has no direction across the ray, and the division below would fail, so
    // it is passed over.
    if (FpSign(std::max(std::fabs(dx), std::fabs(dy))) == 0) continue;
    const double c = dy * s.x - dx * s.y;
    const double dd = dx * dx + dy * dy;
    // The foot of the perpendicular from the origin onto the segment's line. For a segment from
    // (3, -1) to (3, 1), c is 6 and dd is 4, giving the foot (3, 0).
    const double fx = c * dy / dd, fy = -c * dx / dd;
    const double measure = Measure(fx, fy);
    // The parameter is read along the larger extent to avoid dividing by a near-zero difference;
    // in the example just above it is (0 + 1) / 2 = 0.5.
    const double u = std::fabs(dx) > std::fabs(dy) ? (fx - s.x) / dx : (fy - s.y) / dy;
    if ((k == 0 || measure < best) && FpSign(u) >= 0 && FpCmp(u, 1.0) <= 0) {
      best = measure;
      local = Lerp(At(Pt(k)), At(Pt(k + 1)), u);
      *t = (k + u) / segments;
      found = true;
    }
  }
  double l[3];
  // When no segment has its foot within its ends, point receives the first vertex, t stays as it
  // was and the answer is 0.
  Put(local, l);
  LocalToWorld(l, point);
  return found ? 1 : 0;
}

// A local search, not a global one: t must come in holding a starting parameter, and just the
// segment it names and at most one neighbour are looked at. It goes out as the parameter of the
// point found, and the distance answered is measured in the world.
double CPolyLine::ClosestPoint(const double* point, double* nearest, double* t) {
  nearest[0] = nearest[1] = nearest[2] = 0.0;
  if (points == 0 || pointCount < 1) return 0.0;
  double lp[3] = {0, 0, 0};
  WorldToLocal(point, lp);
  const V3 L = At(lp);
  auto footOn = [&](int32_t k, double* u) {
    const V3 a = At(Pt(k)), b = At(Pt(k + 1)), s = b - a;
    const double ss = Dot(s, s);
    double v = ss > 0.0 ? Dot(L - a, s) / ss : 0.0;
    // Held to the segment, so beyond an end the vertex itself is the nearest point.
    if (v < 0.0) v = 0.0;
    if (v > 1.0) v = 1.0;
    *u = v;
    return Lerp(a, b, v);
  };
  V3 foot = At(Pt(0));
  double param = 0.0;
  if (pointCount >= 2) {
    int32_t k;
    double u;
    SegmentOf(*t, pointCount, &k, &u);
    foot = footOn(k, &u);
    const double da = Len(L - foot);
    int32_t other = -1;
    // A foot in the first or last tenth of the segment may have a nearer point on the segment next
    // to it, so that one is tried as well. At the polyline's own ends there is no such neighbour.
    if (u < 0.1 && k > 0) {
      other = k - 1;
    } else if (u > 0.9 && k < pointCount - 2) {
      other = k + 1;
    }
    param = (k + u) / (pointCount - 1);
    if (other >= 0) {
      double v;
      const V3 f2 = footOn(other, &v);
      if (FpRCmp(da, Len(L - f2)) > 0) {
        foot = f2;
        param = (other + v) / (pointCount - 1);
      }
    }
  }
  *t = param;
  double f[3];
  Put(foot, f);
  LocalToWorld(f, nearest);
  return Len(At(point) - At(nearest));
}

int32_t CPolyLine::SnapToVertex(const int16_t* screen, double* point, double* t, int32_t* index) {
  *index = -1;
  if (points == 0) return 0;
  // Starting at twice the pick radius makes this the reach: vertices farther away are ignored, and
  // index stays -1 when none is near enough.
  int32_t best = 2 * kPickRadius;
  const int32_t n = pointCount;
  for (int32_t i = 0; i < n; ++i) {
    int16_t s[2];
    // A vertex without a screen position, such as one behind the near limit, cannot be picked.
    if (LocalToScreen(Pt(i), s) == 0) continue;
    const int32_t dx = std::abs(s[0] - screen[0]), dy = std::abs(s[1] - screen[1]);
    const int32_t distance = std::max(dx, dy) + std::min(dx, dy) / 2;
    // The strict comparison lets the lower index win when two vertices are equally near, as at the
    // seam of a closed polyline.
    if (best > distance) {
      *index = i;
      *t = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
      LocalToWorld(Pt(i), point);
      best = distance;
    }
  }
  // While the object is open its local origin can be picked too, under the index n, one past the
  // last vertex. A caller must not use that index to read a point.
  if (open != 0) {
    const double zero[3] = {0, 0, 0};
    int16_t s[2];
    if (LocalToScreen(zero, s) != 0 && ScreenPointDist(s, screen) < best) {
      *index = n;
      *t = 1.0;
      LocalToWorld(zero, point);
    }
  }
  return *index != -1 ? 1 : 0;
}

int32_t CPolyLine::IntersectLine(double* t, const double* direction, const double* linePoint, double* out) {
  if (points == 0 || pointCount < 2) return 0;
  double lp[3] = {0, 0, 0}, tip[3] = {0, 0, 0}, far[3];
  // The direction is converted as the difference of two points of the line, so the object's
  // translation drops out.
  Put(At(linePoint) + At(direction), far);
  WorldToLocal(linePoint, lp);
  WorldToLocal(far, tip);
  const V3 dir = At(tip) - At(lp);
  int32_t k;
  double u;
  SegmentOf(*t, pointCount, &k, &u);
  const V3 a = At(Pt(k)), s = At(Pt(k + 1)) - a;
  if (FpRSign(Len(Cross(dir, s))) == 0) return 1;
  // A frame at the segment's start whose Z is the line and whose Y lies along the
  // part of the segment across it.
  const V3 z = Unit(dir);
  const V3 y = Unit(s - z * Dot(s, z));
  // Seen along the line, the segment lies on y, so u is where the two have the same y. For a
  // segment from (0,0,0) to (4,0,0) and a line along z through (1,0,5), u is 1 / 4 and the point
  // (1,0,0). If the line passes the segment at a distance, this is the segment's nearest point.
  u = Dot(At(lp) - a, y) / Dot(s, y);
  int32_t result = 1;
  // Past an end, out still receives the end vertex, but the answer is 0.
  if (u < 0.0) {
    u = 0.0;
    result = 0;
  } else if (u > 1.0) {
    u = 1.0;
    result = 0;
  }
  double p[3];
  Put(a + s * u, p);
  LocalToWorld(p, out);
  return result;
}

int32_t CPolyLine::PerpendicularFoot(double* t, const double* point, double* foot) {
  if (points == 0 || pointCount < 2) return 0;
  double lp[3] = {0, 0, 0};
  WorldToLocal(point, lp);
  int32_t k;
  double u;
  SegmentOf(*t, pointCount, &k, &u);
  const V3 a = At(Pt(k)), s = At(Pt(k + 1)) - a;
  if (FpRSign(Len(s)) == 0) return 0;
  // Projects the point onto the segment that t names. A foot beyond the segment's ends answers 0
  // and leaves t and foot untouched; no neighbouring segment is tried.
  u = Dot(At(lp) - a, s) / Dot(s, s);
  if (FpSign(u) < 0 || FpCmp(u, 1.0) > 0) return 0;
  *t = (k + u) / (pointCount - 1);
  double p[3];
  Put(a + s * u, p);
  LocalToWorld(p, foot);
  return 1;
}

// ---- Conversions --------------------------------------------------------------------------

MemHandle CPolyLine::ToBezierData() {
  if (points == 0 || pointCount < 1) return 0;
  // Each segment becomes one cubic, and neighbours share a vertex: 3 points make 3 * 3 - 2 = 7
  // control points.
  const int32_t n = pointCount, count = 3 * n - 2;
  MemHandle h = MemNewHandle(CurveDataSize(count, 3));
  if (h == 0) {
    ResetErrorHandler(kErrMemory);
    return 0;
  }
  {
    const CurveData rec(MemHandleLock(h));
    rec.SetDegree(3);
    rec.SetDimension(3);
    rec.SetCount(count);
    rec.SetFlags(kCurveFlagStraight);
    for (int32_t k = 0; k + 1 < n; ++k) {
      const V3 a = At(Pt(k)), s = At(Pt(k + 1)) - a;
      Put(a, rec.Point(3 * k));
      // Inner control points at the thirds keep the cubic straight and its speed even, so a
      // parameter within a segment means the same place in both forms.
      Put(a + s * (1.0 / 3.0), rec.Point(3 * k + 1));
      Put(a + s * (2.0 / 3.0), rec.Point(3 * k + 2));
    }
    Put(At(Pt(n - 1)), rec.Point(count - 1));
    double m[16];
    GetLocalToWorldMatrix(m);
    // The record is filled with local points and turned into world points in place, so the curve
    // data no longer depends on this object's matrix.
    TransformCurveData(rec, m);
    MemHandleUnlock(h);
  }
  if (n < 2) return h;
  // Given the handle's address, this call may put another handle there, so the record is unlocked
  // before it and locked again afterwards. The old pointer must not be reused.
  EnsureJointParams(&h);
  if (h == 0 || ErrAnyPending()) return h;
  const CurveData rec(MemHandleLock(h));
  if (rec.JointFlag() != 0) {
    std::vector<double> joints(rec.JointTable(), rec.JointTable() + n);
    // The inner vertices are marked as corners; the two ends, joints 0 and n - 1, are left out.
    // The parameters are read from a copy because AddCornerParam works on the same record.
    for (int32_t j = 1; j <= n - 2; ++j) AddCornerParam(rec, joints[j]);
  }
  MemHandleUnlock(h);
  return h;
}

CCurve* CPolyLine::CopyToWorld() {
  if (ErrAnyPending()) return nullptr;
  auto* copy = CObject::New<CPolyLine>();
  if (copy == nullptr) return nullptr;
  const int32_t n = points != 0 ? pointCount : 0;
  // At least one point's room is asked for, so an empty polyline does not request a block of size
  // zero.
  copy->points = MemNewHandle(std::max(n, 1) * 3 * static_cast<int32_t>(sizeof(double)));
  if (copy->points == 0) {
    ResetErrorHandler(kErrMemory);
    copy->Delete();
    return nullptr;
  }
  for (int32_t i = 0; i < n; ++i) LocalToWorld(Pt(i), copy->Pt(i));
  copy->pointCount = copy->capacity = n;
  return copy;
}

void CPolyLine::Flatten(double, FlattenCallback callback, void* user) {
  if (points == 0 || callback == nullptr) return;
  // A polyline is flat already, so its vertices go out unchanged and in order, and the tolerance
  // is not used. The parameter runs evenly over the vertices, 0 for a lone point.
  for (int32_t i = 0; i < pointCount; ++i) {
    double w[3];
    LocalToWorld(Pt(i), w);
    const double t = pointCount > 1 ? static_cast<double>(i) / (pointCount - 1) : 0.0;
    callback(w, &t, user);
  }
}

void CPolyLine::Reverse() {
  if (points != 0)
    for (int32_t i = 0, j = pointCount - 1; i < j; ++i, --j)
      for (int c = 0; c < 3; ++c) std::swap(Pt(i)[c], Pt(j)[c]);
  objFlags |= kObjChangedAndDirty;
  CCurve::Reverse();
}

// The points are stored relative to the origin, so v is taken off them: with v = (1, 0, 0), a
// point at x = 5 reads 4.
void CPolyLine::ShiftOrigin(const double* v) {
  CCurve::ShiftOrigin(v);
  if (points == 0) return;
  for (int32_t i = 0; i < pointCount; ++i)
    for (int c = 0; c < 3; ++c) Pt(i)[c] -= v[c];
}

int32_t CPolyLine::GetFrameAt(int32_t force, double, int32_t b, double* x, double* y, double* z) {
  const int32_t n = pointCount;
  if (points == 0 || n < b || (b < 0 && force == 0 && !Held()) || n <= 2 || (open == 0 && force == 0) ||
      IsPlanar() == 0)
    return 0;
  // Starts at vertex b, or the nearest inner vertex, and goes on towards the end until a real
  // corner is found. A corner earlier than that is not looked for.
  for (int32_t i = std::clamp(b, 1, n - 2); i <= n - 2; ++i) {
    V3 zz = Cross(At(Pt(i - 1)) - At(Pt(i)), At(Pt(i + 1)) - At(Pt(i)));
    if (FpRSign(Len(zz)) == 0) continue;
    zz = Unit(zz);
    const V3 xx = At(Pt(i + 1)) - At(Pt(i));
    const V3 yy = Cross(zz, xx);
    double lx[3], ly[3], lz[3];
    Put(xx, lx);
    Put(yy, ly);
    Put(zz, lz);
    LocalVectorToWorld(lx, x);
    LocalVectorToWorld(ly, y);
    LocalVectorToWorld(lz, z);
    // The conversion to the world can change the length, so x and y are brought back to unit
    // length there.
    Put(Unit(At(x)), x);
    Put(Unit(At(y)), y);
    return 1;
  }
  return 0;
}

// ---- Offset -------------------------------------------------------------------------------

CCurve* CPolyLine::OffsetThroughPoint(const double* point) {
  if (points == 0 || pointCount < 2 || ErrAnyPending()) return nullptr;
  // Repeated points go first: a zero-length segment would hide the plane. They go
  // only while the offset is built: the source gets every point back, unchanged.
  const std::vector<double> source(Pt(0), Pt(0) + 3 * static_cast<size_t>(pointCount));
  const int32_t sourceCount = pointCount;
  // Its destructor runs on every way out, the early null returns included. Copying back needs no
  // growth, because RemoveCoincidentRuns lowers the count but keeps the store.
  struct Restore {
    CPolyLine* line;
    const std::vector<double>& reals;
    int32_t count;
    ~Restore() {
      std::memcpy(line->Pt(0), reals.data(), reals.size() * sizeof(double));
      line->pointCount = count;
    }
  } restore{this, source, sourceCount};
  RemoveCoincidentRuns();
  double wn[3];
  GetNormal(wn);
  // A straight polyline has no normal, hence no plane to offset in, and yields no copy.
  if (FpRSign(Len(At(wn))) == 0) return nullptr;
  // The plane frame: local to world, Q to the origin, the normal onto Z.
  double l2w[16], move[16], rot[16], frame[16], back[16], rotT[16], undo[16];
  GetLocalToWorldMatrix(l2w);
  Translation(At(point) * -1.0, move);
  RotationFromNormal(At(wn), rot);
  // Row vectors, so the steps apply left to right: local to world, the given point to the origin,
  // the normal onto z. The way back, undo, turns first and moves afterwards; it ends in the world,
  // not in this object's local space.
  MatMul4(l2w, move, frame);
  MatMul4(frame, rot, frame);
  MatTranspose(4, rot, rotT);
  Translation(At(point), back);
  MatMul4(rotT, back, undo);

  const int32_t n = pointCount;
  if (n < 2) return nullptr;
  const bool closed = IsClosed() != 0;
  std::vector<V3> p(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    double q[3];
    TransformPoint3(Pt(i), frame, q);
    p[i] = At(q);
    // Depth is dropped while the given point is the origin, so the copy lies in the plane through
    // that point, parallel to the source's own.
    p[i].z = 0.0;
  }
  // The vertex nearest the given point decides which segment the distance is measured from.
  int32_t near = 0;
  double best = 1e30;
  for (int32_t i = 0; i < n; ++i) {
    const double m = Measure(p[i].x, p[i].y);
    if (m < best) {
      best = m;
      near = i;
    }
  }
  auto dir = [&](int32_t k) { return Unit(p[k + 1] - p[k]); };
  int32_t ref;
  if (!closed && near == n - 1) {
    ref = n - 2;
  } else if (!closed && near == 0) {
    ref = 0;
  } else {
    // The two segments that meet at the nearest vertex. At the seam of a closed polyline the
    // neighbour is taken from the other end: n - 2 before vertex 0, and 0 after vertex n - 1.
    const int32_t in = near == 0 ? n - 2 : near - 1;
    const int32_t out = near == n - 1 ? 0 : near;
    // The vector -p[near] leads from the vertex to the given point. If it points forward along the
    // sum of both directions, the outgoing segment is the reference, otherwise the incoming one.
    ref = -Dot(dir(in) + dir(out), p[near]) >= 0.0 ? out : in;
  }
  const V3 d = p[ref + 1] - p[ref], v = p[ref];
  const double dd = d.x * d.x + d.y * d.y;
  // The signed distance e is positive when the point lies to the left of the segment. From (0, -2)
  // to (4, -2), d x v is -8 and dd is 16, so B is 0.5 and e is 2: moving the segment 2 to its left
  // brings it through the origin.
  const double B = -(d.x * v.y - d.y * v.x) / dd;
  const double e = std::fabs(B) * std::sqrt(dd) * (B < 0.0 ? -1.0 : 1.0);

  std::vector<V3> r(static_cast<size_t>(n));
  const V3 m0 = dir(0);
  // The start of segment 0 moved sideways by e. An open polyline begins there; a closed one uses
  // it as a point to draw its first offset line through.
  const V3 G = p[0] + V3{-m0.y, m0.x, 0.0} * e;
  int32_t start = 0;
  V3 previous = G;
  if (!closed) {
    r[0] = G;
    start = 1;
  }
  for (int32_t i = start; i < n; ++i) {
    const V3 t = i == 0 ? dir(n - 2) : dir(i - 1);
    V3 m = t;
    if (i < n - 1) {
      m = dir(i);
    } else if (closed) {
      m = m0;
    }
    // The sum of both directions is the normal of the mitre line through the vertex. At the open
    // end the last direction alone is used, which cuts the copy off square.
    const V3 normal = i == n - 1 && !closed ? m : t + m;
    // The line runs through the previous offset point along the previous segment;
    // for the first point of a closed polyline, through G along segment 0.
    const V3 along = i == 0 ? m0 : t;
    const double den = Dot(normal, along);
    V3 q;
    if (FpSign(den) == 0) {
      // The segment turns straight back, so the mitre line runs along it and there is no crossing.
      // The vertex is moved sideways by e instead.
      q = p[i] + V3{-m.y, m.x, 0.0} * e;
    } else {
      // Follows the offset line to the mitre line. With vertices (0,0), (4,0), (4,4) and e = 1, G
      // is (0,1); the corner has normal (1,1), den 1 and product 3, giving (3,1). The end follows
      // as (3,4).
      q = previous + along * (Dot(normal, p[i] - previous) / den);
    }
    q.z = 0.0;
    r[i] = q;
    previous = q;
  }

  auto* result = CObject::New<CPolyLine>();
  if (result == nullptr) return nullptr;
  result->InitPolyline(nullptr);
  if (!Replace(result, r)) {
    result->Delete();
    return nullptr;
  }
  // The new points are still in the plane frame; this takes them to world coordinates, and the
  // recentring must come after it.
  result->TransformGeometry(undo);
  RecentrePolyline(result);
  result->objFlags |= kObjChangedAndDirty;
  return result;
}

void CPolyLine::RemoveCoincidentRuns() {
  if (points == 0) return;
  int32_t kept = 0;
  for (int32_t i = 0; i < pointCount; ++i) {
    // A point goes when its successor coincides with it, so the last of a run stays, and with it
    // the polyline's end point. The test is on the squared distance.
    const bool repeat = i + 1 < pointCount && FpRSign(Dot(At(Pt(i)) - At(Pt(i + 1)), At(Pt(i)) - At(Pt(i + 1)))) == 0;
    if (repeat) continue;
    if (kept != i) std::memmove(Pt(kept), Pt(i), 3 * sizeof(double));
    ++kept;
  }
  pointCount = kept;
}

// ---- Control points -----------------------------------------------------------------------

int32_t CPolyLine::InsertControlPoint(double t, int32_t* index) {
  // The index reports a newly made point and stays -1 when t falls on an existing vertex, which is
  // then just selected. Answers: 1 when done, 0 for a bad parameter or no room, -1 for fewer than
  // two points.
  if (index != nullptr) *index = -1;
  if (points == 0 || FpSign(t) < 0 || FpCmp(t, 1.0) > 0) return 0;
  if (pointCount < 2) return -1;
  int32_t k;
  double u;
  SegmentOf(t, pointCount, &k, &u);
  int32_t handle = k, inserted = -1;
  if (FpSign(u) == 0) {
    handle = k;
  } else if (FpCmp(u, 1.0) == 0) {
    handle = k + 1;
  } else {
    if (pointCount >= capacity) GrowPoints(2);
    if (pointCount >= capacity) return 0;
    // Computed before the shift, which overwrites the place of point k + 1. With 4 points and k =
    // 1, points 2 and 3 move up one place and the new one becomes number 2.
    const V3 s = Lerp(At(Pt(k)), At(Pt(k + 1)), u);
    std::memmove(Pt(k + 2), Pt(k + 1), static_cast<size_t>(pointCount - k - 1) * 3 * sizeof(double));
    Put(s, Pt(k + 1));
    ++pointCount;
    inserted = handle = k + 1;
  }
  if (index != nullptr) *index = inserted;
  SetObjOpen(1);
  currentHandle[0] = kHandlePoint;
  currentHandle[1] = handle;
  SelectPartInModel(this, handle, 0);
  objFlags |= kObjChangedAndDirty;
  ModelNotifyObjChanged(this);
  return 1;
}

int32_t CPolyLine::DeleteControlPoint(int32_t i) {
  if (points == 0 || i < 0 || i >= pointCount) return 0;
  // A polyline keeps at least two points, so the last two cannot be deleted.
  if (pointCount <= 2) {
    pBeeper(kBeepRefused);
    return 0;
  }
  const bool closed = IsClosed() != 0;
  const bool end = i == 0 || i == pointCount - 1;
  std::memmove(Pt(i), Pt(i + 1), static_cast<size_t>(pointCount - i - 1) * 3 * sizeof(double));
  --pointCount;
  // Keeps the polyline closed: deleting the first point of A B C D A leaves B C D A, and its last
  // point then becomes B.
  if (closed && end) std::memcpy(Pt(pointCount - 1), Pt(0), 3 * sizeof(double));
  objFlags |= kObjChangedAndDirty;
  ModelNotifyObjChanged(this);
  return 1;
}

// ---- Split, cut, join ---------------------------------------------------------------------

CCurve* CPolyLine::SplitAt(double t) {
  // This polyline keeps the part up to t and the new piece gets the rest; the caller owns the
  // piece. The ends themselves are refused, since one part would be empty.
  if (points == 0 || pointCount < 2 || FpSign(t) <= 0 || FpCmp(t, 1.0) >= 0) return nullptr;
  int32_t k;
  double u;
  SegmentOf(t, pointCount, &k, &u);
  const V3 s = Lerp(At(Pt(k)), At(Pt(k + 1)), u);
  auto* piece = CObject::New<CPolyLine>();
  if (piece == nullptr) return nullptr;
  piece->InitPolyline(nullptr);
  MatCopy(4, localMatrix, piece->localMatrix);
  piece->SetViewSpaceMatrix(viewMatrix);
  piece->SetViewSpaceInverse(viewInverse);
  // Read from this polyline before it is shortened below, so a failure up to here leaves it whole.
  // The piece has the same matrices, which is why local points can be copied as they are.
  std::vector<V3> rest{s};
  for (int32_t i = k + 1; i < pointCount; ++i) rest.push_back(At(Pt(i)));
  DropRepeats(&rest);
  if (!Replace(piece, rest)) {
    piece->Delete();
    return nullptr;
  }
  // On a vertex the curve ends at k, otherwise the split point takes the place of k + 1. With 5
  // points, t = 0.5 leaves points 0 to 2 here, while t = 0.625 leaves 0 to 2 and the split point.
  if (FpSign(u) == 0) {
    Put(s, Pt(k));
    pointCount = k + 1;
  } else {
    Put(s, Pt(k + 1));
    pointCount = k + 2;
  }
  objFlags |= kObjChangedAndDirty;
  return piece;
}

// The parameter w tells which part goes. Between the two cuts, the middle is removed and the part
// after it is returned as a new polyline; elsewhere, just the middle is kept and null is answered.
// So null does not mean that nothing changed.
CCurve* CPolyLine::TrimBetween(double t0, double t1, double w) {
  if (points == 0 || FpCmp(t0, t1) == 0) return nullptr;
  const double d = std::min(t0, t1), e = std::max(t0, t1);
  if (FpSign(d) < 0 || FpCmp(e, 1.0) > 0 || pointCount < 2) return nullptr;
  objFlags |= kObjChangedAndDirty;
  double pd[3], pe[3];
  LocalPointAt(d, pd);
  LocalPointAt(e, pe);
  const int32_t n = pointCount;
  auto param = [n](int32_t i) { return static_cast<double>(i) / (n - 1); };
  // A copy of the points, because Replace writes over the store they come from.
  const std::vector<V3> all = PointsOf(*this);
  if (FpCmp(d, w) < 0 && FpCmp(w, e) < 0) {
    // The part between d and e goes: the curve falls in two.
    std::vector<V3> before, after{At(pe)};
    // With 5 points the vertices lie at 0, 0.25, 0.5, 0.75 and 1. Cuts at 0.3 and 0.6 with w = 0.5
    // leave 0, 0.25, 0.3 here and 0.6, 0.75, 1 in the piece; with w = 0.1, what stays is 0.3, 0.5,
    // 0.6.
    for (int32_t i = 0; i < n && FpCmp(param(i), d) < 0; ++i) before.push_back(all[i]);
    before.push_back(At(pd));
    for (int32_t i = 0; i < n; ++i)
      if (FpCmp(param(i), e) > 0) after.push_back(all[i]);
    DropRepeats(&before);
    DropRepeats(&after);
    auto* piece = CObject::New<CPolyLine>();
    if (piece == nullptr) return nullptr;
    piece->InitPolyline(parent);
    MatCopy(4, localMatrix, piece->localMatrix);
    piece->SetViewSpaceMatrix(viewMatrix);
    piece->SetViewSpaceInverse(viewInverse);
    if (!Replace(piece, after)) {
      piece->Delete();
      return nullptr;
    }
    piece->objFlags |= kObjChangedAndDirty;
    piece->AddToBounds(0, piece->bounds);
    // When the first cut is at the start, nothing remains before it, so this object takes over the
    // later part and no second curve is made.
    if (before.size() > 1) {
      Replace(this, before);
      if (piece->pointCount > 1) return piece;
      piece->Delete();
      return nullptr;
    }
    Replace(this, after);
    piece->Delete();
    return nullptr;
  }
  std::vector<V3> kept{At(pd)};
  for (int32_t i = 0; i < n; ++i)
    if (FpCmp(param(i), d) > 0 && FpCmp(param(i), e) < 0) kept.push_back(all[i]);
  kept.push_back(At(pe));
  DropRepeats(&kept);
  Replace(this, kept);
  return nullptr;
}

// Copies the other polyline's points onto the end of this one and answers the parameter of the
// junction: with 3 points each it is 2 / 4 = 0.5. An answer of 0.0 means that nothing was joined.
// The other curve is read but not changed or released.
double CPolyLine::Append(CCurve* other) {
  auto* b = dynamic_cast<CPolyLine*>(other);
  if (points == 0 || b == nullptr || b->points == 0 || b == this) return 0.0;
  const int32_t n = pointCount, m = b->pointCount;
  if (n < 1 || m < 1 || n + m - 2 <= 0) return 0.0;
  double bw[16], w2l[16], into[16];
  b->GetLocalToWorldMatrix(bw);
  GetWorldToLocalMatrix(w2l);
  // The other polyline may stand under a different matrix, so its points go through the world into
  // this one's local space.
  MatMul4(bw, w2l, into);
  double first[3];
  TransformPoint3(b->Pt(0), into, first);
  // The two ends become one vertex halfway between them, so a small gap is shared by both sides.
  // The loop therefore starts at the second point.
  Put((At(Pt(n - 1)) + At(first)) * 0.5, Pt(n - 1));
  for (int32_t i = 1; i < m; ++i) {
    double q[3];
    TransformPoint3(b->Pt(i), into, q);
    AddPoint(q);
  }
  objFlags |= kObjChangedAndDirty;
  return static_cast<double>(n - 1) / (n + m - 2);
}

int32_t CPolyLine::SetStartParam(double t) {
  if (FpSign(t) < 0 || FpCmp(t, 1.0) > 0 || IsClosed() == 0) return 0;
  if (FpSign(t) == 0) return 1;
  if (FpCmp(t, 1.0) == 0) {
    Reverse();
    return 1;
  }
  // From here this polyline holds the start up to t and the piece the rest, so joining them in the
  // other order moves the seam to t.
  auto* piece = dynamic_cast<CPolyLine*>(SplitAt(t));
  if (piece == nullptr || ErrAnyPending()) {
    if (piece != nullptr) piece->Delete();
    return 0;
  }
  // The piece shares this polyline's frame: the rest joins it point for point.
  const int32_t m = piece->pointCount;
  // The old seam becomes a single inner vertex. With 5 points and t = 0.5 the piece has points 2,
  // 3, 4 and takes over 1 and 2, which makes 5 again.
  Put((At(piece->Pt(m - 1)) + At(Pt(0))) * 0.5, piece->Pt(m - 1));
  for (int32_t i = 1; i < pointCount; ++i) piece->AddPoint(Pt(i));
  // Exchanging the stores keeps this object's identity while it gets the new order; the old store
  // goes with the piece. Store, count and capacity must move together.
  std::swap(points, piece->points);
  std::swap(pointCount, piece->pointCount);
  std::swap(capacity, piece->capacity);
  piece->Delete();
  objFlags |= kObjChangedAndDirty;
  return ErrAnyPending() ? 0 : 1;
}
