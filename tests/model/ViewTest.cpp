// Views and the view group: naming and the group's first view, a view change with
// its undo, the published view matrix, documents with views and a selection read
// back byte for byte, and zooming onto a screen rectangle.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/BlockUndo.h"
#include "model/document/CGModel.h"
#include "model/objects/Layers.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/ModelErrors.h"
#include "model/services/RenderServices.h"
#include "model/services/RenderViewLink.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "render/CGRenderView.h"
#include "tests/model/DocumentBytes.h"
#include "tests/model/ModelTestSupport.h"

namespace {

constexpr TypeTag kViewLine = MakeTag("LINE");
constexpr int32_t kViewW = 400, kViewH = 300;

// A render view of 400 by 300 pixels centred in its window, showing a view.
class PaneView : public RenderViewLink {
 public:
  void ApplyViewFrame(const int32_t*) override {}
  void GetViewFrame(int32_t* rect) const override { std::memset(rect, 0, 16); }
  CGLink* GetShownView() const override { return shown; }
  void SetShownView(CGLink* view) override { shown = view; }
  void GetViewCentre(int32_t* c) const override {
    c[0] = kViewW / 2;
    c[1] = kViewH / 2;
  }
  void MarkObjChanged(CObject*) override { ++marked; }
  CGLink* shown = nullptr;
  int32_t marked = 0;
};

const RenderServices kRectServices = [] {
  RenderServices s{};
  s.getViewRect = [](int32_t* r) {
    r[0] = 0;
    r[1] = 0;
    r[2] = kViewW;
    r[3] = kViewH;
  };
  return s;
}();

// Where a world point lands on the screen: the view matrix, 72 pixels per inch
// with y and z turned, the perspective of the eye distance, then the centre.
void Project(const CGView* v, const double* w, double* x, double* y) {
  double p[3];
  for (int k = 0; k < 3; ++k) p[k] = w[0] * v->viewMatrix[k] + w[1] * v->viewMatrix[4 + k] + w[2] * v->viewMatrix[8 + k] + v->viewMatrix[12 + k];
  double px = 72 * p[0], py = -72 * p[1];
  const double pz = -72 * p[2];
  if (v->projection != 1) {
    const double s = v->eyeDistance / (v->eyeDistance + pz);
    px *= s;
    py *= s;
  }
  *x = px + kViewW / 2;
  *y = py + kViewH / 2;
}

// The world point (on the view plane of an identity view) under a screen point.
void Unproject(double x, double y, double* w) {
  w[0] = (x - kViewW / 2) / 72.0;
  w[1] = -(y - kViewH / 2) / 72.0;
  w[2] = 0.0;
}

class ViewTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    gTestStrings[kModelNameString] = "Untitled";
    gTestStrings[kObjectRootNameString] = "World";
    gTestStrings[kFirstViewNameString] = "Main";
    gTestStrings[kViewNameString] = "View ";
    gTestStrings[kViewGroupNameString] = "Views";
    ResetSelectionState();
    SetViewsFrozen(0);
    StartModel();
    StartRenderViews();
    Register(kViewLine, [] { return static_cast<CObject*>(CObject::New<TestObj>(kViewLine)); });
    savedRender = SetRenderServices(&kRectServices);
  }
  void TearDown() override {
    for (CGModel* m : models) m->Delete();
    SetRenderServices(savedRender);
    ResetBlockUndo();
    QuitRenderViews();
    QuitModel();
    ResetSelectionState();
    SetCurrentStreamVersion(0);
    ModelTest::TearDown();
  }
  CGModel* NewModel() {
    auto* m = CObject::New<CGModel>();
    EXPECT_EQ(m->InitModel(), 0);
    models.push_back(m);
    return m;
  }
  CGView* NewView(CGModel* m) {
    auto* v = static_cast<CGView*>(CreateByTag(kTagView));
    v->Attach(m->viewGroup, kAttachLast);
    return v;
  }
  // The model's current view, shown by a render view of its own.
  CGView* Shown(CGModel* m) {
    auto* v = static_cast<CGView*>(m->currentView);
    auto* pane = CObject::New<PaneView>();
    pane->shown = v;
    m->AddRenderView(pane);
    return v;
  }
  static std::string Save(CGModel* model) { return SaveDocumentBytes(model); }
  static void Load(CGModel* model, const std::string& bytes) { LoadDocumentBytes(model, bytes); }
  static int32_t ModelErrorCode() {
    ErrRecord record{};
    return ErrGet(kErrModel, &record) != 0 ? record.code : 0;
  }
  static std::vector<double> Matrix(const double* m) { return {m, m + 16}; }

  std::vector<CGModel*> models;
  const RenderServices* savedRender = nullptr;
};

