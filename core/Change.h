#pragma once
// One step of the undo journal: the object it changed, its data (as a rule a memory
// handle), the redo, undo and free callbacks, the string id of its name, the
// recorder's kind number and the owned flag (set while the step owns its detached
// target, which then goes with the step).

#include <cstdint>

#include "core/LNode.h"

class CObject;
class Journal;

// All callbacks of a step get its target and the addresses of its data and owned
// fields. They may replace the data (swapping a stored snapshot with the live one)
// and must set owned whenever they detach or re-attach the target. A free callback
// that keeps something other than a memory handle in data must set it to 0.
using ChangeProc = void (*)(CObject* target, uint32_t* data, int32_t* owned);

class Change : public LNode {
 public:
  Change() = default;

  TypeTag GetTag() const override;
  // DeleteChange: the free callback, the owned target's subtree, the data handle,
  // then out of the journal and freed.
  void Delete() override;
  // A step is never copied: the copy would free the same data twice. Answers null.
  CObject* Clone() const override;

  CObject* target = nullptr;
  ObjectId targetId = 0;  // the target's registry id when the step was made
  uint32_t data = 0;
  ChangeProc redo = nullptr;
  ChangeProc undo = nullptr;
  ChangeProc free = nullptr;
  int16_t textId = 0;
  int32_t kind = 0;
  int32_t owned = 0;
};

// Fills the step and inserts it at the head of the journal.
void InitChange(Change* change, Journal* journal, CObject* target, uint32_t data, ChangeProc redo,
                ChangeProc undo, ChangeProc free, int16_t textId, int32_t kind, int32_t owned);
// Null when the target has been deleted since.
CObject* GetChangeTarget(const Change* change);
int32_t GetChangeKind(const Change* change);
// The step's name from the resource library into (buffer, size); empty when textId is
// 0 or the string is missing.
void GetChangeText(const Change* change, char* buffer, int32_t size);
void RedoChange(Change* change);
void UndoChange(Change* change);

// What discarding a step does to its parts, shared with the steps of a block: the
// free callback, then the owned target's subtree, then the data as a memory handle.
// The target counts only while targetId still names it.
void DiscardStepParts(CObject* target, ObjectId targetId, uint32_t* data, ChangeProc free, int32_t* owned);
// True for no target, or for a target that is still the object its id named: the
// callbacks of a step whose target was deleted elsewhere do not run.
bool StepTargetLive(const CObject* target, ObjectId targetId);
