/*
 * Keeps a rectangle as four edge values in a plane of its own and answers curve queries by moving
 * points between three spaces: rectangle plane, local and world. Going out, PlaneCorner picks a
 * corner from the edges, the frame takes it to local coordinates and LocalToWorld finishes. Coming
 * in, WorldToLocal and PointToRectFrame undo those steps, so tests against the edges are plain
 * comparisons. Reversal is a flag that changes corner order, not the stored edges. Edits go
 * through SetPoint or SetAttribute and may leave the edges crossed until UpdateBounds sorts them,
 * which the closest point code relies on.
 */
#include "curves/CRect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/BlockUndo.h"
#include "core/DriverTable.h"
#include "core/LinkStream.h"
#include "curves/CPolyline.h"
#include "curves/CurveData.h"
#include "curves/ObjectConversions.h"
#include "model/document/CGModel.h"
#include "model/editing/CWorkPlane.h"
#include "model/services/EditHooks.h"
#include "model/GeometryHelpers.h"
#include "model/objects/GeometryUtils.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderServices.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"

namespace {

constexpr int32_t kAttrKind = 15;
constexpr int32_t kUndoTextChange = 630;
constexpr int32_t kRectErrNoInsert = 54;
constexpr int32_t kRectErrNoDeform = 70;

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Len(const double* a) { return std::sqrt(Dot(a, a)); }
void Sub(const double* a, const double* b, double* out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}

}  // namespace

// The edges are laid out evenly about the frame centre, so w = 4 and h = 2 give x from -2 to 2 and
// y from 1 down to -1. Each axis given is scaled to unit length, but the two are not made
// perpendicular to each other. Callers must pass perpendicular ones, because PointToRectFrame
// inverts the frame with dot products.
void CRectangle::InitRect(TNode* parent, double w, double h, const double* centre, const double* xAxis,
                          const double* yAxis) {
  x0 = -w / 2;
  y0 = h / 2;
  x1 = w / 2;
  y1 = -h / 2;
  InitCurve(parent);
  ObjLock(this);
  MatIdent(4, frame);
  if (centre != nullptr) std::copy(centre, centre + 3, frame + 12);
  if (xAxis != nullptr) VectNormalize(3, xAxis, 1.0, frame);
  if (yAxis != nullptr) VectNormalize(3, yAxis, 1.0, frame + 4);
  // Taken after both axes are final, so the normal also follows when just one of them was passed
  // in.
  VectCross(frame, frame + 4, frame + 8);
  ObjUnlock(this);
}

CObject* CRectangle::Clone() const {
  if (ErrAnyPending()) return nullptr;
  return CloneObjAs(*this);
}

// The order here, curve record, four edges, then the frame, is the order Read expects.
int32_t CRectangle::Write(int32_t mode) {
  if (WriteCurveRecord(mode) != 0) return 1;
  const double edges[4] = {x0, y0, x1, y1};
  if (WriteReals(edges, 4) != 0) return 1;
  return WriteReals(frame, 16) != 0 ? 1 : 0;
}

int32_t CRectangle::Read(int32_t mode) {
  if (ReadCurveRecord(mode) != 0) return 1;
  double edges[4], f[16];
  // The identity stands in for the frame when the stream is too old to hold one, so such a
  // rectangle lies in the local xy plane about the local origin.
  MatIdent(4, f);
  if (ReadReals(edges, 4) != 0) return 1;
  if (GetCurrentStreamVersion() > kRectFrameVersion && ReadReals(f, 16) != 0) return 1;
  // Everything is read into temporaries and tested first. One infinite or NaN value posts a stream
  // error and leaves the edges and frame as they were.
  bool finite = true;
  for (double v : edges) finite = finite && std::isfinite(v);
  for (double v : f) finite = finite && std::isfinite(v);
  if (!finite) {
    ErrRecord record;
    record.severity = kSevError;
    record.code = record.subcode = kStreamErrBadData;
    ErrSet(kErrStreamIO, &record);
    return 1;
  }
  x0 = edges[0];
  y0 = edges[1];
  x1 = edges[2];
  y1 = edges[3];
  std::copy(f, f + 16, frame);
  return 0;
}

// ---- Corners and frame --------------------------------------------------------------------

