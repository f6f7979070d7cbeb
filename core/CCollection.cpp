/*
 * Keeps an unordered, growable array of pointers in a single memory handle, where count is the
 * used part and capacity the allocated part. Appending grows the handle by a step when it is full,
 * and removing may give a step back. The handle can move when resized, so the code resizes it
 * unlocked and fetches the slot address again for each access. Deleting the items first detaches
 * them from the list, while freeing the list leaves them alone.
 */
#include "core/CCollection.h"

#include <cstring>
#include <limits>
#include <vector>

#include "core/TypeTag.h"
#include "platform/korvath/Errors.h"

namespace {

constexpr int32_t kSlot = static_cast<int32_t>(sizeof(void*));

void** LockItems(const CCollection* list) {
  return static_cast<void**>(MemHandleLock(list->items));
}

}  // namespace

CCollection::CCollection(const CCollection& source)
    : CObject(source),
      count(source.count),
      growStep(source.growStep),
      capacity(source.capacity),
      items(0) {}

CCollection::~CCollection() {
  if (items != 0) MemHandleRelease(items);
}

TypeTag CCollection::GetTag() const { return MakeTag("CCLS"); }

void CCollection::Delete() { DeleteBlock(); }

bool CCollection::CopyItemsFrom(const CCollection& source) {
  items = 0;
  // The slots are copied, not the objects: both lists then point to the same items, and only one
  // of them may delete these.
  if (source.items != 0) items = MemHandleClone(source.items);
  if (source.items != 0 && items == 0) {
    count = 0;
    capacity = 0;
    return false;
  }
  return true;
}

CObject* CCollection::Clone() const {
  CCollection* copy = CloneBlock(*this);
  if (copy == nullptr) return nullptr;
  if (!copy->CopyItemsFrom(*this)) {
    copy->Delete();
    return nullptr;
  }
  return copy;
}

void CCollection::ShrinkAfterRemove() {
  // With a step of 8 and a capacity of 16, a count of 8 keeps the capacity and a count of 7 lowers
  // it to 8. The spare step avoids a resize at every add and remove around the boundary. If the
  // resize fails, the larger capacity simply stays.
  if (growStep + count < capacity) {
    MemHandle h = items;
    if (MemHandleResize(&h, (capacity - growStep) * kSlot) == 0) {
      items = h;
      capacity -= growStep;
    }
  }
}

void CCollection::RemoveItem(void* item) {
  int32_t index = PtrListIndexOf(this, item);
  if (index < 0) return;
  void** slots = LockItems(this);
  // Removing B from A, B, C, D gives A, D, C. When the item is itself the last one, it is copied
  // onto itself and then cleared.
  slots[index] = slots[count - 1];
  slots[count - 1] = nullptr;
  // Unlocked before shrinking, which may resize the handle.
  MemHandleUnlock(items);
  --count;
  ShrinkAfterRemove();
}

void PtrListInit(CCollection* list) {
  list->count = 0;
  list->growStep = kPtrListGrowStep;
  list->capacity = 0;
  // An existing handle is not released here, so the list must not own one when this is called.
  list->items = 0;
}

int32_t PtrListGrow(CCollection* list) {
  int32_t step = list->growStep > 0 ? list->growStep : kPtrListGrowStep;
  // Keeps the byte size within int32_t: with 8-byte slots and a step of 8, a capacity above
  // 268435447 is refused.
  if (list->capacity > std::numeric_limits<int32_t>::max() / kSlot - step) {
    ErrRecord record{kSevError, kMemErrBadSize, kMemErrBadSize, 0, nullptr, 0};
    ErrSet(kErrMemory, &record);
    return 1;
  }
  int32_t wanted = list->capacity + step;
  // The resize works on a local copy, so a failure leaves the list's handle and capacity as they
  // were.
  MemHandle h = list->items;
  if (h == 0) {
    h = MemNewHandle(wanted * kSlot);
    if (h == 0) return 1;
  } else if (MemHandleResize(&h, wanted * kSlot) != 0) {
    return 1;
  }
  list->items = h;
  // Only a handle that really grew raises the capacity.
  if (MemHandleSize(h) < wanted * kSlot) return 1;
  list->capacity = wanted;
  return 0;
}

