// Extrusions in a document: the cube's corners, rows offset by the depth, holes
// nested into their outer profile and taken out of the caps, caps facing
// outward, one undo step per word that brings the sources back, and documents
// that read back byte for byte. Also the nesting of profiles itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/Journal.h"
#include "curves/CPolyline.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/objects/Layers.h"
#include "model/services/ModelHost.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "surfaces/generated/CLathe.h"
#include "surfaces/generated/CSweep.h"
#include "surfaces/generated/CurveSelectSets.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/patches/SurfaceLevelWords.h"
#include "surfaces/generated/ExtrudeWords.h"
#include "surfaces/facets/ProfileNesting.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/curves/CurveDocumentTest.h"
#include "tests/render/RenderedPicture.h"

namespace {

class ExtrudeTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    StartSurfaceObjects();
  }
  void TearDown() override {
    DeleteDocuments();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }

  static std::vector<CSweep*> Sweeps(CGModel* model) {
    std::vector<CSweep*> out;
    for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
      if (CSweep* s = AsSweep(n)) out.push_back(s);
    return out;
  }
  static int32_t RootChildren(CGModel* model) {
    int32_t n = 0;
    for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next) ++n;
    return n;
  }
  static CPolyLine* Polyline(CGModel* model, const std::vector<std::vector<double>>& pts) {
    auto* line = CObject::New<CPolyLine>();
    line->InitPolyline(model->objectRoot);
    for (const auto& p : pts) line->AddPoint(p.data());
    line->objFlags |= kObjChangedAndDirty;
    return line;
  }
  static std::vector<std::vector<double>> Square(double x0, double y0, double x1, double y1) {
    return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
  }
  static std::vector<double> GridWorld(CSweep* s, MemHandle grid, int32_t r, int32_t c) {
    void* g = MemHandleDref(grid);
    const auto* local = reinterpret_cast<const double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c));
    std::vector<double> w(3);
    s->LocalToWorld(local, w.data());
    return w;
  }
  // The cap's area and whether every face and normal points along `out`.
  static double CapArea(CSweep* s, MemHandle cap, const double* out, bool* facing) {
    void* m = MemHandleDref(cap);
    double *pts = nullptr, *normals = nullptr;
    int32_t* faces = nullptr;
    GetMeshArrays(m, &pts, &normals, nullptr, &faces, nullptr);
    *facing = pts != nullptr && faces != nullptr && normals != nullptr;
    double area = 0.0;
    if (!*facing) return 0.0;
    (void)s;
    for (int32_t i = 0; faces[i] != kFaceListEnd; ++i) {
      if (faces[i] != kFaceContour) continue;
      const double *a = pts + 3 * faces[i + 1], *b = pts + 3 * faces[i + 2], *c = pts + 3 * faces[i + 3];
      const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      const double n[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
      const double along = n[0] * out[0] + n[1] * out[1] + n[2] * out[2];
      if (along < 0.0) *facing = false;
      area += std::fabs(along) / 2;
      const double* vn = normals + 3 * faces[i + 1];
      if (vn[0] * out[0] + vn[1] * out[1] + vn[2] * out[2] <= 0.0) *facing = false;
    }
    return area;
  }
};

