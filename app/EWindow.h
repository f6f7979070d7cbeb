#pragma once
// The interface element base: every window the user-interface description builds
// (a panel, a document view, a control) is bound to the template it was built from
// (an item or a window template), keeps a value for scripts, and links to the next
// live element of the same template. Event words of the template run through
// RunEventWord, the one road by which an element runs a script.
//
// The element owns its window: one window class whose procedure finds the element
// by the registry id kept in the window's user data and turns messages into the
// element's operations.

#include <cstdint>

#include "core/TNode.h"
#include "platform/win/WinDefs.h"

class LnkTmplt;

inline constexpr TypeTag kTagEWindow = MakeTag("EWND");
// The list box answers a tag that stands in no class table; it is an element all the same.
inline constexpr TypeTag kTagListBoxElement = 0x45449C53;
// The class name of element windows.
inline constexpr const char* kElementWindowClass = "ZentoraElement";
// Resource string of the default status text.
inline constexpr int32_t kDefaultStatusStringId = 512;

class EWindow : public TNode {
 public:
  TypeTag GetTag() const override;
  // Deletes the child elements, then DisposeUIElement.
  void Delete() override;

  virtual void ShowItemHelp();
  // A watched shared variable changed: runs the template's Note word.
  virtual void ShowVariable();
  virtual void SetHilite(int32_t on);
  // Which interface font set the element draws in (0 normal, 1 bold); elements that
  // draw no text ignore it.
  virtual void SetFontId(int32_t) {}

  // Builds the element of an item: a child window of the parent instance at the
  // item's bounds, the Init word, shown when the item is. Elements of other kinds
  // override it.
  virtual void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous);

  // Window messages. Answers the message result; DefWindowProc for what is not taken.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  virtual void DoMouseDown(int32_t x, int32_t y, WPARAM keys);
  virtual void DoMouseUp(int32_t x, int32_t y, WPARAM keys);
  virtual void DoDoubleClick(int32_t x, int32_t y, WPARAM keys);
  virtual void HandleCommand(int32_t command);
  virtual void DoActivate(int32_t active);
  virtual int32_t DoClose();
  virtual int32_t DoTimer(UINT_PTR id);
  // A notification (WM_COMMAND code) this element's window sent its parent; the
  // parent hands it back here.
  virtual void DoControlNotify(int32_t code);
  // Draws the element's own content into the paint cycle's context; `area` is the
  // damaged part of the client area (right and bottom exclusive).
  virtual void PaintContent(HDC dc, const RECT& area);

  HWND window = 0;
  LnkTmplt* tmplt = nullptr;
  int32_t data = 0;
  EWindow* nextInstance = nullptr;
};

// Binds the element to its template (first thing every element constructor does).
void InitUIElement(EWindow* element, LnkTmplt* tmplt);
// Unbinds: no longer highlighted, out of the multiple selection, out of its
// template's instances; then the window goes.
void DisposeUIElement(EWindow* element);
LnkTmplt* GetElementTemplate(const EWindow* element);
int32_t GetElementData(const EWindow* element);
void SetElementData(EWindow* element, int32_t value);
// Runs a template's event word on the element (nothing in UI-edit mode, without a
// template or without a word); the element becomes its template's first instance.
void RunEventWord(EWindow* element, uint32_t word);

// Creates the element's window; registers the window class on first use. The window
// carries the element's registry id. With `doubleClicks` a second press soon after
// the first comes as a double click. 0 on failure.
HWND CreateElementWindow(EWindow* element, DWORD exStyle, const char* title, DWORD style, int32_t x, int32_t y,
                         int32_t width, int32_t height, HWND parent, bool doubleClicks = false);
// The element of a window, null for a window of another kind or a dead element.
EWindow* ElementFromWindow(HWND window);
// True for an interface element: an object of the element classes, the list box included.
bool IsElementObject(const CObject* object);

// UI-edit mode: while the UI-edit flag is set elements are edited, not used. A click
// on an element activates its template (which highlights it); a drag of the
// highlighted element moves it, a drag of its 12-pixel bottom-right box resizes it,
// the arrow keys move it (with Shift: resize), all snapped to the edit grid; the
// template takes the new bounds with undo. Shift-click collects elements.
void EditModeMouseDown(EWindow* element, int32_t x, int32_t y, WPARAM keys);
void EditModeMouseMove(EWindow* element, int32_t x, int32_t y);
void EditModeMouseUp(EWindow* element);
void EditModeDoubleClick(EWindow* element);
void EditModeKeyDown(EWindow* element, UINT key);
bool IsEditDragging();
// In UI-edit mode: the highlighted element's red frame with its resize box, the blue
// frame of an element of the multiple selection.
void DrawEditSelection(EWindow* element, HDC dc);
// The grid (1 to 256 each); the grid dialog sets it.
void SetEditGrid(int16_t x, int16_t y);

// Module state.
int32_t GetLiveElementCount();
EWindow* GetHilitedElement();
int32_t GetEditSelectionCount();
// The element at a place of the multiple selection (from 0), null past its end.
EWindow* GetEditSelectionAt(int32_t index);
bool IsInEditSelection(const EWindow* element);
void GetEditGrid(int16_t* x, int16_t* y);
// Forgets the module state (start of a test); the window class is registered again.
void ResetUIElements();
