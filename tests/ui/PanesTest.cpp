// User panes: the content's scroll range told through the item's scroll variables,
// the scroll offset taken from them, and mouse points in content coordinates.
#include "ControlsTestSupport.h"
#include "ui/EScroll.h"
#include "ui/ETool.h"
#include "ui/EUser.h"

namespace uitest {
namespace {

const char* const kPanePane =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  script\n"
    "void ClickView() { DoCommand(1); }\n"
    "void DrawView() { DoCommand(2); }\n"
    "  end-script\n"
    "  item View\n    kind user\n    bounds 10 10 109 69\n    flags shown\n  end\n"
    "end\n";

std::vector<int32_t> PaneScrollFields(const ScrollRecord& r) {
  return {r.position, r.minimum, r.maximum, r.lineStep, r.pageStep, r.enabled};
}

class UserPanes : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    LoadPane(kPanePane);
    // The pane's item owns "ViewVert" and "ViewHoriz" from its reading.
    vertIndex = vertData.Adopt(notify, GetItemVertHook(ItemNamed("View")));
    horizIndex = horizData.Adopt(notify, GetItemHorizHook(ItemNamed("View")));
    ASSERT_GE(vertIndex, 0);
    ASSERT_GE(horizIndex, 0);
    OpenPane();
    view = Element<EUser>("View");
    ASSERT_NE(view, nullptr);
  }
  ScrollVariableData vertData, horizData;
  ScrollRecord& vert() { return vertData.record(); }
  ScrollRecord& horiz() { return horizData.record(); }
  int16_t vertIndex = -1, horizIndex = -1;
  EUser* view = nullptr;
};

// The window is 100 x 60: client right 99, bottom 59.
TEST_F(UserPanes, TheScrollVariablesFollowTheContentsExtent) {
  EXPECT_EQ(GetCurrentUserPane(), view);
  struct Case {
    int32_t extent[4];
    ScrollRecord vert, horiz;
  };
  const Case cases[] = {
      // As large as the window: one pixel to scroll either way.
      {{10, 10, 109, 69}, {0, 0, 1, 1, 1, 1}, {0, 0, 1, 1, 1, 1}},
      // Smaller: nothing to scroll, both disabled.
      {{0, 0, 49, 29}, {}, {}},
      // Larger: the page is the client less one, a line a sixteenth of it.
      {{0, 0, 399, 299}, {0, 0, 241, 3, 58, 1}, {0, 0, 301, 6, 98, 1}},
  };
  for (const Case& c : cases) {
    view->SetUserPaneExtent(c.extent);
    EXPECT_EQ(PaneScrollFields(vert()), PaneScrollFields(c.vert)) << c.extent[2];
    EXPECT_EQ(PaneScrollFields(horiz()), PaneScrollFields(c.horiz)) << c.extent[2];
  }
}

TEST_F(UserPanes, TheVariablesScrollThePaneAndMousePointsAreInContentCoordinates) {
  const int32_t large[4] = {0, 0, 399, 299};
  view->SetUserPaneExtent(large);
  TakeCommands();
  vert().position = 50;
  horiz().position = -5;  // counts as 0
  NotifyNote(notify, vertIndex);
  EXPECT_EQ(view->scrollY, 50);
  EXPECT_EQ(view->scrollX, 0);
  WinTestPump();
  EXPECT_EQ(TakeCommands(), std::vector<int32_t>{2}) << "repainted through the Draw word";
  POINT p{20, 20};
  ClientToScreen(view->window, &p);
  WinTestClick(p.x, p.y);
  WinTestPump();
  int32_t x = 0, y = 0;
  GetLastMousePoint(&x, &y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 70);
  // A smaller content clamps the offset and tells the variable.
  const int32_t same[4] = {10, 10, 109, 69};
  view->SetUserPaneExtent(same);
  EXPECT_EQ(view->scrollY, 1);
  EXPECT_EQ(vert().position, 1);
}

TEST_F(UserPanes, AClosedPaneIsNoLongerCurrent) {
  ASSERT_EQ(GetCurrentUserPane(), view);
  pane->Close();
  WinTestPump();
  EXPECT_EQ(GetCurrentUserPane(), nullptr);
  EXPECT_EQ(ItemNamed("View")->liveElements, nullptr);
}

// A pane whose item has no scroll variables enters its own; a scroll bar bound to the
// vertical one shows the pane's range and scrolls the pane.
const char* const kBarPane =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  item View\n    kind user\n    bounds 10 10 109 69\n    flags shown\n  end\n"
    "  item Bar\n    kind scroll\n    bounds 110 10 125 69\n    flags shown\n  end\n"
    "end\n";

