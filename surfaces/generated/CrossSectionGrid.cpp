/*
 * Builds a patch grid from two upright profiles and a plan curve by cutting, matching and
 * recombining curve data. MakeCrossSectionPatches cuts each profile by the plane of the other,
 * turns the four halves into downward curves of one height with matched joints, and hands them to
 * PatchesFromQuarterCurves. That function cuts the plan into quarters and, for each row of profile
 * points, stretches the quarters to the distances the halves have there. SplitClosedCurveByPlane
 * does the cutting for both steps and works on a copy, so the input curves stay with the caller.
 * ProfileScaleMatrix stands apart from this path and uses the same cut only to compare the heights
 * of two profiles.
 */
#include "surfaces/generated/CrossSectionGrid.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "curves/BezierEval.h"
#include "curves/CArc.h"
#include "curves/CurveData.h"
#include "curves/CurveSearch.h"
#include "curves/Glue.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/generated/CurveSetMatching.h"
#include "surfaces/patches/PatchShaping.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

namespace {

// Both the length of the parameter array in SplitClosedCurveByPlane and the limit passed along
// with it, so the two cannot drift apart.
constexpr int32_t kMaxCrossings = 64;
constexpr double kTwoPi = 6.283185307179586;

MemHandle Copy(MemHandle h) {
  if (h == 0) return 0;
  const CurveDataLock lock(h);
  return DuplicateCurveData(*lock);
}

// Zeroes the handle after freeing it, so the failure paths can release the same variable again
// without harm.
void Release(MemHandle* h) {
  if (*h != 0) ReleaseCurveData(*h);
  *h = 0;
}

// Evaluates into a buffer of the largest dimension, because curve points may hold more than the
// three coordinates that out has room for.
void PointOf(MemHandle h, double t, double* out) {
  const CurveDataLock lock(h);
  double p[kCurveMaxDimension] = {};
  EvalCurvePoint(*lock, t, p);
  VectCopy(3, p, out);
}

void Ends(MemHandle h, double* first, double* last) {
  const CurveDataLock lock(h);
  VectCopy(3, lock->Point(0), first);
  VectCopy(3, lock->Point(lock->Count() - 1), last);
}

// Callers take a result of zero length to mean that the curve has no plane.
void Normal(MemHandle h, double* out) {
  const CurveDataLock lock(h);
  CurveDataNormal(*lock, out, true, false);
}

void MidPointOf(MemHandle h, double* out) { PointOf(h, 0.5, out); }

}  // namespace

MemHandle UnitCircleData() {
  const double c[3] = {0, 0, 0}, n[3] = {0, 0, 1}, s[3] = {1, 0, 0};
  return MakeArcCurve(c, 1.0, n, s, kTwoPi, 0, 0);
}

