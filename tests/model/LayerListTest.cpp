// The layer list shown to the user and the words that act on its current item:
// each change of the document undoes and redoes to the very bytes it had; making a
// layer current, renaming, selecting a layer's objects.
#include <functional>
#include <string>
#include <vector>

#include "core/BlockUndo.h"
#include "core/CNamedList.h"
#include "core/NamedObject.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/services/EditHooks.h"
#include "model/document/LinkNote.h"
#include "model/objects/Layers.h"
#include "model/document/ModelNotes.h"
#include "tests/model/ModelOwnersSupport.h"

namespace {

// Stands for the state of the option key. It lives outside the fixture because the hook is a
// lambda without captures, and SetUp puts it back to 0.
int32_t gOptionKey = 0;

// Starts each test with the layers "Layer 1 *", "B" and "C", where the star marks the current
// layer. The object alpha and its child gamma are on B, and beta is on C. The list is built over
// these layers and the journal is emptied, so whatever can be undone later comes from the test
// itself.
class LayerListTest : public ModelOwnersTest {
 protected:
  void SetUp() override {
    ModelOwnersTest::SetUp();
    // The model enters the link variables itself, with "gLayerLink".
    RemoveLinkNote(GeoLinkNote());
    RemoveLinkNote(ObjLinkNote());
    RegisterModelNotes();
    SetCurrentModel(model);
    // Must come before the added layers: the first one made takes the name "Layer 1" and the mark.
    CreateLayer();
    AddLayer("B");
    AddLayer("C");
    auto* view = static_cast<CGView*>(CreateByTag(kTagView));
    view->SetName("Front");
    view->Attach(model->viewGroup, kAttachLast);
    model->currentView = view;
    a = Add(model->objectRoot, "alpha");
    b = Add(model->objectRoot, "beta");
    c = Add(a, "gamma");
    a->layerId = c->layerId = FindLayer("B")->id;
    b->layerId = FindLayer("C")->id;
    gOptionKey = 0;
    hooks.optionKeyDown = [] { return gOptionKey; };
    SetEditHookOps(&hooks);
    // Built once the layers exist, so the list starts with all three.
    BuildLayerList();
    ClearJournal(journal);
  }
  void TearDown() override {
    ResetLayerList();
    // The hooks are a member of the fixture, so the pointer to them is withdrawn before they go.
    SetEditHookOps(nullptr);
    UnregisterModelNotes();
    ModelOwnersTest::TearDown();
  }

 public:
  using ModelOwnersTest::journal;
  using ModelOwnersTest::model;
  // The model as the bytes its file would hold, so that two states can be compared whole. It is
  // public because the case lambdas reach it through a LayerListTest reference, which protected
  // access from a derived test would not allow.
  std::string Document() {
    return Written([this] { return model->WriteFile(); });
  }
  // Picks the item of that name as a click in the list would.
  void Pick(const char* name) {
    CNamedList* list = ShownLayerList();
    // A failed assertion here leaves only this function, and the calling test goes on.
    ASSERT_NE(list, nullptr);
    // The name must be the one shown, mark included: "C *" and not "C" once C is current.
    ASSERT_NE(list->SelectAt(list->IndexOfName(name)), nullptr) << name;
  }
  static std::string Items() {
    std::string out;
    char name[kNamedObjectNameSize];
    // List positions count from 1.
    for (int32_t i = 1; i <= ShownLayerList()->Count(); ++i) {
      ShownLayerList()->GetNameAt(i, name);
      out += std::string(i > 1 ? "," : "") + name;
    }
    return out;
  }
  // Reads the names from the model rather than from the list, marks included. Tests compare it
  // with Items() to show that the two stay in step.
  std::string Layers() const {
    std::string out;
    for (const CLayer& l : model->heldSections.layers) out += std::string(out.empty() ? "" : ",") + l.name;
    return out;
  }
  // The text of the layer link variable, which receives a layer's plain name when objects are
  // moved to it or it is renamed.
  static std::string LayerLink() {
    return static_cast<const char*>(GetNoteData(CurrentNotify(), GetModelNoteIndexes().layerLink));
  }
  EditHookOps hooks{};
  CGObj* a = nullptr;
  CGObj* b = nullptr;
  CGObj* c = nullptr;
};

TEST_F(LayerListTest, TheListShowsTheLayersAndPickingOnePublishesItsPlainName) {
  CNamedList* list = ShownLayerList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Items(), "Layer 1 *,B,C");
  char current[kNamedObjectNameSize];
  list->GetCurrent(1)->GetName(current);
  EXPECT_STREQ(current, "Layer 1 *") << "the item of the first layer is current";
  EXPECT_STREQ(LayerNameNoteText(), "Layer 1") << "published without its mark";
  ASSERT_GE(list->variable, 0);
  // The variable holds a pointer to the list, so its data is read as the address of that pointer.
  EXPECT_EQ(*static_cast<CObject**>(GetNoteData(CurrentNotify(), list->variable)), list) << "published";
  Pick("C");
  EXPECT_STREQ(LayerNameNoteText(), "C");
  // A new layer joins the shown list, current.
  CreateLayer();
  // The new layer becomes the list's current item but gets no mark: the item picked in the list
  // and the model's current layer are separate things.
  EXPECT_EQ(Items(), "Layer 1 *,B,C,Layer 4");
  list->GetCurrent(1)->GetName(current);
  EXPECT_STREQ(current, "Layer 4");
  DisposeLayerList();
  EXPECT_EQ(ShownLayerList(), nullptr);
  CreateLayer();  // no list: nothing to show it in
}

