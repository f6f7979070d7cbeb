/*
 * Builds cubic point data and reshapes existing curve data in place, working on one flat array in
 * which segment i starts at point i*d and shares its end joint with the next segment. The joint
 * table lies directly behind the points, so an edit that changes the point count either carries
 * the table along and updates it or clears its flag. Splitting and deleting measure the stored
 * data before they set the new count. Corner entries are parameters, so deleting a joint turns
 * them into joint indices before the change and back afterwards.
 */
#include "curves/CurveEdit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "curves/BezierEval.h"
#include "curves/GeomHelpers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"

namespace {

constexpr double kThird = 0.3333333333333333;
constexpr double kTwoThirds = 0.6666666666666666;
constexpr double kDegenerateDistance = 1e-6;

// Reals stored after the header: points and, when present, the joint table.
int64_t StoredReals(const CurveData& rec) {
  // A table has one entry per joint: 7 cubic points of 3 reals make 21 reals, and with a table of
  // 3 joints 24.
  const int64_t reals = static_cast<int64_t>(rec.Count()) * rec.Dimension();
  return reals + (rec.JointFlag() ? rec.Segments() + 1 : 0);
}

// While corners are in index form, the first two bytes of each 8-byte entry hold the joint index;
// memcpy reads it without treating the bytes as an int16_t object.
int16_t EntryIndex(const uint8_t* entry) {
  int16_t v;
  std::memcpy(&v, entry, sizeof v);
  return v;
}

void SetEntryIndex(uint8_t* entry, int32_t index) {
  const int16_t v = static_cast<int16_t>(index);
  std::memcpy(entry, &v, sizeof v);
}

}  // namespace

void SplitSegmentInPlace(const CurveData& rec, int32_t segment, double u) {
  // A cut at either end would only add a segment of no length.
  if (FpSign(u) == 0 || FpCmp(u, 1.0) == 0) return;
  const int32_t d = rec.Degree(), k = rec.Dimension(), n = rec.Count(), s = rec.Segments();
  if (segment < 0 || segment >= s) return;
  const bool table = rec.JointFlag() != 0;
  // Open a gap of d points after the segment; the table moves with the points.
  double* base = rec.Points();
  // The tail starts at the segment's own last point. With 7 cubic points of 3 reals and a table,
  // splitting segment 0 gives from = 9, and the remaining 15 reals move to offset 18.
  const int64_t from = static_cast<int64_t>(segment + 1) * d * k;
  const int64_t moved = StoredReals(rec) - from;
  std::memmove(base + from + static_cast<int64_t>(d) * k, base + from, moved * sizeof(double));
  double* first = rec.SegmentPoints(segment);
  // The gap is exactly d points wide, so the move left the old last point where it was and all d +
  // 1 input points can still be read here. The two halves share the point at index d.
  EvalBezier(rec, first, u, first, first + static_cast<int64_t>(d) * k);
  rec.SetCount(n + d);
  if (table) {
    double* t = rec.JointTable();
    // The entries after the segment's start move up by one, then the new joint is interpolated.
    // Splitting segment 1 of {0, 0.4, 1} at u = 0.5 gives {0, 0.4, 0.7, 1}.
    std::memmove(t + segment + 2, t + segment + 1, static_cast<size_t>(s - segment) * sizeof(double));
    t[segment + 1] = t[segment] + u * (t[segment + 2] - t[segment]);
  }
}

