// A DXF file imported through the DXF builder table into a model: the objects the
// geometry builder makes of it (lines, arcs, polygons, meshes, rectangles) lie where
// the file puts them, a polyface inside an insert is placed by the insert once, and
// the import is one undo step; NURBS curves become Bezier curves.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/BlockUndo.h"
#include "core/Journal.h"
#include "core/ObjectFactory.h"
#include "curves/CArc.h"
#include "curves/CBezier.h"
#include "curves/CurveData.h"
#include "curves/CLine.h"
#include "curves/CRect.h"
#include "curves/CPolyline.h"
#include "curves/CurveObjects.h"
#include "interchange/DriverTables.h"
#include "interchange/DxfReader.h"
#include "interchange/GeometryBuilder.h"
#include "interchange/ImportRun.h"
#include "interchange/TranslatorErrors.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/objects/Layers.h"
#include "model/ModelErrors.h"
#include "model/document/ModelMembers.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/MatrixStack.h"
#include "render/ModelRenderServices.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/meshes/FaceList.h"
#include "tests/interchange/DxfPeer.h"
#include "tests/interchange/ImportModelTest.h"
#include "tests/model/ModelTestSupport.h"

namespace {

class DxfImportTest : public ImportModelTest {
 protected:
  // The base fixture is set up first and, in TearDown, taken down last, so the scratch file lives
  // within the model's lifetime.
  void SetUp() override {
    ImportModelTest::SetUp();
    path = dxfpeer::ScratchPath("import.dxf");
  }
  void TearDown() override {
    // Tests that replace ReadFile never write this file. The removal then fails, and its result is
    // ignored.
    std::remove(path.c_str());
    ImportModelTest::TearDown();
  }
  // Runs the whole path from DXF text to model objects. A failed assertion in here returns from
  // Import alone, so the calling test still goes on to its own checks.
  void Import(const std::string& text) {
    {
      // The inner block closes the stream, which puts the text on disk before the import opens the
      // file. Binary mode keeps the line ends as given.
      std::ofstream out(path, std::ios::binary);
      out << text;
    }
    InstallGeometryBuilder();
    ASSERT_EQ(RunImport(DriverKind::kDxfBuilder, path.c_str()), 1);
  }
  // The mesh's vertices in the world, rounded.
  static std::vector<std::string> WorldVertices(CPolyList* list) {
    std::vector<std::string> out;
    // The mesh is reached through a handle, and r and p are plain pointers into its block, used
    // only within this function.
    void* r = MemHandleDref(list->mesh);
    const double* p = GetMeshPoints(r);
    for (int32_t i = 0; i < MeshVertexCount(r); ++i) {
      double w[3];
      // Vertices are stored in the object's own coordinates, three doubles each, so the object's
      // placement is included only after this call.
      list->LocalToWorld(p + 3 * i, w);
      char b[96];
      // Rounding to four decimals hides small arithmetic noise, and adding 0.0 turns a negative
      // zero into a plain one. Without that, -0.00001 would print as "-0" and fail to match "0".
      std::snprintf(b, sizeof b, "%g %g %g", std::round(w[0] * 1e4) / 1e4 + 0.0, std::round(w[1] * 1e4) / 1e4 + 0.0,
                    std::round(w[2] * 1e4) / 1e4 + 0.0);
      out.push_back(b);
    }
    return out;
  }

