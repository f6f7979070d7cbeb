// Objects' view-space matrices against products worked out by hand; immediate
// drawing, lines and marks through the real renderer library; the depth test, drag
// frames, rotation axes and centres; mirroring with undo compared byte for byte.
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/BlockUndo.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/services/ModelHost.h"
#include "model/GeometryHelpers.h"
#include "model/objects/Layers.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/editing/ToolOutline.h"
#include "model/editing/UndoRecords.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "render/ModelRenderServices.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"
#include "tests/model/ModelOwnersSupport.h"

namespace {

constexpr int32_t kW = 160, kH = 120;

// A straight piece from (-1, 0, 0) to (1, 0, 0) in object space.
class StrokeObj : public CGObj {
 public:
  TypeTag GetTag() const override { return MakeTag("LINE"); }
  CObject* Clone() const override { return CloneObjAs(*this); }
  void AddToBounds(int32_t useMatrix, double* box) override {
    for (double x : {-1.0, 1.0}) {
      const double c[3] = {x, 0.0, 0.0};
      double p[3] = {x, 0.0, 0.0};
      if (useMatrix != 0) MsTransVect(c, p);
      for (int k = 0; k < 3; ++k) {
        box[k] = std::min(box[k], p[k]);
        box[k + 3] = std::max(box[k + 3], p[k]);
      }
    }
  }
  void DrawGeometry() override {
    CGObj::DrawGeometry();
    const double a[3] = {-1, 0, 0}, b[3] = {1, 0, 0};
    Rdr(&RenderServices::moveTo3D, static_cast<const double*>(a));
    Rdr(&RenderServices::lineTo3D, static_cast<const double*>(b));
  }
};

void Translation(double* m, double x, double y, double z) {
  MatIdent(4, m);
  m[12] = x;
  m[13] = y;
  m[14] = z;
}

double Det3(const double* m) {
  return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
         m[2] * (m[4] * m[9] - m[5] * m[8]);
}

std::vector<double> Reals(const std::string& line) {
  std::istringstream in(line);
  std::string name;
  in >> name;
  std::vector<double> out;
  for (double v; in >> v;) out.push_back(v);
  return out;
}

class ObjectViewMatricesTest : public ModelOwnersTest {
 protected:
  void SetUp() override {
    ModelOwnersTest::SetUp();
    ResetObjectViewState();
    SetCurrentModel(model);
    CreateLayer();
    view = static_cast<CGView*>(CreateByTag(kTagView));
    view->SetName("Front");
    view->Attach(model->viewGroup, kAttachLast);
    model->currentView = view;
    // Turned a quarter about z (x goes to y) and pushed 5 inches away.
    const double v[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};
    MatCopy(4, v, view->viewMatrix);
    MatInvert(4, v, view->inverseMatrix);
    a = Add(model->objectRoot, "alpha");
    b = Add(a, "beta");
    c = Add(b, "gamma");
    Translation(a->localMatrix, 1, 0, 0);
    MatIdent(4, b->localMatrix);
    b->localMatrix[0] = b->localMatrix[5] = b->localMatrix[10] = 2;
    Translation(c->localMatrix, 0, 1, 0);
    ClearJournal(journal);
  }
  void TearDown() override {
    if (rv != nullptr) {
      SetRendererRecorder(nullptr, nullptr);
      model->Delete();
      model = nullptr;
      RemoveDefaultShaderEntries();
      RdrSetCurrent(nullptr);
      RemoveModelRenderServices();
      ResetRenderViewState();
      UnloadRendererLibrary();
      SetRendererLibraryFolder(nullptr);
      rv = nullptr;
    }
    SetModelHostOps(nullptr);
    ResetBlockUndo();
    ResetObjectViewState();
    SetCurrentModel(nullptr);
    ModelOwnersTest::TearDown();
  }

