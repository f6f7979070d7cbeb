#pragma once
// The surface objects join the program: the factory learns the grid and the patch
// surface, the working plane learns to make its grids, and the grid words are bound.
// Quit undoes all of it, so a test or a second start begins clean.

void StartSurfaceObjects();
void QuitSurfaceObjects();
