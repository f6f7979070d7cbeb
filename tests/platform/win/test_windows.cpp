// Window classes and windows: creation and destruction, longs, text, geometry,
// positioning, showing and placement.

#include <algorithm>

#include "tests/platform/win/WinFixture.h"

namespace wintest {
namespace {

using WindowsTest = WinTestBase;

// Keeps order and repeats, so a sequence can be compared while messages outside the list are
// ignored.
std::vector<UINT> Only(const std::vector<UINT>& msgs, std::initializer_list<UINT> keep) {
  std::vector<UINT> out;
  for (UINT m : msgs)
    if (std::find(keep.begin(), keep.end(), m) != keep.end()) out.push_back(m);
  return out;
}

// The creation record lives only while its message is handled: keep copies.
std::vector<CREATESTRUCT>& CreateRecords() {
  // Shared by the window procedure and the test, which clears it before creating a window. The
  // copies are shallow: lpszName and lpszClass still point to strings owned elsewhere.
  static std::vector<CREATESTRUCT> records;
  return records;
}

// Both creation messages carry a CREATESTRUCT pointer in lParam. Going on through LogProc keeps
// the message log complete as well.
LRESULT KeepCreateRecords(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_NCCREATE || msg == WM_CREATE) CreateRecords().push_back(*reinterpret_cast<const CREATESTRUCT*>(l));
  return LogProc(hwnd, msg, w, l);
}

TEST_F(WindowsTest, CreationSendsTheNonClientCreateFirstAndReportsTheClientArea) {
  WNDCLASS wc;
  wc.lpfnWndProc = KeepCreateRecords;
  wc.lpszClassName = "KeepCreate";
  wc.hInstance = 1;
  ASSERT_NE(RegisterClass(&wc), 0);
  CreateRecords().clear();
  // Only the address matters: it must come back unchanged as lpCreateParams in both records.
  int marker = 0;
  const HWND top = CreateWindowEx(0, "KeepCreate", "Top", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300, 0, 0, 1, &marker);
  ASSERT_NE(top, 0u);
  // The order also matters further down, where Log()[4] is read as WM_SIZE and Log()[5] as
  // WM_MOVE.
  const std::vector<UINT> expected = {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE};
  EXPECT_EQ(MessagesOf(top), expected);
  ASSERT_EQ(CreateRecords().size(), 2u) << "one record for WM_NCCREATE, one for WM_CREATE";
  for (const CREATESTRUCT& cs : CreateRecords()) {
    EXPECT_EQ(cs.lpCreateParams, &marker);
    EXPECT_EQ(cs.hInstance, HINSTANCE{1});
    EXPECT_EQ(cs.hwndParent, HWND{0});
    EXPECT_EQ(cs.x, 100);
    EXPECT_EQ(cs.y, 100);
    EXPECT_EQ(cs.cx, 400);
    EXPECT_EQ(cs.cy, 300);
    EXPECT_EQ(static_cast<DWORD>(cs.style), DWORD{WS_OVERLAPPEDWINDOW});
    EXPECT_STREQ(cs.lpszName, "Top");
    EXPECT_STREQ(cs.lpszClass, "KeepCreate");
  }
  CreateRecords().clear();
  // Sizing frame 4 on each side, caption 19.
  const Logged& size = Log()[4];
  EXPECT_EQ(size.wParam, WPARAM{SIZE_RESTORED});
  // The client area is 400 - 8 = 392 wide and 300 - 8 - 19 = 273 high. Its origin is 100 + 4 = 104
  // across and 100 + 4 + 19 = 123 down, which is what WM_MOVE reports.
  EXPECT_EQ(GET_X_LPARAM(size.lParam), 400 - 8);
  EXPECT_EQ(GET_Y_LPARAM(size.lParam), 300 - 8 - 19);
  const Logged& move = Log()[5];
  EXPECT_EQ(GET_X_LPARAM(move.lParam), 104);
  EXPECT_EQ(GET_Y_LPARAM(move.lParam), 123);
  // The style has no WS_VISIBLE, so creation alone does not show the window.
  EXPECT_FALSE(IsWindowVisible(top));
}

TEST_F(WindowsTest, CreationFailuresAreRefusedWithTheirCodes) {
  struct Case {
    const char* what;
    const char* cls;
    DWORD style;
    HWND parent;
    HMENU menu;
    DWORD error;
  } cases[] = {
      {"unknown class", "NoSuchClass", 0, 0, 0, ERROR_CANNOT_FIND_WND_CLASS},
      {"child without parent", "TestWnd", WS_CHILD, 0, 0, ERROR_TLW_WITH_WSCHILD},
      {"stale parent", "TestWnd", WS_CHILD, 0x7777, 0, ERROR_INVALID_WINDOW_HANDLE},
      {"bad menu", "TestWnd", WS_OVERLAPPED, 0, 0x9999, ERROR_INVALID_MENU_HANDLE},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so a code left by the previous one cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(CreateWindowEx(0, c.cls, "", c.style, 0, 0, 10, 10, c.parent, c.menu, 1, nullptr), 0u) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

// Logs by itself instead of through LogProc because it must choose the answer: FALSE to
// WM_NCCREATE stops the creation.
LRESULT RefuseNcCreate(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  Log().push_back(Logged{hwnd, msg, w, l});
  if (msg == WM_NCCREATE) return FALSE;
  return DefWindowProc(hwnd, msg, w, l);
}

// Refuses one stage later: -1 from WM_CREATE makes the system destroy a window that already
// exists.
LRESULT RefuseCreate(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  Log().push_back(Logged{hwnd, msg, w, l});
  if (msg == WM_CREATE) return -1;
  return DefWindowProc(hwnd, msg, w, l);
}

// Only the end of each log is compared, since the messages before the refusal are not the point. A
// window refused at WM_NCCREATE goes with WM_NCDESTROY alone; one refused at WM_CREATE gets
// WM_DESTROY first.
TEST_F(WindowsTest, RefusedCreationLeavesNoWindowBehind) {
  struct Case {
    const char* cls;
    WNDPROC proc;
    std::vector<UINT> tail;
  } cases[] = {
      {"NoNc", RefuseNcCreate, {WM_NCCREATE, WM_NCDESTROY}},
      {"NoCreate", RefuseCreate, {WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
  };
  for (const Case& c : cases) {
    WNDCLASS wc;
    wc.lpfnWndProc = c.proc;
    wc.lpszClassName = c.cls;
    wc.hInstance = 1;
    ASSERT_NE(RegisterClass(&wc), 0);
    Log().clear();
    EXPECT_EQ(CreateWindowEx(0, c.cls, "", WS_POPUP, 0, 0, 10, 10, 0, 0, 1, nullptr), 0u) << c.cls;
    // This must hold before the loop below: its start index is an unsigned difference and would
    // wrap if the log were shorter than the tail.
    ASSERT_GE(Log().size(), c.tail.size());
    std::vector<UINT> tail;
    for (size_t i = Log().size() - c.tail.size(); i < Log().size(); ++i) tail.push_back(Log()[i].msg);
    EXPECT_EQ(tail, c.tail) << c.cls;
    // CreateWindowEx returned 0, so the handle of the short-lived window can only be taken from
    // the log.
    EXPECT_FALSE(IsWindow(Log().front().hwnd));
    EXPECT_TRUE(UnregisterClass(c.cls, 1)) << "no window of the class is left";
  }
}

// WM_DESTROY runs from the parent down, WM_NCDESTROY from the innermost child up. With a1 inside
// a, a hears WM_DESTROY before a1 but WM_NCDESTROY after it, and top is the first and the last of
// all.
TEST_F(WindowsTest, DestroyingAParentDestroysItsChildrenFirstAndEachOnce) {
  const HWND top = Top();
  const HWND a = Child(top, 1, 0, 0, 50, 50);
  const HWND a1 = Child(a, 11, 0, 0, 10, 10);
  const HWND b = Child(top, 2, 60, 0, 50, 50);
  Log().clear();
  ASSERT_TRUE(DestroyWindow(top));
  std::vector<std::pair<HWND, UINT>> seen;
  for (const Logged& l : Log())
    if (l.msg == WM_DESTROY || l.msg == WM_NCDESTROY) seen.emplace_back(l.hwnd, l.msg);
  const std::vector<std::pair<HWND, UINT>> expected = {
      {top, WM_DESTROY}, {a, WM_DESTROY},    {a1, WM_DESTROY},   {b, WM_DESTROY},
      {a1, WM_NCDESTROY}, {a, WM_NCDESTROY}, {b, WM_NCDESTROY}, {top, WM_NCDESTROY},
  };
  EXPECT_EQ(seen, expected);
  for (HWND h : {top, a, a1, b}) EXPECT_FALSE(IsWindow(h));
}

HWND g_parentToDestroy = 0;
int g_destroyCount = 0;
// Starts as TRUE, so the test also fails if the handler never runs.
BOOL g_secondDestroy = TRUE;

// The parent is tried only when the window's own second destruction was refused, and success of
// either leaves g_secondDestroy true. The count shows whether a nested call delivered WM_DESTROY
// again.
LRESULT DestroyAgain(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_DESTROY) {
    ++g_destroyCount;
    // A handler that destroys again, itself or its parent, is refused.
    g_secondDestroy = DestroyWindow(hwnd) || DestroyWindow(g_parentToDestroy);
  }
  return DefWindowProc(hwnd, msg, w, l);
}

TEST_F(WindowsTest, DestroyFromADestroyHandlerIsRefused) {
  WNDCLASS wc;
  wc.lpfnWndProc = DestroyAgain;
  wc.lpszClassName = "Again";
  ASSERT_NE(RegisterClass(&wc), 0);
  const HWND top = Top();
  // Set before the destruction, because the child's handler reads it while top is itself being
  // destroyed.
  g_parentToDestroy = top;
  g_destroyCount = 0;
  const HWND child = Child(top, 1, 0, 0, 10, 10, "Again");
  ASSERT_NE(child, 0u);
  EXPECT_TRUE(DestroyWindow(top));
  EXPECT_EQ(g_destroyCount, 1);
  EXPECT_FALSE(g_secondDestroy);
  EXPECT_FALSE(IsWindow(child));
}

// Three kinds of dead handle are tried: a window destroyed directly, a child that went with its
// parent, and a number that was never given out. Each call must answer its failure value.
TEST_F(WindowsTest, StaleHandlesAreRefusedEverywhere) {
  const HWND top = Top();
  const HWND child = Child(top, 1, 0, 0, 10, 10);
  ASSERT_TRUE(DestroyWindow(top));
  RECT r;
  POINT p{};
  char text[8];
  for (HWND h : {top, child, HWND{0x12345}}) {
    // Cleared so that the code read after PostMessage comes from this round.
    SetLastError(0);
    EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_WINDOW_HANDLE});
    EXPECT_FALSE(DestroyWindow(h));
    EXPECT_FALSE(ShowWindow(h, SW_SHOW));
    EXPECT_FALSE(GetWindowRect(h, &r));
    EXPECT_FALSE(ClientToScreen(h, &p));
    EXPECT_EQ(SetWindowLong(h, 0, 1), 0);
    EXPECT_EQ(GetWindowText(h, text, sizeof text), 0);
    EXPECT_EQ(SetFocus(h), 0u);
    EXPECT_EQ(SetCapture(h), 0u);
    EXPECT_EQ(SetTimer(h, 1, 10, nullptr), 0u);
    EXPECT_FALSE(InvalidateRect(h, nullptr, TRUE));
  }
  EXPECT_NE(Top(), top) << "handles are not reused";
}

// The name clashes with TestWnd, which differs only in case. Unregistering then fails while a
// window exists, fails again for instance 2, and succeeds for instance 1 once the window is gone.
TEST_F(WindowsTest, ClassesRegisterOnceAndLeaveOnlyWithoutWindows) {
  WNDCLASS wc;
  wc.lpfnWndProc = LogProc;
  wc.lpszClassName = "testwnd";
  SetLastError(0);
  EXPECT_EQ(RegisterClass(&wc), 0) << "names do not depend on case";
  EXPECT_EQ(GetLastError(), DWORD{ERROR_CLASS_ALREADY_EXISTS});
  const HWND top = Top();
  EXPECT_FALSE(UnregisterClass("TestWnd", 1));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_CLASS_HAS_WINDOWS});
  DestroyWindow(top);
  EXPECT_FALSE(UnregisterClass("TestWnd", 2)) << "another instance's class";
  EXPECT_TRUE(UnregisterClass("TestWnd", 1));
  EXPECT_FALSE(UnregisterClass("BUTTON", 0)) << "system classes stay";
  // A class without a window procedure is refused, even under an unused name.
  wc.lpfnWndProc = nullptr;
  wc.lpszClassName = "NoProc";
  EXPECT_EQ(RegisterClass(&wc), 0);
}

