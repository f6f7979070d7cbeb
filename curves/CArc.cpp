/*
 * Holds a circular arc, full circle or ellipse as a centre plus two vectors x and y whose lengths
 * are the radii, so a point at angle a is centre + x cos a + y sin a. Evaluation, storage,
 * picking, drawing and attributes all read this one geom record in local coordinates. Numbered
 * handles drive editing: 0 is the centre, 1 the start, 2 the end, 3 the corner at centre + x + y,
 * and 4 the local origin. SetAttribute turns a new radius or sweep into a handle position and
 * sends it through SetPoint, so typed and dragged edits share the same geometry code. Code that
 * changes geom.start must also renew the cached cosine and sine, because evaluation at t = 0 reads
 * those instead of the angle.
 */
#include "curves/CArc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/BlockUndo.h"
#include "core/DriverTable.h"
#include "curves/CurveData.h"
#include "curves/CurveFlatten.h"
#include "curves/ObjectConversions.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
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
#include "platform/korvath/Text.h"
#include "platform/korvath/Vect.h"

namespace {

// Attribute keys are pairs, and this value must come first in the pair for the arc to handle the
// key itself; other kinds go to CCurve.
constexpr int32_t kAttrKind = 15;
constexpr int32_t kUndoTextChange = 630;
constexpr double kDegrees = 57.29577951308232;
constexpr double kRadians = 0.017453292519943295;
constexpr double kInvTwoPi = 0.15915494309189535;
// Size of the handle that SetDrawStyle gives to ArcToBezierData, so it must hold whatever that
// function writes for a full turn.
constexpr int32_t kBezierScratchSize = 448;

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Len(const double* a) { return std::sqrt(Dot(a, a)); }
void Sub(const double* a, const double* b, double* out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}
// v rescaled to the length; a zero vector stays as it is.
void Rescale(double* v, double length) { VectNormalize(3, v, length, v); }

// Returns 1, the failure code of Read, so a caller can set the error and leave in one statement.
int32_t ReadFailed() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = record.subcode = kStreamErrBadData;
  ErrSet(kErrStreamIO, &record);
  return 1;
}

}  // namespace

// ---- Lifecycle and record ---------------------------------------------------------------

void CArc::InitArc(TNode* parent) {
  ObjLock(this);
  geom = ArcGeometry{};
  ObjUnlock(this);
  InitCurve(parent);
  objFlags |= kObjChanged;
}

CObject* CArc::Clone() const {
  // A memory error that is already pending makes the clone fail at once with null, so callers must
  // be ready for a null result.
  if (ErrGet(kErrMemory) != 0) return nullptr;
  return CloneObjAs(*this);
}

// The order here is the file format: base record, one long, the radii and angles, x, y, centre,
// then the cached cosine and sine. Read takes the fields in the same order, so the two must change
// together. The result is 0 on success and 1 on the first failed write.
int32_t CArc::Write(int32_t mode) {
  if (WriteCurveRecord(mode) != 0) return 1;
  const int32_t one = 1;
  const double head[4] = {geom.radiusA, geom.radiusB, geom.start, geom.sweep};
  const double tail[2] = {geom.startCos, geom.startSin};
  if (WriteLongs(&one, 1) != 0 || WriteReals(head, 4) != 0) return 1;
  if (WriteReals(geom.x, 3) != 0 || WriteReals(geom.y, 3) != 0 || WriteReals(geom.centre, 3) != 0) return 1;
  return WriteReals(tail, 2) != 0 ? 1 : 0;
}

// Collects the values in locals and assigns geom only after the checks pass, so a bad record
// leaves the old geometry in place, though the base curve part has been read by then.
int32_t CArc::Read(int32_t mode) {
  if (ReadCurveRecord(mode) != 0) return 1;
  int32_t version;
  // The nine vector reals are x, y and centre in that order, which Write puts out as three
  // separate calls.
  double head[4], vectors[9], tail[2];
  if (ReadLongs(&version, 1) != 0 || ReadReals(head, 4) != 0 || ReadReals(vectors, 9) != 0 ||
      ReadReals(tail, 2) != 0)
    return 1;
  // Every real must be finite, the sweep within a turn either way and the radii
  // the lengths they describe; anything else is a damaged record.
  double all[15];
  std::copy(head, head + 4, all);
  std::copy(vectors, vectors + 9, all + 4);
  std::copy(tail, tail + 2, all + 13);
  for (double v : all)
    if (!std::isfinite(v)) return ReadFailed();
  // The small relative margin lets a full turn pass when its stored value was rounded slightly
  // upwards. A negative sweep is accepted.
  if (std::fabs(head[3]) > kArcTwoPi * (1.0 + 1e-9) || head[0] < 0.0 || head[1] < 0.0) return ReadFailed();
  ArcGeometry g;
  g.radiusA = head[0];
  g.radiusB = head[1];
  g.start = head[2];
  g.sweep = head[3];
  std::copy(vectors, vectors + 3, g.x);
  std::copy(vectors + 3, vectors + 6, g.y);
  std::copy(vectors + 6, vectors + 9, g.centre);
  g.startCos = tail[0];
  g.startSin = tail[1];
  geom = g;
  return 0;
}

