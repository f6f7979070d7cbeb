// The shape tools of the shipped tool box while the button is held in the start
// view: each shows the shape it would make up to the pointer, over the picture and
// without a trace where the pointer was before; a repaint keeps it; Escape gives the
// drag up and leaves the view as it was, and a release makes the shape that showed.
#include <cstdint>
#include <functional>
#include <string>

#include "app/Item.h"
#include "model/objects/CGObj.h"
#include "model/editing/ToolOutline.h"
#include "platform/win/Gdi.h"
#include "platform/win/WinHooks.h"
#include "platform/win/WinTest.h"
#include "tests/app/DocumentProgramTest.h"
#include "ui/ETool.h"

namespace {

using ToolOutlineInProgramTest = DocumentProgramTest;

int32_t OutlineObjectsBelow(const TNode* node) {
  int32_t n = 0;
  for (const TNode* c = node != nullptr ? node->firstChild : nullptr; IsNodeLink(c); c = c->next)
    n += 1 + OutlineObjectsBelow(c);
  return n;
}

// Pixels that differ between two pictures, in all of them or only outside a rectangle
// (left, top, right, bottom inclusive).
int32_t OutlineDiffer(const GdiImage& a, const GdiImage& b, const int32_t* outside = nullptr) {
  int32_t n = 0;
  for (int32_t y = 0; y < a.height && y < b.height; ++y)
    for (int32_t x = 0; x < a.width && x < b.width; ++x) {
      if (outside != nullptr && x >= outside[0] && x <= outside[2] && y >= outside[1] && y <= outside[3]) continue;
      n += a.At(x, y) != b.At(x, y) ? 1 : 0;
    }
  return n;
}

// Whether a pixel within a square of side 19 about (x, y) differs: the press snaps
// to the grid, less than half a step away.
bool OutlineInked(const GdiImage& a, const GdiImage& b, POINT p) {
  for (int32_t dy = -9; dy <= 9; ++dy)
    for (int32_t dx = -9; dx <= 9; ++dx)
      if (a.At(p.x + dx, p.y + dy) != b.At(p.x + dx, p.y + dy)) return true;
  return false;
}

struct OutlineCase {
  const char* tool;  // the tool's item in the tool box
  POINT press, far, near;
  POINT farInk, nearInk;  // a point of the shape to each place, clear of the other's
};

class OutlineDriver {
 public:
  explicit OutlineDriver(HWND pane) : pane_(pane) {}
  void Move(POINT p) {
    ClientToScreen(pane_, &p);
    WinInputMouseMove(p.x, p.y);
    WinTestPump();
  }
  void Button(bool down) {
    WinInputMouseButton(0, down);
    WinTestPump();
  }
  // On to the point in a few steps, as a hand moves.
  void Glide(POINT from, POINT to) {
    for (int32_t k = 1; k <= 4; ++k)
      Move(POINT{from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4});
  }
  GdiImage Shot() {
    GdiImage image;
    EXPECT_TRUE(GdiTestCapture(pane_, &image));
    return image;
  }

