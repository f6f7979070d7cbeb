/*
 * Runs a plug-in session from opening to closing and creates the objects its modules offer. Scans
 * and built-in libraries fill the registry between a start and a finish; the finish then registers
 * modules, drops libraries without a Vext, builds the class table, makes the host object and calls
 * the modules' registration. RuvCreateInstance works from that table and answers kRuvWrongState
 * until one is built. Classes with a class form become counted proxies managed here, while others
 * come from a module's factory.
 */
#include "render/plugin/RuvSession.h"

#include <cstring>
#include <new>

#include "render/plugin/RuvAllocator.h"
#include "render/plugin/RuvDictionary.h"
#include "render/plugin/RuvFolders.h"
#include "render/plugin/RuvGuid.h"
#include "render/plugin/RuvInstanceWrapper.h"
#include "render/plugin/RuvLibrary.h"
#include "render/plugin/RuvRegistry.h"
#include "render/plugin/RuvStringTable.h"

namespace {

// The host memory interface the host application class must offer.
constexpr RuvGuid kIidHostMemory =
    RUV_GUID(0xAB9D9921, 0x7F02, 0x2F99, 0x48, 0x7F, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3);

const RuvProgressOps* ProgressOps(void* progress) {
  return *static_cast<const RuvProgressOps* const*>(progress);
}
void ProgressStep(RuvSession* s, int32_t done, int32_t total) {
  if (s->progress != nullptr) ProgressOps(s->progress)->Step(s->progress, done, total);
}

// ---- Class-form instances ----

RuvResult ProxyQuery(void* self, const RuvGuid* iid, void** out);
uint32_t ProxyAddRef(void* self) { return ++static_cast<RuvClassProxy*>(self)->refs; }
uint32_t ProxyRelease(void* self);
const RuvUnknownOps kProxyOps = {ProxyQuery, ProxyAddRef, ProxyRelease};

// Once a class table exists, its lookup may pick a library other than the one that made the
// object, so one module can serve interfaces on another's class. Before that, as with the progress
// object made in RuvAddBuiltInLibrary, the proxy's own library is asked.
RuvResult ProxyQuery(void* self, const RuvGuid* iid, void** out) {
  if (out == nullptr) return kRuvNoInterface;
  *out = nullptr;
  auto* proxy = static_cast<RuvClassProxy*>(self);
  if (GuidEqual(*iid, IID_IUnknown)) {
    ++proxy->refs;
    *out = self;
    return 0;
  }
  auto* library = static_cast<RuvLibrary*>(proxy->library);
  RuvSession* session = library->session;
  const RuvGuid* found = proxy->classId;
  if (session->classTable != nullptr) {
    library = RuvLookupClass(session, *proxy->classId, *iid, &found);
    if (library == nullptr) return kRuvNoInterface;
  }
  // After a wildcard match, found is CLSID_RuvAny and not the object's own class.
  return library->GetInterface(self, found, iid, out);
}

// At count zero the finaliser is looked up again through GetClassForm. The library reference taken
// in RuvCreateThroughLibrary is given back only after it has run.
uint32_t ProxyRelease(void* self) {
  auto* proxy = static_cast<RuvClassProxy*>(self);
  if (--proxy->refs != 0) return proxy->refs;
  auto* library = static_cast<RuvLibrary*>(proxy->library);
  uint32_t size = 0;
  RuvInitialiser init = nullptr;
  RuvFinaliser fini = nullptr;
  if (library->GetClassForm(proxy->classId, &size, &init, &fini) == 0) {
    // The count of 1 protects the finaliser's run: if it adds and releases a reference, the count
    // goes 1, 2, 1 and destruction does not start a second time.
    ++library->locks;
    proxy->refs = 1;
    if (fini != nullptr) fini(self);
    proxy->refs = 0;
    --library->locks;
  }
  // Fetched before the library is released, since the path to it runs through the library and its
  // session. Instances must therefore be released while the session still exists.
  RuvAllocator* allocator = library->session->allocator;
  RuvLibraryRelease(library);
  proxy->ops = static_cast<const RuvUnknownOps*>(RuvReleasedTable());
  RuvFree(allocator, proxy);
  return 0;
}

// Releases no library, because entries hold plain pointers without a reference.
void FreeClassTable(RuvSession* s) {
  if (s->classTable == nullptr) return;
  for (RuvClassEntry*& head : s->classTable->buckets) {
    while (head != nullptr) {
      RuvClassEntry* next = head->next;
      RuvFree(s->allocator, head);
      head = next;
    }
  }
  RuvFree(s->allocator, s->classTable);
  s->classTable = nullptr;
}

// Takes ownership of n, which is linked, merged into an existing entry and freed, or freed as
// outdated. Afterwards the entries of one class that have a nonzero version all share the same
// version; version 0 stands outside that rule.
void InsertEntry(RuvClassTable* table, RuvAllocator* allocator, RuvClassEntry* n) {
  const ClassInfoRow& row = *n->row;
  // The interface id takes part in the hash, so one class is spread over many buckets and all must
  // be walked. If version 1 rows for three interfaces are present, the first version 2 row removes
  // all three, and a version 1 row arriving later is dropped.
  if (row.classVersion != 0) {
    for (RuvClassEntry*& head : table->buckets) {
      for (RuvClassEntry** link = &head; *link != nullptr;) {
        RuvClassEntry* e = *link;
        if (e->row->classVersion != 0 && GuidEqual(e->row->classId, row.classId)) {
          if (e->row->classVersion > row.classVersion) {
            RuvFree(allocator, n);
            return;
          }
          // After a removal link stays put, as it already leads to the following entry.
          if (e->row->classVersion < row.classVersion) {
            *link = e->next;
            RuvFree(allocator, e);
            continue;
          }
        }
        link = &e->next;
      }
    }
  }
  RuvClassEntry*& bucket = table->buckets[RuvClassBucket(row.classId, row.interfaceId)];
  for (RuvClassEntry* e = bucket; e != nullptr; e = e->next) {
    if (GuidEqual(e->row->classId, row.classId) && GuidEqual(e->row->interfaceId, row.interfaceId)) {
      // The present row stays if either of its versions is higher. With equal versions the
      // newcomer replaces it, so the library later in the session's list wins.
      if (e->row->classVersion > row.classVersion ||
          e->row->interfaceVersion > row.interfaceVersion) {
        RuvFree(allocator, n);
        return;
      }
      e->row = n->row;
      e->library = n->library;
      RuvFree(allocator, n);
      return;
    }
  }
  n->next = bucket;
  bucket = n;
}

// A library whose class info fails or is null is noted in refusals and passed over. Only a lack of
// memory ends the build, and the entries made so far then stay in the table.
RuvResult BuildClassTable(RuvSession* s) {
  FreeClassTable(s);
  s->refusals.clear();
  // Nothing here sets the buckets to null, so the table depends on RuvAlloc returning zeroed
  // memory.
  s->classTable = static_cast<RuvClassTable*>(RuvAlloc(s->allocator, sizeof(RuvClassTable)));
  if (s->classTable == nullptr) return kRuvOutOfMemory;
  for (RuvLibrary* library = s->libraries; library != nullptr;
       library = static_cast<RuvLibrary*>(library->next)) {
    ProgressStep(s, 0, 0);
    if (library->vextDict == nullptr) continue;
    const ClassInfoRow* rows = nullptr;
    if (RuvResult r = library->GetClassInfo(&rows); r != 0 || rows == nullptr) {
      // Refused, and the program goes on without it.
      s->refusals.push_back(std::string(library->Path()) + ": " +
                            (library->failure.empty() ? RuvResultText(r) : library->failure));
      continue;
    }
    // A zero class id ends the rows. Entries point at the rows GetClassInfo gave, so these must
    // stay valid while the table is in use.
    for (const ClassInfoRow* row = rows; !GuidIsZero(row->classId); ++row) {
      auto* entry = static_cast<RuvClassEntry*>(RuvAlloc(s->allocator, sizeof(RuvClassEntry)));
      if (entry == nullptr) return kRuvOutOfMemory;
      entry->row = row;
      entry->library = library;
      InsertEntry(s->classTable, s->allocator, entry);
    }
  }
  return 0;
}

RuvResult AttachHostObject(RuvSession* s) {
  s->callback->SetHost(nullptr);
  void* host = nullptr;
  if (RuvResult r = RuvCreateInstance(s, s->sessionId, &IID_IUnknown, &host)) return r;
  s->callback->SetHost(host);
  RuvReleaseObject(host);
  void* memory = nullptr;
  // Only a probe: the interface is requested to prove that the host class offers it, and released
  // at once.
  if (RuvCreateInstance(s, s->sessionId, &kIidHostMemory, &memory) != 0 || memory == nullptr)
    return kRuvNoHostMemory;
  RuvReleaseObject(memory);
  return 0;
}

struct ScanContext {
  RuvSession* session;
  RuvScanFilter filter;
  void* user;
};

// A nonzero filter answer leaves the file out but returns 0, so the walk sees no error. The
// walker's type reaches the filter only; AddFile gets 0.
RuvResult ScanOne(const char* path, uint32_t low, uint32_t high, int32_t type, void* user) {
  auto* c = static_cast<ScanContext*>(user);
  RuvSession* s = c->session;
  if (s->registry == nullptr) return kRuvWrongState;
  if (c->filter != nullptr && c->filter(path, low, high, type, c->user) != 0) return 0;
  ProgressStep(s, 0, 0);
  RuvDictionary* file = nullptr;
  return s->registry->AddFile(path, low, high, 0, &file);
}

}  // namespace

