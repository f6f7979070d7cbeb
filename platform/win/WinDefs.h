/*
 * Gives window procedures and their callers a shared vocabulary: the records, packing functions
 * and numbers that messages and their answers are made of. A WNDPROC receives a message number
 * with two parameters, and that number decides whether they hold packed 16-bit halves, a handle or
 * the address of a record, which the receiver may fill in for the sender. The constants fall into
 * families whose values overlap, so a number has a meaning only beside the field or parameter it
 * belongs to. Record fields start at zero or null, apart from two size fields that start at the
 * size of their record.
 */
#pragma once
// Types and constants of the window system, with the values the platform
// documents. Handles are 32-bit ids, never host pointers, so any record that keeps
// one keeps its 4-byte field. Word and long parameters are pointer-sized, as on the
// 64-bit platform, because some messages carry the address of a structure.

#include <cstdint>

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using SHORT = int16_t;
using ATOM = uint16_t;
using UINT_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

using HWND = uint32_t;
using HMENU = uint32_t;
using HINSTANCE = uint32_t;
using HICON = uint32_t;
using HCURSOR = uint32_t;
using HBRUSH = uint32_t;
using HDC = uint32_t;
using HDWP = uint32_t;
using HGLOBAL = uint32_t;  // a global memory handle of the common library
using HANDLE = uint32_t;

inline constexpr BOOL FALSE = 0;
// BOOL is a 32-bit integer, so an answer of 2 is true in a condition yet unequal to TRUE. Compare
// with FALSE instead.
inline constexpr BOOL TRUE = 1;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// Signed, because client coordinates go negative left of or above the window's client area.
struct POINT {
  int32_t x = 0;
  int32_t y = 0;
};

// Right and bottom are exclusive, as everywhere in the window system.
struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  // With the exclusive edge, width is right - left without a + 1: left 10 and right 30 cover
  // pixels 10 to 29, which is 20.
  int32_t right = 0;
  int32_t bottom = 0;
};

// The first four fields are the arguments a WNDPROC takes, in the same order; time and pt travel
// only in the record, not in the call.
struct MSG {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};

struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int32_t cbClsExtra = 0;
  int32_t cbWndExtra = 0;
  HINSTANCE hInstance = 0;
  HICON hIcon = 0;
  HCURSOR hCursor = 0;
  HBRUSH hbrBackground = 0;
  // Both names are bare pointers. Copying a WNDCLASS copies the addresses and not the text, so the
  // strings must outlive each use of the record.
  const char* lpszMenuName = nullptr;
  const char* lpszClassName = nullptr;
};

