/*
 * Fills and empties menus at run time and arranges a document's views, mainly for script words
 * reached through one binding table. Appended font and image-format entries go into the menu
 * template and, when a popup exists, into the popup too, and deleting them undoes both. The Window
 * menu's document and view lists live in the popup alone and are rebuilt on each fill. One shared
 * state holds the plug-in catalog, the records behind the image-format entries and the document
 * list's popup. The catalog has to be installed before the plug-in words have any effect.
 */
#include "app/MenuWords.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/AppHdr.h"
#include "app/Applicat.h"
#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/Item.h"
#include "app/MainFrame.h"
#include "app/Menu.h"
#include "app/UIWordSupport.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "interchange/Text3D.h"
#include "interchange/TextFonts.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Text.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "script/Registration.h"

namespace {

// Commands of the plug-in submenus: 2000 + n of the first, 2300 + m of the second.
constexpr int32_t kFirstVextCommand = 2000;
constexpr int32_t kSecondVextCommand = 2300;
// Commands each submenu may take. 2000 + 300 is 2300, where the second range starts, so a larger
// room would let the first submenu's commands run into the second's.
constexpr int32_t kVextCommandRoom = 300;
// A plain number, not a memory handle; the entries that carry it are not marked as owning a block.
constexpr int32_t kImageFormatUserData = 5;
constexpr int16_t kAnimationPromptGroup = 101;
constexpr int16_t kAnimationPromptNumber = 3;
constexpr int32_t kDocumentsPopupStringId = 118;
// Marks the commands of the document list. The view base 0x4100 contains the same bit, so one test
// finds both kinds; document numbers have the 256 values below that base.
constexpr UINT kWindowMenuDocBit = 0x4000;
constexpr UINT kWindowMenuViewBase = 0x4100;

struct ImageFormatEntry {
  int32_t plugin;
  int32_t animation;
};

// The catalog is borrowed from whoever installed it. imageFormats has one record per appended
// entry, in the order of appending. documentsPopup is the handle FillWindowMenu made last, or 0.
struct MenuWordState {
  const VextMenuCatalog* catalog = nullptr;
  std::vector<ImageFormatEntry> imageFormats;
  HMENU documentsPopup = 0;
};

// Built at the first call, so its use does not depend on the start-up order of other files.
MenuWordState& State() {
  static MenuWordState state;
  return state;
}

// A new menu item at the end of the menu, shown at once when the menu's popup exists.
MenuItem* AppendMenuEntry(Menu* menu, const char* caption) {
  auto* entry = AsMenuItem(NewMenuItem());
  if (entry == nullptr) return nullptr;
  entry->Init();
  entry->SetCaption(caption);
  entry->Attach(menu, kAttachLast);
  // Without a popup only the template gets the entry, and BuildPopupMenu makes the visible line
  // from the template's children later. The command is the key by which DeleteMenuEntry finds the
  // line again.
  if (HMENU popup = GetMenuPopup(menu); popup != 0) AppendMenu(popup, MF_STRING, entry->command, caption);
  return entry;
}

// Takes the entry out of its menu's popup and the description, and deletes it.
void DeleteMenuEntry(MenuItem* entry) {
  // The popup line goes first: parent and command are read from the entry, which must not be
  // touched after DeleteTree.
  if (HMENU popup = GetMenuPopup(AsMenu(entry->parent)); popup != 0) DeleteMenu(popup, entry->command, MF_BYCOMMAND);
  entry->DeleteTree();
}

// ---- Plug-in commands ----

ScriptResult EnableVextMenuWord(ScriptCall&) {
  const VextMenuCatalog* catalog = State().catalog;
  if (catalog == nullptr || catalog->menuEntryCount == nullptr) return ScriptLong(0);
  // The counts come from the plug-in host and are held to 0..300 so that the ranges cannot
  // overlap. Counts of 2 and 1 enable the commands 2000, 2001 and 2300.
  const int32_t first = std::clamp(catalog->menuEntryCount(0), 0, kVextCommandRoom);
  const int32_t second = std::clamp(catalog->menuEntryCount(1), 0, kVextCommandRoom);
  for (int32_t i = 0; i < first; ++i) EnableCommand(kFirstVextCommand + i);
  for (int32_t i = 0; i < second; ++i) EnableCommand(kSecondVextCommand + i);
  return ScriptLong(0);
}

// ---- Fonts ----

ScriptResult AppendMenuResWord(ScriptCall& call) {
  Menu* menu = AsMenu(ScriptObjectArg(call, 0));
  const char* kind = menu != nullptr ? OptionalText(call, 1) : nullptr;
  // Both accepted kinds lead to the same font list; a missing or different kind adds nothing.
  if (kind == nullptr || (std::strcmp(kind, "sfnt") != 0 && std::strcmp(kind, "FOND") != 0)) return ScriptLong(0);
  HDC dc = GetDC(0);
  if (dc == 0) return ScriptLong(0);
  // Two rounds: the first collects the family names, the second enumerates the fonts of each
  // family with AddFontMenuItem as the callback. When that answers 0, the loop over the families
  // ends too, not just the current family.
  TextFontFamilyList families;
  EnumFontFamilies(dc, nullptr, &CollectFontFamilies, reinterpret_cast<LPARAM>(&families));
  for (const TextFontFamily& family : families.entries)
    if (EnumFontFamilies(dc, family.faceName, &AddFontMenuItem, reinterpret_cast<LPARAM>(menu)) == 0) break;
  // Also reached after an early break, so the context from GetDC is given back either way.
  ReleaseDC(0, dc);
  return ScriptLong(0);
}

// ---- Image formats ----

// The prompt's text with the name in place of its first "%s" (the text comes from
// the resource library and is never used as a format).
std::string WithName(const char* text, const char* name) {
  std::string out = text;
  // Replaces two characters, the length of "%s"; a text without it comes back unchanged.
  if (const size_t at = out.find("%s"); at != std::string::npos) out.replace(at, 2, name);
  return out;
}

// Null when the item is null, has no child, or its first child is not a menu. The appending and
// the disposing word both find their menu this way, so they work on the same one.
Menu* FirstChildMenu(Item* item) {
  return item != nullptr && IsNodeLink(item->firstChild) ? AsMenu(item->firstChild) : nullptr;
}

ScriptResult AppendImageFormatMenuWord(ScriptCall& call) {
  Item* item = ItemArg(call, 0);
  Menu* menu = FirstChildMenu(item);
  const VextMenuCatalog* catalog = State().catalog;
  if (menu == nullptr || catalog == nullptr || catalog->imageFormatCount == nullptr || catalog->imageFormatName == nullptr)
    return ScriptLong(0);
  // The owning item's own Hit word is given to each new entry, so choosing one of them runs the
  // same script as the item.
  const uint32_t hit = FindHandlerWord(item, "Hit");
  const int32_t count = std::clamp(catalog->imageFormatCount(), 0, kVextCommandRoom);
  // Menu entry and record are added together, and a failed entry adds no record;
  // DisposeImageFormatMenu relies on this one-to-one match.
  auto append = [&](int32_t plugin, int32_t animation, const std::string& caption) {
    MenuItem* entry = AppendMenuEntry(menu, caption.c_str());
    if (entry == nullptr) return;
    entry->hitWord = hit;
    entry->userData = kImageFormatUserData;
    State().imageFormats.push_back({plugin, animation});
  };
  char prompt[256] = "";
  GetPromptText(prompt, kAnimationPromptGroup, kAnimationPromptNumber, 0);
  // The first pass adds the animation entries, the second a plain entry for each plug-in, so all
  // animation entries stand in front. With plug-ins 0 and 1, of which only 1 has the attribute,
  // the records become {1,1}, {0,0}, {1,0}.
  for (int32_t pass = 0; pass < 2; ++pass)
    for (int32_t plugin = 0; plugin < count; ++plugin) {
      char name[256] = "";
      catalog->imageFormatName(plugin, name);
      // Ends the text within the buffer even when the plug-in filled all 256 bytes.
      name[255] = 0;
      if (pass == 1) {
        append(plugin, 0, name);
      } else if (catalog->imageFormatHasAttribute != nullptr &&
                 catalog->imageFormatHasAttribute(plugin, "Agent_Animation") != 0) {
        append(plugin, 1, WithName(prompt, name));
      }
    }
  return ScriptLong(0);
}

// Deletes as many entries from the end of the menu as were appended, menu items only.
ScriptResult DisposeImageFormatMenuWord(ScriptCall& call) {
  Menu* menu = FirstChildMenu(ItemArg(call, 0));
  if (menu == nullptr) return ScriptLong(0);
  std::vector<ImageFormatEntry>& entries = State().imageFormats;
  // One entry goes per record, which leaves items that were in the menu before. With 5 items and 3
  // records, the first 2 stay.
  while (!entries.empty()) {
    // Walks to the last sibling. The end of the chain is recognised with IsNodeLink, not by a null
    // pointer alone, and an empty menu yields no entry.
    TNode* last = menu->firstChild;
    while (IsNodeLink(last) && IsNodeLink(last->next)) last = last->next;
    MenuItem* entry = IsNodeLink(last) ? AsMenuItem(last) : nullptr;
    if (entry == nullptr) break;
    DeleteMenuEntry(entry);
    entries.pop_back();
  }
  // Needed when the loop stopped early at a child that is not a menu item: the remaining records
  // no longer match any entry to be removed.
  entries.clear();
  return ScriptLong(0);
}

// The menu's items from the first on, each with the memory block its user data
// names; the first child that is not an item ends it.
ScriptResult DisposeMenuItemsWord(ScriptCall& call) {
  Menu* menu = AsMenu(ScriptObjectArg(call, 0));
  if (menu == nullptr) return ScriptLong(0);
  // The first child is fetched anew on each pass, because DeleteMenuEntry has just removed the
  // previous one; this is also what makes the loop end.
  while (MenuItem* entry = IsNodeLink(menu->firstChild) ? AsMenuItem(menu->firstChild) : nullptr) {
    const auto block = static_cast<MemHandle>(entry->userData);
    // The ownership mark is tested first, since a plain number such as the image-format value 5
    // could look like a handle. The block is released before the entry that names it is deleted.
    if (entry->ownsUserBlock != 0 && block != 0 && MemHandleValid(block)) MemHandleRelease(block);
    DeleteMenuEntry(entry);
  }
  return ScriptLong(0);
}

// ---- Window menu and view arrangement ----

ScriptResult UpdateWindowMenuWord(ScriptCall& call) {
  MenuItem* item = AsMenuItem(ScriptObjectArg(call, 0));
  // The script passes an item of the Window menu; the menu to fill is that item's parent.
  Menu* menu = item != nullptr && IsNodeLink(item->parent) ? AsMenu(item->parent) : nullptr;
  EDocumnt* document = GetActiveDocument();
  EDocView* view = document != nullptr ? DocGetActiveView(document) : nullptr;
  if (menu == nullptr || view == nullptr) return ScriptLong(0);
  // A menu not yet realised has no popup to fill. FillWindowMenu itself checks that this popup is
  // really the Window menu's.
  if (HMENU popup = GetMenuPopup(menu); popup != 0) FillWindowMenu(view, popup);
  return ScriptLong(0);
}

ScriptResult TileDocWindowsWord(ScriptCall& call) {
  // Mode 2 tiles, as does any mode other than 1.
  if (EDocumnt* document = GetActiveDocument()) DocArrangeViews(document, 2, call.Long(0));
  return ScriptLong(0);
}

ScriptResult CascadeDocWindowsWord(ScriptCall& call) {
  if (EDocumnt* document = GetActiveDocument()) DocArrangeViews(document, 1, call.Long(0));
  return ScriptLong(0);
}

// Binding and unbinding both use this table, so a word added here is covered by both.
const ScriptNativeBinding kWords[] = {
    {"EnableVextMenu", EnableVextMenuWord},
    {"UpdateWindowMenu", UpdateWindowMenuWord},
    {"AppendMenuRes", AppendMenuResWord},
    {"AppendImageFormatMenu", AppendImageFormatMenuWord},
    {"DisposeImageFormatMenu", DisposeImageFormatMenuWord},
    {"DisposeMenuItems", DisposeMenuItemsWord},
    {"TileDocWindows", TileDocWindowsWord},
    {"CascadeDocWindows", CascadeDocWindowsWord},
};

// The views to arrange: with a window and not minimised.
std::vector<EDocView*> ArrangeableViews(EDocumnt* document) {
  // Collected before anything moves, because the layout needs the number of views first.
  std::vector<EDocView*> views;
  for (EDocView* view = FirstDocView(document); view != nullptr; view = NextDocView(document, view))
    if (view->window != 0 && !IsIconic(view->window)) views.push_back(view);
  return views;
}

// The edges are inclusive, hence the + 1 for width and height: left 0 and right 799 give a width
// of 800.
void PlaceView(EDocView* view, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  ActivateDocView(view);
  // A maximised window is restored first, so that the new position applies to a normal window.
  if (IsZoomed(view->window)) ShowWindow(view->window, SW_RESTORE);
  MoveWindow(view->window, left, top, right - left + 1, bottom - top + 1, TRUE);
}

}  // namespace

