#pragma once
// The session's description of every plug-in module it knows: scanned folders, their
// files, the Vext modules each file carries and the registrations each module
// declared, all held in dictionaries and kept between runs in the cache file.

#include <cstdint>
#include <string>

#include "render/plugin/RuvAbi.h"

struct RuvAllocator;
struct RuvDictionary;
struct RuvEnumerator;
struct RuvInstanceWrapper;
struct RuvLibrary;
struct RuvSession;
class RuvStringTable;
class RuvFileStream;

inline constexpr char kRuvCacheMagic[16] = {'R', 'u', 'v', 'C', 'a', 'c', 'h', 'e',
                                            'W', 'i', 'n', '3', '2', '_', '3', '2'};

struct RuvRegistry {
  const RuvRegistryOps* ops;
  RuvAllocator* allocator;
  RuvInstanceWrapper* callback;
  RuvStringTable* strings;
  uint32_t refs;
  RuvEnumerator* folders;
  RuvStringTable* fileIndex;  // full path -> file dictionary, during a cycle

  // One reference for the caller; null when there is no memory.
  static RuvRegistry* Create(RuvAllocator* allocator, RuvInstanceWrapper* callback,
                             RuvStringTable* strings);

  RuvResult RebuildFileIndex();
  void FreeFileIndex();
  RuvResult AddFile(const char* path, uint32_t timeLow, uint32_t timeHigh, int32_t type,
                    RuvDictionary** out);
  RuvResult RemoveFile(const char* path);
  RuvResult AddVext(RuvDictionary* file, RuvLibrary* library, RuvDictionary** out);
  // Makes the library the Vext's own (replacing any earlier one).
  RuvResult AttachLibrary(RuvDictionary* vext, RuvLibrary* library);
  RuvDictionary* FirstVext(RuvDictionary* file);
  RuvResult RegisterPass(RuvSession* session);
  RuvResult CallRegister(RuvDictionary* vext, const RuvGuid* classId);
  RuvResult ApplyLoadOptions();
  RuvResult ReadCache(const char* path);
  RuvResult WriteCache(const char* path);
  // Reads the cache body from an open stream (after the magic); for the reader and its fuzzing.
  RuvResult ReadCacheBody(RuvFileStream* stream);
  void PurgeAll();
  bool FilePath(RuvDictionary* folder, RuvDictionary* file, std::string* path);
  RuvDictionary* FolderOf(RuvDictionary* file);
  const char* Key(int32_t which);
};