// Height comes before width and y before x. A positional initializer must follow that order: 200,
// 300 in the places of cy and cx make a window 300 wide and 200 high.
struct CREATESTRUCT {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = 0;
  HMENU hMenu = 0;
  HWND hwndParent = 0;
  int32_t cy = 0;
  int32_t cx = 0;
  int32_t y = 0;
  int32_t x = 0;
  // Signed, while the WS_ constants are unsigned: WS_POPUP lands in the sign bit and makes the
  // value negative. Cast to DWORD before shifting or comparing.
  LONG style = 0;
  const char* lpszName = nullptr;
  const char* lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

// WM_GETMINMAXINFO carries its address. The receiver edits it in place, and a field it leaves
// alone keeps the limit the sender put there.
struct MINMAXINFO {
  POINT ptReserved;
  // The size fields reuse POINT, with x as the width and y as the height.
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

struct WINDOWPOS {
  HWND hwnd = 0;
  // Either a window to be placed behind or one of the special values HWND_TOP, HWND_BOTTOM,
  // HWND_TOPMOST and HWND_NOTOPMOST.
  HWND hwndInsertAfter = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t cx = 0;
  int32_t cy = 0;
  // SWP_ bits. They decide which other fields count: under SWP_NOMOVE x and y are ignored, under
  // SWP_NOSIZE cx and cy.
  UINT flags = 0;
};

struct NCCALCSIZE_PARAMS {
  // For WM_NCCALCSIZE with a true wParam, the first rectangle arrives as the proposed window
  // rectangle and goes back as the new client rectangle, so the handler overwrites its own input.
  RECT rgrc[3];
  WINDOWPOS* lppos = nullptr;
};

struct WINDOWPLACEMENT {
  // A default member initializer sees the complete type, so sizeof works here and gives 44: three
  // 4-byte fields, two points of 8 and a rectangle of 16. Clearing the record with memset would
  // wipe this value.
  UINT length = sizeof(WINDOWPLACEMENT);
  UINT flags = 0;
  UINT showCmd = 0;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};

// BeginPaint fills the record and EndPaint takes the same one back, so it has to stay unchanged
// between the two calls.
struct PAINTSTRUCT {
  HDC hdc = 0;
  BOOL fErase = FALSE;
  RECT rcPaint;
  BOOL fRestore = FALSE;
  BOOL fIncUpdate = FALSE;
  BYTE rgbReserved[32] = {};
};

struct MEASUREITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  // Width and height are the answer, written by the handler of WM_MEASUREITEM; the other fields
  // tell it which item is meant.
  UINT itemWidth = 0;
  UINT itemHeight = 0;
  UINT_PTR itemData = 0;
};

struct DRAWITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemAction = 0;
  UINT itemState = 0;
  HWND hwndItem = 0;
  HDC hDC = 0;
  RECT rcItem;
  // Pointer-sized, unlike the handles, so the owner of the control or menu can keep the address of
  // its own item record here.
  UINT_PTR itemData = 0;
};

// WM_DELETEITEM carries its address when an item goes away, which is the moment to free whatever
// itemData refers to.
struct DELETEITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  HWND hwndItem = 0;
  UINT_PTR itemData = 0;
};

// The long parameter of WM_HELP.
struct HELPINFO {
  // Comes to 28 bytes: five 4-byte fields and a point of 8. The 4-byte handle is part of that sum.
  UINT cbSize = sizeof(HELPINFO);
  int32_t iContextType = 0;
  int32_t iCtrlId = 0;
  // Holds a window handle or a menu handle. Both are 32-bit integers, so the compiler cannot tell
  // them apart; check iContextType first.
  HANDLE hItemHandle = 0;
  DWORD dwContextId = 0;
  POINT MousePos;
};
inline constexpr int32_t HELPINFO_WINDOW = 1;
inline constexpr int32_t HELPINFO_MENUITEM = 2;

// Packing of the word and long parameters.
constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
// The mask after the shift drops bits 32 and up of a 64-bit parameter: 0x100020003 gives 2.
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// The high half is widened to DWORD before the shift. A WORD would be promoted to signed int, and
// 0x8000 shifted by 16 does not fit there.
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
// Each argument keeps its low 16 bits, so only -32768 to 32767 survive a round trip through the
// GET_ readers; 40000 comes back as -25536. The unsigned DWORD in between leaves the upper half of
// a 64-bit result zero: (-1, 5) gives 0x0005FFFF.
constexpr LPARAM MAKELPARAM(int32_t lo, int32_t hi) {
  return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(lo), static_cast<WORD>(hi)));
}
// Packs like MAKELPARAM. A wheel message one notch toward the user with Control held is
// (MK_CONTROL, -120), or 0xFF880008.
constexpr WPARAM MAKEWPARAM(int32_t lo, int32_t hi) {
  return static_cast<WPARAM>(MAKELONG(static_cast<WORD>(lo), static_cast<WORD>(hi)));
}
constexpr LRESULT MAKELRESULT(int32_t lo, int32_t hi) { return MAKELPARAM(lo, hi); }
// The cast to SHORT restores the sign: a low word of 0xFFFF is -1 here, while plain LOWORD would
// give 65535 and throw a pointer just left of the origin far to the right.
constexpr int32_t GET_X_LPARAM(LPARAM l) { return static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(l))); }
// For 0xFFF60014 this gives -10, and GET_X_LPARAM gives 20.
constexpr int32_t GET_Y_LPARAM(LPARAM l) { return static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(l))); }
// Signed for the same reason: 0xFF880008 gives -120, where HIWORD alone would give 65416.
constexpr int32_t GET_WHEEL_DELTA_WPARAM(WPARAM w) { return static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(w))); }

