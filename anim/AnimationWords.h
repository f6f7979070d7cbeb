#pragma once
// The script words of the time base, the base animation time, the current time and
// playback. They act on the current model; without one the getters answer 0.

// Plugs the words into the interpreter's start (the animation registrar).
void InstallAnimationWords();
void RemoveAnimationWords();
