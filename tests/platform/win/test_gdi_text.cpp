// Text: fonts from logical records, text out, draw text, extents, metrics, the
// family enumeration and glyph outlines.

#include <cstring>
#include <set>

#include "GdiFixture.h"

namespace wintest {
namespace {

// Exercises the text calls of GDI on memory, window and screen device contexts. Results are
// checked against a stored picture, against the numbers a sister call gives for the same font, or
// against the pixels captured from a canvas. The fixture builds fonts from a logical record and
// skips its tests when the font files are absent. A font made by a test belongs to that test: it
// is selected, used, replaced by the stock font and then deleted, since a font still selected into
// a context must not be deleted. The outline test passes its buffers to a walker that counts
// contours.
class GdiTextTest : public GdiTestBase {
 protected:
  // The base comes first so that the skip happens on a fixture already set up. A skip raised here
  // keeps the test body from running at all.
  void SetUp() override {
    GdiTestBase::SetUp();
    if (GdiFontFile(false, false, false).empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  }
  // The sign of the height picks its meaning: -16 asks for characters 16 units high, 20 for a
  // whole cell of 20. The caller owns the handle returned.
  static HFONT Font(LONG height, LONG weight = FW_NORMAL, const char* face = "Arial") {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfQuality = PROOF_QUALITY;
    lf.lfPitchAndFamily = 50;  // variable pitch, Swiss
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
  }
};

TEST_F(GdiTextTest, TextMatchesItsGoldenPicture) {
  const HWND w = Canvas(160, 70);
  const HDC dc = GetDC(w);
  const HFONT font = Font(-13);
  const HFONT bold = Font(-13, FW_BOLD);
  SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  // TextOut takes a count, not a terminated string: "Zentora 3D" is 10 characters. The count must
  // change with the text.
  TextOut(dc, 4, 2, "Zentora 3D", 10);
  SelectObject(dc, bold);
  SetTextColor(dc, RGB(0, 0, 160));
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(255, 255, 160));
  // The ampersand is drawn as it stands, since prefixes mean something only to DrawText; it counts
  // among the 13.
  TextOut(dc, 4, 20, "Bold & opaque", 13);
  SelectObject(dc, font);
  // Colour and background mode are state of the context, so they would carry over from the bold
  // line to the centred one.
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  RECT box{0, 40, 160, 70};
  DrawText(dc, "&Centred", -1, &box, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  // Frees the regular font from the context, so that both deletions below can succeed.
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  // Text differs a little between FreeType releases; nothing structural may.
  EXPECT_TRUE(MatchesGolden(Capture(w), "text", 160 * 70 / 50, 64));
  ReleaseDC(w, dc);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_TRUE(DeleteObject(bold));
}

TEST_F(GdiTextTest, MetricsAndExtentsAgree) {
  const HDC dc = CreateCompatibleDC(0);
  const HFONT font = Font(-16);
  SelectObject(dc, font);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(dc, &tm));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  // Internal leading is what the cell has beyond the character height: a cell of 19 for a request
  // of -16 would leave 3.
  EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - 16) << "a negative height is the character height";
  EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
  EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH) << "set for a variable pitch, as documented";
  EXPECT_GT(tm.tmAveCharWidth, 3);
  SIZE one, two;
  ASSERT_TRUE(GetTextExtentPoint32(dc, "Wide", 4, &one));
  ASSERT_TRUE(GetTextExtentPoint32(dc, "WideWide", 8, &two));
  // Holds only while advances are whole pixels and no kerning is applied where the two words meet.
  EXPECT_EQ(two.cx, 2 * one.cx);
  EXPECT_EQ(one.cy, tm.tmHeight);
  int32_t widths[4];
  // The range includes both ends, so W to Z fills exactly four entries, with W at index 0.
  ASSERT_TRUE(GetCharWidth(dc, 'W', 'Z', widths));
  SIZE w1;
  GetTextExtentPoint32(dc, "W", 1, &w1);
  EXPECT_EQ(widths[0], w1.cx);
  // A positive height is the cell height.
  const HFONT cell = Font(20);
  SelectObject(dc, cell);
  GetTextMetrics(dc, &tm);
  EXPECT_NEAR(tm.tmHeight, 20, 1);
  // Fixed-pitch requests get a monospaced face.
  const HFONT mono = Font(-12, FW_NORMAL, "Courier New");
  SelectObject(dc, mono);
  SIZE i, m;
  GetTextExtentPoint32(dc, "iiii", 4, &i);
  GetTextExtentPoint32(dc, "MMMM", 4, &m);
  EXPECT_EQ(i.cx, m.cx);
  char face[LF_FACESIZE];
  GetTextFace(dc, sizeof face, face);
  // The answer is the face really in use, not the "Courier New" that was asked for.
  EXPECT_STREQ(face, "DejaVu Sans Mono");
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  DeleteObject(cell);
  DeleteObject(mono);
  DeleteDC(dc);
}

