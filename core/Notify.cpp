/*
 * Keeps a fixed table of shared variables and the links subscribed to them, and calls the
 * subscribers when a variable is published. AddNote puts a variable into a free entry; HookNote
 * finds it by type and name and puts a subscription into another entry of the same table. Each
 * variable heads a doubly linked list of its subscriptions, joined by entry index rather than by
 * pointer. NotifyNote and NotifyNoteOthers walk that list through Tell, which ends in the
 * subscriber's NoteChanged. Callers hold plain indexes, and most functions accept either a
 * variable's index or that of one of its subscriptions.
 */
#include "core/Notify.h"

#include <cstring>
#include <vector>

#include "core/GlobVars.h"
#include "core/Link.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/Trace.h"

namespace {

constexpr TypeTag kTagNotify = MakeTag("NTFY");
const TraceModule kNotifyModule = {kNotifyTraceFlag, "Notify"};

int16_t gEntryCountSetting = kNotifyEntryCount;
uint32_t gHearingChanges = 0;

// Indexes from callers and from list links are checked here: one that is out of range, or whose
// entry is of another kind, gives null.
NoteEntry* EntryOf(const Notify* notify, int16_t index, int32_t kind) {
  if (notify == nullptr || notify->entries == nullptr || index < 0 || index >= notify->entryCount) return nullptr;
  NoteEntry* entry = &notify->entries[index];
  return entry->kind == kind ? entry : nullptr;
}

// The variable an index names, directly or through one of its subscriptions; -1.
int16_t VariableOf(const Notify* notify, int16_t index) {
  if (EntryOf(notify, index, kNoteVariable) != nullptr) return index;
  const NoteEntry* subscription = EntryOf(notify, index, kNoteSubscription);
  if (subscription == nullptr || EntryOf(notify, subscription->variable, kNoteVariable) == nullptr) return -1;
  return subscription->variable;
}

// The lowest free entry, or -1 (traced) when there is none.
int16_t TakeFreeEntry(Notify* notify) {
  if (notify->entries != nullptr) {
    for (int16_t i = 0; i < notify->entryCount; ++i) {
      if (notify->entries[i].kind == kNoteFree) {
        notify->entries[i] = NoteEntry{};
        // The new serial tells this use of the entry from earlier ones, which Tell relies on. The
        // entry still counts as free until the caller sets its kind, so that must happen before
        // another entry is taken.
        notify->entries[i].serial = ++notify->lastSerial;
        return i;
      }
    }
  }
  if (GetTraceFlag(kNotifyTraceFlag) != 0 && TraceRecHeader(&kNotifyModule, 5) != 0) {
    TraceString("Shared-variable table full");
    TraceEndMarker();
  }
  return -1;
}

// The index must be that of a subscription. In a list 5, 4, 3, removing 4 sets the next of 5 to 3
// and the previous of 3 to 5; removing 5, which has no previous, makes 4 the variable's first.
// Clearing the entry at the end also gives it back to the table.
void Unhook(Notify* notify, int16_t index) {
  NoteEntry& s = notify->entries[index];
  if (s.previous >= 0) {
    notify->entries[s.previous].next = s.next;
  } else if (NoteEntry* v = EntryOf(notify, s.variable, kNoteVariable); v != nullptr) {
    v->firstSubscription = s.next;
  }
  if (s.next >= 0) notify->entries[s.next].previous = s.previous;
  s = NoteEntry{};
}

void Tell(Notify* notify, int16_t index, int16_t skipped) {
  int16_t variable = VariableOf(notify, index);
  if (variable < 0) return;
  struct Told {
    int16_t index;
    uint32_t serial;
  };
  int16_t s = notify->entries[variable].firstSubscription;
  if (s < 0) return;
  // Taken before anyone is told: a subscriber may unhook itself or others, and the
  // freed entries may be taken again, while the list is being walked. Most variables
  // have a few subscribers: those stay off the heap (notes fly on every attach).
  Told few[16];
  std::vector<Told> many;
  int32_t count = 0;
  // The guard ends the walk after entryCount steps, so a list that ran in a circle could not hold
  // it forever.
  for (int32_t guard = 0; s >= 0 && guard < notify->entryCount; ++guard) {
    const NoteEntry* entry = EntryOf(notify, s, kNoteSubscription);
    if (entry == nullptr) break;
    if (s != skipped) {
      if (count < 16) {
        few[count] = {s, entry->serial};
      } else {
        // The seventeenth subscriber moves the first sixteen to the heap, so from then on the
        // vector holds the full list in order and the array is no longer read.
        if (many.empty()) many.assign(few, few + 16);
        many.push_back({s, entry->serial});
      }
      ++count;
    }
    s = entry->next;
  }
  const ObjectId notifyId = IdOfObject(notify);
  const Told* first = count <= 16 ? few : many.data();
  for (const Told* it = first; it != first + count; ++it) {
    const Told& t = *it;
    // The table itself may go while subscribers run.
    if (!ValidObjectRef(notify, notifyId)) return;
    const NoteEntry* entry = EntryOf(notify, t.index, kNoteSubscription);
    // Looked up afresh for each subscriber: one unhooked or switched off by an earlier call is
    // passed over, and a changed serial shows that the entry now belongs to a different
    // subscription.
    if (entry == nullptr || entry->serial != t.serial || entry->active == 0) continue;
    Link* subscriber = entry->subscriber;
    if (!ValidObjectRef(subscriber, entry->subscriberId)) continue;
    subscriber->NoteChanged(t.index);
  }
}

}  // namespace

