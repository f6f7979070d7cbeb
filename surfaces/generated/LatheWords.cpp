// "MakeLathe", "CreateSphere" and "CreateCone": lathes from the selected curves
// or from a profile of their own, each build one undo step inside the word's
// block.
#include "surfaces/generated/LatheWords.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "core/BlockUndo.h"
#include "curves/BezierEval.h"
#include "curves/CArc.h"
#include "curves/CCurve.h"
#include "curves/CPolyline.h"
#include "curves/CurveSearch.h"
#include "curves/Glue.h"
#include "model/objects/CGLink.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/editing/CWorkPlane.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelServices.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"
#include "surfaces/generated/CLathe.h"
#include "surfaces/facets/ParamGrid.h"
#include "surfaces/facets/ProfileNesting.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRadians = 0.017453292519943295;
constexpr int16_t kUndoTextBuild = 629;
constexpr int16_t kUndoTextReplace = 630;

struct LatheParams {
  double start[3];
  double end[3];
  double angle;
};

// The primitive kind while a sphere or cone is made; the lathes one MakeLathe
// made.
int32_t gPrimitiveKind = 0;
// Set for the span of one MakeLathe and null otherwise. BuildLathe adds its lathe here when it is
// set and activates the lathe when it is null. It points at a local vector of MakeLathe, so it has
// to be cleared before that function returns.
std::vector<CGObj*>* gCreated = nullptr;

// Moves an object to the end of the root's children. Without a model root the object is still
// detached and ends up with no parent.
void ToRoot(CGObj* o) {
  CGObj* root = ModelObjectRoot();
  if (o == nullptr) return;
  if (o->parent != nullptr) o->Detach(nullptr, nullptr);
  if (root != nullptr) o->Attach(root, kAttachLast);
  ModelNotifyObjChanged(o);
  o->objFlags |= kObjBoundsDirty;
}

// The step's data is a handle of one long: where the lathe stood under the
// root, so that redo puts it back in the same place.
void UndoLatheBuild(CObject* target, uint32_t* data, int32_t* owned) {
  *owned = 1;
  CLathe* lathe = AsLathe(target);
  if (lathe == nullptr) return;
  // The lathe keeps its profile pointer after the undo, so this flag marks the curve as handed
  // back. Redo finds the curve through that pointer and clears the flag.
  lathe->surfaceFlags |= kSurfProfileReleased;
  ModelDeselectObj(lathe);
  if (CCurve* p = lathe->profile) {
    p->linkFlags &= ~(kLinkFixed | kLinkInternal);
    p->curveOwner = nullptr;
    p->Detach(nullptr, nullptr);
    HandOutPlacement(lathe, p);
    ToRoot(p);
  }
  ModelNotifyObjChanged(lathe);
  int32_t index = 0;
  // Detach reports the place of the lathe among its siblings, which is kept for redo. The profile
  // went to the end of the root's list, so it does not shift this index.
  lathe->Detach(nullptr, &index);
  if (data != nullptr && *data != 0 && MemHandleValid(*data)) *static_cast<int32_t*>(MemHandleDref(*data)) = index;
  ReleasePartObjects(lathe);
  if (!ErrAnyPending()) RefreshCurrentModel();
}

// Mirrors UndoLatheBuild: the profile leaves the root and becomes the lathe's child again before
// the lathe goes back into the tree. Without a valid place handle the index stays kAttachLast.
void RedoLatheBuild(CObject* target, uint32_t* data, int32_t* owned) {
  *owned = 0;
  CLathe* lathe = AsLathe(target);
  if (lathe == nullptr) return;
  lathe->surfaceFlags &= ~kSurfProfileReleased;
  if (CCurve* p = lathe->profile) {
    ModelDeselectObj(p);
    if (p->parent != nullptr) p->Detach(nullptr, nullptr);
    TakeBackPlacement(lathe, p);
    lathe->TakeProfile(p);
    p->Attach(lathe, kAttachLast);
  }
  int32_t index = kAttachLast;
  if (data != nullptr && *data != 0 && MemHandleValid(*data)) index = *static_cast<int32_t*>(MemHandleDref(*data));
  AdoptPartObjects(lathe, index);
  ModelNotifyObjChanged(lathe);
  if (!ErrAnyPending()) RefreshCurrentModel();
}

