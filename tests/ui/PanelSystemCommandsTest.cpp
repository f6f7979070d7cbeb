// System commands of panels: a panel without a system menu ignores the close
// command; one with a system menu closes by it; in UI-edit mode every command has
// its default handling. A moving panel closes its dropped lists.
#include "ControlsTestSupport.h"

namespace uitest {
namespace {

using PanelSystemCommands = ControlsFixture;

std::string PaneWithFlags(const char* kind, const char* flags) {
  return std::string("window Pane\n  kind ") + kind + "\n  bounds 100 100 299 249\n  flags " + flags +
         "\n  item Go\n    kind button\n    bounds 10 10 89 33\n    caption \"Go\"\n  end\nend\n";
}

TEST_F(PanelSystemCommands, CloseNeedsASystemMenu) {
  struct Case {
    const char* what;
    const char* kind;
    const char* flags;
    bool closes;
  };
  const Case cases[] = {
      {"a modeless panel without a system menu stays", "modeless", "shown", false},
      {"a modeless panel with a system menu closes", "modeless", "shown sysmenu", true},
      {"a modal panel always has a system menu", "modal", "shown", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadPane(PaneWithFlags(c.kind, c.flags));
    OpenPane();
    EWindow* panel = WintFirstInstance(pane);
    ASSERT_NE(panel, nullptr);
    const HWND window = panel->window;
    SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    WinTestPump();
    EXPECT_EQ(WintFirstInstance(pane) == nullptr, c.closes);
    EXPECT_EQ(IsWindow(window) == FALSE, c.closes);
    TearDown();
    SetUp();
  }
}

TEST_F(PanelSystemCommands, InUIEditModeCloseIsTheDefault) {
  LoadPane(PaneWithFlags("modeless", "shown"));
  OpenPane();
  SetEditUI("test", 1);
  const HWND window = WintFirstInstance(pane)->window;
  SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  WinTestPump();
  SetEditUI("test", 0);
  EXPECT_EQ(WintFirstInstance(pane), nullptr);
  EXPECT_FALSE(IsWindow(window));
}

// A panel that moves closes the dropped list of its combo box first.
TEST_F(PanelSystemCommands, MovingAPanelClosesItsDroppedLists) {
  LoadPane("window Pane\n  kind modeless\n  bounds 100 100 299 249\n  flags shown\n"
           "  item Choice\n    kind combo\n    bounds 10 10 109 29\n"
           "    menu Choices\n"
           "      item ChoiceA\n        caption \"A\"\n      end\n"
           "      item ChoiceB\n        caption \"B\"\n      end\n"
           "    end\n"
           "  end\n"
           "end\n");
  OpenPane();
  EWindow* panel = WintFirstInstance(pane);
  EWindow* choice = Element<EWindow>("Choice");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(choice, nullptr);
  SendMessage(choice->window, CB_SHOWDROPDOWN, TRUE, 0);
  WinTestPump();
  ASSERT_EQ(SendMessage(choice->window, CB_GETDROPPEDSTATE, 0, 0), 1);
  RECT r{};
  GetWindowRect(panel->window, &r);
  MoveWindow(panel->window, r.left + 30, r.top + 20, r.right - r.left, r.bottom - r.top, TRUE);
  WinTestPump();
  EXPECT_EQ(SendMessage(choice->window, CB_GETDROPPEDSTATE, 0, 0), 0);
}

}  // namespace
}  // namespace uitest
