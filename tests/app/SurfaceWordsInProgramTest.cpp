// Patch surfaces in the started program: a script turns a sphere (a lathe) into a
// plain patch surface and drags one of its control points; each step is one undo
// that gives back the document's very bytes.
#include <cmath>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "model/editing/CGSelect.h"
#include "model/editing/Snapping.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "surfaces/generated/CLathe.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/app/DocumentProgramTest.h"
#include "tests/model/DocumentBytes.h"

namespace {

using SurfaceWordsInProgramTest = DocumentProgramTest;

// Walks only the links directly under objectRoot, so objects nested in groups are not found, and
// the result keeps the chain's order. The cast accepts classes derived from T as well, which is
// why the first test also checks the surface's tag. The vector is a snapshot of borrowed pointers:
// take it again after a script, undo or redo that may swap objects.
template <class T>
std::vector<T*> TopObjectsOf(CGModel* model) {
  std::vector<T*> found;
  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
    if (auto* o = dynamic_cast<T*>(c)) found.push_back(o);
  return found;
}

TEST_F(SurfaceWordsInProgramTest, ASphereBecomesAPatchSurfaceAndAMovedPointUndoesByteForByte) {
  // The lathe's facets came from its own generator: the patch surface is cut again
  // by its own faceting (fixed subdivisions, or a tolerance) before the drag.
  for (const char* faceting : {"ReSubdivideSurfaces(4, 4, 1, 0);", "RefacetSurfaces(0.4, 1, 0, 0);"}) {
    SCOPED_TRACE(faceting);
    // The body returns a number of its own for each missing precondition, because a gtest ASSERT
    // cannot leave a lambda that returns int. The outer comparison with 0 then shows which one
    // stopped the run.
    EXPECT_EQ(Run("", [faceting](Applicat* app) {
                int32_t code = 0;
                app->RunUntilIdle(&code);
                const ActiveDocView active;
                if (!active.Ready()) return 1;
                CGModel* model = active.model;
                EXPECT_EQ(RunScript("real c[3]; CreateSphere(c, 1.0);"), 0);
                const std::vector<CLathe*> lathes = TopObjectsOf<CLathe>(model);
                if (lathes.size() != 1u) return 2;
                CLathe* lathe = lathes[0];
                // The handles are read only after UpdateBounds. A lathe without a grid ends the
                // run with 3, since comparing zero handles below would prove nothing.
                lathe->UpdateBounds();
                const MemHandle latheGrid = lathe->controlGrid;
                if (latheGrid == 0) return 3;
                const MemHandle latheMesh = lathe->facetMesh;
                // The lathe is selected before the snapshot, so the bytes compared after the undo
                // already include whatever the selection adds to them.
                model->selection->SetSelectedObj(lathe, 0);
                const std::string sphere = SaveDocumentBytes(model);

                EXPECT_EQ(RunScript("ChangeSurfLevel();"), 0);
                const std::vector<CPatchSurf*> surfaces = TopObjectsOf<CPatchSurf>(model);
                if (surfaces.size() != 1u) return 4;
                CPatchSurf* surf = surfaces[0];
                // A plain surface in the lathe's place holds the lathe's very grid.
                EXPECT_EQ(surf->GetTag(), kTagPatchSurf);
                // Handles are compared here, not contents: the conversion must hand over the
                // lathe's grid and mesh instead of copying them. The lathe is still read through
                // its old pointer, so it has to be unlinked and kept alive, holding some other
                // grid, until the undo gives it the first handle back.
                EXPECT_EQ(surf->controlGrid, latheGrid);
                EXPECT_EQ(surf->facetMesh, latheMesh);
                EXPECT_EQ(lathe->parent, nullptr);
                EXPECT_NE(lathe->controlGrid, latheGrid);
                EXPECT_EQ(model->selection->GetSelectedObj(0), surf);
                const std::string converted = SaveDocumentBytes(model);
                UndoStep(CurrentJournal());
                EXPECT_TRUE(SaveDocumentBytes(model) == sphere) << "undo gives the lathe back";
                EXPECT_EQ(lathe->controlGrid, latheGrid);
                RedoStep(CurrentJournal());
                // Reading through the old pointer needs the redo to bring back the same surface
                // object, not to build another one. The rest of the test goes on using it.
                EXPECT_EQ(surf->controlGrid, latheGrid);
                EXPECT_TRUE(SaveDocumentBytes(model) == converted) << "redo makes the surface again";

                // A corner on the equator, opened for point editing and selected alone;
                // the script's drag moves it half an inch (36 points) along x.
                const int32_t index = 6;
                double before[3], after[3], world[3], movedWorld[3];
                EXPECT_EQ(surf->GetControlPoint(before, index), 1);
                // The drag is given in world space, so the point is converted before and after it
                // and the two world positions are compared.
                surf->LocalToWorld(before, world);
                // The sphere has radius 1.0, and a patch's corner lies on the surface while its
                // inner control points generally do not. The distance therefore confirms that the
                // index names a corner.
                EXPECT_NEAR(std::hypot(world[0], world[1], world[2]), 1.0, 1e-9) << "a corner lies on the sphere";
                model->selection->SetSelectedObj(surf, 0);
                // Kept so that the check after the script can tell a newly cut mesh from the one
                // taken over from the lathe.
                const MemHandle lathesFacets = surf->facetMesh;
                EXPECT_EQ(RunScript(std::string(faceting) + " SetSelectOpen(1);"), 0);
                EXPECT_NE(surf->facetMesh, lathesFacets);
                EXPECT_EQ(surf->open, 1);
                // Taken after the faceting and the opening, so that the single undo below has only
                // the drag to take back. It also comes before the point is selected, so selecting
                // a point must leave no difference in the bytes once the drag is undone.
                const std::string unmoved = SaveDocumentBytes(model);
                model->selection->SelectPart(surf, kPatchPointKind, index, 0);
                EXPECT_EQ(RunScript("real v[3]; v[0] = 36.0; ApplyIdent(); ApplyTranslation(v); ApplyBegin(); "
                                    "ApplyDeltaSelect(1); ApplyEnd();"),
                          0);
                EXPECT_EQ(surf->GetControlPoint(after, index), 1);
                surf->LocalToWorld(after, movedWorld);
                // There are 72 points to an inch, so 36.0 in the script becomes 36 / 72 = 0.5 in
                // world units.
                EXPECT_NEAR(movedWorld[0] - world[0], 0.5, 1e-9);
                EXPECT_NEAR(movedWorld[1] - world[1], 0.0, 1e-9);
                EXPECT_NEAR(movedWorld[2] - world[2], 0.0, 1e-9);
                const std::string moved = SaveDocumentBytes(model);
                // Without this check, a drag that changed nothing would pass the undo and redo
                // comparisons as well.
                EXPECT_FALSE(moved == unmoved);
                UndoStep(CurrentJournal());
                EXPECT_TRUE(SaveDocumentBytes(model) == unmoved) << "undo puts the point back";
                RedoStep(CurrentJournal());
                EXPECT_TRUE(SaveDocumentBytes(model) == moved) << "redo moves it again";
                return 0;
              }),
              0);
  }
}

// The point words on a patch surface: a snap inside a patch gives the surface a
// new patch boundary each way, a snap on a joint takes its boundaries out; each is
// one undo step that gives back the document's bytes.
TEST_F(SurfaceWordsInProgramTest, PointWordsSplitAndMergePatchesOfASurfaceWithOneUndoEach) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              CGModel* model = active.model;
              EXPECT_EQ(RunScript("real c[3]; CreateSphere(c, 1.0);"), 0);
              const std::vector<CLathe*> lathes = TopObjectsOf<CLathe>(model);
              if (lathes.size() != 1u) return 2;
              model->selection->SetSelectedObj(lathes[0], 0);
              EXPECT_EQ(RunScript("ChangeSurfLevel();"), 0);
              std::vector<CPatchSurf*> surfaces = TopObjectsOf<CPatchSurf>(model);
              if (surfaces.size() != 1u) return 3;
              // Gives the grid's rows and columns, widened from the 16-bit fields to match the
              // pairs of int they are compared with.
              auto shape = [](CPatchSurf* s) {
                const void* g = MemHandleDref(s->controlGrid);
                return std::pair<int32_t, int32_t>(RecordGet<int16_t>(g, kPatchOffRows),
                                                   RecordGet<int16_t>(g, kPatchOffColumns));
              };
              const std::pair<int32_t, int32_t> was = shape(surfaces[0]);
              // Sets up by hand the snap that the pointer would have made, because the script
              // words used below take no arguments. Both the snap point and the first entry of the
              // snap set are filled, and index and kind tell a place inside a patch from an
              // existing joint.
              auto snapOn = [](CPatchSurf* s, double u, double v, int32_t index, int16_t kind) {
                double p[3];
                s->EvalPoint(u, v, p);
                SetSnapPoint(p);
                int32_t count = 0;
                SnapRecord* set = CurrentSnapSet(&count);
                set[0].object = s;
                set[0].t = u;
                set[0].v = v;
                set[0].index = index;
                set[0].kind = kind;
                set[0].surface = 1;
              };
              // Inside a patch both ways, away from the poles.
              const void* g0 = MemHandleDref(surfaces[0]->controlGrid);
              const int32_t pu = PatchCountU(g0), pv = PatchCountV(g0);
              // Adding a half to a whole patch number keeps the place midway between two
              // boundaries, whatever the count. With 4 patches, 4 / 2 + 0.5 = 2.5, and 2.5 / 4 =
              // 0.625, the middle of the third patch.
              const double u = (pu / 2 + 0.5) / pu, v = (pv / 2 + 0.5) / pv;
              snapOn(surfaces[0], u, v, 0, kSnapOnObject);
              const std::string before = SaveDocumentBytes(model);
              EXPECT_EQ(RunScript("long r; r = AddControlPoint();"), 0);
              surfaces = TopObjectsOf<CPatchSurf>(model);
              if (surfaces.size() != 1u) return 4;
              // Neighbouring patches share an edge row, so one more patch each way adds three rows
              // and three columns: a grid of 7 by 13 would become 10 by 16.
              EXPECT_EQ(shape(surfaces[0]), std::make_pair(was.first + 3, was.second + 3));
              // Read straight after the split, while the surface still has the new joint picked.
              // The removal further down names the joint by this index.
              const int32_t joint = surfaces[0]->picked[1];
              const std::string split = SaveDocumentBytes(model);
              UndoStep(CurrentJournal());
              EXPECT_TRUE(SaveDocumentBytes(model) == before) << "undo gives the surface back";
              RedoStep(CurrentJournal());
              EXPECT_TRUE(SaveDocumentBytes(model) == split) << "redo splits it again";

              // Looked up again, because undo and redo may have put another object in the
              // surface's place.
              surfaces = TopObjectsOf<CPatchSurf>(model);
              if (surfaces.size() != 1u) return 5;
              snapOn(surfaces[0], u, v, joint, kSnapVertex);
              EXPECT_EQ(RunScript("long r; r = RemoveControlPoint();"), 0);
              surfaces = TopObjectsOf<CPatchSurf>(model);
              if (surfaces.size() != 1u) return 6;
              // Only the grid's size is compared with the start, not the bytes: the merge has to
              // restore the number of patches, while the exact return to an earlier state is asked
              // of undo alone.
              EXPECT_EQ(shape(surfaces[0]), was);
              UndoStep(CurrentJournal());
              EXPECT_TRUE(SaveDocumentBytes(model) == split) << "undo puts the boundaries back";
              return 0;
            }),
            0);
}

}  // namespace
