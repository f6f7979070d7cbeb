/*
 * Turns a record key and a field key into a byte span and copies data between that span and the
 * caller's buffer, and moves whole records to and from the current streams. The handle functions
 * lock the memory through WithHandle and pass its size as the limit, while the Mem functions pass
 * kNoLimit; both then share the same copy, read and write helpers. Single-field access goes
 * through FindSpan before any byte is copied. Descriptions come from FindDictRecord, whose memo of
 * the last hit is the only state kept between calls.
 */
#include "script/DictionaryAccess.h"

#include <cstring>

#include "core/GlobVars.h"
#include "core/LinkStream.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"
#include "script/DDEntry.h"

namespace {

// The memo holds an object id, not a pointer, so FindDictRecord resolves it anew on each use. Zero
// means that nothing is remembered.
ObjectId gMemoId = 0;
int32_t gMemoKey[2] = {0, 0};

// A record's field with its place: position of the first byte, bytes per element.
struct FieldSpan {
  DDEntry* field = nullptr;
  int64_t position = 0;
  int32_t length = 0;
};

DDEntry* AsEntry(CObject* object) { return dynamic_cast<DDEntry*>(object); }

int32_t RecordSize(const DDEntry* description) { return description->size; }

// Bytes of a field's data in the record stream; -1 for a block field without a size.
int32_t DataSize(const DDEntry* field) {
  switch (field->kind) {
    case kDictReal: return 8;
    case kDictLong: case kDictEnum: return 4;
    case kDictVector: return 24;
    case kDictColor: return 32;
    case kDictBytes: case kDictBytes5: case kDictBitmap: return field->size >= 0 ? field->size : -1;
    default: return 0;
  }
}

// The sum is made in 64 bits, so a 32-bit position plus a 32-bit length cannot wrap. A span that
// ends exactly at the limit is inside.
bool Inside(int64_t position, int64_t length, int64_t limit) {
  return position >= 0 && length >= 0 && position + length <= limit;
}

// The field of a record and the span of one element of it; false when the record,
// the field or the element cannot be had or would not lie inside the record.
bool FindSpan(const int32_t* recordKey, const int32_t* fieldKey, int32_t element, int32_t bufferSize,
              int64_t limit, FieldSpan* span) {
  if (recordKey == nullptr || fieldKey == nullptr) return false;
  DDEntry* description = FindDictRecord(recordKey);
  if (description == nullptr) return false;
  DDEntry* field = description->FindEntryByKey(fieldKey);
  // The record's own key can lead back to the description itself, which is not a field and has no
  // position.
  if (field == nullptr || field == description) return false;
  const int32_t position = DictFieldPosition(description, field);
  const int32_t length = field->size;
  // The buffer must hold a whole element, since the copy is always `length` bytes; a larger buffer
  // is filled only that far.
  if (position < 0 || length < 1 || length > bufferSize) return false;
  int64_t start = position;
  // For an array at position 16 with elements of 8 bytes, element 3 starts at 16 + 3 * 8 = 40, so
  // the record needs at least 48 bytes. Without the array flag `element` is ignored, even when
  // negative.
  if ((field->flags & kDictFlagArray) != 0) {
    if (element < 0) return false;
    start += static_cast<int64_t>(element) * length;
  }
  // Both bounds count: the description's size limits the layout, and `limit` is the memory really
  // there, which may be shorter than the description says.
  if (!Inside(start, length, RecordSize(description)) || !Inside(start, length, limit)) return false;
  span->field = field;
  span->position = start;
  span->length = length;
  return true;
}

// Stands for "size unknown" with plain memory. It is larger than any span FindSpan can produce, so
// only the description's size bounds the access.
constexpr int64_t kNoLimit = INT64_MAX / 4;

// The handle's bytes, locked while the action runs.
template <class Action>
int32_t WithHandle(MemHandle record, Action action) {
  if (record == 0 || !MemHandleValid(record)) return 0;
  const int32_t size = MemHandleSize(record);
  auto* bytes = static_cast<uint8_t*>(MemHandleLock(record));
  if (bytes == nullptr) return 0;
  // The action's 0 and a handle that cannot be used look the same to the caller. The pointer is
  // valid only until the unlock below, so an action must not keep it.
  const int32_t result = action(bytes, size);
  MemHandleUnlock(record);
  return result;
}

int32_t FieldCopyOut(const int32_t* recordKey, const int32_t* fieldKey, const uint8_t* record, int64_t limit,
                     void* destination, int32_t destinationSize, int32_t element) {
  FieldSpan span;
  // All checks come before the copy, so a refused read leaves the destination untouched.
  if (record == nullptr || destination == nullptr || !FindSpan(recordKey, fieldKey, element, destinationSize, limit, &span))
    return 0;
  std::memcpy(destination, record + span.position, static_cast<size_t>(span.length));
  return 1;
}

int32_t FieldCopyIn(const int32_t* recordKey, const int32_t* fieldKey, uint8_t* record, int64_t limit,
                    const void* source, int32_t sourceSize, int32_t element) {
  FieldSpan span;
  if (record == nullptr || source == nullptr || !FindSpan(recordKey, fieldKey, element, sourceSize, limit, &span))
    return 0;
  std::memcpy(record + span.position, source, static_cast<size_t>(span.length));
  return 1;
}

// ---- Whole records ----

void AddFieldBytes(DDEntry* field, void* user, int32_t) {
  // Runs once per entry of the walk: 8 bytes for the two key longs, then the data if the kind has
  // any. A block without a size adds only its key here, and WriteRecordBytes refuses it later.
  auto* total = static_cast<int64_t*>(user);
  *total += 8;
  if (field->kind >= kDictReal && (field->kind <= kDictBitmap || field->kind == kDictEnum)) {
    const int32_t n = DataSize(field);
    if (n > 0) *total += n;
  }
}

bool StreamFailed() { return ErrGet(kErrStreamIO) != 0; }

// Posts to the same error class that StreamFailed looks at, so bad contents show up like a failed
// transfer.
void PostBadData() {
  ErrRecord record{kSevError, kStreamErrBadData, kStreamErrBadData, 0, nullptr, 0};
  ErrSet(kErrStreamIO, &record);
}

// Writes the field's data from the record in the stream's byte order.
bool WriteFieldData(const uint8_t* data, const DDEntry* field, int32_t n) {
  switch (field->kind) {
    case kDictReal: case kDictVector: case kDictColor: {
      // Four doubles are enough for the largest of these kinds, the 32 bytes of a color. Copying
      // through locals avoids reading a double or long at an unaligned place in the record.
      double values[4];
      std::memcpy(values, data, static_cast<size_t>(n));
      return WriteReals(values, n / 8) == 0;
    }
    case kDictLong: case kDictEnum: {
      int32_t value;
      std::memcpy(&value, data, 4);
      return WriteLongs(&value, 1) == 0;
    }
    default:
      return n == 0 || WriteBytes(data, n) == 0;
  }
}

int32_t WriteRecordBytes(const int32_t* recordKey, const uint8_t* record, int64_t limit) {
  DDEntry* description = FindDictRecord(recordKey);
  if (description == nullptr || record == nullptr) return 0;
  int64_t total = 0;
  // The total goes in front of the fields, so a first walk adds it up and a second one writes.
  description->ForEachField(&AddFieldBytes, &total);
  // Takes off the 8 bytes counted for the description itself, whose key is not written. A record
  // with one real and one long gives 8 + 16 + 12 = 36, less 8 is 28, which is what the loop below
  // writes.
  total -= 8;
  if (total < 0 || total > INT32_MAX) return 0;
  auto total32 = static_cast<int32_t>(total);
  if (WriteLongs(&total32, 1) != 0) return 0;
  const int64_t size = RecordSize(description) < limit ? RecordSize(description) : limit;
  int64_t written = 0;
  for (DDEntry* f = description->FirstFieldNode(); f != nullptr && f != description; f = f->NextFieldNode()) {
    const int32_t n = DataSize(f);
    const int32_t position = DictFieldPosition(description, f);
    // Only fields with data need a place in the record; an entry without data is written as its
    // key alone.
    if (n < 0 || (n > 0 && (position < 0 || !Inside(position, n, size)))) return 0;
    if (WriteLongs(f->key, 2) != 0) return 0;
    if (n > 0 && !WriteFieldData(record + position, f, n)) return 0;
    if (StreamFailed()) return 0;
    written += 8 + n;
  }
  return written == total ? 1 : 0;
}

// Reads one field's data into the record (or, when the target is null, past it).
// With the older layout a long-stored real and a bitmap without its first four
// bytes are taken as they were written.
bool ReadFieldData(uint8_t* target, const DDEntry* field, int32_t n, bool oldLayout, int64_t* consumed) {
  // The stream holds four bytes here but the record takes eight, so `consumed` grows by 4. It
  // counts stream bytes throughout, because the keyed reader measures it against the stored total.
  if (oldLayout && field->kind == kDictReal && field->key[1] == kDictLongStoredRealKey) {
    int32_t value = 0;
    if (ReadLongs(&value, 1) != 0) return false;
    const double real = value;
    std::memcpy(target, &real, 8);
    *consumed += 4;
    return true;
  }
  switch (field->kind) {
    case kDictReal: case kDictVector: case kDictColor: {
      double values[4];
      if (ReadReals(values, n / 8) != 0) return false;
      std::memcpy(target, values, static_cast<size_t>(n));
      break;
    }
    case kDictLong: case kDictEnum: {
      int32_t value = 0;
      if (ReadLongs(&value, 1) != 0) return false;
      std::memcpy(target, &value, 4);
      break;
    }
    case kDictBitmap: {
      // For a field of 36 bytes in the older layout, 32 bytes are read to offset 4 and `consumed`
      // grows by 32; in the newer one all 36 are read and the first four then cleared.
      const int32_t skip = oldLayout && n >= 4 ? 4 : 0;
      if (n - skip > 0 && ReadBytes(target + skip, n - skip) != 0) return false;
      // The first four bytes hold a bitmap of the run that wrote them.
      if (n >= 4) std::memset(target, 0, 4);
      *consumed += n - skip;
      return true;
    }
    default:
      if (n > 0 && ReadBytes(target, n) != 0) return false;
      break;
  }
  *consumed += n;
  return true;
}

bool SkipInput(int64_t count) {
  if (count <= 0) return true;
  const int32_t stream = GetInputStream();
  const int64_t position = GetStreamPosition(stream);
  // Checked against the stream's length first, so a damaged total is reported as bad data instead
  // of moving the position past the end.
  if (position < 0 || count > GetStreamLength(stream) - position) {
    PostBadData();
    return false;
  }
  return SetStreamPosition(stream, position + count) == 0;
}

int32_t CurrentRecordVersion() {
  const int32_t version = StreamVersion();
  // A stream without a header read is one of this program's own.
  return version != 0 ? version : kLinkStreamVersion;
}

// The record from the current input stream into `record` (`limit` bytes).
int32_t ReadRecordBytes(DDEntry* description, uint8_t* record, int64_t limit, bool conversions) {
  const int32_t version = CurrentRecordVersion();
  // Only callers that ask for conversions get the older layout; the version alone does not switch
  // it on.
  const bool oldLayout = conversions && version < kDictRecordLayoutVersion;
  const int64_t size = RecordSize(description) < limit ? RecordSize(description) : limit;
  auto placeOf = [&](DDEntry* f, int32_t n) -> uint8_t* {
    const int32_t position = DictFieldPosition(description, f);
    if (n < 0 || position < 0 || !Inside(position, n, size)) return nullptr;
    return record + position;
  };

  // Without keys in the stream, the description's own field order decides which bytes belong to
  // which field, so it must match the order in which they were written.
  if (version <= kDictKeyedRecordVersion) {
    int64_t consumed = 0;
    for (DDEntry* f = description->FirstFieldNode(); f != nullptr && f != description && consumed < size;
         f = f->NextFieldNode()) {
      const int32_t n = DataSize(f);
      if (n == 0) continue;
      uint8_t* target = placeOf(f, n);
      if (target == nullptr || !ReadFieldData(target, f, n, oldLayout, &consumed)) return 0;
    }
    return 1;
  }

  int32_t total = 0;
  if (ReadLongs(&total, 1) != 0) return 0;
  if (total < 0) {
    PostBadData();
    return 0;
  }
  int64_t consumed = 0;
  // Fields are placed by key, so their order in the stream does not matter, and a field the stream
  // lacks keeps what the memory held before.
  while (consumed < total) {
    int32_t key[2] = {0, 0};
    if (ReadLongs(key, 2) != 0) return 0;
    consumed += 8;
    DDEntry* f = description->FindEntryByKey(key);
    // The stream stores no length per field, so one unknown field cannot be stepped over alone.
    // With a total of 28 and an unknown key after a 16-byte real, `consumed` is 24 and the last 4
    // bytes are skipped.
    if (f == nullptr || f == description || !IsDictFieldKind(f->kind)) {
      // A field this program does not know: what was read so far stands.
      return SkipInput(total - consumed) ? 1 : 0;
    }
    const int32_t n = DataSize(f);
    if (n == 0) continue;
    uint8_t* target = placeOf(f, n);
    if (target == nullptr) return 0;
    if (!ReadFieldData(target, f, n, oldLayout, &consumed)) return 0;
  }
  return 1;
}

}  // namespace