void DeleteCurveJoint(const CurveData& rec, int32_t pointIndex) {
  const int32_t d = rec.Degree(), k = rec.Dimension(), n = rec.Count(), s = rec.Segments();
  if (d <= 0 || pointIndex < 0 || pointIndex >= n) return;
  // Merging needs two segments; a single one would leave no curve at all.
  if (s < 2) return;
  // A joint owns itself and its two handles; degree-1 data has no handles.
  const int32_t joint = d == 1 ? pointIndex : (pointIndex + 1) / d;
  if (joint < 0 || joint > s) return;

  // Corner parameters refer to the curve as it is now, so they must become joint indices before
  // any point is removed.
  bool corners = rec.CornerCount() > 0 && rec.CornerHandle() != 0;
  MemHandle scratch = 0;
  double* table = nullptr;
  if (corners) {
    if (rec.JointFlag()) {
      table = rec.JointTable();
    } else {
      scratch = MemNewHandle((s + 1) * 8);
      if (scratch) {
        table = static_cast<double*>(MemHandleLock(scratch));
        ComputeJointParams(rec, rec.Points(), s, table);
      }
    }
    if (!table) {
      // Without a table the corners cannot be carried over, so they are dropped and the deletion
      // goes ahead.
      rec.SetCornerCount(0);
      corners = false;
    } else {
      CornerParamsToIndices(rec, table);
    }
  }

  // An end joint takes the d points at its end of the curve; an inner joint takes its incoming
  // handle, itself and what follows, d points in all. Deleting joint 1 of 7 cubic points removes
  // 2, 3 and 4, so 0, 1, 5 and 6 form the merged segment with the outer handles kept.
  int32_t start;  // first removed point
  if (joint == 0)
    start = 0;
  else if (joint == s)
    start = n - d;
  else
    start = d == 1 ? joint : joint * d - 1;
  double* base = rec.Points();
  const int64_t total = StoredReals(rec);
  const int64_t at = static_cast<int64_t>(start) * k, gap = static_cast<int64_t>(d) * k;
  // The total still counts the old points, so a stored table slides down with the tail and lies
  // behind the points again once the count is lowered. Its values are then computed anew for s - 1
  // segments.
  std::memmove(base + at, base + at + gap, (total - at - gap) * sizeof(double));
  rec.SetCount(n - d);
  if (rec.JointFlag()) {
    table = rec.JointTable();
    ComputeJointParams(rec, rec.Points(), s - 1, table);
  } else if (table) {
    ComputeJointParams(rec, rec.Points(), s - 1, table);
  }

  if (corners) {
    auto* list = static_cast<uint8_t*>(MemHandleLock(rec.CornerHandle()));
    int32_t count = rec.CornerCount();
    // The scan relies on entries in ascending order. The deleted joint's entry goes and later ones
    // drop by one: deleting joint 2 turns {1, 2, 4} into {1, 3}.
    int32_t i = 0;
    while (i < count && EntryIndex(list + i * 8) < joint) ++i;
    if (i < count && EntryIndex(list + i * 8) == joint) {
      std::memmove(list + i * 8, list + (i + 1) * 8, static_cast<size_t>(count - i - 1) * 8);
      --count;
    }
    for (; i < count; ++i) SetEntryIndex(list + i * 8, EntryIndex(list + i * 8) - 1);
    MemHandleUnlock(rec.CornerHandle());
    rec.SetCornerCount(count);
    // The table may live in the scratch handle, so this has to come before the scratch is
    // released.
    CornerIndicesToParams(rec, table);
  }
  if (scratch) {
    MemHandleUnlock(scratch);
    MemHandleRelease(scratch);
  }
}

void MoveJointInPoints(double* points, int32_t count, int32_t degree, int32_t dimension, int32_t joint, bool closed,
                       const double* position) {
  const int32_t d = degree, k = dimension, n = count;
  if (d <= 0 || n < 2 || k <= 0 || k > kCurveMaxDimension) return;
  const int32_t s = (n - 1) / d;
  if (joint < 0 || joint > s) return;
  double offset[kCurveMaxDimension];
  double* p = points + static_cast<ptrdiff_t>(joint) * d * k;
  double* first = points;
  double* last = points + static_cast<ptrdiff_t>(n - 1) * k;
  // The offset must be taken before the joint is overwritten, since the handles are moved by it
  // and so keep their shape relative to the joint.
  VectSub(k, position, p, offset);
  VectCopy(k, position, p);
  // Degree-1 data has no handles: its neighbours are joints and stay put.
  const bool handles = d >= 2;
  if (joint > 0 && joint < s) {
    if (handles) {
      VectAdd(k, p - k, offset, p - k);
      VectAdd(k, p + k, offset, p + k);
    }
  } else if (joint == 0) {
    if (handles) VectAdd(k, first + k, offset, first + k);
    // The opposite end receives the position itself, not the offset, so both ends hold identical
    // values afterwards even if they differed slightly before.
    if (closed) {
      VectCopy(k, position, last);
      if (handles) VectAdd(k, last - k, offset, last - k);
    }
  } else {
    if (handles) VectAdd(k, last - k, offset, last - k);
    if (closed) {
      VectCopy(k, position, first);
      if (handles) VectAdd(k, first + k, offset, first + k);
    }
  }
}

void MoveCurveJoint(MemHandle* h, int32_t joint, bool closed, bool smoothClosure, const double* position) {
  if (!h || !*h) return;
  const CurveData rec(MemHandleLock(*h));
  if (!rec.Valid()) return;
  // Either kind of closure ties the two ends together here.
  MoveJointInPoints(rec.Points(), rec.Count(), rec.Degree(), rec.Dimension(), joint, closed || smoothClosure,
                    position);
  MemHandleUnlock(*h);
}

