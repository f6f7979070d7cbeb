/*
 * Checks the stream form of a curve record by writing curves to memory streams, reading them back
 * and comparing with golden files. The fixture carries the data both ways: one helper makes given
 * bytes the current input, the other returns what the writer produced. Refused input, whether cut
 * short, out of range or not finite, must answer a null handle, post an error and leave the number
 * of live handles as it was. The error state outlives a read, so the loops over bad input reset it
 * before the next case.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CurveTestSupport.h"
#include "curves/CurveDataRecord.h"
#include "curves/CurveEdit.h"

namespace {

// A file that cannot be opened gives an empty vector rather than an error, so the golden size is
// asserted in the first test. Binary mode keeps the bytes from newline translation.
std::vector<uint8_t> ReadGolden(const char* name) {
  std::ifstream in(std::string(ZENTORA_SOURCE_DIR) + "/tests/curves/data/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Three points with a right angle at the middle one. As cubics they become two segments, so 7
// points with one corner at 0.5.
const double kLShape[] = {0, 0, 0, 3, 0, 0, 3, 3, 0};

class CurveDataRecordTest : public CurveTest {
 protected:
  // A memory stream holding the bytes, current for reading.
  void Feed(const std::vector<uint8_t>& bytes) {
    // A failed ASSERT leaves this helper but not the test that called it.
    const int32_t s = NewStream(kStreamMemory);
    ASSERT_GT(s, 0);
    SetOutputStream(s);
    if (!bytes.empty()) {
      ASSERT_EQ(WriteBytes(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
    }
    // The output is detached before the stream is rewound and made the input. Without the rewind,
    // reading would start behind the bytes just written.
    SetOutputStream(-1);
    RewindStream(s);
    SetInputStream(s);
  }

  std::vector<uint8_t> Written(const CurveData& rec) {
    const int32_t s = NewStream(kStreamMemory);
    SetOutputStream(s);
    EXPECT_EQ(WriteCurveDataRecord(rec), 0);
    SetOutputStream(-1);
    int32_t length = 0;
    const uint8_t* data = GetStreamData(s, &length);
    return std::vector<uint8_t>(data, data + length);
  }

  static std::vector<uint8_t> Longs(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> out(values.size() * 4);
    size_t i = 0;
    // Values go out in the byte order of the host, four bytes each.
    for (int32_t v : values) std::memcpy(out.data() + 4 * i++, &v, 4);
    return out;
  }
};

}  // namespace

TEST_F(CurveDataRecordTest, VersionTwoRecordMatchesGoldenBytes) {
  const MemHandle h = Own(StraightBezierThroughPoints(kLShape, 3));
  const std::vector<uint8_t> golden = ReadGolden("curve_record_v2.bin");
  // 200 bytes are six longs (24), one corner (8) and 7 points of 3 reals (168).
  ASSERT_EQ(golden.size(), 200u);
  EXPECT_EQ(Written(Rec(h)), golden);
}

TEST_F(CurveDataRecordTest, ReadingKeepsPointsAndCornersOnly) {
  const std::vector<uint8_t> golden = ReadGolden("curve_record_v2.bin");
  Feed(golden);
  const MemHandle h = Own(ReadCurveDataRecord());
  ASSERT_NE(h, 0u);
  const CurveData rec = Rec(h);
  // The size for 7 points of 3 reals alone: a record that was read has no room for a joint table
  // yet.
  EXPECT_EQ(MemHandleSize(h), CurveDataSize(7, 3));
  EXPECT_EQ(rec.Degree(), 3);
  EXPECT_EQ(rec.Count(), 7);
  EXPECT_EQ(rec.Dimension(), 3);
  EXPECT_EQ(rec.Flags(), 0);  // the straight flag is not stored
  EXPECT_EQ(rec.JointFlag(), 0);
  EXPECT_EQ(rec.CornerCapacity(), 1);
  EXPECT_EQ(Corners(h), (std::vector<double>{0.5}));
  EXPECT_EQ(rec.Point(6)[1], 3.0);
  EXPECT_EQ(Written(rec), golden);
}

TEST_F(CurveDataRecordTest, VersionOneReadsWithoutCorners) {
  Feed(ReadGolden("curve_record_v1.bin"));
  const MemHandle h = Own(ReadCurveDataRecord());
  ASSERT_NE(h, 0u);
  const CurveData rec = Rec(h);
  EXPECT_EQ(rec.CornerCount(), 0);
  // No corners means no list at all, not an empty one.
  EXPECT_EQ(rec.CornerHandle(), 0u);
  EXPECT_EQ(rec.Count(), 4);
  EXPECT_EQ(rec.Point(1)[1], 2.0);
  EXPECT_EQ(rec.Point(3)[0], 4.0);
  EXPECT_FALSE(ErrAnyPending());
}

TEST_F(CurveDataRecordTest, ShortStreamsAreRefusedAtEveryLength) {
  const std::vector<uint8_t> golden = ReadGolden("curve_record_v2.bin");
  // Steps of four end at each long and also in the middle of each real. The full length is left
  // out, since that one must succeed.
  for (size_t cut = 0; cut < golden.size(); cut += 4) {
    Feed(std::vector<uint8_t>(golden.begin(), golden.begin() + static_cast<long>(cut)));
    // Taken after Feed, so what the stream itself holds does not enter the comparison.
    const int32_t live = MemGetStats().liveHandles;
    EXPECT_EQ(ReadCurveDataRecord(), 0u) << cut;
    EXPECT_TRUE(ErrAnyPending()) << cut;
    ResetErrorHandler(18);
    EXPECT_EQ(MemGetStats().liveHandles, live) << cut;
  }
}

TEST_F(CurveDataRecordTest, CountsThatCannotBeRightAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The longs are version, rational flag, degree, count, dimension and, from version 2 on, the
  // corner count. A count fits when count - 1 is a multiple of the degree: 5 points at degree 3
  // leave 4 and fail. 40000 leaves 39999 = 3 * 13333 and -2 leaves -3, so those two need the range
  // test to be refused.
  const std::vector<Case> cases = {
      {"version 0", Longs({0, 0, 3, 4, 3})},
      {"version 3", Longs({3, 0, 3, 4, 3, 0})},
      {"degree 4", Longs({2, 0, 4, 5, 3, 0})},
      {"negative degree", Longs({2, 0, -1, 4, 3, 0})},
      {"dimension 0", Longs({2, 0, 3, 4, 0, 0})},
      {"dimension 5", Longs({2, 0, 3, 4, 5, 0})},
      {"count off the segments", Longs({2, 0, 3, 5, 3, 0})},
      {"negative count", Longs({2, 0, 3, -2, 3, 0})},
      {"count beyond 16 bits", Longs({2, 0, 3, 40000, 3, 0})},
      {"rational with one real", Longs({2, 1, 1, 2, 1, 0})},
      {"negative corners", Longs({2, 0, 3, 7, 3, -1})},
      {"corners beyond 16 bits", Longs({2, 0, 3, 7, 3, 0x10000})},
  };
  for (const Case& c : cases) {
    Feed(c.bytes);
    const int32_t live = MemGetStats().liveHandles;
    EXPECT_EQ(ReadCurveDataRecord(), 0u) << c.what;
    EXPECT_TRUE(ErrGet(18)) << c.what;
    ResetErrorHandler(18);
    EXPECT_EQ(MemGetStats().liveHandles, live) << c.what;
  }
}

TEST_F(CurveDataRecordTest, CornersTheEditsLeaveReadBack) {
  // Corners at an end joint, and more corners than inner joints: what the writer
  // makes after a corner is added at parameter 0 or a joint beside a corner goes.
  const double zigzag[] = {0, 0, 0, 3, 0, 0, 3, 3, 0, 6, 3, 0};
  struct Case {
    const char* what;
    const double* points;
    int32_t count;
    std::vector<double> added;  // corner parameters added before the write
    int32_t deleteJoint;        // point index of a joint deleted before, or -1
  };
  // The L shape already has a corner at 0.5, so adding 0 and 1 makes three corners for one inner
  // joint. The zigzag has 10 points with joints at 0, 3, 6 and 9; deleting 6 leaves one inner
  // joint.
  const std::vector<Case> cases = {
      {"one segment, corner at 0", kLShape, 2, {0.0}, -1},
      {"corners at both ends", kLShape, 3, {0.0, 1.0}, -1},
      {"joint beside a corner deleted", zigzag, 4, {0.0}, 6},
  };
  for (const Case& c : cases) {
    const MemHandle h = Own(StraightBezierThroughPoints(c.points, c.count));
    ASSERT_NE(h, 0u) << c.what;
    for (double p : c.added) AddCornerParam(Rec(h), p);
    if (c.deleteJoint >= 0) DeleteCurveJoint(Rec(h), c.deleteJoint);
    const CurveData rec = Rec(h);
    // Makes sure the case really has more corners than inner joints; otherwise the round trip
    // would prove nothing.
    ASSERT_GT(rec.CornerCount(), std::max(rec.Segments() - 1, 0)) << c.what;
    const std::vector<uint8_t> bytes = Written(rec);
    Feed(bytes);
    const MemHandle back = Own(ReadCurveDataRecord());
    ASSERT_NE(back, 0u) << c.what;
    EXPECT_FALSE(ErrAnyPending()) << c.what;
    EXPECT_EQ(Corners(back), Corners(h)) << c.what;
    EXPECT_EQ(Written(Rec(back)), bytes) << c.what;
  }
}

TEST_F(CurveDataRecordTest, ValuesThatAreNotNumbersAreRefused) {
  const std::vector<uint8_t> golden = ReadGolden("curve_record_v2.bin");
  // Golden layout: six longs, one corner real at 24, then 7 points of 3 reals.
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    size_t offset;
    double value;
  } cases[] = {
      {"NaN corner", 24, std::nan("")},
      {"NaN point", 32 + 8 * 4, std::nan("")},
      {"infinite point", 32 + 8 * 20, inf},
      {"negative infinite point", 32, -inf},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = golden;
    std::memcpy(bytes.data() + c.offset, &c.value, 8);
    Feed(bytes);
    const int32_t live = MemGetStats().liveHandles;
    EXPECT_EQ(ReadCurveDataRecord(), 0u) << c.what;
    EXPECT_TRUE(ErrGet(18)) << c.what;
    ResetErrorHandler(18);
    EXPECT_EQ(MemGetStats().liveHandles, live) << c.what;
  }
  // Huge but finite coordinates are numbers like any other.
  std::vector<uint8_t> bytes = golden;
  const double huge = 1e300;
  std::memcpy(bytes.data() + 32 + 8 * 4, &huge, 8);
  Feed(bytes);
  EXPECT_NE(Own(ReadCurveDataRecord()), 0u);
  EXPECT_FALSE(ErrAnyPending());
}

TEST_F(CurveDataRecordTest, ReadingWithoutMemoryPosts) {
  Feed(ReadGolden("curve_record_v2.bin"));
  const int32_t live = MemGetStats().liveHandles;
  MemSetTest(1);
  MemSetFailure(1, 0.0);  // the corner list is had, the curve handle is not
  EXPECT_EQ(ReadCurveDataRecord(), 0u);
  MemSetTest(0);
  EXPECT_EQ(ToolError(), 3);
  // The corner list was allocated before the failure, so an equal count shows that the reader gave
  // it back.
  EXPECT_EQ(MemGetStats().liveHandles, live);
}