TypeTag Notify::GetTag() const { return kTagNotify; }

void Notify::Delete() {
  if (entries != nullptr) {
    // Only variables own a name in the string table, so subscriptions need nothing released.
    // Subscribers are not told that the table goes.
    for (int16_t i = 0; i < entryCount; ++i) {
      if (entries[i].kind == kNoteVariable) StrTblErase(entries[i].name);
    }
    MemReleasePtr(entries);
    entries = nullptr;
  }
  entryCount = 0;
  DeleteBlock();
}

CObject* Notify::Clone() const { return nullptr; }

// Given a subscription's index, this still switches every subscription of its variable, not just
// that one. Subscriptions hooked later start active whatever was set here.
void Notify::SetNoteActive(int16_t index, int32_t value) {
  int16_t variable = VariableOf(this, index);
  if (variable < 0) return;
  int16_t s = entries[variable].firstSubscription;
  for (int32_t guard = 0; s >= 0 && guard < entryCount; ++guard) {
    NoteEntry* entry = EntryOf(this, s, kNoteSubscription);
    if (entry == nullptr) break;
    entry->active = value;
    s = entry->next;
  }
  if (value != 0) ++gHearingChanges;
}

// For a variable the answer is the flag of its newest subscription alone, or 0 without any. If two
// are switched off and a third is then hooked, the variable answers 1 although the older two stay
// silent.
int32_t Notify::IsNoteActive(int16_t index) const {
  if (const NoteEntry* s = EntryOf(this, index, kNoteSubscription); s != nullptr) return s->active;
  const NoteEntry* v = EntryOf(this, index, kNoteVariable);
  if (v == nullptr) return 0;
  const NoteEntry* newest = EntryOf(this, v->firstSubscription, kNoteSubscription);
  return newest != nullptr ? newest->active : 0;
}

int32_t SetNotifyEntryCountSetting(int32_t count) {
  // Entry indexes are int16_t, so 32767 is the largest count they can run through. The setting
  // affects tables made afterwards; existing ones keep their size.
  if (count < 1 || count > 32767) return 1;
  gEntryCountSetting = static_cast<int16_t>(count);
  return 0;
}

int16_t GetNotifyEntryCountSetting() { return gEntryCountSetting; }

Notify* NewNotify() {
  Notify* notify = CObject::New<Notify>();
  if (notify == nullptr) return nullptr;
  AllocNotes(notify, gEntryCountSetting);
  // AllocNotes reports nothing, so a null entry block is the sign that the allocation failed.
  if (notify->entries == nullptr) {
    notify->Delete();
    return nullptr;
  }
  return notify;
}

Notify* CurrentNotify() {
  CObject* object = GetNotify();
  // Asked on every published note (each attach and detach of a node): the table
  // found last is checked by its id, the cheap form of the registry's test.
  static const CObject* known = nullptr;
  static ObjectId knownId = 0;
  // An object at the remembered address must also match the remembered id; otherwise the full type
  // test below runs again.
  if (object != nullptr && object == known && ValidObjectRef(object, knownId)) return static_cast<Notify*>(object);
  if (!ObjectDerivesFrom(object, kTagNotify)) return nullptr;
  known = object;
  knownId = IdOfObject(object);
  return static_cast<Notify*>(object);
}

void AllocNotes(Notify* notify, int16_t count) {
  if (notify == nullptr || notify->entries != nullptr || count <= 0) return;
  // The block comes zero-filled: every entry starts free.
  void* block = MemNewPtr(static_cast<int32_t>(sizeof(NoteEntry)) * count);
  if (block == nullptr) return;
  notify->entries = static_cast<NoteEntry*>(block);
  notify->entryCount = count;
}

