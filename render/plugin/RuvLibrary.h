#pragma once
// One plug-in module (a shared object named *.x32), or the host's own built-in
// library: loaded on first need through dlopen, its five exports resolved by name.

#include <cstdint>
#include <string>

#include "render/plugin/RuvAbi.h"
#include "render/plugin/RuvEnumerator.h"

struct RuvSession;
struct RuvDictionary;

struct RuvModuleRecord {
  void* handle = nullptr;
  bool loaded = false;
  std::string path;
};

struct RuvLibrary : RuvListed {
  uint32_t refs = 1;
  RuvSession* session = nullptr;
  RuvModuleRecord* module = nullptr;  // null for the built-in library
  DllGetClassObjectFn classObject = nullptr;
  DllGetInterfaceFn getInterface = nullptr;
  DllGetClassFormFn classForm = nullptr;
  DllCanUnloadNowFn canUnload = nullptr;
  DllGetClassInfoFn classInfo = nullptr;
  int32_t locks = 0;
  RuvDictionary* vextDict = nullptr;  // not counted
  ClassInfoRow* rows = nullptr;       // from the session allocator
  uint32_t loadOptions = 0;
  std::string failure;  // why the module was refused, for the user

  // Pushed on the session's list (which holds a reference); the caller gets another.
  static RuvResult FromFile(RuvSession* session, const char* path, RuvLibrary** out);
  static RuvResult FromFunctions(RuvSession* session, DllGetClassObjectFn classObject,
                                 DllGetInterfaceFn getInterface, DllGetClassFormFn classForm,
                                 DllCanUnloadNowFn canUnload, DllGetClassInfoFn classInfo,
                                 RuvLibrary** out);

  RuvResult ResolveEntryPoints();
  RuvResult IsLoaded() const;
  RuvResult Unload();
  RuvResult CanUnloadNow() const;
  RuvResult GetClassForm(const RuvGuid* classId, uint32_t* size, RuvInitialiser* init,
                         RuvFinaliser* fini);
  RuvResult GetClassObject(const RuvGuid* classId, const RuvGuid* iid, void** out);
  RuvResult GetInterface(void* instance, const RuvGuid* classId, const RuvGuid* iid, void** out);
  RuvResult GetClassInfo(const ClassInfoRow** out);
  RuvResult StoreClassInfo(RuvDictionary* dict);
  RuvResult SetLoadOptions(uint32_t options);
  const char* Path() const { return module != nullptr ? module->path.c_str() : ""; }
};

uint32_t RuvLibraryAddRef(RuvLibrary* library);
uint32_t RuvLibraryRelease(RuvLibrary* library);
// The rows up to (not including) the zero row, at most limit; -1 when none ends them.
int32_t CountClassRows(const ClassInfoRow* rows, uint32_t limit);
