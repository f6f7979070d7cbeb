// A document drawn through its render view by the real renderer library: the
// pictures of each style against checked-in ones, with checks made by hand of
// what must differ between styles; the areas a moved object marks for redrawing;
// the escape key stopping a long redraw and a final render.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/EscapeCheck.h"
#include "model/document/ModelDrawing.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelMembers.h"
#include "model/views/ShaderEntry.h"
#include "model/document/ModelNotes.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "render/CGRenderView.h"
#include "render/ModelRenderServices.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"
#include "render/ViewSelection.h"
#include "core/Journal.h"
#include "tests/render/RenderedPicture.h"
#include "tests/model/ModelTestSupport.h"

namespace {

constexpr int32_t kW = 160, kH = 120;
// The view centre of a 160 by 120 view.
constexpr double kCx = 79, kCy = 59;
constexpr double kEye = 400;

int gDrawn = 0;

// A closed mesh object: its points (object space, inches), faces as the mesh
// record's face list, and a colour. Its bounds are the box of its points; it draws
// its mesh with the normals the model's helper computes from shared points.
class MeshObj : public CGObj {
 public:
  MeshObj(std::vector<double> points, std::vector<int32_t> faces, int32_t colour)
      : points_(std::move(points)), faces_(std::move(faces)), colour_(colour) {}
  // A polygon mesh: a surface, which a final render draws.
  TypeTag GetTag() const override { return MakeTag("MESH"); }
  void Delete() override {
    if (mesh_ != 0) MemHandleRelease(mesh_);
    mesh_ = 0;
    CGObj::Delete();
  }
  void AddToBounds(int32_t useMatrix, double* box) override {
    for (size_t i = 0; i < points_.size(); i += 3) {
      double p[3] = {points_[i], points_[i + 1], points_[i + 2]};
      if (useMatrix != 0) MsTransVect(&points_[i], p);
      for (int k = 0; k < 3; ++k) {
        box[k] = std::min(box[k], p[k]);
        box[k + 3] = std::max(box[k + 3], p[k]);
      }
    }
  }
  void DrawGeometry() override {
    CGObj::DrawGeometry();
    ++gDrawn;
    if (mesh_ == 0) BuildMesh();
    RdrSetColor(colour_);
    RdrDrawFacets(mesh_);
  }

