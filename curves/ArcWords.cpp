// The arc module: its drawing record and scratch handle, the words that preview and
// make circles, arcs, ellipses and tangent arcs, the cubic arc builder of the
// surface generators and the model's object count.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/CObject.h"
#include "core/GlobVars.h"
#include "core/GrowArray.h"
#include "core/ObjectHelpers.h"
#include "curves/CArc.h"
#include "curves/CPolygon.h"
#include "curves/CRect.h"
#include "curves/SplineTool.h"
#include "curves/CurveData.h"
#include "curves/ObjectConversions.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/editing/CWorkPlane.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelServices.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "model/editing/ToolOutline.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"

namespace {

constexpr int32_t kArcScratchSize = 448;
// 32 pieces need 33 points; a full circle is previewed in steps of 11.25 degrees.
constexpr int32_t kPreviewSegments = 32;
// The least size of a handle allocated by MakeArcCurve; a curve needing more gets what
// CurveDataSize asks for.
constexpr int32_t kArcCurveHandleSize = 352;
constexpr int32_t kArcErrNoMemory = 3;

// Holds one ArcGeometry between StartArcModule and QuitArcModule: the shape last previewed, or
// last passed to MakeCtrEllipse.
MemHandle gDrawRecord = 0;
// Shared with the curve code through SetCurveScratch, so whoever releases it must also withdraw it
// there.
MemHandle gScratch = 0;
int32_t gFastDraw = 0;
// Set by PlaceArc and cleared by Refuse, so DrawArcObj has nothing to draw after a refused shape.
KeptObject<CArc> gLastArc;

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Len(const double* a) { return std::sqrt(Dot(a, a)); }
void Sub(const double* a, const double* b, double* out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}
void Copy3(const double* a, double* out) { std::copy(a, a + 3, out); }

// Circle or arc by centre: X from the centre to the point, Y turned about the normal.
ArcGeometry ByCentre(const double* c, const double* p, const double* n, double sweep) {
  // The axes carry the radius as their length. With centre (0,0,0), point (2,0,0) and normal
  // (0,0,1), x is (2,0,0) and y is (0,2,0), so a quarter turn lands on (0,2,0).
  ArcGeometry g;
  Sub(p, c, g.x);
  VectCross(n, g.x, g.y);
  // The cross product's length depends on the normal, so y is scaled to the length of x to keep
  // the shape round.
  VectNormalize(3, g.y, Len(g.x), g.y);
  g.radiusA = Len(g.x);
  g.radiusB = Len(g.y);
  g.start = 0.0;
  g.startCos = 1.0;
  g.startSin = 0.0;
  g.sweep = sweep;
  Copy3(c, g.centre);
  return g;
}

// The normal of an arc from s to e (both from the centre), repaired in place.
void RepairNormal(const double* s, const double* e, double* n) {
  // A normal that is not perpendicular to both arms cannot belong to this arc and is dropped. One
  // that fits is kept with its sense, which later decides between the short and the long way
  // round.
  if (FpRSign(Len(n)) != 0 && !(FpSign(Dot(n, s)) == 0 && FpSign(Dot(n, e)) == 0)) n[0] = n[1] = n[2] = 0.0;
  if (FpRSign(Len(n)) != 0) return;
  // A normal built from the arms themselves gives the short way, at most half a turn.
  VectCross(s, e, n);
  if (FpRSign(Len(n)) != 0) return;
  // Start, centre and end lie in one line, so the arms fix no plane. The working plane's normal w
  // is used, less its part along s: for s (1,0,0) and w (0,0,1), ns is (0,1,0) and n comes out as
  // (0,0,1).
  double w[3], ns[3];
  GetWPNormal(w);
  VectCross(w, s, ns);
  // When s runs along the working plane's normal the product vanishes, and the plane's horizontal
  // takes its place.
  if (FpRSign(Len(ns)) == 0) {
    GetWPHorizontal(w);
    VectCross(w, s, ns);
  }
  VectCross(s, ns, n);
  VectNormalize(3, n, 1.0, n);
}

// The arc by centre, start and end; the sweep 0 when it is undefined.
ArcGeometry ByCentreStartEnd(const double* c, const double* start, const double* end, double* n, bool relative) {
  ArcGeometry g;
  double s[3], e[3];
  Sub(start, c, s);
  Sub(end, c, e);
  const double ls = Len(s), le = Len(e);
  // The drawing word and the making calls use different zero tests: DrawCtrArc passes false,
  // MakeCtrArc and MakeCtrArcObject pass true.
  const bool zero = relative ? FpRSign(ls) == 0 || FpRSign(le) == 0 : FpSign(ls) == 0 || FpSign(le) == 0;
  if (zero) {
    // Only the sweep is set here, so a caller must test it before it relies on the axes or radii.
    g.sweep = 0.0;
    return g;
  }
  // This must come before the y axis and the sweep are worked out, since both depend on the
  // repaired normal. The caller's n is changed.
  RepairNormal(s, e, n);
  Copy3(s, g.x);
  VectCross(n, s, g.y);
  VectNormalize(3, g.y, ls, g.y);
  // The radius comes from the start alone; the end gives only a direction. Start (2,0,0) and end
  // (0,5,0) about the origin make a quarter arc that stops at (0,2,0).
  g.radiusA = ls;
  g.radiusB = Len(g.y);
  Copy3(c, g.centre);
  // Rounding can carry the quotient just past 1 or -1, where acos would give NaN.
  const double cosine = std::clamp(Dot(s, e) / (ls * le), -1.0, 1.0);
  g.sweep = std::acos(cosine);
  double cr[3];
  VectCross(s, e, cr);
  // acos cannot tell the two ways round apart. From (1,0,0) to (0,-1,0) with normal (0,0,1) it
  // gives a quarter turn, but the cross product points to -z, so the sweep becomes three quarters.
  if (FpRSign(Dot(cr, n)) < 0) g.sweep = kArcTwoPi - g.sweep;
  return g;
}

// A view pass over the current model's active view, closed on every path.
class PreviewPass {
 public:
  PreviewPass() {
    // Without a current model or view the identity stays in place, and the pass is still opened
    // and closed as a pair.
    double m[16];
    MatIdent(4, m);
    if (CGModel* model = GetCurrentModel(); model != nullptr && model->currentView != nullptr) {
      double inverse[16];
      CurrentViewMatrices(m, inverse);
    }
    Rdr(&RenderServices::beginView);
    Rdr(&RenderServices::pushMatrix);
    Rdr(&RenderServices::setViewMatrix, static_cast<const double*>(m));
  }
  ~PreviewPass() {
    // Undone in the reverse order of the constructor: the matrix is popped while the view is still
    // open.
    Rdr(&RenderServices::popMatrix);
    Rdr(&RenderServices::endView);
  }
  // A copy would run the destructor a second time and pop a matrix that was never pushed.
  PreviewPass(const PreviewPass&) = delete;
  PreviewPass& operator=(const PreviewPass&) = delete;
};

// The record's shape as a polyline of `segments` pieces, into the tool's outline:
// drawn over the picture rather than into it, so that the next preview, the shape
// made in the end or a drag given up leaves no trace of it.
void DrawArcPolyline(const ArcGeometry& g, int32_t segments) {
  Rdr(&RenderServices::setClipFlags, -1);
  // The loop includes k == segments, so the last point falls on the end of the sweep; on a full
  // circle that closes the outline.
  for (int32_t k = 0; k <= segments; ++k) {
    const double a = g.start + g.sweep * k / segments;
    // The first point takes the stored cosine and sine instead of computing them from start, so
    // startCos and startSin have to agree with start.
    const double c = k == 0 ? g.startCos : std::cos(a), s = k == 0 ? g.startSin : std::sin(a);
    double p[3];
    // The axes already have the radii as their lengths, so this one formula serves circles and
    // ellipses.
    for (int i = 0; i < 3; ++i) p[i] = g.centre[i] + g.x[i] * c + g.y[i] * s;
    if (k == 0) {
      ToolOutlineMoveTo(p);
    } else {
      ToolOutlineLineTo(p);
    }
  }
}

void StoreDrawRecord(const ArcGeometry& g) {
  // There is no record before the module starts or after it quits; the preview is then drawn
  // without being stored.
  if (gDrawRecord == 0) return;
  std::memcpy(MemHandleLock(gDrawRecord), &g, sizeof g);
  MemHandleUnlock(gDrawRecord);
}

// Each preview takes the place of the one before; one that draws nothing takes it away.
void Preview(const ArcGeometry& g, bool draw) {
  // With draw false the outline is begun and shown empty, while the draw record keeps the geometry
  // of the earlier preview.
  BeginToolOutline();
  {
    // The inner block ends the view pass before the outline is shown.
    PreviewPass pass;
    if (draw) {
      StoreDrawRecord(g);
      DrawArcPolyline(g, kPreviewSegments);
    }
  }
  ShowToolOutline();
}

void Refuse() {
  // Shared by the making calls when the geometry is degenerate: no preview, no last arc and no
  // selection remain.
  ClearToolOutline();
  gLastArc = nullptr;
  ModelDeselectAllObjs();
}

// A new arc of the object root holding g (world), framed on the working plane at
// its centre, recorded for undo, activated and drawn.
CArc* PlaceArc(const ArcGeometry& g, int32_t flags) {
  // The preview gives way to the shape itself.
  ClearToolOutline();
  CGObj* root = ModelObjectRoot();
  if (CurrentModel() == nullptr || root == nullptr) return nullptr;
  auto* arc = CObject::New<CArc>();
  // Assigned before the null test, so a failed creation also clears the former last arc.
  gLastArc = arc;
  if (arc == nullptr) return nullptr;
  arc->InitArc(root);
  arc->geom = g;
  arc->curveFlags |= flags;
  double origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3];
  GetWPOrientation(origin, x, y);
  VectCross(x, y, z);
  // Rows of the frame are the working plane's axes, with the shape's centre as translation in the
  // last row.
  const double frame[16] = {x[0], x[1], x[2], 0, y[0], y[1], y[2], 0, z[0], z[1], z[2], 0,
                            g.centre[0], g.centre[1], g.centre[2], 1};
  double inverse[16];
  ObjLock(arc);
  std::memcpy(arc->localMatrix, frame, sizeof frame);
  // If the frame cannot be inverted, both matrices become the identity; the world geometry is then
  // kept as it is and still matches the local matrix.
  if (MatInvert(4, frame, inverse) != 0) {
    MatIdent(4, arc->localMatrix);
    MatIdent(4, inverse);
  }
  ObjUnlock(arc);
  // Takes the world geometry into the frame just stored, so that the two together give the same
  // place. A circle centred at (5,0,0) on default axes gets a local centre of (0,0,0), and the
  // matrix carries the 5.
  arc->TransformGeometry(inverse);
  UpdateObjectTransform(arc);
  arc->objFlags |= kObjChangedAndDirty;
  // Recorded once geometry, matrix and flags are complete.
  RecordAddObjectUndo(arc);
  arc->Activate();
  if (CurrentModel() != nullptr && DrawSelectedObjs() != 0) RefreshCurrentModel();
  return arc;
}

