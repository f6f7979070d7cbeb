/*
 * Implements a regular polygon that stores no corner list: a side count, the first corner in a
 * plane, the sign of stepSin for the direction of travel, and a frame placing that plane in object
 * space. Corner turns the first corner by whole steps, and drawing, evaluation, picking and
 * offsetting derive their geometry from it. Points go from plane to object to world space, and
 * queries take the reverse path through WorldToLocal and PointToNgonFrame. The parameter runs from
 * 0 to 1 with an equal share for each side. Operations that would break the regular shape convert
 * to a polyline first.
 */
#include "curves/CPolygon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/BlockUndo.h"
#include "core/DriverTable.h"
#include "curves/CPolyline.h"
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
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr int32_t kAttrKind = 15;
constexpr int32_t kUndoTextChange = 630;
constexpr int32_t kNgonErrNoInsert = 54;

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Sub(const double* a, const double* b, double* out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}
// The angle from a to b in the plane, 0..pi.
double PlaneAngle(const double* a, const double* b) {
  const double la = std::hypot(a[0], a[1]), lb = std::hypot(b[0], b[1]);
  // Rounding can push the cosine slightly past 1, where acos would give NaN, hence the clamp. A
  // zero-length vector would divide by zero, so callers test the lengths first.
  return std::acos(std::clamp((a[0] * b[0] + a[1] * b[1]) / (la * lb), -1.0, 1.0));
}
double CrossZ(const double* a, const double* b) { return a[0] * b[1] - a[1] * b[0]; }
// Parameters compared around the loop.
double LoopDistance(double a, double b) {
  // Parameters 0 and 1 are the same corner, so 0.95 and 0.05 are 0.1 apart, not 0.9.
  const double d = std::fabs(a - b);
  return std::min(d, std::fabs(1.0 - d));
}

}  // namespace

void CNgon::InitNgon(TNode* parent, int32_t n) {
  // The count is stored unchecked, and the step values and first corner are not set here; the
  // caller has to supply them before the polygon has a shape.
  sides = n;
  InitCurve(parent);
  ObjLock(this);
  MatIdent(4, frame);
  ObjUnlock(this);
}

CObject* CNgon::Clone() const {
  if (ErrAnyPending()) return nullptr;
  return CloneObjAs(*this);
}

int32_t CNgon::Write(int32_t mode) {
  if (WriteCurveRecord(mode) != 0) return 1;
  const int32_t longs[2] = {reserved, sides};
  const double reals[4] = {stepCos, stepSin, first[0], first[1]};
  if (WriteLongs(longs, 2) != 0 || WriteReals(reals, 4) != 0) return 1;
  return WriteReals(frame, 16) != 0 ? 1 : 0;
}

int32_t CNgon::Read(int32_t mode) {
  if (ReadCurveRecord(mode) != 0) return 1;
  int32_t longs[2];
  double reals[4], f[16];
  if (ReadLongs(longs, 2) != 0 || ReadReals(reals, 4) != 0 || ReadReals(f, 16) != 0) return 1;
  // Corner and the parameter code divide by the side count, so a bad count is refused along with
  // non-finite reals. The polygon's own fields are assigned only after all checks pass.
  bool sound = longs[1] >= kNgonMinSides && longs[1] <= kNgonMaxSides;
  for (double v : reals) sound = sound && std::isfinite(v);
  for (double v : f) sound = sound && std::isfinite(v);
  if (!sound) {
    ErrRecord record;
    record.severity = kSevError;
    record.code = record.subcode = kStreamErrBadData;
    ErrSet(kErrStreamIO, &record);
    return 1;
  }
  reserved = longs[0];
  sides = longs[1];
  stepCos = reals[0];
  stepSin = reals[1];
  first[0] = reals[2];
  first[1] = reals[3];
  std::copy(f, f + 16, frame);
  return 0;
}

// ---- Corners ------------------------------------------------------------------------------