TEST_F(ExtrudeTest, CubeCornersAndOutwardCaps) {
  CGModel* model = NewDocument();
  const double c[3] = {1, 2, 3};
  CreateCube(c, 2.0);
  const std::vector<CSweep*> sweeps = Sweeps(model);
  ASSERT_EQ(sweeps.size(), 1u);
  CSweep* cube = sweeps[0];
  EXPECT_EQ(cube->primitiveKind, kPrimitiveCube);
  EXPECT_TRUE(cube->IsExtrusion());
  ASSERT_NE(cube->controlGrid, 0u);
  void* g = MemHandleDref(cube->controlGrid);
  const int32_t rows = RecordGet<int16_t>(g, kPatchOffRows), columns = RecordGet<int16_t>(g, kPatchOffColumns);
  const int32_t step = RecordGet<int16_t>(g, kPatchOffVStep);
  ASSERT_EQ(rows, 4);
  // The on-curve points of the first and last rows are the eight corners.
  std::set<std::tuple<long, long, long>> corners;
  for (int32_t r : {0, 3})
    for (int32_t col = 0; col < columns; col += step) {
      const std::vector<double> p = GridWorld(cube, cube->controlGrid, r, col);
      corners.insert({std::lround(p[0] * 1000), std::lround(p[1] * 1000), std::lround(p[2] * 1000)});
    }
  std::set<std::tuple<long, long, long>> want;
  for (int x : {0, 2})
    for (int y : {1, 3})
      for (int z : {2, 4}) want.insert({x * 1000L, y * 1000L, z * 1000L});
  EXPECT_EQ(corners, want);
  // Row r lies r/3 of the way along the depth.
  for (int32_t r = 0; r < 4; ++r) EXPECT_NEAR(GridWorld(cube, cube->controlGrid, r, 0)[2] - 2.0, 2.0 * r / 3, 1e-9);
  // Caps on both ends, facing away from the cube, each a 2 x 2 square.
  ASSERT_NE(cube->startCap, 0u);
  ASSERT_NE(cube->endCap, 0u);
  const double down[3] = {0, 0, -1}, up[3] = {0, 0, 1};
  bool facing = false;
  EXPECT_NEAR(CapArea(cube, cube->startCap, down, &facing), 4.0, 1e-9);
  EXPECT_TRUE(facing);
  EXPECT_NEAR(CapArea(cube, cube->endCap, up, &facing), 4.0, 1e-9);
  EXPECT_TRUE(facing);
  EXPECT_NE(cube->renderLevel & kCullOutside, 0);
}

TEST_F(ExtrudeTest, AHoleIsTakenOutOfTheCaps) {
  CGModel* model = NewDocument();
  CPolyLine* outer = Polyline(model, Square(0, 0, 4, 4));
  CPolyLine* hole = Polyline(model, Square(1, 1, 2, 3));
  model->selection->AddObj(outer, 1);
  model->selection->AddObj(hole, 1);
  const double a[3] = {0, 0, 0};
  ExtrudeDepth(a, 3.0);
  const std::vector<CSweep*> sweeps = Sweeps(model);
  ASSERT_EQ(sweeps.size(), 1u);
  CSweep* s = sweeps[0];
  ASSERT_EQ(s->holes.size(), 1u);
  ASSERT_EQ(s->PartCount(), 2);
  ASSERT_NE(s->PartGrid(1), 0u);
  // The hole's wall runs the same depth.
  EXPECT_NEAR(GridWorld(s, s->PartGrid(1), 3, 0)[2] - GridWorld(s, s->PartGrid(1), 0, 0)[2], 3.0, 1e-9);
  // The sources left the document for the extrusion's own copies.
  EXPECT_EQ(outer->parent, nullptr);
  EXPECT_EQ(hole->parent, nullptr);
  ASSERT_NE(s->startCap, 0u);
  const double down[3] = {0, 0, -1}, up[3] = {0, 0, 1};
  bool facing = false;
  EXPECT_NEAR(CapArea(s, s->startCap, down, &facing), 16.0 - 2.0, 1e-9);
  EXPECT_TRUE(facing);
  EXPECT_NEAR(CapArea(s, s->endCap, up, &facing), 16.0 - 2.0, 1e-9);
  EXPECT_TRUE(facing);
}

TEST_F(ExtrudeTest, OneUndoBringsTheSourcesBack) {
  CGModel* model = NewDocument();
  std::vector<CPolyLine*> squares = {Polyline(model, Square(0, 0, 1, 1)), Polyline(model, Square(3, 0, 4, 1))};
  for (CPolyLine* sq : squares) model->selection->AddObj(sq, 1);
  EnsureCurrentLayer(model);
  const double a[3] = {0, 0, 0}, b[3] = {0, 0, 5};
  MakeExtrude(a, b);
  ASSERT_EQ(Sweeps(model).size(), 2u);
  const std::string built = Save(model);
  UndoStep(journal);
  EXPECT_TRUE(Sweeps(model).empty());
  for (CPolyLine* sq : squares) EXPECT_EQ(sq->parent, model->objectRoot);
  RedoStep(journal);
  ASSERT_EQ(Sweeps(model).size(), 2u);
  for (CPolyLine* sq : squares) EXPECT_EQ(sq->parent, nullptr);
  const std::string redone = Save(model);
  EXPECT_TRUE(redone == built) << "first difference at " << FirstDifference(redone, built) << " of " << built.size();
}

