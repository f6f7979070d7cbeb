/*
 * Rounds the corner between two curves: it finds the circle of radius r that touches both, then
 * cuts the curves back to the touch points. FilletCentre solves the case of two straight tangents,
 * and FilletOnCurves repeats it, moving each parameter to the foot of the latest centre until both
 * distances match r. TrimToFillet works out which side of each touch point the arc replaces and
 * leaves the cutting to a callback. The model reaches both steps through wrappers that first check
 * that its objects are curves.
 */
#include "curves/Fillet.h"

#include <algorithm>
#include <cmath>

#include "curves/CCurve.h"
#include "model/services/CurveServices.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelServices.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"

namespace {

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Cuts [u, v] away when w lies between them, else keeps only [u, v]; a middle piece
// cut out of an open curve leaves a second curve beside the first.
void TrimCurveRange(CCurve* curve, double u, double v, double w, void*) {
  // A curve that hangs nowhere has no place for what a trim leaves beside it (a
  // second piece, or the polyline a rectangle or polygon becomes): it stays whole.
  TNode* up = curve->parent;
  if (up == nullptr) return;
  // A rectangle or polygon gives itself up inside TrimBetween: its parent was taken
  // above, while it still lived.
  CCurve* piece = curve->TrimBetween(u, v, w);
  // Only a piece that hangs nowhere yet is attached, so one already placed in the tree is not
  // attached twice.
  if (piece != nullptr && piece->parent == nullptr) piece->Attach(up, 1);
}

void UnitDirection(CCurve* curve, double t, double* out) {
  curve->DerivativeAt(t, 1, 0, out);
  VectNormalize(3, out, 1.0, out);
}

}  // namespace

// Works in the plane spanned by the two tangents, and needs da and db to be directions at a and b.
// Every false answer leaves centre at the origin, because the result is written only at the end.
bool FilletCentre(const double* a, const double* da, const double* b, const double* db, double r, double* centre) {
  centre[0] = centre[1] = centre[2] = 0.0;
  double n[3];
  VectCross(da, db, n);
  // Parallel or zero tangents have no cross product, hence no common plane and no corner.
  if (FpRSign(VectMag(3, n)) == 0) return false;
  double m[16], back[16];
  const double origin[3] = {0, 0, 0};
  MatFromNormal(origin, n, m);
  if (MatInvert(4, m, back) != 0) return false;
  double a2[3], b2[3], ae[3], be[3], pa[3], pb[3], da2[3], db2[3];
  for (int k = 0; k < 3; ++k) {
    // Directions are carried over as the difference of two transformed points, so any shift in the
    // matrix cancels out.
    ae[k] = a[k] + da[k];
    be[k] = b[k] + db[k];
  }
  VectXform(3, a, m, a2);
  VectXform(3, b, m, b2);
  VectXform(3, ae, m, pa);
  VectXform(3, be, m, pb);
  VectSub(3, pa, a2, da2);
  VectSub(3, pb, b2, db2);
  double x[3] = {0, 0, 0};
  if (LineIntersectLine2D(a2, da2, b2, db2, x, nullptr) == 0) return false;
  x[2] = 0.0;
  const double u[2] = {a2[0] - x[0], a2[1] - x[1]}, w[2] = {b2[0] - x[0], b2[1] - x[1]};
  const double lu = std::hypot(u[0], u[1]), lw = std::hypot(w[0], w[1]);
  // A point lying exactly on the corner gives no direction along its leg.
  if (lu == 0.0 || lw == 0.0) return false;
  const double cosine = std::clamp((u[0] * w[0] + u[1] * w[1]) / (lu * lw), -1.0, 1.0);
  // The distance from corner to touch point is r / tan(angle / 2). With r = 1 and a 60 degree
  // corner that is 1 / 0.577 = 1.732; at 90 degrees the tangent is 1, so d stays r.
  double d = r;
  if (FpRSign(cosine) != 0) {
    const double t = std::tan(std::acos(cosine) / 2);
    if (FpRSign(t) == 0) return false;
    d = r / t;
  }
  // Touch points are laid off from the corner towards a and b, so the starting points decide which
  // of the four corners of the crossing lines is rounded. The perpendiculars raised there meet at
  // the centre.
  const double ta[3] = {x[0] + u[0] * d / lu, x[1] + u[1] * d / lu, 0}, tb[3] = {x[0] + w[0] * d / lw, x[1] + w[1] * d / lw, 0};
  const double na[3] = {-u[1], u[0], 0}, nb[3] = {-w[1], w[0], 0};
  double c[3] = {0, 0, 0};
  if (LineIntersectLine2D(ta, na, tb, nb, c, nullptr) == 0) return false;
  // At the mean height of the two points above the plane, back in world space.
  const double inPlane[3] = {c[0], c[1], (a2[2] + b2[2]) / 2};
  VectXform(3, inPlane, back, centre);
  return true;
}

