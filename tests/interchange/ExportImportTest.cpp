// The export and import runs through driver tables, and the geometry builder: a
// recording driver receives exactly the calling order for a document of Bezier
// curves, lines, construction lines and points; the builder makes the objects an
// importer asks for as one undo step, and refuses the kinds it cannot make.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/BlockUndo.h"
#include "core/Journal.h"
#include "curves/CBezier.h"
#include "curves/CLine.h"
#include "curves/CPoints.h"
#include "curves/CPolyline.h"
#include "curves/CurveObjects.h"
#include "interchange/DriverTables.h"
#include "interchange/ExportRun.h"
#include "interchange/GeometryBuilder.h"
#include "interchange/ImportRun.h"
#include "interchange/TranslatorErrors.h"
#include "model/document/CGModel.h"
#include "model/objects/Layers.h"
#include "model/ModelErrors.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelMembers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/MatrixStack.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/curves/ArchCurve.h"
#include "tests/interchange/RecordingDriver.h"
#include "tests/model/DocumentBytes.h"
#include "tests/model/ModelTestSupport.h"

namespace {

std::function<void(DriverTable*)> gReader;
int32_t gImportText = 0;
int32_t gExportConstr = 0;

int32_t TestReader(const char*) {
  if (gReader) gReader(CurrentDriverTable());
  return 0;
}

const ModelHostOps kHost = [] {
  ModelHostOps h{};
  h.preferenceInt = [](const char* name, int32_t* out) -> int32_t {
    if (std::strcmp(name, "ImportText") == 0) *out = gImportText;
    else if (std::strcmp(name, "ExportConstr") == 0) *out = gExportConstr;
    else return 0;
    return 1;
  };
  return h;
}();

class ExportImportTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    gTestStrings[kModelNameString] = "Untitled";
    gTestStrings[kObjectRootNameString] = "World";
    gTestStrings[kTextFontString] = "Arial";
    StartModel();
    StartCurveObjects();
    ResetDriverTables();
    MsClear();
    gReader = nullptr;
    gImportText = 0;
    gExportConstr = 0;
    previousHost = SetModelHostOps(&kHost);
    model = CObject::New<CGModel>();
    ASSERT_EQ(model->InitModel(), 0);
    EnsureCurrentLayer(model);
  }
  void TearDown() override {
    ResetGeometryBuilder();
    ResetDriverTables();
    SetExportConstruction(0);
    SetModelHostOps(previousHost);
    model->Delete();
    QuitCurveObjects();
    QuitModel();
    SetCurrentStreamVersion(0);
    ModelTest::TearDown();
  }

  std::string Save() { return SaveDocumentBytes(model); }

  // Two cubic segments from (-2, -1, 0) to (2, -1, 0), moved by (10, 0, 0).
  CBezier* AddArch() {
    CBezier* curve = AddArchCurve(model);
    curve->localMatrix[12] = 10;
    return curve;
  }

  // Runs an import of kind through the builder with gReader as the file's contents.
  void Import(DriverKind kind) {
    InstallGeometryBuilder();
    DriverTableOf(kind)->ReadFile = TestReader;
    ASSERT_EQ(RunImport(kind, "drawing"), 1);
  }

  static int32_t Code(int32_t errorClass) {
    ErrRecord r{};
    return ErrGet(errorClass, &r) ? r.code : 0;
  }

  CGModel* model = nullptr;
  const ModelHostOps* previousHost = nullptr;
};

template <class T>
std::vector<T*> Children(const CGObj* root) {
  std::vector<T*> out;
  for (TNode* n = root->firstChild; IsNodeLink(n); n = n->next)
    if (auto* o = dynamic_cast<T*>(n)) out.push_back(o);
  return out;
}

// ---- Export ----

