/*
 * Builds the control points of a bevelled extrusion in a frame where the profile lies in the XY
 * plane and the extrusion runs along z, then transforms the grid back. MakeBevelPatches offsets
 * the profile while CollectOffsetSplit records where segments were split, and repeats those splits
 * on the profile so that point j of one curve pairs with point j of the other. Each pair then
 * yields one column of the grid. The hook and the builder share gSplits, which is set only around
 * the offset call.
 */
#include "surfaces/generated/BevelGrid.h"

#include <cmath>
#include <vector>

#include "curves/CurveData.h"
#include "curves/CurveEdit.h"
#include "curves/CurveOffset.h"
#include "model/GeometryHelpers.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Vect.h"
#include "surfaces/patches/PatchShaping.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

namespace {

constexpr double kOffsetTolerance = 25.0;

struct Split {
  int32_t segment;
  double at;  // within the whole segment
};
// The hook has no user argument, so the list reaches it through this pointer; while it is null the
// hook records nothing.
std::vector<Split>* gSplits = nullptr;

}  // namespace

void CollectOffsetSplit(int16_t* segment, double* fraction) {
  if (ErrAnyPending() || gSplits == nullptr || segment == nullptr || fraction == nullptr) return;
  // The hook reports a fraction of what was left of the segment; kept as a place
  // within the whole segment.
  double at = *fraction;
  if (!gSplits->empty() && gSplits->back().segment == *segment) {
    const double before = gSplits->back().at;
    // Two successive fractions of 0.5 on one segment are stored as 0.5 and 0.5 + 0.5 * 0.5 = 0.75.
    at = before + *fraction * (1.0 - before);
  }
  gSplits->push_back({*segment, at});
}

