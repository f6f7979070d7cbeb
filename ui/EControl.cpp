/*
 * Gives windows in a panel their common behaviour: creation from a template item, mouse and key
 * handling, focus movement, change reports and the running of the item's event words. Standard
 * controls are made from copies of the system classes whose procedure passes messages to the
 * element's HandleMessage; DefaultHandling hands them on to the system procedure kept in
 * classProc. Painted controls leave classProc unset and draw themselves, as EEnclos does. Mouse
 * state is shared by all controls. Since a word may delete the control that runs it, handlers that
 * go on afterwards hold a KeptObject and test it first.
 */
#include "ui/EControl.h"

#include <cctype>
#include <cstdlib>

#include "app/EPanel.h"
#include "app/UIWordSupport.h"
#include "app/Item.h"
#include "app/MainFrame.h"
#include "app/UIHost.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "core/Notify.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "ui/ElementFactory.h"

namespace {

// One record is enough for all controls, because there is one mouse and at most one window holds
// its capture.
struct ControlState {
  // Set only when ControlMouseDown took the capture itself, so that a capture held by someone else
  // is not released here.
  int32_t capturing = 0;
  int32_t buttonHeld = 0;
  int32_t last[2] = {};
  // Where the button went down; the drag distance is measured from here to the last point.
  int32_t down[2] = {};
  // While set, the mouse words of a press, drag and release are held back; the release clears it.
  int32_t activationClick = 0;
  KeptObject<EWindow> lastChanged;  // reads as null once that control is gone
  int32_t changedCount = 0;
};

ControlState& State() {
  static ControlState state;
  return state;
}

Item* ControlItem(const EWindow* control) { return control ? AsItem(control->tmplt) : nullptr; }

void RunItemWord(EWindow* control, ItemEvent event) {
  if (Item* item = ControlItem(control)) RunEventWord(control, item->eventWords[event]);
}

// The program's superclasses of the standard controls: the element of the window
// sees each message first and hands what it does not take to the system procedure.
struct SuperClass {
  const char* system;
  const char* own;
};
// This table and kSuperProcs are indexed by the same class number, so their entries must stay in
// the same order.
constexpr SuperClass kSuperClasses[kControlClassCount] = {
    {"BUTTON", "ZentoraButton"}, {"EDIT", "ZentoraEdit"}, {"STATIC", "ZentoraStatic"},
    {"COMBOBOX", "ZentoraComboBox"}, {"SCROLLBAR", "ZentoraScrollBar"}, {"LISTBOX", "ZentoraListBox"}};

WNDPROC SystemProc(int32_t cls) {
  WNDCLASS wc;
  return GetClassInfo(0, kSuperClasses[cls].system, &wc) ? wc.lpfnWndProc : nullptr;
}

// Messages sent while CreateWindowEx is still running arrive before the window has been tied to
// its element; they go straight to the system procedure.
template <int32_t Cls>
LRESULT SuperClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (EWindow* element = ElementFromWindow(hwnd)) return element->HandleMessage(message, wParam, lParam);
  WNDPROC system = SystemProc(Cls);
  return system ? CallWindowProc(system, hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
}

constexpr WNDPROC kSuperProcs[kControlClassCount] = {SuperClassProc<0>, SuperClassProc<1>, SuperClassProc<2>,
                                                    SuperClassProc<3>, SuperClassProc<4>, SuperClassProc<5>};

// Registered on first use, and again after the window system was reset.
bool EnsureSuperClass(int32_t cls) {
  WNDCLASS wc;
  if (GetClassInfo(0, kSuperClasses[cls].own, &wc)) return true;
  if (!GetClassInfo(0, kSuperClasses[cls].system, &wc)) return false;
  // The rest of the system's class record is kept, above all its extra window bytes, which the
  // system procedure relies on. Only the procedure, name and instance differ.
  wc.lpfnWndProc = kSuperProcs[cls];
  wc.lpszClassName = kSuperClasses[cls].own;
  wc.hInstance = 0;
  return RegisterClass(&wc) != 0;
}

// Attaching as the last child makes the order of building the order in which the focus walk and
// the mnemonic search meet the controls.
void BindAndAttach(EControl* control, LnkTmplt* item, EWindow* parentInstance, EWindow* previous) {
  InitUIElement(control, item);
  control->nextInstance = previous;
  if (parentInstance) control->Attach(parentInstance, kAttachLast);
}

// The order matters: WindowMade fills the control first, so the Init word finds it ready, and the
// window is shown last. A control without an Item is always shown; otherwise the item's flag
// decides.
void FinishBuild(EControl* control, LnkTmplt* item) {
  control->WindowMade();
  Item* it = AsItem(item);
  if (it) RunEventWord(control, it->eventWords[kItemInit]);
  if (control->window && (!it || it->shown)) ShowWindow(control->window, SW_SHOWNOACTIVATE);
}

// The mouse point of a message: each 16-bit coordinate, 0 when negative.
void RecordMousePoint(EControl* control, LPARAM lParam) {
  // While the mouse is captured a point can lie left of or above the window. For an lParam of
  // 0xFFFB0010, x is 16 and y has its top bit set (-5), so y is recorded as 0.
  const auto x = static_cast<uint16_t>(lParam & 0xFFFF);
  const auto y = static_cast<uint16_t>((lParam >> 16) & 0xFFFF);
  int32_t point[2] = {(x & 0x8000) ? 0 : x, (y & 0x8000) ? 0 : y};
  control->AdjustMousePoint(point);
  State().last[0] = point[0];
  State().last[1] = point[1];
}

// Their clicks come as notifications or from the keyboard as well, so the mouse messages run no
// Click, Double or UnClick word for them.
bool IsButtonKind(TypeTag tag) { return tag == MakeTag("EBUT") || tag == MakeTag("ECHK") || tag == MakeTag("ERAD"); }

bool IsContainerTag(TypeTag tag) {
  return tag == MakeTag("EPAN") || tag == MakeTag("EFLT") || tag == MakeTag("EPRP") || tag == MakeTag("EHPR") ||
         tag == MakeTag("EDVW") || tag == MakeTag("EDOC");
}

bool IsElement(const TNode* node) { return node != nullptr && ObjectDerivesFrom(node, kTagEWindow); }

// The node where a post-order walk of this subtree begins: children come before their parent.
TNode* DeepestFirst(TNode* node) {
  while (IsNodeLink(node->firstChild)) node = node->firstChild;
  return node;
}

TNode* LastChild(const TNode* node) {
  TNode* c = node->firstChild;
  if (!IsNodeLink(c)) return nullptr;
  while (IsNodeLink(c->next)) c = c->next;
  return c;
}

// One step of the post-order walk, forward or backward; null when there is none.
TNode* Step(TNode* node, bool forward) {
  if (forward) {
    if (IsNodeLink(node->next)) return DeepestFirst(node->next);
    return IsElement(node->parent) ? node->parent : nullptr;
  }
  // Backward is the exact reverse of post-order: a node's last child comes first, then the nearest
  // earlier sibling of the node or of an ancestor.
  if (TNode* last = LastChild(node)) return last;
  for (TNode* n = node; n != nullptr; n = IsElement(n->parent) ? n->parent : nullptr) {
    if (IsNodeLink(n->prev) && n->parent != nullptr && n != n->parent->firstChild) return n->prev;
    // Past the first element of a panel the walk reaches the panel, and goes round.
    if (IsElement(n->parent) && IsContainerTag(static_cast<CObject*>(n->parent)->GetTag())) return n->parent;
  }
  return nullptr;
}

}  // namespace

