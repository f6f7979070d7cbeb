// Snapping over the curve objects of a drawn document: vertices, nearest points and
// crossings of lines, points and Bezier curves, the working plane when nothing is
// hit, the modifier keys and the 2D and 3D modes; the ring of recent snaps, drags
// held to an axis, the working plane put on a snapped object and origin moves with
// undo.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/GlobVars.h"
#include "core/Journal.h"
#include "curves/CBezier.h"
#include "curves/CLine.h"
#include "curves/CPoints.h"
#include "curves/CurveObjects.h"
#include "curves/CurveSnapOps.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/editing/CWorkPlane.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelDrawing.h"
#include "model/services/ModelHost.h"
#include "model/services/SnapTargets.h"
#include "model/editing/Snapping.h"
#include "platform/korvath/Mat.h"
#include "render/CGRenderView.h"
#include "render/ModelRenderServices.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"
#include "tests/curves/ArchCurve.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

// The key test installed in SetUp captures nothing, so the keys it reports as held live here at
// namespace scope. Tests assign the set directly, and SetUp empties it so that no key carries over
// from the test before.
std::set<int32_t> gHeld;

// Starts the working planes, then snapping, then the curve handlers, and takes them down in
// reverse order. A test that replaces the snap handlers has to put the curve ones back itself,
// since TearDown expects to remove those.
class SnapTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the services would start on a fixture that is not ready.
    if (HasFatalFailure()) return;
    StartWorkPlanes();
    StartSnapping();
    InstallCurveSnapOps();
    gHeld.clear();
    SetSnapKeyTest([](int32_t key) -> int32_t { return gHeld.count(key) != 0 ? 1 : 0; });
    // A model whose view looks straight at the world's x-y plane, 36 pixels a unit.
    model = NewDocument(nullptr, 0.5, 400);
  }
  // GoogleTest runs this even when SetUp stopped early on a fatal failure. The key test goes
  // first, so nothing asks for held keys while the services shut down.
  void TearDown() override {
    SetSnapKeyTest(nullptr);
    RemoveCurveSnapOps();
    QuitSnapping();
    QuitWorkPlanes();
    CurveDocumentTest::TearDown();
  }

  // Called once the geometry is in place and again after a change to how an object is drawn,
  // before a pixel is picked or snapped.
  void Draw() {
    rv->SetViewRenderStyle(RSTYLE_WIRE);
    rv->InvalidateObject(nullptr);
    model->RedrawModel();
  }
  // ASSERT_EQ needs a function returning void, which is why the pixel comes back through an
  // argument. A failure leaves only this helper: the calling test goes on with its pixel array
  // unset.
  static void Pixel(const double* world, int16_t* pixel) { ASSERT_EQ(WorldToScreenPoint(world, pixel), 1); }
  CBezier* AddArch() { return AddArchCurve(model); }
  // The last argument, 0, makes an ordinary line; passing 1 instead gives a construction line, as
  // the picking test does.
  CLine* Line(double x0, double y0, double z0, double x1, double y1, double z1) {
    const double a[3] = {x0, y0, z0}, b[3] = {x1, y1, z1};
    return MakeLineObject(a, b, 0);
  }
  // Gives the recorded code in the tools group, or 0 when ErrGet finds none, so a test can compare
  // with a plain number.
  static int32_t ToolError() {
    ErrRecord r;
    return ErrGet(kErrTools, &r) != 0 ? r.code : 0;
  }
  CGModel* model = nullptr;
};

