// The DXF reader: files made by ezdxf (R12 and R2000) and small hand-written files
// are read through a recording table whose log shows every call with its points
// mapped by the matrix stack, so placement by inserts and extrusions shows as well.
// Truncated and damaged files must end with the translator's error and no crash.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curves/CurveData.h"
#include "interchange/DriverTables.h"
#include "interchange/DxfReader.h"
#include "interchange/GeometryBuilder.h"
#include "interchange/TranslatorErrors.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/MatrixStack.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/interchange/DxfPeer.h"

namespace {

// Records the calls that `ImportDxf` makes on a driver table and compares them, as lines of text,
// with lists written by hand. `SetUp` installs the lambdas of `DxfReadFill`; they capture nothing,
// so the log and the list of moves are shared at file scope. A test writes a file to `path`, calls
// `Read()`, which empties both lists, runs the import and hands back the pending error, and then
// looks at the log. Points are mapped while a call is being logged, so each line reflects the
// matrix stack at that moment.
std::vector<std::string> gDxfReadLog;
// The points of the moves, as the reader gave them (the log rounds them).
std::vector<Point3> gDxfReadMoves;

// Rounds to four places, then prints with %g, which keeps six significant digits: 1234.5678 comes
// out as 1234.57. Expected strings with larger numbers have to allow for that.
std::string DxfReadNum(double v) {
  char b[32];
  double r = std::round(v * 10000) / 10000;
  // A small negative such as -0.00001 rounds to -0, which compares equal to 0 but would print as
  // "-0"; the assignment drops the sign.
  if (r == 0) r = 0;
  std::snprintf(b, sizeof b, "%g", r);
  return b;
}

// Applies the matrix on top of the stack at the time of the call. It therefore has to run inside
// the driver call, while the reader's pushes for an insert or an extrusion are still in force.
std::string DxfReadMapped(const Point3& p) {
  const double in[3] = {p.x, p.y, p.z};
  double out[3];
  MsTransVect(in, out);
  return DxfReadNum(out[0]) + " " + DxfReadNum(out[1]) + " " + DxfReadNum(out[2]);
}

void DxfReadLogOf(const std::string& s) { gDxfReadLog.push_back(s); }

// Leaves `ReadFile` as the real importer and replaces the drawing entries with recorders, so what
// is under test is the reader's sequence of calls. A recorder that returns a value returns 0.
void DxfReadFill(DriverTable* t) {
  t->Begin = [] {};
  t->End = [] {};
  t->ReadFile = ImportDxf;
  t->SetColor = [](const Rgb3* c) -> int32_t {
    DxfReadLogOf("SetColor " + DxfReadNum(c->red) + " " + DxfReadNum(c->green) + " " + DxfReadNum(c->blue));
    return 0;
  };
  t->SetFill = [](int32_t f, const Rgb3*) -> int32_t {
    DxfReadLogOf("SetFill " + std::to_string(f));
    return 0;
  };
  t->SetLayer = [](const char* n) { DxfReadLogOf(std::string("SetLayer ") + n); };
  t->NewPath = [] { DxfReadLogOf("NewPath"); };
  // Keeps the point twice: untouched in `gDxfReadMoves` for tests that compare doubles exactly,
  // and mapped and rounded in the log.
  t->MoveTo = [](const Point3* p) {
    gDxfReadMoves.push_back(*p);
    DxfReadLogOf("MoveTo " + DxfReadMapped(*p));
  };
  t->LineTo = [](const Point3* p) { DxfReadLogOf("LineTo " + DxfReadMapped(*p)); };
  t->EndPath = [] { DxfReadLogOf("EndPath"); };
  // Only the centre is mapped. The radius is half the box's width as passed, so a scale on the
  // matrix stack does not show in "r", and neither does a box that is not square.
  t->Ellipse = [](const Box2* b) {
    DxfReadLogOf("Ellipse " + DxfReadMapped({(b->left + b->right) / 2, (b->top + b->bottom) / 2, 0}) + " r " +
                 DxfReadNum((b->right - b->left) / 2));
  };
  // Start and sweep are logged as passed: degrees measured clockwise from the top, a negative
  // sweep running counter-clockwise. A DXF arc from 0 to 90 thus becomes start 90 - 0 = 90 and
  // sweep -90.
  t->Arc = [](const Box2* b, double start, double sweep) {
    DxfReadLogOf("Arc " + DxfReadMapped({(b->left + b->right) / 2, (b->top + b->bottom) / 2, 0}) + " r " +
                 DxfReadNum((b->right - b->left) / 2) + " " + DxfReadNum(start) + " " + DxfReadNum(sweep));
  };
  t->Face = [](const Point3* a, const Point3* b, const Point3* c, const Point3* d) {
    DxfReadLogOf("Face " + DxfReadMapped(*a) + " | " + DxfReadMapped(*b) + " | " + DxfReadMapped(*c) + " | " +
                 DxfReadMapped(*d));
  };
  // Logs the box's left bottom corner only, which is where the text's insertion point is expected;
  // the box's size stays out of the log.
  t->BeginText = [](const Box2* b) { DxfReadLogOf("BeginText " + DxfReadMapped({b->left, b->bottom, 0})); };
  t->SetTextSize = [](double s) { DxfReadLogOf("SetTextSize " + DxfReadNum(s)); };
  t->TextString = [](const char* s) -> int32_t {
    DxfReadLogOf(std::string("TextString ") + s);
    return 0;
  };
  t->EndText = [] { DxfReadLogOf("EndText"); };
  // Writes the vertex count, each mapped vertex and then the raw face list. In that list -1 opens
  // a face, -2 closes it and -4 ends the list; the other numbers are zero-based vertex indexes.
  t->PolyList = [](MemHandle h) {
    void* r = MemHandleDref(h);
    std::string s = "PolyList " + std::to_string(MeshVertexCount(r));
    const double* p = GetMeshPoints(r);
    for (int32_t i = 0; i < MeshVertexCount(r); ++i) s += " (" + DxfReadMapped({p[3 * i], p[3 * i + 1], p[3 * i + 2]}) + ")";
    const int32_t* f = GetMeshFaceList(r);
    for (int32_t i = 0; i < MeshFaceListLength(r); ++i) s += " " + std::to_string(f[i]);
    DxfReadLogOf(s);
  };
  // Logs the size, the options and just the first and last points. The last one starts at 3 *
  // (rows * columns - 1), which is 15 for a 2 x 3 grid, so a wrong count or a swapped order of the
  // points tends to show there.
  t->PolyMesh = [](MemHandle h) {
    void* g = MemHandleDref(h);
    const int32_t rows = RecordGet<int32_t>(g, kMeshOffRows), columns = RecordGet<int32_t>(g, kMeshOffColumns);
    double* p = nullptr;
    GetGridMeshArrays(g, &p, nullptr, nullptr, nullptr);
    DxfReadLogOf("PolyMesh " + std::to_string(rows) + "x" + std::to_string(columns) + " o" +
                 std::to_string(RecordGet<int32_t>(g, kMeshOffOptions)) + " (" + DxfReadMapped({p[0], p[1], p[2]}) +
                 ") (" + DxfReadMapped({p[3 * (rows * columns - 1)], p[3 * (rows * columns - 1) + 1],
                                        p[3 * (rows * columns - 1) + 2]}) + ")");
  };
  t->BezierCurve = [](MemHandle h) {
    const CurveData rec(MemHandleDref(h));
    std::string s = "BezierCurve " + std::to_string(rec.Count());
    for (int32_t i = 0; i < rec.Count(); ++i)
      s += " (" + DxfReadMapped({rec.Point(i)[0], rec.Point(i)[1], rec.Point(i)[2]}) + ")";
    DxfReadLogOf(s);
  };
}

// Gives each test a fresh error state, matrix stack and driver table, along with a scratch file
// that is removed afterwards. `Read()` may be called many times in one test, since it empties the
// lists before the import and clears the errors after it.
class DxfReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrInit();
    ResetDriverTables();
    MsClear();
    // `Read()` goes through `CurrentDriverTable()`, so the recording table has to be both
    // installed and selected before a test body runs.
    InstallDriverTable(DriverTableOf(DriverKind::kDxfBuilder), DxfReadFill);
    SelectDxfImportBuilder();
    gDxfReadLog.clear();
    path = dxfpeer::ScratchPath("reader.dxf");
  }
  void TearDown() override {
    std::remove(path.c_str());
    ResetDriverTables();
    ErrInit();
  }
  // Reads `path`; answers the translator error left pending (0: none).
  int32_t Read() {
    gDxfReadLog.clear();
    gDxfReadMoves.clear();
    CurrentDriverTable()->ReadFile(path.c_str());
    // Depth 1 is the state `MsClear` leaves. The check runs for failed imports too, so an error in
    // the middle of nested inserts must still unwind every push.
    EXPECT_EQ(MsDepth(), 1) << "every push is popped";
    ErrRecord r{};
    // The code has to be fetched before `ErrInit` below wipes it; that wipe in turn keeps one
    // file's error from being taken for the next one's.
    const int32_t code = ErrGet(kTranslatorErrorClass, &r) != 0 ? r.code : 0;
    ErrInit();
    return code;
  }
  void WriteText(const std::string& text) {
    // Binary mode keeps CR LF and control bytes as given. The stream closes when the function
    // returns, so the text is on disk before `Read()` opens the file.
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  // The log without the layer and colour calls.
  static std::vector<std::string> Geometry() {
    std::vector<std::string> out;
    // A prefix test at position 0. `SetFill` lines pass it and stay in the result, because they
    // are part of how a solid is drawn.
    for (const std::string& s : gDxfReadLog)
      if (s.rfind("SetLayer", 0) != 0 && s.rfind("SetColor", 0) != 0) out.push_back(s);
    return out;
  }
  std::string path;
};

