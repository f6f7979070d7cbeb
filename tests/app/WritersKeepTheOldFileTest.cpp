// Every writer of the started program that replaces a user's file, run in a child
// process under what cuts a write short: a kill -9 part way, the file-size limit, a
// full disk (a small file system mounted in namespaces of the child's own, where the
// kernel allows them) and a read-only file or folder. The old file stays whole (or, after a kill, is the new one whole), no
// partial file takes its name, and every failure is reported.
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/EDocumnt.h"
#include "app/InterchangeCommands.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "platform/korvath/Errors.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/WinTest.h"
#include "tests/app/DocumentProgramTest.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Writer {
  const char* name;
  const char* extension;
  int32_t command;
};

// The File menu's writers that replace a file the user names.
const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {"DXF export", "dxf", 32},
      {"picture export", "png", 36},
      {"track text export", "txt", kCmdExportTracks},
      {"scene plug-in export", "zsn", kCmdExportScene},
      {"picture plug-in export", "ppm", kCmdExportPicture},
  };
  return writers;
}

enum class Cut { kNone, kSizeLimit, kKill };

// Runs the writer once in this process: 0 when the command answered success, 1 when
// it reported a failure (an error pending or a message shown), 3 without a document.
int RunWriter(Applicat* app, const Writer& w, const fs::path& target) {
  EDocumnt* document = GetActiveDocument();
  if (document == nullptr) return 3;
  const size_t boxes = WinTestMessageBoxes().size();
  WinTestQueueFileAnswer(target.string());
  WinTestQueueMessageBoxAnswer(IDYES);  // replace the file that is there
  document->HandleCommand(w.command);
  int32_t code = 0;
  app->RunUntilIdle(&code);
  bool reported = ErrAnyPending();
  for (size_t b = boxes; b < WinTestMessageBoxes().size(); ++b)
    if (WinTestMessageBoxes()[b].text.find("already exists") == std::string::npos) reported = true;
  return reported ? 1 : 0;
}

// Runs the writer in a child: its exit status is 0 when the command answered success,
// 1 when it reported a failure (an error pending or a message shown); a child killed
// answers -1.
int RunWriterInChild(Applicat* app, const Writer& w, const fs::path& target, Cut cut) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (cut == Cut::kSizeLimit) {
      std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = 64;
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // A kill lands anywhere among many writes.
    for (int round = 0; round < (cut == Cut::kKill ? 1000 : 1); ++round) {
      const int answer = RunWriter(app, w, target);
      if (cut != Cut::kKill) ::_exit(answer);
    }
    ::_exit(0);
  }
  if (cut == Cut::kKill) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::kill(child, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The files of the folder other than the target: a partial file under another
// name than the target's is no harm, but a save leaves none when it ends.
std::vector<std::string> Others(const fs::path& folder, const fs::path& target) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path() != target && e.path().filename() != "filler") out.push_back(e.path().filename().string());
  return out;
}

class WritersKeepTheOldFileTest : public DocumentProgramTest {
 protected:
  // Something every writer writes: a line with a position track.
  void MakeSomethingToWrite(Applicat* app) {
    Settle(app);
    EXPECT_EQ(RunScript("real a[3]; real b[3]; a[0] = 0.0; a[1] = 0.0; a[2] = 0.0; b[0] = 3.0; "
                        "b[1] = 2.0; b[2] = 0.0; MakeLine(a, b);"),
              0);
    CGModel* model = GetCurrentModel();
    ASSERT_NE(model, nullptr);
    char name[256] = {};
    for (TNode* o = model->objectRoot->firstChild; IsNodeLink(o); o = o->next)
      if (auto* obj = dynamic_cast<CGObj*>(o); obj != nullptr && obj != model->wpObject) obj->GetName(name);
    const fs::path tracks = root / "in.txt";
    std::ofstream(tracks) << "Track\n" << name << "; position\nUniform 0 1\n0 0 0\n1 2 3\nEnd Track\n";
    WinTestQueueFileAnswer(tracks.string());
    GetActiveDocument()->HandleCommand(kCmdImportTracks);
    Settle(app);
  }
};