TEST_F(SnapTest, ObjectKindsModifierKeysAndModes) {
  // These two lines cross at (1, -1.5), inside both of them. The crossing is therefore not an end
  // of either, and a snap there can't pass as a vertex.
  CLine* across = Line(-2, -1.5, 0, 2, -1.5, 0);
  CLine* upright = Line(1, -2.5, 0, 1, -0.6, 0);
  const double at[3] = {-1, 0.3, 0};
  CPoints* point = MakePointObject(at);
  CBezier* arch = AddArch();
  // One unit above the x-y plane, so its ends can be reached only when a key or the mode allows
  // points off the working plane.
  CLine* raised = Line(-0.3, -0.5, 1, 0.3, -0.5, 1);
  ASSERT_NE(across, nullptr);
  ASSERT_NE(upright, nullptr);
  ASSERT_NE(point, nullptr);
  ASSERT_NE(raised, nullptr);
  double onArch[3];
  // The curve supplies both the target and the expected point, so the case holds without writing
  // out coordinates of the arch.
  arch->PointAt(0.25, onArch);
  // The target is projected to the pixel that is snapped, and want is the expected world point. A
  // negative tolerance means that want is a filler: the result is then checked for lying on the
  // working plane and not against coordinates.
  struct Case {
    const char* what;
    double target[3];
    std::vector<int32_t> keys;
    int32_t mode;
    int16_t kind;
    CGObj* object;
    double want[3];
    double tolerance;
  };
  // Pixels are whole numbers, so a point found through the mouse can be off by about 1/36 = 0.028
  // units. Vertices come back with the object's own coordinates and can be held to 1e-9.
  const double free = 1.0 / 36;  // a pixel on the plane
  const std::vector<Case> cases = {
      {"end of a line", {2, -1.5, 0}, {}, 0, kSnapVertex, across, {2, -1.5, 0}, 1e-9},
      {"along a line", {-1, -1.5, 0}, {}, 0, kSnapOnObject, across, {-1, -1.5, 0}, free},
      {"crossing lines", {1, -1.5, 0}, {}, 0, kSnapIntersection, across, {1, -1.5, 0}, 1e-6},
      {"a point", {-1, 0.3, 0}, {}, 0, kSnapVertex, point, {-1, 0.3, 0}, 1e-9},
      {"joint of a Bezier curve", {0, 1, 0}, {}, 0, kSnapVertex, arch, {0, 1, 0}, 1e-9},
      {"along a Bezier curve", {onArch[0], onArch[1], 0}, {}, 0, kSnapOnObject, arch, {onArch[0], onArch[1], 0},
       free},
      {"empty space", {-1.5, 1.2, 0}, {}, 0, kSnapFree, nullptr, {-1.5, 1.2, 0}, free},
      {"X ignores objects", {2, -1.5, 0}, {'X'}, 0, kSnapFree, nullptr, {2, -1.5, 0}, free},
      {"2D: a vertex off the plane", {-0.3, -0.5, 1}, {}, 0, kSnapFree, nullptr, {0, 0, 0}, -1},
      {"3 held: the vertex off the plane", {-0.3, -0.5, 1}, {'3'}, 0, kSnapVertex, raised, {-0.3, -0.5, 1}, 1e-9},
      {"3D mode: the vertex off the plane", {-0.3, -0.5, 1}, {}, 1, kSnapVertex, raised, {-0.3, -0.5, 1}, 1e-9},
      {"2 held in 3D mode", {-0.3, -0.5, 1}, {'2'}, 1, kSnapFree, nullptr, {0, 0, 0}, -1},
  };
  Draw();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole set is replaced for each case, so a key held in one case is released in the next.
    gHeld = std::set<int32_t>(c.keys.begin(), c.keys.end());
    SetSnapMode(c.mode);
    int16_t pixel[2];
    Pixel(c.target, pixel);
    double world[3] = {};
    ASSERT_EQ(Snap(pixel, world), 1);
    int32_t count = 0;
    // Record 0 is the snap that won; others may follow it, hence the check for at least one and
    // not for exactly one.
    const SnapRecord* set = CurrentSnapSet(&count);
    ASSERT_GE(count, 1);
    EXPECT_EQ(set[0].kind, c.kind);
    EXPECT_EQ(set[0].object.Get(), c.object);
    if (c.tolerance >= 0) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(world[k], c.want[k], c.tolerance) << k;
    } else {
      EXPECT_EQ(PointOnWorkPlane(world), 1);
    }
    // Compared exactly: the returned point and the one kept in the record must be the same
    // numbers, not merely close.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(world[k], set[0].point[k]);
    EXPECT_EQ(GetSnapMode(), c.mode) << "a key changes the mode for one snap only";
  }
}

