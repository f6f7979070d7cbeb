// The geometry helpers: the error poster and the alert table, the solvers and
// matrices, box arithmetic, and projection through the current view and renderer.
#include <cmath>
#include <cstring>

#include "model/views/CGView.h"
#include "model/editing/CWorkPlane.h"
#include "model/GeometryHelpers.h"
#include "model/objects/GeometryUtils.h"
#include "platform/glimra/Renderer.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/SharedGlobalBlock.h"
#include "tests/model/ModelOwnersSupport.h"

namespace {

// Returns the code held in the tools error class, or 0 when ErrGet reports severity 0. The record
// is uninitialised, so its code is read only after ErrGet has answered with a severity.
int32_t ToolError() {
  ErrRecord r;
  return ErrGet(kErrTools, &r) != 0 ? r.code : 0;
}

class GeometryHelpersTest : public ModelTest {};

TEST_F(GeometryHelpersTest, AlertsPostTheirToolCodes) {
  struct Case {
    int32_t alert, code;
  };
  // Alerts 16, 99 and 0 come back as their own number, while the others are mapped, for example 1
  // to 75. Alert 0 still posts an error, with code 0.
  for (Case c : {Case{1, 75}, Case{4, 46}, Case{9, 82}, Case{16, 16}, Case{17, 95}, Case{23, 125}, Case{99, 99},
                 Case{0, 0}}) {
    SCOPED_TRACE(c.alert);
    // Without the reset, the record read below could belong to the alert before.
    ResetErrorHandler(kErrTools);
    PostAlert(c.alert);
    ErrRecord r;
    ASSERT_EQ(ErrGet(kErrTools, &r), kSevError);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.subcode, c.code);
  }
  ResetErrorHandler(kErrTools);
  // Codes are 16-bit.
  PostError(kErrTools, 0x10078);
  // 0x10078 is 65536 + 120, so only the low half, 120, survives.
  EXPECT_EQ(ToolError(), 120);
}

