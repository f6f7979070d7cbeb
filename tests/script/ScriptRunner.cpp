/*
 * Runs script texts and single words in an interpreter that lives as long as the runner. Printed
 * text gathers in a buffer through the print sink; after each run that buffer is emptied into the
 * outcome, together with any pending script error, which is then cleared. Start-up goes from
 * errors to memory to interpreter, and shutdown goes the opposite way.
 */
#include "ScriptRunner.h"

#include <cstring>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "script/Compiler.h"

namespace {
void Capture(const char* text, void* context) { static_cast<std::string*>(context)->append(text); }
}  // namespace

ScriptRunner::ScriptRunner(const IntrprtSettings& settings, int32_t scriptWords) {
  ErrInit(1);
  MemInit();
  IntrprtSetPrintSink(Capture, &output_);
  started_ = StartInterpreter(settings);
  if (started_) {
    space_ = IntrprtSpaceNew(scriptWords);
    IntrprtSpaceSelect(1);
    started_ = space_ != 0;
  }
}

ScriptRunner::~ScriptRunner() {
  IntrprtRelease();
  IntrprtSetPrintSink(nullptr, nullptr);
  MemQuit();
  ErrQuit();
}

ScriptOutcome ScriptRunner::Collect() {
  ScriptOutcome out;
  out.output = output_;
  output_.clear();
  ErrRecord rec;
  if (ErrGet(kErrScript, &rec)) {
    out.error = rec.code;
    const char* m = IntrprtMessage();
    out.message = m;
    // While compiling a body the buffer holds token, line and line text.
    out.token = m;
    // Three zero-terminated texts lie one behind the other, so each starts one past the end of the
    // one before.
    const char* lineText = m + std::strlen(m) + 1;
    out.line = std::atoi(lineText);
    out.lineText = lineText + std::strlen(lineText) + 1;
    IntrprtClearError();
  }
  return out;
}

ScriptOutcome ScriptRunner::Run(const std::string& text) {
  IntrprtSpaceSelect(space_);
  RunScriptText(text.data(), static_cast<int32_t>(text.size()));
  IntrprtSpaceSelect(1);
  return Collect();
}

ScriptOutcome ScriptRunner::RunWord(const std::string& name) {
  IntrprtSpaceSelect(space_);
  uint32_t w = IntrprtFindWord(name.c_str());
  IntrprtSpaceSelect(1);
  // The lookup needs the script space, the run has space 1 selected. An unknown name gives 0 and
  // runs nothing.
  if (w) IntrprtRunWord(w);
  return Collect();
}