void CArc::GetTypeName(char* buffer) const {
  // The ellipse test comes first, so it decides the name even when the circle bit is set as well.
  // If the string can't be loaded, the base class supplies the name.
  const int32_t id = IsEllipseKind() ? kEllipseTypeString : (curveFlags & kArcCircleBit) != 0 ? kCircleTypeString
                                                                                               : kArcTypeString;
  if (UtlLoadString(id, buffer, 256) <= 0) CCurve::GetTypeName(buffer);
}

void CArc::GetAttributeText(char* buffer) const {
  // The three texts must have consecutive string numbers: arc at +0, circle at +1, ellipse at +2.
  const int32_t id = kArcKindTextString + (IsEllipseKind() ? 2 : (curveFlags & kArcCircleBit) != 0 ? 1 : 0);
  if (UtlLoadString(id, buffer, 256) <= 0) buffer[0] = '\0';
}

void CArc::SetObjOpen(int32_t flag) {
  CCurve::SetObjOpen(flag);
  objFlags |= kObjBoundsDirty;
}

void CArc::ApplyDeformation() { PostError(kErrTools, kArcErrNoDeform); }

// An arc has no insertable points, so this posts an error, sets the index to -1 if one was passed,
// and returns 0.
int32_t CArc::InsertControlPoint(double, int32_t* index) {
  PostError(kErrTools, kArcErrNoInsert);
  if (index != nullptr) *index = -1;
  return 0;
}

// ---- Evaluation ---------------------------------------------------------------------------

void CArc::RefreshStart() {
  geom.startCos = std::cos(geom.start);
  geom.startSin = std::sin(geom.start);
}

void CArc::ArcPointLocal(double t, double* out) const {
  double c = geom.startCos, s = geom.startSin;
  // At the start the cached cosine and sine are used, which saves the trigonometry for the point
  // asked for by handles and picking.
  if (FpSign(t) != 0) {
    const double a = std::fmod(geom.start + t * geom.sweep, kArcTwoPi);
    c = std::cos(a);
    s = std::sin(a);
  }
  for (int k = 0; k < 3; ++k) out[k] = geom.centre[k] + geom.x[k] * c + geom.y[k] * s;
}

void CArc::ArcPointWorld(double t, double* out) {
  double p[3];
  ArcPointLocal(t, p);
  LocalToWorld(p, out);
}

// Orders other than 1 give a zero vector, including order 0, so this can't be used to fetch the
// point itself.
void CArc::DerivativeAt(double t, int32_t order, int32_t, double* out) {
  if (order != 1) {
    out[0] = out[1] = out[2] = 0.0;
    return;
  }
  // Adding a quarter turn turns cos a into -sin a and sin a into cos a, which is the derivative of
  // the point by angle. At angle 0 the result is therefore y, the direction of travel for a
  // positive sweep.
  const double a = std::fmod(geom.sweep * t + geom.start, kArcTwoPi) + 1.5707963267948966;
  double v[3];
  for (int k = 0; k < 3; ++k) v[k] = geom.x[k] * std::cos(a) + geom.y[k] * std::sin(a);
  LocalVectorToWorld(v, out);
}

// Rows hold x, y, the normal and the centre. The first two keep their radius lengths while the
// normal has length 1, so the matrix carries a unit circle onto the arc's full circle or ellipse.
void CArc::GetArcFrame(double* out) const {
  MatIdent(4, out);
  double n[3];
  VectCross(geom.x, geom.y, n);
  VectNormalize(3, n, 1.0, n);
  for (int k = 0; k < 3; ++k) {
    out[k] = geom.x[k];
    out[4 + k] = geom.y[k];
    out[8 + k] = n[k];
    out[12 + k] = geom.centre[k];
  }
}

