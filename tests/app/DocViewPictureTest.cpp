// The started program shows its document's model in the document view: a paint of
// the view copies the render view's picture onto the window's surface, and a paint
// of a damaged rectangle changes that rectangle alone.
#include <string>

#include "app/EDocView.h"
#include "core/Journal.h"
#include "model/views/CGView.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/win/Gdi.h"
#include "model/editing/CGSelect.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "render/RendererLibrary.h"
#include "ui/EScroll.h"
#include "ui/EUser.h"
#include "tests/app/DocumentProgramTest.h"

namespace {

using DocViewPictureTest = DocumentProgramTest;

// Pixels of the image that have the colour.
int32_t Count(const GdiImage& image, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) {
  int32_t n = 0;
  for (int32_t y = top; y <= bottom && y < image.height; ++y)
    for (int32_t x = left; x <= right && x < image.width; ++x) n += image.At(x, y) == colour;
  return n;
}

struct ColourCase {
  const char* name;
  float rgb[3];
  uint32_t pixel;
};

TEST_F(DocViewPictureTest, TheViewShowsTheModelsPictureAndADamagedRectangleChangesAlone) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
              const ActiveDocView active;
              EXPECT_TRUE(active.Ready());
              if (!active.Ready()) return 1;
              EDocView* view = active.view;
              CGModel* model = active.model;
              CGRenderView* rv = active.rv;
              RECT client{};
              GetClientRect(GetViewDrawingWindow(view), &client);
              const int32_t right = std::min<int32_t>(client.right, rv->viewRect[2] + 1) - 1;
              const int32_t bottom = std::min<int32_t>(client.bottom, rv->viewRect[3] + 1) - 1;
              EXPECT_GT(right, 40);
              EXPECT_GT(bottom, 40);
              // The default document's empty model shows its white background, not the
              // window's grey.
              GdiImage image;
              EXPECT_TRUE(GdiTestCapture(GetViewDrawingWindow(view), &image));
              const int32_t area = (right + 1) * (bottom + 1);
              EXPECT_GT(Count(image, 0, 0, right, bottom, 0xFFFFFF), area * 9 / 10);

              const ColourCase cases[] = {{"red", {1.0f, 0.0f, 0.0f}, 0xFF0000}, {"blue", {0.0f, 0.0f, 1.0f}, 0x0000FF}};
              for (const ColourCase& c : cases) {
                SCOPED_TRACE(c.name);
                // The whole picture is due again, but only a rectangle of the window
                // is damaged: the rest keeps what it showed.
                std::copy(c.rgb, c.rgb + 3, model->modelColor);
                rv->InvalidateObject(nullptr);
                const RECT damaged{10, 12, 30, 25};
                InvalidateRect(GetViewDrawingWindow(view), &damaged, FALSE);
                UpdateWindow(GetViewDrawingWindow(view));
                EXPECT_TRUE(GdiTestCapture(GetViewDrawingWindow(view), &image));
                EXPECT_EQ(Count(image, 10, 12, 29, 24, c.pixel), 20 * 13);
                EXPECT_EQ(Count(image, 0, 0, right, bottom, c.pixel), 20 * 13);
                EXPECT_GT(Count(image, 0, 0, right, bottom, 0xFFFFFF), area * 8 / 10);
              }
              // A whole repaint shows the last colour everywhere.
              InvalidateRect(GetViewDrawingWindow(view), nullptr, FALSE);
              UpdateWindow(GetViewDrawingWindow(view));
              EXPECT_TRUE(GdiTestCapture(GetViewDrawingWindow(view), &image));
              EXPECT_GT(Count(image, 0, 0, right, bottom, 0x0000FF), area * 9 / 10);
              return 0;
            }),
            0);
}

// A redraw of the model (after a script changed it) reaches the window at once,
// without waiting for a paint.
TEST_F(DocViewPictureTest, ARedrawOfTheModelReachesItsWindow) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              EDocView* view = active.view;
              CGModel* model = active.model;
              CGRenderView* rv = active.rv;
              const float green[3] = {0.0f, 1.0f, 0.0f};
              std::copy(green, green + 3, model->modelColor);
              rv->InvalidateObject(nullptr);
              model->RedrawModel();
              GdiImage image;
              EXPECT_TRUE(GdiTestCapture(GetViewDrawingWindow(view), &image));
              EXPECT_EQ(image.At(5, 5), 0x00FF00u);
              EXPECT_EQ(image.At(100, 60), 0x00FF00u);
              return 0;
            }),
            0);
}

