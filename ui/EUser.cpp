#include "ui/EUser.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/EDocView.h"
#include "app/EPanel.h"
#include "app/Item.h"
#include "app/MainFrame.h"
#include "app/UIHost.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "core/Notify.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Text.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "model/document/LinkNote.h"
#include "model/editing/ToolOutline.h"
#include "ui/ETool.h"
#include "ui/ItemHook.h"

namespace {

struct UserPaneState {
  KeptObject<EUser> current;
  char urgentHelp[256] = "";
};

UserPaneState& State() {
  static UserPaneState state;
  return state;
}

// The item's own scroll variable: subscribed when it exists, else entered by the
// pane over a record of its own (kept in *note and *handle) and subscribed.
int16_t HookScrollVariable(LnkTmplt* item, const char* suffix, int16_t* note, MemHandle* handle) {
  char name[kLinkNameSize] = "";
  GetInterpName(item, name);
  if (AsItem(item) == nullptr || name[0] == 0) return -1;
  // The item's own variable, made as it was read.
  const int16_t own = std::strcmp(suffix, "Vert") == 0 ? GetItemVertHook(AsItem(item)) : GetItemHorizHook(AsItem(item));
  if (own >= 0) return own;
  const std::string full = std::string(name) + suffix;
  const int16_t hook = HookUpItemAsAdditional(AsItem(item), full.c_str(), MakeTag("SCRL"));
  auto* notify = static_cast<Notify*>(GetNotify());
  if (hook >= 0 || notify == nullptr) return hook;
  *handle = MemNewHandle(static_cast<int32_t>(sizeof(ScrollRecord)));
  if (*handle == 0) return -1;
  *static_cast<ScrollRecord*>(MemHandleDref(*handle)) = ScrollRecord{};
  *note = AddNote(notify, full.c_str(), handle, MakeTag("SCRL"));
  return *note >= 0 ? HookUpItemAsAdditional(AsItem(item), full.c_str(), MakeTag("SCRL")) : -1;
}

void ForgetOwnVariable(int16_t* note, MemHandle* handle) {
  if (auto* notify = static_cast<Notify*>(GetNotify()); notify != nullptr && *note >= 0) RemoveNote(notify, *note);
  if (*handle != 0) MemHandleRelease(*handle);
  *note = -1;
  *handle = 0;
}

void Unhook(int16_t* hook) {
  if (auto* notify = static_cast<Notify*>(GetNotify()); notify != nullptr && *hook >= 0) UnhookNote(notify, *hook);
  *hook = -1;
}

// One axis of the scroll state: the most the content scrolls and the client extent.
// Stores a bar's record and tells its watchers; false when the bar has no record.
// `quietWhenSame`: a record already there is not told again (a bar synced at every paint).
bool StoreScroll(int16_t hook, const ScrollRecord& next, bool quietWhenSame) {
  ScrollVariableLock lock(hook);
  ScrollRecord* record = lock.get();
  if (record == nullptr) return false;
  if (quietWhenSame && std::memcmp(record, &next, sizeof next) == 0) return true;
  *record = next;
  NotifyNoteOthers(static_cast<Notify*>(GetNotify()), hook);
  return true;
}

void TellScroll(int16_t hook, int32_t position, int32_t maximum, int32_t clientExtent) {
  ScrollRecord next;
  if (maximum >= 1) {
    next.position = position;
    next.maximum = maximum;
    next.pageStep = std::min(maximum, clientExtent - 1);
    next.lineStep = next.pageStep > 15 ? next.pageStep / 16 : 1;
    next.enabled = 1;
  }
  StoreScroll(hook, next, false);
}

// The active tool's item, or null.
Item* ActiveToolItem() {
  ETool* tool = GetActiveToolElement();
  return tool != nullptr ? AsItem(tool->tmplt) : nullptr;
}

// The pane's event word becomes the active tool's word of the same use (0 without a tool).
void TakeToolWord(EUser* pane, int32_t paneEvent, int32_t toolEvent) {
  Item* item = AsItem(pane->tmplt);
  if (item == nullptr) return;
  const Item* tool = ActiveToolItem();
  item->eventWords[paneEvent] = tool != nullptr ? tool->eventWords[toolEvent] : 0;
}

// The document views reach their panes through these.
void PaneAdjustPoint(EWindow* pane, int32_t* point) {
  if (auto* user = dynamic_cast<EUser*>(pane)) user->AdjustMousePoint(point);
}
void PaneSetExtent(EWindow* pane, const int32_t* rect) {
  if (auto* user = dynamic_cast<EUser*>(pane)) user->SetUserPaneExtent(rect);
}
void PaneMakeCurrent(EWindow* pane) {
  if (auto* user = dynamic_cast<EUser*>(pane)) SetCurrentUserPane(user);
}
void PaneGetExtent(EWindow* pane, int32_t* rect) {
  if (auto* user = dynamic_cast<EUser*>(pane)) std::memcpy(rect, user->extent, sizeof user->extent);
}
const ViewPaneOps kViewPaneOps{&PaneAdjustPoint, &PaneSetExtent, &PaneMakeCurrent, &PaneGetExtent};

}  // namespace

