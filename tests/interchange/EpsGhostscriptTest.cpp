// EPS files written by Ghostscript's eps2write from simple PostScript drawings,
// imported into a model: the curves made of them, drawn as strokes, land where
// Ghostscript's own rendering of the same file puts ink, within two pixels both ways.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "curves/CBezier.h"
#include "curves/CLine.h"
#include "curves/CPolyline.h"
#include "curves/CurveData.h"
#include "curves/CurveObjects.h"
#include "interchange/DriverTables.h"
#include "interchange/GeometryBuilder.h"
#include "interchange/ImportRun.h"
#include "model/document/CGModel.h"
#include "model/objects/Layers.h"
#include "model/document/ModelMembers.h"
#include "platform/korvath/MatrixStack.h"
#include "tests/interchange/ImportModelTest.h"
#include "tests/model/ModelTestSupport.h"

namespace {

// Compares what the importer makes of a drawing with what Ghostscript paints from the same EPS,
// both taken to page points with y upwards. ExpectSamePicture drives the tests: MakeEps writes the
// file, the import fills the model, GsModelSegments flattens its curves to straight pieces and Ink
// collects the dark pixels. Checking pixels against strokes catches a lost path, and checking
// strokes against pixels catches an invented one. Without a working gs command the tests are
// skipped.
constexpr int kGsPage = 300;  // points and pixels at 72 dpi

struct GsSegment {
  double x0, y0, x1, y1;
};
// Undoes the import's mapping of points to inches: an x one inch right of the illustration offset
// comes back as 72. The z coordinate is dropped.
void GsAddSegment(std::vector<GsSegment>& out, const double* a, const double* b) {
  // Model inches back to page points.
  const auto px = [](double x) { return (x - kIllustrationOffsetX) * 72.0; };
  const auto py = [](double y) { return (y - kIllustrationOffsetY) * 72.0; };
  out.push_back({px(a[0]), py(a[1]), px(b[0]), py(b[1])});
}

// The strokes of every line, polyline and Bezier curve the import made, in page points.
std::vector<GsSegment> GsModelSegments(const CGModel* model) {
  std::vector<GsSegment> out;
  // Only direct children of the root are visited; anything hanging under another object is left
  // out.
  for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next) {
    if (auto* line = dynamic_cast<CLine*>(n)) {
      GsAddSegment(out, line->start, line->end);
    } else if (auto* polyline = dynamic_cast<CPolyLine*>(n)) {
      double a[3], b[3];
      polyline->PointAt(0.0, a);
      // Vertex i sits at parameter i / (pointCount - 1), so four points are read at 0, 1/3, 2/3
      // and 1. With a single point the loop does not run, which also avoids dividing by zero.
      for (int32_t i = 1; i < polyline->pointCount; ++i) {
        polyline->PointAt(static_cast<double>(i) / (polyline->pointCount - 1), b);
        GsAddSegment(out, a, b);
        std::memcpy(a, b, sizeof a);
      }
    } else if (auto* curve = dynamic_cast<CBezier*>(n)) {
      CurveDataLock lock(curve->curveData);
      const double* m = curve->localMatrix;
      // Control points are stored in the curve's own space, so they go through its matrix as row
      // vectors, with the translation in elements 12 to 14.
      const auto world = [&](int32_t i, double* w) {
        const double* p = lock->Point(i);
        for (int k = 0; k < 3; ++k) w[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
      };
      // Each cubic segment flattened finely.
      for (int32_t s = 0; s + 3 < lock->Count(); s += 3) {
        double p[4][3];
        for (int i = 0; i < 4; ++i) world(s + i, p[i]);
        double from[3] = {p[0][0], p[0][1], 0};
        for (int i = 1; i <= 64; ++i) {
          const double u = i / 64.0, v = 1 - u;
          double to[3] = {0, 0, 0};
          for (int k = 0; k < 2; ++k)
            to[k] = v * v * v * p[0][k] + 3 * v * v * u * p[1][k] + 3 * v * u * u * p[2][k] + u * u * u * p[3][k];
          GsAddSegment(out, from, to);
          std::memcpy(from, to, sizeof from);
        }
      }
    }
  }
  return out;
}

// Distance from a point to a segment, not to its endless line: the projection is clamped to the
// ends. For (0,0)-(10,0) and the point (13,4), u is 1.3, becomes 1, and the distance is 5. A
// segment of no length counts as its start point.
double GsDistance(double px, double py, const GsSegment& s) {
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const double len2 = dx * dx + dy * dy;
  double u = len2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / len2 : 0;
  u = std::fmax(0, std::fmin(1, u));
  return std::hypot(px - (s.x0 + u * dx), py - (s.y0 + u * dy));
}

class EpsGhostscriptTest : public ImportModelTest {
 protected:
  void SetUp() override {
    // Skipping returns from here before the base fixture is set up, so TearDown has to make the
    // same distinction.
    if (std::system("gs --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "Ghostscript is not installed";
    ImportModelTest::SetUp();
    InstallGeometryBuilder();
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    std::filesystem::remove_all(dir_);
    ImportModelTest::TearDown();
  }

  // Ghostscript's ink: the pixels darker than half grey, as (column, row).
  void Ink(const std::string& eps, std::vector<std::pair<int, int>>& ink) {
    const std::string pgm = dir_ + "/page.pgm";
    // At 72 dpi a pixel is one point, so pixel positions need no scaling later.
    const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r72 -g" + std::to_string(kGsPage) +
                                "x" + std::to_string(kGsPage) + " -sOutputFile=" + pgm + " " + eps;
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(pgm, std::ios::binary);
    // The header's fields, with Ghostscript's comment lines among them.
    std::vector<std::string> fields;
    std::string line;
    // The four fields are magic, width, height and maximum value. Reading whole lines also
    // consumes the newline after the last one, leaving the stream at the first pixel byte.
    while (fields.size() < 4 && std::getline(in, line)) {
      if (!line.empty() && line[0] == '#') continue;
      std::istringstream words(line);
      for (std::string word; words >> word;) fields.push_back(word);
    }
    // A fatal failure leaves only this method; the caller notices through its own check that the
    // ink is not empty.
    ASSERT_EQ(fields.size(), 4u);
    const std::string magic = fields[0];
    const int w = std::stoi(fields[1]), h = std::stoi(fields[2]);
    EXPECT_EQ(magic, "P5");
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        if (pixels[static_cast<size_t>(r * w + c)] < 128) ink.emplace_back(c, r);
  }

  // Writes the drawing, makes its EPS with eps2write and reads that back.
  std::string MakeEps(const std::string& drawing) {
    const std::string ps = dir_ + "/drawing.ps", eps = dir_ + "/drawing.eps";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // Ghostscript opens it.
    std::ofstream(ps) << "%!PS\n" << drawing << "\nshowpage\n";
    const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=eps2write -r72 -dCompressPages=false -g" +
                                std::to_string(kGsPage) + "x" + std::to_string(kGsPage) + " -sOutputFile=" + eps +
                                " " + ps;
    EXPECT_EQ(std::system(command.c_str()), 0);
    return eps;
  }

  // halfWidth is half the drawing's line width in points, since ink reaches that far to each side
  // of the path being compared.
  void ExpectSamePicture(const std::string& drawing, double halfWidth) {
    const std::string eps = MakeEps(drawing);
    ASSERT_EQ(RunImport(DriverKind::kEpsBuilder, eps.c_str()), 1);
    ASSERT_FALSE(ErrAnyPending());
    const std::vector<GsSegment> segments = GsModelSegments(model);
    ASSERT_FALSE(segments.empty());
    std::vector<std::pair<int, int>> ink;
    Ink(eps, ink);
    ASSERT_FALSE(ink.empty());
    const double tolerance = 2.0;
    // Every inked pixel lies on one of the reader's strokes ...
    int stray = 0;
    for (const auto& [c, r] : ink) {
      // Takes the pixel's centre and flips the rows, which count from the top: row 0 lies at y
      // 299.5.
      const double x = c + 0.5, y = kGsPage - (r + 0.5);
      double best = 1e9;
      for (const GsSegment& s : segments) best = std::fmin(best, GsDistance(x, y, s));
      // With a line width of 3 a pixel may lie up to 1.5 + 2 = 3.5 points from the nearest stroke.
      if (best > halfWidth + tolerance) ++stray;
    }
    EXPECT_EQ(stray, 0) << "pixels Ghostscript inked away from the reader's paths";
    // ... and every stroke of the reader runs through ink.
    int bare = 0;
    for (const GsSegment& s : segments) {
      // Five samples, both ends included. They lie on the middle of the stroke, so the line width
      // adds nothing to the tolerance here.
      for (int i = 0; i <= 4; ++i) {
        const double x = s.x0 + (s.x1 - s.x0) * i / 4, y = s.y0 + (s.y1 - s.y0) * i / 4;
        const double col = x, row = kGsPage - y;
        bool near = false;
        for (const auto& [c, r] : ink)
          if (std::hypot(c + 0.5 - col, r + 0.5 - row) <= tolerance) {
            near = true;
            break;
          }
        if (!near) ++bare;
      }
    }
    EXPECT_EQ(bare, 0) << "points of the reader's paths where Ghostscript drew nothing";
  }

  // Process id and test name keep the directories of tests running side by side apart.
  const std::string dir_ = (std::filesystem::temp_directory_path() /
                            ("zentora-gs-" + std::to_string(getpid()) + "-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
                               .string();
};

TEST_F(EpsGhostscriptTest, AZigzagOfLines) {
  // Round joins: a mitred corner reaches far past the stroke's width.
  ExpectSamePicture("3 setlinewidth 1 setlinejoin newpath 20 20 moveto 80 200 lineto 140 40 lineto 260 250 lineto stroke", 1.5);
}

TEST_F(EpsGhostscriptTest, ACurveAndATriangleDrawnBackToItsStart) {
  ExpectSamePicture(
      "2 setlinewidth newpath 30 150 moveto 60 290 200 10 280 160 curveto stroke\n"
      "newpath 40 30 moveto 140 30 lineto 90 110 lineto 40 30 lineto stroke",
      1.0);
}

TEST_F(EpsGhostscriptTest, ACircleByArc) {
  // The arc reaches the page as cubic curves; with radius 100 about (150, 150) it spans 50 to 250
  // and stays inside the page.
  ExpectSamePicture("2 setlinewidth newpath 150 150 100 0 360 arc stroke", 1.0);
}

}  // namespace