// Pixels of the rectangle that differ between two pictures.
int32_t Differ(const GdiImage& a, const GdiImage& b, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  int32_t n = 0;
  for (int32_t y = std::max(top, 0); y <= bottom && y < a.height && y < b.height; ++y)
    for (int32_t x = std::max(left, 0); x <= right && x < a.width && x < b.width; ++x) n += a.At(x, y) != b.At(x, y);
  return n;
}

struct LineCase {
  const char* name;
  POINT from, to;  // view points, snapped to the working plane as the line tool does
};

// A line made by a script shows whole at once, as a full repaint of the view shows
// it, wherever it lies: the view's redraw reaches as far as the new line does.
TEST_F(DocViewPictureTest, ANewLineShowsWholeAtOnce) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              EDocView* view = active.view;
              const LineCase cases[] = {
                  {"level", {40, 30}, {140, 30}},
                  {"falling", {60, 60}, {180, 110}},
                  {"backwards", {300, 220}, {200, 150}},
                  {"upright", {420, 240}, {420, 140}},
              };
              for (const LineCase& c : cases) {
                SCOPED_TRACE(c.name);
                GdiImage before, at_once, repainted;
                EXPECT_TRUE(GdiTestCapture(GetViewDrawingWindow(view), &before));
                const std::string script = "long p[2]; real a[3]; real b[3]; long s;\n"
                                           "p[0] = " + std::to_string(c.from.x) + "; p[1] = " + std::to_string(c.from.y) +
                                           "; s = Snap(p, a);\n"
                                           "p[0] = " + std::to_string(c.to.x) + "; p[1] = " + std::to_string(c.to.y) +
                                           "; s = Snap(p, b);\n"
                                           "MakeLine(a, b);\n";
                EXPECT_EQ(RunScript(script), 0);
                EXPECT_TRUE(GdiTestCapture(GetViewDrawingWindow(view), &at_once));
                InvalidateRect(GetViewDrawingWindow(view), nullptr, FALSE);
                UpdateWindow(GetViewDrawingWindow(view));
                EXPECT_TRUE(GdiTestCapture(GetViewDrawingWindow(view), &repainted));
                const int32_t left = std::min(c.from.x, c.to.x) - 4, right = std::max(c.from.x, c.to.x) + 4;
                const int32_t top = std::min(c.from.y, c.to.y) - 4, bottom = std::max(c.from.y, c.to.y) + 4;
                // The line is there after the repaint: at least one pixel per step along it.
                EXPECT_GE(Differ(before, repainted, left, top, right, bottom),
                          std::max(right - left, bottom - top) - 8);
                EXPECT_EQ(Differ(at_once, repainted, 0, 0, at_once.width - 1, at_once.height - 1), 0);
              }
              return 0;
            }),
            0);
}

