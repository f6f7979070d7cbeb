// Trim curves and trim chains: their (u, v) tables through edits, joins, splits and
// records, and their points recomputed from the surface they lie on.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/LinkStream.h"
#include "core/Journal.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Stream.h"
#include "curves/CPoints.h"
#include "curves/Glue.h"
#include "surfaces/CGrid.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/SurfaceFields.h"
#include "surfaces/trims/SurfaceIntersect.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/trims/TrimCurve.h"
#include "surfaces/trims/TrimLoops.h"
#include "tests/curves/CurveDocumentTest.h"
#include "tests/surfaces/PatchSamples.h"

namespace {

// One sample point in the order the brace lists use: the place in the curve's own space, then the
// (u, v) pair on the surface. The tests choose the two independently, so a point may sit anywhere
// in space and still carry the parameters a case needs.
struct TrimPt {
  double x, y, z, u, v;
};

// Fixture for trims and chains in a fresh document. Its helpers build a curve point by point, read
// a chain's span table, and pass a single object through a memory stream, so a test can compare
// tables or bytes without saving a whole document.
class TrimCurveTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    StartSurfaceObjects();
    model = NewDocument();
  }
  // Undoes SetUp in reverse: the documents and the curves in them go while the surface objects are
  // still started, and the base fixture closes last.
  void TearDown() override {
    DeleteDocuments();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }

  // Goes through AddPointUV, which drops a point repeated in space, so the curve may end up with
  // fewer points than were passed. With attach false the trim has no parent, and the caller has to
  // delete it or give it to a surface.
  CTrimCurve* Trim(const std::vector<TrimPt>& pts, bool attach = true) {
    auto* trim = static_cast<CTrimCurve*>(CreateByTag(kTagTrimCurve));
    EXPECT_NE(trim, nullptr);
    if (attach) trim->Attach(model->objectRoot, kAttachLast);
    for (const TrimPt& p : pts) {
      const double q[3] = {p.x, p.y, p.z}, uv[2] = {p.u, p.v};
      trim->AddPointUV(q, uv);
    }
    return trim;
  }
  // A chain of spans given by their points; consecutive spans share their end point.
  CTrimChain* Chain(const std::vector<std::vector<TrimPt>>& spans) {
    auto* chain = static_cast<CTrimChain*>(CreateByTag(kTagTrimChain));
    chain->Attach(model->objectRoot, kAttachLast);
    for (const auto& s : spans) {
      // The piece just carries points into the chain and is deleted straight after AppendSpan, so
      // the chain has to hold its own copy. A joint is stored once as a point but twice as a pair:
      // spans of 2 and 3 pairs make 4 chain points.
      CTrimCurve* piece = Trim(s, false);
      EXPECT_TRUE(chain->AppendSpan(piece));
      piece->Delete();
    }
    return chain;
  }
  // Number of (u, v) pairs in each span. The sum exceeds pointCount by one for every joint, since
  // neighbouring spans share the point there but not the pair.
  static std::vector<int32_t> Counts(const CTrimChain* c) {
    std::vector<int32_t> out;
    for (int32_t s = 0; s < c->spanCount; ++s) out.push_back(c->Spans()[s].count);
    return out;
  }
  // Index in the chain's common point array where each span begins. A span starts on the last
  // point of the one before it, so first[s + 1] = first[s] + count[s] - 1; counts 2, 4, 3 give
  // firsts 0, 1, 4.
  static std::vector<int32_t> Firsts(const CTrimChain* c) {
    std::vector<int32_t> out;
    for (int32_t s = 0; s < c->spanCount; ++s) out.push_back(c->Spans()[s].first);
    return out;
  }
  static std::string Written(CGObj* o) {
    const int32_t s = NewStream(kStreamMemory);
    SetOutputStream(s);
    EXPECT_EQ(o->Write(0), 0);
    SetOutputStream(-1);
    int32_t length = 0;
    const uint8_t* data = GetStreamData(s, &length);
    // The bytes are copied into the string before ReleaseStream, because data points into memory
    // that belongs to the stream.
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    ReleaseStream(s);
    return bytes;
  }
  // Feeds the bytes to the object's own Read as a stream of the current version. The result is
  // returned, not checked here, because the tests of damaged records expect a failure. The input
  // stream is unset before it is released, so no later read can reach it.
  static int32_t ReadInto(CGObj* o, const std::string& bytes) {
    const int32_t in = NewStream(kStreamMemory);
    MemHandle h = MemNewHandle(static_cast<int32_t>(bytes.size()));
    std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
    SetStreamBuffer(in, h);
    SetStreamLength(in, static_cast<int64_t>(bytes.size()));
    SetStreamAttribute(in, kStreamAttrVersion, kLinkStreamVersion);
    SetCurrentStreamVersion(kLinkStreamVersion);
    SetInputStream(in);
    const int32_t result = o->Read(0);
    SetInputStream(-1);
    ReleaseStream(in);
    return result;
  }

  CGModel* model = nullptr;
};

TEST_F(TrimCurveTest, ParametersFollowThePointsTheyBelongTo) {
  CTrimCurve* t = Trim({{0, 0, 0, 0.1, 0.2}, {1, 0, 0, 0.3, 0.2}, {1, 0, 0, 0.9, 0.9}, {2, 0, 0, 0.5, 0.6}});
  // The repeated point is dropped with its own (different) parameters.
  ASSERT_EQ(t->pointCount, 3);
  EXPECT_EQ(t->UV(1)[0], 0.3);
  double uv[2];
  t->UVAt(1.0, uv);
  EXPECT_EQ(uv[0], 0.5);
  EXPECT_EQ(uv[1], 0.6);
  // The parameter runs evenly over segments, not over length: with two segments 0.25 * 2 = 0.5,
  // half of the first one, so u = (0.1 + 0.3) / 2 = 0.2.
  t->UVAt(0.25, uv);  // half way along the first of two segments
  EXPECT_NEAR(uv[0], 0.2, 1e-12);
  EXPECT_NEAR(uv[1], 0.2, 1e-12);
  // 0.75 * 2 = 1.5 lies half way along the second segment, from (0.3, 0.2) to (0.5, 0.6), which
  // gives (0.4, 0.4). Had the dropped pair (0.9, 0.9) stayed in the table, this value would be
  // off.
  t->UVAt(0.75, uv);
  EXPECT_NEAR(uv[0], 0.4, 1e-12);
  EXPECT_NEAR(uv[1], 0.4, 1e-12);
  // Points and pairs are separate tables that have to turn together. The old last point (2, 0, 0)
  // comes first with its u of 0.5, and the old first pair (0.1, 0.2) comes last.
  t->Reverse();
  EXPECT_EQ(t->Pt(0)[0], 2.0);
  EXPECT_EQ(t->UV(0)[0], 0.5);
  EXPECT_EQ(t->UV(2)[1], 0.2);
}

TEST_F(TrimCurveTest, ClosedOnTheSurfaceWhenTheEndsMeetOrBothLieOnTheBorder) {
  struct Case {
    double u0, v0, u1, v1;
    int32_t closed;
  } cases[] = {
      {0.3, 0.3, 0.3, 0.3, 1},  // ends coincide in (u, v)
      {0.0, 0.4, 0.7, 1.0, 1},  // open, but both on the border (u = 0, v = 1)
      {0.0, 0.4, 0.5, 0.5, 0},  // only one end on the border
      {0.2, 0.2, 0.3, 0.3, 0},
  };
  for (const Case& c : cases) {
    // The ends are two units apart in space in every case, so closure is decided by the parameters
    // alone. The middle pair is off the border and differs from both ends, so it cannot affect the
    // answer.
    CTrimCurve* t = Trim({{0, 0, 0, c.u0, c.v0}, {1, 1, 0, 0.5, 0.45}, {2, 0, 0, c.u1, c.v1}});
    EXPECT_EQ(t->IsClosedOnSurface(), c.closed) << c.u0 << "," << c.v0 << " " << c.u1 << "," << c.v1;
  }
  // A single point on the corner (0, 0) has coinciding ends that both lie on the border, yet it
  // bounds nothing and must not count as closed.
  CTrimCurve* single = Trim({{0, 0, 0, 0, 0}});
  EXPECT_EQ(single->IsClosedOnSurface(), 0);
}

