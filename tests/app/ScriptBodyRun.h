#pragma once
// Runs a text as the body of a word (texts in quotes live only inside word bodies)
// in a script space emptied first, and gives what it printed and the script error
// it ended in (cleared after reading). Space 1 is selected again afterwards.
#include <cstdint>
#include <string>

#include "script/Compiler.h"
#include "script/Intrprt.h"

struct ScriptBodyOutcome {
  std::string printed;
  int32_t error = 0;
};

inline ScriptBodyOutcome RunScriptBody(const std::string& body, int32_t space) {
  const std::string text = "void RunRow() { " + body + " } RunRow();";
  ScriptBodyOutcome out;
  IntrprtSetPrintSink([](const char* t, void* context) { static_cast<std::string*>(context)->append(t); },
                      &out.printed);
  IntrprtSpaceSelect(space);
  IntrprtSpaceForget();
  RunScriptText(text.c_str(), static_cast<int32_t>(text.size()));
  IntrprtSpaceSelect(1);
  out.error = IntrprtErrorCode();
  IntrprtClearError();
  IntrprtSetPrintSink(nullptr, nullptr);
  return out;
}
