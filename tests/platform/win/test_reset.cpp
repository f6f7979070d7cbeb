// A reset leaves nothing of one test for the next.

#include "tests/platform/win/WinFixture.h"

namespace wintest {
namespace {

using ResetTest = WinTestBase;

// Each call before the reset leaves one kind of state behind, and the checks after it look for
// those traces.
TEST_F(ResetTest, NothingSurvivesAReset) {
  const HWND top = Top();
  ShowWindow(top, SW_SHOW);
  const HMENU menu = CreateMenu();
  SetTimer(top, 1, 10, nullptr);
  PostMessage(top, WM_USER, 0, 0);
  WinInputKey(VK_SHIFT, true);
  WinTestAdvanceClock(500);
  WinTestQueuePopupChoice(5);
  WinTestQueueMessageBoxAnswer(IDNO);
  SetCapture(top);
  PostQuitMessage(1);

  WinReset();
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(IsMenu(menu));
  EXPECT_EQ(GetActiveWindow(), 0u);
  EXPECT_EQ(GetFocus(), 0u);
  EXPECT_EQ(GetCapture(), 0u);
  EXPECT_EQ(GetTickCount(), 0u);
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
  MSG m;
  // The posted message, the quit request and the 10 ms timer, overdue after 500 ms, could each
  // fill this queue, so one empty peek covers all three.
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(WinTestQuitCode(), -1);
  WNDCLASS wc;
  EXPECT_FALSE(GetClassInfo(1, "TestWnd", &wc)) << "the program's classes go";
  EXPECT_TRUE(GetClassInfo(0, "BUTTON", &wc)) << "the system's stay";
  // A surviving IDNO would be returned here; with nothing queued the answer is IDYES.
  EXPECT_EQ(MessageBox(0, "", "", MB_YESNO), IDYES) << "scripted answers go";
  ASSERT_NE(RegisterLogged("TestWnd"), 0) << "a name can be registered again";
  const HMENU popup = CreatePopupMenu();
  // The 5 queued before the reset must not come out ahead of this 0.
  WinTestQueuePopupChoice(0);
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, Top(), nullptr), 0);
}

}  // namespace
}  // namespace wintest