DDEntry* FindDictRecord(const int32_t* recordKey) {
  if (recordKey == nullptr || recordKey[0] == 0) return nullptr;
  if (gMemoId != 0 && gMemoKey[0] == recordKey[0] && gMemoKey[1] == recordKey[1]) {
    DDEntry* memo = AsEntry(static_cast<CObject*>(ObjectFromId(gMemoId)));
    // Kind and key are compared again because the object behind the id may be gone or changed
    // since; a mismatch drops the memo and searches afresh.
    if (memo != nullptr && memo->kind == kDictRecord && memo->key[0] == recordKey[0] && memo->key[1] == recordKey[1])
      return memo;
    gMemoId = 0;
  }
  DDEntry* description = nullptr;
  // The first dictionary with a record under the key wins, so a dynamic description hides a
  // built-in one. An entry of another kind under that key does not end the search.
  for (CObject* dict : {GetDynamicsDict(), GetBuiltinsDict()}) {
    DDEntry* d = AsEntry(dict);
    DDEntry* found = d != nullptr ? d->FindEntryByKey(recordKey) : nullptr;
    if (found != nullptr && found->kind == kDictRecord) {
      description = found;
      break;
    }
  }
  if (description == nullptr) return nullptr;
  // Only hits are remembered, so a key that failed is looked up again next time.
  gMemoId = RegisterObject(description);
  gMemoKey[0] = recordKey[0];
  gMemoKey[1] = recordKey[1];
  return description;
}

