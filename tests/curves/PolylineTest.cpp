// Polylines as objects of a document: the growing store, documents written and read
// back byte for byte, damaged records refused, attributes, copies, base-shape
// snapshots, handle edits with undo, drawing and output to a driver.
#include <png.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/DriverTable.h"
#include "core/Journal.h"
#include "curves/GeomHelpers.h"
#include "curves/CLine.h"
#include "model/objects/Layers.h"
#include "model/ModelErrors.h"
#include "platform/korvath/SharedGlobalBlock.h"
#include "tests/curves/PolylineTestSupport.h"
#include "tests/render/RenderedPicture.h"

namespace {

// Each test builds polylines through the fixture's helpers, puts them through one path of the
// curve class and compares points, flags or bytes with values worked out beforehand. Documents and
// snapshots go through memory streams, so a test can patch a saved byte string and feed it back.
// Several tests switch process-wide state: allocation failure, pending errors, the current stream,
// the driver table and class-wide values. They put that state back themselves, because a leftover
// setting would reach the cases that follow.
constexpr int32_t kAttr = 15;

TEST_F(PolylineTest, TheStoreGrowsByFiveAndDropsRepeatedNeighbours) {
  CPolyLine* line = Line({});
  // A polyline without points already has five slots. capacity counts slots, pointCount the slots
  // in use.
  EXPECT_EQ(line->capacity, 5);
  EXPECT_EQ(line->pointCount, 0);
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  line->AddPoint(a);
  line->AddPoint(a);
  EXPECT_EQ(line->pointCount, 1) << "the same point twice in a row is stored once";
  line->AddPoint(b);
  // Only the last stored point is compared, so a is accepted again although it equals the first
  // point.
  line->AddPoint(a);
  EXPECT_EQ(line->pointCount, 3) << "after another point it is stored again";
  // Adds (2,0,0) and (3,0,0), which brings the count to exactly five and fills the store without
  // growing it.
  for (int i = 0; i < 2; ++i) {
    const double p[3] = {2.0 + i, 0, 0};
    line->AddPoint(p);
  }
  EXPECT_EQ(line->capacity, 5);
  const double sixth[3] = {9, 0, 0};
  line->AddPoint(sixth);
  EXPECT_EQ(line->pointCount, 6);
  EXPECT_EQ(line->capacity, 10);
  double got[3];
  // Index 5 is the sixth point. Index 10 equals the capacity, the first index past the last slot.
  ASSERT_EQ(line->GetIndexedPoint(got, 5), 1);
  EXPECT_EQ(got[0], 9.0);
  EXPECT_EQ(line->GetIndexedPoint(got, 10), 0) << "beyond the store";

  // A store that cannot grow keeps its points and takes no more.
  CPolyLine* full = Line({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
  MemSetTest(1);
  // With 0 the very next allocation fails, and only while the test mode is on. The store is full
  // at five of five, so the next new point has to allocate.
  MemSetFailure(0, 0.0);
  // Differs from the last stored point (4,0,0); a repeat would be dropped before any growth was
  // tried.
  const double more[3] = {5, 0, 0};
  full->AddPoint(more);
  MemSetTest(0);
  EXPECT_EQ(full->pointCount, 5);
  EXPECT_EQ(full->capacity, 5);
  ErrRecord r;
  ASSERT_TRUE(ErrGet(kErrTools, &r));
  EXPECT_EQ(r.code, kToolErrNoMemory);
  ResetErrorHandler(kErrTools);
  full->AddPoint(more);
  EXPECT_EQ(full->pointCount, 6) << "once memory is back it grows again";
}

TEST_F(PolylineTest, ADocumentOfPolylinesReadsBackByteForByte) {
  // Seven points go past the first five slots, so a store that has grown is saved as well.
  CPolyLine* zig = Line({{0, 0, 0}, {1, 2, 0}, {2, 0, 0.5}, {3, 2, -1}, {4, 0, 0}, {5, 2, 0}, {6, 0, 0}});
  zig->SetName("zig");
  zig->localMatrix[12] = 2;
  CPolyLine* square = Line({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}});
  square->linkFlags |= kLinkConstruction;
  square->curveFlags = 0x1000;
  Line({});  // no points
  Line({{0.1, 0.2, 0.3}});
  EnsureCurrentLayer(model);

  const std::string first = Save(model);
  CGModel* copy = NewDocument();
  Load(copy, first);
  ASSERT_EQ(ErrGet(kErrModel), 0);
  ASSERT_FALSE(ErrAnyPending());
  const std::string second = Save(copy);
  // The sizes must agree before the comparison below: its failure message walks the second string
  // over the length of the first and would run past the end of a shorter one.
  ASSERT_EQ(second.size(), first.size());
  EXPECT_TRUE(second == first) << "first difference at "
                               << std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();
  // Lines are attached as last child, so the order here is the order of creation: zig, square, the
  // empty one, the single point.
  const auto lines = ChildrenOf<CPolyLine>(copy->objectRoot);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_STREQ(lines[0]->GetNameText(), "zig");
  ExpectPoints(Points(lines[0]), Points(zig), 0.0);
  EXPECT_EQ(lines[0]->localMatrix[12], 2.0);
  EXPECT_EQ(lines[1]->pointCount, 5);
  EXPECT_EQ(lines[1]->IsClosed(), 1);
  EXPECT_NE(lines[1]->linkFlags & kLinkConstruction, 0);
  EXPECT_EQ(lines[1]->curveFlags, 0x1000);
  EXPECT_EQ(lines[2]->pointCount, 0);
  EXPECT_EQ(lines[3]->pointCount, 1);
  // A second generation, loaded from the copy's own bytes, must still give the first save.
  CGModel* again = NewDocument();
  Load(again, second);
  EXPECT_TRUE(Save(again) == first);
}

// Where the polyline record sits in a saved document: the bytes of its count.
size_t CountOffset(const std::string& bytes, const std::vector<P3>& pts) {
  // Rebuilds the points as they lie in memory, three doubles or 24 bytes each, and looks for the
  // first match. The count is the four bytes just before it.
  std::string tail;
  for (const P3& p : pts)
    for (double v : {p.x, p.y, p.z}) tail.append(reinterpret_cast<const char*>(&v), sizeof v);
  const size_t at = bytes.find(tail);
  // A match below offset 4 leaves no room for a count. An empty point list ends here too, since an
  // empty string is found at 0.
  return at == std::string::npos || at < 4 ? std::string::npos : at - 4;
}

TEST_F(PolylineTest, DamagedPolylineRecordsAreRefused) {
  const std::vector<P3> pts = {{0.5, 0.25, 0}, {1.5, 0.25, 0}, {1.5, 1.25, 0}};
  Line(pts);
  const std::string bytes = Save(model);
  const size_t count = CountOffset(bytes, pts);
  ASSERT_NE(count, std::string::npos);
  int32_t stored = 0;
  // The search could have hit the same bytes elsewhere, so the count is checked to be 3 before
  // anything is patched around it.
  std::memcpy(&stored, bytes.data() + count, 4);
  ASSERT_EQ(stored, 3);

  // Loads the damaged bytes into a fresh document that already holds one polyline. The load must
  // report an error and add no polyline of its own.
  auto refused = [&](const std::string& damaged, const char* what) {
    CGModel* target = NewDocument();
    // Line adds to the current document, so model points at the target for the moment and is set
    // back at the end.
    model = target;
    Line({{9, 9, 9}, {8, 8, 8}});
    Load(target, damaged);
    EXPECT_NE(ErrGet(kErrModel), 0) << what;
    EXPECT_EQ(ChildrenOf<CPolyLine>(target->objectRoot).size(), 1u) << what << ": the open document keeps its own";
    // Error classes are numbered from 1. All are cleared so that the next case sees only its own
    // error.
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
    // Taken out of the fixture's list before deletion, so that the list keeps no pointer to a
    // deleted document.
    std::erase(models, target);
    target->Delete();
    model = models.front();
  };
  // A negative count, 32768 as the first value a signed 16-bit count cannot hold, the largest
  // 32-bit value, and 4, one more than the three points that follow.
  for (int32_t bad : {-1, 0x8000, 0x7fffffff, 4}) {
    std::string damaged = bytes;
    std::memcpy(damaged.data() + count, &bad, 4);
    refused(damaged, ("count " + std::to_string(bad)).c_str());
  }
  std::string nan = bytes;
  const double notANumber = std::nan("");
  // Skips the count (4 bytes) and the first x (8 bytes), so the y of the first point is replaced.
  std::memcpy(nan.data() + count + 4 + 8, &notANumber, 8);
  refused(nan, "a coordinate that is not a number");
  // Three points take 72 bytes after the count. The first cut, at count + 75, loses just the last
  // byte of the last point; steps of 5 then go back to count - 35, into the bytes before the
  // count.
  for (size_t cut = count + 4 + 71; cut > count - 40; cut -= 5)
    refused(bytes.substr(0, cut), ("cut at " + std::to_string(cut - count)).c_str());
}

TEST_F(PolylineTest, RepeatedPointsInARecordAreDroppedOnReading) {
  // RawLine writes the slots by index, past the check in AddPoint, so the repeats really reach the
  // saved record.
  CPolyLine* line = RawLine({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}});
  (void)line;
  const std::string bytes = Save(model);
  CGModel* copy = NewDocument();
  Load(copy, bytes);
  ASSERT_FALSE(ErrAnyPending());
  const auto lines = ChildrenOf<CPolyLine>(copy->objectRoot);
  ASSERT_EQ(lines.size(), 1u);
  ExpectPoints(Points(lines[0]), {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
}

TEST_F(PolylineTest, AttributesAnswerForThePoints) {
  CPolyLine* line = Line({{0, 0, 0}, {3, 4, 0}, {3, 4, 2}});
  char text[32] = {};
  // An attribute is named by a pair, kAttr and its own number. The buffer type depends on the
  // attribute: text for count and length, three doubles for a point, an int32_t for the capacity.
  const int32_t count[2] = {kAttr, kPolylineAttrPointCount};
  EXPECT_EQ(line->GetAttribute(count, text, 0), 1);
  EXPECT_STREQ(text, "3");
  const int32_t length[2] = {kAttr, kPolylineAttrLength};
  line->localMatrix[0] = 2;  // the length is measured in world
  EXPECT_EQ(line->GetAttribute(length, text, 0), 1);
  // Doubling x makes the first segment (6,4,0), with length sqrt(52), about 7.211; the second
  // stays 2, so the sum is about 9.211. The tolerance allows for the value having passed through
  // text.
  EXPECT_NEAR(std::atof(text), std::sqrt(36.0 + 16.0) + 2.0, 1e-4);
  line->localMatrix[0] = 1;
  const int32_t point[2] = {kAttr, kPolylineAttrPoint};
  // Filled with 7 so that the zeros written for index -1 can be told from an untouched buffer.
  double p[3] = {7, 7, 7};
  EXPECT_EQ(line->GetAttribute(point, p, -1), 0);
  EXPECT_TRUE(Near({p[0], p[1], p[2]}, {0, 0, 0})) << "index -1 gives the zero point";
  line->GetAttribute(point, p, 1);
  EXPECT_TRUE(Near({p[0], p[1], p[2]}, {3, 4, 0}));
  const double to[3] = {5, 5, 5};
  EXPECT_EQ(line->SetAttribute(point, to, 2), 0);
  EXPECT_EQ(line->Pt(2)[0], 5.0);
  EXPECT_EQ(line->GetAttributeCode(kPolylineAttrPoint), 3);
  EXPECT_EQ(line->GetAttributeCode(kPolylineAttrLength), -1);
  const int32_t capacity[2] = {kAttr, kPolylineAttrCapacity};
  int32_t c = 0;
  line->GetAttribute(capacity, &c, 0);
  EXPECT_EQ(c, 5);
  // Only room the store really has is claimed.
  const int32_t tooMuch = 500, fewer = 4;
  // The 1 goes with a refused value: the capacity stays 5. Setting a point above returned 0 and
  // took effect.
  EXPECT_EQ(line->SetAttribute(capacity, &tooMuch, 0), 1);
  EXPECT_EQ(line->capacity, 5);
  // Lowering to 4 is accepted, as the three points still fit.
  line->SetAttribute(capacity, &fewer, 0);
  EXPECT_EQ(line->capacity, 4);
  EXPECT_EQ(line->SetAttribute(count, "9", 0), 1);
  EXPECT_EQ(line->pointCount, 3);
  // The class-wide values.
  EXPECT_EQ(line->GetDictFieldCount(), -1);
  // Set through one polyline and read through a new one, which shows that the value is shared by
  // the class. It is reset at the end for the same reason.
  EXPECT_EQ(line->SetDictFieldCount(4), 1);
  EXPECT_EQ(Line({})->GetDictFieldCount(), 4);
  ResetPolylineClassValues();
}

TEST_F(PolylineTest, ClonesHoldExactlyThePoints) {
  CPolyLine* line = Line({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  auto* copy = static_cast<CPolyLine*>(line->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->points, line->points);
  // The clone gets room for its three points only, not the five slots of its source.
  EXPECT_EQ(copy->capacity, 3);
  ExpectPoints(Points(copy), Points(line), 0.0);
  copy->Delete();
  // Whichever allocation fails, nothing is left half made.
  for (int32_t after = 0; after < 8; ++after) {
    MemSetTest(1);
    MemSetFailure(after, 0.0);
    CObject* partial = line->Clone();
    MemSetTest(0);
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
    if (partial != nullptr) {
      ExpectPoints(Points(static_cast<CPolyLine*>(partial)), Points(line), 0.0);
      partial->Delete();
    }
  }
  MemSetTest(1);
  MemSetFailure(0, 0.0);
  // The loop above accepts either outcome; with the first allocation failing, only null is right.
  EXPECT_EQ(line->Clone(), nullptr);
  MemSetTest(0);
  for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
}

TEST_F(PolylineTest, BaseShapesAreSnapshotsOfTheWholeStore) {
  CPolyLine* line = Line({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  MemHandle shot = 0;
  line->SaveBaseShape(&shot);
  ASSERT_NE(shot, 0u);
  const double far[3] = {5, 5, 5};
  line->AddPoint(far);
  line->Pt(0)[0] = -3;
  // The fourth point and the changed x both go: restoring brings back the count as well as the
  // coordinates. The snapshot survives it and is written out below.
  line->RestoreBaseShape(shot);
  ExpectPoints(Points(line), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0.0);
  EXPECT_EQ(line->capacity, 5);

  // Written and read back through the behaviour's record, free slots included.
  const int32_t stream = NewStream(kStreamMemory);
  // WriteBaseShape takes no stream and writes to the current output stream, so that has to be set
  // first; -1 unsets it afterwards.
  SetOutputStream(stream);
  ASSERT_EQ(CPolyLine::WriteBaseShape(shot), 0);
  ASSERT_EQ(CPolyLine::WriteBaseShape(0), 0);
  SetOutputStream(-1);
  int32_t length = 0;
  const uint8_t* data = GetStreamData(stream, &length);
  // A leading 4 bytes, then count and capacity (8), then five slots of 24 bytes, 132 in all; the
  // null snapshot adds only 4, which gives 136.
  EXPECT_EQ(length, 4 + 8 + 5 * 24 + 4);
  // Copied before the stream is released, since data points into the stream's own buffer.
  const std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  ReleaseStream(stream);
  auto read = [](const std::string& b, MemHandle* out) {
    const int32_t in = NewStream(kStreamMemory);
    // Asks for at least one byte, so an empty string still gets a handle. The stream length set
    // below is the true size.
    MemHandle h = MemNewHandle(static_cast<int32_t>(std::max<size_t>(b.size(), 1)));
    std::memcpy(MemHandleDref(h), b.data(), b.size());
    SetStreamBuffer(in, h);
    SetStreamLength(in, static_cast<int64_t>(b.size()));
    SetInputStream(in);
    const int32_t result = CPolyLine::ReadBaseShape(out);
    SetInputStream(-1);
    ReleaseStream(in);
    return result;
  };
  MemHandle back = 0;
  ASSERT_EQ(read(bytes, &back), 0);
  ASSERT_NE(back, 0u);
  // The clone, not the snapshot it came from, is restored below, so it must carry the points
  // itself.
  MemHandle cloned = line->CloneBaseShape(back);
  ASSERT_NE(cloned, 0u);
  line->Pt(1)[1] = 8;
  line->RestoreBaseShape(cloned);
  ExpectPoints(Points(line), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0.0);
  line->FreeBaseShape(&back);
  line->FreeBaseShape(&cloned);
  EXPECT_EQ(back, 0u);
  // Counts beyond what the record holds, or a count above the capacity, are refused.
  for (auto [n, cap] : std::vector<std::pair<int32_t, int32_t>>{{3, 0x8000}, {6, 5}, {-1, 5}, {3, 9}}) {
    // Keeps just the first record, without the null one. The count lies at offset 4 and the
    // capacity at 8. In the pair 3 and 9 the count fits, but nine slots need 216 bytes where 120
    // follow.
    std::string damaged = bytes.substr(0, 4 + 8 + 5 * 24);
    std::memcpy(damaged.data() + 4, &n, 4);
    std::memcpy(damaged.data() + 8, &cap, 4);
    // A nonzero start value shows that a refused read sets the handle to 0.
    MemHandle none = 77;
    EXPECT_NE(read(damaged, &none), 0) << n << " " << cap;
    EXPECT_EQ(none, 0u);
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
  }
  line->FreeBaseShape(&shot);
}

TEST_F(PolylineTest, HandleEditsMoveClosedEndsTogetherAndUndoExactly) {
  CPolyLine* line = Line({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}});
  MemHandle former = 0;
  line->SaveBaseShape(&former);
  // The undo step is given the shape from before the edit, so the snapshot has to be taken before
  // SetPoint.
  RecordPolylineUndo(line, former);
  const int32_t first[2] = {kHandlePoint, 0};
  const double to[3] = {0, -1, 0};
  // Points 0 and 3 coincide, so the polyline is closed and moving handle 0 carries point 3 along.
  line->SetPoint(first, to);
  const std::vector<P3> after = {{0, -1, 0}, {1, 0, 0}, {1, 1, 0}, {0, -1, 0}};
  ExpectPoints(Points(line), after, 0.0);
  EXPECT_EQ(line->currentHandle[1], 0);
  Journal* journal = CurrentJournal();
  UndoStep(journal);
  ExpectPoints(Points(line), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}, 0.0);
  RedoStep(journal);
  ExpectPoints(Points(line), after, 0.0);
  // Back to the original points, so that the next edit starts from a closed polyline at the
  // origin.
  UndoStep(journal);
  // The last point moves the first with it.
  const int32_t last[2] = {kHandlePoint, 3};
  const double there[3] = {0.5, 0, 0};
  line->SetPoint(last, there);
  EXPECT_TRUE(Near(Points(line)[0], {0.5, 0, 0}));
  // The origin handle moves the whole object; other handles change nothing.
  const int32_t origin[2] = {kHandlePoint, 4};
  const double by[3] = {2, 0, 0};
  line->SetPoint(origin, by);
  EXPECT_EQ(line->localMatrix[12], 2.0);
  EXPECT_TRUE(Near(Points(line)[1], {1, 0, 0}));
  const int32_t beyond[2] = {kHandlePoint, 5}, other[2] = {3, 1};
  line->SetPoint(beyond, by);
  line->SetPoint(other, by);
  EXPECT_TRUE(Near(Points(line)[1], {1, 0, 0}));
  // Stepping through the handles wraps.
  int32_t handle[2] = {kHandlePoint, 3};
  // From the last point the step goes to 0, not to the origin handle 4, and the result also
  // becomes the current handle.
  line->SelectNextPoint(handle);
  EXPECT_EQ(handle[1], 0);
  EXPECT_EQ(line->currentHandle[1], 0);
}

TEST_F(PolylineTest, MovedEndsJoinWhenTheyMeetOnTheScreen) {
  CPolyLine* line = Line({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1e-12, 0}});
  line->curveFlags |= kCurveLastMoved;
  // The moved flags tell UpdateBounds to test the ends. They are 1e-12 apart, which is nothing on
  // the screen, so the moved end takes the other's exact coordinates and both flags are cleared.
  line->UpdateBounds();
  EXPECT_EQ(line->curveFlags & (kCurveFirstMoved | kCurveLastMoved), 0);
  EXPECT_EQ(line->Pt(3)[1], 0.0) << "the last point takes the first one's place";
  EXPECT_EQ(line->IsClosed(), 1);
  CPolyLine* apart = Line({{0, 0, 0}, {1, 0, 0}, {0, 0.5, 0}});
  apart->curveFlags |= kCurveFirstMoved;
  apart->UpdateBounds();
  // These ends are 0.5 apart, so the first point stays where it is.
  EXPECT_EQ(apart->Pt(0)[1], 0.0);
  double box[6];
  // box is not initialised here: with 0 as first argument the box is started afresh, not extended.
  // Slots 3 and 4 hold the largest x and y.
  apart->AddToBounds(0, box);
  EXPECT_EQ(box[3], 1.0);
  EXPECT_EQ(box[4], 0.5);
  CPolyLine* empty = Line({});
  std::fill(box, box + 6, 3.0);
  // Without points the box is still written, replacing the 3.0 put there before.
  empty->AddToBounds(0, box);
  EXPECT_EQ(box[0], 0.0);
}

// Output drivers hear the path in local coordinates.
std::vector<std::string> gCalls;
// The driver table holds plain function pointers, which cannot carry a recorder along, so the
// calls are collected in a global.
void RecNewPath() { gCalls.push_back("new"); }
void RecMoveTo(const Point3* p) { gCalls.push_back("m " + std::to_string(p->x) + " " + std::to_string(p->y)); }
void RecLineTo(const Point3* p) { gCalls.push_back("l " + std::to_string(p->x) + " " + std::to_string(p->y)); }
void RecEndPath() { gCalls.push_back("end"); }

TEST_F(PolylineTest, ThePathGoesToTheCurrentDriver) {
  // Entries not set below stay null, so sending a path may use these four only.
  DriverTable table{};
  table.NewPath = RecNewPath;
  table.MoveTo = RecMoveTo;
  table.LineTo = RecLineTo;
  table.EndPath = RecEndPath;
  DriverTable* previous = CurrentDriverTable();
  GetRealGlobalAddr()->driverTable = &table;
  gCalls.clear();
  CPolyLine* line = Line({{0, 0, 0}, {1, 0, 0}, {1, 2, 0}});
  // Moves the object by 5 in x; the expected coordinates below do not show it, because the path is
  // sent in local coordinates.
  line->localMatrix[12] = 5;
  line->SendPathToDriver(0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"new", "m 0.000000 0.000000", "l 1.000000 0.000000",
                                              "l 1.000000 2.000000", "end"}));
  gCalls.clear();
  line->linkFlags |= kLinkConstruction;
  line->SendPathToDriver(0);
  EXPECT_TRUE(gCalls.empty()) << "construction polylines only when asked";
  line->SendPathToDriver(1);
  // One start, one move, two lines and one end.
  EXPECT_EQ(gCalls.size(), 5u);
  gCalls.clear();
  Line({})->SendPathToDriver(1);
  EXPECT_TRUE(gCalls.empty());
  // As an export sends it: through SetDrawStyle, with "ExportConstr" as the switch.
  gCalls.clear();
  SetExportConstruction(0);
  line->SetDrawStyle(0);
  EXPECT_TRUE(gCalls.empty());
  SetExportConstruction(1);
  line->SetDrawStyle(0);
  EXPECT_EQ(gCalls.size(), 5u);
  SetExportConstruction(0);
  // table is a local variable, so the global pointer must be put back before it goes out of scope.
  GetRealGlobalAddr()->driverTable = previous;
}

Picture RenderedPicture(CGRenderView* rv) { return RendererPicture(rv->RendererRecord()); }

TEST_F(PolylineTest, PolylinesAreDrawnAlongTheirSegments) {
  CPolyLine* line = Line({{-2, -1, 0}, {0, 1, 0}, {2, -1, 0}});
  CPolyLine* held = Line({{-2, 1.5, 0}, {2, 1.5, 0}});
  held->linkFlags |= kLinkInternal;
  auto* rv = static_cast<CGRenderView*>(model->renderViews[0]);
  rv->SetViewRenderStyle(RSTYLE_WIRE);
  rv->InvalidateObject(nullptr);
  model->RedrawModel();
  const Picture picture = RenderedPicture(rv);
  ASSERT_EQ(picture.width, kW);
  const uint32_t background = picture.At(2, 2);
  // PointAt answers in world coordinates while LocalToScreen expects local ones, hence the step
  // back through WorldToLocal.
  auto screenOf = [&](CPolyLine* o, double t) {
    double world[3], local[3];
    o->PointAt(t, world);
    o->WorldToLocal(world, local);
    int16_t s[2] = {0, 0};
    EXPECT_EQ(o->LocalToScreen(local, s), 1);
    return std::pair<int32_t, int32_t>{s[0], s[1]};
  };
  for (double t : {0.1, 0.25, 0.5, 0.75, 0.9}) {
    auto [x, y] = screenOf(line, t);
    EXPECT_TRUE(InkNear(picture, x, y, 1, background)) << t;
  }
  // No closing segment between the ends, and a held polyline is not drawn.
  auto [x0, y0] = screenOf(line, 0.0);
  auto [x1, y1] = screenOf(line, 1.0);
  // A closing segment would pass through the middle between the two ends on the screen; the drawn
  // path is at its peak there, well away.
  EXPECT_FALSE(InkNear(picture, (x0 + x1) / 2, (y0 + y1) / 2, 1, background));
  auto [hx, hy] = screenOf(held, 0.5);
  EXPECT_FALSE(InkNear(picture, hx, hy, 1, background));
  held->linkFlags &= ~kLinkInternal;
}

}  // namespace
