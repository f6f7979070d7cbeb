// Texture coordinates of drawn patch surfaces, vertex grids and polygon lists: with a
// planar texture space the facets each kind draws carry the coordinates the
// projection gives (the wider side spans 0 to 1, the other keeps its aspect); a mesh
// with no texture space, drawn while no renderer asks for coordinates, is left as it
// was read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "model/objects/Layers.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/TextureMapping.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

class SurfaceTexCoordsTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    StartSurfaceObjects();
    ResetTextureMapping();
  }
  void TearDown() override {
    DeleteDocuments();
    QuitSurfaceObjects();
    ResetTextureMapping();
    CurveDocumentTest::TearDown();
  }
  // A planar projection, identity matrix, no offset, scale 1.
  static MemHandle Planar() {
    const MemHandle h = MemNewHandle(sizeof(TextureSpaceRecord));
    auto* s = static_cast<TextureSpaceRecord*>(MemHandleDref(h));
    s->mapCode = 8;
    s->offset[0] = s->offset[1] = 0.0;
    s->scale[0] = s->scale[1] = 1.0;
    for (int32_t i = 0; i < 16; ++i) s->matrix[i] = (i % 5 == 0) ? 1.0 : 0.0;
    return h;
  }
  // Every point of the sheet x 0..2, y 0..1 maps to u = x / 2, v = y / 2 + 1/4.
  static void ExpectPlanar(const double* points, const double* tex, int64_t n, const char* what) {
    ASSERT_NE(points, nullptr) << what;
    ASSERT_NE(tex, nullptr) << what << ": no texture coordinates";
    for (int64_t i = 0; i < n; ++i) {
      EXPECT_NEAR(tex[2 * i], points[3 * i] / 2, 1e-12) << what << " vertex " << i;
      EXPECT_NEAR(tex[2 * i + 1], points[3 * i + 1] / 2 + 0.25, 1e-12) << what << " vertex " << i;
    }
  }
  static MemHandle SheetGrid(int32_t rows, int32_t columns) {
    const MemHandle g = NewGridMesh(kMeshPoints, 0, rows, columns);
    double* p = nullptr;
    GetGridMeshArrays(MemHandleDref(g), &p, nullptr, nullptr, nullptr);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        double* at = p + 3 * (r * columns + c);
        at[0] = 2.0 * c / (columns - 1);
        at[1] = 1.0 * r / (rows - 1);
        at[2] = 0.0;
      }
    return g;
  }
};

TEST_F(SurfaceTexCoordsTest, EachDrawnKindCarriesThePlanarProjectionsCoordinates) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);

  auto* grid = CObject::New<CPolyMesh>();
  grid->InitGeoObj(model->objectRoot);
  grid->AttachGrid(SheetGrid(3, 4));
  grid->textureSpace = Planar();

  auto* list = CObject::New<CPolyList>();
  list->InitGeoObj(model->objectRoot);
  const MemHandle h = NewPolyMesh(kMeshPoints, 4, 7);
  double* p = nullptr;
  int32_t* faces = nullptr;
  GetMeshArrays(MemHandleDref(h), &p, nullptr, nullptr, &faces, nullptr);
  const double quad[12] = {0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0};
  std::memcpy(p, quad, sizeof quad);
  const int32_t list_[7] = {kFaceContour, 0, 1, 2, 3, kFaceEnd, kFaceListEnd};
  std::memcpy(faces, list_, sizeof list_);
  list->AttachMesh(h);
  list->textureSpace = Planar();

  // One bicubic patch over the sheet.
  const MemHandle pg = NewPatchGrid(3, 3, 4, 4, 0);
  void* r = MemHandleDref(pg);
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j) {
      auto* at = reinterpret_cast<double*>(static_cast<uint8_t*>(r) + PatchPointOffset(r, i, j));
      at[0] = 2.0 * j / 3;
      at[1] = i / 3.0;
      at[2] = 0.0;
    }
  auto* patch = CObject::New<CPatchSurf>();
  patch->InitPatchSurf(model->objectRoot, pg);
  patch->textureSpace = Planar();

  for (CSurface* s : {static_cast<CSurface*>(grid), static_cast<CSurface*>(list), static_cast<CSurface*>(patch)}) {
    s->objFlags |= kObjChangedAndDirty;
    s->SetTexCoordsStale(1);
  }
  model->RedrawModel();
  ASSERT_FALSE(ErrAnyPending());

  double *points = nullptr, *tex = nullptr;
  GetGridMeshArrays(MemHandleDref(grid->grid), &points, nullptr, nullptr, &tex);
  ExpectPlanar(points, tex, 12, "vertex grid");
  GetMeshArrays(MemHandleDref(list->mesh), &points, nullptr, nullptr, nullptr, &tex);
  ExpectPlanar(points, tex, 4, "polygon list");
  ASSERT_NE(patch->facetMesh, 0u);
  void* facets = MemHandleDref(patch->facetMesh);
  GetGridMeshArrays(facets, &points, nullptr, nullptr, &tex);
  ExpectPlanar(points, tex,
               int64_t{RecordGet<int32_t>(facets, kMeshOffRows)} * RecordGet<int32_t>(facets, kMeshOffColumns),
               "patch surface facets");
  EXPECT_EQ(grid->TexCoordsStale(), 0);
  EXPECT_EQ(patch->TexCoordsStale(), 0);

  // A new offset makes them stale; the next drawing takes it off u (the offset term
  // is minus the record's offset).
  grid->SetTextureOffset(0.5, 0.0);
  EXPECT_EQ(grid->TexCoordsStale(), 1);
  model->RedrawModel();
  GetGridMeshArrays(MemHandleDref(grid->grid), &points, nullptr, nullptr, &tex);
  for (int32_t i = 0; i < 12; ++i) EXPECT_NEAR(tex[2 * i], points[3 * i] / 2 - 0.5, 1e-12) << i;
}

TEST_F(SurfaceTexCoordsTest, AMeshWithoutATextureSpaceIsDrawnAsItWasRead) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  auto* grid = CObject::New<CPolyMesh>();
  grid->InitGeoObj(model->objectRoot);
  grid->AttachGrid(SheetGrid(2, 3));
  grid->objFlags |= kObjChangedAndDirty;
  grid->UpdateBounds();
  const std::string before = Save(model);
  model->RedrawModel();
  ASSERT_FALSE(ErrAnyPending());
  EXPECT_TRUE(Save(model) == before);
  // Asked for by a renderer, the coordinates are made (by the surface parameters,
  // which the grid gains as zeros).
  const int32_t old = SetFacetUVMode(1);
  grid->SetTexCoordsStale(1);
  model->RedrawModel();
  SetFacetUVMode(old);
  double* tex = GetGridTexCoords(MemHandleDref(grid->grid));
  ASSERT_NE(tex, nullptr);
  for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(tex[i], 0.0);
}

}  // namespace
