/*
 * Keeps the pointer to the application's chore lists and forwards chores to them. The table is not
 * copied, so it must stay alive while it is installed.
 */
#include "core/Chore.h"

namespace {

const ChoreLists* gLists = nullptr;

}  // namespace

TypeTag Chore::GetTag() const { return kTagChore; }

CObject* Chore::Clone() const { return CloneBlock(*this); }

void Chore::DoChore(int32_t*) {}

const ChoreLists* SetChoreLists(const ChoreLists* lists) {
  const ChoreLists* previous = gLists;
  gLists = lists;
  return previous;
}

const ChoreLists* GetChoreLists() { return gLists; }

void QueueUrgentChore(Chore* chore) {
  if (chore == nullptr) return;
  if (gLists == nullptr || gLists->queueUrgentChore == nullptr) {
    // The caller has handed the chore over in either case and must not use it after this call.
    chore->Delete();
    return;
  }
  gLists->queueUrgentChore(chore);
}

void AddIdleChore(Chore* chore) {
  if (chore != nullptr && gLists != nullptr && gLists->addIdleChore != nullptr) gLists->addIdleChore(chore);
}

void RemoveIdleChore(Chore* chore) {
  if (chore != nullptr && gLists != nullptr && gLists->removeIdleChore != nullptr) gLists->removeIdleChore(chore);
}
