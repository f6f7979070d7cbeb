#pragma once
// The settings dialogs of UI-edit mode for the application header ("DLGAPP"), menus
// ("DLGMNU"), menu items ("DLGMNI"), window templates ("DLGWND") and items
// ("DLGITM"). Each works on a copy of the template's values on the modal panel stack;
// OK with a change records an undo snapshot, stores the values and marks the
// description changed. One dialog is open at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/WinDefs.h"

class Menu;
class MenuItem;
class WndTmplt;
class Item;
class AppHdr;

void EditMenuTemplate(Menu* menu);
void EditMenuItemTemplate(MenuItem* item);
void EditWindowTemplate(WndTmplt* tmplt);
void EditItemTemplate(Item* item);
void EditAppTemplate(AppHdr* header);
// The window of the open template dialog, 0 when none is open.
HWND GetTemplateDialogWindow();

// A dialog field read as an integer (signed when the minimum is negative) within
// minimum .. maximum: stored and 1; otherwise string 8 is shown, the field's text is
// selected and focused, and 0.
int32_t GetDialogInt(HWND dialog, int32_t control, int32_t minimum, int32_t maximum, int32_t* out);

// The keys a menu item's chord may use, from the resource "virtkey" of type "PTBL".
struct VirtKeyEntry {
  uint8_t key;
  std::string name;
};
std::vector<VirtKeyEntry> LoadVirtKeyTable();
