/*
 * Puts up one popup window showing a bitmap from the resource library and takes it down again.
 * ShowSplash loads the bitmap, derives a palette from its colour table and hands both to a
 * SplashWing, whose DoPaint draws from them. gSplash is set exactly while the window stands, so a
 * second ShowSplash or DeleteSplash does nothing. DeleteSplash undoes what ShowSplash did to the
 * cursor and the mouse capture, so the two calls must come in pairs.
 */
#include "app/Splash.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "app/MainFrame.h"
#include "app/WindowProc.h"
#include "core/GlobVars.h"
#include "platform/korvath/Memory.h"
#include "platform/tavo/ResourceLibrary.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

namespace {

// The entries of a bitmap's colour table: the colours used, else all of its depth.
uint32_t SplashTableEntries(const BITMAPINFOHEADER& h) {
  // Bitmaps of more than 8 bits a pixel count as having no table.
  if (h.biBitCount > 8) return 0;
  // With no count given, 4 bits make 16 entries and 8 bits make 256.
  return h.biClrUsed != 0 ? h.biClrUsed : 1u << h.biBitCount;
}

// A palette of up to 256 entries, laid out as LOGPALETTE.
struct SplashLogPalette {
  // The version number Windows expects in a LOGPALETTE.
  WORD palVersion = 0x300;
  WORD palNumEntries = 0;
  PALETTEENTRY palPalEntry[256];
};
// LOGPALETTE declares a single entry, so this larger struct is cast to it for CreatePalette; the
// entries must start at the same offset.
static_assert(offsetof(SplashLogPalette, palPalEntry) == offsetof(LOGPALETTE, palPalEntry));

// Realising a palette of 236 black entries that may not collapse onto others takes
// the system palette back to its standard colours.
void ResetSystemPalette(HWND window) {
  SplashLogPalette black;
  black.palNumEntries = 236;
  for (int32_t i = 0; i < 236; ++i) black.palPalEntry[i].peFlags = PC_NOCOLLAPSE;
  const HPALETTE palette = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&black));
  const HDC dc = GetDC(window);
  if (palette != 0 && dc != 0) {
    const HPALETTE old = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    // The former palette goes back before DeleteObject, as a palette must not be deleted while a
    // device context has it selected.
    if (old != 0) SelectPalette(dc, old, FALSE);
  }
  if (dc != 0) ReleaseDC(window, dc);
  if (palette != 0) DeleteObject(palette);
}

// Holds the bitmap and the palette but does not free them itself: DeleteSplash, or the failure
// path of ShowSplash, releases both before calling Delete.
class SplashWing : public WinGener {
 public:
  // The bitmap covers the whole window: no background first.
  LRESULT DoEraseBackground(WindowMessage*) override { return 1; }
  // The capture sends mouse moves here; they end in this method.
  LRESULT DoMouseMove(WindowMessage*) override { return 0; }
  LRESULT DoPaint(WindowMessage* m) override {
    PAINTSTRUCT paint;
    // Called even when there is no bitmap, since it is what marks the window as painted; without
    // it WM_PAINT would keep coming.
    const HDC dc = BeginPaint(m->window, &paint);
    if (dc != 0 && bitmap != 0) {
      // The bitmap's own colours first, where the display has a palette.
      const HPALETTE old = palette != 0 ? SelectPalette(dc, palette, FALSE) : 0;
      if (palette != 0) RealizePalette(dc);
      const auto* bytes = static_cast<const uint8_t*>(MemHandleLock(bitmap));
      const auto* info = reinterpret_cast<const BITMAPINFO*>(bytes);
      const int32_t w = info->bmiHeader.biWidth, h = info->bmiHeader.biHeight;
      const uint32_t table = SplashTableEntries(info->bmiHeader);
      // The pixels follow the header and a table of 4 bytes an entry: with a 40-byte header and
      // 256 colours they start at byte 1064.
      StretchDIBits(dc, 0, 0, w, h, 0, 0, w, h, bytes + info->bmiHeader.biSize + table * 4, info, DIB_RGB_COLORS,
                    SRCCOPY);
      MemHandleUnlock(bitmap);
      if (old != 0) SelectPalette(dc, old, FALSE);
    }
    if (dc != 0) EndPaint(m->window, &paint);
    return 0;
  }

  MemHandle bitmap = 0;
  HPALETTE palette = 0;
  // The cursor that ShowSplash replaced, put back by DeleteSplash.
  HCURSOR keptCursor = 0;
};

SplashWing* gSplash = nullptr;

}  // namespace

