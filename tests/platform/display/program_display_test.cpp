// The program itself on a real X display: `zentora` started on the shipped data
// under a virtual X server, its main frame compared with a checked-in picture, its
// menu bar driven with real X input (XTest): Help > About opens the About box, whose
// caption's close button closes it, and File > Exit ends the program through its normal
// shut-down with exit code 0 (under the sanitizers, nothing leaked). Closing the
// frame from the display, a termination signal and the display going away end it
// the same way.

#include "tests/platform/display/XvfbSession.h"

#include <X11/keysym.h>

#include <cctype>
#include <cstdlib>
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

class ProgramDisplayTest : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    config_ = fs::temp_directory_path() / ("zentora_program_display_" + std::to_string(::getpid()));
    fs::remove_all(config_);
    fs::create_directories(config_);
  }

  void TearDown() override {
    XvfbTest::TearDown();
    std::error_code ec;
    if (!config_.empty()) fs::remove_all(config_, ec);
  }

  // Starts the program (in `folder`, when given) and waits until its main frame is on the screen.
  void StartProgram(const fs::path& folder = {}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const fs::path here = fs::current_path();
    if (!folder.empty()) fs::current_path(folder);
    const std::string supp = std::string("LSAN_OPTIONS=suppressions=") + ZENTORA_SOURCE_DIR +
                             "/tests/platform/display/display.supp";
    // Quiet, with the sanitizers' reports in files: a program left behind by a test that
    // died must not hold the test runner's output open.
    program_ = Spawn({ZENTORA_PROGRAM, RUN_DATA_DIR},
                     {"DISPLAY=" + display_, supp, "ZENTORA_CONFIG_DIR=" + config_.string(),
                      "ASAN_OPTIONS=log_path=" + (config_ / "sanitizer").string(),
                      "UBSAN_OPTIONS=log_path=" + (config_ / "sanitizer").string()},
                     fds[1], true);
    fs::current_path(here);
    close(fds[1]);
    out_ = fds[0];
    ASSERT_GT(program_, 0);
    lines_ = std::make_unique<LineReader>(out_);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!FindShownTitled("Zentora", &frameWindow_, &frame_) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(frameWindow_, 0u) << "the program did not show its main frame";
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

  // Clicks a bar title and waits for its dropped menu.
  void DropMenu(int32_t titleX, RECT* menu) {
    const int32_t y = frame_.top + kFrame + kCaption + kBar / 2;
    for (int attempt = 0; attempt < 5; ++attempt) {
      Click(titleX, y);
      const auto deadline = Clock::now() + std::chrono::seconds(4);
      while (Clock::now() < deadline) {
        if (MenuShown(menu)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    FAIL() << "no dropped menu";
  }

  // Clicks the last item of a dropped menu; repeated while the menu stays, for a click
  // that reached it before the server had mapped it.
  void ChooseLastItem(const RECT& menu) {
    RECT still{};
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Click(menu.left + 30, menu.bottom - kMenuFrame - kMenuItem / 2);
      const auto deadline = Clock::now() + std::chrono::seconds(2);
      while (MenuShown(&still) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!MenuShown(&still)) return;
    }
    FAIL() << "the menu stayed open";
  }

  // Clicks the item of a dropped menu whose middle is `dy` below the menu's top.
  void ChooseItem(const RECT& menu, int32_t dy) {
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

  // The row of a dropped menu's marked entry, from the mark's dark band at its left
  // margin; -1 without one.
  int32_t MarkedRow(const RECT& menu) {
    const GdiImage shot = Grab(menu);
    for (int32_t y = kMenuFrame; y < shot.height - kMenuFrame; ++y)
      if (Luminance(shot.At(kMenuFrame + 2, y)) < 80) return (y - kMenuFrame) / kMenuItem;
    return -1;
  }

  // Waits for a submenu beside the dropped menu with its mark on the row after
  // `previous` (the first row when `previous` is -1); answers that row, or -1 when it
  // does not come.
  int32_t AwaitMarkedRow(RECT* submenu, int32_t previous) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      const auto menus = PlacedWindows();
      if (menus.size() == 2) {
        *submenu = menus.back().second;
        const int32_t row = MarkedRow(*submenu);
        if (row >= 0 && row == previous + 1) return row;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  // Waits for the top-level window titled `title` to come (or, with `shown` false, to go).
  bool AwaitTopLevel(const char* title, bool shown) {
    Window w = 0;
    RECT r{};
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (FindTopLevel(title, &w, &r) != shown && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return FindTopLevel(title, &w, &r) == shown;
  }

  // Help > About Zentora... and the About box on the screen.
  void OpenAbout(const std::vector<int32_t>& titles, Window* about, RECT* box) {
    RECT menu{};
    ASSERT_NO_FATAL_FAILURE(DropMenu(titles.back(), &menu));
    EXPECT_EQ(menu.top, frame_.top + kFrame + kCaption + kBar);
    EXPECT_GT(menu.left, titles[titles.size() - 2]);
    ASSERT_NO_FATAL_FAILURE(ChooseLastItem(menu));
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!FindTopLevel("About Zentora", about, box) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(*about, 0u) << "Help > About did not open the About box";
    // Drawn a moment after it is mapped.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // What the sanitizers reported, for the message of a failed exit check.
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
};

TEST_F(ProgramDisplayTest, MenusChosenWithRealInputAndExitEndsNormally) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  // The frame takes the whole screen when no placement was saved.
  EXPECT_EQ(frame_.left, 0);
  EXPECT_EQ(frame_.top, 0);
  EXPECT_EQ(frame_.right, 800);
  EXPECT_EQ(frame_.bottom, 600);

  // The frame as the X server shows it, against the checked-in picture; the server
  // shows it a moment after the program drew it, so the picture is taken again until
  // it settles.
  const std::string golden = std::string(ZENTORA_SOURCE_DIR) + "/tests/platform/display/data/zentora_main.png";
  const bool update = std::getenv("ZENTORA_UPDATE_PICTURES") != nullptr;
  GdiImage expected;
  ASSERT_TRUE(update || GdiLoadPng(golden.c_str(), &expected));
  GdiImage shot = Grab(frame_);
  const auto shown = Clock::now() + std::chrono::seconds(15);
  while (!update && DifferentShare(shot, expected) > kDifferentShare && Clock::now() < shown) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    shot = Grab(frame_);
  }
  if (update) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    shot = Grab(frame_);
    GdiSavePng(shot, golden.c_str());
    expected = shot;
  }
  EXPECT_LE(DifferentShare(shot, expected), kDifferentShare);

  // The bar's titles: File, Edit, Options, the description's View and Window, Help.
  const std::vector<int32_t> titles = BarTitles();
  ASSERT_EQ(titles.size(), 7u);

  // Help > About Zentora... opens the About box: it shows its text, and the close
  // button of its caption closes it, as its OK button does.
  Window about = 0;
  RECT box{};
  ASSERT_NO_FATAL_FAILURE(OpenAbout(titles, &about, &box));
  // The name in its label, dark ink on the panel's grey.
  const int32_t clientLeft = box.left + kFrame, clientTop = box.top + kFrame + kCaption;
  const GdiImage label = Grab(RECT{clientLeft + 20, clientTop + 20, clientLeft + 220, clientTop + 40});
  int32_t ink = 0;
  for (int32_t y = 0; y < label.height; ++y)
    for (int32_t x = 0; x < label.width; ++x) ink += Luminance(label.At(x, y)) < 80 ? 1 : 0;
  EXPECT_GT(ink, 100) << "the About box shows no text";
  // The close button at the right end of its caption; repeated for a click that
  // reached the box before the server had mapped it.
  for (int attempt = 0; attempt < 5 && about != 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Click(box.right - 12, box.top + 12);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (FindTopLevel("About Zentora", &about, &box) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(about, 0u) << "the close button did not close the About box";

  // Opened again, its OK button closes it through the box's script.
  ASSERT_NO_FATAL_FAILURE(OpenAbout(titles, &about, &box));
  for (int attempt = 0; attempt < 5 && about != 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Click(box.left + kFrame + 120, box.top + kFrame + kCaption + 111);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (FindTopLevel("About Zentora", &about, &box) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(about, 0u) << "OK did not close the About box";

  // File > Exit: the program's normal shut-down, exit code 0.
  RECT menu{};
  ASSERT_NO_FATAL_FAILURE(DropMenu(titles.front(), &menu));
  EXPECT_EQ(menu.left, frame_.left + kFrame);
  ASSERT_NO_FATAL_FAILURE(ChooseLastItem(menu));
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// The child windows of the frame's workspace (the main window, the document view)
// with real X input: the top one shows the active caption, stays drawn when the
// frame is resized from the display, follows its caption when dragged, and closes
// with its close button, the workspace behind it painted again.
TEST_F(ProgramDisplayTest, ChildWindowsSurviveResizingAreDraggedAndClose) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  constexpr uint32_t kActiveCaption = 0x000080;
  constexpr int32_t kButton = 18;  // a caption button's width
  const int32_t top = kFrame + kCaption + kBar;
  // The first run of the active caption's colour below the menu bar, in screen coordinates.
  const auto findCaption = [&](RECT* run) {
    const GdiImage shot = Grab(frame_);
    for (int32_t y = top; y < shot.height; ++y) {
      int32_t x = kFrame;
      while (x < shot.width && shot.At(x, y) != kActiveCaption) ++x;
      int32_t end = x;
      while (end < shot.width && shot.At(end, y) == kActiveCaption) ++end;
      if (end - x < 40) continue;
      // Measured through the middle of the caption, where its buttons end the run.
      end = x;
      while (end < shot.width && y + 8 < shot.height && shot.At(end, y + 8) == kActiveCaption) ++end;
      *run = RECT{frame_.left + x, frame_.top + y, frame_.left + end, frame_.top + y + 1};
      return true;
    }
    return false;
  };
  // Waits until the active caption is found where `wanted` says (any place when null).
  const auto waitCaption = [&](RECT* run, const POINT* wanted) {
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < deadline) {
      if (findCaption(run) && (!wanted || (run->left == wanted->x && run->top == wanted->y))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  const auto shows = [&](int32_t x, int32_t y, uint32_t colour) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      if (Grab(RECT{x, y, x + 1, y + 1}).At(0, 0) == colour) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };
  RECT caption{};
  ASSERT_TRUE(waitCaption(&caption, nullptr)) << "no child window shows an active caption";
  // Half way down the workspace's right edge, in the strip that the first view leaves
  // free beside it: clear of the child windows and of the tool space and status bar
  // strips at the bottom.
  const int32_t middle = (frame_.top + frame_.bottom) / 2;
  const int32_t edge = frame_.right - kFrame - 3;
  const uint32_t workspace = Grab(RECT{edge, middle, edge + 1, middle + 1}).At(0, 0);

  // Resized from the display: the child window is drawn again where it was.
  XResizeWindow(x_, frameWindow_, 700, 500);
  XSync(x_, False);
  frame_.right = frame_.left + 700;
  frame_.bottom = frame_.top + 500;
  // Outside the smaller frame, the screen shows no more workspace.
  const auto shrunk = Clock::now() + std::chrono::seconds(10);
  while (Grab(RECT{frame_.right + 50, 300, frame_.right + 51, 301}).At(0, 0) == workspace && Clock::now() < shrunk)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(Grab(RECT{frame_.right + 50, 300, frame_.right + 51, 301}).At(0, 0), workspace) << "the frame kept its size";
  const POINT where{caption.left, caption.top};
  RECT after{};
  EXPECT_TRUE(waitCaption(&after, &where)) << "the child window went with the resize";

  // Dragged by its caption, 60 right and 40 down.
  const int32_t gripX = caption.left + 30, gripY = caption.top + 8;
  Drag(gripX, gripY, 60, 40);
  const POINT dragged{caption.left + 60, caption.top + 40};
  RECT moved{};
  ASSERT_TRUE(waitCaption(&moved, &dragged)) << "the child window did not follow its caption";

  // Its close button, the last of the three at the right end of the caption: the
  // workspace shows again at the caption's right end, clear of the other window.
  Click(moved.right + 2 * kButton + kButton / 2, moved.top + 8);
  EXPECT_TRUE(shows(moved.right - 20, moved.top + 8, workspace))
      << "the workspace behind the closed window was not painted again";
}

// File > Open shows the file dialog: real keys walk into a folder and pick a
// document, which the program opens: the top view's caption names it, as the
// checked-in picture of that caption shows.
TEST_F(ProgramDisplayTest, TheFileDialogPicksTheDocumentToOpen) {
  const fs::path docs = config_ / "docs";
  fs::create_directories(docs);
  fs::copy_file(fs::path(RUN_DATA_DIR) / "default.ztx", docs / "other.ztx");
  ASSERT_NO_FATAL_FAILURE(StartProgram(config_));
  // The bar's seven titles, once the server shows them.
  std::vector<int32_t> titles = BarTitles();
  const auto drawn = Clock::now() + std::chrono::seconds(15);
  while (titles.size() != 7 && Clock::now() < drawn) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    titles = BarTitles();
  }
  ASSERT_EQ(titles.size(), 7u);
  // The caption of the start document's view, below the frame's menu bar.
  const RECT caption{frame_.left + 64, frame_.top + 86, frame_.left + 290, frame_.top + 101};
  const GdiImage before = Grab(caption);

  // File > Open..., the second item; the keys walk the dialog. On a busy machine the
  // dialog can take the keyboard after the first strokes: it is then cancelled and
  // opened again.
  bool picked = false;
  for (int attempt = 0; attempt < 3 && !picked; ++attempt) {
    RECT menu{};
    ASSERT_NO_FATAL_FAILURE(DropMenu(titles.front(), &menu));
    ASSERT_NO_FATAL_FAILURE(ChooseItem(menu, kMenuFrame + kMenuItem + kMenuItem / 2));
    ASSERT_TRUE(AwaitTopLevel("Open", true)) << "File > Open showed no dialog";
    // Keys go where the server's focus is: the pointer rests over the dialog.
    Window dialog = 0;
    RECT dialogBox{};
    ASSERT_TRUE(FindTopLevel("Open", &dialog, &dialogBox));
    XTestFakeMotionEvent(x_, -1, (dialogBox.left + dialogBox.right) / 2, dialogBox.top + 8, CurrentTime);
    XSync(x_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // From the name field to the folder list: "..", then "docs"; Enter opens it.
    Keys({XK_Tab, XK_Tab, XK_Down, XK_Down, XK_Return});
    // Back to the file list, its first file, and Enter.
    Keys({XK_Tab}, true);
    Keys({XK_Down, XK_Return});
    picked = AwaitTopLevel("Open", false);
    if (!picked) {
      Keys({XK_Escape});
      ASSERT_TRUE(AwaitTopLevel("Open", false)) << "the dialog stays after Escape";
    }
  }
  ASSERT_TRUE(picked) << "the dialog stayed";

  const std::string golden = std::string(ZENTORA_SOURCE_DIR) + "/tests/platform/display/data/opened_caption.png";
  const bool update = std::getenv("ZENTORA_UPDATE_PICTURES") != nullptr;
  GdiImage expected;
  ASSERT_TRUE(update || GdiLoadPng(golden.c_str(), &expected));
  GdiImage shot = Grab(caption);
  const auto shown = Clock::now() + std::chrono::seconds(15);
  while (!update && DifferentShare(shot, expected) > kDifferentShare && Clock::now() < shown) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    shot = Grab(caption);
  }
  if (update) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    shot = Grab(caption);
    GdiSavePng(shot, golden.c_str());
    expected = shot;
  }
  EXPECT_LE(DifferentShare(shot, expected), kDifferentShare) << "the view does not name the opened document";
  EXPECT_GT(DifferentShare(before, expected), kDifferentShare) << "the start document's caption already matched";

  // File > Exit: nothing left to ask, the normal shut-down.
  RECT menu{};
  ASSERT_NO_FATAL_FAILURE(DropMenu(titles.front(), &menu));
  ASSERT_NO_FATAL_FAILURE(ChooseLastItem(menu));
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

TEST_F(ProgramDisplayTest, SaveAsAndOpenGoThroughTheFileDialog) {
  // A typed name in a folder of its own; the start document's model, so the opened
  // view's caption is the one of the checked-in picture.
  const fs::path folder = config_ / "saved";
  fs::create_directories(folder);
  const fs::path file = folder / "other.ztx";
  ASSERT_NO_FATAL_FAILURE(StartProgram(config_));
  std::vector<int32_t> titles = BarTitles();
  const auto drawn = Clock::now() + std::chrono::seconds(15);
  while (titles.size() != 7 && Clock::now() < drawn) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    titles = BarTitles();
  }
  ASSERT_EQ(titles.size(), 7u);
  const RECT caption{frame_.left + 64, frame_.top + 86, frame_.left + 290, frame_.top + 101};
  // File > Save As...: New, Open and Close, a separator, Save, then Save As.
  RECT menu{};
  ASSERT_NO_FATAL_FAILURE(DropMenu(titles.front(), &menu));
  ASSERT_NO_FATAL_FAILURE(ChooseItem(menu, kMenuFrame + 4 * kMenuItem + 8 + kMenuItem / 2));
  ASSERT_TRUE(AwaitTopLevel("Save As", true)) << "File > Save As showed no dialog";
  // The proposed name goes; the typed path takes its place.
  Keys({XK_End});
  Keys(std::vector<KeySym>(32, XK_BackSpace));
  Type(file.string());
  Keys({XK_Return});
  ASSERT_TRUE(AwaitTopLevel("Save As", false)) << "the dialog stayed";
  const auto written = Clock::now() + std::chrono::seconds(15);
  while (!fs::exists(file) && Clock::now() < written) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(file)) << "Save As wrote nothing";
  EXPECT_GT(fs::file_size(file), 0u);
  // Only the document is in its folder: the temporary file of the safe save is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // File > Close, the third item; then File > Open... reads the file back.
  ASSERT_NO_FATAL_FAILURE(DropMenu(titles.front(), &menu));
  ASSERT_NO_FATAL_FAILURE(ChooseItem(menu, kMenuFrame + 2 * kMenuItem + kMenuItem / 2));
  ASSERT_NO_FATAL_FAILURE(DropMenu(titles.front(), &menu));
  ASSERT_NO_FATAL_FAILURE(ChooseItem(menu, kMenuFrame + kMenuItem + kMenuItem / 2));
  ASSERT_TRUE(AwaitTopLevel("Open", true)) << "File > Open showed no dialog";
  // On a busy machine the dialog can take the keyboard after the first strokes: while
  // it stays, its name field is emptied and the path typed again.
  bool opened = false;
  for (int attempt = 0; attempt < 2 && !opened; ++attempt) {
    Keys({XK_End});
    Keys(std::vector<KeySym>(file.string().size() + 8, XK_BackSpace));
    Type(file.string());
    Keys({XK_Return});
    opened = AwaitTopLevel("Open", false);
  }
  ASSERT_TRUE(opened) << "the dialog stayed";

  GdiImage expected;
  ASSERT_TRUE(GdiLoadPng((std::string(ZENTORA_SOURCE_DIR) + "/tests/platform/display/data/opened_caption.png").c_str(),
                         &expected));
  GdiImage shot = Grab(caption);
  const auto shown = Clock::now() + std::chrono::seconds(15);
  while (DifferentShare(shot, expected) > kDifferentShare && Clock::now() < shown) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    shot = Grab(caption);
  }
  EXPECT_LE(DifferentShare(shot, expected), kDifferentShare) << "the view does not name the opened document";

  ASSERT_NO_FATAL_FAILURE(DropMenu(titles.front(), &menu));
  ASSERT_NO_FATAL_FAILURE(ChooseLastItem(menu));
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// After a save the File menu lists the document above Exit; with the document closed,
// a click on that entry opens it again, and the list is in the profile after Exit.
TEST_F(ProgramDisplayTest, TheFileMenuListsASavedDocumentAndItsEntryReopensIt) {
  const fs::path folder = config_ / "saved";
  fs::create_directories(folder);
  const fs::path file = folder / "other.ztx";
  ASSERT_NO_FATAL_FAILURE(StartProgram(config_));
  std::vector<int32_t> titles = BarTitles();
  const auto drawn = Clock::now() + std::chrono::seconds(15);
  while (titles.size() != 7 && Clock::now() < drawn) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    titles = BarTitles();
  }
  ASSERT_EQ(titles.size(), 7u);
  // The File menu as it starts: nothing recent yet. Escape closes it.
  RECT menu{};
  ASSERT_NO_FATAL_FAILURE(DropMenu(titles.front(), &menu));
  const int32_t before = menu.bottom - menu.top;
  // Pressed again while the menu stays: on a busy machine the first press can reach the
  // frame before the menu has taken the keyboard.
  RECT still{};
  for (int attempt = 0; attempt < 3 && MenuShown(&still); ++attempt) {
    Keys({XK_Escape});
    const auto closed = Clock::now() + std::chrono::seconds(3);
    while (MenuShown(&still) && Clock::now() < closed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(MenuShown(&still)) << "Escape left the File menu open";

  // File > Save As... to a typed path.
  ASSERT_NO_FATAL_FAILURE(DropMenu(titles.front(), &menu));
  ASSERT_NO_FATAL_FAILURE(ChooseItem(menu, kMenuFrame + 4 * kMenuItem + 8 + kMenuItem / 2));
  ASSERT_TRUE(AwaitTopLevel("Save As", true)) << "File > Save As showed no dialog";
  Keys({XK_End});
  Keys(std::vector<KeySym>(32, XK_BackSpace));
  Type(file.string());
  Keys({XK_Return});
  ASSERT_TRUE(AwaitTopLevel("Save As", false)) << "the dialog stayed";
  const auto written = Clock::now() + std::chrono::seconds(15);
  while (!fs::exists(file) && Clock::now() < written) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(file)) << "Save As wrote nothing";

  // File > Close; the menu has grown by the entry and the separator below it.
  ASSERT_NO_FATAL_FAILURE(DropMenu(titles.front(), &menu));
  ASSERT_NO_FATAL_FAILURE(ChooseItem(menu, kMenuFrame + 2 * kMenuItem + kMenuItem / 2));
  ASSERT_NO_FATAL_FAILURE(DropMenu(titles.front(), &menu));
  EXPECT_EQ(menu.bottom - menu.top, before + kMenuItem + 8) << "the File menu lists no recent document";
  // The entry stands above the separator above Exit.
  const int32_t entry = menu.bottom - menu.top - kMenuFrame - kMenuItem - 8 - kMenuItem / 2;
  // The dropped menu is drawn a moment after it is mapped.
  const auto entryInk = [&] {
    const GdiImage row =
        Grab(RECT{menu.left + kMenuFrame, menu.top + entry - 6, menu.right - kMenuFrame, menu.top + entry + 6});
    int32_t ink = 0;
    for (int32_t y = 0; y < row.height; ++y)
      for (int32_t x = 0; x < row.width; ++x) ink += Luminance(row.At(x, y)) < 80 ? 1 : 0;
    return ink;
  };
  int32_t ink = entryInk();
  const auto inked = Clock::now() + std::chrono::seconds(10);
  while (ink <= 40 && Clock::now() < inked) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ink = entryInk();
  }
  EXPECT_GT(ink, 40) << "the entry shows no text";
  ASSERT_NO_FATAL_FAILURE(ChooseItem(menu, entry));

  GdiImage expected;
  ASSERT_TRUE(GdiLoadPng((std::string(ZENTORA_SOURCE_DIR) + "/tests/platform/display/data/opened_caption.png").c_str(),
                         &expected));
  const RECT caption{frame_.left + 64, frame_.top + 86, frame_.left + 290, frame_.top + 101};
  GdiImage shot = Grab(caption);
  const auto shown = Clock::now() + std::chrono::seconds(15);
  while (DifferentShare(shot, expected) > kDifferentShare && Clock::now() < shown) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    shot = Grab(caption);
  }
  EXPECT_LE(DifferentShare(shot, expected), kDifferentShare) << "the entry did not open the saved document";

  ASSERT_NO_FATAL_FAILURE(DropMenu(titles.front(), &menu));
  ASSERT_NO_FATAL_FAILURE(ChooseLastItem(menu));
  EXPECT_EQ(ExitStatus(), 0) << Reports();
  std::ifstream profile(config_ / "zentora.ini");
  const std::string text((std::istreambuf_iterator<char>(profile)), {});
  EXPECT_NE(text.find("[Recent File List]"), std::string::npos) << text;
  EXPECT_NE(text.find("File1=" + file.string()), std::string::npos) << text;
}

TEST_F(ProgramDisplayTest, ClosingTheFrameFromTheDisplayEndsNormally) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  SendClose(frameWindow_);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// A termination request, as a session ending sends it, or an interrupt.
TEST_F(ProgramDisplayTest, ATerminationSignalEndsNormally) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    kill(program_, signal);
    EXPECT_EQ(ExitStatus(), 0) << Reports();
    lines_.reset();
    close(out_);
    out_ = -1;
  }
}

TEST_F(ProgramDisplayTest, TheDisplayGoingAwayEndsNormally) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  XCloseDisplay(x_);
  x_ = nullptr;
  StopServer();
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// The format plug-ins from the File menu with real X input: Export > Zentora scene...
// writes the scene, Import > Zentora scene... reads it back (a second export holds
// every light and view twice), and Export > Portable pixmap... writes the rendered
// picture as a pixmap that ImageMagick reads.
TEST_F(ProgramDisplayTest, ScenesAndPicturesGoThroughTheFormatEntriesOfTheFileMenu) {
  const fs::path first = config_ / "first.zsn";
  const fs::path second = config_ / "second.zsn";
  const fs::path picture = config_ / "view.ppm";
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  std::vector<int32_t> titles = BarTitles();
  const auto drawn = Clock::now() + std::chrono::seconds(15);
  while (titles.size() != 7 && Clock::now() < drawn) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    titles = BarTitles();
  }
  ASSERT_EQ(titles.size(), 7u);
  // A submenu entry by keys: the submenu's mnemonic opens it on its first entry. Each
  // key waits for what the one before it did, as a person looks before pressing: the
  // submenu shown, then the mark on each next entry; Return only once the mark is on
  // the entry wanted. A key the menu missed (pressed before it took the keyboard)
  // shows as a step that never comes: the menu is closed and the entry chosen again.
  const auto choose = [&](KeySym submenu, int32_t downs, const char* dialog, const fs::path& file) {
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
      RECT menu{};
      ASSERT_NO_FATAL_FAILURE(DropMenu(titles.front(), &menu));
      Keys({submenu});
      RECT sub{};
      int32_t row = AwaitMarkedRow(&sub, -1);
      for (int32_t down = 0; down < downs && row >= 0; ++down) {
        Keys({XK_Down});
        row = AwaitMarkedRow(&sub, row);
      }
      if (row >= 0) {
        Keys({XK_Return});
        shown = AwaitTopLevel(dialog, true);
      }
      RECT still{};
      for (int escapes = 0; !shown && escapes < 3 && MenuShown(&still); ++escapes) {
        Keys({XK_Escape});
        const auto closed = Clock::now() + std::chrono::seconds(2);
        while (MenuShown(&still) && Clock::now() < closed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    ASSERT_TRUE(shown) << "no " << dialog << " dialog";
    // On a busy machine the dialog takes the keyboard a moment after it shows.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Keys({XK_End});
    Keys(std::vector<KeySym>(32, XK_BackSpace));
    Type(file.string());
    Keys({XK_Return});
    ASSERT_TRUE(AwaitTopLevel(dialog, false)) << "the dialog stayed";
  };
  // The file once it is there and has stopped growing.
  const auto await = [](const fs::path& file) {
    const auto written = Clock::now() + std::chrono::seconds(30);
    std::error_code ec;
    uintmax_t last = 1;
    int32_t steady = 0;
    while (Clock::now() < written && steady < 3) {
      const bool there = fs::exists(file, ec);
      const uintmax_t size = there ? fs::file_size(file, ec) : 0;
      steady = there && size == last ? steady + 1 : 0;
      last = size;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto count = [](const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find("\n" + word); at != std::string::npos; at = text.find("\n" + word, at + 1)) ++n;
    return n;
  };
  // Export > Zentora scene: DXF, Image, Tracks, Zentora scene, Portable pixmap; chosen
  // again when what came out is no scene.
  const auto exportScene = [&](const fs::path& file) {
    std::string text;
    for (int attempt = 0; attempt < 3 && text.rfind("ZSCENE 1\n", 0) != 0; ++attempt) {
      std::error_code ec;
      fs::remove(file, ec);
      choose(XK_x, 3, "Save As", file);
      if (HasFatalFailure()) break;
      text = await(file);
    }
    return text;
  };
  const auto listing = [&] {
    std::string names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(config_, ec)) names += entry.path().filename().string() + " ";
    return names;
  };
  const std::string before = exportScene(first);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(before.rfind("ZSCENE 1\n", 0), 0u) << before.substr(0, 40) << " in " << listing();
  EXPECT_GT(count(before, "light "), 0u);
  EXPECT_GT(count(before, "camera "), 0u);
  // Import: DXF, EPS, Tracks, Illustration, Metafile, Zentora scene, Portable pixmap.
  ASSERT_NO_FATAL_FAILURE(choose(XK_i, 5, "Open", first));
  const std::string after = exportScene(second);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(count(after, "light "), 2 * count(before, "light "));
  EXPECT_EQ(count(after, "camera "), 2 * count(before, "camera "));
  EXPECT_EQ(count(after, "define "), 2 * count(before, "define "));

  ASSERT_NO_FATAL_FAILURE(choose(XK_x, 4, "Save As", picture));
  const std::string pixmap = await(picture);
  EXPECT_EQ(pixmap.rfind("P6\n", 0), 0u);
  const std::string command = "identify -format '%m %w' '" + picture.string() + "' > '" +
                              (config_ / "identify.txt").string() + "' 2>&1";
  if (std::system("command -v identify > /dev/null") == 0) {
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream said(config_ / "identify.txt");
    std::string kind;
    int32_t width = 0;
    said >> kind >> width;
    EXPECT_EQ(kind, "PPM");
    EXPECT_GT(width, 100);
  }
  // The imported document is changed: a termination request ends without asking.
  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