TEST_F(SnapTest, TheModifierKeysNeedTheirFlags) {
  struct Case {
    int32_t key, flags, result;
  };
  // Flags say which keys the caller accepts. 'V' gives the vertical constraint with 0x08 but
  // nothing with 0x04, '2' and 'X' work with no flag at all, and 'Q' means nothing even with all
  // sixteen low bits set.
  for (Case c : {Case{'2', 0, kSnapForce2D}, Case{'3', 0x20, kSnapForce3D}, Case{'3', 0, 0},
                 Case{'H', 0x04, kSnapAlongHorizontal}, Case{'V', 0x08, kSnapAlongVertical}, Case{'V', 0x04, 0},
                 Case{'N', 0x10, kSnapAlongNormal}, Case{'T', 0x04, kSnapTangent}, Case{'P', 0x04, kSnapPerpendicular},
                 Case{'X', 0, kSnapNoObjects}, Case{'Q', 0xffff, 0}}) {
    SCOPED_TRACE(c.key);
    gHeld = {c.key};
    // Starts at -1 so that the 0 expected below shows SnapModifier wrote the value itself.
    int32_t control = -1;
    EXPECT_EQ(SnapModifier(c.flags, &control), c.result);
    EXPECT_EQ(control, 0);
  }
  // The first key held wins, even when its flag is missing.
  gHeld = {'3', 'H', 0x11};
  // The flags 0x04 would accept 'H', but '3' is looked at first and needs 0x20, so the answer is 0
  // and not the horizontal constraint. The held 0x11 is reported separately through control.
  int32_t control = 0;
  EXPECT_EQ(SnapModifier(0x04, &control), 0);
  EXPECT_EQ(control, 1);
  gHeld = {'B'};
  EXPECT_EQ(TestKeyDown("b"), 1);
  EXPECT_EQ(TestKeyDown("N"), 0);
  // 'B' held answers to "b", yet 'Z' held does not answer to "z": the key name is not simply
  // turned into its capital for the whole alphabet.
  gHeld = {'Z'};
  EXPECT_EQ(TestKeyDown("z"), 0);
  // Modes 0 and 1 are used above; 2 is refused with an error and leaves the current mode as it
  // was.
  SetSnapMode(2);
  EXPECT_EQ(ToolError(), kToolErrSnapMode);
  EXPECT_EQ(GetSnapMode(), 0);
}

TEST_F(SnapTest, TheRingKeepsFourSnapsAndSixCandidates) {
  const double p[3] = {0, 0, 0};
  SetSnapPoint(p);
  EXPECT_EQ(GetSnapRingPosition(), 0);
  // Positions run from 0 to 3 and wrap: forgetting goes from 0 to 3 and then 2, and two restores
  // go back through 3 to 0.
  ForgetLastSnap();
  EXPECT_EQ(GetSnapRingPosition(), 3);
  ForgetLastSnap();
  EXPECT_EQ(GetSnapRingPosition(), 2);
  RestoreSnap();
  RestoreSnap();
  EXPECT_EQ(GetSnapRingPosition(), 0);
  // Seven objects under the aperture: the set holds six records, the free point of
  // SetSnapPoint and the first five objects.
  std::vector<CLine*> lines;
  // The lines lie 0.01 units apart, about a third of a pixel, so all seven span some two pixels
  // and fall under the same aperture.
  for (int i = 0; i < 7; ++i) {
    lines.push_back(Line(-1, i * 0.01, 0, 1, i * 0.01, 0));
    lines.back()->objFlags &= ~kObjChanged;
  }
  const int16_t pixel[2] = {80, 60};
  for (CLine* l : lines) AddSnapCandidate(l, pixel);
  // Offering the first line again changes nothing. The set is already full and keeps the order of
  // arrival, so the sixth and seventh lines and this repeat are all left out.
  AddSnapCandidate(lines[0], pixel);
  int32_t count = 0;
  const SnapRecord* set = CurrentSnapSet(&count);
  ASSERT_EQ(count, kSnapRecords);
  EXPECT_EQ(set[0].object.Get(), nullptr);
  for (int i = 1; i < kSnapRecords; ++i) EXPECT_EQ(set[i].object.Get(), lines[static_cast<size_t>(i - 1)]);
  // An object that is not to be snapped never becomes one.
  SetSnapPoint(p);
  // SetSnapPoint has just begun a new set holding its free point alone. A count of 1 after the
  // next call therefore means the flagged line was turned away, not that the set was full.
  lines[0]->selectFlags |= kSelectNoSnap;
  AddSnapCandidate(lines[0], pixel);
  CurrentSnapSet(&count);
  EXPECT_EQ(count, 1);
}

