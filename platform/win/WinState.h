#pragma once
// Inside the window system: the one context that holds windows, classes, the
// queues, timers, menus and the clipboard, with its reset. Not for clients.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Dialog.h"
#include "platform/win/WinDefs.h"
#include "platform/win/WinHooks.h"
#include "platform/win/WinTest.h"

namespace win {

struct ClassRec {
  std::string name;
  std::string menuName;
  WNDCLASS wc;  // lpszClassName and lpszMenuName point into this record
  ATOM atom = 0;
  bool system = false;
  int32_t windows = 0;
};

// Per-window state of a system control; each control procedure derives its own.
struct ControlState {
  virtual ~ControlState() = default;
};

struct ScrollState {
  int32_t min = 0;
  int32_t max = 100;
  int32_t pos = 0;
};

enum class Show { kNormal, kMinimized, kMaximized };

struct WindowRec {
  HWND hwnd = 0;
  ClassRec* cls = nullptr;
  WNDPROC proc = nullptr;
  HINSTANCE instance = 0;
  std::string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = 0;  // child windows only
  HWND owner = 0;   // top-level windows only
  UINT id = 0;      // child identifier
  HMENU menu = 0;   // menu bar of a top-level window
  HMENU sysMenu = 0;
  RECT rect;    // window rectangle: parent-client coordinates for a child, else screen
  RECT insets;  // non-client widths on each side, from WM_NCCALCSIZE
  std::vector<uint8_t> extra;
  LONG userData = 0;
  std::vector<HWND> children;  // z-order, top first; new children go to the bottom
  bool visible = false;
  bool disabled = false;
  bool destroying = false;
  bool created = false;  // WM_NCCREATE accepted
  Show show = Show::kNormal;
  RECT normalRect;  // restored rectangle while minimised or maximised
  POINT minPosition{-1, -1};
  RECT update;  // empty when nothing is invalid
  bool erasePending = false;
  bool ncPaintPending = false;
  bool frameActive = false;
  ScrollState hscroll;
  ScrollState vscroll;
  ScrollState ctlScroll;     // a scroll bar control's own bar
  bool isScrollBar = false;  // set by the scroll bar procedure
  HANDLE font = 0;           // a control's font (WM_SETFONT)
  std::unique_ptr<ControlState> control;
};

struct Timer {
  HWND hwnd = 0;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  uint64_t due = 0;
  uint64_t serial = 0;  // orders timers that fall due together
};

struct RawInput {
  enum Kind { kMove, kButton, kKey, kWheel } kind = kMove;
  POINT pt;
  int32_t button = 0;
  int32_t wheel = 0;  // the wheel's turn, WHEEL_DELTA a notch
  UINT vk = 0;
  bool down = false;
  bool repeat = false;  // a key already down
  DWORD time = 0;
  WPARAM mouseKeys = 0;  // MK_ flags after the event
  bool alt = false;
  bool ctrl = false;
};

struct MenuItem {
  UINT flags = 0;  // MF_ bits (MF_POPUP, MF_SEPARATOR, MF_GRAYED, ...)
  UINT id = 0;
  HMENU popup = 0;
  std::string text;
};

struct MenuRec {
  bool popup = false;
  std::vector<MenuItem> items;
};

struct ClipEntry {
  UINT format = 0;
  HANDLE data = 0;
};

struct State {
  DWORD lastError = 0;
  uint64_t clock = 0;
  std::map<std::string, std::unique_ptr<ClassRec>> classes;  // key: upper-case name
  ATOM nextAtom = 0xC000;
  std::map<HWND, std::unique_ptr<WindowRec>> windows;
  std::vector<std::unique_ptr<WindowRec>> graveyard;  // freed when no call is running
  std::vector<HWND> topLevel;                         // z-order, top first
  HWND nextHwnd = 0x00010000;
  uint32_t defaultPlacements = 0;
  int32_t callDepth = 0;

  std::deque<MSG> posted;
  std::deque<RawInput> input;
  bool quitPending = false;
  int32_t quitCode = 0;
  int32_t quitSeen = -1;
  DWORD messageTime = 0;

  std::vector<Timer> timers;
  UINT_PTR nextTimerId = 1;
  uint64_t timerSerial = 0;

  HWND focus = 0;
  HWND active = 0;
  HWND capture = 0;
  bool appActive = false;

