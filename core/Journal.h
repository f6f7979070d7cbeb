#pragma once
// The undo journal: the most recent editing steps of the program, newest first, with
// the position of the next step to undo. Following a step's next link leads to older
// steps; the steps newer than the position are the undone ones that can be redone.
// There is one journal per application (GetJournal); a block of steps recorded
// between BeginBlockUndo and EndBlockUndo becomes one step (BlockUndo.h).

#include <cstdint>

#include "core/Change.h"
#include "core/LList.h"

class CObject;

// The capacity the application gives its journal.
inline constexpr int16_t kJournalCapacity = 10;
// Resource strings of the Undo/Redo menu item: "word<TAB>accelerator".
inline constexpr int32_t kUndoMenuTextId = 49;
inline constexpr int32_t kRedoMenuTextId = 50;
// The menu text buffer of UndoMenuText.
inline constexpr int32_t kUndoMenuTextSize = 256;
// Menu commands of the journal.
inline constexpr int32_t kCmdToggleUndoRedo = 42;
inline constexpr int32_t kCmdRedo = 43;
inline constexpr int32_t kCmdUndo = 44;
// Class 19 code posted when a step cannot be recorded.
inline constexpr int32_t kUndoErrNoStep = 6;

class Journal : public LList {
 public:
  Journal() = default;

  TypeTag GetTag() const override;
  // Every step is discarded through its own Delete (free callbacks run), then the list.
  void Delete() override;
  // A journal is never copied: its steps own their data. Answers null.
  CObject* Clone() const override;

  int16_t capacity = 1;
  // The newest applied step (the next one to undo); null when every held step is undone.
  Change* position = nullptr;
  // 1 after an undo; 0 after a redo, a record or a clear.
  int32_t lastWasUndo = 0;
  // Depth of undo or redo callbacks running. Steps offered meanwhile are discarded
  // (replaying a step must not record one), and a clear waits until the replay ends.
  int32_t replaying = 0;
  int32_t clearPending = 0;
};

// A new empty journal of the capacity; null when memory runs out.
Journal* NewJournal(int16_t capacity);
// The application's journal (GetJournal), or null when none is published.
Journal* CurrentJournal();

// Empties the journal (steps still held are discarded); a capacity below 1 is
// stored as 1.
void InitJournal(Journal* journal, int16_t capacity);
// Records one step and makes it the position. The redo tail and, in a full journal,
// the oldest step are discarded first. When the step cannot be kept (no journal, no
// memory for it, or a replay running) it is discarded as a dropped step is: its free
// callback runs, an owned target goes with it, its data handle is released. A failed
// allocation posts class 19 code 6.
void RecordUndoStep(Journal* journal, CObject* target, uint32_t data, ChangeProc redo, ChangeProc undo,
                    ChangeProc free, int16_t textId, int32_t kind, int32_t owned);
void UndoStep(Journal* journal);
void RedoStep(Journal* journal);
// Redo after an undo, else undo (the single Undo/Redo menu item).
void ToggleUndoRedo(Journal* journal);
void ClearJournal(Journal* journal);
// The Undo/Redo item text into a buffer of kUndoMenuTextSize bytes: the template's
// word, a blank, the step's name, the tab and the accelerator; empty when there is
// no named step or the template has no tab. Cut to fit the buffer.
void UndoMenuText(const Journal* journal, char* buffer);
void GetUndoState(const Journal* journal, int32_t* canRedo, int32_t* canUndo, int32_t* lastWasUndo);
// The target of the newest held step, with its kind; null (kind untouched) when empty.
CObject* GetLastUndoStep(const Journal* journal, int32_t* kind);
// Discards the n newest applied steps and every undone step.
void DiscardUndoSteps(Journal* journal, int32_t n);

// What the journal tells the rest of the program. The application and the model
// install it when they start; without it nothing is marked changed and no watch
// link is updated.
struct UndoServices {
  // SetTemplateDirty of the template root (link templates).
  void (*setTemplateDirty)(CObject* root, int32_t dirty);
  // The active document, null when there is none.
  CObject* (*activeDocument)();
  void (*docSetDirty)(CObject* document, int32_t dirty);
  // After every undo and redo.
  void (*updateWatchLinks)();
  // The replay of a block: SetGlobalTime(time, flag) and the current model's Refresh.
  void (*setGlobalTime)(double time, int32_t flag);
  // Answers false when there is no current model.
  bool (*refreshCurrentModel)();
};
// Answers the table it replaces; null removes it.
const UndoServices* SetUndoServices(const UndoServices* services);
const UndoServices* GetUndoServices();
