// The level below a plain patch surface: a surface becomes a vertex-grid mesh of its
// very facets (with cap bits when its caps are plain rows) or, wanting caps of its
// own, a polygon list; the new object takes the surface's place and one undo gives
// the document back byte for byte. "SimplifyForDeform" lowers only what cannot be
// deformed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "model/document/CGModel.h"
#include "curves/CPolyline.h"
#include "model/editing/CGSelect.h"
#include "script/Registration.h"
#include "surfaces/generated/CLathe.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/generated/LatheWords.h"
#include "surfaces/patches/SurfaceLevelWords.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

class SurfaceLevelTest : public CurveDocumentTest {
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
  // A flat 2 x 1 patch surface with its facets, under the object root.
  static CPatchSurf* LevelSurface(CGModel* model) {
    const MemHandle g = NewPatchGrid(3, 3, 7, 4, 0);
    void* r = MemHandleDref(g);
    for (int32_t i = 0; i < 7; ++i)
      for (int32_t j = 0; j < 4; ++j) {
        const double p[3] = {static_cast<double>(i), static_cast<double>(j), 0.0};
        std::memcpy(static_cast<uint8_t*>(r) + PatchPointOffset(r, i, j), p, sizeof p);
      }
    UpdatePatchGridBounds(r);
    auto* s = CObject::New<CPatchSurf>();
    s->InitPatchSurf(model->objectRoot, g);
    s->Rebuild();
    return s;
  }
  static std::vector<CGObj*> LevelRootChildren(CGModel* model) {
    std::vector<CGObj*> out;
    for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next) out.push_back(dynamic_cast<CGObj*>(n));
    return out;
  }
  static std::vector<double> GridPointsOf(MemHandle grid) {
    void* g = MemHandleDref(grid);
    double* p = nullptr;
    GetGridMeshArrays(g, &p, nullptr, nullptr, nullptr);
    const int64_t n = int64_t{RecordGet<int32_t>(g, kMeshOffRows)} * RecordGet<int32_t>(g, kMeshOffColumns);
    return {p, p + 3 * n};
  }
};

struct LevelCapCase {
  int32_t flags;
  bool list;      // becomes a polygon list
  int32_t caps;   // cap bits of the mesh's options
};

class SurfaceLevelCapTest : public SurfaceLevelTest, public ::testing::WithParamInterface<LevelCapCase> {};

TEST_P(SurfaceLevelCapTest, APlainSurfaceBecomesAMeshOrAListInItsPlace) {
  CGModel* model = NewDocument();
  LevelSurface(model);
  CPatchSurf* s = LevelSurface(model);
  LevelSurface(model);
  std::vector<CGObj*> order = LevelRootChildren(model);
  s->surfaceFlags |= GetParam().flags;
  s->SetName("plate");
  ASSERT_NE(s->facetMesh, 0u);
  const std::vector<double> facets = GridPointsOf(s->facetMesh);
  const int32_t facetRows = RecordGet<int32_t>(MemHandleDref(s->facetMesh), kMeshOffRows);
  const int32_t facetColumns = RecordGet<int32_t>(MemHandleDref(s->facetMesh), kMeshOffColumns);
  int32_t refused = 0;
  CGObj* result = ConvertToSurface(s, &refused);
  EXPECT_EQ(refused, 0);
  ASSERT_NE(result, s);
  EXPECT_EQ(s->parent, nullptr);
  for (CGObj*& o : order)
    if (o == s) o = result;
  EXPECT_EQ(LevelRootChildren(model), order) << "the result stands where the surface stood";
  EXPECT_STREQ(result->GetNameText(), "plate");
  if (GetParam().list) {
    ASSERT_EQ(result->GetTag(), kTagPolyList);
    auto* list = static_cast<CPolyList*>(result);
    // One quad per facet cell.
    EXPECT_EQ(list->CountPolygons(), (facetRows - 1) * (facetColumns - 1));
  } else {
    ASSERT_EQ(result->GetTag(), kTagPolyMesh);
    auto* mesh = static_cast<CPolyMesh*>(result);
    EXPECT_EQ(GridPointsOf(mesh->grid), facets);
    EXPECT_EQ(mesh->Options() & (kGridStartCap | kGridEndCap), GetParam().caps);
    EXPECT_NE(s->facetMesh, 0u) << "the surface the undo keeps stays whole";
  }
}

INSTANTIATE_TEST_SUITE_P(Caps, SurfaceLevelCapTest,
                         ::testing::Values(LevelCapCase{0, false, 0}, LevelCapCase{0x2, true, 0},
                                           LevelCapCase{0x2 | 0x400, true, 0},
                                           LevelCapCase{0x2 | 0x400 | 0x800, false, kGridStartCap | kGridEndCap}));

