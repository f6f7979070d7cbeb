// Lists bound to list variables: the list box shows the names of a named-item list,
// follows the list's current item and makes the user's choice current.
#include "ControlsTestSupport.h"
#include "core/CCollection.h"
#include "core/CNamedList.h"
#include "core/NamedObject.h"
#include "core/Journal.h"
#include "core/Link.h"
#include "model/document/LinkNote.h"
#include "ui/EListLnk.h"
#include "ui/EListbox.h"

namespace uitest {
namespace {

class Named : public NamedObject {
 public:
  CObject* Clone() const override { return CloneNamedAs(*this); }
};

const char* const kListPane =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  script\n"
    "void ClickNames() { DoCommand(1); }\n"
    "  end-script\n"
    "  item Names\n    kind listbox\n    bounds 10 10 109 69\n    flags shown\n  end\n"
    "  item After\n    kind edit\n    bounds 10 80 109 99\n    flags shown\n  end\n"
    "end\n";

constexpr COLORREF kHighlight = RGB(0, 0, 128);
constexpr COLORREF kWindow = RGB(255, 255, 255);

class ListBoxes : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    LoadPane(kListPane);
    variable = AddNote(notify, "names", &slot, MakeTag("CLST"));
    ASSERT_GE(variable, 0);
    list = NewNamedList(variable);
    for (const char* name : {"Red", "Green", "Blue"}) {
      auto* item = CObject::New<Named>();
      item->SetName(name);
      CListAppend(list, item);
    }
    list->Publish();
    HookUpItem(ItemNamed("Names"), "names");
    OpenPane();
    box = Element<EListbox>("Names");
    ASSERT_NE(box, nullptr);
  }
  void TearDown() override {
    // Deleting the list deletes its items and clears the variable.
    if (list != nullptr) PtrListDeleteAll(list);
    ControlsFixture::TearDown();
  }
  std::string CurrentName() const {
    DDNode* current = list->GetCurrent(1);
    if (current == nullptr) return "";
    char name[kNamedObjectNameSize] = "";
    current->GetName(name);
    return name;
  }
  // The colour of row r's right part, where no text reaches.
  COLORREF RowColour(int32_t r) { return Pixel(box->window, 70, r * ListRowHeight() + ListRowHeight() / 2); }
  POINT RowPoint(int32_t r) {
    POINT p{20, r * ListRowHeight() + ListRowHeight() / 2};
    ClientToScreen(box->window, &p);
    return p;
  }

  CObject* slot = nullptr;
  int16_t variable = -1;
  CNamedList* list = nullptr;
  EListbox* box = nullptr;
};

TEST_F(ListBoxes, TheBoxShowsTheNamesInWholeRowsAndSelectsNothingWithoutACurrentItem) {
  EXPECT_EQ(box->GetTag(), kTagEListbox);
  ASSERT_EQ(SendMessage(box->window, LB_GETCOUNT, 0, 0), 3);
  char text[32] = "";
  SendMessage(box->window, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "Green");
  EXPECT_EQ(box->GetValue(), -1);
  for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(RowColour(r), kWindow) << r;
  // 60 pixels high cut to whole rows.
  RECT w;
  GetWindowRect(box->window, &w);
  const int32_t height = w.bottom - w.top, row = ListRowHeight();
  EXPECT_EQ(height % row, 0);
  EXPECT_LE(height, 60);
  EXPECT_GT(height, 60 - row);
}

