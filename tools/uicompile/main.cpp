// uicompile: the interface source to a description and back.
//   uicompile compile <application file> <output folder>
//   uicompile dump <description> <output folder>

#include <cstdio>
#include <cstring>

#include "UISource.h"
#include "app/UIDescription.h"
#include "core/LanguageName.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "script/DataDictionary.h"

int main(int argc, char** argv) {
  // Four arguments are the program name, the command and two paths. Anything else returns 2 before
  // a subsystem has started, so there is nothing to stop on that way out.
  if (argc != 4 || (std::strcmp(argv[1], "compile") != 0 && std::strcmp(argv[1], "dump") != 0)) {
    std::fprintf(stderr, "usage: uicompile compile <application file> <output folder>\n"
                         "       uicompile dump <description> <output folder>\n");
    return 2;
  }
  ErrInit(1);
  MemInit();
  StrTblInit(0);
  InitStream();
  StartUITemplates();
  StartDataDictionary();
  const bool compile = std::strcmp(argv[1], "compile") == 0;
  UISourceResult result = compile ? CompileUISource(argv[2], argv[3]) : DumpUIDescription(argv[2], argv[3]);
  if (!result.ok) std::fprintf(stderr, "uicompile: %s\n", result.message.c_str());
  // The stops run in the reverse order of the starts above, after a failed run too, because the
  // result is held by value until the return.
  QuitDataDictionary();
  StopUITemplates();
  ResetLanguages();
  QuitStream();
  StrTblQuit();
  MemQuit();
  ErrQuit();
  // 0 means written and 1 a failed compile or dump.
  return result.ok ? 0 : 1;
}
