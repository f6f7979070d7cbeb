// The window procedure in the started program: classes, the binding of window and
// object, commands climbing the chain of command, timers, closing, help mode.
#include "app/PModlApp.h"
#include "app/WindowProc.h"
#include "core/GlobVars.h"
#include "platform/korvath/Trace.h"
#include "platform/win/Gdi.h"
#include "tests/app/AppTestSupport.h"

namespace {

using WindowProcTest = StartedProgramTest;

// Shared by the recording windows below, in the order the calls arrive. It outlives a single test,
// so a test that compares it clears it first.
std::vector<std::string> gSeen;

// A window that records what reaches it and hands every command but 7 up the chain.
class RecordingWing : public WinGener {
 public:
  // Keeps the pointer and makes no copy of the text, so the name must outlive the window. The
  // tests pass string literals.
  explicit RecordingWing(const char* n) : name(n) {}
  void HandleCommand(int32_t command) override {
    // Recorded before the command is passed on, so the list reads from the bottom of the chain to
    // the top.
    gSeen.push_back(std::string(name) + " command " + std::to_string(command));
    // The base class hands the command to the superior. Command 7 stops here, which lets a test
    // tell a handled command from one that climbs.
    if (command != 7) WinGener::HandleCommand(command);
  }
  LRESULT DoTimer(WindowMessage* m) override {
    gSeen.push_back(std::string(name) + " timer");
    return WinGener::DoTimer(m);
  }
  // The base is not called, so a notification ends here and leaves exactly one line.
  void DoControlNotify(int32_t code) override {
    gSeen.push_back(std::string(name) + " notify " + std::to_string(code));
  }
  // The line is written first because the name belongs to this object, and nothing of it should be
  // read once the base has deleted it.
  void Delete() override {
    gSeen.push_back(std::string(name) + " deleted");
    WinGener::Delete();
  }
  const char* name;
};

// The parent decides where the window sits on screen, the superior who gets the commands it does
// not handle. The two are given separately because a top-level window has no parent but still has
// a superior, the application. Without a parent the result is an overlapped main window, with one
// it is a child.
RecordingWing* MakeWing(const char* name, WinGener* parent, Bureaucr* superior) {
  auto* w = CObject::New<RecordingWing>(name);
  // Inclusive edges: 10 to 109 is 100 wide and 20 to 69 is 50 high.
  const RECT bounds{10, 20, 109, 69};
  CreateWingWindow(w, parent, superior, &bounds, 0, 0, parent != nullptr ? kClassChild : kClassMain, name,
                   parent != nullptr ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0);
  return w;
}

// Checks the registered classes against the system's own, from inside the running program, and
// checks after Run has returned that they are gone again.
TEST_F(WindowProcTest, ClassesAreRegisteredWithTheirProcedures) {
  Run("", [](Applicat*) -> int32_t {
    EXPECT_TRUE(WindowClassesRegistered());
    // The position in this list is the class index, so the order has to match the class constants;
    // the loop uses i for both.
    const char* names[] = {"pMAIN",  "pTRACE",  "pCHILD",     "pDOCUMENT", "pBUTTON",
                           "pEDIT", "pLISTBOX", "pSCROLLBAR", "pSTATIC",   "pCOMBOBOX"};
    // Collects the largest number of extra window bytes among the system control classes, to be
    // compared with the window long index after the loop.
    int32_t largest = 0;
    for (int32_t i = 0; i < kWindowClassCount; ++i) {
      EXPECT_STREQ(GetWindowClassName(i), names[i]);
      EXPECT_NE(GetClassWindowProc(i), nullptr);
      WNDCLASS wc{};
      EXPECT_TRUE(GetClassInfo(GetAppInstance(), names[i], &wc)) << names[i];
      // Messages for all these classes enter through one procedure. The procedure a class would
      // otherwise have is kept aside and returned by GetClassWindowProc.
      EXPECT_EQ(wc.lpfnWndProc, &SwitchboardWndProc);
      // The same reserve for every class: the 4 bytes start behind the largest system control's
      // own extra bytes. If that were 8, the index would be 8 and each class would reserve 12, so
      // one offset works for all without touching a control's data.
      EXPECT_EQ(wc.cbWndExtra, GetWindowLongIndex() + 4);
      if (i >= kClassButton) {
        WNDCLASS system{};
        // Skipping the first letter turns "pBUTTON" into "BUTTON", the system class it is built
        // on. Instance 0 asks for the system's class and not the program's.
        EXPECT_TRUE(GetClassInfo(0, names[i] + 1, &system));
        EXPECT_EQ(GetClassWindowProc(i), system.lpfnWndProc);
        EXPECT_NE(wc.style & CS_DBLCLKS, 0u);
        largest = std::max(largest, system.cbWndExtra);
      } else {
        EXPECT_EQ(GetClassWindowProc(i), &DefWindowProc);
      }
    }
    EXPECT_EQ(GetWindowLongIndex(), largest);
    // One past the last index is answered with null, so a caller may probe the end of the range.
    EXPECT_EQ(GetWindowClassName(kWindowClassCount), nullptr);
    return 0;
  });
  EXPECT_FALSE(WindowClassesRegistered());
}

// Builds the chain view, frame, application and follows commands along it, then checks that the
// gopher moves up when its window is deleted.
TEST_F(WindowProcTest, MenuCommandsClimbFromTheGopher) {
  gSeen.clear();
  EXPECT_EQ(Run("", [](Applicat* app) -> int32_t {
              CloseStartWindows(app);
              RecordingWing* frame = MakeWing("frame", nullptr, app);
              RecordingWing* view = MakeWing("view", frame, frame);
              EXPECT_NE(view->window, 0u);
              // The way back from a window handle to its object, which the window procedure needs
              // to deliver a message.
              EXPECT_EQ(WingOfWindow(view->window), view);
              EXPECT_EQ(view->isChild, 1);
              // Inclusive rectangles in the parent's client coordinates.
              EXPECT_EQ(view->frameRect.right - view->frameRect.left, 99);
              // The gopher is where a command starts. The messages below are sent to the frame's
              // window, yet the view sees them first.
              SetGopher("test", view);
              SendMessage(frame->window, WM_COMMAND, 7, 0);
              SendMessage(frame->window, WM_COMMAND, 1002, 0);
              // Command 7 ends at the view and leaves one line; 1002 is passed on and leaves two,
              // view before frame.
              EXPECT_EQ(gSeen, (std::vector<std::string>{"view command 7", "view command 1002",
                                                         "frame command 1002"}));
              // At the top the application quits on command 2.
              SetGopher("test", frame);
              // Posted and not sent, so it waits in the queue until the loop below runs.
              PostMessage(frame->window, WM_COMMAND, 1002, 0);
              // Neither the recorder nor its base keeps command 2, so it reaches the application,
              // which asks to quit. The loop then reports kQuit and the exit code.
              frame->HandleCommand(2);
              int32_t code = 0;
              const LoopPass end = app->RunUntilIdle(&code);
              EXPECT_EQ(end, LoopPass::kQuit);
              EXPECT_EQ(code, 0);
              // The gopher going away hands the commands to its superior.
              SetGopher("test", view);
              // The view and its superior, the frame, both go, so the gopher ends at the next one
              // left in the chain, the application.
              frame->DeleteTree();
              EXPECT_EQ(GetGopher(), app);
              return 0;
            }),
            0);
}

// Sends a notification for a control that has an object and for one that has none, with the
// window's trace flag first off and then on.
TEST_F(WindowProcTest, ControlNotificationsGoToTheControlsObject) {
  gSeen.clear();
  EXPECT_EQ(Run("", [](Applicat* app) -> int32_t {
              CloseStartWindows(app);
              RecordingWing* frame = MakeWing("frame", nullptr, app);
              RecordingWing* button = CObject::New<RecordingWing>("button");
              const RECT bounds{0, 0, 49, 19};
              // For a child window the menu argument carries the control's identifier, here 5.
              CreateWingWindow(button, frame, frame, &bounds, 0, 0, kClassButton, "OK", WS_CHILD | WS_VISIBLE,
                               static_cast<HMENU>(5), 0);
              // A control of the program's class without an object: one trace line, nothing else,
              // and only while the window's trace flag is on.
              const HWND orphan = CreateWindowEx(0, "pSTATIC", "", WS_CHILD, 0, 0, 5, 5, frame->window, 0,
                                                 GetAppInstance(), nullptr);
              std::vector<std::string> lines;
              // The sink is a plain function pointer, so the lambda captures nothing and receives
              // the vector through the context argument. The vector is local, so the sink has to
              // be removed before this function returns.
              SetTraceSink([](const char* line, int32_t, void* c) {
                static_cast<std::vector<std::string>*>(c)->emplace_back(line);
              }, &lines);
              InitTrace(kTraceAux);
              // With the window's flag off, tracing on writes none of its lines.
              SendMessage(frame->window, WM_COMMAND, MAKEWPARAM(6, 3), static_cast<LPARAM>(orphan));
              // Both kinds of message that can leave a line are tried with the flag off, so the
              // empty list covers the redirect line and the unexpected-message line.
              SendMessage(orphan, WM_USER, 0, 0);
              EXPECT_EQ(lines, std::vector<std::string>{});
              SetTraceFlag(kGlobVarsTraceFlag, 1);
              // The low word is the control's identifier and the high word the notification code,
              // so the button's object must be told 3. The window handle in the last argument
              // names the control.
              SendMessage(frame->window, WM_COMMAND, MAKEWPARAM(5, 3), static_cast<LPARAM>(button->window));
              SendMessage(frame->window, WM_COMMAND, MAKEWPARAM(6, 3), static_cast<LPARAM>(orphan));
              SendMessage(orphan, WM_USER, 0, 0);
              SetTraceFlag(kGlobVarsTraceFlag, 0);
              QuitTrace();
              SetTraceSink(nullptr, nullptr);
              // The single entry also shows that the frame did not take either notification for a
              // menu command, which would have left a "frame command" line.
              EXPECT_EQ(gSeen, (std::vector<std::string>{"button notify 3"}));
              int32_t redirect = 0;
              for (const std::string& l : lines)
                if (l.find("Cannot redirect WM_COMMAND, hwnd = ") != std::string::npos) ++redirect;
              // Two notifications went out for the orphan, but one of them was sent while the flag
              // was off, so exactly one line remains.
              EXPECT_EQ(redirect, 1);
              int32_t unexpected = 0;
              for (const std::string& l : lines)
                if (l.find("Unexpected Windows message, hwnd = ") != std::string::npos) ++unexpected;
              // Checked as a minimum, because Windows may send the orphan further messages of its
              // own while the flag is on.
              EXPECT_GE(unexpected, 1) << "a message to a window without its object";
              frame->DeleteTree();
              return 0;
            }),
            0);
}

// The same timer message is sent twice; the one sent before timerEnabled is set must leave no
// line.
TEST_F(WindowProcTest, TimersReachOnlyEnabledWindows) {
  gSeen.clear();
  Run("", [](Applicat* app) -> int32_t {
    RecordingWing* w = MakeWing("w", nullptr, app);
    SendMessage(w->window, WM_TIMER, 1, 0);
    w->timerEnabled = 1;
    SendMessage(w->window, WM_TIMER, 1, 0);
    EXPECT_EQ(gSeen, (std::vector<std::string>{"w timer"}));
    w->DeleteTree();
    return 0;
  });
}

TEST_F(WindowProcTest, ClosingAWindowDeletesItsTree) {
  gSeen.clear();
  Run("", [](Applicat* app) -> int32_t {
    RecordingWing* frame = MakeWing("frame", nullptr, app);
    RecordingWing* child = MakeWing("child", frame, frame);
    // The handles are copied now because closing deletes the objects that hold them.
    const HWND frameWindow = frame->window;
    const HWND childWindow = child->window;
    SendMessage(frameWindow, WM_CLOSE, 0, 0);
    // Children are deleted before their parent, so a child can still rely on its parent while it
    // goes.
    EXPECT_EQ(gSeen, (std::vector<std::string>{"child deleted", "frame deleted"}));
    EXPECT_FALSE(IsWindow(frameWindow));
    EXPECT_FALSE(IsWindow(childWindow));
    EXPECT_EQ(WingOfWindow(frameWindow), nullptr);
    return 0;
  });
}

TEST_F(WindowProcTest, ShiftF1TogglesHelpModeAndEscapeLeavesIt) {
  Run("", [](Applicat* app) -> int32_t {
    RecordingWing* w = MakeWing("w", nullptr, app);
    // Keystrokes go to the window with the focus, so without this the test keys would not reach
    // this window.
    SetFocus(w->window);
    int32_t code = 0;
    EXPECT_EQ(GetHelpMode(), 0);
    // The second argument adds Shift. The keystroke is just queued, so the mode is checked after
    // the loop has run.
    WinTestKeyStroke(VK_F1, 1);
    app->RunUntilIdle(&code);
    EXPECT_EQ(GetHelpMode(), 1);
    WinTestKeyStroke(VK_ESCAPE);
    app->RunUntilIdle(&code);
    EXPECT_EQ(GetHelpMode(), 0);
    // Plain F1 is an ordinary key; the context-help system command toggles too.
    WinTestKeyStroke(VK_F1);
    app->RunUntilIdle(&code);
    EXPECT_EQ(GetHelpMode(), 0);
    // Sent directly and so handled before the call returns; no pass through the loop is needed
    // here.
    SendMessage(w->window, WM_SYSCOMMAND, SC_CONTEXTHELP, 0);
    EXPECT_EQ(GetHelpMode(), 1);
    // A menu command in help mode ends it and reaches nobody.
    gSeen.clear();
    // As the gopher, this window would record command 7 if it got through, so the empty list shows
    // that help mode took it.
    SetGopher("test", w);
    SendMessage(w->window, WM_COMMAND, 7, 0);
    EXPECT_EQ(GetHelpMode(), 0);
    EXPECT_TRUE(gSeen.empty());
    w->DeleteTree();
    return 0;
  });
}

// Makes a child whose anchoring is set separately for each direction. In the test below 5
// stretches the child with its parent, 1 moves it and 0 leaves it where it is.
RecordingWing* MakeAnchored(const char* name, WinGener* parent, int32_t h, int32_t v) {
  auto* w = CObject::New<RecordingWing>(name);
  const RECT bounds{10, 10, 29, 19};  // 20 by 10
  CreateWingWindow(w, parent, parent, &bounds, h, v, kClassChild, name, WS_CHILD | WS_VISIBLE, 0, 0);
  return w;
}

// Windows gives the rectangle in screen coordinates; treating it as two points lets one call turn
// it into the parent's. Right and bottom are exclusive here, unlike the rectangles the objects
// keep: 10 to 29 comes back as 10 to 30.
RECT InParent(const WinGener* w) {
  RECT r{};
  GetWindowRect(w->window, &r);
  MapWindowPoints(0, GetParent(w->window), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST_F(WindowProcTest, AnchoredChildrenFollowTheirParent) {
  Run("", [](Applicat* app) -> int32_t {
    RecordingWing* frame = MakeWing("frame", nullptr, app);
    RecordingWing* stretch = MakeAnchored("stretch", frame, 5, 5);
    RecordingWing* follow = MakeAnchored("follow", frame, 1, 0);
    RecordingWing* still = MakeAnchored("still", frame, 0, 0);
    RECT client{};
    GetClientRect(frame->window, &client);
    // The same size again moves nobody.
    SendMessage(frame->window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    EXPECT_EQ(InParent(stretch).right, 30);
    RECT outer{};
    GetWindowRect(frame->window, &outer);
    // The border keeps its thickness, so making the outer rectangle 40 wider and 30 higher
    // enlarges the client area by the same amounts, and that is what the children respond to.
    MoveWindow(frame->window, outer.left, outer.top, outer.right - outer.left + 40, outer.bottom - outer.top + 30,
               TRUE);
    const RECT s = InParent(stretch);
    EXPECT_EQ(s.left, 10);
    EXPECT_EQ(s.right, 70);   // 20 + 40 wide
    EXPECT_EQ(s.bottom, 50);  // 10 + 30 high
    const RECT f = InParent(follow);
    EXPECT_EQ(f.left, 50);  // moved by 40, same width
    EXPECT_EQ(f.right, 70);
    // Its vertical anchor is 0, so the extra 30 in height does not move it.
    EXPECT_EQ(f.top, 10);
    const RECT t = InParent(still);
    EXPECT_EQ(t.left, 10);
    EXPECT_EQ(t.right, 30);
    EXPECT_EQ(stretch->frameRect.right, 69);  // kept inclusive
    frame->DeleteTree();
    return 0;
  });
}

// A window that answers the colour of its controls and records the palette and
// settings messages.
class ColourWing : public RecordingWing {
 public:
  using RecordingWing::RecordingWing;
  // The returned brush is what the control's background is painted with. Just the button message
  // is told apart; any other that arrives here is recorded as static.
  LRESULT DoCtlColor(WindowMessage* m) override {
    gSeen.push_back(std::string(name) + (m->message == WM_CTLCOLORBTN ? " button colour" : " static colour"));
    return static_cast<LRESULT>(brush);
  }
  // Answers 1 without asking the base, so the test can recognise this result as the return value
  // of SendMessage.
  LRESULT DoQueryNewPalette(WindowMessage*) override {
    gSeen.push_back(std::string(name) + " query palette");
    return 1;
  }
  // Recorded before the base runs. The base passes the message to the children, so the frame's
  // line comes before the child's.
  LRESULT DoPaletteChanged(WindowMessage* m) override {
    gSeen.push_back(std::string(name) + " palette changed");
    return RecordingWing::DoPaletteChanged(m);
  }
  LRESULT DoIniChange(WindowMessage* m) override {
    gSeen.push_back(std::string(name) + " settings");
    return RecordingWing::DoIniChange(m);
  }
  LRESULT DoPaint(WindowMessage* m) override {
    gSeen.push_back(std::string(name) + " paint");
    return RecordingWing::DoPaint(m);
  }
  // Not owned by the window: the test creates the brush and deletes it after the window is gone.
  HBRUSH brush = 0;
};

ColourWing* MakeColourWing(const char* name, WinGener* parent, Bureaucr* superior) {
  auto* w = CObject::New<ColourWing>(name);
  const RECT bounds{10, 20, 109, 69};
  CreateWingWindow(w, parent, superior, &bounds, 0, 0, parent != nullptr ? kClassChild : kClassMain, name,
                   parent != nullptr ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0);
  return w;
}

TEST_F(WindowProcTest, ColourPaletteAndSettingsMessagesReachTheirOperations) {
  gSeen.clear();
  Run("", [](Applicat* app) -> int32_t {
    ColourWing* frame = MakeColourWing("frame", nullptr, app);
    frame->brush = CreateSolidBrush(RGB(0, 150, 0));
    ColourWing* child = MakeColourWing("child", frame, frame);
    // A static text of the program's class asks its parent for the brush it paints with.
    auto* label = CObject::New<RecordingWing>("label");
    const RECT bounds{120, 5, 159, 24};
    CreateWingWindow(label, frame, frame, &bounds, 0, 0, kClassStatic, "", WS_CHILD | WS_VISIBLE, 0, 0);
    gSeen.clear();
    // Carries out the painting still due from creation, so that afterwards the label's repaint is
    // the one thing recorded.
    UpdateWindow(frame->window);
    gSeen.clear();
    InvalidateRect(label->window, nullptr, TRUE);
    UpdateWindow(label->window);
    EXPECT_EQ(gSeen, (std::vector<std::string>{"frame static colour"}));
    gSeen.clear();
    EXPECT_EQ(SendMessage(frame->window, WM_CTLCOLORBTN, 0, static_cast<LPARAM>(label->window)),
              static_cast<LRESULT>(frame->brush));
    // An edit field's colour is not the operation's: it goes on to the default handling.
    SendMessage(frame->window, WM_CTLCOLOREDIT, 0, static_cast<LPARAM>(label->window));
    EXPECT_EQ(SendMessage(frame->window, WM_QUERYNEWPALETTE, 0, 0), 1);
    // A palette change goes to the children first through the window base.
    SendMessage(frame->window, WM_PALETTECHANGED, 0, 0);
    SendMessage(frame->window, WM_WININICHANGE, 0, 0);
    // The edit field's message leaves no entry between the button colour and the palette query,
    // which shows that it did not reach DoCtlColor.
    EXPECT_EQ(gSeen, (std::vector<std::string>{"frame button colour", "frame query palette", "frame palette changed",
                                               "child palette changed", "frame settings"}));
    // Copied first because DeleteTree takes the object with it, and deleted last so that no window
    // still refers to the brush.
    const HBRUSH brush = frame->brush;
    frame->DeleteTree();
    DeleteObject(brush);
    (void)child;
    return 0;
  });
}

// Takes one frame and one child through the window actions in sequence. Each step starts from the
// state the one before it left, so their order matters.
TEST_F(WindowProcTest, WindowActionsKeepTheirRules) {
  gSeen.clear();
  Run("", [](Applicat* app) -> int32_t {
    ColourWing* frame = MakeColourWing("frame", nullptr, app);
    ColourWing* child = MakeColourWing("child", frame, frame);
    EXPECT_TRUE(IsWingShown(child));
    EXPECT_TRUE(IsWingUsable(child));
    // The rectangles are inclusive; the local one is the client area at 0,0.
    const RECT local = GetWingLocalRect(child);
    EXPECT_EQ(local.left, 0);
    EXPECT_EQ(local.right, 99);
    EXPECT_EQ(local.bottom, 49);
    EXPECT_EQ(GetWingClientRect(child).left, 10);
    EXPECT_EQ(GetWingFrameRect(child).bottom, 69);
    POINT p[2] = {{0, 0}, {5, 6}};
    // Adds the child's origin, 10 and 20, to both points in place: 5,6 becomes 15,26.
    WingPointsToParent(child, p, 2);
    EXPECT_EQ(p[0].x, 10);
    EXPECT_EQ(p[0].y, 20);
    EXPECT_EQ(p[1].x, 15);
    EXPECT_EQ(p[1].y, 26);
    SetWingTitle(child, "renamed");
    char title[32] = "";
    // The result is the length without the closing zero, 7 for "renamed".
    EXPECT_EQ(GetWingTitle(child, title, sizeof title), 7);
    EXPECT_STREQ(title, "renamed");
    // Hidden, a child in a tree is not usable and takes no focus.
    HideWing(child);
    EXPECT_FALSE(IsWingShown(child));
    EXPECT_FALSE(IsWindowVisible(child->window));
    EXPECT_FALSE(IsWingUsable(child));
    FocusWing(child);
    EXPECT_NE(GetFocus(), child->window);
    ShowWing(child);
    EXPECT_TRUE(IsWingShown(child));
    DisableWing(child);
    EXPECT_EQ(child->enabled, 0);
    FocusWing(child);
    EXPECT_NE(GetFocus(), child->window) << "a disabled window takes no focus";
    EnableWing(child);
    FocusWing(child);
    EXPECT_EQ(GetFocus(), child->window);
    EXPECT_EQ(GetFocusWing(), child);
    // A top-level window is usable while enabled, shown or not.
    HideWing(frame);
    EXPECT_TRUE(IsWingUsable(frame));
    ShowWing(frame);
    // New bounds restore a maximised window first.
    ShowWindow(frame->window, SW_MAXIMIZE);
    EXPECT_EQ(frame->maximised, 1);
    // Inclusive again: 30 to 229 is 200 wide and 40 to 189 is 150 high. The maximised flag must
    // fall along with the window's own state.
    SetWingBounds(frame, RECT{30, 40, 229, 189}, true);
    EXPECT_EQ(frame->maximised, 0);
    EXPECT_FALSE(IsZoomed(frame->window));
    EXPECT_EQ(GetWingFrameRect(frame).left, 30);
    EXPECT_EQ(GetWingFrameRect(frame).right, 229);
    EXPECT_EQ(GetWingFrameRect(frame).bottom, 189);
    // A marked rectangle is painted when asked for at once.
    UpdateWingNow(frame);
    UpdateWingNow(child);
    gSeen.clear();
    // A null rectangle marks the whole window, and false leaves the background unerased. Both
    // windows were brought up to date just before, so the one paint recorded comes from this call.
    InvalWingRect(child, nullptr, false);
    UpdateWingNow(child);
    EXPECT_EQ(gSeen, (std::vector<std::string>{"child paint"}));
    frame->DeleteTree();
    return 0;
  });
}

}  // namespace
