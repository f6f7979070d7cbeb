// The tools of the shipped interface with real X input: the tool box at the left of
// the workspace starts with the select tool current (its double frame drawn by its
// Draw word, its arrow beside it), and a real click on another tool makes that one
// current and takes the frame from the first. The line tool draws a line in the
// start document's view from the press to the release; the select tool selects it
// with a click, moves it with a drag, and Edit > Undo puts it back. Every place is computed from the description's layout and the points the
// pointer went through.

#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;

using ToolBoxTest = ProgramOnXvfb;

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

// Pixels of rows top to bottom (inside the view's columns) that differ between two shots.
int32_t Changed(const GdiImage& a, const GdiImage& b, const RECT& view, int32_t top, int32_t bottom) {
  int32_t n = 0;
  for (int32_t y = top; y <= bottom; ++y)
    for (int32_t x = view.left; x < view.right; ++x) n += a.At(x, y) != b.At(x, y) ? 1 : 0;
  return n;
}

TEST_F(ToolBoxTest, TheSelectToolIsCurrentAtStartAndAClickChangesTheTool) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7));
  const std::vector<int32_t> titles = BarTitles();
  ASSERT_EQ(titles.size(), 7u);
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };

  POINT select{};
  ASSERT_TRUE(Await([&] { return FindFirstTool(screen(), &select); })) << "no tool box";
  // The tool box may still move into place after it first shows: found again until
  // its first tool shows current.
  ASSERT_TRUE(Await([&] {
    const GdiImage shot = screen();
    return FindFirstTool(shot, &select) && ShowsCurrent(shot, select);
  })) << "the select tool is not current";
  const POINT line{select.x, select.y + kToolStep};
  const POINT polyline{select.x, select.y + 2 * kToolStep};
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

TEST_F(ToolBoxTest, ALineIsDrawnSelectedMovedAndPutBackByUndo) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7));
  const std::vector<int32_t> titles = BarTitles();
  ASSERT_EQ(titles.size(), 7u);
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };
  POINT select{};
  ASSERT_TRUE(Await([&] { return FindFirstTool(screen(), &select); })) << "no tool box";
  // Start-up makes the select tool current (a click before that could be undone by
  // it), and the tool box may still move into place after it first shows.
  ASSERT_TRUE(Await([&] {
    const GdiImage shot = screen();
    return FindFirstTool(shot, &select) && ShowsCurrent(shot, select);
  })) << "the select tool is not current";
  const POINT line{select.x, select.y + kToolStep};
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(screen(), &view); })) << "no active view";
  const GdiImage empty = screen();

  // The line tool: a drag in the view draws a line from the press to the release
  // (both snapped to the working plane, which the view shows face on).
  Click(line.x + kToolSize / 2, line.y + kToolSize / 2);
  ASSERT_TRUE(Await([&] { return ShowsCurrent(screen(), line); })) << "the line tool did not become current";
  const int32_t x0 = view.left + 40, x1 = view.left + 140, y = view.top + 30;
  const int32_t inside = x1 - x0 - 8;  // the columns of the line clear of its ends
  Drag(x0, y, x1 - x0, 0);
  ASSERT_TRUE(Await([&] { return InkNear(screen(), x0 + 4, x1 - 4, y) == inside + 1; }))
      << "the line did not appear: " << InkNear(screen(), x0 + 4, x1 - 4, y);
  GdiImage shot = screen();
  EXPECT_EQ(InkNear(shot, x0 - 30, x0 - 10, y), 0) << "the line starts before the press";
  EXPECT_EQ(InkNear(shot, x1 + 10, x1 + 30, y), 0) << "the line goes past the release";
  EXPECT_EQ(Changed(shot, empty, view, y + 8, view.bottom - 1), 0) << "ink away from the line";
  // The new line is selected: it shows in the highlight, which differs from its
  // plain look once the selection is cleared.
  const int32_t probe = (x0 + x1) / 2 + 10;
  const uint32_t highlighted = InkColour(shot, probe, y);

  // The select tool: a drag that starts on empty ground deselects (the new line was
  // selected) and moves nothing; a click on the line selects it, and a drag then
  // takes it along.
  Click(select.x + kToolSize / 2, select.y + kToolSize / 2);
  ASSERT_TRUE(Await([&] { return ShowsCurrent(screen(), select); }));
  const int32_t down = 25;
  Drag(x0 + 50, y + 50, 0, down);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  shot = screen();
  EXPECT_EQ(InkNear(shot, x0 + 4, x1 - 4, y), inside + 1) << "a drag on empty ground moved the line";
  EXPECT_EQ(InkNear(shot, x0 + 4, x1 - 4, y + down), 0);
  const uint32_t plain = InkColour(shot, probe, y);
  EXPECT_NE(plain, kWhite);
  EXPECT_NE(plain, highlighted) << "the deselected line still looks selected";
  const int32_t middle = (x0 + x1) / 2;
  Click(middle, y);
  EXPECT_TRUE(Await([&] { return InkColour(screen(), probe, y) == highlighted; }))
      << "the clicked line is not highlighted: " << std::hex << InkColour(screen(), probe, y);

  // A drag of the line 25 pixels down moves it there and clears where it was.
  Drag(middle, y, 0, down);
  EXPECT_TRUE(Await([&] { return InkNear(screen(), x0 + 4, x1 - 4, y + down) == inside + 1; }))
      << "the line did not move: " << InkNear(screen(), x0 + 4, x1 - 4, y + down);
  EXPECT_TRUE(Await([&] { return InkNear(screen(), x0 + 4, x1 - 4, y) == 0; })) << "its old place was not cleared";

  // Edit > Undo (the menu's first item) puts it back in one step.
  ASSERT_NO_FATAL_FAILURE(ChooseMenuItem(titles[1], kMenuFrame + kMenuItem / 2));
  EXPECT_TRUE(Await([&] { return InkNear(screen(), x0 + 4, x1 - 4, y) == inside + 1; })) << "Undo did not put it back";
  EXPECT_TRUE(Await([&] { return InkNear(screen(), x0 + 4, x1 - 4, y + down) == 0; }));

  // The document holds a line now: the program ends on a termination request, which
  // asks nothing.
  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// The shape tools below the turn tool, each dragged once in the view: the rectangle