TEST_F(ViewTest, ANewModelHasOneFixedFirstViewAndFurtherViewsAreNumbered) {
  CGModel* m = NewModel();
  EXPECT_EQ(ChildNames(m->viewGroup), (std::vector<std::string>{"Main"}));
  auto* first = static_cast<CGView*>(m->viewGroup->firstChild);
  EXPECT_EQ(first->linkFlags & 0x9, 0x9);
  EXPECT_EQ(m->currentView, first);
  EXPECT_EQ(m->viewGroup->current, first);
  NewView(m);
  NewView(m);
  EXPECT_EQ(ChildNames(m->viewGroup), (std::vector<std::string>{"Main", "View 2", "View 3"}));
  // The first view took number 1 before it was named.
  // A camera view is named by its own string and cannot be copied.
  gTestStrings[kCameraViewNameString] = "Camera";
  auto* camera = static_cast<CGView*>(CreateByTag(kTagCamera));
  EXPECT_STREQ(camera->GetNameText(), "Camera");
  EXPECT_EQ(camera->IsCameraView(), 1);
  EXPECT_EQ(camera->Clone(), nullptr);
  EXPECT_NE(ErrGet(kErrViews), 0);
  ResetErrorHandler(kErrViews);
  camera->linkFlags &= ~kLinkFixed;
  camera->Delete();
}

TEST_F(ViewTest, DetachingOrDeletingAShownViewLeavesNoRenderViewOnIt) {
  CGModel* m = NewModel();
  CGView* first = static_cast<CGView*>(m->currentView);
  CGView* other = NewView(m);
  other->Activate();
  ASSERT_EQ(m->currentView, other);
  auto* pane = CObject::New<PaneView>();
  pane->shown = other;
  m->AddRenderView(pane);
  TNode* parent = nullptr;
  int32_t index = 0;
  other->Detach(&parent, &index);
  EXPECT_EQ(pane->shown, first);
  EXPECT_EQ(m->currentView, first);
  EXPECT_EQ(ViewLinkNote().node, first);
  pane->shown = other;
  other->Delete();
  EXPECT_EQ(pane->shown, first);
  // The group's fixed first view cannot go.
  first->Detach(&parent, &index);
  EXPECT_EQ(first->parent, m->viewGroup);
}

TEST_F(ViewTest, AViewChangeIsOneStepAndUndoAndRedoGiveBackTheExactState) {
  CGModel* m = NewModel();
  CGView* v = Shown(m);
  MatPostRotateY(0.3, v->viewMatrix);
  v->UpdateInverse();
  const auto before = Matrix(v->viewMatrix);
  v->BeginViewChange();
  double d[16];
  MatIdent(4, d);
  MatRotateX(0.2, d);
  d[12] = 0.5;
  v->ApplyViewChange(d);
  v->ApplyViewChange(d);
  v->EndViewChange();
  const auto after = Matrix(v->viewMatrix);
  EXPECT_NE(after, before);
  EXPECT_EQ(Matrix(v->deltaMatrix), Matrix(std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}.data()));
  for (int round = 0; round < 2; ++round) {
    UndoStep(journal);
    EXPECT_EQ(Matrix(v->viewMatrix), before);
    RedoStep(journal);
    EXPECT_EQ(Matrix(v->viewMatrix), after);
  }
  // No change: no step.
  ClearJournal(journal);
  v->BeginViewChange();
  v->EndViewChange();
  EXPECT_FALSE(CanUndo());
  // A locked view refuses.
  v->linkFlags |= kLinkTransformLocked;
  v->BeginViewChange();
  EXPECT_EQ(ModelErrorCode(), kModelErrViewLocked);
  ResetErrorHandler(kErrModel);
  v->ApplyViewChange(d);
  EXPECT_EQ(Matrix(v->viewMatrix), after);
}

