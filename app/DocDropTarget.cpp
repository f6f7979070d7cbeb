/*
 * Relays an OLE drag over a view's window to that window as messages. held_ ties the calls
 * together: DragEnter sets it, with a reference taken, only when the window accepts the data, and
 * DragOver, DragLeave and Drop treat null as no accepted drag. The frame is drawn by inversion, so
 * the call that ends an accepted drag draws it once more before letting the data go.
 */
#include "app/DocDropTarget.h"

#include "app/WindowProc.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

namespace {

constexpr int32_t kDropFrameWidth = 3;

DWORD DropEffectFor(DWORD keyState) { return (keyState & MK_CONTROL) != 0 ? DROPEFFECT_COPY : DROPEFFECT_MOVE; }

}  // namespace

DropTarget::~DropTarget() { Forget(); }

void DropTarget::Forget() {
  if (held_ != nullptr) held_->Release();
  held_ = nullptr;
}

void DropTarget::DrawFrame() const {
  if (!IsWindow(window_)) return;
  const HDC dc = GetDC(window_);
  if (dc == 0) return;
  RECT r{};
  GetClientRect(window_, &r);
  const int32_t w = r.right - r.left, h = r.bottom - r.top, b = kDropFrameWidth;
  PatBlt(dc, r.left, r.top, w, b, DSTINVERT);
  PatBlt(dc, r.left, r.bottom - b, w, b, DSTINVERT);
  // The side bands leave out the corners, which a second inversion would turn back: at height 100
  // they cover 94 rows from row 3.
  PatBlt(dc, r.left, r.top + b, b, h - 2 * b, DSTINVERT);
  PatBlt(dc, r.right - b, r.top + b, b, h - 2 * b, DSTINVERT);
  ReleaseDC(window_, dc);
}

HRESULT DropTarget::DragEnter(DataObject* data, DWORD keyState, POINT, DWORD* effect) {
  Forget();
  const bool accepts = window_ != 0 && IsWindow(window_) &&
                       SendMessage(window_, kMsgCanAcceptDrop, 0, reinterpret_cast<LPARAM>(data)) != 0;
  if (!accepts || data == nullptr) {
    if (effect != nullptr) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  if (effect != nullptr) *effect = DropEffectFor(keyState);
  data->AddRef();
  held_ = data;
  BringWindowToTop(window_);
  // Pending painting is finished first; done later, it would wipe part of the frame, and the
  // erasing inversion would leave marks.
  UpdateWindow(window_);
  DrawFrame();
  return S_OK;
}

HRESULT DropTarget::DragOver(DWORD keyState, POINT, DWORD* effect) {
  if (effect != nullptr) *effect = held_ != nullptr ? DropEffectFor(keyState) : DROPEFFECT_NONE;
  return S_OK;
}

HRESULT DropTarget::DragLeave() {
  if (held_ != nullptr) {
    DrawFrame();
    Forget();
  }
  return S_OK;
}

HRESULT DropTarget::Drop(DataObject* data, DWORD keyState, POINT screen, DWORD* effect) {
  // Set first, so that each failing return below reports no effect.
  if (effect != nullptr) *effect = DROPEFFECT_NONE;
  if (held_ == nullptr) return E_FAIL;
  DrawFrame();
  Forget();
  if (!IsWindow(window_) || SendMessage(window_, kMsgRefuseDrop, 0, 0) != 0) return E_FAIL;
  POINT at{static_cast<int16_t>(screen.x), static_cast<int16_t>(screen.y)};
  ScreenToClient(window_, &at);
  DropRequest request{data, at.x, at.y};
  if (SendMessage(window_, kMsgDoDrop, 0, reinterpret_cast<LPARAM>(&request)) == 0) return E_FAIL;
  if (effect != nullptr) *effect = DropEffectFor(keyState);
  return S_OK;
}
