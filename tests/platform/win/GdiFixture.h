#pragma once
// A window to draw on, pictures of it, and golden-image comparison.
//
// Golden pictures live in tests/platform/win/data/. Run a test with
// ZENTORA_UPDATE_GOLDEN=1 to write the pictures it compares against (look at them
// before keeping them).

#include <cstdlib>
#include <string>

#include "WinFixture.h"
#include "platform/win/Gdi.h"

namespace wintest {

inline std::string GoldenPath(const std::string& name) {
  return std::string(ZENTORA_SOURCE_DIR) + "/tests/platform/win/data/" + name + ".png";
}

// Pixels whose channels differ by more than `level` count as different; at most
// `allowed` may differ. Sizes must match.
inline ::testing::AssertionResult MatchesGolden(const GdiImage& image, const std::string& name, int32_t allowed = 0,
                                                int32_t level = 8) {
  const std::string path = GoldenPath(name);
  const char* update = std::getenv("ZENTORA_UPDATE_GOLDEN");
  if (update && *update == '1') {
    if (!GdiSavePng(image, path.c_str())) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
  }
  GdiImage golden;
  if (!GdiLoadPng(path.c_str(), &golden)) return ::testing::AssertionFailure() << "no golden picture " << path;
  if (golden.width != image.width || golden.height != image.height)
    return ::testing::AssertionFailure() << "size " << image.width << "x" << image.height << " against " << golden.width
                                         << "x" << golden.height;
  int32_t differ = 0;
  int32_t firstX = -1, firstY = -1;
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) {
      const uint32_t a = image.At(x, y);
      const uint32_t b = golden.At(x, y);
      int32_t worst = 0;
      for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(
            worst, std::abs(static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF)));
      if (worst > level) {
        if (differ++ == 0) {
          firstX = x;
          firstY = y;
        }
      }
    }
  if (differ > allowed) {
    GdiSavePng(image, ("/tmp/" + name + "-actual.png").c_str());
    return ::testing::AssertionFailure() << differ << " pixels differ (first at " << firstX << "," << firstY
                                         << "); the picture drawn is /tmp/" << name << "-actual.png";
  }
  return ::testing::AssertionSuccess();
}

class GdiTestBase : public WinTestBase {
 protected:
  void SetUp() override {
    WinTestBase::SetUp();
    WinSetPaintHooks(WinPaintHooks{});
  }
  // A visible top-level window whose client area is `w` by `h`, white.
  HWND Canvas(int32_t w = 160, int32_t h = 120) {
    const HWND top = CreateWindowEx(0, "TestWnd", "Canvas", WS_POPUP | WS_VISIBLE, 10, 10, w, h, 0, 0, 1, nullptr);
    const HDC dc = GetDC(top);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(top, dc);
    return top;
  }
  static GdiImage Capture(HWND hwnd) {
    GdiImage image;
    EXPECT_TRUE(GdiTestCapture(hwnd, &image));
    return image;
  }
  static uint32_t Pixel(HWND hwnd, int32_t x, int32_t y) {
    const HDC dc = GetDC(hwnd);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return c;
  }
};

}  // namespace wintest
