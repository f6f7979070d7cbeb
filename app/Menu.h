#pragma once
// Menu templates of the user-interface description: the menu bar holds menus, a menu
// holds menu items and further menus. A menu item has a command number (given in
// creation order from 300 on, never read from a file), a key chord, a status text
// per language and the script word "Hit" + its name, run when its command arrives.

#include <cstdint>

#include "core/LnkTmplt.h"
#include "platform/win/WinDefs.h"

inline constexpr TypeTag kTagMenuBar = MakeTag("MBAR");
inline constexpr TypeTag kTagMenu = MakeTag("EMEN");
inline constexpr TypeTag kTagMenuItem = MakeTag("EMEI");
inline constexpr uint16_t kFirstMenuCommand = 300;
// Resource strings: default names of items, menus and the bar; Ctrl, Shift, Alt.
inline constexpr int32_t kMenuItemNameStringId = 45;
inline constexpr int32_t kMenuNameStringId = 46;
inline constexpr int32_t kMenuBarNameStringId = 47;
inline constexpr int32_t kCtrlTextStringId = 113;
inline constexpr int32_t kShiftTextStringId = 114;
inline constexpr int32_t kAltTextStringId = 115;
// Key-set flag bits.
inline constexpr uint8_t kMenuSeparatorBit = 1;
inline constexpr uint8_t kMenuShiftBit = 2;
inline constexpr uint8_t kMenuCtrlBit = 4;
inline constexpr uint8_t kMenuAltBit = 8;

class MenuBar : public LnkTmplt {
 public:
  TypeTag GetTag() const override;
  void Init() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  void DeclareInterpName() override;
  void AssignInterpName() override;
  void LoadScript() override;
};

class Menu : public LnkTmplt {
 public:
  TypeTag GetTag() const override;
  void Init() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  void MakeDefaultInterpName(char* buffer) override;
  void LoadScript() override;
  // The menu's settings dialog of UI-edit mode.
  void Edit() override;

  uint16_t menuId = 0;
  uint32_t hitWord = 0;
  HMENU popup = 0;  // built on demand
};

class MenuItem : public LnkTmplt {
 public:
  TypeTag GetTag() const override;
  void Init() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  void MakeDefaultInterpName(char* buffer) override;
  void LoadScript() override;
  // Runs the Hit word when the command is this item's; 1 when it was.
  int32_t DoCommand(int32_t command) override;
  // The item's settings dialog of UI-edit mode.
  void Edit() override;

  uint16_t command = 0;
  uint8_t key = 0;
  uint8_t keySet[2] = {};  // the alternate set, the set in use
  uint32_t hitWord = 0;
  LanguageName statusText;
  int32_t userData = 0;
  int32_t listed = 1;
  // The user data names a memory block the entry owns (DisposeMenuItems frees it);
  // a plain number in the user data is never taken for a block.
  int32_t ownsUserBlock = 0;
};

CObject* NewMenuBar();
CObject* NewMenu();
CObject* NewMenuItem();
MenuBar* AsMenuBar(CObject* object);
Menu* AsMenu(CObject* object);
MenuItem* AsMenuItem(CObject* object);
uint16_t NextMenuCommand();
bool IsMenuSeparator(const MenuItem* item);
// Appends a tab and the key chord's text (Shift, Ctrl, Alt, then F1-F10 or the key)
// to the text (256 bytes); false when the item has no chord to show.
bool AppendAccelText(const MenuItem* item, char* text);
void GetMenuItemStatusText(const MenuItem* item, char* buffer);  // 256 bytes
void ResetMenuState();
// Gives the entry a memory block as its user data, owned by the entry from then on.
void SetMenuItemUserBlock(MenuItem* item, uint32_t block);

uint16_t GetMenuId(const Menu* menu);
uint16_t GetMenuItemCommand(const MenuItem* item);
HMENU GetMenuPopup(const Menu* menu);
// The menu's popup, built from its children (items, separators, sub-menus) when it
// does not exist yet; 0 for a menu without children.
HMENU BuildPopupMenu(Menu* menu);
// Destroys the popup (taking it out of the parent menu's popup first); without a
// parent menu the sub-menus' popups are forgotten with it.
void DestroyPopupMenu(Menu* menu);
void RunMenuHitWord(Menu* menu);
void GetMenuItemKey(const MenuItem* item, uint8_t* key, bool* shift, bool* ctrl, bool* alt);
// Records the help topic of a built-in command; false (nothing changed) for others.
bool SetHelpTopicForCommand(int32_t command);