// First fields of 1000 and 50 give 1050 % 1021 = 29. Swapped ids land in the same bucket, so
// callers must still compare both ids in full.
uint32_t RuvClassBucket(const RuvGuid& classId, const RuvGuid& iid) {
  return (iid.data1 + classId.data1) % kRuvClassBuckets;
}

// An exact pair wins over the wildcard class. The id stored through foundClass points into the
// module's row, not at the caller's argument, and is left untouched on a miss.
RuvLibrary* RuvLookupClass(RuvSession* s, const RuvGuid& classId, const RuvGuid& iid,
                           const RuvGuid** foundClass) {
  if (s->classTable == nullptr) return nullptr;
  for (RuvClassEntry* e = s->classTable->buckets[RuvClassBucket(classId, iid)]; e != nullptr;
       e = e->next) {
    if (GuidEqual(e->row->classId, classId) && GuidEqual(e->row->interfaceId, iid)) {
      if (foundClass != nullptr) *foundClass = &e->row->classId;
      return e->library;
    }
  }
  for (RuvClassEntry* e = s->classTable->buckets[RuvClassBucket(CLSID_RuvAny, iid)]; e != nullptr;
       e = e->next) {
    if (GuidEqual(e->row->classId, CLSID_RuvAny) && GuidEqual(e->row->interfaceId, iid)) {
      if (foundClass != nullptr) *foundClass = &e->row->classId;
      return e->library;
    }
  }
  return nullptr;
}

