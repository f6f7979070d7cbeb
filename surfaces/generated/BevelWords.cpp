/*
 * Builds bevel extrusions from the selected curves and binds the script words that start them and
 * set their options. A script word reads its arguments and calls one of the two make functions,
 * which meet in BevelSelected; that glues the curves, nests them into outlines with holes and
 * calls BuildBevelExtrusion once for each outline. The options in gOptions are shared state, read
 * when a bevel is initialised, so they must be set before the build. BevelSelected lends its
 * result list through gCreated, which is null outside that call.
 */
#include "surfaces/generated/BevelWords.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "core/BlockUndo.h"
#include "curves/CCurve.h"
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
#include "surfaces/generated/CBevel.h"
#include "surfaces/generated/CLathe.h"
#include "surfaces/generated/ExtrudeWords.h"
#include "surfaces/facets/ParamGrid.h"
#include "surfaces/facets/ProfileNesting.h"
#include "surfaces/generated/RevolvedGrids.h"
#include "surfaces/SurfaceErrors.h"

namespace {

constexpr int16_t kUndoTextBuild = 629;

BevelOptions gOptions;
// Points at the list of surfaces made while BevelSelected runs. A direct call of
// BuildBevelExtrusion finds it null and passes that on, so nothing is collected.
std::vector<CGObj*>* gCreated = nullptr;

struct BevelRun {
  double start[3];
  double end[3];
  double size;
};

}  // namespace

BevelOptions& CurrentBevelOptions() { return gOptions; }

CBevel* BuildBevelExtrusion(CCurve* profile, const std::vector<CCurve*>& holes, const double* start, const double* end,
                            double size) {
  // A bevel extrusion is built as an extrusion is, from a bevel of the options in force.
  CSweep* made = BuildExtrusionSurface(
      profile, holes, start, end,
      [size](CGObj* root, int32_t holeCount) -> CSweep* {
        auto* bevel = CObject::New<CBevel>();
        if (bevel == nullptr) return nullptr;
        // The one size serves as both inset and depth: a size of 0.2 insets the edge by 0.2 over a
        // depth of 0.2.
        bevel->InitBevel(root, holeCount, gOptions.front, gOptions.back, gOptions.hard, size, size);
        return bevel;
      },
      gCreated, true);
  return made != nullptr ? AsBevel(made) : nullptr;
}

namespace {

void BevelSelected(const double* a, double distance, double size) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return;
  double normal[3] = {0, 0, 1};
  GetWPNormal(normal);
  BevelRun run{};
  VectCopy(3, a, run.start);
  double n[3];
  // The normal is scaled to the wanted distance, so adding it to the start gives the end. With
  // normal (0,0,1), distance 5 and a = (1,2,0) the end is (1,2,5).
  VectNormalize(3, normal, distance, n);
  VectAdd(3, a, n, run.end);
  run.size = size;
  // The block opens before the gluing, so that the joined curves and the bevels made from them are
  // undone together.
  BeginBlockUndo(kUndoTextBuild);
  std::vector<CCurve*> profiles;
  GlueSelectedCurves([](CCurve* c, void* user) { static_cast<std::vector<CCurve*>*>(user)->push_back(c); }, &profiles);
  std::vector<CGObj*> created;
  gCreated = &created;
  // The callback captures nothing, so start, end and size reach it through the user pointer to
  // run, which must outlive this call.
  NestProfiles(
      profiles, normal,
      [](CCurve* outer, const std::vector<CCurve*>& holes, void* user) {
        const auto* r = static_cast<const BevelRun*>(user);
        BuildBevelExtrusion(outer, holes, r->start, r->end, r->size);
      },
      &run);
  // The list is a local, so the shared pointer has to be cleared before it goes out of scope.
  gCreated = nullptr;
  EndBlockUndo();
  // The surfaces are selected only after nesting has finished and the undo block is closed.
  if (model->selection != nullptr)
    for (CGObj* o : created) model->selection->AddObj(o, 1);
  if (!ErrAnyPending()) RefreshCurrentModel();
}

}  // namespace

// Only the length from a to b counts, not its direction: (0,0,0) and (3,4,0) give a distance of 5
// along the working plane's normal.
void MakeBevelExtrude(const double* a, const double* b, double size) { BevelSelected(a, VectDist(3, a, b), size); }
void MakeBevelExtrudeDepth(const double* a, double depth, double size) { BevelSelected(a, depth, size); }

namespace {

ScriptResult MakeBevelExtrudeWord(ScriptCall& call) {
  double a[3], b[3], size = 0.0;
  // An argument that can't be read, or a size out of range, ends the word before anything is
  // built.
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

// The field is a template argument, so one body serves the three options. A script value other
// than 0 is stored as 1, for example 7 becomes 1.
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
