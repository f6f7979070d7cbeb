// Skins: curve sets made compatible (segments matched, joints merged by arc length),
// the loft grid against hand-computed rows, closed profiles turned to start in line,
// and the skinning words in a document: one undo step that brings the sources back,
// documents that read back byte for byte, the ordering of selected rings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "curves/CPolyline.h"
#include "curves/CurveData.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/objects/Layers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "surfaces/generated/CSkin.h"
#include "surfaces/generated/CurveSelectSets.h"
#include "surfaces/generated/CurveSetMatching.h"
#include "surfaces/generated/LoftGrid.h"
#include "surfaces/generated/SkinWords.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

using Points = std::vector<std::vector<double>>;

// Cubic data of straight segments through the points (handles at the thirds).
MemHandle Straight(const Points& pts) {
  const int32_t n = static_cast<int32_t>(pts.size()), count = 3 * (n - 1) + 1;
  const MemHandle h = MemNewHandle(CurveDataSize(count, 3));
  CurveData rec(MemHandleLock(h));
  rec.SetDegree(3);
  rec.SetCount(count);
  rec.SetDimension(3);
  for (int32_t j = 0; j + 1 < n; ++j)
    for (int k = 0; k < 3; ++k) {
      const double a = pts[j][k], b = pts[j + 1][k];
      rec.Point(3 * j)[k] = a;
      rec.Point(3 * j + 1)[k] = a + (b - a) / 3;
      rec.Point(3 * j + 2)[k] = a + 2 * (b - a) / 3;
    }
  for (int k = 0; k < 3; ++k) rec.Point(count - 1)[k] = pts[n - 1][k];
  MemHandleUnlock(h);
  return h;
}

std::vector<double> Joints(MemHandle h) {
  const CurveDataLock lock(h);
  std::vector<double> x;
  for (int32_t j = 0; j <= lock->Segments(); ++j) x.push_back(lock->SegmentPoints(std::min(j, lock->Segments()))[0]);
  x.back() = lock->Point(lock->Count() - 1)[0];
  return x;
}

const double* SkinGridPoint(void* g, int32_t r, int32_t c) {
  return reinterpret_cast<const double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c));
}

std::vector<int32_t> SkinCreases(void* g, int32_t direction) {
  const int32_t u = RecordGet<uint16_t>(g, kPatchOffUCreases), v = RecordGet<uint16_t>(g, kPatchOffVCreases);
  const MemHandle block = RecordGet<uint32_t>(g, kPatchOffCreaseBlock);
  std::vector<int32_t> out;
  if (block == 0) return out;
  const auto* list = static_cast<const uint16_t*>(MemHandleDref(block));
  for (int32_t i = direction == 0 ? 0 : u; i < (direction == 0 ? u : u + v); ++i) out.push_back(list[i]);
  std::sort(out.begin(), out.end());
  return out;
}

// A square of side 2 about (0, 0, z), starting at corner `start`.
Points Square(double z, int start = 0, double half = 1.0) {
  const double c[4][2] = {{half, -half}, {half, half}, {-half, half}, {-half, -half}};
  Points p;
  for (int i = 0; i <= 4; ++i) p.push_back({c[(start + i) % 4][0], c[(start + i) % 4][1], z});
  return p;
}

class SkinTest : public CurveDocumentTest {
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
  static std::vector<CSkin*> Skins(CGModel* model) {
    std::vector<CSkin*> out;
    for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
      if (CSkin* s = AsSkin(n)) out.push_back(s);
    return out;
  }
  static CPolyLine* Polyline(CGModel* model, const Points& pts) {
    auto* line = CObject::New<CPolyLine>();
    line->InitPolyline(model->objectRoot);
    for (const auto& p : pts) line->AddPoint(p.data());
    line->objFlags |= kObjChangedAndDirty;
    return line;
  }
  static std::vector<double> World(CSkin* s, int32_t r, int32_t c) {
    void* g = MemHandleDref(s->controlGrid);
    std::vector<double> w(3);
    s->LocalToWorld(SkinGridPoint(g, r, c), w.data());
    return w;
  }
  static void Release(std::vector<MemHandle>* hs) {
    for (MemHandle h : *hs) ReleaseCurveData(h);
    hs->clear();
  }
};

