// The program: `zentora [--quit-when-idle] DATA [command line]`. DATA is the script
// folder (the data folder); the program folder is the folder of the executable.
// The rest of the arguments form the command line the application parses.
// --quit-when-idle ends the main loop with exit code 0 once it first finds nothing
// to do: the headless batch run of the shipped data. Without a display the program
// runs that way too. On a display, ZENTORA_SNAPSHOT names a PNG file: the program
// saves its window there once it is shown, prints the path and quits.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/Applicat.h"
#include "app/ModuleSeams.h"
#include "program/ProgramModules.h"
#include "app/WinMain.h"
#include "core/GlobVars.h"
#include "platform/korvath/Folders.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "platform/win/display/DisplayBackend.h"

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

// On a display: the loop runs until the user quits. The window the program shows
// is the main frame, or without one the active window once start-up has settled.
int32_t RunOnDisplay(Applicat* app, void*) {
  int32_t exitCode = 1;
  if (app->RunUntilIdle(&exitCode) != LoopPass::kIdle) return exitCode;
  const HWND frame = Seams().mainFrameWindow != nullptr ? Seams().mainFrameWindow(GetDesktop()) : 0;
  const HWND shown = frame != 0 ? frame : GetActiveWindow();
  if (shown == 0 || !IsWindowVisible(shown)) {
    std::printf("Zentora: started; there is no window to show yet, so it stops.\n");
    PostQuitMessage(0);
    return app->RunLoop();
  }
  if (const char* snapshot = std::getenv("ZENTORA_SNAPSHOT"); snapshot != nullptr && snapshot[0] != 0) {
    const bool saved = GdiSaveWindowPng(shown, snapshot);
    if (saved) std::printf("%s\n", snapshot);
    PostQuitMessage(saved ? 0 : 1);
  }
  // Closing the main frame (or the window standing for it) ends the program
  // through its normal shut-down.
  for (;;) {
    const LoopPass pass = app->RunLoopPass(&exitCode);
    if (pass == LoopPass::kQuit || pass == LoopPass::kStopped) return exitCode;
    if (pass == LoopPass::kIdle && (!IsWindow(shown) || !IsWindowVisible(shown))) PostQuitMessage(0);
  }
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
  InstallProgramModules();
  const bool display = !quitWhenIdle && StartDisplayBackend();
  if (display) {
    SetAppLoopRunner(&RunOnDisplay, nullptr);
  } else {
    if (!quitWhenIdle) std::printf("Zentora: no display; running headless until idle.\n");
    SetAppLoopRunner(&QuitWhenIdle, nullptr);
  }
  InstallProgramModules();
  const int32_t code = WinMain(1, 0, commandLine.c_str(), 1);
  if (display) StopDisplayBackend();
  return code;
}
