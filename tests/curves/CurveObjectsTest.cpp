// Curve objects in a document: Bezier curves, lines, construction lines and points
// written and read back byte for byte, drawn by the renderer library into a render
// view, edited by their handles with undo; the coordinate conversions every object
// answers.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "core/PropertyList.h"
#include "curves/CBezier.h"
#include "curves/CLine.h"
#include "curves/CPoints.h"
#include "curves/CurveObjects.h"
#include "curves/CurveWords.h"
#include "model/words/ToolWordList.h"
#include "curves/ObjectConversions.h"
#include "curves/PerspectivePoint.h"
#include "model/document/CGModel.h"
#include "model/views/CGMaterial.h"
#include "model/editing/CGSelect.h"
#include "model/services/ModelHost.h"
#include "model/RulerFormat.h"
#include "model/views/ShaderEntry.h"
#include "interchange/DriverTables.h"
#include "tests/interchange/RecordingDriver.h"
#include "model/objects/Layers.h"
#include "model/services/CurveServices.h"
#include "model/document/ModelDrawing.h"
#include "model/ModelErrors.h"
#include "model/document/ModelMembers.h"
#include "model/objects/ObjectRecord.h"
#include "platform/korvath/Mat.h"
#include "render/CGRenderView.h"
#include "render/ModelRenderServices.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"
#include "tests/render/RenderedPicture.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "tests/curves/ArchCurve.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

constexpr double kEye = 400;
constexpr int32_t kAttr = 15;

int32_t gKeyB = 0;

class CurveObjectsTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    gKeyB = 0;
    SetCurveKeyTest([](int32_t key) { return key == 'B' ? gKeyB : 0; });
  }
  void TearDown() override {
    SetCurveKeyTest(nullptr);
    CurveDocumentTest::TearDown();
  }

  // A model with a view turned a little and a render view of 160 by 120 pixels.
  CGModel* NewDocument() { return CurveDocumentTest::NewDocument("Front", 0.5, kEye); }
  static CBezier* AddBezier(CGModel* model) {
    CBezier* curve = AddArchCurve(model);
    curve->SetName("arch");
    return curve;
  }
  static std::string CurveBytes(const CBezier* curve) {
    const auto* b = static_cast<const uint8_t*>(MemHandleDref(curve->curveData));
    std::string bytes(reinterpret_cast<const char*>(b), static_cast<size_t>(MemHandleSize(curve->curveData)));
    // The corner list is a handle of its own: its entries count, not its id.
    const CurveData rec(const_cast<uint8_t*>(b));
    if (rec.CornerHandle() != 0) {
      bytes.replace(0, 4, 4, '\0');
      bytes.append(static_cast<const char*>(MemHandleDref(rec.CornerHandle())), rec.CornerCount() * 8);
    }
    return bytes;
  }
};

template <class T>
std::vector<T*> ChildrenOf(const CGObj* root) {
  std::vector<T*> out;
  for (TNode* n = root->firstChild; IsNodeLink(n); n = n->next)
    if (auto* o = dynamic_cast<T*>(n)) out.push_back(o);
  return out;
}

TEST_F(CurveObjectsTest, ADocumentOfCurvesReadsBackByteForByte) {
  CGModel* source = NewDocument();
  CBezier* arch = AddBezier(source);
  // A corner at the middle joint, which the record keeps as a parameter.
  {
    const CurveData rec(MemHandleDref(arch->curveData));
    AddCornerParam(rec, 0.5);
  }
  const double a[3] = {1, 1, 0}, b[3] = {4, 5, 0}, c[3] = {0, 0, 0}, d[3] = {0, 2, 1};
  ASSERT_NE(MakeLineObject(a, b, 0), nullptr);
  CLine* constr = MakeLineObject(c, d, 1);
  ASSERT_NE(constr, nullptr);
  const double at[3] = {1, 2, 3};
  ASSERT_NE(MakePointObject(at), nullptr);
  EnsureCurrentLayer(source);  // as a read document has it

  const std::string first = Save(source);
  CGModel* copy = NewDocument();
  Load(copy, first);
  ASSERT_EQ(ErrGet(kErrModel), 0);
  ASSERT_FALSE(ErrAnyPending());
  const std::string second = Save(copy);
  ASSERT_EQ(second.size(), first.size());
  EXPECT_TRUE(second == first) << "first difference at "
                               << std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();

  const auto curves = ChildrenOf<CBezier>(copy->objectRoot);
  const auto lines = ChildrenOf<CLine>(copy->objectRoot);
  const auto points = ChildrenOf<CPoints>(copy->objectRoot);
  ASSERT_EQ(curves.size(), 1u);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_STREQ(curves[0]->GetNameText(), "arch");
  const CurveData rec(MemHandleDref(curves[0]->curveData));
  EXPECT_EQ(rec.Count(), 7);
  EXPECT_EQ(rec.CornerCount(), 1);
  EXPECT_EQ(rec.Point(3)[1], 1.0);
  // New objects go first under the root: the construction line comes first.
  EXPECT_NE(lines[0]->linkFlags & kLinkConstruction, 0);
  EXPECT_EQ(lines[1]->linkFlags & kLinkConstruction, 0);
  EXPECT_EQ(lines[1]->end[0], 3.0);
  EXPECT_EQ(lines[1]->end[1], 4.0);
  EXPECT_EQ(points[0]->localMatrix[14], 3.0);
  // And once more through a document that was itself read.
  CGModel* again = NewDocument();
  Load(again, second);
  EXPECT_TRUE(Save(again) == first);
}

