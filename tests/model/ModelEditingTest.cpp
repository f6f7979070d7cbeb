// The model's editing operations: each change of the document undoes and redoes to
// the very bytes the document had; selection, masks, searches and the view root.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/BlockUndo.h"
#include "core/EditorWords.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/editing/CWorkPlane.h"
#include "model/objects/Layers.h"
#include "model/services/RenderViewLink.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Mat.h"
#include "tests/model/ModelOwnersSupport.h"

namespace {

// The type NewObject is expected to make: SetUp registers it under AXIS, and the case "a new
// object under the current one" checks that tag on the first child of alpha.
class AxisObj : public CGObj {
 public:
  TypeTag GetTag() const override { return MakeTag("AXIS"); }
  CObject* Clone() const override { return CloneObjAs(*this); }
};

// Answers the part after the one selected as hit, and keeps the hit it was given.
class NeighbourObj : public CGObj {
 public:
  TypeTag GetTag() const override { return MakeTag("LINE"); }
  CObject* Clone() const override { return CloneObjAs(*this); }
  // The first long of the pair is passed on as it is and the second goes up by one, so part 4,
  // selected in the hit test below, turns into part 5.
  int32_t HitNeighbourPoint(int32_t hit, const int32_t* part, int32_t* out) override {
    lastHit = hit;
    out[0] = part[0];
    out[1] = part[1] + 1;
    return 1;
  }
  int32_t lastHit = 0;
};

// A render view that keeps its centre and style.
class KeptRenderView : public RenderViewLink {
 public:
  TypeTag GetTag() const override { return kTagRenderView; }
  void ApplyViewFrame(const int32_t*) override {}
  void GetViewFrame(int32_t* rect) const override { rect[0] = rect[1] = rect[2] = rect[3] = 0; }
  CGLink* GetShownView() const override { return shown; }
  void GetViewCentre(int32_t* c) const override {
    c[0] = centre[0];
    c[1] = centre[1];
  }
  // Counts calls as well as keeping the point, so a test can tell a call that was never made from
  // one that set the same centre again.
  void SetViewCentre(const int32_t* c) override {
    centre[0] = c[0];
    centre[1] = c[1];
    ++moves;
  }
  void SetViewRenderStyle(int32_t s) override { style = s; }
  // The view this render view displays. The transform lock is a flag of that view, not of the
  // render view, so the lock test needs it set.
  CGLink* shown = nullptr;
  int32_t centre[2] = {0, 0};
  int32_t moves = 0;
  int32_t style = 0;
};

// The editor of an object: moves it and its first child, each with its own record.
int32_t MovingEditor(const char*, CObject* object) {
  // Anything that is not a CGObj is refused with 0 and left untouched.
  auto* o = dynamic_cast<CGObj*>(object);
  if (o == nullptr) return 0;
  // An object without children, or whose first child is no CGObj, yields null for the second
  // element, which the loop skips.
  for (CGObj* each : {o, dynamic_cast<CGObj*>(o->firstChild)}) {
    if (each == nullptr) continue;
    double former[16];
    // The old matrix has to be copied before the change, because the record is made afterwards
    // from the changed object and these former values.
    std::memcpy(former, each->localMatrix, sizeof former);
    each->localMatrix[14] += 1.5;
    RecordMatrixUndo(each, former);
  }
  return 1;
}

// Every test starts from the same small tree: the object root holds alpha and beta, and gamma is a
// child of alpha. A view named Front is the current one.
class ModelEditingTest : public ModelOwnersTest {
 protected:
  void SetUp() override {
    ModelOwnersTest::SetUp();
    Register(MakeTag("AXIS"), [] { return static_cast<CObject*>(CObject::New<AxisObj>()); });
    Register(MakeTag("PNTS"), &MakeTestObj<MakeTag("PNTS")>);
    SetCurrentModel(model);
    CreateLayer();
    view = static_cast<CGView*>(CreateByTag(kTagView));
    view->SetName("Front");
    view->Attach(model->viewGroup, kAttachLast);
    model->currentView = view;
    a = Add(model->objectRoot, "alpha");
    b = Add(model->objectRoot, "beta");
    c = Add(a, "gamma");
    // These placements are what the link and align cases calculate with: alpha stands at x = 2,
    // and beta is turned by 0.5 radians about z and stands at y = -1. Gamma has no offset of its
    // own, so its world x of 2 comes from alpha.
    a->localMatrix[12] = 2.0;
    MatRotateZ(0.5, b->localMatrix);
    b->localMatrix[13] = -1.0;
    // Building the tree must not count as something to undo, so the journal starts empty.
    ClearJournal(journal);
  }

