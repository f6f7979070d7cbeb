/*
 * Lays out property pages behind tabs and generates such pages from the data dictionary of the
 * object shown. A notice reaches ShowVariable, which turns its code into a rebuild, clear or
 * refresh; BuildObjectPages maps fields to controls and places them, and ExchangeAll fills them
 * from the object. The other way, a changed control reports through its page to the sheet's
 * ChildChanged, where ExchangeValue writes the attribute and the views are redrawn. The flags
 * gSheetBusy, updating, building and removing keep the two directions from setting each other off.
 * The score's entry control reuses this for one field without tabs.
 */
#include "ui/EPropSht.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "app/EPanel.h"
#include "app/Item.h"
#include "app/Menu.h"
#include "core/DDNode.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "core/Notify.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/document/ModelNotes.h"
#include "model/objects/CGObj.h"
#include "model/objects/ObjectViewMatrices.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "script/DDEntry.h"
#include "script/DDEnum.h"
#include "script/DDLong.h"
#include "script/DDReal.h"
#include "ui/CFilter.h"
#include "ui/ECheck.h"
#include "ui/EColor.h"
#include "ui/ECombo.h"
#include "ui/EFract.h"
#include "ui/EReal.h"
#include "ui/ETexMap.h"
#include "ui/ElementFactory.h"
#include "ui/ItemHook.h"

namespace {

constexpr int32_t kKindPage = 22, kKindSheet = 25;
// Item kinds of generated controls.
constexpr int32_t kKindButton = 0, kKindCheck = 1, kKindRadio = 2, kKindStatic = 3, kKindEdit = 4, kKindReal = 11,
                  kKindCombo = 13, kKindColor = 15, kKindFraction = 16, kKindMeasure = 18, kKindInteger = 19,
                  kKindGauge = 20, kKindListbox = 26, kKindTexMap = 23, kKindMap = 27, kKindVector = 32;

// The value of a CLNK or EHPR variable: the object, then a change code.
struct SheetNote {
  CObject* object;
  // The meaning depends on the variable's type: ShowVariable takes 3 as a rebuild for a CLNK
  // variable but as a refresh for an EHPR one.
  int32_t code;
};

// One sheet at a time writes values; a change it causes meanwhile is not followed.
bool gSheetBusy = false;
// Whether the last exchange wrote a value into the object.
bool gSheetWrote = false;

// ExchangeValue makes its writes through here, so gSheetWrote tells the sheet's ChildChanged
// whether anything reached the object and the views need a redraw. ChildChanged clears the flag
// before the exchange and again after it.
void SheetWriteAttribute(DDNode* object, const int32_t* key, const void* value, int32_t qualifier) {
  object->SetAttribute(key, value, qualifier);
  gSheetWrote = true;
}

DDEntry* AppDictionary() {
  return dynamic_cast<DDEntry*>(GetAppDataDict());
}

// The dictionary entry an element's item names, or null.
DDEntry* ControlEntry(const EWindow* control) {
  const Item* item = control != nullptr ? AsItem(control->tmplt) : nullptr;
  DDEntry* dictionary = AppDictionary();
  // A negative first key number means the item stands for no dictionary field. Callers then skip
  // the control or treat it as an ordinary one.
  if (item == nullptr || dictionary == nullptr || item->dictKey[0] < 0) return nullptr;
  return dictionary->FindEntryByKey(item->dictKey);
}

// "Width" becomes "Width: ", while a text that has a colon anywhere stays as it is, so the axis
// captions "X: ", "Y: " and "Z: " are not given a second one.
std::string WithColon(const std::string& text) {
  return text.find(':') == std::string::npos ? text + ": " : text;
}

// A RECT leaves out its right and bottom edge, but item bounds include them: {0, 20, 100, 80} is
// stored as 0, 20, 99, 79. GetPageArea adds the one back when it reads bounds.
void SetInclusiveBounds(Item* item, const RECT& r) {
  const int32_t b[4] = {r.left, r.top, r.right - 1, r.bottom - 1};
  item->SetBounds(b, 0, 1);
}

// The item comes back attached but not yet opened. Callers set its bounds, key and range first and
// open it afterwards, since the live element is built from what the item holds at that moment.
Item* NewChildItem(LnkTmplt* parent, int32_t kind, const char* caption) {
  auto* item = static_cast<Item*>(NewItem());
  if (item == nullptr) return nullptr;
  SetItemKind(item, kind);
  item->SetCaption(caption);
  item->Attach(parent, kAttachLast);
  return item;
}

// The element an item opened under the page, or null.
EWindow* Opened(Item* item) {
  if (item == nullptr) return nullptr;
  item->Open();
  return item->liveElements;
}

HBRUSH ParentBrush(EWindow* parentInstance) {
  if (parentInstance != nullptr && ObjectDerivesFrom(parentInstance, kTagEEnclos))
    return static_cast<EEnclos*>(parentInstance)->background;
  return EnclosBackgroundFor(parentInstance);
}

void Line(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

std::string TabText(const EPropSht* page) {
  char caption[kLinkNameSize] = "";
  if (page != nullptr && page->tmplt != nullptr) page->tmplt->GetCaption(caption);
  return caption;
}

int32_t DcTextWidth(HDC dc, const std::string& text) {
  SIZE s{};
  GetTextExtentPoint32(dc, text.c_str(), static_cast<int32_t>(text.size()), &s);
  return s.cx;
}

// A truncated tab's text: without spaces, then shortened from the end (a trailing
// digit stays) until it fits.
std::string FitTabText(HDC dc, std::string text, int32_t room) {
  if (DcTextWidth(dc, text + "  ") <= room || DcTextWidth(dc, text + " ") <= room) return text;
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  while (text.size() > 1 && DcTextWidth(dc, text) > room) {
    const bool digit = text.back() >= '0' && text.back() <= '9';
    // With a digit at the end the character before it goes instead, so numbered tabs stay
    // distinguishable: "Material 2" loses its space, then shrinks to "Materia2" and "Materi2". The
    // loop stops at one character even if that is still too wide.
    text.erase(digit && text.size() >= 2 ? text.size() - 2 : text.size() - 1, 1);
  }
  return text;
}

}  // namespace

// ---- Pages ----

TypeTag EPropSht::GetTag() const { return kTagEPropSht; }

void EPropSht::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  // Stays -1 when the window cannot be built, when the parent is no tabbed sheet or when the sheet
  // is full. AddPage relies on this to recognise a page that failed and to discard it.
  tabIndex = -1;
  background = ParentBrush(parentInstance);
  char name[kLinkNameSize] = "";
  GetInterpName(item, name);
  if (!BuildPaintedControl(this, item, parentInstance, previous, 0, name, WS_CHILD | WS_CLIPSIBLINGS)) return;
  // A page of a tabbed sheet is one of its tabs.
  const Item* up = AsItem(static_cast<CObject*>(item->parent));
  auto* sheet = up != nullptr ? dynamic_cast<EHPropSheet*>(up->liveElements) : nullptr;
  if (sheet != nullptr && up->kind == kKindSheet && GetItemKind(AsItem(item)) == kKindPage)
    tabIndex = sheet->AddTab(this);
}

// Empties the page's slot in the sheet so that the loops over the tabs, which test the page
// pointer for null, do not reach a deleted element. The slot itself stays and count does not
// change. The last test makes sure that the slot still belongs to this page, because
// RemoveGeneratedPages empties and shifts slots while it closes pages.
void EPropSht::Delete() {
  auto* sheet = dynamic_cast<EHPropSheet*>(static_cast<TNode*>(parent));
  if (sheet != nullptr && sheet->hasTabs && tabIndex >= 0 && tabIndex < sheet->count &&
      sheet->tabs[tabIndex].page == this)
    sheet->tabs[tabIndex].page = nullptr;
  EEnclos::Delete();
}

