// Facets of a 64-patch surface for the screen: the adaptive faceting (halved in
// 22.10 fixed point until flat to 5 screen units, boundaries refined to 1) against
// the landed tessellator's even cuts, with the fewest cuts whose facets come within
// the same 5 units of the surface on the screen (measured before timing). Both take
// the grid through the same view and hand the same kind of triangles (screen
// position and normal) to the same sink, so both do the whole work of a drawing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "surfaces/facets/PatchFaceting.h"
#include "surfaces/facets/PatchTessellator.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/PatchSamples.h"

namespace {

constexpr int32_t kPatches = 8;
constexpr double kScreenTolerance = 5.0;

// A rolling sheet with two bumps, as in the tessellation benchmark, and a flat
// panel with one narrow dent (detail in one place, as modelled surfaces often have).
double Rolling(double x, double y) {
  return 1.2 * std::exp(-((x - 2) * (x - 2) + (y - 2.5) * (y - 2.5)) / 0.5) +
         0.6 * std::exp(-((x - 6) * (x - 6) + (y - 6) * (y - 6)) / 0.8) + 0.05 * std::sin(0.4 * x + 0.3 * y);
}
double Dent(double x, double y) { return -0.8 * std::exp(-((x - 2) * (x - 2) + (y - 2.5) * (y - 2.5)) / 0.08); }

// Views of the two: whole in the view, filling it, and a close-up of the larger
// bump (most patches off the screen).
struct ViewCase {
  const char* name;
  double (*surface)(double, double);
  double scale;      // screen units a model unit
  double centre[2];  // the model point at the view's centre
};
constexpr ViewCase kViews[] = {{"rolling sheet, whole in view", Rolling, 70.0, {4, 4}},
                               {"rolling sheet filling the view", Rolling, 110.0, {4, 4}},
                               {"rolling sheet, close-up of a bump", Rolling, 400.0, {2, 2.5}},
                               {"rolling sheet, closer still", Rolling, 1500.0, {2, 2.5}},
                               {"dented panel, whole in view", Dent, 70.0, {4, 4}},
                               {"dented panel filling the view", Dent, 110.0, {4, 4}}};
constexpr int32_t kViewCount = 6;

int64_t benchTriangles = 0;
int64_t benchChecksum = 0;
void CountTriangle(const int32_t* a, const int32_t* b, const int32_t* c) {
  ++benchTriangles;
  benchChecksum += a[0] + b[1] + c[2];
}

// The view: the sheet centred, tilted 60 degrees about x, parallel projection
// (row vectors: a point is p x M).
void ViewMatrix(const ViewCase& view, double* m) {
  const double k = view.scale, c = std::cos(M_PI / 3), s = std::sin(M_PI / 3);
  const double x = view.centre[0], y = view.centre[1];
  const double v[16] = {k, 0, 0, 0, 0, k * c, k * s, 0, 0, -k * s, k * c, 0, -x * k, -y * k * c, -y * k * s, 1};
  std::memcpy(m, v, sizeof v);
}

void Apply(const double* m, const double* p, double* out) {
  for (int32_t i = 0; i < 3; ++i) out[i] = p[0] * m[i] + p[1] * m[4 + i] + p[2] * m[8 + i] + m[12 + i];
}

struct Setup {
  MemHandle grid = 0;
  void* g = nullptr;
  double m[16];
  int32_t cuts = -1;
  double evenDeviation = 0;
  int64_t evenFacets = 0, ourFacets = 0;

