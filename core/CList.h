#pragma once
// The ordered pointer list: removing keeps the order of the others, and the handle
// is released when the last item goes.

#include <cstdint>

#include "core/CCollection.h"

class CList : public CCollection {
 public:
  CList() = default;
  CList(const CList& source) = default;

  TypeTag GetTag() const override;
  CObject* Clone() const override;
  void RemoveItem(void* item) override;
};

void CListInit(CList* list);
int32_t CListAppend(CList* list, void* item);  // as PtrListAppend
// Inserts the item right behind the first occurrence of `after`. Answers 0, or
// non-zero when `after` is absent or the list could not grow (nothing changes).
int32_t CListInsertAfter(CList* list, void* item, void* after);
// Inserts at a 1-based position: 1 or less in front, past the count at the end.
// Answers 0, or non-zero when the list could not grow (nothing changes).
int32_t CListInsertAt(CList* list, void* item, int32_t position);
void* CListFirst(const CList* list);
// The item at a 1-based position, null outside 1..count.
void* CListGetAt(const CList* list, int32_t position);
// The 1-based position of the first equal pointer, -1 when absent.
int32_t CListPosition(const CList* list, const void* item);
