// Operations on surface records: reversing, converting, joining, transposing,
// transforming and copying them, a surface's meshes joined into one, and the exact
// normal at a patch corner.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "surfaces/patches/PatchGridAccess.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/SurfaceTestSupport.h"

namespace {

using patch_samples::Field;

// Builds small meshes and patch grids in handle memory, runs one record operation on them and
// checks the raw arrays and header fields that come out. The helpers fill a record through its
// dereferenced block, and the checks read it back by header offset or by the array getters. A
// record's pointers are fetched again after calls that may allocate or replace its handle, so
// tests keep the handle and treat pointers as short-lived. Each test releases the handles it made,
// and the joining test also counts the live ones.
class SurfaceRecordOpsTest : public SurfaceLibraryTest {
 protected:
  // A polygon mesh of the given points (3 reals each) and face list.
  static MemHandle Poly(const std::vector<double>& points, const std::vector<int32_t>& faces, int32_t flags = 1) {
    const int32_t n = static_cast<int32_t>(points.size() / 3);
    const MemHandle h = NewPolyMesh(flags, n, static_cast<int32_t>(faces.size()));
    void* m = MemHandleDref(h);
    double *p = nullptr, *normals = nullptr, *uv = nullptr;
    int32_t* f = nullptr;
    // A pointer stays null when the mesh was made without that array, so normals and parameters
    // are filled only where the flags asked for them.
    GetMeshArrays(m, &p, &normals, &uv, &f, nullptr);
    std::memcpy(p, points.data(), points.size() * 8);
    if (normals != nullptr)
      for (int32_t i = 0; i < n; ++i) normals[i * 3 + 2] = 1;
    if (uv != nullptr)
      for (int32_t i = 0; i < n * 2; ++i) uv[i] = 0.5;
    std::memcpy(f, faces.data(), faces.size() * 4);
    double bounds[6];
    // Both corners start from the first point, so at least one point is needed. Points (2,0,0),
    // (4,0,0), (2,2,0) end with the box (2,0,0) to (4,2,0).
    std::memcpy(bounds, points.data(), 24);
    std::memcpy(bounds + 3, points.data(), 24);
    for (int32_t i = 1; i < n; ++i)
      for (int32_t d = 0; d < 3; ++d) {
        bounds[d] = std::min(bounds[d], points[i * 3 + d]);
        bounds[d + 3] = std::max(bounds[d + 3], points[i * 3 + d]);
      }
    std::memcpy(static_cast<uint8_t*>(m) + kMeshOffBounds, bounds, sizeof bounds);
    return h;
  }
  // Copies the whole face list, end marker included, because the header's column count is the
  // number of list entries. The copy stays usable after the mesh is released.
  static std::vector<int32_t> Faces(MemHandle h) {
    void* m = MemHandleDref(h);
    int32_t* f = nullptr;
    GetMeshArrays(m, nullptr, nullptr, nullptr, &f, nullptr);
    return std::vector<int32_t>(f, f + Field<int32_t>(m, kMeshOffColumns));
  }
  // A bicubic grid of 2 x 1 patches with distinct points.
  static MemHandle Grid() {
    // Patches share their border points, so 2 patches of degree 3 need 2 * 3 + 1 = 7 rows and 1
    // patch needs 4 columns.
    const MemHandle h = NewPatchGrid(3, 3, 7, 4, 0);
    void* g = MemHandleDref(h);
    for (int32_t r = 0; r < 7; ++r)
      for (int32_t c = 0; c < 4; ++c) {
        const double p[3] = {double(r), double(c), 0.1 * r * c};
        std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c), p, 24);
      }
    return h;
  }
};

TEST_F(SurfaceRecordOpsTest, ContoursKeepTheirFirstVertexAndTurnAround) {
  // In a face list -1 opens a contour, -2 closes it and -4 ends the list. The 27 zeros make nine
  // points, so indices up to 8 name real vertices.
  const MemHandle h = Poly(std::vector<double>(27, 0.0), {-1, 5, 6, 7, 0, 8, -2, -1, 1, 2, 3, -2, -4});
  ReverseFaceContours(MemHandleDref(h));
  // The first index holds its place and the rest turn round: 5 | 6 7 0 8 becomes 5 | 8 0 7 6, and
  // 1 | 2 3 becomes 1 | 3 2.
  EXPECT_EQ(Faces(h), (std::vector<int32_t>{-1, 5, 8, 0, 7, 6, -2, -1, 1, 3, 2, -2, -4}));
  MemHandleRelease(h);
}