void CArc::CornerPoint(double* out) const {
  for (int k = 0; k < 3; ++k) out[k] = geom.centre[k] + geom.x[k] + geom.y[k];
}

// Computes the angle afresh, since the cache covers the start alone.
void CArc::EndPoint(double* out) const {
  const double a = geom.start + geom.sweep;
  for (int k = 0; k < 3; ++k) out[k] = geom.centre[k] + geom.x[k] * std::cos(a) + geom.y[k] * std::sin(a);
}

void CArc::SetRadiusA(double value) {
  geom.radiusA = value;
  // The radius and the vector length state the same fact twice, so they are changed together. Only
  // the length changes; the axis keeps its direction.
  Rescale(geom.x, value);
  objFlags |= kObjChangedAndDirty;
}

void CArc::SetRadiusB(double value) {
  geom.radiusB = value;
  Rescale(geom.y, value);
  objFlags |= kObjChangedAndDirty;
}

void CArc::SetStartAngle(double value) {
  geom.start = value;
  RefreshStart();
}

void CArc::SetRadius(double value) {
  // A zero radius is ignored because scaling the vectors to zero would lose their directions, and
  // a later rescale could not bring them back.
  if (FpRSign(value) == 0) return;
  geom.radiusA = geom.radiusB = value;
  Rescale(geom.x, value);
  Rescale(geom.y, value);
  objFlags |= kObjChangedAndDirty;
}

// ---- Handles ------------------------------------------------------------------------------

void CArc::GetPoint(const int32_t* part, double* out) {
  out[0] = out[1] = out[2] = 0.0;
  if (part == nullptr || part[0] != kHandlePoint) return;
  switch (part[1]) {
    case 0: std::copy(geom.centre, geom.centre + 3, out); break;
    case 1: ArcPointLocal(0.0, out); break;
    case 2: EndPoint(out); break;
    case 3: CornerPoint(out); break;
    default: break;
  }
}

// Gives a collapsed axis a minimal length along local x or y, so later normalising and cross
// products have a direction to work with. SetPoint runs it after its edits, for instance when a
// handle is dropped exactly on the centre.
void CArc::ClampRadii() {
  if (FpRSign(geom.radiusA) == 0) {
    geom.radiusA = kArcMinRadius;
    geom.x[0] = kArcMinRadius;
  }
  if (FpRSign(geom.radiusB) == 0) {
    geom.radiusB = kArcMinRadius;
    geom.y[1] = kArcMinRadius;
  }
}

// p is in local coordinates. Part kinds other than kHandlePoint are ignored, and the base class
// sees the move before the arc changes its own data.
void CArc::SetPoint(const int32_t* part, const double* p) {
  if (part == nullptr || part[0] != kHandlePoint) return;
  CCurve::SetPoint(part, p);
  objFlags |= kObjHandleMoved;
  switch (part[1]) {
    case 0: {
      double d[3], m[16];
      Sub(p, geom.centre, d);
      // Moving the centre leaves geom.centre alone and shifts the local frame by the same offset
      // instead. The view space matrix gets the same shift so that it stays in step with
      // localMatrix.
      MatPreTranslate(4, localMatrix, d, localMatrix);
      GetViewSpaceMatrix(m);
      MatPreTranslate(4, m, d, m);
      SetViewSpaceMatrix(m);
      SetObjFlagsTree(kObjChanged, 1);
      // This object's own changed flag is down while InvalidateObj runs and goes up again
      // afterwards, so the order of these lines matters.
      objFlags &= ~kObjChanged;
      InvalidateObj();
      objFlags |= kObjChanged;
      break;
    }
    case 1: MoveStartTo(p); break;
    case 2: MoveEndTo(p); break;
    case 3: {
      double d[3], ux[3], uy[3];
      Sub(p, geom.centre, d);
      VectNormalize(3, geom.x, 1.0, ux);
      VectNormalize(3, geom.y, 1.0, uy);
      // The offset is projected onto the two old unit axes, so they must be taken before x and y
      // are overwritten. With x along +X and y along +Y, an offset of (-4, 3, 0) gives x = (-4, 0,
      // 0) and y = (0, 3, 0): the axis flips, while the radii from Len stay positive at 4 and 3.
      const double a = Dot(d, ux), b = Dot(d, uy);
      for (int k = 0; k < 3; ++k) {
        geom.x[k] = ux[k] * a;
        geom.y[k] = uy[k] * b;
      }
      geom.radiusA = Len(geom.x);
      geom.radiusB = Len(geom.y);
      objFlags |= kObjChangedAndDirty;
      break;
    }
    case 4: {
      double target[3], m[16];
      // The new position is carried through localMatrix and compared with the matrix's translation
      // row, so TransformObj receives the pure shift that brings the local origin to p.
      TransformPoint3(p, localMatrix, target);
      MatIdent(4, m);
      for (int k = 0; k < 3; ++k) m[12 + k] = target[k] - localMatrix[12 + k];
      TransformObj(m);
      break;
    }
    default: break;
  }
  ClampRadii();
}

