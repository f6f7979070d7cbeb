/*
 * Runs a strip of up to ten small entry controls, each pairing a child item with a named variable
 * in the notification table. Building the strip measures a character width and clones its item as
 * a holder. Entries are then appended left to right below that holder, and opening an entry's item
 * creates its live control. Reads pull a control's contents into the entry first; most writes
 * change the entry and then notify its variable. In the other direction, focus and key events from
 * a control are mapped back to an entry index, published through the strip's own variable and, on
 * Enter, passed to the active tool.
 */
#include "ui/EToolspc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/EPanel.h"
#include "app/UIHost.h"
#include "app/Item.h"
#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "core/ObjectFactory.h"
#include "core/RevertToolChore.h"
#include "model/document/LinkNote.h"
#include "model/RulerFormat.h"
#include "platform/korvath/Text.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "ui/EHotkey.h"
#include "ui/EReal.h"
#include "ui/ETool.h"
#include "ui/ItemHook.h"

namespace {

// Shared by all tool spaces: which one is current, and the counter that keeps the variable names
// of their entries apart.
struct ToolSpaceState {
  KeptObject<EToolspc> current;
  uint16_t variableCounter = 0;
};

ToolSpaceState& State() {
  static ToolSpaceState state;
  return state;
}

// Row 0 only fills the place of the free type, so that an entry type indexes the table directly.
struct EntryKind {
  int32_t itemKind;
  TypeTag variableType;
};
// By entry type 1..6: the control's item kind and the variable's type.
constexpr EntryKind kEntryKinds[] = {{0, 0},
                                     {3, MakeTag("STRN")},
                                     {4, MakeTag("STRN")},
                                     {21, MakeTag("LONG")},
                                     {11, MakeTag("REAL")},
                                     {19, MakeTag("REAL")},
                                     {18, MakeTag("REAL")}};

// Gives null for a null space or an index outside 0..entryCount-1; the calls that take an index
// rely on this as their range check.
ToolEntry* EntryAt(EToolspc* space, int32_t index) {
  if (space == nullptr || index < 0 || index >= space->entryCount) return nullptr;
  return &space->entries[index];
}

// Null until the entry's item has been opened and has a live control.
EWindow* EntryControl(const ToolEntry& e) { return e.item != nullptr ? e.item->liveElements : nullptr; }

// The address handed to the notification table. It must agree with the variable type in
// kEntryKinds: STRN is the text buffer, LONG is longValue, REAL is realValue. An integer entry is
// bound as REAL, so its longValue is only a truncated copy.
void* EntryField(ToolEntry& e) {
  switch (e.type) {
    case kEntryLabel:
    case kEntryText:
      return e.text;
    case kEntryHotKey:
      return &e.longValue;
    default:
      return &e.realValue;
  }
}

void NotifyEntry(const ToolEntry& e) {
  if (Notify* notify = CurrentNotify(); notify != nullptr && e.subscription >= 0)
    NotifyNote(notify, static_cast<int16_t>(e.subscription));
}

// The entry takes what its control shows now.
void RefreshEntry(ToolEntry& e) {
  // Without a live control the stored values stand as they are. Labels and hot keys match neither
  // branch below, so they keep their stored values too.
  EWindow* control = EntryControl(e);
  if (control == nullptr) return;
  if (e.type == kEntryText && control->window != 0) {
    GetWindowText(control->window, e.text, kToolEntryTextSize);
    e.text[kToolEntryTextSize - 1] = 0;
  } else if (e.type >= kEntryReal) {
    if (auto* field = dynamic_cast<EReal*>(control)) {
      e.realValue = field->value;
      if (e.type == kEntryInteger) e.longValue = static_cast<int32_t>(field->value);
    }
  }
}

// Takes down the item with its control, then the variable, and leaves the slot free with
// subscription -1. Pointers to the control held elsewhere must be dropped before this call.
void RemoveEntry(ToolEntry& e) {
  if (e.item != nullptr) {
    e.item->Close();
    e.item->DeleteTree();
  }
  if (Notify* notify = CurrentNotify(); notify != nullptr && e.subscription >= 0)
    RemoveNote(notify, static_cast<int16_t>(e.subscription));
  e = ToolEntry{};
}

// The keyboard focus goes back to the active document's view, or to the desktop.
void FocusDocument() {
  EDocumnt* d = GetActiveDocument();
  if (d != nullptr && d->activeView != nullptr && d->activeView->window != 0) {
    SetFocus(d->activeView->window);
  } else if (const UIHostOps* host = GetUIHostOps(); host != nullptr && host->workspaceWindow != nullptr) {
    SetFocus(GetParent(host->workspaceWindow()));
  }
}

// Works on a copy because the number string is converted in place. Text that does not start with a
// number gives 0, and anything after the number is ignored.
double ParseReal(const char* text) {
  char copy[kToolEntryTextSize];
  std::snprintf(copy, sizeof copy, "%s", text);
  DelocalizeNumberString(copy);
  return std::strtod(copy, nullptr);
}

}  // namespace