TEST_F(ExtrudeTest, PiecesThatMeetAreGluedIntoOneProfile) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  // Two halves of a square, end to end.
  CPolyLine* a = Polyline(model, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}});
  CPolyLine* b = Polyline(model, {{2, 2, 0}, {0, 2, 0}, {0, 0, 0}});
  model->selection->AddObj(a, 1);
  model->selection->AddObj(b, 1);
  const double start[3] = {0, 0, 0};
  ExtrudeDepth(start, 1.0);
  const std::vector<CSweep*> sweeps = Sweeps(model);
  ASSERT_EQ(sweeps.size(), 1u);
  ASSERT_NE(sweeps[0]->profile, nullptr);
  EXPECT_NE(sweeps[0]->profile->IsClosed(), 0);
  ASSERT_NE(sweeps[0]->startCap, 0u);
  const double down[3] = {0, 0, -1};
  bool facing = false;
  EXPECT_NEAR(CapArea(sweeps[0], sweeps[0]->startCap, down, &facing), 4.0, 1e-9);
  EXPECT_TRUE(facing);
  EXPECT_EQ(RootChildren(model), 1);
}

TEST_F(ExtrudeTest, CubeDocumentReadsBackByteForByte) {
  CGModel* source = NewDocument();
  const double c[3] = {0, 0, 0};
  CreateCube(c, 1.5);
  EnsureCurrentLayer(source);
  const std::string bytes = Save(source);
  CGModel* copy = NewDocument();
  Load(copy, bytes);
  const std::vector<CSweep*> sweeps = Sweeps(copy);
  ASSERT_EQ(sweeps.size(), 1u);
  EXPECT_NE(sweeps[0]->profile, nullptr);
  EXPECT_NE(sweeps[0]->path, nullptr);
  const std::string again = Save(copy);
  EXPECT_TRUE(again == bytes) << "first difference at " << FirstDifference(again, bytes) << " of " << bytes.size();
}

TEST_F(ExtrudeTest, AStraightProfileAlongTheExtrusionIsRefused) {
  CGModel* model = NewDocument();
  CPolyLine* line = Polyline(model, {{0, 0, 0}, {0, 0, 2}});
  model->selection->AddObj(line, 1);
  pBeeperReset();
  const double a[3] = {0, 0, 0};
  ExtrudeDepth(a, 1.0);
  EXPECT_EQ(pBeeperCount(), 1);
  EXPECT_TRUE(Sweeps(model).empty());
  EXPECT_EQ(line->parent, model->objectRoot);
}

TEST_F(ExtrudeTest, SweepAlongAPathFromTheCurveSets) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  CPolyLine* first = Polyline(model, Square(-0.5, -0.5, 0.5, 0.5));
  CPolyLine* second = Polyline(model, Square(3, 3, 4, 4));
  CPolyLine* path = Polyline(model, {{0, 0, 0}, {0, 0, 4}});
  const int32_t before = RootChildren(model);
  InitCurveSelect();
  // Without a path nothing is swept.
  AddCurveToSelectSet(kPickProfiles, first);
  EXPECT_EQ(MakeSweep(1.0, 1.0), 0);
  InitCurveSelect();
  AddCurveToSelectSet(kPickProfiles, first);
  AddCurveToSelectSet(kPickProfiles, second);
  AddCurveToSelectSet(kPickPaths, path);
  EXPECT_EQ(MakeSweep(1.0, 1.0), 1);
  const std::vector<CSweep*> sweeps = Sweeps(model);
  ASSERT_EQ(sweeps.size(), 2u);
  for (CSweep* s : sweeps) {
    EXPECT_FALSE(s->IsExtrusion());
    ASSERT_NE(s->controlGrid, 0u);
    void* g = MemHandleDref(s->controlGrid);
    const int32_t rows = RecordGet<int16_t>(g, kPatchOffRows), step = RecordGet<int16_t>(g, kPatchOffVStep);
    ASSERT_EQ(rows, 3 * (2 * 1 + 1) - 2);
    // Each section is the unit square, across the path, at its sample's height.
    for (int32_t r = 0; r < rows; r += 3) {
      const std::vector<double> a = GridWorld(s, s->controlGrid, r, 0), b = GridWorld(s, s->controlGrid, r, step);
      EXPECT_NEAR(std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]), 1.0, 1e-9) << r;
      EXPECT_NEAR(a[2], 4.0 * r / (rows - 1), 1e-9) << r;
      EXPECT_NEAR(b[2], 4.0 * r / (rows - 1), 1e-9) << r;
    }
    EXPECT_NE(s->startCap, 0u);
    EXPECT_NE(s->endCap, 0u);
  }
  // The sources left the document; the second profile went along a copy of the path.
  EXPECT_EQ(path->parent, nullptr);
  EXPECT_EQ(second->parent, nullptr);
  const std::string built = Save(model);
  UndoStep(journal);
  EXPECT_TRUE(Sweeps(model).empty());
  EXPECT_EQ(RootChildren(model), before);
  for (CPolyLine* c : {first, second, path}) EXPECT_EQ(c->parent, model->objectRoot);
  RedoStep(journal);
  const std::string redone = Save(model);
  EXPECT_TRUE(redone == built) << "first difference at " << FirstDifference(redone, built) << " of " << built.size();
}

