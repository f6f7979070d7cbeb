// Window templates: fields, stream record, event words, live windows, frame
// arithmetic and fitting to the screen.

#include "app/WndTmplt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/EDocView.h"
#include "app/EDocumnt.h"
#include "app/EPanel.h"
#include "app/EWindow.h"
#include "app/Item.h"
#include "app/UIHost.h"
#include "core/GlobVars.h"
#include "core/Notify.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Win.h"
#include "script/Intrprt.h"
#include "script/ScriptSpaceRecord.h"

// Keeps the stored description of a window apart from the live windows made from it: one template
// can head a list of open windows, newest first. Opening turns the client bounds into a frame
// rectangle, has a panel or document view built, puts it at the head of the list and runs its Init
// word. LoadScript fills the table of event words that opening, edit keys and other events run
// later; a frozen template gets that table from its stream record instead. Selection, numbering
// and size limits are shared by all templates in one state record. The order of the names below is
// the order of the event words, since both are reached with the same index.
const char* const kWindowEventNames[kWindowEventCount] = {
    "Open", "Save",  "On",  "Off",       "Init", "Dispose", "Write",      "Read",  "Copy",  "Paste", "Clear",
    "Dup",  "SelectAll", "Edit", "New", "UpdateMenu", "Print", "DoChore", "Timer", "Page", "Note"};

namespace {

// State shared by all window templates. The selection is held as an object id, not a pointer, and
// 0 means that nothing is selected; Selected() resolves the id and checks the tag on every use.
struct WindowState {
  uint16_t nameCounter = 0;
  uint16_t nextNumber = kFirstWindowNumber;
  ObjectId selected = 0;
  int16_t minWidth = 0, minHeight = 0;
  bool limitsRead = false;
  DocViewMaker docViewMaker = nullptr;
};
WindowState gWindows;

WndTmplt* Selected() {
  auto* object = gWindows.selected ? static_cast<CObject*>(ObjectFromId(gWindows.selected)) : nullptr;
  return object ? AsWndTmplt(object) : nullptr;
}

// The floating panel's own caption when the new window look is off; the program
// always uses the new look.
constexpr bool kNewWinUI = true;

// Gives the caption height and the border thickness across (bx) and down (by). Both rectangle
// conversions take their numbers from here, so they stay each other's inverse only while they use
// the same choice of metrics.
void FrameMetrics(const WndTmplt* t, int32_t* caption, int32_t* bx, int32_t* by) {
  *caption = t->floating ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
  if (t->sizable) {
    *bx = GetSystemMetrics(SM_CXFRAME);
    *by = GetSystemMetrics(SM_CYFRAME);
  } else if (kNewWinUI) {
    *bx = GetSystemMetrics(SM_CXDLGFRAME);
    *by = GetSystemMetrics(SM_CYDLGFRAME);
  } else {
    *bx = GetSystemMetrics(SM_CXBORDER);
    *by = GetSystemMetrics(SM_CYBORDER);
  }
}

// For these kinds the frame's top is placed without allowing for caption and menu heights; the
// other kinds allow for both.
bool IsPopupKind(int32_t kind) { return kind == kWindowModal || kind == kWindowModeless; }

// Adjusts the direct children only, and passes over children that are not items. The loop ends at
// the first link that IsNodeLink refuses, which need not be null.
void ForEachItemChild(WndTmplt* t, const int32_t* oldBounds, const int32_t* newBounds) {
  for (TNode* c = t->firstChild; IsNodeLink(c); c = c->next)
    if (Item* item = AsItem(c)) AdjustItemToParent(item, oldBounds, newBounds);
}

}  // namespace

TypeTag WndTmplt::GetTag() const { return kTagWndTmplt; }