TypeTag EToolspc::GetTag() const { return kTagEToolspc; }

void EToolspc::BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow*, EWindow* previous) {
  widthUnit = 10;
  entryCount = focusedEntry = lastChanged = 0;
  holder = nullptr;
  for (ToolEntry& e : entries) e = ToolEntry{};
  State().current = this;
  background = GetSysColorBrush(COLOR_BTNFACE);
  char name[kLinkNameSize] = "";
  GetInterpName(item, name);
  // On failure the holder stays null, which makes NewToolEntry answer -1.
  if (!BuildPaintedControl(this, item, parentInstance, previous, 0, name, WS_CHILD | WS_CLIPSIBLINGS)) return;
  if (HDC dc = GetDC(window)) {
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRIC tm{};
    // The average character width turns entry widths given in characters into pixels; the default
    // of 10 remains if the font cannot be measured.
    if (GetTextMetrics(dc, &tm) && tm.tmAveCharWidth > 0) widthUnit = static_cast<int16_t>(tm.tmAveCharWidth);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
  }
  // The entries' items hang below a copy of the control's item, whose live element
  // is this control, so that opening one builds its control here.
  holder = AsItem(item->Clone());
  if (holder != nullptr) holder->liveElements = this;
  // Binds the strip itself to the variable through which the focus and key notifications publish
  // an entry index.
  if (Item* it = AsItem(item)) HookUpItem(it, "ToolEntry");
}

void EToolspc::SetHilite(int32_t on) {
  // In UI-edit mode highlighting leaves the current tool space alone. Otherwise, switching off
  // clears it only if it is still this one, so a strip highlighted in the meantime keeps its
  // place.
  if (!GetEditUI()) {
    if (on) State().current = this;
    else if (State().current.Get() == this) State().current = nullptr;
  }
  EEnclos::SetHilite(on);
}

void EToolspc::Delete() {
  if (State().current.Get() == this) State().current = nullptr;
  // Entries go before the holder, because their items hang below it and would otherwise be deleted
  // with its tree while the entries still point at them.
  for (int32_t i = 0; i < entryCount; ++i) RemoveEntry(entries[i]);
  entryCount = 0;
  if (holder != nullptr) {
    // Unlinks this control first, so that deleting the holder's tree cannot reach it through
    // liveElements.
    holder->liveElements = nullptr;
    holder->DeleteTree();
    holder = nullptr;
  }
  EEnclos::Delete();
}

// Empties the strip but keeps the holder, so new entries can be made at once.
void ClearToolEntries(EToolspc* space) {
  if (space == nullptr) return;
  EPanel* panel = ControlPanel(space);
  for (int32_t i = 0; i < space->entryCount; ++i) {
    ToolEntry& e = space->entries[i];
    EWindow* control = EntryControl(e);
    // The panel and the document views may remember this control as their focus item; both are
    // cleared while the control still exists, since RemoveEntry destroys it.
    if (panel != nullptr && control != nullptr && GetPanelFocusItem(panel) == control) SetPanelFocusItem(panel, nullptr);
    // Runs at most once: the loop form just limits d to a non-null active document.
    for (EDocumnt* d = GetActiveDocument(); d != nullptr; d = nullptr)
      for (EDocView* view : d->views)
        if (control != nullptr && view->focusItem == control) view->focusItem = nullptr;
    RemoveEntry(e);
  }
  for (ToolEntry& e : space->entries) e = ToolEntry{};
  space->entryCount = space->focusedEntry = space->lastChanged = 0;
  if (space->window != 0) {
    InvalidateRect(space->window, nullptr, TRUE);
    UpdateWindow(space->window);
  }
}

