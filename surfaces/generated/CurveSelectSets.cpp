/*
 * Keeps the two ordered pick lists, applies the rule that decides which list a curve joins, and
 * opens both to scripts and to the offset words. Point picks and rectangle picks both end in
 * AddCurveToSelectSet, and consumers drain a list with TakeCurveSelectSet. The shared state sits
 * in gSets, where a missing list is not the same as an empty one. Live prunes dead ids each time a
 * list is searched, counted or taken, so an index holds only for that moment.
 * RemoveCurveSelectWords hands back the curve-set access that InstallCurveSelectWords replaced.
 */
#include "surfaces/generated/CurveSelectSets.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "core/CObject.h"
#include "curves/CCurve.h"
#include "curves/CPoints.h"
#include "curves/OffsetWords.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/Registration.h"
#include "surfaces/SurfaceErrors.h"

namespace {

struct Sets {
  // No value means the set was taken or never started; an empty vector means it was started and
  // holds nothing. TakeCurveSelectSet returns false only for the first.
  std::optional<std::vector<ObjectId>> set[2];
  int32_t mode = kPickProfiles;
  int32_t repeatMode = -1;
  int32_t repeatIndex = -1;
};
Sets gSets;

// The live curves of a set, dropping ids whose curves are gone.
std::vector<ObjectId>& Live(std::vector<ObjectId>& ids) {
  ids.erase(std::remove_if(ids.begin(), ids.end(), [](ObjectId id) { return !ValidObjectId(id); }), ids.end());
  return ids;
}

int32_t IndexIn(std::vector<ObjectId>& ids, ObjectId id) {
  // Pruning comes first so that the index counts live curves only: with ids {dead, A, B}, B is at
  // 1, not 2.
  Live(ids);
  const auto it = std::find(ids.begin(), ids.end(), id);
  return it == ids.end() ? -1 : static_cast<int32_t>(it - ids.begin());
}

bool TakeForOffsets(int32_t set, std::vector<CCurve*>* curves) { return TakeCurveSelectSet(set, curves); }
// Any non-zero set number means paths here, so set 2 adds a path and does not run the test pick.
void AddForOffsets(CCurve* curve, int32_t set) { AddCurveToSelectSet(set != 0 ? kPickPaths : kPickProfiles, curve); }

const CurveSetAccess kAccess{&TakeForOffsets, &AddForOffsets};
const CurveSetAccess* gPreviousAccess = nullptr;

ScriptResult InitCurveSelectWord(ScriptCall&) {
  InitCurveSelect();
  return {};
}

ScriptResult SelectCurveWord(ScriptCall& call) {
  int32_t point[2] = {0, 0}, mode = 0;
  if (!call.GetLongs(0, point, 2) || !call.LongIn(1, kPickProfiles, kPickTestPassed, &mode)) return {};
  // The limits are checked before the coordinates are narrowed to int16_t below.
  if (point[0] < -kScriptPixelLimit || point[0] > kScriptPixelLimit || point[1] < -kScriptPixelLimit ||
      point[1] > kScriptPixelLimit)
    return {};
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return {};
  // The hit callback captures nothing, so the mode reaches it through gSets and must be stored
  // before SelectByHit runs.
  gSets.mode = mode;
  model->SetExtendSelection(1);
  const int16_t at[2] = {static_cast<int16_t>(point[0]), static_cast<int16_t>(point[1])};
  model->SelectByHit(at, [](CGObj* o) {
    if (auto* curve = dynamic_cast<CCurve*>(o)) AddCurveToSelectSet(gSets.mode, curve);
  });
  return {};
}

// Children first, hidden subtrees included: a shown curve may hang below a hidden
// group.
void SelectCurvesBelow(CGObj* o, const int32_t* rect, CGSelect* selection, int32_t set) {
  for (auto* c = dynamic_cast<CGObj*>(o->firstChild); c != nullptr; c = dynamic_cast<CGObj*>(c->next))
    SelectCurvesBelow(c, rect, selection, set);
  auto* curve = dynamic_cast<CCurve*>(o);
  if (curve == nullptr || (o->visible & kObjVisible) == 0) return;
  int32_t screen[4];
  o->GetScreenRect(screen);
  // The rectangle must already be ordered as left, top, right, bottom. Touching edges count as
  // inside, since only strict comparisons reject.
  if (screen[0] == kNoScreenRect || screen[0] < rect[0] || screen[1] < rect[1] || screen[2] > rect[2] ||
      screen[3] > rect[3])
    return;
  if (selection != nullptr) selection->AddObj(o, 1);
  AddCurveToSelectSet(set, curve);
}

ScriptResult SelectCurveRectWord(ScriptCall& call) {
  int32_t r[4], set = 0;
  if (!call.GetPixelRect(0, r, false) || !call.LongIn(1, kPickProfiles, kPickTestPassed, &set)) return {};
  SelectCurvesInRect(r, set);
  return {};
}

ScriptResult GetSelectCurveCountWord(ScriptCall& call) { return ScriptLong(CurveSelectCount(call.Long(0))); }

ScriptResult CurveSelectRepeatWord(ScriptCall& call) { return ScriptLong(CurveSelectRepeat(call.Long(0))); }

const ScriptNativeBinding kCurveSelectWords[] = {
    {"InitCurveSelect", InitCurveSelectWord},
    {"SelectCurve", SelectCurveWord},
    {"GetSelectCurveCount", GetSelectCurveCountWord},
    {"CurveSelectRepeat", CurveSelectRepeatWord},
    {"SelectCurveRect", SelectCurveRectWord},
};

}  // namespace

