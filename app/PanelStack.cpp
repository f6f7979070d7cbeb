// The modal panel stack, the lists of top-level panels and document views, and the
// keys that reach the top panel before translation.

#include "app/PanelStack.h"

#include <vector>

#include "app/EWindow.h"
#include "app/Item.h"
#include "app/MainFrame.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "core/TNode.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/win/Dialog.h"
#include "platform/win/Win.h"

namespace {

inline constexpr TypeTag kTagDocView = MakeTag("EDVW");

struct ModalPanelEntry {
  ObjectId panel = 0;  // kept by id: a panel deleted under the stack reads as none
  HWND window = 0;
  int32_t isDialog = 0;
  int32_t disableWhenCovered = 0;
  int32_t userData = 0;
  PanelCompletion completion = nullptr;
};

// Slots 0 to top are in use and those above are blank; top is -1 when no modal panel is open. The
// vector is sized once, so references into it survive a push.
struct StackState {
  bool ready = false;
  std::vector<ObjectId> topWindows;
  std::vector<ObjectId> docViews;
  std::vector<ModalPanelEntry> stack;
  int16_t top = -1;
  int16_t capacity = 0;
  // Outstanding disables. Only the steps 0 to 1 and 1 to 0 touch windows, so a system dialog run
  // over a modal panel does not enable the frame when it ends.
  int16_t disableDepth = 0;
  ObjectId pressedButton = 0;  // the element shown pressed by Return or Escape
  size_t docCycle = 0;         // the document view Ctrl+Tab reached last
};
StackState gStack;

// Looks the id up afresh at each use. The cast is unchecked, so only ids taken from an EWindow may
// be stored in the state.
EWindow* Live(ObjectId id) {
  return id != 0 && ValidObjectId(id) ? static_cast<EWindow*>(ObjectFromId(id)) : nullptr;
}

void SetOwnersEnabled(bool enable) {
  if (gStack.top >= 0) {
    EnableWindow(gStack.stack[gStack.top].window, enable);
    return;
  }
  if (HWND frame = MainFrameWindow(); frame != 0) EnableWindow(frame, enable);
  for (ObjectId id : gStack.topWindows)
    if (EWindow* w = Live(id); w != nullptr && w->window != 0) EnableWindow(w->window, enable);
}

void DisableOwners() {
  if (gStack.disableDepth++ == 0) SetOwnersEnabled(false);
}

void EnableOwners() {
  // A surplus enable is ignored; a negative count would make a later disable miss its 0 to 1 step.
  if (gStack.disableDepth <= 0) return;
  if (--gStack.disableDepth == 0) SetOwnersEnabled(true);
}

void FocusTop() {
  if (gStack.top >= 0) {
    const ModalPanelEntry& e = gStack.stack[gStack.top];
    if (e.isDialog) {
      SetFocus(e.window);
    } else if (e.window != 0) {
      SetActiveWindow(e.window);
      SetFocus(e.window);
    }
    SetModalParent("PnlDrv", e.window);
    return;
  }
  if (PDesktop* d = GetMainFrame(); d != nullptr && d->window != 0) {
    SetActiveWindow(d->window);
    d->ActivateWindow();
    SetModalParent("PnlDrv", d->window);
  }
}

// Blanks the slot, so a caller that still needs the completion or user data copies them first. The
// stack must not be empty.
void PopTop() {
  gStack.stack[gStack.top] = ModalPanelEntry{};
  --gStack.top;
}

// The button item Return or Escape presses in an element panel: for Return the
// focused push button first, else the default (Return) or cancel (Escape) button.
EWindow* PanelButton(EWindow* panel, HWND focus, bool isReturn) {
  auto* root = dynamic_cast<TNode*>(GetElementTemplate(panel));
  if (root == nullptr) return nullptr;
  auto elementOf = [&](Item* item) -> EWindow* {
    // One template item can have elements in several open panels; IsChild picks the one under this
    // panel's window.
    for (EWindow* e = item->liveElements; e != nullptr; e = e->nextInstance)
      if (e->window != 0 && IsChild(panel->window, e->window)) return e;
    return nullptr;
  };
  auto find = [&](auto test) -> EWindow* {
    // Postorder visits the root last, so the walk stops there and stays inside this panel's
    // template.
    for (TNode* n = FirstPostorderNode(root); n != nullptr; n = n == root ? nullptr : NextPostorderNode(n)) {
      Item* item = n != root ? AsItem(n) : nullptr;
      if (item == nullptr || item->kind != 0) continue;
      if (EWindow* e = elementOf(item); e != nullptr && test(item, e)) return e;
    }
    return nullptr;
  };
  if (isReturn) {
    if (EWindow* e = find([&](Item*, EWindow* el) { return el->window == focus; }); e != nullptr) return e;
    return find([](Item* item, EWindow*) { return item->defaultButton != 0; });
  }
  return find([](Item* item, EWindow*) { return item->cancelButton != 0; });
}

// Key down shows the button pressed and remembers it; key up runs its click word. A key up whose
// key down went elsewhere, such as the Return that opened this panel, finds no matching id and is
// swallowed without a click.
int32_t ElementPanelKey(EWindow* panel, const MSG* m) {
  if (panel == nullptr || (m->message != WM_KEYDOWN && m->message != WM_KEYUP)) return 0;
  if (m->wParam != VK_RETURN && m->wParam != VK_ESCAPE) return 0;
  EWindow* button = PanelButton(panel, m->hwnd, m->wParam == VK_RETURN);
  if (button == nullptr || button->window == 0) return 0;
  if (m->message == WM_KEYDOWN) {
    // A held key repeats: the button is pressed once.
    if ((m->lParam & (1 << 30)) == 0) {
      SendMessage(button->window, BM_SETSTATE, 1, 0);
      gStack.pressedButton = button->GetObjectId();
    }
    return 1;
  }
  if (gStack.pressedButton != button->GetObjectId()) return 1;
  // Cleared before the click word runs, because that word may close this panel or open another.
  gStack.pressedButton = 0;
  // Dropping the focus first makes the next call a real focus change even when the button already
  // had it.
  SetFocus(0);
  SetFocus(button->window);
  SendMessage(button->window, BM_SETSTATE, 0, 0);
  if (auto* item = dynamic_cast<Item*>(GetElementTemplate(button)); item != nullptr)
    RunEventWord(button, item->eventWords[kItemClick]);
  return 1;
}

bool Pressed(UINT vk) { return (GetKeyState(static_cast<int32_t>(vk)) & 0x8000) != 0; }

}  // namespace

