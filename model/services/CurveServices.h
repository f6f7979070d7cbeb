#pragma once
// What the scene model asks of the curve classes. Several base operations of every
// geometric object (conversions between object, world and screen space, frames,
// point selection, direction) live with the curve classes, and the model's tools
// make and edit curves; the curves install this table when they start. Until then
// the conversions leave their outputs untouched and answer 0, and the point
// selection beeps as the plain geometric object does.
//
// Points are three reals, matrices 4x4 reals row by row, planes {normal, distance}
// four reals, screen points two 16-bit values, a part {kind, id} two longs.

#include <cstdint>

class CGObj;

struct CurveServices {
  // ---- Base operations of geometric objects ----
  int32_t (*localToWorld)(CGObj* object, const double* point, double* out);
  int32_t (*worldToLocal)(CGObj* object, const double* point, double* out);
  int32_t (*localToScreen)(CGObj* object, const double* point, int16_t* out);
  int32_t (*screenToLocal)(CGObj* object, const int16_t* screen, double* out);
  int32_t (*localVectorToWorld)(CGObj* object, const double* vector, double* out);
  int32_t (*worldVectorToLocal)(CGObj* object, const double* vector, double* out);
  int32_t (*worldPlaneToLocal)(CGObj* object, const double* plane, double* out);
  int32_t (*screenToLocalRay)(CGObj* object, const int16_t* screen, double* origin, double* second);
  int32_t (*getLocalToWorldMatrix)(CGObj* object, double* out);
  int32_t (*getWorldToLocalMatrix)(CGObj* object, double* out);
  int32_t (*snapModeForHit)(CGObj* object, int32_t hit);
  void (*postMultLocal)(CGObj* object, const double* matrix);
  void (*resetFrame)(CGObj* object, const double* plane);
  void (*selectFirstPoint)(CGObj* object, const int32_t* part);
  void (*selectNextPoint)(CGObj* object, const int32_t* part);
  void (*reverseDirection)(CGObj* object);
  int32_t (*isReversable)(CGObj* object);

  // ---- Curves the model makes and edits ----
  CGObj* (*makeLine)(const double* first, const double* second);
  CGObj* (*makeConstrLine)(const double* first, const double* second);
  CGObj* (*makeCtrArc)(const double* centre, const double* start, const double* end, const double* normal);
  void (*moveChildObjects)(CGObj* from, CGObj* to);
  void (*replaceOwnedCurve)(CGObj* curve, CGObj* replacement);
  // ---- Trimming, breaking and the start of closed curves ----
  // A copy of the curve to edit in its place, lying where the curve lies with the
  // curve's local matrix: a rectangle or regular polygon as a polyline, any other
  // curve its clone. Null when the object is no curve the tools edit.
  CGObj* (*editCopy)(CGObj* curve);
  // A line as a two-point polyline with its name and matrices, outside the tree;
  // null for anything else.
  CGObj* (*lineAsPolyline)(CGObj* line);
  // The curve keeps one part of the span lo..hi, the part without c; answers the
  // other piece or null.
  CGObj* (*trimBetween)(CGObj* curve, double lo, double hi, double c);
  // The curve keeps up to t; answers the rest or null.
  CGObj* (*splitAt)(CGObj* curve, double t);
  // Two polylines meeting end to start become one: 1 when the second's points went
  // onto the first, 2 when the first's went onto the second, 0 when they stay apart.
  int32_t (*joinPolylines)(CGObj* first, CGObj* second);
  // A closed curve starts at t; 1 on success.
  int32_t (*setStartParam)(CGObj* curve, double t);
  // The curve's control point at the index goes; 1 on success.
  int32_t (*deleteControlPoint)(CGObj* curve, int32_t index);
  // ---- Fillets ----
  // The circle of radius r touching both curves near the picked parameters: the
  // tangent parameters, the centre and the tangent points; 1 when found within tol.
  int32_t (*solveFillet)(CGObj* a, double ta, CGObj* b, double tb, double r, double tol, double* outA,
                         double* outB, double* centre, double* pointA, double* pointB);
  // Cuts the curves back to the tangent points of the fillet about c turning about n,
  // each cut through `trim` (curve, u, v, w as the model's trim takes them).
  void (*trimToFillet)(CGObj* a, const double* pointA, double ta, CGObj* b, const double* pointB, double tb,
                       const double* c, const double* n, int32_t (*trim)(CGObj*, double, double, double));
  // The counts of the current model, children included.
  int32_t (*getObjCount)();
  int32_t (*getPatchCount)();
  int32_t (*getPolyCount)();
  // What a curve is to the object that holds it (2048: a trim curve on a surface);
  // 0 for no curve.
  int32_t (*ownerRole)(const CGObj* curve);
};

// Answers the table it replaces; null removes it.
const CurveServices* SetCurveServices(const CurveServices* services);
const CurveServices* GetCurveServices();
