// The tool space: entries made, filled, read and cleared as a tool's words do, each
// with a live control bound to a variable of its own.
#include <algorithm>

#include "ControlsTestSupport.h"
#include "model/document/LinkNote.h"
#include "ui/EReal.h"
#include "ui/ETool.h"
#include "ui/EToolspc.h"

namespace uitest {
namespace {

// Exercises a tool-space strip through free functions that add entries, fill them, read them back
// and clear them. Open loads a pane holding a pen tool and an empty strip, and each test then adds
// the entries it needs. Values and prompts are stored in an entry's own variables and checked both
// there and in the live control built for it. Typed input goes the other way: Enter in an entry
// marks it as last changed and runs the Enter word of the active tool, here EnterPen, which
// reports 77. The module state is reset before and after each test, so neither a current space nor
// an entry carries over.
class ToolSpace : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    ResetToolSpaceState();
  }
  void TearDown() override {
    ControlsFixture::TearDown();
    ResetToolSpaceState();
  }
  EToolspc* Open() {
    LoadPane(
        "window Pane\n  kind modeless\n  bounds 0 0 799 99\n"
        "  item Pen\n    kind tool\n    bounds 0 50 31 81\n    flags shown\n    script\n"
        "void EnterPen() { DoCommand(77); }\n    end-script\n  end\n"
        "  item Space\n    kind toolspace\n    bounds 0 10 789 39\n    flags shown\n  end\n"
        "end\n");
    OpenPane();
    return Element<EToolspc>("Space");
  }
};

TEST_F(ToolSpace, EntriesAreMadeSideBySideUpToTenAndOnlyOfTheSixTypes) {
  EToolspc* space = Open();
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(GetCurrentToolSpace(), space);
  struct Case {
    int32_t type;
    int32_t width;
    int32_t answer;
    int32_t units;  // width in width units
  };
  // The rows build on each other, because the answer is the next free index. Types 7 and 0 answer
  // -1 and use up no slot, so the third row still gets 0. A positive width gains two units (4
  // gives 6, 5 gives 7), while 0 and -2 both give 16.
  const Case cases[] = {
      {7, 4, -1, 0}, {0, 4, -1, 0}, {1, 4, 0, 6}, {2, 0, 1, 16}, {3, 3, 2, 5}, {4, -2, 3, 16},
      {5, 5, 4, 7},  {6, 5, 5, 7},  {4, 1, 6, 3}, {4, 1, 7, 3},  {4, 1, 8, 3}, {4, 1, 9, 3},
      {4, 1, -1, 0},  // the eleventh
  };
  int32_t previousRight = 0;
  for (const Case& c : cases) {
    const int32_t index = NewToolEntry(space, c.type, c.width);
    EXPECT_EQ(index, c.answer) << c.type << " " << c.width;
    if (index < 0) continue;
    const ToolEntry& e = space->entries[index];
    ASSERT_NE(e.item, nullptr);
    ASSERT_NE(e.item->liveElements, nullptr) << "the entry's control is built";
    EXPECT_EQ(e.item->liveElements->parent, space);
    EXPECT_EQ(GetToolEntryType(space, index), c.type);
    // A label reaches back over the gap before it, never out of the strip.
    const int32_t left =
        c.type == kEntryLabel ? std::max(previousRight + 1 - space->widthUnit, 0) : previousRight + 1;
    EXPECT_EQ(e.item->bounds[0], left) << index;
    // The right edge counts from previousRight + 1 even for a label, whose left edge is moved
    // back. The opening label of width 4 thus ends at 1 + 6 * widthUnit, so the extra reach makes
    // it wider and doesn't shift it.
    EXPECT_EQ(e.item->bounds[2], previousRight + 1 + space->widthUnit * c.units) << index;
    previousRight = e.item->bounds[2];
  }
  EXPECT_EQ(space->entryCount, 10);
  EXPECT_EQ(GetToolEntryType(space, 10), 0);
  EXPECT_EQ(GetToolEntryType(space, -1), 0);

  // The subscription numbers are copied out before clearing, since the later lookups need them
  // once the entries are gone. Index 4 is the row of type 5.
  std::vector<int16_t> notes;
  for (const ToolEntry& e : space->entries) notes.push_back(static_cast<int16_t>(e.subscription));
  EXPECT_EQ(GetNoteType(notify, notes[4]), MakeTag("REAL"));
  ClearToolEntries(space);
  EXPECT_EQ(space->entryCount, 0);
  for (int16_t note : notes) EXPECT_EQ(GetNoteType(notify, note), 0u) << "the entries' variables go";
  // Numbering starts again at 0 after a clear.
  EXPECT_EQ(NewToolEntry(space, kEntryReal, 4), 0);
}

