#pragma once
// The record of what start-up and shut-down did, step by step, in order: written to
// the trace (flag kStartupTraceFlag) and kept for the checks of a started program.

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t kStartupTraceFlag = 1;

void NoteStartupStep(const char* step);
const std::vector<std::string>& StartupSteps();
void ClearStartupSteps();
