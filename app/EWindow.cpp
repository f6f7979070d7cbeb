// The element base: binding to templates, event words, highlight and the element
// window procedure.

#include "app/EWindow.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/Item.h"
#include "app/UIHost.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Text.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

namespace {

// One copy serves the whole program, so at most one element is hilited and one drag runs at a
// time. ResetUIElements puts back these defaults.
struct ElementState {
  // Raised by InitUIElement and lowered by DisposeUIElement, so the two must pair up. When it
  // falls to zero the selection goes too.
  uint16_t liveCount = 0;
  bool selectionExists = false;
  std::vector<EWindow*> selection;  // live elements only
  EWindow* hilited = nullptr;
  // The element whose help was shown last; mouse moves over it do not post the help again.
  EWindow* helpElement = nullptr;
  // Grid steps in pixels; 1 turns snapping off on that axis.
  int16_t gridX = 4, gridY = 4;
  bool classRegistered = false;
  // The drag of UI-edit mode: the element's outer rectangle in its parent's client
  // coordinates (right and bottom inclusive), the pointer in the element's client
  // coordinates at the last step, and the resize offsets.
  bool dragging = false;
  bool resizing = false;
  int32_t drag[4] = {};
  int32_t anchorX = 0, anchorY = 0;
  int32_t offsetX = 0, offsetY = 0;
};
ElementState gState;

void Invalidate(EWindow* element) {
  if (element && element->window) InvalidateRect(element->window, nullptr, TRUE);
}

// The list is emptied before any repaint, because UpdateWindow paints at once and
// DrawEditSelection looks the element up in gState.selection. With the list still full, the blue
// outlines would be drawn again.
void EmptySelection() {
  std::vector<EWindow*> old;
  old.swap(gState.selection);
  for (EWindow* e : old) {
    Invalidate(e);
    if (e->window) UpdateWindow(e->window);
  }
}

// Messages that come before CreateElementWindow has stored the object id, or after
// DisposeUIElement has cleared it, find no element and get the default handling.
LRESULT ElementWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  EWindow* element = ElementFromWindow(hwnd);
  if (!element) return DefWindowProc(hwnd, message, wParam, lParam);
  return element->HandleMessage(message, wParam, lParam);
}

bool RegisterElementClass() {
  if (gState.classRegistered) return true;
  WNDCLASS wc;
  wc.lpfnWndProc = ElementWindowProc;
  wc.lpszClassName = kElementWindowClass;
  WNDCLASS existing;
  // A class that exists already counts as success. That matters after ResetUIElements, which
  // clears the flag but leaves the class registered with Windows.
  if (GetClassInfo(0, kElementWindowClass, &existing) || RegisterClass(&wc)) gState.classRegistered = true;
  return gState.classRegistered;
}

// The element class for elements that hear double clicks (other elements get a
// second press instead).
constexpr const char* kDoubleClickElementClass = "ZentoraElementDbl";

// Starts from the registered plain class and changes only the style and name, so both classes
// share ElementWindowProc.
bool RegisterDoubleClickElementClass() {
  WNDCLASS wc;
  if (GetClassInfo(0, kDoubleClickElementClass, &wc)) return true;
  if (!RegisterElementClass() || !GetClassInfo(0, kElementWindowClass, &wc)) return false;
  wc.style |= CS_DBLCLKS;
  wc.lpszClassName = kDoubleClickElementClass;
  wc.hInstance = 0;
  return RegisterClass(&wc) != 0;
}

// The element's outer rectangle in its parent's client coordinates (screen
// coordinates for a top-level window), right and bottom inclusive.
void OuterRect(const EWindow* element, int32_t* r) {
  RECT w{};
  GetWindowRect(element->window, &w);
  POINT corners[2] = {{w.left, w.top}, {w.right, w.bottom}};
  HWND parent = GetParent(element->window);
  // GetParent answers the owner for a popup window, so the WS_CHILD test is needed too; without it
  // an owned popup's rectangle would be turned into its owner's client coordinates.
  if (parent && (GetWindowLong(element->window, GWL_STYLE) & WS_CHILD)) MapWindowPoints(0, parent, corners, 2);
  r[0] = corners[0].x;
  r[1] = corners[0].y;
  // Windows gives right and bottom as exclusive. A window from 10 to 110 becomes 10 to 109, so
  // r[2] - r[0] is the width less one, here 99.
  r[2] = corners[1].x - 1;
  r[3] = corners[1].y - 1;
}

