/*
 * Runs two dialogs over one tree of nodes, each with its state in a file-level struct that its
 * window procedure reads and its done callback clears. Browser commands change gBrowser.node or
 * the tree and then refill the controls. The order dialog works on a copy of the children's ids:
 * MoveBlock shifts it, and LinkOrderDone writes it to the tree through ApplyChildOrder, after
 * storing the old order for undo when there is a journal. State must be filled before PanelOpen,
 * because the procedures read it on WM_INITDIALOG.
 */
#include "app/ObjectBrowser.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "app/PanelStack.h"
#include "core/ClassTable.h"
#include "core/ContainmentTable.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/Link.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Text.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Win.h"

namespace {

constexpr int32_t kCreateAtEnd = 268435455;
constexpr int32_t kNoTypesStringId = 48;
constexpr int16_t kTextChildOrder = 57;
constexpr int32_t kMaxOrderedChildren = 512;
constexpr int32_t kOrderRowsShown = 10;

struct BrowserState {
  KeptObject<Link> node;
  HWND window = 0;
};
BrowserState gBrowser;

// The marked rows are kept as one unbroken block, rows first to first + selected - 1 of order:
// first 3 and selected 2 mean rows 3 and 4. With selected 0 there is no block and first may be
// stale.
struct LinkOrderState {
  // Set by the move buttons and handed on by OK as the panel's result, so OK without a move leaves
  // the tree and the undo record alone.
  int32_t changed = 0;
  KeptObject<Link> node;
  int32_t count = 0;
  int32_t first = 0;
  int32_t selected = 0;
  std::vector<uint32_t> order;  // the children's registry ids, in working order
  HWND window = 0;
  bool open = false;
};
LinkOrderState gOrder;

Link* NodeOfId(uint32_t id) { return dynamic_cast<Link*>(static_cast<CObject*>(ObjectFromId(id))); }
uint32_t IdOf(TNode* node) { return IdOfObject(static_cast<CObject*>(node)); }

// "(" + the class's display name + ")", the name of a node that has none.
std::string ClassText(TypeTag tag, int16_t length) {
  char name[64] = {};
  LoadClassDisplayName(tag, name, length);
  return std::string("(") + name + ")";
}

std::string NodeTitle(Link* node) {
  char name[kLinkNameSize] = {};
  node->GetName(name);
  return ClassText(node->GetTag(), 17) + " " + name;
}

std::string ChildText(Link* child) {
  char name[kLinkNameSize] = {};
  child->GetName(name);
  return name[0] != 0 ? std::string(name) : ClassText(child->GetTag(), 18);
}

void Enable(HWND dialog, int32_t item, bool on) {
  const HWND control = GetDlgItem(dialog, item);
  // A disabled control can't handle keys, so the focus moves first to the settings button, which
  // this code does not disable.
  if (!on && GetFocus() == control) SetFocus(GetDlgItem(dialog, kBrowserSettings));
  EnableWindow(control, on ? TRUE : FALSE);
  InvalidateRect(control, nullptr, TRUE);
}

// ---- Link order dialog ----------------------------------------------------------------

std::vector<uint32_t> ChildIds(TNode* node) {
  std::vector<uint32_t> ids;
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) ids.push_back(IdOf(c));
  return ids;
}

// The caller owns the handle; 0 means the allocation failed. Three children give 3 * 4 = 12 bytes,
// from which ChildOrderUndoSwap gets the count back as 12 / 4 = 3.
MemHandle OrderHandle(const std::vector<uint32_t>& ids) {
  MemHandle h = MemNewHandle(static_cast<int32_t>(ids.size() * sizeof(uint32_t)));
  if (h != 0 && !ids.empty()) std::memcpy(MemHandleDref(h), ids.data(), ids.size() * sizeof(uint32_t));
  return h;
}

void PostOrderMemoryError() {
  ErrRecord record{kSevError, 6, 6, 0, nullptr, 0};
  ErrSet(kErrStreamFormat, &record);
}

