/*
 * Keeps clipboard and drag data as bytes per format and delivers drags to the targets that windows
 * have registered. A held object stores its own copy of each format and gives out a fresh memory
 * block per request, so callers do not share its storage. The targets live in one map keyed by
 * window: registering takes a reference and revoking gives it back. A drag starts at the window
 * under the point and climbs the parents until one is in the map; with none there it ends without
 * effect.
 */
#include "platform/win/DataObject.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/win/Win.h"

namespace {

std::map<HWND, DragDropTarget*>& Targets() {
  static std::map<HWND, DragDropTarget*> targets;
  return targets;
}

MemHandle NewBlock(const void* bytes, size_t size) {
  // Asks for at least one byte, so a format with empty data still gets a real block and its handle
  // differs from the 0 that means failure or a format not offered.
  const MemHandle block = MemGlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<int32_t>(std::max<size_t>(size, 1)));
  if (block == 0) return 0;
  if (size > 0) std::memcpy(MemHandleDref(block), bytes, size);
  return block;
}

}  // namespace

uint32_t DataObject::Release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

void HeldDataObject::Set(UINT format, const void* bytes, size_t size) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  std::vector<uint8_t> data(b, b + size);
  // A format appears once in the list: setting it again replaces the bytes in place.
  for (auto& f : formats_)
    if (f.first == format) {
      f.second = std::move(data);
      return;
    }
  formats_.emplace_back(format, std::move(data));
}

void HeldDataObject::SetText(const std::string& text) { Set(CF_TEXT, text.c_str(), text.size() + 1); }

void HeldDataObject::SetFiles(const std::vector<std::string>& files) {
  std::string list;
  for (const std::string& f : files) list.append(f).push_back('\0');
  list.push_back('\0');
  Set(CF_HDROP, list.data(), list.size());
}

bool HeldDataObject::QueryGetData(UINT format) {
  return std::any_of(formats_.begin(), formats_.end(), [&](const auto& f) { return f.first == format; });
}

MemHandle HeldDataObject::GetData(UINT format) {
  for (const auto& f : formats_)
    if (f.first == format) return NewBlock(f.second.data(), f.second.size());
  return 0;
}

DataObject* OleGetClipboard() {
  if (!OpenClipboard(0)) return nullptr;
  auto* held = new HeldDataObject;
  for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
    // These two formats hold GDI handles rather than memory blocks, so there are no bytes to copy.
    if (format == CF_BITMAP || format == CF_PALETTE) continue;
    const MemHandle data = GetClipboardData(format);
    if (data == 0 || !MemHandleValid(data)) continue;
    const int32_t size = MemHandleSize(data);
    const void* bytes = MemHandleLock(data);
    if (bytes != nullptr) held->Set(format, bytes, static_cast<size_t>(std::max(size, 0)));
    MemHandleUnlock(data);
  }
  CloseClipboard();
  return held;
}

std::vector<std::string> DroppedFileList(MemHandle block) {
  std::vector<std::string> files;
  if (block == 0 || !MemHandleValid(block)) return files;
  const auto size = static_cast<size_t>(std::max(MemHandleSize(block), 0));
  const auto* p = static_cast<const char*>(MemHandleLock(block));
  if (p == nullptr) return files;
  // Each path ends at its zero or at the end of the block; an empty path ends the list.
  for (size_t at = 0; at < size && p[at] != 0;) {
    // For a block holding a.txt, 0, b, 0, 0 the lengths are 5 and 1: the offset goes 0, 6, 8, and
    // the zero at 8 ends the loop.
    const size_t length = strnlen(p + at, size - at);
    files.emplace_back(p + at, length);
    at += length + 1;
  }
  MemHandleUnlock(block);
  return files;
}

HRESULT RegisterDragDrop(HWND hwnd, DragDropTarget* target) {
  if (target == nullptr || !IsWindow(hwnd) || Targets().count(hwnd) != 0) return E_FAIL;
  target->AddRef();
  Targets()[hwnd] = target;
  return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
  auto it = Targets().find(hwnd);
  if (it == Targets().end()) return E_FAIL;
  DragDropTarget* target = it->second;
  // The entry goes before the reference, so code run by Release no longer finds this target in the
  // map.
  Targets().erase(it);
  target->Release();
  return S_OK;
}

DWORD DragDataAtPoint(POINT screen, DataObject* data, DWORD keyState) {
  if (data == nullptr) return DROPEFFECT_NONE;
  HWND window = WindowFromPoint(screen);
  while (window != 0 && Targets().count(window) == 0) window = GetParent(window);
  if (window == 0) return DROPEFFECT_NONE;
  DragDropTarget* target = Targets()[window];
  // The target may be revoked while it handles the drag.
  target->AddRef();
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target->DragEnter(data, keyState, screen, &effect);
  if (effect == DROPEFFECT_NONE) {
    target->DragLeave();
    target->Release();
    return DROPEFFECT_NONE;
  }
  // The target writes its answer into effect, so the full offer is set again before each call.
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target->DragOver(keyState, screen, &effect);
  if (effect == DROPEFFECT_NONE) {
    target->DragLeave();
    target->Release();
    return DROPEFFECT_NONE;
  }
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  const HRESULT done = target->Drop(data, keyState, screen, &effect);
  target->Release();
  return done == S_OK ? effect : DROPEFFECT_NONE;
}

void ResetDragDrop() { Targets().clear(); }
