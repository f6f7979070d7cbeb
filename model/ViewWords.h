#pragma once
// The scene-model words that set the model's selection modes, lights, materials,
// finding, colour, picture name, final-render level and the current object's
// transform ranges, and read the current view. BindViewWords binds their natives by
// name before the interpreter starts; the scene-model registrar's list gives them
// their places.

void BindViewWords();
void UnbindViewWords();
