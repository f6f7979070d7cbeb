/*
 * Computes one source's share of an implicit surface's field: a Gaussian that fades with the
 * distance from a profile, and its gradient. SetupSource or ReadSource fixes strength, reach and
 * flags. PrepareSource then turns the profile into world-space cubic spans and cuts them into
 * pieces; a region's pieces are first laid into its plane, and its scan-line crossings are
 * recorded. SourceFieldValue prepares on demand, finds the vector from the profile to the asked
 * point, lets the owner convert it to local space and evaluates the Gaussian. Pieces and rows are
 * snapshots, so PrepareSource must run again before values follow a changed profile.
 */
#include "surfaces/implicit/ImplicitFieldSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "curves/CPoints.h"
#include "curves/CurveData.h"
#include "model/objects/CGObj.h"
#include "model/GeometryHelpers.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Vect.h"
#include "surfaces/meshes/MeshStreams.h"

namespace {

// Stands for "nothing found yet", both as a squared distance and as the start of an inverted box
// that the first point collapses.
constexpr double kFar = 1e30;
// The exponent is held below this, so a far point gives exp(-200) x peak.
constexpr double kMaxExponent = 200.0;
// Even a region much smaller than the cell size gets this many scan lines, so its inside test
// keeps some detail.
constexpr int32_t kMinRows = 50;
// The field value that bounds a source's reach when its threshold lies further out.
constexpr double kFloorValue = 0.01;

// A piece stores no start point, so the caller passes it as a: the end of the piece before, or the
// profile's start.
void Cubic(const double* a, const ProfilePiece& piece, double t, double* out) {
  const double s = 1 - t;
  const double b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
  for (int k = 0; k < 3; ++k) out[k] = b0 * a[k] + b1 * piece.p[0][k] + b2 * piece.p[1][k] + b3 * piece.p[2][k];
}
void CubicDerivatives(const double* a, const ProfilePiece& piece, double t, double* d1, double* d2) {
  const double s = 1 - t;
  for (int k = 0; k < 3; ++k) {
    const double q0 = piece.p[0][k] - a[k], q1 = piece.p[1][k] - piece.p[0][k], q2 = piece.p[2][k] - piece.p[1][k];
    d1[k] = 3 * (s * s * q0 + 2 * s * t * q1 + t * t * q2);
    d2[k] = 6 * (s * (q1 - q0) + t * (q2 - q1));
  }
}
double Dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double DistSq(const double* a, const double* b) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return Dot3(d, d);
}
// Values within 1e-12 of the scale count as zero, so rounding noise does not pass for a direction.
// The scale must have the same units as v.
int32_t SignOf(double v, double scale) {
  if (std::fabs(v) <= 1e-12 * scale) return 0;
  return v < 0 ? -1 : 1;
}

// Splits the cubic (a, c[0..2]) at t: the left part into left (after a), the right
// part's points into right (its start is left[2]).
void SplitCubic(const double* a, const double c[3][3], double t, double left[3][3], double right[3][3]) {
  double p[4][3];
  for (int k = 0; k < 3; ++k) {
    p[0][k] = a[k];
    for (int i = 0; i < 3; ++i) p[i + 1][k] = c[i][k];
  }
  double l[4][3], r[4][3];
  for (int k = 0; k < 3; ++k) {
    // De Casteljau's scheme: each level interpolates between neighbours of the one before, and the
    // last point, mid, is shared as the left part's end and the right part's start.
    const double p01 = p[0][k] + t * (p[1][k] - p[0][k]), p12 = p[1][k] + t * (p[2][k] - p[1][k]),
                 p23 = p[2][k] + t * (p[3][k] - p[2][k]);
    const double p012 = p01 + t * (p12 - p01), p123 = p12 + t * (p23 - p12);
    const double mid = p012 + t * (p123 - p012);
    l[1][k] = p01, l[2][k] = p012, l[3][k] = mid;
    r[1][k] = p123, r[2][k] = p23, r[3][k] = p[3][k];
  }
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      left[i][k] = l[i + 1][k];
      right[i][k] = r[i + 1][k];
    }
}