 private:
  void BuildMesh() {
    const int32_t n = static_cast<int32_t>(points_.size() / 3);
    const size_t size = 72 + points_.size() * 8 + faces_.size() * 4;
    mesh_ = MemNewHandle(static_cast<int32_t>(size));
    auto* b = static_cast<uint8_t*>(MemHandleLock(mesh_));
    const int32_t header[5] = {0, 1, 0, n, static_cast<int32_t>(faces_.size())};
    std::memcpy(b, header, sizeof header);
    std::memcpy(b + 24, bounds, sizeof bounds);  // what the box style draws
    std::memcpy(b + 72, points_.data(), points_.size() * 8);
    std::memcpy(b + 72 + points_.size() * 8, faces_.data(), faces_.size() * 4);
    MemHandleUnlock(mesh_);
    EXPECT_EQ(MeshAddNormals(&mesh_), 0);
  }
  std::vector<double> points_;
  std::vector<int32_t> faces_;
  int32_t colour_;
  MemHandle mesh_ = 0;
};

// A cube of half side h with eight shared corners (corner order of a box).
MeshObj* NewCube(double h, int32_t colour) {
  std::vector<double> p;
  for (int i = 0; i < 8; ++i) {
    const bool maxX = i == 1 || i == 2 || i == 5 || i == 6, maxY = i == 2 || i == 3 || i == 6 || i == 7;
    p.insert(p.end(), {maxX ? h : -h, maxY ? h : -h, i >= 4 ? h : -h});
  }
  std::vector<int32_t> f = {-1, 0, 1, 2, 3, -2, -1, 7, 6, 5, 4, -2, -1, 3, 2, 6, 7, -2,
                            -1, 5, 1, 0, 4, -2, -1, 6, 2, 1, 5, -2, -1, 7, 4, 0, 3, -2, -4};
  return CObject::New<MeshObj>(p, f, colour);
}

// An octahedron with its points on the axes at distance h: its box has corners
// where it has nothing.
MeshObj* NewOctahedron(double h, int32_t colour) {
  std::vector<double> p = {h, 0, 0, -h, 0, 0, 0, h, 0, 0, -h, 0, 0, 0, h, 0, 0, -h};
  std::vector<int32_t> f;
  const int32_t ring[4] = {0, 2, 1, 3};
  for (int32_t pole : {4, 5})
    for (int k = 0; k < 4; ++k) f.insert(f.end(), {-1, ring[k], ring[(k + 1) % 4], pole, -2});
  f.push_back(-4);
  return CObject::New<MeshObj>(p, f, colour);
}

// Where a world point (inches) lands on the screen through the view: the view
// matrix, 72 points per inch with y and z turned, then the perspective.
void ProjectByHand(const double* viewMatrix, const double* world, double* x, double* y) {
  double v[3];
  for (int k = 0; k < 3; ++k)
    v[k] = world[0] * viewMatrix[k] + world[1] * viewMatrix[4 + k] + world[2] * viewMatrix[8 + k] + viewMatrix[12 + k];
  const double px = 72 * v[0], py = -72 * v[1], pz = -72 * v[2];
  const double s = kEye / (kEye + pz);
  *x = px * s + kCx;
  *y = py * s + kCy;
}

struct EscapeScript {
  uint32_t now = 1;
  int32_t polls = 0;
  int32_t stopAtPoll = 0;  // 0: never
};
EscapeScript gEscape;
std::vector<std::string> gStatus;

class ModelDrawingTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    gTestStrings[kModelNameString] = "Untitled";
    gTestStrings[kObjectRootNameString] = "World";
    gTestStrings[kTextFontString] = "Arial";
    gTestStrings[kEscapeStoppedString] = "Stopped.";
    StartModel();
    StartRenderViews();
    ResetRenderViewState();
    ResetEscapeState();
    ResetModelDrawingState();
    InstallModelRenderServices();
    SetRendererLibraryFolder(GLIMRA_DIR);
    ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
    gDrawn = 0;
    gEscape = EscapeScript{};
    gStatus.clear();
    escapeOps.tickCount = [] { return gEscape.now += 1000; };
    escapeOps.stopKeyTyped = [] { return ++gEscape.polls == gEscape.stopAtPoll ? 1 : 0; };
    SetEscapeOps(&escapeOps);
    SetModelPeerOps(&peers);
    host.showStatusText = [](const char* text) { gStatus.push_back(text); };
    SetModelHostOps(&host);
  }
  void TearDown() override {
    SetRendererRecorder(nullptr, nullptr);
    if (model != nullptr) model->Delete();
    RemoveDefaultShaderEntries();
    RdrSetCurrent(nullptr);
    SetEscapeOps(nullptr);
    SetModelPeerOps(nullptr);
    SetModelHostOps(nullptr);
    ResetEscapeState();
    ResetModelDrawingState();
    RemoveModelRenderServices();
    QuitRenderViews();
    QuitModel();
    ResetRenderViewState();
    UnloadRendererLibrary();
    SetRendererLibraryFolder(nullptr);
    ModelTest::TearDown();
  }

  // The document: a model whose view looks at the objects from above and to the
  // left, a light, and a render view of 160 by 120 pixels in perspective.
  void MakeDocument(const double* viewMatrix) {
    model = CObject::New<CGModel>();
    ASSERT_EQ(model->InitModel(), 0);
    view = static_cast<CGView*>(CreateByTag(kTagView));
    view->SetName("Front");
    view->Attach(model->viewGroup, kAttachLast);
    MatCopy(4, viewMatrix, view->viewMatrix);
    view->eyeDistance = kEye;
    view->projection = 2;
    auto* light = static_cast<CGLink*>(CreateByTag(kTagLocalLight));
    light->Attach(model->lightGroup, kAttachLast);
    rv = static_cast<CGRenderView*>(CreateByTag(kTagRenderView));
    rv->shownView = view;
    model->AddRenderView(rv);
    ASSERT_EQ(rv->InitRendererForSize(kW, kH), 1);
    rv->MakeCurrentRenderView();
  }
  MeshObj* Add(MeshObj* o, double x, double y, double z) {
    o->Init();
    o->Attach(model->objectRoot, kAttachLast);
    double m[16];
    MatIdent(4, m);
    m[12] = x;
    m[13] = y;
    m[14] = z;
    MatCopy(4, m, o->localMatrix);
    return o;
  }
  void Draw(int32_t style) {
    rv->SetViewRenderStyle(style);
    rv->InvalidateObject(nullptr);
    model->RedrawModel();
  }
  std::vector<uint8_t> Png() { return RendererPng(rv->RendererRecord()); }

  void Record() { SetRendererRecorder(&Sink, &lines); }
  static void Sink(const char* line, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(line);
  }
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  EscapeOps escapeOps{};
  ModelPeerOps peers{};
  ModelHostOps host{};
  CGModel* model = nullptr;
  CGView* view = nullptr;
  CGRenderView* rv = nullptr;
  std::vector<std::string> lines;
};