TEST_F(SurfaceLevelTest, OneUndoGivesThePatchSurfaceBackByteForByte) {
  CGModel* model = NewDocument();
  LevelSurface(model);
  CPatchSurf* s = LevelSurface(model);
  const std::string saved = Save(model);
  int32_t refused = 0;
  CGObj* mesh = ConvertToSurface(s, &refused);
  ASSERT_EQ(mesh->GetTag(), kTagPolyMesh);
  const std::string built = Save(model);
  EXPECT_NE(built, saved);
  UndoStep(journal);
  EXPECT_EQ(s->parent, model->objectRoot);
  EXPECT_EQ(mesh->parent, nullptr);
  EXPECT_TRUE(Save(model) == saved);
  RedoStep(journal);
  EXPECT_EQ(mesh->parent, model->objectRoot);
  EXPECT_TRUE(Save(model) == built);
}

TEST_F(SurfaceLevelTest, ASurfaceWithoutFacetsIsLeftAsItIs) {
  CGModel* model = NewDocument();
  auto* s = CObject::New<CPatchSurf>();
  s->InitPatchSurf(model->objectRoot, 0);
  int32_t refused = 0;
  EXPECT_EQ(ConvertToSurface(s, &refused), s);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(s->parent, model->objectRoot);
}

TEST_F(SurfaceLevelTest, SimplifyForDeformLowersOnlyWhatCannotBeDeformed) {
  CGModel* model = NewDocument();
  const double c[3] = {0, 0, 0};
  CreateSphere(c, 1.0);
  std::vector<CGObj*> objects = LevelRootChildren(model);
  ASSERT_EQ(objects.size(), 1u);
  CGObj* sphere = objects[0];
  CPatchSurf* plain = LevelSurface(model);
  model->selection->SetSelectedObj(sphere, 0);
  model->selection->SetSelectedObj(plain, 1);
  const std::vector<CGObj*> before = LevelRootChildren(model);
  const std::string saved = Save(model);
  const ScriptNative word = BoundScriptNative("SimplifyForDeform");
  ASSERT_NE(word, nullptr);
  ScriptCall call;
  word(call);
  const std::vector<CGObj*> after = LevelRootChildren(model);
  ASSERT_EQ(after.size(), 2u);
  // The lathe cannot bend: it became a plain surface in its place; the plain one
  // can and stays.
  for (size_t i = 0; i < after.size(); ++i) {
    if (before[i] == plain) {
      EXPECT_EQ(after[i], plain);
    } else {
      EXPECT_NE(after[i], sphere);
      EXPECT_EQ(after[i]->GetTag(), kTagPatchSurf);
    }
  }
  UndoStep(journal);
  EXPECT_EQ(LevelRootChildren(model), before);
  EXPECT_TRUE(Save(model) == saved);
}

// A partial turn of a profile with both ends on the axis wants caps; the profile
// keeps to its plane, so both ends are flat: the plain surface it becomes is a
// vertex-grid mesh whose rows close its ends. A profile that leaves its plane gives
// ends that are not flat, and the surface becomes a polygon list.
TEST_F(SurfaceLevelTest, ACappedPartialLatheStaysAVertexGridMeshWhileItsEndsAreFlat) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> profile;
    bool flat;
  } cases[] = {
      {"a flat profile", {{0, 0, 0}, {2, 1, 0}, {2, 3, 0}, {0, 4, 0}}, true},
      {"a profile out of its plane", {{0, 0, 0}, {2, 1, 0}, {2, 3, 1}, {0, 4, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGModel* model = NewDocument();
    EnsureCurrentLayer(model);
    auto* line = CObject::New<CPolyLine>();
    line->InitPolyline(model->objectRoot);
    for (const auto& p : c.profile) line->AddPoint(p.data());
    line->objFlags |= kObjChangedAndDirty;
    model->selection->AddObj(line, 1);
    const double a[3] = {0, 0, 0}, b[3] = {0, 1, 0};
    MakeLathe(a, b, 180);
    CLathe* lathe = nullptr;
    for (CGObj* o : LevelRootChildren(model))
      if (AsLathe(o) != nullptr) lathe = AsLathe(o);
    ASSERT_NE(lathe, nullptr);
    ASSERT_NE(lathe->surfaceFlags & kPatchSurfCaps, 0) << "a partial turn with both ends on the axis is capped";
    const int32_t both = kSurfStartCapPlanar | kSurfEndCapPlanar;
    EXPECT_EQ(lathe->surfaceFlags & both, c.flat ? both : 0);
    int32_t refused = 0;
    CGObj* plain = ConvertToSurface(lathe, &refused);
    ASSERT_EQ(plain->GetTag(), kTagPatchSurf);
    CGObj* lower = ConvertToSurface(plain, &refused);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(lower->GetTag(), c.flat ? kTagPolyMesh : kTagPolyList);
  }
}

}  // namespace
