// Menu templates: records, default names, command numbers and Hit words.

#include "app/Menu.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "script/Intrprt.h"

namespace {

struct MenuState {
  uint16_t nextCommand = kFirstMenuCommand;
  uint16_t menuNames = 0;
  uint16_t itemNames = 0;
};
MenuState gMenus;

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
  menuId = NextMenuCommand();
  hitWord = 0;
}
CObject* Menu::Clone() const { return CloneLinkAs(*this); }

int32_t Menu::Write(int32_t) {
  if (WriteInterpName() || WriteNames()) return 1;
  int32_t frozen = freezeCount;
  int16_t id = static_cast<int16_t>(menuId);
  return WriteLongs(&frozen, 1) || WriteShorts(&id, 1);
}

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
}
CObject* MenuItem::Clone() const { return CloneLinkAs(*this); }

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

int32_t MenuItem::Read(int32_t) {
  if (ReadInterpName() || ReadNames()) return 1;
  int32_t longs[2] = {};
  int16_t number = 0;
  uint8_t bytes[9] = {};
  if (ReadLongs(longs, 2) || ReadShorts(&number, 1) || ReadBytes(bytes, 9)) return 1;
  SetUserValue(longs[1]);
  key = bytes[1];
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

int32_t MenuItem::DoCommand(int32_t number) {
  if (number != command) return 0;
  RunItemHandler(this, hitWord);
  return 1;
}

// ---- Functions --------------------------------------------------------------------------

CObject* NewMenuBar() { return CObject::New<MenuBar>(); }
CObject* NewMenu() { return CObject::New<Menu>(); }
CObject* NewMenuItem() { return CObject::New<MenuItem>(); }
MenuBar* AsMenuBar(CObject* o) { return o && o->GetTag() == kTagMenuBar ? static_cast<MenuBar*>(o) : nullptr; }
Menu* AsMenu(CObject* o) { return o && o->GetTag() == kTagMenu ? static_cast<Menu*>(o) : nullptr; }
MenuItem* AsMenuItem(CObject* o) { return o && o->GetTag() == kTagMenuItem ? static_cast<MenuItem*>(o) : nullptr; }

uint16_t NextMenuCommand() { return gMenus.nextCommand++; }
bool IsMenuSeparator(const MenuItem* item) { return item && (item->keySet[1] & kMenuSeparatorBit); }

bool AppendAccelText(const MenuItem* item, char* text) {
  const uint8_t set = item->keySet[1];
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

void GetMenuItemStatusText(const MenuItem* item, char* buffer) {
  buffer[0] = 0;
  if (!item) return;
  const char* text = GetLangNameTextPtr(item->statusText);
  size_t n = 0;
  while (text[n] && text[n] != '^' && n < 255) ++n;
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
}

void ResetMenuState() { gMenus = MenuState{}; }
