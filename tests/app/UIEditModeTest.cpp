// UI-edit mode: clicking selects, dragging moves and resizes on the grid, arrow keys
// move and resize, and every change of bounds goes to the template with undo.

#include "UITestSupport.h"
#include "platform/win/Gdi.h"

namespace uitest {
namespace {

class UIEditMode : public UIFixture {
 protected:
  void SetUp() override {
    UIFixture::SetUp();
    LoadUIDescription(CompileSource().c_str());
    main = AsWndTmplt(FindTemplateByName("MainWindow"));
    ASSERT_NE(main, nullptr);
    main->OpenAll();
    button = AsItem(FindTemplateByName("NewButton"));
    ASSERT_NE(button->liveElements, nullptr);
    SetEditUI("test", 1);
  }
  void TearDown() override {
    SetEditUI("test", 0);
    SetEditGrid(4, 4);
    UIFixture::TearDown();
  }
  void Place(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const int32_t b[4] = {left, top, right, bottom};
    button->SetBounds(b, 0, 1);
  }
  LRESULT Send(UINT message, int32_t x, int32_t y, WPARAM keys = 0) {
    return SendMessage(Element()->window, message, keys,
                       static_cast<LPARAM>((static_cast<uint32_t>(y & 0xFFFF) << 16) | (x & 0xFFFF)));
  }
  EWindow* Element() { return button->liveElements; }
  std::vector<int32_t> Bounds() { return std::vector<int32_t>(button->bounds, button->bounds + 4); }

  WndTmplt* main = nullptr;
  Item* button = nullptr;
};

TEST_F(UIEditMode, ClickSelectsThenDragMovesOnTheGridWithUndo) {
  Place(8, 8, 87, 31);
  Send(WM_LBUTTONDOWN, 5, 5);
  Send(WM_LBUTTONUP, 5, 5);
  EXPECT_EQ(GetSelectedItem(), button);
  EXPECT_EQ(GetHilitedElement(), Element());
  EXPECT_TRUE(Host().gopherCommands.empty()) << "no Click word in UI-edit mode";

  Send(WM_LBUTTONDOWN, 5, 5);
  ASSERT_TRUE(IsEditDragging());
  Send(WM_MOUSEMOVE, 11, 5);  // 14 snaps back to 12; the 2 pixels left count later
  Send(WM_MOUSEMOVE, 13, 5);
  Send(WM_LBUTTONUP, 13, 5);
  EXPECT_FALSE(IsEditDragging());
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{16, 8, 95, 31}));
  RECT r;
  GetWindowRect(Element()->window, &r);
  POINT p{r.left, r.top};
  ScreenToClient(WintFirstInstance(main)->window, &p);
  EXPECT_EQ(p.x, 16) << "the element moved with its item";
  EXPECT_EQ(GetTemplateDirty(button), 1);

  UndoStep(journal);
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{8, 8, 87, 31}));
}

TEST_F(UIEditMode, TheHighlightedElementIsFramedInRed) {
  Place(10, 10, 89, 33);
  Send(WM_LBUTTONDOWN, 1, 1);
  Send(WM_LBUTTONUP, 1, 1);
  UpdateWindow(Element()->window);
  HDC dc = GetDC(Element()->window);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 79, 23), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 79 - 12, 23 - 6), RGB(255, 0, 0)) << "the resize box";
  EXPECT_NE(GetPixel(dc, 40, 12), RGB(255, 0, 0));
  ReleaseDC(Element()->window, dc);
}

TEST_F(UIEditMode, TheResizeBoxStartsTwelvePixelsFromTheCorner) {
  SetEditGrid(1, 1);
  Place(10, 10, 89, 33);  // 80 by 24
  Send(WM_LBUTTONDOWN, 1, 1);  // selects
  Send(WM_LBUTTONUP, 1, 1);
  // (width - 13, height - 13) moves.
  Send(WM_LBUTTONDOWN, 80 - 13, 24 - 13);
  Send(WM_MOUSEMOVE, 80 - 13 + 8, 24 - 13);
  Send(WM_LBUTTONUP, 80 - 13 + 8, 24 - 13);
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{18, 10, 97, 33}));
  // (width - 12, height - 12) resizes.
  Send(WM_LBUTTONDOWN, 80 - 12, 24 - 12);
  Send(WM_MOUSEMOVE, 80 - 12 + 8, 24 - 12 + 3);
  Send(WM_LBUTTONUP, 80 - 12 + 8, 24 - 12 + 3);
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{18, 10, 105, 36}));
  // Never below the item's minimum of 10.
  Send(WM_LBUTTONDOWN, 88 - 1, 27 - 1);
  Send(WM_MOUSEMOVE, -200, -200);
  Send(WM_LBUTTONUP, -200, -200);
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{18, 10, 28, 20}));
}

TEST_F(UIEditMode, ArrowKeysMoveAndShiftArrowsResize) {
  Place(8, 8, 87, 31);
  Send(WM_LBUTTONDOWN, 1, 1);
  Send(WM_LBUTTONUP, 1, 1);
  SetFocus(Element()->window);
  WinTestKeyStroke(VK_RIGHT);
  WinTestPump();
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{12, 8, 91, 31}));
  WinTestKeyStroke('A');  // swallowed
  WinTestPump();
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{12, 8, 91, 31}));

  SetEditGrid(1, 1);
  Place(8, 8, 18, 18);  // at the minimum extent
  WinTestKeyStroke(VK_LEFT, 1);
  WinTestPump();
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{8, 8, 18, 18}));
  WinTestKeyStroke(VK_DOWN, 1);
  WinTestPump();
  EXPECT_EQ(Bounds(), (std::vector<int32_t>{8, 8, 18, 19}));
}

TEST_F(UIEditMode, ShiftClickCollectsOnlyBesideTheHighlightedElement) {
  Item* open = AsItem(FindTemplateByName("OpenButton"));
  EWindow* other = open->liveElements;
  SendMessage(other->window, WM_LBUTTONDOWN, MK_SHIFT, 0);
  EXPECT_EQ(GetEditSelectionCount(), 0) << "nothing is highlighted yet";
  Send(WM_LBUTTONDOWN, 1, 1);
  Send(WM_LBUTTONUP, 1, 1);
  Send(WM_LBUTTONDOWN, 1, 1, MK_SHIFT);
  EXPECT_EQ(GetEditSelectionCount(), 0) << "not the highlighted one itself";
  SendMessage(other->window, WM_LBUTTONDOWN, MK_SHIFT, 0);
  EXPECT_TRUE(IsInEditSelection(other));
  SendMessage(other->window, WM_LBUTTONDOWN, MK_SHIFT, 0);
  EXPECT_FALSE(IsInEditSelection(other));
  SendMessage(other->window, WM_LBUTTONDOWN, MK_SHIFT, 0);
  main->Close();
  EXPECT_EQ(GetEditSelectionCount(), 0);
  EXPECT_EQ(GetHilitedElement(), nullptr);
}

}  // namespace
}  // namespace uitest