int32_t AddFontMenuItem(const LOGFONT* font, const TEXTMETRIC*, DWORD type, LPARAM data) {
  Menu* menu = reinterpret_cast<Menu*>(data);
  if (menu == nullptr) return 0;
  // Answers 1 although nothing was added, because 0 would end the enumeration and lose the fonts
  // that follow.
  if (!TextFontAcceptable(font, type, GetATMState())) return 1;
  // A font the menu holds already (the same record) is not listed twice.
  for (TNode* c = menu->firstChild; IsNodeLink(c); c = c->next) {
    const MenuItem* held = AsMenuItem(static_cast<CObject*>(c));
    if (held == nullptr || held->ownsUserBlock == 0) continue;
    const auto block = static_cast<MemHandle>(held->userData);
    // The size is compared before the bytes, so memcmp cannot read past the end of a smaller
    // block.
    if (MemHandleValid(block) && MemHandleSize(block) == static_cast<int32_t>(sizeof(LOGFONT)) &&
        std::memcmp(MemHandleDref(block), font, sizeof(LOGFONT)) == 0)
      return 1;
  }
  // The font record belongs to the enumeration and is only good during the callback, so the item
  // needs its own copy. It is made before the item, so that lack of memory leaves no item without
  // a record.
  const MemHandle record = MemNewHandle(static_cast<int32_t>(sizeof(LOGFONT)));
  if (record == 0) return 0;
  std::memcpy(MemHandleDref(record), font, sizeof(LOGFONT));
  MenuItem* entry = AppendMenuEntry(menu, TextFontDisplayName(font, type).c_str());
  if (entry == nullptr) {
    MemHandleRelease(record);
    return 0;
  }
  // From here the item owns the record and DisposeMenuItems frees it; until this call the function
  // has to release it itself, as on the failure path above.
  SetMenuItemUserBlock(entry, record);
  return 1;
}

