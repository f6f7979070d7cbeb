// The two mesh objects in a document: the vertex grid (counts, rows and columns
// removed and inserted, decimation for drawing, bounds through a matrix, streamed
// byte for byte, damaged records refused) and the polygon list (the face list's end
// repaired, uv without normals streamed, faces sent as paths, damaged face lists
// refused, a point inserted into a picked face).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/DriverTable.h"
#include "core/LinkStream.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/objects/Layers.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Vect.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/deform/Deformation.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/patches/PatchPointWords.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

class MeshObjectsTest : public CurveDocumentTest {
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

  // A grid whose point (r, c) is (c, r, r c / 10), with normals and uv on ask.
  static CPolyMesh* Grid(TNode* parent, int32_t rows, int32_t columns, int32_t options, int32_t flags = kMeshPoints) {
    auto* m = CObject::New<CPolyMesh>();
    m->InitGeoObj(parent);
    const MemHandle g = NewGridMesh(flags, options, rows, columns);
    double *p = nullptr, *n = nullptr, *uv = nullptr;
    GetGridMeshArrays(MemHandleDref(g), &p, &n, &uv, nullptr);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        const int32_t i = r * columns + c;
        p[3 * i] = c;
        p[3 * i + 1] = r;
        p[3 * i + 2] = r * c / 10.0;
        if (n != nullptr) n[3 * i + 2] = 1.0;
        if (uv != nullptr) {
          uv[2 * i] = r * 0.25;
          uv[2 * i + 1] = c * 0.125;
        }
      }
    m->AttachGrid(g);
    return m;
  }
  static CPolyList* List(TNode* parent, const std::vector<std::vector<double>>& points,
                         const std::vector<int32_t>& faces, int32_t flags = kMeshPoints) {
    auto* l = CObject::New<CPolyList>();
    l->InitGeoObj(parent);
    const auto n = static_cast<int32_t>(points.size()), m = static_cast<int32_t>(faces.size());
    const MemHandle h = NewPolyMesh(flags, n, m);
    double *p = nullptr, *uv = nullptr;
    int32_t* f = nullptr;
    GetMeshArrays(MemHandleDref(h), &p, nullptr, &uv, &f, nullptr);
    for (int32_t i = 0; i < n; ++i) {
      for (int k = 0; k < 3; ++k) p[3 * i + k] = points[i][k];
      if (uv != nullptr) {
        uv[2 * i] = 0.5 * i;
        uv[2 * i + 1] = 1.0 - 0.25 * i;
      }
    }
    std::memcpy(f, faces.data(), faces.size() * 4);
    l->AttachMesh(h);
    return l;
  }
  static std::string Written(CGObj* o) {
    const int32_t s = NewStream(kStreamMemory);
    SetOutputStream(s);
    EXPECT_EQ(o->Write(0), 0);
    SetOutputStream(-1);
    int32_t length = 0;
    const uint8_t* data = GetStreamData(s, &length);
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    ReleaseStream(s);
    return bytes;
  }
  static int32_t ReadFrom(CGObj* o, const std::string& bytes) {
    const int32_t in = NewStream(kStreamMemory);
    MemHandle h = MemNewHandle(static_cast<int32_t>(bytes.size()));
    std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
    SetStreamBuffer(in, h);
    SetStreamLength(in, static_cast<int64_t>(bytes.size()));
    SetStreamAttribute(in, kStreamAttrVersion, kLinkStreamVersion);
    SetCurrentStreamVersion(kLinkStreamVersion);
    SetInputStream(in);
    const int32_t result = o->Read(0);
    SetInputStream(-1);
    ReleaseStream(in);
    return result;
  }
  static std::vector<int32_t> Faces(CPolyList* l) {
    void* r = MemHandleDref(l->mesh);
    const int32_t* f = GetMeshFaceList(r);
    return std::vector<int32_t>(f, f + MeshFaceListLength(r));
  }
  static void ClearErrors() {
    ResetErrorHandler(kErrStreamIO);
    ResetErrorHandler(kErrModel);
    ResetErrorHandler(kErrMemory);
    ResetErrorHandler(kErrTools);
  }
};

// ---- Vertex grid ----

// New takes a mesh's block uncleared, trusting its implicit constructor to clear the
// whole object: a mesh made over dirty memory comes out byte for byte as one made
// over clean memory.
TEST_F(MeshObjectsTest, AMeshClearsItsOwnBlock) {
  static_assert(kClearsItsBlock<CPolyMesh>);
  void* dirty = MemNewPtrUncleared(sizeof(CPolyMesh));
  void* clean = MemNewPtr(sizeof(CPolyMesh));
  ASSERT_NE(dirty, nullptr);
  ASSERT_NE(clean, nullptr);
  std::memset(dirty, 0xA5, sizeof(CPolyMesh));
  auto* fromDirty = ::new (dirty) CPolyMesh();
  auto* fromClean = ::new (clean) CPolyMesh();
  EXPECT_EQ(std::memcmp(dirty, clean, sizeof(CPolyMesh)), 0);
  fromDirty->Delete();
  fromClean->Delete();
}

