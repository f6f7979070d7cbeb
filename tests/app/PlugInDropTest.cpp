// Files of the formats the shipped format plug-ins read, dropped on a document view:
// a scene dragged in as data imports through the scene reader into a new import
// group; a picture dropped as a file becomes the model's backdrop picture; a damaged
// scene is refused with the reader's code.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/DocImportExport.h"
#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/FileKinds.h"
#include "core/Link.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/win/DataObject.h"
#include "platform/win/Win.h"
#include "render/plugin/VextFormats.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "tests/app/DocumentProgramTest.h"

namespace {

namespace fs = std::filesystem;
using PlugInDropTest = DocumentProgramTest;

int32_t PlugInDropChildCount(const TNode* parent) {
  int32_t n = 0;
  for (TNode* c = parent->firstChild; IsNodeLink(c); c = c->next) ++n;
  return n;
}

TNode* PlugInDropLastChild(const TNode* parent) {
  TNode* last = nullptr;
  for (TNode* c = parent->firstChild; IsNodeLink(c); c = c->next) last = c;
  return last;
}

DataObject* PlugInDropFiles(const std::string& path) {
  auto* data = new HeldDataObject;
  data->SetFiles({path});
  return data;
}

TEST_F(PlugInDropTest, ScenesAndPicturesOfPlugInFormatsDroppedOnAViewAreImported) {
  const fs::path scene = root / "crate.zsn";
  const fs::path tiles = root / "tiles.PPM";
  const fs::path broken = root / "broken.zsn";
  {
    // Two by two: red, green over blue, white.
    std::ofstream out(tiles, std::ios::binary);
    out << "P6\n2 2\n255\n";
    const unsigned char pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    out.write(reinterpret_cast<const char*>(pixels), sizeof pixels);
  }
  std::ofstream(broken, std::ios::binary) << "ZSCENE 1\nbegin\nwobble 3\nend\n";
  EXPECT_EQ(Run("", [&](Applicat* app) {
              int32_t code = 0;
              EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
              const ActiveDocView active;
              if (!active.Ready() || active.view->dropTarget == nullptr) return 1;
              // The shipped readers decide the kinds, letters without case.
              struct Kind {
                const char* path;
                int16_t kind;
              };
              for (const Kind& k : {Kind{"crate.zsn", kFileKindScenePlugIn}, Kind{"tiles.PPM", kFileKindImagePlugIn},
                                    Kind{"tiles.ppm", kFileKindImagePlugIn}, Kind{"plan.dxf", kFileKindDxf}}) {
                int16_t kind = -1;
                int32_t plugIn = -1;
                ClassifyFileByExtension(k.path, &kind, &plugIn);
                EXPECT_EQ(kind, k.kind) << k.path;
                EXPECT_EQ(plugIn, 0) << k.path;
              }

              // A named three-by-two grid written through the scene writer, then taken away.
              auto* grid = CObject::New<CPolyMesh>();
              grid->InitGeoObj(active.model->GetObjectRoot());
              grid->InitGrid(3, 2);
              double* p = grid->Points();
              for (int i = 0; i < 6; ++i) {
                p[3 * i] = i % 3;
                p[3 * i + 1] = i / 3;
                p[3 * i + 2] = 0.5 * i;
              }
              const std::vector<double> points(p, p + 18);
              // The normals grow the grid's record: its points move.
              grid->ComputeNormals();
              grid->SetName("Sheet");
              EXPECT_EQ(VextExportScene(scene.string().c_str(), 0, nullptr), 0u);
              grid->Delete();
              CGObj* objects = active.model->GetObjectRoot();
              const int32_t before = PlugInDropChildCount(objects);

              RECT client{};
              GetClientRect(active.view->window, &client);
              POINT at{client.right / 2, client.bottom / 2};
              ClientToScreen(active.view->window, &at);
              BringWindowToTop(active.view->window);
              DocSetDirty(active.document, 0);
              DataObject* dragged = PlugInDropFiles(scene.string());
              EXPECT_EQ(DragDataAtPoint(at, dragged, 0), DROPEFFECT_MOVE);
              dragged->Release();
              EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
              EXPECT_EQ(ErrAnyPending(), 0);
              EXPECT_EQ(active.model->GetObjectRoot(), objects) << "the object root is given back";
              EXPECT_EQ(PlugInDropChildCount(objects), before + 1);
              EXPECT_NE(DocIsDirty(active.document), 0);
              auto* group = dynamic_cast<CGObj*>(PlugInDropLastChild(objects));
              EXPECT_NE(group, nullptr);
              if (group == nullptr) return 1;
              EXPECT_EQ(std::vector<double>(group->localMatrix + 12, group->localMatrix + 15),
                        (std::vector<double>{0.0, 0.0, 0.0}))
                  << "a file dropped without a point is placed at the origin";
              // The scene's light comes with it; its one mesh is the grid.
              CPolyMesh* back = nullptr;
              for (TNode* c = group->firstChild; IsNodeLink(c); c = c->next)
                if (auto* mesh = dynamic_cast<CPolyMesh*>(c)) back = mesh;
              EXPECT_NE(back, nullptr) << "the scene lands in the import group";
              if (back != nullptr) {
                EXPECT_STREQ(back->GetNameText(), "Sheet");
                EXPECT_EQ(back->Rows(), 2);
                EXPECT_EQ(back->Columns(), 3);
                EXPECT_EQ(std::vector<double>(back->Points(), back->Points() + 18), points);
              }

              // A picture is not taken from dragged data, only as a dropped file.
              const MemHandle pictureBefore = active.model->picture;
              dragged = PlugInDropFiles(tiles.string());
              EXPECT_EQ(DragDataAtPoint(at, dragged, 0), DROPEFFECT_NONE);
              dragged->Release();
              EXPECT_EQ(active.model->picture, pictureBefore);
              DocSetDirty(active.document, 0);
              DropFileOnView(active.view, tiles.string().c_str(), POINT{10, 10});
              EXPECT_EQ(ErrAnyPending(), 0);
              EXPECT_NE(active.model->picture, 0u);
              EXPECT_EQ(active.model->usePicture, 1);
              EXPECT_STREQ(active.model->pictureName, "tiles");
              EXPECT_NE(DocIsDirty(active.document), 0);
              EXPECT_EQ(PlugInDropChildCount(objects), before + 1) << "a picture adds no object";
              if (active.model->picture != 0 && MemHandleSize(active.model->picture) >= 12) {
                // A bitmap two pixels wide and two high.
                int32_t size[2] = {};
                std::memcpy(size, static_cast<const char*>(MemHandleDref(active.model->picture)) + 4, sizeof size);
                EXPECT_EQ(size[0], 2);
                EXPECT_EQ(std::abs(size[1]), 2);
              }

              // A damaged scene imports nothing and leaves the reader's failure (class 17,
              // code 6) for the program to report; the object root is given back.
              DropFileOnView(active.view, broken.string().c_str(), POINT{10, 10});
              ErrRecord record{};
              EXPECT_NE(ErrGet(17, &record), 0);
              EXPECT_EQ(record.code, 6);
              ResetErrorHandler(17);
              EXPECT_EQ(active.model->GetObjectRoot(), objects);
              auto* last = dynamic_cast<CGObj*>(PlugInDropLastChild(objects));
              EXPECT_TRUE(last == group || (last != nullptr && !IsNodeLink(last->firstChild)))
                  << "nothing of the damaged scene is in the model";
              return 0;
            }),
            0);
}

// The program has no picture or scene reader of its own: its number imports nothing.
TEST_F(PlugInDropTest, TheProgramsOwnReaderNumberImportsNothing) {
  EXPECT_EQ(Run("", [&](Applicat* app) {
              int32_t code = 0;
              EXPECT_EQ(app->RunUntilIdle(&code), LoopPass::kIdle);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              const int32_t before = PlugInDropChildCount(active.model->GetObjectRoot());
              EXPECT_EQ(DocImportImage(active.document, "x.ppm", kOwnImportReader), 0);
              EXPECT_EQ(DocImportPlugin(active.document, "x.zsn", kOwnImportReader, nullptr), nullptr);
              EXPECT_EQ(PlugInDropChildCount(active.model->GetObjectRoot()), before);
              EXPECT_EQ(ErrAnyPending(), 0);
              return 0;
            }),
            0);
}

}  // namespace