// Moves the start while the end keeps its direction from the centre. The new start becomes the x
// axis and the start angle returns to 0, so the cache can be set to 1 and 0 directly. Both radii
// take the distance from p to the centre.
void CArc::MoveStartTo(const double* p) {
  double n[3], pc[3], s[3], sc[3];
  // The normal is taken from the old axes before they change; it fixes which way round counts as
  // positive and later gives the new y as n x pc.
  VectCross(geom.x, geom.y, n);
  Sub(p, geom.centre, pc);
  // A circle has no separate end to preserve, so the drag sets the radius and the direction of x,
  // and the sweep is a full turn again.
  if ((curveFlags & kArcCircleBit) != 0) {
    std::copy(pc, pc + 3, geom.x);
    VectCross(n, pc, geom.y);
    Rescale(geom.y, Len(pc));
    geom.radiusA = geom.radiusB = Len(pc);
    geom.start = 0.0;
    geom.startCos = 1.0;
    geom.startSin = 0.0;
    geom.sweep = kArcTwoPi;
    objFlags |= kObjChangedAndDirty;
    return;
  }
  ArcPointLocal(0.0, s);
  Sub(s, geom.centre, sc);
  const double phi = VectAngle(sc, pc);
  double cr[3];
  VectCross(pc, sc, cr);
  // VectAngle gives an unsigned angle, so the cross product against the normal supplies the
  // direction. A start moved forward shortens the sweep and one moved back lengthens it: with a
  // sweep of 90 degrees, +30 leaves 60 and -30 gives 120. Moving it +120 gives -30, which wraps to
  // 330.
  if (Dot(cr, n) <= 0.0) {
    geom.sweep -= phi;
    if (FpSign(geom.sweep) < 0) geom.sweep += kArcTwoPi;
  } else {
    geom.sweep += phi;
    if (FpCmp(geom.sweep, kArcTwoPi) > 0) geom.sweep -= kArcTwoPi;
  }
  const double r = Len(pc);
  std::copy(pc, pc + 3, geom.x);
  VectCross(n, pc, geom.y);
  Rescale(geom.y, r);
  geom.radiusA = geom.radiusB = r;
  geom.start = 0.0;
  geom.startCos = 1.0;
  geom.startSin = 0.0;
  objFlags |= kObjChangedAndDirty;
}

// Moves the end while the start angle stays. Both axes are rescaled to the distance of p from the
// centre, so the arc stays circular and its start point slides in or out along its own ray.
void CArc::MoveEndTo(const double* p) {
  double n[3], pc[3], e[3], ec[3], world[3];
  VectCross(geom.x, geom.y, n);
  Sub(p, geom.centre, pc);
  ArcPointWorld(1.0, world);
  WorldToLocal(world, e);
  Sub(e, geom.centre, ec);
  const double phi = VectAngle(ec, pc);
  double cr[3];
  VectCross(pc, ec, cr);
  // The direction test mirrors the one for the start: an end moved back shortens the sweep. From a
  // full turn, an end moved 90 degrees forward makes 450, which wraps to 90.
  if (Dot(cr, n) >= 0.0) {
    geom.sweep -= phi;
    // A sweep of exactly zero also becomes a full turn here, and SetAttribute relies on this:
    // asking for 360 degrees puts the end on the start.
    if (FpSign(geom.sweep) <= 0) geom.sweep += kArcTwoPi;
  } else {
    geom.sweep += phi;
    if (FpCmp(geom.sweep, kArcTwoPi) > 0) geom.sweep -= kArcTwoPi;
  }
  const double r = Len(pc);
  Rescale(geom.x, r);
  Rescale(geom.y, r);
  geom.radiusA = geom.radiusB = r;
  objFlags |= kObjChangedAndDirty;
}

void CArc::TransformPoint(const int32_t* part, const double* matrix) {
  // Handles can be transformed only while the arc is open for editing.
  if (open != 0 && part != nullptr && part[0] == kHandlePoint) CCurve::TransformPoint(part, matrix);
}

