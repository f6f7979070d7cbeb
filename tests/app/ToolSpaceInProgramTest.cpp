// The started program's tool space: the strip above the status bar whose control
// takes a tool's entries, and which gives its room to the workspace when hidden.
#include <cstring>
#include <functional>
#include <string>

#include "app/Applicat.h"
#include "app/Item.h"
#include "app/MainFrame.h"
#include "app/Preferences.h"
#include "app/ToolSpaceEnclosure.h"
#include "app/UIDescription.h"
#include "tests/app/AppTestSupport.h"
#include "script/Compiler.h"
#include "platform/win/Gdi.h"
#include "script/Intrprt.h"
#include "ui/ETool.h"
#include "ui/EToolspc.h"

namespace {

// Starts the whole program for each test and looks at its tool space from inside a callback passed
// to Run, where 0 means the checks were reached and another number marks the early way out. The
// enclosure is the outer strip, laid out against the workspace window, and the tool space inside
// it holds the entries, addressed by the index that NewToolEntry returns. The tests drive both
// through direct calls, a tool's activation, script text, a menu command and simulated input, then
// compare window rectangles, entry contents and the "ToolEntry" variable. Entries and visibility
// are shared state, so later checks build on earlier steps.
class ToolSpaceInProgramTest : public StartedProgramTest {
 protected:
  void SetUp() override {
    StartedProgramTest::SetUp();
    ResetUITemplateState();
  }
  void TearDown() override {
    // Preferences are reset before the base class takes the program down, the reverse of the order
    // in SetUp.
    ResetPreferences();
    StartedProgramTest::TearDown();
  }
};

// Print sink for the interpreter: context must be a std::string that outlives the time the sink is
// installed, and each piece of text is appended to it.
void Capture(const char* text, void* context) { *static_cast<std::string*>(context) += text; }

// Screen coordinates, so windows with different parents can be compared. Right and bottom lie just
// outside the window: one window's bottom equal to another's top means they touch without a gap or
// an overlap.
RECT Outer(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}

TEST_F(ToolSpaceInProgramTest, TheToolSpaceSitsAboveTheStatusBarTakesEntriesAndHides) {
  EXPECT_EQ(Run("", [](Applicat*) {
              EWindow* enclosure = GetToolSpaceEnclosure();
              EToolspc* space = GetCurrentToolSpace();
              if (enclosure == nullptr || space == nullptr) return 1;
              EXPECT_EQ(GetParent(space->window), enclosure->window);
              EXPECT_TRUE(IsToolSpaceShown());
              // Both rectangles are taken while the strip is shown; strip stays the reference for
              // the hidden and the restored layout below.
              const RECT strip = Outer(enclosure->window);
              const RECT work = Outer(GetWorkspaceWindow());
              EXPECT_EQ(work.bottom, strip.top);
              EXPECT_GT(strip.bottom - strip.top, 0);
              // The reported height leaves out one pixel of the outer height: a strip 30 pixels
              // high reports 29.
              EXPECT_EQ(ToolSpaceHeight(), strip.bottom - strip.top - 1);

              // The first entry of an empty tool space gets index 0, which the calls below use.
              EXPECT_EQ(NewToolEntry(space, kEntryReal, 8), 0);
              if (space->entries[0].item == nullptr) return 2;
              EXPECT_NE(space->entries[0].item->liveElements, nullptr);
              // 1.5 has an exact binary form, so the value can be compared for equality after its
              // way through the entry.
              SetToolEntryValue(space, 0, 1.5);
              EXPECT_EQ(GetToolEntryValue(space, 0), 1.5);
              ClearToolEntries(space);

              ShowToolSpace(false);
              EXPECT_FALSE(IsToolSpaceShown());
              // Hidden, the height reads 0 and not the size the strip will have again when shown.
              EXPECT_EQ(ToolSpaceHeight(), 0);
              EXPECT_EQ(Outer(GetWorkspaceWindow()).bottom, strip.bottom) << "the workspace takes the room";
              ShowToolSpace(true);
              EXPECT_EQ(Outer(GetWorkspaceWindow()).bottom, strip.top);
              return 0;
            }),
            0);
}

// The tools of the shipped tool box that keep a value in the tool space say what it is
// in a label before it: the label's text is a prompt of the description.
TEST_F(ToolSpaceInProgramTest, TheShippedToolsLabelTheirEntries) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              EToolspc* space = GetCurrentToolSpace();
              if (space == nullptr) return 1;
              const struct {
                const char* tool;
                const char* label;
                int32_t valueType;
              } cases[] = {{"PolygonTool", "Sides:", kEntryInteger}, {"TextTool", "Text:", kEntryText}};
              for (const auto& c : cases) {
                auto* item = AsItem(FindTemplateByName(c.tool));
                // The name finds the template; the tool that can be activated is its first live
                // instance.
                auto* tool = item != nullptr ? dynamic_cast<ETool*>(item->GetFirstInstance()) : nullptr;
                if (tool == nullptr) return 2;
                tool->Activate();
                int32_t code = 0;
                // The entries are checked only after the loop has run idle, so that work the
                // activation leaves to the loop is done.
                app->RunUntilIdle(&code);
                // Exactly two, a label and a value, for the second tool as well: the entries of
                // the tool before it do not pile up.
                EXPECT_EQ(space->entryCount, 2) << c.tool;
                EXPECT_EQ(GetToolEntryType(space, 0), kEntryLabel) << c.tool;
                char text[64] = "";
                GetToolEntryText(space, 0, text);
                EXPECT_STREQ(text, c.label) << c.tool;
                EXPECT_EQ(GetToolEntryType(space, 1), c.valueType) << c.tool;
              }
              // The polygon's entry still holds its number of sides after its label.
              auto* polygon = dynamic_cast<ETool*>(AsItem(FindTemplateByName("PolygonTool"))->GetFirstInstance());
              // By now the text tool has filled the same space, so this activation has to build
              // the polygon's entries anew; the number is at index 1 because the label takes 0.
              polygon->Activate();
              int32_t code = 0;
              app->RunUntilIdle(&code);
              EXPECT_EQ(GetToolEntryValue(space, 1), 6.0);
              return 0;
            }),
            0);
}

