// System commands of panels: a panel without a system menu ignores the close
// command; one with a system menu closes by it; in UI-edit mode every command has
// its default handling. A moving panel closes its dropped lists. The system menu
// keeps only what the panel can do; a view's caption shows its popup on a right
// click; buttons are drawn on the panel's face.
#include "ControlsTestSupport.h"
#include "app/EPanel.h"
#include "core/GlobVars.h"

namespace uitest {
namespace {

using PanelSystemCommands = ControlsFixture;

// Kind and flags go into the description as they are, so one text serves every variant of the
// pane. The Go button is 80 by 24 pixels, as bounds include their last pixel.
std::string PaneWithFlags(const char* kind, const char* flags) {
  return std::string("window Pane\n  kind ") + kind + "\n  bounds 100 100 299 249\n  flags " + flags +
         "\n  item Go\n    kind button\n    bounds 10 10 89 33\n    caption \"Go\"\n  end\nend\n";
}

// The close command reaches the panel as a WM_SYSCOMMAND message, so it can arrive even where
// there is no system menu to choose it from. The modal case carries no sysmenu flag and closes all
// the same.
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
    // The handle is kept apart because the panel object may be gone once the command has run.
    const HWND window = panel->window;
    SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    WinTestPump();
    // Closing has to take the instance off its template and destroy the window; a panel that stays
    // keeps both.
    EXPECT_EQ(WintFirstInstance(pane) == nullptr, c.closes);
    EXPECT_EQ(IsWindow(window) == FALSE, c.closes);
    // The fixture is rebuilt by hand so that no pane is left from the case before. The order
    // leaves one SetUp open at the end, which the framework's own TearDown matches.
    TearDown();
    SetUp();
  }
}

// The same pane, modeless and without a system menu, ignores the close command outside this mode.
// Here the command gets the default handling, which closes the window.
TEST_F(PanelSystemCommands, InUIEditModeCloseIsTheDefault) {
  LoadPane(PaneWithFlags("modeless", "shown"));
  OpenPane();
  SetEditUI("test", 1);
  const HWND window = WintFirstInstance(pane)->window;
  SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  WinTestPump();
  // The mode is switched off before the checks, so that it does not outlast this test.
  SetEditUI("test", 0);
  EXPECT_EQ(WintFirstInstance(pane), nullptr);
  EXPECT_FALSE(IsWindow(window));
}

// A panel that moves closes the dropped list of its combo box first.
TEST_F(PanelSystemCommands, MovingAPanelClosesItsDroppedLists) {
  // The combo box takes its choices from the menu nested in its item; with two entries it has a
  // list to drop.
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
  // Without this check the test could pass on a list that had never opened.
  ASSERT_EQ(SendMessage(choice->window, CB_GETDROPPEDSTATE, 0, 0), 1);
  RECT r{};
  GetWindowRect(panel->window, &r);
  // MoveWindow wants a width and a height, hence the differences of the edges. They keep the size
  // as it was, so only the position changes.
  MoveWindow(panel->window, r.left + 30, r.top + 20, r.right - r.left, r.bottom - r.top, TRUE);
  WinTestPump();
  EXPECT_EQ(SendMessage(choice->window, CB_GETDROPPEDSTATE, 0, 0), 0);
}

