// The metafile reader on metafiles made by a small writer here: lines, polygons,
// shapes, arcs and text arrive at the driver table where the records put them.

#include "interchange/MetafileReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interchange/DriverTables.h"
#include "interchange/TranslatorErrors.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/SharedGlobalBlock.h"

namespace {

// Builds small metafiles in memory, reads them and compares the drawing calls that result, as
// strings, with the expected ones. A writer collects records and wraps them in headers. The
// fixture installs recording functions in the driver table and as the text sink, and both append
// to this one log, so the order between shapes and text shows too. The log outlives a read, so it
// has to be cleared before the next. At 72 units per inch a unit becomes 0.013888 and y changes
// sign, so (100, 50) is logged as 1.3888 -0.6944.
std::vector<std::string> gWmfLog;

// Values within 1e-12 of zero, negative zero included, print as "0", so that a negated y of 0
// doesn't appear as "-0" and break a string comparison.
std::string WmfNum(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", std::fabs(v) < 1e-12 ? 0.0 : v);
  return b;
}

std::string WmfBox(const Box2* b) {
  return WmfNum(b->left) + " " + WmfNum(b->top) + " " + WmfNum(b->right) + " " + WmfNum(b->bottom);
}

// The lambdas capture nothing, which is why they write to a log at namespace scope.
void FillWmfRecorder(DriverTable* t) {
  t->NewPath = [] { gWmfLog.push_back("NewPath"); };
  t->MoveTo = [](const Point3* p) { gWmfLog.push_back("MoveTo " + WmfNum(p->x) + " " + WmfNum(p->y)); };
  t->LineTo = [](const Point3* p) { gWmfLog.push_back("LineTo " + WmfNum(p->x) + " " + WmfNum(p->y)); };
  t->EndPath = [] { gWmfLog.push_back("EndPath"); };
  t->Ellipse = [](const Box2* b) { gWmfLog.push_back("Ellipse " + WmfBox(b)); };
  t->Rectangle = [](const Box2* b) { gWmfLog.push_back("Rectangle " + WmfBox(b)); };
  t->Arc = [](const Box2* b, double s, double w) {
    gWmfLog.push_back("Arc " + WmfNum(b->left) + " " + WmfNum(b->top) + " " + WmfNum(b->right) + " " +
                      WmfNum(b->bottom) + " " + WmfNum(s) + " " + WmfNum(w));
  };
}

void WmfText(const char* face, double size, const Point3& at, const char* text) {
  gWmfLog.push_back(std::string("Text ") + face + " " + WmfNum(size) + " " + WmfNum(at.x) + " " + WmfNum(at.y) + " " +
                    text);
}

// An independent writer of metafile records.
class WmfWriter {
 public:
  explicit WmfWriter(int unitsPerInch) : upi_(unitsPerInch) {}
  // The size counts 16-bit words and includes its own two and the function word, so two parameters
  // give 5. Parameters are written in the order given, and for many records that is y before x.
  // Negative values keep their two's complement bits.
  WmfWriter& Record(uint16_t function, const std::vector<int16_t>& words) {
    Long(static_cast<uint32_t>(3 + words.size()), records_);
    Word(function, records_);
    for (int16_t w : words) Word(static_cast<uint16_t>(w), records_);
    return *this;
  }
  // A record of raw bytes after the function (padded to whole words by the caller).
  WmfWriter& Raw(uint16_t function, const std::vector<uint8_t>& bytes) {
    // The division drops an odd last byte, so an unpadded record would claim less than it holds.
    Long(static_cast<uint32_t>(3 + bytes.size() / 2), records_);
    Word(function, records_);
    records_.insert(records_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Puts the file together: a 22-byte placeable header if the units per inch are above 0, the
  // 18-byte standard header, then the records.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    if (upi_ > 0) {
      Long(0x9AC6CDD7u, out);
      Word(0, out);
      for (int i = 0; i < 4; ++i) Word(0, out);
      Word(static_cast<uint16_t>(upi_), out);
      Long(0, out);
      Word(0, out);
    }
    // The end record goes into a copy, so Bytes() can be called again, or more records added,
    // without an end record in the middle.
    std::vector<uint8_t> records = records_;
    Long(3, records);  // the end record
    Word(0, records);
    Word(1, out);
    Word(9, out);
    Word(0x300, out);
    // The size is in words: 9 for the standard header plus the records with the end record. The
    // placeable header isn't counted.
    Long(static_cast<uint32_t>(9 + records.size() / 2), out);
    Word(0, out);
    Long(0, out);
    Word(0, out);
    out.insert(out.end(), records.begin(), records.end());
    return out;
  }