TEST_F(ExtrudeTest, HeldCurvesAreLeftOutOfASweep) {
  CGModel* model = NewDocument();
  const double c[3] = {0, 0, 0};
  CreateCube(c, 1.0);
  ASSERT_EQ(Sweeps(model).size(), 1u);
  CSweep* cube = Sweeps(model)[0];
  InitCurveSelect();
  AddCurveToSelectSet(kPickPaths, cube->path);
  CPolyLine* profile = Polyline(model, Square(0, 0, 1, 1));
  AddCurveToSelectSet(kPickProfiles, profile);
  EXPECT_EQ(MakeSweep(1.0, 1.0), 0);
  ErrRecord record;
  ASSERT_NE(ErrGet(kErrTools, &record), 0);
  EXPECT_EQ(record.code, kSweepErrHeldCurve);
  ResetErrorHandler(kErrTools);
  EXPECT_EQ(Sweeps(model).size(), 1u);
  EXPECT_EQ(profile->parent, model->objectRoot);
}

class ProfileNestingTest : public ExtrudeTest {};

TEST_F(ProfileNestingTest, OutersHolesAndIslands) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::vector<double>>> curves;
    // For each callback: index of the outer curve and of its holes.
    std::vector<std::pair<int, std::vector<int>>> calls;
  } cases[] = {
      {"two apart", {Square(0, 0, 1, 1), Square(3, 0, 4, 1)}, {{0, {}}, {1, {}}}},
      {"three nested", {Square(2, 2, 3, 3), Square(0, 0, 5, 5), Square(1, 1, 4, 4)}, {{1, {2}}, {0, {}}}},
      {"sharing an edge", {Square(0, 0, 1, 1), Square(1, 0, 2, 1)}, {{0, {}}, {1, {}}}},
      {"open first", {Square(0, 0, 4, 4), {{1, 1, 0}, {2, 2, 0}}}, {{1, {}}, {0, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGModel* model = NewDocument();
    std::vector<CCurve*> curves;
    for (const auto& pts : c.curves) curves.push_back(Polyline(model, pts));
    std::vector<std::pair<int, std::vector<int>>> calls;
    struct Seen {
      std::vector<CCurve*>* curves;
      std::vector<std::pair<int, std::vector<int>>>* calls;
    } seen{&curves, &calls};
    const double normal[3] = {0, 0, 1};
    NestProfiles(
        curves, normal,
        [](CCurve* outer, const std::vector<CCurve*>& holes, void* user) {
          auto* s = static_cast<Seen*>(user);
          auto index = [&](CCurve* k) {
            for (size_t i = 0; i < s->curves->size(); ++i)
              if ((*s->curves)[i] == k) return static_cast<int>(i);
            return -1;
          };
          std::vector<int> h;
          for (CCurve* k : holes) h.push_back(index(k));
          s->calls->push_back({index(outer), h});
        },
        &seen);
    if (std::string(c.name) == "open first") {
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.front().first, 1) << "the open curve comes first";
    }
    // Outers may come in any order; each must come once with its holes.
    std::sort(calls.begin(), calls.end());
    std::vector<std::pair<int, std::vector<int>>> want = c.calls;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(calls, want);
  }
}

TEST_F(ProfileNestingTest, PointOnTheBoundaryIsNotInside) {
  const double square[] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 0, 0, 0};
  struct Case {
    double x, y;
    int32_t inside;
  } cases[] = {{1, 1, 1}, {2, 1, 0}, {1, 0, 0}, {3, 1, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    const double p[3] = {c.x, c.y, 0};
    EXPECT_EQ(PointInPolygonXY(p, square, 5), c.inside) << c.x << "," << c.y;
  }
}

// The ray runs towards +x; distances by hand from the drawings.
TEST_F(ProfileNestingTest, RayCrossingsGivesTheNearestCrossingAhead) {
  const double square[] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0, 0, 0, 0};
  // A U open at the top: the ray at y = 2 from inside the left arm meets the inner
  // wall of that arm first, though the walk meets the outer right wall first.
  const double cup[] = {0, 0, 0, 3, 0, 0, 3, 3, 0, 2, 3, 0, 2, 1, 0, 1, 1, 0, 1, 3, 0, 0, 3, 0};
  // A triangle whose tip (2, 1) lies on the ray's line: met once, not twice.
  const double tip[] = {0, 0, 0, 2, 1, 0, 0, 2, 0};
  struct Case {
    const double* polygon;
    int32_t count;
    double x, y;
    int32_t met;
    double distance;
  } cases[] = {
      {square, 5, 1, 1, 1, 1.0},  {square, 5, -1, 1, 1, 1.0}, {square, 5, 3, 1, 0, -1.0},
      {square, 5, 1, 3, 0, -1.0}, {square, 5, 2, 1, 1, 0.0},  {square, 5, 0.5, 2, 1, 0.0},
      {cup, 8, 0.5, 2, 1, 0.5},   {cup, 8, 2.5, 2, 1, 0.5},   {tip, 3, -1, 1, 1, 1.0},
      {tip, 3, 1.5, 1, 1, 0.5},
  };
  for (const Case& c : cases) {
    double distance = -1.0;
    EXPECT_EQ(RayCrossings(c.polygon, c.count, c.x, c.y, &distance), c.met) << c.x << "," << c.y;
    EXPECT_DOUBLE_EQ(distance, c.distance) << c.x << "," << c.y;
  }
  EXPECT_EQ(RayCrossings(square, 5, 1, 1, nullptr), 1);
  EXPECT_EQ(RayCrossings(square, 5, NAN, 1, nullptr), 0);
}

}  // namespace