// Groups as lines.
std::string DxfReadGroups(const std::vector<std::string>& pairs) {
  std::string s;
  // Despite the parameter's name each element is one line, so callers must alternate group code
  // and value; a single missing element would turn every later value into a code.
  for (const std::string& p : pairs) s += p + "\n";
  return s;
}

TEST_F(DxfReaderTest, EveryR12KindThatEzdxfWritesImportsWithItsGeometry) {
  if (!dxfpeer::Available()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const std::string script = R"PY(
doc = ezdxf.new("R12")
msp = doc.modelspace()
doc.layers.new("PARTS", dxfattribs={"color": 3})
msp.add_line((1, 2, 3), (4, 5, 6), dxfattribs={"layer": "PARTS", "color": 1})
msp.add_circle((10, 0), 2)
msp.add_arc((0, 10), 1, 0, 90)
msp.add_arc((0, 20), 1, 270, 90)
msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0), (1, 1, 0)])
msp.add_solid([(0, 0), (2, 0), (0, 1), (2, 1)])
msp.add_text("Hello", dxfattribs={"height": 2, "insert": (3, 4)})
msp.add_polyline2d([(0, 0, 1), (1, 0, 0), (1, 1, 0)], format="xyb", close=True, dxfattribs={"elevation": (0, 0, 5)})
msp.add_polyline3d([(0, 0, 0), (1, 2, 3), (4, 5, 6)])
pf = msp.add_polyface()
pf.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
pf.append_face([(1, 0, 0), (2, 0, 0), (1, 1, 0)])
mesh = msp.add_polymesh(size=(2, 3))
for m in range(2):
    for n in range(3):
        mesh.set_mesh_vertex((m, n), (m, n, m + n))
