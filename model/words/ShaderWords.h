#pragma once
// The shader words of the material, light and render-settings panels: the current
// material's and light's shader entries, live or as copies, the catalog's entries as
// copies, and the render-settings edit brackets. A copy belongs to the script until
// a word takes it; only such copies are taken.

void BindShaderWords();
void UnbindShaderWords();
