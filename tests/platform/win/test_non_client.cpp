// Frames, captions and menu bars on the window's surface, and the menu bar
// followed with injected mouse and keys.

#include "WinFixture.h"
#include "platform/win/Gdi.h"

namespace wintest {
namespace {

constexpr UINT kNew = 101;
constexpr UINT kOpen = 102;
constexpr UINT kCopy = 201;

class NonClientTest : public WinTestBase {
 protected:
  void SetUp() override {
    WinTestBase::SetUp();
    const HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, kNew, "&New\tCtrl+N");
    AppendMenu(file, MF_STRING, kOpen, "&Open...");
    const HMENU edit = CreatePopupMenu();
    AppendMenu(edit, MF_STRING | MF_GRAYED, kCopy, "&Copy");
    bar_ = CreateMenu();
    AppendMenu(bar_, MF_POPUP, file, "&File");
    AppendMenu(bar_, MF_POPUP, edit, "&Edit");
    hwnd_ = CreateWindowEx(0, "TestWnd", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 360, 240, 0, bar_, 1,
                           nullptr);
    ASSERT_NE(hwnd_, 0u);
    WinTestPump();
    GetWindowRect(hwnd_, &rect_);
    Log().clear();
  }

  GdiImage Picture() {
    GdiImage image;
    EXPECT_TRUE(GdiCaptureWindow(hwnd_, &image));
    return image;
  }

  std::vector<WPARAM> Commands() {
    std::vector<WPARAM> out;
    for (const Logged& l : Log())
      if (l.hwnd == hwnd_ && l.msg == WM_COMMAND) out.push_back(LOWORD(l.wParam));
    return out;
  }

  // Screen points: frame 4, caption 19, menu bar 19; a dropped menu has a frame of 3
  // and items 19 high, and hangs below its bar item.
  POINT BarItem(int32_t x) const { return POINT{rect_.left + x, rect_.top + 4 + 19 + 9}; }
  POINT MenuItem(int32_t barX, int32_t index) const {
    return POINT{rect_.left + barX + 20, rect_.top + 4 + 19 + 19 + 3 + 19 * index + 9};
  }