double CNgon::GetRadius() const { return std::hypot(first[0], first[1]); }

void CNgon::SetSides(int32_t n) {
  // A count outside the range is ignored without an error. The largest count accepted here is one
  // less than what Read and MakeNgon allow.
  if (n < kNgonMinSides || n > kNgonMaxSides - 1) return;
  sides = n;
  stepCos = std::cos(kTwoPi / n);
  stepSin = std::sin(kTwoPi / n);
  objFlags |= kObjChangedAndDirty;
}

void CNgon::SetRadius(double r) {
  const double l = GetRadius();
  if (l == 0.0 || !std::isfinite(r)) return;
  // Scaling the first corner resizes the whole polygon and keeps its rotation: (3, 4) with a new
  // radius of 10 becomes (6, 8). With a radius of zero there is no direction to scale, so the call
  // does nothing.
  first[0] *= r / l;
  first[1] *= r / l;
  objFlags |= kObjChangedAndDirty;
}

void CNgon::Corner(int32_t index, double* out) const {
  out[2] = 0.0;
  if (sides <= 0) {
    out[0] = out[1] = 0.0;
    return;
  }
  // The angle comes straight from the index, so rounding does not build up from corner to corner.
  // An index of sides or more simply goes round again, which callers use to close the outline.
  const double a = kTwoPi * index / sides;
  // Only the sign of stepSin matters here. With four sides and a first corner of (2, 0), corner 1
  // is (0, 2) when it is positive and (0, -2) when it is negative.
  const double c = std::cos(a), s = stepSin < 0.0 ? -std::sin(a) : std::sin(a);
  out[0] = c * first[0] - s * first[1];
  out[1] = s * first[0] + c * first[1];
}

void CNgon::LocalCorner(int32_t index, double* out) const {
  double p[3];
  Corner(index, p);
  VectXform(3, p, frame, out);
}

void CNgon::PlanePointToWorld(double x, double y, double* out) {
  const double p[3] = {x, y, 0.0};
  double local[3];
  VectXform(3, p, frame, local);
  LocalToWorld(local, out);
}

void CNgon::PointToNgonFrame(const double* p, double* out) const {
  double d[3];
  Sub(p, frame + 12, d);
  // Dot products with the frame's rows undo the frame only while those rows are unit length and
  // perpendicular to each other. The third result is the height above the polygon's plane.
  const double r[3] = {Dot(d, frame), Dot(d, frame + 4), Dot(d, frame + 8)};
  std::copy(r, r + 3, out);
}

CPolyLine* CNgon::ToPolyline() {
  auto* line = CObject::New<CPolyLine>();
  if (line == nullptr) return nullptr;
  line->InitPolyline(nullptr);
  double m[16];
  // The polyline takes over the object and view matrices, so the corners can be copied in object
  // space without passing through the world.
  MatCopy(4, localMatrix, line->localMatrix);
  GetViewSpaceMatrix(m);
  line->SetViewSpaceMatrix(m);
  GetViewSpaceInverse(m);
  line->SetViewSpaceInverse(m);
  // The loop runs one past the last corner, which repeats the first one and closes the polyline.
  for (int32_t i = 0; i <= sides; ++i) {
    double p[3];
    LocalCorner(i, p);
    line->AddPoint(p);
    if (ErrAnyPending()) {
      // A partly filled polyline is deleted on an error, so the caller receives either a complete
      // one, which it then owns, or null.
      line->Delete();
      return nullptr;
    }
  }
  return line;
}

// ---- Object operations --------------------------------------------------------------------

int32_t CNgon::InsertControlPoint(double, int32_t* index) {
  PostError(kErrTools, kNgonErrNoInsert);
  if (index != nullptr) *index = -1;
  return 0;
}