TEST_F(GeometryHelpersTest, SolversAndLines) {
  double r[3];
  // A double root is counted once: (x - 1) squared gives one result.
  ASSERT_EQ(SolveQuadratic(1, -2, 1, r), 1);
  EXPECT_DOUBLE_EQ(r[0], 1.0);
  ASSERT_EQ(SolveQuadratic(-1, 0, 1, r), 2);
  EXPECT_DOUBLE_EQ(r[0], -1.0);
  EXPECT_DOUBLE_EQ(r[1], 1.0);
  // Coefficients run from the constant upwards: -6 + 11x - 6x^2 + x^3 is (x - 1)(x - 2)(x - 3),
  // with the roots returned in rising order.
  ASSERT_EQ(SolveCubic(-6, 11, -6, 1, r), 3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], i + 1.0, 1e-9);
  EXPECT_EQ(Binomial(5, 2), 10.0);
  EXPECT_EQ(Binomial(12, 3), 220.0);
  // A negative upper number gives 0.
  EXPECT_EQ(Binomial(-1, 0), 0.0);

  const double p1[2] = {0, 0}, d1[2] = {1, 0}, p2[2] = {0, 1}, flat[2] = {2, 1e-13}, down[2] = {0, -1};
  double out[3] = {7, 7, 7}, t = 0;
  // The slope of 1e-13 over 2 is small enough to count as parallel to the x axis.
  EXPECT_EQ(LineIntersectLine2D(p1, d1, p2, flat, out, &t), 0);
  // The parameter belongs to the second line: from (0, 1) one whole step of (0, -1) reaches the x
  // axis, while the first line meets the point at its own start.
  ASSERT_EQ(LineIntersectLine2D(p1, d1, p2, down, out, &t), 1);
  EXPECT_DOUBLE_EQ(out[1], 0.0);
  EXPECT_DOUBLE_EQ(t, 1.0);

  // The plane is a, b, c, d with ax + by + cz + d = 0, here z = 2. From z = 0 with a step of 4,
  // the hit lies at parameter 2 / 4 = 0.5.
  const double plane[4] = {0, 0, 1, -2}, p[3] = {1, 1, 0}, along[3] = {1, 0, 0}, up[3] = {0, 0, 4};
  double hit[3] = {9, 9, 9};
  EXPECT_EQ(LineIntersectPlane(p, along, plane, hit), 0);
  EXPECT_EQ(hit[0], 9.0) << "a parallel line leaves the output alone";
  EXPECT_EQ(LinePlaneParam(p, along, plane, hit), -1.0);
  ASSERT_EQ(LineIntersectPlane(p, up, plane, hit), 1);
  EXPECT_DOUBLE_EQ(hit[2], 2.0);
  EXPECT_DOUBLE_EQ(LinePlaneParam(p, up, plane, hit), 0.5);

  // Crossing and skew lines.
  const double a[3] = {0, 0, 0}, ax[3] = {1, 0, 0}, b[3] = {2, -1, 0}, by[3] = {0, 1, 0}, c[3] = {2, -1, 1};
  // The lines cross at (2, 0, 0). Starting the second one from c lifts it by 1 in z, so the two no
  // longer meet and the answer is 0.
  ASSERT_EQ(LineNearestLine(a, ax, b, by, out), 1);
  EXPECT_NEAR(out[0], 2.0, 1e-12);
  EXPECT_NEAR(out[1], 0.0, 1e-12);
  EXPECT_EQ(LineNearestLine(a, ax, c, by, out), 0);

  const double seg0[3] = {0, 0, 0}, seg1[3] = {2, 0, 0}, mid[3] = {1, 0, 0}, beyond[3] = {3, 0, 0},
               off[3] = {1, 1, 0};
  // The point beyond lies on the carrier line but past its end, and the point off lies 1 beside
  // it. Both must fail.
  EXPECT_EQ(PointOnSegment(mid, seg0, seg1), 1);
  EXPECT_EQ(PointOnSegment(beyond, seg0, seg1), 0);
  EXPECT_EQ(PointOnSegment(off, seg0, seg1), 0);
  EXPECT_DOUBLE_EQ(PointLineDist(seg0, ax, off), 1.0);
  double foot[3];
  // The parameter is a fraction of the segment, not a length: the foot at x = 1 on a segment of
  // length 2 gives 0.5.
  ProjectPointOnLine(seg0, seg1, off, foot, &t);
  EXPECT_DOUBLE_EQ(t, 0.5);
  EXPECT_DOUBLE_EQ(foot[0], 1.0);

  const double centre[2] = {0, 0}, from[2] = {-5, 0};
  double q1[2], q2[2];
  // The line starts outside at x = -5 and runs along +x, so the nearer crossing comes first.
  ASSERT_EQ(LineIntersectCircle2D(from, d1, centre, 2.0, q1, q2), 2);
  EXPECT_DOUBLE_EQ(q1[0], -2.0);
  EXPECT_DOUBLE_EQ(q2[0], 2.0);

  const int16_t s0[2] = {0, 0}, s1[2] = {30000, 0}, s2[2] = {3, 4};
  // The distance is capped: 30000 comes back as 25000.
  EXPECT_EQ(ScreenPointDist(s0, s1), 25000);
  EXPECT_EQ(ScreenPointDist(s0, s2), 5);
}

