// Documents need a current renderer: the started program has one when its renderer
// library loads, and a model made then reads the default document and is drawn
// into by a render view; without the library a model is refused.
#include <fstream>

#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/ModelErrors.h"
#include "model/document/ModelMembers.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "render/CGRenderView.h"
#include "render/RendererFacade.h"
#include "tests/app/AppTestSupport.h"

namespace {

using ModelInProgramTest = StartedProgramTest;

// Reads the script folder's default document into the model.
void ReadDefaultDocument(CGModel* model, const std::filesystem::path& data) {
  const int32_t stream = NewStream(kStreamFile);
  ASSERT_EQ(SetStreamPath(stream, (data / "default.ztx").c_str()), 0);
  ASSERT_EQ(OpenStreamFile(stream), 0);
  const int32_t previous = GetInputStream();
  SetInputStream(stream);
  model->ReadFile();
  SetInputStream(previous);
  ReleaseStream(stream);
}

TEST_F(ModelInProgramTest, AModelIsMadeAndDrawnIntoWithTheRenderer) {
  EXPECT_EQ(Run("", [this](Applicat* app) {
              // The first pass reports what start-up left pending (no description yet).
              int32_t code = 0;
              EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
              auto* model = CObject::New<CGModel>();
              EXPECT_EQ(model->InitModel(), 0);
              ReadDefaultDocument(model, data);
              EXPECT_EQ(ErrGet(kErrModel), 0);
              auto* firstView = static_cast<CGLink*>(model->viewGroup->firstChild);
              EXPECT_NE(firstView, nullptr);
              auto* rv = static_cast<CGRenderView*>(CreateByTag(kTagRenderView));
              rv->shownView = firstView;
              model->AddRenderView(rv);
              EXPECT_EQ(rv->InitRendererForSize(32, 16), 1);
              Renderer* previous = RdrGetCurrent();
              RdrSetCurrent(rv->RendererRecord());
              const double red[3] = {1.0, 0.0, 0.0};
              RdrSetBackColor(red);
              RdrClearRect(nullptr);
              RdrImage* image = RdrGetImage();
              EXPECT_NE(image, nullptr);
              if (image != nullptr) {
                EXPECT_EQ(image->columns, 32);
                EXPECT_EQ(image->rows, 16);
                EXPECT_EQ(image->bitsPerPixel, 24);
                EXPECT_GT(image->pixels[2], 200);  // blue, green, red
                EXPECT_LT(image->pixels[0], 50);
                RdrReleaseImage();
              }
              RdrSetCurrent(previous);
              model->Delete();
              return 0;
            }),
            0);
}

TEST_F(ModelInProgramTest, WithoutARendererAModelIsRefused) {
  // The library is there by name but does not load.
  std::filesystem::create_directories(root / "bin");
  std::ofstream(root / "bin" / LibraryFileName("glimra8.dll")) << "not a library";
  SetAppDirectory((root / "bin").c_str());
  EXPECT_EQ(Run("", [](Applicat*) {
              EXPECT_EQ(RdrGetCurrent(), nullptr);
              // The loader's error waits for the loop; a model is refused as well.
              EXPECT_NE(ErrGet(kErrSystem), 0);
              auto* model = CObject::New<CGModel>();
              EXPECT_NE(model->InitModel(), 0);
              ErrRecord record{};
              EXPECT_NE(ErrGet(kErrModel, &record), 0);
              EXPECT_EQ(record.code, kModelErrNoModel);
              return 0;
            }),
            0);
  EXPECT_TRUE(Stepped("renderer library: not loaded"));
  EXPECT_FALSE(Stepped("application renderer"));
  EXPECT_EQ(LastEntryMemoryStats().livePtrs, 0);
  EXPECT_EQ(LastEntryMemoryStats().liveHandles, 0);
}

}  // namespace
