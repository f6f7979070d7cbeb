// Menu templates: records, default names, command numbers and Hit words.

#include "app/Menu.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/win/Win.h"
#include "app/Applicat.h"
#include "script/Intrprt.h"

namespace {

// Turns a tree of menu and item templates into Windows popups, and stores and reloads their names,
// shortcuts and texts. Init of a menu or item draws a default name and a command number from the
// counters kept here, which all of them share. BuildPopupMenu walks the tree and puts the item
// numbers into the popup, and DoCommand later compares a chosen number with the item's own and
// runs its Hit handler. That handler word stays 0 after Init until LoadScript looks it up.
// DestroyPopupMenu takes a popup down so that it can be built afresh.
struct MenuState {
  uint16_t nextCommand = kFirstMenuCommand;
  uint16_t menuNames = 0;
  uint16_t itemNames = 0;
};
MenuState gMenus;

// The counter goes up before it is printed, so with the fallback "Menu" and a fresh counter the
// first name is "Menu1". The buffer must hold kLinkNameSize characters.
void DefaultName(int32_t stringId, const char* fallback, uint16_t* counter, char* buffer) {
  char stem[kLinkNameSize] = "";
  if (UtlLoadString(stringId, stem, 20) == 0) std::strcpy(stem, fallback);
  std::snprintf(buffer, kLinkNameSize, "%s%u", stem, static_cast<unsigned>(++*counter));
}

void NameTemplate(LnkTmplt* t) {
  char name[kLinkNameSize];
  t->MakeDefaultInterpName(name);
  SetInterpName(t, name);
  t->SetCaption(name);
}

}  // namespace

// ---- Menu bar ----------------------------------------------------------------------------

TypeTag MenuBar::GetTag() const { return kTagMenuBar; }
void MenuBar::Init() {
  InitTemplateLink(this, nullptr);
  char name[kLinkNameSize] = "";
  if (UtlLoadString(kMenuBarNameStringId, name, sizeof name) == 0) std::strcpy(name, "MenuBar");
  SetInterpName(this, name);
}
CObject* MenuBar::Clone() const { return CloneLinkAs(*this); }
// A menu bar stores nothing of its own; 0 means success here, as in the other Write and Read
// methods.
int32_t MenuBar::Write(int32_t) { return 0; }
int32_t MenuBar::Read(int32_t) { return 0; }
void MenuBar::DeclareInterpName() {}
void MenuBar::AssignInterpName() {}
void MenuBar::LoadScript() {}

// ---- Menu --------------------------------------------------------------------------------

TypeTag Menu::GetTag() const { return kTagMenu; }
void Menu::Init() {
  InitTemplateLink(this, nullptr);
  NameTemplate(this);
  // Menus and items take their numbers from one sequence, so a menu id does not coincide with the
  // command of an item made in the same run of numbers.
  menuId = NextMenuCommand();
  hitWord = 0;
}
CObject* Menu::Clone() const {
  Menu* copy = CloneLinkAs(*this);
  // The copy must not share the window handle: BuildPopupMenu would take it as already built, and
  // DestroyPopupMenu on the copy would destroy the original's popup.
  if (copy != nullptr) copy->popup = 0;
  return copy;
}

// The first failing write ends the chain and gives 1. Read must take the fields in this same
// order.
int32_t Menu::Write(int32_t) {
  if (WriteInterpName() || WriteNames()) return 1;
  int32_t frozen = freezeCount;
  int16_t id = static_cast<int16_t>(menuId);
  return WriteLongs(&frozen, 1) || WriteShorts(&id, 1);
}

// The stored id is read only to keep the stream in step; menuId keeps the number it already has.
// freezeCount is set only once all the reads have succeeded.
int32_t Menu::Read(int32_t) {
  int32_t frozen = 0;
  int16_t id = 0;
  if (ReadInterpName() || ReadNames() || ReadLongs(&frozen, 1) || ReadShorts(&id, 1)) return 1;
  freezeCount = static_cast<int16_t>(frozen);
  return 0;
}

void Menu::MakeDefaultInterpName(char* buffer) { DefaultName(kMenuNameStringId, "Menu", &gMenus.menuNames, buffer); }

void Menu::LoadScript() {
  hitWord = FindHandlerWord(this, "Hit");
  IntrprtSpaceSelect(1);
}

// ---- Menu item ---------------------------------------------------------------------------