void InstallUserPaneViewOps() { SetViewPaneOps(&kViewPaneOps); }
void RemoveUserPaneViewOps() {
  if (const ViewPaneOps* previous = SetViewPaneOps(nullptr); previous != &kViewPaneOps) SetViewPaneOps(previous);
}

ScrollVariableLock::ScrollVariableLock(int16_t subscription) {
  auto* notify = static_cast<Notify*>(GetNotify());
  if (notify == nullptr || subscription < 0 || GetNoteType(notify, subscription) != MakeTag("SCRL")) return;
  const auto* h = static_cast<const MemHandle*>(GetNoteData(notify, subscription));
  if (h == nullptr || !MemHandleValid(*h) || MemHandleSize(*h) < static_cast<int32_t>(sizeof(ScrollRecord))) return;
  handle = *h;
  record = static_cast<ScrollRecord*>(MemHandleLock(handle));
}

ScrollVariableLock::~ScrollVariableLock() {
  if (record != nullptr) MemHandleUnlock(handle);
}

EUser* GetCurrentUserPane() { return State().current.Get(); }
void SetCurrentUserPane(EUser* pane) { State().current = pane; }

void SetUrgentHelpText(const char* text) {
  if (text == nullptr) return;
  std::strncpy(State().urgentHelp, text, sizeof State().urgentHelp - 1);
  State().urgentHelp[sizeof State().urgentHelp - 1] = 0;
}

void GetUrgentHelpText(char* buffer) { std::strcpy(buffer, State().urgentHelp); }

TypeTag EUser::GetTag() const { return kTagEUser; }

void EUser::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  SetCurrentUserPane(this);
  item->GetBounds(extent);
  scrollX = scrollY = 0;
  background = EnclosBackgroundFor(parentInstance);
  char name[kLinkNameSize] = "";
  GetInterpName(item, name);
  // A tool ends a polyline or a curve on a double click: the pane's window hears them.
  if (!BuildPaintedControl(this, item, parentInstance, previous, 0, name, WS_CHILD | WS_CLIPSIBLINGS, true)) return;
  vertHook = HookScrollVariable(item, "Vert", &ownNotes[0], &ownHandles[0]);
  horizHook = HookScrollVariable(item, "Horiz", &ownNotes[1], &ownHandles[1]);
  SyncUserPaneScroll();
}

void EUser::Delete() {
  RunControlWord(this, kItemDispose);
  // The item keeps its own subscriptions; only those the pane made go.
  if (vertHook == GetItemVertHook(AsItem(tmplt))) vertHook = -1;
  if (horizHook == GetItemHorizHook(AsItem(tmplt))) horizHook = -1;
  Unhook(&vertHook);
  Unhook(&horizHook);
  for (int32_t k = 0; k < 2; ++k) ForgetOwnVariable(&ownNotes[k], &ownHandles[k]);
  if (GetCurrentUserPane() == this) SetCurrentUserPane(nullptr);
  ControlTeardown();
}

void EUser::SetUserPaneExtent(const int32_t* rect) {
  if (rect == nullptr || std::memcmp(rect, extent, sizeof extent) == 0) return;
  std::memcpy(extent, rect, sizeof extent);
  SyncUserPaneScroll();
}