// Window messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
// The client width is in the low word of lParam and the height in the high word; wParam holds a
// SIZE_ value.
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
// Comes again as long as part of the window stays invalid, so a handler has to validate what it
// paints, normally through BeginPaint and EndPaint.
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
// Ends a message loop and is not delivered to a window procedure; wParam carries the exit code.
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_WININICHANGE = 0x001A;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_FONTCHANGE = 0x001D;
inline constexpr UINT WM_CANCELMODE = 0x001F;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_MEASUREITEM = 0x002C;
inline constexpr UINT WM_DELETEITEM = 0x002D;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
// Arrives before WM_CREATE despite its higher number, and an answer of FALSE stops the creation.
inline constexpr UINT WM_NCCREATE = 0x0081;
// Arrives after WM_DESTROY as the window's last message, so data kept per window can be released
// here.
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCCALCSIZE = 0x0083;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
// The non-client mouse messages run parallel to the client ones, each 0x160 lower: 0x00A1 plus
// 0x160 is WM_LBUTTONDOWN. Their wParam is a hit-test code instead of MK_ bits, and their lParam
// is in screen coordinates.
inline constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCLBUTTONUP = 0x00A2;
inline constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr UINT WM_NCRBUTTONUP = 0x00A5;
inline constexpr UINT WM_NCRBUTTONDBLCLK = 0x00A6;
inline constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
inline constexpr UINT WM_NCMBUTTONUP = 0x00A8;
inline constexpr UINT WM_NCMBUTTONDBLCLK = 0x00A9;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_DEADCHAR = 0x0103;
// The four system key messages lie 4 above their plain counterparts, in the same order.
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_SYSDEADCHAR = 0x0107;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_INITMENU = 0x0116;
inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
inline constexpr UINT WM_MENUSELECT = 0x011F;
// The answer to the WM_CTLCOLOR messages is a brush handle returned as the LRESULT.
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
// The wheel: the delta (120 a notch, away from the user positive) in the high word of
// wParam, the MK_ keys in the low word, the pointer in screen coordinates in lParam.
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
// Signed, so that dividing a negative delta works: -240 / 120 is -2 notches. Deltas below a notch
// need adding up, or the division gives 0.
inline constexpr int32_t WHEEL_DELTA = 120;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
inline constexpr UINT WM_DROPFILES = 0x0233;
inline constexpr UINT WM_CUT = 0x0300;
inline constexpr UINT WM_COPY = 0x0301;
inline constexpr UINT WM_PASTE = 0x0302;
inline constexpr UINT WM_CLEAR = 0x0303;
inline constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
inline constexpr UINT WM_PALETTECHANGED = 0x0311;
// Private messages are numbered upward from here. Two window classes may use the same number for
// different things, so such a message makes sense only to the class it was meant for.
inline constexpr UINT WM_USER = 0x0400;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
// Two bits, so test with (style & WS_CAPTION) == WS_CAPTION; a nonzero test also succeeds for a
// window with just WS_BORDER.
inline constexpr DWORD WS_CAPTION = 0x00C00000;  // border and dialog frame
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
// Shares its bit with WS_MINIMIZEBOX, as WS_TABSTOP does with WS_MAXIMIZEBOX. The first pair
// applies to controls in a dialog, the second to windows with a caption, so look at the kind of
// window before reading these bits.
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
// The sum of WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX and WS_MAXIMIZEBOX: C0 + 08 +
// 04 + 02 + 01 = CF in the third byte.
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;

inline constexpr DWORD WS_EX_LEFT = 0x00000000;
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr DWORD WS_EX_CONTEXTHELP = 0x00000400;

