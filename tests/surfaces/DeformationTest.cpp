// The deformation: each kernel against hand-computed points (a bar bent to a known
// arc, a twist's angle per unit length, taper, stretch, skew), each kernel's frame
// against finite differences of its own points, the words' settings, and the
// deformation of meshes in a document (the selection replaced in one undo step,
// undone and redone byte for byte, and a recorded deformation replayed by its key).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/services/DeformationOps.h"
#include "model/objects/Layers.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/deform/Deformation.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class DeformationTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    StartSurfaceObjects();
    ResetDeformState();
    GetDeformState().reverse = 0;
  }
  void TearDown() override {
    DeleteDocuments();
    QuitSurfaceObjects();
    ResetDeformState();
    CurveDocumentTest::TearDown();
  }
  static void Span(double lower, double upper) {
    GetDeformState().lower = lower;
    GetDeformState().upper = upper;
  }
  static std::vector<double> Deformed(double x, double y, double z) {
    const double p[3] = {x, y, z};
    double q[3];
    SetupDeformAtPoint(p);
    DeformPoint(p, q);
    return {q[0], q[1], q[2]};
  }
  // A bar along z: two columns (x = 0 and x = w) and rows at z = 0, 1/4, ... 2.
  static CPolyMesh* Bar(TNode* parent, double w) {
    auto* m = CObject::New<CPolyMesh>();
    m->InitGeoObj(parent);
    const int32_t rows = 9;
    const MemHandle g = NewGridMesh(kMeshPoints, 0, rows, 2);
    double* p = nullptr;
    GetGridMeshArrays(MemHandleDref(g), &p, nullptr, nullptr, nullptr);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < 2; ++c) {
        double* at = p + 3 * (r * 2 + c);
        at[0] = c * w;
        at[1] = 0.0;
        at[2] = r * 0.25;
      }
    m->AttachGrid(g);
    return m;
  }
};

#define EXPECT_POINT(got, x, y, z)        \
  do {                                    \
    const std::vector<double> g_ = (got); \
    EXPECT_NEAR(g_[0], (x), 1e-12);       \
    EXPECT_NEAR(g_[1], (y), 1e-12);       \
    EXPECT_NEAR(g_[2], (z), 1e-12);       \
  } while (0)

TEST_F(DeformationTest, TwistTurnsByTheAnglePerUnitLength) {
  DeformState& s = GetDeformState();
  s.type = kDeformTwist;
  s.angle = kPi / 2;
  Span(0, 2);
  const double h = std::sqrt(0.5);
  // pi/4 per unit: at z = 1 an eighth turn, at z = 2 and beyond a quarter.
  EXPECT_POINT(Deformed(1, 0, 1), h, h, 1);
  EXPECT_POINT(Deformed(0, 2, 0.5), -2 * std::sin(kPi / 8), 2 * std::cos(kPi / 8), 0.5);
  EXPECT_POINT(Deformed(1, 0, 2), 0, 1, 2);
  EXPECT_POINT(Deformed(1, 0, 7), 0, 1, 7);
  EXPECT_POINT(Deformed(1, 0, -1), 1, 0, -1);
  // A point within the tolerance below the lower limit counts as within (no turn).
  EXPECT_POINT(Deformed(1, 0, -1e-12), 1, 0, -1e-12);
}

