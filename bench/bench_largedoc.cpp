// A large document: 10,010 vertex-grid meshes of 100 triangles each (a million
// facets) in three levels (10 meshes carry 10 meshes that carry 99 each: meshes
// are the groups, as plain objects cannot hold one another in a document), each
// with its own matrix, in a model shown shaded in a 1024 x 768 render view.
//
//   BM_DrawDocument     the model's whole redraw: walk, bounds, clipping, renderer
//   BM_DrawFacetsAlone  peer: the renderer library alone drawing the same facet
//                       lists with the same matrices, one view matrix and one
//                       facet draw per object (the lists collected beforehand)
//   BM_MoveAndUndo      the whole selection (the ten top meshes) moved one step
//                       and the step undone, with the redraws the model makes
//   BM_WriteDocument / BM_ReadDocument  the model's file through memory streams
//   BM_PlainWrite / BM_PlainRead        peer: a plain writer and reader of the same
//                       records, one heap node per mesh
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchDocument.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/Notify.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/document/LinkNote.h"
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
#include "tests/platform/korvath/StreamBytes.h"

namespace {

constexpr int32_t kW = 1024, kH = 768;
constexpr int32_t kBands = 10, kBlocks = 10, kMeshesPerBlock = 99;
constexpr int32_t kMeshes = kBands * (1 + kBlocks * (1 + kMeshesPerBlock));
constexpr int32_t kRows = 6, kColumns = 11;  // 5 x 10 quads: 100 triangles
constexpr int32_t kFacets = kMeshes * (kRows - 1) * (kColumns - 1) * 2;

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

struct World {
  CGModel* model = nullptr;
  Journal* journal = nullptr;
  Collected peer;
  std::string bytes;
  bool ok = false;

