#pragma once
// A deferred task: an object whose DoChore the application runs from its idle list
// (every idle pass, until removed) or its urgent list (once, before the next message,
// then deleted). The lists belong to the application, which installs them here when
// it starts; until then nothing is queued.

#include <cstdint>

#include "core/CObject.h"

inline constexpr TypeTag kTagChore = MakeTag("CHOR");
// The time an idle chore is offered before it runs; it may lower it.
inline constexpr int32_t kChoreNoDeadline = 0x7FFFFFF;

class Chore : public CObject {
 public:
  Chore() = default;
  Chore(const Chore& source) = default;

  TypeTag GetTag() const override;
  CObject* Clone() const override;

  // Performs the chore. nextTime: the time the chore next wants, which it may lower.
  virtual void DoChore(int32_t* nextTime);
};

// The application's chore lists.
struct ChoreLists {
  // Appends to the urgent list, which owns the chore from then on.
  void (*queueUrgentChore)(Chore* chore);
  // The idle list does not own its chores.
  void (*addIdleChore)(Chore* chore);
  void (*removeIdleChore)(Chore* chore);
};
// Answers the table it replaces; null removes it.
const ChoreLists* SetChoreLists(const ChoreLists* lists);
const ChoreLists* GetChoreLists();

// Hands a non-null chore to the urgent list. Without the application's lists the
// chore could never run and is deleted at once.
void QueueUrgentChore(Chore* chore);
// Adds or removes a non-null chore on the idle list; nothing without the lists.
void AddIdleChore(Chore* chore);
void RemoveIdleChore(Chore* chore);