// Hands the change to the sheet, with updating set so that a change arriving during that call
// takes the ordinary route through EEnclos instead of entering the sheet again. The sheet also
// calls this method on itself for controls without a dictionary entry; having no sheet as its
// parent, it then takes the first branch.
void EPropSht::ChildChanged(EWindow* child) {
  auto* sheet = dynamic_cast<EHPropSheet*>(static_cast<TNode*>(parent));
  if (sheet == nullptr || updating) {
    EEnclos::ChildChanged(child);
    return;
  }
  updating = 1;
  sheet->ChildChanged(child);
  updating = 0;
}

LRESULT EPropSht::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == 0) return EEnclos::HandleMessage(message, wParam, lParam);
  if (message == WM_ERASEBKGND) {
    RECT r{};
    GetClientRect(window, &r);
    // The fill leaves out two pixels at the left and top and one at the right and bottom, so
    // erasing does not cover the page's border.
    RECT inset{r.left + 2, r.top + 2, r.right - 1, r.bottom - 1};
    FillRect(static_cast<HDC>(wParam), &inset, background);
    return 1;
  }
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc != 0) {
      if (GetEditUI()) DrawEditSelection(this, dc);
      else RunControlDrawWord(this, dc);
    }
    EndPaint(window, &paint);
    return 0;
  }
  return EEnclos::HandleMessage(message, wParam, lParam);
}

// ---- The tabbed sheet ----

TypeTag EHPropSheet::GetTag() const { return kTagEHPropSheet; }

void EHPropSheet::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  hasTabs = true;
  current = requested = -1;
  count = 0;
  for (SheetTab& t : tabs) t = SheetTab{};
  filter = CObject::New<CFilter>();
  if (filter != nullptr) filter->Init();
  tabIndex = -1;
  background = ParentBrush(parentInstance);
  char name[kLinkNameSize] = "";
  GetInterpName(item, name);
  // The variable is there before the item's Init word hooks the sheet to it.
  auto* notify = static_cast<Notify*>(GetNotify());
  // GetTag is asked because the entry control builds through this method too and registers a
  // "ScoreEntry" variable of its own instead. A sheet named "Props" gets a variable "PropsNote".
  // Both the variable and the list below hold addresses inside this element, so Delete has to
  // withdraw them before the element goes.
  if (GetTag() == kTagEHPropSheet && notify != nullptr && name[0] != 0) {
    ownValue.object = nullptr;
    ownValue.code = 0;
    ownNote = AddNote(notify, (std::string(name) + "Note").c_str(), &ownValue, kTagEHPropSheet);
    if (ownNote >= 0) ListPropSheetVariable(&ownValue.object);
  }
  BuildPaintedControl(this, item, parentInstance, previous, 0, name, WS_CHILD | WS_CLIPSIBLINGS);
}

int16_t EHPropSheet::GetValue() { return ownNote; }

// The order matters. The dispose word runs while pages, filter and variable still exist, then the
// generated pages are removed, then the filter, and the variable goes only after the item has been
// unhooked from it.
void EHPropSheet::Delete() {
  RunControlWord(this, kItemDispose);
  // Generated pages belong to the object shown, not to the description.
  RemoveGeneratedPages();
  // Cleared only now, because RemoveGeneratedPages returns at once when it is not set. From here
  // on a page being deleted no longer touches its tab slot.
  hasTabs = false;
  count = 0;
  if (filter != nullptr) filter->Delete();
  filter = nullptr;
  if (auto* notify = static_cast<Notify*>(GetNotify()); notify != nullptr && ownNote >= 0) {
    // The item goes on to its next element: it keeps no subscription to this one's.
    Item* item = AsItem(tmplt);
    if (item != nullptr && item->subscription >= 0 &&
        GetNoteData(notify, static_cast<int16_t>(item->subscription)) == &ownValue)
      UnHookItem(item);
    RemoveNote(notify, ownNote);
  }
  if (ownNote >= 0) UnlistPropSheetVariable(&ownValue.object);
  ownNote = -1;
  ControlTeardown();
}

CFilter* EHPropSheet::GetFilter() const { return filter; }
int32_t EHPropSheet::GetTabCount() const { return hasTabs ? count : -1; }
int32_t EHPropSheet::GetCurrentTab() const { return hasTabs ? current : -1; }
int32_t EHPropSheet::IsTabEnabled(int32_t index) const {
  return index >= 0 && index < count ? tabs[index].enabled : 0;
}

// Measures at most 30 characters, so a long caption cannot claim the whole strip, and at least
// three, so "A" is measured with two spaces after it and its tab stays wide enough to click. Ten
// pixels are added for the slanted edges and some air. A null text counts as three spaces.
SIZE EHPropSheet::GetTabTextSize(const char* text) {
  std::string counted = text != nullptr ? std::string(text).substr(0, 30) : std::string();
  if (counted.size() < 3) counted.resize(3, ' ');
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  const int32_t width = DcTextWidth(dc, counted);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return SIZE{width + 10, kTabHeight};
}

// The area is in the sheet's own coordinates and starts below the tabs. Item bounds of 10, 10,
// 309, 209 give a right edge of 300 and a bottom of 200, with the tab height as the top.
RECT EHPropSheet::GetPageArea() {
  int32_t b[4] = {};
  if (tmplt != nullptr) tmplt->GetBounds(b);
  // Item bounds are inclusive.
  return RECT{0, GetTabTextSize("test").cy, b[2] - b[0] + 1, b[3] - b[1] + 1};
}

// Works only while the interface is being edited: each page item under the sheet then follows the
// sheet's new size. HandleMessage calls it on WM_SIZE.
void EHPropSheet::LayoutPages() {
  if (!GetEditUI() || tmplt == nullptr || AsItem(tmplt) == nullptr || AsItem(tmplt)->kind != kKindSheet) return;
  const RECT area = GetPageArea();
  for (TNode* n = tmplt->firstChild; IsNodeLink(n); n = n->next)
    if (Item* page = AsItem(n); page != nullptr && page->kind == kKindPage) SetInclusiveBounds(page, area);
}

// The returned index becomes the page's tabIndex, and -1 means there was no room. The rectangle
// set here is provisional, as FitTabs measures all tabs again, but the slot must be filled and
// counted before that call or the new tab would be missed.
int32_t EHPropSheet::AddTab(EPropSht* page) {
  if (!hasTabs || count >= kMaxTabs || page == nullptr) return -1;
  const int32_t index = count++;
  SheetTab& tab = tabs[index];
  tab = SheetTab{};
  tab.page = page;
  tab.item = page->tmplt;
  const SIZE size = GetTabTextSize(TabText(page).c_str());
  const int32_t left = index > 0 ? tabs[index - 1].rect.right : 0;
  tab.rect = RECT{left, 0, left + size.cx, size.cy};
  FitTabs();
  // The first page shows; the others wait behind their tabs.
  if (current < 0) current = requested = index;
  else if (page->window != 0) ShowWindow(page->window, SW_HIDE);
  InvalidateTabs(1);
  return index;
}

// Puts the tabs back at their full widths and clears their truncated marks. FitTabs starts from
// this, so tabs shortened earlier can grow again once there is room.
void EHPropSheet::RelayoutTabs() {
  int32_t left = 0;
  for (int32_t i = 0; i < count; ++i) {
    const SIZE size = GetTabTextSize(TabText(tabs[i].page).c_str());
    tabs[i].rect = RECT{left, 0, left + size.cx, size.cy};
    tabs[i].truncated = 0;
    left += size.cx;
  }
}

void EHPropSheet::FitTabs() {
  RelayoutTabs();
  if (count == 0 || window == 0) return;
  RECT c{};
  GetClientRect(window, &c);
  const int32_t available = c.right - 2;
  int32_t total = 0;
  for (int32_t i = 0; i < count; ++i) total += tabs[i].rect.right - tabs[i].rect.left;
  if (total <= available) return;
  // Tabs wider than an equal share are cut to it and narrower ones keep their width. With 300
  // pixels for tabs of 50, 150 and 200, the share is 100 and the tabs become 50, 100 and 100, the
  // last two marked as truncated.
  const int32_t share = available / count;
  int32_t left = tabs[0].rect.left;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t width = tabs[i].rect.right - tabs[i].rect.left;
    tabs[i].truncated = width > share ? 1 : 0;
    const int32_t fitted = std::min(width, share);
    tabs[i].rect.left = left;
    tabs[i].rect.right = left + fitted;
    left += fitted;
  }
}

