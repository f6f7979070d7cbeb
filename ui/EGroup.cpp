/*
 * Draws a group box as an etched frame with an optional title set into its top line. DrawFrame
 * lowers that line by half a text height, and DrawOverlay blanks a stretch of it and writes the
 * caption there, so the overlay has to come after the frame.
 */
#include "ui/EGroup.h"

#include <cstring>

#include "app/Item.h"
#include "core/GlobVars.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

namespace {

// An element whose template is not an Item gets no title.
bool ShowsTitle(const EWindow* group) {
  const Item* item = AsItem(group->tmplt);
  return item != nullptr && item->showsTitle != 0;
}

}  // namespace

TypeTag EGroup::GetTag() const { return kTagEGroup; }

void EGroup::DrawOverlay(HDC dc) {
  if (!ShowsTitle(this) || window == 0) return;
  char title[kLinkNameSize] = "";
  tmplt->GetCaption(title);
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SIZE a{}, text{};
  GetTextExtentPoint32(dc, "A", 1, &a);
  GetTextExtentPoint32(dc, title, static_cast<int32_t>(std::strlen(title)), &text);
  RECT r{};
  GetClientRect(window, &r);
  // With "A" 8 wide and a title of 40 by 16, the box runs from 8 to 56 and is 24 high; the text
  // then starts at 12, leaving a margin on both sides.
  RECT box{r.left + a.cx, r.top, r.left + 2 * a.cx + text.cx, r.top + text.cy * 3 / 2};
  RECT fill{box.left, box.top, box.right + 1, box.bottom + 1};
  FillRect(dc, &fill, background);
  box.left += a.cx / 2;
  box.right += a.cx / 2;
  SetBkMode(dc, TRANSPARENT);
  DrawText(dc, title, -1, &box, DT_SINGLELINE);
  SelectObject(dc, oldFont);
}

void EGroup::DrawFrame(HDC dc, const RECT& client) {
  RECT r = client;
  if (ShowsTitle(this)) {
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE test{};
    GetTextExtentPoint32(dc, "Test", 4, &test);
    SelectObject(dc, oldFont);
    r.top += test.cy / 2;
  }
  // The etched frame: a shadow rectangle with a highlight line inside its top and
  // left and outside its bottom and right.
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HPEN highlight = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  // The empty brush keeps Rectangle from painting over the inside.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, shadow);
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, highlight);
  MoveToEx(dc, r.left + 1, r.bottom - 2, nullptr);
  LineTo(dc, r.left + 1, r.top + 1);
  LineTo(dc, r.right - 1, r.top + 1);
  // These lines lie on r.bottom and r.right, one pixel beyond the shadow rectangle.
  MoveToEx(dc, r.left, r.bottom, nullptr);
  LineTo(dc, r.right, r.bottom);
  LineTo(dc, r.right, r.top - 1);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(shadow);
  DeleteObject(highlight);
}
