// Saving over a file through OpenStreamForSave: the old file stays whole until the
// new copy is complete, whatever stops the save.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/SaveFile.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/TextureMaps.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class StreamSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrInit(1);
    MemInit();
    InitStream();
    char pattern[] = "/tmp/zentora-save-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    target = dir / "scene.ztx";
    std::ofstream(target, std::ios::binary) << "old contents";
  }
  void TearDown() override {
    QuitStream();
    MemQuit();
    ErrQuit();
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }

  int32_t StreamOn(const fs::path& path) {
    // A file that does not exist yet is named all the same.
    const int32_t s = NewStream(kStreamFile);
    SetStreamPath(s, path.c_str());
    char name[256] = {};
    GetStreamName(s, name, sizeof name);
    EXPECT_EQ(path.filename().string(), name);
    return s;
  }

  // Writes `bytes` bytes of 'n' through the save; answers CloseStreamFile's result.
  static int32_t Save(int32_t s, size_t bytes) {
    if (OpenStreamForSave(s) != 0) return -1;
    const int32_t previous = SetOutputStream(s);
    const std::string text(bytes, 'n');
    WriteBytes(text.data(), static_cast<int32_t>(text.size()));
    SetOutputStream(previous);
    return CloseStreamFile(s);
  }

  // The names in the folder other than the target's.
  std::vector<std::string> Others() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename() != "scene.ztx" && entry.path().filename() != "link.ztx")
        names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path dir;
  fs::path target;
};

TEST_F(StreamSaveTest, TheOldFileStaysUntilTheSaveIsClosed) {
  const int32_t s = StreamOn(target);
  ASSERT_EQ(OpenStreamForSave(s), 0);
  SetOutputStream(s);
  WriteBytes("new", 3);
  // Nothing is cut or replaced while the save runs.
  EXPECT_EQ(ReadAll(target), "old contents");
  EXPECT_EQ(Others().size(), 1u);
  EXPECT_EQ(CloseStreamFile(s), 0);
  EXPECT_EQ(ReadAll(target), "new");
  EXPECT_TRUE(Others().empty());
  char name[64] = {};
  GetStreamName(s, name, sizeof name);
  EXPECT_STREQ(name, "scene.ztx");
  EXPECT_EQ(ErrAnyPending(), 0);
}

TEST_F(StreamSaveTest, ANewFileIsMadeAndKeepsNoTemporary) {
  const int32_t s = StreamOn(dir / "fresh.ztx");
  EXPECT_EQ(Save(s, 10), 0);
  EXPECT_EQ(ReadAll(dir / "fresh.ztx"), std::string(10, 'n'));
  fs::remove(dir / "fresh.ztx");
  EXPECT_TRUE(Others().empty());
}

TEST_F(StreamSaveTest, AnAbandonedOrReleasedSaveLeavesTheOldFile) {
  for (const bool release : {false, true}) {
    const int32_t s = StreamOn(target);
    ASSERT_EQ(OpenStreamForSave(s), 0);
    SetOutputStream(s);
    WriteBytes("partial", 7);
    if (release) {
      ReleaseStream(s);
    } else {
      EXPECT_EQ(AbandonStreamSave(s), 0);
      ReleaseStream(s);
    }
    EXPECT_EQ(ReadAll(target), "old contents") << release;
    EXPECT_TRUE(Others().empty()) << release;
  }
}

TEST_F(StreamSaveTest, ASymbolicLinkKeepsPointingAtTheSavedFile) {
  const fs::path link = dir / "link.ztx";
  fs::create_symlink(target, link);
  const int32_t s = StreamOn(link);
  EXPECT_EQ(Save(s, 4), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadAll(target), "nnnn");
  EXPECT_TRUE(Others().empty());
}

TEST_F(StreamSaveTest, TheNewCopyKeepsThePermissions) {
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Save(StreamOn(target), 4), 0);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(StreamSaveTest, AFolderThatCannotBeWrittenLeavesTheOldFileAndReports) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  const int32_t s = StreamOn(target);
  EXPECT_NE(OpenStreamForSave(s), 0);
  ErrRecord record{};
  EXPECT_NE(ErrGet(kErrStreamIO, &record), 0);
  EXPECT_EQ(record.code, kStreamErrOpen);
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_EQ(ReadAll(target), "old contents");
}