  explicit Setup(const ViewCase& view) {
    grid = patch_samples::MakeGrid(kPatches, kPatches, view.surface);
    g = MemHandleLock(grid);
    ViewMatrix(view, m);
    // The grid as the screen sees it (x and y through the view, depth flat): the
    // view is affine, so even cuts of the world grid project onto even cuts of this.
    const MemHandle flat = patch_samples::MakeGrid(kPatches, kPatches, view.surface);
    void* f = MemHandleLock(flat);
    for (int32_t r = 0; r <= 3 * kPatches; ++r)
      for (int32_t c = 0; c <= 3 * kPatches; ++c) {
        auto* p = reinterpret_cast<double*>(static_cast<uint8_t*>(f) + PatchPointOffset(f, r, c));
        double q[3];
        Apply(m, p, q);
        p[0] = q[0];
        p[1] = q[1];
        p[2] = 0.0;
      }
    for (int16_t n = 0; n < 100; ++n) {
      // With lists the mesh carries the parameters the judge samples by.
      MemHandle lists = 0;
      const MemHandle mesh = TessellateFixed(f, n, n, &lists, 0);
      if (lists != 0) MemHandleRelease(lists);
      if (mesh == 0) {
        std::fprintf(stderr, "no mesh at %d cuts\n", n);
        for (int32_t k = 0; k < 32; ++k) ResetErrorHandler(k);
        continue;
      }
      const auto view = patch_samples::View(MemHandleDref(mesh));
      const double deviation = patch_samples::MaxDeviation(f, view);
      const int64_t facets = 2LL * (view.rows - 1) * (view.columns - 1);
      MemHandleRelease(mesh);
      if (deviation <= kScreenTolerance) {
        cuts = n;
        evenDeviation = deviation;
        evenFacets = facets;
        break;
      }
    }
    MemHandleUnlock(flat);
    ReleasePatchGrid(flat);
  }
};

Setup& TheSetup(int64_t view) {
  static const bool started = [] {
    MemInit();
    ErrInit();
    InitFpoint();
    StartFacetPools();
    return true;
  }();
  (void)started;
  static Setup* setups[kViewCount] = {};
  if (setups[view] == nullptr) setups[view] = new Setup(kViews[view]);
  return *setups[view];
}

void SetView() {
  const double view[6] = {-400, -300, -1000, 400, 300, 1000};
  const double guard[6] = {-800, -600, -2000, 800, 600, 2000};
  SetFacetViewBoxes(view, guard);
  SetFacetProjection(1, 0.0, nullptr);
  SetFacetTriangleSink(&CountTriangle);
}

// As DrawSurfaceGrid chooses: the 22.10 path without box tests when the grid's
// screen box fits 4096 units, else the box tests first.
void BM_FacetForScreen(benchmark::State& state) {
  Setup& s = TheSetup(state.range(0));
  SetView();
  const bool fixed = kViews[state.range(0)].scale * kPatches <= 4096.0;
  state.SetLabel(kViews[state.range(0)].name);
  for (auto _ : state) {
    benchTriangles = 0;
    const int32_t leaves = DrawGridBlocks(s.g, s.m, fixed);
    benchmark::DoNotOptimize(leaves);
  }
  if (ErrAnyPending()) state.SkipWithError("the faceting failed");
  s.ourFacets = benchTriangles;
  state.counters["facets"] = static_cast<double>(benchTriangles);
}

void BM_EvenCutsForScreen(benchmark::State& state) {
  Setup& s = TheSetup(state.range(0));
  state.SetLabel(kViews[state.range(0)].name);
  SetView();
  if (s.cuts < 0) state.SkipWithError("no even cuts reached the tolerance");
  std::vector<double> screen;
  for (auto _ : state) {
    benchTriangles = 0;
    const MemHandle mesh = TessellateFixed(s.g, static_cast<int16_t>(s.cuts), static_cast<int16_t>(s.cuts), nullptr, 0);
    void* r = MemHandleLock(mesh);
    const int32_t rows = RecordGet<int32_t>(r, kMeshOffRows), columns = RecordGet<int32_t>(r, kMeshOffColumns);
    double *points = nullptr, *normals = nullptr, *params = nullptr, *tex = nullptr;
    GetGridMeshArrays(r, &points, &normals, &params, &tex);
    // Every vertex to the screen with its normal turned into the view, as 22.10 and
    // 16.16, then two triangles a cell.
    const int64_t count = int64_t{rows} * columns;
    std::vector<int32_t> v(static_cast<size_t>(count * 6));
    for (int64_t i = 0; i < count; ++i) {
      double p[3], n[3] = {0, 0, 1};
      Apply(s.m, points + 3 * i, p);
      if (normals != nullptr)
        for (int32_t k = 0; k < 3; ++k)
          n[k] = (normals[3 * i] * s.m[k] + normals[3 * i + 1] * s.m[4 + k] + normals[3 * i + 2] * s.m[8 + k]) / s.m[0];
      for (int32_t k = 0; k < 3; ++k) {
        v[static_cast<size_t>(6 * i + k)] = static_cast<int32_t>(p[k] * 1024.0);
        v[static_cast<size_t>(6 * i + 3 + k)] = static_cast<int32_t>(n[k] * 65536.0);
      }
    }
    for (int32_t a = 0; a + 1 < rows; ++a)
      for (int32_t b = 0; b + 1 < columns; ++b) {
        const int32_t* q00 = v.data() + 6 * (int64_t{a} * columns + b);
        const int32_t* q01 = q00 + 6;
        const int32_t* q10 = q00 + 6 * columns;
        const int32_t* q11 = q10 + 6;
        CountTriangle(q00, q10, q11);
        CountTriangle(q00, q11, q01);
      }
    MemHandleUnlock(mesh);
    MemHandleRelease(mesh);
  }
  state.counters["facets"] = static_cast<double>(benchTriangles);
  state.counters["cuts"] = s.cuts;
  state.counters["deviation"] = s.evenDeviation;
}

BENCHMARK(BM_FacetForScreen)->DenseRange(0, kViewCount - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvenCutsForScreen)->DenseRange(0, kViewCount - 1)->Unit(benchmark::kMicrosecond);

// Processor time of each run (the median with repetitions), set side by side at
// the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        runsOf[run.run_name.str()].push_back(run.GetAdjustedCPUTime());
  }
  double Median(const std::string& name) const {
    const auto found = runsOf.find(name);
    if (found == runsOf.end() || found->second.empty()) return -1;
    std::vector<double> times = found->second;
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 == 1 ? times[n / 2] : 0.5 * (times[n / 2 - 1] + times[n / 2]);
  }
  std::map<std::string, std::vector<double>> runsOf;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int32_t i = 0; i < kViewCount; ++i) {
    const std::string suffix = "/" + std::to_string(i);
    const double ours = reporter.Median("BM_FacetForScreen" + suffix);
    const double even = reporter.Median("BM_EvenCutsForScreen" + suffix);
    if (ours <= 0 || even <= 0) continue;
    const Setup& s = TheSetup(i);
    std::printf("%s: %dx%d bicubic patches, %g screen units a model unit, tolerance %g\n", kViews[i].name, kPatches,
                kPatches, kViews[i].scale, kScreenTolerance);
    std::printf("  adaptive for the screen: %lld triangles, %.1f us\n", static_cast<long long>(s.ourFacets), ours);
    std::printf("  even cuts:               %lld triangles, %.1f us (%d cuts a patch, deviation %.2f)\n",
                static_cast<long long>(s.evenFacets), even, s.cuts, s.evenDeviation);
    std::printf("  even / adaptive: triangles %.2f, time %.2f\n", double(s.evenFacets) / double(s.ourFacets),
                even / ours);
  }
  benchmark::Shutdown();
  return 0;
}
