// "MakeExtrude", "ExtrudeDepth" and "CreateCube": the selected profiles (or a
// square of the word's own) moved along a straight line. Each outer profile
// becomes one extrusion with its holes; the sources are replaced by copies the
// extrusion owns, and the word's block undo brings the sources back.
#include "surfaces/generated/ExtrudeWords.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "core/BlockUndo.h"
#include "curves/CCurve.h"
#include "curves/CLine.h"
#include "curves/CPolyline.h"
#include "curves/Glue.h"
#include "model/objects/CGLink.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/editing/CWorkPlane.h"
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
#include "surfaces/generated/CSweep.h"
#include "surfaces/generated/CurveSelectSets.h"
#include "surfaces/facets/ParamGrid.h"
#include "surfaces/facets/ProfileNesting.h"
#include "surfaces/generated/RevolvedGrids.h"
#include "surfaces/SurfaceErrors.h"

namespace {

constexpr int16_t kUndoTextBuild = 629;
constexpr double kPi = 3.141592653589793;

// Set by CreateCube just around its BuildExtrusion call and copied into the new sweep there; 0 at
// other times.
int32_t gPrimitiveKind = 0;
// Points to a local vector of ExtrudeSelected or MakeSweep while they build, and is null
// otherwise. When it is null, a builder activates its result instead of collecting it.
std::vector<CGObj*>* gCreated = nullptr;

// Carries the two end points through the untyped user pointer of NestProfiles.
struct Extrusion {
  double start[3];
  double end[3];
};

// The views are redrawn only without a pending error: a surface drawn while one is
// pending gives up its drawing.
void Refresh() {
  if (!ErrAnyPending()) RefreshCurrentModel();
}

}  // namespace

// A copy of the source that the surface will own; the source leaves the tree.
CCurve* CopyForSurface(CCurve* source) {
  // A failed clone returns before the source is touched, so the source then stays in the tree and
  // selected.
  auto* copy = dynamic_cast<CCurve*>(source->Clone());
  if (copy == nullptr) return nullptr;
  double world[16];
  source->GetLocalToWorldMatrix(world);
  // The copy will not hang below the source's parent, so the full world placement becomes its
  // local matrix.
  MatCopy(4, world, copy->localMatrix);
  copy->linkFlags &= ~(kLinkFixed | kLinkInternal);
  ModelDeselectObj(source);
  if (source->parent != nullptr) source->Detach(nullptr, nullptr);
  return copy;
}

// Puts the sources back in the tree and frees the list, so the handle is dead afterwards. It must
// not be called once the list has gone to an undo step.
void CurvesToRoot(MemHandle sources) {
  if (sources == 0) return;
  ReattachSources(sources);
  MemHandleRelease(sources);
}