TEST_F(SkinTest, TheShorterCurveIsSplitAtTheLongerOnesJoints) {
  // Two and four equal straight segments: the joints coincide in parameter.
  MemHandle a = Straight({{0, 0, 0}, {2, 0, 0}, {4, 0, 0}});
  MemHandle b = Straight({{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}});
  ASSERT_EQ(MatchSegmentPair(&a, &b), 0);
  const std::vector<double> want = {0, 1, 2, 3, 4};
  for (MemHandle h : {a, b}) {
    const std::vector<double> x = Joints(h);
    ASSERT_EQ(x.size(), want.size());
    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], want[i], 1e-12) << i;
  }
  ReleaseCurveData(a);
  ReleaseCurveData(b);
}

TEST_F(SkinTest, MatchingRefusesMixedDegreesAndLeavesEqualSetsAlone) {
  std::vector<MemHandle> set = {Straight({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), Straight({{0, 1, 0}, {5, 1, 0}, {6, 1, 0}})};
  ASSERT_EQ(MatchCurveSegments(set.data(), 2, nullptr), 0);
  EXPECT_EQ(Joints(set[0]), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(Joints(set[1]), (std::vector<double>{0, 5, 6}));
  // A curve of degree 1 among cubics.
  const MemHandle line = MemNewHandle(CurveDataSize(2, 3));
  {
    CurveData rec(MemHandleLock(line));
    rec.SetDegree(1);
    rec.SetCount(2);
    rec.SetDimension(3);
    rec.Point(1)[0] = 1.0;
    MemHandleUnlock(line);
  }
  set.push_back(line);
  EXPECT_EQ(MatchCurveSegments(set.data(), 3, nullptr), 1);
  ErrRecord record;
  ASSERT_NE(ErrGet(kErrTools, &record), 0);
  EXPECT_EQ(record.code, kMatchErrIncompatible);
  ResetErrorHandler(kErrTools);
  EXPECT_EQ(Joints(set[0]), (std::vector<double>{0, 1, 2}));
  Release(&set);
}

TEST_F(SkinTest, MergedJointsSitAtTheSameFractionsOfArcLength) {
  // Joints at 1/2 and at 1/4 of the length; both end with joints at 1/4 and 1/2.
  std::vector<MemHandle> set = {Straight({{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}), Straight({{0, 1, 0}, {2, 1, 0}, {8, 1, 0}})};
  ASSERT_EQ(MergeCurveJoints(set.data(), 2), 1);
  const std::vector<double> a = Joints(set[0]), b = Joints(set[1]);
  const std::vector<double> wantA = {0, 1, 2, 4}, wantB = {0, 2, 4, 8};
  ASSERT_EQ(a.size(), wantA.size());
  ASSERT_EQ(b.size(), wantB.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i], wantA[i], 1e-4) << i;
    EXPECT_NEAR(b[i], wantB[i], 1e-4) << i;
  }
  Release(&set);
}

TEST_F(SkinTest, LoftRowsRunThroughEveryProfile) {
  // Squares at z = 0, 1, 3 (and 6): row 3j is profile j; a straight loft puts rows
  // 3j + 1 and 3j + 2 at the thirds between profiles and creases every inner one.
  struct Case {
    const char* name;
    std::vector<double> heights;
    bool linear;
    std::vector<int32_t> acrossCreases;
  } cases[] = {
      {"two, smooth", {0, 1}, false, {}},
      {"three, straight", {0, 1, 3}, true, {1}},
      {"four, straight", {0, 1, 3, 6}, true, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MemHandle> set;
    for (double z : c.heights) set.push_back(Straight(Square(z)));
    const int32_t n = static_cast<int32_t>(set.size());
    const MemHandle grid = LoftPatches(set.data(), n, c.linear, false, false, false);
    ASSERT_NE(grid, 0u);
    void* g = MemHandleDref(grid);
    ASSERT_EQ(RecordGet<int16_t>(g, kPatchOffRows), 3 * (n - 1) + 1);
    ASSERT_EQ(RecordGet<int16_t>(g, kPatchOffColumns), 13);
    EXPECT_EQ(RecordGet<int16_t>(g, kPatchOffUStep), 3);
    const Points sq = Square(0);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t corner = 0; corner < 4; ++corner) {
        const double* p = SkinGridPoint(g, 3 * j, 3 * corner);
        EXPECT_DOUBLE_EQ(p[0], sq[corner][0]);
        EXPECT_DOUBLE_EQ(p[1], sq[corner][1]);
        EXPECT_DOUBLE_EQ(p[2], c.heights[j]);
      }
    if (c.linear)
      for (int32_t j = 0; j + 1 < n; ++j) {
        const double dz = c.heights[j + 1] - c.heights[j];
        EXPECT_NEAR(SkinGridPoint(g, 3 * j + 1, 0)[2], c.heights[j] + dz / 3, 1e-12);
        EXPECT_NEAR(SkinGridPoint(g, 3 * j + 2, 0)[2], c.heights[j] + 2 * dz / 3, 1e-12);
        EXPECT_NEAR(SkinGridPoint(g, 3 * j + 1, 0)[0], 1.0, 1e-12);
      }
    EXPECT_EQ(SkinCreases(g, 0), c.acrossCreases);
    // Every square closes: the grid is closed along the profiles.
    EXPECT_NE(RecordGet<int32_t>(g, kPatchOffClosure) & 0x8, 0);
    FreePatchGrid(grid);
    Release(&set);
  }
}

TEST_F(SkinTest, ProfilesOfDifferentSegmentCountsAreMatched) {
  // A square and a triangle: the triangle gains a joint and the grid one column set.
  std::vector<MemHandle> set = {Straight(Square(0)), Straight({{1, -1, 2}, {0, 1, 2}, {-1, -1, 2}, {1, -1, 2}})};
  const MemHandle grid = LoftPatches(set.data(), 2, true, false, false, false);
  ASSERT_NE(grid, 0u);
  void* g = MemHandleDref(grid);
  EXPECT_EQ(RecordGet<int16_t>(g, kPatchOffColumns), 13);
  // The triangle's ends stay where they were.
  EXPECT_DOUBLE_EQ(SkinGridPoint(g, 3, 0)[0], 1.0);
  EXPECT_DOUBLE_EQ(SkinGridPoint(g, 3, 12)[1], -1.0);
  FreePatchGrid(grid);
  Release(&set);
}

TEST_F(SkinTest, OrientationTurnsClosedProfilesToStartInLine) {
  // A diamond starting on +X; the second starts on +Y, the third is open.
  const Points first = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}};
  const Points second = {{0, 1, 2}, {-1, 0, 2}, {0, -1, 2}, {1, 0, 2}, {0, 1, 2}};
  const Points open = {{0, 1, 4}, {-1, 0, 4}, {0, -1, 4}, {1, 0, 4}, {0.5, 0.5, 4}};
  std::vector<MemHandle> set = {Straight(first), Straight(second), Straight(open)};
  OrientLoftProfiles(set.data(), 3);
  {
    const CurveDataLock lock(set[1]);
    // Start at the crossing with the +X axis, then on round the same way.
    const double* p = lock->Point(0);
    EXPECT_NEAR(p[0], 1.0, 1e-9);
    EXPECT_NEAR(p[1], 0.0, 1e-9);
    EXPECT_NEAR(p[2], 2.0, 1e-9);
    EXPECT_NEAR(lock->Point(3)[1], 1.0, 1e-9);
    EXPECT_NEAR(lock->Point(lock->Count() - 1)[0], 1.0, 1e-9);
  }
  {
    const CurveDataLock lock(set[2]);
    EXPECT_EQ(lock->Point(0)[1], 1.0) << "an open profile is left alone";
  }
  // The first profile is never turned.
  {
    const CurveDataLock lock(set[0]);
    EXPECT_EQ(lock->Point(0)[0], 1.0);
  }
  Release(&set);
}

