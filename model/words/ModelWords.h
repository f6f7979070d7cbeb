#pragma once
#include <cstdint>

// The scene model's script words. The model binds the natives it owns by name and
// puts the scene-model and tools' registrars in their slots (RegisterGeometryWords,
// RegisterAppExternals: every word of both tables keeps its place whichever modules
// are present); call before StartInterpreter.
void InstallModelWords();
void RemoveModelWords();

// The interactive change a script left open (0 none, 1 selection, 2 view, 3 light,
// 4 a property update waiting for a redraw): several script events merge into one
// change until a word closes it.
int32_t PendingUpdateMode();
// Opens a selection (1) or view (2) change drawn in overlay style, a light change (3)
// or a waiting property update (4).
void OpenPendingMode(int32_t mode);
// Ends an open selection, view or light change; a waiting property update stays.
void ClosePendingMode();
// The view words' working matrix (4x4, row after row).
const double* WordWorkingMatrix();
// The working matrix back to the identity, no open change, the view pivot cleared.
void ResetModelWordState();
