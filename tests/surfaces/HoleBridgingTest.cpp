// Holes joined to a cap's outline: the records, their values and tags in their
// exact merged order; the highest hole first; a bridge onto an outline vertex; an
// unclosed hole; too little room and memory failures leave everything as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "surfaces/facets/HoleBridging.h"
#include "surfaces/SurfaceErrors.h"
#include "tests/surfaces/SurfaceTestSupport.h"

namespace {

using Ring = std::vector<std::pair<double, double>>;

// Expected record: code, x, y, value, tag.
struct Want {
  double code, x, y;
  int32_t value, tag;
};

// Contours as records (z = x, so a bridge point's z shows it was interpolated),
// values 100 x index unless overridden, tags the index (negated in holes).
struct Contours {
  std::vector<ContourPoint> records;
  std::vector<uint16_t> values;
  std::vector<int16_t> tags;
  int32_t count = 0;

  Contours(const std::vector<Ring>& rings, const std::map<int32_t, uint16_t>& valueAt = {}) {
    for (size_t r = 0; r < rings.size(); ++r)
      for (size_t i = 0; i < rings[r].size(); ++i) {
        const int32_t k = static_cast<int32_t>(records.size());
        records.push_back({i == 0 ? kContourStart : kContourNext, rings[r][i].first, rings[r][i].second,
                           rings[r][i].first});
        values.push_back(valueAt.count(k) != 0 ? valueAt.at(k) : static_cast<uint16_t>(100 * k));
        tags.push_back(static_cast<int16_t>(r == 0 ? k : -k));
      }
    count = static_cast<int32_t>(records.size());
    const size_t room = records.size() + 2 * (rings.size() - 1);
    records.resize(room);
    values.resize(room);
    tags.resize(room);
  }
  int32_t Room() const { return static_cast<int32_t>(records.size()); }
};

class HoleBridgingTest : public SurfaceLibraryTest {
 protected:
  void TearDown() override {
    MemSetFailure(-1, 0);
    MemSetTest(0);
    SurfaceLibraryTest::TearDown();
  }
};

const Ring kSquare4 = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};