void CNgon::AddToBounds(int32_t useMatrix, double* box) {
  const double r = GetRadius();
  // Corners all lie at the radius from the centre, so this square holds them at any rotation. The
  // box may therefore be larger than the polygon: radius 5 always gives -5 to 5.
  const double square[6] = {-r, -r, 0, r, r, 0};
  TransformBox(square, frame, box);
  CGObj::AddToBounds(useMatrix, box);
}

void CNgon::GetPoint(const int32_t* part, double* out) {
  out[0] = out[1] = out[2] = 0.0;
  if (part == nullptr || part[0] != kHandlePoint || part[1] < 0 || part[1] >= sides) return;
  LocalCorner(part[1], out);
}

void CNgon::SetPoint(const int32_t* part, const double* point) {
  // Unlike GetPoint, this accepts an index equal to sides, which stands for the origin and moves
  // the whole polygon.
  if (part == nullptr || part[0] != kHandlePoint || part[1] < 0 || part[1] > sides) return;
  CCurve::SetPoint(part, point);
  objFlags |= kObjHandleMoved;
  if (part[1] == sides) {
    MoveOriginTo(point);
    return;
  }
  double p[3], c[3];
  PointToNgonFrame(point, p);
  Corner(part[1], c);
  const double lp = std::hypot(p[0], p[1]), lc = std::hypot(c[0], c[1]);
  if (lp == 0.0 || lc == 0.0) return;
  double a = PlaneAngle(c, p);
  if (FpRSign(CrossZ(c, p)) < 0) a = -a;
  // The drag is turned into one rotation and one scale for the first corner, so the shape stays
  // regular. With four sides and a first corner of (2, 0), dragging corner 1 from (0, 2) to (-3,
  // 0) is a quarter turn at scale 1.5. The first corner becomes (0, 3), which puts corner 1 at
  // (-3, 0).
  const double ca = std::cos(a), sa = std::sin(a), scale = lp / GetRadius();
  const double x = (ca * first[0] - sa * first[1]) * scale, y = (sa * first[0] + ca * first[1]) * scale;
  first[0] = x;
  first[1] = y;
  objFlags |= kObjChangedAndDirty;
}

void CNgon::SetDrawStyle(int32_t flag) {
  if (Held()) return;
  CGObj::SetDrawStyle(flag);
  DriverTable* table = CurrentDriverTable();
  // MoveTo and LineTo are required of the driver, while NewPath and EndPath are called only if it
  // has them.
  if (table == nullptr || table->MoveTo == nullptr || table->LineTo == nullptr) return;
  if (table->NewPath != nullptr) table->NewPath();
  for (int32_t i = 0; i <= sides; ++i) {
    double p[3];
    LocalCorner(i, p);
    const Point3 q{p[0], p[1], p[2]};
    if (i == 0) {
      table->MoveTo(&q);
    } else {
      table->LineTo(&q);
    }
  }
  if (table->EndPath != nullptr) table->EndPath();
}

// ---- Curve operations -----------------------------------------------------------------------

void CNgon::PointAt(double t, double* out) {
  // The whole part picks the side and the rest the place along it: with four sides, t = 0.3 gives
  // 1.2, so side 1 at 0.2. At t = 1 the side index equals sides with a fraction of 0, which yields
  // the first corner again.
  const int32_t k = static_cast<int32_t>(std::trunc(sides * t));
  const double f = sides * t - k;
  double a[3], b[3];
  Corner(k, a);
  Corner(k + 1, b);
  PlanePointToWorld(a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), out);
}

void CNgon::DerivativeAt(double t, int32_t, int32_t, double* out) {
  const int32_t k = static_cast<int32_t>(std::trunc(sides * t));
  double a[3], b[3], d[3], v[3];
  Corner(k, a);
  Corner(k + 1, b);
  // The result is the side's own vector, whatever order is asked for. At a corner it belongs to
  // the side that starts there.
  Sub(b, a, d);
  VectXformVect(3, d, frame, v);
  LocalVectorToWorld(v, out);
}

