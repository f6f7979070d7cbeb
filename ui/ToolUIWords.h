#pragma once
// The script words of tools, the tool space, the pointer and keys, drawing into a
// pane and rulers. The interface registrar lists their slots; this module binds
// their natives by name when the program starts.

#include <cstdint>

// Binds the natives (before the interpreter starts) and unbinds them (at quit).
void InstallToolUIWords();
void UninstallToolUIWords();
// Forgets the drawing state (the pane's device context, the pens).
void ResetToolUIWordState();