TEST_F(SkinTest, MakeSkinLoftsThroughTheProfileSetAsOneUndoStep) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  std::vector<CPolyLine*> curves = {Polyline(model, Square(0)), Polyline(model, Square(1)),
                                    Polyline(model, Square(3, 0, 2.0))};
  InitCurveSelect();
  for (CPolyLine* c : curves) AddCurveToSelectSet(kPickProfiles, c);
  EXPECT_EQ(MakeSkin(0), 1);
  EXPECT_FALSE(ErrAnyPending());
  std::vector<CSkin*> skins = Skins(model);
  ASSERT_EQ(skins.size(), 1u);
  CSkin* skin = skins[0];
  ASSERT_EQ(skin->profiles.size(), 3u);
  ASSERT_NE(skin->controlGrid, 0u);
  ASSERT_NE(skin->facetMesh, 0u);
  // Rows 0, 3 and 6 are the three squares in the world, the last twice the size:
  // column 6 is the corner opposite the start, whichever way the squares run.
  const double half[3] = {1, 1, 2}, z[3] = {0, 1, 3};
  for (int32_t j = 0; j < 3; ++j) {
    const std::vector<double> p = World(skin, 3 * j, 6);
    EXPECT_NEAR(p[0], -half[j], 1e-9);
    EXPECT_NEAR(p[1], half[j], 1e-9);
    EXPECT_NEAR(p[2], z[j], 1e-9);
  }
  for (CPolyLine* c : curves) EXPECT_EQ(c->parent, nullptr);
  const std::string built = Save(model);
  UndoStep(journal);
  EXPECT_TRUE(Skins(model).empty());
  for (CPolyLine* c : curves) EXPECT_EQ(c->parent, model->objectRoot);
  RedoStep(journal);
  ASSERT_EQ(Skins(model).size(), 1u);
  const std::string redone = Save(model);
  EXPECT_TRUE(redone == built) << "first difference at " << FirstDifference(redone, built) << " of " << built.size();
  // The document reads back with its profiles and writes the same bytes.
  CGModel* copy = NewDocument();
  Load(copy, built);
  skins = Skins(copy);
  ASSERT_EQ(skins.size(), 1u);
  EXPECT_EQ(skins[0]->profiles.size(), 3u);
  const std::string again = Save(copy);
  EXPECT_TRUE(again == built) << "first difference at " << FirstDifference(again, built) << " of " << built.size();
}