// Goes by way of the screen, and stays in screen coordinates for a window that is not a child, to
// match OuterRect.
void ToParent(const EWindow* element, int32_t* x, int32_t* y) {
  POINT p{*x, *y};
  ClientToScreen(element->window, &p);
  HWND parent = GetParent(element->window);
  if (parent && (GetWindowLong(element->window, GWL_STYLE) & WS_CHILD)) ScreenToClient(parent, &p);
  *x = p.x;
  *y = p.y;
}

bool InResizeBox(const EWindow* element, int32_t x, int32_t y) {
  RECT c{};
  GetClientRect(element->window, &c);
  // In a client area 100 wide, x must be over 87, so the last 12 pixels (88 to 99) count; y must
  // pass the same test.
  return x > c.right - 1 - 12 && y > c.bottom - 1 - 12;
}

// The frame shown while dragging, drawn exclusive-or so that drawing it again
// removes it: on the parent of a child window, else on the screen.
void DrawDragFrame(const EWindow* element, const int32_t* r) {
  HWND parent = GetParent(element->window);
  const bool child = parent && (GetWindowLong(element->window, GWL_STYLE) & WS_CHILD);
  HDC dc = child ? GetDC(parent) : CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  if (!dc) return;
  HPEN pen = CreatePen(PS_INSIDEFRAME, 1, RGB(0, 255, 255));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  const int32_t oldRop = SetROP2(dc, R2_XORPEN);
  // Rectangle leaves out the right and bottom edges, hence the one added to the inclusive corners.
  Rectangle(dc, r[0], r[1], r[2] + 1, r[3] + 1);
  SetROP2(dc, oldRop);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  // The pen can be deleted only once the old one is selected back into the device context.
  DeleteObject(pen);
  // A context from GetDC must be released and one from CreateDC deleted, so the choice made above
  // is repeated here.
  if (child) ReleaseDC(parent, dc);
  else DeleteDC(dc);
}

void MoveDragFrame(const EWindow* element, const int32_t* from, const int32_t* to) {
  // The old frame must be given with exactly the corners it was drawn with, or the exclusive-or
  // leaves traces of it behind.
  DrawDragFrame(element, from);
  DrawDragFrame(element, to);
}

// The size limits lowered so that rounding up to the grid never passes them.
void EditLimits(EWindow* element, int32_t* minW, int32_t* minH, int32_t* maxW, int32_t* maxH) {
  int16_t a = 0, b = 0, c = 0, d = 0;
  // With a maximum of 100 and a grid of 4 the upper limit becomes 97, which RoundUp then takes to
  // 100 and no further.
  element->tmplt->GetSizeLimits(&a, &b, &c, &d);
  *minW = a;
  *minH = b;
  *maxW = c + 1 - gState.gridX;
  *maxH = d + 1 - gState.gridY;
}

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

int32_t RoundUp(int32_t v, int32_t step) {
  if (step <= 1 || v % step == 0) return v;
  // The double remainder keeps negative values rounding upward: with step 4, 13 gives 16 and -3
  // gives 0.
  return v + step - ((v % step) + step) % step;
}

// Sign extension matters while the mouse is captured, since the pointer may be left of or above
// the window: 0xFFF6 must read as -10, not 65526.
int32_t LoWordSigned(LPARAM v) { return static_cast<int16_t>(static_cast<uint32_t>(v) & 0xFFFF); }
int32_t HiWordSigned(LPARAM v) { return static_cast<int16_t>((static_cast<uint32_t>(v) >> 16) & 0xFFFF); }

}  // namespace

TypeTag EWindow::GetTag() const { return kTagEWindow; }

