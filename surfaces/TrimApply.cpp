/*
 * Switches trim curves on and off for the surfaces they lie on, and keeps the surface's facets and
 * the undo record in step. Applying filters the candidates, rejects open, self-crossing and
 * mutually crossing loops, arranges the survivors together with the trims already active, then
 * switches them on and rebuilds the facets once. Each switch and each reversal gets an undo step
 * whose callbacks change the same flags and rebuild again. Flags have to be set before a rebuild,
 * because the facets are made from the trims that are active at that moment.
 */
#include "surfaces/TrimApply.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/BlockUndo.h"
#include "model/CGLink.h"
#include "model/CGModel.h"
#include "model/CGSelect.h"
#include "model/ModelErrors.h"
#include "model/ModelServices.h"
#include "model/Snapping.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/Registration.h"
#include "surfaces/CPolyMesh.h"
#include "surfaces/CSurface.h"
#include "surfaces/SurfaceFields.h"
#include "surfaces/TrimCaps.h"
#include "surfaces/TrimCurve.h"
#include "surfaces/TrimLoops.h"
#include "surfaces/TrimmedMeshes.h"

namespace {

// What a trim was before it was switched on, kept in its undo step.
constexpr uint32_t kWasFixed = 0x1;
constexpr uint32_t kWasVisible = 0x2;
constexpr uint32_t kWasApplied = 0x4;
// Tells undo whether the surface carried its trimmed flag before this trim was switched on.
constexpr uint32_t kOwnerWasTrimmed = 0x8;

// Null when the curve has no owner or the owner is not a surface, so users of the result test it.
CSurface* OwnerOf(CTrimCurve* trim) { return dynamic_cast<CSurface*>(static_cast<CObject*>(trim->curveOwner)); }

// The owner's trimmed facets are made again from its applied trims.
void RebuildTrimmedMeshes(CSurface* owner) { RebuildTrimmedFacets(owner); }

// The active flag is cleared whatever the record says; the other three states go back to what it
// holds. A record of 0x2 leaves the trim visible, not fixed and not applied.
void SwitchOff(CTrimCurve* trim, uint32_t before) {
  trim->trimFlags &= ~kTrimActive;
  trim->objFlags = (before & kWasApplied) != 0 ? trim->objFlags | kObjTrimApplied : trim->objFlags & ~kObjTrimApplied;
  trim->linkFlags = (before & kWasFixed) != 0 ? trim->linkFlags | kLinkFixed : trim->linkFlags & ~kLinkFixed;
  trim->visible = (before & kWasVisible) != 0 ? trim->visible | kObjVisible : trim->visible & ~kObjVisible;
}

void SwitchOn(CTrimCurve* trim) {
  trim->trimFlags |= kTrimActive;
  trim->objFlags |= kObjTrimApplied;
  trim->linkFlags |= kLinkFixed;
  trim->visible &= ~kObjVisible;
}

void UndoTrimState(CObject* target, uint32_t* data, int32_t* owned) {
  auto* trim = dynamic_cast<CTrimCurve*>(target);
  if (trim == nullptr) return;
  CSurface* owner = OwnerOf(trim);
  if (owner != nullptr) ModelNotifyObjChanged(owner);
  SwitchOff(trim, *data);
  if (owner != nullptr) {
    // Counted after SwitchOff, so this trim no longer counts itself. The surface keeps its trimmed
    // flag while another trim is active or when it had the flag beforehand.
    if ((*data & kOwnerWasTrimmed) == 0 && CountActiveTrims(owner) == 0) owner->trimState &= ~kSurfTrimmed;
    RebuildTrimmedMeshes(owner);
  }
  RefreshCurrentModel();
  *owned = 0;
}

void RedoTrimState(CObject* target, uint32_t*, int32_t* owned) {
  auto* trim = dynamic_cast<CTrimCurve*>(target);
  if (trim == nullptr) return;
  CSurface* owner = OwnerOf(trim);
  if (owner != nullptr) ModelNotifyObjChanged(owner);
  SwitchOn(trim);
  if (owner != nullptr) {
    owner->trimState |= kSurfTrimmed;
    RebuildTrimmedMeshes(owner);
  }
  RefreshCurrentModel();
  *owned = 0;
}

// Has to be taken before SwitchOn, which overwrites three of these states.
uint32_t StateOf(CTrimCurve* trim) {
  uint32_t s = 0;
  if ((trim->linkFlags & kLinkFixed) != 0) s |= kWasFixed;
  if ((trim->visible & kObjVisible) != 0) s |= kWasVisible;
  if ((trim->objFlags & kObjTrimApplied) != 0) s |= kWasApplied;
  if (CSurface* owner = OwnerOf(trim); owner != nullptr && (owner->trimState & kSurfTrimmed) != 0)
    s |= kOwnerWasTrimmed;
  return s;
}

// A flat copy of the coordinates, three per point, used to detect whether arranging has changed a
// trim. A trim without a point block gives an empty list.
std::vector<double> PointsOf(CTrimCurve* t) {
  std::vector<double> out;
  for (int32_t i = 0; t->points != 0 && i < t->pointCount; ++i) out.insert(out.end(), t->Pt(i), t->Pt(i) + 3);
  return out;
}

// Undo and redo of a trim the arrangement turned round: turned again, the owner's
// facets cut again when it acts on them.
void TurnTrimRound(CObject* target, uint32_t*, int32_t* owned) {
  auto* trim = dynamic_cast<CTrimCurve*>(target);
  if (trim == nullptr) return;
  // Reversing twice restores the order, which is why one function serves both undo and redo.
  trim->Reverse();
  if (CSurface* owner = OwnerOf(trim); owner != nullptr && (trim->trimFlags & kTrimActive) != 0) {
    ModelNotifyObjChanged(owner);
    RebuildTrimmedMeshes(owner);
  }
  *owned = 0;
}

// The loop polygons of a trim, taken without closing.
std::vector<std::vector<double>> LoopsOf(CTrimCurve* trim) {
  std::vector<std::vector<double>> loops;
  // The loop count is not asked for: indices run upward until no polygon comes back. Each polygon
  // is copied out and its handle released at once, so the result owns no handles.
  for (int32_t k = 0;; ++k) {
    int32_t count = 0;
    const MemHandle h = GetTrimLoopPolygon(trim, k, &count, false);
    if (h == 0) break;
    const auto* p = static_cast<const double*>(MemHandleDref(h));
    loops.emplace_back(p, p + 3 * count);
    MemHandleRelease(h);
  }
  return loops;
}

// An id that no longer resolves, or resolves to something other than a trim, is passed over.
std::vector<CTrimCurve*> AppliedTrimsOf(CSurface* surface) {
  std::vector<CTrimCurve*> applied;
  for (ObjectId id : surface->trims)
    if (auto* t = dynamic_cast<CTrimCurve*>(static_cast<CObject*>(ObjectFromId(id)));
        t != nullptr && (t->trimFlags & kTrimActive) != 0)
      applied.push_back(t);
  return applied;
}

// Works in stages on the caller's list: filter, test, arrange, switch. The list is rewritten on
// the way and ends up holding the accepted trims followed by those that were already active.
void ApplyToSurface(CSurface* surface, const double* pick, std::vector<CTrimCurve*>* list) {
  // Active trims of this surface leave the list here and come back through `applied`. Left in,
  // such a trim would later be tested against its own loops.
  std::erase_if(*list, [surface](CTrimCurve* t) {
    return OwnerOf(t) == surface && (t->trimFlags & kTrimActive) != 0;
  });
  // A trim of another owner goes without a message; an open one goes with an error.
  std::erase_if(*list, [surface](CTrimCurve* t) {
    if (OwnerOf(t) != surface) return true;
    if (t->IsClosedOnSurface() != 0) return false;
    PostModelError(kTrimErrNotClosed);
    return true;
  });
  // loops and dropped are parallel to the list by index, so rejected trims are only marked during
  // the tests and the list is compacted afterwards.
  std::vector<std::vector<std::vector<double>>> loops;
  for (CTrimCurve* t : *list) loops.push_back(LoopsOf(t));
  std::vector<bool> dropped(list->size(), false);
  // Only a memory failure ends the tests; the model errors posted here do not.
  auto tested = [] { return ErrGet(kErrMemory) == 0; };
  for (size_t i = 0; i < list->size() && tested(); ++i)
    for (const auto& l : loops[i])
      if (LoopSelfIntersects(l.data(), static_cast<int32_t>(l.size() / 3))) {
        PostModelError(kTrimErrSelfCrossing);
        dropped[i] = true;
        break;
      }
  const std::vector<CTrimCurve*> applied = AppliedTrimsOf(surface);
  std::vector<std::vector<std::vector<double>>> appliedLoops;
  for (CTrimCurve* t : applied) appliedLoops.push_back(LoopsOf(t));
  for (size_t i = 0; i < list->size() && tested(); ++i) {
    if (dropped[i]) continue;
    CTrimCurve* t = (*list)[i];
    auto crosses = [&](CTrimCurve* other, const std::vector<std::vector<double>>& otherLoops) {
      // Loops are comparable only on the same surface and the same patch part; elsewhere an
      // overlap of coordinates means nothing.
      if (OwnerOf(other) != OwnerOf(t) || other->PatchPart() != t->PatchPart()) return false;
      for (const auto& a : loops[i])
        for (const auto& b : otherLoops)
          if (LoopsIntersect(a.data(), static_cast<int32_t>(a.size() / 3), b.data(), static_cast<int32_t>(b.size() / 3)))
            return true;
      return false;
    };
    bool cross = false;
    // Starting at i + 1 tests each pair once and rejects the earlier trim of a crossing pair. If
    // trims 0 and 2 cross, 0 is dropped, while 2 stays unless it also crosses a later or an
    // applied one.
    for (size_t j = i + 1; j < list->size() && !cross; ++j) cross = crosses((*list)[j], loops[j]);
    for (size_t j = 0; j < applied.size() && !cross; ++j) cross = crosses(applied[j], appliedLoops[j]);
    if (cross) {
      PostModelError(kTrimErrLoopsCross);
      dropped[i] = true;
    }
  }
  std::vector<CTrimCurve*> kept;
  for (size_t i = 0; i < list->size(); ++i)
    if (!dropped[i]) kept.push_back((*list)[i]);
  *list = kept;
  if (list->empty()) return;
  // The new trims have to be arranged in one set with those already cutting the surface.
  list->insert(list->end(), applied.begin(), applied.end());
  // Arranging may turn trims round; each one turned is turned back by undo.
  std::vector<std::vector<double>> before;
  for (CTrimCurve* t : *list) before.push_back(PointsOf(t));
  const bool arranged = CollectTrimLoops(*list, pick, true, nullptr);
  // Recorded whether or not the arrangement succeeded, since the points may have been turned
  // either way. The comparison is exact, so untouched trims get no step.
  for (size_t i = 0; i < list->size(); ++i)
    if (PointsOf((*list)[i]) != before[i])
      AddBlockUndoStep((*list)[i], 0, &TurnTrimRound, &TurnTrimRound, nullptr, kUndoTextTrimSwitch, 0, 0);
  if (arranged) {
    for (CTrimCurve* t : *list) {
      // Already applied trims were switched on by an earlier step of their own.
      if ((t->trimFlags & kTrimActive) != 0) continue;
      // Read before the switch and before the surface is marked. On an untrimmed surface the first
      // trim therefore records the owner bit clear and the following ones record it set; undone in
      // reverse order, the first trim's step is the one that can clear the surface's flag.
      const uint32_t before = StateOf(t);
      SwitchOn(t);
      surface->trimState |= kSurfTrimmed;
      AddBlockUndoStep(t, before, &RedoTrimState, &UndoTrimState, nullptr, kUndoTextTrimSwitch, 0, 0);
    }
    ModelNotifyObjChanged(surface);
    RebuildTrimmedMeshes(surface);
  } else {
    PostModelError(kTrimErrArrangement);
    for (CTrimCurve* t : *list) {
      t->trimFlags &= ~kTrimActive;
      t->visible |= kObjVisible;
      t->objFlags &= ~kObjTrimApplied;
    }
  }
}

void ListTrim(CGObj* object, void* user) {
  if (auto* t = dynamic_cast<CTrimCurve*>(object)) static_cast<std::vector<CTrimCurve*>*>(user)->push_back(t);
}

std::vector<CTrimCurve*> SelectedTrims() {
  std::vector<CTrimCurve*> list;
  CGModel* model = GetCurrentModel();
  if (model != nullptr && model->selection != nullptr) model->selection->ForEachSelected(&ListTrim, &list);
  return list;
}

ScriptResult TrimSurfaceWord(ScriptCall&) {
  constexpr int32_t kPickRecords = 4;
  CGObj* objects[kPickRecords] = {};
  double u[kPickRecords] = {}, v[kPickRecords] = {};
  // Up to four records are fetched, but at most the first two picks are used.
  const int32_t picked = std::min(GetRecentSnapObjs(kPickRecords, objects, u, v, nullptr), int32_t{2});
  if (picked < 1) return {};
  double pick[2 * kPickRecords] = {};
  for (int32_t i = 0; i < picked; ++i) {
    // A pick without a finite parameter counts as 0, so no NaN reaches the arrangement.
    pick[2 * i] = std::isfinite(u[i]) ? u[i] : 0.0;
    pick[2 * i + 1] = std::isfinite(v[i]) ? v[i] : 0.0;
  }
  std::vector<CTrimCurve*> list = SelectedTrims();
  // The bracket gathers the reversal and switch steps of all picked surfaces into one block.
  BeginBlockUndo(kUndoTextTrimApply);
  ApplyTrims(objects, pick, picked, &list);
  EndBlockUndo();
  RefreshCurrentModel();
  return {};
}

ScriptResult UntrimSurfaceWord(ScriptCall&) {
  RemoveTrims(SelectedTrims());
  RefreshCurrentModel();
  return {};
}

const ScriptNativeBinding kTrimWords[] = {
    {"TrimSurface", TrimSurfaceWord},
    {"UntrimSurface", UntrimSurfaceWord},
};

}  // namespace

