// Hot paths of the common library: handle access, which every curve and mesh loop
// does per segment, and the 4x4 products of drawing.
#include <benchmark/benchmark.h>

#include <random>

#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/MatrixStack.h"

namespace {

// Times single library calls in tight loops, with set-up done before the timed loop and
// DoNotOptimize keeping each result alive. The two handle benchmarks run between MemInit and
// MemQuit; the matrix ones do without them.
void BM_HandleLockUnlock(benchmark::State& state) {
  MemInit();
  MemHandle h = MemNewHandle(256);
  for (auto _ : state) {
    auto* p = static_cast<double*>(MemHandleLock(h));
    benchmark::DoNotOptimize(p);
    MemHandleUnlock(h);
  }
  MemQuit();
}
BENCHMARK(BM_HandleLockUnlock);

void BM_NewReleaseHandle(benchmark::State& state) {
  MemInit();
  for (auto _ : state) {
    MemHandle h = MemNewHandle(static_cast<int32_t>(state.range(0)));
    benchmark::DoNotOptimize(h);
    // Releasing inside the loop keeps one handle live at a time, however many iterations run.
    MemHandleRelease(h);
  }
  MemQuit();
}
BENCHMARK(BM_NewReleaseHandle)->Arg(40)->Arg(4096);

void BM_MatMul4(benchmark::State& state) {
  double a[16], b[16], c[16];
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> d(-1, 1);
  for (int i = 0; i < 16; ++i) a[i] = d(rng), b[i] = d(rng);
  for (auto _ : state) {
    MatMul4(a, b, c);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_MatMul4);

void BM_MatInvert4(benchmark::State& state) {
  double m[16], out[16];
  MatIdent(4, m);
  // Two off-diagonal terms leave the determinant at 1, so the matrix stays invertible without
  // being the identity.
  m[1] = 0.5;
  m[12] = 3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(MatInvert(4, m, out));
  }
}
BENCHMARK(BM_MatInvert4);

void BM_MsTransVect(benchmark::State& state) {
  // The matrix stack outlives this call, and the benchmark library may call the function
  // repeatedly, so transforms would otherwise pile up.
  MsClear();
  MsTranslate(1, 2, 3);
  MsRotateZ(0.3);
  double p[3] = {1, 2, 3}, out[3];
  for (auto _ : state) {
    MsTransVect(p, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_MsTransVect);

}  // namespace