// A held curve names its owner by reference id: read back under that owner it is
// held again; under another parent it becomes free.
TEST_F(CurveObjectsTest, AHeldCurveFindsItsOwnerAgainOnlyUnderIt) {
  CGModel* source = NewDocument();
  CBezier* owner = AddBezier(source);
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  CLine* held = MakeLineObject(a, b, 0);
  CLine* stray = MakeLineObject(b, a, 0);
  for (CLine* line : {held, stray}) {
    line->Detach(nullptr, nullptr);
    line->Attach(owner, kAttachLast);
    line->linkFlags |= kLinkInternal;
    line->ownerRole = 64;
  }
  held->curveOwner = owner;
  stray->curveOwner = source->objectRoot;
  CGModel* copy = NewDocument();
  Load(copy, Save(source));
  ASSERT_EQ(ErrGet(kErrModel), 0);
  const auto curves = ChildrenOf<CBezier>(copy->objectRoot);
  ASSERT_EQ(curves.size(), 1u);
  const auto lines = ChildrenOf<CLine>(curves[0]);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->curveOwner, curves[0]);
  EXPECT_TRUE(lines[0]->Held());
  EXPECT_EQ(lines[0]->ownerRole, 64);
  EXPECT_EQ(lines[1]->curveOwner, nullptr);
  EXPECT_FALSE(lines[1]->Held());
}

// A document may mark a curve kept for an owner it does not name: the curve still
// goes with its document (the fixture's end finds every block released).
TEST_F(CurveObjectsTest, AKeptCurveWithoutAnOwnerGoesWithItsDocument) {
  CGModel* source = NewDocument();
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  CLine* line = MakeLineObject(a, b, 0);
  line->linkFlags |= kLinkFixed | kLinkInternal;
  const std::string bytes = Save(source);
  line->linkFlags &= ~(kLinkFixed | kLinkInternal);
  CGModel* copy = NewDocument();
  Load(copy, bytes);
  const auto lines = ChildrenOf<CLine>(copy->objectRoot);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0]->linkFlags & kLinkFixed, 0);
  EXPECT_FALSE(lines[0]->Held()) << "no owner was named";
  // A document cut short is refused: what was read of it goes again.
  CGModel* refused = NewDocument();
  Load(refused, bytes.substr(0, bytes.size() - 40));
  EXPECT_NE(ErrGet(kErrModel), 0);
  for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
}

TEST_F(CurveObjectsTest, DamagedCurveRecordsAreRefused) {
  CGModel* source = NewDocument();
  AddBezier(source);
  const double a[3] = {1, 1, 0}, b[3] = {4, 5, 0};
  MakeLineObject(a, b, 0);
  const std::string bytes = Save(source);
  // Every cut inside the objects' part is refused, and the model read into keeps
  // what it had.
  for (size_t cut = bytes.size() - 1; cut > bytes.size() - 400; cut -= 7) {
    CGModel* target = NewDocument();
    const double p[3] = {9, 9, 9};
    MakePointObject(p);
    Load(target, bytes.substr(0, cut));
    EXPECT_NE(ErrGet(kErrModel), 0) << cut;
    EXPECT_EQ(ChildrenOf<CPoints>(target->objectRoot).size(), 1u) << cut;
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
    std::erase(models, target);
    target->Delete();
  }
}

Picture RenderedPicture(CGRenderView* rv) { return RendererPicture(rv->RendererRecord()); }