TEST_F(ViewTest, TheViewMatrixIsPublishedByEditModeAndEditsOfItMoveTheView) {
  double viewmat[16];
  MatIdent(4, viewmat);
  AddNote(notify, "viewmat", viewmat, MakeTag("MATX"));
  CGModel* m = NewModel();
  auto* v = static_cast<CGView*>(m->currentView);
  v->UnhookViewNotes();
  v->HookUpViewNotes();
  ASSERT_NE(v->viewmatHook, -1);
  v->viewMatrix[12] = 2.0;
  v->UpdateInverse();
  v->SetViewEditMode(2);
  // The eye's frame: the inverse, moved out by the eye distance in inches.
  EXPECT_DOUBLE_EQ(viewmat[12], -2.0);
  EXPECT_DOUBLE_EQ(viewmat[14], 1000.0 / 72.0);
  // Another subscriber writes the frame back moved by one inch along x.
  viewmat[12] += 1.0;
  NotifyNote(notify, v->viewmatHook);
  EXPECT_NEAR(v->viewMatrix[12], 1.0, 1e-12);
  // Mode 0 shows the change that edit made.
  v->SetViewEditMode(0);
  EXPECT_NEAR(viewmat[12], -1.0, 1e-12);
  EXPECT_EQ(viewmat[14], 0.0);
}

TEST_F(ViewTest, ADocumentWithViewsAndASelectionReadsBackByteForByte) {
  CGModel* source = NewModel();
  CGView* a = NewView(source);
  a->SetName("Front");
  MatPostRotateX(0.4, a->viewMatrix);
  a->eyeDistance = 640.0;
  a->projection = 1;
  a->editMode = 3;
  a->savedMatrix[13] = 5.5;
  a->savedEyeDistance = 512.0;
  a->savedProjection = 2;
  a->linkFlags |= kLinkTransformLocked;
  CGView* b = NewView(source);
  b->SetName("Top");
  b->Activate();
  CGObj* x = Obj(kViewLine, source->objectRoot, "x");
  CGObj* y = Obj(kViewLine, source->objectRoot, "y");
  source->selection->AddObj(x, 0);
  source->selection->AddObj(y, 1);
  EnsureCurrentLayer(source);  // as a read document has it
  const std::string first = Save(source);

  CGModel* copy = NewModel();
  Load(copy, first);
  ASSERT_EQ(ModelErrorCode(), 0);
  const std::string second = Save(copy);
  ASSERT_EQ(second.size(), first.size());
  EXPECT_TRUE(second == first) << "first difference at "
                               << std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();
  EXPECT_EQ(ChildNames(copy->viewGroup), (std::vector<std::string>{"Main", "Front", "Top"}));
  auto* front = static_cast<CGView*>(copy->viewGroup->firstChild->next);
  EXPECT_EQ(Matrix(front->viewMatrix), Matrix(a->viewMatrix));
  EXPECT_EQ(front->eyeDistance, 640.0);
  EXPECT_EQ(front->projection, 1);
  EXPECT_EQ(front->editMode, 3);
  EXPECT_EQ(front->savedMatrix[13], 5.5);
  EXPECT_EQ(front->savedEyeDistance, 512.0);
  EXPECT_NE(front->linkFlags & kLinkTransformLocked, 0);
  double inverse[16];
  MatMul4(front->viewMatrix, front->inverseMatrix, inverse);
  EXPECT_NEAR(inverse[5], 1.0, 1e-12);
  // The view that was current is current again; a read model starts with nothing
  // selected.
  EXPECT_STREQ(copy->currentView->GetNameText(), "Top");
  EXPECT_STREQ(copy->viewGroup->current->GetNameText(), "Main");
  EXPECT_EQ(copy->selection->GetSelectedObj(0), nullptr);
}