// Parameters in (0, 1) where one coordinate of the cubic turns.
int32_t TurningParams(const double* a, const double c[3][3], int32_t dimension, double* out) {
  int32_t n = 0;
  for (int k = 0; k < dimension; ++k) {
    const double q0 = c[0][k] - a[k], q1 = c[1][k] - c[0][k], q2 = c[2][k] - c[1][k];
    // Derivative / 3 = q0 (1-t)^2 + 2 q1 t (1-t) + q2 t^2 = A t^2 + B t + C.
    const double A = q0 - 2 * q1 + q2, B = 2 * (q1 - q0), C = q0;
    double roots[2];
    int32_t count = 0;
    const double scale = std::fabs(q0) + std::fabs(q1) + std::fabs(q2);
    if (scale == 0) continue;
    // Without a quadratic term the derivative is linear. For coordinates 0, 1, 1, 0 the
    // differences are 1, 0, -1, so A = 0, B = -2, C = 1 and the turn is at t = 0.5.
    if (std::fabs(A) <= 1e-12 * scale) {
      if (std::fabs(B) > 1e-12 * scale) roots[count++] = -C / B;
    } else {
      const double disc = B * B - 4 * A * C;
      // A double root is passed over: there the derivative touches zero without changing sign, so
      // the coordinate does not turn.
      if (disc > 0) {
        const double s = std::sqrt(disc);
        roots[count++] = (-B - s) / (2 * A);
        roots[count++] = (-B + s) / (2 * A);
      }
    }
    for (int32_t i = 0; i < count; ++i)
      if (roots[i] > 1e-9 && roots[i] < 1 - 1e-9) out[n++] = roots[i];
  }
  // At most six values: sorted in place, near-equal ones kept once.
  for (int32_t i = 1; i < n; ++i)
    for (int32_t j = i; j > 0 && out[j] < out[j - 1]; --j) std::swap(out[j], out[j - 1]);
  int32_t kept = 0;
  for (int32_t i = 0; i < n; ++i)
    if (kept == 0 || out[i] - out[kept - 1] >= 1e-9) out[kept++] = out[i];
  return kept;
}

// When the object gives no matrix of its own, multiplies its local matrix by those of its
// ancestors, stopping at the first parent that is not a CGObj. The result is true in either case.
bool LocalToWorldOf(CGObj* o, double* m) {
  if (o->GetLocalToWorldMatrix(m) != 0) return true;
  MatCopy(4, o->localMatrix, m);
  for (TNode* p = o->parent; p != nullptr; p = p->parent) {
    auto* up = dynamic_cast<CGObj*>(p);
    if (up == nullptr) break;
    double next[16];
    MatMul(4, m, up->localMatrix, next);
    MatCopy(4, next, m);
  }
  return true;
}

}  // namespace

void ImplicitFieldSource::Delete() {
  rows.clear();
  pieces.clear();
  CObject::Delete();
}

// The copy shares the profile and owner pointers. Its prepared flag stays false, so its first
// SourceFieldValue builds its own pieces and rows.
CObject* ImplicitFieldSource::Clone() const {
  auto* copy = CObject::New<ImplicitFieldSource>();
  if (copy == nullptr) return nullptr;
  copy->yMin = yMin, copy->yMax = yMax, copy->radius = radius, copy->blend = blend, copy->falloff = falloff;
  std::memcpy(copy->planeFrame, planeFrame, sizeof planeFrame);
  copy->minDistSq = minDistSq, copy->influence = influence;
  std::memcpy(copy->bounds, bounds, sizeof bounds);
  copy->rowTop = rowTop, copy->rowBottom = rowBottom;
  std::memcpy(copy->startPoint, startPoint, sizeof startPoint);
  copy->profile = profile;
  copy->record = record;
  copy->rowCount = rowCount, copy->firstRow = firstRow, copy->lastRow = lastRow;
  copy->profileRef = profileRef;
  copy->owner = owner;
  return copy;
}

// Chooses peak and falloff so that the field is exactly level at distance r. With level 0.5, r 2
// and c 0, reach is 0.6, the peak 0.833 and the falloff 0.511 / 4 = 0.128; at distance 2 the
// Gaussian is 0.6 and the value 0.5. A larger c lowers the peak and flattens the slope. Input that
// is not finite leaves everything as it was, and a zero radius is replaced by a tiny one only to
// keep the division finite.
void ImplicitFieldSource::SetFalloff(double level, double r, double c) {
  if (!std::isfinite(r) || !std::isfinite(c) || !std::isfinite(level)) return;
  radius = std::fabs(r);
  blend = std::clamp(c, 0.0, 1.0);
  const double reach = 0.6 + 0.3 * blend;
  record.value = level / reach;
  const double rr = radius != 0 ? radius : 0.0001;
  falloff = -std::log(reach) / (rr * rr);
  if (record.sign < 0) record.value = -record.value;
}

