#pragma once
// The user-interface registrar: every interface word in its fixed order with its
// signature, then the interface constants. The natives are bound by name by the
// modules that own them (BindScriptNatives) before the interpreter starts.

#include <cstdint>

// Bits of the edit menu's enable mask (mask number kEditMenu).
inline constexpr int32_t kEditMenu = 1;
inline constexpr int32_t kEditMenuUndo = 1;
inline constexpr int32_t kEditMenuUndoLast = 2;
inline constexpr int32_t kEditMenuRedoNext = 4;
inline constexpr int32_t kEditMenuCut = 8;
inline constexpr int32_t kEditMenuCopy = 16;
inline constexpr int32_t kEditMenuPaste = 32;
inline constexpr int32_t kEditMenuClear = 64;
inline constexpr int32_t kEditMenuDuplicate = 128;
inline constexpr int32_t kEditMenuSelAll = 256;
// The codes SendPropSheetMessage and SendLinkMessage put into a variable.
inline constexpr int32_t kNoMessage = 0;
inline constexpr int32_t kBuildMessage = 1;
inline constexpr int32_t kDestroyMessage = 2;
inline constexpr int32_t kSelectMessage = 3;

struct ScriptWordSlot;

int32_t UIWordSlotCount();
// Every interface word in its order.
const ScriptWordSlot* UIWordSlots(int32_t* count);
// The tools' part of the list (GetCurrentTool to RealToRuler), for registering
// those words alone.
const ScriptWordSlot* UIToolWordSlots(int32_t* count);
// Registers the slots, then defines the constants.
void RegisterUIWords();
