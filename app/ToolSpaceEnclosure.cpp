/*
 * Builds a child panel over an in-memory window template with two items, colours its face, and
 * takes the template down with the panel. Creation runs template, panel, window, then items,
 * because the items attach to the template and the tool space item is opened once the window
 * exists. Deletion closes that item before the panel and leaves the template for last. A flag on
 * the panel decides whether frame painting reaches EPanel, and changing it makes Windows redraw
 * the frame.
 */
#include "app/ToolSpaceEnclosure.h"

#include "app/Item.h"
#include "app/MainFrame.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/Text.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

namespace {

Item* MakeItem(WndTmplt* parent, int32_t kind, const char* name, const int32_t* bounds) {
  Item* item = AsItem(CreateByTag(kTagItem));
  if (item == nullptr) return nullptr;
  item->Attach(parent, kAttachLast);
  SetItemKind(item, kind);
  SetInterpName(item, name);
  item->SetName(name);
  item->SetCaption(name);
  item->SetBounds(bounds, 0, 0);
  item->anchors[0] = item->anchors[2] = item->anchors[3] = 1;
  item->anchors[1] = 0;
  char help[256] = "";
  UtlLoadString(kToolSpaceHelpStringId, help, sizeof help);
  SetItemHelpText(item, help);
  return item;
}

}  // namespace

TypeTag ToolSpaceEnclosure::GetTag() const { return kTagToolSpaceEnclosure; }

void ToolSpaceEnclosure::Delete() {
  if (toolSpaceItem != nullptr) toolSpaceItem->Close();
  WndTmplt* t = windowTemplate;
  // Members are cleared and the template is kept in a local, so nothing of this object is read
  // after EPanel::Delete.
  windowTemplate = nullptr;
  toolSpaceItem = editItem = nullptr;
  EPanel::Delete();
  // The template forgets its instance first.
  if (t != nullptr) {
    t->liveWindows = nullptr;
    t->DeleteTree();
  }
}

LRESULT ToolSpaceEnclosure::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT r{};
      GetClientRect(window, &r);
      FillRect(static_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty BeginPaint and EndPaint pair validates the update region; without it Windows
      // would keep sending WM_PAINT.
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_NCPAINT:
      if (drawsFrame == 0) return 0;
      return EPanel::HandleMessage(message, wParam, lParam);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      // The strip's controls are drawn on its face.
      if (GetDesktop() == nullptr) return EPanel::HandleMessage(message, wParam, lParam);
      SetBkMode(static_cast<HDC>(wParam), TRANSPARENT);
      // Windows fills the control's background with the returned brush.
      return static_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
      if (GetDesktop() == nullptr) return EPanel::HandleMessage(message, wParam, lParam);
      return 0;
    default:
      return EPanel::HandleMessage(message, wParam, lParam);
  }
}

ToolSpaceEnclosure* CreateToolSpaceEnclosure(HWND parent, const RECT& bounds) {
  auto* t = dynamic_cast<WndTmplt*>(CreateByTag(kTagWndTmplt));
  if (t == nullptr) return nullptr;
  auto* e = CObject::New<ToolSpaceEnclosure>();
  if (e == nullptr) {
    // The panel does not hold the template yet, so it is deleted here; later failures go through
    // e->Delete().
    t->DeleteTree();
    return nullptr;
  }
  e->windowTemplate = t;
  e->toolPanel = 0;
  InitUIElement(e, t);
  if (CreateElementWindow(e, WS_EX_LEFT, "ToolSpaceEnclosure", WS_CHILD | WS_VISIBLE, bounds.left, bounds.top,
                          bounds.right - bounds.left, bounds.bottom - bounds.top, parent) == 0) {
    e->Delete();
    return nullptr;
  }
  t->liveWindows = e;
  // Right and bottom are one less than the size: a strip 600 by 30 gives {0, 0, 599, 29}.
  const int32_t client[4] = {0, 0, bounds.right - bounds.left - 1, bounds.bottom - bounds.top - 1};
  e->toolSpaceItem = MakeItem(t, kToolSpaceItemKind, "ToolSpace", client);
  const int32_t edit[4] = {0, 0, 150, 17};
  e->editItem = MakeItem(t, 11, "CADEditControl", edit);
  if (e->toolSpaceItem != nullptr) e->toolSpaceItem->Open();
  return e;
}

void SetEnclosureDrawsFrame(int32_t flag) {
  auto* enclosure = dynamic_cast<ToolSpaceEnclosure*>(GetToolSpaceEnclosure());
  if (enclosure == nullptr) return;
  enclosure->drawsFrame = flag != 0 ? 1 : 0;
  // SWP_FRAMECHANGED makes Windows recalculate the frame, so a new flag shows without a move or
  // resize.
  if (enclosure->window != 0)
    SetWindowPos(enclosure->window, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                                                       SWP_FRAMECHANGED);
}