int32_t EHPropSheet::TabAtPoint(POINT p) {
  for (int32_t i = 0; i < count; ++i) {
    const RECT& r = tabs[i].rect;
    // The right and bottom edges are left out, so a point on the border of two tabs belongs to the
    // right one. A disabled tab is passed over, and a click on it counts as a click on no tab.
    if (tabs[i].enabled && p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return i;
  }
  return -1;
}

// Swaps the windows without touching current, which is the caller's to update. Either index may be
// out of range to leave out that half: RemoveGeneratedPages passes -1 as the old one to show the
// first page and hide nothing. Slots whose page was deleted are skipped.
void EHPropSheet::ShowPage(int32_t oldIndex, int32_t newIndex) {
  if (oldIndex >= 0 && oldIndex < count && tabs[oldIndex].page != nullptr && tabs[oldIndex].page->window != 0)
    ShowWindow(tabs[oldIndex].page->window, SW_HIDE);
  if (newIndex >= 0 && newIndex < count && tabs[newIndex].page != nullptr && tabs[newIndex].page->window != 0) {
    BringWindowToTop(tabs[newIndex].page->window);
    ShowWindow(tabs[newIndex].page->window, SW_SHOW);
  }
}

void EHPropSheet::SelectTabAt(POINT point) {
  const int32_t index = TabAtPoint(point);
  // Set to -1 when the point hits no enabled tab, while current keeps the page that is showing.
  requested = index;
  if (index < 0 || index == current) return;
  ShowPage(current, index);
  current = index;
  InvalidateTabs(1);
  // Editing the interface, the page shown is the template edited.
  if (GetEditUI() && tabs[index].page != nullptr)
    if (auto* item = AsItem(tabs[index].page->tmplt)) item->Activate();
}

// Does the work of a click on the tab and also moves the keyboard focus into the page. The focus
// step runs even when the tab is current already, so ShowVariable has to put the old focus back
// after a rebuild.
void EHPropSheet::ActivateTab(int32_t index) {
  if (index < 0 || index >= count || !tabs[index].enabled) return;
  requested = index;
  if (index != current) {
    ShowPage(current, index);
    current = index;
    InvalidateTabs(1);
  }
  // The page's first control that takes the focus gets it.
  EPropSht* page = tabs[index].page;
  if (page == nullptr || ControlPanel(this) == nullptr) return;
  for (TNode* n = page->firstChild; IsNodeLink(n); n = n->next) {
    auto* element = static_cast<EWindow*>(n);
    if (IsElementObject(element) && IsFocusableControlTag(element->GetTag()) && element->window != 0) {
      SetFocus(element->window);
      return;
    }
  }
}

// Returns the former state, or 0 for an index out of range. Disabling the tab that is showing
// moves the sheet to another page, because a disabled tab cannot stay current while an enabled one
// exists.
int32_t EHPropSheet::SetTabEnabled(int32_t index, int32_t enabled) {
  if (index < 0 || index >= count) return 0;
  const int32_t old = tabs[index].enabled;
  tabs[index].enabled = enabled ? 1 : 0;
  const int32_t before = current;
  if (!enabled && index == current) {
    // The nearest enabled tab, looking left first.
    int32_t next = -1;
    // With five tabs and tab 2 disabled the search tries 1, 3, 0 and then 4. The tab itself is
    // already marked disabled and is not looked at. When none is enabled, the first tab becomes
    // current all the same.
    for (int32_t d = 1; next < 0 && d < count; ++d) {
      if (index - d >= 0 && tabs[index - d].enabled) next = index - d;
      else if (index + d < count && tabs[index + d].enabled) next = index + d;
    }
    current = next >= 0 ? next : 0;
    ShowPage(before, current);
    RaiseCurrentPage();
  }
  InvalidateTabs(current != before ? 1 : 0);
  return old;
}

void EHPropSheet::RaiseCurrentPage() {
  if (current >= 0 && current < count && tabs[current].page != nullptr && tabs[current].page->window != 0)
    BringWindowToTop(tabs[current].page->window);
}

// Mode 0 repaints only the strip with the tabs and one pixel row below it, which holds the top
// line of the frame. Other modes repaint the whole sheet, as is needed when the page showing
// changes.
void EHPropSheet::InvalidateTabs(int32_t mode) {
  if (window == 0) return;
  if (mode == 0) {
    RECT strip{0, 0, GetPageArea().right + 1, GetPageArea().top + 1};
    InvalidateRect(window, &strip, TRUE);
  } else {
    InvalidateRect(window, nullptr, TRUE);
  }
}

void EHPropSheet::DrawFrame(HDC, const RECT&) {}

void EHPropSheet::DrawUnderlay(HDC dc) {
  if (window == 0) return;
  RECT c{};
  GetClientRect(window, &c);
  HPEN highlight = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HGDIOBJ oldPen = SelectObject(dc, highlight);
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  const int32_t top = count > 0 ? kTabHeight : 0;
  // Light lines at the left and top and dark ones at the right make each tab look raised. LineTo
  // does not draw its end point, so the lines meet at the cut corners without overlapping.
  for (int32_t i = 0; i < count; ++i) {
    const RECT& r = tabs[i].rect;
    SelectObject(dc, highlight);
    Line(dc, r.left, r.bottom, r.left, r.top + 2);
    Line(dc, r.left, r.top + 2, r.left + 2, r.top);
    Line(dc, r.left + 2, r.top, r.right - 2, r.top);
    SelectObject(dc, shadow);
    Line(dc, r.right - 2, r.top + 1, r.right - 1, r.top + 2);
    Line(dc, r.right - 1, r.top + 2, r.right - 1, r.bottom);
    std::string text = TabText(tabs[i].page);
    if (tabs[i].truncated) text = FitTabText(dc, text, r.right - r.left - 4);
    RECT t = r;
    SetTextColor(dc, tabs[i].enabled ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_BTNSHADOW));
    DrawText(dc, text.c_str(), -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  // The page frame, open under the current tab.
  const int32_t right = c.right - 1, bottom = c.bottom - 1;
  SelectObject(dc, highlight);
  // The top line is drawn in two pieces that leave a gap the width of the current tab, so tab and
  // page look like one surface. Without a current tab the line runs through.
  if (current >= 0 && current < count) {
    Line(dc, 0, top, tabs[current].rect.left + 1, top);
    Line(dc, tabs[current].rect.right - 1, top, right, top);
  } else {
    Line(dc, 0, top, right, top);
  }
  Line(dc, 0, top, 0, bottom);
  SelectObject(dc, shadow);
  Line(dc, 0, bottom, right + 1, bottom);
  Line(dc, right, top, right, bottom);
  // The old objects go back into the device context before the pens are deleted, because GDI
  // cannot delete a pen that is still selected.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  DeleteObject(highlight);
  DeleteObject(shadow);
}

LRESULT EHPropSheet::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (window != 0 && message == WM_ERASEBKGND) {
    FillControlClient(this, static_cast<HDC>(wParam), background);
    return 1;
  }
  if (window != 0 && message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (dc != 0) {
      RunControlDrawWord(this, dc);
      DrawUnderlay(dc);
      if (GetEditUI()) DrawEditSelection(this, dc);
    }
    EndPaint(window, &paint);
    return 0;
  }
  // The coordinates are narrowed to signed 16 bits because a mouse position can be negative: a low
  // word of 0xFFFF means -1, not 65535. The message still goes on to EEnclos afterwards.
  if (message == WM_LBUTTONUP)
    SelectTabAt(POINT{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)});
  if (message == WM_SIZE) LayoutPages();
  return EEnclos::HandleMessage(message, wParam, lParam);
}

// ---- Pages generated from the data dictionary ----

int32_t EHPropSheet::TextWidth(const char* text) {
  if (text == nullptr || window == 0) return 0;
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  const int32_t width = DcTextWidth(dc, text);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return width;
}