// ---- Shared state ----

int32_t IsControlCapturing() { return State().capturing; }
int32_t IsControlButtonHeld() { return State().buttonHeld; }
// Ends a press before its release arrives. Answers 1 if a button was held, 0 if there was nothing
// to cancel.
int32_t CancelControlButton() {
  ControlState& s = State();
  if (!s.buttonHeld) return 0;
  // Read before the capture is released, since it is the only way here to find the control whose
  // drag must end.
  const HWND held = GetCapture();
  if (auto* control = held != 0 ? dynamic_cast<EControl*>(ElementFromWindow(held)) : nullptr) control->dragging = 0;
  s.buttonHeld = 0;
  if (s.capturing) {
    s.capturing = 0;
    ReleaseCapture();
  }
  return 1;
}
void GetLastMousePoint(int32_t* x, int32_t* y) {
  if (x) *x = State().last[0];
  if (y) *y = State().last[1];
}
void SetLastMousePoint(int32_t x, int32_t y) {
  State().last[0] = x;
  State().last[1] = y;
}
void SetActivationClick(int32_t on) { State().activationClick = on; }
int32_t GetActivationClick() { return State().activationClick; }
EWindow* GetNextItemElement(const EWindow* control) { return control ? control->nextInstance : nullptr; }
void SetNextItemElement(EWindow* control, EWindow* element) {
  if (control) control->nextInstance = element;
}
HBRUSH GetEnclosBrush(const EEnclos* element) { return element ? element->background : 0; }
void ResetControlState() {
  State() = ControlState{};
  SetScriptDrawDC(0);
}

