/*
 * Runs tracing from one shared state: the settings in force, the dialog's copy, the running
 * destination, the line ring and the window. Loading reads the profile, allocates the ring and
 * starts the destination, so it comes before the other calls. The dialog changes its own copy, and
 * its completion restarts the destination if that changed, then applies the switches. Idle passes
 * move new records from the trace stream into the ring and let the window scroll them in. Saving
 * stops tracing, frees the ring and writes the settings back.
 */
#include "app/TraceSettings.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/PanelStack.h"
#include "app/WindowProc.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Profile.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/Trace.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

namespace {

constexpr int32_t kTraceSectionStringId = 35;
constexpr int32_t kTraceTitleStringId = 36;
constexpr int32_t kTraceSubsReadChars = 31;
constexpr int32_t kTraceSwitchFlags[kTraceSwitchCount] = {1, 2, 18, 19, 6, 8, 8, 8, 10, 11, 12, 13, 14, 15};

// One block: the index written next, the line count, then the lines (not zero-ended).
struct TraceRing {
  // Also the top line of the fully scrolled-back view; the newest record is the line before it,
  // modulo the ring size.
  int16_t next;
  int16_t count;
  char lines[kTraceRingLines][kTraceLineChars];
};

class TrcWindo;

struct TraceModuleState {
  // The settings in force; the dialog's copy replaces them when it closes with result 1.
  TraceSettings working;
  TraceSettings dialog;
  int32_t destination = kTraceNone;
  int32_t stream = -1;
  TraceRing* ring = nullptr;
  // Trace records already taken into the ring, compared with GetTraceRecCount to find new ones.
  int32_t copied = 0;
  TrcWindo* window = nullptr;
  HWND dialogWindow = 0;
};

TraceModuleState gTraceState;

// The profile section: string 35, at most 16 characters with the end.
void TraceSectionName(char* section) {
  // The caller's buffer must hold 17 bytes. It is emptied first so that a string that does not
  // load leads to the fallback name.
  section[0] = 0;
  UtlLoadString(kTraceSectionStringId, section, 17);
  if (section[0] == 0) std::snprintf(section, 17, "%s", "Zentora");
}

int16_t TraceButtonOf(int32_t destination) {
  switch (destination) {
    case kTraceFile:
      return kTraceButtonFile;
    case kTraceWindow:
      return kTraceButtonWindow;
    case kTraceAux:
      return kTraceButtonAux;
    default:
      return kTraceButtonNone;
  }
}

// The inverse of TraceButtonOf; a button outside the three named ones means no tracing.
int32_t TraceDestinationOf(int32_t button) {
  switch (button) {
    case kTraceButtonFile:
      return kTraceFile;
    case kTraceButtonWindow:
      return kTraceWindow;
    case kTraceButtonAux:
      return kTraceAux;
    default:
      return kTraceNone;
  }
}

void ApplyTraceSwitches(const TraceSettings& settings) {
  for (int32_t i = 0; i < kTraceSwitchCount; ++i) SetTraceFlag(kTraceSwitchFlags[i], settings.switches[i] != 0 ? 1 : 0);
}

void BlankTraceRing() {
  if (gTraceState.ring == nullptr) return;
  gTraceState.ring->next = 0;
  gTraceState.ring->count = kTraceRingLines;
  // Spaces rather than zeros, because DoPaint draws a fixed number of characters and does not look
  // for an end.
  std::memset(gTraceState.ring->lines, ' ', sizeof gTraceState.ring->lines);
}

// ---- The trace window ----------------------------------------------------------------

class TrcWindo : public WinGener {
 public:
  // Measures the fixed font that DoPaint uses. Both sizes are kept at 1 or more because DoSize and
  // DoPaint divide by them; without a device context the defaults 8 and 16 stay.
  LRESULT DoCreate(WindowMessage* m) override {
    if (HDC dc = GetDC(m->window); dc != 0) {
      const HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
      TEXTMETRIC metrics;
      if (GetTextMetrics(dc, &metrics)) {
        charWidth = std::max<int32_t>(1, metrics.tmAveCharWidth);
        lineHeight = std::max<int32_t>(1, metrics.tmHeight);
      }
      SelectObject(dc, old);
      ReleaseDC(m->window, dc);
    }
    return WinGener::DoCreate(m);
  }