TEST_F(ExportImportTest, AnExportSendsTheDocumentInTheCallingOrder) {
  char layer[kLayerNameSize];
  FindLayerById(GetCurrentLayerId())->GetPlainName(layer);
  const std::string L = layer;
  AddArch();
  const double a[3] = {1, 1, 0}, b[3] = {4, 5, 0}, c[3] = {0, 0, 2};
  MakeLineObject(a, b, 0);
  MakeLineObject(c, a, 1);
  MakePointObject(c);
  // The arch gets a child line one unit up: its matrix and box go inside the arch's.
  const double d[3] = {0, 0, 0}, e[3] = {0, 3, 0};
  auto* child = CObject::New<CLine>();
  child->InitLine(Children<CBezier>(model->objectRoot)[0], d, e);
  child->localMatrix[13] = 1;
  // Colours are the curve tests' part; here the order counts.
  for (CGObj* o : Children<CGObj>(model->objectRoot)) o->SetMaterial(nullptr);
  child->SetMaterial(nullptr);

  recording::Install();
  char name[] = "out.dxf";
  ASSERT_EQ(RunExport(model, name), 1);
  // New objects go first under the root: the point, the construction line, the line,
  // then the arch with its child. The extents: the point (0, 0), the construction line
  // to (1, 1), the line (1, 1)..(4, 5), the arch (8, -1)..(12, 1), its child (10, 1)..(10, 4).
  const std::vector<std::string> expected = {
      "MsPush",
      "MsPush", "MsPreMult 0 0 2", "MsGet", "MsPop",
      "MsPush", "MsPreMult 0 0 2", "MsGet", "MsPop",
      "MsPush", "MsPreMult 1 1 0", "MsGet", "MsPop",
      "MsPush", "MsPreMult 10 0 0", "MsPush", "MsPreMult 0 1 0", "MsGet", "MsPop", "MsGet", "MsPop",
      "MsPop",
      "SetExtents 0 -1 12 5",
      "OpenFile out.dxf",
      "MsPush", "MsSet 0 0 0",
      "SetLayer " + L,
      "MsPush", "MsPreMult 0 0 2", "MsPop",  // a point sends nothing
      "MsPush", "MsPreMult 0 0 2", "MsPop",  // nor a construction line without "ExportConstr"
      "MsPush", "MsPreMult 1 1 0", "SetLayer " + L, "MoveTo 0 0 0", "LineTo 3 4 0", "MsPop",
      "MsPush", "MsPreMult 10 0 0",
      "MsPush", "MsPreMult 0 1 0", "SetLayer " + L, "MoveTo 0 0 0", "LineTo 0 3 0", "MsPop",
      "SetLayer " + L, "BezierCurve 7 -2 -1 0", "MsPop",
      "MsPop", "End"};
  EXPECT_EQ(recording::gLog, expected);
  EXPECT_EQ(MsDepth(), 1) << "every push is popped";

  // With "ExportConstr" the construction line goes too.
  gExportConstr = 1;
  recording::Install();
  ASSERT_EQ(RunExport(model, name), 1);
  const auto at = std::find(recording::gLog.begin(), recording::gLog.end(), "LineTo 1 1 -2");
  EXPECT_NE(at, recording::gLog.end());
}

TEST_F(ExportImportTest, AnExportWhoseFileDoesNotOpenStopsThere) {
  const double a[3] = {1, 1, 0}, b[3] = {4, 5, 0};
  MakeLineObject(a, b, 0);
  recording::Install();
  recording::gOpenResult = 0;
  char name[] = "out.dxf";
  EXPECT_EQ(RunExport(model, name), 1);
  ASSERT_FALSE(recording::gLog.empty());
  EXPECT_EQ(recording::gLog.back(), "OpenFile out.dxf");
  EXPECT_EQ(MsDepth(), 1);
  // Without a table nothing runs.
  ResetDriverTables();
  EXPECT_EQ(RunExport(model, name), 0);
}

// ---- Import ----

