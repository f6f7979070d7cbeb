#include "ui/EPropSht.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/EPanel.h"
#include "app/Item.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "ui/CFilter.h"
#include "ui/ElementFactory.h"

namespace {

constexpr int32_t kKindPage = 22, kKindSheet = 25;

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

int32_t TextWidth(HDC dc, const std::string& text) {
  SIZE s{};
  GetTextExtentPoint32(dc, text.c_str(), static_cast<int32_t>(text.size()), &s);
  return s.cx;
}

// A truncated tab's text: without spaces, then shortened from the end (a trailing
// digit stays) until it fits.
std::string FitTabText(HDC dc, std::string text, int32_t room) {
  if (TextWidth(dc, text + "  ") <= room || TextWidth(dc, text + " ") <= room) return text;
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  while (text.size() > 1 && TextWidth(dc, text) > room) {
    const bool digit = text.back() >= '0' && text.back() <= '9';
    text.erase(digit && text.size() >= 2 ? text.size() - 2 : text.size() - 1, 1);
  }
  return text;
}

}  // namespace

// ---- Pages ----

TypeTag EPropSht::GetTag() const { return kTagEPropSht; }

void EPropSht::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  tabIndex = -1;
  background = ParentBrush(parentInstance);
  char name[kLinkNameSize] = "";
  GetInterpName(item, name);
  if (!BuildPaintedControl(this, item, parentInstance, previous, 0, name, WS_CHILD | WS_CLIPSIBLINGS)) return;
  // A page of a tabbed sheet is one of its tabs.
  const Item* up = AsItem(static_cast<CObject*>(item->parent));
  if (up != nullptr && up->kind == kKindSheet && GetItemKind(AsItem(item)) == kKindPage && up->liveElements != nullptr &&
      up->liveElements->GetTag() == kTagEHPropSheet)
    tabIndex = static_cast<EHPropSheet*>(up->liveElements)->AddTab(this);
}

LRESULT EPropSht::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == 0) return EEnclos::HandleMessage(message, wParam, lParam);
  if (message == WM_ERASEBKGND) {
    RECT r{};
    GetClientRect(window, &r);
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
  BuildPaintedControl(this, item, parentInstance, previous, 0, name, WS_CHILD | WS_CLIPSIBLINGS);
}

void EHPropSheet::Delete() {
  RunControlWord(this, kItemDispose);
  hasTabs = false;
  count = 0;
  if (filter != nullptr) filter->Delete();
  filter = nullptr;
  ControlTeardown();
}

CFilter* EHPropSheet::GetFilter() const { return filter; }
int32_t EHPropSheet::GetTabCount() const { return hasTabs ? count : -1; }
int32_t EHPropSheet::GetCurrentTab() const { return hasTabs ? current : -1; }
int32_t EHPropSheet::IsTabEnabled(int32_t index) const {
  return index >= 0 && index < count ? tabs[index].enabled : 0;
}

SIZE EHPropSheet::GetTabTextSize(const char* text) {
  std::string counted = text != nullptr ? std::string(text).substr(0, 30) : std::string();
  if (counted.size() < 3) counted.resize(3, ' ');
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  const int32_t width = TextWidth(dc, counted);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return SIZE{width + 10, kTabHeight};
}

RECT EHPropSheet::GetPageArea() {
  int32_t b[4] = {};
  if (tmplt != nullptr) tmplt->GetBounds(b);
  return RECT{0, kTabHeight, b[2] - b[0], b[3] - b[1]};
}

int32_t EHPropSheet::AddTab(EPropSht* page) {
  if (!hasTabs || count >= kMaxTabs || page == nullptr) return -1;
  const int32_t index = count++;
  SheetTab& tab = tabs[index];
  tab = SheetTab{};
  tab.page = page;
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
    if (tabs[i].enabled && p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return i;
  }
  return -1;
}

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
  requested = index;
  if (index < 0 || index == current) return;
  ShowPage(current, index);
  current = index;
  InvalidateTabs(1);
}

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

int32_t EHPropSheet::SetTabEnabled(int32_t index, int32_t enabled) {
  if (index < 0 || index >= count) return 0;
  const int32_t old = tabs[index].enabled;
  tabs[index].enabled = enabled ? 1 : 0;
  const int32_t before = current;
  if (!enabled && index == current) {
    // The nearest enabled tab, looking left first.
    int32_t next = -1;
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
  if (message == WM_LBUTTONUP && !GetEditUI())
    SelectTabAt(POINT{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)});
  return EEnclos::HandleMessage(message, wParam, lParam);
}
