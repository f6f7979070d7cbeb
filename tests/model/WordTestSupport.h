#pragma once
// Runs script texts against a real document model: the interpreter starts with the
// words a test lists (by name and signature, as the tool registrar lists them),
// bound to the model's natives, and answers what Print wrote or the script error.

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "model/editing/CWorkPlane.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "script/Compiler.h"
#include "script/Registration.h"
#include "tests/model/ModelOwnersSupport.h"

struct WordOutcome {
  int32_t error = 0;
  std::string output;
};

inline std::vector<ScriptWordSlot> gWordTestSlots;

class WordTest : public ModelOwnersTest {
 protected:
  void SetUp() override {
    ModelOwnersTest::SetUp();
    StartWorkPlanes();
    SetCurrentModel(model);
  }
  void TearDown() override {
    if (IntrprtIsRunning()) IntrprtRelease();
    IntrprtSetPrintSink(nullptr, nullptr);
    SetScriptRegistrar(kRegistrarTools, nullptr);
    QuitWorkPlanes();
    SetCurrentModel(nullptr);
    ModelOwnersTest::TearDown();
  }
  // Starts the interpreter with the slots at the tool registrar.
  void StartWords(const std::vector<ScriptWordSlot>& slots) {
    gWordTestSlots = slots;
    SetScriptRegistrar(kRegistrarTools, [] {
      RegisterScriptWordSlots(gWordTestSlots.data(), static_cast<int32_t>(gWordTestSlots.size()));
    });
    ASSERT_TRUE(StartInterpreter());
    space = IntrprtSpaceNew(20000);
    ASSERT_NE(space, 0);
    IntrprtSpaceSelect(1);
    IntrprtSetPrintSink([](const char* text, void* context) { static_cast<std::string*>(context)->append(text); },
                        &printed);
  }
  WordOutcome Run(const std::string& text) {
    printed.clear();
    // Each text runs in a fresh space, so texts may declare the same names.
    IntrprtSpaceFree(space);
    space = IntrprtSpaceNew(20000);
    IntrprtSpaceSelect(space);
    RunScriptText(text.data(), static_cast<int32_t>(text.size()));
    IntrprtSpaceSelect(1);
    WordOutcome out;
    out.output = printed;
    ErrRecord record{};
    if (ErrGet(kErrScript, &record) != 0) out.error = record.code;
    IntrprtClearError();
    ResetErrorHandler(kErrScript);
    return out;
  }
  std::string Document() {
    CGModel* m = model;
    return Written([m] { return m->WriteFile(); });
  }
  // Each text runs without an error and prints what its row says.
  struct Printed {
    std::string text;
    std::string output;
  };
  void ExpectPrinted(const std::vector<Printed>& rows) {
    for (const Printed& row : rows) {
      const WordOutcome out = Run(row.text);
      EXPECT_EQ(out.error, 0) << row.text;
      EXPECT_EQ(out.output, row.output) << row.text;
    }
  }
  // Each text stops at its bad argument with script error 11, before it prints.
  void ExpectRefused(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      const WordOutcome out = Run(text);
      EXPECT_EQ(out.error, kScrErrTypeMismatch) << text;
      EXPECT_EQ(out.output, "") << text;
    }
  }
  // Undo gives the document from before the edit, redo the one after it; the edit
  // ends undone.
  void ExpectUndoRedo(const std::string& before) {
    const std::string after = Document();
    EXPECT_NE(after, before);
    UndoStep(journal);
    EXPECT_EQ(Document(), before);
    RedoStep(journal);
    EXPECT_EQ(Document(), after);
    UndoStep(journal);
  }
  int32_t space = 0;
  std::string printed;
};