TEST_F(MeshObjectsTest, GridCountsFollowTheOptions) {
  struct Case {
    int32_t rows, columns, options, polygons, vertices;
  } cases[] = {
      {4, 5, 0, 24, 20},
      {4, 5, kGridStartCap | kGridEndCap, 26, 20},  // one triangle fan counted per cap
      {4, 5, kGridRowsClosed, 32, 20},              // the closing quad of each row
      {4, 5, kGridRowsClosed | kGridSeamTwice, 24, 16},
      {1, 5, 0, 0, 5},
  };
  CGModel* model = NewDocument();
  for (const Case& c : cases) {
    CPolyMesh* m = Grid(model->objectRoot, c.rows, c.columns, c.options);
    EXPECT_EQ(m->CountPolygons(), c.polygons) << c.rows << "x" << c.columns << " options " << c.options;
    EXPECT_EQ(m->VertexCount(), c.vertices) << c.options;
    EXPECT_EQ(m->GetAttributeCode(kMeshAttrVertex), c.vertices);
  }
}

TEST_F(MeshObjectsTest, RemovingAPointTakesItsRowAndColumnWhereTheyMayGo) {
  CGModel* model = NewDocument();
  pBeeperReset();
  // 3 x 3, centre: row 1 and column 1 go.
  CPolyMesh* m = Grid(model->objectRoot, 3, 3, 0);
  m->SetObjOpen(1);
  EXPECT_EQ(m->RemoveControlPoint(4), 1);
  ASSERT_EQ(m->Rows(), 2);
  ASSERT_EQ(m->Columns(), 2);
  const double corners[4][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}};
  for (int i = 0; i < 4; ++i) {
    double p[3];
    ASSERT_EQ(m->GetVertex(p, i), 1);
    EXPECT_EQ(p[0], corners[i][0]);
    EXPECT_EQ(p[1], corners[i][1]);
  }
  // A corner of a grid without options: neither may go.
  CPolyMesh* n = Grid(model->objectRoot, 3, 3, 0);
  n->SetObjOpen(1);
  EXPECT_EQ(n->RemoveControlPoint(0), 0);
  EXPECT_EQ(n->Rows(), 3);
  EXPECT_EQ(pBeeperCount(), 1);
  // Closed rows with the seam twice: the first column goes, the first row stays, and
  // the seam is no longer stored twice.
  CPolyMesh* s = Grid(model->objectRoot, 3, 4, kGridRowsClosed | kGridSeamTwice);
  s->SetObjOpen(1);
  EXPECT_EQ(s->RemoveControlPoint(0), 1);
  EXPECT_EQ(s->Rows(), 3);
  EXPECT_EQ(s->Columns(), 3);
  EXPECT_EQ(s->Options(), kGridRowsClosed);
  double p[3];
  s->GetVertex(p, 3);  // row 1, old column 1
  EXPECT_EQ(p[0], 1.0);
  EXPECT_EQ(p[1], 1.0);
  // Closed for point editing, or out of the grid: nothing.
  CPolyMesh* closed = Grid(model->objectRoot, 3, 3, 0);
  EXPECT_EQ(closed->RemoveControlPoint(4), 0);
  closed->SetObjOpen(1);
  EXPECT_EQ(closed->RemoveControlPoint(9), 0);
  EXPECT_EQ(closed->RemoveControlPoint(-1), 0);
  EXPECT_EQ(pBeeperCount(), 1);
}

TEST_F(MeshObjectsTest, InsertingOnARowLineAddsOnlyAColumn) {
  CGModel* model = NewDocument();
  CPolyMesh* m = Grid(model->objectRoot, 3, 3, 0);
  int32_t change = 0;
  // u = 0.5 lies on row 1; v = 0.25 halfway into the first column cell.
  EXPECT_EQ(m->InsertControlPoint(0.5, 0.25, &change), 1);
  EXPECT_EQ(change, 2);
  EXPECT_EQ(m->Rows(), 3);
  EXPECT_EQ(m->Columns(), 4);
  EXPECT_EQ(m->selectedPoint, 1 * 4 + 1);
  double p[3];
  m->GetVertex(p, m->selectedPoint);
  EXPECT_DOUBLE_EQ(p[0], 0.5);
  EXPECT_DOUBLE_EQ(p[1], 1.0);
  EXPECT_DOUBLE_EQ(p[2], 0.05);  // halfway between (0, 1, 0) and (1, 1, 0.1)
  // Both inside a cell: a row and a column.
  EXPECT_EQ(m->InsertControlPoint(0.25, 0.5, &change), 1);
  EXPECT_EQ(m->Rows(), 4);
  EXPECT_EQ(m->Columns(), 5);
  // Not a number: refused, nothing changes.
  EXPECT_EQ(m->InsertControlPoint(NAN, 0.5, &change), 0);
  EXPECT_EQ(m->Rows(), 4);
}

