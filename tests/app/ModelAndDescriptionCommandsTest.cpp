// Two commands of the application in the started program: editing the current model
// runs its editor words ("EditMODL", "DRef", "PerformEditor" of code space 2), and
// opening a description in UI-edit mode replaces the running one after a fresh
// start of the interpreter, while outside UI-edit mode it asks for nothing.
#include <cstring>
#include <filesystem>
#include <string>

#include "app/AppHdr.h"
#include "app/Item.h"
#include "core/GlobVars.h"
#include "core/Link.h"
#include "model/document/CGModel.h"
#include "platform/win/CommonDialogs.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

using ModelAndDescriptionCommandsTest = ScriptedProgramTest;

void Capture(const char* text, void* context) { *static_cast<std::string*>(context) += text; }

int32_t WindowTemplates() {
  AppHdr* header = AsAppHdr(GetTemplate());
  int32_t n = 0;
  if (header != nullptr && header->windowHeader != nullptr)
    for (TNode* c = header->windowHeader->firstChild; IsNodeLink(c); c = c->next) ++n;
  return n;
}

int32_t FileDialogsAsked() {
  int32_t n = 0;
  for (const WinCommonDialogRecord& r : WinTestCommonDialogs()) n += r.kind == "open" || r.kind == "save";
  return n;
}

TEST_F(ModelAndDescriptionCommandsTest, EditModelRunsTheModelsEditorWords) {
  std::string output;
  EXPECT_EQ(Run("", [&output](Applicat* app) -> int32_t {
              Settle(app);
              CGModel* model = GetCurrentModel();
              if (model == nullptr) return 1;
              IntrprtSetPrintSink(&Capture, &output);
              // Without an editor word for models nothing runs and nothing is activated.
              Link* before = GetActiveLink();
              app->HandleCommand(55);
              EXPECT_EQ(output, "");
              EXPECT_EQ(GetActiveLink(), before);
              const char* script =
                  "long panel; panel = 7;\n"
                  "longptr EditMODL() { Print(55); return (&panel); }\n"
                  "void PerformEditor(long p) { Print(p); }\n";
              EXPECT_EQ(IntrprtSpaceSelect(2), 2);
              RunScriptText(script, static_cast<int32_t>(std::strlen(script)));
              IntrprtSpaceSelect(1);
              EXPECT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode();
              app->HandleCommand(55);
              EXPECT_EQ(output, "55\r\n7\r\n");
              EXPECT_EQ(GetCurrentModel(), model);
              EXPECT_EQ(IntrprtCurrentSpace(), 1);
              IntrprtSetPrintSink(nullptr, nullptr);
              return 0;
            }),
            0);
}

TEST_F(ModelAndDescriptionCommandsTest, OpenDescriptionReplacesTheRunningOneOnlyInEditMode) {
  const std::filesystem::path saved = root / "kept.ui";
  EXPECT_EQ(Run("", [&](Applicat* app) -> int32_t {
              Settle(app);
              // Outside UI-edit mode the command asks for no file.
              const int32_t asked = FileDialogsAsked();
              app->HandleCommand(68);
              EXPECT_EQ(FileDialogsAsked(), asked);

              app->HandleCommand(62);
              EXPECT_EQ(GetEditUI(), 1);
              WinTestQueueFileAnswer(saved.string());
              app->HandleCommand(67);
              EXPECT_TRUE(std::filesystem::exists(saved));
              const int32_t windows = WindowTemplates();
              EXPECT_GT(windows, 0);
              app->HandleCommand(63);
              EXPECT_EQ(WindowTemplates(), windows + 1);
              // A word of the running interpreter, which the fresh start forgets.
              const char* mark = "long gKeptMark;";
              IntrprtSpaceSelect(1);
              RunScriptText(mark, static_cast<int32_t>(std::strlen(mark)));
              EXPECT_NE(IntrprtFindWord("gKeptMark"), 0u);

              // Cancelled: nothing changes.
              WinTestQueueFileAnswer("");
              app->HandleCommand(68);
              EXPECT_EQ(WindowTemplates(), windows + 1);

              WinTestQueueFileAnswer(saved.string());
              app->HandleCommand(68);
              EXPECT_EQ(WindowTemplates(), windows);
              EXPECT_EQ(IntrprtFindWord("gKeptMark"), 0u);
              EXPECT_NE(FindTemplateByName("MainWindow"), nullptr);
              app->HandleCommand(62);
              EXPECT_EQ(GetEditUI(), 0);
              return 0;
            }),
            0);
}

}  // namespace
