// The selection, counting, visibility and object words run from scripts: counts by
// kind over the selection and the whole tree, masks, shown and hidden objects with
// undo restoring the document byte for byte, attaching by number, polygon culling
// and bounds, and the refusal of bad arguments.
#include <functional>
#include <string>

#include "core/Journal.h"
#include "model/CGSelect.h"
#include "model/SelectionWords.h"
#include "platform/korvath/Beeper.h"
#include "tests/model/WordTestSupport.h"

namespace {

const std::vector<ScriptWordSlot> kSlots = {
    {"SelectCount", "i", "i"},        {"SelectCountDown", "i", "i"},   {"CountAllSelectTypes", "", nullptr},
    {"LastSelectCount", "i", "i"},    {"SelectMask", "i,i", "i"},      {"ObjectCount", "i", "i"},
    {"CountAllObjectTypes", "", nullptr}, {"LastObjectCount", "i", "i"}, {"AttachObj", "i,i", nullptr},
    {"DisposeObj", "i", nullptr},     {"ShowAll", "", nullptr},        {"ShowSelected", "", nullptr},
    {"SetObjVisibility", "i,i", nullptr}, {"InvalObjects", "i", nullptr}, {"SetPolyCull", "i,i", nullptr},
    {"GetPolyCull", "pi,pi", nullptr}, {"GetObjBounds", "pr,i", nullptr}, {"WorldToIScreen", "pr,pi", "i"},
    {"DebugStop", "i", nullptr},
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

}  // namespace
