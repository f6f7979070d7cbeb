#pragma once
// The user-interface words: the modules of the application bind their natives by
// name, and the user-interface registrar lists every word in its fixed order
// (UIWordList). Words whose module is not built answer "not available".

// Binds the application's interface natives and puts RegisterUIWords in the
// user-interface registrar slot; call before StartInterpreter.
void InstallUIDescriptionWords();
// Unbinds them and empties the slot.
void RemoveUIDescriptionWords();
