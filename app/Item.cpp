// Items: fields, stream record, event words, live elements and anchoring.

#include "app/Item.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/EWindow.h"
#include "app/MainFrame.h"
#include "core/GlobVars.h"
#include "core/Notify.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/win/Win.h"
#include "script/Intrprt.h"
#include "script/ScriptSpaceRecord.h"

// Items are the templates of single controls: an item keeps what a control looks like and does,
// and Open builds a window element from that, chosen by the item's kind through a table. The
// elements built from one item form a list headed by liveElements, which Open lengthens at the
// front and Close empties, so the two must stay paired whenever the item moves, leaves its tree or
// dies. Write and Read carry the description through a stream in one fixed order of fields. Items
// of some kinds also publish script variables of their own, made once their name and kind are
// known and withdrawn in Delete. One item at most is selected in the whole program, and that
// choice is shared state here.
const char* const kItemEventNames[kItemEventCount] = {
    "Init",  "Dispose", "Click",  "UnClick",  "On",     "Off",     "Draw",     "Drag",   "Double", "Cursor",
    "Idle",  "Enter",   "Note",   "TClick",   "TUnClick", "TDrag", "TDouble",  "TIdle",  "Timer",  "UpdateMenu"};

namespace {

struct ItemState {
  uint16_t nameCounter = 0;
  // Kept as an object id, not a pointer, so each use looks the object up again; 0 means nothing is
  // selected.
  ObjectId selected = 0;
};
ItemState gItems;

struct KindRow {
  TypeTag element;
  TypeTag variable;
};
constexpr TypeTag T(const char (&s)[5]) { return MakeTag(s); }
constexpr TypeTag kNone = 0;
// The row number is the kind number that Write puts into streams, so rows must not be reordered or
// removed. Several kinds may share an element: rows 3 and 32 both build ESTA, but only row 3 has a
// variable. Row 24 has no element, so Open does nothing for that kind.
const KindRow kKinds[kItemKindCount] = {
    {T("EBUT"), kNone},   {T("ECHK"), kNone},   {T("ERAD"), kNone},   {T("ESTA"), T("STRN")},
    {T("EEDT"), T("STRN")}, {T("ESCR"), T("SCRL")}, {T("EGRP"), kNone},   {T("ETUL"), T("LONG")},
    {T("EUSR"), kNone},   {T("ELST"), T("CLNK")}, {T("EHTL"), T("LONG")}, {T("EREL"), T("REAL")},
    {T("EMTX"), T("MATX")}, {T("ECMB"), T("LONG")}, {T("EDYN"), T("MVAR")}, {T("ECLR"), T("COLR")},
    {T("EFRC"), T("REAL")}, {T("ETSP"), T("LONG")}, {T("EMEA"), T("REAL")}, {T("EINT"), T("REAL")},
    {T("EGAG"), T("REAL")}, {T("EHOT"), T("LONG")}, {T("EPRP"), kNone},   {T("EMAP"), kNone},
    {kNone, kNone},       {T("EHPR"), T("CLNK")}, {0x45449C53u, T("CLST")}, {T("EMAP"), T("MMAP")},
    {T("ESCO"), T("CLNK")}, {T("ETIM"), T("REAL")}, {T("EFLB"), T("CLNK")}, {T("EDSL"), T("RPLR")},
    {T("ESTA"), kNone},
};

// An id that no longer resolves, or resolves to something that is not an item, counts as no
// selection.
Item* SelectedItem() {
  auto* object = gItems.selected ? static_cast<CObject*>(ObjectFromId(gItems.selected)) : nullptr;
  return object ? AsItem(object) : nullptr;
}

int32_t StreamErrorPending() { return ErrGet(kErrStreamIO); }

constexpr int32_t kScrollRecordLongs = 6;
constexpr int32_t kOwnNameSize = 256;

}  // namespace

