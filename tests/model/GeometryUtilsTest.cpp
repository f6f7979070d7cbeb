// Box numbering, limits, fixed-point transforms, Newell and grid normals, mesh
// normals, renderer errors, and the projection of object bounds to the screen.
#include <cmath>
#include <cstring>
#include <vector>

#include "model/objects/GeometryUtils.h"
#include "model/document/ModelNotes.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/SharedGlobalBlock.h"
#include "tests/model/ModelTestSupport.h"

namespace {

using GeometryUtilsTest = ModelTest;

// The low corner, then the high one. All six values differ, so a mixed-up coordinate shows.
const double kBox[6] = {-1, -2, -3, 4, 5, 6};

TEST_F(GeometryUtilsTest, CornersAndEdgesFollowTheirNumbering) {
  struct Case {
    int32_t index;
    double x, y, z;
  };
  // Corners 0 to 3 go round the low z face and adding 4 gives the same corner on the high z face,
  // as 2 is (4, 5, -3) and 6 is (4, 5, 6). Numbers outside 0 to 7 fall back to corner 0.
  const Case corners[] = {{0, -1, -2, -3}, {1, 4, -2, -3}, {2, 4, 5, -3}, {3, -1, 5, -3}, {4, -1, -2, 6},
                          {6, 4, 5, 6},    {7, -1, 5, 6},  {8, -1, -2, -3}, {-1, -1, -2, -3}};
  for (const Case& c : corners) {
    double p[3];
    BoxCorner(kBox, c.index, p);
    EXPECT_EQ(std::vector<double>(p, p + 3), (std::vector<double>{c.x, c.y, c.z})) << c.index;
  }
  struct Edge {
    int32_t index, from, to;
  };
  // The direction counts: edge 5 runs from corner 3 to corner 2, not the reverse. Numbers outside
  // 0 to 11, here 12 and -2, fall back to edge 0.
  const Edge edges[] = {{0, 0, 4}, {3, 3, 7}, {5, 3, 2}, {8, 0, 3}, {11, 1, 2}, {12, 0, 4}, {-2, 0, 4}};
  for (const Edge& e : edges) {
    double a[3], b[3], wa[3], wb[3];
    BoxEdge(kBox, e.index, a, b);
    // The expected ends come from BoxCorner, whose numbering the loop above has already checked.
    BoxCorner(kBox, e.from, wa);
    BoxCorner(kBox, e.to, wb);
    EXPECT_EQ(std::vector<double>(a, a + 3), std::vector<double>(wa, wa + 3)) << e.index;
    EXPECT_EQ(std::vector<double>(b, b + 3), std::vector<double>(wb, wb + 3)) << e.index;
  }
}

TEST_F(GeometryUtilsTest, BoxesWithinFourThousandNinetySixPass) {
  struct Case {
    double box[6];
    bool within;
  };
  // The limit itself is allowed. Each failing box has one coordinate out of range, so both the low
  // and the high corner have to be looked at.
  const Case cases[] = {{{-4096, -4096, -4096, 4096, 4096, 4096}, true},
                        {{-1, -1, -1, 4096.5, 1, 1}, false},
                        {{-1, -4096.5, -1, 1, 1, 1}, false},
                        {{-1, -1, -1, 1, 1, 4100}, false}};
  for (const Case& c : cases) EXPECT_EQ(BoxWithinLimits(c.box), c.within);
}

TEST_F(GeometryUtilsTest, FixedPointTransformFollowsTheRealOneWithinItsPrecision) {
  MsClear();
  MsRotateZ(0.3);
  MsScale(2, 2, 2);
  MsTranslate(10.5, -3.0007, 2);
  // Takes the fixed-point matrix from the stack, so it must follow the calls that build the
  // matrix. TransformPointsFixed is given no matrix and relies on this one.
  SetFixedMatrix();
  const double in[6] = {1.25, -7.5, 3, -100, 250.125, 0.001};
  double real[6];
  int32_t fixed[6];
  MsTransformPoints(2, in, real);
  TransformPointsFixed(2, in, fixed);
  // Fixed results count in 1/1024, so dividing brings them back to reals. The tolerance is four
  // such units.
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(fixed[k] / 1024.0, real[k], 4.0 / 1024) << k;
  // The translation alone is truncated toward zero in 22.10.
  const double origin[3] = {0, 0, 0};
  TransformPointsFixed(1, origin, fixed);
  // The origin leaves only the translation. Truncation differs from flooring below zero: -3.0007 *
  // 1024 is about -3072.7 and becomes -3072, not -3073.
  EXPECT_EQ(fixed[1], static_cast<int32_t>(std::trunc(MsCurMatrix()[13] * 1024)));
  // The matrix stack is shared state, so it is left clear for whatever runs next.
  MsClear();
}

TEST_F(GeometryUtilsTest, NewellNormalOfASquareIsTwiceItsAreaAlongItsAxis) {
  const double p[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  double n[3] = {0, 0, 0};
  // Each call adds one edge's share to n, which therefore must start at zero, and the remainder
  // closes the ring from the last point to the first. The unit square gives length 2, pointing to
  // +z for this counterclockwise order.
  for (int i = 0; i < 4; ++i) NewellAccumulate(p[i], p[(i + 1) % 4], n);
  EXPECT_EQ(std::vector<double>(n, n + 3), (std::vector<double>{0, 0, 2}));
}

// A ring of `cols` points per row around the y axis, rows one unit apart; the last
// column repeats the first. With `pairs` of 1 or 2, room for that many arrays of two
// reals per point after the points (parameters, texture coordinates), per `flags`.
MemHandle RingGrid(int32_t rows, int32_t cols, int32_t flags = 0, int32_t pairs = 0) {
  const int32_t n = rows * cols;
  // 24 bytes for the three reals of a point and 16 for each pair. The caller owns the handle and
  // releases it.
  MemHandle h = MemNewHandle(kGridHeaderSize + n * 24 + pairs * n * 16);
  auto* b = static_cast<uint8_t*>(MemHandleLock(h));
  const int32_t header[5] = {0, flags, kGridClosedColumns | kGridRepeatsFirstColumn, rows, cols};
  std::memcpy(b, header, sizeof header);
  auto* p = reinterpret_cast<double*>(b + kGridHeaderSize);
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j) {
      // The remainder gives the last column the angle 0 itself, so its points equal the first
      // column's exactly instead of differing by rounding at a full turn. With 7 columns the step
      // is 60 degrees. It needs at least two columns, or the division is by zero.
      const double a = 2 * M_PI * (j % (cols - 1)) / (cols - 1);
      double* q = p + 3 * (i * cols + j);
      q[0] = std::cos(a);
      q[1] = i;
      q[2] = std::sin(a);
    }
  MemHandleUnlock(h);
  return h;
}

TEST_F(GeometryUtilsTest, ClosedGridWithARepeatedColumnGetsEqualNormalsInItsFirstAndLastColumns) {
  MemHandle h = RingGrid(3, 7);
  GridComputeNormals(&h);
  // 21 points at 48 bytes: 24 for the point and 24 for its normal.
  EXPECT_EQ(MemHandleSize(h), kGridHeaderSize + 21 * 48);
  auto* b = static_cast<uint8_t*>(MemHandleLock(h));
  EXPECT_NE(reinterpret_cast<int32_t*>(b)[1] & kGridHasNormals, 0);
  // The normals form a block of their own after all the points, in the same row and column order.
  const auto* normals = reinterpret_cast<const double*>(b + kGridHeaderSize + 21 * 24);
  for (int32_t i = 0; i < 3; ++i) {
    const double* first = normals + 3 * (i * 7);
    const double* last = normals + 3 * (i * 7 + 6);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(first[k], last[k], 1e-12);
    // Radial, unit length: smoothing across the seam left no kink.
    EXPECT_NEAR(std::fabs(first[0]), 1.0, 1e-9);
    // The ring keeps its radius from row to row, so its normals have no part along the y axis.
    EXPECT_NEAR(first[1], 0.0, 1e-9);
  }
  MemHandleUnlock(h);
  GridComputeNormals(&h);  // already has normals: the handle keeps its size
  EXPECT_EQ(MemHandleSize(h), kGridHeaderSize + 21 * 48);
  MemHandleRelease(h);
}

TEST_F(GeometryUtilsTest, MakingRoomForNormalsKeepsTheParametersAndTextureCoordinatesBehindThem) {
  struct Case {
    int32_t flags, pairs;
  };
  for (const Case& k : {Case{kGridHasUV, 1}, Case{kGridHasTexCoords, 1}, Case{kGridHasUV | kGridHasTexCoords, 2}}) {
    SCOPED_TRACE(k.flags);
    constexpr int32_t n = 3 * 7;
    MemHandle h = RingGrid(3, 7, k.flags, k.pairs);
    // Before the call the pairs start straight after the points, where the normals will have to
    // go.
    auto* tail = reinterpret_cast<double*>(static_cast<uint8_t*>(MemHandleDref(h)) + kGridHeaderSize + n * 24);
    // A different value in each place, so a shift or an overlapping copy would show. One pair
    // makes 21 * 2 = 42 reals.
    for (int32_t i = 0; i < k.pairs * n * 2; ++i) tail[i] = 0.5 + i;
    GridComputeNormals(&h);
    ASSERT_EQ(MemHandleSize(h), kGridHeaderSize + n * 48 + k.pairs * n * 16);
    // The block is looked up afresh because growing it may have moved it, which would leave the
    // tail pointer stale.
    const auto* b = static_cast<const uint8_t*>(MemHandleDref(h));
    EXPECT_NE(reinterpret_cast<const int32_t*>(b)[1] & kGridHasNormals, 0);
    // The pairs now begin 21 * 24 bytes later, behind points and normals.
    const auto* moved = reinterpret_cast<const double*>(b + kGridHeaderSize + n * 48);
    for (int32_t i = 0; i < k.pairs * n * 2; ++i) ASSERT_EQ(moved[i], 0.5 + i) << i;
    MemHandleRelease(h);
  }
}

// A polygon mesh record with points only and a face list.
MemHandle Mesh(const std::vector<double>& points, const std::vector<int32_t>& faces) {
  const int32_t n = static_cast<int32_t>(points.size() / 3);
  // A header of 72 bytes, then 8 bytes for each real and 4 for each word of the face list.
  MemHandle h = MemNewHandle(static_cast<int32_t>(72 + points.size() * 8 + faces.size() * 4));
  auto* b = static_cast<uint8_t*>(MemHandleLock(h));
  // The second word is the flags, where 1 says that points are present. The fourth is the number
  // of points and the fifth the length of the face list in words, markers included.
  const int32_t header[5] = {0, 1, 0, n, static_cast<int32_t>(faces.size())};
  std::memcpy(b, header, sizeof header);
  std::memcpy(b + 72, points.data(), points.size() * 8);
  // The face list has no offset of its own in the header: its place follows from the number of
  // points, so anything inserted before it has to move it.
  std::memcpy(b + 72 + points.size() * 8, faces.data(), faces.size() * 4);
  MemHandleUnlock(h);
  return h;
}

TEST_F(GeometryUtilsTest, MeshNormalsSumTheFacesOfAPointAndDegenerateFacesPointUp) {
  // Two triangles folded along the edge 0-1; a third face with all points on a line.
  const std::vector<double> points = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 5, 5, 6, 6, 6, 7, 7, 7};
  // Each face lists its points between -1 and -2, and -4 ends the list. The second face walks the
  // shared edge from 1 to 0, against the first, which gives the fold a consistent winding.
  const std::vector<int32_t> faces = {-1, 0, 1, 2, -2, -1, 1, 0, 3, -2, -1, 4, 5, 6, -2, -4};
  MemHandle h = Mesh(points, faces);
  ASSERT_EQ(MeshAddNormals(&h), 0);
  auto* b = static_cast<uint8_t*>(MemHandleLock(h));
  // Flag 2 joins flag 1 once the normals are present.
  EXPECT_EQ(reinterpret_cast<int32_t*>(b)[1], 1 | 2);
  const auto* n = reinterpret_cast<const double*>(b + 72 + 7 * 24);
  // Point 2 only in the first face (normal +z), point 3 only in the second (+y).
  EXPECT_NEAR(n[3 * 2 + 2], 1.0, 1e-12);
  EXPECT_NEAR(n[3 * 3 + 1], 1.0, 1e-12);
  // Points 0 and 1 share both: the normalised sum.
  EXPECT_NEAR(n[1], std::sqrt(0.5), 1e-12);
  // The sum of +z and +y is (0, 1, 1), of length sqrt(2), so each part becomes about 0.707.
  EXPECT_NEAR(n[2], std::sqrt(0.5), 1e-12);
  // Points on a line give a normal of length zero that cannot be normalised, so (0, 0, 1) stands
  // in for it.
  for (int p = 4; p < 7; ++p) EXPECT_EQ(std::vector<double>(n + 3 * p, n + 3 * p + 3), (std::vector<double>{0, 0, 1}));
  // The face list moved up behind the normals, unchanged.
  const auto* movedFaces = reinterpret_cast<const int32_t*>(b + 72 + 7 * 48);
  EXPECT_EQ(std::vector<int32_t>(movedFaces, movedFaces + faces.size()), faces);
  // Kept to show that a second call does not make room for the normals again.
  const int32_t size = MemHandleSize(h);
  MemHandleUnlock(h);
  ASSERT_EQ(MeshAddNormals(&h), 0);  // already has normals: recomputed in place
  EXPECT_EQ(MemHandleSize(h), size);
  MemHandleRelease(h);
}