// The script words and the View menu's command 14 show and hide the strip; each
// toggles what is there, so two leave it as it was.
TEST_F(ToolSpaceInProgramTest, TheWordsAndTheCommandToggleTheToolSpace) {
  std::string output;
  EXPECT_EQ(Run("", [&output](Applicat* app) {
              if (GetToolSpaceEnclosure() == nullptr) return 1;
              const RECT strip = Outer(GetToolSpaceEnclosure()->window);
              // Installed only after the early return above, so no path leaves the sink pointing
              // at output once this test has ended.
              IntrprtSetPrintSink(&Capture, &output);
              const char* script =
                  "Print(IsToolspaceVisible()); ToggleToolspace(); Print(IsToolspaceVisible());\n"
                  "ToggleToolspace(); Print(IsToolspaceVisible());\n";
              RunScriptText(script, static_cast<int32_t>(std::strlen(script)));
              EXPECT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode();
              // Each Print ends its number with a carriage return and a line feed: shown, hidden
              // after one toggle, shown after two.
              EXPECT_EQ(output, "1\r\n0\r\n1\r\n");
              EXPECT_EQ(Outer(GetWorkspaceWindow()).bottom, strip.top);

              app->HandleCommand(14);
              EXPECT_FALSE(IsToolSpaceShown());
              EXPECT_FALSE(IsWindowVisible(GetToolSpaceEnclosure()->window));
              EXPECT_EQ(Outer(GetWorkspaceWindow()).bottom, strip.bottom);
              // Emptied so that the next comparison sees this one answer and not the three before
              // it.
              output.clear();
              const char* ask = "Print(IsToolspaceVisible());\n";
              RunScriptText(ask, static_cast<int32_t>(std::strlen(ask)));
              EXPECT_EQ(output, "0\r\n");
              app->HandleCommand(14);
              EXPECT_TRUE(IsToolSpaceShown());
              EXPECT_EQ(Outer(GetToolSpaceEnclosure()->window).top, strip.top);
              // The sink is taken out before output goes out of scope.
              IntrprtSetPrintSink(nullptr, nullptr);
              return 0;
            }),
            0);
}

