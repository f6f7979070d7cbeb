// The data-dictionary entry editor: the state loaded from an entry and applied back
// only when changed, the pages by kind, the enumeration's 20 items edited in place
// on its page, and the main dialog's confirmation.

#include <string>
#include <vector>

#include "UITestSupport.h"
#include "app/DictEditor.h"
#include "app/PanelStack.h"
#include "platform/win/ControlDefs.h"
#include "script/DDClass.h"
#include "script/DDColor.h"
#include "script/DDEnum.h"
#include "script/DDLong.h"
#include "script/DDReal.h"
#include "script/DDTabSheet.h"

namespace uitest {
namespace {

using DictEditorTest = UIFixture;

// The tag must be the one of class T, because the cast isn't checked. The entry belongs to the
// test, which ends it with DeleteTree.
template <class T>
T* MakeDictEntry(TypeTag tag, int32_t kind) {
  auto* entry = static_cast<T*>(CreateByTag(tag));
  SetupDictEntry(entry, nullptr, kind);
  return entry;
}

TEST_F(DictEditorTest, ConfirmingWithoutAnEditLeavesTheEntryAsItWas) {
  auto* entry = MakeDictEntry<DDLong>(kTagDDLong, kDictLong);
  // The second half has its top bit set, so the key also shows that a negative number survives the
  // trip through the hexadecimal text. It's written unsigned because it doesn't fit a positive
  // int32_t.
  const int32_t key[2] = {0x1234, static_cast<int32_t>(0xFEDC0001u)};
  entry->SetEntryKey(key);
  entry->SetEntryName("Segments");
  entry->minimum = -5;
  entry->maximum = 300;
  // 5 is binary 101, so the first and third flag boxes are set and the second is clear.
  entry->flags = 5;
  DictEditorState state = MakeDictEditorState(entry);
  EXPECT_STREQ(state.key[0], "0x00001234");
  EXPECT_STREQ(state.minimum, "-5");
  EXPECT_STREQ(state.maximum, "300");
  EXPECT_EQ(state.flagBits[0], 1);
  EXPECT_EQ(state.flagBits[1], 0);
  EXPECT_EQ(state.flagBits[2], 1);
  // Unchanged: nothing is written, even a value the state holds differently.
  std::strcpy(state.maximum, "9");
  // The changed mark is still 0, so the 9 typed into the state is dropped and the entry keeps 300.
  ApplyDictEditor(&state);
  EXPECT_EQ(entry->maximum, 300);
  // Changed but with the loaded values: the same entry comes out.
  state = MakeDictEditorState(entry);
  state.changed = 1;
  ApplyDictEditor(&state);
  int32_t after[2];
  entry->GetEntryKey(after);
  EXPECT_EQ(after[0], key[0]);
  EXPECT_EQ(after[1], key[1]);
  EXPECT_STREQ(entry->GetEntryName(), "Segments");
  EXPECT_EQ(entry->minimum, -5);
  EXPECT_EQ(entry->maximum, 300);
  EXPECT_EQ(entry->flags, 5);
  entry->DeleteTree();
}

TEST_F(DictEditorTest, TheStateCarriesEachClassDataBothWays) {
  auto* colour = MakeDictEntry<DDColor>(kTagDDColor, kDictColor);
  // The state holds only the two low bytes: 0x12345 gives 0x45 and 0x23, and the 1 above them
  // isn't kept. With the high byte set to 0x7F the entry comes back as 0x7F45.
  colour->value = 0x12345;
  DictEditorState state = MakeDictEditorState(colour);
  EXPECT_EQ(state.colourLow, 0x45);
  EXPECT_EQ(state.colourHigh, 0x23);
  state.colourHigh = 0x7F;
  state.changed = 1;
  ApplyDictEditor(&state);
  EXPECT_EQ(colour->value, 0x7F45);

  auto* cls = MakeDictEntry<DDClass>(kTagDDClass, kDictClass);
  cls->classTag = MakeTag("CURV");
  state = MakeDictEditorState(cls);
  // A tag is shown with its first letter in the highest byte: C, U, R, V are 43, 55, 52, 56.
  // Reading it back also takes lower-case digits without "0x", as the next text shows.
  EXPECT_STREQ(state.classTag, "0x43555256");
  std::strcpy(state.classTag, "4d4f444c");
  state.changed = 1;
  ApplyDictEditor(&state);
  EXPECT_EQ(cls->classTag, MakeTag("MODL"));

  auto* real = MakeDictEntry<DDReal>(kTagDDReal, kDictReal);
  real->minimum = -0.25;
  real->maximum = 12.5;
  state = MakeDictEditorState(real);
  EXPECT_STREQ(state.maximum, "12.5000000");
  state.changed = 1;
  ApplyDictEditor(&state);
  EXPECT_DOUBLE_EQ(real->minimum, -0.25);
  EXPECT_DOUBLE_EQ(real->maximum, 12.5);

  // A sheet text of 31 characters survives whole.
  auto* sheet = MakeDictEntry<DDTabSheet>(kTagDDTabSheet, kDictTabSheet);
  // With its closing zero this text needs 32 bytes, both in the state and in the entry.
  const std::string longest(31, 'q');
  state = MakeDictEditorState(sheet);
  std::snprintf(state.tabText, sizeof state.tabText, "%s", longest.c_str());
  state.changed = 1;
  ApplyDictEditor(&state);
  EXPECT_EQ(std::string(sheet->text), longest);
  EXPECT_EQ(std::string(MakeDictEditorState(sheet).tabText), longest);
  for (DDEntry* e : std::vector<DDEntry*>{colour, cls, real, sheet}) e->DeleteTree();
}

TEST_F(DictEditorTest, AnEnumerationEditedToTwentyOneItemsKeepsTwenty) {
  auto* list = MakeDictEntry<DDEnum>(kTagDDEnum, kDictEnum);
  std::vector<std::string> texts;
  std::vector<const char*> pointers;
  for (int32_t i = 0; i < 21; ++i) texts.push_back("item " + std::to_string(i + 1));
  // The pointers are taken in a second loop, after the vector has stopped growing; a reallocation
  // moves the strings and could leave earlier pointers dangling.
  for (const std::string& t : texts) pointers.push_back(t.c_str());
  DictEditorState state = MakeDictEditorState(list);
  // The test doesn't set the changed mark itself, yet the apply below writes the list, so taking
  // the items must mark the state. Items are numbered from 1, which makes 20 the last one kept.
  TakeDictEditorItems(&state, pointers.data(), 21);
  EXPECT_EQ(state.itemCount, 20);
  ApplyDictEditor(&state);
  EXPECT_EQ(list->itemCount, 20);
  char text[64];
  ASSERT_EQ(list->GetItemText(20, text), 1);
  EXPECT_STREQ(text, "item 20");
  list->DeleteTree();
}

TEST_F(DictEditorTest, EachKindHasItsPageOrNone) {
  // The index is the kind and the value its page's dialog number, with 0 for a kind that has no
  // page. Two kinds may share a page, as kinds 0 and 1 share 107.
  const int32_t pages[kDictKindCount] = {107, 107, 0, 108, 0, 0, 0, 0, 104, 0, 0, 106, 105, 0, 0, 109};
  for (int32_t kind = 0; kind < kDictKindCount; ++kind) EXPECT_EQ(DictEditorPageForKind(kind), pages[kind]) << kind;
}

TEST_F(DictEditorTest, TheMainDialogAppliesOnConfirmAndThePageButtonOfAKindWithoutPageBeeps) {
  // The last argument 0 keeps a data folder already set in the environment.
  setenv("ZENTORA_DATA", ZENTORA_SOURCE_DIR "/data", 0);
  PanelStackInit(4);
  InstallDictEditor(true);
  auto* entry = MakeDictEntry<DDLong>(kTagDDLong, kDictLong);
  entry->SetEntryName("Before");
  // Edit returns while the dialog is still open, so the test can drive it with messages.
  entry->Edit();
  DictEditorState* state = OpenDictEditorState();
  ASSERT_NE(state, nullptr);
  const HWND dialog = GetModalParent();
  ASSERT_NE(dialog, 0u);
  char field[64] = "";
  GetDlgItemText(dialog, 1123, field, sizeof field);
  EXPECT_STREQ(field, "Before");
  // Kind 2 (a vector) has no page: the button opens nothing.
  SendDlgItemMessage(dialog, 1115, LB_SETCURSEL, 2, 0);
  // LB_SETCURSEL sends no notification to the parent, so the test sends the selection change
  // itself; the state learns the new kind from it.
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(1115, LBN_SELCHANGE), static_cast<LPARAM>(GetDlgItem(dialog, 1115)));
  EXPECT_EQ(state->kind, 2);
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(1114, BN_CLICKED), 0);
  EXPECT_EQ(DictEditorPageWindow(), static_cast<HWND>(0));
  SetDlgItemText(dialog, 1123, "After");
  // Confirming ends the editor's state, so the pointer taken above must not be used after this
  // line.
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(1125, BN_CLICKED), 0);
  EXPECT_EQ(OpenDictEditorState(), nullptr);
  EXPECT_STREQ(entry->GetEntryName(), "After");
  EXPECT_EQ(entry->kind, 2);
  InstallDictEditor(false);
  PanelStackFree();
  entry->DeleteTree();
}

