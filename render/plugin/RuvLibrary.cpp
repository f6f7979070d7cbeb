/*
 * Represents one plug-in library to the session, backed either by a shared object on disk or by
 * five functions within the program. A file-backed library is opened late: the calls that need an
 * entry point go through ResolveEntryPoints first, which opens the file and looks up its five
 * exports. Class descriptions are kept in rows after the first request, taken from the cache
 * dictionary if it holds a usable copy and from the library otherwise. The shared object is closed
 * only when the last reference to the library goes.
 */
#include "render/plugin/RuvLibrary.h"

#include <dlfcn.h>

#include <cstring>
#include <new>

#include "render/plugin/RuvAllocator.h"
#include "render/plugin/RuvDictionary.h"
#include "render/plugin/RuvGuid.h"
#include "render/plugin/RuvSession.h"
#include "render/plugin/RuvStringTable.h"

namespace {

// Bounds the search for the closing zero row in a table a library returns, since its length is not
// passed along.
constexpr uint32_t kMaxClassRows = 4096;

// Refuses every interface: through its table the library object offers counting and nothing else.
RuvResult LibQuery(void*, const RuvGuid*, void** out) {
  if (out != nullptr) *out = nullptr;
  return kRuvNoInterface;
}
uint32_t LibAddRef(void* self) { return RuvLibraryAddRef(static_cast<RuvLibrary*>(self)); }
uint32_t LibRelease(void* self) { return RuvLibraryRelease(static_cast<RuvLibrary*>(self)); }
const RuvUnknownOps kLibraryOps = {LibQuery, LibAddRef, LibRelease};

// Puts the new library at the head of the session's list. With two counts from the start, the
// caller can release its own and the listed library stays alive.
RuvResult Make(RuvSession* session, RuvLibrary** out) {
  *out = nullptr;
  RuvLibrary* library = RuvNew<RuvLibrary>(session->allocator);
  if (library == nullptr) return kRuvOutOfMemory;
  library->ops = &kLibraryOps;
  library->session = session;
  library->refs = 2;  // the session's list and the caller
  library->next = session->libraries;
  session->libraries = library;
  *out = library;
  return 0;
}

}  // namespace

// Counts the rows before the one whose class id is zero: two classes and a zero row give 2. A null
// table, or no zero row within the limit, gives -1, so an empty but valid table (0) stays distinct
// from a bad one.
int32_t CountClassRows(const ClassInfoRow* rows, uint32_t limit) {
  if (rows == nullptr) return -1;
  for (uint32_t i = 0; i < limit; ++i)
    if (GuidIsZero(rows[i].classId)) return static_cast<int32_t>(i);
  return -1;
}

// Only records the path; the file is not opened until an entry point is needed. The record is made
// before the library so that a failure of either leaves nothing in the session's list.
RuvResult RuvLibrary::FromFile(RuvSession* session, const char* path, RuvLibrary** out) {
  auto* record = new (std::nothrow) RuvModuleRecord();
  if (record == nullptr) return kRuvOutOfMemory;
  record->path = path;
  RuvResult r = Make(session, out);
  if (r != 0) {
    delete record;
    return r;
  }
  (*out)->module = record;
  return 0;
}

// Sets no module record, and a null module is what the other methods take to mean that the
// functions are ready and there is nothing to load.
RuvResult RuvLibrary::FromFunctions(RuvSession* session, DllGetClassObjectFn classObject,
                                    DllGetInterfaceFn getInterface, DllGetClassFormFn classForm,
                                    DllCanUnloadNowFn canUnload, DllGetClassInfoFn classInfo,
                                    RuvLibrary** out) {
  RuvResult r = Make(session, out);
  if (r != 0) return r;
  RuvLibrary* library = *out;
  library->classObject = classObject;
  library->getInterface = getInterface;
  library->classForm = classForm;
  library->canUnload = canUnload;
  library->classInfo = classInfo;
  return 0;
}

uint32_t RuvLibraryAddRef(RuvLibrary* library) { return ++library->refs; }

// Tears the library down at the last count. Code from the shared object must no longer be running
// or referenced, since dlclose may unmap it. The allocator is fetched first because it is reached
// through the library being deleted.
uint32_t RuvLibraryRelease(RuvLibrary* library) {
  if (--library->refs != 0) return library->refs;
  library->loadOptions = 0;
  RuvAllocator* allocator = library->session->allocator;
  if (RuvModuleRecord* record = library->module) {
    record->loaded = false;
    if (record->handle != nullptr) dlclose(record->handle);
    delete record;
  }
  library->ops = RuvReleasedTable();
  RuvFree(allocator, library->rows);
  RuvDelete(allocator, library);
  return 0;
}

// Does nothing for built-in functions or a module already marked loaded. The search stops at the
// first missing export and leaves the later pointers null: without DllGetClassForm, classObject
// and getInterface are set while classForm, canUnload and classInfo are null.
RuvResult RuvLibrary::ResolveEntryPoints() {
  if (module == nullptr || module->loaded) return 0;
  // After an Unload the handle is still open and is used again. RTLD_NOW makes unresolved
  // functions fail here instead of at a later call, and RTLD_LOCAL keeps the names that all
  // plug-ins export out of other libraries' symbol lookup.
  if (module->handle == nullptr) {
    // Only files the registry found in the plug-in folders are ever opened here.
    module->handle = dlopen(module->path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->handle == nullptr) {
      // Read once into a variable because dlerror clears its message when called.
      const char* why = dlerror();
      failure = why != nullptr ? why : "the library could not be loaded";
      return kRuvLoadFailed;
    }
  }
  module->loaded = true;
  static const char* const kNames[5] = {"DllGetClassObject", "DllGetInterface", "DllGetClassForm",
                                        "DllCanUnloadNow", "DllGetClassInfo"};
  void* found[5] = {};
  RuvResult result = 0;
  for (int i = 0; i < 5; ++i) {
    found[i] = dlsym(module->handle, kNames[i]);
    if (found[i] == nullptr) {
      failure = std::string("the library does not export ") + kNames[i];
      result = kRuvEntryMissing;
      break;
    }
  }
  classObject = reinterpret_cast<DllGetClassObjectFn>(found[0]);
  getInterface = reinterpret_cast<DllGetInterfaceFn>(found[1]);
  classForm = reinterpret_cast<DllGetClassFormFn>(found[2]);
  canUnload = reinterpret_cast<DllCanUnloadNowFn>(found[3]);
  classInfo = reinterpret_cast<DllGetClassInfoFn>(found[4]);
  return result;
}

