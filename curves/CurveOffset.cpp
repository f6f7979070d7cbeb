/*
 * Builds a cubic curve at a signed distance beside a given one, and the parallel of a polyline.
 * OffsetBezierCurve cleans and checks the input, then walks its segments in order: a straight one
 * is moved as a whole, a curved one is sampled and refitted piece by piece, and ends at corners
 * are trimmed or extended before a piece is appended. The pieces gather in a point buffer that is
 * written to the memory handle after the walk. Tangent continuity, the last curvature sign and the
 * cusp joints pass from segment to segment, so the order matters. ParallelPolyline uses none of
 * this state.
 */
#include "curves/CurveOffset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/GlobVars.h"
#include "curves/BezierEval.h"
#include "curves/CurveEdit.h"
#include "curves/CurveFit.h"
#include "curves/CurveSearch.h"
#include "curves/GeomHelpers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"

namespace {

constexpr int32_t kDim = 3;
// Refits, halvings and moves onto a cusp all draw on this one budget for a piece.
constexpr int32_t kFitAttempts = 10;
// Thirty steps of 0.01 look at most 0.3 of the parameter range away from a place without
// curvature.
constexpr int32_t kCurvatureSteps = 30;
constexpr double kCurvatureStep = 0.01;
// Enough halvings to bring a parameter bracket below the library's tolerance.
constexpr int32_t kBisections = 60;

OffsetHook gOffsetHook = nullptr;
// Cusp mode is on by default and switched off for the duration of a call with a
// non-zero flag.
bool gCuspMode = true;

// Turns cusp mode back on at each return of OffsetBezierCurve, the early ones included.
struct CuspModeReset {
  ~CuspModeReset() { gCuspMode = true; }
};

double Len3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
bool NonZero(const double* v) { return FpRSign(Len3(v)) != 0; }

// Evaluates into a buffer of the largest dimension, since a record may hold more than three
// coordinates, and hands on the first three.
void FirstDerivative(const CurveData& rec, int32_t segment, double u, double* out) {
  double d1[kCurveMaxDimension] = {};
  EvalSegmentDerivs(rec, rec.SegmentPoints(segment), u, nullptr, d1, nullptr);
  VectCopy(kDim, d1, out);
}

// The sign of (radius of curvature - d) at u; an uncurved place has an unbounded
// radius.
int32_t CurvatureSign(const CurveData& rec, const double* points, double u, double d) {
  // The point, the first and the second derivative lie k reals apart. With a first derivative of
  // length 2 and a cross product of length 4 the radius is 8 / 4 = 2, so d = 1 gives 1 and d = 3
  // gives -1.
  double der[3 * kCurveMaxDimension] = {};
  SegmentDerivatives(rec, points, u, 2, der);
  const int32_t k = rec.Dimension();
  double c[3];
  VectCross(der + k, der + 2 * k, c);
  const double lc = Len3(c);
  if (FpRSign(lc) == 0) return 1;
  const double l1 = Len3(der + k);
  return FpRSign(l1 * l1 * l1 / lc - d);
}

// A cubic 3D header for the fitter.
struct CubicHeader {
  // The record works on these bytes, so they are declared, and zeroed, ahead of it.
  alignas(8) uint8_t bytes[kCurveHeaderSize] = {};
  CurveData rec{bytes};
  CubicHeader() {
    rec.SetDegree(3);
    rec.SetDimension(kDim);
  }
};

// The offset under construction: points of three reals, the first a placeholder
// until the first segment arrives, and the handle that will hold them, grown one
// segment at a time.
class OffsetOutput {
 public:
  // Starts with room for one piece per input segment: 2 segments need 3 * 2 + 1 = 7 points.
  // Reserve enlarges the handle when curved segments break into more pieces.
  bool Allocate(int32_t inputSegments) {
    handle_ = MemNewHandle(CurveDataSize(3 * inputSegments + 1, kDim));
    if (handle_ == 0) return false;
    points_.assign(kDim, 0.0);
    return true;
  }
  MemHandle Handle() const { return handle_; }
  // Passes ownership to the caller. The class has no destructor that frees the handle, so whoever
  // ends the work must take it out and keep or release it.
  MemHandle Release() {
    const MemHandle h = handle_;
    handle_ = 0;
    return h;
  }
  // Counts the placeholder too: 1 means that nothing has been appended yet, then 4, 7 and so on.
  int32_t Count() const { return static_cast<int32_t>(points_.size() / kDim); }
  // Points into the buffer, so the address holds only until the next Append.
  const double* Last() const { return points_.data() + points_.size() - kDim; }
  const double* PointAt(int32_t i) const { return points_.data() + static_cast<size_t>(i) * kDim; }
  // Room for one more segment; false (13/3) when the handle cannot grow.
  bool Reserve() {
    // The handle grows in step with the buffer although the points are copied later; Store can
    // then write without a memory check of its own.
    const int32_t needed = CurveDataSize(Count() + 3, kDim);
    if (MemHandleSize(handle_) >= needed) return true;
    if (MemHandleResize(&handle_, needed) != 0) {
      PostError(kErrTools, kToolErrNoMemory);
      return false;
    }
    return true;
  }
  // The segment's first point replaces the last point written.
  bool Append(const double* q) {
    if (!Reserve()) return false;
    // Neighbouring pieces share one stored joint and the later piece decides where it lies. When a
    // segment between them was left out, this also closes the gap.
    std::copy(q, q + kDim, points_.end() - kDim);
    points_.insert(points_.end(), q + kDim, q + 4 * kDim);
    ++segments_;
    return true;
  }
  // Copies p into q first, so p may point into the buffer that Append is about to enlarge.
  bool AppendCopies(const double* p) {
    double q[4 * kDim];
    for (int32_t j = 0; j < 4; ++j) VectCopy(kDim, p, q + j * kDim);
    return Append(q);
  }
  int32_t Segments() const { return segments_; }
  // Moves both ends to their midpoint, so that a closed input gives ends that are equal to the
  // last bit. Ends at x = 0 and x = 0.002 both land on 0.001.
  void CloseEnds() {
    if (Count() < 4) return;
    double mid[kDim];
    MidPoint(kDim, points_.data(), Last(), mid);
    std::copy(mid, mid + kDim, points_.begin());
    std::copy(mid, mid + kDim, points_.end() - kDim);
  }
  // Writes the header and the points into the handle.
  void Store() const {
    // Relies on Allocate or Reserve having made room for Count() points.
    CurveDataLock lock(handle_);
    const CurveData& rec = *lock;
    rec.SetDegree(3);
    rec.SetDimension(kDim);
    rec.SetRational(0);
    rec.SetCount(Count());
    std::copy(points_.begin(), points_.end(), rec.Points());
  }