void ImplicitFieldSource::SetupSource(ImplicitSourceOwner* o, CGObj* p, double level, double r, double c,
                                      int16_t sign) {
  if (p == nullptr) return;
  record.flags = kSourceRefreshBounds;
  record.sign = sign >= 0 ? 1 : -1;
  // Must follow the setting of record.sign, which decides whether the peak is negated.
  SetFalloff(level, r, c);
  const double t = o != nullptr ? o->SourceThreshold() : level;
  const double peak = std::fabs(record.value);
  double tSq = 0, floorSq = 0;
  if (peak > 0 && falloff > 0) {
    tSq = -std::log(std::fabs(t / peak)) / falloff;
    floorSq = -std::log(kFloorValue / peak) / falloff;
  }
  // The reach is the larger of the distances where the field falls to the threshold and to
  // kFloorValue. With peak 0.833, falloff 0.128 and threshold 0.5 these are 2 and about 5.9, so
  // 5.9 is kept. The 0.0 keeps the root real when the peak lies below both values.
  influence = std::sqrt(std::max({tSq, floorSq, 0.0}));
  owner = o;
  profile = p;
  MatIdent(4, planeFrame);
  // Points are tested before curves because ProfileSpans handles a CPoints as a kind of CCurve. A
  // closed curve gets neither kind flag, and that absence is what marks a region.
  if (dynamic_cast<CPoints*>(p) != nullptr) {
    record.flags |= kSourcePointKind;
  } else if (auto* curve = dynamic_cast<CCurve*>(p); curve != nullptr && curve->IsClosed() == 0) {
    record.flags |= kSourceCurveKind;
    ProfileStart(startPoint);
  }
  record.flags |= kSourceEnabled;
  record.flags &= ~kSourceMark;
}

// Solves peak x exp(-falloff x d²) = threshold for d². The sign of the peak is ignored, so a
// negative source gets a distance too. The result is negative when the threshold exceeds the peak,
// so test it before taking a root.
double ImplicitFieldSource::ThresholdDistanceSq() const {
  const double t = owner != nullptr ? owner->SourceThreshold() : 0.5;
  const double peak = std::fabs(record.value);
  if (peak <= 0 || falloff <= 0 || t <= 0) return 0.0;
  return -std::log(t / peak) / falloff;
}

// Leaves the origin in out when there is no profile or no usable curve data.
void ImplicitFieldSource::ProfileStart(double* out) const {
  out[0] = out[1] = out[2] = 0;
  if (profile == nullptr) return;
  if (auto* points = dynamic_cast<CPoints*>(profile)) {
    points->PointAt(0.0, out);
    return;
  }
  std::vector<double> spans;
  bool closed = false;
  if (ProfileSpans(&spans, &closed) && spans.size() >= 3) std::copy(spans.begin(), spans.begin() + 3, out);
}