TEST_F(CurveObjectsTest, CurvesLinesAndPointsAreDrawnWhereTheyProject) {
  CGModel* model = NewDocument();
  CBezier* arch = AddBezier(model);
  const double a[3] = {-2, -1.5, 0}, b[3] = {2, -1.5, 0};
  CLine* line = MakeLineObject(a, b, 0);
  const double at[3] = {0, -0.5, 0};
  CPoints* point = MakePointObject(at);
  ASSERT_NE(line, nullptr);
  ASSERT_NE(point, nullptr);
  auto* rv = static_cast<CGRenderView*>(model->renderViews[0]);
  rv->SetViewRenderStyle(RSTYLE_WIRE);
  rv->InvalidateObject(nullptr);
  model->RedrawModel();
  const Picture picture = RenderedPicture(rv);
  ASSERT_EQ(picture.width, kW);
  ASSERT_EQ(picture.height, kH);
  const uint32_t background = picture.At(2, 2);
  // Where each shape lands on the screen, through the conversions the objects answer.
  auto screenOf = [&](CGObj* o, double t, double* x, double* y) {
    double world[3], local[3];
    static_cast<CCurve*>(o)->PointAt(t, world);
    o->WorldToLocal(world, local);
    int16_t s[2];
    ASSERT_EQ(o->LocalToScreen(local, s), 1);
    *x = s[0];
    *y = s[1];
  };
  for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    double x, y;
    screenOf(arch, t, &x, &y);
    EXPECT_TRUE(InkNear(picture, x, y, 1, background)) << "curve at " << t << ": " << x << "," << y;
    screenOf(line, t, &x, &y);
    EXPECT_TRUE(InkNear(picture, x, y, 1, background)) << "line at " << t;
  }
  double x, y;
  screenOf(point, 0.0, &x, &y);
  EXPECT_TRUE(InkNear(picture, x + 2, y, 0, background)) << "the point's cross";
  // Inside the arch, away from every shape, nothing is drawn.
  screenOf(arch, 0.5, &x, &y);
  double lx, ly;
  screenOf(line, 0.5, &lx, &ly);
  EXPECT_FALSE(InkNear(picture, x, (y + ly) / 2 - 6, 2, background));
  // Arch and line are the colours of their object numbers: they differ.
  screenOf(line, 0.5, &x, &y);
  uint32_t lineInk = 0;
  for (int dy = -1; dy <= 1 && lineInk == 0; ++dy)
    if (picture.At(static_cast<int>(x), static_cast<int>(y) + dy) != background)
      lineInk = picture.At(static_cast<int>(x), static_cast<int>(y) + dy);
  EXPECT_NE(lineInk, 0u);
}