// Appends an entry in steps that can fail early: the variable is registered first, then the item
// is created, and if either fails the slot is freed again and entryCount stays unchanged.
int32_t NewToolEntry(EToolspc* space, int32_t type, int32_t width) {
  Notify* notify = CurrentNotify();
  if (space == nullptr || notify == nullptr || space->holder == nullptr || space->entryCount >= kToolEntryCount ||
      type < kEntryLabel || type > kEntryMeasure)
    return -1;
  const int32_t index = space->entryCount;
  ToolEntry& e = space->entries[index];
  e = ToolEntry{};
  e.type = type;
  char variable[kLinkNameSize + 8];
  char holderName[kLinkNameSize] = "";
  GetInterpName(space->holder, holderName);
  // The running number gives each entry its own variable, such as the holder's name followed by
  // $0, then $1. The counter is 16 bits and wraps to 0 after 65535, so the suffix needs at most
  // six characters, which the extra 8 bytes cover.
  std::snprintf(variable, sizeof variable, "%s$%u", holderName, static_cast<unsigned>(State().variableCounter++));

  RECT client{};
  GetClientRect(space->window, &client);
  int32_t b[4] = {client.left, client.top, client.right, client.bottom};
  // Starts where the previous entry ends, plus a gap of one pixel.
  if (index > 0 && space->entries[index - 1].item != nullptr) b[0] = space->entries[index - 1].item->bounds[2];
  b[0] += 1;
  // Two characters of room are added to the requested width. With widthUnit 10, a first entry of
  // width 5 in a client area starting at 0 runs from 1 to 71; a width of 0 or less gives 16 units,
  // so 1 to 161.
  b[2] = static_cast<int16_t>(b[0] + space->widthUnit * (width > 0 ? width + 2 : 16));
  if (type == kEntryLabel) {
    // A label reaches back over the gap before it, but never out of the strip: the
    // first one's first letter would be cut.
    b[0] = std::max(b[0] - space->widthUnit, client.left);
    b[1] += 3;
    b[3] -= 1;
  }
  const int16_t note = AddNote(notify, variable, EntryField(e), kEntryKinds[type].variableType);
  Item* item = note >= 0 ? AsItem(CreateByTag(kTagItem)) : nullptr;
  if (item == nullptr) {
    if (note >= 0) RemoveNote(notify, note);
    e = ToolEntry{};
    return -1;
  }
  // The entry is filled in and counted before Open, so a control that reports focus or a key while
  // being built is already found by EntrySpace.
  e.subscription = note;
  item->Attach(space->holder, kAttachLast);
  item->maxLength = static_cast<int16_t>(width > 0 ? width : 16);
  SetItemKind(item, kEntryKinds[type].itemKind);
  char stem[64] = "";
  UtlLoadString(kToolEntryNameStringId + item->kind, stem, sizeof stem);
  char name[kLinkNameSize];
  std::snprintf(name, sizeof name, "%s%-d", stem, index);
  item->SetName(name);
  item->SetCaption(name);
  item->SetBounds(b, 0, 0);
  HookUpItem(item, variable);
  e.item = item;
  ++space->entryCount;
  item->Open();
  return index;
}

int32_t GetToolEntryType(EToolspc* space, int32_t index) {
  const ToolEntry* e = EntryAt(space, index);
  return e != nullptr ? e->type : 0;
}

