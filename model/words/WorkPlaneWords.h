#pragma once
// The script words of the working plane, snapping, the geometry helpers and block
// undo. BindWorkPlaneWords binds their natives by name before the interpreter
// starts; the tool registrar's list gives them their places.

void BindWorkPlaneWords();
void UnbindWorkPlaneWords();