TEST_F(TrimCurveTest, AppendingATrimWhoseEndMeetsTheStartClosesTheParameterLoop) {
  CTrimCurve* a = Trim({{0, 0, 0, 0.2, 0.2}, {1, 0, 0, 0.8, 0.2}, {1, 1, 0, 0.8, 0.8}});
  // It starts exactly where the first trim ends and comes back to that trim's start in space, but
  // its last pair misses (0.2, 0.2) by 0.00005 and 0.00003. That small gap is what Append has to
  // even out.
  CTrimCurve* b = Trim({{1, 1, 0, 0.8, 0.8}, {0, 1, 0, 0.2, 0.8}, {0, 0, 0, 0.20005, 0.20003}});
  const double joint = a->Append(b);
  EXPECT_DOUBLE_EQ(joint, 0.5);  // (3 - 1) / (3 + 3 - 2)
  ASSERT_EQ(a->pointCount, 5);
  EXPECT_EQ(a->UV(4)[0], 0.2) << "within 0.0001 the last pair takes the first one's value";
  EXPECT_EQ(a->UV(4)[1], 0.2);
  EXPECT_EQ(a->IsClosedOnSurface(), 1);
  // A curve that is no trim is not joined.
  auto* plain = static_cast<CPolyLine*>(CreateByTag(kTagPolyline));
  plain->Attach(model->objectRoot, kAttachLast);
  // Zero means nothing was joined. A real joint falls on an inner point of the result, so its
  // parameter cannot be 0 and the two answers stay distinct.
  EXPECT_EQ(a->Append(plain), 0.0);
}

// Mirroring replaces v by 1 - v and leaves u alone: 0.25 becomes 0.75 and 0.7 becomes 0.3. The v
// values are compared with rounding allowed, since 1 - (1 - 0.7) need not give back the same last
// bit, while the untouched u is compared exactly.
TEST_F(TrimCurveTest, MirroringTwiceGivesBackTheParameters) {
  CTrimCurve* t = Trim({{0, 0, 0, 0.1, 0.25}, {1, 2, 0, 0.3, 0.7}});
  const double plane[4] = {1, 0, 0, 0};
  t->MirrorInPlane(plane);
  EXPECT_DOUBLE_EQ(t->UV(0)[1], 0.75);
  EXPECT_DOUBLE_EQ(t->UV(1)[1], 0.3);
  t->MirrorInPlane(plane);
  EXPECT_DOUBLE_EQ(t->UV(0)[1], 0.25);
  EXPECT_DOUBLE_EQ(t->UV(1)[1], 0.7);
  EXPECT_EQ(t->UV(1)[0], 0.3);
}

TEST_F(TrimCurveTest, EditsThatWouldLeaveTheSurfaceAreRefused) {
  CTrimCurve* t = Trim({{0, 0, 0, 0.1, 0.1}, {1, 0, 0, 0.2, 0.1}});
  pBeeperReset();
  // Names point 0, and the matrix below would shift it by 5 in x. After the refusal its x must
  // still be 0. The two beeps counted are one for the transform and one for the attempt to open
  // the curve.
  const int32_t part[2] = {kHandlePoint, 0};
  double m[16];
  MatIdent(4, m);
  m[12] = 5;
  t->TransformPoint(part, m);
  t->SetObjOpen(1);
  EXPECT_EQ(pBeeperCount(), 2);
  EXPECT_EQ(t->Pt(0)[0], 0.0);
  // Preset to a value that is neither a valid index here nor the refusal's answer, so the -1 below
  // proves that InsertControlPoint wrote it.
  int32_t index = 7;
  EXPECT_EQ(t->InsertControlPoint(0.5, &index), 0);
  EXPECT_EQ(index, -1);
  ErrRecord r{};
  EXPECT_NE(ErrGet(kErrTools, &r), 0);
  EXPECT_EQ(r.code, kToolErrNoInsert);
  // The refused insertion leaves an error posted in the tools class. It is cleared here so that it
  // does not stay pending after the test.
  ResetErrorHandler(kErrTools);
  EXPECT_EQ(t->IsDeformable(), 0);
}

TEST_F(TrimCurveTest, AnActiveTrimOutlivesDeleteAndItsCloneIsNobodys) {
  CTrimCurve* t = Trim({{0, 0, 0, 0.1, 0.1}, {1, 0, 0, 0.2, 0.1}}, false);
  // Two flags are set so that the clone can show the difference: being active belongs to the
  // original and is dropped, while the nesting flag is copied.
  t->trimFlags = kTrimActive | kTrimNesting;
  t->Delete();
  EXPECT_EQ(t->pointCount, 2) << "still there";
  auto* copy = static_cast<CTrimCurve*>(t->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->trimFlags, kTrimNesting);
  // A separate store for the pairs is what lets the copy be deleted first without harming the
  // original.
  EXPECT_NE(copy->uvStore, t->uvStore);
  EXPECT_EQ(copy->capacity, 2);
  EXPECT_EQ(copy->UV(1)[0], 0.2);
  copy->Delete();
  // Delete does nothing while the active flag is set, as shown above, so the flag has to be
  // cleared before the trim can go.
  t->trimFlags = 0;
  t->Delete();
}

TEST_F(TrimCurveTest, SplitAndTrimCarryTheParametersAlong) {
  CTrimCurve* t = Trim({{0, 0, 0, 0.0, 0.5}, {2, 0, 0, 0.4, 0.5}, {4, 0, 0, 0.8, 0.5}});
  // 0.75 * 2 segments = 1.5, the middle of the second segment: x = 3 and u = (0.4 + 0.8) / 2 =
  // 0.6. The cut point goes to both pieces, so 3 points become 3 and 2.
  auto* tail = dynamic_cast<CTrimCurve*>(t->SplitAt(0.75));
  ASSERT_NE(tail, nullptr);
  ASSERT_EQ(t->pointCount, 3);
  EXPECT_DOUBLE_EQ(t->Pt(2)[0], 3.0);
  EXPECT_DOUBLE_EQ(t->UV(2)[0], 0.6);
  ASSERT_EQ(tail->pointCount, 2);
  EXPECT_DOUBLE_EQ(tail->UV(0)[0], 0.6);
  EXPECT_DOUBLE_EQ(tail->UV(1)[0], 0.8);
  tail->Delete();
  EXPECT_EQ(t->SplitAt(0.0), nullptr);
  EXPECT_EQ(t->SplitAt(1.0), nullptr);
  // A NaN compares false with everything, so a range test written as t <= 0 or t >= 1 would let it
  // through. The two ends are refused because a cut there would leave a piece without length.
  EXPECT_EQ(t->SplitAt(std::nan("")), nullptr);

  CTrimCurve* k = Trim({{0, 0, 0, 0.0, 0.5}, {4, 0, 0, 0.8, 0.5}});
  // Keep the middle: the pick lies outside the range.
  EXPECT_EQ(k->TrimBetween(0.25, 0.75, 0.9), nullptr);
  ASSERT_EQ(k->pointCount, 2);
  EXPECT_DOUBLE_EQ(k->Pt(0)[0], 1.0);
  EXPECT_DOUBLE_EQ(k->UV(0)[0], 0.2);
  EXPECT_DOUBLE_EQ(k->UV(1)[0], 0.6);
  // Cut out the middle: two pieces.
  CTrimCurve* c = Trim({{0, 0, 0, 0.0, 0.5}, {4, 0, 0, 0.8, 0.5}});
  // Here the pick 0.4 is inside 0.25..0.5, so that range is removed. The curve keeps the part up
  // to u = 0.25 * 0.8 = 0.2, and the returned piece runs from u = 0.5 * 0.8 = 0.4 to 0.8.
  auto* piece = dynamic_cast<CTrimCurve*>(c->TrimBetween(0.25, 0.5, 0.4));
  ASSERT_NE(piece, nullptr);
  EXPECT_DOUBLE_EQ(c->UV(c->pointCount - 1)[0], 0.2);
  EXPECT_DOUBLE_EQ(piece->UV(0)[0], 0.4);
  EXPECT_DOUBLE_EQ(piece->UV(piece->pointCount - 1)[0], 0.8);
  piece->Delete();
}