// Leaves the buffer untouched for an index outside the entries; otherwise the buffer must hold
// kToolEntryTextSize bytes. Formatting goes through a larger local buffer, and the last copy cuts
// the result to fit.
void GetToolEntryText(EToolspc* space, int32_t index, char* buffer) {
  if (buffer == nullptr) return;
  ToolEntry* e = EntryAt(space, index);
  if (e == nullptr) return;
  RefreshEntry(*e);
  char text[kToolEntryTextSize * 2] = "";
  switch (e->type) {
    case kEntryHotKey:
      std::snprintf(text, sizeof text, "%ld", static_cast<long>(e->longValue));
      break;
    case kEntryInteger:
      std::snprintf(text, sizeof text, "%ld", static_cast<long>(e->realValue));
      break;
    case kEntryReal:
      std::snprintf(text, sizeof text, "%.*f", DisplayPrecision(), e->realValue);
      LocalizeNumberString(text);
      break;
    case kEntryMeasure:
      RealToRuler(e->realValue, text, sizeof text);
      break;
    default:
      std::snprintf(text, sizeof text, "%s", e->text);
  }
  std::snprintf(buffer, kToolEntryTextSize, "%s", text);
}

void SetToolEntryPrompt(EToolspc* space, int32_t index, const char* text) {
  ToolEntry* e = EntryAt(space, index);
  if (e == nullptr) return;
  std::snprintf(e->text, sizeof e->text, "%s", text != nullptr ? text : "");
  if (e->type == kEntryReal || e->type == kEntryMeasure) e->realValue = ParseReal(e->text);
  if (e->type == kEntryInteger) e->longValue = static_cast<int32_t>(std::strtol(e->text, nullptr, 10));
  // A hot-key entry's variable is its longValue, not its text, so the prompt is put straight into
  // the window and no subscriber is notified.
  if (e->type == kEntryHotKey) {
    if (EWindow* control = EntryControl(*e); control != nullptr && control->window != 0) {
      SetWindowText(control->window, e->text);
      InvalidateRect(control->window, nullptr, TRUE);
    }
    return;
  }
  NotifyEntry(*e);
}

double GetToolEntryValue(EToolspc* space, int32_t index) {
  ToolEntry* e = EntryAt(space, index);
  if (e == nullptr) return 0;
  // Fetches what the user has typed, so the answer does not lag behind the control. Labels and
  // text entries answer 0.
  RefreshEntry(*e);
  if (e->type == kEntryHotKey || e->type == kEntryInteger) return e->longValue;
  if (e->type == kEntryReal || e->type == kEntryMeasure) return e->realValue;
  return 0;
}

void SetToolEntryValue(EToolspc* space, int32_t index, double value) {
  ToolEntry* e = EntryAt(space, index);
  // Labels and text entries hold no number and are left alone.
  if (e == nullptr || e->type < kEntryHotKey) return;
  // Truncated as a long; values beyond its range saturate rather than overflow.
  if (e->type == kEntryHotKey || e->type == kEntryInteger)
    e->longValue = value >= 2147483647.0 ? INT32_MAX : value <= -2147483648.0 ? INT32_MIN
                   : value == value                 ? static_cast<int32_t>(value)
                                                    : 0;
  // Keeps the fraction: 2.9 gives longValue 2 but realValue 2.9. Not-a-number gives longValue 0.
  e->realValue = value;
  NotifyEntry(*e);
}

void SelectToolEntry(EToolspc* space, int32_t index) {
  if (space == nullptr) return;
  ToolEntry* e = EntryAt(space, index);
  if (e == nullptr) return FocusDocument();
  // A label cannot take the focus, so the focused entry stays as it was.
  if (e->type == kEntryLabel) return;
  space->focusedEntry = static_cast<int16_t>(index);
  if (EWindow* control = EntryControl(*e); control != nullptr && control->window != 0) {
    // SetFocus runs focus handlers before it returns, and these could delete the strip; tracking
    // is switched on again only if it still exists.
    KeptObject<EToolspc> kept = space;
    space->trackFocus = 0;
    SetFocus(control->window);
    if (kept.Get() != nullptr) space->trackFocus = 1;
  }
}

