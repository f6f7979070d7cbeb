// A vertex-grid mesh object drawn by handing its grid to the renderer gives the same
// picture, to the byte, as the facet list made of the grid: open and wrapped grids,
// with normals and texture coordinates, in every style and in a final render. The
// grid is handed over only where that holds; caps and rows closed without their seam
// keep the facet list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/document/ModelDrawing.h"
#include "model/services/RenderServices.h"
#include "platform/glimra/Renderer.h"
#include "platform/korvath/TextureMaps.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/curves/CurveDocumentTest.h"
#include "tests/render/RenderedPicture.h"

namespace {

int32_t gGridsHanded = 0;
const RenderServices* gRealServices = nullptr;

// The renderer's services with the grid drawn as its facet list, as it was drawn
// before the renderer took grids: the picture every grid drawing must give.
class FacetListDrawing {
 public:
  FacetListDrawing() : real_(GetRenderServices()) {
    gRealServices = real_;
    table_ = *real_;
    table_.drawPolyMesh = [](MemHandle grid) {
      ++gGridsHanded;
      const MemHandle faces = GridMeshToPolyMesh(grid);
      ASSERT_NE(faces, 0u);
      gRealServices->drawFacets(faces);
      MemHandleRelease(faces);
    };
    SetRenderServices(&table_);
  }
  ~FacetListDrawing() { SetRenderServices(real_); }
  FacetListDrawing(const FacetListDrawing&) = delete;
  FacetListDrawing& operator=(const FacetListDrawing&) = delete;

 private:
  const RenderServices* real_;
  RenderServices table_{};
};

// Counts the grids handed to the real renderer.
class GridCounting {
 public:
  GridCounting() : real_(GetRenderServices()) {
    gRealServices = real_;
    table_ = *real_;
    table_.drawPolyMesh = [](MemHandle grid) {
      ++gGridsHanded;
      gRealServices->drawPolyMesh(grid);
    };
    SetRenderServices(&table_);
  }
  ~GridCounting() { SetRenderServices(real_); }
  GridCounting(const GridCounting&) = delete;
  GridCounting& operator=(const GridCounting&) = delete;