  World() {
    journal = StartBenchDocuments();
    if (journal == nullptr) return;
    double identity[16];
    MatIdent(4, identity);
    model = NewBenchDocument(identity, kW, kH, RSTYLE_SHADE);
    if (model == nullptr) return;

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

  // The model's render view: a reading of the document replaces the one made here.
  CGRenderView* View() const {
    return model->renderViews.empty() ? nullptr : static_cast<CGRenderView*>(model->renderViews.front());
  }

  void Draw() {
    View()->InvalidateObject(nullptr);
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
    // A grid handed over whole: the peer draws the facet list the grid stands for.
    collecting.drawPolyMesh = [](MemHandle grid) {
      double m[16];
      gRealServices->getMatrix(m);
      gCollecting->matrices.emplace_back(m, m + 16);
      gCollecting->facets.push_back(GridMeshToPolyMesh(grid));
      gRealServices->drawPolyMesh(grid);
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
  w.View()->EnterRenderView();
  state.counters["covered_pixels"] = static_cast<double>(CoveredPixels());
  w.View()->LeaveRenderView();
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
  w.View()->EnterRenderView();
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
  w.View()->LeaveRenderView();
  // The same pixels as the document's own picture, or nearly.
  w.Draw();
  w.View()->EnterRenderView();
  const int64_t ourCovered = CoveredPixels();
  w.View()->LeaveRenderView();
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
  if (!w.ok) {
    state.SkipWithError("the document could not be made");
    return;
  }
  // Into one memory stream, as the plain writer builds one string: the bytes are not
  // copied out again.
  for (auto _ : state) {
    const int32_t stream = NewStream(kStreamMemory);
    const int32_t previous = SetOutputStream(stream);
    w.model->WriteFile();
    SetOutputStream(previous);
    int32_t length = 0;
    benchmark::DoNotOptimize(GetStreamData(stream, &length));
    ReleaseStream(stream);
  }
  state.counters["bytes"] = static_cast<double>(w.bytes.size());
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);

void BM_ReadDocument(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) {
    state.SkipWithError("the document could not be made");
    return;
  }
  // From bytes already in memory, as the plain reader reads them: the stream is filled
  // once and rewound for each reading.
  const int32_t stream = NewStream(kStreamMemory);
  MemHandle h = MemNewHandle(static_cast<int32_t>(w.bytes.size()));
  std::memcpy(MemHandleDref(h), w.bytes.data(), w.bytes.size());
  SetStreamBuffer(stream, h);
  for (auto _ : state) {
    SetStreamPosition(stream, 0);
    const int32_t previous = SetInputStream(stream);
    w.model->ReadFile();
    SetInputStream(previous);
    if (ErrGet(kErrModel) != 0) state.SkipWithError("document refused");
  }
  ReleaseStream(stream);
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);

// ---- The peer: a plain reader and writer of the same records ------------------
//
// Knows the node header and the mesh record of this document (object record,
// surface base, grid) and reads them into one heap node each, its points in a
// vector; the model's own records before and after the object tree (groups,
// views, lights, render view) are taken as two blocks of bytes, found once.

struct PlainMesh {
  int32_t next = 0, child = 0;
  double unit[3], matrix[16];
  int32_t head[4];
  std::string name;
  int32_t lockFlags;
  double ranges[14];
  int32_t layer[2], ref, properties, textureSpace, primitive;
  int32_t grid[6];
  double box[6];
  std::vector<double> points;
  int32_t meshRef;
  std::vector<std::unique_ptr<PlainMesh>> children;
};

struct PlainDocument {
  std::string before, after;
  std::vector<std::unique_ptr<PlainMesh>> roots;
};

class PlainReader {
 public:
  PlainReader(const std::string& bytes, size_t from) : p_(bytes.data() + from), end_(bytes.data() + bytes.size()) {}
  template <class T>
  bool Get(T* out, size_t n) {
    const size_t size = n * sizeof(T);
    if (static_cast<size_t>(end_ - p_) < size) return false;
    std::memcpy(out, p_, size);
    p_ += size;
    return true;
  }
  // A chain of siblings with their subtrees; false on anything this reader does not know.
  bool Siblings(std::vector<std::unique_ptr<PlainMesh>>& out) {
    do {
      auto node = std::make_unique<PlainMesh>();
      if (!Node(*node)) return false;
      if (node->child != 0 && !Siblings(node->children)) return false;
      out.push_back(std::move(node));
    } while (out.back()->next != 0);
    return true;
  }
  size_t Offset(const std::string& bytes) const { return static_cast<size_t>(p_ - bytes.data()); }

 private:
  bool Node(PlainMesh& m) {
    int32_t link[4];
    if (!Get(link, 4) || link[0] != static_cast<int32_t>(MakeTag("LINK")) || link[3] != static_cast<int32_t>(kTagPolyMesh))
      return false;
    m.next = link[1];
    m.child = link[2];
    int32_t length = 0;
    if (!Get(m.unit, 3) || !Get(m.matrix, 16) || !Get(m.head, 4) || !Get(&length, 1) || length < 0 ||
        end_ - p_ < length)
      return false;
    m.name.assign(p_, static_cast<size_t>(length));
    p_ += length;
    if (!Get(&m.lockFlags, 1) || !Get(m.ranges, 14) || !Get(m.layer, 2) || m.layer[1] != 0 || !Get(&m.ref, 1) ||
        !Get(&m.properties, 1) || m.properties != 0 || !Get(&m.textureSpace, 1) || m.textureSpace != 0 ||
        !Get(&m.primitive, 1) || !Get(m.grid, 6) || m.grid[1] != kMeshPoints || !Get(m.box, 6))
      return false;
    const int64_t n = int64_t{m.grid[4]} * m.grid[5] * 3;
    if (n < 0 || n > (end_ - p_) / 8) return false;
    m.points.resize(static_cast<size_t>(n));
    return Get(m.points.data(), m.points.size()) && Get(&m.meshRef, 1);
  }
  const char* p_;
  const char* end_;
};

class PlainWriter {
 public:
  template <class T>
  void Put(const T* in, size_t n) {
    out.append(reinterpret_cast<const char*>(in), n * sizeof(T));
  }
  void Siblings(const std::vector<std::unique_ptr<PlainMesh>>& nodes) {
    for (const auto& node : nodes) {
      const PlainMesh& m = *node;
      const int32_t link[4] = {static_cast<int32_t>(MakeTag("LINK")), m.next, m.child,
                               static_cast<int32_t>(kTagPolyMesh)};
      Put(link, 4);
      Put(m.unit, 3);
      Put(m.matrix, 16);
      Put(m.head, 4);
      const auto length = static_cast<int32_t>(m.name.size());
      Put(&length, 1);
      out += m.name;
      Put(&m.lockFlags, 1);
      Put(m.ranges, 14);
      Put(m.layer, 2);
      Put(&m.ref, 1);
      Put(&m.properties, 1);
      Put(&m.textureSpace, 1);
      Put(&m.primitive, 1);
      Put(m.grid, 6);
      Put(m.box, 6);
      Put(m.points.data(), m.points.size());
      Put(&m.meshRef, 1);
      Siblings(m.children);
    }
  }
  std::string out;
};

// Where the first mesh node starts and where the mesh tree ends; 0, 0 when the
// bytes hold no tree this reader knows.
std::pair<size_t, size_t> MeshTreeSpan(const std::string& bytes) {
  const int32_t pattern[2] = {static_cast<int32_t>(MakeTag("LINK")), static_cast<int32_t>(kTagPolyMesh)};
  for (size_t at = 0; at + 16 <= bytes.size(); ++at) {
    int32_t link[4];
    std::memcpy(link, bytes.data() + at, 16);
    if (link[0] != pattern[0] || link[3] != pattern[1]) continue;
    PlainReader reader(bytes, at);
    std::vector<std::unique_ptr<PlainMesh>> roots;
    if (!reader.Siblings(roots)) return {0, 0};
    return {at, reader.Offset(bytes)};
  }
  return {0, 0};
}

PlainDocument PlainRead(const std::string& bytes, std::pair<size_t, size_t> span) {
  PlainDocument d;
  d.before.assign(bytes, 0, span.first);
  PlainReader reader(bytes, span.first);
  if (!reader.Siblings(d.roots)) d.roots.clear();
  d.after.assign(bytes, span.second);
  return d;
}

std::string PlainWrite(const PlainDocument& d) {
  PlainWriter writer;
  writer.out = d.before;
  writer.Siblings(d.roots);
  writer.out += d.after;
  return std::move(writer.out);
}

struct PlainWorld {
  std::pair<size_t, size_t> span;
  PlainDocument document;
  bool ok = false;
  PlainWorld() {
    const World& w = TheWorld();
    span = MeshTreeSpan(w.bytes);
    if (span.second == 0) return;
    document = PlainRead(w.bytes, span);
    ok = PlainWrite(document) == w.bytes;
  }
};

PlainWorld& ThePlainWorld() {
  static PlainWorld world;
  return world;
}

void BM_PlainWrite(benchmark::State& state) {
  PlainWorld& p = ThePlainWorld();
  if (!p.ok) {
    state.SkipWithError("the plain reader did not give the document's bytes back");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(PlainWrite(p.document));
  state.counters["bytes_outside_meshes"] = static_cast<double>(p.document.before.size() + p.document.after.size());
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
  PlainWorld& p = ThePlainWorld();
  if (!p.ok) {
    state.SkipWithError("the plain reader did not give the document's bytes back");
    return;
  }
  const std::string& bytes = TheWorld().bytes;
  for (auto _ : state) benchmark::DoNotOptimize(PlainRead(bytes, p.span));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace
