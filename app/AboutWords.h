#pragma once
// "DoAbout": the About panel's texts (version, credits line and the model's counts)
// drawn into the panel.

#include <cstdint>

void BindAboutWords();
void UnbindAboutWords();

// Draws the texts into the device context, whose origin is the About panel's client
// origin; `objects`, `patches` and `polygons` are the counts shown.
void DrawAboutTexts(uint32_t dc, int32_t objects, int32_t patches, int32_t polygons);