// Takes the largest cbWndExtra of the controls as one common offset, 8, at which a superclass of
// any of them can keep its own long. The pEDIT window then has to hold that long and still work as
// an edit control.
TEST_F(WindowsTest, SystemControlClassesCanBeSuperclassed) {
  int32_t index = 0;
  for (const char* name : {"BUTTON", "EDIT", "LISTBOX", "SCROLLBAR", "STATIC", "COMBOBOX"}) {
    WNDCLASS wc;
    ASSERT_TRUE(GetClassInfo(0, name, &wc)) << name;
    EXPECT_NE(wc.lpfnWndProc, nullptr) << name;
    EXPECT_GE(wc.cbWndExtra, 0) << name;
    index = std::max(index, wc.cbWndExtra);
  }
  EXPECT_EQ(index, 8) << "the window long of superclasses sits after the controls' own bytes";
  ASSERT_NE(RegisterLogged("pEDIT", "EDIT"), 0);
  const HWND top = Top();
  const HWND e = Child(top, 5, 0, 0, 100, 20, "pEDIT");
  // Returns the old value, so 0 shows that the extra bytes start out cleared.
  EXPECT_EQ(SetWindowLong(e, index, 0x11223344), 0);
  EXPECT_EQ(GetWindowLong(e, index), 0x11223344);
  EXPECT_EQ(GetWindowLong(e, index + 1), 0) << "beyond the extra bytes";
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_INDEX});
  SetWindowText(e, "typed");
  char text[16];
  GetWindowText(e, text, sizeof text);
  EXPECT_STREQ(text, "typed");
  char cls[16];
  // The superclass reports its own five-letter name, not that of the control beneath it.
  EXPECT_EQ(GetClassName(e, cls, sizeof cls), 5);
  EXPECT_STREQ(cls, "pEDIT");
}

