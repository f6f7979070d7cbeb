/*
 * Supplies the geometry under picking, snapping and drawing: projection between world and pixels,
 * intersections, frames and mirrors, polynomial roots, and boxes. Points are row vectors,
 * multiplied from the left, with the translation in matrix elements 12 to 14. The projection
 * functions fetch the current view and renderer on each call, apply the view matrix first and the
 * perspective second, and undo them in reverse. Planes are four reals with normal · p + d = 0, and
 * boxes hold three minima followed by three maxima.
 */
#include "model/GeometryHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "model/document/CGModel.h"
#include "model/views/CGView.h"
#include "model/services/RenderServices.h"
#include "model/editing/CWorkPlane.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"

namespace {

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Cross(const double* a, const double* b, double* out) {
  // The local result lets out overlap an input.
  const double r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  std::memcpy(out, r, sizeof r);
}
double Length(const double* a) { return std::sqrt(Dot(a, a)); }
void Normalize(double* a) {
  const double l = Length(a);
  // A zero vector is left as it is, so callers that need a unit vector must rule it out
  // themselves.
  if (l > 0.0)
    for (int k = 0; k < 3; ++k) a[k] /= l;
}
void Xform(const double* p, const double* m, double* out) {
  double r[3];
  // The fourth column is ignored and nothing is divided by w, so this suits affine matrices only.
  // The local result allows p and out to be the same array.
  for (int k = 0; k < 3; ++k) r[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
  std::memcpy(out, r, sizeof r);
}

// Linear c0 + c1 t.
constexpr double kNegligible = 1e-12;
// The test is relative: 1e-13 is negligible beside 1 but not beside 0.01. With a scale of 0 only
// an exact 0 passes.
bool Negligible(double lead, double scale) { return std::fabs(lead) <= kNegligible * scale; }
int32_t SolveLinear(double c0, double c1, double* roots) {
  // A constant has no root to report, even when it is 0 and every t would do.
  if (c1 == 0.0 || Negligible(c1, std::fabs(c0))) return 0;
  roots[0] = -c0 / c1;
  return 1;
}

constexpr int32_t kAlertCodes[23] = {75, 76, 77, 46, 48, 78, 79, 80, 82, 83, 89, 90,
                                     91, 92, 93, 16, 95, 99, 102, 103, 107, 124, 125};
constexpr double kFactorials[10] = {1, 1, 2, 6, 24, 120, 720, 5040, 40320, 362880};

}  // namespace

void PostError(int32_t errClass, int32_t code) {
  ErrRecord record;
  record.severity = kSevError;
  record.code = static_cast<int16_t>(code);
  record.subcode = static_cast<int16_t>(code);
  ErrSet(static_cast<int16_t>(errClass), &record);
}

void PostAlert(int32_t alert) {
  // Alerts 1 to 23 go through the table, so alert 4 posts code 46; other numbers are posted
  // unchanged.
  PostError(kErrTools, alert >= 1 && alert <= 23 ? kAlertCodes[alert - 1] : alert);
}

// ---- Projection ----

void CurrentViewMatrices(double* toView, double* inverse) {
  double v[16];
  MatIdent(4, v);
  CGModel* model = GetCurrentModel();
  const auto* view = model != nullptr ? dynamic_cast<const CGView*>(model->currentView) : nullptr;
  if (view == nullptr) {
    // Without a view both matrices become the identity, so callers still get something they can
    // multiply with.
    if (toView != nullptr) MatIdent(4, toView);
    if (inverse != nullptr) MatIdent(4, inverse);
    return;
  }
  MatCopy(4, view->viewMatrix, v);
  // View space is in points with y and z turned, as the renderer draws.
  const double s[16] = {72, 0, 0, 0, 0, -72, 0, 0, 0, 0, -72, 0, 0, 0, 0, 1};
  double m[16];
  // The view matrix acts first and the scale second: a view space point (1, 1, 0) comes out as
  // (72, -72, 0).
  MatMul4(v, s, m);
  if (toView != nullptr) MatCopy(4, m, toView);
  // A view matrix that cannot be inverted gives the identity as its inverse.
  if (inverse != nullptr && MatInvert(4, m, inverse) != 0) MatIdent(4, inverse);
}

double PerspectivePoint(double* p) {
  const Renderer* r = CurrentRendererRecord();
  if (r == nullptr) return 0.0;
  double s = 0.0;
  // At or behind the eye the division has no meaning; such a point only moves by
  // the centre instead of flying off to infinity.
  if (r->parallel == 0 && r->eyeDistance + p[2] > 0.0) {
    // Depth shrinks along with x and y, which is what lets UnperspectivePoint recover it. With the
    // eye distance 1000, (100, 0, 1000) has s = 0.5 and becomes (50, 0, 500) before the centre is
    // added. The returned 0 means that no perspective was applied.
    s = r->eyeDistance / (r->eyeDistance + p[2]);
    p[0] *= s;
    p[1] *= s;
    p[2] *= s;
  }
  p[0] += r->centreX;
  p[1] += r->centreY;
  return s;
}

void UnperspectivePoint(double* p) {
  const Renderer* r = CurrentRendererRecord();
  if (r == nullptr) return;
  // The centre was added last, so it is taken off first.
  p[0] -= r->centreX;
  p[1] -= r->centreY;
  const double d = r->eyeDistance;
  // Projected depth approaches the eye distance but never reaches it for a point in front of the
  // eye, so a depth at or past it has no original. A parallel view needs only the centre removed.
  if (r->parallel != 0 || d - p[2] <= 0.0) return;
  // Solves p = d z / (d + z) for z. With d = 1000 and p = 500, z is 1000 and f is 2, which doubles
  // all three coordinates back.
  const double z = d * p[2] / (d - p[2]);
  const double f = (d + z) / d;
  p[0] *= f;
  p[1] *= f;
  p[2] *= f;
}

int32_t WorldToScreenPoint(const double* world, int16_t* pixel) {
  const Renderer* r = CurrentRendererRecord();
  if (GetCurrentModel() == nullptr || r == nullptr) return 0;
  double m[16], v[3];
  CurrentViewMatrices(m, nullptr);
  Xform(world, m, v);
  // In perspective, points at or before the near limit are refused, since they would land on a
  // misleading pixel.
  if (r->parallel == 0 && FpCmp(v[2], r->nearLimit) <= 0) return 0;
  PerspectivePoint(v);
  // A point that projects to no number has no pixel.
  if (std::isnan(v[0]) || std::isnan(v[1])) return 0;
  // Clamping comes before the cast because converting a double outside the int16_t range is
  // undefined. Points far off screen end up at the limit, and fractions are cut toward zero, so
  // 10.9 gives 10.
  const double x = std::clamp(v[0], -32768.0, 32767.0);
  const double y = std::clamp(v[1], -32768.0, 32767.0);
  pixel[0] = static_cast<int16_t>(x);
  pixel[1] = static_cast<int16_t>(y);
  return 1;
}

void ScreenToRay(const int16_t* pixel, double* nearPoint, double* farPoint) {
  const Renderer* r = CurrentRendererRecord();
  // Without a model both output points keep their old contents.
  if (GetCurrentModel() == nullptr) return;
  const double cx = r != nullptr ? r->centreX : 0.0, cy = r != nullptr ? r->centreY : 0.0;
  const double x = pixel[0] - cx, y = pixel[1] - cy;
  // The view point under the pixel at a given depth: the depth projected as the
  // renderer projects it, then the whole point taken back through the projection.
  auto underPixel = [&](double depth, double* out) {
    // A point on the view axis is projected only to learn its projected depth; its x and y are not
    // used.
    double q[3] = {0.0, 0.0, depth};
    if (r != nullptr && r->eyeDistance != 0.0) PerspectivePoint(q);
    out[0] = pixel[0];
    out[1] = pixel[1];
    out[2] = q[2];
    if (r != nullptr && r->eyeDistance != 0.0) {
      UnperspectivePoint(out);
    } else {
      out[0] = x;
      out[1] = y;
    }
  };
  // The near depth grows with the distance from the centre. A pixel 300 across and 100 down from
  // it gives the depths 300 and 1300.
  const double nearDepth = std::max(std::fabs(x), std::fabs(y));
  double n[3], f[3];
  underPixel(nearDepth, n);
  underPixel(nearDepth + 1000.0, f);
  double inverse[16];
  CurrentViewMatrices(nullptr, inverse);
  Xform(n, inverse, nearPoint);
  Xform(f, inverse, farPoint);
}

void ScreenPointToWorld(const double* view, double* world) {
  const Renderer* r = CurrentRendererRecord();
  double v[3] = {view[0], view[1], view[2]};
  // A point at the depth of the eye cannot be taken back through the perspective. An error is
  // posted and world is not written.
  if (r != nullptr && r->parallel == 0 && FpRCmp(v[2], r->eyeDistance) == 0) {
    PostError(kErrTools, kToolErrAtEye);
    return;
  }
  // The input is a projected point, so the perspective is undone before the matrix. ScreenToWorld
  // takes plain view space and skips this step.
  UnperspectivePoint(v);
  double inverse[16];
  CurrentViewMatrices(nullptr, inverse);
  Xform(v, inverse, world);
}

void WorldToScreen(const double* world, double* view) {
  double m[16];
  CurrentViewMatrices(m, nullptr);
  // Only the view matrix is applied, with neither perspective nor centre, so the result is no
  // pixel position; WorldToScreenPoint gives that. ScreenToWorld is the inverse.
  Xform(world, m, view);
}

void ScreenToWorld(const double* view, double* world) {
  double inverse[16];
  CurrentViewMatrices(nullptr, inverse);
  Xform(view, inverse, world);
}

int32_t CheckSnapCondition(const int16_t* pixel) {
  CGModel* model = GetCurrentModel();
  // Without a view, or with a ray of no length below, the condition counts as met.
  if (model == nullptr || model->currentView == nullptr) return 1;
  double a[3] = {}, b[3] = {};
  ScreenToRay(pixel, a, b);
  double r[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  if (FpRSign(Length(r)) == 0) return 1;
  Normalize(r);
  double n[3];
  GetWPNormal(n);
  // For a unit normal this is the sine of the angle between the ray and the working plane. 0.087
  // is about 5 degrees; a plane seen more nearly edge on fails.
  return std::fabs(Dot(r, n)) > 0.087 ? 1 : 0;
}

// ---- Solvers ----

double LinePlaneParam(const double* point, const double* direction, const double* plane, double* out) {
  const double nd = Dot(plane, direction);
  // A parallel line returns -1 and leaves out unwritten. Since -1 is also a possible parameter,
  // callers that must tell the two apart can use LineIntersectPlane.
  if (nd == 0.0 || FpSign(nd) == 0) return -1.0;
  // For the plane {0, 0, 1, -5} and a line from the origin along (0, 0, 1), t is 5. The direction
  // need not be a unit vector; t counts in its lengths.
  const double t = -(Dot(plane, point) + plane[3]) / nd;
  for (int k = 0; k < 3; ++k) out[k] = point[k] + t * direction[k];
  return t;
}

int32_t LineIntersectPlane(const double* point, const double* direction, const double* plane, double* out) {
  const double nd = Dot(plane, direction);
  if (nd == 0.0 || FpSign(nd) == 0) return 0;
  const double t = -(Dot(plane, point) + plane[3]) / nd;
  for (int k = 0; k < 3; ++k) out[k] = point[k] + t * direction[k];
  return 1;
}

int32_t LineIntersectLine2D(const double* p1, const double* d1, const double* p2, const double* d2, double* out,
                            double* t) {
  const double n[2] = {-d1[1], d1[0]};
  // n is at right angles to d1, so multiplying by it removes the first line's unknown. A product
  // near 0 means parallel lines.
  const double c = n[0] * d2[0] + n[1] * d2[1];
  if (c >= -1e-12 && c <= 1e-12) return 0;
  const double s = (n[0] * (p1[0] - p2[0]) + n[1] * (p1[1] - p2[1])) / c;
  out[0] = p2[0] + s * d2[0];
  out[1] = p2[1] + s * d2[1];
  // The parameter belongs to the second line, not the first. A first line along x through the
  // origin and a second from (4, -2) along (0, 1) give t = 2 and the point (4, 0).
  if (t != nullptr) *t = s;
  return 1;
}

int32_t LineNearestLine(const double* p1, const double* d1, const double* p2, const double* d2, double* out) {
  const double gap[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
  // Lines that start at the same point meet there, whatever their directions are.
  if (FpRSign(Length(gap)) == 0) {
    std::memmove(out, p1, 3 * sizeof(double));
    return 1;
  }
  const double dd = Dot(d1, d1);
  if (dd == 0.0 || FpRSign(std::sqrt(dd)) == 0) return 0;
  // The foot is the point of the first line nearest to p2, so r from it to p2 is at right angles
  // to d1.
  const double s = Dot(gap, d1) / dd;
  const double foot[3] = {p1[0] + s * d1[0], p1[1] + s * d1[1], p1[2] + s * d1[2]};
  const double r[3] = {p2[0] - foot[0], p2[1] - foot[1], p2[2] - foot[2]};
  double x[3] = {foot[0], foot[1], foot[2]};
  if (FpRSign(Length(r)) != 0) {
    // This plane contains the first line, because its normal r is at right angles to d1. Where the
    // second line crosses it is the only place the two can meet.
    const double plane[4] = {r[0], r[1], r[2], -Dot(r, foot)};
    if (FpSign(Dot(d2, r)) == 0) return 0;
    LineIntersectPlane(p2, d2, plane, x);
  }
  std::memcpy(out, x, sizeof x);
  const double off[3] = {x[0] - p1[0], x[1] - p1[1], x[2] - p1[2]};
  double c[3];
  Cross(d1, off, c);
  // The distance of x from the first line decides. Skew lines return 0 although out has been
  // written with the crossing on the second line.
  return FpRSign(Length(c) / std::sqrt(dd)) == 0 ? 1 : 0;
}

int32_t LineIntersectCircle2D(const double* point, const double* direction, const double* centre, double radius,
                              double* out1, double* out2) {
  const double f[2] = {point[0] - centre[0], point[1] - centre[1]};
  const double c2 = direction[0] * direction[0] + direction[1] * direction[1];
  const double c1 = 2.0 * (f[0] * direction[0] + f[1] * direction[1]);
  const double c0 = f[0] * f[0] + f[1] * f[1] - radius * radius;
  double roots[2];
  // Putting the line into the circle equation gives a quadratic in the line parameter. From (-5,
  // 0) along (1, 0) with radius 3 about the origin the coefficients are 16, -10 and 1, the roots 2
  // and 8, and the points (-2, 0) and (3, 0).
  const int32_t n = SolveQuadratic(c0, c1, c2, roots);
  double* outs[2] = {out1, out2};
  // Roots come in ascending order, so out1 is the first point along the direction. A tangent line
  // fills out1 only.
  for (int32_t i = 0; i < n; ++i) {
    outs[i][0] = point[0] + roots[i] * direction[0];
    outs[i][1] = point[1] + roots[i] * direction[1];
  }
  return n;
}

double PointLineDist(const double* linePoint, const double* direction, const double* point) {
  const double d[3] = {point[0] - linePoint[0], point[1] - linePoint[1], point[2] - linePoint[2]};
  const double l = Length(direction);
  // A zero direction makes the line a single point, so the plain distance is returned.
  if (l == 0.0) return Length(d);
  double c[3];
  Cross(direction, d, c);
  return Length(c) / l;
}

int32_t PointOnSegment(const double* point, const double* a, const double* b) {
  const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double ap[3] = {point[0] - a[0], point[1] - a[1], point[2] - a[2]};
  // A segment without length holds only its own point.
  if (FpRSign(Length(ab)) == 0) return FpRSign(Length(ap)) == 0 ? 1 : 0;
  if (FpRSign(PointLineDist(a, ab, point)) != 0) return 0;
  // The dot products place the point between the ends, and both ends count as inside.
  if (Dot(ap, ab) < 0.0) return 0;
  const double bp[3] = {point[0] - b[0], point[1] - b[1], point[2] - b[2]};
  return Dot(bp, ab) > 0.0 ? 0 : 1;
}

void ProjectPointOnLine(const double* a, const double* b, const double* point, double* foot, double* t) {
  const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double l2 = Dot(ab, ab);
  if (l2 == 0.0) {
    std::memmove(foot, a, 3 * sizeof(double));
    if (t != nullptr) *t = 0.0;
    return;
  }
  const double ap[3] = {point[0] - a[0], point[1] - a[1], point[2] - a[2]};
  // The parameter is not clamped: on a segment from 0 to 10 a point at 15 gives t = 1.5 and a foot
  // beyond b.
  const double s = Dot(ab, ap) / l2;
  for (int k = 0; k < 3; ++k) foot[k] = a[k] + s * ab[k];
  if (t != nullptr) *t = s;
}

void GetVecUpXform(const double* origin, const double* direction, const double* up, double* out) {
  double r[16];
  MatIdent(4, r);
  double z[3] = {direction[0], direction[1], direction[2]};
  Normalize(z);
  double x[3];
  // up must not be parallel to the direction, or the cross product vanishes and x and y have no
  // length.
  Cross(up, z, x);
  Normalize(x);
  double y[3];
  Cross(z, x, y);
  for (int k = 0; k < 3; ++k) {
    r[k] = x[k];
    r[4 + k] = y[k];
    r[8 + k] = z[k];
  }
  double rt[16];
  // The axes are the rows of r; transposing makes them columns, so a world point multiplied by the
  // result gives its coordinates along x, y and z. That direction is also why the origin is
  // negated below.
  MatTranspose(4, r, rt);
  if (origin == nullptr) {
    MatCopy(4, rt, out);
    return;
  }
  const double minus[3] = {-origin[0], -origin[1], -origin[2]};
  MatPreTranslate(4, rt, minus, out);
}

void MatFromNormal(const double* origin, const double* normal, double* out) {
  double n[3] = {normal[0], normal[1], normal[2]};
  Normalize(n);
  double e[3] = {0, 0, 1};
  // The helper axis is the one along which the normal has its smallest component, so it is never
  // parallel to the normal. For (0, 0, 1) it is y, which makes the frame the plain x, y, z axes.
  if (std::fabs(normal[2]) > std::min(std::fabs(normal[0]), std::fabs(normal[1]))) {
    e[2] = 0.0;
    e[std::fabs(normal[0]) < std::fabs(normal[1]) ? 0 : 1] = 1.0;
  }
  double x[3], y[3];
  Cross(e, n, x);
  Normalize(x);
  Cross(n, x, y);
  double r[16];
  MatIdent(4, r);
  for (int k = 0; k < 3; ++k) {
    r[k] = x[k];
    r[4 + k] = y[k];
    r[8 + k] = n[k];
  }
  double rt[16];
  MatTranspose(4, r, rt);
  if (origin == nullptr) {
    MatCopy(4, rt, out);
    return;
  }
  const double minus[3] = {-origin[0], -origin[1], -origin[2]};
  MatPreTranslate(4, rt, minus, out);
}

void MatMirrorPlane(const double* plane, double* out) {
  const double l = Length(plane);
  // Without a normal there is no plane to mirror in, and the identity is returned.
  if (FpRSign(l) == 0) {
    MatIdent(4, out);
    return;
  }
  double p0[3];
  // p0 is the point of the plane nearest the origin. For {0, 0, 2, -8} the length is 2 and p0 is
  // (0, 0, 4), so a point at z = 1 is mirrored to z = 7.
  for (int k = 0; k < 3; ++k) p0[k] = -(plane[3] / l) * plane[k] / l;
  double r[16], rt[16], z[16], m[16];
  MatFromNormal(nullptr, plane, r);
  MatTranspose(4, r, rt);
  MatIdent(4, z);
  z[10] = -1.0;
  const double minus[3] = {-p0[0], -p0[1], -p0[2]};
  MatIdent(4, m);
  // The order matters: move p0 to the origin, turn the normal onto z, flip z, turn back, move
  // back. The transpose rt serves as the inverse because r is a pure rotation.
  MatTranslate(4, m, minus, m);
  MatMul4(m, r, m);
  MatMul4(m, z, m);
  MatMul4(m, rt, m);
  MatTranslate(4, m, p0, out);
}

void FrameRecordToMatrix(const double* frame, double* out) {
  MatIdent(4, out);
  double z[3];
  // The frame holds an origin and two axes, three reals each. The third axis is computed at unit
  // length, while the first two are copied with whatever length they have.
  Cross(frame + 3, frame + 6, z);
  Normalize(z);
  for (int k = 0; k < 3; ++k) {
    out[k] = frame[3 + k];
    out[4 + k] = frame[6 + k];
    out[8 + k] = z[k];
    // The axes go in as rows with the origin as translation, so this matrix leads from the frame
    // to the world, opposite to GetVecUpXform.
    out[12 + k] = frame[k];
  }
}

int32_t SolveQuadratic(double c0, double c1, double c2, double* roots) {
  // Coefficients run from the constant upward. A leading one that is tiny beside the others would
  // throw a root far out, so the equation is solved as linear.
  if (c2 == 0.0 || Negligible(c2, std::max(std::fabs(c0), std::fabs(c1)))) return SolveLinear(c0, c1, roots);
  const double p = c1 / (2.0 * c2);
  const double q = c0 / c2;
  const double disc = p * p - q;
  // This comes before the sign test, so a discriminant that rounding made slightly negative still
  // counts as a double root, reported once.
  if (Negligible(disc, std::max(p * p, std::fabs(q)))) {
    roots[0] = -p;
    return 1;
  }
  if (disc < 0.0) return 0;
  // The root of larger magnitude first, the other through the product: no
  // cancellation.
  const double sq = std::sqrt(disc);
  // The sign is chosen so that the two terms add up. For 6 - 5t + t² p is -2.5 and sq is 0.5, so
  // big is 3 and other is 6 / 3 = 2.
  const double big = p > 0.0 ? -p - sq : -p + sq;
  const double other = big != 0.0 ? q / big : 0.0;
  roots[0] = std::min(big, other);
  roots[1] = std::max(big, other);
  return 2;
}

// The caller's array needs room for three roots. They are returned in ascending order, and a
// repeated root appears once.
int32_t SolveCubic(double c0, double c1, double c2, double c3, double* roots) {
  const double scale = std::max({std::fabs(c0), std::fabs(c1), std::fabs(c2)});
  if (c3 == 0.0 || Negligible(c3, scale)) return SolveQuadratic(c0, c1, c2, roots);
  // t^3 + a t^2 + b t + c, then t = x - a/3 gives x^3 + p x + q.
  const double a = c2 / c3, b = c1 / c3, c = c0 / c3;
  const double shift = a / 3.0;
  const double p = b - a * a / 3.0;
  const double q = 2.0 * a * a * a / 27.0 - a * b / 3.0 + c;
  const double disc = q * q / 4.0 + p * p * p / 27.0;
  const double discScale = q * q / 4.0 + std::fabs(p * p * p / 27.0);
  int32_t count = 0;
  if (discScale == 0.0 || Negligible(disc, discScale)) {
    // A double root (or a triple one when p and q vanish).
    const double u = std::cbrt(-q / 2.0);
    // For t³ - 3t + 2 p is -3, q is 2 and u is -1, which gives the single root -2 and the double
    // root 1.
    roots[count++] = 2.0 * u - shift;
    if (u != 0.0) roots[count++] = -u - shift;
  } else if (disc > 0.0) {
    const double sq = std::sqrt(disc);
    // A positive discriminant leaves one real root, given by Cardano's formula.
    roots[count++] = std::cbrt(-q / 2.0 + sq) + std::cbrt(-q / 2.0 - sq) - shift;
  } else {
    // A negative discriminant requires p < 0, so the square root is real. The three roots come
    // from cosines a third of a turn apart, and the clamp keeps rounding from pushing the argument
    // outside the domain of acos.
    const double r = std::sqrt(-p / 3.0);
    const double cosArg = std::clamp(-q / (2.0 * r * r * r), -1.0, 1.0);
    const double phi = std::acos(cosArg) / 3.0;
    for (int32_t i = 0; i < 3; ++i)
      roots[count++] = 2.0 * r * std::cos(phi - 2.0 * std::numbers::pi * i / 3.0) - shift;
  }
  std::sort(roots, roots + count);
  return count;
}

double Binomial(int32_t n, int32_t k) {
  // A k outside 0 to n gives 0, so sums may run past the ends.
  if (n < 0 || k < 0 || k > n) return 0.0;
  auto factorial = [](int32_t m) {
    if (m <= 9) return kFactorials[m];
    double f = kFactorials[9];
    for (int32_t i = 10; i <= m; ++i) f *= i;
    return f;
  };
  // For example 5 over 2 is 120 / (2 · 6) = 10. Factorials fit a double only up to n = 170.
  return factorial(n) / (factorial(k) * factorial(n - k));
}

double FastDist3(const double* a, const double* b) {
  double d[3] = {std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])};
  std::sort(d, d + 3);
  // This approximates the distance without a square root: a difference of (3, 4, 0) gives 5.03125
  // instead of 5, and (1, 1, 1) gives 1.59375 instead of about 1.732. Use it for rough comparisons
  // only.
  return d[2] + 0.34375 * d[1] + 0.25 * d[0];
}

void SortReals(int32_t count, double* reals) {
  if (count > 1) std::sort(reals, reals + count);
}

// ---- Boxes ----

void BoxUnion(const double* a, const double* b, double* out) {
  double r[6];
  for (int k = 0; k < 3; ++k) {
    r[k] = std::min(a[k], b[k]);
    r[3 + k] = std::max(a[3 + k], b[3 + k]);
  }
  // Copying at the end lets out be either of the input boxes.
  std::memcpy(out, r, sizeof r);
}

void BoxAddPoint(const double* point, double* box) {
  for (int k = 0; k < 3; ++k) {
    // The box must already hold limits; to start empty, use minima of +infinity and maxima of
    // -infinity, as TransformBox does.
    box[k] = std::min(box[k], point[k]);
    box[3 + k] = std::max(box[3 + k], point[k]);
  }
}

int32_t PointInBox(const double* point, const double* box) {
  // Points on a face count as inside, and FpRCmp does the comparing.
  for (int k = 0; k < 3; ++k)
    if (FpRCmp(point[k], box[k]) < 0 || FpRCmp(point[k], box[3 + k]) > 0) return 0;
  return 1;
}

int32_t IntervalsOverlap(int32_t n, const double* a, const double* b) {
  // Each array holds n minima followed by n maxima, so n = 2 needs four packed reals, not a box of
  // six. Intervals that only touch count as overlapping.
  for (int32_t i = 0; i < n; ++i)
    if (FpRCmp(a[i], b[n + i]) > 0 || FpRCmp(b[i], a[n + i]) > 0) return 0;
  return 1;
}

void TransformBox(const double* box, const double* matrix, double* out) {
  double r[6] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int i = 0; i < 8; ++i) {
    // The bits of i choose the minimum or maximum on each axis: i = 5 takes the largest x,
    // smallest y and largest z. All eight corners are needed because a rotation can make any of
    // them extreme.
    const double c[3] = {box[(i & 1) != 0 ? 3 : 0], box[(i & 2) != 0 ? 4 : 1], box[(i & 4) != 0 ? 5 : 2]};
    double p[3];
    Xform(c, matrix, p);
    BoxAddPoint(p, r);
  }
  std::memcpy(out, r, sizeof r);
}

