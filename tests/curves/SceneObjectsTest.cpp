// Camera objects, light objects and the axis in a document: made by their words,
// changed with undo, written and read back byte for byte, and a camera's picture of
// a lit document with two materials checked pixel by pixel.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "core/Notify.h"
#include "curves/CAxis.h"
#include "curves/CLine.h"
#include "curves/CurveObjects.h"
#include "curves/GGeoLite.h"
#include "curves/GGeoView.h"
#include "curves/SceneObjects.h"
#include "model/words/ToolWordList.h"
#include "model/views/CGLight.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/objects/Layers.h"
#include "model/document/ModelDrawing.h"
#include "model/ModelErrors.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelMembers.h"
#include "model/document/ModelNotes.h"
#include "model/services/RenderServices.h"
#include "model/views/ShaderEntry.h"
#include "model/views/WatchLinks.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "render/CGRenderView.h"
#include "render/ModelRenderServices.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"
#include "tests/render/RenderedPicture.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

constexpr double kCx = 79, kCy = 59;
constexpr int32_t kAttr = 15;

// A closed box of half side h drawn as facets with the normals of its shared corners.
class BoxObj : public CGObj {
 public:
  explicit BoxObj(double h) : h_(h) {}
  void Delete() override {
    if (mesh_ != 0) MemHandleRelease(mesh_);
    mesh_ = 0;
    CGObj::Delete();
  }
  CObject* Clone() const override { return nullptr; }
  void AddToBounds(int32_t useMatrix, double* box) override {
    for (int i = 0; i < 8; ++i) {
      const double c[3] = {(i & 1) ? h_ : -h_, (i & 2) ? h_ : -h_, (i & 4) ? h_ : -h_};
      double p[3] = {c[0], c[1], c[2]};
      if (useMatrix != 0) MsTransVect(c, p);
      for (int k = 0; k < 3; ++k) {
        box[k] = std::min(box[k], p[k]);
        box[k + 3] = std::max(box[k + 3], p[k]);
      }
    }
  }
  void DrawGeometry() override {
    CGObj::DrawGeometry();
    if (mesh_ == 0) Build();
    RdrDrawFacets(mesh_);
  }

 private:
  void Build() {
    std::vector<double> p;
    for (int i = 0; i < 8; ++i) {
      const bool maxX = i == 1 || i == 2 || i == 5 || i == 6, maxY = i == 2 || i == 3 || i == 6 || i == 7;
      p.insert(p.end(), {maxX ? h_ : -h_, maxY ? h_ : -h_, i >= 4 ? h_ : -h_});
    }
    const std::vector<int32_t> f = {-1, 0, 1, 2, 3, -2, -1, 7, 6, 5, 4, -2, -1, 3, 2, 6, 7, -2,
                                    -1, 5, 1, 0, 4, -2, -1, 6, 2, 1, 5, -2, -1, 7, 4, 0, 3, -2, -4};
    mesh_ = MemNewHandle(static_cast<int32_t>(72 + p.size() * 8 + f.size() * 4));
    auto* b = static_cast<uint8_t*>(MemHandleDref(mesh_));
    const int32_t header[6] = {0, 1, 0, 8, static_cast<int32_t>(f.size()), 0};
    std::memcpy(b, header, sizeof header);
    const double box[6] = {-h_, -h_, -h_, h_, h_, h_};
    std::memcpy(b + 24, box, sizeof box);
    std::memcpy(b + 72, p.data(), p.size() * 8);
    std::memcpy(b + 72 + p.size() * 8, f.data(), f.size() * 4);
    ASSERT_EQ(MeshAddNormals(&mesh_), 0);
  }
  double h_;
  MemHandle mesh_ = 0;
};

// The mean colour of the 5 x 5 pixels around (x, y).
struct Patch {
  double r = 0, g = 0, b = 0;
  double Brightness() const { return r + g + b; }
};
Patch PatchAt(const Picture& p, double x, double y) {
  Patch out;
  if (!(x >= 2 && y >= 2 && x + 3 <= p.width && y + 3 <= p.height)) {
    ADD_FAILURE() << "(" << x << ", " << y << ") is not inside the picture";
    return out;
  }
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const size_t i = (static_cast<size_t>(static_cast<int>(y) + dy) * p.width + static_cast<int>(x) + dx) * 3;
      out.r += p.rgb[i] / 25.0;
      out.g += p.rgb[i + 1] / 25.0;
      out.b += p.rgb[i + 2] / 25.0;
    }
  return out;
}

const ModelPeerOps kPeers = [] {
  ModelPeerOps p{};
  FillSceneObjectPeers(&p);
  return p;
}();

class SceneObjectsTest : public CurveDocumentTest {
 protected:
  void DocumentStrings() override {
    gTestStrings[kCameraViewNameString] = "Camera";
    gTestStrings[kLightNameString] = "Light";
    gTestStrings[kCameraTypeName] = "Camera";
    gTestStrings[kCameraObjectTypeName] = "Camera object";
  }
  void SetUp() override {
    CurveDocumentTest::SetUp();
    if (HasFatalFailure()) return;
    InstallDefaultShaderEntries();
    StartSceneObjects();
    SetModelPeerOps(&kPeers);
  }
  void TearDown() override {
    SetModelPeerOps(nullptr);
    DeleteDocuments();
    QuitSceneObjects();
    RemoveDefaultShaderEntries();
    CurveDocumentTest::TearDown();
  }

  // A model with a plain view and a render view of 160 by 120 pixels showing it.
  CGModel* NewDocument() { return CurveDocumentTest::NewDocument("Front", 1.0, 1000.0); }
  // A camera at eye looking at the origin with its view's centre there.
  GGeoView* AddCamera(const double* eye) {
    const double target[3] = {0, 0, 0}, up[3] = {eye[0], eye[1] + 1, eye[2]};
    const int32_t number = MakeCamera(eye, target, up, 0);
    EXPECT_GT(number, 0);
    AttachCamera(number, std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]));
    return dynamic_cast<GGeoView*>(GetCurrentModel()->LookupObject(number));
  }
  template <class T>
  static std::vector<T*> All(const TNode* root) {
    std::vector<T*> out;
    for (TNode* n = root->firstChild; IsNodeLink(n); n = n->next) {
      if (auto* o = dynamic_cast<T*>(n)) out.push_back(o);
      for (T* below : All<T>(n)) out.push_back(below);
    }
    return out;
  }
  static std::vector<CGView*> CameraViews(CGModel* m) {
    std::vector<CGView*> out;
    for (TNode* n = m->viewGroup->firstChild; IsNodeLink(n); n = n->next)
      if (auto* v = dynamic_cast<CGView*>(n); v != nullptr && v->IsCameraView() != 0) out.push_back(v);
    return out;
  }
};

void ExpectMatrix(const double* got, std::initializer_list<double> want) {
  int i = 0;
  for (double w : want) EXPECT_NEAR(got[i++], w, 1e-12) << "element " << i - 1;
}