// Replaces the sources by copies, has make create the surface, fixes direction and orientation,
// and rebuilds. Each failure after the sources are detached goes through abandon, which undoes the
// replacement and returns null. On success the undo step owns the source list.
CSweep* BuildExtrusionSurface(CCurve* profile, const std::vector<CCurve*>& holes, const double* start, const double* end,
                              const ExtrusionMaker& make, std::vector<CGObj*>* created, bool reportFailure) {
  CGObj* root = ModelObjectRoot();
  if (profile == nullptr || root == nullptr) return nullptr;
  // Sources out of the tree, copies in their place.
  std::vector<CGObj*> sources;
  sources.push_back(profile);
  for (CCurve* h : holes) sources.push_back(h);
  CCurve* copy = CopyForSurface(profile);
  std::vector<CCurve*> holeCopies;
  for (CCurve* h : holes)
    if (CCurve* c = CopyForSurface(h)) holeCopies.push_back(c);
  MemHandle list = MakeSourcesList(sources.data(), static_cast<int32_t>(sources.size()));
  // The surface is sized for the holes that were really copied, which may be fewer than the holes
  // passed in.
  CSweep* sweep = copy != nullptr && list != 0 ? make(root, static_cast<int32_t>(holeCopies.size())) : nullptr;
  // Tells abandon who owns the copies. It must turn true before TakeProfile, or a later failure
  // would delete them separately as well as with the sweep.
  bool taken = false;
  auto abandon = [&](CSweep* s) {
    // Once taken in, the copies go with the extrusion.
    if (!taken) {
      if (copy != nullptr) copy->Delete();
      for (CCurve* c : holeCopies) c->Delete();
    }
    if (s != nullptr) s->Delete();
    CurvesToRoot(list);
    ResetErrorHandler(kErrMemory);
    ReleaseTessPools();
    return nullptr;
  };
  if (sweep == nullptr || copy == nullptr || list == 0) {
    PostSurfaceError(kSurfErrMemory);
    return abandon(sweep);
  }
  sweep->Detach(nullptr, nullptr);
  sweep->Attach(root, 1);
  sweep->surfaceFlags |= kSurfStartCapPlanar | kSurfEndCapPlanar | kSurfCapsAtDraw;
  // The direction: the profile's own normal, or the working plane's for a
  // straight profile, which must then not run along it.
  double w[3] = {0, 0, 1};
  copy->GetNormal(w);
  if (copy->IsStraight() != 0 || FpRSign(VectMag(3, w)) == 0) {
    GetWPNormal(w);
    double d[3] = {0, 0, 0};
    copy->DerivativeAt(0.0, 1, 0, d);
    const double angle = VectAngle(d, w);
    // An angle of 0 or pi means that the line runs along the extrusion direction either way round
    // and would sweep no area. The user gets a beep and no error is posted.
    if (FpSign(angle) == 0 || FpCmp(angle, kPi) == 0) {
      pBeeper(10);
      return abandon(sweep);
    }
  }
  double v[3];
  VectSub(3, end, start, v);
  // Only the length of end - start and its side of w are used; the direction is always w. From (0,
  // 0, 0) to (3, 0, -4) with w = (0, 0, 1), the length is 5 and the dot product -4, so the far end
  // is (0, 0, -5). Coinciding points give a length of 1.
  double m = VectMag(3, v);
  if (FpRSign(m) == 0) m = 1.0;
  if (VectDot(3, v, w) < 0.0) m = -m;
  double e[3], along[3];
  VectNormalize(3, w, m, along);
  VectAdd(3, start, along, e);
  if (copy->IsClosed() != 0) {
    if (CapSurfacesWanted()) {
      sweep->surfaceFlags |= kPatchSurfCaps;
      sweep->renderLevel |= kCullOutside;
    }
    // A closed profile is turned so that its normal points against the travel, while the holes
    // below are turned to point along it. Profile and holes thus run in opposite senses.
    if (VectDot(3, along, w) > 0.0) copy->Reverse();
    sweep->facetOptions = kMeshClosedProfile;
  }
  auto* line = CObject::New<CLine>();
  if (line == nullptr) {
    PostSurfaceError(kSurfErrMemory);
    return abandon(sweep);
  }
  line->InitLine(nullptr, start, e);
  taken = true;
  sweep->TakeProfile(copy, kRoleExtrusionProfile);
  sweep->TakePath(line, kRoleExtrusionPath);
  copy->Attach(sweep, kAttachLast);
  line->Attach(sweep, kAttachLast);
  for (CCurve* h : holeCopies) {
    double n[3] = {0, 0, 0};
    h->GetNormal(n);
    if (FpRSign(VectDot(3, n, along)) < 0) h->Reverse();
    sweep->AddHole(h);
    h->Attach(sweep, kAttachLast);
  }
  sweep->AlignFrame();
  sweep->Rebuild();
  if (ErrAnyPending() || sweep->controlGrid == 0) {
    // This is read before the handlers are reset, which would wipe the answer. The new error is
    // posted only after abandon, which resets a handler too. A missing grid with no pending error
    // is given up without a message.
    const bool failed = ErrAnyPending();
    if (reportFailure)
      for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
    else
      ResetErrorHandler(kErrTools);
    abandon(sweep);
    if (failed && reportFailure) PostSurfaceError(kSweepErrNotMade);
    return nullptr;
  }
  double centre[3], world[3];
  // The origin moves to the middle of the bounds, which hold the three minima or maxima first and
  // the opposite three after: 2 and 6 on one axis give 4. MoveOriginBy gets a world vector, hence
  // the conversion.
  for (int k = 0; k < 3; ++k) centre[k] = (sweep->bounds[k] + sweep->bounds[k + 3]) / 2;
  sweep->LocalVectorToWorld(centre, world);
  sweep->MoveOriginBy(world);
  sweep->objFlags |= kObjChangedAndDirty;
  // From here the undo step owns the list and frees it through FreeConsumeSources.
  AddBlockUndoStep(sweep, list, &RedoConsumeSources, &UndoConsumeSources, &FreeConsumeSources, kUndoTextBuild, 0, 0);
  if (created != nullptr)
    created->push_back(sweep);
  else
    sweep->Activate();
  return sweep;
}

