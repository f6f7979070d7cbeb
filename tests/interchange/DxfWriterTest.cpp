// The DXF writer: what it writes for every drawing entry, checked by reading the file
// back with ezdxf (its audit must find no error) and by the file's own lines where
// the layout itself counts.
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curves/CurveData.h"
#include "interchange/DriverTables.h"
#include "interchange/DxfWriter.h"
#include "interchange/TranslatorErrors.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/MatrixStack.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/interchange/DxfPeer.h"

namespace {

std::string DxfWriterSlurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> DxfWriterLines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

class DxfWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrInit();
    ResetDriverTables();
    MsClear();
    DxfInstallDriver();
    DxfSelectDriver();
    t = CurrentDriverTable();
    path = dxfpeer::ScratchPath("writer.dxf");
  }
  void TearDown() override {
    std::remove(path.c_str());
    DxfFreeDriverData();
    ResetDriverTables();
    ErrInit();
  }
  void Open() {
    std::vector<char> name(path.begin(), path.end());
    name.resize(kDxfNameMax + 1, '\0');
    ASSERT_EQ(t->OpenFile(name.data()), 1);
    const Rgb3 white{1, 1, 1};
    t->SetColor(&white);
  }
  std::vector<std::string> Peer() {
    std::vector<std::string> lines = DxfWriterLines(dxfpeer::Run(dxfpeer::kListScript, path));
    return lines;
  }

  DriverTable* t = nullptr;
  std::string path;
};

TEST_F(DxfWriterTest, AnExportThatDrawsNothingIsTheEndOfTheEntitiesAndTheFile) {
  Open();
  t->End();
  EXPECT_EQ(DxfWriterSlurp(path), "0\r\nENDSEC\r\n0\r\nEOF\r\n");
}

TEST_F(DxfWriterTest, ColourIndexes) {
  struct Case {
    Rgb3 colour;
    int16_t index;
  };
  const Case cases[] = {{{1, 0, 0}, 20},       {{0, 1, 0}, 100},    {{0, 0, 1}, 180}, {{1, 0.5, 0}, 47},
                        {{0, 0, 0}, 7},        {{1, 1, 1}, 255},    {{0.5, 0.5, 0.5}, 252},
                        {{2, -1, -1}, 20},     {{0.04, 0.04, 0.04}, 7}, {{0.05, 0.05, 0.05}, 250}};
  for (const Case& c : cases)
    EXPECT_EQ(DxfColorIndex(&c.colour), c.index) << c.colour.red << " " << c.colour.green << " " << c.colour.blue;
}

TEST_F(DxfWriterTest, TheObjectCoordinateSystemFollowsTheArbitraryAxisRule) {
  // Straight up: the OCS is the world. Along x: Ax = z x n = (0, 1, 0), Ay = n x Ax = (0, 0, 1).
  double m[16], back[16];
  const double up[3] = {0, 0, 2};
  DxfAxisMatrix(up, m, back);
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], identity[i], 1e-12);
  const double x[3] = {1, 0, 0};
  DxfAxisMatrix(x, m, back);
  const double rows[16] = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(m[i], rows[i], 1e-12) << i;
    EXPECT_NEAR(back[(i % 4) * 4 + i / 4], rows[i], 1e-12) << i;
  }
  const double zero[3] = {0, 0, 0};
  DxfAxisMatrix(zero, m, nullptr);
  for (double v : m) EXPECT_EQ(v, 0.0);
}

TEST_F(DxfWriterTest, TheHeadDeclaresTheLayersNamedBeforeTheFirstEntity) {
  Open();
  t->SetLayer("my layer");
  t->SetLayer("MY_LAYER");  // the same layer
  const Point3 a{1, 2, 0}, b{4, 6, 0};
  t->MoveTo(&a);
  t->LineTo(&b);
  t->End();
  const std::vector<std::string> lines = DxfWriterLines(DxfWriterSlurp(path));
  // The layer table: one layer, colour 0 (none given), continuous.
  const std::vector<std::string> table = {"0", "TABLE", "2", "LAYER", "70", "1", "0", "LAYER", "2", "MY_LAYER",
                                          "70", "0", "62", "0", "6", "CONTINUOUS", "0", "ENDTAB"};
  EXPECT_NE(std::search(lines.begin(), lines.end(), table.begin(), table.end()), lines.end());
  const std::vector<std::string> line = {"0", "LINE", "62", "255", "8", "MY_LAYER", "10", "1", "20", "2", "30", "0",
                                         "11", "4", "21", "6", "31", "0"};
  EXPECT_NE(std::search(lines.begin(), lines.end(), line.begin(), line.end()), lines.end());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"0", "ENDSEC", "0", "EOF"}));
}

