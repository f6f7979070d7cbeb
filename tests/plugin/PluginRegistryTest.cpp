// Plug-ins built with the program, loaded through the registry, called and unloaded;
// broken ones refused while the rest goes on; the cache between runs.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <fstream>
#include <iterator>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"

#include "render/plugin/RuvDictionary.h"
#include "render/plugin/RuvLibrary.h"
#include "render/plugin/RuvRegistry.h"
#include "tests/plugin/PluginTestSupport.h"

namespace {

using namespace plugintest;
using PluginRegistryTest = ScratchTest;

// Holds copies, so the entries stay usable after the session that produced them is closed.
struct Registration {
  std::string name;
  RuvGuid classId;
};

std::vector<Registration> Registrations(RuvSession* session) {
  std::vector<Registration> found;
  // The callback cannot capture anything, so the result vector travels through the user pointer.
  session->registry->ops->ForEachRegistration(
      session->registry,
      [](void* reg, const RuvGuid* classId, const RuvGuid*, void* user) -> RuvResult {
        // Zeroed first, so a registration without a name would give an empty string instead of
        // stray bytes.
        char name[64] = {};
        static_cast<RuvDictionary*>(reg)->GetValue(kRuvTypeString, name, sizeof name, "Name");
        static_cast<std::vector<Registration>*>(user)->push_back({name, *classId});
        return 0;
      },
      &found);
  return found;
}

// Returns -1 when the object cannot be made and -2 when it was made but does not report itself
// started. The tests expect positive sums, so a failed check shows which step went wrong. The
// object is released before returning, which leaves no reference to the plug-in behind.
int32_t AddThroughPlugin(RuvSession* session, uint32_t id, int32_t a, int32_t b) {
  const RuvGuid adderClass = AdderClass(id);
  void* adder = nullptr;
  if (RuvCreateInstance(session, &adderClass, &kIAdder, &adder) != 0) return -1;
  const int32_t sum = Ops(adder)->Started(adder) == 1 ? Ops(adder)->Add(adder, a, b) : -2;
  Ops(adder)->Release(adder);
  return sum;
}

TEST_F(PluginRegistryTest, BuiltPluginIsLoadedCalledAndUnloaded) {
  const std::string path = Install(CALC_VEXT, "calc.x32");
  RuvSession* session = nullptr;
  ASSERT_EQ(OpenAndFinish(&session), 0u);
  EXPECT_TRUE(session->refusals.empty());
  // Its registering class ran at finish and named the adder.
  const auto regs = Registrations(session);
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].name, "Adder");
  EXPECT_TRUE(GuidEqual(regs[0].classId, AdderClass(kCalcId)));
  EXPECT_EQ(AddThroughPlugin(session, kCalcId, 2, 3), 5);
  // Releasing the adder does not unload the library; it stays mapped until the session closes.
  EXPECT_TRUE(IsMapped(path));
  RuvCloseSession(&session);
  EXPECT_EQ(session, nullptr);
  EXPECT_FALSE(IsMapped(path));
}

TEST_F(PluginRegistryTest, RegistrationInstanceIsSharedForTheRun) {
  Install(CALC_VEXT, "calc.x32");
  RuvSession* session = nullptr;
  ASSERT_EQ(OpenAndFinish(&session), 0u);
  struct Found {
    void* reg = nullptr;
  } found;
  session->registry->ops->ForEachRegistration(
      session->registry,
      [](void* reg, const RuvGuid*, const RuvGuid*, void* user) -> RuvResult {
        // The plug-in registers a single adder, so the one pointer kept here is that registration.
        // It is used only while the session is open.
        static_cast<Found*>(user)->reg = reg;
        return 0;
      },
      &found);
  ASSERT_NE(found.reg, nullptr);
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(session->registry->ops->GetRegistrationInstance(session->registry, found.reg, nullptr, &first), 0u);
  ASSERT_EQ(session->registry->ops->GetRegistrationInstance(session->registry, found.reg, nullptr, &second), 0u);
  // Both calls give the same object, yet each hands out a reference of its own, so there are two
  // releases, both before the session closes.
  EXPECT_EQ(first, second);
  EXPECT_EQ(Ops(first)->Add(first, 40, 2), 42);
  Ops(first)->Release(first);
  Ops(second)->Release(second);
  RuvCloseSession(&session);
}