bool BuildStandardControl(EControl* control, LnkTmplt* item, EWindow* parentInstance, EWindow* previous,
                          ControlClass cls, DWORD exStyle, const char* title, DWORD style, int32_t extraHeight) {
  // Done before anything can fail: a false return leaves the control attached to its parent but
  // without a window, so later code must test window.
  BindAndAttach(control, item, parentInstance, previous);
  if (!EnsureSuperClass(cls)) return false;
  int32_t b[4] = {};
  item->GetBounds(b);
  const HWND parent = parentInstance ? parentInstance->window : 0;
  // The right and bottom bounds are inclusive: from 10 to 89 the width is 89 - 10 + 1 = 80. The
  // extra height is for a combo's dropped list.
  const HWND w = CreateWindowEx(exStyle, kSuperClasses[cls].own, title ? title : "", style, b[0], b[1],
                                b[2] - b[0] + 1, b[3] - b[1] + 1 + extraHeight, parent, 0, 0, nullptr);
  if (w == 0) return false;
  // Stored before the window is tied to the control in the next lines. From then on messages reach
  // HandleMessage, which needs this procedure to pass them to the system.
  control->classProc = SystemProc(cls);
  control->window = w;
  SetWindowLong(w, GWL_USERDATA, static_cast<LONG>(RegisterObject(control)));
  // The normal interface font of the font set the item chose (the system's without a
  // main frame).
  const HFONT font = GetUIFont(0, nullptr);
  const HGDIOBJ shown = font != 0 ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT);
  SendMessage(w, WM_SETFONT, static_cast<WPARAM>(shown), 0);
  FinishBuild(control, item);
  return true;
}

// Makes no window and runs no Init word; the caller has to do the rest.
void BindControl(EControl* control, LnkTmplt* item, EWindow* parentInstance, EWindow* previous) {
  BindAndAttach(control, item, parentInstance, previous);
}

// Does not set classProc, and a null classProc is how HandleMessage tells a painted control from a
// standard one. The bounds are inclusive, as in BuildStandardControl.
bool BuildPaintedControl(EControl* control, LnkTmplt* item, EWindow* parentInstance, EWindow* previous,
                         DWORD exStyle, const char* title, DWORD style, bool doubleClicks) {
  BindAndAttach(control, item, parentInstance, previous);
  int32_t b[4] = {};
  item->GetBounds(b);
  if (!CreateElementWindow(control, exStyle, title, style, b[0], b[1], b[2] - b[0] + 1, b[3] - b[1] + 1,
                           parentInstance ? parentInstance->window : 0, doubleClicks))
    return false;
  FinishBuild(control, item);
  return true;
}

TEXTMETRIC InterfaceFontMetrics() {
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  return tm;
}

// Both brushes belong to the system, so the holder must not delete them.
HBRUSH EnclosBackgroundFor(const EWindow* parentInstance) {
  return parentInstance != nullptr && ObjectDerivesFrom(parentInstance, kTagEPanel)
             ? GetSysColorBrush(COLOR_BTNFACE)
             : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

void FillControlClient(const EWindow* control, HDC dc, HBRUSH brush) {
  RECT r{};
  GetClientRect(control->window, &r);
  r.right += 1;
  r.bottom += 1;
  FillRect(dc, &r, brush);
}

void FrameBlack(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  Rectangle(dc, left, top, right, bottom);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
}

void RunControlDrawWord(EWindow* control, HDC dc) {
  if (GetEditUI()) return;
  if (Item* item = ControlItem(control); item != nullptr && item->eventWords[kItemDraw] != 0) {
    // The drawing context is published only while the word runs, so that no later word draws into
    // one that has been released.
    SetScriptDrawDC(dc);
    RunEventWord(control, item->eventWords[kItemDraw]);
    SetScriptDrawDC(0);
  }
}

// The control is recorded before the others are told, so a handler can already ask
// LastChangedControl which one it was.
void ReportChildChanged(EControl* control) {
  if (control == nullptr) return;
  State().lastChanged = control;
  ++State().changedCount;
  control->ChildChanged(control);
}

EWindow* LastChangedControl() { return State().lastChanged.Get(); }
int32_t ChildChangedCount() { return State().changedCount; }

void* ControlVariable(const EWindow* control, TypeTag type) {
  Item* item = ControlItem(control);
  auto* notify = static_cast<Notify*>(GetNotify());
  if (item == nullptr || notify == nullptr || item->subscription < 0) return nullptr;
  const auto index = static_cast<int16_t>(item->subscription);
  // The type is compared before the data is handed out, because callers cast the pointer to that
  // type. Null also stands for no item or no subscription; index 0 is a valid subscription.
  return GetNoteType(notify, index) == type ? GetNoteData(notify, index) : nullptr;
}

void NotifyOtherSubscribers(const EWindow* control) {
  Item* item = ControlItem(control);
  auto* notify = static_cast<Notify*>(GetNotify());
  if (item != nullptr && notify != nullptr && item->subscription >= 0)
    NotifyNoteOthers(notify, static_cast<int16_t>(item->subscription));
}

void RunControlWord(EWindow* control, int32_t event) { RunItemWord(control, static_cast<ItemEvent>(event)); }

void MakePanelFocusItem(EWindow* control, const char* caller) {
  if (EPanel* panel = ControlPanel(control)) {
    if (GetPanelFocusItem(panel) != control) SetPanelFocusItem(panel, control);
    SetGopher(caller, control);
  }
}

// Approximates the distance without a square root: the longer side plus half the shorter. For 6
// and 4 it gives 6 + 2 = 8, where the true length is about 7.2.
int32_t DragLength(int32_t dx, int32_t dy) {
  dx = std::abs(dx);
  dy = std::abs(dy);
  return dy < dx ? dx + (dy >> 1) : (dx >> 1) + dy;
}

// The flags are left, top, right, bottom. Both sides of an axis give 5 and neither gives 4; a
// single side gives 0 or 1 across and 2 or 3 down. Left and right alone, {1, 0, 1, 0}, give 5 and
// 4.
void AnchorCodes(const int32_t* flags, int32_t* hAnchor, int32_t* vAnchor) {
  const bool left = flags[0] != 0, top = flags[1] != 0, right = flags[2] != 0, bottom = flags[3] != 0;
  *hAnchor = left && right ? 5 : left ? 0 : right ? 1 : 4;
  *vAnchor = top && bottom ? 5 : top ? 2 : bottom ? 3 : 4;
}

// Finds the nearest enclosing panel; the climb ends at the first parent that is not an element.
EPanel* ControlPanel(const EWindow* control) {
  for (TNode* n = control ? control->parent : nullptr; IsElement(n); n = n->parent)
    if (ObjectDerivesFrom(n, kTagEPanel)) return static_cast<EPanel*>(n);
  return nullptr;
}

// Moves the focus to the next or previous focusable control and returns it, or null when the walk
// ends or comes back to its start. In a panel with A, B and C, going forward from C reaches the
// panel, which sends the walk to its first node, A; going backward from A leads to C in the same
// way.
EWindow* WalkControlFocus(EWindow* start, bool forward) {
  if (start == nullptr) return nullptr;
  TNode* node = start;
  // The walk is bounded by the tree: every element is passed at most twice.
  for (int32_t guard = 0; guard < 100000; ++guard) {
    TNode* next = Step(node, forward);
    if (next == nullptr || next == start) return nullptr;
    const TypeTag tag = static_cast<CObject*>(next)->GetTag();
    if (IsFocusableControlTag(tag)) {
      auto* found = static_cast<EWindow*>(next);
      if (found->window != 0) SetFocus(found->window);
      if (ObjectDerivesFrom(found, kTagEControl)) static_cast<EControl*>(found)->SelectAllText();
      return found;
    }
    // Reaching its panel, the walk goes round inside it.
    if (IsContainerTag(tag)) {
      TNode* wrapped = forward ? DeepestFirst(next) : LastChild(next);
      // An empty container has nowhere to go round to, and coming back to the start on the next
      // line means there is no other control to focus.
      if (wrapped == nullptr || wrapped == next) return nullptr;
      if (wrapped == start) return nullptr;
      if (IsFocusableControlTag(static_cast<CObject*>(wrapped)->GetTag())) {
        auto* found = static_cast<EWindow*>(wrapped);
        if (found->window != 0) SetFocus(found->window);
        if (ObjectDerivesFrom(found, kTagEControl)) static_cast<EControl*>(found)->SelectAllText();
        return found;
      }
      node = wrapped;
      continue;
    }
    node = next;
  }
  return nullptr;
}

// ---- EControl ----

TypeTag EControl::GetTag() const { return kTagEControl; }

void EControl::Delete() {
  // The Dispose word runs first, while the control still has its window and its place in the tree.
  RunItemWord(this, kItemDispose);
  ControlTeardown();
}

void EControl::ControlTeardown() {
  for (TNode* n = parent; IsElement(n); n = n->parent) {
    if (ObjectDerivesFrom(n, kTagEPanel)) {
      auto* panel = static_cast<EPanel*>(n);
      // Without this the panel would keep pointing at a deleted control. Only the nearest panel is
      // looked at, the same one MakePanelFocusItem sets.
      if (GetPanelFocusItem(panel) == this) SetPanelFocusItem(panel, nullptr);
      break;
    }
  }
  if (GetCapture() == window && window != 0 && State().capturing) {
    ReleaseCapture();
    State().capturing = 0;
  }
  EWindow::Delete();
}

void EControl::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) {
  EWindow::BuildFromTemplate(item, parentInstance, container, previous);
  // The first display of the bound variable has to wait until the window exists.
  if (Item* it = AsItem(item); it != nullptr && it->subscription >= 0 && window != 0) ShowVariable();
}

// The base can't know how a control shows a value, so it only runs the item's Note word; derived
// controls set their own state.
void EControl::ShowVariable() { RunItemWord(this, kItemNote); }

// Answers 1 when the item has a Timer word, which ends the message; otherwise the base decides.
int32_t EControl::DoTimer(UINT_PTR id) {
  if (Item* item = ControlItem(this); item != nullptr && item->eventWords[kItemTimer] != 0) {
    RunEventWord(this, item->eventWords[kItemTimer]);
    return 1;
  }
  return EWindow::DoTimer(id);
}

void EControl::HandleCommand(int32_t command) {
  // In edit mode commands 45 to 53, except 50, act on the template instead of the running control;
  // the rest go up to the parents as usual.
  if (GetEditUI() && command >= 45 && command <= 53 && command != 50) {
    if (tmplt != nullptr) tmplt->EditKey(command);
    return;
  }
  PassCommandUp(this, command);
}

void EControl::UpdateMenuGroup(int32_t) {}

void UpdateElementMenus(CObject* element, int32_t group) {
  if (element != nullptr && ObjectDerivesFrom(element, kTagEControl)) static_cast<EControl*>(element)->UpdateMenuGroup(group);
}

int16_t EControl::GetValue() { return 0; }
void EControl::SetValue(int16_t) {}
void EControl::SetFontId(int32_t id) { fontId = id; }
int32_t EControl::GetFontId() { return fontId; }
void EControl::RunIdleHandler() { RunItemWord(this, kItemIdle); }
void EControl::AdjustMousePoint(int32_t*) {}
void EControl::EnableControl() {
  if (window != 0) EnableWindow(window, TRUE);
}
void EControl::DisableControl() {
  if (window != 0) EnableWindow(window, FALSE);
}
void EControl::SelectAllText() {}

void EControl::XorFrameRect(const int32_t* rect) {
  if (window == 0 || rect == nullptr) return;
  int16_t l = static_cast<int16_t>(rect[0]), t = static_cast<int16_t>(rect[1]);
  int16_t r = static_cast<int16_t>(rect[2]), b = static_cast<int16_t>(rect[3]);
  // The corners may come in any order, as when a frame is pulled up and to the left: {50, 40, 10,
  // 20} is drawn as {10, 20, 50, 40}.
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  HDC dc = GetDC(window);
  if (dc == 0) return;
  HPEN pen = CreatePen(PS_DOT, 1, 0);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // This mode undoes itself: drawing the same rectangle a second time restores the pixels, so a
  // moving frame is erased by repeating its last call.
  const int32_t oldRop = SetROP2(dc, R2_NOTXORPEN);
  // Rectangle leaves out the right and bottom edges, so 1 is added to draw the frame through the
  // given corners.
  Rectangle(dc, l, t, r + 1, b + 1);
  SetROP2(dc, oldRop);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  ReleaseDC(window, dc);
}

void EControl::ControlMouseDown(UINT message, int32_t, int32_t) {
  if (message != WM_LBUTTONDOWN) return;
  ControlState& s = State();
  s.buttonHeld = 1;
  dragging = 0;
  // The system procedure has already seen the press and may have taken the capture; then it is
  // left alone and not marked as taken here.
  if (GetCapture() == 0 && window != 0) {
    SetCapture(window);
    s.capturing = 1;
  }
}