TEST_F(WindowsTest, WindowLongsKeepTheirBytesAndMirrorTheState) {
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.cbWndExtra = 12;
  wc.lpszClassName = "Extra";
  ASSERT_NE(RegisterClass(&wc), 0);
  const HWND top = Top();
  const HWND w = Child(top, 42, 0, 0, 10, 10, "Extra", WS_CHILD);
  // The negative value checks that the sign survives the stored bytes.
  EXPECT_EQ(SetWindowLong(w, 8, -5), 0);
  EXPECT_EQ(SetWindowLong(w, 8, 7), -5) << "answers the old value";
  EXPECT_EQ(GetWindowLong(w, 8), 7);
  // A long takes four bytes: at offset 8 it ends exactly at the 12 reserved, at offset 9 it would
  // need 13 and is refused.
  EXPECT_EQ(GetWindowLong(w, 9), 0);
  EXPECT_EQ(GetWindowLong(w, GWL_ID), 42);
  EXPECT_EQ(GetDlgCtrlID(w), 42);
  // The id is one value seen three ways: through GWL_ID, through GetDlgCtrlID and as the key by
  // which the parent finds the child.
  EXPECT_EQ(GetDlgItem(top, 42), w);
  // The child was created with WS_CHILD alone, so it starts hidden; ShowWindow must set the style
  // bit that GetWindowLong reads.
  EXPECT_EQ(GetWindowLong(w, GWL_STYLE) & static_cast<LONG>(WS_VISIBLE), 0);
  ShowWindow(w, SW_SHOW);
  EXPECT_NE(GetWindowLong(w, GWL_STYLE) & static_cast<LONG>(WS_VISIBLE), 0);
  SetLastError(0);
  EXPECT_EQ(SetWindowLong(w, GWL_WNDPROC, 1), 0) << "a procedure does not fit a long";
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_INDEX});
}