TEST_F(DxfWriterTest, EveryKindReadsBackInEzdxf) {
  if (!dxfpeer::Available()) GTEST_SKIP() << "python3-ezdxf is not installed";
  Open();
  const Rgb3 red{1, 0, 0};
  t->SetColor(&red);
  // Under a matrix that moves by (100, 0, 0).
  t->MsPush();
  const double move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1};
  t->MsPreMult(move);
  const Point3 a{1, 2, 0}, b{4, 6, 0};
  t->MoveTo(&a);
  t->LineTo(&b);
  t->MsPop();
  const Rgb3 white{1, 1, 1};
  t->SetColor(&white);
  t->SetLayer("shapes");
  const Box2 rect{0, 2, 3, 0};
  t->Rectangle(&rect);
  const Box2 circle{-1, 1, 1, -1};
  t->Ellipse(&circle);
  // Clockwise from the top by 90 degrees: the quarter from 0 to 90 degrees.
  t->Arc(&circle, 0, 90);
  // Counter-clockwise from the top by 90 degrees: the quarter from 90 to 180.
  t->Arc(&circle, 0, -90);
  const Box2 oval{-2, 1, 2, -1};
  t->Ellipse(&oval);
  t->Arc(&oval, 0, 90);
  // A path of two subpaths: two polylines.
  t->NewPath();
  const Point3 p0{0, 0, 0}, p1{1, 0, 0}, p2{1, 1, 0}, p3{5, 5, 0}, p4{6, 5, 0};
  t->MoveTo(&p0);
  t->LineTo(&p1);
  t->LineTo(&p2);
  t->MoveTo(&p3);
  t->LineTo(&p4);
  t->EndPath();
  // A face list of a triangle and a pentagon.
  const MemHandle mesh = NewPolyMesh(kMeshPoints, 7, 14);
  ASSERT_NE(mesh, 0u);
  {
    void* r = MemHandleDref(mesh);
    const double pts[21] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 10, 0, 0, 12, 0, 0, 13, 2, 0, 11, 3, 0};
    std::memcpy(GetMeshPoints(r), pts, sizeof pts);
    const int32_t faces[14] = {-1, 0, 1, 2, -2, -1, 3, 4, 5, 6, 0, -2, -4, 0};
    std::memcpy(GetMeshFaceList(r), faces, sizeof faces);
  }
  t->PolyList(mesh);
  MemHandleRelease(mesh);
  // A grid of 2 x 3 points.
  const MemHandle grid = NewGridMesh(kMeshPoints, 0, 2, 3);
  ASSERT_NE(grid, 0u);
  {
    double* pts = nullptr;
    GetGridMeshArrays(MemHandleDref(grid), &pts, nullptr, nullptr, nullptr);
    for (int i = 0; i < 6; ++i) {
      pts[3 * i] = i % 3;
      pts[3 * i + 1] = i / 3;
      pts[3 * i + 2] = 7;
    }
  }
  t->PolyMesh(grid);
  MemHandleRelease(grid);
  // A Bezier curve of one segment.
  const MemHandle curve = MemNewHandle(CurveDataSize(4, 3));
  {
    CurveDataLock lock(curve);
    lock->SetDegree(3);
    lock->SetDimension(3);
    lock->SetCount(4);
    const double pts[12] = {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0};
    std::memcpy(lock->Point(0), pts, sizeof pts);
  }
  t->BezierCurve(curve);
  ReleaseCurveData(curve);
  // 600 characters: three texts, each one line lower.
  const Box2 textBox{5, 10, 50, 8};
  t->BeginText(&textBox);
  t->SetTextSize(2);
  t->TextString(std::string(600, 'x').c_str());
  t->EndText();
  t->End();
  EXPECT_FALSE(TransErrPending());

  const std::vector<std::string> lines = Peer();
  const std::vector<std::string> expected = {
      "errors 0",
      "LINE c20 L0 101 2 0 | 104 6 0",
      "POLYLINE c255 LSHAPES f9 n4 closed 0 2 0 ; 3 2 0 ; 3 0 0 ; 0 0 0",
      "CIRCLE c255 LSHAPES 0 0 0 r 1 n 0 0 1",
      "ARC c255 LSHAPES 0 0 0 r 1 a 0 90 n 0 0 1",
      "ARC c255 LSHAPES 0 0 0 r 1 a 90 180 n 0 0 1",
      "POLYLINE c255 LSHAPES f9 n32 closed 0 1 0 ; 0.3902 0.9808 0 ; 0.7654 0.9239 0 ; 1.1111 0.8315 0 ; 1.4142 0.7071 0",
      "POLYLINE c255 LSHAPES f8 n9 open 0 1 0 ; 0.3902 0.9808 0 ; 0.7654 0.9239 0 ; 1.1111 0.8315 0 ; 1.4142 0.7071 0",
      "POLYLINE c255 LSHAPES f8 n3 open 0 0 0 ; 1 0 0 ; 1 1 0",
      "POLYLINE c255 LSHAPES f8 n2 open 5 5 0 ; 6 5 0",
      "3DFACE c255 LSHAPES 0 0 0 | 1 0 0 | 0 1 0 | 0 1 0",
  };
  ASSERT_GE(lines.size(), expected.size()) << ::testing::PrintToString(lines);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(expected.size())), expected)
      << ::testing::PrintToString(lines);
  // The pentagon became three triangles, then the grid, the curve and the texts.
  std::vector<std::string> rest(lines.begin() + static_cast<long>(expected.size()), lines.end());
  ASSERT_EQ(rest.size(), 8u) << ::testing::PrintToString(rest);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rest[i].rfind("3DFACE c255 LSHAPES", 0), 0u) << rest[i];
  EXPECT_EQ(rest[3], "POLYLINE c255 LSHAPES f16 n6 open 0 0 7 ; 1 0 7 ; 2 0 7 ; 0 1 7 ; 1 1 7");
  // The control points first, then the fitted points, the first of them the start.
  EXPECT_EQ(rest[4].rfind("POLYLINE c255 LSHAPES f12 ", 0), 0u) << rest[4];
  EXPECT_NE(rest[4].find("0 0 0 ; 1 2 0 ; 3 2 0 ; 4 0 0 ; 0 0 0"), std::string::npos) << rest[4];
  EXPECT_EQ(rest[5], "TEXT c255 LSHAPES h 2 at 5 10 0 'xxxxxxxxxxxx' 255");
  EXPECT_EQ(rest[6], "TEXT c255 LSHAPES h 2 at 5 8 0 'xxxxxxxxxxxx' 255");
  EXPECT_EQ(rest[7], "TEXT c255 LSHAPES h 2 at 5 6 0 'xxxxxxxxxxxx' 90");
}

