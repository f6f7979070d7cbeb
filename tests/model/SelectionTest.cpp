// The selection of a document model: selecting and toggling, the entry store and
// its limits, a drag with its undo and redo, the published selection matrix,
// deleting with undo, statistics by kind, and documents with a selection.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/BlockUndo.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/services/EditHooks.h"
#include "model/document/LinkNote.h"
#include "model/ModelErrors.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "render/CGRenderView.h"
#include "tests/model/DocumentBytes.h"
#include "tests/model/ModelTestSupport.h"

namespace {

// Drives the selection of a document model through a googletest fixture and checks it against
// object flags, matrices, part points and saved document bytes. SetUp builds a fresh model and
// makers that hand out PlainObj, a minimal object with four points; tests hang such objects under
// the root, select them, edit and compare. Edits with an undo step land in the journal, which
// UndoStep, RedoStep and ClearJournal then work on. Strings, selection state, errors and link
// notes are shared between tests, so whatever a test changes there has to be put back or reset.
class PlainObj : public CGObj {
 public:
  explicit PlainObj(TypeTag t) : tag(t) {}
  TypeTag GetTag() const override { return tag; }
  CObject* Clone() const override { return CloneObjAs(*this); }
  // A part is a point of its own, so part edits can be undone.
  void GetPoint(const int32_t* part, double* out) override { std::memcpy(out, points[part[1] % 4], 24); }
  // A part is a pair of kind and id, and the id wraps onto the four points, so id 126 lands on
  // point 2. That lets the capacity test select hundreds of parts without running past the array.
  // The 24 bytes are three doubles.
  void SetPoint(const int32_t* part, const double* p) override { std::memcpy(points[part[1] % 4], p, 24); }
  void TransformPoint(const int32_t* part, const double* m) override {
    double* p = points[part[1] % 4];
    double out[3];
    // The point is a row vector: rows 0 to 2 of the matrix turn it and elements 12 to 14 move it.
    // The result goes through out because each component reads all three old ones; writing into p
    // directly would feed a changed x into y and z.
    for (int k = 0; k < 3; ++k) out[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
    std::memcpy(p, out, sizeof out);
  }
  // Hit h names the neighbour (kind 2, part + h) of the selected part.
  int32_t HitNeighbourPoint(int32_t hit, const int32_t* part, int32_t* out) override {
    // Hit 0 means no neighbour, and out is left untouched. With part id 1 selected, hit 1 answers
    // kind 2, id 2.
    if (hit == 0) return 0;
    out[0] = 2;
    out[1] = part[1] + hit;
    return 1;
  }
  TypeTag tag;
  // Tests rely on these start values: part 1 begins at y = 5, which the part drag expects to
  // become 15 and then 5 again.
  double points[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0, 0, 0}};
};

constexpr TypeTag kSelectionLine = MakeTag("LINE");

// Fixture holding one initialised model per test. The selection pointer is a cached copy of
// model->selection and must be read again after any edit that installs another selection.
class SelectionTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    gTestStrings[kModelNameString] = "Untitled";
    gTestStrings[kObjectRootNameString] = "World";
    gTestStrings[kFirstViewNameString] = "Main";
    gTestStrings[kViewNameString] = "View ";
    // The text put between a duplicate's base name and its number, both spaces included: "Ball"
    // gives "Ball copy 1". The duplicate test compares against exactly this string.
    gTestStrings[175] = " copy ";
    gTestStrings[kClipboardGroupString] = "Clipboard group";
    ResetSelectionState();
    StartModel();
    StartRenderViews();
    // The makers are registered before the model is initialised, so the tags are known by the time
    // anything asks for an object.
    RegisterMakers();
    model = CObject::New<CGModel>();
    // A failure here returns from SetUp at once; googletest then skips the test body but still
    // runs TearDown.
    ASSERT_EQ(model->InitModel(), 0);
    // Drags work in the parents' view space: the root's is the identity.
    MatIdent(4, model->objectRoot->viewMatrix);
    MatIdent(4, model->objectRoot->viewInverse);
    selection = model->selection;
  }
  // Takes things down against the order of SetUp: the model goes first, while the render views and
  // the model services are still running, and the base fixture goes last.
  void TearDown() override {
    if (model != nullptr) model->Delete();
    ResetBlockUndo();
    QuitRenderViews();
    QuitModel();
    ResetSelectionState();
    ModelTest::TearDown();
  }
  // Maps each tag used here to a PlainObj. Add casts its result to PlainObj without a check, so a
  // test that needs another tag must register a maker of the same class first, as the camera test
  // does.
  void RegisterMakers() {
    Register(MakeTag("LINE"), [] { return static_cast<CObject*>(CObject::New<PlainObj>(MakeTag("LINE"))); });
    Register(MakeTag("PLIN"), [] { return static_cast<CObject*>(CObject::New<PlainObj>(MakeTag("PLIN"))); });
    Register(MakeTag("SURF"), [] { return static_cast<CObject*>(CObject::New<PlainObj>(MakeTag("SURF"))); });
    Register(MakeTag("LATH"), [] { return static_cast<CObject*>(CObject::New<PlainObj>(MakeTag("LATH"))); });
    Register(MakeTag("OLGT"), [] { return static_cast<CObject*>(CObject::New<PlainObj>(MakeTag("OLGT"))); });
    Register(MakeTag("MESH"), [] { return static_cast<CObject*>(CObject::New<PlainObj>(MakeTag("MESH"))); });
    Register(MakeTag("TRIM"), [] { return static_cast<CObject*>(CObject::New<PlainObj>(MakeTag("TRIM"))); });
    Register(MakeTag("PNTS"), [] { return static_cast<CObject*>(CObject::New<PlainObj>(MakeTag("PNTS"))); });
  }
  // Gives the object a translation and a turn that both depend on x, so different x values give
  // different matrices and a mix-up between objects shows. For x = 2 the turn argument is 0.5.
  PlainObj* Add(TypeTag tag, Link* parent, double x) {
    auto* o = static_cast<PlainObj*>(Obj(tag, parent));
    o->localMatrix[12] = x;
    MatPostRotateZ(0.25 * x, o->localMatrix);
    return o;
  }
  // Answers 0 when no model error is pending, so a test can compare the code directly. A test that
  // provokes an error clears it afterwards with ResetErrorHandler.
  static int32_t ModelErrorCode() {
    ErrRecord record{};
    return ErrGet(kErrModel, &record) != 0 ? record.code : 0;
  }
  // Collects the selected objects, newest first. An index past the end answers the oldest object
  // again instead of null, so the walk ends at the first repeat: for b, a the indexes 0, 1, 2 give
  // b, a, a.
  std::vector<CGObj*> Selected() {
    std::vector<CGObj*> out;
    for (int32_t i = 0; CGObj* o = selection->GetSelectedObj(i); ++i) {
      if (!out.empty() && out.back() == o) break;
      out.push_back(o);
      // A backstop above the store's limit of 512 entries, so a list that neither ends nor repeats
      // cannot hang the test.
      if (i > 600) break;
    }
    return out;
  }
  // Copies the 16 elements, so the saved value stays as it was when the object is edited later.
  // Comparing two such vectors is exact, without tolerance.
  static std::vector<double> M(const CGObj* o) { return {o->localMatrix, o->localMatrix + 16}; }
  std::string Save() { return SaveDocumentBytes(model); }
  std::string Name(const CGObj* o) {
    char name[kLinkNameSize];
    o->GetName(name);
    return name;
  }

  CGModel* model = nullptr;
  CGSelect* selection = nullptr;
};