// The view turned so that the cube shows three faces, at half size.
void TurnedView(double* m) {
  MatIdent(4, m);
  MatPostRotateY(0.5, m);
  MatPostRotateX(-0.4, m);
  const double half[3] = {0.5, 0.5, 0.5};
  MatScale(4, m, half, m);
}

constexpr double kCubeHalf = 0.6;
constexpr double kOctaX = 1.25, kOctaHalf = 0.45;

struct StyleCase {
  const char* name;
  int32_t style;
};

const StyleCase kStyles[] = {{"wire", RSTYLE_WIRE},   {"box", RSTYLE_BBOX},     {"hidden", RSTYLE_HIDDEN},
                             {"flat", RSTYLE_SHADE}, {"smooth", RSTYLE_SMOOTH}};

TEST_F(ModelDrawingTest, EachStyleLooksLikeItsCheckedInPictureAndTheStylesDifferWhereTheyShould) {
  double vm[16];
  TurnedView(vm);
  MakeDocument(vm);
  Add(NewCube(kCubeHalf, RdrRGB(230, 120, 40)), 0, 0, 0);
  Add(NewOctahedron(kOctaHalf, RdrRGB(60, 160, 220)), kOctaX, 0, 0);
  Add(NewCube(0.25, RdrRGB(120, 200, 90)), -1.2, 0.3, 0.4);

  std::map<std::string, Picture> pictures;
  for (const StyleCase& c : kStyles) {
    SCOPED_TRACE(c.name);
    Record();
    Draw(c.style);
    SetRendererRecorder(nullptr, nullptr);
    // No catalog here: the lights have no shader entry, send nothing, and the
    // renderer keeps its own light (the lit pictures are LitDocumentTest's).
    EXPECT_TRUE(Lines("RdrAddLight").empty());
    lines.clear();
    const std::vector<uint8_t> png = Png();
    Picture got;
    ASSERT_TRUE(DecodePng(png, got));
    ASSERT_EQ(got.width, kW);
    ASSERT_EQ(got.height, kH);
    const std::string golden = std::string(RENDER_TEST_DATA) + "/model_draw_" + c.name + ".png";
    if (const char* update = std::getenv("ZENTORA_UPDATE_GOLDEN"); update != nullptr && *update == '1')
      std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    Picture want;
    ASSERT_TRUE(DecodePng(std::vector<uint8_t>(std::istreambuf_iterator<char>(std::ifstream(golden, std::ios::binary).rdbuf()), {}), want))
        << "missing picture " << golden;
    int32_t off = 0;
    for (size_t i = 0; i < got.rgb.size(); i += 3) {
      int d = 0;
      for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(got.rgb[i + k]) - int(want.rgb[i + k])));
      if (d > 24) ++off;
    }
    EXPECT_LE(off, kW * kH / 100) << off << " pixels differ from " << golden;
    pictures[c.name] = got;
  }

  // Flat shading gives a face one shade; smooth shading of shared corners gives the
  // same face a gradient. The face of the cube turned to the viewer (z at its
  // maximum: world z points at the viewer) is sampled around its centre.
  const double faceCentre[3] = {0, 0, kCubeHalf};
  double fx, fy;
  ProjectByHand(vm, faceCentre, &fx, &fy);
  auto shades = [&](const Picture& p) {
    std::set<uint32_t> seen;
    for (int dy = -5; dy <= 5; ++dy)
      for (int dx = -5; dx <= 5; ++dx) seen.insert(p.At(static_cast<int32_t>(fx) + dx, static_cast<int32_t>(fy) + dy));
    return seen.size();
  };
  EXPECT_EQ(shades(pictures["flat"]), 1u);
  EXPECT_GE(shades(pictures["smooth"]), 4u);

  // The box style draws the octahedron's bounding box: the middle of the box edge
  // from corner (max, max, min) to (max, max, max) lies where the octahedron has
  // nothing, so the wire frame leaves it empty.
  const double edgeMiddle[3] = {kOctaX + kOctaHalf, kOctaHalf, 0};
  double ex, ey;
  ProjectByHand(vm, edgeMiddle, &ex, &ey);
  const uint32_t background = pictures["wire"].At(2, 2);
  auto covered = [&](const Picture& p) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (p.At(static_cast<int32_t>(ex) + dx, static_cast<int32_t>(ey) + dy) != background) return true;
    return false;
  };
  EXPECT_TRUE(covered(pictures["box"]));
  EXPECT_FALSE(covered(pictures["wire"]));
}