RuvResult RuvLibrary::IsLoaded() const {
  return module == nullptr || module->loaded ? 0 : kRuvNotLoaded;
}

// Only clears the mark, so the next ResolveEntryPoints looks the exports up again; the handle
// stays open until RuvLibraryRelease.
RuvResult RuvLibrary::Unload() {
  if (module != nullptr) module->loaded = false;
  return 0;
}

// The order matters: a lock refuses before anything else, a module not marked loaded may go
// without being asked, and option bit 2 refuses before the library's own answer is sought.
RuvResult RuvLibrary::CanUnloadNow() const {
  if (locks > 0) return kRuvLibraryInUse;
  if (module != nullptr && !module->loaded) return 0;
  if ((loadOptions & 2) != 0) return kRuvLibraryInUse;
  return canUnload != nullptr ? canUnload() : kRuvLibraryInUse;
}

RuvResult RuvLibrary::GetClassForm(const RuvGuid* classId, uint32_t* size, RuvInitialiser* init,
                                   RuvFinaliser* fini) {
  if (RuvResult r = ResolveEntryPoints()) return r;
  if (classForm == nullptr) return kRuvNotLoaded;
  return classForm(classId, size, init, fini);
}

// Goes by the pointer and not by the result of resolving, so a missing later export does not stop
// this call. A failed load shows up as kRuvNotLoaded, with the details in failure.
RuvResult RuvLibrary::GetClassObject(const RuvGuid* classId, const RuvGuid* iid, void** out) {
  ResolveEntryPoints();
  if (classObject == nullptr) return kRuvNotLoaded;
  return classObject(classId, iid, out);
}

RuvResult RuvLibrary::GetInterface(void* instance, const RuvGuid* classId, const RuvGuid* iid,
                                   void** out) {
  ResolveEntryPoints();
  if (getInterface == nullptr) return kRuvNotLoaded;
  return getInterface(instance, classId, iid, out);
}

// The library keeps ownership of the returned table, which lasts until RuvLibraryRelease frees it;
// callers must not free it.
RuvResult RuvLibrary::GetClassInfo(const ClassInfoRow** out) {
  *out = nullptr;
  if (rows != nullptr) {
    *out = rows;
    return 0;
  }
  RuvAllocator* allocator = session->allocator;
  if (vextDict != nullptr) {
    const char* key = session->strings->InternKey("VextClassInfo");
    RuvDictEntry* e = key != nullptr ? vextDict->Find(key) : nullptr;
    // Accepts only a block of whole rows, at least one. An entry of another type or length is
    // removed and the library is asked instead.
    if (e != nullptr && e->type == kRuvTypeBlock && e->length >= sizeof(ClassInfoRow) &&
        e->length % sizeof(ClassInfoRow) == 0) {
      void* copy = nullptr;
      uint32_t length = 0;
      if (vextDict->CopyValueOut(key, &copy, &length) != 0) return kRuvOutOfMemory;
      auto* cached = static_cast<ClassInfoRow*>(copy);
      // The entry goes once it is copied, whether or not the copy proves usable, because rows
      // takes over from here.
      vextDict->RemoveValue(key);
      // Rows from the cache must end with their zero row.
      if (CountClassRows(cached, length / sizeof(ClassInfoRow)) >= 0) {
        rows = cached;
        *out = rows;
        return 0;
      }
      RuvFree(allocator, cached);
    } else if (e != nullptr) {
      vextDict->RemoveValue(key);
    }
  }
  if (RuvResult r = ResolveEntryPoints(); r != 0 && classInfo == nullptr) return r;
  if (classInfo == nullptr) return kRuvNotLoaded;
  ClassInfoRow* made = nullptr;
  if (RuvResult r = classInfo(allocator, &made)) return r;
  if (CountClassRows(made, kMaxClassRows) < 0) {
    failure = "its class description does not end";
    return kRuvMissingObject;
  }
  rows = made;
  *out = rows;
  return 0;
}

// Needs rows to be filled by GetClassInfo first. The zero row is stored too, three classes rows
// making a block of four, because GetClassInfo rejects a cached block without it.
RuvResult RuvLibrary::StoreClassInfo(RuvDictionary* dict) {
  if (rows == nullptr) return kRuvOutOfMemory;
  const int32_t n = CountClassRows(rows, kMaxClassRows);
  return dict->PutValue(kRuvTypeBlock, rows, static_cast<uint32_t>(n + 1) * sizeof(ClassInfoRow),
                        "VextClassInfo");
}

// Replaces all options at once. Bit 1 resolves the entry points now and returns that result; bit 2
// makes CanUnloadNow refuse while the module is loaded, so 3 asks for both.
RuvResult RuvLibrary::SetLoadOptions(uint32_t options) {
  loadOptions = options;
  return (options & 1) != 0 ? ResolveEntryPoints() : 0;
}
