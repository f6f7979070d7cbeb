/*
 * Resizes, aligns, centres or spreads the selected elements relative to the highlighted one, and
 * runs the panel that sets the edit grid. DoLayoutCommand collects the templates with their old
 * bounds, measures their live windows on the screen, changes the template bounds through
 * ApplyBounds and then hands the old bounds to the journal. LayoutUndoSwap later exchanges them
 * with the present ones. The grid panel keeps its state in gGrid from ShowEditGridDialog through
 * GridProc until GridDone applies the result and clears it.
 */
#include "app/LayoutCommands.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/EWindow.h"
#include "app/Item.h"
#include "app/PanelStack.h"
#include "app/TemplateDialogs.h"
#include "app/WndTmplt.h"
#include "core/Change.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Dialog.h"
#include "platform/win/Win.h"

namespace {

constexpr int16_t kLayoutUndoText = 72;

// One element taking part in a command, with the bounds it had beforehand. Entry 0 is the
// highlighted element that serves as the reference.
struct Entry {
  LnkTmplt* tmplt;
  int32_t bounds[4];
};

// The undo record: a count, then per entry the template's registry id and bounds.
struct StoredEntry {
  uint32_t id;
  int32_t bounds[4];
};

// ScreenRect fills in inclusive corners, so an area only one pixel wide or high counts as empty
// too.
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
};

// The element's client area in screen coordinates, empty without a live element.
Rect ScreenRect(LnkTmplt* t) {
  Rect r;
  if (AsWndTmplt(t) == nullptr && AsItem(t) == nullptr) return r;
  // Only the first live instance is measured, even if the template has more.
  auto* element = dynamic_cast<EWindow*>(t->GetFirstInstance());
  if (element == nullptr || element->window == 0) return r;
  RECT client{};
  GetClientRect(element->window, &client);
  POINT a{client.left, client.top}, b{client.right - 1, client.bottom - 1};
  ClientToScreen(element->window, &a);
  ClientToScreen(element->window, &b);
  return Rect{a.x, a.y, b.x, b.y};
}

// New bounds for a template, its live elements following.
void ApplyBounds(LnkTmplt* t, const int32_t* bounds) {
  if (WndTmplt* w = AsWndTmplt(t); w != nullptr) {
    // Equal bounds return early, so the template is not marked dirty and its windows are not
    // reopened for nothing.
    if (std::memcmp(w->bounds, bounds, sizeof w->bounds) == 0) return;
    std::memcpy(w->bounds, bounds, sizeof w->bounds);
    SetTemplateDirty(w, 1);
    if (w->liveWindows != nullptr) w->Reopen();
    return;
  }
  t->SetBounds(bounds, 0, 1);
}

void Move(LnkTmplt* t, int32_t dx, int32_t dy) {
  int32_t b[4];
  t->GetBounds(b);
  // Callers measure on the screen and pass only a distance, so the template's bounds may have a
  // different origin from the screen.
  const int32_t moved[4] = {b[0] + dx, b[1] + dy, b[2] + dx, b[3] + dy};
  ApplyBounds(t, moved);
}

// Serves undo and redo alike: the present bounds are read, the stored ones applied, and the
// present ones written back into the record, so the next call reverses this one.
void LayoutUndoSwap(CObject*, uint32_t* data, int32_t*) {
  if (data == nullptr || *data == 0) return;
  auto* bytes = static_cast<uint8_t*>(MemHandleDref(*data));
  if (bytes == nullptr) return;
  int32_t count = 0;
  std::memcpy(&count, bytes, sizeof count);
  for (int32_t i = 0; i < count; ++i) {
    StoredEntry e;
    std::memcpy(&e, bytes + sizeof count + i * sizeof e, sizeof e);
    auto* t = dynamic_cast<LnkTmplt*>(static_cast<CObject*>(ObjectFromId(e.id)));
    // A template that can no longer be found by its id is skipped, and its stored bounds stay as
    // they are.
    if (t == nullptr) continue;
    int32_t now[4];
    t->GetBounds(now);
    ApplyBounds(t, e.bounds);
    std::memcpy(e.bounds, now, sizeof now);
    std::memcpy(bytes + sizeof count + i * sizeof e, &e, sizeof e);
  }
}

