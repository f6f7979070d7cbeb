// The shipped tool box's light tool in the start view: a click makes a point light
// whose scene object stands on the working plane at the snapped point under the
// click, the light placed with it, and its symbol shows there and stays through a
// whole repaint.
#include <cstdint>

#include "app/Item.h"
#include "curves/GGeoLite.h"
#include "curves/ObjectConversions.h"
#include "model/views/CGLight.h"
#include "model/GeometryHelpers.h"
#include "model/editing/Snapping.h"
#include "platform/korvath/Mat.h"
#include "platform/win/Gdi.h"
#include "platform/win/WinHooks.h"
#include "platform/win/WinTest.h"
#include "tests/app/DocumentProgramTest.h"
#include "ui/ETool.h"

namespace {

using LightToolInProgramTest = DocumentProgramTest;

// The newest light object under a node (the last one met going down the tree).
GGeoLite* LightToolNewest(TNode* node) {
  GGeoLite* found = nullptr;
  for (TNode* c = node != nullptr ? node->firstChild : nullptr; IsNodeLink(c); c = c->next) {
    if (auto* g = dynamic_cast<GGeoLite*>(c)) found = g;
    if (GGeoLite* below = LightToolNewest(c)) found = below;
  }
  return found;
}

int32_t LightToolCount(TNode* node) {
  int32_t n = 0;
  for (TNode* c = node != nullptr ? node->firstChild : nullptr; IsNodeLink(c); c = c->next)
    n += (dynamic_cast<GGeoLite*>(c) != nullptr ? 1 : 0) + LightToolCount(c);
  return n;
}

// Pixels that differ within a square of side 2r + 1 about p.
int32_t LightToolInked(const GdiImage& a, const GdiImage& b, POINT p, int32_t r) {
  int32_t n = 0;
  for (int32_t dy = -r; dy <= r; ++dy)
    for (int32_t dx = -r; dx <= r; ++dx) n += a.At(p.x + dx, p.y + dy) != b.At(p.x + dx, p.y + dy) ? 1 : 0;
  return n;
}

int32_t LightToolDiffer(const GdiImage& a, const GdiImage& b) {
  int32_t n = 0;
  for (int32_t y = 0; y < a.height && y < b.height; ++y)
    for (int32_t x = 0; x < a.width && x < b.width; ++x) n += a.At(x, y) != b.At(x, y) ? 1 : 0;
  return n;
}

GdiImage LightToolShot(HWND pane) {
  GdiImage image;
  EXPECT_TRUE(GdiTestCapture(pane, &image));
  return image;
}

// Clicks far apart (no two make a double click), on and off the grid's points and away from the
// middle of the view, where the working plane's axes are drawn.
const POINT kLightToolClicks[] = {{300, 300}, {97, 61}, {420, 130}};

// One click of the light tool at a point of the view's pane, and what it made.
void LightToolClickAndCheck(Applicat* app, const ActiveDocView& active, HWND pane, POINT click) {
  const int32_t lights = LightToolCount(active.model->objectRoot);
  // Where the tool's snap takes the click, asked before anything is there
  // to snap to.
  const int16_t pixel[2] = {static_cast<int16_t>(click.x), static_cast<int16_t>(click.y)};
  double wanted[3] = {};
  Snap(pixel, wanted);
  const GdiImage before = LightToolShot(pane);

  POINT at = click;
  ClientToScreen(pane, &at);
  WinInputMouseMove(at.x, at.y);
  WinTestPump();
  WinInputMouseButton(0, true);
  WinTestPump();
  WinInputMouseButton(0, false);
  ScriptedProgramTest::Settle(app);

  ASSERT_EQ(LightToolCount(active.model->objectRoot), lights + 1);
  GGeoLite* made = LightToolNewest(active.model->objectRoot);
  ASSERT_NE(made, nullptr);
  CGLocLit* light = made->Light();
  ASSERT_NE(light, nullptr);
  double m[16];
  ASSERT_TRUE(ObjectMatrixToRoot(made, m));
  double place[3];
  TransformPoint3(made->localPoint, m, place);
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(place[k], wanted[k], 1e-6) << "the light object is not at the snapped point, axis " << k;
    EXPECT_NEAR(light->lightMatrix[12 + k], wanted[k], 1e-6) << "the light did not go with its object";
  }

  // The symbol is drawn about the point's place in the view, and a repaint
  // of the whole view draws it there again.
  int16_t shown[2] = {};
  ASSERT_NE(WorldToScreenPoint(place, shown), 0);
  const POINT centre{shown[0], shown[1]};
  const GdiImage after = LightToolShot(pane);
  EXPECT_GT(LightToolInked(after, before, centre, 10), 8) << "no light symbol where the light is";
  InvalidateRect(pane, nullptr, TRUE);
  UpdateWindow(pane);
  WinTestPump();
  EXPECT_EQ(LightToolDiffer(LightToolShot(pane), after), 0) << "a repaint drew the light elsewhere";
}

TEST_F(LightToolInProgramTest, AClickPlacesTheLightOnTheWorkingPlaneWhereClickedAndItsSymbolShowsThere) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              Settle(app);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              const HWND pane = GetViewDrawingWindow(active.view);
              Item* item = AsItem(FindTemplateByName("LightTool"));
              auto* tool = item != nullptr ? dynamic_cast<ETool*>(item->GetFirstInstance()) : nullptr;
              if (tool == nullptr) return 2;
              tool->Activate();
              WinTestPump();
              EXPECT_EQ(GetActiveToolElement(), tool);
              Settle(app);
              for (const POINT& click : kLightToolClicks) {
                SCOPED_TRACE(testing::Message() << click.x << "," << click.y);
                LightToolClickAndCheck(app, active, pane, click);
              }
              // In a view turned away from the working plane the point under the click
              // lies deeper or nearer than the plane's origin: the light goes onto the
              // plane, not across the screen at the origin's depth.
              EXPECT_EQ(RunScript("ApplyViewBegin(); ApplyIdent(); ApplyXRotation(0.5); ApplyYRotation(0.3);"
                                  " ApplyViewDelta(); ApplyViewEnd(); ModelUpdate();"),
                        0);
              Settle(app);
              {
                SCOPED_TRACE("turned view");
                LightToolClickAndCheck(app, active, pane, POINT{350, 90});
              }
              return 0;
            }),
            0);
}

}  // namespace
