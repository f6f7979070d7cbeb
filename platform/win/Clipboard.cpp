// The clipboard: formats with global memory blocks of the common library, and the
// registered formats.

#include <algorithm>
#include <cstring>

#include "platform/korvath/Memory.h"
#include "platform/win/Win.h"
#include "platform/win/WinState.h"

namespace win {

namespace {

// Keeps the program's clipboard as a list of format and handle pairs in the shared window state,
// and trades text with the display's clipboard through hooks. OpenClipboard brings display text in
// and remembers the opener; emptying, setting, getting and enumerating data are refused unless the
// clipboard is open. Emptying and setting mark the contents as changed, and only then does
// CloseClipboard send text out. A memory block stored here is freed when it is replaced or the
// clipboard is emptied, so the caller gives it up. A registered format's number comes from the
// position of its name in a list.
constexpr UINT kFirstRegistered = 0xC000;
// The highest number handed out is 0xC000 + 0x3FFE = 0xFFFE, so registered formats fit in 16 bits.
constexpr size_t kMaxRegistered = 0x3FFF;

// Bitmaps and palettes are drawing objects, not memory blocks: the clipboard
// does not free them.
bool IsMemoryFormat(UINT format) { return format != CF_BITMAP && format != CF_PALETTE; }

// A handle that is no longer valid is skipped rather than freed again.
void FreeData(const ClipEntry& e) {
  if (IsMemoryFormat(e.format) && e.data && MemHandleValid(e.data)) MemGlobalFree(e.data);
}

// The result is false in every case, so a BOOL function can return it directly; functions that
// give a handle or a number add a comma and 0.
bool Refuse(DWORD code) {
  Fail(code);
  return false;
}

// Text another program put on the display's clipboard replaces what is here.
void ImportDisplayText() {
  State& s = S();
  const WinDisplayHooks& h = DisplayHooks();
  std::string text;
  // While the clipboard is open its contents must not be replaced from outside, so nothing is
  // imported then.
  if (s.clipOpen || !h.importText || !h.importText(&text, h.context)) return;
  const MemHandle block = MemGlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<int32_t>(text.size() + 1));
  if (!block) return;
  if (auto* p = static_cast<char*>(MemHandleLock(block))) {
    std::memcpy(p, text.c_str(), text.size() + 1);
    MemHandleUnlock(block);
  }
  // The old entries go only once the new block exists; a failed allocation leaves the clipboard as
  // it was.
  ResetClipboard();
  s.clip.push_back(ClipEntry{CF_TEXT, block});
  // No window of this program supplied the text, so the previous owner is forgotten.
  s.clipOwner = 0;
}

// The program's text goes to the display's clipboard when it closes the clipboard.
void ExportDisplayText() {
  State& s = S();
  const WinDisplayHooks& h = DisplayHooks();
  if (!h.exportText) return;
  for (const ClipEntry& e : s.clip) {
    if (e.format != CF_TEXT || !MemHandleValid(e.data)) continue;
    const int32_t size = MemHandleSize(e.data);
    const auto* p = static_cast<const char*>(MemHandleLock(e.data));
    if (!p) return;
    // The text ends at its terminator or at the end of the block, whichever is first.
    const std::string text(p, strnlen(p, static_cast<size_t>(std::max(size, 0))));
    // The text is already copied, so the block need not stay locked while the hook runs.
    MemHandleUnlock(e.data);
    h.exportText(text.c_str(), h.context);
    return;
  }
}

}  // namespace

void ResetClipboard() {
  State& s = S();
  for (const ClipEntry& e : s.clip) FreeData(e);
  s.clip.clear();
}

}  // namespace win

using namespace win;

BOOL OpenClipboard(HWND owner) {
  State& s = S();
  if (owner && !Find(owner)) return FALSE;
  // One opener at a time; an unbalanced open is refused.
  if (s.clipOpen) return Refuse(ERROR_INVALID_PARAMETER);
  // This must come before clipOpen is set, because the import does nothing on an open clipboard.
  ImportDisplayText();
  s.clipOpen = true;
  s.clipChanged = false;
  s.clipOpener = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  State& s = S();
  if (!s.clipOpen) return Refuse(ERROR_CLIPBOARD_NOT_OPEN);
  s.clipOpen = false;
  s.clipOpener = 0;
  if (s.clipChanged) ExportDisplayText();
  s.clipChanged = false;
  return TRUE;
}

