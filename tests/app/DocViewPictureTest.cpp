// The started program shows its document's model in the document view: a paint of
// the view copies the render view's picture onto the window's surface, and a paint
// of a damaged rectangle changes that rectangle alone.
#include "platform/win/Gdi.h"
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
              GetClientRect(view->window, &client);
              const int32_t right = std::min<int32_t>(client.right, rv->viewRect[2] + 1) - 1;
              const int32_t bottom = std::min<int32_t>(client.bottom, rv->viewRect[3] + 1) - 1;
              EXPECT_GT(right, 40);
              EXPECT_GT(bottom, 40);
              // The default document's empty model shows its white background, not the
              // window's grey.
              GdiImage image;
              EXPECT_TRUE(GdiTestCapture(view->window, &image));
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
                InvalidateRect(view->window, &damaged, FALSE);
                UpdateWindow(view->window);
                EXPECT_TRUE(GdiTestCapture(view->window, &image));
                EXPECT_EQ(Count(image, 10, 12, 29, 24, c.pixel), 20 * 13);
                EXPECT_EQ(Count(image, 0, 0, right, bottom, c.pixel), 20 * 13);
                EXPECT_GT(Count(image, 0, 0, right, bottom, 0xFFFFFF), area * 8 / 10);
              }
              // A whole repaint shows the last colour everywhere.
              InvalidateRect(view->window, nullptr, FALSE);
              UpdateWindow(view->window);
              EXPECT_TRUE(GdiTestCapture(view->window, &image));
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
              EXPECT_TRUE(GdiTestCapture(view->window, &image));
              EXPECT_EQ(image.At(5, 5), 0x00FF00u);
              EXPECT_EQ(image.At(100, 60), 0x00FF00u);
              return 0;
            }),
            0);
}

}  // namespace