void CRectangle::PlaneCorner(int32_t index, double* out) const {
  out[0] = out[1] = out[2] = 0.0;
  int32_t j = index % 4;
  if (j < 0) return;
  if ((curveFlags & kRectReversed) != 0) j = (4 - j) % 4;
  out[0] = j == 0 || j == 3 ? x0 : x1;
  out[1] = j == 0 || j == 1 ? y0 : y1;
}

void CRectangle::LocalCorner(int32_t index, double* out) const {
  double p[3];
  PlaneCorner(index, p);
  VectXform(3, p, frame, out);
}

void CRectangle::RectCorner(int32_t index, int32_t toWorld, double* out) {
  if (toWorld == 0) {
    PlaneCorner(index, out);
    return;
  }
  double local[3];
  LocalCorner(index, local);
  LocalToWorld(local, out);
}

// Subtracts the centre and projects onto the three frame rows, which inverts the frame as long as
// the rows are orthonormal. The third result is the height above the rectangle plane. The result
// is built in a temporary, so p and out may be the same array.
void CRectangle::PointToRectFrame(const double* p, double* out) const {
  double d[3];
  Sub(p, frame + 12, d);
  const double r[3] = {Dot(d, frame), Dot(d, frame + 4), Dot(d, frame + 8)};
  std::copy(r, r + 3, out);
}

// For directions: the same projection without subtracting the centre.
void CRectangle::VectorToRectFrame(const double* v, double* out) const {
  const double r[3] = {Dot(v, frame), Dot(v, frame + 4), Dot(v, frame + 8)};
  std::copy(r, r + 3, out);
}

// ---- Object operations ----------------------------------------------------------------------

void CRectangle::ApplyDeformation() { PostError(kErrTools, kRectErrNoDeform); }

// Four corners are fixed by the shape, so the request is refused with an error, an index of -1 and
// a result of 0.
int32_t CRectangle::InsertControlPoint(double, int32_t* index) {
  PostError(kErrTools, kRectErrNoInsert);
  if (index != nullptr) *index = -1;
  return 0;
}

// Corner 0 overwrites the box and the other three widen it, so what the caller had in box before
// is not merged in. The base class call comes last and works on the box filled here.
void CRectangle::AddToBounds(int32_t useMatrix, double* box) {
  for (int32_t i = 0; i < 4; ++i) {
    double p[3];
    LocalCorner(i, p);
    if (useMatrix != 0) {
      double m[16];
      Rdr(&RenderServices::getMatrix, static_cast<double*>(m));
      // The matrix is applied only when the render service that fills it exists; otherwise m holds
      // no usable values and the corner stays in local coordinates.
      if (GetRenderServices() != nullptr && GetRenderServices()->getMatrix != nullptr) VectXform(3, p, m, p);
    }
    for (int k = 0; k < 3; ++k) {
      box[k] = i == 0 ? p[k] : std::min(box[k], p[k]);
      box[k + 3] = i == 0 ? p[k] : std::max(box[k + 3], p[k]);
    }
  }
  CGObj::AddToBounds(useMatrix, box);
}

// Dragging a corner past its opposite leaves the edges crossed. Swapping them restores x0 <= x1
// and y0 >= y1, which ClosestPoint, PerpendicularFoot and OffsetThroughPoint need for their inside
// and outside tests. After a swap the same handle number names a different corner.
void CRectangle::UpdateBounds() {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 < y1) std::swap(y0, y1);
  CCurve::UpdateBounds();
}

// Handle 5, the origin, is not accepted here but still reads correctly, since the zeros written
// first are the origin in local coordinates.
void CRectangle::GetPoint(const int32_t* part, double* out) {
  out[0] = out[1] = out[2] = 0.0;
  if (part == nullptr || part[0] != kHandlePoint || part[1] < 0 || part[1] > 4) return;
  LocalCorner(part[1], out);
}

