/*
 * Native functions behind general script words: vector and matrix arithmetic, plain maths and
 * bits, queries of the current view and the renderer, a few preferences, redraws and key times.
 * The usual path is to read and check the arguments, ask whether the output can be written,
 * compute into local arrays and only then store, so a refused call leaves the script's variables
 * alone. Templates turn library functions of one shape into words, and the table at the end pairs
 * words with script names. No state is kept here: settings go to the drawing code and the
 * preferences, and the current model is looked up afresh by each word that needs it.
 */
#include "model/words/ToolWords.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/Link.h"
#include "core/RevertToolChore.h"
#include "core/NamedObject.h"
#include "model/objects/CGLink.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/editing/CWorkPlane.h"
#include "model/EscapeCheck.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelDrawing.h"
#include "model/services/ModelHost.h"
#include "model/services/ObjectAnimation.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "model/services/RenderViewLink.h"
#include "model/words/WordArguments.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Rotation.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"

namespace {

// Vectors of scripts have at most this many components.
constexpr int32_t kMaxComponents = 16;
// The longest side of a rendered picture, in pixels.
constexpr int32_t kMaxOutputSide = 32767;

// ---- Vectors ----

// The component count at argument i.
bool Count(const ScriptCall& call, int32_t i, int32_t* n) { return call.LongIn(i, 1, kMaxComponents, n); }

// A real of the word that only has to be a finite number.
bool Finite(const ScriptCall& call, int32_t i, double* out) { return call.RealIn(i, -DBL_MAX, DBL_MAX, out); }

// VectCross (a, b, out): the inputs are copied in and the product is built in c, so the script may
// name an input as the output.
ScriptResult VectCrossWord(ScriptCall& call) {
  double a[3], b[3], c[3];
  if (!WordCoordinates(call, 0, a, 3) || !WordCoordinates(call, 1, b, 3) || !WordCanWrite(call, 2, 3)) return {};
  VectCross(a, b, c);
  call.SetReals(2, c, 3);
  return {};
}

// (n, a, b, out): out = f (a, b).
template <void (*F)(int32_t, const double*, const double*, double*)>
ScriptResult VectPairWord(ScriptCall& call) {
  int32_t n = 0;
  double a[kMaxComponents], b[kMaxComponents], out[kMaxComponents];
  // The count must be checked first, because it sizes the reads into arrays of kMaxComponents; 17
  // is refused here before it could overrun them.
  if (!Count(call, 0, &n) || !WordCoordinates(call, 1, a, n) || !WordCoordinates(call, 2, b, n) ||
      !WordCanWrite(call, 3, n))
    return {};
  F(n, a, b, out);
  call.SetReals(3, out, n);
  return {};
}

// (n, a, out): out = f (a).
template <void (*F)(int32_t, const double*, double*)>
ScriptResult VectOneWord(ScriptCall& call) {
  int32_t n = 0;
  double a[kMaxComponents], out[kMaxComponents];
  // As in VectPairWord, the count comes first and the output is tested before F runs.
  if (!Count(call, 0, &n) || !WordCoordinates(call, 1, a, n) || !WordCanWrite(call, 2, n)) return {};
  F(n, a, out);
  call.SetReals(2, out, n);
  return {};
}

// (n, a, b): a real.
template <double (*F)(int32_t, const double*, const double*)>
ScriptResult VectMeasureWord(ScriptCall& call) {
  int32_t n = 0;
  double a[kMaxComponents], b[kMaxComponents];
  // The answer is the word's own result, so there is no output argument to test.
  if (!Count(call, 0, &n) || !WordCoordinates(call, 1, a, n) || !WordCoordinates(call, 2, b, n)) return {};
  return ScriptReal(F(n, a, b));
}

// The angle is taken in three dimensions; fewer components count as zero.
double VectAngleN(int32_t n, const double* a, const double* b) {
  // VectAngle takes three components, so shorter vectors are padded: (1, 0) and (0, 1) are
  // compared as (1, 0, 0) and (0, 1, 0). Components past the third do not count. The count
  // parameter gives it the shape that VectMeasureWord needs.
  double a3[3] = {0, 0, 0}, b3[3] = {0, 0, 0};
  for (int32_t k = 0; k < n && k < 3; ++k) {
    a3[k] = a[k];
    b3[k] = b[k];
  }
  return VectAngle(a3, b3);
}

// VectClear (n, out): the output's old content is not read, so it need not hold valid numbers.
ScriptResult VectClearWord(ScriptCall& call) {
  int32_t n = 0;
  double v[kMaxComponents];
  if (!Count(call, 0, &n) || !WordCanWrite(call, 1, n)) return {};
  VectClear(n, v);
  call.SetReals(1, v, n);
  return {};
}

// VectMag (n, v): a real.
ScriptResult VectMagWord(ScriptCall& call) {
  int32_t n = 0;
  double v[kMaxComponents];
  if (!Count(call, 0, &n) || !WordCoordinates(call, 1, v, n)) return {};
  return ScriptReal(VectMag(n, v));
}

// (n, v, r, out).
ScriptResult VectNormalizeWord(ScriptCall& call) {
  int32_t n = 0;
  double v[kMaxComponents], out[kMaxComponents], length = 0.0;
  if (!Count(call, 0, &n) || !WordCoordinates(call, 1, v, n) ||
      !call.RealIn(2, -kScriptCoordinateLimit, kScriptCoordinateLimit, &length) || !WordCanWrite(call, 3, n))
    return {};
  // The wanted length goes on as the script gave it; zero and negative lengths pass the range test
  // above.
  VectNormalize(n, v, length, out);
  call.SetReals(3, out, n);
  return {};
}

// VectScale (n, v, factor, out).
ScriptResult VectScaleWord(ScriptCall& call) {
  int32_t n = 0;
  double v[kMaxComponents], out[kMaxComponents], factor = 0.0;
  if (!Count(call, 0, &n) || !WordCoordinates(call, 1, v, n) ||
      !call.RealIn(2, -kScriptCoordinateLimit, kScriptCoordinateLimit, &factor) || !WordCanWrite(call, 3, n))
    return {};
  VectScale(n, v, factor, out);
  call.SetReals(3, out, n);
  return {};
}

// VectSet (x, y, z, out): all three reals are read before the store, so a bad z does not leave x
// and y changed.
ScriptResult VectSetWord(ScriptCall& call) {
  double v[3];
  for (int32_t k = 0; k < 3; ++k)
    if (!call.RealIn(k, -kScriptCoordinateLimit, kScriptCoordinateLimit, &v[k])) return {};
  call.SetReals(3, v, 3);
  return {};
}

// ---- Matrices (4 x 4, row order) ----

template <void (*F)(double, double*)>
ScriptResult MatRotateWord(ScriptCall& call) {
  double angle = 0.0, m[16];
  // Argument 1 is both input and output: the matrix is read, turned and stored back in place, so
  // it is tested for reading and for writing.
  if (!call.RealIn(0, -kScriptCoordinateLimit, kScriptCoordinateLimit, &angle) || !WordCoordinates(call, 1, m, 16) ||
      !WordCanWrite(call, 1, 16))
    return {};
  F(angle, m);
  call.SetReals(1, m, 16);
  return {};
}

// (size, matrix, vector, matrix out); the library works on 4 x 4 matrices and
// three-component vectors whatever the size says.
template <void (*F)(int32_t, const double*, const double*, double*)>
ScriptResult MatVectorWord(ScriptCall& call) {
  int32_t n = 0;
  double m[16], v[3], out[16];
  // Only 4 passes as the size, so a script that means a smaller matrix is refused instead of
  // having 16 reals written over it.
  if (!call.LongIn(0, 4, 4, &n) || !WordCoordinates(call, 1, m, 16) || !WordCoordinates(call, 2, v, 3) ||
      !WordCanWrite(call, 3, 16))
    return {};
  F(n, m, v, out);
  call.SetReals(3, out, 16);
  return {};
}

// MatIdent (size, matrix out): sizes 1 to 4, so m with its 16 reals is large enough. The output is
// n * n reals, 9 of them for size 3.
ScriptResult MatIdentWord(ScriptCall& call) {
  int32_t n = 0;
  double m[16];
  if (!call.LongIn(0, 1, 4, &n) || !WordCanWrite(call, 1, n * n)) return {};
  MatIdent(n, m);
  call.SetReals(1, m, n * n);
  return {};
}

// EulerToMat (angles x, y, z, matrix out): about y, then x, then z.
ScriptResult EulerToMatWord(ScriptCall& call) {
  double angles[3], m[16];
  if (!WordCoordinates(call, 0, angles, 3) || !WordCanWrite(call, 1, 16)) return {};
  const uint8_t order[3] = {1, 0, 2};
  MatFromEuler(m, order, angles, nullptr, nullptr);
  call.SetReals(1, m, 16);
  return {};
}

// GetEulerAngles (matrix, angles out): the axes are passed in the order 0, 1, 2, where EulerToMat
// passes 1, 0, 2.
ScriptResult GetEulerAnglesWord(ScriptCall& call) {
  double m[16], angles[3];
  if (!WordCoordinates(call, 0, m, 16) || !WordCanWrite(call, 1, 3)) return {};
  MatToEulerAngles(m, 0, 1, 2, angles);
  call.SetReals(1, angles, 3);
  return {};
}

// GetVecTransform (origin, normal, matrix out).
ScriptResult GetVecTransformWord(ScriptCall& call) {
  double origin[3], normal[3], m[16];
  if (!WordCoordinates(call, 0, origin, 3) || !WordCoordinates(call, 1, normal, 3) || !WordCanWrite(call, 2, 16))
    return {};
  MatFromNormal(origin, normal, m);
  call.SetReals(2, m, 16);
  return {};
}

// ---- Numbers and bits ----

ScriptResult CosWord(ScriptCall& call) {
  double a = 0.0;
  return Finite(call, 0, &a) ? ScriptReal(std::cos(a)) : ScriptResult{};
}
ScriptResult SinWord(ScriptCall& call) {
  double a = 0.0;
  return Finite(call, 0, &a) ? ScriptReal(std::sin(a)) : ScriptResult{};
}
ScriptResult ACosWord(ScriptCall& call) {
  double a = 0.0;
  if (!Finite(call, 0, &a)) return {};
  // Rounding in a script can leave a cosine such as 1.0000000001, for which std::acos gives NaN,
  // so the value is first held to -1..1.
  return ScriptReal(std::acos(a < -1.0 ? -1.0 : (a > 1.0 ? 1.0 : a)));
}
ScriptResult ATan2Word(ScriptCall& call) {
  double y = 0.0, x = 0.0;
  if (!Finite(call, 0, &y) || !Finite(call, 1, &x)) return {};
  // Two zeros give 0 whatever their signs; std::atan2 tells -0 from 0 and would give pi for y 0
  // and x -0.
  return ScriptReal(y == 0.0 && x == 0.0 ? 0.0 : std::atan2(y, x));
}
ScriptResult SqrtWord(ScriptCall& call) {
  double a = 0.0;
  // The sign is dropped, so -9 gives 3 instead of NaN.
  return Finite(call, 0, &a) ? ScriptReal(std::sqrt(std::fabs(a))) : ScriptResult{};
}
ScriptResult FpRSignWord(ScriptCall& call) {
  double a = 0.0;
  return Finite(call, 0, &a) ? ScriptLong(FpRSign(a)) : ScriptResult{};
}
// These work on the bits and not on truth values: 6 and 3 give 2 with BitAND and 7 with BitOR, and
// BitNOT of 0 is -1.
ScriptResult BitANDWord(ScriptCall& call) { return ScriptLong(call.Long(0) & call.Long(1)); }
ScriptResult BitORWord(ScriptCall& call) { return ScriptLong(call.Long(0) | call.Long(1)); }
ScriptResult BitNOTWord(ScriptCall& call) { return ScriptLong(~call.Long(0)); }

// LineIntersectCircle (point x y, direction x y, circle x y radius, two points out).
ScriptResult LineIntersectCircleWord(ScriptCall& call) {
  double p[2], d[2], circle[3], out[4];
  // The four output reals are read before the call, which tests that argument and leaves out
  // filled with the script's own values.
  if (!WordCoordinates(call, 0, p, 2) || !WordCoordinates(call, 1, d, 2) || !WordCoordinates(call, 2, circle, 3) ||
      !call.GetReals(3, out, 4))
    return {};
  // The circle's first two reals serve as its centre and the third as its radius; the two points
  // go to the two halves of out.
  const int32_t n = LineIntersectCircle2D(p, d, circle, circle[2], out, out + 2);
  // Only the points found are stored, two reals each. With one point the script's second pair
  // stays as it was, so the script must go by the returned count.
  if (n > 0) call.SetReals(3, out, n * 2);
  return ScriptLong(n);
}

// ---- The current view ----

CGView* CurrentView() {
  // Null without a model, without a current view, or when that view is of another class; the
  // callers each have an answer ready for this.
  CGModel* model = GetCurrentModel();
  return model != nullptr ? dynamic_cast<CGView*>(model->currentView) : nullptr;
}

// GetViewOrientation (x, y, z out; each may be null).
ScriptResult GetViewOrientationWord(ScriptCall& call) {
  // A pass of its own, so that a bad third output is found before the first one is written.
  for (int32_t i = 0; i < 3; ++i)
    if (call.Address(i) != 0 && !WordCanWrite(call, i, 3)) return {};
  const double world[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const CGView* view = CurrentView();
  // Rows of the view's inverse matrix lie four reals apart, those of the fallback three. Without a
  // view the world's axes are the answer.
  for (int32_t i = 0; i < 3; ++i)
    if (call.Address(i) != 0) call.SetReals(i, view != nullptr ? view->inverseMatrix + 4 * i : world + 3 * i, 3);
  return {};
}

// GetEyePoint (point out): the origin when there is no view.
ScriptResult GetEyePointWord(ScriptCall& call) {
  if (!WordCanWrite(call, 0, 3)) return {};
  double eye[3] = {0, 0, 0};
  if (const CGView* view = CurrentView()) {
    // The factor is 1/72, so an eyeDistance of 144 puts the eye at 2 on the view's z axis; the
    // inverse matrix then carries that point into the world.
    const double point[3] = {0, 0, view->eyeDistance * 0.013888888888888888};
    VectXform(3, point, view->inverseMatrix, eye);
  }
  call.SetReals(0, eye, 3);
  return {};
}

// The centre pixel of the renderer's view on the working plane; zero when it misses.
ScriptResult GetDefaultPointWord(ScriptCall& call) {
  if (!WordCanWrite(call, 0, 3)) return {};
  int32_t rect[4];
  RenderGetViewRect(rect);
  // The edges are widened to 64 bits before they are added, so the sum of two large ones cannot
  // overflow. Edges 100 and 741 give pixel 420.
  const int16_t pixel[2] = {static_cast<int16_t>((static_cast<int64_t>(rect[0]) + rect[2]) / 2),
                            static_cast<int16_t>((static_cast<int64_t>(rect[1]) + rect[3]) / 2)};
  double world[3] = {0, 0, 0};
  // Clears the point again, whatever the missed conversion may have left in it.
  if (ScreenToWorkPlane(pixel, world) == 0) VectClear(3, world);
  call.SetReals(0, world, 3);
  return {};
}

// ---- Settings kept as preferences ----

int32_t ReadPreference(const char* name, int32_t fallback) {
  const ModelHostOps* host = GetModelHostOps();
  int32_t value = fallback;
  // The value counts only when the host reports success; otherwise the fallback itself is
  // returned, not a value that a failed read may have touched.
  if (host != nullptr && host->preferenceInt != nullptr && host->preferenceInt(name, &value) != 0) return value;
  return fallback;
}

// SetDrawObjAxes (on): anything but 0 counts as on and is stored as 1. The live setting changes
// before UpdateModel runs, so the update already works with the new state.
ScriptResult SetDrawObjAxesWord(ScriptCall& call) {
  const int32_t on = call.Long(0) != 0 ? 1 : 0;
  SetDrawObjAxes(on);
  WordWritePreference("ObjAxes", on);
  UpdateModel();
  return {};
}

// SetHeadsUpAxis (on): as SetDrawObjAxes, but without a model update.
ScriptResult SetHeadsUpAxisWord(ScriptCall& call) {
  const int32_t on = call.Long(0) != 0 ? 1 : 0;
  SetHeadsUpAxis(on);
  WordWritePreference("HeadsUpAxis", on);
  return {};
}

// SetViewRotMode (mode): 0 to 2. Another value beeps and leaves the stored preference alone. There
// is no live setting to change here, only the preference.
ScriptResult SetViewRotModeWord(ScriptCall& call) {
  const int32_t mode = call.Long(0);
  if (mode < 0 || mode > 2) {
    pBeeper(10);
    return {};
  }
  WordWritePreference("ViewRotMode", mode);
  return {};
}

// Read from the preferences at each call, 0 when there is none.
ScriptResult GetViewRotModeWord(ScriptCall&) { return ScriptLong(ReadPreference("ViewRotMode", 0)); }

// ---- Objects, escape, redraws ----

// GetObjName (object id, text out): the name of a named object or link, else "".
ScriptResult GetObjNameWord(ScriptCall& call) {
  auto* object = static_cast<CObject*>(ObjectFromId(static_cast<ObjectId>(call.Long(0))));
  // Id 0 stands for no object and gives the empty text; a nonzero id that finds nothing is
  // refused, and the output stays untouched.
  if (call.Long(0) != 0 && object == nullptr) {
    WordRefuse();
    return {};
  }
  const char* name = nullptr;
  // Named objects and links are separate classes here, so both casts are tried. A null object
  // fails both and ends at the empty name.
  if (auto* named = dynamic_cast<NamedObject*>(object))
    name = named->GetNameText();
  else if (auto* link = dynamic_cast<Link*>(object))
    name = link->GetNameText();
  if (name == nullptr) name = "";
  const size_t length = std::strlen(name);
  // Asks for one character more than the name, as the closing zero is copied with it. Nothing is
  // copied when the room is not granted.
  if (char* out = call.Chars(1, static_cast<int32_t>(length + 1))) std::memcpy(out, name, length + 1);
  return {};
}

ScriptResult ModelEscapeProcWord(ScriptCall&) { return ScriptLong(CheckEscape()); }

ScriptResult RedrawViewWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return {};
  // The window is marked only when a render view is active, and before the refresh; Refresh runs
  // in either case.
  if (model->activeRenderView != nullptr) model->InvalidateWindow();
  model->Refresh();
  return {};
}

// KickTheScore (object id): an object with a behaviour announces its change.
ScriptResult KickTheScoreWord(ScriptCall& call) {
  auto* object = static_cast<CObject*>(ObjectFromId(static_cast<ObjectId>(call.Long(0))));
  if (call.Long(0) != 0 && object == nullptr) {
    WordRefuse();
    return {};
  }
  // Objects of other classes, links without a behaviour and id 0 are passed over silently; only an
  // unknown id is refused above.
  if (auto* link = dynamic_cast<CGLink*>(object); link != nullptr && link->GetBehavior() != nullptr)
    SendChangeNote(link);
  return {};
}

// The program draws through its own renderer; the system's 3D libraries are never
// there, which the word reports as its error.
ScriptResult ThreeDSupportAPIisInstalledWord(ScriptCall&) {
  PostError(kErrSystem, 16);
  return ScriptLong(0);
}

ScriptResult RevertToolWord(ScriptCall&) {
  RevertTool();
  return {};
}

// RefreshAll: does nothing without an active render view, where RedrawView would still refresh the
// model.
ScriptResult RefreshAllWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  if (model != nullptr && model->activeRenderView != nullptr) model->RedrawAllViews();
  return {};
}

