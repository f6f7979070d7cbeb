#pragma once
// A clean window system per test and a window class that logs what it receives.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/win/Win.h"
#include "platform/win/WinHooks.h"
#include "platform/win/WinTest.h"

namespace wintest {

struct Logged {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

inline std::vector<Logged>& Log() {
  static std::vector<Logged> log;
  return log;
}

// Superclasses: the logged class name and the procedure it passes on to.
inline std::map<std::string, WNDPROC>& BaseProcs() {
  static std::map<std::string, WNDPROC> procs;
  return procs;
}

inline LRESULT LogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Log().push_back(Logged{hwnd, msg, wParam, lParam});
  char name[32] = {};
  GetClassName(hwnd, name, sizeof name);
  auto it = BaseProcs().find(name);
  if (it != BaseProcs().end()) return CallWindowProc(it->second, hwnd, msg, wParam, lParam);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Registers `name` with the logging procedure, passing on to `base` (a system
// class) when given, with its style plus double clicks.
inline ATOM RegisterLogged(const char* name, const char* base = nullptr, UINT style = CS_DBLCLKS) {
  WNDCLASS wc;
  if (base) {
    if (!GetClassInfo(0, base, &wc)) return 0;
    BaseProcs()[name] = wc.lpfnWndProc;
    wc.style |= CS_DBLCLKS;
    wc.cbWndExtra += 4;
  } else {
    wc.style = style;
  }
  wc.lpfnWndProc = LogProc;
  wc.lpszClassName = name;
  wc.hInstance = 1;
  return RegisterClass(&wc);
}

inline std::vector<UINT> MessagesOf(HWND hwnd) {
  std::vector<UINT> out;
  for (const Logged& l : Log())
    if (l.hwnd == hwnd) out.push_back(l.msg);
  return out;
}

class WinTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrInit(1);
    MemInit();
    WinReset();
    Log().clear();
    BaseProcs().clear();
    ASSERT_NE(RegisterLogged("TestWnd"), 0);
  }
  void TearDown() override {
    WinReset();
    Log().clear();
    MemQuit();
    ErrQuit();
  }
  static HWND Top(const char* title = "Top", DWORD style = WS_OVERLAPPEDWINDOW, int32_t x = 100, int32_t y = 100,
                  int32_t w = 400, int32_t h = 300) {
    return CreateWindowEx(0, "TestWnd", title, style, x, y, w, h, 0, 0, 1, nullptr);
  }
  static HWND Child(HWND parent, UINT id, int32_t x, int32_t y, int32_t w, int32_t h, const char* cls = "TestWnd",
                    DWORD style = WS_CHILD | WS_VISIBLE) {
    return CreateWindowEx(0, cls, "", style, x, y, w, h, parent, id, 1, nullptr);
  }
  static POINT ScreenOf(HWND hwnd, int32_t x, int32_t y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    return p;
  }
};

}  // namespace wintest
