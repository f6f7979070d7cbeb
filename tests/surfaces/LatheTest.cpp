// Lathes in a document: the sphere, cone and MakeLathe builders against
// hand-computed control grids, caps and cull flags, the refused profile that
// crosses the axis, one undo step per word, and documents that read back byte
// for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "curves/CArc.h"
#include "curves/CPolyline.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Vect.h"
#include "surfaces/generated/CLathe.h"
#include "surfaces/generated/LatheWords.h"
#include "surfaces/generated/RevolvedGrids.h"
#include "surfaces/patches/SurfaceLevelWords.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

constexpr double kPi = 3.141592653589793;

class LatheTest : public CurveDocumentTest {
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

  static std::vector<CLathe*> Lathes(CGModel* model) {
    std::vector<CLathe*> out;
    for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
      if (CLathe* l = AsLathe(n)) out.push_back(l);
    return out;
  }
  static std::vector<CGObj*> Selected(CGModel* model) {
    std::vector<CGObj*> out;
    model->selection->ForEachSelected(
        [](CGObj* o, void* user) { static_cast<std::vector<CGObj*>*>(user)->push_back(o); }, &out);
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
  // The world point of control point (r, c) of the lathe's grid.
  static std::vector<double> GridWorld(CLathe* lathe, int32_t r, int32_t c) {
    void* g = MemHandleDref(lathe->controlGrid);
    const auto* local = reinterpret_cast<const double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c));
    std::vector<double> w(3);
    lathe->LocalToWorld(local, w.data());
    return w;
  }
  static int32_t Rows(CLathe* l) { return RecordGet<int16_t>(MemHandleDref(l->controlGrid), kPatchOffRows); }
  static int32_t Columns(CLathe* l) { return RecordGet<int16_t>(MemHandleDref(l->controlGrid), kPatchOffColumns); }
  static void WorldAxis(CLathe* l, double* s, double* e) {
    l->LocalToWorld(l->axisStart, s);
    l->LocalToWorld(l->axisEnd, e);
  }
};

double DistFromLine(const std::vector<double>& p, const double* a, const double* b) {
  double d[3], v[3];
  for (int k = 0; k < 3; ++k) {
    d[k] = b[k] - a[k];
    v[k] = p[k] - a[k];
  }
  const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  const double t = (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / len2;
  double s = 0.0;
  for (int k = 0; k < 3; ++k) s += (v[k] - t * d[k]) * (v[k] - t * d[k]);
  return std::sqrt(s);
}

TEST_F(LatheTest, SphereIsAFullTurnOfAHalfCircle) {
  CGModel* model = NewDocument();
  const double c[3] = {1, 2, 3};
  CreateSphere(c, 2.0);
  const std::vector<CLathe*> lathes = Lathes(model);
  ASSERT_EQ(lathes.size(), 1u);
  CLathe* sphere = lathes[0];
  EXPECT_EQ(sphere->primitiveKind, kPrimitiveSphere);
  ASSERT_NE(sphere->profile, nullptr);
  EXPECT_EQ(sphere->profile->parent, sphere);
  EXPECT_EQ(sphere->profile->ownerRole, kRoleLatheProfile);
  double s[3], e[3];
  WorldAxis(sphere, s, e);
  const double wantStart[3] = {1, 0, 3}, wantEnd[3] = {1, 4, 3};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(s[k], wantStart[k], 1e-9);
    EXPECT_NEAR(e[k], wantEnd[k], 1e-9);
  }
  EXPECT_NEAR(sphere->GetAngle(), 360.0, 1e-9);
  ASSERT_NE(sphere->controlGrid, 0u);
  EXPECT_EQ(Rows(sphere), 13);
  // Every on-curve control point lies on the sphere.
  for (int32_t r = 0; r < Rows(sphere); r += 3)
    for (int32_t col = 0; col < Columns(sphere); col += 3) {
      const std::vector<double> p = GridWorld(sphere, r, col);
      EXPECT_NEAR(std::hypot(p[0] - 1, p[1] - 2, p[2] - 3), 2.0, 1e-9) << r << "," << col;
    }
  // A closed solid: the first cull flag set, the second clear; a full turn has
  // no caps.
  EXPECT_NE(sphere->renderLevel & kCullOutside, 0);
  EXPECT_EQ(sphere->renderLevel & kCullInside, 0);
  EXPECT_EQ(sphere->surfaceFlags & kPatchSurfCaps, 0);
  ASSERT_NE(sphere->facetMesh, 0u);
  EXPECT_EQ(RecordGet<int32_t>(MemHandleDref(sphere->facetMesh), kMeshOffOptions) & kMeshFullTurn, kMeshFullTurn);
}

