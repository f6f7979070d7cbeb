#pragma once
// The beep of refused requests and the debugger hook.

#include <cstdint>

inline constexpr int32_t kBeepRefused = 10;

// Sounds the beep for the code (headless: counts it, see pBeeperCount).
void pBeeper(int32_t code);
int32_t pBeeperCount();
void pBeeperReset();
// A place for a debugger breakpoint; does nothing.
void HitDebugger();
