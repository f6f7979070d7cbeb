/*
 * Copies, measures and reverses piecewise Bezier data held in memory handles, and maintains its
 * two companions: the joint-parameter table after the points and the sorted corner list in a
 * second handle. Corner entries are values out of the joint table, so ReverseCurveData turns them
 * into joint indices before the table changes and back into parameters afterwards. CurveData is a
 * view of a locked block, so a view must be taken again after a resize. A copy gets a corner list
 * of its own, because ReleaseCurveData frees the list together with the block.
 */
#include "curves/CurveData.h"

#include <functional>

#include <algorithm>
#include <cmath>
#include <utility>

#include "curves/GeomHelpers.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"

namespace {

// The first three coordinates of a point (missing ones 0); rational points are
// divided by their weight.
void Load3(const CurveData& rec, const double* p, bool divideWeight, double* out) {
  const int32_t k = rec.Dimension();
  for (int32_t c = 0; c < 3; ++c) out[c] = c < k ? p[c] : 0.0;
  // The weight is the last of the k reals. For k = 3 the point (2, 4, 2) becomes (1, 2, 0): two
  // coordinates are divided, and the slot that held the weight is zeroed. A zero weight leaves the
  // coordinates undivided.
  if (divideWeight && rec.Rational() && k >= 2) {
    const double w = p[k - 1];
    if (w != 0.0)
      for (int32_t c = 0; c < std::min<int32_t>(3, k - 1); ++c) out[c] = p[c] / w;
    if (k - 1 < 3)
      for (int32_t c = k - 1; c < 3; ++c) out[c] = 0.0;
  }
}

int16_t EntryIndex(const uint8_t* entry) {
  int16_t v;
  std::memcpy(&v, entry, sizeof v);
  return v;
}

// Overwrites the first two of the entry's eight bytes. Until SetEntryParam writes the entry again,
// it must not be read as a parameter.
void SetEntryIndex(uint8_t* entry, int32_t index) {
  const int16_t v = static_cast<int16_t>(index);
  std::memcpy(entry, &v, sizeof v);
}

double EntryParam(const uint8_t* entry) {
  double v;
  std::memcpy(&v, entry, sizeof v);
  return v;
}

void SetEntryParam(uint8_t* entry, double v) { std::memcpy(entry, &v, sizeof v); }

// A C1 joint table for the record: the stored one, or one computed into a scratch
// handle that the caller releases. Null (and no scratch) when none can be had.
const double* JointTableOrScratch(const CurveData& rec, MemHandle* scratch) {
  *scratch = 0;
  if (rec.JointFlag()) return rec.JointTable();
  const int32_t s = rec.Segments();
  *scratch = MemNewHandle((s + 1) * 8);
  if (!*scratch) return nullptr;
  auto* table = static_cast<double*>(MemHandleLock(*scratch));
  ComputeJointParams(rec, rec.Points(), s, table);
  return table;
}

// Takes 0 as well, which is what JointTableOrScratch leaves when the stored table was used.
void ReleaseScratch(MemHandle scratch) {
  if (!scratch) return;
  MemHandleUnlock(scratch);
  MemHandleRelease(scratch);
}

}  // namespace

// ---- Copies ------------------------------------------------------------------------

void CopyCornerList(const CurveData& source, const CurveData& target) {
  // The target's own list (if any) is not released: callers copy into fresh copies
  // whose header still names the source's list.
  target.SetCornerHandle(0);
  // The header is emptied before anything can fail, so an early return leaves a target without
  // corners and not one that shares the source's handle.
  target.SetCornerCount(0);
  target.SetCornerCapacity(0);
  const int32_t count = source.CornerCount();
  if (count == 0 || source.CornerHandle() == 0) return;
  const int32_t capacity = std::max(count, source.CornerCapacity());
  const MemHandle h = MemNewHandle(capacity * 8);
  if (!h) return;
  const int32_t available = MemHandleSize(source.CornerHandle());
  // Copies no more than the source block holds. With a count of 3 but only 16 bytes there, two
  // entries are copied and the count below becomes 2.
  const int32_t bytes = std::min(capacity * 8, std::max(available, 0));
  auto* to = static_cast<uint8_t*>(MemHandleLock(h));
  const auto* from = static_cast<const uint8_t*>(MemHandleLock(source.CornerHandle()));
  if (from) std::memcpy(to, from, bytes);
  MemHandleUnlock(source.CornerHandle());
  MemHandleUnlock(h);
  target.SetCornerHandle(h);
  target.SetCornerCount(std::min(count, bytes / 8));
  target.SetCornerCapacity(capacity);
}