 public:
  using ModelOwnersTest::journal;
  using ModelOwnersTest::model;
  using ModelOwnersTest::recorder;
  // The bytes the model would write to a file. Comparing them covers whatever the document stores,
  // not just the fields a test thinks of.
  std::string Document() {
    return Written([this] { return model->WriteFile(); });
  }
  CGView* view = nullptr;
  // A new material in the model's group, made the current one.
  void UseNewMaterial(const char* name) {
    auto* m = static_cast<CGLink*>(CreateByTag(kTagMaterial));
    m->SetName(name);
    m->Attach(model->materialGroup, kAttachLast);
    // SetMaterialSelectMode takes no material argument; the cases that use it expect the selected
    // objects to receive the model's current material.
    model->currentMaterial = m;
  }
  CGObj* a = nullptr;
  CGObj* b = nullptr;
  CGObj* c = nullptr;
};

// Counts direct children, not deeper descendants. The sibling chain ends where IsNodeLink says no,
// and a null parent counts as 0.
int32_t Children(const TNode* parent) {
  int32_t n = 0;
  for (TNode* c = parent ? parent->firstChild : nullptr; IsNodeLink(c); c = c->next) ++n;
  return n;
}

// Each case runs as prepare, edit, check, undo, redo, check. The document's bytes are taken before
// and after the edit; one undo must give back the first and one redo the second.
TEST_F(ModelEditingTest, EveryEditUndoesAndRedoesByteForByte) {
  struct Case {
    const char* what;
    // May be null when the fixture's tree is already what the edit needs. What it does is not
    // undoable, as the journal is cleared after it.
    std::function<void(ModelEditingTest&)> prepare;
    std::function<void(ModelEditingTest&)> edit;
    // Runs twice, after the edit and again after the redo, so it may look at the model but must
    // not change it.
    std::function<void(ModelEditingTest&)> check;
  };
  // The cases capture this lambda by reference, so it must stay in scope until the loop over them
  // has finished.
  auto select = [](ModelEditingTest& t, std::vector<CGObj*> objects) {
    for (CGObj* o : objects) t.model->selection->AddObj(o, 1);
  };
  // The counts expected below include what the fixture starts with: two objects under the root,
  // two views (the model's first one and Front), one material and one light.
  const std::vector<Case> cases = {
      {"clear the selection", [&](ModelEditingTest& t) { select(t, {t.b}); },
       [](ModelEditingTest& t) { t.model->ClearSelection(); },
       [](ModelEditingTest& t) {
         // Clearing takes the selected objects out of the tree instead of merely deselecting them.
         // The removed object can still be read, as undo has to put it back.
         EXPECT_EQ(t.b->parent, nullptr);
         EXPECT_EQ(t.model->currentObject, t.model->objectRoot);
       }},
      {"link to an object", [&](ModelEditingTest& t) { select(t, {t.b}); },
       [](ModelEditingTest& t) { t.model->SelectLinkTarget(t.a->objNumber, 0); },
       [](ModelEditingTest& t) {
         EXPECT_EQ(t.b->parent, t.a);
         EXPECT_EQ(t.a->firstChild, t.b) << "the first child of its new parent";
         // Beta stood at (0, -1) in the world. Under alpha, which is at x = 2, its local x has to
         // become -2 for the world x to remain 0.
         double world[16];
         ComputeWorldMatrix(t.b, world);
         EXPECT_NEAR(world[13], -1.0, 1e-12) << "its place in the world stays";
         EXPECT_NEAR(world[12], 0.0, 1e-12);
         EXPECT_EQ(t.model->currentObject, t.a);
       }},
      {"link to the object root", [&](ModelEditingTest& t) { select(t, {t.c}); },
       [](ModelEditingTest& t) { t.model->SelectLinkTarget(0, 0); },
       [](ModelEditingTest& t) {
         // Target number 0 stands for the object root. Gamma loses the offset of 2 it had through
         // alpha, so its own matrix must take that over.
         EXPECT_EQ(t.c->parent, t.model->objectRoot);
         double world[16];
         ComputeWorldMatrix(t.c, world);
         EXPECT_NEAR(world[12], 2.0, 1e-12);
       }},
      {"align", [&](ModelEditingTest& t) { select(t, {t.b}); },
       [](ModelEditingTest& t) { t.model->AlignSelection(0x7f); },
       [](ModelEditingTest& t) {
         // Beta began turned and moved, so an identity matrix shows that both were cleared. The
         // next case passes 0x7, which resets the position and keeps the turn.
         double id[16];
         MatIdent(4, id);
         for (int i = 0; i < 16; ++i) EXPECT_NEAR(t.b->localMatrix[i], id[i], 1e-12) << i;
         EXPECT_EQ(t.b->lockFlags, 0) << "the lock flags are as before";
         EXPECT_EQ(t.model->selection->changeMatrix[15], 3.0);
       }},
      {"align the position only", [&](ModelEditingTest& t) { select(t, {t.b}); },
       [](ModelEditingTest& t) { t.model->AlignSelection(0x7); },
       [](ModelEditingTest& t) {
         EXPECT_EQ(t.b->localMatrix[13], 0.0);
         // Element 1 holds the sine of the fixture's turn of 0.5 radians about z.
         EXPECT_NEAR(t.b->localMatrix[1], std::sin(0.5), 1e-12) << "the turn stays";
       }},
      {"hide the selection and its descendants", [&](ModelEditingTest& t) { select(t, {t.a}); },
       [](ModelEditingTest& t) { t.model->MaskSelection(kObjVisible, 0); },
       [](ModelEditingTest& t) {
         EXPECT_EQ(t.a->visible & kObjVisible, 0);
         // Gamma was not selected itself; it is hidden because its parent alpha was.
         EXPECT_EQ(t.c->visible & kObjVisible, 0);
         EXPECT_NE(t.b->visible & kObjVisible, 0);
       }},
      {"mask every object", nullptr, [](ModelEditingTest& t) { t.model->MaskObjects(0, 0x6, 0); },
       [](ModelEditingTest& t) {
         // Operation 0 stores the given bits whatever the former value was. It needs no selection
         // and reaches gamma, which is nested.
         for (CGObj* o : {t.a, t.b, t.c}) EXPECT_EQ(o->visible, 0x6);
       }},
      {"material to the selection",
       [&](ModelEditingTest& t) {
         // The material is made during preparation, so it is already in the bytes taken before the
         // edit and undo does not remove it.
         t.UseNewMaterial("Metal");
         select(t, {t.a, t.b});
       },
       [](ModelEditingTest& t) { t.model->SetMaterialSelectMode(0); },
       [](ModelEditingTest& t) {
         EXPECT_EQ(t.a->GetMaterial(), t.model->currentMaterial);
         EXPECT_EQ(t.b->GetMaterial(), t.model->currentMaterial);
       }},
      {"the current view's root", nullptr, [](ModelEditingTest& t) { t.model->SetCurrentViewRoot(t.a); },
       [](ModelEditingTest& t) { EXPECT_EQ(t.model->GetObjectRoot(), t.a); }},
      {"a view turned", nullptr,
       [](ModelEditingTest& t) {
         double turn[16];
         MatIdent(4, turn);
         MatRotateY(0.25, turn);
         // The turn is applied between a begin and an end call, and the whole bracket has to come
         // back with a single undo. Turning by 0.25 radians about y brings element 0 from 1 to
         // about 0.97.
         t.model->BeginCurrentViewChange();
         t.model->ApplyCurrentViewDelta(turn);
         t.model->EndCurrentViewChange();
       },
       [](ModelEditingTest& t) { EXPECT_NE(t.view->viewMatrix[0], 1.0); }},
      {"duplicate the selection", [&](ModelEditingTest& t) { select(t, {t.b}); },
       [](ModelEditingTest& t) { t.model->DuplicateSelection(1, 1); },
       [](ModelEditingTest& t) { EXPECT_EQ(Children(t.b->parent), 3); }},
      {"duplicate the selection as children", [&](ModelEditingTest& t) { select(t, {t.b}); },
       [](ModelEditingTest& t) { t.model->DuplicateLinkSelection(); },
       [](ModelEditingTest& t) { EXPECT_EQ(Children(t.b), 1); }},
      {"paste into the view's root",
       [&](ModelEditingTest& t) {
         // The selection is dropped after the copy, so the paste finds nothing selected to replace
         // and goes into the root.
         select(t, {t.b});
         t.model->CopySelection();
         t.model->DeselectAllObjs();
       },
       [](ModelEditingTest& t) { t.model->PasteSelection(); },
       [](ModelEditingTest& t) {
         // Alpha, beta and the pasted copy.
         EXPECT_EQ(Children(t.model->objectRoot), 3) << "into the root, not into the selection";
         EXPECT_EQ(Children(t.b), 0);
         const std::pair<CObject*, int32_t> edited{t.model->objectRoot, kNoteEdited};
         EXPECT_NE(std::find(t.recorder->seen.begin(), t.recorder->seen.end(), edited), t.recorder->seen.end())
             << "the object root announced as edited";
       }},
      {"paste over the selection",
       [&](ModelEditingTest& t) {
         select(t, {t.b});
         t.model->CopySelection();
         t.model->DeselectAllObjs();
         // Now the selection is alpha while the clipboard holds beta, so the paste replaces alpha
         // with a copy of beta.
         select(t, {t.a});
         t.model->currentObject = t.a;
       },
       [](ModelEditingTest& t) { t.model->PasteSelection(); },
       [](ModelEditingTest& t) {
         EXPECT_EQ(t.a->parent, nullptr) << "replaced by the clipboard's copy";
         // Still two: alpha went out and the copy came in beside beta.
         EXPECT_EQ(Children(t.model->objectRoot), 2);
       }},
      {"paste points onto each selected object",
       [&](ModelEditingTest& t) {
         // The points start as a child of beta, are copied from there and then pasted with alpha
         // selected.
         auto* points = static_cast<CGObj*>(CreateByTag(MakeTag("PNTS")));
         points->SetName("points");
         points->Attach(t.b, kAttachLast);
         select(t, {points});
         t.model->CopySelection();
         t.model->DeselectAllObjs();
         select(t, {t.a});
         t.model->currentObject = t.a;
       },
       [](ModelEditingTest& t) { t.model->PasteSelection(); },
       [](ModelEditingTest& t) {
         EXPECT_EQ(t.a->parent, nullptr) << "the points took its place";
         EXPECT_EQ(t.model->selection->GetSelectedObj(0), nullptr) << "and nothing stays selected";
         EXPECT_EQ(t.model->currentObject, t.model->objectRoot);
       }},
      {"a new object under the current one", [](ModelEditingTest& t) { t.model->currentObject = t.a; },
       [](ModelEditingTest& t) { t.model->NewObject(); },
       [](ModelEditingTest& t) {
         // Gamma and the new object. The new one comes first, which is why the tag is read from
         // the first child.
         ASSERT_EQ(Children(t.a), 2);
         EXPECT_EQ(static_cast<CGObj*>(t.a->firstChild)->GetTag(), MakeTag("AXIS"));
       }},
      {"a new object in the view's root", [](ModelEditingTest& t) { t.model->currentObject = nullptr; },
       [](ModelEditingTest& t) { t.model->NewObject(); },
       [](ModelEditingTest& t) { EXPECT_EQ(Children(t.model->objectRoot), 3); }},
      {"a material", nullptr, [](ModelEditingTest& t) { t.model->AddMaterial(); },
       [](ModelEditingTest& t) { EXPECT_EQ(Children(t.model->materialGroup), 2); }},
      {"a light", nullptr, [](ModelEditingTest& t) { t.model->AddLight(kTagLight); },
       [](ModelEditingTest& t) { EXPECT_EQ(Children(t.model->lightGroup), 2); }},
      {"a view", nullptr, [](ModelEditingTest& t) { EXPECT_EQ(t.model->AddViewToGroup(), 1); },
       [](ModelEditingTest& t) { EXPECT_EQ(Children(t.model->viewGroup), 3); }},
      {"a camera", nullptr, [](ModelEditingTest& t) { t.model->AddCamera(); },
       [](ModelEditingTest& t) {
         ASSERT_EQ(Children(t.model->viewGroup), 3);
         // The camera is attached at the end of the group. The count asserted above guarantees a
         // first child to start walking from.
         TNode* last = t.model->viewGroup->firstChild;
         while (IsNodeLink(last->next)) last = last->next;
         EXPECT_EQ(static_cast<CGView*>(last)->IsCameraView(), 1);
       }},
      {"the current object's editor",
       [](ModelEditingTest& t) {
         t.model->currentObject = t.a;
         // The runner is global state, so the loop sets it back to null once the case is done.
         SetEditorWordsRunner(&MovingEditor);
       },
       [](ModelEditingTest& t) { t.model->EditCurrent(); },
       [](ModelEditingTest& t) {
         EXPECT_EQ(t.a->localMatrix[14], 1.5);
         // The editor made two records, one for alpha and one for gamma, yet the loop undoes just
         // once and expects the old bytes.
         EXPECT_EQ(t.c->localMatrix[14], 1.5) << "both changes undo as one step";
       }},
      {"material to the selection and its descendants",
       [&](ModelEditingTest& t) {
         t.UseNewMaterial("Metal");
         select(t, {t.a, t.c});
       },
       [](ModelEditingTest& t) { t.model->SetMaterialSelectMode(1); },
       [](ModelEditingTest& t) {
         EXPECT_EQ(t.a->GetMaterial(), t.model->currentMaterial);
         EXPECT_EQ(t.c->GetMaterial(), t.model->currentMaterial);
         EXPECT_NE(t.b->GetMaterial(), t.model->currentMaterial);
       }},
      {"a light moved",
       [](ModelEditingTest& t) {
         // The edit writes through currentLight, so there has to be one; the group's first light
         // will do.
         if (t.model->currentLight == nullptr) t.model->currentLight = static_cast<CGLink*>(t.model->lightGroup->firstChild);
       },
       [](ModelEditingTest& t) {
         t.model->BeginLightChange();
         // The matrix is written directly, which records nothing by itself. The calls around it
         // turn the difference into an undo step.
         static_cast<CGLight*>(t.model->currentLight)->lightMatrix[13] = 4.0;
         t.model->EndLightChange();
       },
       [](ModelEditingTest& t) { EXPECT_EQ(static_cast<CGLight*>(t.model->currentLight)->lightMatrix[13], 4.0); }},
      {"two edits in one bracket", [&](ModelEditingTest& t) { select(t, {t.b}); },
       [](ModelEditingTest& t) {
         // Each of these edits is an undo step when made alone. Inside the bracket they must form
         // one step, or the single undo below would restore the parent and leave the object
         // hidden.
         t.model->BeginModelEdit();
         t.model->MaskSelection(kObjVisible, 0);
         t.model->SelectLinkTarget(t.a->objNumber, 0);
         t.model->EndModelEdit();
       },
       [](ModelEditingTest& t) {
         EXPECT_EQ(t.b->parent, t.a);
         EXPECT_EQ(t.b->visible & kObjVisible, 0);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Rebuilds the fixture by hand so that no case sees the changes of an earlier one. The
    // pointers to the view and the objects are new each time, so cases must reach them through
    // their argument.
    TearDown();
    SetUp();
    if (k.prepare) k.prepare(*this);
    // Without this, steps recorded while preparing could make the undo check pass for an edit that
    // recorded nothing.
    ClearJournal(journal);
    const std::string before = Document();
    k.edit(*this);
    const std::string after = Document();
    k.check(*this);
    // An edit that did nothing would pass the undo and redo comparisons trivially. Comparing
    // inside EXPECT_TRUE also keeps a failure from printing two whole documents.
    EXPECT_FALSE(after == before) << "the edit changed the document";
    int32_t canRedo = 0, canUndo = 0, last = 0;
    GetUndoState(journal, &canRedo, &canUndo, &last);
    ASSERT_EQ(canUndo, 1);
    UndoStep(journal);
    EXPECT_TRUE(Document() == before) << "undo";
    RedoStep(journal);
    EXPECT_TRUE(Document() == after) << "redo";
    k.check(*this);
    SetEditorWordsRunner(nullptr);
  }
}

TEST_F(ModelEditingTest, AHitOnTheNeighbourOfASelectedPartMovesTheSelectionThere) {
  auto* n = CObject::New<NeighbourObj>();
  n->Attach(model->objectRoot, kAttachLast);
  // This object is made and attached by hand instead of through Add, so it is entered in the
  // model's object table here.
  model->RegisterObject(n);
  model->selection->SelectPart(n, 1, 4, 0);
  // The negative x shows that the two halves do not disturb each other when packed: x = -3 becomes
  // 0xfffd in the low 16 bits and y = 17 goes into the high ones, giving 0x0011fffd.
  const int16_t point[2] = {-3, 17};
  EXPECT_EQ(model->SelectPointAt(point), 1);
  EXPECT_EQ(n->lastHit, PixelHit(point)) << "the point itself is the hit";
  EXPECT_EQ(n->lastHit & 0xffff, 0xfffd);
  EXPECT_EQ(n->lastHit >> 16, 17);
  const int32_t entry = model->selection->FindEntry(n);
  // Entry 0 means not found. A part is held as an entry below its object's entry, reached through
  // firstChild, where 0 again means none.
  ASSERT_NE(entry, 0);
  const int32_t part = model->selection->Entries()[static_cast<size_t>(entry)].firstChild;
  ASSERT_NE(part, 0);
  EXPECT_EQ(model->selection->Entries()[static_cast<size_t>(part)].partId, 5);
}

TEST_F(ModelEditingTest, TheActiveRenderViewsCentreAndStyle) {
  auto* rv = CObject::New<KeptRenderView>();
  rv->shown = view;
  model->activeRenderView = rv;
  const int32_t to[2] = {40, 30};
  model->SetActiveViewOffset(to);
  int32_t now[2];
  model->GetActiveViewOffset(now);
  EXPECT_EQ(now[0], 40);
  EXPECT_EQ(now[1], 30);
  model->SetActiveViewOffset(to);
  // The same point was set twice but reached the render view once: the model compares it with the
  // present centre first.
  EXPECT_EQ(rv->moves, 1) << "an unchanged point moves nothing";
  view->linkFlags |= kLinkTransformLocked;
  const int32_t other[2] = {1, 2};
  model->SetActiveViewOffset(other);
  model->GetActiveViewOffset(now);
  EXPECT_EQ(now[0], 40) << "a locked view keeps its centre";
  view->linkFlags &= ~kLinkTransformLocked;
  model->SetActiveViewOption(4);  // wireframe
  EXPECT_EQ(rv->style, 4);
  // The model lives on until TearDown, so it must let go of the render view before that is
  // deleted.
  model->activeRenderView = nullptr;
  rv->Delete();
}

// A render view that counts what the model asks of it.
class CountingRenderView : public KeptRenderView {
 public:
  // Both overrides count and do nothing else, so the numbers show exactly what the model asked
  // for.
  void MarkObjChanged(CObject*) override { ++marks; }
  void Refresh() override { ++refreshes; }
  int32_t marks = 0;
  int32_t refreshes = 0;
};

// A moved selection marks each object's old place and draws each view once: a draw
// for every object walked the whole document as often as objects were selected.
TEST_F(ModelEditingTest, AMovedSelectionIsDrawnOnceInEachView) {
  auto* first = CObject::New<CountingRenderView>();
  auto* second = CObject::New<CountingRenderView>();
  model->renderViews.push_back(first);
  model->renderViews.push_back(second);
  model->selection->SetSelectedObj(a, 0);
  // The second argument, 1, adds beta to the selection where the 0 above started it with alpha.
  // Both are selected, hence two marks in each view.
  model->selection->SetSelectedObj(b, 1);
  EXPECT_EQ(DrawSelectedObjs(), 1);
  for (CountingRenderView* v : {first, second}) {
    EXPECT_EQ(v->marks, 2);
    EXPECT_EQ(v->refreshes, 1);
  }
  // The list holds plain pointers, so it is emptied before the views are deleted.
  model->renderViews.clear();
  first->Delete();
  second->Delete();
}

TEST_F(ModelEditingTest, RefusedLinksLeaveEverythingWhereItIs) {
  // Gamma is a child of alpha, so linking alpha to it would close the tree into a loop.
  model->selection->AddObj(a, 1);
  // Into its own subtree: nothing changes.
  model->SelectLinkTarget(c->objNumber, 0);
  EXPECT_EQ(a->parent, model->objectRoot);
  // Onto the working-plane grid: refused with 13/98.
  model->wpObject = b;
  model->SelectLinkTarget(b->objNumber, 0);
  ErrRecord r;
  ASSERT_NE(ErrGet(kErrTools, &r), 0);
  EXPECT_EQ(r.code, 98);
  EXPECT_EQ(a->parent, model->objectRoot);
  model->wpObject = nullptr;
  // Cleared so that the code read after the next refusal belongs to that refusal and not to this
  // one.
  ResetErrorHandler(kErrTools);
  // An internal part is not linked (13/105); the others are.
  model->selection->DeselectAll();
  c->linkFlags |= kLinkInternal;
  // Gamma is refused as internal but does not stop the call: the error is posted and gamma stays
  // under alpha.
  model->selection->AddObj(c, 1);
  model->selection->AddObj(b, 1);
  model->SelectLinkTarget(0, 0);
  ASSERT_NE(ErrGet(kErrTools, &r), 0);
  EXPECT_EQ(r.code, 105);
  EXPECT_EQ(c->parent, a);
  EXPECT_EQ(b->parent, model->objectRoot);
  c->linkFlags &= ~kLinkInternal;
}

TEST_F(ModelEditingTest, VisibilityMasks) {
  struct Case {
    int32_t op, mask, bits, from, to;
  };
  // Operation 0 stores the bits (3 becomes 5) and operation 3 flips them (1 with bits 3 gives 2).
  // Operations 1 and 2 differ on equal input: with mask 3, bits 1 and a value of 2, the first
  // gives 3 and the second leaves 2. An operation that does not exist, such as 7, changes nothing.
  for (Case k : {Case{1, 0x3, 0x1, 0x2, 0x3}, Case{2, 0x3, 0x1, 0x2, 0x2}, Case{2, 0x3, 0x1, 0x3, 0x3},
                 Case{1, 0x4, 0x1, 0x3, 0x2}, Case{0, 0, 0x5, 0x3, 0x5}, Case{3, 0, 0x3, 0x1, 0x2},
                 Case{7, 0xff, 0xff, 0x1, 0x1}}) {
    SCOPED_TRACE(k.op);
    for (CGObj* o : {a, b, c}) o->visible = k.from;
    model->MaskObjects(k.mask, k.bits, k.op);
    for (CGObj* o : {a, b, c}) EXPECT_EQ(o->visible, k.to);
  }
  for (CGObj* o : {a, b, c}) o->visible = 0x1;
  // Flipping 0x6 turns 0x1 into 0x7, and flipping it again gives 0x1 back.
  model->MaskObjects(0, 0x6, 3);
  model->MaskObjects(0, 0x6, 3);
  for (CGObj* o : {a, b, c}) EXPECT_EQ(o->visible, 0x1) << "twice is nothing";
}

TEST_F(ModelEditingTest, SelectingAllVisibleTakesOnlyTheRootsChildren) {
  // Beta drops out because it is hidden and gamma because it lies under alpha, which leaves alpha
  // as the one match.
  b->visible = 0;
  model->SelectAllVisible();
  SetMatrixNoteFilter(0);
  EXPECT_NE(model->selection->FindEntry(a), 0);
  EXPECT_EQ(model->selection->FindEntry(b), 0);
  EXPECT_EQ(model->selection->FindEntry(c), 0);
  model->DeselectAllObjs();
  EXPECT_EQ(model->selection->FindEntry(a), 0);
  EXPECT_EQ(model->currentObject, model->objectRoot);
}

TEST_F(ModelEditingTest, SearchesByNameWrapAroundAndBeep) {
  // Placed below beta so that the search has to go down into the tree. The prefix "alp" fits alpha
  // and alpine but neither beta nor gamma.
  CGObj* alpine = Add(b, "alpine");
  // The counter is not reset by the test, so the checks compare with this starting value.
  const int32_t beeps = pBeeperCount();
  // Objects only: each match goes into the selection.
  EXPECT_EQ(model->FindByName(1, kIntlFindPrefix, "alp"), 1);
  EXPECT_NE(model->selection->FindEntry(a), 0);
  EXPECT_EQ(model->FindAgain(1, kIntlFindPrefix, "alp"), 1);
  // The second match has taken the place of the first: alpine is now at index 0.
  EXPECT_EQ(model->selection->GetSelectedObj(0)->GetNameText(), std::string("alpine"));
  // After the last match it starts again at the beginning.
  model->DeselectAllObjs();
  EXPECT_EQ(model->FindAgain(1, kIntlFindPrefix, "alp"), 1);
  EXPECT_NE(model->selection->FindEntry(a), 0);
  EXPECT_EQ(model->selection->FindEntry(alpine), 0);
  // Starting over from the beginning counts as a match, not as a failed search, so there has been
  // no beep so far.
  EXPECT_EQ(pBeeperCount(), beeps);
  model->DeselectAllObjs();
  EXPECT_EQ(model->FindAll(1, kIntlFindPrefix, "alp"), 1);
  EXPECT_NE(model->selection->FindEntry(a), 0);
  EXPECT_NE(model->selection->FindEntry(alpine), 0);
  EXPECT_EQ(model->selection->FindEntry(b), 0);
  EXPECT_EQ(model->FindByName(1, 0, "nothing here"), 0);
  // A search that finds nothing answers 0 and beeps once; FindAgain does the same below.
  EXPECT_EQ(pBeeperCount(), beeps + 1);
  EXPECT_EQ(model->FindAgain(1, 0, "nothing here"), 0);
  EXPECT_EQ(pBeeperCount(), beeps + 2);
}

TEST_F(ModelEditingTest, NewMaterialsLightsViewsAndTheObjectRoot) {
  auto count = [](TNode* parent) {
    int32_t n = 0;
    for (TNode* k = parent->firstChild; IsNodeLink(k); k = k->next) ++n;
    return n;
  };
  // Gives null for a parent without children, which the assertion on the cast result below would
  // catch.
  auto lastOf = [](TNode* parent) {
    TNode* last = nullptr;
    for (TNode* k = parent->firstChild; IsNodeLink(k); k = k->next) last = k;
    return last;
  };
  const int32_t materials = count(model->materialGroup);
  model->AddMaterial();
  EXPECT_EQ(count(model->materialGroup), materials + 1);
  // Values a fresh view would hardly have, so that finding them in the new view shows they were
  // copied from the current one.
  view->viewMatrix[12] = 7.0;
  view->eyeDistance = 321.0;
  EXPECT_EQ(model->AddViewToGroup(), 1);
  auto* made = dynamic_cast<CGView*>(lastOf(model->viewGroup));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->viewMatrix[12], 7.0) << "a new view starts as the current one";
  EXPECT_EQ(made->eyeDistance, 321.0);
  // The root a view shows limits the object root; without a view the model's own.
  model->SetObjectRoot(a);
  EXPECT_EQ(model->GetObjectRoot(), a);
  model->SetObjectRoot(model->objectRoot);
  EXPECT_EQ(model->GetObjectRoot(), model->objectRoot);
  // Replacing a material gives its users the group's current one.
  a->SetMaterial(nullptr);
  // The material being replaced is null, so alpha, which has just lost its own, counts as one of
  // its users.
  model->ReplaceMaterial(nullptr);
  EXPECT_EQ(a->GetMaterial(), model->materialGroup->CurrentMember());
}

}  // namespace
