// The split tree of boxes and the halving intersection of cubic curves with faceted
// surfaces, against brute force and crossings worked out by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "curves/CurveData.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "surfaces/trims/CurveMeshIntersect.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/trims/SplitTree.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/surfaces/SurfaceTestSupport.h"

namespace {

struct TreeVisit {
  SplitTree* tree = nullptr;
  std::vector<int32_t> seen;
  std::vector<std::vector<double>>* boxes = nullptr;
  bool removeSelf = false;
};

void RecordTreeItem(int32_t item, void* user) {
  auto& v = *static_cast<TreeVisit*>(user);
  v.seen.push_back(item);
  if (v.removeSelf) v.tree->SplitTreeRemove(item, (*v.boxes)[item].data());
}

class SplitTreeTest : public SurfaceLibraryTest {
 protected:
  void TearDown() override {
    if (tree != nullptr) DeleteSplitTree(tree);
    SurfaceLibraryTest::TearDown();
  }
  SplitTree* Tree(int32_t depth, int32_t capacity) {
    tree = NewSplitTree();
    const double bounds[6] = {0, 0, 0, 16, 16, 16};
    tree->SplitTreeInit(3, bounds, depth, capacity);
    return tree;
  }
  SplitTree* tree = nullptr;
};

TEST_F(SplitTreeTest, AStraddlingBoxStaysAtTheRootAndEveryQueryMeetsIt) {
  Tree(10, 10);
  const double across[6] = {7, 1, 1, 9, 2, 2};  // cuts x = 8
  tree->SplitTreeInsert(42, across);
  const SplitTreeNode* root = tree->Node(tree->root);
  ASSERT_GE(root->firstBucket, 0);
  EXPECT_EQ(tree->Bucket(root->firstBucket)->items[0], 42);
  // A box touching the split within the tolerance stays there too.
  const double touching[6] = {8.0000001, 3, 3, 9, 4, 4};
  tree->SplitTreeInsert(7, touching);
  EXPECT_EQ(tree->Bucket(root->firstBucket)->count, 2);
  TreeVisit v;
  const double far[6] = {15, 15, 15, 16, 16, 16};
  tree->SplitTreeQuery(far, &RecordTreeItem, &v);
  EXPECT_EQ(v.seen, (std::vector<int32_t>{42, 7}));
}

TEST_F(SplitTreeTest, AFullBucketChainsASecondAndDepthBoundsTheDescent) {
  Tree(10, 10);
  const double across[6] = {7, 1, 1, 9, 2, 2};
  for (int32_t i = 0; i < 11; ++i) tree->SplitTreeInsert(i, across);
  const SplitTreeBucket* first = tree->Bucket(tree->Node(tree->root)->firstBucket);
  EXPECT_EQ(first->count, 10);
  ASSERT_GE(first->next, 0);
  EXPECT_EQ(tree->Bucket(first->next)->items[0], 10);
  EXPECT_EQ(tree->Bucket(first->next)->previous, first->self);
  DeleteSplitTree(tree);
  // Depth 2: a tiny box stops at level 2.
  Tree(2, 10);
  const double tiny[6] = {1, 1, 1, 1.01, 1.01, 1.01};
  tree->SplitTreeInsert(5, tiny);
  const SplitTreeNode* low = tree->Node(tree->Node(tree->root)->low);
  ASSERT_NE(low, nullptr);
  EXPECT_EQ(low->level, 2);
  EXPECT_EQ(low->low, -1);
  ASSERT_GE(low->firstBucket, 0);
  EXPECT_EQ(tree->Bucket(low->firstBucket)->items[0], 5);
  DeleteSplitTree(tree);
  // Depth 15: a box that would need level 15 is not stored at all.
  Tree(15, 10);
  const double speck[6] = {1, 1, 1, 1 + 1e-9, 1 + 1e-9, 1 + 1e-9};
  tree->SplitTreeInsert(9, speck);
  TreeVisit v;
  tree->SplitTreeForEach(&RecordTreeItem, &v);
  EXPECT_TRUE(v.seen.empty());
}

TEST_F(SplitTreeTest, QueriesMeetEveryOverlappingBoxEvenWhileTheCallbackRemovesItems) {
  Tree(10, 10);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> at(0, 15), size(0.01, 3);
  std::vector<std::vector<double>> boxes;
  for (int32_t i = 0; i < 300; ++i) {
    const double x = at(random), y = at(random), z = at(random);
    boxes.push_back({x, y, z, x + size(random), y + size(random), z + size(random)});
    tree->SplitTreeInsert(i, boxes.back().data());
  }
  auto overlaps = [](const std::vector<double>& a, const double* b) {
    for (int c = 0; c < 3; ++c)
      if (a[c] > b[c + 3] || a[c + 3] < b[c]) return false;
    return true;
  };
  for (int32_t q = 0; q < 20; ++q) {
    const double x = at(random), y = at(random), z = at(random);
    const double box[6] = {x, y, z, x + 2, y + 2, z + 2};
    TreeVisit v;
    tree->SplitTreeQuery(box, &RecordTreeItem, &v);
    const std::set<int32_t> seen(v.seen.begin(), v.seen.end());
    EXPECT_EQ(seen.size(), v.seen.size()) << "an item came twice";
    for (int32_t i = 0; i < 300; ++i)
      if (overlaps(boxes[i], box)) {
        EXPECT_TRUE(seen.count(i)) << "query " << q << " missed " << i;
      }
  }
  // Every item removed by the callback of a whole-space query is handed over once.
  TreeVisit v;
  v.tree = tree;
  v.boxes = &boxes;
  v.removeSelf = true;
  const double all[6] = {0, 0, 0, 16, 16, 16};
  tree->SplitTreeQuery(all, &RecordTreeItem, &v);
  std::vector<int32_t> sorted = v.seen;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(sorted.size(), 300u);
  for (int32_t i = 0; i < 300; ++i) EXPECT_EQ(sorted[i], i);
  TreeVisit after;
  tree->SplitTreeForEach(&RecordTreeItem, &after);
  EXPECT_TRUE(after.seen.empty());
}

TEST_F(SplitTreeTest, ADimensionCountOutsideOneToThreeIsRefused) {
  for (int32_t d : {0, 4}) {
    SplitTree* t = NewSplitTree();
    const double bounds[6] = {0, 0, 0, 1, 1, 1};
    t->SplitTreeInit(d, bounds, 10, 10);
    ErrRecord r{};
    ASSERT_NE(ErrGet(kErrTools, &r), 0);
    EXPECT_EQ(r.code, kSplitTreeErrDimensions);
    ResetErrorHandler(kErrTools);
    t->SplitTreeInsert(1, bounds);  // an unset tree ignores it
    DeleteSplitTree(t);
  }
}

// ---- Curves through meshes ----

class CurveMeshTest : public SurfaceLibraryTest {
 protected:
  void TearDown() override {
    for (MemHandle h : handles) MemHandleRelease(h);
    SurfaceLibraryTest::TearDown();
  }
  // One cubic segment with the given control points.
  CurveData Cubic(const std::vector<patch_samples::P3>& p) {
    const int32_t n = static_cast<int32_t>(p.size());
    const MemHandle h = MemNewHandle(CurveDataSize(n, 3));
    handles.push_back(h);
    std::memset(MemHandleDref(h), 0, static_cast<size_t>(CurveDataSize(n, 3)));
    CurveData rec(MemHandleDref(h));
    rec.SetDegree(3);
    rec.SetCount(n);
    rec.SetDimension(3);
    for (int32_t i = 0; i < n; ++i) {
      rec.Point(i)[0] = p[i].x;
      rec.Point(i)[1] = p[i].y;
      rec.Point(i)[2] = p[i].z;
    }
    return rec;
  }
  // A flat grid of rows x columns points at unit spacing in z = 0.
  void* FlatGrid(int32_t rows, int32_t columns) {
    const MemHandle h = NewGridMesh(kMeshPoints, 0, rows, columns);
    handles.push_back(h);
    void* g = MemHandleDref(h);
    double* pts = GetMeshPoints(g);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        double* p = pts + 3 * (r * columns + c);
        p[0] = c;
        p[1] = r;
        p[2] = 0;
      }
    return g;
  }
  std::vector<MemHandle> handles;
};

