// The system control classes the program superclasses: BUTTON, EDIT, LISTBOX,
// SCROLLBAR, STATIC and COMBOBOX. They keep their state, answer their messages
// and notify their parents; ControlPaint.cpp draws them.

#include <algorithm>
#include <cstring>

#include "platform/korvath/Memory.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "platform/win/WinState.h"

namespace win {

namespace {

// Every control class reserves this many extra bytes (the static text fewer), so
// superclasses find their window long after them.
constexpr int32_t kControlExtra = 8;
constexpr int32_t kStaticExtra = 4;
constexpr int32_t kDialogExtra = 32;  // the platform's dialog window extra
constexpr int32_t kDefaultEditLimit = 0x7FFE;
constexpr int32_t kMaxEditLimit = 0x7FFFFFFE;
constexpr int32_t kDefaultItemHeight = 16;

// Creates the state on first use, so no control needs a creation step, and returns null for an
// unknown window or one that already holds another type. The first caller fixes the type: asking
// for the wrong one on a fresh window would leave it with that. Anything delivered to a parent may
// destroy the control, so code that goes on afterwards has to fetch the state again.
template <class T>
T* StateOf(HWND hwnd) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w) return nullptr;
  if (!w->control) w->control = std::make_unique<T>();
  return dynamic_cast<T*>(w->control.get());
}

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)); }

// Delivers WM_COMMAND with the id in the low word and the code in the high word, and returns only
// when the parent has handled it. The parent's code can change or destroy the control meanwhile,
// so notify last or look the state up again. A window that is gone or has no parent sends nothing.
void Notify(HWND hwnd, WORD code) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w || !w->parent) return;
  Deliver(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<int32_t>(w->id), code), static_cast<LPARAM>(hwnd));
}

void Repaint(HWND hwnd) { InvalidateRect(hwnd, nullptr, TRUE); }

bool LessNoCase(const std::string& a, const std::string& b) { return Upper(a.c_str()) < Upper(b.c_str()); }

// Paints through the parent's colour message, as the system controls do; the
// painter runs only while the control still exists.
template <class Fn>
void PaintWithColour(HWND hwnd, UINT colourMsg, Fn&& paint) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(hwnd, &ps);
  const HBRUSH brush = ControlColours(hwnd, dc, colourMsg);
  if (FindQuiet(hwnd)) paint(dc, brush);
  EndPaint(hwnd, &ps);
}

// ---- Buttons ----

struct ButtonState : ControlState {
  WPARAM check = BST_UNCHECKED;
  // Drawn as pressed. During a mouse press it follows the pointer in and out; with `tracking`
  // false it comes from the space key or BM_SETSTATE.
  bool pushed = false;
  bool focus = false;
  // True from the mouse press until release or loss of capture; it keeps a space key release from
  // ending a mouse press.
  bool tracking = false;
};

// Applies a completed click, whatever caused it: mouse, space key or BM_CLICK. Only the automatic
// types change their own check here; for the others the parent is told and decides. The
// notification comes last because the parent may destroy the button while handling it.
void ButtonClick(HWND hwnd) {
  ButtonState* st = StateOf<ButtonState>(hwnd);
  WindowRec* w = FindQuiet(hwnd);
  if (!st || !w) return;
  const DWORD type = w->style & BS_TYPEMASK;
  if (type == BS_AUTOCHECKBOX) {
    st->check = st->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  } else if (type == BS_AUTO3STATE) {
    // Cycles 0, 1, 2 and back to 0: unchecked, checked, indeterminate.
    st->check = (st->check + 1) % 3;
  } else if (type == BS_AUTORADIOBUTTON) {
    st->check = BST_CHECKED;
    // The other automatic radio buttons of its group go off.
    if (WindowRec* parent = FindQuiet(w->parent)) {
      const std::vector<HWND>& sib = parent->children;
      const auto at = std::find(sib.begin(), sib.end(), hwnd) - sib.begin();
      // The group runs in child order from the nearest control at or before this one with
      // WS_GROUP, up to but not including the next control that has it. With WS_GROUP on children
      // 2 and 6, a click on child 4 covers 2 to 5.
      auto begin = at;
      while (begin > 0 && !(FindQuiet(sib[begin])->style & WS_GROUP)) --begin;
      auto end = at + 1;
      while (end < static_cast<std::ptrdiff_t>(sib.size()) && !(FindQuiet(sib[end])->style & WS_GROUP)) ++end;
      for (auto i = begin; i < end; ++i) {
        WindowRec* other = FindQuiet(sib[i]);
        if (sib[i] == hwnd || !other || (other->style & BS_TYPEMASK) != BS_AUTORADIOBUTTON) continue;
        if (auto* os = dynamic_cast<ButtonState*>(other->control.get())) os->check = BST_UNCHECKED;
      }
    }
  }
  Repaint(hwnd);
  Notify(hwnd, BN_CLICKED);
}

// ---- Edit fields ----

struct EditState : ControlState {
  // The selection runs between `anchor`, where it began, and `caret`, the end that moves; either
  // may be the larger, so lo() and hi() put them in order. Equal values mean no selection.
  int32_t anchor = 0;
  int32_t caret = 0;
  int32_t limit = kDefaultEditLimit;
  int32_t lo() const { return std::min(anchor, caret); }
  int32_t hi() const { return std::max(anchor, caret); }
};

// The one path for editing: typing, deleting, cutting, pasting and EM_REPLACESEL all replace the
// selection here. Callers check ES_READONLY first; this does not. An empty insert with nothing
// selected changes nothing and sends no notification.
void EditReplace(HWND hwnd, const std::string& insert) {
  WindowRec* w = FindQuiet(hwnd);
  EditState* st = StateOf<EditState>(hwnd);
  if (!w || !st) return;
  const int32_t len = static_cast<int32_t>(w->text.size());
  const int32_t lo = std::clamp(st->lo(), 0, len);
  const int32_t hi = std::clamp(st->hi(), 0, len);
  std::string add = insert;
  // The selected text goes, so it does not count against the limit. Limit 10, length 8, 3
  // selected: room is 10 - (8 - 3) = 5, and an insert of 7 is cut to 5 and reported with
  // EN_MAXTEXT. Room turns negative when the text already exceeds a lowered limit; then nothing is
  // added.
  const int32_t room = st->limit - (len - (hi - lo));
  bool truncated = false;
  if (static_cast<int32_t>(add.size()) > std::max(0, room)) {
    add.resize(static_cast<size_t>(std::max(0, room)));
    truncated = true;
  }
  if (hi > lo || !add.empty()) {
    w->text.replace(static_cast<size_t>(lo), static_cast<size_t>(hi - lo), add);
    st->anchor = st->caret = lo + static_cast<int32_t>(add.size());
    Repaint(hwnd);
    // Text and caret are final before the parent hears of them, so it can read or replace the text
    // while handling these.
    Notify(hwnd, EN_UPDATE);
    Notify(hwnd, EN_CHANGE);
  }
  if (truncated) Notify(hwnd, EN_MAXTEXT);
}

// Returns before the clipboard is opened when nothing is selected, so a copy without a selection
// does not wipe its earlier content.
void EditCopy(HWND hwnd) {
  WindowRec* w = FindQuiet(hwnd);
  EditState* st = StateOf<EditState>(hwnd);
  if (!w || !st || st->hi() <= st->lo() || !OpenClipboard(hwnd)) return;
  const std::string text = w->text.substr(static_cast<size_t>(st->lo()), static_cast<size_t>(st->hi() - st->lo()));
  EmptyClipboard();
  const MemHandle h = MemGlobalAlloc(0x42, static_cast<int32_t>(text.size() + 1));
  if (h) {
    if (auto* p = static_cast<char*>(MemHandleLock(h))) {
      std::memcpy(p, text.data(), text.size());
      MemHandleUnlock(h);
    }
    SetClipboardData(CF_TEXT, h);
  }
  CloseClipboard();
}