// Sets the fields to those of a fresh modeless window and takes the next window number, which
// DoCommand later compares with menu commands.
void WndTmplt::Init() {
  InitTemplateLink(this, nullptr);
  char name[kLinkNameSize];
  MakeDefaultInterpName(name);
  SetInterpName(this, name);
  char caption[kLinkNameSize] = "";
  UtlLoadString(kWindowCaptionStringId, caption, sizeof caption);
  SetCaption(caption);
  scripted = 1;
  scriptSpaceSize = kWindowCodeSize;
  liveWindows = nullptr;
  kind = kWindowModeless;
  // Left, top, right, bottom of the client area, with right and bottom inclusive: 100 to 250 is
  // 151 pixels.
  const int32_t b[4] = {100, 100, 250, 250};
  std::memcpy(bounds, b, sizeof bounds);
  std::memset(anchors, 0, sizeof anchors);
  std::memset(spare, 0, sizeof spare);
  shown = 1;
  sysMenu = 1;
  floating = sizable = minMax = placed = 0;
  windowNumber = gWindows.nextNumber++;
  // -1 means no subscription; 0 is already a valid id, as the tests for >= 0 and < 0 in the
  // binding functions show.
  subscription = -1;
  std::memset(eventWords, 0, sizeof eventWords);
}

// The live windows go first, while the template's fields are still there for them; the
// subscription and the selection follow, and the base delete comes last.
void WndTmplt::Delete() {
  Close();
  UnHookWindow(this);
  if (Selected() == this) gWindows.selected = 0;
  LnkTmplt::Delete();
}

CObject* WndTmplt::Clone() const {
  WndTmplt* copy = CloneLinkAs(*this);
  if (!copy) return nullptr;
  // Live windows and the subscription stay with the original. If the copy held them too, both
  // templates would delete the same windows and unhook the same id.
  copy->liveWindows = nullptr;
  copy->subscription = -1;
  return copy;
}

// Writes the record in exactly the order Read expects, and returns 1 at the first failure. Event
// words and the code space are written only for a frozen template.
int32_t WndTmplt::Write(int32_t) {
  int32_t storedKind = kind + 1;
  if (WriteLongs(&storedKind, 1)) return 1;
  // Stored as top, left, bottom, right with exclusive ends, unlike the fields: bounds 100, 100,
  // 250, 250 go out as 100, 100, 251, 251. Anchors and spare values use the same swapped order,
  // but without the added one.
  int16_t box[8] = {static_cast<int16_t>(bounds[1]), static_cast<int16_t>(bounds[0]),
                    static_cast<int16_t>(bounds[3] + 1), static_cast<int16_t>(bounds[2] + 1)};
  if (WriteShorts(box, 4)) return 1;
  uint8_t anchorBytes[4] = {static_cast<uint8_t>(anchors[1] != 0), static_cast<uint8_t>(anchors[0] != 0),
                            static_cast<uint8_t>(anchors[3] != 0), static_cast<uint8_t>(anchors[2] != 0)};
  if (WriteBytes(anchorBytes, 4)) return 1;
  int16_t spareBox[4] = {static_cast<int16_t>(spare[1]), static_cast<int16_t>(spare[0]),
                         static_cast<int16_t>(spare[3]), static_cast<int16_t>(spare[2])};
  if (WriteShorts(spareBox, 4)) return 1;
  uint8_t flags[5] = {static_cast<uint8_t>(shown != 0), static_cast<uint8_t>(sysMenu != 0),
                      static_cast<uint8_t>(floating != 0), static_cast<uint8_t>(sizable != 0),
                      static_cast<uint8_t>(minMax != 0)};
  if (WriteBytes(flags, 5)) return 1;
  // A frozen template with a code space records the size in use plus some slack, instead of the
  // size set for it.
  int32_t codeSize = scriptSpaceSize;
  if (freezeCount != 0 && codeSpace > 0) codeSize = IntrprtSpaceHereOf(codeSpace) + kSpaceShrinkSlack;
  if (WriteLongs(&codeSize, 1) || WriteInterpName() || WriteNames()) return 1;
  int32_t tail[2] = {freezeCount, GetUserValue()};
  if (WriteLongs(tail, 2)) return 1;
  if (freezeCount != 0) {
    int32_t words[kWindowEventCount];
    for (int32_t i = 0; i < kWindowEventCount; ++i) words[i] = static_cast<int32_t>(eventWords[i]);
    if (WriteLongs(words, kWindowEventCount) || IntrprtSpaceWrite(codeSpace, 0)) return 1;
  }
  return 0;
}