TEST_F(SurfaceRecordOpsTest, GridBecomesQuadsAndClosesItsRowsWhenAsked) {
  // With option 0x10 the last column is taken as column 0 again: the second quad 1, 2, 5, 4
  // becomes 1, 0, 3, 4. The number of quads stays the same.
  struct Case {
    int32_t options;
    std::vector<int32_t> firstRow;
  } cases[] = {{0, {-1, 0, 1, 4, 3, -2, -1, 1, 2, 5, 4, -2}}, {0x10, {-1, 0, 1, 4, 3, -2, -1, 1, 0, 3, 4, -2}}};
  for (const Case& c : cases) {
    const MemHandle grid = NewGridMesh(kMeshPoints | kMeshNormals, c.options, 3, 3);
    double *p = nullptr, *n = nullptr;
    GetGridMeshArrays(MemHandleDref(grid), &p, &n, nullptr, nullptr);
    for (int32_t i = 0; i < 9; ++i) {
      // Integer division and remainder turn the vertex number into row and column, so vertex 5
      // lies at (1, 2).
      p[i * 3] = i / 3;
      p[i * 3 + 1] = i % 3;
      n[i * 3 + 2] = 1;
    }
    const MemHandle poly = GridMeshToPolyMesh(grid);
    ASSERT_NE(poly, 0u);
    const std::vector<int32_t> faces = Faces(poly);
    // Nine vertices make 2 x 2 quads of six entries each (open, four corners, close), plus one end
    // marker: 4 * 6 + 1 = 25.
    ASSERT_EQ(faces.size(), 25u);
    EXPECT_EQ(std::vector<int32_t>(faces.begin(), faces.begin() + 12), c.firstRow);
    EXPECT_EQ(faces.back(), kFaceListEnd);
    void* m = MemHandleDref(poly);
    EXPECT_EQ(Field<int32_t>(m, kMeshOffFlags), kMeshPoints | kMeshNormals);
    EXPECT_EQ(Field<int32_t>(m, kMeshOffRows), 9);
    double *mp = nullptr, *mn = nullptr;
    GetMeshArrays(m, &mp, &mn, nullptr, nullptr, nullptr);
    // All nine points are carried over in both cases, even when closed rows leave the last column
    // out of the faces. The grid is still alive here because the conversion does not consume it.
    EXPECT_EQ(std::memcmp(mp, p, 9 * 24), 0);
    EXPECT_EQ(mn[8 * 3 + 2], 1.0);
    MemHandleRelease(poly);
    MemHandleRelease(grid);
  }
}