TEST_F(SnapTest, DragsHoldToAnAxisAndIgnoreAStillMouse) {
  Draw();
  const double a[3] = {-1.5, 1.2, 0};
  int16_t start[2];
  Pixel(a, start);
  double w[3];
  // The drag starts from this snap, so it has to succeed before Drag is called.
  ASSERT_EQ(Snap(start, w), 1);
  const int16_t position = static_cast<int16_t>(GetSnapRingPosition());
  // Start point in elements 0 to 2, end point in 3 to 5.
  double points[6];
  EXPECT_EQ(Drag(start, 0, 0, points), 0);
  EXPECT_EQ(GetSnapRingPosition(), position) << "a still mouse leaves the ring as it was";
  const double b[3] = {-0.5, 1.6, 0};
  int16_t end[2];
  Pixel(b, end);
  // The mouse is at (-0.5, 1.6) but the drag began at y = 1.2. The end keeps the new x, about
  // -0.5, and takes the y of the start.
  EXPECT_EQ(Drag(end, 0, kSnapAlongHorizontal, points), 3);
  EXPECT_EQ(GetSnapRingPosition(), position) << "a drag adds no snap";
  EXPECT_NEAR(points[0], -1.5, 1.0 / 36);
  EXPECT_NEAR(points[3], -0.5, 1.0 / 36);
  EXPECT_NEAR(points[4], points[1], 1e-9) << "held to the plane's horizontal axis";
}

TEST_F(SnapTest, ThePlaneGoesOnTheSnappedPointAndOriginsMoveWithUndo) {
  CLine* across = Line(-2, -1.5, 0, 2, -1.5, 0);
  Draw();
  const double end[3] = {2, -1.5, 0};
  int16_t pixel[2];
  Pixel(end, pixel);
  double w[3];
  ASSERT_EQ(Snap(pixel, w), 1);
  EXPECT_EQ(SnappedToObject(), 1);
  // The snapped end is the line's parameter 1.0, so the constraint must match the one the line
  // itself gives there.
  EXPECT_EQ(GetObjConstraint(), across->GetDragConstraint(1.0, 1));
  double uv[2] = {};
  // The result is the number of parameters written: 1 for a curve, 2 for a surface, and 0 when no
  // object was snapped.
  EXPECT_EQ(GetSnapUV(uv), 1);
  EXPECT_EQ(uv[0], 1.0);
  SetObjWPlane(0);
  double origin[3];
  GetWPOrientation(origin, nullptr, nullptr);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(origin[k], end[k], 1e-9);
  // The line's origin is its local origin; the snapped end is not on it.
  EXPECT_EQ(SnappedToOrigin(), 0);
  const double p[3] = {0, 0, 0};
  // A free point replaces the snap on the line, so the questions about a snapped object must now
  // answer no.
  SetSnapPoint(p);
  EXPECT_EQ(SnappedToObject(), 0);
  EXPECT_EQ(GetSnapUV(uv), 0);
  // MoveOriginTo moves the origin of each selected object, as one step per object.
  model->selection->AddObj(across, 0);
  // Kept so that the undo below can be compared with the exact matrix the line had before its
  // origin moved.
  double before[16];
  across->GetLocalMatrix(before);
  const double to[3] = {0.5, 0.25, 0};
  MoveOriginTo(to);
  double world[16];
  // Elements 12 and 13 of the matrix hold the x and y of the origin.
  ComputeWorldMatrix(across, world);
  EXPECT_NEAR(world[12], 0.5, 1e-12);
  EXPECT_NEAR(world[13], 0.25, 1e-12);
  double a0[3], a1[3];
  across->PointAt(0.0, a0);
  // The origin went to x = 0.5, yet the line still starts at x = -2, so the points were adjusted
  // to make up for the move.
  EXPECT_NEAR(a0[0], -2.0, 1e-9) << "the geometry stays in place";
  // One object is selected, so a single undo must bring back the whole matrix, and a single redo
  // must move the origin again without shifting the line.
  UndoStep(journal);
  double after[16];
  across->GetLocalMatrix(after);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(after[i], before[i], 1e-12);
  RedoStep(journal);
  across->PointAt(0.0, a1);
  ComputeWorldMatrix(across, world);
  EXPECT_NEAR(world[12], 0.5, 1e-12);
  EXPECT_NEAR(a1[0], -2.0, 1e-9);
}

