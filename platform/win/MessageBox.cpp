// Message boxes and beeps. Headless, a box shows nothing: its answer comes from
// the queue a test fills, else from its default button, and every box is kept.

#include <algorithm>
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
  s.boxes.push_back(record);
  return record.answer;
}

BOOL MessageBeep(UINT type) {
  S().beeps.push_back(type);
  return TRUE;
}