  LRESULT DoSize(WindowMessage* m) override {
    RECT client{};
    GetClientRect(m->window, &client);
    // Whole rows and columns only. With a line height of 16, a client height of 408 gives 25 rows
    // and vMax 486, so the starting vPos of 511 is clamped to 486, the bottom. A width of 640 with
    // 8-pixel characters gives 80 columns and hMax 48.
    rows = (client.bottom - client.top) / lineHeight;
    columns = (client.right - client.left) / charWidth;
    vMax = std::max(0, kTraceRingLines - rows);
    hMax = std::max(0, kTraceLineChars - columns);
    vPos = std::clamp(vPos, 0, vMax);
    hPos = std::clamp(hPos, 0, hMax);
    SetScrollRange(m->window, SB_VERT, 0, vMax, FALSE);
    SetScrollPos(m->window, SB_VERT, vPos, TRUE);
    SetScrollRange(m->window, SB_HORZ, 0, hMax, FALSE);
    SetScrollPos(m->window, SB_HORZ, hPos, TRUE);
    return WinGener::DoSize(m);
  }

  LRESULT DoPaint(WindowMessage* m) override {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(m->window, &paint);
    if (dc == 0) return 0;
    const TraceRing* ring = gTraceState.ring;
    if (ring != nullptr) {
      const HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
      const int32_t first = std::max<int32_t>(0, paint.rcPaint.top / lineHeight);
      // This can be a row cut off by the lower edge, one beyond the whole rows counted in DoSize.
      const int32_t last = paint.rcPaint.bottom / lineHeight;
      // One more character unless the view is scrolled fully right.
      const int32_t chars = std::min(kTraceLineChars - hPos, columns + (hPos < hMax ? 1 : 0));
      for (int32_t row = first; row <= last; ++row) {
        const int32_t line = (ring->next + vPos + row) % kTraceRingLines;
        if (chars > 0) TextOut(dc, 0, row * lineHeight, ring->lines[line] + hPos, chars);
      }
      SelectObject(dc, old);
    }
    EndPaint(m->window, &paint);
    return 0;
  }

  LRESULT DoScroll(WindowMessage* m) override {
    const int32_t code = LOWORD(m->wParam);
    const int32_t thumb = static_cast<int16_t>(HIWORD(m->wParam));
    if (m->message == WM_VSCROLL) {
      // At least one line, so paging still moves a window too low for a whole row.
      const int32_t page = rows <= 1 ? 1 : rows;
      int32_t to = vPos;
      switch (code) {
        case SB_LINEUP: to = vPos - 1; break;
        case SB_LINEDOWN: to = vPos + 1; break;
        case SB_PAGEUP: to = vPos - page; break;
        case SB_PAGEDOWN: to = vPos + page; break;
        // The vertical view follows the thumb while it is dragged, so its release needs no case;
        // the horizontal view moves on release.
        case SB_THUMBTRACK: to = thumb; break;
        case SB_TOP: to = 0; break;
        case SB_BOTTOM: to = vMax; break;
        default: return 0;
      }
      ScrollVertically(to);
    } else if (m->message == WM_HSCROLL) {
      int32_t to = hPos;
      switch (code) {
        case SB_LINEUP: to = hPos - 1; break;
        case SB_LINEDOWN: to = hPos + 1; break;
        // A horizontal page is a fixed 8 characters, whatever the window's width.
        case SB_PAGEUP: to = hPos - 8; break;
        case SB_PAGEDOWN: to = hPos + 8; break;
        case SB_THUMBPOSITION: to = thumb; break;
        default: return 0;
      }
      to = std::clamp(to, 0, hMax);
      if (to != hPos) {
        // Shifts the pixels already drawn and invalidates the uncovered strip, which DoPaint later
        // fills using the new hPos. Going from 10 to 18 with 8-pixel characters shifts the picture
        // by -64.
        ScrollWindow(window, (hPos - to) * charWidth, 0, nullptr, nullptr);
        hPos = to;
        SetScrollPos(window, SB_HORZ, hPos, TRUE);
      }
    }
    return 0;
  }

  LRESULT DoKeyDown(WindowMessage* m) override {
    switch (m->wParam) {
      case VK_PRIOR: return Scroll(WM_VSCROLL, SB_PAGEUP);
      case VK_NEXT: return Scroll(WM_VSCROLL, SB_PAGEDOWN);
      case VK_END: return Scroll(WM_VSCROLL, SB_BOTTOM);
      case VK_HOME: return Scroll(WM_VSCROLL, SB_TOP);
      case VK_UP: return Scroll(WM_VSCROLL, SB_LINEUP);
      case VK_DOWN: return Scroll(WM_VSCROLL, SB_LINEDOWN);
      // Left and right send the page codes, so one key press moves 8 characters.
      case VK_LEFT: return Scroll(WM_HSCROLL, SB_PAGEUP);
      case VK_RIGHT: return Scroll(WM_HSCROLL, SB_PAGEDOWN);
      default:
        MessageBeep(MB_OK);
        return 0;
    }
  }

