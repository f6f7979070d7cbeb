#pragma once
// The renderer facade offered to the scene model (its RenderServices table). The
// catalogs and the plug-in host fill their entries when they exist.

// Installs the table; Remove puts back the one it replaced.
void InstallModelRenderServices();
void RemoveModelRenderServices();
