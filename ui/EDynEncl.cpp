/*
 * Turns the entries of a bound MVAR set into rows of items and keeps values flowing both ways.
 * ShowVariable reads the scroll position and the set; ShowVarSet then either refreshes values or
 * rebuilds the rows, and LayoutDynRows opens those that fit. An edit lands in setCopy, the row's
 * watcher calls StoreDynRowValue, and that copies the value into the bound set. The row variables
 * lie directly in the locked memory of setCopy, so the rows have to be removed before that copy is
 * unlocked or released.
 */
#include "ui/EDynEncl.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/EPanel.h"
#include "app/Item.h"
#include "app/Menu.h"
#include "core/GlobVars.h"
#include "core/Link.h"
#include "core/LnkTmplt.h"
#include "core/Notify.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/VarSet.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "ui/EUser.h"
#include "ui/ItemHook.h"

namespace {

// Entries with this bit in their flags get no row, so a row number and its index in the set can
// differ.
constexpr int16_t kHiddenFlag = 0x2;

// Item kinds of the row controls.
constexpr int32_t kKindStatic = 3, kKindEdit = 4, kKindReal = 11, kKindCombo = 13, kKindColor = 15,
                  kKindFraction = 16, kKindTexMap = 27;

struct RowKind {
  TypeTag type;
  int32_t kind;
  TypeTag variable;
  int32_t beside;
};
// Maps an entry's tag to the item kind, the type of shared variable and the label position. An
// entry whose tag is not listed gets no row.
constexpr RowKind kRowKinds[] = {
    {MakeTag("COLR"), kKindColor, MakeTag("COLR"), 1},   {MakeTag("FRCT"), kKindFraction, MakeTag("REAL"), 0},
    {MakeTag("MMAP"), kKindTexMap, MakeTag("MMAP"), 1},  {MakeTag("ORDL"), kKindCombo, MakeTag("LONG"), 1},
    {MakeTag("REAL"), kKindReal, MakeTag("REAL"), 1},    {MakeTag("TEXT"), kKindEdit, MakeTag("STRN"), 0},
};

const RowKind* FindRowKind(TypeTag type) {
  for (const RowKind& k : kRowKinds)
    if (k.type == type) return &k;
  return nullptr;
}

Notify* Table() { return static_cast<Notify*>(GetNotify()); }

// Copies the bytes out because an entry's address need not be aligned for a direct int32_t read.
int32_t ReadLong(const uint8_t* at) {
  int32_t v;
  std::memcpy(&v, at, 4);
  return v;
}
int16_t ReadShort(const uint8_t* at) {
  int16_t v;
  std::memcpy(&v, at, 2);
  return v;
}
// Does no range check; index has to be below the set's count.
uint8_t* Entry(uint8_t* set, int32_t index) { return set + kMVarHeaderBytes + index * kMVarEntryBytes; }

// Tells the enclosure which row variable changed.
class DynWatcher : public Link {
 public:
  void NoteChanged(int16_t subscription) override {
    if (auto* owner = static_cast<EDynEncl*>(ObjectFromId(ownerId)); owner != nullptr && ValidObjectPtr(owner))
      owner->StoreDynRowValue(subscription);
  }
  // An id rather than a pointer, so that a notice arriving after the enclosure has gone can be
  // dropped.
  ObjectId ownerId = 0;
};

void SetItemBounds(Item* item, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const int32_t b[4] = {left, top, right, bottom};
  item->SetBounds(b, 0, 1);
}

Item* NewRowItem(Item* parent, int32_t kind, const char* caption) {
  auto* item = static_cast<Item*>(NewItem());
  if (item == nullptr) return nullptr;
  SetItemKind(item, kind);
  item->SetCaption(caption);
  item->Attach(parent, kAttachLast);
  return item;
}

// One menu item per word of the choice text, for a combo box.
void AddChoices(Item* control, const char* text) {
  auto* menu = AsMenu(NewMenu());
  if (menu == nullptr) return;
  menu->Attach(control, kAttachLast);
  std::string word;
  for (const char* p = text;; ++p) {
    // Any run of blanks ends one word, and empty words are skipped, so "Low  High" gives two
    // entries. The ending zero closes the last word too, and the text has to have one.
    if (*p == 0 || *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
      if (!word.empty()) {
        if (MenuItem* entry = AsMenuItem(NewMenuItem())) {
          entry->SetCaption(word.c_str());
          entry->Attach(menu, kAttachLast);
        }
      }
      word.clear();
      if (*p == 0) break;
    } else {
      word += *p;
    }
  }
}

HWND EditWindowOf(const DynRow& row) {
  EWindow* element = row.control != nullptr ? row.control->liveElements : nullptr;
  if (element == nullptr) return 0;
  // The focus and selection of a FRCT row belong to the window of the element's first child, not
  // to the control's own window.
  if (row.type == MakeTag("FRCT")) {
    TNode* child = element->firstChild;
    return IsNodeLink(child) && IsElementObject(child) ? static_cast<EWindow*>(child)->window : 0;
  }
  return element->window;
}

}  // namespace