TEST_F(GeometryHelpersTest, FramesAndMirrors) {
  // The frame of a direction and up vector maps them onto z and y.
  const double o[3] = {1, 2, 3}, dir[3] = {0, 0, 5}, up[3] = {0, 2, 0};
  double m[16], p[3];
  // The direction has length 5 and the up vector length 2, yet the results below are 1, so the
  // frame must not carry their lengths into its scale.
  GetVecUpXform(o, dir, up, m);
  const double q[3] = {1, 3, 4};
  // Points are row vectors and the translation sits in elements 12 to 14. Seen from the origin, q
  // is (0, 1, 1): one unit along up and one along the direction.
  for (int k = 0; k < 3; ++k) p[k] = q[0] * m[k] + q[1] * m[4 + k] + q[2] * m[8 + k] + m[12 + k];
  EXPECT_NEAR(p[0], 0.0, 1e-12);
  EXPECT_NEAR(p[1], 1.0, 1e-12);
  EXPECT_NEAR(p[2], 1.0, 1e-12);
  // A mirror about the plane x = 1 sends (3, 5, 7) to (-1, 5, 7), and twice is nothing.
  const double plane[4] = {2, 0, 0, -2};
  double mirror[16], twice[16];
  // The plane 2x - 2 = 0 has a normal of length 2, so the mirror must allow for normals that are
  // not unit length.
  MatMirrorPlane(plane, mirror);
  const double s[3] = {3, 5, 7};
  for (int k = 0; k < 3; ++k) p[k] = s[0] * mirror[k] + s[1] * mirror[4 + k] + s[2] * mirror[8 + k] + mirror[12 + k];
  EXPECT_NEAR(p[0], -1.0, 1e-12);
  EXPECT_NEAR(p[1], 5.0, 1e-12);
  EXPECT_NEAR(p[2], 7.0, 1e-12);
  MatMul4(mirror, mirror, twice);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(twice[i], i % 5 == 0 ? 1.0 : 0.0, 1e-12);
  const double none[4] = {0, 0, 0, 3};
  // Element 12 still holds 2 from the mirror x' = 2 - x, so reading 0 shows that a plane without a
  // normal also rewrites the matrix.
  MatMirrorPlane(none, mirror);
  EXPECT_EQ(mirror[12], 0.0);
  // An origin followed by two vectors of lengths 2 and 3. Their cross product is (0, 0, 6), and
  // element 10 comes out as 1, so the lengths are removed.
  const double frame[9] = {1, 2, 3, 0, 2, 0, -3, 0, 0};
  FrameRecordToMatrix(frame, m);
  EXPECT_DOUBLE_EQ(m[8 + 2], 1.0);
  EXPECT_DOUBLE_EQ(m[12], 1.0);
  EXPECT_DOUBLE_EQ(m[15], 1.0);
}

TEST_F(GeometryHelpersTest, Boxes) {
  const double a[6] = {0, 0, 0, 1, 1, 1}, b[6] = {2, -1, 0, 3, 0, 5};
  double u[6];
  BoxUnion(a, b, u);
  const double want[6] = {0, -1, 0, 3, 1, 5};
  // A comparison of bytes, which works because a union only picks input values and does no
  // arithmetic on them.
  EXPECT_EQ(std::memcmp(u, want, sizeof u), 0);
  const double edge[3] = {1, 1, 1}, out[3] = {1, 1, 1.5};
  // The faces belong to the box, so its own corner is inside.
  EXPECT_EQ(PointInBox(edge, a), 1);
  EXPECT_EQ(PointInBox(out, a), 0);
  // One separate axis is enough: x runs 0 to 1 against 2 to 3, though z overlaps.
  EXPECT_EQ(IntervalsOverlap(3, a, b), 0);
  const double c[6] = {0.5, 0.5, 0.5, 2, 2, 2};
  EXPECT_EQ(IntervalsOverlap(3, a, c), 1);
  double m[16], t[6];
  MatIdent(4, m);
  MatRotateZ(M_PI / 2, m);
  // A quarter turn sends x to -y, so the unit box lands on x from -1 to 0.
  TransformBox(a, m, t);
  EXPECT_NEAR(t[0], -1.0, 1e-12);
  EXPECT_NEAR(t[3], 0.0, 1e-12);
  // Perspective: an interval across 0 takes the near factor on both ends.
  const double box[6] = {-10, 10, 0, 10, 20, 100};
  double pbox[6];
  // With the eye at 100 the factor is 1 at depth 0 and 100 / 200 = 0.5 at depth 100. The low y of
  // 10 shrinks to 5 with the far factor, and the high y of 20 keeps the near one.
  ProjectBoxPerspective(box, pbox, 100.0);
  EXPECT_DOUBLE_EQ(pbox[0], -10.0);
  EXPECT_DOUBLE_EQ(pbox[3], 10.0);
  EXPECT_DOUBLE_EQ(pbox[1], 5.0);
  EXPECT_DOUBLE_EQ(pbox[4], 20.0);
  char text[8] = "abc";
  // Converts in place: the length goes into the first byte and the text moves up by one, so the
  // buffer needs room for that.
  CStrToPStr(text);
  EXPECT_EQ(text[0], 3);
  EXPECT_EQ(std::string(text + 1, 3), "abc");
  double reals[4] = {3, -1, 2, 0};
  SortReals(4, reals);
  EXPECT_EQ(reals[0], -1.0);
  EXPECT_EQ(reals[3], 3.0);
  const double f0[3] = {0, 0, 0}, f1[3] = {4, -2, 1};
  // An estimate without a square root: the largest difference, plus 0.34375 of the middle one,
  // plus a quarter of the smallest. It gives 4.9375 where the true length is about 4.58.
  EXPECT_DOUBLE_EQ(FastDist3(f0, f1), 4 + 0.34375 * 2 + 0.25);
}

