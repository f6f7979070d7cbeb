/*
 * Keeps a set of named, tagged values in one memory handle: a header with the entry count, then
 * entries of equal size, with fields reached by byte offset. Open checks the count against the
 * handle's size before entries of an existing set are touched. ReadMVar and WriteMVar carry a set
 * through the current streams field by field in the same order, so a change to one needs the same
 * change in the other.
 */
#include "platform/korvath/VarSet.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Stream.h"

namespace {

// Copies the bytes, since a field's offset need not be aligned for T.
template <typename T>
T Get(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The argument's type decides how many bytes are written, so it must match the field: an int32_t
// put at a 16-bit field would overwrite the next one.
template <typename T>
void Put(uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

// Clears the field first and copies at most size - 1 bytes, so the last byte stays zero: a 64-byte
// field holds 63 characters. Null text leaves it empty.
void PutText(uint8_t* at, const char* text, int32_t size) {
  std::memset(at, 0, static_cast<size_t>(size));
  if (text) std::strncpy(reinterpret_cast<char*>(at), text, static_cast<size_t>(size - 1));
}

// A stored name is at most 64 bytes, even one a caller wrote without its zero.
bool SameName(const uint8_t* stored, const char* name) {
  const auto* text = reinterpret_cast<const char*>(stored);
  return EqualNoCase(std::string_view(text, ::strnlen(text, kMVarTextBytes)), name);
}

// The set's bytes and entry count when the handle holds a sound set, else null.
uint8_t* Open(MemHandle set, int32_t* count) {
  *count = 0;
  if (!set || !MemHandleValid(set)) return nullptr;
  const int32_t size = MemHandleSize(set);
  if (size < kMVarHeaderBytes) return nullptr;
  auto* base = static_cast<uint8_t*>(MemHandleDref(set));
  const int32_t n = Get<int32_t>(base + kMVarCountAt);
  // Dividing the room instead of multiplying the count keeps a huge count from overflowing.
  if (n < 0 || n > (size - kMVarHeaderBytes) / kMVarEntryBytes) return nullptr;
  *count = n;
  return base;
}

uint8_t* EntryAt(uint8_t* base, int32_t index) {
  return base + kMVarHeaderBytes + static_cast<std::ptrdiff_t>(index) * kMVarEntryBytes;
}

// The first match wins. Name and tag must both fit, so two entries may share a name when their
// tags differ.
uint8_t* FindEntry(uint8_t* base, int32_t count, const char* name, uint32_t tag) {
  for (int32_t i = 0; i < count; ++i) {
    uint8_t* e = EntryAt(base, i);
    if (Get<uint32_t>(e + kMVarTagAt) == tag && SameName(e + kMVarNameAt, name)) return e;
  }
  return nullptr;
}

// Longs at the head of a value that follow the stream's byte order; reals separately.
void ValueShape(uint32_t tag, int32_t* longs, int32_t* reals) {
  *longs = 0;
  *reals = 0;
  switch (tag) {
    case kVarINTR: *longs = 1; break;
    case kVarMRCT: *longs = 4; break;
    case kVarCOLR: *longs = 3; break;
    case kVarREAL:
    case kVarFRCT: *reals = 1; break;
    default: break;
  }
}

// Writes the typed head in stream order and the rest raw, kMVarValueBytes together: kVarCOLR is
// three longs, 12 bytes, then the remaining kMVarValueBytes - 12.
int32_t WriteValue(uint32_t tag, const uint8_t* value) {
  int32_t longs, reals;
  ValueShape(tag, &longs, &reals);
  int32_t head[4];
  double real;
  int32_t used = 0;
  int32_t failed = 0;
  if (longs) {
    std::memcpy(head, value, static_cast<size_t>(longs) * 4);
    failed |= WriteLongs(head, longs);
    used = longs * 4;
  } else if (reals) {
    std::memcpy(&real, value, 8);
    failed |= WriteReals(&real, 1);
    used = 8;
  }
  failed |= WriteBytes(value + used, kMVarValueBytes - used);
  return failed;
}

int32_t PostBadSet() {
  ErrRecord record{kSevError, kStreamErrBadData, kStreamErrBadData, 0, nullptr, 0};
  ErrSet(kErrStreamIO, &record);
  return 1;
}

// The tag is read before the value it shapes, so an entry is read in two steps: the
// value's bytes raw, then the fields, then the value is put into shape.
int32_t ReadEntry(uint8_t* e) {
  uint8_t raw[kMVarValueBytes];
  if (ReadBytes(raw, kMVarValueBytes)) return 1;
  double range[2];
  if (ReadReals(range, 2)) return 1;
  uint32_t tag;
  if (ReadTag(&tag)) return 1;
  Put(e + kMVarMinAt, range[0]);
  Put(e + kMVarMaxAt, range[1]);
  Put(e + kMVarTagAt, tag);
  int32_t zero;
  int16_t shorts[2];
  if (ReadBytes(e + 284, 8) || ReadLongs(&zero, 1) || ReadBytes(e + kMVarNameAt, kMVarTextBytes) ||
      ReadBytes(e + kMVarLabelAt, kMVarTextBytes) || ReadShorts(shorts, 2) || ReadBytes(e + 428, 4)) {
    return 1;
  }
  Put(e + kMVarZeroAt, zero);
  Put(e + kMVarFlagsAt, shorts[0]);
  Put(e + kMVarIndexAt, shorts[1]);
  // Texts from a stream need not end in a zero, so one is put into the last byte of each field.
  e[kMVarNameAt + kMVarTextBytes - 1] = 0;
  e[kMVarLabelAt + kMVarTextBytes - 1] = 0;
  // Put the typed head into host order: it was read as raw bytes in stream order.
  std::memcpy(e + kMVarValueAt, raw, kMVarValueBytes);
  int32_t longs, reals;
  ValueShape(tag, &longs, &reals);
  const bool streamBig = GetStreamByteOrder(GetInputStream()) == kStreamMSBFirst;
  // A long 1 from a big-endian stream, bytes 00 00 00 01, becomes 01 00 00 00 on a little-endian
  // host; equal orders need no swap.
  if (streamBig != (std::endian::native == std::endian::big)) {
    for (int32_t i = 0; i < longs; ++i) {
      uint8_t* p = e + kMVarValueAt + i * 4;
      std::swap(p[0], p[3]);
      std::swap(p[1], p[2]);
    }
    if (reals) {
      uint8_t* p = e + kMVarValueAt;
      for (int k = 0; k < 4; ++k) std::swap(p[k], p[7 - k]);
    }
  }
  if (tag == kVarTEXT) e[kMVarValueAt + kMVarValueBytes - 1] = 0;
  return 0;
}

}  // namespace

void InitMData() {}
void QuitMData() {}

// A text counts its terminating zero, so "abc" gives 4 and a null text 1; with no zero in
// kMVarValueBytes bytes the full field is taken. An unknown tag also gives the full field, so
// callers must pass a buffer of that size.
int32_t MVarValueSize(uint32_t tag, const void* value) {
  switch (tag) {
    case kVarINTR: return 4;
    case kVarREAL:
    case kVarFRCT: return 8;
    case kVarMRCT: return 16;
    case kVarCOLR: return 12;
    case kVarTEXT: {
      if (!value) return 1;
      const void* end = std::memchr(value, 0, kMVarValueBytes);
      return end ? static_cast<int32_t>(static_cast<const char*>(end) - static_cast<const char*>(value)) + 1
                 : kMVarValueBytes;
    }
    default: return kMVarValueBytes;
  }
}

MemHandle NewMVar(const char* name, const char* label) {
  MemHandle set = MemNewHandle(kMVarHeaderBytes);
  if (!set) return 0;
  auto* base = static_cast<uint8_t*>(MemHandleDref(set));
  Put<uint32_t>(base + kMVarMagicAt, kMVarMagic);
  Put<int32_t>(base + kMVarVersionAt, kMVarVersion);
  Put<int32_t>(base + kMVarCountAt, 0);
  Put<int16_t>(base + kMVarKindAt, 3);
  PutText(base + kMVarSetNameAt, name, kMVarTextBytes);
  PutText(base + kMVarSetLabelAt, label, kMVarTextBytes);
  return set;
}

// Appends without looking for an entry of the same name and tag; a duplicate would stay hidden
// behind the first in FindEntry. The value is not checked against minimum and maximum.
int32_t AddMVar(MemHandle set, const char* name, const char* label, uint32_t tag, const void* value,
                double minimum, double maximum, int16_t flags, int16_t index) {
  int32_t count;
  if (!name || !Open(set, &count) || count >= kMVarMaxEntries) return 1;
  MemHandle h = set;
  if (MemHandleResize(&h, kMVarHeaderBytes + (count + 1) * kMVarEntryBytes) != 0) return 1;
  // Fetched after the resize, as a pointer from before it may no longer be valid.
  auto* base = static_cast<uint8_t*>(MemHandleDref(h));
  uint8_t* e = EntryAt(base, count);
  std::memset(e, 0, kMVarEntryBytes);
  if (value) {
    const int32_t n = MVarValueSize(tag, value);
    std::memcpy(e + kMVarValueAt, value, static_cast<size_t>(n));
    // A text that fills the field loses its last character to the zero.
    if (tag == kVarTEXT) e[kMVarValueAt + kMVarValueBytes - 1] = 0;
  }
  Put(e + kMVarMinAt, minimum);
  Put(e + kMVarMaxAt, maximum);
  Put(e + kMVarTagAt, tag);
  PutText(e + kMVarNameAt, name, kMVarTextBytes);
  PutText(e + kMVarLabelAt, label ? label : name, kMVarTextBytes);
  Put(e + kMVarFlagsAt, flags);
  Put(e + kMVarIndexAt, index);
  Put<int32_t>(base + kMVarCountAt, count + 1);
  return 0;
}

int32_t CountMVar(MemHandle set) {
  int32_t count;
  return Open(set, &count) ? count : 0;
}

MemHandle ReadMVar() {
  const int32_t input = GetInputStream();
  int32_t head[5];
  if (ReadLongs(head, 5)) return 0;
  const int32_t order = GetStreamByteOrder(input);
  // A magic number that reads backwards shows that the set was written in the other byte order
  // than the stream is set to.
  const bool reversed = static_cast<uint32_t>(head[0]) == __builtin_bswap32(kMVarMagic);
  if (static_cast<uint32_t>(head[0]) != kMVarMagic && !reversed) {
    PostBadSet();
    return 0;
  }
  if (reversed) {
    // Later reads are turned by the stream itself; the five longs already read are turned here,
    // before the count in head[3] is used.
    SetStreamByteOrder(input, order ? kStreamLSBFirst : kStreamMSBFirst);
    for (int32_t& v : head) v = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v)));
  }
  MemHandle set = 0;
  const int32_t count = head[3];
  const int64_t left = GetStreamLength(input) - GetStreamPosition(input);
  // Checked before the set is allocated, in 64 bits, against what the stream still holds; the 20
  // bytes are the five longs already read.
  if (count < 0 || count > kMVarMaxEntries ||
      static_cast<int64_t>(count) * kMVarEntryBytes + (kMVarHeaderBytes - 20) > left) {
    // No early return here: the stream's byte order still has to be put back below.
    PostBadSet();
  } else if ((set = MemNewHandle(kMVarHeaderBytes + count * kMVarEntryBytes)) != 0) {
    auto* base = static_cast<uint8_t*>(MemHandleLock(set));
    for (int32_t i = 0; i < 5; ++i) Put(base + i * 4, head[i]);
    int16_t kind = 0;
    bool failed = ReadShorts(&kind, 1) || ReadBytes(base + kMVarSetNameAt, kMVarTextBytes) ||
                  ReadBytes(base + kMVarSetLabelAt, kMVarTextBytes) || ReadBytes(base + 150, 2);
    Put(base + kMVarKindAt, kind);
    base[kMVarSetNameAt + kMVarTextBytes - 1] = 0;
    base[kMVarSetLabelAt + kMVarTextBytes - 1] = 0;
    for (int32_t i = 0; i < count && !failed; ++i) failed = ReadEntry(EntryAt(base, i)) != 0;
    MemHandleUnlock(set);
    if (failed) {
      MemHandleRelease(set);
      set = 0;
    }
  }
  if (reversed) SetStreamByteOrder(input, order);
  return set;
}

