#pragma once
// Animation tools that work over many tracks at once: removing all animation of a
// model, spinning objects with keys, splitting a coordinate track into one track
// per component, and animated visibility.

#include <cstdint>

class CGModel;
class CGObj;

// Every behaviour of the model goes, as one undo step.
void ClearAllTracks(CGModel* model);
// Orientation keys from the start of the spin to the current time that turn the
// object by degrees about the axis (through the origin); 1, or 0 with the error
// posted (16/48: not after the last rotation key; 16/45: too many keys).
int32_t AutoSpin(CGObj* object, const double* axis, double degrees);
// The current coordinate track replaced by one track per component; 1 when split.
int32_t SimplifyCoordTrack();
// Animated visibility on (the visibility tracks applied at the current time) or off,
// kept as the preference "AnimateVisibility".
void ApplyAnimateVisibility(int32_t on);

// Where the program keeps its preferences: the application fills it.
void SetAnimPreferenceWriter(void (*write)(const char* name, int32_t value));

void InstallTrackToolWords();
void RemoveTrackToolWords();
