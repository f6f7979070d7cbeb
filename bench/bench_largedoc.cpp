// A large document: 10,010 vertex-grid meshes of 100 triangles each (a million
// facets) in three levels (10 meshes carry 10 meshes that carry 99 each: meshes
// are the groups, as plain objects cannot hold one another in a document), each
// with its own matrix, in a model shown shaded in a 1024 x 768 render view.
//
//   BM_DrawDocument     the model's whole redraw: walk, bounds, clipping, renderer
//   BM_DrawFacetsAlone  peer: the renderer library alone drawing the same facet
//                       lists with the same matrices, one view matrix and one
//                       facet draw per object (the lists collected beforehand)
//   BM_MoveAndUndo      the whole selection moved one step and the step undone
//   BM_WriteDocument / BM_ReadDocument  the model's file through memory streams
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/Notify.h"
#include "core/ObjectFactory.h"
#include "model/CGModel.h"
#include "model/CGObj.h"
#include "model/CGSelect.h"
#include "model/CGView.h"
#include "model/LinkNote.h"
#include "model/ModelMembers.h"
#include "model/RenderServices.h"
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
#include "surfaces/CPolyMesh.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/platform/korvath/StreamBytes.h"

namespace {

constexpr int32_t kW = 1024, kH = 768;
constexpr int32_t kBands = 10, kBlocks = 10, kMeshesPerBlock = 99;
constexpr int32_t kMeshes = kBands * (1 + kBlocks * (1 + kMeshesPerBlock));
constexpr int32_t kRows = 6, kColumns = 11;  // 5 x 10 quads: 100 triangles
constexpr int32_t kFacets = kMeshes * (kRows - 1) * (kColumns - 1) * 2;

std::string ProgramFolder() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

CPolyMesh* NewMesh(TNode* parent, int32_t seed) {
  auto* m = CObject::New<CPolyMesh>();
  m->InitGeoObj(parent);
  const MemHandle g = NewGridMesh(kMeshPoints, 0, kRows, kColumns);
  double* p = nullptr;
  GetGridMeshArrays(MemHandleDref(g), &p, nullptr, nullptr, nullptr);
  for (int32_t r = 0; r < kRows; ++r)
    for (int32_t c = 0; c < kColumns; ++c) {
      const int32_t i = r * kColumns + c;
      p[3 * i] = c * 0.011;
      p[3 * i + 1] = r * 0.016;
      p[3 * i + 2] = 0.01 * ((r * c + seed) % 5);
    }
  m->AttachGrid(g);
  return m;
}

void Translate(CGObj* o, double x, double y, double z) {
  MatIdent(4, o->localMatrix);
  o->localMatrix[12] = x;
  o->localMatrix[13] = y;
  o->localMatrix[14] = z;
}

// What the model hands the renderer, collected during one redraw: the whole
// matrix in force and a copy of each facet list drawn.
struct Collected {
  std::vector<std::vector<double>> matrices;
  std::vector<MemHandle> facets;
};
Collected* gCollecting = nullptr;
const RenderServices* gRealServices = nullptr;

// A node of the tag; the benchmark cannot go on without it.
CObject* Make(TypeTag tag) {
  CObject* o = CreateByTag(tag);
  if (o == nullptr) {
    std::fprintf(stderr, "no maker for %08x\n", static_cast<unsigned>(tag));
    std::abort();
  }
  return o;
}

struct World {
  CGModel* model = nullptr;
  CGRenderView* rv = nullptr;
  Journal* journal = nullptr;
  Collected peer;
  std::string bytes;
  bool ok = false;

  World() {
    MemInit();
    ErrInit();
    InitStream();
    StartDataDictionary();
    StartGeoObjects();
    StartModel();
    StartRenderViews();
    ResetRenderViewState();
    StartSurfaceObjects();
    InstallModelRenderServices();
    journal = NewJournal(8);
    SetJournal("Applicat", journal);
    Notify* notify = NewNotify();
    SetNotify("Applicat", notify);
    AllocNotes(notify, 20);
    EnterLinkNote(GeoLinkNote(), "gGeoLink");
    EnterLinkNote(ObjLinkNote(), "gObjLink");
    if (!getenv("ZENTORA_RENDERER_DIR")) SetRendererLibraryFolder((ProgramFolder() + "/../bin").c_str());
    if (LoadRendererLibrary("glimra8.dll") != 0) return;

    model = CObject::New<CGModel>();
    if (model->InitModel() != 0) return;
    auto* material = static_cast<CGLink*>(Make(kTagMaterial));
    material->Attach(model->materialGroup, kAttachLast);
    model->currentMaterial = material;
    auto* view = static_cast<CGView*>(Make(kTagView));
    view->Attach(model->viewGroup, kAttachLast);
    MatIdent(4, view->viewMatrix);
    view->eyeDistance = 1000;
    view->projection = 2;
    auto* light = static_cast<CGLink*>(Make(kTagLocalLight));
    light->Attach(model->lightGroup, kAttachLast);
    rv = static_cast<CGRenderView*>(Make(kTagRenderView));
    rv->shownView = view;
    model->AddRenderView(rv);
    if (rv->InitRendererForSize(kW, kH) != 1) return;
    rv->MakeCurrentRenderView();
    rv->SetViewRenderStyle(RSTYLE_SHADE);

    // Bands of blocks of meshes: about 13 by 10 inches of the view's 14 by 10.6.
    for (int32_t b = 0; b < kBands; ++b) {
      CPolyMesh* band = NewMesh(model->objectRoot, b);
      Translate(band, -6.5, -5.0 + b * 1.0, 0);
      for (int32_t k = 0; k < kBlocks; ++k) {
        CPolyMesh* block = NewMesh(band, k);
        Translate(block, k * 1.3, 0, 0.05 * (k % 3));
        for (int32_t i = 0; i < kMeshesPerBlock; ++i) {
          CPolyMesh* mesh = NewMesh(block, i + k + b);
          Translate(mesh, (i % 10) * 0.13, (i / 10) * 0.1, 0.01 * (i % 7));
        }
      }
    }
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
    Draw();
    Collect();
    bytes = Save();
    ok = true;
  }