TEST_F(SurfaceRecordOpsTest, AppendedMeshContinuesTheFaceList) {
  // A carries normals and parameters while B is made with the default flags, so the join has to
  // supply both arrays for B's vertices.
  MemHandle a = Poly({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {-1, 0, 1, 2, 3, -2, -4}, kMeshPoints | kMeshNormals | kMeshParams);
  MemHandle b = Poly({2, 0, 0, 4, 0, 0, 2, 2, 0}, {-1, 0, 1, 2, -2, -4});
  AppendPolyMesh(&a, &b);
  // B's indices move up by A's four points, 0, 1, 2 becoming 4, 5, 6. A's end marker gives way to
  // B's faces, so 7 + 6 entries join into 12 with a single -4.
  EXPECT_EQ(Faces(a), (std::vector<int32_t>{-1, 0, 1, 2, 3, -2, -1, 4, 5, 6, -2, -4}));
  void* m = MemHandleDref(a);
  EXPECT_EQ(Field<int32_t>(m, kMeshOffRows), 7);
  double *p = nullptr, *n = nullptr, *uv = nullptr;
  GetMeshArrays(m, &p, &n, &uv, nullptr, nullptr);
  ASSERT_NE(n, nullptr);
  ASSERT_NE(uv, nullptr);
  EXPECT_EQ(p[5 * 3], 4.0);
  // B's normals made from its face (counter-clockwise in the xy plane: +z); its
  // parameters spread over its bounds.
  EXPECT_NEAR(n[5 * 3 + 2], 1.0, 1e-12);
  // B spans x from 2 to 4 and y from 0 to 2. Vertex 5 is B's (4,0,0), giving u = (4 - 2) / 2 = 1,
  // and vertex 6 is B's (2,2,0), giving v = 2 / 2 = 1.
  EXPECT_NEAR(uv[5 * 2], 1.0, 1e-12);
  EXPECT_NEAR(uv[6 * 2 + 1], 1.0, 1e-12);
  const double* box = reinterpret_cast<const double*>(static_cast<uint8_t*>(m) + kMeshOffBounds);
  // The box has grown to hold both meshes: A alone reached only 1 in x and y, B reaches 4 and 2.
  EXPECT_EQ(box[3], 4.0);
  EXPECT_EQ(box[4], 2.0);
  MemHandleRelease(a);
  MemHandleRelease(b);
}

// A surface's meshes: a trimmed quad, a facet grid of 2 x 3 vertices, two triangle
// caps, each at its own x so the joined vertices show where they came from.
struct JoinFixture {
  // The x values are 0 for the trimmed quad, 10 for the facet grid, 20 for the start cap and 30
  // for the end cap.
  MemHandle trimmed, facet, start, end;
};

// Snapshots the whole block, header as well as arrays, so that a later comparison catches a change
// anywhere in an input mesh.
std::vector<uint8_t> Bytes(MemHandle h) {
  const auto* p = static_cast<const uint8_t*>(MemHandleDref(h));
  return std::vector<uint8_t>(p, p + MemHandleSize(h));
}

// The x of each vertex in order, which is enough to tell which input a joined vertex came from.
std::vector<double> Xs(MemHandle h) {
  void* m = MemHandleDref(h);
  double* p = nullptr;
  GetMeshArrays(m, &p, nullptr, nullptr, nullptr, nullptr);
  std::vector<double> xs;
  for (int32_t i = 0; i < Field<int32_t>(m, kMeshOffRows); ++i) xs.push_back(p[i * 3]);
  return xs;
}

TEST_F(SurfaceRecordOpsTest, SurfaceMeshesJoinPartByPartThenTheCaps) {
  const int32_t flags = kMeshPoints | kMeshNormals;
  JoinFixture f;
  f.trimmed = Poly({0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1}, {-1, 0, 1, 2, 3, -2, -4}, flags);
  f.facet = NewGridMesh(flags, 0, 2, 3);
  double *gp = nullptr, *gn = nullptr;
  GetGridMeshArrays(MemHandleDref(f.facet), &gp, &gn, nullptr, nullptr);
  for (int32_t i = 0; i < 6; ++i) {
    gp[i * 3] = 10;
    gp[i * 3 + 1] = i % 3;
    gp[i * 3 + 2] = i / 3;
    gn[i * 3] = 1;
  }
  f.start = Poly({20, 0, 0, 20, 1, 0, 20, 0, 1}, {-1, 0, 1, 2, -2, -4}, flags);
  f.end = Poly({30, 0, 0, 30, 1, 0, 30, 0, 1}, {-1, 0, 1, 2, -2, -4}, flags);
  // Taken once before the joins. Every case below reuses the same four meshes, so a join that
  // altered an input would also spoil the cases after it.
  const std::vector<uint8_t> trimmedBefore = Bytes(f.trimmed), facetBefore = Bytes(f.facet),
                             startBefore = Bytes(f.start), endBefore = Bytes(f.end);
  struct Case {
    const char* what;
    std::vector<SurfacePartMeshes> parts;
    MemHandle start, end;
    std::vector<double> xs;
    std::vector<int32_t> faces;
  };
  // Indices are shifted by the vertices already joined. In the first case the trimmed quad takes 0
  // to 3, so the facet quads 0, 1, 4, 3 and 1, 2, 5, 4 become 4, 5, 8, 7 and 5, 6, 9, 8; the caps
  // then start at 10 and 13. A zero handle means that the part lacks that mesh or that the end has
  // no cap.
  const std::vector<Case> cases = {
      // A trimmed mesh stands for its part whatever facet mesh it has.
      {"trimmed first, then a facet mesh, then both caps",
       {{f.trimmed, f.facet}, {0, f.facet}},
       f.start,
       f.end,
       {0, 0, 0, 0, 10, 10, 10, 10, 10, 10, 20, 20, 20, 30, 30, 30},
       {-1, 0, 1, 2, 3, -2, -1, 4, 5, 8, 7, -2, -1, 5, 6, 9, 8, -2, -1, 10, 11, 12, -2, -1, 13, 14, 15, -2, -4}},
      {"a facet mesh first, then a trimmed one, no caps",
       {{0, f.facet}, {f.trimmed, 0}},
       0,
       0,
       {10, 10, 10, 10, 10, 10, 0, 0, 0, 0},
       {-1, 0, 1, 4, 3, -2, -1, 1, 2, 5, 4, -2, -1, 6, 7, 8, 9, -2, -4}},
      {"a part without meshes is passed over",
       {{0, 0}, {f.trimmed, 0}},
       0,
       f.end,
       {0, 0, 0, 0, 30, 30, 30},
       {-1, 0, 1, 2, 3, -2, -1, 4, 5, 6, -2, -4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MemHandle joined =
        JoinSurfaceMeshes({c.parts.data(), static_cast<int32_t>(c.parts.size()), c.start, c.end});
    ASSERT_NE(joined, 0u);
    // The result is a new mesh that the caller releases, even where the first part's trimmed mesh
    // could have served as the base for the join.
    EXPECT_NE(joined, f.trimmed);
    EXPECT_EQ(Xs(joined), c.xs);
    EXPECT_EQ(Faces(joined), c.faces);
    EXPECT_EQ(Field<int32_t>(MemHandleDref(joined), kMeshOffFlags), flags);
    MemHandleRelease(joined);
    // The surface's own meshes are as they were, the first trimmed one copied.
    EXPECT_EQ(Bytes(f.trimmed), trimmedBefore);
    EXPECT_EQ(Bytes(f.facet), facetBefore);
    EXPECT_EQ(Bytes(f.start), startBefore);
    EXPECT_EQ(Bytes(f.end), endBefore);
    // Only the four inputs are left, so the grid conversions and other intermediate meshes were
    // released inside the join.
    EXPECT_EQ(MemGetStats().liveHandles, 4);
  }
  // No part gives a mesh: none, caps or not.
  const std::vector<SurfacePartMeshes> empty = {{0, 0}, {0, 0}};
  // Caps alone do not make a surface mesh: without at least one part mesh the result is 0.
  EXPECT_EQ(JoinSurfaceMeshes({empty.data(), 2, f.start, f.end}), 0u);
  EXPECT_EQ(JoinSurfaceMeshes({nullptr, 0, f.start, f.end}), 0u);

  // Memory running out anywhere gives the whole surface or nothing (13/32 pending).
  const std::vector<SurfacePartMeshes> parts = {{f.trimmed, 0}, {0, f.facet}};
  int32_t failures = 0;
  // The failure point moves one step further on each pass. Early ones interrupt the join at
  // different stages, while one that lies beyond its allocations leaves a complete result, so both
  // branches below are valid outcomes.
  for (int32_t failAt = 0; failAt < 40; ++failAt) {
    SCOPED_TRACE(failAt);
    MemSetTest(1);
    MemSetFailure(failAt, 0);
    const MemHandle joined = JoinSurfaceMeshes({parts.data(), 2, f.start, f.end});
    // Failure injection is switched off before the checks, because Xs and Faces need working
    // memory of their own and the handles must be released normally.
    MemSetFailure(-1, 0);
    MemSetTest(0);
    if (joined == 0) {
      ++failures;
      ErrRecord record;
      ASSERT_NE(ErrGet(kErrTools, &record), 0);
      EXPECT_EQ(record.code, 32);
    } else {
      // These parts give the same mesh as the first case, where the trimmed mesh hid the facet
      // mesh of its part, so that case's expected lists serve here too.
      EXPECT_EQ(Xs(joined), cases[0].xs);
      EXPECT_EQ(Faces(joined), cases[0].faces);
      MemHandleRelease(joined);
    }
    // Both error classes are cleared so that a pending error from this pass cannot satisfy the
    // check in the next one.
    ResetErrorHandler(kErrTools);
    ResetErrorHandler(kErrMemory);
    // Also holds after a failed join: the partly built mesh must be gone and the inputs still
    // there.
    EXPECT_EQ(MemGetStats().liveHandles, 4);
  }
  EXPECT_GE(failures, 4);  // the copy, the conversion and each join can fail
  for (MemHandle h : {f.trimmed, f.facet, f.start, f.end}) MemHandleRelease(h);
}

TEST_F(SurfaceRecordOpsTest, PolygonClosesAndFacesByItsWinding) {
  const double square[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const MemHandle h = PolyMeshFromPolygon(square, 4);
  ASSERT_NE(h, 0u);
  // Four corners give five contour indices: closing adds a vertex numbered 4 instead of naming
  // vertex 0 again.
  EXPECT_EQ(Faces(h), (std::vector<int32_t>{-1, 0, 1, 2, 3, 4, -2, -4}));
  double* n = nullptr;
  GetMeshArrays(MemHandleDref(h), nullptr, &n, nullptr, nullptr, nullptr);
  ASSERT_NE(n, nullptr);
  // The square runs counter-clockwise seen from +z, so its normal points that way.
  EXPECT_NEAR(n[2], 1.0, 1e-12);
  MemHandleRelease(h);
  // A single point cannot form a contour, so the answer is 0 and there is nothing to release.
  EXPECT_EQ(PolyMeshFromPolygon(square, 1), 0u);
}

TEST_F(SurfaceRecordOpsTest, TransformsBoxTheirPoints) {
  double rotation[16];
  MatIdent(4, rotation);
  // acos(-1) / 4 is an eighth of a turn, chosen because a box rebuilt from the points then differs
  // from the old box's corners moved along.
  MatRotateZ(std::acos(-1.0) / 4, rotation);
  const MemHandle poly = Poly({1, 0, 0, 0, 1, 0, -1, 0, 0}, {-1, 0, 1, 2, -2, -4});
  TransformPolyMesh(MemHandleDref(poly), rotation);
  const double* box = reinterpret_cast<const double*>(static_cast<uint8_t*>(MemHandleDref(poly)) + kMeshOffBounds);
  const double s = std::sqrt(0.5);
  // The points land at (s, s), (-s, s) and (-s, -s), so the box is exactly -s to s in x and y.
  // Moving the old box corner (1, 1) would have given (0, 2s) instead.
  const double tight[6] = {-s, -s, 0, s, s, 0};
  for (int32_t i = 0; i < 6; ++i) EXPECT_NEAR(box[i], tight[i], 1e-12) << i;
  // A grid mesh moves its old corners instead.
  const MemHandle grid = NewGridMesh(kMeshPoints, 0, 1, 1);
  double corners[6] = {0, 0, 0, 1, 1, 0};
  std::memcpy(static_cast<uint8_t*>(MemHandleDref(grid)) + kMeshOffBounds, corners, sizeof corners);
  TransformGridMesh(MemHandleDref(grid), rotation);
  const double* gb = reinterpret_cast<const double*>(static_cast<uint8_t*>(MemHandleDref(grid)) + kMeshOffBounds);
  // The old upper corner (1, 1, 0) turns to (0, 2s, 0), about (0, 1.414, 0), and is stored as the
  // upper corner without sorting against the other one.
  EXPECT_NEAR(gb[3], 0.0, 1e-12);
  EXPECT_NEAR(gb[4], 2 * s, 1e-12);
  MemHandleRelease(grid);
  MemHandleRelease(poly);
}

TEST_F(SurfaceRecordOpsTest, WeightedPointsMoveAsHomogeneousPoints) {
  const MemHandle h = NewPatchGrid(1, 1, 2, 2, 1);
  void* g = MemHandleDref(h);
  // Weighted points are stored already multiplied by their weight, so dividing by the fourth value
  // gives the position.
  const double p[4] = {2, 4, 6, 2};  // the point (1, 2, 3) at weight 2
  std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, 0, 0), p, sizeof p);
  double shift[16];
  MatIdent(4, shift);
  // Element 12 holds the shift in x. It must be scaled by the weight: 2 + 10 * 2 = 22, and 22 / 2
  // = 11. Adding a plain 10 would give 12 / 2 = 6.
  shift[12] = 10;
  TransformPatchGrid(g, shift);
  double q[4];
  std::memcpy(q, static_cast<uint8_t*>(g) + PatchPointOffset(g, 0, 0), sizeof q);
  EXPECT_DOUBLE_EQ(q[0] / q[3], 11.0);
  EXPECT_DOUBLE_EQ(q[1] / q[3], 2.0);
  ReleasePatchGrid(h);
}

TEST_F(SurfaceRecordOpsTest, TransposeTwiceGivesTheGridBack) {
  MemHandle h = Grid();
  void* g = MemHandleDref(h);
  const int32_t closure = 0x44;
  std::memcpy(static_cast<uint8_t*>(g) + kPatchOffClosure, &closure, 4);
  AddPatchCrease(h, 0, 1);
  const MemHandle knots = MemNewHandle(5 * 8);
  // The u knots come first, one more than there are patches (0, 0.3, 1), followed by the v knots
  // (0, 2).
  const double k[5] = {0, 0.3, 1, 0, 2};
  std::memcpy(MemHandleDref(knots), k, sizeof k);
  // Storing the handle in the header hands the block to the grid, which is why the test does not
  // release the knots itself.
  std::memcpy(static_cast<uint8_t*>(MemHandleDref(h)) + kPatchOffKnots, &knots, 4);
  // The reference copy has to be taken before the first transpose, which works on the grid behind
  // h itself.
  const MemHandle original = ClonePatchGrid(MemHandleDref(h));
  ASSERT_EQ(TransposePatchGrid(&h), 1);
  // The transpose takes the address of the handle and may put another one there, so the old
  // pointer must not be used afterwards.
  g = MemHandleDref(h);
  EXPECT_EQ(Field<int16_t>(g, kPatchOffRows), 4);
  EXPECT_EQ(Field<int16_t>(g, kPatchOffColumns), 7);
  EXPECT_EQ(Field<uint16_t>(g, kPatchOffUCreases), 0);
  EXPECT_EQ(Field<uint16_t>(g, kPatchOffVCreases), 1);
  // The closure word is cleared and not swapped, so a second transpose cannot restore it. The
  // comparison at the end therefore covers points, creases and knots but not this field.
  EXPECT_EQ(Field<int32_t>(g, kPatchOffClosure), 0);
  const auto* tk = static_cast<const double*>(MemHandleDref(Field<uint32_t>(g, kPatchOffKnots)));
  // The two knot lists change places: 0, 2, 0, 0.3, 1.
  EXPECT_EQ(tk[0], 0.0);
  EXPECT_EQ(tk[1], 2.0);
  EXPECT_EQ(tk[4], 1.0);
  double p[3];
  // Row 2, column 5 now holds what was row 5, column 2, and Grid() stores the row in x and the
  // column in y.
  std::memcpy(p, static_cast<uint8_t*>(g) + PatchPointOffset(g, 2, 5), 24);
  EXPECT_EQ(p[0], 5.0);
  EXPECT_EQ(p[1], 2.0);
  ASSERT_EQ(TransposePatchGrid(&h), 1);
  g = MemHandleDref(h);
  const void* o = MemHandleDref(original);
  EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(g) + kPatchHeaderSize,
                        static_cast<const uint8_t*>(o) + kPatchHeaderSize, 7 * 4 * 24),
            0);
  EXPECT_EQ(Field<uint16_t>(g, kPatchOffUCreases), 1);
  EXPECT_EQ(std::memcmp(MemHandleDref(Field<uint32_t>(g, kPatchOffKnots)), k, sizeof k), 0);
  FreePatchGrid(original);
  FreePatchGrid(h);
}