blk = doc.blocks.new(name="B")
blk.add_line((0, 0), (1, 0))
msp.add_blockref("B", (100, 0), dxfattribs={"rotation": 90, "xscale": 2, "yscale": 3})
doc.saveas(sys.argv[1])
print("ok")
)PY";
  // The peer's standard error is merged into its output, so a Python warning or traceback also
  // makes this comparison fail, and its text appears in the message.
  ASSERT_EQ(dxfpeer::Run(script, path), "ok\n");
  EXPECT_EQ(Read(), 0);
  // DXF stores a solid's corners in zigzag order, (0, 0) (2, 0) (0, 1) (2, 1), and the reader must
  // swap the last two to walk round the outline. The arc from 270 to 90 starts at 90 - 270 = -180
  // and sweeps -180. The polyface's two faces have seven corners but share two of them, hence five
  // points.
  const std::vector<std::string> expected = {
      "MoveTo 1 2 3", "LineTo 4 5 6",
      "Ellipse 10 0 0 r 2",
      "Arc 0 10 0 r 1 90 -90",
      "Arc 0 20 0 r 1 -180 -180",
      "Face 0 0 0 | 1 0 0 | 1 1 0 | 1 1 0",
      "SetFill 1", "NewPath", "MoveTo 0 0 0", "LineTo 2 0 0", "LineTo 2 1 0", "LineTo 0 1 0", "LineTo 0 0 0",
      "EndPath", "SetFill 0",
      "BeginText 3 4 0", "SetTextSize 2", "TextString Hello", "EndText",
      // The bulge of 1 on the first vertex: a half circle below the first side; the
      // polyline lies at its elevation 5.
      "NewPath", "MoveTo 0 0 5", "EndPath", "Arc 0.5 0 5 r 0.5 -90 -180", "MoveTo 1 0 5", "LineTo 1 1 5",
      "LineTo 0 0 5", "EndPath",
      "NewPath", "MoveTo 0 0 0", "LineTo 1 2 3", "LineTo 4 5 6", "EndPath",
      "PolyList 5 (0 0 0) (1 0 0) (1 1 0) (0 1 0) (2 0 0) -1 0 1 2 3 -2 -1 1 4 2 -2 -4",
      "PolyMesh 2x3 o0 (0 0 0) (1 2 3)",
      // The block's line scaled by 2, turned by 90 degrees and moved to (100, 0).
      "MoveTo 100 0 0", "LineTo 100 2 0"};
  const std::vector<std::string> got = Geometry();
  // Runs to the longer of the two lists and stands in an empty string for what is missing, so a
  // lost or extra call is reported at its index.
  for (size_t i = 0; i < std::max(got.size(), expected.size()); ++i)
    EXPECT_EQ(i < got.size() ? got[i] : "", i < expected.size() ? expected[i] : "") << i;
  // The line's layer and colour come before it.
  ASSERT_GE(gDxfReadLog.size(), 2u);
  const auto at = std::find(gDxfReadLog.begin(), gDxfReadLog.end(), "MoveTo 1 2 3");
  ASSERT_NE(at, gDxfReadLog.end());
  // The search stops at `at`, and `std::find` returns that end when nothing matches, so "not equal
  // to `at`" means found before the line. The colour must be the line's own 1 (red), not the 3 of
  // its layer.
  EXPECT_NE(std::find(gDxfReadLog.begin(), at, "SetLayer PARTS"), at);
  EXPECT_NE(std::find(gDxfReadLog.begin(), at, "SetColor 1 0 0"), at);
}

