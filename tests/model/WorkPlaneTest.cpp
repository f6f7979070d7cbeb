// The working plane of a document model: its axes kept orthonormal, the stack of
// saved planes, angles within the plane, alignment to the view with undo, the lock,
// the working-plane grid and the plane's section of the document read back byte for
// byte.
#include <cmath>
#include <cstring>
#include <string>

#include "model/views/CGView.h"
#include "model/editing/CWorkPlane.h"
#include "model/GeometryHelpers.h"
#include "model/objects/Layers.h"
#include "model/services/ModelHost.h"
#include "platform/korvath/Mat.h"
#include "tests/model/ModelOwnersSupport.h"

namespace {

// Checks the working plane through free functions that act on whichever model is current, so a
// test that switches models has to put the fixture's model back before deleting the other one. The
// fixture starts the plane service and makes its model current, and each test then sets a plane
// and reads it back through getters, the raw frame or the written document. Whole documents are
// compared as byte strings, so undo, redo and a refused read are judged on everything saved and
// not only on the plane. The grid tests install their own grid and host callbacks, which record
// what the plane asks for, and remove them at the end.
class WorkPlaneTest : public ModelOwnersTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the model made current two lines further down comes from
    // it.
    ModelOwnersTest::SetUp();
    StartWorkPlanes();
    SetCurrentModel(model);
  }
  void TearDown() override {
    QuitWorkPlanes();
    ModelOwnersTest::TearDown();
  }
  // Answers the pending tool error code, or 0 when there is none. It does not clear the error, so
  // a test that provokes one must call ResetErrorHandler before it can expect 0 again.
  static int32_t ToolError() {
    ErrRecord r;
    return ErrGet(kErrTools, &r) != 0 ? r.code : 0;
  }
  // Takes the model as an argument, so that a test with two models can compare their written
  // bytes.
  static std::string Document(CGModel* m) {
    return Written([m] { return m->WriteFile(); });
  }
  static void Expect3(const double* got, double x, double y, double z) {
    EXPECT_NEAR(got[0], x, 1e-12);
    EXPECT_NEAR(got[1], y, 1e-12);
    EXPECT_NEAR(got[2], z, 1e-12);
  }
};

TEST_F(WorkPlaneTest, TheModelsPlaneIsTheWorldsXYPlaneNamedDefault) {
  ASSERT_NE(model->workPlane, nullptr);
  char name[kWorkPlaneNameSize];
  model->workPlane->GetWorkPlaneName(name);
  EXPECT_STREQ(name, "default");
  double f[16], id[16];
  MatIdent(4, id);
  GetWorkPlaneMatrices(f, nullptr);
  // A byte comparison, stricter than a numeric one: even a negative zero in the default frame
  // would fail here.
  EXPECT_EQ(std::memcmp(f, id, sizeof f), 0);
  EXPECT_EQ(FirstWorkPlane(), model->workPlane);
}