TEST_F(SurfaceRecordOpsTest, CloneOwnsItsBlocksAndFreeUnlocksThem) {
  // Ten rows of degree 3 make three u patches, so 1 and 2 are the inner borders where a crease can
  // lie.
  const MemHandle h = NewPatchGrid(3, 3, 10, 4, 0);
  AddPatchCrease(h, 0, 1);
  AddPatchCrease(h, 0, 2);
  const MemHandle lists = MemNewHandle(8);
  const uint16_t values[4] = {0, 0x8000, 0, 0x8000};
  std::memcpy(MemHandleDref(lists), values, 8);
  const MemHandle cache = MemNewHandle(16);
  // The lists and the cache now belong to the grid; freeing the grid has to release them.
  std::memcpy(static_cast<uint8_t*>(MemHandleDref(h)) + kPatchOffTessLists, &lists, 4);
  std::memcpy(static_cast<uint8_t*>(MemHandleDref(h)) + kPatchOffTrimCache, &cache, 4);
  const MemHandle copy = ClonePatchGrid(MemHandleDref(h));
  ASSERT_NE(copy, 0u);
  void* c = MemHandleDref(copy);
  EXPECT_EQ(Field<uint16_t>(c, kPatchOffUCreases), 2);
  // A shared block would be released twice once both grids are freed, so the clone needs its own
  // crease and list blocks. The trim cache is not copied; the clone starts with none.
  EXPECT_NE(Field<uint32_t>(c, kPatchOffCreaseBlock), Field<uint32_t>(MemHandleDref(h), kPatchOffCreaseBlock));
  EXPECT_NE(Field<uint32_t>(c, kPatchOffTessLists), lists);
  EXPECT_EQ(std::memcmp(MemHandleDref(Field<uint32_t>(c, kPatchOffTessLists)), values, 8), 0);
  EXPECT_EQ(Field<uint32_t>(c, kPatchOffTrimCache), 0u);
  // A locked grid with locked blocks is freed whole.
  MemHandleLock(h);
  // Locked a second time, so a single unlock would not be enough to free the grid.
  MemHandleLock(h);
  MemHandleLock(lists);
  EXPECT_EQ(FreePatchGrid(h), 0u);
  EXPECT_EQ(FreePatchGrid(copy), 0u);
}