void ElevateCurveDegree(MemHandle* h, int32_t steps) {
  if (!h || !*h || steps <= 0) return;
  CurveData rec(MemHandleLock(*h));
  if (!rec.Valid()) return;
  const int32_t d0 = rec.Degree(), k = rec.Dimension(), s = rec.Segments();
  // Evaluation stops at degree 3, so a higher degree is refused.
  if (d0 <= 0 || s <= 0 || d0 + steps > kCurveMaxDegree || k > kCurveMaxDimension) {
    MemHandleUnlock(*h);
    return;
  }
  // One resize covers the final degree: two straight segments of 3 reals raised by 2 need (3 * 2 +
  // 1) * 3 * 8 = 168 bytes of points. No room is kept for a joint table, which is why its flag is
  // cleared at the end.
  if (MemHandleResize(h, 40 + ((d0 + steps) * s + 1) * k * 8) != 0) {
    MemHandleUnlock(*h);
    return;
  }
  // The resize can move the block, so the old view must not be used after it.
  rec = CurveData(MemHandleDref(*h));
  for (int32_t step = 0; step < steps; ++step) {
    const int32_t d = rec.Degree();
    // Last segment first, so the growing data never overwrites unread points.
    for (int32_t i = s - 1; i >= 0; --i) {
      const double* p = rec.Points() + static_cast<int64_t>(i) * d * k;
      // The raised segment overlaps its own source points, so it is built aside and copied back
      // whole.
      double q[(kCurveMaxDegree + 1) * kCurveMaxDimension];
      VectCopy(k, p, q);
      for (int32_t j = 1; j <= d; ++j) {
        const double a = static_cast<double>(j) / (d + 1);
        for (int32_t c = 0; c < k; ++c) q[j * k + c] = a * p[(j - 1) * k + c] + (1.0 - a) * p[j * k + c];
      }
      VectCopy(k, p + d * k, q + (d + 1) * k);
      std::memcpy(rec.Points() + static_cast<int64_t>(i) * (d + 1) * k, q, (d + 2) * k * sizeof(double));
    }
    // Degree and count change together after the whole pass, keeping n = s*d + 1 for the next
    // step.
    rec.SetDegree(d + 1);
    rec.SetCount(rec.Count() + s);
  }
  rec.SetJointFlag(0);
  MemHandleUnlock(*h);
}

void RemoveDegenerateSegments(MemHandle* h) {
  if (!h || !*h) return;
  CurveData rec(MemHandleLock(*h));
  if (!rec.Valid()) return;
  const int32_t d = rec.Degree(), k = rec.Dimension();
  if (rec.Count() <= 3 || d <= 0) {
    MemHandleUnlock(*h);
    return;
  }
  int32_t s = rec.Segments();
  bool removed = false;
  int32_t i = 0;
  // After a removal i stays put, because the following segment has slid into its place and needs
  // testing too.
  while (i < s) {
    const double* p = rec.SegmentPoints(i);
    bool collapsed = true;
    // Every control point must lie near the first; a loop whose ends meet but whose handles reach
    // out is kept.
    for (int32_t j = 1; j <= d && collapsed; ++j) collapsed = VectDist(k, p, p + j * k) <= kDegenerateDistance;
    if (!collapsed) {
      ++i;
      continue;
    }
    // Its first d points go; its last point, the next joint, takes their place.
    double* at = rec.SegmentPoints(i);
    // Counts the later segments' points plus the joint that starts them: for cubic segment 1 of 3
    // that is 1 * 3 + 1 = 4 points.
    const int64_t after = (static_cast<int64_t>(s - i - 1) * d + 1) * k;
    std::memmove(at, at + static_cast<int64_t>(d) * k, after * sizeof(double));
    --s;
    removed = true;
  }
  if (!removed) {
    MemHandleUnlock(*h);
    return;
  }
  // When every segment collapsed the curve becomes empty instead of keeping a lone joint.
  const int32_t n = s > 0 ? d * s + 1 : 0;
  rec.SetCount(n);
  rec.SetJointFlag(0);
  RebuildCornerList(rec);
  MemHandleUnlock(*h);
  MemHandleResize(h, CurveDataSize(n, k));
}