TEST_F(ToolSpace, ValuesAndTextsGoThroughTheEntriesVariablesToTheirControls) {
  EToolspc* space = Open();
  ASSERT_NE(space, nullptr);
  // The display precision is what turns 12.5 into "12.500" below.
  Prefs().dispPrec = 3;
  const int32_t label = NewToolEntry(space, kEntryLabel, 6);
  const int32_t real = NewToolEntry(space, kEntryReal, 6);
  const int32_t integer = NewToolEntry(space, kEntryInteger, 6);
  const int32_t text = NewToolEntry(space, kEntryText, 6);
  ASSERT_EQ(text, 3);

  // An integer entry keeps both forms: 2.7 is cut to 2 in longValue and stays 2.7 in realValue.
  // The control and GetToolEntryValue use the whole number.
  SetToolEntryValue(space, integer, 2.7);
  EXPECT_EQ(space->entries[integer].longValue, 2);
  EXPECT_DOUBLE_EQ(space->entries[integer].realValue, 2.7);
  auto* field = dynamic_cast<EReal*>(space->entries[integer].item->liveElements);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->value, 2.0) << "the control shows the new value";
  EXPECT_EQ(GetToolEntryValue(space, integer), 2.0);

  SetToolEntryPrompt(space, real, "12.5");
  EXPECT_DOUBLE_EQ(space->entries[real].realValue, 12.5);
  char out[64];
  GetToolEntryText(space, real, out);
  EXPECT_STREQ(out, "12.500");
  SetToolEntryValue(space, label, 4.0);  // not a value entry
  EXPECT_EQ(GetToolEntryValue(space, label), 0.0);
  SetToolEntryPrompt(space, label, "Radius");
  GetToolEntryText(space, label, out);
  EXPECT_STREQ(out, "Radius");
  const std::string longText(100, 'x');
  SetToolEntryPrompt(space, label, longText.c_str());
  GetToolEntryText(space, label, out);
  // The 100 characters are cut to 63, which with the terminator exactly fills the 64 bytes of out.
  EXPECT_EQ(std::string(out), std::string(63, 'x'));
  // A text entry reads its field, which holds as many characters as the entry is wide.
  SetToolEntryPrompt(space, text, longText.c_str());
  GetToolEntryText(space, text, out);
  EXPECT_EQ(std::string(out), std::string(6, 'x'));

  // Outside the entries nothing happens.
  SetToolEntryValue(space, 9, 1.0);
  EXPECT_EQ(GetToolEntryValue(space, 9), 0.0);
  // The marker text shows that an index out of range leaves the caller's buffer untouched, not
  // even emptied.
  std::strcpy(out, "unchanged");
  GetToolEntryText(space, -1, out);
  EXPECT_STREQ(out, "unchanged");

  // A label takes no focus; a field does.
  space->focusedEntry = 1;
  SelectToolEntry(space, label);
  EXPECT_EQ(space->focusedEntry, 1);
  SelectToolEntry(space, integer);
  EXPECT_EQ(space->focusedEntry, integer);
  EXPECT_EQ(GetFocus(), space->entries[integer].item->liveElements->window);
}

TEST_F(ToolSpace, EnterInAnEntryRunsTheActiveToolsEnterWordAndMarksTheEntryChanged) {
  EToolspc* space = Open();
  ASSERT_NE(space, nullptr);
  ASSERT_EQ(NewToolEntry(space, kEntryLabel, 4), 0);
  ASSERT_EQ(NewToolEntry(space, kEntryReal, 6), 1);
  ASSERT_EQ(NewToolEntry(space, kEntryText, 6), 2);
  auto* pen = Element<ETool>("Pen");
  ASSERT_NE(pen, nullptr);
  struct Case {
    bool activeTool;
    int32_t entry;
    std::vector<int32_t> commands;
  };
  // The row without an active tool comes first, because nothing deactivates the pen later. Even
  // there the entry is marked as changed, though no word runs.
  const Case cases[] = {{false, 1, {}}, {true, 1, {77}}, {true, 2, {77}}};
  for (const Case& c : cases) {
    if (c.activeTool) pen->Activate();
    TakeCommands();
    SelectToolEntry(space, c.entry);
    WinTestType("7\r");
    WinTestPump();
    EXPECT_EQ(TakeCommands(), c.commands) << c.entry;
    EXPECT_EQ(GetLastChanged(space), c.entry);
  }
  // Entry 1 had "7" typed into it twice. The result is 7 and not 77, so typing after
  // SelectToolEntry replaces the old text.
  EXPECT_EQ(GetToolEntryValue(space, 1), 7.0);
}

// While the active tool's Enter word runs from an entry, the geometry link variable is
// in the enabling state the model keeps for such runs (2); afterwards it is on (1).
TEST_F(ToolSpace, EnterRaisesTheGeometryLinksEnablingWhileTheToolsWordRuns) {
  EToolspc* space = Open();
  ASSERT_NE(space, nullptr);
  EnterLinkNote(GeoLinkNote(), "gGeoLink");
  ASSERT_GE(GeoLinkNote().index, 0);
  HookUpItemAs(ItemNamed("Pen"), "gGeoLink", kTagLinkNote);
  ASSERT_EQ(LinkNoteActive(GeoLinkNote()), 1);
  // Static, so that the lambda below can use it without a capture. The start value -1 differs from
  // both link states, 1 and 2, and would show that the hook never ran.
  static int32_t seen;
  seen = -1;
  static UIHostOps host;
  // Copying the test host keeps its other hooks. Only gopherCommand is replaced, so the DoCommand
  // in EnterPen samples the link state at the moment the word runs.
  host = kTestHost;
  host.gopherCommand = [](int32_t) { seen = LinkNoteActive(GeoLinkNote()); };
  SetUIHostOps(&host);
  ASSERT_EQ(NewToolEntry(space, kEntryReal, 6), 0);
  auto* pen = Element<ETool>("Pen");
  ASSERT_NE(pen, nullptr);
  pen->Activate();
  SelectToolEntry(space, 0);
  WinTestType("3\r");
  WinTestPump();
  EXPECT_EQ(seen, 2) << "while the Enter word runs";
  EXPECT_EQ(LinkNoteActive(GeoLinkNote()), 1) << "afterwards";
  SetUIHostOps(&kTestHost);
  RemoveLinkNote(GeoLinkNote());
}

}  // namespace
}  // namespace uitest
