/*
 * Checks the in-memory curve record and the functions that work on it: its byte layout, the joint
 * parameter table, the corner list, reversal, copies, normals, bounds and release. The curve block
 * holds the header, the points and, once asked for, the table, while the corners live in a list
 * with a handle of its own. Corners are stored as parameters, so they have to follow the table
 * when it changes. Several tests make an allocation fail on purpose and check what state is left
 * behind.
 */
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CurveTestSupport.h"
#include "curves/CurveData.h"
#include "curves/CurveEdit.h"

namespace {

// A missing file gives an empty vector, which the size check in the golden test catches.
std::vector<uint8_t> ReadCurveGolden(const char* name) {
  std::ifstream in(std::string(ZENTORA_SOURCE_DIR) + "/tests/curves/data/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Two cubic segments along x whose joint handles have the given lengths.
std::vector<double> TwoSegments(double inLen, double outLen) {
  // The joint is at x = 3, with one handle inLen before it and the other outLen behind it. Lengths
  // 1 and 2 give x = 0, 1, 2, 3, 5, 5, 6; a length of 0 puts the handle on the joint.
  return {0, 0, 0, 1, 0, 0, 3 - inLen, 0, 0, 3, 0, 0, 3 + outLen, 0, 0, 5, 0, 0, 6, 0, 0};
}

}  // namespace

using CurveDataTest = CurveTest;

TEST_F(CurveDataTest, HeaderAndTableMatchGoldenBytes) {
  // Points on one line have no kink. A corner list would put its handle, a value that depends on
  // the run, into the first four bytes.
  const double pts[] = {0, 0, 0, 3, 0, 0, 6, 0, 0};
  MemHandle h = Own(StraightBezierThroughPoints(pts, 3));
  ASSERT_NE(h, 0u);
  // Takes the address of the handle because the block has to grow for the table. Records fetched
  // before this call should be fetched again.
  EnsureJointParams(&h);
  ASSERT_FALSE(ErrAnyPending());
  const std::vector<uint8_t> golden = ReadCurveGolden("curve_header_table.bin");
  // 232 bytes are a header of 40, 7 points of 3 reals (168) and a table of 3 reals (24), one for
  // each joint.
  ASSERT_EQ(golden.size(), 232u);
  ASSERT_EQ(MemHandleSize(h), static_cast<int32_t>(golden.size()));
  const auto* bytes = static_cast<const uint8_t*>(MemHandleDref(h));
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + golden.size()), golden);
}

TEST_F(CurveDataTest, FieldsLandAtTheirOffsets) {
  uint8_t block[40] = {};
  const CurveData rec(block);
  rec.SetCornerHandle(0x01020304);
  rec.SetFlags(1);
  rec.SetDegree(-2);
  rec.SetCount(0x1234);
  rec.SetDimension(4);
  rec.SetRational(7);
  rec.SetJointFlag(1);
  rec.SetCornerCount(0xfffe);
  rec.SetCornerCapacity(0xffff);
  // Numbers are stored low byte first. Degree, count, corner count and capacity take two bytes
  // each, the other fields four.
  const uint8_t expect[32] = {4, 3, 2, 1, 1, 0, 0, 0, 0xfe, 0xff, 0x34, 0x12, 4, 0, 0, 0,
                              7, 0, 0, 0, 1, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(block, block + 32), std::vector<uint8_t>(expect, expect + 32));
  // The same bytes fe ff read as -2 in the degree, which is signed, and as 65534 in the corner
  // count, which is not.
  EXPECT_EQ(rec.Degree(), -2);
  EXPECT_EQ(rec.CornerCount(), 0xfffe);
}