// Only the pointer is kept, so the table must outlive its installation. The returned table lets a
// caller put the former one back.
const VextMenuCatalog* SetVextMenuCatalog(const VextMenuCatalog* catalog) {
  const VextMenuCatalog* old = State().catalog;
  State().catalog = catalog;
  return old;
}

int32_t ImageFormatEntryCount() { return static_cast<int32_t>(State().imageFormats.size()); }

// An index out of range leaves both outputs unchanged; either output may be null when it is not
// wanted.
bool GetImageFormatEntry(int32_t index, int32_t* plugin, int32_t* animation) {
  if (index < 0 || index >= ImageFormatEntryCount()) return false;
  if (plugin != nullptr) *plugin = State().imageFormats[static_cast<size_t>(index)].plugin;
  if (animation != nullptr) *animation = State().imageFormats[static_cast<size_t>(index)].animation;
  return true;
}

void DocArrangeViews(EDocumnt* document, int32_t mode, int32_t) {
  HWND frame = MainFrameWindow();
  if (document == nullptr || frame == 0) return;
  RECT area{};
  GetClientRect(frame, &area);
  // Makes right and bottom the last pixel inside the area instead of the first one outside, which
  // is why sizes below add 1.
  area.right -= 1;
  area.bottom -= 1;
  if (IsStatusBarShown()) area.bottom -= StatusBarHeight();
  const std::vector<EDocView*> views = ArrangeableViews(document);
  const auto n = static_cast<int32_t>(views.size());
  if (n == 0) return;
  if (mode == 1) {
    const auto w = static_cast<int32_t>(0.8 * (area.right - area.left + 1));
    const auto h = static_cast<int32_t>(0.6 * (area.bottom - area.top + 1));
    const int32_t dx = GetSystemMetrics(SM_CXSIZE) + GetSystemMetrics(SM_CXFRAME);
    const int32_t dy = GetSystemMetrics(SM_CYSIZE) + GetSystemMetrics(SM_CYFRAME);
    int32_t x = 0, y = 0;
    for (EDocView* view : views) {
      // Starts again at the top left corner when the next window would stick out on either side.
      // In an area 1000 wide, w is 800, so any x above 200 resets both x and y.
      if (x + w - 1 > area.right || y + h - 1 > area.bottom) x = y = 0;
      PlaceView(view, x, y, x + w - 1, y + h - 1);
      BringWindowToTop(view->window);
      x += dx;
      y += dy;
    }
  } else {
    // Up to three views stand side by side, four make two by two, and more use three columns. The
    // last column takes what the division leaves: 8 views give 2 rows and columns of 2, 2 and 4.
    const int32_t columns = n < 4 ? n : (n == 4 ? 2 : 3);
    const int32_t rows = n / columns;
    const int32_t lastColumn = n - (columns - 1) * rows;
    const int32_t w = (area.right - area.left + 1) / columns;
    const int32_t h = (area.bottom - area.top + 1) / rows;
    const bool uneven = n % 2 == 1 || lastColumn != rows;
    int32_t at = 0;
    for (int32_t column = 1; column <= columns; ++column) {
      const bool last = column == columns;
      const int32_t inColumn = last ? lastColumn : rows;
      // The last column divides the height by its own count. With 5 views in 600 pixels, the first
      // two columns hold one view of 600 each and the third holds three of 599 / 3 = 199.
      const int32_t height = last && uneven ? (area.bottom - area.top) / lastColumn : h;
      for (int32_t row = 1; row <= inColumn && at < n; ++row, ++at) {
        const int32_t x = (column - 1) * w, y = (row - 1) * height;
        PlaceView(views[static_cast<size_t>(at)], x, y, x + w - 1, y + height - 1);
      }
    }
  }
  for (EDocView* view : views) InvalidateRect(view->window, nullptr, TRUE);
}

