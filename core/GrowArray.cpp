/*
 * Keeps fixed-size elements packed in a resizable memory handle: slots 0..count-1 are in use, and
 * capacity is the number the handle has room for. Append and insert go through MakeRoom before
 * they write, and later changes of size go through ResizeTo, which leaves capacity for its callers
 * to update on success. A handle of 0 means no storage, and growing never creates one.
 */
#include "core/GrowArray.h"

#include <cstring>

namespace {

// Take the address after a resize, not before: the resize may replace the handle.
uint8_t* Bytes(const GrowArray* array) { return static_cast<uint8_t*>(MemHandleDref(array->elements)); }

size_t Offset(const GrowArray* array, int32_t index) {
  return static_cast<size_t>(index) * static_cast<size_t>(array->elementSize);
}

// Resizes the handle to `capacity` elements; false (nothing changed, memory error
// pending) when it cannot.
bool ResizeTo(GrowArray* array, int32_t capacity) {
  // Computed in 64 bits: 70000 elements of 40000 bytes make 2800000000, too much for int32_t, and
  // are refused below.
  const int64_t bytes = static_cast<int64_t>(capacity) * array->elementSize;
  if (bytes > INT32_MAX) return false;
  MemHandle h = array->elements;
  if (MemHandleResize(&h, static_cast<int32_t>(bytes)) != 0) return false;
  array->elements = h;
  return true;
}

// Room for one more element.
bool MakeRoom(GrowArray* array) {
  if (array->count < array->capacity) return true;
  if (array->elements == 0) return false;
  if (!ResizeTo(array, array->capacity + array->growStep)) return false;
  array->capacity += array->growStep;
  return true;
}

}  // namespace

void GrowArray::Init() {}

void GrowArray::Delete() {
  if (elements != 0) {
    while (MemLocked(elements) > 0) MemHandleUnlock(elements);
    MemHandleRelease(elements);
  }
  DeleteBlock();
}

CObject* GrowArray::Clone() const {
  GrowArray* copy = CloneBlock(*this);
  if (copy == nullptr) return nullptr;
  if (elements != 0) {
    copy->elements = MemHandleClone(elements);
    if (copy->elements == 0) {
      // The handle is 0 here, so Delete skips the release and frees only the copy's block.
      copy->count = copy->capacity = 0;
      copy->Delete();
      return nullptr;
    }
  }
  return copy;
}

GrowArray* NewGrowArray(int32_t elementSize, int32_t growStep) {
  auto* array = CObject::New<GrowArray>();
  if (array == nullptr) return nullptr;
  InitArray(array, elementSize, growStep);
  if (array->elements == 0) {
    array->Delete();
    return nullptr;
  }
  return array;
}

void InitArray(GrowArray* array, int32_t elementSize, int32_t growStep) {
  if (growStep <= 0) growStep = 1;
  if (elementSize < 0) elementSize = 0;
  array->elementSize = elementSize;
  array->growStep = growStep;
  array->count = 0;
  array->capacity = growStep;
  const int64_t bytes = static_cast<int64_t>(growStep) * elementSize;
  array->elements = bytes <= INT32_MAX ? MemNewHandle(static_cast<int32_t>(bytes)) : 0;
  // With capacity 0 MakeRoom finds no free slot, sees the zero handle and refuses, so nothing is
  // written through it.
  if (array->elements == 0) array->capacity = 0;
}

int32_t ArrayAppend(GrowArray* array, const void* element) {
  if (!MakeRoom(array)) return 0;
  std::memcpy(Bytes(array) + Offset(array, array->count), element, static_cast<size_t>(array->elementSize));
  ++array->count;
  return 1;
}

int32_t ArrayInsert(GrowArray* array, int32_t index, const void* element) {
  if (index < 0) index = 0;
  if (index >= array->count) return ArrayAppend(array, element);
  if (!MakeRoom(array)) return 0;
  uint8_t* bytes = Bytes(array);
  // The ranges overlap, hence memmove: with count 5 and index 2, the elements in slots 2..4 move
  // to 3..5.
  std::memmove(bytes + Offset(array, index + 1), bytes + Offset(array, index),
               Offset(array, array->count - index));
  std::memcpy(bytes + Offset(array, index), element, static_cast<size_t>(array->elementSize));
  ++array->count;
  return 1;
}

int32_t ArrayGrow(GrowArray* array, int32_t n) {
  if (array->elements == 0 || n <= 0) return 0;
  if (!ResizeTo(array, array->capacity + n)) return 0;
  // capacity still has its old value here: growing 10 by 5 clears slots 10..14.
  std::memset(Bytes(array) + Offset(array, array->capacity), 0, Offset(array, n));
  array->capacity += n;
  return 1;
}

void ArrayRemove(GrowArray* array, int32_t index) {
  if (index < 0 || index >= array->count) return;
  // The last element leaves no hole. This path returns before the shrink test, so the capacity
  // stays.
  if (index == array->count - 1) {
    --array->count;
    return;
  }
  uint8_t* bytes = Bytes(array);
  std::memcpy(bytes + Offset(array, index), bytes + Offset(array, array->count - 1),
              static_cast<size_t>(array->elementSize));
  --array->count;
  // With growStep 8, capacity 24 and 15 elements left, 9 slots are unused, more than 8, so the
  // array shrinks to 8 / 2 + 15 = 19. The 4 spare slots let the next appends go without a resize.
  if (array->growStep < array->capacity - array->count) {
    const int32_t smaller = array->growStep / 2 + array->count;
    // Giving memory back may fail harmlessly: the array then keeps its room.
    if (ResizeTo(array, smaller)) array->capacity = smaller;
  }
}

void ArrayReset(GrowArray* array) {
  array->count = 0;
  if (array->elements == 0) return;
  while (MemLocked(array->elements) > 0) MemHandleUnlock(array->elements);
  // If the resize fails, capacity keeps its old value, which still matches the handle.
  if (ResizeTo(array, array->growStep)) array->capacity = array->growStep;
}

void* ArrayElementPtr(const GrowArray* array, int32_t index) {
  if (array->elements == 0 || index < 0 || index >= array->count) return nullptr;
  return Bytes(array) + Offset(array, index);
}
