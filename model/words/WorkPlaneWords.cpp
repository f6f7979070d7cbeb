/*
 * Connects the working-plane, snapping, geometry and block-undo operations to the script
 * interpreter. A word copies its arguments from script variables into local arrays, calls the
 * operation of the same name and copies the results back. Where WordCanWrite or WordCanWriteLongs
 * is used, it runs before that call, so a refused output leaves the model as it was. The words
 * keep no state of their own, and one table drives both binding and unbinding.
 */
#include "model/words/WorkPlaneWords.h"

#include <iterator>

#include "core/BlockUndo.h"
#include "model/editing/CWorkPlane.h"
#include "model/GeometryHelpers.h"
#include "model/editing/Snapping.h"
#include "model/editing/UndoRecords.h"
#include "model/words/WordArguments.h"
#include "script/Registration.h"

namespace {

// ---- Working plane ----

template <void (*Get)(double*)>
ScriptResult AxisWord(ScriptCall& call) {
  double v[3];
  // Get runs after this check, so a word built from this template never computes an axis it cannot
  // deliver.
  if (!WordCanWrite(call, 0, 3)) return {};
  Get(v);
  call.SetReals(0, v, 3);
  return {};
}

ScriptResult GetWPOrientationWord(ScriptCall& call) {
  // The three places are checked before any is filled. A short third array therefore does not
  // leave the script with a new origin beside an old vertical.
  for (int32_t i = 0; i < 3; ++i)
    if (!WordCanWrite(call, i, 3)) return {};
  double o[3], h[3], v[3];
  GetWPOrientation(o, h, v);
  call.SetReals(0, o, 3);
  call.SetReals(1, h, 3);
  call.SetReals(2, v, 3);
  return {};
}

ScriptResult SetWPOrientationWord(ScriptCall& call) {
  double o[3], h[3], v[3];
  // The plane is set from three complete vectors or not at all: the first bad one ends the word.
  if (!WordCoordinates(call, 0, o, 3) || !WordCoordinates(call, 1, h, 3) || !WordCoordinates(call, 2, v, 3)) return {};
  SetWPOrientation(o, h, v);
  return {};
}

ScriptResult ViewAlignWPlaneWord(ScriptCall& call) {
  // Any non-zero script value becomes 1, so -1 and 5 both count as set.
  ViewAlignWPlane(call.Long(0) != 0 ? 1 : 0, call.Long(1) != 0 ? 1 : 0);
  return {};
}

ScriptResult WPlaneVecToAngleWord(ScriptCall& call) {
  double w[3];
  // Argument 0 is both input and output: it must hold three usable coordinates and also accept
  // three reals.
  if (!WordCoordinates(call, 0, w, 3) || !WordCanWrite(call, 0, 3)) return {};
  const double angle = WPlaneVecToAngle(w);
  // Without a model the vector is cleared.
  call.SetReals(0, w, 3);
  return ScriptReal(angle);
}

ScriptResult WPlaneAngleToVecWord(ScriptCall& call) {
  double degrees = 0.0;
  // The angle is limited to the coordinate range, not to one turn, so 450 degrees reaches
  // WPlaneAngleToVec unchanged.
  if (!call.RealIn(0, -kScriptCoordinateLimit, kScriptCoordinateLimit, &degrees) || !WordCanWrite(call, 1, 3))
    return {};
  double v[3];
  WPlaneAngleToVec(degrees, v);
  call.SetReals(1, v, 3);
  return {};
}

ScriptResult SetObjWPlaneWord(ScriptCall& call) {
  SetObjWPlane(call.Long(0));
  return {};
}

// SetNewWPlaneUndo (old plane as nine reals: origin, horizontal, vertical; new
// origin, horizontal, vertical).
ScriptResult SetNewWPlaneUndoWord(ScriptCall& call) {
  double old[9], o[3], h[3], v[3];
  // The old plane comes as one array of nine reals and the new one as three arrays of three. All
  // four are read before the undo record is made, so a bad argument records nothing.
  if (!WordCoordinates(call, 0, old, 9) || !WordCoordinates(call, 1, o, 3) || !WordCoordinates(call, 2, h, 3) ||
      !WordCoordinates(call, 3, v, 3))
    return {};
  SetNewWPlaneUndo(old, o, h, v);
  return {};
}

// ---- Snapping ----

template <int32_t (*Do)(const int16_t*, double*)>
ScriptResult SnapWord(ScriptCall& call) {
  int16_t pixel[2];
  double out[3];
  // What the word leaves unwritten keeps the script's values.
  if (!WordPixel(call, 0, pixel) || !call.GetReals(1, out, 3)) return {};
  // The three reals were loaded from the script first and go back whole. If Do sets only out[0],
  // the script's second and third values return as they were.
  const int32_t result = Do(pixel, out);
  call.SetReals(1, out, 3);
  return ScriptLong(result);
}

template <int32_t (*Do)(const int16_t*, int32_t, int32_t, double*)>
ScriptResult DragWord(ScriptCall& call) {
  int16_t pixel[2];
  double out[6];
  // Six reals are loaded before the call and written back after it, as in SnapWord but from
  // argument 3. Arguments 1 and 2 pass to Do as plain longs, without a range check.
  if (!WordPixel(call, 0, pixel) || !call.GetReals(3, out, 6)) return {};
  const int32_t result = Do(pixel, call.Long(1), call.Long(2), out);
  call.SetReals(3, out, 6);
  return ScriptLong(result);
}

ScriptResult SnapModifierWord(ScriptCall& call) {
  // The output is tested before SnapModifier runs. A refused second argument ends the word without
  // an answer from the key state.
  if (!WordCanWriteLongs(call, 1, 1)) return {};
  int32_t control = 0;
  const int32_t result = SnapModifier(call.Long(0), &control);
  call.SetLongs(1, &control, 1);
  return ScriptLong(result);
}

ScriptResult TestKeyDownWord(ScriptCall& call) {
  const char* text = call.Text(0);
  // A missing text answers 0, the same as a key that is not down, and TestKeyDown is not called.
  return ScriptLong(text != nullptr ? TestKeyDown(text) : 0);
}

ScriptResult SetSnapPointWord(ScriptCall& call) {
  double p[3];
  // A refused point leaves the current snap point in place.
  if (WordCoordinates(call, 0, p, 3)) SetSnapPoint(p);
  return {};
}

ScriptResult GetSnapUVWord(ScriptCall& call) {
  double uv[2] = {0, 0};
  // A curve writes one parameter, a surface two; the array must hold what is written.
  const int32_t kind = GetSnapUV(uv);
  // The count is known only after the call, so the output is tested by writing it. Kind 1 sends
  // back uv[0] alone and one real is enough for the script; kind 2 needs two. Zero writes nothing
  // and is still answered.
  if (kind > 0 && !call.SetReals(0, uv, kind)) return {};
  return ScriptLong(kind);
}

ScriptResult CommonSnapObjWord(ScriptCall& call) {
  int32_t n = 0;
  // The ring holds four snaps; more cannot be asked about.
  if (!WordLong(call, 0, 0, kSnapSets, &n)) return {};
  return ScriptLong(CommonSnapObj(n));
}

ScriptResult SetSnapModeWord(ScriptCall& call) {
  SetSnapMode(call.Long(0));
  return {};
}

ScriptResult GetObjOrientationWord(ScriptCall& call) {
  // As in GetWPOrientationWord, the three outputs are tested together so that the script gets a
  // whole orientation or none.
  for (int32_t i = 0; i < 3; ++i)
    if (!WordCanWrite(call, i, 3)) return {};
  double o[3], x[3], y[3];
  GetObjOrientation(o, x, y);
  call.SetReals(0, o, 3);
  call.SetReals(1, x, 3);
  call.SetReals(2, y, 3);
  return {};
}

template <void (*Do)(const double*)>
ScriptResult PointWord(ScriptCall& call) {
  double p[3];
  // Do receives a pointer to the local copy, which ends with this call.
  if (WordCoordinates(call, 0, p, 3)) Do(p);
  return {};
}

// ---- Geometry helpers ----

template <void (*Do)(const double*, double*)>
ScriptResult ConvertWord(ScriptCall& call) {
  double in[3], out[3];
  // The input is copied into a local array and the result is built in another, so a script may
  // pass the same array for both arguments.
  if (!WordCoordinates(call, 0, in, 3) || !WordCanWrite(call, 1, 3)) return {};
  Do(in, out);
  call.SetReals(1, out, 3);
  return {};
}

ScriptResult GetVecUpXformWord(ScriptCall& call) {
  double o[3], d[3], up[3], m[16];
  // The matrix takes 16 reals, which is also the longest output WordCanWrite accepts. A larger
  // result would need a bigger buffer there.
  if (!WordCoordinates(call, 0, o, 3) || !WordCoordinates(call, 1, d, 3) || !WordCoordinates(call, 2, up, 3) ||
      !WordCanWrite(call, 3, 16))
    return {};
  GetVecUpXform(o, d, up, m);
  call.SetReals(3, m, 16);
  return {};
}

ScriptResult TransformBoxWord(ScriptCall& call) {
  double box[6], m[16], out[6];
  // Box and result are six reals each, with a 16-real matrix between them. The result has its own
  // local array, so the script may name the box array as output too.
  if (!WordCoordinates(call, 0, box, 6) || !WordCoordinates(call, 1, m, 16) || !WordCanWrite(call, 2, 6)) return {};
  TransformBox(box, m, out);
  call.SetReals(2, out, 6);
  return {};
}

// LineIntersectPlane (point, direction, plane {nx, ny, nz, d}, out): 1 and the point.
ScriptResult LineIntersectPlaneWord(ScriptCall& call) {
  double p[3], d[3], plane[4], out[3] = {0, 0, 0};
  if (!WordCoordinates(call, 0, p, 3) || !WordCoordinates(call, 1, d, 3) || !WordCoordinates(call, 2, plane, 4) ||
      !WordCanWrite(call, 3, 3))
    return {};
  const int32_t hit = LineIntersectPlane(p, d, plane, out);
  // On a miss the script's point keeps its old value. The place is tested beforehand either way,
  // so a bad output is refused even when the line would not meet the plane.
  if (hit != 0) call.SetReals(3, out, 3);
  return ScriptLong(hit);
}

ScriptResult CheckSnapConditionWord(ScriptCall& call) {
  int16_t pixel[2];
  // A pixel outside the limits returns an empty result, not a 0 answer from the check.
  if (!WordPixel(call, 0, pixel)) return {};
  return ScriptLong(CheckSnapCondition(pixel));
}

ScriptResult PostAlertWord(ScriptCall& call) {
  PostAlert(call.Long(0));
  return {};
}

// ---- Block undo ----

ScriptResult BeginBlockUndoWord(ScriptCall& call) {
  int32_t text = 0;
  // The range check keeps the cast exact: 40000 is refused instead of wrapping to -25536, and no
  // block is opened then.
  if (WordLong(call, 0, INT16_MIN, INT16_MAX, &text)) BeginBlockUndo(static_cast<int16_t>(text));
  return {};
}

// The strings are the names by which natives are bound, so changing one cuts off its word. A
// template entry such as SnapWord<Snap> makes a separate native for that operation, and its
// signature must match the template's parameter.
const ScriptNativeBinding kBindings[] = {
    {"SetObjWPlane", SetObjWPlaneWord},
    {"GetWPOrientation", GetWPOrientationWord},
    {"SetWPOrientation", SetWPOrientationWord},
    {"ViewAlignWPlane", ViewAlignWPlaneWord},
    {"GetWPNormal", AxisWord<GetWPNormal>},
    {"GetWPHorizontal", AxisWord<GetWPHorizontal>},
    {"GetWPVertical", AxisWord<GetWPVertical>},
    {"PushWPlane", PlainWord<PushWPlane>},
    {"PopWPlane", PlainWord<PopWPlane>},
    {"InvalWPlane", PlainWord<InvalWPlane>},
    {"AttachWPlaneToObj", PlainWord<AttachWPlaneToObj>},
    {"UpdateWPlaneFromObj", PlainWord<UpdateWPlaneFromObj>},
    {"UpdateObjFromWPlane", PlainWord<UpdateObjFromWPlane>},
    {"ClearWPObj", PlainWord<ClearWPObj>},
    {"WPlaneAngleToVec", WPlaneAngleToVecWord},
    {"WPlaneVecToAngle", WPlaneVecToAngleWord},
    {"SetWPVis", FlagWord<SetWPVis>},
    {"GetWPVis", LongWord<GetWPVis>},
    {"SetGPVis", FlagWord<SetGPVis>},
    {"GetGPVis", LongWord<GetGPVis>},
    {"SetGndSnap", FlagWord<SetGndSnap>},
    {"GetWPlaneLock", LongWord<GetWPlaneLock>},
    {"SetWPlaneLock", FlagWord<SetWPlaneLock>},
    {"SetNewWPlaneUndo", SetNewWPlaneUndoWord},
    {"Snap", SnapWord<Snap>},
    {"ScreenSnap", SnapWord<ScreenSnap>},
    {"Drag", DragWord<Drag>},
    {"ScreenDrag", DragWord<ScreenDrag>},
    {"LockLastSnap", PlainWord<LockLastSnap>},
    {"ForgetLastSnap", PlainWord<ForgetLastSnap>},
    {"RestoreSnap", PlainWord<RestoreSnap>},
    {"SnapModifier", SnapModifierWord},
    {"TestKeyDown", TestKeyDownWord},
    {"SnappedToObject", LongWord<SnappedToObject>},
    {"SnappedToOrigin", LongWord<SnappedToOrigin>},
    {"CommonSnapObj", CommonSnapObjWord},
    {"GetSnapMode", LongWord<GetSnapMode>},
    {"SetSnapMode", SetSnapModeWord},
    {"SetObjSnapMode", PlainWord<SetObjSnapMode>},
    {"GetObjConstraint", LongWord<GetObjConstraint>},
    {"GetObjOrientation", GetObjOrientationWord},
    {"GetSnapUV", GetSnapUVWord},
    {"SetSnapPoint", SetSnapPointWord},
    {"MoveOrigin", PointWord<MoveOrigin>},
    {"MoveOriginTo", PointWord<MoveOriginTo>},
    {"ScreenToWorld", ConvertWord<ScreenToWorld>},
    {"WorldToScreen", ConvertWord<WorldToScreen>},
    {"GetVecUpXform", GetVecUpXformWord},
    {"TransformBox", TransformBoxWord},
    {"LineIntersectPlane", LineIntersectPlaneWord},
    {"CheckSnapCondition", CheckSnapConditionWord},
    {"PostAlert", PostAlertWord},
    {"BeginBlockUndo", BeginBlockUndoWord},
    {"EndBlockUndo", PlainWord<EndBlockUndo>},
    {"PostUndoUpdate", PlainWord<PostUndoUpdate>},
};

}  // namespace

// Both functions take the length from the table itself, so an added row is bound and unbound
// without further changes.
void BindWorkPlaneWords() { BindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings))); }
void UnbindWorkPlaneWords() { UnbindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings))); }
