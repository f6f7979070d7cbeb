// Generated surfaces made by script words in the started program show shaded in the
// start view: a lathe of a rectangle about a vertical axis (a ring, whose front wall
// covers the whole band between its outer sides), and an extruded square with a
// square hole (its front cap fills the frame and leaves the hole open). Each is found
// by its pixels at places worked out by hand from the view points the script used.

#include <cmath>
#include <string>

#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;

using GeneratedViewTest = ProgramOnXvfb;

// View points (pixels from the client area's top left): the lathe's profile is the
// rectangle from (70, 30) to (90, 60), turned a full turn about the vertical line
// x = 60, so the ring spans x 30 .. 90 and y 30 .. 60. The letter is the square
// from (150, 20) to (210, 80) with the hole from (170, 40) to (190, 60), extruded 10
// view pixels' worth along the working plane's normal (the hole is made first, so
// that the outer square, made last, is selected, and the hole is added by a
// rectangle around it alone). A small square made last takes the selection, so
// that both surfaces are drawn as they are, not highlighted.
constexpr char kGeneratedScript[] =
    "long p[2]; long r[4]; real a[3]; real b[3]; long s; long k;\n"
    "p[0] = 70; p[1] = 30; s = Snap(p, a);\n"
    "p[0] = 90; p[1] = 60; s = Snap(p, b);\n"
    "k = MakeRectangle(a, b, 0); AttachObj(k, 0);\n"
    "p[0] = 60; p[1] = 20; s = Snap(p, a);\n"
    "p[0] = 60; p[1] = 70; s = Snap(p, b);\n"
    "MakeLathe(a, b, 360.0);\n"
    "p[0] = 170; p[1] = 40; s = Snap(p, a);\n"
    "p[0] = 190; p[1] = 60; s = Snap(p, b);\n"
    "k = MakeRectangle(a, b, 0); AttachObj(k, 0);\n"
    "p[0] = 150; p[1] = 20; s = Snap(p, a);\n"
    "p[0] = 210; p[1] = 80; s = Snap(p, b);\n"
    "k = MakeRectangle(a, b, 0); AttachObj(k, 0);\n"
    "r[0] = 165; r[1] = 35; r[2] = 195; r[3] = 65; SelectRect(r);\n"
    "p[0] = 150; p[1] = 20; s = Snap(p, a);\n"
    "p[0] = 160; p[1] = 20; s = Snap(p, b);\n"
    "MakeExtrude(a, b);\n"
    "p[0] = 5; p[1] = 85; s = Snap(p, a);\n"
    "p[0] = 9; p[1] = 89; s = Snap(p, b);\n"
    "k = MakeRectangle(a, b, 0); AttachObj(k, 0);\n"
    "ViewStyle(16);\n";

// How many pixels within `r` of (x, y) (a square) differ from the view's white.
int32_t GeneratedInk(const GdiImage& shot, double x, double y, int32_t r) {
  const auto cx = static_cast<int32_t>(std::lround(x)), cy = static_cast<int32_t>(std::lround(y));
  int32_t ink = 0;
  for (int32_t dy = -r; dy <= r; ++dy)
    for (int32_t dx = -r; dx <= r; ++dx) ink += shot.At(cx + dx, cy + dy) != kWhite ? 1 : 0;
  return ink;
}

TEST_F(GeneratedViewTest, ALatheAndAnExtrudedLetterWithAHoleShowShaded) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, kGeneratedScript));
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };
  RECT view{};
  // The view is looked for until its picture has its full width: the window opens
  // and grows in steps. Its height is not measured: the shapes may already stand in
  // the column the search walks down.
  ASSERT_TRUE(Await([&] { return FindActiveView(screen(), &view) && view.right - view.left >= 230; }))
      << "no active view of full width";
  const double ox = view.left, oy = view.top;
  // Shaded once the middle of the ring's front wall, on its axis, is filled.
  ASSERT_TRUE(Await([&] { return GeneratedInk(screen(), ox + 60, oy + 45, 3) == 49; }, 30))
      << "the lathe did not show shaded";
  const GdiImage shot = screen();
  struct Probe {
    const char* what;
    double x, y;
    int32_t r;
    bool filled;  // every pixel of the square is ink (else: none is)
  };
  const Probe probes[] = {
      {"ring, left of the axis", 40, 45, 4, true},
      {"ring, on the axis", 60, 45, 4, true},
      {"ring, right of the axis", 80, 45, 4, true},
      {"above the ring", 60, 15, 3, false},
      {"left of the ring", 15, 45, 3, false},
      {"between the ring and the letter", 120, 45, 3, false},
      {"letter, left side", 160, 50, 4, true},
      {"letter, right side", 200, 50, 4, true},
      {"letter, top", 180, 30, 4, true},
      {"letter, bottom", 180, 70, 4, true},
      {"the letter's hole", 180, 50, 4, false},
      {"right of the letter", 228, 50, 3, false},
  };
  for (const Probe& p : probes) {
    const int32_t all = (2 * p.r + 1) * (2 * p.r + 1);
    EXPECT_EQ(GeneratedInk(shot, ox + p.x, oy + p.y, p.r), p.filled ? all : 0) << p.what << " at " << p.x << ", " << p.y;
  }
  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