TEST_F(GeometryUtilsTest, RendererErrorsAreGraveForTheirOwnCodes) {
  struct Case {
    int32_t code, severity;
  };
  // Codes 0 and 15 get severity 3 like 1, 2, 8 and 11, while 3, 10 and 14 get 2.
  const Case cases[] = {{1, 3}, {2, 3}, {8, 3}, {11, 3}, {0, 3}, {15, 3}, {3, 2}, {10, 2}, {14, 2}};
  for (const Case& c : cases) {
    // Clears the previous case, so that the severity read back belongs to this code.
    ResetErrorHandler(kErrModel);
    PostRendererError(c.code);
    ErrRecord r{};
    ErrGet(kErrModel, &r);
    EXPECT_EQ(r.severity, c.severity) << c.code;
    EXPECT_EQ(r.code, c.code);
  }
  ResetErrorHandler(kErrModel);
}

TEST_F(GeometryUtilsTest, SmallHelpersConvertAndCompare) {
  double v[2] = {M_PI, 90.0};
  // The count of 1 limits the conversion to the first value and leaves the 90 beside it for the
  // calls below.
  RadToDeg(1, v);
  EXPECT_NEAR(v[0], 180.0, 1e-12);
  // A count of 0 changes nothing.
  DegToRad(0, v + 1);
  EXPECT_EQ(v[1], 90.0);
  DegToRad(1, v + 1);
  EXPECT_NEAR(v[1], M_PI / 2, 1e-15);
  // The tolerance lies between these two differences: 5e-7 still counts as equal and 2e-6 does
  // not.
  EXPECT_EQ(RealsDiffer(1.0, 1.0 + 5e-7), 0);
  EXPECT_EQ(RealsDiffer(1.0, 1.0 + 2e-6), 1);
  double a[16] = {}, b[16] = {};
  b[15] = 1e-6;
  // A difference of exactly 1e-6 passes, and 1.1e-6 does not.
  EXPECT_EQ(MatNearlyEqual(4, a, b), 1);
  b[15] = 1.1e-6;
  EXPECT_EQ(MatNearlyEqual(4, a, b), 0);
  EXPECT_EQ(MatNearlyEqual(3, a, b), 1);  // only the 3 x 3 block counts
}