TEST_F(CurveMeshTest, AStraightCurveCrossesAGridCellWhereTheHandSays) {
  void* grid = FlatGrid(4, 4);
  // From (1.3, 2.6, -1) to (1.6, 1.7, 2): z = 0 a third of the way.
  const CurveData line = Cubic({{1.3, 2.6, -1}, {1.4, 2.3, 0}, {1.5, 2.0, 1}, {1.6, 1.7, 2}});
  double p[3] = {9, 9, 9}, t = -1;
  ASSERT_EQ(IntersectCurveGridMesh(line, 0.0, grid, p, &t), 1);
  EXPECT_NEAR(t, 1.0 / 3.0, 1e-9);
  EXPECT_NEAR(p[0], 1.4, 1e-9);
  EXPECT_NEAR(p[1], 2.3, 1e-9);
  EXPECT_NEAR(p[2], 0.0, 1e-9);
  // Far from the mesh: no crossing, the outputs untouched.
  const CurveData away = Cubic({{10, 10, -1}, {10, 10, 0}, {10, 10, 1}, {10, 10, 2}});
  p[0] = 9;
  t = -1;
  EXPECT_EQ(IntersectCurveGridMesh(away, 0.0, grid, p, &t), 0);
  EXPECT_EQ(t, -1.0);
  EXPECT_EQ(p[0], 9.0);
  // Lying in the grid's plane: no crossing is reported for it.
  const CurveData flat = Cubic({{0.5, 0.5, 0}, {1, 0.5, 0}, {1.5, 0.5, 0}, {2, 0.5, 0}});
  EXPECT_EQ(IntersectCurveGridMesh(flat, 0.0, grid, p, &t), 0);
}