// The block of an item's own variables, in the order the item keeps them.
struct ItemOwnVariables {
  // In the note and hook fields -1 means not registered; 0 is a valid number, which is why the
  // clean-up tests for >= 0.
  int16_t vertNote = -1;
  int16_t horizNote = -1;
  int16_t vertHook = -1;
  int16_t horizHook = -1;
  // Registered with the notifier by the address of this member, as is the name below, so the block
  // must stay where it is until its notes are removed.
  MemHandle vertData = 0;
  MemHandle horizData = 0;
  int16_t nameNote = -1;
  int16_t nameHook = -1;
  char name[kOwnNameSize] = {};
};

namespace {

// Takes everything down in the reverse order of its making: hooks, then notes, then the memory the
// notes point at. The item's pointer is cleared first, so a hook lookup made during the clean-up
// gets -1 and not a number that is going away. A partly filled block is fine, since unset numbers
// and handles are skipped.
void ForgetItemOwnVariables(Item* item) {
  ItemOwnVariables* own = item->ownVariables;
  if (own == nullptr) return;
  item->ownVariables = nullptr;
  if (auto* notify = static_cast<Notify*>(GetNotify())) {
    for (int16_t hook : {own->vertHook, own->horizHook, own->nameHook})
      if (hook >= 0) UnhookNote(notify, hook);
    for (int16_t note : {own->vertNote, own->horizNote, own->nameNote})
      if (note >= 0) RemoveNote(notify, note);
  }
  if (own->vertData != 0) MemHandleRelease(own->vertData);
  if (own->horizData != 0) MemHandleRelease(own->horizData);
  delete own;
}

// Returns 0 when the memory cannot be had; the caller owns the handle otherwise.
MemHandle NewScrollRecord() {
  MemHandle h = MemNewHandle(kScrollRecordLongs * 4);
  if (h == 0) return 0;
  const int32_t first[kScrollRecordLongs] = {0, 0, 1024, 1, 8, 1};
  std::memcpy(MemHandleDref(h), first, sizeof first);
  return h;
}

}  // namespace

TypeTag Item::GetTag() const { return kTagItem; }

void Item::Init() {
  InitTemplateLink(this, nullptr);
  char name[kLinkNameSize];
  MakeDefaultInterpName(name);
  SetInterpName(this, name);
  char caption[kLinkNameSize] = "";
  UtlLoadString(kItemCaptionStringId, caption, sizeof caption);
  SetCaption(caption);
  scriptSpaceSize = kItemCodeSize;
  liveElements = nullptr;
  kind = 0;
  // Left, top, right, bottom with right and bottom inclusive: this default is 41 wide and 21 high,
  // as SetBounds computes it.
  const int32_t b[4] = {10, 10, 50, 30};
  std::memcpy(bounds, b, sizeof bounds);
  std::memset(anchors, 0, sizeof anchors);
  shown = 1;
  defaultButton = cancelButton = fontChoice = showsTitle = 0;
  spare = 0;
  subscription = -1;
  helpText = LanguageName();
  itemText = nullptr;
  dictKey[0] = -1;
  dictKey[1] = 0;
  aux = -1;
  // The full range of a double, so a new item limits nothing until someone sets narrower bounds.
  minimum = -DBL_MAX;
  maximum = DBL_MAX;
  maxLength = 255;
  std::memset(eventWords, 0, sizeof eventWords);
}

// The elements go first, because they were built from this item and may still call it while they
// are deleted. The selection is dropped directly, without Deactivate, as no element is left to
// lose its highlight.
void Item::Delete() {
  Close();
  ForgetItemOwnVariables(this);
  if (gItems.selected != 0 && ObjectFromId(gItems.selected) == this) gItems.selected = 0;
  StrTblErase(itemText);
  itemText = nullptr;
  LnkTmplt::Delete();
}

// The members are copied as they are, so what belongs to the original alone must be replaced here.
// Without this, deleting the copy would close the original's elements, withdraw its variables and
// erase its text. The copy starts with no elements and no own variables; MakeItemOwnVariables can
// give it some later.
CObject* Item::Clone() const {
  Item* copy = CloneLinkAs(*this);
  if (!copy) return nullptr;
  copy->liveElements = nullptr;
  copy->subscription = -1;
  copy->ownVariables = nullptr;
  copy->itemText = StrTblSave(itemText);
  return copy;
}

