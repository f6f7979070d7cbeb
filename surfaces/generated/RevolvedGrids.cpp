/*
 * Turns a profile curve into surface data by revolving it about an axis or moving it along a
 * vector, either as an exact-degree patch grid or as a flattened point mesh. The patch builders
 * work from the profile's control points, the mesh builders from points that FlattenProfile
 * collects within a tolerance. In both forms columns follow the profile and rows follow the turn
 * or the extrusion. The meshes can also get surface parameters, handed back in a list handle with
 * the row values first and the column values after them. Bounds are computed after the points are
 * written, since they are read from them.
 */
#include "surfaces/generated/RevolvedGrids.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "curves/BezierEval.h"
#include "curves/CArc.h"
#include "curves/CurveFlatten.h"
#include "model/GeometryHelpers.h"
#include "model/objects/GeometryUtils.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/facets/PatchTessellator.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSegmentsPerRadian = 0.6398028712294193;

// The flattened profile: points (x, y, z) and their global parameters.
struct Flattened {
  std::vector<double> points;
  std::vector<double> params;
  int32_t dimension = 3;
  bool rational = false;
};

void CollectFlatPoint(const double* point, const double* param, void* user) {
  auto* f = static_cast<Flattened*>(user);
  double w = 1.0;
  // The weight is the last coordinate and is divided out, so (2,4,6,2) is stored as (1,2,3). A
  // zero weight is replaced by 1 to avoid the division.
  if (f->rational && point[f->dimension - 1] != 0.0) w = point[f->dimension - 1];
  for (int k = 0; k < 3; ++k) f->points.push_back(point[k] / w);
  f->params.push_back(*param);
}

bool FlattenProfile(const CurveData& profile, double tolerance, Flattened* out) {
  out->dimension = profile.Dimension();
  out->rational = profile.Rational() != 0;
  if (profile.Count() < 1 || out->dimension < 3) return false;
  // Points and parameters are appended to what out already holds. MakeExtrudeMesh relies on this,
  // having put two row parameters in front.
  FlattenCurve(profile, tolerance, &CollectFlatPoint, out);
  return !out->params.empty();
}

// The first derivative of the profile at t, three reals.
void FirstDerivative(const CurveData& profile, double t, double* out) {
  double d[2 * kCurveMaxDimension] = {};
  CurveDerivatives(profile, t, 1, d);
  // CurveDerivatives writes the point first and the derivative after it, hence the offset by the
  // dimension.
  VectCopy(3, d + profile.Dimension(), out);
}

// The mesh's bounds and normals once its points are in.
void FinishMesh(MemHandle* mesh) {
  UpdateGridMeshBounds(MemHandleDref(*mesh));
  GridComputeNormals(mesh);
}

}  // namespace

int32_t RevolveArcSegments(double angle) {
  // The factor lies slightly above one segment per quarter turn, so truncation does not lose one
  // to rounding: 90 degrees gives 1.005 and so 1, a whole turn 4.02 and so 4. Smaller angles still
  // get one segment.
  return std::max(1, static_cast<int32_t>(std::trunc(angle * kSegmentsPerRadian)));
}

void AddProfileCreases(MemHandle grid, const CurveData& profile, int32_t direction) {
  const int32_t corners = profile.CornerHandle() != 0 ? profile.CornerCount() : 0;
  const int32_t s = profile.Segments();
  if (corners == 0 || s < 1) return;
  // One parameter per joint, so a profile of s segments needs s + 1 entries. The profile's own
  // table is used when it has one, else the joints are computed.
  std::vector<double> table(static_cast<size_t>(s) + 1);
  if (profile.JointFlag() == 1)
    std::copy(profile.JointTable(), profile.JointTable() + s + 1, table.begin());
  else
    ComputeJointParams(profile, profile.Points(), s, table.data());
  for (int32_t i = 0; i < corners; ++i) {
    int32_t segment = 0;
    double local = 0.0;
    JointParamToSegment(CornerParamAt(profile, i), table.data(), s, &segment, &local);
    // A corner at the far end of a segment is the joint after it: the last
    // joint (parameter 1) is no inner boundary and must not crease the last
    // segment.
    const int32_t joint = FpCmp(local, 1.0) == 0 ? segment + 1 : segment;
    AddPatchCrease(grid, direction, joint);
  }
}

