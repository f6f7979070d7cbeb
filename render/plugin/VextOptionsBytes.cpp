/*
 * Turns a plug-in options dictionary into one flat run of bytes and builds an equal dictionary
 * from such bytes. Both directions are recursive walks that treat the fields in the same order, so
 * a change to the layout has to be made in both. The flattening walk asks the dictionary for its
 * values by index and then by key, while the rebuilding walk passes one reader down through all
 * nested levels. A failure at any depth fails the whole conversion: the caller gets cleared bytes
 * or a null dictionary, not a part of one.
 */
#include "render/plugin/VextOptionsBytes.h"

#include <cstring>
#include <string>

#include "render/plugin/PluginCatalog.h"
#include "render/plugin/RuvDictionary.h"
#include "render/plugin/RuvEnumerator.h"
#include "render/plugin/RuvGuid.h"
#include "render/plugin/RuvSession.h"

// The bytes: "ZOP1", then the dictionary. A dictionary is its value count (16 bits),
// then per value its type (8 bits), its key's length (16 bits) and key, and its
// value's length (16 bits) and bytes; a nested dictionary follows in place of the
// bytes, with length 0. Numbers are little-endian.
namespace {

constexpr char kOptionsMagic[4] = {'Z', 'O', 'P', '1'};
// Deeper options than this are not options a writer asks for.
constexpr int32_t kOptionsDepth = 16;

// The object begins with the pointer to its function table, so the table is read straight from the
// object's first bytes.
const RuvDictionaryOps* OptionsDictOps(void* dict) { return *static_cast<const RuvDictionaryOps* const*>(dict); }

void PutOptionsU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// The outermost dictionary has depth 0, so depth 16 still passes and 17 is refused. On false, out
// keeps what was written so far, and FlattenVextOptions clears it.
bool FlattenOptionsDict(void* dict, std::vector<uint8_t>& out, int32_t depth) {
  if (depth > kOptionsDepth) return false;
  const RuvDictionaryOps* ops = OptionsDictOps(dict);
  int32_t count = 0;
  if (ops->CountValues(dict, &count) != 0 || count < 0 || count > 0xFFFF) return false;
  // The final count is known only after the skipped keys, so two bytes are held here and filled in
  // at the end. Of 3 values with one "_rt_" key, 2 is written. An index is kept because out may
  // move its storage as it grows.
  const size_t countAt = out.size();
  PutOptionsU16(out, 0);
  uint32_t written = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t type = 0;
    uint32_t length = 0;
    const char* key = nullptr;
    if (ops->GetValueAt(dict, i, &type, &length, &key) != 0 || key == nullptr) return false;
    // Values the architecture keeps for the running process only stay behind.
    if (std::strncmp(key, "_rt_", 4) == 0) continue;
    if (type == kRuvTypeObject || RuvTypeLength(type) < 0) return false;
    const size_t keyLength = std::strlen(key);
    // Each length must fit its 16-bit field, since PutOptionsU16 would drop the higher bits and
    // the reader would lose its place. An empty key is refused here because rebuilding refuses it
    // too.
    if (keyLength == 0 || keyLength > 0xFFFF || length > 0xFFFF) return false;
    out.push_back(static_cast<uint8_t>(type));
    PutOptionsU16(out, static_cast<uint32_t>(keyLength));
    out.insert(out.end(), key, key + keyLength);
    if (type == kRuvTypeDictionary) {
      void* sub = nullptr;
      if (ops->GetValue(dict, type, &sub, sizeof sub, key) != 0 || sub == nullptr) return false;
      PutOptionsU16(out, 0);
      if (!FlattenOptionsDict(sub, out, depth + 1)) return false;
    } else {
      std::vector<uint8_t> value(length);
      if (length > 0 && ops->GetValue(dict, type, value.data(), length, key) != 0) return false;
      PutOptionsU16(out, length);
      out.insert(out.end(), value.begin(), value.end());
    }
    ++written;
  }
  out[countAt] = static_cast<uint8_t>(written & 0xFF);
  out[countAt + 1] = static_cast<uint8_t>(written >> 8);
  return true;
}

// A cursor over the bytes, which it only refers to, so they must outlive it. A read that fails
// leaves the position where it was.
struct OptionsReader {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  bool U8(uint32_t* v) {
    if (at + 1 > bytes.size()) return false;
    *v = bytes[at++];
    return true;
  }
  bool U16(uint32_t* v) {
    if (at + 2 > bytes.size()) return false;
    *v = static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8);
    at += 2;
    return true;
  }
  const uint8_t* Take(uint32_t n) {
    // The position never passes the end, so this subtraction cannot wrap, whereas adding n to the
    // position first could.
    if (n > bytes.size() - at) return nullptr;
    const uint8_t* p = bytes.data() + at;
    at += n;
    return p;
  }
};