bool ReadPoints(ScriptCall& call, int32_t count, double (*out)[3]) {
  // Reads arguments 0 to count - 1 and stops at the first that fails; the words then leave without
  // drawing or making anything.
  for (int32_t i = 0; i < count; ++i)
    if (!call.GetCoordinates(i, out[i], 3)) return false;
  return true;
}

// ---- Words ----------------------------------------------------------------------------------

ScriptResult DrawCtrCircle(ScriptCall& call) {
  double p[3][3];
  if (!ReadPoints(call, 3, p)) return {};
  // The arguments are centre, point on the circle and normal. Radii are not tested for a preview,
  // only in MakeCtrCircle.
  Preview(ByCentre(p[0], p[1], p[2], kArcTwoPi), true);
  return {};
}

ScriptResult MakeCtrCircle(ScriptCall& call) {
  double p[3][3];
  if (!ReadPoints(call, 3, p)) return {};
  const ArcGeometry g = ByCentre(p[0], p[1], p[2], kArcTwoPi);
  if (FpRSign(g.radiusA) == 0 || FpRSign(g.radiusB) == 0) {
    Refuse();
    pBeeper(kBeepRefused);
    return {};
  }
  PlaceArc(g, kArcCircleBit);
  return {};
}

ScriptResult DrawCtrArcAngle(ScriptCall& call) {
  double p[3][3], sweep;
  // The sweep is argument 3, in radians, with bounds of one full turn either way; a negative one
  // runs the polyline against the normal's sense.
  if (!ReadPoints(call, 3, p) || !call.RealIn(3, -kArcTwoPi, kArcTwoPi, &sweep)) return {};
  Preview(ByCentre(p[0], p[1], p[2], sweep), true);
  return {};
}