// The depths stay as they were; only x and y are scaled. The distance plus either depth must not
// be 0.
void ProjectBoxPerspective(const double* box, double* out, double distance) {
  double r[6];
  std::memcpy(r, box, sizeof r);
  const double nearFactor = distance / (distance + box[2]);
  const double farFactor = distance / (distance + box[5]);
  for (int k = 0; k < 2; ++k) {
    double& lo = r[k];
    double& hi = r[3 + k];
    // Each side takes the factor that moves it furthest outward. With the distance 100 and depths
    // 0 to 100 the factors are 1 and 0.5, so 10 to 20 becomes 5 to 20, and -20 to -10 becomes -20
    // to -5.
    if (hi < 0.0) {
      hi *= farFactor;
      lo *= nearFactor;
    } else if (lo > 0.0) {
      lo *= farFactor;
      hi *= nearFactor;
    } else {
      lo *= nearFactor;
      hi *= nearFactor;
    }
    if (lo > hi) std::swap(lo, hi);
  }
  std::memcpy(out, r, sizeof r);
}

void CStrToPStr(char* text) {
  const size_t n = std::strlen(text);
  // The text moves up one byte over its own terminator, so the buffer need not grow, but the
  // result no longer ends in a zero. "abc" becomes 3, a, b, c. The length byte can describe at
  // most 255 characters.
  std::memmove(text + 1, text, n);
  text[0] = static_cast<char>(n & 0xff);
}