TEST_F(SkinTest, AClosedLoftReturnsThroughACopyOfTheFirstProfile) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  InitCurveSelect();
  for (double zz : {0.0, 1.0, 2.0}) AddCurveToSelectSet(kPickProfiles, Polyline(model, Square(zz, 0, 1.0 + zz)));
  EXPECT_EQ(MakeSkin(1), 1);
  const std::vector<CSkin*> skins = Skins(model);
  ASSERT_EQ(skins.size(), 1u);
  CSkin* skin = skins[0];
  ASSERT_EQ(skin->profiles.size(), 4u);
  EXPECT_NE(skin->surfaceFlags & kSkinEndsClosed, 0);
  EXPECT_NE(skin->surfaceFlags & kSkinClosedLoft, 0);
  ASSERT_NE(skin->controlGrid, 0u);
  void* g = MemHandleDref(skin->controlGrid);
  ASSERT_EQ(RecordGet<int16_t>(g, kPatchOffRows), 10);
  for (int32_t c = 0; c < 13; ++c) {
    const std::vector<double> a = World(skin, 0, c), b = World(skin, 9, c);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-9) << c;
  }
  // The join at the first profile is smooth: the handles on both sides line up.
  const std::vector<double> before = World(skin, 8, 0), at = World(skin, 0, 0), after = World(skin, 1, 0);
  double u[3], v[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = at[k] - before[k];
    v[k] = after[k] - at[k];
  }
  const double cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  EXPECT_NEAR(std::hypot(cross[0], cross[1], cross[2]), 0.0, 1e-9);
  EXPECT_NE(RecordGet<int32_t>(g, kPatchOffClosure) & 0x4, 0);
}