TEST_F(LatheTest, ConeRunsAlongTheVerticalAxis) {
  CGModel* model = NewDocument();
  const double apex[3] = {0, 5, 0};
  CreateCone(apex, 1.5, 3.0);
  const std::vector<CLathe*> lathes = Lathes(model);
  ASSERT_EQ(lathes.size(), 1u);
  CLathe* cone = lathes[0];
  EXPECT_EQ(cone->primitiveKind, kPrimitiveCone);
  double s[3], e[3];
  WorldAxis(cone, s, e);
  EXPECT_NEAR(s[1], 2.0, 1e-9);
  EXPECT_NEAR(e[1], 5.0, 1e-9);
  // The first joint is the base centre, the second the rim, the last the apex.
  const int32_t last = Columns(cone) - 1, rim = RecordGet<int16_t>(MemHandleDref(cone->controlGrid), kPatchOffVStep);
  for (int32_t r = 0; r < Rows(cone); r += 3) {
    EXPECT_NEAR(DistFromLine(GridWorld(cone, r, 0), s, e), 0.0, 1e-9);
    EXPECT_NEAR(DistFromLine(GridWorld(cone, r, rim), s, e), 1.5, 1e-9);
    EXPECT_NEAR(GridWorld(cone, r, rim)[1], 2.0, 1e-9);
    EXPECT_NEAR(DistFromLine(GridWorld(cone, r, last), s, e), 0.0, 1e-9);
  }
}

TEST_F(LatheTest, MakeLatheAnglesAndDirections) {
  struct Case {
    const char* name;
    double degrees;
    bool swapAxis;
    int32_t rows;  // 0: nothing made
    double endAngle;
  } cases[] = {
      {"quarter", 90, false, 4, kPi / 2},
      {"negative quarter, axis swapped", -90, true, 4, kPi / 2},
      {"more than a turn", 400, false, 13, 2 * kPi},
      {"none", 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGModel* model = NewDocument();
    CPolyLine* line = Polyline(model, {{2, 0, 0}, {2, 3, 0}});
    model->selection->AddObj(line, 1);
    const double a[3] = {0, 0, 0}, b[3] = {0, 1, 0};
    pBeeperReset();
    MakeLathe(c.swapAxis ? b : a, c.swapAxis ? a : b, c.degrees);
    const std::vector<CLathe*> lathes = Lathes(model);
    if (c.rows == 0) {
      EXPECT_TRUE(lathes.empty());
      EXPECT_EQ(pBeeperCount(), 1);
      EXPECT_EQ(line->parent, model->objectRoot);
      continue;
    }
    ASSERT_EQ(lathes.size(), 1u);
    CLathe* lathe = lathes[0];
    EXPECT_EQ(Rows(lathe), c.rows);
    EXPECT_EQ(line->parent, lathe);
    // The lathe ends up selected.
    EXPECT_EQ(Selected(model), std::vector<CGObj*>{lathe});
    // The profile is turned right-handed about +y from its start.
    const std::vector<double> p = GridWorld(lathe, c.rows - 1, 0);
    EXPECT_NEAR(p[0], 2 * std::cos(c.endAngle), 1e-9);
    EXPECT_NEAR(p[2], -2 * std::sin(c.endAngle), 1e-9);
    EXPECT_NEAR(p[1], 0.0, 1e-9);
  }
}

TEST_F(LatheTest, CapsFollowTheProfileAndThePreference) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> pts;
    double degrees;
    bool caps;
  } cases[] = {
      // Both ends on the axis: a partial turn is capped.
      {"ends on the axis, half turn", {{0, 0, 0}, {1, 1, 0}, {0, 2, 0}}, 180, true},
      {"ends on the axis, full turn", {{0, 0, 0}, {1, 1, 0}, {0, 2, 0}}, 360, false},
      {"ends off the axis, half turn", {{1, 0, 0}, {1, 2, 0}}, 180, false},
      {"closed, half turn", {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 0, 0}}, 180, true},
      {"closed, full turn", {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 0, 0}}, 360, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGModel* model = NewDocument();
    CPolyLine* line = Polyline(model, c.pts);
    model->selection->AddObj(line, 1);
    const double a[3] = {0, 0, 0}, b[3] = {0, 1, 0};
    MakeLathe(a, b, c.degrees);
    const std::vector<CLathe*> lathes = Lathes(model);
    ASSERT_EQ(lathes.size(), 1u);
    EXPECT_EQ((lathes[0]->surfaceFlags & kPatchSurfCaps) != 0, c.caps);
    const int32_t options = RecordGet<int32_t>(MemHandleDref(lathes[0]->facetMesh), kMeshOffOptions);
    EXPECT_EQ((options & kMeshCapBothEnds) != 0, c.caps);
    if (c.caps) {
      EXPECT_NE(lathes[0]->renderLevel & kCullOutside, 0);
    }
  }
}

