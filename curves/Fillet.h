#pragma once
// Fillets: the circle of a given radius that touches two curves near the places
// where they were picked, and the trims that cut the curves back to it.

#include <cstdint>

class CCurve;

// The centre of the circle of radius r touching the line through a along da and the
// line through b along db, on the side of the corner where a and b lie; false for
// parallel lines, lines that do not cross in their plane or a zero half angle.
bool FilletCentre(const double* a, const double* da, const double* b, const double* db, double r, double* centre);
// Repeats FilletCentre on the tangents at the current parameters, moving them to the
// points nearest the centre, until both distances are within tol of r (at most 50
// passes). On success the parameters of the tangent points and the centre.
bool FilletOnCurves(CCurve* a, double ta, CCurve* b, double tb, double r, double tol, double* outA, double* outB,
                    double* centre);
// Cuts the range [u, v] of a curve away when w lies between, else keeps only [u, v].
using FilletTrim = void (*)(CCurve* curve, double u, double v, double w, void* user);
// Cuts the curves back to the tangent points a and b of the fillet about c turning
// about n (one curve when a is b; closed curves are not cut). Without a trim the
// curves are cut in place, a second piece placed beside its curve.
void TrimToFillet(CCurve* curveA, const double* a, double ta, CCurve* curveB, const double* b, double tb,
                  const double* c, const double* n, FilletTrim trim = nullptr, void* user = nullptr);
struct CurveServices;
void InstallFilletServices(CurveServices* services);