// A grid that gained a row and a column is written and read back byte for byte: the
// new counts, the inserted points and the computed normals; its uv did not survive
// the insertion.
TEST_F(MeshObjectsTest, AGrownGridReadsBackByteForByte) {
  CGModel* source = NewDocument();
  CPolyMesh* m = Grid(source->objectRoot, 3, 3, 0, kMeshPoints | kMeshParams);
  int32_t change = 0;
  ASSERT_EQ(m->InsertControlPoint(0.1, 0.8, &change), 1);
  EnsureCurrentLayer(source);
  const std::string first = Save(source);
  CGModel* copy = NewDocument();
  Load(copy, first);
  ASSERT_FALSE(ErrAnyPending());
  const std::string second = Save(copy);
  EXPECT_TRUE(second == first) << "first difference at " << FirstDifference(first, second);
  CPolyMesh* read = nullptr;
  for (TNode* n = copy->objectRoot->firstChild; IsNodeLink(n); n = n->next)
    if (auto* g = dynamic_cast<CPolyMesh*>(n)) read = g;
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Rows(), 4);
  EXPECT_EQ(read->Columns(), 4);
  EXPECT_EQ(read->recordFlags, kMeshPoints | kMeshNormals);
  // Point (1, 2): a fifth of the way up the first row cell, three fifths across the
  // second column cell.
  double v[6];
  const int32_t part[2] = {2, 6};
  read->GetPoint(part, v);
  EXPECT_NEAR(v[0], 1.6, 1e-12);
  EXPECT_NEAR(v[1], 0.2, 1e-12);
  EXPECT_NEAR(v[2], 0.032, 1e-12);
}

// Stepping through a grid's points: one after another, wrapping to the first; with
// the seam stored twice the last column is never stopped on.
TEST_F(MeshObjectsTest, SteppingThroughPointsSkipsARepeatedSeam) {
  CGModel* model = NewDocument();
  struct Case {
    int32_t options;
    std::vector<int32_t> visits;
  };
  const Case cases[] = {
      {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}},
      {kGridRowsClosed | kGridSeamTwice, {1, 2, 4, 5, 6, 8, 9, 10, 0}},
  };
  for (const Case& k : cases) {
    CPolyMesh* m = Grid(model->objectRoot, 3, 4, k.options);
    std::vector<int32_t> seen;
    int32_t part[2] = {2, 0};
    for (size_t step = 0; step < k.visits.size(); ++step) {
      m->SelectNextPoint(part);
      seen.push_back(m->selectedPoint);
      part[1] = m->selectedPoint;
    }
    EXPECT_EQ(seen, k.visits) << k.options;
    // Keys that are no grid point start again at the first.
    const int32_t origin[2] = {2, 12}, other[2] = {1, 3};
    m->selectedPoint = 5;
    m->SelectNextPoint(origin);
    EXPECT_EQ(m->selectedPoint, 0);
    m->selectedPoint = 5;
    m->SelectNextPoint(other);
    EXPECT_EQ(m->selectedPoint, 0);
  }
}

// The facets handed out for export: a copy of the grid without caps; with caps a
// face list that holds the caps' triangles too.
TEST_F(MeshObjectsTest, EditMeshesAreTheGridOrAFaceListWithCaps) {
  CGModel* model = NewDocument();
  CPolyMesh* open = Grid(model->objectRoot, 4, 5, 0);
  int32_t kind = 0;
  MemHandle h = static_cast<MemHandle>(open->CopyEditMesh(&kind));
  ASSERT_NE(h, 0u);
  EXPECT_EQ(kind, 1);
  EXPECT_NE(h, open->grid);
  EXPECT_EQ(MemHandleSize(h), MemHandleSize(open->grid));
  EXPECT_EQ(std::memcmp(MemHandleDref(h), MemHandleDref(open->grid), MemHandleSize(h)), 0);
  MemHandleRelease(h);
  // Rows closed round a pentagon each: a cap is three triangles.
  auto tube = [&](int32_t options) {
    CPolyMesh* t = Grid(model->objectRoot, 4, 5, options);
    for (int32_t i = 0; i < 20; ++i) {
      const double a = 2 * 3.14159265358979323846 * (i % 5) / 5;
      double* p = t->Points() + 3 * i;
      p[0] = std::cos(a);
      p[1] = std::sin(a);
      p[2] = i / 5;
    }
    return t;
  };
  CPolyMesh* sides = tube(kGridRowsClosed);
  const MemHandle plain = GridMeshToPolyMesh(sides->grid);
  ASSERT_NE(plain, 0u);
  const int32_t sideFaces = CountMeshFaces(MemHandleDref(plain));
  MemHandleRelease(plain);
  CPolyMesh* capped = tube(kGridRowsClosed | kGridStartCap | kGridEndCap);
  h = static_cast<MemHandle>(capped->CopyEditMesh(&kind));
  ASSERT_NE(h, 0u);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(CountMeshFaces(MemHandleDref(h)), sideFaces + 2 * 3);
  MemHandleRelease(h);
}

