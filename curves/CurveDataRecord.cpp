/*
 * Moves a CurveData to and from a flat run of longs and reals on the current stream. The writer
 * and the reader agree only through the order of their calls, so a change to one needs the same
 * change in the other. Reading checks the header before it sizes a block from it, then fills the
 * corner list and the points in separate handles and joins them in the record. A rejected record
 * frees what was allocated and leaves an error pending.
 */
#include "curves/CurveDataRecord.h"

#include <cmath>
#include <vector>

#include "curves/GeomHelpers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"

namespace {

// For values that arrived whole but cannot be right; a failed read returns without coming here, so
// the error it left stays in place.
void PostBadRecord() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = kStreamErrBadData;
  record.subcode = kStreamErrBadData;
  ErrSet(kErrStreamIO, &record);
}

// Header values that a CurveData can hold and the algorithms can work on.
bool SoundHeader(int32_t rational, int32_t degree, int32_t count, int32_t dimension) {
  if (degree < 0 || degree > kCurveMaxDegree) return false;
  if (dimension < 1 || dimension > kCurveMaxDimension) return false;
  if (count < 0 || count > 0x7fff) return false;
  if (rational != 0 && dimension < 2) return false;
  // Degree 0 must be settled before the modulus, which would divide by zero. At degree 3 the
  // counts 0, 1, 4 and 7 pass, while 6 fails because 5 % 3 is 2.
  if (degree == 0) return count <= 1;
  return count == 0 || (count - 1) % degree == 0;
}

bool AllFinite(const double* values, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

}  // namespace

int32_t WriteCurveDataRecord(const CurveData& rec) {
  const int32_t corners = rec.CornerHandle() ? rec.CornerCount() : 0;
  const int32_t head[6] = {kCurveDataRecordVersion, rec.Rational(), rec.Degree(), rec.Count(), rec.Dimension(),
                           corners};
  if (WriteLongs(head, 6) != 0) return 1;
  if (corners > 0) {
    std::vector<double> params(static_cast<size_t>(corners));
    for (int32_t i = 0; i < corners; ++i) params[i] = CornerParamAt(rec, i);
    if (WriteReals(params.data(), corners) != 0) return 1;
  }
  const int32_t reals = rec.Count() * rec.Dimension();
  if (reals > 0 && WriteReals(rec.Points(), reals) != 0) return 1;
  return 0;
}

MemHandle ReadCurveDataRecord() {
  int32_t head[5];
  // The corner count is read on its own further down, because a version 1 record has no sixth
  // long.
  if (ReadLongs(head, 5) != 0) return 0;
  const int32_t version = head[0], rational = head[1], degree = head[2], count = head[3], dimension = head[4];
  if (version < 1 || version > kCurveDataRecordVersion || !SoundHeader(rational, degree, count, dimension)) {
    PostBadRecord();
    return 0;
  }
  int32_t corners = 0;
  if (version > 1) {
    if (ReadLongs(&corners, 1) != 0) return 0;
    // Edits can leave corners at the end joints and entries that no longer match a
    // joint (every user of the list clamps them), so only the 16-bit field bounds it.
    if (corners < 0 || corners > 0xffff) {
      PostBadRecord();
      return 0;
    }
  }
  MemHandle cornerList = 0;
  if (corners > 0) {
    cornerList = MemNewHandle(corners * 8);
    if (!cornerList) {
      PostError(kErrTools, kToolErrNoMemory);
      return 0;
    }
    auto* entries = static_cast<double*>(MemHandleLock(cornerList));
    const int32_t failed = ReadReals(entries, corners);
    const bool finite = failed == 0 && AllFinite(entries, corners);
    MemHandleUnlock(cornerList);
    if (failed || !finite) {
      MemHandleRelease(cornerList);
      if (!failed) PostBadRecord();
      return 0;
    }
  }
  const MemHandle h = MemNewHandle(CurveDataSize(count, dimension));
  if (!h) {
    if (cornerList) MemHandleRelease(cornerList);
    PostError(kErrTools, kToolErrNoMemory);
    return 0;
  }
  const CurveData rec(MemHandleLock(h));
  rec.SetRational(rational);
  rec.SetDegree(degree);
  rec.SetCount(count);
  rec.SetDimension(dimension);
  // The block was sized for header and points alone, so the record must not claim a joint table.
  rec.SetJointFlag(0);
  rec.SetCornerHandle(cornerList);
  rec.SetCornerCount(corners);
  rec.SetCornerCapacity(corners);
  const int32_t reals = count * dimension;
  const int32_t failed = reals > 0 ? ReadReals(rec.Points(), reals) : 0;
  // Lengths, flattening and bounds have no answer for points that are not numbers.
  const bool finite = failed == 0 && AllFinite(rec.Points(), reals);
  MemHandleUnlock(h);
  // The record now refers to the corner list, so cleanup goes through ReleaseCurveData instead of
  // freeing h alone.
  if (failed || !finite) {
    ReleaseCurveData(h);
    if (!failed) PostBadRecord();
    return 0;
  }
  return h;
}