// Whether the closed profile crosses the plane through the axis that is normal
// to the profile's own plane (a partial turn of it would cut through itself).
bool CrossesAxisPlane(CCurve* curve, const LatheParams& p) {
  double n[3], axis[3], w[3];
  curve->GetNormal(n);
  VectSub(3, p.end, p.start, axis);
  VectCross(n, axis, w);
  // w is normal to both the profile's normal and the axis, so the tested plane holds the axis. If
  // those two run parallel w vanishes, there is no such plane and the answer is no.
  if (FpRSign(VectNormalize(3, w, 1.0, w)) == 0) return false;
  MemHandle data = curve->ToBezierData();
  if (data == 0) return false;
  const double plane[4] = {w[0], w[1], w[2], -VectDot(3, w, p.start)};
  double params[10];
  const int32_t count = CurvePlaneCrossings(&data, plane, params, 10);
  bool crosses = false;
  {
    CurveDataLock lock(data);
    const CurveData& rec = *lock;
    const bool closedData = IsCurveDataClosed(rec);
    for (int32_t i = 0; i < count && !crosses; ++i) {
      double t0 = params[i] - 0.01, t1 = params[i] + 0.01;
      // On a closed curve parameters 0 and 1 are the same point, so the seam is tested once, at 0,
      // with 0.99 and 0.01 as its two sides. The ends of an open curve have no second side and are
      // skipped.
      if (FpSign(params[i]) == 0) {
        if (!closedData) continue;
        t0 = 0.99;
        t1 = 0.01;
      } else if (FpCmp(params[i], 1.0) == 0) {
        continue;
      }
      double d0[8] = {}, d1[8] = {};
      CurveDerivatives(rec, std::clamp(t0, 0.0, 1.0), 1, d0);
      CurveDerivatives(rec, std::clamp(t1, 0.0, 1.0), 1, d1);
      const int32_t k = rec.Dimension();
      // The derivative follows the point in d0 and d1, hence the offset k. Equal signs along w
      // mean the curve passes through the plane: 2 and 1.5 cross, while 2 and -1.5 merely touch it
      // and turn back.
      const int8_t s0 = FpRSign(VectDot(3, d0 + k, w)), s1 = FpRSign(VectDot(3, d1 + k, w));
      crosses = s0 == s1 && s0 != 0;
    }
  }
  ReleaseCurveData(data);
  return crosses;
}

// For a build that fails after the curves were taken in: the ownership marks come off before the
// curve returns to the root.
void ReleaseProfile(CCurve* profile) {
  profile->linkFlags &= ~(kLinkFixed | kLinkInternal);
  profile->curveOwner = nullptr;
  profile->ownerRole = 0;
  ToRoot(profile);
}

}  // namespace

void OrientProfileToAxis(CCurve* curve, const double* p, const double* q) {
  double a[3], n[3];
  VectSub(3, q, p, a);
  curve->GetNormal(n);
  double t = 0.0;
  // The first of eleven samples that lies off the axis decides, since a point on the axis gives a
  // zero cross product. With axis (0,1,0) through the origin and a sample at (2,0,0) the product
  // is (0,0,-2): a normal of +Z gives a negative result and the curve stays, -Z reverses it. If no
  // sample lies off the axis the curve is left as it is.
  for (int i = 0; i <= 10; ++i, t += 0.1) {
    double pt[3], d[3], c[3];
    curve->PointAt(std::min(t, 1.0), pt);
    VectSub(3, pt, p, d);
    VectCross(a, d, c);
    if (FpRSign(VectMag(3, c)) == 0) continue;
    if (VectDot(3, c, n) > 0.0) curve->Reverse();
    return;
  }
}

CLathe* BuildLathe(CCurve* profile, const double* start, const double* end, double angle) {
  return BuildLathe(profile, {}, start, end, angle);
}

