#pragma once
// Building CurveData from points and changing its structure: splitting a segment,
// deleting and moving joints, raising the degree, dropping collapsed segments,
// smooth closure and the smooth-handle rule. Every operation keeps n = s*d + 1, a
// stored joint table that matches the points and corners in parameter form.

#include <cstdint>

#include "curves/CurveData.h"

// The object flag that marks a curve closed with a smooth joint.
inline constexpr int32_t kCurveClosedSmooth = 0x1000;

// Splits segment `segment` at u. The record must already have room for d more
// points (and one more table entry when a table is stored).
void SplitSegmentInPlace(const CurveData& rec, int32_t segment, double u);
// Removes the joint that owns control point `pointIndex` and merges its segments.
void DeleteCurveJoint(const CurveData& rec, int32_t pointIndex);
// Moves joint j and its handles to `position` (k reals).
void MoveCurveJoint(MemHandle* h, int32_t joint, bool closed, bool smoothClosure, const double* position);
// The same on bare points (count points of k reals, segments of the degree); a
// closed curve's two ends move together.
void MoveJointInPoints(double* points, int32_t count, int32_t degree, int32_t dimension, int32_t joint, bool closed,
                       const double* position);
// Raises the degree of every segment by `steps` (the result stays at 3 or below).
void ElevateCurveDegree(MemHandle* h, int32_t steps);
void RemoveDegenerateSegments(MemHandle* h);
bool AreEndTangentsParallel(const CurveData& rec);
bool EndTangentsContinue(const CurveData& rec);
// The Bezier object's part of a smooth closure: its curve data and its curve flags.
void SmoothCurveClosure(MemHandle curveData, int32_t* curveFlags);

// New cubic data of straight segments through m points (3 reals each).
MemHandle StraightBezierThroughPoints(const double* points, int32_t count);
// Cubic data through m points of k reals with smooth handles; corners listed by
// input index get handles towards their neighbours. `reuse` is resized and filled
// when given. Null (13/3 on a memory failure) when it cannot be made.
MemHandle BezierThroughPoints(const double* points, int32_t count, int32_t dimension, int32_t cornerCount,
                              const int16_t* corners, MemHandle reuse, bool closed);
void SmoothHandles(int32_t dimension, const double* before, const double* point, const double* after,
                   double* inHandle, double* outHandle);
void MidPoint(int32_t dimension, const double* a, const double* b, double* out);
