// Shapes made by script words in the started program show in the start view: a
// circle, a quarter arc, a rectangle and a hexagon, each found by its pixels at
// places worked out by hand from the view points the script used.

#include <cmath>
#include <string>

#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;

using ShapesViewTest = ProgramOnXvfb;

// View points (pixels from the client area's top left) of the four shapes: the
// circle about (35, 45) and the arc about (100, 45), both of radius 25; the
// rectangle from (150, 20) to (200, 70); the hexagon about (245, 45) with a corner at
// (270, 45). The normal is worked out from the view's right and up directions, so
// the arc turns counter-clockwise on the screen: from its start right of the centre
// up to its end above it.
constexpr char kShapesScript[] =
    "long p[2]; real c[3]; real e[3]; real u[3]; real x[3]; real y[3]; real n[3]; real a[3]; real b[3];\n"
    "long s; long k;\n"
    "p[0] = 35; p[1] = 45; s = Snap(p, c);\n"
    "p[0] = 60; p[1] = 45; s = Snap(p, e);\n"
    "p[0] = 35; p[1] = 20; s = Snap(p, u);\n"
    "x[0] = e[0] - c[0]; x[1] = e[1] - c[1]; x[2] = e[2] - c[2];\n"
    "y[0] = u[0] - c[0]; y[1] = u[1] - c[1]; y[2] = u[2] - c[2];\n"
    "n[0] = x[1] * y[2] - x[2] * y[1]; n[1] = x[2] * y[0] - x[0] * y[2]; n[2] = x[0] * y[1] - x[1] * y[0];\n"
    "MakeCtrCircle(c, e, n);\n"
    "p[0] = 100; p[1] = 45; s = Snap(p, c);\n"
    "p[0] = 125; p[1] = 45; s = Snap(p, a);\n"
    "p[0] = 100; p[1] = 20; s = Snap(p, b);\n"
    "MakeCtrArc(c, a, b, n);\n"
    "p[0] = 150; p[1] = 20; s = Snap(p, a);\n"
    "p[0] = 200; p[1] = 70; s = Snap(p, b);\n"
    "k = MakeRectangle(a, b, 0); AttachObj(k, 0);\n"
    "p[0] = 245; p[1] = 45; s = Snap(p, c);\n"
    "p[0] = 270; p[1] = 45; s = Snap(p, a);\n"
    "k = MakeNgon(c, a, 6, 0); AttachObj(k, 0);\n";

// Whether any pixel within `r` of (x, y) (a square) differs from the view's white.
bool InkAround(const GdiImage& shot, double x, double y, int32_t r) {
  const auto cx = static_cast<int32_t>(std::lround(x)), cy = static_cast<int32_t>(std::lround(y));
  for (int32_t dy = -r; dy <= r; ++dy)
    for (int32_t dx = -r; dx <= r; ++dx)
      if (shot.At(cx + dx, cy + dy) != kWhite) return true;
  return false;
}

TEST_F(ShapesViewTest, ACircleAnArcARectangleAndAHexagonShowWhereTheScriptPutThem) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, kShapesScript));
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(screen(), &view); })) << "no active view";
  ASSERT_GE(view.right - view.left, 280);
  ASSERT_GE(view.bottom - view.top, 80);
  const double ox = view.left, oy = view.top;
  // The last shape made is on the screen once the hexagon's top side is.
  ASSERT_TRUE(Await([&] { return InkNear(screen(), view.left + 236, view.left + 254, view.top + 23) == 19; }))
      << "the hexagon did not show";
  const GdiImage shot = screen();
  struct Probe {
    const char* what;
    double x, y;
    int32_t r;
    bool ink;
  };
  const double d = 25 / std::sqrt(2.0);  // a radius of 25 at 45 degrees
  const double h = 25 * std::sqrt(3.0) / 2;  // the hexagon's corners above and below its centre
  const Probe probes[] = {
      {"circle, right", 60, 45, 2, true},
      {"circle, left", 10, 45, 2, true},
      {"circle, top", 35, 20, 2, true},
      {"circle, bottom", 35, 70, 2, true},
      {"circle, lower left", 35 - d, 45 + d, 2, true},
      {"circle's inside", 35, 45, 8, false},
      {"arc's start", 125, 45, 2, true},
      {"arc's end", 100, 20, 2, true},
      {"arc's middle", 100 + d, 45 - d, 2, true},
      // The three quarters the arc does not take, and its inside.
      {"left of the arc", 75, 45, 3, false},
      {"upper left of the arc", 100 - d, 45 - d, 3, false},
      {"lower left of the arc", 100 - d, 45 + d, 3, false},
      {"below the arc", 100, 70, 3, false},
      {"lower right of the arc", 100 + d, 45 + d, 3, false},
      {"rectangle, left side", 150, 45, 2, true},
      {"rectangle, right side", 200, 45, 2, true},
      {"rectangle's inside", 175, 45, 12, false},
      {"between rectangle and hexagon", 210, 45, 4, false},
      {"hexagon, right corner", 270, 45, 2, true},
      {"hexagon, left corner", 220, 45, 2, true},
      {"hexagon, lower right corner", 257.5, 45 + h, 2, true},
      // The middle of the side from the right corner up, and the point a circle
      // through the corners would pass 3.3 pixels further out.
      {"hexagon, a slanted side", 245 + h * std::sqrt(3.0) / 2, 45 - h / 2, 1, true},
      {"outside the hexagon's side", 245 + h, 45 - 12.5, 1, false},
      {"hexagon's inside", 245, 45, 10, false},
  };
  for (const Probe& p : probes)
    EXPECT_EQ(InkAround(shot, ox + p.x, oy + p.y, p.r), p.ink) << p.what << " at " << p.x << ", " << p.y;
  // Straight sides: every column along the rectangle's top and bottom and along the
  // hexagon's bottom holds ink.
  EXPECT_EQ(InkNear(shot, view.left + 154, view.left + 196, view.top + 20), 43) << "rectangle, top";
  EXPECT_EQ(InkNear(shot, view.left + 154, view.left + 196, view.top + 70), 43) << "rectangle, bottom";
  EXPECT_EQ(InkNear(shot, view.left + 236, view.left + 254, view.top + 67), 19) << "hexagon, bottom";

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