// Each step either changes the list from the program or is the user's input; after
// it the box's selection, the list's current item, the words that ran and the rows'
// colours are checked.
TEST_F(ListBoxes, TheBoxAndTheListFollowEachOther) {
  enum Action { kSetCurrent, kClickRow, kKey, kRemoveCurrent };
  struct Step {
    Action action;
    int32_t arg;
    int32_t selection;
    const char* current;
    std::vector<int32_t> words;
  };
  const Step steps[] = {
      {kSetCurrent, 2, 1, "Green", {}},        // only the current item changed
      {kClickRow, 2, 2, "Blue", {1}},          // the user's choice becomes current
      {kKey, VK_DOWN, 2, "Blue", {}},          // past the last row: nothing
      {kKey, VK_UP, 1, "Green", {1}},          // the arrow moves the selection, not the focus
      {kKey, VK_HOME, 0, "Red", {1}},
      {kRemoveCurrent, 0, -1, "", {}},         // the contents changed: refilled, nothing current
      {kClickRow, 5, -1, "", {}},              // below the rows: nothing
  };
  for (const Step& s : steps) {
    const int32_t changes = ChildChangedCount();
    switch (s.action) {
      case kSetCurrent:
        list->SetCurrent(static_cast<DDNode*>(CListGetAt(list, s.arg)));
        break;
      case kClickRow: {
        const POINT p = RowPoint(s.arg);
        WinTestClick(p.x, p.y);
        WinTestPump();
        break;
      }
      case kKey:
        SetFocus(box->window);
        WinTestKeyStroke(static_cast<UINT>(s.arg));
        WinTestPump();
        break;
      case kRemoveCurrent:
        list->RemoveItem(list->GetCurrent(1));
        list->Publish();
        break;
    }
    EXPECT_EQ(box->GetValue(), s.selection) << s.action << " " << s.arg;
    EXPECT_EQ(CurrentName(), s.current) << s.action << " " << s.arg;
    EXPECT_EQ(TakeCommands(), s.words) << s.action << " " << s.arg;
    const bool reported = s.action == kSetCurrent || s.action == kRemoveCurrent || !s.words.empty();
    EXPECT_EQ(ChildChangedCount() > changes, reported) << s.action << " " << s.arg;
    for (int32_t r = 0; r < SendMessage(box->window, LB_GETCOUNT, 0, 0); ++r)
      EXPECT_EQ(RowColour(r), r == s.selection ? kHighlight : kWindow) << s.action << " row " << r;
  }
  EXPECT_EQ(SendMessage(box->window, LB_GETCOUNT, 0, 0), 2);
}

TEST_F(ListBoxes, TheFactoriesMakeTheLists) {
  const TypeTag tags[] = {kTagEListbox, kTagEListLnk, kTagEFlatLnk};
  for (TypeTag tag : tags) {
    CObject* made = CreateByTag(tag);
    ASSERT_NE(made, nullptr) << tag;
    EXPECT_EQ(made->GetTag(), tag);
    EXPECT_TRUE(IsElementObject(made)) << tag;
    made->Delete();
  }
  EXPECT_EQ(RefusedElementCount(), 0);
}

TEST_F(ListBoxes, TabLeavesTheBoxForTheNextControl) {
  SetFocus(box->window);
  WinTestKeyStroke(VK_TAB);
  WinTestPump();
  EXPECT_EQ(GetFocus(), Element<EControl>("After")->window);
}

