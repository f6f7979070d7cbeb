// The importers' buffered reader file: reads across refills, put-back, the end of
// the file and seeks, on files that end at awkward places.

#include "interchange/ReaderFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/korvath/Memory.h"

namespace {

class ReaderFileTest : public ::testing::Test {
 protected:
  void SetUp() override { MemInit(); }
  void TearDown() override {
    ReaderBufferFree();
    std::filesystem::remove(path_);
    MemQuit();
  }
  FILE* Open(const std::string& content, int32_t bufferSize) {
    std::ofstream(path_, std::ios::binary) << content;
    EXPECT_EQ(ReaderBufferInit(bufferSize), 1);
    FILE* f = ReaderFileOpen(path_.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    return f;
  }
  std::string ReadAll(FILE* f) {
    std::string out;
    char c;
    while (ReaderFileGetChar(f, &c)) out += c;
    return out;
  }
  const std::string path_ = (std::filesystem::temp_directory_path() /
                             ("zentora-reader-" + std::to_string(getpid()) + "-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                                .string();
};

// Files that end mid-line, mid-token, without a final line end, with a line longer
// than the buffer and with NUL bytes read back whole, byte for byte, for buffers
// smaller than, equal to and larger than the file.
TEST_F(ReaderFileTest, AwkwardFilesReadBackWhole) {
  const std::string cases[] = {
      "0\nSECTION\n2\nENTI",                 // mid-token
      "%!PS\n/x 1 def\nx x add",             // no final line end
      std::string(300, 'L') + "\nshort\n",   // a line longer than the buffer
      std::string("a\0b\0\0c\n", 7),         // NUL bytes
      "",                                    // nothing at all
      "\r\n\r\n",
  };
  for (const std::string& content : cases) {
    for (int32_t bufferSize : {1, 7, 16, 1024}) {
      FILE* f = Open(content, bufferSize);
      EXPECT_EQ(ReadAll(f), content) << bufferSize;
      char c = 'x';
      EXPECT_EQ(ReaderFileGetChar(f, &c), 0) << "the end stays the end";
      EXPECT_EQ(c, ' ');
      EXPECT_EQ(ReaderFileClose(f), 0);
    }
  }
}

TEST_F(ReaderFileTest, APutBackGivesTheSameCharacterAgainAlsoRightAfterARefill) {
  FILE* f = Open("abcdefgh", 4);
  char c;
  std::string seen;
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(ReaderFileGetChar(f, &c), 1);
    ReaderFileSeek(f, -1, SEEK_CUR);
    char again;
    ASSERT_EQ(ReaderFileGetChar(f, &again), 1);
    EXPECT_EQ(again, c) << i;
    seen += again;
  }
  EXPECT_EQ(seen, "abcdefgh");
  // After the refill that starts the second half, the put-back stays in the buffer.
  ReaderFileSeek(f, 4, SEEK_SET);
  ASSERT_EQ(ReaderFileGetChar(f, &c), 1);
  EXPECT_EQ(c, 'e');
  ReaderFileSeek(f, -1, SEEK_CUR);
  ASSERT_EQ(ReaderFileGetChar(f, &c), 1);
  EXPECT_EQ(c, 'e');
}

TEST_F(ReaderFileTest, ReadsStopAtTheEndAndCountWholeElements) {
  FILE* f = Open("0123456789", 4);
  char out[32] = {};
  EXPECT_EQ(ReaderFileRead(out, 1, 29, f), 10u);
  EXPECT_EQ(std::string(out), "0123456789");
  ReaderFileSeek(f, 0, SEEK_SET);
  EXPECT_EQ(ReaderFileRead(out, 4, 3, f), 2u) << "ten bytes hold two whole 4-byte elements";
  ReaderFileSeek(f, 0, SEEK_SET);
  EXPECT_EQ(ReaderFileRead(out, 0, 5, f), 0u);
}

TEST_F(ReaderFileTest, SeeksGoWhereTheyAreAsked) {
  FILE* f = Open("abcdefghijklmnopqrstuvwxyz", 8);
  char c;
  for (int i = 0; i < 3; ++i) ReaderFileGetChar(f, &c);
  ReaderFileSeek(f, 20, SEEK_SET);
  ASSERT_EQ(ReaderFileGetChar(f, &c), 1);
  EXPECT_EQ(c, 'u');
  // Forward from the logical position, not from where the buffered file stands.
  ReaderFileSeek(f, 0, SEEK_SET);
  ReaderFileGetChar(f, &c);
  ReaderFileSeek(f, 2, SEEK_CUR);
  ASSERT_EQ(ReaderFileGetChar(f, &c), 1);
  EXPECT_EQ(c, 'd');
  // Back further than the buffer holds.
  ReaderFileSeek(f, 24, SEEK_SET);
  ReaderFileGetChar(f, &c);
  ReaderFileSeek(f, -20, SEEK_CUR);
  ASSERT_EQ(ReaderFileGetChar(f, &c), 1);
  EXPECT_EQ(c, 'f');
}

TEST_F(ReaderFileTest, OnlyTheOpenFileIsServedAndOnlyForReading) {
  FILE* f = Open("abc", 4);
  EXPECT_EQ(ReaderFileOpen(path_.c_str(), "wb"), nullptr) << "a mode that does not start with r";
  EXPECT_EQ(ReaderFileOpen(path_.c_str(), "  "), nullptr);
  EXPECT_EQ(ReaderFileOpen((path_ + ".missing").c_str(), "r"), nullptr);
  FILE* other = std::tmpfile();
  char out[4];
  EXPECT_EQ(ReaderFileRead(out, 1, 3, other), 0u);
  ReaderFileSeek(other, 0, SEEK_SET);
  EXPECT_EQ(ReaderFileClose(other), -1);
  std::fclose(other);
  EXPECT_EQ(ReaderFileRead(out, 1, 3, f), 3u);
  EXPECT_EQ(ReaderFileClose(f), 0);
  EXPECT_EQ(ReaderFileClose(f), -1) << "closed once";
}

TEST_F(ReaderFileTest, WithoutABufferNothingIsRead) {
  std::ofstream(path_, std::ios::binary) << "abc";
  FILE* f = ReaderFileOpen(path_.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char c = 'x';
  EXPECT_EQ(ReaderFileGetChar(f, &c), 0);
  EXPECT_EQ(ReaderBufferInit(0), 0);
  ReaderFileClose(f);
}

}  // namespace