TEST_F(SelectionTest, AddingTogglingAndReplacingFollowTheExtendFlag) {
  CGObj* a = Add(kSelectionLine, model->objectRoot, 1);
  CGObj* b = Add(kSelectionLine, model->objectRoot, 2);
  selection->AddObj(a, 0);
  selection->AddObj(b, 1);
  EXPECT_EQ(Selected(), (std::vector<CGObj*>{b, a}));
  // Index -1 names the oldest object, an index past the end is held to the oldest as well, and
  // anything below -1 answers null.
  EXPECT_EQ(selection->GetSelectedObj(-1), a);
  EXPECT_EQ(selection->GetSelectedObj(7), a);
  EXPECT_EQ(selection->GetSelectedObj(-2), nullptr);
  EXPECT_EQ(model->currentObject, b);
  EXPECT_EQ(ObjLinkNote().node, b);
  EXPECT_NE(a->objFlags & kObjSelected, 0);
  // Again without extend: nothing changes; with extend: a toggles off.
  selection->AddObj(b, 0);
  EXPECT_EQ(Selected(), (std::vector<CGObj*>{b, a}));
  selection->AddObj(a, 1);
  EXPECT_EQ(Selected(), (std::vector<CGObj*>{b}));
  EXPECT_EQ(a->objFlags & kObjSelected, 0);
  // A parent takes its children's place.
  CGObj* child = Add(kSelectionLine, b, 3);
  // Without extend, a replaces b. The child of b then joins, and adding b drops that child, since
  // an object already covers its descendants.
  selection->AddObj(a, 0);
  selection->AddObj(child, 1);
  selection->AddObj(b, 1);
  EXPECT_EQ(Selected(), (std::vector<CGObj*>{b, a}));
  // A refused or detached object is never selected.
  CGObj* grid = Add(kSelectionLine, model->objectRoot, 4);
  grid->selectFlags |= kSelectRefused;
  selection->AddObj(grid, 1);
  // Created without a parent, so no tree owns it and the test has to delete it itself.
  CGObj* loose = Obj(kSelectionLine);
  selection->AddObj(loose, 1);
  EXPECT_EQ(Selected().size(), 2u);
  loose->DeleteTree();
  // Removing an object from the tree takes it out of the selection.
  b->DeleteTree();
  EXPECT_EQ(Selected(), (std::vector<CGObj*>{a}));
  selection->DeselectAll();
  EXPECT_EQ(selection->GetSelectedObj(0), nullptr);
  EXPECT_EQ(a->objFlags & kObjSelected, 0);
}