TEST_F(PluginRegistryTest, BrokenPluginsAreRefusedAndTheRestGoesOn) {
  Install(CALC_VEXT, "calc.x32");
  Install(NOINFO_VEXT, "noinfo.x32");
  Install(FAILSTART_VEXT, "failstart.x32");
  // Has the right extension but is plain text, so loading itself fails, whereas noinfo.x32 loads
  // and lacks an export.
  std::ofstream(folder + "broken.x32") << "not a library";
  RuvSession* session = nullptr;
  ASSERT_EQ(OpenAndFinish(&session), 0u);
  std::string all;
  for (const std::string& refusal : session->refusals) all += refusal + "\n";
  EXPECT_EQ(session->refusals.size(), 3u) << all;
  EXPECT_NE(all.find("noinfo.x32: the library does not export DllGetClassInfo"), std::string::npos) << all;
  EXPECT_NE(all.find("broken.x32: "), std::string::npos) << all;
  EXPECT_NE(all.find("failstart.x32: registration failed"), std::string::npos) << all;
  // The adder whose start fails passes its own code through; the good one works.
  const RuvGuid failing = AdderClass(kFailStartId);
  // Starts as a non-null value, so the null check below proves that a failed creation clears the
  // output.
  void* adder = reinterpret_cast<void*>(1);
  EXPECT_EQ(RuvCreateInstance(session, &failing, &kIAdder, &adder), 0x80041234u);
  EXPECT_EQ(adder, nullptr);
  const RuvGuid noInfo = AdderClass(kNoInfoId);
  EXPECT_EQ(RuvCreateInstance(session, &noInfo, &kIAdder, &adder), kRuvClassNotRegistered);
  EXPECT_EQ(AddThroughPlugin(session, kCalcId, 20, 22), 42);
  // Only the good module names its adder.
  EXPECT_EQ(Registrations(session).size(), 1u);
  RuvCloseSession(&session);
}

TEST_F(PluginRegistryTest, SessionStatesAreChecked) {
  RuvSession* session = nullptr;
  EXPECT_EQ(RuvOpenSession(nullptr, nullptr, &CLSID_RuvAny, 0, &session), kRuvClassNotRegistered);
  EXPECT_EQ(session, nullptr);
  ASSERT_EQ(RuvOpenSession(nullptr, nullptr, &kHostApplicationClass, 0, &session), 0u);
  // An open session is not yet started: finishing and scanning are both refused until
  // RuvStartSession has run.
  EXPECT_EQ(RuvFinishSession(session, 0, nullptr), kRuvWrongState);
  EXPECT_EQ(RuvScanFolder(session, folder.c_str(), 3), kRuvWrongState);
  ASSERT_EQ(RuvStartSession(session), 0u);
  EXPECT_EQ(RuvStartSession(session), kRuvWrongState);
  void* object = nullptr;
  // Between start and finish classes can be added but no object made. The built-in library is
  // added only after this check, and creation works once the session is finished.
  EXPECT_EQ(RuvCreateInstance(session, &kHostApplicationClass, &IID_IUnknown, &object), kRuvWrongState);
  ASSERT_EQ(RuvAddBuiltInLibrary(session, HostGetClassObject, HostGetInterface, HostGetClassForm,
                                 HostCanUnloadNow, HostGetClassInfo), 0u);
  ASSERT_EQ(RuvFinishSession(session, 0, nullptr), 0u);
  EXPECT_EQ(RuvCreateInstance(session, &CLSID_RuvAny, &IID_IUnknown, &object), kRuvClassNotRegistered);
  // A second cycle of the same session works too.
  ASSERT_EQ(RuvStartSession(session), 0u);
  // The built-in library is added again for the second cycle, since finishing needs the host class
  // it provides.
  ASSERT_EQ(RuvAddBuiltInLibrary(session, HostGetClassObject, HostGetInterface, HostGetClassForm,
                                 HostCanUnloadNow, HostGetClassInfo), 0u);
  ASSERT_EQ(RuvFinishSession(session, 0, nullptr), 0u);
  ASSERT_EQ(RuvCreateInstance(session, &kHostApplicationClass, &IID_IUnknown, &object), 0u);
  RuvReleaseObject(object);
  RuvCloseSession(&session);
}