TEST_F(LatheTest, AClosedProfileAcrossTheAxisIsRefused) {
  CGModel* model = NewDocument();
  // A square on both sides of the y axis: half a turn would cut through itself.
  CPolyLine* square = Polyline(model, {{-1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, 0, 0}});
  model->selection->AddObj(square, 1);
  const double a[3] = {0, 0, 0}, b[3] = {0, 1, 0};
  MakeLathe(a, b, 180);
  ErrRecord record;
  ASSERT_NE(ErrGet(kErrTools, &record), 0);
  EXPECT_EQ(record.code, kLatheErrCrossesAxis);
  ResetErrorHandler(kErrTools);
  EXPECT_TRUE(Lathes(model).empty());
  EXPECT_EQ(square->parent, model->objectRoot);
  EXPECT_EQ(square->linkFlags & kLinkInternal, 0);
}

TEST_F(LatheTest, OneUndoRemovesEveryLatheOfAWord) {
  CGModel* model = NewDocument();
  std::vector<CPolyLine*> lines;
  for (double x : {1.0, 5.0, 9.0}) {
    lines.push_back(Polyline(model, {{x, 0, 0}, {x + 1, 2, 0}}));
    model->selection->AddObj(lines.back(), 1);
  }
  EnsureCurrentLayer(model);
  const int32_t before = RootChildren(model);
  const std::string saved = Save(model);
  const double a[3] = {0, 0, 0}, b[3] = {0, 1, 0};
  MakeLathe(a, b, 90);
  ASSERT_EQ(Lathes(model).size(), 3u);
  const std::string built = Save(model);
  UndoStep(journal);
  EXPECT_TRUE(Lathes(model).empty());
  EXPECT_EQ(RootChildren(model), before);
  for (CPolyLine* l : lines) {
    EXPECT_EQ(l->parent, model->objectRoot);
    EXPECT_EQ(l->linkFlags & kLinkInternal, 0);
  }
  const std::string undone = Save(model);
  EXPECT_EQ(undone.size(), saved.size());
  RedoStep(journal);
  ASSERT_EQ(Lathes(model).size(), 3u);
  const std::string redone = Save(model);
  const size_t at = FirstDifference(redone, built);
  EXPECT_TRUE(redone == built) << "first difference at " << at << " of " << built.size() << ": "
                               << ::testing::PrintToString(built.substr(at > 40 ? at - 40 : 0, 80)) << " against "
                               << ::testing::PrintToString(redone.substr(at > 40 ? at - 40 : 0, 80));
}

TEST_F(LatheTest, SphereDocumentReadsBackByteForByte) {
  CGModel* source = NewDocument();
  const double c[3] = {0.5, -1, 2};
  CreateSphere(c, 1.25);
  EnsureCurrentLayer(source);
  const std::string bytes = Save(source);
  CGModel* copy = NewDocument();
  Load(copy, bytes);
  const std::vector<CLathe*> lathes = Lathes(copy);
  ASSERT_EQ(lathes.size(), 1u);
  ASSERT_NE(lathes[0]->profile, nullptr);
  EXPECT_EQ(lathes[0]->profile->parent, lathes[0]);
  EXPECT_EQ(lathes[0]->primitiveKind, kPrimitiveSphere);
  const std::string again = Save(copy);
  EXPECT_TRUE(again == bytes) << "first difference at " << FirstDifference(again, bytes) << " of " << bytes.size();
}