TEST_F(DxfReaderTest, AnR2000FileReadsAsFarAsItsR12Entities) {
  if (!dxfpeer::Available()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const std::string script = R"PY(
doc = ezdxf.new("R2000")
msp = doc.modelspace()
msp.add_line((1, 2, 0), (3, 4, 0))
msp.add_lwpolyline([(0, 0), (1, 1)])
msp.add_circle((5, 5), 1, dxfattribs={"extrusion": (0, 0, -1)})
msp.add_ellipse((0, 0), major_axis=(2, 0), ratio=0.5)
msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
doc.saveas(sys.argv[1])
print("ok")
)PY";
  ASSERT_EQ(dxfpeer::Run(script, path), "ok\n");
  // The LWPOLYLINE and the ELLIPSE are kinds that R12 lacks. They must be passed over without an
  // error and leave no call in the log, while the entities after them are still read.
  EXPECT_EQ(Read(), 0);
  // The circle seen from below: its OCS centre (5, 5) is (-5, 5) in the world.
  const std::vector<std::string> expected = {"MoveTo 1 2 0", "LineTo 3 4 0", "Ellipse -5 5 0 r 1",
                                             "Face 0 0 0 | 1 0 0 | 1 1 0 | 0 1 0"};
  EXPECT_EQ(Geometry(), expected) << ::testing::PrintToString(Geometry());
}

TEST_F(DxfReaderTest, InsertArraysNestedBlocksAndPolyfacesArePlacedOnce) {
  // Block A holds a polyface triangle and an insert of B; B holds a line. The insert
  // of A is an array of 2 rows and 3 columns, spacings 10 and 5.
  WriteText(DxfReadGroups({
      "0", "SECTION", "2", "BLOCKS",
      "0", "BLOCK", "2", "B", "70", "0", "10", "0", "20", "0", "30", "0",
      "0", "LINE", "8", "0", "10", "0", "20", "0", "30", "0", "11", "1", "21", "0", "31", "0",
      "0", "ENDBLK",
      "0", "BLOCK", "2", "A", "70", "0", "10", "1", "20", "1", "30", "0",
      "0", "POLYLINE", "8", "0", "66", "1", "70", "64", "71", "3", "72", "1",
      "0", "VERTEX", "10", "1", "20", "1", "30", "0", "70", "192",
      "0", "VERTEX", "10", "2", "20", "1", "30", "0", "70", "192",
      "0", "VERTEX", "10", "1", "20", "2", "30", "0", "70", "192",
      "0", "VERTEX", "10", "0", "20", "0", "30", "0", "70", "128", "71", "1", "72", "-2", "73", "3",
      "0", "SEQEND",
      "0", "INSERT", "2", "B", "10", "1", "20", "1", "30", "0",
      "0", "ENDBLK",
      "0", "ENDSEC",
      "0", "SECTION", "2", "ENTITIES",
      "0", "INSERT", "2", "A", "10", "100", "20", "0", "30", "0", "70", "3", "71", "2", "44", "10", "45", "5",
      "0", "ENDSEC", "0", "EOF"}));
  EXPECT_EQ(Read(), 0);
  std::vector<std::string> expected;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c) {
      // Columns run fastest. For row 1 and column 2 the copy stands at x = 100 + 10 * 2 = 120, y =
      // 5. Points that the reader had already mapped itself would be moved a second time by the
      // log and miss these values.
      const double x = 100 + 10 * c, y = 5 * r;
      expected.push_back("PolyList 3 (" + DxfReadNum(x) + " " + DxfReadNum(y) + " 0) (" + DxfReadNum(x + 1) + " " +
                         DxfReadNum(y) + " 0) (" + DxfReadNum(x) + " " + DxfReadNum(y + 1) +
                         " 0) -1 0 1 2 -2 -4");
      expected.push_back("MoveTo " + DxfReadNum(x) + " " + DxfReadNum(y) + " 0");
      expected.push_back("LineTo " + DxfReadNum(x + 1) + " " + DxfReadNum(y) + " 0");
    }
  EXPECT_EQ(Geometry(), expected) << ::testing::PrintToString(Geometry());
}

