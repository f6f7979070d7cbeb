// The system controls behind the program's superclasses: their state, their
// answers and the notifications their parents rely on.

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/platform/win/WinFixture.h"

namespace wintest {
namespace {

// Drives buttons, edit fields, list and combo boxes, scroll bars and static texts with messages
// and simulated input, then checks their state and what they told their parent. Most controls are
// children of one top window whose messages land in a shared log. Make empties that log after
// creation, and Notes and Scrolls empty it after reading, so a check sees what happened since the
// last one. Simulated input has to be pumped before its effect can be read, and the clock is moved
// on where two clicks must not join into a double click.
class ControlsTest : public WinTestBase {
 protected:
  void SetUp() override {
    WinTestBase::SetUp();
    top = Top();
    ShowWindow(top, SW_SHOW);
    WinTestPump();
    Log().clear();
  }
  // Places the control at 10, 10 in the top window, so controls made in the same test overlap;
  // reach them by message or focus rather than by clicks. The pump before the clearing lets the
  // messages of creation and first painting arrive, so they do not show up in a later check.
  HWND Make(const char* cls, DWORD style, UINT id = 7, int32_t w = 100, int32_t h = 20) {
    const HWND c = CreateWindowEx(0, cls, "", WS_CHILD | WS_VISIBLE | style, 10, 10, w, h, top, id, 0, nullptr);
    WinTestPump();
    Log().clear();
    return c;
  }
  // The notification codes the parent received, in order.
  std::vector<WORD> Notes() {
    // HIWORD of wParam holds the notification code and LOWORD the control's id, which is dropped
    // here: with several controls alive the codes do not tell who sent them. The whole log is
    // emptied, scroll messages included.
    std::vector<WORD> out;
    for (const Logged& l : Log())
      if (l.hwnd == top && l.msg == WM_COMMAND) out.push_back(HIWORD(l.wParam));
    Log().clear();
    return out;
  }
  // Gives code and position of the scroll messages the parent received, in order. The position is
  // read as a signed 16-bit number, so a negative one keeps its sign. Like Notes this empties the
  // whole log, so notifications not yet read are lost.
  std::vector<std::pair<WORD, int32_t>> Scrolls() {
    std::vector<std::pair<WORD, int32_t>> out;
    for (const Logged& l : Log())
      if (l.hwnd == top && (l.msg == WM_VSCROLL || l.msg == WM_HSCROLL))
        out.emplace_back(LOWORD(l.wParam), static_cast<int16_t>(HIWORD(l.wParam)));
    Log().clear();
    return out;
  }
  // Takes client coordinates of the window and pumps after the click. The point may lie outside
  // the window, as the combo box tests use it.
  void ClickAt(HWND hwnd, int32_t x, int32_t y) {
    const POINT p = ScreenOf(hwnd, x, y);
    WinTestClick(p.x, p.y);
    WinTestPump();
  }
  std::string Text(HWND hwnd) {
    // Longer texts are cut to 255 characters and the terminator.
    char buffer[256];
    GetWindowText(hwnd, buffer, sizeof buffer);
    return buffer;
  }
  HWND top = 0;
};

TEST_F(ControlsTest, ButtonsClickAndCheck) {
  struct Case {
    const char* what;
    DWORD style;
    std::vector<WPARAM> checks;  // after each of three clicks
  } cases[] = {
      {"push button", BS_PUSHBUTTON, {0, 0, 0}},
      {"automatic check box", BS_AUTOCHECKBOX, {1, 0, 1}},
      {"automatic three states", BS_AUTO3STATE, {1, 2, 0}},
      {"plain check box: the program checks it", BS_CHECKBOX, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const HWND b = Make("BUTTON", c.style);
    // The state carries over from click to click: the three-state box goes from 0 to 1, 2 and back
    // to 0.
    for (WPARAM expected : c.checks) {
      ClickAt(b, 5, 5);
      // A full second separates the clicks, so the next one is not taken as the second half of a
      // double click.
      WinTestAdvanceClock(1000);
      EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(expected)) << c.what;
      // One notification per click, also for the push button and the plain check box, whose state
      // stays 0.
      EXPECT_EQ(Notes(), std::vector<WORD>{BN_CLICKED}) << c.what;
    }
    DestroyWindow(b);
  }
}

TEST_F(ControlsTest, ButtonPressedAndDraggedOffDoesNotClick) {
  const HWND b = Make("BUTTON", BS_PUSHBUTTON);
  const POINT in = ScreenOf(b, 5, 5);
  // The button is 100 wide, so x = 500 is far outside it. It still learns of the release there
  // because it captured the mouse when pressed.
  const POINT out = ScreenOf(b, 500, 5);
  WinInputMouseMove(in.x, in.y);
  WinInputMouseButton(0, true);
  WinTestPump();
  // The state also carries check and focus bits, so the pushed bit is masked out before comparing.
  EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0) & BST_PUSHED, LRESULT{BST_PUSHED});
  WinInputMouseMove(out.x, out.y);
  WinInputMouseButton(0, false);
  WinTestPump();
  EXPECT_TRUE(Notes().empty());
  // The capture must be given up even when no click results, or later mouse input would keep going
  // to this button.
  EXPECT_EQ(GetCapture(), 0u);
  // The space bar clicks the focused button.
  WinTestKeyStroke(VK_SPACE);
  WinTestPump();
  EXPECT_EQ(Notes(), std::vector<WORD>{BN_CLICKED});
  SendMessage(b, BM_CLICK, 0, 0);
  EXPECT_EQ(Notes(), std::vector<WORD>{BN_CLICKED});
}

