/*
 * Drives a Windows scroll bar from a record of position, range, steps and enabled flag, which can
 * be shared through a bound SCRL variable. ShowVariable copies that variable into the state and on
 * to the window. In the other direction, a scroll message reaches DoScroll, which moves the
 * position, runs the item's Click word, writes the variable back, notifies its other subscribers
 * and reports to the parent. Mouse messages outside edit mode go to the system's own bar handling,
 * after their point is noted for the Click word.
 */
#include "ui/EScroll.h"

#include <algorithm>
#include <cstring>

#include "app/Item.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/Memory.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Win.h"

namespace {

// One point shared by every scroll bar: the latest mouse message any of them handled.
int32_t gScrollMouse[2] = {};

void RecordScrollMouse(LPARAM lParam) {
  gScrollMouse[0] = static_cast<uint16_t>(lParam & 0xFFFF);
  gScrollMouse[1] = static_cast<uint16_t>((lParam >> 16) & 0xFFFF);
}

// The state record behind a bound SCRL variable, locked; null when there is none.
struct LockedState {
  // Bytes stay null unless the handle is valid and the block is large enough, so callers test only
  // that pointer. The handle is copied, so the destructor unlocks the same block that was locked.
  explicit LockedState(const EWindow* control) {
    if (const auto* h = static_cast<const MemHandle*>(ControlVariable(control, MakeTag("SCRL")))) {
      if (MemHandleValid(*h) && MemHandleSize(*h) >= kScrollStateSize) {
        handle = *h;
        bytes = static_cast<uint8_t*>(MemHandleLock(handle));
      }
    }
  }
  ~LockedState() {
    if (bytes != nullptr) MemHandleUnlock(handle);
  }
  // A copy would unlock the same block a second time.
  LockedState(const LockedState&) = delete;
  LockedState& operator=(const LockedState&) = delete;
  MemHandle handle = 0;
  uint8_t* bytes = nullptr;
};

// The order of the six integers must match WriteState.
void ReadState(const uint8_t* bytes, ScrollBarState* s) {
  int32_t v[6];
  std::memcpy(v, bytes, sizeof v);
  *s = ScrollBarState{v[0], v[1], v[2], v[3], v[4], v[5]};
}

void WriteState(const ScrollBarState& s, uint8_t* bytes) {
  const int32_t v[6] = {s.position, s.minimum, s.maximum, s.lineStep, s.pageStep, s.enabled};
  std::memcpy(bytes, v, sizeof v);
}

}  // namespace

void GetScrollMousePoint(int32_t* x, int32_t* y) {
  if (x) *x = gScrollMouse[0];
  if (y) *y = gScrollMouse[1];
}

TypeTag EScroll::GetTag() const { return kTagEScroll; }

void EScroll::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  state = ScrollBarState{};
  int32_t b[4] = {};
  item->GetBounds(b);
  int32_t hAnchor = 4, vAnchor = 4;
  if (const Item* it = AsItem(item)) AnchorCodes(it->anchors, &hAnchor, &vAnchor);
  bool vertical;
  // Reversed bounds have a negative extent, which would mislead the longer-side test: {10, 0, -16,
  // 16} gives 16 >= -26, hence vertical. The anchor cases therefore come first. A square counts as
  // vertical.
  if (b[2] < b[0] && vAnchor == 3) vertical = false;
  else if (b[1] > b[3] && hAnchor == 1) vertical = true;
  else vertical = b[3] - b[1] >= b[2] - b[0];
  char title[kLinkNameSize] = "";
  item->GetCaption(title);
  if (!BuildStandardControl(this, item, parentInstance, previous, kControlScrollBar, 0, title,
                            WS_CHILD | (vertical ? SBS_VERT : SBS_HORZ)))
    return;
  if (const Item* it = AsItem(item); it != nullptr && it->subscription >= 0) ShowVariable();
}

void EScroll::WindowMade() {
  SetScrollRange(window, SB_CTL, state.minimum, state.maximum, FALSE);
  SetScrollPos(window, SB_CTL, state.position, FALSE);
}

int16_t EScroll::GetValue() { return static_cast<int16_t>(state.position); }

void EScroll::SetValue(int16_t n) {
  // The range may run backwards, and std::clamp needs ordered limits: with minimum 100 and maximum
  // 0, a value of 120 becomes 100.
  state.position = std::clamp<int32_t>(n, std::min(state.minimum, state.maximum), std::max(state.minimum, state.maximum));
  if (window != 0) SetScrollPos(window, SB_CTL, state.position, TRUE);
}

