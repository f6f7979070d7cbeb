#pragma once
// What the snap and the working plane ask of the object classes above the model:
// the curves' points, frames, vertices, nearest points and constraints, and the
// surfaces' handles, picks and edit frames. Each geometry module fills its entries
// when it starts; an empty entry answers 0 (nothing found), so an object of a
// class that fills none is never a snap target.
//
// Points are world points, pixels two 16-bit values, parameters reals.

#include <cstdint>

class CGObj;

struct SnapObjectOps {
  // ---- Curves ----
  int32_t (*isCurve)(CGObj* object);
  void (*pointAt)(CGObj* object, double t, double* out);
  // First derivative in world space.
  void (*derivativeAt)(CGObj* object, double t, double* out);
  // Origin, horizontal and vertical of the curve's frame at t; 0 when it has none.
  int32_t (*frameAt)(CGObj* object, int32_t flag, double t, int32_t index, double* origin, double* horizontal,
                     double* vertical);
  // A vertex or handle within the pick tolerance of the pixel.
  int32_t (*snapToVertex)(CGObj* object, const int16_t* pixel, double* point, double* t, int32_t* index);
  // The point of the curve nearest the pixel's ray, within the pick tolerance.
  int32_t (*nearestToRay)(CGObj* object, const int16_t* pixel, double* point, double* t);
  // The point of the curve nearest a world point; answers the distance.
  double (*closestPoint)(CGObj* object, const double* point, double* out, double* t);
  // Constraints of a drag end on the curve towards P: along a line through P
  // (direction axis), tangent from P, perpendicular foot of P. 1 when found.
  int32_t (*intersectLine)(CGObj* object, double* t, const double* axis, const double* p, double* q);
  int32_t (*tangentFromPoint)(CGObj* object, double* t, const double* p, double* q);
  int32_t (*perpendicularFoot)(CGObj* object, double* t, const double* p, double* q);
  int32_t (*dragConstraint)(CGObj* object, double t, int32_t index);
  // The world normal of the curve's plane.
  void (*curveNormal)(CGObj* object, double* out);

  // ---- Surfaces ----
  int32_t (*isSurface)(CGObj* object);
  int32_t (*isGrid)(CGObj* object);
  int32_t (*pickHandle)(CGObj* object, const int16_t* pixel, double* point, double* u, double* v, int32_t* index);
  int32_t (*pickPoint)(CGObj* object, const int16_t* pixel, double* point, double* u, double* v, int32_t* index);
  int32_t (*surfaceEditFrame)(CGObj* object, int32_t flag, double u, double v, int32_t index, double* origin,
                              double* horizontal, double* vertical);
  int32_t (*dragConstraintUV)(CGObj* object, double u, double v, int32_t index);
  // Constraints of a drag end on the surface towards P, from the hit (u, v, index),
  // which follows the point found: along the line through P in direction axis,
  // tangent from P, and the surface's own parameter snap (a grid's lines). 1 when found.
  int32_t (*constrainToLine)(CGObj* object, double* u, double* v, int32_t* index, const double* axis,
                             const double* p, double* q);
  int32_t (*constrainTangent)(CGObj* object, double* u, double* v, int32_t* index, const double* p, double* q);
  int32_t (*snapParams)(CGObj* object, double* u, double* v, int32_t* index, const double* p, double* q);
  // The world tangents along u and v at the hit.
  void (*surfaceTangents)(CGObj* object, double u, double v, int32_t index, double* du, double* dv);
};

// Answers the table it replaces; null removes it.
const SnapObjectOps* SetSnapObjectOps(const SnapObjectOps* ops);
const SnapObjectOps* GetSnapObjectOps();