ScriptResult DrawCtrArc(ScriptCall& call) {
  double p[4][3];
  if (!ReadPoints(call, 4, p)) return ScriptReal(0.0);
  const ArcGeometry g = ByCentreStartEnd(p[0], p[1], p[2], p[3], false);
  // RepairNormal may have replaced the normal, so it goes back into argument 3 for the script to
  // use.
  call.SetReals(3, p[3], 3);
  const bool draw = FpSign(g.sweep) != 0;
  Preview(g, draw);
  // The script gets the sweep that was drawn, or 0 when the arc is undefined and the outline was
  // emptied.
  return ScriptReal(draw ? g.sweep : 0.0);
}

ScriptResult MakeCtrArc(ScriptCall& call) {
  double p[4][3];
  if (!ReadPoints(call, 4, p)) return {};
  const ArcGeometry g = ByCentreStartEnd(p[0], p[1], p[2], p[3], true);
  call.SetReals(3, p[3], 3);
  // The sweep is tested first because an undefined arc has no computed radii.
  if (FpRSign(g.sweep) == 0 || FpRSign(g.radiusA) == 0 || FpRSign(g.radiusB) == 0) {
    Refuse();
    return {};
  }
  PlaceArc(g, 0);
  return {};
}

ScriptResult DrawTanArc(ScriptCall& call) {
  double p[4][3];
  if (!ReadPoints(call, 4, p)) return {};
  ArcGeometry g;
  TangentArcGeometry(p[0], p[1], p[2], p[3], &g);
  call.SetReals(3, p[3], 3);
  // A failed construction leaves startCos at 0, so the pair is set for angle 0 before the polyline
  // uses it.
  g.startCos = 1.0;
  g.startSin = 0.0;
  Preview(g, true);
  return {};
}