void EWindow::Delete() {
  // Child elements belong to their own templates: each leaves its template's list.
  while (TNode* child = firstChild) child->Delete();
  // A panel or item that takes the commands hands them back as it goes, so the
  // gopher never names a deleted element: to the active document's view when
  // there is one (its menu items would stay grey under the program), else to the
  // program.
  if (GetGopher() == this) {
    EDocumnt* document = GetActiveDocument();
    EDocView* view = document != nullptr ? document->activeView : nullptr;
    // A view that is this element, has it as its focus item or has no window cannot take the
    // commands, and the application gets them.
    if (view != nullptr && view != this && view->focusItem != this && view->window != 0)
      SetViewGopher(view, 1);
    else
      SetGopher("EWindow", GetApp());
  }
  // Comes last because it clears the template and window, which the steps above may still need,
  // and finishes with TNode::Delete.
  DisposeUIElement(this);
}

void EWindow::ShowItemHelp() {
  // Set first, so that EditModeMouseMove sees this element as already served.
  gState.helpElement = this;
  char text[256] = "";
  int32_t topic = 0;
  // Climbs from the template to the nearest ancestor with a nonzero user value and takes that as
  // the help topic. The climb stops at the first parent that is not a link template, leaving topic
  // 0.
  for (TNode* t = tmplt; t && ObjectDerivesFrom(t, kTagLnkTmplt); t = t->parent) {
    topic = static_cast<LnkTmplt*>(t)->GetUserValue();
    if (topic) break;
  }
  if (Item* item = AsItem(tmplt)) GetItemHelpText(item, text);
  SetHelpTopic(topic);
  if (!text[0]) UtlLoadString(kDefaultStatusStringId, text, sizeof text);
  PostStatusText(text);
}

// The word comes from the item or the window template, whichever this element has. With neither,
// the word stays 0 and RunEventWord does nothing.
void EWindow::ShowVariable() {
  if (GetEditUI() || !tmplt) return;
  uint32_t word = 0;
  if (Item* item = AsItem(tmplt)) word = item->eventWords[kItemNote];
  else if (WndTmplt* w = AsWndTmplt(tmplt)) word = w->eventWords[kWinNote];
  RunEventWord(this, word);
}

void EWindow::SetHilite(int32_t on) {
  if (on) {
    EWindow* former = gState.hilited;
    // Set before EmptySelection, which repaints at once and reads the hilited element to choose
    // outlines. Hiliting the same element again keeps the selection; moving the hilite to another
    // empties it.
    gState.hilited = this;
    if (former && former != this) {
      EmptySelection();
      Invalidate(former);
    }
  } else if (gState.hilited == this) {
    gState.hilited = nullptr;
    EmptySelection();
  }
  Invalidate(this);
}

// Binds to the template, joins the parent, makes the window, runs the Init word and only then
// shows the window. If no window can be made it stops early: the element stays bound and attached,
// but its Init word does not run.
void EWindow::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  InitUIElement(this, item);
  nextInstance = previous;
  int32_t bounds[4] = {};
  item->GetBounds(bounds);
  HWND parentWindow = parentInstance ? parentInstance->window : 0;
  if (parentInstance) Attach(parentInstance, kAttachLast);
  char title[kLinkNameSize] = "";
  item->GetCaption(title);
  DWORD style = parentWindow ? WS_CHILD : WS_POPUP;
  // Template bounds are inclusive, so 10 to 109 makes a window 100 wide.
  if (!CreateElementWindow(this, 0, title, style, bounds[0], bounds[1], bounds[2] - bounds[0] + 1,
                           bounds[3] - bounds[1] + 1, parentWindow))
    return;
  Item* it = AsItem(item);
  // The style has no WS_VISIBLE, so the word runs while the window is still hidden and its changes
  // are there when the window first appears.
  if (it) RunEventWord(this, it->eventWords[kItemInit]);
  if (window && (!it || it->shown)) ShowWindow(window, SW_SHOW);
}