// The proxy keeps classId by address, so it must outlive the object; callers here pass a module's
// row or the session id. The wildcard is refused, as it names no class to create.
RuvResult RuvCreateThroughLibrary(RuvSession* s, RuvLibrary* library, const RuvGuid* classId,
                                  const RuvGuid* iid, void** out) {
  if (out == nullptr) return kRuvOutOfMemory;
  *out = nullptr;
  if (GuidEqual(*classId, CLSID_RuvAny)) return kRuvClassNotRegistered;
  uint32_t size = 0;
  RuvInitialiser init = nullptr;
  RuvFinaliser fini = nullptr;
  if (library->GetClassForm(classId, &size, &init, &fini) == 0) {
    ++library->locks;
    RuvLibraryAddRef(library);
    RuvResult r = kRuvOutOfMemory;
    RuvClassProxy* proxy = nullptr;
    // The module states the size of its whole object, which begins with the proxy. A size too
    // small for the proxy fields ends in kRuvBadSize.
    if (size >= sizeof(RuvClassProxy))
      proxy = static_cast<RuvClassProxy*>(RuvAlloc(s->allocator, size));
    if (proxy != nullptr) {
      proxy->ops = &kProxyOps;
      proxy->library = library;
      proxy->callback = s->callback;
      proxy->allocator = s->allocator;
      proxy->classId = classId;
      // A count of 1 guards the object during the initialiser and again during the query, where a
      // paired add and release would otherwise destroy it. Taking the guard off leaves just the
      // query's reference: for IUnknown the count goes 1, 2, 1.
      proxy->refs = 1;
      r = init != nullptr ? init(proxy) : 0;
      proxy->refs = 0;
      if (r == 0) {
        proxy->refs = 1;
        r = ProxyQuery(proxy, iid, out);
        --proxy->refs;
      }
    } else if (size < sizeof(RuvClassProxy)) {
      r = kRuvBadSize;
    }
    if (r != 0) {
      *out = nullptr;
      RuvLibraryRelease(library);
      if (proxy != nullptr) {
        // The finaliser also runs after a failed initialiser, so it must cope with a partly set up
        // object.
        proxy->refs = 1;
        if (fini != nullptr) fini(proxy);
        RuvFree(s->allocator, proxy);
      }
    }
    --library->locks;
    return r;
  }
  void* factory = nullptr;
  if (RuvResult r = library->GetClassObject(classId, &IID_IClassFactory, &factory)) return r;
  if (factory == nullptr) return kRuvNoInterface;
  void* withCallback = nullptr;
  RuvResult r;
  if (RuvQueryObject(factory, &IID_RuvClassFactory, &withCallback) == 0 && withCallback != nullptr) {
    auto* ops = *static_cast<const RuvClassFactoryOps* const*>(withCallback);
    r = ops->CreateInstanceWithCallback(withCallback, nullptr, iid, out, s->callback);
    RuvReleaseObject(withCallback);
  } else {
    auto* ops = *static_cast<const RuvClassFactoryOps* const*>(factory);
    r = ops->CreateInstance(factory, nullptr, iid, out);
  }
  RuvReleaseObject(factory);
  if (r != 0) *out = nullptr;
  return r;
}

