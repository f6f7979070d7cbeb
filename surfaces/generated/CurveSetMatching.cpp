/*
 * Splits curves of a set in place until they agree in segment count, or until they share joints at
 * the same fractions of arc length. MatchCurveSegments checks the set and then drives
 * MatchSegmentPair over pairs of curves, while MergeCurveJoints first gathers the joints of the
 * whole set and then cuts each curve at them. Corner lists are turned into joint indices before a
 * joint table is replaced and back into parameters afterwards. Handles are resized only while no
 * lock is held on them, because resizing may move the data.
 */
#include "surfaces/generated/CurveSetMatching.h"

#include <algorithm>
#include <vector>

#include "curves/ArcLength.h"
#include "curves/CurveData.h"
#include "curves/CurveEdit.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Numbers.h"
#include "surfaces/SurfaceErrors.h"

namespace {

// A copy of the record's sizes that stays usable after the lock is gone and the handle has moved.
// An invalid handle gives all zeros.
struct Shape {
  int32_t degree = 0, count = 0, dimension = 0, segments = 0;
};

Shape ShapeOf(MemHandle h) {
  const CurveDataLock lock(h);
  if (!lock.Valid()) return {};
  return {lock->Degree(), lock->Count(), lock->Dimension(), lock->Segments()};
}

// The corner list in joint-index form while the joint table changes beneath it.
void CornersToIndices(const CurveData& rec) {
  const int32_t s = rec.Segments();
  if (rec.CornerHandle() == 0 || rec.CornerCount() == 0 || s < 1) return;
  // A curve of s segments has s + 1 joints, both ends included.
  std::vector<double> table(static_cast<size_t>(s) + 1);
  if (rec.JointFlag() != 0)
    std::copy(rec.JointTable(), rec.JointTable() + s + 1, table.begin());
  else
    ComputeJointParams(rec, rec.Points(), s, table.data());
  CornerParamsToIndices(rec, table.data());
}

void CornersToParams(const CurveData& rec) {
  if (rec.CornerHandle() == 0 || rec.CornerCount() == 0 || rec.JointFlag() == 0) return;
  CornerIndicesToParams(rec, rec.JointTable());
}

// S gets a split inside its widest segment (by joint parameter).
void SplitWidest(const CurveData& s) {
  const int32_t segments = s.Segments();
  const double* t = s.JointTable();
  int32_t widest = 0;
  // Equal widths keep the earlier segment. Joints 0, 0.2, 0.7, 1 have widths 0.2, 0.5 and 0.3, so
  // segment 1 is halved.
  for (int32_t i = 1; i < segments; ++i)
    if (t[i + 1] - t[i] > t[widest + 1] - t[widest]) widest = i;
  SplitSegmentInPlace(s, widest, 0.5);
}

}  // namespace

int32_t MatchSegmentPair(MemHandle* a, MemHandle* b) {
  if (a == nullptr || b == nullptr || *a == 0 || *b == 0) return 0;
  const Shape sa = ShapeOf(*a), sb = ShapeOf(*b);
  // Only point counts are compared. They stand for segment counts because MatchCurveSegments has
  // already made sure that degree and dimension agree.
  if (sa.count == sb.count) return 0;
  MemHandle* longer = sa.count > sb.count ? a : b;
  MemHandle* shorter = sa.count > sb.count ? b : a;
  const Shape big = sa.count > sb.count ? sa : sb;
  if (big.degree < 1 || ShapeOf(*shorter).segments < 1) return 0;
  EnsureJointParams(longer);
  EnsureJointParams(shorter);
  if (ErrAnyPending()) return 1;
  // Room for every point and table entry the shorter curve will gain.
  if (MemHandleResize(shorter, CurveDataSizeWithTable(big.count, big.dimension, big.segments)) != 0) return 1;
  const CurveDataLock longLock(*longer), shortLock(*shorter);
  const CurveData& l = *longLock;
  const CurveData& s = *shortLock;
  const double* jl = l.JointTable();
  int32_t i = 0, k = 1;
  while (s.Count() < l.Count()) {
    if (i < s.Segments() && k < l.Segments()) {
      // The table is fetched again on each step because a split rewrites the record in place.
      const double* js = s.JointTable();
      if (FpCmp(jl[k], js[i + 1]) < 0) {
        // The joint is turned into a fraction of segment i: 0.2 in a segment from 0 to 0.4 gives u
        // = 0.5. A joint before the segment's start would give a negative u, and 0.1 keeps the
        // split inside.
        double u = (jl[k] - js[i]) / (js[i + 1] - js[i]);
        if (u < 0.0) u = 0.1;
        SplitSegmentInPlace(s, i, u);
      }
      ++i;
      ++k;
    } else {
      // One curve has run out of segments to compare but points are still lacking, so the rest
      // come from halving the widest segments.
      SplitWidest(s);
    }
  }
  // The corners must be read against the old table before ComputeJointParams overwrites it.
  CornersToIndices(s);
  ComputeJointParams(s, s.Points(), s.Segments(), s.JointTable());
  CornersToParams(s);
  return 0;
}

