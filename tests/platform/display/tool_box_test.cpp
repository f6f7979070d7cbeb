// The tools of the shipped interface with real X input: the tool box at the left of
// the workspace starts with the select tool current (its double frame drawn by its
// Draw word, its arrow beside it), and a real click on another tool makes that one
// current and takes the frame from the first. Every place is computed from the
// description's layout.

#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;

using ToolBoxTest = ProgramOnXvfb;

constexpr uint32_t kBlack = 0x000000;
// The description's tools: 28 pixels square, one below the other every 29 pixels.
constexpr int32_t kToolSize = 28;
constexpr int32_t kToolStep = 29;

// The top-left pixel of the first tool in the workspace's left strip: its frame's top
// row is the first run of exactly one tool's width of black.
bool FindFirstTool(const GdiImage& shot, POINT* at) {
  for (int32_t y = 0; y < shot.height; ++y) {
    int32_t x = 0;
    while (x < shot.width) {
      if (shot.At(x, y) != kBlack) {
        ++x;
        continue;
      }
      int32_t end = x;
      while (end < shot.width && shot.At(end, y) == kBlack) ++end;
      if (end - x == kToolSize) {
        *at = POINT{x, y};
        return true;
      }
      x = end;
    }
  }
  return false;
}

// Whether the tool whose top-left is `tool` shows the current tool's double frame.
bool ShowsCurrent(const GdiImage& shot, POINT tool) {
  for (int32_t i = 2; i <= 25; ++i)
    if (shot.At(tool.x + i, tool.y + 2) != kBlack || shot.At(tool.x + i, tool.y + 3) != kBlack) return false;
  return true;
}

TEST_F(ToolBoxTest, TheSelectToolIsCurrentAtStartAndAClickChangesTheTool) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(6));
  const std::vector<int32_t> titles = BarTitles();
  ASSERT_EQ(titles.size(), 6u);
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };

  POINT select{};
  ASSERT_TRUE(Await([&] { return FindFirstTool(screen(), &select); })) << "no tool box";
  const POINT line{select.x, select.y + kToolStep};
  const POINT polyline{select.x, select.y + 2 * kToolStep};
  ASSERT_TRUE(Await([&] { return ShowsCurrent(screen(), select); })) << "the select tool is not current";
  GdiImage shot = screen();
  EXPECT_FALSE(ShowsCurrent(shot, line));
  EXPECT_FALSE(ShowsCurrent(shot, polyline));
  // The arrow's shaft from (9, 6) to (9, 21); the line tool's diagonal from (6, 21)
  // up to (21, 6) passes (13, 14) or its neighbour.
  for (int32_t y = 7; y <= 20; ++y) EXPECT_EQ(shot.At(select.x + 9, select.y + y), kBlack) << y;
  EXPECT_TRUE(shot.At(line.x + 13, line.y + 14) == kBlack || shot.At(line.x + 14, line.y + 14) == kBlack);

  for (const POINT& tool : {line, polyline, select}) {
    Click(tool.x + kToolSize / 2, tool.y + kToolSize / 2);
    ASSERT_TRUE(Await([&] { return ShowsCurrent(screen(), tool); })) << "a clicked tool did not become current";
    shot = screen();
    int32_t current = 0;
    for (const POINT& other : {select, line, polyline}) current += ShowsCurrent(shot, other) ? 1 : 0;
    EXPECT_EQ(current, 1);
  }

  // File > Exit: the normal shut-down.
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles.front(), -1));
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