// Reads the record field by field into the template, so a failure part of the way leaves the
// fields read so far already changed. The freeze count, script size and code space are set only at
// the end, when everything has been read.
int32_t WndTmplt::Read(int32_t) {
  int32_t storedKind = 0;
  int16_t box[4] = {}, spareBox[4] = {};
  uint8_t anchorBytes[4] = {}, flags[5] = {};
  int32_t codeSize = 0;
  if (ReadLongs(&storedKind, 1) || ReadShorts(box, 4) || ReadBytes(anchorBytes, 4) || ReadShorts(spareBox, 4) ||
      ReadBytes(flags, 5) || ReadLongs(&codeSize, 1))
    return 1;
  // The stored value is the kind plus one; values not listed here become a modeless window.
  kind = storedKind == 1 ? kWindowModal : storedKind == 3 ? kWindowChild : storedKind == 4 ? kWindowDocView
                                                                                           : kWindowModeless;
  bounds[1] = box[0];
  bounds[0] = box[1];
  // Back from exclusive to inclusive ends: a stored 251 becomes 250.
  bounds[3] = box[2] - 1;
  bounds[2] = box[3] - 1;
  anchors[1] = anchorBytes[0] != 0;
  anchors[0] = anchorBytes[1] != 0;
  anchors[3] = anchorBytes[2] != 0;
  anchors[2] = anchorBytes[3] != 0;
  spare[1] = spareBox[0];
  spare[0] = spareBox[1];
  spare[3] = spareBox[2];
  spare[2] = spareBox[3];
  shown = flags[0] != 0;
  sysMenu = flags[1] != 0;
  floating = flags[2] != 0;
  sizable = flags[3] != 0;
  minMax = flags[4] != 0;
  if (ReadInterpName() || ReadNames()) return 1;
  int32_t tail[2] = {};
  if (ReadLongs(tail, 2)) return 1;
  SetUserValue(tail[1]);
  if (int32_t e = ErrGet(kErrStreamIO)) return e;
  const int16_t frozen = static_cast<int16_t>(tail[0]);
  int16_t space = 0;
  if (frozen != 0) {
    int32_t words[kWindowEventCount] = {};
    if (ReadLongs(words, kWindowEventCount)) return 1;
    space = static_cast<int16_t>(IntrprtSpaceRead());
    // Selects space 1 again after the read, and before the failure test, so that the early return
    // also leaves it selected.
    IntrprtSpaceSelect(1);
    if (space == 0) return 1;
    for (int32_t i = 0; i < kWindowEventCount; ++i) eventWords[i] = static_cast<uint32_t>(words[i]);
  }
  if (ErrGet(kErrStreamIO)) {
    // The template does not hold the new space yet, so it has to be freed here or nothing would
    // refer to it. Spaces 1 and 2 are left alone.
    if (space > 2) IntrprtSpaceFree(space);
    return 1;
  }
  if (codeSize <= 0) codeSize = kWindowCodeSize;
  scriptSpaceSize = codeSize;
  freezeCount = frozen;
  if (space) codeSpace = space;
  return 0;
}

// Only one thing is selected at a time: the previous template gives way, or, if there was none,
// the selected item does. The base call runs even when this template was selected already.
void WndTmplt::Activate() {
  WndTmplt* current = Selected();
  if (current != this) {
    if (current)
      current->Deactivate();
    else if (Item* item = GetSelectedItem())
      item->Deactivate();
    // Set before the focus moves, because SetFocus sends its messages at once and code run by them
    // already finds this template selected.
    gWindows.selected = RegisterObject(this);
    if (liveWindows) {
      liveWindows->SetHilite(1);
      if (liveWindows->window) SetFocus(liveWindows->window);
    }
  }
  LnkTmplt::Activate();
}

// Does nothing, not even the base call, unless this template is the selected one.
void WndTmplt::Deactivate() {
  if (Selected() != this) return;
  if (liveWindows) liveWindows->SetHilite(0);
  gWindows.selected = 0;
  LnkTmplt::Deactivate();
}

// Clears the selection, closes the windows of the whole subtree and takes the window's command off
// the menu before the base class unlinks the node. Both the host table and its entry may be
// absent.
void WndTmplt::Detach(TNode** oldParent, int32_t* index) {
  if (Selected() == this) gWindows.selected = 0;
  CloseTemplateTree(this);
  if (const UIHostOps* host = GetUIHostOps(); host && host->removeWindowMenuCommand)
    host->removeWindowMenuCommand(GetWindowNumber(this));
  LnkTmplt::Detach(oldParent, index);
}

