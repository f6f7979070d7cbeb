// Calls on the items of a dialog-like parent, each found by its child identifier.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/win/Win.h"

// The answer is FALSE for a missing item, otherwise whatever SetWindowText answers.
BOOL SetDlgItemText(HWND parent, int32_t id, const char* text) {
  const HWND item = GetDlgItem(parent, id);
  return item ? SetWindowText(item, text) : FALSE;
}

UINT GetDlgItemText(HWND parent, int32_t id, char* buffer, int32_t size) {
  // Emptied before the lookup, so a missing item leaves an empty string and not stale text.
  if (buffer && size > 0) buffer[0] = 0;
  const HWND item = GetDlgItem(parent, id);
  return item ? static_cast<UINT>(GetWindowText(item, buffer, size)) : 0;
}

UINT GetDlgItemInt(HWND parent, int32_t id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  const HWND item = GetDlgItem(parent, id);
  if (!item) return 0;
  const int32_t length = GetWindowTextLength(item);
  // The extra byte holds the terminator; the resize below then cuts the string at its first zero
  // byte.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  GetWindowText(item, text.data(), length + 1);
  text.resize(std::strlen(text.c_str()));
  // Blanks around the number are allowed; anything else makes it no number.
  const size_t first = text.find_first_not_of(" \t");
  // For " 42 " first is 1 and last is 2, so the substring is the two characters "42".
  const size_t last = text.find_last_not_of(" \t");
  if (first == std::string::npos) return 0;
  const std::string digits = text.substr(first, last - first + 1);
  const char* begin = digits.c_str();
  // The range check below would let "-0" through as 0, so a minus sign is refused here for
  // unsigned reads.
  if (!isSigned && *begin == '-') return 0;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  // "12a" stops at the 'a', so *end is not 0 and the text is refused whole.
  if (end == begin || *end != 0 || errno == ERANGE) return 0;
  // The whole value is checked before it is narrowed.
  const long long lo = isSigned ? std::numeric_limits<int32_t>::min() : 0;
  const long long hi = isSigned ? std::numeric_limits<int32_t>::max() : std::numeric_limits<uint32_t>::max();
  if (value < lo || value > hi) return 0;
  if (translated) *translated = TRUE;
  // A signed -1 comes back as 0xFFFFFFFF; the caller casts it to a signed type.
  return static_cast<UINT>(static_cast<uint32_t>(value));
}

BOOL SetDlgItemInt(HWND parent, int32_t id, UINT value, BOOL isSigned) {
  // The same bits 0xFFFFFFFF are written as "-1" when signed and "4294967295" when not.
  const std::string text = isSigned ? std::to_string(static_cast<int32_t>(value)) : std::to_string(value);
  return SetDlgItemText(parent, id, text.c_str());
}

LRESULT SendDlgItemMessage(HWND parent, int32_t id, UINT msg, WPARAM wParam, LPARAM lParam) {
  const HWND item = GetDlgItem(parent, id);
  return item ? SendMessage(item, msg, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND parent, int32_t id, UINT check) {
  const HWND item = GetDlgItem(parent, id);
  if (!item) return FALSE;
  // The result of the message is ignored: TRUE means the item exists.
  SendMessage(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND parent, int32_t id) {
  const HWND item = GetDlgItem(parent, id);
  return item ? static_cast<UINT>(SendMessage(item, BM_GETCHECK, 0, 0)) : 0;
}