// Gives 1 at the first failed write, 0 when all is written. The order and width of each field must
// match Read exactly, as the record holds no field marks.
int32_t Item::Write(int32_t) {
  int32_t longs[3] = {kind, dictKey[0], dictKey[1]};
  if (WriteLongs(longs, 3)) return 1;
  // The stream has top, left, bottom, right in 16 bits, with bottom and right exclusive. The
  // default rectangle 10, 10, 50, 30 is written as 10, 10, 31, 51.
  int16_t box[4] = {static_cast<int16_t>(bounds[1]), static_cast<int16_t>(bounds[0]),
                    static_cast<int16_t>(bounds[3] + 1), static_cast<int16_t>(bounds[2] + 1)};
  if (WriteShorts(box, 4)) return 1;
  // The anchors follow the same top, left, bottom, right order as the box, while the array is
  // indexed left, top, right, bottom. The default and cancel marks share one byte as bits 1 and 2.
  uint8_t flags[8] = {static_cast<uint8_t>(anchors[1] != 0), static_cast<uint8_t>(anchors[0] != 0),
                      static_cast<uint8_t>(anchors[3] != 0), static_cast<uint8_t>(anchors[2] != 0),
                      static_cast<uint8_t>(shown != 0),
                      static_cast<uint8_t>((defaultButton ? 1 : 0) | (cancelButton ? 2 : 0)),
                      static_cast<uint8_t>(fontChoice != 0), static_cast<uint8_t>(showsTitle != 0)};
  if (WriteBytes(flags, 8) || WriteShorts(&spare, 1)) return 1;
  if (WriteNames() || WriteInterpName()) return 1;
  int32_t codeSize = scriptSpaceSize;
  // A frozen script will not grow by compiling, so the size written is what its space uses now
  // plus a little slack, not the size set aside for it.
  if (scripted && freezeCount != 0 && codeSpace > 0) codeSize = IntrprtSpaceHereOf(codeSpace) + kSpaceShrinkSlack;
  if (WriteLongs(&codeSize, 1)) return 1;
  if (WriteLanguageName(helpText)) return 1;
  char text[256] = "";
  StripCaretMarkup(text, itemText ? itemText : "", sizeof text);
  if (WriteString(text)) return 1;
  double limits[2] = {minimum, maximum};
  if (WriteReals(limits, 2) || WriteShorts(&maxLength, 1)) return 1;
  int32_t tail[2] = {freezeCount, GetUserValue()};
  if (WriteLongs(tail, 2)) return 1;
  if (freezeCount != 0) {
    // The code space travels with tool items only, so that the reader, which knows
    // the kind and not the scripted flag, stays in step.
    if (kind == kItemKindTool && IntrprtSpaceWrite(codeSpace, 1)) return 1;
    // Written for a frozen item of whatever kind, unlike the code space above; Read expects the
    // words whenever the freeze count is not 0.
    int32_t words[kItemEventCount];
    for (int32_t i = 0; i < kItemEventCount; ++i) words[i] = static_cast<int32_t>(eventWords[i]);
    if (WriteLongs(words, kItemEventCount)) return 1;
  }
  return 0;
}

