// The window system on a real X display: a virtual X server (Xvfb) on a free
// display, display_check shown on it, a menu chosen with real X input (XTest), the
// window's picture read back from the X server and compared with a checked-in
// picture, and the ways the program ends: a close from the display and the display
// going away, both with exit code 0.

#include "tests/platform/display/XvfbSession.h"

namespace {

using namespace xdisplay;

class DisplayTest : public XvfbTest {
 protected:
  // Starts display_check and waits until its window is shown; fills `window`.
  void StartProgram(RECT* window, const char* option = nullptr) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string supp = std::string("LSAN_OPTIONS=suppressions=") + ZENTORA_SOURCE_DIR +
                             "/tests/platform/display/display.supp";
    std::vector<std::string> args{DISPLAY_CHECK};
    if (option) args.emplace_back(option);
    program_ = Spawn(args, {"DISPLAY=" + display_, supp}, fds[1]);
    close(fds[1]);
    out_ = fds[0];
    ASSERT_GT(program_, 0);
    lines_ = std::make_unique<LineReader>(out_);
    std::string line;
    ASSERT_TRUE(lines_->WaitFor("ready", &line, 20000)) << "the program did not show its window";
    std::istringstream in(line.substr(6));
    int32_t x = 0, y = 0, w = 0, h = 0;
    in >> x >> y >> w >> h >> screen_.cx >> screen_.cy;
    *window = RECT{x, y, x + w, y + h};
  }

  // Waits until the screen shows `colour` at (x, y); false when it did not in time.
  bool Shows(int32_t x, int32_t y, uint32_t colour) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      const GdiImage pixel = Grab(RECT{x, y, x + 1, y + 1});
      if (!pixel.pixels.empty() && pixel.pixels[0] == colour) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // Waits until the screen shows dark text in `r`; false when it did not in time.
  bool ShowsText(const RECT& r) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    for (;;) {
      // Inside the menu's frame, whose shadow lines are dark too.
      const GdiImage shot = Grab(RECT{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3});
      int32_t dark = 0;
      for (uint32_t p : shot.pixels) dark += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 150;
      if (dark > 30) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  SIZE screen_{};  // as the program's system metrics give it
};

TEST_F(DisplayTest, MenuChosenWithRealInputAndTheWindowLooksAsItShould) {
  RECT window{};
  ASSERT_NO_FATAL_FAILURE(StartProgram(&window));
  ASSERT_EQ(window.right - window.left, 360);
  // The program measures the display's screen, not a fixed one.
  EXPECT_EQ(screen_.cx, 800);
  EXPECT_EQ(screen_.cy, 600);

  // The window as the X server shows it: frame, caption, menu bar and the client drawing.
  const std::string golden = std::string(ZENTORA_SOURCE_DIR) + "/tests/platform/display/data/display_check.png";
  GdiImage expected;
  const bool update = std::getenv("ZENTORA_UPDATE_PICTURES") != nullptr;
  ASSERT_TRUE(update || GdiLoadPng(golden.c_str(), &expected));
  // The server shows the window a moment after the program has drawn it; on a busy
  // machine that moment can be long, so the picture is taken again until it settles.
  GdiImage shot = Grab(window);
  const auto shown = Clock::now() + std::chrono::seconds(10);
  while (!update && DifferentShare(shot, expected) > kDifferentShare && Clock::now() < shown) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shot = Grab(window);
  }
  if (update) {
    GdiSavePng(shot, golden.c_str());
    expected = shot;
  }
  EXPECT_LE(DifferentShare(shot, expected), kDifferentShare);
  // The caption bar is the active caption colour, the client the program's teal.
  EXPECT_EQ(shot.At(100, 10), 0x000080u);
  EXPECT_EQ(shot.At(300, 200), 0x008080u);