// A link list over Root {A, B {B1, B2}, C, D, E} showing three child rows.
class LinkLists : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    row = ListRowHeight();
    header = GetSystemMetrics(SM_CYCAPTION);
    // Room for three rows and part of a fourth: cut to three.
    const int32_t bottom = 10 + header + 3 * row + 2 + row - 2;
    const std::string pane = "window Pane\n  kind modeless\n  bounds 100 100 499 399\n  script\n"
                             "void ClickTree() { DoCommand(1); }\n  end-script\n"
                             "  item Tree\n    kind linklist\n    bounds 10 10 209 " +
                             std::to_string(bottom) + "\n    flags shown\n  end\n"
                             "  item Flat\n    kind flatlist\n    bounds 220 10 389 " +
                             std::to_string(bottom) + "\n    flags shown\n  end\nend\n";
    LoadPane(pane);
    rootLink = NewLink("Root", nullptr);
    for (const char* name : {"A", "B", "C", "D", "E"}) NewLink(name, rootLink);
    NewLink("B1", Child("B"));
    NewLink("B2", Child("B"));
    note.node = Child("B");
    ASSERT_GE(AddNote(notify, "link", &note, kTagLinkNote), 0);
    HookUpItem(ItemNamed("Tree"), "link");
    HookUpItem(ItemNamed("Flat"), "link");
    OpenPane();
    list = Element<EListLnk>("Tree");
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    // The lists forget the tree before it goes.
    for (const char* name : {"Tree", "Flat"})
      if (auto* l = Element<EListLnk>(name)) l->root = nullptr;
    rootLink->DeleteTree();
    ControlsFixture::TearDown();
  }
  Link* NewLink(const char* name, Link* parent) {
    auto* link = CObject::New<Link>();
    link->SetName(name);
    if (parent != nullptr) link->Attach(parent, kAttachLast);
    return link;
  }
  Link* Child(const char* name) {
    for (TNode* n = rootLink->firstChild; IsNodeLink(n); n = n->next)
      if (std::strcmp(static_cast<Link*>(n)->GetNameText(), name) == 0) return static_cast<Link*>(n);
    return nullptr;
  }
  static std::string NameOf(const Link* link) { return link != nullptr ? link->GetNameText() : "-"; }
  // The colour at the right part of a row (-1 the header), past any text.
  COLORREF RowColour(EListLnk* l, int32_t k) {
    const RECT r = l->RowRect(k);
    return Pixel(l->window, r.right - 4, (r.top + r.bottom) / 2);
  }
  void PressRow(int32_t shownRow) {
    POINT p{30, header + shownRow * row + row / 2};
    ClientToScreen(list->window, &p);
    WinTestClick(p.x, p.y);
    WinTestPump();
  }

  int32_t row = 0, header = 0;
  Link* rootLink = nullptr;
  LinkNote note{};
  EListLnk* list = nullptr;
};

TEST_F(LinkLists, TheListShowsItsVariablesLinkAmongItsSiblingsInWholeRows) {
  EXPECT_EQ(note.code, kNoteCurrent) << "the build asks for the current link";
  EXPECT_EQ(list->root, rootLink);
  EXPECT_EQ(list->childCount, 5);
  EXPECT_EQ(list->visibleRows, 3);
  EXPECT_EQ(list->maxTop, 2);
  EXPECT_EQ(NameOf(list->SelectedLink()), "B");
  RECT w;
  GetWindowRect(list->window, &w);
  EXPECT_EQ(w.bottom - w.top, header + 3 * row + 2);
  // The flat list shows the same level without a header row.
  auto* flat = Element<EListLnk>("Flat");
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->GetTag(), kTagEFlatLnk);
  EXPECT_EQ(flat->headerHeight, 0);
  EXPECT_EQ(flat->root, rootLink);
  EXPECT_EQ(NameOf(flat->SelectedLink()), "B");
  // The frame, the line under the header; the selected row grey without the focus,
  // highlighted with it; the other rows white.
  SetFocus(0);
  WinTestPump();
  EXPECT_EQ(Pixel(list->window, 0, header + row), RGB(0, 0, 0));
  EXPECT_EQ(Pixel(list->window, 100, header), RGB(0, 0, 0));
  EXPECT_EQ(RowColour(list, 1), RGB(192, 192, 192));
  EXPECT_EQ(RowColour(list, 0), RGB(255, 255, 255));
  EXPECT_EQ(RowColour(list, -1), RGB(255, 255, 255));
  SetFocus(list->window);
  WinTestPump();
  EXPECT_EQ(RowColour(list, 1), RGB(0, 0, 128));
  EXPECT_EQ(RowColour(list, 2), RGB(255, 255, 255));
}

