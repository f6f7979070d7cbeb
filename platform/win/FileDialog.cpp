// The open and save dialog: a name field over the files of the current folder
// that match the chosen type, the folders beside them, the types below, OK and
// Cancel. Backspace in a list goes up to the parent folder; Enter in the folder
// list opens the folder. Paths are taken as the person typed or picked them.

#include "platform/win/FileDialog.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "platform/win/ControlDefs.h"
#include "platform/win/Win.h"
#include "platform/win/WinState.h"

namespace win {
namespace {

namespace fs = std::filesystem;

// Layout and FolderLayout spell these ids out as digits in their text, so a changed number must be
// changed there too.
constexpr int32_t kFolderText = 1088;
constexpr int32_t kFileList = 1120;
constexpr int32_t kFolderList = 1121;
constexpr int32_t kTypeBox = 1136;
constexpr int32_t kNameField = 1152;
// Kept well above WM_USER + 0 and + 1, which the dialog manager uses for the default button
// messages.
constexpr UINT kGoUp = WM_USER + 0x100;  // from a list: Backspace was pressed
constexpr const char* kListClass = "ZentoraFileDialogList";
// ListFolder adds this row itself. ReadFolder drops names with a leading dot, so no real entry can
// be confused with it.
constexpr const char* kUp = "..";

struct FileType {
  std::string label;
  std::vector<std::string> patterns;
};

// The state of one running file dialog. It lives on the stack of RunFileDialog; ofn belongs to the
// caller.
struct Shown {
  OPENFILENAME* ofn = nullptr;
  bool save = false;
  std::string title;
  std::vector<FileType> types;
  // Index into types, counted from 0, while the record's nFilterIndex counts from 1.
  size_t type = 0;
  // The folder the lists show; ShowFolder changes it after a successful read.
  std::string folder;
};

// Leads from a dialog window to its state, which the map does not own. An entry is made at
// WM_INITDIALOG and erased at WM_DESTROY; messages outside that span find none and are answered
// with 0.
std::map<HWND, Shown*>& ShownDialogs() {
  static std::map<HWND, Shown*> shown;
  return shown;
}

// The cast matters because tolower is undefined for negative values, which bytes above 127 have
// where char is signed.
int32_t Lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

// '*' and '?' as the window system matches names: without regard to case, and
// "*.*" takes names without a dot too.
bool Matches(const char* pattern, const char* name) {
  if (std::strcmp(pattern, "*.*") == 0) pattern = "*";
  // star is the last '*' met and retry the place in the name up to which it has swallowed. On a
  // mismatch the star takes one more character and matching resumes behind it. "*.txt" against
  // "a.b.txt" first matches the dot after 'a', fails on 'b', and goes on until the second dot
  // fits. Going back to the last star is enough; earlier ones need no second try.
  const char* star = nullptr;
  const char* retry = nullptr;
  while (*name) {
    if (*pattern == '?' || (*pattern && *pattern != '*' && Lower(*pattern) == Lower(*name))) {
      ++pattern;
      ++name;
    } else if (*pattern == '*') {
      star = pattern++;
      retry = name;
    } else if (star) {
      pattern = star + 1;
      name = ++retry;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // The name is used up, so the pattern must be too, apart from stars, which can match nothing.
  return *pattern == 0;
}

bool OfType(const FileType& type, const std::string& name) {
  return std::any_of(type.patterns.begin(), type.patterns.end(),
                     [&](const std::string& p) { return Matches(p.c_str(), name.c_str()); });
}

// The filter's pairs: a label, then its patterns joined by ';'.
std::vector<FileType> TypesOf(const char* filter) {
  std::vector<FileType> types;
  // The filter is a run of zero-terminated strings closed by an empty one, such as
  // "Text\0*.txt;*.log\0\0". Each + 1 steps over a terminator, so the caller must supply the
  // closing empty string.
  while (filter && *filter) {
    FileType type;
    type.label = filter;
    filter += type.label.size() + 1;
    // A label with no patterns after it ends the list and is dropped.
    if (!*filter) break;
    const std::string patterns = filter;
    filter += patterns.size() + 1;
    size_t start = 0;
    // For "*.a;*.b", of length 7, the pieces start at 0 and 4; then start becomes 8 and the loop
    // ends.
    while (start <= patterns.size()) {
      size_t end = patterns.find(';', start);
      if (end == std::string::npos) end = patterns.size();
      std::string p = patterns.substr(start, end - start);
      // For a piece of blanks alone, npos as the count erases everything; the next line then gets
      // npos + 1, which is 0, and leaves it empty.
      p.erase(0, p.find_first_not_of(' '));
      p.erase(p.find_last_not_of(' ') + 1);
      if (!p.empty()) type.patterns.push_back(p);
      start = end + 1;
    }
    if (!type.patterns.empty()) types.push_back(type);
  }
  // The list is never empty, so index 0 is valid for the dialog whatever the filter holds.
  if (types.empty()) types.push_back(FileType{"All files", {"*"}});
  return types;
}

// Names that differ only in case fall through to the plain comparison, which gives them a fixed
// order: "Readme" comes before "readme".
bool LessNoCase(const std::string& a, const std::string& b) {
  const auto byLower = [](char x, char y) { return Lower(x) < Lower(y); };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), byLower)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), byLower)) return false;
  return a < b;
}