Link* WndTmplt::NewChild(TypeTag type, int32_t position) {
  Link* child = LnkTmplt::NewChild(type, position);
  if (child) {
    // The new child is compiled before it is opened, as opening can run event words.
    CompileTemplateTree(child);
    if (auto* t = dynamic_cast<LnkTmplt*>(child)) t->OpenAll();
  }
  return child;
}

Link* WndTmplt::Paste() {
  Link* made = LnkTmplt::Paste();
  // A failed paste gives null, which dynamic_cast passes through, so nothing is opened and null is
  // returned.
  if (auto* t = dynamic_cast<LnkTmplt*>(made)) t->OpenAll();
  return made;
}

// Deactivates first, while the live window still exists to have its highlight taken off.
void WndTmplt::Remove() {
  Deactivate();
  Close();
  LnkTmplt::Remove();
}

void WndTmplt::NoteChanged(int16_t) {
  if (liveWindows) liveWindows->ShowVariable();
}

// The counter is raised before use, so with the fallback stem the first name is "Window1".
// ResetWindowTemplateState starts the count again.
void WndTmplt::MakeDefaultInterpName(char* buffer) {
  char stem[kLinkNameSize] = "";
  if (UtlLoadString(kWindowNameStringId, stem, 20) == 0) std::strcpy(stem, "Window");
  std::snprintf(buffer, kLinkNameSize, "%s%u", stem, static_cast<unsigned>(++gWindows.nameCounter));
}

// The system's minimum sizes are read once and kept until ResetWindowTemplateState; the maximum is
// the largest 16-bit value.
void WndTmplt::GetSizeLimits(int16_t* minWidth, int16_t* minHeight, int16_t* maxWidth, int16_t* maxHeight) {
  if (!gWindows.limitsRead) {
    gWindows.minWidth = static_cast<int16_t>(GetSystemMetrics(SM_CXMIN));
    gWindows.minHeight = static_cast<int16_t>(GetSystemMetrics(SM_CYMIN));
    gWindows.limitsRead = true;
  }
  *minWidth = gWindows.minWidth;
  *minHeight = gWindows.minHeight;
  *maxWidth = *maxHeight = 32767;
}

void WndTmplt::GetBounds(int32_t* out) { std::memcpy(out, bounds, sizeof bounds); }

// Takes the outer frame rectangle, while the template stores the client area. Undo is recorded
// first, while the old bounds are still in place. If the converted rectangle equals the stored
// one, the template is not marked dirty and no window moves.
void WndTmplt::SetBounds(const int32_t* outer, int32_t undoable, int32_t apply) {
  if (undoable) RecordBoundsUndo(this, kTextWindowBounds);
  int32_t client[4];
  FrameToClientRect(this, outer, client);
  if (std::memcmp(client, bounds, sizeof bounds) == 0) return;
  std::memcpy(bounds, client, sizeof bounds);
  SetTemplateDirty(this, 1);
  // Only the first live window is moved. MoveWindow wants sizes, hence the added one for inclusive
  // edges: 96 to 254 is 159 pixels wide.
  if (apply && liveWindows && liveWindows->window)
    MoveWindow(liveWindows->window, outer[0], outer[1], outer[2] - outer[0] + 1, outer[3] - outer[1] + 1, TRUE);
}

CObject* WndTmplt::GetFirstInstance() { return liveWindows; }

// Unlinks the window and puts it at the head: A, B, C with C moved becomes C, A, B. The head
// matters, because activation, moving and edit keys act on that window alone. A window not in the
// list changes nothing.
void WndTmplt::MoveInstanceFirst(CObject* instance) {
  auto* element = static_cast<EWindow*>(instance);
  if (!element || element == liveWindows) return;
  for (EWindow* e = liveWindows; e; e = e->nextInstance) {
    if (e->nextInstance == element) {
      e->nextInstance = element->nextInstance;
      element->nextInstance = liveWindows;
      liveWindows = element;
      return;
    }
  }
}

// Takes the window out of the list and clears its link, but does not delete it.
void WndTmplt::RemoveInstance(CObject* instance) {
  auto* element = static_cast<EWindow*>(instance);
  if (liveWindows == element) {
    liveWindows = element->nextInstance;
    element->nextInstance = nullptr;
    return;
  }
  for (EWindow* e = liveWindows; e; e = e->nextInstance) {
    if (e->nextInstance == element) {
      e->nextInstance = element->nextInstance;
      element->nextInstance = nullptr;
      return;
    }
  }
}

