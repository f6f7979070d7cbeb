/*
 * Keeps one process-wide stop flag that polling operations read through CheckEscape. In overlay
 * style elapsed time raises it; otherwise a cancelled render node or a typed stop key does, by way
 * of Stop, which also ends a playing animation. ResetEscape clears the flag but leaves the
 * keyboard interval, the time limit and the recorded times alone.
 */
#include "model/EscapeCheck.h"

#include <chrono>

#include "model/services/ModelHost.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/SharedGlobalBlock.h"

namespace {

const EscapeOps* gOps = nullptr;

struct EscapeState {
  int32_t flag = 0;
  uint32_t lastKeyboardCheck = 0;
  bool keyboardChecked = false;
  // 0 means that no start is recorded.
  uint32_t overlayStart = 0;
  int32_t timeLimit = kDefaultEscapeTimeLimit;
  uint32_t longestOverlay = 0;
  uint32_t lastInterruption = 0;
};
EscapeState gState;

// The user (or the master of this render node) stopped the operation.
int32_t Stop(uint32_t now) {
  ShowStatusMessage(kEscapeStoppedString, nullptr);
  gState.flag = 1;
  gState.lastInterruption = now;
  if (gOps != nullptr && gOps->dropKeptKeys != nullptr) gOps->dropKeptKeys();
  GetRealGlobalAddr()->animPlaying = 0;
  return 1;
}

}  // namespace

const EscapeOps* SetEscapeOps(const EscapeOps* ops) {
  const EscapeOps* old = gOps;
  // Only the pointer is kept, so the table must stay alive until it is replaced.
  gOps = ops;
  return old;
}
const EscapeOps* GetEscapeOps() { return gOps; }

uint32_t EscapeTickCount() {
  if (gOps != nullptr && gOps->tickCount != nullptr) return gOps->tickCount();
  using namespace std::chrono;
  static const steady_clock::time_point start = steady_clock::now();
  // Never 0, which means "not recorded".
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now() - start).count()) + 1;
}

int32_t CheckEscape() {
  if (gState.flag != 0) return 1;
  const uint32_t now = EscapeTickCount();
  if (Rdr(&RenderServices::getRenderStyle) == OVERLAYRENDER) {
    const uint32_t elapsed = now - gState.overlayStart;
    // Without a start time there is no drawing time to keep.
    if (gState.overlayStart != 0 && elapsed > gState.longestOverlay) gState.longestOverlay = elapsed;
    // With a start at 5000 and a limit of 300, a poll at 5300 goes on and one at 5301 stops.
    // Without a start, elapsed is the whole tick count; once that passes the limit, the branch
    // below begins the budget at this poll.
    if (elapsed <= static_cast<uint32_t>(gState.timeLimit)) return 0;
    if (gState.overlayStart == 0) {
      gState.overlayStart = now;
      return 0;
    }
    // Running out of time does not go through Stop, so no message appears and animPlaying is
    // untouched.
    gState.flag = 1;
    gState.lastInterruption = now;
    return 1;
  }
  // The first poll always passes. The interval also limits how often the render node is asked.
  if (gState.keyboardChecked && now - gState.lastKeyboardCheck < kEscapeKeyboardInterval) return 0;
  gState.keyboardChecked = true;
  gState.lastKeyboardCheck = now;
  if (gOps != nullptr && gOps->renderNodeCancelled != nullptr && gOps->renderNodeCancelled() != 0) return Stop(now);
  if (gOps == nullptr || gOps->stopKeyTyped == nullptr || gOps->stopKeyTyped() == 0) return 0;
  if (gOps->markUserAbort != nullptr) gOps->markUserAbort();
  return Stop(now);
}

void ResetEscape() {
  gState.flag = 0;
  gState.overlayStart = 0;
}

void SetEscapeStartTime(uint32_t tick) { gState.overlayStart = tick; }
int32_t GetEscapeTimeLimit() { return gState.timeLimit; }
void SetEscapeTimeLimit(int32_t milliseconds) { gState.timeLimit = milliseconds; }
uint32_t GetLongestOverlayTime() { return gState.longestOverlay; }
uint32_t GetLastInterruptionTime() { return gState.lastInterruption; }
// The time limit returns to its default too, while the installed operations stay.
void ResetEscapeState() { gState = EscapeState{}; }
