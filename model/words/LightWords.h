#pragma once
// The words that give and set the current light: the light the light panel shows.

void BindLightWords();
void UnbindLightWords();
