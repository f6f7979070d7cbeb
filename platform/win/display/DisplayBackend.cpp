// The display backend on SDL2. Each visible top-level window gets a borderless
// display window: the window system draws frame, caption and menu bar itself, and
// the display shows the whole surface. The display's events become hardware input
// and window positions; the window system's windows, positions and pictures are
// brought to the display whenever the queue is asked for a message.

#include "platform/win/display/DisplayBackend.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/DataObject.h"
#include "platform/win/DropFiles.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "platform/win/WinHooks.h"
#include "platform/win/WinState.h"

namespace {

struct Shown {
  SDL_Window* window = nullptr;
  RECT rect{};  // where the display window was last put, screen coordinates
  std::string title;
  bool visible = false;
  bool minimized = false;
  bool dirty = true;
};

struct Backend {
  bool running = false;
  bool lost = false;
  bool quitPosted = false;
  SDL_Window* anchor = nullptr;  // hidden: holds the connection and the clipboard
  Display* x = nullptr;
  std::map<HWND, Shown> shown;
  std::vector<SDL_Event> stash;  // taken while waiting, handled at the next poll
  std::chrono::steady_clock::time_point start;
  uint64_t base = 0;
  std::string clipSeen;  // UTF-8 text last given to or taken from the display
  HWND activeSeen = 0;
  // Whether a dropped menu was on the screen at the last pass.
  bool popupWasShown = false;
  // Where a call that meets the display's loss returns to (see Guarded).
  std::jmp_buf* escape = nullptr;
  // Held here, not on the stack, so that leaving a call early frees nothing.
  std::string title;   // UTF-8 title on its way to the display
  GdiImage picture;    // the window being presented
  std::vector<std::string> dropped;  // the files of the drop under way
};

Backend& B() {
  static Backend b;
  return b;
}

// ---- Windows-1252 and UTF-8 ----

constexpr uint16_t k1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::string ToUtf8(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    uint32_t cp = c;
    if (c >= 0x80 && c < 0xA0) cp = k1252High[c - 0x80] ? k1252High[c - 0x80] : '?';
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string FromUtf8(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = '?';
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6) {
      n = 2;
    } else if ((c >> 4) == 0xE) {
      n = 3;
    } else if ((c >> 3) == 0x1E) {
      n = 4;
    }
    if (n > 1) {
      // A broken sequence counts one byte and shows as '?'.
      if (i + n > text.size()) {
        n = 1;
      } else {
        cp = c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
          const unsigned char d = static_cast<unsigned char>(text[i + k]);
          if ((d & 0xC0) != 0x80) {
            n = 1;
            cp = '?';
            break;
          }
          cp = (cp << 6) | (d & 0x3F);
        }
      }
    }
    i += n;
    if (cp == '\r') continue;  // the display's line ends become the program's below
    char byte = '?';
    if (cp == '\n') {
      out += '\r';
      byte = '\n';
    } else if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
      byte = static_cast<char>(cp);
    } else {
      for (int k = 0; k < 32; ++k)
        if (k1252High[k] == cp) byte = static_cast<char>(0x80 + k);
    }
    out += byte;
  }
  return out;
}

// ---- Keys ----