int32_t CNgon::NearestToRay(const int16_t* screen, double* point, double* t) {
  double r0[3], r1[3], dir[3], hit[3], h[3];
  if (ScreenToLocalRay(screen, r0, r1) == 0) return 0;
  Sub(r1, r0, dir);
  // The plane is written in object space from the frame's third row and origin, matching the space
  // of the ray.
  const double plane[4] = {frame[8], frame[9], frame[10], -Dot(frame + 8, frame + 12)};
  if (LineIntersectPlane(r0, dir, plane, hit) == 0) return 0;
  PointToNgonFrame(hit, h);
  *t = 0.0;
  if (std::hypot(h[0], h[1]) != 0.0 && GetRadius() != 0.0) {
    double a = PlaneAngle(first, h);
    // PlaneAngle gives at most half a turn, so a point lying against the direction of travel takes
    // the long way round. With a first corner of (1, 0) and positive stepSin, a hit at (0, -2) has
    // angle pi/2, becomes 3 pi/2 and gives t = 0.75.
    if (FpSign(stepSin) != FpRSign(CrossZ(first, h))) a = kTwoPi - a;
    *t = a / kTwoPi;
  }
  // The answer is the outline point at that angle, not the spot where the ray met the plane.
  PointAt(*t, point);
  return 1;
}

double CNgon::ClosestPoint(const double* point, double* nearest, double* t) {
  double local[3], p[3];
  WorldToLocal(point, local);
  PointToNgonFrame(local, p);
  double candidates[2] = {0.0, 0.0};
  // The incoming t is read as a hint before it is overwritten, so the caller must set it.
  const double hint = *t;
  if (std::hypot(p[0], p[1]) != 0.0 && GetRadius() != 0.0) {
    double a = PlaneAngle(first, p);
    if (FpSign(stepSin) != FpRSign(CrossZ(first, p))) a = kTwoPi - a;
    // Two sides are tried: the one facing the point and the one half a turn further on.
    for (int32_t c = 0; c < 2; ++c) {
      double angle = a + c * kPi;
      if (angle > kTwoPi) angle -= kTwoPi;
      const double l = angle / kTwoPi;
      int32_t k = static_cast<int32_t>(std::trunc(sides * l));
      double f = l * sides - k;
      // Rounding can leave a corner just short of the next whole number; it is moved up so that
      // the corner test below recognises it.
      if (FpCmp(f, 1.0) == 0) {
        f = 0.0;
        ++k;
      }
      if (FpSign(f) == 0 && FpRCmp(std::hypot(p[0], p[1]), GetRadius()) < 0) {
        if (k > 0 && k < sides && l > hint) {
          --k;
        } else if (hint > 0.5) {
          k = sides - 1;
        } else {
          k = 0;
        }
      }
      // A full turn gives an index equal to sides, which is brought back to the last side.
      k = std::clamp(k, 0, sides - 1);
      double ca[3], cb[3], foot[3], s = 0.0;
      Corner(k, ca);
      Corner(k + 1, cb);
      ProjectPointOnLine(ca, cb, p, foot, &s);
      if (!std::isfinite(s)) s = 0.0;
      // A foot beyond either end of the side is pulled back to the corner, so a candidate always
      // lies on the outline.
      s = std::clamp(s, 0.0, 1.0);
      candidates[c] = (k + s) / sides;
    }
  }
  double q0[3], q1[3];
  PointAt(candidates[0], q0);
  PointAt(candidates[1], q1);
  // Distances are compared in world space, where the object's scale counts. A tie goes to the
  // second candidate. For a point at the centre both candidates are still 0, so the answer is the
  // first corner.
  const double d0 = VectDist(3, q0, point), d1 = VectDist(3, q1, point);
  const bool second = d1 <= d0;
  *t = second ? candidates[1] : candidates[0];
  std::copy(second ? q1 : q0, (second ? q1 : q0) + 3, nearest);
  return second ? d1 : d0;
}