void EditPaste(HWND hwnd) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w || (w->style & ES_READONLY) || !OpenClipboard(hwnd)) return;
  std::string text;
  const HANDLE h = GetClipboardData(CF_TEXT);
  if (h) {
    const int32_t size = MemHandleSize(h);
    if (const auto* p = static_cast<const char*>(MemHandleLock(h))) {
      // The text ends at its terminating zero or the end of the block.
      text.assign(p, static_cast<size_t>(std::max(0, size)));
      text.resize(std::strlen(text.c_str()));
      MemHandleUnlock(h);
    }
  }
  CloseClipboard();
  // A single-line field takes the first line only: "ab", a line break and "cd" paste as "ab".
  // Without a line break find_first_of returns npos and the whole text stays.
  if (!(w->style & ES_MULTILINE)) text = text.substr(0, text.find_first_of("\r\n"));
  EditReplace(hwnd, text);
}

// ---- Lists (list box and the list of a combo box) ----

struct Item {
  std::string text;
  UINT_PTR data = 0;
  bool selected = false;
};

// Searches from the entry after `startAt`, wraps around and tries `startAt` itself last. With 3
// entries and startAt 1 the order is 2, 0, 1; with -1, or a value out of range, it is 0, 1, 2.
// Case is ignored; `exact` compares whole texts, and otherwise an entry needs only to begin with
// the key. An empty list or a null text gives -1.
int32_t FindString(const std::vector<Item>& items, WPARAM startAt, const char* text, bool exact) {
  if (!text) return -1;
  const std::string key = Upper(text);
  const int32_t n = static_cast<int32_t>(items.size());
  int32_t start = static_cast<int32_t>(static_cast<intptr_t>(startAt));
  if (start < -1 || start >= n) start = -1;
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t i = (start + k) % n;
    const std::string t = Upper(items[static_cast<size_t>(i)].text.c_str());
    if (exact ? t == key : t.compare(0, key.size(), key) == 0) return i;
  }
  return -1;
}

// Writes the text with its terminating zero but returns the length without it, so the caller's
// buffer needs one byte more than LB_GETTEXTLEN or CB_GETLBTEXTLEN reports. The -1 for a null
// buffer equals LB_ERR and CB_ERR.
int32_t CopyText(const std::string& text, LPARAM buffer) {
  auto* out = reinterpret_cast<char*>(buffer);
  if (!out) return -1;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int32_t>(text.size());
}

struct ListState : ControlState {
  std::vector<Item> items;
  // The selected entry of a single-selection list, or -1. In multiple-selection lists it is the
  // entry last clicked or moved to, while each item's `selected` holds the marks.
  int32_t current = -1;
  int32_t top = 0;
  int32_t itemHeight = kDefaultItemHeight;
};

bool ListOwnerDraw(DWORD style) { return (style & LBS_OWNERDRAWFIXED) != 0; }
// An owner-drawn list without LBS_HASSTRINGS holds only the caller's values: ListInsert then
// stores lParam as item data, and LB_GETTEXT fails.
bool ListHasStrings(DWORD style) { return !ListOwnerDraw(style) || (style & LBS_HASSTRINGS); }
bool ListMulti(DWORD style) { return (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

// Tells the parent of an owner-drawn list that an item is gone, so that it can release what the
// item data refers to. Callers pass an item they have already taken out of the list, with the
// index it had.
void ListDeleteNotify(HWND hwnd, const Item& item, int32_t index) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w || !w->parent || !ListOwnerDraw(StyleOf(hwnd))) return;
  DELETEITEMSTRUCT d;
  d.CtlType = ODT_LISTBOX;
  d.CtlID = w->id;
  d.itemID = static_cast<UINT>(index);
  d.hwndItem = hwnd;
  d.itemData = item.data;
  Deliver(w->parent, WM_DELETEITEM, w->id, reinterpret_cast<LPARAM>(&d));
}

// `index` -2 adds, in order when LBS_SORT asks, and -1 appends; other values must lie between 0
// and the count. Returns the place the entry took, or LB_ERR.
int32_t ListInsert(HWND hwnd, ListState* st, int32_t index, LPARAM value) {
  const DWORD style = StyleOf(hwnd);
  Item item;
  if (ListHasStrings(style)) {
    const char* text = reinterpret_cast<const char*>(value);
    item.text = text ? text : "";
  } else {
    item.data = static_cast<UINT_PTR>(value);
  }
  const int32_t n = static_cast<int32_t>(st->items.size());
  if (index == -2) {  // add: sorted when the style asks
    index = n;
    if ((style & LBS_SORT) && ListHasStrings(style)) {
      // upper_bound puts a new text after equal ones and needs the entries to be in this order
      // already; entries placed by LB_INSERTSTRING can break it.
      index = static_cast<int32_t>(std::upper_bound(st->items.begin(), st->items.end(), item,
                                                    [](const Item& a, const Item& b) { return LessNoCase(a.text, b.text); }) -
                                   st->items.begin());
    }
  } else if (index == -1) {
    index = n;
  } else if (index < 0 || index > n) {
    return static_cast<int32_t>(LB_ERR);
  }
  st->items.insert(st->items.begin() + index, item);
  // Keeps the selection on the same entry: with entry 2 current, an insert at 2 or before makes it
  // 3.
  if (st->current >= index) ++st->current;
  Repaint(hwnd);
  return index;
}

void ListSelectChanged(HWND hwnd) {
  Repaint(hwnd);
  if (StyleOf(hwnd) & LBS_NOTIFY) Notify(hwnd, LBN_SELCHANGE);
}

// Moves by keyboard. Targets outside the list are clamped, so callers pass from - page or n - 1
// unchecked, and a move that ends on the same entry does nothing. In an extended-selection list
// the move replaces the marks; in an LBS_MULTIPLESEL list they stay.
void ListMoveTo(HWND hwnd, ListState* st, int32_t index) {
  const int32_t n = static_cast<int32_t>(st->items.size());
  if (n == 0) return;
  index = std::clamp(index, 0, n - 1);
  if (index == st->current) return;
  st->current = index;
  if (ListMulti(StyleOf(hwnd)) && (StyleOf(hwnd) & LBS_EXTENDEDSEL)) {
    for (Item& it : st->items) it.selected = false;
    st->items[static_cast<size_t>(index)].selected = true;
  }
  if (index < st->top) st->top = index;
  ListSelectChanged(hwnd);
}

// ---- Combo boxes ----

// The closed box of a drop-down combo: one line of text with its frame. The height it
// was made with beyond that is the height of its dropped list.
constexpr int32_t kComboBoxHeight = 21;
constexpr char kDroppedListClass[] = "ComboLBox";

struct ComboState : ControlState {
  std::vector<Item> items;
  int32_t current = -1;
  bool dropped = false;
  bool extended = false;
  int32_t limit = kDefaultEditLimit;
  int32_t listHeight = 0;
  HWND list = 0;      // the dropped list's window while it is open
  int32_t hot = -1;   // the entry under the pointer or the keys in the open list
  int32_t top = 0;    // the first entry the open list shows
};

// The dropped list's window knows its combo box.
struct DroppedListState : ControlState {
  HWND combo = 0;
};

// The list has a border of one pixel above and below: a window 82 high shows (82 - 2) / 16 = 5
// rows.
int32_t DroppedRows(HWND list) {
  RECT r;
  GetClientRect(list, &r);
  return std::max(1, (r.bottom - 2) / kDefaultItemHeight);
}

// The open list shows `index`, scrolling it into sight.
void ComboShowEntry(ComboState* st, int32_t index) {
  st->hot = index;
  if (!st->list || index < 0) return;
  const int32_t rows = DroppedRows(st->list);
  if (index < st->top) st->top = index;
  // Scrolls just far enough to make the entry the last row: 5 rows and entry 7 give top 3, showing
  // 3 to 7.
  if (index >= st->top + rows) st->top = index - rows + 1;
  InvalidateRect(st->list, nullptr, TRUE);
}