class ProjectionTest : public ModelOwnersTest {
 protected:
  void SetUp() override {
    ModelOwnersTest::SetUp();
    StartWorkPlanes();
    SetCurrentModel(model);
    view = static_cast<CGView*>(CreateByTag(kTagView));
    view->Attach(model->viewGroup, kAttachLast);
    model->currentView = view;
    std::memset(&record, 0, sizeof record);
    record.eyeDistance = 400;
    record.nearLimit = -390;
    record.centreX = 80;
    record.centreY = 60;
    // The shared block is global and the record dies with the fixture, so the former pointer is
    // kept for TearDown to put back.
    saved = GetRealGlobalAddr()->renderer;
    GetRealGlobalAddr()->renderer = &record;
  }
  void TearDown() override {
    GetRealGlobalAddr()->renderer = saved;
    QuitWorkPlanes();
    ModelOwnersTest::TearDown();
  }
  CGView* view = nullptr;
  Renderer record{};
  Renderer* saved = nullptr;
};

TEST_F(ProjectionTest, PixelsRaysAndTheWorkingPlaneAgree) {
  for (int32_t parallel : {0, 1}) {
    SCOPED_TRACE(parallel);
    record.parallel = parallel;
    // The world's x-y plane faces the view: a pixel's ray meets it where that world
    // point projects back to the pixel.
    const int16_t pixel[2] = {100, 30};
    double w[3];
    ASSERT_EQ(ScreenToWorkPlane(pixel, w), 1);
    EXPECT_NEAR(w[2], 0.0, 1e-9);
    int16_t back[2];
    ASSERT_EQ(WorldToScreenPoint(w, back), 1);
    // Pixels are whole numbers, so the way back may be off by one.
    EXPECT_NEAR(back[0], 100, 1);
    EXPECT_NEAR(back[1], 30, 1);
    EXPECT_EQ(CheckSnapCondition(pixel), 1);
    // The view point round trip through the inverse projection.
    double v[3], again[3];
    // This round trip stays in reals, so it can be held to 1e-9.
    WorldToScreen(w, v);
    ScreenToWorld(v, again);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(again[k], w[k], 1e-9);
  }
  // A point behind the eye has no pixel.
  record.parallel = 0;
  const double behind[3] = {0, 0, 10};
  int16_t none[2];
  EXPECT_EQ(WorldToScreenPoint(behind, none), 0);
  // Seen edge-on the plane gives no point and the snap condition fails.
  const double o[3] = {0, 0, 0}, h[3] = {1, 0, 0}, vz[3] = {0, 0, 1};
  // The plane now spans x and z and so contains the viewing direction.
  SetWPOrientation(o, h, vz);
  const int16_t pixel[2] = {100, 30};
  double w[3];
  EXPECT_EQ(ScreenToWorkPlane(pixel, w), 0);
  EXPECT_EQ(CheckSnapCondition(pixel), 0);
  // A view point at the eye cannot be turned back.
  const double eye[3] = {80, 60, 400};
  ScreenPointToWorld(eye, w);
  EXPECT_EQ(ToolError(), kToolErrAtEye);
}

}  // namespace