TEST_F(DeformationTest, BendLaysTheAxisOnACircleAndContinuesAlongItsTangent) {
  DeformState& s = GetDeformState();
  s.type = kDeformBend;
  s.angle = kPi / 2;
  Span(0, 2);
  const double R = -4 / kPi;  // -1 / (angle / length)
  // Every axis point within the span lies at |R| from the centre (0, R, lower) and
  // at the arc length z - lower from the start.
  for (double z : {0.0, 0.25, 1.0, 1.5, 2.0}) {
    const std::vector<double> q = Deformed(0, 0, z);
    EXPECT_NEAR(q[0], 0.0, 1e-12);
    EXPECT_NEAR(std::hypot(q[1] - R, q[2]), std::fabs(R), 1e-12) << z;
    EXPECT_NEAR(std::fabs(R) * std::atan2(q[2], q[1] - R) * (R < 0 ? 1 : -1), z, 1e-12) << z;
  }
  EXPECT_POINT(Deformed(0, 0, 2), 0, R, -R);
  // Beyond the span the axis runs on straight along the tangent at the end, -y.
  EXPECT_POINT(Deformed(0, 0, 3), 0, R - 1, -R);
  // Off the axis: x stays, and the point keeps its distance from the axis.
  EXPECT_POINT(Deformed(5, 0.5, 2), 5, R, 0.5 - R);
  EXPECT_POINT(Deformed(1, 0, -3), 1, 0, -3);
}

