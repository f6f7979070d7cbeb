/*
 * Appends each step to one process-wide list in call order, and also writes it to the trace when
 * TraceRecHeader answers non-zero.
 */
#include "app/StartupLog.h"

#include "platform/korvath/Trace.h"

namespace {
std::vector<std::string>& Steps() {
  // Built on first use, so steps can be noted even during static initialisation.
  static std::vector<std::string> steps;
  return steps;
}
const TraceModule kModule{kStartupTraceFlag, "Startup"};
}  // namespace

void NoteStartupStep(const char* step) {
  Steps().emplace_back(step);
  if (TraceRecHeader(&kModule, 1) != 0) {
    TraceString(step);
    TraceEndMarker();
  }
}

const std::vector<std::string>& StartupSteps() { return Steps(); }

void ClearStartupSteps() { Steps().clear(); }