// Layout of the result: one start point, then three points per span, so span s starts at index 9 *
// s and shares its end with the next span's start. Everything is in world space.
bool ImplicitFieldSource::ProfileSpans(std::vector<double>* out, bool* closed) const {
  out->clear();
  *closed = false;
  auto* curve = dynamic_cast<CCurve*>(profile);
  if (curve == nullptr) return false;
  if (auto* points = dynamic_cast<CPoints*>(profile)) {
    double p[3];
    points->PointAt(0.0, p);
    out->assign(p, p + 3);
    return true;
  }
  const MemHandle h = curve->ToBezierData();
  if (h == 0) return false;
  const CurveData rec(MemHandleLock(h));
  const int32_t d = rec.Degree(), n = rec.Count(), k = rec.Dimension();
  double m[16];
  LocalToWorldOf(curve, m);
  std::vector<double> world;
  // Bezier data of degree d shares end points between spans, so the count must be a multiple of d
  // plus one: degree 2 with 5 points is two spans. Other data leaves world empty, which becomes
  // the false result once the handle has been released.
  if (d >= 1 && d <= 3 && n >= 2 && k >= 2 && (n - 1) % d == 0) {
    for (int32_t i = 0; i < n; ++i) {
      const double* q = rec.Point(i);
      double local[3] = {q[0], q[1], k >= 3 ? q[2] : 0.0};
      // Four coordinates are homogeneous: the point is divided by its weight before the matrix is
      // applied, and the weight is not passed on to the spans.
      if (k == 4 && q[3] != 0) {
        for (double& v : local) v /= q[3];
      }
      double w[3];
      VectXform(3, local, m, w);
      world.insert(world.end(), w, w + 3);
    }
  }
  MemHandleUnlock(h);
  ReleaseCurveData(h);
  if (world.empty()) return false;
  // Every span as a cubic.
  auto at = [&](int32_t i, int32_t c) { return world[3 * static_cast<size_t>(i) + c]; };
  for (int c = 0; c < 3; ++c) out->push_back(at(0, c));
  for (int32_t s = 0; s < (n - 1) / d; ++s) {
    const int32_t base = s * d;
    double q[3][3];
    for (int c = 0; c < 3; ++c) {
      const double p0 = at(base, c), pd = at(base + d, c);
      if (d == 1) {
        q[0][c] = p0 + (pd - p0) / 3, q[1][c] = p0 + 2 * (pd - p0) / 3;
      } else if (d == 2) {
        const double p1 = at(base + 1, c);
        // Degree raising keeps the shape unchanged. A quadratic with coordinates 0, 3, 6 becomes
        // the cubic 0, 2, 4, 6.
        q[0][c] = p0 + 2 * (p1 - p0) / 3, q[1][c] = pd + 2 * (p1 - pd) / 3;
      } else {
        q[0][c] = at(base + 1, c), q[1][c] = at(base + 2, c);
      }
      q[2][c] = pd;
    }
    for (auto& row : q) out->insert(out->end(), row, row + 3);
  }
  *closed = curve->IsClosed() != 0;
  return true;
}

bool ImplicitFieldSource::ProfilePointAt(double t, double* out) const {
  std::vector<double> spans;
  bool closed = false;
  if (!ProfileSpans(&spans, &closed)) return false;
  const size_t spanCount = (spans.size() / 3 - 1) / 3;
  if (spanCount == 0) {
    std::copy(spans.begin(), spans.begin() + 3, out);
    return true;
  }
  const double at = std::clamp(t, 0.0, 1.0) * static_cast<double>(spanCount);
  // At t = 1 the product equals spanCount, so it is held to the last span, which is then evaluated
  // at its end.
  const size_t s = std::min(spanCount - 1, static_cast<size_t>(at));
  ProfilePiece piece{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) piece.p[i][k] = spans[9 * s + 3 * (i + 1) + k];
  Cubic(&spans[9 * s], piece, at - static_cast<double>(s), out);
  return true;
}

// Gives a box of zeros when the profile yields no spans, so the inverted start values never reach
// the caller.
void ImplicitFieldSource::GetProfileBounds(double* box) {
  std::vector<double> spans;
  bool closed = false;
  box[0] = box[1] = box[2] = kFar;
  box[3] = box[4] = box[5] = -kFar;
  if (!ProfileSpans(&spans, &closed)) {
    for (int k = 0; k < 6; ++k) box[k] = 0;
    return;
  }
  // A Bezier span lies in the box of its control points.
  for (size_t i = 0; i + 2 < spans.size(); i += 3)
    for (int k = 0; k < 3; ++k) {
      box[k] = std::min(box[k], spans[i + k]);
      box[k + 3] = std::max(box[k + 3], spans[i + k]);
    }
}

// Uses the influence set by SetupSource or ReadSource, so it has to run after them.
void ImplicitFieldSource::UpdateSourceBounds() {
  GetProfileBounds(bounds);
  for (int k = 0; k < 3; ++k) {
    bounds[k] -= influence;
    bounds[k + 3] += influence;
  }
}

