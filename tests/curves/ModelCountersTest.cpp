// The model's counters (objects, polygons, Bezier patches) from scripts, the
// parameter range test, and the two hand-overs the model asks of the curves:
// children moved to another object and a held curve replaced with its owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/GrowArray.h"
#include "curves/CArc.h"
#include "curves/CLine.h"
#include "curves/CurveWords.h"
#include "model/services/CurveServices.h"
#include "model/words/GeometryWordList.h"
#include "model/words/ToolWordList.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

// An object that stands for a polygon-based object or a patch surface (which is one
// too) holding polygons and patches.
class Counted : public CGObj {
 public:
  TypeTag GetTag() const override { return tag; }
  void ReplaceProfileCurve(CGObj* old, CGObj* replacement) override {
    replacedOld = old;
    replacedNew = replacement;
  }
  TypeTag tag = MakeTag("CSRF");
  int32_t polygons = 0, patches = 0;
  CGObj* replacedOld = nullptr;
  CGObj* replacedNew = nullptr;
};

int32_t PolygonsOf(CGObj* o) { return static_cast<Counted*>(o)->polygons; }
int32_t PatchesOf(CGObj* o) { return static_cast<Counted*>(o)->patches; }
const ObjectCountOps kCounts = {&PolygonsOf, &PatchesOf};

class ModelCountersTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    if (HasFatalFailure()) return;
    StartArcModule();
    model = NewDocument();
    previous = SetObjectCountOps(&kCounts);
  }
  void TearDown() override {
    SetObjectCountOps(previous);
    DeleteDocuments();
    QuitArcModule();
    CurveDocumentTest::TearDown();
  }
  Counted* Add(TNode* parent, TypeTag tag, int32_t polygons, int32_t patches = 0) {
    auto* o = CObject::New<Counted>();
    o->InitGeoObj(nullptr);
    o->Attach(parent, kAttachLast);
    o->tag = tag;
    o->polygons = polygons;
    o->patches = patches;
    return o;
  }
  // The number of circles the script made.
  int32_t RunWords(const std::string& text) {
    InstallCurveWords();
    SetScriptRegistrar(kRegistrarSceneModel, &RegisterGeometryWords);
    SetScriptRegistrar(kRegistrarTools, &RegisterAppExternals);
    EXPECT_TRUE(StartInterpreter());
    EXPECT_NE(IntrprtSpaceNew(4000), 0);
    IntrprtSpaceSelect(1);
    RunScriptText(text.c_str(), static_cast<int32_t>(text.size()));
    EXPECT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode();
    IntrprtRelease();
    SetScriptRegistrar(kRegistrarTools, nullptr);
    SetScriptRegistrar(kRegistrarSceneModel, nullptr);
    RemoveCurveWords();
    int32_t circles = 0;
    for (TNode* c = model->objectRoot->firstChild; IsNodeLink(c); c = c->next)
      if (dynamic_cast<CArc*>(c) != nullptr) ++circles;
    return circles;
  }
  CGModel* model = nullptr;
  const ObjectCountOps* previous = nullptr;
};

TEST_F(ModelCountersTest, TheCountWordsWalkTheWholeTreeByClass) {
  const TypeTag poly = MakeTag("CSRF"), patches = MakeTag("SURF");
  EXPECT_EQ(ArcModelPolyCount(), 0);
  EXPECT_EQ(ArcModelPatchCount(), 0);
  // root: a polygon object (3 polygons) holding a patch surface (7 polygons, 2
  // patches) holding a polygon object (5); a patch surface (1, 4); a line, which
  // counts only as an object.
  Counted* outer = Add(model->objectRoot, poly, 3);
  Counted* inner = Add(outer, patches, 7, 2);
  Add(inner, poly, 5);
  Add(model->objectRoot, patches, 1, 4);
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  ASSERT_NE(MakeLineObject(a, b, 0), nullptr);
  EXPECT_EQ(ArcModelPolyCount(), 16);
  EXPECT_EQ(ArcModelPatchCount(), 6);
  const CurveServices* curves = GetCurveServices();
  ASSERT_NE(curves, nullptr);
  ASSERT_NE(curves->getPolyCount, nullptr);
  ASSERT_NE(curves->getPatchCount, nullptr);
  EXPECT_EQ(curves->getPolyCount(), 16);
  EXPECT_EQ(curves->getPatchCount(), 6);
  // Each word that answers as counted by hand makes a circle (the objects are
  // counted first, before a circle adds to them).
  EXPECT_EQ(RunWords("real c[3]; real p[3]; real n[3]; void test() { n[2] = 1.0; p[0] = 1.0; "
                     "if (GetObjCount() == 5) { MakeCtrCircle(c, p, n); } "
                     "if (GetPolyCount() == 16) { MakeCtrCircle(c, p, n); } "
                     "if (GetPatchCount() == 6) { MakeCtrCircle(c, p, n); } } test();"),
            3);
  // Without the surfaces' counts nothing is counted.
  SetObjectCountOps(nullptr);
  EXPECT_EQ(ArcModelPolyCount(), 0);
  EXPECT_EQ(ArcModelPatchCount(), 0);
}