int32_t MatchCurveSegments(MemHandle* curves, int32_t n, const CurvePairNode* pairs) {
  if (n <= 0 || curves == nullptr) return 0;
  const Shape first = ShapeOf(curves[0]);
  // The whole set is checked before the first split, so an incompatible curve leaves every curve
  // unchanged.
  for (int32_t i = 1; i < n; ++i) {
    const Shape s = ShapeOf(curves[i]);
    if (s.degree != first.degree || s.dimension != first.dimension) {
      PostSurfaceError(kMatchErrIncompatible);
      return 1;
    }
  }
  auto fail = [] {
    if (!ErrAnyPending()) PostSurfaceError(kMatchErrFailed);
    return 1;
  };
  // Only neighbours in the array are matched here; a pair naming curves further apart has no
  // effect.
  for (int32_t j = 0; j + 1 < n; ++j)
    for (const CurvePairNode* p = pairs; p != nullptr; p = p->next)
      if ((p->a == j && p->b == j + 1) || (p->a == j + 1 && p->b == j)) {
        if (MatchSegmentPair(&curves[j], &curves[j + 1]) != 0) return fail();
        break;
      }
  // A second pass carries what the first curve gained from later ones back.
  const int32_t passes = n < 3 ? 1 : 2;
  // Cubics of 4, 7 and 10 points stand at 10, 7 and 10 after the first pass; the second lifts
  // curve 1 to 10.
  for (int32_t pass = 0; pass < passes; ++pass)
    for (int32_t k = 1; k < n; ++k)
      if (MatchSegmentPair(&curves[0], &curves[k]) != 0) return fail();
  return 0;
}

int32_t MergeCurveJoints(MemHandle* curves, int32_t n) {
  if (n < 1 || curves == nullptr) return 0;
  std::vector<double> values{1.0};
  for (int32_t c = 0; c < n; ++c) {
    if (curves[c] == 0) continue;
    {
      const CurveDataLock lock(curves[c]);
      CornersToIndices(*lock);
      // The flag is dropped after the corners became indices and before the arc-length table is
      // asked for, so the old parameters no longer count as valid.
      lock->SetJointFlag(0);
    }
    EnsureArcLengthJointParams(&curves[c]);
    const CurveDataLock lock(curves[c]);
    if (ErrAnyPending() || lock->JointFlag() == 0) return 0;
    CornersToParams(*lock);
    const int32_t s = lock->Segments();
    for (int32_t j = 0; j <= s; ++j) {
      const double v = lock->JointTable()[j];
      if (FpCmp(v, 1.0) >= 0) continue;
      // The list stays ascending, and the 1.0 it starts with gives every smaller value a place.
      // Joints 0, 0.4, 1 and 0, 0.3, 1 merge to 0, 0.3, 0.4, 1.
      const auto at = std::find_if(values.begin(), values.end(), [&](double w) { return !(w < v); });
      if (at != values.end() && FpCmp(*at, v) == 0) continue;
      values.insert(at, v);
    }
  }
  for (int32_t c = 0; c < n; ++c) {
    if (curves[c] == 0) continue;
    // Descending, so that the segments found earlier keep their indices.
    for (size_t m = values.size() - 1; m >= 1; --m) {
      const double v = values[m];
      Shape shape = ShapeOf(curves[c]);
      int32_t segment = 0;
      double local = 0.0;
      {
        const CurveDataLock lock(curves[c]);
        JointParamToSegment(v, lock->JointTable(), shape.segments, &segment, &local);
        // At either end of a segment the curve already has this joint.
        if (FpSign(local) <= 0 || FpCmp(local, 1.0) >= 0) continue;
        const double* first = lock->SegmentPoints(segment);
        // Here local is a share of the segment's length, but a split needs the curve parameter.
        // With local 0.75 on a segment 8 long, the cut falls at length 6.
        local = SegmentParamAtLength(*lock, first, local * BezierSegmentLength(*lock, first));
      }
      // One more segment adds as many points as the degree: a cubic goes from 4 to 7. On failure,
      // curves split so far stay split.
      if (MemHandleResize(&curves[c], CurveDataSizeWithTable(shape.count + shape.degree, shape.dimension,
                                                             shape.segments + 1)) != 0)
        return 0;
      const CurveDataLock lock(curves[c]);
      SplitSegmentInPlace(*lock, segment, local);
      // The new joint sits at the merged arc-length value itself.
      if (lock->Segments() > shape.segments) lock->JointTable()[segment + 1] = v;
    }
  }
  return 1;
}