int32_t CNgon::IntersectLine(double* t, const double* direction, const double* linePoint, double* point) {
  double lp[3], far[3], lf[3], p[3], f[3], d[3];
  // A second point on the line is carried through the same transforms, and subtracting the two
  // cancels the translations to leave the direction in the polygon's frame.
  for (int k = 0; k < 3; ++k) far[k] = linePoint[k] + direction[k];
  WorldToLocal(linePoint, lp);
  WorldToLocal(far, lf);
  PointToNgonFrame(lp, p);
  PointToNgonFrame(lf, f);
  Sub(f, p, d);
  // Only a line lying in the polygon's plane is handled; one that merely pierces the plane reports
  // no crossing.
  if (FpRSign(p[2]) != 0 || FpRSign(d[2]) != 0) return 0;
  double found[2];
  int32_t count = 0;
  for (int32_t j = 1; j <= sides && count < 2; ++j) {
    double a[3], b[3], side[3], hit[3];
    Corner(j - 1, a);
    Corner(j, b);
    Sub(b, a, side);
    double u = 0.0;
    if (LineIntersectLine2D(p, d, a, side, hit, &u) == 0) continue;
    // The crossing's place along the side, with its sign: a crossing before the
    // side's first corner is no crossing of the side.
    const double s = u;
    // The tolerance lets a crossing at a corner count despite rounding, and the clamp below keeps
    // its parameter within the side. Halfway along the third of four sides gives (2 + 0.5) / 4 =
    // 0.625.
    if (FpCmp(s, 0.0) < 0 || FpCmp(s, 1.0) > 0) continue;
    found[count++] = (j - 1 + std::clamp(s, 0.0, 1.0)) / sides;
  }
  if (count == 0) return 0;
  double answer = found[0];
  // With two crossings, the one nearer to the incoming t around the loop wins, so t must be set
  // before the call.
  if (count == 2 && LoopDistance(found[1], *t) <= LoopDistance(found[0], *t)) answer = found[1];
  *t = answer;
  PointAt(answer, point);
  return 1;
}

int32_t CNgon::PerpendicularFoot(double* t, const double* point, double* foot) {
  double local[3], p[3];
  WorldToLocal(point, local);
  PointToNgonFrame(local, p);
  if (std::hypot(p[0], p[1]) == 0.0 || GetRadius() == 0.0) return 0;
  double a = PlaneAngle(first, p);
  if (FpSign(stepSin) != FpRSign(CrossZ(first, p))) a = kTwoPi - a;
  double found[2];
  int32_t count = 0;
  for (int32_t c = 0; c < 2; ++c) {
    double angle = a + c * kPi;
    if (angle >= kTwoPi) angle -= kTwoPi;
    const int32_t k = std::clamp(static_cast<int32_t>(std::trunc(sides * angle / kTwoPi)), 0, sides - 1);
    double ca[3], cb[3], f[3], s = 0.0;
    Corner(k, ca);
    Corner(k + 1, cb);
    ProjectPointOnLine(ca, cb, p, f, &s);
    // Unlike ClosestPoint, a foot beyond the ends of its side is dropped rather than pulled to the
    // corner, so the call can fail with 0.
    if (!std::isfinite(s) || FpCmp(s, 0.0) < 0 || FpCmp(s, 1.0) > 0) continue;
    found[count++] = (k + std::clamp(s, 0.0, 1.0)) / sides;
  }
  if (count == 0) return 0;
  double answer = found[0];
  if (count == 2 && LoopDistance(found[1], *t) <= LoopDistance(found[0], *t)) answer = found[1];
  *t = answer;
  PointAt(answer, foot);
  return 1;
}

MemHandle CNgon::ToBezierData() {
  CPolyLine* line = ToPolyline();
  if (line == nullptr) return 0;
  const MemHandle h = line->ToBezierData();
  // The polyline serves only this conversion and is deleted whether or not a handle came back; the
  // handle passes to the caller.
  line->Delete();
  return h;
}