TypeTag EDynEncl::GetTag() const { return kTagEDynEncl; }

void EDynEncl::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  rowCount = firstRow = 0;
  // A negative maxFirstRow means the scroll range is unknown; the next layout works it out and
  // publishes it.
  maxFirstRow = -1;
  for (DynRow& r : rows) r = DynRow{};
  const TEXTMETRIC tm = InterfaceFontMetrics();
  fontHeight = static_cast<int16_t>(tm.tmHeight);
  fontWidth = static_cast<int16_t>(tm.tmAveCharWidth);
  fontLeading = static_cast<int16_t>(tm.tmExternalLeading);
  background = EnclosBackgroundFor(parentInstance);
  auto* watch = CObject::New<DynWatcher>();
  if (watch != nullptr) watch->ownerId = RegisterObject(this);
  watcher = watch;
  char caption[kLinkNameSize] = "";
  item->GetCaption(caption);
  if (!BuildPaintedControl(this, item, parentInstance, previous, WS_EX_LEFT, caption, WS_CHILD | WS_CLIPSIBLINGS))
    return;
  // The generated items hang below a copy of the item whose element is this one.
  rowParent = AsItem(item->Clone());
  if (rowParent != nullptr) rowParent->liveElements = this;
  char name[kLinkNameSize] = "";
  GetInterpName(item, name);
  // A scroll hook the item already has is shared; otherwise one is made under the item's name with
  // "Vert" added. An item without a name gets none, and vertHook keeps its value.
  if (GetItemVertHook(AsItem(item)) >= 0)
    vertHook = GetItemVertHook(AsItem(item));
  else if (AsItem(item) != nullptr && name[0] != 0)
    vertHook = HookUpItemAsAdditional(AsItem(item), (std::string(name) + "Vert").c_str(), MakeTag("SCRL"));
  // Comes last because adding rows needs rowParent, the font sizes and the watcher.
  ShowVariable();
}

void EDynEncl::Delete() {
  RunControlWord(this, kItemDispose);
  if (window != 0) ShowWindow(window, SW_HIDE);
  // Rows go while the set copy, the watcher and rowParent still exist, since removing a row
  // unhooks the watcher and drops a variable that lies in the copy.
  RemoveAllRows();
  if (setCopy != 0) {
    MemHandleUnlock(setCopy);
    ReleaseMVar(setCopy);
  }
  setCopy = 0;
  setData = nullptr;
  // A hook equal to the item's own is not this enclosure's to undo, so it is forgotten here
  // instead of being unhooked below.
  if (vertHook == GetItemVertHook(AsItem(tmplt))) vertHook = -1;
  if (Notify* notify = Table(); notify != nullptr && vertHook >= 0) UnhookNote(notify, vertHook);
  vertHook = -1;
  if (rowParent != nullptr) {
    // The copy's link to this enclosure is cut before its tree is deleted, so the deletion does
    // not find this element through it.
    rowParent->liveElements = nullptr;
    rowParent->DeleteTree();
    rowParent = nullptr;
  }
  if (watcher != nullptr) watcher->Delete();
  watcher = nullptr;
  ControlTeardown();
}

