#pragma once
// The started program's table of module entries (ModuleSeams): each module that has
// joined the program fills its entries here, in a block of its own. main calls it
// before WinMain; the tests of the started program call it too, so they run what
// the program runs (and RemoveProgramModules afterwards).

void InstallProgramModules();
// Back to the empty table.
void RemoveProgramModules();
