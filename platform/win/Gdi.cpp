// Device contexts, drawing objects, attributes, the paint-cycle seam and the
// headless side (captures, the record of calls).

#include <algorithm>
#include <cstring>

#include "platform/win/GdiState.h"
#include "platform/win/Win.h"
#include "platform/win/WinState.h"

namespace gdi {

// Clamps both sides to 0..kMaxSide, then rebuilds the pixel array and copies the overlapping
// top-left part. Going from 100x50 to 120x40 keeps 100 columns of 40 rows and gives the 20 new
// columns the fill colour.
void Surface::Resize(int32_t w, int32_t h, uint32_t fill) {
  w = std::clamp(w, 0, kMaxSide);
  h = std::clamp(h, 0, kMaxSide);
  // An unchanged size must leave the picture alone, because TargetOf resizes window and screen
  // surfaces on each lookup. The fill therefore reaches just the pixels that a size change adds.
  if (w == width && h == height) return;
  std::vector<uint32_t> next(static_cast<size_t>(w) * static_cast<size_t>(h), fill);
  // What was drawn stays where it was, as a window that grows keeps its picture.
  const int32_t cw = std::min(w, width);
  const int32_t ch = std::min(h, height);
  for (int32_t y = 0; y < ch; ++y)
    std::copy_n(px.data() + static_cast<size_t>(y) * width, cw, next.data() + static_cast<size_t>(y) * w);
  px.swap(next);
  width = w;
  height = h;
}

// The single state that the functions here share. It is built on first use, so there is no
// dependence on the order in which static objects are initialised.
State& G() {
  static State state;
  return state;
}

namespace {

// Built-in objects have fixed handles in three blocks: stock objects at the base plus their index,
// the default bitmap at +0x100 and the system colour brushes from +0x200. The counts, 18 and 25,
// are small enough that the blocks do not overlap.
constexpr HGDIOBJ kStockBase = 0x0006F000;
constexpr int32_t kStockCount = 18;
constexpr HGDIOBJ kDefaultBitmap = kStockBase + 0x100;
constexpr HGDIOBJ kSysBrushBase = kStockBase + 0x200;
constexpr int32_t kSysColours = 25;

// Indexed by system colour number and read by both GetSysColor and EnsureStock, so a colour and
// its brush agree. Entry 1 is RGB(0, 128, 128), and its brush has the handle 0x0006F201.
constexpr COLORREF kSysColour[kSysColours] = {
    RGB(192, 192, 192), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128), RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(223, 223, 223), RGB(0, 0, 0),       RGB(255, 255, 225)};

Object MakePen(UINT style, int32_t width, COLORREF c) {
  Object o;
  o.kind = Kind::kPen;
  o.pen.lopnStyle = style;
  o.pen.lopnWidth.x = width;
  o.pen.lopnColor = c;
  return o;
}

Object MakeBrush(UINT style, COLORREF c) {
  Object o;
  o.kind = Kind::kBrush;
  o.brush.lbStyle = style;
  o.brush.lbColor = c;
  return o;
}

// A positive height asks for a cell height and a negative one for a character height, as in
// LOGFONT. strncpy pads a short face name with zeros, which also ends the string.
Object MakeFont(const char* face, LONG height, bool mono) {
  Object o;
  o.kind = Kind::kFont;
  o.font.lfHeight = height;
  o.font.lfWeight = FW_NORMAL;
  o.font.lfPitchAndFamily = mono ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS);
  std::strncpy(o.font.lfFaceName, face, LF_FACESIZE - 1);
  return o;
}

// The stock flag exempts an object from selection counting and makes DeleteObject leave it in
// place.
void Add(HGDIOBJ h, Object o) {
  o.stock = true;
  G().objects[h] = std::move(o);
}

}  // namespace

