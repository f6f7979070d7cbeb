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
  DiscardStepParts(target, &data, free, &owned);
  target = nullptr;
  // The journal's position never names a step that is gone.
  if (owner != nullptr && owner->GetTag() == kTagJournal) {
    auto* journal = static_cast<Journal*>(owner);
    if (journal->position == this) journal->position = static_cast<Change*>(next);
  }
  LNode::Delete();
}

CObject* Change::Clone() const { return nullptr; }

void DiscardStepParts(CObject* target, uint32_t* data, ChangeProc free, int32_t* owned) {
  if (free != nullptr) free(target, data, owned);
  // A target disposed elsewhere is no longer registered and is left alone.
  if (target != nullptr && *owned != 0 && ValidObjectPtr(target)) {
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
  change->data = data;
  change->redo = redo;
  change->undo = undo;
  change->free = free;
  change->textId = textId;
  change->kind = kind;
  change->owned = owned;
  LNodeInit(change, journal);
}

CObject* GetChangeTarget(const Change* change) { return change->target; }

int32_t GetChangeKind(const Change* change) { return change->kind; }

void GetChangeText(const Change* change, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  buffer[0] = '\0';
  if (change == nullptr || change->textId == 0) return;
  UtlLoadString(change->textId, buffer, size);
}

void RedoChange(Change* change) {
  if (change->redo != nullptr) change->redo(change->target, &change->data, &change->owned);
}

void UndoChange(Change* change) {
  if (change->undo != nullptr) change->undo(change->target, &change->data, &change->owned);
}