void InitCurveSelect() {
  // Both sets become present but empty, so a take now succeeds with no curves. The pick mode is
  // left as it was.
  gSets.set[0] = std::vector<ObjectId>{};
  gSets.set[1] = std::vector<ObjectId>{};
  gSets.repeatMode = gSets.repeatIndex = -1;
}

void AddCurveToSelectSet(int32_t mode, CCurve* curve) {
  gSets.mode = mode;
  // Each pick forgets the last repeat before the curve is looked at, so a null or unsuitable curve
  // clears it too.
  gSets.repeatMode = gSets.repeatIndex = -1;
  if (curve == nullptr || !ObjectDerivesFrom(curve, kTagCurve) || ObjectDerivesFrom(curve, kTagPoints)) return;
  // One missing set restarts both: the first pick after the paths were taken also empties the
  // profiles still held.
  if (!gSets.set[0] || !gSets.set[1]) {
    const int32_t keep = gSets.mode;
    InitCurveSelect();
    gSets.mode = keep;
  }
  std::vector<ObjectId>& profiles = *gSets.set[0];
  std::vector<ObjectId>& paths = *gSets.set[1];
  const ObjectId id = IdOfObject(curve);
  int32_t i0 = IndexIn(profiles, id);
  const int32_t i1 = IndexIn(paths, id);
  // A test pick changes neither set. Its answer is left in gSets.mode, where CurveSelectMode reads
  // it: kPickTestPassed, or kPickProfiles along with an error.
  if (mode == kPickTest) {
    if (i0 >= 0 && i1 < 0) {
      gSets.mode = kPickTestPassed;
    } else {
      PostSurfaceError(kCurveSetErrNotProfile);
      gSets.mode = kPickProfiles;
    }
    return;
  }
  // A later profile picked as a path stops being a profile; the first stays.
  if (mode == kPickPaths && i0 > 0) {
    // With profiles {A, B}, picking B as a path finds i0 = 1 and moves B to the paths. Picking A
    // finds i0 = 0, so A stays and is reported as a repeat at index 0.
    profiles.erase(profiles.begin() + i0);
    i0 = -1;
  }
  // A curve is added only when neither set has it, so no curve is in both or twice in one.
  if (i0 >= 0 || i1 >= 0) {
    gSets.repeatMode = mode;
    gSets.repeatIndex = i0 >= 0 ? i0 : i1;
    return;
  }
  (mode == kPickPaths ? paths : profiles).push_back(id);
}

void SelectCurvesInRect(const int32_t* corners, int32_t set) {
  const int32_t rect[4] = {std::min(corners[0], corners[2]), std::min(corners[1], corners[3]),
                           std::max(corners[0], corners[2]), std::max(corners[1], corners[3])};
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->objectRoot == nullptr) return;
  // The walk starts at the root's children, so the root itself is never tested.
  for (auto* c = dynamic_cast<CGObj*>(model->objectRoot->firstChild); c != nullptr; c = dynamic_cast<CGObj*>(c->next))
    SelectCurvesBelow(c, rect, model->selection, set);
  model->Refresh();
}

bool TakeCurveSelectSet(int32_t set, std::vector<CCurve*>* curves) {
  std::optional<std::vector<ObjectId>>& s = gSets.set[set != 0 ? 1 : 0];
  if (!s) return false;
  // Curves are appended to what the caller's vector already holds.
  for (ObjectId id : Live(*s))
    if (auto* c = dynamic_cast<CCurve*>(static_cast<CObject*>(ObjectFromId(id)))) curves->push_back(c);
  s.reset();
  return true;
}

int32_t CurveSelectCount(int32_t set) {
  if (set != 0 && set != 1) return 0;
  std::optional<std::vector<ObjectId>>& s = gSets.set[set];
  return s ? static_cast<int32_t>(Live(*s).size()) : 0;
}

int32_t CurveSelectRepeat(int32_t mode) { return gSets.repeatMode == mode ? gSets.repeatIndex : -1; }

int32_t CurveSelectMode() { return gSets.mode; }

void InstallCurveSelectWords() {
  gSets = Sets{};
  // The previous access is kept until RemoveCurveSelectWords restores it.
  gPreviousAccess = SetCurveSetAccess(&kAccess);
  BindScriptNatives(kCurveSelectWords, static_cast<int32_t>(std::size(kCurveSelectWords)));
}

void RemoveCurveSelectWords() {
  UnbindScriptNatives(kCurveSelectWords, static_cast<int32_t>(std::size(kCurveSelectWords)));
  SetCurveSetAccess(gPreviousAccess);
  gPreviousAccess = nullptr;
  gSets = Sets{};
}