UINT KeyOf(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<UINT>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<UINT>('0' + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + static_cast<UINT>(key - SDLK_F1);
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return VK_NUMPAD0 + 1 + static_cast<UINT>(key - SDLK_KP_1);
  switch (key) {
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    default: return 0;
  }
}

// ---- The display going away ----

int OnIoError(Display*) { return 0; }

void OnIoErrorExit(Display*, void*) {
  // The connection is unusable from here on. Returning would let SDL go on with
  // the unfilled replies of the call that met the loss (a window's attributes,
  // its visual) and crash; that call is left instead, and no further call goes
  // to the display. The program is told through the queue.
  Backend& b = B();
  b.lost = true;
  if (b.escape) std::longjmp(*b.escape, 1);
}

// Runs `call`, which talks to the display; the display going away inside it ends
// it early. What `call` runs keeps nothing that needs freeing on the stack
// (texts and pictures live in the backend), so leaving it early loses nothing.
template <class F>
void Guarded(F&& call) {
  Backend& b = B();
  if (b.lost) return;
  std::jmp_buf here;
  std::jmp_buf* const outer = b.escape;
  if (setjmp(here) == 0) {
    b.escape = &here;
    call();
  }
  b.escape = outer;
}

void IgnoreBrokenPipe(int) {}

// A request written to a server that just went away must fail and reach the
// handlers above, not end the process with SIGPIPE. A handler of its own rather
// than SIG_IGN, which programs started from here would inherit; one the program
// set already stays.
void SurviveBrokenPipe() {
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction quiet {};
  quiet.sa_handler = IgnoreBrokenPipe;
  sigemptyset(&quiet.sa_mask);
  sigaction(SIGPIPE, &quiet, nullptr);
}

void NoteLost() {
  Backend& b = B();
  if (!b.lost || b.quitPosted) return;
  b.quitPosted = true;
  PostQuitMessage(0);
}

// ---- Windows ----

HWND HwndOf(uint32_t windowId) {
  SDL_Window* window = SDL_GetWindowFromID(windowId);
  if (!window) return 0;
  for (auto& [hwnd, s] : B().shown)
    if (s.window == window) return hwnd;
  return 0;
}

bool IsPopupLike(const win::WindowRec& w) {
  return (w.style & WS_POPUP) && (w.style & WS_CAPTION) != WS_CAPTION;
}

SDL_HitTestResult HitTest(SDL_Window* window, const SDL_Point* area, void*) {
  for (auto& [hwnd, s] : B().shown) {
    if (s.window != window) continue;
    win::WindowRec* w = win::FindQuiet(hwnd);
    if (!w || !w->visible || w->disabled) return SDL_HITTEST_NORMAL;
    const RECT r = win::WindowScreenRect(*w);
    // The frame's own reading of the point: moving and sizing go to the display.
    const LRESULT hit = SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(r.left + area->x, r.top + area->y));
    switch (hit) {
      case HTCAPTION: return SDL_HITTEST_DRAGGABLE;
      case HTLEFT: return SDL_HITTEST_RESIZE_LEFT;
      case HTRIGHT: return SDL_HITTEST_RESIZE_RIGHT;
      case HTTOP: return SDL_HITTEST_RESIZE_TOP;
      case HTBOTTOM: return SDL_HITTEST_RESIZE_BOTTOM;
      case HTTOPLEFT: return SDL_HITTEST_RESIZE_TOPLEFT;
      case HTTOPRIGHT: return SDL_HITTEST_RESIZE_TOPRIGHT;
      case HTBOTTOMLEFT: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
      case HTBOTTOMRIGHT: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
      default: return SDL_HITTEST_NORMAL;
    }
  }
  return SDL_HITTEST_NORMAL;
}

void Present(HWND hwnd, Shown& s) {
  GdiImage& image = B().picture;
  if (!GdiCaptureWindow(hwnd, &image) || image.width <= 0 || image.height <= 0) return;
  SDL_Surface* target = SDL_GetWindowSurface(s.window);
  if (!target) return;
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(image.pixels.data(), image.width, image.height, 32,
                                                           image.width * 4, SDL_PIXELFORMAT_RGB888);
  if (!source) return;
  SDL_BlitSurface(source, nullptr, target, nullptr);
  SDL_FreeSurface(source);
  SDL_UpdateWindowSurface(s.window);
  s.dirty = false;
}

