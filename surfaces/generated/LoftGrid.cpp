/*
 * Stretches a cubic patch grid across an ordered list of profile curves. LoftPatches first lines
 * up the start points if asked, then gives the curves the same segments, and then works column by
 * column: the matching control point of each profile is collected, a curve is run through these
 * points, and its control points become one column of the grid. Creases, the closure word and the
 * bounds follow once the points are in. The curve data is changed in place and its handles may be
 * replaced, so locks are held for short blocks and taken afresh after such steps.
 */
#include "surfaces/generated/LoftGrid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "curves/BezierEval.h"
#include "curves/CurveData.h"
#include "curves/CurveEdit.h"
#include "curves/CurveSearch.h"
#include "curves/Glue.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/generated/CurveSetMatching.h"
#include "surfaces/generated/RevolvedGrids.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

namespace {

// Size of the parameter buffer in StartOnXAxis, passed along as the limit of the search.
constexpr int32_t kMaxCrossings = 128;

// An orthonormal frame carried from profile to profile: z is the profile's normal, and +X marks
// where a closed profile should start.
struct Frame {
  double axis[3][3];  // x, y, z
  double origin[3];
};

void Centre(const CurveData& rec, double* out) {
  double lo[3], hi[3];
  CurveDataBounds(rec, lo, hi);
  for (int k = 0; k < 3; ++k) out[k] = (lo[k] + hi[k]) / 2;
}

// A curve without a usable normal, such as a straight line, gets +Z, so callers can rely on a
// vector that is not zero.
void Normal(const CurveData& rec, double* out) {
  CurveDataNormal(rec, out, IsCurveDataClosed(rec), false);
  if (FpRSign(VectMag(3, out)) == 0) {
    out[0] = out[1] = 0.0;
    out[2] = 1.0;
  }
}

// Row-vector matrices: into the frame's coordinates, and back.
void ToFrame(const Frame& e, double* m) {
  for (int i = 0; i < 16; ++i) m[i] = 0.0;
  m[15] = 1.0;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) m[i * 4 + j] = e.axis[j][i];
    m[12 + j] = -VectDot(3, e.origin, e.axis[j]);
  }
}

void FromFrame(const Frame& e, double* m) {
  for (int i = 0; i < 16; ++i) m[i] = 0.0;
  m[15] = 1.0;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) m[j * 4 + i] = e.axis[j][i];
    m[12 + j] = e.origin[j];
  }
}

// v turned about the unit axis by the angle (Rodrigues).
void Rotate(const double* axis, double angle, double* v) {
  // The dot and cross products are taken before v is overwritten, so the turn works in place. X
  // turned about Z by a quarter turn has c = 0, s = 1 and d = 0, leaving the cross product Y.
  const double c = std::cos(angle), s = std::sin(angle), d = VectDot(3, axis, v);
  double cross[3];
  VectCross(axis, v, cross);
  for (int k = 0; k < 3; ++k) v[k] = v[k] * c + cross[k] * s + axis[k] * d * (1.0 - c);
}

bool FirstEqualsLast(const CurveData& rec) {
  // Exact equality, with no tolerance: a profile whose ends merely come close counts as open and
  // is not turned.
  return rec.Count() > 1 && VectDist(3, rec.Point(0), rec.Point(rec.Count() - 1)) == 0.0;
}

// The closed curve (in frame coordinates) made to start at its crossing of y = 0
// farthest out along +X.
void StartOnXAxis(MemHandle* h) {
  double at[kMaxCrossings];
  const double plane[4] = {0.0, 1.0, 0.0, 0.0};
  int32_t found = 0;
  {
    const CurveDataLock lock(*h);
    if (lock->Degree() != 3 || lock->Dimension() != 3) return;
    const double* p = lock->Point(0);
    // A start point on +X has angle 0 and needs no change.
    if (FpSign(std::atan2(p[1], p[0])) == 0) return;
  }
  found = CurvePlaneCrossings(h, plane, at, kMaxCrossings);
  if (found <= 0) return;
  double bestScore = 0.0, bestT = -1.0;
  {
    const CurveDataLock lock(*h);
    for (int32_t i = 0; i < found; ++i) {
      double out[2 * kCurveMaxDimension] = {};
      CurveDerivatives(*lock, at[i], 0, out);
      // On the plane y = 0 this is the distance along X, made negative on the -X side so that a
      // crossing on +X wins. Crossings at x = 3, -5 and 1 score 3, -5 and 1, and the first is
      // taken.
      double score = std::hypot(out[0], out[1]);
      if (out[0] < 0.0) score = -score;
      if (bestT < 0.0 || score > bestScore) {
        bestScore = score;
        bestT = at[i];
      }
    }
  }
  // Splitting changes *h, so a copy is kept to restore the curve if the halves cannot be joined
  // again.
  const MemHandle keep = [&] {
    const CurveDataLock lock(*h);
    return DuplicateCurveData(*lock);
  }();
  if (keep == 0) return;
  const MemHandle after = SplitCurveData(h, bestT);
  if (after == 0) {
    ReleaseCurveData(keep);
    return;
  }
  // The part after the split comes first and the part before it is appended. They meet at the old
  // start, which is also the old end because the curve is closed.
  MemHandle joined = after;
  if (!AppendCurveData(&joined, *h)) {
    ReleaseCurveData(joined);
    ReleaseCurveData(*h);
    *h = keep;
    return;
  }
  *h = joined;
  ReleaseCurveData(keep);
}