TEST_F(SceneObjectsTest, MakeCameraAndAttachCameraGiveTheCameraItsViewAndKeepTheCurrentView) {
  CGModel* m = NewDocument();
  CGLink* before = m->currentView;
  const double eye[3] = {0, 0, 10}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  const int32_t number = MakeCamera(eye, target, up, 0);
  auto* camera = dynamic_cast<GGeoView*>(m->LookupObject(number));
  ASSERT_NE(camera, nullptr);
  ExpectMatrix(camera->localMatrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1});
  AttachCamera(number, 10.0);
  EXPECT_EQ(camera->parent, m->objectRoot);
  ExpectMatrix(camera->eyeOffset, {0, 0, -10});
  CGView* view = camera->View();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->cameraObject, camera);
  EXPECT_EQ(view->IsCameraView(), 1);
  EXPECT_EQ(view->eyeDistance, 720.0);
  // The eye sits at the camera's origin: the view's centre at the world origin.
  ExpectMatrix(view->viewMatrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  EXPECT_STREQ(camera->GetNameText(), view->GetNameText());
  EXPECT_EQ(m->currentView, before);
  // Reusing the number turns the same camera; a target at the eye looks along the
  // working plane's normal, so the camera's Z is its opposite.
  EXPECT_EQ(MakeCamera(eye, eye, nullptr, number), number);
  ExpectMatrix(camera->localMatrix + 8, {0, 0, -1, 0, 0, 0, 10, 1});
  // A camera is not copied.
  EXPECT_EQ(camera->Clone(), nullptr);
  ErrRecord r{};
  EXPECT_NE(ErrGet(kErrViews, &r), 0);
  EXPECT_EQ(r.code, kViewErrCannotCopy);
  ResetErrorHandler(kErrViews);
  // Made but never attached: the caller's to delete.
  const int32_t loose = MakeCamera(eye, target, up, 0);
  EXPECT_GT(loose, number);
  auto* unattached = dynamic_cast<GGeoView*>(m->LookupObject(loose));
  ASSERT_NE(unattached, nullptr);
  EXPECT_EQ(unattached->parent, nullptr);
  AttachCamera(9999, 1.0);  // names nothing: nothing happens
  EXPECT_EQ(unattached->View(), nullptr);
  unattached->linkFlags &= ~kLinkFixed;
  unattached->Delete();
}

TEST_F(SceneObjectsTest, MovingTheCameraMovesItsViewAndAViewChangeMovesTheCamera) {
  NewDocument();
  const double eye[3] = {3, 4, 12};
  GGeoView* camera = AddCamera(eye);
  ASSERT_NE(camera, nullptr);
  CGView* view = camera->View();
  // The view's matrix takes the world origin (the target) to its own origin.
  const double origin[3] = {0, 0, 0};
  double v[3];
  for (int k = 0; k < 3; ++k) v[k] = origin[0] * view->viewMatrix[k] + view->viewMatrix[12 + k];
  EXPECT_NEAR(std::hypot(v[0], v[1], v[2]), 0.0, 1e-9);
  // The eye, 13 units out along the view's +z.
  double e[3];
  for (int k = 0; k < 3; ++k)
    e[k] = eye[0] * view->viewMatrix[k] + eye[1] * view->viewMatrix[4 + k] + eye[2] * view->viewMatrix[8 + k] +
           view->viewMatrix[12 + k];
  EXPECT_NEAR(e[0], 0, 1e-9);
  EXPECT_NEAR(e[1], 0, 1e-9);
  EXPECT_NEAR(e[2], 13, 1e-9);
  // Moved by 2 along x: the view's translation follows.
  const double before = view->viewMatrix[12];
  double moved[16];
  MatCopy(4, camera->localMatrix, moved);
  moved[12] += 2;
  camera->SetCameraMatrix(moved);
  SyncViewFromCamera(camera);
  const double xAxis[3] = {view->viewMatrix[0], view->viewMatrix[4], view->viewMatrix[8]};
  EXPECT_NEAR(view->viewMatrix[12], before - 2 * xAxis[0], 1e-9);
  // The view turned back by hand: the camera follows it exactly.
  double turned[16];
  MatCopy(4, view->viewMatrix, turned);
  MatRotateY(0.3, turned);
  MatCopy(4, turned, view->viewMatrix);
  view->UpdateInverse();
  SyncCameraFromView(view);
  SyncViewFromCamera(camera);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(view->viewMatrix[i], turned[i], 1e-9) << i;
}

TEST_F(SceneObjectsTest, EyeDistanceAndOffsetChangesUndoAndRedo) {
  CGModel* m = NewDocument();
  const double eye[3] = {0, 0, 10};
  GGeoView* camera = AddCamera(eye);
  ASSERT_NE(camera, nullptr);
  Journal* journal = CurrentJournal();
  ASSERT_NE(journal, nullptr);
  ClearJournal(journal);
  const int32_t eyeKey[2] = {kAttr, kCameraAttrEyeDistance}, offsetKey[2] = {kAttr, kCameraAttrEyeOffset};
  double got = 0;
  ASSERT_EQ(camera->GetAttribute(eyeKey, &got, 0), 1);
  EXPECT_EQ(got, 10.0);
  const double five = 5.0;
  camera->SetAttribute(eyeKey, &five, -1);
  EXPECT_EQ(camera->View()->eyeDistance, 360.0);
  const double offset[3] = {0, 1, -5};
  camera->SetAttribute(offsetKey, offset, -1);
  ExpectMatrix(camera->eyeOffset, {0, 1, -5});
  // Nothing recorded for no change, nor for a distance that has no picture.
  const double zero = 0.0;
  camera->SetAttribute(offsetKey, offset, -1);
  camera->SetAttribute(eyeKey, &zero, -1);
  EXPECT_EQ(camera->View()->eyeDistance, 360.0);
  UndoStep(journal);
  ExpectMatrix(camera->eyeOffset, {0, 0, -10});
  UndoStep(journal);
  EXPECT_EQ(camera->View()->eyeDistance, 720.0);
  RedoStep(journal);
  EXPECT_EQ(camera->View()->eyeDistance, 360.0);
  RedoStep(journal);
  ExpectMatrix(camera->eyeOffset, {0, 1, -5});
  (void)m;
}

TEST_F(SceneObjectsTest, AligningTheCameraToAnObjectIsOneUndoStep) {
  CGModel* m = NewDocument();
  const double eye[3] = {0, 0, 10};
  GGeoView* camera = AddCamera(eye);
  ASSERT_NE(camera, nullptr);
  auto* box = CObject::New<BoxObj>(0.5);
  box->Init();
  box->Attach(m->objectRoot, kAttachLast);
  box->localMatrix[12] = 4;
  box->localMatrix[13] = 1;
  m->currentObject = box;
  double old[16];
  MatCopy(4, camera->localMatrix, old);
  ClearJournal(CurrentJournal());
  AlignCameraToObj();
  // At the box's origin, looking along its +Z (half a turn about y).
  EXPECT_NEAR(camera->localMatrix[12], 4, 1e-12);
  EXPECT_NEAR(camera->localMatrix[13], 1, 1e-12);
  EXPECT_NEAR(camera->localMatrix[10], -1, 1e-12);
  EXPECT_NEAR(camera->View()->viewMatrix[10], -1, 1e-12);
  UndoStep(CurrentJournal());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(camera->localMatrix[i], old[i]) << i;
  EXPECT_NEAR(camera->View()->viewMatrix[10], 1, 1e-12) << "the view went back with its camera";
}

TEST_F(SceneObjectsTest, TypeNamesAndShowingFollowTheCameraFlag) {
  NewDocument();
  auto* camera = CObject::New<GGeoView>();
  camera->InitCamera(nullptr, nullptr, 0);
  char name[256];
  camera->GetTypeName(name);
  EXPECT_STREQ(name, "Camera object");
  EXPECT_EQ(camera->visible & kObjVisible, 0);
  camera->SetCameraShown(1);
  EXPECT_EQ(camera->cameraFlags, kCameraShown | kCameraIsCamera);
  EXPECT_NE(camera->visible & kObjVisible, 0);
  camera->GetTypeName(name);
  EXPECT_STREQ(name, "Camera");
  camera->SetCameraShown(1);
  EXPECT_EQ(camera->cameraFlags, kCameraShown | kCameraIsCamera);
  camera->SetCameraShown(0);
  EXPECT_EQ(camera->cameraFlags, 0);
  EXPECT_EQ(camera->visible & kObjVisible, 0);
  // The body: 45 vertices behind the lens tip (z = 0), reels above.
  ASSERT_NE(camera->geometry, 0u);
  const auto* header = static_cast<const int32_t*>(MemHandleDref(camera->geometry));
  EXPECT_EQ(header[3], kCameraVertexCount);
  EXPECT_NE(header[1] & 2, 0) << "normals added";
  double box[6];
  std::memcpy(box, static_cast<const uint8_t*>(MemHandleDref(camera->geometry)) + 24, sizeof box);
  EXPECT_NEAR(box[2], 0.0, 1e-12);
  EXPECT_NEAR(box[5], 0.65, 1e-12);
  EXPECT_NEAR(box[4], 0.1, 1e-12);
  camera->Delete();
}

