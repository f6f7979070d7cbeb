#pragma once
// The control base: every interface element of a panel that is not a panel itself.
// A control is built from one item, runs the item's event words (Click, UnClick,
// Drag, Double, Idle, Note, Timer, Draw), takes the mouse for one button cycle,
// starts a drag once the pointer has moved more than 3 pixels, walks the keyboard
// focus with Tab and the arrow keys, and passes its commands up the chain. EEnclos
// is the base of the elements that paint themselves.

#include <cstdint>

#include "app/EWindow.h"
#include "platform/win/GdiDefs.h"

class EPanel;

inline constexpr TypeTag kTagEControl = MakeTag("ECTL");
inline constexpr TypeTag kTagEEnclos = MakeTag("EENC");
// A move longer than this (the larger step plus half the smaller) starts a drag.
inline constexpr int32_t kDragThreshold = 3;

class EControl : public EWindow {
 public:
  TypeTag GetTag() const override;
  // The item's Dispose word, then the common teardown.
  void Delete() override;
  // The common teardown every control class ends with.
  void ControlTeardown();
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void HandleCommand(int32_t command) override;
  // Menu enabling when the control is the gopher, after the application's.
  virtual void UpdateMenuGroup(int32_t group);
  void ShowVariable() override;
  int32_t DoTimer(UINT_PTR id) override;

  virtual int16_t GetValue();
  virtual void SetValue(int16_t value);
  void SetFontId(int32_t id) override;
  virtual int32_t GetFontId();
  virtual void RunIdleHandler();
  // May rewrite the mouse point before it is recorded.
  virtual void AdjustMousePoint(int32_t* point);
  virtual void EnableControl();
  virtual void DisableControl();
  virtual void SelectAllText();
  // A rubber-band frame; drawing the same rectangle twice erases it.
  virtual void XorFrameRect(const int32_t* rect);

  virtual void ControlMouseDown(UINT message, int32_t x, int32_t y);
  virtual void ControlMouseUp(UINT message, int32_t x, int32_t y);
  virtual void ControlMouseMove(int32_t x, int32_t y, WPARAM keys);
  virtual void ControlDoubleClick(UINT message, int32_t x, int32_t y);
  virtual void ControlKeyDown(UINT key);
  virtual void ControlFocus();
  // A control below this one (or this one itself) changed its value: passed up to
  // the superior elements; the updating flag keeps a report from coming back.
  virtual void ChildChanged(EWindow* child);
  // The build has made the window; the item's Init word runs next.
  virtual void WindowMade() {}

  // What the class window procedure of a standard control does with the message;
  // an element window's own handling for painted controls.
  LRESULT DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam);

  int32_t dragging = 0;
  int32_t fontId = 0;
  int32_t changeCode = 0;
  int32_t updating = 0;
  WNDPROC classProc = nullptr;  // the system control's procedure, null for painted elements
  // An element outside the superiors that also hears of this control's changes (the
  // score hears its window's header controls).
  KeptObject<EControl> changeListener;
};

class EEnclos : public EControl {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual void DrawUnderlay(HDC dc);
  virtual void DrawOverlay(HDC dc);
  // The frame around the client area, drawn between the draw word and the overlay.
  virtual void DrawFrame(HDC dc, const RECT& client);

  HBRUSH background = 0;  // not owned
};

// The standard control classes a control is built on.
enum ControlClass : int32_t { kControlButton = 0, kControlEdit, kControlStatic, kControlComboBox, kControlScrollBar,
                              kControlListBox, kControlClassCount };
// The common build of a control: binds it to its item and next element, hangs it
// below the parent element and creates its window of the standard class with the
// item's bounds, the interface font and the item's Init word; shown when the item is.
// Answers false when no window could be made.
bool BuildStandardControl(EControl* control, LnkTmplt* item, EWindow* parentInstance, EWindow* previous,
                          ControlClass cls, DWORD exStyle, const char* title, DWORD style, int32_t extraHeight = 0);