using PaneScrollVariables = ControlsFixture;

TEST_F(PaneScrollVariables, AScrollBarSharesThePanesOwnScrollVariable) {
  LoadPane(kBarPane);
  OpenPane();
  auto* view = Element<EUser>("View");
  auto* bar = Element<EScroll>("Bar");
  ASSERT_TRUE(view != nullptr && bar != nullptr);
  ASSERT_GE(view->vertHook, 0) << "the pane entered ViewVert";
  HookUpItem(ItemNamed("Bar"), "ViewVert");
  // 400 x 300 of content in a 100 x 60 window: 241 rows to scroll, a page of 58.
  const int32_t large[4] = {0, 0, 399, 299};
  view->SetUserPaneExtent(large);
  EXPECT_EQ(bar->state.maximum, 241);
  EXPECT_EQ(bar->state.pageStep, 58);
  EXPECT_EQ(bar->state.lineStep, 3);
  // A page down on the bar scrolls the pane by the page.
  SendMessage(GetParent(bar->window), WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), static_cast<LPARAM>(bar->window));
  WinTestPump();
  EXPECT_EQ(bar->GetValue(), 58);
  EXPECT_EQ(view->scrollY, 58);
  // A smaller content clamps the pane, and the bar follows.
  const int32_t small[4] = {0, 0, 99, 79};
  view->SetUserPaneExtent(small);
  EXPECT_EQ(view->scrollY, 21);
  EXPECT_EQ(bar->GetValue(), 21);
}

// A pane beside a tool whose words each hand their number to the gopher.
const char* const kToolPanePane =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  script\n"
    "void ClickView() { DoCommand(1); }\n"
    "  end-script\n"
    "  item View\n    kind user\n    bounds 10 10 109 69\n    flags shown\n  end\n"
    "  item Pen\n    kind tool\n    bounds 120 10 151 41\n    flags shown\n"
    "    script\n"
    "void TClickPen() { DoCommand(41); }\n"
    "void TDragPen() { DoCommand(42); }\n"
    "void TUnClickPen() { DoCommand(43); }\n"
    "void TDoublePen() { DoCommand(44); }\n"
    "void CursorPen() { DoCommand(45); }\n"
    "    end-script\n"
    "  end\n"
    "end\n";

class ToolPanes : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    ResetToolState();
    InstallTools();
    LoadPane(kToolPanePane);
    OpenPane();
    view = Element<EUser>("View");
    ASSERT_NE(view, nullptr);
  }
  void TearDown() override {
    ControlsFixture::TearDown();
    ResetToolState();
  }
  POINT At(int32_t x, int32_t y) {
    POINT p{x, y};
    ClientToScreen(view->window, &p);
    return p;
  }
  EUser* view = nullptr;
};

TEST_F(ToolPanes, TheActiveToolsWordsTakeThePanesMouse) {
  // Without a tool the pane's mouse words are none: its own Click word no longer runs.
  const POINT inside = At(20, 20), further = At(60, 40);
  WinTestClick(inside.x, inside.y);
  WinTestPump();
  EXPECT_EQ(TakeCommands(), std::vector<int32_t>{});
  EXPECT_EQ(ItemNamed("View")->eventWords[kItemClick], 0u);

  ClickOn(Element<ETool>("Pen")->window);
  ASSERT_EQ(GetActiveToolElement(), Element<ETool>("Pen"));
  TakeCommands();
  // Press, drag, release: each step runs the tool's word of the same use; every move
  // in the current pane asks the tool for its cursor.
  WinInputMouseMove(inside.x, inside.y);
  WinTestPump();
  EXPECT_EQ(TakeCommands(), std::vector<int32_t>{45});
  WinInputMouseButton(0, true);
  WinTestPump();
  EXPECT_EQ(TakeCommands(), std::vector<int32_t>{41});
  WinInputMouseMove(further.x, further.y);
  WinTestPump();
  EXPECT_EQ(TakeCommands(), (std::vector<int32_t>{42, 45}));
  WinInputMouseButton(0, false);
  WinTestPump();
  EXPECT_EQ(TakeCommands(), std::vector<int32_t>{43});
  EXPECT_EQ(ItemNamed("View")->eventWords[kItemUnClick], ItemNamed("Pen")->eventWords[kItemTUnClick]);
}

}  // namespace
}  // namespace uitest