BOOL EmptyClipboard() {
  State& s = S();
  if (!s.clipOpen) return Refuse(ERROR_CLIPBOARD_NOT_OPEN);
  ResetClipboard();
  // If the clipboard was opened without a window, it has no owner from here on.
  s.clipOwner = s.clipOpener;
  s.clipChanged = true;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  State& s = S();
  if (!s.clipOpen) return Refuse(ERROR_CLIPBOARD_NOT_OPEN), 0;
  if (format == 0 || !data || (IsMemoryFormat(format) && !MemHandleValid(data)))
    return Refuse(ERROR_INVALID_PARAMETER), 0;
  // With three names registered, 0xC000 to 0xC002 pass and 0xC003 is refused.
  if (format >= kFirstRegistered && format - kFirstRegistered >= s.clipNames.size())
    return Refuse(ERROR_INVALID_PARAMETER), 0;
  auto it = std::find_if(s.clip.begin(), s.clip.end(), [&](const ClipEntry& e) { return e.format == format; });
  s.clipChanged = true;
  if (it != s.clip.end()) {
    // Setting the same handle again must not free it, since it stays in the entry.
    if (it->data != data) FreeData(*it);
    it->data = data;
  } else {
    s.clip.push_back(ClipEntry{format, data});
  }
  return data;
}

HANDLE GetClipboardData(UINT format) {
  State& s = S();
  if (!s.clipOpen) return Refuse(ERROR_CLIPBOARD_NOT_OPEN), 0;
  for (const ClipEntry& e : s.clip)
    if (e.format == format) return e.data;
  return 0;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  ImportDisplayText();
  const auto& clip = S().clip;
  return std::any_of(clip.begin(), clip.end(), [&](const ClipEntry& e) { return e.format == format; });
}

int32_t CountClipboardFormats() { return static_cast<int32_t>(S().clip.size()); }

UINT EnumClipboardFormats(UINT format) {
  State& s = S();
  if (!s.clipOpen) return Refuse(ERROR_CLIPBOARD_NOT_OPEN), 0;
  if (format == 0) return s.clip.empty() ? 0 : s.clip.front().format;
  // The loop stops one short of the end because the last format has no successor; that format and
  // an unknown one both give 0 with the last error cleared.
  for (size_t i = 0; i + 1 < s.clip.size(); ++i)
    if (s.clip[i].format == format) return s.clip[i + 1].format;
  SetLastError(ERROR_SUCCESS);
  return 0;
}

UINT RegisterClipboardFormat(const char* name) {
  State& s = S();
  if (!name || !*name) return Refuse(ERROR_INVALID_PARAMETER), 0;
  const std::string key = Upper(name);
  // Both names go through Upper before they are compared, and a match returns the existing number,
  // so the spelling registered first is the one kept.
  for (size_t i = 0; i < s.clipNames.size(); ++i)
    if (Upper(s.clipNames[i].c_str()) == key) return kFirstRegistered + static_cast<UINT>(i);
  if (s.clipNames.size() >= kMaxRegistered) return Refuse(ERROR_NOT_ENOUGH_MEMORY), 0;
  s.clipNames.emplace_back(name);
  return kFirstRegistered + static_cast<UINT>(s.clipNames.size() - 1);
}

int32_t GetClipboardFormatName(UINT format, char* buffer, int32_t size) {
  State& s = S();
  if (format < kFirstRegistered || format - kFirstRegistered >= s.clipNames.size() || !buffer || size <= 0)
    return Refuse(ERROR_INVALID_PARAMETER), 0;
  const std::string& name = s.clipNames[format - kFirstRegistered];
  // One byte is set aside for the terminator: with size 5, the name Reports is cut to Repo and the
  // result is 4.
  const int32_t n = std::min<int32_t>(size - 1, static_cast<int32_t>(name.size()));
  std::memcpy(buffer, name.data(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

HWND GetClipboardOwner() { return S().clipOwner; }