// The session holds one allocator reference, whether the allocator is new or the caller's.
// sessionId is stored as a pointer and must stay valid as long as the session.
RuvResult RuvOpenSession(RuvAllocator* allocator, const char* cachePath, const RuvGuid* sessionId,
                         uint32_t flags, RuvSession** out) {
  *out = nullptr;
  if (sessionId == nullptr || GuidEqual(*sessionId, CLSID_RuvAny)) return kRuvClassNotRegistered;
  if (allocator == nullptr) {
    allocator = NewRuvAllocator();
    if (allocator == nullptr) return kRuvOutOfMemory;
  } else {
    RuvAllocatorAddRef(allocator);
  }
  auto* s = new (std::nothrow) RuvSession();
  if (s == nullptr) {
    RuvAllocatorRelease(allocator);
    return kRuvOutOfMemory;
  }
  s->allocator = allocator;
  s->sessionId = sessionId;
  s->flags = flags;
  s->callback = RuvInstanceWrapper::Create(s);
  if (cachePath != nullptr) s->cachePath = cachePath;
  s->strings = RuvStringTable::Create();
  if (s->callback != nullptr && s->strings != nullptr)
    s->registry = RuvRegistry::Create(allocator, s->callback, s->strings);
  // One test covers three parts, since the registry is not created without the callback and the
  // strings. RuvCloseSession accepts the half-built session and gives back the allocator
  // reference.
  if (s->registry == nullptr) {
    RuvCloseSession(&s);
    return kRuvOutOfMemory;
  }
  *out = s;
  return 0;
}

// A second start before the finish is refused. The cache is read at most once per session; later
// cycles go on with the registry in memory.
RuvResult RuvStartSession(RuvSession* s) {
  if (s->started) return kRuvWrongState;
  s->started = true;
  if (!s->cacheRead && !s->cachePath.empty() && s->registry != nullptr) {
    s->registry->ReadCache(s->cachePath.c_str());  // a damaged cache means a full scan
    s->cacheRead = true;
  }
  if (s->registry == nullptr) return kRuvWrongState;
  return s->registry->RebuildFileIndex();
}

RuvResult RuvScanFolderFiltered(RuvSession* s, const char* folder, int32_t depth,
                                RuvScanFilter filter, void* user) {
  if (!s->started) return kRuvWrongState;
  ScanContext context{s, filter, user};
  return WalkFolder(folder, depth, ScanOne, &context);
}

