/*
 * Provides two script words that make construction segments, each running 3 units to either side
 * of a centre point. ConstructionLine picks a builder from its mode argument and writes the end
 * points back into arguments 2 and 3. MakeDefaultConstrs snaps at the origin of the working plane
 * and hands three segments to the curve services. The builders take their centres from the snap
 * records, so a snap has to be in place before they run, and they answer 0 when there is none.
 */
#include "model/ConstructionWords.h"

#include <cmath>
#include <iterator>

#include "core/CObject.h"
#include "model/CGModel.h"
#include "model/CGObj.h"
#include "model/CWorkPlane.h"
#include "model/CurveServices.h"
#include "model/GeometryHelpers.h"
#include "model/SnapTargets.h"
#include "model/Snapping.h"
#include "platform/korvath/Numbers.h"
#include "script/Registration.h"

namespace {

// Half the length of a construction segment.
constexpr double kHalfSegment = 3.0;
// Objects of these two types are not asked for surface tangents; a perpendicular through them
// stays horizontal.
constexpr TypeTag kTagPolyMesh = MakeTag("MESH");
constexpr TypeTag kTagPolyList = MakeTag("PLST");

double Length(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

bool IsZero(const double* v) { return FpRSign(Length(v)) == 0; }

// v scaled to the half segment; v must not be zero.
void ToHalfSegment(double* v) {
  // For example (0, 0, 2) gets the scale 1.5 and becomes (0, 0, 3).
  const double scale = kHalfSegment / Length(v);
  for (int i = 0; i < 3; ++i) v[i] *= scale;
}

void Cross(const double* a, const double* b, double* out) {
  // The product is built in a local array, so out may be the same array as a or b.
  const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  for (int i = 0; i < 3; ++i) out[i] = c[i];
}

const SnapObjectOps& Ops() {
  // An empty table stands in when none is installed, so callers test single entries for null but
  // never the table.
  static const SnapObjectOps kNone{};
  const SnapObjectOps* ops = GetSnapObjectOps();
  return ops != nullptr ? *ops : kNone;
}

bool IsCurve(CGObj* o) { return o != nullptr && Ops().isCurve != nullptr && Ops().isCurve(o) != 0; }

// The direction of a constrained segment through the record; false when a curve's
// tangent and normal give none.
bool ConstraintDirection(const SnapRecord& record, int32_t constraint, double* d) {
  CGObj* object = record.object.Get();
  // The horizontal is the starting value: a constraint that matches no branch below, or a tangent
  // asked of something that is not a curve, keeps it.
  GetWPHorizontal(d);
  if (constraint == kSnapAlongVertical) {
    GetWPVertical(d);
  } else if (constraint == kSnapAlongNormal) {
    GetWPNormal(d);
  } else if (constraint == kSnapTangent && IsCurve(object)) {
    if (Ops().derivativeAt != nullptr) Ops().derivativeAt(object, record.t, d);
  } else if (constraint == kSnapPerpendicular && object != nullptr) {
    if (IsCurve(object)) {
      double tangent[3] = {}, normal[3] = {};
      if (Ops().derivativeAt != nullptr) Ops().derivativeAt(object, record.t, tangent);
      if (Ops().curveNormal != nullptr) Ops().curveNormal(object, normal);
      // The result is at right angles to both the tangent and the curve normal. If either table
      // entry is absent its vector stays zero, the product is zero, and the answer is false.
      Cross(tangent, normal, d);
      return !IsZero(d);
    }
    if (!ObjectDerivesFrom(object, kTagPolyMesh) && !ObjectDerivesFrom(object, kTagPolyList) &&
        Ops().surfaceTangents != nullptr) {
      double du[3] = {}, dv[3] = {};
      Ops().surfaceTangents(object, record.t, record.v, record.index, du, dv);
      Cross(du, dv, d);
      // Where the two surface tangents are parallel or vanish there is no normal, so the
      // horizontal is used.
      if (IsZero(d)) GetWPHorizontal(d);
    }
  }
  // A tangent of zero length still gives a segment: along the horizontal.
  if (IsZero(d)) GetWPHorizontal(d);
  return true;
}

// The segment through the current snap along the constraint; 0 when it has none.
int32_t ConstrainedSegment(int32_t constraint, double* first, double* second) {
  int32_t count = 0;
  const SnapRecord* set = CurrentSnapSet(&count);
  if (set == nullptr || count == 0) return 0;
  double d[3];
  // Only the first record of the snap set counts, here and in the other builders.
  if (!ConstraintDirection(set[0], constraint, d)) return 0;
  ToHalfSegment(d);
  for (int i = 0; i < 3; ++i) {
    // With a snap at (1, 0, 0) and the direction (1, 0, 0) the ends are (-2, 0, 0) and (4, 0, 0).
    // AngleSegment puts its ends the other way round, with first on the positive side.
    first[i] = set[0].point[i] - d[i];
    second[i] = set[0].point[i] + d[i];
  }
  return 1;
}

// The segment through the current snap at an angle (degrees) in the working plane.
int32_t AngleSegment(double degrees, double* first, double* second) {
  int32_t count = 0;
  const SnapRecord* set = CurrentSnapSet(&count);
  if (set == nullptr || count == 0) return 0;
  double d[3];
  WPlaneAngleToVec(degrees, d);
  if (IsZero(d)) GetWPHorizontal(d);
  ToHalfSegment(d);
  for (int i = 0; i < 3; ++i) {
    first[i] = set[0].point[i] + d[i];
    second[i] = set[0].point[i] - d[i];
  }
  return 1;
}

// The segment between the set-aside snap and the current one, centred between them.
int32_t TwoSnapSegment(int32_t constraint, double* first, double* second) {
  int32_t aCount = 0, bCount = 0;
  SnapRecord* a = SnapSetBefore(-1, &aCount);
  SnapRecord* b = SnapSetBefore(0, &bCount);
  if (a == nullptr || aCount == 0 || bCount == 0) return 0;
  // Two snaps on one object with a constraint given follow that constraint instead of joining the
  // points. RestoreSnap has to run first, because ConstrainedSegment reads the current snap set.
  if (constraint != 0 && a[0].object.Get() != nullptr && a[0].object.Get() == b[0].object.Get()) {
    RestoreSnap();
    return ConstrainedSegment(constraint, first, second);
  }
  double d[3] = {b[0].point[0] - a[0].point[0], b[0].point[1] - a[0].point[1], b[0].point[2] - a[0].point[2]};
  if (IsZero(d)) GetWPHorizontal(d);
  ToHalfSegment(d);
  for (int i = 0; i < 3; ++i) {
    // The length does not depend on the gap: snaps at x = 0 and x = 10 have their middle at 5, so
    // first lies at 8 and second at 2.
    const double middle = (a[0].point[i] + b[0].point[i]) / 2.0;
    first[i] = middle + d[i];
    second[i] = middle - d[i];
  }
  return 1;
}

ScriptResult ConstructionLineWord(ScriptCall& call) {
  double first[3], second[3];
  // Both points must be readable in every mode, even in mode 1, which does not use their values.
  if (!call.GetCoordinates(2, first, 3) || !call.GetCoordinates(3, second, 3)) return ScriptLong(0);
  const int32_t mode = call.Long(0), constraint = call.Long(1);
  int32_t written = 0;
  if (mode == 1) {
    written = ConstrainedSegment(constraint, first, second);
  } else if (mode == 2) {
    // Two exactly equal points are treated as a single snap, which has no direction of its own, so
    // the constraint supplies it.
    const bool same = first[0] == second[0] && first[1] == second[1] && first[2] == second[2];
    written = same ? ConstrainedSegment(constraint, first, second) : TwoSnapSegment(constraint, first, second);
  } else {
    // In the remaining modes the first coordinate carries the angle in degrees. It is passed by
    // value, so the function can overwrite first.
    written = AngleSegment(first[0], first, second);
  }
  if (written == 0) return ScriptLong(0);
  // The arguments change only on success; a script that gets 0 still has its own values in them.
  call.SetReals(2, first, 3);
  call.SetReals(3, second, 3);
  return ScriptLong(1);
}

ScriptResult MakeDefaultConstrsWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  const CurveServices* curves = GetCurveServices();
  if (model == nullptr || curves == nullptr || curves->makeConstrLine == nullptr) return {};
  double origin[3], h[3], v[3], snapped[3];
  GetWPOrientation(origin, h, v);
  int16_t pixel[2];
  // The snapped point itself is not read later. The call matters because ConstrainedSegment takes
  // its centre from the current snap set.
  if (WorldToScreenPoint(origin, pixel) == 0 || Snap(pixel, snapped) == 0) return {};
  for (int32_t constraint : {kSnapAlongHorizontal, kSnapAlongVertical, kSnapAlongNormal}) {
    double first[3], second[3];
    if (ConstrainedSegment(constraint, first, second) != 0) curves->makeConstrLine(first, second);
  }
  // One redraw covers all three segments.
  model->RedrawModel();
  return {};
}

const ScriptNativeBinding kBindings[] = {
    {"ConstructionLine", ConstructionLineWord},
    {"MakeDefaultConstrs", MakeDefaultConstrsWord},
};

}  // namespace

void BindConstructionWords() { BindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings))); }
void UnbindConstructionWords() { UnbindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings))); }