// Straight segments through the points with handles at one and two thirds.
std::vector<double> StraightThrough(const double* points, int32_t count, int32_t k) {
  // Three points per span plus the last one: values 0, 3 and 9 become the seven values 0, 1, 2, 3,
  // 5, 7, 9.
  std::vector<double> out(static_cast<size_t>((3 * (count - 1) + 1) * k));
  for (int32_t j = 0; j + 1 < count; ++j)
    for (int32_t c = 0; c < k; ++c) {
      const double a = points[j * k + c], b = points[(j + 1) * k + c];
      out[static_cast<size_t>((3 * j) * k + c)] = a;
      out[static_cast<size_t>((3 * j + 1) * k + c)] = a + (b - a) / 3;
      out[static_cast<size_t>((3 * j + 2) * k + c)] = a + 2 * (b - a) / 3;
    }
  // The loop writes the start and handles of each span, so the very last point is added here.
  for (int32_t c = 0; c < k; ++c) out[out.size() - static_cast<size_t>(k - c)] = points[(count - 1) * k + c];
  return out;
}

}  // namespace

void OrientLoftProfiles(MemHandle* curves, int32_t n) {
  if (curves == nullptr || n < 2 || curves[0] == 0) return;
  // The first profile sets the frame and is not changed itself. Its x axis points from the centre
  // to its start point and is then made square to the normal; if the two are parallel there is no
  // frame and the profiles stay as they are.
  Frame e{};
  {
    const CurveDataLock lock(curves[0]);
    if (lock->Count() < 1) return;
    Centre(*lock, e.origin);
    Normal(*lock, e.axis[2]);
    double x[3];
    VectSub(3, lock->Point(0), e.origin, x);
    if (FpRSign(VectMag(3, x)) == 0) {
      x[0] = 1.0;
      x[1] = x[2] = 0.0;
    }
    VectNormalize(3, x, 1.0, x);
    VectCross(e.axis[2], x, e.axis[1]);
    if (FpRSign(VectMag(3, e.axis[1])) == 0) return;
    VectNormalize(3, e.axis[1], 1.0, e.axis[1]);
    VectCross(e.axis[1], e.axis[2], e.axis[0]);
  }
  for (int32_t i = 1; i < n; ++i) {
    if (curves[i] == 0) continue;
    {
      const CurveDataLock lock(curves[i]);
      // An open profile is skipped and does not move the frame, so the next closed one is measured
      // from the last closed one before it.
      if (!FirstEqualsLast(*lock)) continue;
      double normal[3], g[3];
      Normal(*lock, normal);
      // The smallest turn from the previous normal to this one carries the frame.
      VectCross(e.axis[2], normal, g);
      if (FpRSign(VectMag(3, g)) != 0) {
        const double phi = std::acos(std::clamp(VectDot(3, e.axis[2], normal), -1.0, 1.0));
        if (FpSign(phi) != 0) {
          VectNormalize(3, g, 1.0, g);
          for (auto& axis : e.axis) Rotate(g, phi, axis);
        }
      }
      Centre(*lock, e.origin);
      double h[16];
      ToFrame(e, h);
      TransformCurveData(*lock, h);
    }
    // This may replace the handle, so the lock above has ended and a new one is taken for the way
    // back.
    StartOnXAxis(&curves[i]);
    double back[16];
    FromFrame(e, back);
    const CurveDataLock lock(curves[i]);
    TransformCurveData(*lock, back);
  }
}

int32_t LoftClosureWord(MemHandle* curves, int32_t n, bool closed) {
  // Starts with the bits a perfect set would have and takes them away. One open profile clears
  // both V bits, one corner at a seam clears the smooth bit, and the U bits depend on closed
  // alone.
  int32_t word = closed ? (kGridClosedV | kGridSmoothV | kGridClosedU | kGridSmoothU) : (kGridClosedV | kGridSmoothV);
  for (int32_t i = 0; i < n; ++i) {
    const CurveDataLock lock(curves[i]);
    if (!lock.Valid()) continue;
    if (!IsCurveDataClosed(*lock)) {
      word &= ~(kGridClosedV | kGridSmoothV);
      continue;
    }
    double d0[2 * kCurveMaxDimension] = {}, d1[2 * kCurveMaxDimension] = {};
    CurveDerivatives(*lock, 0.0, 1, d0);
    CurveDerivatives(*lock, 1.0, 1, d1);
    const int32_t k = lock->Dimension();
    const double* a = d0 + k;
    const double* b = d1 + k;
    const double la = VectMag(3, a), lb = VectMag(3, b);
    // Dividing by the lengths compares directions and not speeds: tangents (1,0,0) and (3,0,0) are
    // smooth, (1,0,0) and (0,2,0) are not. A zero tangent has no direction and counts as a corner.
    if (FpRSign(la) == 0 || FpRSign(lb) == 0 || FpCmp(VectDot(3, a, b) / (la * lb), 1.0) != 0) word &= ~kGridSmoothV;
  }
  return word;
}

