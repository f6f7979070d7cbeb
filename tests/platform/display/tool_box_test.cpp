// The tools of the shipped interface with real X input: the tool box at the left of
// the workspace starts with the select tool current (its double frame drawn by its
// Draw word, its arrow beside it), and a real click on another tool makes that one
// current and takes the frame from the first. The line tool draws a line in the
// start document's view from the press to the release; the select tool selects it
// with a click, moves it with a drag, and Edit > Undo puts it back. The polyline's
// band follows the pointer between clicks; each of the other tools, in a table, draws
// its shape where it is used, the surface tools from curves drawn first. Every place
// is computed from the description's layout and the points the pointer went through.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/keysym.h>

#include "tests/platform/display/ProgramOnXvfb.h"

namespace {

using namespace xdisplay;

using ToolBoxTest = ProgramOnXvfb;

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
  // Windows still opening at the start can stand over the view for a moment: the
  // empty picture is taken once the screen stands still.
  GdiImage empty = screen();
  ASSERT_TRUE(Await([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    GdiImage next = screen();
    const bool still = next.pixels == empty.pixels;
    empty = std::move(next);
    return still;
  })) << "the screen does not settle";
  ASSERT_TRUE(FindActiveView(empty, &view)) << "no active view once settled";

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
  // plain look once the selection is cleared. The drag's own black trace can show
  // until the view is drawn again (a slower build shows it for a while).
  const int32_t probe = (x0 + x1) / 2 + 10;
  uint32_t highlighted = kBlack;
  ASSERT_TRUE(Await([&] {
    highlighted = InkColour(screen(), probe, y);
    return highlighted != kBlack && highlighted != kWhite;
  })) << "the new line stays black";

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

  // A drag of the line 25 pixels down moves it there and clears where it was (apart
  // in time from the click, whose second press it would be as a double click).
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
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


// A gesture of a tool table below, at view points (from the view's top left).
struct ToolStep {
  enum Kind { kClick, kDrag, kDouble, kTool, kEnter } kind;
  int32_t x = 0, y = 0;    // the click, the press, or the tool's place in the tool box
  int32_t dx = 0, dy = 0;  // the way dragged
};

// One use of a tool: the steps, then points of the view (from its top left) that
// show the shape and points that must stay as they were.
struct ToolUse {
  const char* name;
  std::vector<ToolStep> steps;
  std::vector<POINT> inked;
  std::vector<POINT> clear;
  int32_t reach = 3;  // the half side of the squares looked at
};

// Places in the tool box, counted down the first column and on down the second.
constexpr int32_t kSelectTool = 0, kLineTool = 1, kPolylineTool = 2, kCircleTool = 5;
constexpr int32_t kMoveTool = 7, kScaleTool = 8, kBezierTool = 9, kArcTool = 10, kPolygonTool = 11, kTextTool = 12,
                  kLatheTool = 13, kExtrudeTool = 14, kSweepTool = 15, kSkinTool = 16,
                  kCameraTool = 17, kLightTool = 18;

class ToolUseTest : public ProgramOnXvfb {
 protected:
  GdiImage Screen() { return Grab(RECT{0, 0, frame_.right, frame_.bottom}); }

  // Starts the program and finds its tool box and start view.
  void Start() {
    ASSERT_NO_FATAL_FAILURE(StartProgram(7));
    ASSERT_TRUE(Await([&] {
      const GdiImage shot = Screen();
      return FindFirstTool(shot, &select_) && ShowsCurrent(shot, select_);
    })) << "the select tool is not current";
    ASSERT_TRUE(Await([&] { return FindActiveView(Screen(), &view_); })) << "no active view";
  }

  // Ten tools a column.
  void Choose(int32_t tool) {
    const POINT at{select_.x + tool / 10 * kToolStep, select_.y + tool % 10 * kToolStep};
    for (int attempt = 0; attempt < 3; ++attempt) {
      Click(at.x + kToolSize / 2, at.y + kToolSize / 2);
      if (Await([&] { return ShowsCurrent(Screen(), at); }, 5)) return;
    }
    ADD_FAILURE() << "tool " << tool << " did not become current";
  }

  // Changed pixels in the square of side 2r + 1 about the view point (x, y).
  int32_t Inked(const GdiImage& a, const GdiImage& b, int32_t x, int32_t y, int32_t r = 3) {
    int32_t n = 0;
    for (int32_t dy = -r; dy <= r; ++dy)
      for (int32_t dx = -r; dx <= r; ++dx) {
        const int32_t sx = view_.left + x + dx, sy = view_.top + y + dy;
        n += a.At(sx, sy) != b.At(sx, sy) ? 1 : 0;
      }
    return n;
  }

