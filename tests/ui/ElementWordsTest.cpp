// The interface words of element kinds, run from the panel's own script against
// real controls: each row sets or reads through the words and prints what it read;
// an item of another kind gives nothing (or -1 where the word says so), and
// numbers no element can take end the script with error 11.
#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "../app/ScriptBodyRun.h"
#include "ui/ECombo.h"
#include "ui/EColor.h"
#include "ui/EInteger.h"
#include "ui/EReal.h"
#include "ui/ElementWords.h"
#include "core/Link.h"
#include "model/objects/CGObj.h"
#include "model/document/LinkNote.h"
#include "ui/CFilter.h"
#include "ui/EDualFract.h"
#include "ui/EEdit.h"
#include "ui/EListLnk.h"
#include "ui/EMatrix.h"
#include "ui/EPropSht.h"
#include "ui/ETexMap.h"
#include "ui/EUser.h"

namespace uitest {
namespace {

// The limits here feed the expected numbers in kRows: Size ends at 100, so 500.0 is read back as
// 100, and Choice has three entries, so entry 4 is out of range. None of the items is a slider,
// which is why the slider words can only answer -1 in this pane.
const char* const kPane =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  item Name\n    kind edit\n    bounds 10 40 209 59\n  end\n"
    "  item Size\n    kind real\n    bounds 10 70 109 89\n    range -100 100\n  end\n"
    "  item Count\n    kind integer\n    bounds 120 70 219 89\n    range 0 50\n  end\n"
    "  item Tint\n    kind color\n    bounds 10 100 49 119\n  end\n"
    "  item Go\n    kind button\n    bounds 60 100 139 119\n    caption \"Go\"\n  end\n"
    "  item Choice\n    kind combo\n    bounds 10 130 109 149\n"
    "    menu Choices\n"
    "      item ChoiceA\n        caption \"A\"\n      end\n"
    "      item ChoiceB\n        caption \"B\"\n      end\n"
    "      item ChoiceC\n        caption \"C\"\n      end\n"
    "    end\n"
    "  end\n"
    "end\n";

// Opens kPane with the words bound and runs script text against its items. The script names an
// item by a registered id, so Run puts ids in place of the braced names before the text reaches
// the interpreter.
class ElementWords : public ControlsFixture {
 protected:
  void SetUp() override {
    // Bound before the interpreter starts, as the program does.
    BindElementWords();
    ControlsFixture::SetUp();
    LoadPane(kPane);
    OpenPane();
  }
  // The reverse of SetUp: the fixture is taken down while the words are still bound, and only then
  // are they unbound.
  void TearDown() override {
    ControlsFixture::TearDown();
    UnbindElementWords();
  }