// Nonzero on failure, and the fields read up to that point are then already changed, so a failed
// item is not in its earlier state. The code space is handed to the item only at the end.
int32_t Item::Read(int32_t) {
  int32_t longs[3] = {};
  int16_t box[4] = {};
  uint8_t flags[8] = {};
  int16_t spareRead = 0;
  if (ReadLongs(longs, 3) || ReadShorts(box, 4) || ReadBytes(flags, 8) || ReadShorts(&spareRead, 1)) return 1;
  // Only the low 16 bits count, so the result is never negative and needs no lower check. A number
  // past the table becomes 3, a plain ESTA: a stored -1 gives 65535 and then 3.
  int32_t readKind = static_cast<int32_t>(static_cast<uint32_t>(longs[0]) & 0xFFFF);
  if (readKind >= kItemKindCount) readKind = 3;
  kind = readKind;
  dictKey[0] = longs[1];
  dictKey[1] = longs[2];
  bounds[1] = box[0];
  bounds[0] = box[1];
  // Back to inclusive edges: a stored bottom of 31 becomes 30.
  bounds[3] = box[2] - 1;
  bounds[2] = box[3] - 1;
  anchors[1] = flags[0] != 0;
  anchors[0] = flags[1] != 0;
  anchors[3] = flags[2] != 0;
  anchors[2] = flags[3] != 0;
  shown = flags[4] != 0;
  defaultButton = (flags[5] & 1) != 0;
  cancelButton = (flags[5] & 2) != 0;
  fontChoice = flags[6] != 0;
  showsTitle = flags[7] != 0;
  spare = spareRead;
  int32_t codeSize = 0;
  if (ReadNames() || ReadInterpName() || ReadLongs(&codeSize, 1)) return 1;
  if (ReadLanguageName(helpText)) return 1;
  char text[256] = "";
  if (ReadString(text, sizeof text)) return 1;
  SetItemText(this, text);
  double limits[2] = {};
  int16_t length = 0;
  int32_t tail[2] = {};
  if (ReadReals(limits, 2) || ReadShorts(&length, 1) || ReadLongs(tail, 2)) return 1;
  minimum = limits[0];
  maximum = limits[1];
  maxLength = length;
  SetUserValue(tail[1]);
  if (int32_t e = StreamErrorPending()) return e;
  const bool tool = kind == kItemKindTool;
  // The record has no scripted flag; it follows from the kind, as in SetItemKind.
  scripted = tool ? 1 : 0;
  const int16_t frozen = static_cast<int16_t>(tail[0]);
  // A frozen tool keeps the tight size Write computed for it; other items are raised to at least
  // the default, since their scripts may still be compiled.
  if (codeSize < kItemCodeSize && !(tool && frozen != 0)) codeSize = kItemCodeSize;
  int16_t space = 0;
  if (frozen != 0) {
    if (tool) {
      space = static_cast<int16_t>(IntrprtSpaceRead());
      // Space 1 is made current again after the read, on success and on failure alike.
      IntrprtSpaceSelect(1);
      if (space == 0) return 1;
    }
    int32_t words[kItemEventCount] = {};
    if (ReadLongs(words, kItemEventCount)) {
      // The item does not own the space yet, so it must be freed here or it would be lost. Numbers
      // up to 2 are left alone.
      if (space > 2) IntrprtSpaceFree(space);
      return 1;
    }
    for (int32_t i = 0; i < kItemEventCount; ++i) eventWords[i] = static_cast<uint32_t>(words[i]);
  }
  if (StreamErrorPending()) {
    if (space > 2) IntrprtSpaceFree(space);
    return 1;
  }
  if (codeSize <= 0) codeSize = kItemCodeSize;
  if (space) codeSpace = space;
  scriptSpaceSize = codeSize;
  freezeCount = frozen;
  // Has to come after the name and the kind are read, as both decide which variables exist and
  // what they are called.
  MakeItemOwnVariables(this);
  return 0;
}

// The former item is deactivated before the new one is recorded, because Deactivate ignores an
// item that is not the selected one. The base class is called even if this item was selected
// already.
void Item::Activate() {
  Item* current = SelectedItem();
  if (current != this) {
    if (current) current->Deactivate();
    // Recorded before the focus moves: SetFocus sends its messages at once, and code they reach
    // must already find this item selected.
    gItems.selected = RegisterObject(this);
    if (liveElements) {
      liveElements->SetHilite(1);
      if (liveElements->window) SetFocus(liveElements->window);
    }
  }
  LnkTmplt::Activate();
}

// Does nothing for an item that is not selected, the base class's part included.
void Item::Deactivate() {
  if (SelectedItem() != this) return;
  if (liveElements) liveElements->SetHilite(0);
  gItems.selected = 0;
  LnkTmplt::Deactivate();
}

// Its elements were built inside the parent's element, so they are closed while the item still
// hangs in its old place.
void Item::Detach(TNode** oldParent, int32_t* index) {
  Close();
  LnkTmplt::Detach(oldParent, index);
}