  // "File" on the menu bar: frame 4, caption 19, bar 19 high.
  Click(window.left + 16, window.top + 4 + 19 + 9);
  std::string line;
  ASSERT_TRUE(lines_->WaitFor("popup", &line, 10000));
  RECT menu{};
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!MenuShown(&menu) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(MenuShown(&menu)) << "no dropped menu";
  // The menu hangs below the "File" item, over the window's client area.
  EXPECT_EQ(menu.left, window.left + 4);
  EXPECT_EQ(menu.top, window.top + 4 + 19 + 19);
  // It shows its items at once, before the mouse moves over it: dark text on the
  // light menu colour.
  EXPECT_TRUE(ShowsText(menu)) << "the dropped menu is blank";
  // The second item, "Open...": below the menu's frame (3) and the first item (19).
  // A click that reaches the menu before the server has mapped it is lost, so it is
  // repeated while the menu is still there and no command came.
  bool chosen = false;
  for (int attempt = 0; attempt < 5 && !chosen; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Click(menu.left + 30, menu.top + 3 + 19 + 9);
    chosen = lines_->WaitFor("command", &line, 2000);
    if (!chosen && !MenuShown(&menu)) break;
  }
  ASSERT_TRUE(chosen || lines_->WaitFor("command", &line, 5000));
  EXPECT_EQ(line, "command 102");
  // The menu went away with the choice.
  const auto gone = Clock::now() + std::chrono::seconds(10);
  while (MenuShown(&menu) && Clock::now() < gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(MenuShown(&menu));

  // Closed from the display: the program ends through its normal shut-down.
  const Window main = FindNamed("Display check");
  ASSERT_NE(main, 0u);
  SendClose(main);
  ASSERT_TRUE(lines_->WaitFor("quit", &line, 10000));
  EXPECT_EQ(ExitStatus(), 0);
}

// Two overlapping document windows in the main window, used with real X input: the
// main window resized from the display, the green one dragged by its caption, the
// red one raised by a click and closed by its close button. Each step is checked on
// the screen's pixels.
TEST_F(DisplayTest, DocumentWindowsSurviveResizingAndAreDraggedRaisedAndClosed) {
  RECT window{};
  ASSERT_NO_FATAL_FAILURE(StartProgram(&window, "--children"));
  constexpr uint32_t kRed = 0xC80000, kGreen = 0x00A000, kTeal = 0x008080;
  // The main window's client area: frame 4, caption 19, menu bar 19.
  const int32_t cx = window.left + 4, cy = window.top + 4 + 19 + 19;
  const auto shows = [&](int32_t x, int32_t y, uint32_t colour) { return Shows(cx + x, cy + y, colour); };
  ASSERT_TRUE(shows(150, 140, kGreen)) << "the green window is not over the red one";
  ASSERT_TRUE(shows(40, 60, kRed));

  // Resized from the display: both windows are still there.
  const Window main = FindNamed("Display check");
  ASSERT_NE(main, 0u);
  XResizeWindow(x_, main, 480, 400);
  XSync(x_, False);
  EXPECT_TRUE(shows(400, 300, kTeal)) << "the main window did not grow";
  EXPECT_TRUE(shows(150, 140, kGreen)) << "the green window went with the resize";
  EXPECT_TRUE(shows(40, 60, kRed)) << "the red window went with the resize";

  // The green window dragged by its caption, 50 right and 30 down.
  const int32_t gripX = cx + 160, gripY = cy + 90 + 4 + 9;
  Drag(gripX, gripY, 50, 30);
  EXPECT_TRUE(shows(340, 260, kGreen)) << "the green window was not dragged";
  EXPECT_TRUE(shows(130, 130, kRed)) << "what the drag uncovered was not painted again";

  // A click on the red window's own part raises it over the green one.
  ASSERT_TRUE(shows(190, 155, kGreen));
  Click(cx + 40, cy + 60);
  EXPECT_TRUE(shows(190, 155, kRed)) << "the click did not raise the red window";

  // Its close button closes it; the green window behind it is painted again.
  Click(cx + 220 - 4 - 8, cy + 20 + 4 + 9);
  EXPECT_TRUE(shows(190, 155, kGreen)) << "the window behind the closed one was not painted again";
  EXPECT_TRUE(shows(100, 130, kTeal)) << "the main window behind the closed one was not painted again";

  SendClose(main);
  std::string line;
  ASSERT_TRUE(lines_->WaitFor("quit", &line, 10000));
  EXPECT_EQ(ExitStatus(), 0);
}

TEST_F(DisplayTest, TheDisplayGoingAwayEndsTheProgramNormally) {
  RECT window{};
  ASSERT_NO_FATAL_FAILURE(StartProgram(&window));
  XCloseDisplay(x_);
  x_ = nullptr;
  StopServer();
  std::string line;
  EXPECT_TRUE(lines_->WaitFor("quit", &line, 10000));
  EXPECT_EQ(ExitStatus(), 0);
}

}  // namespace
