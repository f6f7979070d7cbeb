// Control points of patch surfaces (corners take their neighbours along, handles
// across smooth boundaries stay in line, seams stay closed, twist points refused),
// shape snapshots, and the faceting words run from scripts with their undo.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "core/LinkStream.h"
#include "core/ObjectFactory.h"
#include "curves/CPolyline.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/words/ToolWordList.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/facets/FacetWords.h"
#include "surfaces/patches/PatchPointWords.h"
#include "platform/korvath/Vect.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/curves/CurveDocumentTest.h"
#include "tests/platform/korvath/StreamBytes.h"
#include "tests/render/RenderedPicture.h"
#include "tests/surfaces/PatchSamples.h"

namespace {

struct V3 {
  double x = 0, y = 0, z = 0;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Len(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
V3 Unit(V3 a) {
  const double l = Len(a);
  return {a.x / l, a.y / l, a.z / l};
}

// A bicubic grid of pu x pv patches on the plane z = 0, point (i, j) at (i, j, 0).
MemHandle FlatGrid(int32_t pu, int32_t pv) {
  const int32_t rows = 3 * pu + 1, columns = 3 * pv + 1;
  const MemHandle g = NewPatchGrid(3, 3, rows, columns, 0);
  void* r = MemHandleDref(g);
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < columns; ++j) {
      const double p[3] = {static_cast<double>(i), static_cast<double>(j), 0.0};
      std::memcpy(static_cast<uint8_t*>(r) + PatchPointOffset(r, i, j), p, sizeof p);
    }
  UpdatePatchGridBounds(r);
  return g;
}

class PatchSurfPointsTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    if (HasFatalFailure()) return;
    StartSurfaceObjects();
    model = NewDocument();
  }
  void TearDown() override {
    if (IntrprtIsRunning()) IntrprtRelease();
    IntrprtSetPrintSink(nullptr, nullptr);
    SetScriptRegistrar(kRegistrarTools, nullptr);
    DeleteDocuments();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }
  CPatchSurf* AddSurface(MemHandle grid) {
    auto* s = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
    s->InitPatchSurf(model->objectRoot, grid);
    return s;
  }
  static int32_t Id(CPatchSurf* s, int32_t i, int32_t j) {
    const void* g = MemHandleDref(s->controlGrid);
    return i * RecordGet<int16_t>(g, kPatchOffColumns) + j;
  }
  static V3 At(CPatchSurf* s, int32_t i, int32_t j) {
    const int32_t pick[2] = {kPatchPointKind, Id(s, i, j)};
    double p[3];
    s->GetPoint(pick, p);
    return {p[0], p[1], p[2]};
  }
  static void Move(CPatchSurf* s, int32_t i, int32_t j, V3 to) {
    const int32_t pick[2] = {kPatchPointKind, Id(s, i, j)};
    const double p[3] = {to.x, to.y, to.z};
    s->SetPoint(pick, p);
  }
  // A moved point either leaves the surface marked for re-cutting or, where the
  // document's view redrew it at once, already re-cut within its tolerance.
  static bool MarkedOrRecut(CPatchSurf* s, int32_t mark) {
    if ((s->surfaceFlags & mark) != 0) return true;
    if (s->facetMesh == 0 || s->facetCutTo <= 0.0) return false;
    const double off = patch_samples::MaxDeviation(MemHandleDref(s->controlGrid),
                                                   patch_samples::View(MemHandleDref(s->facetMesh)));
    return off <= s->facetCutTo;
  }
  static std::vector<double> Points(CPatchSurf* s) {
    const void* g = MemHandleDref(s->controlGrid);
    const int32_t n = RecordGet<int16_t>(g, kPatchOffRows) * RecordGet<int16_t>(g, kPatchOffColumns);
    const auto* p = reinterpret_cast<const double*>(static_cast<const uint8_t*>(g) + PatchPointOffset(g, 0, 0));
    return std::vector<double>(p, p + 3 * n);
  }
  std::string RunScript(const std::string& text) {
    SetScriptRegistrar(kRegistrarTools, &RegisterAppExternals);
    EXPECT_TRUE(StartInterpreter());
    EXPECT_NE(IntrprtSpaceNew(4000), 0);
    IntrprtSpaceSelect(1);
    std::string printed;
    IntrprtSetPrintSink([](const char* s, void* context) { static_cast<std::string*>(context)->append(s); },
                        &printed);
    const std::string wrapped = "void test() { " + text + " } test();";
    RunScriptText(wrapped.data(), static_cast<int32_t>(wrapped.size()));
    EXPECT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode() << " " << IntrprtMessage();
    IntrprtRelease();
    return printed;
  }