TEST_F(DeformationTest, TaperStretchAndSkewReachTheirFullAmountAtTheUpperLimit) {
  struct Case {
    int32_t type;
    double amount, lower, upper;
    double in[3], out[3];
  } cases[] = {
      {kDeformTaper, 3.0, 0, 2, {1, 1, 1}, {2, 2, 1}},
      {kDeformTaper, 3.0, 0, 2, {1, -1, 5}, {3, -3, 5}},
      {kDeformTaper, 3.0, 0, 2, {1, 1, -1}, {1, 1, -1}},
      {kDeformStretch, 2.0, 0, 1, {1, 1, 0.5}, {1, 1, 1.0}},
      {kDeformStretch, 2.0, 0, 1, {1, 1, 3}, {1, 1, 4}},
      {kDeformStretch, 2.0, 1, 2, {0, 0, 0}, {0, 0, 0}},
      {kDeformSkew, 1.0, 0, 2, {0, 0, 1}, {0, 0.5, 1}},
      {kDeformSkew, 1.0, 0, 2, {0, 0, 5}, {0, 1, 5}},
      // The neutral amounts move nothing.
      {kDeformTaper, 1.0, 0, 2, {1, 2, 1}, {1, 2, 1}},
      {kDeformStretch, 1.0, 0, 2, {1, 2, 3}, {1, 2, 3}},
      {kDeformSkew, 0.0, 0, 2, {1, 2, 1}, {1, 2, 1}},
      {kDeformTwist, 0.0, 0, 2, {1, 2, 1}, {1, 2, 1}},
      {kDeformBend, 0.0, 0, 2, {1, 2, 1}, {1, 2, 1}},
      // No type chosen yet: nothing moves.
      {0, 5.0, 0, 2, {1, 2, 1}, {1, 2, 1}},
  };
  for (const Case& c : cases) {
    ResetDeformState();
    GetDeformState().type = c.type;
    if (c.type != 0) SetDeformAmount(c.type, c.amount);
    Span(c.lower, c.upper);
    const std::vector<double> q = Deformed(c.in[0], c.in[1], c.in[2]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(q[k], c.out[k], 1e-12) << "type " << c.type << " z " << c.in[2];
  }
}

// The frame holds the derivatives of the deformed point: checked against central
// differences of DeformPoint itself, inside the span and beyond it.
TEST_F(DeformationTest, TheFrameIsTheDerivativeOfTheDeformedPoint) {
  struct Case {
    int32_t type;
    double amount;
  } cases[] = {{kDeformTwist, 1.3}, {kDeformBend, 0.9}, {kDeformTaper, 2.5}, {kDeformStretch, 1.7}, {kDeformSkew, 0.6}};
  const double points[][3] = {{0.3, -0.4, 0.7}, {1.2, 0.5, 1.9}, {-0.7, 0.2, 3.5}};
  for (const Case& c : cases) {
    ResetDeformState();
    GetDeformState().type = c.type;
    SetDeformAmount(c.type, c.amount);
    Span(0.5, 2.5);
    for (const auto& p : points) {
      SetupDeformAtPoint(p);
      for (int j = 0; j < 3; ++j) {
        double e[3] = {0, 0, 0};
        e[j] = 1.0;
        double column[3];
        SetupDeformAtPoint(p);
        DeformVector(e, column);
        const double h = 1e-6;
        double a[3], b[3];
        std::memcpy(a, p, sizeof a);
        std::memcpy(b, p, sizeof b);
        a[j] -= h;
        b[j] += h;
        const std::vector<double> qa = Deformed(a[0], a[1], a[2]), qb = Deformed(b[0], b[1], b[2]);
        for (int i = 0; i < 3; ++i)
          EXPECT_NEAR(column[i], (qb[i] - qa[i]) / (2 * h), 1e-6)
              << "type " << c.type << " d" << i << "/d" << j << " at z " << p[2];
      }
    }
  }
}

TEST_F(DeformationTest, SettingsKeepTheirRangesAndShareTheAngle) {
  pBeeperReset();
  SetDeformAmount(kDeformTwist, 0.5);
  SetDeformAmount(kDeformBend, 0.25);
  EXPECT_EQ(GetDeformState().angle, 0.25);
  SetDeformationType(3);
  SetDeformationType(6);
  SetDeformationType(0);
  EXPECT_EQ(GetDeformState().type, 3);
  SetDeformationSpace(4);
  SetDeformationSpace(5);
  EXPECT_EQ(GetDeformState().space, 4);
  SetDeformAmount(9, 1.0);
  SetDeformAmount(kDeformTaper, NAN);
  EXPECT_EQ(GetDeformState().taperScale, 1.0);
  EXPECT_EQ(pBeeperCount(), 5);
  // Reversed limits are mirrored, and an upper below the lower is swapped.
  GetDeformState().reverse = 1;
  SetDeformLimits(1, 3);
  EXPECT_EQ(GetDeformState().lower, -3);
  EXPECT_EQ(GetDeformState().upper, -1);
  GetDeformState().reverse = 0;
  SetDeformLimits(3, 1);
  EXPECT_EQ(GetDeformState().lower, 1);
  EXPECT_EQ(GetDeformState().upper, 3);
  // Products beyond degree 3 are not written.
  double a[3] = {1, 2, 3}, b[3] = {4, 5, 6}, out[4] = {7, 7, 7, 7};
  PolyMultiply(a, 2, b, 2, out);
  EXPECT_EQ(out[0], 7.0);
  PolyMultiply(a, 1, b, 2, out);  // (1 + 2x)(4 + 5x + 6x^2)
  EXPECT_EQ(out[0], 4.0);
  EXPECT_EQ(out[1], 13.0);
  EXPECT_EQ(out[2], 16.0);
  EXPECT_EQ(out[3], 12.0);
  PolyAdd(a, 2, b, 1, a);
  EXPECT_EQ(a[0], 5.0);
  EXPECT_EQ(a[1], 7.0);
  EXPECT_EQ(a[2], 3.0);
  // The object model reaches the setting through its table.
  ASSERT_NE(GetDeformationOps(), nullptr);
  GetDeformationOps()->setType(kDeformSkew);
  EXPECT_EQ(GetDeformState().type, kDeformSkew);
}

TEST_F(DeformationTest, DeformObjectsBendsTheSelectionInOneUndoStep) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  CPolyMesh* bar = Bar(model->objectRoot, 0.0);
  bar->SetName("bar");
  model->selection->AddObj(bar, 0);
  const std::string before = Save(model);
  SetDeformationType(kDeformBend);
  SetDeformAmount(kDeformBend, kPi / 2);
  SetDeformationSpace(3);
  DeformObjects();
  ASSERT_FALSE(ErrAnyPending());
  EXPECT_EQ(bar->parent, nullptr) << "the object was replaced";
  auto* bent = dynamic_cast<CPolyMesh*>(model->objectRoot->firstChild);
  ASSERT_NE(bent, nullptr);
  char name[kLinkNameSize];
  bent->GetName(name);
  EXPECT_STREQ(name, "bar");
  // The bar from z = 0 to 2 lies on a quarter circle of radius 4 / pi.
  const double R = -4 / kPi;
  for (int32_t i = 0; i < 18; ++i) {
    double p[3];
    ASSERT_EQ(bent->GetVertex(p, i), 1);
    const double z = (i / 2) * 0.25;
    EXPECT_NEAR(std::hypot(p[1] - R, p[2]), std::fabs(R), 1e-9) << i;
    EXPECT_NEAR(std::fabs(R) * std::atan2(p[2], p[1] - R), z, 1e-9) << i;
  }
  EXPECT_EQ(GetDeformLimitsFromBounds(), 1);
  const std::string after = Save(model);
  UndoStep(journal);
  const std::string undone = Save(model);
  EXPECT_TRUE(undone == before) << "first difference at " << FirstDifference(undone, before);
  RedoStep(journal);
  const std::string redone = Save(model);
  EXPECT_TRUE(redone == after) << "first difference at " << FirstDifference(redone, after);
}

