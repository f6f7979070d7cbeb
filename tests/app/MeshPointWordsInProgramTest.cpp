// The point words on the two mesh objects in the started program: a snap inside a
// vertex grid's cell gives it a row and a column (only one on a cell line), at the
// places the cell's corners give; a snap on a grid point takes its row and column
// out; a polygon list takes a point into the picked face. Each is one undo step that
// gives back the document's very bytes.
#include <cstring>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "model/editing/CGSelect.h"
#include "model/editing/Snapping.h"
#include "platform/korvath/Errors.h"
#include "script/Intrprt.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/app/DocumentProgramTest.h"
#include "tests/model/DocumentBytes.h"

namespace {

using MeshPointWordsInProgramTest = DocumentProgramTest;

// The top objects of one kind, in the document's order.
template <class T>
std::vector<T*> MeshWordsTopObjects(CGModel* model) {
  std::vector<T*> found;
  for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
    if (auto* o = dynamic_cast<T*>(c)) found.push_back(o);
  return found;
}

// A 3 x 3 grid, point (r, c) at (c, r, r c / 10).
CPolyMesh* MeshWordsGrid(CGModel* model) {
  auto* m = CObject::New<CPolyMesh>();
  m->InitGeoObj(model->objectRoot);
  const MemHandle g = NewGridMesh(kMeshPoints, 0, 3, 3);
  double* p = nullptr;
  GetGridMeshArrays(MemHandleDref(g), &p, nullptr, nullptr, nullptr);
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c) {
      p[3 * (r * 3 + c)] = c;
      p[3 * (r * 3 + c) + 1] = r;
      p[3 * (r * 3 + c) + 2] = r * c / 10.0;
    }
  m->AttachGrid(g);
  return m;
}

// The snap the point words read: the object, (u, v) or a face offset, the hit index.
void MeshWordsSnap(CGObj* object, const double* world, double u, double v, int32_t index, int16_t kind) {
  SetSnapPoint(world);
  int32_t count = 0;
  SnapRecord* set = CurrentSnapSet(&count);
  set[0].object = object;
  set[0].t = u;
  set[0].v = v;
  set[0].index = index;
  set[0].kind = kind;
  set[0].surface = 1;
}

