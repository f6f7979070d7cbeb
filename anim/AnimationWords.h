#pragma once
// The script words of the time base, the base animation time, the current time and
// playback. They act on the current model; without one the getters answer 0.

// Binds the natives by name for the tools' registrar; before the interpreter starts.
void InstallAnimationWords();
void RemoveAnimationWords();