  CGModel* model = nullptr;
};

TEST_F(PatchSurfPointsTest, ACornerTakesItsEightNeighboursAlong) {
  CPatchSurf* s = AddSurface(FlatGrid(2, 2));
  const std::vector<double> before = Points(s);
  Move(s, 3, 3, {3.5, 2.0, 1.0});
  const V3 delta{0.5, -1.0, 1.0};
  for (int32_t i = 0; i < 7; ++i)
    for (int32_t j = 0; j < 7; ++j) {
      const bool block = std::abs(i - 3) <= 1 && std::abs(j - 3) <= 1;
      const V3 p = At(s, i, j);
      const V3 was{before[(i * 7 + j) * 3], before[(i * 7 + j) * 3 + 1], before[(i * 7 + j) * 3 + 2]};
      const V3 expected = block ? V3{was.x + delta.x, was.y + delta.y, was.z + delta.z} : was;
      EXPECT_LT(Len(p - expected), 1e-12) << i << "," << j;
    }
  EXPECT_TRUE(MarkedOrRecut(s, kPatchSurfRefacet));
  // A corner on the border has no neighbours outside the grid.
  Move(s, 0, 0, {0, 0, 2});
  EXPECT_EQ(At(s, 1, 1).z, 2.0);
  EXPECT_EQ(At(s, 0, 1).z, 2.0);
}

// The handle (2, 3) before the smooth boundary at row 3: the handle after it, (4, 3),
// turns onto the line from the handle through the corner and keeps its length 1;
// the same for the rows beside it. Across a crease it stays where it was.
TEST_F(PatchSurfPointsTest, AHandleTurnsItsPartnerAcrossSmoothBoundariesOnly) {
  struct Case {
    const char* name;
    bool crease;
  } cases[] = {{"smooth", false}, {"crease", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MemHandle grid = FlatGrid(2, 2);
    if (c.crease) AddPatchCrease(grid, 0, 1);
    CPatchSurf* s = AddSurface(grid);
    Move(s, 2, 3, {2.0, 3.0, -1.0});
    // The handle's own neighbours along v shift by (0, 0, -1).
    EXPECT_LT(Len(At(s, 2, 2) - V3{2, 2, -1}), 1e-12);
    EXPECT_LT(Len(At(s, 2, 4) - V3{2, 4, -1}), 1e-12);
    for (int32_t j : {2, 3, 4}) {
      const V3 corner = At(s, 3, j), handle = At(s, 2, j), partner = At(s, 4, j);
      if (c.crease) {
        EXPECT_LT(Len(partner - V3{4, static_cast<double>(j), 0}), 1e-12) << j;
        continue;
      }
      // From (2, j, -1) through (3, j, 0): direction (1, 0, 1) / sqrt 2, length 1.
      const V3 expected{3 + std::sqrt(0.5), static_cast<double>(j), std::sqrt(0.5)};
      EXPECT_LT(Len(partner - expected), 1e-12) << j;
      EXPECT_LT(Len(Unit(partner - corner) - Unit(corner - handle)), 1e-12) << j;
    }
    s->DeleteTree();
  }
}

TEST_F(PatchSurfPointsTest, ASeamStaysClosedAndTwistPointsAreRefused) {
  // One patch in u whose last row lies on its first: closed along u.
  const MemHandle grid = FlatGrid(1, 1);
  void* g = MemHandleDref(grid);
  for (int32_t j = 0; j < 4; ++j) {
    const double p[3] = {0.0, static_cast<double>(j), 0.0};
    std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, 3, j), p, sizeof p);
  }
  CPatchSurf* s = AddSurface(grid);
  Move(s, 0, 1, {0.0, 1.0, 0.5});
  EXPECT_EQ(At(s, 3, 1).z, 0.5) << "the other end of the seam";
  // (1, 1) is a twist point: error 13/47 and nothing moves.
  const std::vector<double> before = Points(s);
  Move(s, 1, 1, {9, 9, 9});
  ErrRecord record;
  ASSERT_NE(ErrGet(kErrTools, &record), 0);
  EXPECT_EQ(record.code, kPatchSurfErrTwistPoint);
  ResetErrorHandler(kErrTools);
  EXPECT_EQ(Points(s), before);
  // A single bicubic patch has 16 points, 4 of them twist points.
  EXPECT_EQ(s->CountControlPoints(), 12);
}

