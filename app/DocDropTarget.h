#pragma once
// The drop target of a document view: it relays a drag of data over the view's window
// to the window as the private drop messages (can accept, refuse, drop) and frames
// the window's client area while an accepted drag is over it. Reference counting
// only counts: the view owns the target and deletes it.

#include <cstdint>

#include "platform/win/DataObject.h"

class DataObject;

// What the drop message (kMsgDoDrop) carries in lParam: the data and the point in
// client coordinates.
struct DropRequest {
  DataObject* data;
  int32_t x;
  int32_t y;
};

class DropTarget : public DragDropTarget {
 public:
  explicit DropTarget(HWND window) : window_(window) {}
  ~DropTarget() override;
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return refs_ > 0 ? --refs_ : 0; }
  HRESULT DragEnter(DataObject* data, DWORD keyState, POINT screen, DWORD* effect) override;
  HRESULT DragOver(DWORD keyState, POINT screen, DWORD* effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(DataObject* data, DWORD keyState, POINT screen, DWORD* effect) override;

  uint32_t References() const { return refs_; }
  // The data of the drag over the window, held until it leaves or drops; null when
  // none.
  DataObject* Held() const { return held_; }

 private:
  void Forget();
  // Inverts the 3-pixel bands along the client area's edges; twice erases it.
  void DrawFrame() const;

  uint32_t refs_ = 0;
  DataObject* held_ = nullptr;
  HWND window_ = 0;
};