// On failure the dictionary stays partly filled, and the outermost caller releases it.
RuvResult RebuildOptionsDict(RuvDictionary* dict, OptionsReader& in, int32_t depth) {
  if (depth > kOptionsDepth) return kRuvIoFailed;
  uint32_t count = 0;
  if (!in.U16(&count)) return kRuvIoFailed;
  if (RuvResult r = dict->Reserve(count)) return r;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t type = 0, keyLength = 0, length = 0;
    if (!in.U8(&type) || !in.U16(&keyLength) || keyLength == 0) return kRuvIoFailed;
    const uint8_t* keyBytes = in.Take(keyLength);
    if (keyBytes == nullptr || !in.U16(&length)) return kRuvIoFailed;
    const std::string key(reinterpret_cast<const char*>(keyBytes), keyLength);
    const auto kind = static_cast<int32_t>(type);
    const int32_t fixed = RuvTypeLength(kind);
    // A zero inside the key would cut it short at c_str() and store the value under another name.
    // Keys with the "_rt_" prefix are not written by the flattening walk, so bytes that hold one
    // are refused.
    if (key.find('\0') != std::string::npos || key.compare(0, 4, "_rt_") == 0 || fixed < 0 ||
        kind == kRuvTypeObject)
      return kRuvIoFailed;
    if (kind == kRuvTypeDictionary) {
      RuvDictionary* sub = nullptr;
      // The nested dictionary's own count comes next in the same bytes, so the recursion goes on
      // with this reader and leaves it at the following value.
      if (length != 0) return kRuvIoFailed;
      if (RuvResult r = dict->NewSubDictionary(&sub, key.c_str())) return r;
      if (RuvResult r = RebuildOptionsDict(sub, in, depth + 1)) return r;
      continue;
    }
    const uint8_t* value = in.Take(length);
    if (value == nullptr) return kRuvIoFailed;
    // Each value as its type has it: fixed lengths whole, texts ending at their one zero.
    if ((fixed > 0 && length != static_cast<uint32_t>(fixed)) || (fixed == 0 && length == 0)) return kRuvIoFailed;
    // The first zero must be the last byte: "ab" with its zero has length 3 and finds it at offset
    // 2, while a zero at offset 1 of 4 bytes is refused.
    if (kind == kRuvTypeString && std::memchr(value, 0, length) != value + length - 1) return kRuvIoFailed;
    if (RuvResult r = dict->PutValue(kind, value, length, key.c_str())) return r;
  }
  return 0;
}

}  // namespace

bool FlattenVextOptions(void* options, std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (options == nullptr) return true;
  void* dict = nullptr;
  if (RuvQueryObject(options, &IID_RuvDictionary, &dict) != 0 || dict == nullptr) return false;
  bytes->assign(kOptionsMagic, kOptionsMagic + sizeof kOptionsMagic);
  const bool flat = FlattenOptionsDict(dict, *bytes, 0);
  // The query gave a reference of its own, which is returned whether or not the flattening
  // succeeded.
  RuvReleaseObject(dict);
  if (!flat) bytes->clear();
  return flat;
}

RuvResult RebuildVextOptionsWith(RuvAllocator* allocator, RuvStringTable* strings, const std::vector<uint8_t>& bytes,
                                 void** options) {
  *options = nullptr;
  if (bytes.empty()) return 0;
  if (bytes.size() < sizeof kOptionsMagic || std::memcmp(bytes.data(), kOptionsMagic, sizeof kOptionsMagic) != 0)
    return kRuvIoFailed;
  if (allocator == nullptr || strings == nullptr) return kRuvMissingObject;
  RuvDictionary* dict = RuvDictionary::Create(allocator, strings, 4);
  if (dict == nullptr) return kRuvOutOfMemory;
  OptionsReader in{bytes, sizeof kOptionsMagic};
  RuvResult r = RebuildOptionsDict(dict, in, 0);
  // Bytes left over after the outermost dictionary mean that the counts and the data disagree, so
  // they are refused as well.
  if (r == 0 && in.at != bytes.size()) r = kRuvIoFailed;
  if (r != 0) {
    RuvReleaseObject(dict);
    return r;
  }
  *options = dict;
  return 0;
}

RuvResult RebuildVextOptions(const std::vector<uint8_t>& bytes, void** options) {
  *options = nullptr;
  // Answered before the session is looked up, so empty bytes give null options even without a
  // session.
  if (bytes.empty()) return 0;
  RuvSession* session = PluginSession();
  if (session == nullptr) return kRuvMissingObject;
  return RebuildVextOptionsWith(session->allocator, session->strings, bytes, options);
}