 private:
  MemHandle handle_ = 0;
  std::vector<double> points_;
  // Pieces appended so far, which is also the number of the output joint at the end of the latest
  // one.
  int32_t segments_ = 0;
};

// Appends the offset of one straight segment; false when the offset must end.
bool OffsetStraightSegment(const CurveData& rec, int32_t i, double d, bool wantStart, bool wantEnd, int32_t flag,
                           OffsetOutput& out) {
  const double* seg = rec.SegmentPoints(i);
  double p0[kCurveMaxDimension] = {}, t[kCurveMaxDimension] = {};
  EvalSegmentDerivs(rec, seg, 0.0, p0, t, nullptr);
  // Without a tangent there is no side to offset to; the segment is passed over and the walk goes
  // on.
  if (!FindStartTangent(rec, i, t)) return true;
  // Z x T has no z part, so the offset keeps the height of the input. A segment that runs along z
  // gives a zero normal and is passed over as well.
  double n[3] = {-t[1], t[0], 0.0};
  const double ln = Len3(n);
  if (FpRSign(ln) == 0) return true;
  double o0[kDim];
  for (int32_t c = 0; c < kDim; ++c) o0[c] = p0[c] + d * n[c] / ln;
  const double* pd = rec.Point(i * rec.Degree() + rec.Degree());
  double q[4 * kDim];
  // Control points at thirds of the chord make a straight cubic of even speed. From (0,0) to (3,0)
  // with d = 1 they are (0,1), (1,1), (2,1) and (3,1).
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t c = 0; c < kDim; ++c) q[j * kDim + c] = o0[c] + j * (pd[c] - p0[c]) / 3.0;
  bool joined = true;
  if (wantStart) joined = JoinOffsetCorner(rec, i, q, 0, d) != 0;
  if (joined && wantEnd) joined = JoinOffsetCorner(rec, i, q, 1, d) != 0;
  // A failed join drops the segment in cusp mode. With a non-zero flag it leaves four equal
  // points, so the segment still has a place in the output.
  if (joined) return out.Append(q);
  if (flag != 0) return out.AppendCopies(out.Count() > 1 ? out.Last() : o0);
  return true;
}

