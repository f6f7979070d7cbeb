/*
 * Stores each distinct byte string once in a chained hash table, so that equal keys share one
 * address, and attaches a number or pointer to each. Entries come from an allocator private to the
 * table and stay until Destroy, which ends the life of the keys handed out. The value field is
 * shared by all uses: numbering, reading and clearing overwrite it, and the index behind
 * StringById is rebuilt when next needed.
 */
#include "render/plugin/RuvStringTable.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "render/plugin/RuvAllocator.h"
#include "render/plugin/RuvFileStream.h"

RuvStringTable* RuvStringTable::Create() {
  auto* table = new (std::nothrow) RuvStringTable();
  if (table == nullptr) return nullptr;
  table->allocator_ = NewRuvAllocator(4096, 256);
  if (table->allocator_ == nullptr) {
    delete table;
    return nullptr;
  }
  return table;
}

void RuvStringTable::Destroy(RuvStringTable* table) {
  if (table == nullptr) return;
  for (RuvStringEntry* head : table->buckets_) {
    while (head != nullptr) {
      RuvStringEntry* next = head->next;
      RuvFree(table->allocator_, head);
      head = next;
    }
  }
  RuvAllocatorRelease(table->allocator_);
  delete table;
}

// Wraps modulo 2^32. "ab" without its zero gives 97 * 33 + 98 = 3299, bucket 33; with its zero it
// gives 108867, bucket 24, so callers must agree on counting the zero.
uint32_t RuvStringTable::Hash(const void* bytes, uint32_t length) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  uint32_t h = 0;
  for (uint32_t i = 0; i < length; ++i) h = h * 33u + b[i];
  return h;
}

RuvStringEntry* RuvStringTable::Find(const void* bytes, uint32_t length) const {
  if (length > kRuvMaxKey) return nullptr;
  for (RuvStringEntry* e = buckets_[Hash(bytes, length) % kRuvStringBuckets]; e != nullptr;
       e = e->next) {
    if (e->length == length && std::memcmp(e->key, bytes, length) == 0) return e;
  }
  return nullptr;
}

RuvStringEntry* RuvStringTable::InternBytes(const void* bytes, uint32_t length) {
  if (length > kRuvMaxKey) return nullptr;
  if (RuvStringEntry* found = Find(bytes, length)) return found;
  // The extra byte is the spare zero after the key. Neither it nor value is set here, so both
  // depend on RuvAlloc returning zeroed memory.
  auto* e = static_cast<RuvStringEntry*>(
      RuvAlloc(allocator_, static_cast<uint32_t>(offsetof(RuvStringEntry, key)) + length + 1));
  if (e == nullptr) return nullptr;
  e->length = static_cast<uint16_t>(length);
  if (length > 0) std::memcpy(e->key, bytes, length);
  const uint32_t bucket = Hash(bytes, length) % kRuvStringBuckets;
  e->next = buckets_[bucket];
  buckets_[bucket] = e;
  idIndexValid_ = false;
  return e;
}

// Steps back from the key to its entry, so it is valid only for the start of a key held by a
// table.
RuvStringEntry* RuvStringTable::EntryOf(const char* key) {
  return reinterpret_cast<RuvStringEntry*>(const_cast<char*>(key) - offsetof(RuvStringEntry, key));
}

const char* RuvStringTable::InternKey(const char* text) {
  if (text == nullptr) return nullptr;
  // Memory of the table's own allocator is taken to be an interned key and returned without
  // hashing.
  if (RuvAllocatorOwns(allocator_, text)) return text;
  const size_t length = std::strlen(text) + 1;
  // The zero counts: 259 characters just fit, 260 do not.
  if (length > kRuvMaxKey) return nullptr;
  RuvStringEntry* e = InternBytes(text, static_cast<uint32_t>(length));
  return e == nullptr ? nullptr : e->key;
}

// A miss adds the key; use Find to look without adding.
const char* RuvStringTable::LookupValue(const void* bytes, uint32_t length, uintptr_t* value) {
  RuvStringEntry* e = InternBytes(bytes, length);
  if (e == nullptr) return nullptr;
  if (value != nullptr) *value = e->value;
  return e->key;
}

bool RuvStringTable::SetValue(const void* bytes, uint32_t length, uintptr_t value) {
  RuvStringEntry* e = InternBytes(bytes, length);
  if (e == nullptr) return false;
  e->value = value;
  idIndexValid_ = false;
  return true;
}

void RuvStringTable::ClearValues() {
  for (RuvStringEntry* e : buckets_)
    for (; e != nullptr; e = e->next) e->value = 0;
  idIndexValid_ = false;
}

// Overwrites whatever the values held, so a table that maps paths to dictionaries would lose them.
uint32_t RuvStringTable::NumberStrings() {
  uint32_t id = 0;
  for (RuvStringEntry* e : buckets_)
    for (; e != nullptr; e = e->next) e->value = ++id;
  idIndexValid_ = false;
  return id;
}

const char* RuvStringTable::StringById(uint32_t id) {
  if (id == 0) return nullptr;
  if (!idIndexValid_) {
    byId_.clear();
    for (RuvStringEntry* e : buckets_) {
      for (; e != nullptr; e = e->next) {
        // Slot 0 stays unused because 0 means no id. Ids 1 and 5 alone give six slots, with 2 to 4
        // null.
        if (e->value == 0 || e->value > 0x7FFFFFFF) continue;
        if (e->value >= byId_.size()) byId_.resize(e->value + 1, nullptr);
        byId_[e->value] = e;
      }
    }
    idIndexValid_ = true;
  }
  if (id >= byId_.size() || byId_[id] == nullptr) return nullptr;
  return byId_[id]->key;
}

// Renumbers first, so ids taken from entries earlier are stale. The record for "ab" is a 4-byte
// id, a 2-byte length of 3 and 3 bytes of text.
bool RuvStringTable::WriteStrings(RuvFileStream* stream) {
  const uint32_t count = NumberStrings();
  if (stream->WriteU32(count) != 0) return false;
  for (RuvStringEntry* e : buckets_) {
    for (; e != nullptr; e = e->next) {
      if (stream->WriteU32(static_cast<uint32_t>(e->value)) != 0 ||
          stream->WriteU16(e->length) != 0 || stream->Write(e->key, e->length) != 0)
        return false;
    }
  }
  return true;
}

// Old values are cleared so that only ids from the stream remain, while keys already interned keep
// their addresses. A failure midway leaves the records read so far in the table.
uint32_t RuvStringTable::ReadStrings(RuvFileStream* stream) {
  ClearValues();
  int32_t count = 0;
  if (uint32_t r = stream->ReadI32(&count)) return r;
  if (count < 0) return kRuvIoFailed;
  char text[kRuvMaxKey];
  for (int32_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    uint16_t length = 0;
    if (uint32_t r = stream->ReadU32(&id)) return r;
    if (uint32_t r = stream->ReadU16(&length)) return r;
    // Ids are the record numbers; a text is zero-ended and fits a key.
    if (id < 1 || id > static_cast<uint32_t>(count) || length < 1 || length > kRuvMaxKey)
      return kRuvIoFailed;
    if (uint32_t r = stream->Read(text, length)) return r;
    if (text[length - 1] != 0) return kRuvIoFailed;
    if (!SetValue(text, length, id)) return kRuvOutOfMemory;
  }
  return 0;
}