void CRectangle::SetPoint(const int32_t* part, const double* point) {
  if (part == nullptr || part[0] != kHandlePoint || part[1] < 0 || part[1] > 5) return;
  CCurve::SetPoint(part, point);
  objFlags |= kObjHandleMoved;
  if (part[1] == 5) {
    MoveOriginTo(point);
    return;
  }
  // The point is local; only its two in-plane coordinates are used, so a drag off the plane does
  // not tilt or lift the rectangle. The two edges meeting at the handle move and the opposite
  // corner stays put.
  double p[3];
  PointToRectFrame(point, p);
  int32_t j = part[1];
  // Undoes the reversed numbering: handle 1 becomes 3 and so sets x0 and y1. Handle 0 becomes 4,
  // which the % 4 below turns back into 0.
  if ((curveFlags & kRectReversed) != 0) j = 4 - j;
  switch (j % 4) {
    case 0: x0 = p[0]; y0 = p[1]; break;
    case 1: x1 = p[0]; y0 = p[1]; break;
    case 2: x1 = p[0]; y1 = p[1]; break;
    default: x0 = p[0]; y1 = p[1]; break;
  }
  objFlags |= kObjChangedAndDirty;
}

void CRectangle::SetDrawStyle(int32_t flag) {
  if (Held()) return;
  CGObj::SetDrawStyle(flag);
  DriverTable* table = CurrentDriverTable();
  if (table == nullptr) return;
  double m[16];
  MatCopy(4, frame, m);
  // The frame is multiplied onto the driver's matrix stack so that drawing can use plane
  // coordinates directly. The pop at the end must stay paired with this push on every path below.
  if (table->MsPush != nullptr) table->MsPush();
  if (table->MsPreMult != nullptr) table->MsPreMult(m);
  if (table->MsGet != nullptr) table->MsGet(m);
  const double zAxis[3] = {0, 0, 1};
  double z[3];
  VectXformVect(3, zAxis, m, z);
  // With flag set and a plane normal that has no zero component after the full transform, the
  // outline is sent as five points, the last repeating corner 0 to close it. In other cases the
  // driver's own rectangle call takes the edges.
  if (flag != 0 && FpRSign(z[0]) != 0 && FpRSign(z[1]) != 0 && FpRSign(z[2]) != 0) {
    if (table->NewPath != nullptr) table->NewPath();
    for (int32_t i = 0; i <= 4; ++i) {
      double p[3];
      PlaneCorner(i, p);
      const Point3 q{p[0], p[1], p[2]};
      if (table->LineTo != nullptr) table->LineTo(&q);
    }
    if (table->EndPath != nullptr) table->EndPath();
  } else if (table->Rectangle != nullptr) {
    const Box2 box{x0, y0, x1, y1};
    table->Rectangle(&box);
  }
  if (table->MsPop != nullptr) table->MsPop();
}

// ---- Curve operations -----------------------------------------------------------------------

void CRectangle::PointAt(double t, double* out) {
  int32_t k = static_cast<int32_t>(std::trunc(4.0 * t));
  double f = 4.0 * t - k;
  if (k > 3) {
    k = 3;
    f = 1.0;
  }
  if (k < 0) {
    k = 0;
    f = 0.0;
  }
  double a[3], b[3], p[3], local[3];
  PlaneCorner(k, a);
  PlaneCorner(k + 1, b);
  for (int i = 0; i < 3; ++i) p[i] = a[i] + f * (b[i] - a[i]);
  VectXform(3, p, frame, local);
  LocalToWorld(local, out);
}

void CRectangle::DerivativeAt(double t, int32_t order, int32_t side, double* out) {
  if (order == 0) {
    PointAt(t, out);
    return;
  }
  // Sides are straight, so orders above 1 are zero.
  out[0] = out[1] = out[2] = 0.0;
  if (order > 1) return;
  int32_t k = std::clamp(static_cast<int32_t>(std::trunc(4.0 * t)), 0, 3);
  const double f = 4.0 * t - k;
  // At a corner, side chooses between the two directions: t = 0.5 gives k = 2 and f = 0, and a
  // negative side steps back to side 1, the one arriving there. There is no wrap at the ends, so t
  // = 0 stays on side 0 and t = 1 on side 3.
  if (side < 0 && FpSign(f) == 0 && k >= 1) --k;
  if (side > 0 && FpCmp(f, 1.0) == 0 && k < 3) ++k;
  double a[3], b[3], d[3], v[3];
  PlaneCorner(k, a);
  PlaneCorner(k + 1, b);
  Sub(b, a, d);
  VectXformVect(3, d, frame, v);
  LocalVectorToWorld(v, out);
}