TEST_F(PatchSurfPointsTest, OffsetsAreTakenFromTheAnchorCorner) {
  CPatchSurf* s = AddSurface(FlatGrid(2, 1));
  const int32_t key[2] = {15, kPatchSurfAttrPointOffset};
  double offset[3];
  // (4, 0) is the handle after corner (3, 0): offset (1, 0, 0).
  s->GetAttribute(key, offset, Id(s, 4, 0));
  EXPECT_EQ(offset[0], 1.0);
  EXPECT_EQ(offset[1], 0.0);
  // A corner answers its position.
  s->GetAttribute(key, offset, Id(s, 3, 0));
  EXPECT_EQ(offset[0], 3.0);
  // Moving the corner keeps the handle's offset; setting the offset puts the handle
  // there from the corner.
  Move(s, 3, 0, {3, 0, 2});
  s->GetAttribute(key, offset, Id(s, 4, 0));
  EXPECT_EQ(offset[2], 0.0);
  const double up[3] = {0.0, 0.0, 0.5};
  s->SetAttribute(key, up, Id(s, 4, 0));
  EXPECT_LT(Len(At(s, 4, 0) - V3{3, 0, 2.5}), 1e-12);
  double anchor[3];
  const int32_t twist[2] = {kPatchPointKind, Id(s, 1, 1)};
  EXPECT_EQ(s->GetPointAnchor(twist, anchor, 0), 0);
  ResetErrorHandler(kErrTools);
  // Two patches of 7 x 4 points: 28 less 2 x 4 twist points.
  EXPECT_EQ(s->CountControlPoints(), 20);
  const int32_t countKey[2] = {15, kPatchSurfAttrPointOffset};
  EXPECT_EQ(s->GetAttributeCode(countKey), 20);
}

// Corners in order along v, then the next corner row, then the next grid; after the
// last corner of the last grid the first of the first.
TEST_F(PatchSurfPointsTest, NextPointWalksTheCornersOfEveryGrid) {
  CPatchSurf* s = AddSurface(FlatGrid(2, 1));
  s->parts.push_back(PatchPart{FlatGrid(1, 1), 0});
  std::vector<int32_t> walk;
  int32_t part[2] = {kPatchPointKind, 0};
  for (int32_t n = 0; n < 11; ++n) {
    s->SelectNextPoint(part);
    part[0] = s->picked[0];
    part[1] = s->picked[1];
    walk.push_back(part[1]);
  }
  const int32_t second = 1 << 16;
  const std::vector<int32_t> expected = {3,      12,          15,          24, 27, second, second + 3, second + 12,
                                         second + 15, 0, 3};
  EXPECT_EQ(walk, expected);
  // A pick of no grid starts again at the first point.
  const int32_t none[2] = {kPatchPointKind, 5 << 16};
  s->SelectNextPoint(none);
  EXPECT_EQ(s->picked[1], 0);
}

TEST_F(PatchSurfPointsTest, ARectanglePicksTheCornersInsideIt) {
  CPatchSurf* s = AddSurface(FlatGrid(2, 1));
  model->RedrawModel();
  const int32_t everywhere[4] = {-30000, -30000, 30000, 30000};
  EXPECT_EQ(s->HitObject(everywhere), 0) << "only an open surface picks its points";
  s->SetObjOpen(1);
  EXPECT_EQ(s->HitObject(everywhere), 1);
  EXPECT_EQ(model->selection->CountSelectedParts(s), 6);
  // The rectangle around the middle corner row's screen place picks its two corners.
  int16_t q[2];
  const double p[3] = {3, 0, 0}, r[3] = {3, 3, 0};
  ASSERT_EQ(s->LocalToScreen(p, q), 1);
  int16_t e[2];
  ASSERT_EQ(s->LocalToScreen(r, e), 1);
  model->selection->DeselectAll();
  const int32_t around[4] = {std::min(q[0], e[0]) - 1, std::min(q[1], e[1]) - 1, std::max(q[0], e[0]) + 1,
                             std::max(q[1], e[1]) + 1};
  EXPECT_EQ(s->HitObject(around), 1);
  EXPECT_EQ(model->selection->CountSelectedParts(s), 2);
  // A point pick at the corner's pixel names it.
  int32_t hit[2] = {0, 0};
  const int32_t packed = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(q[1])) << 16) |
                                              static_cast<uint16_t>(q[0]));
  ASSERT_EQ(s->HitPoint(packed, hit), 1);
  EXPECT_EQ(hit[0], kPatchPointKind);
  EXPECT_EQ(hit[1], Id(s, 3, 0));
}

