#pragma once
// The common dialogs: open and save a file, choose a colour, print setup and the
// folder chooser. Headless, each answers from a queue the test (or batch run)
// fills; with nothing queued the user cancelled. The file, folder and colour dialogs take
// a queued answer first; else on a display, or headless while a test has queued
// dialog actions (WinTestQueueDialogAction), they show a dialog of standard
// controls that the person or the test answers. Every dialog shown is recorded.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/GdiDefs.h"

using LPOFNHOOKPROC = uintptr_t (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAME {
  DWORD lStructSize = sizeof(OPENFILENAME);
  HWND hwndOwner = 0;
  HINSTANCE hInstance = 0;
  const char* lpstrFilter = nullptr;  // pairs of texts, each ended by a 0, the list by another
  char* lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;
  char* lpstrFile = nullptr;  // in: the first name shown; out: the chosen path
  DWORD nMaxFile = 0;
  char* lpstrFileTitle = nullptr;
  DWORD nMaxFileTitle = 0;
  const char* lpstrInitialDir = nullptr;
  const char* lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;
  WORD nFileExtension = 0;
  const char* lpstrDefExt = nullptr;
  LPARAM lCustData = 0;
  LPOFNHOOKPROC lpfnHook = nullptr;
  const char* lpTemplateName = nullptr;
};

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
inline constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

struct CHOOSECOLOR {
  DWORD lStructSize = sizeof(CHOOSECOLOR);
  HWND hwndOwner = 0;
  HWND hInstance = 0;
  COLORREF rgbResult = 0;
  COLORREF* lpCustColors = nullptr;  // 16 colours
  DWORD Flags = 0;
  LPARAM lCustData = 0;
  LPOFNHOOKPROC lpfnHook = nullptr;
  const char* lpTemplateName = nullptr;
};
inline constexpr DWORD CC_RGBINIT = 0x00000001;
inline constexpr DWORD CC_FULLOPEN = 0x00000002;

struct PRINTDLG {
  DWORD lStructSize = sizeof(PRINTDLG);
  HWND hwndOwner = 0;
  HGLOBAL hDevMode = 0;
  HGLOBAL hDevNames = 0;
  HDC hDC = 0;
  DWORD Flags = 0;
  WORD nFromPage = 0;
  WORD nToPage = 0;
  WORD nMinPage = 0;
  WORD nMaxPage = 0;
  WORD nCopies = 0;
  HINSTANCE hInstance = 0;
  LPARAM lCustData = 0;
};
inline constexpr DWORD PD_RETURNDC = 0x00000100;
inline constexpr DWORD PD_PRINTSETUP = 0x00000040;

// The folder chooser; a chosen folder is an id list, freed with ILFree.
using PIDLIST = uint32_t;
struct BROWSEINFO {
  HWND hwndOwner = 0;
  PIDLIST pidlRoot = 0;
  char* pszDisplayName = nullptr;  // at least 260 bytes
  const char* lpszTitle = nullptr;
  UINT ulFlags = 0;
  const char* initialFolder = nullptr;  // where the chooser starts; none: the current folder
};
inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr UINT BIF_EDITBOX = 0x0010;  // a field where a folder may be typed
inline constexpr int32_t MAX_PATH = 260;

// Extended errors (CommDlgExtendedError).
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

BOOL GetOpenFileName(OPENFILENAME* ofn);
BOOL GetSaveFileName(OPENFILENAME* ofn);
BOOL ChooseColor(CHOOSECOLOR* cc);
// The print dialog (layout "DLGPRT") names the PDF file, the queue and the page's
// orientation; the orientation comes back as a DEVMODE in hDevMode, a global block
// the record keeps (its owner frees it), and the printer context is made with it.
BOOL PrintDlg(PRINTDLG* pd);
DWORD CommDlgExtendedError();
PIDLIST SHBrowseForFolder(const BROWSEINFO* bi);
BOOL SHGetPathFromIDList(PIDLIST pidl, char* path);
void ILFree(PIDLIST pidl);

// ---- Headless answers ----
// A file dialog takes the next queued path ("" cancels). An answer the dialog's
// flags refuse (a missing file where it must exist, an existing file whose
// replacement the message box declines) is passed over for the next one, as a
// person would try again.
void WinTestQueueFileAnswer(const std::string& path);
void WinTestQueueColourAnswer(COLORREF colour);
void WinTestQueueColourCancel();
void WinTestQueuePrintAnswer(bool ok);
void WinTestQueueFolderAnswer(const std::string& folder);  // "" cancels
struct WinCommonDialogRecord {
  std::string kind;  // "open", "save", "colour", "print", "folder"
  HWND owner = 0;
  std::string title;
  std::string answer;
  bool ok = false;
};
const std::vector<WinCommonDialogRecord>& WinTestCommonDialogs();
void CommonDialogsReset();
