/*
 * Extrudes profile curves into bevelled bodies and offers this to scripts as native words.
 * BevelSelected glues the selected curves, sorts them into outer profiles with holes and hands
 * each group to BuildBevelExtrusion, all inside one undo block. The front, back and hard options
 * are shared state that the Set words change and the next build reads. While gCreated points at a
 * list, finished bevels are collected there and selected together at the end; otherwise a new
 * bevel is activated by itself.
 */
#include "surfaces/BevelWords.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "core/BlockUndo.h"
#include "curves/CCurve.h"
#include "curves/CLine.h"
#include "curves/Glue.h"
#include "model/CGLink.h"
#include "model/CGModel.h"
#include "model/CGSelect.h"
#include "model/CWorkPlane.h"
#include "model/ModelServices.h"
#include "model/UndoRecords.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"
#include "surfaces/CBevel.h"
#include "surfaces/CLathe.h"
#include "surfaces/ExtrudeWords.h"
#include "surfaces/ParamGrid.h"
#include "surfaces/ProfileNesting.h"
#include "surfaces/RevolvedGrids.h"
#include "surfaces/SurfaceErrors.h"

namespace {

constexpr int16_t kUndoTextBuild = 629;
constexpr double kPi = 3.141592653589793;

BevelOptions gOptions;
// Points at a local vector of BevelSelected while NestProfiles runs, so it must be cleared before
// that vector goes out of scope.
std::vector<CGObj*>* gCreated = nullptr;

struct BevelRun {
  double start[3];
  double end[3];
  double size;
};

}  // namespace

BevelOptions& CurrentBevelOptions() { return gOptions; }

// Builds one bevel from copies of the curves, while the originals go into the sources list that
// the undo step uses. The sweep runs along the normal, so start and end supply only its origin,
// length and side. Returns null without a profile or object root, or when the build fails.
CBevel* BuildBevelExtrusion(CCurve* profile, const std::vector<CCurve*>& holes, const double* start, const double* end,
                            double size) {
  CGObj* root = ModelObjectRoot();
  if (profile == nullptr || root == nullptr) return nullptr;
  std::vector<CGObj*> sources{profile};
  for (CCurve* h : holes) sources.push_back(h);
  CCurve* copy = CopyForSurface(profile);
  std::vector<CCurve*> holeCopies;
  for (CCurve* h : holes)
    if (CCurve* c = CopyForSurface(h)) holeCopies.push_back(c);
  const MemHandle list = MakeSourcesList(sources.data(), static_cast<int32_t>(sources.size()));
  auto* bevel = CObject::New<CBevel>();
  bool taken = false;
  // Common exit for failures. Until taken is set, the curve copies belong to this function and are
  // deleted here; later they hang on the bevel, and deleting them here too would free them twice.
  auto abandon = [&](CBevel* b) -> CBevel* {
    if (!taken) {
      if (copy != nullptr) copy->Delete();
      for (CCurve* c : holeCopies) c->Delete();
    }
    if (b != nullptr) b->Delete();
    CurvesToRoot(list);
    ReleaseTessPools();
    return nullptr;
  };
  if (bevel == nullptr || copy == nullptr || list == 0) {
    PostSurfaceError(kSurfErrMemory);
    return abandon(bevel);
  }
  bevel->InitBevel(root, static_cast<int32_t>(holeCopies.size()), gOptions.front, gOptions.back, gOptions.hard, size,
                   size);
  bevel->Detach(nullptr, nullptr);
  bevel->Attach(root, 1);
  bevel->surfaceFlags |= kSurfStartCapPlanar | kSurfEndCapPlanar | kSurfCapsAtDraw;
  // The direction: the profile's own normal, or the working plane's for a straight
  // profile, which must then not run along it.
  double w[3] = {0, 0, 1};
  if (copy->IsStraight() != 0) {
    GetWPNormal(w);
    double d[3] = {0, 0, 0};
    copy->DerivativeAt(0.0, 1, 0, d);
    const double angle = VectAngle(d, w);
    // An angle of 0 or pi means the line runs along the normal, so the sweep would cover no area.
    if (FpSign(angle) == 0 || FpCmp(angle, kPi) == 0) {
      pBeeper(10);
      return abandon(bevel);
    }
  } else {
    copy->GetNormal(w);
    if (FpRSign(VectMag(3, w)) == 0) GetWPNormal(w);
  }
  double v[3];
  VectSub(3, end, start, v);
  double m = VectMag(3, v);
  // Coinciding points still give a sweep, of length 1.
  if (FpRSign(m) == 0) m = 1.0;
  if (VectDot(3, v, w) < 0.0) m = -m;
  double e[3], along[3];
  // The signed length turns w towards end. With w = (0,0,1) and v = (3,0,4), m is 5 and along is
  // (0,0,5): the full distance counts, not its projection of 4. With v = (0,0,-2) along is
  // (0,0,-2).
  VectNormalize(3, w, m, along);
  VectAdd(3, start, along, e);
  if (copy->IsClosed() != 0) {
    if (CapSurfacesWanted()) {
      bevel->surfaceFlags |= kPatchSurfCaps;
      bevel->renderLevel |= kCullOutside;
    }
    // A closed profile is left with its normal against the sweep, while the holes below are turned
    // to run with it, so the two wind in opposite directions.
    if (VectDot(3, along, w) > 0.0) copy->Reverse();
    bevel->facetOptions = kMeshClosedProfile;
  }
  auto* line = CObject::New<CLine>();
  if (line == nullptr) {
    PostSurfaceError(kSurfErrMemory);
    return abandon(bevel);
  }
  line->InitLine(nullptr, start, e);
  // From here the bevel takes over the copies, so abandon must no longer delete them.
  taken = true;
  bevel->TakeProfile(copy, kRoleExtrusionProfile);
  bevel->TakePath(line, kRoleExtrusionPath);
  copy->Attach(bevel, kAttachLast);
  line->Attach(bevel, kAttachLast);
  for (CCurve* h : holeCopies) {
    double n[3] = {0, 0, 0};
    h->GetNormal(n);
    if (FpRSign(VectDot(3, n, along)) < 0) h->Reverse();
    bevel->AddHole(h);
    h->Attach(bevel, kAttachLast);
  }
  bevel->Rebuild();
  if (ErrAnyPending() || bevel->controlGrid == 0) {
    // Read before the handlers are reset, which would lose it; the errors of the rebuild are then
    // replaced by a single one.
    const bool failed = ErrAnyPending();
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
    abandon(bevel);
    if (failed) PostSurfaceError(kSweepErrNotMade);
    return nullptr;
  }
  double centre[3], world[3];
  for (int k = 0; k < 3; ++k) centre[k] = (bevel->bounds[k] + bevel->bounds[k + 3]) / 2;
  bevel->LocalVectorToWorld(centre, world);
  bevel->MoveOriginBy(world);
  bevel->objFlags |= kObjChangedAndDirty;
  AddBlockUndoStep(bevel, list, &RedoConsumeSources, &UndoConsumeSources, &FreeConsumeSources, kUndoTextBuild, 0, 0);
  if (gCreated != nullptr)
    gCreated->push_back(bevel);
  else
    bevel->Activate();
  return bevel;
}