// A selected object looks different from a plain one, in a shaded view and in a
// wire-frame view (where plain lines take their key colour): a click selects the
// line and its pixels change colour; clearing the selection gives back the plain
// picture.
TEST_F(DocViewPictureTest, ASelectedLineIsHighlighted) {
  struct StyleCase {
    const char* name;
    int32_t style;  // 0: the view's own
  };
  const StyleCase styles[] = {{"shaded", 0}, {"wire", RSTYLE_WIRE}};
  for (const StyleCase& c : styles) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run("", [&c](Applicat* app) {
                int32_t code = 0;
                EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
                const ActiveDocView active;
                if (!active.Ready()) return 1;
                EDocView* view = active.view;
                if (c.style != 0) active.rv->SetViewRenderStyle(c.style);
                active.rv->InvalidateObject(nullptr);
                active.model->RedrawModel();
                GdiImage empty, plain, selected, cleared;
                EXPECT_TRUE(GdiTestCapture(GetViewDrawingWindow(view), &empty));
                EXPECT_EQ(RunScript("long p[2]; real a[3]; real b[3]; long s;\n"
                                    "p[0] = 60; p[1] = 60; s = Snap(p, a);\n"
                                    "p[0] = 180; p[1] = 110; s = Snap(p, b);\n"
                                    "MakeLine(a, b);\n"),
                          0);
                EXPECT_EQ(RunScript("ClearSelect(); ModelUpdate();\n"), 0);
                UpdateWindow(GetViewDrawingWindow(view));
                EXPECT_TRUE(GdiTestCapture(GetViewDrawingWindow(view), &plain));
                // A click on the line's pixel in column 120.
                int32_t at = 60;
                while (at < 120 && plain.At(120, at) == empty.At(120, at)) ++at;
                EXPECT_EQ(RunScript("long p[2]; p[0] = 120; p[1] = " + std::to_string(at) +
                                    "; p[0] = SelectPoint(p); ModelUpdate();\n"),
                          0);
                UpdateWindow(GetViewDrawingWindow(view));
                EXPECT_TRUE(GdiTestCapture(GetViewDrawingWindow(view), &selected));
                EXPECT_NE(active.model->selection->GetSelectedObj(0), nullptr);
                EXPECT_EQ(RunScript("ClearSelect(); ModelUpdate();\n"), 0);
                UpdateWindow(GetViewDrawingWindow(view));
                EXPECT_TRUE(GdiTestCapture(GetViewDrawingWindow(view), &cleared));
                // The line's pixels: those the plain line changed in the empty view.
                int32_t line = 0, recoloured = 0, elsewhere = 0;
                for (int32_t y = 0; y < plain.height; ++y)
                  for (int32_t x = 0; x < plain.width; ++x) {
                    const bool ink = plain.At(x, y) != empty.At(x, y);
                    line += ink;
                    if (ink) recoloured += selected.At(x, y) != plain.At(x, y);
                    else if (x < 50 || x > 190 || y < 50 || y > 120) elsewhere += selected.At(x, y) != plain.At(x, y);
                  }
                EXPECT_GE(line, 120);
                EXPECT_GE(recoloured, line * 9 / 10);
                EXPECT_EQ(elsewhere, 0);
                EXPECT_EQ(Differ(cleared, plain, 0, 0, plain.width - 1, plain.height - 1), 0);
                return 0;
              }),
              0);
  }
}

// A click picks what is drawn at its pixel or at one of the eight around it: on a
// level line one pixel wide, a click up to one pixel off selects it, two pixels off
// finds nothing and clears the selection.
TEST_F(DocViewPictureTest, SelectPointTakesALineWithinAPixelOfTheClick) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              active.rv->SetViewRenderStyle(RSTYLE_WIRE);
              EXPECT_EQ(RunScript("long p[2]; real a[3]; real b[3]; long s;\n"
                                  "p[0] = 40; p[1] = 60; s = Snap(p, a);\n"
                                  "p[0] = 140; p[1] = 60; s = Snap(p, b);\n"
                                  "MakeLine(a, b); ModelUpdate();\n"),
                        0);
              // Where the line shows: its row at x = 90 and its last column on that row.
              GdiImage shot;
              UpdateWindow(GetViewDrawingWindow(active.view));
              EXPECT_TRUE(GdiTestCapture(GetViewDrawingWindow(active.view), &shot));
              int32_t row = -1, rows = 0;
              for (int32_t y = 40; y < 80; ++y)
                if (shot.At(90, y) != 0xFFFFFFu) row = y, ++rows;
              EXPECT_EQ(rows, 1) << "the line is not one pixel wide";
              if (rows != 1) return 1;
              // The line's last pixel, followed across a one-row step where the line
              // rounds to the next row.
              int32_t end = 90, endRow = row;
              for (bool more = true; more && end + 3 < shot.width;) {
                more = false;
                for (int32_t dy : {0, -1, 1})
                  if (!more && shot.At(end + 1, endRow + dy) != 0xFFFFFFu) {
                    ++end;
                    endRow += dy;
                    more = true;
                  }
              }
              struct ClickCase {
                int32_t dx, dy;  // from (90, row), or from the end when dx is not 0
                bool selects;
              };
              const ClickCase clicks[] = {
                  {0, 0, true},  {0, 1, true},  {0, -1, true}, {0, 2, false},
                  {0, -2, false}, {0, 4, false}, {1, 0, true},  {2, 0, false},
              };
              for (const ClickCase& c : clicks) {
                const int32_t x = c.dx == 0 ? 90 : end + c.dx, y = (c.dx == 0 ? row : endRow) + c.dy;
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
                EXPECT_EQ(RunScript("ClearSelect(); ModelUpdate(); long p[2]; p[0] = " + std::to_string(x) +
                                    "; p[1] = " + std::to_string(y) + "; p[0] = SelectPoint(p);\n"),
                          0);
                EXPECT_EQ(active.model->selection->GetSelectedObj(0) != nullptr, c.selects);
              }
              return 0;
            }),
            0);
}