namespace {

// The host's preferences with "sweepWRT" answered by the test.
int32_t gPlaceProfileToPath = 1;
ModelHostOps gPlaceHost{};
const ModelHostOps* gPlaceHostBefore = nullptr;

class SweepPlacementTest : public ExtrudeTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    ExtrudeTest::SetUp();
    gPlaceHostBefore = GetModelHostOps();
    if (gPlaceHostBefore != nullptr) gPlaceHost = *gPlaceHostBefore;
    gPlaceHost.preferenceInt = [](const char* name, int32_t* out) -> int32_t {
      if (std::strcmp(name, "sweepWRT") == 0) {
        *out = gPlaceProfileToPath;
        return 1;
      }
      return gPlaceHostBefore != nullptr && gPlaceHostBefore->preferenceInt != nullptr
                 ? gPlaceHostBefore->preferenceInt(name, out)
                 : 0;
    };
    SetModelHostOps(&gPlaceHost);
  }
  void TearDown() override {
    SetModelHostOps(gPlaceHostBefore);
    ExtrudeTest::TearDown();
  }
};

// A unit square about the origin in the xy plane (normal along z) swept along a
// straight path that starts at (5, 0, 0) and runs along y. Profile to path: the
// square turns about its origin until it stands across y and sits on the path's
// start, so each section lies in a plane y = const through the path. Path to
// profile: the path, whose tangent lies across the square's normal, turns its
// reversed tangent (-y) onto that normal (+z) and starts at the square's origin, so
// it runs down z and each section lies in a plane z = const about the z axis.
TEST_P(SweepPlacementTest, SectionsStandAcrossThePathEitherWay) {
  gPlaceProfileToPath = GetParam();
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  CPolyLine* square = Polyline(model, Square(-0.5, -0.5, 0.5, 0.5));
  CPolyLine* path = Polyline(model, {{5, 0, 0}, {5, 4, 0}});
  InitCurveSelect();
  AddCurveToSelectSet(kPickProfiles, square);
  AddCurveToSelectSet(kPickPaths, path);
  ASSERT_EQ(MakeSweep(1.0, 1.0), 1);
  const std::vector<CSweep*> sweeps = Sweeps(model);
  ASSERT_EQ(sweeps.size(), 1u);
  CSweep* s = sweeps[0];
  EXPECT_EQ((s->surfaceFlags & kSweepProfileToPath) != 0, GetParam() != 0);
  void* g = MemHandleDref(s->controlGrid);
  const int32_t rows = RecordGet<int16_t>(g, kPatchOffRows), columns = RecordGet<int16_t>(g, kPatchOffColumns);
  const int32_t along = GetParam() != 0 ? 1 : 2;  // the world axis the path runs along
  const double centre[3] = {GetParam() != 0 ? 5.0 : 0.0, 0.0, 0.0};
  for (int32_t r = 0; r < rows; r += 3) {
    const double height = (GetParam() != 0 ? 4.0 : -4.0) * r / (rows - 1);
    for (int32_t c = 0; c < columns; ++c) {
      const std::vector<double> p = GridWorld(s, s->controlGrid, r, c);
      EXPECT_NEAR(p[along], height, 1e-9) << r << ", " << c;
      // Corners of the unit square lie sqrt(1/2) from the path, the other
      // control points of its sides no further.
      double d2 = 0.0;
      for (int k = 0; k < 3; ++k)
        if (k != along) d2 += (p[k] - centre[k]) * (p[k] - centre[k]);
      EXPECT_LE(std::sqrt(d2), std::sqrt(0.5) + 1e-9) << r << ", " << c;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, SweepPlacementTest, ::testing::Values(1, 0));

}  // namespace

namespace {

// A hole off the middle of its profile keeps its place along the whole path: the
// sections of its part stay at x 0.2 .. 0.6, y -0.2 .. 0.2 at every height.
TEST_F(ExtrudeTest, ASweptHoleKeepsItsPlaceInsideTheProfile) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  CPolyLine* outer = Polyline(model, Square(-1, -1, 1, 1));
  CPolyLine* hole = Polyline(model, Square(0.2, -0.2, 0.6, 0.2));
  CPolyLine* path = Polyline(model, {{0, 0, 0}, {0, 0, 3}});
  InitCurveSelect();
  AddCurveToSelectSet(kPickProfiles, outer);
  AddCurveToSelectSet(kPickProfiles, hole);
  AddCurveToSelectSet(kPickPaths, path);
  ASSERT_EQ(MakeSweep(1.0, 1.0), 1);
  const std::vector<CSweep*> sweeps = Sweeps(model);
  ASSERT_EQ(sweeps.size(), 1u);
  CSweep* s = sweeps[0];
  ASSERT_EQ(s->PartCount(), 2);
  const MemHandle part = s->PartGrid(1);
  ASSERT_NE(part, 0u);
  void* g = MemHandleDref(part);
  const int32_t rows = RecordGet<int16_t>(g, kPatchOffRows), columns = RecordGet<int16_t>(g, kPatchOffColumns);
  for (int32_t r = 0; r < rows; r += 3)
    for (int32_t c = 0; c < columns; ++c) {
      const std::vector<double> p = GridWorld(s, part, r, c);
      EXPECT_GE(p[0], 0.2 - 1e-9);
      EXPECT_LE(p[0], 0.6 + 1e-9);
      EXPECT_LE(std::fabs(p[1]), 0.2 + 1e-9);
      EXPECT_NEAR(p[2], 3.0 * r / (rows - 1), 1e-9);
    }
}

}  // namespace