LRESULT EWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const int32_t x = LoWordSigned(lParam), y = HiWordSigned(lParam);
  const bool editing = GetEditUI() != 0;
  switch (message) {
    case WM_LBUTTONDOWN:
      if (editing) EditModeMouseDown(this, x, y, wParam);
      else DoMouseDown(x, y, wParam);
      return 0;
    case WM_LBUTTONUP:
      // The dragging test lets a release end the drag even if edit mode was switched off
      // meanwhile; otherwise the frame would stay on the screen and the mouse stay captured.
      if (editing || gState.dragging) EditModeMouseUp(this);
      else DoMouseUp(x, y, wParam);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (editing) EditModeDoubleClick(this);
      else DoDoubleClick(x, y, wParam);
      return 0;
    case WM_MOUSEMOVE:
      // Called in both modes: outside edit mode it shows the element's help instead of dragging.
      EditModeMouseMove(this, x, y);
      return 0;
    case WM_KEYDOWN:
      if (!editing) break;
      EditModeKeyDown(this, static_cast<UINT>(wParam));
      return 0;
    case WM_COMMAND:
      // A child control's notification goes back to the child's own element.
      if (EWindow* child = lParam != 0 ? ElementFromWindow(static_cast<HWND>(lParam)) : nullptr; child && child != this) {
        // The high word of wParam is the control's notification code. The low word, used below, is
        // the command id.
        child->DoControlNotify(static_cast<int32_t>((wParam >> 16) & 0xFFFF));
        return 0;
      }
      HandleCommand(static_cast<int32_t>(wParam & 0xFFFF));
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      // A child scroll bar's request goes back to the bar's own element, as WM_COMMAND does.
      if (EWindow* child = lParam != 0 ? ElementFromWindow(static_cast<HWND>(lParam)) : nullptr; child && child != this)
        return child->HandleMessage(message, wParam, lParam);
      break;
    case WM_CTLCOLOREDIT:
      // An edit field that chooses its own colours answers for itself.
      if (EWindow* child = lParam != 0 ? ElementFromWindow(static_cast<HWND>(lParam)) : nullptr; child && child != this)
        return child->HandleMessage(message, wParam, lParam);
      break;
    case WM_ACTIVATE:
      DoActivate(static_cast<int32_t>(wParam & 0xFFFF));
      return 0;
    case WM_CLOSE:
      // Does not go on to DefWindowProc, which would destroy the window, so closing is left wholly
      // to DoClose. The base version does nothing and the window stays open.
      return DoClose();
    case WM_TIMER:
      if (DoTimer(wParam)) return 0;
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      if (dc) PaintContent(dc, paint.rcPaint);
      // Drawn after the content so that the outline lies on top of it.
      if (dc && editing) DrawEditSelection(this, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_NCHITTEST:
      // With every point reported as client area, presses on a caption or border also arrive as
      // ordinary mouse messages, and the element can be picked and dragged there.
      if (GetEditUI()) return HTCLIENT;
      break;
    default:
      break;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

void EWindow::DoMouseDown(int32_t, int32_t, WPARAM) {}
void EWindow::DoMouseUp(int32_t, int32_t, WPARAM) {}
void EWindow::DoDoubleClick(int32_t, int32_t, WPARAM) {}
void EWindow::HandleCommand(int32_t command) { PassCommandUp(this, command); }
void EWindow::DoActivate(int32_t) {}
int32_t EWindow::DoClose() { return 0; }
int32_t EWindow::DoTimer(UINT_PTR) { return 0; }
void EWindow::DoControlNotify(int32_t) {}
void EWindow::PaintContent(HDC, const RECT&) {}

// ---- UI-edit mode ------------------------------------------------------------------------

void EditModeMouseDown(EWindow* element, int32_t x, int32_t y, WPARAM keys) {
  if (!GetEditUI() || !element || !element->tmplt) return;
  if (keys & MK_SHIFT) {
    // A shift press adds an element to the selection or takes it out again, but only while a
    // different element is hilited.
    if (!gState.selectionExists || !gState.hilited || element == gState.hilited) return;
    auto& sel = gState.selection;
    auto at = std::find(sel.begin(), sel.end(), element);
    if (at != sel.end()) sel.erase(at);
    else sel.push_back(element);
    Invalidate(element);
    return;
  }
  // A press on an element that is not hilited only activates its template; a drag starts with a
  // press on the hilited one.
  if (element != gState.hilited) {
    element->tmplt->Activate();
    return;
  }
  if (gState.dragging) return;
  gState.dragging = true;
  gState.resizing = InResizeBox(element, x, y);
  OuterRect(element, gState.drag);
  gState.anchorX = x;
  gState.anchorY = y;
  if (gState.resizing) {
    int32_t px = x, py = y;
    ToParent(element, &px, &py);
    // Keeps the distance from the pointer to the bottom right corner, so the corner does not jump
    // to the pointer. With the corner at 199 and the pointer at 195 the offset is 4, and moving
    // the pointer to 205 puts the corner at 209.
    gState.offsetX = gState.drag[2] - px;
    gState.offsetY = gState.drag[3] - py;
  }
  DrawDragFrame(element, gState.drag);
  // Capture keeps the moves and the release coming to this window when the pointer leaves it.
  SetCapture(element->window);
}

void EditModeMouseMove(EWindow* element, int32_t x, int32_t y) {
  if (!GetEditUI() || element != gState.hilited || !element->tmplt) {
    // Comparing with helpElement posts the help once on entering an element rather than at every
    // move.
    if (!GetEditUI() && element && element != gState.helpElement) element->ShowItemHelp();
    return;
  }
  if (!gState.dragging) return;
  int32_t* r = gState.drag;
  int32_t before[4];
  std::memcpy(before, r, sizeof before);
  const int16_t gx = gState.gridX, gy = gState.gridY;
  if (gState.resizing) {
    int32_t minW, minH, maxW, maxH;
    EditLimits(element, &minW, &minH, &maxW, &maxH);
    int32_t px = x, py = y;
    ToParent(element, &px, &py);
    int32_t w = Clamp(px + gState.offsetX - r[0], minW, maxW);
    int32_t h = Clamp(py + gState.offsetY - r[1], minH, maxH);
    if (gx > 1 || gy > 1) {
      w = RoundUp(w, gx);
      h = RoundUp(h, gy);
    }
    // The frame is redrawn only when the snapped size has changed, which avoids flicker on moves
    // within one grid step.
    if (w != r[2] - r[0] || h != r[3] - r[1]) {
      r[2] = r[0] + w;
      r[3] = r[1] + h;
      MoveDragFrame(element, before, r);
    }
    return;
  }
  int32_t left = r[0] + x - gState.anchorX, top = r[1] + y - gState.anchorY;
  if (gx > 1 || gy > 1) {
    // The remainder has the sign of left, so this snaps towards zero: with a grid of 4, 15 gives
    // 12 and -5 gives -4.
    left -= left % gx;
    top -= top % gy;
  }
  const int32_t dx = left - r[0], dy = top - r[1];
  if (dx || dy) {
    // The window itself stays put during the drag, so the anchor moves with the frame, and by the
    // snapped distance only, so leftover pixels count later. With grid 4, left 8 and anchor 5, a
    // pointer at 12 gives 15, snapped to 12, and the anchor becomes 9; a pointer at 13 then gives
    // 16.
    gState.anchorX += dx;
    gState.anchorY += dy;
    r[0] += dx;
    r[2] += dx;
    r[1] += dy;
    r[3] += dy;
    MoveDragFrame(element, before, r);
  }
}

void EditModeMouseUp(EWindow* element) {
  if (!gState.dragging || !element) return;
  gState.dragging = gState.resizing = false;
  gState.offsetX = gState.offsetY = 0;
  // Drawing the frame once more removes it. This must happen before SetBounds changes what lies
  // beneath.
  DrawDragFrame(element, gState.drag);
  ReleaseCapture();
  if (element->tmplt) element->tmplt->SetBounds(gState.drag, 1, 1);
}

void EditModeDoubleClick(EWindow* element) {
  if (GetEditUI() && element && element->tmplt) element->tmplt->Edit();
}

// Arrow keys move the element by one grid step, or one pixel without a grid; with Shift they
// change its size. Each press goes straight to the template's SetBounds, with no frame drawn.
void EditModeKeyDown(EWindow* element, UINT key) {
  if (!GetEditUI() || !element || !element->tmplt) return;
  int32_t sx = 0, sy = 0;
  switch (key) {
    case VK_LEFT: sx = -1; break;
    case VK_UP: sy = -1; break;
    case VK_RIGHT: sx = 1; break;
    case VK_DOWN: sy = 1; break;
    default: return;  // swallowed
  }
  const int16_t gx = gState.gridX, gy = gState.gridY;
  if (gx > 1) sx *= gx;
  if (gy > 1) sy *= gy;
  int32_t r[4];
  OuterRect(element, r);
  if (GetKeyState(VK_SHIFT) < 0) {
    int32_t minW, minH, maxW, maxH;
    EditLimits(element, &minW, &minH, &maxW, &maxH);
    // An element off the grid lands on it at the first press: with grid 4, an extent of 97 shrinks
    // to 93 and is rounded up to 96.
    int32_t w = Clamp(r[2] - r[0] + sx, minW, maxW), h = Clamp(r[3] - r[1] + sy, minH, maxH);
    if (gx > 1 || gy > 1) {
      w = RoundUp(w, gx);
      h = RoundUp(h, gy);
    }
    r[2] = r[0] + w;
    r[3] = r[1] + h;
  } else {
    int32_t left = r[0] + sx, top = r[1] + sy;
    if (gx > 1 || gy > 1) {
      left -= left % gx;
      top -= top % gy;
    }
    // Right and bottom are shifted by the snapped distance to keep the size, so they must be
    // worked out before r[0] and r[1] are overwritten.
    r[2] += left - r[0];
    r[3] += top - r[1];
    r[0] = left;
    r[1] = top;
  }
  element->tmplt->SetBounds(r, 1, 1);
}

bool IsEditDragging() { return gState.dragging; }

void DrawEditSelection(EWindow* element, HDC dc) {
  if (!GetEditUI() || !element || !element->window) return;
  const bool hilited = element == gState.hilited;
  if (!hilited && !IsInEditSelection(element)) return;
  RECT c{};
  GetClientRect(element->window, &c);
  const int32_t right = c.right - 1, bottom = c.bottom - 1;
  // Red marks the hilited element and blue the others in the selection.
  HPEN pen = CreatePen(PS_INSIDEFRAME, GetSystemMetrics(SM_CXBORDER), hilited ? RGB(255, 0, 0) : RGB(0, 0, 255));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, 0, 0, right + 1, bottom + 1);
  // The square in the corner shows where InResizeBox takes a press as a resize.
  if (hilited) Rectangle(dc, right - 12, bottom - 12, right + 1, bottom + 1);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

void SetEditGrid(int16_t x, int16_t y) {
  // If either step is out of range both are refused, so (8, 0) leaves the old grid whole.
  if (x >= 1 && x <= 256 && y >= 1 && y <= 256) {
    gState.gridX = x;
    gState.gridY = y;
  }
}

// ---- Functions --------------------------------------------------------------------------

void InitUIElement(EWindow* element, LnkTmplt* tmplt) {
  element->data = 0;
  element->tmplt = tmplt;
  ++gState.liveCount;
  if (!gState.selectionExists) {
    gState.selectionExists = true;
    gState.selection.clear();
  }
}

// Takes the element out of the shared state and its template's list first, then destroys the
// window, then hands the node to TNode::Delete.
void DisposeUIElement(EWindow* element) {
  if (gState.hilited == element) gState.hilited = nullptr;
  if (gState.helpElement == element) gState.helpElement = nullptr;
  auto& sel = gState.selection;
  sel.erase(std::remove(sel.begin(), sel.end(), element), sel.end());
  if (element->tmplt) element->tmplt->RemoveInstance(element);
  // An element with neither template nor window does not lower the count.
  if (element->tmplt || element->window) {
    if (gState.liveCount <= 1) {
      gState.liveCount = 0;
      gState.selectionExists = false;
      gState.selection.clear();
    } else {
      --gState.liveCount;
    }
  }
  element->tmplt = nullptr;
  if (element->window) {
    HWND w = element->window;
    // Both links are cut before DestroyWindow, so messages sent during the destruction no longer
    // reach the element.
    element->window = 0;
    SetWindowLong(w, GWL_USERDATA, 0);
    // The window may be gone already, for instance when Windows destroyed it along with its parent
    // window.
    if (IsWindow(w)) DestroyWindow(w);
  }
  element->TNode::Delete();
}

LnkTmplt* GetElementTemplate(const EWindow* element) { return element ? element->tmplt : nullptr; }
int32_t GetElementData(const EWindow* element) { return element ? element->data : 0; }
void SetElementData(EWindow* element, int32_t value) {
  if (element) element->data = value;
}

void RunEventWord(EWindow* element, uint32_t word) {
  // Event words do not run in edit mode, and word 0 means there is none to run.
  if (!element || !element->tmplt || word == 0 || GetEditUI()) return;
  LnkTmplt* t = element->tmplt;
  // A user pane inside a document view makes its view the current one first.
  if (element->GetTag() == MakeTag("EUSR") && element->parent &&
      ObjectDerivesFrom(element->parent, MakeTag("EDVW"))) {
    auto* view = static_cast<EWindow*>(element->parent);
    if (view->tmplt && view->tmplt->GetFirstInstance() != view) view->tmplt->MoveInstanceFirst(view);
  }
  // RunItemHandler is given only the template, so the element must be moved to the front of the
  // instances before the call to mark which one the word runs for.
  t->MoveInstanceFirst(element);
  RunItemHandler(t, word);
}

// Answers 0 on failure and leaves element->window as it was. The class is registered on first use.
HWND CreateElementWindow(EWindow* element, DWORD exStyle, const char* title, DWORD style, int32_t x, int32_t y,
                         int32_t width, int32_t height, HWND parent, bool doubleClicks) {
  if (doubleClicks ? !RegisterDoubleClickElementClass() : !RegisterElementClass()) return 0;
  HWND w = CreateWindowEx(exStyle, doubleClicks ? kDoubleClickElementClass : kElementWindowClass, title ? title : "", style, x, y, width, height, parent, 0,
                          0, nullptr);
  if (!w) return 0;
  element->window = w;
  // The window holds a registry id rather than a pointer, which ElementFromWindow looks up again
  // for each message.
  SetWindowLong(w, GWL_USERDATA, static_cast<LONG>(RegisterObject(element)));
  return w;
}

EWindow* ElementFromWindow(HWND window) {
  if (!window || !IsWindow(window)) return nullptr;
  auto id = static_cast<ObjectId>(GetWindowLong(window, GWL_USERDATA));
  auto* object = id ? static_cast<CObject*>(ObjectFromId(id)) : nullptr;
  if (!IsElementObject(object)) return nullptr;
  auto* element = static_cast<EWindow*>(object);
  // The element must name the same window in return, so user data that happens to match another
  // object's id is not taken for this window's element.
  return element->window == window ? element : nullptr;
}

bool IsElementObject(const CObject* object) {
  if (object == nullptr || !ValidObjectPtr(object)) return false;
  // List box elements are accepted by their exact tag, besides whatever derives from EWindow.
  return ObjectDerivesFrom(object, kTagEWindow) || object->GetTag() == kTagListBoxElement;
}

int32_t GetLiveElementCount() { return gState.liveCount; }
EWindow* GetHilitedElement() { return gState.hilited; }
int32_t GetEditSelectionCount() { return static_cast<int32_t>(gState.selection.size()); }
EWindow* GetEditSelectionAt(int32_t index) {
  if (index < 0 || index >= GetEditSelectionCount()) return nullptr;
  return gState.selection[static_cast<size_t>(index)];
}
bool IsInEditSelection(const EWindow* element) {
  return std::find(gState.selection.begin(), gState.selection.end(), element) != gState.selection.end();
}
void GetEditGrid(int16_t* x, int16_t* y) {
  *x = gState.gridX;
  *y = gState.gridY;
}
// Only forgets the state; it does not delete elements or destroy their windows.
void ResetUIElements() { gState = ElementState{}; }
