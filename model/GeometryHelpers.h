#pragma once
// The free geometry routines the whole program leans on: the error poster and the
// script alert table, projection between world space, view space and the pixels of
// the current view, small solvers (lines, planes, circles, polynomials), frame and
// mirror matrices, distance estimates and box arithmetic.
//
// Vectors are three reals, matrices 4x4 reals row by row with a point as a row vector
// (p x M, translation in row 3), a plane is {nx, ny, nz, d} with n . p + d = 0, a box
// six reals {min x, y, z, max x, y, z}, a pixel two 16-bit values.

#include <cstdint>

// ErrSet(errClass, {severity 2, code, code}); the caller then returns. Both numbers
// are taken as signed 16-bit.
void PostError(int32_t errClass, int32_t code);
// Class 13 with the code of the alert table (1..23); 16 and numbers outside 1..23
// are posted as they are.
void PostAlert(int32_t alert);

// ---- Projection through the current model's current view and renderer ----
// 1 and the pixel; 0 without a model or renderer, or behind the eye.
int32_t WorldToScreenPoint(const double* world, int16_t* pixel);
// The pick ray of a pixel: a near and a far world point. Nothing without a model.
void ScreenToRay(const int16_t* pixel, double* nearPoint, double* farPoint);
// A view point (x, y, depth) back to world space; error 13/118 at the eye.
void ScreenPointToWorld(const double* view, double* world);
// A view-space point to the screen of the current renderer and back, in place: the
// perspective division (none in a parallel view) and the screen centre. Answers the
// perspective scale, 0 for a parallel view (or without a renderer); a point at or
// behind the eye keeps its depth and gets no scale.
double PerspectivePoint(double* point);
void UnperspectivePoint(double* point);
// World point x view matrix and back, without perspective division.
void WorldToScreen(const double* world, double* view);
void ScreenToWorld(const double* view, double* world);
// 0 when the pixel's ray meets the working plane at less than about 5 degrees.
int32_t CheckSnapCondition(const int16_t* pixel);
// The current view's world-to-view matrix (in pixels before perspective) and its
// inverse; identities without a model or view.
void CurrentViewMatrices(double* toView, double* inverse);

// ---- Solvers ----
int32_t LineIntersectPlane(const double* point, const double* direction, const double* plane, double* out);
// The parameter t of the hit, or -1 when the line is parallel to the plane.
double LinePlaneParam(const double* point, const double* direction, const double* plane, double* out);
// 2D lines: 0 when parallel; out = P2 + t D2 (t written when asked).
int32_t LineIntersectLine2D(const double* p1, const double* d1, const double* p2, const double* d2, double* out,
                            double* t);
// 1 when the lines meet (out is the meeting point).
int32_t LineNearestLine(const double* p1, const double* d1, const double* p2, const double* d2, double* out);
int32_t LineIntersectCircle2D(const double* point, const double* direction, const double* centre, double radius,
                              double* out1, double* out2);
double PointLineDist(const double* linePoint, const double* direction, const double* point);
int32_t PointOnSegment(const double* point, const double* a, const double* b);
void ProjectPointOnLine(const double* a, const double* b, const double* point, double* foot, double* t);
// World to the frame whose z axis is the direction and whose y axis lies towards up.
void GetVecUpXform(const double* origin, const double* direction, const double* up, double* out);
// World to a frame whose z axis is the normal.
void MatFromNormal(const double* origin, const double* normal, double* out);
void MatMirrorPlane(const double* plane, double* out);
// Frame record {origin, x axis, y axis} (nine reals) to a matrix.
void FrameRecordToMatrix(const double* frame, double* out);
// Real roots of c0 + c1 t + c2 t^2 (+ c3 t^3), ascending; a double root once. A
// leading coefficient negligible beside the others drops to the next lower degree.
int32_t SolveQuadratic(double c0, double c1, double c2, double* roots);
int32_t SolveCubic(double c0, double c1, double c2, double c3, double* roots);
double Binomial(int32_t n, int32_t k);
double FastDist3(const double* a, const double* b);
void SortReals(int32_t count, double* reals);

// ---- Boxes ----
void BoxUnion(const double* a, const double* b, double* out);
void BoxAddPoint(const double* point, double* box);
int32_t PointInBox(const double* point, const double* box);
int32_t IntervalsOverlap(int32_t n, const double* a, const double* b);
void TransformBox(const double* box, const double* matrix, double* out);
void ProjectBoxPerspective(const double* box, double* out, double distance);
// A zero-terminated text in place to one with its length byte in front.
void CStrToPStr(char* text);

// Error codes of class 13 posted by the geometry helpers and the working plane.
inline constexpr int32_t kToolErrAtEye = 118;
inline constexpr int32_t kToolErrStackEmpty = 119;
inline constexpr int32_t kToolErrStackFull = 120;
