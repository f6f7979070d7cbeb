// Bitmaps, bit blits, device-independent bitmaps, palettes and metafile contexts.
// Monochrome bitmaps keep black and white pixels; blitting one to colour gives
// its black the text colour and its white the background colour of the
// destination, as the platform does.

#include <algorithm>
#include <cstring>

#include "platform/win/GdiState.h"
#include "platform/win/Win.h"
#include "platform/win/WinState.h"

using namespace gdi;

namespace {

// The product is formed in 64 bits so it cannot overflow. StretchDIBits uses it to bound the area
// of a source picture, while NewBitmap bounds each side on its own.
constexpr int64_t kMaxPixels = static_cast<int64_t>(kMaxSide) * kMaxSide;

// Enters a new bitmap in the shared object table and answers its handle, or 0 after setting the
// error: a negative side is an invalid parameter, a side above kMaxSide counts as out of memory. A
// zero side yields a monochrome bitmap even when `mono` is false, so callers must not infer the
// format from what they asked for.
HGDIOBJ NewBitmap(int32_t width, int32_t height, bool mono) {
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) {
    win::Fail(width < 0 || height < 0 ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  Object o;
  o.kind = Kind::kBitmap;
  o.bitmap = std::make_shared<Surface>();
  o.bitmap->mono = mono;
  // A zero size gives the platform's 1 by 1 monochrome bitmap.
  if (width == 0 || height == 0) {
    o.bitmap->mono = true;
    width = height = 1;
  }
  o.bitmap->Resize(width, height, mono ? 0 : 0);
  State& g = G();
  // CreatePalette draws from the same counter, so bitmaps and palettes do not share handle
  // numbers.
  const HGDIOBJ h = g.nextObject++;
  g.objects[h] = std::move(o);
  return h;
}

}  // namespace

// Pixels are copied out of `bits`, so the caller keeps its buffer. The copy loops run over the
// requested size, not the 1 by 1 fallback, so a zero width or height copies nothing.
HBITMAP CreateBitmap(int32_t width, int32_t height, UINT planes, UINT bitsPerPixel, const void* bits) {
  const bool mono = planes * bitsPerPixel == 1;
  if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32)) {
    win::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const HBITMAP h = NewBitmap(width, height, mono);
  if (!h || !bits) return h;
  Surface& s = *G().objects[h].bitmap;
  const auto* b = static_cast<const uint8_t*>(bits);
  if (mono) {
    // Each row takes a whole number of 16-bit words: a width of 17 gives (32 / 16) * 2 = 4 bytes.
    // The leftmost pixel is the highest bit, so x = 10 reads byte 1 with mask 0x20; a set bit
    // becomes white.
    const int32_t stride = ((width + 15) / 16) * 2;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        s.Row(y)[x] = (b[static_cast<size_t>(y) * stride + x / 8] & (0x80 >> (x % 8))) ? 0xFFFFFF : 0;
  } else {
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        uint32_t v;
        // memcpy copes with a caller's buffer that is not aligned for 32-bit reads. Rows need no
        // padding at four bytes a pixel, and the top byte is dropped to keep surface pixels as
        // 0x00rrggbb.
        std::memcpy(&v, b + (static_cast<size_t>(y) * width + x) * 4, 4);
        s.Row(y)[x] = v & 0xFFFFFF;
      }
  }
  return h;
}

HBITMAP CreateCompatibleBitmap(HDC h, int32_t width, int32_t height) {
  DC* dc = Dc(h);
  if (!dc) return 0;
  // Compatible with what the context holds: a fresh memory context holds a
  // monochrome bitmap, so its compatible bitmaps are monochrome too.
  bool mono = false;
  if (dc->kind == DcKind::kMemory) {
    // Looked up with find because operator[] would add an empty object for a handle that is not in
    // the table.
    auto it = G().objects.find(dc->bitmap);
    mono = it != G().objects.end() && it->second.bitmap && it->second.bitmap->mono;
  }
  const HBITMAP bm = NewBitmap(width, height, mono);
  if (bm && !mono) G().objects[bm].bitmap->px.assign(G().objects[bm].bitmap->px.size(), 0);
  return bm;
}