TEST_F(SelectionTest, PartsAreToggledAndTheLastOneTakesTheObjectAlong) {
  CGObj* a = Add(kSelectionLine, model->objectRoot, 1);
  selection->SelectPart(a, 2, 7, 0);
  // Extend is 1 here, so the second part joins the first. The same call on a part that is already
  // selected takes it out again.
  selection->SelectPart(a, 2, 8, 1);
  EXPECT_EQ(selection->CountSelectedParts(a), 2);
  EXPECT_NE(a->objFlags & kObjEditFrame, 0);
  selection->SelectPart(a, 2, 7, 1);
  EXPECT_EQ(selection->CountSelectedParts(a), 1);
  // With the last part gone the object's own entry goes too, and both of its flags must be cleared
  // with it.
  selection->SelectPart(a, 2, 8, 1);
  EXPECT_EQ(selection->GetSelectedObj(0), nullptr);
  EXPECT_EQ(a->objFlags & (kObjSelected | kObjEditFrame), 0);
  // A new part without extend: the object keeps just that part.
  selection->SelectPart(a, 2, 1, 0);
  selection->SelectPart(a, 2, 2, 1);
  selection->SelectPart(a, 2, 3, 0);
  EXPECT_EQ(selection->CountSelectedParts(a), 1);
}

TEST_F(SelectionTest, TheStoreGrowsBy128UpTo512AndThenRefuses) {
  CGObj* a = Add(kSelectionLine, model->objectRoot, 1);
  EXPECT_EQ(selection->Capacity(), 128);
  selection->SelectPart(a, 2, 0, 0);  // object entry and one part: two entries
  // After this loop there are 126 parts and one object entry. Entry 0, the head of the list, takes
  // the last place: 126 + 1 + 1 = 128, exactly full, so the next part is the first to make the
  // store grow.
  for (int32_t id = 1; id < 126; ++id) selection->SelectPart(a, 2, id, 1);
  EXPECT_EQ(selection->Capacity(), 128);  // 127 entries in use
  selection->SelectPart(a, 2, 126, 1);
  EXPECT_EQ(selection->Capacity(), 256);
  // Ids 0 to 509 make 510 parts; with the object entry and the head that is 512, the limit,
  // reached without an error.
  for (int32_t id = 127; id < 510; ++id) selection->SelectPart(a, 2, id, 1);
  EXPECT_EQ(selection->Capacity(), 512);
  EXPECT_EQ(ModelErrorCode(), 0);
  EXPECT_EQ(selection->CountSelectedParts(a), 510);
  // The 513th entry is refused: the error is raised and the parts selected so far stay as they
  // were.
  selection->SelectPart(a, 2, 999, 1);
  EXPECT_EQ(ModelErrorCode(), kModelErrSelectionFull);
  EXPECT_EQ(selection->CountSelectedParts(a), 510);
  ResetErrorHandler(kErrModel);
}

TEST_F(SelectionTest, CompactingMovesTheHighestEntriesDownAndKeepsTheTree) {
  CGObj* a = Add(kSelectionLine, model->objectRoot, 1);
  CGObj* b = Add(kSelectionLine, model->objectRoot, 2);
  // Entries 1 (a), 2 (part of a), 3 (b), 4 (part of b).
  selection->SelectPart(a, 2, 5, 0);
  // Entries are handed out in order, so b gets 3 and its part gets 4, after the two entries of a.
  selection->AddObj(b, 1);
  selection->SelectPart(b, 2, 6, 1);
  ASSERT_EQ(selection->FindEntry(b), 3);
  selection->SelectPart(a, 2, 5, 1);  // frees entries 2 and 1: a goes
  // The highest used entry fills the lowest free place: the part (4) goes to 1,
  // then b (3) to 2.
  EXPECT_EQ(selection->CompactEntries(), 3);
  // The 3 returned above matches the entries left in use: the head and the two that moved.
  EXPECT_EQ(selection->FindEntry(b), 2);
  EXPECT_EQ(selection->CountSelectedParts(b), 1);
  // Entries refer to each other by index, so each move has to rewrite the links that point at the
  // moved entry. The part in 1 names b in 2 as parent, b names 1 as first child, and the head
  // names 2.
  EXPECT_EQ(selection->Entries()[1].parent, 2);
  EXPECT_EQ(selection->Entries()[2].firstChild, 1);
  EXPECT_EQ(selection->Entries()[0].firstChild, 2);
  EXPECT_EQ(selection->Entries()[3].kind, kSelectEntryFree);
}

