#pragma once
// The escape check that long drawing and rendering operations poll, so that the
// user can stop them. Outside overlay drawing it looks at the keyboard at most once
// a second; in overlay drawing (interactive dragging) it stops a drawing that runs
// past its time budget instead. Once it has answered 1 it keeps answering 1 until
// ResetEscape, which every redraw calls when it ends.
//
// The keyboard, the clock and the render node are reached through EscapeOps, which
// the application fills at start-up from the window system and the network render
// node; tests set their own.

#include <cstdint>

// Resource string shown in the status bar when an operation is stopped.
inline constexpr int32_t kEscapeStoppedString = 1269;
inline constexpr int32_t kDefaultEscapeTimeLimit = 300;
inline constexpr uint32_t kEscapeKeyboardInterval = 1000;

struct EscapeOps {
  // Milliseconds of a steady clock (GetTickCount); the steady clock of the process
  // when empty.
  uint32_t (*tickCount)();
  // 1 when Escape or F11 was typed for the focus window since the last look. The
  // application looks at the key messages waiting in the queue, takes the others
  // out and keeps them to post again after the operation (an urgent chore).
  int32_t (*stopKeyTyped)();
  // The kept key messages are dropped: the operation was cancelled.
  void (*dropKeptKeys)();
  // While this process renders for a master: 1 when the master cancelled the task
  // or asked it to stop (NodeCheckCancel).
  int32_t (*renderNodeCancelled)();
  // Marks the render node's user abort (SetUserAbort).
  void (*markUserAbort)();
};

// Answers what it replaces; null removes it.
const EscapeOps* SetEscapeOps(const EscapeOps* ops);
const EscapeOps* GetEscapeOps();

// 1 when the running operation must stop.
int32_t CheckEscape();
// Clears the escape flag and the overlay drawing start time.
void ResetEscape();
// The start of a drawing whose overlay budget CheckEscape measures (the redraws
// record it when they begin).
void SetEscapeStartTime(uint32_t tick);
uint32_t EscapeTickCount();
int32_t GetEscapeTimeLimit();
void SetEscapeTimeLimit(int32_t milliseconds);
// The longest overlay drawing time seen, and the tick of the last interruption
// (shared with the timing of property updates).
uint32_t GetLongestOverlayTime();
uint32_t GetLastInterruptionTime();
// Back to the start-up state (tests).
void ResetEscapeState();