  void Run(const ToolStep& step) {
    const int32_t x = view_.left + step.x, y = view_.top + step.y;
    switch (step.kind) {
      case ToolStep::kTool:
        Choose(step.x);
        break;
      case ToolStep::kClick:
        Click(x, y);
        // Apart in time, so that no two clicks make a double click.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        break;
      case ToolStep::kDrag:
        Drag(x, y, step.dx, step.dy);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        break;
      case ToolStep::kDouble:
        Click(x, y);
        Click(x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        break;
      case ToolStep::kEnter: {
        const KeyCode code = XKeysymToKeycode(x_, XK_Return);
        XTestFakeKeyEvent(x_, code, True, CurrentTime);
        XTestFakeKeyEvent(x_, code, False, CurrentTime);
        XSync(x_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        break;
      }
    }
  }

  // The screen once the view is drawn: a redraw clears the view to grey first.
  GdiImage Settled() {
    GdiImage shot = Screen();
    Await([&] {
      shot = Screen();
      return shot.At(view_.left + 2, view_.top + 2) == kWhite && shot.At(view_.right - 3, view_.top + 2) == kWhite &&
             shot.At(view_.left + 2, view_.bottom - 3) == kWhite && shot.At(view_.right - 3, view_.bottom - 3) == kWhite;
    });
    return shot;
  }

  // Each use against the picture before it: its shape shows where it was used, and
  // nothing changes where it must not.
  void Check(const std::vector<ToolUse>& uses) {
    for (const ToolUse& use : uses) {
      SCOPED_TRACE(use.name);
      const GdiImage before = Settled();
      for (const ToolStep& step : use.steps) Run(step);
      GdiImage after;
      const auto shows = [&] {
        after = Settled();
        bool all = true;
        for (const POINT& p : use.inked) all = all && Inked(after, before, p.x, p.y, use.reach) > 0;
        for (const POINT& p : use.clear) all = all && Inked(after, before, p.x, p.y, use.reach) == 0;
        return all;
      };
      if (Await(shows)) continue;
      // With TOOL_USE_PICTURES naming a folder, the picture of a failed use is kept.
      if (const char* dump = std::getenv("TOOL_USE_PICTURES"))
        GdiSavePng(after, (std::string(dump) + "/" + use.name + ".png").c_str());
      for (const POINT& p : use.inked)
        EXPECT_GT(Inked(after, before, p.x, p.y, use.reach), 0) << "no shape at " << p.x << ", " << p.y;
      for (const POINT& p : use.clear)
        EXPECT_EQ(Inked(after, before, p.x, p.y, use.reach), 0) << "ink at " << p.x << ", " << p.y;
    }
  }

  // The pointer moved to the view point (x, y) with no button down.
  void MoveTo(int32_t x, int32_t y) {
    XTestFakeMotionEvent(x_, -1, view_.left + x, view_.top + y, CurrentTime);
    XSync(x_, False);
  }

  // The left button down or up where the pointer is.
  void Button(bool down) {
    XTestFakeButtonEvent(x_, 1, down ? True : False, CurrentTime);
    XSync(x_, False);
  }

  POINT select_{};
  RECT view_{};
};

// The polyline tool between clicks: the segment from the last point follows the
// pointer and leaves no trace where it was; another tool ends the polyline without
// it, here as a line through the two clicked points.
TEST_F(ToolUseTest, ThePolylinesSegmentFollowsThePointerBetweenClicks) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Choose(kPolylineTool);
  const GdiImage empty = Settled();
  const auto inked = [&](int32_t x, int32_t y) { return Inked(Screen(), empty, x, y, 1) > 0; };
  const auto row = [&](int32_t y, int32_t x0, int32_t x1, bool ink) {
    const GdiImage shot = Screen();
    for (int32_t x = x0; x <= x1; x += 10)
      if ((Inked(shot, empty, x, y, 1) > 0) != ink) return false;
    return true;
  };
  const auto column = [&](int32_t x, int32_t y0, int32_t y1, bool ink) {
    const GdiImage shot = Screen();
    for (int32_t y = y0; y <= y1; y += 10)
      if ((Inked(shot, empty, x, y, 1) > 0) != ink) return false;
    return true;
  };
  Click(view_.left + 40, view_.top + 60);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // No band before the pointer moves away from the point.
  EXPECT_FALSE(inked(100, 60));
  MoveTo(100, 60);
  MoveTo(150, 60);
  EXPECT_TRUE(Await([&] { return row(60, 50, 140, true); })) << "no band across to the pointer";
  MoveTo(100, 130);
  MoveTo(40, 200);
  EXPECT_TRUE(Await([&] { return column(40, 70, 190, true); })) << "no band down to the pointer";
  EXPECT_TRUE(Await([&] { return row(60, 60, 140, false); })) << "the band's old place was not cleared";
  Click(view_.left + 40, view_.top + 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // Past the second point the band goes on to the pointer; another tool takes it back.
  MoveTo(100, 200);
  MoveTo(150, 200);
  EXPECT_TRUE(Await([&] { return row(200, 50, 140, true); })) << "no band from the second point";
  Choose(kSelectTool);
  EXPECT_TRUE(Await([&] { return row(200, 60, 140, false) && column(40, 70, 190, true); }))
      << "the ended polyline is not the line through the two clicks";
  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// A double click or Enter ends the polyline where it is: its segments stay, the band
// no longer follows the pointer, and the next click starts a new polyline rather than
// going on from the old one's last point.
TEST_F(ToolUseTest, ADoubleClickOrEnterEndsThePolyline) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Choose(kPolylineTool);
  const GdiImage empty = Settled();
  const auto ink = [&](const GdiImage& shot, int32_t x, int32_t y) { return Inked(shot, empty, x, y, 1) > 0; };
  // Ink at every tenth point from (x0, y0) to (x1, y1), or none there.
  const auto along = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool inked) {
    const GdiImage shot = Screen();
    const int32_t n = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) / 10;
    for (int32_t k = 1; k < n; ++k)
      if (ink(shot, x0 + (x1 - x0) * k / n, y0 + (y1 - y0) * k / n) != inked) return false;
    return true;
  };
  struct EndCase {
    const char* name;
    bool enter;
    int32_t top;  // the row of the case's polyline
  };
  for (const EndCase& c : {EndCase{"double click", false, 60}, EndCase{"Enter", true, 220}}) {
    SCOPED_TRACE(c.name);
    const int32_t y0 = c.top, y1 = c.top + 100;
    Run(ToolStep{ToolStep::kClick, 40, y0});
    Run(ToolStep{ToolStep::kClick, 160, y0});
    if (c.enter) {
      Run(ToolStep{ToolStep::kClick, 160, y1});
      Run(ToolStep{ToolStep::kEnter});
    } else {
      Run(ToolStep{ToolStep::kDouble, 160, y1});
    }
    // Where the band would run from the last point if the polyline went on.
    MoveTo(300, y0 + 20);
    MoveTo(320, y0 + 30);
    EXPECT_TRUE(Await([&] { return along(40, y0, 160, y0, true) && along(160, y0, 160, y1, true); }))
        << "the polyline's segments are gone";
    EXPECT_TRUE(along(160, y1, 320, y0 + 30, false)) << "the band still follows the pointer";
    // A new polyline starts at the next click: no segment joins it to the old one.
    Run(ToolStep{ToolStep::kClick, 420, y0});
    MoveTo(440, y0 + 60);
    MoveTo(420, y0 + 90);
    EXPECT_TRUE(Await([&] { return along(420, y0, 420, y0 + 90, true); })) << "no band from the new first point";
    EXPECT_TRUE(along(160, y1, 420, y0, false)) << "the next click went on with the ended polyline";
    Run(ToolStep{ToolStep::kDouble, 420, y0 + 90});
  }
  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// The circle tool while the button is held: the circle through the pointer shows,
// follows it without a trace of where it was, and is what the release makes. Then
// the text tool's text shows in a view that is drawn again around it, not left grey.
TEST_F(ToolUseTest, TheCircleShowsWhileDraggedAndPlacedTextShowsInTheView) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Choose(kCircleTool);
  const GdiImage before = Settled();
  // About (200, 150): radius 90, then 36; whole steps of the working plane's grid (18
  // pixels), so that the radius is the way dragged wherever the snapped centre lands
  // (less than half a step from the press, which the squares looked at allow for).
  const POINT centre{200, 150};
  const std::vector<POINT> far = {{200, 60}, {110, 150}, {200, 240}}, near = {{200, 114}, {164, 150}, {200, 186}};
  const auto shows = [&](const std::vector<POINT>& points, bool inked) {
    const GdiImage shot = Screen();
    for (const POINT& p : points)
      if ((Inked(shot, before, p.x, p.y, 9) > 0) != inked) return false;
    return true;
  };
  // The pointer rests on the centre before the press, and moves on in steps.
  MoveTo(centre.x, centre.y);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Button(true);
  for (int32_t k = 1; k <= 9; ++k) {
    MoveTo(centre.x + 10 * k, centre.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  EXPECT_TRUE(Await([&] { return shows(far, true); })) << "no circle up to the pointer";
  for (int32_t k = 8; k >= 4; --k) {
    MoveTo(centre.x + 10 * k, centre.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  MoveTo(centre.x + 36, centre.y);
  EXPECT_TRUE(Await([&] { return shows(near, true) && shows(far, false); }))
      << "the circle did not follow the pointer, or left its old place behind";
  Button(false);
  EXPECT_TRUE(Await([&] {
    (void)Settled();
    return shows(near, true) && shows(far, false);
  })) << "what was made is not the circle shown";

  Choose(kTextTool);
  const GdiImage plain = Settled();
  Run(ToolStep{ToolStep::kClick, 150, 300});
  // The view is drawn again, white at its corners, with the text where it was clicked.
  EXPECT_TRUE(Await([&] {
    const GdiImage shot = Settled();
    return shot.At(view_.left + 2, view_.top + 2) == kWhite && Inked(shot, plain, 160, 295, 8) > 0;
  })) << "the view stayed grey or showed no text";
  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// The drawing tools below the first seven, each used once in the start view away
// from the working plane's grid in its middle; the move and scale tools act on a
// line just drawn. The text tool's word shows at once, the view drawn again around it.
TEST_F(ToolUseTest, EachDrawingToolDrawsItsShapeWhereItIsUsed) {
  ASSERT_NO_FATAL_FAILURE(Start());
  using S = ToolStep;
  const std::vector<ToolUse> uses = {
      {"bezier",
       {{S::kTool, kBezierTool}, {S::kClick, 30, 50}, {S::kClick, 80, 20}, {S::kClick, 130, 50}, {S::kTool, kSelectTool}},
       {{30, 50}, {80, 20}, {130, 50}},
       {{80, 60}}},
      {"arc",
       {{S::kTool, kArcTool}, {S::kClick, 400, 50}, {S::kClick, 440, 50}, {S::kClick, 400, 10}},
       {{440, 50}, {428, 22}},
       {{400, 50}, {372, 78}}},
      {"polygon",
       {{S::kTool, kPolygonTool}, {S::kDrag, 250, 45, 26, 0}},
       {{276, 45}, {224, 45}},
       {{250, 45}}},
      {"light", {{S::kTool, kLightTool}, {S::kClick, 300, 300}}, {{300, 300}}, {}},
      {"text", {{S::kTool, kTextTool}, {S::kClick, 150, 300}}, {{160, 295}}, {{150, 330}}, 8},
      {"camera", {{S::kTool, kCameraTool}, {S::kDrag, 420, 200, 80, 0}}, {{420, 200}}, {}},
      {"move",
       {{S::kTool, kLineTool}, {S::kDrag, 30, 150, 80, 0}, {S::kTool, kMoveTool}, {S::kDrag, 60, 200, 0, 30}},
       {{70, 180}},
       {{70, 150}}},
      {"scale",
       {{S::kTool, kLineTool}, {S::kDrag, 20, 250, 40, 0}, {S::kTool, kScaleTool}, {S::kDrag, 300, 320, 100, 0}},
       {{90, 250}},
       {}},
  };
  ASSERT_NO_FATAL_FAILURE(Check(uses));
  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

// The surface tools on curves drawn first with the circle and line tools.
TEST_F(ToolUseTest, EachSurfaceToolBuildsFromTheCurvesItIsGiven) {
  ASSERT_NO_FATAL_FAILURE(Start());
  using S = ToolStep;
  const std::vector<ToolUse> uses = {
      {"lathe",
       {{S::kTool, kCircleTool}, {S::kDrag, 130, 50, 20, 0}, {S::kTool, kLatheTool}, {S::kDrag, 90, 10, 0, 80}},
       {{50, 50}},
       {}},
      {"extrude",
       {{S::kTool, kCircleTool}, {S::kDrag, 420, 50, 20, 0}, {S::kTool, kExtrudeTool}, {S::kDrag, 470, 10, 0, 60}},
       {{420, 50}},
       {}},
      {"sweep",
       {{S::kTool, kCircleTool}, {S::kDrag, 60, 200, 10, 0}, {S::kTool, kLineTool}, {S::kDrag, 100, 300, 60, 0},
        {S::kTool, kSweepTool}, {S::kClick, 70, 200}, {S::kClick, 130, 300}},
       {{130, 306}},
       {}},
      {"skin",
       {{S::kTool, kCircleTool}, {S::kDrag, 400, 200, 15, 0}, {S::kDrag, 450, 280, 15, 0}, {S::kTool, kSkinTool},
        {S::kClick, 415, 200}, {S::kClick, 465, 280}, {S::kClick, 480, 120}},
       {{425, 240}},
       {}},
  };
  ASSERT_NO_FATAL_FAILURE(Check(uses));
  kill(program_, SIGTERM);
  EXPECT_EQ(ExitStatus(), 0) << Reports();
}

}  // namespace