void EDynEncl::ShowVariable() {
  Notify* notify = Table();
  if (notify == nullptr) return;
  if (vertHook >= 0 && GetNoteType(notify, vertHook) == MakeTag("SCRL")) {
    int32_t position = firstRow;
    {
      ScrollVariableLock lock(vertHook);
      if (lock.get() != nullptr) position = lock.get()->position;
    }
    // Scrolling waits until a layout has set the range. The position is taken as it comes, because
    // LayoutDynRows clamps it.
    if (maxFirstRow >= 0 && position != firstRow) {
      firstRow = static_cast<int16_t>(position);
      int32_t focus = 0, start = 0, end = 0;
      // Closing hands over the focused row and its selection, which the layout puts back if that
      // row is still visible.
      CloseDynRows(&focus, &start, &end);
      LayoutDynRows(focus, start, end);
    }
  }
  if (const auto* set = static_cast<const MemHandle*>(ControlVariable(this, MakeTag("MVAR")))) ShowVarSet(*set);
}

void EDynEncl::RemoveAllRows() {
  for (int32_t r = rowCount - 1; r >= 0; --r) RemoveDynRow(r);
  rowCount = 0;
  firstRow = 0;
  maxFirstRow = -1;
}

// Chooses between refreshing and rebuilding. The shape is the same when the count, the set name
// and each entry's tag agree; then just the changed values are copied, so open controls and the
// focus stay as they are. A null or invalid set clears the rows.
void EDynEncl::ShowVarSet(MemHandle set) {
  auto* data = set != 0 && MemHandleValid(set) ? static_cast<uint8_t*>(MemHandleDref(set)) : nullptr;
  if (data == nullptr) {
    RemoveAllRows();
    return;
  }
  const int32_t count = CountMVar(set);
  bool same = setData != nullptr && ReadLong(setData + kMVarCountAt) == count &&
              std::memcmp(setData + kMVarSetNameAt, data + kMVarSetNameAt, kMVarTextBytes) == 0;
  for (int32_t i = 0; same && i < count; ++i)
    same = ReadLong(Entry(setData, i) + kMVarTagAt) == ReadLong(Entry(data, i) + kMVarTagAt);
  if (same) {
    // Only the values: each row shows its new value.
    for (int32_t r = 0; r < rowCount; ++r) {
      uint8_t* mine = Entry(setData, rows[r].variable) + kMVarValueAt;
      const uint8_t* theirs = Entry(data, rows[r].variable) + kMVarValueAt;
      if (std::memcmp(mine, theirs, kMVarValueBytes) == 0) continue;
      std::memcpy(mine, theirs, kMVarValueBytes);
      // The copy is updated before the notice goes out, so whoever answers it reads the new value.
      if (rows[r].note >= 0) NotifyNoteOthers(Table(), rows[r].watch);
    }
    return;
  }
  // The old rows' variables point into the old copy, so they go before it is released.
  RemoveAllRows();
  if (setCopy != 0) {
    MemHandleUnlock(setCopy);
    ReleaseMVar(setCopy);
  }
  setCopy = CopyMVar(set);
  // The lock is held as long as the rows live, because their variables use addresses inside this
  // block.
  setData = setCopy != 0 ? static_cast<uint8_t*>(MemHandleLock(setCopy)) : nullptr;
  if (setData == nullptr) return;
  for (int32_t i = 0; i < count; ++i)
    if ((ReadShort(Entry(setData, i) + kMVarFlagsAt) & kHiddenFlag) == 0) AddDynRow(i);
  // Asks for the focus in the first row with its whole text selected.
  LayoutDynRows(0, 0, 0xFFFF);
}