TEST_F(PluginRegistryTest, FinishFailsWithoutTheHostClass) {
  RuvSession* session = nullptr;
  ASSERT_EQ(RuvOpenSession(nullptr, nullptr, &kHostApplicationClass, 0, &session), 0u);
  ASSERT_EQ(RuvStartSession(session), 0u);
  // The session started normally; only the built-in library is missing, and with it the host
  // application class that finishing asks for.
  EXPECT_EQ(RuvFinishSession(session, 0, nullptr), kRuvClassNotRegistered);
  RuvCloseSession(&session);
}

TEST(RuvClassTableTest, PairsFallIntoTheirBuckets) {
  // Pins the bucket numbers. The first two pairs differ only in the interface and the last two
  // only in the class, so both ids take part in the result.
  EXPECT_EQ(RuvClassBucket(kHostApplicationClass, IID_IClassFactory), 378u);
  EXPECT_EQ(RuvClassBucket(kHostApplicationClass, kHostMemoryInterface), 414u);
  EXPECT_EQ(RuvClassBucket(CLSID_RuvAny, kHostMemoryInterface), 951u);
}

// ---- The cache between runs ----

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, so callers check the size or the content
  // of what they get.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets a plug-in's file time to a fixed second, which lets a test decide whether the next run sees
// it as unchanged or changed.
void SetTime(const std::string& path, time_t when) {
  struct utimbuf times {when, when};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST_F(PluginRegistryTest, UnchangedPluginKeepsItsRegistrationsWithoutLoading) {
  const std::string path = Install(CALC_VEXT, "calc.x32");
  SetTime(path, 1700000000);
  RuvSession* session = nullptr;
  ASSERT_EQ(OpenAndFinish(&session), 0u);
  // Closing the session writes the cache that the second run below reads.
  RuvCloseSession(&session);
  const std::string written = ReadAll(cache);
  ASSERT_EQ(written.compare(0, 16, "RuvCacheWin32_32"), 0);

  ASSERT_EQ(OpenAndFinish(&session), 0u);
  EXPECT_FALSE(IsMapped(path));  // class description and registrations came from the cache
  ASSERT_EQ(Registrations(session).size(), 1u);
  EXPECT_EQ(Registrations(session)[0].name, "Adder");
  // The first object made from the class is what loads the library, so it is mapped only from here
  // on.
  EXPECT_EQ(AddThroughPlugin(session, kCalcId, 1, 1), 2);
  EXPECT_TRUE(IsMapped(path));
  RuvCloseSession(&session);
  EXPECT_EQ(ReadAll(cache).size(), written.size());  // the same registry again
}

TEST_F(PluginRegistryTest, ChangedPluginRegistersAgainAndRemovedOneGoes) {
  const std::string path = Install(CALC_VEXT, "calc.x32");
  // This plug-in is refused for its missing export, but the cache still records its file, as the
  // search for its name shows.
  const std::string other = Install(NOINFO_VEXT, "second.x32");
  SetTime(path, 1700000000);
  RuvSession* session = nullptr;
  ASSERT_EQ(OpenAndFinish(&session), 0u);
  EXPECT_EQ(Registrations(session).size(), 1u);
  RuvCloseSession(&session);
  EXPECT_NE(ReadAll(cache).find("second.x32"), std::string::npos);

  // A time 100 seconds later is enough to make the cached entry stale, though the file's content
  // is the same.
  SetTime(path, 1700000100);
  std::filesystem::remove(other);
  ASSERT_EQ(OpenAndFinish(&session), 0u);
  EXPECT_TRUE(IsMapped(path));  // asked to register again
  const auto regs = Registrations(session);
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0].name, "Adder");
  RuvCloseSession(&session);
  EXPECT_EQ(ReadAll(cache).find("second.x32"), std::string::npos);
  EXPECT_NE(ReadAll(cache).find("calc.x32"), std::string::npos);
}

