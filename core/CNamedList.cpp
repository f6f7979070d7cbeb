/*
 * Manages a list of DDNode items with one current item, bound to a notification variable through
 * which other code learns of changes. Publish stores the list in the variable's slot and then
 * tells the subscribers. Deleting and duplicating the current item change the list first, then
 * record a step that can exchange the item between the list and the step, and then publish. The
 * same swap serves undo and redo, and an item outside the list belongs to its step.
 */
#include "core/CNamedList.h"

#include <cstring>

#include "core/BlockUndo.h"
#include "core/DDNode.h"
#include "core/NamedObject.h"
#include "core/Notify.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"

namespace {

constexpr TypeTag kListVariableType = MakeTag("CLST");

// Answers null for a null slot and for an object that is not a DDNode, so callers need just one
// check.
DDNode* ItemOf(void* slot) { return dynamic_cast<DDNode*>(static_cast<CObject*>(slot)); }

void NameOf(const DDNode* item, char* buffer) {
  // The buffer is emptied first, so a missing item has the name "".
  buffer[0] = '\0';
  if (item != nullptr) item->GetName(buffer);
}

// The variable's value slot when the index names a list variable.
CObject** ListSlot(int16_t variable) {
  Notify* notify = CurrentNotify();
  if (notify == nullptr || variable < 0 || GetNoteType(notify, variable) != kListVariableType) return nullptr;
  return static_cast<CObject**>(GetNoteData(notify, variable));
}

void TellSubscribers(int16_t variable) {
  Notify* notify = CurrentNotify();
  if (notify != nullptr && variable >= 0) NotifyNote(notify, variable);
}

// Symbols sort before digits, digits before letters.
int32_t CharClass(unsigned char c) {
  if (c >= '0' && c <= '9') return 1;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7)) return 2;
  return 0;
}

unsigned char Fold(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // Adding 32 maps 0xC0 to 0xE0 and 0xDE to 0xFE; 0xD7 lies in that range but is no letter for
  // CharClass either.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  return c;
}

// ---- Undo of deleting or duplicating the current item ----

// {list, item outside the list, item in the list, index}: the steps exchange the
// two item slots; the outside item belongs to the step.
struct ListStep {
  // Objects are held by registry id, so that Live can notice one deleted since the step was made.
  ObjectId list;
  ObjectId outside;
  ObjectId inside;
  int32_t index;
};

ListStep* StepOf(uint32_t data) {
  return data != 0 && MemHandleValid(data) ? static_cast<ListStep*>(MemHandleDref(data)) : nullptr;
}

CObject* Live(ObjectId id) { return id != 0 && ValidObjectId(id) ? static_cast<CObject*>(ObjectFromId(id)) : nullptr; }

void SwapListItems(CObject*, uint32_t* data, int32_t*) {
  ListStep* step = StepOf(*data);
  if (step == nullptr) return;
  auto* list = dynamic_cast<CNamedList*>(Live(step->list));
  if (list == nullptr) return;
  if (CObject* inside = Live(step->inside)) {
    if (list->current == inside) list->current = nullptr;
    // The CList version is called on purpose: CNamedList::RemoveItem would delete the item, which
    // the step still needs.
    list->CList::RemoveItem(inside);
  }
  if (CObject* outside = Live(step->outside)) CListInsertAt(list, outside, step->index);
  // Exchanging the ids turns the step around. After a delete of item 3 the step holds it as
  // outside; undo inserts it at 3 and makes it inside, so the next run takes it out again.
  std::swap(step->inside, step->outside);
  list->Publish();
}

void FreeListStep(CObject*, uint32_t* data, int32_t*) {
  ListStep* step = StepOf(*data);
  if (step == nullptr) return;
  // Only the item outside the list is deleted, as the one inside belongs to the list. Clearing the
  // id keeps a second call from deleting it again.
  if (CObject* outside = Live(step->outside)) outside->Delete();
  step->outside = 0;
}

