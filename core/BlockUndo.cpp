/*
 * Gathers undo steps into one list while a block is open and hands that list to the journal as a
 * single step when the outermost block closes. All functions share the static gState, whose depth
 * counts the nesting and whose steps points to the open list. On undo or redo the journal passes
 * the list's registry id back, and Replay looks the list up and runs its entries. Update entries
 * just raise flags in gState during that run, which Replay turns into a redraw afterwards.
 */
#include "core/BlockUndo.h"

#include <algorithm>
#include <cstring>

#include "core/GlobVars.h"
#include "core/GrowArray.h"
#include "core/Journal.h"
#include "core/PropertyList.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"

namespace {

BlockUndoState gState;

constexpr int32_t kEntrySize = static_cast<int32_t>(sizeof(BlockUndoEntry));

// A positive depth is not enough: EndBlockUndo detaches the list before it lowers the depth, and a
// step arriving in between must go to the journal.
bool BlockOpen() { return gState.depth != 0 && gState.steps != nullptr && gState.steps->elements != 0; }

GrowArray* ListOf(uint32_t id) {
  // Id 0 stands for no list. The casts do not check the type, so the id must be that of a
  // GrowArray.
  if (id == 0) return nullptr;
  return static_cast<GrowArray*>(static_cast<CObject*>(ObjectFromId(id)));
}

// Every entry's parts from the last to the first, then the list.
void DiscardList(GrowArray* list) {
  if (list->elements != 0 && list->count > 0) {
    auto* entries = static_cast<BlockUndoEntry*>(MemHandleLock(list->elements));
    for (int32_t i = list->count - 1; i >= 0; --i) {
      BlockUndoEntry& e = entries[i];
      DiscardStepParts(e.target, e.targetId, &e.data, e.free, &e.owned);
    }
    MemHandleUnlock(list->elements);
  }
  list->Delete();
}

// Replays every entry, undo from the last to the first, redo from the first to the
// last; the update entries only raise flags, so the refresh happens once at the end.
void Replay(uint32_t* data, bool undo) {
  GrowArray* list = ListOf(*data);
  if (list == nullptr || list->elements == 0 || list->count <= 0) return;
  gState.refreshRequested = 0;
  gState.timeRequested = 0;
  auto* entries = static_cast<BlockUndoEntry*>(MemHandleLock(list->elements));
  int32_t count = list->count;
  ++gState.replaying;
  for (int32_t n = 0; n < count; ++n) {
    // With 3 entries undo visits 2, 1, 0 and redo 0, 1, 2, so a step is undone in the state it
    // left behind.
    BlockUndoEntry& e = entries[undo ? count - 1 - n : n];
    ChangeProc proc = undo ? e.undo : e.redo;
    // The callbacks get the addresses of the entry's own fields, so what they change is there for
    // the opposite replay. An entry whose target is gone is skipped, and the others still run.
    if (proc != nullptr && StepTargetLive(e.target, e.targetId)) proc(e.target, &e.data, &e.owned);
  }
  --gState.replaying;
  MemHandleUnlock(list->elements);
  const UndoServices* services = GetUndoServices();
  if (gState.timeRequested != 0) {
    // Setting the time redraws.
    gState.refreshRequested = 0;
    if (services != nullptr && services->setGlobalTime != nullptr) services->setGlobalTime(GetDocCurrentTime(), 0);
  }
  if (gState.refreshRequested != 0 && services != nullptr && services->refreshCurrentModel != nullptr) {
    services->refreshCurrentModel();
  }
}

void PostUpdate(ChangeProc request) {
  if (BlockOpen()) {
    // The same request serves as undo and redo, as the flag is wanted in both directions. Its
    // place in the list does not matter, because the flags are read after the whole loop.
    BlockUndoEntry entry{nullptr, 0, 0, request, request, nullptr, kUndoUpdateTextId, kUndoUpdateKind, 0};
    ArrayInsert(gState.steps, 0, &entry);
    return;
  }
  RecordUndoStep(CurrentJournal(), nullptr, 0, RequestModelRefresh, RequestModelRefresh, nullptr,
                 kUndoUpdateTextId, kUndoUpdateKind, 0);
}

AttributeUndoRecorder gAttributeRecorder = nullptr;

void AutoKeyBegin(int32_t textId) { BeginBlockUndo(static_cast<int16_t>(textId)); }
void AutoKeyRecord(DDNode* node, int32_t kind, int32_t id, int32_t qualifier) {
  if (gAttributeRecorder != nullptr) gAttributeRecorder(node, kind, id, qualifier);
}

const AutoKeyUndoOps kAutoKeyUndoOps = {AutoKeyBegin, AutoKeyRecord, PostUndoUpdate, EndBlockUndo};

}  // namespace

const BlockUndoState* GetBlockUndoState() { return &gState; }