TEST_F(ModelDrawingTest, MovingAnObjectMarksExactlyItsOldAndNewScreenRectangles) {
  double identity[16];
  MatIdent(4, identity);
  MakeDocument(identity);
  view->projection = 1;  // parallel: the rectangles follow from the box alone
  MeshObj* cube = Add(NewCube(0.5, RdrRGB(200, 200, 200)), 0, 0, 0);
  Add(NewCube(0.25, RdrRGB(90, 90, 200)), -0.6, 0.4, 0);
  Draw(RSTYLE_SHADE);
  // Half an inch is 36 pixels about the centre (79, 59), with 2 pixels of margin.
  EXPECT_EQ(std::vector<int32_t>(cube->screenRect, cube->screenRect + 4), (std::vector<int32_t>{41, 21, 117, 97}));

  Record();
  double delta[16];
  MatIdent(4, delta);
  delta[12] = 30.5;  // view pixels: right and down
  delta[13] = 12.25;
  cube->ApplyDeltaChange(delta, 0);
  SetRendererRecorder(nullptr, nullptr);
  EXPECT_EQ(Lines("RdrInvalidateRect"),
            (std::vector<std::string>{"RdrInvalidateRect 41 21 117 97", "RdrInvalidateRect 71 33 147 109"}));
  EXPECT_EQ(std::vector<int32_t>(rv->dirtyRect, rv->dirtyRect + 4), (std::vector<int32_t>{41, 21, 147, 109}));

  // The redraw clears the marks and finds the cube where it now is.
  model->RedrawModel();
  EXPECT_EQ(std::vector<int32_t>(cube->screenRect, cube->screenRect + 4), (std::vector<int32_t>{71, 33, 147, 109}));
  EXPECT_EQ(rv->dirtyRect[0], 65536);
  EXPECT_EQ(cube->objFlags & kObjChanged, 0);
}

// An object that was never drawn has no bounds yet; marking it changed still marks
// the whole of its screen area, so the redraw that follows shows all of it.
TEST_F(ModelDrawingTest, ANeverDrawnObjectMarksItsWholeScreenRectangle) {
  double identity[16];
  MatIdent(4, identity);
  MakeDocument(identity);
  view->projection = 1;
  Draw(RSTYLE_SHADE);
  EXPECT_EQ(rv->dirtyRect[0], 65536);
  MeshObj* cube = Add(NewCube(0.5, RdrRGB(200, 200, 200)), 0.3, 0, 0);
  Record();
  model->NotifyObjChanged(cube);
  SetRendererRecorder(nullptr, nullptr);
  // x from -0.2 to 0.8 inch: 79 - 14.4 to 79 + 57.6; y 36 pixels either side of 59;
  // 2 pixels of margin.
  EXPECT_EQ(Lines("RdrInvalidateRect"), (std::vector<std::string>{"RdrInvalidateRect 62 21 138 97"}));
  EXPECT_EQ(std::vector<int32_t>(rv->dirtyRect, rv->dirtyRect + 4), (std::vector<int32_t>{62, 21, 138, 97}));
  model->RedrawModel();
  EXPECT_EQ(std::vector<int32_t>(cube->screenRect, cube->screenRect + 4), (std::vector<int32_t>{62, 21, 138, 97}));
}

TEST_F(ModelDrawingTest, SelectedObjectsAreDrawnInTheHighlightColourOverTheirPicture) {
  double identity[16];
  MatIdent(4, identity);
  MakeDocument(identity);
  view->projection = 1;
  MeshObj* cube = Add(NewCube(0.4, RdrRGB(200, 200, 200)), -0.5, 0, 0);
  Add(NewCube(0.3, RdrRGB(90, 90, 200)), 0.6, 0, 0);
  constexpr uint32_t kMagenta = 0xff00ff;
  // A whole redraw in flat shading with a highlight colour the pictures never use
  // otherwise.
  auto draw = [&] {
    rv->SetViewRenderStyle(RSTYLE_SHADE);
    rv->InvalidateObject(nullptr);
    RdrSetHiliteColor(RdrRGB(255, 0, 255));
    model->RedrawModel();
  };
  auto highlighted = [&](int32_t* leftmost, int32_t* rightmost) {
    Picture p;
    EXPECT_TRUE(DecodePng(Png(), p));
    int32_t n = 0;
    *leftmost = kW;
    *rightmost = -1;
    for (int32_t y = 0; y < p.height; ++y)
      for (int32_t x = 0; x < p.width; ++x)
        if (p.At(x, y) == kMagenta) {
          ++n;
          *leftmost = std::min(*leftmost, x);
          *rightmost = std::max(*rightmost, x);
        }
    return n;
  };
  draw();
  int32_t left = 0, right = 0;
  EXPECT_EQ(highlighted(&left, &right), 0);

  model->selection->AddObj(cube, 0);
  draw();
  EXPECT_GT(highlighted(&left, &right), 40);
  // Only the selected cube, 0.4 inch about -0.5 inch: left of the middle (79).
  EXPECT_GE(left, cube->screenRect[0]);
  EXPECT_LE(right, cube->screenRect[2]);
  EXPECT_LT(right, 79);

  model->selection->DeselectAll();
  draw();
  EXPECT_EQ(highlighted(&left, &right), 0);
}