namespace {

// A square frame with a square hole extruded toward the viewer shows shaded: its
// front cap fills the frame, and the hole stays open. The frame runs 1.5 inches
// about the origin, the hole half an inch; at 72 pixels an inch and the view's half
// scale, 54 and 18 pixels about the picture's centre.
TEST_F(ExtrudeTest, ACappedExtrusionShowsItsCapShadedAndItsHoleOpen) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  CPolyLine* outer = Polyline(model, Square(-0.75, -0.75, 0.75, 0.75));
  CPolyLine* hole = Polyline(model, Square(-0.25, -0.25, 0.25, 0.25));
  model->selection->AddObj(outer, 1);
  model->selection->AddObj(hole, 1);
  const double a[3] = {0, 0, 0};
  ExtrudeDepth(a, 0.5);
  ASSERT_EQ(Sweeps(model).size(), 1u);
  model->selection->DeselectAll();
  rv->SetViewRenderStyle(RSTYLE_SHADE);
  rv->InvalidateObject(nullptr);
  model->RedrawModel();
  const Picture picture = RendererPicture(rv->RendererRecord());
  const uint32_t background = picture.At(1, 1);
  const int32_t cx = kW / 2, cy = kH / 2;
  for (int32_t d : {-20, -16, 16, 20}) {
    EXPECT_NE(picture.At(cx + d, cy), background) << "frame at " << d << ", 0";
    EXPECT_NE(picture.At(cx, cy + d), background) << "frame at 0, " << d;
  }
  for (int32_t d : {-4, 0, 4}) EXPECT_EQ(picture.At(cx + d, cy + d), background) << "hole at " << d;
  EXPECT_EQ(picture.At(cx + 40, cy), background);
}

}  // namespace