TEST_F(SkinTest, TooFewOrHeldCurvesMakeNoSkin) {
  CGModel* model = NewDocument();
  CPolyLine* lone = Polyline(model, Square(0));
  InitCurveSelect();
  AddCurveToSelectSet(kPickProfiles, lone);
  EXPECT_EQ(MakeSkin(0), 1);
  EXPECT_TRUE(Skins(model).empty());
  EXPECT_EQ(lone->parent, model->objectRoot);
  // Before any pick there is no set at all.
  EXPECT_EQ(MakeSkin(0), 1);
  EXPECT_TRUE(Skins(model).empty());
  // A profile already held by a skin is dropped and reported.
  InitCurveSelect();
  AddCurveToSelectSet(kPickProfiles, lone);
  AddCurveToSelectSet(kPickProfiles, Polyline(model, Square(2)));
  ASSERT_EQ(MakeSkin(0), 1);
  ASSERT_EQ(Skins(model).size(), 1u);
  CCurve* held = Skins(model)[0]->profiles[0];
  InitCurveSelect();
  AddCurveToSelectSet(kPickProfiles, held);
  AddCurveToSelectSet(kPickProfiles, Polyline(model, Square(5)));
  EXPECT_EQ(MakeSkin(0), 1);
  ErrRecord record;
  ASSERT_NE(ErrGet(kErrTools, &record), 0);
  EXPECT_EQ(record.code, kSkinErrHeldCurve);
  ResetErrorHandler(kErrTools);
  EXPECT_EQ(Skins(model).size(), 1u);
}

TEST_F(SkinTest, SelectedRingsAreOrderedAroundTheirCircle) {
  // Rings on a circle of radius 5 in the XZ plane at 0, 60, 120 and 180 degrees,
  // each across the circle; selected out of order.
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  const double kPi = 3.141592653589793;
  std::vector<CPolyLine*> rings;
  for (int a : {120, 0, 180, 60}) {
    const double t = a * kPi / 180, cx = 5 * std::cos(t), cz = 5 * std::sin(t);
    // Radial and up (y) directions span the ring's plane.
    Points p;
    for (int i = 0; i <= 4; ++i) {
      const double s = i % 4 * kPi / 2;
      p.push_back({cx + std::cos(s) * std::cos(t), std::sin(s), cz + std::cos(s) * std::sin(t)});
    }
    rings.push_back(Polyline(model, p));
    model->selection->AddObj(rings.back(), 1);
  }
  std::vector<CCurve*> curves(rings.begin(), rings.end());
  OrderSkinCurves(&curves);
  std::vector<CCurve*> want = {rings[1], rings[3], rings[0], rings[2]};
  std::vector<CCurve*> reversed(want.rbegin(), want.rend());
  EXPECT_TRUE(curves == want || curves == reversed);
  EXPECT_EQ(SkinSelectedSet(0), 1);
  const std::vector<CSkin*> skins = Skins(model);
  ASSERT_EQ(skins.size(), 1u);
  EXPECT_EQ(skins[0]->profiles.size(), 4u);
  for (CPolyLine* r : rings) EXPECT_EQ(r->parent, nullptr);
}