TEST_F(DxfReaderTest, ABlocksOwnExtrusionLeavesTheImportsMatricesAlone) {
  // The importer's matrix lifts everything by 10; the block is seen from below.
  WriteText(DxfReadGroups({"0", "SECTION", "2", "BLOCKS",
                           "0", "BLOCK", "2", "M", "210", "0", "220", "0", "230", "-1",
                           "0", "LINE", "10", "1", "20", "0", "11", "2", "21", "0", "0", "ENDBLK",
                           "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES",
                           "0", "LINE", "10", "0", "20", "0", "11", "1", "21", "0",
                           "0", "INSERT", "2", "M", "0", "ENDSEC", "0", "EOF"}));
  MsClear();
  // Stands for a caller that has its own matrix on the stack. `Read()` is not used here because it
  // expects depth 1, whereas this import must return with the caller's push intact, at depth 2.
  MsPush();
  MsTranslate(0, 0, 10);
  gDxfReadLog.clear();
  CurrentDriverTable()->ReadFile(path.c_str());
  EXPECT_EQ(MsDepth(), 2);
  MsClear();
  EXPECT_EQ(ErrGet(kTranslatorErrorClass), 0);
  // The first line is only lifted by 10. An extrusion of (0, 0, -1) turns the x axis round, so the
  // block's line from 1 to 2 runs from -1 to -2, still at height 10.
  const std::vector<std::string> expected = {"MoveTo 0 0 10", "LineTo 1 0 10", "MoveTo -1 0 10", "LineTo -2 0 10"};
  EXPECT_EQ(Geometry(), expected) << ::testing::PrintToString(Geometry());
}

TEST_F(DxfReaderTest, InsertsThatContainThemselvesOrRepeatWithoutEndStop) {
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    std::vector<std::string> entities;
  };
  // P names Q before Q is defined, yet the expected error is the bound and not an unknown block,
  // so names must be looked up when an insert is replayed. Q inserts P twice, which doubles the
  // work at each round. The array asks for 32767 * 32767 copies, over a thousand million.
  const Case cases[] = {
      {"itself", {"0", "BLOCK", "2", "S", "0", "LINE", "11", "1", "0", "INSERT", "2", "S", "0", "ENDBLK"},
       {"0", "INSERT", "2", "S"}},
      {"through another",
       {"0", "BLOCK", "2", "P", "0", "INSERT", "2", "Q", "0", "ENDBLK", "0", "BLOCK", "2", "Q", "0", "INSERT", "2",
        "P", "0", "INSERT", "2", "P", "0", "ENDBLK"},
       {"0", "INSERT", "2", "P"}},
      {"huge array",
       {"0", "BLOCK", "2", "H", "0", "LINE", "11", "1", "0", "ENDBLK"},
       {"0", "INSERT", "2", "H", "70", "32767", "71", "32767"}},
  };
  // A small bound keeps the test short; the unbounded arrays would not end.
  const int64_t bound = DxfSetReplayBound(5000);
  for (const Case& c : cases) {
    std::vector<std::string> all = {"0", "SECTION", "2", "BLOCKS"};
    all.insert(all.end(), c.blocks.begin(), c.blocks.end());
    all.insert(all.end(), {"0", "ENDSEC", "0", "SECTION", "2", "ENTITIES"});
    all.insert(all.end(), c.entities.begin(), c.entities.end());
    all.insert(all.end(), {"0", "ENDSEC", "0", "EOF"});
    WriteText(DxfReadGroups(all));
    // EXPECT rather than ASSERT matters here: an early return would skip the call after the loop
    // that restores the bound, and later tests would run with 5000.
    EXPECT_EQ(Read(), kDxfErrInsertBound) << c.name;
  }
  DxfSetReplayBound(bound);
}

