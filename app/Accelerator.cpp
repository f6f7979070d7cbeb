// The accelerator table: resource chords, then the menu items' chords.

#include "app/Accelerator.h"

#include <algorithm>
#include <vector>

#include "app/AppHdr.h"
#include "app/MainFrame.h"
#include "app/Menu.h"
#include "core/GlobVars.h"
#include "core/TNode.h"
#include "platform/korvath/Memory.h"
#include "platform/tavo/ResourceLibrary.h"
#include "platform/win/Win.h"

namespace {

// Holds the key chords in one flat list and turns a matching key press into a WM_COMMAND for the
// frame window. LoadAccelerators fills the front of the list from the resource, and
// SetAcceleratorMode adds or cuts off the menu items' chords behind it. The three counts add up to
// the size of `entries`, so cutting the list at ResourceCount() removes just the menu part. The
// mode starts at 1, so menu chords first appear when the mode is set to 0 after loading.
struct AccelTable {
  bool exists = false;
  int32_t mode = 1;
  int32_t capacity = 0;
  int32_t firstCount = 0;
  int32_t secondCount = 0;
  int32_t menuCount = 0;
  std::vector<AccelEntry> entries;  // resource lists, then the menu entries
};
AccelTable gTable;

int32_t ResourceCount() { return gTable.firstCount + gTable.secondCount; }

// A chord beyond the capacity is dropped silently, so menu items visited late lose theirs first.
void AddMenuEntry(uint8_t key, uint8_t modifiers, uint16_t command) {
  if (ResourceCount() + gTable.menuCount >= gTable.capacity) return;
  gTable.entries.push_back(AccelEntry{key, modifiers, command});
  ++gTable.menuCount;
}

void RebuildMenuEntries() {
  gTable.entries.resize(static_cast<size_t>(ResourceCount()));
  gTable.menuCount = 0;
  AppHdr* header = AsAppHdr(GetTemplate());
  if (header == nullptr || header->menuBar == nullptr) return;
  TNode* root = header->menuBar;
  // The root comes last in postorder, and the walk ends there instead of running on into nodes
  // outside the menu bar.
  for (TNode* n = FirstPostorderNode(root); n != nullptr; n = n == root ? nullptr : NextPostorderNode(n)) {
    const MenuItem* item = AsMenuItem(n);
    if (item == nullptr || item->key == 0) continue;
    const uint8_t set = item->keySet[1];
    const auto modifiers = static_cast<uint8_t>(((set & kMenuShiftBit) ? kAccelShift : 0) |
                                                ((set & kMenuCtrlBit) ? kAccelCtrl : 0) |
                                                ((set & kMenuAltBit) ? kAccelAlt : 0));
    AddMenuEntry(item->key, modifiers, item->command);
    // A digit also answers on the numeric keypad.
    if (item->key >= '0' && item->key <= '9') AddMenuEntry(static_cast<uint8_t>(item->key + 48), modifiers, item->command);
  }
}

bool Down(UINT vk) { return (GetKeyState(static_cast<int32_t>(vk)) & 0x8000) != 0; }

}  // namespace

// A second call does nothing until FreeAccelerators has cleared the table.
void LoadAccelerators(int32_t capacity) {
  if (gTable.exists) return;
  gTable = AccelTable{};
  gTable.exists = true;
  // The argument can raise the limit but not lower it: 40 gives 100, 250 gives 250.
  gTable.capacity = std::max(capacity, kAcceleratorCapacity);
  const MemHandle h = TavoLoadResource("PACC", "acckeys");
  if (h == 0) return;
  const int32_t size = MemHandleSize(h);
  const auto* bytes = static_cast<const uint8_t*>(MemHandleLock(h));
  int32_t at = 0;
  // Two lists, each ended by an entry whose key is 0.
  for (int32_t list = 0; list < 2 && bytes != nullptr; ++list) {
    int32_t& count = list == 0 ? gTable.firstCount : gTable.secondCount;
    while (at + 4 <= size) {
      // The command is stored low byte first: bytes 0x3F 0x01 give 0x013F, or 319.
      const AccelEntry e{bytes[at], bytes[at + 1], static_cast<uint16_t>(bytes[at + 2] | (bytes[at + 3] << 8))};
      at += 4;
      if (e.key == 0) break;
      // Surplus entries are still read past, so the end mark is found and the second list starts
      // at the right place.
      if (ResourceCount() >= gTable.capacity) continue;
      gTable.entries.push_back(e);
      ++count;
    }
  }
  MemHandleUnlock(h);
  MemHandleRelease(h);
}

void FreeAccelerators() { gTable = AccelTable{}; }

void SetAcceleratorMode(int32_t editMode) {
  // Setting the same mode again does not reread the menus; chords changed in normal mode are
  // picked up after a switch to edit mode and back.
  if (!gTable.exists || gTable.mode == editMode) return;
  if (editMode != 0) {
    gTable.entries.resize(static_cast<size_t>(ResourceCount()));
    gTable.menuCount = 0;
  } else {
    RebuildMenuEntries();
  }
  gTable.mode = editMode;
}

int32_t GetAcceleratorMode() { return gTable.mode; }
int32_t AcceleratorCount() { return static_cast<int32_t>(gTable.entries.size()); }
AccelEntry AcceleratorAt(int32_t index) {
  if (index < 0 || index >= AcceleratorCount()) return AccelEntry{0, 0, 0};
  return gTable.entries[static_cast<size_t>(index)];
}

int32_t MatchAccelerator(HWND frame, const MSG* m) {
  if (m == nullptr || (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN) || gTable.entries.empty()) return 0;
  const auto modifiers = static_cast<uint8_t>((Down(VK_SHIFT) ? kAccelShift : 0) | (Down(VK_CONTROL) ? kAccelCtrl : 0) |
                                              (Down(VK_MENU) ? kAccelAlt : 0));
  const auto key = static_cast<uint8_t>(m->wParam & 0xFF);
  const AccelEntry* match = nullptr;
  for (const AccelEntry& e : gTable.entries) {
    // Modifiers must match exactly, so Ctrl+Shift+S does not trigger Ctrl+S. The first match wins,
    // which puts resource chords ahead of menu chords.
    if (e.key == key && e.modifiers == modifiers) {
      match = &e;
      break;
    }
  }
  if (match == nullptr) return 0;
  // Copied out because the command sent below may change the table and leave `match` dangling.
  const uint16_t command = match->command;
  if (HMENU bar = GetMainMenuBar(); bar != 0 && frame != 0) {
    HiliteMenuItem(frame, bar, command, MF_BYCOMMAND | MF_HILITE);
    HiliteMenuItem(frame, bar, command, MF_BYCOMMAND | MF_UNHILITE);
  }
  // F1 is sent without asking whether its command is available. The 1 in the high word marks the
  // command as coming from an accelerator.
  if (frame != 0 && GetMainFrame() != nullptr && (key == VK_F1 || IsCommandAvailable(command)))
    SendMessage(frame, WM_COMMAND, MAKEWPARAM(command, 1), 0);
  return 1;
}