// ---- Object bounds on the screen ----

class ObjectBoundsTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    record = Renderer{};
    record.eyeDistance = 400;
    record.nearLimit = -360;
    record.centreX = 50;
    record.centreY = 40;
    // The code under test finds the renderer through the shared block, so the record must live as
    // long as the pointer stays there. TearDown clears it.
    GetRealGlobalAddr()->renderer = &record;
    services = RenderServices{};
    // The view covers pixels 0 to 99 across and 0 to 79 down, with depths from -360 to 10000. The
    // cases below are placed against these limits.
    services.getProjection = [](RdrProjection* p) { *p = RdrProjection{0, 0, -360, 99, 79, 10000}; };
    services.setClipFlags = [](int32_t f) { gClip = f; };
    SetRenderServices(&services);
    object = CObject::New<CGObj>();
    object->Init();
  }
  void TearDown() override {
    // The object goes first, while the services and the renderer it was set up with are still in
    // place.
    object->Delete();
    SetRenderServices(nullptr);
    GetRealGlobalAddr()->renderer = nullptr;
    ModelTest::TearDown();
  }
  void SetBounds(double x0, double y0, double z0, double x1, double y1, double z1) {
    const double b[6] = {x0, y0, z0, x1, y1, z1};
    std::memcpy(object->bounds, b, sizeof b);
  }
  // Static because the hook is a lambda without captures, which cannot reach the fixture. It holds
  // the flags last passed to the renderer.
  static inline int32_t gClip = 0;
  Renderer record{};
  RenderServices services{};
  CGObj* object = nullptr;
};