int32_t CountActiveTrims(CGObj* owner) {
  auto* surface = dynamic_cast<CSurface*>(owner);
  return surface == nullptr ? 0 : static_cast<int32_t>(AppliedTrimsOf(surface).size());
}

// The earlier state can no longer be read at this point, so a fixed one is recorded. With the
// owner bit clear, undo also takes the surface's trimmed flag away when no other trim is active.
void RecordTrimStateUndo(CTrimCurve* trim) {
  if (trim == nullptr) return;
  // Recorded after the switch: the trim was off, visible and free before it.
  AddBlockUndoStep(trim, kWasVisible, &RedoTrimState, &UndoTrimState, nullptr, kUndoTextTrimSwitch, 0, 0);
}

void ApplyTrims(CGObj* const* picked, const double* pickUV, int32_t pickedCount, std::vector<CTrimCurve*>* list) {
  if (list == nullptr || picked == nullptr) return;
  // Null entries go first because the filters that follow dereference each one.
  std::erase(*list, nullptr);
  // Each picked object has its own pair in pickUV: object 1 reads entries 2 and 3. An object that
  // is not a surface is skipped without shifting the pairs.
  for (int32_t i = 0; i < pickedCount && !list->empty(); ++i)
    if (auto* surface = dynamic_cast<CSurface*>(picked[i])) ApplyToSurface(surface, pickUV + 2 * i, list);
}