 public:
  // A 160 by 120 render view in perspective (eye 400) on the real renderer library.
  void OpenRenderView() {
    ResetRenderViewState();
    InstallModelRenderServices();
    SetRendererLibraryFolder(GLIMRA_DIR);
    ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
    view->eyeDistance = 400;
    view->projection = 2;
    rv = static_cast<CGRenderView*>(CreateByTag(kTagRenderView));
    rv->shownView = view;
    model->AddRenderView(rv);
    ASSERT_EQ(rv->InitRendererForSize(kW, kH), 1);
    rv->MakeCurrentRenderView();
    ASSERT_EQ(model->drawingRenderView, rv);
    RdrSetCurrent(rv->RendererRecord());
  }
  std::vector<uint32_t> Pixels() {
    RdrSetCurrent(rv->RendererRecord());
    std::vector<uint32_t> out;
    if (RdrImage* image = RdrGetImage()) {
      for (int32_t y = 0; y < image->rows; ++y)
        for (int32_t x = 0; x < image->columns; ++x) {
          const uint8_t* p = image->pixels + y * image->bytesPerRow + x * (image->bitsPerPixel / 8);
          out.push_back(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16);
        }
      RdrReleaseImage();
    }
    return out;
  }
  static int32_t Differing(const std::vector<uint32_t>& x, const std::vector<uint32_t>& y) {
    int32_t n = 0;
    for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) n += x[i] != y[i];
    return n;
  }
  void Record() {
    lines.clear();
    SetRendererRecorder(&Sink, &lines);
  }
  static void Sink(const char* line, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(line);
  }
  std::vector<std::string> Named(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : lines)
      if (l.rfind(prefix + " ", 0) == 0 || l == prefix) out.push_back(l);
    return out;
  }
  // The index of the first recorded line naming the call at or after `from`; -1
  // when there is none.
  int32_t Find(const std::string& prefix, int32_t from = 0) const {
    for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return static_cast<int32_t>(i);
    return -1;
  }
  std::string Document() {
    return Written([this] { return model->WriteFile(); });
  }
  void Select(std::initializer_list<CGObj*> objects) {
    model->selection->DeselectAll();
    for (CGObj* o : objects) model->selection->AddObj(o, 1);
  }

  CGView* view = nullptr;
  CGRenderView* rv = nullptr;
  CGObj* a = nullptr;
  CGObj* b = nullptr;
  CGObj* c = nullptr;
  std::vector<std::string> lines;
};

// local(c) x local(b) x local(a) x view x points: c moves up 1, b doubles, a moves
// right 1; the view turns x onto y and pushes 5 inches away; 72 points per inch
// with y and z turned. By hand: rows (0 -144 0), (-144 0 0), (0 0 -144) and
// translation (-144, -72, 360).
const double kGammaView[16] = {0, -144, 0, 0, -144, 0, 0, 0, 0, 0, -144, 0, -144, -72, 360, 1};

TEST_F(ObjectViewMatricesTest, ViewSpaceMatrixIsTheLocalChainTimesTheView) {
  struct Case {
    const char* what;
    void (*update)(ObjectViewMatricesTest&);
  };
  const Case cases[] = {
      {"one object from its parent chain", [](ObjectViewMatricesTest& t) { UpdateObjMatrix(t.c); }},
      {"every object of the model", [](ObjectViewMatricesTest&) { UpdateAllObjMatrices(); }},
      {"the children from their parent",
       [](ObjectViewMatricesTest& t) {
         UpdateObjMatrix(t.b);
         UpdateChildMatrices(t.b);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    double zero[16] = {};
    c->SetViewSpaceMatrix(zero);
    c->SetViewSpaceInverse(zero);
    k.update(*this);
    double m[16], inverse[16], product[16];
    c->GetViewSpaceMatrix(m);
    c->GetViewSpaceInverse(inverse);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], kGammaView[i], 1e-9) << i;
    MatMul4(m, inverse, product);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], (i % 5 == 0) ? 1.0 : 0.0, 1e-12) << i;
  }
  // The object root's own view-space matrix is the view: its inverse's third row is
  // the direction the view looks along.
  UpdateAllObjMatrices();
  double d[3];
  GetViewDirection(d);
  EXPECT_NEAR(d[0], 0.0, 1e-12);
  EXPECT_NEAR(d[1], 0.0, 1e-12);
  EXPECT_NEAR(d[2], -1.0, 1e-12);
}

