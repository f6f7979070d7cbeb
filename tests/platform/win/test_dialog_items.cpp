// Calls on a parent's items by identifier, broadcasts and the headless sleep.

#include "tests/platform/win/WinFixture.h"

namespace wintest {
namespace {

using DialogItemsTest = WinTestBase;

// A number counts only if the item's whole text is one: blanks around it are passed over, while
// trailing letters, a minus in an unsigned read or a value outside the 32-bit range give 0 with
// the flag cleared. A signed -17 comes back in the unsigned result as 4294967279.
TEST_F(DialogItemsTest, NumbersAreReadWholeAndCheckedBeforeNarrowing) {
  const HWND panel = Top();
  const HWND field = Child(panel, 20, 0, 0, 50, 20, "EDIT");
  ASSERT_NE(field, 0u);
  struct Case {
    const char* text;
    BOOL isSigned;
    BOOL ok;
    UINT value;
  } cases[] = {
      {"42", TRUE, TRUE, 42},
      {"  -17 ", TRUE, TRUE, static_cast<UINT>(-17)},
      {"-17", FALSE, FALSE, 0},
      {"70000", FALSE, TRUE, 70000},  // no 16-bit cut
      {"4294967295", FALSE, TRUE, 4294967295u},
      {"4294967296", FALSE, FALSE, 0},
      {"2147483648", TRUE, FALSE, 0},
      {"99999999999999999999999", TRUE, FALSE, 0},
      {"12abc", TRUE, FALSE, 0},
      {"", TRUE, FALSE, 0},
  };
  for (const Case& c : cases) {
    SetDlgItemText(panel, 20, c.text);
    // Neither TRUE nor FALSE, so a call that leaves the flag unwritten fails the check below.
    BOOL ok = 2;
    EXPECT_EQ(GetDlgItemInt(panel, 20, &ok, c.isSigned), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  SetDlgItemInt(panel, 20, static_cast<UINT>(-5), TRUE);
  char text[16];
  // The count is of the characters copied, the minus and the 5, without the terminator.
  EXPECT_EQ(GetDlgItemText(panel, 20, text, sizeof text), 2u);
  EXPECT_STREQ(text, "-5");
  BOOL ok = TRUE;
  EXPECT_EQ(GetDlgItemInt(panel, 99, &ok, TRUE), 0u);
  EXPECT_FALSE(ok) << "no such item";
}

TEST_F(DialogItemsTest, ButtonsAreCheckedThroughTheirParent) {
  const HWND panel = Top();
  Child(panel, 3, 0, 0, 50, 20, "BUTTON", WS_CHILD | BS_AUTOCHECKBOX);
  EXPECT_TRUE(CheckDlgButton(panel, 3, BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(panel, 3), UINT{BST_CHECKED});
  EXPECT_EQ(SendDlgItemMessage(panel, 3, BM_GETCHECK, 0, 0), 1);
  EXPECT_FALSE(CheckDlgButton(panel, 4, BST_CHECKED));
}

TEST_F(DialogItemsTest, BroadcastsReachEveryTopLevelWindow) {
  const HWND a = Top("a");
  const HWND b = Top("b");
  const HWND child = Child(a, 1, 0, 0, 10, 10);
  // Drops the messages of creation, so that only the broadcast is left to compare.
  Log().clear();
  SendMessage(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(MessagesOf(a), std::vector<UINT>{WM_FONTCHANGE});
  EXPECT_EQ(MessagesOf(b), std::vector<UINT>{WM_FONTCHANGE});
  EXPECT_TRUE(MessagesOf(child).empty());
  EXPECT_TRUE(PostMessage(HWND_BROADCAST, WM_USER, 0, 0));
  // One posted copy for a and one for b; the child gets none.
  EXPECT_EQ(WinTestPump(), 2);
}

TEST_F(DialogItemsTest, SleepMovesTheClockSoWaitingLoopsEnd) {
  const DWORD start = GetTickCount();
  int turns = 0;
  // The unsigned difference stays right when the tick count wraps, and the limit of 1000 turns
  // ends the loop should the clock stand still.
  while (GetTickCount() - start < 33 && turns < 1000) {
    Sleep(1);
    ++turns;
  }
  EXPECT_EQ(turns, 33);
  Sleep(0);
  EXPECT_EQ(GetTickCount(), start + 33);
}

}  // namespace
}  // namespace wintest
