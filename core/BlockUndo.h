#pragma once
// Block undo: the steps recorded between BeginBlockUndo and EndBlockUndo become one
// journal step, so one Undo takes back a whole operation under one name. Blocks
// nest; only the outermost pair makes a journal step. Record makers go through
// AddBlockUndoStep, which joins the open block or, with none open, records in the
// journal.
//
// The committed step has no target; its data is the registry id of the block's step
// list (a GrowArray), which the step owns from then on. A list that cannot grow keeps
// what it holds, and the step it could not take is discarded.

#include <cstdint>

#include "core/CObject.h"
#include "core/Change.h"

class DDNode;
class GrowArray;
struct AutoKeyUndoOps;

// Grow step of a block's step list.
inline constexpr int32_t kBlockUndoGrowStep = 10;
// Name of an update step, and the kind of update steps.
inline constexpr int16_t kUndoUpdateTextId = 630;
inline constexpr int32_t kUndoUpdateKind = 3;
// Model error (class 11) of an EndBlockUndo without an open block.
inline constexpr int32_t kModelErrUnbalancedBlock = 39;

// One collected step. Undo comes before redo here, unlike the argument order.
struct BlockUndoEntry {
  CObject* target;
  ObjectId targetId;  // the target's registry id when the step was made
  uint32_t data;
  ChangeProc undo;
  ChangeProc redo;
  ChangeProc free;
  int16_t textId;
  int32_t kind;
  int32_t owned;
};

// The block state of the program, with a reset for a clean start.
struct BlockUndoState {
  int32_t depth = 0;
  // The step list of the outermost open block: BlockUndoEntry elements.
  GrowArray* steps = nullptr;
  int16_t blockTextId = 0;
  int32_t refreshRequested = 0;
  int32_t timeRequested = 0;
  // Above 0 while a committed block's steps are replayed: a step that would redraw
  // the model asks for the one refresh at the end instead (RequestModelRefresh).
  int32_t replaying = 0;
};
const BlockUndoState* GetBlockUndoState();
// Discards an open block's steps as a discarded journal step does and closes it.
void ResetBlockUndo();

void BeginBlockUndo(int16_t textId);
// The arguments of RecordUndoStep. A step the open block cannot hold for lack of
// memory is discarded whole (class 1 stays pending); the block keeps the others.
void AddBlockUndoStep(CObject* target, uint32_t data, ChangeProc redo, ChangeProc undo, ChangeProc free,
                      int16_t textId, int32_t kind, int32_t owned);
// Closes one level; the outermost commits a non-empty block to the journal. Without
// an open block: model error 39.
void EndBlockUndo();
// An update step: the replay of the block refreshes the current model once.
void PostUndoUpdate();
// An update step whose replay sets the current time again (which redraws).
void PostUndoTimeUpdate();

// The callbacks of a committed block.
void UndoBlockSteps(CObject* target, uint32_t* data, int32_t* owned);
void RedoBlockSteps(CObject* target, uint32_t* data, int32_t* owned);
void FreeBlockSteps(CObject* target, uint32_t* data, int32_t* owned);
// The callbacks of the update steps: each only sets its flag.
void RequestModelRefresh(CObject* target, uint32_t* data, int32_t* owned);
void RequestTimeRefresh(CObject* target, uint32_t* data, int32_t* owned);

// Entry i of a step list (the committed block's data names it), for tests and
// dumps; false outside the list.
bool BlockUndoEntryAt(uint32_t listId, int32_t index, BlockUndoEntry* entry);

// Fills the block steps of automatic keys (PropertyList.h) with this module and the
// attribute recorder of the value undo records; answers the table it replaces.
using AttributeUndoRecorder = void (*)(DDNode* node, int32_t kind, int32_t id, int32_t qualifier);
const AutoKeyUndoOps* InstallAutoKeyUndo(AttributeUndoRecorder recorder);