CSweep* BuildExtrusion(CCurve* profile, const std::vector<CCurve*>& holes, const double* start, const double* end) {
  // Supplies the maker for a plain extrusion. With reportFailure false, a failed rebuild posts no
  // kSweepErrNotMade.
  return BuildExtrusionSurface(
      profile, holes, start, end,
      [](CGObj* root, int32_t holeCount) -> CSweep* {
        auto* sweep = CObject::New<CSweep>();
        if (sweep == nullptr) return nullptr;
        sweep->InitSweep(root, holeCount, 1);
        sweep->primitiveKind = gPrimitiveKind;
        return sweep;
      },
      gCreated, false);
}

void ExtrudeSelected(const double* start, const double* end) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return;
  double normal[3] = {0, 0, 1}, v[3];
  GetWPNormal(normal);
  VectSub(3, end, start, v);
  // The block spans the gluing and every extrusion, so one undo reverses the whole word.
  BeginBlockUndo(kUndoTextBuild);
  std::vector<CCurve*> profiles;
  GlueSelectedCurves([](CCurve* c, void* user) { static_cast<std::vector<CCurve*>*>(user)->push_back(c); }, &profiles);
  std::vector<CGObj*> created;
  // Must be set back to null before this function returns, since it points to a local vector.
  gCreated = &created;
  const Extrusion ex{{start[0], start[1], start[2]}, {end[0], end[1], end[2]}};
  NestProfiles(
      profiles, normal,
      [](CCurve* outer, const std::vector<CCurve*>& holes, void* user) {
        const auto* e = static_cast<const Extrusion*>(user);
        BuildExtrusion(outer, holes, e->start, e->end);
      },
      const_cast<Extrusion*>(&ex));
  gCreated = nullptr;
  EndBlockUndo();
  // The results are selected only after all of them are built, because building deselects each
  // source.
  if (model->selection != nullptr)
    for (CGObj* o : created) model->selection->AddObj(o, 1);
  Refresh();
}

void MakeExtrude(const double* a, const double* b) {
  double n[3] = {0, 0, 1}, e[3];
  GetWPNormal(n);
  // Only the distance from a to b matters, not where b lies. With a = (1, 1, 0), b = (4, 5, 0) and
  // normal (0, 0, 1), the distance is 5 and the far end is (1, 1, 5).
  VectNormalize(3, n, VectDist(3, a, b), n);
  VectAdd(3, a, n, e);
  ExtrudeSelected(a, e);
}

void ExtrudeDepth(const double* a, double depth) {
  double n[3] = {0, 0, 1}, e[3];
  GetWPNormal(n);
  // A negative depth goes against the working plane's normal. BuildExtrusionSurface settles the
  // side again from the profile's own normal, so the result does not depend on which way the curve
  // runs.
  VectNormalize(3, n, depth, n);
  VectAdd(3, a, n, e);
  ExtrudeSelected(a, e);
}