// Works in three steps: clip the rectangle to the destination, copy the source pixels aside with
// any colour conversion, then mix pattern, source and destination by the raster operation. A call
// that has nothing to draw still answers TRUE; FALSE means a context was refused.
BOOL BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC src, int32_t xSrc, int32_t ySrc,
            DWORD rop) {
  DC* d = Dc(dest);
  if (!d) return FALSE;
  const DWORD f = (rop >> 16) & 0xFF;
  // The operation byte is a truth table indexed by pattern (4), source (2) and destination (1).
  // The source matters only if the entries with its bit set differ from those with it clear. For
  // 0xCC the two sides are 0x33 and 0, so it is needed; for 0xF0 both are 0x30, so `src` is never
  // looked up and may be 0.
  const bool usesSrc = ((f >> 2) & 0x33) != (f & 0x33);
  DC* s = nullptr;
  if (usesSrc && !(s = Dc(src))) return FALSE;
  Record(dest, "BitBlt", {x, y, width, height, xSrc, ySrc, rop});
  Target td = TargetOf(*d);
  if (!td.ok() || width <= 0 || height <= 0) return TRUE;
  Target ts;
  if (s) {
    ts = TargetOf(*s);
    if (!ts.s) return TRUE;
  }
  uint32_t pat = 0;
  BrushPixel(*d, d->brush, &pat);
  const POINT dp = ToDevice(*d, x, y);
  POINT sp{0, 0};
  if (s) sp = ToDevice(*s, xSrc, ySrc);
  const bool monoToColour = s && ts.s->mono && !td.s->mono;
  // In this direction only pixels exactly equal to the source context's background colour turn
  // white; every other colour turns black.
  const bool colourToMono = s && !ts.s->mono && td.s->mono;
  const uint32_t fg = Resolve(*d, d->text);
  const uint32_t bg = Resolve(*d, d->bk);
  const uint32_t srcBk = s ? Resolve(*s, s->bk) : 0;
  // Only the part of the rectangle the destination shows is read and written.
  const int32_t bx = dp.x + td.ox;
  const int32_t by = dp.y + td.oy;
  const int32_t x0 = std::max(0, td.clip.left - bx);
  const int32_t y0 = std::max(0, td.clip.top - by);
  // These bounds are offsets within the rectangle, not surface columns. With bx = 4, a width of 20
  // and a clip from 10 to 20, x0 is 6 and x1 is 16, which touches columns 10 to 19. The
  // subtraction is done in 64 bits so a far-off origin cannot overflow it.
  const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(width, static_cast<int64_t>(td.clip.right) - bx));
  const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(height, static_cast<int64_t>(td.clip.bottom) - by));
  if (x0 >= x1 || y0 >= y1) return TRUE;
  const int32_t w = x1 - x0;
  // A copy first, so a blit within one surface reads what was there before.
  std::vector<uint32_t> copy;
  if (s) {
    // Places whose source lies outside the source's clip keep this 0, so they enter the mix as
    // black rather than being skipped.
    copy.assign(static_cast<size_t>(w) * static_cast<size_t>(y1 - y0), 0);
    for (int32_t yy = y0; yy < y1; ++yy) {
      const int32_t sy = sp.y + ts.oy + yy;
      if (sy < ts.clip.top || sy >= ts.clip.bottom) continue;
      for (int32_t xx = x0; xx < x1; ++xx) {
        const int32_t sx = sp.x + ts.ox + xx;
        if (sx < ts.clip.left || sx >= ts.clip.right) continue;
        uint32_t v = ts.s->Row(sy)[sx];
        if (monoToColour) v = v ? bg : fg;
        if (colourToMono) v = v == srcBk ? 0xFFFFFF : 0;
        copy[static_cast<size_t>(yy - y0) * w + (xx - x0)] = v;
      }
    }
  }
  for (int32_t yy = y0; yy < y1; ++yy) {
    uint32_t* row = td.s->Row(by + yy);
    for (int32_t xx = x0; xx < x1; ++xx) {
      const uint32_t sv = s ? copy[static_cast<size_t>(yy - y0) * w + (xx - x0)] : 0;
      // This `d` is the destination pixel and hides the context pointer of the same name. Mix3
      // needs its old value, so it is written only at the end.
      uint32_t& d = row[bx + xx];
      uint32_t v = Mix3(rop, pat, sv, d);
      // A monochrome surface may hold only 0 and 0xFFFFFF, so any non-zero result is stored as
      // white.
      if (td.s->mono) v = v ? 0xFFFFFF : 0;
      d = v;
    }
  }
  return TRUE;
}