TypeTag MenuItem::GetTag() const { return kTagMenuItem; }
void MenuItem::Init() {
  InitTemplateLink(this, nullptr);
  NameTemplate(this);
  hitWord = 0;
  command = NextMenuCommand();
  key = 0;
  keySet[0] = keySet[1] = 0;
  statusText = LanguageName();
  userData = 0;
  listed = 1;
  ownsUserBlock = 0;
}
CObject* MenuItem::Clone() const {
  MenuItem* copy = CloneLinkAs(*this);
  // The block stays with the entry that owns it.
  if (copy != nullptr) copy->ownsUserBlock = 0;
  return copy;
}

// Nine bytes carry the shortcut: the separator flag of set 1, the key, shift, ctrl and alt of set
// 0, then the key again with shift, ctrl and alt of set 1. Key 83 with ctrl in set 1 alone gives
// 0, 83, 0, 0, 0, 83, 0, 1, 0.
int32_t MenuItem::Write(int32_t) {
  if (WriteInterpName() || WriteNames()) return 1;
  int32_t longs[2] = {freezeCount, GetUserValue()};
  int16_t number = static_cast<int16_t>(command);
  auto bit = [](uint8_t set, uint8_t b) -> uint8_t { return (set & b) ? 1 : 0; };
  uint8_t bytes[9] = {bit(keySet[1], kMenuSeparatorBit), key, bit(keySet[0], kMenuShiftBit),
                      bit(keySet[0], kMenuCtrlBit), bit(keySet[0], kMenuAltBit), key,
                      bit(keySet[1], kMenuShiftBit), bit(keySet[1], kMenuCtrlBit), bit(keySet[1], kMenuAltBit)};
  if (WriteLongs(longs, 2) || WriteShorts(&number, 1) || WriteBytes(bytes, 9)) return 1;
  return WriteLanguageName(statusText);
}

// The stored command number is read past and not used, so the item keeps its present one. A
// failure while reading the status text returns 1 with the user value, key and set 0 already
// replaced, but freezeCount and set 1 untouched.
int32_t MenuItem::Read(int32_t) {
  if (ReadInterpName() || ReadNames()) return 1;
  int32_t longs[2] = {};
  int16_t number = 0;
  uint8_t bytes[9] = {};
  if (ReadLongs(longs, 2) || ReadShorts(&number, 1) || ReadBytes(bytes, 9)) return 1;
  SetUserValue(longs[1]);
  key = bytes[1];
  // The separator bit of set 0 is not in the stream, so its present value is kept; byte 0 belongs
  // to set 1.
  keySet[0] = static_cast<uint8_t>((keySet[0] & kMenuSeparatorBit) | (bytes[2] ? kMenuShiftBit : 0) |
                                   (bytes[3] ? kMenuCtrlBit : 0) | (bytes[4] ? kMenuAltBit : 0));
  if (ReadLanguageName(statusText)) return 1;
  if (ErrGet(kErrStreamIO)) return 1;
  freezeCount = static_cast<int16_t>(longs[0]);
  key = bytes[5];
  keySet[1] = static_cast<uint8_t>((bytes[0] ? kMenuSeparatorBit : 0) | (bytes[6] ? kMenuShiftBit : 0) |
                                   (bytes[7] ? kMenuCtrlBit : 0) | (bytes[8] ? kMenuAltBit : 0));
  return 0;
}

void MenuItem::MakeDefaultInterpName(char* buffer) {
  DefaultName(kMenuItemNameStringId, "MenuItem", &gMenus.itemNames, buffer);
}

void MenuItem::LoadScript() {
  hitWord = FindHandlerWord(this, "Hit");
  IntrprtSpaceSelect(1);
}

// Returns 0 when the number is not this item's and 1 once the handler has run. The wait cursor
// shows while the handler works, then the earlier cursor comes back.
int32_t MenuItem::DoCommand(int32_t number) {
  if (static_cast<uint16_t>(number) != command) return 0;
  const HCURSOR previous = SetCursor(LoadCursor(0, IDC_WAIT));
  RunItemHandler(this, hitWord);
  SetCursor(previous);
  return 1;
}

// ---- Functions --------------------------------------------------------------------------

CObject* NewMenuBar() { return CObject::New<MenuBar>(); }
CObject* NewMenu() { return CObject::New<Menu>(); }
CObject* NewMenuItem() { return CObject::New<MenuItem>(); }
MenuBar* AsMenuBar(CObject* o) { return o && o->GetTag() == kTagMenuBar ? static_cast<MenuBar*>(o) : nullptr; }
Menu* AsMenu(CObject* o) { return o && o->GetTag() == kTagMenu ? static_cast<Menu*>(o) : nullptr; }
MenuItem* AsMenuItem(CObject* o) { return o && o->GetTag() == kTagMenuItem ? static_cast<MenuItem*>(o) : nullptr; }

