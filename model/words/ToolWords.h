#pragma once
// The small script words of the tools: vector, matrix and number arithmetic for
// scripts, bits, view orientation, the view preferences, names and a few renderer
// queries. BindToolWords binds their natives by name before the interpreter starts;
// the tool registrar's list gives them their places.

void BindToolWords();
void UnbindToolWords();