// A file-size limit fails the write part way, as a full disk does.
TEST_F(StreamSaveTest, AWriteThatFailsPartWayLeavesTheOldFileAndReports) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int32_t s = StreamOn(target);
    const int32_t closed = Save(s, 200000);
    ErrRecord record{};
    const bool reported = ErrGet(kErrStreamIO, &record) != 0 && record.code == kStreamErrWrite;
    ::_exit(closed == kStreamErrWrite && reported ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(target), "old contents");
  EXPECT_TRUE(Others().empty());
}

// A save killed mid-write leaves the old file and a stray temporary file, which the
// next save of the same file removes.
TEST_F(StreamSaveTest, ASaveKilledMidWriteLeavesTheOldFileAndItsStrayIsCleanedUp) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int32_t s = StreamOn(target);
    if (OpenStreamForSave(s) != 0) ::_exit(1);
    SetOutputStream(s);
    const std::string text(100000, 'k');
    WriteBytes(text.data(), static_cast<int32_t>(text.size()));
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(ReadAll(target), "old contents");
  ASSERT_EQ(Others().size(), 1u);
  EXPECT_EQ(Others()[0].rfind(".scene.ztx.zsave-" + std::to_string(child) + "-", 0), 0u) << Others()[0];
  EXPECT_EQ(Save(StreamOn(target), 3), 0);
  EXPECT_EQ(ReadAll(target), "nnn");
  EXPECT_TRUE(Others().empty());
}

// Two saves of one file at once, from two streams of one program: each writes a
// temporary file of its own, and the last closed is what the file holds.
TEST_F(StreamSaveTest, TwoSavesOfOneFileKeepTheirOwnTemporaries) {
  const int32_t first = StreamOn(target);
  const int32_t second = StreamOn(target);
  ASSERT_EQ(OpenStreamForSave(first), 0);
  SetOutputStream(first);
  WriteBytes("first", 5);
  ASSERT_EQ(OpenStreamForSave(second), 0);
  SetOutputStream(second);
  WriteBytes("second", 6);
  EXPECT_EQ(Others().size(), 2u);
  EXPECT_EQ(CloseStreamFile(first), 0);
  EXPECT_EQ(ReadAll(target), "first");
  EXPECT_EQ(CloseStreamFile(second), 0);
  EXPECT_EQ(ReadAll(target), "second");
  EXPECT_TRUE(Others().empty());
  EXPECT_EQ(ErrAnyPending(), 0);
}

// A stray of this program that no stream writes any more (a process of the same
// number that was killed) goes like any other.
TEST_F(StreamSaveTest, AStrayOfThisProcessNumberIsCleanedUp) {
  const std::string stray = ".scene.ztx.zsave-" + std::to_string(::getpid()) + "-999999";
  std::ofstream(dir / stray) << "x";
  std::ofstream(dir / ".scene.ztx.zsave-1-x") << "x";
  EXPECT_EQ(Save(StreamOn(target), 3), 0);
  ASSERT_EQ(Others().size(), 1u);
  EXPECT_EQ(Others()[0], ".scene.ztx.zsave-1-x");
}

TEST_F(StreamSaveTest, AnotherFilesTemporaryIsLeftAlone) {
  std::ofstream(dir / ".other.ztx.zsave-1") << "x";
  std::ofstream(dir / ".scene.ztx.zsave-notanumber") << "x";
  EXPECT_EQ(Save(StreamOn(target), 3), 0);
  EXPECT_EQ(Others().size(), 2u);
}

// A file whose mode makes it read-only is refused, even to a user who may write
// anything, and stays as it was.
TEST_F(StreamSaveTest, AReadOnlyFileIsRefusedAndKept) {
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
  const int32_t s = StreamOn(target);
  EXPECT_EQ(OpenStreamForSave(s), kStreamErrOpen);
  ErrRecord record{};
  EXPECT_NE(ErrGet(kErrStreamIO, &record), 0);
  EXPECT_EQ(record.code, kStreamErrOpen);
  ResetErrorHandler(kErrStreamIO);
  ReleaseStream(s);
  EXPECT_EQ(ReadAll(target), "old contents");
  EXPECT_TRUE(Others().empty());
}