// Chooses the control kind and span for a field and returns 0, or 1 when the field gets no
// control. The stored control type is kept only where it suits the kind of data; otherwise a
// default takes its place. Span 0 means a control without a label, 1 a label and control sharing a
// row, 2 a label in the row above.
int32_t EHPropSheet::MapFieldToControl(DDEntry* field, int32_t* kind, int32_t* span) {
  if (field == nullptr || kind == nullptr || span == nullptr) return 1;
  const int32_t stored = field->GetControlType();
  int32_t k = -1, s = 0;
  switch (field->GetEntryKind()) {
    case kDictReal:
      if (stored == kKindMeasure || stored == kKindGauge || stored == kKindFraction) {
        k = stored;
        s = stored == kKindMeasure ? 1 : 2;
      } else {
        k = kKindReal;
        s = 1;
      }
      break;
    case kDictLong:
      k = stored == kKindCheck ? kKindCheck : kKindInteger;
      s = stored == kKindCheck ? 0 : 1;
      break;
    case kDictVector:
      // A vector that is not stored as a vector control is shown only in the entry layout.
      // Elsewhere k stays -1 and the field is left out.
      if (stored == kKindVector || entryLayout) k = kKindVector, s = 1;
      break;
    case kDictColor: k = kKindColor, s = 1; break;
    case kDictBytes:
      k = stored == kKindStatic ? kKindStatic : kKindEdit;
      s = stored == kKindStatic ? 1 : 2;
      break;
    case kDictBytes5: k = stored == kKindRadio ? kKindRadio : kKindCheck, s = 0; break;
    case kDictBitmap: k = kKindMap, s = 2; break;
    case kDictPrs: k = kKindButton, s = 0; break;
    case kDictTabSheet: k = kKindPage, s = 2; break;
    case kDictEnum: k = kKindCombo, s = 2; break;
    default: break;
  }
  if (k < 0) return 1;
  // The choice is written back because ExchangeValue later switches on the entry's control type.
  // If the two differed, the exchange would expect another control than the one built.
  if (k != stored) field->SetControlType(k);
  if (!wideLayout && s != 0) s = 1;
  *kind = k;
  *span = s;
  return 0;
}

LayoutGrid EHPropSheet::GetLayoutGrid() {
  int32_t b[4] = {};
  if (tmplt != nullptr) tmplt->GetBounds(b);
  const int32_t width = b[2] - b[0] + 1, height = b[3] - b[1] + 1;
  LayoutGrid g;
  // A sheet 440 wide with columns of 200 and gaps of 12 gets (440 - 12) / 212 = 2 columns. A
  // result of 0 still leaves column 0 usable, as PlaceControl checks the count only before moving
  // to the next one.
  g.columns = (width - columnGap) / (columnGap + columnWidth);
  g.column = 0;
  g.x = columnGap;
  g.right = g.x + columnWidth;
  g.y = topMargin;
  // The height is that of the whole sheet, but rows are placed in the page's coordinates, so the
  // tab strip has to come off as well.
  g.bottom = height - bottomMargin - GetTabTextSize("test").cy;
  return g;
}

