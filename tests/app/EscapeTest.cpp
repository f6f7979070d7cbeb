// Escape in the started program: it stops a runaway script (the keys typed ahead go
// with the cancelled operation), and keys kept by a look that found no Escape reach
// their windows afterwards.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/app/AppTestSupport.h"
#include "model/EscapeCheck.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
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

}  // namespace
