// A panel of the shipped interface driven with real clicks on a virtual X display:
// Window > Windows Panel opens it, its buttons open a second view of the start
// document and bring the first view back to the front, and its clock counts its
// ticks in a label. A floating test panel, compiled into a copy of the interface,
// opens a second window, makes a second document and brings the first one back, and
// starts its clock, all through the interface words its buttons run.

#include "tests/platform/display/ProgramOnXvfb.h"

#include <cstdlib>

namespace {

using namespace xdisplay;

using WordsPanelTest = ProgramOnXvfb;

// A floating panel has a one-pixel border and no caption.
constexpr int32_t kPanelBorder = 1;

// The panel's items, as the description places them in its client area: the
// middles of its buttons and its clock's label.
constexpr POINT kSecondView{55, 21};
constexpr POINT kFirstView{155, 21};
constexpr POINT kStartClock{55, 61};
constexpr RECT kTicks{110, 52, 200, 72};

// The top of the first run of the active caption's colour in the frame's workspace,
// in screen coordinates; -1 when none is shown.
int32_t ActiveCaptionTop(const GdiImage& shot, const RECT& frame) {
  for (int32_t y = kFrame + kCaption + kBar; y < shot.height; ++y) {
    int32_t run = 0;
    for (int32_t x = kFrame; x < shot.width && run < 40; ++x) run = shot.At(x, y) == kActiveCaption ? run + 1 : 0;
    if (run >= 40) return frame.top + y;
  }
  return -1;
}

TEST_F(WordsPanelTest, ButtonsOpenAViewSwitchViewsAndStartTheClock) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7));
  const std::vector<int32_t> titles = BarTitles();
  Window panel = 0;
  RECT box{};
  EXPECT_FALSE(FindTopLevel("Windows", &panel, &box)) << "the panel opens only when asked";

  // Window > Windows Panel, the menu's third item (after Main Window and Controls).
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[4], kMenuFrame + 2 * kMenuItem + kMenuItem / 2));
  ASSERT_TRUE(Await([&] { return FindTopLevel("Windows", &panel, &box); })) << "the menu did not open the panel";
  const POINT client{box.left + kPanelBorder, box.top + kPanelBorder};
  const auto clickItem = [&](POINT at) { Click(client.x + at.x, client.y + at.y); };

  const auto caption = [&] { return ActiveCaptionTop(Grab(frame_), frame_); };
  int32_t before = -1;
  ASSERT_TRUE(Await([&] { return (before = caption()) >= 0; })) << "no active window in the workspace";
  // Second View: a new view of the start document comes to the front, lower down.
  int32_t second = before;
  for (int attempt = 0; attempt < 3 && second == before; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clickItem(kSecondView);
    // While the views change places no caption may show active for a moment (-1):
    // only an active caption elsewhere counts.
    Await([&] { return (second = caption()) != before && second >= 0; }, 5);
  }
  ASSERT_NE(second, before) << "Second View opened no view";
  ASSERT_GE(second, 0) << "no view is active after Second View";
  // First View: the start document's first view is active again; the panel stayed
  // above the frame that came to the front with the new view.
  int32_t first = second;
  clickItem(kFirstView);
  ASSERT_TRUE(Await([&] { return (first = caption()) == before; }))
      << "First View did not bring the first view back: " << first << ", first " << before << ", second " << second;
  EXPECT_LT(first, second);

  // Clock: the label shows the ticks counting, one text after another.
  const RECT ticks{client.x + kTicks.left, client.y + kTicks.top, client.x + kTicks.right, client.y + kTicks.bottom};
  const GdiImage still = Grab(ticks);
  clickItem(kStartClock);
  GdiImage next;
  ASSERT_TRUE(Await([&] { return DifferentShare(next = Grab(ticks), still) > 0; })) << "the clock does not tick";
  const GdiImage ticked = next;
  EXPECT_TRUE(Await([&] { return DifferentShare(Grab(ticks), ticked) > 0; })) << "the clock ticked only once";

  // File > Exit with the clock running: the normal shut-down.
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles.front(), -1));
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// The shipped interface sources with the test panel's file added to its windows,
// compiled into the program's copy of the run-time data.
void CompileWithTestPanel(const std::filesystem::path& data) {
  const std::filesystem::path sources = data.parent_path() / "ui";
  std::filesystem::remove_all(sources);
  std::filesystem::copy(std::string(ZENTORA_SOURCE_DIR) + "/data/ui", sources);
  std::filesystem::copy_file(std::string(ZENTORA_SOURCE_DIR) + "/tests/platform/display/data/WordsTestPanel.zui",
                             sources / "WordsTestPanel.zui");
  std::ifstream in(sources / "application.zui");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string last = "include \"ScorePanel.zui\"";
  const size_t at = text.find(last);
  ASSERT_NE(at, std::string::npos) << "the windows of the interface moved";
  text.insert(at + last.size(), "\n    include \"WordsTestPanel.zui\"");
  std::ofstream(sources / "application.zui", std::ios::trunc) << text;
  const std::string command = std::string("'") + UICOMPILE_PROGRAM + "' compile '" +
                              (sources / "application.zui").string() + "' '" + data.string() + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The test panel's items, as its description places them in its client area.
constexpr POINT kOpenPeer{55, 21};
constexpr POINT kNewDocument{155, 21};
constexpr POINT kFirstDocument{55, 61};
constexpr POINT kTestClock{155, 61};
constexpr RECT kTestTicks{10, 90, 199, 109};

// The program's data holds the test panel too.
class WordsTestPanelTest : public ProgramOnXvfb {
 protected:
  void PrepareData(const std::filesystem::path& data) override { CompileWithTestPanel(data); }
};

TEST_F(WordsTestPanelTest, ATestPanelOpensAWindowSwitchesDocumentsAndStartsItsClock) {
  // The panel opens at the program's first idle pass, from the application's script.
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, "PerformEditor(WordsTestPanel);"));
  const std::vector<int32_t> titles = BarTitles();
  Window panel = 0, peer = 0;
  RECT box{}, peerBox{};
  ASSERT_TRUE(Await([&] { return FindTopLevel("Words Test", &panel, &box); })) << "the test panel did not open";
  EXPECT_FALSE(FindTopLevel("Words Peer", &peer, &peerBox));
  // A floating panel has a small caption above its client area, whose height the
  // description gives (from 300 to 419).
  const POINT client{box.left + kPanelBorder, box.bottom - kPanelBorder - 120};
  const auto clickItem = [&](POINT at) { Click(client.x + at.x, client.y + at.y); };

  // Peer: PerformEditor opens the second panel beside it.
  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clickItem(kOpenPeer);
    opened = Await([&] { return FindTopLevel("Words Peer", &peer, &peerBox); }, 5);
  }
  ASSERT_TRUE(opened) << "Peer opened no window";
  EXPECT_TRUE(FindTopLevel("Words Test", &panel, &box)) << "the first panel stays open";

  // New: a second document becomes the active one, its view in front of the first
  // document's, lower down.
  const auto caption = [&] { return ActiveCaptionTop(Grab(frame_), frame_); };
  int32_t before = -1;
  ASSERT_TRUE(Await([&] { return (before = caption()) >= 0; })) << "no active window in the workspace";
  int32_t second = before;
  clickItem(kNewDocument);
  Await([&] { return (second = caption()) != before && second >= 0; });
  ASSERT_NE(second, before) << "New made no document";
  EXPECT_GT(second, before);
  // First: the Window menu's command of the start document, which the floating panel
  // hands to the active document, brings the start document's view back.
  int32_t first = second;
  clickItem(kFirstDocument);
  ASSERT_TRUE(Await([&] { return (first = caption()) == before; }))
      << "First did not bring the start document back: " << first << ", first " << before << ", second " << second;

  // Clock: the label shows the ticks counting.
  const RECT ticks{client.x + kTestTicks.left, client.y + kTestTicks.top, client.x + kTestTicks.right,
                   client.y + kTestTicks.bottom};
  const GdiImage still = Grab(ticks);
  clickItem(kTestClock);
  GdiImage next;
  ASSERT_TRUE(Await([&] { return DifferentShare(next = Grab(ticks), still) > 0; })) << "the clock does not tick";
  const GdiImage ticked = next;
  EXPECT_TRUE(Await([&] { return DifferentShare(Grab(ticks), ticked) > 0; })) << "the clock ticked only once";

  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles.front(), -1));
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
