// The program itself under a virtual X server: `zentora` started on the build's
// run-time data with a scratch configuration folder, its top-level windows found by
// title, its menu bar driven with real clicks, and what the sanitizers reported.
#pragma once

#include "tests/platform/display/XvfbSession.h"

#include <X11/keysym.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace xdisplay {

// The backend's non-client metrics: frame, caption and menu bar heights; the dropped
// menu's frame and item height.
inline constexpr int32_t kFrame = 4;
inline constexpr int32_t kCaption = 19;
inline constexpr int32_t kBar = 19;
inline constexpr int32_t kMenuFrame = 3;
inline constexpr int32_t kMenuItem = 19;

inline int32_t Luminance(uint32_t rgb) {
  return static_cast<int32_t>(((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3;
}

// Polls `done` every 50 ms until it holds or `seconds` have gone by.
template <class Done>
bool Await(Done done, int seconds = 15) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

inline constexpr uint32_t kBlack = 0x000000;
inline constexpr uint32_t kActiveCaption = 0x000080;
inline constexpr uint32_t kWhite = 0xFFFFFF;

// The picture of the active view: below its caption, which spans the view's client
// area, the white between the client's left edge and the scroll bar at its right
// (found from the right, past anything the picture shows), down to the bottom bar.
inline bool FindActiveView(const GdiImage& shot, RECT* client) {
  for (int32_t y = kFrame + kCaption + kBar; y < shot.height; ++y) {
    int32_t x = 0;
    while (x < shot.width && shot.At(x, y) != kActiveCaption) ++x;
    int32_t end = x;
    while (end < shot.width && shot.At(end, y) == kActiveCaption) ++end;
    if (end - x < 40) continue;
    // Down the caption's left end, clear of its text, to the client area.
    int32_t top = y;
    while (top < shot.height && shot.At(x + 2, top) != kWhite) ++top;
    if (top + 5 >= shot.height) return false;
    int32_t left = x + 2;
    while (left > 0 && shot.At(left - 1, top + 5) == kWhite) --left;
    int32_t right = end;
    while (right > left && shot.At(right - 1, top + 5) != kWhite) --right;
    int32_t bottom = top;
    while (bottom < shot.height && shot.At(left + 5, bottom) == kWhite) ++bottom;
    *client = RECT{left, top, right, bottom};
    return bottom - top > 60 && right - left > 200;
  }
  return false;
}

// How many columns from x0 to x1 hold a pixel other than the view's white in row y
// or a row next to it: the ink of a horizontal line drawn there.
inline int32_t InkNear(const GdiImage& shot, int32_t x0, int32_t x1, int32_t y) {
  int32_t ink = 0;
  for (int32_t x = x0; x <= x1; ++x) {
    bool any = false;
    for (int32_t dy = -1; dy <= 1; ++dy) any = any || shot.At(x, y + dy) != kWhite;
    ink += any ? 1 : 0;
  }
  return ink;
}

// The colour of the ink in column x within a row of y, white when there is none.
inline uint32_t InkColour(const GdiImage& shot, int32_t x, int32_t y) {
  for (int32_t dy = -1; dy <= 1; ++dy)
    if (shot.At(x, y + dy) != kWhite) return shot.At(x, y + dy);
  return kWhite;
}

// The description's tools: 28 pixels square, one below the other every 29 pixels.
inline constexpr int32_t kToolSize = 28;
inline constexpr int32_t kToolStep = 29;

// The top-left pixel of the first tool in the workspace's left strip: its frame's top
// row is the first run of exactly one tool's width of black.
inline bool FindFirstTool(const GdiImage& shot, POINT* at) {
  for (int32_t y = 0; y < shot.height; ++y) {
    int32_t x = 0;
    while (x < shot.width) {
      if (shot.At(x, y) != kBlack) {
        ++x;
        continue;
      }
      int32_t end = x;
      while (end < shot.width && shot.At(end, y) == kBlack) ++end;
      if (end - x == kToolSize) {
        *at = POINT{x, y};
        return true;
      }
      x = end;
    }
  }
  return false;
}

class ProgramOnXvfb : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The program's folder lies one level inside a folder of the test's own: a file
    // dialog that goes up from it finds no document left in the temporary folder.
    scratch_ = std::filesystem::temp_directory_path() / ("zentora_xvfb_" + std::to_string(::getpid()));
    config_ = scratch_ / "config";
    std::filesystem::remove_all(scratch_);
    std::filesystem::create_directories(config_);
  }

  void TearDown() override {
    XvfbTest::TearDown();
    std::error_code ec;
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ec);
  }

  // Starts the program and waits until its main frame is on the screen and its menu
  // bar shows `titles` titles. With `script`, the program runs on a copy of the
  // build's run-time data whose application script also runs that text once, at the
  // program's first idle pass: the start document and its view are open by then, so
  // script words can make objects in it. The text is a function body (declarations
  // first, as in any word).
  // With `viewWords`, those words are added to the document window's script (where
  // the view's item names are known).
  void StartProgram(size_t titles, const std::string& script = {}, const std::string& viewWords = {}) {
    std::string data = RUN_DATA_DIR;
    if (!script.empty() || !viewWords.empty()) {
      const std::filesystem::path copy = config_ / "data";
      std::filesystem::copy(RUN_DATA_DIR, copy, std::filesystem::copy_options::recursive);
      PrepareData(copy);
      if (HasFatalFailure()) return;
      // The application's Idle word, which the shipped description leaves out.
      std::ofstream words(copy / "Zentora.YES", std::ios::app);
      words << "\nlong testScriptRan;\nvoid TestScriptZentora() {\n"
            << script << "\n}\nvoid IdleZentora() {\n  if (testScriptRan == 0) {\n    testScriptRan = 1;\n"
            << "    TestScriptZentora();\n  }\n}\n";
      ASSERT_TRUE(words.good());
      std::ofstream view(copy / "KolvaDoc.YES", std::ios::app);
      view << "\n" << viewWords << "\n";
      ASSERT_TRUE(view.good());
      data = copy.string();
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string supp = std::string("LSAN_OPTIONS=suppressions=") + ZENTORA_SOURCE_DIR +
                             "/tests/platform/display/display.supp";
    // Quiet, with the sanitizers' reports in files, so that a program left behind
    // cannot hold the test runner's output open.
    program_ = Spawn({ZENTORA_PROGRAM, data},
                     {"DISPLAY=" + display_, supp, "ZENTORA_CONFIG_DIR=" + config_.string(),
                      "ASAN_OPTIONS=log_path=" + (config_ / "sanitizer").string(),
                      "UBSAN_OPTIONS=log_path=" + (config_ / "sanitizer").string()},
                     fds[1], true, errorFile_);
    close(fds[1]);
    out_ = fds[0];
    ASSERT_GT(program_, 0);
    Window frame = 0;
    ASSERT_TRUE(Await([&] { return FindMainFrame(&frame, &frame_); }, 30))
        << "the program did not show its main frame";
    ASSERT_TRUE(Await([&] { return BarTitles().size() == titles; }, 30)) << "the menu bar is not drawn";
  }

  // A shown top-level window whose title starts with `title`; floating panels are
  // placed by the program, not by a window manager, as menus are.
  bool FindTopLevel(const char* title, Window* found, RECT* where) {
    *found = 0;
    ForEachShownNamed([&](Window w, const XWindowAttributes& a, const char* name) {
      if (*found == 0 && std::strncmp(name, title, std::strlen(title)) == 0) {
        *found = w;
        *where = RECT{a.x, a.y, a.x + a.width, a.y + a.height};
      }
    });
    return *found != 0;
  }

  // The main frame, titled "Zentora".
  bool FindMainFrame(Window* found, RECT* where) { return FindShownTitled("Zentora", found, where); }

  // The centres of the menu bar's titles, left to right, found from their ink.
  std::vector<int32_t> BarTitles() {
    const int32_t top = frame_.top + kFrame + kCaption;
    const GdiImage bar = Grab(RECT{frame_.left, top, frame_.right, top + kBar});
    std::vector<int32_t> centres;
    int32_t first = -1, last = -1;
    for (int32_t x = kFrame; x < bar.width - kFrame; ++x) {
      bool ink = false;
      for (int32_t y = 3; y < bar.height - 3 && !ink; ++y) ink = Luminance(bar.At(x, y)) < 80;
      if (!ink) continue;
      if (first >= 0 && x - last > 8) {
        centres.push_back(frame_.left + (first + last) / 2);
        first = -1;
      }
      if (first < 0) first = x;
      last = x;
    }
    if (first >= 0) centres.push_back(frame_.left + (first + last) / 2);
    return centres;
  }

  // A placed window shown now that was not among `before`: a menu just dropped.
  bool NewPlacedWindow(const std::vector<std::pair<Window, RECT>>& before, Window* found, RECT* where) {
    for (const auto& [w, r] : PlacedWindows()) {
      bool old = false;
      for (const auto& b : before) old = old || b.first == w;
      if (!old) {
        *found = w;
        *where = r;
        return true;
      }
    }
    return false;
  }

  // Clicks a bar title, then the item of its dropped menu whose middle is `dy` below
  // the menu's top (the last item when `dy` is negative). Each click is repeated
  // while it has no effect, for one that reached a window before the server had
  // mapped it.
  void ChooseMenuItem(int32_t titleX, int32_t dy) {
    const auto before = PlacedWindows();
    Window menu = 0;
    RECT at{};
    bool dropped = false;
    for (int attempt = 0; attempt < 5 && !dropped; ++attempt) {
      Click(titleX, frame_.top + kFrame + kCaption + kBar / 2);
      dropped = Await([&] { return NewPlacedWindow(before, &menu, &at); }, 4);
    }
    ASSERT_TRUE(dropped) << "no dropped menu";
    const auto gone = [&] {
      for (const auto& placed : PlacedWindows())
        if (placed.first == menu) return false;
      return true;
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Click(at.left + 30, dy < 0 ? at.bottom - kMenuFrame - kMenuItem / 2 : at.top + dy);
      if (Await(gone, 2)) return;
    }
    FAIL() << "the menu stayed open";
  }

  bool AwaitTopLevel(const char* title, bool shown) {
    Window w = 0;
    RECT r{};
    return Await([&] { return FindTopLevel(title, &w, &r) == shown; });
  }

  // A dialog titled `title` (a file dialog, the print dialog) takes the path typed
  // into its focused name field and Return; true once it has gone.
  bool AnswerFileDialog(const char* title, const std::filesystem::path& file) {
    if (!AwaitTopLevel(title, true)) return false;
    // On a busy machine the dialog can take the keyboard after the first strokes:
    // while it stays, the path is typed again over its name field's whole text
    // (selected with End, then Shift+Home).
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      Keys({XK_End});
      const KeyCode shift = XKeysymToKeycode(x_, XK_Shift_L);
      XTestFakeKeyEvent(x_, shift, True, CurrentTime);
      Keys({XK_Home});
      XTestFakeKeyEvent(x_, shift, False, CurrentTime);
      XSync(x_, False);
      Type(file.string());
      Keys({XK_Return});
      if (AwaitTopLevel(title, false)) return true;
    }
    return false;
  }

  // Starts the program again on the same configuration folder.
  void Restart(size_t titles) {
    lines_.reset();
    if (out_ >= 0) close(out_);
    out_ = -1;
    ASSERT_NO_FATAL_FAILURE(StartProgram(titles));
  }

  // The first tool's top-left on the screen.
  bool FindTools(POINT* at) { return FindFirstTool(Grab(RECT{0, 0, frame_.right, frame_.bottom}), at); }

  // What the sanitizers reported, for the message of a failed exit check.
  std::string Reports() const {
    std::string all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(config_, ec)) {
      if (entry.path().filename().string().rfind("sanitizer", 0) != 0) continue;
      std::ifstream in(entry.path());
      all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  // Changes the copy of the run-time data before the program starts on it.
  virtual void PrepareData(const std::filesystem::path&) {}

  std::filesystem::path scratch_;
  std::filesystem::path config_;
  RECT frame_{};
  // Where the program's error output goes (what its scripts print); nowhere when empty.
  std::string errorFile_;
};

}  // namespace xdisplay