// Distances are measured on the screen, while the point returned is in world coordinates. The t
// result is 0 for the start, 1 for the end or corner, and -1 for the centre and origin, which
// don't lie on the curve.
int32_t CArc::SnapToVertex(const int16_t* screen, double* point, double* t, int32_t* index) {
  const int32_t limit = 2 * kPickRadius;
  *index = -1;
  // A closed plain circle offers no vertex to snap to.
  if ((curveFlags & kArcCircleBit) != 0 && !IsEllipseKind() && open == 0) return 0;
  int16_t s[2];
  bool tested = false;
  if (IsEllipseKind() && open != 0) {
    double c[3];
    CornerPoint(c);
    if (LocalToScreen(c, s) != 0 && ScreenPointDist(s, screen) <= limit) {
      LocalToWorld(c, point);
      *t = 1.0;
      *index = 3;
      return 1;
    }
    tested = true;
  }
  if (!tested) {
    // Starting one above the limit means a candidate must be within it to win. The nearer end is
    // taken, and the start wins a tie because the comparison is strict.
    int32_t best = limit + 1;
    double a[3], b[3];
    ArcPointLocal(0.0, a);
    EndPoint(b);
    if (LocalToScreen(a, s) != 0) {
      const int32_t d = ScreenPointDist(s, screen);
      if (d < best) {
        best = d;
        LocalToWorld(a, point);
        *t = 0.0;
        *index = 1;
      }
    }
    if (LocalToScreen(b, s) != 0) {
      const int32_t d = ScreenPointDist(s, screen);
      if (d < best) {
        best = d;
        LocalToWorld(b, point);
        *t = 1.0;
        *index = 2;
      }
    }
    if (*index != -1 && best <= limit) return 1;
    *index = -1;
  }
  // The centre and then the local origin are tried last, so the arc's ends or the corner take
  // precedence when they overlap on the screen.
  if (open != 0) {
    const double origin[3] = {0, 0, 0};
    if (LocalToScreen(geom.centre, s) != 0 && ScreenPointDist(s, screen) <= limit) {
      LocalToWorld(geom.centre, point);
      *t = -1.0;
      *index = 0;
      return 1;
    }
    if (LocalToScreen(origin, s) != 0 && ScreenPointDist(s, screen) <= limit) {
      LocalToWorld(origin, point);
      *t = -1.0;
      *index = 4;
      return 1;
    }
  }
  *index = -1;
  return 0;
}

int32_t CArc::HitPoint(int32_t hit, int32_t* outPart) { return HitControlPoint(hit, outPart); }

// The result 1 means that the arc was open and its handles were tested, not that one was inside
// the rectangle; the current handle is cleared first.
int32_t CArc::HitObject(const int32_t* rect) {
  if (open == 0) return 0;
  currentHandle[0] = currentHandle[1] = 0;
  double p[3];
  if (IsEllipseKind()) {
    CornerPoint(p);
    if (LocalPointInRect(p, rect)) TakeHandleInRect(3);
  } else {
    ArcPointLocal(0.0, p);
    if (LocalPointInRect(p, rect)) TakeHandleInRect(1);
    EndPoint(p);
    if (LocalPointInRect(p, rect)) TakeHandleInRect(2);
  }
  if (LocalPointInRect(geom.centre, rect)) TakeHandleInRect(0);
  return 1;
}

void CArc::SelectFirstPoint(const int32_t*) {
  TakeHandleInRect(IsEllipseKind() ? 3 : 1);
}

void CArc::SelectNextPoint(const int32_t* part) {
  if (part == nullptr || part[0] != kHandlePoint) {
    SelectFirstPoint(part);
    return;
  }
  // Steps through the handles in a cycle: 3 and 0 for an ellipse, 1 and 0 for a circle, and 1, 2,
  // 0 for an arc. Handle 4 is not part of the cycle.
  int32_t next = 0;
  if (IsEllipseKind()) {
    next = part[1] == 0 ? 3 : 0;
  } else if ((curveFlags & kArcCircleBit) != 0) {
    next = part[1] == 0 ? 1 : 0;
  } else {
    next = part[1] == 0 ? 1 : part[1] == 1 ? 2 : 0;
  }
  TakeHandleInRect(next);
}

