/*
 * Keeps two link notes and publishes changes to them through the notifier.
 */
#include "model/LinkNote.h"

#include "core/Notify.h"

namespace {
LinkNote gGeoLink;
LinkNote gObjLink;
}  // namespace

LinkNote& GeoLinkNote() { return gGeoLink; }
LinkNote& ObjLinkNote() { return gObjLink; }

void PublishLinkNote(LinkNote& note, CObject* node, int32_t code) {
  // Filled in before the notification, so a listener that reads the note sees the new values.
  note.node = node;
  note.code = code;
  Notify* notify = CurrentNotify();
  if (notify != nullptr && note.index >= 0) NotifyNote(notify, note.index);
}

void EnterLinkNote(LinkNote& note, const char* name) {
  Notify* notify = CurrentNotify();
  // The note is registered by address, and -1 marks it as not entered.
  note.index = notify != nullptr ? AddNote(notify, name, &note, kTagLinkNote) : -1;
}

void RemoveLinkNote(LinkNote& note) {
  Notify* notify = CurrentNotify();
  if (notify != nullptr && note.index >= 0) RemoveNote(notify, note.index);
  note = LinkNote();
}