int32_t PtrListAppend(CCollection* list, void* item) {
  if (list->count >= list->capacity && PtrListGrow(list) != 0) return 1;
  // Also catches a list that claims free capacity but has no handle.
  if (list->items == 0 || list->count >= list->capacity) return 1;
  void** slots = LockItems(list);
  slots[list->count] = item;
  MemHandleUnlock(list->items);
  ++list->count;
  return 0;
}

int32_t PtrListCount(const CCollection* list) { return list->count; }

int32_t PtrListIndexOf(const CCollection* list, const void* item) {
  if (list->items == 0 || list->count == 0) return -1;
  void** slots = LockItems(list);
  int32_t found = -1;
  for (int32_t i = 0; i < list->count; ++i) {
    // Pointers are compared, not contents; searching for null finds the first null slot.
    if (slots[i] == item) {
      found = i;
      break;
    }
  }
  MemHandleUnlock(list->items);
  return found;
}

int32_t PtrListContains(const CCollection* list, const void* item) {
  return PtrListIndexOf(list, item) >= 0 ? 1 : 0;
}

void* PtrListItemAt(const CCollection* list, int32_t index) {
  if (list->items == 0 || index < 0 || index >= list->count) return nullptr;
  return static_cast<void**>(MemHandleDref(list->items))[index];
}

void PtrListForEach(const CCollection* list, void (*function)(void* item)) {
  if (list->items == 0) return;
  void** slots = LockItems(list);
  // Null slots are passed on too, so the function must accept them.
  for (int32_t i = 0; i < list->count; ++i) function(slots[i]);
  MemHandleUnlock(list->items);
}

void PtrListForEachWith(const CCollection* list, void (*function)(void* item, void* value), void* value) {
  if (list->items == 0) return;
  void** slots = LockItems(list);
  for (int32_t i = 0; i < list->count; ++i) function(slots[i], value);
  MemHandleUnlock(list->items);
}

void* PtrListFindFirst(const CCollection* list, int32_t (*test)(void* item)) {
  if (list->items == 0) return nullptr;
  void** slots = LockItems(list);
  void* found = nullptr;
  for (int32_t i = 0; i < list->count; ++i) {
    if (test(slots[i]) != 0) {
      // A null answer can also mean that the test accepted a null slot.
      found = slots[i];
      break;
    }
  }
  MemHandleUnlock(list->items);
  return found;
}

namespace {

// Takes the items out before deleting them, so an item whose Delete touches this
// list finds it already empty.
std::vector<void*> TakeItems(CCollection* list) {
  std::vector<void*> taken;
  if (list->items != 0) {
    void** slots = LockItems(list);
    // The pointers are copied out because the handle is released before the first item is deleted.
    taken.assign(slots, slots + list->count);
    MemHandleUnlock(list->items);
    MemHandleRelease(list->items);
  }
  list->items = 0;
  list->count = 0;
  list->capacity = 0;
  return taken;
}

void DeleteItems(const std::vector<void*>& items) {
  for (void* item : items) {
    // The slot must hold the address of a CObject, and an object listed twice would be deleted
    // twice.
    if (item != nullptr) static_cast<CObject*>(item)->Delete();
  }
}

}  // namespace

void PtrListClear(CCollection* list) { DeleteItems(TakeItems(list)); }

void PtrListDeleteAll(CCollection* list) {
  // The items go first, while the list still exists for any Delete that refers to it.
  DeleteItems(TakeItems(list));
  list->Delete();
}

void PtrListFree(CCollection* list) { list->Delete(); }