// The main frame's strip draws no frame of its own and lays its controls' text on its
// face. An entry that takes the focus tells the "ToolEntry" variable which entry was in
// use before it; one that the words select, or that had it already, does not.
TEST_F(ToolSpaceInProgramTest, TheToolEntryVariableHearsWhichEntryWasInUseWhenAnotherTakesTheFocus) {
  EXPECT_EQ(Run("", [](Applicat*) {
              auto* enclosure = dynamic_cast<ToolSpaceEnclosure*>(GetToolSpaceEnclosure());
              EToolspc* space = GetCurrentToolSpace();
              if (enclosure == nullptr || space == nullptr) return 1;
              EXPECT_EQ(enclosure->drawsFrame, 0);
              const HDC dc = GetDC(enclosure->window);
              // The strip answers the message a static control sends for its colours: the result
              // is the brush for the background, and the text mode is set on the device context
              // passed in, so it must be read before the context is released.
              EXPECT_EQ(SendMessage(enclosure->window, WM_CTLCOLORSTATIC, static_cast<WPARAM>(dc), 0),
                        static_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE)));
              EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
              ReleaseDC(enclosure->window, dc);

              // Points at the variable's own storage, so the test can plant a value there and see
              // whether the program overwrites it.
              auto* inUse = static_cast<int32_t*>(ControlVariable(space, MakeTag("LONG")));
              if (inUse == nullptr) return 2;
              for (int32_t type : {kEntryReal, kEntryReal, kEntryInteger})
                if (NewToolEntry(space, type, 6) < 0) return 3;
              // Looks the window up at each call, through the entry's item and its live element.
              auto field = [&](int32_t i) { return space->entries[i].item->liveElements->window; };
              struct Step {
                const char* what;
                std::function<void()> act;
                int32_t told;  // the variable afterwards; 99: untouched
                int32_t focused;
              };
              // The order matters, since each step starts from the focus the one before it left:
              // 0, then 1, still 1, then 2. A told value is the index that was left, so the second
              // step tells 0 and the last tells 1.
              const std::vector<Step> steps = {
                  {"selected by the words", [&] { SelectToolEntry(space, 0); }, 99, 0},
                  {"a click on the second", [&] {
                     RECT r{};
                     GetWindowRect(field(1), &r);
                     WinTestClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
                   },
                   0, 1},
                  {"a click on the same", [&] {
                     RECT r{};
                     GetWindowRect(field(1), &r);
                     WinTestClick((r.left + r.right) / 2 + 2, (r.top + r.bottom) / 2);
                   },
                   99, 1},
                  {"the focus moved to the third", [&] { SetFocus(field(2)); }, 1, 2},
              };
              // 99 is no index of the three entries, so finding it afterwards proves that the step
              // wrote nothing.
              for (const Step& step : steps) {
                *inUse = 99;
                step.act();
                // Clicks and focus changes may leave messages waiting; they are handled before the
                // variable is read.
                WinTestPump();
                EXPECT_EQ(*inUse, step.told) << step.what;
                EXPECT_EQ(space->focusedEntry, step.focused) << step.what;
              }
              ClearToolEntries(space);
              return 0;
            }),
            0);
}

// The hot-key field taking the focus makes its entry the one in use, as a text field's.
TEST_F(ToolSpaceInProgramTest, TheHotKeyFieldTellsTheToolEntryVariableWhenItTakesTheFocus) {
  EXPECT_EQ(Run("", [](Applicat*) {
              EToolspc* space = GetCurrentToolSpace();
              if (space == nullptr) return 1;
              auto* inUse = static_cast<int32_t*>(ControlVariable(space, MakeTag("LONG")));
              if (inUse == nullptr) return 2;
              // The exact indices are required, as the checks below rely on the real field being 0
              // and the hot-key field 1.
              if (NewToolEntry(space, kEntryReal, 6) != 0 || NewToolEntry(space, kEntryHotKey, 4) != 1) return 3;
              // Makes entry 0 the one in use before 99 is planted, so the 0 expected below can
              // only come from the focus change.
              SelectToolEntry(space, 0);
              *inUse = 99;
              SetFocus(space->entries[1].item->liveElements->window);
              WinTestPump();
              EXPECT_EQ(*inUse, 0);
              EXPECT_EQ(space->focusedEntry, 1);
              ClearToolEntries(space);
              return 0;
            }),
            0);
}

}  // namespace
