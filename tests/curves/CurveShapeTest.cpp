// Shapes of Bezier curves and lines beyond their plain edits: base-shape snapshots
// through the behaviour's record, the neighbouring handles of the current joint, ends
// joined after an automatic-keying move, and mirroring with a right-handed frame.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/AnimationServices.h"
#include "curves/CBezier.h"
#include "curves/CLine.h"
#include "model/GeometryHelpers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "tests/curves/ArchCurve.h"
#include "tests/curves/PolylineTestSupport.h"

namespace {

// Captures what a writer sends to the current output stream as a byte string. The stream is made
// current just for the call to `write` and set back to -1 before its bytes are fetched.
std::string Written(const std::function<void()>& write) {
  const int32_t stream = NewStream(kStreamMemory);
  SetOutputStream(stream);
  write();
  SetOutputStream(-1);
  int32_t length = 0;
  const uint8_t* data = GetStreamData(stream, &length);
  // The bytes are copied into the string here because `data` points into the stream, which is
  // released on the next line.
  std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  ReleaseStream(stream);
  return bytes;
}

// Runs a reader over the given bytes, the counterpart of `Written`, and passes on its result code.
// The block is handed to the stream and not freed here; just the stream is released.
int32_t ReadBack(const std::string& b, int32_t (*reader)(MemHandle*), MemHandle* out) {
  const int32_t in = NewStream(kStreamMemory);
  // At least one byte is asked for, so an empty string still gets a block.
  MemHandle h = MemNewHandle(static_cast<int32_t>(std::max<size_t>(b.size(), 1)));
  std::memcpy(MemHandleDref(h), b.data(), b.size());
  SetStreamBuffer(in, h);
  // The length is set apart from the block, so the padding byte of an empty input does not count
  // as data.
  SetStreamLength(in, static_cast<int64_t>(b.size()));
  SetInputStream(in);
  const int32_t result = reader(out);
  SetInputStream(-1);
  ReleaseStream(in);
  return result;
}

// Copies the control points out as a flat list while the lock is held, so the result stays valid
// after the curve is changed or unlocked.
std::vector<double> CurvePoints(const CBezier* c) {
  CurveDataLock lock(c->curveData);
  return std::vector<double>(lock->Points(), lock->Points() + lock->Count() * lock->Dimension());
}

using CurveShapeTest = PolylineTest;

TEST_F(CurveShapeTest, BezierBaseShapesRoundTripThroughTheRecord) {
  CBezier* arch = AddArchCurve(model);
  const std::vector<double> base = CurvePoints(arch);
  MemHandle shot = 0;
  arch->SaveBaseShape(&shot);
  ASSERT_NE(shot, 0u);
  const MemHandle first = shot;
  arch->SaveBaseShape(&shot);
  EXPECT_EQ(shot, first) << "a snapshot of the same size is reused";
  // The live curve is altered after the snapshot; without this the comparison after the restore
  // would pass even if nothing were restored.
  CurveDataLock(arch->curveData)->Point(3)[1] = 7.0;
  const std::string bytes = Written([&] {
    ASSERT_EQ(CBezier::WriteBaseShape(shot), 0);
    ASSERT_EQ(CBezier::WriteBaseShape(0), 0);
  });
  // The snapshot takes 4 + 8 + 7 * 24 = 180 bytes, for seven points of three doubles. Writing
  // handle 0 adds 4 more, 184 in total, so an empty snapshot still leaves a mark in the stream.
  EXPECT_EQ(bytes.size(), 4u + 8u + 7u * 24u + 4u);
  MemHandle back = 0;
  ASSERT_EQ(ReadBack(bytes, &CBezier::ReadBaseShape, &back), 0);
  // The clone is taken from the handle that was read back, so the points restored below have
  // passed through writing, reading and cloning. They must match exactly, since doubles are stored
  // bit for bit.
  MemHandle cloned = CBezier::CloneBaseShape(back);
  ASSERT_NE(cloned, 0u);
  arch->RestoreBaseShape(cloned);
  EXPECT_EQ(CurvePoints(arch), base);
  // Three separate snapshots exist by now, and freeing goes through the handle's address so that
  // it can be set to 0.
  for (MemHandle* h : {&shot, &back, &cloned}) {
    CBezier::FreeBaseShape(h);
    EXPECT_EQ(*h, 0u);
  }
  // Damaged records: no snapshot, an error, nothing kept.
  for (auto [k, n] : std::vector<std::pair<int32_t, int32_t>>{{0, 7}, {5, 7}, {3, -1}, {3, 0x8000}, {3, 8}}) {
    // Keeps the first 180 bytes, dropping the empty record, then overwrites the two integers in
    // front of the points. A count of 8, for example, would need 192 bytes of points where 168
    // remain.
    std::string damaged = bytes.substr(0, 4 + 8 + 7 * 24);
    std::memcpy(damaged.data() + 4, &k, 4);
    std::memcpy(damaged.data() + 8, &n, 4);
    // Starts at a value other than 0, so the check below proves that a failing reader clears the
    // handle itself.
    MemHandle none = 77;
    EXPECT_NE(ReadBack(damaged, &CBezier::ReadBaseShape, &none), 0) << k << " " << n;
    EXPECT_EQ(none, 0u);
    // The failed read is expected to raise an error; resetting the classes from 1 up keeps it from
    // carrying over into the next case.
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
  }
}

TEST_F(CurveShapeTest, LineBaseShapesRoundTripThroughTheRecord) {
  const double a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  // The line is initialised without a parent, so the test has to delete it itself at the end.
  auto* line = static_cast<CLine*>(CreateByTag(kTagLine));
  line->InitLine(nullptr, a, b);
  MemHandle shot = 0;
  line->SaveBaseShape(&shot);
  // Moves the end from x = 4 to 40 after the snapshot; the restore has to bring the 4 back.
  line->end[0] = 40;
  const std::string bytes = Written([&] { ASSERT_EQ(CLine::WriteBaseShape(shot), 0); });
  EXPECT_EQ(bytes.size(), 4u + 48u);
  MemHandle back = 0;
  ASSERT_EQ(ReadBack(bytes, &CLine::ReadBaseShape, &back), 0);
  line->RestoreBaseShape(back);
  EXPECT_EQ(line->end[0], 4.0);
  EXPECT_EQ(line->start[2], 3.0);
  std::string nan = bytes;
  const double bad = std::nan("");
  // Offset 4 + 8 is the second of the six reals, after the leading integer. One NaN there must
  // make the reader refuse the record and give no handle.
  std::memcpy(nan.data() + 4 + 8, &bad, 8);
  MemHandle none = 0;
  EXPECT_NE(ReadBack(nan, &CLine::ReadBaseShape, &none), 0);
  EXPECT_EQ(none, 0u);
  for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
  CLine::FreeBaseShape(&shot);
  CLine::FreeBaseShape(&back);
  line->Delete();
}

// With a joint current, its handles are reached under the hit, the incoming first;
// across the seam at the first joint of a closed curve.
TEST_F(CurveShapeTest, TheNeighbourHandlesOfTheCurrentJointAreHit) {
  CBezier* arch = AddArchCurve(model);
  arch->SetObjOpen(1);
  // Builds a hit exactly over a handle by taking it from local to world to pixel coordinates, so
  // the test holds no screen positions of its own. EXPECT is used because gtest's ASSERT macros
  // cannot return from a lambda that yields a value.
  auto hitAt = [&](int32_t index) {
    const int32_t part[2] = {kHandlePoint, index};
    double local[3], world[3];
    arch->GetPoint(part, local);
    arch->LocalToWorld(local, world);
    int16_t pixel[2];
    EXPECT_NE(WorldToScreenPoint(world, pixel), 0);
    return PixelHit(pixel);
  };
  arch->currentHandle[0] = kHandlePoint;
  // Index 3 is the joint shared by the two segments of the seven-point curve; its handles are 2
  // and 4.
  arch->currentHandle[1] = 3;
  int32_t out[2] = {0, 0};
  EXPECT_EQ(arch->HitNeighbourPoint(hitAt(4), nullptr, out), 1);
  EXPECT_EQ(out[1], 4);
  EXPECT_EQ(arch->currentHandle[1], 4);
  // The hit above made handle 4 current, so the joint has to be set again before its other side is
  // tried.
  arch->currentHandle[1] = 3;
  EXPECT_EQ(arch->HitNeighbourPoint(hitAt(2), nullptr, out), 1);
  EXPECT_EQ(out[1], 2);
  // At joint 0 the outgoing handle is 1, while 5, the last segment's second handle, would be a
  // neighbour just across a seam.
  arch->currentHandle[1] = 0;
  EXPECT_EQ(arch->HitNeighbourPoint(hitAt(5), nullptr, out), 0) << "an open curve has no seam";
  EXPECT_EQ(arch->HitNeighbourPoint(hitAt(1), nullptr, out), 1);
  arch->SetObjOpen(0);
  EXPECT_EQ(arch->HitNeighbourPoint(hitAt(1), nullptr, out), 0) << "only while open";
}

// Kept at file scope so that the captureless lambda in the test can read it while the loop changes
// it.
int32_t gAutoKeying = 0;

// Moving the first point onto the last with automatic keying on: at the next bounds
// update the two become exactly equal.
TEST_F(CurveShapeTest, AKeyedEndMovedOntoTheOtherJoinsIt) {
  AnimationServices anim{};
  anim.isAutoKeying = [] { return gAutoKeying; };
  // The table lives on this test's stack, so the previous one is kept and put back at the end;
  // otherwise a dangling pointer would stay installed.
  const AnimationServices* previous = SetAnimationServices(&anim);
  for (const int32_t keying : {1, 0}) {
    gAutoKeying = keying;
    CBezier* arch = AddArchCurve(model);
    arch->SetObjOpen(1);
    const int32_t part[2] = {kHandlePoint, 0};
    // Lies 1e-9 from the last point: close enough to count as meeting it, yet a different double,
    // so the equality below can tell a join from a near miss.
    const double near[3] = {2.0 + 1e-9, -1.0, 0.0};
    arch->SetPoint(part, near);
    EXPECT_EQ((arch->curveFlags & kCurveFirstMoved) != 0, keying != 0);
    // Marks the curve as changed by hand, so that the bounds update has work to do.
    arch->objFlags |= kObjChangedAndDirty;
    arch->UpdateBounds();
    CurveDataLock lock(arch->curveData);
    EXPECT_EQ(lock->Point(0)[0] == lock->Point(6)[0], keying != 0) << keying;
    // Both marks must be gone after the update, whether or not keying was on.
    EXPECT_EQ(arch->curveFlags & (kCurveFirstMoved | kCurveLastMoved), 0);
  }
  SetAnimationServices(previous);
  gAutoKeying = 0;
}

// Mirrored about the plane x = 1: every world point is reflected, the frame keeps
// its hand, and a child keeps its place in the world.
TEST_F(CurveShapeTest, MirroringKeepsTheFrameRightHanded) {
  CBezier* arch = AddArchCurve(model);
  // Shifts the frame along x so that its translation takes part in the mirroring too.
  arch->localMatrix[12] = 3.0;
  CPolyLine* child = PolylineTest::AddLine(model, {{0, 0, 0}, {1, 1, 0}});
  child->Detach(nullptr, nullptr);
  // The child is hung under the curve after the shift, and its world points are recorded after
  // that, so they already include the parent's frame.
  child->Attach(arch, kAttachLast);
  std::vector<double> before;
  for (int i = 0; i <= 10; ++i) {
    double p[3];
    arch->PointAt(i / 10.0, p);
    before.insert(before.end(), p, p + 3);
  }
  const std::vector<P3> childBefore = WorldPoints(child);
  const double plane[4] = {1, 0, 0, -1};
  arch->MirrorInPlane(plane);
  for (int i = 0; i <= 10; ++i) {
    double p[3];
    arch->PointAt(i / 10.0, p);
    // Reflection about x = 1 maps x to 2 - x, so 3 goes to -1; y and z stay.
    EXPECT_NEAR(p[0], 2.0 - before[3 * i], 1e-9) << i;
    EXPECT_NEAR(p[1], before[3 * i + 1], 1e-9) << i;
    EXPECT_NEAR(p[2], before[3 * i + 2], 1e-9) << i;
  }
  const double* m = arch->localMatrix;
  // Determinant of the 3x3 part of the matrix, whose rows start at 0, 4 and 8. A bare reflection
  // in the frame would make it negative, so a positive value means the flip went into the points
  // instead.
  const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                     m[2] * (m[4] * m[9] - m[5] * m[8]);
  EXPECT_GT(det, 0.0);
  ExpectPoints(WorldPoints(child), childBefore, 1e-9);
}

}  // namespace