void CArc::GetEditFrame(double* out) const {
  if ((objFlags & kObjEditFrame) == 0) {
    GetLocalMatrix(out);
    return;
  }
  MatIdent(4, out);
  double p[3];
  // GetPoint isn't const, but it writes nothing except its output, so the cast leaves the object
  // unchanged.
  const_cast<CArc*>(this)->GetPoint(currentHandle, p);
  std::copy(p, p + 3, out + 12);
}

int32_t CArc::GetFrameAt(int32_t flag, double, int32_t handle, double* x, double* y, double* z) {
  // Without the flag, a frame is given only for an open arc that is held or asked about a handle
  // other than the centre.
  if (flag == 0 && !((Held() || (handle != -1 && handle != 0)) && open != 0)) return 0;
  LocalVectorToWorld(geom.x, x);
  LocalVectorToWorld(geom.y, y);
  VectNormalize(3, x, 1.0, x);
  VectNormalize(3, y, 1.0, y);
  VectCross(x, y, z);
  double wn[3];
  GetWPNormal(wn);
  // The absolute value accepts an arc facing either way along the work plane's normal. In that
  // case x and y come from the work plane, while z remains the arc's own normal.
  if (FpSign(1.0 - std::fabs(Dot(z, wn))) == 0) {
    double origin[3];
    GetWPOrientation(origin, x, y);
  }
  return 1;
}

void CArc::DrawPointHandle(const int32_t* part) {
  if (part == nullptr || part[0] != kHandlePoint) return;
  if (part[1] >= 0 && part[1] <= 3) {
    double p[3];
    GetPoint(part, p);
    Rdr(&RenderServices::setColor, objNumber);
    Rdr(&RenderServices::drawPoint, static_cast<const double*>(p));
  } else if (part[1] == 4) {
    DrawIdLabel();
  } else {
    return;
  }
  if ((objFlags & kObjHandleMoved) != 0 && part[1] == currentHandle[1]) {
    // SetPoint raised the flag; clearing it before the redraw means one move leads to one redraw
    // of the geometry.
    objFlags &= ~kObjHandleMoved;
    DrawGeometry();
  }
}

void CArc::DrawPointHandles() {
  Rdr(&RenderServices::setColor, objNumber);
  Rdr(&RenderServices::drawPoint, static_cast<const double*>(geom.centre));
  const auto* up = dynamic_cast<const CGObj*>(parent);
  double pts[2][3];
  int32_t count = 0;
  if (IsEllipseKind()) {
    CornerPoint(pts[count++]);
  } else {
    ArcPointLocal(0.0, pts[count++]);
    // A full circle ends where it starts, so a second handle would cover the first.
    if ((curveFlags & kArcCircleBit) == 0) EndPoint(pts[count++]);
  }
  for (int32_t i = 0; i < count; ++i) {
    // Held arcs whose parent is a CGObj get markers carrying the parent's number; the cast gives
    // null for another kind of parent, and plain points are used.
    if (Held() && up != nullptr) {
      Rdr(&RenderServices::drawMarker, static_cast<const double*>(pts[i]), up->objNumber);
    } else {
      Rdr(&RenderServices::drawPoint, static_cast<const double*>(pts[i]));
    }
  }
  DrawIdLabel();
}

// ---- Attributes ---------------------------------------------------------------------------

int32_t CArc::GetAttributeCode(int32_t argument) const {
  return argument == kArcAttrPoint ? kArcHandleCount : -1;
}

int32_t CArc::IsAttributeEnabled(const int32_t* key) const {
  // The range test relies on the attribute numbers from kArcAttrRadiusA to kArcAttrRadius being in
  // order.
  if (key == nullptr || key[0] != kAttrKind || key[1] < kArcAttrRadiusA || key[1] > kArcAttrRadius)
    return CCurve::IsAttributeEnabled(key);
  const bool ellipse = IsEllipseKind();
  switch (key[1]) {
    case kArcAttrRadiusA:
    case kArcAttrRadiusB: return ellipse ? 1 : 0;
    case kArcAttrSweep: return (curveFlags & (kArcCircleBit | kArcEllipseBit)) == 0 ? 1 : 0;
    case kArcAttrRadius: return ellipse ? 0 : 1;
    default: return 0;
  }
}