// Among all crossings only the two with the least and greatest coordinate k become cuts, so a
// curve that crosses the plane more often still gives two pieces. The caller owns whatever is
// returned. A caller that needs two pieces must test both handles, since an uncut curve comes back
// whole in *positive with *negative 0.
void SplitClosedCurveByPlane(MemHandle data, const double* plane, int32_t k, MemHandle* positive, MemHandle* negative) {
  *positive = *negative = 0;
  MemHandle work = Copy(data);
  if (work == 0) return;
  double at[kMaxCrossings];
  int32_t count = CurvePlaneCrossings(&work, plane, at, kMaxCrossings);
  if (count <= 0) {
    *positive = work;
    return;
  }
  // The start and end of a closed curve are one crossing.
  if (count > 1 && FpSign(at[0]) == 0 && FpCmp(at[count - 1], 1.0) == 0) --count;
  int32_t low = 0, high = 0;
  double lowValue = 0.0, highValue = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    double p[3];
    PointOf(work, at[i], p);
    if (i == 0 || p[k] < lowValue) {
      low = i;
      lowValue = p[k];
    }
    if (i == 0 || p[k] > highValue) {
      high = i;
      highValue = p[k];
    }
  }
  MemHandle a = 0, b = 0;
  // One usable crossing allows only one cut: work keeps the part before it and b gets the part
  // after.
  if (low == high) {
    b = SplitCurveData(&work, at[low]);
    a = work;
  } else {
    const double t1 = std::min(at[low], at[high]), t2 = std::max(at[low], at[high]);
    int32_t segments = 0;
    {
      const CurveDataLock lock(work);
      segments = lock->Segments();
    }
    // [0, t1] stays in work, [t1, 1] goes on; that splits again at t2 in its own terms.
    MemHandle rest = SplitCurveData(&work, t1);
    if (rest == 0) {
      // t1 at the start: the curve begins on the plane.
      rest = work;
      work = 0;
    }
    // Turns a parameter of the whole curve into a segment index and a fraction within it. With 4
    // segments, t = 0.625 gives segment 2 and fraction 0.5. The min keeps t = 1 in the last
    // segment, with fraction 1.
    auto place = [&](double t, int32_t* j, double* u) {
      *j = std::min(static_cast<int32_t>(t * segments), segments - 1);
      *u = t * segments - *j;
    };
    int32_t j1 = 0, j2 = 0, restSegments = 1;
    double u1 = 0.0, u2 = 0.0;
    place(t1, &j1, &u1);
    place(t2, &j2, &u2);
    {
      const CurveDataLock lock(rest);
      restSegments = std::max(lock->Segments(), 1);
    }
    // Finds t2 again in the parameters of rest, which begins at t1. When both cuts lie in one
    // segment, the fraction is measured over what is left of it: u1 = 0.5 and u2 = 0.75 give 0.5.
    // Otherwise, with 4 segments in rest, t1 = 0.125 and t2 = 0.625 give (2 - 0 + 0.5) / 4 =
    // 0.625.
    const double within = j2 == j1 && FpCmp(u1, 1.0) < 0 ? (u2 - u1) / (1.0 - u1) : u2;
    const double local = std::clamp((j2 - j1 + within) / restSegments, 0.0, 1.0);
    MemHandle tail = SplitCurveData(&rest, local);
    a = rest;  // t1 .. t2
    // The piece from t2 to the end runs on through the start of the closed curve, so the part from
    // 0 to t1 is joined behind it to make one curve.
    if (tail != 0 && work != 0) {
      if (!AppendCurveData(&tail, work)) Release(&work);
      work = 0;
      b = tail;
    } else {
      b = tail != 0 ? tail : work;
    }
  }
  // A single piece is of no use to the callers, so it is freed and both results stay 0.
  if (a == 0 || b == 0) {
    Release(&a);
    Release(&b);
    return;
  }
  // The point fills the first three values and the first derivative the next three. The side is
  // chosen by whether that derivative at the start of a runs along the plane's normal.
  double d[2 * kCurveMaxDimension] = {};
  {
    const CurveDataLock lock(a);
    CurveDerivatives(*lock, 0.0, 1, d);
  }
  const double along = VectDot(3, d + 3, plane);
  if (FpRSign(along) > 0) {
    *positive = a;
    *negative = b;
  } else {
    *positive = b;
    *negative = a;
  }
}

// Tries the plan first and the unit circle second; a plan of 0 goes straight to the circle. The
// four entries of q must be 0 on entry, because a failed attempt releases all of them, including
// those it never set. On success the caller owns the quarters.
bool SplitCurveIntoQuarters(MemHandle plan, MemHandle* q) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    MemHandle source = attempt == 0 ? Copy(plan) : UnitCircleData();
    if (source == 0) continue;
    {
      // Quarters run counter-clockwise seen from +z.
      double n[3];
      Normal(source, n);
      if (n[2] < 0.0) {
        const CurveDataLock lock(source);
        ReverseCurveData(*lock);
      }
    }
    const double byX[4] = {1, 0, 0, 0};
    MemHandle right = 0, left = 0;
    SplitClosedCurveByPlane(source, byX, 1, &right, &left);
    Release(&source);
    bool ok = right != 0 && left != 0;
    if (ok) {
      double mid[3];
      MidPointOf(right, mid);
      // The split sorts its pieces by starting direction, not by where they lie, so the midpoint
      // decides which one is on the +x side.
      if (mid[0] < 0.0) std::swap(right, left);
      double a[3], b[3];
      Ends(right, a, b);
      // The second cut goes through the mean y of the right half's ends, not through y = 0, so a
      // plan that is off centre in y is still divided between its two crossings. Both halves use
      // the same m.
      const double m = (a[1] + b[1]) / 2;
      const double byY[4] = {0, 1, 0, -m};
      MemHandle up = 0, down = 0;
      for (int half = 0; half < 2 && ok; ++half) {
        SplitClosedCurveByPlane(half == 0 ? right : left, byY, 0, &up, &down);
        ok = up != 0 && down != 0;
        if (!ok) {
          Release(&up);
          Release(&down);
          break;
        }
        MidPointOf(up, mid);
        if (mid[1] < m) std::swap(up, down);
        if (half == 0) {
          q[0] = up;
          q[3] = down;
        } else {
          q[1] = up;
          q[2] = down;
        }
      }
    }
    // The halves were only copied by the second cuts, so they are still owned here and are freed
    // on success and failure alike.
    Release(&right);
    Release(&left);
    if (ok) {
      // Each quarter runs on round: +x to +y, +y to -x, -x to -y, -y to +x.
      const int axis[4][2] = {{0, 1}, {1, 0}, {0, 1}, {1, 0}};
      for (int i = 0; i < 4; ++i) {
        double first[3], last[3];
        Ends(q[i], first, last);
        const int from = axis[i][0];
        // A quarter must start at the end that lies further out along its starting axis. The first
        // quarter of the unit circle has x = 1 at one end and 0 at the other, so it is reversed if
        // it begins with the 0.
        if (std::fabs(first[from]) < std::fabs(last[from])) {
          const CurveDataLock lock(q[i]);
          ReverseCurveData(*lock);
        }
      }
      return true;
    }
    for (int i = 0; i < 4; ++i) Release(&q[i]);
  }
  return false;
}

