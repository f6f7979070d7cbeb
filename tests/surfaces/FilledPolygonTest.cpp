// A closed path the geometry builder ends as a filled polygon becomes a polygon list
// of one face through its points, added with one undo step; an open path stays a
// polyline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Journal.h"
#include "curves/CPolyline.h"
#include "curves/PolylineTool.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

// Drives the shared polyline tool through a whole path, ends it as a polygon, and inspects the
// object handed back: its tag, its parent and, for a closed path, its mesh and undo behaviour. The
// tool's state outlives a single test, so it is reset on both sides of each one. Object counts are
// taken against the model's root, where the result must land.
class FilledPolygonTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    StartSurfaceObjects();
    ResetPolylineTool();
  }
  // Unwinds SetUp in reverse: documents go before the surface objects quit, because they may still
  // hold a polygon list.
  void TearDown() override {
    ResetPolylineTool();
    DeleteDocuments();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }
  // Needs at least one point, since pts[0] is read unchecked; it goes in through a different call
  // from the rest.
  static BuilderPolylineEnd Build(const std::vector<std::vector<double>>& pts) {
    StartPolylineTool();
    AddPolylineToolPoint(pts[0].data());
    for (size_t i = 1; i < pts.size(); ++i) AddBuilderPolylinePt(pts[i].data());
    return EndBuilderPolygon();
  }
  static int32_t RootChildren(CGModel* model) {
    int32_t n = 0;
    for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next) ++n;
    return n;
  }
};

TEST_F(FilledPolygonTest, AClosedPathBecomesAPolygonListWithItsUndoStep) {
  CGModel* model = NewDocument();
  const int32_t before = RootChildren(model);
  const std::string saved = Save(model);
  // The fifth point repeats the first, which closes the path; only four corners are distinct.
  const std::vector<std::vector<double>> square = {{1, 1, 0}, {3, 1, 0}, {3, 4, 0}, {1, 4, 0}, {1, 1, 0}};
  const BuilderPolylineEnd end = Build(square);
  EXPECT_EQ(end.refused, 0);
  EXPECT_EQ(end.recorded, 1);
  ASSERT_NE(end.made, nullptr);
  ASSERT_EQ(end.made->GetTag(), kTagPolyList);
  EXPECT_EQ(end.made->parent, model->objectRoot);
  EXPECT_EQ(PolylineToolCurve(), nullptr) << "the tool's curve is gone";
  EXPECT_EQ(RootChildren(model), before + 1);
  // One face: -1, the vertices in order, -2, -4.
  auto* list = static_cast<CPolyList*>(end.made);
  void* m = MemHandleDref(list->mesh);
  double *points = nullptr, *normals = nullptr, *params = nullptr, *texture = nullptr;
  int32_t* faces = nullptr;
  GetMeshArrays(m, &points, &normals, &params, &faces, &texture);
  const int32_t n = RecordGet<int32_t>(m, kMeshOffRows);
  // The mesh may or may not store the closing point, so four or more vertices pass and only the
  // first four are compared.
  ASSERT_GE(n, 4);
  for (int32_t i = 0; i < 4; ++i) {
    double w[3];
    list->LocalToWorld(points + 3 * i, w);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(w[k], square[static_cast<size_t>(i)][k], 1e-9) << i << "," << k;
  }
  EXPECT_EQ(faces[0], -1);
  // For a polygon list the columns field holds the face list's length, so the end mark sits at
  // that length minus one.
  EXPECT_EQ(faces[RecordGet<int32_t>(m, kMeshOffColumns) - 1], kFaceListEnd);
  // Undo takes it out again.
  UndoStep(journal);
  EXPECT_EQ(RootChildren(model), before);
  EXPECT_EQ(Save(model).size(), saved.size());
  RedoStep(journal);
  EXPECT_EQ(RootChildren(model), before + 1);
}

TEST_F(FilledPolygonTest, AnOpenPathStaysAPolyline) {
  CGModel* model = NewDocument();
  // The last point (3, 4, 0) differs from the first (1, 1, 0), so the same ending call finds an
  // open path.
  const BuilderPolylineEnd end = Build({{1, 1, 0}, {3, 1, 0}, {3, 4, 0}});
  EXPECT_EQ(end.refused, 0);
  ASSERT_NE(end.made, nullptr);
  EXPECT_EQ(end.made->GetTag(), kTagPolyline);
  EXPECT_EQ(end.made->parent, model->objectRoot);
}

}  // namespace
