// Dialogs from text layouts, modal loops and the dialog manager's keys.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/Dialog.h"
#include "platform/win/FileDialog.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "platform/win/WinState.h"
#include "platform/win/WinTest.h"

namespace {

struct ItemLayout {
  std::string text;
  int32_t id = 0;
  std::string cls;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect;  // dialog units: x, y, cx, cy in left, top, right, bottom
};

// The defaults stand for lines a layout leaves out. A STYLE line replaces the default style
// outright, while an EXSTYLE line adds to the extended style.
struct Layout {
  std::string caption;
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  DWORD exStyle = 0;
  RECT rect;
  int32_t pointSize = 8;
  std::string face = "MS Sans Serif";
  std::vector<ItemLayout> items;
};

// State of one living dialog, kept from Build until WM_NCDESTROY removes it. The record owns the
// font; unitX and unitY are the pixels in 4 horizontal and 8 vertical dialog units.
struct DialogRec {
  DLGPROC proc = nullptr;
  bool ended = false;
  LRESULT result = 0;
  int32_t unitX = 6;
  int32_t unitY = 13;
  HFONT font = 0;
  int32_t defId = IDOK;
  HWND focus = 0;  // the item that had the focus when the dialog was deactivated
};

// State shared by the dialogs. A record must be looked up again after a dialog procedure has run,
// since the procedure may destroy the dialog and its record with it.
struct Dialogs {
  std::map<HWND, DialogRec> recs;
  std::deque<std::pair<void (*)(HWND, void*), void*>> actions;
  WinDialogSource source = nullptr;
  void* sourceContext = nullptr;
  DLGPROC creating = nullptr;  // the procedure of the dialog being created
};

Dialogs& D() {
  static Dialogs d;
  return d;
}

// Keys are upper case because Number folds a word before looking it up, so layouts may use either
// case. Style flags and control ids share the table.
const std::map<std::string, DWORD>& Names() {
  static const std::map<std::string, DWORD> names = {
      {"WS_OVERLAPPED", WS_OVERLAPPED}, {"WS_POPUP", WS_POPUP}, {"WS_CHILD", WS_CHILD},
      {"WS_VISIBLE", WS_VISIBLE}, {"WS_DISABLED", WS_DISABLED}, {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS},
      {"WS_CLIPCHILDREN", WS_CLIPCHILDREN}, {"WS_CAPTION", WS_CAPTION}, {"WS_BORDER", WS_BORDER},
      {"WS_DLGFRAME", WS_DLGFRAME}, {"WS_VSCROLL", WS_VSCROLL}, {"WS_HSCROLL", WS_HSCROLL},
      {"WS_SYSMENU", WS_SYSMENU}, {"WS_THICKFRAME", WS_THICKFRAME}, {"WS_GROUP", WS_GROUP},
      {"WS_TABSTOP", WS_TABSTOP}, {"WS_MINIMIZEBOX", WS_MINIMIZEBOX}, {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX},
      {"WS_EX_DLGMODALFRAME", WS_EX_DLGMODALFRAME}, {"WS_EX_TOOLWINDOW", WS_EX_TOOLWINDOW},
      {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE}, {"WS_EX_CONTEXTHELP", WS_EX_CONTEXTHELP},
      {"WS_EX_TOPMOST", WS_EX_TOPMOST}, {"DS_3DLOOK", DS_3DLOOK}, {"DS_SETFONT", DS_SETFONT},
      {"DS_MODALFRAME", DS_MODALFRAME}, {"DS_CONTROL", DS_CONTROL}, {"DS_CENTER", DS_CENTER},
      {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON}, {"BS_CHECKBOX", BS_CHECKBOX},
      {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX}, {"BS_RADIOBUTTON", BS_RADIOBUTTON}, {"BS_3STATE", BS_3STATE},
      {"BS_AUTO3STATE", BS_AUTO3STATE}, {"BS_GROUPBOX", BS_GROUPBOX}, {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
      {"BS_OWNERDRAW", BS_OWNERDRAW}, {"ES_LEFT", 0}, {"ES_MULTILINE", ES_MULTILINE},
      {"ES_AUTOHSCROLL", ES_AUTOHSCROLL}, {"ES_READONLY", ES_READONLY}, {"ES_NUMBER", ES_NUMBER},
      {"LBS_NOTIFY", LBS_NOTIFY}, {"LBS_SORT", LBS_SORT}, {"LBS_MULTIPLESEL", LBS_MULTIPLESEL},
      {"LBS_OWNERDRAWFIXED", LBS_OWNERDRAWFIXED}, {"LBS_HASSTRINGS", LBS_HASSTRINGS},
      {"LBS_EXTENDEDSEL", LBS_EXTENDEDSEL}, {"CBS_SIMPLE", CBS_SIMPLE}, {"CBS_DROPDOWN", CBS_DROPDOWN},
      {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST}, {"CBS_SORT", CBS_SORT}, {"SBS_HORZ", SBS_HORZ},
      {"SBS_VERT", SBS_VERT}, {"SS_LEFT", SS_LEFT}, {"SS_CENTER", SS_CENTER}, {"SS_RIGHT", SS_RIGHT},
      {"SS_NOTIFY", SS_NOTIFY}, {"IDOK", IDOK}, {"IDCANCEL", IDCANCEL}, {"IDABORT", IDABORT},
      {"IDRETRY", IDRETRY}, {"IDIGNORE", IDIGNORE}, {"IDYES", IDYES}, {"IDNO", IDNO}, {"IDC_STATIC", 0xFFFF}};
  return names;
}

// Splits a line into words, quoted texts (with "" for a quote) and the '|' sign.
std::vector<std::string> Tokens(const std::string& line, bool* ok) {
  std::vector<std::string> out;
  size_t i = 0;
  *ok = true;
  while (i < line.size()) {
    const char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
      ++i;
    } else if (c == '"') {
      // The opening quote mark stays on the token, so later steps can tell a quoted text from a
      // word; Quoted takes it off. Written as "a""b", a text becomes the token "a"b.
      std::string s = "\"";
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            s += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        s += line[i++];
      }
      if (!closed) *ok = false;
      out.push_back(s);
    } else if (c == '|') {
      out.push_back("|");
      ++i;
    } else {
      // A word also ends at a comma, a bar or a quote, so WS_CHILD|WS_VISIBLE without spaces still
      // gives three tokens.
      const size_t j = line.find_first_of(" \t,|\"", i);
      out.push_back(line.substr(i, j == std::string::npos ? std::string::npos : j - i));
      i = j == std::string::npos ? line.size() : j;
    }
  }
  return out;
}

