// A document of one vertex-grid mesh of a million triangles (1001 rows of 501
// points, with normals), rendered final and smooth in a 1024 x 768 render view.
//
//   BM_DocumentFinal        the model's final render (File > Render): lights, bounds,
//                           the mesh's drawing and the renderer's final render
//   BM_LibraryFinalAlone    peer: the renderer library alone rendering the same
//                           million triangles as one prepared facet list of
//                           triangles, in the same view with the same matrix
//
// Each reports the pixels it covered (covered_pixels), so that a run shows the two
// drew the same picture; the peer reports the ratio of the document's time to its own.
//
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTORA_TESTS=OFF -DZENTORA_BENCH=ON
//   cmake --build build-bench --target bench_meshfinal glimra8 && build-bench/bench/bench_meshfinal
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchDocument.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/Notify.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/views/CGView.h"
#include "model/document/LinkNote.h"
#include "model/document/ModelDrawing.h"
#include "model/document/ModelMembers.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "render/CGRenderView.h"
#include "render/ModelRenderServices.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"
#include "script/DataDictionary.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

namespace {

constexpr int32_t kW = 1024, kH = 768;
constexpr int32_t kRows = 1001, kColumns = 501;  // 1000 x 500 quads: a million triangles
constexpr int64_t kTriangles = int64_t{kRows - 1} * (kColumns - 1) * 2;

// A rippled sheet of about 13 by 10 inches, the view's 14 by 10.6, with its normals.
MemHandle RippledGrid() {
  const MemHandle g = NewGridMesh(kMeshPoints | kMeshNormals, 0, kRows, kColumns);
  double *p = nullptr, *n = nullptr;
  GetGridMeshArrays(MemHandleDref(g), &p, &n, nullptr, nullptr);
  for (int32_t r = 0; r < kRows; ++r)
    for (int32_t c = 0; c < kColumns; ++c) {
      const int64_t i = int64_t{r} * kColumns + c;
      const double x = -6.5 + 13.0 * c / (kColumns - 1), y = -5.0 + 10.0 * r / (kRows - 1);
      p[3 * i] = x;
      p[3 * i + 1] = y;
      p[3 * i + 2] = 0.3 * std::sin(1.7 * x) * std::cos(1.3 * y);
      const double dx = 0.51 * std::cos(1.7 * x) * std::cos(1.3 * y), dy = -0.39 * std::sin(1.7 * x) * std::sin(1.3 * y);
      const double len = std::sqrt(dx * dx + dy * dy + 1);
      n[3 * i] = -dx / len;
      n[3 * i + 1] = -dy / len;
      n[3 * i + 2] = 1 / len;
    }
  UpdateGridMeshBounds(MemHandleDref(g));
  return g;
}

// The same points and normals as a facet list of triangles, two to a quad.
MemHandle TriangleList(MemHandle grid) {
  const int64_t n = int64_t{kRows} * kColumns;
  const int64_t m = kTriangles * 5 + 1;
  const MemHandle h = NewPolyMesh(kMeshPoints | kMeshNormals, static_cast<int32_t>(n), static_cast<int32_t>(m));
  if (h == 0) return 0;
  double *gp = nullptr, *gn = nullptr, *mp = nullptr, *mn = nullptr;
  int32_t* faces = nullptr;
  GetGridMeshArrays(MemHandleDref(grid), &gp, &gn, nullptr, nullptr);
  void* mesh = MemHandleDref(h);
  GetMeshArrays(mesh, &mp, &mn, nullptr, &faces, nullptr);
  std::memcpy(mp, gp, static_cast<size_t>(n) * 24);
  std::memcpy(mn, gn, static_cast<size_t>(n) * 24);
  std::memcpy(static_cast<uint8_t*>(mesh) + kMeshOffBounds, static_cast<const uint8_t*>(MemHandleDref(grid)) + kMeshOffBounds, 48);
  int32_t* at = faces;
  for (int32_t r = 0; r + 1 < kRows; ++r)
    for (int32_t c = 0; c + 1 < kColumns; ++c) {
      const int32_t a = r * kColumns + c, b = a + 1, d = a + kColumns, e = d + 1;
      const int32_t two[10] = {-1, a, b, e, -2, -1, a, e, d, -2};
      std::memcpy(at, two, sizeof two);
      at += 10;
    }
  *at = kFaceListEnd;
  return h;
}

const RenderServices* gRealServices = nullptr;
std::vector<double>* gMatrix = nullptr;

void TakeMatrix() {
  double m[16];
  gRealServices->getMatrix(m);
  gMatrix->assign(m, m + 16);
}

struct World {
  CGModel* model = nullptr;
  CGView* view = nullptr;
  MemHandle triangles = 0;
  std::vector<double> objectMatrix;  // the whole matrix in force when the mesh draws
  bool ok = false;