// The terminator counts against the buffer: six bytes hold five characters, and the returned
// length leaves the terminator out. GetWindowTextLength still gives the full 19, and a size of 0
// copies nothing.
TEST_F(WindowsTest, TextIsCutToTheBuffer) {
  const HWND top = Top("A rather long title");
  char small[6];
  EXPECT_EQ(GetWindowText(top, small, sizeof small), 5);
  EXPECT_STREQ(small, "A rat");
  EXPECT_EQ(GetWindowTextLength(top), 19);
  EXPECT_EQ(GetWindowText(top, small, 0), 0);
}

// The child sits at client 10,20 of a parent whose client starts at 104,123, so its window starts
// at 114,143. The border takes one pixel per side: 100 by 50 leaves 98 by 48, and the child's
// client starts at 115,144. Seen from the parent that is 11,21, so the child's point 5,5 maps to
// 16,26.
TEST_F(WindowsTest, CoordinatesConvertBetweenClientsAndScreen) {
  const HWND top = Top();  // client at 104,123
  const HWND child = Child(top, 1, 10, 20, 100, 50, "TestWnd", WS_CHILD | WS_VISIBLE | WS_BORDER);
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 114);
  EXPECT_EQ(r.top, 143);
  EXPECT_EQ(r.right, 214);
  GetClientRect(child, &r);
  EXPECT_EQ(r.right, 98);
  EXPECT_EQ(r.bottom, 48);
  POINT p{0, 0};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 115);
  EXPECT_EQ(p.y, 144);
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 11);
  EXPECT_EQ(p.y, 21);
  POINT pts[2] = {{0, 0}, {5, 5}};
  MapWindowPoints(child, top, pts, 2);
  EXPECT_EQ(pts[0].x, 11);
  EXPECT_EQ(pts[1].y, 26);
}