void CreateCube(const double* centre, double edge) {
  CGObj* root = ModelObjectRoot();
  if (root == nullptr) return;
  const double h = edge / 2;
  double origin[3] = {0, 0, 0}, hor[3] = {1, 0, 0}, ver[3] = {0, 1, 0}, nor[3] = {0, 0, 1};
  GetWPOrientation(origin, hor, ver);
  GetWPHorizontal(hor);
  GetWPVertical(ver);
  GetWPNormal(nor);
  auto* square = CObject::New<CPolyLine>();
  if (square == nullptr) return;
  square->InitPolyline(nullptr);
  // The first corner is repeated at the end to close the outline. The square lies at -h along its
  // local third axis, so the centre can serve as its origin: an edge of 2 gives corners at 1 and
  // -1 and a plane at -1.
  const double corners[5][3] = {{-h, h, -h}, {-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}};
  for (const auto& c : corners) square->AddPoint(c);
  MatIdent(4, square->localMatrix);
  // The first three rows of the matrix are the working plane's axes at unit length, and the fourth
  // is the centre.
  VectNormalize(3, hor, 1.0, square->localMatrix);
  VectNormalize(3, ver, 1.0, square->localMatrix + 4);
  VectNormalize(3, nor, 1.0, square->localMatrix + 8);
  VectCopy(3, centre, square->localMatrix + 12);
  double s[3], e[3], half[3];
  // The path runs from h below the centre to h above it, so its length equals the edge.
  VectNormalize(3, nor, h, half);
  VectSub(3, centre, half, s);
  VectAdd(3, centre, half, e);
  BeginBlockUndo(kUndoTextBuild);
  // The square joins the tree and is recorded first, because BuildExtrusion treats it as any other
  // source: copied, detached and kept for undo.
  square->Attach(root, kAttachLast);
  RecordAddObjectUndo(square);
  gPrimitiveKind = kPrimitiveCube;
  BuildExtrusion(square, {}, s, e);
  gPrimitiveKind = 0;
  EndBlockUndo();
  Refresh();
}

namespace {

// Counts the profiles swept during one MakeSweep, which resets it. The first profile takes the
// first path and so on; with three profiles and two paths, the third uses a clone of the first
// path.
int32_t gPathCounter = 0;
// Start and end scale, passed from MakeSweep to BuildSweep around the NestProfiles callback.
double gScales[2] = {1.0, 1.0};

struct SweepPaths {
  std::vector<CCurve*> paths;
};

// Curves already held by a surface leave the set; true when any did.
bool DropHeld(std::vector<CCurve*>* curves) {
  const size_t before = curves->size();
  curves->erase(
      std::remove_if(curves->begin(), curves->end(), [](CCurve* c) { return (c->linkFlags & kLinkInternal) != 0; }),
      curves->end());
  return curves->size() != before;
}

}  // namespace