MemHandle MakeRevolvePatches(const CurveData& profile, const double* p, const double* q, double angle) {
  const int32_t n = profile.Count(), k = profile.Dimension();
  if (n < 1 || k < 3) return 0;
  double a[3];
  VectSub(3, q, p, a);
  double m[16], proj[16], inverse[16], mp[16], flat[16];
  // m takes world points into a frame at p with z along the axis. Going in, dropping x and y and
  // coming back out projects a point onto the axis: about the Z axis (3,4,7) gets the centre
  // (0,0,7) and the radius 5.
  MatFromNormal(p, a, m);
  if (MatInvert(4, m, inverse) != 0) return 0;
  MatIdent(4, flat);
  flat[0] = flat[5] = 0.0;
  MatMul4(m, flat, mp);
  MatMul4(mp, inverse, proj);

  MemHandle arc = 0, grid = 0;
  int32_t rows = 0;
  for (int32_t c = 0; c < n; ++c) {
    double point[3], centre[3];
    const double* raw = profile.Point(c);
    const double w = profile.Rational() != 0 && raw[k - 1] != 0.0 ? raw[k - 1] : 1.0;
    for (int j = 0; j < 3; ++j) point[j] = raw[j] / w;
    VectXform(3, point, proj, centre);
    const double radius = VectDist(3, centre, point);
    // The first arc allocates the curve data and later ones are written into the same handle, so a
    // single release after the loop is enough.
    if (arc == 0) {
      arc = MakeArcCurve(centre, radius, a, point, angle, 0, 0);
      if (arc == 0) return 0;
    } else {
      MakeArcCurve(centre, radius, a, point, angle, 0, arc);
    }
    CurveDataLock arcLock(arc);
    const CurveData& arcData = *arcLock;
    // Degree and row count are known once the first arc exists, so the grid is made here and not
    // before the loop.
    if (grid == 0) {
      rows = arcData.Count();
      grid = NewPatchGrid(arcData.Degree(), profile.Degree(), rows, n, arcData.Rational());
      if (grid == 0) {
        ReleaseCurveData(arc);
        return 0;
      }
      int32_t closure = FpCmp(angle, kTwoPi) == 0 ? kGridClosedU : 0;
      if (IsCurveDataClosed(profile)) {
        closure |= kGridClosedV;
        double d0[3], d1[3];
        FirstDerivative(profile, 0.0, d0);
        FirstDerivative(profile, 1.0, d1);
        VectNormalize(3, d0, 1.0, d0);
        VectNormalize(3, d1, 1.0, d1);
        if (FpRCmp(std::fabs(VectDot(3, d0, d1)), 1.0) == 0) closure |= kGridSmoothV;
      }
      RecordPut<int32_t>(MemHandleDref(grid), kPatchOffClosure, closure);
    }
    void* g = MemHandleLock(grid);
    for (int32_t r = 0; r < rows; ++r)
      VectCopy(3, arcData.Point(r), reinterpret_cast<double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c)));
    MemHandleUnlock(grid);
  }
  ReleaseCurveData(arc);
  AddProfileCreases(grid, profile, 1);
  if (ErrAnyPending()) return FreePatchGrid(grid);
  UpdatePatchGridBounds(MemHandleDref(grid));
  return grid;
}

