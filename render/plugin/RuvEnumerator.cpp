/*
 * Keeps a counted, singly linked list whose elements carry the link themselves, so adding one
 * needs no memory and cannot fail. For the same reason an element can stand in one list at a time,
 * and once in it. Add puts elements in front, which gives the newest first until Reverse is
 * called.
 */
#include "render/plugin/RuvEnumerator.h"

#include "render/plugin/RuvAllocator.h"
#include "render/plugin/RuvGuid.h"

namespace {
RuvResult EnumQuery(void*, const RuvGuid*, void** out) {
  if (out != nullptr) *out = nullptr;
  return kRuvNoInterface;
}
uint32_t EnumAddRef(void* self) { return ++static_cast<RuvEnumerator*>(self)->refs; }
uint32_t EnumRelease(void* self) {
  auto* list = static_cast<RuvEnumerator*>(self);
  if (--list->refs != 0) return list->refs;
  list->Clear();
  list->ops = static_cast<const RuvUnknownOps*>(RuvReleasedTable());
  RuvFree(list->allocator, list);
  return 0;
}
const RuvUnknownOps kEnumOps = {EnumQuery, EnumAddRef, EnumRelease};
}  // namespace

RuvEnumerator* RuvEnumerator::Create(RuvAllocator* allocator) {
  auto* list = static_cast<RuvEnumerator*>(RuvAlloc(allocator, sizeof(RuvEnumerator)));
  if (list == nullptr) return nullptr;
  list->ops = &kEnumOps;
  list->allocator = allocator;
  list->refs = 1;
  list->first = nullptr;
  return list;
}

void RuvEnumerator::Clear() {
  while (first != nullptr) {
    RuvListed* element = first;
    // The element is unlinked before its release, which may destroy it; the list is already
    // consistent when the element's own code runs.
    first = element->next;
    element->next = nullptr;
    RuvReleaseObject(element);
  }
}

void RuvEnumerator::Add(RuvListed* element) {
  element->next = first;
  first = element;
  RuvAddRefObject(element);
}

void RuvEnumerator::Reverse() {
  RuvListed* reversed = nullptr;
  while (first != nullptr) {
    RuvListed* element = first;
    first = element->next;
    element->next = reversed;
    reversed = element;
  }
  first = reversed;
}

int32_t RuvEnumerator::Remove(RuvListed* element) {
  // The link is the address of the pointer that leads to the element, so removing the first one
  // needs no special case.
  for (RuvListed** link = &first; *link != nullptr; link = &(*link)->next) {
    if (*link == element) {
      *link = element->next;
      element->next = nullptr;
      RuvReleaseObject(element);
      return 0;
    }
  }
  return -1;
}

int32_t RuvEnumerator::IndexOf(RuvListed* element, int32_t* index) const {
  int32_t i = 0;
  for (RuvListed* e = first; e != nullptr; e = e->next, ++i) {
    if (e == element) {
      if (index != nullptr) *index = i;
      return 0;
    }
  }
  return -1;
}

int32_t RuvEnumerator::First(RuvIterator* it) const {
  it->current = first;
  // The follower is read ahead, so the current element may be removed during a walk, but the one
  // after it must stay.
  it->next = first != nullptr ? first->next : nullptr;
  return first != nullptr ? 0 : -1;
}

int32_t RuvEnumerator::Next(RuvIterator* it) {
  it->current = it->next;
  it->next = it->current != nullptr ? it->current->next : nullptr;
  return it->current != nullptr ? 0 : -1;
}