 private:
  // Low byte first, whatever the byte order of the machine running the test.
  static void Word(uint16_t v, std::vector<uint8_t>& out) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  static void Long(uint32_t v, std::vector<uint8_t>& out) {
    Word(static_cast<uint16_t>(v & 0xFFFF), out);
    Word(static_cast<uint16_t>(v >> 16), out);
  }
  int upi_;
  std::vector<uint8_t> records_;
};

class MetafileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemInit();
    ErrInit();
    ResetRealGlobalBlock();
    ResetDriverTables();
    gWmfLog.clear();
    // The recorder must be in the table before a read draws anything. Text doesn't pass through
    // this table, so it needs the sink set below.
    InstallDriverTable(DriverTableOf(DriverKind::kWmfBuilder), FillWmfRecorder);
    SelectWmfImportBuilder();
    previousSink_ = SetMetafileTextSink(WmfText);
  }
  void TearDown() override {
    // Puts back the sink found in SetUp, so later tests don't write to this log. The error and
    // memory services then stop in the reverse of their starting order.
    SetMetafileTextSink(previousSink_);
    ResetDriverTables();
    ErrQuit();
    MemQuit();
  }
  // Returns a copy of the log holding this read alone, so one test can read several metafiles in
  // turn.
  std::vector<std::string> Read(const WmfWriter& w) {
    gWmfLog.clear();
    const auto bytes = w.Bytes();
    ReadMetafile(bytes.data(), bytes.size());
    return gWmfLog;
  }
  MetafileTextSink previousSink_ = nullptr;
};

using Log = std::vector<std::string>;

TEST_F(MetafileReaderTest, APlaceableFileScalesByItsUnitsPerInch) {
  WmfWriter w(1440);
  w.Record(0x0214, {0, 0}).Record(0x0213, {720, 1440});  // y before x
  // 1440 units make 72 points; 72 x 0.013888 = 0.999936.
  EXPECT_EQ(Read(w), (Log{"MoveTo 0 0", "LineTo 0.999936 -0.499968"}));
}