// Class styles.
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;
inline constexpr UINT CS_PARENTDC = 0x0080;
inline constexpr UINT CS_SAVEBITS = 0x0800;
inline constexpr UINT CS_GLOBALCLASS = 0x4000;

// The literal is unsigned, hence the cast. The result is the lowest int32_t, -2147483648, so it
// cannot be mistaken for a usable position, but arithmetic on it before the check can overflow.
inline constexpr int32_t CW_USEDEFAULT = static_cast<int32_t>(0x80000000);

// Window longs.
inline constexpr int32_t GWL_WNDPROC = -4;  // refused: a procedure does not fit a 32-bit long
// The named indexes are negative because those from zero up address the extra bytes requested with
// cbWndExtra.
inline constexpr int32_t GWL_HINSTANCE = -6;
inline constexpr int32_t GWL_HWNDPARENT = -8;
inline constexpr int32_t GWL_ID = -12;
inline constexpr int32_t GWL_STYLE = -16;
inline constexpr int32_t GWL_EXSTYLE = -20;
inline constexpr int32_t GWL_USERDATA = -21;

// ShowWindow commands.
inline constexpr int32_t SW_HIDE = 0;
inline constexpr int32_t SW_SHOWNORMAL = 1;
inline constexpr int32_t SW_SHOWMINIMIZED = 2;
inline constexpr int32_t SW_SHOWMAXIMIZED = 3;
// Same value as SW_SHOWMAXIMIZED, so one switch cannot have a case for both.
inline constexpr int32_t SW_MAXIMIZE = 3;
inline constexpr int32_t SW_SHOWNOACTIVATE = 4;
inline constexpr int32_t SW_SHOW = 5;
inline constexpr int32_t SW_MINIMIZE = 6;
inline constexpr int32_t SW_SHOWMINNOACTIVE = 7;
inline constexpr int32_t SW_SHOWNA = 8;
inline constexpr int32_t SW_RESTORE = 9;

// SetWindowPos flags and insert-after handles.
inline constexpr UINT SWP_NOSIZE = 0x0001;
// The SWP_NO bits switch work off, so flags of 0 move, size and restack the window at once.
// Restacking alone takes SWP_NOSIZE | SWP_NOMOVE.
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
// Makes the frame be calculated again through WM_NCCALCSIZE even when the size stays the same, as
// needed after a change of frame styles.
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOCOPYBITS = 0x0100;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;
inline constexpr UINT SWP_NOSENDCHANGING = 0x0400;
// SendMessage and PostMessage to every top-level window.
inline constexpr HWND HWND_BROADCAST = 0xFFFF;
// Zero means the top of the stack only as an insert-after handle; as a window handle it means no
// window.
inline constexpr HWND HWND_TOP = 0;
inline constexpr HWND HWND_BOTTOM = 1;
// The 32-bit forms of -1 and -2, matching the unsigned 4-byte HWND.
inline constexpr HWND HWND_TOPMOST = 0xFFFFFFFFu;
inline constexpr HWND HWND_NOTOPMOST = 0xFFFFFFFEu;

// GetWindow relations.
inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
// Walking the children starts with GW_CHILD on the parent and goes on with GW_HWNDNEXT until 0
// comes back.
inline constexpr UINT GW_CHILD = 5;

// WM_SIZE types.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// WM_ACTIVATE states and WM_MOUSEACTIVATE answers.
inline constexpr WORD WA_INACTIVE = 0;
// Compare with LOWORD(wParam), since the high word of WM_ACTIVATE carries the minimized state.
inline constexpr WORD WA_ACTIVE = 1;
inline constexpr WORD WA_CLICKACTIVE = 2;
inline constexpr LRESULT MA_ACTIVATE = 1;
// The variants ending in EAT also discard the mouse click that caused the question.
inline constexpr LRESULT MA_ACTIVATEANDEAT = 2;
inline constexpr LRESULT MA_NOACTIVATE = 3;
inline constexpr LRESULT MA_NOACTIVATEANDEAT = 4;