// Each step asks for a new position and a new size, so only the flags decide what happens. Step 4
// asks for 40,40 and 54 by 54, yet with SWP_NOMOVE and SWP_NOSIZE just the two position messages
// arrive. WM_NCCALCSIZE appears only where the size changes.
TEST_F(WindowsTest, PositionChangesReportMoveAndSizeOnlyWhenTheyHappen) {
  struct Case {
    const char* what;
    UINT flags;
    std::vector<UINT> expected;
  } cases[] = {
      {"move and size", SWP_NOZORDER | SWP_NOACTIVATE,
       {WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}},
      {"move only", SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE, {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE}},
      {"size only", SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE,
       {WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_SIZE}},
      {"nothing", SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE,
       {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED}},
  };
  const HWND top = Top();
  const HWND child = Child(top, 1, 0, 0, 50, 50);
  int step = 0;
  for (const Case& c : cases) {
    ++step;
    Log().clear();
    ASSERT_TRUE(SetWindowPos(child, 0, step * 10, step * 10, 50 + step, 50 + step, c.flags)) << c.what;
    EXPECT_EQ(Only(MessagesOf(child), {WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}),
              c.expected)
        << c.what;
  }
}

// Sets its minimum and still calls DefWindowProc, so the default handling must leave the value in
// place.
LRESULT BigMinimum(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_GETMINMAXINFO) reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = POINT{200, 150};
  return DefWindowProc(hwnd, msg, w, l);
}