namespace {

// The two end handles over three coordinates, and whether both have a length.
bool EndHandles(const CurveData& rec, double* a, double* b, double* la, double* lb) {
  const int32_t n = rec.Count(), k = rec.Dimension();
  if (n < 2 || k < 3) return false;
  VectSub(3, rec.Point(1), rec.Point(0), a);
  VectSub(3, rec.Point(n - 1), rec.Point(n - 2), b);
  *la = VectMag(3, a);
  *lb = VectMag(3, b);
  return FpSign(*la) != 0 && FpSign(*lb) != 0;
}

}  // namespace

// Takes the absolute cosine, so opposite directions count as well: (2,0,0) and (-3,0,0) give 6 / 6
// = 1.
bool AreEndTangentsParallel(const CurveData& rec) {
  if (rec.Count() <= 3) return false;
  double a[3], b[3], la, lb;
  if (!EndHandles(rec, a, b, &la, &lb)) return false;
  return FpCmp(std::fabs(VectDot(3, a, b)) / (la * lb), 1.0) == 0;
}

// Keeps the sign of the cosine, so opposite handles, at -1, do not pass.
bool EndTangentsContinue(const CurveData& rec) {
  double a[3], b[3], la, lb;
  if (!EndHandles(rec, a, b, &la, &lb)) return false;
  return FpSign(VectDot(3, a, b) / (la * lb) - 1.0) == 0;
}

void SmoothCurveClosure(MemHandle curveData, int32_t* curveFlags) {
  if (!curveData || !curveFlags) return;
  const CurveDataLock lock(curveData);
  if (!lock.Valid()) return;
  const CurveData& rec = *lock;
  const int32_t n = rec.Count(), k = rec.Dimension();
  if (n < 2 || k > kCurveMaxDimension) return;
  if (FpSign(VectDist(k, rec.Point(0), rec.Point(n - 1))) != 0) return;
  *curveFlags |= kCurveClosedSmooth;
  double first[kCurveMaxDimension], last[kCurveMaxDimension];
  VectSub(k, rec.Point(1), rec.Point(0), first);
  VectSub(k, rec.Point(n - 1), rec.Point(n - 2), last);
  const double lf = VectMag(k, first), ll = VectMag(k, last);
  // A handle of no length leaves nothing to align, but the closure flag set above remains.
  if (FpSign(lf) == 0 || FpSign(ll) == 0) return;
  // The last handle turns to the first one's direction and keeps its own length. With the joint at
  // the origin, first = (0,2,0) and ll = 3, it lands on (0,-3,0).
  for (int32_t c = 0; c < k; ++c) rec.Point(n - 2)[c] = rec.Point(n - 1)[c] - ll * first[c] / lf;
}

MemHandle StraightBezierThroughPoints(const double* points, int32_t count) {
  // The largest count that passes is 10923, which gives 32767 points. A single input point gives
  // one joint and no segment.
  if (count < 1 || 3 * count - 2 > 0x7fff) return 0;
  const int32_t n = 3 * count - 2;
  const MemHandle h = MemNewHandle(40 + n * 24);
  if (!h) return 0;
  const CurveData rec(MemHandleLock(h));
  rec.SetDegree(3);
  rec.SetDimension(3);
  rec.SetCount(n);
  rec.SetFlags(kCurveFlagStraight);
  for (int32_t i = 0; i < count; ++i) {
    VectCopy(3, points + i * 3, rec.Point(3 * i));
    if (i + 1 < count) {
      // Handles at the thirds make the parameter run evenly along the segment: 0 and 3 get 1 and
      // 2.
      VectIntrp(3, points + i * 3, points + (i + 1) * 3, kThird, rec.Point(3 * i + 1));
      VectIntrp(3, points + i * 3, points + (i + 1) * 3, kTwoThirds, rec.Point(3 * i + 2));
    }
  }
  RebuildCornerList(rec);
  MemHandleUnlock(h);
  return h;
}

// Both handles lie parallel to the chord from before to after, each a third of the distance to its
// own neighbour. For (0,0), (3,4), (6,0) both distances are 5, so the handles are about (1.33,4)
// and (4.67,4). Either output may be null.
void SmoothHandles(int32_t dimension, const double* before, const double* point, const double* after,
                   double* inHandle, double* outHandle) {
  const int32_t k = dimension;
  double dir[kCurveMaxDimension];
  VectSub(k, after, before, dir);
  const double len = VectMag(k, dir);
  // When the neighbours coincide there is no direction to normalise, so the handles collapse onto
  // the point.
  if (FpSign(len) == 0) {
    if (inHandle) VectCopy(k, point, inHandle);
    if (outHandle) VectCopy(k, point, outHandle);
    return;
  }
  VectScale(k, dir, 1.0 / len, dir);
  const double inLen = VectDist(k, point, before) * kThird;
  const double outLen = VectDist(k, point, after) * kThird;
  double v[kCurveMaxDimension];
  if (inHandle) {
    VectScale(k, dir, -inLen, v);
    VectAdd(k, point, v, inHandle);
  }
  if (outHandle) {
    VectScale(k, dir, outLen, v);
    VectAdd(k, point, v, outHandle);
  }
}