void KeepLine(const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(line); }

// A paint of a damaged rectangle of the view hands the renderer that rectangle alone:
// one copy of it (and one more for the highlights while something is selected).
TEST_F(DocViewPictureTest, APaintOfADamagedRectangleCopiesOnlyThatRectangle) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              struct Case {
                const char* name;
                RECT damaged;
                bool selected;
              };
              const Case cases[] = {{"corner", {0, 0, 10, 5}, false},
                                    {"middle", {40, 30, 100, 71}, false},
                                    {"selected", {12, 20, 31, 45}, true}};
              for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                if (c.selected) {
                  EXPECT_EQ(RunScript("real a[3]; real b[3]; b[0] = 2.0; MakeLine(a, b); ModelUpdate();\n"), 0);
                }
                UpdateWindow(GetViewDrawingWindow(active.view));
                std::vector<std::string> lines;
                SetRendererRecorder(&KeepLine, &lines);
                InvalidateRect(GetViewDrawingWindow(active.view), &c.damaged, FALSE);
                UpdateWindow(GetViewDrawingWindow(active.view));
                SetRendererRecorder(nullptr, nullptr);
                // Right and bottom inclusive in the renderer's rectangles.
                const std::string r = std::to_string(c.damaged.left) + " " + std::to_string(c.damaged.top) + " " +
                                      std::to_string(c.damaged.right - 1) + " " + std::to_string(c.damaged.bottom - 1);
                std::vector<std::string> copies;
                for (const std::string& l : lines)
                  if (l.rfind("RdrDisplayRender", 0) == 0) copies.push_back(l);
                EXPECT_EQ(copies, std::vector<std::string>(c.selected ? 2 : 1, "RdrDisplayRender " + r + " " + r));
              }
              return 0;
            }),
            0);
}

// With the view's pane scrolled, a damaged rectangle of the pane takes the picture's
// part under it: the image rectangle moved by the scroll offsets, copied to the same
// place of the scrolled context.
TEST_F(DocViewPictureTest, AScrolledPaneCopiesThePictureUnderTheDamagedRectangle) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              auto* pane = dynamic_cast<EUser*>(FindUserPane(active.view));
              EXPECT_NE(pane, nullptr);
              if (pane == nullptr) return 2;
              // The picture is larger than the pane, so that it scrolls both ways.
              const int32_t extent[4] = {0, 0, 1199, 899};
              pane->SetUserPaneExtent(extent);
              pane->scrollX = 17;
              pane->scrollY = 29;
              pane->SyncUserPaneScroll();
              EXPECT_EQ(pane->scrollX, 17);
              EXPECT_EQ(pane->scrollY, 29);
              const HWND window = GetViewDrawingWindow(active.view);
              UpdateWindow(window);
              std::vector<std::string> lines;
              SetRendererRecorder(&KeepLine, &lines);
              const RECT damaged{5, 8, 45, 38};
              InvalidateRect(window, &damaged, FALSE);
              UpdateWindow(window);
              SetRendererRecorder(nullptr, nullptr);
              std::vector<std::string> copies;
              for (const std::string& l : lines)
                if (l.rfind("RdrDisplayRender", 0) == 0) copies.push_back(l);
              EXPECT_EQ(copies, std::vector<std::string>{"RdrDisplayRender 22 37 61 66 22 37 61 66"});
              return 0;
            }),
            0);
}

// A view sized to its render view keeps its top-left corner and takes the size whose
// client area shows the whole image beside its scroll bars: the image keeps its size.
TEST_F(DocViewPictureTest, AViewSizedToItsRenderViewKeepsItsCornerAndShowsTheImage) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              const HWND w = active.view->window;
              MoveWindow(w, 30, 40, 260, 190, TRUE);
              const int32_t* image = active.rv->viewRect;
              const int32_t width = image[2] - image[0] + 1, height = image[3] - image[1] + 1;
              EXPECT_GT(width, 100) << "the render view has an image";
              // The window is made smaller than the image shows; sizing gives it the room back.
              RECT outer{};
              GetWindowRect(w, &outer);
              SetWindowPos(w, 0, 0, 0, 120, 90, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
              active.view->ResizeChildren();
              // The image followed the smaller pane; the old size is wanted back.
              active.rv->viewRect[2] = active.rv->viewRect[0] + width - 1;
              active.rv->viewRect[3] = active.rv->viewRect[1] + height - 1;
              SizeToRenderView(active.view);
              RECT after{}, client{};
              GetWindowRect(w, &after);
              GetClientRect(w, &client);
              POINT corner{after.left, after.top};
              ScreenToClient(GetParent(w), &corner);
              EXPECT_EQ(corner.x, 30);
              EXPECT_EQ(corner.y, 40);
              EXPECT_EQ(client.right, width + GetSystemMetrics(SM_CXVSCROLL));
              EXPECT_EQ(client.bottom, height + GetSystemMetrics(SM_CYHSCROLL));
              EXPECT_EQ(after.right - after.left, outer.right - outer.left) << "the window it had for that image";
              EXPECT_EQ(image[2] - image[0] + 1, width) << "the image keeps its size";
              EXPECT_EQ(image[3] - image[1] + 1, height);
              SizeToRenderView(nullptr);  // nothing to size
              return 0;
            }),
            0);
}

}  // namespace