// The sweep is given in degrees but the start angle as stored, in radians, and SetAttribute
// expects the same units. For kArcAttrPoint, out needs room for three doubles and the qualifier is
// the handle number; a negative one yields zeros and the result 0.
int32_t CArc::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  if (key == nullptr || out == nullptr || key[0] != kAttrKind) return CCurve::GetAttribute(key, out, qualifier);
  double v = 0.0;
  switch (key[1]) {
    case kArcAttrRadiusA: v = geom.radiusA; break;
    case kArcAttrRadiusB: v = geom.radiusB; break;
    case kArcAttrStart: v = geom.start; break;
    case kArcAttrSweep: v = geom.sweep * kDegrees; break;
    case kArcAttrRadius: v = geom.radiusA; break;
    case kArcAttrPoint: {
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

int32_t CArc::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key == nullptr || value == nullptr || key[0] != kAttrKind) return CCurve::SetAttribute(key, value, qualifier);
  double v;
  std::memcpy(&v, value, sizeof v);
  // For a point, v is merely the first coordinate, so that case makes its own check of all three.
  if (!std::isfinite(v) && key[1] != kArcAttrPoint) return 0;
  // A change through another handle: one undo step with its attribute while
  // automatic keying is on.
  const auto viaHandle = [&](const double* q, int32_t handle) {
    const int32_t pointKey[2] = {kAttrKind, kArcAttrPoint};
    const bool keyed = EditIsAutoKeying() != 0;
    if (keyed) {
      BeginBlockUndo(kUndoTextChange);
      RecordAttributeUndo(this, kAttrKind, key[1], qualifier);
    }
    SetAttribute(pointKey, q, handle);
    if (keyed) {
      PostUndoUpdate();
      EndBlockUndo();
    }
  };
  switch (key[1]) {
    case kArcAttrRadiusA:
    case kArcAttrRadiusB: {
      const bool isA = key[1] == kArcAttrRadiusA;
      v = std::fabs(v);
      // The sign is dropped, and a zero or unchanged radius counts as done without an undo step.
      if (FpRSign(v) == 0 || FpRCmp(v, isA ? geom.radiusA : geom.radiusB) == 0) return 1;
      double ux[3], uy[3], q[3];
      VectNormalize(3, geom.x, 1.0, ux);
      VectNormalize(3, geom.y, 1.0, uy);
      for (int k = 0; k < 3; ++k)
        q[k] = geom.centre[k] + (isA ? ux[k] * v + geom.y[k] : uy[k] * v + geom.x[k]);
      viaHandle(q, 3);
      return 1;
    }
    case kArcAttrStart: SetStartAngle(v); return 1;
    case kArcAttrSweep: {
      // The sign is dropped and whole turns are removed, so 450 degrees becomes 90. A nonzero
      // multiple of a turn becomes one full turn, while a sweep of zero is ignored.
      const double d = std::fabs(v * kRadians);
      const double turns = std::trunc(d * kInvTwoPi);
      double g = d - turns * kArcTwoPi;
      if (turns > 0.0 && FpSign(g) == 0) g = kArcTwoPi;
      if (FpSign(g) == 0) return 1;
      double q[3];
      const double a = geom.start + g;
      for (int k = 0; k < 3; ++k) q[k] = geom.centre[k] + geom.x[k] * std::cos(a) + geom.y[k] * std::sin(a);
      viaHandle(q, 2);
      return 1;
    }
    case kArcAttrPoint: {
      if (qualifier < 0) return 0;
      const auto* p = static_cast<const double*>(value);
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return 0;
      const int32_t part[2] = {kHandlePoint, qualifier};
      SetPoint(part, p);
      return 1;
    }
    case kArcAttrRadius: {
      // The lower bound also catches negative input and keeps the handle off the centre, where the
      // axis would have no direction.
      v = std::max(v, kArcMinRadius);
      double ux[3], q[3];
      VectNormalize(3, geom.x, 1.0, ux);
      for (int k = 0; k < 3; ++k) q[k] = geom.centre[k] + ux[k] * v;
      viaHandle(q, 1);
      return 1;
    }
    default: return CCurve::SetAttribute(key, value, qualifier);
  }
}

// ---- Drawing and output -------------------------------------------------------------------