// The descriptors of this process still open on files already deleted in the folder.
int DeletedFilesHeld(const fs::path& dir) {
  int held = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string to = fs::read_symlink(entry.path(), ec).string();
    if (!ec && to.rfind(dir.string(), 0) == 0 && to.find("(deleted)") != std::string::npos) ++held;
  }
  return held;
}

// A file saved over, small or large (a large one's pages are let go of on another
// thread), reads as the new copy at once, a reader that had the old one open keeps
// reading it whole, and none of the old files stays held once the saves are over.
TEST_F(StreamSaveTest, AFileSavedOverIsReplacedWholeAndLetGoOf) {
  for (const size_t bytes : {size_t{5}, size_t{3} << 20}) {
    std::ofstream(target, std::ios::binary) << std::string(bytes, 'o');
    std::ifstream reader(target, std::ios::binary);
    for (int turn = 0; turn < 3; ++turn) {
      const size_t written = bytes + turn;
      ASSERT_EQ(Save(StreamOn(target), written), 0) << bytes;
      EXPECT_EQ(ReadAll(target), std::string(written, 'n')) << bytes << " " << turn;
    }
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), std::string(bytes, 'o')) << bytes;
    reader.close();
    EXPECT_TRUE(Others().empty()) << bytes;
  }
  // The last old file is closed by the releaser soon after its save.
  for (int wait = 0; wait < 400 && DeletedFilesHeld(dir) > 0; ++wait) ::usleep(5000);
  EXPECT_EQ(DeletedFilesHeld(dir), 0);
}

// The C library's writes through a SaveFile: committed whole, dropped whole, and cut
// by the size limit (in a child) with the failure reported and the old file kept.
TEST_F(StreamSaveTest, ASaveFileReplacesTheFileOnlyWhenCommittedWhole) {
  {
    SaveFile save(target.c_str());
    ASSERT_NE(save.File(), nullptr);
    std::fputs("new contents", save.File());
    EXPECT_EQ(ReadAll(target), "old contents");
    EXPECT_EQ(Others().size(), 1u);  // the temporary file beside it
  }
  EXPECT_EQ(ReadAll(target), "old contents");
  EXPECT_TRUE(Others().empty());
  {
    SaveFile save(target.c_str());
    ASSERT_NE(save.File(), nullptr);
    std::fputs("new contents", save.File());
    EXPECT_TRUE(save.Commit());
  }
  EXPECT_EQ(ReadAll(target), "new contents");
  EXPECT_TRUE(Others().empty());
  {
    // A writer that writes the temporary file by its name.
    SaveFile save(target.c_str());
    ASSERT_FALSE(save.TemporaryPath().empty());
    std::ofstream(save.TemporaryPath(), std::ios::binary) << "by name";
    EXPECT_TRUE(save.Commit());
  }
  EXPECT_EQ(ReadAll(target), "by name");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    SaveFile save(target.c_str());
    const std::string text(200000, 'n');
    std::fwrite(text.data(), 1, text.size(), save.File());
    const bool committed = save.Commit();
    ErrRecord record{};
    const bool reported = ErrGet(kErrStreamIO, &record) != 0 && record.code == kStreamErrWrite;
    ::_exit(!committed && reported ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(target), "by name");
  EXPECT_TRUE(Others().empty());
}

TEST(PictureFitsItsFile, SidesAndFileLengthBoundWhatIsAllocated) {
  struct Case {
    uint64_t width, height, bytes;
    bool fits;
  } cases[] = {
      {2, 2, 70, true},
      {8192, 8192, 100000, true},
      {16384, 16384, 33 * 1024, false},  // larger than any surface
      {8193, 1, 1 << 20, false},
      {0, 10, 1000, false},
      {8192, 8192, 100, false},  // a header cut from its picture
  };
  for (const Case& c : cases)
    EXPECT_EQ(PictureFitsItsFile(c.width, c.height, c.bytes), c.fits) << c.width << "x" << c.height << " " << c.bytes;
}

}  // namespace