TEST_F(ObjectViewMatricesTest, ASourcePutBackUnderTheRootTakesItsViewFromTheRoot) {
  UpdateAllObjMatrices();
  double nested[16];
  c->GetViewSpaceMatrix(nested);
  c->Detach(nullptr, nullptr);
  CGObj* sources[] = {c};
  const MemHandle list = MakeSourcesList(sources, 1);
  ReattachSources(list);
  MemHandleRelease(list);
  ASSERT_EQ(c->parent, model->objectRoot);
  double m[16], fresh[16];
  c->GetViewSpaceMatrix(m);
  UpdateObjMatrix(c);
  c->GetViewSpaceMatrix(fresh);
  EXPECT_EQ(std::memcmp(m, fresh, sizeof m), 0);
  EXPECT_NE(std::memcmp(m, nested, sizeof m), 0);
}

TEST_F(ObjectViewMatricesTest, AFlattenedObjectGetsAFiniteInverseAndNoViewChangesNothing) {
  b->localMatrix[0] = b->localMatrix[5] = b->localMatrix[10] = 0.0;
  UpdateObjMatrix(c);
  double inverse[16];
  c->GetViewSpaceInverse(inverse);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(inverse[i], (i % 5 == 0) ? 1.0 : 0.0) << i;
  // Without a view nothing is recomputed.
  model->currentView = nullptr;
  double before[16], after[16];
  a->GetViewSpaceMatrix(before);
  a->localMatrix[12] = 40;
  UpdateAllObjMatrices();
  UpdateObjMatrix(a);
  a->GetViewSpaceMatrix(after);
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
  model->currentView = view;
}

TEST_F(ObjectViewMatricesTest, ImmediateDrawingInHighlightErasesThenDrawsInOnePass) {
  OpenRenderView();
  auto* s = CObject::New<StrokeObj>();
  s->InitGeoObj(nullptr);
  s->Attach(b, kAttachLast);
  s->objFlags |= kObjBoundsDirty;
  UpdateAllObjMatrices();
  RdrSetRenderStyle(HILITERENDER);
  const std::vector<uint32_t> before = Pixels();
  Record();
  DrawObjImmediate(s);
  SetRendererRecorder(nullptr, nullptr);
  const int32_t clear = Find("RdrClearRect"), begin = Find("RdrBeginView"), batch = Find("RdrBeginLines");
  const int32_t name = Find("RdrPushName " + std::to_string(s->objNumber)), line = Find("RdrLineTo3D");
  const int32_t endLines = Find("RdrEndLines"), end = Find("RdrEndView");
  ASSERT_GE(clear, 0);
  EXPECT_LT(clear, begin);
  EXPECT_LT(begin, batch);
  EXPECT_LT(batch, name);
  EXPECT_LT(name, line);
  EXPECT_LT(line, endLines);
  EXPECT_LT(endLines, end);
  // It shows where its parents put it: the stroke's middle is at world (1, 0, 0),
  // which the turned view puts 72 points above the centre at depth 360.
  const std::vector<uint32_t> after = Pixels();
  EXPECT_GT(Differing(before, after), 20) << "the stroke is on the device";
  Renderer* r = rv->RendererRecord();
  const int32_t x = static_cast<int32_t>(r->centreX), y = static_cast<int32_t>(r->centreY - 72 * 400.0 / 760.0);
  int32_t near = 0;
  for (int32_t dy = -2; dy <= 2; ++dy)
    for (int32_t dx = -2; dx <= 2; ++dx) {
      const int32_t yy = y + dy, xx = x + dx;
      if (xx < 0 || xx >= kW || yy < 0 || yy >= kH) continue;
      // Rows of the image run bottom-up.
      const size_t i = static_cast<size_t>(kH - 1 - yy) * kW + static_cast<size_t>(xx);
      near += before[i] != after[i];
    }
  EXPECT_GT(near, 0) << "the stroke's middle at (" << x << ", " << y << ")";
}