void ImplicitFieldSource::PrepareSource() {
  auto* curve = dynamic_cast<CCurve*>(profile);
  const bool point = dynamic_cast<CPoints*>(profile) != nullptr;
  if (!point && curve != nullptr) {
    // The kind is decided afresh each time, since the curve may have been opened or closed
    // meanwhile. A hollow closed curve counts as a curve: only its outline gives field, not its
    // interior.
    if (curve->IsClosed() == 0 || (record.flags & kSourceHollow) != 0) record.flags |= kSourceCurveKind;
    else record.flags &= ~kSourceCurveKind;
  }
  minDistSq = kFar;
  if ((record.flags & kSourceRefreshBounds) != 0) UpdateSourceBounds();
  rows.clear();
  pieces.clear();
  // Set before the early returns: a profile without data is not tried again at every field point.
  // Its pieces stay empty, which NearestProfilePoint reports as kFar.
  prepared = true;
  if (point || curve == nullptr) {
    ProfileStart(startPoint);
    return;
  }
  std::vector<double> spans;
  bool closed = false;
  if (!ProfileSpans(&spans, &closed)) return;
  std::copy(spans.begin(), spans.begin() + 3, startPoint);
  const bool region = (record.flags & kSourceCurveKind) == 0;
  if (!region) {
    BuildPieces(spans, 3, closed);
    return;
  }
  // The region lies in the plane through the start point across the profile's
  // normal, found from its control polygon.
  double normal[3] = {0, 0, 0};
  const size_t count = spans.size() / 3;
  // Newell's sum over the control polygon, wrapping from the last point to the first. It tolerates
  // points slightly out of plane; a unit square in xy gives (0, 0, 2) or its opposite, depending
  // on direction. A polygon without area falls back to the z axis.
  for (size_t i = 0; i < count; ++i) {
    const double* a = &spans[3 * i];
    const double* b = &spans[3 * ((i + 1) % count)];
    normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
    normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
    normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  if (Dot3(normal, normal) == 0) normal[2] = 1;
  MatFromNormal(startPoint, normal, planeFrame);
  std::vector<double> flat(spans.size());
  yMin = kFar, yMax = -kFar;
  for (size_t i = 0; i < count; ++i) {
    double q[3];
    VectXform(3, &spans[3 * i], planeFrame, q);
    // Dropping z projects the profile onto the plane, so the pieces and scan lines of a region are
    // purely two-dimensional.
    flat[3 * i] = q[0], flat[3 * i + 1] = q[1], flat[3 * i + 2] = 0;
    yMin = std::min(yMin, q[1]);
    yMax = std::max(yMax, q[1]);
  }
  BuildPieces(flat, 2, true);
  BuildScanLines();
}

// Cuts each span where one of the first dimension coordinates turns, so every piece is monotone in
// them. BuildScanLines relies on this for y.
void ImplicitFieldSource::BuildPieces(const std::vector<double>& spans, int32_t dimension, bool closed) {
  pieces.clear();
  const size_t spanCount = (spans.size() / 3 - 1) / 3;
  std::vector<size_t> spanEnds;
  for (size_t s = 0; s < spanCount; ++s) {
    const double* a = &spans[9 * s];
    double c[3][3];
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) c[i][k] = spans[9 * s + 3 * (i + 1) + k];
    // Straight when both inner points lie on the chord.
    double chord[3], scale = 0;
    for (int k = 0; k < 3; ++k) {
      chord[k] = c[2][k] - a[k];
      scale = std::max(scale, std::fabs(chord[k]));
    }
    bool straight = true;
    for (int i = 0; i < 2 && straight; ++i) {
      double v[3] = {c[i][0] - a[0], c[i][1] - a[1], c[i][2] - a[2]}, x[3];
      VectCross(v, chord, x);
      if (std::sqrt(Dot3(x, x)) > 1e-9 * std::max(scale * scale, 1e-300)) straight = false;
    }
    double params[6];
    const int32_t n = TurningParams(a, c, dimension, params);
    double start[3] = {a[0], a[1], a[2]}, rest[3][3];
    std::memcpy(rest, c, sizeof rest);
    double done = 0;
    for (int32_t i = 0; i < n; ++i) {
      // The parameters refer to the whole span, but rest covers only what is left after the last
      // cut. For cuts at 0.25 and 0.75 the second is made at 0.5 / 0.75 = 0.667 of the remainder.
      const double t = (params[i] - done) / (1 - done);
      double left[3][3], right[3][3];
      SplitCubic(start, rest, t, left, right);
      ProfilePiece piece{};
      std::memcpy(piece.p, left, sizeof left);
      piece.flags = straight ? 2 : 0;
      pieces.push_back(piece);
      std::memcpy(start, left[2], sizeof start);
      std::memcpy(rest, right, sizeof rest);
      done = params[i];
    }
    ProfilePiece last{};
    std::memcpy(last.p, rest, sizeof rest);
    last.flags = straight ? 2 : 0;
    pieces.push_back(last);
    spanEnds.push_back(pieces.size() - 1);
  }
  // A corner where one span's end tangent and the next one's start tangent differ.
  for (size_t s = 0; s < spanCount; ++s) {
    if (s + 1 == spanCount && !closed) break;
    const size_t nextSpan = (s + 1) % spanCount;
    const double* endA = &spans[9 * s + 6];
    const double* endB = &spans[9 * s + 9];
    const double* nextA = &spans[9 * nextSpan];
    const double* nextB = &spans[9 * nextSpan + 3];
    double t1[3], t2[3], x[3];
    for (int k = 0; k < 3; ++k) t1[k] = endB[k] - endA[k], t2[k] = nextB[k] - nextA[k];
    VectCross(t1, t2, x);
    const double scale = std::sqrt(Dot3(t1, t1) * Dot3(t2, t2));
    // Compares the sine of the angle between the two tangents with 1e-9, independent of their
    // lengths. The flag goes on the last piece of the span, which is why spanEnds was recorded.
    if (std::sqrt(Dot3(x, x)) > 1e-9 * scale) pieces[spanEnds[s]].flags |= 1;
  }
}