// A frozen template keeps the event words it already has. Write and Read handlers are looked up
// for document views only, and their words are 0 for other kinds.
void WndTmplt::LoadScript() {
  if (freezeCount != 0) return;
  LnkTmplt::LoadScript();
  for (int32_t i = 0; i < kWindowEventCount; ++i) {
    if ((i == kWinWrite || i == kWinRead) && kind != kWindowDocView) {
      eventWords[i] = 0;
      continue;
    }
    eventWords[i] = FindHandlerWord(this, kWindowEventNames[i]);
  }
  IntrprtSpaceSelect(1);
}

// Adds one more live window in front of those already open. The builder is given the previous
// head, as this function does not link the two itself. A document view marked floating is built as
// a panel.
void WndTmplt::Open() {
  EWindow* made = nullptr;
  int32_t frame[4];
  ClientToFrameRect(this, bounds, frame);
  const bool selected = Selected() == this;
  if (selected && liveWindows) liveWindows->SetHilite(0);
  EWindow* previous = liveWindows;
  if (kind == kWindowDocView && !floating) {
    // A document view needs an active document: the documents build it.
    if (!gWindows.docViewMaker) return;
    made = gWindows.docViewMaker(this, previous, frame);
    if (!made) return;
  } else {
    EPanel* panel = OpenPanelForTemplate(this, previous, frame);
    if (!panel) return;
    made = panel;
  }
  // The new head is set before the Init word runs, so a handler that reaches the template finds
  // this window first.
  liveWindows = made;
  if (made->window) BringWindowToTop(made->window);
  if (selected) made->SetHilite(1);
  RunEventWord(made, eventWords[kWinInit]);
}

// Opens this template's window and then its descendants. The window is shown only after the
// elements exist and a document view has been laid out.
void WndTmplt::OpenAll() {
  Open();
  EWindow* made = liveWindows;
  if (!made) return;
  // Open every descendant in order, so that items build their elements.
  if (IsNodeLink(firstChild)) OpenTemplateChain(static_cast<Link*>(firstChild));
  // A document view lays out what was just built and draws into its pane.
  DocViewElementsBuilt(made);
  // A template not marked as shown still gets its window and elements, but no focus and no modal
  // handling.
  if (!shown || !made->window) return;
  // Plain and floating panels focus their first item.
  const bool panel = made->GetTag() == kTagEPanel || made->GetTag() == MakeTag("EFLT");
  if (panel) FocusFirstPanelItem(static_cast<EPanel*>(made));
  ShowWindow(made->window, SW_SHOW);
  if (panel) {
    // The keyboard focus is given only after ShowWindow, when the panel is visible.
    if (EWindow* focus = GetPanelFocusItem(static_cast<EPanel*>(made)); focus && focus->window)
      SetFocus(focus->window);
  }
  // With the edit UI on, a modal panel is not pushed on the host and is only made active.
  if (kind == kWindowModal) {
    if (const UIHostOps* host = GetUIHostOps(); host && host->pushModalPanel && !GetEditUI())
      host->pushModalPanel(made);
    SetActiveWindow(made->window);
  }
}

// Unlinks each window before deleting it and reads the head afresh each time, so the list stays
// valid if a deletion changes it.
void WndTmplt::Close() {
  while (EWindow* e = liveWindows) {
    liveWindows = e->nextInstance;
    e->nextInstance = nullptr;
    e->Delete();
  }
}

void WndTmplt::Reopen() {
  CloseTemplateTree(this);
  OpenAll();
}

// With the edit UI on the key edits the template itself; otherwise it runs a script handler on the
// first live window.
void WndTmplt::EditKey(int32_t code) {
  if (GetEditUI()) return LnkTmplt::EditKey(code);
  EWindow* on = liveWindows;
  auto run = [&](WindowEvent e) { RunEventWord(on, eventWords[e]); };
  switch (code) {
    // Cut is made of two handlers; Copy must come first, since Clear takes away what it copies.
    case 45:
      run(kWinCopy);
      run(kWinClear);
      break;
    case 46: run(kWinCopy); break;
    case 47: run(kWinPaste); break;
    case 48: run(kWinClear); break;
    case 49: run(kWinDup); break;
    case 51: run(kWinNew); break;
    case 52: run(kWinEdit); break;
    case 53: run(kWinSelectAll); break;
    default: break;
  }
}