// kStop ends the walk over the input, but pieces already appended may still become the result.
enum class SegmentEnd { kNext, kStop };

// Lives through the whole walk: what one curved segment leaves here steers the fit of the next.
struct CurvedState {
  bool continuity = false;
  // Curvature sign at the end of the latest piece; a start tangent is taken over only when the new
  // piece begins with the same sign.
  int32_t previousSign = 0;
  std::vector<int32_t> cuspJoints;  // output joints where a cusp cut the offset
};

// Fits the pieces of one curved segment (the remaining part R is refitted until it
// is used up).
SegmentEnd OffsetCurvedSegment(const CurveData& rec, int32_t i, double d, double tol, bool wantStart, bool wantEnd,
                               int32_t flag, OffsetOutput& out, CurvedState& st) {
  const int32_t k = rec.Dimension(), deg = rec.Degree();
  double r[(kCurveMaxDegree + 1) * kCurveMaxDimension] = {};
  // The remaining part is cut down in this copy. The corner joins go on using the untouched input
  // through rec and i.
  VectCopy((deg + 1) * k, rec.SegmentPoints(i), r);
  CubicHeader cubic;
  double s[5][kDim], s0[kDim];
  int32_t sg[5] = {}, sigma0 = 0;
  if (!OffsetPointAt(rec, r, 0.0, d, s0, &sigma0)) return flag == 0 ? SegmentEnd::kNext : SegmentEnd::kStop;
  bool firstPiece = true;
  for (;;) {
    const double* tangent = nullptr;
    double tan[kDim];
    // The new piece leaves in the direction of the last control leg written, which keeps the joint
    // smooth. After a cusp or a failed fit the fitter chooses its own start tangent.
    if (st.continuity && st.previousSign == sigma0 && out.Count() >= 4) {
      VectSub(kDim, out.Last(), out.PointAt(out.Count() - 2), tan);
      if (NonZero(tan)) tangent = tan;
    }
    // h is the sample spacing within the remaining part, so a piece covers 4 * h of it; 0.25 tries
    // all of it at once.
    double h = 0.25, q[4 * kDim];
    bool fitted = false, cusp = false, forceZero = false;
    for (int32_t attempt = 0; attempt < kFitAttempts && !fitted; ++attempt) {
      VectCopy(kDim, s0, s[0]);
      sg[0] = sigma0;
      int32_t last = 4, lastSign = sigma0;
      cusp = false;
      for (int32_t j = 1; j <= 4; ++j) {
        if (!OffsetPointAt(rec, r, j * h, d, s[j], &sg[j]))
          return flag == 0 ? SegmentEnd::kNext : SegmentEnd::kStop;
        // The bisection put this sample on the spot where the radius equals d. Rounding could
        // still give it a sign and start the search again, so it is set to zero.
        if (j == 4 && forceZero) sg[j] = 0;
        lastSign = sg[j];
        // A start sign of 0 follows a cut at a cusp. From there only a new zero counts as
        // critical, otherwise the piece would be cut again as it leaves the cusp.
        const bool critical = sg[j] == 0 || (sg[j] != sigma0 && sigma0 != 0);
        if (gCuspMode && critical) {
          last = j;
          cusp = true;
          break;
        }
      }
      forceZero = false;
      // A zero before the fourth sample becomes the end of the piece. Found at the second sample
      // with h = 0.25, it gives h = 2 * 0.25 / 4 = 0.125, and the next attempt ends at 0.5.
      if (lastSign == 0 && last < 4) {
        h = last * h / 4.0;
        continue;
      }
      if (gCuspMode && cusp && sg[last] != 0 && sigma0 != 0 && sg[last] != sigma0) {
        // The radius of curvature passes d between the last two samples: find where.
        double lo = (last - 1) * h, hi = last * h;
        // Keeps the start sign at lo and the other at hi. The place found becomes the fourth
        // sample: 0.6 gives h = 0.15.
        for (int32_t b = 0; b < kBisections; ++b) {
          const double mid = 0.5 * (lo + hi);
          const int32_t m = CurvatureSign(rec, r, mid, d);
          if (m == 0) {
            h = mid / 4.0;
            forceZero = true;
            break;
          }
          (m == sigma0 ? lo : hi) = mid;
          if (FpSign(hi - lo) == 0 || b + 1 == kBisections) {
            h = (lo + hi) / 8.0;
            forceZero = true;
            break;
          }
        }
        continue;
      }
      // The samples are evenly spaced in the parameter, and so are the values handed to the
      // fitter.
      double params[5] = {0.0, 0.25, 0.5, 0.75, 1.0};
      const double err = FitBezierSegment(&s[0][0], 5, tol, cubic.rec, q, tangent, nullptr, params);
      if (GetErrorFlag() != 0 || ErrGet(kErrMemory) != 0) return flag == 0 ? SegmentEnd::kNext : SegmentEnd::kStop;
      // The test for a finite error keeps a failed fit from passing as a good one.
      if (std::isfinite(err) && err <= tol) {
        fitted = true;
      } else {
        // Half the length is easier to fit; the shorter piece no longer reaches the cusp, so the
        // mark goes too.
        h /= 2.0;
        cusp = false;
      }
    }
    if (!fitted) {
      st.continuity = false;
      return flag == 0 ? SegmentEnd::kNext : SegmentEnd::kStop;
    }
    const double f = 4.0 * h;
    // The next piece starts from this very sample and sign, taken before a join can move the
    // fitted points.
    VectCopy(kDim, s[4], s0);
    sigma0 = sg[4];
    st.previousSign = sg[4];
    bool joined = true;
    // Only the outer ends of the input segment can be corners; cuts between its pieces need no
    // join.
    if (firstPiece && wantStart) joined = JoinOffsetCorner(rec, i, q, 0, d) != 0;
    firstPiece = false;
    // A failed join at the start gives up the whole segment, so it counts as the last piece.
    const bool lastPiece = !joined || f >= 1.0;
    if (lastPiece) {
      if (joined && wantEnd) joined = JoinOffsetCorner(rec, i, q, 1, d) != 0;
      bool ok = true;
      if (joined)
        ok = out.Append(q);
      else if (flag != 0)
        ok = out.AppendCopies(out.Count() > 1 ? out.Last() : q);
      if (!ok) return SegmentEnd::kStop;
    } else {
      if (!out.Append(q)) return SegmentEnd::kStop;
      // The hook gets copies, so writing through its pointers does not disturb the loop.
      if (gOffsetHook != nullptr) {
        int16_t index = static_cast<int16_t>(i);
        double fraction = f;
        gOffsetHook(&index, &fraction);
      }
      // Keeps the part after f, whose parameter runs from 0 to 1 again. Two pieces of f = 0.5
      // therefore end at 0.5 and 0.75 of the input segment.
      EvalBezier(rec, r, f, nullptr, r);
    }
    if (cusp) {
      st.continuity = false;
      st.cuspJoints.push_back(out.Segments());
    } else {
      st.continuity = true;
    }
    if (lastPiece) return SegmentEnd::kNext;
  }
}

}  // namespace