void RemoveTrims(const std::vector<CTrimCurve*>& list) {
  for (CTrimCurve* t : list) {
    if (t == nullptr) continue;
    CSurface* owner = OwnerOf(t);
    if (owner == nullptr) return;
    t->trimFlags &= ~kTrimActive;
    t->objFlags &= ~kObjTrimApplied;
    ModelNotifyObjChanged(owner);
    // Rebuilt after the flags are cleared, so the new facets no longer take this trim into
    // account.
    RebuildTrimmedMeshes(owner);
  }
}

void DropAllTrims(CGObj* owner) {
  auto* surface = dynamic_cast<CSurface*>(owner);
  if (surface == nullptr) return;
  // An applied trim refused to go when the tree was taken down below its owner; it
  // goes now, with the owner.
  std::vector<CTrimCurve*> refused;
  for (ObjectId id : surface->trims)
    if (auto* t = dynamic_cast<CTrimCurve*>(static_cast<CObject*>(ObjectFromId(id)))) {
      // Only collected here: deleting inside the loop could change the list being walked. The
      // active flag is tested before it is cleared below, and a trim whose parent is not this
      // surface is left undeleted.
      if ((t->trimFlags & kTrimActive) != 0 && t->parent == surface) refused.push_back(t);
      t->loopLink = 0;
      t->trimFlags &= ~kTrimActive;
      t->objFlags &= ~kObjTrimApplied;
    }
  // Emptied before the deletions, so nothing they reach finds a dying trim through the surface.
  surface->trims.clear();
  for (CTrimCurve* t : refused) t->Delete();
}

void InstallTrimWords() {
  BindScriptNatives(kTrimWords, static_cast<int32_t>(std::size(kTrimWords)));
  InstallTrimCapWords();
}

void RemoveTrimWords() {
  // The cap words were installed last and are taken out first.
  RemoveTrimCapWords();
  UnbindScriptNatives(kTrimWords, static_cast<int32_t>(std::size(kTrimWords)));
}
