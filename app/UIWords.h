#pragma once
// The user-interface words: the modules of the application bind their natives by
// name, and the user-interface registrar lists every word in its fixed order
// (UIWordList). Words whose module is not built answer "not available".

#include <cstdint>

// Five menu-enable masks, all bits set at first; the script word SetMenuEnable sets
// and clears bits. True when the mask exists and holds one of the bits.
inline constexpr int32_t kMenuEnableMaskCount = 5;
bool IsMenuEnableBit(int32_t index, uint32_t bits);
void ResetMenuEnableMasks();

// Binds the application's interface natives and puts RegisterUIWords in the
// user-interface registrar slot; call before StartInterpreter.
void InstallUIDescriptionWords();
// Unbinds them and empties the slot.
void RemoveUIDescriptionWords();
