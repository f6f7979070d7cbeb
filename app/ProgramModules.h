#pragma once
// The started program's table of module entries: each module that has joined the
// program fills its own entries here. main calls InstallProgramModules before the
// entry runs; tests of the started program may call it as well.

void InstallProgramModules();
// Takes the table away again (tests).
void RemoveProgramModules();