// Makes an entry current, copies its text into the box and marks it in the open list, without
// telling the parent; callers send the notifications. `index` has to be valid or -1, which clears
// the text.
void ComboSelect(HWND hwnd, ComboState* st, int32_t index) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w) return;
  st->current = index;
  w->text = index >= 0 ? st->items[static_cast<size_t>(index)].text : std::string();
  Repaint(hwnd);
  ComboShowEntry(st, index);
}

// The order matters. `dropped` and `list` are reset before the list is destroyed and the mouse
// released, because the release can bring WM_CAPTURECHANGED back into ComboBoxProc, which would
// close and notify a second time. The parent hears the outcome first, then CBN_CLOSEUP. Does
// nothing when the list is closed.
void ComboClose(HWND hwnd, ComboState* st, bool accept) {
  if (!st->dropped) return;
  st->dropped = false;
  if (const HWND list = st->list) {
    st->list = 0;
    DestroyWindow(list);
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  Notify(hwnd, accept ? CBN_SELENDOK : CBN_SELENDCANCEL);
  Notify(hwnd, CBN_CLOSEUP);
}

// Opens the list under the box (over it when the screen ends below), as wide as the
// box and as tall as its entries need, up to the height the box was made with. The
// box holds the mouse while the list is open: a click on an entry takes it, a click
// anywhere else closes the list.
void ComboOpen(HWND hwnd, ComboState* st) {
  if (st->dropped) return;
  // Set before the notification, so a nested request to open returns at once and a parent that
  // closes the box again is noticed below.
  st->dropped = true;
  Notify(hwnd, CBN_DROPDOWN);
  // The parent may fill the list now, or close the box.
  if (!(st = StateOf<ComboState>(hwnd)) || !st->dropped || st->list) return;
  RECT box;
  GetWindowRect(hwnd, &box);
  // As many rows as the entries need, up to the rows nearest the room the box was
  // made with (at least one).
  const int32_t rows = std::max<int32_t>(1, static_cast<int32_t>(st->items.size()));
  // Rounds to the nearest row: a list height of 100 gives (100 + 8) / 16 = 6 rows. With 10 entries
  // the window is then 6 * 16 + 2 = 98 high, the 2 being its border.
  const int32_t room = std::max(1, (st->listHeight + kDefaultItemHeight / 2) / kDefaultItemHeight);
  const int32_t height = std::min(rows, room) * kDefaultItemHeight + 2;
  int32_t y = box.bottom;
  // On a screen 600 high, a box from 560 to 581 with a list of 98 would reach 679, so the list
  // goes above, at 462. If it does not fit there either, it stays below.
  if (y + height > GetSystemMetrics(SM_CYSCREEN) && box.top - height >= 0) y = box.top - height;
  const HWND list = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kDroppedListClass, "", WS_POPUP, box.left, y,
                                   box.right - box.left, height, hwnd, 0, 0, nullptr);
  if (!list || !(st = StateOf<ComboState>(hwnd))) return;
  // The link has to be there before the list is shown, since painting reaches the entries through
  // it.
  if (DroppedListState* ls = StateOf<DroppedListState>(list)) ls->combo = hwnd;
  st->list = list;
  st->top = 0;
  ComboShowEntry(st, st->current);
  ShowWindow(list, SW_SHOWNOACTIVATE);
  UpdateWindow(list);
  // From here the box receives the mouse messages meant for the list, in its own client
  // coordinates.
  SetCapture(hwnd);
}

// The entry of the open list under a point of the box's client area, -1 outside it.
int32_t DroppedEntryAt(HWND hwnd, const ComboState* st, LPARAM lParam) {
  if (!st->list) return -1;
  POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // The captured mouse reports relative to the box and the list is a separate window, so the point
  // is brought to screen coordinates, where GetWindowRect gives the list's place.
  ClientToScreen(hwnd, &p);
  RECT r;
  GetWindowRect(st->list, &r);
  if (p.x < r.left || p.x >= r.right || p.y < r.top + 1 || p.y >= r.bottom - 1) return -1;
  // Undoes the row layout of DroppedListProc. List top at 200, pointer at 235, first entry shown
  // 3: 3 + (235 - 200 - 1) / 16 = 5. Blank rows after the last entry give -1.
  const int32_t index = st->top + (p.y - r.top - 1) / kDefaultItemHeight;
  return index < static_cast<int32_t>(st->items.size()) ? index : -1;
}

// ---- Scroll bars ----

struct ScrollBarState : ControlState {
  bool tracking = false;
  bool thumb = false;
  // The position last reported while dragging; it is kept apart from the control's stored
  // position, which a drag does not touch.
  int32_t thumbPos = 0;
};

struct BarGeometry {
  bool vertical;
  int32_t length;
  int32_t arrow;
  UINT msg;
};

BarGeometry GeometryOf(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  BarGeometry g;
  g.vertical = (StyleOf(hwnd) & SBS_VERT) != 0;
  g.length = g.vertical ? r.bottom : r.right;
  g.arrow = std::min(GetSystemMetrics(g.vertical ? SM_CYVSCROLL : SM_CXHSCROLL), g.length / 2);
  g.msg = g.vertical ? WM_VSCROLL : WM_HSCROLL;
  return g;
}

void ScrollNotify(HWND hwnd, UINT msg, WORD code, int32_t pos) {
  WindowRec* w = FindQuiet(hwnd);
  if (w && w->parent) Deliver(w->parent, msg, MAKEWPARAM(code, pos), static_cast<LPARAM>(hwnd));
}

// Turns a pointer position into a scroll position, with the thumb's middle under the pointer.
// Length 148, arrow 16, range 0 to 200, offset 74: (74 - 16 - 8) * 200 / 100 = 100. A short bar
// gets a track of at least 1 to avoid dividing by zero.
int32_t ThumbPosAt(const ScrollState& s, const BarGeometry& g, int32_t offset) {
  const int32_t track = std::max(1, g.length - 3 * g.arrow);
  const int64_t v = static_cast<int64_t>(offset - g.arrow - g.arrow / 2) * (s.max - s.min) / track + s.min;
  // std::clamp needs its bounds in order, hence the min and max in case the range is reversed.
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::min(s.min, s.max), std::max(s.min, s.max)));
}

// The messages every control answers alike. True when handled.
bool CommonMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  WindowRec* w = FindQuiet(hwnd);
  if (!w) return false;
  if (msg == WM_SETFONT) {
    // Stored unchecked; the painting code tests whether the handle is a font. The low word of
    // lParam says whether to redraw at once.
    w->font = static_cast<HANDLE>(wParam);
    if (LOWORD(static_cast<uintptr_t>(lParam))) Repaint(hwnd);
    *result = 0;
    return true;
  }
  if (msg == WM_GETFONT) {
    *result = static_cast<LRESULT>(w->font);
    return true;
  }
  return false;
}

// wc.lpszClassName points into the record's own name, which stays put because the record lives on
// the heap and only its owning pointer moves into the table. The key is the upper-cased name, so
// registering a name again replaces the earlier record.
void AddSystemClass(const char* name, UINT style, WNDPROC proc, int32_t extra, HCURSOR cursor) {
  State& s = S();
  auto c = std::make_unique<ClassRec>();
  c->name = name;
  c->wc.style = style;
  c->wc.lpfnWndProc = proc;
  c->wc.cbWndExtra = extra;
  c->wc.hCursor = cursor;
  c->wc.lpszClassName = c->name.c_str();
  c->atom = s.nextAtom++;
  c->system = true;
  s.classes[Upper(name)] = std::move(c);
}

}  // namespace

