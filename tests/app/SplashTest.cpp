// The splash window in the started program: bitmap 128 centred on the screen, the
// mouse captured and the wait cursor shown while it stands, all undone when it goes;
// the palette a bitmap's colour table gives.
#include <cstring>
#include <vector>

#include "app/Splash.h"
#include "platform/korvath/Memory.h"
#include "platform/tavo/ResourceLibrary.h"
#include "platform/win/Gdi.h"
#include "tests/app/AppTestSupport.h"

namespace {

using SplashTest = StartedProgramTest;

TEST_F(SplashTest, TheSplashStandsCentredWithTheMouseCapturedUntilItGoes) {
  EXPECT_EQ(Run("", [](Applicat* app) -> int32_t {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              // Start-up showed it and took it away again.
              EXPECT_EQ(SplashWindow(), static_cast<HWND>(0));
              const MemHandle bitmap = TavoLoadBitmap(kSplashBitmapId);
              EXPECT_NE(bitmap, 0u);
              if (bitmap == 0) return 0;
              const auto* header = static_cast<const BITMAPINFOHEADER*>(MemHandleDref(bitmap));
              const int32_t w = header->biWidth, h = header->biHeight;
              MemHandleRelease(bitmap);
              const HCURSOR before = GetCursor();
              ShowSplash();
              const HWND splash = SplashWindow();
              EXPECT_NE(splash, static_cast<HWND>(0));
              RECT r{};
              GetWindowRect(splash, &r);
              EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - w) / 2);
              EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - h) / 2);
              EXPECT_EQ(r.right - r.left, w);
              EXPECT_EQ(r.bottom - r.top, h);
              EXPECT_TRUE(IsWindowVisible(splash));
              EXPECT_EQ(GetCapture(), splash);
              EXPECT_EQ(GetCursor(), LoadCursor(0, IDC_WAIT));
              DeleteSplash();
              EXPECT_EQ(SplashWindow(), static_cast<HWND>(0));
              EXPECT_FALSE(IsWindow(splash));
              EXPECT_NE(GetCapture(), splash);
              EXPECT_EQ(GetCursor(), before);
              return 0;
            }),
            0);
}

// One palette entry per colour of the table; none for true colour or a table the
// block does not hold.
TEST(SplashPaletteTest, ABitmapsColourTableGivesItsPalette) {
  BITMAPINFOHEADER h;
  h.biWidth = 2;
  h.biHeight = 1;
  h.biBitCount = 8;
  h.biClrUsed = 3;
  std::vector<uint8_t> dib(sizeof h + 3 * 4 + 4, 0);
  std::memcpy(dib.data(), &h, sizeof h);
  dib[sizeof h + 4 + 2] = 200;  // colour 1 is red 200
  const HPALETTE palette = PaletteFromDib(dib.data(), dib.size());
  ASSERT_NE(palette, 0u);
  WORD entries = 0;
  EXPECT_EQ(GetObject(palette, sizeof entries, &entries), static_cast<int32_t>(sizeof entries));
  EXPECT_EQ(entries, 3);
  // Palette index 1 draws red 200.
  const HDC dc = CreateCompatibleDC(0);
  const HBITMAP bitmap = CreateCompatibleBitmap(dc, 2, 2);
  const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  const HPALETTE old = SelectPalette(dc, palette, FALSE);
  SetPixel(dc, 0, 0, PALETTEINDEX(1));
  EXPECT_EQ(GetPixel(dc, 0, 0) & 0xFFFFFF, RGB(200, 0, 0));
  SelectPalette(dc, old, FALSE);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  DeleteObject(palette);
  EXPECT_EQ(PaletteFromDib(dib.data(), sizeof h + 8), 0u) << "a table cut short";
  h.biBitCount = 24;
  h.biClrUsed = 0;
  std::memcpy(dib.data(), &h, sizeof h);
  EXPECT_EQ(PaletteFromDib(dib.data(), dib.size()), 0u) << "true colour";
}

}  // namespace
