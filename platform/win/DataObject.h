#pragma once
// Data offered in clipboard formats, as the clipboard holds them or as a drag over a
// window carries them, and the drop targets windows register for such drags. Files
// dragged from elsewhere arrive as WM_DROPFILES (DropFiles.h); a drag of data
// reaches the target registered for the innermost window under the point, or for
// its nearest ancestor that has one.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/korvath/Memory.h"
#include "platform/win/WinDefs.h"

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr DWORD DROPEFFECT_NONE = 0;
inline constexpr DWORD DROPEFFECT_COPY = 1;
inline constexpr DWORD DROPEFFECT_MOVE = 2;

// Counted: made with one reference; the last Release deletes it.
class DataObject {
 public:
  virtual ~DataObject() = default;
  uint32_t AddRef() { return ++refs_; }
  uint32_t Release();
  // Whether the format is offered.
  virtual bool QueryGetData(UINT format) = 0;
  // A new global memory block with the format's data, the caller's to free; 0 when
  // the format is not offered.
  virtual MemHandle GetData(UINT format) = 0;

 private:
  uint32_t refs_ = 1;
};

// A data object holding its own copy of each format's bytes.
class HeldDataObject : public DataObject {
 public:
  // The format's data becomes a copy of the bytes.
  void Set(UINT format, const void* bytes, size_t size);
  // CF_TEXT: the text and its terminator.
  void SetText(const std::string& text);
  // CF_HDROP: each path ended by a zero, and a zero after the last.
  void SetFiles(const std::vector<std::string>& files);
  bool QueryGetData(UINT format) override;
  MemHandle GetData(UINT format) override;

 private:
  std::vector<std::pair<UINT, std::vector<uint8_t>>> formats_;
};

// The clipboard as a data object: a copy of the memory formats it holds now. Null
// when the clipboard is open elsewhere.
DataObject* OleGetClipboard();
// The paths of a CF_HDROP block.
std::vector<std::string> DroppedFileList(MemHandle block);

// What a window registers to take drags of data. Points are in screen coordinates;
// effects are DROPEFFECT values.
class DragDropTarget {
 public:
  virtual ~DragDropTarget() = default;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual HRESULT DragEnter(DataObject* data, DWORD keyState, POINT screen, DWORD* effect) = 0;
  virtual HRESULT DragOver(DWORD keyState, POINT screen, DWORD* effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(DataObject* data, DWORD keyState, POINT screen, DWORD* effect) = 0;
};

// The window's target (one reference taken); E_FAIL for a window that does not
// exist or has one already.
HRESULT RegisterDragDrop(HWND hwnd, DragDropTarget* target);
// Forgets the window's target and releases it; E_FAIL when it has none.
HRESULT RevokeDragDrop(HWND hwnd);
// The data dragged in at the point and dropped there (what the display hands over
// when another program's data is dropped on a window): enter, one move, drop; a
// target that refuses on entering is left. Answers the effect of the drop,
// DROPEFFECT_NONE when no window there has a target or the drop failed.
DWORD DragDataAtPoint(POINT screen, DataObject* data, DWORD keyState);
// Forgets every registered target without releasing it (WinReset).
void ResetDragDrop();