// The folders and the files of `type` in `folder`; hidden names (a leading dot) stay hidden.
bool ReadFolder(const std::string& folder, const FileType& type, std::vector<std::string>* folders,
                std::vector<std::string>* files, std::string* why) {
  // The error_code forms report trouble without throwing. An error on opening or on stepping ends
  // the loop and is reported below it.
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // Separate from ec, so one entry whose kind cannot be read does not stop the listing; it is
    // then treated as a file.
    std::error_code kind;
    if (it->is_directory(kind))
      folders->push_back(name);
    else if (OfType(type, name))
      files->push_back(name);
  }
  if (ec) {
    *why = ec.message();
    // The output lists may be partly filled at this point; ListFolder discards them on failure.
    return false;
  }
  std::sort(folders->begin(), folders->end(), LessNoCase);
  std::sort(files->begin(), files->end(), LessNoCase);
  return true;
}

// Makes a full path without a trailing slash. The "." and ".." parts are resolved in the text
// alone, without following links: "/home/u/../v/" becomes "/home/v". The slash has to go because
// Parent would otherwise turn "/a/b/" into "/a/b" and not go up.
std::string Absolute(const std::string& path) {
  fs::path p(path);
  std::error_code ec;
  if (p.is_relative()) p = fs::current_path(ec) / p;
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? std::string("/") : s;
}

// The root already ends in a slash, so it is handled apart to avoid "//name".
std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string Parent(const std::string& folder) {
  const std::string up = fs::path(folder).parent_path().string();
  return up.empty() ? std::string("/") : up;
}