TEST_F(DxfReaderTest, RealFilesQuirks) {
  // Empty values (a header's $DIMBLK, a style's name), group codes of later releases,
  // indented codes, trailing blanks, CR LF line ends and comments.
  WriteText(
      "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$DIMBLK\r\n  1\r\n\r\n  9\r\n$ACADVER\r\n  1\r\nAC1009\r\n"
      "  0\r\nENDSEC\r\n  0\r\nSECTION\r\n  2\r\nTABLES\r\n  0\r\nTABLE\r\n  2\r\nSTYLE\r\n 70\r\n1\r\n"
      "  0\r\nSTYLE\r\n  2\r\n\r\n 70\r\n0\r\n 40\r\n0.0\r\n  0\r\nENDTAB\r\n"
      "  0\r\nTABLE\r\n  2\r\nDIMSTYLE\r\n 70\r\n1\r\n  0\r\nDIMSTYLE\r\n  2\r\nSTANDARD\r\n140\r\n0.18\r\n"
      "173\r\n0\r\n178\r\n0\r\n  0\r\nENDTAB\r\n  0\r\nENDSEC\r\n"
      "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n999\r\na comment\r\n  0\r\nLINE\r\n  5\r\n2F\r\n330\r\n1F\r\n"
      "100\r\nAcDbEntity\r\n  8\r\n0   \r\n370\r\n-1\r\n100\r\nAcDbLine\r\n 10\r\n1.5  \r\n 20\r\n2\r\n 30\r\n0\r\n"
      " 11\r\n3\r\n 21\r\n4\r\n 31\r\n0\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n");
  // An empty value still occupies its line. If the reader skipped the blank line after $DIMBLK,
  // codes and values would change places for the rest of the file.
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(Geometry(), (std::vector<std::string>{"MoveTo 1.5 2 0", "LineTo 3 4 0"}));
  // The file gives the layer as "0" followed by three blanks; the name must arrive without them.
  EXPECT_NE(std::find(gDxfReadLog.begin(), gDxfReadLog.end(), "SetLayer 0"), gDxfReadLog.end());
}

TEST_F(DxfReaderTest, RealsAreTheDoublesStrtodReads) {
  // Short decimals are read without strtod; every spelling must still give strtod's
  // double to the bit, and what strtod refuses stays refused.
  const char* const spellings[] = {"1.5",       "-0.0",      "0.1",        "7.",
                                   ".5",        "-.25",      "  2.25",     "+3.5",
                                   "1e3",       "1.5E-2",    "0x1A",       "123456789012345",
                                   "0.30000000000000004",    "1234567890123456.7",
                                   "9007199254740993",       "4.9e-324",   "2.5 m",
                                   "000000000000000000012.5", "-33333333333333333333333333.5"};
  for (const char* text : spellings) {
    WriteText(DxfReadGroups({"0", "SECTION", "2", "ENTITIES", "0", "LINE", "10", text, "20", "0", "11", "1", "21", "1",
                             "0", "ENDSEC", "0", "EOF"}));
    ASSERT_EQ(Read(), 0) << text;
    ASSERT_EQ(gDxfReadMoves.size(), 1u) << text;
    const double want = std::strtod(text, nullptr);
    // Compares bytes because == would accept 0.0 for "-0.0". This relies on `gDxfReadMoves`
    // holding the point before any matrix or rounding touches it.
    EXPECT_EQ(std::memcmp(&gDxfReadMoves[0].x, &want, sizeof want), 0)
        << text << ": " << gDxfReadMoves[0].x << " against " << want;
  }
  // The reader is stricter than strtod for the last three: strtod parses "nan" and "inf" and
  // returns infinity for 1e400, but here each of them must end in a read error.
  for (const char* refused : {"abc", "-", ".", "1e400", "nan", "inf"}) {
    WriteText(DxfReadGroups({"0", "SECTION", "2", "ENTITIES", "0", "LINE", "10", refused, "0", "ENDSEC", "0", "EOF"}));
    EXPECT_EQ(Read(), kDxfErrRead) << refused;
  }
}