// Once the header is accepted the answer is the picture's full height, even if clipping leaves
// nothing to draw. Three routes follow: a whole picture for the printer, a fast row copy, and a
// general scaling walk.
int32_t StretchDIBits(HDC h, int32_t xDest, int32_t yDest, int32_t destWidth, int32_t destHeight, int32_t xSrc,
                      int32_t ySrc, int32_t srcWidth, int32_t srcHeight, const void* bits, const BITMAPINFO* info,
                      UINT usage, DWORD rop) {
  DC* dc = Dc(h);
  if (!dc) return 0;
  if (!bits || !info || usage != DIB_RGB_COLORS) {
    win::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const BITMAPINFOHEADER& hd = info->bmiHeader;
  const int32_t bpp = hd.biBitCount;
  const int64_t width = hd.biWidth;
  // A negative height marks rows stored top down. Widening before the negation keeps INT32_MIN
  // from overflowing.
  const int64_t height = hd.biHeight < 0 ? -static_cast<int64_t>(hd.biHeight) : hd.biHeight;
  // The test `bpp > 8` comes before the shift, so 1u is never shifted by 32. A colour count larger
  // than the pixel depth can index is refused.
  const bool ok = hd.biSize >= 40 && hd.biPlanes == 1 && hd.biCompression == BI_RGB &&
                  (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32) && width > 0 && height > 0 &&
                  width * height <= kMaxPixels && (bpp > 8 || hd.biClrUsed <= (1u << bpp));
  if (!ok) {
    win::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Record(h, "StretchDIBits", {xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, bpp});
  // Rows are padded to four bytes: 5 pixels at 24 bits are 15 bytes, and (151 / 32) * 4 gives 16.
  const int64_t stride = ((width * bpp + 31) / 32) * 4;
  // The colour table starts after the header's own stated size, so headers longer than 40 bytes
  // work too.
  const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + hd.biSize);
  // A count of zero means a full table, such as 16 entries at 4 bits.
  const uint32_t colours = bpp <= 8 ? (hd.biClrUsed ? hd.biClrUsed : (1u << bpp)) : 0;
  const auto* data = static_cast<const uint8_t*>(bits);
  // The source pixel at (sx, sy), rows counted from the top.
  auto pixel = [&](int64_t sx, int64_t sy) -> uint32_t {
    // With a positive height the bottom row is stored first: in a picture 10 rows high, sy = 0
    // reads stored row 9. The lambda does not check sx or sy, so callers must keep them inside the
    // picture.
    const int64_t row = hd.biHeight > 0 ? height - 1 - sy : sy;
    const uint8_t* r = data + row * stride;
    uint32_t index = 0;
    switch (bpp) {
      case 32:
        return (r[sx * 4 + 2] << 16) | (r[sx * 4 + 1] << 8) | r[sx * 4];
      case 24:
        return (r[sx * 3 + 2] << 16) | (r[sx * 3 + 1] << 8) | r[sx * 3];
      case 8:
        index = r[sx];
        break;
      case 4:
        // Even columns sit in the high half of the byte, odd ones in the low half.
        index = (r[sx / 2] >> ((sx & 1) ? 0 : 4)) & 0xF;
        break;
      default:
        index = (r[sx / 8] >> (7 - (sx % 8))) & 1;
        break;
    }
    // A pixel may name an entry beyond a short colour table; it becomes black instead of reading
    // past the table.
    if (index >= colours) return 0;
    const RGBQUAD& q = table[index];
    return (static_cast<uint32_t>(q.rgbRed) << 16) | (q.rgbGreen << 8) | q.rgbBlue;
  };
  if (dc->kind == DcKind::kPrinter && destWidth != 0 && destHeight != 0 && srcWidth > 0 && srcHeight > 0 &&
      xSrc >= 0 && ySrc >= 0 && static_cast<int64_t>(xSrc) + srcWidth <= width &&
      static_cast<int64_t>(ySrc) + srcHeight <= height) {
    // The printer takes the picture whole, scaled onto its page.
    std::vector<uint32_t> picture(static_cast<size_t>(srcWidth) * srcHeight);
    for (int32_t y = 0; y < srcHeight; ++y)
      for (int32_t x = 0; x < srcWidth; ++x)
        picture[static_cast<size_t>(y) * srcWidth + x] = pixel(xSrc + x, ySrc + y);
    PrinterPicture(h, ToDevice(*dc, xDest, yDest),
                   ToDevice(*dc, static_cast<int32_t>(std::clamp<int64_t>(int64_t{xDest} + destWidth, INT32_MIN, INT32_MAX)),
                            static_cast<int32_t>(std::clamp<int64_t>(int64_t{yDest} + destHeight, INT32_MIN, INT32_MAX))),
                   picture.data(), srcWidth, srcHeight);
    return static_cast<int32_t>(height);
  }
  Target t = TargetOf(*dc);
  if (!t.ok() || destWidth == 0 || destHeight == 0 || srcWidth <= 0 || srcHeight <= 0)
    return static_cast<int32_t>(height);
  const POINT a = ToDevice(*dc, xDest, yDest);
  const auto end = [](int32_t start, int32_t size) {
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(start) + size, INT32_MIN, INT32_MAX));
  };
  const POINT b = ToDevice(*dc, end(xDest, destWidth), end(yDest, destHeight));
  // A negative destination size mirrors the picture.
  const bool flipX = b.x < a.x;
  const bool flipY = b.y < a.y;
  const int32_t dx0 = std::min(a.x, b.x) + t.ox;
  const int32_t dy0 = std::min(a.y, b.y) + t.oy;
  const int32_t dw = std::abs(b.x - a.x);
  const int32_t dh = std::abs(b.y - a.y);
  uint32_t pat = 0;
  BrushPixel(*dc, dc->brush, &pat);
  // The destination is cut to the clip here, so the loops below write only visible pixels and do
  // not run at all when nothing is visible.
  const int32_t yStart = std::max(dy0, t.clip.top);
  const int32_t yEnd = std::min(dy0 + dh, t.clip.bottom);
  const int32_t xStart = std::max(dx0, t.clip.left);
  const int32_t xEnd = std::min(dx0 + dw, t.clip.right);
  // A plain copy of true-colour pixels one to one (a window showing a picture) takes
  // each row at once: the same pixels as the general walk below, without its per-pixel
  // scaling, mirroring and mix.
  if (!flipX && !flipY && dw == srcWidth && dh == srcHeight && ((rop >> 16) & 0xFF) == 0xCC &&
      (bpp == 32 || bpp == 24)) {
    const int64_t bytes = bpp / 8;
    // The columns whose source pixel lies inside the picture.
    const int64_t first = std::max<int64_t>(xStart, int64_t{dx0} - xSrc);
    // With dx0 = 100, xSrc = -3 and a width of 10, the source covers target columns 103 to 112:
    // `first` is at least 103 and `last` at most 113. Columns outside that range keep their old
    // pixels.
    const int64_t last = std::min<int64_t>(xEnd, int64_t{dx0} - xSrc + width);
    for (int32_t ty = yStart; ty < yEnd; ++ty) {
      const int64_t sy = ySrc + (ty - dy0);
      if (sy < 0 || sy >= height || first >= last) continue;
      const uint8_t* r = data + (hd.biHeight > 0 ? height - 1 - sy : sy) * stride;
      uint32_t* row = t.s->Row(ty) + first;
      const uint8_t* from = r + (xSrc + (first - dx0)) * bytes;
      const int64_t n = last - first;
      if (bytes == 4) {
        // Two pixels at a time, each without its fourth byte.
        int64_t i = 0;
        // The mask clears the top byte of both 32-bit halves. An odd last pixel is left to the
        // loop after this one.
        for (; i + 1 < n; i += 2) {
          uint64_t v;
          std::memcpy(&v, from + i * 4, 8);
          v &= 0x00FFFFFF00FFFFFFull;
          std::memcpy(row + i, &v, 8);
        }
        for (; i < n; ++i) {
          uint32_t v;
          std::memcpy(&v, from + i * 4, 4);
          row[i] = v & 0xFFFFFF;
        }
      } else {
        // Four pixels from three words at a time.
        int64_t i = 0;
        // Twelve bytes hold four blue-green-red triples, read as little-endian words. The second
        // pixel takes its blue from the top byte of w[0] and its green and red from the low half
        // of w[1]; the third straddles w[1] and w[2] in the same way.
        for (; i + 3 < n; i += 4) {
          uint32_t w[3];
          std::memcpy(w, from + i * 3, 12);
          row[i] = w[0] & 0xFFFFFF;
          row[i + 1] = (w[0] >> 24) | ((w[1] & 0xFFFF) << 8);
          row[i + 2] = (w[1] >> 16) | ((w[2] & 0xFF) << 16);
          row[i + 3] = w[2] >> 8;
        }
        // The last one to three pixels are read byte by byte, so nothing past the final pixel is
        // touched.
        for (; i < n; ++i) {
          const uint8_t* p = from + i * 3;
          row[i] = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
        }
      }
    }
    return static_cast<int32_t>(height);
  }
  for (int32_t ty = yStart; ty < yEnd; ++ty) {
    int64_t oy = ty - dy0;
    if (flipY) oy = dh - 1 - oy;
    // Picks the nearest lower source row without blending: with 3 source rows on 6 target rows, oy
    // = 5 gives row 2. A zero dh leaves the loop empty, so the division never meets it.
    const int64_t sy = ySrc + oy * srcHeight / dh;
    if (sy < 0 || sy >= height) continue;
    uint32_t* row = t.s->Row(ty);
    for (int32_t tx = xStart; tx < xEnd; ++tx) {
      int64_t ox = tx - dx0;
      if (flipX) ox = dw - 1 - ox;
      const int64_t sx = xSrc + ox * srcWidth / dw;
      // Unlike BitBlt, which treats missing source pixels as black, this leaves the destination
      // pixel as it was.
      if (sx < 0 || sx >= width) continue;
      row[tx] = Mix3(rop, pat, pixel(sx, sy), row[tx]);
    }
  }
  return static_cast<int32_t>(height);
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) {
    win::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Object o;
  o.kind = Kind::kPalette;
  // The entries are copied, so the caller may free its structure afterwards.
  o.palette.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  State& g = G();
  const HGDIOBJ h = g.nextObject++;
  g.objects[h] = std::move(o);
  return h;
}