TEST_F(ObjectViewMatricesTest, ImmediateDrawingOfALooseObjectRefreshesWithItHungForTheTime) {
  OpenRenderView();
  RdrSetRenderStyle(RSTYLE_WIRE);
  model->Refresh();
  auto* s = CObject::New<StrokeObj>();
  s->InitGeoObj(nullptr);
  const int32_t children = CountNodeChildren(model->objectRoot);
  const std::vector<uint32_t> before = Pixels();
  Record();
  DrawObjImmediate(s);
  SetRendererRecorder(nullptr, nullptr);
  EXPECT_EQ(s->parent, nullptr) << "taken down again";
  EXPECT_EQ(CountNodeChildren(model->objectRoot), children);
  EXPECT_EQ(model->objectRoot->firstChild, a);
  EXPECT_EQ(a->prev, nullptr);
  EXPECT_GE(Find("RdrPushName " + std::to_string(s->objNumber)), 0) << "drawn by the model's redraw";
  EXPECT_GT(Differing(before, Pixels()), 20);
  s->Delete();
  // Numbers of no object draw nothing.
  for (int32_t number : {0, -3, 4999}) {
    Record();
    DrawObjID(number);
    SetRendererRecorder(nullptr, nullptr);
    EXPECT_TRUE(lines.empty()) << number;
  }
}

// With an outline procedure installed (the curves install theirs), a loose object
// shows as the tool's outline over the picture: the picture and the tree stay as
// they were, no line reaches the renderer, the outline spans the object's projected
// ends, and it goes when the object is deleted.
TEST_F(ObjectViewMatricesTest, ALooseObjectWithAnOutlineShowsOverThePictureAndGoesWithTheObject) {
  OpenRenderView();
  RdrSetRenderStyle(RSTYLE_WIRE);
  model->Refresh();
  const ObjectOutlineProc previous = SetObjectOutlineProc([](CGObj* o) -> int32_t {
    if (o->GetTag() != MakeTag("LINE")) return 0;
    const double from[3] = {-1, 0, 0}, to[3] = {1, 0, 0};
    ToolOutlineMoveTo(from);
    ToolOutlineLineTo(to);
    return 1;
  });
  auto* s = CObject::New<StrokeObj>();
  s->InitGeoObj(nullptr);
  const int32_t children = CountNodeChildren(model->objectRoot);
  const std::vector<uint32_t> before = Pixels();
  const int32_t serial = ToolOutlineSerial();
  Record();
  DrawObjImmediate(s);
  SetRendererRecorder(nullptr, nullptr);
  EXPECT_EQ(Find("RdrLineTo3D"), -1) << "the outline went into the picture";
  EXPECT_EQ(Differing(before, Pixels()), 0);
  EXPECT_EQ(CountNodeChildren(model->objectRoot), children);
  EXPECT_EQ(ToolOutlineSerial(), serial + 1);
  int32_t bounds[4] = {};
  ASSERT_TRUE(ToolOutlineShown(bounds));
  for (double x : {-1.0, 1.0}) {
    const double end[3] = {x, 0, 0};
    int16_t pixel[2] = {};
    ASSERT_EQ(WorldToScreenPoint(end, pixel), 1);
    EXPECT_GE(pixel[0], bounds[0]);
    EXPECT_LE(pixel[0], bounds[2]);
    EXPECT_GE(pixel[1], bounds[1]);
    EXPECT_LE(pixel[1], bounds[3]);
  }
  s->Delete();
  EXPECT_FALSE(ToolOutlineShown(nullptr)) << "the outline outlived its object";
  SetObjectOutlineProc(previous);
  ResetToolOutline();
}

TEST_F(ObjectViewMatricesTest, DrawingInViewsNeedsARenderViewWithARenderer) {
  auto* s = CObject::New<StrokeObj>();
  s->InitGeoObj(nullptr);
  s->Attach(model->objectRoot, kAttachLast);
  EXPECT_EQ(DrawObjInViews(s), 0) << "no render view";
  OpenRenderView();
  RdrSetRenderStyle(RSTYLE_WIRE);
  auto* blind = static_cast<CGRenderView*>(CreateByTag(kTagRenderView));
  blind->shownView = view;
  model->AddRenderView(blind);
  const std::vector<uint32_t> before = Pixels();
  double zero[16] = {};
  s->SetViewSpaceMatrix(zero);
  EXPECT_EQ(DrawObjInViews(s), 1);
  double m[16];
  s->GetViewSpaceMatrix(m);
  EXPECT_EQ(m[15], 1.0) << "brought up to date first";
  EXPECT_GT(Differing(before, Pixels()), 20);
}

