// Drawing onto window surfaces: each primitive against a golden picture, raster
// operations, clipping and mapping modes.

#include "GdiFixture.h"

namespace wintest {
namespace {

// Draws with GDI calls onto small windows and reads the result back, either as a whole picture
// (Capture against a golden picture or an earlier capture) or pixel by pixel. A test selects pens
// and brushes into a window's DC, draws, checks and releases the DC. Checks beside a shape count
// on a fresh Canvas being white. An object the test made and selected is pushed out by another one
// before DeleteObject, because a selected object refuses deletion.
class GdiDrawTest : public GdiTestBase {};

TEST_F(GdiDrawTest, EachPrimitiveMatchesItsGoldenPicture) {
  const HWND w = Canvas(160, 120);
  const HDC dc = GetDC(w);
  const HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  const HPEN thick = CreatePen(PS_INSIDEFRAME, 3, RGB(0, 0, 255));
  const HPEN dots = CreatePen(PS_DOT, 1, RGB(0, 128, 0));
  const HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
  // Of the pens selected in turn, this first answer is the one the DC came with, so it is the one
  // to put back at the end.
  HGDIOBJ oldPen = SelectObject(dc, red);
  MoveToEx(dc, 5, 5, nullptr);
  LineTo(dc, 60, 30);
  LineTo(dc, 5, 40);
  SelectObject(dc, thick);
  HGDIOBJ oldBrush = SelectObject(dc, yellow);
  Rectangle(dc, 70, 5, 110, 35);
  Ellipse(dc, 115, 5, 155, 45);
  SelectObject(dc, dots);
  // With no brush and a transparent background, the interior and the gaps between the dots keep
  // what was there.
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  SetBkMode(dc, TRANSPARENT);
  Rectangle(dc, 5, 50, 50, 80);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(GRAY_BRUSH));
  // The five points are joined in an order that makes the edges cross. Under ALTERNATE the middle
  // of the star is enclosed twice and so stays unfilled.
  const POINT star[5] = {{80, 50}, {95, 95}, {57, 67}, {103, 67}, {65, 95}};
  SetPolyFillMode(dc, ALTERNATE);
  Polygon(dc, star, 5);
  RECT fill{110, 55, 150, 75};
  FillRect(dc, &fill, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  RECT frame{110, 80, 150, 100};
  const HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
  FrameRect(dc, &frame, magenta);
  RECT inv{5, 85, 45, 110};
  InvertRect(dc, &inv);
  RECT focus{55, 100, 100, 115};
  DrawFocusRect(dc, &focus);
  // The upper half of a circle, counter-clockwise from its right end to its left.
  SelectObject(dc, red);
  Arc(dc, 110, 102, 150, 142, 150, 122, 110, 122);
  const POINT zigzag[4] = {{60, 30}, {65, 45}, {70, 30}, {75, 45}};
  Polyline(dc, zigzag, 4);
  // Puts the first pen and brush back, which frees the created ones so that the deletions below
  // succeed.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  EXPECT_TRUE(MatchesGolden(Capture(w), "primitives"));
  ReleaseDC(w, dc);
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_TRUE(DeleteObject(thick));
  EXPECT_TRUE(DeleteObject(dots));
  EXPECT_TRUE(DeleteObject(yellow));
  EXPECT_TRUE(DeleteObject(magenta));
}

TEST_F(GdiDrawTest, XorDrawnTwiceRestoresTheBackground) {
  const HWND w = Canvas(100, 80);
  const HDC dc = GetDC(w);
  // A background with some structure, so a restore that is only close fails.
  for (int32_t i = 0; i < 10; ++i) {
    // Ten stripes of 10 pixels fill the width of 100. Stripe 9 is RGB(225, 75, 181): 9 * 77 is
    // 693, and the mask keeps its low byte. The brush is passed to FillRect without being
    // selected, so it can go at once.
    const HBRUSH b = CreateSolidBrush(RGB(i * 25, 255 - i * 20, (i * 77) & 0xFF));
    RECT r{i * 10, 0, i * 10 + 10, 80};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  const GdiImage before = Capture(w);
  const HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x5A, 0xC3, 0x3C));
  SelectObject(dc, pen);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  // Each of these modes undoes itself: d ^ p ^ p is d, the inverted xor applied twice is d, and so
  // is NOT twice. This holds where lines cross too, as long as both passes touch each pixel
  // equally often.
  for (int32_t mode : {R2_XORPEN, R2_NOTXORPEN, R2_NOT}) {
    SCOPED_TRACE(mode);
    SetROP2(dc, mode);
    for (int pass = 0; pass < 2; ++pass) {
      MoveToEx(dc, 3, 3, nullptr);
      LineTo(dc, 90, 70);
      LineTo(dc, 10, 60);
      Rectangle(dc, 20, 10, 70, 50);
      Ellipse(dc, 30, 20, 95, 75);
      // The first pass has to change the picture, or a mode that draws nothing would pass the
      // restore check.
      if (pass == 0) {
        if (mode == R2_XORPEN) {
          EXPECT_TRUE(MatchesGolden(Capture(w), "xor_once"));
        }
        EXPECT_NE(Capture(w).pixels, before.pixels);
      }
    }
    EXPECT_EQ(Capture(w).pixels, before.pixels);
  }
  // Pushes the created pen out so it can be deleted. DrawFocusRect and DSTINVERT bring their own
  // inverting operation, so a second call takes the first one back.
  SelectObject(dc, GetStockObject(BLACK_PEN));
  RECT r{5, 5, 60, 40};
  DrawFocusRect(dc, &r);
  DrawFocusRect(dc, &r);
  PatBlt(dc, 10, 10, 30, 30, DSTINVERT);
  PatBlt(dc, 10, 10, 30, 30, DSTINVERT);
  EXPECT_EQ(Capture(w).pixels, before.pixels);
  ReleaseDC(w, dc);
  DeleteObject(pen);
}

TEST_F(GdiDrawTest, MixModesFollowTheirTruthTables) {
  struct Case {
    int32_t mode;
    uint32_t expect;  // pen 0x0000F0F0 (as COLORREF) on destination 0x00FF00FF
  };
  // Between them the two colours contain all four pairs of pen bit and destination bit, so one
  // pixel checks a mode's whole truth table. For example, xor gives 0xFFF00F and the inverted xor
  // 0x000FF0.
  const COLORREF pen = 0x0000F0F0;
  const COLORREF dst = 0x00FF00FF;
  // Inverting also sets the top byte, which a colour read back does not have, hence the masks.
  const Case cases[] = {{R2_BLACK, 0},
                        {R2_WHITE, 0xFFFFFF},
                        {R2_COPYPEN, pen},
                        {R2_NOP, dst},
                        {R2_NOT, ~dst & 0xFFFFFF},
                        {R2_XORPEN, pen ^ dst},
                        {R2_NOTXORPEN, ~(pen ^ dst) & 0xFFFFFF},
                        {15 /* R2_MERGEPEN */, pen | dst},
                        {9 /* R2_MASKPEN */, pen & dst}};
  const HWND w = Canvas(20, 20);
  const HDC dc = GetDC(w);
  const HPEN p = CreatePen(PS_SOLID, 1, pen);
  SelectObject(dc, p);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Returns to plain copying first, so the destination pixel is prepared the same way whatever
    // mode the last case left.
    SetROP2(dc, R2_COPYPEN);
    SetPixel(dc, 5, 5, dst);
    SetROP2(dc, c.mode);
    MoveToEx(dc, 5, 5, nullptr);
    LineTo(dc, 6, 5);  // one pixel: the end is not drawn
    EXPECT_EQ(GetPixel(dc, 5, 5), c.expect);
    EXPECT_EQ(GetPixel(dc, 6, 5), RGB(255, 255, 255));
  }
  EXPECT_EQ(SetROP2(dc, 0), 0) << "a mode out of range is refused";
  SelectObject(dc, GetStockObject(BLACK_PEN));
  ReleaseDC(w, dc);
  DeleteObject(p);
}

