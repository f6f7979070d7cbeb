#pragma once
// The started program's table of module entries (app/ModuleSeams.h): every module
// that has joined the program fills its entries here.

// Installs the table; main calls it before WinMain.
void InstallProgramModules();