// A final render at twice the size: the renderer's centre and eye distance doubled,
// and every object's view-space matrix scaled by 2 after the view.
TEST_F(ObjectViewMatricesTest, ScaledViewMatricesForAFinalRender) {
  OpenRenderView();
  int32_t centre[2];
  rv->GetViewCentre(centre);
  Record();
  RdrBeginView();
  ScaleViewMatrices(2.0);
  RdrEndView();
  SetRendererRecorder(nullptr, nullptr);
  ASSERT_GE(Find("RdrSetViewCenter"), 0);
  EXPECT_EQ(lines[static_cast<size_t>(Find("RdrSetViewCenter"))],
            "RdrSetViewCenter " + std::to_string(2 * centre[0]) + " " + std::to_string(2 * centre[1]));
  EXPECT_EQ(Named("RdrSetEyeDistance"), (std::vector<std::string>{"RdrSetEyeDistance 800"}));
  double m[16];
  c->GetViewSpaceMatrix(m);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], i % 4 == 3 ? kGammaView[i] : 2 * kGammaView[i], 1e-9) << i;
}

TEST_F(ObjectViewMatricesTest, LinesAndMarksGoThroughTheViewWithEveryClipSide) {
  OpenRenderView();
  RdrSetRenderStyle(HILITERENDER);
  const double from[3] = {0, 0, 0}, to[3] = {0.5, 0.25, 0};
  Record();
  DrawLine(from, to);
  SetRendererRecorder(nullptr, nullptr);
  ASSERT_EQ(Named("RdrMoveTo3D").size(), 1u);
  EXPECT_EQ(Reals(Named("RdrMoveTo3D")[0]), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(Reals(Named("RdrLineTo3D")[0]), (std::vector<double>{0.5, 0.25, 0}));
  EXPECT_LT(Find("RdrSetClipFlags -1"), Find("RdrMoveTo3D"));
  EXPECT_LT(Find("RdrBeginView"), Find("RdrSetViewMatrix"));

  // The X's corners land 3 pixels off the point's pixel in each direction.
  const double p[3] = {0.3, -0.2, 0.0};
  int16_t pixel[2];
  ASSERT_EQ(WorldToScreenPoint(p, pixel), 1);
  Record();
  MarkPoint(p);
  SetRendererRecorder(nullptr, nullptr);
  const std::vector<std::string> starts = Named("RdrMoveTo3D"), ends = Named("RdrLineTo3D");
  ASSERT_EQ(starts.size(), 2u);
  ASSERT_EQ(ends.size(), 2u);
  const double want[4][2] = {{-3, -3}, {3, 3}, {3, -3}, {-3, 3}};
  const std::string* strokes[4] = {&starts[0], &ends[0], &starts[1], &ends[1]};
  for (int i = 0; i < 4; ++i) {
    const std::vector<double> w = Reals(*strokes[i]);
    ASSERT_EQ(w.size(), 3u);
    int16_t q[2];
    ASSERT_EQ(WorldToScreenPoint(w.data(), q), 1);
    EXPECT_NEAR(q[0], pixel[0] + want[i][0], 1) << i;
    EXPECT_NEAR(q[1], pixel[1] + want[i][1], 1) << i;
  }
  // Behind the eye there is no projection, but the mark is still drawn.
  const double behind[3] = {0, 0, 20};
  Record();
  MarkPoint(behind);
  SetRendererRecorder(nullptr, nullptr);
  EXPECT_EQ(Named("RdrLineTo3D").size(), 2u);
}

// The depth buffer of a stand-in render view: the far depth except where set.
std::map<std::pair<int32_t, int32_t>, double> gDepths;
class DepthView : public RenderViewLink {
 public:
  void ApplyViewFrame(const int32_t*) override {}
  void GetViewFrame(int32_t* rect) const override { std::memset(rect, 0, 16); }
  void EnterRenderView() override { ++entered; }
  void LeaveRenderView() override { --entered; }
  int32_t entered = 0;
};

TEST_F(ObjectViewMatricesTest, APointIsVisibleWhenAnyOfFiveSamplesIsNotNearer) {
  RenderServices depth{};
  depth.getDepthAt = [](const int32_t* p) {
    const auto it = gDepths.find({p[0], p[1]});
    return it != gDepths.end() ? it->second : 1e9;
  };
  const RenderServices* saved = SetRenderServices(&depth);
  auto* pane = CObject::New<DepthView>();
  model->drawingRenderView = pane;
  const double point[3] = {10.7, 20.2, 50.0};
  struct Case {
    const char* what;
    std::map<std::pair<int32_t, int32_t>, double> depths;
    int32_t visible;
  };
  const auto at = [](int32_t x, int32_t y) { return std::make_pair(x, y); };
  const Case cases[] = {
      {"nothing drawn", {}, 1},
      {"something in front at the pixel only", {{at(10, 20), 10.0}}, 1},
      {"in front at all five", {{at(10, 20), 10}, {at(8, 18), 10}, {at(12, 18), 10}, {at(12, 22), 10}, {at(8, 22), 10}},
       0},
      {"exactly 4 in front counts as not hiding",
       {{at(10, 20), 46.0}, {at(8, 18), 10}, {at(12, 18), 10}, {at(12, 22), 10}, {at(8, 22), 10}},
       1},
      {"a little more than 4 in front hides",
       {{at(10, 20), 45.99}, {at(8, 18), 10}, {at(12, 18), 10}, {at(12, 22), 10}, {at(8, 22), 10}},
       0},
      {"the last diagonal sample free",
       {{at(10, 20), 10}, {at(8, 18), 10}, {at(12, 18), 10}, {at(12, 22), 10}, {at(8, 22), 80}},
       1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    gDepths = k.depths;
    EXPECT_EQ(IsPointVisible(point), k.visible);
    EXPECT_EQ(pane->entered, 0) << "the view is left again";
  }
  model->drawingRenderView = nullptr;
  EXPECT_EQ(IsPointVisible(point), 0) << "no view, no depth";
  pane->Delete();
  SetRenderServices(saved);
  gDepths.clear();
}

TEST_F(ObjectViewMatricesTest, DragFramesAreOrthonormalOrRefused) {
  UpdateAllObjMatrices();  // the view looks along -z
  const double z[3] = {0, 0, 1}, x[3] = {1, 0, 0}, y[3] = {0, 2, 0}, tilted[3] = {1, 0, 1}, tiltedY[3] = {0, 1, 1};
  double n[3], u[3], w[3];
  // Without axes, a drag straight along the view gives no frame.
  EXPECT_EQ(PickDragFrame(z, nullptr, nullptr, n, u, w), 0);
  EXPECT_EQ(std::vector<double>(n, n + 3), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(std::vector<double>(u, u + 3), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(std::vector<double>(w, w + 3), (std::vector<double>{0, 0, -1}));
  struct Case {
    const char* what;
    const double *d, *a, *b;
    std::vector<double> w;
  };
  const Case cases[] = {
      {"no axes: the view direction", tilted, nullptr, nullptr, {0, 0, -1}},
      {"the axis nearest the view direction", x, y, tilted, {std::sqrt(0.5), 0, std::sqrt(0.5)}},
      {"the drag direction itself, the second axis then drags", z, x, y, {0, 0, 1}},
      {"on a tie the second axis wins", x, tilted, tiltedY, {0, std::sqrt(0.5), std::sqrt(0.5)}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(PickDragFrame(k.d, k.a, k.b, n, u, w), 1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], k.w[i], 1e-12) << i;
    for (const double* v : {n, u, w}) EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0, 1e-12);
    EXPECT_NEAR(n[0] * u[0] + n[1] * u[1] + n[2] * u[2], 0.0, 1e-12);
    EXPECT_NEAR(n[0] * w[0] + n[1] * w[1] + n[2] * w[2], 0.0, 1e-12);
    EXPECT_NEAR(u[0] * w[0] + u[1] * w[1] + u[2] * w[2], 0.0, 1e-12);
  }
  // A drag along the chosen axis leaves no plane.
  EXPECT_EQ(PickDragFrame(y, x, y, n, u, w), 0);
  SetCurrentModel(nullptr);
  GetViewDirection(w);
  EXPECT_EQ(std::vector<double>(w, w + 3), (std::vector<double>{0, 0, 1}));
}

TEST_F(ObjectViewMatricesTest, RotationAboutAnAxisThroughAPoint) {
  double m[16];
  MatIdent(4, m);
  m[12] = 3;
  const double point[3] = {1, 1, 0}, along[3] = {0, 0, 2}, none[3] = {0, 0, 0};
  double kept[16];
  MatCopy(4, m, kept);
  MatRotateAxis(m, point, along, 0.0);
  EXPECT_EQ(std::memcmp(m, kept, sizeof m), 0) << "angle 0";
  MatRotateAxis(m, point, none, 1.0);
  EXPECT_EQ(std::memcmp(m, kept, sizeof m), 0) << "no direction";
  MatRotateAxis(m, point, along, 2 * M_PI);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], kept[i], 1e-12) << "a whole turn";
  // A quarter turn about z through (1, 1): the origin, moved to (3, 0), goes to (2, 3).
  MatCopy(4, kept, m);
  MatRotateAxis(m, point, along, M_PI / 2);
  EXPECT_NEAR(m[12], 2, 1e-12);
  EXPECT_NEAR(m[13], 3, 1e-12);
  EXPECT_NEAR(m[14], 0, 1e-12);
}

ModelHostOps gHost{};
int32_t gRotMode = 0;

TEST_F(ObjectViewMatricesTest, RotationCentreByMode) {
  gHost.preferenceInt = [](const char* name, int32_t* out) {
    if (std::strcmp(name, "ViewRotMode") != 0) return 0;
    *out = gRotMode;
    return 1;
  };
  SetModelHostOps(&gHost);
  const double pivot[3] = {7, 8, 9};
  SetViewPivot(pivot);
  view->eyeDistance = 360;
  for (double& v : b->bounds) v = 0;
  b->bounds[3] = 1;  // x 0..1: the box of b in the world is x 1..3, y 0, z 0
  struct Case {
    int32_t mode;
    bool select;
    std::vector<double> want;
  };
  const Case cases[] = {
      {0, false, {7, 8, 9}},    // the pivot as it is
      {1, false, {0, 0, 0}},    // (0, 0, 5) through the view: x -> y, z - 5
      {2, false, {0, 0, -5}},   // the view transform of the origin
      {2, true, {0, 2, -5}},    // the centre (2, 0, 0)
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    gRotMode = k.mode;
    model->selection->DeselectAll();
    if (k.select) model->selection->AddObj(b, 1);
    double out[3];
    GetViewRotationCenter(out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], k.want[i], 1e-12) << i;
  }
}