MemHandle MakeRevolveMesh(const CurveData& profile, const double* p, const double* q, double tolerance, double angle,
                          int32_t closing, MemHandle* lists) {
  // An old list is released and cleared before anything can fail, so the caller is not left with a
  // stale handle after a null return.
  if (lists != nullptr) {
    if (*lists != 0 && MemHandleValid(*lists)) MemHandleRelease(*lists);
    *lists = 0;
  }
  const bool full = FpCmp(angle, kTwoPi) >= 0;
  Flattened f;
  if (!FlattenProfile(profile, tolerance, &f)) return 0;
  const int32_t paramCount = static_cast<int32_t>(f.params.size());
  int32_t count = paramCount;
  const bool closed = FpRSign(VectDist(3, f.points.data(), f.points.data() + 3 * (count - 1))) == 0;
  // An open profile can be closed with a copy of its first point. paramCount stays without that
  // extra column, and closed still describes the profile as it came.
  if (closing != 0 && count >= 2 && !closed) {
    for (int j = 0; j < 3; ++j) f.points.push_back(f.points[static_cast<size_t>(j)]);
    ++count;
  }
  double a[3], m[16], inverse[16];
  VectSub(3, q, p, a);
  MatFromNormal(p, a, m);
  if (MatInvert(4, m, inverse) != 0) return 0;
  double radius = 0.0;
  for (int32_t c = 0; c < count; ++c) {
    double* pt = f.points.data() + 3 * c;
    // From here on the points are in the axis frame, where the turn is a plain rotation of x and
    // y.
    VectXform(3, pt, m, pt);
    const double ax = std::fabs(pt[0]), ay = std::fabs(pt[1]);
    // A quick estimate of the distance from the axis that does not fall below the true one: (3,4)
    // gives 5.5 instead of 5.
    radius = std::max(radius, std::max(ax, ay) + 0.5 * std::min(ax, ay));
  }
  const int32_t segments = RevolveArcSegments(angle);
  int32_t steps = 2;
  // The steps per segment follow from the angle whose arc stays near its chord. Radius 10 and
  // tolerance 0.1 give c = 0.98 and w of about 0.30; a whole turn has segments of 1.571, so 5.2 is
  // cut to 5 steps and s is 20. A tolerance of half the radius or more keeps 2 steps, and a
  // vanishing w takes 16 instead of dividing by zero.
  if (tolerance < radius / 2.0) {
    const double c = std::clamp((radius - 2.0 * tolerance) / radius, -1.0, 1.0);
    const double w = 1.5 * std::acos(c);
    steps = FpSign(w) == 0 ? 16 : static_cast<int32_t>(std::trunc(angle / segments / w));
    steps = std::clamp(steps, 2, 16);
  }
  const int32_t s = segments * steps;
  const double step = angle / s;
  MemHandle mesh =
      NewGridMesh(kMeshPoints, (full ? kMeshFullTurn : 0) | (closed ? kMeshClosedProfile : 0), s + 1, count);
  if (mesh == 0) return 0;
  {
    void* g = MemHandleLock(mesh);
    double* out = nullptr;
    GetGridMeshArrays(g, &out, nullptr, nullptr, nullptr);
    const double cs = std::cos(step), sn = std::sin(step);
    for (int32_t r = 0; r <= s; ++r) {
      for (int32_t c = 0; c < count; ++c) {
        double* pt = f.points.data() + 3 * c;
        // Each row is the row before it turned by one more step, in place, so the rows must be
        // made in order and f.points no longer holds the profile afterwards. Row 0 is written
        // unturned.
        if (r > 0) {
          const double x = pt[0] * cs - pt[1] * sn, y = pt[0] * sn + pt[1] * cs;
          pt[0] = x;
          pt[1] = y;
        }
        VectXform(3, pt, inverse, out + 3 * (static_cast<int64_t>(r) * count + c));
      }
    }
    MemHandleUnlock(mesh);
  }
  if (lists != nullptr) {
    // One handle holds both runs: s + 1 row values, then count column values.
    const MemHandle h = MemNewHandle(static_cast<int32_t>((s + 1 + count) * sizeof(ParamUnit)));
    if (h != 0) {
      auto* runs = static_cast<ParamUnit*>(MemHandleLock(h));
      double acc = 0.0;
      for (int32_t i = 0; i < s; ++i, acc += 32768.0 / s) runs[i] = static_cast<ParamUnit>(std::trunc(acc));
      // Set outright, because adding up fractions and truncating them could stop just short of the
      // end.
      runs[s] = kParamOne;
      ParamUnit* v = runs + s + 1;
      // An appended closing column takes the end of the run, and the profile's
      // own parameters are drawn in by one column's share so that the run still
      // rises.
      const double share = count > paramCount ? static_cast<double>(paramCount) / count : 1.0;
      // With four own points and one appended the share is 0.8, so the old last parameter 1
      // becomes 26214 and the closing column ends the run above it.
      for (int32_t c = 0; c < paramCount; ++c) v[c] = static_cast<ParamUnit>(std::trunc(f.params[c] * share * 32768.0));
      v[count - 1] = kParamOne;
      AddGridParamCoords(&mesh, runs, v);
      MemHandleUnlock(h);
      *lists = h;
    }
  }
  FinishMesh(&mesh);
  return mesh;
}

