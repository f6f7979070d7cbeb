#pragma once
// The scene-model words that documents need to read and write their model: the
// document template's "Read" and "Write" words call them. The rest of the set joins
// them here.

// Registers the words (the interpreter's scene-model registrar runs it).
void RegisterModelWords();
// Puts RegisterModelWords in the scene-model registrar slot; call before
// StartInterpreter.
void InstallModelWords();
void RemoveModelWords();
