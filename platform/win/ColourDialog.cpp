// The colour dialog: a slider and a number field for each of red, green and blue
// (0 to 255), kept in step with each other and with the preview; the 16 custom
// colours of the caller's table, a click on one takes it, and "Add to Custom
// Colors" writes the current colour into the next cell. OK takes the colour only
// when all three fields hold whole numbers from 0 to 255; otherwise it beeps and
// selects the field at fault.

#include "platform/win/ColourDialog.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/win/ControlDefs.h"
#include "platform/win/Dialog.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "platform/win/WinState.h"

namespace win {
namespace {

constexpr int32_t kFirstBar = 701;    // red, green, blue
constexpr int32_t kFirstField = 711;  // red, green, blue
constexpr int32_t kPreview = 720;
constexpr int32_t kAddCustom = 730;
constexpr int32_t kFirstCell = 740;  // 16 custom colours
constexpr int32_t kCustomCount = 16;
constexpr int32_t kPageStep = 16;

struct Shown {
  CHOOSECOLOR* cc = nullptr;
  int32_t rgb[3] = {0, 0, 0};
  bool syncing = false;  // the dialog itself is writing a field
  HBRUSH preview = 0;
  HBRUSH cells[kCustomCount] = {};
  int32_t nextCustom = 0;
};

Shown* gShown = nullptr;  // one colour dialog at a time: it is modal

COLORREF Current(const Shown* st) { return RGB(st->rgb[0], st->rgb[1], st->rgb[2]); }

void Replace(HBRUSH* brush, COLORREF colour) {
  if (*brush) DeleteObject(*brush);
  *brush = CreateSolidBrush(colour);
}

// A field's number, or -1 when it is not a whole number from 0 to 255.
int32_t FieldValue(HWND dlg, int32_t channel) {
  char text[32] = {};
  GetDlgItemText(dlg, kFirstField + channel, text, sizeof text);
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return -1;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(p, &end, 10);
  while (end && *end == ' ') ++end;
  if (errno != 0 || end == nullptr || *end != 0 || v < 0 || v > 255) return -1;
  return static_cast<int32_t>(v);
}

// Shows the colour everywhere except in the field the person is typing into.
void ShowColour(HWND dlg, Shown* st, int32_t typedChannel) {
  st->syncing = true;
  for (int32_t c = 0; c < 3; ++c) {
    SetScrollPos(GetDlgItem(dlg, kFirstBar + c), SB_CTL, st->rgb[c], TRUE);
    if (c != typedChannel) SetDlgItemInt(dlg, kFirstField + c, static_cast<UINT>(st->rgb[c]), FALSE);
  }
  st->syncing = false;
  Replace(&st->preview, Current(st));
  InvalidateRect(GetDlgItem(dlg, kPreview), nullptr, TRUE);
}

void TakeColour(HWND dlg, Shown* st, COLORREF colour) {
  st->rgb[0] = GetRValue(colour);
  st->rgb[1] = GetGValue(colour);
  st->rgb[2] = GetBValue(colour);
  ShowColour(dlg, st, -1);
}

void Scroll(HWND dlg, Shown* st, HWND bar, WPARAM wParam) {
  const int32_t channel = GetDlgCtrlID(bar) - kFirstBar;
  if (channel < 0 || channel > 2) return;
  int32_t v = st->rgb[channel];
  switch (LOWORD(wParam)) {
    case SB_LINEUP: v -= 1; break;
    case SB_LINEDOWN: v += 1; break;
    case SB_PAGEUP: v -= kPageStep; break;
    case SB_PAGEDOWN: v += kPageStep; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: v = static_cast<int16_t>(HIWORD(wParam)); break;
    case SB_TOP: v = 0; break;
    case SB_BOTTOM: v = 255; break;
    default: return;
  }
  v = std::clamp(v, 0, 255);
  if (v == st->rgb[channel]) return;
  st->rgb[channel] = v;
  ShowColour(dlg, st, -1);
}

void Accept(HWND dlg, Shown* st) {
  for (int32_t c = 0; c < 3; ++c) {
    const int32_t v = FieldValue(dlg, c);
    if (v < 0) {
      MessageBeep(0);
      const HWND field = GetDlgItem(dlg, kFirstField + c);
      SetFocus(field);
      SendMessage(field, EM_SETSEL, 0, -1);
      return;
    }
    st->rgb[c] = v;
  }
  st->cc->rgbResult = Current(st);
  EndDialog(dlg, IDOK);
}

void AddCustom(HWND dlg, Shown* st) {
  const int32_t at = st->nextCustom;
  st->cc->lpCustColors[at] = Current(st);
  Replace(&st->cells[at], st->cc->lpCustColors[at]);
  InvalidateRect(GetDlgItem(dlg, kFirstCell + at), nullptr, TRUE);
  st->nextCustom = (at + 1) % kCustomCount;
}

LRESULT ColourDialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    Shown* st = reinterpret_cast<Shown*>(lParam);
    for (int32_t i = 0; i < kCustomCount; ++i) st->cells[i] = CreateSolidBrush(st->cc->lpCustColors[i] & 0xFFFFFF);
    for (int32_t c = 0; c < 3; ++c) {
      SetScrollRange(GetDlgItem(dlg, kFirstBar + c), SB_CTL, 0, 255, FALSE);
      SendMessage(GetDlgItem(dlg, kFirstField + c), EM_LIMITTEXT, 3, 0);
    }
    TakeColour(dlg, st, (st->cc->Flags & CC_RGBINIT) != 0 ? st->cc->rgbResult : RGB(0, 0, 0));
    return TRUE;
  }
  Shown* st = gShown;
  if (st == nullptr) return 0;
  switch (msg) {
    case WM_DESTROY:
      if (st->preview) DeleteObject(st->preview);
      st->preview = 0;
      for (HBRUSH& b : st->cells) {
        if (b) DeleteObject(b);
        b = 0;
      }
      return 0;
    case WM_CTLCOLORSTATIC: {
      const int32_t id = GetDlgCtrlID(static_cast<HWND>(lParam));
      if (id == kPreview) return static_cast<LRESULT>(st->preview);
      if (id >= kFirstCell && id < kFirstCell + kCustomCount) return static_cast<LRESULT>(st->cells[id - kFirstCell]);
      return 0;
    }
    case WM_HSCROLL:
      Scroll(dlg, st, static_cast<HWND>(lParam), wParam);
      return TRUE;
    case WM_COMMAND: {
      const int32_t id = LOWORD(wParam);
      const WORD code = HIWORD(wParam);
      if (id == IDOK) {
        Accept(dlg, st);
      } else if (id == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
      } else if (id == kAddCustom && code == BN_CLICKED) {
        AddCustom(dlg, st);
      } else if (id >= kFirstCell && id < kFirstCell + kCustomCount && code == STN_CLICKED) {
        TakeColour(dlg, st, st->cc->lpCustColors[id - kFirstCell] & 0xFFFFFF);
      } else if (id >= kFirstField && id < kFirstField + 3 && code == EN_CHANGE && !st->syncing) {
        // A field follows as it is typed; what does not read yet waits for OK.
        const int32_t v = FieldValue(dlg, id - kFirstField);
        if (v >= 0 && v != st->rgb[id - kFirstField]) {
          st->rgb[id - kFirstField] = v;
          ShowColour(dlg, st, id - kFirstField);
        }
      } else {
        return 0;
      }
      return TRUE;
    }
    default:
      return 0;
  }
}

