// The object-view words in the started program, and the tools' urgent help on its
// status line.
#include <cstdio>
#include <string>

#include "app/MainFrame.h"
#include "core/GlobVars.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelNotes.h"
#include "model/objects/ObjectViewMatrices.h"
#include "platform/win/Win.h"
#include "script/Intrprt.h"
#include "tests/app/AppTestSupport.h"

namespace {

// Checks run inside the started program, in a callback handed to Run, and both callbacks return 0,
// the result expected of Run. Script words are looked up by name and run directly on the
// interpreter, then compared with the C++ state they share. The mirror-copy flag and the prompt
// hook are program-wide state, so the test that changes them sets them back.
class ObjectViewWordsTest : public StartedProgramTest {};

TEST_F(ObjectViewWordsTest, TheWordsAreThereAndUrgentHelpReachesTheStatusLine) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  for (const char* word : {"UpdateModel", "DrawObjID", "DrawLine", "MarkPoint",
                                           "GetViewRotationCenter", "MatRotateAxis", "MirrorSelected",
                                           "SetMirrorCopy", "GetMirrorCopy"})
                    EXPECT_NE(IntrprtFindWord(word), 0u) << word;
                  // The argument is pushed before the word runs; 7 reads back as 1, so the setting
                  // is an on/off flag and not the number passed.
                  IntrprtPushLong(7);
                  IntrprtRunWord(IntrprtFindWord("SetMirrorCopy"));
                  EXPECT_EQ(GetMirrorCopy(), 1);
                  IntrprtRunWord(IntrprtFindWord("GetMirrorCopy"));
                  EXPECT_EQ(IntrprtCellLong(0), 1);
                  SetMirrorCopy(0);

                  PDesktop* frame = GetMainFrame();
                  EXPECT_NE(frame, nullptr);
                  const PromptTextHook saved = GetPromptTextHook();
                  SetPromptTextHook([](char* buffer, int16_t group, int16_t number, int32_t) {
                    std::snprintf(buffer, 256, "Nothing to snap to (%d/%d)", group, number);
                  });
                  SetUrgentHelpFromPrompt(13, 60);
                  char text[256] = {};
                  // EXPECT_NE above does not end the callback, so a null frame has to be skipped
                  // here; text then stays empty and the comparison fails.
                  if (frame != nullptr) GetWindowText(frame->statusBar, text, sizeof text);
                  EXPECT_EQ(std::string(text), "Nothing to snap to (13/60)");
                  ClearUrgentHelp();
                  // text still holds the message, so an empty result shows that the status line
                  // itself was cleared.
                  if (frame != nullptr) GetWindowText(frame->statusBar, text, sizeof text);
                  EXPECT_EQ(std::string(text), "");
                  SetPromptTextHook(saved);
                  return 0;
                }),
            0);
}

// The application's start runs "InitGeometryModel": the model's shared variables are
// there while the program runs.
TEST_F(ObjectViewWordsTest, TheModelsSharedVariablesAreEnteredAtStartUp) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  // Index 0 is valid; only a negative index fails here.
                  EXPECT_GE(GetModelNoteIndexes().layerLink, 0);
                  EXPECT_GE(GetModelNoteIndexes().matNameNote, 0);
                  for (const char* word : {"InitGeometryModel", "QuitGeometryModel", "PrepareModel"})
                    EXPECT_NE(IntrprtFindWord(word), 0u) << word;
                  return 0;
                }),
            0);
}

}  // namespace
