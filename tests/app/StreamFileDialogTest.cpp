// The streams' save-file dialog: the chosen path becomes the stream's folder and
// name; a cancelled dialog, or a picture kind without its patterns, leaves the stream.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/StreamFileDialog.h"
#include "platform/korvath/Stream.h"
#include "platform/win/CommonDialogs.h"

namespace {

namespace fs = std::filesystem;

// Runs the dialog against queued answers: a test queues a path, asks for the save file and reads
// the stream's name and folder back. Every test starts with one file stream called "untitled.bmp",
// and finding that name again is the proof that the stream was left alone. The pattern list is
// made of NUL-separated pairs, and the literal's own terminator supplies the second NUL that ends
// it.
constexpr char kStreamDialogBitmaps[] = "Windows bitmap\0*.bmp;*.dib\0";

class StreamFileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CommonDialogsReset();
    // The process id keeps test runs going on at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() / ("zentora_stream_dialog_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    stream_ = NewStream(kStreamFile);
    ASSERT_GT(stream_, 0);
    ASSERT_EQ(SetStreamName(stream_, "untitled.bmp"), 0);
  }
  void TearDown() override {
    if (stream_ > 0) ReleaseStream(stream_);
    SetPutStreamFileHook(nullptr, nullptr);
    CommonDialogsReset();
    std::error_code ec;
    // With an error code passed in, a failed removal does not throw out of TearDown.
    fs::remove_all(folder_, ec);
  }
  std::string Name() {
    char name[512] = {};
    GetStreamName(stream_, name, sizeof name);
    return name;
  }
  std::string Folder() {
    char folder[1024] = {};
    GetStreamPath(stream_, folder, sizeof folder);
    return folder;
  }
  fs::path folder_;
  int32_t stream_ = 0;
};

TEST_F(StreamFileDialogTest, TheChosenFileBecomesTheStreamsFolderAndName) {
  const fs::path file = folder_ / "frame.bmp";
  WinTestQueueFileAnswer(file.string());
  EXPECT_EQ(AskStreamSaveFile(stream_, 15, kStreamDialogBitmaps, nullptr), 0);
  EXPECT_EQ(Name(), "frame.bmp");
  // The stored folder ends with a slash, which folder_ itself lacks.
  EXPECT_EQ(Folder(), folder_.string() + "/");
  ASSERT_EQ(WinTestCommonDialogs().size(), 1u);
  EXPECT_EQ(WinTestCommonDialogs()[0].kind, "save");
}

TEST_F(StreamFileDialogTest, ThroughPutStreamFileOnceInstalled) {
  InstallStreamFileDialog();
  WinTestQueueFileAnswer((folder_ / "movie.avi").string());
  EXPECT_EQ(PutStreamFile(stream_, 14), 0);
  EXPECT_EQ(Name(), "movie.avi");
}

TEST_F(StreamFileDialogTest, ACancelledDialogLeavesTheStream) {
  // An empty answer stands for a cancelled dialog.
  WinTestQueueFileAnswer("");
  EXPECT_EQ(AskStreamSaveFile(stream_, 15, kStreamDialogBitmaps, nullptr), 1);
  EXPECT_EQ(Name(), "untitled.bmp");
}

TEST_F(StreamFileDialogTest, APictureKindWithoutPatternsShowsNoDialog) {
  EXPECT_EQ(AskStreamSaveFile(stream_, 15, nullptr, nullptr), 1);
  EXPECT_EQ(AskStreamSaveFile(stream_, 15, "", nullptr), 1);
  EXPECT_TRUE(WinTestCommonDialogs().empty());
  EXPECT_EQ(Name(), "untitled.bmp");
}

}  // namespace
