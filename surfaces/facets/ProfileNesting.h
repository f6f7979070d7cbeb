#pragma once
// Closed profiles sorted into outer contours with their holes: a profile inside
// another is a hole in it, one inside a hole an island (an outer contour again).
// The builders make one surface per outer contour, its holes taken out of its caps.
// Also the small polygon tests in the XY plane the nesting uses.

#include <cstdint>
#include <vector>

class CCurve;

// (outer or open curve, its holes, user data).
using NestCallback = void (*)(CCurve* outer, const std::vector<CCurve*>& holes, void* user);

// Open curves go to the callback first, alone; then each outer contour with its
// holes. `normal`: the profiles' plane.
void NestProfiles(const std::vector<CCurve*>& curves, const double* normal, NestCallback callback, void* user);
// 2 when B lies inside A, 1 when A lies inside B, 0 when neither (or the outlines
// touch or cross).
int32_t ProfileRelation(CCurve* a, CCurve* b, const double* normal);

// Points are three reals, only x and y used; polygons closed by their caller.
// 1 when the point of `points` with the largest x lies inside the polygon (a point
// on its boundary is not inside).
int32_t ExtremePointInPolygon(const double* polygon, int32_t count, const double* points, int32_t pointCount);
int32_t PointInPolygonXY(const double* point, const double* polygon, int32_t count);
// 1 when the ray from (x0, y0) towards +x meets the polygon (taken as closed); the
// distance along the ray to the nearest point met goes to `distance` (0 when the
// start lies on the polygon). Crossings behind the start do not count.
int32_t RayCrossings(const double* polygon, int32_t count, double x0, double y0, double* distance);
// 1 when an edge of A meets an edge of B (touching counts).
int32_t PolylinesCross(const double* a, int32_t countA, const double* b, int32_t countB);
