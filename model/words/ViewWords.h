#pragma once
// The scene-model words that set the model's selection modes, lights, materials,
// finding, colour, picture name, font, print mode, final-render level and the
// current object's transform ranges; that place, fit, lock and read the current
// view; and that bracket interactive drags (the update modes). BindViewWords binds their natives by
// name before the interpreter starts; the scene-model registrar's list gives them
// their places.

#include <cstdint>

void BindViewWords();
void UnbindViewWords();

// DoModelUpdates waits more than twice the system double-click time after the last
// drag update; the application installs where that time is read (500 ms until then,
// null removes it).
void SetUpdateDoubleClickTime(uint32_t (*source)());
// The client rectangle {0, 0, width, height} of the model's window, which the fit
// and aperture words keep the view within; 0 when unknown. Installed by the
// application; null removes it.
void SetWindowClientRectSource(int32_t (*source)(uint32_t window, int32_t* rect));
// The property-update enable flag that SetPropUpdateEnable sets.
int32_t GetPropUpdateEnable();