TEST_F(ExportImportTest, AnImportMakesItsObjectsAsOneUndoStep) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  MakeLineObject(a, b, 0);  // something that was there before
  const std::string before = Save();
  const int32_t layersBefore = static_cast<int32_t>(model->heldSections.layers.size());
  gReader = [](DriverTable* t) {
    t->SetLayer("Imported");
    const Point3 p0{1, 2, 0}, p1{4, 6, 0}, p2{4, 0, 0};
    t->MoveTo(&p0);
    t->LineTo(&p1);
    t->LineTo(&p2);  // a second line from where the first ended
    // A Bezier curve the reader keeps and releases.
    const MemHandle h = MemNewHandle(CurveDataSize(4, 3));
    {
      const CurveData rec(MemHandleDref(h));
      rec.SetDegree(3);
      rec.SetDimension(3);
      rec.SetCount(4);
      const double pts[12] = {5, 5, 0, 6, 7, 0, 8, 7, 0, 9, 5, 0};
      std::memcpy(rec.Point(0), pts, sizeof pts);
    }
    t->BezierCurve(h);
    ReleaseCurveData(h);
    // A curved chain of bare points; the builder releases them.
    const MemHandle q = MemNewHandle(4 * 24);
    const double chain[12] = {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
    std::memcpy(MemHandleDref(q), chain, sizeof chain);
    t->PolyBezier(4, q);
    t->SetLayer("Imported");  // an existing layer changes nothing
    const Box2 flat{0, 1, 2, 1};
    t->Ellipse(&flat);  // no height: nothing, and no refusal
    t->SetLayer("");
  };
  Import(DriverKind::kDxfBuilder);
  EXPECT_FALSE(ErrAnyPending());
  EXPECT_EQ(BuilderMadeCount(), 4);

  const auto lines = Children<CLine>(model->objectRoot);
  const auto curves = Children<CBezier>(model->objectRoot);
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_EQ(curves.size(), 2u);
  // New objects go first: the second import line is lines[0].
  double w0[3], w1[3];
  lines[0]->PointAt(0, w0);
  lines[0]->PointAt(1, w1);
  EXPECT_EQ(std::vector<double>(w0, w0 + 3), (std::vector<double>{4, 6, 0}));
  EXPECT_EQ(std::vector<double>(w1, w1 + 3), (std::vector<double>{4, 0, 0}));
  // The imported curve keeps its place with its origin at its start.
  CBezier* imported = curves[1];
  EXPECT_EQ(imported->localMatrix[12], 5.0);
  EXPECT_EQ(imported->localMatrix[13], 5.0);
  double end[3];
  imported->PointAt(1, end);
  EXPECT_NEAR(end[0], 9.0, 1e-12);
  EXPECT_NEAR(end[1], 5.0, 1e-12);
  const CLayer* layer = FindLayer("Imported");
  ASSERT_NE(layer, nullptr);
  EXPECT_TRUE(layer->IsCurrent());
  EXPECT_EQ(lines[0]->layerId, layer->id);
  const std::string after = Save();

  Journal* journal = CurrentJournal();
  UndoStep(journal);
  EXPECT_EQ(Children<CGObj>(model->objectRoot).size(), 1u);
  EXPECT_EQ(static_cast<int32_t>(model->heldSections.layers.size()), layersBefore);
  EXPECT_EQ(FindLayer("Imported"), nullptr);
  EXPECT_TRUE(Save() == before);
  RedoStep(journal);
  EXPECT_EQ(Children<CGObj>(model->objectRoot).size(), 5u);
  EXPECT_TRUE(Save() == after);
  UndoStep(journal);
  EXPECT_TRUE(Save() == before);
}