// The new child is compiled before it is opened, so its elements start with their handlers in
// place, and it shows at once.
Link* Item::NewChild(TypeTag type, int32_t position) {
  Link* child = LnkTmplt::NewChild(type, position);
  if (child) {
    CompileTemplateTree(child);
    if (auto* t = dynamic_cast<LnkTmplt*>(child)) t->OpenAll();
  }
  return child;
}

Link* Item::Duplicate() {
  Link* copy = LnkTmplt::Duplicate();
  if (auto* t = dynamic_cast<LnkTmplt*>(copy)) {
    t->OpenAll();
    // Only a copy that really got an element is activated; an item whose kind has none, for
    // example, is left unselected.
    if (t->GetFirstInstance()) t->Activate();
  }
  return copy;
}

Link* Item::Paste() {
  Link* made = LnkTmplt::Paste();
  if (auto* t = dynamic_cast<LnkTmplt*>(made)) t->OpenAll();
  return made;
}

void Item::Remove() {
  Close();
  LnkTmplt::Remove();
}

// Refreshes the first element of the list; which note changed makes no difference.
void Item::NoteChanged(int16_t) {
  if (liveElements) liveElements->ShowVariable();
}

void Item::MakeDefaultInterpName(char* buffer) {
  char stem[kLinkNameSize] = "";
  if (UtlLoadString(kItemNameStringId, stem, 20) == 0) std::strcpy(stem, "Item");
  // The counter rises before use, so the first name after ResetItemState ends in 1, such as
  // "Item1" when the string resource is absent. Each call uses up a number, even if the name is
  // then discarded.
  std::snprintf(buffer, kLinkNameSize, "%s%u", stem, static_cast<unsigned>(++gItems.nameCounter));
}

void Item::GetSizeLimits(int16_t* minWidth, int16_t* minHeight, int16_t* maxWidth, int16_t* maxHeight) {
  *minWidth = *minHeight = 10;
  *maxWidth = *maxHeight = 32767;
}

void Item::GetBounds(int32_t* out) { std::memcpy(out, bounds, sizeof bounds); }

// The rectangle is inclusive on all four sides. With `apply` the window of the first element
// follows; without it only the description changes.
void Item::SetBounds(const int32_t* rect, int32_t undoable, int32_t apply) {
  // Taken before the copy below, so that it records the old rectangle.
  if (undoable) RecordBoundsUndo(this, kTextItemBounds);
  if (std::memcmp(rect, bounds, sizeof bounds) == 0) return;
  std::memcpy(bounds, rect, sizeof bounds);
  if (undoable) SetTemplateDirty(this, 1);
  if (apply && liveElements && liveElements->window) {
    // Inclusive edges need the + 1: left 10 and right 50 make a width of 41.
    MoveWindow(liveElements->window, bounds[0], bounds[1], bounds[2] - bounds[0] + 1, bounds[3] - bounds[1] + 1,
               TRUE);
  }
}

CObject* Item::GetFirstInstance() { return liveElements; }

// GetFirstInstance, the highlight and the focus all work on the head of the list, so this decides
// which element stands for the item. An element that is not in the list is left alone.
void Item::MoveInstanceFirst(CObject* instance) {
  auto* element = static_cast<EWindow*>(instance);
  if (!element || element == liveElements) return;
  for (EWindow* e = liveElements; e; e = e->nextInstance) {
    if (e->nextInstance == element) {
      e->nextInstance = element->nextInstance;
      element->nextInstance = liveElements;
      liveElements = element;
      return;
    }
  }
}

void Item::RemoveInstance(CObject* instance) {
  auto* element = static_cast<EWindow*>(instance);
  if (liveElements == element) {
    liveElements = element->nextInstance;
    element->nextInstance = nullptr;
    return;
  }
  // Finding nothing is normal here: Close takes an element off the list before deleting it.
  for (EWindow* e = liveElements; e; e = e->nextInstance) {
    if (e->nextInstance == element) {
      e->nextInstance = element->nextInstance;
      element->nextInstance = nullptr;
      return;
    }
  }
}