bool Number(const std::string& t, int64_t* v) {
  if (t.empty()) return false;
  char* end = nullptr;
  // Base 0 takes decimal, 0x hexadecimal and leading-zero octal: 0x10 is 16 and 010 is 8. A word
  // that does not read as a number to its last character is looked up as a name.
  const long long n = std::strtoll(t.c_str(), &end, 0);
  if (*end) {
    auto it = Names().find(win::Upper(t.c_str()));
    if (it == Names().end()) return false;
    *v = it->second;
    return true;
  }
  *v = n;
  return true;
}

// A style: names or numbers joined by '|', each maybe after NOT (which removes it).
bool Flags(const std::vector<std::string>& t, size_t& i, DWORD* base) {
  bool any = false;
  while (i < t.size()) {
    bool negate = false;
    if (win::Upper(t[i].c_str()) == "NOT") {
      negate = true;
      ++i;
    }
    int64_t v = 0;
    // NOT with no usable value after it is an error, as is a style without a single value.
    if (i >= t.size() || !Number(t[i], &v)) return any && !negate;
    ++i;
    any = true;
    if (negate)
      *base &= ~static_cast<DWORD>(v);
    else
      *base |= static_cast<DWORD>(v);
    // Without a bar the style is over, which is how the numbers after it are told from more flags:
    // in WS_TABSTOP | NOT WS_VISIBLE 10, 20, 50, 14 the loop stops before 10 and leaves i there
    // for Coords.
    if (i < t.size() && t[i] == "|")
      ++i;
    else
      break;
  }
  return any;
}