TEST_F(PluginRegistryTest, DamagedCacheIsRebuilt) {
  const std::string path = Install(CALC_VEXT, "calc.x32");
  RuvSession* session = nullptr;
  ASSERT_EQ(OpenAndFinish(&session), 0u);
  RuvCloseSession(&session);
  const std::string good = ReadAll(cache);
  // A cut cache, another magic, a string id out of range, a name leaving its folder.
  std::string badId = good;
  // Byte 20 lies behind the 16-byte magic, so the file still passes as a cache and fails only on
  // its content.
  badId[20] = 0x7F;
  std::string escaping = good;
  const size_t at = escaping.find("calc.x32");
  ASSERT_NE(at, std::string::npos);
  // The replacement has eight characters like calc.x32, so every later byte keeps its place and
  // the name is the only thing wrong.
  escaping.replace(at, 8, "../a.x32");
  // The changed magic also keeps its length of 16 and differs in the last character alone. The
  // final case is an empty file.
  const std::string cases[] = {good.substr(0, good.size() / 2), "RuvCacheWin32_31" + good.substr(16),
                               badId, escaping, ""};
  for (const std::string& damaged : cases) {
    std::ofstream(cache, std::ios::binary | std::ios::trunc) << damaged;
    // Damage does not fail the opening: the plug-in is loaded and registers again, and closing the
    // session writes a whole cache over the damaged one.
    ASSERT_EQ(OpenAndFinish(&session), 0u);
    EXPECT_EQ(Registrations(session).size(), 1u);
    EXPECT_EQ(AddThroughPlugin(session, kCalcId, 3, 4), 7);
    RuvCloseSession(&session);
    // The rebuilt cache serves the next run without loading the module.
    ASSERT_EQ(OpenAndFinish(&session), 0u);
    EXPECT_FALSE(IsMapped(path));
    EXPECT_EQ(Registrations(session).size(), 1u);
    RuvCloseSession(&session);
  }
}

TEST_F(PluginRegistryTest, RegistryWithOnlyTheBuiltInLibraryWritesAnEmptySequence) {
  RuvSession* session = nullptr;
  ASSERT_EQ(OpenAndFinish(&session), 0u);
  RuvCloseSession(&session);
  const std::string written = ReadAll(cache);
  // Guards the substr below: with fewer than four bytes the unsigned subtraction would wrap round
  // and substr would throw.
  ASSERT_GE(written.size(), 24u);
  EXPECT_EQ(written.substr(written.size() - 4), std::string(4, '\xFF'));
}

}  // namespace

namespace {

using namespace plugintest;
using RuvCacheReaderTest = ScratchTest;

// The seed cache of the fuzz target holds a nested dictionary and class rows.
TEST_F(RuvCacheReaderTest, ReadsEveryLevelOfAWrittenCache) {
  // The session is opened but not started, and no folder is scanned, so what the walk finds comes
  // from the cache file alone.
  RuvSession* session = nullptr;
  ASSERT_EQ(RuvOpenSession(nullptr, nullptr, &kHostApplicationClass, 0, &session), 0u);
  RuvRegistry* registry = session->registry;
  ASSERT_EQ(registry->ReadCache(ZENTORA_SOURCE_DIR "/fuzz/corpus/ruvcache/full"), 0u);
  struct Seen {
    int count = 0;
    std::string name;
    std::string inner;
  } seen;
  registry->ops->ForEachRegistration(
      registry,
      [](void* reg, const RuvGuid*, const RuvGuid*, void* user) -> RuvResult {
        auto* s = static_cast<Seen*>(user);
        auto* dict = static_cast<RuvDictionary*>(reg);
        char text[32] = {};
        dict->GetValue(kRuvTypeString, text, sizeof text, "Name");
        // Copied at once, because the same buffer is used again for the inner dictionary's name.
        s->name = text;
        RuvDictionary* sub = nullptr;
        // The inner name is read only when the nested dictionary is found; otherwise inner stays
        // empty and the check below reports it.
        if (dict->GetValue(kRuvTypeDictionary, &sub, sizeof sub, "Sub") == 0) {
          sub->GetValue(kRuvTypeString, text, sizeof text, "Name");
          s->inner = text;
        }
        ++s->count;
        return 0;
      },
      &seen);
  EXPECT_EQ(seen.count, 1);
  EXPECT_EQ(seen.name, "Adder");
  EXPECT_EQ(seen.inner, "in");
  RuvCloseSession(&session);
}

}  // namespace

namespace {

using namespace plugintest;
using RegistryCacheSaveTest = ScratchTest;

// The names in the scratch folder besides the plug-in folder and the cache.
std::vector<std::string> StrayFiles(const std::filesystem::path& root) {
  std::vector<std::string> names;
  // Walks all levels, since a temporary file could lie beside the cache or beside the file a link
  // names. Names are compared without their folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name != "vexts" && name != "ztx.mch" && name != "calc.x32" && name != "real") names.push_back(name);
  }
  return names;
}