CCurve* CNgon::TrimBetween(double t0, double t1, double t) {
  CPolyLine* line = ToPolyline();
  if (line == nullptr || ErrAnyPending()) return nullptr;
  // The parent is read and the polyline attached before Delete, since this object must not be
  // touched afterwards. The rest of the work runs on the polyline.
  if (auto* up = dynamic_cast<TNode*>(parent)) line->Attach(up, 1);
  Delete();
  return line->TrimBetween(t0, t1, t);
}

CCurve* CNgon::SplitAt(double t) {
  CPolyLine* line = ToPolyline();
  if (line == nullptr || ErrAnyPending()) return nullptr;
  // Here the split happens on an unattached polyline, and the polygon is deleted only after it.
  CCurve* result = line->SplitAt(t);
  Delete();
  return result;
}

void CNgon::Flatten(double, FlattenCallback callback, void* user) {
  if (callback == nullptr) return;
  // Straight sides need no subdivision, so the tolerance is ignored. The callback gets sides + 1
  // world points, the last repeating the first with t = 1.
  for (int32_t i = 0; i <= sides; ++i) {
    double c[3], p[3];
    Corner(i, c);
    PlanePointToWorld(c[0], c[1], p);
    const double t = static_cast<double>(i) / sides;
    callback(p, &t, user);
  }
}

void CNgon::GetNormal(double* out) {
  // The normal follows the direction of travel, so reversing the polygon flips it.
  const double n[3] = {0, 0, stepSin > 0.0 ? 1.0 : -1.0};
  double v[3];
  VectXformVect(3, n, frame, v);
  LocalVectorToWorld(v, out);
  VectNormalize(3, out, 1.0, out);
}

void CNgon::Reverse() {
  // The first corner stays and the others swap, corner i taking the place of corner sides - i, so
  // a point at t moves to 1 - t.
  stepSin = -stepSin;
  objFlags |= kObjChangedAndDirty;
  CCurve::Reverse();
}

int32_t CNgon::GetFrameAt(int32_t flag, double, int32_t handle, double* x, double* y, double* z) {
  if (open == 0 && flag == 0) return 0;
  if (handle < 0 && flag == 0 && !Held()) return 0;
  // An index equal to sides is the origin handle and still valid. The axes are the same for every
  // accepted handle and parameter.
  if (handle > sides) return 0;
  LocalVectorToWorld(frame, x);
  LocalVectorToWorld(frame + 4, y);
  LocalVectorToWorld(frame + 8, z);
  VectNormalize(3, x, 1.0, x);
  VectNormalize(3, y, 1.0, y);
  VectNormalize(3, z, 1.0, z);
  return 1;
}

CCurve* CNgon::OffsetThroughPoint(const double* point) {
  auto* copy = static_cast<CNgon*>(Clone());
  if (copy == nullptr) return nullptr;
  copy->objFlags |= kObjChangedAndDirty;
  double q[3], t = 0.0, local[3], p[3];
  ClosestPoint(point, q, &t);
  WorldToLocal(point, local);
  PointToNgonFrame(local, p);
  copy->frame[14] += p[2];
  int32_t k = static_cast<int32_t>(std::trunc(t * sides));
  double a[3], b[3];
  Corner(k, a);
  // On a corner two sides are equally near, so the side of the corner's ray on which the point
  // lies picks the neighbour. The index wraps at both ends of the loop.
  if (FpCmp(t, static_cast<double>(k) / sides) == 0) {
    if (FpRSign(CrossZ(a, p)) <= 0) {
      Corner(k == 0 ? sides - 1 : k - 1, b);
    } else {
      Corner(k >= sides ? 1 : k + 1, b);
    }
  } else {
    Corner(k >= sides ? k - 1 : k + 1, b);
  }
  double side[3], meet[3];
  Sub(b, a, side);
  const double origin[3] = {0, 0, 0};
  // A line through the point parallel to the side meets the corner's ray at the new radius. For a
  // square with first corner (1, 0) and the point (1, 1), the side runs along (-1, 1) and the line
  // meets the x axis at (2, 0), so the radius doubles.
  if (LineIntersectLine2D(p, side, origin, a, meet, nullptr) != 0) {
    const double r = std::hypot(meet[0], meet[1]), l = copy->GetRadius();
    if (l > 0.0 && std::isfinite(r)) {
      copy->first[0] *= r / l;
      copy->first[1] *= r / l;
    }
  }
  // A polygon nested below the object root gives the copy its full world matrix, so the copy keeps
  // its place without that parent.
  if (parent != ModelObjectRoot()) {
    double m[16];
    GetLocalToWorldMatrix(m);
    MatCopy(4, m, copy->localMatrix);
  }
  return copy;
}