// Keys and clicks walk the tree; each step checks the root, the selection, the
// first row shown, the link activated and the Click words run.
TEST_F(LinkLists, KeysAndClicksWalkTheTree) {
  enum Input { kKey, kPress, kDouble };
  struct Step {
    Input input;
    int32_t arg;
    const char* root;
    const char* selected;  // the root's name when the header is selected
    int32_t top;
    std::vector<int32_t> words;
  };
  const Step steps[] = {
      {kKey, VK_DOWN, "Root", "C", 0, {1}},
      {kKey, VK_END, "Root", "E", 2, {}},    // scrolled to show the last row at the bottom
      {kKey, VK_UP, "Root", "D", 2, {1}},    // still in view: no scroll
      {kKey, VK_HOME, "Root", "A", 0, {}},
      {kKey, VK_NEXT, "Root", "C", 0, {}},   // a page of visible rows - 1, still in view
      {kKey, VK_END, "Root", "E", 2, {}},
      {kKey, VK_PRIOR, "Root", "C", 2, {}},
      {kKey, VK_PRIOR, "Root", "A", 0, {}},  // scrolled to show it at the top
      {kKey, VK_LEFT, "Root", "Root", 0, {}},
      {kKey, VK_RIGHT, "Root", "A", 0, {}},  // back to the child rows
      {kPress, 1, "Root", "B", 0, {1}},      // the release runs the Click word
      {kKey, VK_RIGHT, "B", "B", 0, {}},     // down into B: its header selected
      {kKey, VK_LEFT, "Root", "Root", 0, {}},  // and up again
      {kDouble, 2, "C", "C", 0, {}},         // down into C, which has no children
  };
  for (const Step& s : steps) {
    SetFocus(list->window);
    if (s.input == kKey) {
      WinTestKeyStroke(static_cast<UINT>(s.arg));
      WinTestPump();
    } else if (s.input == kPress) {
      PressRow(s.arg);
    } else {
      POINT p{30, header + s.arg * row + row / 2};
      ClientToScreen(list->window, &p);
      WinInputMouseMove(p.x, p.y);
      for (int32_t i = 0; i < 2; ++i) {
        WinInputMouseButton(0, true);
        WinInputMouseButton(0, false);
      }
      WinTestPump();
      TakeCommands();
    }
    const std::string what = std::to_string(s.input) + "/" + std::to_string(s.arg);
    EXPECT_EQ(NameOf(list->root), s.root) << what;
    EXPECT_EQ(NameOf(list->SelectedLink()), s.selected) << what;
    EXPECT_EQ(list->top, s.top) << what;
    EXPECT_EQ(NameOf(GetActiveLink()), s.selected) << what;
    if (s.input != kDouble) {
      EXPECT_EQ(TakeCommands(), s.words) << what;
    }
    EXPECT_EQ(RowColour(list, list->headerSelected ? -1 : list->current), RGB(0, 0, 128)) << what;
  }
}

TEST_F(LinkLists, TheTopTagStopsMovingUpAndTheRootCannotBeDuplicated) {
  SetFocus(list->window);
  WinTestKeyStroke(VK_LEFT);
  WinTestPump();
  ASSERT_TRUE(list->headerSelected);
  list->SetListTopTag(MakeTag("LINK"));
  WinTestKeyStroke(VK_LEFT);
  WinTestPump();
  EXPECT_EQ(list->root, rootLink) << "no way up past the top tag";
  const size_t beeps = WinTestBeeps().size();
  SendMessage(list->window, WM_COMMAND, 49, 0);
  EXPECT_EQ(WinTestBeeps().size(), beeps + 1);
  EXPECT_EQ(list->childCount, 5);
}