TEST_F(CurveObjectsTest, AHandleDragUndoesAndRedoesExactly) {
  CGModel* model = NewDocument();
  CBezier* arch = AddBezier(model);
  const std::string before = CurveBytes(arch);
  {
    CurveDataLock lock(arch->curveData);
    RecordCurveDataUndo(arch, DuplicateCurveData(*lock));
  }
  // The incoming handle of the middle joint moves; the outgoing one turns opposite,
  // keeping its length.
  const int32_t handle[2] = {kHandlePoint, 2};
  const double to[3] = {-1, 0, 0};
  arch->SetPoint(handle, to);
  const std::string after = CurveBytes(arch);
  ASSERT_NE(after, before);
  {
    const CurveData rec(MemHandleDref(arch->curveData));
    EXPECT_EQ(rec.Point(2)[0], -1.0);
    EXPECT_NEAR(rec.Point(4)[0], 1.0 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(rec.Point(4)[1], 1.0 + 1.0 / std::sqrt(2.0), 1e-12);
  }
  Journal* journal = CurrentJournal();
  UndoStep(journal);
  EXPECT_EQ(CurveBytes(arch), before);
  RedoStep(journal);
  EXPECT_EQ(CurveBytes(arch), after);
  UndoStep(journal);
  EXPECT_EQ(CurveBytes(arch), before);
}

TEST_F(CurveObjectsTest, WithTheBreakKeyTheOppositeHandleStaysAndTheJointBecomesACorner) {
  CGModel* model = NewDocument();
  CBezier* arch = AddBezier(model);
  gKeyB = 1;
  const int32_t handle[2] = {kHandlePoint, 4};
  const double to[3] = {1, 2, 0};
  arch->SetPoint(handle, to);
  const CurveData rec(MemHandleDref(arch->curveData));
  EXPECT_EQ(rec.Point(2)[0], -1.0);
  EXPECT_EQ(rec.Point(2)[1], 1.0);
  EXPECT_EQ(rec.Point(4)[1], 2.0);
  ASSERT_EQ(rec.CornerCount(), 1);
  // Back in parameter form: the middle joint's entry of the recomputed table.
  ASSERT_EQ(rec.JointFlag(), 1);
  EXPECT_DOUBLE_EQ(CornerParamAt(rec, 0), rec.JointTable()[1]);
  // Then, without the key, dragging the corner's handle turns nothing.
  gKeyB = 0;
  const double again[3] = {2, 2, 0};
  arch->SetPoint(handle, again);
  EXPECT_EQ(rec.Point(2)[0], -1.0);
}

TEST_F(CurveObjectsTest, ANewBezierIsOneCubicAtTheOrigin) {
  CGModel* model = NewDocument();
  (void)model;
  auto* curve = static_cast<CBezier*>(CreateByTag(kTagBezier));
  const CurveData rec(MemHandleDref(curve->curveData));
  EXPECT_EQ(rec.Count(), 4);
  EXPECT_EQ(rec.Degree(), 3);
  EXPECT_EQ(rec.Dimension(), 3);
  EXPECT_EQ(rec.CornerCount(), 0);
  const int32_t count[2] = {kAttr, kBezierAttrCount}, point[2] = {kAttr, kBezierAttrPoint};
  int32_t n = 0;
  EXPECT_EQ(curve->GetAttribute(count, &n, 0), 1);
  EXPECT_EQ(n, 4);
  double p[3] = {7, 7, 7};
  curve->GetAttribute(point, p, -1);
  EXPECT_EQ(p[0], 0.0);
  const int32_t five = 5;
  EXPECT_EQ(curve->SetAttribute(count, &five, 0), 1);
  EXPECT_EQ(rec.Count(), 4) << "the count is read-only";
  CObject* copy = curve->Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(static_cast<CBezier*>(copy)->curveData, curve->curveData);
  copy->Delete();
  curve->Delete();
}

TEST_F(CurveObjectsTest, MakeLineAndItsLengthAndTrims) {
  NewDocument();
  const double a[3] = {1, 1, 0}, b[3] = {4, 5, 0};
  CLine* line = MakeLineObject(a, b, 0);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->start[0], 0.0);
  EXPECT_EQ(line->end[0], 3.0);
  EXPECT_EQ(line->end[1], 4.0);
  EXPECT_EQ(line->localMatrix[12], 1.0);
  EXPECT_EQ(line->localMatrix[13], 1.0);
  const int32_t length[2] = {kAttr, kLineAttrLength};
  double l = 0;
  EXPECT_EQ(line->GetAttribute(length, &l, 0), 1);
  EXPECT_DOUBLE_EQ(l, 5.0);
  const double zero = 0.0;
  line->SetAttribute(length, &zero, 0);
  line->GetAttribute(length, &l, 0);
  EXPECT_NEAR(l, kLineMinLength, 1e-12);
  // The origin moves; the line stays where it is in the world.
  const double start[3] = {1, 1, 0};
  line->SetEndPoint(b);
  double w0[3], w1[3];
  line->PointAt(0, w0);
  line->PointAt(1, w1);
  const double by[3] = {1, 0, 0};
  line->MoveOriginBy(by);
  double v0[3], v1[3];
  line->PointAt(0, v0);
  line->PointAt(1, v1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(v0[k], w0[k], 1e-12);
    EXPECT_NEAR(v1[k], w1[k], 1e-12);
  }
  EXPECT_EQ(line->localMatrix[12], 2.0);
  (void)start;

  struct TrimCase {
    double t0, t1, t;
    double keep0, keep1;  // the part this line keeps, in the old parameter
    bool second;
  };
  const TrimCase cases[] = {{0.25, 0.75, 0.5, 0.0, 0.25, true}, {0.25, 0.75, 0.9, 0.25, 0.75, false},
                            {0.0, 0.5, 0.3, 0.5, 1.0, false}};
  for (const TrimCase& c : cases) {
    const double p[3] = {0, 0, 0}, q[3] = {4, 0, 0};
    CLine* trimmed = MakeLineObject(p, q, 0);
    CCurve* rest = trimmed->TrimBetween(c.t0, c.t1, c.t);
    double s[3], e[3];
    trimmed->PointAt(0, s);
    trimmed->PointAt(1, e);
    EXPECT_NEAR(s[0], 4 * c.keep0, 1e-12) << c.t;
    EXPECT_NEAR(e[0], 4 * c.keep1, 1e-12) << c.t;
    EXPECT_EQ(rest != nullptr, c.second) << c.t;
    if (rest != nullptr) {
      rest->PointAt(0, s);
      EXPECT_NEAR(s[0], 3.0, 1e-12);
    }
  }
  // A parallel line the other way does not append; one the same way does.
  const double p0[3] = {0, 3, 0}, p1[3] = {1, 3, 0}, p2[3] = {3, 3, 0}, p3[3] = {2, 3, 0}, p4[3] = {5, 3, 0};
  CLine* base = MakeLineObject(p0, p1, 0);
  EXPECT_EQ(base->Append(MakeLineObject(p2, p3, 0)), 0.0);
  EXPECT_DOUBLE_EQ(base->Append(MakeLineObject(p2, p4, 0)), 1.0 / 3.0);
  double e[3];
  base->PointAt(1, e);
  EXPECT_DOUBLE_EQ(e[0], 5.0);
  EXPECT_EQ(base->SplitAt(0.0), nullptr);
  EXPECT_EQ(base->SplitAt(1.0), nullptr);
}

