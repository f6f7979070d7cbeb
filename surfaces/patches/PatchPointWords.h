#pragma once
// How patch surface points are edited: the point edit mode (0 drags along the
// surface's own directions, 1 along the object's axes, 2 gives no frame), the surface
// snap mode's words, and the point insertion and removal the point words reach.

#include <cstdint>

int32_t GetSurfPtEditMode();
// Outside 0..2 sets 1.
void SetSurfPtEditMode(int32_t mode);

void InstallPatchPointWords();
void RemovePatchPointWords();