TEST_F(ControlsTest, AutomaticRadioButtonsExcludeEachOtherWithinTheirGroup) {
  const HWND a = Make("BUTTON", BS_AUTORADIOBUTTON | WS_GROUP, 1);
  const HWND b = Make("BUTTON", BS_AUTORADIOBUTTON, 2);
  const HWND c = Make("BUTTON", BS_AUTORADIOBUTTON | WS_GROUP, 3);  // a new group
  // Setting a check by message leaves the other buttons alone; it is the click on b that clears
  // its group.
  SendMessage(a, BM_SETCHECK, BST_CHECKED, 0);
  SendMessage(c, BM_SETCHECK, BST_CHECKED, 0);
  // WS_GROUP on a and on c bounds the group to a and b, so the click clears a and leaves c
  // checked.
  SendMessage(b, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessage(a, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0), 1);
}

TEST_F(ControlsTest, EditTypesWithinItsLimitAndTellsTheParent) {
  const HWND e = Make("EDIT", WS_BORDER);
  SendMessage(e, EM_LIMITTEXT, 4, 0);
  ClickAt(e, 5, 5);
  // Drops the messages caused by the click that gave the field the focus.
  Log().clear();
  WinTestType("abcdef");
  WinTestPump();
  EXPECT_EQ(Text(e), "abcd");
  const auto notes = Notes();
  // Codes are counted rather than compared as a list, since typing sends others as well. Four
  // letters fit the limit and change the text; "e" and "f" are refused with EN_MAXTEXT.
  EXPECT_EQ(std::count(notes.begin(), notes.end(), EN_CHANGE), 4);
  EXPECT_EQ(std::count(notes.begin(), notes.end(), EN_MAXTEXT), 2);
  // Backspace makes "abcd" into "abc", Home moves to the front and Delete removes the "a".
  WinTestKeyStroke(VK_BACK);
  WinTestKeyStroke(VK_HOME);
  WinTestKeyStroke(VK_DELETE);
  WinTestPump();
  EXPECT_EQ(Text(e), "bc");
}