MemHandle MakeBevelPatches(MemHandle profile, const double* vector, double offset, double size, bool hard, bool front,
                           bool back) {
  if (profile == 0) return 0;
  const double s = std::fabs(size), f = front ? s : 0.0, b = back ? s : 0.0;
  const double length = VectMag(3, vector), middle = length - f - b;
  double m[16], inverse[16];
  {
    const CurveDataLock lock(profile);
    MatFromNormal(lock->Point(0), vector, m);
    TransformCurveData(*lock, m);
  }
  // The profile is consumed on failure too; from the offset onwards `finish` takes care of that.
  if (MatInvert(4, m, inverse) != 0) {
    ReleaseCurveData(profile);
    return 0;
  }
  std::vector<Split> splits;
  gSplits = &splits;
  SetOffsetHook(&CollectOffsetSplit);
  MemHandle offsetCurve = OffsetBezierCurve(&profile, offset, kOffsetTolerance, 1);
  SetOffsetHook(nullptr);
  gSplits = nullptr;
  auto finish = [&](MemHandle grid) {
    ReleaseCurveData(profile);
    if (offsetCurve != 0) ReleaseCurveData(offsetCurve);
    return grid;
  };
  if (!splits.empty() && offsetCurve != 0) {
    int32_t d = 0, k = 0, n = 0;
    {
      const CurveDataLock lock(profile);
      lock->SetJointFlag(0);
      d = lock->Degree();
      k = lock->Dimension();
      n = lock->Count();
    }
    // Each split adds `degree` points: a cubic segment of 4 points split twice grows to 4 + 3 * 2
    // = 10.
    const int32_t grown = n + d * static_cast<int32_t>(splits.size());
    if (MemHandleResize(&profile, CurveDataSize(grown, k)) != 0) return finish(0);
    const CurveDataLock lock(profile);
    // From the last split back, so that earlier indices stay valid; a split in a
    // segment already cut after it lands in the piece before that cut.
    for (size_t i = splits.size(); i-- > 0;) {
      double at = splits[i].at;
      // With splits at 0.5 and 0.75, the cut at 0.75 comes first; the earlier one is then 0.5 /
      // 0.75, or two thirds, of the remaining piece.
      if (i + 1 < splits.size() && splits[i + 1].segment == splits[i].segment) at /= splits[i + 1].at;
      SplitSegmentInPlace(*lock, splits[i].segment, at);
    }
  }
  if (offsetCurve == 0) return finish(0);
  int32_t columns = 0, degree = 0;
  {
    const CurveDataLock a(profile), o(offsetCurve);
    if (a->Count() != o->Count()) {
      PostSurfaceError(kBevelErrOffsetMismatch);
      return finish(0);
    }
    columns = a->Count();
    degree = a->Degree();
  }
  // A band adds three rows, not four, because it shares its border row with the wall.
  const int32_t rows = 4 + (front ? 3 : 0) + (back ? 3 : 0);
  const MemHandle grid = NewPatchGrid(3, degree, rows, columns, 0);
  if (grid == 0) return finish(0);
  {
    const CurveDataLock a(profile), o(offsetCurve);
    void* g = MemHandleLock(grid);
    const int32_t ka = a->Dimension(), ko = o->Dimension();
    for (int32_t j = 0; j < columns; ++j) {
      const double* kp = a->Points() + static_cast<int64_t>(j) * ka;
      const double* op = o->Points() + static_cast<int64_t>(j) * ko;
      const double K[3] = {kp[0], kp[1], 0.0}, O[3] = {op[0], op[1], 0.0};
      int32_t r = 0;
      // Rows are filled in call order, so the calls below must run from front to back.
      auto put = [&](double x, double y, double z) {
        double* p = reinterpret_cast<double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, r++, j));
        p[0] = x;
        p[1] = y;
        p[2] = z;
      };
      if (front) {
        if (hard) {
          const double e[3] = {(O[0] - K[0]) / 3, (O[1] - K[1]) / 3, s / 3};
          // Stops before the third step, since that point, O at depth s, is the wall's first row.
          for (int step = 0; step < 3; ++step) put(K[0] + step * e[0], K[1] + step * e[1], step * e[2]);
        } else {
          put(K[0], K[1], 0.0);
          // The rounded band leaves the profile within its plane and reaches the wall along the
          // extrusion, so it joins the wall smoothly. With f = 3 its depths are 0, 0, 1 and then 3
          // from the wall.
          put(K[0] + 2 * (O[0] - K[0]) / 3, K[1] + 2 * (O[1] - K[1]) / 3, 0.0);
          put(O[0], O[1], f / 3);
        }
      }
      // For length 10 with two bands of 2, middle is 6 and the wall rows lie at 2, 4, 6 and 8.
      for (int step = 0; step < 4; ++step) put(O[0], O[1], f + step * middle / 3);
      if (back) {
        const double top = f + middle + s;
        if (hard) {
          const double e[3] = {(K[0] - O[0]) / 3, (K[1] - O[1]) / 3, s / 3};
          for (int step = 1; step <= 3; ++step) put(O[0] + step * e[0], O[1] + step * e[1], f + middle + step * e[2]);
        } else {
          put(O[0], O[1], top - s / 3);
          put(K[0] + 2 * (O[0] - K[0]) / 3, K[1] + 2 * (O[1] - K[1]) / 3, top);
          put(K[0], K[1], top);
        }
      }
    }
    MemHandleUnlock(grid);
  }
  // Knots: the bands' share of the length along the extrusion, the profile's own
  // joint parameters (after the offset's splits) along it.
  const int32_t spansU = (rows - 1) / 3, spansV = (columns - 1) / degree;
  if (const MemHandle knots = MemNewHandle((spansU + 1 + spansV + 1) * static_cast<int32_t>(sizeof(double)))) {
    auto* t = static_cast<double*>(MemHandleDref(knots));
    int32_t i = 0;
    t[i++] = 0.0;
    // Length 10 with two bands of 2 gives 0, 0.2, 0.8, 1; at zero length the spans are equal
    // instead.
    if (front) t[i++] = length > 0.0 ? f / length : 1.0 / spansU;
    if (back) t[i++] = length > 0.0 ? (length - b) / length : 1.0 - 1.0 / spansU;
    t[i++] = 1.0;
    {
      const CurveDataLock lock(profile);
      ComputeJointParams(*lock, lock->Points(), spansV, t + i);
    }
    void* g = MemHandleDref(grid);
    // The grid holds one knot handle, so the previous one is released before the field is
    // overwritten.
    const MemHandle old = RecordGet<uint32_t>(g, kPatchOffKnots);
    if (old != 0) MemHandleRelease(old);
    RecordPut<uint32_t>(g, kPatchOffKnots, knots);
  } else {
    // A failed knot allocation posts the error, but the grid is still completed and returned.
    PostSurfaceError(kSurfErrMemory);
  }
  FindPatchCreases(grid);
  TransformPatchGrid(MemHandleDref(grid), inverse);
  // The bounds come last because the transform has just moved the points.
  UpdatePatchGridBounds(MemHandleDref(grid));
  return finish(grid);
}
