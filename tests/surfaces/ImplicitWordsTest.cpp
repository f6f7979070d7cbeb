// The implicit-surface words: a pending profile list that follows the selection,
// a surface built from it with its origin at the middle of its mesh and its profiles
// kept in place, one undo step that puts every profile back and one redo that brings
// the surface again, and profiles added to a surface that exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Journal.h"
#include "curves/CPoints.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "platform/korvath/Mat.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "surfaces/implicit/CImplicitSurf.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

// Fixture that drives the implicit-surface words through the script binding, as a script would,
// and then inspects the document's object tree, meshes and journal directly.
class ImplicitWordsTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    StartSurfaceObjects();
  }
  void TearDown() override {
    // Takes down in the reverse order of SetUp: the documents go first, while the surface objects
    // they may hold are still started, and the base fixture goes last.
    DeleteDocuments();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }
  // Calls a script word by its bound name. The reals become the leading arguments in order and
  // sign follows as one long, so {0.4, 1.0} with -1 gives three arguments: 0.4, 1.0, -1. A failed
  // lookup leaves only this helper; the calling test runs on.
  static void Word(const char* name, std::vector<double> reals = {}, int32_t sign = 0) {
    ScriptNative fn = BoundScriptNative(name);
    ASSERT_NE(fn, nullptr) << name;
    ScriptCall call;
    for (double r : reals) {
      call.args[call.count].type = kTypeReal;
      call.args[call.count++].r = r;
    }
    // A word called without reals gets no arguments at all, and sign is dropped. With reals the
    // long is passed even when it is the default 0.
    if (!reals.empty()) {
      call.args[call.count].type = kTypeLong;
      call.args[call.count++].l = sign;
    }
    fn(call);
  }
  static CPoints* Point(CGModel* model, double x, double y, double z) {
    auto* p = CObject::New<CPoints>();
    const double at[3] = {x, y, z};
    p->InitPoint(model->objectRoot, at);
    return p;
  }
  // Looks only at direct children of the root, in sibling order, so a surface nested under another
  // object would not be counted.
  static std::vector<CImplicitSurf*> Surfaces(CGModel* model) {
    std::vector<CImplicitSurf*> out;
    for (TNode* n = model->objectRoot->firstChild; n != nullptr; n = n->next)
      if (auto* s = dynamic_cast<CImplicitSurf*>(n)) out.push_back(s);
    return out;
  }
  static void WorldPoint(CPoints* p, double* out) { p->PointAt(0.0, out); }
};

