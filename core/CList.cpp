/*
 * Adds order to the pointer list: removing and inserting shift the following items instead of
 * swapping in the last one. Positions given by callers are 1-based, while the slots and the
 * PtrList functions count from 0. Insertions first make room and then open a slot.
 */
#include "core/CList.h"

#include <cstring>

TypeTag CList::GetTag() const { return MakeTag("CLST"); }

CObject* CList::Clone() const {
  CList* copy = CloneBlock(*this);
  if (copy == nullptr) return nullptr;
  if (!copy->CopyItemsFrom(*this)) {
    copy->Delete();
    return nullptr;
  }
  return copy;
}

void CList::RemoveItem(void* item) {
  if (items == 0) return;
  int32_t index = PtrListIndexOf(this, item);
  if (index < 0) return;
  auto** slots = static_cast<void**>(MemHandleLock(items));
  --count;
  // Count is already lowered, so it gives the number of items behind the gap: removing index 1 of
  // 5 moves 3.
  std::memmove(slots + index, slots + index + 1, static_cast<size_t>(count - index) * sizeof(void*));
  slots[count] = nullptr;
  MemHandleUnlock(items);
  if (count == 0) {
    MemHandleRelease(items);
    items = 0;
    // Capacity must fall to 0 with the handle, or the next append would see free room, skip the
    // growth and fail.
    capacity = 0;
    return;
  }
  ShrinkAfterRemove();
}

void CListInit(CList* list) { PtrListInit(list); }

int32_t CListAppend(CList* list, void* item) { return PtrListAppend(list, item); }

namespace {

// Opens slot `index` (0..count) by moving the items from there up by one.
int32_t InsertSlot(CList* list, void* item, int32_t index) {
  auto** slots = static_cast<void**>(MemHandleLock(list->items));
  // The caller must have made room for one more item. At index equal to count nothing moves.
  std::memmove(slots + index + 1, slots + index, static_cast<size_t>(list->count - index) * sizeof(void*));
  slots[index] = item;
  MemHandleUnlock(list->items);
  ++list->count;
  return 0;
}

bool MakeRoom(CList* list) {
  if (list->count >= list->capacity) PtrListGrow(list);
  // The list itself is checked rather than the result of PtrListGrow.
  return list->items != 0 && list->count < list->capacity;
}

}  // namespace

int32_t CListInsertAfter(CList* list, void* item, void* after) {
  int32_t index = PtrListIndexOf(list, after);
  if (index < 0) return 1;
  if (!MakeRoom(list)) return 1;
  return InsertSlot(list, item, index + 1);
}

int32_t CListInsertAt(CList* list, void* item, int32_t position) {
  if (!MakeRoom(list)) return 1;
  // In a list of 4, position 0 or 1 gives index 0, 3 gives 2, and 99 is cut to 4.
  int32_t index = position > 1 ? position - 1 : 0;
  if (index > list->count) index = list->count;
  return InsertSlot(list, item, index);
}

void* CListFirst(const CList* list) { return PtrListItemAt(list, 0); }

void* CListGetAt(const CList* list, int32_t position) {
  if (position < 1 || position > list->count) return nullptr;
  return PtrListItemAt(list, position - 1);
}

int32_t CListPosition(const CList* list, const void* item) {
  int32_t index = PtrListIndexOf(list, item);
  return index < 0 ? -1 : index + 1;
}
