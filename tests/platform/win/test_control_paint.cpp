// How the standard controls look, and that their state shows.

#include "GdiFixture.h"

namespace wintest {
namespace {

// Checks how controls paint by placing them on a window, pumping messages and examining the
// captured pixels. One test compares a whole set of controls with a stored picture; the others
// compare captures taken before and after a change, or look for particular colours. A capture
// shows a change only once it has been painted, so the pump comes between the two. Tests that
// depend on text skip when no font file is found.
class ControlPaintTest : public GdiTestBase {
 protected:
  // The id travels in the menu argument of CreateWindowEx, which for a child window is its
  // identifier; GetDlgItem later finds the scroll bar by it.
  HWND Make(HWND parent, const char* cls, const char* text, DWORD style, int32_t x, int32_t y, int32_t w, int32_t h,
            UINT id) {
    return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, id, 1, nullptr);
  }
};

TEST_F(ControlPaintTest, EachControlMatchesTheGoldenPicture) {
  if (GdiFontFile(false, false, false).empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const HWND top = Canvas(240, 170);
  Make(top, "BUTTON", "Push", BS_PUSHBUTTON, 5, 5, 70, 24, 1);
  Make(top, "BUTTON", "Default", BS_DEFPUSHBUTTON, 80, 5, 70, 24, 2);
  const HWND check = Make(top, "BUTTON", "Check", BS_AUTOCHECKBOX, 5, 35, 80, 18, 3);
  Make(top, "BUTTON", "Radio", BS_AUTORADIOBUTTON, 90, 35, 80, 18, 4);
  Make(top, "BUTTON", "Group", BS_GROUPBOX, 160, 5, 75, 60, 5);
  Make(top, "STATIC", "Static text", SS_LEFT, 5, 60, 100, 16, 6);
  const HWND edit = Make(top, "EDIT", "selected", ES_AUTOHSCROLL, 5, 80, 100, 18, 7);
  const HWND list = Make(top, "LISTBOX", "", LBS_NOTIFY, 110, 70, 80, 50, 8);
  const HWND combo = Make(top, "COMBOBOX", "", CBS_DROPDOWNLIST, 5, 105, 100, 20, 9);
  Make(top, "SCROLLBAR", "", SBS_HORZ, 5, 140, 180, 16, 10);
  Make(top, "SCROLLBAR", "", SBS_VERT, 200, 70, 16, 90, 11);
  SendMessage(check, BM_SETCHECK, BST_CHECKED, 0);
  SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("alpha"));
  SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("beta"));
  SendMessage(list, LB_SETCURSEL, 1, 0);
  SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("choice"));
  SendMessage(combo, CB_SETCURSEL, 0, 0);
  SetScrollRange(GetDlgItem(top, 10), SB_CTL, 0, 10, FALSE);
  SetScrollPos(GetDlgItem(top, 10), SB_CTL, 5, FALSE);
  SetFocus(edit);
  // Selects "sel", the first three letters, so the picture holds both selected and plain text in
  // one field.
  SendMessage(edit, EM_SETSEL, 0, 3);
  // RDW_ALLCHILDREN carries the repaint down to the controls, and RDW_UPDATENOW paints at once
  // instead of waiting for the queue.
  RedrawWindow(top, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  WinTestPump();
  // The third argument follows the canvas size: 240 * 170 / 50 is 816, one fiftieth of its 40800
  // pixels. Change it together with the Canvas call.
  EXPECT_TRUE(MatchesGolden(Capture(top), "controls", 240 * 170 / 50, 64));
}

TEST_F(ControlPaintTest, StateChangesShowInThePicture) {
  const HWND top = Canvas(120, 40);
  const HWND check = Make(top, "BUTTON", "", BS_AUTOCHECKBOX, 5, 5, 20, 20, 3);
  WinTestPump();
  const GdiImage off = Capture(check);
  // Simulated clicks take screen coordinates, so the point inside the box is converted first.
  const POINT p = ScreenOf(check, 8, 10);
  WinTestClick(p.x, p.y);
  WinTestPump();
  EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
  const GdiImage on = Capture(check);
  EXPECT_NE(on.pixels, off.pixels) << "the check mark shows";
  WinTestClick(p.x, p.y);
  WinTestPump();
  // The whole capture is compared, so any other trace left by the two clicks would fail here as
  // well.
  EXPECT_EQ(Capture(check).pixels, off.pixels) << "and goes again";
}

// The column of the caret in a one-line field: the only dark column left of any text.
int32_t CaretColumn(const GdiImage& field) {
  for (int32_t x = 0; x < field.width; ++x) {
    int32_t dark = 0;
    for (int32_t y = 0; y < field.height; ++y)
      if ((field.At(x, y) & 0xFFFFFF) == 0) ++dark;
    // Half the height is enough, so a caret need not fill the field: a height of 18 needs 9 black
    // pixels. The scan runs from the left and returns the first such column, or -1 when there is
    // none.
    if (dark >= field.height / 2) return x;
  }
  return -1;
}

