// A trimmed surface shows its hole in the start view: a flat skin between two lines
// across the view, a circle projected onto it and the surface trimmed by it, picked
// outside the circle; the view is white inside the circle and shaded around it.

#include <cmath>
#include <string>

#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;

using TrimmedViewTest = ProgramOnXvfb;

// View points (pixels from the client area's top left): the skin spans x 100 .. 220
// and y 20 .. 80; the circle's centre is (160, 50), its radius 20. The normal is
// worked out from the view's right and up directions, as the working plane lies.
constexpr char kTrimmedScript[] =
    "long p[2]; long r[4]; real a[3]; real b[3]; real c[3]; real e[3]; real u[3];\n"
    "real x[3]; real y[3]; real n[3]; real q[3]; long s; long k;\n"
    "p[0] = 100; p[1] = 20; s = Snap(p, a);\n"
    "p[0] = 220; p[1] = 20; s = Snap(p, b);\n"
    "MakeLine(a, b);\n"
    "p[0] = 100; p[1] = 80; s = Snap(p, a);\n"
    "p[0] = 220; p[1] = 80; s = Snap(p, b);\n"
    "MakeLine(a, b);\n"
    "r[0] = 95; r[1] = 15; r[2] = 225; r[3] = 25; SelectRect(r);\n"
    "s = SkinSelectedSet(0);\n"
    "p[0] = 160; p[1] = 50; s = Snap(p, c);\n"
    "p[0] = 180; p[1] = 50; s = Snap(p, e);\n"
    "p[0] = 160; p[1] = 30; s = Snap(p, u);\n"
    "x[0] = e[0] - c[0]; x[1] = e[1] - c[1]; x[2] = e[2] - c[2];\n"
    "y[0] = u[0] - c[0]; y[1] = u[1] - c[1]; y[2] = u[2] - c[2];\n"
    "n[0] = x[1] * y[2] - x[2] * y[1]; n[1] = x[2] * y[0] - x[0] * y[2]; n[2] = x[0] * y[1] - x[1] * y[0];\n"
    "MakeCtrCircle(c, e, n);\n"
    "ViewStyle(16);\n"
    "RedrawView();\n"
    "p[0] = 110; p[1] = 30; s = Snap(p, q);\n"
    "ProjectSelected(0, n);\n"
    "p[0] = 110; p[1] = 30; s = Snap(p, q);\n"
    "TrimSurface(p);\n"

    "p[0] = 5; p[1] = 85; s = Snap(p, a);\n"
    "p[0] = 9; p[1] = 89; s = Snap(p, b);\n"
    "k = MakeRectangle(a, b, 0); AttachObj(k, 0);\n";

int32_t TrimmedInk(const GdiImage& shot, double x, double y, int32_t r) {
  const auto cx = static_cast<int32_t>(std::lround(x)), cy = static_cast<int32_t>(std::lround(y));
  int32_t ink = 0;
  for (int32_t dy = -r; dy <= r; ++dy)
    for (int32_t dx = -r; dx <= r; ++dx) ink += shot.At(cx + dx, cy + dy) != kWhite ? 1 : 0;
  return ink;
}

TEST_F(TrimmedViewTest, APlaneTrimmedByACircleShowsTheHole) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, kTrimmedScript));
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(screen(), &view) && view.right - view.left >= 230; }))
      << "no active view of full width";
  const double ox = view.left, oy = view.top;
  // Shaded once the sheet left of the circle is filled.
  ASSERT_TRUE(Await([&] { return TrimmedInk(screen(), ox + 120, oy + 50, 3) == 49; }, 30))
      << "the sheet did not show shaded";
  // The hole opens once its middle is white.
  EXPECT_TRUE(Await([&] { return TrimmedInk(screen(), ox + 160, oy + 50, 5) == 0; }, 15))
      << "no hole in the middle of the circle";
  const GdiImage shot = screen();
  struct Probe {
    const char* what;
    double x, y;
    int32_t r;
    bool filled;
  };
  const Probe probes[] = {
      {"sheet, left of the circle", 120, 50, 3, true},
      {"sheet, right of the circle", 200, 50, 3, true},
      {"sheet, below the circle", 160, 75, 2, true},
      {"sheet, above the circle", 160, 25, 2, true},
      {"hole, middle", 160, 50, 8, false},
      {"hole, towards its left", 148, 50, 3, false},
      {"hole, towards its top", 160, 38, 3, false},
      {"view, beside the sheet", 240, 50, 3, false},
  };
  for (const Probe& p : probes) {
    const int32_t side = 2 * p.r + 1;
    const int32_t ink = TrimmedInk(shot, ox + p.x, oy + p.y, p.r);
    EXPECT_EQ(ink, p.filled ? side * side : 0) << p.what;
  }
  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
