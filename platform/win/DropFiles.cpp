/*
 * Keeps a table of live drops, keyed by handle, between the hand-over and the release.
 * DropFilesAtPoint climbs from the window under the point to one whose extended style takes files,
 * stores the drop and posts its handle. The query calls read that entry without changing it, and
 * it stays until DragFinish or a reset removes it, so a receiver has to finish each handle it
 * gets.
 */
#include "platform/win/DropFiles.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/win/Win.h"

namespace {

struct Drop {
  POINT point{};  // client coordinates of the window dropped on
  BOOL inClient = FALSE;
  std::vector<std::string> files;
};

struct Drops {
  std::map<HDROP, Drop> live;
  HDROP next = 1;
};

Drops& D() {
  static Drops d;
  return d;
}

const Drop* Find(HDROP drop) {
  auto it = D().live.find(drop);
  return it == D().live.end() ? nullptr : &it->second;
}

bool TakesFiles(HWND hwnd) { return (static_cast<DWORD>(GetWindowLong(hwnd, GWL_EXSTYLE)) & WS_EX_ACCEPTFILES) != 0; }

}  // namespace

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  if (!IsWindow(hwnd)) return;
  auto style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_EXSTYLE));
  style = accept ? (style | WS_EX_ACCEPTFILES) : (style & ~WS_EX_ACCEPTFILES);
  SetWindowLong(hwnd, GWL_EXSTYLE, static_cast<LONG>(style));
}

UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size) {
  const Drop* d = Find(drop);
  if (d == nullptr) return 0;
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(d->files.size());
  if (index >= d->files.size()) return 0;
  const std::string& path = d->files[index];
  if (buffer == nullptr) return static_cast<UINT>(path.size());
  if (size == 0) return 0;
  // One byte is kept for the terminator: with size 4, "/tmp/a" is copied as "/tm" and 3 is
  // returned.
  const size_t n = std::min<size_t>(path.size(), size - 1);
  std::memcpy(buffer, path.data(), n);
  buffer[n] = 0;
  return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
  const Drop* d = Find(drop);
  if (d == nullptr) return FALSE;
  if (point != nullptr) *point = d->point;
  return d->inClient;
}

void DragFinish(HDROP drop) { D().live.erase(drop); }

BOOL DropFilesAtPoint(POINT screen, const std::vector<std::string>& files) {
  if (files.empty()) return FALSE;
  HWND target = WindowFromPoint(screen);
  while (target != 0 && !TakesFiles(target)) target = GetParent(target);
  // A disabled taker ends the drop here; its ancestors are not tried.
  if (target == 0 || !IsWindowEnabled(target)) return FALSE;
  Drop d;
  d.point = screen;
  ScreenToClient(target, &d.point);
  RECT client{};
  GetClientRect(target, &client);
  // The right and bottom edges lie outside: in a client area 100 wide, x = 99 is in and x = 100 is
  // not.
  d.inClient = d.point.x >= client.left && d.point.x < client.right && d.point.y >= client.top &&
                       d.point.y < client.bottom
                   ? TRUE
                   : FALSE;
  d.files = files;
  Drops& all = D();
  const HDROP handle = all.next++;
  // Skips 0 when the 32-bit counter wraps.
  if (all.next == 0) all.next = 1;
  // Stored before posting, so the handle can already be queried when the message is handled; a
  // failed post takes it out again.
  all.live[handle] = std::move(d);
  if (!PostMessage(target, WM_DROPFILES, handle, 0)) {
    all.live.erase(handle);
    return FALSE;
  }
  return TRUE;
}

// Handle numbering starts again at 1 as well.
void ResetDroppedFiles() { D() = Drops{}; }