TEST_F(SceneObjectsTest, ADocumentWithCamerasLightsAndAnAxisReadsBackByteForByte) {
  CGModel* source = NewDocument();
  const double eye[3] = {3, 4, 12};
  GGeoView* camera = AddCamera(eye);
  ASSERT_NE(camera, nullptr);
  const double offset[3] = {0.5, 0, -13};
  const int32_t offsetKey[2] = {kAttr, kCameraAttrEyeOffset};
  camera->SetAttribute(offsetKey, offset, -1);
  auto* lamp = static_cast<CGLocLit*>(CreateByTag(kTagLocalLight));
  lamp->Attach(source->lightGroup, kAttachLast);
  source->lightGroup->ResolveRefsTree();  // every light gets its light object, as a read one has
  ASSERT_NE(lamp->LightObject(), nullptr);
  lamp->LightObject()->localMatrix[12] = 7;
  const double o[3] = {1, 2, 3}, x[3] = {0, 1, 0};
  ASSERT_NE(MakeAxisObject(o, x, nullptr), nullptr);
  EnsureCurrentLayer(source);

  const std::string first = Save(source);
  CGModel* copy = NewDocument();
  Load(copy, first);
  ASSERT_EQ(ErrGet(kErrModel), 0);
  ASSERT_FALSE(ErrAnyPending());
  const std::string second = Save(copy);
  EXPECT_TRUE(second == first) << "sizes " << first.size() << " " << second.size() << ", first difference at "
                               << std::mismatch(first.begin(), first.end(), second.begin(), second.end()).first -
                                      first.begin();
  // The camera is bound to its camera view again, with its offset.
  const auto cameras = All<GGeoView>(copy->objectRoot);
  ASSERT_EQ(cameras.size(), 1u);
  ASSERT_NE(cameras[0]->View(), nullptr);
  EXPECT_EQ(cameras[0]->View()->cameraObject, cameras[0]);
  ExpectMatrix(cameras[0]->eyeOffset, {0.5, 0, -13});
  // Each local light found its own object; the moved one carries its light there.
  const auto objects = All<GGeoLite>(copy->objectRoot);
  ASSERT_EQ(objects.size(), All<CGLocLit>(copy->lightGroup).size());
  bool moved = false;
  for (GGeoLite* g : objects) {
    ASSERT_NE(g->Light(), nullptr);
    EXPECT_EQ(g->Light()->LightObject(), g);
    if (g->localMatrix[12] == 7) {
      moved = true;
      g->Light()->SetLightMatrix(nullptr);
      EXPECT_EQ(g->Light()->lightMatrix[12], 7.0);
    }
  }
  EXPECT_TRUE(moved);
  const auto axes = All<CAxis>(copy->objectRoot);
  ASSERT_EQ(axes.size(), 1u);
  EXPECT_EQ(axes[0]->PartCount(), kAxisPartCount);
  for (int i = 0; i < kAxisPartCount; ++i) EXPECT_EQ(axes[0]->Part(i)->curveOwner, axes[0]);
}

TEST_F(SceneObjectsTest, AfterAReadOnlyTheFirstCameraViewKeepsItsCameraAndNoneGetsADefault) {
  CGModel* source = NewDocument();
  const double a[3] = {0, 0, 10}, b[3] = {10, 0, 0};
  AddCamera(a);
  AddCamera(b);
  ASSERT_EQ(CameraViews(source).size(), 2u);
  CGModel* copy = NewDocument();
  Load(copy, Save(source));
  ASSERT_EQ(ErrGet(kErrModel), 0);
  const auto views = CameraViews(copy);
  ASSERT_EQ(views.size(), 2u);
  ASSERT_NE(views[0]->cameraObject, nullptr);
  EXPECT_EQ(views[1]->cameraObject, nullptr);
  EXPECT_EQ(All<GGeoView>(copy->objectRoot).size(), 1u);
  EXPECT_NEAR(static_cast<GGeoView*>(views[0]->cameraObject)->localMatrix[14], 10, 1e-12);

  // A document without a camera view gets a camera at (0, 0, 10) looking at the origin.
  CGModel* plain = NewDocument();
  CGModel* read = NewDocument();
  Load(read, Save(plain));
  ASSERT_EQ(CameraViews(read).size(), 1u);
  auto* made = dynamic_cast<GGeoView*>(CameraViews(read)[0]->cameraObject);
  ASSERT_NE(made, nullptr);
  ExpectMatrix(made->localMatrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1});
  EXPECT_EQ(CameraViews(read)[0]->eyeDistance, 720.0);
}

TEST_F(SceneObjectsTest, ALightTakesItsPlaceFromItsObjectAndDeletingEitherDeletesBoth) {
  CGModel* m = NewDocument();
  auto* lamp = static_cast<CGLocLit*>(CreateByTag(kTagLocalLight));
  lamp->Attach(m->lightGroup, kAttachLast);
  lamp->ResolveRefs();
  auto* object = dynamic_cast<GGeoLite*>(lamp->LightObject());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->parent, m->objectRoot);
  // Directly under the root: the object's local matrix.
  object->localMatrix[12] = 2;
  lamp->SetLightMatrix(nullptr);
  EXPECT_EQ(lamp->lightMatrix[12], 2.0);
  // Under a group G: object local x G local.
  auto* group = CObject::New<BoxObj>(0.1);
  group->Init();
  group->Attach(m->objectRoot, kAttachLast);
  group->localMatrix[13] = 5;
  MatRotateZ(std::acos(-1.0) / 2, group->localMatrix);
  object->Detach(nullptr, nullptr);
  EXPECT_EQ(lamp->parent, nullptr) << "the light goes with its object";
  object->Attach(group, kAttachLast);
  EXPECT_EQ(lamp->parent, m->lightGroup) << "and comes back with it";
  lamp->SetLightMatrix(nullptr);
  EXPECT_NEAR(lamp->lightMatrix[12], 0, 1e-12);
  EXPECT_NEAR(lamp->lightMatrix[13], 7, 1e-12);
  // Setting the light's matrix moves its object.
  double place[16];
  MatIdent(4, place);
  place[12] = 1;
  place[13] = 5;
  MatCopy(4, place, lamp->lightMatrix);  // as undo and "lightmat" set it
  lamp->SyncSceneObject();
  EXPECT_NEAR(object->localMatrix[12], 0, 1e-12);
  EXPECT_NEAR(object->localMatrix[13], -1, 1e-12);
  const size_t lights = All<CGLocLit>(m->lightGroup).size();
  object->Detach(nullptr, nullptr);
  object->Delete();
  EXPECT_EQ(All<CGLocLit>(m->lightGroup).size(), lights - 1);

  auto* other = static_cast<CGLocLit*>(CreateByTag(kTagLocalLight));
  other->Attach(m->lightGroup, kAttachLast);
  other->ResolveRefs();
  ASSERT_NE(other->LightObject(), nullptr);
  const size_t objects = All<GGeoLite>(m->objectRoot).size();
  other->Detach(nullptr, nullptr);
  other->Delete();
  EXPECT_EQ(All<GGeoLite>(m->objectRoot).size(), objects - 1);
}

TEST_F(SceneObjectsTest, AnOrphanLightObjectGetsANewLightWhenRead) {
  CGModel* source = NewDocument();
  source->lightGroup->ResolveRefsTree();
  auto* orphan = CObject::New<GGeoLite>();
  orphan->InitLightObject(source->objectRoot, nullptr);
  orphan->lightRef = 123456;
  orphan->localMatrix[14] = 4;
  const size_t before = All<CGLocLit>(source->lightGroup).size();
  CGModel* copy = NewDocument();
  Load(copy, Save(source));
  ASSERT_EQ(ErrGet(kErrModel), 0);
  EXPECT_EQ(All<CGLocLit>(copy->lightGroup).size(), before + 1);
  for (GGeoLite* g : All<GGeoLite>(copy->objectRoot)) {
    ASSERT_NE(g->Light(), nullptr);
    if (g->localMatrix[14] == 4) {
      EXPECT_STREQ(g->Light()->GetNameText(), "Light");
      EXPECT_EQ(g->Light()->lightMatrix[14], 4.0);
    }
  }
}

