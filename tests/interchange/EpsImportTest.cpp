// An EPS document imported into a model through the EPS builder table: its straight
// path becomes a polyline and its curve a Bezier curve, in inches from the
// illustration origin.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "curves/CBezier.h"
#include "curves/CPolyline.h"
#include "curves/CurveData.h"
#include "curves/CurveObjects.h"
#include "interchange/DriverTables.h"
#include "interchange/GeometryBuilder.h"
#include "interchange/ImportRun.h"
#include "model/document/CGModel.h"
#include "model/objects/Layers.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelMembers.h"
#include "platform/korvath/MatrixStack.h"
#include "tests/interchange/ImportModelTest.h"
#include "tests/model/ModelTestSupport.h"

namespace {

// Feeds small handwritten EPS files through RunImport and checks the resulting objects point by
// point. The fixture installs the geometry builder on top of the base model before each test, and
// the test then writes its file, imports it and collects the objects by type with Made. Tests in
// one process share one file name, which works because TearDown removes the file after each of
// them.
class EpsImportTest : public ImportModelTest {
 protected:
  void SetUp() override {
    ImportModelTest::SetUp();
    InstallGeometryBuilder();
  }
  void TearDown() override {
    std::filesystem::remove(path);
    ImportModelTest::TearDown();
  }

  const std::string path = (std::filesystem::temp_directory_path() / ("zentora-eps-import-" + std::to_string(getpid()) + ".eps")).string();
};

TEST_F(EpsImportTest, PathsBecomePolylinesAndBezierCurvesInInches) {
  // The file's lines end in bare carriage returns, and the stream closes with this statement,
  // before the import reads the file.
  std::ofstream(path) << "%!PS-Adobe-3.0 EPSF-3.0\r%%EndProlog\r"
                         "0 0 m 72 0 l 72 144 l U\r"
                         "0 0 m 36 72 108 72 144 0 c U\r%%Trailer\r";
  ASSERT_EQ(RunImport(DriverKind::kEpsBuilder, path.c_str()), 1);
  ASSERT_FALSE(ErrAnyPending());
  // One object for each path; the exact count also catches stray extras.
  EXPECT_EQ(BuilderMadeCount(), 2);
  const auto polylines = Made<CPolyLine>();
  const auto curves = Made<CBezier>();
  ASSERT_EQ(polylines.size(), 1u);
  ASSERT_EQ(curves.size(), 1u);
  // 72 points make an inch; the page origin lands on the illustration offset.
  const double ox = kIllustrationOffsetX, oy = kIllustrationOffsetY;
  CPolyLine* line = polylines[0];
  ASSERT_EQ(line->pointCount, 3);
  // The path's 72 and 144 points become 1 and 2 inches from the offset.
  const double want[3][2] = {{ox, oy}, {ox + 1, oy}, {ox + 1, oy + 2}};
  for (int32_t i = 0; i < 3; ++i) {
    double w[3];
    // Three vertices lie at parameters 0, 0.5 and 1.
    line->PointAt(i / 2.0, w);
    EXPECT_NEAR(w[0], want[i][0], 1e-12) << i;
    EXPECT_NEAR(w[1], want[i][1], 1e-12) << i;
  }
  CBezier* curve = curves[0];
  CurveDataLock lock(curve->curveData);
  ASSERT_EQ(lock->Count(), 4);
  // The control points divided by 72, so 36 gives 0.5 and 108 gives 1.5.
  const double controls[4][2] = {{0, 0}, {0.5, 1}, {1.5, 1}, {2, 0}};
  for (int32_t i = 0; i < 4; ++i) {
    // Adding the translation alone gives the model position only while the curve's matrix neither
    // turns nor scales.
    EXPECT_NEAR(lock->Point(i)[0] + curve->localMatrix[12], ox + controls[i][0], 1e-12) << i;
    EXPECT_NEAR(lock->Point(i)[1] + curve->localMatrix[13], oy + controls[i][1], 1e-12) << i;
  }
}

// "h" closes the path: the square keeps its fourth edge back to its first corner.
TEST_F(EpsImportTest, ClosePathOperatorAddsTheClosingEdge) {
  std::ofstream(path) << "%!PS-Adobe-3.0 EPSF-3.0\r%%EndProlog\r"
                         "0 0 m 72 0 l 72 72 l 0 72 l h S\r%%Trailer\r";
  ASSERT_EQ(RunImport(DriverKind::kEpsBuilder, path.c_str()), 1);
  ASSERT_FALSE(ErrAnyPending());
  const auto polylines = Made<CPolyLine>();
  ASSERT_EQ(polylines.size(), 1u);
  CPolyLine* square = polylines[0];
  // Four corners plus the first one again; without the closing edge there would be four points.
  ASSERT_EQ(square->pointCount, 5);
  const double ox = kIllustrationOffsetX, oy = kIllustrationOffsetY;
  const double want[5][2] = {{ox, oy}, {ox + 1, oy}, {ox + 1, oy + 1}, {ox, oy + 1}, {ox, oy}};
  for (int32_t i = 0; i < 5; ++i) {
    double w[3];
    // Five vertices are a quarter apart, so i = 4 reads the end of the closing edge, back at the
    // offset.
    square->PointAt(i / 4.0, w);
    EXPECT_NEAR(w[0], want[i][0], 1e-12) << i;
    EXPECT_NEAR(w[1], want[i][1], 1e-12) << i;
  }
}

}  // namespace