// Brings the display's windows in line with the window system's.
void SyncWindows() {
  Backend& b = B();
  win::State& st = win::S();
  for (auto it = b.shown.begin(); it != b.shown.end();) {
    if (win::FindQuiet(it->first)) {
      ++it;
      continue;
    }
    SDL_DestroyWindow(it->second.window);
    it = b.shown.erase(it);
  }
  // Bottom first, so windows made later (dropped menus) end up on top.
  for (auto top = st.topLevel.rbegin(); top != st.topLevel.rend(); ++top) {
    const HWND hwnd = *top;
    win::WindowRec* w = win::FindQuiet(hwnd);
    if (!w) continue;
    auto found = b.shown.find(hwnd);
    if (!w->visible) {
      if (found != b.shown.end() && found->second.visible) {
        SDL_HideWindow(found->second.window);
        found->second.visible = false;
      }
      continue;
    }
    const RECT r = win::WindowScreenRect(*w);
    const int32_t width = std::max(1, static_cast<int32_t>(r.right - r.left));
    const int32_t height = std::max(1, static_cast<int32_t>(r.bottom - r.top));
    if (found == b.shown.end()) {
      const bool popup = IsPopupLike(*w);
      Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
      if (popup) flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR;
      if (w->style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
      b.title = ToUtf8(w->text);
      SDL_Window* window = SDL_CreateWindow(b.title.c_str(), r.left, r.top, width, height, flags);
      if (!window) continue;
      found = b.shown.emplace(hwnd, Shown{}).first;
      found->second.window = window;
      found->second.title = w->text;
      found->second.rect = r;
      if (!popup) SDL_SetWindowHitTest(window, HitTest, nullptr);
    }
    Shown& s = found->second;
    const bool minimized = w->show == win::Show::kMinimized;
    if (minimized != s.minimized) {
      s.minimized = minimized;
      if (minimized) SDL_MinimizeWindow(s.window);
      else SDL_RestoreWindow(s.window);
    }
    if (!minimized && (r.left != s.rect.left || r.top != s.rect.top)) SDL_SetWindowPosition(s.window, r.left, r.top);
    if (!minimized && (r.right - r.left != s.rect.right - s.rect.left || r.bottom - r.top != s.rect.bottom - s.rect.top)) {
      SDL_SetWindowSize(s.window, width, height);
      s.dirty = true;
    }
    if (!minimized) s.rect = r;
    if (w->text != s.title) {
      s.title = w->text;
      b.title = ToUtf8(s.title);
      SDL_SetWindowTitle(s.window, b.title.c_str());
    }
    if (!s.visible) {
      s.visible = true;
      s.dirty = true;
      SDL_ShowWindow(s.window);
    }
  }
  // The active window of the program is the one the display gives the keys to; when a
  // dropped menu that held them goes, they come back to it.
  bool popupShown = false;
  for (const auto& [hwnd, shown] : b.shown)
    if (const win::WindowRec* w = win::FindQuiet(hwnd); shown.visible && w && IsPopupLike(*w)) popupShown = true;
  if (b.popupWasShown && !popupShown && st.active != 0 && SDL_GetKeyboardFocus() == nullptr) b.activeSeen = 0;
  b.popupWasShown = popupShown;
  if (st.active != b.activeSeen) {
    b.activeSeen = st.active;
    auto found = b.shown.find(st.active);
    if (found != b.shown.end() && found->second.visible) {
      SDL_RaiseWindow(found->second.window);
      SDL_SetWindowInputFocus(found->second.window);
    }
  }
  for (auto& [hwnd, s] : b.shown)
    if (s.visible && s.dirty && !s.minimized) Present(hwnd, s);
}

void ToScreen(HWND hwnd, int32_t x, int32_t y) {
  win::WindowRec* w = win::FindQuiet(hwnd);
  if (!w) return;
  const RECT r = win::WindowScreenRect(*w);
  WinInputMouseMove(r.left + x, r.top + y);
}

// The text a drop event carries is the receiver's to free.
void FreeEventText(const SDL_Event& e) {
  if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) SDL_free(e.drop.file);
}

