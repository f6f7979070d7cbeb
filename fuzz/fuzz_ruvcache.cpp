// Feeds arbitrary bytes to the plug-in registry's cache reader, as a damaged or
// foreign "ztx.mch" would. Whatever comes in, the reader must not crash or leak,
// and a failed read leaves an empty registry.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "render/plugin/RuvEnumerator.h"
#include "render/plugin/RuvHostLibrary.h"
#include "render/plugin/RuvRegistry.h"
#include "render/plugin/RuvSession.h"

namespace {

RuvResult CountOne(void*, const RuvGuid*, const RuvGuid*, void* user) {
  ++*static_cast<int*>(user);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/fuzz_ruvcache_" + std::to_string(::getpid());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  RuvSession* session = nullptr;
  if (RuvOpenSession(nullptr, nullptr, &kHostApplicationClass, 0, &session) != 0) return 0;
  RuvRegistry* registry = session->registry;
  const RuvResult read = registry->ReadCache(path.c_str());
  int registrations = 0;
  registry->ops->ForEachRegistration(registry, CountOne, &registrations);
  if (read != 0 && (registrations != 0 || registry->folders->first != nullptr)) __builtin_trap();
  if (read == 0) {
    registry->RebuildFileIndex();
    static const std::string written = path + ".out";
    registry->WriteCache(written.c_str());
  }
  RuvCloseSession(&session);
  return 0;
}