// Turns the screen point into a ray, carries it into the rectangle frame, where the plane is
// simply z = 0, and hands the hit to ClosestPoint in world coordinates. The parameter is zeroed
// first because ClosestPoint reads it as a hint. Without a ray or a hit the result is 0 and the
// outputs stay zero.
int32_t CRectangle::NearestToRay(const int16_t* screen, double* point, double* t) {
  point[0] = point[1] = point[2] = 0.0;
  *t = 0.0;
  double r0[3], r1[3], a[3], b[3], d[3], hit[3];
  if (ScreenToLocalRay(screen, r0, r1) == 0) return 0;
  PointToRectFrame(r0, a);
  PointToRectFrame(r1, b);
  Sub(b, a, d);
  const double plane[4] = {0, 0, 1, 0};
  if (LineIntersectPlane(a, d, plane, hit) == 0) return 0;
  double local[3], world[3];
  VectXform(3, hit, frame, local);
  LocalToWorld(local, world);
  ClosestPoint(world, point, t);
  return 1;
}

// On entry *t must hold a valid number: it is the hint that settles ties. The search runs in the
// unreversed parameter and mirrors hint and result with 1 - t when reversed. Outside points are
// clamped to the nearest side or corner; inside points are pushed to the closest of the four
// sides. The returned distance is measured in world space from the original point, so it includes
// any height above the plane.
double CRectangle::ClosestPoint(const double* point, double* nearest, double* t) {
  double local[3], p[3];
  WorldToLocal(point, local);
  PointToRectFrame(local, p);
  const bool reversed = (curveFlags & kRectReversed) != 0;
  const double hint = reversed ? 1.0 - *t : *t;
  const double x = p[0], y = p[1];
  double q[2] = {x, y}, param = 0.0;
  bool outer = true;
  if (x < x0) {
    q[0] = x0;
    if (y > y0) {
      q[1] = y0;
      param = 1.0;
    } else if (y < y1) {
      q[1] = y1;
      param = 0.75;
    } else {
      param = 0.75 + 0.25 * (y - y1) / (y0 - y1);
    }
  } else if (x > x1) {
    q[0] = x1;
    if (y > y0) {
      q[1] = y0;
      param = 0.25;
    } else if (y < y1) {
      q[1] = y1;
      param = 0.5;
    } else {
      param = 0.25 * ((y - y0) / (y1 - y0) + 1.0);
    }
  } else if (y > y0) {
    q[1] = y0;
    param = 0.25 * (x - x0) / (x1 - x0);
  } else if (y < y1) {
    q[1] = y1;
    param = 0.5 + 0.25 * (x - x1) / (x0 - x1);
  } else {
    outer = false;
    const double dist[4] = {y0 - y, x1 - x, y - y1, x - x0};
    const double params[4] = {0.25 * (x - x0) / (x1 - x0), 0.25 + 0.25 * (y - y0) / (y1 - y0),
                              0.5 + 0.25 * (x - x1) / (x0 - x1), 0.75 + 0.25 * (y - y1) / (y0 - y1)};
    double best = dist[0];
    param = params[0];
    for (int i = 1; i < 4; ++i) {
      const int8_t c = FpRCmp(dist[i], best);
      // Equal distances go to the side whose parameter lies nearer the hint, which keeps a result
      // from jumping between sides. At the centre of a unit square all four distances are 0.5 and
      // the candidates are 0.125, 0.375, 0.625 and 0.875; a hint of 0.6 selects 0.625.
      if (c < 0 || (c == 0 && std::fabs(params[i] - hint) < std::fabs(param - hint))) {
        best = dist[i];
        param = params[i];
      }
    }
  }
  // A rectangle of no width or height can make the divisions above 0 / 0. For outside points
  // nearest comes from the clamped coordinates, so it stays right even when the parameter falls
  // back to 0.
  if (!std::isfinite(param)) param = 0.0;
  if (outer) {
    double plane[3] = {q[0], q[1], 0.0}, l[3];
    VectXform(3, plane, frame, l);
    LocalToWorld(l, nearest);
  }
  *t = reversed ? 1.0 - param : param;
  if (!outer) PointAt(*t, nearest);
  return VectDist(3, point, nearest);
}