TEST_F(LayerListTest, EveryLayerWordUndoesAndRedoesByteForByte) {
  struct Case {
    const char* what;
    std::function<void(LayerListTest&)> prepare;
    std::function<void(LayerListTest&)> edit;
    std::function<void(LayerListTest&)> check;
  };
  // Each case sets the scene, applies one word and checks the result. The check runs again after
  // the redo, so it has to depend on the document's state alone.
  const std::vector<Case> cases = {
      {"delete a layer", [](LayerListTest& t) { t.Pick("B"); }, [](LayerListTest&) { DeleteLayer(); },
       [](LayerListTest& t) {
         EXPECT_EQ(t.Layers(), "Layer 1 *,C");
         EXPECT_EQ(Items(), "Layer 1 *,C");
         // The objects of a deleted layer are not lost: alpha and gamma move to id 1, the layer
         // that is current here.
         EXPECT_EQ(t.a->layerId, 1);
         EXPECT_EQ(t.c->layerId, 1);
       }},
      {"hide a layer's objects", [](LayerListTest& t) { t.Pick("B"); }, [](LayerListTest&) { SetLayerVis(1); },
       [](LayerListTest& t) {
         // The argument reads the other way round from the name: 1 hides and 0 shows.
         EXPECT_EQ(t.a->visible & kObjVisible, 0);
         EXPECT_EQ(t.c->visible & kObjVisible, 0);
         EXPECT_NE(t.b->visible & kObjVisible, 0);
       }},
      {"show a layer's objects",
       [](LayerListTest& t) {
         // Hidden beforehand, because showing an object already visible would leave nothing to
         // record.
         t.a->visible &= ~kObjVisible;
         t.Pick("B");
       },
       [](LayerListTest&) { SetLayerVis(0); },
       [](LayerListTest& t) { EXPECT_NE(t.a->visible & kObjVisible, 0); }},
      {"move the selected objects",
       [](LayerListTest& t) {
         t.model->selection->AddObj(t.a, 1);
         t.Pick("C");
       },
       [](LayerListTest&) { MoveLayerObjs(); },
       [](LayerListTest& t) {
         EXPECT_EQ(t.a->layerId, FindLayer("C")->id);
         EXPECT_EQ(t.c->layerId, FindLayer("B")->id) << "children stay without the option key";
         EXPECT_EQ(LayerLink(), "C");
       }},
      {"move the selected objects with their children",
       [](LayerListTest& t) {
         t.model->selection->AddObj(t.a, 1);
         t.Pick("Layer 1 *");
         gOptionKey = 1;
       },
       [](LayerListTest&) { MoveLayerObjs(); },
       [](LayerListTest& t) {
         EXPECT_EQ(t.a->layerId, 1);
         EXPECT_EQ(t.c->layerId, 1);
         // The link gets the name without the mark, though the item was picked with it.
         EXPECT_EQ(LayerLink(), "Layer 1");
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The framework calls these only around the whole test, so each case renews the fixture by
    // hand to start from the same document.
    TearDown();
    SetUp();
    k.prepare(*this);
    // Drops what the preparation recorded, so that one undo step takes back the edit and nothing
    // else.
    ClearJournal(journal);
    const std::string before = Document();
    k.edit(*this);
    const std::string after = Document();
    k.check(*this);
    // Guards the checks below: if the edit did nothing, before and after would be equal and undo
    // would seem to work.
    EXPECT_FALSE(after == before) << "the word changed the document";
    ASSERT_TRUE(CanUndo());
    UndoStep(journal);
    EXPECT_TRUE(Document() == before) << "undo";
    RedoStep(journal);
    EXPECT_TRUE(Document() == after) << "redo";
    k.check(*this);
    // A depth of 0 shows that no undo block was left open.
    EXPECT_EQ(GetBlockUndoState()->depth, 0);
  }
}

TEST_F(LayerListTest, DeletingTheCurrentLayerIsRefusedAndHidingHiddenObjectsRecordsNothing) {
  Pick("Layer 1 *");
  DeleteLayer();
  EXPECT_EQ(ModelErrorCode(), kModelErrCurrentLayer);
  ResetErrorHandler(kErrModel);
  EXPECT_EQ(Layers(), "Layer 1 *,B,C");
  // The refusal must leave neither an open undo block nor a step to undo.
  EXPECT_EQ(GetBlockUndoState()->depth, 0);
  EXPECT_FALSE(CanUndo());

  // These are the two objects on B, so hiding that layer finds nothing left to change.
  a->visible &= ~kObjVisible;
  c->visible &= ~kObjVisible;
  Pick("B");
  SetLayerVis(1);
  EXPECT_FALSE(CanUndo()) << "nothing changed, nothing recorded";
}

TEST_F(LayerListTest, MakingCurrentAndRenamingMoveTheMarkAndRefuseTakenNames) {
  Pick("C");
  SetCurrentLayer();
  EXPECT_EQ(Layers(), "Layer 1,B,C *");
  EXPECT_EQ(Items(), "Layer 1,B,C *");
  EXPECT_EQ(GetCurrentLayerId(), FindLayer("C")->id);

  struct Case {
    const char* pick;
    std::string name;
    int32_t error;
    const char* layers;
    const char* link;  // "gLayerLink" after
  };
  // The cases share one document and build on each other: "Walls" from the fourth is still there
  // in the last. Giving a layer its own name is no error, and the link stays empty until a rename
  // takes effect.
  const Case cases[] = {
      {"B", "Layer 1", kModelErrLayerExists, "Layer 1,B,C *", ""},
      {"B", "", kModelErrEmptyLayerName, "Layer 1,B,C *", ""},
      {"C *", "C", 0, "Layer 1,B,C *", ""},
      {"C *", "Walls", 0, "Layer 1,B,Walls *", "Walls"},
      {"B", std::string(70, 'x'), kModelErrLayerNameTooLong, nullptr, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ResetErrorHandler(kErrModel);
    Pick(k.pick);
    SetLayerName(k.name.c_str());
    EXPECT_EQ(ModelErrorCode(), k.error);
    // The name that is too long has its outcome checked after the loop.
    if (k.layers == nullptr) continue;
    EXPECT_EQ(Layers(), k.layers);
    EXPECT_EQ(Items(), k.layers);
    EXPECT_EQ(LayerLink(), k.link);
  }
  // The error is posted, yet the rename happens: the 70 characters are cut to 63.
  EXPECT_EQ(Layers(), "Layer 1," + std::string(63, 'x') + ",Walls *");
  EXPECT_FALSE(CanUndo()) << "renaming and making current are not undone";
}

TEST_F(LayerListTest, UndoingTheMakingOfTheLayerMadeCurrentSinceIsRefusedAndTheModelKeepsIt) {
  CreateLayer();
  ASSERT_EQ(Layers(), "Layer 1 *,B,C,Layer 4");
  // The id is kept because it identifies the layer apart from its name and mark.
  const int32_t made = FindLayer("Layer 4")->id;
  Pick("Layer 4");
  SetCurrentLayer();
  ASSERT_EQ(Layers(), "Layer 1,B,C,Layer 4 *");
  // Undoing the creation would remove the layer that is now current, so the step posts an error
  // and changes nothing.
  UndoStep(journal);
  EXPECT_EQ(ModelErrorCode(), kModelErrCurrentLayer);
  ResetErrorHandler(kErrModel);
  EXPECT_EQ(Layers(), "Layer 1,B,C,Layer 4 *");
  RedoStep(journal);
  // The redo finds the layer still there and must not add it a second time.
  EXPECT_EQ(Layers(), "Layer 1,B,C,Layer 4 *");
  EXPECT_EQ(Items(), "Layer 1,B,C,Layer 4 *");
  EXPECT_EQ(GetCurrentLayerId(), made);
  // New objects take the current layer's id, which shows that it still refers to a real layer.
  EXPECT_EQ(Add(model->objectRoot, "delta")->layerId, made);

  // The same for a removal redone after its layer was brought back and made current.
  Pick("B");
  DeleteLayer();
  // Brings B back, so that it can be made current before the redo tries to remove it again.
  UndoStep(journal);
  Pick("B");
  SetCurrentLayer();
  ASSERT_EQ(Layers(), "Layer 1,B *,C,Layer 4");
  RedoStep(journal);
  EXPECT_EQ(ModelErrorCode(), kModelErrCurrentLayer);
  EXPECT_EQ(Layers(), "Layer 1,B *,C,Layer 4");
  EXPECT_EQ(GetCurrentLayerId(), FindLayer("B")->id);
}

TEST_F(LayerListTest, ACurrentLayerWithTheLongestNamesKeepsThemWholeInTheListAndTheDocument) {
  // The mark adds two characters, so these names grow to 63, 64 and 65. The last two are longer
  // than the 63 a name may have by itself.
  for (const size_t length : {61u, 62u, 63u}) {
    SCOPED_TRACE(length);
    // Each length gets its own letter, a, b or c, so a name left over from an earlier pass cannot
    // be mistaken for this one.
    const std::string name(length, static_cast<char>('a' + length - 61));
    Pick("B");
    SetCurrentLayer();
    ResetErrorHandler(kErrModel);
    Pick("B *");
    SetLayerName(name.c_str());
    ASSERT_EQ(ModelErrorCode(), 0);
    EXPECT_EQ(Layers(), "Layer 1," + name + " *,C");
    EXPECT_EQ(Items(), "Layer 1," + name + " *,C");

    // Read back: the name and its mark as written.
    const std::string bytes = Document();
    // A second model reads the bytes, so the names compared come from the file and not from
    // memory.
    auto* other = CObject::New<CGModel>();
    ASSERT_EQ(other->InitModel(), 0);
    ASSERT_EQ(ReadFrom(bytes, [other] {
                other->ReadFile();
                return 0;
              }),
              0);
    ASSERT_EQ(other->heldSections.layers.size(), 3u);
    EXPECT_EQ(other->heldSections.layers[1].name, name + " *");
    other->Delete();
    // Makes the fixture's model current again for the layer calls that follow.
    SetCurrentModel(model);

    // The mark comes off and leaves the name whole.
    Pick("Layer 1");
    SetCurrentLayer();
    EXPECT_EQ(Layers(), "Layer 1 *," + name + ",C");
    EXPECT_EQ(Items(), "Layer 1 *," + name + ",C");
    Pick(name.c_str());
    // Gives the layer its short name back, since the next pass starts by picking "B".
    SetLayerName("B");
  }
}

TEST_F(LayerListTest, SelectingALayersObjectsSelectsExactlyThose) {
  // Beta is on another layer and selected first, so the test can tell replacing the selection from
  // adding to it.
  model->selection->AddObj(b, 1);
  Pick("B");
  SelectLayerObjs();
  EXPECT_NE(a->objFlags & kObjSelected, 0);
  EXPECT_NE(c->objFlags & kObjSelected, 0);
  EXPECT_EQ(b->objFlags & kObjSelected, 0) << "the selection before is gone";
}

}  // namespace