std::string Layout() {
  std::string text =
      "DIALOG 0 0 222 136\n"
      "CAPTION \"Color\"\n"
      "STYLE WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER\n"
      "FONT 8 \"MS Sans Serif\"\n"
      "CONTROL \"&Custom colors:\" IDC_STATIC STATIC SS_LEFT 6 4 110 9\n";
  for (int32_t i = 0; i < kCustomCount; ++i) {
    const int32_t x = 6 + (i % 8) * 14, y = 15 + (i / 8) * 12;
    text += "CONTROL \"\" " + std::to_string(kFirstCell + i) + " STATIC SS_NOTIFY | WS_BORDER " + std::to_string(x) +
            " " + std::to_string(y) + " 12 10\n";
  }
  text +=
      "CONTROL \"&Add to Custom Colors\" 730 BUTTON BS_PUSHBUTTON | WS_TABSTOP 6 42 110 14\n"
      "CONTROL \"\" 720 STATIC SS_LEFT | WS_BORDER 124 4 92 52\n";
  const char* const names[3] = {"&Red:", "&Green:", "&Blue:"};
  for (int32_t c = 0; c < 3; ++c) {
    const std::string y = std::to_string(64 + c * 16);
    text += std::string("CONTROL \"") + names[c] + "\" IDC_STATIC STATIC SS_LEFT 6 " + y + " 30 9\n";
    text += "CONTROL \"\" " + std::to_string(kFirstBar + c) + " SCROLLBAR SBS_HORZ | WS_TABSTOP 38 " + y + " 140 11\n";
    text += "CONTROL \"\" " + std::to_string(kFirstField + c) + " EDIT ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP 184 " +
            y + " 32 12\n";
  }
  text +=
      "CONTROL \"OK\" IDOK BUTTON BS_DEFPUSHBUTTON | WS_TABSTOP 116 116 48 14\n"
      "CONTROL \"Cancel\" IDCANCEL BUTTON BS_PUSHBUTTON | WS_TABSTOP 168 116 48 14\n";
  return text;
}

}  // namespace

LRESULT RunColourDialog(CHOOSECOLOR* cc) {
  if (gShown != nullptr) return -1;
  Shown st;
  st.cc = cc;
  HWND owner = cc->hwndOwner;
  if (owner && !IsWindow(owner)) owner = 0;
  gShown = &st;
  const LRESULT r = RunDialogFromText(Layout(), owner, ColourDialogProc, reinterpret_cast<LPARAM>(&st));
  gShown = nullptr;
  return r;
}

}  // namespace win