// ---- Renderer queries ----

ScriptResult GetRendererTypeWord(ScriptCall&) {
  // Zeroed, so that if the renderer fills nothing in, the flags read as no plug-in and the answer
  // is 1.
  RdrInfo info{};
  Rdr(&RenderServices::getInfo, &info);
  return ScriptLong((info.flags & kRdrInfoPlugIn) != 0 ? 2 : 1);
}

ScriptResult GetOutputResolutionWord(ScriptCall& call) {
  // Both outputs are tested before the query, so the script never gets a width without its height.
  if (!WordCanWriteLongs(call, 0, 1) || !WordCanWriteLongs(call, 1, 1)) return {};
  int32_t width = 0, height = 0;
  Rdr(&RenderServices::getOutputResolution, &width, &height);
  call.SetLongs(0, &width, 1);
  call.SetLongs(1, &height, 1);
  return {};
}

ScriptResult SetOutputResolutionWord(ScriptCall& call) {
  int32_t width = 0, height = 0;
  // Both sides are read before the renderer hears of either, so a bad height does not change the
  // width.
  if (!WordLong(call, 0, 1, kMaxOutputSide, &width) || !WordLong(call, 1, 1, kMaxOutputSide, &height)) return {};
  Rdr(&RenderServices::setOutputResolution, width, height);
  return {};
}