TEST_F(LatheTest, AngleAttributeAsksForARebuild) {
  CGModel* model = NewDocument();
  CPolyLine* line = Polyline(model, {{1, 0, 0}, {1, 2, 0}});
  model->selection->AddObj(line, 1);
  const double a[3] = {0, 0, 0}, b[3] = {0, 1, 0};
  MakeLathe(a, b, 90);
  ASSERT_EQ(Lathes(model).size(), 1u);
  CLathe* lathe = Lathes(model)[0];
  const int32_t angleKey[2] = {15, kLatheAttrAngle}, endKey[2] = {15, kLatheAttrAxisEnd};
  double start[3], end[3];
  lathe->GetAxisStart(start);
  lathe->GetAxisEnd(end);
  // The axis end alone changes; nothing is rebuilt.
  const double newEnd[3] = {end[0], end[1] + 1, end[2]};
  lathe->surfaceFlags &= ~kPatchSurfRefacet;
  EXPECT_EQ(lathe->SetAttribute(endKey, newEnd, 0), 1);
  double got[3];
  lathe->GetAxisStart(got);
  EXPECT_EQ(std::vector<double>(got, got + 3), std::vector<double>(start, start + 3));
  EXPECT_EQ(lathe->surfaceFlags & kPatchSurfRefacet, 0);
  lathe->SetAttribute(endKey, end, 0);
  // The angle in degrees asks for a rebuild and clears both cull flags until
  // then.
  lathe->renderLevel |= kCullOutside | kCullInside;
  const double half = 180.0;
  EXPECT_EQ(lathe->SetAttribute(angleKey, &half, 0), 1);
  EXPECT_NEAR(lathe->angle, kPi, 1e-15);
  EXPECT_NE(lathe->surfaceFlags & kPatchSurfRefacet, 0);
  EXPECT_EQ(lathe->renderLevel & (kCullOutside | kCullInside), 0);
  double degrees = 0;
  lathe->GetAttribute(angleKey, &degrees, 0);
  EXPECT_NEAR(degrees, 180.0, 1e-12);
  lathe->UpdateBounds();
  EXPECT_EQ(Rows(lathe), 7);
  // Angles outside one turn, or not numbers, are refused.
  for (double bad : {0.0, -10.0, 361.0, std::nan("")}) EXPECT_EQ(lathe->SetAttribute(angleKey, &bad, 0), 0) << bad;
  EXPECT_NEAR(lathe->angle, kPi, 1e-15);
}

TEST_F(LatheTest, MovingTheOriginKeepsTheAxisInTheWorld) {
  CGModel* model = NewDocument();
  const double c[3] = {1, 2, 3};
  CreateSphere(c, 2.0);
  ASSERT_EQ(Lathes(model).size(), 1u);
  CLathe* sphere = Lathes(model)[0];
  double s0[3], e0[3], local0[3];
  WorldAxis(sphere, s0, e0);
  sphere->GetAxisStart(local0);
  const double by[3] = {0.5, -1.0, 2.0};
  sphere->MoveOriginBy(by);
  double s1[3], e1[3], local1[3];
  WorldAxis(sphere, s1, e1);
  sphere->GetAxisStart(local1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(s1[k], s0[k], 1e-9);
    EXPECT_NEAR(e1[k], e0[k], 1e-9);
  }
  // The stored (local) start did move.
  EXPECT_GT(std::hypot(local1[0] - local0[0], local1[1] - local0[1], local1[2] - local0[2]), 1.0);
  // The grid stays where it was in the world too.
  const std::vector<double> p = GridWorld(sphere, 0, 3);
  EXPECT_NEAR(std::hypot(p[0] - 1, p[1] - 2, p[2] - 3), 2.0, 1e-9);
}

TEST_F(LatheTest, EditingTheProfileRebuildsTheLathe) {
  CGModel* model = NewDocument();
  CPolyLine* line = Polyline(model, {{1, 0, 0}, {1, 2, 0}});
  model->selection->AddObj(line, 1);
  const double a[3] = {0, 0, 0}, b[3] = {0, 1, 0};
  MakeLathe(a, b, 360);
  ASSERT_EQ(Lathes(model).size(), 1u);
  CLathe* lathe = Lathes(model)[0];
  // The profile's second point moves out to radius 3.
  double world[3];
  line->PointAt(1.0, world);
  world[0] += 2.0;
  const int32_t part[2] = {kHandlePoint, 1};
  line->SetPoint(part, world);
  line->curveFlags |= kCurveShapeChanged;
  lathe->UpdateBounds();
  double s[3], e[3];
  WorldAxis(lathe, s, e);
  EXPECT_NEAR(DistFromLine(GridWorld(lathe, 0, Columns(lathe) - 1), s, e), 3.0, 1e-9);
}

}  // namespace

