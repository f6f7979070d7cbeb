// Font and picture files from outside: sizes stay bounded, caches stay bounded, and a
// failed allocation fails the call instead of ending the program.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/platform/AllocationProbe.h"
#include "tests/platform/win/GdiFixture.h"

namespace wintest {
namespace {

using testprobe::Probe;
using testprobe::ProbeScope;

// A TrueType face in a few hundred bytes: every character is the same box glyph.
struct FaceShape {
  uint16_t unitsPerEm;
  int16_t ascent;
  int16_t descent;  // positive, below the base line
  int16_t boxSize;  // the glyph's box, from the origin
  uint16_t advance;
};

class Bytes {
 public:
  void U16(uint32_t v) {
    b_.push_back(static_cast<uint8_t>(v >> 8));
    b_.push_back(static_cast<uint8_t>(v));
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  void Tag(const char* t) { b_.insert(b_.end(), t, t + 4); }
  void Zeros(size_t n) { b_.insert(b_.end(), n, 0); }
  std::vector<uint8_t>& data() { return b_; }

 private:
  std::vector<uint8_t> b_;
};

std::vector<uint8_t> MakeFace(const FaceShape& f) {
  std::vector<std::pair<const char*, std::vector<uint8_t>>> tables;
  const uint16_t glyphs = 2;
  {  // cmap: format 6, the printable ASCII row on glyph 1
    Bytes t;
    t.U16(0);
    t.U16(1);
    t.U16(3);
    t.U16(1);
    t.U32(12);
    t.U16(6);
    t.U16(10 + 2 * 95);
    t.U16(0);
    t.U16(0x20);
    t.U16(95);
    for (int i = 0; i < 95; ++i) t.U16(1);
    tables.push_back({"cmap", t.data()});
  }
  std::vector<uint8_t> glyph;
  {  // glyf: one contour, the box
    Bytes t;
    t.U16(1);
    t.U16(0);
    t.U16(0);
    t.U16(static_cast<uint16_t>(f.boxSize));
    t.U16(static_cast<uint16_t>(f.boxSize));
    t.U16(3);  // last point of the contour
    t.U16(0);  // no instructions
    for (int i = 0; i < 4; ++i) t.data().push_back(0x01);  // on the curve, 16-bit deltas
    const int16_t s = f.boxSize;
    for (int16_t dx : {int16_t{0}, int16_t{0}, s, int16_t{0}}) t.U16(static_cast<uint16_t>(dx));
    for (int16_t dy : {int16_t{0}, s, int16_t{0}, static_cast<int16_t>(-s)}) t.U16(static_cast<uint16_t>(dy));
    glyph = t.data();
    std::vector<uint8_t> both = glyph;
    both.insert(both.end(), glyph.begin(), glyph.end());
    tables.push_back({"glyf", both});
  }
  {  // head
    Bytes t;
    t.U32(0x00010000);
    t.U32(0x00010000);
    t.U32(0);
    t.U32(0x5F0F3CF5);
    t.U16(0x000B);
    t.U16(f.unitsPerEm);
    t.Zeros(16);
    t.U16(0);
    t.U16(0);
    t.U16(static_cast<uint16_t>(f.boxSize));
    t.U16(static_cast<uint16_t>(f.boxSize));
    t.U16(0);
    t.U16(8);
    t.U16(2);
    t.U16(0);  // short offsets in loca
    t.U16(0);
    tables.push_back({"head", t.data()});
  }
  {  // hhea
    Bytes t;
    t.U32(0x00010000);
    t.U16(static_cast<uint16_t>(f.ascent));
    t.U16(static_cast<uint16_t>(-f.descent));
    t.U16(0);
    t.U16(f.advance);
    t.U16(0);
    t.U16(0);
    t.U16(static_cast<uint16_t>(f.boxSize));
    t.U16(1);
    t.U16(0);
    t.Zeros(12);  // caret offset, reserved, metric data format
    t.U16(glyphs);
    tables.push_back({"hhea", t.data()});
  }
  {  // hmtx
    Bytes t;
    for (int i = 0; i < glyphs; ++i) {
      t.U16(f.advance);
      t.U16(0);
    }
    tables.push_back({"hmtx", t.data()});
  }
  {  // loca
    Bytes t;
    for (int i = 0; i <= glyphs; ++i) t.U16(static_cast<uint32_t>(i * glyph.size() / 2));
    tables.push_back({"loca", t.data()});
  }
  {  // maxp
    Bytes t;
    t.U32(0x00010000);
    t.U16(glyphs);
    t.U16(4);
    t.U16(1);
    t.Zeros(4);
    t.U16(2);
    t.Zeros(16);
    tables.push_back({"maxp", t.data()});
  }
  {  // name: the family
    Bytes t;
    const std::string family = "Probe Face";
    t.U16(0);
    t.U16(1);
    t.U16(18);
    t.U16(3);
    t.U16(1);
    t.U16(0x409);
    t.U16(1);
    t.U16(static_cast<uint32_t>(family.size() * 2));
    t.U16(0);
    for (char c : family) t.U16(static_cast<uint8_t>(c));
    tables.push_back({"name", t.data()});
  }
  {  // OS/2, version 1
    Bytes t;
    t.U16(1);
    t.U16(f.advance / 2);
    t.U16(400);
    t.U16(5);
    t.Zeros(2 + 16 + 4 + 2 + 10 + 16);
    t.Tag("TEST");
    t.U16(0x40);
    t.U16(0x20);
    t.U16(0x7E);
    t.U16(static_cast<uint16_t>(f.ascent));
    t.U16(static_cast<uint16_t>(-f.descent));
    t.U16(0);
    t.U16(static_cast<uint16_t>(f.ascent));
    t.U16(static_cast<uint16_t>(f.descent));
    t.Zeros(8);
    tables.push_back({"OS/2", t.data()});
  }
  std::sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return std::string(a.first) < b.first; });
  Bytes out;
  out.U32(0x00010000);
  out.U16(static_cast<uint32_t>(tables.size()));
  out.U16(128);
  out.U16(3);
  out.U16(static_cast<uint32_t>(tables.size() * 16 - 128));
  size_t offset = 12 + 16 * tables.size();
  for (const auto& [tag, data] : tables) {
    out.Tag(tag);
    out.U32(0);
    out.U32(static_cast<uint32_t>(offset));
    out.U32(static_cast<uint32_t>(data.size()));
    offset += (data.size() + 3) & ~size_t{3};
  }
  for (const auto& [tag, data] : tables) {
    out.data().insert(out.data().end(), data.begin(), data.end());
    out.Zeros(((data.size() + 3) & ~size_t{3}) - data.size());
  }
  return out.data();
}

class FontFileTest : public GdiTestBase {
 protected:
  void TearDown() override {
    if (!file_.empty()) {
      RemoveFontResource(file_.c_str());
      std::remove(file_.c_str());
    }
    GdiTestBase::TearDown();
  }
  // Installs the face and answers a memory DC with it selected at `height`.
  HDC WithFace(const FaceShape& shape, LONG height) {
    file_ = "/tmp/zentora-face-" + std::to_string(::getpid()) + ".ttf";
    const std::vector<uint8_t> bytes = MakeFace(shape);
    std::ofstream(file_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(AddFontResource(file_.c_str()), 1);
    return WithFont("Probe Face", height);
  }
  static HDC WithFont(const char* face, LONG height) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", face);
    const HDC dc = CreateCompatibleDC(0);
    SelectObject(dc, CreateCompatibleBitmap(dc, 64, 64));
    SelectObject(dc, CreateFontIndirect(&lf));
    return dc;
  }
  std::string file_;
};

TEST_F(FontFileTest, ATinyAscentDoesNotMakeAnEnormousEm) {
  // 16384 units to the em but an ascent of one unit: the cell height of 2048 pixels
  // would ask for an em of 33 million pixels.
  const HDC dc = WithFace(FaceShape{16384, 1, 0, 8192, 16384}, 2048);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(dc, &tm));
  ASSERT_LE(tm.tmAveCharWidth, 2048);
  ASSERT_LE(tm.tmMaxCharWidth, 2048);
  int32_t width = 0;
  ASSERT_TRUE(GetCharWidth(dc, 'A', 'A', &width));
  EXPECT_EQ(width, 2048);
  {
    ProbeScope scope;
    EXPECT_TRUE(TextOut(dc, 0, 0, "AB", 2));
    EXPECT_LT(Probe().largest, size_t{16} << 20);
  }
  DeleteDC(dc);
}