// Reads x, y, width and height, each within 16 bits. Positions may be negative, sizes may not. The
// rectangle is written only when all four are good.
bool Coords(const std::vector<std::string>& t, size_t& i, RECT* r) {
  int64_t v[4];
  for (int64_t& n : v) {
    if (i >= t.size() || !Number(t[i], &n) || n < -32768 || n > 32767) return false;
    ++i;
  }
  if (v[2] < 0 || v[3] < 0) return false;
  *r = RECT{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
            static_cast<int32_t>(v[3])};
  return true;
}

std::string Quoted(const std::string& t) { return !t.empty() && t[0] == '"' ? t.substr(1) : t; }

// Reads the layout line by line, each starting with a key word; blank lines and those starting
// with # are skipped. One bad line or a missing DIALOG line fails the whole text, so Build does
// not work from half a layout.
bool Parse(const std::string& text, Layout* out) {
  std::istringstream in(text);
  std::string line;
  bool haveDialog = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool ok = true;
    const std::vector<std::string> t = Tokens(line, &ok);
    if (!ok) return false;
    if (t.empty() || t[0][0] == '#') continue;
    const std::string key = win::Upper(t[0].c_str());
    size_t i = 1;
    if (key == "DIALOG") {
      if (!Coords(t, i, &out->rect)) return false;
      haveDialog = true;
    } else if (key == "CAPTION") {
      if (t.size() < 2) return false;
      out->caption = Quoted(t[1]);
    } else if (key == "STYLE") {
      out->style = 0;
      if (!Flags(t, i, &out->style)) return false;
    } else if (key == "EXSTYLE") {
      if (!Flags(t, i, &out->exStyle)) return false;
    } else if (key == "FONT") {
      int64_t size = 0;
      if (t.size() < 3 || !Number(t[1], &size) || size <= 0 || size > 72) return false;
      out->pointSize = static_cast<int32_t>(size);
      out->face = Quoted(t[2]);
    } else if (key == "CONTROL") {
      ItemLayout item;
      int64_t id = 0;
      // The order is text, id, class, style, rectangle and an optional extended style, as in
      // CONTROL "OK", 1, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 20, 50, 14. The style cannot
      // be left out; 0 stands for none.
      if (t.size() < 4 || !Number(t[2], &id) || id < 0 || id > 0xFFFF) return false;
      item.text = Quoted(t[1]);
      item.id = static_cast<int32_t>(id);
      item.cls = Quoted(t[3]);
      item.style = WS_CHILD | WS_VISIBLE;
      i = 4;
      if (!Flags(t, i, &item.style) || !Coords(t, i, &item.rect)) return false;
      if (i < t.size() && !Flags(t, i, &item.exStyle)) return false;
      // The style may have said NOT WS_CHILD, but a control has to be a child of its dialog.
      item.style |= WS_CHILD;
      out->items.push_back(item);
    } else {
      return false;
    }
  }
  return haveDialog;
}

bool DefaultSource(const char* name, std::string* text, void*) {
  const char* env = std::getenv("ZENTORA_DATA");
  const std::filesystem::path folder = std::filesystem::path(env && *env ? env : "data") / "tavo" / "dialogs";
  const std::string want = win::Upper((std::string(name) + ".dlg").c_str());
  std::error_code ec;
  // The folder is searched entry by entry instead of opening the file directly, so case does not
  // matter even where the file system tells it apart. With ec, a missing folder gives no entries
  // instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (win::Upper(entry.path().filename().string().c_str()) != want) continue;
    std::ifstream f(entry.path(), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    *text = s.str();
    return true;
  }
  return false;
}

void BaseUnits(const char* face, int32_t points, int32_t* ux, int32_t* uy) {
  LOGFONT lf;
  // A negative height asks for the character height without internal leading; 8 points at 96 dots
  // per inch give -11.
  lf.lfHeight = -MulDiv(points, 96, 72);
  lf.lfWeight = FW_NORMAL;
  std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", face);
  const HDC dc = CreateCompatibleDC(0);
  const HFONT font = CreateFontIndirect(&lf);
  const HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRIC tm;
  SIZE size;
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // The horizontal unit is the mean width of the 52 letters, rounded: an extent of 290 gives 290 /
  // 26 = 11, and (11 + 1) / 2 = 6.
  if (GetTextMetrics(dc, &tm) && GetTextExtentPoint32(dc, kLetters, 52, &size)) {
    *ux = std::max(1, (size.cx / 26 + 1) / 2);
    *uy = std::max(1, static_cast<int32_t>(tm.tmHeight));
  } else {
    *ux = 6;
    *uy = 13;
  }
  // The font is taken out of the device context first, because a selected object must not be
  // deleted.
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
}

