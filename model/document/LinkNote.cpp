/*
 * Holds the model's five link variables and passes their node and code to subscribers through the
 * shared-variable table. Telling goes through the index that EnterLinkNote stores, so a variable
 * has to be entered first. Suspend and Resume switch the variables in the table itself, while
 * QuietLinkNotes records which of them have no active listener so that PublishLinkNote can skip
 * the table.
 */
#include "model/document/LinkNote.h"

#include <cstring>

#include "core/GlobVars.h"
#include "core/Notify.h"

namespace {
LinkNote gGeoLink;
LinkNote gObjLink;
LinkNote gViewLink;
LinkNote gMaterialLink;
LinkNote gLightLink;

// The position here is also the index into SuspendedLinkNotes::wasActive, so Suspend and Resume
// have to walk the same array.
LinkNote* const kSuspendOrder[5] = {&gObjLink, &gGeoLink, &gMaterialLink, &gLightLink, &gViewLink};

// The open QuietLinkNotes scopes, the table and the hearing count they began with.
struct QuietNotesState {
  int32_t depth = 0;
  const CObject* notify = nullptr;
  uint32_t hearingChanges = 0;
};
QuietNotesState gQuietNotes;

// The recorded answer holds only while the scope is open, the hearing count is unchanged and the
// same table is published; otherwise the note is told normally.
bool StillUnheard(const LinkNote& note) {
  return note.unheard && gQuietNotes.depth > 0 && NoteHearingChanges() == gQuietNotes.hearingChanges &&
         GetNotify() == gQuietNotes.notify;
}
}  // namespace

LinkNote& GeoLinkNote() { return gGeoLink; }
LinkNote& ObjLinkNote() { return gObjLink; }
LinkNote& ViewLinkNote() { return gViewLink; }
LinkNote& MaterialLinkNote() { return gMaterialLink; }
LinkNote& LightLinkNote() { return gLightLink; }

void PublishLinkNote(LinkNote& note, CObject* node, int32_t code) {
  note.node = node;
  note.code = code;
  // The pair is filled before this test, so a reader of the variable sees the latest node even
  // when nobody is told.
  if (StillUnheard(note)) return;
  Notify* notify = CurrentNotify();
  if (notify != nullptr && note.index >= 0) NotifyNote(notify, note.index);
}

// Entered once: the program and the model's start both enter the variables, and
// subscribers hold the first entry of a name, so a second one would never be heard.
void EnterLinkNote(LinkNote& note, const char* name) {
  Notify* notify = CurrentNotify();
  note.index = -1;
  if (notify == nullptr) return;
  for (int16_t i = 0; i < notify->entryCount; ++i) {
    const NoteEntry& e = notify->entries[i];
    // Name and address must both match: an entry of the same name that points to other data is not
    // taken over.
    if (e.kind == kNoteVariable && e.data == &note && e.name != nullptr && name != nullptr && std::strcmp(e.name, name) == 0) {
      note.index = i;
      return;
    }
  }
  note.index = AddNote(notify, name, &note, kTagLinkNote);
}

void RemoveLinkNote(LinkNote& note) {
  Notify* notify = CurrentNotify();
  if (notify != nullptr && note.index >= 0) RemoveNote(notify, note.index);
  // Clears the node and code along with the index, so no pointer to a node is left behind.
  note = LinkNote();
}

int32_t LinkNoteActive(const LinkNote& note) {
  Notify* notify = CurrentNotify();
  return notify != nullptr && note.index >= 0 ? notify->IsNoteActive(note.index) : 0;
}

void SetLinkNoteEnabling(LinkNote& note, int32_t state) {
  Notify* notify = CurrentNotify();
  if (notify != nullptr && note.index >= 0) notify->SetNoteActive(note.index, state);
}

SuspendedLinkNotes SuspendModelLinkNotes() {
  SuspendedLinkNotes suspended;
  for (int i = 0; i < 5; ++i) {
    if (LinkNoteActive(*kSuspendOrder[i]) == 0) continue;
    SetLinkNoteEnabling(*kSuspendOrder[i], 0);
    suspended.wasActive[i] = true;
  }
  return suspended;
}

void ResumeModelLinkNotes(const SuspendedLinkNotes& suspended) {
  for (int i = 0; i < 5; ++i)
    if (suspended.wasActive[i]) SetLinkNoteEnabling(*kSuspendOrder[i], 1);
}

QuietLinkNotes::QuietLinkNotes() {
  // An inner scope keeps the outermost scope's record; only depth 0 to 1 takes a new one.
  if (gQuietNotes.depth++ > 0) return;
  Notify* notify = CurrentNotify();
  gQuietNotes.notify = notify;
  gQuietNotes.hearingChanges = NoteHearingChanges();
  for (LinkNote* note : kSuspendOrder)
    note->unheard = notify == nullptr || note->index < 0 || !NoteHasActiveSubscription(notify, note->index);
}

QuietLinkNotes::~QuietLinkNotes() {
  // The marks fall when the outermost scope ends, not before.
  if (--gQuietNotes.depth > 0) return;
  for (LinkNote* note : kSuspendOrder) note->unheard = false;
  gQuietNotes.notify = nullptr;
}