TEST_F(MeshPointWordsInProgramTest, GridRowsAndColumnsComeAndGoWithOneUndoEach) {
  struct Case {
    double u, v;
    int32_t rows, columns, selected;
    double point[3];
    int32_t rowsLeft, columnsLeft;  // after the new point's row and column are taken out
  };
  // u = 0.1 is a fifth into the first row cell, v = 0.8 three fifths into the second
  // column cell; u = 0.5 lies on row 1 and v = 0.5 on column 1.
  const Case cases[] = {
      {0.1, 0.8, 4, 4, 1 * 4 + 2, {1.6, 0.2, 0.032}, 3, 3},
      // On a line the point's row (or column) is an old one, and it goes as well.
      {0.5, 0.8, 3, 4, 1 * 4 + 2, {1.6, 1.0, 0.16}, 2, 3},
      {0.1, 0.5, 4, 3, 1 * 3 + 1, {1.0, 0.2, 0.02}, 3, 2},
  };
  EXPECT_EQ(Run("", [&cases](Applicat* app) {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              CGModel* model = active.model;
              MeshWordsGrid(model);
              const std::string before = SaveDocumentBytes(model);
              for (const Case& k : cases) {
                SCOPED_TRACE(k.u * 10 + k.v);
                std::vector<CPolyMesh*> grids = MeshWordsTopObjects<CPolyMesh>(model);
                if (grids.size() != 1u) return 2;
                double world[3];
                grids[0]->EvalPoint(k.u, k.v, world);
                MeshWordsSnap(grids[0], world, k.u, k.v, -1, kSnapOnObject);
                EXPECT_EQ(RunScript("long r; r = AddControlPoint();"), 0);
                grids = MeshWordsTopObjects<CPolyMesh>(model);
                if (grids.size() != 1u) return 3;
                CPolyMesh* g = grids[0];
                EXPECT_EQ(g->Rows(), k.rows);
                EXPECT_EQ(g->Columns(), k.columns);
                EXPECT_EQ(g->selectedPoint, k.selected);
                double p[3];
                EXPECT_EQ(g->GetVertex(p, k.selected), 1);
                for (int a = 0; a < 3; ++a) EXPECT_NEAR(p[a], k.point[a], 1e-12) << a;
                const std::string grown = SaveDocumentBytes(model);
                UndoStep(CurrentJournal());
                EXPECT_TRUE(SaveDocumentBytes(model) == before) << "undo gives the grid back";
                RedoStep(CurrentJournal());
                EXPECT_TRUE(SaveDocumentBytes(model) == grown) << "redo grows it again";

                // The new point's row and column go again: with both new, the old
                // points come back.
                grids = MeshWordsTopObjects<CPolyMesh>(model);
                grids[0]->SetObjOpen(1);
                const std::string opened = SaveDocumentBytes(model);
                MeshWordsSnap(grids[0], world, k.u, k.v, k.selected, kSnapVertex);
                EXPECT_EQ(RunScript("long r; r = RemoveControlPoint();"), 0);
                grids = MeshWordsTopObjects<CPolyMesh>(model);
                if (grids.size() != 1u) return 4;
                EXPECT_EQ(grids[0]->Rows(), k.rowsLeft);
                EXPECT_EQ(grids[0]->Columns(), k.columnsLeft);
                for (int32_t i = 0; i < 9 && k.rowsLeft == 3 && k.columnsLeft == 3; ++i) {
                  EXPECT_EQ(grids[0]->GetVertex(p, i), 1);
                  EXPECT_EQ(p[0], i % 3) << i;
                  EXPECT_EQ(p[1], i / 3) << i;
                  EXPECT_DOUBLE_EQ(p[2], (i / 3) * (i % 3) / 10.0) << i;
                }
                UndoStep(CurrentJournal());
                EXPECT_TRUE(SaveDocumentBytes(model) == opened) << "undo puts the row and column back";
                UndoStep(CurrentJournal());
                EXPECT_TRUE(SaveDocumentBytes(model) == before) << "and the first undo the grid";
              }
              return 0;
            }),
            0);
}

TEST_F(MeshPointWordsInProgramTest, APointGoesIntoAPickedFaceOfAPolygonList) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              int32_t code = 0;
              app->RunUntilIdle(&code);
              const ActiveDocView active;
              if (!active.Ready()) return 1;
              CGModel* model = active.model;
              auto* l = CObject::New<CPolyList>();
              l->InitGeoObj(model->objectRoot);
              const int32_t faces[] = {kFaceContour, 0, 1, 2, 3, kFaceEnd, kFaceListEnd};
              const double corners[4][3] = {{-80, -80, 0}, {80, -80, 0}, {80, 80, 0}, {-80, 80, 0}};
              const MemHandle h = NewPolyMesh(kMeshPoints, 4, 7);
              double* p = nullptr;
              int32_t* f = nullptr;
              GetMeshArrays(MemHandleDref(h), &p, nullptr, nullptr, &f, nullptr);
              std::memcpy(p, corners, sizeof corners);
              std::memcpy(f, faces, sizeof faces);
              l->AttachMesh(h);
              const std::string before = SaveDocumentBytes(model);
              const double world[3] = {10, -20, 0};
              MeshWordsSnap(l, world, 0.01, 0.0, -1, kSnapOnObject);
              EXPECT_EQ(RunScript("long r; r = AddControlPoint();"), 0);
              const std::vector<CPolyList*> lists = MeshWordsTopObjects<CPolyList>(model);
              if (lists.size() != 1u) return 2;
              EXPECT_EQ(lists[0]->VertexCount(), 5);
              EXPECT_EQ(lists[0]->CountPolygons(), 4);
              double q[3];
              EXPECT_EQ(lists[0]->GetVertex(q, 4), 1);
              EXPECT_EQ(q[0], 10.0);
              EXPECT_EQ(q[1], -20.0);
              const std::string after = SaveDocumentBytes(model);
              UndoStep(CurrentJournal());
              EXPECT_TRUE(SaveDocumentBytes(model) == before) << "undo gives the quad back";
              RedoStep(CurrentJournal());
              EXPECT_TRUE(SaveDocumentBytes(model) == after);
              return 0;
            }),
            0);
}

}  // namespace
