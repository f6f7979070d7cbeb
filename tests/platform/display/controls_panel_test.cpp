// The controls panel of the program on a real X display: opened from the Window menu
// with real X input (XTest), a name typed into its field shows in the label bound to
// the same shared variable, a click on its check box checks the box bound with it,
// and a drag of its time slider fills the gauge bound to the same time by the
// dragged share; its radio buttons write the edit frame, which a check box shows.
// A drag on its scroll bar writes the scroll variable that its user pane owns, and
// the second bar bound to that variable moves its thumb to the same place.
// A click on the colour swatch of its material sheet opens the colour dialog, and the
// colour typed there shows in the swatch.
// Its Close button closes it, and the frame closed from the display then ends the
// program normally.

#include "tests/platform/display/XvfbSession.h"

#include <X11/keysym.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace xdisplay;
namespace fs = std::filesystem;

// The backend's non-client metrics: frame, caption and menu bar heights; the dropped
// menu's frame and item height.
constexpr int32_t kFrame = 4;
constexpr int32_t kCaption = 19;
constexpr int32_t kBar = 19;
constexpr int32_t kMenuFrame = 3;
constexpr int32_t kMenuItem = 19;

int32_t Luminance(uint32_t rgb) {
  return static_cast<int32_t>(((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3;
}

// Dark pixels of an image: text and marks on the panel's grey or a field's white.
int32_t Ink(const GdiImage& image) {
  int32_t ink = 0;
  for (uint32_t p : image.pixels) ink += Luminance(p) < 80 ? 1 : 0;
  return ink;
}

class ControlsPanelTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    config_ = fs::temp_directory_path() / ("zentora_controls_panel_" + std::to_string(::getpid()));
    fs::remove_all(config_);
    fs::create_directories(config_);
  }

  void TearDown() override {
    XvfbTest::TearDown();
    std::error_code ec;
    if (!config_.empty()) fs::remove_all(config_, ec);
  }

  // Starts the program and waits until its main frame and its menu bar's seven titles show.
  void StartProgram() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string supp = std::string("LSAN_OPTIONS=suppressions=") + ZENTORA_SOURCE_DIR +
                             "/tests/platform/display/display.supp";
    program_ = Spawn({ZENTORA_PROGRAM, RUN_DATA_DIR},
                     {"DISPLAY=" + display_, supp, "ZENTORA_CONFIG_DIR=" + config_.string(),
                      "ASAN_OPTIONS=log_path=" + (config_ / "sanitizer").string(),
                      "UBSAN_OPTIONS=log_path=" + (config_ / "sanitizer").string()},
                     fds[1], true);
    close(fds[1]);
    out_ = fds[0];
    ASSERT_GT(program_, 0);
    lines_ = std::make_unique<LineReader>(out_);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!FindShownTitled("Zentora", &frameWindow_, &frame_) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(frameWindow_, 0u) << "the program did not show its main frame";
    titles_ = BarTitles();
    while (titles_.size() != 7 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      titles_ = BarTitles();
    }
    ASSERT_EQ(titles_.size(), 7u);
  }

  // A shown top-level window whose title starts with `title`.
  bool FindTopLevel(const char* title, Window* found, RECT* where) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    *found = 0;
    if (XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && *found == 0; ++i) {
        XWindowAttributes a;
        char* name = nullptr;
        if (!XGetWindowAttributes(x_, children[i], &a) || a.map_state != IsViewable || a.override_redirect) continue;
        if (XFetchName(x_, children[i], &name) && name) {
          if (std::strncmp(name, title, std::strlen(title)) == 0) {
            *found = children[i];
            *where = RECT{a.x, a.y, a.x + a.width, a.y + a.height};
          }
          XFree(name);
        }
      }
      if (children) XFree(children);
    }
    return *found != 0;
  }

  // The centres of the menu bar's titles, left to right, found from their ink.
  std::vector<int32_t> BarTitles() {
    const int32_t top = frame_.top + kFrame + kCaption;
    const GdiImage bar = Grab(RECT{frame_.left, top, frame_.right, top + kBar});
    std::vector<int32_t> centres;
    int32_t first = -1, last = -1;
    for (int32_t x = kFrame; x < bar.width - kFrame; ++x) {
      bool ink = false;
      for (int32_t y = 3; y < bar.height - 3 && !ink; ++y) ink = Luminance(bar.At(x, y)) < 80;
      if (ink) {
        if (first >= 0 && x - last > 8) {
          centres.push_back(frame_.left + (first + last) / 2);
          first = -1;
        }
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first >= 0) centres.push_back(frame_.left + (first + last) / 2);
    return centres;
  }

  // Clicks a bar title, waits for its dropped menu and clicks the item whose middle
  // is `dy` below the menu's top; both repeated for a click the server took too early.
  void ChooseFromMenu(int32_t titleX, int32_t dy) {
    const int32_t y = frame_.top + kFrame + kCaption + kBar / 2;
    RECT menu{};
    bool dropped = false;
    for (int attempt = 0; attempt < 5 && !dropped; ++attempt) {
      Click(titleX, y);
      const auto deadline = Clock::now() + std::chrono::seconds(4);
      while (!(dropped = MenuShown(&menu)) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(dropped) << "no dropped menu";
    RECT still{};
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Click(menu.left + 30, menu.top + dy);
      const auto deadline = Clock::now() + std::chrono::seconds(2);
      while (MenuShown(&still) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!MenuShown(&still)) return;
    }
    FAIL() << "the menu stayed open";
  }

  // Real key strokes, Shift held around each when asked.
  void Keys(const std::vector<KeySym>& keys, bool shift = false) {
    const KeyCode shiftCode = XKeysymToKeycode(x_, XK_Shift_L);
    for (KeySym key : keys) {
      const KeyCode code = XKeysymToKeycode(x_, key);
      if (shift) XTestFakeKeyEvent(x_, shiftCode, True, CurrentTime);
      XTestFakeKeyEvent(x_, code, True, CurrentTime);
      XTestFakeKeyEvent(x_, code, False, CurrentTime);
      if (shift) XTestFakeKeyEvent(x_, shiftCode, False, CurrentTime);
      XSync(x_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
  }

  // Letters typed with real key strokes, Shift held for capitals.
  void Type(const std::string& text) {
    for (char c : text)
      Keys({static_cast<KeySym>(std::tolower(static_cast<unsigned char>(c)))}, std::isupper(static_cast<unsigned char>(c)) != 0);
  }

  // A rectangle of the panel's client area (its item coordinates, right and bottom
  // inclusive) on the screen.
  RECT Client(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    const int32_t x = panel_.left + kFrame, y = panel_.top + kFrame + kCaption;
    return RECT{x + left, y + top, x + right + 1, y + bottom + 1};
  }

  // A click at a point of the panel's client area.
  void ClickClient(int32_t x, int32_t y) {
    const RECT at = Client(x, y, x, y);
    Click(at.left, at.top);
  }

  // Waits until `test` holds for the pixels of `r`; the server shows a change a
  // moment after the program drew it.
  template <class Test>
  bool Shows(const RECT& r, Test test) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      if (test(Grab(r))) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  std::string Reports() const {
    std::string all;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(config_, ec)) {
      if (entry.path().filename().string().rfind("sanitizer", 0) != 0) continue;
      std::ifstream in(entry.path());
      all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  fs::path config_;
  Window frameWindow_ = 0;
  RECT frame_{};
  std::vector<int32_t> titles_;
  Window panelWindow_ = 0;
  RECT panel_{};
};

TEST_F(ControlsPanelTest, FieldCheckBoxAndSliderChangeTheirSharedVariables) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  // Not open at start.
  Window w = 0;
  RECT r{};
  EXPECT_FALSE(FindTopLevel("Controls", &w, &r));

  // Window > Controls..., the menu's second item.
  ASSERT_NO_FATAL_FAILURE(ChooseFromMenu(titles_[4], kMenuFrame + kMenuItem + kMenuItem / 2));
  const auto opened = Clock::now() + std::chrono::seconds(10);
  while (!FindTopLevel("Controls", &panelWindow_, &panel_) && Clock::now() < opened)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(panelWindow_, 0u) << "Window > Controls did not open the panel";

  // The name field: the typed name goes to "name" as the field loses the focus, and
  // the label bound to "name" shows it.
  const RECT label = Client(170, 12, 339, 29);
  ASSERT_TRUE(Shows(Client(0, 0, 300, 300), [](const GdiImage& i) { return Ink(i) > 200; })) << "the panel is not drawn";
  // The menu's drop-down lay over the panel: its area is painted again a moment later.
  EXPECT_TRUE(Shows(label, [](const GdiImage& i) { return Ink(i) == 0; }))
      << "the label shows a name before one was typed";
  const RECT field = Client(10, 10, 159, 31);
  ClickClient(80, 20);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Type("Cube");
  Keys({XK_Tab});
  EXPECT_TRUE(Shows(label, [](const GdiImage& i) { return Ink(i) > 20; })) << "the label does not show the typed name";
  // The same text in the same font: as much ink as the field shows.
  const int32_t typed = Ink(Grab(RECT{field.left + 2, field.top + 2, field.right - 2, field.bottom - 2}));
  EXPECT_NEAR(Ink(Grab(label)), typed, typed / 4);

  // The check boxes bound to "gMapTypeLink": a click on the first checks the second.
  // A box's tick starts 3 pixels in and 8 down in its 20-pixel control.
  const RECT tick = Client(170 + 3, 40 + 8, 170 + 3, 40 + 8);
  const auto ticked = [](const GdiImage& i) { return Luminance(i.At(0, 0)) < 80; };
  EXPECT_FALSE(ticked(Grab(tick))) << "the second box is checked before the click";
  ClickClient(10 + 6, 40 + 9);
  EXPECT_TRUE(Shows(Client(10 + 3, 40 + 8, 10 + 3, 40 + 8), ticked)) << "the clicked box shows no tick";
  EXPECT_TRUE(Shows(tick, ticked)) << "the box bound to the same variable was not checked";

  // The time slider: its track runs from 1 to the field's room (55) from the right end
  // of its 330 pixels; pressed 20 pixels in and dragged 150 to the right, it writes
  // (170 - 2) / 271 of its range to "TimeNote", and the gauge bound to the same time
  // fills that share of the 328 pixels inside its frame.
  constexpr int32_t kTrack = 330 - 1 - 55 - 3, kPress = 20, kDrag = 150, kInside = 328;
  const int32_t expectedFill = static_cast<int32_t>(kInside * (static_cast<double>(kPress + kDrag - 2) / kTrack));
  const RECT gaugeRow = Client(11, 110, 338, 110);
  const auto fill = [](const GdiImage& i) {
    int32_t n = 0;
    for (uint32_t p : i.pixels) n += p == 0x000080 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(fill(Grab(gaugeRow)), 0) << "the gauge is filled before the drag";
  const RECT press = Client(10 + kPress, 80, 10 + kPress, 80);
  Drag(press.left, press.top, kDrag, 0);
  EXPECT_TRUE(Shows(gaugeRow, [&](const GdiImage& i) { return std::abs(fill(i) - expectedFill) <= 1; }))
      << "the gauge fills " << fill(Grab(gaugeRow)) << " pixels, not " << expectedFill;

  // The radio buttons: "World" clears "Own frame", which writes 0 to "objEditMode",
  // and the check box bound to it loses its tick; "Own frame" writes 1 again. A
  // button's dot is 6 pixels in and 9 down in its 20-pixel control.
  const auto dot = [](const GdiImage& i) { return Luminance(i.At(0, 0)) < 80; };
  const auto clear = [](const GdiImage& i) { return Luminance(i.At(0, 0)) > 200; };
  const RECT worldDot = Client(10 + 6, 265 + 9, 10 + 6, 265 + 9);
  const RECT ownDot = Client(95 + 6, 265 + 9, 95 + 6, 265 + 9);
  const RECT echoTick = Client(10 + 3, 290 + 8, 10 + 3, 290 + 8);
  ClickClient(10 + 6, 265 + 9);
  EXPECT_TRUE(Shows(worldDot, dot)) << "the clicked radio button shows no dot";
  EXPECT_TRUE(Shows(ownDot, clear)) << "the other radio button kept its dot";
  EXPECT_TRUE(Shows(echoTick, clear)) << "the box bound to objEditMode kept its tick";
  ClickClient(95 + 6, 265 + 9);
  EXPECT_TRUE(Shows(ownDot, dot)) << "the own-frame button shows no dot";
  EXPECT_TRUE(Shows(worldDot, clear)) << "the world button kept its dot";
  EXPECT_TRUE(Shows(echoTick, ticked)) << "the box bound to objEditMode shows no tick";

  // The scroll bars bound to "PanelPaneVert", which the 60 x 80 user pane enters with
  // the range of its 1000-pixel extent: 999 - 79 + 1 = 921. Each bar is 16 x 180:
  // arrows of 16, a 16-pixel thumb on a track of 180 - 3 x 16 = 132. The thumb's
  // black bottom line lies 15 below its top.
  constexpr int32_t kArrow = 16, kBarTrack = 132, kRange = 921;
  const auto thumbTop = [](const GdiImage& i) {
    for (int32_t y = kArrow; y < i.height - kArrow; ++y)
      if (Luminance(i.At(0, y)) < 80) return y - 15;
    return -1;
  };
  // Within a pixel: the window frame's rounding may shift the bars by one.
  const RECT echoColumn = Client(435 + 8, 10, 435 + 8, 189);
  EXPECT_TRUE(Shows(echoColumn, [&](const GdiImage& i) { return std::abs(thumbTop(i) - kArrow) <= 1; }))
      << "the second bar's thumb is not at the top: " << thumbTop(Grab(echoColumn));
  // The thumb pressed at its middle (24) and dragged 66 down: position
  // 66 x 921 / 132 = 460, which the other bar shows at 16 + 132 x 460 / 921 = 81.
  constexpr int32_t kThumbDrag = 66;
  const int32_t position = kThumbDrag * kRange / kBarTrack;
  const int32_t echoTop = kArrow + kBarTrack * position / kRange;
  const RECT thumb = Client(415 + 8, 10 + kArrow + 8, 415 + 8, 10 + kArrow + 8);
  Drag(thumb.left, thumb.top, 0, kThumbDrag);
  EXPECT_TRUE(Shows(echoColumn, [&](const GdiImage& i) { return std::abs(thumbTop(i) - echoTop) <= 1; }))
      << "the second bar's thumb is at " << thumbTop(Grab(echoColumn)) << ", not " << echoTop;

  // The material's property sheet: its colour swatch is the generated page's one
  // control, in the page's first row (7 below the page's top, 18 high; the page lies
  // one 19-pixel tab below the sheet's top) and ending at the first column's right
  // edge (12 + 150). A click opens the colour dialog; the keys choose pure red in its
  // fields (Tab reaches the red field after the button "Add to Custom Colors", each
  // field after its slider), Enter takes it, and the swatch shows it.
  const RECT swatchMiddle = Client(10 + 150, 320 + 19 + 7 + 9, 10 + 150, 320 + 19 + 7 + 9);
  ASSERT_TRUE(Shows(swatchMiddle, [](const GdiImage& i) { return i.At(0, 0) != 0xFF0000; }))
      << "the swatch is red before a colour was chosen";
  ClickClient(10 + 150, 320 + 19 + 7 + 9);
  Window dialogWindow = 0;
  RECT dialog{};
  const auto shown = Clock::now() + std::chrono::seconds(10);
  while (!FindTopLevel("Color", &dialogWindow, &dialog) && Clock::now() < shown)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(dialogWindow, 0u) << "a click on the swatch did not open the colour dialog";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto choose = [&](const std::vector<KeySym>& digits) {
    Keys({XK_Tab, XK_Tab, XK_Home});
    Keys({XK_End}, true);
    Keys(digits);
  };
  choose({XK_2, XK_5, XK_5});
  choose({XK_0});
  choose({XK_0});
  Keys({XK_Return});
  const auto gone = Clock::now() + std::chrono::seconds(10);
  while (FindTopLevel("Color", &dialogWindow, &dialog) && Clock::now() < gone)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(FindTopLevel("Color", &dialogWindow, &dialog)) << "Enter did not close the colour dialog";
  EXPECT_TRUE(Shows(swatchMiddle, [](const GdiImage& i) { return i.At(0, 0) == 0xFF0000; }))
      << "the swatch shows " << std::hex << Grab(swatchMiddle).At(0, 0) << ", not the chosen red";

  // Close, then the frame closed from the display: the normal shut-down.
  ClickClient(294, 291);
  const auto closed = Clock::now() + std::chrono::seconds(10);
  while (FindTopLevel("Controls", &w, &r) && Clock::now() < closed)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(FindTopLevel("Controls", &w, &r)) << "Close did not close the panel";
  SendClose(frameWindow_);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