// Undo and redo alike: the stored order is applied and the order it replaced kept.
void ChildOrderUndoSwap(CObject* target, uint32_t* data, int32_t*) {
  // One handle serves both directions. With B A C in force and A B C stored, undo applies A B C
  // and stores B A C, which redo then applies.
  auto* node = dynamic_cast<TNode*>(target);
  if (node == nullptr || data == nullptr || *data == 0) return;
  // The order in force must be read before ApplyChildOrder replaces it. If memory runs out, the
  // swap stops with the tree and the stored handle untouched.
  MemHandle now = OrderHandle(ChildIds(node));
  if (now == 0) {
    PostOrderMemoryError();
    return;
  }
  const int32_t count = MemHandleSize(*data) / static_cast<int32_t>(sizeof(uint32_t));
  ApplyChildOrder(node, static_cast<const uint32_t*>(MemHandleDref(*data)), count);
  MemHandleRelease(*data);
  *data = now;
  RefreshBrowser(1);
}

void FillOrderButtons(HWND dialog) {
  const bool any = gOrder.selected > 0;
  // A block at the top can't go up, one at the bottom can't go down. With count 5, first 3 and
  // selected 2, 3 + 2 = 5 turns Down and Bottom off while Top and Up stay on.
  const bool up = any && gOrder.first > 0;
  const bool down = any && gOrder.first + gOrder.selected < gOrder.count;
  const int32_t items[4] = {kOrderTop, kOrderUp, kOrderDown, kOrderBottom};
  const bool on[4] = {up, up, down, down};
  for (int32_t i = 0; i < 4; ++i) {
    const HWND control = GetDlgItem(dialog, items[i]);
    // Pressing Top brings the block to row 0 and so disables the very button that may hold the
    // focus; Cancel takes it over.
    if (!on[i] && GetFocus() == control) SetFocus(GetDlgItem(dialog, kOrderCancel));
    EnableWindow(control, on[i] ? TRUE : FALSE);
    InvalidateRect(control, nullptr, TRUE);
  }
}