// Keeps a count on each non-stock palette of the selections that hold it. Reselecting the current
// palette returns early, so it is not counted twice.
HPALETTE SelectPalette(HDC h, HPALETTE palette, BOOL) {
  DC* dc = Dc(h);
  if (!dc) return 0;
  Object* o = Obj(palette, Kind::kPalette);
  if (!o) return 0;
  const HPALETTE old = dc->palette;
  if (old == palette) return old;
  if (!o->stock) ++o->selected;
  // The old palette may no longer be in the table, and the count must not fall below zero, hence
  // both tests before lowering it.
  if (auto it = G().objects.find(old); it != G().objects.end() && !it->second.stock && it->second.selected > 0)
    --it->second.selected;
  dc->palette = palette;
  return old;
}

// Changes nothing; it answers the number of entries in the selected palette, 0 if that palette is
// not in the table, or GDI_ERROR for a refused context.
UINT RealizePalette(HDC h) {
  DC* dc = Dc(h);
  if (!dc) return GDI_ERROR;
  // Surfaces hold true colours: every entry maps to itself.
  auto it = G().objects.find(dc->palette);
  return it == G().objects.end() ? 0 : static_cast<UINT>(it->second.palette.size());
}

HDC CreateMetaFile(const char*) {
  const HDC h = CreateCompatibleDC(0);
  G().dcs[h].kind = DcKind::kMeta;
  // Indexing alone creates an empty recording for this context.
  G().metaRecording[h];
  return h;
}

// Turns a recording into a metafile with its own handle, which the caller later gives to
// DeleteMetaFile. The context is used up: `h` must not be used again after success.
HMETAFILE CloseMetaFile(HDC h) {
  DC* dc = Dc(h);
  if (!dc || dc->kind != DcKind::kMeta) return 0;
  State& g = G();
  const HMETAFILE mf = g.nextMeta++;
  // The recording is moved out before DeleteDC ends the context it is filed under.
  g.metafiles[mf] = std::move(g.metaRecording[h]);
  DeleteDC(h);
  return mf;
}

BOOL DeleteMetaFile(HMETAFILE metafile) {
  // erase answers how many entries it removed, so an unknown handle, or one deleted before, fails
  // here.
  if (!G().metafiles.erase(metafile)) {
    win::Fail(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