TEST_F(ControlPaintTest, TheFocusedFieldShowsItsCaretWhereTypingGoes) {
  if (GdiFontFile(false, false, false).empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const HWND top = Canvas(120, 60);
  const HWND edit = Make(top, "EDIT", "", ES_AUTOHSCROLL, 5, 5, 100, 18, 1);
  const HWND other = Make(top, "EDIT", "", ES_AUTOHSCROLL, 5, 30, 100, 18, 2);
  SetFocus(other);
  WinTestPump();
  EXPECT_EQ(CaretColumn(Capture(edit)), -1) << "no caret without the focus";
  SetFocus(edit);
  WinTestPump();
  EXPECT_EQ(CaretColumn(Capture(edit)), 1) << "an empty field: at the start of its text area";
  EXPECT_EQ(CaretColumn(Capture(other)), -1);
  SendMessage(edit, WM_CHAR, 'W', 0);
  SendMessage(edit, WM_CHAR, 'W', 0);
  WinTestPump();
  // CaretColumn could stop at an upright stroke of a letter now that there is text, so the
  // rightmost black pixel is looked for instead.
  const GdiImage typed = Capture(edit);
  int32_t lastInk = -1;  // the caret is the rightmost dark column, past the glyphs
  for (int32_t x = 0; x < typed.width; ++x)
    for (int32_t y = 0; y < typed.height; ++y)
      if ((typed.At(x, y) & 0xFFFFFF) == 0) lastInk = x;
  EXPECT_GT(lastInk, 10) << "after two letters the caret moved right";
  // An end of -1 selects to the end of the text.
  SendMessage(edit, EM_SETSEL, 0, -1);
  WinTestPump();
  EXPECT_EQ(CaretColumn(Capture(edit)), -1) << "a selection hides the caret";
}

// A scroll bar's arrows carry their glyph, dark while there is something to scroll and
// grey otherwise; the track between them is lighter than the thumb, which shows only
// while the bar can move.
TEST_F(ControlPaintTest, ScrollBarsDrawArrowGlyphsTrackAndThumb) {
  const COLORREF dark = RGB(0, 0, 0), grey = RGB(128, 128, 128), track = RGB(223, 223, 223), face = RGB(192, 192, 192);
  struct Case {
    const char* what;
    DWORD style;
    int32_t lo, hi;
    bool enabled;
    COLORREF glyph;
    bool thumb;
  } cases[] = {
      {"horizontal", SBS_HORZ, 0, 10, true, dark, true},
      {"vertical", SBS_VERT, 0, 10, true, dark, true},
      {"nothing to scroll", SBS_HORZ, 0, 0, true, grey, false},
      {"disabled", SBS_VERT, 0, 10, false, grey, false},
  };
  for (const Case& c : cases) {
    // SBS_HORZ is zero and cannot be tested as a bit, so the direction is read from SBS_VERT.
    const bool vertical = (c.style & SBS_VERT) != 0;
    const int32_t length = 120, across = 16;
    const HWND top = Canvas(140, 140);
    const HWND bar = Make(top, "SCROLLBAR", "", c.style, 5, 5, vertical ? across : length, vertical ? length : across, 1);
    SetScrollRange(bar, SB_CTL, c.lo, c.hi, FALSE);
    // The lowest position puts the thumb right after the first arrow, where the last check of the
    // loop looks for it.
    SetScrollPos(bar, SB_CTL, c.lo, FALSE);
    if (!c.enabled) EnableWindow(bar, FALSE);
    InvalidateRect(bar, nullptr, TRUE);
    WinTestPump();
    const int32_t arrow = GetSystemMetrics(vertical ? SM_CYVSCROLL : SM_CXHSCROLL);
    // x along the bar, y across it.
    auto at = [&](int32_t along, int32_t side) {
      return vertical ? Pixel(bar, side, along) : Pixel(bar, along, side);
    };
    for (const int32_t start : {0, length - arrow}) {
      int32_t glyph = 0;
      // Two pixels are left out on each side so that the button's edge lines are not counted as
      // glyph.
      for (int32_t along = start + 2; along < start + arrow - 2; ++along)
        for (int32_t side = 2; side < across - 2; ++side) glyph += at(along, side) == c.glyph ? 1 : 0;
      EXPECT_GE(glyph, 6) << c.what << ": the arrow at " << start << " shows its glyph";
    }
    // Four pixels before the far arrow is well away from a thumb at the start, so the track must
    // show in all four cases.
    EXPECT_EQ(at(length - arrow - 4, across / 2), track) << c.what << ": the track";
    // Half an arrow length past the first arrow: with 16-pixel arrows that is 24, inside a thumb
    // starting at 16. Without a thumb the track shows there.
    EXPECT_EQ(at(arrow + arrow / 2, across / 2), c.thumb ? face : track) << c.what << ": the thumb at the start";
    DestroyWindow(top);
  }
}

TEST_F(ControlPaintTest, TheParentsColourMessageChoosesTheBrush) {
  // The window procedure is a lambda without captures, as a plain function pointer requires, so it
  // can reach the brush only through static storage. The assignment is separate because a static
  // initialiser runs once, while each run of the test deletes its brush and needs a new one.
  static HBRUSH brush;
  brush = CreateSolidBrush(RGB(0, 200, 0));
  WNDCLASS wc;
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    // The brush returned from this message is the one the label fills its background with.
    if (m == WM_CTLCOLORSTATIC) return static_cast<LRESULT>(brush);
    return DefWindowProc(h, m, wp, lp);
  };
  wc.lpszClassName = "Tinted";
  wc.hInstance = 1;
  ASSERT_NE(RegisterClass(&wc), 0);
  const HWND top = CreateWindowEx(0, "Tinted", "", WS_POPUP | WS_VISIBLE, 0, 0, 60, 30, 0, 0, 1, nullptr);
  const HWND label = Make(top, "STATIC", "", SS_LEFT, 0, 0, 60, 30, 1);
  WinTestPump();
  // The label has no text, so its middle pixel is pure background.
  EXPECT_EQ(Pixel(label, 30, 15), RGB(0, 200, 0));
  // The window goes first, because its procedure hands out the brush for as long as it can be
  // painted.
  DestroyWindow(top);
  DeleteObject(brush);
}

}  // namespace
}  // namespace wintest