// Builds the items and the shared variable for one entry, at y 0; LayoutDynRows moves them into
// place. It returns without a row when the table of rows is full or the tag is unknown.
void EDynEncl::AddDynRow(int32_t index) {
  Notify* notify = Table();
  if (rowCount >= kDynMaxRows || setData == nullptr || rowParent == nullptr || notify == nullptr) return;
  uint8_t* entry = Entry(setData, index);
  const RowKind* kind = FindRowKind(static_cast<TypeTag>(ReadLong(entry + kMVarTagAt)));
  if (kind == nullptr) return;
  DynRow& row = rows[rowCount];
  row = DynRow{};
  row.type = kind->type;
  row.variable = static_cast<int16_t>(index);
  row.labelBeside = kind->beside;
  // With a font height of 16, h is 24. A row with its label beside the control is then 28 high,
  // and one with the label above is 56.
  const int32_t h = fontHeight * 3 / 2;
  RECT c{};
  GetClientRect(window, &c);
  const int32_t right = c.right - 1;
  // The extra byte keeps the text terminated even when the entry fills its whole field.
  char label[kMVarTextBytes + 1] = "";
  std::memcpy(label, entry + kMVarLabelAt, kMVarTextBytes);
  char name[kMVarTextBytes + 1] = "";
  std::memcpy(name, entry + kMVarNameAt, kMVarTextBytes);
  row.label = NewRowItem(rowParent, kKindStatic, label);
  row.control = NewRowItem(rowParent, kind->kind, "");
  if (row.label == nullptr || row.control == nullptr) return;
  if (row.labelBeside) {
    // The control is 12 average characters wide. With a right edge of 299 and a character width of
    // 7, it starts at 205 and the label ends at 201.
    const int32_t controlLeft = right - 10 - 12 * fontWidth;
    SetItemBounds(row.control, controlLeft, 0, right - 10, h - 1);
    SetItemBounds(row.label, 5, 0, controlLeft - 4, h - 1);
  } else {
    row.height = static_cast<int16_t>(h + 4);
    SetItemBounds(row.label, 5, 0, right - 10, h - 1);
    SetItemBounds(row.control, 10, 0, right - 10, h - 1);
  }
  row.height = static_cast<int16_t>(row.height + h + 4);
  // An ORDL value starts with the 4-byte number; the words of its choices follow it.
  if (kind->type == MakeTag("ORDL")) AddChoices(row.control, reinterpret_cast<const char*>(entry + kMVarValueAt + 4));
  // The variable is laid over the value in setCopy, not over a copy of it, and has to exist before
  // the watcher and the control are hooked to its name.
  row.note = AddNote(notify, name, entry + kMVarValueAt, kind->variable);
  if (row.note >= 0 && watcher != nullptr) row.watch = HookNote(notify, watcher, kind->variable, name);
  HookUpItem(row.control, name);
  // Counted last, so loops over the rows do not meet a half-built one.
  ++rowCount;
}

// Subscribers leave before the variable does: first the control, then the watcher, then the note
// itself. The items are deleted after that. The caller has to correct rowCount.
void EDynEncl::RemoveDynRow(int32_t r) {
  DynRow& row = rows[r];
  Notify* notify = Table();
  if (row.control != nullptr) {
    UnHookItem(row.control);
    row.control->Close();
  }
  if (notify != nullptr && row.watch >= 0) UnhookNote(notify, row.watch);
  if (notify != nullptr && row.note >= 0) RemoveNote(notify, row.note);
  if (row.label != nullptr) {
    row.label->Close();
    row.label->DeleteTree();
  }
  if (row.control != nullptr) row.control->DeleteTree();
  row = DynRow{};
}

void EDynEncl::StoreDynRowValue(int16_t note) {
  Notify* notify = Table();
  const auto* set = static_cast<const MemHandle*>(ControlVariable(this, MakeTag("MVAR")));
  if (notify == nullptr || set == nullptr || *set == 0 || setData == nullptr) return;
  for (int32_t r = 0; r < rowCount; ++r) {
    // The number passed in is the watcher's subscription, so it is compared with watch and not
    // with note.
    if (rows[r].watch != note) continue;
    auto* data = static_cast<uint8_t*>(MemHandleLock(*set));
    // The bound set may have been exchanged for a shorter one before the rows were rebuilt, so the
    // index is checked against its present count.
    if (data != nullptr && rows[r].variable < CountMVar(*set))
      std::memcpy(Entry(data, rows[r].variable) + kMVarValueAt, Entry(setData, rows[r].variable) + kMVarValueAt,
                  kMVarValueBytes);
    MemHandleUnlock(*set);
    if (const Item* item = AsItem(tmplt); item != nullptr && item->subscription >= 0)
      NotifyNoteOthers(notify, static_cast<int16_t>(item->subscription));
    return;
  }
}