TEST_F(SceneObjectsTest, TheAxisFrameItsPartsClonesAndDeletion) {
  CGModel* m = NewDocument();
  struct Case {
    const char* what;
    bool hasX, hasY;
    double x[3], y[3];
    double row0[3], row1[3];
  };
  const Case cases[] = {
      {"defaults", false, false, {}, {}, {1, 0, 0}, {0, 1, 0}},
      {"parallel axes fall back", true, true, {0, 2, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}},
      {"x alone kept", true, false, {0, 0, 3}, {}, {0, 0, 1}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CAxis* axis = MakeAxisObject(nullptr, c.hasX ? c.x : nullptr, c.hasY ? c.y : nullptr);
    ASSERT_NE(axis, nullptr);
    ExpectMatrix(axis->localMatrix, {c.row0[0], c.row0[1], c.row0[2], 0, c.row1[0], c.row1[1], c.row1[2], 0});
    EXPECT_NE(axis->linkFlags & kLinkConstruction, 0);
    ASSERT_EQ(axis->PartCount(), kAxisPartCount);
    EXPECT_EQ(axis->Part(0)->linkFlags & kAxisPartFlags, kAxisPartFlags);
    EXPECT_EQ(axis->Part(0)->end[0], 1.0);
    EXPECT_EQ(axis->Part(4)->end[0], 0.2);
    EXPECT_EQ(axis->Part(4)->end[1], 0.8);
  }
  CAxis* axis = MakeAxisObject(nullptr, nullptr, nullptr);
  auto* copy = dynamic_cast<CAxis*>(axis->CloneTree());
  ASSERT_NE(copy, nullptr);
  copy->Attach(m->objectRoot, kAttachLast);
  copy->ResolveRefs();
  ASSERT_EQ(copy->PartCount(), kAxisPartCount);
  for (int i = 0; i < kAxisPartCount; ++i) {
    EXPECT_EQ(copy->Part(i)->parent, copy);
    EXPECT_NE(copy->Part(i), axis->Part(i));
    EXPECT_EQ(copy->Part(i)->curveOwner, copy);
  }
  const int32_t beeps = pBeeperCount();
  copy->ReverseDirection();
  EXPECT_EQ(pBeeperCount(), beeps + 1);
  // Deleting the axis takes its fixed parts with it (the fixture finds no leak).
  const size_t lines = All<CLine>(m->objectRoot).size();
  copy->Delete();
  EXPECT_EQ(All<CLine>(m->objectRoot).size(), lines - kAxisPartCount);
}

TEST_F(SceneObjectsTest, TheToolWordsMakeCamerasAxesAndWatchLinks) {
  CGModel* m = NewDocument();
  auto* box = CObject::New<BoxObj>(0.5);
  box->Init();
  box->Attach(m->objectRoot, kAttachLast);
  box->localMatrix[12] = 3;
  SetScriptRegistrar(kRegistrarTools, &RegisterAppExternals);
  ASSERT_TRUE(StartInterpreter());
  ASSERT_NE(IntrprtSpaceNew(2000), 0);
  IntrprtSpaceSelect(1);
  const std::string text =
      "real e[3]; real t[3]; real u[3]; long n; e[2] = 10.0; u[1] = 1.0;"
      "n = MakeCamera(e, t, u, 0); AttachCamera(n, 10.0); MakeAxis(t, t, t);"
      "CameraWatchObj(" + std::to_string(box->objNumber) + "); gCount = WatchLinkCount();";
  const std::string program = "long gCount; " + text;
  RunScriptText(program.c_str(), static_cast<int32_t>(program.size()));
  EXPECT_FALSE(IntrprtErrorPending());
  IntrprtRelease();
  SetScriptRegistrar(kRegistrarTools, nullptr);
  ASSERT_EQ(All<GGeoView>(m->objectRoot).size(), 1u);
  GGeoView* camera = All<GGeoView>(m->objectRoot)[0];
  EXPECT_EQ(camera->View()->eyeDistance, 720.0);
  ASSERT_EQ(All<CAxis>(m->objectRoot).size(), 1u);
  EXPECT_EQ(WatchLinkCount(), 1);
  EXPECT_NE(ObjIsWatcher(camera), 0);
  // The camera turned to the box: its -z axis points at (3, 0, 0) from (0, 0, 10).
  UpdateWatchLinks();
  const double dir[3] = {3 / std::sqrt(109.0), 0, -10 / std::sqrt(109.0)};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(-camera->localMatrix[8 + k], dir[k], 1e-9) << k;
}

// The document through its camera: the camera sits at (3, 4, 12) looking at the
// origin, where two boxes in red and blue paint stand at x = -0.6 and 0.6; one local
// light, placed by its light object, shines from ahead or from the right.
TEST_F(SceneObjectsTest, ACameraShowsTheLitDocumentInTheColoursOfItsMaterials) {
  CGModel* m = NewDocument();
  const double eye[3] = {3, 4, 12};
  GGeoView* camera = AddCamera(eye);
  ASSERT_NE(camera, nullptr);
  rv->shownView = camera->View();
  m->currentView = camera->View();
  m->lightGroup->ResolveRefsTree();
  CGLocLit* lamp = nullptr;
  for (CGLocLit* light : All<CGLocLit>(m->lightGroup)) {
    ASSERT_NE(light->shader, nullptr);
    if (lamp == nullptr && (light->linkFlags & kLinkFixed) == 0) {
      lamp = light;
      continue;
    }
    const double off = 0.0;
    const int32_t intensity[2] = {kShaderAttributeKind, light->shader->entryId + 2};
    light->SetAttribute(intensity, &off, 0);
  }
  if (lamp == nullptr) {
    lamp = static_cast<CGLocLit*>(CreateByTag(kTagLocalLight));
    lamp->Attach(m->lightGroup, kAttachLast);
    lamp->ResolveRefs();
  }
  auto* lampObject = dynamic_cast<GGeoLite*>(lamp->LightObject());
  ASSERT_NE(lampObject, nullptr);
  const double colours[2][4] = {{0.9, 0.1, 0.1, 0}, {0.1, 0.2, 0.9, 0}};
  const int32_t colourKey[2] = {kShaderAttributeKind, kSurfaceColourKey};
  constexpr double kHalf = 0.3, kX = 0.6;
  BoxObj* boxes[2] = {};
  for (int i = 0; i < 2; ++i) {
    auto* paint = static_cast<CGMaterial*>(CreateByTag(kTagMaterial));
    ASSERT_NE(paint->shader, nullptr);
    paint->SetAttribute(colourKey, colours[i], 0);
    paint->Attach(m->materialGroup, kAttachLast);
    boxes[i] = CObject::New<BoxObj>(kHalf);
    boxes[i]->Init();
    boxes[i]->Attach(m->objectRoot, kAttachLast);
    boxes[i]->localMatrix[12] = i == 0 ? -kX : kX;
    boxes[i]->SetMaterial(paint);
  }
  // The camera's frame by hand: Z back towards the eye, X level, Y up.
  const double d = 13.0;
  const double Z[3] = {eye[0] / d, eye[1] / d, eye[2] / d};
  double X[3] = {Z[2], 0, -Z[0]};  // (0, 1, 0) x Z
  const double nx = std::hypot(X[0], X[2]);
  X[0] /= nx;
  X[2] /= nx;
  const double Y[3] = {Z[1] * X[2] - Z[2] * X[1], Z[2] * X[0] - Z[0] * X[2], Z[0] * X[1] - Z[1] * X[0]};
  auto project = [&](const double* p, double* sx, double* sy) {
    const double q[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
    const double vx = q[0] * X[0] + q[1] * X[1] + q[2] * X[2];
    const double vy = q[0] * Y[0] + q[1] * Y[1] + q[2] * Y[2];
    const double vz = q[0] * Z[0] + q[1] * Z[1] + q[2] * Z[2] + d;  // the view's centre at the origin
    const double s = d / (d - vz);
    *sx = 72 * vx * s + kCx;
    *sy = -72 * vy * s + kCy;
  };
  auto render = [&](const double* lightAt) {
    double place[16];
    MatIdent(4, place);
    for (int k = 0; k < 3; ++k) place[12 + k] = lightAt[k];
    lampObject->SetLocalMatrix(place);
    EXPECT_EQ(lamp->lightMatrix[12], lightAt[0]);
    rv->SetViewRenderStyle(RSTYLE_SHADE);
    rv->InvalidateObject(nullptr);
    m->RedrawModel();
    Picture p;
    EXPECT_TRUE(DecodePng(RendererPng(rv->RendererRecord()), p));
    return p;
  };
  const double ahead[3] = {0, 0, 30}, right[3] = {30, 0, 0};
  const Picture lit[2] = {render(ahead), render(right)};
  ASSERT_EQ(lit[0].width, kW);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const double cx = i == 0 ? -kX : kX;
    const double front[3] = {cx, 0, kHalf}, side[3] = {cx + kHalf, 0, 0}, top[3] = {cx, kHalf, 0};
    double fx, fy, sx, sy, tx, ty;
    project(front, &fx, &fy);
    project(side, &sx, &sy);
    project(top, &tx, &ty);
    // The light ahead lights the front faces more than the sides; from the right,
    // the other way round.
    EXPECT_GT(PatchAt(lit[0], fx, fy).Brightness(), PatchAt(lit[0], sx, sy).Brightness() + 100);
    EXPECT_GT(PatchAt(lit[1], sx, sy).Brightness(), PatchAt(lit[1], fx, fy).Brightness() + 100);
    // Each box in its material's hue.
    const Patch f = PatchAt(lit[0], fx, fy);
    if (i == 0) {
      EXPECT_GT(f.r, 2 * f.g);
      EXPECT_GT(f.r, 2 * f.b);
    } else {
      EXPECT_GT(f.b, 2 * f.r);
      EXPECT_GT(f.b, f.g);
    }
  }
  // The space between and below the boxes is the background.
  double bx, by;
  const double nothing[3] = {0, -0.6, 0};
  project(nothing, &bx, &by);
  const Patch background = PatchAt(lit[0], bx, by);
  const Patch corner = PatchAt(lit[0], 4, 4);
  EXPECT_NEAR(background.Brightness(), corner.Brightness(), 1.0);
}

// What follows a watcher's turn: a light placed by the turned object takes its new
// place, a camera below the watcher takes its view along.
TEST_F(SceneObjectsTest, ATurnedWatcherTakesItsLightAndTheCameraBelowItAlong) {
  CGModel* m = NewDocument();
  auto* box = CObject::New<BoxObj>(0.5);
  box->Init();
  box->Attach(m->objectRoot, kAttachLast);
  box->localMatrix[12] = 6;
  auto* lamp = static_cast<CGLocLit*>(CreateByTag(kTagLocalLight));
  lamp->Attach(m->lightGroup, kAttachLast);
  lamp->ResolveRefs();
  auto* object = dynamic_cast<GGeoLite*>(lamp->LightObject());
  ASSERT_NE(object, nullptr);
  object->localMatrix[13] = 2;
  lamp->SetLightMatrix(nullptr);
  CreateWatchLink(object, box);
  ASSERT_EQ(WatchLinkCount(), 1);
  EXPECT_LT(object->localMatrix[8], -0.9) << "the light object turned to the box";
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(lamp->lightMatrix[i], object->localMatrix[i], 1e-12) << i;
  UndoStep(journal);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(lamp->lightMatrix[i], object->localMatrix[i], 1e-12) << "undo " << i;

  // A group holding a camera watches the box: the camera's view follows the turn.
  const double eye[3] = {0, 0, 10};
  GGeoView* camera = AddCamera(eye);
  ASSERT_NE(camera, nullptr);
  auto* rig = CObject::New<BoxObj>(0.1);
  rig->Init();
  rig->Attach(m->objectRoot, kAttachLast);
  // The camera is fixed where AttachCamera put it: loosened to be moved under the rig.
  camera->linkFlags &= ~1;
  camera->Detach(nullptr, nullptr);
  camera->Attach(rig, kAttachLast);
  camera->linkFlags |= 1;
  ASSERT_EQ(camera->parent, rig);
  SyncViewFromCamera(camera);
  double before[16];
  MatCopy(4, camera->View()->viewMatrix, before);
  CreateWatchLink(rig, box);
  double after[16];
  MatCopy(4, camera->View()->viewMatrix, after);
  EXPECT_GT(std::fabs(after[0] - before[0]) + std::fabs(after[8] - before[8]), 0.1) << "the view turned";
  SyncViewFromCamera(camera);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(camera->View()->viewMatrix[i], after[i], 1e-9) << "already in step " << i;
}

TEST_F(SceneObjectsTest, SelectingALayersObjectsLeavesOutLightObjectsWithoutASymbol) {
  CGModel* m = NewDocument();
  CreateLayer();
  std::vector<GGeoLite*> objects;
  for (int32_t kind : {1, 3}) {
    auto* lamp = static_cast<CGLocLit*>(CreateByTag(kTagLocalLight));
    lamp->Attach(m->lightGroup, kAttachLast);
    lamp->ResolveRefs();
    objects.push_back(dynamic_cast<GGeoLite*>(lamp->LightObject()));
    ASSERT_NE(objects.back(), nullptr);
    objects.back()->symbolKind = kind;
    objects.back()->layerId = GetCurrentLayerId();
  }
  BuildLayerList();
  SelectLayerObjs();
  EXPECT_EQ(objects[0]->objFlags & kObjSelected, 0) << "a directional light's object";
  EXPECT_NE(objects[1]->objFlags & kObjSelected, 0) << "a point light's object";
  DisposeLayerList();
}

TEST_F(SceneObjectsTest, ALocalLightsSymbolFollowsTheClassOfItsNewShader) {
  CGModel* m = NewDocument();
  auto* lamp = static_cast<CGLocLit*>(CreateByTag(kTagLocalLight));
  lamp->Attach(m->lightGroup, kAttachLast);
  lamp->ResolveRefs();
  auto* object = dynamic_cast<GGeoLite*>(lamp->LightObject());
  ASSERT_NE(object, nullptr);
  ASSERT_NE(lamp->shader, nullptr);
  const struct {
    int32_t entryId;
    int32_t symbol;
  } cases[] = {{kLightEntrySpot, 4}, {kLightEntryLocal, 3}, {0x70100000, 1}, {0x12345678, 1}};
  for (const auto& c : cases) {
    lamp->shader->entryId = c.entryId;
    object->objFlags &= ~kObjBoundsDirty;
    FollowShaderWithSymbol(lamp);
    EXPECT_EQ(object->GetSymbolKind(), c.symbol) << std::hex << c.entryId;
    EXPECT_NE(object->objFlags & kObjBoundsDirty, 0) << "its screen area is worked out again";
  }
  FollowShaderWithSymbol(nullptr);  // no light: nothing
}

TEST_F(SceneObjectsTest, TheLayerAndWatchListWordsRunFromAScript) {
  CGModel* m = NewDocument();
  CreateLayer();
  AddLayer("B");
  auto* box = CObject::New<BoxObj>(0.5);
  box->Init();
  box->Attach(m->objectRoot, kAttachLast);
  box->localMatrix[12] = 3;
  box->SetName("box");
  auto* eye = CObject::New<BoxObj>(0.5);
  eye->Init();
  eye->Attach(m->objectRoot, kAttachLast);
  eye->SetName("eye");
  CreateWatchLink(eye, box);
  ASSERT_EQ(WatchLinkCount(), 1);
  SetScriptRegistrar(kRegistrarTools, &RegisterAppExternals);
  ASSERT_TRUE(StartInterpreter());
  ASSERT_NE(IntrprtSpaceNew(2000), 0);
  IntrprtSpaceSelect(1);
  const std::string program =
      "char name[] = \"Walls\"; BuildLayerList(); SetLayerName(name); DisposeLayerList();"
      "BuildWatchList(); DetachWatchLink(); DisposeWatchList(1);";
  RunScriptText(program.c_str(), static_cast<int32_t>(program.size()));
  EXPECT_FALSE(IntrprtErrorPending());
  IntrprtRelease();
  SetScriptRegistrar(kRegistrarTools, nullptr);
  EXPECT_EQ(m->heldSections.layers[0].name, std::string("Walls *")) << "the first layer's item was current";
  EXPECT_EQ(m->heldSections.layers[1].name, std::string("B"));
  EXPECT_EQ(ShownLayerList(), nullptr);
  EXPECT_EQ(WatchList(), nullptr);
  EXPECT_EQ(WatchLinkCount(), 1);
}

// ---- The view side of cameras and the camera operations ----

TEST_F(SceneObjectsTest, AViewChangeAndANewProjectionMoveTheCameraAndUndoPutsItBack) {
  NewDocument();
  const double eye[3] = {0, 0, 10};
  GGeoView* camera = AddCamera(eye);
  ASSERT_NE(camera, nullptr);
  CGView* view = camera->View();
  view->Activate();
  ClearJournal(CurrentJournal());
  // The view slides one unit along its x: its centre, and so the camera's origin, is
  // now at world x -1.
  view->BeginViewChange();
  double d[16];
  MatIdent(4, d);
  d[12] = 1.0;
  view->ApplyViewChange(d);
  view->EndViewChange();
  EXPECT_NEAR(view->viewMatrix[12], 1.0, 1e-12);
  EXPECT_NEAR(camera->localMatrix[12], -1.0, 1e-12);
  EXPECT_NEAR(camera->localMatrix[14], 10.0, 1e-12);
  UndoStep(CurrentJournal());
  EXPECT_NEAR(camera->localMatrix[12], 0.0, 1e-12) << "the camera went back with its view";
  RedoStep(CurrentJournal());
  EXPECT_NEAR(camera->localMatrix[12], -1.0, 1e-12);
  UndoStep(CurrentJournal());

  // Half the eye distance: the eye stays at (0, 0, 10), the view's centre comes
  // to (0, 0, 5).
  view->SetProjection(2, 360.0);
  EXPECT_EQ(view->eyeDistance, 360.0);
  ExpectMatrix(camera->eyeOffset, {0, 0, -5});
  EXPECT_NEAR(view->viewMatrix[14], -5.0, 1e-12);
  EXPECT_NEAR(camera->localMatrix[14], 10.0, 1e-12);
  UndoStep(CurrentJournal());
  UndoStep(CurrentJournal());
  EXPECT_EQ(view->eyeDistance, 720.0);
  ExpectMatrix(camera->eyeOffset, {0, 0, -10});
  EXPECT_NEAR(view->viewMatrix[14], 0.0, 1e-12);
}

TEST_F(SceneObjectsTest, RemovingACameraViewTakesItsCameraAlongAndUndoGivesBothBack) {
  CGModel* m = NewDocument();
  const double eye[3] = {0, 0, 10};
  GGeoView* camera = AddCamera(eye);
  ASSERT_NE(camera, nullptr);
  CGView* view = camera->View();
  // A view the user may remove.
  view->SetLinkFlags(kLinkFixed, 0);
  view->Activate();
  EnsureCurrentLayer(m);
  const ObjectId cameraId = RegisterObject(camera);
  const std::string before = Save(m);
  ClearJournal(CurrentJournal());

  view->Remove();
  EXPECT_EQ(view->parent, nullptr);
  EXPECT_EQ(camera->parent, nullptr);
  EXPECT_TRUE(All<GGeoView>(m->objectRoot).empty());
  EXPECT_TRUE(CameraViews(m).empty());
  const std::string removed = Save(m);
  EXPECT_NE(removed, before);

  UndoStep(CurrentJournal());
  EXPECT_EQ(camera->parent, m->objectRoot);
  EXPECT_NE(camera->linkFlags & kLinkFixed, 0) << "the camera is fixed again";
  const std::string back = Save(m);
  EXPECT_TRUE(back == before) << "first difference at " << FirstDifference(back, before);
  RedoStep(CurrentJournal());
  EXPECT_TRUE(Save(m) == removed);

  // The step owned the view; letting it go deletes the view and its camera.
  ClearJournal(CurrentJournal());
  EXPECT_EQ(ObjectFromId(cameraId), nullptr);
}

TEST_F(SceneObjectsTest, ReadingADocumentThatFillsTheObjectTableAgainAndAgainLeavesNoCameraBehind) {
  // No camera view, and objects enough to take every number: the default camera
  // made after the read gets none.
  CGModel* source = NewDocument();
  for (int32_t i = 0; i < kObjectTableSize; ++i)
    static_cast<CGObj*>(CreateByTag(kTagCGObj))->Attach(source->objectRoot, kAttachLast);
  ResetErrorHandler(kErrModel);
  EnsureCurrentLayer(source);
  const std::string bytes = Save(source);
  CGModel* copy = NewDocument();
  std::vector<int32_t> handles;
  for (int i = 0; i < 4; ++i) {
    Load(copy, bytes);
    ErrGet(kErrModel);
    ResetErrorHandler(kErrModel);
    EXPECT_TRUE(All<GGeoView>(copy->objectRoot).empty());
    handles.push_back(MemGetStats().liveHandles);
  }
  EXPECT_EQ(handles[3], handles[1]) << "a camera body per read";
  SetCurrentModel(source);
  EXPECT_EQ(MakeCamera(nullptr, nullptr, nullptr, 0), -1) << "no number, no camera";
  ResetErrorHandler(kErrModel);
  EXPECT_EQ(MemGetStats().liveHandles, handles[3]);
}

TEST_F(SceneObjectsTest, ACameraViewReadWithoutItsObjectGetsOneWhereItLooks) {
  CGModel* source = NewDocument();
  auto* view = static_cast<CGView*>(CreateByTag(kTagCamera));
  ASSERT_NE(view, nullptr);
  view->Attach(source->viewGroup, kAttachLast);
  // Its centre at (0, 0, 10), looking down -z.
  view->viewMatrix[14] = -10.0;
  view->UpdateInverse();
  view->eyeDistance = 720.0;
  ASSERT_EQ(view->cameraObject, nullptr);
  EnsureCurrentLayer(source);
  const std::string bytes = Save(source);

  CGModel* copy = NewDocument();
  Load(copy, bytes);
  ASSERT_FALSE(ErrAnyPending());
  const std::vector<CGView*> cameras = CameraViews(copy);
  ASSERT_EQ(cameras.size(), 1u) << "no default camera is made beside it";
  CGView* read = cameras[0];
  auto* camera = dynamic_cast<GGeoView*>(read->cameraObject);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->View(), read);
  EXPECT_EQ(camera->parent, copy->objectRoot);
  EXPECT_STREQ(camera->GetNameText(), "Camera");
  EXPECT_EQ(camera->cameraFlags & kCameraIsCamera, kCameraIsCamera);
  // The camera stands at the view's centre and the view did not move.
  ExpectMatrix(camera->localMatrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1});
  EXPECT_NEAR(read->viewMatrix[14], -10.0, 1e-12);
  // From now on the document holds both, and reads back as it is.
  const std::string again = Save(copy);
  CGModel* third = NewDocument();
  Load(third, again);
  EXPECT_EQ(CameraViews(third).size(), 1u);
  EXPECT_TRUE(Save(third) == again);
}