// Row r is built from point r of all four halves, while the row count is read from b1 alone, so
// the others need at least as many points. The degree is likewise taken from the first quarter and
// used for the whole row.
MemHandle PatchesFromQuarterCurves(MemHandle b1, MemHandle c1, MemHandle b2, MemHandle c2, MemHandle plan) {
  MemHandle q[4] = {0, 0, 0, 0};
  if (!SplitCurveIntoQuarters(plan, q)) return 0;
  int32_t segments = 0, degree = 0, rows = 0, uStep = 0;
  for (int i = 0; i < 4; ++i) {
    const CurveDataLock lock(q[i]);
    segments += lock->Segments();
    if (i == 0) degree = lock->Degree();
  }
  {
    const CurveDataLock lock(b1);
    rows = lock->Count();
    uStep = lock->Degree();
  }
  // Neighbouring quarters share their joint column. Four quarters of one cubic segment each give 4
  // * 3 + 1 = 13 columns, the last one closing the round.
  const int32_t columns = segments * degree + 1;
  const MemHandle grid = NewPatchGrid(uStep, degree, rows, columns, 0);
  if (grid == 0) {
    for (auto& h : q) Release(&h);
    return 0;
  }
  {
    const CurveDataLock lb1(b1), lc1(c1), lb2(b2), lc2(c2);
    void* g = MemHandleLock(grid);
    for (int32_t r = 0; r < rows; ++r) {
      const double* f = lb1->Point(r);
      const double* in = lc1->Point(r);
      const double* gg = lb2->Point(r);
      const double* h = lc2->Point(r);
      // For each quarter: its extent in x and y, the x and y of its lower corner, then its start
      // and end height. Each end height equals the next quarter's start height, and the last
      // returns to f[2], so the row closes even when the four points differ in height.
      const double sizes[4][6] = {
          {f[0], in[1], 0.0, 0.0, f[2], in[2]},
          {-gg[0], in[1], gg[0], 0.0, in[2], gg[2]},
          {-gg[0], -h[1], gg[0], h[1], gg[2], h[2]},
          {f[0], -h[1], 0.0, h[1], h[2], f[2]},
      };
      int32_t column = 0;
      for (int i = 0; i < 4; ++i) {
        const CurveDataLock lq(q[i]);
        double lo[3], hi[3];
        CurveDataBounds(*lq, lo, hi);
        const double w = hi[0] - lo[0], hgt = hi[1] - lo[1];
        // Maps the quarter's own bounds onto the wanted extent. With bounds from 0 to 1, f[0] = 2
        // and in[1] = 3, the first quarter runs from (2, 0) to (0, 3). A quarter without extent
        // gets factor 0, which avoids the division and puts its points on the offset.
        const double sx = FpRSign(w) != 0 ? sizes[i][0] / w : 0.0, sy = FpRSign(hgt) != 0 ? sizes[i][1] / hgt : 0.0;
        const int32_t s = lq->Segments(), d = lq->Degree();
        const double rise = s > 0 ? (sizes[i][5] - sizes[i][4]) / s : 0.0;
        // Later quarters skip their first point, which the quarter before has already written.
        for (int32_t p = i == 0 ? 0 : 1; p < lq->Count(); ++p) {
          const double* src = lq->Point(p);
          // A segment's first two points at its start height, its last two at its end.
          const int32_t segment = std::min(p / d, s - 1), within = p - segment * d;
          // With two cubic segments rising from 4 to 6, the seven points get heights 4, 4, 5, 5,
          // 5, 6, 6. The points on both sides of a joint share its height, so the row passes
          // through it level.
          const double height = sizes[i][4] + rise * (segment + (2 * within >= d + 1 ? 1 : 0));
          double* out = reinterpret_cast<double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, column++));
          out[0] = (src[0] - lo[0]) * sx + sizes[i][2];
          out[1] = (src[1] - lo[1]) * sy + sizes[i][3];
          out[2] = height;
        }
      }
    }
    MemHandleUnlock(grid);
  }
  for (auto& h : q) Release(&h);
  // Creases and bounds are worked out from the stored points, so both steps have to follow the
  // filling of the grid.
  FindPatchCreases(grid);
  UpdatePatchGridBounds(MemHandleDref(grid));
  return grid;
}