  void Draw() {
    rv->InvalidateObject(nullptr);
    model->RedrawModel();
  }
  std::string Save() const {
    return BytesWrittenBy([this] { model->WriteFile(); });
  }

  void Collect() {
    static RenderServices collecting;
    gRealServices = GetRenderServices();
    collecting = *gRealServices;
    collecting.drawFacets = [](MemHandle facets) {
      double m[16];
      gRealServices->getMatrix(m);
      gCollecting->matrices.emplace_back(m, m + 16);
      gCollecting->facets.push_back(MemHandleClone(facets));
      gRealServices->drawFacets(facets);
    };
    gCollecting = &peer;
    SetRenderServices(&collecting);
    Draw();
    SetRenderServices(gRealServices);
    gCollecting = nullptr;
  }
};

World& TheWorld() {
  static World world;
  return world;
}

int64_t CoveredPixels() {
  RdrImage* image = RdrGetImage();
  int64_t covered = 0;
  for (int64_t i = 0; image && i < int64_t{image->columns} * image->rows; ++i) covered += image->alpha[i] != 0;
  RdrReleaseImage();
  return covered;
}

void BM_DrawDocument(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) {
    state.SkipWithError("the document could not be made");
    return;
  }
  for (auto _ : state) {
    w.Draw();
    benchmark::ClobberMemory();
  }
  w.rv->EnterRenderView();
  state.counters["covered_pixels"] = static_cast<double>(CoveredPixels());
  w.rv->LeaveRenderView();
  state.counters["objects_drawn"] = static_cast<double>(w.peer.facets.size());
  state.SetItemsProcessed(state.iterations() * kFacets);
}
BENCHMARK(BM_DrawDocument)->Unit(benchmark::kMillisecond);

void BM_DrawFacetsAlone(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) {
    state.SkipWithError("the document could not be made");
    return;
  }
  w.rv->EnterRenderView();
  RdrSetRenderStyle(RSTYLE_SHADE);
  RdrSetColor(RdrRGB(200, 150, 90));
  const size_t n = w.peer.facets.size();
  for (auto _ : state) {
    RdrClearRect(nullptr);
    RdrBeginView();
    for (size_t i = 0; i < n; ++i) {
      RdrPushMatrix();
      RdrSetViewMatrix(w.peer.matrices[i].data());
      RdrDrawFacets(w.peer.facets[i]);
      RdrPopMatrix();
    }
    RdrEndView();
    benchmark::ClobberMemory();
  }
  const int64_t peerCovered = CoveredPixels();
  w.rv->LeaveRenderView();
  // The same pixels as the document's own picture, or nearly.
  w.Draw();
  w.rv->EnterRenderView();
  const int64_t ourCovered = CoveredPixels();
  w.rv->LeaveRenderView();
  state.counters["covered_pixels"] = static_cast<double>(peerCovered);
  state.counters["coverage_difference"] = static_cast<double>(ourCovered - peerCovered);
  if (peerCovered == 0) state.SkipWithError("the renderer drew nothing");
  state.SetItemsProcessed(state.iterations() * kFacets);
}
BENCHMARK(BM_DrawFacetsAlone)->Unit(benchmark::kMillisecond);

void BM_MoveAndUndo(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) {
    state.SkipWithError("the document could not be made");
    return;
  }
  w.model->SelectAllVisible();
  const std::string before = w.Save();
  double step[16];
  MatIdent(4, step);
  step[12] = 1.0;
  for (auto _ : state) {
    w.model->BeginSelectionChange();
    w.model->selection->ConcatSelectionMatrix(step, 0);
    w.model->EndSelectionChange();
    UndoStep(w.journal);
  }
  if (w.Save() != before) state.SkipWithError("undo did not bring the document's bytes back");
  w.model->DeselectAllObjs();
}
BENCHMARK(BM_MoveAndUndo)->Unit(benchmark::kMillisecond);

void BM_WriteDocument(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) benchmark::DoNotOptimize(w.Save());
  state.counters["bytes"] = static_cast<double>(w.bytes.size());
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);

void BM_ReadDocument(benchmark::State& state) {
  World& w = TheWorld();
  {
    ErrRecord record{};
    for (int32_t c = 1; c < kErrClassCount; ++c) if (ErrGet(c, &record) != 0) std::fprintf(stderr, "before: class %d code %d\n", c, record.code);
  }
  for (auto _ : state) {
    ReadFromBytes(w.bytes, [&w] { w.model->ReadFile(); });
    ErrRecord record{};
    if (ErrGet(kErrModel, &record) != 0) {
      std::fprintf(stderr, "model error %d\n", record.code);
      for (int32_t c = 1; c < kErrClassCount; ++c) if (ErrGet(c, &record) != 0) std::fprintf(stderr, "class %d code %d\n", c, record.code);
      state.SkipWithError("document refused");
    }
  }
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);

}  // namespace