// Hit-test codes.
inline constexpr LRESULT HTERROR = -2;
// Negative, so in a packed word it becomes 0xFFFF and has to be read back as a signed 16-bit value
// to match again.
inline constexpr LRESULT HTTRANSPARENT = -1;
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;
inline constexpr LRESULT HTSYSMENU = 3;
inline constexpr LRESULT HTGROWBOX = 4;
inline constexpr LRESULT HTMENU = 5;
inline constexpr LRESULT HTHSCROLL = 6;
inline constexpr LRESULT HTVSCROLL = 7;
inline constexpr LRESULT HTMINBUTTON = 8;
inline constexpr LRESULT HTMAXBUTTON = 9;
// The eight sizing edges and corners are consecutive, 10 to 17, so a range check from HTLEFT to
// HTBOTTOMRIGHT finds them.
inline constexpr LRESULT HTLEFT = 10;
inline constexpr LRESULT HTRIGHT = 11;
inline constexpr LRESULT HTTOP = 12;
inline constexpr LRESULT HTTOPLEFT = 13;
inline constexpr LRESULT HTTOPRIGHT = 14;
inline constexpr LRESULT HTBOTTOM = 15;
inline constexpr LRESULT HTBOTTOMLEFT = 16;
inline constexpr LRESULT HTBOTTOMRIGHT = 17;
inline constexpr LRESULT HTBORDER = 18;
inline constexpr LRESULT HTCLOSE = 20;

// System commands (the four low bits are the system's own).
inline constexpr WPARAM SC_SIZE = 0xF000;
// Mask wParam with 0xFFF0 before comparing: 0xF012 becomes 0xF010, which is SC_MOVE, while a
// direct comparison would miss it.
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_MOUSEMENU = 0xF090;
inline constexpr WPARAM SC_KEYMENU = 0xF100;
inline constexpr WPARAM SC_RESTORE = 0xF120;
inline constexpr WPARAM SC_TASKLIST = 0xF130;
inline constexpr WPARAM SC_CONTEXTHELP = 0xF180;

// Mouse key flags of the word parameter.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
// Bits that combine, unlike the VK_ codes, which name one key each. The values collide: MK_SHIFT
// is 4, and so is VK_MBUTTON.
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;

// Virtual keys.
inline constexpr UINT VK_LBUTTON = 0x01;
inline constexpr UINT VK_RBUTTON = 0x02;
inline constexpr UINT VK_MBUTTON = 0x04;
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;  // Alt
inline constexpr UINT VK_CAPITAL = 0x14;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
// Key codes are not characters: 0x21 is also the character code of an exclamation mark. Compare
// VK_ values with the wParam of WM_KEYDOWN, not with that of WM_CHAR.
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_INSERT = 0x2D;
inline constexpr UINT VK_DELETE = 0x2E;
// The keypad digits follow in order, so digit n is VK_NUMPAD0 + n, up to 0x69.
inline constexpr UINT VK_NUMPAD0 = 0x60;
inline constexpr UINT VK_MULTIPLY = 0x6A;
inline constexpr UINT VK_ADD = 0x6B;
inline constexpr UINT VK_SUBTRACT = 0x6D;
inline constexpr UINT VK_DECIMAL = 0x6E;
inline constexpr UINT VK_DIVIDE = 0x6F;
// Function key n is VK_F1 + n - 1; F10 is 0x70 + 9 = 0x79.
inline constexpr UINT VK_F1 = 0x70;
inline constexpr UINT VK_F2 = 0x71;
inline constexpr UINT VK_F3 = 0x72;
inline constexpr UINT VK_F4 = 0x73;
inline constexpr UINT VK_F6 = 0x75;
inline constexpr UINT VK_F10 = 0x79;
inline constexpr UINT VK_F11 = 0x7A;
inline constexpr UINT VK_F12 = 0x7B;
inline constexpr UINT VK_OEM_1 = 0xBA;  // ;:
inline constexpr UINT VK_OEM_PLUS = 0xBB;
inline constexpr UINT VK_OEM_COMMA = 0xBC;
inline constexpr UINT VK_OEM_MINUS = 0xBD;
inline constexpr UINT VK_OEM_PERIOD = 0xBE;
inline constexpr UINT VK_OEM_2 = 0xBF;  // /?
inline constexpr UINT VK_OEM_3 = 0xC0;  // `~
inline constexpr UINT VK_OEM_4 = 0xDB;  // [{
inline constexpr UINT VK_OEM_5 = 0xDC;  // \|
inline constexpr UINT VK_OEM_6 = 0xDD;  // ]}
inline constexpr UINT VK_OEM_7 = 0xDE;  // '"

