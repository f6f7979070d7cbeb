#pragma once
// Start of animation: its script words, and the tables through which the object model, the document model and the document's time-base section
// reach animation are installed.

// Installs everything; safe to call more than once.
void StartAnimation();
// Removes what StartAnimation installed.
void QuitAnimation();
// The program-wide state back to its start: keying on, base time 0, no playback.
void ResetGlobalTime();
