// Stopping a running script: the flag the threaded loop tests, stop requests, the
// time budget of a run and the program's Escape check.
//
// The loop only ever tests one word. A small watch thread sets it now and then while
// a script runs and a budget or an Escape check is set; the interpreter's thread
// then reads the clock and calls the check itself, so the check runs where the
// program's state lives. Nothing else crosses threads.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "script/Intrprt.h"
#include "script/IntrprtState.h"

std::atomic<uint32_t> gIntrprtAttention{0};
int32_t gIntrprtRunDepth = 0;
bool gIntrprtWatching = false;
std::atomic<bool> gIntrprtRunning{false};

namespace {

static_assert(std::atomic<uint32_t>::is_always_lock_free, "the stop request is made from signal handlers");

using Clock = std::chrono::steady_clock;

constexpr uint32_t kStopRequested = 1;
constexpr uint32_t kLook = 2;

// Settings and clocks of the interpreter's thread.
struct Budget {
  int32_t budgetMs = 0;
  ScriptInterruptPoll poll = nullptr;
  void* pollContext = nullptr;
  int32_t pollMs = 0;
  Clock::time_point runStart;
  Clock::time_point lastPoll;
};
Budget gBudget;

// The watch: wakes every tick while it is wanted and asks a running script to look.
class Watch {
 public:
  ~Watch() { Set(0); }

  void Set(int32_t tickMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    tickMs_ = tickMs;
    if (tickMs > 0 && !thread_.joinable()) {
      quit_ = false;
      thread_ = std::thread([this] { Run(); });
    } else if (tickMs <= 0 && thread_.joinable()) {
      quit_ = true;
      wake_.notify_all();
      lock.unlock();
      thread_.join();
      return;
    }
    wake_.notify_all();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
      wake_.wait_for(lock, std::chrono::milliseconds(tickMs_));
      if (!quit_ && gIntrprtRunning.load(std::memory_order_relaxed))
        gIntrprtAttention.fetch_or(kLook, std::memory_order_relaxed);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  int32_t tickMs_ = 0;
  bool quit_ = false;
};
Watch gWatch;

// The watch ticks often enough for the shorter of the Escape interval and a tenth
// of the budget. Set while a script runs, the clock starts now.
void Rewatch() {
  if (gIntrprtRunDepth > 0 && !gIntrprtRunning.load(std::memory_order_relaxed)) IntrprtOutermostRunStarts();
  int32_t tick = 0;
  if (gBudget.budgetMs > 0) tick = std::max(1, gBudget.budgetMs / 10);
  if (gBudget.poll && (tick == 0 || gBudget.pollMs < tick)) tick = gBudget.pollMs;
  gIntrprtWatching = tick > 0;
  gWatch.Set(tick);
}

extern "C" void StopOnSignal(int) { IntrprtRequestInterrupt(); }

}  // namespace

void IntrprtOutermostRunStarts() {
  gBudget.runStart = Clock::now();
  gBudget.lastPoll = gBudget.runStart;
  gIntrprtRunning.store(true, std::memory_order_relaxed);
}

bool IntrprtTakeAttention() {
  uint32_t why = gIntrprtAttention.exchange(0, std::memory_order_relaxed);
  if (why & kStopRequested) return true;
  if (!gIntrprtWatching || gIntrprtRunDepth == 0) return false;
  Clock::time_point now = Clock::now();
  if (gBudget.budgetMs > 0 && now - gBudget.runStart >= std::chrono::milliseconds(gBudget.budgetMs)) return true;
  if (gBudget.poll && now - gBudget.lastPoll >= std::chrono::milliseconds(gBudget.pollMs)) {
    gBudget.lastPoll = now;
    return gBudget.poll(gBudget.pollContext);
  }
  return false;
}

void IntrprtRequestInterrupt() { gIntrprtAttention.fetch_or(kStopRequested, std::memory_order_relaxed); }

void IntrprtClearInterrupt() { gIntrprtAttention.fetch_and(~kStopRequested, std::memory_order_relaxed); }

void IntrprtSetTimeBudget(int32_t milliseconds) {
  gBudget.budgetMs = std::max(0, milliseconds);
  Rewatch();
}

int32_t IntrprtTimeBudget() { return gBudget.budgetMs; }

void IntrprtSetInterruptPoll(ScriptInterruptPoll poll, void* context, int32_t intervalMs) {
  bool on = poll && intervalMs >= 1;
  gBudget.poll = on ? poll : nullptr;
  gBudget.pollContext = on ? context : nullptr;
  gBudget.pollMs = on ? intervalMs : 0;
  Rewatch();
}

bool IntrprtStopOnSignal(int signal) {
  struct sigaction action = {};
  action.sa_handler = StopOnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(signal, &action, nullptr) == 0;
}