TEST_F(SkinTest, ProfilesAreTurnedToRunTheSameWay) {
  CGModel* model = NewDocument();
  // Open curves: each case gives the previous curve, the current one and whether
  // the current one ends up reversed.
  struct Case {
    const char* name;
    Points previous, current;
    bool reversed;
  } cases[] = {
      {"rungs that cross", {{0, 0, 0}, {2, 0, 0}}, {{2, 0, 1}, {0, 0, 1}}, true},
      {"rungs side by side", {{0, 0, 0}, {2, 0, 0}}, {{0, 0, 1}, {2, 0, 1}}, false},
      {"the current ends where the previous starts", {{0, 0, 0}, {2, 0, 0}}, {{3, 1, 0}, {0, 0, 0}}, true},
      {"on one line, the other way", {{0, 0, 0}, {2, 0, 0}}, {{5, 0, 0}, {3, 0, 0}}, true},
      {"on one line, the same way", {{0, 0, 0}, {2, 0, 0}}, {{3, 0, 0}, {5, 0, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPolyLine* a = Polyline(model, c.previous);
    CPolyLine* b = Polyline(model, c.current);
    OrientSkinCurves({a, b});
    double start[3];
    b->PointAt(0.0, start);
    const std::vector<double>& want = c.reversed ? c.current.back() : c.current.front();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(start[k], want[k], 1e-12);
  }
  // Closed profiles: each normal made to point back, away from the next profile.
  std::vector<CPolyLine*> rings = {Polyline(model, Square(0)), Polyline(model, Square(1)), Polyline(model, Square(2))};
  OrientSkinCurves({rings[0], rings[1], rings[2]});
  for (CPolyLine* r : rings) {
    double n[3] = {0, 0, 0};
    r->GetNormal(n);
    EXPECT_LT(n[2], 0.0);
  }
}

TEST_F(SkinTest, SkinSelectedSetNeedsTwoCurves) {
  struct Case {
    int32_t curves;
    int32_t error;
  } cases[] = {{0, kSkinErrNoCurves}, {1, kSkinErrOneCurve}};
  for (const Case& c : cases) {
    CGModel* model = NewDocument();
    for (int32_t i = 0; i < c.curves; ++i) model->selection->AddObj(Polyline(model, Square(i)), 1);
    EXPECT_EQ(SkinSelectedSet(0), 0);
    ErrRecord record;
    ASSERT_NE(ErrGet(kErrTools, &record), 0);
    EXPECT_EQ(record.code, c.error);
    ResetErrorHandler(kErrTools);
    EXPECT_TRUE(Skins(model).empty());
  }
}

TEST_F(SkinTest, TheLinearOptionIsABooleanUndoneAsOneStep) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  InitCurveSelect();
  for (double zz : {0.0, 1.0, 2.0}) AddCurveToSelectSet(kPickProfiles, Polyline(model, Square(zz)));
  ASSERT_EQ(MakeSkin(0), 1);
  CSkin* skin = Skins(model).at(0);
  ASSERT_EQ(skin->linear, 0);
  const int32_t key[2] = {15, kSkinAttrLinear};
  const int32_t five = 5;
  EXPECT_EQ(skin->SetAttribute(key, &five, 0), 1);
  EXPECT_EQ(skin->linear, 1);
  skin->RefacetEditedPart();
  ASSERT_NE(skin->controlGrid, 0u);
  EXPECT_EQ(SkinCreases(MemHandleDref(skin->controlGrid), 0), (std::vector<int32_t>{1}));
  Change* position = journal->position;
  EXPECT_EQ(skin->SetAttribute(key, &five, 0), 1);
  EXPECT_EQ(journal->position, position) << "an unchanged value records nothing";
  UndoStep(journal);
  EXPECT_EQ(skin->linear, 0);
  ASSERT_EQ(Skins(model).size(), 1u);
  int32_t out = -1;
  EXPECT_EQ(skin->GetAttribute(key, &out, 0), 1);
  EXPECT_EQ(out, 0);
}

}  // namespace

namespace {

// A loft of two closed squares, one unit apart along z, is closed at both ends by
// flat caps facing away from it: the first square's at z 0 facing -z, the last
// one's at z 1 facing +z.
TEST_F(SkinTest, AnOpenLoftOfClosedProfilesGetsCapsFacingOut) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  CPolyLine* low = Polyline(model, Square(0));
  CPolyLine* high = Polyline(model, Square(1));
  InitCurveSelect();
  AddCurveToSelectSet(kPickProfiles, low);
  AddCurveToSelectSet(kPickProfiles, high);
  ASSERT_EQ(MakeSkin(0), 1);
  const std::vector<CSkin*> skins = Skins(model);
  ASSERT_EQ(skins.size(), 1u);
  CSkin* skin = skins[0];
  ASSERT_NE(skin->surfaceFlags & kPatchSurfCaps, 0);
  skin->DrawGeometry();
  const struct {
    MemHandle cap;
    double z, facing;
  } ends[] = {{skin->startCap, 0.0, -1.0}, {skin->endCap, 1.0, 1.0}};
  for (const auto& end : ends) {
    ASSERT_NE(end.cap, 0u);
    void* m = MemHandleDref(end.cap);
    double *pts = nullptr, *normals = nullptr;
    int32_t* faces = nullptr;
    GetMeshArrays(m, &pts, &normals, nullptr, &faces, nullptr);
    ASSERT_NE(normals, nullptr);
    const int32_t n = RecordGet<int32_t>(m, kMeshOffRows);
    double area = 0.0;
    for (int32_t i = 0; faces[i] != kFaceListEnd; ++i) {
      if (faces[i] != kFaceContour) continue;
      double a[3], b[3], c[3];
      skin->LocalToWorld(pts + 3 * faces[i + 1], a);
      skin->LocalToWorld(pts + 3 * faces[i + 2], b);
      skin->LocalToWorld(pts + 3 * faces[i + 3], c);
      // The z of the triangle's normal (twice its signed area in xy).
      area += ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
    }
    // The unit square's area, facing the right way.
    EXPECT_NEAR(area * end.facing, 4.0, 1e-9) << end.z;
    for (int32_t v = 0; v < n; ++v) {
      double w[3];
      skin->LocalToWorld(pts + 3 * v, w);
      EXPECT_NEAR(w[2], end.z, 1e-9);
      EXPECT_NEAR(normals[3 * v + 2], end.facing, 1e-12);
    }
  }
}

}  // namespace