void Handle(const SDL_Event& e, bool* focusLost, bool* focusGained) {
  switch (e.type) {
    case SDL_WINDOWEVENT: {
      const HWND hwnd = HwndOf(e.window.windowID);
      if (!hwnd) return;
      auto& s = B().shown[hwnd];
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          PostMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
          break;
        case SDL_WINDOWEVENT_MOVED:
          if (e.window.data1 != s.rect.left || e.window.data2 != s.rect.top) {
            s.rect = RECT{e.window.data1, e.window.data2, e.window.data1 + (s.rect.right - s.rect.left),
                          e.window.data2 + (s.rect.bottom - s.rect.top)};
            if (!s.minimized)
              SetWindowPos(hwnd, 0, e.window.data1, e.window.data2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
          }
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          if (e.window.data1 != s.rect.right - s.rect.left || e.window.data2 != s.rect.bottom - s.rect.top) {
            s.rect.right = s.rect.left + e.window.data1;
            s.rect.bottom = s.rect.top + e.window.data2;
            s.dirty = true;
            if (!s.minimized)
              SetWindowPos(hwnd, 0, 0, 0, e.window.data1, e.window.data2, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
          }
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          s.dirty = true;
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          if (!IsIconic(hwnd)) {
            s.minimized = true;
            ShowWindow(hwnd, SW_MINIMIZE);
          }
          break;
        case SDL_WINDOWEVENT_RESTORED:
          if (IsIconic(hwnd)) {
            s.minimized = false;
            ShowWindow(hwnd, SW_RESTORE);
          }
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: {
          *focusGained = true;
          win::WindowRec* w = win::FindQuiet(hwnd);
          if (w && !IsPopupLike(*w) && GetActiveWindow() != hwnd && IsWindowEnabled(hwnd)) {
            B().activeSeen = hwnd;
            SetActiveWindow(hwnd);
          }
          break;
        }
        case SDL_WINDOWEVENT_FOCUS_LOST:
          *focusLost = true;
          break;
        default:
          break;
      }
      break;
    }
    case SDL_MOUSEMOTION:
      ToScreen(HwndOf(e.motion.windowID), e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int32_t button = e.button.button == SDL_BUTTON_LEFT    ? 0
                             : e.button.button == SDL_BUTTON_RIGHT ? 1
                             : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                    : -1;
      if (button < 0) break;
      ToScreen(HwndOf(e.button.windowID), e.button.x, e.button.y);
      WinInputMouseButton(button, e.type == SDL_MOUSEBUTTONDOWN);
      break;
    }
    case SDL_MOUSEWHEEL: {
      // Upward (away from the user) is positive; a flipped wheel says so.
      int32_t notches = e.wheel.y;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      if (notches != 0) WinInputMouseWheel(notches * WHEEL_DELTA);
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (const UINT vk = KeyOf(e.key.keysym.sym)) WinInputKey(vk, e.type == SDL_KEYDOWN);
      break;
    case SDL_DROPBEGIN:
      B().dropped.clear();
      break;
    case SDL_DROPFILE:
      if (e.drop.file) B().dropped.push_back(FromUtf8(e.drop.file));
      break;
    case SDL_DROPTEXT:
      // Text dragged from another program is a drag of data, dropped where the pointer is.
      if (e.drop.file) {
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        auto* data = new HeldDataObject;
        data->SetText(FromUtf8(e.drop.file));
        DragDataAtPoint(POINT{x, y}, data, 0);
        data->Release();
      }
      break;
    case SDL_DROPCOMPLETE: {
      // The display names no drop point: the pointer is where the drop happened.
      int x = 0, y = 0;
      SDL_GetGlobalMouseState(&x, &y);
      DropFilesAtPoint(POINT{x, y}, B().dropped);
      B().dropped.clear();
      break;
    }
    case SDL_QUIT:
      // SDL turns SIGTERM and SIGINT into this: the program ends as when the
      // display goes away, through its normal shut-down.
      PostQuitMessage(0);
      break;
    default:
      break;
  }
}

// ---- The hooks ----

uint64_t Now(void*) {
  const Backend& b = B();
  return b.base + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - b.start)
                                            .count());
}

void Poll(void*) {
  Backend& b = B();
  if (!b.running) return;
  win::SyncClock();
  Guarded([&b] {
    SDL_Event e;
    while (SDL_PollEvent(&e)) b.stash.push_back(e);
  });
  std::vector<SDL_Event> events;
  events.swap(b.stash);
  bool focusLost = false, focusGained = false;
  for (const SDL_Event& e : events) {
    if (!b.lost) Handle(e, &focusLost, &focusGained);
    FreeEventText(e);
  }
  // Focus that left every window of the program went to another program.
  if (focusLost && !focusGained && !b.lost && !SDL_GetKeyboardFocus() && GetActiveWindow()) {
    b.activeSeen = 0;
    win::ActivateInternal(0, WA_INACTIVE);
  }
  Guarded(SyncWindows);
  NoteLost();
}

