// Text typed with "AddText" in the default face (DejaVu Sans) becomes curves that
// extrude into a solid letter shown shaded in the start view. The letter "I" is one
// rectangle: in DejaVu Sans it spans 201 .. 403 across and 0 .. 1493 up of a 2048
// em, and a text height of one inch (the cell, 2384 of the em) at the view's 72
// pixels an inch makes the em 61.85 pixels. From the text point (60, 80) in view
// pixels the letter therefore spans x 66.1 .. 72.2 and y 34.9 .. 80.

#include <cmath>
#include <string>

#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;

using TextViewTest = ProgramOnXvfb;

// The face left empty takes the default text font; a small square made last takes
// the selection so that the letter is drawn as it is, not highlighted.
constexpr char kTextViewScript[] =
    "long p[2]; long r[4]; real a[3]; real b[3]; long s; long k; char t[2]; char f[2];\n"
    "t[0] = 73; t[1] = 0; f[0] = 0;\n"
    "p[0] = 60; p[1] = 80; s = Snap(p, a);\n"
    "SetFontAttrib(f, 0, 1.0);\n"
    "k = AddText(a, t);\n"
    "r[0] = 40; r[1] = 20; r[2] = 100; r[3] = 100; SelectRect(r);\n"
    "p[0] = 60; p[1] = 80; s = Snap(p, a);\n"
    "p[0] = 70; p[1] = 80; s = Snap(p, b);\n"
    "MakeExtrude(a, b);\n"
    "p[0] = 5; p[1] = 85; s = Snap(p, a);\n"
    "p[0] = 9; p[1] = 89; s = Snap(p, b);\n"
    "k = MakeRectangle(a, b, 0); AttachObj(k, 0);\n"
    "ViewStyle(16);\n";

// How many pixels within `r` of (x, y) (a square) differ from the view's white.
int32_t TextViewInk(const GdiImage& shot, double x, double y, int32_t r) {
  const auto cx = static_cast<int32_t>(std::lround(x)), cy = static_cast<int32_t>(std::lround(y));
  int32_t ink = 0;
  for (int32_t dy = -r; dy <= r; ++dy)
    for (int32_t dx = -r; dx <= r; ++dx) ink += shot.At(cx + dx, cy + dy) != kWhite ? 1 : 0;
  return ink;
}

TEST_F(TextViewTest, ExtrudedTextShowsAsASolidLetter) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7, kTextViewScript));
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(screen(), &view) && view.right - view.left >= 230; }))
      << "no active view of full width";
  const double ox = view.left, oy = view.top;
  ASSERT_TRUE(Await([&] { return TextViewInk(screen(), ox + 69, oy + 58, 2) == 25; }, 30))
      << "the letter did not show shaded";
  const GdiImage shot = screen();
  struct Probe {
    const char* what;
    double x, y;
    int32_t r;
    bool filled;  // every pixel of the square is ink (else: none is)
  };
  const Probe probes[] = {
      {"letter, upper part", 69, 42, 2, true},
      {"letter, lower part", 69, 74, 2, true},
      {"above the letter", 69, 25, 3, false},
      {"left of the letter", 56, 58, 3, false},
      {"right of the letter", 84, 58, 3, false},
  };
  for (const Probe& p : probes) {
    const int32_t all = (2 * p.r + 1) * (2 * p.r + 1);
    EXPECT_EQ(TextViewInk(shot, ox + p.x, oy + p.y, p.r), p.filled ? all : 0) << p.what << " at " << p.x << ", " << p.y;
  }
  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
