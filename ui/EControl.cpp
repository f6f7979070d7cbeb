#include "ui/EControl.h"

#include <cstdlib>

#include "app/EPanel.h"
#include "app/Item.h"
#include "app/UIHost.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "ui/ElementFactory.h"

namespace {

struct ControlState {
  int32_t capturing = 0;
  int32_t buttonHeld = 0;
  int32_t last[2] = {};
  int32_t down[2] = {};
  HDC scriptDC = 0;
  int32_t activationClick = 0;
};

ControlState& State() {
  static ControlState state;
  return state;
}

Item* ControlItem(const EWindow* control) { return control ? AsItem(control->tmplt) : nullptr; }

void RunItemWord(EWindow* control, ItemEvent event) {
  if (Item* item = ControlItem(control)) RunEventWord(control, item->eventWords[event]);
}

// The mouse point of a message: each 16-bit coordinate, 0 when negative.
void RecordMousePoint(EControl* control, LPARAM lParam) {
  const auto x = static_cast<uint16_t>(lParam & 0xFFFF);
  const auto y = static_cast<uint16_t>((lParam >> 16) & 0xFFFF);
  int32_t point[2] = {(x & 0x8000) ? 0 : x, (y & 0x8000) ? 0 : y};
  control->AdjustMousePoint(point);
  State().last[0] = point[0];
  State().last[1] = point[1];
}

bool IsButtonKind(TypeTag tag) { return tag == MakeTag("EBUT") || tag == MakeTag("ECHK") || tag == MakeTag("ERAD"); }

bool IsContainerTag(TypeTag tag) {
  return tag == MakeTag("EPAN") || tag == MakeTag("EFLT") || tag == MakeTag("EPRP") || tag == MakeTag("EHPR") ||
         tag == MakeTag("EDVW") || tag == MakeTag("EDOC");
}

bool IsElement(const TNode* node) { return node != nullptr && ObjectDerivesFrom(node, kTagEWindow); }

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
void GetLastMousePoint(int32_t* x, int32_t* y) {
  if (x) *x = State().last[0];
  if (y) *y = State().last[1];
}
void SetLastMousePoint(int32_t x, int32_t y) {
  State().last[0] = x;
  State().last[1] = y;
}
HDC GetScriptDrawDC() { return State().scriptDC; }
void SetScriptDrawDC(HDC dc) { State().scriptDC = dc; }
void SetActivationClick(int32_t on) { State().activationClick = on; }
int32_t GetActivationClick() { return State().activationClick; }
EWindow* GetNextItemElement(const EWindow* control) { return control ? control->nextInstance : nullptr; }
void SetNextItemElement(EWindow* control, EWindow* element) {
  if (control) control->nextInstance = element;
}
HBRUSH GetEnclosBrush(const EEnclos* element) { return element ? element->background : 0; }
void ResetControlState() { State() = ControlState{}; }

int32_t DragLength(int32_t dx, int32_t dy) {
  dx = std::abs(dx);
  dy = std::abs(dy);
  return dy < dx ? dx + (dy >> 1) : (dx >> 1) + dy;
}

void AnchorCodes(const int32_t* flags, int32_t* hAnchor, int32_t* vAnchor) {
  const bool left = flags[0] != 0, top = flags[1] != 0, right = flags[2] != 0, bottom = flags[3] != 0;
  *hAnchor = left && right ? 5 : left ? 0 : right ? 1 : 4;
  *vAnchor = top && bottom ? 5 : top ? 2 : bottom ? 3 : 4;
}

EPanel* ControlPanel(const EWindow* control) {
  for (TNode* n = control ? control->parent : nullptr; IsElement(n); n = n->parent)
    if (ObjectDerivesFrom(n, kTagEPanel)) return static_cast<EPanel*>(n);
  return nullptr;
}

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
  for (TNode* n = parent; IsElement(n); n = n->parent) {
    if (ObjectDerivesFrom(n, kTagEPanel)) {
      auto* panel = static_cast<EPanel*>(n);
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
  if (Item* it = AsItem(item); it != nullptr && it->subscription >= 0 && window != 0) ShowVariable();
}

void EControl::ShowVariable() { RunItemWord(this, kItemNote); }

int32_t EControl::DoTimer(UINT_PTR id) {
  if (Item* item = ControlItem(this); item != nullptr && item->eventWords[kItemTimer] != 0) {
    RunEventWord(this, item->eventWords[kItemTimer]);
    return 1;
  }
  return EWindow::DoTimer(id);
}

void EControl::HandleCommand(int32_t command) {
  if (GetEditUI() && command >= 45 && command <= 53 && command != 50) {
    if (tmplt != nullptr) tmplt->EditKey(command);
    return;
  }
  PassCommandUp(this, command);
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
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  HDC dc = GetDC(window);
  if (dc == 0) return;
  HPEN pen = CreatePen(PS_DOT, 1, 0);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  const int32_t oldRop = SetROP2(dc, R2_NOTXORPEN);
  Rectangle(dc, l, t, r + 1, b + 1);
  SetROP2(dc, oldRop);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  ReleaseDC(window, dc);
}

void EControl::ControlMouseDown(UINT message, int32_t, int32_t) {
  if (IsFocusableControlTag(GetTag())) {
    if (EPanel* panel = ControlPanel(this)) {
      SetPanelFocusItem(panel, this);
      SetGopher("EControl", this);
    }
  }
  if (message != WM_LBUTTONDOWN) return;
  ControlState& s = State();
  s.buttonHeld = 1;
  dragging = 0;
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
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  if (key == VK_TAB) {
    WalkControlFocus(this, !shift);
  } else if (key == VK_LEFT || key == VK_UP) {
    WalkControlFocus(this, false);
  } else if (key == VK_RIGHT || key == VK_DOWN) {
    WalkControlFocus(this, true);
  }
}

void EControl::ControlFocus() {
  if (EPanel* panel = ControlPanel(this)) {
    if (GetPanelFocusItem(panel) != this) SetPanelFocusItem(panel, this);
    SetGopher("EControl", this);
  }
}

LRESULT EControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (GetEditUI()) return EWindow::HandleMessage(message, wParam, lParam);
  ControlState& s = State();
  const TypeTag tag = GetTag();
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      ControlMouseDown(message, 0, 0);
      if (ControlItem(this) != nullptr) {
        RecordMousePoint(this, lParam);
        s.down[0] = s.last[0];
        s.down[1] = s.last[1];
        if (message == WM_LBUTTONDOWN && !IsButtonKind(tag) && tag != kTagEListbox && !s.activationClick)
          RunItemWord(this, kItemClick);
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      ControlDoubleClick(message, 0, 0);
      if (ControlItem(this) != nullptr) {
        RecordMousePoint(this, lParam);
        if (!IsButtonKind(tag) && !s.activationClick) RunItemWord(this, kItemDouble);
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      const bool held = s.buttonHeld && message == WM_LBUTTONUP;
      ControlMouseUp(message, 0, 0);
      if (held && ControlItem(this) != nullptr) {
        RecordMousePoint(this, lParam);
        // The UnClick word may close the panel and this control with it.
        KeptObject<EControl> self = this;
        if (!IsButtonKind(tag) && !s.activationClick) RunItemWord(this, kItemUnClick);
        if (self.Get() == nullptr) {
          s.activationClick = 0;
          return 0;
        }
      }
      s.activationClick = 0;
      return 0;
    }
    case WM_MOUSEMOVE: {
      ControlMouseMove(0, 0, wParam);
      if (s.buttonHeld && (wParam & MK_LBUTTON) && ControlItem(this) != nullptr) {
        RecordMousePoint(this, lParam);
        if (!dragging) {
          if (DragLength(s.last[0] - s.down[0], s.last[1] - s.down[1]) > kDragThreshold) {
            if (!s.activationClick) RunItemWord(this, kItemDrag);
            dragging = 1;
          }
        } else if (!s.activationClick) {
          RunItemWord(this, kItemDrag);
        }
      }
      return 0;
    }
    case WM_KEYDOWN:
      ControlKeyDown(static_cast<UINT>(wParam));
      return 0;
    case WM_SETFOCUS:
      ControlFocus();
      return 0;
    default:
      return EWindow::HandleMessage(message, wParam, lParam);
  }
}

// ---- EEnclos ----

TypeTag EEnclos::GetTag() const { return kTagEEnclos; }

void EEnclos::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) {
  background = parentInstance != nullptr && ObjectDerivesFrom(parentInstance, kTagEPanel)
                   ? GetSysColorBrush(COLOR_BTNFACE)
                   : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  EWindow::BuildFromTemplate(item, parentInstance, container, previous);
}

void EEnclos::DrawUnderlay(HDC) {}
void EEnclos::DrawOverlay(HDC) {}

LRESULT EEnclos::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND && window != 0) {
    RECT r{};
    GetClientRect(window, &r);
    r.right += 1;
    r.bottom += 1;
    FillRect(static_cast<HDC>(wParam), &r, background);
    return 1;
  }
  if (message != WM_PAINT || window == 0) return EControl::HandleMessage(message, wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc != 0) {
    DrawUnderlay(dc);
    if (!GetEditUI()) {
      if (Item* item = ControlItem(this); item != nullptr && item->eventWords[kItemDraw] != 0) {
        SetScriptDrawDC(dc);
        RunEventWord(this, item->eventWords[kItemDraw]);
        SetScriptDrawDC(0);
      }
    }
    RECT r{};
    GetClientRect(window, &r);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, 0, 0, r.right + 1, r.bottom + 1);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    if (GetEditUI()) DrawEditSelection(this, dc);
    DrawOverlay(dc);
  }
  EndPaint(window, &paint);
  return 0;
}
