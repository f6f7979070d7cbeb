/*
 * Shows one link as a header row with its shown children as rows beneath, and lets the user walk,
 * reorder, rename and edit the tree from there. SetListLinkRoot chooses the link and recounts its
 * children; headerSelected and current together name the selected link that keys and commands act
 * on. A selection goes out through ActivateSelection, and changes come in through ShowVariable,
 * which reads the bound LinkNote and re-roots or reselects. A second variable of type STRN mirrors
 * the link's name. Drag and type-ahead state are shared by the lists.
 */
#include "ui/EListLnk.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Item.h"
#include "app/ObjectBrowser.h"
#include "core/Journal.h"
#include "core/Notify.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "core/ContainmentTable.h"
#include "core/GlobVars.h"
#include "core/Link.h"
#include "core/LnkTmplt.h"
#include "model/document/LinkNote.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "ui/EListbox.h"

namespace {

// Edit commands of the chain of command.
constexpr int32_t kCmdCut = 45, kCmdCopy = 46, kCmdPaste = 47, kCmdRemove = 48, kCmdDuplicate = 49, kCmdNew = 51,
                  kCmdEdit = 52;

int32_t CharWidth() { return std::max<int32_t>(1, InterfaceFontMetrics().tmAveCharWidth); }

bool IsShownLink(const TNode* node) {
  return IsNodeLink(const_cast<TNode*>(node)) && ObjectDerivesFrom(node, MakeTag("LINK")) &&
         static_cast<const Link*>(node)->IsShown();
}

// Gives null for anything but a valid, shown link. ValidObjectPtr comes before the type test
// because ShowVariable passes a node taken from a shared note.
Link* AsShownLink(CObject* object) {
  if (object == nullptr || !ValidObjectPtr(object) || !ObjectDerivesFrom(object, MakeTag("LINK"))) return nullptr;
  auto* link = static_cast<Link*>(object);
  return link->IsShown() ? link : nullptr;
}

Link* ParentLink(const Link* link) {
  TNode* p = link != nullptr ? link->parent : nullptr;
  return p != nullptr && ObjectDerivesFrom(p, MakeTag("LINK")) ? static_cast<Link*>(p) : nullptr;
}

// The element window class with double clicks, which move up and down the tree.
constexpr const char* kListLinkClass = "ZentoraListLink";

// Copies the element window class and adds CS_DBLCLKS, without which Windows sends no
// WM_LBUTTONDBLCLK and DoubleClickAt would not run. Later calls find the class registered.
bool EnsureListLinkClass() {
  WNDCLASS wc;
  if (GetClassInfo(0, kListLinkClass, &wc)) return true;
  if (!GetClassInfo(0, kElementWindowClass, &wc)) return false;
  wc.style |= CS_DBLCLKS;
  wc.lpszClassName = kListLinkClass;
  wc.hInstance = 0;
  return RegisterClass(&wc) != 0;
}

// The root last activated through the header row.
KeptObject<Link> gActivatedRoot;

// The timer that looks at the typed text once the keys pause.
constexpr UINT_PTR kTypeAheadTimer = 0x7441;

// Undo text of a drag reordering.
constexpr int16_t kTextReorder = 57;

// Set at the first move of a drag and cleared when the button goes up, so a drag over many rows
// leaves one undo step.
struct ListDragState {
  KeptObject<EListLnk> list;  // the list whose drag has recorded its undo step
};
ListDragState gDrag;

struct TypeAhead {
  char text[kTypeAheadSize + 1] = {};
  int32_t length = 0;
  DWORD last = 0;
};
TypeAhead gTypeAhead;

// Returns a new handle with the registry ids of the node's link children in chain order, hidden
// ones included. The caller owns it; 0 means the allocation failed.
MemHandle ChildOrder(TNode* node) {
  int32_t count = 0;
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) ++count;
  MemHandle h = MemNewHandle(count * static_cast<int32_t>(sizeof(uint32_t)));
  if (h == 0) return 0;
  auto* ids = static_cast<uint32_t*>(MemHandleDref(h));
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) *ids++ = RegisterObject(static_cast<CObject*>(c));
  return h;
}

void PostReorderMemoryError() {
  ErrRecord record{kSevError, 6, 6, 0, nullptr, 0};
  ErrSet(kErrStreamFormat, &record);
}

