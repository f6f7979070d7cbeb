// Drawing objects, memory contexts, bitmaps and blits, device-independent
// bitmaps, palettes and the record of calls; and what bad handles and bad
// headers get.

#include <cstring>
#include <vector>

#include "GdiFixture.h"

namespace wintest {
namespace {

// Checks how drawing objects and contexts live and die, and what the calls answer to wrong
// handles, headers and sizes. Most checks look at return values; where a call draws, pixels are
// read back with GetPixel. The rule that runs through the tests is that an object must be selected
// out, or its context deleted, before DeleteObject succeeds, which is why the old object is kept
// and put back. Later tests go to the limits of coordinates, window sizes and font heights, and
// count live objects over a paint cycle.
class GdiObjectTest : public GdiTestBase {};

TEST_F(GdiObjectTest, SelectedObjectsCannotBeDeletedAndBitmapsLiveInOneContext) {
  const HDC a = CreateCompatibleDC(0);
  const HDC b = CreateCompatibleDC(0);
  const HPEN pen = CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
  const HDC screen = GetDC(0);
  const HBITMAP bm = CreateCompatibleBitmap(screen, 10, 10);
  EXPECT_EQ(ReleaseDC(0, screen), 1);
  ASSERT_NE(bm, 0u);
  const HGDIOBJ oldPen = SelectObject(a, pen);
  EXPECT_EQ(oldPen, GetStockObject(BLACK_PEN));
  // A refused deletion leaves the pen intact: it stays selected, and the deletion succeeds once it
  // is out.
  EXPECT_FALSE(DeleteObject(pen)) << "still selected";
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  const HGDIOBJ oldBitmap = SelectObject(a, bm);
  // A memory context holds a bitmap from the start, so there is one to answer here and to put back
  // later.
  EXPECT_NE(oldBitmap, 0u);
  EXPECT_EQ(SelectObject(b, bm), 0u) << "a bitmap is in one memory context at a time";
  SelectObject(a, oldPen);
  SelectObject(a, oldBitmap);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_NE(SelectObject(b, bm), 0u) << "free again once selected out";
  // Deleting the context lets go of what it held.
  EXPECT_TRUE(DeleteDC(b));
  // The bitmap was still selected into b when b was deleted, so success here shows that DeleteDC
  // released it.
  EXPECT_TRUE(DeleteObject(bm));
  EXPECT_TRUE(DeleteDC(a));
  // The call answers TRUE but does nothing, as the type query on the next line confirms.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))) << "stock objects ignore deletion";
  EXPECT_NE(GetObjectType(GetStockObject(WHITE_BRUSH)), 0u);
}

TEST_F(GdiObjectTest, UnknownAndDeletedHandlesAreRefused) {
  const HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
  ASSERT_TRUE(DeleteObject(brush));
  const HDC dc = CreateCompatibleDC(0);
  // The variable still holds the old handle value, which must not work in any of the calls that
  // follow.
  EXPECT_EQ(SelectObject(dc, brush), 0u);
  EXPECT_FALSE(DeleteObject(brush));
  EXPECT_EQ(FillRect(dc, nullptr, brush), 0);
  RECT r{0, 0, 1, 1};
  EXPECT_EQ(FillRect(dc, &r, brush), 0);
  EXPECT_FALSE(Rectangle(0x1234, 0, 0, 5, 5));
  EXPECT_FALSE(LineTo(0, 1, 1));
  // The refusal must leave the context alive, since DeleteDC has to succeed on it once, and just
  // once.
  EXPECT_EQ(ReleaseDC(0, dc), 0) << "a memory context is deleted, not released";
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(GetDC(0x7777), 0u) << "no such window";
  EXPECT_EQ(GetObject(0x9999, 0, nullptr), 0);
  const HDC other = CreateCompatibleDC(0);
  EXPECT_EQ(SelectObject(other, GetStockObject(DEFAULT_PALETTE)), 0u) << "palettes go through SelectPalette";
  DeleteDC(other);
}

TEST_F(GdiObjectTest, BitmapSizesAreChecked) {
  struct Case {
    int32_t w, h;
    UINT planes, bits;
    bool ok;
  };
  // 100000 x 100000 is 10,000,000,000 pixels, more than 32 bits can count, so a size computed in
  // 32 bits would wrap to something that looks acceptable. The other refusals are a negative
  // width, two planes and a depth of 7 bits.
  const Case cases[] = {{16, 16, 1, 1, true},     {16, 16, 1, 32, true},    {-1, 5, 1, 1, false},
                        {100000, 100000, 1, 32, false}, {4096, 1, 1, 32, true}, {4, 4, 2, 1, false},
                        {4, 4, 1, 7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const HBITMAP bm = CreateBitmap(c.w, c.h, c.planes, c.bits, nullptr);
    EXPECT_EQ(bm != 0, c.ok);
    if (bm) {
      BITMAP info;
      // GetObject answers the number of bytes written. A buffer smaller than the structure gets 0
      // rather than a part of it.
      ASSERT_EQ(GetObject(bm, sizeof info, &info), static_cast<int32_t>(sizeof info));
      EXPECT_EQ(info.bmWidth, c.w);
      EXPECT_EQ(info.bmBitsPixel, c.bits);
      EXPECT_EQ(GetObject(bm, 4, &info), 0) << "too small a buffer";
      DeleteObject(bm);
    }
  }
}

TEST_F(GdiObjectTest, MonochromeMasksBlitThroughAndAndPaint) {
  // The transparent-bitmap idiom: a mask ANDed on, the picture ORed on.
  const HWND w = Canvas(16, 8);
  const HDC screen = GetDC(w);
  RECT all{0, 0, 16, 8};
  const HBRUSH bg = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(screen, &all, bg);
  // Rows of a CreateBitmap source are padded to 16 bits, so 8 pixels take two bytes. 0xF0 sets the
  // left four pixels; the second byte is padding.
  const uint8_t maskBits[8 * 2] = {0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0};
  const HBITMAP mask = CreateBitmap(8, 8, 1, 1, maskBits);  // left half white: keep the background
  const HDC mem = CreateCompatibleDC(screen);
  const HGDIOBJ old = SelectObject(mem, mask);
  EXPECT_EQ(GetDeviceCaps(mem, BITSPIXEL), 1);
  // A blit from one bit per pixel to colour turns 0 bits into the text colour and 1 bits into the
  // background colour. Black and white make the mask work with SRCAND: white keeps the blue, black
  // clears it.
  SetTextColor(screen, RGB(0, 0, 0));
  SetBkColor(screen, RGB(255, 255, 255));
  ASSERT_TRUE(BitBlt(screen, 0, 0, 8, 8, mem, 0, 0, SRCAND));
  EXPECT_EQ(GetPixel(screen, 1, 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(screen, 6, 1), RGB(0, 0, 0));
  // Made to match the window, not mem: mem holds the mask at this point, and a bitmap compatible
  // with it would be monochrome too.
  const HBITMAP colour = CreateCompatibleBitmap(screen, 8, 8);
  // This also pushes the mask out of mem, so that it can be deleted at the end.
  SelectObject(mem, colour);
  RECT r{0, 0, 8, 8};
  const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(mem, &r, red);
  // The picture is red all over, so the cleared half becomes pure red, while the kept half mixes
  // blue and red to magenta. That shows the operation is OR and not a copy.
  ASSERT_TRUE(BitBlt(screen, 0, 0, 8, 8, mem, 0, 0, SRCPAINT));
  EXPECT_EQ(GetPixel(screen, 6, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(screen, 1, 1), RGB(255, 0, 255));
  EXPECT_FALSE(BitBlt(screen, 0, 0, 8, 8, 0xDEAD, 0, 0, SRCCOPY)) << "an unknown source";
  EXPECT_TRUE(PatBlt(screen, 0, 0, 4, 4, PATCOPY));
  EXPECT_FALSE(PatBlt(screen, 0, 0, 4, 4, SRCCOPY)) << "PatBlt has no source";
  SelectObject(mem, old);
  DeleteObject(mask);
  DeleteObject(colour);
  DeleteObject(bg);
  DeleteObject(red);
  DeleteDC(mem);
  ReleaseDC(w, screen);
}

// A packed bitmap: header, colour table, pixels.
struct Dib {
  std::vector<uint8_t> bytes;
  // Points into bytes, so it is valid until the vector is resized or the Dib is gone.
  BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(bytes.data()); }
};

// Builds the header and colour table alone; the caller passes the pixels separately.
Dib EightBit(int32_t w, int32_t h, int32_t colours) {
  Dib d;
  d.bytes.resize(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(colours) * 4);
  BITMAPINFOHEADER hd;
  hd.biWidth = w;
  hd.biHeight = h;
  hd.biBitCount = 8;
  hd.biClrUsed = static_cast<DWORD>(colours);
  std::memcpy(d.bytes.data(), &hd, sizeof hd);
  for (int32_t i = 0; i < colours; ++i) {
    // RGBQUAD starts with blue, so entry 1 is RGB(195, 0, 60). With the four colours used here i *
    // 60 reaches 180, and both values fit a byte.
    RGBQUAD q{static_cast<BYTE>(i * 60), 0, static_cast<BYTE>(255 - i * 60), 0};
    std::memcpy(d.bytes.data() + sizeof hd + static_cast<size_t>(i) * 4, &q, 4);
  }
  return d;
}

TEST_F(GdiObjectTest, StretchDibitsDrawsBottomUpRowsAndRefusesBadHeaders) {
  const HWND w = Canvas(20, 20);
  const HDC dc = GetDC(w);
  Dib d = EightBit(2, 2, 4);
  // Rows are padded to four bytes, so each has two indices and two bytes of filling.
  const uint8_t pixels[2 * 4] = {0, 1, 0, 0, 2, 3, 0, 0};  // bottom row first
  // Each source pixel becomes a block of 10 x 10, which is why the checks read at 2, 12 and 18.
  // The answer is the number of source rows, not of rows drawn.
  ASSERT_EQ(StretchDIBits(dc, 0, 0, 20, 20, 0, 0, 2, 2, pixels, d.info(), DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(GetPixel(dc, 2, 18), RGB(255, 0, 0)) << "index 0, bottom left";
  EXPECT_EQ(GetPixel(dc, 12, 18), RGB(255 - 60, 0, 60));
  EXPECT_EQ(GetPixel(dc, 2, 2), RGB(255 - 120, 0, 120)) << "index 2, top left";
  struct Bad {
    const char* what;
    void (*spoil)(BITMAPINFOHEADER&);
  };
  // Each entry spoils one thing in an otherwise valid header. The huge one sets both sides to the
  // largest 32-bit value, whose product overflows, and 1000 colours are more than the 256 that
  // 8-bit pixels can name.
  const Bad bad[] = {{"header size", [](BITMAPINFOHEADER& h) { h.biSize = 12; }},
                     {"planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 3; }},
                     {"bit count", [](BITMAPINFOHEADER& h) { h.biBitCount = 7; }},
                     {"compression", [](BITMAPINFOHEADER& h) { h.biCompression = 1; }},
                     {"width", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }},
                     {"huge", [](BITMAPINFOHEADER& h) { h.biWidth = h.biHeight = 0x7FFFFFFF; }},
                     {"colours", [](BITMAPINFOHEADER& h) { h.biClrUsed = 1000; }}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    // A fresh bitmap for every entry, so that faults do not add up and each is refused on its own
    // account.
    Dib spoilt = EightBit(2, 2, 4);
    BITMAPINFOHEADER hd;
    std::memcpy(&hd, spoilt.bytes.data(), sizeof hd);
    b.spoil(hd);
    std::memcpy(spoilt.bytes.data(), &hd, sizeof hd);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 20, 20, 0, 0, 2, 2, pixels, spoilt.info(), DIB_RGB_COLORS, SRCCOPY), 0);
  }
  ReleaseDC(w, dc);
}

TEST_F(GdiObjectTest, StretchDibitsCopiesTrueColourPicturesOneToOne) {
  // A window's picture is copied one to one: each pixel lands at its place whatever
  // the bit count, row order, source offset and clipping, a 32-bit pixel's fourth
  // byte dropped, and nothing around the copy is touched.
  constexpr int32_t kW = 7, kH = 3;
  // Red tells the column and green the row, so every pixel of the picture has its own colour and a
  // shifted row, column or channel shows. Pixel (2, 1) is RGB(21, 42, 5), and none is white like
  // the canvas.
  const auto colour = [](int32_t x, int32_t y) {
    return RGB(static_cast<BYTE>(10 * x + 1), static_cast<BYTE>(40 * y + 2), static_cast<BYTE>(x * y + 3));
  };
  struct Place {
    int32_t x, y, w, h, xSrc, ySrc;
  };
  // In turn: the whole picture; a part that runs one column over the right edge; one that starts
  // two columns left of the window; and the end of the last row alone.
  const Place places[] = {{3, 4, kW, kH, 0, 0}, {15, 1, 6, 2, 1, 1}, {-2, 9, 5, 3, 0, 0}, {8, 12, 3, 1, 4, 2}};
  for (const int32_t bpp : {24, 32}) {
    for (const bool bottomUp : {true, false}) {
      // Rows are rounded up to 32 bits: 7 pixels of 24 bits fill 21 bytes and take 24, while
      // 32-bit rows take 28.
      const int32_t stride = ((kW * bpp + 31) / 32) * 4;
      // The filling stays in the padding of 24-bit rows, where it would show up as a wrong colour
      // if the stride were misread.
      std::vector<uint8_t> pixels(static_cast<size_t>(stride) * kH, 0xEE);
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
          // Bottom-up storage puts picture row 0 last. Within a pixel the bytes run blue, green,
          // red.
          uint8_t* p = pixels.data() + static_cast<size_t>(bottomUp ? kH - 1 - y : y) * stride + x * (bpp / 8);
          const COLORREF c = colour(x, y);
          p[0] = GetBValue(c);
          p[1] = GetGValue(c);
          p[2] = GetRValue(c);
          if (bpp == 32) p[3] = 0xAB;
        }
      BITMAPINFO info{};
      info.bmiHeader.biWidth = kW;
      // A negative height marks rows stored from the top down.
      info.bmiHeader.biHeight = bottomUp ? kH : -kH;
      info.bmiHeader.biBitCount = static_cast<WORD>(bpp);
      for (const Place& at : places) {
        SCOPED_TRACE(::testing::Message() << bpp << " bits, " << (bottomUp ? "bottom-up" : "top-down") << ", at "
                                          << at.x << "," << at.y);
        const HWND w = Canvas(20, 20);
        const HDC dc = GetDC(w);
        // The answer is the height of the whole picture, 3, even for the place that copies a
        // single row.
        ASSERT_EQ(StretchDIBits(dc, at.x, at.y, at.w, at.h, at.xSrc, at.ySrc, at.w, at.h, pixels.data(), &info,
                                DIB_RGB_COLORS, SRCCOPY),
                  kH);
        for (int32_t y = 0; y < 20; ++y)
          for (int32_t x = 0; x < 20; ++x) {
            const bool inside = x >= at.x && x < at.x + at.w && y >= at.y && y < at.y + at.h;
            // The source row counts from the top of the picture in both storage orders. For the
            // place at x -2, window column 0 shows source column 2.
            const COLORREF want = inside ? colour(at.xSrc + x - at.x, at.ySrc + y - at.y) : RGB(255, 255, 255);
            ASSERT_EQ(GetPixel(dc, x, y), want) << x << "," << y;
          }
        ReleaseDC(w, dc);
        // Every place gets a new window, so the pixels around the copy are known to be white.
        DestroyWindow(w);
      }
    }
  }
}

TEST_F(GdiObjectTest, PalettesResolveIndicesAndTheRecordListsDrawingCalls) {
  // LOGPALETTE already contains one entry, so 235 more make room for 236.
  std::vector<uint8_t> raw(sizeof(LOGPALETTE) + 235 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(raw.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 236;
  // PC_NOCOLLAPSE keeps the equal black entries from being merged into one.
  for (int i = 0; i < 236; ++i) lp->palPalEntry[i] = PALETTEENTRY{0, 0, 0, PC_NOCOLLAPSE};
  lp->palPalEntry[7] = PALETTEENTRY{10, 20, 30, PC_NOCOLLAPSE};
  const HPALETTE pal = CreatePalette(lp);
  ASSERT_NE(pal, 0u);
  const HWND w = Canvas(10, 10);
  const HDC dc = GetDC(w);
  const HPALETTE old = SelectPalette(dc, pal, FALSE);
  EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(RealizePalette(dc), 236u);
  EXPECT_FALSE(DeleteObject(pal)) << "selected";
  // The index is looked up in the selected palette, and reading back gives the colour of entry 7.
  SetPixel(dc, 1, 1, PALETTEINDEX(7));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(10, 20, 30));
  SelectPalette(dc, old, FALSE);
  EXPECT_TRUE(DeleteObject(pal));
  // Same data with another version number, so the version alone causes the refusal.
  lp->palVersion = 0x200;
  EXPECT_EQ(CreatePalette(lp), 0u);

  GdiTestRecord(true);
  // Starts from an empty list, so the comparison below sees just the calls made while recording
  // was on. The ellipse comes after the switch-off and must be absent.
  GdiTestClearCalls();
  Rectangle(dc, 1, 2, 3, 4);
  TextOut(dc, 0, 0, "hi", 2);
  GdiTestRecord(false);
  Ellipse(dc, 0, 0, 1, 1);
  EXPECT_EQ(GdiTestCalls(), (std::vector<std::string>{"Rectangle 1 2 3 4", "TextOut 0 0 \"hi\""}));
  ReleaseDC(w, dc);

  const HDC meta = CreateMetaFile(nullptr);
  MoveToEx(meta, 0, 0, nullptr);
  LineTo(meta, 10, 10);
  // Closing turns the context into a metafile handle. From here the handle is what has to be
  // deleted, and the context is no longer valid.
  const HMETAFILE mf = CloseMetaFile(meta);
  EXPECT_NE(mf, 0u);
  EXPECT_FALSE(DeleteDC(meta)) << "closing the metafile ended its context";
  EXPECT_TRUE(DeleteMetaFile(mf));
  EXPECT_FALSE(DeleteMetaFile(mf));
}

TEST_F(GdiObjectTest, AHugeWindowIsDrawnClippedToTheLargestSurface) {
  const HWND w = Canvas(50, 50);
  ASSERT_TRUE(SetWindowPos(w, 0, 0, 0, 100000, 100000, SWP_NOZORDER | SWP_NOACTIVATE));
  const HDC dc = GetDC(w);
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  EXPECT_TRUE(Rectangle(dc, -5, -5, 200000, 200000));
  EXPECT_EQ(GetPixel(dc, 100, 100), RGB(0, 0, 0));
  // The point lies inside the window but beyond the pixels kept for it, so there is no colour to
  // answer.
  EXPECT_EQ(GetPixel(dc, 90000, 90000), CLR_INVALID);
  ReleaseDC(w, dc);
  const GdiImage image = Capture(w);
  EXPECT_LE(image.width, 4096);
  EXPECT_LE(image.height, 4096);
}

TEST_F(GdiObjectTest, ExtremeCoordinatesAndFontHeightsAreHarmless) {
  const HWND w = Canvas(30, 30);
  const HDC dc = GetDC(w);
  // The distance between the two is 4294967295, which does not fit 32 signed bits, so any width
  // taken as right minus left in int32_t would overflow.
  const int32_t big = 0x7FFFFFFF, small = static_cast<int32_t>(0x80000000);
  EXPECT_TRUE(Ellipse(dc, small, small, big, big));
  EXPECT_TRUE(Rectangle(dc, small, small, big, big));
  EXPECT_TRUE(Arc(dc, small, small, big, big, 0, 0, 1, 1));
  const POINT far[3] = {{small, small}, {big, 0}, {0, big}};
  EXPECT_TRUE(Polygon(dc, far, 3));
  EXPECT_TRUE(BitBlt(dc, small / 2, small / 2, big, big, dc, 0, 0, SRCCOPY));
  EXPECT_TRUE(PatBlt(dc, small, small, big, big, DSTINVERT));
  // Here position plus size overflows, though each value fits by itself.
  EXPECT_TRUE(PatBlt(dc, big, big, big, big, DSTINVERT));
  const RECT wide{small, small, big, big};
  EXPECT_TRUE(InvertRect(dc, &wide));
  EXPECT_TRUE(FillRect(dc, &wide, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH))));
  EXPECT_TRUE(FrameRect(dc, &wide, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH))));
  EXPECT_TRUE(DrawFocusRect(dc, &wide));
  // One 24-bit pixel takes three bytes, padded to four. The header is static because its address
  // is used after the lambda has returned. The target lies far outside the window, yet the call
  // must still report success.
  EXPECT_TRUE(StretchDIBits(dc, big, big, big, big, 0, 0, 1, 1, "\0\0\0\0", reinterpret_cast<const BITMAPINFO*>(
      [] {
        static BITMAPINFOHEADER h;
        h.biWidth = 1;
        h.biHeight = 1;
        h.biBitCount = 24;
        return &h;
      }()), DIB_RGB_COLORS, SRCCOPY));
  // Positive heights mean the cell, negative ones the em, and 0 the default. The smallest value
  // has no positive counterpart in 32 bits, so simply negating it would overflow.
  for (LONG height : {big, small, 0, -1, 1}) {
    SCOPED_TRACE(height);
    LOGFONT lf;
    lf.lfHeight = height;
    const HFONT font = CreateFontIndirect(&lf);
    const HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRIC tm;
    // Metrics need a font file, so they are checked just where one is found. The text call runs
    // either way and its answer is ignored: it has to return, not to draw.
    if (!GdiFontFile(false, false, false).empty()) {
      EXPECT_TRUE(GetTextMetrics(dc, &tm));
      EXPECT_GT(tm.tmHeight, 0);
    }
    TextOut(dc, 0, 0, "x", 1);
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(font));
  }
  ReleaseDC(w, dc);
}

TEST_F(GdiObjectTest, NothingLeaksThroughAPaintCycle) {
  const HWND w = Canvas(40, 40);
  // Counted after the window exists, so what the window itself keeps is in both counts.
  const int32_t objects = GdiTestObjectCount();
  const int32_t dcs = GdiTestDCCount();
  // TRUE asks for the background to be erased too, so the cycle covers erasing as well as
  // painting.
  InvalidateRect(w, nullptr, TRUE);
  UpdateWindow(w);
  EXPECT_EQ(GdiTestObjectCount(), objects);
  EXPECT_EQ(GdiTestDCCount(), dcs);
  // 7 * 3 / 2 is 10.5 and becomes 11; the negative case mirrors it to -11. A zero divisor gives -1
  // instead of a division fault.
  EXPECT_EQ(MulDiv(7, 3, 2), 11) << "rounded half away from zero";
  EXPECT_EQ(MulDiv(-7, 3, 2), -11);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

}  // namespace
}  // namespace wintest