int32_t CRectangle::PerpendicularFoot(double* t, const double* point, double* foot) {
  double local[3], p[3];
  WorldToLocal(point, local);
  PointToRectFrame(local, p);
  // A perpendicular reaches some side when the point is level with the rectangle in x or in y.
  // Only the four regions diagonally beyond the corners fail, where the closest point would be a
  // corner.
  if (!((x0 <= p[0] && p[0] <= x1) || (y1 <= p[1] && p[1] <= y0))) return 0;
  ClosestPoint(point, foot, t);
  return 1;
}

// Writes the outline in world coordinates as four cubic spans. Neighbours share an end point,
// hence 4 * 3 + 1 = 13 points, and the inner two of each span sit at thirds of the side, which
// keeps it straight and evenly paced. The three inner joints are then recorded as corners. Returns
// 0 when no memory is available.
MemHandle CRectangle::ToBezierData() {
  const MemHandle h = MemNewHandle(48 + (13 * 3 + 4) * 8);
  if (h == 0) return 0;
  double world[16], m[16];
  GetLocalToWorldMatrix(world);
  MatMul4(frame, world, m);
  CurveDataLock lock(h);
  const CurveData& rec = *lock;
  rec.SetDegree(3);
  rec.SetDimension(3);
  rec.SetCount(13);
  rec.SetRational(0);
  rec.SetJointFlag(0);
  for (int32_t side = 0; side < 4; ++side) {
    double a[3], b[3], pa[3], pb[3];
    PlaneCorner(side, a);
    PlaneCorner(side + 1, b);
    VectXform(3, a, m, pa);
    VectXform(3, b, m, pb);
    for (int32_t j = 0; j <= 3; ++j)
      for (int k = 0; k < 3; ++k) rec.Point(side * 3 + j)[k] = pa[k] + j / 3.0 * (pb[k] - pa[k]);
  }
  ComputeJointParams(rec, rec.Point(0), 4, rec.JointTable());
  const double* table = rec.JointTable();
  const double corners[3] = {table[1], table[2], table[3]};
  for (double c : corners) AddCornerParam(rec, c);
  return h;
}

CCurve* CRectangle::AsPolyline(TNode* parentNode) {
  auto* line = CObject::New<CPolyLine>();
  if (line == nullptr) return nullptr;
  line->InitPolyline(parentNode);
  MatCopy(4, localMatrix, line->localMatrix);
  // The fifth point repeats corner 0, since a polyline counts as closed only when its ends
  // coincide. Going through LocalCorner keeps the running direction of a reversed rectangle.
  for (int32_t i = 0; i <= 4; ++i) {
    double p[3];
    LocalCorner(i, p);
    line->AddPoint(p);
  }
  return line;
}

// The polyline's four equal parameter steps match the four sides, so the parameters pass on
// unchanged. The rectangle is deleted only once its replacement exists, and no member is used
// after that; callers must continue with the returned curve.
CCurve* CRectangle::TrimBetween(double t0, double t1, double t) {
  CCurve* line = AsPolyline(parent);
  if (line == nullptr) return nullptr;
  Delete();
  return line->TrimBetween(t0, t1, t);
}

CCurve* CRectangle::SplitAt(double t) {
  CCurve* line = AsPolyline(ModelObjectRoot());
  if (line == nullptr) return nullptr;
  Delete();
  return line->SplitAt(t);
}

// Straight sides need no subdivision, so the tolerance is ignored and the corners go out at t = 0,
// 0.25, 0.5, 0.75 and 1.
void CRectangle::Flatten(double, FlattenCallback callback, void* user) {
  if (callback == nullptr) return;
  for (int32_t i = 0; i <= 4; ++i) {
    double p[3];
    RectCorner(i, 1, p);
    const double t = i * 0.25;
    callback(p, &t, user);
  }
}

void CRectangle::GetNormal(double* out) {
  // Unreversed, the corners run from upper left to upper right to lower right, clockwise seen from
  // the frame's +z side, so the right-hand normal is -z.
  const double n[3] = {0, 0, (curveFlags & kRectReversed) != 0 ? 1.0 : -1.0};
  double v[3];
  VectXformVect(3, n, frame, v);
  LocalVectorToWorld(v, out);
}

