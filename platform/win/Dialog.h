#pragma once
// Dialogs built from the resource library's dialog layouts: modal and modeless,
// the dialog manager's keyboard handling, and dialog units.
//
// A layout is a readable text, one statement a line ('#' starts a comment):
//   DIALOG x y cx cy                 position and size in dialog units
//   CAPTION "text"
//   STYLE WS_POPUP | WS_CAPTION | DS_MODALFRAME     names or numbers, joined by |
//   EXSTYLE WS_EX_CONTEXTHELP
//   FONT 8 "MS Sans Serif"           point size and face: they set the dialog units
//   CONTROL "text" id CLASS style x y cx cy [exstyle]
// Ids are numbers or IDOK, IDCANCEL, IDYES, IDNO, IDABORT, IDRETRY, IDIGNORE;
// controls are always child windows and visible unless their style says
// NOT WS_VISIBLE. Layouts are found by name ("DLGMNU") or number ("1099")
// through the dialog source.

#include <string>

#include "platform/win/GdiDefs.h"

using DLGPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

inline constexpr DWORD DS_3DLOOK = 0x0004;
inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD DS_CONTROL = 0x0400;
inline constexpr DWORD DS_CENTER = 0x0800;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
inline constexpr WORD DC_HASDEFID = 0x534B;

// Modal: runs its own message loop until EndDialog; answers the EndDialog result,
// or -1 when the layout is missing or bad. Headless, when the queue runs dry the
// next action queued by WinTestQueueDialogAction runs; with none left nothing
// can ever come, and the dialog ends with IDCANCEL.
LRESULT DialogBoxParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM lParam);
LRESULT DialogBoxParam(HINSTANCE instance, int32_t id, HWND owner, DLGPROC proc, LPARAM lParam);
inline LRESULT DialogBox(HINSTANCE instance, int32_t id, HWND owner, DLGPROC proc) {
  return DialogBoxParam(instance, id, owner, proc, 0);
}
inline LRESULT DialogBox(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc) {
  return DialogBoxParam(instance, name, owner, proc, 0);
}
// Modeless: the dialog window, or 0.
HWND CreateDialogParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM lParam);
HWND CreateDialogParam(HINSTANCE instance, int32_t id, HWND owner, DLGPROC proc, LPARAM lParam);
// A layout given as text, for the program's own built dialogs and for tests.
HWND CreateDialogFromText(HINSTANCE instance, const char* layout, HWND owner, DLGPROC proc, LPARAM lParam);
BOOL EndDialog(HWND dialog, LRESULT result);
// Tab, Enter and Escape as the dialog manager handles them; any other message of
// the dialog or its items is translated and dispatched. FALSE: not the dialog's.
BOOL IsDialogMessage(HWND dialog, MSG* msg);
LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
LONG GetDialogBaseUnits();
BOOL MapDialogRect(HWND dialog, RECT* rect);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);

// Where layouts come from: the text of layout `name` ("DLGMNU", "1099"). Without
// a source they are read from "<name>.dlg" in the folder "tavo/dialogs" of the
// data folder (ZENTORA_DATA, else "data"), found without regard to case.
using WinDialogSource = bool (*)(const char* name, std::string* text, void* context);
void WinSetDialogSource(WinDialogSource source, void* context);