 private:
  const RenderServices* real_;
  RenderServices table_{};
};

enum class Shape { Sheet, Tube };

struct MeshCase {
  const char* name;
  Shape shape;
  int32_t rows, columns, options, flags;
  bool handed;  // the grid goes to the renderer as it is
};

constexpr int32_t kSeamTwice = kGridRowsClosed | kGridSeamTwice;

const MeshCase kMeshCases[] = {
    {"open sheet", Shape::Sheet, 7, 9, 0, kMeshPoints, true},
    {"sheet with normals", Shape::Sheet, 7, 9, 0, kMeshPoints | kMeshNormals, true},
    {"sheet with surface parameters", Shape::Sheet, 5, 6, 0, kMeshPoints | kMeshParams, true},
    {"sheet with everything", Shape::Sheet, 6, 8, 0, kMeshPoints | kMeshNormals | kMeshParams | kMeshTexCoords, true},
    {"tube, seam stored twice", Shape::Tube, 5, 13, kSeamTwice, kMeshPoints, true},
    {"tube, seam twice, normals", Shape::Tube, 5, 13, kSeamTwice, kMeshPoints | kMeshNormals, true},
    {"last column wraps alone", Shape::Tube, 4, 10, kGridSeamTwice, kMeshPoints | kMeshNormals, true},
    {"two columns wrapping", Shape::Sheet, 4, 2, kGridSeamTwice, kMeshPoints, true},
    {"one row", Shape::Sheet, 1, 6, 0, kMeshPoints, true},
    {"rows closed, seam once", Shape::Tube, 5, 12, kGridRowsClosed, kMeshPoints | kMeshNormals, false},
    {"capped tube", Shape::Tube, 5, 13, kSeamTwice | kGridStartCap | kGridEndCap, kMeshPoints | kMeshNormals, false},
};

struct StyleCase {
  const char* name;
  int32_t style;
  bool final;
};

const StyleCase kStyleCases[] = {
    {"wireframe", RSTYLE_WIRE, false}, {"box", RSTYLE_BBOX, false},   {"hidden line", RSTYLE_HIDDEN, false},
    {"flat", RSTYLE_SHADE, false},     {"smooth", RSTYLE_SMOOTH, false}, {"final flat", RSTYLE_SHADE, true},
    {"final smooth", RSTYLE_SMOOTH, true},
};

class MeshDrawPathsTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    if (HasFatalFailure()) return;
    StartSurfaceObjects();
    model = NewDocument("Front", 0.5, 400);
  }
  void TearDown() override {
    DeleteDocuments();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }

  // A bumped sheet, or a tube leaning towards the eye, centred on the origin; the
  // normals are the shape's own, the surface parameters and texture coordinates spread.
  CPolyMesh* AddMesh(const MeshCase& c) {
    auto* m = CObject::New<CPolyMesh>();
    m->InitGeoObj(model->objectRoot);
    const MemHandle g = NewGridMesh(c.flags, c.options, c.rows, c.columns);
    double *p = nullptr, *n = nullptr, *uv = nullptr, *st = nullptr;
    GetGridMeshArrays(MemHandleDref(g), &p, &n, &uv, &st);
    const bool seamTwice = (c.options & kGridSeamTwice) != 0;
    for (int32_t r = 0; r < c.rows; ++r)
      for (int32_t k = 0; k < c.columns; ++k) {
        const int64_t i = int64_t{r} * c.columns + k;
        const double s = c.rows > 1 ? static_cast<double>(r) / (c.rows - 1) : 0.0;
        double point[3], normal[3];
        if (c.shape == Shape::Sheet) {
          const double x = c.columns > 1 ? 3.0 * k / (c.columns - 1) - 1.5 : 0.0, y = 2.0 * s - 1.0;
          point[0] = x;
          point[1] = y;
          point[2] = 0.4 * std::sin(2 * x) * std::cos(1.5 * y);
          const double dx = 0.8 * std::cos(2 * x) * std::cos(1.5 * y), dy = -0.6 * std::sin(2 * x) * std::sin(1.5 * y);
          const double len = std::sqrt(dx * dx + dy * dy + 1);
          normal[0] = -dx / len;
          normal[1] = -dy / len;
          normal[2] = 1 / len;
        } else {
          // With rows closed and the seam stored twice the last column repeats the first;
          // a wrap alone takes the first column's points in place of the last's.
          const int32_t around = seamTwice && (c.options & kGridRowsClosed) != 0 ? c.columns - 1 : c.columns;
          const double a = 6.283185307179586 * (k % around) / around;
          point[0] = std::cos(a);
          point[1] = 2.2 * s - 1.1 + 0.3 * std::sin(a);
          point[2] = std::sin(a);
          normal[0] = std::cos(a);
          normal[1] = 0;
          normal[2] = std::sin(a);
        }
        for (int32_t j = 0; j < 3; ++j) {
          p[3 * i + j] = point[j];
          if (n != nullptr) n[3 * i + j] = normal[j];
        }
        if (uv != nullptr) {
          uv[2 * i] = s;
          uv[2 * i + 1] = c.columns > 1 ? static_cast<double>(k) / (c.columns - 1) : 0.0;
        }
        if (st != nullptr) {
          st[2 * i] = 1 - s;
          st[2 * i + 1] = 0.5 * k;
        }
      }
    UpdateGridMeshBounds(MemHandleDref(g));
    m->AttachGrid(g);
    return m;
  }

  std::vector<uint8_t> Draw(const StyleCase& s) {
    rv->SetViewRenderStyle(s.style);
    rv->InvalidateObject(nullptr);
    if (s.final) {
      model->RenderFinal();
      EXPECT_EQ(model->GetLastRenderResult(), kRdrFinalFinished);
    } else {
      model->RedrawModel();
    }
    return RendererPng(rv->RendererRecord());
  }

  CGModel* model = nullptr;
};

TEST_F(MeshDrawPathsTest, AGridHandedToTheRendererLooksAsItsFacetListDoes) {
  for (const MeshCase& c : kMeshCases) {
    CPolyMesh* mesh = AddMesh(c);
    for (const StyleCase& s : kStyleCases) {
      SCOPED_TRACE(std::string(c.name) + ", " + s.name);
      std::vector<uint8_t> asFacets, asGrid;
      {
        FacetListDrawing facets;
        asFacets = Draw(s);
      }
      gGridsHanded = 0;
      {
        GridCounting counting;
        asGrid = Draw(s);
      }
      EXPECT_EQ(gGridsHanded > 0, c.handed);
      EXPECT_EQ(RdrGetError(), 0);
      Picture picture;
      ASSERT_TRUE(DecodePng(asGrid, picture));
      ASSERT_EQ(picture.width, kW);
      // Something is drawn, or the comparison would prove nothing.
      int32_t inked = 0;
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) inked += picture.At(x, y) != picture.At(0, 0) ? 1 : 0;
      if (c.rows > 1 && c.columns > 2) {
        EXPECT_GT(inked, 100);
      }
      EXPECT_TRUE(asGrid == asFacets);
    }
    mesh->DeleteTree();
  }
}

