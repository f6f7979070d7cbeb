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
  void StartProgram(RECT* window) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string supp = std::string("LSAN_OPTIONS=suppressions=") + ZENTORA_SOURCE_DIR +
                             "/tests/platform/display/display.supp";
    program_ = Spawn({DISPLAY_CHECK}, {"DISPLAY=" + display_, supp}, fds[1]);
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