// The drag frame at a mesh point: refused while point editing is closed (unless
// forced), for a point the mesh lacks and in edit mode 2; three unit axes at right
// angles otherwise, one of them along the point's normal (mode 0) or the object's Z
// axis (mode 1), both taken into world space.
TEST_F(MeshObjectsTest, DragFramesFollowTheEditMode) {
  CGModel* model = NewDocument();
  CPolyMesh* m = Grid(model->objectRoot, 3, 3, 0);
  for (int32_t i = 0; i < 9; ++i) m->Points()[3 * i + 2] = 0.0;
  CPolyList* l = List(model->objectRoot, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {-1, 0, 1, 2, 3, -2, -4});
  // Both turned a twelfth of a turn about x: their local axes are no world axes.
  for (CGObj* o : {static_cast<CGObj*>(m), static_cast<CGObj*>(l)}) {
    MatRotateX(std::acos(-1.0) / 6, o->localMatrix);
    o->UpdateBounds();
  }
  const double localZ[3] = {0, 0, 1};
  double normal[3];
  m->LocalVectorToWorld(localZ, normal);
  ASSERT_LT(std::fabs(normal[2]), 0.99);
  struct Case {
    CSurface* surface;
    int32_t mode, open, force, index, result;
  };
  const Case cases[] = {
      {m, 0, 0, 0, 4, 0}, {m, 0, 0, 1, 4, 1}, {m, 0, 1, 0, 4, 1},  {m, 0, 1, 0, -1, 0},
      {m, 0, 1, 0, 9, 0}, {m, 1, 1, 0, 9, 1}, {m, 2, 1, 0, 4, 0},  {m, 0, 1, 0, 0, 1},
      {l, 0, 1, 0, 2, 1}, {l, 0, 1, 0, 4, 0}, {l, 1, 1, 0, 4, 1},  {l, 2, 1, 0, 2, 0},
      {l, 0, 0, 0, 2, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.surface == m ? "grid" : "list") << " mode " << k.mode << " open "
                                    << k.open << " force " << k.force << " index " << k.index);
    SetSurfPtEditMode(k.mode);
    k.surface->open = k.open;
    double axes[3][3] = {};
    ASSERT_EQ(k.surface->GetEditFrame(k.force, 0.0, 0.0, k.index, axes[0], axes[1], axes[2]), k.result);
    if (k.result == 0) continue;
    int32_t alongNormal = 0;
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(VectMag(3, axes[a]), 1.0, 1e-12) << a;
      EXPECT_NEAR(VectDot(3, axes[a], axes[(a + 1) % 3]), 0.0, 1e-12) << a;
      alongNormal += std::fabs(std::fabs(VectDot(3, axes[a], normal)) - 1.0) < 1e-12 ? 1 : 0;
    }
    if (k.surface == l && k.mode == 0) {
      // The normal alone: the first axis lies across it.
      EXPECT_NEAR(VectDot(3, axes[0], normal), 0.0, 1e-12);
    } else {
      EXPECT_EQ(alongNormal, 1) << "one axis along the turned normal";
    }
  }
  SetSurfPtEditMode(0);
  // The list's normals were made for the frame.
  EXPECT_NE(l->recordFlags & kMeshNormals, 0);
}

// A taper to twice the size along the object's z moves every grid point and every
// list vertex out from the axis by 1 + z / height; both meshes gain normals.
TEST_F(MeshObjectsTest, MeshesTaperPointByPoint) {
  CGModel* model = NewDocument();
  // Upright 3 x 3 grid: point (r, c) at (c - 1, 0, r); a list with the same corners.
  CPolyMesh* m = Grid(model->objectRoot, 3, 3, 0);
  for (int32_t i = 0; i < 9; ++i) {
    double* p = m->Points() + 3 * i;
    p[0] = i % 3 - 1;
    p[1] = 0.0;
    p[2] = i / 3;
  }
  CPolyList* l = List(model->objectRoot, {{-1, 0, 0}, {1, 0, 0}, {1, 0, 2}, {-1, 0, 2}}, {-1, 0, 1, 2, 3, -2, -4});
  SetDeformationType(kDeformTaper);
  SetDeformAmount(kDeformTaper, 2.0);
  SetDeformationSpace(3);
  SetDeformLimitsFromBounds(1);
  // Forward along z (the option not yet read counts as reversed).
  GetDeformState().reverse = 0;
  for (CGObj* o : {static_cast<CGObj*>(m), static_cast<CGObj*>(l)}) {
    o->UpdateBounds();
    ASSERT_EQ(ComputeDeformLimits(o), 1);
    o->ApplyDeformation();
  }
  for (int32_t i = 0; i < 9; ++i) {
    double p[3];
    ASSERT_EQ(m->GetVertex(p, i), 1);
    const double z = i / 3;
    EXPECT_DOUBLE_EQ(p[0], (i % 3 - 1) * (1.0 + z / 2)) << i;
    EXPECT_EQ(p[1], 0.0) << i;
    EXPECT_EQ(p[2], z) << i;
  }
  const double listX[4] = {-1, 1, 2, -2};
  for (int32_t i = 0; i < 4; ++i) {
    double p[3];
    ASSERT_EQ(l->GetVertex(p, i), 1);
    EXPECT_DOUBLE_EQ(p[0], listX[i]) << i;
  }
  EXPECT_NE(m->recordFlags & kMeshNormals, 0);
  ResetDeformState();
}

TEST_F(MeshObjectsTest, WideGridsAreHalvedUntilTheyFit) {
  struct Case {
    int32_t columns, after;
  } cases[] = {{1000, 501}, {1001, 501}, {2000, 501}, {512, 512}};
  CGModel* model = NewDocument();
  for (const Case& c : cases) {
    CPolyMesh* m = Grid(model->objectRoot, 2, c.columns, 0);
    DecimateGridMeshColumns(&m->grid);
    ASSERT_EQ(m->Columns(), c.after) << c.columns;
    double first[3], second[3], last[3];
    m->GetVertex(first, 0);
    m->GetVertex(second, 1);
    m->GetVertex(last, c.after - 1);
    EXPECT_EQ(first[0], 0.0);
    EXPECT_EQ(last[0], c.columns - 1.0) << "the last column stays";
    // One halving keeps every second column, two every fourth.
    const double step = c.columns == 2000 ? 4.0 : c.columns > 512 ? 2.0 : 1.0;
    EXPECT_EQ(second[0], step) << c.columns;
  }
}