void EControl::ControlMouseUp(UINT message, int32_t, int32_t) {
  ControlState& s = State();
  if (s.buttonHeld && message == WM_LBUTTONUP) {
    if (s.capturing) {
      ReleaseCapture();
      s.capturing = 0;
    }
    s.buttonHeld = 0;
    dragging = 0;
  }
}

void EControl::ControlMouseMove(int32_t, int32_t, WPARAM) {}
void EControl::ControlDoubleClick(UINT, int32_t, int32_t) {}

void EControl::ControlKeyDown(UINT key) {
  // The result is negative while the key is down.
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  if (key == VK_TAB) {
    WalkControlFocus(this, !shift);
  } else if (key == VK_LEFT || key == VK_UP) {
    WalkControlFocus(this, false);
  } else if (key == VK_RIGHT || key == VK_DOWN) {
    WalkControlFocus(this, true);
  }
}

void EControl::ControlFocus() { MakePanelFocusItem(this, "EControl"); }

void EControl::ChildChanged(EWindow* child) {
  // Stops endless calls when reports run in a circle: if A listens to B and B to A, the report
  // returns to A, finds the flag set and ends there.
  if (updating) return;
  updating = 1;
  for (TNode* n = parent; IsElement(n); n = n->parent) {
    if (ObjectDerivesFrom(n, kTagEControl)) {
      static_cast<EControl*>(n)->ChildChanged(child);
      // Only the nearest EControl is told, because it passes the report on to its own parents.
      break;
    }
  }
  if (EControl* listener = changeListener.Get(); listener != nullptr && listener != this) listener->ChildChanged(child);
  updating = 0;
}

LRESULT EControl::DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam) {
  if (classProc != nullptr && window != 0) return CallWindowProc(classProc, window, message, wParam, lParam);
  return EWindow::HandleMessage(message, wParam, lParam);
}

namespace {

// The mask matters because toupper accepts only values of an unsigned char (or EOF).
int32_t UpperKey(uint32_t c) { return std::toupper(static_cast<unsigned char>(c & 0xFF)); }

// The letter after a '&' of the text that equals the key (upper case both).
bool TextHasMnemonic(const char* text, int32_t key) {
  for (const char* p = text; *p != 0; ++p)
    if (*p == '&' && p[1] != 0 && UpperKey(static_cast<unsigned char>(p[1])) == key) return true;
  return false;
}

}  // namespace

// Gives the focus to the control whose caption marks the key with '&' and presses it if it is a
// button or check box. The first match in post-order wins. Answers 1 when the key was used, and 0
// lets the caller pass it on.
int32_t DoMnemonic(EPanel* panel, uint32_t key) {
  if (panel == nullptr) return 0;
  const int32_t wanted = UpperKey(key);
  const TypeTag button = MakeTag("EBUT"), check = MakeTag("ECHK"), radio = MakeTag("ERAD"), label = MakeTag("ESTA");
  EWindow* match = nullptr;
  TNode* n = FirstPostorderNode(panel);
  for (; n != nullptr && n != panel; n = NextPostorderNode(n)) {
    if (!ObjectDerivesFrom(n, kTagEControl)) continue;
    const TypeTag tag = n->GetTag();
    if (tag != button && tag != check && tag != radio && tag != label) continue;
    auto* control = static_cast<EWindow*>(n);
    char text[256] = "";
    if (control->window != 0) GetWindowText(control->window, text, sizeof text);
    if (TextHasMnemonic(text, wanted)) {
      match = control;
      break;
    }
  }
  if (match == nullptr) return 0;
  EWindow* target = match;
  if (match->GetTag() == label) {
    // A label names the field that follows it.
    target = nullptr;
    // The text "&Name" on a label leads to the next node in the walk. If that is neither an EEFR
    // nor a focusable control, there is no target and the key is not used.
    TNode* next = NextPostorderNode(match);
    if (next != nullptr && next != panel && ObjectDerivesFrom(next, kTagEWindow)) {
      const TypeTag tag = next->GetTag();
      if (tag == MakeTag("EEFR") || IsFocusableControlTag(tag)) target = static_cast<EWindow*>(next);
    }
  }
  if (target == nullptr || target->window == 0 || !IsWindowVisible(target->window) ||
      !IsWindowEnabled(target->window))
    return 0;
  KeptObject<EWindow> kept = target;
  SetFocus(target->window);
  // Focus handlers may delete the target; the key still counts as used.
  if (kept.Get() == nullptr) return 1;
  const TypeTag tag = target->GetTag();
  if (tag == button) {
    // BM_SETSTATE only draws the button pressed and released and sends no click, so the word is
    // run directly.
    SendMessage(target->window, BM_SETSTATE, 1, 0);
    SendMessage(target->window, BM_SETSTATE, 0, 0);
    RunItemWord(target, kItemClick);
  } else if (tag == check) {
    auto* box = static_cast<EControl*>(target);
    const int16_t value = box->GetValue();
    SendMessage(target->window, BM_SETSTATE, 1, 0);
    box->SetValue(value != 0 ? 0 : 1);
    if (kept.Get() != nullptr && target->window != 0) SendMessage(target->window, BM_SETSTATE, 0, 0);
    if (kept.Get() != nullptr) RunItemWord(target, kItemClick);
  }
  return 1;
}