TEST_F(SnapTest, WithoutARenderViewThereIsNoSnap) {
  // Snap then fails, and the ring position becomes -1, outside the 0 to 3 of a ring in use.
  model->activeRenderView = nullptr;
  const int16_t pixel[2] = {80, 60};
  double w[3];
  EXPECT_EQ(Snap(pixel, w), 0);
  EXPECT_EQ(GetSnapRingPosition(), -1);
}

}  // namespace

namespace {

TEST_F(SnapTest, PickingAndSelectingByAPoint) {
  CLine* line = Line(-2, -1.5, 0, 2, -1.5, 0);
  const double c0[3] = {-2, 0.5, 0}, c1[3] = {2, 0.5, 0};
  CLine* construction = MakeLineObject(c0, c1, 1);
  ASSERT_NE(construction, nullptr);
  ASSERT_NE(construction->linkFlags & kLinkConstruction, 0);
  Draw();
  const double onLine[3] = {0, -1.5, 0}, onConstruction[3] = {0, 0.5, 0}, empty[3] = {0, -0.5, 0};
  int16_t p[2], q[2], e[2];
  Pixel(onLine, p);
  Pixel(onConstruction, q);
  Pixel(empty, e);
  // The second argument chooses what may be picked: 1 finds the construction line but not the
  // ordinary one, 2 finds the ordinary line but not the construction line, and 3 finds the
  // construction line too.
  EXPECT_EQ(model->PickObjectAt(q, 1), construction->objNumber);
  EXPECT_EQ(model->PickObjectAt(q, 3), construction->objNumber);
  EXPECT_NE(model->PickObjectAt(q, 2), construction->objNumber);
  EXPECT_EQ(model->PickObjectAt(p, 1), 0);
  EXPECT_EQ(model->PickObjectAt(p, 2), line->objNumber);
  // A hit selects the object; the background keeps the selection only when extending.
  EXPECT_EQ(model->SelectPointAt(p), 1);
  EXPECT_NE(model->selection->FindEntry(line), 0);
  // The same miss is tried twice, first extending and then not. The order matters, because the
  // second miss empties the selection that the first must have kept.
  model->SetExtendSelection(1);
  EXPECT_EQ(model->SelectPointAt(e), 0);
  EXPECT_NE(model->selection->FindEntry(line), 0);
  model->SetExtendSelection(0);
  EXPECT_EQ(model->SelectPointAt(e), 0);
  EXPECT_EQ(model->selection->FindEntry(line), 0);
}

}  // namespace