// from corner to corner, the circle from its centre to a point on it, the ellipse
// from its centre to its box's corner. Each leaves ink where its outline lies, away
// from the press.
TEST_F(ToolBoxTest, TheRectangleCircleAndEllipseToolsDrawTheirShapes) {
  ASSERT_NO_FATAL_FAILURE(StartProgram(7));
  const auto screen = [&] { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); };
  POINT select{};
  ASSERT_TRUE(Await([&] {
    const GdiImage shot = screen();
    return FindFirstTool(shot, &select) && ShowsCurrent(shot, select);
  })) << "the select tool is not current";
  RECT view{};
  ASSERT_TRUE(Await([&] { return FindActiveView(screen(), &view); })) << "no active view";
  struct ShapeCase {
    const char* name;
    int32_t tool;       // its place in the tool box
    POINT press, drag;  // the press, from the view's corner, and the way dragged
    POINT edges[2];     // points of the outline, from the press
  };
  const ShapeCase cases[] = {
      {"rectangle", 4, {60, 60}, {90, 54}, {{45, 0}, {90, 27}}},
      {"circle", 5, {230, 120}, {45, 0}, {{0, -45}, {-45, 0}}},
      {"ellipse", 6, {390, 120}, {54, 36}, {{-54, 0}, {0, 36}}},
  };
  // Changed pixels in the square of side 19 about (x, y).
  const auto inked = [](const GdiImage& a, const GdiImage& b, int32_t x, int32_t y) {
    int32_t n = 0;
    for (int32_t dy = -9; dy <= 9; ++dy)
      for (int32_t dx = -9; dx <= 9; ++dx) n += a.At(x + dx, y + dy) != b.At(x + dx, y + dy) ? 1 : 0;
    return n;
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const POINT tool{select.x, select.y + c.tool * kToolStep};
    Click(tool.x + kToolSize / 2, tool.y + kToolSize / 2);
    ASSERT_TRUE(Await([&] { return ShowsCurrent(screen(), tool); })) << "the tool did not become current";
    const GdiImage before = screen();
    const int32_t x = view.left + c.press.x, y = view.top + c.press.y;
    Drag(x, y, c.drag.x, c.drag.y);
    for (const POINT& edge : c.edges)
      EXPECT_TRUE(Await([&] { return inked(screen(), before, x + edge.x, y + edge.y) > 4; }))
          << "no outline at " << edge.x << ", " << edge.y;
  }
  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