TEST_F(HoleBridgingTest, HolesAreSplicedIntoTheOutlineInOrder) {
  struct Case {
    const char* what;
    std::vector<Ring> rings;
    std::map<int32_t, uint16_t> values;
    std::vector<Want> want;
  };
  const double S = kContourStart, N = kContourNext, B = kContourBridge;
  const std::vector<Case> cases = {
      // The ray from the top vertex (1, 2) meets the top edge three quarters along;
      // values above 0x7fff interpolate as unsigned and truncate.
      {"one hole, bridged to an edge",
       {kSquare4, {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}},
       {{2, 40000}, {3, 40101}},
       {{S, 0, 0, 0, 0},      {N, 4, 0, 100, 1},    {N, 4, 4, 40000, 2}, {B, 1, 4, 40075, 2},
        {B, 1, 2, 600, -6},   {B, 2, 2, 700, -7},   {B, 2, 1, 800, -8},  {B, 1, 1, 900, -9},
        {B, 1, 2, 600, -6},   {B, 1, 4, 40075, 2},  {N, 0, 4, 40101, 3}, {N, 0, 0, 400, 4}}},
      // The hole's start is its top: it is walked from there once round.
      {"top vertex first",
       {kSquare4, {{2, 3}, {3, 1}, {1, 1}, {2, 3}}},
       {{3, 305}},
       {{S, 0, 0, 0, 0},
        {N, 4, 0, 100, 1},
        {N, 4, 4, 200, 2},
        {B, 2, 4, 252, 2},
        {B, 2, 3, 500, -5},
        {B, 3, 1, 600, -6},
        {B, 1, 1, 700, -7},
        {B, 2, 3, 800, -8},
        {B, 2, 4, 252, 2},
        {N, 0, 4, 305, 3},
        {N, 0, 0, 400, 4}}},
      // Straight below the roof's ridge: the edge ending there gives fraction 1,
      // which moves to the ridge itself, repeated after the hole.
      {"top vertex below an outline vertex",
       {{{0, 0}, {4, 0}, {4, 4}, {2, 6}, {0, 4}, {0, 0}}, {{1, 1}, {2, 3}, {3, 1}, {1, 1}}},
       {},
       {{S, 0, 0, 0, 0},
        {N, 4, 0, 100, 1},
        {N, 4, 4, 200, 2},
        {N, 2, 6, 300, 3},
        {B, 2, 3, 700, -7},
        {B, 3, 1, 800, -8},
        {B, 1, 1, 900, -9},
        {B, 2, 3, 700, -7},
        {B, 2, 6, 300, 3},
        {N, 0, 4, 400, 4},
        {N, 0, 0, 500, 5}}},
      // Nothing of the outline above the top vertex: the bridge goes to record 0.
      {"nothing above",
       {kSquare4, {{1, 1}, {2, 5}, {3, 1}, {1, 1}}},
       {},
       {{S, 0, 0, 0, 0},
        {B, 2, 5, 600, -6},
        {B, 3, 1, 700, -7},
        {B, 1, 1, 800, -8},
        {B, 2, 5, 600, -6},
        {B, 0, 0, 0, 0},
        {N, 4, 0, 100, 1},
        {N, 4, 4, 200, 2},
        {N, 0, 4, 300, 3},
        {N, 0, 0, 400, 4}}},
      // Listed lower hole first: the higher one is joined first, and the lower one's
      // ray then lands on the higher one's bottom edge.
      {"two holes, the higher first",
       {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
        {{4, 1}, {4, 3}, {6, 3}, {6, 1}, {4, 1}},
        {{3, 5}, {3, 7}, {7, 7}, {7, 5}, {3, 5}}},
       {{3, 305}, {14, 1401}},
       {{S, 0, 0, 0, 0},      {N, 10, 0, 100, 1},    {N, 10, 10, 200, 2},   {B, 3, 10, 273, 2},
        {B, 3, 7, 1100, -11}, {B, 7, 7, 1200, -12},  {B, 7, 5, 1300, -13},  {B, 4, 5, 1375, -13},
        {B, 4, 3, 600, -6},   {B, 6, 3, 700, -7},    {B, 6, 1, 800, -8},    {B, 4, 1, 900, -9},
        {B, 4, 3, 600, -6},   {B, 4, 5, 1375, -13},  {B, 3, 5, 1401, -14},  {B, 3, 7, 1100, -11},
        {B, 3, 10, 273, 2},   {N, 0, 10, 305, 3},    {N, 0, 0, 400, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Contours in(c.rings, c.values);
    int32_t count = in.count;
    const int32_t merged = BridgeHoles(in.records.data(), &count, in.Room(), in.values.data(), in.tags.data());
    EXPECT_EQ(merged, static_cast<int32_t>(c.want.size()));
    ASSERT_EQ(count, static_cast<int32_t>(c.want.size()));
    for (int32_t i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      const ContourPoint& r = in.records[i];
      EXPECT_EQ(r.code, c.want[i].code);
      EXPECT_NEAR(r.x, c.want[i].x, 1e-12);
      EXPECT_NEAR(r.y, c.want[i].y, 1e-12);
      EXPECT_NEAR(r.z, c.want[i].x, 1e-12);
      EXPECT_EQ(in.values[i], c.want[i].value);
      EXPECT_EQ(in.tags[i], c.want[i].tag);
    }
    // Without parallel arrays the records come out the same.
    Contours bare(c.rings, c.values);
    int32_t bareCount = bare.count;
    ASSERT_EQ(BridgeHoles(bare.records.data(), &bareCount, bare.Room(), nullptr, nullptr), count);
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(bare.records[i].code, in.records[i].code);
    EXPECT_EQ(ErrGet(kErrTools), 0);
  }
}

TEST_F(HoleBridgingTest, TheHighestPointOfAHoleAndTheEdgeAboveIt) {
  Contours in({kSquare4, {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}});
  EXPECT_EQ(HoleTopVertex(in.records.data(), in.count, 5), 6);  // the first of the two at y 2
  int32_t edge = -1;
  double fraction = -1;
  FindBridgeEdge(in.records.data(), in.count, 6, &edge, &fraction);
  EXPECT_EQ(edge, 2);
  EXPECT_DOUBLE_EQ(fraction, 0.75);
  // A vertical outline edge straight above is met at its lower end, which is the
  // next edge's start.
  Contours step({{{0, 0}, {4, 0}, {4, 6}, {2, 6}, {2, 4}, {0, 4}, {0, 0}}, {{1, 1}, {2, 2}, {3, 1}, {1, 1}}});
  FindBridgeEdge(step.records.data(), step.count, 8, &edge, &fraction);
  EXPECT_EQ(edge, 4);
  EXPECT_EQ(fraction, 0.0);
}

TEST_F(HoleBridgingTest, AHoleThatIsNotClosedGivesNothing) {
  for (const bool secondOpen : {false, true}) {
    SCOPED_TRACE(secondOpen ? "the second hole open" : "the only hole open");
    std::vector<Ring> rings = {kSquare4, {{1, 1}, {1, 2}, {2, 2}, {2, 1}}};
    if (secondOpen) rings = {kSquare4, {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}, {{3, 1}, {3, 2}, {3.5, 1}}};
    Contours in(rings);
    int32_t count = in.count;
    EXPECT_EQ(BridgeHoles(in.records.data(), &count, in.Room(), in.values.data(), in.tags.data()), 0);
    EXPECT_EQ(count, 0);
  }
}

// Too little room, or no memory for any of the three scratch arrays: nothing changes.
TEST_F(HoleBridgingTest, FailuresLeaveTheArraysAsTheyWere) {
  const std::vector<Ring> rings = {kSquare4, {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}}};
  for (const int32_t failAt : {-1, 0, 1, 2}) {
    SCOPED_TRACE(failAt);
    Contours in(rings);
    const Contours before = in;
    int32_t count = in.count;
    const int32_t room = failAt < 0 ? in.Room() - 1 : in.Room();
    if (failAt >= 0) {
      MemSetTest(1);
      MemSetFailure(failAt, 0);
    }
    EXPECT_EQ(BridgeHoles(in.records.data(), &count, room, in.values.data(), in.tags.data()), 0);
    MemSetFailure(-1, 0);
    MemSetTest(0);
    EXPECT_EQ(count, in.count);
    EXPECT_EQ(0, std::memcmp(in.records.data(), before.records.data(), in.records.size() * sizeof(ContourPoint)));
    EXPECT_EQ(in.values, before.values);
    EXPECT_EQ(in.tags, before.tags);
    ErrRecord record;
    ASSERT_NE(ErrGet(kErrTools, &record), 0);
    EXPECT_EQ(record.code, kSurfErrMemory);
    ResetErrorHandler(kErrTools);
    ResetErrorHandler(kErrMemory);
    EXPECT_EQ(MemGetStats().liveHandles, 0);
  }
}

}  // namespace