// Undo and redo alike: the saved order comes back when the root still has as many
// children, the order it replaces is kept for the other way, and the root activates.
void ReorderUndoSwap(CObject* target, uint32_t* data, int32_t*) {
  auto* node = dynamic_cast<Link*>(target);
  if (node == nullptr || data == nullptr || *data == 0) return;
  // Captured before ApplyChildOrder changes the order, as it becomes the data of the opposite
  // step.
  MemHandle now = ChildOrder(node);
  if (now == 0) {
    PostReorderMemoryError();
    return;
  }
  const int32_t count = MemHandleSize(*data) / static_cast<int32_t>(sizeof(uint32_t));
  if (!ApplyChildOrder(node, static_cast<const uint32_t*>(MemHandleDref(*data)), count)) {
    MemHandleRelease(now);
    return;
  }
  MemHandleRelease(*data);
  *data = now;
  node->Activate();
}

void ReleaseOrder(CObject*, uint32_t* data, int32_t*) {
  if (data != nullptr && *data != 0) MemHandleRelease(*data);
  if (data != nullptr) *data = 0;
}

// Upper-cased character differences of the name against the typed text, over the
// longer of the two (at most 31), 0 past the shorter; every sequence is 31 long so
// that ties are ties.
std::string NameDistance(const char* name, const char* typed) {
  const size_t n = std::min<size_t>(kTypeAheadSize, std::max(std::strlen(name), std::strlen(typed)));
  std::string d(kTypeAheadSize, '\0');
  const size_t ln = std::strlen(name), lt = std::strlen(typed);
  for (size_t i = 0; i < n; ++i) {
    // BR typed against Bravo gives 0, 0 and against Alpha 1, 6, so Bravo sorts first.
    if (i >= ln || i >= lt) continue;
    const int a = std::toupper(static_cast<unsigned char>(name[i])), b = std::toupper(static_cast<unsigned char>(typed[i]));
    d[i] = static_cast<char>(static_cast<unsigned char>(std::abs(a - b)));
  }
  return d;
}

// Compares as unsigned bytes: a difference of 200 would be negative as a signed char and would
// sort as the closest.
bool LessBytes(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

}  // namespace

TypeTag EListLnk::GetTag() const { return kTagEListLnk; }
TypeTag EFlatLnk::GetTag() const { return kTagEFlatLnk; }

bool EListLnk::CanScroll() const { return !GetEditUI(); }
int32_t EListLnk::Page() const { return std::max<int32_t>(1, visibleRows - 1); }

// The k-th shown child, counting from 0. k goes down only at shown links, so with A shown, B
// hidden and C shown, ShownChild(1) is C. Past the last child it gives null, which ends the count
// in SetListLinkRoot.
Link* EListLnk::ShownChild(int32_t k) const {
  if (root == nullptr || k < 0) return nullptr;
  for (TNode* n = root->firstChild; IsNodeLink(n); n = n->next)
    if (IsShownLink(n) && k-- == 0) return static_cast<Link*>(n);
  return nullptr;
}

Link* EListLnk::SelectedLink() const { return headerSelected ? root : ShownChild(current); }

void EListLnk::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  headerHeight = static_cast<int16_t>(flat ? 0 : GetSystemMetrics(SM_CYCAPTION));
  topTag = kNoTopTag;
  headerSelected = 1;
  const int32_t row = ListRowHeight();
  int32_t b[4] = {};
  item->GetBounds(b);
  const int32_t height = b[3] - b[1] + 1;
  // Only whole rows count, after the header and 2 pixels for the frame. Height 200, header 19 and
  // row 13 give 179 / 13 = 13 rows, and the window is made 19 + 169 + 2 = 190 high. If no row
  // fits, the full height is kept.
  const int32_t fit = (height - headerHeight - 2) / row;
  visibleRows = static_cast<int16_t>(std::max<int32_t>(0, fit));
  char title[kLinkNameSize] = "";
  GetInterpName(item, title);
  const DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (GetEditUI() ? 0 : WS_VSCROLL);
  BindControl(this, item, parentInstance, previous);
  const HWND parentWindow = parentInstance != nullptr ? parentInstance->window : 0;
  if (!EnsureListLinkClass()) return;
  const HWND w = CreateWindowEx(0, kListLinkClass, title, style, b[0], b[1], b[2] - b[0] + 1,
                                fit >= 1 ? headerHeight + visibleRows * row + 2 : height, parentWindow, 0, 0, nullptr);
  if (w == 0) return;
  window = w;
  SetWindowLong(w, GWL_USERDATA, static_cast<LONG>(RegisterObject(this)));
  HookNameVariable();
  RunControlWord(this, kItemInit);
  if (const Item* it = AsItem(item); window != 0 && (it == nullptr || it->shown)) ShowWindow(window, SW_SHOWNOACTIVATE);
  if (auto* note = static_cast<LinkNote*>(ControlVariable(this, kTagLinkNote))) {
    // Whatever code the note last carried, its link is taken as the current one, so ShowVariable
    // opens the list around it.
    note->code = kNoteCurrent;
    ShowVariable();
  }
}

