// Plug-in definition texts become data-dictionary entries.
#include <string>

#include "render/plugin/VextDefText.h"
#include "script/DDEnum.h"
#include "script/DDLong.h"
#include "script/DDReal.h"
#include "tests/script/DictTestSupport.h"

namespace {

// A definition interface that places every entry at (element, developer).
struct Definition {
  const VextDefinitionOps* ops;
};
// The key comes in as (developer, element) and goes out swapped. The first placement value turns
// up as an entry's field offset and the second as its field size, so the tests can tell from those
// two fields which half of the key went where.
RuvResult MapKey(void*, const int32_t* key, int32_t* first, int32_t* second) {
  *first = key[1];
  *second = key[0];
  return 0;
}
// Only the mapping function is filled in. A parser change that calls one of the other four would
// jump through a null pointer in every test here that reaches it.
const VextDefinitionOps kDefinitionOps = {nullptr, nullptr, nullptr, nullptr, MapKey};

class VextDefTextTest : public DictTest {
 protected:
  // Passes the text with its exact length, closing zero not counted. A resulting tree is recorded
  // in the base fixture's roots_, so tests do not delete it themselves; null, the answer for a bad
  // text or for attribute blocks, is not recorded.
  DDEntry* Parse(const std::string& text, int32_t* parentKey = nullptr) {
    DDEntry* result = ParseVextDefText(text.data(), static_cast<int32_t>(text.size()), &definition,
                                       parentKey);
    if (result != nullptr) roots_.push_back(result);
    return result;
  }
  // n counts from 1, so Control(header, 1) is the first control after the header.
  static DDEntry* Control(DDEntry* header, int32_t n) {
    return static_cast<DDEntry*>(GetNthChild(header, n));
  }
  // GetCaption is given no buffer size, so a test caption has to fit in these 300 bytes.
  static std::string Caption(DDEntry* entry) {
    char buffer[300] = {};
    entry->GetCaption(buffer);
    return buffer;
  }
  Definition definition{&kDefinitionOps};
};

TEST_F(VextDefTextTest, BlockBecomesHeaderAndTypedControls) {
  // Ids and elements are read as hexadecimal (7A is 0x7A, 100 is 0x100), while limits are decimal
  // and may carry an exponent (2.5e1 is 25). Titles, help and list entries run to the end of their
  // line and may contain spaces; other values are single words.
  const std::string text =
      "Begin_VextDef ControlType Header DeveloperID 7A ETitle Glow shader\n"
      "ControlType ZTXRuvDoubleSlider BaseElement 100 ETitle Intensity\n"
      "  EHelp How bright it glows\n  Min -1.5 Max 2.5e1 Animatable TRUE Editable FALSE\n"
      "ControlType ZTXRuvLongList BaseElement 101 Name\nMode\n ListEntry Soft\n ListEntry Hard\n"
      "  ListDefault 2\n"
      "ControlType ZTXRuvLongText BaseElement 102 Min 3 Max 9 Array TRUE\n"
      "End_VextDef";
  DDEntry* header = Parse(text);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->GetEntryKind(), kDictRecord);
  EXPECT_EQ(Caption(header), "Glow shader");
  EXPECT_EQ(header->GetFieldSize(), 0x7A);  // the second placement value
  ASSERT_EQ(CountNodeChildren(header), 3);

  auto* slider = dynamic_cast<DDReal*>(Control(header, 1));
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->GetControlType(), 16);
  int32_t key[2];
  slider->GetEntryKey(key);
  EXPECT_EQ(key[0], 0x7A);
  EXPECT_EQ(key[1], 0x100);
  EXPECT_EQ(slider->GetFieldOffset(), 0x100);
  EXPECT_EQ(Caption(slider), "Intensity");
  EXPECT_STREQ(slider->GetHelpText(), "How bright it glows");
  EXPECT_EQ(slider->minimum, -1.5);
  EXPECT_EQ(slider->maximum, 25.0);
  // An exact match, not a bit test: Editable FALSE must also keep the display flag out.
  EXPECT_EQ(slider->GetEntryFlags(), kDictFlagAnimatable);

  auto* list = dynamic_cast<DDEnum*>(Control(header, 2));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetControlType(), 13);
  EXPECT_STREQ(list->GetEntryName(), "Mode");  // a key at a line's end takes the next line
  ASSERT_EQ(list->GetItemCount(), 2);
  char item[32];
  list->GetItemText(2, item);
  EXPECT_STREQ(item, "Hard");
  // Items and ListDefault both count from 1, so 2 selects "Hard", the second entry.
  EXPECT_EQ(list->GetValue(), 2);

  auto* number = dynamic_cast<DDLong*>(Control(header, 3));
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->minimum, 3);
  EXPECT_EQ(number->maximum, 9);
  EXPECT_NE(number->GetEntryFlags() & kDictFlagArray, 0);
}

TEST_F(VextDefTextTest, TitlesFollowTheLanguageSelector) {
  struct Case {
    std::vector<std::string> languages;
    const char* titles;
    const char* caption;
  };
  // With French as the only language, both titles end up in the one caption that is read back, and
  // the later title wins: "Lumiere" in the second case, "Light" in the third. With English and
  // French each title has its own place, so the later FTitle leaves "Light" alone.
  const Case cases[] = {
      {{"English", "French"}, "ETitle Light\nFTitle Lumiere\n", "Light"},
      {{"French"}, "ETitle Light\nFTitle Lumiere\n", "Lumiere"},
      {{"French"}, "FTitle Lumiere\nETitle Light\n", "Light"},
      {{"German"}, "ETitle Light\nGTitle Licht\n", "Licht"},
  };
  for (const Case& c : cases) {
    SetLanguageNames(c.languages);
    DDEntry* header = Parse(std::string("Begin_VextDef ControlType Header ") + c.titles + "End_VextDef");
    ASSERT_NE(header, nullptr);
    // Reads the caption in the first language, whichever one was current after parsing.
    SetCurLanguage(0);
    EXPECT_EQ(Caption(header), c.caption) << c.titles;
    ResetLanguages();
  }
}