// On the enumeration page a chosen item comes into the field and editing the field
// replaces it; after Add the field holds a new text again.
TEST_F(DictEditorTest, TheEnumerationPageEditsAChosenItemInPlace) {
  setenv("ZENTORA_DATA", ZENTORA_SOURCE_DIR "/data", 0);
  PanelStackInit(4);
  InstallDictEditor(true);
  auto* list = MakeDictEntry<DDEnum>(kTagDDEnum, kDictEnum);
  list->SetItemCount(2);
  list->SetItemText(1, "red");
  list->SetItemText(2, "green");
  list->Edit();
  const HWND dialog = GetModalParent();
  ASSERT_NE(dialog, 0u);
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(1114, BN_CLICKED), 0);
  const HWND page = DictEditorPageWindow();
  ASSERT_NE(page, static_cast<HWND>(0));
  // Reads the list box afresh on each call, so every comparison sees the page as it stands and not
  // the entry, which is only written on confirming.
  const auto items = [page] {
    std::vector<std::string> texts;
    for (LRESULT i = 0; i < SendDlgItemMessage(page, 1202, LB_GETCOUNT, 0, 0); ++i) {
      char text[64] = "";
      SendDlgItemMessage(page, 1202, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      texts.emplace_back(text);
    }
    return texts;
  };
  // Typing before choosing an item makes a new text, nothing is replaced.
  SetDlgItemText(page, 1206, "blue");
  EXPECT_EQ(items(), (std::vector<std::string>{"red", "green"}));
  // List box rows count from 0 while the entry's items count from 1, so row 1 is item 2, "green".
  SendDlgItemMessage(page, 1202, LB_SETCURSEL, 1, 0);
  SendMessage(page, WM_COMMAND, MAKEWPARAM(1202, LBN_SELCHANGE), static_cast<LPARAM>(GetDlgItem(page, 1202)));
  char field[64] = "";
  GetDlgItemText(page, 1206, field, sizeof field);
  EXPECT_STREQ(field, "green");
  SetDlgItemText(page, 1206, "lime");
  EXPECT_EQ(items(), (std::vector<std::string>{"red", "lime"}));
  // Add appends the field's text, still "lime", as a third row and ends the editing in place. The
  // "blue" typed next therefore leaves that row alone and becomes the fourth at the second Add.
  SendMessage(page, WM_COMMAND, MAKEWPARAM(1201, BN_CLICKED), 0);
  SetDlgItemText(page, 1206, "blue");
  EXPECT_EQ(items(), (std::vector<std::string>{"red", "lime", "lime"})) << "after Add the field is a new text";
  SendMessage(page, WM_COMMAND, MAKEWPARAM(1201, BN_CLICKED), 0);
  // Closing the page only hands its items to the main dialog; they reach the entry when that is
  // confirmed.
  SendMessage(page, WM_COMMAND, MAKEWPARAM(1203, BN_CLICKED), 0);
  EXPECT_EQ(DictEditorPageWindow(), static_cast<HWND>(0));
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(1125, BN_CLICKED), 0);
  EXPECT_EQ(OpenDictEditorState(), nullptr);
  ASSERT_EQ(list->GetItemCount(), 4);
  char text[64];
  ASSERT_EQ(list->GetItemText(2, text), 1);
  EXPECT_STREQ(text, "lime");
  ASSERT_EQ(list->GetItemText(4, text), 1);
  EXPECT_STREQ(text, "blue");
  InstallDictEditor(false);
  PanelStackFree();
  list->DeleteTree();
}

}  // namespace
}  // namespace uitest
