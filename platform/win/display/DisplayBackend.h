#pragma once
// The window system on a real display (SDL2): every visible top-level window is a
// window of the display showing its surface, frame and caption included; mouse,
// keys, focus, moves, sizes and closes of the display come into the message
// queue; timers and GetTickCount follow real time; clipboard text is shared with
// the display's clipboard. Headless stays the default: nothing changes until a
// program starts the backend.

// Opens the display named by the environment ($DISPLAY); false when there is
// none, and the window system stays headless. Starting twice is harmless.
bool StartDisplayBackend();
// Closes the display's windows and connection; the window system is headless again.
void StopDisplayBackend();
bool DisplayBackendRunning();
// True once the display went away (the X server closed): the backend then posted
// the quit message, and the program ends through its normal shut-down.
bool DisplayBackendLost();