// Paths become polylines in the model's space: a second MoveTo starts another one, a
// path of two points is a line, a straight chain of cubic segments a polyline
// through their ends, and one of a single point nothing; all undone and redone as
// the import's one step.
TEST_F(ExportImportTest, PathsMakePolylinesAsPartOfTheImportStep) {
  const std::string before = Save();
  gReader = [](DriverTable* t) {
    MsPush();
    const double shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1};
    MsPreMult(shift);
    const Point3 a{0, 0, 0}, b{4, 0, 0}, c{4, 3, 1}, d{0, 3, 0}, e{7, 7, 7}, f{8, 8, 8};
    t->NewPath();
    t->MoveTo(&a);
    t->LineTo(&b);
    t->LineTo(&b);  // a repeated point is dropped
    t->LineTo(&c);
    t->LineTo(&d);
    t->MoveTo(&e);  // ends the first polyline, starts a second
    t->LineTo(&f);
    t->EndPath();   // two points: a line
    t->NewPath();
    t->MoveTo(&a);
    t->EndPath();   // one point: nothing
    MsPop();
    const MemHandle h = MemNewHandle(7 * 24);
    const double chain[21] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 3, 1, 0, 3, 2, 0, 3, 3, 0};
    std::memcpy(MemHandleDref(h), chain, sizeof chain);
    t->PolyBezier(7, h);
  };
  Import(DriverKind::kDxfBuilder);
  ASSERT_FALSE(ErrAnyPending());
  EXPECT_EQ(BuilderMadeCount(), 3);
  const auto polylines = Children<CPolyLine>(model->objectRoot);
  const auto lines = Children<CLine>(model->objectRoot);
  ASSERT_EQ(polylines.size(), 2u);
  ASSERT_EQ(lines.size(), 1u);
  // World points are the mapped input points, in order; the origin is on the first.
  auto worldPoints = [](CPolyLine* line) {
    std::vector<std::vector<double>> out;
    for (int32_t i = 0; i < line->pointCount; ++i) {
      double w[3];
      line->PointAt(static_cast<double>(i) / (line->pointCount - 1), w);
      out.push_back({w[0], w[1], w[2]});
    }
    return out;
  };
  const std::vector<std::vector<double>> square = {{100, 0, 0}, {104, 0, 0}, {104, 3, 1}, {100, 3, 0}};
  const std::vector<std::vector<double>> chain = {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}};
  CPolyLine* first = polylines[1];
  CPolyLine* straight = polylines[0];
  for (const auto& [line, want] : {std::pair{first, square}, std::pair{straight, chain}}) {
    const auto got = worldPoints(line);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i][k], want[i][k], 1e-12) << i;
  }
  EXPECT_EQ(first->localMatrix[12], 100.0);
  const double* p0 = first->Pt(0);
  EXPECT_EQ(p0[0] * p0[0] + p0[1] * p0[1] + p0[2] * p0[2], 0.0);
  EXPECT_EQ(lines[0]->start[0], 107.0);
  EXPECT_EQ(lines[0]->end[2], 8.0);
  const std::string after = Save();

  Journal* journal = CurrentJournal();
  UndoStep(journal);
  EXPECT_TRUE(Children<CGObj>(model->objectRoot).empty());
  EXPECT_TRUE(Save() == before);
  RedoStep(journal);
  EXPECT_TRUE(Save() == after);
  UndoStep(journal);
  EXPECT_TRUE(Save() == before);
}

// Filled paths that do not close are ended as open polylines; their two-point form
// is made through "MakeLine", whose step joins the import's one step too. The point
// step of each path's first point leaves the journal again.
TEST_F(ExportImportTest, FilledOpenPathsArePartOfTheImportStep) {
  const std::string before = Save();
  Journal* journal = CurrentJournal();
  const int32_t stepsBefore = journal->count;
  gReader = [](DriverTable* t) {
    const Point3 a{0, 0, 0}, b{4, 0, 0}, c{4, 3, 0}, d{9, 9, 0};
    t->SetFill(1, nullptr);
    t->NewPath();
    t->MoveTo(&a);
    t->LineTo(&b);
    t->LineTo(&c);
    t->EndPath();
    t->NewPath();
    t->MoveTo(&c);
    t->LineTo(&d);
    t->EndPath();
  };
  Import(DriverKind::kDxfBuilder);
  ASSERT_FALSE(ErrAnyPending());
  EXPECT_EQ(BuilderMadeCount(), 2);
  EXPECT_EQ(Children<CPolyLine>(model->objectRoot).size(), 1u);
  EXPECT_EQ(Children<CLine>(model->objectRoot).size(), 1u);
  EXPECT_EQ(journal->count, stepsBefore + 1);
  const std::string after = Save();
  UndoStep(journal);
  EXPECT_TRUE(Children<CGObj>(model->objectRoot).empty());
  EXPECT_TRUE(Save() == before);
  RedoStep(journal);
  EXPECT_TRUE(Save() == after);
}