void ForgetDictRecordMemo() {
  gMemoId = 0;
  gMemoKey[0] = gMemoKey[1] = 0;
}

int32_t DictFieldPosition(const DDEntry* description, const DDEntry* field) {
  if (description == nullptr || field == nullptr || field == description) return -1;
  int64_t position = 0;
  const TNode* node = field;
  // Climbs from the field to the description: offset 4 inside a group at offset 16 gives 20.
  // Reaching the top without meeting the description means the field belongs elsewhere.
  while (node != nullptr && node != description) {
    const auto* entry = dynamic_cast<const DDEntry*>(node);
    if (entry == nullptr || entry->offset < 0) return -1;
    position += entry->offset;
    // Tested at each step, so the cast at the end cannot cut the sum.
    if (position > INT32_MAX) return -1;
    node = node->parent;
  }
  return node == description ? static_cast<int32_t>(position) : -1;
}

int32_t ReadDictField(const int32_t* recordKey, const int32_t* fieldKey, MemHandle record, void* destination,
                      int32_t destinationSize, int32_t element) {
  return WithHandle(record, [&](uint8_t* bytes, int32_t size) {
    return FieldCopyOut(recordKey, fieldKey, bytes, size, destination, destinationSize, element);
  });
}

int32_t WriteDictField(const int32_t* recordKey, const int32_t* fieldKey, MemHandle record, const void* source,
                       int32_t sourceSize, int32_t element) {
  return WithHandle(record, [&](uint8_t* bytes, int32_t size) {
    return FieldCopyIn(recordKey, fieldKey, bytes, size, source, sourceSize, element);
  });
}