ScriptResult MakeTanArc(ScriptCall& call) {
  double p[4][3];
  if (!ReadPoints(call, 4, p)) return {};
  ArcGeometry g;
  TangentArcGeometry(p[0], p[1], p[2], p[3], &g);
  call.SetReals(3, p[3], 3);
  // TangentArcGeometry reports failure through a zero sweep, so this test covers both failure and
  // an arc of no length.
  if (FpSign(g.sweep) == 0) {
    Refuse();
    return {};
  }
  PlaceArc(g, 0);
  return {};
}

ScriptResult DrawCtrEllipse(ScriptCall& call) {
  double p[4][3];
  if (!ReadPoints(call, 4, p)) return {};
  ArcGeometry g;
  EllipseFromCorner(p[0], p[1], p[2], p[3], &g);
  Preview(g, true);
  return {};
}

ScriptResult MakeCtrEllipse(ScriptCall& call) {
  double p[4][3];
  if (!ReadPoints(call, 4, p)) return {};
  ArcGeometry g;
  EllipseFromCorner(p[0], p[1], p[2], p[3], &g);
  // Stored even when the ellipse is refused just below.
  StoreDrawRecord(g);
  if (FpRSign(g.radiusA) == 0 || FpRSign(g.radiusB) == 0) {
    Refuse();
    pBeeper(kBeepRefused);
    return {};
  }
  PlaceArc(g, kArcCircleBit | kArcEllipseBit);
  return {};
}

