#pragma once
// The window system the program runs on: window classes, windows, the message
// queue, input state, timers, focus, activation and capture, the paint cycle,
// menus, the clipboard and message boxes. The calls keep the platform's names,
// parameters and documented meaning; only what the program calls is here.
//
// It runs headless and deterministic: input arrives through WinTest.h, time is a
// test clock, and drawing goes to software surfaces (Gdi.h) through the
// device-context seam of WinHooks.h. Failures answer the platform's failure value
// and leave a code for GetLastError; a stale or unknown handle is always refused.

#include "platform/win/ControlDefs.h"
#include "platform/win/WinDefs.h"

DWORD GetLastError();
void SetLastError(DWORD code);

// ---- Window classes ----
// The six system control classes and the dialog class "#32770" always exist
// (instance 0).
ATOM RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(const char* className, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, const char* className, WNDCLASS* out);
int32_t GetClassName(HWND hwnd, char* buffer, int32_t size);

// ---- Windows ----
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int32_t x,
                    int32_t y, int32_t width, int32_t height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                    void* param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);  // the window and all its ancestors are shown
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
HWND GetParent(HWND hwnd);  // a child's parent, a pop-up's owner
HWND SetParent(HWND hwnd, HWND newParent);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetDlgItem(HWND parent, int32_t id);
int32_t GetDlgCtrlID(HWND hwnd);
HWND FindWindow(const char* className, const char* windowName);
HWND WindowFromPoint(POINT screenPoint);

LONG GetWindowLong(HWND hwnd, int32_t index);
LONG SetWindowLong(HWND hwnd, int32_t index, LONG value);
int32_t GetWindowText(HWND hwnd, char* buffer, int32_t size);
int32_t GetWindowTextLength(HWND hwnd);
BOOL SetWindowText(HWND hwnd, const char* text);

BOOL ShowWindow(HWND hwnd, int32_t command);  // answers whether it was visible
BOOL EnableWindow(HWND hwnd, BOOL enable);    // answers whether it was disabled

BOOL GetWindowRect(HWND hwnd, RECT* rect);  // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* rect);  // origin 0,0
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
int32_t MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height, BOOL repaint);
BOOL BringWindowToTop(HWND hwnd);
HDWP BeginDeferWindowPos(int32_t count);
HDWP DeferWindowPos(HDWP hdwp, HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy,
                    UINT flags);
BOOL EndDeferWindowPos(HDWP hdwp);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- Messages ----
// HWND_BROADCAST sends or posts to every top-level window.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);  // hwnd 0: a thread message
void PostQuitMessage(int32_t exitCode);
// Order of retrieval: posted messages, input, the quit message, paint, timers.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* msg);
// Waits until a message can be taken. Headless: with only timers pending the
// test clock moves on to the first one due; with nothing pending at all nothing
// can ever come, and the answer is FALSE instead of waiting for ever.
BOOL WaitMessage();
LRESULT DispatchMessage(const MSG* msg);
LONG GetMessageTime();

// ---- Timers and time ----
// Without a window the system chooses the id. Timer messages come only when the
// queue holds nothing else and the test clock has reached the timer's period.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
DWORD GetTickCount();
// Headless there is nothing to wait for: the test clock moves on by `ms`, so a
// loop that waits for the tick count to pass a mark ends.
void Sleep(DWORD ms);
UINT GetDoubleClickTime();

// ---- Focus, activation, capture ----
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

// ---- Input state ----
SHORT GetKeyState(int32_t vk);       // as of the last message taken from the queue
SHORT GetAsyncKeyState(int32_t vk);  // as of now
BOOL GetCursorPos(POINT* point);
HCURSOR LoadCursor(HINSTANCE instance, const char* name);
HCURSOR LoadCursor(HINSTANCE instance, uint32_t id);  // a system cursor IDC_...
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
int32_t ShowCursor(BOOL show);

// ---- System metrics ----
inline constexpr int32_t SM_CXSCREEN = 0;
inline constexpr int32_t SM_CYSCREEN = 1;
inline constexpr int32_t SM_CXVSCROLL = 2;
inline constexpr int32_t SM_CYHSCROLL = 3;
inline constexpr int32_t SM_CYCAPTION = 4;
inline constexpr int32_t SM_CXBORDER = 5;
inline constexpr int32_t SM_CYBORDER = 6;
inline constexpr int32_t SM_CXDLGFRAME = 7;
inline constexpr int32_t SM_CYDLGFRAME = 8;
inline constexpr int32_t SM_CYMENU = 15;
inline constexpr int32_t SM_CXFULLSCREEN = 16;
inline constexpr int32_t SM_CYFULLSCREEN = 17;
inline constexpr int32_t SM_CYVSCROLL = 20;
inline constexpr int32_t SM_CXHSCROLL = 21;
inline constexpr int32_t SM_SWAPBUTTON = 23;
inline constexpr int32_t SM_CXMIN = 28;
inline constexpr int32_t SM_CYMIN = 29;
inline constexpr int32_t SM_CXSIZE = 30;
inline constexpr int32_t SM_CYSIZE = 31;
inline constexpr int32_t SM_CXFRAME = 32;
inline constexpr int32_t SM_CYFRAME = 33;
inline constexpr int32_t SM_CXMINTRACK = 34;
inline constexpr int32_t SM_CYMINTRACK = 35;
inline constexpr int32_t SM_CXDOUBLECLK = 36;
inline constexpr int32_t SM_CYDOUBLECLK = 37;
inline constexpr int32_t SM_CXEDGE = 45;
inline constexpr int32_t SM_CYEDGE = 46;
inline constexpr int32_t SM_CYSMCAPTION = 51;
inline constexpr int32_t SM_CXMINIMIZED = 57;
inline constexpr int32_t SM_CYMINIMIZED = 58;
inline constexpr int32_t SM_CXMAXTRACK = 59;
inline constexpr int32_t SM_CYMAXTRACK = 60;
inline constexpr int32_t SM_CXMAXIMIZED = 61;
inline constexpr int32_t SM_CYMAXIMIZED = 62;
int32_t GetSystemMetrics(int32_t index);  // 0 for an index not in the set