  World() {
    if (StartBenchDocuments() == nullptr) return;
    double tilted[16];
    MatIdent(4, tilted);
    MatPostRotateX(-0.35, tilted);
    model = NewBenchDocument(tilted, kW, kH, RSTYLE_SMOOTH, &view);
    if (model == nullptr) return;
    model->currentView = view;

    auto* mesh = CObject::New<CPolyMesh>();
    mesh->InitGeoObj(model->objectRoot);
    const MemHandle grid = RippledGrid();
    triangles = TriangleList(grid);
    mesh->AttachGrid(grid);
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
    if (triangles == 0) return;

    // The matrix the mesh is drawn with, taken from one final render.
    static RenderServices collecting;
    gRealServices = GetRenderServices();
    collecting = *gRealServices;
    collecting.drawPolyMesh = [](MemHandle g) {
      TakeMatrix();
      gRealServices->drawPolyMesh(g);
    };
    collecting.drawFacets = [](MemHandle f) {
      TakeMatrix();
      gRealServices->drawFacets(f);
    };
    gMatrix = &objectMatrix;
    SetRenderServices(&collecting);
    model->RenderFinal();
    SetRenderServices(gRealServices);
    gMatrix = nullptr;
    ok = objectMatrix.size() == 16 && model->GetLastRenderResult() == kRdrFinalFinished;
  }

  CGRenderView* View() const { return static_cast<CGRenderView*>(model->renderViews.front()); }
};

World& TheWorld() {
  static World world;
  return world;
}

int64_t CoveredPixels(World& w) {
  w.View()->EnterRenderView();
  RdrImage* image = RdrGetImage();
  int64_t covered = 0;
  for (int64_t i = 0; image && i < int64_t{image->columns} * image->rows; ++i) covered += image->alpha[i] != 0;
  RdrReleaseImage();
  w.View()->LeaveRenderView();
  return covered;
}

// The picture's colours and coverage, to show that both sides drew the same.
std::vector<uint8_t> PictureBytes(World& w) {
  std::vector<uint8_t> bytes;
  w.View()->EnterRenderView();
  if (RdrImage* image = RdrGetImage()) {
    const size_t pixels = static_cast<size_t>(image->bytesPerRow) * image->rows;
    bytes.assign(image->pixels, image->pixels + pixels);
    bytes.insert(bytes.end(), image->alpha, image->alpha + static_cast<size_t>(image->columns) * image->rows);
  }
  RdrReleaseImage();
  w.View()->LeaveRenderView();
  return bytes;
}

void DocumentFinal(World& w) { w.model->RenderFinal(); }

World* gPeer = nullptr;

void PeerDraw() {
  RdrPushMatrix();
  RdrSetViewMatrix(gPeer->objectMatrix.data());
  RdrSetColor(1);
  RdrDrawFacets(gPeer->triangles);
  RdrPopMatrix();
}

// The library alone: the view set as the model sets it for a final render, then the
// triangles drawn in the final render's traversal with the whole matrix the mesh had.
void LibraryFinal(World& w) {
  gPeer = &w;
  double camera[16];
  ViewToRendererMatrix(w.view, camera);
  const RdrRect whole{0, 0, kW - 1, kH - 1};
  const double white[3] = {1, 1, 1};
  w.View()->EnterRenderView();
  RdrSetEyeDistance(w.view->eyeDistance);
  RdrSetProjection(w.view->projection);
  RdrSetCameraMatrix(camera);
  RdrSetBackColor(white);
  RdrSetRenderStyle(RSTYLE_SMOOTH);
  RdrSetUpdateRect(&whole);
  RdrBeginView();
  RdrBeginScene();
  RdrClearRect(&whole);
  RdrRenderFinal(&PeerDraw, nullptr, 2, 0, 1);
  RdrEndView();
  w.View()->LeaveRenderView();
}

void BM_DocumentFinal(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) {
    state.SkipWithError("the document could not be made");
    return;
  }
  for (auto _ : state) {
    DocumentFinal(w);
    benchmark::ClobberMemory();
  }
  if (w.model->GetLastRenderResult() != kRdrFinalFinished) state.SkipWithError("the final render failed");
  state.counters["covered_pixels"] = static_cast<double>(CoveredPixels(w));
  state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_DocumentFinal)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibraryFinalAlone(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) {
    state.SkipWithError("the document could not be made");
    return;
  }
  for (auto _ : state) {
    LibraryFinal(w);
    benchmark::ClobberMemory();
  }
  state.counters["covered_pixels"] = static_cast<double>(CoveredPixels(w));
  state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_LibraryFinalAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two in turns, each iteration one of each, so that a busy machine weighs on both
// alike: the ratio of the document's wall time to the library's, and the pixels whose
// colour or coverage differ between their pictures.
void BM_DocumentOverLibrary(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) {
    state.SkipWithError("the document could not be made");
    return;
  }
  double document = 0, library = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    DocumentFinal(w);
    auto t1 = std::chrono::steady_clock::now();
    LibraryFinal(w);
    auto t2 = std::chrono::steady_clock::now();
    document += std::chrono::duration<double>(t1 - t0).count();
    library += std::chrono::duration<double>(t2 - t1).count();
  }
  const std::vector<uint8_t> peerPicture = PictureBytes(w);
  DocumentFinal(w);
  const std::vector<uint8_t> ourPicture = PictureBytes(w);
  int64_t differing = ourPicture.size() == peerPicture.size() ? 0 : -1;
  for (size_t i = 0; differing >= 0 && i < ourPicture.size(); ++i) differing += ourPicture[i] != peerPicture[i];
  const double n = static_cast<double>(state.iterations());
  state.counters["document_ms"] = 1000 * document / n;
  state.counters["library_ms"] = 1000 * library / n;
  state.counters["ratio"] = library > 0 ? document / library : 0;
  state.counters["differing_bytes"] = static_cast<double>(differing);
}
BENCHMARK(BM_DocumentOverLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