TEST_F(MeshObjectsTest, BoundsThroughAMatrixAreThePlainBoxMoved) {
  CGModel* model = NewDocument();
  CPolyMesh* m = Grid(model->objectRoot, 3, 4, 0);
  double plain[6] = {}, moved[6] = {};
  m->AddToBounds(0, plain);
  EXPECT_EQ(plain[0], 0.0);
  EXPECT_EQ(plain[3], 3.0);
  EXPECT_EQ(plain[4], 2.0);
  EXPECT_DOUBLE_EQ(plain[5], 0.6);
  MsPush();
  MsTranslate(5, -1, 2);
  m->AddToBounds(1, moved);
  MsPop();
  const double shift[3] = {5, -1, 2};
  for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(moved[k], plain[k] + shift[k % 3]) << k;
}

TEST_F(MeshObjectsTest, AMeshDocumentReadsBackByteForByte) {
  CGModel* source = NewDocument();
  CPolyMesh* a = Grid(source->objectRoot, 3, 4, kGridStartCap, kMeshPoints | kMeshNormals | kMeshParams);
  a->normalsGiven = 0;
  Grid(source->objectRoot, 2, 2, 0);
  List(source->objectRoot, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}}, {-1, 0, 1, 2, 3, -2, -4},
       kMeshPoints | kMeshParams);
  EnsureCurrentLayer(source);
  const std::string first = Save(source);
  CGModel* copy = NewDocument();
  Load(copy, first);
  ASSERT_FALSE(ErrAnyPending());
  const std::string second = Save(copy);
  EXPECT_TRUE(second == first) << "first difference at " << FirstDifference(first, second);
  int grids = 0, lists = 0;
  for (TNode* n = copy->objectRoot->firstChild; IsNodeLink(n); n = n->next) {
    if (auto* g = dynamic_cast<CPolyMesh*>(n); g != nullptr && g->Rows() == 3) {
      ++grids;
      EXPECT_EQ(g->Options(), kGridStartCap);
      EXPECT_EQ(g->recordFlags, kMeshPoints | kMeshNormals | kMeshParams);
      EXPECT_EQ(g->normalsGiven, 0);
      double v[8];
      const int32_t part[2] = {2, 6};  // row 1, column 2
      g->GetPoint(part, v);
      EXPECT_EQ(v[0], 2.0);
      EXPECT_EQ(v[1], 1.0);
      EXPECT_DOUBLE_EQ(v[2], 0.2);
      EXPECT_EQ(v[5], 1.0);
      EXPECT_EQ(v[6], 0.25);
      EXPECT_EQ(v[7], 0.25);
    }
    if (auto* l = dynamic_cast<CPolyList*>(n)) {
      ++lists;
      // uv without normals: the uv land where they were.
      double v[5];
      const int32_t part[2] = {2, 3};
      l->GetPoint(part, v);
      EXPECT_EQ(v[2], 1.0);
      EXPECT_EQ(v[3], 1.5);
      EXPECT_EQ(v[4], 0.25);
      EXPECT_EQ(Faces(l), (std::vector<int32_t>{-1, 0, 1, 2, 3, -2, -4}));
    }
  }
  EXPECT_EQ(grids, 1);
  EXPECT_EQ(lists, 1);
}

TEST_F(MeshObjectsTest, DamagedMeshRecordsAreRefused) {
  CGModel* model = NewDocument();
  CPolyMesh* g = Grid(model->objectRoot, 2, 3, 0);
  const std::string good = Written(g);
  // Rows and columns are the 5th and 6th longs after the surface record; they sit
  // before the box (6 reals), the points (6 x 3 reals) and the reference id.
  const size_t rowsAt = good.size() - 4 - 18 * 8 - 48 - 8;
  int32_t rows = 0;
  std::memcpy(&rows, good.data() + rowsAt, 4);
  ASSERT_EQ(rows, 2);
  auto with = [&](size_t at, int32_t value) {
    std::string bad = good;
    bad.replace(at, 4, reinterpret_cast<const char*>(&value), 4);
    return bad;
  };
  for (const std::string& bad : {with(rowsAt, -1), with(rowsAt, 30000), with(rowsAt + 4, 0x7fffffff),
                                 with(rowsAt - 12, 0x100), good.substr(0, good.size() - 20)}) {
    auto* r = static_cast<CPolyMesh*>(CreateByTag(kTagPolyMesh));
    EXPECT_NE(ReadFrom(r, bad), 0);
    EXPECT_TRUE(ErrAnyPending());
    ClearErrors();
    r->Delete();
  }
  auto* r = static_cast<CPolyMesh*>(CreateByTag(kTagPolyMesh));
  EXPECT_EQ(ReadFrom(r, good), 0);
  EXPECT_EQ(r->Rows(), 2);
  EXPECT_EQ(r->Columns(), 3);
  r->Delete();
}