TEST_F(ModelCountersTest, AParameterIsOutsideOnlyBeyondTheEnds) {
  struct Case {
    double t;
    bool outside;
  };
  for (const Case& c : {Case{0.0, false}, Case{1.0, false}, Case{0.5, false}, Case{-0.1, true}, Case{1.1, true}})
    EXPECT_EQ(IsParamOutside(c.t), c.outside) << c.t;
}

TEST_F(ModelCountersTest, ChildrenMoveInTheirOrderAndHeldCurvesStay) {
  const CurveServices* curves = GetCurveServices();
  ASSERT_NE(curves->moveChildObjects, nullptr);
  Counted* from = Add(model->objectRoot, MakeTag("CSRF"), 0);
  Counted* to = Add(model->objectRoot, MakeTag("CSRF"), 0);
  Counted* first = Add(from, MakeTag("CSRF"), 1);
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  CLine* held = MakeLineObject(a, b, 0);
  held->Detach(nullptr, nullptr);
  held->Attach(from, kAttachLast);
  held->linkFlags |= kLinkInternal;
  Counted* second = Add(from, MakeTag("CSRF"), 2);
  Counted* already = Add(to, MakeTag("CSRF"), 3);
  curves->moveChildObjects(from, to);
  std::vector<TNode*> moved;
  for (TNode* c = to->firstChild; IsNodeLink(c); c = c->next) moved.push_back(c);
  EXPECT_EQ(moved, (std::vector<TNode*>{first, second, already}));
  EXPECT_EQ(from->firstChild, held);
  EXPECT_FALSE(IsNodeLink(held->next));
  // Into one of its own children nothing is moved: the tree keeps no loop.
  curves->moveChildObjects(to, first);
  EXPECT_EQ(first->parent, to);
  EXPECT_EQ(second->parent, first);
}

TEST_F(ModelCountersTest, AHeldProfileIsHandedToItsOwner) {
  const CurveServices* curves = GetCurveServices();
  ASSERT_NE(curves->replaceOwnedCurve, nullptr);
  Counted* owner = Add(model->objectRoot, MakeTag("CSRF"), 0);
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  CLine* old = MakeLineObject(a, b, 0);
  CLine* fresh = MakeLineObject(b, a, 0);
  // A free curve has no owner to hand it to.
  curves->replaceOwnedCurve(old, fresh);
  EXPECT_EQ(owner->replacedOld, nullptr);
  EXPECT_EQ(fresh->curveFlags & kCurveShapeChanged, 0);
  old->linkFlags |= kLinkInternal | kLinkFixed;
  old->curveOwner = owner;
  curves->replaceOwnedCurve(old, fresh);
  EXPECT_EQ(owner->replacedOld, old);
  EXPECT_EQ(owner->replacedNew, fresh);
  EXPECT_EQ(old->linkFlags & (kLinkInternal | kLinkFixed), 0);
  EXPECT_NE(fresh->curveFlags & kCurveShapeChanged, 0);
  old->curveOwner = nullptr;
}

TEST_F(ModelCountersTest, HeldObjectsLeaveAPointerList) {
  EXPECT_FALSE(RemoveMarkedEntries(nullptr));
  GrowArray* list = NewGrowArray(sizeof(CObject*), 2);
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(RemoveMarkedEntries(list));
  // Held ones side by side and one at the end: a place filled from the end
  // is looked at again.
  std::vector<Counted*> objects;
  const bool held[] = {true, false, true, true, false, true};
  for (bool h : held) {
    Counted* o = Add(model->objectRoot, MakeTag("CSRF"), 0);
    if (h) o->linkFlags |= kLinkInternal;
    objects.push_back(o);
    const CObject* entry = o;
    ASSERT_EQ(ArrayAppend(list, &entry), 1);
  }
  EXPECT_TRUE(RemoveMarkedEntries(list));
  std::vector<CObject*> left;
  for (int32_t i = 0; i < list->count; ++i) left.push_back(*static_cast<CObject**>(ArrayElementPtr(list, i)));
  std::sort(left.begin(), left.end());
  std::vector<CObject*> expected{objects[1], objects[4]};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  // Nothing more to take.
  EXPECT_FALSE(RemoveMarkedEntries(list));
  EXPECT_EQ(list->count, 2);
  list->Delete();
}

}  // namespace