// A cache that is a symbolic link stays one: the file it names gets the new cache.
TEST_F(RegistryCacheSaveTest, ACacheBehindALinkKeepsTheLink) {
  Install(CALC_VEXT, "calc.x32");
  std::filesystem::create_directories(root / "real");
  const std::filesystem::path real = root / "real" / "ztx.mch";
  // Not a valid cache, so the session has to register the plug-in anew and write the file.
  std::ofstream(real, std::ios::binary) << "old";
  std::filesystem::create_symlink(real, cache);
  RuvSession* session = nullptr;
  ASSERT_EQ(OpenAndFinish(&session), 0u);
  RuvCloseSession(&session);
  // Renaming a new file onto the cache path itself would have replaced the link with a regular
  // file; the writer has to put the new cache where the link leads.
  EXPECT_TRUE(std::filesystem::is_symlink(cache));
  const std::string written = ReadAll(real.string());
  EXPECT_EQ(written.substr(0, 16), std::string(kRuvCacheMagic, 16));
  EXPECT_NE(written.find("calc.x32"), std::string::npos);
  EXPECT_TRUE(StrayFiles(root).empty());
}

// A write that fails part way (a file-size limit, as a full disk) keeps the old
// cache whole and leaves no temporary file.
TEST_F(RegistryCacheSaveTest, AFailedWriteKeepsTheOldCache) {
  Install(CALC_VEXT, "calc.x32");
  RuvSession* session = nullptr;
  ASSERT_EQ(OpenAndFinish(&session), 0u);
  RuvCloseSession(&session);
  const std::string good = ReadAll(cache);
  // The old cache must be longer than the 8 bytes allowed below, so that writing the same registry
  // again has to hit the limit.
  ASSERT_GT(good.size(), 24u);
  // The limit is set in a child process: a lowered hard limit cannot normally be raised again, and
  // it would hit the files of the test program too.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The signal is ignored because its default action would end the child. Ignored, it lets a
    // write past byte 8 fail with an error that WriteCache can report.
    const rlimit limit{8, 8};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    RuvSession* s = nullptr;
    // The child leaves through _exit, which skips the exit handlers and buffered output inherited
    // from the test program. Status 2 means the session did not open, 1 that WriteCache gave the
    // wrong result or left an error pending.
    if (OpenAndFinish(&s) != 0) ::_exit(2);
    const RuvResult written = s->registry->WriteCache(cache.c_str());
    ::_exit(written == kRuvIoFailed && ErrGet(kErrStreamIO) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // False when a signal killed the child, in which case the exit status below would mean nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write fails and leaves no file error pending";
  EXPECT_EQ(ReadAll(cache), good);
  EXPECT_TRUE(StrayFiles(root).empty());
}

// Two programs writing the cache at once: a reader always finds a whole cache, and
// no temporary file stays behind.
TEST_F(RegistryCacheSaveTest, TwoWritersNeverLeaveAPartCache) {
  Install(CALC_VEXT, "calc.x32");
  RuvSession* session = nullptr;
  ASSERT_EQ(OpenAndFinish(&session), 0u);
  RuvCloseSession(&session);
  pid_t writers[2];
  for (pid_t& writer : writers) {
    writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      // Each child opens a session of its own, so the two share only the file on disk.
      RuvSession* s = nullptr;
      if (OpenAndFinish(&s) != 0) ::_exit(2);
      for (int i = 0; i < 150; ++i)
        if (s->registry->WriteCache(cache.c_str()) != 0) ::_exit(1);
      ::_exit(0);
    }
  }
  RuvSession* reader = nullptr;
  // Opened but not started: the reader only calls ReadCache, again and again on the same registry,
  // and does not write the cache itself.
  ASSERT_EQ(RuvOpenSession(nullptr, nullptr, &kHostApplicationClass, 0, &reader), 0u);
  int running = 2, samples = 0, bad = 0;
  while (running > 0) {
    ++samples;
    // Counted and not asserted here, so that the loop goes on until both children have been waited
    // for.
    if (reader->registry->ReadCache(cache.c_str()) != 0) ++bad;
    int status = 0;
    for (pid_t& writer : writers) {
      // WNOHANG returns 0 while the child runs, so reading goes on alongside the writing. Once a
      // child has ended its pid is set to 0, which keeps it from being waited for or counted
      // twice.
      if (writer > 0 && ::waitpid(writer, &status, WNOHANG) == writer) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        writer = 0;
        --running;
      }
    }
  }
  RuvCloseSession(&reader);
  EXPECT_EQ(bad, 0) << "of " << samples << " reads";
  EXPECT_TRUE(StrayFiles(root).empty());
}

}  // namespace