namespace {

// The ends of the first half of the curve cut by the plane: the lower one and the
// height between them. False when the cut gives nothing.
bool CrossSectionHalfSpan(MemHandle data, const double* plane, double* lower, double* height) {
  MemHandle positive = 0, negative = 0;
  SplitClosedCurveByPlane(data, plane, 2, &positive, &negative);
  Release(&negative);
  if (positive == 0) return false;
  double a[3], b[3];
  Ends(positive, a, b);
  Release(&positive);
  VectCopy(3, a[2] <= b[2] ? a : b, lower);
  *height = std::fabs(b[2] - a[2]);
  return true;
}

}  // namespace

// The results are set to identity and zero first, so every early return leaves them defined. The
// bottom is stored before the heights are tested, and is therefore valid even when the matrix
// stays the identity.
void ProfileScaleMatrix(MemHandle first, MemHandle second, double* matrix, double* bottom) {
  MatIdent(4, matrix);
  VectClear(3, bottom);
  if (first == 0 || second == 0) return;
  double firstStart[3], secondStart[3], unused[3];
  Ends(first, firstStart, unused);
  Ends(second, secondStart, unused);
  // Each profile is cut where the other one stands: the first at the x of the second's start, the
  // second at the y of the first's start.
  const double byX[4] = {1, 0, 0, -secondStart[0]};
  double firstLow[3], firstHeight = 0.0;
  if (!CrossSectionHalfSpan(first, byX, firstLow, &firstHeight)) return;
  VectCopy(3, firstLow, bottom);
  if (FpRSign(firstHeight) == 0) return;
  const double byY[4] = {0, 1, 0, -firstStart[1]};
  double secondLow[3], secondHeight = 0.0;
  if (!CrossSectionHalfSpan(second, byY, secondLow, &secondHeight) || FpRSign(secondHeight) == 0) return;
  // Scaled about the axis, so only heights move.
  const double down[3] = {0, 0, -secondLow[2]}, up[3] = {0, 0, firstLow[2]};
  // If the first spans heights 2 to 8 and the second 1 to 4, k is 2: height 1 moves to 0, stays 0
  // and ends at 2, while height 4 ends at 8. The same k is passed for x, y and z.
  const double k = firstHeight / secondHeight, scale[3] = {k, k, k};
  double m[16], t[16];
  MatIdent(4, m);
  MatTranslate(4, m, down, t);
  MatScale(4, t, scale, m);
  MatTranslate(4, m, up, matrix);
}