// A frozen item keeps the event words it read from the stream, so they are not looked up again.
void Item::LoadScript() {
  if (codeSpace == 0 || freezeCount != 0) return;
  LnkTmplt::LoadScript();
  const bool tool = kind == kItemKindTool;
  for (int32_t i = 0; i < kItemEventCount; ++i) {
    // Cursor and the events from TClick to TIdle are for tools only; for other kinds the word is
    // set to 0 even if the script has a handler of that name.
    const bool toolOnly = i == kItemCursor || (i >= kItemTClick && i <= kItemTIdle);
    if (toolOnly && !tool) {
      eventWords[i] = 0;
      continue;
    }
    // A tool's note handler goes by the name "TNote", though it fills the same slot as "Note".
    const char* event = (i == kItemNote && tool) ? "TNote" : kItemEventNames[i];
    eventWords[i] = FindHandlerWord(this, event);
  }
  IntrprtSpaceSelect(1);
}

// Adds one element at the front of the list, built inside the first element of the parent
// template. Without such a parent element it is built with no parent.
void Item::Open() {
  TypeTag tag = ItemKindElementTag(kind);
  if (tag == 0) return;
  Item* up = parent ? AsItem(parent) : nullptr;
  // A tool directly inside a tool bar gets no element of its own.
  if (kind == kItemKindTool && up && up->kind == kItemKindToolBar) return;
  EWindow* parentInstance = nullptr;
  EWindow* container = nullptr;
  if (auto* parentTemplate = dynamic_cast<LnkTmplt*>(static_cast<TNode*>(parent))) {
    CObject* first = parentTemplate->GetFirstInstance();
    if (first && ObjectDerivesFrom(first, kTagEWindow)) parentInstance = static_cast<EWindow*>(first);
    // The search for the container begins with the parent's element itself and climbs to the
    // nearest EPAN, EHPR or ESCO; it gives up at the first node that is not a window, leaving
    // null.
    for (TNode* n = parentInstance; n && ObjectDerivesFrom(n, kTagEWindow); n = n->parent) {
      if (ObjectDerivesFrom(n, MakeTag("EPAN")) || ObjectDerivesFrom(n, MakeTag("EHPR")) ||
          ObjectDerivesFrom(n, MakeTag("ESCO"))) {
        container = static_cast<EWindow*>(n);
        break;
      }
    }
  }
  // An item already shown inside its parent's element is not built twice: items that
  // an element makes while its panel opens (a sheet's generated pages) are reached
  // again by the walk that opens the panel.
  if (parentInstance != nullptr && liveElements != nullptr && liveElements->parent == parentInstance) return;
  CObject* made = CreateByTag(tag);
  if (!made) return;
  if (!IsElementObject(made)) {
    made->Delete();
    return;
  }
  auto* element = static_cast<EWindow*>(made);
  const bool selected = SelectedItem() == this;
  // The highlight belongs to the head of the list, which is about to change; the new element
  // receives it once it is built.
  if (selected && liveElements) liveElements->SetHilite(0);
  EWindow* previous = liveElements;
  // Set before the build, because opening nested items asks this item for its first instance and
  // checks whether it is already shown.
  liveElements = element;
  // The element is built, and later draws, with the interface font set the item chose.
  SelectFontSet(fontChoice);
  element->SetFontId(fontChoice != 0 ? 1 : 0);
  element->BuildFromTemplate(this, parentInstance, container, previous);
  if (selected) element->SetHilite(1);
  RestoreFontSet();
}

// Loops until the list is empty, reading the head afresh each time, since deleting one element may
// change the list.
void Item::Close() {
  while (EWindow* e = liveElements) {
    // Deleting the element takes it out of the list (RemoveInstance); the list is
    // advanced first in case it does not.
    liveElements = e->nextInstance;
    e->nextInstance = nullptr;
    e->Delete();
  }
}

void Item::Reopen() {
  CloseTemplateTree(this);
  OpenAll();
}

void Item::BindChildren() {}

// Keys edit the item only in UI-edit mode. Otherwise they climb from template to template, and are
// dropped where no parent template is left.
void Item::EditKey(int32_t key) {
  if (GetEditUI()) return LnkTmplt::EditKey(key);
  if (auto* up = dynamic_cast<LnkTmplt*>(static_cast<TNode*>(parent))) up->EditKey(key);
}

