#pragma once
// A small runner for table-driven script tests: starts the interpreter with the
// language (and whatever registrars a test plugs in), compiles and runs a text in a
// script space of its own, and reports what "Print" wrote or the script error.

#include <cstdint>
#include <string>

#include "script/Registration.h"

struct ScriptOutcome {
  int32_t error = 0;       // script error code, 0 for none
  std::string output;      // what Print wrote, CR LF kept
  std::string token;       // compile errors: the token, the line and its text
  int32_t line = 0;
  std::string lineText;
  std::string message;     // run-time errors: the message buffer as it stands
};

class ScriptRunner {
 public:
  explicit ScriptRunner(const IntrprtSettings& settings = IntrprtSettings{}, int32_t scriptWords = 20000);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  bool Started() const { return started_; }
  int32_t ScriptSpace() const { return space_; }
  // Compiles and runs a text in the runner's script space (space 1 is selected
  // again afterwards); a pending script error is cleared after it is read.
  ScriptOutcome Run(const std::string& text);
  // Runs a defined word, as menus and items do.
  ScriptOutcome RunWord(const std::string& name);

 private:
  ScriptOutcome Collect();
  bool started_ = false;
  int32_t space_ = 0;
  std::string output_;
};