TEST_F(SurfaceRecordOpsTest, ReversedColumnsMirrorTheirCreases) {
  const MemHandle h = NewPatchGrid(1, 1, 2, 5, 0);  // four patches in v
  void* g = MemHandleDref(h);
  for (int32_t c = 0; c < 5; ++c) {
    const double p[3] = {0, double(c), 0};
    std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, 0, c), p, 24);
  }
  AddPatchCrease(h, 1, 1);
  AddPatchCrease(h, 1, 2);
  // Adding creases may allocate, so the grid is dereferenced again before its columns are
  // reversed.
  g = MemHandleDref(h);
  ReversePatchGridColumns(g);
  double p[3];
  std::memcpy(p, static_cast<uint8_t*>(g) + PatchPointOffset(g, 0, 0), 24);
  EXPECT_EQ(p[1], 4.0);
  const auto* creases = static_cast<const uint16_t*>(MemHandleDref(Field<uint32_t>(g, kPatchOffCreaseBlock)));
  // With four patches a crease at k moves to 4 - k: 1 goes to 3 and 2 goes to 2. The list stays
  // ascending, so 2 comes first. There are no u creases, so the v creases start the block.
  EXPECT_EQ(creases[0], 2);
  EXPECT_EQ(creases[1], 3);
  FreePatchGrid(h);
}