TEST_F(DxfReaderTest, GroupsAcrossTheReadersChunksAllArrive) {
  // Enough lines that groups straddle the chunks the file is read in (small ones
  // first, after the start): each line's values must arrive, and only once.
  std::string text = "  0\nSECTION\n  2\nENTITIES\n";
  constexpr int kLines = 6000;
  for (int i = 0; i < kLines; ++i)
    text += "  0\nLINE\n  8\nL" + std::to_string(i % 7) + "\n 10\n" + std::to_string(i) + ".125\n 20\n-" +
            std::to_string(i) + ".5\n 11\n0\n 21\n0\n";
  text += "  0\nENDSEC\n  0\nEOF\n";
  WriteText(text);
  // Guards the test's purpose: if `kLines` or the record text were cut down, the file might no
  // longer span several chunks and the checks below would prove little.
  ASSERT_GT(text.size(), 3u * 65536);
  EXPECT_EQ(Read(), 0);
  ASSERT_EQ(gDxfReadMoves.size(), static_cast<size_t>(kLines));
  for (int i = 0; i < kLines; ++i) {
    // Exact comparison is sound because .125 and .5 are binary fractions. ASSERT stops at the
    // first wrong line instead of reporting thousands that follow from it.
    ASSERT_EQ(gDxfReadMoves[static_cast<size_t>(i)].x, i + 0.125) << i;
    ASSERT_EQ(gDxfReadMoves[static_cast<size_t>(i)].y, -(i + 0.5)) << i;
  }
}

TEST_F(DxfReaderTest, ClosedPolylinesCloseWithTheLastBulge) {
  // A circle as two half arcs, the second one the closing side.
  WriteText(DxfReadGroups({"0", "SECTION", "2", "ENTITIES", "0", "POLYLINE", "66", "1", "70", "1",
                           "0", "VERTEX", "10", "0", "20", "0", "42", "1",
                           "0", "VERTEX", "10", "2", "20", "0", "42", "1",
                           "0", "SEQEND", "0", "ENDSEC", "0", "EOF"}));
  EXPECT_EQ(Read(), 0);
  // A bulge is the tangent of a quarter of the arc's angle, so 1 means 4 * 45 = 180 degrees. The
  // first half starts at the left, -90 clockwise from the top, and the second at the right, 90.
  // The bulge of the last vertex belongs to the side back to the first. Each arc interrupts the
  // path, hence the EndPath before it and the MoveTo after the first.
  const std::vector<std::string> expected = {"NewPath", "MoveTo 0 0 0", "EndPath", "Arc 1 0 0 r 1 -90 -180",
                                             "MoveTo 2 0 0", "EndPath", "Arc 1 0 0 r 1 90 -180", "EndPath"};
  EXPECT_EQ(Geometry(), expected) << ::testing::PrintToString(Geometry());
}

TEST_F(DxfReaderTest, ErrorsOfTheFileItself) {
  struct Case {
    const char* name;
    std::string text;
    int32_t error;
  };
  // One unreadable code line is dropped and reading resumes with the next line as a code, but two
  // in a row are an error. The binary mark needs its explicit length of 22, as it ends in a NUL at
  // which a plain C string would stop. The short mesh declares 2 x 2 points and brings one vertex.
  // The attribute case sets 66 on an insert, which promises attributes, and follows it with a
  // LINE.
  const Case cases[] = {
      {"only EOF", "0\nEOF\n", 0},
      {"no EOF", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n", kDxfErrRead},
      {"binary", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + "junk", kDxfErrBinary},
      {"two bad code lines", "0\nSECTION\n2\nENTITIES\nx\ny\n0\nENDSEC\n0\nEOF\n", kDxfErrRead},
      {"one bad code line", "0\nSECTION\n2\nENTITIES\nx\n0\nLINE\n0\nENDSEC\n0\nEOF\n", 0},
      {"a real that is none", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nabc\n0\nENDSEC\n0\nEOF\n", kDxfErrRead},
      {"no entity start", "0\nSECTION\n2\nENTITIES\n8\nA\n0\nENDSEC\n0\nEOF\n", kDxfErrEntityStart},
      {"bad tables", "0\nSECTION\n2\nTABLES\n0\nLINE\n0\nENDSEC\n0\nEOF\n", kDxfErrTables},
      {"unknown block", "0\nSECTION\n2\nENTITIES\n0\nINSERT\n2\nX\n0\nENDSEC\n0\nEOF\n", kDxfErrNoBlock},
      {"short mesh",
       "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n70\n16\n71\n2\n72\n2\n0\nVERTEX\n0\nSEQEND\n0\nENDSEC\n0\nEOF\n",
       kDxfErrMeshShort},
      {"attribute", "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nK\n0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n"
                    "2\nK\n66\n1\n0\nLINE\n0\nENDSEC\n0\nEOF\n",
       kDxfErrAttributes},
      {"missing file", "", kDxfErrOpen},
  };
  for (const Case& c : cases) {
    // The file of the case before is still at `path`, so it has to be deleted for the open to
    // fail.
    if (c.error == kDxfErrOpen) {
      std::remove(path.c_str());
    } else {
      WriteText(c.text);
    }
    EXPECT_EQ(Read(), c.error) << c.name;
  }
}

TEST_F(DxfReaderTest, TruncatedAndDamagedFilesEndWithTheTranslatorsError) {
  if (!dxfpeer::Available()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const std::string script = R"PY(
doc = ezdxf.new("R12")
msp = doc.modelspace()
blk = doc.blocks.new(name="B")
blk.add_circle((0, 0), 1)
msp.add_blockref("B", (1, 1)).add_attrib("TAG", "value")
msp.add_polyline2d([(0, 0, 0.5), (1, 0, 0), (1, 1, 0)], format="xyb")
msp.add_polyface().append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0)])
msp.add_polymesh(size=(2, 2))
msp.add_text("t")
doc.saveas(sys.argv[1])
print("ok")
)PY";
  ASSERT_EQ(dxfpeer::Run(script, path), "ok\n");
  std::string whole;
  {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    whole = s.str();
  }
  ASSERT_GT(whole.size(), 1000u);
  // The undamaged file must import without error first; otherwise the errors expected from the
  // cuts below could have another cause.
  EXPECT_EQ(Read(), 0);
  // Cut at many places: every cut before the final "EOF" is an error of the reader.
  const size_t eof = whole.rfind("EOF");
  // Starts with an empty file and cuts every 97 bytes, so the ends fall inside codes, values and
  // line ends alike. Even a cut just before "EOF" leaves a code 0 without its value.
  for (size_t cut = 0; cut < eof; cut += 97) {
    WriteText(whole.substr(0, cut));
    const int32_t code = Read();
    EXPECT_NE(code, 0) << "cut at " << cut;
  }
  // Damaged: bytes overwritten in turn; whatever comes out, the reading ends.
  for (size_t at = 0; at < whole.size(); at += 53) {
    std::string damaged = whole;
    // XOR with a mask that is not zero changes the byte whatever it was: '0' becomes 'j', and a
    // newline becomes 'P', which joins two lines.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
    WriteText(damaged);
    // The code is ignored because some damage, such as a changed letter in a text, leaves a valid
    // file. `Read()` still checks that the matrix stack is back at depth 1.
    Read();
  }
}