void ShowSplash() {
  if (gSplash != nullptr) return;
  auto* frame = dynamic_cast<WinGener*>(GetDesktop());
  const MemHandle bitmap = TavoLoadBitmap(kSplashBitmapId);
  if (bitmap == 0) return;
  const auto* info = static_cast<const BITMAPINFOHEADER*>(MemHandleDref(bitmap));
  const int32_t width = info->biWidth, height = info->biHeight;
  // The height must be positive, so bitmaps stored top-down, which have a negative height, are not
  // shown. From the load until a SplashWing takes the handle, each early return has to release it.
  if (frame == nullptr || width <= 0 || height <= 0) {
    MemHandleRelease(bitmap);
    return;
  }
  // A bitmap 400 wide on a screen 1024 wide starts at 312.
  const int32_t left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int32_t top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  auto* splash = CObject::New<SplashWing>();
  if (splash == nullptr) {
    MemHandleRelease(bitmap);
    return;
  }
  splash->bitmap = bitmap;
  // A negative size is raised to 0 before the cast, which would otherwise make it huge;
  // PaletteFromDib then answers 0. DoPaint works without a palette.
  splash->palette = PaletteFromDib(MemHandleDref(bitmap), static_cast<size_t>(std::max(0, MemHandleSize(bitmap))));
  // Bounds inclusive, as windows are made from them.
  const RECT bounds{left, top, left + width - 1, top + height - 1};
  CreateWingWindow(splash, frame, frame, &bounds, 0, 2, kClassChild, "Splash", WS_POPUP | WS_BORDER, 0, 0);
  if (splash->window == 0) {
    MemHandleRelease(bitmap);
    splash->bitmap = 0;
    if (splash->palette != 0) DeleteObject(splash->palette);
    splash->palette = 0;
    splash->Delete();
    return;
  }
  // Set only once the window exists, so a failed attempt leaves nothing behind and ShowSplash may
  // be called again.
  gSplash = splash;
  SetCapture(splash->window);
  ResetSystemPalette(splash->window);
  ShowWindow(splash->window, SW_SHOWNOACTIVATE);
  // Paints at once rather than when messages are next fetched, so the picture is there while
  // start-up goes on.
  UpdateWindow(splash->window);
  splash->keptCursor = SetCursor(GetAppCursor(kWaitCursor));
  // Raises the cursor's display count by one; DeleteSplash lowers it again.
  ShowCursor(TRUE);
}

void DeleteSplash() {
  SplashWing* splash = gSplash;
  if (splash == nullptr) return;
  // Cleared first, so that code reached through the window calls below no longer finds a splash.
  gSplash = nullptr;
  ShowWindow(splash->window, SW_HIDE);
  SetCursor(splash->keptCursor);
  ShowCursor(FALSE);
  if (const HWND frame = MainFrameWindow(); frame != 0) {
    InvalidateRect(frame, nullptr, TRUE);
    UpdateWindow(frame);
  }
  // Another window may have taken the capture meanwhile; then it is left alone.
  if (GetCapture() == splash->window) ReleaseCapture();
  MemHandleRelease(splash->bitmap);
  splash->bitmap = 0;
  if (splash->palette != 0) DeleteObject(splash->palette);
  splash->palette = 0;
  splash->Delete();
}

HPALETTE SplashPalette() { return gSplash != nullptr ? gSplash->palette : 0; }

HPALETTE PaletteFromDib(const void* dib, size_t size) {
  BITMAPINFOHEADER h;
  if (dib == nullptr || size < sizeof h) return 0;
  std::memcpy(&h, dib, sizeof h);
  const uint32_t entries = SplashTableEntries(h);
  // The checks build on each other: biSize is known to fit before it is subtracted, and dividing
  // by 4 avoids a product that could overflow. A block of 1064 bytes with a 40-byte header has
  // room for exactly 256 entries.
  if (entries == 0 || entries > 256 || h.biSize < sizeof h || h.biSize > size ||
      (size - h.biSize) / 4 < entries)
    return 0;
  SplashLogPalette palette;
  palette.palNumEntries = static_cast<WORD>(entries);
  const auto* table = static_cast<const uint8_t*>(dib) + h.biSize;
  for (uint32_t i = 0; i < entries; ++i) {
    // The bitmap's table stores blue, green, red and a spare byte, while a PALETTEENTRY begins
    // with red.
    palette.palPalEntry[i].peBlue = table[i * 4];
    palette.palPalEntry[i].peGreen = table[i * 4 + 1];
    palette.palPalEntry[i].peRed = table[i * 4 + 2];
  }
  return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&palette));
}

HWND SplashWindow() { return gSplash != nullptr ? gSplash->window : 0; }