// Only a plug-in renderer has picking modes.
ScriptResult SetPickingModeWord(ScriptCall& call) {
  RdrInfo info{};
  Rdr(&RenderServices::getInfo, &info);
  // With other renderers the word does nothing and reports no error.
  if ((info.flags & kRdrInfoPlugIn) != 0) Rdr(&RenderServices::setPickingMode, call.Long(0));
  return {};
}

// The runtime's byte-wise comparison: -1, 0 or 1.
ScriptResult StrcmpWord(ScriptCall& call) {
  const char* a = call.Text(0);
  // The second text is fetched only once the first is there. A missing text answers 0, the same as
  // equal texts.
  const char* b = a != nullptr ? call.Text(1) : nullptr;
  if (b == nullptr) return ScriptLong(0);
  const int r = std::strcmp(a, b);
  // std::strcmp promises only the sign of its result, so it is brought to -1, 0 or 1 for scripts
  // that compare against those values.
  return ScriptLong(r < 0 ? -1 : (r > 0 ? 1 : 0));
}

ScriptResult IsHighResRenderWord(ScriptCall&) { return ScriptLong(IsHighResRender()); }

// ---- Test hooks and words that do nothing ----

ScriptResult MemSetFailureWord(ScriptCall& call) {
  double probability = 0.0;
  if (!call.RealIn(1, 0.0, 1.0, &probability)) return {};
  MemSetFailure(call.Long(0), probability);
  return {};
}