TEST_F(TrimCurveTest, RecordsReadBackToTheSameBytes) {
  CTrimCurve* t = Trim({{0.5, 1, 2, 0.125, 0.75}, {3, -1, 0.25, 1.0, 0.0}, {7, 7, 7, 0.3, 0.3}});
  t->trimFlags = kTrimNesting;
  t->patchSelector = 0x20000;
  CTrimChain* chain = Chain({{{0, 0, 0, 0.5, 0.5}, {1, 0, 0, 1.0, 0.5}}, {{1, 0, 0, 0.0, 0.5}, {2, 0, 0, 0.3, 0.5}, {3, 0, 0, 0.4, 0.6}}});
  ASSERT_EQ(chain->spanCount, 2);
  // The cast gives both list entries one type, which the brace list needs. Inside the loop the
  // real class still decides: GetTag makes a copy of the right kind, and the virtual Write and
  // Read use that kind's layout.
  for (CTrimCurve* source : {t, static_cast<CTrimCurve*>(chain)}) {
    const std::string bytes = Written(source);
    auto* copy = static_cast<CTrimCurve*>(CreateByTag(source->GetTag()));
    ASSERT_EQ(ReadInto(copy, bytes), 0);
    ASSERT_FALSE(ErrAnyPending());
    EXPECT_EQ(copy->trimFlags, source->trimFlags);
    EXPECT_EQ(copy->patchSelector, source->patchSelector);
    ASSERT_EQ(copy->pointCount, source->pointCount);
    // The trim's own part of the record: 3 longs, then the points and pairs (or, for a
    // chain, the points, the span count and the spans).
    size_t own = 12 + 40 * 3;
    // For the chain: 12 bytes of longs, 4 points of 24 bytes, 4 for the span count, then 8 bytes
    // plus 16 per pair for spans of 2 and 3 pairs, 208 in all. The plain trim has 12 + 3 * 40 =
    // 132, a point and its pair being five reals.
    if (source == chain) own = 12 + 24 * 4 + 4 + (8 + 16 * 2) + (8 + 16 * 3);
    const std::string back = Written(copy);
    // The whole records are held to equal length, but their bytes are compared just over the
    // trim's own part at the end.
    ASSERT_EQ(back.size(), bytes.size());
    EXPECT_TRUE(back.substr(back.size() - own) == bytes.substr(bytes.size() - own));
    copy->Delete();
  }
  // The whole document too.
  EnsureCurrentLayer(model);
  const std::string first = Save(model);
  CGModel* again = NewDocument();
  // Loads into a second document, so the second save is made from objects built by reading alone.
  // Any field lost or altered on the way shows up as a byte difference.
  Load(again, first);
  ASSERT_FALSE(ErrAnyPending());
  const std::string second = Save(again);
  EXPECT_TRUE(second == first) << "first difference at " << FirstDifference(first, second);
}

TEST_F(TrimCurveTest, DamagedRecordsAreRefused) {
  CTrimCurve* t = Trim({{0, 0, 0, 0.1, 0.1}, {1, 0, 0, 0.2, 0.1}});
  std::string bytes = Written(t);
  // The count is the last long before the 2 x 5 reals.
  const size_t countAt = bytes.size() - 2 * 5 * 8 - 4;
  struct Case {
    int32_t count;
    bool truncate;
  } cases[] = {{-1, false}, {0x8000, false}, {3, false}, {2, true}};
  for (const Case& c : cases) {
    std::string damaged = bytes;
    std::memcpy(&damaged[countAt], &c.count, 4);
    if (c.truncate) damaged.resize(damaged.size() - 12);
    auto* copy = static_cast<CTrimCurve*>(CreateByTag(kTagTrimCurve));
    EXPECT_NE(ReadInto(copy, damaged), 0) << c.count;
    // A refused read may leave errors posted in more than one class, so every class is cleared
    // before the next case. Otherwise an old error would still be pending there.
    for (int32_t e = 1; e < kErrClassCount; ++e) ResetErrorHandler(e);
    copy->Delete();
  }
  // A non-finite parameter.
  std::string nan = bytes;
  const double bad = std::nan("");
  std::memcpy(&nan[nan.size() - 8], &bad, 8);
  auto* copy = static_cast<CTrimCurve*>(CreateByTag(kTagTrimCurve));
  EXPECT_NE(ReadInto(copy, nan), 0);
  for (int32_t e = 1; e < kErrClassCount; ++e) ResetErrorHandler(e);
  copy->Delete();
}

TEST_F(TrimCurveTest, AChainOfOneSpanAnswersAsTheTrimItCameFrom) {
  // The first pair lies on the border u = 0 and the last on v = 1, so the trim counts as closed
  // although its ends are far apart. The chain made from it has to reach the same answer from its
  // span table.
  CTrimCurve* t = Trim({{0, 0, 0, 0.0, 0.2}, {1, 0, 0, 0.1, 0.3}, {2, 0, 0, 0.2, 0.4}, {3, 0, 0, 0.3, 0.5}, {4, 0, 0, 0.4, 1.0}});
  CTrimChain* c = MakeTrimLoopSet(t);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Counts(c), (std::vector<int32_t>{5}));
  EXPECT_EQ(Firsts(c), (std::vector<int32_t>{0}));
  // The chain leaves the plain trim's pair store empty, because its pairs live in the spans. Code
  // that reads pairs from a chain therefore goes through SpanUV or UVAt.
  EXPECT_EQ(c->uvStore, 0u);
  EXPECT_EQ(c->IsClosedOnSurface(), t->IsClosedOnSurface());
  EXPECT_EQ(c->IsClosedOnSurface(), 1);
  double a[2], b[2];
  for (double s : {0.1, 0.3, 0.5, 0.9}) {
    c->UVAt(s, a);
    t->UVAt(s, b);
    EXPECT_NEAR(a[0], b[0], 1e-12) << s;
    EXPECT_NEAR(a[1], b[1], 1e-12) << s;
  }
  // The first pair is (0, 0.2), so the v of 0 expected below is not that pair. Callers that need
  // the end values of a chain have to take them from the spans.
  c->UVAt(0.0, a);
  EXPECT_EQ(a[0], 0.0);
  EXPECT_EQ(a[1], 0.0) << "outside (0, 1) a chain answers (0, 0)";
  c->Delete();
}