TEST_F(GdiDrawTest, DrawingIsClippedToThePaintRectangleTheClipAndTheClientArea) {
  const HWND w = Canvas(120, 90);
  const HWND child = CreateWindowEx(0, "TestWnd", "", WS_CHILD | WS_VISIBLE, 60, 40, 50, 40, w, 7, 1, nullptr);
  // Empties both update regions, so that the BeginPaint further down gets just the rectangle
  // invalidated there.
  UpdateWindow(w);
  UpdateWindow(child);
  // A child's drawing stays inside the child, whatever it asks for.
  HDC dc = GetDC(child);
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  // Of this rectangle 0 to 29 is visible each way, which is 60 to 89 by 40 to 69 in the parent.
  // The negative part would spill into the parent if clipping failed.
  Rectangle(dc, -100, -100, 30, 30);
  ReleaseDC(child, dc);
  // A clip rectangle of the program.
  dc = GetDC(w);
  // Leaves x 10 to 49 and y 10 to 29 for drawing; the ellipse below is larger on every side.
  IntersectClipRect(dc, 10, 10, 50, 30);
  const HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  SelectObject(dc, blue);
  Ellipse(dc, 0, 0, 60, 60);
  MoveToEx(dc, -1000000, 20, nullptr);
  LineTo(dc, 1000000, 20);  // huge coordinates cost nothing and draw the visible part
  RECT clip;
  EXPECT_EQ(GetClipBox(dc, &clip), SIMPLEREGION);
  EXPECT_EQ(clip.left, 10);
  EXPECT_EQ(clip.right, 50);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  ReleaseDC(w, dc);
  // The paint rectangle of BeginPaint.
  RECT part{0, 60, 40, 90};
  // FALSE asks for no erasing, so what was drawn before stays under the new stripe.
  InvalidateRect(w, &part, FALSE);
  PAINTSTRUCT ps;
  dc = BeginPaint(w, &ps);
  EXPECT_EQ(FillRect(dc, nullptr, 0), 0);
  const HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
  // Wider and higher than the paint rectangle: just x 0 to 39 and y 60 to 89 may turn green.
  RECT stripe{0, 50, 120, 90};
  FillRect(dc, &stripe, green);
  EndPaint(w, &ps);
  EXPECT_TRUE(MatchesGolden(Capture(w), "clipped"));
  EXPECT_EQ(Pixel(w, 50, 70), RGB(255, 255, 255)) << "outside the paint rectangle";
  EXPECT_EQ(Pixel(w, 20, 70), RGB(0, 160, 0));
  DeleteObject(blue);
  DeleteObject(green);
}