void CRectangle::Reverse() {
  curveFlags ^= kRectReversed;
  objFlags |= kObjChangedAndDirty;
  CCurve::Reverse();
}

int32_t CRectangle::GetFrameAt(int32_t flag, double, int32_t handle, double* x, double* y, double* z) {
  if (open == 0 && flag == 0) return 0;
  if (handle < 0 && flag == 0 && !Held()) return 0;
  LocalVectorToWorld(frame, x);
  LocalVectorToWorld(frame + 4, y);
  LocalVectorToWorld(frame + 8, z);
  // The world transform may scale, so the axes are brought back to unit length. They are the same
  // at every parameter, which is why t is ignored.
  VectNormalize(3, x, 1.0, x);
  VectNormalize(3, y, 1.0, y);
  VectNormalize(3, z, 1.0, z);
  return 1;
}

CCurve* CRectangle::OffsetThroughPoint(const double* point) {
  auto* copy = static_cast<CRectangle*>(Clone());
  if (copy == nullptr) return nullptr;
  copy->objFlags |= kObjChangedAndDirty;
  double r[3], t = 0.0;
  ClosestPoint(point, r, &t);
  double lr[3], lp[3], pr[3], pp[3];
  WorldToLocal(r, lr);
  WorldToLocal(point, lp);
  PointToRectFrame(lr, pr);
  PointToRectFrame(lp, pp);
  copy->frame[14] += pp[2];
  // The in-plane distance to the outline moves all four edges equally, outward for an outside
  // point and inward for an inside one. For a unit square, (0.8, 0) gives s = 0.3 and width 1.6,
  // while (0.4, 0) gives s = -0.1 and width 0.8. An inside point is at most half the shorter side
  // from the outline, so the edges cannot cross.
  double s = std::hypot(pp[0] - pr[0], pp[1] - pr[1]);
  if (x0 <= pp[0] && pp[0] <= x1 && y1 <= pp[1] && pp[1] <= y0) s = -s;
  copy->x0 = x0 - s;
  copy->y0 = y0 + s;
  copy->x1 = x1 + s;
  copy->y1 = y1 - s;
  // Under another parent the copy takes the full local to world matrix as its own, so its place no
  // longer depends on that parent.
  if (parent != ModelObjectRoot()) {
    double m[16];
    GetLocalToWorldMatrix(m);
    MatCopy(4, m, copy->localMatrix);
  }
  return copy;
}

CCurve* CRectangle::OffsetByDistance(double d) {
  if (d >= 0.0) return CCurve::OffsetByDistance(d);
  double m[16], q[3];
  GetLocalToWorldMatrix(m);
  const double s = Len(m);
  PlaneCorner(0, q);
  const double b = std::fabs(q[0]), c = std::fabs(q[1]), e = s * std::fabs(d);
  const double g = b == 0.0 && c == 0.0 ? 0.0 : 1.5707963267948966 - std::atan2(c, b);
  // Corner 0 on a frame axis gives g = 0 or a right angle, where the division below would be by
  // zero or nearly so; no offset is made then.
  if (FpCmp(g, 1.5707963267948966) >= 0 || g == 0.0) return nullptr;
  // Slides corner 0 along the line to the frame centre until it is e away from the nearer pair of
  // sides. For corner (-2, 1) and e = 0.25 the scale is 0.75 and the point (-1.5, 0.75), which is
  // 0.25 below the top and 0.5 from the left; OffsetThroughPoint then uses the 0.25.
  const double r = c > b ? e / std::sin(g) : e / std::cos(g);
  const double lq = std::hypot(q[0], q[1]);
  if (lq == 0.0) return nullptr;
  const double scale = (lq - r) / lq;
  double p[3] = {q[0] * scale, q[1] * scale, 0.0}, local[3], world[3];
  VectXform(3, p, frame, local);
  LocalToWorld(local, world);
  return OffsetThroughPoint(world);
}

// ---- Attributes ---------------------------------------------------------------------------

