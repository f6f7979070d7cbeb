// The interface words of element kinds, run from the panel's own script against
// real controls: each row sets or reads through the words and prints what it read;
// an item of another kind gives nothing (or -1 where the word says so), and
// numbers no element can take end the script with error 11.
#include <cstring>
#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "../app/ScriptBodyRun.h"
#include "ui/ECombo.h"
#include "ui/EColor.h"
#include "ui/EInteger.h"
#include "ui/EReal.h"
#include "ui/ElementWords.h"

namespace uitest {
namespace {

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

class ElementWords : public ControlsFixture {
 protected:
  void SetUp() override {
    // Bound before the interpreter starts, as the program does.
    BindElementWords();
    ControlsFixture::SetUp();
    LoadPane(kPane);
    OpenPane();
  }
  void TearDown() override {
    ControlsFixture::TearDown();
    UnbindElementWords();
  }

  // Runs the text as the body of a word; each NAME in braces stands for the
  // item's id.
  ScriptBodyOutcome Run(std::string text) {
    for (const char* name : {"Name", "Size", "Count", "Tint", "Go", "Choice"}) {
      const std::string key = std::string("{") + name + "}";
      const std::string id = std::to_string(RegisterObject(ItemNamed(name)));
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, key.size(), id);
    }
    return RunScriptBody(text, 2);
  }
};

struct Row {
  const char* name;
  const char* script;
  const char* printed;  // lines joined by '|'
  int32_t error;
};

std::string Joined(const std::string& printed) {
  std::string out;
  for (char c : printed)
    if (c == '\n')
      out += '|';
    else if (c != '\r')
      out += c;
  return out;
}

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

TEST_F(ElementWords, WordsActOnTheirKindOfElementOnly) {
  for (const Row& row : kRows) {
    const ScriptBodyOutcome out = Run(row.script);
    EXPECT_EQ(out.error, row.error) << row.name << ": " << IntrprtMessage();
    if (row.error == 0) {
      EXPECT_EQ(Joined(out.printed), row.printed) << row.name;
    }
  }
}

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

TEST_F(ElementWords, HookUpBindsTheFirstNameUntilUnHook) {
  double first = 1.0, second = 2.0;
  ASSERT_GE(AddNote(notify, "first", &first, MakeTag("REAL")), 0);
  ASSERT_GE(AddNote(notify, "second", &second, MakeTag("REAL")), 0);
  Item* size = ItemNamed("Size");
  EXPECT_EQ(Run("HookUp({Size}, 0, \"first\"); HookUp({Size}, 0, \"second\");").error, 0);
  ASSERT_GE(size->subscription, 0);
  EXPECT_EQ(GetNoteData(notify, size->subscription), &first);
  EXPECT_EQ(Run("UnHook({Size}); HookUp({Size}, 0, \"second\");").error, 0);
  ASSERT_GE(size->subscription, 0);
  EXPECT_EQ(GetNoteData(notify, size->subscription), &second);
  EXPECT_EQ(Run("HookUpAny({Size}, \"first\", \"NULL\");").error, 0);
  EXPECT_EQ(GetNoteData(notify, size->subscription), &second);
}

}  // namespace
}  // namespace uitest