namespace {

// The kinds PlaceControl can lay out. Pages are not among them, so BuildObjectPages lets them
// through separately. A field mapped to any other kind, such as a gauge, gets no control on a
// generated page.
bool Placeable(int32_t kind) {
  switch (kind) {
    case kKindButton: case kKindCheck: case kKindRadio: case kKindStatic: case kKindEdit: case 5: case kKindReal:
    case kKindCombo: case kKindColor: case kKindFraction: case kKindMeasure: case kKindInteger: case kKindTexMap:
    case kKindMap: case kKindVector:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Computes the rectangles for one field and moves the grid on. A return of 0 means the kind cannot
// be placed or the last column is full; the grid is then unchanged, so the caller can try again on
// a new page.
int32_t EHPropSheet::PlaceControl(int32_t kind, int32_t span, RECT* label, const char* labelText, RECT* control,
                                  LayoutGrid* grid) {
  if (label == nullptr || control == nullptr || grid == nullptr) return 0;
  const int32_t labelW = TextWidth(labelText) + labelGap;
  const int32_t numW = TextWidth("00.000000") + 4;
  // When label and number do not fit side by side the label moves to a row above. With a label of
  // 55 and a number of 60 in a column of 100, 115 is too wide and the span becomes 2.
  if (span == 1 && (kind == kKindStatic || kind == kKindEdit || kind == kKindReal || kind == kKindMeasure ||
                    kind == kKindInteger) && columnWidth < numW + labelW)
    span = 2;
  int32_t rows = span == 2 || span == 3 ? 2 : 1;
  // Previews need the height, and a vector needs the extra rows for its three components: with
  // span 1 it reserves four, one for the name and three for the fields that PlaceField puts below
  // it.
  if (kind == kKindTexMap || kind == kKindMap || kind == kKindVector) rows += 3;
  if (!Placeable(kind)) return 0;
  if (grid->bottom - grid->y < rowHeight * rows) {
    if (grid->column + 1 >= grid->columns) return 0;
    ++grid->column;
    grid->x += columnGap + columnWidth;
    grid->right = grid->x + columnWidth;
    grid->y = topMargin;
  }
  RECT& L = *label;
  RECT& C = *control;
  int32_t taken = 0;
  // Hands out the next row across the full column and counts it. The order of the calls below
  // therefore decides whether the label stands above the control or, for span 3, under it.
  const auto row = [&]() {
    const RECT r{grid->x, grid->y, grid->right, grid->y + rowHeight};
    grid->y += rowHeight + 1;
    ++taken;
    return r;
  };
  if (span == 2) L = row();
  C = row();
  if (span == 1) L = C;
  if (span == 3) L = row();
  // Skips the rows that were reserved but not handed out, then the gap. For a map of span 1 with
  // rows of 18 and a gap of 6, one row has moved y by 19 and this adds 3 * 18 + 7 = 61, or 80 in
  // all, enough for the 64 pixel preview.
  grid->y += rowHeight * (rows - taken) + rowGap + 1;
  switch (kind) {
    case kKindCheck:
      if (!singleColumn) C.left += 5, C.right -= 5;
      break;
    case kKindRadio: C.left += 10, C.right -= 10; break;
    case kKindStatic: case kKindReal: case kKindMeasure: case kKindInteger: case kKindColor:
      if (kind != kKindColor && span != 1) break;
      // In a single column the label is as wide as its text and the number follows it closely: a
      // label from 2 with a width of 50 ends at 52, and the field starts at 54. Otherwise numbers
      // line up at the right edge of the column and the label takes what is left.
      if (singleColumn) {
        L.right = L.left + labelW;
        C.left = L.right + 2;
        C.right = C.left + numW;
      } else {
        C.left = C.right - numW;
        if (span == 1) L.right = C.left - 1;
      }
      break;
    case kKindEdit: case kKindVector:
      if (kind == kKindEdit && span != 1) break;
      C.left = C.left + labelW + 1;
      L.right = C.left - 1;
      break;
    case kKindCombo:
      if (singleColumn) {
        int32_t b[4] = {};
        if (tmplt != nullptr) tmplt->GetBounds(b);
        L.right = L.left + labelW;
        C.left = L.right + columnGap;
        C.right = std::min<int32_t>(C.left + 150, b[2] - b[0] + 1);
      } else if (span == 1) {
        C.left = C.right - labelW;
        L.right = C.left - 1;
      }
      break;
    case kKindFraction:
      if (span != 1) break;
      L.right = L.left + labelW;
      C.left = L.right + 1;
      if (singleColumn) C.right -= columnGap;
      break;
    case kKindTexMap: case kKindMap:
      C.left = C.right - 64;
      C.bottom = C.top + 64;
      if (span == 1) L.right = C.left - 1;
      break;
    default:
      break;
  }
  return 1;
}

// Creates the page's item and its live element and returns the page, or null with nothing left
// behind when the sheet has no tabs, is full or the build fails.
EPropSht* EHPropSheet::AddPage(const char* title) {
  if (!hasTabs || count >= kMaxTabs || tmplt == nullptr) return nullptr;
  Item* page = NewChildItem(tmplt, kKindPage, title != nullptr ? title : "");
  if (page == nullptr) return nullptr;
  SetInclusiveBounds(page, GetPageArea());
  page->shown = 1;
  // Built under this sheet directly: the score's entry control is a sheet that the
  // class table does not list, so the item could not find it as its parent.
  auto* sheetPage = dynamic_cast<EPropSht*>(CreateByTag(kTagEPropSht));
  if (sheetPage == nullptr) {
    page->DeleteTree();
    return nullptr;
  }
  page->liveElements = sheetPage;
  sheetPage->BuildFromTemplate(page, this, this, nullptr);
  // A page that did not become a tab could be neither shown nor found again by
  // RemoveGeneratedPages, so its element is closed and its item deleted here.
  if (sheetPage->tabIndex < 0) {
    page->Close();
    page->DeleteTree();
    return nullptr;
  }
  // The mark RemoveGeneratedPages goes by. Pages that come from the sheet's own description do not
  // carry it and survive a rebuild.
  tabs[sheetPage->tabIndex].generated = 1;
  return sheetPage;
}

// Creates the label and the control for one field as items under the page and opens them. The
// dictionary key goes to the control alone, because it is what makes ExchangeValue treat an
// element as the field's editor.
void EHPropSheet::AddFieldControls(EPropSht* page, int32_t withLabel, const RECT& label, const char* labelText,
                                   int32_t kind, const RECT& control, const int32_t* key) {
  if (page == nullptr || page->tmplt == nullptr) return;
  const std::string text = labelText != nullptr ? labelText : "";
  DDEntry* dictionary = AppDictionary();
  DDEntry* field = dictionary != nullptr && key != nullptr ? dictionary->FindEntryByKey(key) : nullptr;
  if (withLabel) {
    Item* tag = NewChildItem(page->tmplt, kKindStatic, WithColon(text).c_str());
    if (tag == nullptr) return;
    SetInclusiveBounds(tag, label);
    if (field != nullptr && field->GetHelpText() != nullptr) SetItemHelpText(tag, field->GetHelpText());
    Opened(tag);
    // Equal rectangles mean the label is all that is wanted. PlaceField uses this for the name
    // line above the components of a vector.
    if (std::memcmp(&label, &control, sizeof label) == 0) return;
  }
  Item* item = NewChildItem(page->tmplt, kind, text.c_str());
  if (item == nullptr) return;
  SetInclusiveBounds(item, control);
  if (key != nullptr) item->dictKey[0] = key[0], item->dictKey[1] = key[1];
  // Number controls take the field's range; without one, fields take any number and
  // fractions run from 0 to 1.
  if (kind == kKindReal || kind == kKindMeasure || kind == kKindInteger) {
    item->minimum = -DBL_MAX;
    item->maximum = DBL_MAX;
  } else if (kind == kKindFraction) {
    item->minimum = 0;
    item->maximum = 1;
  }
  if (field != nullptr && field->GetTag() == kTagDDLong && kind == kKindInteger) {
    const auto* range = static_cast<const DDLong*>(field);
    // Equal limits mean that the dictionary gives no range, and the defaults set above stay in
    // force. A field with limits 0 and 0 thus still takes any number instead of being held at 0.
    if (range->GetMinimum() != range->GetMaximum()) {
      item->minimum = range->GetMinimum();
      item->maximum = range->GetMaximum();
    }
  } else if (field != nullptr && field->GetTag() == kTagDDReal &&
             (kind == kKindReal || kind == kKindMeasure || kind == kKindFraction)) {
    const auto* range = static_cast<const DDReal*>(field);
    if (range->GetMinimum() != range->GetMaximum()) {
      item->minimum = range->GetMinimum();
      item->maximum = range->GetMaximum();
    }
  }
  // An enumeration lists its values through a menu of the combo box.
  if (kind == kKindCombo && field != nullptr && field->GetTag() == kTagDDEnum) {
    const auto* values = static_cast<const DDEnum*>(field);
    if (auto* menu = AsMenu(NewMenu())) {
      menu->Attach(item, kAttachLast);
      char value[kDictNameSize + 1] = "";
      // The values are numbered from 1 and the first that has no text ends the list. Since they
      // are added in order, menu position 1 stands for the stored value 0, which is the shift
      // ExchangeValue applies.
      for (int32_t v = 1; values->GetItemText(v, value) != 0; ++v) {
        if (MenuItem* entry = AsMenuItem(NewMenuItem())) {
          entry->SetCaption(value);
          entry->Attach(menu, kAttachLast);
        }
      }
    }
  }
  // Opened last, when bounds, key, range and menu are all in place, since the element is built
  // from the item.
  Opened(item);
}

EPropSht* EHPropSheet::NewGeneratedPage(const std::string& title, int32_t* number, LayoutGrid* grid) {
  std::string text = title;
  if (*number > 0) {
    // The first page of a title carries it plain, the next "<title> 2" and so on.
    char numbered[200];
    std::snprintf(numbered, sizeof numbered, "%s %ld", title.c_str(), static_cast<long>(*number + 1));
    text = numbered;
  }
  EPropSht* page = AddPage(text.c_str());
  // A new page starts with an empty grid. If no page could be made the old grid is left alone, and
  // it is up to the caller to stop. The caller also counts number up.
  if (page != nullptr) *grid = GetLayoutGrid();
  return page;
}

// Returns 1 when the field was placed, 0 when it does not fit even an empty page and is skipped,
// and -1 when no further page can be made, on which BuildObjectPages stops.
int32_t EHPropSheet::PlaceField(DDEntry* field, int32_t kind, int32_t span, const std::string& title,
                                int32_t* number, EPropSht** page, LayoutGrid* grid) {
  int32_t key[2] = {};
  field->GetEntryKey(key);
  const std::string name = field->GetEntryName() != nullptr ? field->GetEntryName() : "";
  const std::string shown = kind == kKindCheck || kind == kKindRadio || kind == kKindButton ? name : WithColon(name);
  // In a single column a vector becomes three number fields side by side, so the space is worked
  // out for one number labelled "X: " and the result is then repeated to the right.
  const int32_t placeKind = kind == kKindVector && singleColumn ? kKindReal : kind;
  const std::string placeText = kind == kKindVector && singleColumn ? std::string("X: ") : shown;
  RECT L{}, C{};
  // A full page gives way to a new one; a field that does not fit an empty page is left out.
  for (int32_t attempt = 0;; ++attempt) {
    if (*page != nullptr && PlaceControl(placeKind, span, &L, placeText.c_str(), &C, grid)) break;
    if (attempt > 0 && *page != nullptr) return 0;
    *page = NewGeneratedPage(title, number, grid);
    if (*page == nullptr) return -1;
    ++*number;
  }
  if (kind != kKindVector) {
    AddFieldControls(*page, span != 0, L, name.c_str(), kind, C, key);
    return 1;
  }
  // The letter is counted up from X to Z, and it is more than a label: the three fields share one
  // dictionary key, and ExchangeValue reads the component from the first letter of the control's
  // caption. Changing these captions would make all three edit the first component.
  char axis[] = "X: ";
  if (singleColumn) {
    // One row of three labelled fields side by side.
    const int32_t step = columnGap + (L.right - L.left) + (C.right - C.left) + 1;
    for (int32_t i = 0; i < 3; ++i, ++axis[0]) {
      AddFieldControls(*page, 1, L, axis, kKindReal, C, key);
      L.left += step, L.right += step, C.left += step, C.right += step;
    }
    return 1;
  }
  // The name across, then one indented row per component below it.
  const RECT across{L.left, L.top, C.right, L.bottom};
  AddFieldControls(*page, 1, across, name.c_str(), kKindStatic, across, key);
  const int32_t h = L.bottom - L.top;
  RECT l{L.left + 32, L.top + h + 1, L.right + 32, L.bottom + h + 1};
  RECT c{C.left + 32, C.top + h + 1, C.right, C.bottom + h + 1};
  for (int32_t i = 0; i < 3; ++i, ++axis[0]) {
    AddFieldControls(*page, 1, l, axis, kKindReal, c, key);
    l.top += h, l.bottom += h, c.top += h, c.bottom += h;
  }
  return 1;
}

// Walks through the object's fields in dictionary order and makes pages as they are needed.
// Returns 1 when at least one field was placed; otherwise any pages made are removed again and the
// result is 0.
int32_t EHPropSheet::BuildObjectPages(DDNode* object) {
  if (object == nullptr || !hasTabs) return 0;
  // While this is set the sheet's ChildChanged ignores its controls, so fields that report a
  // change as they are created, still without a value, do not write into the object.
  building = 1;
  int32_t made = 0;
  EPropSht* page = nullptr;
  LayoutGrid grid;
  std::string title;
  int32_t number = 0;
  const int32_t fields = object->CountDictFields();
  const auto shown = [&](DDEntry* field, int32_t* kind, int32_t* span) {
    if (field == nullptr || (field->GetEntryFlags() & kDictFlagDisplay) == 0) return false;
    int32_t key[2] = {};
    field->GetEntryKey(key);
    if (filter != nullptr && !filter->FilterAccepts(object, key)) return false;
    // The mapping comes after the flag and the filter because it may write a control type back to
    // the entry, which a rejected field should not receive.
    return MapFieldToControl(field, kind, span) == 0 && (*kind == kKindPage || Placeable(*kind));
  };
  const auto fieldAt = [&](int32_t i) -> DDEntry* {
    return dynamic_cast<DDEntry*>(object->GetDictField(i));
  };
  for (int32_t i = 1; i <= fields; ++i) {
    DDEntry* field = fieldAt(i);
    int32_t kind = 0, span = 0;
    if (!shown(field, &kind, &span)) continue;
    const std::string name = field->GetEntryName() != nullptr ? field->GetEntryName() : "";
    if (kind == kKindPage) {
      // A tab sheet field starts a page of its own.
      title = name.substr(0, 64);
      number = 0;
      page = NewGeneratedPage(title, &number, &grid);
      if (page == nullptr) break;
      // The page counts as the title's first, so when "Size" fills up the next one is called "Size
      // 2".
      ++number;
      continue;
    }
    // Reached until the first page exists. A field that comes before any tab sheet field names the
    // page itself, except in the object fields mode, where the caption of a template is used.
    if (page == nullptr) {
      std::string wanted = name.substr(0, 64);
      if (filter != nullptr && filter->GetFilterMode() == kFilterObjectFields) {
        // A page of its own only when some field after this one is shown on it too.
        bool more = false;
        // Looks ahead for another field that would be shown. If there is none, this lone field is
        // passed over and no page is made for it.
        for (int32_t j = i + 1; j <= fields && !more; ++j) {
          int32_t k = 0, s = 0;
          more = shown(fieldAt(j), &k, &s);
        }
        if (!more) continue;
        char caption[129] = "";
        if (LnkTmplt* props = FindTemplateByName("ObjProps2")) props->GetCaption(caption);
        wanted = std::string(caption).substr(0, 128);
      }
      if (wanted != title) number = 0;
      title = wanted;
    }
    const int32_t placed = PlaceField(field, kind, span, title, &number, &page, &grid);
    if (placed < 0) break;
    made += placed;
  }
  building = 0;
  if (made > 0) InvalidateTabs(1);
  else RemoveGeneratedPages();
  return made > 0 ? 1 : 0;
}

// A tabbed sheet without any tabs also answers 1, so an empty sheet is not taken for one that has
// only fixed pages.
int32_t EHPropSheet::HasGeneratedTab() const {
  if (!hasTabs) return 0;
  if (count == 0) return 1;
  for (int32_t i = 0; i < count; ++i)
    if (tabs[i].generated) return 1;
  return 0;
}

// Closes the generated pages and moves the remaining tabs together. From P, G, Q with G generated,
// P and Q are left in slots 0 and 1, and the page of Q has its tabIndex changed from 2 to 1. The
// first remaining tab becomes current, or none if the sheet is empty.
void EHPropSheet::RemoveGeneratedPages() {
  if (!hasTabs) return;
  building = 1;
  // Makes ShowVariable take no action on notices that arrive while the pages close, as a rebuild
  // would change the tabs under this loop.
  removing = 1;
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!tabs[i].generated) {
      if (tabs[i].page != nullptr) tabs[i].page->tabIndex = kept;
      tabs[kept++] = tabs[i];
      continue;
    }
    // The item is fetched before the slot is emptied, and the slot is emptied before the page
    // closes, so the page's Delete no longer finds itself there. The live elements are closed
    // first and the items that describe them deleted after.
    Item* page = AsItem(tabs[i].item);
    tabs[i] = SheetTab{};
    if (page != nullptr) {
      CloseTemplateTree(page);
      page->DeleteTree();
    }
  }
  for (int32_t i = kept; i < count; ++i) tabs[i] = SheetTab{};
  count = kept;
  current = requested = count > 0 ? 0 : -1;
  RelayoutTabs();
  FitTabs();
  if (current == 0) ShowPage(-1, 0);
  removing = 0;
  building = 0;
}

// The object comes from the variable the sheet's item is subscribed to. A matrix variable holds no
// object, so the model's current object stands in; CLNK and EHPR variables carry it themselves.
// Other types, and a sheet without a subscription, give null, and ExchangeValue then does nothing.
DDNode* EHPropSheet::ShownObject() const {
  const Item* item = AsItem(tmplt);
  auto* notify = static_cast<Notify*>(GetNotify());
  if (item == nullptr || notify == nullptr || item->subscription < 0) return nullptr;
  const TypeTag type = GetNoteType(notify, static_cast<int16_t>(item->subscription));
  if (type == MakeTag("MATX")) {
    CGModel* model = GetCurrentModel();
    return model != nullptr ? dynamic_cast<DDNode*>(model->currentObject) : nullptr;
  }
  if (type != MakeTag("CLNK") && type != kTagEHPropSheet) return nullptr;
  const auto* note = static_cast<const SheetNote*>(ControlVariable(this, type));
  return note != nullptr ? dynamic_cast<DDNode*>(note->object) : nullptr;
}

// Direction 0 copies the attribute into the control, any other the control into the attribute. An
// attribute the object does not have leaves the control as it is on the way in and is written on
// the way out. Existing values are written only when they differ, so an unchanged field causes no
// redraw. Returns 0 when there is no object or the control does not suit the entry.
int32_t EHPropSheet::ExchangeValue(EWindow* control, DDEntry* entry, int32_t direction) {
  DDNode* object = ShownObject();
  const Item* item = control != nullptr ? AsItem(control->tmplt) : nullptr;
  if (object == nullptr || item == nullptr || entry == nullptr) return 0;
  const int32_t* key = item->dictKey;
  const bool in = direction == 0;
  const TypeTag tag = control->GetTag();
  switch (entry->GetControlType()) {
    case kKindCheck: {
      if (tag != MakeTag("ECHK")) return 0;
      auto* box = static_cast<EControl*>(control);
      int32_t v = 0;
      const int32_t had = object->GetAttribute(key, &v, -1);
      if (in) {
        if (had) box->SetValue(static_cast<int16_t>(v));
      } else if (!had || v != box->GetValue()) {
        v = box->GetValue();
        SheetWriteAttribute(object, key, &v, -1);
      }
      return 1;
    }
    case kKindStatic: case kKindEdit: {
      if (control->window == 0) return 0;
      // Room for 256 characters and the terminator, the same length the comparison below covers.
      char text[257] = "", now[257] = "";
      const int32_t had = object->GetAttribute(key, text, -1);
      if (in) {
        if (had) SetWindowText(control->window, text);
      } else {
        GetWindowText(control->window, now, 257);
        if (!had || std::strncmp(text, now, 256) != 0) SheetWriteAttribute(object, key, now, -1);
      }
      return 1;
    }
    case kKindReal: case kKindVector: {
      auto* field = dynamic_cast<EReal*>(control);
      if (field == nullptr) return 0;
      double v[3] = {};
      const int32_t had = object->GetAttribute(key, v, -1);
      int32_t component = 0;
      if (entry->GetEntryKind() == kDictVector) {
        // The caption names the component: "X: ", "Y: " or "Z: ".
        char caption[kLinkNameSize] = "";
        item->GetCaption(caption);
        if (caption[1] == ':' && caption[0] >= 'X' && caption[0] <= 'Z') component = caption[0] - 'X';
      }
      if (in) {
        if (had) field->SetRealValue(v[component]);
      } else {
        const double typed = field->GetTextValue();
        if (!had || v[component] != typed) {
          // Only one component is replaced in the vector just read: typing 5 into the Y field of
          // (1, 2, 3) writes (1, 5, 3).
          v[component] = typed;
          SheetWriteAttribute(object, key, v, -1);
        }
      }
      return 1;
    }
    case kKindCombo: {
      if (tag != kTagECombo) return 0;
      auto* combo = static_cast<ECombo*>(control);
      int32_t v = 0;
      const int32_t had = object->GetAttribute(key, &v, -1);
      if (in) {
        // The combo box counts its entries from 1 and the attribute from 0, so a stored 0 selects
        // the first entry.
        if (had) SetComboSelection(combo, v + 1);
      } else if (!had || v != GetComboSelection(combo) - 1) {
        v = GetComboSelection(combo) - 1;
        SheetWriteAttribute(object, key, &v, -1);
      }
      return 1;
    }
    case kKindColor: {
      if (tag != kTagEColor) return 0;
      auto* swatch = static_cast<EColor*>(control);
      double v[4] = {};
      const int32_t had = object->GetAttribute(key, v, -1);
      float rgb[3] = {};
      if (in) {
        if (!had) return 1;
        for (int32_t i = 0; i < 3; ++i) rgb[i] = static_cast<float>(v[i]);
        SetColorFromVector(swatch, rgb);
        return 1;
      }
      GetColorAsVector(swatch, rgb);
      // The attribute as a swatch would hold it, to the byte.
      bool differs = !had;
      for (int32_t i = 0; i < 3 && !differs; ++i)
        differs = std::fabs(std::trunc(v[i] * 255.0) / 255.0 - static_cast<double>(rgb[i])) > 1e-05;
      if (differs) {
        for (int32_t i = 0; i < 3; ++i) v[i] = rgb[i];
        SheetWriteAttribute(object, key, v, -1);
      }
      return 1;
    }
    case kKindFraction: {
      if (tag != kTagEFract) return 0;
      auto* fraction = static_cast<EFract*>(control);
      double v = 0;
      const int32_t had = object->GetAttribute(key, &v, -1);
      if (in) {
        if (had) fraction->SetFractionValue(v);
      } else if (!had || v != fraction->GetFractionValue()) {
        v = fraction->GetFractionValue();
        SheetWriteAttribute(object, key, &v, -1);
      }
      return 1;
    }
    case kKindMeasure: case kKindInteger: {
      auto* field = dynamic_cast<EReal*>(control);
      if (field == nullptr) return 0;
      if (entry->GetControlType() == kKindInteger) {
        int32_t v = 0;
        const int32_t had = object->GetAttribute(key, &v, -1);
        if (in) {
          if (had) field->SetRealValue(v);
        } else {
          // The cast drops the fraction towards zero, so 2.9 is stored as 2 and -2.9 as -2.
          const auto typed = static_cast<int32_t>(field->GetTextValue());
          if (!had || typed != v) SheetWriteAttribute(object, key, &typed, -1);
        }
        return 1;
      }
      double v = 0;
      const int32_t had = object->GetAttribute(key, &v, -1);
      if (in) {
        if (had) field->SetRealValue(v);
      } else {
        const double typed = field->GetTextValue();
        if (!had || typed != v) SheetWriteAttribute(object, key, &typed, -1);
      }
      return 1;
    }
    case kKindTexMap: case kKindMap: {
      auto* map = dynamic_cast<ETexMap*>(control);
      if (map == nullptr) return 0;
      // Held as a texture-map variable holds it: the texture kind, then the file name.
      struct {
        int32_t kind;
        char name[kTexMapNameSize];
      } held{}, shown{};
      const int32_t had = object->GetAttribute(key, &held, -1);
      held.name[kTexMapNameSize - 1] = 0;
      if (in) {
        if (had) map->SetTextureMap(held.name, held.kind);
        return 1;
      }
      map->GetTextureMap(&shown.kind, shown.name);
      // A preview without a name (none chosen, or no catalog manager to keep one)
      // leaves the object's texture as it is.
      if (shown.name[0] == 0) return 1;
      if (!had || held.kind != shown.kind || std::strncmp(held.name, shown.name, kTexMapNameSize) != 0)
        SheetWriteAttribute(object, key, &shown, -1);
      return 1;
    }
    // These kinds have no value to exchange here. They count as handled, and the object is not
    // touched.
    case kKindButton: case kKindRadio: case 9: case 12: case kKindGauge:
      return 1;
    default:
      return 0;
  }
}

void EHPropSheet::ExchangeAll(int32_t direction) {
  for (int32_t i = 0; i < count; ++i) {
    EPropSht* page = tabs[i].page;
    if (page == nullptr) continue;
    // Only direct children of a page are visited. Labels and other elements without a dictionary
    // entry drop out at ControlEntry.
    for (TNode* n = page->firstChild; IsNodeLink(n); n = n->next) {
      auto* element = static_cast<EWindow*>(n);
      if (!IsElementObject(element)) continue;
      if (DDEntry* entry = ControlEntry(element)) ExchangeValue(element, entry, direction);
    }
  }
}

void EHPropSheet::StoreAllValues() { ExchangeAll(1); }

// Gives the text of the string variable hooked to the item as its name, or null when there is none
// or it has another type. The pointer leads to the variable's own storage, so writing through it
// changes the variable, and the other subscribers still have to be notified.
char* EHPropSheet::NameVariable() const {
  auto* notify = static_cast<Notify*>(GetNotify());
  const int16_t hook = GetItemNameHook(AsItem(tmplt));
  if (notify == nullptr || hook < 0 || GetNoteType(notify, hook) != MakeTag("STRN")) return nullptr;
  return static_cast<char*>(GetNoteData(notify, hook));
}

void EHPropSheet::PublishObjectName(CObject* object) {
  char* text = NameVariable();
  if (text == nullptr) return;
  char name[kLinkNameSize] = "";
  if (auto* link = dynamic_cast<Link*>(object)) link->GetName(name);
  std::strncpy(text, name, kSheetNameSize - 1);
  text[kSheetNameSize - 1] = 0;
  // Remembering the published text keeps RenameFromNameVariable from taking it for something typed
  // when the next notice arrives.
  std::strcpy(shownName, text);
  NotifyNoteOthers(static_cast<Notify*>(GetNotify()), GetItemNameHook(AsItem(tmplt)));
}

// Tells whether the name variable has changed since it was last shown. True makes ShowVariable
// stop there, since the notice was about the name and not the object, even when there was no
// object to rename.
bool EHPropSheet::RenameFromNameVariable() {
  char* text = NameVariable();
  if (text == nullptr || std::strncmp(text, shownName, kSheetNameSize) == 0) return false;
  std::strncpy(shownName, text, kSheetNameSize - 1);
  shownName[kSheetNameSize - 1] = 0;
  // The object of the sheet's link variable takes the typed name.
  const Item* item = AsItem(tmplt);
  auto* notify = static_cast<Notify*>(GetNotify());
  if (item == nullptr || item->subscription < 0 ||
      GetNoteType(notify, static_cast<int16_t>(item->subscription)) != MakeTag("CLNK"))
    return true;
  const auto* note = static_cast<const SheetNote*>(ControlVariable(this, MakeTag("CLNK")));
  auto* link = note != nullptr ? dynamic_cast<Link*>(note->object) : nullptr;
  if (link == nullptr) return true;
  char name[kLinkNameSize] = "";
  link->GetName(name);
  if (std::strcmp(name, shownName) != 0) link->SetCaption(shownName);
  // The name is read back because the object may not accept the new one. If it still differs from
  // the typed text, the rename was refused.
  link->GetName(name);
  if (std::strcmp(name, shownName) != 0) {
    // Refused: the object's own name goes back to whoever typed.
    MessageBeep(0);
    PublishObjectName(link);
  }
  return true;
}

// Runs when a variable the sheet depends on changes. It first settles a typed name, then turns the
// variable's type and code into one action and carries it out. A notice that arrives while some
// sheet is busy here is dropped.
void EHPropSheet::ShowVariable() {
  auto* notify = static_cast<Notify*>(GetNotify());
  const Item* item = AsItem(tmplt);
  if (gSheetBusy || notify == nullptr || item == nullptr) return;
  RunControlWord(this, kItemNote);
  if (RenameFromNameVariable() || item->subscription < 0) return;
  const TypeTag type = GetNoteType(notify, static_cast<int16_t>(item->subscription));
  enum { kNothing, kRebuild, kClear, kRefresh } action = kNothing;
  if (type == MakeTag("MATX")) {
    // A matrix change shows again on generated pages the current object's values.
    if (ShownObject() == nullptr || !HasGeneratedTab()) return;
    action = kRefresh;
  } else {
    const auto* note = static_cast<const SheetNote*>(ControlVariable(this, type));
    if (note == nullptr) return;
    if (type == MakeTag("CLNK")) {
      // For a CLNK variable 2 clears, 3 rebuilds and 4 refreshes. Code 5 changes no page but still
      // publishes the object's name.
      action = note->code == 2 ? kClear : note->code == 3 ? kRebuild : note->code == 4 ? kRefresh : kNothing;
      if (note->code >= 2 && note->code <= 5) PublishObjectName(note->object);
    } else if (type == kTagEHPropSheet) {
      action = note->code == 1 ? kRebuild : note->code == 2 ? kClear : note->code == 3 ? kRefresh : kNothing;
    }
  }
  if (removing) action = kNothing;
  if (action == kNothing) return;
  gSheetBusy = true;
  // Kept because ActivateTab moves the focus into the page. It is put back only if the window
  // still exists, as the focused control may have been on a page just removed.
  HWND focus = GetFocus();
  if (action == kClear) {
    // Done while the controls still exist, so text typed but not yet reported reaches the object
    // before its pages go.
    StoreAllValues();
    RemoveGeneratedPages();
    RaiseCurrentPage();
    InvalidateTabs(0);
    gSheetBusy = false;
    return;
  }
  if (action == kRebuild) {
    RemoveGeneratedPages();
    BuildObjectPages(ShownObject());
    RaiseCurrentPage();
    InvalidateTabs(1);
    InvalidateTabs(0);
  }
  // Fills the controls after a rebuild as well as on a refresh, since BuildObjectPages creates
  // them without values.
  ExchangeAll(0);
  if (action == kRebuild) {
    if (current >= count) current = 0;
    ActivateTab(current);
    if (focus != 0 && IsWindow(focus)) SetFocus(focus);
  }
  gSheetBusy = false;
}

// A control bound to a dictionary field writes its value into the object, and if that changed
// anything the views are redrawn. Other controls go the ordinary way through EPropSht. With
// updating set for the duration, notices caused by the write do not start a second exchange.
void EHPropSheet::ChildChanged(EWindow* child) {
  if (updating || building || AppDictionary() == nullptr) return;
  DDEntry* entry = ControlEntry(child);
  if (entry == nullptr) {
    EPropSht::ChildChanged(child);
    return;
  }
  updating = 1;
  gSheetWrote = false;
  ExchangeValue(child, entry, 1);
  // The views show the change at once (a box's own words have run before it); the
  // whole window, as an object shown again had no place on it before.
  if (gSheetWrote) {
    RefreshAfterEdit(ShownObject());
    if (CGModel* model = GetCurrentModel()) model->InvalidateWindow();
  }
  gSheetWrote = false;
  NotifyOtherSubscribers(child);
  updating = 0;
}

// ---- The score's entry control ----

TypeTag EEntry::GetTag() const { return kTagEEntry; }

void EEntry::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) {
  EHPropSheet::BuildFromTemplate(item, parentInstance, container, previous);
  // The layout is set after the base class has built the control, which is early enough because
  // the field's page is generated only when SetEntryKey calls ShowVariable.
  columnWidth = 200;
  columnGap = 12;
  topMargin = 2;
  bottomMargin = 2;
  rowHeight = 18;
  rowGap = 6;
  labelGap = 0;
  wideLayout = 0;
  entryLayout = 1;
  singleColumn = 1;
  entryValue.object = nullptr;
  entryValue.state = 0;
  if (auto* notify = static_cast<Notify*>(GetNotify())) {
    entryNote = AddNote(notify, "ScoreEntry", &entryValue, kTagEHPropSheet);
    if (entryNote >= 0) HookUpItemAs(AsItem(item), "ScoreEntry", kTagEHPropSheet);
  }
  lastType = 10;
  if (filter != nullptr) filter->SetFilterMode(kFilterOneKey);
}