// Sweeps one outer profile with its holes along the path that gPathCounter picks. As with an
// extrusion, copies go into the surface and the sources go to the undo step, or back to the tree
// on failure.
CSweep* BuildSweep(CCurve* profile, const std::vector<CCurve*>& holes, const std::vector<CCurve*>& paths) {
  CGObj* root = ModelObjectRoot();
  if (profile == nullptr || paths.empty() || root == nullptr) return nullptr;
  CCurve* path = nullptr;
  const bool ownPath = gPathCounter < static_cast<int32_t>(paths.size());
  if (ownPath) {
    path = paths[static_cast<size_t>(gPathCounter)];
  } else {
    path = dynamic_cast<CCurve*>(paths.front()->Clone());
    if (path != nullptr) {
      double world[16];
      paths.front()->GetLocalToWorldMatrix(world);
      MatCopy(4, world, path->localMatrix);
      path->linkFlags &= ~(kLinkFixed | kLinkInternal);
    }
  }
  // Advanced before anything can fail below, so a profile that fails still uses up its path.
  ++gPathCounter;
  if (path == nullptr) {
    PostSurfaceError(kSurfErrMemory);
    return nullptr;
  }
  // A copy of the first path is no source: the sweep takes it as it is.
  std::vector<CGObj*> sources{profile};
  if (ownPath) sources.push_back(path);
  for (CCurve* h : holes) sources.push_back(h);
  CCurve* profileCopy = CopyForSurface(profile);
  // A clone made above is already a private copy, so it is not copied again.
  CCurve* pathCopy = ownPath ? CopyForSurface(path) : path;
  std::vector<CCurve*> holeCopies;
  for (CCurve* h : holes)
    if (CCurve* c = CopyForSurface(h)) holeCopies.push_back(c);
  MemHandle list = MakeSourcesList(sources.data(), static_cast<int32_t>(sources.size()));
  auto* sweep = CObject::New<CSweep>();
  if (sweep == nullptr || profileCopy == nullptr || pathCopy == nullptr || list == 0) {
    // Nothing has been handed to the sweep yet, so each copy is deleted on its own here. After
    // Attach, the later failure branch deletes only the sweep.
    for (CCurve* c : {profileCopy, pathCopy})
      if (c != nullptr) c->Delete();
    for (CCurve* c : holeCopies) c->Delete();
    if (sweep != nullptr) sweep->Delete();
    CurvesToRoot(list);
    PostSurfaceError(kSurfErrMemory);
    return nullptr;
  }
  sweep->InitSweep(root, static_cast<int32_t>(holeCopies.size()), 0);
  sweep->Detach(nullptr, nullptr);
  sweep->Attach(root, 1);
  sweep->startScale = gScales[0];
  sweep->endScale = gScales[1];
  const bool pathClosed = pathCopy->IsClosed() != 0;
  if (profileCopy->IsClosed() != 0) {
    // A closed path has no ends, so cap surfaces are asked for only when the path is open.
    sweep->facetOptions = kMeshClosedProfile | (pathClosed ? kMeshFullTurn : 0);
    if (!pathClosed && CapSurfacesWanted()) {
      sweep->surfaceFlags |= kPatchSurfCaps;
      sweep->renderLevel |= kCullOutside;
    }
  } else if (pathClosed) {
    sweep->facetOptions |= kMeshFullTurn;
  }
  sweep->surfaceFlags |= kSurfStartCapPlanar | kSurfEndCapPlanar | kSurfCapsAtDraw | 0x08;
  sweep->TakePath(pathCopy, kRoleSweepPath);
  sweep->TakeProfile(profileCopy, kRoleSweepProfile);
  pathCopy->Attach(sweep, kAttachLast);
  profileCopy->Attach(sweep, kAttachLast);
  for (CCurve* h : holeCopies) {
    sweep->AddHole(h);
    h->Attach(sweep, kAttachLast);
  }
  if (SweepProfileToPath())
    sweep->surfaceFlags |= kSweepProfileToPath;
  else
    sweep->surfaceFlags &= ~kSweepProfileToPath;
  // The profile must be placed before its normal is compared with the path's starting tangent
  // below; placing it can turn it.
  sweep->PlaceProfileOnPath(nullptr);
  if (profileCopy->IsClosed() != 0) {
    double t[3] = {0, 0, 0}, n[3] = {0, 0, 0};
    pathCopy->DerivativeAt(0.0, 1, 1, t);
    profileCopy->GetNormal(n);
    // The profile ends up facing against the path and its holes along it, the same opposition as
    // in an extrusion.
    if (VectDot(3, n, t) > 0.0) profileCopy->Reverse();
    for (CCurve* h : holeCopies) {
      double hn[3] = {0, 0, 0};
      h->GetNormal(hn);
      if (VectDot(3, hn, t) < 0.0) h->Reverse();
    }
  }
  sweep->AlignFrame();
  sweep->Rebuild();
  if (ErrAnyPending() || sweep->controlGrid == 0) {
    // Each error class from 1 up is cleared so that the one message posted below stands for the
    // failure.
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
    ReleaseTessPools();
    sweep->Delete();
    CurvesToRoot(list);
    PostSurfaceError(kSweepErrNotMade);
    return nullptr;
  }
  double centre[3], world[3];
  for (int k = 0; k < 3; ++k) centre[k] = (sweep->bounds[k] + sweep->bounds[k + 3]) / 2;
  sweep->LocalVectorToWorld(centre, world);
  sweep->MoveOriginBy(world);
  sweep->objFlags |= kObjChangedAndDirty;
  AddBlockUndoStep(sweep, list, &RedoConsumeSources, &UndoConsumeSources, &FreeConsumeSources, kUndoTextBuild, 0, 0);
  if (gCreated != nullptr)
    gCreated->push_back(sweep);
  else
    sweep->Activate();
  return sweep;
}