void MidPoint(int32_t dimension, const double* a, const double* b, double* out) {
  for (int32_t c = 0; c < dimension; ++c) out[c] = (a[c] + b[c]) / 2.0;
}

MemHandle BezierThroughPoints(const double* points, int32_t count, int32_t dimension, int32_t cornerCount,
                              const int16_t* corners, MemHandle reuse, bool closed) {
  const int32_t m = count, k = dimension;
  if (m <= 1 || k < 1 || k > kCurveMaxDimension || 3 * m - 2 > 0x7fff) return 0;
  const int32_t n = 3 * m - 2;
  const int32_t size = CurveDataSize(n, k);
  MemHandle h = reuse;
  if (h) {
    // The resize works on h, so callers should go on with the returned handle.
    if (MemHandleSize(h) != size && MemHandleResize(&h, size) != 0) {
      PostError(kErrTools, kToolErrNoMemory);
      return 0;
    }
  } else {
    h = MemNewHandle(size);
    if (!h) {
      PostError(kErrTools, kToolErrNoMemory);
      return 0;
    }
  }
  const CurveData rec(MemHandleLock(h));
  rec.SetRational(0);
  rec.SetDimension(k);
  rec.SetDegree(3);
  rec.SetCount(n);
  // A reused handle has no room for a joint table any more.
  rec.SetJointFlag(0);
  auto in = [&](int32_t i) { return points + static_cast<int64_t>(i) * k; };
  auto isCorner = [&](int32_t i) {
    for (int32_t c = 0; c < cornerCount; ++c)
      if (corners[c] == i) return true;
    return false;
  };
  // Input point i becomes control point 3i, with its handles at 3i - 1 and 3i + 1.
  for (int32_t i = 0; i < m; ++i) VectCopy(k, in(i), rec.Point(3 * i));
  // With no inner joint there is nothing to smooth, so the corner list and the closed flag have no
  // effect here.
  if (m == 2) {
    VectIntrp(k, in(0), in(1), 0.333, rec.Point(1));
    VectIntrp(k, in(0), in(1), 0.666, rec.Point(2));
  } else {
    for (int32_t i = 1; i <= m - 2; ++i) {
      if (isCorner(i)) {
        // Settled by the corner rule below; start from the joint itself.
        VectCopy(k, in(i), rec.Point(3 * i - 1));
        VectCopy(k, in(i), rec.Point(3 * i + 1));
      } else {
        SmoothHandles(k, in(i - 1), in(i), in(i + 1), rec.Point(3 * i - 1), rec.Point(3 * i + 1));
      }
    }
    double first[3] = {0, 0, 0}, last[3] = {0, 0, 0};
    VectCopy(std::min(k, 3), in(0), first);
    VectCopy(std::min(k, 3), in(m - 1), last);
    if (closed && FpSign(VectDist(3, first, last)) == 0) {
      // The ends are one joint, so its neighbours are the second-last and the second input points.
      SmoothHandles(k, in(m - 2), in(0), in(1), rec.Point(n - 2), rec.Point(1));
    } else {
      // An open end aims halfway to the nearest inner handle, which therefore has to be set
      // already.
      MidPoint(k, rec.Point(0), rec.Point(2), rec.Point(1));
      MidPoint(k, rec.Point(n - 1), rec.Point(n - 3), rec.Point(n - 2));
    }
    const int32_t s = m - 1;
    // Each corner handle goes halfway to the neighbouring segment handle, so list order matters
    // when adjacent joints are both corners. Between such joints at 0 and 12, ascending order
    // gives handles 6 and 9, descending order 3 and 6.
    for (int32_t c = 0; c < cornerCount; ++c) {
      const int32_t v = corners[c];
      if (v <= 0 || v >= s) continue;
      MidPoint(k, rec.Point(3 * v - 2), rec.Point(3 * v), rec.Point(3 * v - 1));
      MidPoint(k, rec.Point(3 * v + 2), rec.Point(3 * v), rec.Point(3 * v + 1));
    }
  }
  MemHandleUnlock(h);
  return h;
}