namespace {

// Along the profiles the knots follow the first profile's sides: a 4 by 1
// rectangle's sides take 4, 1, 4 and 1 tenths of its length (in the order the loft
// runs round it), not a quarter each; across the two profiles they stay 0 and 1.
TEST_F(SkinTest, KnotsAlongTheProfilesFollowTheFirstProfilesSides) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  std::vector<CPolyLine*> curves;
  for (double z : {0.0, 1.0})
    curves.push_back(Polyline(model, {{-2, -0.5, z}, {2, -0.5, z}, {2, 0.5, z}, {-2, 0.5, z}, {-2, -0.5, z}}));
  InitCurveSelect();
  for (CPolyLine* c : curves) AddCurveToSelectSet(kPickProfiles, c);
  ASSERT_EQ(MakeSkin(0), 1);
  const std::vector<CSkin*> skins = Skins(model);
  ASSERT_EQ(skins.size(), 1u);
  void* g = MemHandleDref(skins[0]->controlGrid);
  const MemHandle knots = RecordGet<uint32_t>(g, kPatchOffKnots);
  ASSERT_NE(knots, 0u);
  ASSERT_EQ(RecordGet<int16_t>(g, kPatchOffColumns), 13);
  const int32_t across = (RecordGet<int16_t>(g, kPatchOffRows) - 1) / RecordGet<int16_t>(g, kPatchOffUStep);
  ASSERT_EQ(MemHandleSize(knots), (across + 1 + 5) * 8);
  const auto* k = static_cast<const double*>(MemHandleDref(knots));
  EXPECT_NEAR(k[0], 0.0, 1e-12);
  EXPECT_NEAR(k[across], 1.0, 1e-12);
  // Whichever corner the loft starts at, each knot step is its side's share of the
  // length: 0.4 for a long side, 0.1 for a short one.
  double at = 0.0;
  EXPECT_NEAR(k[across + 1], 0.0, 1e-12);
  for (int i = 1; i < 5; ++i) {
    const double* a = reinterpret_cast<const double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, 0, 3 * (i - 1)));
    const double* b = reinterpret_cast<const double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, 0, 3 * i));
    const double side = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    ASSERT_TRUE(std::fabs(side - 4.0) < 1e-9 || std::fabs(side - 1.0) < 1e-9) << side;
    at += side / 10.0;
    EXPECT_NEAR(k[across + 1 + i], at, 1e-9) << i;
  }
}

}  // namespace
