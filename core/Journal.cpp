/*
 * Keeps editing steps in a list with the newest at the head, split by position: from there towards
 * the tail they are applied, before it they are undone. RecordUndoStep drops the undone ones,
 * trims the oldest and makes the new step the position; UndoStep moves position one step older,
 * RedoStep one newer. While a step's callback runs, replaying is above 0, which makes recording
 * discard what it is offered and clearing wait for FinishReplay. The installed service table
 * carries change marks and watch link updates to the rest of the program.
 */
#include "core/Journal.h"

#include <cstring>

#include "core/GlobVars.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Text.h"

namespace {

constexpr TypeTag kTagJournal = MakeTag("JRNL");

// Only the pointer is kept, so an installed table must live until it is replaced.
const UndoServices* gServices = nullptr;

// A step is marked as a change of what is being edited: the templates while the
// interface is edited, else the active document.
void MarkEdited() {
  const UndoServices* s = gServices;
  if (s == nullptr) return;
  // While the interface is edited the document is left unmarked, even when there is no template
  // root.
  if (GetEditUI() != 0) {
    CObject* root = GetTemplate();
    if (root != nullptr && s->setTemplateDirty != nullptr) s->setTemplateDirty(root, 1);
    return;
  }
  if (s->activeDocument == nullptr || s->docSetDirty == nullptr) return;
  CObject* document = s->activeDocument();
  if (document != nullptr) s->docSetDirty(document, 1);
}

void UpdateWatchLinks() {
  if (gServices != nullptr && gServices->updateWatchLinks != nullptr) gServices->updateWatchLinks();
}

Change* Newer(const Change* step) { return static_cast<Change*>(step->prev); }
Change* Older(const Change* step) { return static_cast<Change*>(step->next); }

// The step a redo applies: the one just newer than the position, or the oldest
// when everything is undone.
Change* RedoCandidate(const Journal* journal) {
  if (journal->position != nullptr) return Newer(journal->position);
  return static_cast<Change*>(journal->tail);
}

void DiscardOffered(CObject* target, uint32_t data, ChangeProc free, int32_t owned) {
  DiscardStepParts(target, IdOfObject(target), &data, free, &owned);
}

// A clear asked for by a callback waits until the replay is over, so the step
// whose callback runs is not freed under it.
void FinishReplay(Journal* journal) {
  // After a nested replay the depth is still above 0 here, so the clear waits for the outermost
  // one.
  if (journal->replaying == 0 && journal->clearPending != 0) ClearJournal(journal);
}

void Append(char* buffer, int32_t size, int32_t* length, const char* text, size_t count) {
  // One byte is kept for the terminator: with size 256 and length 250, at most 5 more characters
  // fit.
  size_t room = static_cast<size_t>(size - 1 - *length);
  if (count > room) count = room;
  std::memcpy(buffer + *length, text, count);
  *length += static_cast<int32_t>(count);
  buffer[*length] = '\0';
}

}  // namespace

TypeTag Journal::GetTag() const { return kTagJournal; }

void Journal::Delete() {
  // The steps are about to be freed, so position must not keep pointing at one.
  position = nullptr;
  LList::Delete();
}

CObject* Journal::Clone() const { return nullptr; }

Journal* NewJournal(int16_t capacity) {
  Journal* journal = CObject::New<Journal>();
  if (journal != nullptr) InitJournal(journal, capacity);
  return journal;
}

Journal* CurrentJournal() {
  CObject* object = GetJournal();
  // The published object is a plain CObject; the tag check is what allows the cast.
  if (!ObjectDerivesFrom(object, kTagJournal)) return nullptr;
  return static_cast<Journal*>(object);
}

void InitJournal(Journal* journal, int16_t capacity) {
  // Steps still held are discarded, not forgotten: they own their data.
  while (journal->head != nullptr) journal->head->Delete();
  LListInit(journal);
  journal->capacity = capacity < 1 ? int16_t{1} : capacity;
  journal->position = nullptr;
  journal->lastWasUndo = 0;
  journal->replaying = 0;
  journal->clearPending = 0;
}

void RecordUndoStep(Journal* journal, CObject* target, uint32_t data, ChangeProc redo, ChangeProc undo,
                    ChangeProc free, int16_t textId, int32_t kind, int32_t owned) {
  if (journal == nullptr || journal->replaying != 0) {
    DiscardOffered(target, data, free, owned);
    return;
  }
  MarkEdited();
  journal->lastWasUndo = 0;
  // The redo tail goes: everything newer than the position.
  while (journal->head != nullptr && journal->head != journal->position) journal->head->Delete();
  while (journal->count >= journal->capacity && journal->tail != nullptr) journal->tail->Delete();

  // Read before the allocation, so that a failure clears only a memory error raised by this
  // attempt; one already pending stays.
  bool memoryErrorBefore = ErrGet(kErrMemory) != 0;
  Change* change = CObject::New<Change>();
  if (change == nullptr) {
    if (!memoryErrorBefore) ResetErrorHandler(kErrMemory);
    ErrRecord record{kSevError, kUndoErrNoStep, kUndoErrNoStep, 0, nullptr, 0};
    ErrSet(kErrStreamFormat, &record);
    DiscardOffered(target, data, free, owned);
    return;
  }
  InitChange(change, journal, target, data, redo, undo, free, textId, kind, owned);
  journal->position = change;
}

