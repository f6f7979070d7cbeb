#pragma once
// A started program that runs script texts: each text is compiled and run in a
// scratch space of its own, and answers the script error it ended in (cleared
// after reading), or 0. Settle runs the queue until idle, so that the first pass
// reports what start-up left pending before a test looks.
#include <string>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "tests/app/AppTestSupport.h"

class ScriptedProgramTest : public StartedProgramTest {
 public:
  static int32_t RunScript(const std::string& text) {
    const int32_t previous = IntrprtCurrentSpace();
    const int32_t space = IntrprtSpaceNew(4000);
    if (space == 0) return -1;
    IntrprtSpaceSelect(space);
    RunScriptText(text.c_str(), static_cast<int32_t>(text.size()));
    ErrRecord record{};
    const int32_t error = ErrGet(kErrScript, &record) != 0 ? record.code : 0;
    ResetErrorHandler(kErrScript);
    IntrprtSpaceSelect(previous);
    IntrprtSpaceFree(space);
    return error;
  }
  static void Settle(Applicat* app) {
    int32_t code = 0;
    app->RunUntilIdle(&code);
  }
};
