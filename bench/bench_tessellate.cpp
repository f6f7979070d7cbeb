// Faceting a grid of bicubic patches to a tolerance: the adaptive tessellation
// against even subdivision with the fewest cuts whose facets reach the same
// tolerance, both measured by the same independent judge (the largest distance of
// the surface from the facets, tests/surfaces/PatchSamples.h) before timing. Both
// make the same mesh record: points, normals, parameter coordinates and lists.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "surfaces/facets/PatchTessellator.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/PatchSamples.h"

namespace {

constexpr int32_t kPatches = 8;
constexpr double kTolerance = 0.002;

// Two surfaces as modelled surfaces often are: a dent in a broad flat panel, and
// two bumps on a sheet that rolls everywhere (every patch needs cuts there, so
// adaptivity has less to save).
double Dent(double x, double y) { return -0.8 * std::exp(-((x - 2) * (x - 2) + (y - 2.5) * (y - 2.5)) / 0.3); }
double Rolling(double x, double y) {
  return 1.2 * std::exp(-((x - 2) * (x - 2) + (y - 2.5) * (y - 2.5)) / 0.5) +
         0.6 * std::exp(-((x - 6) * (x - 6) + (y - 6) * (y - 6)) / 0.8) + 0.05 * std::sin(0.4 * x + 0.3 * y);
}

struct Surface {
  const char* name;
  double (*f)(double, double);
};
constexpr Surface kSurfaces[] = {{"a dent in a flat panel", Dent}, {"bumps on a rolling sheet", Rolling}};
constexpr int32_t kSurfaceCount = 2;

struct Setup {
  MemHandle grid = 0;
  void* g = nullptr;
  int32_t uniformCuts = -1;
  double adaptiveDeviation = 0, uniformDeviation = 0;
  int64_t adaptiveFacets = 0, uniformFacets = 0;

  explicit Setup(const Surface& surface) {
    grid = patch_samples::MakeGrid(kPatches, kPatches, surface.f);
    g = MemHandleLock(grid);
    MemHandle lists = 0;
    const MemHandle mesh = TessellateAdaptive(g, kTolerance, &lists, 0);
    const auto view = patch_samples::View(MemHandleDref(mesh));
    adaptiveDeviation = patch_samples::MaxDeviation(g, view);
    adaptiveFacets = 2LL * (view.rows - 1) * (view.columns - 1);
    MemHandleRelease(mesh);
    MemHandleRelease(lists);
    // The fewest even cuts that reach the tolerance, found by measuring.
    for (int16_t cuts = 0; cuts < 200; ++cuts) {
      MemHandle uniformLists = 0;
      const MemHandle uniform = TessellateFixed(g, cuts, cuts, &uniformLists, 0);
      const auto u = patch_samples::View(MemHandleDref(uniform));
      const double deviation = patch_samples::MaxDeviation(g, u);
      const int64_t facets = 2LL * (u.rows - 1) * (u.columns - 1);
      MemHandleRelease(uniform);
      MemHandleRelease(uniformLists);
      if (deviation <= kTolerance) {
        uniformCuts = cuts;
        uniformDeviation = deviation;
        uniformFacets = facets;
        break;
      }
    }
  }
};

Setup& TheSetup(int64_t surface) {
  static const bool started = [] {
    MemInit();
    ErrInit();
    return true;
  }();
  static Setup* setups[kSurfaceCount] = {};
  (void)started;
  if (setups[surface] == nullptr) setups[surface] = new Setup(kSurfaces[surface]);
  return *setups[surface];
}

void BM_TessellateAdaptive(benchmark::State& state) {
  Setup& s = TheSetup(state.range(0));
  state.SetLabel(kSurfaces[state.range(0)].name);
  if (s.adaptiveDeviation > kTolerance) state.SkipWithError("adaptive facets exceed the tolerance");
  for (auto _ : state) {
    MemHandle lists = 0;
    const MemHandle mesh = TessellateAdaptive(s.g, kTolerance, &lists, 0);
    benchmark::DoNotOptimize(mesh);
    MemHandleRelease(mesh);
    MemHandleRelease(lists);
  }
  state.counters["facets"] = static_cast<double>(s.adaptiveFacets);
  state.counters["deviation"] = s.adaptiveDeviation;
}

// The adaptive cuts alone (AdaptiveParameterLists), to show what the choice of
// parameters costs beside the evaluation both sides share.
void BM_AdaptiveListsOnly(benchmark::State& state) {
  Setup& s = TheSetup(state.range(0));
  state.SetLabel(kSurfaces[state.range(0)].name);
  for (auto _ : state) {
    MemHandle lists = 0;
    int32_t uCount = 0, vCount = 0;
    AdaptiveParameterLists(s.g, kTolerance, &lists, &uCount, &vCount);
    benchmark::DoNotOptimize(lists);
    MemHandleRelease(lists);
  }
}

void BM_TessellateUniform(benchmark::State& state) {
  Setup& s = TheSetup(state.range(0));
  state.SetLabel(kSurfaces[state.range(0)].name);
  if (s.uniformCuts < 0) state.SkipWithError("no even subdivision reached the tolerance");
  for (auto _ : state) {
    MemHandle lists = 0;
    const MemHandle mesh = TessellateFixed(s.g, static_cast<int16_t>(s.uniformCuts),
                                           static_cast<int16_t>(s.uniformCuts), &lists, 0);
    benchmark::DoNotOptimize(mesh);
    MemHandleRelease(mesh);
    MemHandleRelease(lists);
  }
  state.counters["facets"] = static_cast<double>(s.uniformFacets);
  state.counters["deviation"] = s.uniformDeviation;
  state.counters["cuts"] = s.uniformCuts;
}

BENCHMARK(BM_TessellateAdaptive)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdaptiveListsOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TessellateUniform)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Keeps each run's time so the two can be set side by side at the end: processor
// time, since both sides run on one thread and wall time on a shared machine
// mostly measures the other processes; with --benchmark_repetitions the median of
// the repetitions.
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
  for (int32_t i = 0; i < kSurfaceCount; ++i) {
    const std::string suffix = "/" + std::to_string(i);
    const double a = reporter.Median("BM_TessellateAdaptive" + suffix);
    const double u = reporter.Median("BM_TessellateUniform" + suffix);
    if (a < 0 || u < 0) continue;
    const Setup& s = TheSetup(i);
    std::printf("%s, tolerance %g, %dx%d bicubic patches\n", kSurfaces[i].name, kTolerance, kPatches, kPatches);
    const double cuts = reporter.Median("BM_AdaptiveListsOnly" + suffix);
    std::printf("  adaptive: %lld facets, max deviation %.6f, %.3f ms (choosing the cuts: %.3f ms)\n",
                static_cast<long long>(s.adaptiveFacets), s.adaptiveDeviation, a, cuts);
    std::printf("  uniform:  %lld facets, max deviation %.6f, %.3f ms (%d cuts a patch)\n",
                static_cast<long long>(s.uniformFacets), s.uniformDeviation, u, s.uniformCuts);
    std::printf("  uniform / adaptive: facets %.2f, time %.2f\n", double(s.uniformFacets) / double(s.adaptiveFacets),
                u / a);
  }
  benchmark::Shutdown();
  return 0;
}