MemHandle MakeExtrudePatches(const CurveData& profile, const double* p, const double* q) {
  const int32_t n = profile.Count(), k = profile.Dimension();
  if (n < 1 || k < 3) return 0;
  const MemHandle grid = NewPatchGrid(3, profile.Degree(), 4, n, 0);
  if (grid == 0) {
    // The tools error is cleared here, so the null return is what tells the caller that no grid
    // was made.
    ResetErrorHandler(kErrTools);
    return 0;
  }
  double v[3];
  VectSub(3, q, p, v);
  void* g = MemHandleLock(grid);
  for (int32_t c = 0; c < n; ++c) {
    const double* raw = profile.Point(c);
    const double w = profile.Rational() != 0 && raw[k - 1] != 0.0 ? raw[k - 1] : 1.0;
    for (int32_t r = 0; r < 4; ++r) {
      auto* out = reinterpret_cast<double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c));
      // Four evenly spaced rows make the cubic a straight line run at even speed: a vector of
      // (0,0,9) places them at 0, 3, 6 and 9 along Z.
      for (int j = 0; j < 3; ++j) out[j] = raw[j] / w + v[j] * r / 3.0;
    }
  }
  MemHandleUnlock(grid);
  AddProfileCreases(grid, profile, 1);
  UpdatePatchGridBounds(MemHandleDref(grid));
  return grid;
}

MemHandle MakeExtrudeMesh(const CurveData& profile, const double* p, const double* q, double tolerance,
                          MemHandle* lists) {
  if (lists != nullptr) *lists = 0;
  Flattened f;
  // The parameters of the two rows go in before flattening, so f.params already has the layout of
  // the list, rows and then columns. That is why two are taken off for the column count.
  f.params = {0.0, 1.0};
  if (!FlattenProfile(profile, tolerance, &f)) return 0;
  const int32_t count = static_cast<int32_t>(f.params.size()) - 2;
  double v[3];
  VectSub(3, q, p, v);
  MemHandle mesh = NewGridMesh(kMeshPoints, 0, 2, count);
  if (mesh == 0) return 0;
  {
    void* g = MemHandleLock(mesh);
    double* out = nullptr;
    GetGridMeshArrays(g, &out, nullptr, nullptr, nullptr);
    for (int32_t c = 0; c < count; ++c) {
      VectCopy(3, f.points.data() + 3 * c, out + 3 * c);
      // The second row is the first moved by the whole vector; a straight extrusion needs no rows
      // in between.
      VectAdd(3, f.points.data() + 3 * c, v, out + 3 * (count + c));
    }
    MemHandleUnlock(mesh);
  }
  if (lists != nullptr) {
    const int32_t entries = count + 2;
    const MemHandle h = MemNewHandle(static_cast<int32_t>(entries * sizeof(ParamUnit)));
    if (h != 0) {
      auto* runs = static_cast<ParamUnit*>(MemHandleLock(h));
      for (int32_t i = 0; i < entries; ++i) runs[i] = static_cast<ParamUnit>(std::trunc(f.params[i] * 32768.0));
      // Both runs end exactly at one: entry 1 closes the row run and the last entry the column
      // run.
      runs[1] = kParamOne;
      runs[entries - 1] = kParamOne;
      AddGridParamCoords(&mesh, runs, runs + 2);
      MemHandleUnlock(h);
      *lists = h;
    } else {
      // The mesh is still finished and returned without parameters, but with the memory error
      // posted.
      PostSurfaceError(kSurfErrMemory);
    }
  }
  FinishMesh(&mesh);
  return mesh;
}