// Illustration input is in points from an offset origin: the starting matrix maps it.
TEST_F(ExportImportTest, AnIllustrationImportTakesPointsFromItsOrigin) {
  gReader = [](DriverTable* t) {
    const Point3 p0{0, 0, 0}, p1{72, 144, 0};
    t->MoveTo(&p0);
    t->LineTo(&p1);
  };
  Import(DriverKind::kPlainBuilder);
  ASSERT_FALSE(ErrAnyPending());
  const auto lines = Children<CLine>(model->objectRoot);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0]->start[0], kIllustrationOffsetX, 1e-12);
  EXPECT_NEAR(lines[0]->start[1], kIllustrationOffsetY, 1e-12);
  EXPECT_NEAR(lines[0]->end[0], kIllustrationOffsetX + 1, 1e-12);
  EXPECT_NEAR(lines[0]->end[1], kIllustrationOffsetY + 2, 1e-12);
  EXPECT_EQ(MsDepth(), 1);
}

// Kinds that are no objects of the program yet are refused with translator error
// 140, and nothing more is built in that import; the metafile and EPS tables leave
// surfaces and faces out altogether.
TEST_F(ExportImportTest, KindsThatAreNoObjectsAreRefused) {
  struct Case {
    const char* what;
    DriverKind kind;
    std::function<void(DriverTable*)> call;
    bool refused;
    int32_t importText = 0;
    size_t made = 0;  // objects of the call itself
  };
  const Box2 box{0, 2, 2, 0};
  const Point3 p{0, 0, 0}, q{1, 0, 0}, r{1, 1, 0};
  const std::vector<Case> cases = {
      {"empty path", DriverKind::kDxfBuilder,
       [](DriverTable* t) {
         t->NewPath();
         t->EndPath();
       },
       false},
      {"filled closed path (a polygon)", DriverKind::kDxfBuilder,
       [&](DriverTable* t) {
         t->SetFill(1, nullptr);
         t->NewPath();
         t->MoveTo(&p);
         t->LineTo(&q);
         t->LineTo(&r);
         t->LineTo(&p);
         t->EndPath();
       },
       false, 0, 1},
      {"rectangle", DriverKind::kDxfBuilder, [&](DriverTable* t) { t->Rectangle(&box); }, false, 0, 1},
      {"arc", DriverKind::kDxfBuilder, [&](DriverTable* t) { t->Arc(&box, 0, 90); }, false, 0, 1},
      {"ellipse", DriverKind::kWmfBuilder, [&](DriverTable* t) { t->Ellipse(&box); }, false, 0, 1},
      {"arc without sweep", DriverKind::kDxfBuilder, [&](DriverTable* t) { t->Arc(&box, 0, 1e-13); }, false},
      {"NURBS without data", DriverKind::kDxfBuilder, [](DriverTable* t) { t->NurbsCurve(0); }, false},
      {"no grid mesh", DriverKind::kDxfBuilder, [](DriverTable* t) { t->PolyMesh(0); }, false},
      {"no face lists", DriverKind::kPlainBuilder, [](DriverTable* t) { t->PolyList(0); }, false},
      {"face lists in a metafile", DriverKind::kWmfBuilder, [](DriverTable* t) { t->PolyList(0); }, false},
      {"patch surface", DriverKind::kDxfBuilder, [](DriverTable* t) { t->Surface(0); }, true},
      {"a face left pending", DriverKind::kPlainBuilder, [&](DriverTable* t) { t->Face(&p, &q, &r, &r); }, false},
      {"face in EPS", DriverKind::kEpsBuilder, [&](DriverTable* t) { t->Face(&p, &q, &r, &r); }, false},
      // The string's first contour; the others hang under it.
      {"text", DriverKind::kEpsBuilder,
       [&](DriverTable* t) {
         t->BeginText(&box);
         t->TextString("Hello");
         t->EndText();
       },
       false, 1, 1},
      {"text without ImportText", DriverKind::kEpsBuilder,
       [&](DriverTable* t) {
         t->BeginText(&box);
         t->TextString("Hello");
         t->EndText();
       },
       false},
  };
  for (const Case& c : cases) {
    ResetErrorHandler(kTranslatorErrorClass);
    ResetErrorHandler(kErrModel);
    gReader = [&c](DriverTable* t) {
      c.call(t);
      const Point3 a{0, 0, 0}, b{0, 5, 0};
      t->MoveTo(&a);
      t->LineTo(&b);  // made only when nothing was refused
    };
    const size_t objects = Children<CGObj>(model->objectRoot).size();
    gImportText = c.importText;
    Import(c.kind);
    EXPECT_EQ(Code(kTranslatorErrorClass), c.refused ? kTransErrNotBuilt : 0) << c.what;
    EXPECT_EQ(Children<CGObj>(model->objectRoot).size(), objects + (c.refused ? 0 : 1 + c.made)) << c.what;
    // A refused import made nothing, which End reports too.
    EXPECT_EQ(Code(kErrModel), c.refused ? kModelErrNothingImported : 0) << c.what;
  }
  ResetErrorHandler(kTranslatorErrorClass);
  ResetErrorHandler(kErrModel);
}