TEST_F(ModelDrawingTest, EscapeStopsALongRedrawAndTheNextRedrawRunsInFull) {
  double vm[16];
  TurnedView(vm);
  MakeDocument(vm);
  constexpr int kObjects = 60;
  for (int i = 0; i < kObjects; ++i) Add(NewCube(0.05, RdrRGB(200, 100, 50)), (i % 10) * 0.2 - 1, (i / 10) * 0.2 - 0.5, 0);

  gEscape.stopAtPoll = 5;  // Escape typed while the fifth object is drawn
  Draw(RSTYLE_SHADE);
  EXPECT_GT(gDrawn, 0);
  EXPECT_LT(gDrawn, kObjects);
  EXPECT_EQ(gStatus, (std::vector<std::string>{"Stopped."}));
  // The redraw ends by clearing the escape state.
  EXPECT_EQ(CheckEscape(), 0);

  gDrawn = 0;
  Draw(RSTYLE_SHADE);
  EXPECT_EQ(gDrawn, kObjects);
}

TEST_F(ModelDrawingTest, EscapeCancelsAFinalRenderAndTheTreeStaysDue) {
  double vm[16];
  TurnedView(vm);
  MakeDocument(vm);
  for (int i = 0; i < 20; ++i) Add(NewCube(0.05, RdrRGB(200, 100, 50)), i * 0.1 - 1, 0, 0);
  Draw(RSTYLE_SHADE);
  ASSERT_EQ(model->objectRoot->objFlags & kObjChanged, 0);

  gDrawn = 0;
  model->RenderFinal();
  EXPECT_EQ(model->GetLastRenderResult(), kRdrFinalFinished);
  EXPECT_EQ(gDrawn, 20);
  EXPECT_EQ(FinalRenderRunning(), 0);

  gDrawn = 0;
  gEscape.polls = 0;
  gEscape.stopAtPoll = 3;
  model->RenderFinal();
  EXPECT_EQ(model->GetLastRenderResult(), kRdrFinalFailed);
  EXPECT_LT(gDrawn, 20);
  EXPECT_NE(model->objectRoot->objFlags & kObjChanged, 0);
}

TEST_F(ModelDrawingTest, ObjectsAreDrawnAtTheCheaperOfTheirOwnLevelAndTheViews) {
  double vm[16];
  TurnedView(vm);
  MakeDocument(vm);
  MeshObj* boxed = Add(NewCube(0.3, RdrRGB(200, 100, 50)), -0.5, 0, 0);
  Add(NewCube(0.3, RdrRGB(50, 100, 200)), 0.5, 0, 0);
  boxed->renderLevel = RSTYLE_BBOX;
  Draw(RSTYLE_SHADE);
  rv->InvalidateObject(nullptr);
  Record();
  model->RedrawModel();
  SetRendererRecorder(nullptr, nullptr);
  // The view's style, the box level of the first object, back to the view's for
  // the second (shader is dearer than shade).
  EXPECT_EQ(Lines("RdrSetRenderStyle"), (std::vector<std::string>{"RdrSetRenderStyle 16", "RdrSetRenderStyle 1024",
                                                                   "RdrSetRenderStyle 16"}));
}

TEST_F(ModelDrawingTest, AListRedrawDrawsOnlyTheListedObjects) {
  double vm[16];
  TurnedView(vm);
  MakeDocument(vm);
  MeshObj* first = Add(NewCube(0.3, RdrRGB(200, 100, 50)), -0.5, 0, 0);
  MeshObj* second = Add(NewCube(0.3, RdrRGB(50, 100, 200)), 0.5, 0, 0);
  Draw(RSTYLE_SHADE);
  ASSERT_EQ(gDrawn, 2);
  gDrawn = 0;
  const ObjectId ids[1] = {RegisterObject(static_cast<CObject*>(second))};
  rv->RedrawObjectList(ids, 1);
  EXPECT_EQ(gDrawn, 1);
  // Its rectangle was found again through its world matrix.
  EXPECT_NE(second->screenRect[0], kNoScreenRect);
  EXPECT_LT(first->screenRect[2], second->screenRect[2]);
}