ScriptResult DrawArcObj(ScriptCall&) {
  if (CArc* arc = gLastArc.Get()) DrawObjImmediate(arc);
  return {};
}

int32_t CountDescendants(const TNode* node) {
  // The node itself is not counted: a root with two children, one of which has three of its own,
  // gives 5.
  int32_t count = 0;
  for (const TNode* child = node->firstChild; IsNodeLink(child); child = child->next)
    count += 1 + CountDescendants(child);
  return count;
}

int32_t ObjCount() {
  CGObj* root = CurrentModel() != nullptr ? ModelObjectRoot() : nullptr;
  return root != nullptr ? CountDescendants(root) : 0;
}

ScriptResult GetObjCount(ScriptCall&) { return ScriptLong(ObjCount()); }

// Only the pointer is kept, so the table must outlive its use here; while it is null the polygon
// and patch counts are 0.
const ObjectCountOps* gCountOps = nullptr;

// The sum of count over the objects of the class below node, children first.
int32_t SumBelow(const TNode* node, TypeTag tag, int32_t (*count)(CGObj*)) {
  int32_t sum = 0;
  for (const TNode* child = node->firstChild; IsNodeLink(child); child = child->next) {
    // Goes below every child whatever its class, so matching objects nested under others still
    // count.
    sum += SumBelow(child, tag, count);
    auto* o = dynamic_cast<CGObj*>(const_cast<TNode*>(child));
    if (o != nullptr && ObjectDerivesFrom(o, tag)) sum += count(o);
  }
  return sum;
}

int32_t ModelSum(TypeTag tag, int32_t (*count)(CGObj*)) {
  CGObj* root = CurrentModel() != nullptr ? ModelObjectRoot() : nullptr;
  return root != nullptr && count != nullptr ? SumBelow(root, tag, count) : 0;
}

ScriptResult GetPolyCount(ScriptCall&) { return ScriptLong(ArcModelPolyCount()); }
ScriptResult GetPatchCount(ScriptCall&) { return ScriptLong(ArcModelPatchCount()); }

// The same table is bound at start and unbound at quit, so a word added here needs no other
// registration.
const ScriptNativeBinding kArcWords[] = {
    {"DrawCtrCircle", DrawCtrCircle},   {"MakeCtrCircle", MakeCtrCircle},     {"DrawCtrArc", DrawCtrArc},
    {"MakeCtrArc", MakeCtrArc},         {"DrawArcObj", DrawArcObj},           {"MakeTanArc", MakeTanArc},
    {"DrawTanArc", DrawTanArc},         {"DrawCtrArcAngle", DrawCtrArcAngle}, {"DrawCtrEllipse", DrawCtrEllipse},
    {"MakeCtrEllipse", MakeCtrEllipse}, {"GetObjCount", GetObjCount},
    {"GetPolyCount", GetPolyCount},     {"GetPatchCount", GetPatchCount},
};

}  // namespace

// ---- Geometry of the words ----------------------------------------------------------------

void EllipseFromCorner(const double* c, const double* corner, const double* n, const double* s, ArcGeometry* out) {
  ArcGeometry g;
  double x[3], y[3], d[3];
  // s gives only the direction of the first axis and n only the plane; their lengths do not
  // matter.
  VectNormalize(3, s, 1.0, x);
  VectCross(n, s, y);
  VectNormalize(3, y, 1.0, y);
  Sub(corner, c, d);
  // The corner belongs to the box around the ellipse and is not a point on it. About the origin,
  // with s along x and normal z, corner (3,-2,0) gives radii 3 and 2.
  g.radiusA = std::fabs(Dot(d, x));
  g.radiusB = std::fabs(Dot(d, y));
  for (int k = 0; k < 3; ++k) {
    g.x[k] = x[k] * g.radiusA;
    g.y[k] = y[k] * g.radiusB;
  }
  Copy3(c, g.centre);
  *out = g;
}