LRESULT EControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (GetEditUI()) {
    // Editing: the element base takes the mouse and keys; a standard control still
    // paints itself, under the edit selection.
    if (classProc == nullptr) return EWindow::HandleMessage(message, wParam, lParam);
    // The mouse and editing keys go to the element base, which treats the control as an object to
    // select and move; the right button and other key messages are swallowed so the control does
    // not react.
    switch (message) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_LBUTTONDBLCLK:
      case WM_MOUSEMOVE:
      case WM_KEYDOWN:
      case WM_COMMAND:
      case WM_NCHITTEST:
        return EWindow::HandleMessage(message, wParam, lParam);
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
      case WM_CHAR:
      case WM_KEYUP:
        return 0;
      case WM_ERASEBKGND:
        FillControlClient(this, static_cast<HDC>(wParam), GetSysColorBrush(COLOR_BTNFACE));
        return 1;
      case WM_PAINT: {
        // The control paints first, so that the selection marks lie on top of it.
        const LRESULT result = DefaultHandling(message, wParam, lParam);
        if (HDC dc = GetDC(window)) {
          DrawEditSelection(this, dc);
          ReleaseDC(window, dc);
        }
        return result;
      }
      default:
        return DefaultHandling(message, wParam, lParam);
    }
  }
  ControlState& s = State();
  const TypeTag tag = GetTag();
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      if (IsFocusableControlTag(tag)) MakePanelFocusItem(this, "EControl");
      // The system procedure can notify the program, whose words may delete this control before
      // the call returns.
      KeptObject<EControl> self = this;
      DefaultHandling(message, wParam, lParam);
      if (self.Get() == nullptr) return 0;
      ControlMouseDown(message, 0, 0);
      if (ControlItem(this) != nullptr) {
        RecordMousePoint(this, lParam);
        // The start point for the drag test in WM_MOUSEMOVE.
        s.down[0] = s.last[0];
        s.down[1] = s.last[1];
        if (message == WM_LBUTTONDOWN && !IsButtonKind(tag) && tag != kTagEListbox && !s.activationClick)
          RunItemWord(this, kItemClick);
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      KeptObject<EControl> self = this;
      DefaultHandling(message, wParam, lParam);
      if (self.Get() == nullptr) return 0;
      ControlDoubleClick(message, 0, 0);
      if (ControlItem(this) != nullptr) {
        RecordMousePoint(this, lParam);
        if (!IsButtonKind(tag) && !s.activationClick) RunItemWord(this, kItemDouble);
      }
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      // Read before ControlMouseUp, which clears buttonHeld.
      const bool held = s.buttonHeld && message == WM_LBUTTONUP;
      ControlMouseUp(message, 0, 0);
      // The UnClick word, or the click a button reports, may close the panel and
      // this control with it.
      KeptObject<EControl> self = this;
      if (held && ControlItem(this) != nullptr) {
        RecordMousePoint(this, lParam);
        if (!IsButtonKind(tag) && !s.activationClick) RunItemWord(this, kItemUnClick);
      }
      // The system procedure comes after the UnClick word here, whereas on a press it comes before
      // the Click word.
      if (self.Get() != nullptr) DefaultHandling(message, wParam, lParam);
      s.activationClick = 0;
      return 0;
    }
    case WM_MOUSEMOVE: {
      KeptObject<EControl> self = this;
      DefaultHandling(message, wParam, lParam);
      if (self.Get() == nullptr) return 0;
      ControlMouseMove(0, 0, wParam);
      if (s.buttonHeld && (wParam & MK_LBUTTON) && ControlItem(this) != nullptr) {
        RecordMousePoint(this, lParam);
        // The first Drag word needs a distance greater than kDragThreshold, so a slightly shaky
        // click is no drag; after that each move with the button held runs it, even back near the
        // start.
        if (!dragging) {
          if (DragLength(s.last[0] - s.down[0], s.last[1] - s.down[1]) > kDragThreshold) {
            if (!s.activationClick) RunItemWord(this, kItemDrag);
            dragging = 1;
          }
        } else if (!s.activationClick) {
          RunItemWord(this, kItemDrag);
        }
      }
      // Outside UI-edit mode this shows the control's help on the status line once.
      if (self.Get() != nullptr) EditModeMouseMove(this, 0, 0);
      return 0;
    }
    case WM_KEYDOWN: {
      const auto key = static_cast<UINT>(wParam);
      // These keys never reach the system procedure from here, so a control that needs the arrows
      // itself must take them first, as ECombo does.
      if (key == VK_TAB || key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN) {
        ControlKeyDown(key);
        return 0;
      }
      return DefaultHandling(message, wParam, lParam);
    }
    case WM_SETFOCUS:
      ControlFocus();
      return DefaultHandling(message, wParam, lParam);
    case WM_SYSCHAR:
      // Alt with a letter: the panel's mnemonics first, then the menu bar.
      if (DoMnemonic(ControlPanel(this), static_cast<uint32_t>(wParam)) != 0) return 0;
      return DefaultHandling(message, wParam, lParam);
    case WM_ERASEBKGND:
      // A standard control gets the button face colour behind it; a painted one without its own
      // erase code is left to the element base.
      if (classProc == nullptr) return DefaultHandling(message, wParam, lParam);
      FillControlClient(this, static_cast<HDC>(wParam), GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    case WM_TIMER:
      if (DoTimer(wParam)) return 0;
      return DefaultHandling(message, wParam, lParam);
    case WM_COMMAND:
      // A zero lParam marks a command from a menu or an accelerator; a control's notification
      // carries its window handle there.
      if (lParam == 0) {
        HandleCommand(static_cast<int32_t>(wParam & 0xFFFF));
        return 0;
      }
      return DefaultHandling(message, wParam, lParam);
    default:
      return DefaultHandling(message, wParam, lParam);
  }
}