  // New ring lines since the last refresh scroll up into view.
  void ShowNewLines() {
    const TraceRing* ring = gTraceState.ring;
    if (ring == nullptr || window == 0) return;
    // The distance next has moved, across the wrap: from 505 to 4 is (4 - 505 + 511) % 511 = 10
    // new lines.
    int32_t added = (ring->next - seenIndex + kTraceRingLines) % kTraceRingLines;
    // Stored before the icon test, so lines that arrive while the window is minimised are not
    // scrolled in after it is restored.
    seenIndex = ring->next;
    if (added == 0 || IsIconic(window)) return;
    // Scrolled back, the lines shown move with the ring less the distance from the bottom.
    added = std::max(0, added - (vMax - vPos));
    if (added == 0) return;
    // Capped at the visible rows, since a larger shift would move everything out of view anyway.
    const int32_t dy = std::min(added, rows) * lineHeight;
    ScrollWindow(window, 0, -dy, nullptr, nullptr);
    RECT client{};
    GetClientRect(window, &client);
    // The extra line height covers a row that was cut off at the lower edge. With height 408, line
    // height 16 and dy 48, the row at 352 must be redrawn whole, but bottom - dy is 360; the strip
    // therefore starts at 344.
    client.top = std::max<LONG>(0, client.bottom - dy - lineHeight);
    InvalidateRect(window, &client, FALSE);
    UpdateWindow(window);
  }

  int32_t charWidth = 8;
  int32_t lineHeight = 16;
  // The view starts at the bottom, where the newest lines come in (the first size
  // clamps it there).
  int32_t hPos = 0, hMax = 0, vPos = kTraceRingLines, vMax = 0;
  int32_t rows = 0, columns = 0;
  int32_t seenIndex = 0;

 private:
  // Wraps a key press as a scroll message, so keys and scroll bars share the limits in DoScroll.
  // The thumb position is 0 because the keys send no thumb codes.
  LRESULT Scroll(UINT message, WORD code) {
    WindowMessage m{window, message, MAKEWPARAM(code, 0), 0};
    return DoScroll(&m);
  }

