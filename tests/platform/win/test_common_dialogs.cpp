// The common dialogs answered from the headless queues.

#include <cstdio>
#include <cstring>
#include <string>

#include "WinFixture.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Gdi.h"

namespace wintest {
namespace {

// Runs the open, save, colour, print and folder dialogs without a user. A test queues answers,
// calls the dialog function, then checks the filled record, the error code and the logged dialogs
// or message boxes. Answers are taken in the order queued, and a dialog that finds none left
// returns as if cancelled. Set-up creates an empty file on disk for the existence and overwrite
// checks, and tear-down removes it.
class CommonDialogTest : public WinTestBase {
 protected:
  void SetUp() override {
    WinTestBase::SetUp();
    // One file per test: ctest runs the tests of this fixture side by side.
    existing_ = std::string(::testing::TempDir()) + "zentora_cd_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ztx";
    std::FILE* f = std::fopen(existing_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  void TearDown() override {
    std::remove(existing_.c_str());
    WinTestBase::TearDown();
  }
  std::string existing_;
};

TEST_F(CommonDialogTest, OpenTakesTheFirstAnswerItsFlagsAllow) {
  char file[MAX_PATH] = "";
  OPENFILENAME ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrTitle = "Open";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  WinTestQueueFileAnswer(existing_ + ".missing");
  WinTestQueueFileAnswer(existing_);
  // One call uses up both answers: OFN_FILEMUSTEXIST refuses the missing path with a message box,
  // and the dialog goes on to the next answer.
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_EQ(std::string(file), existing_);
  EXPECT_EQ(std::string(file + ofn.nFileOffset), existing_.substr(existing_.find_last_of('/') + 1));
  // The offset points just past the dot, so the text found there is "ztx" without it.
  EXPECT_EQ(std::string(file + ofn.nFileExtension), "ztx");
  ASSERT_EQ(WinTestMessageBoxes().size(), 1u) << "the missing file was reported";
  // Nothing queued: the user cancelled, which is no error.
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  ASSERT_EQ(WinTestCommonDialogs().size(), 2u);
  EXPECT_TRUE(WinTestCommonDialogs()[0].ok);
  EXPECT_FALSE(WinTestCommonDialogs()[1].ok);
}

TEST_F(CommonDialogTest, SaveAddsTheDefaultExtensionAndAsksBeforeReplacing) {
  char file[MAX_PATH] = "";
  OPENFILENAME ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrDefExt = "ztx";
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  // Cuts the four characters of ".ztx", so the answers below carry no extension and lpstrDefExt
  // has to supply it.
  const std::string stem = existing_.substr(0, existing_.size() - 4);
  // The existing file: no explicit yes, so it is not replaced; then a new name.
  WinTestQueueFileAnswer(stem);
  WinTestQueueFileAnswer(stem + "_new");
  ASSERT_TRUE(GetSaveFileName(&ofn));
  EXPECT_EQ(std::string(file), stem + "_new.ztx");
  // With a yes the existing file is chosen.
  WinTestQueueFileAnswer(existing_);
  WinTestQueueMessageBoxAnswer(IDYES);
  ASSERT_TRUE(GetSaveFileName(&ofn));
  EXPECT_EQ(std::string(file), existing_);
}

TEST_F(CommonDialogTest, BadRecordsAndShortBuffersAreReported) {
  char small[8] = "";
  OPENFILENAME ofn;
  ofn.lpstrFile = small;
  ofn.nMaxFile = sizeof small;
  WinTestQueueFileAnswer("/a/rather/long/name.ztx");
  EXPECT_FALSE(GetSaveFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  uint16_t need = 0;
  // When the buffer is too short, its first two bytes carry the size needed, terminator included:
  // 23 characters give 24.
  std::memcpy(&need, small, 2);
  EXPECT_EQ(need, std::strlen("/a/rather/long/name.ztx") + 1);
  ofn.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
  EXPECT_FALSE(GetOpenFileName(nullptr));
}

TEST_F(CommonDialogTest, ColourPrintAndFolder) {
  COLORREF custom[16] = {};
  CHOOSECOLOR cc;
  cc.lpCustColors = custom;
  cc.rgbResult = RGB(1, 2, 3);
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  WinTestQueueColourAnswer(RGB(200, 100, 50));
  WinTestQueueColourCancel();
  ASSERT_TRUE(ChooseColor(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(200, 100, 50));
  EXPECT_FALSE(ChooseColor(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(200, 100, 50)) << "a cancel leaves the colour";

  PRINTDLG pd;
  pd.Flags = PD_PRINTSETUP | PD_RETURNDC;
  WinTestQueuePrintAnswer(true);
  ASSERT_TRUE(PrintDlg(&pd));
  ASSERT_NE(pd.hDC, 0u);
  // 300 dots per inch and a page 2550 wide make 8.5 inches.
  EXPECT_EQ(GetDeviceCaps(pd.hDC, LOGPIXELSX), 300);
  POINT page;
  EXPECT_EQ(Escape(pd.hDC, GETPHYSPAGESIZE, 0, nullptr, &page), 1);
  EXPECT_EQ(page.x, 2550);
  // PD_RETURNDC hands the device context to the caller, who has to delete it.
  EXPECT_TRUE(DeleteDC(pd.hDC));
  EXPECT_FALSE(PrintDlg(&pd));

  char name[MAX_PATH] = "";
  BROWSEINFO bi;
  bi.pszDisplayName = name;
  WinTestQueueFolderAnswer("/tmp/renders");
  const PIDLIST id = SHBrowseForFolder(&bi);
  ASSERT_NE(id, 0u);
  // The display name is just the last part of the folder; the full path comes from the id list.
  EXPECT_STREQ(name, "renders");
  char path[MAX_PATH];
  ASSERT_TRUE(SHGetPathFromIDList(id, path));
  EXPECT_STREQ(path, "/tmp/renders");
  // The id list belongs to the caller, who frees it.
  ILFree(id);
  EXPECT_FALSE(SHGetPathFromIDList(id, path)) << "a freed id list is refused";
  EXPECT_EQ(SHBrowseForFolder(&bi), 0u);
}

}  // namespace
}  // namespace wintest