void ImplicitFieldSource::BuildScanLines() {
  const double size = owner != nullptr ? owner->SourceCellSize() : 0.06;
  const double spacing = 0.5 * (size > 0 ? size : 0.06);
  const double extent = yMax - yMin;
  // Rows are half a cell apart, but at least kMinRows; the upper limit bounds the memory and keeps
  // the conversion to an integer in range.
  rowCount = std::max(kMinRows, static_cast<int32_t>(std::min(extent / spacing, 1e6)));
  rows.assign(static_cast<size_t>(rowCount), {});
  // One more gap than rows keeps the lines off yMin and yMax. An extent of 5.1 with 50 rows gives
  // steps of 0.1, from 0.1 below the top to 0.1 above the bottom.
  const double step = extent / (rowCount + 1);
  firstRow = lastRow = -1;
  if (!(extent > 0) || pieces.empty()) return;
  // Each piece is monotone in y: it crosses a line y once when y lies in its
  // half-open y range, so a line through a joint counts once.
  const double* start = pieces.back().p[2];
  for (const ProfilePiece& piece : pieces) {
    const double y0 = start[1], y3 = piece.p[2][1];
    if (y0 != y3) {
      const double lo = std::min(y0, y3), hi = std::max(y0, y3);
      // The estimated row range is a little too wide on purpose, to absorb rounding; the exact
      // test on y below decides.
      const auto from = static_cast<int32_t>(std::max(0.0, std::floor((yMax - hi) / step - 1)));
      const auto to = static_cast<int32_t>(std::min<double>(rowCount - 1, std::ceil((yMax - lo) / step)));
      for (int32_t j = from; j <= to; ++j) {
        const double y = yMax - (j + 1) * step;
        if (y < lo || y >= hi) continue;
        double t0 = 0, t1 = 1, p[3];
        // Bisection suffices because y is monotone on the piece. The comparison with y0 < y3 makes
        // the same step serve rising and falling pieces.
        for (int32_t i = 0; i < 60; ++i) {
          const double tm = 0.5 * (t0 + t1);
          Cubic(start, piece, tm, p);
          if ((p[1] < y) == (y0 < y3)) t0 = tm;
          else t1 = tm;
        }
        Cubic(start, piece, 0.5 * (t0 + t1), p);
        rows[static_cast<size_t>(j)].push_back(p[0]);
      }
    }
    start = piece.p[2];
  }
  for (int32_t j = 0; j < rowCount; ++j) {
    auto& row = rows[static_cast<size_t>(j)];
    std::sort(row.begin(), row.end());
    // A closed outline crosses each line an even number of times, since a turn lying on a line
    // counts either twice or not at all. InsideRegion needs this pairing.
    if (row.size() % 2 != 0) HitDebugger();
    if (!row.empty()) {
      if (firstRow < 0) firstRow = j;
      lastRow = j;
    }
  }
  if (firstRow >= 0) {
    // These are the heights of the first and last rows that have crossings; InsideRegion treats
    // all beyond them as outside.
    rowTop = yMax - (firstRow + 1) * step;
    rowBottom = yMin + (rowCount - lastRow) * step;
  }
}