TEST_F(MetafileReaderTest, PolygonsAndPolylinesArePathsOfTheirPoints) {
  WmfWriter w(72);
  // Here a point count comes first and the points are x before y, unlike in the move and line
  // records. The expected path has no line back to its first point.
  w.Record(0x0324, {3, 0, 0, 100, 0, 100, 50});
  w.Record(0x0325, {2, 10, 20, 30, 40});
  // Two polygons, their point counts 4 and 5, then the nine points in one run.
  w.Record(0x0538, {2, 4, 5, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 2, 0, 2, 2, 0, 2, 0, 0});
  const Log log = Read(w);
  const Log want = {"NewPath", "MoveTo 0 0", "LineTo 1.3888 0", "LineTo 1.3888 -0.6944", "EndPath",
                    "NewPath", "MoveTo 0.13888 -0.27776", "LineTo 0.41664 -0.55552", "EndPath"};
  // Stops the test if the log is too short, since the range below would otherwise run past its
  // end.
  ASSERT_GE(log.size(), want.size());
  EXPECT_EQ(Log(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
  // The poly-polygon's two paths of 4 and 5 points.
  int paths = 0, points = 0;
  std::vector<int> perPath;
  for (size_t i = want.size(); i < log.size(); ++i) {
    if (log[i] == "NewPath") {
      ++paths;
      perPath.push_back(0);
    } else if (log[i].rfind("MoveTo", 0) == 0 || log[i].rfind("LineTo", 0) == 0) {
      ++perPath.back();
      ++points;
    }
  }
  EXPECT_EQ(paths, 2);
  EXPECT_EQ(perPath, (std::vector<int>{4, 5}));
}

TEST_F(MetafileReaderTest, ShapesBetweenAMoveAndALineLeaveTheCurrentPoint) {
  WmfWriter w(72);
  // The move is expected again right before the final line, because the polyline and shapes in
  // between must not change where that line starts.
  w.Record(0x0214, {0, 100});                   // MoveTo (100, 0)
  w.Record(0x0325, {2, 5, 5, 7, 7});           // a polyline
  w.Record(0x0418, {50, 40, 10, 20});          // Ellipse: bottom, right, top, left
  w.Record(0x041B, {50, 40, 10, 20});          // Rectangle
  w.Record(0x0213, {100, 100});                // LineTo (100, 100)
  const Log log = Read(w);
  const Log tail(log.end() - 4, log.end());
  EXPECT_EQ(tail, (Log{"Ellipse 0.27776 -0.13888 0.55552 -0.6944", "Rectangle 0.27776 -0.13888 0.55552 -0.6944",
                       "MoveTo 1.3888 0", "LineTo 1.3888 -1.3888"}));
}

// The edges come as top, bottom, left, right. With corners of size 0 the arcs shrink to the four
// corner points but are still sent, with a sweep of 90.
TEST_F(MetafileReaderTest, ARoundRectOfNoCornerIsFourEdgesAndFourEmptyArcs) {
  WmfWriter w(72);
  w.Record(0x061C, {0, 0, 100, 200, 0, 0});  // corner h, w, bottom, right, top, left
  const Log log = Read(w);
  const Log want = {"MoveTo 0 0",        "LineTo 2.7776 0",       "MoveTo 0 -1.3888",    "LineTo 2.7776 -1.3888",
                    "MoveTo 0 0",        "LineTo 0 -1.3888",      "MoveTo 2.7776 0",     "LineTo 2.7776 -1.3888",
                    "Arc 0 0 0 0 -90 90", "Arc 2.7776 0 2.7776 0 0 90", "Arc 0 -1.3888 0 -1.3888 180 90",
                    "Arc 2.7776 -1.3888 2.7776 -1.3888 90 90"};
  EXPECT_EQ(log, want);
}

TEST_F(MetafileReaderTest, AnArcRunsCounterClockwiseFromItsStartToItsEnd) {
  WmfWriter w(72);
  // End (50, 0) at the top, start (100, 50) at the right, box (0, 0)-(100, 100).
  w.Record(0x0817, {0, 50, 50, 100, 100, 100, 0, 0});
  // On the page (y up) the arc starts east and turns a quarter counter-clockwise:
  // 90 degrees clockwise from the top, a sweep of -90.
  EXPECT_EQ(Read(w), (Log{"Arc 0 0 1.3888 -1.3888 90 -90"}));
  WmfWriter chord(72);
  // The same words as a chord give the same arc plus the straight line from its start to its end.
  chord.Record(0x0830, {0, 50, 50, 100, 100, 100, 0, 0});
  EXPECT_EQ(Read(chord), (Log{"Arc 0 0 1.3888 -1.3888 90 -90", "MoveTo 1.3888 -0.6944", "LineTo 0.6944 0"}));
}

TEST_F(MetafileReaderTest, TextTakesTheLastFontAndSkipsThePaddingOfOddTexts) {
  WmfWriter w(72);
  std::vector<uint8_t> font(18, 0);
  // The two bytes form 0xFFDC, which is -36, and 36 x 0.013888 = 0.499968.
  font[0] = static_cast<uint8_t>(-36 & 0xFF);  // height -36: a negative height stays a height of 36
  font[1] = 0xFF;
  const std::string face = "Arial";
  font.insert(font.end(), face.begin(), face.end());
  // The name field is 32 bytes filled with zeros, which makes the record 50 bytes, a whole number
  // of words.
  font.resize(18 + 32, 0);
  w.Raw(0x02FB, font);
  // "Hi!" (odd, one padding byte) at (10, 20); "Ok" (even) at (30, 40).
  w.Raw(0x0521, {3, 0, 'H', 'i', '!', 0, 20, 0, 10, 0});
  w.Raw(0x0521, {2, 0, 'O', 'k', 40, 0, 30, 0});
  EXPECT_EQ(Read(w), (Log{"Text Arial 0.499968 0.13888 -0.27776 Hi!", "Text Arial 0.499968 0.41664 -0.55552 Ok"}));
}

TEST_F(MetafileReaderTest, ViewportAndWindowExtentsSetTheFactors) {
  WmfWriter w(72);
  w.Record(0x020E, {0, 0});        // viewport extent (0, 0)
  // With a viewport extent of 0 the factors are still 1 in size and take the sign of the window
  // extent, so x 10 becomes -10.
  w.Record(0x020C, {100, -100});   // window extent x -100, y 100: factors -1, 1
  w.Record(0x0214, {10, 10}).Record(0x0213, {20, 20});
  EXPECT_EQ(Read(w), (Log{"MoveTo -0.13888 -0.13888", "LineTo -0.27776 -0.27776"}));
  WmfWriter half(72);
  // 50 / 100 gives a factor of 0.5, so 100 units become 50 points, or 0.6944.
  half.Record(0x020E, {50, 50}).Record(0x020C, {100, 100});
  half.Record(0x0214, {0, 0}).Record(0x0213, {100, 100});
  EXPECT_EQ(Read(half), (Log{"MoveTo 0 0", "LineTo 0.6944 -0.6944"}));
}

TEST_F(MetafileReaderTest, AnUnknownRecordIsReportedAndEndsTheRead) {
  ErrRecord seen{};
  // The reporter gets the address of a local variable, so it must be removed before the test
  // returns.
  ErrSetReporter(
      [](int32_t errClass, const ErrRecord& r, void* context) {
        if (errClass == kErrTranslator) {
          *static_cast<ErrRecord*>(context) = r;
        }
        return true;
      },
      &seen);
  WmfWriter w(72);
  // The last line record never reaches the log, which shows that reading stopped at the unknown
  // function.
  w.Record(0x0214, {0, 0}).Record(0x0213, {10, 10}).Record(0x7777, {1}).Record(0x0213, {20, 20});
  EXPECT_EQ(Read(w), (Log{"MoveTo 0 0", "LineTo 0.13888 -0.13888"}));
  EXPECT_EQ(seen.code, kTransErrMetafileRecord);
  // The error went to the reporter and isn't left pending afterwards.
  EXPECT_EQ(ErrGet(kErrTranslator), 0);
  ErrSetReporter(nullptr, nullptr);
}

TEST_F(MetafileReaderTest, ARecordOfNoSizeEndsTheReadInsteadOfLooping) {
  WmfWriter w(72);
  w.Record(0x0214, {0, 0}).Record(0x0213, {10, 10});
  std::vector<uint8_t> bytes = w.Bytes();
  // Shrink the LineTo's size word to 0; the size of the whole stays.
  const size_t lineAt = 22 + 18 + 10;
  bytes[lineAt] = 0;
  gWmfLog.clear();
  ReadMetafile(bytes.data(), bytes.size());
  // Even the move is missing, because it is passed on only when a line follows it.
  EXPECT_EQ(gWmfLog, Log{});
  // A cut-off file reads what is there.
  const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 45);
  ReadMetafile(cut.data(), cut.size());
}

TEST_F(MetafileReaderTest, CountsBeyondTheRecordReadOnlyWhatTheRecordHolds) {
  WmfWriter w(72);
  // 30000 polygons of 30000 points claimed; the record holds one polygon of 2 points.
  w.Record(0x0538, {30000, 2, 0, 0, 10, 10});
  w.Record(0x0325, {30000, 10, 20});  // a polyline claiming 30000 points, holding 1
  w.Record(0x0214, {0, 0}).Record(0x0213, {10, 10});
  const Log log = Read(w);
  // A loose limit: the claimed counts would give thousands of entries.
  EXPECT_LE(log.size(), 30u);
  // The records after the false counts still arrive, so the next record is found by the record
  // size and not by the claimed count.
  EXPECT_EQ(Log(log.end() - 2, log.end()), (Log{"MoveTo 0 0", "LineTo 0.13888 -0.13888"}));
}

// A missing file returns 0, draws nothing and leaves no translator error pending.
TEST_F(MetafileReaderTest, AFileThatCannotBeOpenedGivesNothing) {
  EXPECT_EQ(ImportMetafile("/nonexistent/zentora.wmf"), 0);
  EXPECT_TRUE(gWmfLog.empty());
  EXPECT_EQ(ErrGet(kErrTranslator), 0);
}

}  // namespace
