#pragma once
// Key chords of menu commands: the resource library's lists ("acckeys", type
// "PACC") first, then the chords of the interface description's menu items, which
// are dropped while the menus are in UI-edit mode. The main loop matches every key
// message here before any other translation.

#include <cstdint>

#include "platform/win/WinDefs.h"

inline constexpr int32_t kAcceleratorCapacity = 100;
inline constexpr uint8_t kAccelShift = 1;
inline constexpr uint8_t kAccelCtrl = 2;
inline constexpr uint8_t kAccelAlt = 4;

struct AccelEntry {
  uint8_t key;
  uint8_t modifiers;
  uint16_t command;
};

void LoadAccelerators(int32_t capacity);
void FreeAccelerators();
// 1 for UI-edit mode, 0 for normal mode (the menu items' chords are read again).
void SetAcceleratorMode(int32_t editMode);
int32_t GetAcceleratorMode();
// Entries: the resource's first and second lists, then the menu items'.
int32_t AcceleratorCount();
AccelEntry AcceleratorAt(int32_t index);
// Non-zero when the message was a key chord of the table (sent or not).
int32_t MatchAccelerator(HWND frame, const MSG* message);