void RecordListStep(CNamedList* list, CObject* outside, CObject* inside, int32_t index) {
  const MemHandle h = MemNewHandle(static_cast<int32_t>(sizeof(ListStep)));
  if (h == 0) {
    // Without a step the item taken out would be lost: it is deleted now.
    if (outside != nullptr) outside->Delete();
    return;
  }
  const ListStep step{RegisterObject(list), outside != nullptr ? RegisterObject(outside) : 0,
                      inside != nullptr ? RegisterObject(inside) : 0, index};
  std::memcpy(MemHandleDref(h), &step, sizeof step);
  // The step has no target, because the callbacks find the list through its id in the data. If the
  // step cannot be kept, FreeListStep disposes of the outside item, so callers must not use that
  // item after this call.
  AddBlockUndoStep(nullptr, h, SwapListItems, SwapListItems, FreeListStep, kUndoTextListItem, 2, 0);
}

}  // namespace

CObject* CNamedList::Clone() const {
  CNamedList* copy = CloneBlock(*this);
  if (copy == nullptr) return nullptr;
  if (!copy->CopyItemsFrom(*this)) {
    copy->CList::Delete();
    return nullptr;
  }
  copy->current = nullptr;
  // The copy is bound to no variable, so its changes are not announced and deleting it leaves the
  // original's slot alone.
  copy->variable = -1;
  return copy;
}

void CNamedList::Delete() {
  // The slot is cleared only if it holds this list; another list published there since stays.
  if (CObject** slot = ListSlot(variable); slot != nullptr && *slot == this) *slot = nullptr;
  CList::Delete();
}

void CNamedList::RemoveItem(void* item) {
  if (item == nullptr || PtrListIndexOf(this, item) < 0) return;
  if (item == current) {
    current = nullptr;
    changeKind = kListChangeContents;
  }
  CList::RemoveItem(item);
  // Deleted after it has left the list, so the list does not hold a dead pointer while Delete
  // runs. This path records no undo step.
  static_cast<CObject*>(item)->Delete();
}

void CNamedList::InitNamedList(int16_t variableIndex) {
  CListInit(this);
  current = nullptr;
  changeKind = kListChangeContents;
  variable = variableIndex;
}

DDNode* CNamedList::FindByName(const char* name) const {
  // An unknown name gives index 0, for which CListGetAt answers null.
  return ItemOf(CListGetAt(this, IndexOfName(name)));
}

int32_t CNamedList::IndexOfName(const char* name) const {
  if (name == nullptr) return 0;
  char buffer[kNamedObjectNameSize];
  for (int32_t i = 1; i <= count; ++i) {
    NameOf(ItemOf(CListGetAt(this, i)), buffer);
    // An exact comparison, case included, unlike CollateNames. The first of several equal names
    // wins.
    if (std::strcmp(buffer, name) == 0) return i;
  }
  return 0;
}

void CNamedList::GetNameAt(int32_t index, char* buffer) const { NameOf(ItemOf(CListGetAt(this, index)), buffer); }

int32_t CNamedList::Count() const { return count; }

DDNode* CNamedList::GetCurrent(int32_t n) const { return n == 1 ? current : nullptr; }

void CNamedList::SetCurrent(DDNode* item) {
  // The item is not checked against the list; for one that is not in it, IndexOfCurrent answers 0.
  current = item;
  changeKind = kListChangeCurrent;
  TellSubscribers(variable);
}

DDNode* CNamedList::SelectAt(int32_t index) {
  // An index outside the list clears the current item. Subscribers are not told here.
  current = ItemOf(CListGetAt(this, index));
  if (current != nullptr) current->Activate();
  return current;
}

int32_t CNamedList::IndexOfCurrent() const {
  const int32_t position = current != nullptr ? CListPosition(this, current) : -1;
  return position < 0 ? 0 : position;
}

void CNamedList::SetChangeKind(int32_t kind) { changeKind = kind; }
int32_t CNamedList::GetChangeKind() const { return changeKind; }

void CNamedList::Publish() {
  changeKind = kListChangeContents;
  if (variable < 0) return;
  // The slot is filled before the subscribers are told, so they find this list when they look.
  if (CObject** slot = ListSlot(variable)) *slot = this;
  TellSubscribers(variable);
}