TEST_F(DeformationTest, AFlatObjectIsRefusedAndTheOthersStillDeform) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  CPolyMesh* flat = Bar(model->objectRoot, 1.0);
  // All points at z = 0: no span along z.
  for (int32_t i = 0; i < 18; ++i) {
    double p[3];
    flat->GetVertex(p, i);
    p[2] = 0.0;
    flat->SetVertex(p, i);
  }
  flat->objFlags |= kObjChangedAndDirty;
  CPolyMesh* bar = Bar(model->objectRoot, 1.0);
  model->selection->AddObj(flat, 1);
  model->selection->AddObj(bar, 1);
  SetDeformationType(kDeformTaper);
  SetDeformAmount(kDeformTaper, 2.0);
  SetDeformationSpace(3);
  DeformObjects();
  ErrRecord record;
  EXPECT_NE(ErrGet(kErrTools, &record), 0);
  EXPECT_EQ(record.code, kDeformErrFlat);
  ResetErrorHandler(kErrTools);
  EXPECT_EQ(flat->parent, model->objectRoot);
  int32_t meshes = 0;
  for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next) meshes += dynamic_cast<CPolyMesh*>(n) != nullptr;
  EXPECT_EQ(meshes, 2);
}

// A recorded twist replayed through the deformation key: the record's frame and
// limits, in object coordinates, and its amount in degrees.
TEST_F(DeformationTest, ADeformationKeyTwistsTheObjectInItsRecordedFrame) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  CPolyMesh* bar = Bar(model->objectRoot, 1.0);
  bar->localMatrix[12] = 3.0;  // moved, so object and world coordinates differ
  const MemHandle h = MemNewHandle(kDeformationSettingsSize);
  auto* bytes = static_cast<uint8_t*>(MemHandleDref(h));
  const double reals[16] = {90.0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2};
  const int32_t longs[3] = {kDeformTwist, 3, 0};
  std::memcpy(bytes, reals, sizeof reals);
  std::memcpy(bytes + sizeof reals, longs, sizeof longs);
  const int32_t key[2] = {15, static_cast<int32_t>(0xc0000100u)};
  bar->SetObjProperty(key, &h, 0);
  MemHandleRelease(h);
  ASSERT_FALSE(ErrAnyPending());
  // Point (1, 0, 1): half way up, an eighth of a turn; (1, 0, 2): a quarter.
  double p[3];
  bar->GetVertex(p, 9);
  EXPECT_NEAR(p[0], std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(p[1], std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(p[2], 1.0, 1e-9);
  bar->GetVertex(p, 17);
  EXPECT_NEAR(p[0], 0.0, 1e-9);
  EXPECT_NEAR(p[1], 1.0, 1e-9);
  // The program's own setting is back as it was (the type stays).
  EXPECT_EQ(GetDeformState().space, 3);
  EXPECT_EQ(GetDeformLimitsFromBounds(), 1);
}

// Two selected bars, one with a selected point: each is stretched once, and the
// replacement of the first keeps the selected point.
TEST_F(DeformationTest, EverySelectedObjectIsDeformedOnceAndKeepsItsSelectedParts) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  CPolyMesh* a = Bar(model->objectRoot, 1.0);
  CPolyMesh* b = Bar(model->objectRoot, 1.0);
  model->selection->AddObj(a, 1);
  model->selection->AddObj(b, 1);
  model->selection->SelectPart(a, 2, 17, 1);
  SetDeformationType(kDeformStretch);
  SetDeformAmount(kDeformStretch, 2.0);
  SetDeformationSpace(3);
  DeformObjects();
  ASSERT_FALSE(ErrAnyPending());
  std::vector<CPolyMesh*> meshes;
  for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
    if (auto* m = dynamic_cast<CPolyMesh*>(n)) meshes.push_back(m);
  ASSERT_EQ(meshes.size(), 2u);
  int32_t withPart = 0;
  for (CPolyMesh* m : meshes) {
    EXPECT_NE(m, a);
    EXPECT_NE(m, b);
    double top[3], middle[3];
    m->GetVertex(top, 17);
    m->GetVertex(middle, 9);
    EXPECT_DOUBLE_EQ(top[2], 4.0);
    EXPECT_DOUBLE_EQ(middle[2], 2.0);
    withPart += model->selection->CountSelectedParts(m);
  }
  EXPECT_EQ(withPart, 1);
}