void SetOffsetHook(OffsetHook hook) { gOffsetHook = hook; }

// The caller must set tangent beforehand, since a non-zero one is kept. The search goes forward
// from 0.1 to 1.0, then back through the previous segment from 0.9 to 0.
int32_t FindStartTangent(const CurveData& rec, int32_t a, double* tangent) {
  if (NonZero(tangent)) return 1;
  const int32_t s = rec.Segments();
  if (a >= 0 && a < s) {
    for (int32_t j = 1; j <= 10; ++j) {
      FirstDerivative(rec, a, j / 10.0, tangent);
      if (NonZero(tangent)) return 1;
    }
  }
  // a may equal the segment count here, which asks for the tangent at the very end of the curve.
  if (a > 0 && a - 1 < s) {
    for (int32_t j = 9; j >= 0; --j) {
      FirstDerivative(rec, a - 1, j / 10.0, tangent);
      if (NonZero(tangent)) return 1;
    }
  }
  return 0;
}

// The mirror of FindStartTangent: back through the segment from 0.9 to 0, then forward into the
// next one. It does not wrap round a closed curve.
int32_t FindEndTangent(const CurveData& rec, int32_t a, double* tangent) {
  if (NonZero(tangent)) return 1;
  const int32_t s = rec.Segments();
  if (a >= 0 && a < s) {
    for (int32_t j = 9; j >= 0; --j) {
      FirstDerivative(rec, a, j / 10.0, tangent);
      if (NonZero(tangent)) return 1;
    }
  }
  if (a >= 0 && a + 1 < s) {
    for (int32_t j = 1; j <= 10; ++j) {
      FirstDerivative(rec, a + 1, j / 10.0, tangent);
      if (NonZero(tangent)) return 1;
    }
  }
  return 0;
}