void EFlatLnk::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) {
  // Set before the common build, which gives the header no height when flat is set.
  flat = 1;
  EListLnk::BuildFromTemplate(item, parentInstance, container, previous);
  // With no header to show the root, the list moves to the root's parent, so that the root appears
  // as one of the rows.
  if (root != nullptr && root->GetTag() != topTag && ParentLink(root) != nullptr) {
    SetListLinkRoot(ParentLink(root));
    ShowVariable();
  }
}

// Finds the variable that mirrors the link's name; an item named Parts uses PartsName. The item's
// own hook is preferred, then an existing variable, then a new note whose data is ownName.
// shownName copies the text found, so that it does not count as a rename.
void EListLnk::HookNameVariable() {
  auto* notify = static_cast<Notify*>(GetNotify());
  auto* item = AsItem(tmplt);
  if (notify == nullptr || item == nullptr) return;
  char name[kLinkNameSize + 8] = "";
  GetInterpName(tmplt, name);
  std::strcat(name, "Name");
  const int16_t own = GetItemNameHook(item);
  nameHook = own >= 0 ? own : HookNote(notify, item, MakeTag("STRN"), name);
  if (nameHook >= 0) {
    if (const char* text = NameVariable()) std::strncpy(shownName, text, kListNameTextSize - 1);
    return;
  }
  // The item has no Name variable of its own yet: the list enters one.
  ownName[0] = 0;
  ownNameNote = AddNote(notify, name, ownName, MakeTag("STRN"));
  if (ownNameNote >= 0) nameHook = HookNote(notify, item, MakeTag("STRN"), name);
}

char* EListLnk::NameVariable() const {
  auto* notify = static_cast<Notify*>(GetNotify());
  if (notify == nullptr || nameHook < 0 || GetNoteType(notify, nameHook) != MakeTag("STRN")) return nullptr;
  return static_cast<char*>(GetNoteData(notify, nameHook));
}

void EListLnk::PublishName(const Link* link) {
  char* text = NameVariable();
  if (text == nullptr) return;
  char name[kLinkNameSize] = "";
  if (link != nullptr) link->GetName(name);
  std::strncpy(text, name, kListNameTextSize - 1);
  text[kListNameTextSize - 1] = 0;
  // With the same text in shownName, RenameFromVariable sees the list's own write as unchanged;
  // otherwise it would be taken as a rename.
  std::strcpy(shownName, text);
  NotifyNoteOthers(static_cast<Notify*>(GetNotify()), nameHook);
}

// True means the text had changed and the call is dealt with, so ShowVariable leaves the link note
// alone. False means no variable, or the text last seen.
bool EListLnk::RenameFromVariable() {
  const char* text = NameVariable();
  if (text == nullptr || std::strncmp(text, shownName, kListNameTextSize) == 0) return false;
  std::strncpy(shownName, text, kListNameTextSize - 1);
  Link* link = SelectedLink();
  if (link == nullptr) return true;
  char name[kLinkNameSize] = "";
  link->GetName(name);
  if (std::strcmp(name, shownName) == 0) return true;
  link->SetCaption(shownName);
  // The name is read back to learn whether the link took the new caption.
  link->GetName(name);
  if (std::strcmp(name, shownName) != 0) {
    // Refused: the variable shows the link's name again.
    MessageBeep(0);
    PublishName(link);
  } else {
    RedrawRow(headerSelected ? -1 : current);
  }
  return true;
}