bool Wait(int32_t ms, void*) {
  Backend& b = B();
  // Short slices, so a display that goes away while waiting is noticed.
  constexpr int32_t kSlice = 100;
  const int32_t slice = ms < 0 ? kSlice : std::min(ms, kSlice);
  if (b.lost || !b.running) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    NoteLost();
    return false;
  }
  // Polled, not SDL_WaitEventTimeout: its wake-up message is sent on a second X
  // connection to a window the program may destroy before the server reads it, and
  // the BadWindow that comes back ends the process.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(slice);
  SDL_Event e;
  for (;;) {
    bool got = false;
    Guarded([&] { got = SDL_PollEvent(&e) != 0; });
    if (got) {
      b.stash.push_back(e);
      break;
    }
    NoteLost();
    if (b.lost || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  NoteLost();
  return !b.lost;
}

bool ScreenSize(int32_t* width, int32_t* height, void*) {
  Backend& b = B();
  SDL_Rect bounds;
  bool known = false;
  if (b.running) Guarded([&] { known = SDL_GetDisplayBounds(0, &bounds) == 0; });
  if (!known) return false;
  *width = bounds.w;
  *height = bounds.h;
  return true;
}

void Drawn(HWND root, void*) {
  auto it = B().shown.find(root);
  if (it != B().shown.end()) it->second.dirty = true;
}

void ExportText(const char* text, void*) {
  Backend& b = B();
  if (b.lost || !text) return;
  b.clipSeen = ToUtf8(text);
  Guarded([&b] { SDL_SetClipboardText(b.clipSeen.c_str()); });
}

bool ImportText(std::string* text, void*) {
  Backend& b = B();
  char* raw = nullptr;
  Guarded([&raw] {
    if (SDL_HasClipboardText()) raw = SDL_GetClipboardText();
  });
  if (!raw) return false;
  const std::string utf8 = raw;
  SDL_free(raw);
  if (utf8.empty() || utf8 == b.clipSeen) return false;
  b.clipSeen = utf8;
  *text = FromUtf8(utf8);
  return true;
}

}  // namespace

bool StartDisplayBackend() {
  Backend& b = B();
  if (b.running) return true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  // The program draws its own windows: no screen saver inhibition, no input
  // methods, and X11 even in a Wayland session (through its X server).
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Surfaces go to the X server as they are (shared memory images), without OpenGL.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Closing windows is the window system's business; SDL's quit event means a signal.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_StopTextInput();
  // Files dropped from other programs (the X drag-and-drop protocol) come as events.
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  b.anchor = SDL_CreateWindow("Zentora", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!b.anchor || !SDL_GetWindowWMInfo(b.anchor, &info) || info.subsystem != SDL_SYSWM_X11) {
    if (b.anchor) SDL_DestroyWindow(b.anchor);
    b.anchor = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  b.x = info.info.x11.display;
  XSetIOErrorHandler(OnIoError);
  XSetIOErrorExitHandler(b.x, OnIoErrorExit, nullptr);
  SurviveBrokenPipe();
  b.running = true;
  b.lost = false;
  b.quitPosted = false;
  b.start = std::chrono::steady_clock::now();
  win::SyncClock();
  b.base = win::S().clock;
  b.activeSeen = 0;
  WinDisplayHooks hooks;
  hooks.poll = Poll;
  hooks.wait = Wait;
  hooks.now = Now;
  hooks.drawn = Drawn;
  hooks.exportText = ExportText;
  hooks.importText = ImportText;
  hooks.screen = ScreenSize;
  WinSetDisplayHooks(hooks);
  return true;
}

void StopDisplayBackend() {
  Backend& b = B();
  if (!b.running) return;
  WinSetDisplayHooks(WinDisplayHooks{});
  // A lost server takes no more requests: its windows went with it, and closing
  // SDL's other connections to it would end the process in Xlib. What SDL holds
  // stays with the process.
  Guarded([&b] {
    for (auto& [hwnd, s] : b.shown) SDL_DestroyWindow(s.window);
    SDL_DestroyWindow(b.anchor);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
  });
  b.shown.clear();
  for (const SDL_Event& e : b.stash) FreeEventText(e);
  b.stash.clear();
  b.anchor = nullptr;
  b.x = nullptr;
  b.running = false;
}

bool DisplayBackendRunning() { return B().running; }
bool DisplayBackendLost() { return B().lost; }
