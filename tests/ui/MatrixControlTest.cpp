// The orientation control: the ball and the face of the cube turned toward the
// viewer as drawn, and a drag that turns the bound matrix's rotation while its row
// scales and translation stay.
#include <cmath>
#include <cstring>
#include <vector>

#include "ControlsTestSupport.h"
#include "platform/korvath/Rotation.h"
#include "ui/EMatrix.h"

namespace uitest {
namespace {

const char* const kBall =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  item Ball\n    kind matrix\n    bounds 10 10 109 109\n  end\n"
    "end\n";

class MatrixControl : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    LoadPane(kBall);
    for (int32_t i = 0; i < 16; ++i) matrix[i] = i % 5 == 0 ? 1 : 0;
    ASSERT_GE(AddNote(notify, "ball", matrix, MakeTag("MATX")), 0);
    HookUpItem(ItemNamed("Ball"), "ball");
    OpenPane();
    ball = Element<EMatrix>("Ball");
    ASSERT_NE(ball, nullptr);
  }
  void Drag(POINT from, POINT to) { DragWithin(ball->window, from, to); }

  double matrix[16] = {};
  EMatrix* ball = nullptr;
};

TEST_F(MatrixControl, ABuiltBallShowsTheFrontFaceOfTheCube) {
  int32_t parts[6];
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_EQ(VisibleModelParts(identity, true, parts, 6), 1);
  EXPECT_EQ(parts[0], 5);
  ASSERT_EQ(VisibleModelParts(identity, false, parts, 6), 1);
  EXPECT_EQ(parts[0], 1);
  // 100 x 100, s = 50: the face's border runs from (27, 27) to (72, 72); its Z mark
  // crosses the centre. The model is XOR-drawn in white on the white ball: black.
  struct Probe {
    int32_t x, y;
    COLORREF colour;
  };
  const Probe probes[] = {
      {50, 27, RGB(0, 0, 0)},       {27, 50, RGB(0, 0, 0)},       {50, 50, RGB(0, 0, 0)},
      {50, 20, RGB(255, 255, 255)}, {60, 45, RGB(255, 255, 255)}, {1, 50, RGB(0, 0, 0)},
      {0, 0, RGB(192, 192, 192)},
  };
  for (const Probe& p : probes) EXPECT_EQ(Pixel(ball->window, p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_F(MatrixControl, ADragTurnsTheRotationAndKeepsRowScalesAndTranslation) {
  struct Case {
    const char* what;
    double rows[3][3];
    double move[3];
  };
  const Case cases[] = {
      {"scale 2 and a translation", {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {1, 2, 3}},
      {"rows of scales 1, 2, 3", {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}, {0, 0, 0}},
      {"a shear", {{1, 0.5, 0}, {0, 1, 0}, {0, 0, 1}}, {-4, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t k = 0; k < 3; ++k) matrix[4 * r + k] = c.rows[r][k];
    for (int32_t k = 0; k < 3; ++k) matrix[12 + k] = c.move[k];
    double lengths[3];
    for (int32_t r = 0; r < 3; ++r)
      lengths[r] = std::sqrt(matrix[4 * r] * matrix[4 * r] + matrix[4 * r + 1] * matrix[4 * r + 1] +
                             matrix[4 * r + 2] * matrix[4 * r + 2]);
    const int32_t changes = ChildChangedCount();
    // From the centre 20 pixels right: v = (0.4, 0, 0.6) normalised, crossed with
    // (0, 0, 1) gives (0, -0.5547, 0): a turn about -y by asin(0.5547).
    Drag(POINT{50, 50}, POINT{70, 50});
    EXPECT_FALSE(IsMatrixDragging());
    EXPECT_GT(ChildChangedCount(), changes);
    for (int32_t k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(matrix[12 + k], c.move[k]);
    double rows[3][3];
    for (int32_t r = 0; r < 3; ++r) {
      const double* row = matrix + 4 * r;
      const double length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
      EXPECT_NEAR(length, lengths[r], 1e-9) << "row " << r;
      for (int32_t k = 0; k < 3; ++k) rows[r][k] = row[k] / length;
    }
    // What is left is a pure rotation: orthonormal rows, and the turn of the drag
    // about y, which keeps the middle row as it was (0, 1, 0) up to the shear.
    for (int32_t a = 0; a < 3; ++a)
      for (int32_t b = a + 1; b < 3; ++b)
        EXPECT_NEAR(rows[a][0] * rows[b][0] + rows[a][1] * rows[b][1] + rows[a][2] * rows[b][2], 0, 1e-9);
    const double angle = std::asin(0.4 / std::sqrt(0.52));
    const double first[3] = {std::cos(angle), 0, std::sin(angle)};
    if (c.rows[0][1] == 0) {
      for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(std::fabs(rows[0][k]), std::fabs(first[k]), 1e-9) << k;
    }
    // The next case starts from its own matrix.
    NotifyNote(notify, ItemNamed("Ball")->subscription);
  }
}

// The variable turned, the ball draws the turned cube. A model point (x, y) of the
// face toward the viewer lands at (50 + 50 x, 50 - 50 y). The front face's mark is a
// Z from (35, 35) over (65, 35) and (35, 65) to (65, 65), with a small plus left of
// it (its bar at x 38.75, y 46.25 to 53.75); the back face, turned half round about
// the vertical, shows the same Z with a minus only; a quarter turn about the line of
// sight makes the front's Z an N (or its mirror), its strokes at x 35 and 65. Lines are XOR-drawn, so
// each probe looks at a 3 x 3 square clear of crossings.
TEST_F(MatrixControl, TheTurnedVariableShowsTheTurnedCube) {
  struct Case {
    const char* what;
    double rows[3][3];
    std::vector<POINT> ink;
    std::vector<POINT> clear;
  };
  const Case cases[] = {
      {"the front face", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{58, 35}, {39, 48}}, {{35, 42}}},
      {"half round about the vertical: the back face", {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {{58, 35}}, {{39, 46}, {35, 42}}},
      {"a quarter turn about the line of sight", {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {{35, 42}}, {{58, 35}, {39, 46}}},
  };
  const auto black = [&](POINT p) {
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx)
        if (Pixel(ball->window, p.x + dx, p.y + dy) == RGB(0, 0, 0)) return true;
    return false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t k = 0; k < 3; ++k) matrix[4 * r + k] = c.rows[r][k];
    NotifyNote(notify, ItemNamed("Ball")->subscription);
    InvalidateRect(ball->window, nullptr, TRUE);
    for (POINT p : c.ink) EXPECT_TRUE(black(p)) << "no line near " << p.x << "," << p.y;
    for (POINT p : c.clear) EXPECT_FALSE(black(p)) << "a line near " << p.x << "," << p.y;
    EXPECT_EQ(Pixel(ball->window, 50, 27), RGB(0, 0, 0)) << "the face's border";
  }
}

TEST_F(MatrixControl, ADragAlongTheDragVectorTurnsNothing) {
  const double before[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const int32_t changes = ChildChangedCount();
  Drag(POINT{50, 50}, POINT{50, 50});
  EXPECT_EQ(std::memcmp(matrix, before, sizeof before), 0);
  EXPECT_EQ(ChildChangedCount(), changes + 2) << "the variable read at the click, the end of the drag";
}

}  // namespace
}  // namespace uitest
