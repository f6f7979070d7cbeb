// The trace window on a virtual X display: with the profile's trace destination the
// window, a trace line produced by a script run in the started program shows in it,
// drawn in the system's fixed font.

#include <X11/keysym.h>

#include "platform/win/Gdi.h"
#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;

// Switching the interface's edit mode on and off again from a script sets the shared
// global twice, which the first trace switch traces.
constexpr char kTraceWindowScript[] = "DoCommand(62);\nDoCommand(62);\n";
constexpr char kTraceWindowLine[] = "GlobVars: Set Global::editUI by PModlApp, value = F";

// The line as the program draws it: the system fixed font, black on white; true at
// the pixels of ink.
struct InkMask {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<bool> ink;
  bool At(int32_t x, int32_t y) const { return ink[static_cast<size_t>(y) * width + x]; }
};

InkMask RenderTraceLine(const char* text) {
  InkMask mask;
  const HDC dc = CreateCompatibleDC(0);
  const HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
  TEXTMETRIC metrics;
  GetTextMetrics(dc, &metrics);
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  mask.width = static_cast<int32_t>(metrics.tmAveCharWidth) * length;
  mask.height = static_cast<int32_t>(metrics.tmHeight);
  const HBITMAP bitmap = CreateCompatibleBitmap(dc, mask.width, mask.height);
  const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  TextOut(dc, 0, 0, text, length);
  GdiImage image;
  GdiTestCaptureDC(dc, &image);
  SelectObject(dc, oldBitmap);
  SelectObject(dc, oldFont);
  DeleteObject(bitmap);
  DeleteDC(dc);
  mask.ink.resize(static_cast<size_t>(mask.width) * mask.height);
  for (int32_t y = 0; y < mask.height && y < image.height; ++y)
    for (int32_t x = 0; x < mask.width && x < image.width; ++x)
      mask.ink[static_cast<size_t>(y) * mask.width + x] = Luminance(image.At(x, y)) < 128;
  return mask;
}

// Whether the line stands somewhere in the shot, at its left edge (give or take the
// frame), all but a few pixels matching.
bool ShowsTraceLine(const GdiImage& shot, const InkMask& line) {
  int32_t inked = 0;
  for (bool b : line.ink) inked += b ? 1 : 0;
  if (inked < 50) return false;
  const int32_t allowed = static_cast<int32_t>(line.ink.size()) / 100;
  for (int32_t x0 = 0; x0 <= 12 && x0 + line.width <= shot.width; ++x0) {
    for (int32_t y0 = 0; y0 + line.height <= shot.height; ++y0) {
      int32_t wrong = 0;
      for (int32_t y = 0; y < line.height && wrong <= allowed; ++y)
        for (int32_t x = 0; x < line.width && wrong <= allowed; ++x)
          wrong += (Luminance(shot.At(x0 + x, y0 + y)) < 128) != line.At(x, y) ? 1 : 0;
      if (wrong <= allowed) return true;
    }
  }
  return false;
}

using TraceWindowTest = ProgramOnXvfb;

TEST_F(TraceWindowTest, ALineAScriptTracedShowsInTheTraceWindow) {
  {
    std::ofstream profile(config_ / "zentora.ini");
    profile << "[Zentora]\nTraceDest=window\nTraceSubs=T\n";
    ASSERT_TRUE(profile.good());
  }
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, kTraceWindowScript));
  Window trace = 0;
  RECT where{};
  ASSERT_TRUE(Await([&] { return FindTopLevel("Zentora Trace", &trace, &where); })) << "no trace window";
  // Made before the main frame, it lies under it: the person brings it to the front
  // (a window manager's part; the test does it).
  XRaiseWindow(x_, trace);
  XSync(x_, False);
  const InkMask line = RenderTraceLine(kTraceWindowLine);
  ASSERT_GT(line.width, 0);
  const auto shows = [&] {
    FindTopLevel("Zentora Trace", &trace, &where);
    return ShowsTraceLine(Grab(where), line);
  };
  bool found = Await(shows, 10);
  // Lines traced after it may have pushed it up: the person clicks into the window
  // and scrolls back with Page Up.
  if (!found) Click((where.left + where.right) / 2, (where.top + where.bottom) / 2);
  for (int page = 0; page < 8 && !found; ++page) {
    const KeyCode code = XKeysymToKeycode(x_, XK_Prior);
    XTestFakeKeyEvent(x_, code, True, CurrentTime);
    XTestFakeKeyEvent(x_, code, False, CurrentTime);
    XSync(x_, False);
    found = Await(shows, 2);
  }
  EXPECT_TRUE(found) << "the trace window does not show the script's line";

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