void TangentArcGeometry(const double* a, const double* p, const double* b, double* q, ArcGeometry* out) {
  // Written to the result first, so that every early return below leaves a sweep of 0, which
  // callers take as failure.
  ArcGeometry zero;
  zero.radiusA = zero.radiusB = zero.sweep = zero.startCos = 0.0;
  zero.x[0] = zero.y[1] = 0.0;
  *out = zero;
  const double lq = Len(q);
  if (FpRSign(lq) == 0) return;
  // The caller's q is changed: it is made a unit vector here and may be reversed further down.
  for (int k = 0; k < 3; ++k) q[k] /= lq;
  double t[3];
  Sub(p, a, t);
  const double lt = Len(t);
  if (FpRSign(lt) == 0) return;
  for (double& c : t) c /= lt;
  double m[3], ab[3], across[3], bisector[3], centre[3];
  Sub(b, a, ab);
  for (int k = 0; k < 3; ++k) m[k] = a[k] + ab[k] / 2.0;
  // The centre lies on the line through a square to the tangent and on the chord's bisector. With
  // a (0,0,0), p (1,0,0), b (1,1,0) and q along z, these run along (0,1,0) from a and (1,-1,0)
  // from (0.5,0.5,0), and meet at (0,1,0): radius 1, a quarter turn.
  VectCross(q, t, across);
  VectCross(ab, q, bisector);
  // The lines have no usable crossing when b lies on the tangent line, as the arc would be
  // straight.
  if (LineNearestLine(a, across, m, bisector, centre) == 0) return;
  double r1[3], r2[3];
  Sub(a, centre, r1);
  Sub(b, centre, r2);
  const double radius = Len(r1);
  if (FpRSign(radius) == 0 || !std::isfinite(radius)) return;
  ArcGeometry g;
  g.radiusA = g.radiusB = radius;
  g.start = 0.0;
  g.sweep = std::acos(std::clamp(Dot(r1, r2) / (radius * radius), -1.0, 1.0));
  double cr[3];
  VectCross(r1, r2, cr);
  // Here the short way from a to b turns against q. If b lies behind the tangent direction the arc
  // goes the long way: b (-1,1,0) in the example above gives three quarters of a turn. Otherwise q
  // is reversed, as for b (1,-1,0), and the short sweep stays.
  if (FpRSign(Dot(q, cr)) < 0) {
    double pa[3];
    Sub(p, a, pa);
    if (FpRSign(Dot(pa, ab)) < 0) {
      g.sweep = kArcTwoPi - g.sweep;
    } else {
      for (int k = 0; k < 3; ++k) q[k] = -q[k];
    }
  }
  g.startCos = 1.0;
  g.startSin = 0.0;
  Copy3(r1, g.x);
  Copy3(centre, g.centre);
  // Uses q after a possible reversal, so this has to follow the block above.
  VectCross(q, r1, g.y);
  VectNormalize(3, g.y, radius, g.y);
  *out = g;
}

