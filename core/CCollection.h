#pragma once
// A growable list of pointers kept in one memory handle. The handle is locked only
// inside each operation, so an item address must not be kept across operations.
// Items are usually objects (the delete operations call their Delete); a null item
// is allowed and skipped. Property lists keep memory handles in the slots instead.

#include <cstdint>

#include "core/CObject.h"
#include "platform/korvath/Memory.h"

inline constexpr int32_t kPtrListGrowStep = 8;

class CCollection : public CObject {
 public:
  CCollection() = default;
  CCollection(const CCollection& source);

  TypeTag GetTag() const override;
  // PtrListFree: releases the handle and the list, not the items.
  void Delete() override;
  // A list of its own: the copy gets its own item handle; null when that fails.
  CObject* Clone() const override;
  // Removes the first equal pointer; the last item takes its place.
  virtual void RemoveItem(void* item);

  int32_t count = 0;
  int32_t growStep = kPtrListGrowStep;
  int32_t capacity = 0;
  MemHandle items = 0;  // capacity pointer slots; 0 until the first growth

 protected:
  ~CCollection() override;
  // Gives the copy its own item handle; false (the copy left empty) when that fails.
  bool CopyItemsFrom(const CCollection& source);
  // Lowers the capacity by one step when the list has shrunk well below it.
  void ShrinkAfterRemove();
};

// The operations of pointer lists, on any CCollection or CList.
void PtrListInit(CCollection* list);
// Appends the item, growing by one step when full. Answers 0, or non-zero when the
// list could not grow: the item is not stored and class 1 is pending.
int32_t PtrListAppend(CCollection* list, void* item);
// Enlarges the capacity by one step. Answers 0, or non-zero (class 1 pending).
int32_t PtrListGrow(CCollection* list);
int32_t PtrListCount(const CCollection* list);
// 0-based index of the first equal pointer, -1 when absent.
int32_t PtrListIndexOf(const CCollection* list, const void* item);
int32_t PtrListContains(const CCollection* list, const void* item);
// The visitors run while the handle is locked: they must not add or remove items.
void PtrListForEach(const CCollection* list, void (*function)(void* item));
void PtrListForEachWith(const CCollection* list, void (*function)(void* item, void* value), void* value);
void* PtrListFindFirst(const CCollection* list, int32_t (*test)(void* item));
// Deletes every non-null item, then empties the list and releases its handle.
void PtrListClear(CCollection* list);
// Deletes every non-null item, then the list itself.
void PtrListDeleteAll(CCollection* list);
// Releases the handle and frees the list; the items are not touched.
void PtrListFree(CCollection* list);
// The item at a 0-based index, null outside the list.
void* PtrListItemAt(const CCollection* list, int32_t index);
