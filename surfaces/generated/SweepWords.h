#pragma once
// The sweep settings that new sweeps take and their script words
// "SetSweepProfCount"/"GetSweepProfCount" (rows per path segment, as one less than
// the preference "SweepSections") and "SetSweepProfileToPath"/"GetSweepProfileToPath"
// (the preference "sweepWRT": the profile goes to the path, else the path to the
// profile).

#include <cstdint>

// The sections per path segment of a new sweep (at least 2).
int32_t SweepSectionCount();
// The profile goes to the path (on unless told off).
bool SweepProfileToPath();
// What the words store: sections below 2 become 2; any non-zero turn-on is 1.
void SetSweepSectionCount(int32_t sections);
void SetSweepProfileToPath(int32_t on);

void InstallSweepWords();
void RemoveSweepWords();