void EListLnk::Delete() {
  auto* notify = static_cast<Notify*>(GetNotify());
  // The item's own hook is not the list's to undo, so it is forgotten here and not unhooked.
  if (nameHook == GetItemNameHook(AsItem(tmplt))) nameHook = -1;
  if (notify != nullptr && nameHook >= 0) UnhookNote(notify, nameHook);
  // This note was added with ownName as its data, so it is removed before the list goes.
  if (notify != nullptr && ownNameNote >= 0) RemoveNote(notify, ownNameNote);
  nameHook = ownNameNote = -1;
  if (gDrag.list.Get() == this) gDrag.list = nullptr;
  EControl::Delete();
}

// Moves the current row to the row under the pointer, at each mouse move and once more on release,
// so the tree changes during the drag and not at the drop. A pointer left or right of the list
// moves nothing.
void EListLnk::DragTo(int32_t x, int32_t y) {
  if (headerSelected || root == nullptr || childCount < 1) return;
  RECT c{};
  GetClientRect(window, &c);
  int32_t target = current;
  if (x >= 0 && x <= c.right) {
    // Above or below the rows, the target is the one just out of view, so the drag scrolls row by
    // row. With top 4 and 10 visible rows, a pointer below gives row 14, and SetTop gets 14 - 10 +
    // 1 = 5.
    if (y < headerHeight) target = top - 1;
    else if (y >= headerHeight + visibleRows * ListRowHeight()) target = top + visibleRows;
    else target = top + (y - headerHeight) / ListRowHeight();
  }
  target = std::clamp<int32_t>(target, 0, childCount - 1);
  if (target == current) return;
  Link* moving = ShownChild(current);
  Link* at = ShownChild(target);
  if (moving == nullptr || at == nullptr) return;
  if (gDrag.list.Get() != this) {
    // The first move of the drag records the order it changes.
    if (Journal* journal = CurrentJournal()) {
      MemHandle before = ChildOrder(root);
      if (before == 0) {
        PostReorderMemoryError();
        return;
      }
      RecordUndoStep(journal, root, before, ReorderUndoSwap, ReorderUndoSwap, ReleaseOrder, kTextReorder, 4, 0);
    }
    gDrag.list = this;
  }
  // The 1-based place among all children of the row it moves to.
  int32_t position = 1;
  // Counted before the detach, hidden children included. Moving A onto C in A, B, C gives 3;
  // moving C onto A gives 1.
  for (TNode* n = root->firstChild; IsNodeLink(n) && n != at; n = n->next) ++position;
  TNode* oldParent = nullptr;
  int32_t oldIndex = 0;
  moving->Detach(&oldParent, &oldIndex);
  moving->Attach(root, position);
  const int32_t old = current;
  current = static_cast<int16_t>(target);
  if (current < top || current >= top + visibleRows) {
    SetTop(current < top ? current : current - visibleRows + 1);
  } else if (window != 0) {
    // The rows between the two places have each shifted by one, so they are redrawn too.
    for (int32_t k = std::min(old, target); k <= std::max(old, target); ++k) RedrawRow(k);
  }
}

void EListLnk::TypeChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (c == '\t' || c == '\r' || !(std::isalnum(u) || std::ispunct(u) || c == ' ')) return;
  if (gTypeAhead.length > kTypeAheadSize - 1) return;
  gTypeAhead.text[gTypeAhead.length++] = c;
  gTypeAhead.text[gTypeAhead.length] = 0;
  gTypeAhead.last = GetTickCount();
  // Setting a timer under the same id restarts it, so each key puts the search off by a full
  // pause.
  if (window != 0) SetTimer(window, kTypeAheadTimer, kTypeAheadPauseMs, nullptr);
}

int32_t EListLnk::DoTimer(UINT_PTR id) {
  if (id != kTypeAheadTimer) return EControl::DoTimer(id);
  TypeAheadIdle();
  return 1;
}