// One spread of the collected items along an axis (0 across, 1 down).
void Distribute(std::vector<Entry>& entries, int axis, const Rect& reference) {
  struct Span {
    LnkTmplt* tmplt;
    int16_t low, high;
  };
  std::vector<Span> spans;
  int16_t sum = 0;
  for (const Entry& e : entries) {
    if (AsItem(e.tmplt) == nullptr) continue;
    const Rect s = ScreenRect(e.tmplt);
    if (s.Empty()) continue;
    const auto low = static_cast<int16_t>(axis == 0 ? s.left : s.top);
    const auto high = static_cast<int16_t>(axis == 0 ? s.right : s.bottom);
    spans.push_back({e.tmplt, low, high});
    sum = static_cast<int16_t>(sum + (high - low));
  }
  // Sorting by the near edge keeps the items in their present sequence on the screen; items with
  // equal edges stay in the order they were collected.
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.low < b.low; });
  const auto n = static_cast<int16_t>(spans.size());
  auto place = [axis](const Span& s, int16_t position) {
    const int32_t d = position - s.low;
    Move(s.tmplt, axis == 0 ? d : 0, axis == 0 ? 0 : d);
  };
  const bool panel = AsWndTmplt(entries[0].tmplt) != nullptr && !reference.Empty();
  if (panel && n >= 1) {
    const auto span = static_cast<int16_t>(axis == 0 ? reference.right - reference.left : reference.bottom - reference.top);
    // With a panel as reference, the gaps at both ends count too. A panel from 0 to 200 and three
    // items of 40 give (200 - 120) / 4 = 20, so the items go to 20, 80 and 140.
    const auto gap = static_cast<int16_t>((span - sum) / (n + 1));
    auto position = static_cast<int16_t>((axis == 0 ? reference.left : reference.top) + gap);
    for (const Span& s : spans) {
      place(s, position);
      position = static_cast<int16_t>(position + (s.high - s.low) + gap);
    }
  } else if (n >= 3) {
    int16_t inner = 0;
    // Without a panel the two outermost items stay put and only the inner ones move. Items at 0 to
    // 20, 30 to 50 and 100 to 120 give a gap of (80 - 20) / 2 = 30, so the middle one goes to 50.
    for (int16_t i = 1; i < n - 1; ++i) inner = static_cast<int16_t>(inner + (spans[i].high - spans[i].low));
    const auto span = static_cast<int16_t>(spans[n - 1].low - spans[0].high);
    const auto gap = static_cast<int16_t>((span - inner) / (n - 1));
    auto position = static_cast<int16_t>(spans[0].high + gap);
    for (int16_t i = 1; i < n - 1; ++i) {
      place(spans[i], position);
      position = static_cast<int16_t>(position + (spans[i].high - spans[i].low) + gap);
    }
  }
}

}  // namespace

void DoLayoutCommand(int32_t command) {
  EWindow* hilited = GetHilitedElement();
  if (GetEditUI() == 0 || hilited == nullptr || GetEditSelectionCount() < 1) return;
  if (command < 93 || command > 101) return;
  std::vector<Entry> entries;
  entries.push_back({hilited->tmplt, {}});
  for (int32_t i = 0; i < GetEditSelectionCount(); ++i)
    if (EWindow* e = GetEditSelectionAt(i); e != nullptr) entries.push_back({e->tmplt, {}});
  if (entries[0].tmplt == nullptr) return;
  // The bounds are taken before anything moves: they are the base for the new sizes as well as the
  // content of the undo record.
  for (Entry& e : entries)
    if (e.tmplt != nullptr) e.tmplt->GetBounds(e.bounds);
  const Rect reference = ScreenRect(entries[0].tmplt);
  const size_t count = entries.size();
  if (command == 93) {
    const auto width = static_cast<int16_t>(reference.right - reference.left);
    const auto height = static_cast<int16_t>(reference.bottom - reference.top);
    if (width >= 1 && height >= 1) {
      for (size_t i = 1; i < count; ++i) {
        if (entries[i].tmplt == nullptr) continue;
        const int32_t* b = entries[i].bounds;
        const int32_t sized[4] = {b[0], b[1], b[0] + width, b[1] + height};
        ApplyBounds(entries[i].tmplt, sized);
      }
    }
  } else if (command <= 99) {
    if (reference.Empty() || (command <= 97 && count < 2)) return;
    for (size_t i = 1; i < count; ++i) {
      LnkTmplt* t = entries[i].tmplt;
      if (t == nullptr || AsItem(t) == nullptr) continue;
      const Rect s = ScreenRect(t);
      if (s.Empty()) continue;
      switch (command) {
        case 94: Move(t, reference.left - s.left, 0); break;
        case 95: Move(t, reference.right - s.right, 0); break;
        case 96: Move(t, 0, reference.top - s.top); break;
        case 97: Move(t, 0, reference.bottom - s.bottom); break;
        case 98:
          // The item's half width is subtracted from the reference's middle. A reference from 100
          // to 200 and an item from 20 to 60 give 100 + 50 - 20 - 20 = 110, which puts the item at
          // 130 to 170.
          Move(t, reference.left + (reference.right - reference.left) / 2 + (s.left - s.right) / 2 - s.left, 0);
          break;
        default:
          Move(t, 0, reference.top + (reference.bottom - reference.top) / 2 + (s.top - s.bottom) / 2 - s.top);
          break;
      }
    }
  } else {
    Distribute(entries, command == 100 ? 0 : 1, reference);
  }
  // The bounds before the step, for undo and redo alike.
  Journal* journal = CurrentJournal();
  if (journal == nullptr) return;
  const int32_t n = static_cast<int32_t>(count);
  const MemHandle h = MemNewHandle(static_cast<int32_t>(sizeof n + count * sizeof(StoredEntry)));
  if (h == 0) return;
  auto* bytes = static_cast<uint8_t*>(MemHandleDref(h));
  std::memcpy(bytes, &n, sizeof n);
  for (size_t i = 0; i < count; ++i) {
    // Ids go into the record instead of pointers, so LayoutUndoSwap can tell whether a template
    // still exists; a null template is stored as id 0.
    StoredEntry e{entries[i].tmplt != nullptr ? RegisterObject(entries[i].tmplt) : 0, {}};
    std::memcpy(e.bounds, entries[i].bounds, sizeof e.bounds);
    std::memcpy(bytes + sizeof n + i * sizeof e, &e, sizeof e);
  }
  RecordUndoStep(journal, entries[0].tmplt, h, LayoutUndoSwap, LayoutUndoSwap, nullptr, kLayoutUndoText, 2, 0);
}

