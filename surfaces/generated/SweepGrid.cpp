/*
 * Sweeps a profile along a path into a grid of Bezier patches. MakeSweepPatches samples the path
 * at even parameters, sets a scaled and turned copy of the profile's control points at each sample
 * and fits a cubic through the track of each point. The turning comes from MakeSweepPathFrames,
 * which follows a polyline beside the path and returns one up vector per sample; both must use the
 * same step count, as the vectors are read by sample number. NonZeroTangentAt finds a direction
 * where the path's derivative vanishes.
 */
#include "surfaces/generated/SweepGrid.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "curves/BezierEval.h"
#include "curves/CurveEdit.h"
#include "curves/CurveFlatten.h"
#include "curves/CurveOffset.h"
#include "model/GeometryHelpers.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/generated/RevolvedGrids.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

namespace {

// Point and first derivative (three reals each) at global t.
void PointAndDerivative(const CurveData& rec, double t, double* point, double* d) {
  // The point's values come first and the derivative starts at Dimension(). The clamp lets callers
  // ask slightly beyond either end of the path.
  double out[2 * kCurveMaxDimension] = {};
  CurveDerivatives(rec, std::clamp(t, 0.0, 1.0), 1, out);
  VectCopy(3, out, point);
  VectCopy(3, out + rec.Dimension(), d);
}

// The sample parameters: t0 = 0, each next one the previous plus 1 / (F - 1).
std::vector<double> SampleParams(int32_t count) {
  std::vector<double> t(static_cast<size_t>(count));
  double acc = 0.0;
  // Summed steps can drift, so values are capped at 1 and the last is set to exactly 1. A count of
  // 5 gives 0, 0.25, 0.5, 0.75, 1.
  for (int32_t i = 0; i < count; ++i, acc += 1.0 / (count - 1)) t[static_cast<size_t>(i)] = std::min(acc, 1.0);
  if (count > 1) t.back() = 1.0;
  return t;
}

}  // namespace

// d is input and output: the caller passes the derivative at t, which is kept unless its length is
// zero. Otherwise nearby points of the path are tried, forward first and then backward.
bool NonZeroTangentAt(const CurveData& path, double t, double* d) {
  if (FpRSign(VectMag(3, d)) != 0) return true;
  const int32_t s = path.Segments();
  int32_t j = 0;
  double local = t;
  CurveParamToSegment(&local, path.Count(), path.Degree(), &j);
  // The end of a segment counts as the start of the next. At the end of the path j then equals s,
  // which search rejects, leaving the backward search through the last segment.
  if (FpCmp(local, 1.0) == 0) {
    local = 0.0;
    ++j;
  }
  auto search = [&](int32_t segment, double from, double step) {
    if (segment < 0 || segment >= s) return false;
    for (int i = 1; i <= 10; ++i) {
      double deriv[kCurveMaxDimension] = {};
      EvalSegmentDerivs(path, path.SegmentPoints(segment), std::clamp(from + i * step, 0.0, 1.0), nullptr, deriv,
                        nullptr);
      VectCopy(3, deriv, d);
      if (FpRSign(VectMag(3, d)) != 0) return true;
    }
    return false;
  };
  // Ten steps just reach the segment's end: from 0.25 they are 0.075 forward, or -0.025 back to 0.
  if (search(j, local, FpSign(local) != 0 ? (1.0 - local) * 0.1 : 0.1)) return true;
  if (FpSign(local) != 0) return search(j, local, -0.1 * local);
  return search(j - 1, 1.0, -0.1);
}

namespace {

// The flattened path: every flat piece's end point (three reals).
struct FlatPath {
  std::vector<double> points;
  int32_t values = 3;
  bool rational = false;
};

void AppendFlatPoint(const double* point, const double*, void* user) {
  auto* flat = static_cast<FlatPath*>(user);
  // Rational points are divided by their last value: (2, 4, 6, 2) becomes (1, 2, 3). A zero weight
  // leaves the point undivided.
  const double w = flat->rational && point[flat->values - 1] != 0.0 ? point[flat->values - 1] : 1.0;
  for (int k = 0; k < 3; ++k) flat->points.push_back(point[k] / w);
}

void AppendParallelPoint(const double* point, void* user) {
  auto* out = static_cast<std::vector<double>*>(user);
  out->insert(out->end(), point, point + 3);
}

}  // namespace