MemHandle LoftPatches(MemHandle* curves, int32_t n, bool linear, bool merge, bool orient, bool closed) {
  if (curves == nullptr || n <= 0 || curves[0] == 0) return 0;
  if (n < 2) {
    PostSurfaceError(kMatchErrIncompatible);
    return 0;
  }
  if (orient) OrientLoftProfiles(curves, n);
  const bool compatible = merge ? MergeCurveJoints(curves, n) != 0 && MatchCurveSegments(curves, n, nullptr) == 0
                                : MatchCurveSegments(curves, n, nullptr) == 0;
  if (!compatible || ErrAnyPending()) {
    if (!ErrAnyPending()) PostSurfaceError(kMatchErrIncompatible);
    return 0;
  }
  int32_t degree = 0, t = 0, k = 0;
  {
    const CurveDataLock lock(curves[0]);
    degree = lock->Degree();
    t = lock->Count();
    k = lock->Dimension();
  }
  // The columns are read by index from each profile, so count, dimension and degree must agree
  // exactly before the grid is made.
  for (int32_t i = 1; i < n; ++i) {
    const CurveDataLock lock(curves[i]);
    if (lock->Count() != t || lock->Dimension() != k || lock->Degree() != degree) {
      PostSurfaceError(kMatchErrIncompatible);
      return 0;
    }
  }
  if (t < 2 || degree < 1 || k < 3 || k > 4) {
    PostSurfaceError(kMatchErrIncompatible);
    return 0;
  }
  // A cubic through n points has three control points per span and one more: four profiles give
  // ten rows.
  const int32_t rows = (n - 1) * 3 + 1;
  const MemHandle grid = NewPatchGrid(3, degree, rows, t, k == 4 ? 1 : 0);
  if (grid == 0) return 0;
  std::vector<double> points(static_cast<size_t>(n * k));
  for (int32_t column = 0; column < t; ++column) {
    for (int32_t i = 0; i < n; ++i) {
      const CurveDataLock lock(curves[i]);
      std::copy(lock->Point(column), lock->Point(column) + k, points.begin() + static_cast<std::ptrdiff_t>(i * k));
    }
    std::vector<double> through;
    if (linear) {
      through = StraightThrough(points.data(), n, k);
    } else {
      const MemHandle curve = BezierThroughPoints(points.data(), n, k, 0, nullptr, 0, closed);
      if (curve == 0) {
        FreePatchGrid(grid);
        if (!ErrAnyPending()) PostSurfaceError(kSurfErrMemory);
        return 0;
      }
      {
        const CurveDataLock lock(curve);
        // A curve with another number of rows would not fit the grid, so it leaves through empty
        // and the loft fails below.
        if (lock->Count() == rows && lock->Dimension() == k)
          through.assign(lock->Points(), lock->Points() + static_cast<std::ptrdiff_t>(rows * k));
      }
      ReleaseCurveData(curve);
      if (through.empty()) {
        FreePatchGrid(grid);
        PostSurfaceError(kSurfErrMemory);
        return 0;
      }
    }
    void* g = MemHandleLock(grid);
    for (int32_t r = 0; r < rows; ++r)
      std::copy(through.begin() + static_cast<std::ptrdiff_t>(r * k), through.begin() + static_cast<std::ptrdiff_t>((r + 1) * k),
                reinterpret_cast<double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, column)));
    MemHandleUnlock(grid);
  }
  // Creases along the profiles wherever any profile has a corner; across them at
  // every inner profile of a straight loft.
  for (int32_t i = 0; i < n; ++i) {
    const CurveDataLock lock(curves[i]);
    AddProfileCreases(grid, *lock, 1);
  }
  // The first and last profiles are edges of the grid and get no crease: with four profiles, 1 and
  // 2 are creased.
  if (linear)
    for (int32_t i = 1; i + 1 < n; ++i) AddPatchCrease(grid, 0, i);
  RecordPut<int32_t>(MemHandleDref(grid), kPatchOffClosure, LoftClosureWord(curves, n, closed));
  UpdatePatchGridBounds(MemHandleDref(grid));
  if (ErrAnyPending()) {
    FreePatchGrid(grid);
    return 0;
  }
  return grid;
}
