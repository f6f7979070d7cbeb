/*
 * Fills an owner-drawn list box with the part of an outline that fits in it and turns clicks into
 * change codes for the parent. ShowOutline adds the rows, each entry carrying its outline index as
 * item data. DrawItem paints an entry and stores the area of its triangle in the outline's row.
 * HandleMessage notes where the mouse was pressed, and DoControlNotify compares that point with
 * the stored area to tell a selection from a toggle.
 */
#include "ui/EHierList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/GlobVars.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "ui/COutlineList.h"
#include "ui/HierRow.h"

namespace {

// GetKeyState sets the high bit while the key is down; the low bit is only the toggle state.
bool HierKeyHeld(int32_t vk) { return (GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

int32_t HierListRowHeight() {
  const TEXTMETRIC tm = InterfaceFontMetrics();
  // At least 1, because RecountVisibleRows divides by it.
  return std::max<int32_t>(1, tm.tmHeight + tm.tmExternalLeading);
}

TypeTag EHierList::GetTag() const { return kTagEHierList; }

void EHierList::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  rowHeight = HierListRowHeight();
  // LBS_HASSTRINGS makes the box keep the row texts, which DrawItem reads back with LB_GETTEXT.
  const DWORD style =
      WS_CHILD | WS_BORDER | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS;
  if (!BuildStandardControl(this, item, parentInstance, previous, kControlListBox, 0, "", style)) return;
  SendMessage(window, LB_SETITEMHEIGHT, 0, rowHeight);
  SendMessage(window, LB_RESETCONTENT, 0, 0);
  RecountVisibleRows();
}

void EHierList::RecountVisibleRows() {
  RECT c{};
  if (window != 0) GetClientRect(window, &c);
  const int32_t h = c.bottom;
  // Rounds to the nearest row, so a last row at least half in view counts. With rows of 16, a
  // height of 100 gives 6 and 105 gives 7. Without a window the result is 1.
  visibleRows = h < rowHeight ? 1 : (h + rowHeight / 2) / rowHeight;
}

int16_t EHierList::GetValue() {
  return window != 0 ? static_cast<int16_t>(SendMessage(window, LB_GETCURSEL, 0, 0)) : -1;
}

void EHierList::SetValue(int16_t value) {
  if (window != 0) SendMessage(window, LB_SETCURSEL, static_cast<WPARAM>(value), 0);
}

void EHierList::ShowOutline(COutlineList* shown) {
  outline = shown;
  if (window == 0) return;
  SendMessage(window, LB_RESETCONTENT, 0, 0);
  rowsShown = 0;
  boxPosition = 0;
  if (outline == nullptr) return;
  const int32_t top = std::max(outline->CountShownUpTo(outline->GetTopRow()), 1);
  if (outline->current != nullptr) {
    const int32_t at = CListPosition(outline, outline->current);
    // boxPosition counts from 1 within the box: if the top row is the 5th shown row and the
    // current one the 7th, it is 7 - 5 + 1 = 3. 0 means no current row was found.
    boxPosition = at > 0 ? outline->CountShownUpTo(at) - top + 1 : 0;
  }
  for (int32_t i = outline->GetTopRow(); HierRow* row = outline->RowAt(i); ++i) {
    if (rowsShown >= visibleRows) break;
    if (row->shown == 0) continue;
    char name[kNamedObjectNameSize] = "";
    row->GetName(name);
    const auto at = SendMessage(window, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // Hidden rows are skipped, so the box index and the outline index differ; the item data leads
    // back to the outline row.
    SendMessage(window, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
    ++rowsShown;
  }
  // The box counts from 0, and -1 clears the selection when the current row lies outside the rows
  // added.
  SendMessage(window, LB_SETCURSEL, boxPosition >= 1 && boxPosition <= rowsShown ? boxPosition - 1 : static_cast<WPARAM>(-1), 0);
}

void EHierList::DrawItem(const DRAWITEMSTRUCT& d) {
  if ((d.itemAction & ODA_DRAWENTIRE) == 0) return;
  char text[kNamedObjectNameSize] = "";
  SendMessage(window, LB_GETTEXT, d.itemID, reinterpret_cast<LPARAM>(text));
  char mark = ' ';
  long depth = 0;
  // A row's text begins with a one-character mark and a four-digit depth: +0002Name is a row with
  // a triangle, depth 2 and the text Name.
  if (std::strlen(text) < 5 || std::sscanf(text, "%c%04ld", &mark, &depth) != 2) return;
  depth = std::clamp<long>(depth, 0, 200);
  const char* shownText = text + 5;
  const int32_t half = GetSystemMetrics(SM_CXHSCROLL) / 2;
  const int32_t h = outline != nullptr ? outline->GetHorizontalOffset() - 1 : 0;
  const auto L = static_cast<int32_t>(depth);
  HDC dc = d.hDC;
  RECT item = d.rcItem;
  COLORREF oldColour = GetTextColor(dc);
  if ((d.itemState & ODS_SELECTED) != 0) {
    RECT band{half * (L + 2) - 1 - h, item.top, item.right, item.bottom};
    FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    FillRect(dc, &item, GetSysColorBrush(COLOR_WINDOW));
  }
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  TextOut(dc, (L + 2) * half - h, item.top + 1, shownText, static_cast<int32_t>(std::strlen(shownText)));
  SelectObject(dc, oldFont);
  SetTextColor(dc, oldColour);
  int32_t box[4] = {0, 0, 0, 0};
  if (mark != ' ') {
    const int32_t vs = GetSystemMetrics(SM_CXVSCROLL) / 2;
    // Each depth level indents by half a scroll bar. With half 8, depth 2 and h 0, the triangle
    // spans 16 to 24 and the text starts at 32.
    const int32_t left = std::max(L * half, 4) - h, top = item.top + 2, right = left + half;
    const int32_t g = (2 * vs + 6) / 3;
    POINT p[3];
    if (mark == '+') {
      p[0] = {left, top};
      p[1] = {left + g, top + (right - left) / 2};
      p[2] = {left, top + (right - left)};
    } else {
      p[0] = {left, top};
      p[1] = {right, top};
      p[2] = {(left + right) / 2, top + g};
    }
    HGDIOBJ ob = SelectObject(dc, GetSysColorBrush(COLOR_BTNSHADOW));
    HGDIOBJ op = SelectObject(dc, GetStockObject(BLACK_PEN));
    Polygon(dc, p, 3);
    SelectObject(dc, op);
    SelectObject(dc, ob);
    // The stored area is wider than the triangle by 3 pixels on each side, so a near press counts.
    // Rows without a mark store zeros, which DoControlNotify cannot hit.
    const int32_t grown[4] = {left - 3, top - 1, right + 3, top + vs + 3 + 1};
    std::copy(grown, grown + 4, box);
  }
  if (outline != nullptr)
    if (auto* row = dynamic_cast<HierObjRow*>(outline->RowAt(static_cast<int32_t>(d.itemData)))) row->SetRowRect(box);
}

void EHierList::DoControlNotify(int32_t code) {
  if (GetEditUI() || (code != LBN_SELCHANGE && code != LBN_DBLCLK)) return;
  const int32_t selected = GetValue();
  boxPosition = selected + 1;
  changeCode = kHierRowChosen;
  const bool all = HierKeyHeld(VK_F3);
  if (code == LBN_DBLCLK) {
    changeCode = all ? kHierRowToggledAll : kHierRowToggled;
  } else if (outline != nullptr && selected >= 0) {
    const auto index = static_cast<int32_t>(SendMessage(window, LB_GETITEMDATA, static_cast<WPARAM>(selected), 0));
    if (auto* row = dynamic_cast<HierObjRow*>(outline->RowAt(index))) {
      int32_t r[4] = {};
      row->GetRowRect(r);
      if (r[2] > r[0] && pressX >= r[0] && pressX < r[2] && pressY >= r[1] && pressY < r[3])
        changeCode = all ? kHierRowToggledAll : kHierRowToggled;
    }
  }
  ReportChildChanged(this);
}

LRESULT EHierList::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
    // Where the press fell: on a row's triangle the selection toggles the row.
    pressX = static_cast<int16_t>(lParam & 0xFFFF);
    pressY = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  }
  if (message == WM_SIZE) {
    // The common handling runs first, then the row count is taken from the new client size.
    const LRESULT r = EControl::HandleMessage(message, wParam, lParam);
    RecountVisibleRows();
    return r;
  }
  if (message == WM_KEYDOWN && !GetEditUI()) {
    if (wParam == VK_TAB) {
      ControlKeyDown(VK_TAB);
      return 0;
    }
    return DefaultHandling(message, wParam, lParam);
  }
  return EControl::HandleMessage(message, wParam, lParam);
}