// On a counterclockwise circle of radius 2 the point (2,0) with d = 1 moves to (1,0) with sign 1;
// d = 3 passes the centre and gives -1. When the answer is 0, out may already have been written,
// while sign is untouched.
int32_t OffsetPointAt(const CurveData& rec, const double* points, double t, double d, double* out, int32_t* sign) {
  double p[kCurveMaxDimension] = {}, d1[kCurveMaxDimension] = {}, d2[kCurveMaxDimension] = {}, c[3];
  EvalSegmentDerivs(rec, points, t, p, d1, d2);
  VectCross(d1, d2, c);
  if (FpRSign(Len3(c)) == 0) {
    // An inflection or a straight stretch: look a little further for a curvature.
    double step = kCurvatureStep, u = t;
    bool turned = false;
    // Walks upward first and turns once at the end of the range: from 0.95 it climbs towards 1,
    // then goes on downward from 0.94. Both ways share the thirty steps. The point stays the one
    // at t; the normal and the radius come from the place found.
    for (int32_t n = 0; n < kCurvatureSteps && FpRSign(Len3(c)) == 0; ++n) {
      u += step;
      if (u < 0.0 || u > 1.0) {
        if (turned) break;
        turned = true;
        step = -step;
        u = t + step;
        if (u < 0.0 || u > 1.0) break;
      }
      EvalSegmentDerivs(rec, points, u, nullptr, d1, d2);
      VectCross(d1, d2, c);
    }
    if (FpRSign(Len3(c)) == 0) return 0;
  }
  const double n[3] = {-d1[1], d1[0], 0.0};
  const double ln = Len3(n), lc = Len3(c), l1 = Len3(d1);
  if (FpRSign(ln) == 0) return 0;
  out[0] = p[0] + d * n[0] / ln;
  out[1] = p[1] + d * n[1] / ln;
  out[2] = p[2];
  const double rho = l1 * l1 * l1 / lc;
  if (!std::isfinite(out[0]) || !std::isfinite(out[1]) || !std::isfinite(rho)) return 0;
  *sign = FpRSign(rho - d);
  return 1;
}

int32_t JoinOffsetCorner(const CurveData& rec, int32_t a, double* q, int32_t end, double d) {
  const int32_t s = rec.Segments(), deg = rec.Degree();
  if (a < 0 || a >= s) return 0;
  double joint[kDim], in[kDim] = {}, out[kDim] = {};
  if (end == 1) {
    VectCopy(kDim, rec.Point((a + 1) * deg), joint);
    FirstDerivative(rec, a, 1.0, in);
    // Past either end the neighbour is the segment at the other end, which serves the seam of a
    // closed curve.
    const int32_t b = a + 1 < s ? a + 1 : 0;
    FirstDerivative(rec, b, 0.0, out);
    if (!FindEndTangent(rec, a, in) || !FindStartTangent(rec, b, out)) return 0;
  } else {
    VectCopy(kDim, rec.Point(a * deg), joint);
    FirstDerivative(rec, a, 0.0, out);
    const int32_t b = a > 0 ? a - 1 : s - 1;
    FirstDerivative(rec, b, 1.0, in);
    if (!FindStartTangent(rec, a, out) || !FindEndTangent(rec, b, in)) return 0;
  }
  // Unit lengths make the sum bisect the angle, however fast the two segments run.
  VectNormalize(kDim, in, 1.0, in);
  VectNormalize(kDim, out, 1.0, out);
  double plane[4];
  VectAdd(kDim, in, out, plane);
  // The path turns straight back: no plane bisects the joint.
  if (FpRSign(Len3(plane)) == 0) return 0;
  VectNormalize(kDim, plane, 1.0, plane);
  plane[3] = -VectDot(kDim, plane, joint);
  // Positive when the offset lies on the side the path turns to. Going from +x to +y the cross
  // product is 1, so d = 2 trims and d = -2 extends.
  const double turn = (in[0] * out[1] - in[1] * out[0]) * d;
  if (FpRSign(turn) > 0) {
    // Inside the turn the neighbouring offsets overlap: trim at the plane.
    double u = 0.0;
    if (SegmentPlaneCrossings(rec, q, plane, &u, 1) == 0) return 0;
    // The end of a segment keeps the part before the crossing, the start keeps the part after it.
    if (end == 1)
      EvalBezier(rec, q, u, q, nullptr);
    else
      EvalBezier(rec, q, u, nullptr, q);
    return 1;
  }
  // Outside the turn a gap opens: extend the end along its own tangent.
  double* p = end == 1 ? q + 3 * kDim : q;
  double hit[3];
  // Moves the end point alone. If the line misses the plane the point stays where it is, and the
  // join still counts as done.
  if (LineIntersectPlane(p, end == 1 ? in : out, plane, hit) != 0) VectCopy(kDim, hit, p);
  return 1;
}