TEST_F(ObjectViewMatricesTest, ThePlainObjectMirrorsItsPlacementAndKeepsItsChildrenWhereTheyAre) {
  MatRotateZ(0.3, a->localMatrix);
  a->localMatrix[13] = 0.5;
  double worldB[16], worldC[16];
  ComputeWorldMatrix(b, worldB);
  ComputeWorldMatrix(c, worldC);
  const double plane[4] = {0, 1, 0, -1};  // y = 1
  b->ResetFrame(plane);
  double mirror[16], want[16], got[16];
  MatMirrorPlane(plane, mirror);
  MatMul4(worldB, mirror, want);
  ComputeWorldMatrix(b, got);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
  EXPECT_LT(Det3(b->localMatrix), 0) << "left-handed now";
  ComputeWorldMatrix(c, got);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], worldC[i], 1e-12) << "the child stays " << i;
}

TEST_F(ObjectViewMatricesTest, MirroringUndoesAndRedoesByteForByte) {
  CGObj* d = Add(model->objectRoot, "delta");
  d->Detach(nullptr, nullptr);
  d->Attach(model->objectRoot, 1);  // alpha is then the second child
  Translation(d->localMatrix, 0, 0, 4);
  const double plane[4] = {2, 0, 0, 0};  // x = 0, a normal of any length
  struct Case {
    const char* what;
    int32_t copy;
  };
  for (const Case& k : {Case{"replaced", 0}, Case{"copied", 1}}) {
    SCOPED_TRACE(k.what);
    SetMirrorCopy(k.copy);
    Select({a});
    ClearJournal(journal);
    double worldC[16];
    ComputeWorldMatrix(c, worldC);
    const std::string before = Document();
    MirrorSelected(plane);
    const std::string after = Document();
    EXPECT_FALSE(after == before);
    CGObj* m = k.copy != 0 ? static_cast<CGObj*>(model->objectRoot->firstChild)
                           : static_cast<CGObj*>(GetNthChild(model->objectRoot, 2));
    ASSERT_NE(m, a);
    EXPECT_EQ(m->GetNameText(), std::string("alpha"));
    EXPECT_EQ(a->parent != nullptr, k.copy != 0) << "the source stays only with the copy setting";
    EXPECT_EQ(m->localMatrix[12], -1.0);
    EXPECT_LT(Det3(m->localMatrix), 0);
    EXPECT_EQ(m->objFlags & kObjSelected, 0);
    // The copy of gamma sits mirrored in the world.
    auto* mc = static_cast<CGObj*>(m->firstChild->firstChild);
    double got[16];
    ComputeWorldMatrix(mc, got);
    EXPECT_NEAR(got[12], -worldC[12], 1e-12);
    EXPECT_NEAR(got[13], worldC[13], 1e-12);
    int32_t canRedo = 0, canUndo = 0, last = 0;
    GetUndoState(journal, &canRedo, &canUndo, &last);
    ASSERT_EQ(canUndo, 1);
    UndoStep(journal);
    EXPECT_TRUE(Document() == before) << "undo";
    EXPECT_EQ(a->parent, model->objectRoot);
    RedoStep(journal);
    EXPECT_TRUE(Document() == after) << "redo";
    UndoStep(journal);
  }
}

