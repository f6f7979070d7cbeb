// The start document's view on a virtual X display: a line made by a script run in
// the started program shows in the view, and real clicks select and deselect it.

#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;

using DocViewTest = ProgramOnXvfb;

// A line from (40, 60) to (200, 60) of the view, made by the script words the line
// tool uses: the points snapped onto the working plane, which the start view shows
// face on.
constexpr char kLineScript[] =
    "long p[2]; real a[3]; real b[3]; long s;\n"
    "p[0] = 40; p[1] = 60; s = Snap(p, a);\n"
    "p[0] = 200; p[1] = 60; s = Snap(p, b);\n"
    "MakeLine(a, b);\n";

TEST_F(DocViewTest, AScriptLineShowsAndRealClicksSelectIt) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(6, kLineScript));
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(screen(), &view); })) << "no active view";
  const int32_t x0 = view.left + 40, x1 = view.left + 200, y = view.top + 60;
  const int32_t inside = x1 - x0 - 8;  // the columns clear of the line's ends
  ASSERT_TRUE(Await([&] { return InkNear(screen(), x0 + 4, x1 - 4, y) == inside + 1; }))
      << "the script's line did not show: " << InkNear(screen(), x0 + 4, x1 - 4, y);
  GdiImage shot = screen();
  EXPECT_EQ(InkNear(shot, x0 - 30, x0 - 10, y), 0) << "the line starts too early";
  EXPECT_EQ(InkNear(shot, x1 + 10, x1 + 30, y), 0) << "the line goes on too far";
  EXPECT_EQ(InkNear(shot, x0 + 4, x1 - 4, y + 20), 0) << "ink away from the line";
  const int32_t probe = (x0 + x1) / 2;
  const uint32_t made = InkColour(shot, probe, y);

  // A click on empty ground clears the selection the new line had; a click on the
  // line selects it again and it shows as it did when made.
  Click(probe, y + 30);
  ASSERT_TRUE(Await([&] { return InkColour(screen(), probe, y) != made; })) << "the line stayed highlighted";
  const uint32_t plain = InkColour(screen(), probe, y);
  // Plain, it shows dark on the white view, unlike the light grid of the working plane.
  EXPECT_LT(Luminance(plain), 128) << std::hex << plain;
  Click(probe, y);
  EXPECT_TRUE(Await([&] { return InkColour(screen(), probe, y) == made; }))
      << "the clicked line is not highlighted: " << std::hex << InkColour(screen(), probe, y);

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