TEST_F(SceneObjectsTest, FrameOriginMovesAndHandleTransformsOfACameraByHand) {
  NewDocument();
  // At (10, 0, 0) looking at the origin: the camera's z axis is world +x, its x
  // axis world -z, its y axis world +y.
  const double eye[3] = {10, 0, 0};
  GGeoView* camera = AddCamera(eye);
  ASSERT_NE(camera, nullptr);
  double z[3], x[3], y[3];
  for (int32_t kind : {2, 4}) {
    ASSERT_EQ(camera->GetFrameAt(kind, 0.0, 0, z, x, y), 1);
    ExpectMatrix(z, {1, 0, 0});
    ExpectMatrix(x, {0, 0, -1});
    ExpectMatrix(y, {0, 1, 0});
  }
  EXPECT_EQ(camera->GetFrameAt(3, 0.0, 0, z, x, y), 0);

  // The origin moves by (1, 2, 3) in the world, (-3, 2, 1) in the camera's frame:
  // the eye offset takes it back, so the eye and the view stay.
  double view[16];
  MatCopy(4, camera->View()->viewMatrix, view);
  const double by[3] = {1, 2, 3};
  camera->MoveOriginBy(by);
  ExpectMatrix(camera->eyeOffset, {3, -2, -11});
  ExpectMatrix(camera->localMatrix + 12, {11, 2, 3});
  double eyeLocal[3] = {camera->eyeOffset[0], camera->eyeOffset[1], camera->eyeOffset[2] + 10};
  double eyeWorld[3];
  camera->LocalToWorld(eyeLocal, eyeWorld);
  ExpectMatrix(eyeWorld, {10, 0, 0});
  SyncViewFromCamera(camera);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(camera->View()->viewMatrix[i], view[i], 1e-12) << i;

  // A camera at (0, 0, 10) looking at the origin; its aim handle moved one unit
  // along x (72 pixels of the plain view) turns it to look at (1, 0, 0).
  const double high[3] = {0, 0, 10};
  GGeoView* aimed = AddCamera(high);
  ASSERT_NE(aimed, nullptr);
  aimed->UpdateBounds();
  double move[16];
  MatIdent(4, move);
  move[12] = 72.0;
  const int32_t aim[2] = {2, 0};
  aimed->TransformPoint(aim, move);
  const double r = std::sqrt(101.0);
  ExpectMatrix(aimed->localMatrix + 8, {-1 / r, 0, 10 / r, 0});
  ExpectMatrix(aimed->localMatrix + 12, {0, 0, 10, 1});
  EXPECT_NEAR(aimed->targetDistance, r, 1e-12);
}