TEST_F(SelectionTest, ADragOfTwoObjectsIsOneStepThatUndoesAndRedoesEveryMatrixExactly) {
  PlainObj* a = Add(kSelectionLine, model->objectRoot, 1);
  PlainObj* b = Add(kSelectionLine, model->objectRoot, 2);
  PlainObj* c = Add(kSelectionLine, model->objectRoot, 3);
  CGObj* child = Add(kSelectionLine, a, 0.5);
  // Taken before the drag as the exact values undo must bring back; c is not selected and serves
  // as the control.
  const auto a0 = M(a), b0 = M(b), c0 = M(c), child0 = M(child);
  selection->AddObj(a, 0);
  selection->AddObj(b, 1);
  selection->BeginTransform();
  double move[16];
  MatIdent(4, move);
  move[12] = 72.0;
  selection->ConcatSelectionMatrix(move, 0);
  double turn[16];
  MatIdent(4, turn);
  MatRotateZ(0.7, turn);
  // A second increment in the same drag. Both are gathered between BeginTransform and
  // EndTransform, so one undo has to take back the move and the turn together.
  selection->ConcatSelectionMatrix(turn, 0);
  selection->EndTransform();
  const auto a1 = M(a), b1 = M(b);
  EXPECT_NE(a1, a0);
  EXPECT_NE(b1, b0);
  EXPECT_EQ(M(c), c0);
  // The child follows its parent through the tree, so its own matrix must not change; moving it as
  // well would count the drag twice.
  EXPECT_EQ(M(child), child0);
  EXPECT_TRUE(CanUndo());
  // Two rounds with exact comparison: a step that recomputed the matrices by multiplying with an
  // inverse could drift by rounding, while stored matrices come back bit for bit.
  for (int round = 0; round < 2; ++round) {
    UndoStep(journal);
    EXPECT_EQ(M(a), a0);
    EXPECT_EQ(M(b), b0);
    EXPECT_EQ(M(c), c0);
    RedoStep(journal);
    EXPECT_EQ(M(a), a1);
    EXPECT_EQ(M(b), b1);
    EXPECT_EQ(M(child), child0);
  }
  // Increments whose product is the identity record nothing.
  ClearJournal(journal);
  selection->BeginTransform();
  selection->ConcatSelectionMatrix(move, 0);
  // Moves of 72 and then -72 multiply to the identity. The journal was emptied just before, so
  // CanUndo speaks for this drag alone.
  move[12] = -72.0;
  selection->ConcatSelectionMatrix(move, 0);
  selection->EndTransform();
  EXPECT_FALSE(CanUndo());
}

TEST_F(SelectionTest, MovedPartsComeBackOnUndoAndTheRootIsNeverMoved) {
  PlainObj* a = Add(kSelectionLine, model->objectRoot, 1);
  selection->SelectPart(a, 2, 1, 0);
  const auto root0 = M(model->objectRoot);
  selection->BeginTransform();
  double move[16];
  MatIdent(4, move);
  // Element 13 is the translation in y, so the point (4, 5, 6) of part 1 goes to y = 5 + 10 = 15.
  move[13] = 10.0;
  selection->ConcatSelectionMatrix(move, 0);
  selection->EndTransform();
  EXPECT_EQ(a->points[1][1], 15.0);
  UndoStep(journal);
  EXPECT_EQ(a->points[1][1], 5.0);
  RedoStep(journal);
  EXPECT_EQ(a->points[1][1], 15.0);

  // The root can be selected, but a drag must leave its matrix alone, since moving it would carry
  // the whole tree along.
  selection->AddObj(model->objectRoot, 0);
  selection->BeginTransform();
  selection->ConcatSelectionMatrix(move, 0);
  selection->EndTransform();
  EXPECT_EQ(M(model->objectRoot), root0);
}

TEST_F(SelectionTest, TheSelectionMatrixIsPublishedInInchesAndTypedValuesMoveTheSelection) {
  double objmat[16];
  MatIdent(4, objmat);
  AddNote(notify, "objmat", objmat, MakeTag("MATX"));
  // Hooked up afresh because the objmat note was added only after the model, and its selection,
  // had been set up.
  selection->UnhookSelectionNotes();
  selection->HookUpSelectionNotes();
  selection->SetSelectEditMode(0);
  EXPECT_EQ(selection->editMode, 0);
  // An edit mode out of range is ignored and the mode set before stays.
  selection->SetSelectEditMode(7);
  EXPECT_EQ(selection->editMode, 0);
  PlainObj* a = Add(kSelectionLine, model->objectRoot, 1);
  const auto a0 = M(a);
  selection->AddObj(a, 0);
  selection->BeginTransform();
  double move[16];
  MatIdent(4, move);
  move[12] = 72.0;
  move[13] = 144.0;
  selection->ConcatSelectionMatrix(move, 0);
  selection->PublishSelectionMatrix();
  // Published lengths are model units divided by 72, and y changes sign: 72 gives 1 and 144 gives
  // -2.
  EXPECT_EQ(objmat[12], 1.0);
  EXPECT_EQ(objmat[13], -2.0);
  // Typing the identity takes the drag so far back.
  MatIdent(4, objmat);
  // Writing into the array tells nobody, so the change is announced by hand; the selection then
  // answers it as a typed value.
  NotifyNote(notify, selection->objmatHook);
  NotifyNoteOthers(notify, selection->objmatHook);
  // Compared with a tolerance, as the way back goes through matrix arithmetic and not through a
  // stored copy.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a->localMatrix[i], a0[i], 1e-9) << i;
  // Indexes divisible by 5 are the diagonal of a 4 by 4 matrix, so this expects the drag's
  // accumulated change to be the identity again.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(selection->changeMatrix[i], i % 5 == 0 ? 1.0 : 0.0, 1e-12) << i;
  selection->EndTransform();
}