TEST_F(ControlsTest, EditSelectionReplaceAndClipboard) {
  const HWND e = Make("EDIT", WS_BORDER);
  SetWindowText(e, "hello world");
  EXPECT_EQ(Notes(), (std::vector<WORD>{EN_UPDATE, EN_CHANGE})) << "a text set from outside reports a change";
  // An end of -1 means the end of the text, so "world" is selected, from 6 to 11.
  SendMessage(e, EM_SETSEL, 6, -1);
  DWORD start = 0, end = 0;
  SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 6u);
  EXPECT_EQ(end, 11u);
  SendMessage(e, WM_CUT, 0, 0);
  EXPECT_EQ(Text(e), "hello ");
  ASSERT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  // Selects "hello", which the paste replaces with the "world" cut above; the space stays.
  SendMessage(e, EM_SETSEL, 0, 5);
  SendMessage(e, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(e), "world ");
  // With an empty selection the replacement becomes an insertion at that position.
  SendMessage(e, EM_SETSEL, 0, 0);
  SendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(">"));
  EXPECT_EQ(Text(e), ">world ");
  SendMessage(e, EM_SETSEL, 100, 200);
  SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // ">world " has seven characters, so both 100 and 200 become 7.
  EXPECT_EQ(start, 7u) << "positions past the end are cut back";
  EXPECT_EQ(end, 7u);
}

TEST_F(ControlsTest, PastingStopsAtTheFirstLineAndAtTheBlockEnd) {
  const HWND e = Make("EDIT", WS_BORDER);
  ASSERT_TRUE(OpenClipboard(0));
  EmptyClipboard();
  // Nine bytes hold three letters, the line break and "twoX", leaving no room for a terminator.
  // The paste has to take its limit from the block's size and stop at the line break.
  const MemHandle h = MemGlobalAlloc(0x42, 9);
  std::memcpy(MemHandleLock(h), "one\r\ntwoX", 9);  // no terminating zero
  MemHandleUnlock(h);
  // From here on the clipboard owns the block, so the test does not free it.
  SetClipboardData(CF_TEXT, h);
  CloseClipboard();
  SendMessage(e, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(e), "one");
}

TEST_F(ControlsTest, ReadOnlyAndNumberFieldsRefuseWhatTheyMust) {
  const HWND ro = Make("EDIT", ES_READONLY, 1);
  // Read-only refuses typing, while a text set by the program still gets in.
  SetWindowText(ro, "fixed");
  SetFocus(ro);
  WinTestType("x");
  WinTestPump();
  EXPECT_EQ(Text(ro), "fixed");
  const HWND num = Make("EDIT", ES_NUMBER, 2);
  SetFocus(num);
  WinTestType("1a2");
  WinTestPump();
  EXPECT_EQ(Text(num), "12");
  // One beep for the "x" in the read-only field and one for the "a" in the number field.
  EXPECT_EQ(WinTestBeeps().size(), 2u);
}