// Gives the current number and then advances, so numbers do not repeat until ResetMenuState or
// until the 16-bit counter wraps.
uint16_t NextMenuCommand() { return gMenus.nextCommand++; }
void SetMenuItemUserBlock(MenuItem* item, uint32_t block) {
  if (item == nullptr) return;
  item->userData = static_cast<int32_t>(block);
  // A block of 0 also clears the ownership mark, so the item then counts as owning nothing.
  item->ownsUserBlock = block != 0 ? 1 : 0;
}

bool IsMenuSeparator(const MenuItem* item) { return item && (item->keySet[1] & kMenuSeparatorBit); }

// Appends a tab and the shortcut from set 1, and returns false with the text unchanged when there
// is no modifier and the key is not F1 to F10. The item must not be null, and text must have room
// for 256 characters, since longer results are cut to 255 and the terminator.
bool AppendAccelText(const MenuItem* item, char* text) {
  const uint8_t set = item->keySet[1];
  // Virtual keys 0x70 to 0x79 are F1 to F10. Subtracting 111 gives the number: 0x70 is 112, so F1,
  // and 0x79 is 121, so F10.
  const bool function = item->key >= 0x70 && item->key <= 0x79;
  if (!(set & (kMenuShiftBit | kMenuCtrlBit | kMenuAltBit)) && !function) return false;
  std::string out = text;
  out += '\t';
  char part[64];
  if ((set & kMenuShiftBit) && UtlLoadString(kShiftTextStringId, part, sizeof part)) out += part;
  if ((set & kMenuCtrlBit) && UtlLoadString(kCtrlTextStringId, part, sizeof part)) out += part;
  if ((set & kMenuAltBit) && UtlLoadString(kAltTextStringId, part, sizeof part)) out += part;
  if (function)
    std::snprintf(part, sizeof part, "F%1d", item->key - 111);
  else
    std::snprintf(part, sizeof part, "%c", item->key);
  out += part;
  std::snprintf(text, 256, "%s", out.c_str());
  return true;
}

// Copies the part before the first '^', at most 255 characters, so the buffer needs 256. "Save
// file^Save" gives "Save file"; a null item gives an empty text.
void GetMenuItemStatusText(const MenuItem* item, char* buffer) {
  buffer[0] = 0;
  if (!item) return;
  const char* text = GetLangNameTextPtr(item->statusText);
  size_t n = 0;
  while (text[n] && text[n] != '^' && n < 255) ++n;
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
}

// Templates made earlier keep their names and numbers, so ones made after a reset can repeat them.
void ResetMenuState() { gMenus = MenuState{}; }

uint16_t GetMenuId(const Menu* menu) { return menu ? menu->menuId : 0; }
uint16_t GetMenuItemCommand(const MenuItem* item) { return item ? item->command : 0; }
HMENU GetMenuPopup(const Menu* menu) { return menu ? menu->popup : 0; }

namespace {

// Items a render node or an embedded document has no use for.
bool LeftOutWhenEmbedded(const MenuItem* item) {
  // The comparison uses the script name, not the caption, so a changed caption makes no
  // difference. An item without a name stays in.
  if (AppIsEmbedding() == 0 || item->interpName == nullptr) return false;
  for (const char* name : {"NetEditJobs", "NetSlaveMode", "AnimRender"})
    if (std::strcmp(item->interpName, name) == 0) return true;
  return false;
}

bool EndsInSeparator(HMENU popup) {
  const int32_t n = GetMenuItemCount(popup);
  return n > 0 && (GetMenuState(popup, static_cast<UINT>(n - 1), MF_BYPOSITION) & MF_SEPARATOR) != 0;
}

}  // namespace

