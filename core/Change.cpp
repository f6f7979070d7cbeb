/*
 * Carries one undo step from its making to its discarding. InitChange stores the target together
 * with its registry id, and redo, undo and discarding compare the two later, so a target deleted
 * elsewhere is not touched. The callbacks get the addresses of data and owned, so what one of them
 * stores there is what the next one, or the discard, works with.
 */
#include "core/Change.h"

#include "core/Journal.h"
#include "core/TNode.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Text.h"

namespace {

constexpr TypeTag kTagChange = MakeTag("CHNG");
constexpr TypeTag kTagJournal = MakeTag("JRNL");
constexpr TypeTag kTagTreeNode = MakeTag("TNOD");

}  // namespace

TypeTag Change::GetTag() const { return kTagChange; }

void Change::Delete() {
  DiscardStepParts(target, targetId, &data, free, &owned);
  target = nullptr;
  targetId = 0;
  // The journal's position never names a step that is gone.
  if (owner != nullptr && owner->GetTag() == kTagJournal) {
    auto* journal = static_cast<Journal*>(owner);
    // Steps enter at the head of the journal, so next is the older neighbour. It has to be read
    // before LNode::Delete takes this step out.
    if (journal->position == this) journal->position = static_cast<Change*>(next);
  }
  LNode::Delete();
}

CObject* Change::Clone() const { return nullptr; }

bool StepTargetLive(const CObject* target, ObjectId targetId) {
  return target == nullptr || ValidObjectRef(target, targetId);
}

void DiscardStepParts(CObject* target, ObjectId targetId, uint32_t* data, ChangeProc free, int32_t* owned) {
  // The callback runs even when the target is gone, and then gets null, so that it can still
  // release its data. It comes first because it may change data and owned, which are tested below.
  if (free != nullptr) free(StepTargetLive(target, targetId) ? target : nullptr, data, owned);
  // A target disposed elsewhere is left alone, even when a new object has its address.
  if (target != nullptr && *owned != 0 && ValidObjectRef(target, targetId)) {
    if (ObjectDerivesFrom(target, kTagTreeNode)) {
      static_cast<TNode*>(target)->DeleteTree();
    } else {
      target->Delete();
    }
    *owned = 0;
  }
  if (*data != 0) {
    // Data that is no handle (left by a careless free callback) is not released.
    if (MemHandleValid(*data)) MemHandleRelease(*data);
    *data = 0;
  }
}

void InitChange(Change* change, Journal* journal, CObject* target, uint32_t data, ChangeProc redo,
                ChangeProc undo, ChangeProc free, int16_t textId, int32_t kind, int32_t owned) {
  change->target = target;
  change->targetId = IdOfObject(target);
  change->data = data;
  change->redo = redo;
  change->undo = undo;
  change->free = free;
  change->textId = textId;
  change->kind = kind;
  change->owned = owned;
  LNodeInit(change, journal);
}

CObject* GetChangeTarget(const Change* change) {
  return StepTargetLive(change->target, change->targetId) ? change->target : nullptr;
}

int32_t GetChangeKind(const Change* change) { return change->kind; }

void GetChangeText(const Change* change, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  buffer[0] = '\0';
  if (change == nullptr || change->textId == 0) return;
  UtlLoadString(change->textId, buffer, size);
}

void RedoChange(Change* change) {
  // A step recorded without a target counts as live, so its callback runs with a null target.
  if (change->redo == nullptr || !StepTargetLive(change->target, change->targetId)) return;
  change->redo(change->target, &change->data, &change->owned);
}

void UndoChange(Change* change) {
  if (change->undo == nullptr || !StepTargetLive(change->target, change->targetId)) return;
  change->undo(change->target, &change->data, &change->owned);
}
