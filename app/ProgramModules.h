#pragma once
// The modules of the started program: fills the module seams with the entries of
// every module the program holds. main() calls it before WinMain; tests that want
// the program as it starts call it too (and RemoveProgramModules afterwards).

void InstallProgramModules();
void RemoveProgramModules();