// Has to run before a window of these classes is created. Classes drawn relative to their whole
// size, with centred captions or arrows at the far end, ask for CS_HREDRAW and CS_VREDRAW, so a
// resize repaints all of them.
void RegisterSystemClasses() {
  // A push button is not double-clicked: two quick presses are two clicks.
  AddSystemClass("BUTTON", CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, ButtonProc, kControlExtra, IDC_ARROW);
  AddSystemClass("EDIT", CS_DBLCLKS | CS_PARENTDC, EditProc, kControlExtra, IDC_IBEAM);
  AddSystemClass("LISTBOX", CS_DBLCLKS | CS_PARENTDC, ListBoxProc, kControlExtra, IDC_ARROW);
  AddSystemClass("SCROLLBAR", CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, ScrollBarProc, kControlExtra,
                 IDC_ARROW);
  AddSystemClass("STATIC", CS_DBLCLKS | CS_PARENTDC, StaticProc, kStaticExtra, IDC_ARROW);
  AddSystemClass("COMBOBOX", CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, ComboBoxProc, kControlExtra,
                 IDC_ARROW);
  AddSystemClass(kDroppedListClass, CS_SAVEBITS, DroppedListProc, 0, IDC_ARROW);
  AddSystemClass("#32770", CS_DBLCLKS | CS_SAVEBITS, DialogClassProc, kDialogExtra, IDC_ARROW);
}