// A grid is not made while an error is pending: a record read then is refused, with
// no grid, and the error is left for whoever posted it.
TEST_F(MeshObjectsTest, AMeshRecordReadWithAnErrorPendingIsRefused) {
  CGModel* model = NewDocument();
  const std::string good = Written(Grid(model->objectRoot, 2, 3, 0));
  for (const int32_t errClass : {kErrModel, kErrTools, kErrMemory}) {
    auto* r = static_cast<CPolyMesh*>(CreateByTag(kTagPolyMesh));
    ErrQSet(errClass, kSevError, 1);
    EXPECT_NE(ReadFrom(r, good), 0) << "class " << errClass;
    EXPECT_EQ(r->grid, 0u) << "class " << errClass;
    EXPECT_NE(ErrGet(errClass), 0) << "class " << errClass;
    ClearErrors();
    r->Delete();
  }
}

TEST_F(MeshObjectsTest, ACloneOwnsItsOwnGrid) {
  CGModel* model = NewDocument();
  CPolyMesh* m = Grid(model->objectRoot, 2, 2, 0);
  auto* c = static_cast<CPolyMesh*>(m->Clone());
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->grid, m->grid);
  const double p[3] = {9, 9, 9};
  c->SetVertex(p, 0);
  double q[3];
  m->GetVertex(q, 0);
  EXPECT_EQ(q[0], 0.0);
  c->Delete();
}

// ---- Polygon list ----

TEST_F(MeshObjectsTest, AFaceListWithoutItsEndGetsItAtTheNextBounds) {
  struct Case {
    std::vector<int32_t> faces, repaired;
  } cases[] = {
      {{-1, 0, 1, 2, -4}, {-1, 0, 1, 2, -2, -4}},
      {{-1, 0, 1, 2, -2}, {-1, 0, 1, 2, -2, -4}},
      {{-1, 0, 1, 2}, {-1, 0, 1, 2, -2, -4}},
      {{-1, 0, 1, 2, -2, -4}, {-1, 0, 1, 2, -2, -4}},
  };
  CGModel* model = NewDocument();
  for (const Case& c : cases) {
    auto* l = CObject::New<CPolyList>();
    l->InitGeoObj(model->objectRoot);
    const MemHandle h = NewPolyMesh(kMeshPoints, 3, static_cast<int32_t>(c.faces.size()));
    double* p = nullptr;
    int32_t* f = nullptr;
    GetMeshArrays(MemHandleDref(h), &p, nullptr, nullptr, &f, nullptr);
    p[3] = p[7] = 1.0;
    std::memcpy(f, c.faces.data(), c.faces.size() * 4);
    l->mesh = h;  // as a builder leaves it, before any repair
    double box[6] = {};
    l->AddToBounds(0, box);
    EXPECT_EQ(Faces(l), c.repaired);
    EXPECT_EQ(box[3], 1.0);
    EXPECT_EQ(box[4], 1.0);
    EXPECT_EQ(l->CountPolygons(), 1);
  }
}

namespace rec {
std::vector<std::string> gCalls;
std::string P(const Point3* p) {
  char b[64];
  std::snprintf(b, sizeof b, "%g %g %g", p->x, p->y, p->z);
  return b;
}
}  // namespace rec

TEST_F(MeshObjectsTest, FacesGoToTheDriverAsPathsOrAsOneList) {
  CGModel* model = NewDocument();
  CPolyList* l = List(model->objectRoot, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {-1, 0, 1, 2, -2, -4});
  DriverTable table{};
  table.NewPath = [] { rec::gCalls.push_back("NewPath"); };
  table.LineTo = [](const Point3* p) { rec::gCalls.push_back("LineTo " + rec::P(p)); };
  table.EndPath = [] { rec::gCalls.push_back("EndPath"); };
  static MemHandle listed = 0;
  table.PolyList = [](MemHandle h) {
    listed = h;
    rec::gCalls.push_back("PolyList");
  };
  DriverTable* previous = CurrentDriverTable();
  GetRealGlobalAddr()->driverTable = &table;
  rec::gCalls.clear();
  l->SetDrawStyle(1);
  const std::vector<std::string> paths = {"NewPath", "LineTo 0 0 0", "LineTo 1 0 0", "LineTo 1 1 0", "LineTo 0 0 0",
                                          "EndPath"};
  EXPECT_EQ(rec::gCalls, paths);
  rec::gCalls.clear();
  l->SetDrawStyle(0);
  EXPECT_EQ(rec::gCalls, std::vector<std::string>{"PolyList"});
  EXPECT_EQ(listed, l->mesh);
  GetRealGlobalAddr()->driverTable = previous;
}

TEST_F(MeshObjectsTest, DamagedFaceListsAreRefused) {
  CGModel* model = NewDocument();
  CPolyList* l = List(model->objectRoot, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {-1, 0, 1, 2, -2, -4});
  const std::string good = Written(l);
  const size_t facesAt = good.size() - 6 * 4;
  auto with = [&](size_t entry, int32_t value) {
    std::string bad = good;
    bad.replace(facesAt + 4 * entry, 4, reinterpret_cast<const char*>(&value), 4);
    return bad;
  };
  // A vertex the mesh lacks, a marker that is none of the four, the end in the middle.
  for (const std::string& bad : {with(2, 3), with(2, -5), with(4, -4), with(3, -7), good.substr(0, good.size() - 4)}) {
    auto* r = static_cast<CPolyList*>(CreateByTag(kTagPolyList));
    EXPECT_NE(ReadFrom(r, bad), 0);
    EXPECT_TRUE(ErrAnyPending());
    EXPECT_EQ(r->mesh, 0u);
    ClearErrors();
    r->Delete();
  }
  auto* r = static_cast<CPolyList*>(CreateByTag(kTagPolyList));
  EXPECT_EQ(ReadFrom(r, good), 0);
  EXPECT_EQ(Faces(r), (std::vector<int32_t>{-1, 0, 1, 2, -2, -4}));
  r->Delete();
}

