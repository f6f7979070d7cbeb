// The scene model reaches the renderer through its service table.
#include "model/services/RenderServices.h"
#include "render/ModelRenderServices.h"
#include "tests/render/RenderTestSupport.h"

namespace {

TEST_F(RenderTest, ModelSeesTheCurrentRenderersViewAndStyle) {
  int32_t rect[4] = {-1, -1, -1, -1};
  RenderGetViewRect(rect);  // nothing installed: an empty rectangle
  EXPECT_EQ(rect[2], 0);

  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  InstallModelRenderServices();
  {
    OpenRenderer renderer(24, RdrRect{0, 0, 99, 49});
    RenderGetViewRect(rect);
    EXPECT_EQ(rect[2], 99);
    EXPECT_EQ(rect[3], 49);
    const RenderServices* services = GetRenderServices();
    services->setRenderStyle(4);
    EXPECT_EQ(services->getRenderStyle(), 4);
    const int32_t pixel[2] = {10, 10};
    EXPECT_EQ(services->pickObject(pixel), 0);  // nothing drawn there
  }
  RemoveModelRenderServices();
  EXPECT_EQ(GetRenderServices(), nullptr);
}

}  // namespace