TEST_F(VextDefTextTest, ListsKeepAtMostTwentyItems) {
  std::string text = "Begin_VextDef ControlType Header ControlType ZTXRuvLongList\n";
  // One entry more than a list keeps: item21 is dropped, and the block still parses.
  for (int i = 1; i <= 21; ++i) text += "ListEntry item" + std::to_string(i) + "\n";
  DDEntry* header = Parse(text + "End_VextDef");
  ASSERT_NE(header, nullptr);
  auto* list = dynamic_cast<DDEnum*>(Control(header, 1));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetItemCount(), 20);
}

TEST_F(VextDefTextTest, RelativeElementLeavesTheCurrentElement) {
  DDEntry* header = Parse(
      "Begin_VextDef ControlType Header DeveloperID 5 BaseElement 100\n"
      "ControlType ZTXRuvCheckbox RelativeElement 3\nControlType ZTXRuvCheckbox\nEnd_VextDef");
  ASSERT_NE(header, nullptr);
  int32_t key[2];
  Control(header, 1)->GetEntryKey(key);
  EXPECT_EQ(key[1], 0x103);
  Control(header, 2)->GetEntryKey(key);
  // The offset applied to one control only. Had it moved the current element, this control would
  // be at 0x103 instead of the header's 0x100.
  EXPECT_EQ(key[1], 0x100);
}

TEST_F(VextDefTextTest, CommentsGoBeforeParsing) {
  // Either comment would add a control or upset the block if it were read. The second is never
  // closed, so it runs to the end of the text without harming the block before it.
  DDEntry* header = Parse(
      "Begin_VextDef ControlType Header /* ControlType ZTXRuvColor */\n"
      "ControlType ZTXRuvColor End_VextDef /* never closed ControlType");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(CountNodeChildren(header), 1);
}

TEST_F(VextDefTextTest, LastVextDefBlockWinsAndABadBlockEndsWithNothing) {
  const std::string first = "Begin_VextDef ControlType Header ETitle One\nEnd_VextDef\n";
  const std::string second = "Begin_VextDef ControlType Header ETitle Two\nEnd_VextDef\n";
  DDEntry* header = Parse(first + second);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(Caption(header), "Two");
  // The valid first block does not rescue the result: a bad block after it makes the whole parse
  // return null.
  EXPECT_EQ(Parse(first + "Begin_VextDef Header ControlType End_VextDef"), nullptr);
  EXPECT_EQ(Parse("Begin_VextDef"), nullptr);
  EXPECT_EQ(Parse(""), nullptr);
}

TEST_F(VextDefTextTest, LongWordsAreSplitAtTheTokenLimit) {
  // The first 254 characters are one (unknown) key; the rest, "Editable", the next.
  DDEntry* header = Parse("Begin_VextDef ControlType Header ControlType ZTXRuvCheckbox Editable FALSE " +
                          std::string(254, 'x') + "Editable TRUE End_VextDef");
  ASSERT_NE(header, nullptr);
  // Editable TRUE sets this flag and the earlier Editable FALSE leaves it off, so it can be on
  // only if the long word was cut after 254 characters and its tail read as a key.
  EXPECT_NE(Control(header, 1)->GetEntryFlags() & kDictFlagDisplay, 0);
}

TEST_F(VextDefTextTest, AppAttributesJoinTheApplicationDictionary) {
  DDEntry* app = Root("AppDataDict");
  // The first block finds this entry through its ParentElement: 20 is read as hexadecimal and
  // matches the 0x20 given here.
  DDEntry* target = Field(app, kTagDDEntry, kDictRecord, 0x20, -1, -1, "Material");
  DDEntry* dynamics = Root("DDDynamics");
  SetAppDataDict(app);
  SetDynamicsDict(dynamics);
  int32_t parent[2] = {};
  // Attribute blocks yield no header of their own, hence the null result; what they define is
  // attached to the dictionaries set above.
  EXPECT_EQ(Parse("Begin_AppAttributes ControlType Header ParentID 7001 ParentElement 20\n"
                  "ControlType ZTXRuvColor ControlType ZTXRuvCheckbox End_AppAttributes\n"
                  "Begin_AppAttributes ControlType Header HideEntry TRUE\n"
                  "ControlType ZTXRuvEditText End_AppAttributes",
                  parent),
            nullptr);
  // With a parent named, the two controls hang directly under it, without their header in between,
  // and each carries the plug-in mark.
  ASSERT_EQ(CountNodeChildren(target), 2);
  EXPECT_EQ(static_cast<DDEntry*>(GetNthChild(target, 1))->GetPluginMark(), 1);
  EXPECT_EQ(static_cast<DDEntry*>(GetNthChild(target, 2))->GetPluginMark(), 1);
  // Without a parent the header itself goes into the dynamics dictionary and keeps its one control
  // beneath it.
  ASSERT_EQ(CountNodeChildren(dynamics), 1);
  EXPECT_EQ(CountNodeChildren(GetNthChild(dynamics, 1)), 1);
  EXPECT_EQ(parent[0], 0);  // the last block had no parent
  // Both settings outlive the test and would go on pointing at this test's trees.
  SetAppDataDict(nullptr);
  SetDynamicsDict(nullptr);
}

}  // namespace