void EListLnk::TypeAheadIdle() {
  // The unsigned tick difference stays right when GetTickCount wraps to 0. If the pause is not
  // over, the timer is left running for another look.
  if (gTypeAhead.length == 0 || GetTickCount() - gTypeAhead.last < kTypeAheadPauseMs) return;
  if (window != 0) KillTimer(window, kTypeAheadTimer);
  int32_t best = -1;
  std::string bestDistance;
  for (int32_t k = 0; k < childCount; ++k) {
    const Link* child = ShownChild(k);
    if (child == nullptr) continue;
    char name[kLinkNameSize] = "";
    child->GetName(name);
    std::string d = NameDistance(name, gTypeAhead.text);
    // Strictly less, so among equal distances the first row wins.
    if (best < 0 || LessBytes(d, bestDistance)) {
      best = k;
      bestDistance = std::move(d);
    }
  }
  gTypeAhead = TypeAhead{};
  if (best < 0) return;
  const int32_t oldCurrent = current, oldHeader = headerSelected;
  headerSelected = 0;
  current = static_cast<int16_t>(best);
  ShowCurrent(oldCurrent, oldHeader, current < oldCurrent);
  ActivateSelection();
}

void EListLnk::SetHideType(int32_t hide) { hideType = hide ? 1 : 0; }
int32_t EListLnk::GetHideType() const { return hideType; }
TypeTag EListLnk::GetListTopTag() const { return topTag; }

void EListLnk::SetListTopTag(TypeTag tag) {
  topTag = tag;
  ReportChildChanged(this);
}

// Starts afresh with the header selected and the first row on top. Callers also pass the present
// root again to recount its children after a change. maxTop is the last top that still fills the
// list: 25 children in 10 rows give 15. A null link empties the list.
void EListLnk::SetListLinkRoot(Link* link) {
  root = link;
  top = 0;
  headerSelected = 1;
  current = 0;
  childCount = 0;
  for (Link* c = ShownChild(0); c != nullptr; c = ShownChild(childCount)) ++childCount;
  maxTop = static_cast<int16_t>(std::max<int32_t>(0, childCount - visibleRows));
  if (window != 0) {
    InvalidateRect(window, nullptr, TRUE);
    SetScrollPos(window, SB_VERT, 0, TRUE);
    SetScrollRange(window, SB_VERT, 0, maxTop, TRUE);
  }
  ReportChildChanged(this);
}

// Moves the selection without activating anything, so ShowVariable can call it and send nothing
// out. A link that is neither the root nor a shown child leaves the selection as it was.
void EListLnk::SelectLink(Link* link) {
  if (link == nullptr) return;
  if (link == root) {
    headerSelected = 1;
  } else {
    for (int32_t k = 0; k < childCount; ++k) {
      if (ShownChild(k) != link) continue;
      headerSelected = 0;
      current = static_cast<int16_t>(k);
      if (k < top || k >= top + visibleRows) SetTop(k < top ? k : k - visibleRows + 1);
      break;
    }
  }
  if (window != 0) InvalidateRect(window, nullptr, TRUE);
}

// Clamps to 0 through maxTop, so Scroll may ask for rows beyond either end.
void EListLnk::SetTop(int32_t newTop) {
  top = static_cast<int16_t>(std::clamp<int32_t>(newTop, 0, maxTop));
  if (window == 0) return;
  SetScrollPos(window, SB_VERT, top, TRUE);
  InvalidateRect(window, nullptr, TRUE);
}

// Row -1 is the header. A row out of view gets an empty rectangle, which DrawRow and RedrawRow
// take as nothing to do. With header 19, row height 13 and top 2, row 4 spans 45 to 59, one pixel
// more than its height.
RECT EListLnk::RowRect(int32_t k) const {
  RECT c{};
  if (window != 0) GetClientRect(window, &c);
  const int32_t right = c.right + (CanScroll() ? 2 : 1) - 1;
  if (k < 0) return RECT{1, 1, right, headerHeight};
  if (k < top || k >= top + visibleRows) return RECT{0, 0, 0, 0};
  const int32_t y = headerHeight + (k - top) * ListRowHeight();
  return RECT{1, y, right, y + ListRowHeight() + 1};
}