namespace {

// The view's scroll bar of the orientation (SBS_VERT or not).
EWindow* ViewScrollBar(EDocView* view, bool vertical) {
  for (TNode* n = FirstPostorderNode(view); n != nullptr && n != view; n = NextPostorderNode(n)) {
    auto* bar = dynamic_cast<EScroll*>(n);
    if (bar != nullptr && bar->window != 0 && ((GetWindowLong(bar->window, GWL_STYLE) & SBS_VERT) != 0) == vertical)
      return bar;
  }
  return nullptr;
}

// The scroll bars of a view whose picture fills its pane move the view: a line a
// sixteenth of the pane, a page the pane, the picture going the other way; each move
// is one step of Undo, and a locked view stays where it is.
TEST_F(DocViewPictureTest, TheScrollBarsMoveTheViewAStepOfUndoEach) {
  struct ScrollCase {
    const char* name;
    bool vertical;
    WORD request;
    int32_t pages16;  // sixteenths of the pane the picture's place moves by, right and down
  } cases[] = {{"line down", true, SB_LINEDOWN, 1},
               {"line up", true, SB_LINEUP, -1},
               {"page right", false, SB_PAGEDOWN, 16},
               {"line left", false, SB_LINEUP, -1}};
  EXPECT_EQ(Run("", [&cases](Applicat* app) {
              int32_t code = 0;
              EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              EWindow* pane = FindUserPane(active.view);
              auto* shown = dynamic_cast<CGView*>(active.model->currentView);
              if (pane == nullptr || shown == nullptr) return 2;
              RECT client{};
              GetClientRect(pane->window, &client);
              for (const ScrollCase& c : cases) {
                SCOPED_TRACE(c.name);
                EWindow* bar = ViewScrollBar(active.view, c.vertical);
                if (bar == nullptr) return 3;
                const int32_t extent = c.vertical ? client.bottom : client.right;
                const int32_t moved = c.pages16 == 16 ? extent : c.pages16 * (extent / 16);
                const double before[2] = {shown->viewMatrix[12], shown->viewMatrix[13]};
                SendMessage(active.view->window, c.vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(c.request, 0),
                            static_cast<LPARAM>(bar->window));
                app->RunUntilIdle(&code);
                // Scrolling down or right shows what lies there: the picture goes up or left.
                const double x = shown->viewMatrix[12] - before[0], y = shown->viewMatrix[13] - before[1];
                EXPECT_NEAR(c.vertical ? y : -x, moved / 72.0, 1e-9);
                EXPECT_NEAR(c.vertical ? x : y, 0.0, 1e-9);
                UndoStep(CurrentJournal());
                app->RunUntilIdle(&code);
                EXPECT_NEAR(shown->viewMatrix[12], before[0], 1e-9) << "Undo";
                EXPECT_NEAR(shown->viewMatrix[13], before[1], 1e-9) << "Undo";
              }
              // A locked view refuses the move.
              EXPECT_EQ(RunScript("SetViewLock(1);"), 0);
              const double locked[2] = {shown->viewMatrix[12], shown->viewMatrix[13]};
              SendMessage(active.view->window, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0),
                          static_cast<LPARAM>(ViewScrollBar(active.view, true)->window));
              app->RunUntilIdle(&code);
              EXPECT_EQ(shown->viewMatrix[12], locked[0]);
              EXPECT_EQ(shown->viewMatrix[13], locked[1]);
              ResetErrorHandler(kErrModel);
              return 0;
            }),
            0);
}

}  // namespace