  HMENU bar_ = 0;
  HWND hwnd_ = 0;
  RECT rect_{};
};

TEST_F(NonClientTest, FrameCaptionAndMenuBarAreDrawnAndTheCaptionFollowsActivation) {
  GdiImage active = Picture();
  ASSERT_EQ(active.width, 360);
  ASSERT_EQ(active.height, 240);
  EXPECT_EQ(active.At(0, 0), 0xDFDFDFu);     // the frame's outer light edge
  EXPECT_EQ(active.At(2, 120), 0xC0C0C0u);   // the frame's face
  EXPECT_EQ(active.At(100, 10), 0x000080u);  // the active caption
  EXPECT_EQ(active.At(300, 4 + 19 + 2), 0xC0C0C0u);  // the menu bar, right of its items
  // The caption's text and the bar's item names are drawn in their colours.
  bool captionText = false, barText = false;
  for (int32_t x = 4; x < 60; ++x)
    for (int32_t y = 5; y < 20; ++y) captionText |= active.At(x, y) == 0xFFFFFFu;
  for (int32_t x = 4; x < 40; ++x)
    for (int32_t y = 24; y < 42; ++y) barText |= active.At(x, y) == 0x000000u;
  EXPECT_TRUE(captionText);
  EXPECT_TRUE(barText);
  // The close button sits where the hit test finds it.
  const POINT close{rect_.right - 4 - 9, rect_.top + 4 + 9};
  EXPECT_EQ(SendMessage(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(close.x, close.y)), HTCLOSE);
  EXPECT_EQ(active.At(360 - 4 - 9, 4 + 2), 0xDFDFDFu);

  WinTestActivateOtherApplication();
  WinTestPump();
  EXPECT_EQ(Picture().At(100, 10), 0x808080u);  // the inactive caption
}

// A window's own scroll bars are drawn as the control's: arrows with dark glyphs, the
// light track between them, the thumb where the position puts it.
TEST_F(NonClientTest, TheWindowsOwnScrollBarsShowArrowsTrackAndThumb) {
  const HWND w = CreateWindowEx(0, "TestWnd", "Bars", WS_POPUP | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 20, 20, 200,
                                160, 0, 0, 1, nullptr);
  SetScrollRange(w, SB_VERT, 0, 10, FALSE);
  SetScrollPos(w, SB_VERT, 10, FALSE);
  SetScrollRange(w, SB_HORZ, 0, 10, FALSE);
  SetScrollPos(w, SB_HORZ, 0, FALSE);
  RedrawWindow(w, nullptr, 0, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
  WinTestPump();
  GdiImage image;
  ASSERT_TRUE(GdiCaptureWindow(w, &image));
  const int32_t vs = GetSystemMetrics(SM_CXVSCROLL), hs = GetSystemMetrics(SM_CYHSCROLL);
  // Dark glyph pixels inside a box, clear of its edges.
  auto glyph = [&](int32_t left, int32_t top, int32_t width, int32_t height) {
    int32_t n = 0;
    for (int32_t y = top + 2; y < top + height - 2; ++y)
      for (int32_t x = left + 2; x < left + width - 2; ++x) n += image.At(x, y) == 0x000000u ? 1 : 0;
    return n;
  };
  const int32_t barX = 200 - vs, barY = 160 - hs;
  EXPECT_GE(glyph(barX, 0, vs, vs), 6) << "the up arrow";
  EXPECT_GE(glyph(barX, barY - vs, vs, vs), 6) << "the down arrow";
  EXPECT_GE(glyph(0, barY, hs, hs), 6) << "the left arrow";
  EXPECT_GE(glyph(barX - hs, barY, hs, hs), 6) << "the right arrow";
  // The vertical thumb is at the end, the horizontal at the start: the track shows beside each.
  EXPECT_EQ(image.At(barX + vs / 2, vs + 4), 0xDFDFDFu) << "the vertical track above its thumb";
  EXPECT_EQ(image.At(barX + vs / 2, barY - vs - vs / 2), 0xC0C0C0u) << "the vertical thumb at the end";
  EXPECT_EQ(image.At(hs + hs / 2, barY + hs / 2), 0xC0C0C0u) << "the horizontal thumb at the start";
  EXPECT_EQ(image.At(barX - hs - 4, barY + hs / 2), 0xDFDFDFu) << "the horizontal track after its thumb";
  DestroyWindow(w);
}

TEST_F(NonClientTest, ClickingTheBarDropsTheMenuAndAClickOnAnItemChoosesIt) {
  const POINT file = BarItem(16);
  WinTestClick(file.x, file.y);
  const POINT open = MenuItem(0, 1);
  WinTestClick(open.x, open.y);
  WinTestPump();
  EXPECT_EQ(Commands(), std::vector<WPARAM>{kOpen});
  const std::vector<UINT> seen = MessagesOf(hwnd_);
  EXPECT_NE(std::find(seen.begin(), seen.end(), WM_INITMENU), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), WM_INITMENUPOPUP), seen.end());
  // The dropped menu is gone and the bar item no longer lit.
  EXPECT_EQ(FindWindow("#32768", nullptr), 0u);
  EXPECT_EQ(GetMenuState(bar_, 0, MF_BYPOSITION) & MF_HILITE, 0u);
  EXPECT_EQ(GetCapture(), 0u);
}

// A dropped menu shows its items from its first painting, before the mouse moves
// over it. The display is a stand-in whose first wait takes the menu's picture and
// dismisses it.
TEST_F(NonClientTest, ADroppedMenuShowsItsItemsAtOnce) {
  static GdiImage shown;
  shown = GdiImage{};
  WinDisplayHooks hooks;
  hooks.poll = [](void*) {};
  hooks.wait = [](int32_t, void*) {
    const HWND menu = FindWindow("#32768", nullptr);
    if (!menu) return false;
    if (shown.pixels.empty()) GdiCaptureWindow(menu, &shown);
    WinInputKey(VK_ESCAPE, true);
    WinInputKey(VK_ESCAPE, false);
    return true;
  };
  WinSetDisplayHooks(hooks);
  const POINT file = BarItem(16);
  WinTestClick(file.x, file.y);
  WinTestPump();
  WinSetDisplayHooks(WinDisplayHooks{});
  ASSERT_GT(shown.width, 6);
  int32_t ink = 0;
  for (int32_t y = 3; y < shown.height - 3; ++y)
    for (int32_t x = 3; x < shown.width - 3; ++x) {
      const uint32_t p = shown.At(x, y);
      ink += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 240;
    }
  EXPECT_GT(ink, 20) << "the menu was painted without its items";
  EXPECT_EQ(FindWindow("#32768", nullptr), 0u);
}