TEST_F(ModelDrawingTest, TheRedrawProcedureDrawsTheObjectsMeetingItsRectangle) {
  double vm[16];
  TurnedView(vm);
  MakeDocument(vm);
  MeshObj* left = Add(NewCube(0.2, RdrRGB(200, 100, 50)), -1, 0, 0);
  Add(NewCube(0.2, RdrRGB(50, 100, 200)), 1, 0, 0);
  Draw(RSTYLE_SHADE);
  gDrawn = 0;
  rv->SelectRenderView();
  const RdrRect area{left->screenRect[0], left->screenRect[1], left->screenRect[2], left->screenRect[3]};
  RdrBeginView();
  RedrawRectProc(&area);
  RdrEndView();
  rv->DeselectRenderView();
  EXPECT_EQ(gDrawn, 1);
}

TEST_F(ModelDrawingTest, TheHeadsUpAxisLeavesOutZInAFrontView) {
  double identity[16], turned[16];
  MatIdent(4, identity);
  TurnedView(turned);
  struct Case {
    const double* view;
    size_t moves;
  };
  for (const Case& c : {Case{identity, 7}, Case{turned, 10}}) {
    MakeDocument(c.view);
    SetHeadsUpAxis(1);
    rv->SelectRenderView();
    Record();
    model->DrawHeadsUpAxis();
    SetRendererRecorder(nullptr, nullptr);
    rv->DeselectRenderView();
    EXPECT_EQ(Lines("RdrMoveTo3D").size(), c.moves);
    EXPECT_EQ(Lines("RdrSetViewCenter"), (std::vector<std::string>{"RdrSetViewCenter 45 74", "RdrSetViewCenter 79 59"}));
    lines.clear();
    model->Delete();
    model = nullptr;
  }
  SetHeadsUpAxis(0);
}

}  // namespace

namespace {

// The mean brightness (r + g + b) and the mean colour of the 5 by 5 pixels around a
// point.
struct Patch {
  double r = 0, g = 0, b = 0;
  double Brightness() const { return r + g + b; }
};
Patch PatchAt(const Picture& p, double x, double y) {
  Patch out;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const uint32_t c = p.At(static_cast<int32_t>(x) + dx, static_cast<int32_t>(y) + dy);
      out.r += ((c >> 16) & 0xFF) / 25.0;
      out.g += ((c >> 8) & 0xFF) / 25.0;
      out.b += (c & 0xFF) / 25.0;
    }
  return out;
}

}  // namespace

