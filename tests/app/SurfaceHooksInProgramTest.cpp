// What the surfaces fill in for the layers below them, seen in the started program:
// a lathe's profile turned by a watch link has the lathe built again from it, and
// the undo records reach the fields of patch and polygon surfaces alike.
#include <cstring>
#include <vector>

#include "curves/CCurve.h"
#include "interchange/GeometryBuilder.h"
#include "model/services/SnapTargets.h"
#include "model/editing/UndoRecords.h"
#include "model/views/WatchLinks.h"
#include "surfaces/generated/CLathe.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/app/DocumentProgramTest.h"

namespace {

using SurfaceHooksInProgramTest = DocumentProgramTest;

std::vector<CLathe*> HookLathes(CGModel* model) {
  std::vector<CLathe*> found;
  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
    if (auto* o = dynamic_cast<CLathe*>(c)) found.push_back(o);
  return found;
}

// The bounds the lathe's control grid carries (two corners).
std::vector<double> HookGridBounds(const CLathe* lathe) {
  std::vector<double> box(6, 0.0);
  if (lathe->controlGrid != 0)
    std::memcpy(box.data(), static_cast<const uint8_t*>(MemHandleDref(lathe->controlGrid)) + kPatchOffBounds, 48);
  return box;
}

TEST_F(SurfaceHooksInProgramTest, AProfileTurnedByAWatchLinkRebuildsItsLathe) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              Settle(app);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              CGModel* model = active.model;
              EXPECT_EQ(RunScript("real c[3]; CreateSphere(c, 1.0); c[0] = 4.0; c[2] = 3.0; CreateSphere(c, 0.5);"), 0);
              const std::vector<CLathe*> lathes = HookLathes(model);
              if (lathes.size() != 2u) return 2;
              CLathe* lathe = lathes[0];
              CLathe* target = lathes[1];
              if (lathe->profile == nullptr || !lathe->profile->Held()) return 3;
              const std::vector<double> sphere = HookGridBounds(lathe);
              const MemHandle sphereGrid = lathe->controlGrid;
              CreateWatchLink(lathe->profile, target);
              EXPECT_EQ(WatchLinkCount(), 1);
              // The lathe follows its turned profile at once: a new grid, other bounds.
              EXPECT_NE(lathe->controlGrid, sphereGrid);
              const std::vector<double> turned = HookGridBounds(lathe);
              EXPECT_NE(turned, sphere);
              // The very grid a rebuild from the turned profile makes.
              lathe->Rebuild();
              const std::vector<double> rebuilt = HookGridBounds(lathe);
              for (size_t k = 0; k < rebuilt.size(); ++k) EXPECT_NEAR(turned[k], rebuilt[k], 1e-9) << k;
              return 0;
            }),
            0);
}

TEST_F(SurfaceHooksInProgramTest, UndoRecordsReachPatchAndPolygonSurfaces) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              Settle(app);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              EXPECT_EQ(RunScript("real c[3]; CreateSphere(c, 1.0);"), 0);
              const std::vector<CLathe*> lathes = HookLathes(active.model);
              if (lathes.size() != 1u) return 2;
              CLathe* lathe = lathes[0];
              const SurfaceUndoOps* ops = GetSurfaceUndoOps();
              const TextureSpaceOps* tex = GetTextureSpaceOps();
              if (ops == nullptr || tex == nullptr) return 3;
              // A patch surface keeps its two tolerances where its faceting reads them.
              EXPECT_EQ(ops->settings(lathe), lathe->facetTolerance);
              EXPECT_EQ(ops->flags(lathe), &lathe->surfaceFlags);
              // Any other surface has its own pair, flag word and polygon data.
              auto* list = CObject::New<CPolyList>();
              if (list == nullptr) return 4;
              list->InitGeoObj(nullptr);
              EXPECT_EQ(ops->settings(list), list->settings);
              EXPECT_EQ(ops->flags(list), &list->surfaceFlags);
              EXPECT_EQ(ops->polygonData(list), &list->polygonData);
              // A surface given another texture space takes its coordinates afresh.
              list->SetTexCoordsStale(0);
              EXPECT_EQ(tex->exchange(list, 0), 0u);
              EXPECT_NE(list->texCoordsStale, 0);
              list->Delete();
              // Not a surface: nothing.
              EXPECT_EQ(ops->settings(lathe->profile), nullptr);
              EXPECT_EQ(ops->flags(lathe->profile), nullptr);
              return 0;
            }),
            0);
}

// The snap reaches surfaces (and tells grids apart) and the importers' builder
// makes patch surfaces once the program has started.
TEST_F(SurfaceHooksInProgramTest, SnapAndBuilderReachSurfacesAfterStart) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              Settle(app);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              EXPECT_EQ(RunScript("real c[3]; CreateSphere(c, 1.0);"), 0);
              const std::vector<CLathe*> lathes = HookLathes(active.model);
              if (lathes.size() != 1u) return 2;
              const SnapObjectOps* snap = GetSnapObjectOps();
              if (snap == nullptr) return 3;
              EXPECT_TRUE(snap->isSurface != nullptr && snap->isSurface(lathes[0]) == 1);
              EXPECT_TRUE(snap->isSurface != nullptr && snap->isSurface(lathes[0]->profile) == 0);
              EXPECT_TRUE(snap->isGrid != nullptr && snap->isGrid(lathes[0]) == 0);
              EXPECT_TRUE(snap->pickPoint != nullptr && snap->surfaceEditFrame != nullptr && snap->snapParams != nullptr);
              // The curves' entries stay beside the surfaces'.
              EXPECT_TRUE(snap->isCurve != nullptr && snap->isCurve(lathes[0]->profile) == 1);
              const BuilderSurfaceMaker maker = SetBuilderSurfaceMaker(nullptr);
              EXPECT_NE(maker, nullptr);
              SetBuilderSurfaceMaker(maker);
              return 0;
            }),
            0);
}

}  // namespace