void FillOrderList(HWND dialog) {
  const HWND list = GetDlgItem(dialog, kOrderList);
  // Read before the reset, which empties the list and loses the scroll position.
  int32_t top = static_cast<int32_t>(SendMessage(list, LB_GETTOPINDEX, 0, 0));
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  for (uint32_t id : gOrder.order) {
    Link* child = NodeOfId(id);
    // A child that no longer resolves still gets an empty row, so row numbers stay equal to
    // indexes in order.
    const std::string text = child != nullptr ? ChildText(child) : std::string();
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // The list scrolls only when the block starts below row top + 9 or ends above top. With top 0,
  // 30 rows and only row 12 marked, top becomes 12 - 9 = 3, which puts row 12 on the tenth line.
  if (gOrder.selected > 0) {
    const int32_t last = gOrder.first + gOrder.selected - 1;
    SendMessage(list, LB_SELITEMRANGE, TRUE, static_cast<LPARAM>((last << 16) | gOrder.first));
    // The block stays in view, ten rows assumed.
    if (gOrder.first > top + kOrderRowsShown - 1)
      top = last == gOrder.count - 1 ? gOrder.count - kOrderRowsShown : gOrder.first - (kOrderRowsShown - 1);
    else if (last < top)
      top = gOrder.first == 0 ? 0 : last;
  }
  SendMessage(list, LB_SETTOPINDEX, static_cast<WPARAM>(top < 0 ? 0 : top), 0);
}

// Steps the neighbouring row over the block, so the block keeps its inner order, and each loop
// stops at the edge however large the distance. For A B C D with B C marked (first 1, selected 2)
// and by -1, A is taken out and put back at 1 - 1 + 2 = 2, giving B C A D with first 0.
void MoveBlock(int32_t by) {
  for (; by < 0 && gOrder.first > 0; ++by) {
    const uint32_t above = gOrder.order[static_cast<size_t>(gOrder.first - 1)];
    gOrder.order.erase(gOrder.order.begin() + gOrder.first - 1);
    gOrder.order.insert(gOrder.order.begin() + gOrder.first - 1 + gOrder.selected, above);
    --gOrder.first;
  }
  for (; by > 0 && gOrder.first + gOrder.selected < gOrder.count; --by) {
    const size_t below = static_cast<size_t>(gOrder.first + gOrder.selected);
    const uint32_t moved = gOrder.order[below];
    gOrder.order.erase(gOrder.order.begin() + static_cast<std::ptrdiff_t>(below));
    gOrder.order.insert(gOrder.order.begin() + gOrder.first, moved);
    ++gOrder.first;
  }
}

void LinkOrderDone(int32_t, int32_t result) {
  Link* node = gOrder.node;
  if (result != 0 && node != nullptr) {
    if (Journal* journal = CurrentJournal(); journal != nullptr) {
      // The undo copy has to be taken before ApplyChildOrder below. If it can't be allocated, an
      // error is posted and the new order is still applied, without an undo step.
      MemHandle before = OrderHandle(ChildIds(node));
      if (before == 0)
        PostOrderMemoryError();
      else
        RecordUndoStep(journal, node, before, ChildOrderUndoSwap, ChildOrderUndoSwap, nullptr, kTextChildOrder, 2,
                       0);
    }
    ApplyChildOrder(node, gOrder.order.data(), static_cast<int32_t>(gOrder.order.size()));
    if (GetEditUI() != 0) SetTemplateDirty(node, 1);
    RefreshBrowser(1);
  }
  gOrder = LinkOrderState{};
}

LRESULT LinkOrderProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      if (Link* node = gOrder.node; node != nullptr) {
        const std::string title = NodeTitle(node);
        SetDlgItemText(dialog, kOrderTitle, title.c_str());
      }
      FillOrderList(dialog);
      FillOrderButtons(dialog);
      return TRUE;
    }
    case WM_COMMAND: {
      const int32_t item = LOWORD(wParam);
      if (item == kOrderList && HIWORD(wParam) == LBN_SELCHANGE) {
        const HWND list = GetDlgItem(dialog, kOrderList);
        gOrder.selected = static_cast<int32_t>(SendMessage(list, LB_GETSELCOUNT, 0, 0));
        if (gOrder.selected > 0) {
          int32_t first = 0;
          SendMessage(list, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(&first));
          gOrder.first = first;
        }
        FillOrderButtons(dialog);
        return TRUE;
      }
      if (item >= kOrderTop && item <= kOrderBottom) {
        gOrder.changed = 1;
        // Indexed by button, so kOrderTop to kOrderBottom must stay consecutive. With count 6,
        // first 2 and selected 1 the distances are -2, -1, 1 and 3, the last being the number of
        // rows below the block.
        const int32_t by[4] = {-gOrder.first, -1, 1, gOrder.count - gOrder.first - gOrder.selected};
        MoveBlock(by[item - kOrderTop]);
        FillOrderList(dialog);
        FillOrderButtons(dialog);
        return TRUE;
      }
      if (item == kOrderOk) {
        PanelClose(dialog, gOrder.changed);
        return TRUE;
      }
      if (item == kOrderCancel || item == IDCANCEL) {
        PanelClose(dialog, 0);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// ---- Object browser -------------------------------------------------------------------

void FillTitle(HWND dialog, Link* node) {
  const std::string title = NodeTitle(node);
  SetDlgItemText(dialog, kBrowserTitle, title.c_str());
}

void FillTypes(HWND dialog, Link* node) {
  const HWND types = GetDlgItem(dialog, kBrowserTypes);
  SendMessage(types, CB_RESETCONTENT, 0, 0);
  int32_t count = 0;
  for (uint16_t n = 0;; ++n) {
    const TypeTag tag = NthAllowedChildType(node, n);
    if (tag == kTagEnd) break;
    const std::string text = ClassText(tag, 18);
    // The tag is attached at the index CB_ADDSTRING answers, so Create finds the right type even
    // if the combo box sorts its rows.
    const LRESULT at = SendMessage(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessage(types, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(tag));
    ++count;
  }
  // The placeholder row carries no tag, so count stays 0 and Create is switched off while it
  // shows.
  if (count == 0) {
    char none[256] = {};
    UtlLoadString(kNoTypesStringId, none, sizeof none);
    SendMessage(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none));
  }
  SendMessage(types, CB_SETCURSEL, 0, 0);
  Enable(dialog, kBrowserCreate, count > 0);
}

void FillChildren(HWND dialog, Link* node, TNode* select) {
  const bool children = IsNodeLink(node->firstChild);
  Enable(dialog, kBrowserOpen, children);
  Enable(dialog, kBrowserOrder, children);
  Enable(dialog, kBrowserParent, node->parent != nullptr);
  const HWND list = GetDlgItem(dialog, kBrowserChildren);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  int32_t chosen = 0;
  int32_t index = 0;
  // Each child gets a row, an empty one if it is not a Link, because SelectedChild turns the row
  // number back into a child position, row 0 being child 1.
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next, ++index) {
    auto* child = dynamic_cast<Link*>(c);
    const std::string text = child != nullptr ? ChildText(child) : std::string();
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (c == select) chosen = index;
  }
  if (children) SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

void FillAll(HWND dialog, TNode* select = nullptr) {
  Link* node = gBrowser.node;
  if (node == nullptr) return;
  FillTitle(dialog, node);
  FillTypes(dialog, node);
  FillChildren(dialog, node, select);
}

Link* SelectedChild(HWND dialog) {
  Link* node = gBrowser.node;
  const LRESULT at = SendDlgItemMessage(dialog, kBrowserChildren, LB_GETCURSEL, 0, 0);
  if (node == nullptr || at < 0) return nullptr;
  return dynamic_cast<Link*>(GetNthChild(node, static_cast<int32_t>(at) + 1));
}

// After a cut or a removal the parent becomes current; without one the browser ends.
void LeaveNode(HWND dialog, Link* parent) {
  if (parent == nullptr) {
    PanelClose(dialog, 0);
    return;
  }
  gBrowser.node = parent;
  FillAll(dialog);
}

void BrowserCommand(HWND dialog, int32_t item, int32_t code) {
  Link* node = gBrowser.node;
  if (node == nullptr) return;
  switch (item) {
    case kBrowserSettings:
      node->Edit();
      break;
    case kBrowserCreate: {
      const HWND types = GetDlgItem(dialog, kBrowserTypes);
      const LRESULT at = SendMessage(types, CB_GETCURSEL, 0, 0);
      if (at < 0) break;
      const auto tag = static_cast<TypeTag>(SendMessage(types, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
      Link* made = node->NewChild(tag, kCreateAtEnd);
      // BrowserDone clears gBrowser.window, so a browser closed during NewChild is not touched
      // again. A null result just marks the first row.
      if (gBrowser.window != 0) {
        SetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        FillChildren(dialog, node, made);
      }
      break;
    }
    case kBrowserChildren:
      // Other notifications, such as a changed selection, end here; a double-click goes on as if
      // Open had been pressed.
      if (code != LBN_DBLCLK) return;
      [[fallthrough]];
    case kBrowserOpen:
      if (Link* child = SelectedChild(dialog); child != nullptr) {
        gBrowser.node = child;
        FillAll(dialog);
      }
      break;
    case kBrowserParent:
      if (auto* parent = dynamic_cast<Link*>(node->parent); parent != nullptr) {
        gBrowser.node = parent;
        // Passing the node just left marks it in the parent's list, so Open leads straight back
        // down.
        FillAll(dialog, node);
      }
      break;
    case kBrowserOrder:
      ShowLinkOrderDialog(node);
      break;
    case kBrowserReopen:
      if (auto* t = dynamic_cast<LnkTmplt*>(node); t != nullptr) t->Reopen();
      break;
    case kBrowserClose:
    case IDCANCEL:
      PanelClose(dialog, 0);
      return;
    default:
      return;
  }
  if (gBrowser.window != 0) {
    InvalidateRect(GetDlgItem(dialog, kBrowserTypes), nullptr, TRUE);
    InvalidateRect(GetDlgItem(dialog, kBrowserChildren), nullptr, TRUE);
  }
}

// The entries the browser adds to its system menu: cut, copy, paste, remove.
bool BrowserSysCommand(HWND dialog, int32_t command) {
  Link* node = gBrowser.node;
  // Other system commands, such as moving the window, must answer false so that the dialog's
  // default handling gets them.
  if (node == nullptr || command < 45 || command > 48) return false;
  if (command == 46) {
    node->Copy();
    return true;
  }
  if (command == 47) {
    node->Paste();
    FillChildren(dialog, node, nullptr);
    return true;
  }
  if (GetActiveLink() == node) node->Deactivate();
  // The parent must be read before Cut or Remove, after which the node may no longer be linked to
  // it.
  auto* parent = dynamic_cast<Link*>(node->parent);
  if (command == 45)
    node->Cut();
  else
    node->Remove();
  LeaveNode(dialog, parent);
  return true;
}

LRESULT BrowserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      gBrowser.window = dialog;
      // GetSystemMenu with FALSE gives this window its own copy of the menu, so the added entries
      // appear nowhere else.
      if (const HMENU system = GetSystemMenu(dialog, FALSE); system != 0) {
        AppendMenu(system, MF_SEPARATOR, 0, nullptr);
        const int32_t entries[4][2] = {{45, 58}, {46, 59}, {47, 61}, {48, 62}};
        for (const auto& e : entries) {
          char text[256] = {};
          UtlLoadString(e[1], text, sizeof text);
          AppendMenu(system, MF_STRING, static_cast<UINT_PTR>(e[0]), text);
        }
      }
      FillAll(dialog);
      SetModalParent("Browser", dialog);
      return TRUE;
    }
    case WM_COMMAND:
      BrowserCommand(dialog, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_SYSCOMMAND:
      return BrowserSysCommand(dialog, static_cast<int32_t>(wParam)) ? TRUE : FALSE;
    case WM_INITMENU: {
      Link* node = gBrowser.node;
      const TypeTag held = ClipboardContentTag();
      // Worked out each time the menu opens, since both the clipboard and the current node can
      // change while the browser is up.
      const bool canPaste = node != nullptr && held != kTagEnd && CanContainType(node, held);
      EnableMenuItem(static_cast<HMENU>(wParam), 47, MF_BYCOMMAND | (canPaste ? MF_ENABLED : MF_GRAYED));
      return TRUE;
    }
    case kBrowserRefreshMessage:
      if (Link* node = gBrowser.node; node != nullptr) {
        if (wParam == 0) {
          FillTitle(dialog, node);
          FillTypes(dialog, node);
        } else {
          FillChildren(dialog, node, nullptr);
        }
      }
      (void)lParam;
      return TRUE;
    default:
      return FALSE;
  }
}

void BrowserDone(int32_t, int32_t) {
  Link* node = gBrowser.node;
  // Closing makes the node last shown the active link, after deactivating the previous one; if it
  // is already active, nothing is switched.
  if (node != nullptr && GetActiveLink() != node) {
    if (Link* active = GetActiveLink(); active != nullptr) active->Deactivate();
    node->Activate();
  }
  gBrowser = BrowserState{};
}

}  // namespace

void OpenBrowser() {
  Link* node = GetActiveLink();
  if (node == nullptr || gBrowser.window != 0) return;
  gBrowser.node = node;
  if (PanelOpen("DLGBRW", BrowserProc, 0, BrowserDone) == 0) {
    gBrowser = BrowserState{};
    MessageBeep(MB_OK);
  }
}

void RefreshBrowser(int32_t code) {
  if (gBrowser.window != 0) SendMessage(gBrowser.window, kBrowserRefreshMessage, static_cast<WPARAM>(code), 0);
}

HWND GetBrowserWindow() { return gBrowser.window; }
Link* GetBrowserNode() { return gBrowser.node; }

void ShowLinkOrderDialog(Link* node) {
  const int32_t count = node != nullptr ? CountNodeChildren(node) : 0;
  if (gOrder.open || count <= 1 || count >= kMaxOrderedChildren) {
    MessageBeep(MB_OK);
    return;
  }
  gOrder = LinkOrderState{};
  gOrder.node = node;
  gOrder.count = count;
  gOrder.order = ChildIds(node);
  gOrder.open = true;
  gOrder.window = PanelOpen("DLGORD", LinkOrderProc, 0, LinkOrderDone);
  if (gOrder.window == 0) {
    // Result 0 applies nothing and only clears the state, above all open, which would otherwise
    // block later calls.
    LinkOrderDone(0, 0);
    MessageBeep(MB_OK);
  }
}

HWND GetLinkOrderWindow() { return gOrder.window; }

bool ApplyChildOrder(TNode* node, const uint32_t* ids, int32_t count) {
  // The checks all come before the first link is changed, so false means the tree is as it was.
  // Equal count, own children and no repeats together make the ids a full permutation, so no child
  // can drop out of the chain.
  if (node == nullptr || ids == nullptr || count != CountNodeChildren(node)) return false;
  std::vector<TNode*> children;
  for (int32_t i = 0; i < count; ++i) {
    auto* child = dynamic_cast<TNode*>(static_cast<CObject*>(ObjectFromId(ids[i])));
    // Only the node's own children, each once.
    if (child == nullptr || child->parent != node) return false;
    for (TNode* seen : children)
      if (seen == child) return false;
    children.push_back(child);
  }
  // For the ids of C, A, B, firstChild becomes C; C gets prev null and next A, A gets C and B, B
  // gets A and null.
  node->firstChild = count > 0 ? children[0] : nullptr;
  for (int32_t i = 0; i < count; ++i) {
    children[static_cast<size_t>(i)]->prev = i > 0 ? children[static_cast<size_t>(i - 1)] : nullptr;
    children[static_cast<size_t>(i)]->next = i + 1 < count ? children[static_cast<size_t>(i + 1)] : nullptr;
  }
  return true;
}