TEST_F(SceneObjectsTest, PickingAndSnappingACameraOnTheScreen) {
  NewDocument();
  const Renderer* record = CurrentRendererRecord();
  ASSERT_NE(record, nullptr);
  const double cx = record->centreX, cy = record->centreY, d = record->eyeDistance;
  auto pixel = [](double px, double py) {
    return std::array<int16_t, 2>{static_cast<int16_t>(px), static_cast<int16_t>(py)};
  };
  double p[3], t = -1;

  // A camera one unit out along +x looking back at the origin.
  const double near[3] = {1, 0, 0};
  GGeoView* a = AddCamera(near);
  ASSERT_NE(a, nullptr);
  a->UpdateBounds();
  // Half way along its line of sight, on the screen's centre line.
  const auto sight = pixel(cx + 36, cy);
  ASSERT_EQ(a->NearestToRay(sight.data(), p, &t), 1);
  EXPECT_NEAR(p[0], (sight[0] - cx) / 72.0, 1e-9);
  EXPECT_NEAR(p[1], 0.0, 1e-9);
  EXPECT_NEAR(p[2], 0.0, 1e-9);
  // The frustum's far edge on the +x side of the camera: world x 0.25 (0.75 in
  // front of the eye), z -(0.375 x 159 / 72) (the view's right edge is pixel 159),
  // seen about 60 pixels deep; 20 pixels above the centre line, a little to its left.
  const double edgeZ = -0.375 * (kW - 1) / 72.0;
  const double scale = d / (d - edgeZ * 72.0);
  const auto edge = pixel(cx + 18 * scale - 2, cy - 20);
  ASSERT_EQ(a->NearestToRay(edge.data(), p, &t), 1);
  EXPECT_NEAR(p[0], 0.25, 1e-9);
  EXPECT_NEAR(p[2], edgeZ, 1e-9);
  EXPECT_NEAR(p[1], 20 / (72.0 * scale), 0.03);

  // A camera half a unit out: its body lies behind the eye, from world x 0.65 to
  // 1.15, its front face at world z 0.12.
  const double closer[3] = {0.5, 0, 0};
  GGeoView* b = AddCamera(closer);
  ASSERT_NE(b, nullptr);
  b->UpdateBounds();
  const auto body = pixel(cx + 61, cy + 7);
  ASSERT_EQ(b->NearestToRay(body.data(), p, &t), 1);
  EXPECT_NEAR(p[2], 0.12, 1e-9);
  EXPECT_GT(p[0], 0.65);
  EXPECT_LT(p[0], 1.15);
  EXPECT_GT(p[1], -0.2);
  EXPECT_LT(p[1], 0.0);
  // Nothing of the camera there.
  const auto empty = pixel(cx + 61, cy - 30);
  EXPECT_EQ(b->NearestToRay(empty.data(), p, &t), 0);
  // Without its body the camera answers its origin.
  const MemHandle kept = b->geometry;
  b->geometry = 0;
  ASSERT_EQ(b->NearestToRay(empty.data(), p, &t), 1);
  ExpectMatrix(p, {0.5, 0, 0});
  b->geometry = kept;

  // Handle 0, the view's centre, is the world origin: it snaps within twice the
  // pick radius and not from 8 pixels.
  int32_t index = -1;
  const auto close = pixel(cx + 3, cy);
  ASSERT_EQ(b->SnapToVertex(close.data(), p, &t, &index), 1);
  EXPECT_EQ(index, 0);
  ExpectMatrix(p, {0, 0, 0});
  const auto far = pixel(cx - 8, cy);
  EXPECT_EQ(b->SnapToVertex(far.data(), p, &t, &index), 0);
  EXPECT_EQ(index, -1);
  // Handle 1, the eye, where the origin (handle 3) is too: the lower index wins.
  const auto atEye = pixel(cx + 36, cy);
  ASSERT_EQ(b->SnapToVertex(atEye.data(), p, &t, &index), 1);
  EXPECT_EQ(index, 1);
  ExpectMatrix(p, {0.5, 0, 0});
}