// A flat patch facing the view is drawn shaded. The view shows 72 pixels a unit at
// scale 0.5, so the 3-unit square around the origin covers 108 pixels about the
// picture's centre (80, 60), give or take the pixel the rounding takes: every
// pixel 3 inside that carries the surface's colour, every pixel 3 outside none.
TEST_F(PatchSurfPointsTest, AShadedPatchSurfaceCoversItsScreenSquare) {
  const MemHandle grid = FlatGrid(1, 1);
  void* g = MemHandleDref(grid);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) {
      const double p[3] = {r - 1.5, c - 1.5, 0.0};
      std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c), p, sizeof p);
    }
  UpdatePatchGridBounds(g);
  AddSurface(grid);
  rv->SetViewRenderStyle(RSTYLE_SHADE);
  rv->InvalidateObject(nullptr);
  model->RedrawModel();
  const Picture picture = RendererPicture(rv->RendererRecord());
  const uint32_t background = picture.At(1, 1);
  const int32_t half = 54, cx = kW / 2, cy = kH / 2;
  int32_t inside = 0, outside = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const int32_t dx = std::abs(x - cx), dy = std::abs(y - cy);
      if (dx <= half - 3 && dy <= half - 3) {
        EXPECT_NE(picture.At(x, y), background) << x << "," << y;
        ++inside;
      } else if (dx >= half + 3 || dy >= half + 3) {
        EXPECT_EQ(picture.At(x, y), background) << x << "," << y;
        ++outside;
      }
    }
  EXPECT_EQ(inside, (2 * half - 5) * (2 * half - 5));
  EXPECT_GT(outside, 0);
}

TEST_F(PatchSurfPointsTest, BoundsHoldEveryGridOrEverything) {
  CPatchSurf* s = AddSurface(FlatGrid(1, 1));
  MemHandle far = FlatGrid(1, 1);
  TransformPatchGrid(MemHandleDref(far), std::array<double, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -5, 2, 1, 1}.data());
  s->parts.push_back(PatchPart{far, 0});
  double box[6];
  s->AddToBounds(0, box);
  const double expected[6] = {-5, 0, 0, 3, 5, 1};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(box[i], expected[i]) << i;
  auto* empty = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  empty->InitPatchSurf(model->objectRoot, 0);
  empty->AddToBounds(0, box);
  EXPECT_EQ(box[0], -1e50);
  EXPECT_EQ(box[5], 1e50);
}

TEST_F(PatchSurfPointsTest, ASnapshotPutsTheShapeBack) {
  CPatchSurf* s = AddSurface(FlatGrid(2, 2));
  s->Rebuild();
  MemHandle shape = 0;
  s->CaptureShape(&shape);
  ASSERT_NE(shape, 0u);
  const std::vector<double> before = Points(s);
  Move(s, 3, 3, {1, 1, 1});
  ASSERT_NE(Points(s), before);
  s->RestoreShape(shape);
  EXPECT_EQ(Points(s), before);
  EXPECT_NE(s->facetMesh, 0u);
  EXPECT_EQ(s->surfaceFlags & kPatchSurfRefacet, 0);
  CPatchSurf::FreeShape(&shape);
  EXPECT_EQ(shape, 0u);
}

// A weighted surface whose corner moved is cut again around the corner alone; its
// facets stay within the tolerance the surface was cut to, the waving patches that
// share the flat corner patch's rows and columns included.
TEST_F(PatchSurfPointsTest, AMovedPointOfAWeightedSurfaceIsRefacetedWithinTheTolerance) {
  const MemHandle plain = patch_samples::MakeGrid(2, 2, [](double x, double y) {
    return x <= 1 && y <= 1 ? 0.0 : 0.5 * std::sin(3 * x) * std::sin(3 * y);
  });
  const MemHandle grid = NewPatchGrid(3, 3, 7, 7, 1);
  for (int32_t r = 0; r < 7; ++r)
    for (int32_t c = 0; c < 7; ++c) {
      const void* p = MemHandleDref(plain);
      void* g = MemHandleDref(grid);
      double q[4] = {0, 0, 0, 1.0 + 0.5 * ((r + c) % 2)};
      std::memcpy(q, static_cast<const uint8_t*>(p) + PatchPointOffset(p, r, c), 3 * sizeof(double));
      for (int32_t d = 0; d < 3; ++d) q[d] *= q[3];
      std::memcpy(static_cast<uint8_t*>(g) + PatchPointOffset(g, r, c), q, sizeof q);
    }
  ReleasePatchGrid(plain);
  UpdatePatchGridBounds(MemHandleDref(grid));
  CPatchSurf* s = AddSurface(grid);
  s->SetFacetTolerance(0.001);
  s->Rebuild();
  const double cutTo = s->facetCutTo;
  ASSERT_GT(cutTo, 0.0);
  Move(s, 0, 0, {0.0, 0.0, 0.01});
  EXPECT_TRUE(MarkedOrRecut(s, kPatchSurfEdited));
  s->Rebuild();
  ASSERT_NE(s->facetMesh, 0u);
  EXPECT_EQ(s->surfaceFlags & (kPatchSurfEdited | kPatchSurfRefacet), 0);
  EXPECT_FALSE(ErrAnyPending());
  const void* g = MemHandleDref(s->controlGrid);
  EXPECT_LE(patch_samples::MaxDeviation(g, patch_samples::View(MemHandleDref(s->facetMesh))), cutTo);
}