TEST_F(SelectionTest, DeletingIsUndoneInPlaceAndRedoneAndADroppedStepFreesTheObjects) {
  CGObj* a = Add(kSelectionLine, model->objectRoot, 1);
  CGObj* b = Add(kSelectionLine, model->objectRoot, 2);
  CGObj* c = Add(kSelectionLine, model->objectRoot, 3);
  a->SetName("a");
  b->SetName("b");
  c->SetName("c");
  selection->AddObj(a, 0);
  // The first and the last child are deleted and b stays between them, so undo has to find two
  // different places again, not just append.
  selection->AddObj(c, 1);
  selection->DeleteSelected();
  EXPECT_EQ(ChildNames(model->objectRoot), (std::vector<std::string>{"b"}));
  EXPECT_EQ(selection->GetSelectedObj(0), nullptr);
  UndoStep(journal);
  EXPECT_EQ(ChildNames(model->objectRoot), (std::vector<std::string>{"a", "b", "c"}));
  RedoStep(journal);
  EXPECT_EQ(ChildNames(model->objectRoot), (std::vector<std::string>{"b"}));
  // The journal drops the step: the detached objects go with it (checked by the
  // leak checker).
  ClearJournal(journal);
  EXPECT_EQ(ChildNames(model->objectRoot), (std::vector<std::string>{"b"}));
}

