#pragma once
// The renderer facade offered to the scene model (its RenderServices table). The
// catalogs and the plug-in host fill their entries when they exist.

// Installs the table; Remove puts back the one it replaced.
void InstallModelRenderServices();
void RemoveModelRenderServices();

// The catalog's default light and surface entries, which every new light and
// material copies, until the catalogs take over; Remove takes them away again.
void InstallDefaultShaderEntries();
void RemoveDefaultShaderEntries();

// While the catalogs stand, new materials copy a surface entry that carries the
// library catalog's default plug-in shader; Detach takes it away before they go.
void AttachCatalogSurfaceShader();
void DetachCatalogSurfaceShader();

// The texture maps the current model's materials and renderer settings name are
// bound again, from the texture folder as it is now.
void RebindModelTextures();