// A camera opens for its handles; dragging the eye (handle 1) through the selection,
// as the select tool does, orbits the camera about its aim (handle 0) at the same
// distance, the view follows, and Undo and Redo give the frame back and again.
TEST_F(SceneObjectsTest, DraggingTheEyeHandleOrbitsTheCameraAboutItsAimAndUndoes) {
  CGModel* m = NewDocument();
  const Renderer* record = CurrentRendererRecord();
  ASSERT_NE(record, nullptr);
  const int16_t eyePixel[2] = {static_cast<int16_t>(record->centreX + 72), static_cast<int16_t>(record->centreY)};
  int32_t hit = 0;
  std::memcpy(&hit, eyePixel, sizeof hit);
  struct Case {
    double dy;          // the drag in pixels of the view's frame
    double eyeX, eyeY;  // where the eye ends in the world
  };
  const double h = std::sqrt(0.5);
  // Down the screen (the view frame's y grows downwards), up, and far past the top:
  // the eye stays a unit from the aim, however far the pointer goes.
  const Case cases[] = {{72.0, h, -h}, {-72.0, h, h}, {-72.0 * 1e8, 0.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dy);
    // One unit out along +x, looking back at the origin.
    const double eye[3] = {1, 0, 0};
    GGeoView* camera = AddCamera(eye);
    ASSERT_NE(camera, nullptr);
    camera->UpdateBounds();
    int32_t part[2] = {-1, -1};
    // Closed, its handles are not there to pick.
    EXPECT_EQ(camera->HitPoint(hit, part), 0);
    camera->SetObjOpen(1);
    ASSERT_EQ(camera->IsObjOpen(), 1) << "the camera did not open";
    ASSERT_EQ(camera->HitPoint(hit, part), 1);
    EXPECT_EQ(part[0], 2);
    EXPECT_EQ(part[1], 1);
    double start[16];
    MatCopy(4, camera->localMatrix, start);
    Journal* journal = CurrentJournal();
    ASSERT_NE(journal, nullptr);
    ClearJournal(journal);
    m->selection->DeselectAll();
    m->selection->SelectPart(camera, part[0], part[1], 0);
    m->BeginSelectionChange();
    double move[16];
    MatIdent(4, move);
    move[13] = c.dy;
    m->ApplySelectionDelta(move, 0);
    m->EndSelectionChange();
    camera->UpdateBounds();
    // The eye is the camera's origin: it went round the aim, which stayed.
    EXPECT_NEAR(camera->localMatrix[12], c.eyeX, 1e-6);
    EXPECT_NEAR(camera->localMatrix[13], c.eyeY, 1e-6);
    EXPECT_NEAR(camera->localMatrix[14], 0.0, 1e-9);
    double aim[3], aimWorld[3];
    camera->GetHandlePoint(0, aim, 1);
    camera->LocalToWorld(aim, aimWorld);
    for (double a : aimWorld) EXPECT_NEAR(a, 0.0, 1e-9);
    // Still looking at the aim: the camera's +z points from the aim to the eye.
    EXPECT_NEAR(camera->localMatrix[8], c.eyeX, 1e-6);
    EXPECT_NEAR(camera->localMatrix[9], c.eyeY, 1e-6);
    // The camera's view followed: the aim at its centre, the eye a unit out along +z.
    const double* v = camera->View()->viewMatrix;
    EXPECT_NEAR(std::hypot(v[12], v[13], v[14]), 0.0, 1e-6);
    EXPECT_NEAR(c.eyeX * v[2] + c.eyeY * v[6] + v[14], 1.0, 1e-6);
    // One step of Undo puts the camera back; Redo orbits it again.
    UndoStep(journal);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(camera->localMatrix[i], start[i], 1e-12) << i;
    RedoStep(journal);
    EXPECT_NEAR(camera->localMatrix[12], c.eyeX, 1e-6);
    EXPECT_NEAR(camera->localMatrix[13], c.eyeY, 1e-6);
    m->selection->DeselectAll();
  }
}