  uint8_t syncKeys[256] = {};   // 0x80 down, 0x01 toggled
  uint8_t asyncKeys[256] = {};  // 0x80 down
  POINT cursorPos;
  HCURSOR cursor = 0;
  int32_t cursorCount = 0;
  std::map<std::string, HCURSOR> namedCursors;
  HCURSOR nextCursor = 0x00030000;

  // Double-click tracking: the last button press that can start one.
  HWND lastClickHwnd = 0;
  UINT lastClickMsg = 0;
  DWORD lastClickTime = 0;
  POINT lastClickPt;
  bool lastClickValid = false;

  std::map<HMENU, std::unique_ptr<MenuRec>> menus;
  HMENU nextMenu = 0x00020000;

  std::map<HDWP, std::vector<WINDOWPOS>> deferred;
  HDWP nextDefer = 0x00040000;
  HDC nextDc = 0x00050000;

  bool clipOpen = false;
  HWND clipOwner = 0;
  HWND clipOpener = 0;
  std::vector<ClipEntry> clip;
  bool clipChanged = false;  // emptied or set since it was opened
  std::vector<std::string> clipNames;  // registered format 0xC000 + index

  std::deque<UINT> popupChoices;
  std::vector<WinPopupRecord> popups;
  std::deque<int32_t> boxAnswers;
  std::vector<WinMessageBoxRecord> boxes;
  std::vector<UINT> beeps;
};

State& S();
// Hooks and spy survive resets.
WinPaintHooks& Hooks();
WinMessageSpy& Spy();
void*& SpyContext();
WinDisplayHooks& DisplayHooks();

// The display seam (WinHooks.h); each does nothing headless or while a display
// call is already running.
void DisplayPoll();
bool DisplayWait(int32_t ms);  // false headless or when the display is gone
void SyncClock();              // the clock catches up with real time
void NoteDrawn(HWND hwnd);     // the surface of the window's root changed

void Fail(DWORD code);  // sets the last error
// The record of a live window (not yet through WM_NCDESTROY), else null with
// ERROR_INVALID_WINDOW_HANDLE.
WindowRec* Find(HWND hwnd);
WindowRec* FindQuiet(HWND hwnd);
std::string Upper(const char* text);

// Calls the window procedure; bounded nesting, spy notified. 0 when refused.
LRESULT Deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void CollectGarbage();  // frees destroyed records when no call is running

// Geometry helpers (screen coordinates).
POINT ClientOrigin(const WindowRec& w);  // screen position of the client area
RECT WindowScreenRect(const WindowRec& w);
RECT ClientScreenRect(const WindowRec& w);
int32_t ClientWidth(const WindowRec& w);
int32_t ClientHeight(const WindowRec& w);
HWND RootOf(HWND hwnd);  // top-level ancestor
bool IsRectEmptyRect(const RECT& r);
RECT UnionRects(const RECT& a, const RECT& b);
RECT IntersectRects(const RECT& a, const RECT& b);
bool PointIn(const RECT& r, POINT p);

// Internal SetWindowPos flags: the client area kept its size or position (they
// decide WM_SIZE and WM_MOVE), and a size message that must go out regardless.
inline constexpr UINT kSwpNoClientSize = 0x0800;
inline constexpr UINT kSwpNoClientMove = 0x1000;
inline constexpr UINT kSwpForceSize = 0x8000;

// Layout, activation and focus shared between the parts of the layer.
RECT DefaultInsets(const WindowRec& w);
void RecalcInsets(HWND hwnd);
MINMAXINFO DefaultMinMax(const WindowRec& w);
void SetShowState(HWND hwnd, Show target);
void ShowInternal(HWND hwnd, bool activate);
void ActivateNextAfter(HWND hwnd);
bool InSubtree(HWND root, HWND hwnd);
void RaiseTopLevel(HWND hwnd);  // with the windows it owns above it
bool ApplyWindowPos(WINDOWPOS pos);
void ActivateInternal(HWND hwnd, WORD how);
// A press inside a child window with a caption brings it, and each such window
// around it, above its siblings, as document windows in a frame work.
void RaiseCaptionedChildren(HWND hwnd);
// Of the child windows of `parent` with a caption, the top visible one shows an
// active caption and the others an inactive one.
void UpdateChildCaptions(HWND parent);
void InvalidateParentArea(const WindowRec& w);
// The window, frame included, and every child under it are painted again.
void InvalidateWhole(WindowRec& w, bool erase);
// InvalidateRect's marking: `rect` in client coordinates (null for all of it), with
// the children under it, which the window's painting covers.
void InvalidateTree(WindowRec& w, const RECT* rect, bool erase);
// Sibling windows do not clip one another: the windows above `hwnd` (or above one
// of its ancestors) that a drawing over `screenArea` covered are painted again.
void RepaintCovering(HWND hwnd, const RECT& screenArea);
void KillTimersOf(HWND hwnd);
void DestroyMenuTree(HMENU menu);
ScrollState* ScrollOf(HWND hwnd, int32_t bar);
// The scroll code for a press at `offset` along a bar of `length` pixels.
WORD ScrollCodeAt(const ScrollState& s, int32_t offset, int32_t length, int32_t arrow);
// Key code to the character TranslateMessage makes, 0 for none.
int32_t CharForKey(UINT vk, bool shift, bool ctrl);
void ResetClipboard();

// The drawing layer behind the paint-cycle seam when no other hooks are installed.
HDC GdiPaintAcquire(HWND hwnd, const RECT& paint);
void GdiPaintRelease(HWND hwnd, HDC dc);
void GdiPaintErase(HWND hwnd, HDC dc, HBRUSH brush, const RECT& area);
void GdiPaintScroll(HWND hwnd, const RECT& area, int32_t dx, int32_t dy);

// How the system controls look (ControlPaint.cpp). ControlColours sets the
// control's font and colours and asks the parent for its brush.
HBRUSH ControlColours(HWND hwnd, HDC dc, UINT colourMsg);
void PaintButton(HWND hwnd, HDC dc, HBRUSH brush, DWORD style, const std::string& text, WPARAM check, bool pushed,
                 bool focus);
void PaintStatic(HWND hwnd, HDC dc, HBRUSH brush, DWORD style, const std::string& text);
void PaintEdit(HWND hwnd, HDC dc, HBRUSH brush, DWORD style, const std::string& text, int32_t lo, int32_t hi,
               bool focus);
void PaintList(HWND hwnd, HDC dc, HBRUSH brush, const std::vector<std::string>& texts,
               const std::vector<bool>& selected, int32_t top, int32_t itemHeight, int32_t current, bool focus);
void PaintCombo(HWND hwnd, HDC dc, HBRUSH brush, const std::string& text, bool focus);
void PaintScrollBar(HWND hwnd, HDC dc, HBRUSH brush, bool vertical, const ScrollState& s);
// A scroll bar in `r`: arrows with their glyphs, the track (`track`, or the light
// track colour when 0) and the thumb where ScrollCodeAt finds it.
void DrawScrollBar(HDC dc, const RECT& r, bool vertical, const ScrollState& s, bool enabled, HBRUSH track);

// The non-client area (NonClient.cpp): frame width, the menu bar and its items
// in window coordinates, and the painting of frame, caption, bar and scroll bars.
struct MenuItemBox {
  RECT rect;
  size_t index = 0;  // position in the menu
};
int32_t FrameWidth(const WindowRec& w);
uint32_t MenuFont();  // a stock font
RECT MenuBarRect(const WindowRec& w);
std::vector<MenuItemBox> MenuBarLayout(const WindowRec& w);
void PaintNonClient(HWND hwnd);

// Menu tracking with real input (MenuTrack.cpp): the menu bar from a press at
// `screenPt`, and popup menus while a display is shown. Answers the command chosen, 0 for none.
UINT TrackMenuBar(HWND hwnd, POINT screenPt);
// The menu bar opened from the keyboard: Alt with the letter of one of its menus,
// or F10 (key 0) for the first.
UINT TrackMenuBarKey(HWND hwnd, char key);
UINT TrackPopup(HMENU menu, UINT flags, int32_t x, int32_t y, HWND owner);

// A modal dialog of the program's own from a layout text (Dialog.h); -1 when it
// cannot be made.
LRESULT RunDialogFromText(const std::string& layout, HWND owner, DLGPROC proc, LPARAM lParam);

// The dialog class "#32770" and the dialog records a reset drops.
LRESULT DialogClassProc(HWND, UINT, WPARAM, LPARAM);
void DialogReset();

// The procedures of the system control classes.
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ScrollBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT DroppedListProc(HWND, UINT, WPARAM, LPARAM);
void RegisterSystemClasses();

}  // namespace win
