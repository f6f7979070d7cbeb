// The implicit surface polygonizer (adaptive octree, shared edge points, faces per
// leaf) against a plain marching-cubes peer at the same cell size on the same field,
// on two scenes: five Gaussian point blobs (cheap field, bulky inside) and a skeleton
// of twelve line sources along a cube's edges (the curve sources of the program:
// dearer field, thin inside). Both place every vertex on the level set to the same
// tolerance by the same edge search and share each edge's vertex; the peer samples
// every corner of the whole grid, ours only the cells inside or near the surface and
// is seeded at the sources as a surface seeds at its profiles. Time and vertex count
// are reported.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/korvath/Memory.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/implicit/ImplicitOctree.h"

namespace {

constexpr double kLevel = 0.5;
constexpr double kCell = 0.03;

constexpr double kCentres[5][3] = {
    {0, 0, 0}, {0.55, 0.1, 0}, {-0.4, 0.35, 0.2}, {0.1, -0.5, 0.3}, {0.2, 0.2, -0.55}};
constexpr double kFalloff[5] = {5.1, 9.0, 12.0, 7.5, 10.0};

class Blobs : public ImplicitField {
 public:
  double FieldValue(const double* p, double* normal) override {
    double sum = 0, g[3] = {0, 0, 0};
    for (int i = 0; i < 5; ++i) {
      const double v[3] = {p[0] - kCentres[i][0], p[1] - kCentres[i][1], p[2] - kCentres[i][2]};
      const double value = 0.8 * std::exp(-kFalloff[i] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
      sum += value;
      for (int k = 0; k < 3; ++k) g[k] += 2 * kFalloff[i] * value * v[k];
    }
    if (normal != nullptr) {
      const double len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
      for (int k = 0; k < 3; ++k) normal[k] = len > 0 ? g[k] / len : 0;
    }
    return kLevel - sum;
  }
};

// Twelve segments along the edges of a cube of side 1.2, each a tube of field.
class Skeleton : public ImplicitField {
 public:
  Skeleton() {
    int n = 0;
    for (int a = 0; a < 8; ++a)
      for (int axis = 0; axis < 3; ++axis) {
        const int b = a | (4 >> axis);
        if (b == a) continue;
        for (int k = 0; k < 3; ++k) {
          ends_[n][0][k] = ((a >> (2 - k)) & 1) != 0 ? 0.6 : -0.6;
          ends_[n][1][k] = ((b >> (2 - k)) & 1) != 0 ? 0.6 : -0.6;
        }
        ++n;
      }
  }
  double FieldValue(const double* p, double* normal) override {
    double sum = 0, g[3] = {0, 0, 0};
    for (const auto& e : ends_) {
      double ab[3], ap[3];
      for (int k = 0; k < 3; ++k) ab[k] = e[1][k] - e[0][k], ap[k] = p[k] - e[0][k];
      double t = (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / (ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2]);
      t = t < 0 ? 0 : t > 1 ? 1 : t;
      const double v[3] = {ap[0] - t * ab[0], ap[1] - t * ab[1], ap[2] - t * ab[2]};
      const double value = 0.8 * std::exp(-40.0 * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
      sum += value;
      for (int k = 0; k < 3; ++k) g[k] += 80.0 * value * v[k];
    }
    if (normal != nullptr) {
      const double len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
      for (int k = 0; k < 3; ++k) normal[k] = len > 0 ? g[k] / len : 0;
    }
    return kLevel - sum;
  }
  // Where the surface seeds: each segment's ends and middle.
  std::vector<std::array<double, 3>> Seeds() const {
    std::vector<std::array<double, 3>> out;
    for (const auto& e : ends_)
      for (double t : {0.0, 0.5, 1.0})
        out.push_back({e[0][0] + t * (e[1][0] - e[0][0]), e[0][1] + t * (e[1][1] - e[0][1]),
                       e[0][2] + t * (e[1][2] - e[0][2])});
    return out;
  }

 private:
  double ends_[12][2][3];
};

struct Scene {
  ImplicitField* field;
  double box[6];
  double cell;
  std::vector<std::array<double, 3>> seeds;
};

Scene BlobScene() {
  static Blobs blobs;
  Scene s{&blobs, {-0.96, -0.96, -0.96, 0.96, 0.96, 0.96}, kCell, {}};
  for (const auto& c : kCentres) s.seeds.push_back({c[0], c[1], c[2]});
  return s;
}

Scene SkeletonScene() {
  static Skeleton skeleton;
  return Scene{&skeleton, {-0.96, -0.96, -0.96, 0.96, 0.96, 0.96}, 0.015, skeleton.Seeds()};
}

void RunOctree(benchmark::State& state, const Scene& scene) {
  MemInit();
  int32_t vertices = 0;
  for (auto _ : state) {
    ImplicitOctree tree(*scene.field, scene.cell);
    double root[6];
    tree.MakeRoot(scene.box, 0.0, root);
    for (const auto& seed : scene.seeds)
      tree.SeedCellsAt(tree.Root(), seed.data(), [](const OctreeCell&) { return true; });
    tree.Refine();
    const MemHandle mesh = PolygonizeOctree(tree, kEdgeVertexTolerance);
    vertices = mesh != 0 ? MeshVertexCount(MemHandleDref(mesh)) : 0;
    if (mesh != 0) MemHandleRelease(mesh);
  }
  state.counters["vertices"] = vertices;
  MemQuit();
}

void BM_OctreeBlobs(benchmark::State& state) { RunOctree(state, BlobScene()); }
void BM_OctreeSkeleton(benchmark::State& state) { RunOctree(state, SkeletonScene()); }
BENCHMARK(BM_OctreeBlobs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OctreeSkeleton)->Unit(benchmark::kMillisecond);

// ---- The peer: marching cubes on the uniform grid of the same cells ----

constexpr int32_t kCubeEdges[12][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 2}, {1, 3},
                                       {4, 6}, {5, 7}, {0, 1}, {2, 3}, {4, 5}, {6, 7}};

int32_t Bit(int32_t corner, int32_t axis) { return (corner >> (2 - axis)) & 1; }

// The triangle table of marching cubes, made once: the crossed edges of each face
// joined in pairs (an ambiguous face keeps its inside corners apart), the pairs
// chained into loops, each loop a fan of triangles.
std::array<std::vector<int32_t>, 256> MakeTable() {
  std::array<std::vector<int32_t>, 256> table;
  for (int32_t mask = 1; mask < 255; ++mask) {
    auto inside = [&](int32_t c) { return (mask >> c) & 1; };
    std::vector<std::array<int32_t, 2>> links;
    for (int32_t axis = 0; axis < 3; ++axis)
      for (int32_t side = 0; side < 2; ++side) {
        std::vector<int32_t> crossed;
        for (int32_t e = 0; e < 12; ++e) {
          const int32_t a = kCubeEdges[e][0], b = kCubeEdges[e][1];
          if (Bit(a, axis) == side && Bit(b, axis) == side && inside(a) != inside(b)) crossed.push_back(e);
        }
        if (crossed.size() == 2) {
          links.push_back({crossed[0], crossed[1]});
        } else if (crossed.size() == 4) {
          // Pair each edge with the one sharing its inside corner.
          std::vector<bool> used(4, false);
          for (int32_t i = 0; i < 4; ++i) {
            if (used[i]) continue;
            const int32_t ci = inside(kCubeEdges[crossed[i]][0]) ? kCubeEdges[crossed[i]][0] : kCubeEdges[crossed[i]][1];
            for (int32_t j = i + 1; j < 4; ++j) {
              if (used[j]) continue;
              const int32_t a = kCubeEdges[crossed[j]][0], b = kCubeEdges[crossed[j]][1];
              if (a == ci || b == ci) {
                links.push_back({crossed[i], crossed[j]});
                used[i] = used[j] = true;
                break;
              }
            }
          }
        }
      }
    std::vector<bool> taken(links.size(), false);
    for (size_t start = 0; start < links.size(); ++start) {
      if (taken[start]) continue;
      std::vector<int32_t> loop = {links[start][0], links[start][1]};
      taken[start] = true;
      for (bool grown = true; grown;) {
        grown = false;
        for (size_t i = 0; i < links.size(); ++i) {
          if (taken[i]) continue;
          int32_t next = -1;
          if (links[i][0] == loop.back()) next = links[i][1];
          else if (links[i][1] == loop.back()) next = links[i][0];
          if (next < 0) continue;
          taken[i] = true;
          grown = true;
          if (next != loop.front()) loop.push_back(next);
        }
      }
      for (size_t i = 1; i + 1 < loop.size(); ++i) table[mask].insert(table[mask].end(), {loop[0], loop[i], loop[i + 1]});
    }
  }
  return table;
}

struct PeerResult {
  std::vector<double> points;
  std::vector<int32_t> triangles;
};

// The same edge search as the polygonizer's: false position, the kept end's value
// halved when it stays twice.
void EdgePoint(ImplicitField& field, const double* a0, double fa, const double* b0, double fb, double* out, double* normal) {
  double a[3] = {a0[0], a0[1], a0[2]}, b[3] = {b0[0], b0[1], b0[2]}, p[3] = {a[0], a[1], a[2]};
  int32_t side = 0;
  for (int32_t i = 0; i < 30; ++i) {
    const double t = fa / (fa - fb);
    for (int k = 0; k < 3; ++k) p[k] = a[k] + t * (b[k] - a[k]);
    const double f = field.FieldValue(p, nullptr);
    if (std::fabs(f) < kEdgeVertexTolerance || f == 0) break;
    if ((f < 0) == (fa < 0)) {
      for (int k = 0; k < 3; ++k) a[k] = p[k];
      fa = f;
      if (side == -1) fb *= 0.5;
      side = -1;
    } else {
      for (int k = 0; k < 3; ++k) b[k] = p[k];
      fb = f;
      if (side == 1) fa *= 0.5;
      side = 1;
    }
  }
  for (int k = 0; k < 3; ++k) out[k] = p[k];
  field.FieldValue(out, normal);
}

PeerResult MarchingCubes(const Scene& scene, const std::array<std::vector<int32_t>, 256>& table) {
  ImplicitField& field = *scene.field;
  const double* box = scene.box;
  const double cell = scene.cell;
  const auto n = static_cast<int32_t>(std::lround((box[3] - box[0]) / cell));
  const int32_t m = n + 1;
  // Kept from call to call, as the octree keeps its pools.
  static std::vector<double> values;
  values.resize(static_cast<size_t>(m) * m * m);
  auto at = [&](int32_t i, int32_t j, int32_t k) { return (static_cast<size_t>(i) * m + j) * m + k; };
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < m; ++j)
      for (int32_t k = 0; k < m; ++k) {
        const double p[3] = {box[0] + i * cell, box[1] + j * cell, box[2] + k * cell};
        values[at(i, j, k)] = field.FieldValue(p, nullptr);
      }
  PeerResult out;
  std::vector<double> normals;
  std::unordered_map<uint64_t, int32_t> shared;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t k = 0; k < n; ++k) {
        int32_t mask = 0;
        size_t corner[8];
        for (int32_t c = 0; c < 8; ++c) {
          corner[c] = at(i + Bit(c, 0), j + Bit(c, 1), k + Bit(c, 2));
          if (values[corner[c]] <= 1e-12) mask |= 1 << c;
        }
        if (mask == 0 || mask == 255) continue;
        for (int32_t e : table[mask]) {
          const size_t a = corner[kCubeEdges[e][0]], b = corner[kCubeEdges[e][1]];
          const uint64_t key = a < b ? (uint64_t(a) << 32) | b : (uint64_t(b) << 32) | a;
          auto found = shared.find(key);
          if (found == shared.end()) {
            const int32_t ca = kCubeEdges[e][0], cb = kCubeEdges[e][1];
            const double pa[3] = {box[0] + (i + Bit(ca, 0)) * cell, box[1] + (j + Bit(ca, 1)) * cell,
                                  box[2] + (k + Bit(ca, 2)) * cell};
            const double pb[3] = {box[0] + (i + Bit(cb, 0)) * cell, box[1] + (j + Bit(cb, 1)) * cell,
                                  box[2] + (k + Bit(cb, 2)) * cell};
            double p[3], nrm[3];
            EdgePoint(field, pa, values[a], pb, values[b], p, nrm);
            out.points.insert(out.points.end(), p, p + 3);
            normals.insert(normals.end(), nrm, nrm + 3);
            found = shared.emplace(key, static_cast<int32_t>(out.points.size() / 3) - 1).first;
          }
          out.triangles.push_back(found->second);
        }
      }
  return out;
}

void RunPeer(benchmark::State& state, const Scene& scene) {
  const auto table = MakeTable();
  size_t vertices = 0;
  for (auto _ : state) {
    const PeerResult r = MarchingCubes(scene, table);
    vertices = r.points.size() / 3;
    benchmark::DoNotOptimize(r.triangles.data());
  }
  state.counters["vertices"] = static_cast<double>(vertices);
}

void BM_MarchingCubesBlobs(benchmark::State& state) { RunPeer(state, BlobScene()); }
void BM_MarchingCubesSkeleton(benchmark::State& state) { RunPeer(state, SkeletonScene()); }
BENCHMARK(BM_MarchingCubesBlobs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarchingCubesSkeleton)->Unit(benchmark::kMillisecond);

}  // namespace
