// The element base: binding to templates, event words, highlight and the element
// window procedure.

#include "app/EWindow.h"

#include <algorithm>
#include <vector>

#include "app/Item.h"
#include "app/UIHost.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Text.h"
#include "platform/win/Win.h"

namespace {

struct ElementState {
  uint16_t liveCount = 0;
  bool selectionExists = false;
  std::vector<EWindow*> selection;  // live elements only
  EWindow* hilited = nullptr;
  EWindow* helpElement = nullptr;
  int16_t gridX = 4, gridY = 4;
  bool classRegistered = false;
};
ElementState gState;

void Invalidate(EWindow* element) {
  if (element && element->window) InvalidateRect(element->window, nullptr, TRUE);
}

void EmptySelection() {
  std::vector<EWindow*> old;
  old.swap(gState.selection);
  for (EWindow* e : old) {
    Invalidate(e);
    if (e->window) UpdateWindow(e->window);
  }
}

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
  if (GetClassInfo(0, kElementWindowClass, &existing) || RegisterClass(&wc)) gState.classRegistered = true;
  return gState.classRegistered;
}

int32_t LoWordSigned(LPARAM v) { return static_cast<int16_t>(static_cast<uint32_t>(v) & 0xFFFF); }
int32_t HiWordSigned(LPARAM v) { return static_cast<int16_t>((static_cast<uint32_t>(v) >> 16) & 0xFFFF); }

}  // namespace

TypeTag EWindow::GetTag() const { return kTagEWindow; }

void EWindow::Delete() {
  // Child elements belong to their own templates: each leaves its template's list.
  while (TNode* child = firstChild) child->Delete();
  DisposeUIElement(this);
}

void EWindow::ShowItemHelp() {
  gState.helpElement = this;
  char text[256] = "";
  int32_t topic = 0;
  for (TNode* t = tmplt; t && ObjectDerivesFrom(t, kTagLnkTmplt); t = t->parent) {
    topic = static_cast<LnkTmplt*>(t)->GetUserValue();
    if (topic) break;
  }
  if (Item* item = AsItem(tmplt)) GetItemHelpText(item, text);
  SetHelpTopic(topic);
  if (!text[0]) UtlLoadString(kDefaultStatusStringId, text, sizeof text);
  PostStatusText(text);
}

void EWindow::ShowVariable() {}

void EWindow::SetHilite(int32_t on) {
  if (on) {
    EWindow* former = gState.hilited;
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
  if (!CreateElementWindow(this, 0, title, style, bounds[0], bounds[1], bounds[2] - bounds[0] + 1,
                           bounds[3] - bounds[1] + 1, parentWindow))
    return;
  Item* it = AsItem(item);
  if (it) RunEventWord(this, it->eventWords[kItemInit]);
  if (window && (!it || it->shown)) ShowWindow(window, SW_SHOW);
}

LRESULT EWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const int32_t x = LoWordSigned(lParam), y = HiWordSigned(lParam);
  switch (message) {
    case WM_LBUTTONDOWN:
      DoMouseDown(x, y, wParam);
      return 0;
    case WM_LBUTTONUP:
      DoMouseUp(x, y, wParam);
      return 0;
    case WM_LBUTTONDBLCLK:
      DoDoubleClick(x, y, wParam);
      return 0;
    case WM_COMMAND:
      HandleCommand(static_cast<int32_t>(wParam & 0xFFFF));
      return 0;
    case WM_ACTIVATE:
      DoActivate(static_cast<int32_t>(wParam & 0xFFFF));
      return 0;
    case WM_CLOSE:
      return DoClose();
    case WM_TIMER:
      if (DoTimer(wParam)) return 0;
      break;
    case WM_NCHITTEST:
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

void DisposeUIElement(EWindow* element) {
  if (gState.hilited == element) gState.hilited = nullptr;
  if (gState.helpElement == element) gState.helpElement = nullptr;
  auto& sel = gState.selection;
  sel.erase(std::remove(sel.begin(), sel.end(), element), sel.end());
  if (element->tmplt) element->tmplt->RemoveInstance(element);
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
    element->window = 0;
    SetWindowLong(w, GWL_USERDATA, 0);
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
  if (!element || !element->tmplt || word == 0 || GetEditUI()) return;
  LnkTmplt* t = element->tmplt;
  // A user pane inside a document view makes its view the current one first.
  if (element->GetTag() == MakeTag("EUSR") && element->parent &&
      ObjectDerivesFrom(element->parent, MakeTag("EDVW"))) {
    auto* view = static_cast<EWindow*>(element->parent);
    if (view->tmplt && view->tmplt->GetFirstInstance() != view) view->tmplt->MoveInstanceFirst(view);
  }
  t->MoveInstanceFirst(element);
  RunItemHandler(t, word);
}

HWND CreateElementWindow(EWindow* element, DWORD exStyle, const char* title, DWORD style, int32_t x, int32_t y,
                         int32_t width, int32_t height, HWND parent) {
  if (!RegisterElementClass()) return 0;
  HWND w = CreateWindowEx(exStyle, kElementWindowClass, title ? title : "", style, x, y, width, height, parent, 0,
                          0, nullptr);
  if (!w) return 0;
  element->window = w;
  SetWindowLong(w, GWL_USERDATA, static_cast<LONG>(RegisterObject(element)));
  return w;
}

EWindow* ElementFromWindow(HWND window) {
  if (!window || !IsWindow(window)) return nullptr;
  auto id = static_cast<ObjectId>(GetWindowLong(window, GWL_USERDATA));
  auto* object = id ? static_cast<CObject*>(ObjectFromId(id)) : nullptr;
  if (!object || !ObjectDerivesFrom(object, kTagEWindow)) return nullptr;
  auto* element = static_cast<EWindow*>(object);
  return element->window == window ? element : nullptr;
}

int32_t GetLiveElementCount() { return gState.liveCount; }
EWindow* GetHilitedElement() { return gState.hilited; }
int32_t GetEditSelectionCount() { return static_cast<int32_t>(gState.selection.size()); }
bool IsInEditSelection(const EWindow* element) {
  return std::find(gState.selection.begin(), gState.selection.end(), element) != gState.selection.end();
}
void GetEditGrid(int16_t* x, int16_t* y) {
  *x = gState.gridX;
  *y = gState.gridY;
}
void ResetUIElements() { gState = ElementState{}; }
