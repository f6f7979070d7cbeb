// Even subdivision of a grid of bicubic patches two ways that make the same lists
// and the same mesh record (points, normals, parameter coordinates): on the linked
// parameter grid (pieces split and relinked, each vertex a piece's corner) and by
// the axis tessellator (each vertex evaluated from iso-curves). Both run on one
// thread; processor time is compared.

#include <benchmark/benchmark.h>

#include <cmath>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "surfaces/facets/NodeGridTessellation.h"
#include "surfaces/facets/ParamGrid.h"
#include "surfaces/facets/PatchTessellator.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/PatchSamples.h"

namespace {

constexpr int32_t kPatches = 8;

double Rolling(double x, double y) {
  return 1.2 * std::exp(-((x - 2) * (x - 2) + (y - 2.5) * (y - 2.5)) / 0.5) + 0.05 * std::sin(0.4 * x + 0.3 * y);
}

struct Grid {
  MemHandle grid = 0;
  void* g = nullptr;
  Grid() {
    MemInit();
    ErrInit();
    grid = patch_samples::MakeGrid(kPatches, kPatches, Rolling);
    g = MemHandleLock(grid);
  }
  ~Grid() {
    ReleaseTessPools();
    MemHandleUnlock(grid);
    ReleasePatchGrid(grid);
    ErrQuit();
    MemQuit();
  }
};

template <bool kNodeGrid>
void BM_Fixed(benchmark::State& state) {
  Grid grid;
  const auto cuts = static_cast<int16_t>(state.range(0));
  int64_t vertices = 0;
  for (auto _ : state) {
    MemHandle lists = 0;
    const MemHandle mesh = kNodeGrid ? NodeGridTessellateFixed(grid.g, cuts, cuts, &lists, 0, 0)
                                     : TessellateFixed(grid.g, cuts, cuts, &lists, 0);
    if (mesh == 0) {
      state.SkipWithError("no mesh");
      break;
    }
    const auto view = patch_samples::View(MemHandleDref(mesh));
    vertices = int64_t{view.rows} * view.columns;
    MemHandleRelease(mesh);
    MemHandleRelease(lists);
  }
  state.counters["vertices"] = static_cast<double>(vertices);
}

void BM_FixedNodeGrid(benchmark::State& state) { BM_Fixed<true>(state); }
void BM_FixedAxis(benchmark::State& state) { BM_Fixed<false>(state); }

BENCHMARK(BM_FixedNodeGrid)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedAxis)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond);

}  // namespace