TEST_F(PatchSurfPointsTest, ToleranceFractionsRunInTheSquareRoot) {
  struct Case {
    double fraction, tolerance;
  } cases[] = {{1.0, 0.00025}, {0.0, 0.02}, {0.5, 0.0061806}};
  for (const Case& c : cases) {
    EXPECT_NEAR(FacetToleranceFromFraction(c.fraction), c.tolerance, 1e-7) << c.fraction;
    EXPECT_NEAR(FacetFractionFromTolerance(c.tolerance), c.fraction, 1e-5) << c.fraction;
  }
  // Outside the scale the fraction leaves 0..1.
  EXPECT_LT(FacetFractionFromTolerance(0.05), 0.0);
}

// The words on the selection, the document's defaults without one, and the undo of
// a tolerance change.
TEST_F(PatchSurfPointsTest, FacetWordsSetTheSelectionOrTheDocument) {
  EnsureCurrentLayer(model);
  CPatchSurf* s = AddSurface(FlatGrid(2, 1));
  s->Rebuild();
  // Nothing selected: the document's values (0.007 at level 0, by tolerance: the
  // fraction 1 - (sqrt 0.007 - sqrt 0.00025) / (sqrt 0.02 - sqrt 0.00025) = 0.4598).
  EXPECT_EQ(RunScript("Print(GetFacetType()); long n[2]; GetSurfaceSubdivisions(n); Print(n[0]); "
                      "if (GetSurfaceTolerance() > 0.45) { if (GetSurfaceTolerance() < 0.47) { Print(9); } }"),
            "1\r\n0\r\n9\r\n");
  model->selection->AddObj(s, 0);
  const std::string before = Save(model);
  RunScript("RefacetSurfaces(1.5, 1, 0, 0);");
  EXPECT_NEAR(s->GetFacetTolerance(), 0.00025, 1e-12) << "the fraction is clamped to 1";
  EXPECT_NE(s->facetMesh, 0u);
  // Fixed subdivisions: 3 cuts make 4 parts of each patch; 2 patches along u.
  EXPECT_EQ(RunScript("ReSubdivideSurfaces(3, 1, 1, 0); Print(GetFacetType()); long n[2]; "
                      "GetSurfaceSubdivisions(n); Print(n[0]); Print(n[1]);"),
            "2\r\n3\r\n1\r\n");
  ASSERT_NE(s->facetMesh, 0u);
  const void* mesh = MemHandleDref(s->facetMesh);
  EXPECT_EQ(RecordGet<int32_t>(mesh, kMeshOffRows), 9);
  EXPECT_EQ(RecordGet<int32_t>(mesh, kMeshOffColumns), 3);
  // Back to the tolerance; the undo of that step puts 0.00025 back.
  RunScript("RefacetSurfaces(0.0, 1, 0, 0);");
  EXPECT_EQ(s->UsesFixedSubdivisions(), 0);
  EXPECT_NEAR(s->GetFacetTolerance(), 0.02, 1e-12);
  UndoStep(journal);
  EXPECT_NEAR(s->GetFacetTolerance(), 0.00025, 1e-12);
  // The document's defaults change alone with the document flag.
  RunScript("RefacetSurfaces(1.0, 1, 1, 0); SetDrawSurfNorms(1, 0, 1, 0);");
  EXPECT_NEAR(model->surfTolerance[0], 0.00025, 1e-12);
  EXPECT_EQ(model->surfNormals[0], 1);
  EXPECT_EQ(s->DrawsNormals(), 0);
  EXPECT_FALSE(ErrAnyPending());
}