TEST_F(FontFileTest, AGlyphFarLargerThanItsEmDrawsNoInk) {
  // A box of 32000 units in a 1024-unit em: about 31000 pixels square at this size.
  const HDC dc = WithFace(FaceShape{1024, 800, 200, 32000, 1024}, -1000);
  {
    ProbeScope scope;
    EXPECT_TRUE(TextOut(dc, 0, 0, "A", 1));
    EXPECT_LT(Probe().largest, size_t{16} << 20);
  }
  int32_t width = 0;
  ASSERT_TRUE(GetCharWidth(dc, 'A', 'A', &width));
  EXPECT_EQ(width, 1000);
  RECT all{0, 0, 64, 64};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  EXPECT_TRUE(TextOut(dc, 0, -2000, "A", 1));  // the box would cover the whole bitmap
  EXPECT_EQ(GetPixel(dc, 10, 10) & 0xFFFFFF, 0xFFFFFFu) << "the oversized glyph left no ink";
  DeleteDC(dc);
}

TEST_F(FontFileTest, KeptGlyphBitmapsStayBounded) {
  // Every printable character at fifty sizes: the glyphs kept must not pile up.
  const int64_t before = Probe().liveBytes;
  int32_t widths[95];
  for (LONG height = 100; height < 600; height += 10) {
    const HDC dc = WithFont("DejaVu Sans", -height);
    ASSERT_TRUE(GetCharWidth(dc, 0x20, 0x7E, widths));
    DeleteDC(dc);
  }
  EXPECT_LT(Probe().liveBytes - before, int64_t{24} << 20);
  // What was dropped is made again on demand.
  const HDC dc = WithFont("DejaVu Sans", -100);
  int32_t again[95];
  ASSERT_TRUE(GetCharWidth(dc, 0x20, 0x7E, again));
  EXPECT_GT(again['W' - 0x20], again['i' - 0x20]);
  DeleteDC(dc);
}