void PanelStackInit(int32_t capacity) {
  if (gStack.ready || capacity <= 0) return;
  gStack = StackState{};
  gStack.stack.assign(static_cast<size_t>(capacity), ModalPanelEntry{});
  gStack.capacity = static_cast<int16_t>(capacity);
  gStack.ready = true;
}

void PanelStackFree() { gStack = StackState{}; }
bool PanelStackReady() { return gStack.ready; }

// An id already listed keeps its place, and with it its turn in the key cycle.
void RegisterTopWindow(EWindow* panel) {
  if (!gStack.ready || panel == nullptr) return;
  auto& list = panel->GetTag() == kTagDocView ? gStack.docViews : gStack.topWindows;
  const ObjectId id = panel->GetObjectId();
  for (ObjectId listed : list)
    if (listed == id) return;
  list.push_back(id);
}

void UnregisterTopWindow(EWindow* panel) {
  if (!gStack.ready || panel == nullptr) return;
  // An active panel hands activation to the main frame before it goes; otherwise Windows picks the
  // next window itself, possibly one of another program.
  if (panel->window != 0 && GetActiveWindow() == panel->window) {
    if (HWND frame = MainFrameWindow(); frame != 0) SetActiveWindow(frame);
  }
  const ObjectId id = panel->GetObjectId();
  // docCycle is left alone, since the next step takes it modulo the new size: after three views
  // become two, (2 + 1) % 2 gives 1.
  for (auto* list : {&gStack.topWindows, &gStack.docViews})
    std::erase(*list, id);
}

int32_t TopWindowCount() { return static_cast<int32_t>(gStack.topWindows.size()); }
EWindow* TopWindowAt(int32_t index) {
  if (index < 0 || index >= TopWindowCount()) return nullptr;
  // Null for a listed panel that has since been deleted, so callers test the result even for an
  // index below TopWindowCount.
  return Live(gStack.topWindows[static_cast<size_t>(index)]);
}

void DisableForModal() { DisableOwners(); }
void EnableAfterModal() { EnableOwners(); }

void PushModalPanel(EWindow* panel) {
  if (!gStack.ready || panel == nullptr || gStack.top >= gStack.capacity - 1) return;
  // Must precede the raise of top, which SetOwnersEnabled reads: at -1 it disables the frame and
  // the top-level panels. For a second panel the count only goes from 1 to 2, so the next line
  // disables the covered panel itself.
  DisableOwners();
  if (gStack.top >= 0) EnableWindow(gStack.stack[gStack.top].window, FALSE);
  ModalPanelEntry& e = gStack.stack[++gStack.top];
  e = ModalPanelEntry{panel->GetObjectId(), panel->window, 0, 1, 0, nullptr};
  SetModalParent("PnlDrv", panel->window);
}