TEST_F(LinkLists, TheVariableReRootsTheList) {
  struct Case {
    const char* link;
    int32_t code;
    const char* root;
    const char* selected;
  };
  const Case cases[] = {
      {"B1", kNoteAttached, "B", "B1"},    // attached: its parent's level, the link selected
      {"D", kNoteRenamed, "Root", "D"},    // another level: re-rooted at the parent
      {"E", kNoteCurrent, "Root", "E"},
  };
  for (const Case& c : cases) {
    Link* link = std::strcmp(c.link, "B1") == 0 ? static_cast<Link*>(Child("B")->firstChild) : Child(c.link);
    note.node = link;
    note.code = c.code;
    NotifyNote(notify, ItemNamed("Tree")->subscription);
    EXPECT_EQ(NameOf(list->root), c.root) << c.link;
    EXPECT_EQ(NameOf(list->SelectedLink()), c.selected) << c.link;
  }
}

std::string Order(const Link* root) {
  std::string out;
  for (TNode* n = root->firstChild; IsNodeLink(n); n = n->next) out += static_cast<Link*>(n)->GetNameText();
  return out;
}

// Dragging a selected row moves its link among its siblings; the whole drag is one
// undo step.
TEST_F(LinkLists, DraggingARowReordersTheLevelAsOneUndoableStep) {
  auto rowPoint = [&](int32_t x, int32_t y) {
    POINT p{x, y};
    ClientToScreen(list->window, &p);
    return p;
  };
  const POINT a = rowPoint(30, header + row / 2);
  WinInputMouseMove(a.x, a.y);
  WinInputMouseButton(0, true);
  WinTestPump();
  ASSERT_EQ(NameOf(list->SelectedLink()), "A");
  struct Step {
    POINT to;
    const char* order;
    int32_t current, top;
  };
  const Step steps[] = {
      {rowPoint(30, header + row + row / 2), "BACDE", 1, 0},
      {rowPoint(30, header + 2 * row + row / 2), "BCADE", 2, 0},
      {rowPoint(500, header + row / 2), "BCADE", 2, 0},          // outside the list's width: stays
      {rowPoint(30, header + 3 * row + 40), "BCDAE", 3, 1},      // below the last row: one further, scrolled
      {rowPoint(30, 2), "ABCDE", 0, 0},                           // above the header: one before the top row
      {rowPoint(30, header + 2 * row + row / 2), "BCADE", 2, 0},
  };
  for (const Step& step : steps) {
    WinInputMouseMove(step.to.x, step.to.y);
    WinTestPump();
    EXPECT_EQ(Order(rootLink), step.order) << step.order;
    EXPECT_EQ(list->current, step.current) << step.order;
    EXPECT_EQ(list->top, step.top) << step.order;
    EXPECT_EQ(NameOf(list->SelectedLink()), "A") << step.order;
  }
  WinInputMouseButton(0, false);
  WinTestPump();
  auto* journal = static_cast<Journal*>(GetJournal());
  ASSERT_NE(journal, nullptr);
  UndoStep(journal);
  EXPECT_EQ(Order(rootLink), "ABCDE");
  EXPECT_EQ(GetActiveLink(), rootLink) << "undoing activates the level's root";
  RedoStep(journal);
  EXPECT_EQ(Order(rootLink), "BCADE");
  // A second undo finds no earlier reordering of this drag.
  UndoStep(journal);
  UndoStep(journal);
  EXPECT_EQ(Order(rootLink), "ABCDE");
}

// Typed characters choose, once the keys have paused 501 ms, the child whose
// upper-cased name differs least from them character by character.
TEST_F(LinkLists, TypingChoosesTheNearestNameOnceTheKeysPause) {
  Child("A")->SetName("Spline");
  Child("B")->SetName("Sphere");
  Child("C")->SetName("spot");
  Child("D")->SetName("Box");
  Child("E")->SetName("Cone");
  struct Case {
    const char* typed;
    const char* chosen;
  };
  // "sp": Spline, Sphere and spot tie at {0, 0, ...}; the longer names differ by
  // their own letters past the typed text (0 there): all tie, the first wins.
  for (const Case& c : {Case{"sp", "Spline"}, Case{"spo", "spot"}, Case{"SPH", "Sphere"}, Case{"cp", "Cone"},
                        Case{"b", "Box"}}) {
    SetFocus(list->window);
    WinTestPump();
    WinTestType(c.typed);
    WinTestPump();
    WinTestAdvanceClock(400);
    WinTestPump();
    EXPECT_NE(NameOf(list->SelectedLink()), c.chosen) << c.typed << ": not before the pause";
    WinTestAdvanceClock(200);
    WinTestPump();
    EXPECT_EQ(NameOf(list->SelectedLink()), c.chosen) << c.typed;
    // The chosen row is shown.
    EXPECT_GE(list->current, list->top) << c.typed;
    EXPECT_LT(list->current, list->top + list->visibleRows) << c.typed;
    // Move away so that the next case is seen to choose.
    list->SelectLink(Child("D") == list->SelectedLink() ? Child("E") : Child("D"));
  }
}

