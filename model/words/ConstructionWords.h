#pragma once
// The construction-line words of the drawing tools: segments through what the last
// snaps hit, and the three default lines through the working plane's origin.

void BindConstructionWords();
void UnbindConstructionWords();