// Places and opens the rows from firstRow that fit completely, then settles the focus. Rows
// already open have to be closed with CloseDynRows first.
void EDynEncl::LayoutDynRows(int32_t focusRow, int32_t selectionStart, int32_t selectionEnd) {
  RECT c{};
  if (window != 0) GetClientRect(window, &c);
  // Leaves 4 pixels above the first row and 4 below the last.
  const int32_t room = c.bottom - 8;
  Notify* notify = Table();
  if (maxFirstRow < 0) {
    int32_t used = 0, first = rowCount;
    // Counts back from the last row to find the first one of the final page. Ten rows of 28 in a
    // room of 100 give three rows, 84 pixels, so maxFirstRow becomes 7.
    for (int32_t r = rowCount - 1; r >= 0 && used + rows[r].height <= room; --r) {
      used += rows[r].height;
      first = r;
    }
    maxFirstRow = static_cast<int16_t>(rowCount == 0 ? 0 : first);
    firstRow = 0;
    if (notify != nullptr && vertHook >= 0 && GetNoteType(notify, vertHook) == MakeTag("SCRL")) {
      bool told = false;
      {
        ScrollVariableLock lock(vertHook);
        if (ScrollRecord* scroll = lock.get()) {
          *scroll = ScrollRecord{firstRow, 0, maxFirstRow, 1, 3, maxFirstRow != 0 ? 1 : 0};
          told = true;
        }
      }
      // The notice waits until the lock's scope has ended, since a subscriber may want the same
      // variable.
      if (told) NotifyNoteOthers(notify, vertHook);
    }
  }
  firstRow = static_cast<int16_t>(std::clamp<int32_t>(firstRow, 0, maxFirstRow));
  int32_t last = firstRow - 1;
  for (int32_t r = firstRow, bottom = 0; r < rowCount && bottom + rows[r].height <= room; ++r) {
    bottom += rows[r].height;
    last = r;
  }
  int32_t y = 4, firstText = -1, lastText = -1;
  for (int32_t r = firstRow; r <= last; ++r) {
    DynRow& row = rows[r];
    int32_t b[4] = {};
    row.label->GetBounds(b);
    // Bounds include their last pixel, hence the 1. A label of height 24 at y 4 covers 4 to 27,
    // and a control below it starts at 32.
    const int32_t labelHeight = b[3] - b[1] + 1;
    SetItemBounds(row.label, b[0], y, b[2], y + labelHeight - 1);
    row.label->Open();
    row.control->GetBounds(b);
    const int32_t top = row.labelBeside ? y : y + labelHeight + 4;
    SetItemBounds(row.control, b[0], top, b[2], top + b[3] - b[1]);
    row.control->Open();
    if (notify != nullptr && row.watch >= 0) NotifyNoteOthers(notify, row.watch);
    row.shown = 1;
    y += row.height;
    if (row.type == MakeTag("FRCT") || row.type == MakeTag("REAL") || row.type == MakeTag("TEXT")) {
      if (firstText < 0) firstText = r;
      lastText = r;
    }
  }
  if (focusRow & kDynNoFocus) return;
  int32_t target = focusRow;
  // The focused row was scrolled out of view, so the focus goes to the nearest end: the first
  // visible text row if it went above, the last if below. Both are -1 when no text row is visible,
  // and the panel's first item is then used.
  if (focusRow < firstRow) target = firstText, selectionStart = 0, selectionEnd = 0xFFFF;
  else if (focusRow > last) target = lastText, selectionStart = 0, selectionEnd = 0xFFFF;
  const HWND edit = target >= 0 && target < rowCount && rows[target].shown ? EditWindowOf(rows[target]) : 0;
  if (edit != 0) {
    SetFocus(edit);
    if (rows[target].type != MakeTag("COLR") && rows[target].type != MakeTag("ORDL") &&
        rows[target].type != MakeTag("MMAP"))
      SendMessage(edit, EM_SETSEL, static_cast<WPARAM>(selectionStart), selectionEnd);
    return;
  }
  if (EPanel* panel = ControlPanel(this)) FocusFirstPanelItem(panel);
}

// Reports the focused row and its selection, then closes all shown rows. The selection has to be
// read before the close, while the edit window can still be asked.
void EDynEncl::CloseDynRows(int32_t* focusRow, int32_t* selectionStart, int32_t* selectionEnd) {
  SetGopher("EDynEncl", this);
  *focusRow = kDynNoFocus;
  *selectionStart = *selectionEnd = 0;
  const HWND focus = GetFocus();
  for (int32_t r = 0; r < rowCount; ++r) {
    DynRow& row = rows[r];
    if (!row.shown) continue;
    if (*focusRow == kDynNoFocus && focus != 0 && EditWindowOf(row) == focus) {
      *focusRow = r;
      DWORD start = 0, end = 0;
      SendMessage(focus, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      *selectionStart = static_cast<int32_t>(start);
      *selectionEnd = static_cast<int32_t>(end);
    }
    row.label->Close();
    row.control->Close();
    row.shown = 0;
  }
}