namespace {

// A surface stand-in: a line that the snap takes for a surface. Its handles are the
// line's vertices and its points the line's nearest points, each with a v of its
// own; its drag constraints keep the entry called and the arguments.
CGObj* gSheet = nullptr;
SnapObjectOps gSurfaceOps{}, gCurveOps{};
struct ConstraintCall {
  int32_t entry = 0;
  double axis[3] = {};
  double u = 0, v = 0;
  int32_t index = 0;
};
// Holds the latest constraint call. Entry 0 means that none was made, so a test resets it before
// each case.
ConstraintCall gCall;

// Entry 1 is the constraint to a line, 2 the tangent and 3 the parameter snap. The arguments are
// saved before being overwritten, and q is p shifted by the entry number: (1, 2, 3) through entry
// 2 gives (3, 4, 5). The values written back differ from those the test passes in, so a result
// that was not copied into the record shows up.
int32_t Constrained(int32_t entry, double* u, double* v, int32_t* index, const double* axis, const double* p,
                    double* q) {
  gCall.entry = entry;
  if (axis != nullptr) std::memcpy(gCall.axis, axis, sizeof gCall.axis);
  gCall.u = *u;
  gCall.v = *v;
  gCall.index = *index;
  for (int k = 0; k < 3; ++k) q[k] = p[k] + entry;
  *u = 0.9;
  *v = 0.1;
  *index = 3;
  return 1;
}

// The curve handlers must be installed already, as SetUp does, because the current table is the
// base for the new one. Entries not replaced here keep their curve behaviour, and objects other
// than the sheet are still not surfaces.
void InstallSurfaceStandIn(CGObj* sheet) {
  gSheet = sheet;
  gCurveOps = *GetSnapObjectOps();
  gSurfaceOps = gCurveOps;
  gSurfaceOps.isSurface = [](CGObj* o) -> int32_t { return o == gSheet ? 1 : 0; };
  // The fixed v of 0.75 here and 0.25 in pickPoint tells a test which of the two handlers gave the
  // snap.
  gSurfaceOps.pickHandle = [](CGObj* o, const int16_t* pixel, double* point, double* u, double* v,
                              int32_t* index) -> int32_t {
    *v = 0.75;
    return gCurveOps.snapToVertex(o, pixel, point, u, index);
  };
  gSurfaceOps.pickPoint = [](CGObj* o, const int16_t* pixel, double* point, double* u, double* v,
                             int32_t* index) -> int32_t {
    *v = 0.25;
    *index = 7;
    return gCurveOps.nearestToRay(o, pixel, point, u);
  };
  gSurfaceOps.constrainToLine = [](CGObj*, double* u, double* v, int32_t* index, const double* axis,
                                   const double* p, double* q) { return Constrained(1, u, v, index, axis, p, q); };
  gSurfaceOps.constrainTangent = [](CGObj*, double* u, double* v, int32_t* index, const double* p, double* q) {
    return Constrained(2, u, v, index, nullptr, p, q);
  };
  gSurfaceOps.snapParams = [](CGObj*, double* u, double* v, int32_t* index, const double* p, double* q) {
    return Constrained(3, u, v, index, nullptr, p, q);
  };
  SetSnapObjectOps(&gSurfaceOps);
}

TEST_F(SnapTest, SurfacesGiveHandlesPointsAndBoxCornersAndEdges) {
  CLine* sheet = Line(0.8, 1.5, 0, 2, 1.5, 0);
  InstallSurfaceStandIn(sheet);
  struct Case {
    const char* what;
    int32_t boxes;
    double target[3];
    int16_t kind;
    double want[3];
    double v;
    double tolerance;
  };
  const double pixel = 1.0 / 36;
  // The v column shows the route taken: 0.75 from the handle, 0.25 from the point, and 0 when the
  // object is drawn as a box and neither handler supplied the hit.
  const Case cases[] = {
      {"a handle", 0, {2, 1.5, 0}, kSnapVertex, {2, 1.5, 0}, 0.75, 1e-9},
      {"a point on it", 0, {1.4, 1.5, 0}, kSnapOnObject, {1.4, 1.5, 0}, 0.25, pixel},
      {"drawn as a box: a corner", 1, {0.8, 1.5, 0}, kSnapVertex, {0.8, 1.5, 0}, 0.0, 1e-9},
      {"drawn as a box: an edge", 1, {1.4, 1.5, 0}, kSnapOnObject, {1.4, 1.5, 0}, 0.0, 2 * pixel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bit 0x400 has the sheet drawn as a box. It is set or cleared for each case, and the
    // redraw that follows makes the change count before the snap.
    sheet->renderLevel = c.boxes != 0 ? (sheet->renderLevel | 0x400) : (sheet->renderLevel & ~0x400);
    Draw();
    int16_t at[2];
    Pixel(c.target, at);
    double world[3];
    ASSERT_EQ(Snap(at, world), 1);
    int32_t count = 0;
    const SnapRecord* set = CurrentSnapSet(&count);
    ASSERT_GE(count, 1);
    EXPECT_EQ(set[0].object.Get(), sheet);
    EXPECT_EQ(set[0].surface, 1);
    EXPECT_EQ(set[0].kind, c.kind);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(world[k], c.want[k], c.tolerance) << k;
    double uv[2] = {};
    EXPECT_EQ(GetSnapUV(uv), 2) << "a surface answers u and v";
    EXPECT_EQ(uv[1], c.v);
  }
  SetSnapObjectOps(nullptr);
  InstallCurveSnapOps();
}

TEST_F(SnapTest, ASurfaceDragEndIsHeldByTheSurfacesOwnConstraints) {
  CLine* sheet = Line(0.8, 1.5, 0, 2, 1.5, 0);
  InstallSurfaceStandIn(sheet);
  // The plane's horizontal is y and its vertical z, so its normal is y × z = x. With the axes
  // turned like this, each constraint has an axis that differs from the one it would have on the
  // plain x-y plane.
  const double o[3] = {0, 0, 0}, h[3] = {0, 1, 0}, v[3] = {0, 0, 1};
  SetWPOrientation(o, h, v);
  struct Case {
    int32_t constraint;
    int16_t kind;
    int32_t entry;
    double axis[3];
    bool parameter;
  };
  // Entry 0 marks the cases where no surface constraint may be called: a forced 3D snap sets no
  // direction, and a vertex is not moved by the tangent constraint.
  const Case cases[] = {
      {kSnapAlongHorizontal, kSnapOnObject, 1, {0, 1, 0}, false},
      {kSnapAlongVertical, kSnapOnObject, 1, {0, 0, 1}, false},
      {kSnapAlongNormal, kSnapOnObject, 1, {1, 0, 0}, false},
      {kSnapTangent, kSnapOnObject, 2, {}, true},
      {kSnapPerpendicular, kSnapOnObject, 3, {}, true},
      {kSnapForce3D, kSnapOnObject, 0, {}, false},
      {kSnapTangent, kSnapVertex, 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.constraint * 10 + c.kind);
    gCall = ConstraintCall{};
    // The record is built by hand, as if a snap had hit the sheet, so ConstrainSnap can be tested
    // without drawing or a mouse position.
    SnapRecord r;
    r.object = sheet;
    r.surface = 1;
    r.kind = c.kind;
    r.t = 0.5;
    r.v = 0.25;
    r.index = 7;
    const double target[3] = {1, 2, 3};
    // param starts at -1 so that a write can be seen: the tangent and perpendicular cases store
    // the new u, 0.9, while the three axis cases leave it alone.
    double out[3] = {}, param = -1.0;
    const int32_t result = ConstrainSnap(&r, c.constraint, target, out, &param);
    EXPECT_EQ(gCall.entry, c.entry);
    if (c.entry == 0) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(r.t, 0.5);
      continue;
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(gCall.u, 0.5) << "from the hit";
    EXPECT_EQ(gCall.v, 0.25);
    EXPECT_EQ(gCall.index, 7);
    if (c.entry == 1) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(gCall.axis[k], c.axis[k], 1e-12) << k;
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(out[k], target[k] + c.entry);
      EXPECT_EQ(r.point[k], out[k]);
    }
    EXPECT_EQ(r.t, 0.9);
    EXPECT_EQ(r.v, 0.1);
    EXPECT_EQ(r.index, 3);
    EXPECT_EQ(param, c.parameter ? 0.9 : -1.0);
  }
  SetSnapObjectOps(nullptr);
  InstallCurveSnapOps();
}

std::string gUrgentHelp;
int32_t gUrgentHelpCalls = 0;

TEST_F(SnapTest, NothingToSnapToShowsThePromptAsUrgentHelp) {
  ModelHostOps host{};
  // A null text is stored as an empty string, so taking the help away reads the same whichever of
  // the two the caller passes.
  host.setUrgentHelp = [](const char* text) {
    gUrgentHelp = text != nullptr ? text : "";
    ++gUrgentHelpCalls;
  };
  // host is a local variable, so the previous table has to be put back before the test returns.
  // The checks below are EXPECTs, which let the test run on to that point after a failure.
  const ModelHostOps* previousHost = SetModelHostOps(&host);
  const PromptTextHook previousPrompt = GetPromptTextHook();
  SetPromptTextHook([](char* buffer, int16_t group, int16_t number, int32_t) {
    std::snprintf(buffer, 256, "%d/%d: click^1 here^ on something", group, number);
  });
  gUrgentHelp.clear();
  gUrgentHelpCalls = 0;
  Draw();
  // The plane seen edge-on and no object under the mouse.
  const double o[3] = {0, 0, 0}, h[3] = {1, 0, 0}, v[3] = {0, 0, 1};
  // The view looks along z, and z lies in this plane, so the mouse gives no usable point on it.
  SetWPOrientation(o, h, v);
  const int16_t empty[2] = {20, 20};
  double world[3];
  EXPECT_EQ(Snap(empty, world), 0);
  // The hook writes "click^1 here^ on something"; the part from ^1 to the closing ^ is dropped
  // before the text is shown.
  EXPECT_EQ(gUrgentHelp, "13/60: click on something");
  const double h0[3] = {1, 0, 0}, v0[3] = {0, 1, 0};
  SetWPOrientation(o, h0, v0);
  EXPECT_EQ(Snap(empty, world), 1);
  EXPECT_EQ(gUrgentHelp, "") << "a snap that worked takes the help away";
  // One call shows the help and one takes it away.
  EXPECT_EQ(gUrgentHelpCalls, 2);
  SetPromptTextHook(previousPrompt);
  SetModelHostOps(previousHost);
}

}  // namespace