TEST_F(CurveObjectsTest, APointIsItsFramesOrigin) {
  NewDocument();
  const double at[3] = {1, 2, 3};
  CPoints* point = MakePointObject(at);
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->localPoint[0], 0.0);
  double w[3];
  point->PointAt(0.7, w);
  EXPECT_EQ(w[2], 3.0);
  const double from[3] = {1, 2, 4};
  double nearest[3], t = 5;
  EXPECT_DOUBLE_EQ(point->ClosestPoint(from, nearest, &t), 1.0);
  EXPECT_EQ(t, 0.0);
  point->SetObjOpen(1);
  EXPECT_EQ(point->IsObjOpen(), 0);
  EXPECT_NE(point->linkFlags & kLinkConstruction, 0);
}

TEST_F(CurveObjectsTest, OldPointRecordsHaveNoCurveFields) {
  NewDocument();
  const double at[3] = {1, 2, 3};
  CPoints* point = MakePointObject(at);
  point->localPoint[1] = 0.5;
  // The record of an old document: the object record, then the point.
  const int32_t s = NewStream(kStreamMemory);
  SetOutputStream(s);
  ASSERT_EQ(WriteObjectRecord(point, 0), 0);
  // Less the property list, which came later.
  const int32_t props = NewStream(kStreamMemory);
  SetOutputStream(props);
  PropertyListWrite(point, 0);
  int32_t propBytes = 0;
  GetStreamData(props, &propBytes);
  ReleaseStream(props);
  SetOutputStream(s);
  SetStreamLength(s, GetStreamLength(s) - propBytes);
  SetStreamPosition(s, GetStreamLength(s));
  const int32_t one = 1;
  WriteLongs(&one, 1);
  WriteReals(point->localPoint, 3);
  SetOutputStream(-1);
  int32_t length = 0;
  const uint8_t* data = GetStreamData(s, &length);
  const std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  ReleaseStream(s);
  auto* read = CObject::New<CPoints>();
  const int32_t in = NewStream(kStreamMemory);
  MemHandle h = MemNewHandle(static_cast<int32_t>(bytes.size()));
  std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
  SetStreamBuffer(in, h);
  SetStreamLength(in, static_cast<int64_t>(bytes.size()));
  SetStreamAttribute(in, kStreamAttrVersion, 0x2022);
  SetCurrentStreamVersion(0x2022);
  SetInputStream(in);
  EXPECT_EQ(read->Read(0), 0);
  SetInputStream(-1);
  ReleaseStream(in);
  EXPECT_EQ(read->localPoint[1], 0.5);
  read->Delete();
}