// The entries are compared in order as well as by number. Size appears only with the sizable flag,
// and restore, minimize and maximize only with minmax; move and close are there whenever the panel
// has a system menu.
TEST_F(PanelSystemCommands, TheSystemMenuKeepsWhatThePanelCanDo) {
  struct Case {
    const char* what;
    const char* kind;
    const char* flags;
    std::vector<UINT> entries;
  };
  const Case cases[] = {
      {"a modal panel moves and closes", "modal", "shown", {SC_MOVE, SC_CLOSE}},
      {"a sizable one also sizes", "modeless", "shown sysmenu sizable", {SC_MOVE, SC_SIZE, SC_CLOSE}},
      {"with the boxes, it restores, minimizes and maximizes",
       "modeless",
       "shown sysmenu sizable minmax",
       {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE}},
      {"without a system menu there is none", "modeless", "shown", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadPane(PaneWithFlags(c.kind, c.flags));
    OpenPane();
    EWindow* panel = WintFirstInstance(pane);
    ASSERT_NE(panel, nullptr);
    // FALSE asks for the window's present menu; TRUE would put the default one back and lose what
    // the panel had removed.
    const HMENU menu = GetSystemMenu(panel->window, FALSE);
    std::vector<UINT> entries;
    // A panel without a system menu gives a null handle, the loop doesn't run, and the empty list
    // matches the last case. A separator left in the menu would add an entry of its own and fail
    // the comparison.
    for (int32_t i = 0; menu != 0 && i < GetMenuItemCount(menu); ++i) entries.push_back(GetMenuItemID(menu, i));
    EXPECT_EQ(entries, c.entries) << "no separators and no Switch To";
    TearDown();
    SetUp();
  }
}

// Only with a desktop do the buttons ask the panel: it answers its face's brush and
// lets them draw their text over it.
TEST_F(PanelSystemCommands, ButtonsAreDrawnOnThePanelsFace) {
  LoadPane(PaneWithFlags("modeless", "shown sysmenu"));
  OpenPane();
  EWindow* panel = WintFirstInstance(pane);
  EWindow* go = Element<EWindow>("Go");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(go, nullptr);
  HDC dc = GetDC(go->window);
  // The background mode starts as OPAQUE so that a change to TRANSPARENT by the panel can be seen.
  // The message is then sent straight to the panel with the button's device context and window, as
  // a button does before it draws.
  SetBkMode(dc, OPAQUE);
  EXPECT_EQ(SendMessage(panel->window, WM_CTLCOLORBTN, static_cast<WPARAM>(dc), static_cast<LPARAM>(go->window)),
            0) << "without a desktop the default colours";
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  // The panel's answer turns on there being a desktop at all, so a plain Link is enough for one.
  CObject* desktop = CObject::New<Link>();
  SetDesktop("test", desktop);
  EXPECT_EQ(SendMessage(panel->window, WM_CTLCOLORBTN, static_cast<WPARAM>(dc), static_cast<LPARAM>(go->window)),
            static_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE)));
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  // Set back to OPAQUE, since the button's message has just changed it; otherwise the check after
  // the static control's message would show nothing.
  SetBkMode(dc, OPAQUE);
  EXPECT_EQ(SendMessage(panel->window, WM_CTLCOLORSTATIC, static_cast<WPARAM>(dc), static_cast<LPARAM>(go->window)),
            0) << "other controls keep their default colours";
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  // The desktop is taken out before the object is deleted, so that no pointer to it stays behind.
  SetDesktop("test", nullptr);
  desktop->Delete();
  ReleaseDC(go->window, dc);
  // The button's face: grey inside its black frame and white top edge.
  EXPECT_EQ(Pixel(go->window, 40, 3), RGB(192, 192, 192));
}