TEST_F(SelectionTest, StatisticsCountTheSelectedObjectsByKind) {
  struct Case {
    TypeTag tag;
    std::vector<int32_t> counters;  // indexes that count it once
  };
  const Case cases[] = {
      {MakeTag("PLIN"), {0, 1, 3, 4, 7, 8}},
      {MakeTag("SURF"), {0, 2, 3, 4, 7, 10}},
      {MakeTag("LATH"), {0, 2, 3, 4, 10, 14}},
      {MakeTag("TRIM"), {0, 1, 3, 4, 7, 8, 9}},
      {MakeTag("OLGT"), {0, 1, 3, 4, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    CGObj* o = Add(c.tag, model->objectRoot, 1);
    o->visible = kObjVisible;
    // Without extend each new object replaces the one of the round before. Earlier objects stay in
    // the tree but no longer count, which is why 1 is the highest expected value.
    selection->AddObj(o, 0);
    selection->CountSelectedTypes();
    // Goes over the whole range, so a counter that rises without being listed fails just like one
    // that is missing.
    for (int32_t i = 0; i < kSelectTypeCount; ++i) {
      const bool want = std::find(c.counters.begin(), c.counters.end(), i) != c.counters.end();
      EXPECT_EQ(selection->GetSelectedTypeCount(i), want ? 1 : 0) << "counter " << i;
    }
  }
  selection->DeselectAll();
  selection->CountSelectedTypes();
  for (int32_t i = 0; i < kSelectTypeCount; ++i) EXPECT_EQ(selection->GetSelectedTypeCount(i), 0);
  // An index outside the counters answers -1, which keeps it apart from a valid kind with no
  // objects.
  EXPECT_EQ(selection->GetSelectedTypeCount(29), -1);
  EXPECT_EQ(selection->GetSelectedTypeCount(-1), -1);
}

TEST_F(SelectionTest, AStateSnapshotGivesBackStyleAndVisibility) {
  CGObj* a = Add(kSelectionLine, model->objectRoot, 1);
  a->visible = kObjVisible;
  const int32_t level = a->renderLevel;
  selection->AddObj(a, 0);
  // Has to come before the edits: by the time SnapshotForUndo runs, the object already holds 0x40
  // and 0, and undo must still give back the older values.
  selection->SaveParents();
  a->renderLevel = 0x40;
  a->visible = 0;
  BeginBlockUndo(kUndoTextSelectState);
  selection->SnapshotForUndo();
  EndBlockUndo();
  UndoStep(journal);
  EXPECT_EQ(a->renderLevel, level);
  EXPECT_EQ(a->visible, kObjVisible);
  EXPECT_EQ(a->parent, model->objectRoot);
  RedoStep(journal);
  EXPECT_EQ(a->renderLevel, 0x40);
  EXPECT_EQ(a->visible, 0);
}

// Each edit of the selection as a whole: the document after the edit, after its
// undo (the document before, byte for byte) and after its redo (the edited one).
TEST_F(SelectionTest, EveryEditingOperationUndoesAndRedoesToTheSameDocumentBytes) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; the selection is
    // handed in as the argument.
    void (*edit)(CGSelect*);
  };
  const Case cases[] = {
      {"delete", [](CGSelect* s) { s->DeleteSelected(); }},
      {"duplicate", [](CGSelect* s) { s->DuplicateSelected(1); }},
      {"duplicate, sources kept", [](CGSelect* s) { s->DuplicateSelected(0); }},
      {"duplicate as child", [](CGSelect* s) { s->DuplicateLinkSelected(); }},
      {"replace", [](CGSelect* s) { s->ReplaceWithClipboard(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGObj* a = Add(kSelectionLine, model->objectRoot, 1);
    CGObj* b = Add(kSelectionLine, model->objectRoot, 2);
    CGObj* d = Add(kSelectionLine, model->objectRoot, 3);
    a->SetName("a");
    b->SetName("b");
    d->SetName("d");
    selection->AddObj(d, 0);
    // Fills the clipboard with d, which the replace case needs as its source. The other cases go
    // through the same steps so that they all start from the same document.
    selection->CopySelected();
    selection->AddObj(a, 0);
    selection->AddObj(b, 1);
    // Saved with nothing selected, both here and after the edit, so the compared bytes do not
    // differ merely by what was selected.
    selection->DeselectAll();
    const std::string before = Save();
    selection->AddObj(a, 0);
    selection->AddObj(b, 1);
    c.edit(selection);
    // Keeping the sources selected installs the selection they were in.
    selection = model->selection;
    ASSERT_TRUE(CanUndo());
    selection->DeselectAll();
    const std::string after = Save();
    // Without this, an edit that did nothing would pass the undo and redo comparisons below.
    EXPECT_NE(after, before);
    UndoStep(journal);
    // Compares inside EXPECT_TRUE, so a failure does not print two whole documents.
    EXPECT_TRUE(Save() == before);
    RedoStep(journal);
    EXPECT_TRUE(Save() == after);
    // Undone once more so that the journal is cleared while the step is in its undone state, with
    // the original document in place.
    UndoStep(journal);
    // Dropping the step frees what it holds (the leak checker watches).
    ClearJournal(journal);
    EXPECT_TRUE(Save() == before);
    for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n);) {
      // The next link is read before the node is deleted. Emptying the root this way lets the
      // following case start without leftovers.
      TNode* next = n->next;
      static_cast<CGObj*>(n)->Detach(nullptr, nullptr);
      static_cast<CGObj*>(n)->DeleteTree();
      n = next;
    }
  }
}

TEST_F(SelectionTest, DuplicatesAreOffsetNamedAndSelectedAsAsked) {
  CGObj* ball = Add(kSelectionLine, model->objectRoot, 1);
  ball->SetName("Ball");
  const std::vector<double> m0 = M(ball);
  selection->AddObj(ball, 0);
  selection->DuplicateSelected(1);
  CGObj* copy = selection->GetSelectedObj(0);
  ASSERT_NE(copy, ball);
  EXPECT_EQ(Name(copy), "Ball copy 1");
  EXPECT_EQ(model->objectRoot->firstChild, copy);
  // The copy is shifted by 72 units in x, one unit of the published selection matrix, so it does
  // not lie exactly over its source.
  EXPECT_DOUBLE_EQ(copy->localMatrix[12], m0[12] + 72.0);
  EXPECT_EQ(M(ball), m0);
  EXPECT_EQ(ball->objFlags & kObjSelected, 0);
  EXPECT_EQ(model->currentObject, copy);
  // A copy of the copy takes the base name and the next number; keep 0 selects the
  // source again while the copy keeps its mark.
  selection->DuplicateSelected(0);
  selection = model->selection;
  // Copies go in as the first child of the root, so the newest one is found there and not through
  // the selection, which holds its source.
  CGObj* second = static_cast<CGObj*>(model->objectRoot->firstChild);
  EXPECT_EQ(Name(second), "Ball copy 2");
  EXPECT_EQ(selection->GetSelectedObj(0), copy);
  EXPECT_NE(second->objFlags & kObjSelected, 0);
  // As a child: the copy hangs under its source and moves with it.
  selection->AddObj(ball, 0);
  selection->DuplicateLinkSelected();
  CGObj* child = selection->GetSelectedObj(0);
  EXPECT_EQ(child->parent, ball);
  EXPECT_EQ(Name(child), "Ball copy ");
  // Its own matrix equals that of ball, without the shift of 72, and it applies on top of ball's
  // because the copy is now a child.
  EXPECT_EQ(M(child), m0);
}

TEST_F(SelectionTest, ACameraStopsTheOlderEntriesFromBeingCopiedOrDuplicated) {
  Register(MakeTag("GEOV"), [] { return static_cast<CObject*>(CObject::New<PlainObj>(MakeTag("GEOV"))); });
  CGObj* b = Add(kSelectionLine, model->objectRoot, 1);
  CGObj* camera = Add(MakeTag("GEOV"), model->objectRoot, 2);
  CGObj* a = Add(kSelectionLine, model->objectRoot, 3);
  selection->AddObj(b, 0);
  selection->AddObj(camera, 1);
  // The selection is now a, camera, b, newest first, and duplicating walks it in that order.
  selection->AddObj(a, 1);
  const int32_t children = CountNodeChildren(model->objectRoot);
  selection->DuplicateSelected(1);
  ErrRecord record{};
  EXPECT_NE(ErrGet(kErrViews, &record), 0);
  EXPECT_EQ(record.code, 38);
  EXPECT_FALSE(CanUndo());
  // Just one child more: a was copied before the walk met the camera, and b was never reached.
  EXPECT_EQ(CountNodeChildren(model->objectRoot), children + 1);
  const std::vector<CGObj*> now = Selected();
  ASSERT_EQ(now.size(), 3u);
  // The copy of a has taken the place of a, while the camera and b keep their entries.
  EXPECT_NE(now[0], a);
  EXPECT_EQ(now[1], camera);
  EXPECT_EQ(now[2], b);
  // Cleared so that the check after CopySelected sees a new report and not this one.
  ResetErrorHandler(kErrViews);
  // Copying: the camera is left out, reported, and selected again as the newest.
  selection->CopySelected();
  EXPECT_NE(ErrGet(kErrViews), 0);
  EXPECT_EQ(selection->GetSelectedObj(0), camera);
  ResetErrorHandler(kErrViews);
}

TEST_F(SelectionTest, CopyingSeveralObjectsPutsThemUnderOneGroupAndLeavesTheTreeAlone) {
  CGObj* a = Add(kSelectionLine, model->objectRoot, 1);
  CGObj* holder = Add(kSelectionLine, model->objectRoot, 2);
  CGObj* b = Add(kSelectionLine, holder, 3);
  a->SetName("a");
  b->SetName("b");
  // Marks b as owned by another object. Copying must keep the mark on the original, but the pasted
  // copy has to come without it.
  b->linkFlags |= kLinkInternal;
  const std::vector<double> ma = M(a), mb = M(b);
  selection->AddObj(a, 0);
  selection->AddObj(b, 1);
  selection->CopySelected();
  // Each link around a and b is checked, since gathering several objects under one group must not
  // leave the originals moved or their siblings cut off.
  EXPECT_EQ(b->parent, holder);
  EXPECT_EQ(a->next, holder);
  EXPECT_EQ(holder->firstChild, b);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_EQ(M(a), ma);
  EXPECT_EQ(M(b), mb);
  EXPECT_NE(b->linkFlags & kLinkInternal, 0);
  Link* pasted = PasteFromClipboard(model->objectRoot);
  ASSERT_NE(pasted, nullptr);
  auto* group = static_cast<CGObj*>(pasted);
  EXPECT_EQ(Name(group), "Clipboard group");
  EXPECT_EQ(ChildNames(group), (std::vector<std::string>{"b", "a"}));
  // b carries its place in the world: its own matrix times its holder's.
  auto* pb = static_cast<CGObj*>(group->firstChild);
  double want[16];
  // With row vectors the object's own matrix comes first and the parent's second. The holder hangs
  // directly under the root, so these two factors are enough here.
  MatMul4(b->localMatrix, holder->localMatrix, want);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(pb->localMatrix[i], want[i], 1e-12) << i;
  EXPECT_EQ(pb->linkFlags & kLinkInternal, 0);
}

TEST_F(SelectionTest, ReplacingAnOwnedObjectFailsAndEmptiesTheSelection) {
  CGObj* a = Add(kSelectionLine, model->objectRoot, 1);
  CGObj* owned = Add(kSelectionLine, model->objectRoot, 2);
  owned->linkFlags |= kLinkInternal;
  selection->AddObj(a, 0);
  // The clipboard holds a valid object, so the failure below comes from the owned target and not
  // from an empty clipboard.
  selection->CopySelected();
  selection->AddObj(owned, 0);
  const int32_t children = CountNodeChildren(model->objectRoot);
  selection->ReplaceWithClipboard();
  EXPECT_EQ(ModelErrorCode(), kModelErrReplaceFailed);
  EXPECT_EQ(selection->GetSelectedObj(0), nullptr);
  EXPECT_EQ(CountNodeChildren(model->objectRoot), children);
  // With the selection emptied, the current object falls back to the root; no object was added or
  // removed, and no undo step is left.
  EXPECT_EQ(model->currentObject, model->objectRoot);
  EXPECT_FALSE(CanUndo());
}

TEST_F(SelectionTest, AHitNextToASingleSelectedPartSelectsTheNeighbour) {
  CGObj* a = Add(kSelectionLine, model->objectRoot, 1);
  selection->SelectPart(a, 2, 1, 0);
  EXPECT_EQ(selection->FindSelectedObjHit(0), nullptr);
  EXPECT_EQ(selection->FindSelectedObjHit(1), a);
  // Finding only looks: the neighbour, part 2, is not selected until HitSelectedObj is called with
  // extend.
  EXPECT_EQ(selection->CountSelectedParts(a), 1);
  EXPECT_EQ(selection->HitSelectedObj(1, 1), a);
  EXPECT_EQ(selection->CountSelectedParts(a), 2);
  // Two parts: no single part to walk from.
  EXPECT_EQ(selection->FindSelectedObjHit(1), nullptr);
}

TEST_F(SelectionTest, ChangeNotesNameWhatWasEdited) {
  CGObj* a = Add(kSelectionLine, model->objectRoot, 1);
  SendChangeNote(a);
  EXPECT_EQ(ObjLinkNote().node, a);
  EXPECT_EQ(ObjLinkNote().code, kNoteEdited);
  EXPECT_EQ(model->currentObject, a);
  // The view group is announced through the geometry note and an object of the tree through the
  // object note. Null stands for the whole document and names the root.
  SendChangeNote(model->viewGroup);
  EXPECT_EQ(GeoLinkNote().node, model->viewGroup);
  EXPECT_EQ(GeoLinkNote().code, kNoteEdited);
  SendChangeNote(nullptr);
  EXPECT_EQ(GeoLinkNote().node, model->objectRoot);
  SetMajorNoteFilter(0);
}

TEST_F(SelectionTest, DragsAndViewChangesAskForKeysWhileKeyingIsOn) {
  // Static because the hooks are captureless lambdas and can reach nothing local. Statics outlive
  // the test, so the vectors are cleared before use and keying is set back to 1 at the end.
  static std::vector<std::vector<int32_t>> asked;
  static std::vector<double> oldX;
  static int32_t keying = 1;
  asked.clear();
  oldX.clear();
  const EditHookOps hooks{nullptr,
                          [](CGObj*, const double* old, const int32_t* what) {
                            // Copies the six flags and the old x during the call, so the checks do
                            // not depend on how long the passed arrays live.
                            asked.emplace_back(what, what + 6);
                            oldX.push_back(old[12]);
                            return 1;
                          },
                          nullptr, [] { return keying; }, nullptr, nullptr};
  const EditHookOps* previous = SetEditHookOps(&hooks);
  CGObj* a = Add(kSelectionLine, model->objectRoot, 1);
  const double x0 = a->localMatrix[12];
  selection->AddObj(a, 0);
  selection->BeginTransform();
  const double move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1};
  selection->ConcatSelectionMatrix(move, 0);
  selection->EndTransform();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], (std::vector<int32_t>{1, 0, 1, 0, 0, 0}));
  // The hook is given the matrix from before the drag, not the one already moved.
  EXPECT_EQ(oldX[0], x0);
  // One undo still takes the whole drag back.
  UndoStep(journal);
  EXPECT_EQ(a->localMatrix[12], x0);
  keying = 0;
  selection->BeginTransform();
  selection->ConcatSelectionMatrix(move, 0);
  selection->EndTransform();
  // Still one request: with keying off, the second drag moved the object without asking.
  EXPECT_EQ(asked.size(), 1u);
  keying = 1;
  // The hook table lives on this test's stack, so the former one must be installed again before
  // the test returns.
  SetEditHookOps(previous);
}

