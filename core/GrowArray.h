#pragma once
// A growable array of fixed-size elements in one memory handle. Growth goes by the
// grow step; removal moves the last element into the hole (order is not kept) and
// gives memory back when much of it is unused.
//
// When growing fails for lack of memory the array keeps its elements, the new one is
// not added and the memory error stays pending.

#include <cstdint>

#include "core/CObject.h"
#include "platform/korvath/Memory.h"

class GrowArray : public CObject {
 public:
  GrowArray() = default;

  void Init() override;
  // Unlocks the handle when locked and releases it.
  void Delete() override;
  // A copy with its own handle: a copy sharing it would release it twice.
  CObject* Clone() const override;

  int32_t count = 0;
  int32_t capacity = 0;
  int32_t elementSize = 0;
  int32_t growStep = 0;
  MemHandle elements = 0;
};

// A new, initialised array; null when memory runs out.
GrowArray* NewGrowArray(int32_t elementSize, int32_t growStep);

// A grow step below 1 becomes 1; the handle holds grow-step elements (capacity 0
// when it cannot be made).
void InitArray(GrowArray* array, int32_t elementSize, int32_t growStep);
// Copies the element behind the last one. 1, or 0 when it could not be added.
int32_t ArrayAppend(GrowArray* array, const void* element);
// Inserts at the index (below 0: at 0; beyond the count: appended). 1 or 0.
int32_t ArrayInsert(GrowArray* array, int32_t index, const void* element);
// Room for n more zero-filled elements; the count stays. 1 or 0.
int32_t ArrayGrow(GrowArray* array, int32_t n);
// Removes an element by moving the last one into its place.
void ArrayRemove(GrowArray* array, int32_t index);
// Empty, with the capacity of one grow step.
void ArrayReset(GrowArray* array);
// The address of an element (null outside 0..count-1); valid until the array changes.
void* ArrayElementPtr(const GrowArray* array, int32_t index);