CCurve* CNgon::OffsetByDistance(double d) {
  if (d >= 0.0) return CCurve::OffsetByDistance(d);
  double m[16];
  GetLocalToWorldMatrix(m);
  const double s = std::sqrt(Dot(m, m));
  // This is half the interior angle. Moving the sides inward by d moves a corner by d / sin(g)
  // along its ray: for a square g is pi/4, so a distance of 1 becomes about 1.414.
  const double g = (1.0 - 2.0 / sides) * kPi / 2;
  if (FpCmp(g, kPi / 2) >= 0 || FpSign(g) == 0) return nullptr;
  const double r = s * std::fabs(d) / std::sin(g), l = GetRadius();
  if (l == 0.0) return nullptr;
  double world[3];
  // The first corner is drawn in along its ray and passed on in world space, as OffsetThroughPoint
  // expects.
  PlanePointToWorld(first[0] * (l - r) / l, first[1] * (l - r) / l, world);
  return OffsetThroughPoint(world);
}

// ---- Attributes ---------------------------------------------------------------------------

int32_t CNgon::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  if (key == nullptr || out == nullptr || key[0] != kAttrKind) return CCurve::GetAttribute(key, out, qualifier);
  switch (key[1]) {
    case kNgonAttrSides: std::memcpy(out, &sides, sizeof sides); return 1;
    case kNgonAttrRadius: {
      const double r = GetRadius();
      std::memcpy(out, &r, sizeof r);
      return 1;
    }
    case kNgonAttrCorner: {
      double p[3] = {0, 0, 0};
      // The qualifier is the corner index, and an index outside the polygon yields zeros.
      if (qualifier >= 0) {
        const int32_t part[2] = {kHandlePoint, qualifier};
        GetPoint(part, p);
      }
      std::memcpy(out, p, sizeof p);
      return 0;
    }
    default: return CCurve::GetAttribute(key, out, qualifier);
  }
}

int32_t CNgon::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key == nullptr || value == nullptr || key[0] != kAttrKind) return CCurve::SetAttribute(key, value, qualifier);
  const bool keyed = EditIsAutoKeying() != 0;
  // While auto-keying, the old value is recorded before the change and the undo block closed after
  // it, so begin and end must stay in pairs around the setter.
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
  switch (key[1]) {
    case kNgonAttrSides: {
      int32_t n;
      std::memcpy(&n, value, sizeof n);
      // An unchanged count leaves before begin, so no empty undo block is made.
      if (n == sides) return 1;
      begin();
      SetSides(n);
      end();
      return 1;
    }
    case kNgonAttrRadius: {
      double r;
      std::memcpy(&r, value, sizeof r);
      if (!std::isfinite(r)) return 0;
      begin();
      SetRadius(r);
      end();
      return 1;
    }
    case kNgonAttrCorner: {
      if (qualifier < 0) return 0;
      const auto* p = static_cast<const double*>(value);
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return 0;
      const int32_t part[2] = {kHandlePoint, qualifier};
      // The point is in object space, and a qualifier equal to sides moves the origin.
      SetPoint(part, p);
      return 0;
    }
    default: return CCurve::SetAttribute(key, value, qualifier);
  }
}