namespace {

// Twice the signed area of a closed curve's outline in the xy plane, from 40
// points along it.
double LatheOutlineArea(CCurve* curve) {
  double sum = 0.0;
  for (int i = 0; i < 40; ++i) {
    double a[3], b[3];
    curve->PointAt(i / 40.0, a);
    curve->PointAt((i + 1) / 40.0, b);
    sum += a[0] * b[1] - b[0] * a[1];
  }
  return sum;
}

class LatheHoleTest : public LatheTest {
 protected:
  // A 3 x 3 square profile at x 1..4, y 0..3 with a 1 x 1 square hole at x 2..3,
  // y 1..2, both running the same way, turned a full turn about the y axis.
  CLathe* TurnSquareWithHole(CGModel* model, double degrees = 360) {
    outer = Polyline(model, {{1, 0, 0}, {4, 0, 0}, {4, 3, 0}, {1, 3, 0}, {1, 0, 0}});
    inner = Polyline(model, {{2, 1, 0}, {3, 1, 0}, {3, 2, 0}, {2, 2, 0}, {2, 1, 0}});
    model->selection->AddObj(outer, 1);
    model->selection->AddObj(inner, 1);
    EnsureCurrentLayer(model);
    const double a[3] = {0, 0, 0}, b[3] = {0, 1, 0};
    MakeLathe(a, b, degrees);
    const std::vector<CLathe*> lathes = Lathes(model);
    return lathes.size() == 1 ? lathes[0] : nullptr;
  }
  CPolyLine* outer = nullptr;
  CPolyLine* inner = nullptr;
};

TEST_F(LatheHoleTest, AClosedProfileWithAHoleTurnsBothIntoOneLathe) {
  CGModel* model = NewDocument();
  CLathe* lathe = TurnSquareWithHole(model);
  ASSERT_NE(lathe, nullptr);
  ASSERT_EQ(lathe->holes.size(), 1u);
  CCurve* hole = lathe->holes[0];
  EXPECT_EQ(hole, inner);
  EXPECT_EQ(hole->parent, lathe);
  EXPECT_EQ(hole->ownerRole, 1);
  EXPECT_EQ(lathe->PartCount(), 2);
  // The hole winds against the outer profile.
  EXPECT_LT(LatheOutlineArea(lathe->profile) * LatheOutlineArea(hole), 0.0);
  // Every control point of the hole's grid lies between the hole's heights, and
  // the turned hole reaches radius 3 (its outer side) and no further than the
  // corner points of a square's circle (3 / cos 45 degrees).
  const MemHandle grid = lathe->PartGrid(1);
  ASSERT_NE(grid, 0u);
  ASSERT_NE(lathe->PartMesh(1), 0u);
  void* g = MemHandleDref(grid);
  double farthest = 0.0;
  for (int32_t r = 0; r < RecordGet<int16_t>(g, kPatchOffRows); ++r)
    for (int32_t c = 0; c < RecordGet<int16_t>(g, kPatchOffColumns); ++c) {
      const auto* local = reinterpret_cast<const double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c));
      double w[3];
      const int32_t values = RecordGet<int16_t>(g, kPatchOffValues);
      const double weight = values == 4 ? local[3] : 1.0;
      const double p[3] = {local[0] / weight, local[1] / weight, local[2] / weight};
      lathe->LocalToWorld(p, w);
      EXPECT_GE(w[1], 1.0 - 1e-9);
      EXPECT_LE(w[1], 2.0 + 1e-9);
      farthest = std::max(farthest, std::hypot(w[0], w[2]));
    }
  EXPECT_GE(farthest, 3.0 - 1e-9);
  EXPECT_LE(farthest, 3.0 * std::sqrt(2.0) + 1e-9);
}

TEST_F(LatheHoleTest, UndoGivesBothCurvesBackAndTheDocumentReadsBack) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  CLathe* lathe = TurnSquareWithHole(model);
  ASSERT_NE(lathe, nullptr);
  const std::string built = Save(model);
  UndoStep(journal);
  EXPECT_TRUE(Lathes(model).empty());
  for (CPolyLine* l : {outer, inner}) {
    EXPECT_EQ(l->parent, model->objectRoot);
    EXPECT_EQ(l->linkFlags & kLinkInternal, 0);
  }
  // Back where they were in the world.
  double p[3];
  inner->PointAt(0.0, p);
  const double x = p[0], y = p[1];
  EXPECT_TRUE((std::fabs(x - 2) < 1e-9 || std::fabs(x - 3) < 1e-9) && (std::fabs(y - 1) < 1e-9 || std::fabs(y - 2) < 1e-9))
      << x << ", " << y;
  RedoStep(journal);
  ASSERT_EQ(Lathes(model).size(), 1u);
  EXPECT_EQ(inner->parent, lathe);
  EXPECT_TRUE(Save(model) == built);
  CGModel* copy = NewDocument();
  Load(copy, built);
  const std::vector<CLathe*> read = Lathes(copy);
  ASSERT_EQ(read.size(), 1u);
  ASSERT_EQ(read[0]->holes.size(), 1u);
  EXPECT_EQ(read[0]->holes[0]->parent, read[0]);
  const std::string again = Save(copy);
  EXPECT_TRUE(again == built) << "first difference at " << FirstDifference(again, built);
}