TEST_F(ObjectViewMatricesTest, MirroringTwiceGivesTheSourceBackExactly) {
  MatRotateZ(0.7, a->localMatrix);
  a->localMatrix[12] = 1.25;
  a->localMatrix[14] = -3.5;
  double kept[16];
  MatCopy(4, a->localMatrix, kept);
  const double plane[4] = {1, 0, 0, 0};
  Select({a});
  MirrorSelected(plane);
  auto* once = static_cast<CGObj*>(model->objectRoot->firstChild);
  ASSERT_NE(once, a);
  Select({once});
  MirrorSelected(plane);
  auto* twice = static_cast<CGObj*>(model->objectRoot->firstChild);
  ASSERT_NE(twice, once);
  EXPECT_EQ(std::memcmp(twice->localMatrix, kept, sizeof kept), 0);
}

TEST_F(ObjectViewMatricesTest, TheObjectRootAndAPlaneWithoutNormalMirrorNothing) {
  const double plane[4] = {1, 0, 0, 0}, flat[4] = {0, 0, 0, 1};
  model->selection->DeselectAll();
  model->selection->AddObj(model->objectRoot, 1);
  const std::string before = Document();
  MirrorSelected(plane);
  ErrRecord r{};
  ASSERT_NE(ErrGet(kErrTools, &r), 0);
  EXPECT_EQ(r.code, kToolErrMirrorRoot);
  ResetErrorHandler(kErrTools);
  EXPECT_TRUE(Document() == before);
  Select({a});
  ClearJournal(journal);
  MirrorSelected(flat);
  int32_t canRedo = 0, canUndo = 0, last = 0;
  GetUndoState(journal, &canRedo, &canUndo, &last);
  EXPECT_EQ(canUndo, 0) << "no step";
  EXPECT_EQ(a->parent, model->objectRoot);
  EXPECT_TRUE(Document() == before);
}

TEST_F(ObjectViewMatricesTest, UrgentHelpShowsThePromptWithoutItsMarkup) {
  static std::vector<std::string> shown;
  shown.clear();
  SetPromptTextHook([](char* buffer, int16_t group, int16_t number, int32_t) {
    std::snprintf(buffer, 256, "Snap %d/%d^1 hidden^ here", group, number);
  });
  ModelHostOps host{};
  host.setUrgentHelp = [](const char* text) { shown.push_back(text != nullptr ? text : "(none)"); };
  const ModelHostOps* saved = SetModelHostOps(&host);
  SetUrgentHelpFromPrompt(13, 60);
  ClearUrgentHelp();
  EXPECT_EQ(shown, (std::vector<std::string>{"Snap 13/60 here", "(none)"}));
  SetModelHostOps(saved);
  SetPromptTextHook(nullptr);
}

}  // namespace