void UndoStep(Journal* journal) {
  if (journal == nullptr) return;
  // Set even when there is nothing to undo, so the next toggle tries a redo.
  journal->lastWasUndo = 1;
  Change* step = journal->position;
  if (step == nullptr) return;
  ++journal->replaying;
  UndoChange(step);
  --journal->replaying;
  UpdateWatchLinks();
  // position moves only if the callback left it in place. Undoing the oldest step makes it null,
  // and RedoCandidate then answers the tail.
  if (journal->position == step) journal->position = Older(step);
  FinishReplay(journal);
}

void RedoStep(Journal* journal) {
  if (journal == nullptr) return;
  journal->lastWasUndo = 0;
  Change* step = RedoCandidate(journal);
  if (step == nullptr) return;
  // Unlike in UndoStep, position moves before the callback, which therefore already sees the step
  // as the applied one.
  journal->position = step;
  ++journal->replaying;
  RedoChange(step);
  --journal->replaying;
  UpdateWatchLinks();
  FinishReplay(journal);
}

void ToggleUndoRedo(Journal* journal) {
  if (journal == nullptr) return;
  if (journal->lastWasUndo != 0) {
    RedoStep(journal);
  } else {
    UndoStep(journal);
  }
}

void ClearJournal(Journal* journal) {
  if (journal == nullptr) return;
  if (journal->replaying != 0) {
    journal->clearPending = 1;
    return;
  }
  journal->clearPending = 0;
  journal->lastWasUndo = 0;
  while (journal->head != nullptr) journal->head->Delete();
  journal->position = nullptr;
}

void UndoMenuText(const Journal* journal, char* buffer) {
  if (buffer == nullptr) return;
  buffer[0] = '\0';
  if (journal == nullptr) return;
  // Names the step ToggleUndoRedo would act on. A template of Undo, a tab and Ctrl+Z with a step
  // named Move gives Undo Move, the tab and Ctrl+Z. The returns below leave the buffer empty.
  const Change* shown = journal->lastWasUndo != 0 ? RedoCandidate(journal) : journal->position;
  int32_t templateId = journal->lastWasUndo != 0 ? kRedoMenuTextId : kUndoMenuTextId;
  if (shown == nullptr) return;
  char name[kUndoMenuTextSize];
  GetChangeText(shown, name, kUndoMenuTextSize);
  if (name[0] == '\0') return;
  char text[kUndoMenuTextSize];
  if (UtlLoadString(templateId, text, kUndoMenuTextSize) == 0) return;
  const char* tab = std::strchr(text, '\t');
  if (tab == nullptr) return;
  int32_t length = 0;
  Append(buffer, kUndoMenuTextSize, &length, text, static_cast<size_t>(tab - text));
  Append(buffer, kUndoMenuTextSize, &length, " ", 1);
  Append(buffer, kUndoMenuTextSize, &length, name, std::strlen(name));
  Append(buffer, kUndoMenuTextSize, &length, tab, std::strlen(tab));
}

void GetUndoState(const Journal* journal, int32_t* canRedo, int32_t* canUndo, int32_t* lastWasUndo) {
  bool held = journal != nullptr && journal->count > 0;
  if (canUndo != nullptr) *canUndo = held && journal->position != nullptr ? 1 : 0;
  // Null when position is already the head: nothing newer is left to redo.
  if (canRedo != nullptr) *canRedo = held && RedoCandidate(journal) != nullptr ? 1 : 0;
  if (lastWasUndo != nullptr) *lastWasUndo = journal != nullptr ? journal->lastWasUndo : 0;
}

CObject* GetLastUndoStep(const Journal* journal, int32_t* kind) {
  if (journal == nullptr || journal->head == nullptr) return nullptr;
  // The head may be an undone step, since position is not consulted.
  const auto* newest = static_cast<const Change*>(journal->head);
  if (kind != nullptr) *kind = newest->kind;
  return GetChangeTarget(newest);
}

void DiscardUndoSteps(Journal* journal, int32_t n) {
  // With no applied step this returns at once, and the undone steps stay.
  if (journal == nullptr || n <= 0 || journal->position == nullptr || journal->replaying != 0) return;
  Change* last = journal->position;
  // With steps E D C B A, newest first, position D and n 2, last ends at C and kept is B, so E, D
  // and C go. An n past the oldest step makes kept null, which empties the journal.
  for (int32_t i = 1; i < n && Older(last) != nullptr; ++i) last = Older(last);
  Change* kept = Older(last);
  while (journal->head != nullptr && journal->head != kept) journal->head->Delete();
  journal->position = kept;
}

const UndoServices* SetUndoServices(const UndoServices* services) {
  const UndoServices* previous = gServices;
  gServices = services;
  return previous;
}

const UndoServices* GetUndoServices() { return gServices; }