// MemGetFailure (probability out): the probability goes out through the argument and the long is
// the word's result.
ScriptResult MemGetFailureWord(ScriptCall& call) {
  if (!WordCanWrite(call, 0, 1)) return {};
  double probability = 0.0;
  const int32_t after = MemGetFailure(&probability);
  call.SetReals(0, &probability, 1);
  return ScriptLong(after);
}

// ---- Key times ----

void WidenByKeys(TNode* node, double* first, double* last) {
  // A node of another class adds nothing itself, but the walk still goes on to its children.
  if (auto* d = dynamic_cast<DDNode*>(node)) {
    // The start values are the wrong way round, so that an ordinary key time replaces either. The
    // pair is the node's own and is merged only when a range is reported.
    double f = 1e8, l = -1e8;
    if (BehaviourTimeRange(d->GetBehavior(), &f, &l)) {
      *first = std::min(*first, f);
      *last = std::max(*last, l);
    }
  }
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) WidenByKeys(c, first, last);
}

// GetBoundTimes (first, last): the earliest and the latest key time of the current
// model, 0 for a bound no key set; the global render settings' keys widen them.
ScriptResult GetBoundTimesWord(ScriptCall& call) {
  if (!WordCanWrite(call, 0, 1) || !WordCanWrite(call, 1, 1)) return {};
  double first = 1e8, last = -1e8;
  CGModel* m = GetCurrentModel();
  if (m != nullptr) WidenByKeys(m, &first, &last);
  // A bound still at its start value was set by no key and becomes 0. This happens before the
  // settings are merged, so they widen from 0: a model without keys and settings keys from 10 to
  // 20 answer 0 and 20.
  if (FpRCmp(first, 1e8) == 0) first = 0.0;
  if (FpRCmp(last, -1e8) == 0) last = 0.0;
  if (auto* settings = m != nullptr ? dynamic_cast<DDNode*>(m->GetGlobSettings()) : nullptr) {
    // A separate pair again, so that the model's bounds change only when the settings report a
    // range.
    double f = 1e8, l = -1e8;
    if (settings->GetBehavior() != nullptr && BehaviourTimeRange(settings->GetBehavior(), &f, &l)) {
      if (first > f) first = f;
      if (last < l) last = l;
    }
  }
  call.SetReals(0, &first, 1);
  call.SetReals(1, &last, 1);
  return {};
}

