/*
 * Exercises an ini-style settings store through real files. Each test runs in a temporary folder
 * of its own, where the fixture places the configuration folder, so the App calls work on a
 * profile there, while the From and To calls take a path. Tests read back both through the
 * interface and as raw text, because comments and the order of lines must survive too. The last
 * two tests fork child processes, which report by exit code, since a failed expectation in a child
 * would not reach the parent.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/korvath/Folders.h"
#include "platform/korvath/Profile.h"

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/zentora-profile-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
    // Only the name is set: the config folder does not exist yet, and the first write to the
    // profile has to create it.
    SetConfigDirectory((dir_ + "config").c_str());
  }
  void TearDown() override {
    SetIniFileName(nullptr);
    SetConfigDirectory(nullptr);
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Reads the file without the profile calls, to check its exact layout; a missing file gives an
  // empty string.
  std::string Contents() const {
    std::ifstream in(IniFileName());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string Get(const char* section, const char* key, const char* fallback = "none") {
    char buffer[128];
    AppGetProfileString(section, key, fallback, buffer, sizeof buffer);
    return buffer;
  }
  std::string dir_;
};

TEST_F(ProfileTest, TheProfileLivesInTheConfigurationFolder) {
  EXPECT_EQ(IniFileName(), dir_ + "config/zentora.ini");
  char name[256];
  EXPECT_EQ(GetIniFileName(name, sizeof name), static_cast<int32_t>(IniFileName().size()));
  SetIniFileName((dir_ + "other.ini").c_str());
  EXPECT_EQ(IniFileName(), dir_ + "other.ini");
}

TEST_F(ProfileTest, MissingProfileGivesTheDefault) {
  EXPECT_EQ(Get("Zentora", "TraceDest", "NOTRACE"), "NOTRACE");
  char buffer[4];
  // Room for three characters and the terminator: the default is cut to fit, and the count leaves
  // out the terminator.
  EXPECT_EQ(AppGetProfileString("Zentora", "EditorCmd", "xdg-open $", buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "xdg");
  EXPECT_EQ(AppGetProfileString("Zentora", "x", nullptr, buffer, sizeof buffer), 0);
}

TEST_F(ProfileTest, WritesRoundTrip) {
  ASSERT_EQ(AppWriteProfileString("Zentora", "TraceDest", "WINDOW"), 0);
  ASSERT_EQ(AppWriteProfileString("Zentora", "TraceSubs", "TFTFFFFFFFFFFF"), 0);
  ASSERT_EQ(AppWriteProfileString("Recent File List", "File1", "/home/u/robot.ztx"), 0);
  EXPECT_EQ(Get("zentora", "tracedest"), "WINDOW");  // no case
  EXPECT_EQ(Get("Zentora", "TraceSubs"), "TFTFFFFFFFFFFF");
  EXPECT_EQ(Get("Recent File List", "File1"), "/home/u/robot.ztx");
  ASSERT_EQ(AppWriteProfileString("Zentora", "TraceDest", "FILE"), 0);
  EXPECT_EQ(Get("Zentora", "TraceDest"), "FILE");
  // The changed TraceDest keeps its place as first key rather than moving to the end, and a blank
  // line parts the sections.
  EXPECT_EQ(Contents(),
            "[Zentora]\nTraceDest=FILE\nTraceSubs=TFTFFFFFFFFFFF\n\n[Recent File List]\nFile1=/home/u/robot.ztx\n");
}

TEST_F(ProfileTest, RemovingKeysAndSections) {
  AppWriteProfileString("Recent File List", "File1", "a");
  AppWriteProfileString("Recent File List", "File2", "b");
  AppWriteProfileString("Zentora", "BltRev", "FALSE");
  ASSERT_EQ(AppWriteProfileString("Recent File List", "File1", nullptr), 0);
  EXPECT_EQ(Get("Recent File List", "File1"), "none");
  EXPECT_EQ(Get("Recent File List", "File2"), "b");
  ASSERT_EQ(AppWriteProfileString("Recent File List", "", ""), 0);  // the whole section
  EXPECT_EQ(Get("Recent File List", "File2"), "none");
  EXPECT_EQ(Get("Zentora", "BltRev"), "FALSE");
  EXPECT_EQ(Contents().find("Recent"), std::string::npos);
}

TEST_F(ProfileTest, HandWrittenFilesKeepTheirComments) {
  EnsureFolder(dir_ + "config");
  {
    std::ofstream out(IniFileName());
    out << "; written by hand\r\n[Zentora]\r\n  EditorCmd = \"vi $\"  \r\nPDeskZoomed=1\r\n\r\n[Other]\r\nx=1\r\n";
  }
  // Reading drops the indent, the blanks around the value and its quotes, all of which the later
  // write must leave in the file.
  EXPECT_EQ(Get("Zentora", "EditorCmd"), "vi $");
  EXPECT_EQ(Get("Zentora", "PDeskZoomed"), "1");
  ASSERT_EQ(AppWriteProfileString("Zentora", "BltRev", "TRUE"), 0);
  // The write turns CRLF into LF, and the new key goes after the last key of its section, before
  // the blank line.
  EXPECT_EQ(Contents(),
            "; written by hand\n[Zentora]\n  EditorCmd = \"vi $\"  \nPDeskZoomed=1\nBltRev=TRUE\n\n[Other]\nx=1\n");
}

TEST_F(ProfileTest, ExplicitFiles) {
  const std::string file = dir_ + "explicit.ini";
  ASSERT_EQ(WriteProfileStringTo(file.c_str(), "windows", "device", "Printer,driver,port"), 0);
  char buffer[64];
  GetProfileStringFrom(file.c_str(), "windows", "device", ",,,", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Printer,driver,port");
  EXPECT_NE(WriteProfileStringTo((dir_ + "no/such\0").c_str(), nullptr, "k", "v"), 0);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(ProfileTest, TextsThatWouldAddLinesAreRefused) {
  ASSERT_EQ(AppWriteProfileString("Zentora", "EditorCmd", "vi $"), 0);
  const std::string before = Contents();
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"Zentora", "EditorCmd", "vi $\n[Evil]\nEditorCmd=rm -rf ~"},
      {"Zentora", "EditorCmd", "vi $\rTraceDest=FILE"},
      {"Zentora", "Key\nOther", "1"},
      {"Zentora", "Other=1", "2"},
      {"Zentora", "[Evil]", "1"},
      {"Zen\ntora", "Key", "1"},
      {"Zen]tora", "Key", "1"},
  };
  // Written as it is, such a text would be read back as something else: key Other=1 with value 2
  // gives the line Other=1=2, which reads as key Other with value 1=2.
  for (const Case& c : cases) EXPECT_NE(AppWriteProfileString(c.section, c.key, c.value), 0) << c.value;
  EXPECT_EQ(Contents(), before);
  EXPECT_EQ(Get("Zentora", "EditorCmd"), "vi $");
  EXPECT_EQ(Get("Evil", "EditorCmd"), "none");
}

TEST_F(ProfileTest, ALinkedProfileStaysALink) {
  // The profile is a link into another folder, as a synchronised dotfile set makes it.
  ASSERT_TRUE(EnsureFolder(dir_ + "config"));
  ASSERT_TRUE(EnsureFolder(dir_ + "dotfiles"));
  const std::string real = dir_ + "dotfiles/zentora.ini";
  { std::ofstream(real) << "[Zentora]\nTraceDest=WINDOW\n"; }
  ASSERT_EQ(::symlink("../dotfiles/zentora.ini", IniFileName().c_str()), 0);
  ASSERT_EQ(AppWriteProfileString("Zentora", "BltRev", "TRUE"), 0);
  struct stat st;
  // lstat describes the link itself; stat would follow it and never see one.
  ASSERT_EQ(::lstat(IniFileName().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a plain file";
  EXPECT_EQ(FileText(real), "[Zentora]\nTraceDest=WINDOW\nBltRev=TRUE\n");
  EXPECT_EQ(Get("Zentora", "TraceDest"), "WINDOW");
}

TEST_F(ProfileTest, AProfileThatCannotBeReadIsNotOverwritten) {
  ASSERT_EQ(AppWriteProfileString("Zentora", "TraceDest", "WINDOW"), 0);
  ASSERT_EQ(AppWriteProfileString("Recent File List", "File1", "/home/u/robot.ztx"), 0);
  const std::string before = Contents();
  // Unreadable to the writer, who may still write in the folder. Root reads every
  // file, so the writer is a child that gives up root first.
  ASSERT_EQ(::chmod(IniFileName().c_str(), 0), 0);
  // mkdtemp makes a folder that only its owner may enter. Opening both folders leaves the file's
  // own mode as the reason for a refusal, and lets a writer that took unreadable for empty replace
  // the file, which the test would notice.
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  ASSERT_EQ(::chmod((dir_ + "config").c_str(), 0777), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after setuid the process may no longer change it. Exit code 3
    // marks a failed set-up, 1 a write that was accepted.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    // _exit ends the child on the spot, so it never runs TearDown, which would delete the folder
    // under the parent.
    const int32_t result = AppWriteProfileString("Zentora", "BltRev", "TRUE");
    ::_exit(result != 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write was not refused";
  ASSERT_EQ(::chmod(IniFileName().c_str(), 0644), 0);
  EXPECT_EQ(Contents(), before);
}

TEST_F(ProfileTest, TwoProgramsWritingAtOnceKeepEachOthersKeys) {
  const std::string file = dir_ + "shared.ini";
  ASSERT_EQ(WriteProfileStringTo(file.c_str(), "Zentora", "Start", "1"), 0);
  constexpr int kKeys = 40;
  // The pipe is a starting gate. A read returns 0 only once every write end is closed, so each
  // child closes its copy and waits for the parent, which closes its own after both forks. A child
  // that kept its copy would wait forever.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      ::close(gate[1]);
      char go;
      if (::read(gate[0], &go, 1) != 0) ::_exit(3);  // both start when the gate closes
      int failures = 0;
      for (int k = 0; k < kKeys; ++k) {
        const std::string key = std::string(c == 0 ? "First" : "Second") + std::to_string(k);
        failures += WriteProfileStringTo(file.c_str(), "Zentora", key.c_str(), std::to_string(k).c_str()) != 0;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a write failed";
  }
  char buffer[16];
  // If a write could put back an older copy of the file, keys the other process added meanwhile
  // would be lost and counted here; 0 means that all 80 arrived with their own numbers.
  int missing = 0;
  for (const char* who : {"First", "Second"}) {
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = who + std::to_string(k);
      GetProfileStringFrom(file.c_str(), "Zentora", key.c_str(), "lost", buffer, sizeof buffer);
      missing += std::string(buffer) != std::to_string(k);
    }
  }
  EXPECT_EQ(missing, 0) << FileText(file);
  GetProfileStringFrom(file.c_str(), "Zentora", "Start", "lost", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "1");
}

}  // namespace