TEST_F(ModelDrawingTest, LitDocumentShowsItsLightAndTheColoursOfItsMaterials) {
  // The catalog's default entries: lights and materials get shader entries.
  InstallDefaultShaderEntries();
  double vm[16];
  TurnedView(vm);
  MakeDocument(vm);
  // The document's camera: a view made as a camera's.
  auto* camera = static_cast<CGView*>(CreateByTag(kTagCamera));
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetTag(), kTagView);
  EXPECT_EQ(camera->cameraFlag, 1);
  camera->Attach(model->viewGroup, kAttachLast);
  MatCopy(4, vm, camera->viewMatrix);
  camera->eyeDistance = kEye;
  rv->shownView = camera;
  model->currentView = camera;

  // One local light that counts; the others are switched off.
  CGLocLit* lamp = nullptr;
  for (TNode* n = model->lightGroup->firstChild; IsNodeLink(n); n = n->next) {
    auto* light = dynamic_cast<CGLight*>(n);
    ASSERT_NE(light, nullptr);
    ASSERT_NE(light->shader, nullptr);
    if (lamp == nullptr && light->GetTag() == kTagLocalLight && (light->linkFlags & kLinkFixed) == 0) {
      lamp = static_cast<CGLocLit*>(light);
      continue;
    }
    const double off = 0.0;
    const int32_t intensity[2] = {kShaderAttributeKind, light->shader->entryId + 2};
    light->SetAttribute(intensity, &off, 0);
  }
  ASSERT_NE(lamp, nullptr);

  // Two materials, red and blue, on two cubes.
  CGMaterial* paints[2] = {};
  const double colours[2][4] = {{0.9, 0.1, 0.1, 0}, {0.1, 0.2, 0.9, 0}};
  const int32_t colourKey[2] = {kShaderAttributeKind, kSurfaceColourKey};
  for (int i = 0; i < 2; ++i) {
    paints[i] = static_cast<CGMaterial*>(CreateByTag(kTagMaterial));
    ASSERT_NE(paints[i]->shader, nullptr);
    paints[i]->SetAttribute(colourKey, colours[i], 0);
    paints[i]->Attach(model->materialGroup, kAttachLast);
  }
  constexpr double kHalf = 0.4, kX = 0.8;
  MeshObj* red = Add(NewCube(kHalf, RdrRGB(255, 255, 255)), -kX, 0, 0);
  MeshObj* blue = Add(NewCube(kHalf, RdrRGB(255, 255, 255)), kX, 0, 0);
  red->SetMaterial(paints[0]);
  blue->SetMaterial(paints[1]);

  // The faces sampled: each cube's front (+z) face and the side face the view shows.
  const double side = vm[2] > 0 ? 1.0 : -1.0;
  auto where = [&](double cx, const double* offset, double* x, double* y) {
    const double p[3] = {cx + offset[0], offset[1], offset[2]};
    ProjectByHand(vm, p, x, y);
  };
  const double front[3] = {0, 0, kHalf}, sideFace[3] = {side * kHalf, 0, 0};

  auto render = [&](const double* lightAt, int32_t style) {
    double m[16];
    MatIdent(4, m);
    for (int k = 0; k < 3; ++k) m[12 + k] = lightAt[k];
    lamp->SetLightMatrix(m);
    Draw(style);
    Picture got;
    EXPECT_TRUE(DecodePng(Png(), got));
    return got;
  };
  for (int32_t style : {RSTYLE_SHADE, RSTYLE_SMOOTH}) {
    SCOPED_TRACE(style);
    // A light far in front, then one far out on the shown side.
    const double ahead[3] = {0, 0, 30}, aside[3] = {side * 30, 0, 0};
    const Picture lit[2] = {render(ahead, style), render(aside, style)};
    for (double cx : {-kX, kX}) {
      double fx, fy, sx, sy;
      where(cx, front, &fx, &fy);
      where(cx, sideFace, &sx, &sy);
      // Smooth shading spreads the corners' light over the faces: a smaller margin.
      const double margin = style == RSTYLE_SHADE ? 150 : 40;
      EXPECT_GT(PatchAt(lit[0], fx, fy).Brightness(), PatchAt(lit[0], sx, sy).Brightness() + margin) << cx;
      EXPECT_GT(PatchAt(lit[1], sx, sy).Brightness(), PatchAt(lit[1], fx, fy).Brightness() + margin) << cx;
    }
    // Each cube shows its material's hue on its lit face.
    double rx, ry, bx, by;
    where(-kX, front, &rx, &ry);
    where(kX, front, &bx, &by);
    const Patch r = PatchAt(lit[0], rx, ry), b = PatchAt(lit[0], bx, by);
    EXPECT_GT(r.r, 2 * r.g);
    EXPECT_GT(r.r, 2 * r.b);
    EXPECT_GT(b.b, 2 * b.r);
    EXPECT_GT(b.b, b.g);
  }
  // Every light with a shader reached the renderer.
  Record();
  Draw(RSTYLE_SHADE);
  SetRendererRecorder(nullptr, nullptr);
  EXPECT_EQ(Lines("RdrAddLight").size(), 2u);
  RemoveDefaultShaderEntries();
}

// A damaged rectangle of the window gets the picture of that rectangle alone: the
// renderer is handed the drawing pane's context and copies that rectangle once, and
// once more for the highlights when something is selected.
int gBeeps = 0;

struct DamageCase {
  const char* name;
  int32_t rect[4];
  bool selected;
};