// Pairs each script name with its function. A template entry such as VectPairWord<VectSub> makes
// the whole word from a library function, so another function of the same shape needs only a line
// here.
const ScriptNativeBinding kBindings[] = {
    {"SetDrawObjAxes", SetDrawObjAxesWord},
    {"VectCross", VectCrossWord},
    {"VectSub", VectPairWord<VectSub>},
    {"VectAdd", VectPairWord<VectAdd>},
    {"VectDist", VectMeasureWord<VectDist>},
    {"VectCopy", VectOneWord<VectCopy>},
    {"VectAngle", VectMeasureWord<VectAngleN>},
    {"VectClear", VectClearWord},
    {"VectAbs", VectOneWord<VectAbs>},
    {"VectDot", VectMeasureWord<VectDot>},
    {"VectNormalize", VectNormalizeWord},
    {"VectNeg", VectOneWord<VectNeg>},
    {"VectScale", VectScaleWord},
    {"VectMag", VectMagWord},
    {"VectSet", VectSetWord},
    {"MatRotateX", MatRotateWord<MatRotateX>},
    {"MatRotateY", MatRotateWord<MatRotateY>},
    {"MatRotateZ", MatRotateWord<MatRotateZ>},
    {"MatPostRotateX", MatRotateWord<MatPostRotateX>},
    {"MatPostRotateY", MatRotateWord<MatPostRotateY>},
    {"MatPostRotateZ", MatRotateWord<MatPostRotateZ>},
    {"GetEulerAngles", GetEulerAnglesWord},
    {"EulerToMat", EulerToMatWord},
    {"MatScale", MatVectorWord<MatScale>},
    {"MatTranslate", MatVectorWord<MatTranslate>},
    {"MatPreTranslate", MatVectorWord<MatPreTranslate>},
    {"MatIdent", MatIdentWord},
    {"GetVecTransform", GetVecTransformWord},
    {"Cos", CosWord},
    {"Sin", SinWord},
    {"ACos", ACosWord},
    {"ATan2", ATan2Word},
    {"Sqrt", SqrtWord},
    {"BitAND", BitANDWord},
    {"BitOR", BitORWord},
    {"BitNOT", BitNOTWord},
    {"GetDefaultPoint", GetDefaultPointWord},
    {"LineIntersectCircle", LineIntersectCircleWord},
    {"GetObjName", GetObjNameWord},
    {"ModelEscapeProc", ModelEscapeProcWord},
    {"SetHeadsUpAxis", SetHeadsUpAxisWord},
    {"FpRSign", FpRSignWord},
    {"GetRendererType", GetRendererTypeWord},
    {"RefreshAll", RefreshAllWord},
    {"RedrawView", RedrawViewWord},
    {"KickTheScore", KickTheScoreWord},
    {"ThreeDSupportAPIisInstalled", ThreeDSupportAPIisInstalledWord},
    {"RevertTool", RevertToolWord},
    {"GetOutputResolution", GetOutputResolutionWord},
    {"IsHighResRender", IsHighResRenderWord},
    {"SetViewRotMode", SetViewRotModeWord},
    {"GetViewRotMode", GetViewRotModeWord},
    {"GetViewOrientation", GetViewOrientationWord},
    {"GetEyePoint", GetEyePointWord},
    {"Read3DGF", NothingWord},
    {"MemSetFailure", MemSetFailureWord},
    {"MemGetFailure", MemGetFailureWord},
    {"SetOutputResolution", SetOutputResolutionWord},
    {"SetPickingMode", SetPickingModeWord},
    {"strcmp", StrcmpWord},
    {"ResetEscape", PlainWord<ResetEscape>},
    {"GetBoundTimes", GetBoundTimesWord},
};

}  // namespace

// The count is taken from the table itself, so an added entry is bound and released without
// further change.
void BindToolWords() { BindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings))); }
void UnbindToolWords() { UnbindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings))); }