TEST_F(SurfaceRecordOpsTest, CornerNormalSeesPastACollapsedEdge) {
  // A bicubic patch in the xy plane (normal +z); then its whole v = 0 row collapsed
  // to one point, as at the pole of a sphere.
  const MemHandle h = NewPatchGrid(3, 3, 4, 4, 0);
  void* g = MemHandleDref(h);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) {
      const double p[3] = {double(r), double(c), 0};
      std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c), p, 24);
    }
  double net[48], n[3];
  // The net holds 16 points of 3 reals row by row, so point (r, c) starts at net[r * 12 + c * 3].
  GetPatchPoints(g, 0, 0, -1, net);
  for (int32_t u = 0; u < 2; ++u)
    for (int32_t v = 0; v < 2; ++v) {
      PatchCornerNormal(g, net, u, v, n);
      EXPECT_NEAR(n[2], 1.0, 1e-12) << u << v;
    }
  // Only the net is changed, not the grid. The derivative along u vanishes at this corner, so a
  // plain cross product of the edge tangents would be zero and could not be normalised.
  for (int32_t r = 0; r < 4; ++r) net[r * 12] = net[r * 12 + 1] = 0;  // row points (r, 0) all at the origin
  PatchCornerNormal(g, net, 0, 0, n);
  EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-12);
  // The neighbouring points (r, 1) still spread in +x away from the edge, so the normal has to
  // keep its +z side and not merely have unit length.
  EXPECT_GT(n[2], 0.9);
  FreePatchGrid(h);
}

}  // namespace