void ResetBlockUndo() {
  // The open steps are thrown away without reaching the journal. Depth returns to 0 as well, so an
  // EndBlockUndo still to come finds no open block.
  if (gState.steps != nullptr) DiscardList(gState.steps);
  gState = BlockUndoState{};
}

void BeginBlockUndo(int16_t textId) {
  if (gState.depth != 0) {
    // An inner block adds to the list already open, and its own text id is dropped in favour of
    // the outermost one.
    ++gState.depth;
    return;
  }
  GrowArray* list = NewGrowArray(kEntrySize, kBlockUndoGrowStep);
  if (list == nullptr || ErrGet(kErrMemory) != 0) {
    if (list != nullptr) list->Delete();
    gState.steps = nullptr;
    // With depth left at 0 no block is open, so the following steps are recorded in the journal
    // one by one.
    gState.depth = 0;
    return;
  }
  gState.steps = list;
  gState.blockTextId = textId;
  gState.depth = 1;
}

void AddBlockUndoStep(CObject* target, uint32_t data, ChangeProc redo, ChangeProc undo, ChangeProc free,
                      int16_t textId, int32_t kind, int32_t owned) {
  if (!BlockOpen()) {
    RecordUndoStep(CurrentJournal(), target, data, redo, undo, free, textId, kind, owned);
    return;
  }
  // The id is taken while the target is alive, so that Replay can later tell whether the object at
  // this address is still the same one.
  const ObjectId targetId = IdOfObject(target);
  BlockUndoEntry entry{target, targetId, data, undo, redo, free, textId, kind, owned};
  // A full list doubles: grown a step of 10 entries at a time, an import of thousands
  // of objects copied the whole list at every step. A list that cannot grow (the
  // memory error pending) holds no more steps.
  GrowArray* list = gState.steps;
  // A full list of 40 asks for 40 more; the lower bound of 1 lets a list of capacity 0 grow at
  // all.
  const bool room = list->count < list->capacity || ArrayGrow(list, std::max(list->capacity, 1)) != 0;
  if (!room || ArrayAppend(list, &entry) == 0) DiscardStepParts(target, targetId, &data, free, &owned);
}

void EndBlockUndo() {
  if (gState.depth == 0) {
    ErrRecord record{kSevError, kModelErrUnbalancedBlock, kModelErrUnbalancedBlock, 0, nullptr, 0};
    ErrSet(kErrModel, &record);
    return;
  }
  if (gState.depth < 0) return;
  if (gState.depth == 1 && gState.steps != nullptr) {
    GrowArray* list = gState.steps;
    // Detached first, so that nothing run by RecordUndoStep can add to a list that is being handed
    // over.
    gState.steps = nullptr;
    if (list->count > 0) {
      // From here the journal step owns the list (and discards it when it cannot keep it).
      RecordUndoStep(CurrentJournal(), nullptr, list->GetObjectId(), RedoBlockSteps, UndoBlockSteps,
                     FreeBlockSteps, gState.blockTextId, 0, 0);
    } else {
      // A block that collected nothing leaves no trace in the journal.
      list->Delete();
    }
  }
  --gState.depth;
}

void PostUndoUpdate() { PostUpdate(RequestModelRefresh); }

void PostUndoTimeUpdate() { PostUpdate(RequestTimeRefresh); }

void UndoBlockSteps(CObject*, uint32_t* data, int32_t*) { Replay(data, true); }

void RedoBlockSteps(CObject*, uint32_t* data, int32_t*) { Replay(data, false); }

void FreeBlockSteps(CObject*, uint32_t* data, int32_t*) {
  GrowArray* list = data != nullptr ? ListOf(*data) : nullptr;
  if (list != nullptr) DiscardList(list);
  // Clearing the id makes a second call harmless: ListOf then answers null.
  if (data != nullptr) *data = 0;
}

void RequestModelRefresh(CObject*, uint32_t*, int32_t*) { gState.refreshRequested = 1; }

void RequestTimeRefresh(CObject*, uint32_t*, int32_t*) { gState.timeRequested = 1; }

bool BlockUndoEntryAt(uint32_t listId, int32_t index, BlockUndoEntry* entry) {
  GrowArray* list = ListOf(listId);
  const void* element = list != nullptr ? ArrayElementPtr(list, index) : nullptr;
  if (element == nullptr || entry == nullptr) return false;
  // The entry is copied out, so the caller holds no address inside the list's memory.
  std::memcpy(entry, element, sizeof *entry);
  return true;
}

const AutoKeyUndoOps* InstallAutoKeyUndo(AttributeUndoRecorder recorder) {
  // Until a recorder is set here, AutoKeyRecord does nothing. It is stored before the table is
  // installed, so the table's first call already finds it.
  gAttributeRecorder = recorder;
  return SetAutoKeyUndoOps(&kAutoKeyUndoOps);
}