MemHandle DuplicateCurveData(const CurveData& rec) {
  // This size has no room for a joint table. A cubic segment in x, y, z takes 40 + 4 * 3 * 8 = 136
  // bytes.
  const int32_t size = CurveDataSize(rec.Count(), rec.Dimension());
  const MemHandle h = MemNewHandle(size);
  if (!h) return 0;
  const CurveData copy(MemHandleLock(h));
  std::memcpy(copy.Bytes(), rec.Bytes(), size);
  // The flag came over with the header, but the table did not; left set, it would make
  // JointTable() point at memory the copy lacks.
  copy.SetJointFlag(0);
  CopyCornerList(rec, copy);
  // An empty list after copying a non-empty one means the corners were lost, and the whole copy is
  // given up rather than returned without its kinks.
  const bool lost = rec.CornerCount() > 0 && copy.CornerCount() == 0;
  MemHandleUnlock(h);
  if (lost) {
    MemHandleRelease(h);
    return 0;
  }
  return h;
}

// The source stays untouched, and the caller owns the returned handle; 0 means that the copy
// failed.
MemHandle TransformedCurveCopy(const CurveData& rec, const double* matrix) {
  const MemHandle h = DuplicateCurveData(rec);
  if (!h) return 0;
  const CurveData copy(MemHandleLock(h));
  TransformCurveData(copy, matrix);
  MemHandleUnlock(h);
  return h;
}

void TransformCurveData(const CurveData& rec, const double* matrix) {
  const int32_t n = rec.Count(), k = rec.Dimension();
  // Each point is both input and output, so the transform is done in place over k reals.
  for (int32_t i = 0; i < n; ++i) VectXform(k, rec.Point(i), matrix, rec.Point(i));
}

void ReleaseCurveData(MemHandle h) {
  if (!h) return;
  if (void* p = MemHandleLock(h)) {
    const CurveData rec(p);
    // The corner handle is read while the block is locked, since the header cannot be reached once
    // the block is released.
    const MemHandle corners = rec.CornerHandle();
    MemHandleUnlock(h);
    if (corners) MemHandleRelease(corners);
  }
  MemHandleRelease(h);
}

// ---- Shape queries -------------------------------------------------------------------

bool IsCurveDataClosed(const CurveData& rec) {
  const int32_t n = rec.Count();
  if (n < 1) return false;
  // Compares all k reals of the end points, the weight included. A curve of one point counts as
  // closed.
  return FpSign(VectDist(rec.Dimension(), rec.Point(0), rec.Point(n - 1))) == 0;
}

// The box is taken around the control points, not the curve itself, so it can be larger than the
// curve. Without points both corners are zero.
void CurveDataBounds(const CurveData& rec, double* min, double* max) {
  const int32_t n = rec.Count();
  VectClear(3, min);
  VectClear(3, max);
  if (n < 1) return;
  Load3(rec, rec.Point(0), true, min);
  VectCopy(3, min, max);
  for (int32_t i = 1; i < n; ++i) {
    double p[3];
    Load3(rec, rec.Point(i), true, p);
    for (int32_t c = 0; c < 3; ++c) {
      min[c] = std::min(min[c], p[c]);
      max[c] = std::max(max[c], p[c]);
    }
  }
}

// The plane is normal . p + offset = 0, so normal (0, 0, 1) with offset -5 accepts points at z =
// 5. A curve without points passes.
bool IsCurveDataInPlane(const CurveData& rec, const double* normal, double offset) {
  const int32_t n = rec.Count();
  for (int32_t i = 0; i < n; ++i) {
    double p[3];
    Load3(rec, rec.Point(i), false, p);
    if (FpSign(VectDot(3, normal, p) + offset) != 0) return false;
  }
  return true;
}