// Fills the object table with the built-in objects once. The entry at kStockBase doubles as the
// "already built" mark, so the table rebuilds itself on the next call after GdiReset has emptied
// it.
void EnsureStock() {
  State& g = G();
  if (g.objects.count(kStockBase)) return;
  Add(kStockBase + WHITE_BRUSH, MakeBrush(BS_SOLID, RGB(255, 255, 255)));
  Add(kStockBase + LTGRAY_BRUSH, MakeBrush(BS_SOLID, RGB(192, 192, 192)));
  Add(kStockBase + GRAY_BRUSH, MakeBrush(BS_SOLID, RGB(128, 128, 128)));
  Add(kStockBase + DKGRAY_BRUSH, MakeBrush(BS_SOLID, RGB(64, 64, 64)));
  Add(kStockBase + BLACK_BRUSH, MakeBrush(BS_SOLID, RGB(0, 0, 0)));
  Add(kStockBase + NULL_BRUSH, MakeBrush(BS_NULL, 0));
  Add(kStockBase + WHITE_PEN, MakePen(PS_SOLID, 1, RGB(255, 255, 255)));
  Add(kStockBase + BLACK_PEN, MakePen(PS_SOLID, 1, RGB(0, 0, 0)));
  Add(kStockBase + NULL_PEN, MakePen(PS_NULL, 1, 0));
  Add(kStockBase + OEM_FIXED_FONT, MakeFont("DejaVu Sans Mono", 12, true));
  Add(kStockBase + ANSI_FIXED_FONT, MakeFont("DejaVu Sans Mono", 12, true));
  Add(kStockBase + ANSI_VAR_FONT, MakeFont("DejaVu Sans", 12, false));
  Add(kStockBase + SYSTEM_FONT, MakeFont("DejaVu Sans", 16, false));
  Add(kStockBase + DEVICE_DEFAULT_FONT, MakeFont("DejaVu Sans", 16, false));
  Object pal;
  pal.kind = Kind::kPalette;
  // The twenty static colours of the system palette.
  static const BYTE kStatic[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                      {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                      {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                      {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                      {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  for (const auto& c : kStatic) pal.palette.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
  Add(kStockBase + DEFAULT_PALETTE, pal);
  Add(kStockBase + SYSTEM_FIXED_FONT, MakeFont("DejaVu Sans Mono", 16, true));
  Add(kStockBase + DEFAULT_GUI_FONT, MakeFont("DejaVu Sans", -11, false));
  // A 1x1 monochrome bitmap that a new memory context starts with. Being stock it is not counted
  // as selected, so several contexts can hold it at once.
  Object bm;
  bm.kind = Kind::kBitmap;
  bm.bitmap = std::make_shared<Surface>();
  bm.bitmap->mono = true;
  bm.bitmap->Resize(1, 1, 0);
  Add(kDefaultBitmap, bm);
  for (int32_t i = 0; i < kSysColours; ++i) Add(kSysBrushBase + i, MakeBrush(BS_SOLID, kSysColour[i]));
}

// Gives 0 for an index outside 0..17 and also for one inside the range that has no object, so
// callers need not know where the gaps are.
HGDIOBJ Stock(int32_t index) {
  EnsureStock();
  if (index < 0 || index >= kStockCount || !G().objects.count(kStockBase + index)) return 0;
  return kStockBase + index;
}

// Looks up an object and checks its kind. A handle of the wrong kind fails exactly like an unknown
// one, with ERROR_INVALID_HANDLE. The pointer leads into the object table, so it must not be used
// after the object is deleted.
Object* Obj(HGDIOBJ h, Kind kind) {
  EnsureStock();
  auto it = G().objects.find(h);
  if (it == G().objects.end() || it->second.kind != kind) {
    win::Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &it->second;
}

// The usual first step of the calls that take a context: null means that the error is already set.
// The pointer leads into the context table and dies with DropDc.
DC* Dc(HDC dc) {
  auto it = G().dcs.find(dc);
  if (it == G().dcs.end()) {
    win::Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &it->second;
}

// Turns a COLORREF into a surface pixel. A high byte of 1 marks a palette index in the low 16
// bits: with the default palette 0x01000007 picks entry 7, which is (192, 192, 192). An index past
// the end, or a missing palette, gives 0. For other values the high byte is dropped and the rest
// is taken as RGB.
uint32_t Resolve(const DC& dc, COLORREF c) {
  if ((c >> 24) == 0x01) {
    const Object* pal = nullptr;
    auto it = G().objects.find(dc.palette);
    if (it != G().objects.end() && it->second.kind == Kind::kPalette) pal = &it->second;
    const WORD i = static_cast<WORD>(c & 0xFFFF);
    if (!pal || i >= pal->palette.size()) return 0;
    const PALETTEENTRY& e = pal->palette[i];
    return ToPixel(RGB(e.peRed, e.peGreen, e.peBlue));
  }
  return ToPixel(c & 0xFFFFFF);
}

// False means there is nothing to paint with: an unknown handle, another kind of object or a
// BS_NULL brush. In that case *out stays untouched and no error is set.
bool BrushPixel(const DC& dc, HBRUSH brush, uint32_t* out) {
  auto it = G().objects.find(brush);
  if (it == G().objects.end() || it->second.kind != Kind::kBrush || it->second.brush.lbStyle == BS_NULL) return false;
  *out = Resolve(dc, it->second.brush.lbColor);
  return true;
}

namespace {

// Rectangles that do not meet give an inverted result, not a zero one: {0,0,10,10} with
// {20,0,30,10} gives {20,0,10,10}. Users must treat left >= right or top >= bottom as empty, as
// Span does.
RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

// Windows below one root draw on a single surface, sized here to the root's current screen
// rectangle. Fitting it on each request lets it follow a resized window; pixels gained that way
// start white.
Surface* RootSurface(HWND root) {
  win::WindowRec* w = win::FindQuiet(root);
  if (!w) return nullptr;
  // Surfaces of windows that are gone are dropped as new ones are asked for.
  auto& all = G().windowSurfaces;
  if (!all.count(root)) std::erase_if(all, [](const auto& e) { return !win::FindQuiet(e.first); });
  const RECT r = win::WindowScreenRect(*w);
  Surface& s = G().windowSurfaces[root];
  s.Resize(r.right - r.left, r.bottom - r.top, 0xFFFFFF);
  return &s;
}

}  // namespace

// Works out where a context draws: the surface, the offset of the context's origin on it, and the
// clip in surface coordinates. With a root at (100,50) and a client origin at (110,80) the offset
// is (10,30). The target comes back without a surface when the window or the bitmap is gone, so
// callers must check it before drawing.
Target TargetOf(DC& dc) {
  Target t;
  switch (dc.kind) {
    case DcKind::kWindow: {
      win::WindowRec* w = win::FindQuiet(dc.hwnd);
      if (!w) return t;
      const HWND root = win::RootOf(dc.hwnd);
      win::WindowRec* rw = win::FindQuiet(root);
      Surface* s = RootSurface(root);
      if (!s || !rw) return t;
      const RECT rootRect = win::WindowScreenRect(*rw);
      const RECT whole = win::WindowScreenRect(*w);
      const POINT o = dc.whole ? POINT{whole.left, whole.top} : win::ClientOrigin(*w);
      t.s = s;
      t.ox = o.x - rootRect.left;
      t.oy = o.y - rootRect.top;
      // The clip starts as the full surface and is only narrowed from here on. Span relies on
      // this, as it indexes rows without a bounds check of its own.
      RECT clip{0, 0, s->width, s->height};
      if (dc.whole)
        clip = Intersect(clip, RECT{whole.left - rootRect.left, whole.top - rootRect.top, whole.right - rootRect.left,
                                    whole.bottom - rootRect.top});
      // A child shows only inside the client areas of its ancestors.
      for (win::WindowRec* a = dc.whole ? win::FindQuiet(w->parent) : w; a; a = win::FindQuiet(a->parent)) {
        // A client context starts this walk at its own window. A whole-window context starts at
        // the parent, because its frame lies outside its own client area and would be cut off.
        const POINT ao = win::ClientOrigin(*a);
        clip =
            Intersect(clip, RECT{ao.x - rootRect.left, ao.y - rootRect.top, ao.x - rootRect.left + win::ClientWidth(*a),
                                 ao.y - rootRect.top + win::ClientHeight(*a)});
      }
      // The paint rectangle is relative to the context's origin, so it is shifted by the offset
      // before it meets the clip.
      if (dc.paintClip)
        clip = Intersect(
            clip, RECT{dc.paint.left + t.ox, dc.paint.top + t.oy, dc.paint.right + t.ox, dc.paint.bottom + t.oy});
      t.clip = clip;
      break;
    }
    case DcKind::kScreen:
      G().screen.Resize(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 0x008080);
      t.s = &G().screen;
      t.clip = RECT{0, 0, t.s->width, t.s->height};
      break;
    case DcKind::kMemory: {
      auto it = G().objects.find(dc.bitmap);
      if (it == G().objects.end() || !it->second.bitmap) return t;
      // A plain pointer to a surface that the bitmap object owns, so a Target is meant for
      // immediate use and must not be kept across a deletion.
      t.s = it->second.bitmap.get();
      t.clip = RECT{0, 0, t.s->width, t.s->height};
      break;
    }
    // These kinds have no surface to draw on, so the target stays empty and the user clip is
    // skipped.
    case DcKind::kPrinter:
    case DcKind::kMeta:
      return t;
  }
  // The user clip comes last and is held in device coordinates, before the surface offset. It can
  // narrow the visible area but not widen it.
  if (dc.userClip)
    t.clip =
        Intersect(t.clip, RECT{dc.clip.left + t.ox, dc.clip.top + t.oy, dc.clip.right + t.ox, dc.clip.bottom + t.oy});
  return t;
}

// Maps a logical point: subtract the window origin, scale by viewport over window extent, add the
// viewport origin. With origins 10 and 5 and extents 100 and 200, x = 60 becomes 50 * 200 / 100 +
// 5 = 105. The division truncates toward zero.
POINT ToDevice(const DC& dc, int32_t x, int32_t y) {
  // Device coordinates stay within a quarter of the 32-bit range, so sums of them
  // and the surface offsets never overflow.
  const bool scaled = dc.mapMode != MM_TEXT && dc.winExt.cx != 0 && dc.winExt.cy != 0;
  // In MM_TEXT, or with a zero window extent, both factors are 1. That keeps the divisions below
  // valid while the origins still apply.
  const int64_t sx = scaled ? dc.vpExt.cx : 1, wx = scaled ? dc.winExt.cx : 1;
  const int64_t sy = scaled ? dc.vpExt.cy : 1, wy = scaled ? dc.winExt.cy : 1;
  const int64_t dx = (static_cast<int64_t>(x) - dc.winOrg.x) * sx / wx + dc.vpOrg.x;
  const int64_t dy = (static_cast<int64_t>(y) - dc.winOrg.y) * sy / wy + dc.vpOrg.y;
  return POINT{static_cast<int32_t>(std::clamp<int64_t>(dx, INT32_MIN / 4, INT32_MAX / 4)),
               static_cast<int32_t>(std::clamp<int64_t>(dy, INT32_MIN / 4, INT32_MAX / 4))};
}

// Scales a length, not a position, so the origins play no part: 30 with a window extent of 100 and
// a viewport extent of 200 gives 60. The result is negative when just one of the two extents is.
int32_t ScaleX(const DC& dc, int32_t d) {
  if (dc.mapMode == MM_TEXT || dc.winExt.cx == 0) return d;
  return static_cast<int32_t>(static_cast<int64_t>(d) * dc.vpExt.cx / dc.winExt.cx);
}
int32_t ScaleY(const DC& dc, int32_t d) {
  if (dc.mapMode == MM_TEXT || dc.winExt.cy == 0) return d;
  return static_cast<int32_t>(static_cast<int64_t>(d) * dc.vpExt.cy / dc.winExt.cy);
}

// Builds one text line from the name, the numbers separated by spaces and the text in quotes, for
// example SelectFont "DejaVu Sans". The line can go to two places independently: the list of a
// context that is recording a metafile and the general list of calls.
void Record(HDC dc, const char* name, std::initializer_list<int64_t> args, const std::string& text) {
  State& g = G();
  auto meta = g.metaRecording.find(dc);
  // Leaves before any string is built when neither list wants the line, so drawing calls can
  // record unconditionally.
  if (!g.recording && meta == g.metaRecording.end()) return;
  std::string line = name;
  for (int64_t a : args) {
    line += ' ';
    line += std::to_string(a);
  }
  if (!text.empty()) {
    line += " \"";
    line += text;
    line += '"';
  }
  if (meta != g.metaRecording.end()) meta->second.push_back(line);
  if (g.recording) g.calls.push_back(line);
}

// Takes surface coordinates and leaves out the right and bottom edges. Clipping is left to Span,
// and an inverted rectangle draws nothing.
void FillBox(Target& t, const RECT& r, uint32_t colour, int32_t rop2) {
  for (int32_t y = r.top; y < r.bottom; ++y) Span(t, y, r.left, r.right, colour, rop2);
}

// Draws one row from x0 up to but not including x1, cut to the clip: with a clip of 10..20, a span
// of 5..15 writes pixels 10 to 14. The colour must already be a surface pixel, as Resolve returns
// it.
void Span(Target& t, int32_t y, int32_t x0, int32_t x1, uint32_t colour, int32_t rop2) {
  if (y < t.clip.top || y >= t.clip.bottom || rop2 == R2_NOP) return;
  x0 = std::max(x0, t.clip.left);
  x1 = std::min(x1, t.clip.right);
  if (x0 >= x1) return;
  uint32_t* row = t.s->Row(y);
  // A plain copy does not depend on what is there, so it can be a fill. The other modes have to
  // read each destination pixel and mix it.
  if (rop2 == R2_COPYPEN) {
    std::fill(row + x0, row + x1, colour);
    return;
  }
  for (int32_t x = x0; x < x1; ++x) row[x] = Mix2(rop2, colour, row[x]);
}

}  // namespace gdi

using namespace gdi;

namespace {

// Creates a context with stock objects selected. Stock objects are not counted, so nothing has to
// be marked as selected here. The entry stays in the table until DropDc or GdiReset removes it.
HDC NewDc(DcKind kind, HWND hwnd) {
  EnsureStock();
  State& g = G();
  DC dc;
  dc.kind = kind;
  dc.hwnd = hwnd;
  dc.pen = Stock(BLACK_PEN);
  dc.brush = Stock(WHITE_BRUSH);
  dc.font = Stock(SYSTEM_FONT);
  dc.palette = Stock(DEFAULT_PALETTE);
  // This number is kDefaultBitmap, that is kStockBase + 0x100, and must change together with it.
  // Other kinds of context have no bitmap.
  dc.bitmap = kind == DcKind::kMemory ? 0x0006F100 : 0;
  const HDC h = g.nextDc++;
  g.dcs[h] = dc;
  return h;
}

// Takes back one selection. Stock objects and handles that no longer exist are passed over, and
// the count cannot fall below zero.
void Unselect(HGDIOBJ h) {
  auto it = G().objects.find(h);
  if (it != G().objects.end() && !it->second.stock && it->second.selected > 0) --it->second.selected;
}

// The shared end of a context. Its selections are given back so that the objects can be deleted
// afterwards; without that DeleteObject would keep answering ERROR_BUSY.
void DropDc(HDC h) {
  auto it = G().dcs.find(h);
  if (it == G().dcs.end()) return;
  const DC& dc = it->second;
  // The printer side is closed while the context is still in the table. The entry itself is erased
  // last, because dc refers to it.
  if (dc.kind == DcKind::kPrinter) PrinterClose(h);
  for (HGDIOBJ o : {dc.pen, dc.brush, dc.font, dc.bitmap, dc.palette}) Unselect(o);
  G().metaRecording.erase(h);
  G().dcs.erase(it);
}

HGDIOBJ NewObject(Object o) {
  State& g = G();
  const HGDIOBJ h = g.nextObject++;
  g.objects[h] = std::move(o);
  return h;
}

}  // namespace

namespace win {

// Makes a window context whose drawing is limited to the paint rectangle, given in client
// coordinates. It has to be handed back through GdiPaintRelease.
HDC GdiPaintAcquire(HWND hwnd, const RECT& paint) {
  const HDC h = NewDc(DcKind::kWindow, hwnd);
  DC& dc = G().dcs[h];
  dc.paintClip = true;
  dc.paint = paint;
  return h;
}

// Unlike ReleaseDC this does not call NoteDrawn, and it ignores an unknown handle without setting
// an error.
void GdiPaintRelease(HWND, HDC dc) {
  auto it = G().dcs.find(dc);
  if (it != G().dcs.end() && it->second.kind == DcKind::kWindow) DropDc(dc);
}

// Fills the area through the given context if it is still alive, otherwise through a temporary
// one. A brush value of 6, for example, means system colour 5, which is white.
void GdiPaintErase(HWND hwnd, HDC dc, HBRUSH brush, const RECT& area) {
  // A class brush of 1 ... 25 is a system colour plus one.
  if (brush >= 1 && brush <= kSysColours) brush = GetSysColorBrush(static_cast<int32_t>(brush) - 1);
  if (G().dcs.count(dc)) {
    FillRect(dc, &area, brush);
    return;
  }
  const HDC own = GetDC(hwnd);
  FillRect(own, &area, brush);
  ReleaseDC(hwnd, own);
}

// Moves the picture inside the area by (dx, dy). Pixels that would land outside the clipped area
// are dropped, and the strip left behind keeps its old pixels: with dy = -10 in a 100-row area,
// row 10 moves to row 0 while rows 90 to 99 stay as they were.
void GdiPaintScroll(HWND hwnd, const RECT& area, int32_t dx, int32_t dy) {
  const HDC h = GetDC(hwnd);
  DC* dc = Dc(h);
  if (dc) {
    Target t = TargetOf(*dc);
    if (t.ok()) {
      const RECT a{area.left + t.ox, area.top + t.oy, area.right + t.ox, area.bottom + t.oy};
      const RECT src{std::max(a.left, t.clip.left), std::max(a.top, t.clip.top), std::min(a.right, t.clip.right),
                     std::min(a.bottom, t.clip.bottom)};
      const int32_t w = src.right - src.left;
      const int32_t hgt = src.bottom - src.top;
      if (w > 0 && hgt > 0) {
        // Source and destination overlap, so the pixels are read from a copy; moving them in place
        // could overwrite some before they were read.
        std::vector<uint32_t> copy(static_cast<size_t>(w) * hgt);
        for (int32_t y = 0; y < hgt; ++y)
          std::copy_n(t.s->Row(src.top + y) + src.left, w, copy.data() + static_cast<size_t>(y) * w);
        for (int32_t y = 0; y < hgt; ++y) {
          const int32_t ty = src.top + y + dy;
          if (ty < src.top || ty >= src.bottom) continue;
          for (int32_t x = 0; x < w; ++x) {
            const int32_t tx = src.left + x + dx;
            if (tx >= src.left && tx < src.right) t.s->Row(ty)[tx] = copy[static_cast<size_t>(y) * w + x];
          }
        }
      }
    }
  }
  ReleaseDC(hwnd, h);
}

}  // namespace win

// A null window means the screen. Each successful call adds a new context, which lives until it is
// released.
HDC GetDC(HWND hwnd) {
  if (!hwnd) return NewDc(DcKind::kScreen, 0);
  if (!win::Find(hwnd)) return 0;
  return NewDc(DcKind::kWindow, hwnd);
}

HDC GetWindowDC(HWND hwnd) {
  if (!hwnd) return NewDc(DcKind::kScreen, 0);
  if (!win::Find(hwnd)) return 0;
  const HDC h = NewDc(DcKind::kWindow, hwnd);
  // Moves the origin from the client area to the window's top-left corner, so the frame can be
  // drawn as well.
  G().dcs[h].whole = true;
  return h;
}

// The window argument is ignored; the context knows its own window. Memory and printer contexts
// are refused here and end through DeleteDC.
int32_t ReleaseDC(HWND, HDC dc) {
  auto it = G().dcs.find(dc);
  if (it == G().dcs.end() || (it->second.kind != DcKind::kWindow && it->second.kind != DcKind::kScreen)) {
    win::Fail(ERROR_INVALID_HANDLE);
    return 0;
  }
  // The window has to be read before DropDc erases the entry that holds it.
  const HWND drawnOn = it->second.kind == DcKind::kWindow ? it->second.hwnd : 0;
  DropDc(dc);
  if (drawnOn) win::NoteDrawn(drawnOn);
  return 1;
}

HDC CreateDC(const char* driver, const char*, const char*, const void* settings) {
  if (!driver) {
    win::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Any driver name other than DISPLAY, in upper or lower case, makes a printer context.
  const bool printer = win::Upper(driver) != "DISPLAY";
  const HDC h = NewDc(printer ? DcKind::kPrinter : DcKind::kScreen, 0);
  const auto* mode = static_cast<const DEVMODE*>(settings);
  // Settings passed by the caller decide alone: if they do not ask for landscape the page is
  // upright, whatever the default printer says. The size is tested first, so the orientation
  // fields are read only from a structure that is large enough to hold them.
  const bool turned = mode != nullptr ? mode->dmSize >= sizeof(DEVMODE) && (mode->dmFields & DM_ORIENTATION) != 0 &&
                                            mode->dmOrientation == DMORIENT_LANDSCAPE
                                      : DefaultPrinterLandscape();
  if (printer && h != 0 && turned) {
    // The flag is kept in two places: on the context, for GetDeviceCaps and Escape, and on the
    // printer side. Both have to be set.
    Dc(h)->landscape = true;
    PrinterSetLandscape(h, true);
  }
  return h;
}

// The given context is only checked for being alive; nothing is copied from it. The new one draws
// on the 1x1 default bitmap until another is selected.
HDC CreateCompatibleDC(HDC dc) {
  if (dc && !Dc(dc)) return 0;
  return NewDc(DcKind::kMemory, 0);
}

BOOL DeleteDC(HDC dc) {
  if (!Dc(dc)) return FALSE;
  DropDc(dc);
  return TRUE;
}

// The printer is a fixed page at 300 dots per inch. The paper is 2550x3300, or 8.5 by 11 inches,
// and margins of 75 on each side leave 2400x3150, which is 203 by 267 mm. These numbers, and the
// ones in Escape, must change together.
int32_t GetDeviceCaps(HDC h, int32_t index) {
  DC* dc = Dc(h);
  if (!dc) return 0;
  const bool printer = dc->kind == DcKind::kPrinter;
  // A landscape page swaps the paper's width and height.
  const bool turned = printer && dc->landscape;
  switch (index) {
    case HORZRES:
      return printer ? (turned ? 3150 : 2400) : GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
      return printer ? (turned ? 2400 : 3150) : GetSystemMetrics(SM_CYSCREEN);
    case HORZSIZE:
      // Converts pixels to millimetres at 96 per inch: 960 pixels are 10 inches, or 254 mm, so
      // 1920 pixels give 508.
      return printer ? (turned ? 267 : 203) : MulDiv(GetSystemMetrics(SM_CXSCREEN), 254, 960);
    case VERTSIZE:
      return printer ? (turned ? 203 : 267) : MulDiv(GetSystemMetrics(SM_CYSCREEN), 254, 960);
    case BITSPIXEL:
      // The depth of a memory context follows its selected bitmap, so a fresh one reports 1
      // because of the monochrome default bitmap.
      if (dc->kind == DcKind::kMemory) {
        auto it = G().objects.find(dc->bitmap);
        if (it != G().objects.end() && it->second.bitmap && it->second.bitmap->mono) return 1;
      }
      return 32;
    case PLANES:
      return 1;
    case NUMCOLORS:
      return -1;
    case RASTERCAPS:
      return RC_BITBLT | RC_STRETCHDIB;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return printer ? 300 : 96;
    case SIZEPALETTE:
      return 0;
    case PHYSICALWIDTH:
      return printer ? (turned ? 3300 : 2550) : 0;
    case PHYSICALHEIGHT:
      return printer ? (turned ? 2550 : 3300) : 0;
    case PHYSICALOFFSETX:
    case PHYSICALOFFSETY:
      return printer ? 75 : 0;
    default:
      return 0;
  }
}

// Answers for printer contexts only; 0 means failed or not supported. The paper size and the
// offset are the same values that GetDeviceCaps reports.
int32_t Escape(HDC h, int32_t escape, int32_t, const void*, void* out) {
  DC* dc = Dc(h);
  if (!dc || dc->kind != DcKind::kPrinter) return 0;
  if (escape == GETPHYSPAGESIZE || escape == GETPRINTINGOFFSET) {
    if (!out) return 0;
    auto* p = static_cast<POINT*>(out);
    const POINT paper = dc->landscape ? POINT{3300, 2550} : POINT{2550, 3300};
    *p = escape == GETPHYSPAGESIZE ? paper : POINT{75, 75};
    return 1;
  }
  if (escape == NEWFRAME) return PrinterNewFrame(h);
  if (escape == GETSCALINGFACTOR) {
    // The factors are exponents of two, so zeros mean a scale of 1.
    if (out) *static_cast<POINT*>(out) = POINT{0, 0};
    return 1;
  }
  return 0;
}

// Contexts are looked up before objects. Screen, window and printer contexts share OBJ_DC, and an
// unknown handle gives 0 without setting an error.
DWORD GetObjectType(HGDIOBJ h) {
  EnsureStock();
  if (auto d = G().dcs.find(h); d != G().dcs.end())
    return d->second.kind == DcKind::kMemory ? OBJ_MEMDC : d->second.kind == DcKind::kMeta ? OBJ_METADC : OBJ_DC;
  auto it = G().objects.find(h);
  if (it == G().objects.end()) return 0;
  switch (it->second.kind) {
    case Kind::kPen:
      return OBJ_PEN;
    case Kind::kBrush:
      return OBJ_BRUSH;
    case Kind::kFont:
      return OBJ_FONT;
    case Kind::kBitmap:
      return OBJ_BITMAP;
    case Kind::kPalette:
      return OBJ_PAL;
  }
  return 0;
}

// Width 0 is accepted and stored as 1. The caller owns the pen until DeleteObject.
HPEN CreatePen(UINT style, int32_t width, COLORREF colour) {
  if (style > PS_INSIDEFRAME || width < 0 || width > 1000) {
    win::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return NewObject(MakePen(style, std::max(width, 1), colour));
}

HBRUSH CreateSolidBrush(COLORREF colour) { return NewObject(MakeBrush(BS_SOLID, colour)); }

HGDIOBJ GetStockObject(int32_t index) { return Stock(index); }

// Puts the object in the slot for its kind and returns the one it replaces, which the caller can
// select again later. The selection counts kept here are what DeleteObject checks.
HGDIOBJ SelectObject(HDC h, HGDIOBJ object) {
  DC* dc = Dc(h);
  if (!dc) return 0;
  EnsureStock();
  auto it = G().objects.find(object);
  if (it == G().objects.end()) {
    win::Fail(ERROR_INVALID_HANDLE);
    return 0;
  }
  Object& o = it->second;
  HGDIOBJ* slot = nullptr;
  switch (o.kind) {
    case Kind::kPen:
      slot = &dc->pen;
      break;
    case Kind::kBrush:
      slot = &dc->brush;
      break;
    case Kind::kFont:
      slot = &dc->font;
      break;
    case Kind::kBitmap:
      // A bitmap lives in one memory context at a time.
      if (dc->kind != DcKind::kMemory || (o.selected > 0 && dc->bitmap != object)) {
        win::Fail(ERROR_INVALID_PARAMETER);
        return 0;
      }
      slot = &dc->bitmap;
      break;
    case Kind::kPalette:
      win::Fail(ERROR_INVALID_PARAMETER);
      return 0;
  }
  const HGDIOBJ old = *slot;
  // Selecting the current object again must change nothing, or it would be counted twice and could
  // not be deleted later.
  if (old == object) return old;
  if (!o.stock) ++o.selected;
  Unselect(old);
  *slot = object;
  if (o.kind == Kind::kFont) Record(h, "SelectFont", {}, o.font.lfFaceName);
  return old;
}

HGDIOBJ GetCurrentObject(HDC h, UINT type) {
  DC* dc = Dc(h);
  if (!dc) return 0;
  switch (type) {
    case OBJ_PEN:
      return dc->pen;
    case OBJ_BRUSH:
      return dc->brush;
    case OBJ_FONT:
      return dc->font;
    case OBJ_BITMAP:
      return dc->bitmap;
    case OBJ_PAL:
      return dc->palette;
    default:
      return 0;
  }
}

BOOL DeleteObject(HGDIOBJ object) {
  EnsureStock();
  auto it = G().objects.find(object);
  if (it == G().objects.end()) {
    win::Fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Deleting a stock object reports success but keeps it, since other contexts may be using the
  // same handle.
  if (it->second.stock) return TRUE;
  // Deleting what a context still uses would leave the context drawing with a dead
  // object: refused until it is selected out.
  if (it->second.selected > 0) {
    win::Fail(ERROR_BUSY);
    return FALSE;
  }
  G().objects.erase(it);
  return TRUE;
}

int32_t GetObject(HGDIOBJ object, int32_t size, void* out) {
  EnsureStock();
  auto it = G().objects.find(object);
  if (it == G().objects.end()) {
    win::Fail(ERROR_INVALID_HANDLE);
    return 0;
  }
  const Object& o = it->second;
  // A null buffer asks for the size needed. A buffer that is too small is an error, and nothing is
  // copied in part.
  auto give = [&](const void* src, int32_t n) -> int32_t {
    if (!out) return n;
    if (size < n) {
      win::Fail(ERROR_INVALID_PARAMETER);
      return 0;
    }
    std::memcpy(out, src, static_cast<size_t>(n));
    return n;
  };
  switch (o.kind) {
    case Kind::kPen:
      return give(&o.pen, sizeof(LOGPEN));
    case Kind::kBrush:
      return give(&o.brush, sizeof(LOGBRUSH));
    case Kind::kFont:
      return give(&o.font, sizeof(LOGFONT));
    case Kind::kBitmap: {
      BITMAP bm;
      bm.bmWidth = o.bitmap->width;
      bm.bmHeight = o.bitmap->height;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = o.bitmap->mono ? 1 : 32;
      // Monochrome rows are padded to whole 16-bit words: a width of 17 gives (17 + 15) / 16 = 2
      // words, or 4 bytes. Colour rows take 4 bytes per pixel.
      bm.bmWidthBytes = o.bitmap->mono ? ((o.bitmap->width + 15) / 16) * 2 : o.bitmap->width * 4;
      return give(&bm, sizeof(BITMAP));
    }
    case Kind::kPalette: {
      // For a palette the answer is the number of entries, not the entries themselves.
      const WORD n = static_cast<WORD>(o.palette.size());
      return give(&n, sizeof(WORD));
    }
  }
  return 0;
}

DWORD GetSysColor(int32_t index) { return index >= 0 && index < kSysColours ? kSysColour[index] : 0; }

// The brushes are shared stock objects, so callers do not have to delete them. An index out of
// range gives 0.
HBRUSH GetSysColorBrush(int32_t index) {
  EnsureStock();
  return index >= 0 && index < kSysColours ? kSysBrushBase + static_cast<HBRUSH>(index) : 0;
}

// Generates a setter that returns the previous value and a getter, both giving the fail value for
// an unknown context. The new value is stored unchecked.
#define GDI_ATTR(Setter, Getter, Type, field, fail) \
  Type Setter(HDC h, Type v) {                      \
    DC* dc = Dc(h);                                 \
    if (!dc) return fail;                           \
    const Type old = dc->field;                     \
    dc->field = v;                                  \
    return old;                                     \
  }                                                 \
  Type Getter(HDC h) {                              \
    DC* dc = Dc(h);                                 \
    return dc ? dc->field : fail;                   \
  }
GDI_ATTR(SetTextColor, GetTextColor, COLORREF, text, CLR_INVALID)
GDI_ATTR(SetBkColor, GetBkColor, COLORREF, bk, CLR_INVALID)
#undef GDI_ATTR

int32_t SetBkMode(HDC h, int32_t mode) {
  DC* dc = Dc(h);
  // 0 can stand for failure because neither valid mode has that value. A refused mode leaves the
  // old one in force.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int32_t old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}
int32_t GetBkMode(HDC h) {
  DC* dc = Dc(h);
  return dc ? dc->bkMode : 0;
}

int32_t SetROP2(HDC h, int32_t mode) {
  DC* dc = Dc(h);
  if (!dc || mode < R2_BLACK || mode > R2_WHITE) return 0;
  const int32_t old = dc->rop2;
  dc->rop2 = mode;
  return old;
}
int32_t GetROP2(HDC h) {
  DC* dc = Dc(h);
  return dc ? dc->rop2 : 0;
}

int32_t SetPolyFillMode(HDC h, int32_t mode) {
  DC* dc = Dc(h);
  if (!dc || (mode != ALTERNATE && mode != WINDING)) return 0;
  const int32_t old = dc->fillMode;
  dc->fillMode = mode;
  return old;
}

UINT SetTextAlign(HDC h, UINT align) {
  DC* dc = Dc(h);
  // GDI_ERROR marks failure because 0 is a valid alignment, left and top.
  if (!dc) return GDI_ERROR;
  const UINT old = dc->align;
  dc->align = align;
  return old;
}

int32_t SetMapMode(HDC h, int32_t mode) {
  DC* dc = Dc(h);
  if (!dc || (mode != MM_TEXT && mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC)) return 0;
  const int32_t old = dc->mapMode;
  dc->mapMode = mode;
  // Going back to MM_TEXT resets the extents, so a later switch to a scalable mode starts at one
  // to one.
  if (mode == MM_TEXT) dc->vpExt = dc->winExt = SIZE{1, 1};
  return old;
}
int32_t GetMapMode(HDC h) {
  DC* dc = Dc(h);
  return dc ? dc->mapMode : 0;
}

// The viewport origin is in device units and is added after scaling, whereas the window origin
// below is in logical units and is subtracted before it.
BOOL SetViewportOrgEx(HDC h, int32_t x, int32_t y, POINT* old) {
  DC* dc = Dc(h);
  if (!dc) return FALSE;
  if (old) *old = dc->vpOrg;
  dc->vpOrg = POINT{x, y};
  return TRUE;
}

BOOL SetWindowOrgEx(HDC h, int32_t x, int32_t y, POINT* old) {
  DC* dc = Dc(h);
  if (!dc) return FALSE;
  if (old) *old = dc->winOrg;
  dc->winOrg = POINT{x, y};
  return TRUE;
}

namespace {
// Extents mean something only in the scalable modes; an isotropic mode keeps one
// unit as long on both axes.
BOOL SetExt(HDC h, int32_t x, int32_t y, SIZE* old, bool viewport) {
  DC* dc = Dc(h);
  if (!dc) return FALSE;
  SIZE& ext = viewport ? dc->vpExt : dc->winExt;
  if (old) *old = ext;
  // MM_TEXT ignores new extents but still reports success, and the old ones have been handed out
  // by then.
  if (dc->mapMode == MM_TEXT) return TRUE;
  // A zero window extent would mean dividing by zero in the mapping, so it is refused before
  // anything is stored.
  if (x == 0 || y == 0) {
    win::Fail(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ext = SIZE{x, y};
  // The axis with the larger scale has its viewport extent cut down, keeping its sign. A 100x100
  // window on a 200x100 viewport has scales 2 and 1, so the viewport becomes 100x100. The cut
  // replaces the requested viewport, so the window extents should be set first.
  if (dc->mapMode == MM_ISOTROPIC) {
    const double sx = static_cast<double>(dc->vpExt.cx) / dc->winExt.cx;
    const double sy = static_cast<double>(dc->vpExt.cy) / dc->winExt.cy;
    if (std::abs(sx) > std::abs(sy))
      dc->vpExt.cx = static_cast<int32_t>((sx < 0 ? -1 : 1) * std::abs(sy) * dc->winExt.cx);
    else if (std::abs(sy) > std::abs(sx))
      dc->vpExt.cy = static_cast<int32_t>((sy < 0 ? -1 : 1) * std::abs(sx) * dc->winExt.cy);
  }
  return TRUE;
}
}  // namespace

BOOL SetViewportExtEx(HDC h, int32_t x, int32_t y, SIZE* old) { return SetExt(h, x, y, old, true); }
BOOL SetWindowExtEx(HDC h, int32_t x, int32_t y, SIZE* old) { return SetExt(h, x, y, old, false); }

BOOL LPtoDP(HDC h, POINT* points, int32_t count) {
  DC* dc = Dc(h);
  if (!dc || (!points && count > 0)) return FALSE;
  for (int32_t i = 0; i < count; ++i) points[i] = ToDevice(*dc, points[i].x, points[i].y);
  return TRUE;
}

// The reverse of ToDevice. With origins 10 and 5 and extents 100 and 200, device 105 gives 100 *
// 100 / 200 + 10 = 60. Device 104 gives 59, since the division truncates, so converting back and
// forth may not return the same point.
BOOL DPtoLP(HDC h, POINT* points, int32_t count) {
  DC* dc = Dc(h);
  if (!dc || (!points && count > 0)) return FALSE;
  for (int32_t i = 0; i < count; ++i) {
    int64_t x = points[i].x - dc->vpOrg.x;
    int64_t y = points[i].y - dc->vpOrg.y;
    // The viewport extents are the divisors here and can be 0, since the isotropic adjustment may
    // truncate a small one. In that case just the origins are applied.
    if (dc->mapMode != MM_TEXT && dc->vpExt.cx && dc->vpExt.cy) {
      x = x * dc->winExt.cx / dc->vpExt.cx;
      y = y * dc->winExt.cy / dc->vpExt.cy;
    }
    points[i] = POINT{static_cast<int32_t>(x + dc->winOrg.x), static_cast<int32_t>(y + dc->winOrg.y)};
  }
  return TRUE;
}

// The first call sets the user clip and later ones narrow it. It is stored in device coordinates,
// so changing the mapping afterwards does not move it.
int32_t IntersectClipRect(HDC h, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  DC* dc = Dc(h);
  if (!dc) return 0;
  POINT a = ToDevice(*dc, left, top);
  POINT b = ToDevice(*dc, right, bottom);
  // Negative extents can swap the corners, so they are put in order first.
  const RECT r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  dc->clip = dc->userClip ? RECT{std::max(r.left, dc->clip.left), std::max(r.top, dc->clip.top),
                                 std::min(r.right, dc->clip.right), std::min(r.bottom, dc->clip.bottom)}
                          : r;
  dc->userClip = true;
  return dc->clip.right > dc->clip.left && dc->clip.bottom > dc->clip.top ? SIMPLEREGION : NULLREGION;
}

int32_t GetClipBox(HDC h, RECT* rect) {
  DC* dc = Dc(h);
  if (!dc || !rect) return 0;
  Target t = TargetOf(*dc);
  if (!t.ok()) {
    *rect = RECT{};
    return NULLREGION;
  }
  // The clip is in surface coordinates: taking off the offset gives device coordinates, and DPtoLP
  // then gives logical ones.
  POINT p[2] = {{t.clip.left - t.ox, t.clip.top - t.oy}, {t.clip.right - t.ox, t.clip.bottom - t.oy}};
  DPtoLP(h, p, 2);
  *rect = RECT{p[0].x, p[0].y, p[1].x, p[1].y};
  return SIMPLEREGION;
}

// Multiplies in 64 bits and rounds on absolute values before restoring the sign: 5 * 1 / 2 gives
// (5 + 1) / 2 = 3, and -5 gives -3. A zero denominator or a result outside 32 bits gives -1.
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
  if (denominator == 0) return -1;
  const int64_t p = static_cast<int64_t>(number) * numerator;
  // Rounded half away from zero, as documented.
  int64_t q =
      (std::abs(p) + std::abs(static_cast<int64_t>(denominator)) / 2) / std::abs(static_cast<int64_t>(denominator));
  if ((p < 0) != (denominator < 0)) q = -q;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int32_t>(q);
}

// ---- Headless side ----

namespace {
// The area of a window's target, width by height from its origin; what lies beyond
// the surface (a window larger than any surface) is not shown.
void CopyTargetArea(const Target& t, int32_t width, int32_t height, GdiImage* out) {
  // Cuts the size to what the surface holds from the origin onward: with a surface 800 wide and an
  // offset of 700, a width of 200 becomes 100.
  out->width = std::clamp(width, 0, std::max(0, t.s->width - t.ox));
  out->height = std::clamp(height, 0, std::max(0, t.s->height - t.oy));
  out->pixels.assign(static_cast<size_t>(out->width) * out->height, 0);
  for (int32_t y = 0; y < out->height; ++y)
    for (int32_t x = 0; x < out->width; ++x) {
      const int32_t sx = x + t.ox;
      const int32_t sy = y + t.oy;
      // The origin may lie left of or above the surface; those pixels keep the 0 they were given
      // above. The target's clip is not applied.
      if (sx >= 0 && sy >= 0 && sx < t.s->width && sy < t.s->height)
        out->pixels[static_cast<size_t>(y) * out->width + x] = t.s->Row(sy)[sx];
    }
}
}  // namespace

// Copies the client area from the root's surface, so whatever other windows drew on that part is
// included.
bool GdiTestCapture(HWND hwnd, GdiImage* out) {
  if (!out) return false;
  const HDC h = GetDC(hwnd);
  if (!h) return false;
  DC* dc = Dc(h);
  Target t = TargetOf(*dc);
  win::WindowRec* w = win::FindQuiet(hwnd);
  const bool ok = t.s && w;
  if (ok) {
    CopyTargetArea(t, win::ClientWidth(*w), win::ClientHeight(*w), out);
  }
  ReleaseDC(hwnd, h);
  return ok;
}

bool GdiCaptureWindow(HWND hwnd, GdiImage* out) {
  if (!out) return false;
  const HDC h = GetWindowDC(hwnd);
  if (!h) return false;
  Target t = TargetOf(*Dc(h));
  win::WindowRec* w = win::FindQuiet(hwnd);
  const bool ok = t.s && w;
  if (ok) {
    const RECT r = win::WindowScreenRect(*w);
    CopyTargetArea(t, r.right - r.left, r.bottom - r.top, out);
  }
  // DropDc is used instead of ReleaseDC so that taking a picture does not reach NoteDrawn as if
  // something had been drawn.
  DropDc(h);
  return ok;
}

bool GdiSaveWindowPng(HWND hwnd, const char* file) {
  GdiImage image;
  return GdiCaptureWindow(hwnd, &image) && GdiSavePng(image, file);
}

// Copies the whole surface without offset or clip. For a window context that is the picture of its
// entire root window.
bool GdiTestCaptureDC(HDC h, GdiImage* out) {
  DC* dc = Dc(h);
  if (!dc || !out) return false;
  Target t = TargetOf(*dc);
  if (!t.s) return false;
  out->width = t.s->width;
  out->height = t.s->height;
  out->pixels = t.s->px;
  return true;
}

bool GdiTestSaveWindowPng(HWND hwnd, const char* file) {
  GdiImage image;
  return GdiTestCapture(hwnd, &image) && GdiSavePng(image, file);
}

void GdiTestRecord(bool on) { G().recording = on; }
// Returns the live list, not a copy, so it grows with further recorded calls and is emptied by a
// clear or a reset.
const std::vector<std::string>& GdiTestCalls() { return G().calls; }
void GdiTestClearCalls() { G().calls.clear(); }

// Leaves out stock objects, so the result is the number of created objects that have not been
// deleted yet.
int32_t GdiTestObjectCount() {
  int32_t n = 0;
  for (const auto& [h, o] : G().objects) n += o.stock ? 0 : 1;
  return n;
}
int32_t GdiTestDCCount() { return static_cast<int32_t>(G().dcs.size()); }

// Returns to an empty state: contexts, objects, surfaces and recorded calls are dropped, and old
// handles must not be used again. The recording switch is carried over, and the stock objects come
// back with the next EnsureStock.
void GdiReset() {
  State& g = G();
  const bool recording = g.recording;
  ResetPrinterJobs();
  g = State{};
  g.recording = recording;
  ResetFonts();
}