int32_t WriteMVar(MemHandle set) {
  int32_t count;
  uint8_t* base = Open(set, &count);
  if (!base) return PostBadSet();
  MemHandleLock(set);
  int32_t head[5];
  for (int32_t i = 0; i < 5; ++i) head[i] = Get<int32_t>(base + i * 4);
  head[3] = count;
  const int16_t kind = Get<int16_t>(base + kMVarKindAt);
  int32_t failed = WriteLongs(head, 5) | WriteShorts(&kind, 1) | WriteBytes(base + kMVarSetNameAt, 2 * kMVarTextBytes + 2);
  for (int32_t i = 0; i < count && !failed; ++i) {
    const uint8_t* e = EntryAt(base, i);
    const uint32_t tag = Get<uint32_t>(e + kMVarTagAt);
    const double range[2] = {Get<double>(e + kMVarMinAt), Get<double>(e + kMVarMaxAt)};
    const int32_t zero = Get<int32_t>(e + kMVarZeroAt);
    const int16_t shorts[2] = {Get<int16_t>(e + kMVarFlagsAt), Get<int16_t>(e + kMVarIndexAt)};
    // Same field order as ReadEntry. After a failure the rest of this entry is still tried, but no
    // further entry is begun.
    failed |= WriteValue(tag, e + kMVarValueAt);
    failed |= WriteReals(range, 2);
    failed |= WriteTag(tag);
    failed |= WriteBytes(e + 284, 8);
    failed |= WriteLongs(&zero, 1);
    // Name and label go out in one piece, which relies on the label lying directly behind the
    // name.
    failed |= WriteBytes(e + kMVarNameAt, 2 * kMVarTextBytes);
    failed |= WriteShorts(shorts, 2);
    failed |= WriteBytes(e + 428, 4);
  }
  MemHandleUnlock(set);
  return failed ? 1 : 0;
}