// A square face with a square hole, the hole stored running either way: the faces
// ezdxf reads cover the ring (area 16 - 4) and none covers the hole's middle.
TEST_F(DxfWriterTest, AFaceWithAHoleIsWrittenAsFacesAroundTheHole) {
  if (!dxfpeer::Available()) GTEST_SKIP() << "python3-ezdxf is not installed";
  struct Case {
    const char* name;
    int32_t hole[4];
  };
  const Case cases[] = {{"hole against the outline", {4, 7, 6, 5}}, {"hole with the outline", {4, 5, 6, 7}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    const MemHandle mesh = NewPolyMesh(kMeshPoints, 8, 13);
    ASSERT_NE(mesh, 0u);
    {
      void* r = MemHandleDref(mesh);
      const double pts[24] = {0, 0, 2, 4, 0, 2, 4, 4, 2, 0, 4, 2, 1, 1, 2, 3, 1, 2, 3, 3, 2, 1, 3, 2};
      std::memcpy(GetMeshPoints(r), pts, sizeof pts);
      const int32_t faces[13] = {-1, 0, 1, 2, 3, -3, c.hole[0], c.hole[1], c.hole[2], c.hole[3], -2, -4, 0};
      std::memcpy(GetMeshFaceList(r), faces, sizeof faces);
    }
    t->PolyList(mesh);
    MemHandleRelease(mesh);
    t->End();
    EXPECT_FALSE(TransErrPending());
    const std::string out = dxfpeer::Run(R"PY(
doc = ezdxf.readfile(sys.argv[1])
print("errors", len(doc.audit().errors))
def area(a, b, c):
    return abs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2
def inside(p, a, b, c):
    s = [(b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]),
         (c[0] - b[0]) * (p[1] - b[1]) - (c[1] - b[1]) * (p[0] - b[0]),
         (a[0] - c[0]) * (p[1] - c[1]) - (a[1] - c[1]) * (p[0] - c[0])]
    return all(v > 0 for v in s) or all(v < 0 for v in s)
faces = [e for e in doc.modelspace() if e.dxftype() == "3DFACE"]
total = 0
covered = 0
flat = True
for e in faces:
    a, b, c = e.dxf.vtx0, e.dxf.vtx1, e.dxf.vtx2
    flat = flat and all(abs(v[2] - 2) < 1e-9 for v in (a, b, c, e.dxf.vtx3))
    total += area(a, b, c)
    covered += inside((2, 2), a, b, c)
print("faces", len(faces) >= 8, "area %.4f" % total, "hole covered", covered, "flat", flat)
)PY",
                                         path);
    EXPECT_EQ(out, "errors 0\nfaces True area 12.0000 hole covered 0 flat True\n");
  }
}