TEST_F(FontFileTest, AFailedAllocationFailsTheCallOnly) {
  const HDC dc = WithFont("DejaVu Sans", -1000);
  SetLastError(0);
  BOOL drawn = TRUE;
  {
    ProbeScope scope(16 << 10);  // every glyph bitmap at this size is larger
    EXPECT_NO_THROW(drawn = TextOut(dc, 0, 0, "W", 1));
  }
  EXPECT_FALSE(drawn);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
  EXPECT_EQ(ErrGet(kErrMemory), kSevFatal);
  ResetErrorHandler(kErrMemory);
  EXPECT_TRUE(TextOut(dc, 0, 0, "W", 1)) << "the next call works again";
  DeleteDC(dc);
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

using PictureFileTest = GdiTestBase;

TEST_F(PictureFileTest, APictureFileTooShortForItsSizeIsRefusedBeforeAllocating) {
  // A PNG whose header claims 8192 x 8192 pixels, with the data of one row.
  const std::string path = "/tmp/zentora-claim-" + std::to_string(::getpid()) + ".png";
  GdiImage tiny;
  tiny.width = 8192;
  tiny.height = 1;
  tiny.pixels.assign(8192, 0xFFFFFF);
  ASSERT_TRUE(GdiSavePng(tiny, path.c_str()));
  std::vector<uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(bytes.size(), 33u);
  bytes[22] = 0x20;  // the height in the header chunk, big-endian: 0x2000
  bytes[23] = 0x00;
  const uint32_t crc = Crc32(bytes.data() + 12, 17);  // the chunk's type and data
  for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  GdiImage out;
  {
    ProbeScope scope;
    EXPECT_FALSE(GdiLoadPng(path.c_str(), &out));
    EXPECT_LT(Probe().largest, size_t{1} << 20);
  }
  // The honest one line still reads.
  tiny.height = 1;
  ASSERT_TRUE(GdiSavePng(tiny, path.c_str()));
  ASSERT_TRUE(GdiLoadPng(path.c_str(), &out));
  EXPECT_EQ(out.width, 8192);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace wintest