// Answers 1 when the command is this window's number, whether it brought an open window forward or
// opened a new one, and 0 to let others try.
int32_t WndTmplt::DoCommand(int32_t command) {
  if (command != windowNumber) return 0;
  if (liveWindows) {
    Activate();
    // Tested again because Activate moves the focus, and the code that this runs may have changed
    // the list.
    if (liveWindows && liveWindows->window) BringWindowToTop(liveWindows->window);  // to the front, as asked
  } else {
    OpenAll();
  }
  return 1;
}

CObject* NewWndTmplt() { return CObject::New<WndTmplt>(); }

// ---- Functions --------------------------------------------------------------------------

WndTmplt* AsWndTmplt(CObject* object) {
  // The tag must match exactly, so an object of a derived class with its own tag gives null.
  return object && object->GetTag() == kTagWndTmplt ? static_cast<WndTmplt*>(object) : nullptr;
}
int32_t GetWindowKind(const WndTmplt* t) { return t ? t->kind : 0; }
// A null template or an event outside the table gives 0.
uint32_t GetWindowEventWord(const WndTmplt* t, WindowEvent e) {
  return t && e >= 0 && e < kWindowEventCount ? t->eventWords[e] : 0;
}
int32_t IsWindowShown(const WndTmplt* t) { return t ? t->shown : 0; }
int32_t SwapWindowShown(WndTmplt* t, int32_t value) {
  int32_t old = t->shown;
  t->shown = value;
  return old;
}
// A modal window counts as having a system menu whatever its flag says.
int32_t WintHasSysMenu(const WndTmplt* t) { return t && (t->sysMenu || t->kind == kWindowModal) ? 1 : 0; }
int32_t IsWindowFloating(const WndTmplt* t) { return t ? t->floating : 0; }
int32_t WintIsSizable(const WndTmplt* t) { return t ? t->sizable : 0; }
int32_t HasMinMaxBoxes(const WndTmplt* t) { return t ? t->minMax : 0; }
int32_t IsWindowPlaced(const WndTmplt* t) { return t ? t->placed : 0; }
void SetWindowPlaced(WndTmplt* t, int32_t value) {
  if (t) t->placed = value;
}
uint16_t GetWindowNumber(const WndTmplt* t) { return t ? t->windowNumber : 0; }
EWindow* WintFirstInstance(const WndTmplt* t) { return t ? t->liveWindows : nullptr; }
WndTmplt* GetSelectedWindowTemplate() { return Selected(); }