// The item is unhooked before the variable it is subscribed to is removed, and the base class
// comes last with the page, the filter and the window.
void EEntry::Delete() {
  if (Item* item = AsItem(tmplt)) UnHookItem(item);
  if (auto* notify = static_cast<Notify*>(GetNotify()); notify != nullptr && entryNote >= 0)
    RemoveNote(notify, entryNote);
  entryNote = -1;
  EHPropSheet::Delete();
}

void EEntry::DrawUnderlay(HDC) {}
// Tabs without size leave the page area starting at the top, so the generated page fills the whole
// control.
SIZE EEntry::GetTabTextSize(const char*) { return SIZE{0, 0}; }
int32_t EEntry::TabAtPoint(POINT) { return -1; }

LayoutGrid EEntry::GetLayoutGrid() {
  int32_t b[4] = {};
  if (tmplt != nullptr) tmplt->GetBounds(b);
  RECT c{};
  if (window != 0) GetClientRect(window, &c);
  LayoutGrid g;
  g.columns = (b[2] - b[0] + 1 - 12) / 162;
  g.column = 0;
  g.x = 2;
  // The first column runs to the right edge of the window instead of ending at columnWidth, which
  // leaves room for the three fields of a vector side by side.
  g.right = c.right;
  g.bottom = c.bottom;
  g.y = topMargin;
  return g;
}

