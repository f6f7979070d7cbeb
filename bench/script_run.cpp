// Runs a script file the way the benchmarks compare it with other languages: the
// whole text is compiled and its statements run; what "Print" writes goes to
// standard output. Exit status 1 on a script error (its code on standard error).
//   script_run FILE

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "script/Compiler.h"
#include "script/Registration.h"

namespace {
void ToStdout(const char* text, void*) { std::fputs(text, stdout); }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: script_run FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "script_run: cannot read %s\n", argv[1]);
    return 2;
  }
  ErrInit(1);
  MemInit();
  IntrprtSetPrintSink(ToStdout, nullptr);
  IntrprtSettings settings;
  settings.stackCapacity = 400000;  // room for local arrays
  if (!StartInterpreter(settings)) return 1;
  const int32_t space = IntrprtSpaceNew(100000);
  if (!space) return 1;
  const std::string source = text.str();
  IntrprtSpaceSelect(space);
  RunScriptText(source.data(), static_cast<int32_t>(source.size()));
  IntrprtSpaceSelect(1);
  ErrRecord rec;
  int status = 0;
  if (ErrGet(kErrScript, &rec)) {
    std::fprintf(stderr, "script error %d: %s\n", rec.code, IntrprtMessage());
    status = 1;
  }
  std::fflush(stdout);
  IntrprtRelease();
  MemQuit();
  ErrQuit();
  return status;
}