// The world matrix of an object, for comparing placements across undo and redo.
std::vector<double> LatheWorldPlacement(CGObj* o) {
  std::vector<double> m(16);
  o->GetLocalToWorldMatrix(m.data());
  return m;
}

void LatheExpectSamePlacement(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
  for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-9) << what << " " << k;
}

// A lathe turned and moved after its build: undo hands the profile and the hole to
// the root where they were in the world (the lathe's matrix taken into theirs), redo
// takes them back (its inverse taken out), and each state reads the same bytes as
// the first time.
TEST_F(LatheHoleTest, UndoAndRedoOfATurnedLatheKeepTheCurvesInTheWorld) {
  CGModel* model = NewDocument();
  CLathe* lathe = TurnSquareWithHole(model);
  ASSERT_NE(lathe, nullptr);
  ASSERT_EQ(lathe->holes.size(), 1u);
  double turned[16];
  MatIdent(4, turned);
  MatRotateX(0.7, turned);
  MatRotateZ(-1.1, turned);
  const double by[3] = {3.5, -2.0, 7.25};
  MatTranslate(4, turned, by, turned);
  MatMul4(lathe->localMatrix, turned, lathe->localMatrix);
  lathe->objFlags |= kObjChangedAndDirty;
  const std::vector<double> profileAt = LatheWorldPlacement(outer), holeAt = LatheWorldPlacement(inner);
  const std::string built = Save(model);

  UndoStep(journal);
  ASSERT_TRUE(Lathes(model).empty());
  EXPECT_EQ(lathe->parent, nullptr);
  for (CPolyLine* l : {outer, inner}) {
    EXPECT_EQ(l->parent, model->objectRoot);
    EXPECT_EQ(l->linkFlags & (kLinkFixed | kLinkInternal), 0);
    EXPECT_EQ(l->curveOwner, nullptr);
  }
  LatheExpectSamePlacement(LatheWorldPlacement(outer), profileAt, "profile after undo");
  LatheExpectSamePlacement(LatheWorldPlacement(inner), holeAt, "hole after undo");
  const std::string undone = Save(model);

  RedoStep(journal);
  ASSERT_EQ(Lathes(model), std::vector<CLathe*>{lathe});
  for (CPolyLine* l : {outer, inner}) {
    EXPECT_EQ(l->parent, lathe);
    EXPECT_EQ(l->linkFlags & (kLinkFixed | kLinkInternal), kLinkFixed | kLinkInternal);
    EXPECT_EQ(l->curveOwner, lathe);
  }
  EXPECT_EQ(inner->ownerRole, 1);
  LatheExpectSamePlacement(LatheWorldPlacement(outer), profileAt, "profile after redo");
  LatheExpectSamePlacement(LatheWorldPlacement(inner), holeAt, "hole after redo");
  const std::string redone = Save(model);
  EXPECT_TRUE(redone == built) << "first difference at " << FirstDifference(redone, built) << " of " << built.size();

  UndoStep(journal);
  LatheExpectSamePlacement(LatheWorldPlacement(outer), profileAt, "profile after the second undo");
  LatheExpectSamePlacement(LatheWorldPlacement(inner), holeAt, "hole after the second undo");
  const std::string again = Save(model);
  EXPECT_TRUE(again == undone) << "first difference at " << FirstDifference(again, undone) << " of " << undone.size();
}

}  // namespace