TEST_F(CurveObjectsTest, ConversionsClampRefuseAndInvert) {
  CGModel* model = NewDocument();
  const double a[3] = {1, 1, 0}, b[3] = {4, 5, 0};
  CLine* line = MakeLineObject(a, b, 0);
  int16_t s[2] = {1, 1};
  const double far[3] = {1e6, -1e6, 0};
  ASSERT_EQ(line->LocalToScreen(far, s), 1);
  EXPECT_EQ(s[0], 27000);
  EXPECT_EQ(s[1], 27000) << "view y runs down the screen";
  // Behind the near limit in perspective: refused, the output untouched.
  const double behind[3] = {0, 0, 1e4};
  s[0] = s[1] = 7;
  EXPECT_EQ(line->LocalToScreen(behind, s), 0);
  EXPECT_EQ(s[0], 7);
  double m[16], n[16], product[16];
  line->GetLocalToWorldMatrix(m);
  line->GetWorldToLocalMatrix(n);
  MatMul4(m, n, product);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0 : 0.0, 1e-12);
  EXPECT_NE(m[12] * m[12] + m[13] * m[13], 0.0) << "the line sits away from the world origin";
  // Without a current view both matrices are the identity.
  CGLink* view = model->currentView;
  model->currentView = nullptr;
  EXPECT_EQ(line->GetLocalToWorldMatrix(m), 0);
  EXPECT_EQ(line->GetWorldToLocalMatrix(n), 0);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(m[i], i % 5 == 0 ? 1.0 : 0.0) << i;
    EXPECT_EQ(n[i], i % 5 == 0 ? 1.0 : 0.0) << i;
  }
  model->currentView = view;
  const double zeroPlane[4] = {0, 0, 0, 3};
  double out[4] = {1, 1, 1, 1};
  line->WorldPlaneToLocal(zeroPlane, out);
  for (double v : out) EXPECT_EQ(v, 0.0);
  // The plane z = 0 in world is z = 0 in the line's frame (a translation in x and y).
  const double plane[4] = {0, 0, 1, 0};
  line->WorldPlaneToLocal(plane, out);
  EXPECT_NEAR(out[2], 1.0, 1e-12);
  EXPECT_NEAR(out[3], 0.0, 1e-12);
  // A screen point goes back to the local point it came from (its depth dropped).
  const double local[3] = {3, 4, 0};
  ASSERT_EQ(line->LocalToScreen(local, s), 1);
  double r0[3], r1[3];
  ASSERT_EQ(line->ScreenToLocalRay(s, r0, r1), 1);
  double d[3], e[3], c[3];
  for (int k = 0; k < 3; ++k) d[k] = r1[k] - r0[k], e[k] = local[k] - r0[k];
  c[0] = d[1] * e[2] - d[2] * e[1];
  c[1] = d[2] * e[0] - d[0] * e[2];
  c[2] = d[0] * e[1] - d[1] * e[0];
  const double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  EXPECT_LT(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / dl, 0.05) << "the pick ray passes the point";
  (void)model;
}

TEST_F(CurveObjectsTest, PerspectiveMappingGoesBackAndForth) {
  NewDocument();
  Renderer* r = RdrGetCurrent();
  ASSERT_NE(r, nullptr);
  for (double z : {-100.0, 0.0, 250.0}) {
    double p[3] = {10, -20, z};
    const double s = PerspectivePoint(p);
    if (z == 0.0) {
      EXPECT_DOUBLE_EQ(s, 1.0);
      EXPECT_DOUBLE_EQ(p[0], 10 + r->centreX);
    }
    UnperspectivePoint(p);
    EXPECT_NEAR(p[0], 10, 1e-9);
    EXPECT_NEAR(p[1], -20, 1e-9);
    EXPECT_NEAR(p[2], z, 1e-9);
  }
  const int32_t parallel = r->parallel;
  r->parallel = 1;
  double p[3] = {1, 2, 3};
  EXPECT_EQ(PerspectivePoint(p), 0.0);
  EXPECT_DOUBLE_EQ(p[0], 1 + r->centreX);
  EXPECT_EQ(p[2], 3.0);
  r->parallel = parallel;
}

TEST_F(CurveObjectsTest, TheWordsMakeLinesAndPointsInTheCurrentModel) {
  CGModel* model = NewDocument();
  InstallCurveWords();
  SetScriptRegistrar(kRegistrarTools, &RegisterAppExternals);
  ASSERT_TRUE(StartInterpreter());
  ASSERT_NE(IntrprtSpaceNew(2000), 0);
  IntrprtSpaceSelect(1);
  const char text[] =
      "real a[3]; real b[3]; a[0] = 1.0; a[1] = 1.0; b[0] = 4.0; b[1] = 5.0;"
      "MakeConstrLine(a, b); DrawDLineObj(); DrawDLineObj(); MakePoint(b);";
  RunScriptText(text, static_cast<int32_t>(sizeof text - 1));
  EXPECT_FALSE(IntrprtErrorPending());
  IntrprtRelease();
  SetScriptRegistrar(kRegistrarTools, nullptr);
  RemoveCurveWords();
  const auto lines = ChildrenOf<CLine>(model->objectRoot);
  const auto points = ChildrenOf<CPoints>(model->objectRoot);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_NE(lines[0]->linkFlags & kLinkConstruction, 0);
  EXPECT_EQ(lines[0]->end[0], 3.0);
  EXPECT_EQ(lines[0]->end[1], 4.0);
  EXPECT_EQ(points[0]->localMatrix[12], 4.0);
}

TEST_F(CurveObjectsTest, WithoutTheCurveModuleConversionsAnswerNothing) {
  QuitCurveObjects();
  EXPECT_EQ(GetCurveServices(), nullptr);
  EXPECT_EQ(NewObjectForTag(kTagBezier), nullptr);
  StartCurveObjects();
  EXPECT_NE(BezierHandleScratch(), 0u);
}