TEST_F(GdiTextTest, DrawTextMeasuresWrapsAndHandlesPrefixesAndTabs) {
  const HDC dc = CreateCompatibleDC(0);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  RECT r{0, 0, 1000, 0};
  // With DT_CALCRECT nothing is drawn; the rectangle is resized and the height returned. The pair
  // \r\n counts as one break, so there are three lines, not four.
  EXPECT_EQ(DrawText(dc, "one\ntwo\r\nthree", -1, &r, DT_CALCRECT), 3 * tm.tmHeight);
  SIZE three;
  GetTextExtentPoint32(dc, "three", 5, &three);
  // The rectangle shrinks from 1000 to the widest line, and as left is 0 its right edge is that
  // width.
  EXPECT_EQ(r.right, three.cx);
  // The prefix mark takes no room; a doubled one is an ampersand.
  RECT a{0, 0, 1000, 0}, b{0, 0, 1000, 0}, c{0, 0, 1000, 0};
  DrawText(dc, "&File", -1, &a, DT_CALCRECT | DT_SINGLELINE);
  DrawText(dc, "File", -1, &b, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(a.right, b.right);
  DrawText(dc, "a&&b", -1, &c, DT_CALCRECT | DT_SINGLELINE);
  SIZE amp;
  GetTextExtentPoint32(dc, "a&b", 3, &amp);
  EXPECT_EQ(c.right, amp.cx);
  // Word breaks keep every line inside the box.
  RECT wrap{0, 0, 60, 0};
  const int32_t h = DrawText(dc, "several short words to wrap", -1, &wrap, DT_CALCRECT | DT_WORDBREAK);
  // More than one line high shows that a break took place; the width alone would not.
  EXPECT_GT(h, tm.tmHeight);
  EXPECT_LE(wrap.right, 60);
  // Tabs go to stops of eight average characters, or the stop the format names.
  RECT t1{0, 0, 1000, 0};
  DrawText(dc, "a\tb", -1, &t1, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
  SIZE bw;
  GetTextExtentPoint32(dc, "b", 1, &bw);
  // The "a" ends before the first stop, so the tab leads there whatever its width. With an average
  // of 7, the "b" would start at 56.
  EXPECT_EQ(t1.right, 8 * tm.tmAveCharWidth + bw.cx);
  DeleteDC(dc);
  // The tab size of DT_TABSTOP takes the place of the flags in its byte (measuring
  // among them), so it is seen in what is drawn.
  const HWND w = Canvas(400, 30);
  const HDC wdc = GetDC(w);
  RECT t2{0, 0, 400, 30};
  // 20 << 8 is 0x1400, which contains the bit of DT_CALCRECT (0x400). That bit has to be read here
  // as part of the tab size, or nothing would be drawn.
  DrawText(wdc, "\t|", -1, &t2, DT_SINGLELINE | DT_EXPANDTABS | DT_TABSTOP | (20u << 8));
  const GdiImage image = Capture(w);
  int32_t ink = -1;
  // Going column by column makes the first hit the leftmost ink. The break leaves only the inner
  // loop, so the outer one tests ink too; a blank canvas leaves -1 and fails below.
  for (int32_t x = 0; x < 400 && ink < 0; ++x)
    for (int32_t y = 0; y < 30; ++y)
      if (image.At(x, y) != 0xFFFFFF) {
        ink = x;
        break;
      }
  EXPECT_GE(ink, 20 * tm.tmAveCharWidth);
  EXPECT_LT(ink, 20 * tm.tmAveCharWidth + tm.tmAveCharWidth);
  ReleaseDC(w, wdc);
}

TEST_F(GdiTextTest, CentredTextSitsInTheMiddleOfItsBox) {
  const HWND w = Canvas(100, 40);
  const HDC dc = GetDC(w);
  RECT box{0, 0, 100, 40};
  SetBkMode(dc, TRANSPARENT);
  DrawText(dc, "III", -1, &box, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  const GdiImage image = Capture(w);
  // The bounds start inside out, so the first inked pixel sets all four, and x1 stays -1 if there
  // is none.
  int32_t x0 = 100, x1 = -1, y0 = 40, y1 = -1;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 100; ++x)
      if (image.At(x, y) != 0xFFFFFF) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  ASSERT_GE(x1, 0) << "nothing was drawn";
  EXPECT_NEAR((x0 + x1) / 2.0, 50, 3);
  EXPECT_NEAR((y0 + y1) / 2.0, 20, 4);
  ReleaseDC(w, dc);
}

TEST_F(GdiTextTest, FamiliesAreEnumeratedWithTheirType) {
  const HDC dc = GetDC(0);
  struct Seen {
    std::set<std::string> names;
    std::set<std::string> styles;
    DWORD types = 0;
  } seen;
  // A lambda without captures converts to a plain callback pointer, so the results travel through
  // the LPARAM.
  auto collect = [](const LOGFONT* lf, const TEXTMETRIC*, DWORD type, LPARAM p) -> int32_t {
    auto* s = reinterpret_cast<Seen*>(p);
    s->names.insert(lf->lfFaceName);
    // The cast works because ENUMLOGFONT begins with a LOGFONT and the enumeration hands over the
    // larger record.
    s->styles.insert(reinterpret_cast<const ENUMLOGFONT*>(lf)->elfStyle);
    s->types |= type;
    return 1;
  };
  EXPECT_EQ(EnumFontFamilies(dc, nullptr, collect, reinterpret_cast<LPARAM>(&seen)), 1);
  EXPECT_TRUE(seen.names.count("DejaVu Sans"));
  EXPECT_TRUE(seen.names.count("DejaVu Serif"));
  // The types are combined with OR, so equality means that no other type was reported.
  EXPECT_EQ(seen.types, TRUETYPE_FONTTYPE);
  // Without this the names of the first walk would still be in the set.
  seen = Seen{};
  // A named family is matched without regard to case and reported once for each style.
  EnumFontFamilies(dc, "dejavu sans", collect, reinterpret_cast<LPARAM>(&seen));
  EXPECT_EQ(seen.names, std::set<std::string>{"DejaVu Sans"});
  EXPECT_EQ(seen.styles, (std::set<std::string>{"Regular", "Bold"}));
  // A callback that answers 0 stops the walk.
  int32_t calls = 0;
  auto stop = [](const LOGFONT*, const TEXTMETRIC*, DWORD, LPARAM p) -> int32_t {
    ++*reinterpret_cast<int32_t*>(p);
    return 0;
  };
  EXPECT_EQ(EnumFontFamilies(dc, nullptr, stop, reinterpret_cast<LPARAM>(&calls)), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(AddFontResource("/no/such/ZTX.FON"), 0);
  ReleaseDC(0, dc);
}

// Walks a GGO_NATIVE buffer; answers the contours, or -1 when its records do not
// add up.
int32_t Contours(const std::vector<uint8_t>& buf, bool* curves) {
  size_t at = 0;
  int32_t n = 0;
  while (at < buf.size()) {
    if (at + sizeof(TTPOLYGONHEADER) > buf.size()) return -1;
    TTPOLYGONHEADER h;
    std::memcpy(&h, buf.data() + at, sizeof h);
    // cb counts the header and its curves. Refusing a value below the header size also keeps a
    // zero from looping for ever.
    if (h.dwType != TT_POLYGON_TYPE || h.cb < sizeof h || at + h.cb > buf.size()) return -1;
    size_t c = at + sizeof h;
    while (c < at + h.cb) {
      WORD type, count;
      std::memcpy(&type, buf.data() + c, 2);
      std::memcpy(&count, buf.data() + c + 2, 2);
      if ((type != TT_PRIM_LINE && type != TT_PRIM_QSPLINE) || count == 0) return -1;
      // Only ever set, never cleared, so the caller has to start it at false.
      if (type == TT_PRIM_QSPLINE) *curves = true;
      // Two WORDs come before the points: with 8 bytes to a POINTFX, a line of 3 points takes 4 +
      // 24 = 28.
      c += 4 + count * sizeof(POINTFX);
    }
    if (c != at + h.cb) return -1;
    at += h.cb;
    ++n;
  }
  return n;
}

TEST_F(GdiTextTest, GlyphOutlinesComeInTheNativeForm) {
  const HDC dc = GetDC(0);
  const HFONT font = Font(-100);
  SelectObject(dc, font);
  MAT2 identity;
  identity.eM11.value = 1;
  identity.eM22.value = 1;
  struct Case {
    char ch;
    int32_t contours;
    bool curves;
  };
  // The contours are outlines plus holes: O has one hole, B two, and the dot of i is an outline of
  // its own.
  for (const Case& c : {Case{'O', 2, true}, Case{'I', 1, false}, Case{'i', 2, false}, Case{'B', 3, true}}) {
    SCOPED_TRACE(c.ch);
    GLYPHMETRICS gm;
    // A null buffer of size 0 asks only for the number of bytes needed.
    const DWORD need = GetGlyphOutline(dc, static_cast<UINT>(c.ch), GGO_NATIVE, &gm, 0, nullptr, &identity);
    ASSERT_NE(need, GDI_ERROR);
    ASSERT_GT(need, 0u);
    std::vector<uint8_t> buf(need);
    EXPECT_EQ(GetGlyphOutline(dc, static_cast<UINT>(c.ch), GGO_NATIVE, &gm, need - 1, buf.data(), &identity),
              GDI_ERROR)
        << "a short buffer is refused";
    ASSERT_EQ(GetGlyphOutline(dc, static_cast<UINT>(c.ch), GGO_NATIVE, &gm, need, buf.data(), &identity), need);
    bool curves = false;
    EXPECT_EQ(Contours(buf, &curves), c.contours);
    EXPECT_EQ(curves, c.curves);
    // y grows upwards: capitals stand above the baseline.
    EXPECT_GT(gm.gmptGlyphOrigin.y, 50);
    EXPECT_GT(gm.gmCellIncX, 0);
  }
  GLYPHMETRICS gm;
  // A space has no outline, which is a size of 0 and not an error.
  EXPECT_EQ(GetGlyphOutline(dc, ' ', GGO_NATIVE, &gm, 0, nullptr, &identity), 0u);
  EXPECT_EQ(GetGlyphOutline(dc, 'A', 99, &gm, 0, nullptr, &identity), GDI_ERROR);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  ReleaseDC(0, dc);
}

}  // namespace
}  // namespace wintest