TEST_F(ExportImportTest, AnImportThatMakesNothingReportsIt) {
  gReader = [](DriverTable* t) {
    const Point3 a{1, 1, 0};
    t->MoveTo(&a);
    t->SetLayer("");
  };
  Import(DriverKind::kWmfBuilder);
  EXPECT_EQ(Code(kErrModel), kModelErrNothingImported);
  EXPECT_EQ(Code(kTranslatorErrorClass), 0);
  ResetErrorHandler(kErrModel);
  // A damaged curve from a reader (a count beyond its block) is not taken.
  gReader = [](DriverTable* t) {
    const MemHandle h = MemNewHandle(CurveDataSize(4, 3));
    const CurveData rec(MemHandleDref(h));
    rec.SetDegree(3);
    rec.SetDimension(3);
    rec.SetCount(4000);
    t->BezierCurve(h);
    ReleaseCurveData(h);
  };
  Import(DriverKind::kDxfBuilder);
  EXPECT_EQ(Code(kErrModel), kModelErrNothingImported);
  EXPECT_TRUE(Children<CBezier>(model->objectRoot).empty());
  ResetErrorHandler(kErrModel);
  // A table nobody filled runs nothing.
  ResetDriverTables();
  EXPECT_EQ(RunImport(DriverKind::kDxfBuilder, "drawing"), 0);
  EXPECT_EQ(RunImport(DriverKind::kPrint, "drawing"), 0);
}

// ---- Meshes ----

// A vertex grid through a translated matrix becomes a mesh whose origin is the centre
// of its mapped points; the reader keeps its own record.
TEST_F(ExportImportTest, AGridRecordBecomesAMeshAroundItsCentre) {
  const MemHandle grid = NewGridMesh(kMeshPoints, kGridStartCap, 2, 3);
  double* p = nullptr;
  GetGridMeshArrays(MemHandleDref(grid), &p, nullptr, nullptr, nullptr);
  for (int32_t i = 0; i < 6; ++i) {
    p[3 * i] = i % 3;
    p[3 * i + 1] = i / 3;
  }
  gReader = [grid](DriverTable* t) {
    MsPush();
    MsTranslate(10, 0, 0);
    t->PolyMesh(grid);
    MsPop();
  };
  Import(DriverKind::kDxfBuilder);
  EXPECT_EQ(BuilderMadeCount(), 1);
  const std::vector<CPolyMesh*> meshes = Children<CPolyMesh>(model->objectRoot);
  ASSERT_EQ(meshes.size(), 1u);
  CPolyMesh* m = meshes[0];
  EXPECT_NE(m->grid, grid);
  EXPECT_EQ(p[0], 0.0) << "the reader's record is its own";
  EXPECT_EQ(m->Options(), kGridStartCap);
  // Mapped x runs 10..12, y 0..1: the origin sits at (11, 0.5).
  EXPECT_DOUBLE_EQ(m->localMatrix[12], 11.0);
  EXPECT_DOUBLE_EQ(m->localMatrix[13], 0.5);
  double first[3];
  m->GetVertex(first, 0);
  EXPECT_DOUBLE_EQ(first[0], -1.0);
  EXPECT_DOUBLE_EQ(first[1], -0.5);
  EXPECT_NE(m->recordFlags & kMeshNormals, 0) << "normals were computed";
  MemHandleRelease(grid);
  // One undo takes it away again.
  UndoStep(journal);
  EXPECT_TRUE(Children<CPolyMesh>(model->objectRoot).empty());
}

