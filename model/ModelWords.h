#pragma once
// The scene model's script words. The model binds the natives it owns by name and
// puts the scene-model and tools' registrars in their slots (RegisterGeometryWords,
// RegisterAppExternals: every word of both tables keeps its place whichever modules
// are present); call before StartInterpreter.
void InstallModelWords();
void RemoveModelWords();
