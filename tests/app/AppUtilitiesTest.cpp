// The application's small services in the started program: nested progress scopes
// drive one gauge of the status line from the outermost scope alone, the wait
// cursor shows while it is on, and the folder chooser answers the chosen folder.
#include <cstring>
#include <filesystem>
#include <string>

#include "app/AppUtilities.h"
#include "app/MainFrame.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/WinTest.h"
#include "tests/app/AppTestSupport.h"
#include "ui/StatLine.h"

namespace {

using AppUtilitiesTest = StartedProgramTest;

std::string ProgressStatusLineText() {
  char text[256] = "";
  GetStatusText(text, sizeof text);
  return text;
}

TEST_F(AppUtilitiesTest, NestedProgressScopesShowOnlyTheOutermostTextAndValues) {
  EXPECT_EQ(Run("", [](Applicat* app) -> int32_t {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              const HWND bar = GetStatusLineWindow();
              EXPECT_NE(bar, static_cast<HWND>(0));
              ProgressScope outer, inner;
              ProgressBegin(&outer);
              ProgressSetValue(&outer, 30);
              ProgressBegin(&inner);
              EXPECT_EQ(ProgressDepth(), 2);
              // The inner scope's values and texts do not show.
              ProgressSetValue(&inner, 80);
              EXPECT_EQ(GetProgressValue(bar), 30);
              ProgressSetText(&outer, "Reading the file");
              ProgressSetText(&inner, "one part of it");
              EXPECT_EQ(ProgressStatusLineText(), "Reading the file");
              ProgressEnd(&inner);
              EXPECT_EQ(GetProgressValue(bar), 30);
              ProgressSetValue(&outer, 60);
              EXPECT_EQ(GetProgressValue(bar), 60);
              ProgressEnd(&outer);
              EXPECT_EQ(ProgressDepth(), 0);
              // The gauge goes (its value with it) and the status line says string 512.
              EXPECT_EQ(GetProgressValue(bar), 0);
              EXPECT_EQ(ProgressStatusLineText(), "Ready");
              // An ended scope acts no more.
              ProgressSetValue(&outer, 40);
              EXPECT_EQ(GetProgressValue(bar), 0);
              return 0;
            }),
            0);
}

TEST_F(AppUtilitiesTest, TheWaitCursorShowsOnceAndEndsOnce) {
  EXPECT_EQ(Run("", [](Applicat* app) -> int32_t {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              const int32_t shown = ShowCursor(TRUE) - 1;
              ShowCursor(FALSE);
              BeginWaitCursor();
              BeginWaitCursor();
              EXPECT_TRUE(IsWaitCursorOn());
              EXPECT_EQ(GetCursor(), LoadCursor(0, IDC_WAIT));
              EndWaitCursor();
              EXPECT_FALSE(IsWaitCursorOn());
              EXPECT_EQ(GetCursor(), LoadCursor(0, IDC_ARROW));
              EndWaitCursor();
              // The show count is back where it was.
              EXPECT_EQ(ShowCursor(TRUE) - 1, shown);
              ShowCursor(FALSE);
              return 0;
            }),
            0);
}

// The chooser starts at the buffer's folder with the program disabled; a typed
// folder comes back; a cancel, or a folder the buffer cannot hold, leaves "temp".
TEST_F(AppUtilitiesTest, ChooseFolderAnswersTheChosenFolderOrTemp) {
  EXPECT_EQ(Run("", [](Applicat* app) -> int32_t {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              const std::string root = std::string(::testing::TempDir()) + "zentora_choose_folder";
              std::filesystem::create_directories(root + "/Renders");
              WinTestQueueDialogAction(
                  [](HWND dialog, void* context) {
                    char shown[512] = {};
                    GetDlgItemText(dialog, 1088, shown, sizeof shown);
                    EXPECT_EQ(std::string(shown), *static_cast<std::string*>(context));
                    EXPECT_FALSE(IsWindowEnabled(MainFrameWindow())) << "the program waits for the answer";
                    WinTestType("Renders\r");
                  },
                  const_cast<std::string*>(&root));
              char buffer[256] = {};
              std::memcpy(buffer, root.c_str(), root.size() + 1);
              EXPECT_EQ(ChooseFolder(buffer, sizeof buffer, "Render folder"), 1);
              EXPECT_EQ(std::string(buffer), root + "/Renders");
              EXPECT_TRUE(IsWindowEnabled(MainFrameWindow()));
              EXPECT_FALSE(WinTestCommonDialogs().empty());
              if (WinTestCommonDialogs().empty()) return 1;
              EXPECT_EQ(WinTestCommonDialogs().back().title, "Render folder");

              WinTestQueueFolderAnswer("");
              EXPECT_EQ(ChooseFolder(buffer, sizeof buffer, "Render folder"), 0);
              EXPECT_STREQ(buffer, "temp");
              char small[12] = "/tmp";
              WinTestQueueFolderAnswer(root);
              EXPECT_EQ(ChooseFolder(small, sizeof small, "Render folder"), 0);
              EXPECT_STREQ(small, "temp");
              EXPECT_TRUE(IsWindowEnabled(MainFrameWindow()));
              std::filesystem::remove_all(root);
              return 0;
            }),
            0);
}

}  // namespace