TEST_F(WindowsTest, SizableWindowsKeepTheirTrackingLimits) {
  WNDCLASS wc;
  wc.lpfnWndProc = BigMinimum;
  wc.lpszClassName = "Limited";
  ASSERT_NE(RegisterClass(&wc), 0);
  const HWND w = CreateWindowEx(0, "Limited", "", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, 0, 0, 0, nullptr);
  // 50 by 40 lies under the window's own minimum in both directions and is raised to 200 by 150.
  MoveWindow(w, 0, 0, 50, 40, TRUE);
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_EQ(r.bottom - r.top, 150);
  const HWND plain = Top();
  // Without a limit of its own the window stops at the system's minimum width.
  MoveWindow(plain, 0, 0, 5, 5, TRUE);
  GetWindowRect(plain, &r);
  EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXMINTRACK));
}

TEST_F(WindowsTest, DeferredPositionsApplyTogetherAndRefuseMixedParents) {
  const HWND top = Top();
  const HWND a = Child(top, 1, 0, 0, 10, 10);
  const HWND b = Child(top, 2, 0, 0, 10, 10);
  HDWP d = BeginDeferWindowPos(2);
  ASSERT_NE(d, 0u);
  // The handle is taken anew from each call, because DeferWindowPos may return a different one, or
  // 0 on failure.
  d = DeferWindowPos(d, a, 0, 5, 6, 20, 30, SWP_NOZORDER);
  d = DeferWindowPos(d, b, 0, 50, 60, 20, 30, SWP_NOZORDER);
  ASSERT_NE(d, 0u);
  Log().clear();
  RECT r;
  GetWindowRect(a, &r);
  EXPECT_EQ(r.right - r.left, 10) << "nothing moves before the end";
  EXPECT_TRUE(EndDeferWindowPos(d));
  GetWindowRect(b, &r);
  EXPECT_EQ(r.right - r.left, 20);
  // The deferred 50 is relative to the parent's client area, which starts at 104 on the screen.
  EXPECT_EQ(r.left, 104 + 50);
  EXPECT_FALSE(EndDeferWindowPos(d)) << "ended once";

  const HWND other = Top();
  d = BeginDeferWindowPos(2);
  d = DeferWindowPos(d, a, 0, 0, 0, 1, 1, SWP_NOZORDER);
  // The result is not stored in d, so d still names the batch that the refusal ended, and the next
  // line can show that it is gone. The batch began with a child of top, while other is a top-level
  // window.
  EXPECT_EQ(DeferWindowPos(d, other, 0, 0, 0, 1, 1, SWP_NOZORDER), 0u) << "windows of another parent";
  EXPECT_FALSE(EndDeferWindowPos(d)) << "a failed deferral is gone";
  EXPECT_EQ(BeginDeferWindowPos(-1), 0u);
}

TEST_F(WindowsTest, MaximiseMinimiseAndRestoreThroughThePlacement) {
  const HWND top = Top();
  ShowWindow(top, SW_SHOW);
  Log().clear();
  ShowWindow(top, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(top));
  // Searches from the end of the log for the newest WM_SIZE of top, so the log need not be cleared
  // between state changes. Without one it returns an empty record.
  auto sizeOf = [&]() {
    for (auto it = Log().rbegin(); it != Log().rend(); ++it)
      if (it->hwnd == top && it->msg == WM_SIZE) return *it;
    return Logged{};
  };
  Logged size = sizeOf();
  EXPECT_EQ(size.wParam, WPARAM{SIZE_MAXIMIZED});
  // The client spans the whole screen width because a maximised window's side frames hang over the
  // edges; only the caption is taken off the height.
  EXPECT_EQ(GET_X_LPARAM(size.lParam), GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(GET_Y_LPARAM(size.lParam), GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYCAPTION));
  WINDOWPLACEMENT wp;
  ASSERT_TRUE(GetWindowPlacement(top, &wp));
  EXPECT_EQ(wp.showCmd, UINT{SW_SHOWMAXIMIZED});
  // The normal rectangle keeps the bounds from before maximising: 100 to 100 + 400 = 500.
  EXPECT_EQ(wp.rcNormalPosition.left, 100);
  EXPECT_EQ(wp.rcNormalPosition.right, 500);

  ShowWindow(top, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(top));
  size = sizeOf();
  EXPECT_EQ(size.wParam, WPARAM{SIZE_MINIMIZED});
  EXPECT_EQ(size.lParam, 0);

  // Restoring through the placement, as a window that is given new bounds does.
  wp.showCmd = SW_RESTORE;
  // wp still holds what was read while maximised; only the command and the bounds change. The
  // window was maximised before it was minimised, yet it must come back normal, at exactly these
  // bounds.
  wp.rcNormalPosition = RECT{10, 20, 210, 220};
  ASSERT_TRUE(SetWindowPlacement(top, &wp));
  EXPECT_FALSE(IsIconic(top));
  EXPECT_FALSE(IsZoomed(top));
  RECT r;
  GetWindowRect(top, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 220);
  EXPECT_EQ(sizeOf().wParam, WPARAM{SIZE_RESTORED});
}

