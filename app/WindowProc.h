#pragma once
// The one window procedure of the program and its window classes. Every window of
// the program belongs to a WinGener object; the window's extra bytes hold the
// object's 32-bit id, and SwitchboardWndProc turns each message into a call of the
// object's operation for it. The base operations pass the message on to the
// procedure of the window's class, so a derived class overrides only what it handles.

#include <cstdint>

#include "app/Bureaucr.h"
#include "platform/win/WinDefs.h"

inline constexpr TypeTag kTagWinGener = MakeTag("WING");

// The message as the window procedure received it.
struct WindowMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Class indexes of CreateWingWindow.
enum WindowClassIndex : int32_t {
  kClassMain = 0,
  kClassTrace,
  kClassChild,
  kClassDocument,
  kClassButton,
  kClassEdit,
  kClassListBox,
  kClassScrollBar,
  kClassStatic,
  kClassComboBox,
  kWindowClassCount
};

// Private drop messages.
inline constexpr UINT kMsgCanAcceptDrop = WM_USER + 100;
inline constexpr UINT kMsgRefuseDrop = WM_USER + 101;
inline constexpr UINT kMsgDoDrop = WM_USER + 102;

class WinGener : public Bureaucr {
 public:
  WinGener() = default;

  TypeTag GetTag() const override;
  // One window per object: never copied.
  CObject* Clone() const override;
  // DisposeWing: hides and destroys the window while it exists, then the Bureaucr delete.
  void Delete() override;

  // Moves and stretches the anchored child windows by the parent's change of size;
  // 1 on success.
  virtual int32_t ResizeChildren(int32_t dx, int32_t dy);
  virtual int32_t SetWindowTitle(const char* text);
  virtual LRESULT DoMouseDown(WindowMessage* m);
  virtual LRESULT DoDoubleClick(WindowMessage* m);
  virtual LRESULT DoMouseUp(WindowMessage* m);
  virtual LRESULT DoMouseMove(WindowMessage* m);
  virtual LRESULT DoKeyDown(WindowMessage* m);
  virtual LRESULT DoKeyUp(WindowMessage* m);
  virtual LRESULT DoChar(WindowMessage* m);
  virtual LRESULT DoSysCommand(WindowMessage* m);
  virtual LRESULT DoActivate(WindowMessage* m);
  virtual LRESULT DoActivateApp(WindowMessage* m);
  virtual LRESULT DoCreate(WindowMessage* m);
  // WM_CTLCOLORBTN and WM_CTLCOLORSTATIC: the brush a child control paints with.
  virtual LRESULT DoCtlColor(WindowMessage* m);
  virtual LRESULT DoDestroy(WindowMessage* m);
  virtual LRESULT DoEnable(WindowMessage* m);
  virtual LRESULT DoFocus(WindowMessage* m);
  virtual LRESULT DoMove(WindowMessage* m);
  virtual LRESULT DoShowWindow(WindowMessage* m);
  virtual LRESULT DoSize(WindowMessage* m);
  virtual LRESULT DoClose(WindowMessage* m);
  virtual LRESULT DoEraseBackground(WindowMessage* m);
  virtual LRESULT DoPaint(WindowMessage* m);
  virtual LRESULT DoTimer(WindowMessage* m);
  virtual LRESULT DoQueryNewPalette(WindowMessage* m);
  // Hands WM_PALETTECHANGED on to every child window first.
  virtual LRESULT DoPaletteChanged(WindowMessage* m);
  virtual LRESULT DoScroll(WindowMessage* m);
  virtual LRESULT DoDefaultMessage(WindowMessage* m);
  virtual void DoControlNotify(int32_t code);
  // WM_WININICHANGE: the system's settings changed.
  virtual LRESULT DoIniChange(WindowMessage* m);
  virtual LRESULT CanAcceptDrop(WindowMessage* m);
  virtual LRESULT RefuseDrop(WindowMessage* m);
  virtual LRESULT DoDrop(WindowMessage* m);
  virtual void ActivateWindow();

  HWND window = 0;
  int32_t shown = 0;
  int32_t enabled = 0;
  int32_t minimised = 0;
  int32_t maximised = 0;
  int32_t isChild = 0;
  int32_t active = 0;
  int32_t hAnchor = 0;
  int32_t vAnchor = 0;
  int32_t changeCode = 0;
  int32_t updating = 0;
  int32_t timerEnabled = 0;
  RECT clientRect{};
  RECT frameRect{};
  WNDPROC classProc = nullptr;

 protected:
  LRESULT PassOn(WindowMessage* m);
};

LRESULT SwitchboardWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Creates the object's window (error 19 {2, 3, 3, 0, class name} on failure).
void CreateWingWindow(WinGener* object, WinGener* parent, Bureaucr* superior, const RECT* bounds,
                      int32_t hAnchor, int32_t vAnchor, int32_t classIndex, const char* title, DWORD style,
                      HMENU menuOrId, DWORD exStyle);
// The object of a window, null when it has none.
WinGener* WingOfWindow(HWND window);
HWND GetWingHandle(const WinGener* object);
WinGener* GetFocusWing();
WinGener* GetActiveWing();
WinGener* GetCreatingWing();
bool IsActiveWing(const WinGener* object);

// The object's window state. Rectangles are inclusive (right and bottom are the last
// pixel): the client and frame in the parent's client coordinates for a child
// window, else on the screen; the local rectangle is the client area at 0,0.
bool IsWingShown(const WinGener* object);
// Shown and enabled for a window in a tree with a parent; else enabled.
bool IsWingUsable(const WinGener* object);
RECT GetWingClientRect(const WinGener* object);
RECT GetWingLocalRect(const WinGener* object);
RECT GetWingFrameRect(const WinGener* object);
// The window's text in `buffer` of `size` bytes; its length.
int32_t GetWingTitle(const WinGener* object, char* buffer, int32_t size);
void SetWingTitle(WinGener* object, const char* text);

// Window actions; each does nothing for an object without a window.
void EnableWing(WinGener* object);
void DisableWing(WinGener* object);
// To the top of the z-order without moving, sizing or activating.
void RaiseWing(WinGener* object);
// Shows without activating, only when hidden.
void ShowWing(WinGener* object);
// Hides, only when shown.
void HideWing(WinGener* object);
// A minimised or maximised window is restored first; then moved to the inclusive
// rectangle.
void SetWingBounds(WinGener* object, const RECT& bounds, bool repaint);
// Gives the keyboard focus, only to a shown and enabled window.
void FocusWing(WinGener* object);
// Marks the rectangle (null: the whole client area) to be painted again.
void InvalWingRect(WinGener* object, const RECT* rect, bool erase);
void UpdateWingNow(WinGener* object);
// Client points of the window to the screen and, for a child window with a parent
// object, on to the parent's client coordinates.
void WingPointsToParent(const WinGener* object, POINT* points, int32_t count);

// Registers the four classes of the program and the six superclasses of the
// system controls; error 19 {3, 1, 1} when one fails (then none counts as
// registered). Answers true when they are registered.
bool RegisterWindowClasses();
void UnregisterWindowClasses();
bool WindowClassesRegistered();
const char* GetWindowClassName(int32_t index);
WNDPROC GetClassWindowProc(int32_t index);
// The byte offset in a window's extra bytes of its object's id.
int32_t GetWindowLongIndex();

int32_t GetHelpMode();
void SetHelpMode(int32_t on);