CLathe* BuildLathe(CCurve* profile, const std::vector<CCurve*>& holes, const double* start, const double* end,
                   double angle) {
  CGObj* root = ModelObjectRoot();
  if (profile == nullptr || root == nullptr) return nullptr;
  const LatheParams p{{start[0], start[1], start[2]}, {end[0], end[1], end[2]}, angle};
  auto* lathe = CObject::New<CLathe>();
  if (lathe == nullptr) {
    PostSurfaceError(kSurfErrMemory);
    return nullptr;
  }
  lathe->InitLathe(root, start, end, angle);
  lathe->surfaceFlags =
      (lathe->surfaceFlags | kSurfGenerated | kSurfCapsAtDraw) & ~(kSurfStartCapPlanar | kSurfEndCapPlanar);
  lathe->primitiveKind = gPrimitiveKind;
  const bool full = FpCmp(angle, kTwoPi) == 0;
  // A whole turn closes on itself and has no end faces, so caps are considered for a partial turn
  // alone.
  const bool capsWanted = !full && CapSurfacesWanted();
  if (profile->IsClosed() != 0) {
    if (capsWanted) {
      lathe->surfaceFlags |= kPatchSurfCaps;
      lathe->renderLevel |= kCullOutside;
      // Tested before the curves are attached to the lathe, so failure needs no more than putting
      // them back under the root and deleting the empty lathe.
      if (CrossesAxisPlane(profile, p)) {
        PostSurfaceError(kLatheErrCrossesAxis);
        if (profile->parent != root) ToRoot(profile);
        for (CCurve* h : holes)
          if (h->parent != root) ToRoot(h);
        lathe->Delete();
        return nullptr;
      }
    }
    OrientProfileToAxis(profile, start, end);
  } else {
    // An open profile is made to run with the axis. It gets caps when both ends lie on the axis,
    // because the axis then closes its outline. The two distances are tested together, so it does
    // not matter that they were measured before the reversal.
    double a[3], p0[3], p1[3], chord[3];
    VectSub(3, end, start, a);
    profile->PointAt(0.0, p0);
    profile->PointAt(1.0, p1);
    const double d0 = PointLineDist(start, a, p0), d1 = PointLineDist(start, a, p1);
    VectSub(3, p1, p0, chord);
    if (FpRSign(VectDot(3, chord, a)) < 0) profile->Reverse();
    if (FpRSign(d0) == 0 && FpRSign(d1) == 0 && capsWanted) {
      lathe->surfaceFlags |= kPatchSurfCaps;
      lathe->renderLevel |= kCullOutside;
    }
  }
  if (profile->parent != nullptr) profile->Detach(nullptr, nullptr);
  lathe->TakeProfile(profile);
  profile->Attach(lathe, kAttachLast);
  // Holes wind against the outer profile: the axis is taken the other way.
  for (CCurve* h : holes) {
    OrientProfileToAxis(h, end, start);
    if (h->parent != nullptr) h->Detach(nullptr, nullptr);
    lathe->AddHole(h);
    h->Attach(lathe, kAttachLast);
  }
  lathe->AlignFrame();
  lathe->Rebuild();
  // A missing control grid counts as failure as much as a pending memory error. The curves are
  // released and the lathe's references to them cleared before Delete, so that deleting the lathe
  // does not reach curves that are back in the document.
  if (ErrGet(kErrMemory) != 0 || lathe->controlGrid == 0) {
    PostSurfaceError(kLatheErrNoMemory);
    ResetErrorHandler(kErrMemory);
    ReleaseTessPools();
    ReleaseProfile(profile);
    for (CCurve* h : lathe->holes) ReleaseProfile(h);
    lathe->holes.clear();
    lathe->profile = nullptr;
    lathe->Delete();
    return nullptr;
  }
  // The origin moves to the middle of the surface.
  double centre[3], world[3];
  for (int k = 0; k < 3; ++k) centre[k] = (lathe->bounds[k] + lathe->bounds[k + 3]) / 2;
  lathe->LocalVectorToWorld(centre, world);
  lathe->MoveOriginBy(world);
  lathe->objFlags |= kObjChangedAndDirty;
  // Starts as kAttachLast and is overwritten by UndoLatheBuild with the real index. If the handle
  // cannot be allocated the step is still recorded, and redo falls back to the last place.
  const MemHandle place = MemNewHandle(sizeof(int32_t));
  if (place != 0) *static_cast<int32_t*>(MemHandleDref(place)) = kAttachLast;
  AddBlockUndoStep(lathe, place, &RedoLatheBuild, &UndoLatheBuild, nullptr, kUndoTextBuild, 0, 0);
  if (gCreated != nullptr)
    gCreated->push_back(lathe);
  else
    lathe->Activate();
  return lathe;
}