std::string ItemText(HWND list, int32_t index) {
  const LRESULT n = SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  // A negative length is the list's error answer, as for an index that does not exist.
  if (n < 0) return {};
  std::string text(static_cast<size_t>(n) + 1, '\0');
  SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string NameText(HWND dlg) {
  const HWND field = GetDlgItem(dlg, kNameField);
  // The text gets one byte more than its length for the terminator, which the later resize removes
  // again.
  std::string text(static_cast<size_t>(std::max(0, GetWindowTextLength(field))) + 1, '\0');
  const int32_t n = GetWindowText(field, text.data(), static_cast<int32_t>(text.size()));
  text.resize(static_cast<size_t>(std::max(0, n)));
  return text;
}

void FillList(HWND list, const std::vector<std::string>& items) {
  // Clearing first drops the old rows along with their selection, so no row is chosen in a newly
  // listed folder.
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  for (const std::string& item : items) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

// Lists `folder` in the folder list (and its files in the file list, when the dialog
// has one) and its path above them; when it cannot be read a box says so and the
// dialog stays where it was.
bool ListFolder(HWND dlg, const std::string& title, const FileType& type, const std::string& folder, bool withFiles) {
  std::vector<std::string> folders, files;
  std::string why;
  // The folder is read before any control is touched, which is what keeps the old lists intact on
  // failure.
  if (!ReadFolder(folder, type, &folders, &files, &why)) {
    MessageBox(dlg, (folder + "\nThis folder cannot be read: " + why + ".").c_str(), title.c_str(),
               MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // Inserted after sorting, so the way up stays the first row. The root has no parent and gets no
  // such row.
  if (folder != "/") folders.insert(folders.begin(), kUp);
  FillList(GetDlgItem(dlg, kFolderList), folders);
  if (withFiles) FillList(GetDlgItem(dlg, kFileList), files);
  SetDlgItemText(dlg, kFolderText, folder.c_str());
  return true;
}

// The folder the folder list's chosen entry names below `folder` (its parent for the
// way up); empty, with a beep, when no entry is chosen.
std::string ChosenFolder(HWND dlg, const std::string& folder) {
  const HWND list = GetDlgItem(dlg, kFolderList);
  const LRESULT at = SendMessage(list, LB_GETCURSEL, 0, 0);
  if (at < 0) {
    MessageBeep(0);
    return {};
  }
  const std::string name = ItemText(list, static_cast<int32_t>(at));
  return name == kUp ? Parent(folder) : Join(folder, name);
}

bool ShowFolder(HWND dlg, Shown* st, const std::string& folder) {
  // The folder is recorded after the listing succeeds, so st->folder keeps agreeing with what the
  // lists show.
  if (!ListFolder(dlg, st->title, st->types[st->type], folder, true)) return false;
  st->folder = folder;
  return true;
}

void OpenChosenFolder(HWND dlg, Shown* st) {
  if (const std::string next = ChosenFolder(dlg, st->folder); !next.empty()) ShowFolder(dlg, st, next);
}

void SelectName(HWND dlg) {
  const HWND field = GetDlgItem(dlg, kNameField);
  SetFocus(field);
  // 0 to -1 selects the whole text, so typing replaces the name.
  SendMessage(field, EM_SETSEL, 0, -1);
}

// OK, Enter or a double click on a file: a folder typed or chosen is opened; a
// name is checked against the dialog's flags and taken.
void Accept(HWND dlg, Shown* st) {
  // Enter arrives as IDOK even when the focus is in the folder list; this test comes first so that
  // the name field is not taken by mistake.
  if (GetFocus() == GetDlgItem(dlg, kFolderList)) {
    OpenChosenFolder(dlg, st);
    return;
  }
  const std::string text = NameText(dlg);
  if (text.empty()) {
    MessageBeep(0);
    return;
  }
  // With "/home" shown, "a.txt" becomes "/home/a.txt", while a text with a leading slash is used
  // as it is.
  const std::string path = text[0] == '/' ? text : Join(st->folder, text);
  std::error_code ec;
  // A missing path also counts as no folder here and goes on to the file checks. After a folder
  // has opened, the field is cleared because its text named that folder.
  if (fs::is_directory(path, ec)) {
    if (ShowFolder(dlg, st, Absolute(path))) SetDlgItemText(dlg, kNameField, "");
    return;
  }
  // Retry leaves the dialog open with the name selected. Failure ends it with IDABORT, so the
  // caller can tell it from a cancel.
  switch (OfferFileChoice(st->ofn, st->save, path, dlg, st->title)) {
    case FileChoice::kRetry:
      SelectName(dlg);
      return;
    case FileChoice::kTaken:
      // Back to counting from 1: the second type, index 1, is stored as 2.
      st->ofn->nFilterIndex = static_cast<DWORD>(st->type + 1);
      EndDialog(dlg, IDOK);
      return;
    case FileChoice::kFailed:
      EndDialog(dlg, IDABORT);
      return;
  }
}

// The first folder that can be read: the one of the proposed name, the record's
// start folder, the current folder, the root.
void ShowFirstFolder(HWND dlg, Shown* st, const std::string& given) {
  std::vector<std::string> candidates;
  const size_t slash = given.find_last_of('/');
  // "/a.txt" gives "/" and "docs/a.txt" gives "docs", which Absolute completes. A bare name has no
  // slash and adds no candidate.
  if (slash != std::string::npos) candidates.push_back(slash == 0 ? std::string("/") : given.substr(0, slash));
  if (st->ofn->lpstrInitialDir && *st->ofn->lpstrInitialDir) candidates.push_back(st->ofn->lpstrInitialDir);
  candidates.push_back(".");
  candidates.push_back("/");
  // Each candidate that cannot be read shows its own message box before the next is tried.
  for (const std::string& c : candidates)
    if (ShowFolder(dlg, st, Absolute(c))) return;
}

LRESULT FileDialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    Shown* st = reinterpret_cast<Shown*>(lParam);
    // Registered before the setup below, whose calls can send notifications back to this
    // procedure.
    ShownDialogs()[dlg] = st;
    const HWND box = GetDlgItem(dlg, kTypeBox);
    for (const FileType& type : st->types)
      SendMessage(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(type.label.c_str()));
    SendMessage(box, CB_SETCURSEL, st->type, 0);
    const OPENFILENAME* ofn = st->ofn;
    // strnlen stops at nMaxFile, so a caller's buffer without a terminator is not read past its
    // end.
    const std::string given(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
    ShowFirstFolder(dlg, st, given);
    // For "/tmp/a.txt" the last slash is at 4 and the name starts at 5. Without a slash npos + 1
    // is 0, which keeps the whole text.
    SetDlgItemText(dlg, kNameField, given.substr(given.find_last_of('/') + 1).c_str());
    SelectName(dlg);
    return FALSE;  // the focus is set
  }
  // Once erased, the lookup below finds nothing and the message is answered with 0.
  if (msg == WM_DESTROY) ShownDialogs().erase(dlg);
  auto it = ShownDialogs().find(dlg);
  if (it == ShownDialogs().end()) return 0;
  Shown* st = it->second;
  if (msg == kGoUp) {
    ShowFolder(dlg, st, Parent(st->folder));
    return TRUE;
  }
  if (msg != WM_COMMAND) return 0;
  const int32_t id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  const HWND control = static_cast<HWND>(lParam);
  switch (id) {
    case IDOK:
      Accept(dlg, st);
      return TRUE;
    case IDCANCEL:
      EndDialog(dlg, IDCANCEL);
      return TRUE;
    case kFileList:
      if (code == LBN_SELCHANGE) {
        const LRESULT at = SendMessage(control, LB_GETCURSEL, 0, 0);
        // Accept reads the name field and not the list, so a selected file has to be copied there
        // before a double click can take it.
        if (at >= 0) SetDlgItemText(dlg, kNameField, ItemText(control, static_cast<int32_t>(at)).c_str());
      } else if (code == LBN_DBLCLK) {
        Accept(dlg, st);
      }
      return TRUE;
    case kFolderList:
      if (code == LBN_DBLCLK) OpenChosenFolder(dlg, st);
      return TRUE;
    case kTypeBox:
      if (code == CBN_SELCHANGE) {
        const LRESULT at = SendMessage(control, CB_GETCURSEL, 0, 0);
        if (at >= 0 && static_cast<size_t>(at) < st->types.size()) st->type = static_cast<size_t>(at);
        // Reads the same folder again with the new type's patterns; the typed name is left alone.
        ShowFolder(dlg, st, st->folder);
      }
      return TRUE;
    default:
      return 0;
  }
}

// Takes Backspace for itself and hands other messages to the procedure of the "LISTBOX" class,
// looked up anew each time. The parent must understand kGoUp, as both dialog procedures here do.
LRESULT ListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_KEYDOWN && wParam == VK_BACK) {
    // SendMessage returns after the parent has handled the key, and by then this list may have
    // been refilled.
    SendMessage(GetParent(hwnd), kGoUp, 0, 0);
    return 0;
  }
  WNDCLASS wc;
  return GetClassInfo(0, "LISTBOX", &wc) ? CallWindowProc(wc.lpfnWndProc, hwnd, msg, wParam, lParam)
                                         : DefWindowProc(hwnd, msg, wParam, lParam);
}

// The lists are list boxes that also answer Backspace.
bool EnsureListClass() {
  WNDCLASS wc;
  // Both dialogs call this on each run; once registered, the class is simply found again.
  if (GetClassInfo(0, kListClass, &wc)) return true;
  if (!GetClassInfo(0, "LISTBOX", &wc)) return false;
  // The rest of the LISTBOX class data is kept, including the extra window bytes its procedure may
  // count on; only procedure and name differ.
  wc.lpfnWndProc = ListProc;
  wc.lpszClassName = kListClass;
  return RegisterClass(&wc) != 0;
}

std::string Layout(const std::string& title) {
  std::string quoted;
  // A quote is doubled so that it does not close the quoted caption: Save "x" is written as Save
  // ""x"".
  for (char c : title) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  const std::string list = std::string(" ") + kListClass + " LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP ";
  // Each label stands just before the control it names, since an access key on a static text moves
  // the focus to the next control that takes it.
  return "DIALOG 0 0 280 150\n"
         "CAPTION \"" + quoted + "\"\n"
         "STYLE WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER\n"
         "FONT 8 \"MS Sans Serif\"\n"
         "CONTROL \"File &name:\" IDC_STATIC STATIC SS_LEFT 6 6 124 9\n"
         "CONTROL \"\" 1152 EDIT ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP 6 16 124 12\n"
         "CONTROL \"\" 1120" + list + "6 32 124 84\n"
         "CONTROL \"&Folders:\" IDC_STATIC STATIC SS_LEFT 138 6 90 9\n"
         "CONTROL \"\" 1088 STATIC SS_LEFT 138 18 136 9\n"
         "CONTROL \"\" 1121" + list + "138 32 90 84\n"
         "CONTROL \"List files of &type:\" IDC_STATIC STATIC SS_LEFT 6 120 124 9\n"
         "CONTROL \"\" 1136 COMBOBOX CBS_DROPDOWNLIST | WS_TABSTOP 6 130 124 12\n"
         "CONTROL \"OK\" IDOK BUTTON BS_DEFPUSHBUTTON | WS_TABSTOP 234 32 40 14\n"
         "CONTROL \"Cancel\" IDCANCEL BUTTON BS_PUSHBUTTON | WS_TABSTOP 234 50 40 14\n";
}

// ---- The folder chooser ----

struct FolderShown {
  // Shown as a line above the list and used as the caption of message boxes; the dialog's own
  // caption is fixed.
  std::string title;
  // Holds the requested start folder at first, then the folder on show.
  std::string folder;
  // Filled when OK is accepted, just before the dialog ends.
  std::string chosen;
};

// The counterpart of ShownDialogs for the folder chooser, with the same lifetime of entries.
std::map<HWND, FolderShown*>& ShownFolderDialogs() {
  static std::map<HWND, FolderShown*> shown;
  return shown;
}

bool ShowFolderOnly(HWND dlg, FolderShown* st, const std::string& folder) {
  // An empty FileType has no patterns, so no file matches; false also keeps ListFolder away from
  // the file list, which this layout lacks.
  if (!ListFolder(dlg, st->title, FileType{}, folder, false)) return false;
  st->folder = folder;
  return true;
}

void OpenListedFolder(HWND dlg, FolderShown* st) {
  if (const std::string next = ChosenFolder(dlg, st->folder); !next.empty()) ShowFolderOnly(dlg, st, next);
}

// OK: a typed folder (full or within the shown one) must exist; without one the
// folder chosen in the list, else the shown folder. Enter in the list opens the folder.
void AcceptFolder(HWND dlg, FolderShown* st) {
  const HWND list = GetDlgItem(dlg, kFolderList);
  if (GetFocus() == list) {
    OpenListedFolder(dlg, st);
    return;
  }
  // Typed text wins over the selected row, and that over the shown folder. With "/home" shown, "u"
  // selected and an empty field, the path is "/home/u".
  std::string path = st->folder;
  const std::string text = NameText(dlg);
  if (!text.empty()) {
    path = text[0] == '/' ? text : Join(st->folder, text);
  } else {
    const LRESULT at = SendMessage(list, LB_GETCURSEL, 0, 0);
    if (at >= 0) {
      const std::string name = ItemText(list, static_cast<int32_t>(at));
      path = name == kUp ? Parent(st->folder) : Join(st->folder, name);
    }
  }
  std::error_code ec;
  // A path that names a file is refused too, as is a listed folder that has vanished since it was
  // read.
  if (!fs::is_directory(path, ec)) {
    MessageBox(dlg, (path + "\nThis folder does not exist.").c_str(), st->title.c_str(), MB_OK | MB_ICONEXCLAMATION);
    SelectName(dlg);
    return;
  }
  // Normalized before it is handed out: a typed "../v" in "/home/u" is returned as "/home/v".
  st->chosen = Absolute(path);
  EndDialog(dlg, IDOK);
}

LRESULT FolderDialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    FolderShown* st = reinterpret_cast<FolderShown*>(lParam);
    ShownFolderDialogs()[dlg] = st;
    // The braces copy st->folder, so the candidate stays unchanged while ShowFolderOnly assigns to
    // that member. An empty start is skipped, and the current folder and the root follow.
    for (const std::string& c : {st->folder, std::string("."), std::string("/")})
      if (!c.empty() && ShowFolderOnly(dlg, st, Absolute(c))) break;
    SelectName(dlg);
    return FALSE;
  }
  if (msg == WM_DESTROY) ShownFolderDialogs().erase(dlg);
  auto it = ShownFolderDialogs().find(dlg);
  if (it == ShownFolderDialogs().end()) return 0;
  FolderShown* st = it->second;
  if (msg == kGoUp) {
    ShowFolderOnly(dlg, st, Parent(st->folder));
    return TRUE;
  }
  if (msg != WM_COMMAND) return 0;
  switch (LOWORD(wParam)) {
    case IDOK:
      AcceptFolder(dlg, st);
      return TRUE;
    case IDCANCEL:
      EndDialog(dlg, IDCANCEL);
      return TRUE;
    case kFolderList:
      // A single click just selects the row; AcceptFolder reads that selection later.
      if (HIWORD(wParam) == LBN_DBLCLK) OpenListedFolder(dlg, st);
      return TRUE;
    default:
      return 0;
  }
}