MemHandle OffsetBezierCurve(MemHandle* input, double d, double tol, int32_t flag) {
  gCuspMode = flag == 0;
  CuspModeReset resetCusp;
  if (input == nullptr || *input == 0 || !MemHandleValid(*input)) return 0;
  if (!std::isfinite(d) || !std::isfinite(tol) || tol < 0.0) {
    PostError(kErrTools, kToolErrParamRange);
    return 0;
  }
  // Takes the address of the handle, so it has to run before the data is locked and the segments
  // are counted.
  RemoveDegenerateSegments(input);
  CurveDataLock lock(*input);
  if (!lock.Valid()) return 0;
  const CurveData& rec = *lock;
  const int32_t s = rec.Segments();
  if (rec.Dimension() != kDim || rec.Rational() != 0 || rec.Degree() < 1 || rec.Degree() > 3) {
    PostError(kErrTools, kToolErrNotCubic3D);
    return 0;
  }
  if (s < 1) return 0;
  const bool closed = FpRSign(VectDist(kDim, rec.Point(0), rec.Point(rec.Count() - 1))) == 0;
  // A closed curve whose tangents run on across the seam needs no join there.
  const bool smooth = closed && EndTangentsContinue(rec);

  OffsetOutput out;
  if (!out.Allocate(s)) {
    PostError(kErrTools, kToolErrNoMemory);
    return 0;
  }
  const bool hasCorners = rec.CornerCount() > 0 && rec.CornerHandle() != 0;
  std::vector<double> table;
  if (hasCorners) {
    // One parameter per joint, both ends included: the stored table when the record says it has
    // one, otherwise computed values.
    table.assign(static_cast<size_t>(s) + 1, 0.0);
    if (rec.JointFlag() != 0)
      std::copy(rec.JointTable(), rec.JointTable() + s + 1, table.begin());
    else
      ComputeJointParams(rec, rec.Points(), s, table.data());
  }
  auto cornerAt = [&](int32_t joint) { return hasCorners && FindCornerParam(rec, table[joint]) >= 0; };

  CurvedState st;
  bool stopped = false;
  for (int32_t i = 0; i < s && !stopped; ++i) {
    const bool startCorner = cornerAt(i);
    if (startCorner) st.continuity = false;
    const bool wantStart = (i == 0 && closed && !smooth) || startCorner;
    bool wantEnd = (i == s - 1 && closed && !smooth) || cornerAt(i + 1);
    const double* seg = rec.SegmentPoints(i);
    if (IsSegmentStraight(rec, seg)) {
      // A lone closed segment is its own neighbour at the seam, so it is joined at its start only.
      if (i == 0 && i == s - 1 && closed) wantEnd = false;
      const int32_t before = out.Segments();
      stopped = !OffsetStraightSegment(rec, i, d, wantStart, wantEnd, flag, out);
      // A segment without a tangent contributes nothing and breaks the continuity.
      st.continuity = out.Segments() > before || flag == 0;
      st.previousSign = 0;
    } else {
      stopped = OffsetCurvedSegment(rec, i, d, tol, wantStart, wantEnd, flag, out, st) == SegmentEnd::kStop;
    }
    if (ErrGet(kErrMemory) != 0) stopped = true;
  }

  // A walk that stopped early still gives a result if it made a piece and no error is pending.
  bool failed = out.Segments() == 0 || ErrGet(kErrMemory) != 0 || GetErrorFlag() != 0;
  if (!failed) {
    if (closed) out.CloseEnds();
    out.Store();
    CurveDataLock result(out.Handle());
    if (hasCorners) RebuildCornerList(*result);
    // The corner list is rebuilt first and the cusps are added to it. Joints 0 and os are the ends
    // of the curve and are left out.
    if (!st.cuspJoints.empty()) {
      const int32_t os = result->Segments();
      std::vector<double> joints(static_cast<size_t>(os) + 1);
      ComputeJointParams(*result, result->Points(), os, joints.data());
      for (const int32_t j : st.cuspJoints)
        if (j > 0 && j < os) AddCornerParam(*result, joints[j]);
    }
    failed = ErrGet(kErrMemory) != 0 || GetErrorFlag() != 0;
  }
  if (failed) {
    // The caller learns of a failure from the missing result alone.
    ReleaseCurveData(out.Release());
    ResetErrorHandler(kErrMemory);
    ResetErrorHandler(kErrTools);
    SetErrorFlag("OffsetBezierCurve", 0);
    return 0;
  }
  return out.Release();
}