// The ampersand makes the following character the access key, so entry 10 answers to 0. Longer
// texts are cut to the buffer size.
void FormatNumberedMenuText(int32_t number, const char* name, char* buffer, int32_t size) {
  if (number >= 1 && number <= 9)
    std::snprintf(buffer, static_cast<size_t>(size), "&%d %s", static_cast<int>(number), name);
  else if (number == 10)
    std::snprintf(buffer, static_cast<size_t>(size), "1&0 %s", name);
  else
    std::snprintf(buffer, static_cast<size_t>(size), "%s", name);
}

void FillWindowMenu(EDocView*, HMENU popup) {
  if (GetTemplate() == nullptr || popup == 0) return;
  LnkTmplt* windowMenu = FindMenuTemplateById(GetLastMenuGroup());
  // Any popup other than the realised one of the Window menu is left alone, since the steps below
  // delete entries up to its end.
  if (AsMenu(windowMenu) == nullptr || GetMenuPopup(AsMenu(windowMenu)) != popup) return;
  MenuWordState& s = State();
  // What was entered before: the documents popup or the first document or view
  // command, to the end, and the separator in front of it.
  const int32_t count = GetMenuItemCount(popup);
  int32_t from = -1;
  for (int32_t i = 0; i < count && from < 0; ++i) {
    const UINT id = GetMenuItemID(popup, i);
    const bool documents = s.documentsPopup != 0 && GetSubMenu(popup, i) == s.documentsPopup;
    // GetMenuItemID answers kMenuFailed for a submenu, and that value has the document bit set as
    // well, so it must be ruled out before the bit is tested.
    if (documents || (id != kMenuFailed && (id & kWindowMenuDocBit) != 0)) from = i;
  }
  if (from >= 0) {
    if (from > 0 && (GetMenuState(popup, static_cast<UINT>(from - 1), MF_BYPOSITION) & MF_SEPARATOR) != 0) --from;
    // Deletes from the end backwards, so the positions still to be deleted do not shift.
    for (int32_t i = GetMenuItemCount(popup) - 1; i >= from; --i) DeleteMenu(popup, static_cast<UINT>(i), MF_BYPOSITION);
  }
  // DeleteMenu already destroys a submenu along with its entry; IsMenu keeps the handle from being
  // destroyed a second time.
  if (s.documentsPopup != 0 && IsMenu(s.documentsPopup)) DestroyMenu(s.documentsPopup);
  s.documentsPopup = 0;
  // Comes after the removal, so an embedded application loses the old entries and gets no new
  // ones.
  if (AppIsEmbedding() != 0) return;
  EDocumnt* current = GetActiveDocument();
  if (FirstDocument() != nullptr) {
    AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
    s.documentsPopup = CreatePopupMenu();
    int32_t number = 1;
    for (EDocumnt* d = FirstDocument(); d != nullptr; d = NextDocument(d), ++number) {
      char name[260] = "", text[300] = "";
      DocGetName(d, name, sizeof name);
      // A document without a name is left out but still uses up its number, as the loop advances
      // it.
      if (name[0] == 0) continue;
      FormatNumberedMenuText(number, name, text, sizeof text);
      const auto command = static_cast<UINT>(kWindowMenuDocBit + GetDocNumber(d));
      AppendMenu(s.documentsPopup, MF_STRING | (d == current ? MF_CHECKED : 0), command, text);
    }
    char title[256] = "";
    UtlLoadString(kDocumentsPopupStringId, title, sizeof title);
    // Once attached, the document popup belongs to the Window menu's popup and is destroyed with
    // it.
    AppendMenu(popup, MF_POPUP, static_cast<UINT_PTR>(s.documentsPopup), title);
  }
  if (current == nullptr || DocViewCount(current) == 0) return;
  AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
  int32_t number = 1;
  EDocView* active = DocGetActiveView(current);
  for (EDocView* v = FirstDocView(current); v != nullptr; v = NextDocView(current, v), ++number) {
    char name[260] = "", text[300] = "";
    GetDocViewName(v, name, sizeof name);
    FormatNumberedMenuText(number, name, text, sizeof text);
    const auto command = static_cast<UINT>(kWindowMenuViewBase + GetViewNumber(v));
    AppendMenu(popup, MF_STRING | (v == active ? MF_CHECKED : 0), command, text);
  }
}

void BindMenuWords() { BindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }
void UnbindMenuWords() { UnbindScriptNatives(kWords, static_cast<int32_t>(std::size(kWords))); }

// Forgets the records and the popup handle without deleting any menu entry; the installed catalog
// stays.
void ResetMenuWordState() {
  State().imageFormats.clear();
  State().documentsPopup = 0;
}