namespace {

// The origin of an extrusion moves (as it does to the middle of its box when it is
// made) after its caps were made: drawn afterwards, each cap lies on its end of the
// facet mesh (the same local z as that end's row), not where the mesh was before.
TEST_F(ExtrudeTest, CapsFollowTheMeshWhenTheOriginMoves) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  CPolyLine* square = Polyline(model, Square(2, 3, 3, 4));
  model->selection->AddObj(square, 1);
  const double a[3] = {0, 0, 0};
  ExtrudeDepth(a, 2.0);
  ASSERT_EQ(Sweeps(model).size(), 1u);
  CSweep* s = Sweeps(model)[0];
  // Caps made where the meshes are now, then the origin moved again.
  s->surfaceFlags |= kPatchSurfCaps;
  s->Rebuild();
  ASSERT_NE(s->startCap, 0u);
  const double by[3] = {0.5, -0.25, 0.75};
  s->MoveOriginBy(by);
  s->DrawGeometry();
  ASSERT_NE(s->startCap, 0u);
  ASSERT_NE(s->endCap, 0u);
  void* mesh = MemHandleDref(s->facetMesh);
  const int32_t rows = RecordGet<int32_t>(mesh, kMeshOffRows), columns = RecordGet<int32_t>(mesh, kMeshOffColumns);
  double* rowPoints = nullptr;
  GetGridMeshArrays(mesh, &rowPoints, nullptr, nullptr, nullptr);
  const double firstZ = rowPoints[2], lastZ = rowPoints[3 * (rows - 1) * columns + 2];
  EXPECT_NEAR(std::fabs(lastZ - firstZ), 2.0, 1e-9);
  const struct {
    MemHandle cap;
    double z;
  } ends[] = {{s->startCap, firstZ}, {s->endCap, lastZ}};
  for (const auto& end : ends) {
    void* cap = MemHandleDref(end.cap);
    double* pts = nullptr;
    GetMeshArrays(cap, &pts, nullptr, nullptr, nullptr, nullptr);
    const int32_t n = RecordGet<int32_t>(cap, kMeshOffRows);
    ASSERT_GT(n, 2);
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(pts[3 * i + 2], end.z, 1e-9) << i;
  }
}