TEST_F(ObjectBoundsTest, RectanglesAndClipFlagsFollowTheBox) {
  struct Case {
    const char* what;
    double box[6];
    std::vector<int32_t> rect;
    int32_t flags;
  };
  record.parallel = 1;
  // In parallel projection a rectangle is the box plus the centre, widened by 2 pixels: x from -10
  // to 10 gives 40 to 60, then 38 to 62. A low x of 51 gives 101 - 2 = 99, which still touches the
  // right edge, while 52 gives 100 and is off the screen. The box behind the viewer gets no
  // rectangle, only the marker in the first place.
  const Case cases[] = {
      {"inside", {-10, -5, 0, 10, 5, 1}, {38, 33, 62, 47}, 0},
      {"straddles the near plane", {-10, -5, -400, 10, 5, 1}, {38, 33, 62, 47}, kClipNear},
      {"beyond the far plane", {-10, -5, 0, 10, 5, 20000}, {38, 33, 62, 47}, kClipFar | kClipBeyondLimits},
      {"beyond 4096 pixels", {-5000, -5, 0, 10, 5, 1}, {-4952, 33, 62, 47}, kClipLeft | kClipBeyondLimits},
      {"touches the right edge", {51, -5, 0, 60, 5, 1}, {99, 33, 112, 47}, kClipRight},
      {"right of the view", {52, -5, 0, 60, 5, 1}, {100, 33, 112, 47}, kClipOffScreen},
      {"behind the viewer", {-10, -5, -900, 10, 5, -500}, {kNoScreenRect, 0, 0, 0}, kClipOffScreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memcpy(object->bounds, c.box, sizeof c.box);
    object->ComputeScreenRect();
    EXPECT_EQ(std::vector<int32_t>(object->screenRect, object->screenRect + 4), c.rect);
    EXPECT_EQ(object->clipFlags, c.flags);
    // The renderer is told -1 for an object off the screen and otherwise receives the object's own
    // flags.
    EXPECT_EQ(gClip, (c.flags & kClipOffScreen) != 0 ? -1 : c.flags);
  }
  object->visible = 0;
  object->ComputeScreenRect();
  EXPECT_EQ(object->screenRect[0], kNoScreenRect);
}

TEST_F(ObjectBoundsTest, PerspectiveShrinksWithDepth) {
  // At depth 400 the eye distance halves every offset from the centre.
  SetBounds(-20, -20, 400, 20, 20, 400);
  object->ComputeScreenRect();
  // The factor is 400 / (400 + 400), so 20 becomes 10. Around the centre (50, 40) that gives 40 to
  // 60 and 30 to 50, and the margin of 2 widens both.
  EXPECT_EQ(std::vector<int32_t>(object->screenRect, object->screenRect + 4), (std::vector<int32_t>{38, 28, 62, 52}));
}

TEST_F(ObjectBoundsTest, BoundsOfAnOpenObjectGrowByTheOriginOnlyWhenItLiesOutside) {
  object->objFlags |= kObjBoundsDirty;
  // Values other than zero, so that bounds left untouched by the update would show.
  SetBounds(1, 2, 3, 4, 5, 6);
  object->UpdateBounds();  // closed: the all-zero start stays
  EXPECT_EQ(std::vector<double>(object->bounds, object->bounds + 6), std::vector<double>(6, 0.0));
  EXPECT_EQ(object->objFlags & kObjBoundsDirty, 0);
  object->open = 1;
  double box[6] = {1, -2, -3, 4, 5, -1};
  object->AddToBounds(0, box);
  // Only sides that leave out the origin move: the low x drops from 1 to 0 and the high z rises
  // from -1 to 0, while y already spans it.
  EXPECT_EQ(std::vector<double>(box, box + 6), (std::vector<double>{0, -2, -3, 4, 5, 0}));
  MsClear();
  MsTranslate(10, 0, 0);
  // With 1 the origin is first taken through the matrix stack, to (10, 0, 0), and so pushes the
  // high x from 4 to 10.
  object->AddToBounds(1, box);
  EXPECT_EQ(box[3], 10);
  MsClear();
}

}  // namespace
