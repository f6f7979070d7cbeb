#pragma once
// The script words of the current animated selection: the current track, its key
// selection, its eases and interpolation, and what the panels can act on.

class Track;

// The current track of the behaviour of the model's current animated object.
Track* GetCurrentAnimTrack();

// The selection words and the transformation words (repeat, time scale, spin values).
void InstallTrackWords();
void RemoveTrackWords();
void InstallTrackTransformWords();
void RemoveTrackTransformWords();