TEST_F(ControlsTest, ListBoxKeepsSortedItemsAndReportsTheUsersChoice) {
  const HWND lb = Make("LISTBOX", LBS_NOTIFY | LBS_SORT, 7, 100, 64);
  // Added out of order; sorted they stand as Apple 0, fig 1, pear 2, which the indexes below rely
  // on.
  for (const char* s : {"pear", "Apple", "fig"}) SendMessage(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  char text[16];
  SendMessage(lb, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "Apple");
  EXPECT_EQ(SendMessage(lb, LB_GETCOUNT, 0, 0), 3);
  // A start of -1 searches from the first item. The match ignores case and needs just the
  // beginning, so "FI" finds "fig"; the exact search below refuses "pea" for "pear".
  EXPECT_EQ(SendMessage(lb, LB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("FI")), 1);
  EXPECT_EQ(SendMessage(lb, LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>("pea")), LB_ERR);
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  SendMessage(lb, LB_SETCURSEL, 2, 0);
  EXPECT_TRUE(Notes().empty()) << "the program's choice is not reported";
  // Rows are 16 high, so y = 19 is three pixels into row 1.
  ClickAt(lb, 5, 16 + 3);  // second row
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(Notes(), std::vector<WORD>{LBN_SELCHANGE});
  // A tenth of a second is short enough for the next click to count as a double click. The
  // selection is already there, so LBN_DBLCLK comes alone.
  WinTestAdvanceClock(100);
  ClickAt(lb, 5, 16 + 3);
  EXPECT_EQ(Notes(), std::vector<WORD>{LBN_DBLCLK});
  WinTestKeyStroke(VK_DOWN);
  WinTestPump();
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(Notes(), std::vector<WORD>{LBN_SELCHANGE});
  // Removing "Apple" moves the selected "pear" from index 2 to 1.
  SendMessage(lb, LB_DELETESTRING, 0, 0);
  EXPECT_EQ(SendMessage(lb, LB_GETCURSEL, 0, 0), 1) << "the choice follows its item";
  EXPECT_EQ(SendMessage(lb, LB_DELETESTRING, 5, 0), LB_ERR);
  EXPECT_EQ(SendMessage(lb, LB_GETTEXT, 9, reinterpret_cast<LPARAM>(text)), LB_ERR);
}

TEST_F(ControlsTest, MultipleSelectionListBox) {
  const HWND lb = Make("LISTBOX", LBS_MULTIPLESEL, 7, 100, 100);
  for (const char* s : {"a", "b", "c", "d"}) SendMessage(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  // Both ends of the range belong to it, so items 1 and 2 are selected; the next message adds 3.
  // LB_SETSEL takes the flag in wParam and the index in lParam.
  SendMessage(lb, LB_SELITEMRANGE, TRUE, MAKELPARAM(1, 2));
  SendMessage(lb, LB_SETSEL, TRUE, 3);
  EXPECT_EQ(SendMessage(lb, LB_GETSELCOUNT, 0, 0), 3);
  int32_t items[8] = {};
  // wParam is the room in the array. Three items are selected, yet just the first two are written.
  EXPECT_EQ(SendMessage(lb, LB_GETSELITEMS, 2, reinterpret_cast<LPARAM>(items)), 2) << "only as many as asked";
  EXPECT_EQ(items[0], 1);
  EXPECT_EQ(items[1], 2);
  EXPECT_EQ(SendMessage(lb, LB_SETCURSEL, 0, 0), LB_ERR) << "not for several selections";
  ClickAt(lb, 5, 5);
  // In a multiple selection list a plain click adds item 0 to the selection.
  EXPECT_EQ(SendMessage(lb, LB_GETSEL, 0, 0), 1);
}

// The window procedure is a free function and cannot reach the fixture, so both sides share this
// static list. The test clears it before each step it checks.
std::vector<UINT>& OwnerDraw() {
  static std::vector<UINT> v;
  return v;
}

// Records what the list asks of its owner, each request packed into one number: the message itself
// for measuring, 1000 + 10 * index + data for drawing and 2000 + data for deleting. Item 1 with
// data 6 is drawn as 1016. Returning TRUE tells the list that the message was handled.
LRESULT OwnerDrawParent(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_MEASUREITEM) {
    reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = 20;
    OwnerDraw().push_back(msg);
    return TRUE;
  }
  if (msg == WM_DRAWITEM) {
    const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
    OwnerDraw().push_back(static_cast<UINT>(1000 + d->itemID * 10 + d->itemData));
    return TRUE;
  }
  if (msg == WM_DELETEITEM) {
    OwnerDraw().push_back(static_cast<UINT>(2000 + reinterpret_cast<const DELETEITEMSTRUCT*>(l)->itemData));
    return TRUE;
  }
  return DefWindowProc(hwnd, msg, w, l);
}

TEST_F(ControlsTest, OwnerDrawListAsksItsParentToMeasureDrawAndForget) {
  WNDCLASS wc;
  wc.lpfnWndProc = OwnerDrawParent;
  wc.lpszClassName = "Owner";
  ASSERT_NE(RegisterClass(&wc), 0);
  const HWND parent = CreateWindowEx(0, "Owner", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, 0, 0, 0, nullptr);
  OwnerDraw().clear();
  const HWND lb =
      CreateWindowEx(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED, 0, 0, 100, 30, parent, 3, 0, nullptr);
  // With a fixed item height the owner is asked once, during creation, before there is any item.
  EXPECT_EQ(OwnerDraw(), std::vector<UINT>{WM_MEASUREITEM});
  EXPECT_EQ(SendMessage(lb, LB_GETITEMHEIGHT, 0, 0), 20);
  // This list does not have LBS_HASSTRINGS, so the third argument is kept as a number and not read
  // as a string pointer.
  SendMessage(lb, LB_ADDSTRING, 0, 5);
  SendMessage(lb, LB_ADDSTRING, 0, 6);
  SendMessage(lb, LB_ADDSTRING, 0, 7);
  EXPECT_EQ(SendMessage(lb, LB_GETITEMDATA, 1, 0), 6) << "without strings an item is its data";
  OwnerDraw().clear();
  WinTestPump();
  // The third item would start at 40, below the visible part, so it is not drawn.
  const std::vector<UINT> drawn = {1005, 1016};  // two rows of 20 in 30 pixels
  EXPECT_EQ(OwnerDraw(), drawn);
  OwnerDraw().clear();
  SendMessage(lb, LB_RESETCONTENT, 0, 0);
  // Emptying the list announces each item to the owner, which could then release what the data
  // refers to.
  const std::vector<UINT> forgotten = {2005, 2006, 2007};
  EXPECT_EQ(OwnerDraw(), forgotten);
}

TEST_F(ControlsTest, ComboBoxSelectsWithKeysAndDropsDown) {
  const HWND cb = Make("COMBOBOX", CBS_DROPDOWNLIST);
  for (const char* s : {"inch", "cm", "mm"}) SendMessage(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  EXPECT_EQ(SendMessage(cb, CB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(Text(cb), "cm");
  // An index out of range returns an error and also clears the selection, so the text becomes
  // empty.
  EXPECT_EQ(SendMessage(cb, CB_SETCURSEL, 9, 0), CB_ERR);
  EXPECT_EQ(Text(cb), "");
  SendMessage(cb, CB_SETCURSEL, 0, 0);
  SetFocus(cb);
  // Discards what the set-up steps and the focus change reported.
  Notes();
  WinTestKeyStroke(VK_DOWN);
  WinTestPump();
  EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(Notes(), (std::vector<WORD>{CBN_SELENDOK, CBN_SELCHANGE})) << "a closed list takes the choice at once";
  WinTestKeyStroke(VK_F4);
  WinTestPump();
  EXPECT_TRUE(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0));
  // Down moves the choice from "cm" to "mm" while the list is open, and Return accepts it. Here
  // CBN_SELCHANGE comes before CBN_SELENDOK, the other way round from the closed list above.
  WinTestKeyStroke(VK_DOWN);
  WinTestKeyStroke(VK_RETURN);
  WinTestPump();
  EXPECT_EQ(Notes(), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
  EXPECT_EQ(Text(cb), "mm");
  SendMessage(cb, CB_SHOWDROPDOWN, TRUE, 0);
  WinTestKeyStroke(VK_ESCAPE);
  WinTestPump();
  EXPECT_EQ(Notes(), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
  char text[8];
  // The answer is the length without the terminator: "inch" gives 4.
  EXPECT_EQ(SendMessage(cb, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text)), 4);
  EXPECT_STREQ(text, "inch");
  SendMessage(cb, CB_SETEXTENDEDUI, TRUE, 0);
  EXPECT_TRUE(SendMessage(cb, CB_GETEXTENDEDUI, 0, 0));
}

// The scroll styles of a combo box are its list's: the box keeps its whole width for
// the text and the drop button, and no bar answers the pointer beside them.
TEST_F(ControlsTest, AComboBoxShowsNoScrollBarOfItsOwn) {
  const HWND cb = Make("COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_HSCROLL);
  RECT client{};
  GetClientRect(cb, &client);
  // The client area is the full 100 by 20 asked for; a bar along either edge would have made it
  // smaller.
  EXPECT_EQ(client.right, 100);
  EXPECT_EQ(client.bottom, 20);
  // x = 92 is near the right edge, where a vertical bar would sit.
  const POINT p = ScreenOf(cb, 92, 10);
  EXPECT_EQ(SendMessage(cb, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTCLIENT) << "the drop button, not a bar";
}

// A drop-down combo box made taller than one line keeps the rest for its list: the
// box is one line high, and the list drops below it as a window of its own showing the
// entries, the one chosen lit.
TEST_F(ControlsTest, ADroppedComboListShowsTheEntriesUnderTheBox) {
  // The height of 100 is room for box and list together; the box itself keeps 21 of it.
  const HWND cb = Make("COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL, 7, 120, 100);
  RECT box{};
  GetWindowRect(cb, &box);
  EXPECT_EQ(box.bottom - box.top, 21) << "the closed box is one line of text high";
  for (const char* s : {"inch", "cm", "mm"}) SendMessage(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendMessage(cb, CB_SETCURSEL, 1, 0);
  const POINT below{box.left + 10, box.bottom + 5};
  // Some window lies at this point even before the list opens, so the class name checked below is
  // what proves that the list is there.
  EXPECT_NE(WindowFromPoint(below), 0u);
  // x = 110 hits the drop button at the right end of the 120-wide box.
  ClickAt(cb, 110, 10);
  ASSERT_TRUE(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0));
  const HWND list = WindowFromPoint(below);
  char name[32] = {};
  GetClassName(list, name, sizeof name);
  EXPECT_STREQ(name, "ComboLBox");
  RECT r{};
  GetWindowRect(list, &r);
  EXPECT_EQ(r.left, box.left);
  EXPECT_EQ(r.right, box.right);
  EXPECT_EQ(r.top, box.bottom);
  // Three rows of 16 and a one-pixel frame at top and bottom make 50, less than the room that was
  // given.
  EXPECT_EQ(r.bottom - r.top, 3 * 16 + 2) << "as tall as its three entries and the frame";
  EXPECT_EQ(GetCapture(), cb) << "the box takes the clicks while its list is open";
  // Closing by any way takes the list's window away.
  SendMessage(cb, CB_SHOWDROPDOWN, FALSE, 0);
  WinTestPump();
  // The window is destroyed and not just hidden, so a handle kept from an earlier opening is no
  // longer valid.
  EXPECT_FALSE(IsWindow(list));
  EXPECT_NE(GetCapture(), cb);
}

TEST_F(ControlsTest, AClickInTheDroppedListChoosesAndAClickElsewhereCancels) {
  const HWND cb = Make("COMBOBOX", CBS_DROPDOWNLIST, 7, 120, 100);
  for (const char* s : {"inch", "cm", "mm"}) SendMessage(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendMessage(cb, CB_SETCURSEL, 0, 0);
  RECT box{};
  GetWindowRect(cb, &box);
  // Below the box come the list's one-pixel frame and its 16-pixel rows. With a box 21 high, the
  // middle of the third entry is at 21 + 1 + 32 + 8 = 62.
  const int32_t height = box.bottom - box.top;
  struct Case {
    const char* what;
    POINT at;  // in the box's client coordinates
    int32_t chosen;
    std::vector<WORD> notes;
  } cases[] = {
      {"the third entry", {40, height + 1 + 2 * 16 + 8}, 2,
       {CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}},
      {"the first entry", {40, height + 1 + 8}, 0, {CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}},
      {"beside the list", {200, height + 20}, 0, {CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}},
      {"on the box again", {40, 10}, 0, {CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}},
  };
  SetFocus(cb);
  WinTestPump();
  Notes();
  // The choice carries over from case to case: the first leaves entry 2, so picking entry 0 is a
  // change again, and the two cancelled cases must then keep 0.
  for (const Case& c : cases) {
    WinTestAdvanceClock(1000);
    ClickAt(cb, 110, 10);
    ASSERT_TRUE(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0)) << c.what;
    WinTestAdvanceClock(1000);
    // The points are given relative to the box even when they lie in the list or beside it, since
    // the open box holds the capture.
    ClickAt(cb, c.at.x, c.at.y);
    EXPECT_FALSE(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0)) << c.what;
    EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), c.chosen) << c.what;
    EXPECT_EQ(Notes(), c.notes) << c.what;
  }
}

// A list longer than the room it was given scrolls to keep the entry the keys reach in
// sight: a click on its last row then takes that entry.
TEST_F(ControlsTest, ALongDroppedListFollowsTheKeys) {
  // Room for the 21-pixel box and three rows, so seven of the ten entries are out of sight.
  const HWND cb = Make("COMBOBOX", CBS_DROPDOWNLIST, 7, 120, 21 + 3 * 16);
  for (int32_t i = 0; i < 10; ++i) {
    const std::string s = "entry " + std::to_string(i);
    SendMessage(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  }
  SendMessage(cb, CB_SETCURSEL, 0, 0);
  SetFocus(cb);
  WinTestKeyStroke(VK_F4);
  WinTestPump();
  ASSERT_TRUE(SendMessage(cb, CB_GETDROPPEDSTATE, 0, 0));
  RECT box{};
  GetWindowRect(cb, &box);
  const HWND list = WindowFromPoint(POINT{box.left + 10, box.bottom + 5});
  RECT r{};
  GetWindowRect(list, &r);
  EXPECT_EQ(r.bottom - r.top, 3 * 16 + 2) << "three rows: the height the box was made with";
  // Five steps from entry 0 reach entry 5. The list scrolls just far enough to show it, so its
  // three rows are then 3, 4 and 5.
  for (int32_t i = 0; i < 5; ++i) WinTestKeyStroke(VK_DOWN);
  WinTestPump();
  EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 5);
  Notes();
  WinTestAdvanceClock(1000);
  // The middle of the third visible row; without the scrolling this click would choose entry 2.
  ClickAt(cb, 40, (box.bottom - box.top) + 1 + 2 * 16 + 8);
  EXPECT_EQ(SendMessage(cb, CB_GETCURSEL, 0, 0), 5) << "the last row shows the entry reached";
  EXPECT_EQ(Text(cb), "entry 5");
}

TEST_F(ControlsTest, ScrollBarReportsArrowsPagesAndThumb) {
  const HWND sb = Make("SCROLLBAR", SBS_VERT, 9, 16, 116);  // arrows 16, track 116 - 32
  ASSERT_TRUE(SetScrollRange(sb, SB_CTL, 0, 100, FALSE));
  // The return value is the position before the call: 0 here, and 50 for the call with 500 even
  // though that one is cut back to 100.
  EXPECT_EQ(SetScrollPos(sb, SB_CTL, 50, FALSE), 0);
  EXPECT_EQ(SendMessage(sb, SBM_GETPOS, 0, 0), 50);
  EXPECT_EQ(SetScrollPos(sb, SB_CTL, 500, FALSE), 50);
  EXPECT_EQ(GetScrollPos(sb, SB_CTL), 100) << "kept within the range";
  SetScrollPos(sb, SB_CTL, 50, FALSE);
  struct Case {
    // 5 and 110 fall on the 16-pixel arrows at the ends; 20 and 95 fall on the track before and
    // after the thumb.
    int32_t y;
    WORD code;
  } cases[] = {{5, SB_LINEUP}, {110, SB_LINEDOWN}, {20, SB_PAGEUP}, {95, SB_PAGEDOWN}};
  for (const Case& c : cases) {
    WinTestAdvanceClock(1000);
    ClickAt(sb, 8, c.y);
    EXPECT_EQ(Scrolls(), (std::vector<std::pair<WORD, int32_t>>{{c.code, 0}, {SB_ENDSCROLL, 0}})) << c.y;
  }
  // The thumb (16 long) sits at 16 + 84 * 50 / 100 = 58.
  WinTestAdvanceClock(1000);
  const POINT thumb = ScreenOf(sb, 8, 62);
  WinInputMouseMove(thumb.x, thumb.y);
  WinInputMouseButton(0, true);
  // Dragging far past the end stops at the top of the range, so 100 is reported while dragging and
  // again on release.
  WinInputMouseMove(thumb.x, thumb.y + 500);
  WinInputMouseButton(0, false);
  WinTestPump();
  EXPECT_EQ(Scrolls(), (std::vector<std::pair<WORD, int32_t>>{{SB_THUMBTRACK, 100}, {SB_THUMBPOSITION, 100}, {SB_ENDSCROLL, 0}}));
  const HWND plain = Make("STATIC", 0, 10);
  EXPECT_FALSE(SetScrollRange(plain, SB_CTL, 0, 10, FALSE)) << "only a scroll bar has a control bar";
}

TEST_F(ControlsTest, WindowScrollBarsReportPressesToTheirWindow) {
  // A bar that is part of a window sends WM_VSCROLL to that window, while a scroll bar control
  // tells its parent. The log is therefore filtered by w and not read with Scrolls, which looks at
  // top.
  const HWND w = Child(top, 3, 0, 0, 100, 100, "TestWnd", WS_CHILD | WS_VISIBLE | WS_VSCROLL);
  SetScrollRange(w, SB_VERT, 0, 10, FALSE);
  WinTestPump();
  Log().clear();
  const POINT p = ScreenOf(w, 84 + 5, 3);  // on the up arrow, right of the 84-wide client area
  WinTestClick(p.x, p.y);
  WinTestPump();
  std::vector<WORD> codes;
  for (const Logged& l : Log())
    if (l.hwnd == w && l.msg == WM_VSCROLL) codes.push_back(LOWORD(l.wParam));
  EXPECT_EQ(codes, (std::vector<WORD>{SB_LINEUP, SB_ENDSCROLL}));
}

TEST_F(ControlsTest, StaticTextsNotifyOnlyWhenAsked) {
  const HWND quiet = Make("STATIC", SS_LEFT, 1);
  const HWND notify = Make("STATIC", SS_NOTIFY, 2);
  // Sent straight to the control, as both texts lie at the same place and a real click could reach
  // just one of them.
  SendMessage(quiet, WM_LBUTTONDOWN, 0, 0);
  EXPECT_TRUE(Notes().empty());
  SendMessage(notify, WM_LBUTTONDOWN, 0, 0);
  EXPECT_EQ(Notes(), std::vector<WORD>{STN_CLICKED});
}

TEST_F(ControlsTest, ControlsKeepTheirFontAndColourThroughTheParent) {
  const HWND b = Make("BUTTON", BS_PUSHBUTTON);
  SendMessage(b, WM_SETFONT, 0x1234, FALSE);
  // The handle comes back exactly as it was given.
  EXPECT_EQ(SendMessage(b, WM_GETFONT, 0, 0), 0x1234);
  // The colour message is part of painting, so a repaint is forced to make the button send it.
  InvalidateRect(b, nullptr, TRUE);
  WinTestPump();
  const auto colour = std::find_if(Log().begin(), Log().end(), [](const Logged& l) { return l.msg == WM_CTLCOLORBTN; });
  ASSERT_NE(colour, Log().end());
  // The message goes to the parent, with the button's handle in lParam, so that one parent can
  // colour several buttons differently.
  EXPECT_EQ(colour->hwnd, top);
  EXPECT_EQ(colour->lParam, static_cast<LPARAM>(b));
}

}  // namespace
}  // namespace wintest