// Binds the control to its item and next element and hangs it below the parent
// element, making no window.
void BindControl(EControl* control, LnkTmplt* item, EWindow* parentInstance, EWindow* previous);
// The same for a painted element (its own element window class; with
// `doubleClicks` the class that reports double clicks).
bool BuildPaintedControl(EControl* control, LnkTmplt* item, EWindow* parentInstance, EWindow* previous,
                         DWORD exStyle, const char* title, DWORD style, bool doubleClicks = false);
// The metrics of the normal interface font.
TEXTMETRIC InterfaceFontMetrics();
// The background of a painted element under the parent element: the panel's face
// colour, else white.
HBRUSH EnclosBackgroundFor(const EWindow* parentInstance);
// Fills the client rectangle, right and bottom edges included.
void FillControlClient(const EWindow* control, HDC dc, HBRUSH brush);
// Frames the rectangle in black with no brush (right and bottom exclusive).
void FrameBlack(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Runs the item's Draw word on the device context (not in UI-edit mode).
void RunControlDrawWord(EWindow* control, HDC dc);
// Tells the control's superiors that it changed (each EControl among them gets
// ChildChanged); the last control reported is kept for the program and tests.
void ReportChildChanged(EControl* control);
EWindow* LastChangedControl();
int32_t ChildChangedCount();
// The shared variable of the control's item subscription when it has the type and
// data; null otherwise.
void* ControlVariable(const EWindow* control, TypeTag type);
// Tells the other subscribers of the control's item variable.
void NotifyOtherSubscribers(const EWindow* control);
// Runs one of the item's event words (nothing without an item or a word).
void RunControlWord(EWindow* control, int32_t event);
// The nearest panel among the superiors takes the control as focus item and gopher.
void MakePanelFocusItem(EWindow* control, const char* caller);

// Shared by all controls.
int32_t IsControlCapturing();
int32_t IsControlButtonHeld();
// The control that holds the button forgets it (the mouse capture goes, the release
// runs no UnClick word); 1 when one held it.
int32_t CancelControlButton();
void GetLastMousePoint(int32_t* x, int32_t* y);
void SetLastMousePoint(int32_t x, int32_t y);
// Set by a document view when a click activated it: the mouse words of that click
// do not run. Every button-up clears it.
void SetActivationClick(int32_t on);
int32_t GetActivationClick();
EWindow* GetNextItemElement(const EWindow* control);
void SetNextItemElement(EWindow* control, EWindow* element);
HBRUSH GetEnclosBrush(const EEnclos* element);

// The length of a move for the drag threshold: the larger step plus half the smaller.
int32_t DragLength(int32_t dx, int32_t dy);
// The two anchor codes of the window base from the item's edge flags {left, top,
// right, bottom}: horizontal 5 stretch, 0 left, 1 right, 4 none; vertical 5
// stretch, 2 top, 3 bottom, 4 none.
void AnchorCodes(const int32_t* flags, int32_t* hAnchor, int32_t* vAnchor);
// The nearest panel among the control's superiors, or null.
EPanel* ControlPanel(const EWindow* control);
// Alt with a key in a panel: the first button, check box, radio button or static text
// (children before parents) whose text marks the key with '&' (either case); a text
// names the field after it. A shown, usable target takes the focus: a push button
// is clicked, a check box toggled (both run their Click word). 1 when used.
int32_t DoMnemonic(EPanel* panel, uint32_t key);
// Moves the keyboard focus to the next (forward) or previous focusable control of
// the element tree; answers the element that took it, or null when nothing moved.
EWindow* WalkControlFocus(EWindow* start, bool forward);
// Hands the menu enabling to a control that is the gopher (installed with the factory).
void UpdateElementMenus(CObject* element, int32_t group);
// Forgets the shared state (tests).
void ResetControlState();