MemHandle MakeCrossSectionPatches(MemHandle plan, MemHandle first, MemHandle second) {
  if (first == 0) return 0;
  double nb[3], nc[3], na[3] = {0, 0, 0};
  Normal(first, nb);
  if (FpRSign(VectMag(3, nb)) == 0) {
    PostSurfaceError(kXSecErrNoPlane);
    return 0;
  }
  if (plan != 0) Normal(plan, na);
  // A plan without a plane is treated like no plan, which leads to the unit circle further on.
  const MemHandle planUsed = plan != 0 && FpRSign(VectMag(3, na)) != 0 ? plan : 0;
  // Without a second profile the first stands in for it, turned a quarter about the
  // vertical so that the two planes cut each other.
  MemHandle turned = 0;
  if (second == 0) {
    turned = Copy(first);
    if (turned == 0) return 0;
    const double quarter[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const CurveDataLock lock(turned);
    TransformCurveData(*lock, quarter);
  }
  const MemHandle c = second != 0 ? second : turned;
  // Frees the turned copy on every return below; it holds 0 when the caller gave a second profile,
  // which is not freed.
  struct TurnedGuard {
    MemHandle h;
    ~TurnedGuard() {
      if (h != 0) ReleaseCurveData(h);
    }
  } turnedGuard{turned};
  Normal(c, nc);
  if (FpRSign(VectMag(3, nc)) == 0) {
    PostSurfaceError(kXSecErrNotCut);
    return 0;
  }
  double bStart[3], cStart[3], unused[3];
  Ends(first, bStart, unused);
  Ends(c, cStart, unused);
  // Each plane is the profile's normal with the offset that puts the profile's start point on it.
  const double planeB[4] = {nb[0], nb[1], nb[2], -VectDot(3, nb, bStart)};
  const double planeC[4] = {nc[0], nc[1], nc[2], -VectDot(3, nc, cStart)};
  // B cut by C's plane gives B1 and B2, C by B's plane C1 and C2.
  MemHandle halves[4] = {0, 0, 0, 0};
  SplitClosedCurveByPlane(first, planeC, 2, &halves[0], &halves[2]);
  SplitClosedCurveByPlane(c, planeB, 2, &halves[1], &halves[3]);
  // Frees the halves made so far and posts the code only if no error is pending, so a more precise
  // one from a called function is kept.
  auto fail = [&](int32_t code) -> MemHandle {
    for (auto& h : halves) Release(&h);
    if (!ErrAnyPending()) PostSurfaceError(code);
    return 0;
  };
  for (MemHandle h : halves)
    if (h == 0) return fail(kXSecErrNotCut);
  // In the common frame B1 is the half towards +x and C1 the half towards +y.
  {
    double mid[3];
    MidPointOf(halves[0], mid);
    if (mid[0] < 0.0) std::swap(halves[0], halves[2]);
    MidPointOf(halves[1], mid);
    if (mid[1] < 0.0) std::swap(halves[1], halves[3]);
  }
  // Every half runs downward.
  for (MemHandle h : halves) {
    double a[3], b[3];
    Ends(h, a, b);
    if (a[2] < b[2]) {
      const CurveDataLock lock(h);
      ReverseCurveData(*lock);
    }
  }
  // The joints are matched only once all halves run downward, since point r of each must mean the
  // same step down the profile when the rows are built.
  if (MergeCurveJoints(halves, 4) == 0 || MatchCurveSegments(halves, 4, nullptr) != 0) return fail(kXSecErrJoints);
  // Every half stretched to the height of B1.
  double top[3], bottom[3];
  Ends(halves[0], top, bottom);
  const double reference = top[2] - bottom[2];
  for (int i = 1; i < 4; ++i) {
    double a[3], b[3];
    Ends(halves[i], a, b);
    const double own = a[2] - b[2];
    if (FpRSign(own) == 0) continue;
    const double scale = reference / own;
    const CurveDataLock lock(halves[i]);
    for (int32_t p = 0; p < lock->Count(); ++p) {
      double* pt = lock->Point(p);
      // Moves the half's top to the top of B1 and scales from there. With B1 from 10 to 4 and a
      // half from 5 to 2, the scale is 6 / 3 = 2, so 5 becomes 10 and 2 becomes 4. Halves of no
      // height were skipped above, as the scale would divide by zero.
      pt[2] = scale * pt[2] + top[2] - scale * a[2];
    }
  }
  const MemHandle grid = PatchesFromQuarterCurves(halves[0], halves[1], halves[2], halves[3], planUsed);
  for (auto& h : halves) Release(&h);
  if (grid == 0 && !ErrAnyPending()) PostSurfaceError(kSurfErrMemory);
  return grid;
}