void MakeLathe(const double* start, const double* end, double degrees) {
  if (FpSign(degrees) == 0) {
    pBeeper(10);
    return;
  }
  if (FpRSign(VectDist(3, start, end)) == 0) return;
  double a[3] = {start[0], start[1], start[2]}, b[3] = {end[0], end[1], end[2]};
  // A turn of -90 degrees about a to b equals 90 degrees about b to a, so the ends are swapped and
  // the builder sees a positive angle. Anything past a whole turn is cut to 360.
  if (degrees < 0.0) {
    std::swap(a, b);
    degrees = -degrees;
  }
  degrees = std::min(degrees, 360.0);
  struct Build {
    double a[3], b[3], angle;
  } build{{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, degrees * kRadians};
  // A turn within rounding of a whole one is a whole one.
  if (FpCmp(build.angle, kTwoPi) == 0) build.angle = kTwoPi;
  // Opened before the curves are glued, so that the joining and the new lathes undo together.
  BeginBlockUndo(kUndoTextReplace);
  std::vector<CGObj*> created;
  gCreated = &created;
  std::vector<CCurve*> profiles;
  GlueSelectedCurves([](CCurve* c, void* user) { static_cast<std::vector<CCurve*>*>(user)->push_back(c); },
                     &profiles);
  // Each outer profile comes with the closed profiles inside it, its holes.
  double normal[3] = {0, 0, 1};
  GetWPNormal(normal);
  NestProfiles(
      profiles, normal,
      [](CCurve* outer, const std::vector<CCurve*>& holes, void* user) {
        const auto* b = static_cast<const Build*>(user);
        // After an error no more lathes are built, but the remaining curves still arrive here.
        // Those without a parent go under the root so that they stay in the document.
        if (ErrAnyPending()) {
          if (outer->parent == nullptr) ToRoot(outer);
          for (CCurve* h : holes)
            if (h->parent == nullptr) ToRoot(h);
          return;
        }
        BuildLathe(outer, holes, b->a, b->b, b->angle);
      },
      &build);
  gCreated = nullptr;
  EndBlockUndo();
  // BuildLathe activates nothing while gCreated is set, so the finished lathes are selected
  // together here.
  if (CGModel* model = GetCurrentModel(); model != nullptr && model->selection != nullptr)
    for (CGObj* o : created) model->selection->AddObj(o, 1);
  if (!ErrAnyPending()) RefreshCurrentModel();
}

void CreateSphere(const double* centre, double radius) {
  if (ModelObjectRoot() == nullptr) return;
  auto* arc = CObject::New<CArc>();
  if (arc == nullptr) return;
  arc->InitArc(nullptr);
  // Half a circle from the bottom pole through (radius,0,0) to the top pole: the arc's x points
  // down and its y to the right, so angle 0 gives -radius on Y and angle pi gives +radius. It
  // already runs with the axis s to e.
  arc->geom.radiusA = arc->geom.radiusB = radius;
  arc->geom.start = 0.0;
  arc->geom.sweep = 3.141592653589793;
  arc->geom.startCos = 1.0;
  arc->geom.startSin = 0.0;
  VectSet3(arc->geom.x, 0, -radius, 0);
  VectSet3(arc->geom.y, radius, 0, 0);
  VectSet3(arc->geom.centre, 0, 0, 0);
  arc->curveFlags &= ~(kArcCircleBit | kArcEllipseBit);
  MatIdent(4, arc->localMatrix);
  VectCopy(3, centre, arc->localMatrix + 12);
  const double s[3] = {centre[0], centre[1] - radius, centre[2]};
  const double e[3] = {centre[0], centre[1] + radius, centre[2]};
  BeginBlockUndo(kUndoTextBuild);
  RecordAddObjectUndo(arc);
  // BuildLathe copies this into the lathe. It goes back to 0 after the build, or later lathes
  // would be marked as spheres too.
  gPrimitiveKind = kPrimitiveSphere;
  if (BuildLathe(arc, s, e, kTwoPi) == nullptr && arc->parent == nullptr) ToRoot(arc);
  gPrimitiveKind = 0;
  EndBlockUndo();
  if (!ErrAnyPending()) RefreshCurrentModel();
}

void CreateCone(const double* apex, double radius, double height) {
  if (ModelObjectRoot() == nullptr) return;
  double origin[3] = {0, 0, 0}, h[3] = {1, 0, 0}, v[3] = {0, 1, 0}, b[3], e[3], down[3], across[3];
  GetWPOrientation(origin, h, v);
  // The base centre b lies height away from the apex against v, and the rim point e lies radius
  // from b along h. With v = +Y, h = +X, apex (0,4,0), radius 2 and height 4, b is (0,0,0) and e
  // is (2,0,0). A negative height puts the base on the other side.
  VectNormalize(3, v, -height, down);
  VectNormalize(3, h, radius, across);
  VectAdd(3, apex, down, b);
  VectAdd(3, b, across, e);
  auto* line = CObject::New<CPolyLine>();
  if (line == nullptr) return;
  line->InitPolyline(nullptr);
  line->AddPoint(b);
  line->AddPoint(e);
  // Splits the slanted side into four equal pieces, in that example at (1.5,1,0), (1,2,0) and
  // (0.5,3,0). The outline runs base centre, rim, apex, so its chord follows the axis.
  for (double f : {0.25, 0.5, 0.75}) {
    double pt[3];
    VectIntrp(3, e, apex, f, pt);
    line->AddPoint(pt);
  }
  line->AddPoint(apex);
  MatIdent(4, line->localMatrix);
  BeginBlockUndo(kUndoTextBuild);
  RecordAddObjectUndo(line);
  gPrimitiveKind = kPrimitiveCone;
  if (BuildLathe(line, b, apex, kTwoPi) == nullptr && line->parent == nullptr) ToRoot(line);
  gPrimitiveKind = 0;
  EndBlockUndo();
  if (!ErrAnyPending()) RefreshCurrentModel();
}

namespace {

ScriptResult MakeLatheWord(ScriptCall& call) {
  double a[3], b[3], degrees = 0.0;
  // An argument that cannot be read ends the word without effect. Negative angles and angles past
  // a whole turn are let through, as MakeLathe handles them.
  if (!call.GetCoordinates(0, a, 3) || !call.GetCoordinates(1, b, 3) || !call.RealIn(2, -1e9, 1e9, &degrees)) return {};
  MakeLathe(a, b, degrees);
  return {};
}

ScriptResult CreateSphereWord(ScriptCall& call) {
  double c[3], r = 0.0;
  if (!call.GetCoordinates(0, c, 3) || !call.RealIn(1, 0.0, kScriptCoordinateLimit, &r)) return {};
  if (FpRSign(r) == 0) return {};
  CreateSphere(c, r);
  return {};
}

ScriptResult CreateConeWord(ScriptCall& call) {
  double a[3], r = 0.0, h = 0.0;
  if (!call.GetCoordinates(0, a, 3) || !call.RealIn(1, 0.0, kScriptCoordinateLimit, &r) ||
      !call.RealIn(2, -kScriptCoordinateLimit, kScriptCoordinateLimit, &h))
    return {};
  // CreateCone does not check its sizes, so a zero radius or height is dropped here. A negative
  // height is allowed.
  if (FpRSign(r) == 0 || FpRSign(h) == 0) return {};
  CreateCone(a, r, h);
  return {};
}

// Installing and removing pass this same table, so a word added here is both bound and unbound.
const ScriptNativeBinding kLatheWords[] = {
    {"MakeLathe", MakeLatheWord},
    {"CreateSphere", CreateSphereWord},
    {"CreateCone", CreateConeWord},
};

}  // namespace

void InstallLatheWords() { BindScriptNatives(kLatheWords, static_cast<int32_t>(std::size(kLatheWords))); }
void RemoveLatheWords() { UnbindScriptNatives(kLatheWords, static_cast<int32_t>(std::size(kLatheWords))); }