int32_t GetLastChanged(const EToolspc* space) { return space != nullptr ? space->lastChanged : 0; }

int32_t GetHotKey(EToolspc* space) {
  if (space == nullptr) return 0;
  // Only the first hot-key entry counts, and its code is read from the control itself; without
  // such an entry or a live hot-key control the answer is 0.
  for (int32_t i = 0; i < space->entryCount; ++i) {
    if (space->entries[i].type != kEntryHotKey) continue;
    auto* field = dynamic_cast<EHotkey*>(EntryControl(space->entries[i]));
    return field != nullptr ? GetHotkeyCode(field) : 0;
  }
  return 0;
}

EToolspc* GetCurrentToolSpace() { return State().current.Get(); }

namespace {

// The tool space a control is an entry of, with the entry's index; null outside one.
EToolspc* EntrySpace(const EWindow* control, int32_t* index) {
  *index = -1;
  if (control == nullptr || control->parent == nullptr || !ObjectDerivesFrom(control->parent, kTagEToolspc))
    return nullptr;
  // The type check above makes this cast valid. An entry is matched by its item being the
  // control's template, and free slots are skipped so that a control without a template matches
  // nothing.
  auto* space = static_cast<EToolspc*>(control->parent);
  for (int32_t i = 0; i < space->entryCount; ++i)
    if (space->entries[i].item != nullptr && space->entries[i].item == control->tmplt) *index = i;
  return *index >= 0 ? space : nullptr;
}

}  // namespace

void NotifyToolSpaceFocus(EWindow* control) {
  int32_t index = -1;
  EToolspc* space = EntrySpace(control, &index);
  if (space == nullptr || space->trackFocus == 0 || index == space->focusedEntry) return;
  // UI-edit mode skips the publishing, yet focusedEntry below still moves.
  if (!GetEditUI()) {
    // Publishes the entry being left, before focusedEntry changes: going from entry 1 to entry 3
    // writes 1, and then focusedEntry becomes 3.
    if (auto* entry = static_cast<int32_t*>(ControlVariable(space, MakeTag("LONG")))) {
      *entry = space->focusedEntry;
      // Subscribers may delete the strip while they are notified, so it is checked before being
      // touched again.
      KeptObject<EToolspc> kept = space;
      NotifyOtherSubscribers(space);
      if (kept.Get() == nullptr) return;
    }
  }
  space->focusedEntry = static_cast<int16_t>(index);
}

void NotifyToolSpaceKey(EWindow* control, int32_t key) {
  if (GetEditUI()) return;
  int32_t index = -1;
  EToolspc* space = EntrySpace(control, &index);
  if (space == nullptr) return;
  // Set before the notification, so subscribers that ask for the last changed entry get this one.
  space->focusedEntry = space->lastChanged = static_cast<int16_t>(index);
  if (auto* entry = static_cast<int32_t*>(ControlVariable(space, MakeTag("LONG")))) {
    *entry = index;
    NotifyOtherSubscribers(space);
  }
  // Looked up after the notification, so a tool change made by a subscriber counts. The strip is
  // not used from here on.
  ETool* tool = GetActiveToolElement();
  if (key != VK_RETURN || tool == nullptr) return;
  // The tool's answer to Enter may change many nodes: the link variable's subscribers
  // hear of them in the enabling state the model keeps for such runs.
  SetLinkNoteEnabling(GeoLinkNote(), 2);
  // GetKeyState sets the high bit while the key is down, which makes the result negative.
  if (GetKeyState(VK_SHIFT) < 0) {
    RevertTool();
  } else if (Item* item = AsItem(tool->tmplt)) {
    RunEventWord(tool, item->eventWords[kItemEnter]);
  }
  // Goes to 1 whatever the state was before the run, so an outer run in state 2 would end here as
  // well.
  SetLinkNoteEnabling(GeoLinkNote(), 1);
}
// Forgets the current tool space and restarts the variable numbering at 0; existing strips and
// their entries are not touched.
void ResetToolSpaceState() { State() = ToolSpaceState{}; }