namespace {

// The document view a pane draws the model in; null for other panes.
EDocView* PaneDocView(const EUser* pane) {
  return pane->parent != nullptr && ObjectDerivesFrom(pane->parent, kTagEDocView) ? static_cast<EDocView*>(pane->parent)
                                                                                   : nullptr;
}

// The bar of a view that moves the picture: the picture's place measured from the
// middle of a range that reaches a page and more beyond it on both sides, so that the
// thumb never sits at an end and the picture can always be moved further.
void TellPicturePlace(int16_t hook, int32_t offset, int32_t clientExtent, int32_t* told) {
  constexpr int32_t kMostHalf = 16000;
  const int32_t page = std::max(clientExtent, 16);
  const int32_t half = std::clamp(std::max(2 * page, std::abs(offset) + page), 2 * page, std::max(kMostHalf, 2 * page));
  const int32_t position = std::clamp(half - offset, page, 2 * half - page);
  ScrollRecord next;
  next.position = position;
  next.maximum = 2 * half;
  next.pageStep = page;
  next.lineStep = page > 15 ? page / 16 : 1;
  next.enabled = 1;
  if (StoreScroll(hook, next, true)) *told = position;
}

}  // namespace

bool EUser::SyncPicturePlace() {
  EDocView* view = PaneDocView(this);
  int32_t offset[2] = {};
  if (!movesPicture || view == nullptr || !GetViewPictureOffset(view, offset)) return false;
  RECT c{};
  if (window != 0) GetClientRect(window, &c);
  TellPicturePlace(vertHook, offset[1], c.bottom, &toldPlace[1]);
  TellPicturePlace(horizHook, offset[0], c.right, &toldPlace[0]);
  return true;
}

void EUser::SyncUserPaneScroll() {
  RECT c{};
  if (window != 0) GetClientRect(window, &c);
  const int32_t clientRight = c.right - 1, clientBottom = c.bottom - 1;
  const auto dx = static_cast<int16_t>(extent[2] - extent[0] - clientRight);
  const int32_t maxX = dx >= 0 && dx <= 0x7FFE ? dx + 1 : 0;
  const int32_t maxY = std::max(0, extent[3] - extent[1] - clientBottom + 1);
  // A view's picture that fills its pane has nothing to scroll: the bars move the view.
  movesPicture = maxX <= 1 && maxY <= 1 && !GetEditUI() && PaneDocView(this) != nullptr;
  if (movesPicture) {
    scrollX = scrollY = 0;
    if (SyncPicturePlace()) return;
    movesPicture = false;
  }
  scrollX = static_cast<int16_t>(std::clamp<int32_t>(scrollX, 0, maxX));
  scrollY = static_cast<int16_t>(std::clamp<int32_t>(scrollY, 0, maxY));
  TellScroll(vertHook, scrollY, maxY, clientBottom);
  TellScroll(horizHook, scrollX, maxX, clientRight);
}

void EUser::ShowVariable() {
  if (movesPicture) {
    // A bar moved: the picture goes the other way by as much (scrolling down shows
    // what lies below), then the bars show where the view now is.
    int32_t moved[2] = {};
    const int16_t hooks[2] = {horizHook, vertHook};
    for (int32_t k = 0; k < 2; ++k) {
      ScrollVariableLock lock(hooks[k]);
      if (lock.get() != nullptr) moved[k] = lock.get()->position - toldPlace[k];
    }
    if (moved[0] != 0 || moved[1] != 0) {
      KeptObject<EUser> self = this;
      MoveViewPicture(PaneDocView(this), -moved[0], -moved[1]);
      if (self.Get() == nullptr) return;
    }
    SyncPicturePlace();
    return;
  }
  bool changed = false;
  for (int16_t hook : {vertHook, horizHook}) {
    int16_t position = 0;
    {
      ScrollVariableLock lock(hook);
      if (lock.get() == nullptr) continue;
      position = static_cast<int16_t>(std::max(0, lock.get()->position));
    }
    int16_t& offset = hook == vertHook ? scrollY : scrollX;
    if (offset != position) {
      offset = position;
      changed = true;
    }
  }
  if (!changed) return;
  SyncUserPaneScroll();
  if (window != 0) InvalidateRect(window, nullptr, TRUE);
}

void EUser::AdjustMousePoint(int32_t* point) {
  point[0] += scrollX;
  point[1] += scrollY;
}