// The name is copied but the data pointer is stored as given. Duplicates are not refused: with two
// variables of the same type and name, HookNote finds the one with the lower index.
int16_t AddNote(Notify* notify, const char* name, void* data, TypeTag type) {
  if (notify == nullptr || name == nullptr) return -1;
  int16_t index = TakeFreeEntry(notify);
  if (index < 0) return -1;
  const char* copy = StrTblSave(name);
  if (copy == nullptr) {
    notify->entries[index] = NoteEntry{};
    return -1;
  }
  NoteEntry& v = notify->entries[index];
  v.kind = kNoteVariable;
  v.firstSubscription = -1;
  v.data = data;
  v.name = copy;
  v.type = type;
  return index;
}

void RemoveNote(Notify* notify, int16_t index) {
  NoteEntry* v = EntryOf(notify, index, kNoteVariable);
  if (v == nullptr) return;
  // Each Unhook moves the variable's first subscription on to the next, so the loop takes the head
  // until none is left. The subscribers are not called, and their indexes become free for later
  // notes.
  for (int32_t guard = 0; v->firstSubscription >= 0 && guard < notify->entryCount; ++guard) {
    if (EntryOf(notify, v->firstSubscription, kNoteSubscription) == nullptr) break;
    Unhook(notify, v->firstSubscription);
  }
  StrTblErase(v->name);
  *v = NoteEntry{};
}

int16_t HookNote(Notify* notify, Link* subscriber, TypeTag type, const char* name) {
  if (notify == nullptr || notify->entries == nullptr || name == nullptr) return -1;
  int16_t variable = -1;
  for (int16_t i = 0; i < notify->entryCount; ++i) {
    const NoteEntry& e = notify->entries[i];
    if (e.kind == kNoteVariable && e.type == type && std::strncmp(e.name, name, kNoteNameCompare) == 0) {
      variable = i;
      break;
    }
  }
  if (variable < 0) return -1;
  int16_t index = TakeFreeEntry(notify);
  if (index < 0) return -1;
  NoteEntry& v = notify->entries[variable];
  NoteEntry& s = notify->entries[index];
  s.kind = kNoteSubscription;
  s.active = 1;
  s.variable = variable;
  s.previous = -1;
  // New subscriptions go to the head, so Tell calls the newest first: after hooking entry 1 and
  // then entry 2, the order is 2, 1.
  s.next = v.firstSubscription;
  s.subscriber = subscriber;
  s.subscriberId = IdOfObject(subscriber);
  if (v.firstSubscription >= 0) notify->entries[v.firstSubscription].previous = index;
  v.firstSubscription = index;
  // The count moves when a subscription is hooked or switched on, not when one is unhooked or
  // switched off, so an unchanged count means that no variable has gained a listener.
  ++gHearingChanges;
  return index;
}

uint32_t NoteHearingChanges() { return gHearingChanges; }

bool NoteHasActiveSubscription(const Notify* notify, int16_t index) {
  const int16_t variable = VariableOf(notify, index);
  if (variable < 0) return false;
  int16_t s = notify->entries[variable].firstSubscription;
  for (int32_t guard = 0; s >= 0 && guard < notify->entryCount; ++guard) {
    const NoteEntry* entry = EntryOf(notify, s, kNoteSubscription);
    if (entry == nullptr) break;
    if (entry->active != 0) return true;
    s = entry->next;
  }
  return false;
}

void UnhookNote(Notify* notify, int16_t index) {
  if (EntryOf(notify, index, kNoteSubscription) == nullptr) return;
  Unhook(notify, index);
}

// List indexes are never negative, so -1 skips nobody.
void NotifyNote(Notify* notify, int16_t index) { Tell(notify, index, -1); }

// Meant for a subscription's index, whose own link is then left out; a variable's index is not in
// the list, so all active subscribers are told.
void NotifyNoteOthers(Notify* notify, int16_t index) { Tell(notify, index, index); }

TypeTag GetNoteType(const Notify* notify, int16_t index) {
  int16_t variable = VariableOf(notify, index);
  return variable >= 0 ? notify->entries[variable].type : 0;
}

// Null stands both for an index that names no variable and for a variable stored with null data.
void* GetNoteData(const Notify* notify, int16_t index) {
  int16_t variable = VariableOf(notify, index);
  return variable >= 0 ? notify->entries[variable].data : nullptr;
}