TEST_F(GdiDrawTest, AnisotropicMappingScalesAndMovesTheOrigin) {
  const HWND w = Canvas(100, 100);
  const HDC dc = GetDC(w);
  // The mode comes first, because the extents have no effect in MM_TEXT. The scale is then 100 /
  // 1000, so logical (100, 100) is 50 + 10 and 50 - 10 in device pixels.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 1000, 1000, nullptr);
  SetViewportExtEx(dc, 100, -100, nullptr);  // y up
  SetWindowOrgEx(dc, 0, 0, nullptr);
  SetViewportOrgEx(dc, 50, 50, nullptr);
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  Rectangle(dc, 100, 100, 300, 300);  // device x 60 ... 80, y 20 ... 40
  POINT p{100, 100};
  LPtoDP(dc, &p, 1);
  EXPECT_EQ(p.x, 60);
  EXPECT_EQ(p.y, 40);
  DPtoLP(dc, &p, 1);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 100);
  // GetPixel takes logical coordinates, so the mapping is undone before device pixels are read.
  SetMapMode(dc, MM_TEXT);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  EXPECT_EQ(GetPixel(dc, 65, 25), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 55, 25), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 65, 45), RGB(255, 255, 255));
  ReleaseDC(w, dc);
}

TEST_F(GdiDrawTest, RectangleCoversItsBoundsLessTheRightAndBottomEdge) {
  const HWND w = Canvas(40, 40);
  const HDC dc = GetDC(w);
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  Rectangle(dc, 10, 10, 20, 20);
  EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 19, 19), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 20, 19), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 19, 20), RGB(255, 255, 255));
  // Without a pen the interior alone is one pixel smaller.
  SelectObject(dc, GetStockObject(NULL_PEN));
  // Covers 25 to 28 each way; with a pen the outline would have reached 29.
  Rectangle(dc, 25, 25, 30, 30);
  EXPECT_EQ(GetPixel(dc, 28, 28), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 29, 29), RGB(255, 255, 255));
  ReleaseDC(w, dc);
}

TEST_F(GdiDrawTest, WindowsErasedWithTheirClassBrushAndScrolledContentsMove) {
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  // A system colour stands in for a brush handle as its index plus one, so that index 0 differs
  // from no brush.
  wc.hbrBackground = COLOR_APPWORKSPACE + 1;
  wc.lpszClassName = "Workspace";
  wc.hInstance = 1;
  ASSERT_NE(RegisterClass(&wc), 0);
  const HWND w = CreateWindowEx(0, "Workspace", "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 40, 0, 0, 1, nullptr);
  UpdateWindow(w);
  EXPECT_EQ(Pixel(w, 25, 20), GetSysColor(COLOR_APPWORKSPACE));
  HDC dc = GetDC(w);
  SetPixel(dc, 10, 10, RGB(255, 0, 0));
  ReleaseDC(w, dc);
  // Moves the contents 5 right and 3 down, taking the red pixel from (10, 10) to (15, 13).
  ScrollWindow(w, 5, 3, nullptr, nullptr);
  EXPECT_EQ(Pixel(w, 15, 13), RGB(255, 0, 0));
}

}  // namespace
}  // namespace wintest