// ---- Output to drivers, selection rectangles, undo of the words, the length text ----

// What each curve class sends to the current driver: the base's layer and colour,
// then its geometry; points and held curves send nothing, construction lines only
// with the export flag on.
TEST_F(CurveObjectsTest, EachCurveClassSendsItsGeometryToTheCurrentDriver) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  char layer[kLayerNameSize];
  FindLayerById(GetCurrentLayerId())->GetPlainName(layer);
  const std::string setLayer = std::string("SetLayer ") + layer;
  CBezier* arch = AddBezier(model);
  const double a[3] = {1, 1, 0}, b[3] = {4, 5, 0};
  CLine* line = MakeLineObject(a, b, 0);
  CLine* constr = MakeLineObject(a, b, 1);
  CPoints* point = MakePointObject(a);
  auto* material = dynamic_cast<CGMaterial*>(model->currentMaterial);
  ASSERT_NE(material, nullptr);
  // Without the render catalogs the material has no shader entry of its own yet.
  if (material->shader == nullptr) material->shader = CObject::New<ShaderEntry>(kSurfaceEntryDefault, false);
  material->shader->colour[0] = 1.0;
  material->shader->colour[1] = 0.5;
  material->shader->colour[2] = 1.0;
  line->SetMaterial(material);
  arch->SetMaterial(nullptr);

  struct Case {
    const char* what;
    CGObj* object;
    int32_t exportConstr;
    bool held;
    std::vector<std::string> calls;
  };
  const std::string colour = "SetColor 1 0.5 1";
  const Case cases[] = {
      {"bezier", arch, 0, false, {setLayer, "BezierCurve 7 -2 -1 0"}},
      {"held bezier", arch, 0, true, {}},
      {"line", line, 0, false, {setLayer, colour, "MoveTo 0 0 0", "LineTo 3 4 0"}},
      {"held line", line, 0, true, {}},
      {"construction line", constr, 0, false, {}},
      {"exported construction line", constr, 1, false, {setLayer, colour, "MoveTo 0 0 0", "LineTo 3 4 0"}},
      {"held exported construction line", constr, 1, true, {setLayer, colour, "MoveTo 0 0 0", "LineTo 3 4 0"}},
      {"point", point, 1, false, {}},
  };
  constr->SetMaterial(material);
  for (const Case& c : cases) {
    recording::Install();
    SetExportConstruction(c.exportConstr);
    c.object->linkFlags = c.held ? c.object->linkFlags | kLinkInternal : c.object->linkFlags & ~kLinkInternal;
    c.object->SetDrawStyle(0);
    c.object->linkFlags &= ~kLinkInternal;
    EXPECT_EQ(recording::gLog, c.calls) << c.what;
  }
  // Without a current table nothing is sent and nothing breaks.
  ResetDriverTables();
  line->SetDrawStyle(0);
  SetExportConstruction(0);
}

// A selection rectangle takes the control points of an open curve that project
// inside it, edges included; closed curves and points take nothing.
TEST_F(CurveObjectsTest, ARectangleTakesTheControlPointsInsideIt) {
  CGModel* model = NewDocument();
  CGSelect* selection = ModelSelection(model);
  ASSERT_NE(selection, nullptr);
  const double a[3] = {-2, -1, 0}, b[3] = {2, 1, 0};
  CLine* line = MakeLineObject(a, b, 0);
  int16_t s[2], e[2];
  ASSERT_TRUE(line->LocalToScreen(line->start, s) != 0);
  ASSERT_TRUE(line->LocalToScreen(line->end, e) != 0);
  ASSERT_NE(s[0], e[0]);
  const int32_t onStart[4] = {s[0], s[1], s[0], s[1]};
  const int32_t both[4] = {std::min(s[0], e[0]), std::min(s[1], e[1]), std::max(s[0], e[0]), std::max(s[1], e[1])};
  const int32_t beside[4] = {s[0] + 1, s[1] + 1, s[0] + 1, s[1] + 1};

  EXPECT_EQ(line->HitObject(onStart), 0) << "a closed line takes nothing";
  line->open = 1;
  EXPECT_EQ(line->HitObject(beside), 0);
  EXPECT_EQ(line->HitObject(onStart), 1);
  EXPECT_EQ(line->currentHandle[0], kHandlePoint);
  EXPECT_EQ(line->currentHandle[1], 0);
  EXPECT_EQ(selection->CountSelectedParts(line), 1);
  selection->DeselectAll();
  EXPECT_EQ(line->HitObject(both), 1);
  EXPECT_EQ(line->currentHandle[1], 1);
  EXPECT_EQ(selection->CountSelectedParts(line), 2);
  selection->DeselectAll();

  // The arch's joints are points 0, 3 and 6; its handles are never taken.
  CBezier* arch = AddBezier(model);
  arch->open = 1;
  const int32_t all[4] = {-32768, -32768, 32767, 32767};
  EXPECT_EQ(arch->HitObject(all), 1);
  EXPECT_EQ(selection->CountSelectedParts(arch), 3);
  EXPECT_EQ(arch->currentHandle[1], 6);
  selection->DeselectAll();

  CPoints* point = MakePointObject(a);
  point->SetObjOpen(1);
  EXPECT_EQ(point->HitObject(all), 0);
}