TEST_F(TrimCurveTest, JoiningChainsKeepsASpanApartOnlyWhereTheParametersJump) {
  // (1, 0.3) then (0, 0.3): a jump at the seam, two spans.
  CTrimChain* a = Chain({{{0, 0, 0, 0.5, 0.3}, {1, 0, 0, 1.0, 0.3}}});
  CTrimChain* b = Chain({{{1, 0, 0, 0.0, 0.3}, {2, 0, 0, 0.5, 0.3}}});
  // Both chains touch at (1, 0, 0), so 2 + 2 points become 3. The parameters there are (1, 0.3)
  // and (0, 0.3), and merging the spans would make interpolation sweep u back across the whole
  // surface, so each span keeps its own pair at the joint.
  EXPECT_NE(a->Append(b), 0.0);
  b->Delete();
  EXPECT_EQ(Counts(a), (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(Firsts(a), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(a->pointCount, 3);
  EXPECT_TRUE(CheckTrimLoopSet(a));
  // (0.4, 0.5) on both sides: one span; the other arrives the wrong way round.
  CTrimChain* c = Chain({{{0, 0, 0, 0.1, 0.5}, {1, 0, 0, 0.4, 0.5}}});
  // Drawn from x = 2 to x = 1, so its end rather than its start meets the other chain. Append has
  // to turn it round before joining.
  CTrimChain* d = Chain({{{2, 0, 0, 0.8, 0.5}, {1, 0, 0, 0.4, 0.5}}});
  EXPECT_NE(c->Append(d), 0.0);
  d->Delete();
  EXPECT_EQ(Counts(c), (std::vector<int32_t>{3}));
  double uv[2];
  // The merged span holds u = 0.1, 0.4, 0.8. 0.75 * 2 segments = 1.5 is the middle of the second
  // one, so u = 0.6, which also shows that the pairs of the second chain were turned along with
  // its points.
  c->UVAt(0.75, uv);
  EXPECT_NEAR(uv[0], 0.6, 1e-12);
  // Ends that do not meet join nothing.
  CTrimChain* e = Chain({{{5, 5, 5, 0.1, 0.1}, {6, 5, 5, 0.2, 0.1}}});
  EXPECT_EQ(c->Append(e), 0.0);
  EXPECT_EQ(c->pointCount, 3);
}

TEST_F(TrimCurveTest, ReversingAChainReversesItsSpans) {
  CTrimChain* c = Chain({{{0, 0, 0, 0.1, 0.1}, {1, 0, 0, 0.2, 0.1}, {2, 0, 0, 1.0, 0.1}},
                         {{2, 0, 0, 0.0, 0.1}, {3, 0, 0, 0.1, 0.2}, {4, 0, 0, 0.2, 0.3}, {5, 0, 0, 0.3, 1.0}},
                         {{5, 0, 0, 0.3, 0.0}, {6, 0, 0, 0.4, 0.4}}});
  EXPECT_EQ(Counts(c), (std::vector<int32_t>{3, 4, 2}));
  // 3 + 4 + 2 = 9 pairs, less the two joints stored once as points, leaves 7 points.
  EXPECT_EQ(c->pointCount, 7);
  // The order of the spans and the order of the pairs inside each span both have to turn, and the
  // first indices must be worked out afresh. Turning the points alone would leave pairs attached
  // to the wrong places.
  c->Reverse();
  EXPECT_EQ(Counts(c), (std::vector<int32_t>{2, 4, 3}));
  EXPECT_EQ(Firsts(c), (std::vector<int32_t>{0, 1, 4}));
  EXPECT_EQ(c->pointCount, 7);
  EXPECT_EQ(c->Pt(0)[0], 6.0);
  // The old last pair (0.4, 0.4) now opens the chain, followed by the old start of that span,
  // (0.3, 0.0). The old first pair (0.1, 0.1) ends the last span.
  EXPECT_EQ(c->SpanUV(0, 0)[0], 0.4);
  EXPECT_EQ(c->SpanUV(0, 1)[1], 0.0);
  EXPECT_EQ(c->SpanUV(2, 2)[0], 0.1);
  EXPECT_TRUE(CheckTrimLoopSet(c));
}

TEST_F(TrimCurveTest, SplittingAChainCutsTheSpanThatHoldsThePoint) {
  CTrimChain* c = Chain({{{0, 0, 0, 0.1, 0.5}, {1, 0, 0, 0.5, 0.5}, {2, 0, 0, 1.0, 0.5}},
                         {{2, 0, 0, 0.0, 0.5}, {3, 0, 0, 0.2, 0.5}, {4, 0, 0, 0.4, 0.5}}});
  // t = 0.625: position 2.5 of 4 segments, inside the second span's first segment.
  auto* tail = dynamic_cast<CTrimChain*>(c->SplitAt(0.625));
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(Counts(c), (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(Counts(tail), (std::vector<int32_t>{3}));
  // The second span begins at point 2, so position 2.5 is half way along its first segment and u =
  // (0.0 + 0.2) / 2 = 0.1. The head keeps the pairs 0.0 and 0.1, the tail gets 0.1, 0.2 and 0.4,
  // and the cut point at x = 2.5 belongs to both.
  EXPECT_DOUBLE_EQ(c->SpanUV(1, 1)[0], 0.1);
  EXPECT_DOUBLE_EQ(tail->SpanUV(0, 0)[0], 0.1);
  EXPECT_DOUBLE_EQ(tail->Pt(0)[0], 2.5);
  EXPECT_DOUBLE_EQ(c->Pt(c->pointCount - 1)[0], 2.5);
  EXPECT_TRUE(CheckTrimLoopSet(c));
  EXPECT_TRUE(CheckTrimLoopSet(tail));
  tail->Delete();
  // At a span's first point no span is cut.
  CTrimChain* d = Chain({{{0, 0, 0, 0.1, 0.5}, {1, 0, 0, 1.0, 0.5}}, {{1, 0, 0, 0.0, 0.5}, {2, 0, 0, 0.4, 0.5}}});
  // 0.5 * 2 segments = 1 is exactly the joint. The head ends with its own seam pair (1, 0.5) and
  // the tail starts with (0, 0.5). A cut through either span would add an empty piece or mix the
  // two sides of the seam.
  auto* rest = dynamic_cast<CTrimChain*>(d->SplitAt(0.5));
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(Counts(d), (std::vector<int32_t>{2}));
  EXPECT_EQ(Counts(rest), (std::vector<int32_t>{2}));
  EXPECT_EQ(rest->SpanUV(0, 0)[0], 0.0);
  rest->Delete();
  EXPECT_EQ(d->SplitAt(1.0), nullptr);
}

TEST_F(TrimCurveTest, TrimmingAChainKeepsOrCutsTheRangeAsATrimCurveDoes) {
  auto points = [](const CTrimCurve* c) {
    std::vector<double> xs;
    for (int32_t i = 0; i < c->pointCount; ++i) xs.push_back(c->Pt(i)[0]);
    return xs;
  };
  CTrimChain* keep = Chain({{{0, 0, 0, 0.0, 0.5}, {1, 0, 0, 0.25, 0.5}, {2, 0, 0, 0.5, 0.5}, {3, 0, 0, 0.75, 0.5}, {4, 0, 0, 1.0, 0.5}}});
  // With four segments the range 0.125..0.625 covers positions 0.5 to 2.5. The pick at 0.9 lies
  // outside it, so this part is kept: the two new ends and the whole points 1 and 2 between them.
  EXPECT_EQ(keep->TrimBetween(0.125, 0.625, 0.9), nullptr);
  EXPECT_EQ(points(keep), (std::vector<double>{0.5, 1, 2, 2.5}));
  EXPECT_TRUE(CheckTrimLoopSet(keep));
  CTrimChain* cut = Chain({{{0, 0, 0, 0.0, 0.5}, {1, 0, 0, 0.25, 0.5}, {2, 0, 0, 0.5, 0.5}, {3, 0, 0, 0.75, 0.5}, {4, 0, 0, 1.0, 0.5}}});
  // Same range, but the pick 0.3 lies inside it, so the middle goes. The chain keeps x = 0 to 0.5
  // and the returned one runs from 2.5 to 4. Its first u is 2.5 / 4 = 0.625, as u is x / 4 here.
  auto* after = dynamic_cast<CTrimChain*>(cut->TrimBetween(0.125, 0.625, 0.3));
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(points(cut), (std::vector<double>{0, 0.5}));
  EXPECT_EQ(points(after), (std::vector<double>{2.5, 3, 4}));
  EXPECT_DOUBLE_EQ(after->SpanUV(0, 0)[0], 0.625);
  after->Delete();
}

TEST_F(TrimCurveTest, PointsFollowTheSurfaceTheyLieOn) {
  auto* surface = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  surface->InitPatchSurf(model->objectRoot, patch_samples::MakeGrid(2, 2, [](double x, double y) { return std::sin(x) * std::cos(y); }));
  surface->localMatrix[14] = 3.0;  // lifted: the trim's points are in its own space
  CTrimCurve* t = Trim({{0, 0, 0, 0.1, 0.2}, {1, 0, 0, 0.5, 0.5}, {2, 0, 0, 0.9, 0.3}}, false);
  AttachSurfaceTrim(surface, t);
  t->curveOwner = surface;
  t->ownerRole = kRoleTrim;
  // The points passed in are placeholders that do not lie on the surface. The update keeps the (u,
  // v) pairs and recomputes the points from them, and the loop below checks the result against an
  // independent evaluation of the patch grid.
  t->UpdateFromSurface();
  const void* g = MemHandleDref(surface->PartGrid(0));
  for (int32_t i = 0; i < 3; ++i) {
    const patch_samples::P3 want = patch_samples::SurfacePoint(g, t->UV(i)[0], t->UV(i)[1]);
    double w[3];
    t->LocalToWorld(t->Pt(i), w);
    EXPECT_NEAR(w[0], want.x, 1e-9) << i;
    EXPECT_NEAR(w[1], want.y, 1e-9) << i;
    EXPECT_NEAR(w[2], want.z + 3.0, 1e-9) << i;
  }
  // A chain follows the same way, span by span.
  CTrimChain* c = MakeTrimLoopSet(t);
  ASSERT_NE(c, nullptr);
  // Wipes the three reals of the middle point, so the correct value below can come from nothing
  // but the update. The chain was not given an owner by hand, so MakeTrimLoopSet must have carried
  // it over from the trim.
  std::memset(c->Pt(1), 0, 24);
  c->UpdateFromSurface();
  // The chain has no parent: its points are world points.
  EXPECT_NEAR(c->Pt(1)[2], t->Pt(1)[2] + 3.0, 1e-9);
  c->curveOwner = nullptr;
  c->Delete();
  t->curveOwner = nullptr;
  DetachSurfaceTrim(surface, t);
}

TEST_F(TrimCurveTest, AttachingMakesTheTrimTheSurfacesAndDetachingRecountsItsTrimmedBit) {
  auto* surface = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  surface->InitPatchSurf(model->objectRoot, patch_samples::MakeGrid(1, 1, [](double, double) { return 0.0; }));
  double view[16];
  MatIdent(4, view);
  // The view both turns and moves, and the trim's own frame is shifted as well. With a rotation
  // present the two products differ, so the check below fails if the trim's matrix and the
  // surface's are multiplied in the wrong order.
  MatRotateZ(0.5, view);
  view[12] = 2.0;
  view[14] = -7.0;
  surface->SetViewSpaceMatrix(view);
  CTrimCurve* t = Trim({{0, 0, 0, 0.1, 0.1}, {1, 0, 0, 0.5, 0.1}}, false);
  t->localMatrix[13] = 4.0;  // its own frame is moved in the surface
  AttachSurfaceTrim(surface, t);
  EXPECT_EQ(t->parent, surface);
  EXPECT_EQ(t->curveOwner, surface);
  EXPECT_EQ(t->ownerRole, kRoleTrim);
  EXPECT_TRUE(t->Held());
  // Held, not fixed: an attached trim that acts on nothing may still be taken away.
  EXPECT_EQ(t->linkFlags & kLinkFixed, 0);
  double want[16], product[16];
  MatMul(4, t->localMatrix, view, want);
  for (int32_t i = 0; i < 16; ++i) EXPECT_NEAR(t->viewMatrix[i], want[i], 1e-12) << i;
  // The stored inverse has to be renewed together with the view matrix. Their product must be the
  // identity, whose diagonal entries are those with i % 5 == 0.
  MatMul(4, t->viewMatrix, t->viewInverse, product);
  for (int32_t i = 0; i < 16; ++i) EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0 : 0.0, 1e-12) << i;

  CTrimCurve* u = Trim({{0, 0, 0, 0.2, 0.2}, {1, 0, 0, 0.6, 0.2}}, false);
  AttachSurfaceTrim(surface, u);
  t->trimFlags |= kTrimActive;
  u->trimFlags |= kTrimActive;
  surface->trimState |= kSurfTrimmed;
  CTrimCurve* stranger = Trim({{0, 0, 0, 0.3, 0.3}, {1, 0, 0, 0.7, 0.3}}, false);
  // Each row: the trim detached, whether the trimmed bit stays.
  const std::vector<std::pair<CTrimCurve*, bool>> steps{{u, true}, {stranger, true}, {t, false}};
  for (const auto& [trim, trimmed] : steps) {
    DetachSurfaceTrim(surface, trim);
    EXPECT_EQ((surface->trimState & kSurfTrimmed) != 0, trimmed);
  }
  EXPECT_TRUE(surface->trims.empty());
  // A bit left over with no active trim goes with any detach, even of a stranger.
  surface->trimState |= kSurfTrimmed;
  AttachSurfaceTrim(surface, u);
  u->trimFlags &= ~kTrimActive;
  // The stranger is not on the surface's list, so the list keeps its one entry. The recount still
  // runs and finds that entry inactive, which clears the leftover bit.
  DetachSurfaceTrim(surface, stranger);
  EXPECT_EQ(surface->trimState & kSurfTrimmed, 0);
  EXPECT_EQ(surface->trims.size(), 1u);
  for (CTrimCurve* c : {t, u}) c->trimFlags &= ~kTrimActive;
  stranger->Delete();
}

TEST_F(TrimCurveTest, GlueJoinsOpenTrimsOfOneOwnerWhoseEndsMeetInTheParameters) {
  auto* surface = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  surface->InitPatchSurf(model->objectRoot, patch_samples::MakeGrid(1, 1, [](double, double) { return 0.0; }));
  auto held = [&](const std::vector<TrimPt>& pts) {
    CTrimCurve* t = Trim(pts, false);
    AttachSurfaceTrim(surface, t);
    t->curveOwner = surface;
    t->ownerRole = kRoleTrim;
    return t;
  };
  // The second arrives reversed; the third lies elsewhere; the fourth is active.
  CTrimCurve* a = held({{0, 0, 0, 0.1, 0.1}, {1, 0, 0, 0.5, 0.1}});
  CTrimCurve* b = held({{1, 1, 0, 0.5, 0.5}, {1, 0, 0, 0.5, 0.1}});
  CTrimCurve* c = held({{3, 3, 0, 0.8, 0.8}, {3, 4, 0, 0.9, 0.9}});
  // It begins exactly where the second trim begins, at (0.5, 0.5), so it would be a fit partner
  // for the joint. Its active flag alone must keep it out.
  CTrimCurve* d = held({{1, 1, 0, 0.5, 0.5}, {2, 1, 0, 0.7, 0.5}});
  d->trimFlags = kTrimActive;
  std::vector<CGObj*> list{d, c, b, a};
  GlueCurveList(&list, [](CCurve*, void*) {}, nullptr);
  EXPECT_EQ(c->pointCount, 2);
  EXPECT_EQ(d->pointCount, 2);
  // One of the first two swallowed the other and is its owner's again.
  std::vector<CTrimCurve*> kept;
  for (ObjectId id : surface->trims) kept.push_back(dynamic_cast<CTrimCurve*>(static_cast<CObject*>(ObjectFromId(id))));
  ASSERT_EQ(kept.size(), 3u);
  CTrimCurve* joined = nullptr;
  for (CTrimCurve* k : kept)
    if (k != c && k != d) joined = k;
  ASSERT_NE(joined, nullptr);
  ASSERT_EQ(joined->pointCount, 3);
  EXPECT_DOUBLE_EQ(joined->UV(1)[0], 0.5);
  EXPECT_DOUBLE_EQ(joined->UV(1)[1], 0.1);
  // The joined curve may run either way. The sum of the two end values, 0.1 + 0.5, is the same in
  // both directions.
  const double ends = joined->UV(0)[1] + joined->UV(2)[1];
  EXPECT_DOUBLE_EQ(ends, 0.6) << "the ends are (0.1, 0.1) and (0.5, 0.5)";
  d->trimFlags = 0;
}

TEST_F(TrimCurveTest, IntersectingTwoSurfacesAttachesTrimsOnBothThatUndoTakesOff) {
  auto wave = [](double x, double y) { return 0.3 * std::sin(2 * x) + 0.05 * y; };
  auto slope = [](double, double y) { return 0.4 * (y - 1); };
  auto* a = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  a->InitPatchSurf(model->objectRoot, patch_samples::MakeGrid(2, 2, wave));
  auto* b = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  b->InitPatchSurf(model->objectRoot, patch_samples::MakeGrid(2, 2, slope));
  IntersectObjects(a, b);
  ASSERT_FALSE(ErrAnyPending());
  for (CPatchSurf* s : {a, b}) {
    ASSERT_FALSE(s->trims.empty());
    auto* chain = dynamic_cast<CTrimChain*>(static_cast<CObject*>(ObjectFromId(s->trims[0])));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->curveOwner, s);
    EXPECT_TRUE(CheckTrimLoopSet(chain));
    const void* g = MemHandleDref(s->PartGrid(0));
    // Every point lies on both surfaces, and its parameters find it on its own.
    for (int32_t sp = 0; sp < chain->spanCount; ++sp)
      for (int32_t k = 0; k < chain->Spans()[sp].count; ++k) {
        double w[3];
        // A span's points are found through its first index in the common array, its pairs by span
        // and position. At a joint the same point is thus checked twice, once with the pair of
        // each span.
        chain->LocalToWorld(chain->Pt(chain->Spans()[sp].first + k), w);
        // The grids run evenly in x and y over [0, 2]: the surfaces are heights there.
        const double za = patch_samples::SurfacePoint(MemHandleDref(a->PartGrid(0)), w[0] / 2, w[1] / 2).z;
        const double zb = patch_samples::SurfacePoint(MemHandleDref(b->PartGrid(0)), w[0] / 2, w[1] / 2).z;
        EXPECT_NEAR(za, w[2], 0.03);
        EXPECT_NEAR(zb, w[2], 0.03);
        const patch_samples::P3 at = patch_samples::SurfacePoint(g, chain->SpanUV(sp, k)[0], chain->SpanUV(sp, k)[1]);
        EXPECT_LT(patch_samples::Len(at - patch_samples::P3{w[0], w[1], w[2]}), 0.03);
      }
  }
  // One undo step per attached trim; undoing them all leaves both surfaces bare.
  const size_t attached = a->trims.size() + b->trims.size();
  for (size_t i = 0; i < attached; ++i) UndoStep(CurrentJournal());
  EXPECT_TRUE(a->trims.empty());
  EXPECT_TRUE(b->trims.empty());
  for (size_t i = 0; i < attached; ++i) RedoStep(CurrentJournal());
  EXPECT_EQ(a->trims.size() + b->trims.size(), attached);
}

// A plane grid and a polygon-list mesh count as one part each: a sloping sheet cut
// with either gets its trim along their crossing, and the other object nothing.
TEST_F(TrimCurveTest, ASheetCutWithAGridOrAFaceListGetsItsTrimAlongTheCrossing) {
  // The height is 0 at y = 1, so the sheet meets the plane z = 0 along that straight line. Both
  // kinds of partner must therefore give trim points with y = 1 and z = 0.
  auto slope = [](double, double y) { return 0.4 * (y - 1); };
  for (bool grid : {true, false}) {
    auto* sheet = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
    sheet->InitPatchSurf(model->objectRoot, patch_samples::MakeGrid(2, 2, slope));
    CGObj* other = nullptr;
    if (grid) {
      auto* g = static_cast<CGrid*>(CreateByTag(kTagGrid));
      g->InitGrid(model->objectRoot, nullptr, nullptr, nullptr, 10, 10, 3, 3);
      other = g;
    } else {
      // The plane z = 0 as two triangles over [-5, 5] x [-5, 5].
      const double square[] = {-5, -5, 0, 5, -5, 0, 5, 5, 0, -5, 5, 0};
      const int32_t faces[] = {-1, 0, 1, 2, -2, -1, 0, 2, 3, -2, -4};
      auto* l = static_cast<CPolyList*>(CreateByTag(kTagPolyList));
      l->Attach(model->objectRoot, kAttachLast);
      l->mesh = NewPolyMesh(kMeshPoints, 4, static_cast<int32_t>(std::size(faces)));
      void* m = MemHandleDref(l->mesh);
      std::memcpy(GetMeshPoints(m), square, sizeof square);
      std::memcpy(GetMeshFaceList(m), faces, sizeof faces);
      // The points were copied straight into the record, which leaves the bounds as they were
      // before. They have to be brought up to date before the mesh is used.
      UpdateMeshBounds(m);
      other = l;
    }
    ASSERT_EQ(CountFacetMeshes(other), 1);
    IntersectObjects(sheet, other);
    // The tools class is read first so that a failure prints its code. The next check then covers
    // the remaining classes.
    ErrRecord pending{};
    ASSERT_EQ(ErrGet(kErrTools, &pending), 0) << grid << " " << pending.code;
    ASSERT_FALSE(ErrAnyPending()) << grid;
    ASSERT_FALSE(sheet->trims.empty()) << grid;
    auto* trim = dynamic_cast<CTrimCurve*>(static_cast<CObject*>(ObjectFromId(sheet->trims[0])));
    ASSERT_NE(trim, nullptr);
    ASSERT_GE(trim->pointCount, 2);
    for (int32_t i = 0; i < trim->pointCount; ++i) {
      double w[3];
      trim->LocalToWorld(trim->Pt(i), w);
      EXPECT_NEAR(w[1], 1.0, 1e-6) << grid << " " << i;
      EXPECT_NEAR(w[2], 0.0, 1e-6) << grid << " " << i;
    }
    EXPECT_TRUE(SurfaceFieldsOf(other)->trims.empty()) << grid;
  }
}

// A curve through a plane grid or a polygon-list mesh, each lifted by one unit,
// leaves a point where it crosses them.
TEST_F(TrimCurveTest, ACurveThroughAGridOrAFaceListLeavesAPointWhereTheyCross) {
  for (bool grid : {true, false}) {
    CGObj* target = nullptr;
    if (grid) {
      auto* g = static_cast<CGrid*>(CreateByTag(kTagGrid));
      g->InitGrid(model->objectRoot, nullptr, nullptr, nullptr, 10, 10, 3, 3);
      target = g;
    } else {
      const double square[] = {-5, -5, 0, 5, -5, 0, 5, 5, 0, -5, 5, 0};
      const int32_t faces[] = {-1, 0, 1, 2, 3, -2, -4};
      auto* l = static_cast<CPolyList*>(CreateByTag(kTagPolyList));
      l->Attach(model->objectRoot, kAttachLast);
      l->mesh = NewPolyMesh(kMeshPoints, 4, static_cast<int32_t>(std::size(faces)));
      void* m = MemHandleDref(l->mesh);
      std::memcpy(GetMeshPoints(m), square, sizeof square);
      std::memcpy(GetMeshFaceList(m), faces, sizeof faces);
      UpdateMeshBounds(m);
      target = l;
    }
    target->localMatrix[14] = 1.0;
    auto* line = static_cast<CPolyLine*>(CreateByTag(kTagPolyline));
    line->Attach(model->objectRoot, kAttachLast);
    const double from[3] = {1, 2, -3}, to[3] = {1, 2, 5};
    line->AddPoint(from);
    line->AddPoint(to);
    // The line runs from z = -3 to 5, so it crosses the lifted plane z = 1 at -3 + 8 * 0.5,
    // parameter 0.5. The call passes 0.6, so the exact point has to be found and cannot just be
    // read off at the given place.
    ASSERT_EQ(IntersectCurveSurface(line, 0.6, target, 0, 0.5, 0.5), 1) << grid;
    CPoints* made = nullptr;
    for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
      if (auto* p = dynamic_cast<CPoints*>(n)) made = p;
    ASSERT_NE(made, nullptr);
    double at[3];
    made->PointAt(0.0, at);
    EXPECT_NEAR(at[0], 1.0, 1e-6) << grid;
    EXPECT_NEAR(at[1], 2.0, 1e-6) << grid;
    EXPECT_NEAR(at[2], 1.0, 1e-6) << grid;
    // Taken out of the document so that the search in the second pass can find just the point made
    // by that pass.
    made->Detach(nullptr, nullptr);
    made->Delete();
  }
  EXPECT_FALSE(ErrAnyPending());
}

// Two picked curves leave a selected point where they cross; two that pass each
// other leave nothing.
TEST_F(TrimCurveTest, TwoCrossingCurvesLeaveAPointWhereTheyMeet) {
  auto line = [&](std::array<double, 3> from, std::array<double, 3> to) {
    auto* l = static_cast<CPolyLine*>(CreateByTag(kTagPolyline));
    l->Attach(model->objectRoot, kAttachLast);
    l->AddPoint(from.data());
    l->AddPoint(to.data());
    return l;
  };
  auto points = [&] {
    std::vector<CPoints*> out;
    for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
      if (auto* p = dynamic_cast<CPoints*>(n)) out.push_back(p);
    return out;
  };
  // They cross at (1, 2, 3): a quarter along the first, three quarters along the second.
  CPolyLine* a = line({0, 2, 3}, {4, 2, 3});
  CPolyLine* b = line({1, -4, 3}, {1, 4, 3});
  // The crossing is at 0.25 of the first line (0 + 4 * 0.25 = 1) and 0.75 of the second (-4 + 8 *
  // 0.75 = 2). The values passed, 0.1 and 0.9, are off on purpose, so the meeting place must be
  // worked out.
  ASSERT_EQ(IntersectTwoPickedCurves(a, 0.1, b, 0.9), 1);
  ASSERT_EQ(points().size(), 1u);
  double at[3];
  points()[0]->PointAt(0.0, at);
  EXPECT_NEAR(at[0], 1.0, 1e-6);
  EXPECT_NEAR(at[1], 2.0, 1e-6);
  EXPECT_NEAR(at[2], 3.0, 1e-6);
  // One unit above the first: no crossing, no point.
  CPolyLine* c = line({1, -4, 4}, {1, 4, 4});
  EXPECT_EQ(IntersectTwoPickedCurves(a, 0.1, c, 0.5), 0);
  EXPECT_EQ(points().size(), 1u);
  EXPECT_FALSE(ErrAnyPending());
}

TEST_F(TrimCurveTest, ACurveThroughASurfaceLeavesAPointWhereTheyCross) {
  auto height = [](double x, double y) { return 0.4 * std::sin(1.5 * x) * std::cos(y); };
  auto* surface = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  surface->InitPatchSurf(model->objectRoot, patch_samples::MakeGrid(2, 2, height));
  surface->localMatrix[12] = 1.0;  // moved: the crossing is found in its own frame
  auto* line = static_cast<CPolyLine*>(CreateByTag(kTagPolyline));
  line->Attach(model->objectRoot, kAttachLast);
  const double from[3] = {1.9, 0.8, -2}, to[3] = {2.3, 1.1, 2};
  line->AddPoint(from);
  line->AddPoint(to);
  ASSERT_EQ(IntersectCurveSurface(line, 0.5, surface, 0, 0.5, 0.5), 1);
  CPoints* made = nullptr;
  for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
    if (auto* p = dynamic_cast<CPoints*>(n)) made = p;
  ASSERT_NE(made, nullptr);
  double at[3];
  made->PointAt(0.0, at);
  // The independent crossing: bisection of the line's height above the surface,
  // whose grid runs evenly over x in [1, 3] and y in [0, 2] once moved.
  const void* g = MemHandleDref(surface->PartGrid(0));
  // Height of the line above the surface at parameter s. The surface was moved by 1 in x, so that
  // is taken off before halving to get u; y needs no shift.
  auto gap = [&](double s) {
    const double x = from[0] + (to[0] - from[0]) * s, y = from[1] + (to[1] - from[1]) * s;
    const double z = from[2] + (to[2] - from[2]) * s;
    return z - patch_samples::SurfacePoint(g, (x - 1) / 2, y / 2).z;
  };
  // The surface stays within 0.4 of zero, while the line goes from z = -2 to 2. The gap is thus
  // negative at 0 and positive at 1, and a crossing lies between.
  double lo = 0, hi = 1;
  for (int i = 0; i < 100; ++i) {
    // The half whose ends have different signs is kept. A hundred halvings go beyond the precision
    // of a double, so the reference adds no error of note to the 1e-5 tolerance.
    const double mid = (lo + hi) / 2;
    ((gap(lo) < 0) == (gap(mid) < 0) ? lo : hi) = mid;
  }
  EXPECT_NEAR(at[0], from[0] + (to[0] - from[0]) * lo, 1e-5);
  EXPECT_NEAR(at[2], from[2] + (to[2] - from[2]) * lo, 1e-5);
  // A line that misses the surface beeps and makes nothing.
  pBeeperReset();
  auto* away = static_cast<CPolyLine*>(CreateByTag(kTagPolyline));
  away->Attach(model->objectRoot, kAttachLast);
  // Stands at x = y = 9, outside the surface's [1, 3] by [0, 2]. The beeper is reset first so that
  // the one beep counted comes from this call.
  const double f2[3] = {9, 9, -1}, t2[3] = {9, 9, 1};
  away->AddPoint(f2);
  away->AddPoint(t2);
  EXPECT_EQ(IntersectCurveSurface(away, 0.5, surface, 0, 0.5, 0.5), 0);
  EXPECT_EQ(pBeeperCount(), 1);
}

TEST_F(TrimCurveTest, ACurveProjectedOntoASurfaceBecomesATrimBelowIt) {
  auto* sheet = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  sheet->InitPatchSurf(model->objectRoot, patch_samples::MakeGrid(2, 2, [](double, double) { return 0.0; }));
  sheet->UpdateBounds();
  auto* line = static_cast<CPolyLine*>(CreateByTag(kTagPolyline));
  line->Attach(model->objectRoot, kAttachLast);
  // The line hangs five units above the flat sheet and is projected along -z, so x and y must pass
  // through unchanged while z drops to 0.
  const double from[3] = {0.5, 0.2, 5}, to[3] = {1.5, 1.8, 5}, down[3] = {0, 0, -1};
  line->AddPoint(from);
  line->AddPoint(to);
  ProjectCurve(line, sheet, 1, down);
  ASSERT_FALSE(ErrAnyPending());
  ASSERT_EQ(sheet->trims.size(), 1u);
  auto* trim = dynamic_cast<CTrimCurve*>(static_cast<CObject*>(ObjectFromId(sheet->trims[0])));
  ASSERT_NE(trim, nullptr);
  ASSERT_GE(trim->pointCount, 2);
  for (int32_t i = 0; i < trim->pointCount; ++i) {
    double w[3];
    trim->LocalToWorld(trim->Pt(i), w);
    EXPECT_NEAR(w[2], 0.0, 1e-9);
    // On the line's shadow: y - 0.2 = 1.6 (x - 0.5).
    EXPECT_NEAR(w[1] - 0.2, 1.6 * (w[0] - 0.5), 1e-6) << i;
  }
  double a[3], b[3];
  trim->LocalToWorld(trim->Pt(0), a);
  trim->LocalToWorld(trim->Pt(trim->pointCount - 1), b);
  // The projected trim may run either way, so the smaller and the larger x are compared instead of
  // first and last.
  EXPECT_NEAR(std::min(a[0], b[0]), 0.5, 1e-6);
  EXPECT_NEAR(std::max(a[0], b[0]), 1.5, 1e-6);
  // The (u, v) are the sheet's: it runs over [0, 2] in x (u) and y (v).
  auto* chain = dynamic_cast<CTrimChain*>(trim);
  ASSERT_NE(chain, nullptr);
  EXPECT_NEAR(chain->SpanUV(0, 0)[0] * 2, a[0], 1e-6);
  EXPECT_NEAR(chain->SpanUV(0, 0)[1] * 2, a[1], 1e-6);
}

TEST_F(TrimCurveTest, OpenLoopsCloseCounterClockwiseAlongTheBorder) {
  struct Case {
    std::vector<TrimPt> loop;
    std::vector<std::pair<double, double>> added;  // after the loop's own points
  } cases[] = {
      // Bottom to top: back through (0, 1) and (0, 0) to the first point.
      {{{0, 0, 0, 0.5, 0.0}, {1, 0, 0, 0.5, 1.0}}, {{0, 1}, {0, 0}, {0.5, 0}}},
      // Both ends on the bottom edge, the first after the last: the first once more.
      {{{0, 0, 0, 0.7, 0.0}, {1, 1, 0, 0.5, 0.4}, {2, 0, 0, 0.3, 0.0}}, {{0.7, 0}}},
      // The first before the last: all four corners, from (1, 0).
      {{{0, 0, 0, 0.3, 0.0}, {1, 1, 0, 0.5, 0.4}, {2, 0, 0, 0.7, 0.0}}, {{1, 0}, {1, 1}, {0, 1}, {0, 0}, {0.3, 0}}},
      // From the left edge to the right one.
      {{{0, 0, 0, 0.0, 0.4}, {1, 0, 0, 1.0, 0.6}}, {{1, 1}, {0, 1}, {0, 0.4}}},
      // Ending at a corner the first point follows: the corner is not repeated.
      {{{0, 0, 0, 1.0, 0.5}, {1, 0, 0, 0.5, 0.5}, {2, 0, 0, 1.0, 0.0}}, {{1, 0.5}}},
  };
  for (const Case& c : cases) {
    CTrimCurve* t = Trim(c.loop, false);
    int32_t count = 0;
    // The polygon holds three reals per point: u, v and 0. The trim's own points come first and
    // the closing points follow, so count exceeds the loop's size by the corners passed and the
    // repeated first point. The handle belongs to the caller, who releases it.
    const MemHandle h = GetTrimLoopPolygon(t, 0, &count, true);
    ASSERT_NE(h, 0u);
    const auto* p = static_cast<const double*>(MemHandleDref(h));
    const int32_t own = static_cast<int32_t>(c.loop.size());
    ASSERT_EQ(count, own + static_cast<int32_t>(c.added.size())) << c.loop[0].u << "," << c.loop[0].v;
    for (size_t k = 0; k < c.added.size(); ++k) {
      EXPECT_EQ(p[3 * (own + k)], c.added[k].first) << k;
      EXPECT_EQ(p[3 * (own + k) + 1], c.added[k].second) << k;
      EXPECT_EQ(p[3 * (own + k) + 2], 0.0);
    }
    MemHandleRelease(h);
    EXPECT_EQ(GetTrimLoopPolygon(t, 1, &count, true), 0u) << "a plain trim has one loop";
    t->Delete();
  }
  // A chain has a loop per span; a first point off the border is not closed.
  CTrimChain* chain = Chain({{{0, 0, 0, 0.5, 0.5}, {1, 0, 0, 1.0, 0.5}}, {{1, 0, 0, 0.0, 0.5}, {2, 0, 0, 0.3, 0.2}}});
  int32_t count = 0;
  // Without closing, the span comes back as drawn. Entry 3 is the u of its second point, which
  // shows that the second span was read and not the first.
  const MemHandle second = GetTrimLoopPolygon(chain, 1, &count, false);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(static_cast<const double*>(MemHandleDref(second))[3], 0.3);
  MemHandleRelease(second);
  // Closing is asked for, but the span starts at (0.5, 0.5) inside the square, so no way along the
  // border leads back to it and the two points stay as they are.
  const MemHandle first = GetTrimLoopPolygon(chain, 0, &count, true);
  EXPECT_EQ(count, 2);
  MemHandleRelease(first);
  EXPECT_EQ(GetTrimLoopPolygon(chain, 2, &count, true), 0u);
  // Border codes and perimeter places counter-clockwise from (0, 0).
  const double corner[2] = {1, 1}, top[2] = {0.25, 1}, left[2] = {0, 0.5}, inside[2] = {0.5, 0.5};
  EXPECT_EQ(BorderPositionCode(corner), 4);
  EXPECT_EQ(BorderPositionCode(top), 5);
  EXPECT_EQ(BorderPositionCode(left), 7);
  EXPECT_EQ(BorderPositionCode(inside), -1);
  EXPECT_DOUBLE_EQ(BorderPerimeterCoord(corner), 0.5);
  // Each side takes a quarter of the perimeter. The top side runs from u = 1 back to 0 and starts
  // at 0.5, so u = 0.25 gives 0.5 + 0.75 / 4 = 0.6875. The left side starts at 0.75 and runs down,
  // giving 0.75 + 0.5 / 4 = 0.875.
  EXPECT_DOUBLE_EQ(BorderPerimeterCoord(top), 0.6875);
  EXPECT_DOUBLE_EQ(BorderPerimeterCoord(left), 0.875);
}

TEST_F(TrimCurveTest, CutResultsJoinCloseAndMeetThemselvesAcrossTheSeam) {
  // Three pieces of one cut: the second continues the first in (u, v); the third
  // meets the second's end in space only, across the seam (u 1 against 0).
  std::vector<CTrimCurve*> trims{
      Trim({{0, 0, 0, 0.6, 0.5}, {1, 0, 0, 0.8, 0.5}}, false),
      Trim({{1, 0, 0, 0.8, 0.5}, {2, 0, 0, 1.0, 0.5}}, false),
      Trim({{2, 0, 0, 0.0, 0.5}, {3, 0, 0, 0.3, 0.5}}, false),
  };
  // The list is edited in place: the first two pieces agree at (0.8, 0.5) and become one trim of
  // three points. The third touches in space but jumps from u = 1 to 0, so it is left for the
  // chains, which can hold two pairs at one point.
  JoinTrimCurves(&trims);
  ASSERT_EQ(trims.size(), 2u) << "no join across the middle of the parameters";
  MakeTrimLoopSets(&trims);
  ASSERT_EQ(trims.size(), 1u) << "chains whose ends meet in space are joined";
  auto* chain = dynamic_cast<CTrimChain*>(trims[0]);
  ASSERT_NE(chain, nullptr);
  std::vector<int32_t> counts = Counts(chain);
  // Either chain may have taken in the other, so the order of the spans is open and the counts are
  // sorted before comparing.
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<int32_t>{2, 3})) << "two spans, apart where u jumps";
  EXPECT_EQ(chain->pointCount, 4);
  // The last pair of the first span lies on the seam, at u = 1 or u = 0 depending on the direction
  // of the chain. The next span has to start on the opposite side, at 1 - u.
  const double* end = chain->SpanUV(0, chain->Spans()[0].count - 1);
  ASSERT_TRUE(end[0] == 0.0 || end[0] == 1.0);
  EXPECT_EQ(chain->SpanUV(1, 0)[0], 1.0 - end[0]);
  // A span ending on the border puts the next one's start on the opposite border.
  chain->SpanUV(1, 0)[0] = 0.3;
  SnapChainsToBorder(&trims);
  EXPECT_EQ(chain->SpanUV(1, 0)[0], 1.0 - end[0]);
  EXPECT_EQ(chain->SpanUV(1, 0)[1], 0.5);
  chain->Delete();
  // A trim closed in space but not in (u, v) gets equal parameter ends.
  std::vector<CTrimCurve*> loop{Trim({{0, 0, 0, 0.2, 0.2}, {1, 0, 0, 0.8, 0.2}, {1, 1, 0, 0.8, 0.8}, {0, 0, 0, 0.21, 0.2}}, false)};
  // The ends share one place in space but lie 0.01 apart in u, far more than the 0.0001 that
  // Append evens out. The last pair takes the value of the first, after which the trim counts as
  // closed.
  MatchClosedTrimEnds(&loop);
  EXPECT_EQ(loop[0]->UV(3)[0], 0.2);
  EXPECT_EQ(loop[0]->IsClosedOnSurface(), 1);
  loop[0]->Delete();
}

}  // namespace
