// The colour dialog: a slider and a number field for each of red, green and blue
// (0 to 255), kept in step with each other and with the preview; a palette of 48
// basic colours and the 16 custom colours of the caller's table, a click on a cell
// takes its colour, and "Add to Custom Colors" writes the current colour into the
// next custom cell. OK takes the colour only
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
constexpr int32_t kFirstBasic = 800;  // 48 basic colours, eight to a row
constexpr int32_t kBasicCount = 48;
constexpr int32_t kPageStep = 16;

struct Shown {
  CHOOSECOLOR* cc = nullptr;
  int32_t rgb[3] = {0, 0, 0};
  bool syncing = false;  // the dialog itself is writing a field
  HBRUSH preview = 0;
  HBRUSH cells[kCustomCount] = {};
  HBRUSH basic[kBasicCount] = {};
  int32_t nextCustom = 0;
};

Shown* gShown = nullptr;  // one colour dialog at a time: it is modal

// The basic palette: eight hues (red, orange, yellow, green, cyan, blue, violet,
// magenta) in a light tint, full, a mid tone and a dark tone, then a row of muted
// tones and a row of greys from white to black.
COLORREF BasicColour(int32_t index) {
  static constexpr COLORREF kHues[8] = {RGB(255, 0, 0),   RGB(255, 128, 0), RGB(255, 255, 0), RGB(0, 255, 0),
                                        RGB(0, 255, 255), RGB(0, 0, 255),   RGB(128, 0, 255), RGB(255, 0, 255)};
  const int32_t row = index / 8, column = index % 8;
  if (row == 5) {
    const int32_t grey = 255 - column * 255 / 7;
    return RGB(grey, grey, grey);
  }
  const COLORREF hue = kHues[column];
  // Each channel moved toward white (tint) or scaled toward black (tones).
  auto shade = [&](int32_t c) {
    switch (row) {
      case 0: return c + (255 - c) / 2;
      case 1: return c;
      case 2: return c * 3 / 4;
      case 3: return c / 2;
      default: return 64 + c / 3;  // muted
    }
  };
  return RGB(shade(GetRValue(hue)), shade(GetGValue(hue)), shade(GetBValue(hue)));
}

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
    for (int32_t i = 0; i < kBasicCount; ++i) st->basic[i] = CreateSolidBrush(BasicColour(i));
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
      for (HBRUSH& b : st->basic) {
        if (b) DeleteObject(b);
        b = 0;
      }
      return 0;
    case WM_CTLCOLORSTATIC: {
      const int32_t id = GetDlgCtrlID(static_cast<HWND>(lParam));
      if (id == kPreview) return static_cast<LRESULT>(st->preview);
      if (id >= kFirstCell && id < kFirstCell + kCustomCount) return static_cast<LRESULT>(st->cells[id - kFirstCell]);
      if (id >= kFirstBasic && id < kFirstBasic + kBasicCount) return static_cast<LRESULT>(st->basic[id - kFirstBasic]);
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
      } else if (id >= kFirstBasic && id < kFirstBasic + kBasicCount && code == STN_CLICKED) {
        TakeColour(dlg, st, BasicColour(id - kFirstBasic));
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

// Two columns: the palettes and the button that adds to them at the left, the preview
// and the three channels at the right, OK and Cancel below.
std::string Layout() {
  auto cell = [](int32_t id, int32_t x, int32_t y) {
    return "CONTROL \"\" " + std::to_string(id) + " STATIC SS_NOTIFY | WS_BORDER " + std::to_string(x) + " " +
           std::to_string(y) + " 12 10\n";
  };
  std::string text =
      "DIALOG 0 0 300 158\n"
      "CAPTION \"Color\"\n"
      "STYLE WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER\n"
      "FONT 8 \"MS Sans Serif\"\n"
      "CONTROL \"&Basic colors:\" IDC_STATIC STATIC SS_LEFT 6 4 110 9\n";
  for (int32_t i = 0; i < kBasicCount; ++i) text += cell(kFirstBasic + i, 6 + (i % 8) * 14, 15 + (i / 8) * 12);
  text += "CONTROL \"&Custom colors:\" IDC_STATIC STATIC SS_LEFT 6 90 110 9\n";
  for (int32_t i = 0; i < kCustomCount; ++i) text += cell(kFirstCell + i, 6 + (i % 8) * 14, 101 + (i / 8) * 12);
  text +=
      "CONTROL \"&Add to Custom Colors\" 730 BUTTON BS_PUSHBUTTON | WS_TABSTOP 6 128 110 14\n"
      "CONTROL \"\" 720 STATIC SS_LEFT | WS_BORDER 124 4 170 52\n";
  const char* const names[3] = {"&Red:", "&Green:", "&Blue:"};
  for (int32_t c = 0; c < 3; ++c) {
    const std::string y = std::to_string(64 + c * 16);
    text += std::string("CONTROL \"") + names[c] + "\" IDC_STATIC STATIC SS_LEFT 124 " + y + " 28 9\n";
    text += "CONTROL \"\" " + std::to_string(kFirstBar + c) + " SCROLLBAR SBS_HORZ | WS_TABSTOP 154 " + y + " 100 11\n";
    text += "CONTROL \"\" " + std::to_string(kFirstField + c) + " EDIT ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP 260 " +
            y + " 34 12\n";
  }
  text +=
      "CONTROL \"OK\" IDOK BUTTON BS_DEFPUSHBUTTON | WS_TABSTOP 194 138 48 14\n"
      "CONTROL \"Cancel\" IDCANCEL BUTTON BS_PUSHBUTTON | WS_TABSTOP 246 138 48 14\n";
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