// Writes the value and passes the change up as a plain control would. Unlike the tabbed sheet it
// does not redraw the views itself.
void EEntry::ChildChanged(EWindow* child) {
  if (updating || building) return;
  if (DDEntry* entry = ControlEntry(child)) ExchangeValue(child, entry, 1);
  EControl::ChildChanged(child);
}

// Switches the control to another field or object. The filter takes the key even when the record
// has no object, but the display then stays as it was, as it does for a key the dictionary does
// not know.
void EEntry::SetEntryKey(const EntryKeyRecord& record) {
  const int32_t key[2] = {record.kind, record.id};
  if (filter != nullptr) filter->SetFilterKey(key);
  if (record.object == nullptr) return;
  DDEntry* dictionary = AppDictionary();
  DDEntry* entry = dictionary != nullptr ? dictionary->FindEntryByKey(key) : nullptr;
  if (entry == nullptr) return;
  entryValue.object = record.object;
  if (Item* item = AsItem(tmplt)) item->aux = record.index;
  // The same field as before, perhaps of another object, needs only new values, so state 3 asks
  // ShowVariable for a refresh. Any other field needs other controls, and state 1 asks for a
  // rebuild.
  if (entry->GetEntryKind() == lastType && key[0] == lastKey[0] && key[1] == lastKey[1]) {
    entryValue.state = 3;
  } else {
    lastType = entry->GetEntryKind();
    lastKey[0] = key[0];
    lastKey[1] = key[1];
    entryValue.state = 1;
  }
  ShowVariable();
}