void CArc::DrawGeometry() {
  if (Held() && open == 0) return;
  CGObj::DrawGeometry();
  Rdr(&RenderServices::setClipFlags, -1);
  Rdr(&RenderServices::setColor, objNumber);
  const int32_t style = Rdr(&RenderServices::getRenderStyle);
  // In fast mode the overlay shows a closed rectangle from the bounds, drawn at the single depth
  // b[2], instead of the curve.
  if (FastArcDraw() != 0 && style == OVERLAYRENDER) {
    const double* b = bounds;
    const double corners[5][3] = {{b[0], b[1], b[2]}, {b[0], b[4], b[2]}, {b[3], b[4], b[2]}, {b[3], b[1], b[2]},
                                  {b[0], b[1], b[2]}};
    Rdr(&RenderServices::moveTo3D, static_cast<const double*>(corners[0]));
    for (int i = 1; i < 5; ++i) Rdr(&RenderServices::lineTo3D, static_cast<const double*>(corners[i]));
  } else if (const MemHandle record = ArcDrawRecord(); record != 0) {
    ObjLock(this);
    // The renderer gets a copy of the geometry in a separate record, so this layout must match
    // what drawArc reads. With no record, the curve is left undrawn.
    std::memcpy(MemHandleLock(record), &geom, sizeof geom);
    MemHandleUnlock(record);
    ObjUnlock(this);
    Rdr(&RenderServices::drawArc, record);
  }
  if (open != 0 && style != OVERLAYRENDER) DrawPointHandles();
}

// Sends the arc to the current driver table, whose entries may be null and are tested before use.
// Held arcs are skipped.
void CArc::SetDrawStyle(int32_t flag) {
  if (Held()) return;
  CGObj::SetDrawStyle(flag);
  DriverTable* table = CurrentDriverTable();
  if (table == nullptr) return;
  if (IsEllipseKind()) {
    const MemHandle data = ToBezierData();
    if (data == 0) return;
    double toLocal[16];
    GetWorldToLocalMatrix(toLocal);
    {
      CurveDataLock lock(data);
      // The curve data is brought back into local coordinates before the driver receives it, and
      // the lock must end before the handle is passed on.
      TransformCurveData(*lock, toLocal);
    }
    if (table->BezierCurve != nullptr) table->BezierCurve(data);
    ReleaseCurveData(data);
    return;
  }
  double m[16];
  MatIdent(4, m);
  double ux[3], uy[3], n[3];
  // The axes are reduced to unit length because the box below already carries the radii; keeping
  // their lengths would apply the radii twice.
  VectNormalize(3, geom.x, 1.0, ux);
  VectNormalize(3, geom.y, 1.0, uy);
  VectCross(ux, uy, n);
  for (int k = 0; k < 3; ++k) {
    m[k] = ux[k];
    m[4 + k] = uy[k];
    m[8 + k] = n[k];
    m[12 + k] = geom.centre[k];
  }
  const Box2 box{-geom.radiusA, geom.radiusB, geom.radiusA, -geom.radiusB};
  if (table->MsPush != nullptr) table->MsPush();
  if (table->MsPreMult != nullptr) table->MsPreMult(m);
  // If the driver supplies MsGet, m now holds the driver's combined matrix, and the normal tested
  // next is the one after that transformation.
  if (table->MsGet != nullptr) table->MsGet(m);
  const double zAxis[3] = {0, 0, 1};
  double z[3];
  VectXformVect(3, zAxis, m, z);
  // Curve data is used when the normal has a part along each of the three axes, such as (0.6, 0.6,
  // 0.5). A normal like (0, 0, 1) goes to the simpler arc and ellipse calls.
  if (flag != 0 && FpRSign(z[0]) != 0 && FpRSign(z[1]) != 0 && FpRSign(z[2]) != 0) {
    const MemHandle h = MemNewHandle(kBezierScratchSize);
    if (h == 0) {
      // When memory runs out the arc is left out, but control still reaches MsPop, which keeps the
      // driver's matrix stack balanced.
      ResetErrorHandler(kErrMemory);
    } else {
      {
        CurveDataLock lock(h);
        ArcToBezierData(geom.start, geom.sweep, *lock);
      }
      MatIdent(4, m);
      // ArcToBezierData receives angles but no radii, so the radii are applied here as a scale on
      // the matrix stack.
      m[0] = geom.radiusA;
      m[5] = geom.radiusB;
      if (table->MsPreMult != nullptr) table->MsPreMult(m);
      if (table->BezierCurve != nullptr) table->BezierCurve(h);
      ReleaseCurveData(h);
    }
  } else if (std::fabs(geom.sweep - kArcTwoPi) >= 0.01) {
    // The driver's angles are in degrees, clockwise from +Y, while the stored ones run from x
    // towards y. A start of 30 degrees with a sweep of 90 is passed as 60 and -90.
    if (table->Arc != nullptr) table->Arc(&box, 90.0 - geom.start * kDegrees, -geom.sweep * kDegrees);
  } else if (table->Ellipse != nullptr) {
    table->Ellipse(&box);
  }
  if (table->MsPop != nullptr) table->MsPop();
}