// A view's caption, right-clicked, shows the view commands beside the pointer, or
// the playback commands while an animation plays; a plain panel's caption shows none.
TEST_F(PanelSystemCommands, AViewsCaptionShowsItsPopup) {
  // The names NewView and AnimPlay matter here: the test looks the items up by them and compares
  // their command numbers with what the popup returns.
  const std::string app =
      "languages \"English\"\napplication Test\n  screen 1024 768\n  menubar\n    menu ViewMenu\n"
      "      caption \"View\"\n      item NewView\n        caption \"New View\"\n      end\n"
      "      item AnimPlay\n        caption \"Play\"\n      end\n    end\n  end\n"
      "  windows\n    include \"Pane.zui\"\n    include \"Plain.zui\"\n  end\nend\n";
  const std::string view =
      "window Pane\n  kind docview\n  bounds 100 100 299 249\n  flags shown sysmenu\nend\n";
  const std::string plain =
      "window Plain\n  kind modeless\n  bounds 400 100 599 249\n  flags shown sysmenu\nend\n";
  LoadUIDescription(CompileText({{"application.zui", app}, {"Pane.zui", view}, {"Plain.zui", plain}}, folder).c_str());
  ASSERT_FALSE(ErrAnyPending()) << PendingErrors();
  auto* newView = AsMenuItem(FindTemplateByName("NewView"));
  auto* play = AsMenuItem(FindTemplateByName("AnimPlay"));
  ASSERT_NE(newView, nullptr);
  ASSERT_NE(play, nullptr);
  // The view's panel itself, without the document a view window would need.
  pane = AsWndTmplt(FindTemplateByName("Pane"));
  ASSERT_NE(pane, nullptr);
  int32_t bounds[4] = {100, 100, 299, 249};
  EPanel* panel = OpenPanelForTemplate(pane, nullptr, bounds);
  ASSERT_NE(panel, nullptr);
  ShowWindow(panel->window, SW_SHOW);
  auto* plainTemplate = AsWndTmplt(FindTemplateByName("Plain"));
  // The plain panel is opened through its template and closed through it at the end, while the
  // view's panel, opened directly, is deleted by the test.
  plainTemplate->OpenAll();
  EWindow* plainPanel = WintFirstInstance(plainTemplate);
  ASSERT_NE(plainPanel, nullptr);
  WinTestPump();

  // Each case asks for one command from the popup. If the popup has that entry, the command comes
  // back as chosen; if not, the result is 0, which is how the absence of the other group is seen.
  struct Case {
    const char* what;
    int32_t playing;
    UINT choose;
    UINT chosen;
  };
  const Case cases[] = {
      {"the view commands", 0, newView->command, newView->command},
      {"no playback command among them", 0, play->command, 0},
      {"while playing, the playback commands", 1, play->command, play->command},
      {"and no view command", 1, newView->command, 0},
  };
  RECT r{};
  GetWindowRect(panel->window, &r);
  // WM_NCRBUTTONDOWN carries screen coordinates, which is what GetWindowRect gives, so the point
  // needs no conversion.
  const int32_t x = r.left + 30, y = r.top + 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetAnimPlaying(c.playing);
    const size_t before = WinTestPopups().size();
    // The choice is queued before the click, so that it is waiting when the popup comes up.
    WinTestQueuePopupChoice(c.choose);
    SendMessage(panel->window, WM_NCRBUTTONDOWN, HTCAPTION, MAKELPARAM(x, y));
    WinTestPump();
    // One click must bring up exactly one popup; the checks below read the last one and would
    // otherwise look at an older one.
    ASSERT_EQ(WinTestPopups().size(), before + 1);
    // The popup opens one pixel right of and below the pointer.
    EXPECT_EQ(WinTestPopups().back().x, x + 1);
    EXPECT_EQ(WinTestPopups().back().y, y + 1);
    EXPECT_EQ(WinTestPopups().back().chosen, c.chosen);
  }
  // Playing is switched off again, so the clicks below are judged in the normal state and the
  // setting doesn't stay on after the test.
  SetAnimPlaying(0);
  const size_t before = WinTestPopups().size();
  // The point is the same as before and only the hit code differs, so the code sent with the
  // message decides and not the position.
  SendMessage(panel->window, WM_NCRBUTTONDOWN, HTCLIENT, MAKELPARAM(x, y));
  GetWindowRect(plainPanel->window, &r);
  SendMessage(plainPanel->window, WM_NCRBUTTONDOWN, HTCAPTION, MAKELPARAM(r.left + 30, r.top + 5));
  WinTestPump();
  EXPECT_EQ(WinTestPopups().size(), before) << "only a right click on a view's caption";
  plainTemplate->Close();
  panel->Delete();
}

}  // namespace
}  // namespace uitest