TEST_F(SelectionTest, SuspendedLinkNotesComeBackAsTheyWereAndAnnounceTheCurrentMembers) {
  SetLinkNoteEnabling(GeoLinkNote(), 1);
  // One note on and one off, so the test can tell restoring the former states from simply
  // switching both on.
  SetLinkNoteEnabling(ObjLinkNote(), 0);
  SuspendLinkNotes(1);
  EXPECT_EQ(LinkNoteActive(GeoLinkNote()), 0);
  SuspendLinkNotes(0);
  EXPECT_NE(LinkNoteActive(GeoLinkNote()), 0);
  EXPECT_EQ(LinkNoteActive(ObjLinkNote()), 0);
  // Node and code are filled in even though this note is still disabled.
  EXPECT_EQ(ObjLinkNote().node, model->objectRoot);
  EXPECT_EQ(ObjLinkNote().code, kNoteCurrent);
  // Enabled again, as the notes are shared and later tests read them.
  SetLinkNoteEnabling(ObjLinkNote(), 1);
}

TEST_F(SelectionTest, ImportedObjectsGatherUnderOneGroupThatIsOneUndoStep) {
  CGObj* root = model->objectRoot;
  const double at[3] = {2, 3, 4};
  CGObj* previous = NewImportGroup(at);
  ASSERT_EQ(previous, root);
  // While importing, the new group stands in as the model's root, so code that adds under the root
  // fills the group without knowing about it. The former root is handed back to the caller, who
  // must pass it to AttachImportedObj.
  CGObj* group = model->objectRoot;
  ASSERT_NE(group, root);
  EXPECT_EQ(group->parent, root);
  EXPECT_EQ(group->localMatrix[13], 3.0);
  EXPECT_NE(group->linkFlags & kLinkConstruction, 0);
  CGObj* imported = Add(kSelectionLine, model->objectRoot, 1);
  EXPECT_EQ(AttachImportedObj(previous), group);
  EXPECT_EQ(model->objectRoot, root);
  EXPECT_EQ(imported->parent, group);
  UndoStep(journal);
  // Undo takes out the group as a whole, with the imported object still inside. The step keeps it
  // alive, so the pointer may still be read and redo can hang it back.
  EXPECT_EQ(group->parent, nullptr);
  RedoStep(journal);
  EXPECT_EQ(group->parent, root);
}

}  // namespace