namespace {
// Rectangles may come from description files and scripts with any longs in them:
// the sums are taken wide and kept within a long.
int32_t Saturated(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
}  // namespace

// With borders of 4, caption 20 and menu 19, client 100, 100, 250, 250 gives frame 96, 97, 254,
// 275 for a modal or modeless window. For other kinds the top also goes up by 39, giving 96, 58,
// 254, 236.
void ClientToFrameRect(const WndTmplt* t, const int32_t* client, int32_t* frame) {
  int32_t c, bx, by;
  FrameMetrics(t, &c, &bx, &by);
  const int64_t menu = GetSystemMetrics(SM_CYMENU);
  frame[0] = Saturated(int64_t{client[0]} - bx);
  frame[1] = Saturated(IsPopupKind(t->kind) ? int64_t{client[1]} - by + 1 : int64_t{client[1]} - by + 1 - c - menu);
  frame[2] = Saturated(frame[0] + int64_t{static_cast<int16_t>(int64_t{client[2]} - client[0] + 2 * bx)});
  frame[3] = Saturated(frame[1] + int64_t{static_cast<int16_t>(int64_t{client[3]} - client[1] + 2 * by + c)});
}

// Undoes ClientToFrameRect: with the same metrics, frame 96, 97, 254, 275 gives 100, 100, 250, 250
// again. This holds while the frame's width and height fit in 16 bits and no edge was clamped.
void FrameToClientRect(const WndTmplt* t, const int32_t* frame, int32_t* client) {
  int32_t c, bx, by;
  FrameMetrics(t, &c, &bx, &by);
  const int64_t menu = GetSystemMetrics(SM_CYMENU);
  client[0] = Saturated(int64_t{frame[0]} + bx);
  client[1] = Saturated(IsPopupKind(t->kind) ? int64_t{frame[1]} + by - 1 : int64_t{frame[1]} + c + menu + by - 1);
  client[2] = Saturated(int64_t{client[0]} + (int64_t{frame[2]} - frame[0] - 2 * int64_t{bx}));
  client[3] = Saturated(int64_t{client[1]} + (int64_t{frame[3]} - frame[1] - 2 * int64_t{by} - c));
}

// Closes the live windows from the head on, asking the panel or the view's document first. A
// refusal stops the loop and answers false; windows closed before it stay closed.
bool CloseWindowPanels(WndTmplt* t) {
  while (EWindow* w = t->liveWindows) {
    int32_t consent = 1;
    if (w->GetTag() == kTagEPanel) {
      consent = static_cast<EPanel*>(w)->ConfirmClose();
    } else if (auto* view = dynamic_cast<EDocView*>(w); view != nullptr && view->document.Get() != nullptr) {
      consent = view->document.Get()->ConfirmClose();
    }
    if (!consent) return false;
    HWND hwnd = w->window;
    // SendMessage returns only after the window has handled WM_CLOSE. By then the object may be
    // gone, so the test below compares the pointer without following it.
    if (hwnd) SendMessage(hwnd, WM_CLOSE, 0, 0);
    // A window that did not go away on WM_CLOSE is closed by its template.
    if (t->liveWindows == w) {
      t->liveWindows = w->nextInstance;
      w->nextInstance = nullptr;
      w->Delete();
    }
  }
  return true;
}

// Moves or stretches the stored bounds after a change of screen size, without moving live windows.
// On a change from 0..799 to 0..1023, a window at 100..250 anchored right only goes to 324..474;
// anchored left as well, it stretches to 100..474. If the window is larger than the new screen,
// nothing changes.
void FitWindowToScreen(WndTmplt* t, const int32_t* oldScreen, const int32_t* newScreen) {
  const int32_t newWidth = newScreen[2] - newScreen[0], newHeight = newScreen[3] - newScreen[1];
  if (newWidth < t->bounds[2] - t->bounds[0] || newHeight < t->bounds[3] - t->bounds[1]) return;
  int32_t b[4];
  std::memcpy(b, t->bounds, sizeof b);
  if (t->anchors[3]) {
    b[3] = newScreen[3] + (t->bounds[3] - oldScreen[3]);
    if (!t->anchors[1]) b[1] += b[3] - t->bounds[3];
  }
  if (t->anchors[2]) {
    b[2] = newScreen[2] - (oldScreen[2] - t->bounds[2]);
    if (!t->anchors[0]) b[0] += b[2] - t->bounds[2];
  }
  // Stretching to a smaller screen can carry one edge past the other; swapping keeps the rectangle
  // in order.
  if (b[2] < b[0]) std::swap(b[0], b[2]);
  if (b[3] < b[1]) std::swap(b[1], b[3]);
  // The items need the old bounds, which are still in the template, so this comes before the copy.
  ForEachItemChild(t, t->bounds, b);
  std::memcpy(t->bounds, b, sizeof b);
}

// Adjusts the items before storing the bounds, so that oldBounds may point at the template's own
// array.
void SetWindowBoundsAdjusting(WndTmplt* t, const int32_t* oldBounds, const int32_t* newBounds) {
  ForEachItemChild(t, oldBounds, newBounds);
  std::memcpy(t->bounds, newBounds, sizeof t->bounds);
}

// The top left corner stays and only the extent is scaled, with halves rounded away from zero: 100
// to 250 with multiplier 6 and divisor 8 is 112.5, so 113, and the right edge becomes 213. A zero
// divisor changes nothing.
void ScaleWindowSize(WndTmplt* t, int32_t xDivisor, int32_t yDivisor, int32_t xMultiplier, int32_t yMultiplier) {
  if (xDivisor == 0 || yDivisor == 0) return;
  t->bounds[2] = t->bounds[0] + static_cast<int16_t>(std::lround(
                                    static_cast<double>(t->bounds[2] - t->bounds[0]) * xMultiplier / xDivisor));
  t->bounds[3] = t->bounds[1] + static_cast<int16_t>(std::lround(
                                    static_cast<double>(t->bounds[3] - t->bounds[1]) * yMultiplier / yDivisor));
}

// Templates with one of these names keep their size; a null or nameless template counts as
// scalable.
int32_t IsScalableWindowTemplate(const WndTmplt* t) {
  static const char* const kFixed[] = {"KolvaTools", "AboutKolva", "EditMATR", "KolvaDoc"};
  if (t && t->interpName)
    for (const char* name : kFixed)
      if (std::strcmp(t->interpName, name) == 0) return 0;
  return 1;
}

void ResetWindowTemplateState() {
  // The document view maker is installed from outside through SetDocViewMaker, so it outlives the
  // reset; numbering, selection and size limits start afresh.
  DocViewMaker maker = gWindows.docViewMaker;
  gWindows = WindowState{};
  gWindows.docViewMaker = maker;
}

void SetDocViewMaker(DocViewMaker maker) { gWindows.docViewMaker = maker; }

// The default button among the template's items (children first), else the first
// button; shown pushed and released, then its Click word runs on it.
void PushDefaultButton(WndTmplt* tmplt) {
  if (tmplt == nullptr) return;
  Item* chosen = nullptr;
  // In postorder the template itself comes last, so reaching it ends the walk. A default button
  // stops the search at once, while the first plain button is only kept in reserve.
  for (TNode* n = FirstPostorderNode(tmplt); n != nullptr && n != tmplt; n = NextPostorderNode(n)) {
    Item* item = AsItem(n);
    if (item == nullptr || item->kind != 0) continue;
    if (item->defaultButton != 0) {
      chosen = item;
      break;
    }
    if (chosen == nullptr) chosen = item;
  }
  auto* button = chosen != nullptr ? dynamic_cast<EWindow*>(chosen->GetFirstInstance()) : nullptr;
  if (button == nullptr || button->window == 0) return;
  // BM_SETSTATE changes only how the button looks and makes no click, so the Click word is run
  // separately below. UpdateWindow paints each state at once; without it the pushed look might
  // never be seen.
  SendMessage(button->window, BM_SETSTATE, TRUE, 0);
  UpdateWindow(button->window);
  SendMessage(button->window, BM_SETSTATE, FALSE, 0);
  UpdateWindow(button->window);
  RunEventWord(button, chosen->eventWords[kItemClick]);
}

// ---- Variable binding ----

namespace {

constexpr TypeTag kWindowVariableType = MakeTag("LONG");
constexpr TypeTag kWindowNoVariable = MakeTag("NULL");

Notify* WindowNotes() { return static_cast<Notify*>(GetNotify()); }

}  // namespace

// Subscribes the template to a named variable and returns the id, or -1 if an argument is missing,
// the type is none or there is no notifier. The id is not stored in the template.
int16_t HookUpWindowAsAdditional(WndTmplt* tmplt, const char* name, TypeTag type) {
  if (tmplt == nullptr || name == nullptr || type == 0 || type == kWindowNoVariable || WindowNotes() == nullptr) return -1;
  return HookNote(WindowNotes(), tmplt, type, name);
}

// Keeps the id as the template's one main subscription. While there is one, further calls do
// nothing; UnHookWindow must come first.
void HookUpWindowAs(WndTmplt* tmplt, const char* name, TypeTag type) {
  if (tmplt == nullptr || tmplt->subscription >= 0) return;
  tmplt->subscription = HookUpWindowAsAdditional(tmplt, name, type);
}

void HookUpWindow(WndTmplt* tmplt, const char* name) { HookUpWindowAs(tmplt, name, kWindowVariableType); }

void HookUpWindowAdditional(WndTmplt* tmplt, const char* name) { HookUpWindowAsAdditional(tmplt, name, kWindowVariableType); }

// Ends only the main subscription, not those made by the additional calls. Setting it to -1 makes
// a second call harmless and lets HookUpWindowAs subscribe again.
void UnHookWindow(WndTmplt* tmplt) {
  if (tmplt == nullptr || tmplt->subscription < 0) return;
  if (Notify* notify = WindowNotes()) UnhookNote(notify, static_cast<int16_t>(tmplt->subscription));
  tmplt->subscription = -1;
}