TEST_F(ImplicitWordsTest, BuildISurfFollowsTheSelectionAndUndoesInOneStep) {
  CGModel* model = NewDocument();
  CPoints* a = Point(model, 0.2, 0.1, 0);
  CPoints* b = Point(model, 3, 0, 0);
  CPoints* c = Point(model, 0.8, 0.1, 0.3);
  // Taken before the build so that undo can be checked for the place among the siblings, not only
  // for the parent.
  const int32_t aPosition = GetNodeIndex(a);
  double before[3][3];
  WorldPoint(a, before[0]);
  WorldPoint(c, before[2]);
  Word("BuildISurf");  // without a list: nothing
  EXPECT_TRUE(Surfaces(model).empty());
  Word("BeginISurf");
  model->selection->AddObj(a, 1);
  model->selection->AddObj(b, 1);
  Word("AddSelectedISurfProfiles", {0.4, 1.0}, -1);
  // b leaves the selection, c joins with other settings; a keeps its own.
  model->selection->DeselectObj(b);
  // The point a is still selected here, so the next word meets it a second time with radius 0.3;
  // the check for 0.4 below shows that its first record wins.
  model->selection->AddObj(c, 1);
  Word("AddSelectedISurfProfiles", {0.3, 0.0}, -1);
  Word("BuildISurf");
  std::vector<CImplicitSurf*> built = Surfaces(model);
  ASSERT_EQ(built.size(), 1u);
  CImplicitSurf* s = built[0];
  ASSERT_EQ(s->sourceCount, 2);
  EXPECT_EQ(s->FindSource(b), nullptr);
  ASSERT_NE(s->FindSource(a), nullptr);
  ASSERT_NE(s->FindSource(c), nullptr);
  EXPECT_DOUBLE_EQ(s->FindSource(a)->radius, 0.4);
  EXPECT_DOUBLE_EQ(s->FindSource(c)->radius, 0.3);
  // Every record was negative: the first one was made positive, so there is a mesh.
  EXPECT_EQ((s->FindSource(a)->Sign() > 0) + (s->FindSource(c)->Sign() > 0), 1);
  ASSERT_NE(s->mesh, 0u);
  EXPECT_EQ(a->parent, s);
  EXPECT_EQ(c->parent, s);
  EXPECT_EQ(b->parent, model->objectRoot);
  // The origin is the middle of the mesh, and the profiles stayed where they were.
  double low[3] = {1e30, 1e30, 1e30}, high[3] = {-1e30, -1e30, -1e30};
  void* mesh = MemHandleDref(s->mesh);
  for (int32_t i = 0; i < MeshVertexCount(mesh); ++i)
    for (int k = 0; k < 3; ++k) {
      // Mesh points are in the surface's own frame, three doubles per vertex. The limits start
      // inverted at 1e30 and -1e30, so the first vertex sets both.
      low[k] = std::min(low[k], GetMeshPoints(mesh)[3 * i + k]);
      high[k] = std::max(high[k], GetMeshPoints(mesh)[3 * i + k]);
    }
  // The sum is twice the middle: limits of -0.5 and 0.5 give 0, while 0 and 1 would give 1 and
  // fail.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(low[k] + high[k], 0.0, 1e-9);
  double after[3];
  WorldPoint(a, after);
  // The profile now hangs under a parent with a shifted origin, so its world point holds only if
  // its local placement was adjusted to match.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k], before[0][k], 1e-12);
  WorldPoint(c, after);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k], before[2][k], 1e-12);

  UndoStep(journal);
  EXPECT_TRUE(Surfaces(model).empty());
  EXPECT_EQ(a->parent, model->objectRoot);
  EXPECT_EQ(c->parent, model->objectRoot);
  EXPECT_EQ(GetNodeIndex(a), aPosition);
  WorldPoint(a, after);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k], before[0][k], 1e-12);
  RedoStep(journal);
  // The list is read again because redo need not be assumed to bring back the same object; the
  // parent check below uses the new entry.
  built = Surfaces(model);
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0]->sourceCount, 2);
  EXPECT_EQ(a->parent, built[0]);
  WorldPoint(a, after);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k], before[0][k], 1e-12);
}

TEST_F(ImplicitWordsTest, ProfilesAddedToASurfaceStayInPlaceAndComeOffByUndo) {
  CGModel* model = NewDocument();
  CPoints* a = Point(model, 0, 0, 0);
  model->selection->AddObj(a, 1);
  Word("MakeImplicitSurface", {0.0});
  std::vector<CImplicitSurf*> built = Surfaces(model);
  ASSERT_EQ(built.size(), 1u);
  CImplicitSurf* s = built[0];
  ASSERT_EQ(s->sourceCount, 1);
  // Kept as a number, since adding a profile rebuilds the mesh; the later count goes through
  // s->mesh afresh.
  const int32_t vertices = MeshVertexCount(MemHandleDref(s->mesh));
  CPoints* extra = Point(model, 0.15, 0, 0);
  double before[3];
  WorldPoint(extra, before);
  Word("BeginISurf");
  // Clears whatever the first build left selected, so that only the new point is recorded by the
  // next word.
  model->selection->DeselectAll();
  model->selection->AddObj(extra, 1);
  Word("AddSelectedISurfProfiles", {0.1, 1.0}, 1);
  // The surface joins the selection only after the profile is recorded, which makes it the target
  // and not a profile. The point stays selected, because deselecting it would drop it from the
  // pending list.
  model->selection->AddObj(s, 1);
  Word("AddProfilesToISurf");
  ASSERT_EQ(s->sourceCount, 2);
  EXPECT_EQ(extra->parent, s);
  EXPECT_NE(MeshVertexCount(MemHandleDref(s->mesh)), vertices);
  double after[3];
  WorldPoint(extra, after);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k], before[k], 1e-12);
  // This step must take back the addition alone: the surface from the earlier word stays, with its
  // one original profile.
  UndoStep(journal);
  EXPECT_EQ(s->sourceCount, 1);
  EXPECT_EQ(extra->parent, model->objectRoot);
  EXPECT_EQ(Surfaces(model).size(), 1u);
  WorldPoint(extra, after);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k], before[k], 1e-12);
  Word("EndISurf");
}

}  // namespace