RuvResult RuvScanFolder(RuvSession* s, const char* folder, int32_t depth) {
  return RuvScanFolderFiltered(s, folder, depth, nullptr, nullptr);
}

RuvResult RuvAddBuiltInLibrary(RuvSession* s, DllGetClassObjectFn classObject,
                               DllGetInterfaceFn getInterface, DllGetClassFormFn classForm,
                               DllCanUnloadNowFn canUnload, DllGetClassInfoFn classInfo) {
  if (!s->started || s->registry == nullptr) return kRuvWrongState;
  RuvDictionary* file = nullptr;
  if (RuvResult r = s->registry->AddFile(nullptr, 0, 0, 0, &file)) return r;
  RuvLibrary* library = nullptr;
  if (RuvLibrary::FromFunctions(s, classObject, getInterface, classForm, canUnload, classInfo,
                                &library) != 0)
    return kRuvOutOfMemory;
  RuvDictionary* vext = nullptr;
  RuvResult r = 0;
  // A cached entry of the built-in file keeps its one Vext; the new library takes it over.
  if (RuvDictionary* existing = s->registry->FirstVext(file)) {
    s->registry->AttachLibrary(existing, library);
  } else {
    r = s->registry->AddVext(file, library, &vext);
  }
  RuvLibraryRelease(library);
  if (r != 0) return r;
  // The class table may not exist yet, so the new library is asked directly. A failure is ignored,
  // and the next built-in library added gets its turn.
  if (!s->finished && s->progress == nullptr && (s->flags & kRuvNoProgress) == 0) {
    void* progress = nullptr;
    if (RuvCreateThroughLibrary(s, library, s->sessionId, &IID_RuvProgress, &progress) == 0 &&
        progress != nullptr) {
      s->progress = progress;
      ProgressOps(progress)->Begin(progress, 0);
    }
  }
  ProgressStep(s, 0, 0);
  return 0;
}

// started is cleared at once, so even after a failure a new start must come before another finish.
// The class table has to precede the host object and the registration calls, which both draw on
// it.
RuvResult RuvFinishSession(RuvSession* s, int32_t callLibraries, RuvLibraryFunction function) {
  if (!s->started) return kRuvWrongState;
  s->started = false;
  RuvResult r = s->registry->RegisterPass(s);
  if (r == 0) {
    // link moves on only when a library stays. The release gives back the list's reference.
    for (RuvLibrary** link = &s->libraries; *link != nullptr;) {
      RuvLibrary* library = *link;
      if (library->vextDict == nullptr) {
        *link = static_cast<RuvLibrary*>(library->next);
        library->next = nullptr;
        RuvLibraryRelease(library);
      } else {
        link = reinterpret_cast<RuvLibrary**>(&library->next);
      }
    }
    r = BuildClassTable(s);
  }
  if (r == 0) r = AttachHostObject(s);
  if (r == 0) {
    int32_t total = 0, done = 0;
    if (s->progress != nullptr) {
      for (RuvClassEntry* head : s->classTable->buckets)
        for (RuvClassEntry* e = head; e != nullptr; e = e->next)
          if (GuidEqual(e->row->interfaceId, IID_RuvRegister)) ++total;
    }
    // Registration may change nothing of the table, but copy the rows first: a
    // module's Register could in principle reach back into the session.
    std::vector<RuvClassEntry> rows;
    for (RuvClassEntry* head : s->classTable->buckets)
      for (RuvClassEntry* e = head; e != nullptr; e = e->next)
        if (GuidEqual(e->row->interfaceId, IID_RuvRegister)) rows.push_back(*e);
    for (const RuvClassEntry& e : rows) {
      // Reports the calls already completed: three registrations give 0, 1 and 2 of 3.
      ProgressStep(s, done++, total);
      r = s->registry->CallRegister(e.library->vextDict, &e.row->classId);
      if (r != 0) break;
    }
  }
  if (r == 0) r = s->registry->ApplyLoadOptions();
  if (r == 0 && callLibraries != 0 && function != nullptr) {
    for (RuvLibrary* library = s->libraries; library != nullptr && r == 0;
         library = static_cast<RuvLibrary*>(library->next))
      r = function(library->vextDict);
  }
  if (r == 0) s->finished = true;
  // Reached after failures too, so a progress object is ended and released whatever the result.
  if (s->progress != nullptr) {
    ProgressOps(s->progress)->End(s->progress);
    RuvReleaseObject(s->progress);
    s->progress = nullptr;
  }
  return r;
}

