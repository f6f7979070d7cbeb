#pragma once
// The interface words that fill and empty menus at run time (plug-in commands, font
// lists, image formats, the Window menu's document list) and arrange the active
// document's views; and the two operations of the documents they rest on.

#include <cstdint>

#include "platform/win/GdiDefs.h"
#include "platform/win/WinDefs.h"

class EDocumnt;
class EDocView;

// What the menus need of the plug-in catalog: the counts of plug-in menu entries of
// the import (0) and the export (1) submenu, and the image-format plug-ins with their
// names and string attributes. The plug-in host installs it; without it there are
// no plug-in entries.
struct VextMenuCatalog {
  int32_t (*menuEntryCount)(int32_t submenu);
  int32_t (*imageFormatCount)();
  // The plug-in's display name into a buffer of 256 bytes.
  void (*imageFormatName)(int32_t plugin, char* buffer);
  int32_t (*imageFormatHasAttribute)(int32_t plugin, const char* attribute);
};
// Answers the table it replaces; null removes it.
const VextMenuCatalog* SetVextMenuCatalog(const VextMenuCatalog* catalog);

// The entries the image-format menu holds now, in the order they were appended:
// the plug-in number and 1 for the entries that write an animation.
int32_t ImageFormatEntryCount();
bool GetImageFormatEntry(int32_t index, int32_t* plugin, int32_t* animation);

// Font enumeration callback (lParam: a menu): one menu item per distinct font 3D
// text can outline, captioned with the font's display name and owning a copy of its
// logical-font record; a font whose record an item holds already is skipped.
// Answers 1 to go on, 0 without a menu or memory.
int32_t AddFontMenuItem(const LOGFONT* font, const TEXTMETRIC* metrics, DWORD type, LPARAM menu);

// Arranges the views of the document: mode 1 cascades, any other mode tiles.
void DocArrangeViews(EDocumnt* document, int32_t mode, int32_t fit);
// Fills the Window menu's popup (the realised popup of the menu template whose id is
// the application header's last menu group) with the documents and the views of the
// active document; the entries it made before go first.
void FillWindowMenu(EDocView* view, HMENU popup);
// The numbered text of a window-menu entry: "&1 name" to "&9 name", "1&0 name", the
// name alone after 10.
void FormatNumberedMenuText(int32_t number, const char* name, char* buffer, int32_t size);

void BindMenuWords();
void UnbindMenuWords();
void ResetMenuWordState();