TEST_F(ModelDrawingTest, ARedrawOfADamagedRectangleCopiesOnlyThatRectangle) {
  double identity[16];
  MatIdent(4, identity);
  MakeDocument(identity);
  MeshObj* cube = Add(NewCube(0.4, RdrRGB(200, 200, 200)), 0, 0, 0);
  Draw(RSTYLE_SHADE);
  host.drawingPaneDC = [] { return 7u; };
  const DamageCase cases[] = {{"corner", {0, 0, 9, 4}, false},
                              {"middle", {40, 30, 99, 70}, false},
                              {"selected", {12, 20, 30, 44}, true}};
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.selected) model->selection->AddObj(cube, 0);
    lines.clear();
    Record();
    model->RedrawRect(c.rect);
    SetRendererRecorder(nullptr, nullptr);
    EXPECT_EQ(Lines("RdrSetDC"), std::vector<std::string>{"RdrSetDC 7"});
    const std::string r = std::to_string(c.rect[0]) + " " + std::to_string(c.rect[1]) + " " +
                          std::to_string(c.rect[2]) + " " + std::to_string(c.rect[3]);
    EXPECT_EQ(Lines("RdrDisplayRender"),
              std::vector<std::string>(c.selected ? 2 : 1, "RdrDisplayRender " + r + " " + r));
  }
  // Without a context nothing is copied; a model that is not current beeps.
  host.drawingPaneDC = nullptr;
  RdrSetDC(0);
  host.beep = [] { ++gBeeps; };
  gBeeps = 0;
  lines.clear();
  Record();
  const int32_t rect[4] = {0, 0, 9, 9};
  model->RedrawRect(rect);
  EXPECT_TRUE(Lines("RdrDisplayRender").empty());
  EXPECT_EQ(gBeeps, 0);
  CGModel* current = SetCurrentModel(nullptr);
  model->RedrawRect(rect);
  SetCurrentModel(current);
  EXPECT_TRUE(Lines("RdrDisplayRender").empty());
  EXPECT_EQ(gBeeps, 1);
}

// A click in the view selects what it hits and the picture shows its highlight; a
// click on the background deselects; a drag moves the selection with the pointer
// and is undone in one step.
TEST_F(ModelDrawingTest, AClickSelectsWithHighlightsAndADragMovesTheSelectionAsOneUndoStep) {
  double identity[16];
  MatIdent(4, identity);
  MakeDocument(identity);
  view->projection = 1;
  MeshObj* cube = Add(NewCube(0.4, RdrRGB(200, 200, 200)), -0.5, 0, 0);
  MeshObj* other = Add(NewCube(0.3, RdrRGB(90, 90, 200)), 0.6, 0, 0);
  rv->SetViewRenderStyle(RSTYLE_SHADE);
  rv->InvalidateObject(nullptr);
  model->RedrawModel();
  Picture plain;
  ASSERT_TRUE(DecodePng(Png(), plain));
  // Pixels that differ from the picture without a selection; outside counts those
  // beyond the cube's screen rectangle.
  auto highlighted = [&](int32_t* outside = nullptr) {
    Picture p;
    EXPECT_TRUE(DecodePng(Png(), p));
    int32_t n = 0;
    for (int32_t y = 0; y < p.height; ++y)
      for (int32_t x = 0; x < p.width; ++x) {
        if (p.At(x, y) == plain.At(x, y)) continue;
        ++n;
        if (outside != nullptr && (x < cube->screenRect[0] || x > cube->screenRect[2] || y < cube->screenRect[1] ||
                                   y > cube->screenRect[3]))
          ++*outside;
      }
    return n;
  };
  // The cube at -0.5 inch shows about 36 pixels left of the middle (79, 59).
  const int32_t onCube[2] = {43, 59}, onBackground[2] = {5, 5};
  EXPECT_EQ(SelectInView(rv, onCube, 0), 1);
  EXPECT_EQ(model->selection->GetSelectedObj(0), cube);
  int32_t outside = 0;
  EXPECT_GT(highlighted(&outside), 40);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(SelectInView(rv, onBackground, 0), 0);
  EXPECT_EQ(model->selection->GetSelectedObj(0), nullptr);
  EXPECT_EQ(highlighted(), 0);
  ASSERT_EQ(SelectInView(rv, onCube, 0), 1);

  const double x0 = cube->localMatrix[12], y0 = cube->localMatrix[13];
  BeginSelectionDrag(rv, onCube);
  EXPECT_EQ(SelectionDragging(), 1);
  for (int32_t step = 1; step <= 4; ++step) {
    const int32_t p[2] = {onCube[0] + 5 * step, onCube[1] - 3 * step};
    DragSelectionTo(p);
  }
  EndSelectionDrag();
  EXPECT_EQ(SelectionDragging(), 0);
  // 20 pixels right and 12 up: 20/72 and 12/72 inch in a front view at one to one.
  EXPECT_NEAR(cube->localMatrix[12], x0 + 20.0 / 72, 1e-9);
  EXPECT_NEAR(cube->localMatrix[13], y0 + 12.0 / 72, 1e-9);
  EXPECT_NEAR(other->localMatrix[12], 0.6, 1e-12);
  UndoStep(CurrentJournal());
  EXPECT_NEAR(cube->localMatrix[12], x0, 1e-9);
  EXPECT_NEAR(cube->localMatrix[13], y0, 1e-9);
}