// Makes the dialog in a fixed order: parse, measure the font, create the hidden window, fit the
// frame, record it, add the controls, run WM_INITDIALOG and only then show it. The caller gets 0
// on failure, or when the dialog was destroyed during WM_INITDIALOG.
HWND Build(HINSTANCE instance, const std::string& text, HWND owner, DLGPROC proc, LPARAM lParam, bool modal) {
  Layout layout;
  if (!Parse(text, &layout)) {
    win::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DialogRec rec;
  rec.proc = proc;
  BaseUnits(layout.face.c_str(), layout.pointSize, &rec.unitX, &rec.unitY);
  LOGFONT lf;
  lf.lfHeight = -MulDiv(layout.pointSize, 96, 72);
  lf.lfWeight = FW_NORMAL;
  std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", layout.face.c_str());
  rec.font = CreateFontIndirect(&lf);
  auto px = [&](int32_t v) { return MulDiv(v, rec.unitX, 4); };
  auto py = [&](int32_t v) { return MulDiv(v, rec.unitY, 8); };
  const int32_t cw = px(layout.rect.right);
  const int32_t ch = py(layout.rect.bottom);
  POINT at{px(layout.rect.left), py(layout.rect.top)};
  if (owner) ClientToScreen(owner, &at);
  DWORD style = layout.style & ~WS_VISIBLE;
  if (modal) style &= ~WS_CHILD;
  // CreateWindowEx sends messages before the record exists; this lets DialogClassProc find the
  // procedure for them. From the reset until the record is stored, messages go to DefDlgProc
  // alone.
  D().creating = proc;
  const HWND dlg = CreateWindowEx(layout.exStyle, "#32770", layout.caption.c_str(), style, at.x, at.y, cw, ch,
                                  (style & WS_CHILD) ? owner : (owner ? win::RootOf(owner) : 0), 0, instance, nullptr);
  D().creating = nullptr;
  if (!dlg) {
    DeleteObject(rec.font);
    return 0;
  }
  // The layout gives the client size; the frame comes around it.
  RECT wr, cr;
  GetWindowRect(dlg, &wr);
  GetClientRect(dlg, &cr);
  // The window was made with the client size, so what the client lacks is the frame: 300 asked for
  // and 292 got means 8 more, a window of 308.
  int32_t w = cw + (wr.right - wr.left - cr.right);
  int32_t h = ch + (wr.bottom - wr.top - cr.bottom);
  if (layout.style & DS_CENTER) {
    at.x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    at.y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  }
  SetWindowPos(dlg, 0, at.x, at.y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  // From here WM_NCDESTROY deletes the font, so a later failure needs only DestroyWindow.
  D().recs[dlg] = rec;
  for (const ItemLayout& item : layout.items) {
    // The button type is a number, not a set of flags: BS_AUTOCHECKBOX is 3 and contains the bit
    // of BS_DEFPUSHBUTTON, hence the comparison under BS_TYPEMASK. Other classes give that bit
    // another meaning, hence the class test. With several default buttons the last one counts.
    if (item.style & BS_DEFPUSHBUTTON && win::Upper(item.cls.c_str()) == "BUTTON" &&
        (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      D().recs[dlg].defId = item.id;
    const HWND c = CreateWindowEx(item.exStyle, item.cls.c_str(), item.text.c_str(), item.style, px(item.rect.left),
                                  py(item.rect.top), px(item.rect.right), py(item.rect.bottom), dlg,
                                  static_cast<HMENU>(item.id), instance, nullptr);
    if (!c) {
      DestroyWindow(dlg);
      return 0;
    }
    SendMessage(c, WM_SETFONT, rec.font, 0);
  }
  const HWND first = GetNextDlgTabItem(dlg, 0, FALSE);
  // A non-zero answer asks for the focus on the first tab item; zero means the procedure has
  // placed it itself.
  if (SendMessage(dlg, WM_INITDIALOG, first, lParam) && first && IsWindow(first)) SetFocus(first);
  if (!IsWindow(dlg)) return 0;
  if (modal || (layout.style & WS_VISIBLE)) ShowWindow(dlg, SW_SHOW);
  return dlg;
}

// An installed source is used in place of the folder, not in addition to it. An empty text counts
// as not found.
std::string Lookup(const char* name) {
  std::string text;
  Dialogs& d = D();
  const bool found = d.source ? d.source(name, &text, d.sourceContext) : DefaultSource(name, &text, nullptr);
  return found ? text : std::string();
}

LRESULT RunModal(HWND dlg, HWND owner) {
  const HWND top = owner ? win::RootOf(owner) : 0;
  // Remembers whether the owner was enabled, so a dialog opened over an already disabled window
  // does not enable it on the way out.
  const bool ownerWasEnabled = top && IsWindowEnabled(top);
  if (ownerWasEnabled) EnableWindow(top, FALSE);
  for (;;) {
    auto it = D().recs.find(dlg);
    if (it == D().recs.end() || it->second.ended || !IsWindow(dlg)) break;
    MSG msg;
    if (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The quit belongs to the main loop: put it back and leave.
        PostQuitMessage(static_cast<int32_t>(msg.wParam));
        EndDialog(dlg, IDCANCEL);
        break;
      }
      if (!IsDialogMessage(dlg, &msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
      continue;
    }
    if (D().actions.empty()) {
      // On a display the person answers; headless nothing more can come.
      if (WinDisplayActive() && WaitMessage()) continue;
      EndDialog(dlg, IDCANCEL);
      break;
    }
    const auto action = D().actions.front();
    // Actions run only when the message queue is empty. Each is taken off its queue before it
    // runs, because it may open another dialog, whose loop then takes the next one.
    D().actions.pop_front();
    action.first(dlg, action.second);
  }
  LRESULT result = IDCANCEL;
  // The result is read before DestroyWindow, because WM_NCDESTROY removes the record. When the
  // record is already gone the answer is IDCANCEL.
  if (auto it = D().recs.find(dlg); it != D().recs.end()) result = it->second.result;
  // The owner is enabled before the dialog goes, so that activation can return to it rather than
  // to another window.
  if (ownerWasEnabled) EnableWindow(top, TRUE);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  if (top && IsWindow(top)) SetActiveWindow(top);
  return result;
}

LRESULT Modal(HINSTANCE instance, const std::string& name, HWND owner, DLGPROC proc, LPARAM lParam) {
  const std::string text = Lookup(name.c_str());
  if (text.empty()) {
    win::Fail(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const HWND dlg = Build(instance, text, owner, proc, lParam, true);
  if (!dlg) return -1;
  return RunModal(dlg, owner);
}

bool IsTabStop(HWND h) {
  return (GetWindowLong(h, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(h) && IsWindowEnabled(h);
}

}  // namespace

namespace win {

// Offers each message to the dialog procedure first and falls back to DefDlgProc when it answers
// 0. WM_INITDIALOG is the exception: its 0 is returned as it stands, because DefDlgProc would turn
// it into TRUE and Build would then move the focus.
LRESULT DialogClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Dialogs& d = D();
  auto it = d.recs.find(hwnd);
  DLGPROC proc = it != d.recs.end() ? it->second.proc : d.creating;
  if (proc) {
    const LRESULT r = proc(hwnd, msg, wParam, lParam);
    // The dialog procedure answers the colour messages and WM_INITDIALOG itself.
    if (msg == WM_INITDIALOG || (msg >= WM_CTLCOLOREDIT && msg <= WM_CTLCOLORSTATIC)) {
      if (r || msg == WM_INITDIALOG) return r;
    } else if (r) {
      return r;
    }
  }
  return DefDlgProc(hwnd, msg, wParam, lParam);
}

LRESULT RunDialogFromText(const std::string& layout, HWND owner, DLGPROC proc, LPARAM lParam) {
  const HWND dlg = Build(1, layout, owner, proc, lParam, true);
  return dlg ? RunModal(dlg, owner) : -1;
}

bool DialogActionsPending() { return !D().actions.empty(); }

void DialogReset() {
  Dialogs& d = D();
  d.recs.clear();
  d.actions.clear();
}

}  // namespace win

LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_ACTIVATE: {
      // The focus goes back to the item that had it, not to the dialog itself.
      auto it = D().recs.find(hwnd);
      if (it == D().recs.end()) return DefWindowProc(hwnd, msg, wParam, lParam);
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND f = GetFocus();
        if (f && IsChild(hwnd, f)) it->second.focus = f;
        return 0;
      }
      HWND target = it->second.focus;
      // The remembered item may have been destroyed since, so it is checked, and the first tab
      // item takes its place.
      if (!target || !IsWindow(target) || !IsChild(hwnd, target)) target = GetNextDlgTabItem(hwnd, 0, FALSE);
      const HWND f = GetFocus();
      if (f && IsChild(hwnd, f)) return 0;
      if (target) SetFocus(target);
      else SetFocus(hwnd);
      return 0;
    }
    // The command is posted, so it runs after this message has returned; the dialog stays open
    // unless its procedure acts on it.
    case WM_CLOSE:
      // Closing a dialog is its Cancel button.
      PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), static_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
      return 0;
    case WM_ERASEBKGND: {
      const HDC dc = static_cast<HDC>(wParam);
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
      SetBkColor(static_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
      SetTextColor(static_cast<HDC>(wParam), GetSysColor(COLOR_BTNTEXT));
      return static_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      SetBkColor(static_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
      SetTextColor(static_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
      return static_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case DM_GETDEFID: {
      auto it = D().recs.find(hwnd);
      // The high word DC_HASDEFID marks a valid answer, which IsDialogMessage checks before using
      // the id in the low word.
      return it != D().recs.end() ? MAKELRESULT(it->second.defId, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
      auto it = D().recs.find(hwnd);
      if (it != D().recs.end()) it->second.defId = static_cast<int32_t>(wParam);
      return TRUE;
    }
    case WM_NCDESTROY: {
      auto it = D().recs.find(hwnd);
      if (it != D().recs.end()) {
        DeleteObject(it->second.font);
        D().recs.erase(it);
      }
      return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

// A null source brings back the layout folder. The context is kept as a bare pointer and must stay
// valid while the source is in use.
void WinSetDialogSource(WinDialogSource source, void* context) {
  D().source = source;
  D().sourceContext = context;
}

void WinTestQueueDialogAction(void (*action)(HWND, void*), void* context) {
  if (action) D().actions.emplace_back(action, context);
}

LRESULT DialogBoxParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM lParam) {
  if (!name) {
    win::Fail(ERROR_INVALID_PARAMETER);
    return -1;
  }
  return Modal(instance, name, owner, proc, lParam);
}

LRESULT DialogBoxParam(HINSTANCE instance, int32_t id, HWND owner, DLGPROC proc, LPARAM lParam) {
  // The id becomes its decimal text: 101 is looked up as the layout named 101.
  return Modal(instance, std::to_string(id), owner, proc, lParam);
}

HWND CreateDialogParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM lParam) {
  if (!name) {
    win::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string text = Lookup(name);
  if (text.empty()) {
    win::Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Build(instance, text, owner, proc, lParam, false);
}

HWND CreateDialogParam(HINSTANCE instance, int32_t id, HWND owner, DLGPROC proc, LPARAM lParam) {
  return CreateDialogParam(instance, std::to_string(id).c_str(), owner, proc, lParam);
}

HWND CreateDialogFromText(HINSTANCE instance, const char* layout, HWND owner, DLGPROC proc, LPARAM lParam) {
  if (!layout) return 0;
  return Build(instance, layout, owner, proc, lParam, false);
}

// Only marks the dialog as ended and hides it, so the dialog procedure may call it in the middle
// of a message. RunModal then sees the mark, reads the result and destroys the window; a dialog
// without such a loop stays alive but hidden until DestroyWindow.
BOOL EndDialog(HWND dialog, LRESULT result) {
  auto it = D().recs.find(dialog);
  if (it == D().recs.end()) {
    win::Fail(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  it->second.ended = true;
  it->second.result = result;
  ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  if (!IsWindow(dialog)) return 0;
  std::vector<HWND> items;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) items.push_back(c);
  // Children are kept top first, new ones at the bottom: the order of creation.
  if (items.empty()) return 0;
  const auto at = std::find(items.begin(), items.end(), control);
  const int32_t n = static_cast<int32_t>(items.size());
  // A control not in the list starts the search so that its first step lands on an end: with 4
  // items, forward starts at 3 and steps to 0, backward starts at 0 and steps to 3.
  int32_t i = at == items.end() ? (previous ? 0 : n - 1) : static_cast<int32_t>(at - items.begin());
  for (int32_t step = 0; step < n; ++step) {
    i = previous ? (i - 1 + n) % n : (i + 1) % n;
    if (IsTabStop(items[static_cast<size_t>(i)])) return items[static_cast<size_t>(i)];
  }
  return 0;
}

// TRUE means the message is used up and the caller must not dispatch it again; FALSE means it
// belongs to another window, or that the message or dialog is not valid. Tab, Enter and Escape
// become focus moves and button commands, and other messages are mostly translated and dispatched
// here.
BOOL IsDialogMessage(HWND dialog, MSG* msg) {
  if (!msg || !IsWindow(dialog) || !(msg->hwnd == dialog || IsChild(dialog, msg->hwnd))) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    const UINT vk = static_cast<UINT>(msg->wParam);
    if (vk == VK_TAB) {
      HWND focus = GetFocus();
      if (!IsChild(dialog, focus)) focus = 0;
      const HWND next = GetNextDlgTabItem(dialog, focus, (GetKeyState(VK_SHIFT) & 0x8000) ? TRUE : FALSE);
      if (next) SetFocus(next);
      return TRUE;
    }
    if (vk == VK_RETURN || vk == VK_ESCAPE) {
      const HWND focus = GetFocus();
      // Enter goes to a multi-line edit that has the focus instead of pressing the default button.
      // The class is checked as well, since other classes give the ES_MULTILINE bit another
      // meaning.
      if (vk == VK_RETURN && focus && (GetWindowLong(focus, GWL_STYLE) & ES_MULTILINE)) {
        char cls[16] = {};
        GetClassName(focus, cls, sizeof cls);
        if (win::Upper(cls) == "EDIT") {
          TranslateMessage(msg);
          DispatchMessage(msg);
          return TRUE;
        }
      }
      int32_t id = IDCANCEL;
      if (vk == VK_RETURN) {
        const LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
        id = HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID ? LOWORD(static_cast<uintptr_t>(def)) : IDOK;
      }
      const HWND button = GetDlgItem(dialog, id);
      if (button && !IsWindowEnabled(button)) {
        MessageBeep(MB_OK);
        return TRUE;
      }
      // The command goes out even when no such button exists, with a zero handle, so Escape works
      // in a dialog without a Cancel button.
      SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), static_cast<LPARAM>(button));
      return TRUE;
    }
  }
  if (msg->message == WM_CHAR &&
      (msg->wParam == '\t' || msg->wParam == '\r' || msg->wParam == 0x1B))
    return TRUE;
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}

LONG GetDialogBaseUnits() {
  int32_t ux = 6, uy = 13;
  BaseUnits("MS Sans Serif", 8, &ux, &uy);
  return static_cast<LONG>(MAKELONG(static_cast<WORD>(ux), static_cast<WORD>(uy)));
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  auto it = D().recs.find(dialog);
  if (it == D().recs.end() || !rect) return FALSE;
  // The same scaling as in Build: with units of 6 and 13, a size of 50 by 14 becomes 75 by 23,
  // since 14 * 13 / 8 = 22.75 is rounded.
  const DialogRec& r = it->second;
  *rect = RECT{MulDiv(rect->left, r.unitX, 4), MulDiv(rect->top, r.unitY, 8), MulDiv(rect->right, r.unitX, 4),
               MulDiv(rect->bottom, r.unitY, 8)};
  return TRUE;
}
