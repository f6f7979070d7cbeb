// The program's entry. For now it starts and stops the common library on the data
// folder given on the command line; the application object comes later.

#include <cstdio>
#include <filesystem>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"

int main(int argc, char** argv) {
  const std::filesystem::path data = argc > 1 ? argv[1] : "data";
  std::error_code ec;
  if (!std::filesystem::is_directory(data, ec)) {
    std::fprintf(stderr, "Zentora: the data folder \"%s\" was not found.\n", data.string().c_str());
    return 1;
  }

  ErrInit(1);
  MemInit();
  MemSetTest(1);
  InitFpoint();

  std::printf("Zentora %s: common library started on the data folder \"%s\".\n", ZENTORA_VERSION,
              data.string().c_str());

  const bool failed = ErrAnyPending();
  if (failed) InvokeErrHandler();
  MemQuit();
  ErrQuit();
  return failed ? 1 : 0;
}
