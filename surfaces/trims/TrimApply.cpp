#include "surfaces/trims/TrimApply.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/BlockUndo.h"
#include "core/CachedCast.h"
#include "model/objects/CGLink.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/ModelErrors.h"
#include "model/document/ModelServices.h"
#include "model/editing/Snapping.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/Registration.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/CSurface.h"
#include "surfaces/SurfaceFields.h"
#include "surfaces/trims/TrimCaps.h"
#include "surfaces/trims/TrimCurve.h"
#include "surfaces/trims/TrimLoops.h"
#include "surfaces/trims/TrimmedMeshes.h"

namespace {

CSurface* OwnerOf(CTrimCurve* trim) { return CachedDynamicCast<CSurface>(static_cast<CObject*>(trim->curveOwner)); }

// The owner's trimmed facets are made again from its applied trims.
void RebuildTrimmedMeshes(CSurface* owner) { RebuildTrimmedFacets(owner); }

// Off, free and shown again.
void SwitchOff(CTrimCurve* trim) {
  trim->trimFlags &= ~kTrimActive;
  trim->objFlags &= ~kObjTrimApplied;
  trim->linkFlags &= ~kLinkFixed;
  trim->visible |= kObjVisible;
}

void SwitchOn(CTrimCurve* trim) {
  trim->trimFlags |= kTrimActive;
  trim->objFlags |= kObjTrimApplied;
  trim->linkFlags |= kLinkFixed;
  trim->visible &= ~kObjVisible;
}

void UndoTrimState(CObject* target, uint32_t*, int32_t* owned) {
  auto* trim = CachedDynamicCast<CTrimCurve>(target);
  if (trim == nullptr) return;
  CSurface* owner = OwnerOf(trim);
  if (owner != nullptr) ModelNotifyObjChanged(owner);
  SwitchOff(trim);
  // The rebuild clears the owner's trimmed bit when no trim is left on.
  if (owner != nullptr) RebuildTrimmedMeshes(owner);
  RefreshCurrentModel();
  *owned = 0;
}

void RedoTrimState(CObject* target, uint32_t*, int32_t* owned) {
  auto* trim = CachedDynamicCast<CTrimCurve>(target);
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

std::vector<double> PointsOf(CTrimCurve* t) {
  std::vector<double> out;
  for (int32_t i = 0; t->points != 0 && i < t->pointCount; ++i) out.insert(out.end(), t->Pt(i), t->Pt(i) + 3);
  return out;
}

// Undo and redo of a trim the arrangement turned round: turned again, the owner's
// facets cut again when it acts on them.
void TurnTrimRound(CObject* target, uint32_t*, int32_t* owned) {
  auto* trim = CachedDynamicCast<CTrimCurve>(target);
  if (trim == nullptr) return;
  trim->Reverse();
  if (CSurface* owner = OwnerOf(trim); owner != nullptr && (trim->trimFlags & kTrimActive) != 0) {
    ModelNotifyObjChanged(owner);
    RebuildTrimmedMeshes(owner);
  }
  *owned = 0;
}

// Undo and redo of the owner's surface flags, which its trimmed facets change (they
// are drawn with their normals setting on): each replay swaps the kept word in.
void SwapSurfaceFlags(CObject* target, uint32_t* data, int32_t* owned) {
  auto* surface = dynamic_cast<CPatchSurf*>(target);
  if (surface == nullptr) return;
  const auto now = static_cast<uint32_t>(surface->surfaceFlags);
  surface->surfaceFlags = static_cast<int32_t>(*data);
  *data = now;
  *owned = 0;
}

// Undo and redo of the owner's draw flags and primitive kind, which its trimmed
// facets clear (the renderer's half of the flags, and the primitive it was made
// as): each replay swaps the kept value in.
void SwapDrawFlags(CObject* target, uint32_t* data, int32_t* owned) {
  auto* surface = dynamic_cast<CSurface*>(target);
  if (surface == nullptr) return;
  const auto now = static_cast<uint32_t>(surface->renderLevel);
  surface->renderLevel = static_cast<int32_t>(*data);
  *data = now;
  *owned = 0;
}
void SwapPrimitiveKind(CObject* target, uint32_t* data, int32_t* owned) {
  auto* surface = dynamic_cast<CSurface*>(target);
  if (surface == nullptr) return;
  const auto now = static_cast<uint32_t>(surface->primitiveKind);
  surface->primitiveKind = static_cast<int32_t>(*data);
  *data = now;
  *owned = 0;
}

// The loop polygons of a trim, taken without closing.
std::vector<std::vector<double>> LoopsOf(CTrimCurve* trim) {
  std::vector<std::vector<double>> loops;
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

std::vector<CTrimCurve*> AppliedTrimsOf(CSurface* surface) {
  std::vector<CTrimCurve*> applied;
  for (ObjectId id : surface->trims)
    if (auto* t = CachedDynamicCast<CTrimCurve>(static_cast<CObject*>(ObjectFromId(id)));
        t != nullptr && (t->trimFlags & kTrimActive) != 0)
      applied.push_back(t);
  return applied;
}

void ApplyToSurface(CSurface* surface, const double* pick, std::vector<CTrimCurve*>* list) {
  std::erase_if(*list, [surface](CTrimCurve* t) {
    return OwnerOf(t) == surface && (t->trimFlags & kTrimActive) != 0;
  });
  std::erase_if(*list, [surface](CTrimCurve* t) {
    if (OwnerOf(t) != surface) return true;
    if (t->IsClosedOnSurface() != 0) return false;
    PostModelError(kTrimErrNotClosed);
    return true;
  });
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
      if (OwnerOf(other) != OwnerOf(t) || other->PatchPart() != t->PatchPart()) return false;
      for (const auto& a : loops[i])
        for (const auto& b : otherLoops)
          if (LoopsIntersect(a.data(), static_cast<int32_t>(a.size() / 3), b.data(), static_cast<int32_t>(b.size() / 3)))
            return true;
      return false;
    };
    bool cross = false;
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
  list->insert(list->end(), applied.begin(), applied.end());
  // Arranging may turn trims round; each one turned is turned back by undo.
  std::vector<std::vector<double>> before;
  for (CTrimCurve* t : *list) before.push_back(PointsOf(t));
  const bool arranged = CollectTrimLoops(*list, pick, true, nullptr);
  for (size_t i = 0; i < list->size(); ++i)
    if (PointsOf((*list)[i]) != before[i])
      AddBlockUndoStep((*list)[i], 0, &TurnTrimRound, &TurnTrimRound, nullptr, kUndoTextTrimSwitch, 0, 0);
  if (arranged) {
    // Recorded before the switches, so undo puts the flags back after the facets
    // were rebuilt without the trims.
    if (auto* patch = dynamic_cast<CPatchSurf*>(surface)) {
      AddBlockUndoStep(patch, static_cast<uint32_t>(patch->surfaceFlags), &SwapSurfaceFlags, &SwapSurfaceFlags,
                       nullptr, kUndoTextTrimSwitch, 0, 0);
      AddBlockUndoStep(patch, static_cast<uint32_t>(patch->renderLevel), &SwapDrawFlags, &SwapDrawFlags, nullptr,
                       kUndoTextTrimSwitch, 0, 0);
    }
    AddBlockUndoStep(surface, static_cast<uint32_t>(surface->primitiveKind), &SwapPrimitiveKind, &SwapPrimitiveKind,
                     nullptr, kUndoTextTrimSwitch, 0, 0);
    for (CTrimCurve* t : *list) {
      // Already applied trims were switched on by an earlier step of their own.
      if ((t->trimFlags & kTrimActive) != 0) continue;
      SwitchOn(t);
      surface->trimState |= kSurfTrimmed;
      RecordTrimStateUndo(t);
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

void ListSelected(CGObj* object, void* user) { static_cast<std::vector<CGObj*>*>(user)->push_back(object); }

// The selection narrowed to trim objects (the others are deselected), as a list.
std::vector<CTrimCurve*> SelectedTrims() {
  std::vector<CTrimCurve*> list;
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->selection == nullptr) return list;
  std::vector<CGObj*> selected;
  model->selection->ForEachSelected(&ListSelected, &selected);
  for (CGObj* o : selected) {
    if (auto* t = CachedDynamicCast<CTrimCurve>(o)) list.push_back(t);
    else model->selection->DeselectObj(o);
  }
  return list;
}

ScriptResult TrimSurfaceWord(ScriptCall&) {
  constexpr int32_t kPickRecords = 4;
  CGObj* objects[kPickRecords] = {};
  double u[kPickRecords] = {}, v[kPickRecords] = {};
  const int32_t picked = std::min(GetRecentSnapObjs(kPickRecords, objects, u, v, nullptr), int32_t{2});
  if (picked < 1) return {};
  double pick[2 * kPickRecords] = {};
  for (int32_t i = 0; i < picked; ++i) {
    pick[2 * i] = std::isfinite(u[i]) ? u[i] : 0.0;
    pick[2 * i + 1] = std::isfinite(v[i]) ? v[i] : 0.0;
  }
  std::vector<CTrimCurve*> list = SelectedTrims();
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
  auto* surface = CachedDynamicCast<CSurface>(owner);
  return surface == nullptr ? 0 : static_cast<int32_t>(AppliedTrimsOf(surface).size());
}

void RecordTrimStateUndo(CTrimCurve* trim) {
  if (trim == nullptr) return;
  // Recorded after the switch: undo leaves the trim off, visible and free.
  AddBlockUndoStep(trim, 0, &RedoTrimState, &UndoTrimState, nullptr, kUndoTextTrimSwitch, 0, 0);
}

void ApplyTrims(CGObj* const* picked, const double* pickUV, int32_t pickedCount, std::vector<CTrimCurve*>* list) {
  if (list == nullptr || picked == nullptr) return;
  std::erase(*list, nullptr);
  for (int32_t i = 0; i < pickedCount && !list->empty(); ++i)
    if (auto* surface = CachedDynamicCast<CSurface>(picked[i])) ApplyToSurface(surface, pickUV + 2 * i, list);
}

void RemoveTrims(const std::vector<CTrimCurve*>& list) {
  for (CTrimCurve* t : list) {
    if (t == nullptr) continue;
    CSurface* owner = OwnerOf(t);
    if (owner == nullptr) return;
    // Off and no longer kept: it may be edited or deleted again, though still hidden.
    t->trimFlags &= ~kTrimActive;
    t->objFlags &= ~kObjTrimApplied;
    t->linkFlags &= ~kLinkFixed;
    ModelNotifyObjChanged(owner);
    RebuildTrimmedMeshes(owner);
  }
}

void DropAllTrims(CGObj* owner) {
  auto* surface = CachedDynamicCast<CSurface>(owner);
  if (surface == nullptr) return;
  // An applied trim refused to go when the tree was taken down below its owner; it
  // goes now, with the owner.
  std::vector<CTrimCurve*> refused;
  for (ObjectId id : surface->trims)
    if (auto* t = CachedDynamicCast<CTrimCurve>(static_cast<CObject*>(ObjectFromId(id)))) {
      if ((t->trimFlags & kTrimActive) != 0 && t->parent == surface) refused.push_back(t);
      t->loopLink = 0;
      t->trimFlags &= ~kTrimActive;
      t->objFlags &= ~kObjTrimApplied;
      t->linkFlags &= ~(kLinkFixed | kLinkInternal);
    }
  surface->trims.clear();
  for (CTrimCurve* t : refused) t->Delete();
}

void InstallTrimWords() {
  BindScriptNatives(kTrimWords, static_cast<int32_t>(std::size(kTrimWords)));
  InstallTrimCapWords();
}

void RemoveTrimWords() {
  RemoveTrimCapWords();
  UnbindScriptNatives(kTrimWords, static_cast<int32_t>(std::size(kTrimWords)));
}