TEST_F(WritersKeepTheOldFileTest, EveryWriterKeepsTheOldFileWholeAndReportsItsFailure) {
  const std::string old = "the user's older file\n";
  EXPECT_EQ(Run("", [&](Applicat* app) {
              MakeSomethingToWrite(app);
              for (const Writer& w : Writers()) {
                SCOPED_TRACE(w.name);
                const fs::path folder = root / "out";
                fs::remove_all(folder);
                fs::create_directories(folder);
                const fs::path target = folder / (std::string("picture.") + w.extension);
                // The writer whole, as the other cases are judged against it.
                EXPECT_EQ(RunWriterInChild(app, w, target, Cut::kNone), 0);
                const std::string whole = Bytes(target);
                EXPECT_GT(whole.size(), 64u);
                EXPECT_TRUE(Others(folder, target).empty());

                // Cut by the file-size limit.
                std::ofstream(target, std::ios::binary) << old;
                EXPECT_EQ(RunWriterInChild(app, w, target, Cut::kSizeLimit), 1);
                EXPECT_EQ(Bytes(target), old);
                EXPECT_TRUE(Others(folder, target).empty());

                // Killed part way, again and again: the file is the old one or the new one.
                std::ofstream(target, std::ios::binary) << old;
                EXPECT_EQ(RunWriterInChild(app, w, target, Cut::kKill), -1);
                const std::string after = Bytes(target);
                EXPECT_TRUE(after == old || after.size() == whole.size()) << after.size();

                // A read-only file, and a read-only folder (root writes any folder).
                std::ofstream(target, std::ios::binary) << old;
                fs::permissions(target, fs::perms::owner_read);
                EXPECT_EQ(RunWriterInChild(app, w, target, Cut::kNone), 1);
                EXPECT_EQ(Bytes(target), old);
                fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
                if (::geteuid() != 0) {
                  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
                  EXPECT_EQ(RunWriterInChild(app, w, target, Cut::kNone), 1);
                  fs::permissions(folder, fs::perms::owner_all);
                  EXPECT_EQ(Bytes(target), old);
                }
                EXPECT_TRUE(Others(folder, target).empty());
              }
              return 0;
            }),
            0);
}

// What the full-disk child answers besides the writer's own answer.
constexpr int kNoSmallDisk = 77;
constexpr int kOldFileChanged = 10;
constexpr int kPartialFileLeft = 11;

// Makes this process (single-threaded: a child) a mount namespace of its own, owned
// by a user namespace of its own where the kernel lets anyone have one, and mounts a
// file system of 64 KB on `at` that no one else sees. False when neither can be had.
bool MountSmallDisk(const fs::path& at) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
    // Inside, this user is the namespace's root, who may mount.
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return false;
  }
  ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  return ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
}

// Runs the writer in a child onto a full small disk holding the user's older file:
// the writer's answer (0 success, 1 a failure reported), kOldFileChanged,
// kPartialFileLeft, or kNoSmallDisk where no small disk can be mounted.
int RunWriterOnFullDisk(Applicat* app, const Writer& w, const fs::path& small, const std::string& old) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!MountSmallDisk(small)) ::_exit(kNoSmallDisk);
    const fs::path target = small / (std::string("picture.") + w.extension);
    std::ofstream(target, std::ios::binary) << old;
    {
      std::ofstream filler(small / "filler", std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      }
    }
    const int answer = w.command == 0 ? 0 : RunWriter(app, w, target);
    if (Bytes(target) != old) ::_exit(kOldFileChanged);
    if (!Others(small, target).empty()) ::_exit(kPartialFileLeft);
    ::_exit(answer);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A full disk, as a small file system filled to the last block: every writer reports
// it, the older file stays whole and no partial file is left beside it.
TEST_F(WritersKeepTheOldFileTest, EveryWriterReportsAFullDiskAndKeepsTheOldFile) {
  const fs::path small = root / "small";
  fs::create_directories(small);
  const std::string old = "the user's older file\n";
  bool skipped = false;
  EXPECT_EQ(Run("", [&](Applicat* app) {
              MakeSomethingToWrite(app);
              // Whether a small disk can be had here at all.
              if (RunWriterOnFullDisk(app, Writer{"nothing", "txt", 0}, small, old) == kNoSmallDisk) {
                skipped = true;
                return 0;
              }
              for (const Writer& w : Writers()) {
                SCOPED_TRACE(w.name);
                EXPECT_EQ(RunWriterOnFullDisk(app, w, small, old), 1)
                    << "1: reported; 0: success answered; " << kOldFileChanged << ": old file changed; "
                    << kPartialFileLeft << ": a partial file left";
              }
              return 0;
            }),
            0);
  if (skipped)
    GTEST_SKIP() << "No full disk here: this kernel lets this user make no mount namespace (unshare of a user and "
                    "mount namespace refused), so no small file system can be mounted";
}

}  // namespace