MemHandle MakeArcCurve(const double* c, double r, const double* n, const double* s, double angle, int32_t rational,
                       MemHandle data) {
  // Only the non-rational form is built; a request for a rational one, or a radius or angle that
  // is not finite, yields 0.
  if (rational != 0 || !std::isfinite(angle) || !std::isfinite(r)) return 0;
  if (FpCmp(angle, kArcTwoPi) > 0) angle = kArcTwoPi;
  // About one cubic piece for each quarter turn, and at least one. The factor is slightly over
  // 2/pi, so exact quarters do not round down: a full turn gives 4.02, hence 4 pieces and 13
  // points, and a quarter gives 1.005, hence 1 piece and 4 points.
  const int32_t k = std::max(1, static_cast<int32_t>(std::trunc(angle * 0.6398028712294193)));
  const double e = angle / k;
  // A handle passed in is filled at its present size and must have room for 3k + 1 points of three
  // reals.
  MemHandle h = data;
  if (h == 0) {
    h = MemNewHandle(std::max(kArcCurveHandleSize, CurveDataSize(3 * k + 1, 3)));
    if (h == 0) {
      PostError(kErrTools, kArcErrNoMemory);
      return 0;
    }
  }
  {
    CurveDataLock lock(h);
    const CurveData& rec = *lock;
    rec.SetDegree(3);
    rec.SetCount(3 * k + 1);
    rec.SetDimension(3);
    rec.SetRational(0);
    // With no radius all the points fall on the centre, and the point count still follows from the
    // angle.
    if (FpSign(r) == 0) {
      for (int32_t i = 0; i < 3 * k + 1; ++i) Copy3(c, rec.Point(i));
    } else {
      double f[16];
      MatIdent(4, f);
      double* row0 = f;
      double* row1 = f + 4;
      double* row2 = f + 8;
      // The frame has the normal as z and the part of s - c that lies in the plane as x, so s need
      // not be at distance r nor exactly in the plane.
      VectNormalize(3, n, 1.0, row2);
      double sc[3];
      Sub(s, c, sc);
      VectCross(row2, sc, row1);
      VectNormalize(3, row1, 1.0, row1);
      VectCross(row1, row2, row0);
      Copy3(c, f + 12);
      const double ce = std::cos(e), se = std::sin(e);
      // The cosine of half a piece's angle, by the half-angle formula.
      const double w = std::sqrt((1.0 + ce) / 2.0);
      // The share of the way from an end point to the corner where the end tangents meet. For a
      // quarter of radius 1, w is 0.7071 and the share 0.5523, so the handle of (1,0) towards
      // (1,1) is (1,0.5523).
      const double h43 = w / (w + 1.0) * 1.3333333333333333;
      double mpt[3] = {r, 0, 0};
      double opt[3] = {r, r * std::sqrt((1.0 - ce) / 2.0) / w, 0};
      double prevT[3] = {0, 0, 0};
      int32_t out = 0;
      const auto place = [&](const double* local, double* world) { VectXform(3, local, f, world); };
      for (int32_t i = 0; i < k; ++i) {
        double P[3], T[3];
        place(mpt, P);
        place(opt, T);
        if (i > 0) {
          // An inner joint needs its incoming handle first, aimed at the corner of the piece
          // before; its point and outgoing handle follow.
          double* in = rec.Point(out++);
          for (int j = 0; j < 3; ++j) in[j] = P[j] + h43 * (prevT[j] - P[j]);
        }
        Copy3(P, rec.Point(out++));
        double* handle = rec.Point(out++);
        for (int j = 0; j < 3; ++j) handle[j] = P[j] + h43 * (T[j] - P[j]);
        Copy3(T, prevT);
        // Both coordinates are computed from the old pair before either is overwritten.
        const double mx = mpt[0] * ce - mpt[1] * se, my = mpt[0] * se + mpt[1] * ce;
        mpt[0] = mx;
        mpt[1] = my;
        if (i < k - 1) {
          const double ox = opt[0] * ce - opt[1] * se, oy = opt[0] * se + opt[1] * ce;
          opt[0] = ox;
          opt[1] = oy;
        }
      }
      // The loop leaves the last piece without its incoming handle and end point; these two bring
      // the total to 3k + 1.
      double P[3];
      place(mpt, P);
      double* in = rec.Point(out++);
      for (int j = 0; j < 3; ++j) in[j] = P[j] + h43 * (prevT[j] - P[j]);
      Copy3(P, rec.Point(out++));
    }
  }
  // A new handle passes to the caller. When the caller supplied one, 0 is returned after success
  // too.
  return data == 0 ? h : 0;
}

// ---- Module ---------------------------------------------------------------------------------

MemHandle ArcDrawRecord() { return gDrawRecord; }
void SetFastArcDraw(int32_t on) { gFastDraw = on; }
int32_t FastArcDraw() { return gFastDraw; }
CArc* LastArcObject() { return gLastArc.Get(); }
int32_t ArcModelObjectCount() { return ObjCount(); }

const ObjectCountOps* SetObjectCountOps(const ObjectCountOps* ops) {
  // The former table is returned so that a caller can put it back.
  const ObjectCountOps* previous = gCountOps;
  gCountOps = ops;
  return previous;
}
int32_t ArcModelPolyCount() { return gCountOps != nullptr ? ModelSum(MakeTag("CSRF"), gCountOps->countPolygons) : 0; }
int32_t ArcModelPatchCount() {
  return gCountOps != nullptr ? ModelSum(MakeTag("SURF"), gCountOps->countBezierPatches) : 0;
}

