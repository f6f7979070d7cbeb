#include "app/ProgramModules.h"

#include "anim/AnimationModule.h"
#include "anim/CGTimeBase.h"
#include "anim/Playback.h"
#include "app/Applicat.h"
#include "app/ModuleSeams.h"
#include "core/FuncChore.h"
#include "script/Intrprt.h"

namespace {

ModuleSeams gSeams{};

// ---- Animation ----
// Playback shows its frames from an idle chore of the main loop; the chore stays
// with the application and does nothing while nothing plays.
KeptObject<FuncChore> gPlaybackChore;

void PlaybackChore(void*) { PlaybackIdleStep(); }

void StartPlaybackClock() {
  if (gPlaybackChore != nullptr) return;
  FuncChore* chore = NewFuncChore(&PlaybackChore, nullptr);
  if (chore == nullptr) return;
  AppAddIdleChore(chore);
  gPlaybackChore = chore;
}
const PlaybackClockOps kPlaybackClock{&StartPlaybackClock};

// The interface's time fields and time bars follow a new frame rate or time mode.
void RunUpdateTimeControls() {
  if (!IntrprtIsRunning()) return;
  if (const uint32_t word = IntrprtFindWord("UpdateTimeControls"); word != 0) IntrprtRunWord(word);
}

void StartAnimationTime() {
  StartAnimation();
  ResetGlobalTime();
  SetPlaybackClockOps(&kPlaybackClock);
  SetTimeControlsRefresher(&RunUpdateTimeControls);
}

void InstallAnimationEntries(ModuleSeams& seams) { seams.resetGlobalTime = &StartAnimationTime; }

}  // namespace

void InstallProgramModules() {
  InstallAnimationEntries(gSeams);
  SetModuleSeams(&gSeams);
}
