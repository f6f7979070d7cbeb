// The selection, counting, visibility and object words run from scripts: counts by
// kind over the selection and the whole tree, masks, shown and hidden objects with
// undo restoring the document byte for byte, attaching by number, polygon culling
// and bounds, and the refusal of bad arguments.
#include <algorithm>
#include <functional>
#include <string>

#include "core/Journal.h"
#include "model/editing/CGSelect.h"
#include "model/services/CurveServices.h"
#include "model/words/SelectionWords.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ObjectRegistry.h"
#include "tests/model/WordTestSupport.h"

namespace {

const std::vector<ScriptWordSlot> kSlots = {
    {"SelectCount", "i", "i"},        {"SelectCountDown", "i", "i"},   {"CountAllSelectTypes", "", nullptr},
    {"LastSelectCount", "i", "i"},    {"SelectMask", "i,i", "i"},      {"ObjectCount", "i", "i"},
    {"CountAllObjectTypes", "", nullptr}, {"LastObjectCount", "i", "i"}, {"AttachObj", "i,i", nullptr},
    {"DisposeObj", "i", nullptr},     {"ShowAll", "", nullptr},        {"ShowSelected", "", nullptr},
    {"SetObjVisibility", "i,i", nullptr}, {"InvalObjects", "i", nullptr}, {"SetPolyCull", "i,i", nullptr},
    {"GetPolyCull", "pi,pi", nullptr}, {"GetObjBounds", "pr,i", nullptr}, {"WorldToIScreen", "pr,pi", "i"},
    {"DebugStop", "i", nullptr},     {"DisposeObject", "i", nullptr}, {"SelectRect", "pi", nullptr},
};

class SelectionWordsTest : public WordTest {
 protected:
  void SetUp() override {
    WordTest::SetUp();
    Register(MakeTag("SURF"), &MakeTestObj<MakeTag("SURF")>);
    Register(MakeTag("LATH"), &MakeTestObj<MakeTag("LATH")>);
    CGObj* root = model->objectRoot;
    line = Add(root, "line");
    child = Add(line, "child");
    grandchild = Add(child, "grandchild");
    patch = Obj(MakeTag("SURF"), root, "patch");
    lathe = Obj(MakeTag("LATH"), root, "lathe");
    hidden = Add(root, "hidden");
    hidden->visible &= ~kObjVisible;
    mesh = Obj(MakeTag("MESH"), root, "mesh");
    for (CGObj* o : {line, patch, lathe, hidden}) o->visible |= o == hidden ? 0 : kObjVisible;
    for (CGObj* o : {child, grandchild, mesh}) o->visible |= kObjVisible;
    StartWords(kSlots);
  }
  void SelectAll() {
    for (CGObj* o : {line, patch, lathe, hidden}) model->selection->AddObj(o, 1);
  }
  static std::string N(const CGObj* o) { return std::to_string(o->objNumber); }
  CGObj* line = nullptr;
  CGObj* child = nullptr;
  CGObj* grandchild = nullptr;
  CGObj* patch = nullptr;
  CGObj* lathe = nullptr;
  CGObj* hidden = nullptr;
  CGObj* mesh = nullptr;
};

TEST_F(SelectionWordsTest, CountsBySelectionAndByTree) {
  SelectAll();
  ExpectPrinted({
      {"Print(SelectCount(0 - 1)); Print(SelectCount(1)); Print(SelectCount(2)); Print(SelectCount(5));",
       "4\r\n2\r\n2\r\n1\r\n"},
      // Polylines and plain patches only; generated surfaces are not.
      {"Print(SelectCount(7)); Print(SelectCount(10)); Print(SelectCount(14));", "1\r\n2\r\n1\r\n"},
      {"Print(SelectCount(0) + SelectCount(6) + SelectCount(8) + SelectCount(17) + SelectCount(31));", "0\r\n"},
      // The line's chain of first children counts too.
      {"Print(SelectCountDown(1)); Print(SelectCountDown(0 - 1));", "4\r\n6\r\n"},
      // The tree: patch surfaces only (the mesh is none), hidden, and selected (the
      // selection marks the descendants of a selected object too).
      {"Print(ObjectCount(0 - 1)); Print(ObjectCount(2)); Print(ObjectCount(5)); Print(ObjectCount(6));",
       "7\r\n2\r\n1\r\n6\r\n"},
      {"CountAllSelectTypes(); Print(LastSelectCount(1)); Print(LastSelectCount(29));"
       "Print(LastSelectCount(0 - 1)); CountAllObjectTypes(); Print(LastObjectCount(5));"
       "Print(LastObjectCount(29));",
       "2\r\n-1\r\n-1\r\n1\r\n-1\r\n"},
  });
}

TEST_F(SelectionWordsTest, CamerasAreCountedByTheirShownFlagThroughTheKindTable) {
  SelectAll();
  EXPECT_EQ(Run("Print(SelectCount(16)); Print(ObjectCount(16));").output, "0\r\n0\r\n");
  static CGObj* shownCamera = nullptr;
  shownCamera = patch;
  const SelectionKindOps kinds{[](CGObj* o) { return o == shownCamera ? 1 : -1; }, nullptr, nullptr, nullptr,
                               nullptr};
  const SelectionKindOps* old = SetSelectionKindOps(&kinds);
  EXPECT_EQ(Run("Print(SelectCount(16)); Print(ObjectCount(16));").output, "1\r\n1\r\n");
  SetSelectionKindOps(old);
}

TEST_F(SelectionWordsTest, MasksKeepTheMatchingOrTheOtherObjects) {
  struct Case {
    int32_t kind, flag;
    int32_t stayed;
  } cases[] = {
      {4, 1, 2},   // curves stay, the surfaces go
      {4, 0, 2},   // the surfaces stay
      {5, 1, 2},   // surfaces
      {10, 0, 0},  // every object here lacks a surface form
      {11, 1, 0},  // any other kind: nothing stays selected and 0 is answered
      {99, 1, 0},
  };
  for (const Case& c : cases) {
    model->selection->DeselectAll();
    SelectAll();
    const WordOutcome out = Run("Print(SelectMask(" + std::to_string(c.kind) + ", " + std::to_string(c.flag) +
                                ")); Print(SelectCount(0 - 1));");
    const int32_t remaining = c.kind <= 10 ? c.stayed : 4;
    EXPECT_EQ(out.output, std::to_string(c.stayed) + "\r\n" + std::to_string(remaining) + "\r\n")
        << c.kind << " " << c.flag;
  }
}

TEST_F(SelectionWordsTest, VisibilityAndAttachmentUndoByteForByte) {
  CGObj* loose = Obj(MakeTag("LINE"), nullptr, "loose");
  model->RegisterObject(loose);
  line->linkFlags |= kLinkConstruction;
  struct Case {
    std::string text;
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"ShowAll();", [&] { EXPECT_EQ(hidden->GetVisible(), 1); }},
      {"SetObjVisibility(17, 0);", [&] { EXPECT_EQ(line->GetVisible(), 0); }},
      {"AttachObj(" + N(loose) + ", " + N(mesh) + ");", [&] { EXPECT_EQ(loose->parent, mesh); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string before = Document();
    const WordOutcome out = Run(c.text);
    ASSERT_EQ(out.error, 0);
    c.check();
    ExpectUndoRedo(before);
  }
}

TEST_F(SelectionWordsTest, CullingBitsAndBoundsOfTheSelection) {
  WordOutcome out = Run("long a[1]; long b[1]; GetPolyCull(a, b); Print(a[0]);");
  EXPECT_EQ(out.output, "-1\r\n");
  model->selection->AddObj(patch, 1);
  const double box[6] = {-1, -2, -3, 1, 2, 3};
  std::copy(box, box + 6, patch->bounds);
  out = Run("long a[1]; long b[1]; real box[6]; SetPolyCull(0, 7); GetPolyCull(a, b); Print(a[0]); Print(b[0]);"
            "GetObjBounds(box, 0); Print(box[1]); Print(box[5]);");
  EXPECT_EQ(out.error, 0);
  EXPECT_EQ(out.output, "0\r\n1\r\n-2.000000\r\n3.000000\r\n");
  EXPECT_EQ(patch->renderLevel & 0x30000, 0x20000);
}

TEST_F(SelectionWordsTest, BadArgumentsAnswerAScriptErrorAndChangeNothing) {
  const std::string before = Document();
  ExpectRefused({
      "AttachObj(99999, 0); Print(1);",
      "AttachObj(4999, 0); Print(1);",
      // An object under its own descendant would make the tree a loop.
      "AttachObj(" + N(line) + ", " + N(grandchild) + "); Print(1);",
      "DisposeObj(0 - 5 + 99999); Print(1);",
      "long b[1]; long a[1]; GetPolyCull(b, a); real box[3]; GetObjBounds(box, 0); Print(1);",
      "real p[3]; real s[2]; Print(WorldToIScreen(p, s));",
  });
  EXPECT_EQ(Document(), before);
  EXPECT_EQ(line->parent, model->objectRoot);
  // Fixed objects are never disposed of.
  child->linkFlags |= kLinkFixed;
  const std::string fixedBefore = Document();
  const int32_t beeps = pBeeperCount();
  const WordOutcome out = Run("DisposeObj(" + N(child) + "); Print(1);");
  EXPECT_EQ(out.output, "1\r\n");
  EXPECT_EQ(pBeeperCount(), beeps + 1);
  EXPECT_EQ(child->parent, line);
  EXPECT_EQ(Document(), fixedBefore);
  // Another object goes with its subtree, out of the selection first.
  model->selection->AddObj(grandchild, 1);
  const int32_t number = line->objNumber;
  child->linkFlags &= ~kLinkFixed;
  EXPECT_EQ(Run("DisposeObj(" + N(line) + "); Print(SelectCount(0 - 1));").output, "0\r\n");
  EXPECT_EQ(model->LookupObject(number), nullptr);
  EXPECT_EQ(model->objectRoot->firstChild, patch);
}

// DisposeObject takes a registry id. An object of the tree leaves it as one undo
// step (never freed while the step could bring it back); anything else is refused.
TEST_F(SelectionWordsTest, DisposeObjectRemovesATreeObjectWithUndoAndRefusesTheRest) {
  auto id = [](const void* o) { return std::to_string(::RegisterObject(o)); };
  model->selection->AddObj(line, 1);
  model->selection->AddObj(grandchild, 1);
  model->currentObject = child;
  const std::string before = Document();
  EXPECT_EQ(Run("DisposeObject(" + id(line) + "); Print(SelectCount(0 - 1));").output, "0\r\n");
  EXPECT_EQ(line->parent, nullptr);
  EXPECT_EQ(model->objectRoot->firstChild, patch);
  EXPECT_EQ(model->currentObject, model->objectRoot);
  EXPECT_TRUE(ValidObjectPtr(grandchild));  // kept by the step, not freed
  ExpectUndoRedo(before);
  EXPECT_EQ(line->parent, model->objectRoot);
  EXPECT_EQ(grandchild->parent, child);

  EXPECT_EQ(Run("DisposeObject(0); Print(1);").output, "1\r\n");
  CGObj* loose = Obj(MakeTag("LINE"), nullptr, "loose");
  ExpectRefused({
      "DisposeObject(123456789); Print(1);",
      "DisposeObject(" + id(model) + "); Print(1);",
      "DisposeObject(" + id(model->materialGroup) + "); Print(1);",
      "DisposeObject(" + id(loose) + "); Print(1);",
  });
  loose->Delete();
  // The root and the fixed objects stay, with a beep.
  child->linkFlags |= kLinkFixed;
  const std::string kept = Document();
  for (const CGObj* o : {static_cast<const CGObj*>(model->objectRoot), static_cast<const CGObj*>(child)}) {
    const int32_t beeps = pBeeperCount();
    EXPECT_EQ(Run("DisposeObject(" + id(o) + "); Print(1);").output, "1\r\n");
    EXPECT_EQ(pBeeperCount(), beeps + 1);
  }
  EXPECT_EQ(Document(), kept);
  EXPECT_FALSE(CanUndo());
}

// SelectRect: objects wholly inside the rectangle (either corner order) are selected,
// partly inside only their points when open; hidden subtrees and curves held by
// another object are passed over, except trim curves.
TEST_F(SelectionWordsTest, SelectRectSelectsWhatLiesWhollyInside) {
  struct Place {
    CGObj* o;
    int32_t rect[4];
  };
  CGObj* trim = Add(patch, "trim");
  CGObj* profile = Add(patch, "profile");
  trim->linkFlags |= kLinkInternal;
  profile->linkFlags |= kLinkInternal;
  trim->visible |= kObjVisible;
  profile->visible |= kObjVisible;
  CGObj* underHidden = Add(hidden, "under hidden");
  underHidden->visible |= kObjVisible;
  static CGObj* trimCurve = nullptr;
  trimCurve = trim;
  CurveServices roles{};
  roles.ownerRole = [](const CGObj* o) { return o == trimCurve ? 2048 : 0; };
  const CurveServices* old = SetCurveServices(&roles);
  const Place places[] = {
      {line, {20, 20, 40, 40}},     {child, {30, 30, 35, 35}},   {grandchild, {5, 5, 30, 30}},
      {patch, {50, 50, 150, 150}},  {lathe, {200, 200, 210, 210}}, {hidden, {20, 20, 30, 30}},
      {underHidden, {20, 20, 30, 30}}, {mesh, {10, 10, 100, 100}},  {trim, {60, 60, 70, 70}},
      {profile, {60, 60, 70, 70}},
  };
  for (const Place& p : places) p.o->SetScreenRect(p.rect);
  struct Case {
    const char* corners;
    std::vector<CGObj*> selected;
  };
  const std::vector<Case> cases = {
      // A selected object takes the place of its selected descendants.
      {"r[0] = 10; r[1] = 10; r[2] = 100; r[3] = 100;", {line, mesh, trim}},
      {"r[0] = 100; r[1] = 100; r[2] = 10; r[3] = 10;", {line, mesh, trim}},
      {"r[0] = 28; r[1] = 28; r[2] = 36; r[3] = 36;", {child}},
      {"r[0] = 0; r[1] = 0; r[2] = 300; r[3] = 300;", {line, patch, lathe, mesh}},
      {"r[0] = 1000; r[1] = 1000; r[2] = 2000; r[3] = 2000;", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corners);
    model->selection->DeselectAll();
    ASSERT_EQ(Run(std::string("long r[4]; ") + c.corners + " SelectRect(r);").error, 0);
    std::vector<CGObj*> got;
    model->selection->ForEachSelected([](CGObj* o, void* u) { static_cast<std::vector<CGObj*>*>(u)->push_back(o); },
                                      &got);
    std::sort(got.begin(), got.end());
    std::vector<CGObj*> want = c.selected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
  // An open held curve is the user's to pick.
  profile->SetObjOpen(1);
  model->selection->DeselectAll();
  Run("long r[4]; r[0] = 55; r[1] = 55; r[2] = 75; r[3] = 75; SelectRect(r);");
  int32_t n = 0;
  model->selection->ForEachSelected([](CGObj* o, void* u) { *static_cast<int32_t*>(u) += o != nullptr; }, &n);
  EXPECT_EQ(n, 2);
  SetCurveServices(old);
  ExpectRefused({"long r[4]; r[2] = 100000; SelectRect(r); Print(1);", "long r[2]; SelectRect(r); Print(1);"});
}

}  // namespace