struct KeyCase {
  const char* name;
  std::vector<UINT> keys;
  std::vector<WPARAM> commands;
};

class MenuKeysTest : public NonClientTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MenuKeysTest, KeysMoveThroughTheOpenMenu) {
  const POINT file = BarItem(16);
  WinTestClick(file.x, file.y);
  for (UINT vk : GetParam().keys) WinTestKeyStroke(vk);
  WinTestPump();
  EXPECT_EQ(Commands(), GetParam().commands);
  EXPECT_EQ(FindWindow("#32768", nullptr), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeysTest,
    ::testing::Values(KeyCase{"EscapeDismisses", {VK_ESCAPE}, {}},
                      KeyCase{"DownDownEnterChoosesTheSecond", {VK_DOWN, VK_DOWN, VK_RETURN}, {kOpen}},
                      KeyCase{"UpWrapsToTheLast", {VK_UP, VK_RETURN}, {kOpen}},
                      // The next menu holds only a greyed item: Enter chooses nothing.
                      KeyCase{"RightMovesToTheNextMenu", {VK_RIGHT, VK_RETURN}, {}}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// The bar opened from the keyboard: Alt with a menu's letter, or F10 for the first;
// then the letters of the dropped menu's items.
struct KeyboardCase {
  const char* name;
  std::vector<std::pair<UINT, UINT>> strokes;  // key, modifiers (4: Alt)
  std::vector<WPARAM> commands;
};

class KeyboardMenuTest : public NonClientTest, public ::testing::WithParamInterface<KeyboardCase> {};

TEST_P(KeyboardMenuTest, TheBarOpensFromTheKeyboard) {
  for (const auto& [vk, modifiers] : GetParam().strokes) WinTestKeyStroke(vk, modifiers);
  WinTestPump();
  EXPECT_EQ(Commands(), GetParam().commands);
  EXPECT_EQ(FindWindow("#32768", nullptr), 0u);
  EXPECT_EQ(GetCapture(), 0u);
  // The keys the menu took never reach the window as characters.
  for (const Logged& l : Log()) EXPECT_FALSE(l.hwnd == hwnd_ && l.msg == WM_CHAR) << static_cast<char>(l.wParam);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyboardMenuTest,
    ::testing::Values(KeyboardCase{"AltFThenOChoosesOpen", {{'F', 4}, {'O', 0}}, {kOpen}},
                      KeyboardCase{"AltFThenEnterChoosesTheFirst", {{'F', 4}, {VK_RETURN, 0}}, {kNew}},
                      KeyboardCase{"F10OpensTheFirstMenu", {{VK_F10, 0}, {VK_DOWN, 0}, {VK_RETURN, 0}}, {kOpen}},
                      KeyboardCase{"AGreyedItemsLetterChoosesNothing", {{'E', 4}, {'C', 0}, {VK_ESCAPE, 0}}, {}},
                      KeyboardCase{"ALetterOfNoMenuOpensNothing", {{'X', 4}}, {}},
                      KeyboardCase{"EscapeClosesTheKeyboardMenu", {{'F', 4}, {VK_ESCAPE, 0}}, {}}),
    [](const ::testing::TestParamInfo<KeyboardCase>& info) { return std::string(info.param.name); });

TEST_F(NonClientTest, GreyedItemsAndPressesElsewhereChooseNothing) {
  const POINT edit = BarItem(50);
  WinTestClick(edit.x, edit.y);
  const POINT copy = MenuItem(40, 0);
  WinTestClick(copy.x, copy.y);
  // A press on the client area dismisses the menu.
  WinTestClick(rect_.left + 200, rect_.top + 180);
  WinTestPump();
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(FindWindow("#32768", nullptr), 0u);
}

}  // namespace
}  // namespace wintest