// Returns 1 once at least one free path and one free profile were found, even if a sweep then
// fails to build.
int32_t MakeSweep(double startScale, double endScale) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return 0;
  gPathCounter = 0;
  gScales[0] = startScale;
  gScales[1] = endScale;
  SweepPaths sets;
  std::vector<CCurve*> profiles;
  TakeCurveSelectSet(1, &sets.paths);
  bool held = DropHeld(&sets.paths);
  int32_t result = 0;
  // With no usable path the profile set is not taken, so the picked profiles are still there for
  // another try.
  if (!sets.paths.empty()) {
    TakeCurveSelectSet(0, &profiles);
    // DropHeld stands first because the short circuit would otherwise skip it when a path was
    // already dropped.
    held = DropHeld(&profiles) || held;
    if (!profiles.empty()) {
      result = 1;
      BeginBlockUndo(kUndoTextBuild);
      std::vector<CGObj*> created;
      gCreated = &created;
      double normal[3] = {0, 0, 1};
      profiles.front()->GetNormal(normal);
      // A first profile without a normal, such as a straight one, leaves the nesting to the
      // working plane's normal.
      if (FpRSign(VectMag(3, normal)) == 0) GetWPNormal(normal);
      NestProfiles(
          profiles, normal,
          [](CCurve* outer, const std::vector<CCurve*>& holes, void* user) {
            BuildSweep(outer, holes, static_cast<SweepPaths*>(user)->paths);
          },
          &sets);
      gCreated = nullptr;
      EndBlockUndo();
      if (model->selection != nullptr)
        for (CGObj* o : created) model->selection->AddObj(o, 1);
    }
  }
  Refresh();
  // Posted after Refresh, which does not redraw while an error is pending.
  if (held) PostSurfaceError(kSweepErrHeldCurve);
  return result;
}

int32_t SelectSweepPath(const int16_t* point) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return 0;
  // Static so that the callback can set it without a capture; it must be cleared on every call, or
  // an earlier hit would count again.
  static bool found = false;
  found = false;
  model->SelectByHit(point, [](CGObj* o) {
    if (auto* curve = dynamic_cast<CCurve*>(o)) {
      curve->curveFlags |= kCurveSweepPath;
      found = true;
    }
  });
  return found ? 1 : 0;
}

namespace {

ScriptResult MakeExtrudeWord(ScriptCall& call) {
  double a[3], b[3];
  if (!call.GetCoordinates(0, a, 3) || !call.GetCoordinates(1, b, 3)) return {};
  MakeExtrude(a, b);
  return {};
}

ScriptResult ExtrudeDepthWord(ScriptCall& call) {
  double a[3], depth = 0.0;
  // A negative depth is accepted and reverses the direction.
  if (!call.GetCoordinates(0, a, 3) || !call.RealIn(1, -kScriptCoordinateLimit, kScriptCoordinateLimit, &depth))
    return {};
  ExtrudeDepth(a, depth);
  return {};
}

ScriptResult CreateCubeWord(ScriptCall& call) {
  double c[3], edge = 0.0;
  if (!call.GetCoordinates(0, c, 3) || !call.RealIn(1, 0.0, kScriptCoordinateLimit, &edge)) return {};
  // RealIn lets 0 through, but a cube without size cannot be built.
  if (FpRSign(edge) == 0) return {};
  CreateCube(c, edge);
  return {};
}

ScriptResult MakeSweepWord(ScriptCall& call) {
  double a = 1.0, b = 1.0;
  // A bad argument returns 0, the same answer as when there was nothing to sweep.
  if (!call.RealIn(0, -kScriptCoordinateLimit, kScriptCoordinateLimit, &a) ||
      !call.RealIn(1, -kScriptCoordinateLimit, kScriptCoordinateLimit, &b))
    return ScriptLong(0);
  return ScriptLong(MakeSweep(a, b));
}

ScriptResult SelectSweepPathWord(ScriptCall& call) {
  int32_t point[2] = {0, 0};
  if (!call.GetLongs(0, point, 2)) return ScriptLong(0);
  // Measured in 64 bits: the smallest long has no opposite in 32.
  if (std::abs(int64_t{point[0]}) > kScriptPixelLimit || std::abs(int64_t{point[1]}) > kScriptPixelLimit)
    return ScriptLong(0);
  const int16_t at[2] = {static_cast<int16_t>(point[0]), static_cast<int16_t>(point[1])};
  return ScriptLong(SelectSweepPath(at));
}

const ScriptNativeBinding kExtrudeWords[] = {
    {"MakeSweep", MakeSweepWord},       {"SelectSweepPath", SelectSweepPathWord}, {"MakeExtrude", MakeExtrudeWord},
    {"ExtrudeDepth", ExtrudeDepthWord}, {"CreateCube", CreateCubeWord},
};

}  // namespace

// Binding and unbinding use the same table, so a word added there is also removed.
void InstallExtrudeWords() { BindScriptNatives(kExtrudeWords, static_cast<int32_t>(std::size(kExtrudeWords))); }
void RemoveExtrudeWords() { UnbindScriptNatives(kExtrudeWords, static_cast<int32_t>(std::size(kExtrudeWords))); }