CObject* NewItem() { return CObject::New<Item>(); }

// ---- Functions --------------------------------------------------------------------------

TypeTag ItemKindElementTag(int32_t kind) {
  return kind >= 0 && kind < kItemKindCount ? kKinds[kind].element : 0;
}
TypeTag ItemKindVariableType(int32_t kind) {
  return kind >= 0 && kind < kItemKindCount ? kKinds[kind].variable : 0;
}

// Compares the exact tag, so an object of a derived class with a tag of its own gives null.
Item* AsItem(CObject* object) {
  return object && object->GetTag() == kTagItem ? static_cast<Item*>(object) : nullptr;
}

int32_t GetItemKind(const Item* item) { return item ? item->kind : 0; }

// Refused while elements exist, since they were built for the old kind; close the item first. An
// out-of-range kind is ignored too.
void SetItemKind(Item* item, int32_t kind) {
  if (!item || item->liveElements || kind < 0 || kind >= kItemKindCount) return;
  item->kind = kind;
  item->scripted = kind == kItemKindTool ? 1 : 0;
}

uint32_t GetItemEventWord(const Item* item, ItemEvent event) {
  return item && event >= 0 && event < kItemEventCount ? item->eventWords[event] : 0;
}

// The buffer must hold 256 characters; it becomes an empty string when there is no item.
void GetItemHelpText(const Item* item, char* buffer) {
  buffer[0] = 0;
  if (item) StripCaretMarkup(buffer, GetLangNameTextPtr(item->helpText), 256);
}
void SetItemHelpText(Item* item, const char* text) {
  if (item) SetLangNameText(item->helpText, text ? text : "");
}
void SetItemText(Item* item, const char* text) {
  if (!item) return;
  StrTblErase(item->itemText);
  // Empty text is kept as null, which GetItemText turns back into "".
  item->itemText = text && text[0] ? StrTblSave(text) : nullptr;
}
const char* GetItemText(const Item* item) { return item && item->itemText ? item->itemText : ""; }

Item* GetSelectedItem() { return SelectedItem(); }

// An edge anchored at the bottom or right keeps its distance to the parent's edge. If the parent's
// bottom goes from 99 to 149, an item from 20 to 30 anchored only at the bottom has a gap of 69
// and moves to 70 to 80; anchored at the top as well it stretches to 20 to 80. Without a bottom or
// right anchor that axis stays as it is.
void AdjustItemToParent(Item* item, const int32_t* oldParent, const int32_t* newParent) {
  int32_t result[4];
  std::memcpy(result, item->bounds, sizeof result);
  if (item->anchors[3]) {
    const int16_t gap = static_cast<int16_t>(oldParent[3] - item->bounds[3]);
    result[3] = newParent[3] - gap;
    if (!item->anchors[1]) result[1] += result[3] - item->bounds[3];
  }
  if (item->anchors[2]) {
    const int16_t gap = static_cast<int16_t>(oldParent[2] - item->bounds[2]);
    result[2] = newParent[2] - gap;
    if (!item->anchors[0]) result[0] += result[2] - item->bounds[2];
  }
  for (TNode* c = item->firstChild; IsNodeLink(c); c = c->next)
    if (Item* child = AsItem(c)) AdjustItemToParent(child, item->bounds, result);
  // Stored only after the children are done, since they need this item's old rectangle to measure
  // their own gaps.
  std::memcpy(item->bounds, result, sizeof result);
}

namespace {
// The product is formed as a double, so it cannot overflow 32 bits. Halves round away from zero: 5
// * 3 / 2 gives 8, and -5 gives -8. A zero divisor gives -1.
int32_t MulDivRound(int32_t value, int32_t multiplier, int32_t divisor) {
  if (divisor == 0) return -1;
  return static_cast<int32_t>(std::lround(static_cast<double>(value) * multiplier / divisor));
}
}  // namespace