// Faces gather until the colour changes: one face-list mesh with shared corners, a
// repeated corner merged, and the faces of the new colour left for the next flush.
TEST_F(ExportImportTest, FacesGatherIntoOneFaceListPerColour) {
  gReader = [](DriverTable* t) {
    const Point3 a{0, 0, 0}, b{2, 0, 0}, c{2, 2, 0}, d{0, 2, 0};
    t->Face(&a, &b, &c, &c);  // a triangle: the last corner repeats
    t->Face(&a, &c, &d, &d);
    const Rgb3 red{1, 0, 0};
    t->SetColor(&red);
    t->Face(&a, &b, &d, &d);
    t->SetLayer("");
  };
  Import(DriverKind::kDxfBuilder);
  const std::vector<CPolyList*> lists = Children<CPolyList>(model->objectRoot);
  ASSERT_EQ(lists.size(), 2u);
  int32_t shared = 0;
  for (CPolyList* l : lists) {
    void* r = MemHandleDref(l->mesh);
    const int32_t* f = GetMeshFaceList(r);
    const std::vector<int32_t> faces(f, f + MeshFaceListLength(r));
    if (l->VertexCount() == 4) {
      ++shared;
      EXPECT_EQ(faces, (std::vector<int32_t>{-1, 0, 1, 2, -2, -1, 0, 2, 3, -2, -4}));
      EXPECT_EQ(l->CountPolygons(), 2);
      EXPECT_DOUBLE_EQ(l->localMatrix[12], 1.0);
      EXPECT_DOUBLE_EQ(l->localMatrix[13], 1.0);
    } else {
      EXPECT_EQ(l->VertexCount(), 3);
    }
  }
  EXPECT_EQ(shared, 1);
  // Faces never flushed are dropped at the end of the import.
  gReader = [](DriverTable* t) {
    const Point3 a{0, 0, 0}, b{2, 0, 0}, c{2, 2, 0};
    t->Face(&a, &b, &c, &c);
    const Point3 e{0, 5, 0};
    t->MoveTo(&a);
    t->LineTo(&e);
  };
  Import(DriverKind::kDxfBuilder);
  EXPECT_EQ(Children<CPolyList>(model->objectRoot).size(), 2u);
}

// A chain of face lists makes one mesh for each record; a record whose faces name a
// vertex it lacks is passed over.
TEST_F(ExportImportTest, AChainOfFaceListsMakesAMeshEach) {
  auto record = [](std::vector<int32_t> faces) {
    const MemHandle h = NewPolyMesh(kMeshPoints, 3, static_cast<int32_t>(faces.size()));
    void* r = MemHandleDref(h);
    double* p = GetMeshPoints(r);
    const double pts[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(p, pts, sizeof pts);
    std::memcpy(GetMeshFaceList(r), faces.data(), faces.size() * 4);
    return h;
  };
  const MemHandle first = record({-1, 0, 1, 2, -2, -4}), bad = record({-1, 0, 1, 7, -2, -4}),
                  last = record({-1, 2, 1, 0, -2, -4});
  RecordPut<int32_t>(MemHandleDref(first), 0, static_cast<int32_t>(bad));
  RecordPut<int32_t>(MemHandleDref(bad), 0, static_cast<int32_t>(last));
  gReader = [first](DriverTable* t) { t->PolyList(first); };
  Import(DriverKind::kDxfBuilder);
  EXPECT_EQ(Children<CPolyList>(model->objectRoot).size(), 2u);
  EXPECT_EQ(BuilderMadeCount(), 2);
  for (MemHandle h : {first, bad, last}) MemHandleRelease(h);
}

}  // namespace
