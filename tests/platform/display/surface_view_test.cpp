// A patch surface made by script shows in the start view: a cube built by
// "CreateCube" about a point of the view, its edges where the script put them and the
// view white around it, its front face filled with one shade.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;

using SurfaceViewTest = ProgramOnXvfb;

// The points below count from a corner 255 pixels left of and 170 above the view's
// middle (a picture of 512 by 342 pixels about the same middle), so that the cube
// stands where it stands in such a picture whatever the view's size. The cube's centre
// is the point (150, 50) on the working plane and its edge twice the distance to the
// point 25 pixels to the right: 50 pixels, so its faces across the view run from
// (125, 25) to (175, 75), the near one a little larger in a perspective view, the far
// one a little smaller.
constexpr char kCubeScript[] =
    "long r[4]; long p[2]; real c[3]; real e[3]; real d; long s; long x; long y;\n"
    "GetViewRect(r); x = (r[0] + r[2]) / 2 - 255; y = (r[1] + r[3]) / 2 - 170;\n"
    "p[0] = x + 150; p[1] = y + 50; s = Snap(p, c);\n"
    "p[0] = x + 175; p[1] = y + 50; s = Snap(p, e);\n"
    "d = 2 * Sqrt((e[0] - c[0]) * (e[0] - c[0]) + (e[1] - c[1]) * (e[1] - c[1]) + (e[2] - c[2]) * (e[2] - c[2]));\n"
    "CreateCube(c, d);\n";

TEST_F(SurfaceViewTest, ACubeMadeByScriptShowsWhereTheScriptPutIt) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, kCubeScript));
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };
  RECT view{};
  ASSERT_TRUE(Await([&] {
    return FindActiveView(screen(), &view) && view.right - view.left >= 260 && view.bottom - view.top >= 100;
  })) << "no active view of full size";
  const int32_t ox = view.left + (view.right - view.left - 1) / 2 - 255, oy = view.top + (view.bottom - view.top - 1) / 2 - 170;
  ASSERT_TRUE(Await([&] { return InkNear(screen(), ox + 130, ox + 170, oy + 25) >= 35; })) << "the cube did not show";
  const GdiImage shot = screen();
  // Every row between the top and bottom edges has ink within 3 pixels of the left
  // and the right edge, every column between the sides at the top and the bottom.
  const auto inkAround = [&](int32_t x, int32_t y) {
    for (int32_t dy = -3; dy <= 3; ++dy)
      for (int32_t dx = -3; dx <= 3; ++dx)
        if (shot.At(ox + x + dx, oy + y + dy) != kWhite) return true;
    return false;
  };
  for (int32_t t = 32; t <= 68; t += 4) {
    EXPECT_TRUE(inkAround(125, t)) << "left edge at " << t;
    EXPECT_TRUE(inkAround(175, t)) << "right edge at " << t;
    EXPECT_TRUE(inkAround(t + 100, 25)) << "top edge at " << t + 100;
    EXPECT_TRUE(inkAround(t + 100, 75)) << "bottom edge at " << t + 100;
  }
  // The view is shaded: inside the front face (the side faces are seen edge on) one
  // flat shade fills the face but for the selected cube's highlighted facet edges, and
  // well away from the cube the view stays white.
  std::map<uint32_t, int32_t> colours;
  int32_t inside = 0;
  for (int32_t y = 35; y <= 65; y += 3)
    for (int32_t x = 135; x <= 165; x += 3) {
      EXPECT_NE(shot.At(ox + x, oy + y), kWhite) << x << ", " << y;
      ++inside;
      ++colours[shot.At(ox + x, oy + y)];
    }
  int32_t shaded = 0;
  for (const auto& [colour, count] : colours) shaded = std::max(shaded, count);
  EXPECT_GE(shaded * 10, inside * 9) << "one shade fills the face";
  const int32_t away[][2] = {{60, 50}, {240, 50}, {150, 95}, {80, 95}, {230, 95}, {150, 8}};
  for (const auto& a : away) EXPECT_EQ(shot.At(ox + a[0], oy + a[1]), kWhite) << a[0] << ", " << a[1];

  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