int32_t ReadDictFieldMem(const int32_t* recordKey, const int32_t* fieldKey, const void* record, void* destination,
                         int32_t destinationSize, int32_t element) {
  return FieldCopyOut(recordKey, fieldKey, static_cast<const uint8_t*>(record), kNoLimit, destination,
                      destinationSize, element);
}

int32_t WriteDictFieldMem(const int32_t* recordKey, const int32_t* fieldKey, void* record, const void* source,
                          int32_t sourceSize, int32_t element) {
  return FieldCopyIn(recordKey, fieldKey, static_cast<uint8_t*>(record), kNoLimit, source, sourceSize, element);
}

int32_t WriteDictRecord(const int32_t* recordKey, MemHandle record) {
  return WithHandle(record, [&](uint8_t* bytes, int32_t size) { return WriteRecordBytes(recordKey, bytes, size); });
}

int32_t WriteDictRecordMem(const int32_t* recordKey, const void* record) {
  return WriteRecordBytes(recordKey, static_cast<const uint8_t*>(record), kNoLimit);
}

int32_t ReadDictRecord(const int32_t* recordKey, MemHandle* out) {
  if (out == nullptr) return 0;
  DDEntry* description = FindDictRecord(recordKey);
  if (description == nullptr || description->size < 0) return 0;
  MemHandle record = MemNewHandle(description->size);
  if (record == 0) return 0;
  const int32_t result = WithHandle(record, [&](uint8_t* bytes, int32_t size) {
    return ReadRecordBytes(description, bytes, size, false);
  });
  // `*out` is set only on success, and from then on the handle is the caller's to release.
  if (result == 0) {
    MemHandleRelease(record);
    return 0;
  }
  *out = record;
  return 1;
}

