#pragma once
// Inside the drawing layer: surfaces, objects, contexts and the raster helpers the
// drawing calls share. Not for clients.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Gdi.h"

namespace gdi {

// 0x00rrggbb pixels, rows top down. A monochrome bitmap keeps black and white.
struct Surface {
  int32_t width = 0;
  int32_t height = 0;
  bool mono = false;
  std::vector<uint32_t> px;
  void Resize(int32_t w, int32_t h, uint32_t fill);
  uint32_t* Row(int32_t y) { return px.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
};

// Surfaces never grow past this on either side; larger windows are drawn clipped.
inline constexpr int32_t kMaxSide = 4096;

enum class Kind { kPen, kBrush, kFont, kBitmap, kPalette };

struct Object {
  Kind kind = Kind::kPen;
  bool stock = false;
  int32_t selected = 0;  // contexts it is selected into
  LOGPEN pen;
  LOGBRUSH brush;
  LOGFONT font;
  std::shared_ptr<Surface> bitmap;
  std::vector<PALETTEENTRY> palette;
};

enum class DcKind { kWindow, kScreen, kMemory, kPrinter, kMeta };

struct DC {
  DcKind kind = DcKind::kWindow;
  HWND hwnd = 0;
  bool whole = false;  // the whole window, frame included (GetWindowDC)
  bool paintClip = false;
  RECT paint;  // client coordinates, with paintClip
  HPEN pen = 0;
  HBRUSH brush = 0;
  HFONT font = 0;
  HBITMAP bitmap = 0;
  HPALETTE palette = 0;
  COLORREF text = 0;
  COLORREF bk = 0xFFFFFF;
  int32_t bkMode = OPAQUE;
  int32_t rop2 = R2_COPYPEN;
  int32_t fillMode = ALTERNATE;
  UINT align = 0;
  int32_t mapMode = MM_TEXT;
  POINT vpOrg;
  POINT winOrg;
  SIZE vpExt{1, 1};
  SIZE winExt{1, 1};
  POINT cur;  // logical
  bool userClip = false;
  RECT clip;  // device coordinates of the context, with userClip
  bool landscape = false;  // a printer context whose page is turned
};

// Where a context's drawing lands: the surface, the offset of the context's
// device origin on it, and the clip rectangle in surface coordinates.
struct Target {
  Surface* s = nullptr;
  int32_t ox = 0;
  int32_t oy = 0;
  RECT clip;
  bool ok() const { return s && clip.right > clip.left && clip.bottom > clip.top; }
};

struct State {
  std::map<HGDIOBJ, Object> objects;
  HGDIOBJ nextObject = 0x00070000;
  std::map<HDC, DC> dcs;
  HDC nextDc = 0x00060000;
  std::map<HWND, Surface> windowSurfaces;  // key: a top-level window
  Surface screen;
  std::map<HMETAFILE, std::vector<std::string>> metafiles;
  HMETAFILE nextMeta = 0x00080000;
  std::map<HDC, std::vector<std::string>> metaRecording;
  bool recording = false;
  std::vector<std::string> calls;
};

State& G();
void EnsureStock();
HGDIOBJ Stock(int32_t index);
Object* Obj(HGDIOBJ h, Kind kind);  // null (and the last error) when not that kind
DC* Dc(HDC dc);                     // null (and the last error) when unknown
Target TargetOf(DC& dc);
POINT ToDevice(const DC& dc, int32_t x, int32_t y);  // logical to context device coordinates
int32_t ScaleX(const DC& dc, int32_t dx);
int32_t ScaleY(const DC& dc, int32_t dy);
void Record(HDC dc, const char* name, std::initializer_list<int64_t> args, const std::string& text = {});

constexpr uint32_t ToPixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
constexpr COLORREF ToColour(uint32_t p) { return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF); }
// A colour as the context shows it: palette indices resolved, the flag byte dropped.
uint32_t Resolve(const DC& dc, COLORREF c);

// The mix of SetROP2 (1 ... 16) on pen and destination.
inline uint32_t Mix2(int32_t rop2, uint32_t pen, uint32_t dst) {
  if (rop2 == R2_COPYPEN) return pen;
  const uint32_t f = static_cast<uint32_t>(rop2 - 1) & 0xF;
  uint32_t r = 0;
  if (f & 1) r |= ~pen & ~dst;
  if (f & 2) r |= ~pen & dst;
  if (f & 4) r |= pen & ~dst;
  if (f & 8) r |= pen & dst;
  return r & 0xFFFFFF;
}
// A ternary raster operation on pattern, source and destination.
inline uint32_t Mix3(DWORD rop, uint32_t pat, uint32_t src, uint32_t dst) {
  const uint32_t f = (rop >> 16) & 0xFF;
  if (f == 0xCC) return src;
  if (f == 0xF0) return pat;
  uint32_t r = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    if (!(f & (1u << i))) continue;
    const uint32_t p = (i & 4) ? pat : ~pat;
    const uint32_t s = (i & 2) ? src : ~src;
    const uint32_t d = (i & 1) ? dst : ~dst;
    r |= p & s & d;
  }
  return r & 0xFFFFFF;
}

// Horizontal run [x0, x1) of row y in surface coordinates, clipped, with a mix.
void Span(Target& t, int32_t y, int32_t x0, int32_t x1, uint32_t colour, int32_t rop2);
// Every row of the rectangle (already clipped), right and bottom excluded.
void FillBox(Target& t, const RECT& r, uint32_t colour, int32_t rop2);
inline void Plot(Target& t, int32_t x, int32_t y, uint32_t colour, int32_t rop2) {
  if (x < t.clip.left || x >= t.clip.right || y < t.clip.top || y >= t.clip.bottom) return;
  uint32_t& p = t.s->px[static_cast<size_t>(y) * static_cast<size_t>(t.s->width) + static_cast<size_t>(x)];
  p = Mix2(rop2, colour, p);
}
// The brush colour of a context's brush, false for a null brush.
bool BrushPixel(const DC& dc, HBRUSH brush, uint32_t* out);

// The printer's pages (PrinterPdf.cpp), in device coordinates of a printer context.
// An oval from angle `from` to `to` (radians, counter-clockwise from the right).
void PrinterLine(HDC h, uint32_t colour, int32_t width, POINT a, POINT b);
void PrinterOval(HDC h, uint32_t colour, int32_t width, RECT box, bool ellipse, double from, double to);
// A picture of 0x00rrggbb pixels, rows top down, scaled into the box from a to b.
void PrinterPicture(HDC h, POINT a, POINT b, const uint32_t* pixels, int32_t width, int32_t height);
int32_t PrinterNewFrame(HDC h);
void PrinterClose(HDC h);
void PrinterSetLandscape(HDC h, bool landscape);
// The system's printer settings as Print Setup left them: a printer context made
// without settings of its own takes this orientation.
bool& DefaultPrinterLandscape();
void ResetPrinterJobs();

// Fonts (Font.cpp).
void ResetFonts();

}  // namespace gdi