MemHandle MakeSweepPathFrames(const CurveData& path, int32_t steps) {
  const int32_t s = path.Segments(), b = std::max<int32_t>(steps, 1), d = path.Degree(), k = path.Dimension();
  if (s < 1 || d < 1 || d > kCurveMaxDegree || k < 3 || k > kCurveMaxDimension) return 0;
  // The path flattened piece by piece, each segment cut at its b samples; index[i]
  // is the flattened vertex of sample i.
  FlatPath flat;
  flat.values = k;
  flat.rational = path.Rational() != 0;
  // Flattening reports the end points of pieces, so the start is added by hand; it is also sample
  // 0.
  AppendFlatPoint(path.Point(0), nullptr, &flat);
  std::vector<int32_t> index{0};
  const auto lastIndex = [&flat] { return static_cast<int32_t>(flat.points.size() / 3) - 1; };
  const size_t reals = static_cast<size_t>((d + 1) * k);
  std::vector<double> piece(reals), first(reals), rest(reals);
  for (int32_t j = 0; j < s; ++j) {
    std::copy(path.SegmentPoints(j), path.SegmentPoints(j) + reals, piece.begin());
    double from = 0.0;
    for (int32_t m = 1; m < b; ++m) {
      const double to = from + 1.0 / b;
      // The cut is measured within what is left of the segment: for b = 4 it falls at 1/4, then
      // 1/3, then 1/2. The remainder becomes the next piece.
      EvalBezier(path, piece.data(), (to - from) / (1.0 - from), first.data(), rest.data());
      FlattenSegment(path, first.data(), 0.0, 1.0, 0.01, AppendFlatPoint, &flat);
      index.push_back(lastIndex());
      piece.swap(rest);
      from = to;
    }
    // The last piece ends on the joint, so the samples number s * b + 1 with the start.
    FlattenSegment(path, piece.data(), 0.0, 1.0, 0.01, AppendFlatPoint, &flat);
    index.push_back(lastIndex());
  }
  if (ErrAnyPending()) return 0;
  // The parallel polyline starts 0.2 beside the path, across its start tangent.
  double p0[3], d0[3];
  PointAndDerivative(path, 0.0, p0, d0);
  if (!NonZeroTangentAt(path, 0.0, d0)) return 0;
  double tangent[3], axis[3] = {0, 1, 0}, side[3], start[3];
  VectNeg(3, d0, tangent);
  // y is the reference direction unless the tangent runs mostly along it, where the cross product
  // would shrink towards zero; then x serves.
  if (std::fabs(tangent[1]) > std::fabs(tangent[0]) && std::fabs(tangent[1]) > std::fabs(tangent[2])) {
    axis[0] = 1.0;
    axis[1] = 0.0;
  }
  // Two cross products leave the part of the axis at right angles to the path: d0 = (0,0,1) gives
  // side (1,0,0) and start (0,1,0).
  VectCross(tangent, axis, side);
  VectCross(side, tangent, start);
  VectNormalize(3, start, kSweepUpLength, start);
  VectAdd(3, start, flat.points.data(), start);
  // Its mitred corners keep the offset across each edge, so the offset turns with
  // the path whichever way it turns.
  const int32_t vertices = lastIndex() + 1;
  std::vector<double> parallel;
  parallel.reserve(flat.points.size());
  ParallelPolyline(flat.points.data(), vertices, start, AppendParallelPoint, &parallel);
  // Offsets are taken vertex against vertex, so both polylines need equally many.
  if (static_cast<int32_t>(parallel.size() / 3) != vertices) return 0;
  const auto samples = static_cast<int32_t>(index.size());
  const MemHandle h = MemNewHandle(samples * 3 * static_cast<int32_t>(sizeof(double)));
  if (h == 0) return 0;
  auto* up = static_cast<double*>(MemHandleDref(h));
  for (int32_t i = 0; i < samples; ++i) {
    const auto v = static_cast<size_t>(index[static_cast<size_t>(i)]) * 3;
    VectSub(3, parallel.data() + v, flat.points.data() + v, up + 3 * i);
  }
  return h;
}