int32_t GetVarValue(MemHandle set, const char* name, uint32_t tag, void* destination) {
  int32_t count;
  uint8_t* base = Open(set, &count);
  if (!base || !name || !destination) return -1;
  const uint8_t* e = FindEntry(base, count, name, tag);
  if (!e) return -1;
  // The destination needs room for the tag's size, up to kMVarValueBytes for a text; it is
  // untouched when no entry is found.
  std::memcpy(destination, e + kMVarValueAt, static_cast<size_t>(MVarValueSize(tag, e + kMVarValueAt)));
  return 0;
}

int32_t SetVarValue(MemHandle set, const char* name, uint32_t tag, const void* value) {
  int32_t count;
  uint8_t* base = Open(set, &count);
  if (!base || !name || !value) return 1;
  uint8_t* e = FindEntry(base, count, name, tag);
  // A missing variable is added with its name as label; an existing one keeps its label, range,
  // flags and index.
  if (!e) return AddMVar(set, name, name, tag, value);
  // Clearing first leaves no rest of a longer text: "ab" over "abcdef" would otherwise keep "def"
  // behind its zero. The value must therefore not point into this entry.
  std::memset(e + kMVarValueAt, 0, kMVarValueBytes);
  std::memcpy(e + kMVarValueAt, value, static_cast<size_t>(MVarValueSize(tag, value)));
  if (tag == kVarTEXT) e[kMVarValueAt + kMVarValueBytes - 1] = 0;
  return 0;
}

MemHandle CopyMVar(MemHandle set) {
  int32_t count;
  if (!Open(set, &count)) return 0;
  return MemHandleClone(set);
}

// A handle of 0 or one no longer valid is ignored.
void ReleaseMVar(MemHandle set) {
  if (set && MemHandleValid(set)) MemHandleRelease(set);
}