// Builds once: a later call returns the existing popup, so changes to the tree show only after
// DestroyPopupMenu. Null, a menu without children or a failed creation gives 0.
HMENU BuildPopupMenu(Menu* menu) {
  if (menu == nullptr || menu->popup != 0 || !IsNodeLink(menu->firstChild)) return menu ? menu->popup : 0;
  HMENU popup = CreatePopupMenu();
  if (popup == 0) return 0;
  menu->popup = popup;
  for (TNode* child = menu->firstChild; IsNodeLink(child); child = child->next) {
    if (MenuItem* item = AsMenuItem(child); item != nullptr) {
      if (IsMenuSeparator(item)) {
        // A separator right after another is dropped, which also covers two that become neighbours
        // because the items between them were left out. A separator at the very top is still
        // added.
        if (GetMenuItemCount(popup) == 0 || !EndsInSeparator(popup)) AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
      } else if (!LeftOutWhenEmbedded(item)) {
        char text[256] = "";
        item->GetCaption(text);
        AppendAccelText(item, text);
        AppendMenu(popup, MF_STRING | MF_ENABLED, item->command, text);
      }
    } else if (Menu* sub = AsMenu(child); sub != nullptr) {
      char text[256] = "";
      sub->GetCaption(text);
      // A submenu without children yields 0 and gets no entry in its parent.
      if (HMENU subPopup = BuildPopupMenu(sub); subPopup != 0)
        AppendMenu(popup, MF_POPUP, static_cast<UINT_PTR>(subPopup), text);
    } else {
      // A child that is neither item nor menu is reported as a format error, and the loop goes on
      // with the next child.
      ErrRecord record;
      record.severity = kSevError;
      record.code = 9;
      record.subcode = 9;
      ErrSet(kErrStreamFormat, &record);
    }
  }
  return popup;
}

namespace {
// Clears the handles at every depth below the menu; the menu's own handle is left to the caller.
void ForgetSubPopups(Menu* menu) {
  for (TNode* child = menu->firstChild; IsNodeLink(child); child = child->next) {
    if (Menu* sub = AsMenu(child); sub != nullptr) {
      ForgetSubPopups(sub);
      sub->popup = 0;
    }
  }
}
}  // namespace

void DestroyPopupMenu(Menu* menu) {
  if (menu == nullptr || menu->popup == 0) return;
  // The entry is taken out of a built parent menu first, so the parent does not keep a dead
  // handle. RemoveMenu only detaches a submenu and leaves its destruction to DestroyMenu below.
  if (Menu* parent = AsMenu(menu->parent); parent != nullptr && parent->popup != 0) {
    const int32_t n = GetMenuItemCount(parent->popup);
    for (int32_t i = 0; i < n; ++i) {
      if (GetSubMenu(parent->popup, i) == menu->popup) {
        RemoveMenu(parent->popup, static_cast<UINT>(i), MF_BYPOSITION);
        break;
      }
    }
  }
  // Destroying a popup takes its sub-menus with it: their handles are forgotten.
  ForgetSubPopups(menu);
  DestroyMenu(menu->popup);
  menu->popup = 0;
}

void RunMenuHitWord(Menu* menu) {
  if (menu != nullptr) RunItemHandler(menu, menu->hitWord);
}

// Reports the shortcut of set 1, the one shown in the menu. A null item gives key 0 and no
// modifiers; all four output pointers must be valid.
void GetMenuItemKey(const MenuItem* item, uint8_t* key, bool* shift, bool* ctrl, bool* alt) {
  const uint8_t set = item ? item->keySet[1] : 0;
  *key = item ? item->key : 0;
  *shift = (set & kMenuShiftBit) != 0;
  *ctrl = (set & kMenuCtrlBit) != 0;
  *alt = (set & kMenuAltBit) != 0;
}

// Returns false and leaves the help topic as it was when the command has no entry. Command 199
// maps to topic 0 and still returns true.
bool SetHelpTopicForCommand(int32_t command) {
  struct Range {
    int32_t first, last, topic;
  };
  // Both ends of a range count, and the first match wins: command 25 falls in 24 to 26 and gives
  // topic 215.
  static const Range kTopics[] = {
      {3, 3, 209},     {4, 4, 210},     {5, 5, 211},     {6, 6, 212},     {7, 7, 213},     {8, 8, 2003},
      {9, 9, 219},     {10, 10, 214},   {11, 11, 218},   {15, 15, 2004},  {16, 16, 2202},  {22, 22, 215},
      {24, 26, 215},   {32, 32, 216},   {37, 37, 216},   {42, 44, 222},   {45, 45, 223},   {46, 46, 224},
      {47, 47, 225},   {48, 48, 226},   {49, 49, 227},   {50, 50, 230},   {52, 52, 229},   {53, 53, 228},
      {54, 54, 231},   {192, 192, 333}, {193, 193, 334}, {194, 194, 2005}, {199, 199, 0},
  };
  if (command == 2) {
    SetHelpTopic(AppIsEmbedding() != 0 ? 2201 : 220);
    return true;
  }
  if (command >= 195 && command <= 198) {
    // Four consecutive commands map to consecutive topics: 195 gives 2100 and 198 gives 2103.
    SetHelpTopic(2100 + command - 195);
    return true;
  }
  for (const Range& r : kTopics) {
    if (command >= r.first && command <= r.last) {
      SetHelpTopic(r.topic);
      return true;
    }
  }
  return false;
}