  // Runs the text as the body of a word; each NAME in braces stands for the
  // item's id.
  ScriptBodyOutcome Run(std::string text) {
    // All six names are looked up whether or not the text uses them, so this runner belongs with
    // kPane. A fixture with another pane needs its own list, as RunKinds has.
    for (const char* name : {"Name", "Size", "Count", "Tint", "Go", "Choice"}) {
      const std::string key = std::string("{") + name + "}";
      const std::string id = std::to_string(RegisterObject(ItemNamed(name)));
      // Searching from the start again after each replacement still ends, because an id is decimal
      // digits and can't bring the braced key back.
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, key.size(), id);
    }
    return RunScriptBody(text, 2);
  }
};

// One script with its expected outcome. The printed text counts only when error is 0; in a row
// that expects an error it is left empty and not compared.
struct Row {
  const char* name;
  const char* script;
  const char* printed;  // lines joined by '|'
  int32_t error;
};

// Turns each line end into a bar and drops carriage returns, so two printed lines "3" and "2" come
// out as "3|2|". The last line gets its bar too, which is why the expected texts end in one.
std::string Joined(const std::string& printed) {
  std::string out;
  for (char c : printed)
    if (c == '\n')
      out += '|';
    else if (c != '\r')
      out += c;
  return out;
}

// The rows run in order in one open pane, and what a row sets stays set for those after it. In the
// combo row entry 3 is chosen, then 4 and 0 are both ignored, so 3 is read three times; the next
// row moves the choice to 2 by title. A colour part of 2.0 is held to 1.0, while a division by
// zero or 70000 for a 16-bit value ends the script with an error instead of being clamped.
const Row kRows[] = {
    {"a real value, clamped", "SetReal({Size}, 12.5); Print(GetReal({Size})); SetReal({Size}, 500.0); Print(GetReal({Size}));",
     "12.500000|100.000000|", 0},
    {"a real refused", "SetReal({Size}, 1.0 / 0);", "", kScrErrTypeMismatch},
    {"real range", "SetRealItemMin({Size}, 0 - 5.0); Print(GetRealItemMin({Size})); Print(GetRealItemMax({Size}));",
     "-5.000000|100.000000|", 0},
    {"integer range", "SetLongItemMax({Count}, 40); Print(GetLongItemMin({Count})); Print(GetLongItemMax({Count}));",
     "0|40|", 0},
    {"not an integer field", "Print(GetLongItemMin({Go})); Print(GetLongItemMax({Size}));", "-1|-1|", 0},
    {"not a slider", "Print(GetSliderMin({Size})); Print(GetSliderMax({Go}));", "-1.000000|-1.000000|", 0},
    {"no real in a button", "SetReal({Go}, 3.0); Print(GetReal({Go}));", "0.000000|", 0},
    {"combo entries from 1", "SetListItem({Choice}, 3); Print(GetItemValue({Choice})); SetListItem({Choice}, 4); "
                             "Print(GetItemValue({Choice})); SetListItem({Choice}, 0); Print(GetItemValue({Choice}));",
     "3|3|3|", 0},
    {"combo entry by title", "SetListItemName({Choice}, \"B\"); Print(GetItemValue({Choice}));", "2|", 0},
    {"a colour", "real c[3]; real d[3]; c[0] = 1.0; c[1] = 0.5; c[2] = 2.0; SetEditColor({Tint}, c); "
                 "GetEditColor({Tint}, d); Print(d[0]); Print(d[2]);",
     "1.000000|1.000000|", 0},
    {"a colour refused", "real c[3]; c[0] = 0.0 / 0; c[1] = 0.5; c[2] = 0.5; SetEditColor({Tint}, c);", "", kScrErrTypeMismatch},
    {"a value out of 16 bits", "SetItemValue({Choice}, 70000);", "", kScrErrTypeMismatch},
    {"a binding by type text", "Print(HookUpAnyAdditional({Size}, \"nothing\", \"NULL\"));", "-1|", 0},
};

// Runs the whole table in a single pane. Checks are EXPECT, so a failing row is reported by name
// and the rest still run.
TEST_F(ElementWords, WordsActOnTheirKindOfElementOnly) {
  for (const Row& row : kRows) {
    const ScriptBodyOutcome out = Run(row.script);
    EXPECT_EQ(out.error, row.error) << row.name << ": " << IntrprtMessage();
    if (row.error == 0) {
      EXPECT_EQ(Joined(out.printed), row.printed) << row.name;
    }
  }
}

// A dimmed entry is taken out of the combo box, not shown greyed, so the box's own count tells the
// state: 3 becomes 0 with all dimmed, returns to 3 when they are restored, and drops to 2 with one
// entry dimmed. The entries outlive the dimming, or the second step could not bring them back.
TEST_F(ElementWords, DimmingRebuildsTheComboList) {
  auto* combo = Element<ECombo>("Choice");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(Run("SetAllListItemsDimming({Choice}, 0, 1);").error, 0);
  EXPECT_EQ(SendMessage(combo->window, CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(Run("SetAllListItemsDimming({Choice}, 0, 0);").error, 0);
  EXPECT_EQ(SendMessage(combo->window, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(Run("SetListItemDimming({Choice}, 2, 1);").error, 0);
  EXPECT_EQ(SendMessage(combo->window, CB_GETCOUNT, 0, 0), 2);
}

// A second HookUp on a bound item is not an error but changes nothing; the item has to be unhooked
// before it takes another variable. HookUpAny keeps to the same rule.
TEST_F(ElementWords, HookUpBindsTheFirstNameUntilUnHook) {
  double first = 1.0, second = 2.0;
  ASSERT_GE(AddNote(notify, "first", &first, MakeTag("REAL")), 0);
  ASSERT_GE(AddNote(notify, "second", &second, MakeTag("REAL")), 0);
  Item* size = ItemNamed("Size");
  EXPECT_EQ(Run("HookUp({Size}, 0, \"first\"); HookUp({Size}, 0, \"second\");").error, 0);
  ASSERT_GE(size->subscription, 0);
  // Comparing addresses shows which variable is bound; both are REAL, so the type could not tell
  // them apart.
  EXPECT_EQ(GetNoteData(notify, size->subscription), &first);
  EXPECT_EQ(Run("UnHook({Size}); HookUp({Size}, 0, \"second\");").error, 0);
  ASSERT_GE(size->subscription, 0);
  EXPECT_EQ(GetNoteData(notify, size->subscription), &second);
  // Size is still bound to "second" here, so naming "first" must leave it alone.
  EXPECT_EQ(Run("HookUpAny({Size}, \"first\", \"NULL\");").error, 0);
  EXPECT_EQ(GetNoteData(notify, size->subscription), &second);
}

// ---- Words of the other element kinds ----

const char* const kKindsPane =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 599 499\n"
    "  item Tree\n    kind linklist\n    bounds 10 10 159 109\n  end\n"
    "  item Ball\n    kind matrix\n    bounds 170 10 249 89\n  end\n"
    "  item Pair\n    kind dualfraction\n    bounds 10 120 209 159\n  end\n"
    "  item Name\n    kind edit\n    bounds 10 170 209 189\n  end\n"
    "  item Canvas\n    kind user\n    bounds 260 10 359 109\n  end\n"
    "  item Map\n    kind texmapvar\n    bounds 370 10 433 73\n  end\n"
    "  item Sheet\n    kind hpropsheet\n    bounds 10 200 309 349\n  end\n"
    "  item Go\n    kind button\n    bounds 260 120 339 139\n    caption \"Go\"\n  end\n"
    "end\n";

// A prompt template as the description keeps them: only its tag and caption count here.
class TestPrompt : public LnkTmplt {
 public:
  TypeTag GetTag() const override { return MakeTag("PRMT"); }
};
// A surface of the scene model, as far as the class table tells.
class TestSurface : public CGObj {
 public:
  // The plain CGObj used as the curve in the last test lacks this tag, and that is what separates
  // a surface from any other object there.
  TypeTag GetTag() const override { return MakeTag("CSRF"); }
};

// Adds a pane with the remaining element kinds, a small link tree and a prompt for scripts to
// name. It shares the base's teardown but not its SetUp.
class ElementKindWords : public ElementWords {
 protected:
  // Repeats the base's steps instead of calling it, since the base would load and open kPane.
  void SetUp() override {
    BindElementWords();
    ControlsFixture::SetUp();
    LoadPane(kKindsPane);
    OpenPane();
    root = NewLink("Root", nullptr);
    // Each link is attached last, so the children stand in the order A, B, C, and B can be reached
    // as the first child's next.
    for (const char* name : {"A", "B", "C"}) NewLink(name, root);
    prompt = CObject::New<TestPrompt>();
    prompt->SetCaption("Pick a point");
  }
  // Pointers to the links are dropped before or with the links themselves; the base then closes
  // the pane and unbinds the words.
  void TearDown() override {
    // A row may have left the list rooted in this tree. The list element outlives the tree by a
    // few lines, so it must let go of the root before DeleteTree frees it.
    if (auto* list = Element<EListLnk>("Tree")) list->root = nullptr;
    root->DeleteTree();
    prompt->Delete();
    // This note is shared beyond the fixture, so a node left in it would be seen by the next test.
    ObjLinkNote().node = nullptr;
    ElementWords::TearDown();
  }
  // A null parent makes a free-standing root. Attached links need no deletion of their own, as
  // DeleteTree on the root takes them along.
  Link* NewLink(const char* name, Link* parent) {
    auto* link = CObject::New<Link>();
    link->SetName(name);
    if (parent != nullptr) link->Attach(parent, kAttachLast);
    return link;
  }
  // Like Run, but for this pane, and it also gives ids to objects that are not items: the root,
  // link B and the prompt. The tree must already have two children, because B is found through
  // firstChild->next.
  ScriptBodyOutcome RunKinds(std::string text) {
    const std::pair<const char*, const CObject*> ids[] = {
        {"{Tree}", ItemNamed("Tree")},     {"{Ball}", ItemNamed("Ball")}, {"{Pair}", ItemNamed("Pair")},
        {"{Name}", ItemNamed("Name")},     {"{Canvas}", ItemNamed("Canvas")}, {"{Map}", ItemNamed("Map")},
        {"{Sheet}", ItemNamed("Sheet")},   {"{Go}", ItemNamed("Go")},     {"{Root}", root},
        {"{B}", root->firstChild->next},   {"{Prompt}", prompt}};
    for (const auto& [key, object] : ids) {
      const std::string id = std::to_string(RegisterObject(object));
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key))
        text.replace(at, std::string(key).size(), id);
    }
    return RunScriptBody(text, 2);
  }

  Link* root = nullptr;
  TestPrompt* prompt = nullptr;
};

// The rows build on each other: a refused or ignored word is checked against the state an earlier
// row left. The turned-over bounds, for example, must leave the 399 set just before, and the width
// below 0 must leave 255.
TEST_F(ElementKindWords, EachWordReachesItsElementAndRefusesWhatNoneCanTake) {
  auto* list = Element<EListLnk>("Tree");
  auto* ball = Element<EMatrix>("Ball");
  auto* pair = Element<EDualFract>("Pair");
  auto* name = Element<EEdit>("Name");
  auto* canvas = Element<EUser>("Canvas");
  auto* map = Element<ETexMap>("Map");
  auto* sheet = Element<EHPropSheet>("Sheet");
  auto* go = Element<EControl>("Go");
  // The lambdas in the table use these pointers without a check, so a missing element has to stop
  // the test here.
  ASSERT_TRUE(list && ball && pair && name && canvas && map && sheet && go);
  struct Row {
    const char* name;
    const char* script;
    const char* printed;
    int32_t error;
    // Looks at the element itself after the script, for rows whose effect no word reads back.
    std::function<bool()> holds;
  };
  // Several rows pin how an argument is reduced. "MODLX" gives the tag MODL, as only four
  // characters count; "AB" fills the upper two bytes and leaves the lower two zero, hence the
  // mask. The flags 7 and 5 are both kept as 1, and a width of 1000 becomes 255. The pair 0.8 and
  // 0.5 would pass the end of the track, so the second is cut to 1 - 0.8 = 0.2.
  const Row rows[] = {
      {"a list rooted at a link", "SetListLink({Tree}, {B});", "", 0, [&] { return list->root == root->firstChild->next; }},
      {"a list rooted at nothing", "SetListLink({Tree}, 0);", "", 0, [&] { return list->root == nullptr; }},
      {"a list given no link", "SetListLink({Tree}, 987654);", "", kScrErrTypeMismatch, [] { return true; }},
      {"only a link list takes a root", "SetListLink({Ball}, {Root});", "", 0, [&] { return list->root == nullptr; }},
      {"the top level's type", "SetTopListType({Tree}, \"MODLX\");", "", 0,
       [&] { return list->GetListTopTag() == MakeTag("MODL"); }},
      {"a short type text", "SetTopListType({Tree}, \"AB\");", "", 0,
       [&] { return list->GetListTopTag() == (MakeTag("AB  ") & 0xFFFF0000u); }},
      {"labels left out", "SetListOmitLabels({Tree}, 7);", "", 0, [&] { return list->GetHideType() == 1; }},
      {"the pointer model", "SetMatrixCube({Ball}, 0);", "", 0, [&] { return ball->cube == 0; }},
      {"the cube again", "SetMatrixCube({Ball}, 5); SetMatrixCube({Go}, 0);", "", 0, [&] { return ball->cube == 1; }},
      {"a pair of values", "real a[1]; real b[1]; SetRealPair({Pair}, 0.2, 0.3); GetRealPair({Pair}, a, b); Print(a[0]); Print(b[0]);",
       "0.200000|0.300000|", 0, [] { return true; }},
      // The second knob counts from the right end and stops at the first.
      {"knobs that would cross", "real a[1]; real b[1]; SetRealPair({Pair}, 0.8, 0.5); GetRealPair({Pair}, a, b); "
                                 "Print(a[0]); Print(b[0]);",
       "0.800000|0.200000|", 0, [] { return true; }},
      {"no pair in a button", "real a[1]; real b[1]; a[0] = 3.0; b[0] = 4.0; GetRealPair({Go}, a, b); Print(a[0]); Print(b[0]);",
       "0.000000|0.000000|", 0, [] { return true; }},
      {"a pair refused", "SetRealPair({Pair}, 0.5, 0.0 / 0);", "", kScrErrTypeMismatch, [] { return true; }},
      {"a text width", "SetTextItemWidth({Name}, 40); Print(GetTextItemWidth({Name}));", "40|", 0,
       [&] { return name->GetMaxLength() == 40; }},
      {"a width past the field's limit", "SetTextItemWidth({Name}, 1000); Print(GetTextItemWidth({Name}));", "255|", 0,
       [] { return true; }},
      {"a width below 0", "SetTextItemWidth({Name}, 0 - 1);", "", kScrErrTypeMismatch, [&] { return name->GetMaxLength() == 255; }},
      {"no width in a button", "Print(GetTextItemWidth({Go}));", "0|", 0, [] { return true; }},
      {"scroll bounds", "long r[4]; r[0] = 0; r[1] = 0; r[2] = 399; r[3] = 299; SetScrollBounds({Canvas}, r);", "", 0,
       [&] { return canvas->extent[2] == 399 && canvas->extent[3] == 299; }},
      {"scroll bounds turned over", "long r[4]; r[0] = 50; r[1] = 0; r[2] = 10; r[3] = 299; SetScrollBounds({Canvas}, r);",
       "", kScrErrTypeMismatch, [&] { return canvas->extent[0] == 0 && canvas->extent[2] == 399; }},
      {"a texture name", "SetTexturePreviewName({Map}, \"wood\", 2);", "", 0, [&] { return map->bound != 0; }},
      {"a sheet's filter", "SetBrowserFilter({Sheet}, 1000);", "", 0,
       [&] { return sheet->GetFilter()->GetFilterMode() == kFilterObjectFields; }},
      {"no filter in a button", "SetBrowserFilter({Go}, 2000);", "", 0,
       [&] { return sheet->GetFilter()->GetFilterMode() == kFilterObjectFields; }},
      {"a prompt's text", "SetItemPrompt({Go}, {Prompt});", "", 0, [&] { return Text(go->window) == "Pick a point"; }},
      {"a link is no prompt", "SetItemPrompt({Go}, {Root});", "", kScrErrTypeMismatch,
       [&] { return Text(go->window) == "Pick a point"; }},
  };
  for (const Row& row : rows) {
    const ScriptBodyOutcome out = RunKinds(row.script);
    EXPECT_EQ(out.error, row.error) << row.name << ": " << IntrprtMessage();
    if (row.error == 0) {
      EXPECT_EQ(Joined(out.printed), row.printed) << row.name;
    }
    // Checked for refused rows too, to show that a word which ended in an error left its element
    // untouched.
    EXPECT_TRUE(row.holds()) << row.name;
  }
}

// The word takes the current object from the shared link note and leaves its answer in the sheet.
// Only a surface without flag 0x20 counts as plain: 0x2 alone still gives 1, 0x22 gives 0, and a
// curve or no object gives 0.
TEST_F(ElementKindWords, TheSheetLearnsWhetherTheCurrentObjectIsAPlainSurface) {
  auto* sheet = Element<EHPropSheet>("Sheet");
  ASSERT_NE(sheet, nullptr);
  auto* surface = CObject::New<TestSurface>();
  auto* curve = CObject::New<CGObj>();
  struct Case {
    CObject* current;
    int32_t flags;
    int32_t plain;
  };
  for (const Case& c : {Case{surface, 0, 1}, Case{surface, 0x20, 0}, Case{surface, 0x22, 0}, Case{surface, 0x2, 1},
                        Case{curve, 0, 0}, Case{nullptr, 0, 0}}) {
    surface->objFlags = c.flags;
    // The script is given only the sheet, so the object has to be in the note before the word
    // runs.
    ObjLinkNote().node = c.current;
    EXPECT_EQ(RunKinds("UpdateObjPropsDimming({Sheet});").error, 0);
    EXPECT_EQ(sheet->GetPlainSurface(), c.plain) << c.flags;
  }
  // Cleared before the two objects are deleted, so that the note never holds a freed one.
  ObjLinkNote().node = nullptr;
  surface->Delete();
  curve->Delete();
}

}  // namespace
}  // namespace uitest