void EScroll::GetScrollState(ScrollBarState* out) const {
  if (out != nullptr) *out = state;
}

void EScroll::SetScrollState(const ScrollBarState& in) {
  const bool rangeChanged = in.minimum != state.minimum || in.maximum != state.maximum;
  // Stored before SetValue runs, because that clamps against the range held here.
  state = in;
  if (state.enabled) {
    // The range goes to the window before the position, which Windows would otherwise limit to the
    // old range. It is not redrawn here, since SetValue redraws.
    if (rangeChanged && window != 0)
      SetScrollRange(window, SB_CTL, static_cast<int16_t>(state.minimum), static_cast<int16_t>(state.maximum), FALSE);
    SetValue(static_cast<int16_t>(state.position));
    if (window != 0 && !IsWindowEnabled(window)) EnableWindow(window, TRUE);
  } else if (window != 0 && IsWindowEnabled(window)) {
    EnableWindow(window, FALSE);
  }
}

void EScroll::ShowVariable() {
  LockedState locked(this);
  if (locked.bytes == nullptr) return;
  ScrollBarState s;
  ReadState(locked.bytes, &s);
  SetScrollState(s);
}

// The new position is limited to the range: at 95 of 0 to 100, a page step of 10 gives 105, then
// 100. Top and bottom leave the change code at 0. Thumb tracking falls to the default, so a drag
// counts only on release.
void EScroll::DoScroll(int32_t request, int32_t thumb) {
  int32_t p = state.position;
  changeCode = 0;
  switch (request) {
    case SB_LINEUP: changeCode = kScrollLineUp; p -= state.lineStep; break;
    case SB_LINEDOWN: changeCode = kScrollLineDown; p += state.lineStep; break;
    case SB_PAGEUP: changeCode = kScrollPageUp; p -= state.pageStep; break;
    case SB_PAGEDOWN: changeCode = kScrollPageDown; p += state.pageStep; break;
    case SB_THUMBPOSITION: changeCode = kScrollThumbReleased; p = thumb; break;
    case SB_TOP: p = state.minimum; break;
    case SB_BOTTOM: p = state.maximum; break;
    default: break;
  }
  p = std::clamp(p, std::min(state.minimum, state.maximum), std::max(state.minimum, state.maximum));
  // At the end of the range nothing runs, is written or is reported.
  if (p == state.position) return;
  SetValue(static_cast<int16_t>(p));
  // The Click word may close the panel and the bar with it.
  KeptObject<EScroll> self = this;
  // In edit mode the bar still moves and the parent still hears of it, but neither the word nor
  // the variable is touched.
  if (!GetEditUI()) {
    if (Item* item = AsItem(tmplt)) {
      item->MoveInstanceFirst(this);
      if (item->eventWords[kItemClick] != 0) {
        SetLastMousePoint(gScrollMouse[0], gScrollMouse[1]);
        RunControlWord(this, kItemClick);
        if (self.Get() == nullptr) return;
      }
      // Locked only after the Click word, so the record holds whatever state that word left, and
      // written before the others are notified.
      LockedState locked(this);
      if (locked.bytes != nullptr) {
        WriteState(state, locked.bytes);
        NotifyOtherSubscribers(this);
      }
    }
  }
  if (self.Get() != nullptr) ReportChildChanged(this);
}

LRESULT EScroll::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_HSCROLL:
    case WM_VSCROLL:
      // The parent hands the bar's own scroll messages back.
      if (static_cast<HWND>(lParam) == window && window != 0) {
        DoScroll(LOWORD(static_cast<uintptr_t>(wParam)), static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(wParam))));
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_LBUTTONDBLCLK:
      RecordScrollMouse(lParam);
      // The system bar tracks itself: no capture and no Click word of the control base.
      if (!GetEditUI()) return DefaultHandling(message, wParam, lParam);
      break;
    case WM_MOUSEMOVE:
      RecordScrollMouse(lParam);
      if (!GetEditUI()) {
        // Default handling may destroy the bar, so it is checked before further use.
        KeptObject<EScroll> self = this;
        const LRESULT r = DefaultHandling(message, wParam, lParam);
        if (self.Get() != nullptr) EditModeMouseMove(this, 0, 0);
        return r;
      }
      break;
    default:
      break;
  }
  return EControl::HandleMessage(message, wParam, lParam);
}