void EListLnk::DrawRow(HDC dc, int32_t k) {
  Link* link = k < 0 ? root : ShownChild(k);
  const RECT r = RowRect(k);
  if (link == nullptr || r.right <= r.left) return;
  const bool selected = k < 0 ? headerSelected != 0 : !headerSelected && k == current;
  const bool focused = GetFocus() == window;
  if (selected)
    FillRect(dc, &r, focused ? GetSysColorBrush(COLOR_HIGHLIGHT) : static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, selected && focused ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  const int32_t x = r.left + CharWidth();
  const int32_t y = r.top + (r.bottom - r.top - tm.tmHeight) / 2;
  char name[kLinkNameSize] = "";
  link->GetName(name);
  TextOut(dc, x, y, name, static_cast<int32_t>(std::strlen(name)));
  if (hideType) return;
  // The type name at the first tab stop past the name: half the row, or half + 10.
  char type[kLinkTextSize] = "";
  link->GetTypeName(type);
  SIZE extent{};
  GetTextExtentPoint32(dc, name, static_cast<int32_t>(std::strlen(name)), &extent);
  const int32_t half = (r.right - r.left) / 2;
  const int32_t stop = extent.cx < half ? half : half + 10;
  TextOut(dc, x + stop, y, type, static_cast<int32_t>(std::strlen(type)));
}

void EListLnk::Paint(HDC dc) {
  RECT c{};
  GetClientRect(window, &c);
  FrameBlack(dc, 0, 0, c.right + 1 + (CanScroll() ? 1 : 0), c.bottom + 1);
  if (headerHeight > 0) {
    HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, 0, headerHeight, nullptr);
    LineTo(dc, c.right + 1, headerHeight);
    SelectObject(dc, old);
  }
  if (GetEditUI()) {
    DrawEditSelection(this, dc);
    return;
  }
  if (root == nullptr || visibleRows < 1) return;
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  if (!flat) DrawRow(dc, -1);
  for (int32_t k = top; k < top + visibleRows && k < childCount; ++k) DrawRow(dc, k);
  SelectObject(dc, oldFont);
}

void EListLnk::RedrawRow(int32_t k) {
  if (window == 0) return;
  const RECT r = RowRect(k);
  if (r.right > r.left) InvalidateRect(window, &r, TRUE);
}

void EListLnk::ActivateSelection() {
  // Activation can come back through ShowVariable and move the list, so top is noted here and
  // restored afterwards. self tells whether the list outlived the activation.
  const int16_t oldTop = top;
  KeptObject<EListLnk> self = this;
  if (headerSelected) {
    // Recorded before Activate, because ShowVariable makes a current link the root when it equals
    // this one.
    gActivatedRoot = root;
    if (root != nullptr) root->Activate();
  } else if (Link* link = ShownChild(current)) {
    link->Activate();
  }
  if (self.Get() == nullptr || top == oldTop) return;
  SetTop(oldTop);
}

void EListLnk::PressAt(int32_t y) {
  const int32_t oldCurrent = current, oldHeader = headerSelected;
  if (y < headerHeight || childCount == 0) {
    if (flat && childCount == 0) return;
    headerSelected = flat ? 0 : 1;
  } else {
    headerSelected = 0;
    // A press below the last row takes the last child.
    current = static_cast<int16_t>(std::clamp<int32_t>(top + (y - headerHeight) / ListRowHeight(), 0, childCount - 1));
  }
  RedrawRow(oldHeader ? -1 : oldCurrent);
  RedrawRow(headerSelected ? -1 : current);
  // Capture keeps mouse messages coming from outside the window, and HandleMessage takes it as the
  // sign that a drag may be under way.
  SetCapture(window);
  ActivateSelection();
}

// Stops at a root of type topTag. A parent that is not shown is passed over for the next shown
// link after it in its chain; with none, the root stays.
void EListLnk::MoveUp() {
  if (flat || root == nullptr || root->GetTag() == topTag) return;
  Link* parentLink = ParentLink(root);
  if (parentLink == nullptr) return;
  for (TNode* n = parentLink; IsNodeLink(n); n = n->next) {
    if (IsShownLink(n)) {
      SetListLinkRoot(static_cast<Link*>(n));
      return;
    }
  }
}

// On the header it goes up, on a row down into that child. SetListLinkRoot selects the header, so
// the activation that follows is of the new root.
void EListLnk::DoubleClickAt(int32_t y) {
  if (flat) return;
  if (y < headerHeight) {
    MoveUp();
  } else if (Link* child = ShownChild(std::clamp<int32_t>(top + (y - headerHeight) / ListRowHeight(), 0,
                                                           std::max<int32_t>(0, childCount - 1)))) {
    SetListLinkRoot(child);
  }
  ActivateSelection();
}