TEST_F(CurveDataTest, JointParamsFollowHandleRatios) {
  struct Case {
    double inLen, outLen, expected;
  };
  // Each parameter span over the one before equals outLen / inLen; a zero-length
  // handle counts as ratio 1.
  const Case cases[] = {{1, 1, 0.5}, {1, 2, 1.0 / 3}, {2, 1, 2.0 / 3}, {0, 2, 0.5}};
  for (const Case& c : cases) {
    const MemHandle h = Make(3, 3, TwoSegments(c.inLen, c.outLen));
    double table[3];
    ComputeJointParams(Rec(h), Rec(h).Points(), 2, table);
    EXPECT_DOUBLE_EQ(table[0], 0.0);
    EXPECT_NEAR(table[1], c.expected, 1e-12) << c.inLen << " " << c.outLen;
    EXPECT_DOUBLE_EQ(table[2], 1.0);
  }
  const MemHandle one = Make(3, 3, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0});
  // A single segment has no inner joint to compute; the -1 values show that both ends are still
  // written.
  double table[2] = {-1, -1};
  ComputeJointParams(Rec(one), Rec(one).Points(), 1, table);
  EXPECT_EQ(table[0], 0.0);
  EXPECT_EQ(table[1], 1.0);
}

TEST_F(CurveDataTest, CornersAreTheKinkedJoints) {
  struct Case {
    const char* what;
    std::vector<double> points;
    int32_t dimension;
    std::vector<double> corners;
  };
  // What matters is the direction of the two handles at a joint, not their length: 1 and 2 along
  // the same line stay smooth. At the cusp they lie on one line but turn back, which is a corner,
  // and so is a handle without length. The last case is the right angle again in two dimensions,
  // where no corners are found.
  const std::vector<Case> cases = {
      {"smooth joint", TwoSegments(1, 2), 3, {}},
      {"zero-length handle", TwoSegments(0, 1), 3, {0.5}},
      {"cusp", {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0, 0}, 3, {0.5}},
      {"right angle", {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 3, 1, 0, 3, 2, 0, 3, 3, 0}, 3, {0.5}},
      {"one segment", {0, 0, 0, 1, 1, 0, 2, -1, 0, 3, 0, 0}, 3, {}},
      {"two-dimensional data", {0, 0, 1, 0, 2, 0, 3, 0, 3, 1, 3, 2, 3, 3}, 2, {}},
  };
  for (const Case& c : cases) {
    const MemHandle h = Make(3, c.dimension, c.points);
    RebuildCornerList(Rec(h));
    EXPECT_EQ(Corners(h), c.corners) << c.what;
  }
}