// The distance is not passed: it follows from where current lies beside the first vertex. For
// (0,0), (4,0), (4,4) and current (0,1) the output is (0,1), (3,1), (3,4).
void ParallelPolyline(const double* points, int32_t count, double* current, ParallelPointCallback callback,
                      void* user) {
  if (points == nullptr || count < 1 || current == nullptr || callback == nullptr) return;
  auto pt = [&](int32_t i) { return points + static_cast<size_t>(i) * 3; };
  auto zeroEdge = [&](int32_t a, int32_t b) { return FpRSign(VectDist(3, pt(a), pt(b))) == 0; };
  int32_t a = 0;
  while (a + 1 < count && zeroEdge(a, a + 1)) {
    callback(current, user);
    ++a;
  }
  if (a + 1 >= count) {
    // Every edge has zero length: one point for the last vertex too.
    callback(current, user);
    return;
  }
  double e[3];
  VectSub(3, pt(a + 1), pt(a), e);
  VectNormalize(3, e, 1.0, e);
  callback(current, user);
  int32_t b = a + 1;  // the end of the current edge
  while (b < count - 1) {
    int32_t c = b + 1, skipped = 0;
    // Repeated vertices are stepped over and their points emitted after the mitre, so A, B, B, C
    // still gives four points.
    while (c < count - 1 && zeroEdge(b, c)) {
      ++skipped;
      ++c;
    }
    if (zeroEdge(b, c)) {
      // Only zero-length edges remain: the rest of the points sit at the last one.
      skipped = c - b;
      b = c;
      double plane[4] = {e[0], e[1], e[2], -VectDot(3, e, pt(b))}, hit[3];
      if (LineIntersectPlane(current, e, plane, hit) != 0) VectCopy(3, hit, current);
      for (int32_t r = 0; r < skipped; ++r) callback(current, user);
      callback(current, user);
      return;
    }
    double next[3];
    VectSub(3, pt(c), pt(b), next);
    VectNormalize(3, next, 1.0, next);
    double plane[4];
    VectAdd(3, e, next, plane);
    // A path that turns straight back has no mitre: the square end serves.
    if (FpRSign(Len3(plane)) == 0) VectCopy(3, e, plane);
    plane[3] = -VectDot(3, plane, pt(b));
    double hit[3];
    // Slides the point along the current edge to the mitre plane, and leaves it in place when the
    // edge never meets the plane.
    if (LineIntersectPlane(current, e, plane, hit) != 0) VectCopy(3, hit, current);
    callback(current, user);
    for (int32_t r = 0; r < skipped; ++r) callback(current, user);
    VectCopy(3, next, e);
    b = c;
  }
  // The last point ends square, on the plane through the last vertex across the last edge.
  double plane[4] = {e[0], e[1], e[2], -VectDot(3, e, pt(count - 1))}, hit[3];
  if (LineIntersectPlane(current, e, plane, hit) != 0) VectCopy(3, hit, current);
  callback(current, user);
}