  void ScrollVertically(int32_t to) {
    to = std::clamp(to, 0, vMax);
    if (to == vPos) return;
    ScrollWindow(window, 0, (vPos - to) * lineHeight, nullptr, nullptr);
    vPos = to;
    SetScrollPos(window, SB_VERT, vPos, TRUE);
  }
};

void CreateTraceWindow() {
  // Needs the ring to show anything, and keeps to one window at a time.
  if (gTraceState.ring == nullptr || gTraceState.window != nullptr) return;
  auto* w = CObject::New<TrcWindo>();
  if (w == nullptr) return;
  char title[80] = "";
  UtlLoadString(kTraceTitleStringId, title, sizeof title);
  if (title[0] == 0) std::snprintf(title, sizeof title, "%s", "Zentora Trace");
  // In the lower right of the screen, clear of the main frame's menu bar.
  const int32_t cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  // A screen of 1024 by 768 gives {464, 488, 1023, 767}; the lower limit of 0 keeps a small screen
  // from giving negative coordinates.
  const RECT bounds{std::max(0, cx - 560), std::max(0, cy - 280), std::max(0, cx - 1), std::max(0, cy - 1)};
  CreateWingWindow(w, nullptr, nullptr, &bounds, 0, 2, kClassTrace, title,
                   WS_CAPTION | WS_VSCROLL | WS_HSCROLL | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU,
                   0, 0);
  // On failure gTraceState.window stays null, so a later start can try again.
  if (w->window == 0) {
    w->Delete();
    return;
  }
  // Lines already in the ring do not count as new at the first refresh.
  w->seenIndex = gTraceState.ring->next;
  gTraceState.window = w;
  // Shown without activation, but not minimised: on this system's display a window
  // that starts as an icon comes back only through a window manager.
  ShowWindow(w->window, SW_SHOWNOACTIVATE);
}

void DeleteTraceWindow() {
  if (gTraceState.window == nullptr) return;
  TrcWindo* w = gTraceState.window;
  // Cleared before the deletion, so code that runs during it finds no window.
  gTraceState.window = nullptr;
  w->Delete();
}

// Starts tracing to a destination; for the window with a fresh ring and the window.
void StartTraceDestination(int32_t destination) {
  // Expects the former destination to be stopped already, since the stream and the record count
  // are simply replaced.
  gTraceState.destination = destination;
  gTraceState.copied = 0;
  if (destination != kTraceNone) gTraceState.stream = InitTrace(destination);
  if (destination == kTraceWindow && gTraceState.ring != nullptr) {
    BlankTraceRing();
    CreateTraceWindow();
  }
}

// Takes the window down before the trace it shows. The ring stays allocated for a later start;
// SaveTraceSettings frees it.
void StopTraceDestination() {
  if (gTraceState.destination == kTraceWindow) DeleteTraceWindow();
  if (gTraceState.destination != kTraceNone) QuitTrace();
  gTraceState.destination = kTraceNone;
  gTraceState.stream = -1;
  gTraceState.copied = 0;
}

LRESULT TraceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  // Clicks change this copy alone, so Cancel needs no undoing.
  TraceSettings& copy = gTraceState.dialog;
  switch (message) {
    case WM_INITDIALOG:
      for (int32_t button = kTraceButtonNone; button <= kTraceButtonAux; ++button)
        CheckDlgButton(dialog, button, button == copy.destinationButton ? BST_CHECKED : BST_UNCHECKED);
      for (int32_t i = 0; i < kTraceSwitchCount; ++i)
        CheckDlgButton(dialog, kTraceFirstSwitchItem + i, copy.switches[i] != 0 ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    case WM_COMMAND: {
      const int32_t item = LOWORD(wParam);
      if (item >= kTraceButtonNone && item <= kTraceButtonAux) {
        copy.destinationButton = static_cast<int16_t>(item);
        // The four destination buttons act as one group: each click rewrites all their marks.
        for (int32_t button = kTraceButtonNone; button <= kTraceButtonAux; ++button)
          CheckDlgButton(dialog, button, button == item ? BST_CHECKED : BST_UNCHECKED);
      } else if (item >= kTraceFirstSwitchItem && item < kTraceFirstSwitchItem + kTraceSwitchCount) {
        // Control 411 is switches[2], for example.
        int32_t& on = copy.switches[item - kTraceFirstSwitchItem];
        on = on != 0 ? 0 : 1;
        CheckDlgButton(dialog, item, on != 0 ? BST_CHECKED : BST_UNCHECKED);
      } else if (item == kTraceOkItem) {
        PanelClose(dialog, 1);
      } else if (item == kTraceCancelItem || item == IDCANCEL) {
        PanelClose(dialog, 0);
      } else {
        MessageBeep(MB_OK);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

// Position 2 gives flag 18; a position outside 0 to 13 gives -1.
int32_t TraceSwitchFlag(int32_t position) {
  return position >= 0 && position < kTraceSwitchCount ? kTraceSwitchFlags[position] : -1;
}

void LoadTraceSettings() {
  gTraceState.destination = kTraceNone;
  gTraceState.working = TraceSettings{};
  char section[17];
  TraceSectionName(section);
  char value[64] = "";
  AppGetProfileString(section, "TraceDest", "NOTRACE", value, sizeof value);
  int32_t destination = kTraceNone;
  // Case is ignored, and a value that matches none of the three, such as the default, leaves
  // tracing off.
  if (strcasecmp(value, "FILE") == 0) destination = kTraceFile;
  if (strcasecmp(value, "WINDOW") == 0) destination = kTraceWindow;
  if (strcasecmp(value, "AUX") == 0) destination = kTraceAux;
  gTraceState.working.destinationButton = TraceButtonOf(destination);
  char subs[kTraceSubsReadChars + 1] = "";
  AppGetProfileString(section, "TraceSubs", "FFFFFFFFFFFFFF", subs, sizeof subs);
  // Positions beyond the text stay off, and only a capital T switches on: "TFT" turns on switches
  // 0 and 2.
  const size_t given = std::strlen(subs);
  for (int32_t i = 0; i < kTraceSwitchCount; ++i)
    gTraceState.working.switches[i] = static_cast<size_t>(i) < given && subs[i] == 'T' ? 1 : 0;
  // Allocated whatever the destination, because the dialog may choose the window later.
  if (gTraceState.ring == nullptr) gTraceState.ring = static_cast<TraceRing*>(std::calloc(1, sizeof(TraceRing)));
  // Without memory for the ring the window destination shows nothing.
  StartTraceDestination(destination);
  // Follows the start of the trace and is left out when there is no destination.
  if (destination != kTraceNone) ApplyTraceSwitches(gTraceState.working);
}

void SaveTraceSettings() {
  // Remembered here because the state is reset before the profile is written.
  const int32_t destination = gTraceState.destination;
  // The window paints from the ring, so it goes before the ring is freed.
  if (destination == kTraceWindow) DeleteTraceWindow();
  std::free(gTraceState.ring);
  gTraceState.ring = nullptr;
  if (destination != kTraceNone) QuitTrace();
  gTraceState.destination = kTraceNone;
  gTraceState.stream = -1;
  char section[17];
  TraceSectionName(section);
  const char* dest = destination == kTraceFile     ? "FILE"
                     : destination == kTraceWindow ? "WINDOW"
                     : destination == kTraceAux    ? "AUX"
                                                   : "NOTRACE";
  AppWriteProfileString(section, "TraceDest", dest);
  char subs[kTraceSwitchCount + 1];
  // One letter for each switch in position order, the form LoadTraceSettings reads.
  for (int32_t i = 0; i < kTraceSwitchCount; ++i) subs[i] = gTraceState.working.switches[i] != 0 ? 'T' : 'F';
  subs[kTraceSwitchCount] = 0;
  AppWriteProfileString(section, "TraceSubs", subs);
}

void OpenTraceDialog() {
  // The handle marks the dialog as open until TraceDialogDone clears it.
  if (gTraceState.dialogWindow != 0) {
    MessageBeep(MB_OK);
    return;
  }
  // Starts from the settings in force, dropping what a cancelled dialog left behind.
  gTraceState.dialog = gTraceState.working;
  gTraceState.dialogWindow = PanelOpen("DLGTRC", TraceDialogProc, 0, TraceDialogDone);
  if (gTraceState.dialogWindow == 0) MessageBeep(MB_OK);
}

void TraceDialogDone(int32_t, int32_t result) {
  // Cleared for either result, otherwise the dialog could not be opened again.
  gTraceState.dialogWindow = 0;
  if (result != 1) return;
  // A restart blanks the ring and remakes the window, so a change of switches alone avoids it. The
  // comparison needs the old settings, so they are replaced afterwards.
  if (gTraceState.dialog.destinationButton != gTraceState.working.destinationButton) {
    StopTraceDestination();
    StartTraceDestination(TraceDestinationOf(gTraceState.dialog.destinationButton));
  }
  gTraceState.working = gTraceState.dialog;
  ApplyTraceSwitches(gTraceState.working);
}

void RefreshTraceWindow() {
  if (gTraceState.destination != kTraceWindow || gTraceState.ring == nullptr) return;
  const int32_t count = GetTraceRecCount();
  if (count == gTraceState.copied) return;
  TraceRing* ring = gTraceState.ring;
  int32_t next = ring->next;
  while (gTraceState.copied < count) {
    if (ReadStreamBytes(gTraceState.stream, ring->lines[next], kTraceLineChars) != 0) {
      // The read error is cleared, so an idle pass does not leave it pending.
      ResetErrorHandler(kErrStreamIO);
      break;
    }
    ++gTraceState.copied;
    next = (next + 1) % kTraceRingLines;
  }
  ring->next = static_cast<int16_t>(next);
  // Blanks the line written next, which DoPaint shows at the very top and in a cut-off row below
  // the newest record.
  std::memset(ring->lines[next], ' ', kTraceLineChars);
  // After a failed read the remaining records count as taken, so the next pass does not try them
  // again.
  gTraceState.copied = count;
  // Called after next is stored, since the window works out the new lines from it.
  if (gTraceState.window != nullptr) gTraceState.window->ShowNewLines();
}

const TraceSettings& WorkingTraceSettings() { return gTraceState.working; }
// Gives the live copy, so changes made through it are taken over if the dialog closes with result
// 1.
TraceSettings& TraceDialogSettings() { return gTraceState.dialog; }
int32_t TraceDestinationCode() { return gTraceState.destination; }
HWND TraceWindowHandle() { return gTraceState.window != nullptr ? gTraceState.window->window : 0; }
HWND TraceDialogWindow() { return gTraceState.dialogWindow; }
int32_t TraceRingNext() { return gTraceState.ring != nullptr ? gTraceState.ring->next : 0; }

// The index is a raw ring position, not a distance from the oldest line, and out must hold 129
// bytes: 128 characters and the end. Without a ring or with an index outside 0 to 510, out is
// empty and the result 0.
int32_t TraceRingLine(int32_t index, char* out) {
  out[0] = 0;
  if (gTraceState.ring == nullptr || index < 0 || index >= kTraceRingLines) return 0;
  std::memcpy(out, gTraceState.ring->lines[index], kTraceLineChars);
  out[kTraceLineChars] = 0;
  return 1;
}