TEST_F(DxfReaderTest, ColoursOfIndexes) {
  struct Case {
    int32_t index;
    Rgb3 colour;
  };
  const double r3 = std::sqrt(3.0);
  // Index 1 gives plain red, while index 10 gives the same hue scaled to the length of white, the
  // square root of 3, so a component may exceed 1. 256 lies past the last index and gives white.
  const Case cases[] = {{1, {1, 0, 0}},    {7, {1, 1, 1}},       {250, {0.1, 0.1, 0.1}}, {255, {1, 1, 1}},
                        {10, {r3, 0, 0}},  {256, {1, 1, 1}},     {252, {0.4, 0.4, 0.4}},
                        // 90: b = 0.9, t = 0: (0, 1, 0) scaled to sqrt 3.
                        {90, {0, r3, 0}}};
  for (const Case& c : cases) {
    const Rgb3 got = DxfColorOfIndex(c.index);
    EXPECT_NEAR(got.red, c.colour.red, 1e-9) << c.index;
    EXPECT_NEAR(got.green, c.colour.green, 1e-9) << c.index;
    EXPECT_NEAR(got.blue, c.colour.blue, 1e-9) << c.index;
  }
}

TEST_F(DxfReaderTest, ThicknessMakesSideFaces) {
  WriteText(DxfReadGroups({"0", "SECTION", "2", "ENTITIES",
                           "0", "CIRCLE", "10", "0", "20", "0", "40", "1", "39", "2",
                           "0", "LINE", "10", "0", "20", "0", "11", "1", "21", "0", "39", "3",
                           "0", "ENDSEC", "0", "EOF"}));
  EXPECT_EQ(Read(), 0);
  const std::vector<std::string> g = Geometry();
  // Sixteen sides of the circle and one of the line. The count also proves that a thick circle or
  // line makes no Ellipse, MoveTo or LineTo call, and it guards the fixed indexes below.
  ASSERT_EQ(g.size(), 17u) << ::testing::PrintToString(g);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(g[i].rfind("Face ", 0), 0u) << g[i];
  // Each side spans 360 / 16 = 22.5 degrees, whose cosine and sine are 0.9239 and 0.3827. The
  // corners go along the base and come back at the height of the thickness, 2 here and 3 for the
  // line.
  EXPECT_EQ(g[0], "Face 1 0 0 | 0.9239 0.3827 0 | 0.9239 0.3827 2 | 1 0 2");
  EXPECT_EQ(g[16], "Face 0 0 0 | 1 0 0 | 1 0 3 | 0 0 3");
}

}  // namespace