namespace {

// State of the single grid panel; the open flag is what keeps a second one from being started.
struct GridDialog {
  int32_t changed = 0;
  int16_t x = 4, y = 4;
  HWND window = 0;
  bool open = false;
};
GridDialog gGrid;

LRESULT GridProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      gGrid.window = dialog;
      SetDlgItemInt(dialog, 630, static_cast<UINT>(gGrid.x), TRUE);
      SetDlgItemInt(dialog, 631, static_cast<UINT>(gGrid.y), TRUE);
      SetDlgItemInt(dialog, 632, 0, TRUE);
      SetDlgItemInt(dialog, 633, 0, TRUE);
      for (const int32_t control : {630, 631}) SendDlgItemMessage(dialog, control, EM_LIMITTEXT, 5, 0);
      // Filling the edit fields can itself raise EN_UPDATE, so the flag is cleared last; otherwise
      // an untouched panel would look edited.
      gGrid.changed = 0;
      return TRUE;
    case WM_COMMAND: {
      const int32_t control = LOWORD(wParam);
      const int32_t code = HIWORD(wParam);
      if (code == EN_UPDATE && (control == 630 || control == 631)) {
        gGrid.changed = 1;
      } else if (control == 634) {
        // An untouched panel closes with result 0, and GridDone then leaves the grid alone.
        if (gGrid.changed == 0) {
          PanelClose(dialog, 0);
          return TRUE;
        }
        int32_t x = 0, y = 0;
        // A value outside 1 to 256 keeps the panel open and the old steps in place. Both steps are
        // checked before either is stored.
        if (GetDialogInt(dialog, 630, 1, 256, &x) == 0 || GetDialogInt(dialog, 631, 1, 256, &y) == 0) return TRUE;
        gGrid.x = static_cast<int16_t>(x);
        gGrid.y = static_cast<int16_t>(y);
        PanelClose(dialog, 1);
      } else if (control == 635 || control == IDCANCEL) {
        PanelClose(dialog, 0);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void GridDone(int32_t, int32_t result) {
  // The steps have to be used before the next line resets the state and allows the panel to be
  // opened again.
  if (result != 0 && gGrid.x > 0 && gGrid.y > 0) SetEditGrid(gGrid.x, gGrid.y);
  gGrid = GridDialog{};
}

}  // namespace

void ShowEditGridDialog() {
  if (gGrid.open) return;
  gGrid = GridDialog{};
  GetEditGrid(&gGrid.x, &gGrid.y);
  // Set before PanelOpen, after the reset that would clear it; a failed open resets the state once
  // more.
  gGrid.open = true;
  if (PanelOpen("DLGGRD", GridProc, 0, GridDone) == 0) {
    gGrid = GridDialog{};
    MessageBeep(MB_OK);
  }
}

HWND GetEditGridDialogWindow() { return gGrid.open ? gGrid.window : 0; }