void PopModalPanel(EWindow* panel) {
  if (!gStack.ready || panel == nullptr || gStack.top < 0) return;
  // Only the element panel on top can be popped; a call for a covered panel changes nothing.
  if (gStack.stack[gStack.top].isDialog || gStack.stack[gStack.top].panel != panel->GetObjectId()) return;
  PopTop();
  EnableOwners();
  // With a panel left, the count fell only from 2 to 1 and enabled nothing, so that panel is
  // enabled here, before FocusTop gives it the focus.
  if (gStack.top >= 0) EnableWindow(gStack.stack[gStack.top].window, TRUE);
  FocusTop();
}

HWND PanelOpen(const char* dialogName, DLGPROC proc, int32_t userData, PanelCompletion completion) {
  if (!gStack.ready || gStack.top >= gStack.capacity - 1) return 0;
  DisableOwners();
  // The slot is filled first because WM_INITDIALOG is sent inside CreateDialogParam, and code run
  // from it already finds a modal panel open.
  ModalPanelEntry& e = gStack.stack[++gStack.top];
  e = ModalPanelEntry{0, 0, 1, 1, userData, completion};
  HWND dialog = CreateDialogParam(0, dialogName, 0, proc, 0);
  if (dialog == 0) {
    PopTop();
    EnableOwners();
    return 0;
  }
  gStack.stack[gStack.top].window = dialog;
  SetModalParent("PnlDrv", dialog);
  return dialog;
}

void PanelClose(HWND dialog, int32_t result) {
  if (!gStack.ready || gStack.top < 0 || dialog == 0 || gStack.stack[gStack.top].window != dialog) return;
  const PanelCompletion completion = gStack.stack[gStack.top].completion;
  const int32_t userData = gStack.stack[gStack.top].userData;
  PopTop();
  // The owners are enabled and focused before the dialog is destroyed, so that activation stays
  // within the program. The completion runs last, when the stack no longer holds this dialog, and
  // can therefore open another panel.
  EnableOwners();
  FocusTop();
  DestroyWindow(dialog);
  if (completion != nullptr) completion(userData, result);
}

bool IsModalPanelOpen() { return gStack.ready && gStack.top >= 0; }
int32_t ModalPanelDepth() { return gStack.top + 1; }

int32_t PanelPreTranslateMessage(const MSG* m) {
  if (!gStack.ready || m == nullptr) return 0;
  const HWND frame = MainFrameWindow();
  // Alt combinations arrive as WM_SYSKEYDOWN. The keys below are swallowed even when they find
  // nothing to act on.
  if (frame != 0 && (m->message == WM_KEYDOWN || m->message == WM_SYSKEYDOWN)) {
    const bool ctrl = Pressed(VK_CONTROL), alt = Pressed(VK_MENU);
    if (m->wParam == VK_F4 && ctrl) {
      if (!IsModalPanelOpen() && GetActiveWindow() == frame) {
        if (auto* gopher = dynamic_cast<EWindow*>(GetGopher()); gopher != nullptr && gopher->window != 0)
          SendMessage(gopher->window, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 1;
    }
    if (m->wParam == VK_F6 && alt) {
      if (!IsModalPanelOpen()) {
        const HWND active = GetActiveWindow();
        HWND next = 0;
        if (active == frame) {
          if (EWindow* first = TopWindowAt(0); first != nullptr) next = first->window;
        } else {
          // With panels A and B the order is frame, A, B, frame. An active window outside the list
          // leaves next at 0 and nothing moves.
          for (int32_t i = 0; i < TopWindowCount(); ++i) {
            EWindow* w = TopWindowAt(i);
            if (w == nullptr || w->window != active) continue;
            EWindow* after = TopWindowAt(i + 1);
            next = after != nullptr ? after->window : frame;
            break;
          }
        }
        if (next != 0) SetActiveWindow(next);
      }
      return 1;
    }
    if ((m->wParam == VK_TAB || m->wParam == VK_F6) && ctrl && !alt) {
      // Document views cycle only over the main frame with no modal panel open.
      // The current entry is the one these keys reached last; they go on to the next.
      if (!IsModalPanelOpen() && GetActiveWindow() == frame && !gStack.docViews.empty()) {
        gStack.docCycle = (gStack.docCycle + 1) % gStack.docViews.size();
        EWindow* next = Live(gStack.docViews[gStack.docCycle]);
        if (next != nullptr && next->window != 0) SetActiveWindow(next->window);
      }
      return 1;
    }
  }
  if (gStack.top < 0) return 0;
  const ModalPanelEntry& e = gStack.stack[gStack.top];
  if (e.isDialog) {
    // IsDialogMessage takes a non-const MSG. A non-zero result means it has already processed the
    // message, so the main loop must not dispatch it again.
    MSG copy = *m;
    return IsDialogMessage(e.window, &copy) ? 1 : 0;
  }
  return ElementPanelKey(Live(e.panel), m);
}