TEST_F(SceneObjectsTest, ALightObjectCopiedAndPastedBringsALightOfItsOwn) {
  CGModel* m = NewDocument();
  auto* lamp = static_cast<CGLocLit*>(CreateByTag(kTagLocalLight));
  lamp->Attach(m->lightGroup, kAttachLast);
  m->lightGroup->ResolveRefsTree();
  auto* object = dynamic_cast<GGeoLite*>(lamp->LightObject());
  ASSERT_NE(object, nullptr);
  ASSERT_NE(lamp->shader, nullptr);
  object->localMatrix[12] = 7;
  lamp->SetLightMatrix(nullptr);
  const int32_t colourKey[2] = {kShaderAttributeKind, lamp->shader->entryId + 1};
  const double colour[4] = {1, 0.5, 0, 0};
  lamp->SetAttribute(colourKey, colour, 0);
  const size_t lights = All<CGLocLit>(m->lightGroup).size();
  ClearJournal(CurrentJournal());

  ASSERT_EQ(object->Copy(), 0);
  auto* pasted = dynamic_cast<GGeoLite*>(m->objectRoot->Paste());
  ASSERT_NE(pasted, nullptr);
  CGLocLit* light = pasted->Light();
  ASSERT_NE(light, nullptr);
  EXPECT_NE(light, lamp);
  EXPECT_EQ(light->LightObject(), pasted);
  EXPECT_EQ(light->parent, m->lightGroup);
  EXPECT_EQ(All<CGLocLit>(m->lightGroup).size(), lights + 1);
  EXPECT_EQ(pasted->localMatrix[12], 7.0);
  EXPECT_EQ(light->lightMatrix[12], 7.0);
  double got[4] = {};
  ASSERT_NE(light->GetAttribute(colourKey, got, 0), 0);
  ExpectMatrix(got, {1, 0.5, 0, 0});
  EXPECT_EQ(lamp->LightObject(), object) << "the original keeps its own";
  // Undoing the paste takes the light out with its object.
  UndoStep(CurrentJournal());
  EXPECT_EQ(pasted->parent, nullptr);
  EXPECT_EQ(light->parent, nullptr);
  EXPECT_EQ(All<CGLocLit>(m->lightGroup).size(), lights);
  RedoStep(CurrentJournal());
  EXPECT_EQ(light->parent, m->lightGroup);

  // The light copied from the light group brings its object into the tree.
  ASSERT_EQ(lamp->Copy(), 0);
  auto* second = dynamic_cast<CGLocLit*>(m->lightGroup->Paste());
  ASSERT_NE(second, nullptr);
  auto* secondObject = dynamic_cast<GGeoLite*>(second->LightObject());
  ASSERT_NE(secondObject, nullptr);
  EXPECT_NE(secondObject, object);
  EXPECT_EQ(secondObject->Light(), second);
  EXPECT_EQ(secondObject->parent, m->objectRoot);
  EXPECT_EQ(secondObject->localMatrix[12], 7.0);
  ASSERT_NE(second->GetAttribute(colourKey, got, 0), 0);
  ExpectMatrix(got, {1, 0.5, 0, 0});
}

TEST_F(SceneObjectsTest, TheCurrentLightShowsItsMatrixOnLightmatAndFollowsItBack) {
  // Lives as long as the notes table may write it (the documents go at the end).
  static double lightmat[16];
  MatIdent(4, lightmat);
  AddNote(notify, "lightmat", lightmat, MakeTag("MATX"));
  CGModel* m = NewDocument();
  auto* view = static_cast<CGView*>(m->currentView);
  view->viewMatrix[12] = 1.0;  // the view sees the world one unit to the right
  view->UpdateInverse();
  auto* lamp = static_cast<CGLocLit*>(CreateByTag(kTagLocalLight));
  lamp->Attach(m->lightGroup, kAttachLast);
  m->lightGroup->ResolveRefsTree();
  auto* object = dynamic_cast<GGeoLite*>(lamp->LightObject());
  ASSERT_NE(object, nullptr);
  lamp->Activate();
  ASSERT_EQ(m->currentLight, lamp);
  ASSERT_NE(lamp->lightmatHook, -1);
  // Moving the object: "lightmat" shows the light in the view, at x 2 + 1.
  double moved[16];
  MatIdent(4, moved);
  moved[12] = 2.0;
  object->SetLocalMatrix(moved);
  EXPECT_EQ(lightmat[12], 3.0);
  // Another subscriber writes it: the light and its object follow, in world terms.
  lightmat[12] = 5.0;
  lightmat[13] = 1.0;
  NotifyNote(notify, static_cast<int16_t>(lamp->lightmatHook));
  EXPECT_EQ(lamp->lightMatrix[12], 4.0);
  EXPECT_EQ(lamp->lightMatrix[13], 1.0);
  EXPECT_EQ(object->localMatrix[12], 4.0);
  EXPECT_EQ(object->localMatrix[13], 1.0);
  // Undo of a light change shows the old place again.
  lamp->SaveLightMatrix();
  double far[16];
  MatIdent(4, far);
  far[12] = 9.0;
  object->SetLocalMatrix(far);
  lamp->EndLightChange();
  EXPECT_EQ(lightmat[12], 10.0);
  UndoStep(CurrentJournal());
  EXPECT_EQ(lightmat[12], 5.0);
  EXPECT_EQ(object->localMatrix[12], 4.0);
  // Detached, it is no longer the current light and hears "lightmat" no more.
  lamp->Detach(nullptr, nullptr);
  EXPECT_EQ(lamp->lightmatHook, -1);
  EXPECT_NE(m->currentLight, lamp);
  lamp->Attach(m->lightGroup, kAttachLast);
}

}  // namespace
