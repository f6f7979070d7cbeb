/*
 * Keeps the plug-in registry as a tree of dictionaries: folders hold files, files hold vext
 * dictionaries, and those hold registrations. AddFile and RemoveFile work through a path index
 * that RebuildFileIndex must build first. RegisterPass then frees that index, drops files that
 * were not marked since the run began, attaches libraries and marks which vexts need registering;
 * CallRegister acts on those marks. ReadCache and WriteCache move the same tree from and to a
 * stream, and the operation table offers walks, registrations and instances to callers holding
 * only the registry pointer.
 */
#include "render/plugin/RuvRegistry.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "render/plugin/RuvAllocator.h"
#include "render/plugin/RuvDictionary.h"
#include "render/plugin/RuvEnumerator.h"
#include "render/plugin/RuvFileStream.h"
#include "render/plugin/RuvFolders.h"
#include "render/plugin/RuvGuid.h"
#include "render/plugin/RuvInstanceWrapper.h"
#include "render/plugin/RuvLibrary.h"
#include "render/plugin/RuvSession.h"
#include "render/plugin/RuvStringTable.h"

namespace {

// These values index kKeyNames, so both lists must change together and keep the same order.
enum Keys {
  kDirSpec, kFileDictList, kFileName, kDate, kOsType, kFileHasVextEntriesAdded, kKeepInCache,
  kVextDictList, kCalledRegisterOnceThisRun, kAlwaysCallRegister, kVextRef, kNeedsRegistration,
  kRegDictList, kClassID, kInterfaceID, kSavedInstance, kKeyCount
};
// ReadDict refuses names that start with "_rt_", so the prefix decides whether a value can come
// back from a cache. AlwaysCallRegister can, for example, while _rt_KeepInCache has to be set
// again in each run.
const char* const kKeyNames[kKeyCount] = {
    "DirSpec", "_rt_FileDictList", "FileName", "Date", "OsType", "FileHasVextEntriesAdded",
    "_rt_KeepInCache", "_rt_VextDictList", "_rt_CalledRegisterOnceThisRun", "AlwaysCallRegister",
    "_rt_VextRef", "_rt_NeedsRegistration", "_rt_RegDictList", "ClassID", "InterfaceID",
    "_rt_SavedInstance"};

constexpr uint32_t kStreamBuffer = 32768;
// Limits of what a cache may hold; anything beyond them is a damaged cache.
constexpr int32_t kMaxEntries = 4096;
// ReadDict starts at depth 0 and fails above this value, so a record may have eight levels of
// dictionaries nested below it.
constexpr int32_t kMaxNesting = 8;

RuvRegistry* Self(void* self) { return static_cast<RuvRegistry*>(self); }
RuvDictionary* Dict(RuvListed* element) { return static_cast<RuvDictionary*>(element); }

// The pointer is borrowed from the dictionary and callers don't release it. Null means that no
// list has been made yet, which ForEachIn treats as an empty list.
RuvEnumerator* ListOf(RuvRegistry* r, RuvDictionary* dict, int32_t key) {
  return static_cast<RuvEnumerator*>(dict->GetObject(r->Key(key)));
}

// Once PutValue has stored the new list, the creating reference is given up and the dictionary's
// own keeps it alive, so the result is borrowed just as from ListOf. Null means that the list
// could not be made or stored.
RuvEnumerator* EnsureList(RuvRegistry* r, RuvDictionary* dict, int32_t key) {
  if (RuvEnumerator* list = ListOf(r, dict, key)) return list;
  RuvEnumerator* list = RuvEnumerator::Create(r->allocator);
  if (list == nullptr) return nullptr;
  const RuvResult result = dict->PutValue(kRuvTypeObject, &list, 0, r->Key(key));
  RuvReleaseObject(list);
  return result == 0 ? list : nullptr;
}

// Adds a new dictionary to a list; the list holds it.
RuvDictionary* AddNewDict(RuvRegistry* r, RuvEnumerator* list, uint32_t capacity) {
  RuvDictionary* d = RuvDictionary::Create(r->allocator, r->strings, capacity);
  if (d == nullptr) return nullptr;
  list->Add(d);
  RuvReleaseObject(d);
  return d;
}

RuvLibrary* LibraryOf(RuvRegistry* r, RuvDictionary* vext) {
  return static_cast<RuvLibrary*>(vext->GetObject(r->Key(kVextRef)));
}

RuvSession* SessionOf(RuvRegistry* r) { return r->callback->session; }

// Takes a file apart from the leaves up. Clearing a list only gives up the list's references, so
// object values such as saved instances are released first; they go even when somebody else still
// holds the dictionary. The emptied file dictionary stays in its folder's list, which lets AddFile
// fill it again.
void PurgeFile(RuvRegistry* r, RuvDictionary* file) {
  if (RuvEnumerator* vexts = ListOf(r, file, kVextDictList)) {
    RuvIterator it;
    for (int32_t more = vexts->First(&it); more == 0; more = RuvEnumerator::Next(&it)) {
      RuvDictionary* vext = Dict(it.current);
      if (RuvEnumerator* regs = ListOf(r, vext, kRegDictList)) {
        RuvIterator rit;
        for (int32_t m = regs->First(&rit); m == 0; m = RuvEnumerator::Next(&rit))
          Dict(rit.current)->ReleaseValuesOfType(kRuvTypeObject);
        regs->Clear();
      }
      // The library's pointer back to this dictionary is not counted, so it is cleared before the
      // next line gives up the dictionary's reference to the library.
      if (RuvLibrary* library = LibraryOf(r, vext)) library->vextDict = nullptr;
      vext->ReleaseValuesOfType(kRuvTypeObject);
    }
    vexts->Clear();
  }
  file->ClearValues();
}

// Stops at the first non-zero result and hands it back, so a callback can return an error or, as
// FolderOf does, a plain 1 to end a search early. A null list counts as empty and gives 0.
template <typename F>
RuvResult ForEachIn(RuvEnumerator* list, F&& f) {
  if (list == nullptr) return 0;
  RuvIterator it;
  for (int32_t more = list->First(&it); more == 0; more = RuvEnumerator::Next(&it)) {
    if (RuvResult result = f(Dict(it.current))) return result;
  }
  return 0;
}

// The date is one eight-byte value with the low word first, the same layout that SetFileValues
// stores.
void GetDate(RuvRegistry* r, RuvDictionary* file, uint32_t* low, uint32_t* high) {
  uint32_t date[2] = {0, 0};
  file->GetValue(kRuvTypeEight, date, sizeof date, r->Key(kDate));
  *low = date[0];
  *high = date[1];
}

RuvResult SetFileValues(RuvRegistry* r, RuvDictionary* file, const char* name, uint32_t low,
                        uint32_t high, int32_t type) {
  const uint32_t date[2] = {low, high};
  if (RuvResult x = file->PutValue(kRuvTypeString, name, 0, r->Key(kFileName))) return x;
  if (RuvResult x = file->PutValue(kRuvTypeEight, date, 8, r->Key(kDate))) return x;
  return file->PutValue(kRuvTypeLong, &type, 4, r->Key(kOsType));
}

// ---- The operation table ----

RuvResult RegQuery(void* self, const RuvGuid* iid, void** out) {
  if (out == nullptr) return kRuvNoInterface;
  if (GuidEqual(*iid, IID_IUnknown) || GuidEqual(*iid, IID_RuvRegistry)) {
    ++Self(self)->refs;
    *out = self;
    return 0;
  }
  *out = nullptr;
  return kRuvNoInterface;
}
uint32_t RegAddRef(void* self) { return ++Self(self)->refs; }
// The last release empties the tree while the folder list and the allocator are still usable, then
// frees the list, the index and the object itself. The table is swapped just before the memory is
// given back.
uint32_t RegRelease(void* self) {
  RuvRegistry* r = Self(self);
  if (--r->refs != 0) return r->refs;
  r->PurgeAll();
  RuvReleaseObject(r->folders);
  r->FreeFileIndex();
  r->ops = static_cast<const RuvRegistryOps*>(RuvReleasedTable());
  RuvFree(r->allocator, r);
  return 0;
}

// A file whose path can't be formed is still reported, with a null path and zeros for date and
// type, so the function must accept null. The path text lives only for the length of the call, and
// a non-zero return ends the whole walk.
RuvResult RegForEachFile(void* self, RuvFileFunction function, void* user) {
  RuvRegistry* r = Self(self);
  return ForEachIn(r->folders, [&](RuvDictionary* folder) {
    return ForEachIn(ListOf(r, folder, kFileDictList), [&](RuvDictionary* file) -> RuvResult {
      std::string path;
      uint32_t low = 0, high = 0;
      int32_t type = 0;
      if (!r->FilePath(folder, file, &path)) return function(file, nullptr, 0, 0, 0, user);
      GetDate(r, file, &low, &high);
      file->GetValue(kRuvTypeLong, &type, 4, r->Key(kOsType));
      return function(file, path.c_str(), low, high, type, user);
    });
  });
}

// Visits the vexts of all files in all folders; since each level passes a non-zero result up, one
// such result from f ends all three loops.
template <typename F>
RuvResult ForEachVextOf(RuvRegistry* r, F&& f) {
  return ForEachIn(r->folders, [&](RuvDictionary* folder) {
    return ForEachIn(ListOf(r, folder, kFileDictList), [&](RuvDictionary* file) {
      return ForEachIn(ListOf(r, file, kVextDictList), [&](RuvDictionary* vext) { return f(vext); });
    });
  });
}

RuvResult RegForEachVext(void* self, RuvVextFunction function, void* user) {
  return ForEachVextOf(Self(self), [&](RuvDictionary* vext) { return function(vext, user); });
}

RuvResult RegForEachRegistration(void* self, RuvRegistrationFunction function, void* user) {
  RuvRegistry* r = Self(self);
  return ForEachVextOf(r, [&](RuvDictionary* vext) {
    return ForEachIn(ListOf(r, vext, kRegDictList), [&](RuvDictionary* reg) {
      RuvGuid classId{}, iid{};
      reg->GetValue(kRuvTypeId, &classId, 16, r->Key(kClassID));
      reg->GetValue(kRuvTypeId, &iid, 16, r->Key(kInterfaceID));
      return function(reg, &classId, &iid, user);
    });
  });
}

// Only a vext with an attached library is accepted. The flag makes RegisterPass throw away
// registrations kept from an earlier run, so that the module is asked again.
RuvResult RegSetAlways(void* self, void* vextDict) {
  RuvRegistry* r = Self(self);
  auto* vext = static_cast<RuvDictionary*>(vextDict);
  if (vext == nullptr || LibraryOf(r, vext) == nullptr) return kRuvMissingObject;
  return vext->PutByte(r->Key(kAlwaysCallRegister), 1);
}

// The registration joins the list only after both ids are stored, so a walk can't meet a
// half-filled one. The pointer given out is borrowed: the release at the end drops the creating
// reference, and the list's reference keeps the dictionary alive.
RuvResult RegAddRegistration(void* self, void* vextDict, const RuvGuid* classId,
                             const RuvGuid* iid, void** out) {
  RuvRegistry* r = Self(self);
  if (out != nullptr) *out = nullptr;
  auto* vext = static_cast<RuvDictionary*>(vextDict);
  if (vext == nullptr || LibraryOf(r, vext) == nullptr) return kRuvMissingObject;
  RuvEnumerator* regs = EnsureList(r, vext, kRegDictList);
  if (regs == nullptr) return kRuvOutOfMemory;
  RuvDictionary* reg = RuvDictionary::Create(r->allocator, r->strings, 6);
  if (reg == nullptr) return kRuvOutOfMemory;
  RuvResult result = reg->PutValue(kRuvTypeId, classId, 16, r->Key(kClassID));
  if (result == 0) result = reg->PutValue(kRuvTypeId, iid, 16, r->Key(kInterfaceID));
  if (result == 0) {
    regs->Add(reg);
    if (out != nullptr) *out = reg;
  }
  RuvReleaseObject(reg);
  return result;
}

// Makes a new object through the host callback, using the registration's own interface id when iid
// is null. On failure *out is left alone, which is why both callers set it to null beforehand.
RuvResult NewInstanceFor(RuvRegistry* r, RuvDictionary* reg, const RuvGuid* iid, void** out) {
  RuvGuid classId{}, regIid{};
  reg->GetValue(kRuvTypeId, &classId, 16, r->Key(kClassID));
  reg->GetValue(kRuvTypeId, &regIid, 16, r->Key(kInterfaceID));
  void* object = nullptr;
  RuvResult result = r->callback->ops->NewInstance(r->callback, &classId,
                                                   iid != nullptr ? iid : &regIid, &object);
  if (result != 0) return result;
  void* init = nullptr;
  // Objects that offer this interface receive their registration before the caller sees them. If
  // that step fails the new object is released, so no half-initialised object gets out.
  if (RuvQueryObject(object, &IID_RuvRegistrationInit, &init) == 0 && init != nullptr) {
    auto* ops = *static_cast<const RuvRegistrationInitOps* const*>(init);
    result = ops->InitFromRegistration(init, reg);
    RuvReleaseObject(init);
    if (result != 0) {
      RuvReleaseObject(object);
      return result;
    }
  }
  *out = object;
  return 0;
}

RuvResult RegNewInstance(void* self, void* regDict, const RuvGuid* iid, void** out) {
  if (out == nullptr || regDict == nullptr) return kRuvMissingObject;
  *out = nullptr;
  return NewInstanceFor(Self(self), static_cast<RuvDictionary*>(regDict), iid, out);
}

// Gives one shared object per registration: the first call creates and saves it, and later calls
// query the saved one for the wanted interface. RegNewInstance, in contrast, creates an object on
// each call and saves none.
RuvResult RegGetInstance(void* self, void* regDict, const RuvGuid* iid, void** out) {
  RuvRegistry* r = Self(self);
  if (out == nullptr || regDict == nullptr) return kRuvMissingObject;
  *out = nullptr;
  auto* reg = static_cast<RuvDictionary*>(regDict);
  RuvGuid regIid{};
  reg->GetValue(kRuvTypeId, &regIid, 16, r->Key(kInterfaceID));
  const RuvGuid* wanted = iid != nullptr ? iid : &regIid;
  if (void* saved = reg->GetObject(r->Key(kSavedInstance))) return RuvQueryObject(saved, wanted, out);
  void* object = nullptr;
  if (RuvResult result = NewInstanceFor(r, reg, iid, &object)) return result;
  void* unknown = nullptr;
  // The object is saved through its IUnknown, so that later calls can ask it for other interfaces
  // than the first caller wanted. The dictionary takes its own reference and the caller keeps the
  // one from creation. As an object value it is released by PurgeFile.
  if (RuvQueryObject(object, &IID_IUnknown, &unknown) == 0 && unknown != nullptr) {
    reg->PutValue(kRuvTypeObject, &unknown, 0, r->Key(kSavedInstance));
    RuvReleaseObject(unknown);
  }
  *out = object;
  return 0;
}

struct FolderWalk {
  RuvRegistry* registry;
  RuvFolderRegistrationFunction function;
  void* user;
};

// Called by WalkFolder for a path found on disk, and turns it back into registry entries through
// the file index. The length counts the closing zero because the index keys were stored that way.
RuvResult FolderWalkOne(const char* path, uint32_t low, uint32_t high, int32_t type, void* user) {
  auto* w = static_cast<FolderWalk*>(user);
  RuvRegistry* r = w->registry;
  RuvStringEntry* e = r->fileIndex->Find(path, static_cast<uint32_t>(std::strlen(path)) + 1);
  // A value of 0 marks a path whose file was taken out by RemoveFile.
  if (e == nullptr || e->value == 0) return kRuvPathNotFound;
  auto* file = reinterpret_cast<RuvDictionary*>(e->value);
  return ForEachIn(ListOf(r, file, kVextDictList), [&](RuvDictionary* vext) {
    return ForEachIn(ListOf(r, vext, kRegDictList), [&](RuvDictionary* reg) {
      RuvGuid classId{}, iid{};
      reg->GetValue(kRuvTypeId, &classId, 16, r->Key(kClassID));
      reg->GetValue(kRuvTypeId, &iid, 16, r->Key(kInterfaceID));
      return w->function(file, path, low, high, type, vext, reg, &classId, &iid, w->user);
    });
  });
}

// Builds a fresh index for the walk and frees it afterwards, replacing one that was already there.
// AddFile and RemoveFile therefore return kRuvWrongState afterwards until RebuildFileIndex runs
// again.
RuvResult RegForEachInFolder(void* self, const char* folder, int32_t depth,
                             RuvFolderRegistrationFunction function, void* user) {
  RuvRegistry* r = Self(self);
  if (RuvResult result = r->RebuildFileIndex()) return result;
  FolderWalk walk{r, function, user};
  const RuvResult result = WalkFolder(folder, depth, FolderWalkOne, &walk);
  r->FreeFileIndex();
  return result;
}

// The size must include the closing zero: "/a/b.x32" has 8 characters and needs a buffer of 9. If
// the buffer is too small, nothing is written to it and kRuvBadSize comes back.
RuvResult RegGetFilePath(void* self, void* fileDict, char* buffer, uint32_t size) {
  RuvRegistry* r = Self(self);
  auto* file = static_cast<RuvDictionary*>(fileDict);
  RuvDictionary* folder = file != nullptr ? r->FolderOf(file) : nullptr;
  if (folder == nullptr) return kRuvMissingObject;
  std::string path;
  if (!r->FilePath(folder, file, &path)) return static_cast<RuvResult>(-1);
  if (path.size() + 1 > size) return kRuvBadSize;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return 0;
}

// The functions are matched to the table's members by position alone, so the order here must
// follow the declaration of RuvRegistryOps.
const RuvRegistryOps kRegistryOps = {
    RegQuery,           RegAddRef,      RegRelease,     RegForEachFile,     RegForEachVext,
    RegForEachRegistration, RegSetAlways, RegAddRegistration, RegGetInstance, RegNewInstance,
    RegForEachInFolder, RegGetFilePath};

// ---- Cache records ----

RuvResult WriteDict(RuvRegistry* r, RuvFileStream* s, RuvDictionary* d) {
  int32_t written = 0;
  for (uint16_t i = 0; i < d->count; ++i)
    if (!RuvDictionary::IsRuntimeOnly(d->entries[i])) ++written;
  // Raised to at least the number of entries written, because ReadDict refuses a record whose
  // count exceeds its capacity.
  const uint32_t capacity = d->capacity > written ? d->capacity : static_cast<uint32_t>(written);
  if (RuvResult x = s->WriteU32(static_cast<uint32_t>(written))) return x;
  if (RuvResult x = s->WriteU32(capacity)) return x;
  for (uint16_t i = 0; i < d->count; ++i) {
    const RuvDictEntry& e = d->entries[i];
    if (RuvDictionary::IsRuntimeOnly(e)) continue;
    uint32_t value = 0;
    // Values of up to 4 bytes travel in the header itself. The string "abc" takes 4 bytes with its
    // zero and fits; "abcd" takes 5, so its header carries 0 and the text follows later. A nested
    // dictionary also leaves 0 here, whatever its length field says.
    if (e.type != kRuvTypeDictionary && e.length <= 4) std::memcpy(&value, e.value.small, e.length);
    if (RuvResult x = s->WriteU32(static_cast<uint32_t>(RuvStringTable::EntryOf(e.key)->value)))
      return x;
    if (RuvResult x = s->WriteU32(value)) return x;
    if (RuvResult x = s->WriteU16(e.length)) return x;
    if (RuvResult x = s->WriteU8(e.type)) return x;
    if (RuvResult x = s->WriteU8(e.holders)) return x;
  }
  // This pass must skip the same entries in the same order as the one above, since a payload
  // carries no key and is matched to its header by position.
  for (uint16_t i = 0; i < d->count; ++i) {
    const RuvDictEntry& e = d->entries[i];
    if (RuvDictionary::IsRuntimeOnly(e)) continue;
    if (e.type == kRuvTypeDictionary) {
      if (RuvResult x = WriteDict(r, s, static_cast<RuvDictionary*>(e.value.pointer))) return x;
    } else if (e.length > 4) {
      if (RuvResult x = s->Write(e.value.pointer, e.length)) return x;
    }
  }
  return 0;
}

// Read back as a signed count this is -1, which no real record can have, so it marks the end of a
// list of records.
RuvResult WriteEnd(RuvFileStream* s) { return s->WriteU32(0xFFFFFFFFu); }

// One dictionary record; *out stays null for the -1 that ends a sequence.
RuvResult ReadDict(RuvRegistry* r, RuvFileStream* s, int32_t depth, RuvDictionary** out) {
  *out = nullptr;
  int32_t count = 0;
  uint32_t capacity = 0;
  if (RuvResult x = s->ReadI32(&count)) return x;
  if (count == -1) return 0;
  if (RuvResult x = s->ReadU32(&capacity)) return x;
  // The count is checked before memory is reserved for it, so a damaged number can't cause a huge
  // allocation. The stored capacity serves only for this comparison; the new dictionary gets room
  // for the count, but at least 4.
  if (count < 0 || count > kMaxEntries || static_cast<uint32_t>(count) > capacity ||
      depth > kMaxNesting)
    return kRuvIoFailed;
  RuvDictionary* d = RuvDictionary::Create(r->allocator, r->strings,
                                           static_cast<uint32_t>(count < 4 ? 4 : count));
  if (d == nullptr) return kRuvOutOfMemory;
  RuvResult result = 0;
  for (int32_t i = 0; i < count && result == 0; ++i) {
    uint32_t key = 0, value = 0;
    uint16_t length = 0;
    uint8_t type = 0, holders = 0;
    if ((result = s->ReadU32(&key)) || (result = s->ReadU32(&value)) ||
        (result = s->ReadU16(&length)) || (result = s->ReadU8(&type)) ||
        (result = s->ReadU8(&holders)))
      break;
    RuvDictEntry& e = d->entries[i];
    // Keys are stored as numbers and looked up in the string table, so the strings must have been
    // read before the first record. An unknown number is refused.
    e.key = r->strings->StringById(key);
    if (e.key == nullptr) {
      result = kRuvWrongState;
      break;
    }
    const int32_t fixed = RuvTypeLength(type);
    // Only what the writer can write: no object references, no run-time keys,
    // lengths that match their type.
    if (fixed < 0 || type == kRuvTypeObject || std::strncmp(e.key, "_rt_", 4) == 0 ||
        (fixed > 0 && length != fixed) || (fixed == 0 && length < 1)) {
      result = kRuvIoFailed;
      break;
    }
    e.type = type;
    e.length = length;
    // The stored holder count is read only to move past it; a dictionary fresh from the cache
    // starts again with one holder.
    e.holders = 1;
    if (type != kRuvTypeDictionary && length <= 4) std::memcpy(e.value.small, &value, length);
    // The count grows only when a header has passed its checks, so the loops and the release below
    // see accepted entries only.
    d->count = static_cast<uint16_t>(i + 1);
  }
  // Payloads follow all the headers of the record, in header order, and a nested dictionary is a
  // complete record of its own read one level deeper.
  for (int32_t i = 0; i < d->count && result == 0; ++i) {
    RuvDictEntry& e = d->entries[i];
    if (e.type == kRuvTypeDictionary) {
      RuvDictionary* sub = nullptr;
      result = ReadDict(r, s, depth + 1, &sub);
      if (result == 0 && sub == nullptr) result = kRuvIoFailed;
      e.value.pointer = sub;  // the reference from reading is the entry's
    } else if (e.length > 4) {
      e.value.pointer = RuvAlloc(r->allocator, e.length);
      if (e.value.pointer == nullptr) {
        result = kRuvOutOfMemory;
        break;
      }
      result = s->Read(e.value.pointer, e.length);
      // Later code uses these values as C strings, so the last byte must be zero. Strings of up to
      // 4 bytes get the same test in the next branch.
      if (result == 0 && e.type == kRuvTypeString &&
          static_cast<char*>(e.value.pointer)[e.length - 1] != 0)
        result = kRuvIoFailed;
    } else if (e.type == kRuvTypeString && e.value.small[e.length - 1] != 0) {
      result = kRuvIoFailed;
    }
  }
  if (result == 0) {
    // Sorting puts equal keys side by side, so comparing neighbours is enough to find a duplicate.
    // Keys come from the string table, which is why comparing pointers is enough.
    d->SortByKey();
    for (int32_t i = 1; i < d->count; ++i)
      if (d->entries[i].key == d->entries[i - 1].key) result = kRuvIoFailed;
  }
  if (result != 0) {
    RuvReleaseObject(d);
    return result;
  }
  *out = d;
  return 0;
}

// A folder from the cache names an absolute folder; a file a plain name in it.
bool ValidFolder(RuvRegistry* r, RuvDictionary* folder) {
  RuvDictEntry* e = folder->Find(r->Key(kDirSpec));
  if (e == nullptr || e->type != kRuvTypeBlock || e->length < 3) return false;
  const auto* text = static_cast<const char*>(folder->ValueBytes(*e));
  // The last byte is tested before strlen runs, so strlen stays inside the block. For "/a/" the
  // length is 4: byte 2 is the slash, byte 3 the zero, and strlen plus 1 gives 4 again. A zero
  // earlier in the text breaks that equality and is refused.
  return text[0] == '/' && text[e->length - 1] == 0 && text[e->length - 2] == '/' &&
         std::strlen(text) + 1 == e->length && std::strstr(text, "/../") == nullptr &&
         std::strstr(text, "/./") == nullptr;
}

// FilePath simply joins folder and name, so a slash, "." or ".." in the name would lead to
// something other than a file directly in that folder.
bool ValidFile(RuvRegistry* r, RuvDictionary* file) {
  RuvDictEntry* e = file->Find(r->Key(kFileName));
  if (e == nullptr || e->type != kRuvTypeString) return false;
  const auto* name = static_cast<const char*>(file->ValueBytes(*e));
  return name[0] != 0 && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

// Reads records up to their -1, each appended to the list of the parent.
template <typename F>
RuvResult ReadSequence(RuvRegistry* r, RuvFileStream* s, RuvEnumerator* list, F&& after) {
  for (int32_t n = 0;; ++n) {
    // With n at 4096 one more read is allowed, which leaves room for the end mark after 4096
    // records. If that read yields another record, the next turn fails.
    if (n > kMaxEntries) return kRuvIoFailed;
    RuvDictionary* d = nullptr;
    if (RuvResult x = ReadDict(r, s, 0, &d)) return x;
    if (d == nullptr) break;
    list->Add(d);
    RuvReleaseObject(d);
    // The list now holds d, so using it after the release is fine. The callback reads the children
    // of d, which come directly after its record in the stream.
    if (RuvResult x = after(d)) return x;
  }
  list->Reverse();
  return 0;
}

}  // namespace

// Interning gives the same pointer for the same name, which lets dictionaries tell keys apart by
// address. Create has already interned all the names and fails if one of them can't be.
const char* RuvRegistry::Key(int32_t which) { return strings->InternKey(kKeyNames[which]); }

// The memory is raw and no constructor runs, so a field that is not set here holds garbage. The
// allocator, callback and string table are stored without taking a reference, so they must outlive
// the registry.
RuvRegistry* RuvRegistry::Create(RuvAllocator* allocator, RuvInstanceWrapper* callback,
                                 RuvStringTable* strings) {
  auto* r = static_cast<RuvRegistry*>(RuvAlloc(allocator, sizeof(RuvRegistry)));
  if (r == nullptr) return nullptr;
  r->ops = &kRegistryOps;
  r->allocator = allocator;
  r->callback = callback;
  r->strings = strings;
  r->refs = 1;
  r->fileIndex = nullptr;
  r->folders = RuvEnumerator::Create(allocator);
  for (const char* name : kKeyNames) {
    if (strings->InternKey(name) == nullptr) r->folders = nullptr;
  }
  if (r->folders == nullptr) {
    RuvFree(allocator, r);
    return nullptr;
  }
  return r;
}

// The folder text already ends in a slash, so the two parts are joined as they are. The folder is
// a block rather than a string, hence the bounded length. False means a part is missing or of the
// wrong type, or the path with its zero exceeds kRuvMaxPath.
bool RuvRegistry::FilePath(RuvDictionary* folder, RuvDictionary* file, std::string* path) {
  RuvDictEntry* dir = folder->Find(Key(kDirSpec));
  RuvDictEntry* name = file->Find(Key(kFileName));
  if (dir == nullptr || name == nullptr || dir->type != kRuvTypeBlock ||
      name->type != kRuvTypeString)
    return false;
  const auto* dirText = static_cast<const char*>(folder->ValueBytes(*dir));
  const size_t dirLength = strnlen(dirText, dir->length);
  *path = std::string(dirText, dirLength) + static_cast<const char*>(file->ValueBytes(*name));
  return path->size() + 1 <= kRuvMaxPath;
}

// A file has no link to its folder, so the folders are searched one by one. The callback's 1 only
// ends the search and is not an error.
RuvDictionary* RuvRegistry::FolderOf(RuvDictionary* file) {
  RuvDictionary* holder = nullptr;
  ForEachIn(folders, [&](RuvDictionary* folder) -> RuvResult {
    RuvEnumerator* files = ListOf(this, folder, kFileDictList);
    if (files != nullptr && files->IndexOf(file, nullptr) == 0) {
      holder = folder;
      return 1;
    }
    return 0;
  });
  return holder;
}

void RuvRegistry::FreeFileIndex() {
  RuvStringTable::Destroy(fileIndex);
  fileIndex = nullptr;
}

// Maps each full path to its file dictionary. The index holds plain pointers without references,
// so code that removes files from the tree has to clear the entry, as RemoveFile does, or drop the
// index, as RegisterPass does.
RuvResult RuvRegistry::RebuildFileIndex() {
  FreeFileIndex();
  fileIndex = RuvStringTable::Create();
  if (fileIndex == nullptr) return kRuvOutOfMemory;
  return ForEachIn(folders, [&](RuvDictionary* folder) {
    return ForEachIn(ListOf(this, folder, kFileDictList), [&](RuvDictionary* file) -> RuvResult {
      std::string path;
      const bool formed = FilePath(folder, file, &path);
      // A file with an empty or unformable path gets the key of length 0. AddFile uses the same
      // key for a null path, which is how the built-in library's entry is found again.
      const uint32_t length = formed && !path.empty() ? static_cast<uint32_t>(path.size()) + 1 : 0;
      if (!fileIndex->SetValue(path.c_str(), length, reinterpret_cast<uintptr_t>(file)))
        return kRuvOutOfMemory;
      return 0;
    });
  });
}

// Records a file seen in this run. A known file with the same or a later stored date keeps its
// vexts and registrations; one with an earlier date is purged and filled in anew; an unknown one
// is added, with its folder if needed. *out is borrowed from the tree.
RuvResult RuvRegistry::AddFile(const char* path, uint32_t low, uint32_t high, int32_t type,
                               RuvDictionary** out) {
  if (out != nullptr) *out = nullptr;
  if (fileIndex == nullptr) return kRuvWrongState;
  const char* keyText = path != nullptr ? path : "";
  const uint32_t keyLength = path != nullptr ? static_cast<uint32_t>(std::strlen(path)) + 1 : 0;
  if (keyLength > kRuvMaxPath) return kRuvPathNotFound;
  RuvStringEntry* indexed = fileIndex->Find(keyText, keyLength);
  RuvDictionary* file = indexed != nullptr ? reinterpret_cast<RuvDictionary*>(indexed->value) : nullptr;
  const char* slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
  const char* name = slash != nullptr ? slash + 1 : (path != nullptr ? path : "");
  if (file != nullptr) {
    uint32_t oldLow = 0, oldHigh = 0;
    GetDate(this, file, &oldLow, &oldHigh);
    // The high words are compared as signed numbers and the low words as unsigned. With a stored
    // date of high 5 and low 9, a new 5 and 10 counts as newer and purges the entry, while 5 and 9
    // or 4 and 20 leave it as it is.
    const bool older = static_cast<int32_t>(oldHigh) < static_cast<int32_t>(high) ||
                       (oldHigh == high && oldLow < low);
    if (older) {
      PurgeFile(this, file);
      if (RuvResult x = SetFileValues(this, file, name, low, high, type)) return x;
    }
  } else {
    // The slash stays with the folder: "/usr/x.x32" splits into "/usr/" and "x.x32". A path
    // without a slash gets the empty folder.
    const std::string dir = path != nullptr && slash != nullptr
                                ? std::string(path, static_cast<size_t>(slash - path) + 1)
                                : std::string();
    RuvDictionary* folder = nullptr;
    ForEachIn(folders, [&](RuvDictionary* f) -> RuvResult {
      RuvDictEntry* e = f->Find(Key(kDirSpec));
      // The lengths are compared first, closing zero included, so memcmp can't run past the stored
      // block.
      if (e != nullptr && e->type == kRuvTypeBlock && e->length == dir.size() + 1 &&
          std::memcmp(f->ValueBytes(*e), dir.c_str(), e->length) == 0) {
        folder = f;
        return 1;
      }
      return 0;
    });
    if (folder == nullptr) {
      folder = AddNewDict(this, folders, 1);
      if (folder == nullptr) return kRuvOutOfMemory;
      if (RuvResult x = folder->PutValue(kRuvTypeBlock, dir.c_str(),
                                         static_cast<uint32_t>(dir.size()) + 1, Key(kDirSpec)))
        return x;
    }
    RuvEnumerator* files = EnsureList(this, folder, kFileDictList);
    if (files == nullptr) return kRuvOutOfMemory;
    file = AddNewDict(this, files, 6);
    if (file == nullptr) return kRuvOutOfMemory;
    if (RuvResult x = SetFileValues(this, file, name, low, high, type)) return x;
  }
  if (!fileIndex->SetValue(keyText, keyLength, reinterpret_cast<uintptr_t>(file)))
    return kRuvOutOfMemory;
  // RegisterPass removes files without this mark. As the mark is not kept in the cache, a file
  // that is no longer added disappears on the next pass.
  if (RuvResult x = file->PutByte(Key(kKeepInCache), 1)) return x;
  if (out != nullptr) *out = file;
  return 0;
}

RuvResult RuvRegistry::RemoveFile(const char* path) {
  if (fileIndex == nullptr) return kRuvWrongState;
  if (path == nullptr) return kRuvPathNotFound;
  const uint32_t length = static_cast<uint32_t>(std::strlen(path)) + 1;
  RuvStringEntry* e = fileIndex->Find(path, length);
  if (e == nullptr || e->value == 0) return kRuvPathNotFound;
  auto* file = reinterpret_cast<RuvDictionary*>(e->value);
  RuvDictionary* folder = FolderOf(file);
  if (folder == nullptr) return kRuvPathNotFound;
  // Emptied before it leaves the list, so its libraries and objects are let go even if somebody
  // else still holds the dictionary.
  PurgeFile(this, file);
  ListOf(this, folder, kFileDictList)->Remove(file);
  // The index entry itself stays, but its uncounted pointer must not outlive the file. AddFile
  // takes the 0 as unknown and makes a new file.
  e->value = 0;
  return 0;
}

// The dictionary holds a counted reference to the library, while the library points back without
// one, so the two don't keep each other alive. A library being replaced loses its back pointer
// before its reference is given up. The caller keeps its own reference.
RuvResult RuvRegistry::AttachLibrary(RuvDictionary* vext, RuvLibrary* library) {
  if (RuvLibrary* old = LibraryOf(this, vext); old != nullptr && old != library) old->vextDict = nullptr;
  library->vextDict = vext;
  return vext->PutValue(kRuvTypeObject, &library, 0, Key(kVextRef));
}

// The library may be null; RegisterPass then loads one from the file's path. *out is borrowed from
// the file's list.
RuvResult RuvRegistry::AddVext(RuvDictionary* file, RuvLibrary* library, RuvDictionary** out) {
  if (out != nullptr) *out = nullptr;
  RuvEnumerator* vexts = EnsureList(this, file, kVextDictList);
  if (vexts == nullptr) return kRuvOutOfMemory;
  RuvDictionary* vext = AddNewDict(this, vexts, 4);
  if (vext == nullptr) return kRuvOutOfMemory;
  if (library != nullptr) {
    if (RuvResult x = AttachLibrary(vext, library)) return x;
  }
  if (out != nullptr) *out = vext;
  return 0;
}

RuvDictionary* RuvRegistry::FirstVext(RuvDictionary* file) {
  RuvEnumerator* vexts = ListOf(this, file, kVextDictList);
  return vexts != nullptr ? Dict(vexts->first) : nullptr;
}

RuvResult RuvRegistry::RegisterPass(RuvSession* session) {
  // Files may be removed below, and the index would be left with pointers to them.
  FreeFileIndex();
  return ForEachIn(folders, [&](RuvDictionary* folder) {
    RuvEnumerator* files = ListOf(this, folder, kFileDictList);
    return ForEachIn(files, [&](RuvDictionary* file) -> RuvResult {
      if (!file->GetByte(Key(kKeepInCache))) {
        PurgeFile(this, file);
        files->Remove(file);
        return 0;
      }
      std::string path;
      const bool formed = FilePath(folder, file, &path) && !path.empty();
      // This mark is kept in the cache together with the vexts, so a file read back does not get a
      // second one. PurgeFile wipes the mark, so a changed file goes through this step again.
      if (!file->GetByte(Key(kFileHasVextEntriesAdded))) {
        if (formed && IsPluginFileName(path.c_str())) {
          if (RuvResult x = AddVext(file, nullptr, nullptr)) return x;
        }
        if (RuvResult x = file->PutByte(Key(kFileHasVextEntriesAdded), 1)) return x;
      }
      return ForEachIn(ListOf(this, file, kVextDictList), [&](RuvDictionary* vext) -> RuvResult {
        // Library references are not written to the cache, so a vext read from there arrives
        // without one and gets it here. An error from FromFile ends the whole pass.
        if (formed && LibraryOf(this, vext) == nullptr) {
          RuvLibrary* library = nullptr;
          if (RuvResult x = RuvLibrary::FromFile(session, path.c_str(), &library)) return x;
          const RuvResult x = AttachLibrary(vext, library);
          RuvLibraryRelease(library);
          if (x != 0) return x;
        }
        // Old registrations are dropped only if the module wants to be asked in each run and has
        // not been asked yet in this one; otherwise a second pass would discard what Register has
        // just added.
        RuvEnumerator* regs = ListOf(this, vext, kRegDictList);
        if (regs != nullptr && vext->GetByte(Key(kAlwaysCallRegister)) &&
            !vext->GetByte(Key(kCalledRegisterOnceThisRun)))
          regs->Clear();
        // An empty list counts like a missing one: ReadCacheBody makes a list for each vext even
        // when no registrations follow.
        return vext->PutByte(Key(kNeedsRegistration), regs == nullptr || regs->first == nullptr);
      });
    });
  });
}

// Does nothing unless RegisterPass marked the vext. The module's register object gets this
// registry and the vext dictionary, the two things needed for adding registrations through the
// operation table. A failed registration is noted for the session but still returns 0.
RuvResult RuvRegistry::CallRegister(RuvDictionary* vext, const RuvGuid* classId) {
  if (vext == nullptr || !vext->GetByte(Key(kNeedsRegistration))) return 0;
  void* object = nullptr;
  RuvResult result = callback->ops->NewInstance(callback, classId, &IID_RuvRegister, &object);
  if (result == 0 && object != nullptr) {
    auto* ops = *static_cast<const RuvRegisterOps* const*>(object);
    result = ops->Register(object, this, vext);
    RuvReleaseObject(object);
  }
  if (result != 0) {
    // The module is refused for this run and asked again at the next start; the
    // program goes on without it.
    if (RuvEnumerator* regs = ListOf(this, vext, kRegDictList)) regs->Clear();
    RuvLibrary* library = LibraryOf(this, vext);
    char code[32];
    std::snprintf(code, sizeof code, " (%08X)", result);
    SessionOf(this)->refusals.push_back(
        std::string(library != nullptr ? library->Path() : "") + ": registration failed: " +
        (library != nullptr && !library->failure.empty() ? library->failure : RuvResultText(result)) +
        code);
    return 0;
  }
  return vext->PutByte(Key(kCalledRegisterOnceThisRun), 1);
}

// Hands each library the options stored with its load-control registrations. If a vext has several
// of these, the last one visited wins.
RuvResult RuvRegistry::ApplyLoadOptions() {
  return ForEachVextOf(this, [&](RuvDictionary* vext) {
    RuvLibrary* library = LibraryOf(this, vext);
    if (library == nullptr) return RuvResult{0};
    return ForEachIn(ListOf(this, vext, kRegDictList), [&](RuvDictionary* reg) {
      RuvGuid iid{};
      reg->GetValue(kRuvTypeId, &iid, 16, Key(kInterfaceID));
      if (GuidEqual(iid, IID_RuvLoadControl)) {
        int32_t options = 0;
        // A registration without the value still sets the options, to 0.
        if (reg->GetValue(kRuvTypeLong, &options, 4, "VextLoadControlOptions") != 0) options = 0;
        library->SetLoadOptions(static_cast<uint32_t>(options));
      }
      return RuvResult{0};
    });
  });
}

// Empties the tree but keeps the folder list itself for reuse. The file index is not touched here,
// so it has to be rebuilt before AddFile or RemoveFile is used again.
void RuvRegistry::PurgeAll() {
  ForEachIn(folders, [&](RuvDictionary* folder) {
    ForEachIn(ListOf(this, folder, kFileDictList), [&](RuvDictionary* file) {
      PurgeFile(this, file);
      return RuvResult{0};
    });
    folder->ReleaseValuesOfType(kRuvTypeObject);
    return RuvResult{0};
  });
  folders->Clear();
}

RuvResult RuvRegistry::WriteCache(const char* path) {
  // Class information is put into the vext dictionaries only for the time of writing, so that
  // WriteDict saves it like other values. The loop at the end takes it out again, whether or not
  // the writing succeeded.
  ForEachVextOf(this, [&](RuvDictionary* vext) {
    if (RuvLibrary* library = LibraryOf(this, vext)) library->StoreClassInfo(vext);
    return RuvResult{0};
  });
  // A new copy under a name of its own beside the old cache (through a symbolic
  // link, beside the file it names), put in its place only when complete: a reader
  // or another program writing the cache at the same time never sees a part.
  RuvResult result = 0;
  {
    RuvFileStream stream(path, kStreamBuffer);
    result = stream.Open(RuvFileStream::kSave);
    if (result == 0) result = stream.Write(kRuvCacheMagic, 16);
    // The strings go before the records, because reading a record needs them to turn key numbers
    // back into names.
    if (result == 0 && !strings->WriteStrings(&stream)) result = kRuvIoFailed;
    if (result == 0) {
      // Each parent is followed by its children and an end mark, which is written even where there
      // is no list. One folder with one file, one vext and one registration gives four records in
      // that order and then four end marks, the last from the line after this block.
      result = ForEachIn(folders, [&](RuvDictionary* folder) -> RuvResult {
        RuvDictEntry* dir = folder->Find(Key(kDirSpec));
        if (dir == nullptr || dir->length <= 1) return 0;  // the built-in library's folder
        if (RuvResult x = WriteDict(this, &stream, folder)) return x;
        if (RuvResult x = ForEachIn(ListOf(this, folder, kFileDictList), [&](RuvDictionary* file) {
              if (RuvResult y = WriteDict(this, &stream, file)) return y;
              if (RuvResult y = ForEachIn(ListOf(this, file, kVextDictList), [&](RuvDictionary* vext) {
                    if (RuvResult z = WriteDict(this, &stream, vext)) return z;
                    if (RuvResult z = ForEachIn(ListOf(this, vext, kRegDictList),
                                                [&](RuvDictionary* reg) { return WriteDict(this, &stream, reg); }))
                      return z;
                    return WriteEnd(&stream);
                  }))
                return y;
              return WriteEnd(&stream);
            }))
          return x;
        return WriteEnd(&stream);
      });
    }
    if (result == 0) result = WriteEnd(&stream);
    if (result == 0) {
      // Close can fail as well, so its result decides whether the cache counts as written.
      result = stream.Close();
    } else {
      stream.Abandon();
    }
  }
  ForEachVextOf(this, [&](RuvDictionary* vext) {
    vext->RemoveValue("VextClassInfo");
    return RuvResult{0};
  });
  return result;
}

// Follows the order of WriteCache level by level. Each record joins the tree before it is checked,
// so a failure can leave part of a tree behind, which ReadCache then clears.
RuvResult RuvRegistry::ReadCacheBody(RuvFileStream* stream) {
  if (RuvResult x = strings->ReadStrings(stream)) return x;
  for (int32_t n = 0;; ++n) {
    if (n > kMaxEntries) return kRuvIoFailed;
    RuvDictionary* folder = nullptr;
    if (RuvResult x = ReadDict(this, stream, 0, &folder)) return x;
    if (folder == nullptr) break;
    folders->Add(folder);
    RuvReleaseObject(folder);
    if (!ValidFolder(this, folder)) return kRuvIoFailed;
    RuvEnumerator* files = EnsureList(this, folder, kFileDictList);
    if (files == nullptr) return kRuvOutOfMemory;
    RuvResult x = ReadSequence(this, stream, files, [&](RuvDictionary* file) -> RuvResult {
      if (!ValidFile(this, file)) return kRuvIoFailed;
      RuvEnumerator* vexts = EnsureList(this, file, kVextDictList);
      if (vexts == nullptr) return kRuvOutOfMemory;
      return ReadSequence(this, stream, vexts, [&](RuvDictionary* vext) -> RuvResult {
        RuvEnumerator* regs = EnsureList(this, vext, kRegDictList);
        if (regs == nullptr) return kRuvOutOfMemory;
        return ReadSequence(this, stream, regs, [](RuvDictionary*) { return RuvResult{0}; });
      });
    });
    if (x != 0) return x;
  }
  folders->Reverse();
  return 0;
}

// Replaces whatever the registry held. On failure the tree is left empty and the error is
// returned, so a damaged cache can't leave half its entries in use.
RuvResult RuvRegistry::ReadCache(const char* path) {
  PurgeAll();
  RuvFileStream stream(path, kStreamBuffer);
  RuvResult result = stream.Open(RuvFileStream::kRead);
  char magic[16] = {};
  if (result == 0) result = stream.Read(magic, 16);
  if (result == 0 && std::memcmp(magic, kRuvCacheMagic, 16) != 0) result = kRuvIoFailed;
  if (result == 0) result = ReadCacheBody(&stream);
  if (result == 0) return stream.Close();
  PurgeAll();
  return result;
}