TEST_F(MeshObjectsTest, APointInsertedInAQuadMakesFourTriangles) {
  CGModel* model = NewDocument();
  // Large enough that its middle lies far from its edges on screen.
  CPolyList* l = List(model->objectRoot, {{-80, -80, 0}, {80, -80, 0}, {80, 80, 0}, {-80, 80, 0}},
                      {-1, 0, 1, 2, 3, -2, -4});
  const double middle[3] = {0, 0, 0};
  int32_t index = -1;
  ASSERT_EQ(l->InsertControlPointAt(-1, 0.01, middle, &index), 1);
  EXPECT_EQ(index, 4);
  EXPECT_EQ(l->VertexCount(), 5);
  EXPECT_EQ(l->CountPolygons(), 4);
  double p[3];
  l->GetVertex(p, 4);
  EXPECT_EQ(p[0], 0.0);
  EXPECT_EQ(p[1], 0.0);
  // Every face uses the new vertex.
  const std::vector<int32_t> f = Faces(l);
  int32_t uses = 0;
  for (int32_t e : f) uses += e == 4 ? 1 : 0;
  EXPECT_EQ(uses, 4);
  // An offset that names no face.
  EXPECT_EQ(l->InsertControlPointAt(-1, 2.01, middle, &index), 0);
}

// The point tools insert through the surface's general entry: a polygon list takes
// the world point they give (not an older pick) for a new point, and cuts the faces
// round a hit vertex into triangles; a vertex grid makes rows and columns only for a
// new point.
TEST_F(MeshObjectsTest, PointToolsInsertThroughTheSurfaceEntry) {
  CGModel* model = NewDocument();
  CPolyList* l = List(model->objectRoot, {{-80, -80, 0}, {80, -80, 0}, {80, 80, 0}, {-80, 80, 0}, {160, -80, 0}, {160, 80, 0}},
                      {-1, 0, 1, 2, 3, -2, -1, 1, 4, 5, 2, -2, -4});
  CSurface* s = l;
  l->pickedWorld[0] = l->pickedWorld[1] = 70.0;
  const double middle[3] = {0, 0, 0};
  int32_t index = -1;
  ASSERT_EQ(s->InsertControlPoint(-1, 0.01, 0.0, middle, &index), 1);
  EXPECT_EQ(index, 6);
  double p[3];
  l->GetVertex(p, 6);
  EXPECT_EQ(p[0], 0.0);
  EXPECT_EQ(p[1], 0.0);
  EXPECT_EQ(l->CountPolygons(), 5);
  // Vertex 1 is shared by the four new triangles and the second quad: the quad is cut.
  ASSERT_EQ(s->InsertControlPoint(1, 0.0, 0.0, middle, &index), 1);
  EXPECT_EQ(l->VertexCount(), 7);
  EXPECT_EQ(l->CountPolygons(), 6);
  EXPECT_EQ(s->InsertControlPoint(9, 0.0, 0.0, middle, &index), 0);

  CPolyMesh* m = Grid(model->objectRoot, 3, 3, 0);
  CSurface* g = m;
  int32_t change = 0;
  EXPECT_EQ(g->InsertControlPoint(4, 0.25, 0.25, nullptr, &change), 0);
  EXPECT_EQ(change, -1);
  EXPECT_EQ(m->Rows(), 3);
  EXPECT_EQ(g->InsertControlPoint(-1, 0.25, 0.25, nullptr, &change), 1);
  EXPECT_EQ(change, 2);
  EXPECT_EQ(m->Rows(), 4);
  EXPECT_EQ(m->Columns(), 4);
}