 private:
  HWND pane_;
};

bool OutlineChooseTool(const char* name) {
  Item* item = AsItem(FindTemplateByName(name));
  auto* tool = item != nullptr ? dynamic_cast<ETool*>(item->GetFirstInstance()) : nullptr;
  if (tool == nullptr) return false;
  tool->Activate();
  WinTestPump();
  return GetActiveToolElement() == tool;
}

// Presses apart from one another (two at one place would make a double click), and
// ways from the press that are whole steps of the working plane's grid (18 pixels),
// so that the shape's size is the way dragged wherever the snapped press lands.
const OutlineCase kOutlineCases[] = {
    {"RectangleTool", {60, 40}, {204, 148}, {132, 94}, {204, 94}, {132, 67}},
    {"CircleTool", {330, 170}, {420, 170}, {366, 170}, {330, 80}, {330, 134}},
    {"EllipseTool", {130, 260}, {220, 314}, {166, 278}, {130, 206}, {130, 242}},
    {"PolygonTool", {400, 270}, {454, 270}, {418, 270}, {454, 270}, {418, 270}},
    {"LineTool", {60, 180}, {222, 180}, {132, 180}, {204, 180}, {96, 180}},
};

// The case's tool chosen and its drag begun out to the far point, the button held: how
// many objects the model had and the view's picture, both from before the press.
struct OutlineDragStart {
  int32_t objects;
  GdiImage before;
};
OutlineDragStart OutlineDragOut(Applicat* app, OutlineDriver& mouse, const ActiveDocView& active,
                                const OutlineCase& c) {
  EXPECT_TRUE(OutlineChooseTool(c.tool));
  ScriptedProgramTest::Settle(app);
  const int32_t objects = OutlineObjectsBelow(active.model->objectRoot);
  mouse.Move(c.press);
  GdiImage before = mouse.Shot();
  mouse.Button(true);
  mouse.Glide(c.press, c.far);
  return {objects, std::move(before)};
}

TEST_F(ToolOutlineInProgramTest, AShapeShowsWhileTheButtonIsHeldAndEscapeLeavesTheViewAsItWas) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              Settle(app);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              const HWND pane = GetViewDrawingWindow(active.view);
              OutlineDriver mouse(pane);
              for (const OutlineCase& c : kOutlineCases) {
                SCOPED_TRACE(c.tool);
                const auto [objects, before] = OutlineDragOut(app, mouse, active, c);
                const GdiImage far = mouse.Shot();
                int32_t bounds[4] = {};
                EXPECT_TRUE(ToolOutlineShown(bounds));
                EXPECT_TRUE(OutlineInked(far, before, c.farInk)) << "no shape up to the pointer";
                // Nothing changes away from the shape.
                EXPECT_EQ(OutlineDiffer(far, before, bounds), 0);

                mouse.Glide(c.far, c.near);
                const GdiImage near = mouse.Shot();
                EXPECT_TRUE(ToolOutlineShown(bounds));
                EXPECT_TRUE(OutlineInked(near, before, c.nearInk)) << "the shape did not follow the pointer";
                EXPECT_FALSE(OutlineInked(near, before, c.farInk)) << "the shape's old place was not cleared";
                EXPECT_EQ(OutlineDiffer(near, before, bounds), 0) << "a trace of the shape before";
                // The model and its picture are as they were: a repaint of the whole view
                // shows the shape again where it is.
                EXPECT_EQ(OutlineObjectsBelow(active.model->objectRoot), objects);
                InvalidateRect(pane, nullptr, TRUE);
                UpdateWindow(pane);
                EXPECT_EQ(OutlineDiffer(mouse.Shot(), near), 0) << "a repaint lost the shape or kept an old one";

                // Escape gives the drag up: the view is as before, and the release makes nothing.
                WinTestKeyStroke(VK_ESCAPE);
                WinTestPump();
                EXPECT_FALSE(ToolOutlineShown(nullptr));
                EXPECT_EQ(OutlineDiffer(mouse.Shot(), before), 0) << "the given-up shape left a trace";
                mouse.Button(false);
                Settle(app);
                EXPECT_EQ(OutlineDiffer(mouse.Shot(), before), 0) << "the release after Escape drew something";
                EXPECT_EQ(OutlineObjectsBelow(active.model->objectRoot), objects) << "the release after Escape made a shape";
              }
              return 0;
            }),
            0);
}

// A release makes the shape the outline showed: it is in the picture, the outline is
// gone, and a whole repaint shows the same pixels.
TEST_F(ToolOutlineInProgramTest, TheReleaseMakesTheShapeThatShowed) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              Settle(app);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              const HWND pane = GetViewDrawingWindow(active.view);
              OutlineDriver mouse(pane);
              for (const OutlineCase& c : kOutlineCases) {
                SCOPED_TRACE(c.tool);
                const auto [objects, before] = OutlineDragOut(app, mouse, active, c);
                mouse.Glide(c.far, c.near);
                mouse.Button(false);
                Settle(app);
                EXPECT_FALSE(ToolOutlineShown(nullptr));
                EXPECT_EQ(OutlineObjectsBelow(active.model->objectRoot), objects + 1);
                const GdiImage made = mouse.Shot();
                EXPECT_TRUE(OutlineInked(made, before, c.nearInk)) << "the shape made is not where it showed";
                EXPECT_FALSE(OutlineInked(made, before, c.farInk));
                InvalidateRect(pane, nullptr, TRUE);
                UpdateWindow(pane);
                EXPECT_EQ(OutlineDiffer(mouse.Shot(), made), 0) << "the view showed more or less than its picture";
              }
              return 0;
            }),
            0);
}

}  // namespace
