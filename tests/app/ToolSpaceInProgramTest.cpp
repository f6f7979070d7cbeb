// The started program's tool space: the strip above the status bar whose control
// takes a tool's entries, and which gives its room to the workspace when hidden.
#include <cstring>
#include <string>

#include "app/Applicat.h"
#include "app/Item.h"
#include "app/MainFrame.h"
#include "app/Preferences.h"
#include "app/UIDescription.h"
#include "tests/app/AppTestSupport.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "ui/ETool.h"
#include "ui/EToolspc.h"

namespace {

class ToolSpaceInProgramTest : public StartedProgramTest {
 protected:
  void SetUp() override {
    StartedProgramTest::SetUp();
    ResetUITemplateState();
  }
  void TearDown() override {
    ResetPreferences();
    StartedProgramTest::TearDown();
  }
};

void Capture(const char* text, void* context) { *static_cast<std::string*>(context) += text; }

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
              const RECT strip = Outer(enclosure->window);
              const RECT work = Outer(GetWorkspaceWindow());
              EXPECT_EQ(work.bottom, strip.top);
              EXPECT_GT(strip.bottom - strip.top, 0);
              EXPECT_EQ(ToolSpaceHeight(), strip.bottom - strip.top - 1);

              EXPECT_EQ(NewToolEntry(space, kEntryReal, 8), 0);
              if (space->entries[0].item == nullptr) return 2;
              EXPECT_NE(space->entries[0].item->liveElements, nullptr);
              SetToolEntryValue(space, 0, 1.5);
              EXPECT_EQ(GetToolEntryValue(space, 0), 1.5);
              ClearToolEntries(space);

              ShowToolSpace(false);
              EXPECT_FALSE(IsToolSpaceShown());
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
                auto* tool = item != nullptr ? dynamic_cast<ETool*>(item->GetFirstInstance()) : nullptr;
                if (tool == nullptr) return 2;
                tool->Activate();
                int32_t code = 0;
                app->RunUntilIdle(&code);
                EXPECT_EQ(space->entryCount, 2) << c.tool;
                EXPECT_EQ(GetToolEntryType(space, 0), kEntryLabel) << c.tool;
                char text[64] = "";
                GetToolEntryText(space, 0, text);
                EXPECT_STREQ(text, c.label) << c.tool;
                EXPECT_EQ(GetToolEntryType(space, 1), c.valueType) << c.tool;
              }
              // The polygon's entry still holds its number of sides after its label.
              auto* polygon = dynamic_cast<ETool*>(AsItem(FindTemplateByName("PolygonTool"))->GetFirstInstance());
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
              IntrprtSetPrintSink(&Capture, &output);
              const char* script =
                  "Print(IsToolspaceVisible()); ToggleToolspace(); Print(IsToolspaceVisible());\n"
                  "ToggleToolspace(); Print(IsToolspaceVisible());\n";
              RunScriptText(script, static_cast<int32_t>(std::strlen(script)));
              EXPECT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode();
              EXPECT_EQ(output, "1\r\n0\r\n1\r\n");
              EXPECT_EQ(Outer(GetWorkspaceWindow()).bottom, strip.top);

              app->HandleCommand(14);
              EXPECT_FALSE(IsToolSpaceShown());
              EXPECT_FALSE(IsWindowVisible(GetToolSpaceEnclosure()->window));
              EXPECT_EQ(Outer(GetWorkspaceWindow()).bottom, strip.bottom);
              output.clear();
              const char* ask = "Print(IsToolspaceVisible());\n";
              RunScriptText(ask, static_cast<int32_t>(std::strlen(ask)));
              EXPECT_EQ(output, "0\r\n");
              app->HandleCommand(14);
              EXPECT_TRUE(IsToolSpaceShown());
              EXPECT_EQ(Outer(GetToolSpaceEnclosure()->window).top, strip.top);
              IntrprtSetPrintSink(nullptr, nullptr);
              return 0;
            }),
            0);
}

}  // namespace