void CRectangle::SetCornerByAttribute(int32_t index, const double* planePoint) {
  double local[3];
  VectXform(3, planePoint, frame, local);
  const int32_t key[2] = {kAttrKind, kRectAttrCorner};
  SetAttribute(key, local, index);
}

int32_t CRectangle::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  if (key == nullptr || out == nullptr || key[0] != kAttrKind) return CCurve::GetAttribute(key, out, qualifier);
  double v;
  switch (key[1]) {
    case kRectAttrX0: v = x0; break;
    case kRectAttrY0: v = y0; break;
    case kRectAttrX1: v = x1; break;
    case kRectAttrY1: v = y1; break;
    case kRectAttrWidth: v = x1 - x0; break;
    case kRectAttrHeight: v = y0 - y1; break;
    // The qualifier is the handle number and the answer is in local coordinates. A negative one
    // writes zeros and returns 0.
    case kRectAttrCorner: {
      double p[3] = {0, 0, 0};
      if (qualifier >= 0) {
        const int32_t part[2] = {kHandlePoint, qualifier};
        GetPoint(part, p);
      }
      std::memcpy(out, p, sizeof p);
      return qualifier >= 0 ? 1 : 0;
    }
    default: return CCurve::GetAttribute(key, out, qualifier);
  }
  std::memcpy(out, &v, sizeof v);
  return 1;
}

int32_t CRectangle::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key == nullptr || value == nullptr || key[0] != kAttrKind) return CCurve::SetAttribute(key, value, qualifier);
  const auto* v = static_cast<const double*>(value);
  const bool keyed = EditIsAutoKeying() != 0;
  // Must run before the edit, and end after it, so that the recorded state and the update share
  // one undo block. Without auto keying both do nothing.
  const auto begin = [&] {
    if (!keyed) return;
    BeginBlockUndo(kUndoTextChange);
    RecordAttributeUndo(this, kAttrKind, key[1], qualifier);
  };
  const auto end = [&] {
    if (!keyed) return;
    PostUndoUpdate();
    EndBlockUndo();
  };
  double* edge = nullptr;
  switch (key[1]) {
    case kRectAttrX0: edge = &x0; break;
    case kRectAttrY0: edge = &y0; break;
    case kRectAttrX1: edge = &x1; break;
    case kRectAttrY1: edge = &y1; break;
    case kRectAttrCorner: {
      if (qualifier < 0) return 0;
      if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return 0;
      const int32_t part[2] = {kHandlePoint, qualifier};
      SetPoint(part, v);
      return 1;
    }
    case kRectAttrWidth:
    case kRectAttrHeight: {
      if (!std::isfinite(*v)) return 0;
      const bool width = key[1] == kRectAttrWidth;
      const double old = width ? x1 - x0 : y0 - y1;
      // An unchanged value counts as success and returns before any undo block is opened.
      if (FpRCmp(*v, old) == 0) return 1;
      // Half the change goes to each side, so the centre stays: width 2 to 3 with edges -1 and 1
      // gives h = 0.5 and edges -1.5 and 1.5. Both target corners are computed before either is
      // set.
      const double h = (*v - old) / 2;
      // Handles 0 and 2 are the corners (x0, y0) and (x1, y1) either way round.
      const int32_t first = 0, opposite = 2;
      begin();
      if (width) {
        const double a[3] = {x0 - h, y0, 0}, b[3] = {x1 + h, y1, 0};
        SetCornerByAttribute(first, a);
        SetCornerByAttribute(opposite, b);
      } else {
        const double b[3] = {x1, y1 - h, 0}, a[3] = {x0, y0 + h, 0};
        SetCornerByAttribute(opposite, b);
        SetCornerByAttribute(first, a);
      }
      end();
      ModelNotifyObjChanged(this);
      return 1;
    }
    default: return CCurve::SetAttribute(key, value, qualifier);
  }
  // Only the four single edges arrive here. Nothing sorts them at this point, so x0 may be set
  // beyond x1 until UpdateBounds runs.
  if (!std::isfinite(*v)) return 0;
  if (FpRCmp(*v, *edge) == 0) return 1;
  begin();
  *edge = *v;
  objFlags |= kObjChangedAndDirty;
  end();
  return 1;
}