// PeekMessage options.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// RedrawWindow flags.
inline constexpr UINT RDW_INVALIDATE = 0x0001;
// Takes effect only together with RDW_INVALIDATE.
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_VALIDATE = 0x0008;
inline constexpr UINT RDW_NOERASE = 0x0020;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
// Paints before RedrawWindow returns, so the window procedure can be entered again from inside the
// call.
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_FRAME = 0x0400;
inline constexpr UINT RDW_NOFRAME = 0x0800;

// Scroll bars.
inline constexpr int32_t SB_HORZ = 0;
inline constexpr int32_t SB_VERT = 1;
inline constexpr int32_t SB_CTL = 2;
// Request codes from the low word of wParam in WM_HSCROLL and WM_VSCROLL. They reuse the small
// values of SB_HORZ, SB_VERT and SB_CTL, which name a bar and not an action.
inline constexpr WORD SB_LINEUP = 0;
inline constexpr WORD SB_LINEDOWN = 1;
inline constexpr WORD SB_PAGEUP = 2;
inline constexpr WORD SB_PAGEDOWN = 3;
// The position comes in the high word of wParam and is cut to 16 bits: 70000 arrives as 4464.
inline constexpr WORD SB_THUMBPOSITION = 4;
// Repeats while the thumb is dragged, whereas SB_THUMBPOSITION comes when it is let go.
inline constexpr WORD SB_THUMBTRACK = 5;
inline constexpr WORD SB_TOP = 6;
inline constexpr WORD SB_BOTTOM = 7;
inline constexpr WORD SB_ENDSCROLL = 8;

// Dialog and message-box answers.
inline constexpr int32_t IDOK = 1;
// Also the command a dialog gets for the Escape key, even if it has no button with this id.
inline constexpr int32_t IDCANCEL = 2;
inline constexpr int32_t IDABORT = 3;
inline constexpr int32_t IDRETRY = 4;
inline constexpr int32_t IDIGNORE = 5;
inline constexpr int32_t IDYES = 6;
inline constexpr int32_t IDNO = 7;

// Cursors of the system.
inline constexpr uint32_t IDC_ARROW = 32512;
// These are resource ids to load a cursor by, not handles. HCURSOR is the same integer type, so
// the compiler accepts one in place of the other.
inline constexpr uint32_t IDC_IBEAM = 32513;
inline constexpr uint32_t IDC_WAIT = 32514;
inline constexpr uint32_t IDC_CROSS = 32515;
inline constexpr uint32_t IDC_SIZEWE = 32644;
inline constexpr uint32_t IDC_SIZENS = 32645;
inline constexpr uint32_t IDC_NO = 32648;
inline constexpr uint32_t IDC_HELP = 32651;

// Errors answered by GetLastError.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
// A top-level window was asked for with WS_CHILD, which requires a parent.
inline constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_WINDOW_OF_OTHER_THREAD = 1408;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
// A class cannot be unregistered while windows of it still exist; destroy them first.
inline constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
inline constexpr DWORD ERROR_INVALID_INDEX = 1413;
inline constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;
inline constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;
inline constexpr DWORD ERROR_STACK_OVERFLOW = 1001;
