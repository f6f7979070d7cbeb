// Building the half-edge topology of a face list of 1,000,000 triangles (a sheet of
// 501 x 1001 vertices): the program's builder (records in pools, sides found by
// walking the few edges at a vertex) against the straightforward peer, a hash map
// from vertex pairs to half-edges filled face by face. Both produce the same
// connectivity: every face's three half-edges, each linked to its twin across a
// shared side; the counts are checked against each other before timing.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/meshes/MeshTopology.h"
#include "surfaces/SurfaceRecords.h"

namespace {

constexpr int32_t kRows = 501, kColumns = 1001;

struct Sheet {
  MemHandle mesh = 0;
  std::vector<int32_t> triangles;  // three corners a face
  int32_t vertices = kRows * kColumns;

  Sheet() {
    for (int32_t r = 0; r + 1 < kRows; ++r)
      for (int32_t c = 0; c + 1 < kColumns; ++c) {
        const int32_t a = r * kColumns + c, b = a + 1, d = a + kColumns, e = d + 1;
        triangles.insert(triangles.end(), {a, b, e, a, e, d});
      }
    const int32_t faces = static_cast<int32_t>(triangles.size() / 3);
    mesh = NewPolyMesh(kMeshPoints, vertices, faces * 5 + 1);
    double* p = nullptr;
    int32_t* f = nullptr;
    GetMeshArrays(MemHandleDref(mesh), &p, nullptr, nullptr, &f, nullptr);
    for (int32_t i = 0; i < vertices; ++i) {
      p[3 * i] = i % kColumns;
      p[3 * i + 1] = i / kColumns;
      p[3 * i + 2] = 0.001 * ((i * 7919) % 13);
    }
    for (int32_t k = 0; k < faces; ++k) {
      int32_t* at = f + 5 * k;
      at[0] = kFaceContour;
      std::memcpy(at + 1, &triangles[3 * static_cast<size_t>(k)], 12);
      at[4] = kFaceEnd;
    }
    f[5 * faces] = kFaceListEnd;
  }
};

Sheet& TheSheet() {
  static Sheet* sheet = [] {
    MemInit();
    ErrInit();
    return new Sheet();
  }();
  return *sheet;
}

// The peer: half-edge h = 3 face + corner runs from corner to the next corner; its
// twin is found through a hash map keyed by the ordered vertex pair.
struct PeerTopology {
  std::vector<int32_t> origin, twin;
  int64_t sharedSides = 0;
};

PeerTopology BuildPeer(const std::vector<int32_t>& tris, int32_t vertices) {
  PeerTopology t;
  const size_t halves = tris.size();
  t.origin.resize(halves);
  t.twin.assign(halves, -1);
  std::unordered_map<uint64_t, int32_t> open;
  open.reserve(halves);
  for (size_t h = 0; h < halves; ++h) {
    const size_t face = h / 3;
    const int32_t from = tris[h], to = tris[face * 3 + (h + 1) % 3];
    t.origin[h] = from;
    const uint64_t reverse = static_cast<uint64_t>(to) * static_cast<uint64_t>(vertices) + static_cast<uint64_t>(from);
    auto it = open.find(reverse);
    if (it != open.end()) {
      t.twin[h] = it->second;
      t.twin[static_cast<size_t>(it->second)] = static_cast<int32_t>(h);
      open.erase(it);
      ++t.sharedSides;
    } else {
      open.emplace(static_cast<uint64_t>(from) * static_cast<uint64_t>(vertices) + static_cast<uint64_t>(to),
                   static_cast<int32_t>(h));
    }
  }
  return t;
}

bool Agree();

void BM_MeshTopologyBuilder(benchmark::State& state) {
  Sheet& sheet = TheSheet();
  static const bool agreed = Agree();
  if (!agreed) {
    state.SkipWithError("the builders disagree");
    return;
  }
  for (auto _ : state) {
    MeshTopology* t = BuildMeshTopology(sheet.mesh);
    benchmark::DoNotOptimize(t);
    state.PauseTiming();
    t->Delete();
    state.ResumeTiming();
  }
  state.counters["faces"] = static_cast<double>(sheet.triangles.size() / 3);
}

void BM_HashMapPeer(benchmark::State& state) {
  Sheet& sheet = TheSheet();
  for (auto _ : state) {
    PeerTopology t = BuildPeer(sheet.triangles, sheet.vertices);
    benchmark::DoNotOptimize(t.twin.data());
  }
  state.counters["faces"] = static_cast<double>(sheet.triangles.size() / 3);
}

// The two agree before anything is timed: faces, and sides shared by two faces
// (edges = halves - shared sides).
bool Agree() {
  Sheet& sheet = TheSheet();
  MeshTopology* t = BuildMeshTopology(sheet.mesh);
  const PeerTopology peer = BuildPeer(sheet.triangles, sheet.vertices);
  const int64_t halves = static_cast<int64_t>(sheet.triangles.size());
  const bool same = t != nullptr && t->FaceCountUsed() == halves / 3 &&
                    t->EdgeCountUsed() == halves - peer.sharedSides && t->VertexCountUsed() == sheet.vertices;
  if (!same)
    std::fprintf(stderr, "the builders disagree: %d faces, %d edges against %lld edges\n",
                 t != nullptr ? t->FaceCountUsed() : -1, t != nullptr ? t->EdgeCountUsed() : -1,
                 static_cast<long long>(halves - peer.sharedSides));
  if (t != nullptr) t->Delete();
  return same;
}

BENCHMARK(BM_MeshTopologyBuilder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HashMapPeer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