bool FilletOnCurves(CCurve* a, double ta, CCurve* b, double tb, double r, double tol, double* outA, double* outB,
                    double* centre) {
  // Success has to come by pass 49, since pass 50 answers false whatever its error. The centre is
  // rewritten on each pass, but outA and outB only on success.
  for (int32_t pass = 1; pass <= 50; ++pass) {
    double pa[3], da[3], pb[3], db[3];
    a->PointAt(ta, pa);
    a->DerivativeAt(ta, 1, 0, da);
    b->PointAt(tb, pb);
    b->DerivativeAt(tb, 1, 0, db);
    if (!FilletCentre(pa, da, pb, db, r, centre)) return false;
    // Besides measuring, these calls move ta and tb to the feet of the new centre, where the next
    // pass takes its tangents. Two straight lines at right angles normally fit on the first pass.
    const double distA = a->ClosestPoint(centre, pa, &ta);
    const double distB = b->ClosestPoint(centre, pb, &tb);
    const double e = std::max(std::fabs(distA - r), std::fabs(distB - r));
    if (pass == 50) return false;
    if (e <= tol) {
      *outA = ta;
      *outB = tb;
      return true;
    }
  }
  return false;
}

void TrimToFillet(CCurve* curveA, const double* a, double ta, CCurve* curveB, const double* b, double tb,
                  const double* c, const double* n, FilletTrim trim, void* user) {
  if (trim == nullptr) trim = &TrimCurveRange;
  // Both notices go out before any cutting, because a trim may consume its curve. For the same
  // reason no curve is used again after its own trim.
  ModelNotifyObjChanged(curveA);
  ModelNotifyObjChanged(curveB);
  double q[3], sA = ta, sB = tb;
  curveA->ClosestPoint(a, q, &sA);
  curveB->ClosestPoint(b, q, &sB);
  double ac[3], bc[3], leave[3], arrive[3];
  VectSub(3, a, c, ac);
  VectSub(3, b, c, bc);
  // For an arc running counterclockwise about n from a to b, leave and arrive both point from
  // their touch point into the arc. A curve heading the same way there runs into the part the arc
  // replaces.
  VectCross(n, ac, leave);
  VectCross(bc, n, arrive);
  if (curveA == curveB) {
    double d[3];
    if (sB > sA) {
      UnitDirection(curveA, sA, d);
      // The fourth value picks the part to cut: with sA = 0.2 and sB = 0.6, passing 0.4 removes
      // the middle, while 0.0 lies outside and keeps only the middle.
      trim(curveA, sA, sB, FpRSign(Dot(d, leave)) > 0 ? (sA + sB) / 2 : 0.0, user);
    } else {
      UnitDirection(curveA, sB, d);
      trim(curveA, sB, sA, FpRSign(Dot(d, arrive)) > 0 ? (sA + sB) / 2 : 0.0, user);
    }
    return;
  }
  double d[3];
  // One cut does not divide a closed curve into two parts, so it stays whole. On an open curve the
  // midpoint of the unwanted end is passed, which marks that end for removal.
  if (curveA->IsClosed() == 0) {
    UnitDirection(curveA, sA, d);
    if (FpRSign(Dot(d, leave)) < 0) {
      trim(curveA, 0.0, sA, sA / 2, user);
    } else {
      trim(curveA, sA, 1.0, (sA + 1.0) / 2, user);
    }
  }
  if (curveB->IsClosed() == 0) {
    UnitDirection(curveB, sB, d);
    if (FpRSign(Dot(d, arrive)) < 0) {
      trim(curveB, 0.0, sB, sB / 2, user);
    } else {
      trim(curveB, sB, 1.0, (sB + 1.0) / 2, user);
    }
  }
}

// ---- The model's fillet word ----

namespace {

int32_t SolveFillet(CGObj* a, double ta, CGObj* b, double tb, double r, double tol, double* outA, double* outB,
                    double* centre, double* pointA, double* pointB) {
  auto* curveA = dynamic_cast<CCurve*>(a);
  auto* curveB = dynamic_cast<CCurve*>(b);
  // Non-finite input is refused up front; a NaN tolerance, for one, could never be met.
  if (curveA == nullptr || curveB == nullptr || !std::isfinite(ta) || !std::isfinite(tb) || !std::isfinite(r) ||
      !std::isfinite(tol))
    return 0;
  if (!FilletOnCurves(curveA, ta, curveB, tb, r, tol, outA, outB, centre)) return 0;
  curveA->PointAt(*outA, pointA);
  curveB->PointAt(*outB, pointB);
  return 1;
}

using ModelTrim = int32_t (*)(CGObj*, double, double, double);

void TrimThroughModel(CCurve* curve, double u, double v, double w, void* user) {
  (*static_cast<ModelTrim*>(user))(curve, u, v, w);
}

void TrimForModel(CGObj* a, const double* pointA, double ta, CGObj* b, const double* pointB, double tb,
                  const double* c, const double* n, ModelTrim trim) {
  auto* curveA = dynamic_cast<CCurve*>(a);
  auto* curveB = dynamic_cast<CCurve*>(b);
  if (curveA == nullptr || curveB == nullptr || trim == nullptr) return;
  // The user pointer carries the address of the local trim, which is valid because the callback
  // runs only during this call.
  TrimToFillet(curveA, pointA, ta, curveB, pointB, tb, c, n, &TrimThroughModel, &trim);
}

}  // namespace

void InstallFilletServices(CurveServices* services) {
  services->solveFillet = &SolveFillet;
  services->trimToFillet = &TrimForModel;
}