bool ImplicitFieldSource::InsideRegion(double x, double y) const {
  if (firstRow < 0 || rows.empty() || y < rowBottom || y > rowTop) return false;
  const double step = (yMax - yMin) / (rowCount + 1);
  // Uses the nearest row, so the answer is exact only on the scan lines and may be off by up to
  // half a step in y near the outline.
  const auto j = static_cast<int32_t>(std::clamp(std::lround((yMax - y) / step - 1), long{firstRow}, long{lastRow}));
  bool inside = false;
  // Even-odd count of the crossings left of x. With crossings 1 and 4, x = 2 passes one and is
  // inside, while x = 5 passes both and is outside.
  for (double cx : rows[static_cast<size_t>(j)]) {
    if (cx >= x) break;
    inside = !inside;
  }
  return inside;
}

// The point must be in the space of the pieces: world for a curve, plane coordinates for a region;
// nearest comes back in that same space. Only the case without pieces returns kFar itself, because
// found distances are roots of at most 1e30, and callers test for exactly that.
double ImplicitFieldSource::NearestProfilePoint(const double* p, double* nearest) const {
  if (pieces.empty()) {
    HitDebugger();
    return kFar;
  }
  const bool open = (record.flags & kSourceCurveKind) != 0;
  double best = kFar, bestPoint[3] = {0, 0, 0};
  auto consider = [&](const double* q) {
    const double d = DistSq(p, q);
    if (d < best) {
      best = d;
      std::memcpy(bestPoint, q, sizeof bestPoint);
    }
  };
  // A region must start from its last piece's end, as startPoint is in world space while its
  // pieces are in the plane.
  const double* a = open ? startPoint : pieces.back().p[2];
  if (open) consider(a);
  for (const ProfilePiece& piece : pieces) {
    const double* b = piece.p[2];
    consider(b);
    // A piece whose control box lies further than the best so far cannot hold it.
    double boxDist = 0;
    for (int k = 0; k < 3; ++k) {
      const double lo = std::min({a[k], piece.p[0][k], piece.p[1][k], b[k]});
      const double hi = std::max({a[k], piece.p[0][k], piece.p[1][k], b[k]});
      const double out = p[k] < lo ? lo - p[k] : p[k] > hi ? p[k] - hi : 0.0;
      boxDist += out * out;
    }
    if (boxDist < best) {
      double scale = 0;
      for (int k = 0; k < 3; ++k) scale = std::max(scale, std::fabs(b[k] - a[k]) + std::fabs(p[k] - a[k]));
      // Squared, to match the dot products of two lengths that SignOf judges; the small addend
      // keeps it above zero.
      scale = scale * scale + 1e-300;
      double ta[3], tb[3], pa[3], pb[3];
      for (int k = 0; k < 3; ++k) {
        ta[k] = piece.p[0][k] - a[k], tb[k] = b[k] - piece.p[1][k];
        pa[k] = p[k] - a[k], pb[k] = p[k] - b[k];
      }
      const int32_t sA = SignOf(Dot3(pa, ta), scale), sB = SignOf(Dot3(pb, tb), scale);
      // The point must lie ahead of the start tangent and behind the end tangent. That makes g
      // positive at t = 0 and negative at t = 1, the bracket the search below starts from.
      // Otherwise the piece offers only its end points.
      if (sA > 0 && sB < 0) {
        if ((piece.flags & 2) != 0) {
          // The foot on a straight piece.
          double ab[3];
          for (int k = 0; k < 3; ++k) ab[k] = b[k] - a[k];
          const double len = Dot3(ab, ab);
          // For a piece from (0,0,0) to (4,0,0) and the point (1,2,0), t is 4 / 16 = 0.25 and the
          // foot (1,0,0).
          const double t = len > 0 ? std::clamp(Dot3(pa, ab) / len, 0.0, 1.0) : 0.0;
          double q[3];
          for (int k = 0; k < 3; ++k) q[k] = a[k] + t * ab[k];
          consider(q);
        } else {
          // Newton's steps kept inside a bracket where (p - C(t)) . C'(t) changes sign.
          double lo = 0, hi = 1, t = 0.5;
          for (int32_t i = 0; i < 50; ++i) {
            double c[3], d1[3], d2[3], pc[3];
            Cubic(a, piece, t, c);
            CubicDerivatives(a, piece, t, d1, d2);
            for (int k = 0; k < 3; ++k) pc[k] = p[k] - c[k];
            const double g = Dot3(pc, d1);
            if (g == 0) break;
            if (g > 0) lo = t;
            else hi = t;
            const double dg = -Dot3(d1, d1) + Dot3(pc, d2);
            double next = dg != 0 ? t - g / dg : 0.5 * (lo + hi);
            // A Newton step that leaves the bracket, or is not a number, is replaced by the
            // midpoint, so the bracket keeps shrinking.
            if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
            if (std::fabs(next - t) < 1e-15) {
              t = next;
              break;
            }
            t = next;
          }
          double q[3];
          Cubic(a, piece, t, q);
          consider(q);
        }
      }
    }
    a = b;
  }
  if (nearest != nullptr) std::memcpy(nearest, bestPoint, sizeof bestPoint);
  return std::sqrt(best);
}

