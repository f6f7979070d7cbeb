#pragma once
// A scratch folder per test, the calculator plug-in's ids and interface, and a
// session over a plug-in folder opened the way the program opens it.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "render/plugin/RuvGuid.h"
#include "render/plugin/RuvHostLibrary.h"
#include "render/plugin/RuvSession.h"

namespace plugintest {

inline RuvGuid AdderClass(uint32_t id) {
  return RUV_GUID(id, 0xCA1C, 0x11EE, 0x80, 0, 0, 0, 0, 0, 0, 0x01);
}
inline constexpr uint32_t kCalcId = 0x5A7C0001;
inline constexpr uint32_t kNoInfoId = 0x5A7C0002;
inline constexpr uint32_t kFailStartId = 0x5A7C0003;
inline constexpr RuvGuid kIAdder = RUV_GUID(0x5A7CADD0, 0xCA1C, 0x11EE, 0x80, 0, 0, 0, 0, 0, 0, 0x10);

struct AdderOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  int32_t (*Add)(void* self, int32_t a, int32_t b);
  int32_t (*Started)(void* self);
};
inline const AdderOps* Ops(void* adder) { return *static_cast<const AdderOps* const*>(adder); }

// True while the shared object is mapped in the process.
inline bool IsMapped(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = std::filesystem::temp_directory_path() /
           ("zentora_plugin_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
            std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "vexts");
    folder = (root / "vexts").string() + "/";
    cache = (root / "ztx.mch").string();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // Copies a built plug-in into the plug-in folder under a name.
  std::string Install(const char* built, const std::string& name) {
    const std::string to = folder + name;
    std::filesystem::copy_file(built, to, std::filesystem::copy_options::overwrite_existing);
    return to;
  }
  // Opens, starts, adds the built-in library, scans the folder and finishes.
  RuvResult OpenAndFinish(RuvSession** session) {
    RuvResult r = RuvOpenSession(nullptr, cache.c_str(), &kHostApplicationClass, 0, session);
    if (r != 0) return r;
    r = RuvStartSession(*session);
    if (r == 0)
      r = RuvAddBuiltInLibrary(*session, HostGetClassObject, HostGetInterface, HostGetClassForm,
                               HostCanUnloadNow, HostGetClassInfo);
    if (r == 0) r = RuvScanFolder(*session, folder.c_str(), 3);
    if (r == 0) r = RuvFinishSession(*session, 0, nullptr);
    return r;
  }

  std::filesystem::path root;
  std::string folder;
  std::string cache;
};

}  // namespace plugintest