// The pressed look and the click are separate: pressing only sets flags, and ButtonClick runs on
// release. SetFocus and SetCapture can run other code that destroys the window, so the state is
// fetched again after them.
LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (LRESULT r = 0; CommonMessage(hwnd, msg, wParam, lParam, &r)) return r;
  ButtonState* st = StateOf<ButtonState>(hwnd);
  if (!st) return DefWindowProc(hwnd, msg, wParam, lParam);
  const DWORD type = StyleOf(hwnd) & BS_TYPEMASK;
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (type == BS_GROUPBOX) return 0;
      SetFocus(hwnd);
      SetCapture(hwnd);
      if ((st = StateOf<ButtonState>(hwnd))) {
        st->tracking = true;
        st->pushed = true;
        Repaint(hwnd);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (st->tracking) {
        RECT r;
        GetClientRect(hwnd, &r);
        const bool inside = PointIn(r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (inside != st->pushed) {
          st->pushed = inside;
          Repaint(hwnd);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (st->tracking) {
        const bool click = st->pushed;
        // Both flags are cleared before the capture is released, so the WM_CAPTURECHANGED this
        // causes finds nothing to cancel. The click counts only if the pointer was over the button
        // at the end.
        st->tracking = false;
        st->pushed = false;
        ReleaseCapture();
        if (click) ButtonClick(hwnd);
      }
      return 0;
    case WM_CAPTURECHANGED:
      if (st->tracking) {
        st->tracking = false;
        st->pushed = false;
        Repaint(hwnd);
      }
      return 0;
    case WM_KEYDOWN:
      // Bit 30 of lParam is set when the key was already down, so holding the space key presses
      // once.
      if (wParam == VK_SPACE && !(static_cast<uintptr_t>(lParam) & (1u << 30))) {
        st->pushed = true;
        Repaint(hwnd);
      }
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && st->pushed && !st->tracking) {
        st->pushed = false;
        ButtonClick(hwnd);
      }
      return 0;
    case WM_SETFOCUS:
      st->focus = true;
      Repaint(hwnd);
      return 0;
    case WM_KILLFOCUS:
      st->focus = false;
      // A press by the space key is dropped without a click; a mouse press ends through the loss
      // of capture.
      if (st->pushed && !st->tracking) st->pushed = false;
      if (st->tracking && GetCapture() == hwnd) ReleaseCapture();
      Repaint(hwnd);
      return 0;
    case BM_GETCHECK:
      return static_cast<LRESULT>(st->check);
    case BM_SETCHECK:
      if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON && type != BS_GROUPBOX && type != BS_OWNERDRAW) {
        // Values above 2 count as checked. Setting the check this way sends no BN_CLICKED.
        st->check = wParam > BST_INDETERMINATE ? BST_CHECKED : wParam;
        Repaint(hwnd);
      }
      return 0;
    case BM_GETSTATE:
      // Check value, 4 for pushed and 8 for focus: a checked, pressed button with focus gives 1 +
      // 4 + 8 = 13.
      return static_cast<LRESULT>(st->check | (st->pushed ? WPARAM{BST_PUSHED} : 0) | (st->focus ? WPARAM{BST_FOCUS} : 0));
    case BM_SETSTATE:
      st->pushed = wParam != 0;
      Repaint(hwnd);
      return 0;
    case BM_CLICK:
      ButtonClick(hwnd);
      return 0;
    case WM_PAINT: {
      if (type != BS_OWNERDRAW) {
        PaintWithColour(hwnd, WM_CTLCOLORBTN, [hwnd](HDC dc, HBRUSH brush) {
          ButtonState* bs = StateOf<ButtonState>(hwnd);
          WindowRec* bw = FindQuiet(hwnd);
          if (bs && bw) PaintButton(hwnd, dc, brush, bw->style, bw->text, bs->check, bs->pushed, bs->focus);
        });
        return 0;
      }
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(hwnd, &ps);
      WindowRec* w = FindQuiet(hwnd);
      if (w && w->parent) {
        DRAWITEMSTRUCT d;
        d.CtlType = ODT_BUTTON;
        d.CtlID = w->id;
        d.itemAction = ODA_DRAWENTIRE;
        d.itemState = (st->pushed ? UINT{ODS_SELECTED} : 0u) | (st->focus ? UINT{ODS_FOCUS} : 0u);
        d.hwndItem = hwnd;
        d.hDC = dc;
        GetClientRect(hwnd, &d.rcItem);
        Deliver(w->parent, WM_DRAWITEM, w->id, reinterpret_cast<LPARAM>(&d));
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (LRESULT r = 0; CommonMessage(hwnd, msg, wParam, lParam, &r)) return r;
  EditState* st = StateOf<EditState>(hwnd);
  WindowRec* w = FindQuiet(hwnd);
  if (!st || !w) return DefWindowProc(hwnd, msg, wParam, lParam);
  const int32_t len = static_cast<int32_t>(w->text.size());
  const bool multiline = (w->style & ES_MULTILINE) != 0;
  switch (msg) {
    case WM_CHAR: {
      const int32_t ch = static_cast<int32_t>(wParam & 0xFF);
      // Ctrl+C, Ctrl+V and Ctrl+X arrive as the characters 3, 22 and 24. They come before the
      // read-only test so that copying works in a read-only field; cut and paste test it on their
      // own.
      if (ch == 3) return EditProc(hwnd, WM_COPY, 0, 0);
      if (ch == 22) return EditProc(hwnd, WM_PASTE, 0, 0);
      if (ch == 24) return EditProc(hwnd, WM_CUT, 0, 0);
      if (w->style & ES_READONLY) {
        MessageBeep(0);
        return 0;
      }
      if (ch == 8) {
        // Backspace without a selection selects the character before the caret and deletes that:
        // caret 3 moves the anchor to 2, and the caret ends at 2. At the start of the text nothing
        // is selected and nothing happens.
        if (st->hi() == st->lo() && st->caret > 0) st->anchor = st->caret - 1;
        EditReplace(hwnd, "");
      } else if (ch == 13 && multiline) {
        EditReplace(hwnd, "\r\n");
      } else if (ch >= 32 && ch != 127) {
        if ((w->style & ES_NUMBER) && (ch < '0' || ch > '9')) {
          MessageBeep(0);
          return 0;
        }
        EditReplace(hwnd, std::string(1, static_cast<char>(ch)));
      }
      return 0;
    }
    case WM_KEYDOWN: {
      const bool shift = GetKeyState(VK_SHIFT) < 0;
      int32_t to = st->caret;
      switch (wParam) {
        case VK_LEFT:
          // Without Shift, an arrow first collapses a selection to its end on that side: with 2 to
          // 6 selected, Left goes to 2 and Right to 6. With Shift the anchor stays and the
          // selection grows or shrinks by one.
          to = (!shift && st->hi() > st->lo()) ? st->lo() : std::max(0, st->caret - 1);
          break;
        case VK_RIGHT:
          to = (!shift && st->hi() > st->lo()) ? st->hi() : std::min(len, st->caret + 1);
          break;
        case VK_HOME:
          to = 0;
          break;
        case VK_END:
          to = len;
          break;
        case VK_DELETE:
          if (w->style & ES_READONLY) return 0;
          // The mirror of Backspace: the character after the caret is selected first, and the
          // caret stays where it is.
          if (st->hi() == st->lo() && st->caret < len) st->anchor = st->caret + 1;
          EditReplace(hwnd, "");
          return 0;
        default:
          return 0;
      }
      st->caret = to;
      if (!shift) st->anchor = to;
      Repaint(hwnd);
      return 0;
    }
    case WM_SETTEXT: {
      DefWindowProc(hwnd, msg, wParam, lParam);
      // The old selection belongs to the old text, so it is dropped and the caret goes to the
      // start.
      if ((st = StateOf<EditState>(hwnd))) st->anchor = st->caret = 0;
      Repaint(hwnd);
      // A single-line field reports a text set from outside like an edit.
      if (!multiline) {
        Notify(hwnd, EN_UPDATE);
        Notify(hwnd, EN_CHANGE);
      }
      return TRUE;
    }
    case EM_GETSEL: {
      if (auto* p = reinterpret_cast<DWORD*>(wParam)) *p = static_cast<DWORD>(st->lo());
      if (auto* p = reinterpret_cast<DWORD*>(lParam)) *p = static_cast<DWORD>(st->hi());
      // The packed result has 16 bits for each end, so larger positions are capped at 0xFFFF; the
      // pointers carry the full values, and either may be null.
      return MAKELRESULT(std::min(st->lo(), 0xFFFF), std::min(st->hi(), 0xFFFF));
    }
    case EM_SETSEL: {
      const int32_t start = static_cast<int32_t>(static_cast<intptr_t>(wParam));
      const int32_t end = static_cast<int32_t>(lParam);
      // Start -1 drops the selection at the caret. Otherwise start 0 with end -1 selects
      // everything, as a negative or too large end means the end of the text.
      if (start == -1) {
        st->anchor = st->caret;
      } else {
        st->anchor = std::clamp(start, 0, len);
        st->caret = (end < 0 || end > len) ? len : end;
      }
      Repaint(hwnd);
      return 0;
    }
    case EM_REPLACESEL: {
      if (w->style & ES_READONLY) return 0;
      const char* text = reinterpret_cast<const char*>(lParam);
      EditReplace(hwnd, text ? text : "");
      return 0;
    }
    case EM_LIMITTEXT: {
      const WPARAM n = wParam;
      // Zero asks for the largest limit. Text already longer stays; only later inserts are held to
      // the limit.
      st->limit = (n == 0 || n > static_cast<WPARAM>(kMaxEditLimit)) ? kMaxEditLimit : static_cast<int32_t>(n);
      return 0;
    }
    case WM_COPY:
      EditCopy(hwnd);
      return 0;
    case WM_CUT:
      if (w->style & ES_READONLY) return 0;
      EditCopy(hwnd);
      EditReplace(hwnd, "");
      return 0;
    case WM_CLEAR:
      if (w->style & ES_READONLY) return 0;
      EditReplace(hwnd, "");
      return 0;
    case WM_PASTE:
      EditPaste(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      if ((st = StateOf<EditState>(hwnd)) && (w = FindQuiet(hwnd)))
        st->anchor = st->caret = static_cast<int32_t>(w->text.size());
      return 0;
    case WM_LBUTTONDBLCLK:
      st->anchor = 0;
      st->caret = len;
      Repaint(hwnd);
      return 0;
    case WM_SETFOCUS:
      Repaint(hwnd);
      Notify(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      Repaint(hwnd);
      Notify(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_PAINT:
      // A read-only field asks for the static text colours, so by default it shows the button face
      // instead of the window colour.
      PaintWithColour(hwnd, w->style & ES_READONLY ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, [hwnd](HDC dc, HBRUSH brush) {
        EditState* es = StateOf<EditState>(hwnd);
        WindowRec* ew = FindQuiet(hwnd);
        if (es && ew) PaintEdit(hwnd, dc, brush, ew->style, ew->text, es->lo(), es->hi(), GetFocus() == hwnd);
      });
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (LRESULT r = 0; CommonMessage(hwnd, msg, wParam, lParam, &r)) return r;
  ListState* st = StateOf<ListState>(hwnd);
  WindowRec* w = FindQuiet(hwnd);
  if (!st || !w) return DefWindowProc(hwnd, msg, wParam, lParam);
  const DWORD style = w->style;
  const int32_t n = static_cast<int32_t>(st->items.size());
  // Read as signed, so a caller's -1 stays -1 and fails `valid`. Messages that use wParam
  // otherwise, such as LB_SETSEL, do not look at `valid`.
  const int32_t index = static_cast<int32_t>(static_cast<intptr_t>(wParam));
  const bool valid = index >= 0 && index < n;
  switch (msg) {
    case WM_CREATE:
      if (ListOwnerDraw(style) && w->parent) {
        MEASUREITEMSTRUCT m;
        m.CtlType = ODT_LISTBOX;
        m.CtlID = w->id;
        m.itemWidth = static_cast<UINT>(ClientWidth(*w));
        // The default stands if the parent leaves it alone. The answer is held to 1 to 255, as
        // later code divides by the item height.
        m.itemHeight = kDefaultItemHeight;
        Deliver(w->parent, WM_MEASUREITEM, w->id, reinterpret_cast<LPARAM>(&m));
        if ((st = StateOf<ListState>(hwnd))) st->itemHeight = std::clamp<int32_t>(static_cast<int32_t>(m.itemHeight), 1, 255);
      }
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case LB_ADDSTRING:
      return ListInsert(hwnd, st, -2, lParam);
    case LB_INSERTSTRING:
      return ListInsert(hwnd, st, index, lParam);
    case LB_DELETESTRING: {
      if (!valid) return LB_ERR;
      // Copied before the erase, because the parent is told about the item after it has gone.
      const Item gone = st->items[static_cast<size_t>(index)];
      st->items.erase(st->items.begin() + index);
      if (st->current == index) st->current = -1;
      else if (st->current > index) --st->current;
      // `n` is still the old count, so the last index is now n - 2: deleting from 5 entries leaves
      // 0 to 3.
      st->top = std::clamp(st->top, 0, std::max(0, n - 2));
      ListDeleteNotify(hwnd, gone, index);
      Repaint(hwnd);
      return n - 1;
    }
    case LB_RESETCONTENT: {
      // The items are moved out and the list emptied before the parent hears of each one, so a
      // query made meanwhile sees an empty list.
      const std::vector<Item> gone = std::move(st->items);
      st->items.clear();
      st->current = -1;
      st->top = 0;
      for (size_t i = 0; i < gone.size(); ++i) ListDeleteNotify(hwnd, gone[i], static_cast<int32_t>(i));
      Repaint(hwnd);
      return 0;
    }
    case LB_GETCOUNT:
      return n;
    case LB_SETCURSEL:
      // In a single-selection list an index out of range, such as -1, clears the selection, and
      // the answer is LB_ERR even so. Multiple-selection lists refuse the message.
      if (ListMulti(style) || !valid) {
        if (!ListMulti(style)) st->current = -1;
        Repaint(hwnd);
        return LB_ERR;
      }
      st->current = index;
      if (index < st->top) st->top = index;
      Repaint(hwnd);
      return index;
    case LB_GETCURSEL:
      return st->current >= 0 ? st->current : LB_ERR;
    case LB_GETTEXT:
      if (!valid || !ListHasStrings(style)) return LB_ERR;
      return CopyText(st->items[static_cast<size_t>(index)].text, lParam);
    case LB_GETTEXTLEN:
      if (!valid) return LB_ERR;
      return static_cast<LRESULT>(st->items[static_cast<size_t>(index)].text.size());
    case LB_SETITEMDATA:
      if (!valid) return LB_ERR;
      st->items[static_cast<size_t>(index)].data = static_cast<UINT_PTR>(lParam);
      return 0;
    case LB_GETITEMDATA:
      if (!valid) return LB_ERR;
      return static_cast<LRESULT>(st->items[static_cast<size_t>(index)].data);
    case LB_GETTOPINDEX:
      return st->top;
    case LB_SETTOPINDEX:
      if (!valid) return LB_ERR;
      st->top = index;
      Repaint(hwnd);
      return 0;
    case LB_SETSEL: {
      if (!ListMulti(style)) return LB_ERR;
      const int32_t which = static_cast<int32_t>(lParam);
      if (which == -1) {
        for (Item& it : st->items) it.selected = wParam != 0;
      } else if (which >= 0 && which < n) {
        st->items[static_cast<size_t>(which)].selected = wParam != 0;
      } else {
        return LB_ERR;
      }
      Repaint(hwnd);
      return 0;
    }
    case LB_GETSEL:
      if (!valid) return LB_ERR;
      return ListMulti(style) ? (st->items[static_cast<size_t>(index)].selected ? 1 : 0) : (index == st->current ? 1 : 0);
    case LB_GETSELCOUNT:
      if (!ListMulti(style)) return LB_ERR;
      return std::count_if(st->items.begin(), st->items.end(), [](const Item& it) { return it.selected; });
    case LB_GETSELITEMS: {
      if (!ListMulti(style)) return LB_ERR;
      auto* out = reinterpret_cast<int32_t*>(lParam);
      int32_t count = 0;
      // Here wParam is the room in the caller's array, counted in items, so `index` limits the
      // output. Indices come out in ascending order.
      for (int32_t i = 0; i < n && out && count < index; ++i)
        if (st->items[static_cast<size_t>(i)].selected) out[count++] = i;
      return count;
    }
    case LB_SELITEMRANGE: {
      if (!ListMulti(style)) return LB_ERR;
      const int32_t first = std::max(0, static_cast<int32_t>(LOWORD(static_cast<uintptr_t>(lParam))));
      // A last index past the end is cut: 10 items and a range of 8 to 20 mark 8 and 9. In an
      // empty list `last` is -1 and the loop does not run.
      const int32_t last = std::min(n - 1, static_cast<int32_t>(HIWORD(static_cast<uintptr_t>(lParam))));
      for (int32_t i = first; i <= last; ++i) st->items[static_cast<size_t>(i)].selected = wParam != 0;
      Repaint(hwnd);
      return 0;
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      return FindString(st->items, wParam, reinterpret_cast<const char*>(lParam), msg == LB_FINDSTRINGEXACT);
    case LB_SETITEMHEIGHT:
      st->itemHeight = std::clamp<int32_t>(static_cast<int32_t>(lParam & 0xFFFF), 1, 255);
      Repaint(hwnd);
      return 0;
    case LB_GETITEMHEIGHT:
      return st->itemHeight;
    case LB_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!valid || !r) return LB_ERR;
      // Relative to the first item shown: height 16, top 3, index 5 gives 32 to 48. Items above
      // the top get negative coordinates.
      const int32_t y = (index - st->top) * st->itemHeight;
      *r = RECT{0, y, ClientWidth(*w), y + st->itemHeight};
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(hwnd);
      if (!(st = StateOf<ListState>(hwnd)) || !(w = FindQuiet(hwnd))) return 0;
      // Rows are counted from the top item: top 3, height 16, y 40 gives 3 + 2 = 5. A click below
      // the last item is ignored.
      const int32_t hit = st->top + GET_Y_LPARAM(lParam) / st->itemHeight;
      if (hit < 0 || hit >= static_cast<int32_t>(st->items.size())) return 0;
      if (msg == WM_LBUTTONDBLCLK) {
        if (style & LBS_NOTIFY) Notify(hwnd, LBN_DBLCLK);
        return 0;
      }
      if (style & LBS_MULTIPLESEL) {
        st->items[static_cast<size_t>(hit)].selected = !st->items[static_cast<size_t>(hit)].selected;
        st->current = hit;
        ListSelectChanged(hwnd);
      } else if (style & LBS_EXTENDEDSEL) {
        // Ctrl toggles one item and leaves the others; a plain click makes it the only one
        // selected.
        const bool ctrl = (wParam & MK_CONTROL) != 0;
        if (!ctrl)
          for (Item& it : st->items) it.selected = false;
        st->items[static_cast<size_t>(hit)].selected = ctrl ? !st->items[static_cast<size_t>(hit)].selected : true;
        st->current = hit;
        ListSelectChanged(hwnd);
      } else if (hit != st->current) {
        st->current = hit;
        ListSelectChanged(hwnd);
      }
      return 0;
    }
    case WM_KEYDOWN: {
      const int32_t page = std::max(1, ClientHeight(*w) / st->itemHeight);
      const int32_t from = std::max(0, st->current);
      switch (wParam) {
        case VK_UP:
          ListMoveTo(hwnd, st, st->current < 0 ? 0 : from - 1);
          break;
        case VK_DOWN:
          ListMoveTo(hwnd, st, st->current < 0 ? 0 : from + 1);
          break;
        case VK_HOME:
          ListMoveTo(hwnd, st, 0);
          break;
        case VK_END:
          ListMoveTo(hwnd, st, n - 1);
          break;
        case VK_PRIOR:
          ListMoveTo(hwnd, st, from - page);
          break;
        case VK_NEXT:
          ListMoveTo(hwnd, st, from + page);
          break;
        default:
          break;
      }
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(hwnd, &ps);
      if (!ListOwnerDraw(style)) {
        const HBRUSH brush = ControlColours(hwnd, dc, WM_CTLCOLORLISTBOX);
        if ((st = StateOf<ListState>(hwnd))) {
          std::vector<std::string> texts;
          std::vector<bool> selected;
          for (size_t i = 0; i < st->items.size(); ++i) {
            texts.push_back(st->items[i].text);
            selected.push_back(ListMulti(style) ? st->items[i].selected : static_cast<int32_t>(i) == st->current);
          }
          PaintList(hwnd, dc, brush, texts, selected, st->top, st->itemHeight, st->current, GetFocus() == hwnd);
        }
      } else if ((w = FindQuiet(hwnd)) && w->parent && (st = StateOf<ListState>(hwnd))) {
        const HWND parent = w->parent;
        const UINT id = w->id;
        // One row more than fits, for the part of a row at the bottom: a client height of 100
        // gives 100 / 16 + 1 = 7.
        const int32_t rows = ClientHeight(*w) / st->itemHeight + 1;
        const int32_t width = ClientWidth(*w);
        for (int32_t i = st->top; i < st->top + rows; ++i) {
          // The parent's drawing code runs between rows and may empty the list or destroy it, so
          // state and count are checked afresh for each row. Leaving the loop still reaches
          // EndPaint.
          if (!(st = StateOf<ListState>(hwnd)) || i >= static_cast<int32_t>(st->items.size())) break;
          const Item& it = st->items[static_cast<size_t>(i)];
          DRAWITEMSTRUCT d;
          d.CtlType = ODT_LISTBOX;
          d.CtlID = id;
          d.itemID = static_cast<UINT>(i);
          d.itemAction = ODA_DRAWENTIRE;
          d.itemState = (ListMulti(style) ? it.selected : i == st->current) ? UINT{ODS_SELECTED} : 0u;
          if (i == st->current && GetFocus() == hwnd) d.itemState |= ODS_FOCUS;
          d.hwndItem = hwnd;
          d.hDC = dc;
          const int32_t y = (i - st->top) * st->itemHeight;
          d.rcItem = RECT{0, y, width, y + st->itemHeight};
          d.itemData = it.data;
          Deliver(parent, WM_DRAWITEM, id, reinterpret_cast<LPARAM>(&d));
          if (!FindQuiet(parent)) break;
        }
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

LRESULT ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    // A combo box's scroll styles are its dropped list's: the box itself shows no bars.
    WindowRec* made = FindQuiet(hwnd);
    if (made) made->style &= ~static_cast<DWORD>(WS_VSCROLL | WS_HSCROLL);
    ComboState* cs = StateOf<ComboState>(hwnd);
    if (made && cs && (made->style & 0x3) != CBS_SIMPLE) {
      const int32_t height = made->rect.bottom - made->rect.top;
      // A combo made 121 high gets a box of 21 and leaves 100 for the list that ComboOpen sizes
      // later. A window no higher than 21 leaves 0, which still gives one row.
      const int32_t box = std::min(height, kComboBoxHeight);
      cs->listHeight = height - box;
      made->rect.bottom = made->rect.top + box;
      made->normalRect = made->rect;
    }
  }
  if (LRESULT r = 0; CommonMessage(hwnd, msg, wParam, lParam, &r)) return r;
  ComboState* st = StateOf<ComboState>(hwnd);
  WindowRec* w = FindQuiet(hwnd);
  if (!st || !w) return DefWindowProc(hwnd, msg, wParam, lParam);
  const DWORD kind = w->style & 0x3;
  const int32_t n = static_cast<int32_t>(st->items.size());
  const int32_t index = static_cast<int32_t>(static_cast<intptr_t>(wParam));
  const bool valid = index >= 0 && index < n;
  switch (msg) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      Item item;
      const char* text = reinterpret_cast<const char*>(lParam);
      item.text = text ? text : "";
      int32_t at = n;
      if (msg == CB_INSERTSTRING) {
        // CB_INSERTSTRING takes the place it is given, even in a sorted box; -1 means the end.
        if (index < -1 || index > n) return CB_ERR;
        if (index >= 0) at = index;
      } else if (w->style & CBS_SORT) {
        at = static_cast<int32_t>(std::upper_bound(st->items.begin(), st->items.end(), item,
                                                   [](const Item& a, const Item& b) { return LessNoCase(a.text, b.text); }) -
                                  st->items.begin());
      }
      st->items.insert(st->items.begin() + at, item);
      if (st->current >= at) ++st->current;
      return at;
    }
    case CB_DELETESTRING:
      if (!valid) return CB_ERR;
      st->items.erase(st->items.begin() + index);
      // Deleting the current entry also clears the text in the box; when an earlier one goes, the
      // index moves down to stay on the same entry.
      if (st->current == index) ComboSelect(hwnd, st, -1);
      else if (st->current > index) --st->current;
      return n - 1;
    case CB_RESETCONTENT:
      st->items.clear();
      ComboSelect(hwnd, st, -1);
      return 0;
    case CB_GETCOUNT:
      return n;
    case CB_SETCURSEL:
      ComboSelect(hwnd, st, valid ? index : -1);
      return valid ? index : CB_ERR;
    case CB_GETCURSEL:
      return st->current >= 0 ? st->current : CB_ERR;
    case CB_GETLBTEXT:
      if (!valid) return CB_ERR;
      return CopyText(st->items[static_cast<size_t>(index)].text, lParam);
    case CB_GETLBTEXTLEN:
      if (!valid) return CB_ERR;
      return static_cast<LRESULT>(st->items[static_cast<size_t>(index)].text.size());
    case CB_SETITEMDATA:
      if (!valid) return CB_ERR;
      st->items[static_cast<size_t>(index)].data = static_cast<UINT_PTR>(lParam);
      return 0;
    case CB_GETITEMDATA:
      if (!valid) return CB_ERR;
      return static_cast<LRESULT>(st->items[static_cast<size_t>(index)].data);
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
      return FindString(st->items, wParam, reinterpret_cast<const char*>(lParam), msg == CB_FINDSTRINGEXACT);
    case CB_SHOWDROPDOWN:
      if (kind == CBS_SIMPLE) return TRUE;
      if (wParam && !st->dropped) {
        ComboOpen(hwnd, st);
      } else if (!wParam && st->dropped) {
        // Closes like ComboClose but sends CBN_CLOSEUP alone, with neither CBN_SELENDOK nor
        // CBN_SELENDCANCEL. The fields are reset first here too, so the loss of capture does not
        // close the list twice.
        st->dropped = false;
        if (const HWND list = st->list) {
          st->list = 0;
          DestroyWindow(list);
        }
        if (GetCapture() == hwnd) ReleaseCapture();
        Notify(hwnd, CBN_CLOSEUP);
      }
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return st->dropped ? TRUE : FALSE;
    case CB_SETEXTENDEDUI:
      st->extended = wParam != 0;
      return 0;
    case CB_GETEXTENDEDUI:
      return st->extended ? TRUE : FALSE;
    case CB_LIMITTEXT:
      st->limit = (wParam == 0 || wParam > static_cast<WPARAM>(kMaxEditLimit)) ? kMaxEditLimit
                                                                             : static_cast<int32_t>(wParam);
      return TRUE;
    case WM_LBUTTONDOWN: {
      // The box holds the mouse, so clicks on the list arrive here. A hit selects, sends
      // CBN_SELCHANGE, then closes with CBN_SELENDOK and CBN_CLOSEUP; the state is fetched again
      // in between because the parent ran.
      if (st->dropped) {
        const int32_t entry = DroppedEntryAt(hwnd, st, lParam);
        if (entry < 0) {
          ComboClose(hwnd, st, false);
          return 0;
        }
        ComboSelect(hwnd, st, entry);
        Notify(hwnd, CBN_SELCHANGE);
        if ((st = StateOf<ComboState>(hwnd))) ComboClose(hwnd, st, true);
        return 0;
      }
      SetFocus(hwnd);
      if (!(st = StateOf<ComboState>(hwnd)) || kind == CBS_SIMPLE) return 0;
      ComboOpen(hwnd, st);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (st->dropped) {
        const int32_t entry = DroppedEntryAt(hwnd, st, lParam);
        // Only the mark moves with the pointer; the choice itself waits for a click. Skipping the
        // entry already marked avoids repainting at each move.
        if (entry >= 0 && entry != st->hot) ComboShowEntry(st, entry);
      }
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_CAPTURECHANGED:
      // Another window took the mouse: the list closes as if the click fell outside it.
      if (st->dropped && static_cast<HWND>(lParam) != hwnd) ComboClose(hwnd, st, false);
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_DESTROY:
      // Destroyed directly rather than through ComboClose, so the parent gets no closing
      // notifications from a box that is going away.
      if (const HWND list = st->list) {
        st->list = 0;
        DestroyWindow(list);
      }
      return DefWindowProc(hwnd, msg, wParam, lParam);
    // With the extended interface F4 does nothing, and the down arrow, once the list is open,
    // falls through to move the choice.
    case WM_KEYDOWN: {
      // The extended interface opens the list with the down arrow instead of F4.
      if ((wParam == VK_F4 && !st->extended) || (st->extended && !st->dropped && wParam == VK_DOWN)) {
        if (st->dropped) {
          ComboClose(hwnd, st, true);
        } else if (kind != CBS_SIMPLE) {
          ComboOpen(hwnd, st);
        }
        return 0;
      }
      if (wParam == VK_RETURN) {
        ComboClose(hwnd, st, true);
        return 0;
      }
      if (wParam == VK_ESCAPE) {
        ComboClose(hwnd, st, false);
        return 0;
      }
      if ((wParam != VK_UP && wParam != VK_DOWN) || n == 0) return 0;
      // Without a current entry this goes to the first. At either end the clamp gives the entry it
      // is on, and the next line returns without notifying: with 3 entries and 2 current, Down
      // stays at 2.
      const int32_t to = std::clamp(st->current < 0 ? 0 : st->current + (wParam == VK_DOWN ? 1 : -1), 0, n - 1);
      if (to == st->current) return 0;
      ComboSelect(hwnd, st, to);
      // A closed list takes the choice at once.
      if (!st->dropped) Notify(hwnd, CBN_SELENDOK);
      Notify(hwnd, CBN_SELCHANGE);
      return 0;
    }
    case WM_CHAR: {
      if (kind == CBS_DROPDOWNLIST) return 0;
      const int32_t ch = static_cast<int32_t>(wParam & 0xFF);
      if (ch == 8 && !w->text.empty()) {
        w->text.pop_back();
      } else if (ch >= 32 && ch != 127 && static_cast<int32_t>(w->text.size()) < st->limit) {
        w->text.push_back(static_cast<char>(ch));
      } else {
        // Backspace on empty text, control characters and text at the limit change nothing, so no
        // CBN_EDITCHANGE goes out.
        return 0;
      }
      Repaint(hwnd);
      Notify(hwnd, CBN_EDITCHANGE);
      return 0;
    }
    case WM_SETFOCUS:
      Notify(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // The list closes as cancelled when the focus goes, and the parent hears of that before it
      // learns of the lost focus.
      ComboClose(hwnd, st, false);
      Notify(hwnd, CBN_KILLFOCUS);
      return 0;
    case WM_PAINT:
      PaintWithColour(hwnd, WM_CTLCOLOREDIT, [hwnd, kind](HDC dc, HBRUSH brush) {
        WindowRec* cw = FindQuiet(hwnd);
        if (cw) PaintCombo(hwnd, dc, brush, cw->text, GetFocus() == hwnd && kind == CBS_DROPDOWNLIST);
      });
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

// The dropped list of a combo box: it only shows the box's entries; the box, which
// holds the mouse while the list is open, takes the clicks.
LRESULT DroppedListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, wParam, lParam);
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(hwnd, &ps);
  const DroppedListState* ls = StateOf<DroppedListState>(hwnd);
  WindowRec* combo = ls ? FindQuiet(ls->combo) : nullptr;
  // Read by cast instead of StateOf, so painting does not create a state for the box. Without a
  // box only the empty frame is drawn.
  const auto* st = combo ? dynamic_cast<const ComboState*>(combo->control.get()) : nullptr;
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
  FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  if (st) {
    SelectObject(dc, combo->font && GetObjectType(combo->font) == OBJ_FONT ? combo->font
                                                                             : GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    IntersectClipRect(dc, 1, 1, r.right - 1, r.bottom - 1);
    for (int32_t i = std::max(0, st->top); i < static_cast<int32_t>(st->items.size()); ++i) {
      // Has to match DroppedEntryAt: with 3 at the top, entry 5 is drawn from 1 + 2 * 16 = 33 to
      // 49.
      const int32_t y = 1 + (i - st->top) * kDefaultItemHeight;
      if (y >= r.bottom - 1) break;
      const RECT item{1, y, r.right - 1, y + kDefaultItemHeight};
      const bool hot = i == st->hot;
      if (hot) FillRect(dc, &item, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      const std::string& text = st->items[static_cast<size_t>(i)].text;
      TextOut(dc, 3, y + (kDefaultItemHeight - tm.tmHeight) / 2, text.c_str(), static_cast<int32_t>(text.size()));
    }
  }
  EndPaint(hwnd, &ps);
  return 0;
}

// The bar reports and does not scroll itself: its mouse handling leaves the stored position alone,
// so the thumb moves only when a new position is set, for instance by the parent in reply.
LRESULT ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (LRESULT r = 0; CommonMessage(hwnd, msg, wParam, lParam, &r)) return r;
  WindowRec* w = FindQuiet(hwnd);
  ScrollBarState* st = StateOf<ScrollBarState>(hwnd);
  if (!w || !st) return DefWindowProc(hwnd, msg, wParam, lParam);
  w->isScrollBar = true;
  switch (msg) {
    case SBM_SETPOS:
      return SetScrollPos(hwnd, SB_CTL, static_cast<int32_t>(static_cast<intptr_t>(wParam)), lParam != 0);
    case SBM_GETPOS:
      return GetScrollPos(hwnd, SB_CTL);
    case SBM_SETRANGE: {
      // Read before the range changes, as the message returns the earlier position.
      const int32_t old = w->ctlScroll.pos;
      SetScrollRange(hwnd, SB_CTL, static_cast<int32_t>(static_cast<intptr_t>(wParam)), static_cast<int32_t>(lParam),
                     FALSE);
      return old;
    }
    case SBM_GETRANGE: {
      auto* lo = reinterpret_cast<int32_t*>(wParam);
      auto* hi = reinterpret_cast<int32_t*>(lParam);
      if (lo) *lo = w->ctlScroll.min;
      if (hi) *hi = w->ctlScroll.max;
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const BarGeometry g = GeometryOf(hwnd);
      const int32_t offset = g.vertical ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
      const WORD code = ScrollCodeAt(w->ctlScroll, offset, g.length, g.arrow);
      SetCapture(hwnd);
      if (!(st = StateOf<ScrollBarState>(hwnd))) return 0;
      st->tracking = true;
      // A press on the thumb sends nothing until the pointer moves; an arrow or the track sends
      // its code at once.
      st->thumb = code == SB_THUMBTRACK;
      if (st->thumb) {
        st->thumbPos = w->ctlScroll.pos;
        return 0;
      }
      ScrollNotify(hwnd, g.msg, code, 0);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (st->tracking && st->thumb) {
        const BarGeometry g = GeometryOf(hwnd);
        const int32_t pos =
            ThumbPosAt(w->ctlScroll, g, g.vertical ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam));
        // Several pointer positions can map to one scroll position; only a change is reported.
        if (pos != st->thumbPos) {
          st->thumbPos = pos;
          ScrollNotify(hwnd, g.msg, SB_THUMBTRACK, pos);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (st->tracking) {
        const BarGeometry g = GeometryOf(hwnd);
        // Copied before the mouse is released, because the WM_CAPTURECHANGED that follows may
        // reset these fields. The parent gets the final thumb position first, then SB_ENDSCROLL,
        // which follows a press on an arrow or the track as well.
        const bool thumb = st->thumb;
        const int32_t pos = st->thumbPos;
        st->tracking = false;
        st->thumb = false;
        ReleaseCapture();
        if (thumb) ScrollNotify(hwnd, g.msg, SB_THUMBPOSITION, pos);
        ScrollNotify(hwnd, g.msg, SB_ENDSCROLL, 0);
      }
      return 0;
    case WM_CAPTURECHANGED:
      st->tracking = false;
      st->thumb = false;
      return 0;
    case WM_PAINT:
      PaintWithColour(hwnd, WM_CTLCOLORSCROLLBAR, [hwnd](HDC dc, HBRUSH brush) {
        WindowRec* sw = FindQuiet(hwnd);
        if (sw) PaintScrollBar(hwnd, dc, brush, (sw->style & SBS_VERT) != 0, sw->ctlScroll);
      });
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

// A static text keeps nothing beyond its window record, so unlike the other controls it asks for
// no state.
LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (LRESULT r = 0; CommonMessage(hwnd, msg, wParam, lParam, &r)) return r;
  switch (msg) {
    case WM_LBUTTONDOWN:
      if (StyleOf(hwnd) & SS_NOTIFY) Notify(hwnd, STN_CLICKED);
      return 0;
    case WM_SETTEXT: {
      // The text has to be stored before the repaint is asked for; the default handler's result is
      // passed on.
      const LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      Repaint(hwnd);
      return r;
    }
    case WM_PAINT:
      PaintWithColour(hwnd, WM_CTLCOLORSTATIC, [hwnd](HDC dc, HBRUSH brush) {
        WindowRec* sw = FindQuiet(hwnd);
        if (sw) PaintStatic(hwnd, dc, brush, sw->style, sw->text);
      });
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace win