  std::string path;
};

// A DXF text file alternates group codes and values, one to a line, so {"0", "LINE"} becomes two
// lines. The strings must come in pairs, or every later value would be read as a code.
std::string DxfImportGroups(const std::vector<std::string>& pairs) {
  std::string s;
  for (const std::string& p : pairs) s += p + "\n";
  return s;
}

TEST_F(DxfImportTest, TheObjectsLieWhereTheFilePutsThem) {
  // The block TRI holds a polyface with three vertices and one face, whose indices 1, 2, 3 count
  // from one. It reaches the model only through the INSERT at (100, 0, 7). The other entities each
  // test one kind of object in world coordinates.
  Import(DxfImportGroups({
      "0", "SECTION", "2", "BLOCKS",
      "0", "BLOCK", "2", "TRI", "10", "0", "20", "0", "30", "0",
      "0", "POLYLINE", "66", "1", "70", "64", "71", "3", "72", "1",
      "0", "VERTEX", "10", "0", "20", "0", "30", "0", "70", "192",
      "0", "VERTEX", "10", "1", "20", "0", "30", "0", "70", "192",
      "0", "VERTEX", "10", "0", "20", "1", "30", "0", "70", "192",
      "0", "VERTEX", "70", "128", "71", "1", "72", "2", "73", "3",
      "0", "SEQEND",
      "0", "ENDBLK", "0", "ENDSEC",
      "0", "SECTION", "2", "ENTITIES",
      "0", "LINE", "8", "EDGES", "10", "1", "20", "2", "30", "3", "11", "4", "21", "5", "31", "6",
      "0", "ARC", "10", "5", "20", "0", "30", "0", "40", "1", "50", "0", "51", "90",
      "0", "CIRCLE", "10", "0", "20", "0", "40", "2",
      "0", "SOLID", "10", "0", "20", "0", "11", "2", "21", "0", "12", "0", "22", "1", "13", "2", "23", "1",
      "0", "INSERT", "2", "TRI", "10", "100", "20", "0", "30", "7",
      "0", "ENDSEC", "0", "EOF"}));
  EXPECT_EQ(ErrGet(kTranslatorErrorClass), 0);
  EXPECT_EQ(ErrGet(kErrModel), 0);
  const std::vector<CLine*> lines = Made<CLine>();
  // An assertion that stops the test, because the lines below index the vector.
  ASSERT_EQ(lines.size(), 1u);
  double a[3], b[3];
  const double zero[3] = {0, 0, 0};
  // The end points are compared in the world, so the test holds whatever local frame the builder
  // chooses for the line.
  lines[0]->LocalToWorld(lines[0]->start, a);
  lines[0]->LocalToWorld(lines[0]->end, b);
  EXPECT_NEAR(a[0], 1, 1e-9);
  EXPECT_NEAR(a[2], 3, 1e-9);
  EXPECT_NEAR(b[1], 5, 1e-9);
  // The layer was named only by the entity's group 8, with no layer table in the file, so the
  // import must have made it.
  EXPECT_NE(FindLayer("EDGES"), nullptr);
  (void)zero;
  // The arc runs counter-clockwise from (6, 0) to (5, 1); the circle is a full turn.
  const std::vector<CArc*> arcs = Made<CArc>();
  ASSERT_EQ(arcs.size(), 2u);
  // Told apart by kind and not by position, so the order in which Made lists the objects does not
  // matter.
  CArc* arc = arcs[0]->IsCircleKind() ? arcs[1] : arcs[0];
  CArc* circle = arcs[0]->IsCircleKind() ? arcs[0] : arcs[1];
  double s[3], m[3], e[3];
  arc->ArcPointWorld(0.0, s);
  // The midpoint fixes the direction. The ends alone would also fit the 270 degree arc the other
  // way round, whose middle lies at about (4.29, -0.71).
  arc->ArcPointWorld(0.5, m);
  arc->ArcPointWorld(1.0, e);
  EXPECT_NEAR(s[0], 6, 1e-9);
  EXPECT_NEAR(s[1], 0, 1e-9);
  EXPECT_NEAR(m[0], 5 + std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(m[1], std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(e[0], 5, 1e-9);
  EXPECT_NEAR(e[1], 1, 1e-9);
  EXPECT_TRUE(circle->IsCircleKind());
  EXPECT_NEAR(circle->geom.radiusA, 2, 1e-9);
  // The solid became a polygon of its four corners (in the order A B D C); the
  // polyface inside the insert lies at the insertion point once.
  const std::vector<CPolyList*> lists = Made<CPolyList>();
  ASSERT_EQ(lists.size(), 2u);
  std::vector<std::vector<std::string>> vertices = {WorldVertices(lists[0]), WorldVertices(lists[1])};
  // Sorts the two meshes, not the vertices in them: as text, "0 0 0" comes before "100 0 7", so
  // the solid is first whichever mesh was made first.
  std::sort(vertices.begin(), vertices.end());
  // The file gives the corners as (0, 0), (2, 0), (0, 1), (2, 1). Taken in that order the outline
  // would cross itself, so the last two have to change places.
  EXPECT_EQ(vertices[0], (std::vector<std::string>{"0 0 0", "2 0 0", "2 1 0", "0 1 0"}));
  // Had the insertion point been applied twice, the first vertex would read "200 0 14".
  EXPECT_EQ(vertices[1], (std::vector<std::string>{"100 0 7", "101 0 7", "100 1 7"}));
  // One undo takes the whole import away.
  UndoStep(journal);
  EXPECT_TRUE(Made<CGObj>().empty());
}

TEST_F(DxfImportTest, RectanglesFromTheTableKeepTheirCorners) {
  InstallGeometryBuilder();
  // Takes the place of the file reader, so the table can be driven directly and the name passed to
  // RunImport stands for no file. It is set after InstallGeometryBuilder, so that filling the
  // table there cannot overwrite it.
  DriverTableOf(DriverKind::kDxfBuilder)->ReadFile = [](const char*) -> int32_t {
    const Box2 box{1, 4, 5, 2};  // 4 wide, 2 high, centre (3, 3)
    CurrentDriverTable()->Rectangle(&box);
    const Box2 flat{1, 2, 5, 2};  // no height: nothing
    CurrentDriverTable()->Rectangle(&flat);
    // An answer of 0 from ReadFile still counts as a completed import: RunImport is expected to
    // answer 1.
    return 0;
  };
  ASSERT_EQ(RunImport(DriverKind::kDxfBuilder, "rectangles"), 1);
  const std::vector<CRectangle*> rects = Made<CRectangle>();
  ASSERT_EQ(rects.size(), 1u);
  double corner[3];
  // Corners 0 and 2 lie opposite each other, (1, 4) and (5, 2), so these two settle the position
  // and size of an upright rectangle.
  rects[0]->RectCorner(0, 1, corner);
  EXPECT_NEAR(corner[0], 1, 1e-9);
  EXPECT_NEAR(corner[1], 4, 1e-9);
  rects[0]->RectCorner(2, 1, corner);
  EXPECT_NEAR(corner[0], 5, 1e-9);
  EXPECT_NEAR(corner[1], 2, 1e-9);
}

TEST_F(DxfImportTest, AFileOfEzdxfImportsItsObjects) {
  if (!dxfpeer::Available()) GTEST_SKIP() << "python3-ezdxf is not installed";
  // The script uses ezdxf and sys without importing them, so Run has to supply both, with the
  // output path as the first argument.
  const std::string script = R"PY(
doc = ezdxf.new("R12")
msp = doc.modelspace()
msp.add_line((0, 0), (1, 1))
msp.add_arc((0, 0), 2, 90, 180)
msp.add_polyline2d([(0, 0), (1, 0), (1, 1)], close=True)
msp.add_polyline3d([(0, 0, 0), (1, 1, 1), (2, 0, 2)])
mesh = msp.add_polymesh(size=(2, 2))
for m in range(2):
    for n in range(2):
        mesh.set_mesh_vertex((m, n), (m, n, 0))
msp.add_3dface([(0, 0, 5), (1, 0, 5), (1, 1, 5), (0, 1, 5)])
doc.saveas(sys.argv[1])
print("ok")
)PY";
  // The "ok" is printed after the save, so this also shows that the script got as far as writing
  // the file.
  ASSERT_EQ(dxfpeer::Run(script, path), "ok\n");
  InstallGeometryBuilder();
  ASSERT_EQ(RunImport(DriverKind::kDxfBuilder, path.c_str()), 1);
  EXPECT_EQ(ErrGet(kTranslatorErrorClass), 0);
  EXPECT_EQ(Made<CLine>().size(), 1u);
  EXPECT_EQ(Made<CArc>().size(), 1u);
  EXPECT_EQ(Made<CPolyList>().size(), 1u) << "the face, flushed at the end of the entities";
  // Two polylines and the grid mesh.
  EXPECT_EQ(Made<CGObj>().size(), 6u);
}

// NURBS data: the curve header, the control points and the clamped knots.
MemHandle DxfImportNurbs(int32_t degree, const std::vector<double>& points, const std::vector<double>& knots) {
  const auto n = static_cast<int32_t>(points.size() / 3);
  // Room for the header, eight bytes for each coordinate and knot, and eight spare bytes. The
  // cubic case has 12 coordinates and 8 knots, so 160 + 8 bytes follow the header.
  const MemHandle h = MemNewHandle(kCurveHeaderSize + static_cast<int32_t>((points.size() + knots.size()) * 8) + 8);
  // The lock ends with the function and the handle outlives it. The caller owns the handle and has
  // to release it.
  CurveDataLock lock(h);
  lock->SetDegree(degree);
  lock->SetDimension(3);
  lock->SetCount(n);
  std::memcpy(lock->Points(), points.data(), points.size() * 8);
  // The knots follow the last control point directly. Points() counts in doubles, so the offset is
  // the number of coordinates, not of points. A curve needs count + degree + 1 knots: 4 + 3 + 1 =
  // 8 for the cubic.
  std::memcpy(lock->Points() + points.size(), knots.data(), knots.size() * 8);
  return h;
}

// The surface colour of a material, "r g b" rounded; "none" without one.
std::string DxfImportMaterialColour(CObject* material) {
  // The cast gives null both for no material and for an object of another class, so both read as
  // "none".
  auto* m = dynamic_cast<CGMaterial*>(material);
  if (m == nullptr) return "none";
  const int32_t key[2] = {kShaderAttributeKind, kSurfaceColourKey};
  // Four doubles because the attribute is handled with four here. Only the first three are
  // printed, and they stay zero if GetAttribute writes nothing.
  double c[4] = {};
  m->GetAttribute(key, c, 0);
  char b[64];
  std::snprintf(b, sizeof b, "%g %g %g", std::round(c[0] * 1e3) / 1e3, std::round(c[1] * 1e3) / 1e3,
                std::round(c[2] * 1e3) / 1e3);
  return b;
}

int32_t DxfImportCountChildren(TNode* parent) {
  int32_t n = 0;
  // The walk ends at the first link that IsNodeLink refuses, so it does not count on a null after
  // the last child. Only direct children are counted.
  for (TNode* c = parent->firstChild; IsNodeLink(c); c = c->next) ++n;
  return n;
}

// Materials copy the catalog's default surface entry, which the render services give.
class DxfImportMaterialTest : public DxfImportTest {
 protected:
  void SetUp() override {
    DxfImportTest::SetUp();
    // The services come before the default entries, which are obtained from them.
    // AfterModelDeleted takes both away in the reverse order.
    InstallModelRenderServices();
    InstallDefaultShaderEntries();
  }
  void AfterModelDeleted() override {
    RemoveDefaultShaderEntries();
    RemoveModelRenderServices();
  }
};

// Faces of DXF colours 1 (red), 5 (blue) and 1 again: three meshes, the red ones
// sharing one new material, the blue one another.
TEST_F(DxfImportMaterialTest, FacesGetAMaterialOfTheirColour) {
  // The group may already hold materials, so the test compares against this count and not a fixed
  // number.
  const int32_t before = DxfImportCountChildren(model->materialGroup);
  Import(DxfImportGroups({
      "0", "SECTION", "2", "ENTITIES",
      "0", "3DFACE", "62", "1", "10", "0", "20", "0", "11", "1", "21", "0", "12", "1", "22", "1", "13", "0", "23", "1",
      "0", "3DFACE", "62", "5", "10", "5", "20", "0", "11", "6", "21", "0", "12", "6", "22", "1", "13", "5", "23", "1",
      "0", "3DFACE", "62", "1", "10", "9", "20", "0", "11", "9", "21", "1", "12", "8", "22", "1", "13", "8", "23", "1",
      "0", "ENDSEC", "0", "EOF"}));
  EXPECT_EQ(ErrGet(kTranslatorErrorClass), 0);
  const std::vector<CPolyList*> lists = Made<CPolyList>();  // newest first
  // Newest first means that index 2 is the first red face, 1 the blue one and 0 the second red
  // one.
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(DxfImportMaterialColour(lists[2]->GetMaterial()), "1 0 0");
  EXPECT_EQ(DxfImportMaterialColour(lists[1]->GetMaterial()), "0 0 1");
  // Compares the objects themselves: two separate materials of equal red would fail here.
  EXPECT_EQ(lists[0]->GetMaterial(), lists[2]->GetMaterial());
  EXPECT_EQ(DxfImportCountChildren(model->materialGroup), before + 2);
  EXPECT_EQ(dynamic_cast<CGMaterial*>(lists[1]->GetMaterial())->parent, model->materialGroup);
}

// A material of the model with a colour is taken for it; 32 new colours get new
// materials and the next one none.
TEST_F(DxfImportMaterialTest, AnImportMakesAtMost32Materials) {
  const int32_t key[2] = {kShaderAttributeKind, kSurfaceColourKey};
  // Has to match the colours in the ReadFile lambda below, which repeats the formula because it
  // cannot capture this one. The red value i / 40 differs for every i and stays under 1 up to i =
  // 33.
  auto colour = [](int i) { return Rgb3{i / 40.0, 0.5, 0.25}; };
  auto* own = static_cast<CGMaterial*>(CreateByTag(kTagMaterial));
  // This is colour(0), so the first face should find this material instead of making one.
  const double first[4] = {0.0, 0.5, 0.25, 0.0};
  own->SetAttribute(key, first, 0);
  // Attached before the count is taken, so the model's own material is already part of before and
  // does not use up one of the 32.
  own->Attach(model->materialGroup, kAttachLast);
  const int32_t before = DxfImportCountChildren(model->materialGroup);
  InstallGeometryBuilder();
  DriverTableOf(DriverKind::kDxfBuilder)->ReadFile = [](const char*) -> int32_t {
    DriverTable* t = CurrentDriverTable();
    // The 34 colours cover each outcome: number 0 matches the existing material, 1 to 32 get new
    // ones, and 33 comes after the limit.
    for (int i = 0; i < 34; ++i) {
      const Rgb3 c{i / 40.0, 0.5, 0.25};
      t->SetColor(&c);
      // Each triangle spans x from 2i to 2i + 1, so no two faces share a vertex. The third corner
      // is passed twice because Face takes four.
      const Point3 a{2.0 * i, 0, 0}, b{2.0 * i + 1, 0, 0}, d{2.0 * i, 1, 0};
      t->Face(&a, &b, &d, &d);
    }
    t->SetLayer("");
    return 0;
  };
  ASSERT_EQ(RunImport(DriverKind::kDxfBuilder, "colours"), 1);
  std::vector<CPolyList*> lists = Made<CPolyList>();
  ASSERT_EQ(lists.size(), 34u);
  // Made lists the newest object first. Turned round, the index of a mesh is the number of its
  // colour.
  std::reverse(lists.begin(), lists.end());
  EXPECT_EQ(lists[0]->GetMaterial(), own);
  for (int i = 1; i <= 32; ++i) {
    const Rgb3 c = colour(i);
    char want[64];
    // Rounded as in DxfImportMaterialColour, so the texts can be compared directly: i = 1 gives
    // "0.025 0.5 0.25".
    std::snprintf(want, sizeof want, "%g %g %g", std::round(c.red * 1e3) / 1e3, 0.5, 0.25);
    EXPECT_EQ(DxfImportMaterialColour(lists[static_cast<size_t>(i)]->GetMaterial()), want) << i;
  }
  // Past the limit the face is still imported, but without a material.
  EXPECT_EQ(lists[33]->GetMaterial(), nullptr);
  EXPECT_EQ(DxfImportCountChildren(model->materialGroup), before + 32);
}

// Carries the curve data into the ReadFile lambda, which is stored as a plain function pointer and
// cannot capture it.
MemHandle gDxfImportNurbsData = 0;

TEST_F(DxfImportTest, NurbsCurvesOfDegreeTwoAndThreeBecomeBezierCurves) {
  struct Case {
    const char* name;
    int32_t degree;
    std::vector<double> points, knots;
    int32_t error;
    std::vector<double> bezier;  // the control points made, world
  };
  // Raising a quadratic keeps the ends and puts each inner point two thirds of the way from an end
  // to the middle point. From (0, 0) towards (3, 3) that is (2, 2), and from (6, 0) it is (4, 2).
  const std::vector<Case> cases = {
      {"a cubic span is its own Bezier form", 3, {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 1}, 0,
       {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0}},
      // A quadratic span (0,0) (3,3) (6,0) raised: (0,0) (2,2) (4,2) (6,0).
      {"a quadratic span is raised to a cubic one", 2, {0, 0, 0, 3, 3, 0, 6, 0, 0}, {0, 0, 0, 1, 1, 1}, 0,
       {0, 0, 0, 2, 2, 0, 4, 2, 0, 6, 0, 0}},
      {"degree 4 is refused", 4, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1},
       kTransErrNurbsOrder, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without pending errors, so an error found after the import belongs to that
    // case.
    ErrInit();
    gDxfImportNurbsData = DxfImportNurbs(c.degree, c.points, c.knots);
    InstallGeometryBuilder();
    DriverTableOf(DriverKind::kDxfBuilder)->ReadFile = [](const char*) -> int32_t {
      CurrentDriverTable()->NurbsCurve(gDxfImportNurbsData);
      return 0;
    };
    // The model is kept between cases and curves add up in it, so each case compares with its own
    // starting count: 0, 1 and then 2.
    const size_t before = Made<CBezier>().size();
    ASSERT_EQ(RunImport(DriverKind::kDxfBuilder, "nurbs"), 1);
    // The test made the handle and releases it once the import has returned. The curve in the
    // model has curve data of its own, which is read further down.
    MemHandleRelease(gDxfImportNurbsData);
    ErrRecord r{};
    // Reduces the result to one number: the code if the class has an error, otherwise 0, which is
    // also what the table holds for a good curve.
    EXPECT_EQ(ErrGet(kTranslatorErrorClass, &r) != 0 ? r.code : 0, c.error);
    const std::vector<CBezier*> curves = Made<CBezier>();
    ASSERT_EQ(curves.size(), before + (c.bezier.empty() ? 0 : 1));
    if (c.bezier.empty()) continue;
    CBezier* curve = curves.front();  // new objects go first under the root
    // The lock is held while the control points are read, because Point returns a pointer into the
    // locked data.
    CurveDataLock lock(curve->curveData);
    ASSERT_EQ(lock->Count() * 3, static_cast<int32_t>(c.bezier.size()));
    for (int32_t i = 0; i < lock->Count(); ++i) {
      double w[3];
      curve->LocalToWorld(lock->Point(i), w);
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(w[j], c.bezier[static_cast<size_t>(3 * i + j)], 1e-9) << i;
    }
  }
  // The refused case comes last and leaves its error pending, so it is cleared before TearDown.
  ErrInit();
}

// A layer name longer than a layer holds is known by the 63 characters stored: one
// layer, current for every entity that names it.
TEST_F(DxfImportTest, ALongLayerNameGivesOneLayerHoldingItsEntities) {
  if (!dxfpeer::Available()) GTEST_SKIP() << "python3-ezdxf is not installed";
  // The name has 86 characters. The script reads the saved file again and counts the lines that
  // carry the whole name, so any shortening seen later was done by the import.
  const std::string script = R"PY(
name = "L" * 40 + "-long-layer-name-beyond-sixty-three-characters"
doc = ezdxf.new("R12")
doc.layers.add(name)
msp = doc.modelspace()
for i in range(3):
    msp.add_line((i, 0), (i, 1), dxfattribs={"layer": name})
msp.add_line((0, 5), (1, 5), dxfattribs={"layer": "EDGES"})
doc.saveas(sys.argv[1])
doc = ezdxf.readfile(sys.argv[1])
print(sum(1 for e in doc.modelspace() if e.dxf.layer == name))
)PY";
  ASSERT_EQ(dxfpeer::Run(script, path), "3\n");
  InstallGeometryBuilder();
  ASSERT_EQ(RunImport(DriverKind::kDxfBuilder, path.c_str()), 1);
  EXPECT_FALSE(ErrAnyPending());
  // One place in kLayerNameSize is for the closing zero. The 63 characters that remain are the 40
  // letters L and "-long-layer-name-beyond".
  const std::string stored =
      (std::string(40, 'L') + "-long-layer-name-beyond-sixty-three-characters").substr(0, kLayerNameSize - 1);
  int32_t longLayers = 0;
  int32_t longId = -1;
  for (const CLayer& l : model->heldSections.layers) {
    char plain[kLayerNameSize];
    l.GetPlainName(plain);
    // Matching on the first letters alone also finds a layer stored under a differently shortened
    // name, so a duplicate would raise the count above one.
    if (std::strncmp(plain, "LLLL", 4) != 0) continue;
    ++longLayers;
    longId = l.id;
    EXPECT_EQ(std::string(plain), stored);
  }
  EXPECT_EQ(longLayers, 1);
  const CLayer* edges = FindLayer("EDGES");
  ASSERT_NE(edges, nullptr);
  const std::vector<CLine*> lines = Made<CLine>();
  ASSERT_EQ(lines.size(), 4u);
  int32_t onLong = 0;
  for (CLine* line : lines) {
    double a[3];
    line->LocalToWorld(line->start, a);
    // Only the EDGES line starts at y = 5, while the three on the long layer start at y = 0. The
    // position therefore tells which layer to expect.
    const bool top = std::fabs(a[1] - 5) < 1e-9;
    EXPECT_EQ(line->layerId, top ? edges->id : longId) << a[0] << " " << a[1];
    onLong += line->layerId == longId ? 1 : 0;
  }
  EXPECT_EQ(onLong, 3);
}

// An import that meets a full object table goes on as reading a document does: every
// entity becomes an object, those past the table with number 0, and no error stays.
TEST_F(DxfImportTest, AFullObjectTableLosesNoLaterEntity) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  // Fills the table with real lines until two places are left, so the import runs out of numbers
  // partway through and not at its first entity.
  while (model->GetObjectCount() < kObjectTableSize - 2) {
    auto* line = CObject::New<CLine>();
    ASSERT_NE(line, nullptr);
    line->InitLine(model->objectRoot, a, b);
  }
  ASSERT_FALSE(ErrAnyPending());
  // The filling lines are CLine objects too, so the imported ones are counted as the difference.
  const size_t before = Made<CLine>().size();
  std::vector<std::string> groups = {"0", "SECTION", "2", "ENTITIES"};
  for (int i = 0; i < 6; ++i) {
    const std::string y = std::to_string(10 + i);
    groups.insert(groups.end(), {"0", "LINE", "8", "FULL", "10", "0", "20", y, "30", "0", "11", "1", "21", y,
                                 "31", "0"});
  }
  // The polyline comes last, when the table is already full, and shows that an entity of several
  // records still arrives whole.
  groups.insert(groups.end(), {"0", "POLYLINE", "8", "FULL", "66", "1", "70", "0",
                               "0", "VERTEX", "10", "0", "20", "30", "30", "0",
                               "0", "VERTEX", "10", "1", "20", "30", "30", "0",
                               "0", "VERTEX", "10", "1", "20", "31", "30", "0", "0", "SEQEND"});
  groups.insert(groups.end(), {"0", "ENDSEC", "0", "EOF"});
  Import(DxfImportGroups(groups));
  EXPECT_FALSE(ErrAnyPending());
  // Six lines and one polyline. The count covers what the builder made and leaves out the lines
  // that filled the table.
  EXPECT_EQ(BuilderMadeCount(), 7);
  EXPECT_EQ(Made<CLine>().size(), before + 6);
  EXPECT_EQ(Made<CPolyLine>().size(), 1u);
  int32_t unnumbered = 0;
  for (CGObj* o : Made<CGObj>()) unnumbered += o->objNumber == 0 ? 1 : 0;
  // Of the seven new objects at most two can get the remaining numbers, so at least five must have
  // number 0. The bound is a minimum, so it still holds if fewer than two places were really free.
  EXPECT_GE(unnumbered, 5);
}

}  // namespace
