/*
 * Opens the user guide by starting the desktop's opener as a child process. ShowHelp first reaps
 * earlier openers, then looks up the page and spawns; a missing page or a failed start is told in
 * a box and answered with 0.
 */
#include "app/HelpGuide.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/MainFrame.h"
#include "platform/korvath/Folders.h"
#include "platform/win/Win.h"

extern char** environ;

namespace {

// Openers started before and not yet reaped: an opener hands the page on and ends.
std::vector<pid_t> gHelpOpeners;

// WNOHANG makes waitpid answer 0 for a child still running; ended ones are collected here and
// dropped, so no zombies pile up.
void ReapHelpOpeners() {
  std::vector<pid_t> running;
  for (pid_t pid : gHelpOpeners)
    if (waitpid(pid, nullptr, WNOHANG) == 0) running.push_back(pid);
  gHelpOpeners.swap(running);
}

void TellHelpFailure(const std::string& text) {
  MessageBox(MainFrameWindow(), text.c_str(), "Help", MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

std::string HelpGuidePath() { return FindDataFile(kHelpGuideFile); }

int32_t ShowHelp() {
  ReapHelpOpeners();
  const std::string guide = HelpGuidePath();
  if (guide.empty()) {
    TellHelpFailure(std::string("The user guide (") + kHelpGuideFile + ") is missing from the program's data folder.");
    return 0;
  }
  std::string opener = kHelpOpener;
  std::string page = guide;
  char* argv[] = {opener.data(), page.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so strerror gets that and not errno.
  if (const int failed = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ); failed != 0) {
    TellHelpFailure("The user guide " + guide + " could not be opened: " + kHelpOpener + " could not be started (" +
             std::strerror(failed) + ").");
    return 0;
  }
  gHelpOpeners.push_back(pid);
  return 1;
}