TEST_F(PatchSurfPointsTest, TheFacetLevelKeepsTwoSetsOfSettings) {
  CPatchSurf* s = AddSurface(FlatGrid(1, 1));
  model->selection->AddObj(s, 0);
  // Level 1 takes the document's level-1 defaults: 0.0035, fixed 1 x 1 off.
  EXPECT_EQ(RunScript("SetFacetLevel(1, 0, 0, 0); Print(GetFacetLevel()); SetDrawSurfNorms(0, 0, 0, 0); "
                      "Print(GetDrawSurfNorms());"),
            "1\r\n0\r\n");
  EXPECT_DOUBLE_EQ(s->GetFacetTolerance(), 0.0035);
  s->SetFacetTolerance(0.001);
  SetCurrentFacetLevel(0);
  EXPECT_DOUBLE_EQ(s->GetFacetTolerance(), 0.007);
  EXPECT_EQ(s->DrawsNormals(), 0);
  // Switching to the level in force does nothing, even with refacet.
  if (s->facetMesh != 0) MemHandleRelease(s->facetMesh);
  s->facetMesh = 0;
  RunScript("SetFacetLevel(0, 1, 1, 0);");
  EXPECT_EQ(s->facetMesh, 0u);
  // With refacet the surface whose levels differ is faceted at the new level.
  RunScript("SetFacetLevel(1, 1, 1, 0);");
  EXPECT_NE(s->facetMesh, 0u);
  EXPECT_EQ(CurrentFacetLevel(), 1);
  SetCurrentFacetLevel(0);
}

