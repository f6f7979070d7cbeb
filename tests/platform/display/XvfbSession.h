// A virtual X server (Xvfb) on a free display for tests of programs shown on it:
// starting programs with their output on a pipe, real X input through XTest, the
// screen's pixels as the server holds them, and the ways a program ends.
#pragma once

#include <gtest/gtest.h>

#include "platform/win/Gdi.h"

// After the test framework and the window system: Xlib's macros would clash with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace xdisplay {

using Clock = std::chrono::steady_clock;

inline std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string full = dir + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
  }
  return {};
}

// Reads lines from a pipe with a deadline.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  bool Next(std::string* line, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        *line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[512];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // The next line that starts with `prefix`, skipping others.
  bool WaitFor(const std::string& prefix, std::string* line, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (!Next(line, static_cast<int>(left))) return false;
      if (line->rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

 private:
  int fd_;
  std::string buffer_;
};

// A quiet child writes nothing to the test's output: a server left behind by a test
// that died must not hold the test runner's pipe open. Its error output goes to
// `errorFile` when one is named (what a script prints), else nowhere.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdoutFd,
                   bool quiet = false, const std::string& errorFile = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  if (quiet) {
    if (stdoutFd < 0) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.empty() ? "/dev/null" : errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  for (const std::string& e : env) envStrings.push_back(e);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for a child to end; false when it did not within the time.
inline bool WaitExit(pid_t pid, int timeoutMs, int* status) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class XvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Xvfb picks a free display and writes its number to the descriptor; it ends by
    // itself when its last client goes, should the test die before stopping it.
    server_ = Spawn({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                     "-terminate"},
                    {}, -1, true);
    close(fds[1]);
    ASSERT_GT(server_, 0);
    LineReader reader(fds[0]);
    std::string number;
    // A machine busy with other builds can take many seconds to start a server.
    const bool started = reader.Next(&number, 60000);
    close(fds[0]);
    ASSERT_TRUE(started) << "Xvfb did not start";
    display_ = ":" + number;
    // Windows come and go while the test looks at them (dropped menus): a request on
    // one that just went fails, and Xlib's default handler would end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    x_ = XOpenDisplay(display_.c_str());
    ASSERT_NE(x_, nullptr);
  }

  void TearDown() override {
    if (x_) XCloseDisplay(x_);
    if (program_ > 0) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    StopServer();
  }

  void StopServer() {
    if (server_ <= 0) return;
    kill(server_, SIGTERM);
    int status = 0;
    if (!WaitExit(server_, 5000, &status)) {
      kill(server_, SIGKILL);
      waitpid(server_, nullptr, 0);
    }
    server_ = -1;
  }

  // A click of the left button unless told (2 middle, 3 right).
  void Click(int32_t x, int32_t y, unsigned button = 1) {
    XTestFakeMotionEvent(x_, -1, x, y, CurrentTime);
    XSync(x_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(x_, button, True, CurrentTime);
    XTestFakeButtonEvent(x_, button, False, CurrentTime);
    XSync(x_, False);
  }

  // Two clicks of the left button within the double-click time.
  void DoubleClick(int32_t x, int32_t y) {
    Click(x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    XTestFakeButtonEvent(x_, 1, True, CurrentTime);
    XTestFakeButtonEvent(x_, 1, False, CurrentTime);
    XSync(x_, False);
  }

  // A press at (x, y), the pointer moved by (dx, dy) in five steps, and the release;
  // the left button unless told (2 middle, 3 right).
  void Drag(int32_t x, int32_t y, int32_t dx, int32_t dy, unsigned button = 1) {
    XTestFakeMotionEvent(x_, -1, x, y, CurrentTime);
    XSync(x_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(x_, button, True, CurrentTime);
    XSync(x_, False);
    for (int step = 1; step <= 5; ++step) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      XTestFakeMotionEvent(x_, -1, x + dx * step / 5, y + dy * step / 5, CurrentTime);
      XSync(x_, False);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(x_, button, False, CurrentTime);
    XSync(x_, False);
  }

  // The wheel turned `notches` at (x, y): away from the user (X's button 4) for
  // positive counts, towards the user (button 5) for negative.
  void Wheel(int32_t x, int32_t y, int32_t notches) {
    XTestFakeMotionEvent(x_, -1, x, y, CurrentTime);
    XSync(x_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const unsigned button = notches > 0 ? 4 : 5;
    for (int32_t i = 0; i < std::abs(notches); ++i) {
      XTestFakeButtonEvent(x_, button, True, CurrentTime);
      XTestFakeButtonEvent(x_, button, False, CurrentTime);
      XSync(x_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
  }

  // Real key strokes: each key pressed and released, Shift held around them when asked.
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

  // A key struck with Ctrl held.
  void CtrlKey(KeySym key) {
    const KeyCode ctrl = XKeysymToKeycode(x_, XK_Control_L);
    XTestFakeKeyEvent(x_, ctrl, True, CurrentTime);
    XSync(x_, False);
    Keys({key});
    XTestFakeKeyEvent(x_, ctrl, False, CurrentTime);
    XSync(x_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  }

  // Types `text` with real key strokes, Shift held for the characters that need it.
  void Type(const std::string& text) {
    for (char c : text) {
      const bool shift =
          std::isupper(static_cast<unsigned char>(c)) || std::strchr("_~!@#$%^&*()+{}|:\"<>?", c) != nullptr;
      Keys({static_cast<KeySym>(std::tolower(static_cast<unsigned char>(c)))}, shift);
    }
  }

  // The screen's pixels in `r`, as the X server holds them.
  GdiImage Grab(const RECT& r) {
    GdiImage image;
    XImage* xi = XGetImage(x_, DefaultRootWindow(x_), r.left, r.top, static_cast<unsigned>(r.right - r.left),
                           static_cast<unsigned>(r.bottom - r.top), AllPlanes, ZPixmap);
    if (!xi) return image;
    image.width = r.right - r.left;
    image.height = r.bottom - r.top;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    for (int32_t y = 0; y < image.height; ++y)
      for (int32_t x = 0; x < image.width; ++x)
        image.pixels[static_cast<size_t>(y) * image.width + x] = static_cast<uint32_t>(XGetPixel(xi, x, y)) & 0xFFFFFF;
    XDestroyImage(xi);
    return image;
  }

  // The shown windows the program placed itself (dropped menus, floating panels),
  // bottom to top.
  std::vector<std::pair<Window, RECT>> PlacedWindows() {
    std::vector<std::pair<Window, RECT>> placed;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x_, children[i], &a) && a.map_state == IsViewable && a.override_redirect)
          placed.emplace_back(children[i], RECT{a.x, a.y, a.x + a.width, a.y + a.height});
      }
      if (children) XFree(children);
    }
    return placed;
  }

  // A mapped window that no window manager placed: a dropped menu.
  bool MenuShown(RECT* where) {
    const auto placed = PlacedWindows();
    if (placed.empty()) return false;
    *where = placed.front().second;
    return true;
  }

  // Calls visit(window, attributes, name) for each shown top-level window with a name.
  template <typename Visit>
  void ForEachShownNamed(Visit visit) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      char* name = nullptr;
      if (!XGetWindowAttributes(x_, children[i], &a) || a.map_state != IsViewable) continue;
      if (XFetchName(x_, children[i], &name) && name) {
        visit(children[i], a, static_cast<const char*>(name));
        XFree(name);
      }
    }
    if (children) XFree(children);
  }

  // The widest shown top-level window a window manager would place (not a dropped
  // menu) titled exactly `title`. The program's main frame is "Zentora"; a prefix would
  // also find its trace window, "Zentora Trace", shown a moment before the frame, and
  // the program's question boxes share the frame's title.
  bool FindShownTitled(const char* title, Window* found, RECT* where) {
    *found = 0;
    ForEachShownNamed([&](Window w, const XWindowAttributes& a, const char* name) {
      if (a.override_redirect || std::strcmp(name, title) != 0) return;
      if (*found == 0 || a.width > where->right - where->left) {
        *found = w;
        *where = RECT{a.x, a.y, a.x + a.width, a.y + a.height};
      }
    });
    return *found != 0;
  }

  Window FindNamed(const char* name) {
    Window root = 0, parent = 0, result = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !result; ++i) {
        char* title = nullptr;
        if (XFetchName(x_, children[i], &title) && title) {
          if (std::strcmp(title, name) == 0) result = children[i];
          XFree(title);
        }
      }
      if (children) XFree(children);
    }
    return result;
  }

  // What a window manager sends when the person closes the window.
  void SendClose(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_, w, False, NoEventMask, &e);
    XSync(x_, False);
  }

  int ExitStatus() {
    int status = 0;
    const bool ended = WaitExit(program_, 20000, &status);
    EXPECT_TRUE(ended) << "the program did not end";
    if (!ended) return -1;
    program_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t server_ = -1;
  pid_t program_ = -1;
  int out_ = -1;
  std::string display_;
  Display* x_ = nullptr;
  std::unique_ptr<LineReader> lines_;
};

// Pixels further apart than this on some channel count as different; a few of
// them are allowed, for glyphs a different FreeType rasterises differently.
inline constexpr int kChannelTolerance = 48;
inline constexpr double kDifferentShare = 0.01;

inline double DifferentShare(const GdiImage& a, const GdiImage& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1.0;
  size_t different = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      const int ca = static_cast<int>((a.pixels[i] >> shift) & 0xFF);
      const int cb = static_cast<int>((b.pixels[i] >> shift) & 0xFF);
      if (std::abs(ca - cb) > kChannelTolerance) {
        ++different;
        break;
      }
    }
  }
  return static_cast<double>(different) / static_cast<double>(a.pixels.size());
}

}  // namespace xdisplay
