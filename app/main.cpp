// The program: `zentora [--quit-when-idle] DATA [command line]`. DATA is the script
// folder (the data folder); the program folder is the folder of the executable.
// The rest of the arguments form the command line the application parses.
// --quit-when-idle ends the main loop with exit code 0 once it first finds nothing
// to do: the headless batch run of the shipped data.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/Applicat.h"
#include "app/WinMain.h"
#include "platform/korvath/Folders.h"
#include "platform/win/Win.h"

namespace {

int32_t QuitWhenIdle(Applicat* app, void*) {
  int32_t exitCode = 1;
  LoopPass pass = app->RunUntilIdle(&exitCode);
  if (pass == LoopPass::kIdle) {
    PostQuitMessage(0);
    return app->RunLoop();
  }
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool quitWhenIdle = false;
  if (first < argc && std::strcmp(argv[first], "--quit-when-idle") == 0) {
    quitWhenIdle = true;
    ++first;
  }
  const std::filesystem::path data = first < argc ? argv[first++] : "data";
  std::error_code ec;
  if (!std::filesystem::is_directory(data, ec)) {
    std::fprintf(stderr, "Zentora: the data folder \"%s\" was not found.\n", data.string().c_str());
    return 1;
  }
  SetDataDirectory(std::filesystem::absolute(data, ec).string().c_str());
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) SetAppDirectory(self.parent_path().string().c_str());
  std::string commandLine;
  for (int i = first; i < argc; ++i) {
    if (!commandLine.empty()) commandLine += ' ';
    commandLine += argv[i];
  }
  if (quitWhenIdle) SetAppLoopRunner(&QuitWhenIdle, nullptr);
  return WinMain(1, 0, commandLine.c_str(), 1);
}
