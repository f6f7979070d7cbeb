#pragma once
// The script words of grid objects: MakeGrid, MakeGrid2 and GridDimen.

void InstallGridWords();
void RemoveGridWords();