// The drag frame of a control point: a handle takes the derivative of the patch on
// its own side of the joint (here the second patch along u is stretched twice as
// long), with the normal beside it; a joint gets an orthonormal frame; mode 1 the
// object's axes; no frame for the origin, mode 2, a missing part or a closed surface.
TEST_F(PatchSurfPointsTest, EditFramesFollowTheSideOfTheJoint) {
  const MemHandle grid = FlatGrid(2, 2);
  {
    void* g = MemHandleDref(grid);
    for (int32_t i = 4; i < 7; ++i)
      for (int32_t j = 0; j < 7; ++j) {
        auto* p = reinterpret_cast<double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, i, j));
        p[0] = 3.0 + 2.0 * (i - 3);
      }
    UpdatePatchGridBounds(g);
  }
  CPatchSurf* s = AddSurface(grid);
  const int32_t origin = 7 * 7;
  SetSurfPtEditMode(0);
  struct Case {
    const char* what;
    int32_t force, open, row, column;
    double u, v;
    int32_t result;
    V3 drag, normal;  // checked when result is 1 and not a joint
  } cases[] = {
      {"u handle before the joint", 1, 0, 2, 3, 0.5, 0.5, 1, {3, 0, 0}, {0, 0, 9}},
      {"u handle after the joint", 1, 0, 4, 3, 0.5, 0.5, 1, {6, 0, 0}, {0, 0, 18}},
      {"v handle after the joint", 1, 0, 3, 4, 0.5, 0.5, 1, {0, 3, 0}, {0, 0, 18}},
      {"v handle before, in the first u patch", 1, 0, 0, 2, 0.25, 0.5, 1, {0, 3, 0}, {0, 0, 9}},
      {"inner point counts as a u handle", 1, 0, 4, 4, 0.5, 0.5, 1, {6, 0, 0}, {0, 0, 18}},
      {"handle of the last patch at u = 1", 1, 0, 5, 3, 1.0, 0.5, 1, {6, 0, 0}, {0, 0, 18}},
      {"closed and not forced", 0, 0, 2, 3, 0.5, 0.5, 0, {}, {}},
      {"open", 0, 1, 2, 3, 0.5, 0.5, 1, {3, 0, 0}, {0, 0, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s->SetObjOpen(c.open);
    double drag[3] = {7, 7, 7}, normal[3] = {7, 7, 7}, third[3] = {7, 7, 7};
    ASSERT_EQ(s->GetEditFrame(c.force, c.u, c.v, Id(s, c.row, c.column), drag, normal, third), c.result);
    if (c.result == 0) continue;
    const double want[2][3] = {{c.drag.x, c.drag.y, c.drag.z}, {c.normal.x, c.normal.y, c.normal.z}};
    for (int32_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(drag[k], want[0][k], 1e-9) << k;
      EXPECT_NEAR(normal[k], want[1][k], 1e-9) << k;
      EXPECT_EQ(third[k], 7.0) << "a handle leaves the third axis alone";
    }
  }
  s->SetObjOpen(0);
  // A joint, by the surface or by the object's axes: three unit vectors at right angles.
  for (int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    SetSurfPtEditMode(mode);
    double a[3], b[3], c[3];
    ASSERT_EQ(s->GetEditFrame(1, 0.5, 0.5, Id(s, 3, 3), a, b, c), 1);
    EXPECT_NEAR(VectMag(3, a), 1.0, 1e-9);
    EXPECT_NEAR(VectMag(3, b), 1.0, 1e-9);
    EXPECT_NEAR(VectMag(3, c), 1.0, 1e-9);
    EXPECT_NEAR(VectDot(3, a, b), 0.0, 1e-9);
    EXPECT_NEAR(VectDot(3, b, c), 0.0, 1e-9);
    EXPECT_NEAR(VectDot(3, a, c), 0.0, 1e-9);
  }
  // Mode 1 frames even the origin; mode 0 does not, nor mode 2 anything.
  double a[3], b[3], c[3];
  EXPECT_EQ(s->GetEditFrame(1, 0, 0, origin, a, b, c), 1);
  SetSurfPtEditMode(0);
  EXPECT_EQ(s->GetEditFrame(1, 0, 0, origin, a, b, c), 0);
  EXPECT_EQ(s->GetEditFrame(1, 0, 0, -1, a, b, c), 0);
  EXPECT_EQ(s->GetEditFrame(1, 0, 0, (1 << 16) | 3, a, b, c), 0) << "no such part";
  SetSurfPtEditMode(2);
  EXPECT_EQ(s->GetEditFrame(1, 0.5, 0.5, Id(s, 2, 3), a, b, c), 0);
  SetSurfPtEditMode(1);
}

// A document of patch surfaces, one of two parts with a moved point and facet
// settings of its own, reads back into surfaces of the same grids and parts and is
// written again byte for byte.
TEST_F(PatchSurfPointsTest, ADocumentOfPatchSurfacesReadsBackByteForByte) {
  CPatchSurf* two = AddSurface(FlatGrid(2, 2));
  two->parts.push_back(PatchPart{FlatGrid(1, 1), 0});
  Move(two, 3, 3, {3.25, 2.5, 1.5});
  two->SetFacetTolerance(0.02);
  two->SetUSubdivisions(3);
  two->Rebuild();
  CPatchSurf* one = AddSurface(FlatGrid(1, 3));
  one->Rebuild();
  EnsureCurrentLayer(model);
  const std::string first = Save(model);
  CGModel* copy = NewDocument();
  Load(copy, first);
  ASSERT_FALSE(ErrAnyPending());
  auto surfacesOf = [](CGModel* m) {
    std::vector<CPatchSurf*> out;
    for (TNode* n = m->objectRoot->firstChild; IsNodeLink(n); n = n->next)
      if (auto* surface = dynamic_cast<CPatchSurf*>(static_cast<Link*>(n))) out.push_back(surface);
    return out;
  };
  const std::vector<CPatchSurf*> written = surfacesOf(model), read = surfacesOf(copy);
  ASSERT_EQ(read.size(), 2u);
  ASSERT_EQ(written.size(), 2u);
  for (size_t k = 0; k < read.size(); ++k) {
    EXPECT_EQ(read[k]->PartCount(), written[k]->PartCount());
    EXPECT_EQ(Points(read[k]), Points(written[k]));
    EXPECT_EQ(read[k]->GetFacetTolerance(), written[k]->GetFacetTolerance());
    EXPECT_EQ(read[k]->GetUSubdivisions(), written[k]->GetUSubdivisions());
  }
  EXPECT_EQ(two->GetFacetTolerance(), 0.02);
  EXPECT_EQ(two->GetUSubdivisions(), 3);
  const std::string second = Save(copy);
  EXPECT_TRUE(second == first) << "first difference at " << FirstDifference(first, second) << " of " << first.size();
}

// A surface saved before it was ever drawn has no facets yet: read back it is faceted
// when drawn, as it would have been, and it is written again byte for byte.
TEST_F(PatchSurfPointsTest, ASurfaceSavedBeforeItsFacetsReadsBackByteForByte) {
  CPatchSurf* s = AddSurface(FlatGrid(2, 2));
  ASSERT_EQ(s->facetMesh, 0u);
  ASSERT_NE(s->surfaceFlags & kPatchSurfRefacet, 0);
  EnsureCurrentLayer(model);
  const std::string first = Save(model);
  CGModel* copy = NewDocument();
  Load(copy, first);
  ASSERT_FALSE(ErrAnyPending());
  const std::string second = Save(copy);
  EXPECT_TRUE(second == first) << "first difference at " << FirstDifference(first, second) << " of " << first.size();
}

// A snapshot's record: written, read back and written again gives the same bytes;
// the read snapshot puts every grid back as it was; a record without a snapshot
// reads as none; counts no stream can hold are refused with the stream error.
TEST_F(PatchSurfPointsTest, ASnapshotRecordReadsBackByteForByte) {
  // Grids are read as the present version writes them.
  auto readShape = [](const std::string& b, MemHandle* out) {
    return ReadFromBytes(b, [&] {
      SetStreamAttribute(GetInputStream(), kStreamAttrVersion, kLinkStreamVersion);
      return CPatchSurf::ReadShape(out);
    });
  };
  CPatchSurf* s = AddSurface(FlatGrid(2, 2));
  s->parts.push_back(PatchPart{FlatGrid(1, 1), 0});
  s->Rebuild();
  MemHandle shape = 0;
  s->CaptureShape(&shape);
  ASSERT_NE(shape, 0u);
  const std::vector<double> first = Points(s);
  std::vector<double> part;
  {
    const void* g = MemHandleDref(s->PartGrid(1));
    const auto* p = reinterpret_cast<const double*>(static_cast<const uint8_t*>(g) + PatchPointOffset(g, 0, 0));
    part.assign(p, p + 3 * 16);
  }
  const std::string bytes = BytesWrittenBy([&] { EXPECT_EQ(CPatchSurf::WriteShape(shape), 0); });
  MemHandle back = 0;
  ASSERT_EQ(readShape(bytes, &back), 0);
  ASSERT_NE(back, 0u);
  EXPECT_EQ(BytesWrittenBy([&] { CPatchSurf::WriteShape(back); }), bytes);
  MemHandle copy = CPatchSurf::CopyShape(back);
  EXPECT_EQ(BytesWrittenBy([&] { CPatchSurf::WriteShape(copy); }), bytes);
  // Both grids moved, then the read snapshot puts them back.
  Move(s, 3, 3, {1, 1, 1});
  {
    void* g = MemHandleDref(s->PartGrid(1));
    reinterpret_cast<double*>(static_cast<uint8_t*>(g) + PatchPointOffset(g, 1, 1))[2] = 5.0;
  }
  s->RestoreShape(back);
  EXPECT_EQ(Points(s), first);
  {
    const void* g = MemHandleDref(s->PartGrid(1));
    const auto* p = reinterpret_cast<const double*>(static_cast<const uint8_t*>(g) + PatchPointOffset(g, 0, 0));
    EXPECT_EQ(std::vector<double>(p, p + 3 * 16), part);
  }
  for (MemHandle* h : {&shape, &back, &copy}) CPatchSurf::FreeShape(h);
  // None written, none read.
  const std::string none = BytesWrittenBy([] { EXPECT_EQ(CPatchSurf::WriteShape(0), 0); });
  EXPECT_EQ(none, std::string(4, '\0'));
  back = 1;
  EXPECT_EQ(readShape(none, &back), 0);
  EXPECT_EQ(back, 0u);
  EXPECT_EQ(CPatchSurf::CopyShape(0), 0u);
  // Counts that cannot be: nothing read, the stream error posted.
  for (int32_t count : {0, -1, 2, 0x10001}) {
    SCOPED_TRACE(count);
    std::string damaged = bytes;
    std::memcpy(damaged.data() + 4, &count, 4);
    if (count == 2) damaged.resize(4 + 4 + 50);
    EXPECT_EQ(readShape(damaged, &back), 1);
    EXPECT_EQ(back, 0u);
    EXPECT_TRUE(ErrAnyPending());
    ResetErrorHandler(kErrStreamIO);
    ResetErrorHandler(kErrTools);
    ResetErrorHandler(kErrMemory);
  }
  EXPECT_FALSE(ErrAnyPending());
}

// The rectangle pick of curves from a script: the corners in either order and the
// set named, the curve found also selected.
TEST_F(PatchSurfPointsTest, TheCurveRectangleWordFillsTheSetItNames) {
  auto* line = CObject::New<CPolyLine>();
  line->InitPolyline(model->objectRoot);
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  line->AddPoint(a);
  line->AddPoint(b);
  line->visible |= kObjVisible;
  const int32_t rect[4] = {20, 20, 40, 40};
  line->SetScreenRect(rect);
  EXPECT_EQ(RunScript("InitCurveSelect(); long r[4]; r[0] = 50; r[1] = 50; r[2] = 10; r[3] = 10; "
                      "SelectCurveRect(r, 1); Print(GetSelectCurveCount(0)); Print(GetSelectCurveCount(1));"),
            "0\r\n1\r\n");
  EXPECT_NE(line->objFlags & kObjSelected, 0);
}

}  // namespace
