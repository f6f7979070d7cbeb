#pragma once
// The stream form of CurveData inside a curve object's record: longs and reals
// through the current stream, field by field.
//
//   long version (2), long rational, long degree, long count n, long dimension k,
//   [long corner count c, c reals]   only when version > 1
//   n*k reals
//
// The straight flag, the joint table and the reserved fields are not stored.

#include <cstdint>

#include "curves/CurveData.h"

inline constexpr int32_t kCurveDataRecordVersion = 2;

// Writes the record to the current output stream: 0, or non-zero (class 18 pending).
int32_t WriteCurveDataRecord(const CurveData& rec);
// Reads a record (version 1 or 2) from the current input stream into a new handle,
// or answers 0 with the error pending: class 18 for a short stream, a record whose
// counts cannot be right or a point or corner that is not a finite number, 13/3 when
// memory runs out.
MemHandle ReadCurveDataRecord();
