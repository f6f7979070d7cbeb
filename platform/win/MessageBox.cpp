// Message boxes and beeps. On a display a box is a modal dialog the person
// answers. Headless it shows nothing: its answer comes from the queue a test
// fills, else from its default button. Every box is kept.

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/win/Win.h"
#include "platform/win/WinState.h"

namespace win {
namespace {

std::vector<int32_t> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {IDOK};
  }
}

const char* ButtonText(int32_t id) {
  switch (id) {
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
    default: return "OK";
  }
}

struct ShownBox {
  const std::string* text;
  const std::vector<int32_t>* buttons;
};

constexpr int32_t kTextId = 0xFFFF;

std::map<HWND, const ShownBox*>& Shown() {
  static std::map<HWND, const ShownBox*> shown;  // boxes can nest
  return shown;
}

LRESULT ShownBoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    const ShownBox* box = reinterpret_cast<const ShownBox*>(lParam);
    SetWindowText(GetDlgItem(dlg, kTextId), box->text->c_str());
    Shown()[dlg] = box;
    return TRUE;
  }
  if (msg == WM_DESTROY) Shown().erase(dlg);
  if (msg != WM_COMMAND) return 0;
  auto it = Shown().find(dlg);
  if (it == Shown().end()) return 0;
  const ShownBox* box = it->second;
  const int32_t id = LOWORD(wParam);
  const std::vector<int32_t>& buttons = *box->buttons;
  if (std::find(buttons.begin(), buttons.end(), id) != buttons.end()) {
    EndDialog(dlg, id);
  } else if (id == IDCANCEL && buttons.size() == 1) {
    EndDialog(dlg, buttons[0]);  // Escape or the close box answers a lone OK
  }
  return TRUE;  // a box without Cancel stays until a button answers it
}

// On a display the box is a modal dialog of its own: the text wrapped to at most
// 240 dialog units (60 average characters), the buttons centred below it.
int32_t ShowOnDisplay(HWND owner, const std::string& text, const std::string& caption, const std::vector<int32_t>& buttons,
                      size_t def) {
  constexpr int32_t kCharsPerLine = 60;
  int32_t lines = 0, widest = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    const int32_t n = static_cast<int32_t>((end == std::string::npos ? text.size() : end) - start);
    lines += std::max(1, (n + kCharsPerLine - 1) / kCharsPerLine);
    widest = std::max(widest, std::min(n, kCharsPerLine));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const int32_t count = static_cast<int32_t>(buttons.size());
  const int32_t textW = widest * 4 + 8;
  const int32_t width = std::max(textW + 20, count * 56 + 14);
  const int32_t textH = lines * 9;
  const int32_t height = 10 + textH + 10 + 14 + 7;
  std::string layout = "DIALOG 0 0 " + std::to_string(width) + " " + std::to_string(height) + "\n";
  std::string quoted;
  for (char c : caption) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  layout += "CAPTION \"" + quoted + "\"\n";
  layout += "STYLE WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER\n";
  layout += "FONT 8 \"MS Sans Serif\"\n";
  layout += "CONTROL \"\" " + std::to_string(kTextId) + " STATIC SS_LEFT 10 10 " + std::to_string(width - 20) + " " +
            std::to_string(textH) + "\n";
  int32_t x = (width - (count * 56 - 6)) / 2;
  for (size_t i = 0; i < buttons.size(); ++i, x += 56) {
    layout += std::string("CONTROL \"") + ButtonText(buttons[i]) + "\" " + std::to_string(buttons[i]) + " BUTTON " +
              (i == def ? "BS_DEFPUSHBUTTON" : "BS_PUSHBUTTON") + " | WS_TABSTOP " + std::to_string(x) + " " +
              std::to_string(height - 21) + " 50 14\n";
  }
  ShownBox box{&text, &buttons};
  const LRESULT answer = RunDialogFromText(layout, owner, ShownBoxProc, reinterpret_cast<LPARAM>(&box));
  if (std::find(buttons.begin(), buttons.end(), static_cast<int32_t>(answer)) != buttons.end())
    return static_cast<int32_t>(answer);
  return buttons[def];  // the display went away, or the box could not be made
}

}  // namespace
}  // namespace win

using namespace win;

int32_t MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  State& s = S();
  if (owner && !Find(owner)) owner = 0;  // a stale owner: the box has none
  const std::vector<int32_t> buttons = ButtonsOf(type);
  const size_t def = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
  WinMessageBoxRecord record;
  record.owner = owner;
  record.text = text ? text : "";
  record.caption = caption ? caption : "Error";
  record.type = type;
  record.answer = buttons[def];
  if (!s.boxAnswers.empty()) {
    const int32_t wanted = s.boxAnswers.front();
    s.boxAnswers.pop_front();
    if (std::find(buttons.begin(), buttons.end(), wanted) != buttons.end()) {
      record.answer = wanted;
      record.scripted = true;
    }
  }
  if (!record.scripted && WinDisplayActive()) {
    record.answer = ShowOnDisplay(owner, record.text, record.caption, buttons, def);
  } else if (!record.scripted) {
    // Nobody sees it: what it says goes to the error output, so that a run without a
    // display that ends on a box says why.
    std::fprintf(stderr, "%s: %s\n", record.caption.c_str(), record.text.c_str());
    std::fflush(stderr);
  }
  S().boxes.push_back(record);
  return record.answer;
}

BOOL MessageBeep(UINT type) {
  S().beeps.push_back(type);
  return TRUE;
}