// The ends 0 and 1 themselves count as inside.
bool IsParamOutside(double t) { return FpSign(t) < 0 || FpCmp(t, 1.0) > 0; }

bool RemoveMarkedEntries(GrowArray* array) {
  if (array == nullptr || array->count <= 0) return false;
  bool removed = false;
  for (int32_t i = 0; i < array->count;) {
    auto* const* slot = static_cast<CObject* const*>(ArrayElementPtr(array, i));
    // Entries that are null or no CGLink are stepped over and stay in the array.
    const auto* link = slot != nullptr ? dynamic_cast<const CGLink*>(*slot) : nullptr;
    if (link != nullptr && (link->linkFlags & kLinkInternal) != 0) {
      // The last entry moves into the hole, so the same place is looked at again.
      ArrayRemove(array, i);
      removed = true;
    } else {
      ++i;
    }
  }
  return removed;
}

CArc* MakeCtrArcObject(const double* centre, const double* start, const double* end, double* normal) {
  // The word MakeCtrArc for callers in C++: normal is repaired in place, and a degenerate arc is
  // refused and gives null.
  const ArcGeometry g = ByCentreStartEnd(centre, start, end, normal, true);
  if (FpRSign(g.sweep) == 0 || FpRSign(g.radiusA) == 0 || FpRSign(g.radiusB) == 0) {
    Refuse();
    return nullptr;
  }
  return PlaceArc(g, 0);
}

// A curve that no tree holds (a tool's curve, a shape being dragged out) as the
// tool's outline: its points, which are world points, joined in order.
static void CollectCurveOutlinePoint(const double* point, const double*, void* user) {
  // user points to a flag owned by CollectCurveOutline: the first point moves, the later ones draw
  // lines.
  auto* started = static_cast<bool*>(user);
  if (*started) {
    ToolOutlineLineTo(point);
  } else {
    ToolOutlineMoveTo(point);
    *started = true;
  }
}

static constexpr double kOutlineFlatness = 0.005;

static int32_t CollectCurveOutline(CGObj* object) {
  auto* curve = dynamic_cast<CCurve*>(object);
  // 0 tells the caller that the object is no curve and was not outlined here.
  if (curve == nullptr) return 0;
  bool started = false;
  curve->Flatten(kOutlineFlatness, &CollectCurveOutlinePoint, &started);
  return 1;
}

void StartArcModule() {
  SetObjectOutlineProc(&CollectCurveOutline);
  // Handles are made only when absent, so a second start keeps those already there.
  if (gDrawRecord == 0) gDrawRecord = MemNewPermHandle(static_cast<int32_t>(sizeof(ArcGeometry)));
  if (gScratch == 0) {
    gScratch = MemNewPermHandle(kArcScratchSize);
    SetCurveScratch(gScratch);
  }
  gFastDraw = 0;
  gLastArc = nullptr;
  BindScriptNatives(kArcWords, static_cast<int32_t>(std::size(kArcWords)));
  BindRectangleWords();
  BindPolygonWords();
  BindSplineToolWords();
}

void QuitArcModule() {
  // An outline still shown goes with the module, not drawn again.
  ResetToolOutline();
  SetObjectOutlineProc(nullptr);
  // The words are unbound before the handles they use are released.
  UnbindScriptNatives(kArcWords, static_cast<int32_t>(std::size(kArcWords)));
  UnbindRectangleWords();
  UnbindPolygonWords();
  UnbindSplineToolWords();
  if (gDrawRecord != 0) MemHandleRelease(gDrawRecord);
  gDrawRecord = 0;
  if (gScratch != 0) {
    MemHandleRelease(gScratch);
    // The curve code would otherwise keep a handle that has been released.
    SetCurveScratch(0);
  }
  gScratch = 0;
  gFastDraw = 0;
  gLastArc = nullptr;
}