std::string FolderLayout(const std::string& title) {
  std::string quoted;
  // The same quote doubling as in Layout, here for the static text that carries the title.
  for (char c : title) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return "DIALOG 0 0 220 150\n"
         "CAPTION \"Browse for Folder\"\n"
         "STYLE WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER\n"
         "FONT 8 \"MS Sans Serif\"\n"
         "CONTROL \"" + quoted + "\" IDC_STATIC STATIC SS_LEFT 6 6 208 9\n"
         "CONTROL \"\" 1088 STATIC SS_LEFT 6 18 208 9\n"
         "CONTROL \"\" 1121 " + std::string(kListClass) + " LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP 6 30 160 84\n"
         "CONTROL \"&Folder:\" IDC_STATIC STATIC SS_LEFT 6 120 40 9\n"
         "CONTROL \"\" 1152 EDIT ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP 46 118 120 12\n"
         "CONTROL \"OK\" IDOK BUTTON BS_DEFPUSHBUTTON | WS_TABSTOP 174 30 40 14\n"
         "CONTROL \"Cancel\" IDCANCEL BUTTON BS_PUSHBUTTON | WS_TABSTOP 174 48 40 14\n";
}

}  // namespace

// Answers IDOK, IDCANCEL or IDABORT from the dialog procedure, or -1 when the list class cannot be
// set up. The state is a local reached by pointer through lParam, so this call must not return
// before the dialog is gone.
LRESULT RunFileDialog(OPENFILENAME* ofn, bool save, const std::string& title) {
  if (!EnsureListClass()) return -1;
  Shown st;
  st.ofn = ofn;
  st.save = save;
  st.title = title;
  st.types = TypesOf(ofn->lpstrFilter);
  // A filter index of 2 selects type 1; 0 or a number past the end keeps the first type.
  if (ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= st.types.size()) st.type = ofn->nFilterIndex - 1;
  HWND owner = ofn->hwndOwner;
  // A handle that no longer names a window is replaced by no owner.
  if (owner && !IsWindow(owner)) owner = 0;
  return RunDialogFromText(Layout(title), owner, FileDialogProc, reinterpret_cast<LPARAM>(&st));
}

LRESULT RunFolderDialog(HWND owner, const std::string& title, const std::string& start, std::string* chosen) {
  if (!EnsureListClass()) return -1;
  FolderShown st;
  st.title = title;
  st.folder = start;
  if (owner && !IsWindow(owner)) owner = 0;
  const LRESULT result = RunDialogFromText(FolderLayout(title), owner, FolderDialogProc, reinterpret_cast<LPARAM>(&st));
  // Written on OK alone, so after a cancel or an error the caller's string keeps its old value.
  if (result == IDOK && chosen != nullptr) *chosen = st.chosen;
  return result;
}

}  // namespace win