namespace {

// Half a turn with caps: each end is the 3 x 3 square with the 1 x 1 hole taken out
// (area 8), lying in the plane of the turn's start or end (z = 0), facing away from
// the solid; the facet mesh does not close its ends itself.
TEST_F(LatheHoleTest, CapsOfAPartialTurnLeaveTheHoleOpen) {
  CGModel* model = NewDocument();
  CLathe* lathe = TurnSquareWithHole(model, 180);
  ASSERT_NE(lathe, nullptr);
  ASSERT_NE(lathe->surfaceFlags & kPatchSurfCaps, 0);
  EXPECT_EQ(RecordGet<int32_t>(MemHandleDref(lathe->facetMesh), kMeshOffOptions) & kMeshCapBothEnds, 0);
  lathe->DrawGeometry();
  for (MemHandle cap : {lathe->startCap, lathe->endCap}) {
    ASSERT_NE(cap, 0u);
    void* m = MemHandleDref(cap);
    double* pts = nullptr;
    int32_t* faces = nullptr;
    GetMeshArrays(m, &pts, nullptr, nullptr, &faces, nullptr);
    double area = 0.0;
    for (int32_t i = 0; faces[i] != kFaceListEnd; ++i) {
      if (faces[i] != kFaceContour) continue;
      double w[3][3];
      for (int k = 0; k < 3; ++k) lathe->LocalToWorld(pts + 3 * faces[i + 1 + k], w[k]);
      for (const auto& p : w) EXPECT_NEAR(p[2], 0.0, 1e-9);
      // Twice the signed area in the xy plane; the sign says which way it faces.
      area += (w[1][0] - w[0][0]) * (w[2][1] - w[0][1]) - (w[1][1] - w[0][1]) * (w[2][0] - w[0][0]);
    }
    EXPECT_NEAR(std::fabs(area) / 2, 8.0, 1e-9);
  }
  // The caps lie on either side of the axis (x > 0 and x < 0), the half ring between
  // them on one side of z = 0: facing away from it, both face the other side.
  double a0 = 0.0, a1 = 0.0;
  for (auto [cap, sum] : {std::pair<MemHandle, double*>{lathe->startCap, &a0}, {lathe->endCap, &a1}}) {
    void* m = MemHandleDref(cap);
    double* pts = nullptr;
    int32_t* faces = nullptr;
    GetMeshArrays(m, &pts, nullptr, nullptr, &faces, nullptr);
    for (int32_t i = 0; faces[i] != kFaceListEnd; ++i) {
      if (faces[i] != kFaceContour) continue;
      double w[3][3];
      for (int k = 0; k < 3; ++k) lathe->LocalToWorld(pts + 3 * faces[i + 1 + k], w[k]);
      *sum += (w[1][0] - w[0][0]) * (w[2][1] - w[0][1]) - (w[1][1] - w[0][1]) * (w[2][0] - w[0][0]);
    }
  }
  EXPECT_GT(a0 * a1, 0.0) << "both caps face the side of z = 0 the half ring is not on";
}

}  // namespace