namespace {

// Texture keys never apply to a curve; the field-source keys only while an implicit
// surface holds it as a source, and the closed-curve key only on a closed one.
TEST_F(CurveShapeTest, AttributeKeysFollowTheCurvesRole) {
  CBezier* arch = AddArchCurve(model);
  struct Case {
    int32_t id;
    int32_t role;
    bool held;
    int32_t enabled;
    int32_t roleAfter;
  };
  const std::vector<Case> cases = {
      {2591, 0, false, 0, 0},      {2598, kRoleImplicitSource, true, 0, kRoleImplicitSource},
      {2599, 0, false, 0, 0},      {2599, kRoleImplicitSource, true, 1, kRoleImplicitSource},
      {2606, kRoleImplicitSource, true, 1, kRoleImplicitSource},
      {2604, kRoleImplicitSource, true, 0, kRoleImplicitSource},  // the arch is open
      {2600, kRoleImplicitSource, false, 0, 0},                  // a freed source loses its role
  };
  for (const Case& c : cases) {
    arch->ownerRole = c.role;
    // Sets or clears the one link bit and keeps the others; clearing matters because an earlier
    // case may have left it set.
    arch->linkFlags = c.held ? (arch->linkFlags | kLinkInternal) : (arch->linkFlags & ~kLinkInternal);
    const int32_t key[2] = {15, c.id};
    EXPECT_EQ(arch->IsAttributeEnabled(key), c.enabled) << c.id << " " << c.role;
    // The role is checked after the query because asking is what drops a stale one: in the last
    // case it goes from implicit source to 0.
    EXPECT_EQ(arch->ownerRole, c.roleAfter) << c.id;
  }
  // Undoes the faked link and role, so the curve reaches the tear-down as an ordinary one.
  arch->linkFlags &= ~kLinkInternal;
  arch->ownerRole = 0;
}

}  // namespace