TEST_F(ViewTest, ZoomToARectanglePutsItsCornersWhereTheyBelong) {
  struct Case {
    const char* name;
    int32_t rect[4];
    double factor;
    int32_t option;
    double k;  // the expected zoom
  };
  const Case cases[] = {
      {"drag", {50, 50, 250, 150}, 2.0, 0, 1.5},
      {"drag with option", {50, 50, 250, 150}, 2.0, 1, 1.0 / 1.5},
      {"click", {120, 80, 121, 81}, 2.0, 0, 2.0},
      {"click with option", {120, 80, 121, 81}, 2.0, 1, 0.5},
      {"click with a small factor", {120, 80, 121, 81}, 0.5, 0, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGModel* m = NewModel();
    CGView* v = Shown(m);
    v->projection = 1;
    double corner[3], far[3], middle[3];
    Unproject(c.rect[0], c.rect[1], corner);
    Unproject(c.rect[2], c.rect[3], far);
    Unproject((c.rect[0] + c.rect[2]) * 0.5, (c.rect[1] + c.rect[3]) * 0.5, middle);
    ZoomToRect(c.rect, c.factor, c.option);
    // The rectangle's centre comes to the middle of the view, and every point
    // moves away from it by k.
    double x = 0, y = 0;
    Project(v, middle, &x, &y);
    EXPECT_NEAR(x, kViewW / 2, 1e-9);
    EXPECT_NEAR(y, kViewH / 2, 1e-9);
    const double cx = (c.rect[0] + c.rect[2]) * 0.5, cy = (c.rect[1] + c.rect[3]) * 0.5;
    Project(v, corner, &x, &y);
    EXPECT_NEAR(x, kViewW / 2 + c.k * (c.rect[0] - cx), 1e-9);
    EXPECT_NEAR(y, kViewH / 2 + c.k * (c.rect[1] - cy), 1e-9);
    Project(v, far, &x, &y);
    EXPECT_NEAR(x, kViewW / 2 + c.k * (c.rect[2] - cx), 1e-9);
    EXPECT_NEAR(y, kViewH / 2 + c.k * (c.rect[3] - cy), 1e-9);
    EXPECT_NEAR(v->eyeDistance, 1000.0 * c.k, 1e-9);
    // One undo step takes the zoom back exactly.
    UndoStep(journal);
    EXPECT_EQ(Matrix(v->viewMatrix), Matrix(std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}.data()));
    EXPECT_EQ(v->eyeDistance, 1000.0);
    std::erase(models, m);
    m->Delete();
  }
}

TEST_F(ViewTest, ZoomInPerspectiveTurnsTheViewOntoTheRectangle) {
  CGModel* m = NewModel();
  CGView* v = Shown(m);
  const int32_t rect[4] = {250, 40, 330, 100};
  // The point under the rectangle's centre, on the view plane.
  double middle[3];
  Unproject(290, 70, middle);
  ZoomToRect(rect, 2.0, 0);
  double x = 0, y = 0;
  Project(v, middle, &x, &y);
  EXPECT_NEAR(x, kViewW / 2, 1e-6);
  EXPECT_NEAR(y, kViewH / 2, 1e-6);
  EXPECT_NEAR(v->eyeDistance, 1000.0 * 300.0 / 80.0, 1e-9);
}

TEST_F(ViewTest, ZoomRefusesPastTheLimitAndOnALockedView) {
  CGModel* m = NewModel();
  CGView* v = Shown(m);
  v->projection = 1;
  const double big[3] = {90000, 90000, 90000};
  MatScale(4, v->viewMatrix, big, v->viewMatrix);
  const auto before = Matrix(v->viewMatrix);
  const int32_t click[4] = {10, 10, 11, 11};
  const int32_t beeps = pBeeperCount();
  ZoomToRect(click, 2.0, 0);
  EXPECT_EQ(pBeeperCount(), beeps + 1);
  EXPECT_EQ(Matrix(v->viewMatrix), before);
  EXPECT_FALSE(CanUndo());
  v->linkFlags |= kLinkTransformLocked;
  ZoomToRect(click, 0.5, 0);
  EXPECT_EQ(ModelErrorCode(), kModelErrViewLocked);
  ResetErrorHandler(kErrModel);
  EXPECT_EQ(Matrix(v->viewMatrix), before);
}

}  // namespace
