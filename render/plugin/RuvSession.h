#pragma once
// The plug-in session: its allocator, the registration cycle in which plug-in
// folders are scanned and registered, the class table that maps a (class id,
// interface id) pair to the library that implements it, and instance creation.

#include <cstdint>
#include <string>
#include <vector>

#include "render/plugin/RuvAbi.h"

struct RuvAllocator;
struct RuvLibrary;
struct RuvRegistry;
struct RuvInstanceWrapper;
class RuvStringTable;

struct RuvClassEntry {
  RuvClassEntry* next;
  const ClassInfoRow* row;
  RuvLibrary* library;
};

inline constexpr uint32_t kRuvClassBuckets = 1021;

struct RuvClassTable {
  RuvClassEntry* buckets[kRuvClassBuckets];
};

struct RuvProgressOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  RuvResult (*Begin)(void* self, int32_t flags);
  RuvResult (*Slot4)(void* self);
  RuvResult (*Slot5)(void* self);
  RuvResult (*Step)(void* self, int32_t done, int32_t total);
  RuvResult (*Slot7)(void* self);
  RuvResult (*End)(void* self);
};

// Flags of RuvOpenSession.
inline constexpr uint32_t kRuvNoProgress = 1;
inline constexpr uint32_t kRuvNoComponentLibrary = 2;

struct RuvSession {
  RuvAllocator* allocator = nullptr;
  RuvInstanceWrapper* callback = nullptr;
  RuvRegistry* registry = nullptr;
  const RuvGuid* sessionId = nullptr;
  RuvClassTable* classTable = nullptr;
  std::string cachePath;
  RuvStringTable* strings = nullptr;
  RuvLibrary* libraries = nullptr;
  uint32_t flags = 0;
  void* progress = nullptr;
  bool finished = false;
  bool cacheRead = false;
  bool started = false;
  // Modules refused in the last class-table build: "path: reason".
  std::vector<std::string> refusals;
};

using RuvScanFilter = int32_t (*)(const char* path, uint32_t timeLow, uint32_t timeHigh,
                                  int32_t type, void* user);
using RuvLibraryFunction = RuvResult (*)(void* vextDict);

uint32_t RuvClassBucket(const RuvGuid& classId, const RuvGuid& iid);

RuvResult RuvOpenSession(RuvAllocator* allocator, const char* cachePath, const RuvGuid* sessionId,
                         uint32_t flags, RuvSession** out);
RuvResult RuvStartSession(RuvSession* session);
RuvResult RuvScanFolder(RuvSession* session, const char* folder, int32_t depth);
RuvResult RuvScanFolderFiltered(RuvSession* session, const char* folder, int32_t depth,
                                RuvScanFilter filter, void* user);
RuvResult RuvAddBuiltInLibrary(RuvSession* session, DllGetClassObjectFn classObject,
                               DllGetInterfaceFn getInterface, DllGetClassFormFn classForm,
                               DllCanUnloadNowFn canUnload, DllGetClassInfoFn classInfo);
RuvResult RuvFinishSession(RuvSession* session, int32_t callLibraries, RuvLibraryFunction function);
RuvResult RuvCreateInstance(RuvSession* session, const RuvGuid* classId, const RuvGuid* iid,
                            void** out);
RuvRegistry* RuvGetRegistry(RuvSession* session);    // counted, or null
RuvAllocator* RuvGetAllocator(RuvSession* session);  // counted, or null
void RuvCloseSession(RuvSession** session);

// The library serving (class id, interface id), the wildcard class included; the
// class id found is stored through foundClass. Null when none.
RuvLibrary* RuvLookupClass(RuvSession* session, const RuvGuid& classId, const RuvGuid& iid,
                           const RuvGuid** foundClass);
// Creates through one library (class form first, then its class object).
RuvResult RuvCreateThroughLibrary(RuvSession* session, RuvLibrary* library,
                                  const RuvGuid* classId, const RuvGuid* iid, void** out);
// The text of a result code, for messages.
const char* RuvResultText(RuvResult result);