// A flat grid, point (r, c) at (3 c, 3 r, 0): 108 pixels a cell. A pick inside a
// quad gives the grid's (u, v) of the point under it; near an edge on the screen the
// hit moves onto the edge; a capped grid skips quads facing away from the eye.
TEST_F(MeshObjectsTest, APickFindsTheQuadUnderTheScreenPoint) {
  CGModel* model = NewDocument();
  CPolyMesh* m = Grid(model->objectRoot, 3, 4, 0);
  for (int32_t i = 0; i < 12; ++i) {
    double* p = m->Points() + 3 * i;
    p[0] *= 3.0;
    p[1] *= 3.0;
    p[2] = 0.0;
  }
  model->RedrawModel();
  auto screenOf = [&](double x, double y) {
    const double local[3] = {x, y, 0.0};
    int16_t q[2] = {0, 0};
    EXPECT_EQ(m->LocalToScreen(local, q), 1);
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(q[1])) << 16) | static_cast<uint16_t>(q[0]));
  };
  struct Case {
    double x, y;      // the local point under the screen point
    bool onEdge;      // the hit lands on a row line: y exact, u from it
    double u, v;      // expected within a pixel's share
  };
  const Case cases[] = {
      {4.5, 1.5, false, 0.25, 0.5},
      {3.9, 4.2, false, 0.7, 1.3 / 3},
      {4.5, 3.1, true, 0.5, 0.5},  // 3.6 pixels from row line 1
      {8.8, 5.0, false, 5.0 / 6, 2.9333 / 3},
  };
  for (const Case& c : cases) {
    double world[3] = {}, u = -1, v = -1;
    int32_t index = 7;
    ASSERT_EQ(m->PickPoint(screenOf(c.x, c.y), world, &u, &v, &index), 1) << c.x << "," << c.y;
    EXPECT_EQ(index, -1);
    EXPECT_NEAR(world[0], c.x, 1.0 / 36) << c.x << "," << c.y;
    EXPECT_NEAR(world[2], 0.0, 1e-9);
    if (c.onEdge) {
      EXPECT_NEAR(world[1], 3.0, 1e-9) << c.x << "," << c.y;
      EXPECT_NEAR(u, c.u, 1e-9);
    } else {
      EXPECT_NEAR(world[1], c.y, 1.0 / 36) << c.x << "," << c.y;
      // On a flat grid the place in the quad is the point's own.
      EXPECT_NEAR(u, world[1] / 6, 1e-9) << c.x << "," << c.y;
    }
    EXPECT_NEAR(v, world[0] / 9, 1e-9) << c.x << "," << c.y;
    EXPECT_NEAR(u, c.u, 0.01) << c.x << "," << c.y;
    EXPECT_NEAR(v, c.v, 0.01) << c.x << "," << c.y;
  }
  double world[3];
  double u = 0, v = 0;
  int32_t index = 0;
  EXPECT_EQ(m->PickPoint(screenOf(-2.0, 1.5), world, &u, &v, &index), 0);
  // A trapezoid (sides meeting at (3, 12)): across the sides the place is where the
  // line from their meeting point through the hit cuts the far row.
  CPolyMesh* t = Grid(model->objectRoot, 2, 2, 0);
  const double corners[4][2] = {{0, 0}, {6, 0}, {1.5, 6}, {4.5, 6}};
  for (int32_t i = 0; i < 4; ++i) {
    double* p = t->Points() + 3 * i;
    p[0] = corners[i][0];
    p[1] = corners[i][1];
    p[2] = -1.0;
  }
  model->RedrawModel();
  const double probes[][2] = {{2.0, 3.0}, {3.0, 2.0}, {4.2, 4.0}};
  for (const auto& pr : probes) {
    const double local[3] = {pr[0], pr[1], -1.0};
    int16_t q[2];
    ASSERT_EQ(t->LocalToScreen(local, q), 1);
    const int32_t at = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(q[1])) << 16) |
                                            static_cast<uint16_t>(q[0]));
    ASSERT_EQ(t->PickPoint(at, world, &u, &v, &index), 1) << pr[0] << "," << pr[1];
    double h[3];
    t->WorldToLocal(world, h);
    EXPECT_NEAR(h[2], -1.0, 1e-9);
    const double x6 = 3.0 + (h[0] - 3.0) * (6.0 - 12.0) / (h[1] - 12.0);
    EXPECT_NEAR(u, h[1] / 6, 1e-9) << pr[0] << "," << pr[1];
    EXPECT_NEAR(v, (x6 - 1.5) / 3, 1e-9) << pr[0] << "," << pr[1];
  }
  t->DeleteTree();
  // The same grid capped: its quads turn their backs on the eye (their corner
  // normal runs along -z) and are not picked.
  CPolyMesh* capped = Grid(model->objectRoot, 3, 4, kGridStartCap);
  for (int32_t i = 0; i < 12; ++i) {
    double* p = capped->Points() + 3 * i;
    p[0] *= 3.0;
    p[1] *= 3.0;
    p[2] = 0.0;
  }
  model->RedrawModel();
  double n[3];
  capped->VertexNormal(0, 0, n);
  ASSERT_LT(n[2], 0.0);
  EXPECT_EQ(capped->PickPoint(screenOf(4.5, 1.5), world, &u, &v, &index), 0);
}

// Reversing runs each face the other way; mirroring reverses each face keeping its
// first index, so a mirrored face still faces out.
TEST_F(MeshObjectsTest, ReversingAndMirroringTurnTheFaces) {
  CGModel* model = NewDocument();
  CPolyList* l = List(model->objectRoot, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {-1, 0, 1, 2, 3, -2, -4});
  l->ReverseDirection();
  EXPECT_EQ(Faces(l), (std::vector<int32_t>{-1, 3, 2, 1, 0, -2, -4}));
  // The plane x = 0.5 (a x + b y + c z + d = 0) in world space.
  const double plane[4] = {1, 0, 0, -0.5};
  l->ResetFrame(plane);
  EXPECT_EQ(Faces(l), (std::vector<int32_t>{-1, 3, 0, 1, 2, -2, -4}));
  double p[3];
  l->GetVertex(p, 0);
  EXPECT_DOUBLE_EQ(p[0], 1.0);
  l->GetVertex(p, 1);
  EXPECT_DOUBLE_EQ(p[0], 0.0);
}

}  // namespace
