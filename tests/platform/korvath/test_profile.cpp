#include <gtest/gtest.h>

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
    char pattern[] = "/tmp/zentora-profile-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
    SetConfigDirectory((dir_ + "config").c_str());
  }
  void TearDown() override {
    SetIniFileName(nullptr);
    SetConfigDirectory(nullptr);
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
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
  EXPECT_EQ(Get("Zentora", "EditorCmd"), "vi $");
  EXPECT_EQ(Get("Zentora", "PDeskZoomed"), "1");
  ASSERT_EQ(AppWriteProfileString("Zentora", "BltRev", "TRUE"), 0);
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

}  // namespace