void EUser::ShowItemHelp() {
  char text[256] = "";
  GetUrgentHelpText(text);
  if (text[0] == 0) {
    if (Item* tool = ActiveToolItem()) GetItemHelpText(tool, text);
  }
  if (text[0] == 0) UtlLoadString(kUserPaneHelpString, text, sizeof text);
  PostStatusText(text);
}

LRESULT EUser::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The mouse in a pane is the active tool's: its words stand in for the pane's own.
  if (!GetEditUI() && window != 0) {
    switch (message) {
      case WM_LBUTTONDOWN:
        TakeToolWord(this, kItemClick, kItemTClick);
        // The keys go to the document view the pane is in, so that Enter reaches the
        // tool (the pane itself takes no focus, and a tool-space entry may hold it).
        if (parent != nullptr && ObjectDerivesFrom(parent, kTagEDocView)) {
          auto* view = static_cast<EWindow*>(parent);
          if (view->window != 0 && GetFocus() != view->window) SetFocus(view->window);
        }
        break;
      case WM_LBUTTONDBLCLK:
        TakeToolWord(this, kItemDouble, kItemTDouble);
        break;
      case WM_MBUTTONDOWN:
      case WM_MBUTTONUP:
        // The middle button moves the picture: the document view the pane is in does it.
        if (parent != nullptr && ObjectDerivesFrom(parent, kTagEDocView)) {
          auto* view = static_cast<EWindow*>(parent);
          if (view->window == 0) return 0;
          POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
          MapWindowPoints(window, view->window, &p, 1);
          return SendMessage(view->window, message, wParam, MAKELPARAM(p.x, p.y));
        }
        break;
      case WM_LBUTTONUP: {
        SetLinkNoteEnabling(GeoLinkNote(), 2);
        TakeToolWord(this, kItemUnClick, kItemTUnClick);
        // What the tool showed while the button was held goes as it comes up, unless
        // its word shows an outline of its own then (a curve still being clicked).
        const int32_t shown = ToolOutlineSerial();
        const LRESULT result = EEnclos::HandleMessage(message, wParam, lParam);
        if (ToolOutlineSerial() == shown) ClearToolOutline();
        return result;
      }
      case WM_MOUSEMOVE: {
        TakeToolWord(this, kItemDrag, kItemTDrag);
        KeptObject<EUser> self = this;
        const LRESULT result = EEnclos::HandleMessage(message, wParam, lParam);
        if (self.Get() == nullptr || GetCurrentUserPane() != this) return result;
        ETool* tool = GetActiveToolElement();
        const Item* toolItem = ActiveToolItem();
        if (tool != nullptr && toolItem != nullptr && toolItem->eventWords[kItemCursor] != 0) {
          // A tool that follows the pointer between clicks (a rubber band) reads
          // where it is; while a button is held the drag keeps its own points.
          if (!IsControlButtonHeld() && (wParam & MK_LBUTTON) == 0) {
            int32_t point[2] = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            AdjustMousePoint(point);
            SetLastMousePoint(point[0], point[1]);
          }
          RunControlWord(tool, kItemCursor);
        }
        else
          SetCursor(GetAppCursor(0));
        return result;
      }
      default:
        break;
    }
  }
  if (message == WM_SIZE) {
    const LRESULT result = EEnclos::HandleMessage(message, wParam, lParam);
    SyncUserPaneScroll();
    return result;
  }
  if (message == WM_PALETTECHANGED) {
    if (window != 0) InvalidateRect(window, nullptr, FALSE);
    return 0;
  }
  if (message != WM_PAINT || window == 0) return EEnclos::HandleMessage(message, wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc != 0) {
    DrawUnderlay(dc);
    if (GetEditUI()) {
      DrawEditSelection(this, dc);
    } else {
      // The Draw word draws in content coordinates.
      POINT old{};
      SetViewportOrgEx(dc, -scrollX, -scrollY, &old);
      // In a document view the model's picture of the damaged area comes first.
      PaintViewPane(this, dc, paint.rcPaint);
      RunControlDrawWord(this, dc);
      SetViewportOrgEx(dc, old.x, old.y, nullptr);
      // The bars follow the view however it moved (a pan, a zoom, Undo).
      if (movesPicture) SyncPicturePlace();
    }
  }
  EndPaint(window, &paint);
  return 0;
}