namespace {

// Sweeps along the working plane's normal by distance; a negative distance goes to the other side.
void BevelSelected(const double* a, double distance, double size) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return;
  double normal[3] = {0, 0, 1};
  GetWPNormal(normal);
  BevelRun run{};
  VectCopy(3, a, run.start);
  double n[3];
  VectNormalize(3, normal, distance, n);
  VectAdd(3, a, n, run.end);
  run.size = size;
  BeginBlockUndo(kUndoTextBuild);
  std::vector<CCurve*> profiles;
  GlueSelectedCurves([](CCurve* c, void* user) { static_cast<std::vector<CCurve*>*>(user)->push_back(c); }, &profiles);
  std::vector<CGObj*> created;
  gCreated = &created;
  NestProfiles(
      profiles, normal,
      [](CCurve* outer, const std::vector<CCurve*>& holes, void* user) {
        const auto* r = static_cast<const BevelRun*>(user);
        BuildBevelExtrusion(outer, holes, r->start, r->end, r->size);
      },
      &run);
  gCreated = nullptr;
  EndBlockUndo();
  if (model->selection != nullptr)
    for (CGObj* o : created) model->selection->AddObj(o, 1);
  if (!ErrAnyPending()) RefreshCurrentModel();
}

}  // namespace

// Only the distance from a to b counts, not its direction: (0,0,0) and (3,4,0) sweep 5 units along
// the working plane's normal.
void MakeBevelExtrude(const double* a, const double* b, double size) { BevelSelected(a, VectDist(3, a, b), size); }
// The depth keeps its sign. A depth of 0 makes start and end coincide, which BuildBevelExtrusion
// turns into a length of 1.
void MakeBevelExtrudeDepth(const double* a, double depth, double size) { BevelSelected(a, depth, size); }

namespace {

ScriptResult MakeBevelExtrudeWord(ScriptCall& call) {
  double a[3], b[3], size = 0.0;
  if (!call.GetCoordinates(0, a, 3) || !call.GetCoordinates(1, b, 3) ||
      !call.RealIn(2, -kScriptCoordinateLimit, kScriptCoordinateLimit, &size))
    return {};
  MakeBevelExtrude(a, b, size);
  return {};
}

ScriptResult MakeBevelExtrudeDepthWord(ScriptCall& call) {
  double a[3], depth = 0.0, size = 0.0;
  if (!call.GetCoordinates(0, a, 3) || !call.RealIn(1, -kScriptCoordinateLimit, kScriptCoordinateLimit, &depth) ||
      !call.RealIn(2, -kScriptCoordinateLimit, kScriptCoordinateLimit, &size))
    return {};
  MakeBevelExtrudeDepth(a, depth, size);
  return {};
}

// One instance serves each option field; a non-zero argument is stored as 1.
template <int32_t BevelOptions::*Field>
ScriptResult SetOption(ScriptCall& call) {
  gOptions.*Field = call.Long(0) != 0 ? 1 : 0;
  return {};
}

template <int32_t BevelOptions::*Field>
ScriptResult GetOption(ScriptCall&) {
  return ScriptLong(gOptions.*Field);
}

const ScriptNativeBinding kBevelWords[] = {
    {"MakeBevelExtrude", MakeBevelExtrudeWord},
    {"MakeBevelExtrudeDepth", MakeBevelExtrudeDepthWord},
    {"SetBevelFront", SetOption<&BevelOptions::front>},
    {"SetBevelBack", SetOption<&BevelOptions::back>},
    {"SetBevelHard", SetOption<&BevelOptions::hard>},
    {"GetBevelHard", GetOption<&BevelOptions::hard>},
    {"GetBevelFront", GetOption<&BevelOptions::front>},
    {"GetBevelBack", GetOption<&BevelOptions::back>},
};

}  // namespace

void InstallBevelWords() { BindScriptNatives(kBevelWords, static_cast<int32_t>(std::size(kBevelWords))); }
void RemoveBevelWords() { UnbindScriptNatives(kBevelWords, static_cast<int32_t>(std::size(kBevelWords))); }