TEST_F(CurveDataTest, AddCornerParamKeepsAnAscendingSetWithinZeroToOne) {
  const MemHandle h = Make(3, 3, TwoSegments(1, 1));
  const CurveData rec = Rec(h);
  // Three of the seven values stay. 0.5 + 1e-9 counts as the 0.5 already there, the second 0.25 is
  // a plain duplicate, and -0.1 and 1.1 lie outside the range.
  for (double p : {0.5, 0.25, 0.75, 0.5 + 1e-9, -0.1, 1.1, 0.25}) AddCornerParam(rec, p);
  EXPECT_EQ(Corners(h), (std::vector<double>{0.25, 0.5, 0.75}));
  EXPECT_EQ(FindCornerParam(rec, 0.75), 2);
  EXPECT_EQ(FindCornerParam(rec, 0.6), -1);
  // Growing past the first ten entries keeps every entry.
  for (int32_t i = 1; i <= 12; ++i) AddCornerParam(rec, i / 100.0);
  // The 3 corners from before and 12 new ones from 0.01 to 0.12.
  EXPECT_EQ(rec.CornerCount(), 15);
  EXPECT_EQ(rec.CornerCapacity(), 20);
  const std::vector<double> all = Corners(h);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

TEST_F(CurveDataTest, FindCornerParamWithoutCornersIsMinusOne) {
  const MemHandle h = Make(3, 3, TwoSegments(1, 1));
  // A curve that never got a corner list must answer the search without reading one.
  EXPECT_EQ(FindCornerParam(Rec(h), 0.5), -1);
  EXPECT_FALSE(IsCornerIndex(Rec(h), 1));
}

TEST_F(CurveDataTest, FindParamIntervalStartsAtTheValue) {
  const double table[] = {0, 0.25, 0.25, 0.5, 1};
  struct Case {
    double v;
    int32_t index;
  };
  // On a repeated value the last equal entry wins, so 0.25 gives 2 and the span found has a
  // length. The end value 1 gives the last span, 3, not 4, so index + 1 stays inside the table.
  const Case cases[] = {{0, 0}, {0.1, 0}, {0.25, 2}, {0.3, 2}, {0.5, 3}, {0.75, 3}, {1, 3}};
  for (const Case& c : cases) EXPECT_EQ(FindParamInterval(c.v, table, 4), c.index) << c.v;
  const double zeros[] = {0, 0, 0.5, 1};
  EXPECT_EQ(FindParamInterval(0, zeros, 3), 1);
}

TEST_F(CurveDataTest, JointParamToSegmentMapsThroughTheTable) {
  const double table[] = {0, 0.25, 0.5, 1};
  struct Case {
    double t;
    int32_t segment;
    double local;
  };
  // 0.625 lies in the span from 0.5 to 1, so local is 0.125 / 0.5 = 0.25. An inner joint belongs
  // to the segment that starts there, while 1 is the end of the last segment.
  const Case cases[] = {{0, 0, 0}, {0.125, 0, 0.5}, {0.25, 1, 0}, {0.625, 2, 0.25}, {1, 2, 1}};
  for (const Case& c : cases) {
    int32_t segment = -1;
    double local = -1;
    JointParamToSegment(c.t, table, 3, &segment, &local);
    EXPECT_EQ(segment, c.segment) << c.t;
    EXPECT_NEAR(local, c.local, 1e-12) << c.t;
  }
}

TEST_F(CurveDataTest, ReverseMirrorsCornersAndTwiceRestoresEverything) {
  // Three straight segments of lengths 1, 2 and 3 with kinks at both inner joints.
  const double pts[] = {0, 0, 0, 1, 0, 0, 1, 2, 0, 4, 2, 0};
  MemHandle h = Own(StraightBezierThroughPoints(pts, 4));
  EnsureJointParams(&h);
  CurveData rec = Rec(h);
  // Copies, since the reversal works in place. Lengths 1, 2 and 3 give the table 0, 1/6, 1/2, 1.
  const std::vector<double> table(rec.JointTable(), rec.JointTable() + 4);
  const std::vector<double> points(rec.Points(), rec.Points() + 30);
  const std::vector<double> corners = Corners(h);
  ASSERT_EQ(corners, (std::vector<double>{table[1], table[2]}));

  ReverseCurveData(rec);
  EXPECT_EQ(rec.Point(0)[0], 4.0);
  // The reversed table has spans 3, 2, 1 in C1 proportion: the corners sit on it.
  const std::vector<double> reversed = Corners(h);
  ASSERT_EQ(reversed.size(), 2u);
  EXPECT_NEAR(reversed[0], rec.JointTable()[1], 1e-12);
  EXPECT_NEAR(reversed[1], rec.JointTable()[2], 1e-12);
  // The spans 3, 2, 1 give 0, 1/2, 5/6, 1, so the old joint at 1/2 is the new one at 1 - 1/2.
  EXPECT_NEAR(rec.JointTable()[1], 1.0 - table[2], 1e-9);

  ReverseCurveData(rec);
  // Points are compared exactly because they only change places; the table and the corners go
  // through arithmetic and get a tolerance.
  EXPECT_EQ(std::vector<double>(rec.Points(), rec.Points() + 30), points);
  for (int32_t j = 0; j < 4; ++j) EXPECT_NEAR(rec.JointTable()[j], table[j], 1e-12);
  const std::vector<double> back = Corners(h);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_NEAR(back[0], corners[0], 1e-12);
  EXPECT_NEAR(back[1], corners[1], 1e-12);
}

TEST_F(CurveDataTest, ReverseWithoutScratchMemoryDropsCornersAndKeepsPoints) {
  const double pts[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
  const MemHandle h = Own(StraightBezierThroughPoints(pts, 3));
  const CurveData rec = Rec(h);
  ASSERT_EQ(rec.CornerCount(), 1);
  MemSetTest(1);
  // Fails from the first allocation on. The points must then keep their old order, and the corners
  // go.
  MemSetFailure(0, 0.0);
  ReverseCurveData(rec);
  MemSetTest(0);
  EXPECT_EQ(ToolError(), 3);
  EXPECT_EQ(rec.CornerCount(), 0);
  EXPECT_EQ(rec.Point(0)[0], 0.0);
  EXPECT_EQ(rec.Point(6)[1], 1.0);
}

TEST_F(CurveDataTest, EnsureJointParamsWithoutMemoryLeavesTheData) {
  MemHandle h = Make(3, 3, TwoSegments(1, 2));
  const int32_t size = MemHandleSize(h);
  MemSetTest(1);
  MemSetFailure(0, 0.0);
  EnsureJointParams(&h);
  MemSetTest(0);
  EXPECT_EQ(ToolError(), 3);
  // Neither the size nor the joint flag may change, or later code would take a table for granted
  // that is not there.
  EXPECT_EQ(MemHandleSize(h), size);
  EXPECT_EQ(Rec(h).JointFlag(), 0);
}

TEST_F(CurveDataTest, NormalRules) {
  struct Case {
    const char* what;
    std::vector<double> points;
    bool closed, force;
    double normal[3];
  };
  // In the third case the repeated point gives a zero edge, which is skipped: (2, 0, 0) x (-2, 0,
  // 3) = (0, -6, 0), so -y. On a line there is no cross product to use, and a chord (dx, dy) gives
  // the direction (dy, -dx): (2, 0) becomes -y and (0, 2) becomes +x.
  const std::vector<Case> cases = {
      {"closed counter-clockwise square", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0}, true, false, {0, 0, 1}},
      {"open polygon closed by force", {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0}, false, true, {0, 0, -1}},
      {"first non-zero cross product", {0, 0, 0, 2, 0, 0, 2, 0, 0, 0, 0, 3}, false, false, {0, -1, 0}},
      {"collinear: across the chord", {0, 0, 0, 1, 0, 0, 2, 0, 0}, false, false, {0, -1, 0}},
      {"collinear along y", {0, 0, 0, 0, 1, 0, 0, 2, 0}, false, false, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    const MemHandle h = Make(1, 3, c.points);
    // The nines show that each component is written, zeros included.
    double n[3] = {9, 9, 9};
    CurveDataNormal(Rec(h), n, c.closed, c.force);
    for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(n[i], c.normal[i], 1e-12) << c.what << " axis " << i;
  }
}

TEST_F(CurveDataTest, BoundsDivideRationalPointsByTheirWeight) {
  // The fourth real is the weight: (2, 4, 6) with weight 2 is the point (1, 2, 3). Without the
  // division the upper bound would be (2, 4, 6).
  const MemHandle h = Make(2, 4, {2, 4, 6, 2, 0, 0, 0, 1, -3, 1, 1, 1}, true);
  double lo[3], hi[3];
  CurveDataBounds(Rec(h), lo, hi);
  EXPECT_EQ(std::vector<double>(lo, lo + 3), (std::vector<double>{-3, 0, 0}));
  EXPECT_EQ(std::vector<double>(hi, hi + 3), (std::vector<double>{1, 2, 3}));
}

TEST_F(CurveDataTest, ClosureAndPlaneTests) {
  // The last point misses the first by 1e-9 and still closes the loop.
  const MemHandle loop = Make(1, 3, {0, 0, 1, 1, 0, 1, 0, 1, 1, 1e-9, 0, 1});
  EXPECT_TRUE(IsCurveDataClosed(Rec(loop)));
  const double z[3] = {0, 0, 1};
  // The plane is normal * point + d = 0, so points at z = 1 need d = -1.
  EXPECT_TRUE(IsCurveDataInPlane(Rec(loop), z, -1.0));
  EXPECT_FALSE(IsCurveDataInPlane(Rec(loop), z, 0.0));
  const MemHandle open = Make(1, 3, {0, 0, 0, 1, 0, 0});
  EXPECT_FALSE(IsCurveDataClosed(Rec(open)));
}

TEST_F(CurveDataTest, CopiesOwnTheirCornerListsAndDropTheTable) {
  const double pts[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
  MemHandle h = Own(StraightBezierThroughPoints(pts, 3));
  EnsureJointParams(&h);
  // The translation sits in elements 12 to 14, so (1, 1, 0) moves to (11, 21, 30).
  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  const MemHandle copy = Own(TransformedCurveCopy(Rec(h), m));
  ASSERT_NE(copy, 0u);
  const CurveData c = Rec(copy);
  EXPECT_EQ(MemHandleSize(copy), CurveDataSize(7, 3));
  EXPECT_EQ(c.JointFlag(), 0);
  // With a shared list, releasing one curve would take the corners from the other.
  EXPECT_NE(c.CornerHandle(), Rec(h).CornerHandle());
  EXPECT_EQ(Corners(copy), Corners(h));
  EXPECT_EQ(c.Point(6)[0], 11.0);
  EXPECT_EQ(c.Point(6)[1], 21.0);
  EXPECT_EQ(Rec(h).Point(6)[0], 1.0);
}

TEST_F(CurveDataTest, DuplicateWithoutMemoryAnswersNull) {
  const double pts[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
  const MemHandle h = Own(StraightBezierThroughPoints(pts, 3));
  MemSetTest(1);
  MemSetFailure(1, 0.0);  // the copy succeeds, its corner list does not
  // A copy without its corners would be a different curve, so the answer is null rather than half
  // a copy.
  EXPECT_EQ(DuplicateCurveData(Rec(h)), 0u);
  MemSetTest(0);
}

TEST_F(CurveDataTest, ReleaseTakesTheCornerListAlong) {
  const double pts[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
  const MemHandle h = StraightBezierThroughPoints(pts, 3);
  // Two handles: the curve and its corner list.
  ASSERT_EQ(MemGetStats().liveHandles, 2);
  ReleaseCurveData(h);
  // A null handle is accepted and changes nothing.
  ReleaseCurveData(0);
  EXPECT_EQ(MemGetStats().liveHandles, 0);
}

TEST_F(CurveDataTest, CornersConvertToJointIndicesAndBack) {
  const MemHandle h = Make(1, 3, {0, 0, 0, 1, 0, 0, 1, 1, 0, 3, 1, 0});
  const CurveData rec = Rec(h);
  const double table[] = {0, 0.25, 0.5, 1};
  AddCornerParam(rec, 0.25);
  AddCornerParam(rec, 0.5);
  // Between the two conversions the list holds joint indices, here 1 and 2, so a search by
  // parameter makes no sense there. Going back through another table puts the corners on the same
  // joints at their new parameters: 0.25 becomes 0.1 and 0.5 becomes 0.2.
  CornerParamsToIndices(rec, table);
  EXPECT_TRUE(IsCornerIndex(rec, 1));
  EXPECT_TRUE(IsCornerIndex(rec, 2));
  EXPECT_FALSE(IsCornerIndex(rec, 0));
  const double other[] = {0, 0.1, 0.2, 1};
  CornerIndicesToParams(rec, other);
  EXPECT_EQ(Corners(h), (std::vector<double>{0.1, 0.2}));
}