// Note that both divisors come before the multipliers. Each edge is rounded by itself, so a scaled
// width can differ by one from scaling the width directly. Children are not touched.
void ScaleItemBounds(Item* item, int32_t xDivisor, int32_t yDivisor, int32_t xMultiplier, int32_t yMultiplier) {
  item->bounds[0] = MulDivRound(item->bounds[0], xMultiplier, xDivisor);
  item->bounds[2] = MulDivRound(item->bounds[2], xMultiplier, xDivisor);
  item->bounds[1] = MulDivRound(item->bounds[1], yMultiplier, yDivisor);
  item->bounds[3] = MulDivRound(item->bounds[3], yMultiplier, yDivisor);
}

LnkTmplt* FindTemplateByName(const char* name) {
  auto* root = dynamic_cast<TNode*>(GetTemplate());
  if (!root || !name) return nullptr;
  // Children come before their parents and the root comes last, which is where the walk must stop.
  // Of several templates with the same name the first in this order wins; letter case counts.
  for (TNode* n = FirstPostorderNode(root); n; n = n == root ? nullptr : NextPostorderNode(n)) {
    if (!ObjectDerivesFrom(n, kTagLnkTmplt)) continue;
    auto* t = static_cast<LnkTmplt*>(n);
    if (t->interpName && std::strcmp(t->interpName, name) == 0) return t;
  }
  return nullptr;
}

void ResetItemState() { gItems = ItemState{}; }

// Works once per item: a block that exists is kept, even if some of its variables could not be
// made. The variables are named after the item, so an item called "Item3" gets "Item3Vert" and
// "Item3Horiz", or "Item3Name".
void MakeItemOwnVariables(Item* item) {
  if (item == nullptr || item->ownVariables != nullptr) return;
  // Kinds 8 and 14 are the table's EUSR and EDYN; the named kinds 9, 25 and 30 are ELST, EHPR and
  // EFLB.
  const bool scrolls = item->kind == 8 || item->kind == 14;
  const bool named = item->kind == 9 || item->kind == 25 || item->kind == 30;
  if (!scrolls && !named) return;
  auto* own = new ItemOwnVariables;
  item->ownVariables = own;
  auto* notify = static_cast<Notify*>(GetNotify());
  if (notify == nullptr) return;
  char base[kLinkNameSize] = "";
  GetInterpName(item, base);
  const std::string stem = base;
  if (scrolls) {
    // If only one handle is had, it stays in the block and ForgetItemOwnVariables releases it
    // later.
    own->vertData = NewScrollRecord();
    own->horizData = NewScrollRecord();
    // Both records or neither variable.
    if (own->vertData == 0 || own->horizData == 0) return;
    const std::string vert = stem + "Vert", horiz = stem + "Horiz";
    own->vertNote = AddNote(notify, vert.c_str(), &own->vertData, MakeTag("SCRL"));
    // The hook finds the variable by its name, so the note has to exist first; if adding it
    // failed, the hook stays -1.
    if (own->vertNote >= 0) own->vertHook = HookNote(notify, item, MakeTag("SCRL"), vert.c_str());
    own->horizNote = AddNote(notify, horiz.c_str(), &own->horizData, MakeTag("SCRL"));
    if (own->horizNote >= 0) own->horizHook = HookNote(notify, item, MakeTag("SCRL"), horiz.c_str());
  } else {
    const std::string name = stem + "Name";
    own->nameNote = AddNote(notify, name.c_str(), own->name, MakeTag("STRN"));
    if (own->nameNote >= 0) own->nameHook = HookNote(notify, item, MakeTag("STRN"), name.c_str());
  }
}

// Gives -1 for no item, for a kind without this variable and for one that could not be hooked, so
// callers need a single test.
int16_t GetItemVertHook(const Item* item) {
  return item != nullptr && item->ownVariables != nullptr ? item->ownVariables->vertHook : -1;
}
int16_t GetItemHorizHook(const Item* item) {
  return item != nullptr && item->ownVariables != nullptr ? item->ownVariables->horizHook : -1;
}
int16_t GetItemNameHook(const Item* item) {
  return item != nullptr && item->ownVariables != nullptr ? item->ownVariables->nameHook : -1;
}
