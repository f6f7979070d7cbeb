#pragma once
// Going back to the revert tool: the tool chosen while tools were set to revert,
// to which a one-shot tool returns after its use. The script word RevertTool queues
// the chore on the urgent list, so the step runs between two messages; a document
// window that opens calls RevertToolNow.
//
// The tools are interface elements and the wait reads the message queue, so the
// interface installs what the step needs here; until then the step does nothing.

#include <cstdint>

#include "core/Chore.h"

class CObject;

class RevertToolChore : public Chore {
 public:
  RevertToolChore() = default;
  RevertToolChore(const RevertToolChore& source) = default;

  CObject* Clone() const override;
  // RevertToolNow.
  void DoChore(int32_t* nextTime) override;
};

struct ToolRevertOps {
  CObject* (*activeTool)();  // null when none
  CObject* (*revertTool)();  // null when none
  uint32_t (*doubleClickTime)();
  uint32_t (*tickCount)();
  // Takes a left double click out of the message queue; false when none is waiting.
  bool (*takeDoubleClick)();
  // Runs the tool's double-click event word.
  void (*runDoubleClickWord)(CObject* tool);
  void (*activate)(CObject* tool);
  // Invalidates the tool's window, so it repaints.
  void (*invalidate)(CObject* tool);
};
// Answers the table it replaces; null removes it.
const ToolRevertOps* SetToolRevertOps(const ToolRevertOps* ops);

// The script word: queues a RevertToolChore on the urgent list.
void RevertTool();
// When a revert tool exists and is not the active tool: for the double-click time,
// every left double click runs the active tool's double-click word; then the revert
// tool is activated and both tools repaint.
void RevertToolNow();