TEST_F(DxfWriterTest, ArcsUnderAMirrorKeepTheirPlace) {
  if (!dxfpeer::Available()) GTEST_SKIP() << "python3-ezdxf is not installed";
  Open();
  // Mirrored in x: the extrusion points down and the OCS turns x around.
  const double mirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  t->MsPush();
  t->MsPreMult(mirror);
  const Box2 circle{1, 1, 3, -1};  // centre (2, 0), radius 1
  t->Arc(&circle, 0, 90);           // clockwise quarter from the top to the right
  t->MsPop();
  t->End();
  // In the world the quarter runs from (-2, 1) to (-3, 0): seen from below (extrusion
  // -z, OCS x = -world x) the centre is (2, 0, 0) and the arc runs from 90 to 180.
  const std::string script = std::string(R"PY(
import math
doc = ezdxf.readfile(sys.argv[1])
print("errors", len(doc.audit().errors))
for e in doc.modelspace():
    pts = [e.start_point, e.end_point]
    span = (e.dxf.end_angle - e.dxf.start_angle) % 360
    print(" ".join("%g %g %g" % (round(p.x, 4) + 0, round(p.y, 4) + 0, round(p.z, 4) + 0) for p in pts), "%g" % round(span, 4))
)PY");
  const std::vector<std::string> lines = DxfWriterLines(dxfpeer::Run(script, path));
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "errors 0");
  // The arc from the world point (-2, 1) round to (-3, 0), as DXF runs it.
  const bool oneWay = lines[1] == "-3 0 0 -2 1 0 90" || lines[1] == "-2 1 0 -3 0 0 90";
  EXPECT_TRUE(oneWay) << lines[1];
}

TEST_F(DxfWriterTest, CirclesUnderAScaleKeepTheirSize) {
  if (!dxfpeer::Available()) GTEST_SKIP() << "python3-ezdxf is not installed";
  Open();
  const Box2 unit{0, 2, 2, 0};  // centre (1, 1), radius 1
  t->MsPush();
  const double twice[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  t->MsPreMult(twice);
  t->Ellipse(&unit);
  t->Arc(&unit, 0, 90);
  t->MsPop();
  t->MsPush();
  const double wide[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  t->MsPreMult(wide);
  t->Ellipse(&unit);  // no circle any more: a closed polyline
  t->MsPop();
  t->End();
  const std::vector<std::string> lines = Peer();
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "errors 0");
  EXPECT_EQ(lines[1], "CIRCLE c255 L0 2 2 0 r 2 n 0 0 1");
  EXPECT_EQ(lines[2], "ARC c255 L0 2 2 0 r 2 a 0 90 n 0 0 1");
  EXPECT_EQ(lines[3].rfind("POLYLINE c255 L0 f9 n32 closed 2 2 0 ; ", 0), 0u) << lines[3];
}

// A drawing cut by the file-size limit (as a full disk cuts it) is reported once and
// never replaces the drawing that was there.
TEST_F(DxfWriterTest, AFailedWriteIsReportedOnceAndTheOldFileKept) {
  std::ofstream(path) << "an older drawing";
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  void (*const previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = before;
  limited.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::vector<char> name(path.begin(), path.end());
  name.resize(kDxfNameMax + 1, '\0');
  const uint8_t opened = t->OpenFile(name.data());
  const Point3 a{0, 0, 0};
  for (int i = 0; i < 5000; ++i) t->LineTo(&a);
  t->End();
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  ASSERT_EQ(opened, 1);
  ErrRecord r{};
  ASSERT_NE(ErrGet(kTranslatorErrorClass, &r), 0);
  EXPECT_EQ(r.code, kDxfErrWrite);
  ResetErrorHandler(kTranslatorErrorClass);
  ResetErrorHandler(kErrStreamIO);
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "an older drawing");
}

TEST_F(DxfWriterTest, ACancelledSaveDialogOpensNothing) {
  const DxfSaveDialog before = DxfSetSaveDialog([](char*) -> int32_t { return 0; });
  std::vector<char> name(path.begin(), path.end());
  name.resize(kDxfNameMax + 1, '\0');
  EXPECT_EQ(t->OpenFile(name.data()), 0);
  DxfSetSaveDialog(before);
  std::ifstream in(path);
  EXPECT_FALSE(in.good());
}

}  // namespace
