// Drawing onto a 1024 x 768 surface: lines, outlined and filled rectangles, and
// whole-surface fills against memset of the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/win/Gdi.h"
#include "platform/win/WinTest.h"

namespace {

constexpr int32_t kW = 1024;
constexpr int32_t kH = 768;

// A memory device context with its own 32-bit bitmap. Each benchmark makes a fresh one, after
// WinReset.
struct Surface {
  HDC dc = 0;
  HBITMAP bitmap = 0;
  HGDIOBJ old = 0;
  Surface() {
    WinReset();
    const HDC screen = GetDC(0);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateBitmap(kW, kH, 1, 32, nullptr);
    old = SelectObject(dc, bitmap);
    ReleaseDC(0, screen);
  }
  ~Surface() {
    // The old object goes back first, so that the bitmap is no longer selected when it is deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

// Deterministic pseudo-random coordinates.
struct Points {
  std::vector<int32_t> v;
  explicit Points(size_t n) : v(n) {
    uint32_t s = 12345;
    for (auto& x : v) {
      s = s * 1664525u + 1013904223u;
      // The shift leaves 24 bits, so values are never negative and the remainders taken below stay
      // within 0 and the divisor.
      x = static_cast<int32_t>(s >> 8);
    }
  }
};

void BM_Lines10k(benchmark::State& state) {
  Surface s;
  // Four values for each of the 10,000 lines: start x, y and end x, y.
  const Points p(40000);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      MoveToEx(s.dc, p.v[i * 4] % kW, p.v[i * 4 + 1] % kH, nullptr);
      LineTo(s.dc, p.v[i * 4 + 2] % kW, p.v[i * 4 + 3] % kH);
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Lines10k)->Unit(benchmark::kMillisecond);

void BM_Rectangles10k(benchmark::State& state) {
  Surface s;
  const Points p(40000);
  SelectObject(s.dc, GetStockObject(GRAY_BRUSH));
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      const int32_t x = p.v[i * 4] % kW, y = p.v[i * 4 + 1] % kH;
      // Sides run from 0 to 199, so some rectangles are empty and some pass the surface's edge.
      Rectangle(s.dc, x, y, x + p.v[i * 4 + 2] % 200, y + p.v[i * 4 + 3] % 200);
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Rectangles10k)->Unit(benchmark::kMillisecond);

void BM_FillSurface(benchmark::State& state) {
  Surface s;
  const RECT all{0, 0, kW, kH};
  const HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
  for (auto _ : state) {
    FillRect(s.dc, &all, brush);
    benchmark::ClobberMemory();
  }
  // Each fill covers 1024 * 768 * 4 = 3,145,728 bytes, the same as the memset below, so the two
  // rates compare directly.
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
  DeleteObject(brush);
}
BENCHMARK(BM_FillSurface);

void BM_MemsetSurface(benchmark::State& state) {
  std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH);
  for (auto _ : state) {
    std::memset(pixels.data(), 0x5A, pixels.size() * 4);
    // Keeps the compiler from dropping writes that nothing reads.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 4);
}
BENCHMARK(BM_MemsetSurface);

}  // namespace
