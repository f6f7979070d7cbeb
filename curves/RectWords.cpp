// "MakeRectangle", "MakeSquare", "RectDimen" and "ComputeCube": rectangles and
// squares spanned in the working plane from two points.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "curves/CRect.h"
#include "model/document/CGModel.h"
#include "model/editing/CWorkPlane.h"
#include "model/GeometryHelpers.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"

namespace {

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Three directions in model space. AxesFor leaves v perpendicular to both h and n, and the callers
// measure the diagonal along h and v only.
struct PlaneAxes {
  double h[3], v[3], n[3];
};

// The working plane's axes; a diagonal that leaves the plane turns the normal so
// that it lies in the new one.
PlaneAxes AxesFor(const double* d) {
  PlaneAxes a{};
  double origin[3];
  GetWPOrientation(origin, a.h, a.v);
  GetWPHorizontal(a.h);
  GetWPNormal(a.n);
  // A diagonal lying in the plane keeps the plane's normal. Otherwise the new normal is d x h, so
  // the horizontal axis stays and the plane tilts about it. With h = (1,0,0), n = (0,0,1) and d =
  // (2,0,3), n becomes (0,1,0) and v below (0,0,-1), which measures d as 2 along h and -3 along v.
  if (FpRSign(Dot(a.n, d)) != 0) {
    VectCross(d, a.h, a.n);
    VectNormalize(3, a.n, 1.0, a.n);
  }
  // v is derived again from n and h, since the one read from the working plane no longer fits once
  // the normal has turned.
  VectCross(a.n, a.h, a.v);
  return a;
}

// The rectangle of that number in the current model, or a new unattached one.
CRectangle* RectangleFor(int32_t number) {
  // A number out of range, or one that names something other than a rectangle, is no error: it
  // falls through to a new rectangle. Null comes back only when none can be allocated.
  CGModel* model = GetCurrentModel();
  if (number >= 1 && number < kObjectTableSize && model != nullptr) {
    if (auto* found = dynamic_cast<CRectangle*>(model->LookupObject(number))) return found;
  }
  auto* rect = CObject::New<CRectangle>();
  if (rect != nullptr) rect->InitRect(nullptr, 1.0, 1.0, nullptr, nullptr, nullptr);
  return rect;
}

// Frame and origin on the axes; the rectangle's own frame is the identity.
void PlaceOnAxes(CRectangle* rect, const PlaneAxes& a, const double* origin) {
  ObjLock(rect);
  MatIdent(4, rect->localMatrix);
  MatIdent(4, rect->frame);
  // The axes are normalized into copies and n is taken as h x v, so the matrix is orthonormal and
  // right-handed when h and v are perpendicular.
  double h[3], v[3], n[3];
  VectNormalize(3, a.h, 1.0, h);
  VectNormalize(3, a.v, 1.0, v);
  VectCross(h, v, n);
  // The first three rows hold the axes and the fourth the origin, so the local point (2,1,0)
  // stands for origin + 2h + v.
  for (int k = 0; k < 3; ++k) {
    rect->localMatrix[k] = h[k];
    rect->localMatrix[4 + k] = v[k];
    rect->localMatrix[8 + k] = n[k];
    rect->localMatrix[12 + k] = origin[k];
  }
  ObjUnlock(rect);
}

// A rectangle without width or height is deleted, also one that was looked up by its number, and
// the word answers -1. The callers must not touch rect after this.
int32_t Finish(CRectangle* rect) {
  if (FpRCmp(rect->y0, rect->y1) != 0 && FpRCmp(rect->x0, rect->x1) != 0) {
    rect->objFlags |= kObjChangedAndDirty;
    return rect->objNumber;
  }
  rect->Delete();
  return -1;
}

// The two points are opposite corners and the third argument is an object number. With d = 4h + 2v
// the origin is the midpoint and the corners are (-2,1) and (2,-1). Taking absolute values makes
// the result independent of which corner came first.
ScriptResult MakeRectangle(ScriptCall& call) {
  double p[3], q[3], d[3];
  if (!call.GetCoordinates(0, p, 3) || !call.GetCoordinates(1, q, 3)) return ScriptLong(-1);
  CRectangle* rect = RectangleFor(call.Long(2));
  if (rect == nullptr) return ScriptLong(-1);
  for (int k = 0; k < 3; ++k) d[k] = q[k] - p[k];
  const PlaneAxes a = AxesFor(d);
  const double mid[3] = {(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2};
  PlaceOnAxes(rect, a, mid);
  const double ha = std::fabs(Dot(d, a.h)) / 2, hb = std::fabs(Dot(d, a.v)) / 2;
  rect->x0 = -ha;
  rect->y0 = hb;
  rect->x1 = ha;
  rect->y1 = -hb;
  rect->curveFlags |= kRectReversed;
  return ScriptLong(Finish(rect));
}

// The larger component of the diagonal sets the size. With d = 4h - 2v, s is 4. A third argument
// of zero makes p a corner: e is 2 and the centre p + 2h - 2v. Any other value makes p the centre:
// e is 4 and the side 8.
ScriptResult MakeSquare(ScriptCall& call) {
  double p[3], q[3], d[3];
  if (!call.GetCoordinates(0, p, 3) || !call.GetCoordinates(1, q, 3)) return ScriptLong(-1);
  CRectangle* rect = RectangleFor(call.Long(3));
  if (rect == nullptr) return ScriptLong(-1);
  for (int k = 0; k < 3; ++k) d[k] = q[k] - p[k];
  const PlaneAxes a = AxesFor(d);
  const double dh = Dot(d, a.h), dv = Dot(d, a.v);
  const double s = std::max(std::fabs(dh), std::fabs(dv));
  double e = s, origin[3] = {p[0], p[1], p[2]};
  if (call.Long(2) == 0) {
    e = s / 2;
    double h[3], v[3];
    // The signed length moves the centre from p towards q on each axis. A component of exactly
    // zero counts as negative, so the square still gets a definite side.
    VectNormalize(3, a.h, dh > 0.0 ? e : -e, h);
    VectNormalize(3, a.v, dv > 0.0 ? e : -e, v);
    for (int k = 0; k < 3; ++k) origin[k] += h[k] + v[k];
  }
  PlaceOnAxes(rect, a, origin);
  rect->x0 = -e;
  rect->y0 = e;
  rect->x1 = e;
  rect->y1 = -e;
  rect->curveFlags |= kRectReversed;
  return ScriptLong(Finish(rect));
}

ScriptResult RectDimen(ScriptCall& call) {
  double out[2] = {0, 0};
  CGModel* model = GetCurrentModel();
  const int32_t number = call.Long(0);
  CRectangle* rect = nullptr;
  if (model != nullptr && number >= 1 && number < kObjectTableSize)
    rect = dynamic_cast<CRectangle*>(model->LookupObject(number));
  if (rect != nullptr) {
    double a[3], b[3], c[3];
    const double pa[3] = {rect->x0, rect->y0, 0}, pb[3] = {rect->x1, rect->y0, 0}, pc[3] = {rect->x0, rect->y1, 0};
    // Three corners are enough: a to b is the width, a to c the height. They pass through the
    // rectangle's frame and then to world space, so the sizes are those in the model and not the
    // stored corner values.
    for (auto [plane, world] : {std::pair{pa, a}, std::pair{pb, b}, std::pair{pc, c}}) {
      double local[3];
      VectXform(3, plane, rect->frame, local);
      rect->LocalToWorld(local, world);
    }
    out[0] = VectDist(3, a, b);
    out[1] = VectDist(3, a, c);
  }
  call.SetReals(1, out, 2);
  return {};
}

ScriptResult ComputeCube(ScriptCall& call) {
  double p[3], q[3];
  if (!call.GetCoordinates(0, p, 3) || !call.GetCoordinates(1, q, 3)) return ScriptReal(0.0);
  double origin[3], h[3], v[3], n[3];
  GetWPOrientation(origin, h, v);
  GetWPHorizontal(h);
  GetWPNormal(n);
  // The plane through p with normal n. Both points are carried along n onto it, so a height
  // difference between p and q does not enter the size.
  const double plane[4] = {n[0], n[1], n[2], -Dot(n, p)};
  double a[3] = {p[0], p[1], p[2]}, b[3] = {q[0], q[1], q[2]}, d[3];
  LineIntersectPlane(p, n, plane, a);
  LineIntersectPlane(q, n, plane, b);
  for (int k = 0; k < 3; ++k) d[k] = b[k] - a[k];
  const double dh = Dot(d, h), dv = Dot(d, v);
  const double m = std::max(std::fabs(dh), std::fabs(dv));
  const double r = call.Long(2) != 0 ? m : m / 2;
  double out[9];
  // The nine reals are the centre, then half an edge along h, then half an edge along v, each
  // pointing towards q; the returned value is the full edge. For d = 4h - 2v with a third argument
  // of zero, r is 2, the centre a + 2h - 2v and the result 4.
  VectNormalize(3, h, dh > 0.0 ? r : -r, out + 3);
  VectNormalize(3, v, dv > 0.0 ? r : -r, out + 6);
  for (int k = 0; k < 3; ++k) out[k] = call.Long(2) != 0 ? a[k] : a[k] + out[3 + k] + out[6 + k];
  call.SetReals(3, out, 9);
  return ScriptReal(2 * r);
}

const ScriptNativeBinding kRectWords[] = {
    {"MakeRectangle", MakeRectangle},
    {"MakeSquare", MakeSquare},
    {"RectDimen", RectDimen},
    {"ComputeCube", ComputeCube},
};

}  // namespace

void BindRectangleWords() { BindScriptNatives(kRectWords, static_cast<int32_t>(std::size(kRectWords))); }
void UnbindRectangleWords() { UnbindScriptNatives(kRectWords, static_cast<int32_t>(std::size(kRectWords))); }