MemHandle MakeSweepPatches(const CurveData& profile, const CurveData& path, int32_t steps, const double* centre,
                           double startScale, double endScale) {
  // At least two steps per segment: 2 segments of 3 steps give 7 samples.
  const int32_t s = path.Segments(), k = std::max<int32_t>(steps, 2), count = s * k + 1, h = profile.Count();
  if (s < 1 || h < 1 || profile.Dimension() < 3 || path.Dimension() < 3) return 0;
  const std::vector<double> t = SampleParams(count);
  double p0[3], d0[3], p1[3], d1[3];
  PointAndDerivative(path, 0.0, p0, d0);
  PointAndDerivative(path, 1.0, p1, d1);
  if (!NonZeroTangentAt(path, 0.0, d0) || !NonZeroTangentAt(path, 1.0, d1)) {
    PostSurfaceError(kSweepErrNoTangent);
    return 0;
  }
  // The path returns to its start but with a corner there. Both end sections are then mitred, and
  // the fit is not asked to close smoothly.
  const bool closingCorner = FpRSign(VectDist(3, p0, p1)) == 0 && FpSign(VectAngle(d0, d1)) != 0;
  const MemHandle frames = MakeSweepPathFrames(path, k);
  if (frames == 0) return 0;
  // Copied and released at once, so the early returns further down have no handle to free.
  std::vector<double> up(static_cast<const double*>(MemHandleDref(frames)),
                         static_cast<const double*>(MemHandleDref(frames)) + 3 * count);
  MemHandleRelease(frames);
  // The profile centred and turned into the start frame.
  double u[3] = {0, 0, 0};
  if (centre != nullptr) {
    VectNeg(3, centre, u);
  } else {
    // Without a given centre, u becomes minus the average of the control points.
    for (int32_t c = 0; c < h; ++c)
      for (int j = 0; j < 3; ++j) u[j] -= profile.Point(c)[j] / h;
  }
  double t0[3], r0[16], m[16];
  VectNeg(3, d0, t0);
  const double origin[3] = {0, 0, 0};
  GetVecUpXform(origin, t0, up.data(), r0);
  MatIdent(4, m);
  VectCopy(3, u, m + 12);
  double centred[16];
  // Shifts first, then turns into the start frame. The first section is turned back out by the
  // same frame, so at scale 1 and without a mitre it keeps the profile's own orientation, centred
  // on the path's start.
  MatMul4(m, r0, centred);
  MatCopy(4, centred, m);
  std::vector<double> working(static_cast<size_t>(3 * h));
  for (int32_t c = 0; c < h; ++c) VectXform(3, profile.Point(c), m, working.data() + 3 * c);
  // The placed sections: samples[c][i].
  std::vector<std::vector<double>> rows(static_cast<size_t>(h), std::vector<double>(static_cast<size_t>(3 * count)));
  std::vector<int16_t> mitres;
  const bool corners = path.CornerHandle() != 0 && path.CornerCount() > 0;
  std::vector<double> table;
  if (corners) {
    // One parameter per joint, both ends included, to match against the path's corner parameters.
    table.resize(static_cast<size_t>(s) + 1);
    if (path.JointFlag() == 1)
      std::copy(path.JointTable(), path.JointTable() + s + 1, table.begin());
    else
      ComputeJointParams(path, path.Points(), s, table.data());
  }
  auto isCornerJoint = [&](int32_t joint) {
    if (!corners) return false;
    for (int32_t i = 0; i < path.CornerCount(); ++i)
      if (FpCmp(CornerParamAt(path, i), table[static_cast<size_t>(joint)]) == 0) return true;
    return false;
  };
  // The scale changes evenly: from 1 to 2 over 5 samples it is 1, 1.25, 1.5, 1.75, 2.
  double sigma = startScale;
  const double sigmaStep = (endScale - startScale) / (count - 1);
  for (int32_t i = 0; i < count; ++i, sigma += sigmaStep) {
    const double ti = t[static_cast<size_t>(i)];
    double pi[3], di[3];
    PointAndDerivative(path, ti, pi, di);
    if (!NonZeroTangentAt(path, ti, di)) {
      PostSurfaceError(kSweepErrNoTangent);
      return 0;
    }
    double ti3[3], n[3] = {0, 0, 0};
    VectNeg(3, di, ti3);
    bool mitre = false;
    // Joints fall on multiples of k, so with k = 3 sample 3 is joint 1.
    if (i >= 1 && i < count - 1 && i % k == 0 && isCornerJoint(i / k)) {
      double a[3], b[3], pa[3];
      // One derivative at the joint cannot show both directions, so the path is read just before
      // and just after it. The sum of the unit tangents is normal to the plane that halves the
      // corner; it vanishes where the path doubles straight back, and no mitre is cut.
      PointAndDerivative(path, ti - 0.00001, pa, a);
      PointAndDerivative(path, ti + 0.00001, pa, b);
      VectNormalize(3, a, 1.0, a);
      VectNormalize(3, b, 1.0, b);
      VectAdd(3, a, b, n);
      mitre = FpRSign(VectMag(3, n)) != 0;
    } else if ((i == 0 || i == count - 1) && closingCorner) {
      // Both ends use the same two tangents, so their sections are cut by one plane and meet at
      // the seam.
      double a[3], b[3];
      VectNormalize(3, d1, 1.0, a);
      VectNormalize(3, d0, 1.0, b);
      VectAdd(3, a, b, n);
      mitre = FpRSign(VectMag(3, n)) != 0;
    }
    // An orthonormal frame: the raw derivative would stretch the section.
    double r[16], place[16], scale[16];
    GetVecUpXform(origin, ti3, up.data() + 3 * i, r);
    // The transpose of a rotation is its inverse and leads from the frame back to the world. The
    // cleared entries leave a pure rotation; the position is set after the scaling.
    MatTranspose(4, r, place);
    place[3] = place[7] = place[11] = 0.0;
    place[12] = place[13] = place[14] = 0.0;
    MatIdent(4, scale);
    scale[0] = scale[5] = scale[10] = sigma;
    double section[16];
    MatMul4(scale, place, section);
    VectCopy(3, pi, section + 12);
    const double plane[4] = {n[0], n[1], n[2], -VectDot(3, n, pi)};
    for (int32_t c = 0; c < h; ++c) {
      double* out = rows[static_cast<size_t>(c)].data() + 3 * i;
      VectXform(3, working.data() + 3 * c, section, out);
      if (mitre) {
        double hit[3];
        // Slides the point along the path onto the mitre plane. For a corner at the origin from +x
        // to +y, n is (1,1,0), and (0,1,0) moved along x lands on (-1,1,0). Without a hit the
        // point stays put.
        if (LineIntersectPlane(out, ti3, plane, hit) != 0) VectCopy(3, hit, out);
      }
    }
    if (mitre && i > 0 && i < count - 1) mitres.push_back(static_cast<int16_t>(i));
  }
  if (ErrAnyPending()) {
    PostSurfaceError(kSurfErrMemory);
    return 0;
  }
  // Neighbouring cubics share their end points: 5 samples make 4 cubics and 13 rows.
  const int32_t gridRows = 3 * count - 2;
  const MemHandle grid = NewPatchGrid(3, profile.Degree(), gridRows, h, 0);
  if (grid == 0) return 0;
  for (int32_t c = 0; c < h; ++c) {
    const std::vector<double>& samples = rows[static_cast<size_t>(c)];
    // Decided for each control point's track; a corner at the seam rules out closing for them all.
    const bool closes = !closingCorner && FpRSign(VectDist(3, samples.data(), samples.data() + 3 * (count - 1))) == 0;
    const MemHandle curve = BezierThroughPoints(samples.data(), count, 3, static_cast<int32_t>(mitres.size()),
                                                mitres.empty() ? nullptr : mitres.data(), 0, closes);
    if (curve == 0) {
      FreePatchGrid(grid);
      PostSurfaceError(kSurfErrMemory);
      return 0;
    }
    {
      CurveDataLock lock(curve);
      void* g = MemHandleLock(grid);
      // Bounded by both the grid and the fitted curve, so neither is overrun.
      for (int32_t r = 0; r < gridRows && r < lock->Count(); ++r)
        VectCopy(3, lock->Point(r), reinterpret_cast<double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c)));
      MemHandleUnlock(grid);
    }
    ReleaseCurveData(curve);
  }
  // Each span between samples is one cubic, so a sample number is also a joint number along the
  // path: sample 2 sits at row 6.
  for (int16_t i : mitres) AddPatchCrease(grid, 0, i);
  AddProfileCreases(grid, profile, 1);
  // Comes last, as the bounds depend on the points written above.
  UpdatePatchGridBounds(MemHandleDref(grid));
  return grid;
}