void CNamedList::DeleteCurrentUndoable() {
  DDNode* item = current;
  // The position is read before the removal, since undo has to put the item back there.
  const int32_t index = IndexOfCurrent();
  if (item == nullptr || index == 0) return;
  current = nullptr;
  CList::RemoveItem(item);
  // The first remaining item becomes current, or none when the list is now empty.
  SelectAt(1);
  RecordListStep(this, item, nullptr, index);
  Publish();
}

void CNamedList::ReservedListOperation1() {}
void CNamedList::ReservedListOperation2() {}

void CNamedList::DuplicateCurrentUndoable() {
  if (current == nullptr) return;
  auto* copy = dynamic_cast<DDNode*>(current->Clone());
  if (copy == nullptr) return;
  char name[kNamedObjectNameSize];
  NameOf(current, name);
  const size_t n = std::strlen(name);
  // Room is needed for the added letter and the terminator: "Key" becomes "Keyi", while a name
  // that fills the buffer stays as it is.
  if (n < sizeof name - 1) {
    name[n] = 'i';
    name[n + 1] = '\0';
  }
  copy->SetName(name);
  if (CListInsertAfter(this, copy, current) != 0) {
    copy->Delete();
    return;
  }
  current = copy;
  // Current is already the copy, so the index is the copy's own: duplicating item 2 records 3.
  RecordListStep(this, nullptr, copy, IndexOfCurrent());
  Publish();
}

void CNamedList::EditCurrent() {
  if (current != nullptr) current->Edit();
}

void CNamedList::NewFromFirst() {
  // On an empty list this leaves no current item, and the duplication then does nothing.
  SelectAt(1);
  DuplicateCurrentUndoable();
}

void CNamedList::SetVariableIndex(int16_t index) {
  // Only the binding changes; the list reaches the new variable's slot with the next Publish.
  variable = index;
  current = nullptr;
}

int32_t CNamedList::SortByName(int32_t mode) {
  if (mode != kSortByName || count < 2) return count;
  bool moved = false;
  char name[kNamedObjectNameSize], other[kNamedObjectNameSize];
  // An insertion sort: the items before i are in order, and item i moves in front of the first one
  // that collates after it. For b, c, a the last item goes to position 1. Equal names keep their
  // order.
  for (int32_t i = 2; i <= count; ++i) {
    void* item = CListGetAt(this, i);
    NameOf(ItemOf(item), name);
    for (int32_t j = 1; j < i; ++j) {
      NameOf(ItemOf(CListGetAt(this, j)), other);
      if (CollateNames(other, name) > 0) {
        CList::RemoveItem(item);
        // The removal leaves at least one free slot even after shrinking, so this needs no growth
        // that could fail. Position j lies before the removed item and is still right.
        CListInsertAt(this, item, j);
        moved = true;
        break;
      }
    }
  }
  if (moved) Publish();
  return count;
}

CNamedList* NewNamedList(int16_t variableIndex) {
  auto* list = CObject::New<CNamedList>();
  if (list != nullptr) list->InitNamedList(variableIndex);
  return list;
}

int32_t CollateNames(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a != nullptr ? a : "");
  const auto* y = reinterpret_cast<const unsigned char*>(b != nullptr ? b : "");
  int32_t caseOrder = 0;
  size_t i = 0;
  for (; x[i] != 0 && y[i] != 0; ++i) {
    const int32_t cx = CharClass(x[i]), cy = CharClass(y[i]);
    // The class decides before the character itself, so "_a" comes before "1a" and "1a" before
    // "aa". Digits are compared one by one: "Key10" precedes "Key2".
    if (cx != cy) return cx < cy ? -1 : 1;
    const unsigned char fx = Fold(x[i]), fy = Fold(y[i]);
    if (fx != fy) return fx < fy ? -1 : 1;
    // The first difference of case decides only between otherwise equal names.
    if (caseOrder == 0 && x[i] != y[i]) caseOrder = x[i] == fx ? -1 : 1;
  }
  // At least one name has ended here, so a difference means that the shorter one is the start of
  // the other and comes first.
  if (x[i] != y[i]) return x[i] == 0 ? -1 : 1;
  return caseOrder;
}