// ShowWindow answers whether the window was visible before the call. Of the first four calls only
// the first and the third change anything, so WM_SHOWWINDOW is counted twice, not four times.
TEST_F(WindowsTest, ShowAndHideAnswerThePreviousStateAndTellTheWindowOnce) {
  const HWND top = Top();
  EXPECT_FALSE(ShowWindow(top, SW_SHOWNA));
  EXPECT_TRUE(ShowWindow(top, SW_SHOWNA));
  EXPECT_EQ(GetActiveWindow(), 0u) << "shown without activation";
  EXPECT_TRUE(ShowWindow(top, SW_HIDE));
  EXPECT_FALSE(ShowWindow(top, SW_HIDE));
  const auto msgs = MessagesOf(top);
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), WM_SHOWWINDOW), 2);
  const HWND child = Child(top, 1, 0, 0, 10, 10);
  ShowWindow(top, SW_SHOW);
  // Visibility depends on the ancestors too: the child's answer follows top, with no call made on
  // the child itself.
  EXPECT_TRUE(IsWindowVisible(child));
  ShowWindow(top, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(child)) << "a hidden parent hides its children";
}

// EnableWindow answers whether the window was disabled before, so the first disabling returns
// FALSE and the second TRUE. The focus goes before WM_ENABLE is sent, and the repeated call adds
// no message.
TEST_F(WindowsTest, EnableAnswersThePreviousStateAndTakesTheFocusAway) {
  const HWND top = Top();
  ShowWindow(top, SW_SHOW);
  const HWND child = Child(top, 1, 0, 0, 10, 10);
  SetFocus(child);
  // Drops the messages from taking the focus, since the whole list is compared below.
  Log().clear();
  EXPECT_FALSE(EnableWindow(child, FALSE));
  EXPECT_TRUE(EnableWindow(child, FALSE)) << "already disabled";
  EXPECT_FALSE(IsWindowEnabled(child));
  EXPECT_EQ(GetFocus(), 0u);
  const std::vector<UINT> expected = {WM_KILLFOCUS, WM_ENABLE};
  EXPECT_EQ(MessagesOf(child), expected);
  EXPECT_TRUE(EnableWindow(child, TRUE));
  EXPECT_TRUE(IsWindowEnabled(child));
}

// A pop-up's owner is reported by GetParent, but IsChild is false, as owning is not containing.
// Both links still matter when the owner is destroyed.
TEST_F(WindowsTest, FamilyQueries) {
  const HWND owner = Top("Owner");
  const HWND popup = CreateWindowEx(0, "TestWnd", "Popup", WS_POPUP, 0, 0, 10, 10, owner, 0, 1, nullptr);
  const HWND a = Child(owner, 1, 0, 0, 10, 10);
  const HWND b = Child(owner, 2, 0, 0, 10, 10);
  EXPECT_EQ(GetParent(a), owner);
  EXPECT_EQ(GetParent(popup), owner) << "a pop-up's owner";
  EXPECT_EQ(GetWindow(popup, GW_OWNER), owner);
  EXPECT_EQ(GetWindow(owner, GW_CHILD), a) << "children keep creation order below each other";
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_TRUE(IsChild(owner, a));
  EXPECT_FALSE(IsChild(owner, popup));
  // Class and title both match without regard to case; a null class in the next call matches by
  // title alone.
  EXPECT_EQ(FindWindow("testwnd", "popup"), popup);
  EXPECT_EQ(FindWindow(nullptr, "Owner"), owner);
  // Allowing this would close the parent chain into a loop.
  EXPECT_EQ(SetParent(owner, a), 0u) << "a window cannot go under its own child";
  // The return value is the old parent, not the new one.
  EXPECT_EQ(SetParent(b, a), owner);
  EXPECT_TRUE(IsChild(a, b));
  ASSERT_TRUE(DestroyWindow(owner));
  EXPECT_FALSE(IsWindow(popup)) << "owned windows go with their owner";
}