TEST_F(CurveMeshTest, ACurveThroughACellTwiceGivesTheCrossingNearestTheHint) {
  void* grid = FlatGrid(3, 3);
  // z(t) = 1 - 6t + 6t^2 is zero at t = (3 -+ sqrt 3) / 6.
  const CurveData dip = Cubic({{0.2, 0.5, 1}, {0.5, 0.5, -1}, {0.8, 0.5, -1}, {1.1, 0.5, 1}});
  const double first = (3 - std::sqrt(3.0)) / 6, second = (3 + std::sqrt(3.0)) / 6;
  double t = -1, p[3];
  ASSERT_EQ(IntersectCurveGridMesh(dip, 0.0, grid, p, &t), 1);
  EXPECT_NEAR(t, first, 1e-9);
  EXPECT_NEAR(p[0], 0.2 + 0.9 * first, 1e-9);
  ASSERT_EQ(IntersectCurveGridMesh(dip, 1.0, grid, nullptr, &t), 1);
  EXPECT_NEAR(t, second, 1e-9);
}

TEST_F(CurveMeshTest, TrianglesMeetTheCurveOnTheirSharedEdgeButNotWhenDegenerate) {
  // Vertices 0..3 of the unit square in z = 0 and three points on one line; faces:
  // (0, 1, 2), (0, 2, 3), a degenerate (4, 6, 5) and a face with a -3 marker.
  const int32_t faces[] = {-1, 0, 1, 2, -2, -1, 0, 2, 3, -2, -1, 4, 6, 5, -2, -1, 0, 1, 3, -3, 1, 2, 3, -2, -4};
  const int32_t length = static_cast<int32_t>(sizeof faces / sizeof faces[0]);
  const double pts[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 2, 1, 3, 3, 2, 2.5, 2.5, 1.5};
  const MemHandle h = NewPolyMesh(kMeshPoints, 7, length);
  handles.push_back(h);
  void* mesh = MemHandleDref(h);
  std::memcpy(GetMeshPoints(mesh), pts, sizeof pts);
  std::memcpy(GetMeshFaceList(mesh), faces, sizeof faces);
  // Straight down through (0.5, 0.5), on the diagonal both triangles share.
  const CurveData down = Cubic({{0.5, 0.5, 1}, {0.5, 0.5, 0.5}, {0.5, 0.5, 0}, {0.5, 0.5, -0.5}});
  double t = -1, p[3];
  ASSERT_EQ(IntersectCurveFaceMesh(down, 0.0, mesh, p, &t), 1);
  EXPECT_NEAR(t, 2.0 / 3.0, 1e-9);
  EXPECT_NEAR(p[2], 0.0, 1e-9);
  // Through the degenerate face's line only (outside the square): nothing.
  const CurveData past = Cubic({{2.5, 2.5, 0}, {2.5, 2.5, 1}, {2.5, 2.5, 2}, {2.5, 2.5, 3}});
  EXPECT_EQ(IntersectCurveFaceMesh(past, 0.0, mesh, p, &t), 0);
}

}  // namespace