// The first three cases are accepted and straightened: the horizontal keeps its direction, the
// vertical loses its part along the horizontal, and the normal is horizontal cross vertical. For
// the skewed case, (2,0,0) becomes (1,0,0), (1,1,0) becomes (0,1,0) and the normal is (0,0,1). The
// last four must be ignored whole. The square of 1e200 overflows a double, and the far origin
// measured along the unit (1,1,1) direction comes to about 2.9e308, past the largest double of
// about 1.8e308.
TEST_F(WorkPlaneTest, AxesAreMadeOrthonormalAndDegenerateOnesAreIgnored) {
  struct Case {
    const char* what;
    double o[3], h[3], v[3];
    double wantH[3], wantV[3], wantN[3];
  };
  const double s = std::sqrt(0.5);
  const Case cases[] = {
      {"skewed vertical", {1, 2, 3}, {2, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"turned about x", {0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {1, 0, 0}, {0, s, s}, {0, -s, s}},
      {"vertical plane", {0, 0, 0}, {0, 0, 3}, {0, 5, 0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
      {"parallel axes", {9, 9, 9}, {1, 1, 0}, {2, 2, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"zero axis", {9, 9, 9}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"axes too long to scale", {9, 9, 9}, {1e200, 0, 0}, {0, 1e200, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"origin too far", {1.7e308, 1.7e308, 1.7e308}, {1, 1, 1}, {1, -1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double o0[3] = {0, 0, 0}, h0[3] = {1, 0, 0}, v0[3] = {0, 1, 0};
    // Each case starts from the world plane. An ignored orientation therefore shows up as the
    // world axes, and not as whatever the case before it left.
    SetWPOrientation(o0, h0, v0);
    SetWPOrientation(c.o, c.h, c.v);
    double h[3], v[3], n[3], o[3];
    GetWPHorizontal(h);
    GetWPVertical(v);
    GetWPNormal(n);
    GetWPOrientation(o, nullptr, nullptr);
    Expect3(h, c.wantH[0], c.wantH[1], c.wantH[2]);
    Expect3(v, c.wantV[0], c.wantV[1], c.wantV[2]);
    Expect3(n, c.wantN[0], c.wantN[1], c.wantN[2]);
    // The frame and its inverse agree; the origin lies on the plane.
    double f[16], inv[16], product[16];
    GetWorkPlaneMatrices(f, inv);
    MatMul4(f, inv, product);
    // The indices divisible by 5 (0, 5, 10 and 15) are the diagonal of a 4x4 matrix, so the
    // product is compared with the identity.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0 : 0.0, 1e-12) << i;
    EXPECT_EQ(PointOnWorkPlane(o), 1);
    // One unit along the normal from the origin is certain to be off the plane, whichever way the
    // case turned it.
    const double off[3] = {o[0] + n[0], o[1] + n[1], o[2] + n[2]};
    EXPECT_EQ(PointOnWorkPlane(off), 0);
  }
}

// With no current model the getters fall back to the world axes and the setters have no effect,
// and none of these calls may raise a tool error.
TEST_F(WorkPlaneTest, WithoutAModelGettersGiveTheWorldAndSettersDoNothing) {
  SetCurrentModel(nullptr);
  double h[3], v[3], n[3];
  GetWPHorizontal(h);
  GetWPVertical(v);
  GetWPNormal(n);
  Expect3(h, 1, 0, 0);
  Expect3(v, 0, 1, 0);
  Expect3(n, 0, 0, 1);
  double w[3] = {3, 4, 5};
  // The vector is an in-out argument: without a model the angle is 0 and (3,4,5) is overwritten
  // with zeros.
  EXPECT_EQ(WPlaneVecToAngle(w), 0.0);
  Expect3(w, 0, 0, 0);
  const double far[3] = {0, 0, 7};
  // The point lies 7 above the world's XY plane and still counts as on the plane, because without
  // a model there is nothing to measure against.
  EXPECT_EQ(PointOnWorkPlane(far), 1);
  SetWPlaneLock(1);
  EXPECT_EQ(GetWPlaneLock(), 0);
  // The stack counts without a model too.
  PushWPlane();
  EXPECT_EQ(GetWPlaneStackDepth(), 1);
  PopWPlane();
  EXPECT_EQ(GetWPlaneStackDepth(), 0);
  EXPECT_EQ(ToolError(), 0);
}

// The sixth push must fail with the stack-full error and leave the depth at 5, and a pop at depth
// 0 must fail with the stack-empty error. In between, the direct getters follow the current plane,
// while GetWorkPlaneMatrices keeps giving the one from before the first push.
TEST_F(WorkPlaneTest, TheStackHoldsFivePlanesAndTheSelectionKeepsTheFirst) {
  const double o[3] = {1, 0, 0}, h[3] = {1, 0, 0}, v[3] = {0, 0, 1};
  SetWPOrientation(o, h, v);
  for (int i = 0; i < 5; ++i) PushWPlane();
  EXPECT_EQ(ToolError(), 0);
  PushWPlane();
  EXPECT_EQ(ToolError(), kToolErrStackFull);
  EXPECT_EQ(GetWPlaneStackDepth(), 5);
  // The stack-full error would otherwise still be pending when the pops below are expected to
  // leave no error.
  ResetErrorHandler(kErrTools);
  // A tool turns the plane; the selection still sees the plane before the first push.
  const double o2[3] = {0, 0, 0}, h2[3] = {0, 1, 0}, v2[3] = {0, 0, 1};
  SetWPOrientation(o2, h2, v2);
  double f[16];
  GetWorkPlaneMatrices(f, nullptr);
  // The frame keeps the horizontal in elements 0 to 2, the vertical in 4 to 6 and the origin in 12
  // to 14. These are the values set before the pushes, not h2 and o2.
  Expect3(f, 1, 0, 0);
  Expect3(f + 4, 0, 0, 1);
  Expect3(f + 12, 1, 0, 0);
  for (int i = 0; i < 5; ++i) PopWPlane();
  double now[3];
  GetWPVertical(now);
  Expect3(now, 0, 0, 1);
  GetWPOrientation(now, nullptr, nullptr);
  // The vertical is (0,0,1) in both planes, so it is the origin, 1 against 0 in x, that proves the
  // saved plane came back.
  Expect3(now, 1, 0, 0);
  EXPECT_EQ(ToolError(), 0);
  PopWPlane();
  EXPECT_EQ(ToolError(), kToolErrStackEmpty);
  EXPECT_EQ(GetWPlaneStackDepth(), 0);
}

// Angles are in degrees, counted from the horizontal towards the vertical. Here the horizontal is
// y, the vertical z and the normal x, so -y is at 180 and -90 gives -z.
TEST_F(WorkPlaneTest, AnglesWithinThePlane) {
  const double o[3] = {5, 5, 5}, h[3] = {0, 1, 0}, v[3] = {0, 0, 1};
  SetWPOrientation(o, h, v);
  double n[3], vv[3];
  GetWPNormal(n);
  GetWPVertical(vv);
  // The normal has no part within the plane, so it has no direction to measure; the answer is
  // exactly 0.
  EXPECT_EQ(WPlaneVecToAngle(n), 0.0);
  EXPECT_NEAR(WPlaneVecToAngle(vv), 90.0, 1e-12);
  double back[3] = {0, -1, 0};
  EXPECT_NEAR(WPlaneVecToAngle(back), 180.0, 1e-12);
  double out[3];
  WPlaneAngleToVec(-90.0, out);
  Expect3(out, 0, 0, -1);
  WPlaneAngleToVec(45.0, out);
  EXPECT_NEAR(WPlaneVecToAngle(out), 45.0, 1e-12);
}

TEST_F(WorkPlaneTest, ANameIsCutAt32Characters) {
  const std::string forty(40, 'w');
  // The model's own plane is renamed with 40 characters. Reading the name back must give the first
  // 32, terminated within a buffer of kWorkPlaneNameSize.
  model->workPlane->SetWorkPlaneName(forty.c_str());
  char name[kWorkPlaneNameSize];
  model->workPlane->GetWorkPlaneName(name);
  EXPECT_EQ(std::string(name), forty.substr(0, 32));
}

// A plane goes through write, read and write again without changing a bit. The comparisons are
// exact on purpose: if reading straightened the axes once more, the last bits could move and the
// second document would differ from the first.
TEST_F(WorkPlaneTest, ThePlaneIsSavedByItsOwnerAndReadBackByteForByte) {
  // Axes that are a frame only to the last bit: a document read back keeps them.
  const double o[3] = {0.1, -2.5, 1e-7};
  // The vertical is already perpendicular to the horizontal but is about 1.054 long, so scaling it
  // to unit length leaves rounded components.
  double h[3] = {0.6, 0.8, 0.0}, v[3] = {-0.8 / 3, 0.6 / 3, 1.0};
  SetWPOrientation(o, h, v);
  // Every model that was read has a current layer.
  CreateLayer();
  const std::string first = Document(model);
  auto* other = CObject::New<CGModel>();
  ASSERT_EQ(other->InitModel(), 0);
  SetCurrentModel(other);
  ASSERT_EQ(ReadFrom(first, [other] {
              other->ReadFile();
              return 0;
            }),
            0);
  ASSERT_NE(other->workPlane, nullptr);
  // Elements 0 to 2, 4 to 6 and 12 to 14 are the horizontal, vertical and origin. The normal in 8
  // to 10 is left out because the section does not hold it.
  for (int i : {0, 1, 2, 4, 5, 6, 12, 13, 14}) EXPECT_EQ(other->workPlane->frame[i], model->workPlane->frame[i]) << i;
  EXPECT_TRUE(Document(other) == first);
  // The section holds horizontal, vertical and origin: find them in the bytes.
  double record[9];
  std::memcpy(record, model->workPlane->frame, 3 * sizeof(double));
  std::memcpy(record + 3, model->workPlane->frame + 4, 3 * sizeof(double));
  std::memcpy(record + 6, model->workPlane->frame + 12, 3 * sizeof(double));
  // The nine doubles must stand together and in this order in the document, in the same byte
  // layout as in memory.
  EXPECT_NE(first.find(std::string(reinterpret_cast<const char*>(record), sizeof record)), std::string::npos);
  // The fixture's model becomes current again first, so the current model is never one that has
  // been deleted.
  SetCurrentModel(model);
  other->Delete();
}

// Puts four unusable planes into an otherwise good document. Each read must end in the read-failed
// error and leave the model that was open exactly as it was, which is checked on its whole written
// document.
TEST_F(WorkPlaneTest, ADocumentWhosePlaneMakesNoFrameIsRefusedAndTheOpenPlaneStays) {
  CreateLayer();
  const std::string good = Document(model);
  const double world[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
  // The untouched plane is the world's, so its nine doubles are known and can be searched for to
  // find where the section's values start.
  const size_t at = good.find(std::string(reinterpret_cast<const char*>(world), sizeof world));
  ASSERT_NE(at, std::string::npos);
  struct Case {
    const char* what;
    double record[9];  // horizontal, vertical, origin
  };
  const Case cases[] = {
      {"axes too long to scale", {1e200, 0, 0, 0, 1e200, 0, 0, 0, 0}},
      {"parallel axes", {1, 1, 0, 2, 2, 0, 0, 0, 0}},
      {"zero axis", {0, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"origin too far", {1, 1, 1, 1, -1, 0, 1.7e308, 1.7e308, 1.7e308}},
  };
  auto* other = CObject::New<CGModel>();
  ASSERT_EQ(other->InitModel(), 0);
  SetCurrentModel(other);
  // This plane differs from the world plane and from every bad record, so a partly applied read
  // would show in the comparison with the earlier document.
  const double o[3] = {1, 2, 3}, h[3] = {0, 1, 0}, v[3] = {0, 0, 1};
  SetWPOrientation(o, h, v);
  const std::string before = Document(other);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    // The replacement has the same size as the original values, so only the plane changes and
    // everything after it stays in place.
    bad.replace(at, sizeof c.record, reinterpret_cast<const char*>(c.record), sizeof c.record);
    ReadFrom(bad, [other] {
      other->ReadFile();
      // ReadFile's outcome is not passed on here; the refusal is seen through ModelErrorCode
      // below.
      return 0;
    });
    EXPECT_EQ(ModelErrorCode(), kModelErrReadFailed) << "refused";
    // Clears every error class from 1 up, so that whatever a refused read left pending cannot
    // affect the next case.
    for (int32_t k = 1; k < kErrClassCount; ++k) ResetErrorHandler(k);
    for (double x : other->workPlane->frame) ASSERT_TRUE(std::isfinite(x));
    EXPECT_TRUE(Document(other) == before);
  }
  SetCurrentModel(model);
  other->Delete();
}

// Aligning to a view that already matches must record nothing, while a real change must be taken
// back by a single UndoStep and brought back by a single RedoStep.
TEST_F(WorkPlaneTest, AViewAlignmentIsOneUndoStepAndRepeatingItChangesNothing) {
  auto* view = static_cast<CGView*>(CreateByTag(kTagView));
  view->Attach(model->viewGroup, kAttachLast);
  // The view is made current through the field and not through Activate, so the plane moves only
  // when ViewAlignWPlane is called.
  model->currentView = view;
  // The object root's view-space inverse: the view direction (its third row) is
  // (0, 0, -1); later the view turns about y.
  double vi[16];
  MatIdent(4, vi);
  vi[10] = -1.0;
  model->objectRoot->SetViewSpaceInverse(vi);
  ViewAlignWPlane(1, 1);
  double h[3], v[3];
  GetWPHorizontal(h);
  GetWPVertical(v);
  Expect3(h, 1, 0, 0);
  Expect3(v, 0, 1, 0);
  int32_t canRedo = 0, canUndo = 0, last = 0;
  GetUndoState(journal, &canRedo, &canUndo, &last);
  EXPECT_EQ(canUndo, 0) << "nothing changed, nothing recorded";
  const std::string before = Document(model);
  MatRotateY(30.0 * M_PI / 180.0, vi);
  model->objectRoot->SetViewSpaceInverse(vi);
  ViewAlignWPlane(0, 1);
  const std::string after = Document(model);
  EXPECT_NE(after, before);
  GetWPHorizontal(h);
  // The plane's horizontal is the first row of the inverse. Comparing it with the matrix itself
  // keeps the check independent of the sense in which MatRotateY turns.
  Expect3(h, vi[0], vi[1], vi[2]);
  UndoStep(journal);
  EXPECT_EQ(Document(model), before);
  RedoStep(journal);
  EXPECT_EQ(Document(model), after);
}

// Locking has two effects besides its own flag: the grid object gets all range locks, and
// automatic alignment, switched on just before, is turned off. Unlocking clears the grid's locks
// again.
TEST_F(WorkPlaneTest, TheLockPinsTheGridAndTurnsAutomaticAlignmentOff) {
  CGObj* grid = Obj(MakeTag("GRID"));
  model->wpObject = grid;
  SetAutoWPtoView(1);
  SetWPlaneLock(1);
  EXPECT_EQ(GetWPlaneLock(), 1);
  EXPECT_EQ(GetAutoWPtoView(), 0);
  EXPECT_EQ(grid->lockFlags, kAllRangeLocks);
  SetWPlaneLock(0);
  EXPECT_EQ(GetWPlaneLock(), 0);
  EXPECT_EQ(grid->lockFlags, 0);
  // A model disposes of its grid, so the test unhooks the one it made before deleting it itself.
  model->wpObject = nullptr;
  grid->Delete();
}

TEST_F(WorkPlaneTest, TheGridShowsThePlaneAndCarriesIt) {
  CGObj* grid = Obj(MakeTag("GRID"));
  grid->SetName("plane grid");
  double scale[16];
  MatIdent(4, scale);
  // Elements 0, 5 and 10 are the diagonal of the upper 3x3, which gives an even scale of 2 with no
  // rotation.
  for (int i : {0, 5, 10}) scale[i] = 2.0;
  std::memcpy(grid->localMatrix, scale, sizeof scale);
  model->wpObject = grid;
  // Having a grid object is not enough to be visible; it is not in the tree yet.
  EXPECT_EQ(GetWPVis(), 0);
  const double o[3] = {1, 2, 3}, h[3] = {0, 1, 0}, v[3] = {0, 0, 1};
  SetWPOrientation(o, h, v);
  SetWPVis(1);
  EXPECT_EQ(GetWPVis(), 1);
  EXPECT_EQ(grid->parent, model->objectRoot);
  EXPECT_NE(grid->linkFlags & kLinkFixed, 0);
  // The grid stands on the plane and keeps its scale.
  Expect3(grid->localMatrix + 12, 1, 2, 3);
  // The rows are the plane's horizontal y, vertical z and normal x, each times the grid's scale of
  // 2: showing the grid replaces its rotation and position but not its size.
  Expect3(grid->localMatrix, 0, 2, 0);
  Expect3(grid->localMatrix + 4, 0, 0, 2);
  Expect3(grid->localMatrix + 8, 2, 0, 0);
  // Moving the grid takes the plane along.
  double move[16];
  MatIdent(4, move);
  move[14] = 4;
  // With identity view matrices at the root, view space and object space coincide, so the delta is
  // a plain shift of 4 along z.
  MatIdent(4, model->objectRoot->viewMatrix);
  MatIdent(4, model->objectRoot->viewInverse);
  grid->ApplyDeltaChange(move, 0);
  double now[3];
  GetWPOrientation(now, nullptr, nullptr);
  // The plane's origin is compared with wherever the grid ended up, so the check is that the two
  // stay together.
  Expect3(now, grid->localMatrix[12], grid->localMatrix[13], grid->localMatrix[14]);
  SetWPVis(0);
  EXPECT_EQ(GetWPVis(), 0);
  EXPECT_EQ(model->wpVisible, 0);
  // Hiding takes the grid out of the tree and clears its fixed flag, but does not delete it.
  EXPECT_EQ(grid->parent, nullptr);
  EXPECT_EQ(grid->linkFlags & kLinkFixed, 0);
  model->wpObject = nullptr;
  grid->Delete();
}

// The grids of the meshes, as far as the plane asks for them: each call is kept.
struct GridCalls {
  // One set of fields holds the latest call, so a later call overwrites an earlier one and the
  // tests assign a fresh GridCalls before they start.
  double first[3] = {}, second[3] = {};
  // A test sets fail itself: any nonzero value makes GridDoubleMake return null after it has noted
  // its arguments.
  int32_t centred = 0, number = 0, fail = 0;
  CGObj* parent = nullptr;
  double origin[3] = {}, x[3] = {}, y[3] = {};
  double width = 0, height = 0;
  int32_t across[2] = {0, 0};
};
// Global because the callbacks below are captureless lambdas and a free function, which have no
// other place to leave their arguments.
GridCalls gGrid;

CGObj* GridDoubleMake(const double* first, const double* second, int32_t centred, int32_t number) {
  std::memcpy(gGrid.first, first, sizeof gGrid.first);
  std::memcpy(gGrid.second, second, sizeof gGrid.second);
  gGrid.centred = centred;
  gGrid.number = number;
  if (gGrid.fail != 0) return nullptr;
  auto* grid = static_cast<CGObj*>(CreateByTag(MakeTag("GRID")));
  // An object without a number is registered with the current model, so the callback that answers
  // a number has one to give.
  if (grid->objNumber == 0) GetCurrentModel()->RegisterObject(grid);
  return grid;
}

// The first callback answers the new grid's object number, or -1 on failure. The second makes a
// ground grid already attached to the given parent, and the last hands out the grid object itself.
const WorkPlaneGridOps kGridDouble{
    [](const double* first, const double* second, int32_t centred, int32_t number) -> int32_t {
      const CGObj* grid = GridDoubleMake(first, second, centred, number);
      return grid != nullptr ? grid->objNumber : -1;
    },
    [](CGObj* parent, const double* origin, const double* x, const double* y, double width, double height,
       int32_t linesAcrossHeight, int32_t linesAcrossWidth) -> CGObj* {
      gGrid.parent = parent;
      std::memcpy(gGrid.origin, origin, sizeof gGrid.origin);
      std::memcpy(gGrid.x, x, sizeof gGrid.x);
      std::memcpy(gGrid.y, y, sizeof gGrid.y);
      gGrid.width = width;
      gGrid.height = height;
      gGrid.across[0] = linesAcrossHeight;
      gGrid.across[1] = linesAcrossWidth;
      auto* grid = static_cast<CGObj*>(CreateByTag(MakeTag("GRID")));
      // The ground plane test searches the written document for this name.
      grid->SetName("Ground grid");
      grid->Attach(parent, 0);
      return grid;
    },
    GridDoubleMake};

// Negative means the preference is not set; 0 and 1 are its values.
int32_t gGroundSnap = -1;
const ModelHostOps kGroundSnapHost = [] {
  ModelHostOps h{};
  h.preferenceInt = [](const char* name, int32_t* out) -> int32_t {
    // Returning 0 reports the preference as not found and leaves the output untouched.
    if (gGroundSnap < 0 || std::strcmp(name, "GroundPlaneSnap") != 0) return 0;
    *out = gGroundSnap;
    return 1;
  };
  return h;
}();

// Counts the direct children. IsNodeLink decides where the chain ends, so the end need not be a
// null pointer.
int32_t Children(const TNode* parent) {
  int32_t n = 0;
  for (TNode* c = parent->firstChild; IsNodeLink(c); c = c->next) ++n;
  return n;
}

// Showing the plane when the model has no grid makes one through the callbacks. If that fails, the
// plane stays hidden and the model keeps no object; the next attempt, with the failure switched
// off, succeeds.
TEST_F(WorkPlaneTest, AMissingGridIsMadeAroundThePlanesOrigin) {
  gGrid = GridCalls{};
  gTestStrings[kWorkPlaneGridNameString] = "Working plane";
  SetWorkPlaneGridOps(&kGridDouble);
  model->wpHalfSize[0] = 3.0;
  model->wpHalfSize[1] = 2.0;
  const double o[3] = {1, 2, 3}, h[3] = {0, 1, 0}, v[3] = {0, 0, 1};
  SetWPOrientation(o, h, v);
  // No grid can be made: nothing is shown.
  gGrid.fail = 1;
  SetWPVis(1);
  EXPECT_EQ(GetWPVis(), 0);
  EXPECT_EQ(model->wpObject, nullptr);
  gGrid.fail = 0;
  SetWPVis(1);
  ASSERT_EQ(GetWPVis(), 1);
  CGObj* grid = model->wpObject;
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->parent, model->objectRoot);
  EXPECT_EQ(grid->GetNameText(), std::string("Working plane"));
  EXPECT_NE(grid->linkFlags & kLinkFixed, 0);
  EXPECT_EQ(GetWPAttachedObject(), grid);
  // Centred on the origin, its corner the half sizes along the axes.
  Expect3(gGrid.first, 1, 2, 3);
  // The corner is the origin plus 3 along the horizontal y and 2 along the vertical z: (1, 2+3,
  // 3+2) = (1, 5, 5).
  Expect3(gGrid.second, 1, 5, 5);
  EXPECT_EQ(gGrid.centred, 1);
  EXPECT_EQ(gGrid.number, -1);
  Expect3(grid->localMatrix + 12, 1, 2, 3);
  // The grid hangs in the object tree while visible, yet writing must leave it out and still have
  // it attached afterwards.
  EXPECT_EQ(Document(model).find("Working plane"), std::string::npos) << "the grid is not saved with the objects";
  EXPECT_EQ(grid->parent, model->objectRoot) << "and is back after the save";
  // Hidden, it stays the model's, which disposes of it.
  SetWPVis(0);
  EXPECT_EQ(grid->parent, nullptr);
  EXPECT_EQ(model->wpObject, grid);
  SetWorkPlaneGridOps(nullptr);
}

// Runs the ground plane through a missing, a zero and a set snap preference. Only the value 1
// makes it a snap target; a missing preference behaves like 0.
TEST_F(WorkPlaneTest, TheGroundPlaneComesAndGoes) {
  SetWorkPlaneGridOps(&kGridDouble);
  const ModelHostOps* host = SetModelHostOps(&kGroundSnapHost);
  for (int32_t snap : {-1, 0, 1}) {
    SCOPED_TRACE(snap);
    gGrid = GridCalls{};
    gGroundSnap = snap;
    // Counted before showing, so that the last check in the loop proves hiding leaves nothing
    // behind under the root.
    const int32_t children = Children(model->objectRoot);
    SetGPVis(1);
    ASSERT_EQ(GetGPVis(), 1);
    CGObj* ground = model->gpObject;
    EXPECT_EQ(model->gpVisible, 1);
    EXPECT_EQ(ground->parent, model->objectRoot);
    EXPECT_EQ(gGrid.parent, model->objectRoot);
    Expect3(gGrid.origin, 0, 0, 0);
    Expect3(gGrid.x, 1, 0, 0);
    // With x along (1,0,0) and y along (0,0,-1), the ground lies in the world's XZ plane.
    Expect3(gGrid.y, 0, 0, -1);
    EXPECT_EQ(gGrid.width, 10.0);
    EXPECT_EQ(gGrid.height, 10.0);
    EXPECT_EQ(gGrid.across[0], 13);
    EXPECT_EQ(gGrid.across[1], 13);
    EXPECT_NE(ground->selectFlags & kSelectRefused, 0) << "it cannot be selected";
    EXPECT_EQ((ground->selectFlags & kSelectNoSnap) != 0, snap != 1) << "a snap target only with ground snapping";
    EXPECT_EQ(ground->GetMaterial(), nullptr);
    // Showing it a second time must keep the same object and not add another.
    SetGPVis(1);
    EXPECT_EQ(model->gpObject, ground) << "one ground plane";
    EXPECT_EQ(Document(model).find("Ground grid"), std::string::npos) << "the ground plane is not saved";
    EXPECT_EQ(ground->parent, model->objectRoot);
    SetGPVis(0);
    EXPECT_EQ(GetGPVis(), 0);
    EXPECT_EQ(model->gpVisible, 0);
    EXPECT_EQ(Children(model->objectRoot), children);
  }
  gGroundSnap = -1;
  // Puts back the host callbacks that were installed before this test.
  SetModelHostOps(host);
  SetWorkPlaneGridOps(nullptr);
  // Without the grids nothing is made.
  SetGPVis(1);
  EXPECT_EQ(GetGPVis(), 0);
  EXPECT_EQ(model->gpVisible, 0);
}

}  // namespace

// With AutoWPtoView on, a view that becomes current or is turned takes the working
// plane with it; with it off the plane stays where it was.
struct FollowCase {
  const char* name;
  int32_t autoToView;
};

// Covers two triggers, activating a view and ending a view change, each with automatic alignment
// on and off.
TEST_F(WorkPlaneTest, AViewTakesThePlaneAlongOnlyWithAutomaticAlignment) {
  const FollowCase cases[] = {{"automatic", 1}, {"by hand", 0}};
  for (const FollowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    SetWPOrientation(o, x, y);
    SetAutoWPtoView(c.autoToView);
    auto* view = static_cast<CGView*>(CreateByTag(kTagView));
    view->Attach(model->viewGroup, kAttachLast);
    // Activation: the root's view space turned 90 degrees about z.
    double vi[16];
    MatIdent(4, vi);
    MatRotateZ(M_PI / 2, vi);
    model->objectRoot->SetViewSpaceInverse(vi);
    view->Activate();
    double h[3];
    GetWPHorizontal(h);
    if (c.autoToView != 0) {
      Expect3(h, vi[0], vi[1], vi[2]);
    } else {
      Expect3(h, 1, 0, 0);
    }
    // A turn of the view about y, ended as a change.
    SetWPOrientation(o, x, y);
    view->BeginViewChange();
    double turn[16];
    MatIdent(4, turn);
    MatRotateY(0.5, turn);
    view->ApplyViewChange(turn);
    view->EndViewChange();
    GetWPHorizontal(h);
    if (c.autoToView != 0) {
      // A turn of 0.5 radians tips an axis by sin 0.5, about 0.48, so 0.3 is a clear sign of
      // movement; fabs leaves the direction of the turn open.
      EXPECT_GT(std::fabs(h[2]), 0.3);
    } else {
      Expect3(h, 1, 0, 0);
    }
    // Each pass removes its own view, so the next one starts without it.
    view->Detach(nullptr, nullptr);
    view->Delete();
  }
  SetAutoWPtoView(0);
}
