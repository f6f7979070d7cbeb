#pragma once
// The started program's table of module entries: each module that joined the
// program fills its own entries here (app/ModuleSeams.h); main calls this before
// WinMain.

void InstallProgramModules();