// A link list shows its selected link's name in the item's Name variable; a text typed
// there renames the link, and a name the link refuses beeps and comes back.
class RefusingLink : public Link {
 public:
  void SetCaption(const char*) override {}
};

class LinkListNames : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    LoadPane("window Pane\n  kind modeless\n  bounds 100 100 499 399\n"
             "  item Tree\n    kind linklist\n    bounds 10 10 209 129\n    flags shown\n  end\n"
             "  item Label\n    kind edit\n    bounds 10 140 209 159\n    flags shown\n  end\n"
             "end\n");
    rootLink = CObject::New<Link>();
    rootLink->SetName("Root");
    for (const char* name : {"Red", "Green"}) {
      auto* link = CObject::New<Link>();
      link->SetName(name);
      link->Attach(rootLink, kAttachLast);
    }
    refusing = CObject::New<RefusingLink>();
    refusing->SetName("Fixed");
    refusing->Attach(rootLink, kAttachLast);
    note.node = rootLink->firstChild;
    note.code = kNoteCurrent;
    ASSERT_GE(AddNote(notify, "link", &note, kTagLinkNote), 0);
    // The list's item owns "TreeName" from its reading.
    nameText = static_cast<char*>(GetNoteData(notify, GetItemNameHook(ItemNamed("Tree"))));
    ASSERT_NE(nameText, nullptr);
    HookUpItem(ItemNamed("Tree"), "link");
    HookUpItem(ItemNamed("Label"), "TreeName");
    OpenPane();
    list = Element<EListLnk>("Tree");
    field = Element<EControl>("Label");
    ASSERT_TRUE(list != nullptr && field != nullptr);
  }
  void TearDown() override {
    if (list != nullptr) list->root = nullptr;
    rootLink->DeleteTree();
    ControlsFixture::TearDown();
  }
  Link* rootLink = nullptr;
  RefusingLink* refusing = nullptr;
  LinkNote note{};
  char* nameText = nullptr;
  EListLnk* list = nullptr;
  EControl* field = nullptr;
};

TEST_F(LinkListNames, TheNameFieldShowsAndRenamesTheSelectedLink) {
  EXPECT_STREQ(nameText, "Red") << "the build shows the variable's link";
  EXPECT_EQ(Text(field->window), "Red");
  TypeInto(field->window, "Crimson");
  EXPECT_STREQ(static_cast<Link*>(rootLink->firstChild)->GetNameText(), "Crimson");
  // The variable choosing another link shows that one's name.
  note.node = refusing;
  NotifyNote(notify, ItemNamed("Tree")->subscription);
  EXPECT_STREQ(nameText, "Fixed");
  EXPECT_EQ(Text(field->window), "Fixed");
  const size_t beeps = WinTestBeeps().size();
  TypeInto(field->window, "Moved");
  EXPECT_EQ(WinTestBeeps().size(), beeps + 1);
  EXPECT_STREQ(nameText, "Fixed");
  EXPECT_EQ(Text(field->window), "Fixed");
  EXPECT_STREQ(refusing->GetNameText(), "Fixed");
}

}  // namespace
}  // namespace uitest