// An affine deformation moves a Bezier control net as it moves each point: the
// corners carry their tangent and twist points along exactly.
TEST_F(DeformationTest, PatchCornersCarryTheirTangentsAndTwistsAlong) {
  DeformState& s = GetDeformState();
  s.type = kDeformSkew;
  s.skewAmount = 0.5;
  Span(-10, 10);
  double grid[4 * 4 * 3], expected[4 * 4 * 3];
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) {
      double* p = grid + 3 * (r * 4 + c);
      p[0] = c;
      p[1] = 0.3 * r * c;
      p[2] = r + 0.1 * c * c;
      SetupDeformAtPoint(p);
      DeformPoint(p, expected + 3 * (r * 4 + c));
    }
  for (int32_t r = 0; r <= 3; r += 3)
    for (int32_t c = 0; c <= 3; c += 3) DeformPatchCorner(grid, 4, r, c, 3, 3);
  for (int32_t i = 0; i < 48; ++i) EXPECT_NEAR(grid[i], expected[i], 1e-12) << i;
}

}  // namespace

namespace {

// ---- Deformations recorded as operations ----

// What the recording asked of animation: the operations made (key and record as
// handed over) and the keys set.
struct DeformRecordLog {
  int32_t away = 1;
  bool refuse = false;
  std::vector<std::vector<int32_t>> keys;
  std::vector<std::vector<uint8_t>> records;
  std::vector<std::vector<int32_t>> keyed;
  std::vector<double> values;
};
DeformRecordLog gDeformRecordLog;

const DeformRecordOps kDeformRecordTestOps{
    [] { return gDeformRecordLog.away; },
    [](CObject*) { return 1; },
    [](DDNode* owner, const int32_t* key, MemHandle record) -> DDNode* {
      if (gDeformRecordLog.refuse) return nullptr;
      gDeformRecordLog.keys.push_back({key[0], key[1]});
      const auto* bytes = static_cast<const uint8_t*>(MemHandleDref(record));
      gDeformRecordLog.records.emplace_back(bytes, bytes + MemHandleSize(record));
      MemHandleRelease(record);  // the operation would own it
      return owner;
    },
    [](DDNode*, const int32_t* key, const double* value) {
      gDeformRecordLog.keyed.push_back({key[0], key[1]});
      gDeformRecordLog.values.push_back(*value);
    }};

class DeformationRecordTest : public DeformationTest {
 protected:
  void SetUp() override {
    DeformationTest::SetUp();
    gDeformRecordLog = DeformRecordLog{};
    previous = SetDeformRecordOps(&kDeformRecordTestOps);
  }
  void TearDown() override {
    SetDeformRecordOps(previous);
    DeformationTest::TearDown();
  }
  // A bar from (0, 0, 0) to (1, 0, 2) moved to x = 3, selected, twisted a quarter turn
  // about its z axis.
  CPolyMesh* TwistBar(CGModel* model) {
    EnsureCurrentLayer(model);
    CPolyMesh* bar = Bar(model->objectRoot, 1.0);
    bar->localMatrix[12] = 3.0;
    model->selection->AddObj(bar, 0);
    SetDeformationType(kDeformTwist);
    SetDeformAmount(kDeformTwist, kPi / 2);
    SetDeformationSpace(3);
    DeformObjects();
    return bar;
  }
  const DeformRecordOps* previous = nullptr;
};

TEST_F(DeformationRecordTest, ATwistAwayFromTheBaseTimeIsRecordedInTheObjectsFrame) {
  CGModel* model = NewDocument();
  TwistBar(model);
  ASSERT_FALSE(ErrAnyPending());
  ASSERT_EQ(gDeformRecordLog.keys.size(), 1u);
  EXPECT_EQ(gDeformRecordLog.keys[0], (std::vector<int32_t>{15, static_cast<int32_t>(0xC0000100u)}));
  const std::vector<uint8_t>& r = gDeformRecordLog.records[0];
  ASSERT_EQ(r.size(), 144u);
  double reals[16];
  int32_t longs[3];
  std::memcpy(reals, r.data(), sizeof reals);
  std::memcpy(longs, r.data() + 128, sizeof longs);
  // The neutral amount; the frame's origin is the space's origin in the bar's own
  // coordinates: the box centre (0.5, 0, 1) moved onto the axis across it.
  const double expected[16] = {0.0, 0.5, 0, 0, 1, 0, 0, 0, 1, 0, 0.5, 0, 0, 0.5, 0, 2};
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(reals[k], expected[k], 1e-12) << k;
  EXPECT_EQ(longs[0], kDeformTwist);
  EXPECT_EQ(longs[1], 3);
  EXPECT_EQ(longs[2], 0);
  // The key: the current amount in degrees on the amount field.
  ASSERT_EQ(gDeformRecordLog.keyed.size(), 1u);
  EXPECT_EQ(gDeformRecordLog.keyed[0], (std::vector<int32_t>{15, static_cast<int32_t>(0xC0000101u)}));
  EXPECT_NEAR(gDeformRecordLog.values[0], 90.0, 1e-12);
}

TEST_F(DeformationRecordTest, NothingIsRecordedAtTheBaseTimeOrWithoutAType) {
  gDeformRecordLog.away = 0;
  CGModel* model = NewDocument();
  TwistBar(model);
  EXPECT_TRUE(gDeformRecordLog.keys.empty());
  // Without a type the recording only beeps.
  gDeformRecordLog.away = 1;
  ResetDeformState();
  pBeeperReset();
  RecordDeformationOp(model->objectRoot, model->objectRoot);
  EXPECT_EQ(pBeeperCount(), 1);
  EXPECT_TRUE(gDeformRecordLog.keys.empty());
}

TEST_F(DeformationRecordTest, AnOperationThatCannotBeMadeIsReportedAndTheObjectStillDeforms) {
  gDeformRecordLog.refuse = true;
  CGModel* model = NewDocument();
  CPolyMesh* bar = TwistBar(model);
  ErrRecord record;
  ASSERT_NE(ErrGet(kErrViews, &record), 0);
  EXPECT_EQ(record.code, kDeformErrNoOp);
  ResetErrorHandler(kErrViews);
  EXPECT_EQ(bar->parent, nullptr);
  auto* twisted = dynamic_cast<CPolyMesh*>(model->objectRoot->firstChild);
  ASSERT_NE(twisted, nullptr);
  // (1, 0, 2) at the top, a quarter turn about the axis through x = 0.5.
  double p[3];
  ASSERT_EQ(twisted->GetVertex(p, 17), 1);
  EXPECT_NEAR(p[0], 0.5, 1e-9);
  EXPECT_NEAR(p[1], 0.5, 1e-9);
  EXPECT_NEAR(p[2], 2.0, 1e-9);
}

}  // namespace