// The renderer's final render of one grid, lit by a point and a distant light, its
// surface textured: drawn as the grid, or as the grid's facet list.
MemHandle gLitGrid = 0;
bool gLitAsFacets = false;
RdrSurfaceInstance gLitSurface;

void DrawLitGrid() {
  RdrSetShader(&gLitSurface);
  if (!gLitAsFacets) {
    RdrDrawPolyMesh(gLitGrid);
    return;
  }
  const MemHandle faces = GridMeshToPolyMesh(gLitGrid);
  ASSERT_NE(faces, 0u);
  RdrDrawFacets(faces);
  MemHandleRelease(faces);
}

TEST_F(MeshDrawPathsTest, ALitTexturedFinalRenderOfAGridIsTheSameAsOfItsFacetList) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("zentora-meshpaths-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // A 2 x 2 bitmap: bottom row red, green; top row blue, white.
  const uint8_t bitmap[] = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0,
                            0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
  std::ofstream(folder / "checker.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bitmap), sizeof bitmap);
  SetNetrendMMapDirectory(folder.string().c_str());
  InitMMaps();
  gLitSurface = RdrSurfaceInstance{};
  gLitSurface.colour[1] = 0.6f;
  gLitSurface.specular = 0.5f;
  gLitSurface.textureMap = BindTextureMap("checker");
  EXPECT_NE(gLitSurface.textureMap, 0);

  for (const MeshCase& c : kMeshCases) {
    if (!c.handed) continue;
    CPolyMesh* mesh = AddMesh(c);
    gLitGrid = mesh->grid;
    for (const int32_t style : {RSTYLE_SHADE, RSTYLE_SMOOTH}) {
      SCOPED_TRACE(std::string(c.name) + (style == RSTYLE_SMOOTH ? ", smooth" : ", flat"));
      std::vector<uint8_t> pictures[2];
      for (int32_t k = 0; k < 2; ++k) {
        gLitAsFacets = k == 1;
        rv->EnterRenderView();
        double camera[16];
        ViewToRendererMatrix(model->currentView, camera);
        const RdrRect whole{0, 0, kW - 1, kH - 1};
        const double black[3] = {0, 0, 0};
        RdrSetEyeDistance(400);
        RdrSetProjection(2);
        RdrSetCameraMatrix(camera);
        RdrSetBackColor(black);
        RdrSetRenderStyle(style);
        RdrSetUpdateRect(&whole);
        RdrBeginView();
        RdrSetViewMatrix(camera);
        RdrBeginScene();
        RdrLightInstance point, distant;
        point.transform[9] = 1.5f;
        point.transform[10] = 1.0f;
        point.transform[11] = 3.0f;
        point.colour[2] = 0.5f;
        distant.type = kRdrLightDistant;
        distant.intensity = 0.4f;
        RdrAddLight(&point);
        RdrAddLight(&distant);
        RdrClearRect(&whole);
        RdrRenderFinal(&DrawLitGrid, nullptr, 2, 0, 1);
        RdrEndView();
        EXPECT_EQ(RdrGetFinalResult(), kRdrFinalFinished);
        EXPECT_EQ(RdrGetError(), 0);
        rv->LeaveRenderView();
        pictures[k] = RendererPng(rv->RendererRecord());
      }
      EXPECT_TRUE(pictures[0] == pictures[1]);
      Picture lit;
      ASSERT_TRUE(DecodePng(pictures[0], lit));
      int32_t inked = 0;
      for (int32_t y = 0; y < lit.height; ++y)
        for (int32_t x = 0; x < lit.width; ++x) inked += lit.At(x, y) != 0 ? 1 : 0;
      if (c.rows > 1 && c.columns > 2) {
        EXPECT_GT(inked, 100);
      }
    }
    mesh->DeleteTree();
  }
  gLitGrid = 0;
  QuitMMaps();
  SetNetrendMMapDirectory(nullptr);
  fs::remove_all(folder);
}

}  // namespace