// ---- EEnclos ----

TypeTag EEnclos::GetTag() const { return kTagEEnclos; }

void EEnclos::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) {
  // Set before the window is created, since painting may start during the build and uses this
  // brush.
  background = EnclosBackgroundFor(parentInstance);
  EWindow::BuildFromTemplate(item, parentInstance, container, previous);
}

void EEnclos::DrawUnderlay(HDC) {}
void EEnclos::DrawOverlay(HDC) {}
void EEnclos::DrawFrame(HDC dc, const RECT& client) { FrameBlack(dc, 0, 0, client.right + 1, client.bottom + 1); }

LRESULT EEnclos::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // A static text on a painted element shows the element's background; on the
  // enclosures that draw around their children its text is laid over what they drew.
  if (message == WM_CTLCOLORSTATIC && window != 0 && background != 0) {
    const TypeTag tag = GetTag();
    if (tag == MakeTag("EGRP") || tag == MakeTag("EDYN") || tag == MakeTag("EIMG") || tag == MakeTag("EPRP") ||
        tag == MakeTag("EHPR") || tag == MakeTag("ESCO"))
      SetBkMode(static_cast<HDC>(wParam), TRANSPARENT);
    // The window that sent the message fills its background with the brush returned here.
    return static_cast<LRESULT>(background);
  }
  if (message == WM_ERASEBKGND && window != 0) {
    FillControlClient(this, static_cast<HDC>(wParam), background);
    return 1;
  }
  if (message != WM_PAINT || window == 0) return EControl::HandleMessage(message, wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc != 0) {
    // Later steps cover earlier ones: the underlay, the item's Draw word, the frame, the edit
    // selection and last the overlay. In edit mode the Draw word is skipped by RunControlDrawWord
    // itself.
    DrawUnderlay(dc);
    RunControlDrawWord(this, dc);
    RECT r{};
    GetClientRect(window, &r);
    DrawFrame(dc, r);
    if (GetEditUI()) DrawEditSelection(this, dc);
    DrawOverlay(dc);
  }
  // Pairs with BeginPaint and must run on each path through here; a missing call would leave the
  // painting unfinished.
  EndPaint(window, &paint);
  return 0;
}