// ---- Paint cycle ----
// The update region is kept as one rectangle (the bounding box of what was
// invalidated), in client coordinates.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HANDLE region, UINT flags);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
BOOL ScrollWindow(HWND hwnd, int32_t dx, int32_t dy, const RECT* rect, const RECT* clip);

// ---- Scroll bars: SB_HORZ and SB_VERT of a window, SB_CTL of a scroll bar control ----
int32_t SetScrollPos(HWND hwnd, int32_t bar, int32_t pos, BOOL redraw);  // answers the old position
int32_t GetScrollPos(HWND hwnd, int32_t bar);
BOOL SetScrollRange(HWND hwnd, int32_t bar, int32_t min, int32_t max, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int32_t bar, int32_t* min, int32_t* max);

// ---- Items of a dialog-like parent, found by their child identifier ----
BOOL SetDlgItemText(HWND parent, int32_t id, const char* text);
UINT GetDlgItemText(HWND parent, int32_t id, char* buffer, int32_t size);
// Reads a decimal number; *translated (when given) says whether the text was
// one that fits (32 bits, signed when asked).
UINT GetDlgItemInt(HWND parent, int32_t id, BOOL* translated, BOOL isSigned);
BOOL SetDlgItemInt(HWND parent, int32_t id, UINT value, BOOL isSigned);
LRESULT SendDlgItemMessage(HWND parent, int32_t id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND parent, int32_t id, UINT check);
UINT IsDlgButtonChecked(HWND parent, int32_t id);

// ---- Menus ----
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_UNHILITE = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_HILITE = 0x0080;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;
inline constexpr UINT kMenuFailed = 0xFFFFFFFFu;  // the failure answer of the state calls

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);  // with its sub-menus
BOOL IsMenu(HMENU menu);
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, const char* text);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, const char* text);
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, const char* text);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);  // keeps a sub-menu alive
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);  // destroys a sub-menu
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);  // answers the old state
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);  // answers the old check state
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int32_t GetMenuString(HMENU menu, UINT item, char* buffer, int32_t size, UINT flags);
HMENU GetSubMenu(HMENU menu, int32_t position);
int32_t GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int32_t position);  // kMenuFailed for a sub-menu or none
BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT item, UINT flags);
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
BOOL DrawMenuBar(HWND hwnd);
// The window's own copy of the system menu; revert restores the standard one and answers 0.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
// Headless: the choice comes from WinTestQueuePopupChoice. Without TPM_RETURNCMD
// the chosen command is posted to the window as WM_COMMAND.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int32_t x, int32_t y, int32_t reserved, HWND hwnd, const RECT* rect);

// ---- Clipboard (data are global memory handles of the common library) ----
// Flags of global memory, as MemGlobalAlloc accepts them; its blocks are always
// zero-filled.
inline constexpr int32_t GMEM_MOVEABLE = 0x0002;
inline constexpr int32_t GMEM_ZEROINIT = 0x0040;
inline constexpr int32_t GMEM_DDESHARE = 0x2000;
inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_METAFILEPICT = 3;
inline constexpr UINT CF_DIB = 8;
inline constexpr UINT CF_PALETTE = 9;
inline constexpr UINT CF_HDROP = 15;
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// The clipboard takes ownership of the handle and frees it when emptied.
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);  // owned by the clipboard
BOOL IsClipboardFormatAvailable(UINT format);
int32_t CountClipboardFormats();
UINT EnumClipboardFormats(UINT format);
UINT RegisterClipboardFormat(const char* name);  // 0xC000 and up; the same name gives the same id
int32_t GetClipboardFormatName(UINT format, char* buffer, int32_t size);
HWND GetClipboardOwner();

// ---- Message boxes and beeps ----
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_DEFMASK = 0x00000F00;
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
// Headless: answers the next queued answer the box offers, else its default button.
int32_t MessageBox(HWND owner, const char* text, const char* caption, UINT type);
BOOL MessageBeep(UINT type);
