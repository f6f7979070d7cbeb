#pragma once
// The surface objects join the program: the factory learns the grid and the patch
// surface, the working plane learns to make its grids, and the grid words are bound.
// Quit undoes all of it, so a test or a second start begins clean.

void StartSurfaceObjects();
void QuitSurfaceObjects();

// The undo records' texture-space and surface tables, which the start puts in; Remove
// gives back the tables that were there before.
void InstallSurfaceUndoOps();
void RemoveSurfaceUndoOps();
