#pragma once
// Making a set of curves compatible for surfaces built through all of them at once:
// the same number of segments, and (with MergeCurveJoints) joints at the same
// fractions of arc length. Every routine works in place on curve-data handles, which
// may move; corner lists keep marking the same joints.

#include <cstdint>

#include "platform/korvath/Memory.h"

// Errors of class 13: curves of different degree or dimension; a failed match.
inline constexpr int32_t kMatchErrIncompatible = 33;
inline constexpr int32_t kMatchErrFailed = 116;

// A pair of curves (by index) whose segments are to be matched first.
struct CurvePairNode {
  int32_t a = 0;
  int32_t b = 0;
  MemHandle data = 0;
  int32_t count = 0;
  CurvePairNode* next = nullptr;
};

// The curve with fewer points is split where the other has joints until both have
// as many; 1 when memory runs out, else 0.
int32_t MatchSegmentPair(MemHandle* a, MemHandle* b);
// Every curve gets the segment count of the richest; 1 after an error (13/33 for
// curves of another degree or dimension, 13/116 for a failed match).
int32_t MatchCurveSegments(MemHandle* curves, int32_t n, const CurvePairNode* pairs);
// Every curve gets a joint wherever any curve has one, measured by normalised arc
// length; 1 on success, 0 for no curves or after a memory error.
int32_t MergeCurveJoints(MemHandle* curves, int32_t n);