namespace {

// ---- Knots and closure words -----------------------------------------------------

std::vector<double> Knots(MemHandle grid) {
  void* g = MemHandleDref(grid);
  const MemHandle knots = RecordGet<uint32_t>(g, kPatchOffKnots);
  if (knots == 0) return {};
  const auto* k = static_cast<const double*>(MemHandleDref(knots));
  return std::vector<double>(k, k + PatchCountU(g) + 1 + PatchCountV(g) + 1);
}

// The revolution's knots k / n, then the profile's own joint parameters: for
// straight pieces these run with their lengths.
void ExpectKnots(MemHandle grid, const std::vector<double>& profile) {
  void* g = MemHandleDref(grid);
  const int32_t n = PatchCountU(g);
  const std::vector<double> k = Knots(grid);
  ASSERT_EQ(k.size(), static_cast<size_t>(n + 1) + profile.size()) << ::testing::PrintToString(k);
  for (int32_t i = 0; i <= n; ++i) EXPECT_EQ(k[static_cast<size_t>(i)], static_cast<double>(i) / n) << i;
  for (size_t j = 0; j < profile.size(); ++j) EXPECT_NEAR(k[static_cast<size_t>(n + 1) + j], profile[j], 1e-12) << j;
}

TEST_F(LatheTest, SpheresAndConesGetTheirProfilesJointParametersAsKnots) {
  CGModel* model = NewDocument();
  const double c[3] = {0, 0, 0};
  CreateSphere(c, 2.0);
  // The half circle is four equal eighths of a turn.
  ASSERT_EQ(Lathes(model).size(), 1u);
  ExpectKnots(Lathes(model)[0]->controlGrid, {0.0, 0.25, 0.5, 0.75, 1.0});
  Lathes(model)[0]->DeleteTree();

  // The cone's profile: the base radius 1.5, then four quarters of the slant line
  // of length 1.5 x sqrt 5: the joints lie at 1 / (1 + sqrt 5) and on in quarters.
  const double apex[3] = {0, 5, 0};
  CreateCone(apex, 1.5, 3.0);
  ASSERT_EQ(Lathes(model).size(), 1u);
  const double first = 1.0 / (1.0 + std::sqrt(5.0)), step = (1.0 - first) / 4;
  ExpectKnots(Lathes(model)[0]->controlGrid, {0.0, first, first + step, first + 2 * step, first + 3 * step, 1.0});
}

CArc* Circle(CGModel* model, double x, double radius) {
  auto* arc = CObject::New<CArc>();
  arc->InitArc(model->objectRoot);
  arc->geom.radiusA = arc->geom.radiusB = radius;
  arc->geom.start = 0.0;
  arc->geom.sweep = 2 * kPi;
  arc->geom.startCos = 1.0;
  arc->geom.startSin = 0.0;
  VectSet3(arc->geom.x, radius, 0, 0);
  VectSet3(arc->geom.y, 0, radius, 0);
  VectSet3(arc->geom.centre, 0, 0, 0);
  arc->curveFlags |= kArcCircleBit;
  MatIdent(4, arc->localMatrix);
  arc->localMatrix[12] = x;
  arc->objFlags |= kObjChangedAndDirty;
  return arc;
}

// A full turn: 0x44; a closed profile adds 0x08, and 0x20 when its ends meet in
// one direction. The plain surface a lathe becomes keeps the word.
TEST_F(LatheHoleTest, ClosureWordsFollowTheTurnAndTheProfile) {
  struct Case {
    const char* name;
    int32_t profile;  // 0 square, 1 half circle, 2 circle
    double degrees;
    int32_t word;
  } cases[] = {
      {"a square a full turn", 0, 360, 0x4c},
      {"a square half a turn", 0, 180, 0x08},
      {"a half circle a full turn", 1, 360, 0x44},
      {"a circle a full turn", 2, 360, 0x6c},
      {"a circle a quarter turn", 2, 90, 0x28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGModel* model = NewDocument();
    EnsureCurrentLayer(model);
    CLathe* lathe = nullptr;
    const double a[3] = {0, 0, 0}, b[3] = {0, 1, 0};
    if (c.profile == 0) {
      lathe = TurnSquareWithHole(model, c.degrees);
    } else if (c.profile == 1) {
      const double centre[3] = {0, 0, 0};
      CreateSphere(centre, 1.0);
      lathe = Lathes(model).at(0);
    } else {
      model->selection->AddObj(Circle(model, 3.0, 1.0), 1);
      MakeLathe(a, b, c.degrees);
      lathe = Lathes(model).at(0);
    }
    ASSERT_NE(lathe, nullptr);
    lathe->SetGridClosureFlags();
    EXPECT_EQ(RecordGet<int32_t>(MemHandleDref(lathe->controlGrid), kPatchOffClosure), c.word);
    for (int32_t part = 1; part < lathe->PartCount(); ++part)
      EXPECT_EQ(RecordGet<int32_t>(MemHandleDref(lathe->PartGrid(part)), kPatchOffClosure), c.word) << part;
    // Turned into a plain surface, the grid says how it closes.
    RecordPut<int32_t>(MemHandleDref(lathe->controlGrid), kPatchOffClosure, 0);
    int32_t refused = 0;
    auto* plain = dynamic_cast<CPatchSurf*>(ConvertToSurface(lathe, &refused));
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->GetTag(), kTagPatchSurf);
    EXPECT_EQ(RecordGet<int32_t>(MemHandleDref(plain->controlGrid), kPatchOffClosure), c.word);
    EXPECT_EQ(plain->closureFlags, c.word & 0xc);
  }
}

TEST_F(LatheHoleTest, TheHolesGridTakesTheRevolutionKnotsAndItsOwnJoints) {
  CGModel* model = NewDocument();
  CLathe* lathe = TurnSquareWithHole(model);
  ASSERT_NE(lathe, nullptr);
  // Both squares have four equal sides.
  ExpectKnots(lathe->controlGrid, {0.0, 0.25, 0.5, 0.75, 1.0});
  EXPECT_TRUE(Knots(lathe->PartGrid(1)).empty()) << "a rebuilt part grid carries no knots";
  lathe->SetUniformKnots();
  ExpectKnots(lathe->PartGrid(1), {0.0, 0.25, 0.5, 0.75, 1.0});
  const std::vector<double> main = Knots(lathe->controlGrid), part = Knots(lathe->PartGrid(1));
  const int32_t n = PatchCountU(MemHandleDref(lathe->controlGrid));
  EXPECT_TRUE(std::equal(main.begin(), main.begin() + n + 1, part.begin()));
}

}  // namespace
