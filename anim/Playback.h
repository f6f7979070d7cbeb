#pragma once
// The current time and playback. SetGlobalTime shows the model at a time: every
// behaviour that changes there is applied and the views are redrawn. Playback
// gathers the objects that move once, then shows one preview frame per step on the
// main loop's clock until the end of the range (play once) or until it is asked to
// stop.

#include <cstdint>

class TNode;

// The current time of the current model; 0 without one.
double GetGlobalTime();
void SetGlobalTime(double time, int32_t fullRedraw);
// Applies the behaviours of the node, its following siblings and their subtrees
// (apply-static: scene objects without behaviour are told the time changed;
// notified: an ancestor was already marked changed).
void ApplyBehavioursInTree(TNode* first, double time, int32_t applyStatic, int32_t notified);

void BeginAnimPlayback();
// One step: nothing but forgetting the last tick while the playing flag is clear.
void DisplayAnimation();
void EndAnimPlayback();
// The number of gathered objects; -1 while playback is not prepared.
int32_t AnimatedObjectCount();

// The main loop's part. StartPlayback sets the playing flag, prepares playback and
// starts the clock; StopPlayback asks it to stop (the flag clears). PlaybackIdleStep
// is called at every idle pass: when a step is due it runs one, and once the flag
// is clear it ends playback. Answers 1 when a step ran.
void StartPlayback();
void StopPlayback();
int32_t PlaybackIdleStep();

// The clock: the application starts the idle work that calls PlaybackIdleStep
// (BeginAnimPlayback starts it while the playing flag is set), and answers the
// preference "UseFastUpdateMode" (non-zero: steps evaluate only the moving objects).
struct PlaybackClockOps {
  void (*start)();
  int32_t (*fastUpdate)();
};
const PlaybackClockOps* SetPlaybackClockOps(const PlaybackClockOps* ops);

// Forgets the playback state (program start, tests).
void ResetPlayback();
