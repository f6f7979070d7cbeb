#include "core/RevertToolChore.h"

namespace {

const ToolRevertOps* gOps = nullptr;

// A tool deleted by the word its double click ran is left alone, even when a new
// object has taken its address.
bool Live(const CObject* tool, ObjectId id) { return ValidObjectRef(tool, id); }

}  // namespace

CObject* RevertToolChore::Clone() const { return CloneBlock(*this); }

void RevertToolChore::DoChore(int32_t*) { RevertToolNow(); }

const ToolRevertOps* SetToolRevertOps(const ToolRevertOps* ops) {
  const ToolRevertOps* previous = gOps;
  gOps = ops;
  return previous;
}

void RevertTool() {
  RevertToolChore* chore = CObject::New<RevertToolChore>();
  if (chore != nullptr) QueueUrgentChore(chore);
}

void RevertToolNow() {
  const ToolRevertOps* ops = gOps;
  if (ops == nullptr || ops->revertTool == nullptr) return;
  CObject* active = ops->activeTool != nullptr ? ops->activeTool() : nullptr;
  CObject* revert = ops->revertTool();
  if (revert == nullptr || active == revert) return;
  const ObjectId activeId = IdOfObject(active);
  const ObjectId revertId = IdOfObject(revert);

  // The user may still be double-clicking with the tool that is being left.
  if (ops->doubleClickTime != nullptr && ops->tickCount != nullptr) {
    uint32_t wait = ops->doubleClickTime();
    uint32_t start = ops->tickCount();
    while (ops->tickCount() - start < wait) {
      if (ops->takeDoubleClick != nullptr && ops->takeDoubleClick() && Live(active, activeId) &&
          ops->runDoubleClickWord != nullptr) {
        ops->runDoubleClickWord(active);
      }
    }
  }
  if (!Live(revert, revertId)) return;
  if (ops->activate != nullptr) ops->activate(revert);
  if (ops->invalidate == nullptr) return;
  if (Live(active, activeId)) ops->invalidate(active);
  ops->invalidate(revert);
}