// ---- "MakeNgon" -----------------------------------------------------------------------------

namespace {

ScriptResult MakeNgon(ScriptCall& call) {
  double p[3], q[3];
  if (!call.GetCoordinates(0, p, 3) || !call.GetCoordinates(1, q, 3)) return ScriptLong(-1);
  int32_t count = call.Long(2);
  const int32_t number = call.Long(3);
  CNgon* ngon = nullptr;
  // A number below 1 makes a new polygon; otherwise the existing object with that number is
  // reshaped, and the call fails with -1 if it is not a polygon.
  if (number < 1) {
    ngon = CObject::New<CNgon>();
    if (ngon == nullptr) return ScriptLong(-1);
    ngon->InitNgon(nullptr, count);
  } else {
    CGModel* model = GetCurrentModel();
    if (model != nullptr && number < kObjectTableSize) ngon = dynamic_cast<CNgon*>(model->LookupObject(number));
    if (ngon == nullptr) return ScriptLong(-1);
  }
  // A count out of range posts an error but is then clamped, so the polygon is still made.
  if (count < kNgonMinSides) {
    PostError(kErrTools, kNgonErrFewSides);
    count = kNgonMinSides;
  } else if (count > kNgonMaxSides) {
    PostError(kErrTools, kNgonErrManySides);
    count = kNgonMaxSides;
  }
  double origin[3], h[3], v[3], n[3], z[3], d[3];
  // The v axis read here survives only when the corner lies along the horizontal axis; otherwise
  // it is replaced below.
  GetWPOrientation(origin, h, v);
  GetWPHorizontal(h);
  GetWPNormal(n);
  Sub(q, p, d);
  // The plane is spanned by the horizontal axis and the line from centre to corner. If these are
  // parallel, or both points coincide, the product vanishes and the working plane's normal is
  // used.
  VectCross(h, d, z);
  if (FpRSign(std::sqrt(Dot(z, z))) != 0) {
    // The normal is kept on the working plane's side. With h = (1, 0, 0), normal (0, 0, 1) and d =
    // (0, -2, 0), the product (0, 0, -2) is flipped to (0, 0, 2), and v then points along +y.
    if (Dot(z, n) < 0.0)
      for (double& c : z) c = -c;
    VectCross(z, h, v);
  } else {
    std::copy(n, n + 3, z);
  }
  ObjLock(ngon);
  MatIdent(4, ngon->localMatrix);
  MatIdent(4, ngon->frame);
  VectNormalize(3, h, 1.0, ngon->localMatrix);
  VectNormalize(3, v, 1.0, ngon->localMatrix + 4);
  VectNormalize(3, z, 1.0, ngon->localMatrix + 8);
  std::copy(p, p + 3, ngon->localMatrix + 12);
  double inverse[16], c[3];
  if (MatInvert(4, ngon->localMatrix, inverse) != 0) MatIdent(4, inverse);
  // The matrix must be complete before it is inverted. The corner lies in the plane just built, so
  // its x and y in the new axes are enough and the frame can stay identity.
  VectXform(3, q, inverse, c);
  ngon->first[0] = c[0];
  ngon->first[1] = c[1];
  ngon->sides = count;
  ngon->stepCos = std::cos(kTwoPi / count);
  ngon->stepSin = std::sin(kTwoPi / count);
  ObjUnlock(ngon);
  ngon->objFlags |= kObjChangedAndDirty;
  return ScriptLong(ngon->objNumber);
}

const ScriptNativeBinding kNgonWords[] = {{"MakeNgon", MakeNgon}};

}  // namespace

void BindPolygonWords() { BindScriptNatives(kNgonWords, static_cast<int32_t>(std::size(kNgonWords))); }
void UnbindPolygonWords() { UnbindScriptNatives(kNgonWords, static_cast<int32_t>(std::size(kNgonWords))); }