// A capped extrusion with a hole made a plain patch surface keeps its caps: the very
// cap meshes move over, the plain surface draws them and cuts them again from its
// ends as the extrusion did, an edit near an end sends that cap to be cut again,
// undo gives them back to the extrusion, and the level below closes its ends with them.
// With caps wanted, each end of a sweep is flat when the end rows of its grids keep
// to the plane of the first one; a profile bent out of its plane gives ends that
// are not flat.
TEST_F(ExtrudeTest, TheEndsAreFlatWhileTheirRowsKeepToOnePlane) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> profile;
    bool flat;
  } cases[] = {
      {"a square", Square(0, 0, 2, 2), true},
      {"a square with a corner lifted", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0.5}, {0, 2, 0}, {0, 0, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGModel* model = NewDocument();
    EnsureCurrentLayer(model);
    model->selection->AddObj(Polyline(model, c.profile), 1);
    const double a[3] = {0, 0, 0}, b[3] = {0, 0, 3};
    MakeExtrude(a, b);
    ASSERT_EQ(Sweeps(model).size(), 1u);
    CSweep* sweep = Sweeps(model)[0];
    sweep->surfaceFlags = (sweep->surfaceFlags | kPatchSurfCaps) & ~(kSurfStartCapPlanar | kSurfEndCapPlanar);
    sweep->Rebuild();
    const int32_t both = kSurfStartCapPlanar | kSurfEndCapPlanar;
    EXPECT_EQ(sweep->surfaceFlags & both, c.flat ? both : 0);
  }
}

TEST_F(ExtrudeTest, APlainSurfaceKeepsTheCapsOfTheExtrusionItWasMadeFrom) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  CPolyLine* outer = Polyline(model, Square(-0.75, -0.75, 0.75, 0.75));
  CPolyLine* hole = Polyline(model, Square(-0.25, -0.25, 0.25, 0.25));
  model->selection->AddObj(outer, 1);
  model->selection->AddObj(hole, 1);
  const double a[3] = {0, 0, 0};
  ExtrudeDepth(a, 0.5);
  ASSERT_EQ(Sweeps(model).size(), 1u);
  CSweep* sweep = Sweeps(model)[0];
  sweep->surfaceFlags |= kPatchSurfCaps;
  sweep->DrawGeometry();
  const MemHandle start = sweep->startCap, end = sweep->endCap;
  ASSERT_NE(start, 0u);
  ASSERT_NE(end, 0u);
  auto bytesOf = [](MemHandle h) {
    return std::string(static_cast<const char*>(MemHandleDref(h)), static_cast<size_t>(MemHandleSize(h)));
  };
  const std::string startBytes = bytesOf(start), endBytes = bytesOf(end);
  const int32_t polygons = sweep->CountPolygons();
  const std::string before = Save(model);

  int32_t refused = 0;
  auto* plain = dynamic_cast<CPatchSurf*>(ConvertToSurface(sweep, &refused));
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(plain->GetTag(), kTagPatchSurf);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(plain->startCap, start);
  EXPECT_EQ(plain->endCap, end);
  EXPECT_NE(plain->surfaceFlags & kPatchSurfCaps, 0);
  EXPECT_EQ(plain->CountPolygons(), polygons);
  plain->DrawGeometry();
  EXPECT_EQ(plain->startCap, start) << "drawing keeps the caps it was given";
  // Cut again from the ends, the caps come out as the extrusion cut them.
  plain->ReleaseCapMeshes();
  plain->DrawGeometry();
  ASSERT_NE(plain->startCap, 0u);
  ASSERT_NE(plain->endCap, 0u);
  EXPECT_EQ(bytesOf(plain->startCap), startBytes);
  EXPECT_EQ(bytesOf(plain->endCap), endBytes);
  // Undo: the extrusion is back with caps, the document as it was.
  UndoStep(journal);
  EXPECT_EQ(sweep->parent, model->objectRoot);
  EXPECT_NE(sweep->startCap, 0u);
  EXPECT_TRUE(Save(model) == before);
  RedoStep(journal);
  ASSERT_EQ(plain->parent, model->objectRoot);
  ASSERT_NE(plain->startCap, 0u);
  // A point moved in the first row sends the start cap (and, one patch along, the
  // end cap) to be cut again.
  plain->SetObjOpen(1);
  const int32_t pick[2] = {kPatchPointKind, 0};
  double p[3];
  plain->GetPoint(pick, p);
  p[2] += 0.125;
  plain->SetPoint(pick, p);
  EXPECT_EQ(plain->startCap, 0u);
  plain->SetObjOpen(0);
  // The level below is one polygon list with every face, the caps' included.
  plain->DrawGeometry();
  const int32_t withCaps = plain->CountPolygons();
  auto* list = dynamic_cast<CPolyList*>(ConvertToSurface(plain, &refused));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetTag(), kTagPolyList);
  EXPECT_EQ(list->CountPolygons(), withCaps);
}

}  // namespace