// The normal stays zero when none can be found, so callers must allow for that. A closed or forced
// call uses the whole polygon, and otherwise the first usable triangle from point 0 decides.
void CurveDataNormal(const CurveData& rec, double* normal, bool closed, bool force) {
  const int32_t n = rec.Count();
  VectClear(3, normal);
  if (n < 1) return;
  if (closed || force) {
    // Newell's sum over the points as a polygon.
    const int32_t edges = closed ? n - 1 : n;
    double sum[3] = {0.0, 0.0, 0.0};
    for (int32_t e = 0; e < edges; ++e) {
      double a[3], b[3];
      Load3(rec, rec.Point(e), false, a);
      Load3(rec, rec.Point((e + 1) % n), false, b);
      sum[0] += (a[1] - b[1]) * (a[2] + b[2]);
      sum[1] += (a[2] - b[2]) * (a[0] + b[0]);
      sum[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    // The sum's length is twice the enclosed area. The unit square run counterclockwise in x and y
    // gives (0, 0, 2), normalized to (0, 0, 1).
    if (FpSign(VectMag(3, sum)) == 0) return;
    VectNormalize(3, sum, 1.0, normal);
    return;
  }
  double p0[3];
  Load3(rec, rec.Point(0), false, p0);
  for (int32_t i = 1; i + 1 < n; ++i) {
    double a[3], b[3], c[3];
    Load3(rec, rec.Point(i), false, a);
    Load3(rec, rec.Point(i + 1), false, b);
    VectSub(3, a, p0, a);
    VectSub(3, b, p0, b);
    VectCross(a, b, c);
    // Triangles that are flat against point 0 are passed over until one has an area.
    if (FpSign(VectMag(3, c)) != 0) {
      VectNormalize(3, c, 1.0, normal);
      return;
    }
  }
  // All points on one line: a normal across the chord, off its smallest component.
  double last[3], chord[3], axis[3] = {0.0, 0.0, 0.0}, c[3];
  Load3(rec, rec.Point(n - 1), false, last);
  VectSub(3, last, p0, chord);
  // The axis of the smallest component cannot be parallel to a nonzero chord, so the cross product
  // has a length. Chord (1, 0, 0) picks the z axis and gives (0, -1, 0).
  const double ax = std::fabs(chord[0]), ay = std::fabs(chord[1]), az = std::fabs(chord[2]);
  if (ay <= ax)
    axis[az <= ay ? 2 : 1] = 1.0;
  else
    axis[az <= ax ? 2 : 0] = 1.0;
  VectCross(chord, axis, c);
  if (FpSign(VectMag(3, c)) == 0) return;  // a one-point curve has no normal
  VectNormalize(3, c, 1.0, normal);
}

void ReverseCurveData(const CurveData& rec) {
  const int32_t n = rec.Count(), k = rec.Dimension(), s = rec.Segments();
  const bool corners = rec.CornerCount() > 0 && rec.CornerHandle() != 0;
  MemHandle scratch = 0;
  const double* table = nullptr;
  if (corners) {
    table = JointTableOrScratch(rec, &scratch);
    if (!table) {
      PostError(kErrTools, kToolErrNoMemory);
      rec.SetCornerCount(0);
      return;
    }
    // This must come before the points are swapped: the parameters belong to the old table, while
    // joint indices can be mirrored exactly.
    CornerParamsToIndices(rec, table);
  }
  for (int32_t i = 0, j = n - 1; i < j; ++i, --j) {
    double* a = rec.Point(i);
    double* b = rec.Point(j);
    for (int32_t c = 0; c < k; ++c) std::swap(a[c], b[c]);
  }
  if (corners) {
    // Table is either the record's stored table or the scratch one, so a stored table is brought
    // up to date here too.
    ComputeJointParams(rec, rec.Points(), s, const_cast<double*>(table));
    auto* list = static_cast<uint8_t*>(MemHandleLock(rec.CornerHandle()));
    const int32_t count = rec.CornerCount();
    // Joint i becomes joint s - i. With s = 4, corners at joints 1 and 2 become 3 and 2.
    for (int32_t i = 0; i < count; ++i) SetEntryIndex(list + i * 8, s - EntryIndex(list + i * 8));
    MemHandleUnlock(rec.CornerHandle());
    CornerIndicesToParams(rec, table);
    list = static_cast<uint8_t*>(MemHandleLock(rec.CornerHandle()));
    // Mirroring left the entries in descending order; swapping them end for end restores the
    // ascending order that AddCornerParam keeps.
    for (int32_t i = 0, j = count - 1; i < j; ++i, --j)
      for (int32_t b = 0; b < 8; ++b) std::swap(list[i * 8 + b], list[j * 8 + b]);
    MemHandleUnlock(rec.CornerHandle());
  } else if (rec.JointFlag()) {
    ComputeJointParams(rec, rec.Points(), s, rec.JointTable());
  }
  ReleaseScratch(scratch);
}

// ---- Joint-parameter table ---------------------------------------------------------

void ComputeJointParams(const CurveData& rec, const double* firstPoint, int32_t segments, double* table) {
  const int32_t s = segments;
  if (s <= 0) return;
  if (s == 1) {
    table[0] = 0.0;
    table[1] = 1.0;
    return;
  }
  const int32_t rows = s - 1;
  // One block holds the four arrays of the system, each with one row per interior joint.
  const MemHandle scratch = MemNewHandle(rows * 4 * 8);
  if (!scratch) {
    PostError(kErrTools, kToolErrNoScratch);
    return;
  }
  auto* lower = static_cast<double*>(MemHandleLock(scratch));
  double* diag = lower + rows;
  double* upper = diag + rows;
  double* right = upper + rows;
  const int32_t d = rec.Degree(), k = rec.Dimension();
  for (int32_t j = 1; j < s; ++j) {
    const double* joint = firstPoint + static_cast<int64_t>(j) * d * k;
    const double inLen = VectDist(k, joint, joint - k);
    const double outLen = VectDist(k, joint + k, joint);
    // A leg of no length gives no speed to match, so the two spans beside that joint are made
    // equal.
    const double ratio = (FpSign(inLen) != 0 && FpSign(outLen) != 0) ? outLen / inLen : 1.0;
    // The row reads -ratio * t[j-1] + (ratio + 1) * t[j] - t[j+1] = 0. With two segments and legs
    // 1 and 3, ratio is 3, so 4 * t[1] = 1 and the table is 0, 0.25, 1.
    lower[j - 1] = -ratio;
    diag[j - 1] = ratio + 1.0;
    upper[j - 1] = -1.0;
    // The known end value t[s] = 1 moves to the right side of the last row; t[0] = 0 adds nothing
    // to the first.
    right[j - 1] = j == s - 1 ? 1.0 : 0.0;
  }
  table[0] = 0.0;
  table[s] = 1.0;
  if (MatSolveTriDiag(rows, lower, diag, upper, right, table + 1) != 0) {
    // A singular system cannot come from positive ratios; keep a usable table anyway.
    for (int32_t j = 1; j < s; ++j) table[j] = static_cast<double>(j) / s;
  }
  MemHandleUnlock(scratch);
  MemHandleRelease(scratch);
}

void AddJointTable(MemHandle* h, const std::function<void(CurveData&, int32_t, double*)>& fill) {
  if (!h || !*h) return;
  CurveData rec(MemHandleLock(*h));
  if (!rec.Valid() || rec.JointFlag()) {
    MemHandleUnlock(*h);
    return;
  }
  const int32_t s = rec.Segments();
  // Adds s + 1 doubles behind the points. For 7 points of 3 reals in 2 segments the size goes from
  // 208 to 232 bytes.
  if (MemHandleResize(h, CurveDataSizeWithTable(rec.Count(), rec.Dimension(), s)) != 0) {
    MemHandleUnlock(*h);
    PostError(kErrTools, kToolErrNoMemory);
    return;
  }
  // The resize may have moved the block, so the old view is replaced before anything is written.
  rec = CurveData(MemHandleDref(*h));
  fill(rec, s, rec.JointTable());
  // Set after the fill, so during the fill the record still reports no table.
  rec.SetJointFlag(1);
  MemHandleUnlock(*h);
}

void EnsureJointParams(MemHandle* h) {
  AddJointTable(h, [](CurveData& rec, int32_t s, double* table) { ComputeJointParams(rec, rec.Points(), s, table); });
}

// With table 0, 0.25, 1, v = 0.1 gives 0 and v = 0.25 gives 1, the interval it starts. v = 1 gives
// the interval that ends there, so the curve's end belongs to a segment.
int32_t FindParamInterval(double v, const double* table, int32_t segments) {
  if (segments <= 0) return 0;
  int32_t i = 1;
  while (i < segments && FpCmp(v, table[i]) > 0) ++i;
  if (FpCmp(v, 1.0) >= 0 || FpCmp(v, table[i]) < 0) return i - 1;
  // v sits on a joint: the interval that starts there and has a length.
  while (i < segments && FpCmp(table[i + 1], v) == 0) ++i;
  return i;
}

void JointParamToSegment(double t, const double* table, int32_t segments, int32_t* segment, double* local) {
  // The clamp keeps index + 1 inside the table when the search runs on to its last entry.
  const int32_t index = std::clamp(FindParamInterval(t, table, segments), 0, std::max(segments - 1, 0));
  *segment = index;
  // With table 0, 0.25, 1, t = 0.625 falls in segment 1 at 0.375 / 0.75 = 0.5. The local value is
  // not clamped, so t beyond the range gives a value outside 0 to 1; an interval without length
  // gives 0.
  const double span = table[index + 1] - table[index];
  *local = span != 0.0 ? (t - table[index]) / span : 0.0;
}

// ---- Corner list ---------------------------------------------------------------------

void AddCornerParam(const CurveData& rec, double param) {
  // Parameters outside 0 to 1 are ignored without an error.
  if (FpSign(param) < 0 || FpCmp(param, 1.0) > 0) return;
  int32_t count = rec.CornerCount();
  int32_t capacity = rec.CornerCapacity();
  MemHandle h = rec.CornerHandle();
  // Counts without a handle describe no entries, so the list starts afresh.
  if (!h) count = capacity = 0;
  // Already there?
  if (count > 0) {
    auto* list = static_cast<uint8_t*>(MemHandleLock(h));
    for (int32_t i = 0; i < count; ++i) {
      if (FpCmp(EntryParam(list + i * 8), param) == 0) {
        MemHandleUnlock(h);
        return;
      }
    }
    MemHandleUnlock(h);
  }
  if (count >= capacity) {
    // A full list of 10 entries grows to 20. The header is changed only after the allocation has
    // succeeded, so a failure leaves the old list in force.
    const int32_t grown = capacity + kCurveCornerGrowth;
    if (grown > 0xffff) {  // the capacity field holds 16 bits
      PostError(kErrTools, kToolErrNoMemory);
      return;
    }
    if (capacity == 0 || !h) {
      h = MemNewHandle(grown * 8);
      if (!h) {
        PostError(kErrTools, kToolErrNoMemory);
        return;
      }
    } else if (MemHandleResize(&h, grown * 8) != 0) {
      PostError(kErrTools, kToolErrNoMemory);
      return;
    }
    // The resize works on a local copy of the handle, so the result has to be stored back in the
    // header.
    rec.SetCornerHandle(h);
    rec.SetCornerCapacity(grown);
  }
  auto* list = static_cast<uint8_t*>(MemHandleLock(h));
  int32_t at = 0;
  while (at < count && FpCmp(EntryParam(list + at * 8), param) < 0) ++at;
  // Opens a gap at the insertion place; the ranges overlap, hence memmove. Adding 0.5 to 0.2, 0.8
  // shifts 0.8 and puts 0.5 at entry 1.
  std::memmove(list + (at + 1) * 8, list + at * 8, static_cast<size_t>(count - at) * 8);
  SetEntryParam(list + at * 8, param);
  MemHandleUnlock(h);
  rec.SetCornerCount(count + 1);
}

// Returns the entry's position in the list, not a joint index, or -1 when nothing matches.
int32_t FindCornerParam(const CurveData& rec, double param) {
  const int32_t count = rec.CornerCount();
  if (count == 0 || !rec.CornerHandle()) return -1;
  const auto* list = static_cast<const uint8_t*>(MemHandleLock(rec.CornerHandle()));
  int32_t found = -1;
  for (int32_t i = 0; i < count && found < 0; ++i)
    if (FpCmp(EntryParam(list + i * 8), param) == 0) found = i;
  MemHandleUnlock(rec.CornerHandle());
  return found;
}

// Meaningful just while the list is in index form, between CornerParamsToIndices and
// CornerIndicesToParams; otherwise the 16 bits read are part of a double.
bool IsCornerIndex(const CurveData& rec, int32_t joint) {
  const int32_t count = rec.CornerCount();
  if (count == 0 || !rec.CornerHandle()) return false;
  const auto* list = static_cast<const uint8_t*>(MemHandleLock(rec.CornerHandle()));
  bool found = false;
  for (int32_t i = 0; i < count && !found; ++i) found = EntryIndex(list + i * 8) == joint;
  MemHandleUnlock(rec.CornerHandle());
  return found;
}

// Makes no checks: i must lie below the corner count, and the list must hold parameters.
double CornerParamAt(const CurveData& rec, int32_t i) {
  const auto* list = static_cast<const uint8_t*>(MemHandleLock(rec.CornerHandle()));
  const double v = EntryParam(list + i * 8);
  MemHandleUnlock(rec.CornerHandle());
  return v;
}

void CornerParamsToIndices(const CurveData& rec, const double* table) {
  const int32_t count = rec.CornerCount(), s = rec.Segments();
  if (count == 0 || !rec.CornerHandle() || s <= 0) return;
  auto* list = static_cast<uint8_t*>(MemHandleLock(rec.CornerHandle()));
  for (int32_t i = 0; i < count; ++i) {
    int32_t index;
    double local;
    JointParamToSegment(EntryParam(list + i * 8), table, s, &index, &local);
    // The end of a segment is the next joint: parameter 1 over two segments comes back as segment
    // 1 with local value 1 and must become joint 2.
    if (FpCmp(local, 1.0) == 0) ++index;
    SetEntryIndex(list + i * 8, index);
  }
  MemHandleUnlock(rec.CornerHandle());
}

// The inverse step, which may use a different table with the same joints. It rewrites all eight
// bytes of an entry, so the list can be read as parameters again.
void CornerIndicesToParams(const CurveData& rec, const double* table) {
  const int32_t count = rec.CornerCount(), s = rec.Segments();
  if (count == 0 || !rec.CornerHandle()) return;
  auto* list = static_cast<uint8_t*>(MemHandleLock(rec.CornerHandle()));
  for (int32_t i = 0; i < count; ++i) {
    // Indices outside 0 to s are pulled to the nearest end, so the table is not read out of range.
    const int32_t index = std::clamp<int32_t>(EntryIndex(list + i * 8), 0, std::max(s, 0));
    SetEntryParam(list + i * 8, table[index]);
  }
  MemHandleUnlock(rec.CornerHandle());
}

void RebuildCornerList(const CurveData& rec) {
  // Only the count is reset; handle and capacity stay, so the storage is used again. Data that is
  // not of dimension 3 ends up with no corners.
  rec.SetCornerCount(0);
  if (rec.Dimension() != 3) return;
  const int32_t s = rec.Segments(), d = rec.Degree();
  if (s < 2) return;
  MemHandle scratch = 0;
  const double* table = nullptr;
  // Interior joints alone are tested, so the seam of a closed curve is not recorded.
  for (int32_t j = 1; j < s; ++j) {
    const double* joint = rec.Point(j * d);
    double a[3], b[3];
    VectSub(3, joint, joint - 3, a);
    VectSub(3, joint + 3, joint, b);
    const double la = VectMag(3, a), lb = VectMag(3, b);
    // A joint is smooth when the cosine between its two legs is 1: (1, 0, 0) and (3, 0, 0) pass,
    // while (1, 0, 0) and (0, 2, 0) give 0 and make a corner. A leg without length counts as a
    // corner, and testing it first avoids a division by zero.
    const bool corner = FpSign(la) == 0 || FpSign(lb) == 0 || FpCmp(VectDot(3, a, b) / (la * lb), 1.0) != 0;
    if (!corner) continue;
    // The table is fetched at the first corner found, so a smooth curve costs no allocation.
    if (!table) {
      table = JointTableOrScratch(rec, &scratch);
      if (!table) return;  // no scratch table: no corners
    }
    AddCornerParam(rec, table[j]);
  }
  ReleaseScratch(scratch);
}