int32_t ReadDictRecordMem(const int32_t* recordKey, void* record) {
  DDEntry* description = FindDictRecord(recordKey);
  if (description == nullptr || record == nullptr) return 0;
  return ReadRecordBytes(description, static_cast<uint8_t*>(record), kNoLimit, true);
}

std::string BitmapFieldName(const void* field, int32_t size) {
  if (field == nullptr || size <= kBitmapFieldNameAt) return std::string();
  const char* name = static_cast<const char*>(field) + kBitmapFieldNameAt;
  // The length is bounded by the field, so a name that fills it without a terminator is still read
  // correctly.
  return std::string(name, strnlen(name, static_cast<size_t>(size - kBitmapFieldNameAt)));
}

void PutBitmapFieldName(void* field, int32_t size, const char* name) {
  if (field == nullptr || size <= 0) return;
  std::memset(field, 0, static_cast<size_t>(size));
  if (name == nullptr || size <= kBitmapFieldNameAt + 1) return;
  // One byte stays back for the terminator, which the clearing above has already set: a field of
  // 36 bytes takes at most 31 characters.
  const size_t room = static_cast<size_t>(size - kBitmapFieldNameAt - 1);
  std::memcpy(static_cast<char*>(field) + kBitmapFieldNameAt, name, strnlen(name, room));
}