TEST_F(WindowsTest, CloseMessageDestroysByDefault) {
  const HWND top = Top();
  SendMessage(top, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(top));
}

// CW_USEDEFAULT as x or as width makes the system choose that pair. The first window gets three
// quarters of the screen width; the second gives its own width of 300, so its height of 0 is taken
// literally. Each default position lies 26 further right than the one before.
TEST_F(WindowsTest, DefaultPlacementCascadesOverlappedWindows) {
  const HWND a = CreateWindowEx(0, "TestWnd", "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, 0, 0, 1,
                                nullptr);
  const HWND b = CreateWindowEx(0, "TestWnd", "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, 300, 0, 0, 0, 1, nullptr);
  RECT ra, rb;
  GetWindowRect(a, &ra);
  GetWindowRect(b, &rb);
  EXPECT_EQ(ra.right - ra.left, GetSystemMetrics(SM_CXSCREEN) * 3 / 4);
  EXPECT_EQ(rb.left, ra.left + 26);
  EXPECT_EQ(rb.bottom - rb.top, 0) << "the height given stays";
}

}  // namespace
}  // namespace wintest

namespace wintest {
namespace {

// Mostly checks how the values relate, not what they are: a maximised window is the screen plus
// one frame on each side, and the full-screen client height is the screen less the caption.
// Unknown indexes, too large or negative, give 0.
TEST(SystemMetricsTest, OneCoherentSet) {
  EXPECT_EQ(GetSystemMetrics(SM_CXMAXIMIZED), GetSystemMetrics(SM_CXSCREEN) + 2 * GetSystemMetrics(SM_CXFRAME));
  EXPECT_EQ(GetSystemMetrics(SM_CYMAXIMIZED), GetSystemMetrics(SM_CYSCREEN) + 2 * GetSystemMetrics(SM_CYFRAME));
  EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYCAPTION));
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CYVSCROLL)) << "arrows are square";
  EXPECT_LT(GetSystemMetrics(SM_CYSMCAPTION), GetSystemMetrics(SM_CYCAPTION));
  EXPECT_GT(GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CXBORDER));
  EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 0);
  EXPECT_EQ(GetSystemMetrics(9999), 0);
  EXPECT_EQ(GetSystemMetrics(-1), 0);
}

}  // namespace
}  // namespace wintest

namespace wintest {
namespace {

// Nests children until creation is refused; the cap of 1000 ends the loop even if no limit
// applies. Afterwards parent is the deepest window that could be made.
TEST_F(WindowsTest, ChildWindowsNestOnlySoDeep) {
  HWND parent = Top();
  int depth = 0;
  while (depth < 1000) {
    const HWND child = Child(parent, 1, 0, 0, 10, 10);
    if (!child) break;
    parent = child;
    ++depth;
  }
  EXPECT_LT(depth, 1000);
  EXPECT_GT(depth, 20) << "deep enough for any panel";
  // Must be read before another window is created, since it belongs to the refused Child call.
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  const HWND other = Top();
  const HWND a = Child(other, 1, 0, 0, 10, 10);
  Child(a, 2, 0, 0, 10, 10);
  // SetParent has to keep the same limit as creation: parent is already at the bottom, so a and
  // its child would both lie beyond it.
  EXPECT_EQ(SetParent(a, parent), 0u) << "moving a subtree under the deepest window";
}

}  // namespace
}  // namespace wintest
