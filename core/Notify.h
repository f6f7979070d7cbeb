#pragma once
// The shared-variable table. A publisher enters a variable (a name, a four-character
// type and the address of the value, which stays in the publisher's memory); any
// Link subscribes to it by type and name; when the publisher has changed the value
// it notifies, and every active subscriber's NoteChanged runs, newest subscription
// first. There is one table for the program (GetNotify).
//
// Entries live in one block allocated once; indexes are 16-bit, -1 for none. An
// index that is negative, not below the entry count or of the wrong kind makes an
// operation do nothing (or answer 0 or null).

#include <cstdint>

#include "core/CObject.h"

class Link;

// The default of the entry-count setting; indexes are 16-bit, so 32767 at most.
inline constexpr int16_t kNotifyEntryCount = 250;
// Names are compared in their first this many characters.
inline constexpr int32_t kNoteNameCompare = 256;
// Entry kinds.
inline constexpr int32_t kNoteFree = 0;
inline constexpr int32_t kNoteVariable = 1;
inline constexpr int32_t kNoteSubscription = 2;
// A full table is no error (scripts that hook variables must go on running); the
// refusal is only traced, under this flag.
inline constexpr int32_t kNotifyTraceFlag = 1;

// One entry. A variable uses firstSubscription, data, name and type; a subscription
// uses active, variable, previous (newer), next (older) and subscriber.
struct NoteEntry {
  int32_t kind;
  int16_t firstSubscription;
  void* data;
  const char* name;  // a copy kept in the string table
  TypeTag type;
  int32_t active;
  int16_t variable;
  int16_t previous;
  int16_t next;
  Link* subscriber;
  ObjectId subscriberId;  // checked with subscriber before it is told
  // Given anew each time the entry is taken, so a notification under way can tell
  // the subscription it started with from a later one in the same entry.
  uint32_t serial;
};

class Notify : public CObject {
 public:
  Notify() = default;

  TypeTag GetTag() const override;
  // Erases every variable's name, frees the entries, then the object.
  void Delete() override;
  // Never copied: the copy would free the same entries. Answers null.
  CObject* Clone() const override;

  // Sets the active flag of every subscription of the variable that the index
  // names, directly or through one of its subscriptions.
  virtual void SetNoteActive(int16_t index, int32_t value);
  // A subscription's flag; for a variable its newest subscription's, 0 when none.
  virtual int32_t IsNoteActive(int16_t index) const;

  NoteEntry* entries = nullptr;
  int16_t entryCount = 0;
  uint32_t lastSerial = 0;
};

// The entry-count setting the application makes its table with. Answers 0, or
// non-zero for a count outside 1..32767 (the setting is then unchanged).
int32_t SetNotifyEntryCountSetting(int32_t count);
int16_t GetNotifyEntryCountSetting();

// A new table with the setting's entries; null when memory runs out.
Notify* NewNotify();
// The program's table (GetNotify), or null when none is published.
Notify* CurrentNotify();
// A count that moves whenever a subscription may start hearing: one is hooked or
// switched on. Who skips telling a variable that had no one to hear watches it.
uint32_t NoteHearingChanges();
// True when a subscription of the variable (an index naming it directly or through
// one of its subscriptions) would be told now.
bool NoteHasActiveSubscription(const Notify* notify, int16_t index);

// Allocates count free entries; nothing when entries exist or the count is not
// positive; entryCount stays 0 when the allocation fails (class 1 pending).
void AllocNotes(Notify* notify, int16_t count);
// Enters a variable in the lowest free entry, keeping a copy of the name. Answers its
// index, or -1 when the name cannot be kept or the table has no room (posting
// nothing; traced). Names are not checked for duplicates.
int16_t AddNote(Notify* notify, const char* name, void* data, TypeTag type);
// Frees the variable and every subscription to it.
void RemoveNote(Notify* notify, int16_t index);
// Subscribes to the first variable (lowest index) of the type and name. Answers the
// subscription's index; -1 when no such variable exists, or when the table has no
// room (as by AddNote).
int16_t HookNote(Notify* notify, Link* subscriber, TypeTag type, const char* name);
void UnhookNote(Notify* notify, int16_t index);
// Tells every active subscriber of the variable (the index names it or one of its
// subscriptions), newest first, each with its own subscription index. The
// subscriptions are those of when the call began: one unhooked meanwhile (by its
// own subscriber or another) is not told, one hooked meanwhile waits for the next
// notification.
void NotifyNote(Notify* notify, int16_t index);
// The same, leaving out the subscription of the given index.
void NotifyNoteOthers(Notify* notify, int16_t index);
// The variable's type and the address of its value (the index may name one of its
// subscriptions); 0 and null when invalid.
TypeTag GetNoteType(const Notify* notify, int16_t index);
void* GetNoteData(const Notify* notify, int16_t index);