// Brings the current row into view, as the first line when moving up and the last when moving
// down. If it is in view already, only the old and new rows are redrawn.
void EListLnk::ShowCurrent(int32_t oldCurrent, int32_t oldHeader, bool movingUp) {
  if (!headerSelected && (current < top || current >= top + visibleRows)) {
    SetTop(movingUp ? current : current - visibleRows + 1);
  } else {
    RedrawRow(oldHeader ? -1 : oldCurrent);
    RedrawRow(headerSelected ? -1 : current);
  }
}

// With a row selected, Right makes that child the root and Left goes to the header. With the
// header selected, Left climbs a level and Right returns to the row in current.
void EListLnk::KeyDown(UINT key) {
  if (flat && (key == VK_PRIOR || key == VK_NEXT || key == VK_LEFT || key == VK_RIGHT)) {
    DefaultHandling(WM_KEYDOWN, key, 0);
    return;
  }
  const int32_t oldCurrent = current, oldHeader = headerSelected;
  int32_t target = current;
  KeptObject<EListLnk> self = this;
  if (!headerSelected) {
    switch (key) {
      case VK_PRIOR: target = current - Page(); break;
      case VK_NEXT: target = current + Page(); break;
      case VK_HOME: target = 0; break;
      case VK_END: target = childCount - 1; break;
      case VK_UP:
      case VK_DOWN:
        RunControlWord(this, kItemClick);
        if (self.Get() == nullptr) return;
        // Read after the Click word, which may have changed current.
        target = current + (key == VK_UP ? -1 : 1);
        break;
      case VK_RIGHT:
        if (Link* child = ShownChild(current)) SetListLinkRoot(child);
        ActivateSelection();
        return;
      case VK_LEFT:
        headerSelected = flat ? 0 : 1;
        break;
      default:
        DefaultHandling(WM_KEYDOWN, key, 0);
        return;
    }
  } else {
    switch (key) {
      case VK_LEFT:
        MoveUp();
        ActivateSelection();
        return;
      case VK_RIGHT:
        if (childCount > 0) headerSelected = 0;
        break;
      default:
        DefaultHandling(WM_KEYDOWN, key, 0);
        return;
    }
  }
  // Paging and the arrows may aim outside the rows; the clamp stops them at the first or last.
  if (!headerSelected && childCount > 0) current = static_cast<int16_t>(std::clamp<int32_t>(target, 0, childCount - 1));
  ShowCurrent(oldCurrent, oldHeader, current < oldCurrent);
  ActivateSelection();
}

void EListLnk::Scroll(int32_t code, int32_t thumb) {
  int32_t t = top;
  switch (code) {
    case SB_LINEUP: --t; break;
    case SB_LINEDOWN: ++t; break;
    case SB_PAGEUP: t -= Page(); break;
    case SB_PAGEDOWN: t += Page(); break;
    // The list follows the thumb on release only, as SB_THUMBTRACK falls to the default.
    case SB_THUMBPOSITION: t = thumb; break;
    case SB_TOP: t = 0; break;
    case SB_BOTTOM: t = maxTop; break;
    default: return;
  }
  SetTop(t);
}

LRESULT EListLnk::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (dc != 0) Paint(dc);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      FillControlClient(this, static_cast<HDC>(wParam), GetSysColorBrush(COLOR_WINDOW));
      return 1;
    default:
      break;
  }
  if (GetEditUI()) return EControl::HandleMessage(message, wParam, lParam);
  // Sign-extended because a captured mouse reports negative positions above the window: 0xFFF6 is
  // -10.
  const int32_t y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  switch (message) {
    case WM_LBUTTONDOWN:
      SetFocus(window);
      MakePanelFocusItem(this, "EControl");
      PressAt(y);
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == window) {
        // The last move comes before gDrag.list is cleared, so that it belongs to the same undo
        // step.
        DragTo(static_cast<int16_t>(lParam & 0xFFFF), y);
        if (gDrag.list.Get() == this) gDrag.list = nullptr;
        ReleaseCapture();
        RunControlWord(this, kItemClick);
      }
      return 0;
    case WM_LBUTTONDBLCLK:
      DoubleClickAt(y);
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == window && (wParam & MK_LBUTTON) != 0) DragTo(static_cast<int16_t>(lParam & 0xFFFF), y);
      SetCursor(LoadCursor(0, IDC_ARROW));
      EditModeMouseMove(this, 0, 0);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_TAB) {
        ControlKeyDown(VK_TAB);
        return 0;
      }
      KeyDown(static_cast<UINT>(wParam));
      return 0;
    case WM_CHAR:
      TypeChar(static_cast<char>(wParam));
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The selected row changes its look with the focus.
      RedrawRow(headerSelected ? -1 : current);
      if (message == WM_SETFOCUS) ControlFocus();
      return 0;
    case WM_VSCROLL:
      Scroll(static_cast<int32_t>(wParam & 0xFFFF), static_cast<int16_t>((wParam >> 16) & 0xFFFF));
      return 0;
    default:
      return EControl::HandleMessage(message, wParam, lParam);
  }
}