// Each word is one undo step: undo takes the new object away, redo brings it back,
// and the document reads the same bytes as before and after.
TEST_F(CurveObjectsTest, TheWordsObjectsUndoAndRedoByteForByte) {
  CGModel* model = NewDocument();
  EnsureCurrentLayer(model);
  const std::string before = Save(model);
  InstallCurveWords();
  SetScriptRegistrar(kRegistrarTools, &RegisterAppExternals);
  ASSERT_TRUE(StartInterpreter());
  ASSERT_NE(IntrprtSpaceNew(2000), 0);
  IntrprtSpaceSelect(1);
  const char text[] =
      "real a[3]; real b[3]; a[0] = 1.0; a[1] = 1.0; b[0] = 4.0; b[1] = 5.0;"
      "MakeLine(a, b); MakeConstrLine(b, a); MakePoint(b);";
  RunScriptText(text, static_cast<int32_t>(sizeof text - 1));
  EXPECT_FALSE(IntrprtErrorPending());
  IntrprtRelease();
  SetScriptRegistrar(kRegistrarTools, nullptr);
  RemoveCurveWords();
  const std::string after = Save(model);
  ASSERT_EQ(ChildrenOf<CGObj>(model->objectRoot).size(), 3u);

  Journal* journal = CurrentJournal();
  UndoStep(journal);
  EXPECT_EQ(ChildrenOf<CPoints>(model->objectRoot).size(), 0u);
  UndoStep(journal);
  UndoStep(journal);
  EXPECT_EQ(ChildrenOf<CGObj>(model->objectRoot).size(), 0u);
  EXPECT_TRUE(Save(model) == before);
  for (int i = 0; i < 3; ++i) RedoStep(journal);
  EXPECT_EQ(ChildrenOf<CGObj>(model->objectRoot).size(), 3u);
  EXPECT_TRUE(Save(model) == after);
}

// The length attribute is text in the model's ruler units with the "dispPrec" digits.
TEST_F(CurveObjectsTest, TheBezierLengthReadsInRulerUnits) {
  CGModel* model = NewDocument();
  auto* curve = static_cast<CBezier*>(CreateByTag(kTagBezier));
  curve->Attach(model->objectRoot, kAttachLast);
  {
    const CurveData rec(MemHandleDref(curve->curveData));
    for (int i = 0; i < 4; ++i) rec.Point(i)[0] = i;  // a straight cubic of length 3
  }
  static int32_t precision = 0;
  ModelHostOps host{};
  host.preferenceInt = [](const char* name, int32_t* out) -> int32_t {
    if (std::strcmp(name, "dispPrec") != 0 || precision == 0) return 0;
    *out = precision;
    return 1;
  };
  const ModelHostOps* previous = SetModelHostOps(&host);
  struct Case {
    int32_t unitCode;
    double a, b;
    int32_t digits;
    const char* text;
  };
  const Case cases[] = {
      {3, 1, 1, 0, "3.000000"},  // inches, 6 digits without the preference
      {8, 1, 1, 2, "76.20"},     // millimetres
      {8, 2, 1, 1, "38.1"},      // half scale
      {3, 1, 1, 40, "3.0000000000000000"},  // at most 16 digits
      {3, 0, 1, 1, "3.0"},       // a zero ratio falls back to plain units
  };
  const int32_t key[2] = {kAttr, kBezierAttrLength};
  for (const Case& c : cases) {
    model->ruler.unitCode = c.unitCode;
    model->ruler.a = c.a;
    model->ruler.b = c.b;
    precision = c.digits;
    char text[kRulerTextSize] = {};
    EXPECT_EQ(curve->GetAttribute(key, text, 0), 1);
    EXPECT_STREQ(text, c.text) << c.unitCode << " " << c.digits;
  }
  SetModelHostOps(previous);
  model->ruler = ModelRuler{};
}

}  // namespace