// The IClassFactory row is looked up whatever interface is wanted, as it names the library that
// creates the class. A wildcard hit passes on CLSID_RuvAny and so ends in kRuvClassNotRegistered.
RuvResult RuvCreateInstance(RuvSession* s, const RuvGuid* classId, const RuvGuid* iid, void** out) {
  if (out != nullptr) *out = nullptr;
  if (s->classTable == nullptr) return kRuvWrongState;
  const RuvGuid* found = nullptr;
  RuvLibrary* library = RuvLookupClass(s, *classId, IID_IClassFactory, &found);
  if (library == nullptr) return kRuvClassNotRegistered;
  return RuvCreateThroughLibrary(s, library, found, iid, out);
}

// The added reference does not keep the registry alive past RuvCloseSession, which releases until
// the count is zero.
RuvRegistry* RuvGetRegistry(RuvSession* s) {
  if (s->registry == nullptr) return nullptr;
  ++s->registry->refs;
  return s->registry;
}

RuvAllocator* RuvGetAllocator(RuvSession* s) {
  RuvAllocatorAddRef(s->allocator);
  return s->allocator;
}

// The cache is written while the registry still exists, and the strings go after the registry that
// was given them. The caller's pointer is cleared, so closing again through it does nothing.
void RuvCloseSession(RuvSession** pointer) {
  if (pointer == nullptr || *pointer == nullptr) return;
  RuvSession* s = *pointer;
  if (s->progress != nullptr) RuvReleaseObject(s->progress);
  s->progress = nullptr;
  if (!s->cachePath.empty() && s->registry != nullptr) s->registry->WriteCache(s->cachePath.c_str());
  if (s->registry != nullptr) {
    while (RuvReleaseObject(s->registry) != 0) {
    }
  }
  s->registry = nullptr;
  if (s->callback != nullptr) {
    while (RuvReleaseObject(s->callback) != 0) {
    }
  }
  s->callback = nullptr;
  FreeClassTable(s);
  while (s->libraries != nullptr) {
    RuvLibrary* library = s->libraries;
    s->libraries = static_cast<RuvLibrary*>(library->next);
    library->next = nullptr;
    RuvLibraryRelease(library);
  }
  RuvStringTable::Destroy(s->strings);
  // Read before the session is deleted; the allocator goes last because the frees above need it.
  RuvAllocator* allocator = s->allocator;
  delete s;
  RuvAllocatorRelease(allocator);
  *pointer = nullptr;
}

const char* RuvResultText(RuvResult r) {
  switch (r) {
    case kRuvOk: return "no error";
    case kRuvMissingObject: return "missing object";
    case kRuvOutOfMemory: return "out of memory";
    case kRuvLibraryInUse: return "library in use";
    case kRuvNoInterface: return "interface not supported";
    case kRuvClassNotRegistered: return "class not registered";
    case kRuvPathNotFound: return "folder or file not found";
    case kRuvEntryMissing: return "an entry point is missing";
    case kRuvLoadFailed: return "the library failed to load";
    case kRuvNotLoaded: return "library not loaded or entry point absent";
    case kRuvNoHostMemory: return "the host class lacks its memory interface";
    case kRuvWrongState: return "wrong state";
    case kRuvReleased: return "object already released";
    case kRuvKeyNotFound: return "key not found";
    case kRuvWrongType: return "value of another type";
    case kRuvBadSize: return "wrong size";
    case kRuvStreamNotOpen: return "stream not open";
    case kRuvStreamOpen: return "stream already open";
    case kRuvIoFailed: return "read or write failed";
    case kRuvEndOfStream: return "end of stream";
    case kRuvAccessRefused: return "access refused";
    case kRuvBadSeek: return "seek out of range";
    default: return "plug-in error";
  }
}