void EListLnk::HandleCommand(int32_t command) {
  Link* target = SelectedLink();
  if (GetEditUI() || target == nullptr || command < kCmdCut || command > kCmdEdit || command == 50) {
    EControl::HandleCommand(command);
    return;
  }
  // After the selected link leaves, the list shows the root again, or the root's
  // parent when the root itself left.
  auto reRoot = [this](Link* gone) {
    if (gone != root) SetListLinkRoot(root);
    else SetListLinkRoot(root->GetTag() == topTag ? nullptr : ParentLink(root));
  };
  switch (command) {
    case kCmdCut:
      target->Cut();
      reRoot(target);
      break;
    case kCmdRemove: {
      Link* oldRoot = root;
      Link* up = ParentLink(root);
      const bool wasRoot = target == root;
      target->Remove();
      if (wasRoot) SetListLinkRoot(oldRoot->GetTag() == topTag ? nullptr : up);
      else SetListLinkRoot(root);
      break;
    }
    case kCmdCopy:
      target->Copy();
      break;
    case kCmdPaste:
      if (root != nullptr) {
        Link* pasted = root->Paste();
        // SelectLink searches only childCount rows, so the children are recounted before the
        // pasted link is looked up.
        SetListLinkRoot(root);
        if (pasted != nullptr) {
          pasted->Activate();
          SelectLink(pasted);
        }
      }
      break;
    case kCmdDuplicate:
      if (target == root) MessageBeep(0);
      else target->Duplicate();
      break;
    case kCmdNew: {
      Link* child = target->NewChild(FirstAllowedChildType(target), -1);
      if (child != nullptr) {
        SetListLinkRoot(root);
        child->Activate();
        SelectLink(child);
      }
      break;
    }
    case kCmdEdit:
      target->Edit();
      break;
    default:
      break;
  }
}

void EListLnk::ShowVariable() {
  // A changed name variable is served first and ends the call.
  if (RenameFromVariable()) return;
  auto* note = static_cast<LinkNote*>(ControlVariable(this, kTagLinkNote));
  Link* link = note != nullptr ? AsShownLink(note->node) : nullptr;
  if (link != nullptr) {
    Link* up = ParentLink(link);
    switch (note->code) {
      case kNoteAttached:
        // An attached link is selected under its parent, unless it is of type topTag or has no
        // parent; then it becomes the root itself.
        if (link->GetTag() != topTag && up != nullptr) {
          SetListLinkRoot(up);
          SelectLink(link);
        } else {
          SetListLinkRoot(link);
        }
        break;
      case kNoteGone:
        // If the root is gone, the list climbs to its parent, or is emptied when the root was of
        // type topTag. Otherwise the same root is set again to recount.
        if (link == root) SetListLinkRoot(root->GetTag() == topTag ? nullptr : up);
        else SetListLinkRoot(root);
        break;
      case kNoteCurrent:
        // A link last activated from a header opens as the root, this list's own root gets the
        // header selected, and another link is selected under its parent.
        if (link == gActivatedRoot.Get()) {
          SetListLinkRoot(link);
        } else if (link == root) {
          SelectLink(link);
        } else {
          // Setting the same root again would scroll the list to the top, so it is done only when
          // the parent differs.
          if (up != root) SetListLinkRoot(up);
          SelectLink(link);
        }
        break;
      case kNoteRenamed:
        if (up != root) SetListLinkRoot(up);
        SelectLink(link);
        break;
      default:
        break;
    }
    if (note->code >= kNoteAttached && note->code <= kNoteRenamed) PublishName(link);
  }
  EControl::ShowVariable();
}