// The point is in world space, but the gradient is in the owner's local space. Without a radius, a
// profile or the enabled flag, both value and gradient are zero.
double ImplicitFieldSource::SourceFieldValue(const double* world, double* gradient) {
  if (gradient != nullptr) gradient[0] = gradient[1] = gradient[2] = 0;
  if (radius == 0 || (record.flags & kSourceEnabled) == 0 || profile == nullptr) return 0.0;
  if (!prepared) PrepareSource();
  double v[3];
  if ((record.flags & kSourcePointKind) != 0) {
    for (int k = 0; k < 3; ++k) v[k] = world[k] - startPoint[k];
  } else if ((record.flags & kSourceCurveKind) != 0) {
    double q[3];
    if (NearestProfilePoint(world, q) >= kFar) return 0.0;
    for (int k = 0; k < 3; ++k) v[k] = world[k] - q[k];
  } else {
    double q[3], planeV[3];
    VectXform(3, world, planeFrame, q);
    // Over the interior only the height above the plane counts, so the field forms a slab there.
    // Outside, the nearest outline point has z = 0, so the vector holds both the sideways distance
    // and the height.
    if (InsideRegion(q[0], q[1])) {
      planeV[0] = planeV[1] = 0;
      planeV[2] = q[2];
    } else {
      double n[3];
      if (NearestProfilePoint(q, n) >= kFar) return 0.0;
      for (int k = 0; k < 3; ++k) planeV[k] = q[k] - n[k];
    }
    // The plane frame is rigid: its transpose turns plane vectors back to world.
    for (int k = 0; k < 3; ++k)
      v[k] = planeV[0] * planeFrame[k * 4] + planeV[1] * planeFrame[k * 4 + 1] + planeV[2] * planeFrame[k * 4 + 2];
  }
  // Distance is measured in the owner's space, so radius and falloff scale with the surface.
  if (owner != nullptr) {
    double local[3];
    owner->WorldVectorToOwner(v, local);
    std::memcpy(v, local, sizeof v);
  }
  const double dd = Dot3(v, v);
  // Keeps the smallest squared distance asked for since PrepareSource reset it.
  minDistSq = std::min(minDistSq, dd);
  const double e = std::min(falloff * dd, kMaxExponent);
  const double value = record.value * std::exp(-e);
  if (gradient != nullptr)
    for (int k = 0; k < 3; ++k) gradient[k] = -2 * falloff * value * v[k];
  return value;
}

// The order of reals and longs must match ReadSource. The sign has no entry of its own, as the
// peak carries it.
int32_t ImplicitFieldSource::WriteSource(uint32_t ref) const {
  const double reals[6] = {radius, blend, falloff, record.value, minDistSq, influence};
  if (WriteReals(reals, 6) != 0) return 1;
  const int32_t longs[2] = {static_cast<int32_t>(ref), record.flags};
  return WriteLongs(longs, 2);
}

int32_t ImplicitFieldSource::ReadSource() {
  double reals[6];
  int32_t longs[2];
  if (ReadReals(reals, 6) != 0 || ReadLongs(longs, 2) != 0) return 1;
  // Checked before any member is assigned, so a bad record leaves the source unchanged.
  for (double r : reals)
    if (!std::isfinite(r)) {
      PostBadMeshStream();
      return 1;
    }
  radius = std::fabs(reals[0]);
  blend = std::clamp(reals[1], 0.0, 1.0);
  falloff = std::max(reals[2], 0.0);
  record.value = reals[3];
  minDistSq = reals[4];
  influence = std::fabs(reals[5]);
  // Only the reference id is restored here; the profile pointer is still to be set from it before
  // the source gives any field.
  profileRef = static_cast<uint32_t>(longs[0]);
  record.flags = longs[1] & 0x3f;
  record.sign = record.value < 0 ? -1 : 1;
  // Pieces and rows are not in the stream, so the next evaluation must build them.
  prepared = false;
  return 0;
}
