// Escape in the started program: it stops a runaway script (the keys typed ahead go
// with the cancelled operation), and keys kept by a look that found no Escape reach
// their windows afterwards, also when a menu being tracked is waiting for them.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/app/AppTestSupport.h"
#include "model/EscapeCheck.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/win/Win.h"
#include "platform/win/WinHooks.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "script/ScriptLanguage.h"

namespace {

using EscapeTest = StartedProgramTest;

int32_t gKeysSeen = 0;
LRESULT KeyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_KEYDOWN && wParam == 'A') ++gKeysSeen;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(EscapeTest, EscapeStopsARunawayScriptAndKeptKeysArePostedAgain) {
  gKeysSeen = 0;
  EXPECT_EQ(Run("", [](Applicat* app) {
              CloseStartWindows(app);
              EXPECT_NE(GetEscapeOps(), nullptr);
              WNDCLASS wc{};
              wc.lpfnWndProc = KeyProc;
              wc.hInstance = 1;
              wc.lpszClassName = "EscapeTestKeys";
              RegisterClass(&wc);
              const HWND keys = CreateWindowEx(0, "EscapeTestKeys", "keys", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, 1, nullptr);
              PostMessage(keys, WM_KEYDOWN, 'A', 0);
              PostMessage(keys, WM_KEYDOWN, VK_ESCAPE, 0);
              const char* text = "void spin() { long i; i = 0; while (i < 1) { i = i * 1; } } spin();";
              RunScriptText(text, static_cast<int32_t>(std::strlen(text)));
              ErrRecord record;
              EXPECT_NE(ErrGet(kErrScript, &record), 0);
              EXPECT_EQ(record.code, kScrErrInterrupted);
              IntrprtClearError();
              // Keys typed ahead of a cancelled operation go with it.
              MSG peek{};
              EXPECT_FALSE(PeekMessage(&peek, 0, 0, 0, PM_NOREMOVE));
              // The next script is not stopped by the same key.
              const char* fine = "void fine() { long i; i = 6 * 7; } fine();";
              RunScriptText(fine, static_cast<int32_t>(std::strlen(fine)));
              EXPECT_EQ(ErrGet(kErrScript, &record), 0) << record.code << " " << IntrprtMessage();
              EXPECT_EQ(gKeysSeen, 0);
              // A look at the keys that finds no Escape keeps the others, and they
              // reach their window once the loop runs again.
              ResetEscapeState();
              PostMessage(keys, WM_KEYDOWN, 'A', 0);
              EXPECT_EQ(CheckEscape(), 0);
              EXPECT_FALSE(PeekMessage(&peek, 0, 0, 0, PM_NOREMOVE));
              int32_t code = 0;
              app->RunUntilIdle(&code);
              EXPECT_EQ(gKeysSeen, 1);
              DestroyWindow(keys);
              return 0;
            }),
            0);
}

// A window with a File menu whose drawing looks at the keys, as a long redraw does.
constexpr UINT kEscapeTestDraw = WM_USER + 1;
UINT gMenuChosen = 0;
LRESULT MenuDrawProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kEscapeTestDraw) {
    ResetEscapeState();
    EXPECT_EQ(CheckEscape(), 0);
    return 0;
  }
  if (msg == WM_COMMAND) gMenuChosen = LOWORD(wParam);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Keys typed ahead into a menu that is opening while a view draws: the drawing takes
// them out to look for Escape, and the menu still gets them, in their order.
TEST_F(EscapeTest, KeysTypedAheadIntoAnOpeningMenuReachItWhileADrawingLooksAtThem) {
  gMenuChosen = 0;
  EXPECT_EQ(Run("", [](Applicat* app) {
              CloseStartWindows(app);
              WNDCLASS wc{};
              wc.lpfnWndProc = MenuDrawProc;
              wc.hInstance = 1;
              wc.lpszClassName = "EscapeTestMenu";
              RegisterClass(&wc);
              const HWND frame =
                  CreateWindowEx(0, "EscapeTestMenu", "menu", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, 0, 0, 1, nullptr);
              const HMENU file = CreatePopupMenu();
              AppendMenu(file, MF_STRING, 101, "&One");
              AppendMenu(file, MF_STRING, 102, "&Two");
              AppendMenu(file, MF_STRING, 103, "&Three");
              const HMENU bar = CreateMenu();
              AppendMenu(bar, MF_POPUP, static_cast<UINT_PTR>(file), "&File");
              SetMenu(frame, bar);
              ShowWindow(frame, SW_SHOW);
              SetActiveWindow(frame);
              SetFocus(frame);
              // Down, Down, Return typed while the view is drawing: the menu opens on One.
              for (UINT vk : {VK_DOWN, VK_DOWN, VK_RETURN}) {
                WinInputKey(vk, true);
                WinInputKey(vk, false);
              }
              PostMessage(frame, kEscapeTestDraw, 0, 0);
              SendMessage(frame, WM_SYSCOMMAND, SC_KEYMENU, 'f');
              int32_t code = 0;
              app->RunUntilIdle(&code);
              EXPECT_EQ(gMenuChosen, 103u);
              DestroyWindow(frame);
              return 0;
            }),
            0);
}

}  // namespace
