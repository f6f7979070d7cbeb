/*
 * Keeps the selected objects and parts as a tree inside one flat vector, linked by indices: entry
 * 0 is the root, its children are objects and their children are parts, so index 0 also means
 * "none". Selecting keeps this tree, the objects' flags, the current object and the shared link
 * variables in step. A drag runs BeginTransform, then ConcatSelectionMatrix for each change, then
 * EndTransform, which stores a clone as the undo step. Matrices go out through
 * PublishSelectionMatrix, and edits by others come back through NoteChanged. Deletion and state
 * changes are undone through clones as well.
 */
#include "model/editing/CGSelect.h"
#include "model/document/CMatNote.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/BlockUndo.h"
#include "core/ClassTable.h"
#include "core/Journal.h"
#include "core/Notify.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/views/CGView.h"
#include "model/editing/CWorkPlane.h"
#include "model/services/EditHooks.h"
#include "model/EscapeCheck.h"
#include "model/document/LinkNote.h"
#include "model/ModelErrors.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderServices.h"
#include "model/services/RenderViewLink.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Trace.h"

namespace {

inline constexpr TypeTag kTagMatrixNote = MakeTag("MATX");
inline constexpr TypeTag kTagLongNote = MakeTag("LONG");
inline constexpr double kInch = 72.0;

// A selection registered here is being filled on the side: AddObj and SetSelectedObj then neither
// clear older entries nor announce a current object. ReplaceSelection installs it in the model and
// ends that state.
KeptObject<CGSelect> gActiveSelection;
// Kept for the score; set by the script word ScoreIsActivated, cleared when a
// selection starts.
int32_t gScoreActivation = 0;
bool gMajorFiltered[5] = {};

// Entries hold ids, not pointers, so each use looks the object up again. The answer is null for id
// 0, for an id that finds nothing and for an object that is not a CGObj; callers have to test it.
CGObj* ObjOf(ObjectId id) { return id != 0 ? dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(id))) : nullptr; }

CGModel* Model() { return GetCurrentModel(); }
CGObj* ObjectRoot() {
  CGModel* m = Model();
  return m != nullptr ? m->objectRoot : nullptr;
}
CGObj* ParentObj(const CGObj* o) { return IsNodeLink(o->parent) ? dynamic_cast<CGObj*>(o->parent) : nullptr; }

void Identity(double* m) { MatIdent(4, m); }
// Compares exactly, without a tolerance: a drag that ends with m[12] at 1e-9 still counts as a
// change.
bool IsIdentity(const double* m) {
  double id[16];
  Identity(id);
  for (int i = 0; i < 16; ++i)
    if (m[i] != id[i]) return false;
  return true;
}
// The published matrices are in inches with y and z the user's way round.
void ToInches(double* m) {
  // The whole matrix is multiplied, so its axes are scaled as well as its position, unlike in
  // TranslationToInches.
  const double s[16] = {1 / kInch, 0, 0, 0, 0, -1 / kInch, 0, 0, 0, 0, -1 / kInch, 0, 0, 0, 0, 1};
  MatMul4(m, s, m);
}
// Converts the position alone and leaves rotation and scale as they are. A translation of (72, 72,
// 144) becomes (1, -1, -2).
void TranslationToInches(double* m) {
  m[12] /= kInch;
  m[13] /= -kInch;
  m[14] /= -kInch;
}

bool MatrixDiffers(const double* a, const double* b) {
  for (int i = 0; i < 16; ++i)
    if (std::fabs(a[i] - b[i]) > 1e-6) return true;
  return false;
}

// Copies m into a shared matrix variable when it differs there, telling the others.
void PublishMatrix(int16_t hook, const double* m) {
  Notify* notify = CurrentNotify();
  if (notify == nullptr || hook < 0) return;
  auto* data = static_cast<double*>(GetNoteData(notify, hook));
  // An unchanged matrix is not sent, so a value that comes back equal within 1e-6 starts no new
  // round of notices.
  if (data == nullptr || !MatrixDiffers(data, m)) return;
  std::memcpy(data, m, 16 * sizeof(double));
  NotifyNoteOthers(notify, hook);
}

LinkNote* const kMajorNotes[5] = {&ObjLinkNote(), &GeoLinkNote(), &MaterialLinkNote(), &LightLinkNote(),
                                  &ViewLinkNote()};

// Whether the five link variables tell anyone (they exist only with a table).
struct LockedSelection {
  // Locks for the lifetime of the scope, so every way out of it unlocks again. The pointer need
  // not be a selection: keying passes the moved object.
  explicit LockedSelection(const void* s) : selection(s) { ObjLock(selection); }
  ~LockedSelection() { ObjUnlock(selection); }
  const void* selection;
};

}  // namespace

// ---- Module functions ----------------------------------------------------------------------------

CGSelect* ModelSelection(CGModel* model) { return model != nullptr ? model->selection : nullptr; }

void SetActiveSelection(CGSelect* selection) { gActiveSelection = selection; }
CGSelect* GetActiveSelection() { return gActiveSelection; }

int32_t SetScoreActivation(int32_t value) {
  const int32_t old = gScoreActivation;
  gScoreActivation = value;
  return old;
}
int32_t GetScoreActivation() { return gScoreActivation; }

void ResetSelectionState() {
  gActiveSelection = nullptr;
  gScoreActivation = 0;
  std::fill(std::begin(gMajorFiltered), std::end(gMajorFiltered), false);
  ResetCopyNameCounters();
  ResetLinkSuspension();
  ResetUndoRecords();
}

// The selection gets no parent node; whoever calls this has to hand it on, for example to
// ReplaceSelection.
CGSelect* NewModelSelection() {
  auto* s = CObject::New<CGSelect>();
  if (s == nullptr) return nullptr;
  s->InitSelection(nullptr, kSelectionCapacity);
  return s;
}

// Takes the new selection over and deletes the old one. Passing the selection already installed
// does nothing; otherwise it would be deleted while still in use.
void ReplaceSelection(CGModel* model, CGSelect* selection) {
  if (model == nullptr || selection == nullptr || model->selection == selection) return;
  if (CGSelect* old = model->selection) {
    // Unhooked while it still exists, so that its subscriptions do not outlive it.
    old->UnhookSelectionNotes();
    old->Delete();
  }
  model->selection = selection;
  // HookUpSelectionNotes hooks only what stands at -1, so numbers left from elsewhere must go
  // first.
  selection->objmatHook = selection->editModeHook = selection->aObjMatHook = -1;
  selection->HookUpSelectionNotes();
  // SetSelectedObj leaves the flags alone for a selection built on the side, so they are set here.
  // The loop covers the whole store; free entries hold id 0 and give no object.
  for (const SelectionEntry& e : selection->Entries()) {
    if (CGObj* o = ObjOf(e.object)) {
      o->SetObjFlagsTree(kObjEditFrame, 0);
      o->SetObjFlagsTree(kObjSelected, 1);
    }
  }
  if (selection == gActiveSelection) {
    if (selection->Capacity() >= kSelectionMaxCapacity) PostModelError(kModelErrSelectionFull);
    gActiveSelection = nullptr;
  }
}

// Moves the link variables between enabling 1 (each change told) and 2 (batched). States 1, 0, 2
// become 2, 0, 2 when the filter goes on and 1, 0, 1 when it goes off: 0 is left alone both ways,
// and a variable that was at 2 beforehand ends at 1.
int32_t SetMajorNoteFilter(int32_t on) {
  if (CurrentNotify() == nullptr) return 0;
  for (int i = 0; i < 5; ++i) {
    LinkNote& note = *kMajorNotes[i];
    const int32_t state = LinkNoteActive(note);
    if (on != 0) {
      if (state != 0 && state != 2) {
        SetLinkNoteEnabling(note, 2);
        gMajorFiltered[i] = true;
      }
    } else {
      // Only the batched ones: a variable a reader switched off stays off.
      if (state == 2) SetLinkNoteEnabling(note, 1);
      gMajorFiltered[i] = false;
    }
  }
  return 1;
}

// Silences the matrix variables together with the object and geometry links, or wakes them again.
// With on set, the answer 1 means this call did the silencing, so a caller can tell whether it has
// to undo it.
int32_t SetMatrixNoteFilter(int32_t on) {
  Notify* notify = CurrentNotify();
  CGModel* model = Model();
  if (notify == nullptr || model == nullptr) return 0;
  CGSelect* s = model->selection;
  if (on != 0) {
    // The objmat variable doubles as the mark of the state: once it is inactive the filter is
    // already on, and a second call answers 0 without touching anything.
    if (s == nullptr || s->objmatHook < 0 || notify->IsNoteActive(s->objmatHook) == 0) return 0;
    SetLinkNoteEnabling(ObjLinkNote(), 0);
    SetLinkNoteEnabling(GeoLinkNote(), 0);
    for (int16_t hook : {s->objmatHook, s->aObjMatHook, s->editModeHook})
      if (hook >= 0) notify->SetNoteActive(hook, 0);
    SetModelMatNotesActive(0);
    return 1;
  }
  // Only variables at 0 are woken, so one that is batched at 2 keeps its batching.
  for (LinkNote* note : {&ObjLinkNote(), &GeoLinkNote()})
    if (LinkNoteActive(*note) == 0) SetLinkNoteEnabling(*note, 1);
  if (s != nullptr) {
    for (int16_t hook : {s->objmatHook, s->aObjMatHook, s->editModeHook})
      if (hook >= 0 && notify->IsNoteActive(hook) == 0) notify->SetNoteActive(hook, 1);
  }
  SetModelMatNotesActive(1);
  return 1;
}

int32_t DrawSelectedObjs() {
  CGModel* model = Model();
  if (model == nullptr || model->selection == nullptr) return 0;
  int32_t handled = 0;
  // Runs over a copy of the list, so a redraw that changes renderViews cannot invalidate the loop.
  for (RenderViewLink* view : std::vector<RenderViewLink*>(model->renderViews)) {
    view->EnterRenderView();
    RdrInfo info{};
    // The info is asked between entering and leaving the view, so it describes this view. It
    // starts zeroed, so drawState reads 0 when nothing is filled in.
    Rdr(&RenderServices::getInfo, &info);
    view->LeaveRenderView();
    if (info.drawState != 0) continue;
    // Every selected object's old area is marked first and the view drawn once: a
    // redraw for each object walked the whole document as often as objects moved.
    bool marked = false;
    for (const SelectionEntry& e : model->selection->Entries()) {
      CGObj* o = ObjOf(e.object);
      if (o == nullptr || e.kind == kSelectEntryFree) continue;
      // The changed flag is off only while the view marks the object and is set afterwards, so
      // each object leaves here flagged as changed, whatever it was before.
      o->objFlags &= ~kObjChanged;
      view->MarkObjChanged(o);
      o->objFlags |= kObjChanged;
      marked = true;
    }
    if (marked) {
      if (model->activeRenderView == view)
        model->RedrawModel();
      else
        view->Refresh();
    }
    handled = 1;
  }
  return handled;
}

// ---- Life ----------------------------------------------------------------------------------------

void CGSelect::InitSelection(TNode* parent, int32_t capacity) {
  TraceString("IGSelect");
  TraceEndMarker();
  InitLink(this, parent);
  editMode = 1;
  gScoreActivation = 0;
  // -1 stands for "not hooked"; the publishing code ignores negative hooks.
  objmatHook = editModeHook = aObjMatHook = -1;
  // At least one entry is made, because index 0 is the root that the tree walks start from.
  entries.assign(static_cast<size_t>(std::max(capacity, 1)), SelectionEntry{});
  std::fill(std::begin(typeCounts), std::end(typeCounts), 0);
  Identity(changeMatrix);
  Identity(duplicateMatrix);
  // A duplicate is offset by 72 units along x, one inch, until SetDuplicateMatrix says otherwise.
  duplicateMatrix[12] = kInch;
}

void CGSelect::Delete() {
  // Drops the entries without DisposeEntry, so the objects keep their selected flags and nothing
  // is redrawn. DeselectAll is the call that takes highlights away.
  entries.clear();
  if (gActiveSelection == this) gActiveSelection = nullptr;
  Link::Delete();
}

CObject* CGSelect::Clone() const {
  // Cloning tidies the original too: its entries are compacted first, which changes their indices,
  // so that copying the first n takes along every entry in use. Indices held from before the call
  // are no longer valid.
  auto* self = const_cast<CGSelect*>(this);
  const int32_t n = self->CompactEntries();
  CGSelect* copy = CloneLinkAs(*this);
  if (copy == nullptr) return nullptr;
  copy->entries.assign(entries.begin(), entries.begin() + n);
  // The subscriptions belong to the original; a copy that kept the numbers could publish through
  // them or unhook them.
  copy->objmatHook = copy->editModeHook = copy->aObjMatHook = -1;
  return copy;
}

// Unlike Clone, this does not compact the original, so its entries keep their indices.
CGSelect* CGSelect::CloneSelection() const {
  CGSelect* copy = CloneLinkAs(*this);
  if (copy == nullptr) return nullptr;
  copy->objmatHook = copy->editModeHook = copy->aObjMatHook = -1;
  return copy;
}

// ---- The entry tree ------------------------------------------------------------------------------

int32_t CGSelect::FindEntry(const CGObj* object) const {
  if (object == nullptr) return 0;
  const ObjectId id = IdOfObject(object);
  // Entering an object registers it, so one without an id cannot have an entry.
  if (id == 0) return 0;
  // Objects have their entries at the top level; part entries only repeat them.
  for (int32_t c = entries[0].firstChild; c != 0; c = entries[c].next)
    if (entries[c].object == id) return c;
  return 0;
}

// Visits depth first, parts before their object. If object 3 has parts 5 and 4 and the next object
// is 2, the order is 5, 4, 3, 2. The visitor must not add entries, since growing the store would
// invalidate the references visitors hold.
template <class Visit>
void CGSelect::WalkEntries(int32_t first, Visit visit) {
  // Children, then next siblings, then the entry itself; the next index is read
  // before the visit so a visit may clear its entry.
  for (int32_t i = first; i != 0;) {
    const int32_t next = entries[i].next;
    if (entries[i].firstChild != 0) WalkEntries(entries[i].firstChild, visit);
    visit(i);
    i = next;
  }
}

// Answers 0 when the store is full at its maximum, which is unambiguous because entry 0 is the
// root. Growing may move the vector: take references to entries after this call, not before. With
// entries 1 to 7 of 8 in use, the store grows and 8 is returned.
int32_t CGSelect::FirstFreeEntry() {
  for (int32_t i = 1; i < Capacity(); ++i)
    if (entries[i].kind == kSelectEntryFree) return i;
  const int32_t old = Capacity();
  if (old >= kSelectionMaxCapacity) return 0;
  entries.resize(static_cast<size_t>(std::min(old + kSelectionGrowStep, kSelectionMaxCapacity)));
  return old;
}

// Moves the highest used entry into the lowest hole until no hole lies below a used entry, and
// answers how many entries are in use, root included. With 1, 3 and 4 used out of 6, entry 4 moves
// to 2 and the answer is 4.
int32_t CGSelect::CompactEntries() {
  int32_t j = 1;
  int32_t hi = Capacity() - 1;
  for (; j < Capacity(); ++j) {
    if (entries[j].kind != kSelectEntryFree) continue;
    while (hi > j && entries[hi].kind == kSelectEntryFree) --hi;
    if (hi <= j) break;
    SelectionEntry& e = entries[hi];
    // Everything that names the entry by index is redirected before the move: the parent's first
    // child, both neighbours and the parent index of its own children.
    if (entries[e.parent].firstChild == hi) entries[e.parent].firstChild = j;
    if (e.next != 0) entries[e.next].prev = j;
    if (e.prev != 0) entries[e.prev].next = j;
    for (int32_t c = e.firstChild; c != 0; c = entries[c].next) entries[c].parent = j;
    entries[j] = e;
    e.object = 0;
    e.kind = kSelectEntryFree;
    e.partId = e.parent = e.firstChild = e.next = e.prev = 0;
  }
  // A selection made by tag has no store (not even the root entry) until it is set up.
  return std::min(j, Capacity());
}

int32_t CGSelect::ReserveEntries(int32_t n) {
  if (ErrGet(kErrMemory) != 0) return 0;
  // A smaller request never cuts off used entries: the store shrinks to what is in use, whatever n
  // was. With room for 10, 4 in use and n of 6, it ends at 4.
  if (n < Capacity()) n = CompactEntries();
  entries.resize(static_cast<size_t>(std::max(n, 1)));
  return 1;
}

// Takes the entry out of its sibling chain but leaves its contents, parent and children. It must
// come before DisposeEntry, which clears the indices needed here.
void CGSelect::Unlink(int32_t index) {
  SelectionEntry& e = entries[index];
  if (entries[e.parent].firstChild == index) entries[e.parent].firstChild = e.next;
  if (e.prev != 0) entries[e.prev].next = e.next;
  if (e.next != 0) entries[e.next].prev = e.prev;
  e.next = e.prev = 0;
}

// Clears an entry and its children; an object entry takes the highlight away.
void CGSelect::DisposeEntry(int32_t index) {
  // The entry itself is not unlinked here; callers do that first or reset the parent's firstChild.
  // The next index is read early because the recursive call clears it.
  for (int32_t c = entries[index].firstChild; c != 0;) {
    const int32_t next = entries[c].next;
    DisposeEntry(c);
    c = next;
  }
  SelectionEntry& e = entries[index];
  if (e.kind == kSelectEntryObject) {
    if (CGObj* o = ObjOf(e.object)) {
      // The flags go off before drawing, so that the views show the object without its highlight.
      o->SetObjFlagsTree(kObjSelected | kObjEditFrame, 0);
      if (CGModel* m = Model()) m->DrawInViews(o);
    }
  }
  e.object = 0;
  e.kind = kSelectEntryFree;
  e.partId = e.parent = e.firstChild = e.next = e.prev = 0;
}

// Puts the object at the head of the list, so walks run from the newest to the oldest. With A in
// entry 1, adding B in entry 2 makes the root point to 2, whose next is 1.
void CGSelect::FillObjectEntry(int32_t index, CGObj* object) {
  SelectionEntry& e = entries[index];
  e.object = RegisterObject(object);
  e.kind = kSelectEntryObject;
  e.partId = 0;
  e.parent = 0;
  e.firstChild = 0;
  e.prev = 0;
  e.next = entries[0].firstChild;
  if (e.next != 0) entries[e.next].prev = index;
  entries[0].firstChild = index;
}

void CGSelect::AnnounceCurrent(CGObj* object) {
  if (CGModel* m = Model()) m->currentObject = object;
  PublishLinkNote(ObjLinkNote(), object, kNoteCurrent);
  // Tested after the first publication, so the geometry link is not announced twice when it
  // already holds this object as current.
  if (GeoLinkNote().node != object || GeoLinkNote().code != kNoteCurrent)
    PublishLinkNote(GeoLinkNote(), object, kNoteCurrent);
}

void CGSelect::DeselectAll() {
  for (int32_t c = entries[0].firstChild; c != 0;) {
    const int32_t next = entries[c].next;
    // Out of the selection before it is redrawn, or the redraw highlights it again.
    entries[0].firstChild = next;
    DisposeEntry(c);
    c = next;
  }
  entries[0].firstChild = 0;
  // The accumulated change belonged to the objects just dropped and must not carry over to the
  // next ones.
  Identity(changeMatrix);
  Rdr(&RenderServices::invalidateRect, static_cast<const RdrRect*>(nullptr));
}

void CGSelect::AddObj(CGObj* object, int32_t extend) {
  // An object without a parent node is refused, since it stands outside the document's tree.
  if (object == nullptr || (object->selectFlags & kSelectRefused) != 0 || !IsNodeLink(object->parent)) return;
  const bool side = this == gActiveSelection;
  if (!side) {
    // Without extend, an unselected object replaces the selection; with extend it joins it. A
    // selected whole object is removed by extend, but one that shows its parts stays with extend
    // and without it becomes the only selected object, as a whole.
    const bool selected = (object->objFlags & kObjSelected) != 0;
    if (!selected) {
      if (extend == 0) DeselectAll();
    } else if ((object->objFlags & kObjEditFrame) != 0) {
      if (extend != 0) return;
      DeselectAll();
    } else if (extend != 0) {
      DeselectObj(object);
      return;
    } else {
      // The selected flag alone does not prove an entry of its own. With an entry nothing needs
      // doing; a flagged object without one replaces the selection.
      if (FindEntry(object) != 0) return;
      DeselectAll();
    }
  }
  // An object and one of its descendants are never selected together.
  std::vector<CGObj*> below;
  struct Walk {
    static void Collect(TNode* n, std::vector<CGObj*>& out) {
      for (TNode* c = n->firstChild; IsNodeLink(c); c = c->next) {
        if (auto* o = dynamic_cast<CGObj*>(c); o != nullptr && (o->objFlags & kObjSelected) != 0) out.push_back(o);
        Collect(c, out);
      }
    }
  };
  // Collected first and deselected afterwards, because DeselectObj changes the flags that this
  // walk reads and tells others.
  Walk::Collect(object, below);
  for (CGObj* o : below) DeselectObj(o);
  const int32_t index = FirstFreeEntry();
  if (index == 0) {
    // The deselections above are not taken back when no entry is left.
    PostModelError(kModelErrSelectionFull);
    return;
  }
  FillObjectEntry(index, object);
  object->SetObjFlagsTree(kObjSelected, 1);
  // A selection on the side sets the flags but leaves the current object and the published matrix
  // to the model's own selection.
  if (side) return;
  AnnounceCurrent(object);
  PublishSelectionMatrix();
}

// The plain form of AddObj: no toggling, no check for refusal and no removal of selected
// descendants. For a selection on the side it only fills the entry; the flags follow in
// ReplaceSelection.
void CGSelect::SetSelectedObj(CGObj* object, int32_t extend) {
  if (object == nullptr) return;
  const bool side = this == gActiveSelection;
  if (!side) {
    const bool selected = (object->objFlags & kObjSelected) != 0;
    if (selected && extend != 0) return;
    if (selected && FindEntry(object) != 0) return;
    if (extend == 0) DeselectAll();
  }
  const int32_t index = FirstFreeEntry();
  if (index == 0) {
    PostModelError(kModelErrSelectionFull);
    return;
  }
  FillObjectEntry(index, object);
  if (side) return;
  object->SetObjFlagsTree(kObjSelected, 1);
  AnnounceCurrent(object);
  PublishSelectionMatrix();
}

// Puts a part under its object's entry and creates that entry when missing. For a part already
// selected, extend takes it away and a plain call changes nothing. A different part without extend
// clears the selection and starts again with this object.
void CGSelect::SelectPart(CGObj* object, int32_t kind, int32_t id, int32_t extend) {
  if (object == nullptr) return;
  int32_t d = (object->objFlags & kObjSelected) != 0 ? FindEntry(object) : 0;
  if (d != 0) {
    for (int32_t c = entries[d].firstChild; c != 0; c = entries[c].next) {
      if (entries[c].partId != id) continue;
      if (extend != 0) {
        Unlink(c);
        DisposeEntry(c);
        // An object entry without parts would mean the whole object, so it goes together with its
        // last part.
        if (entries[d].firstChild == 0) DeselectObj(object);
      }
      return;
    }
    if (extend == 0) {
      DeselectAll();
      d = 0;
    }
  }
  if (d == 0) {
    if (extend == 0) DeselectAll();
    d = FirstFreeEntry();
    if (d == 0) {
      PostModelError(kModelErrSelectionFull);
      return;
    }
    FillObjectEntry(d, object);
    object->SetObjFlagsTree(kObjSelected, 1);
    AnnounceCurrent(object);
  }
  // If no entry is left here, the object entry made above stays, and the object is selected as a
  // whole.
  const int32_t p = FirstFreeEntry();
  if (p == 0) {
    PostModelError(kModelErrSelectionFull);
    return;
  }
  // Marks that parts of the object are selected; AddObj reads this to tell such an object from one
  // selected whole.
  object->objFlags |= kObjEditFrame;
  // The reference is taken after both FirstFreeEntry calls, as either may have moved the store.
  SelectionEntry& e = entries[p];
  e.object = RegisterObject(object);
  e.kind = kind;
  e.partId = id;
  e.parent = d;
  e.firstChild = 0;
  e.prev = 0;
  e.next = entries[d].firstChild;
  if (e.next != 0) entries[e.next].prev = p;
  entries[d].firstChild = p;
  PublishSelectionMatrix();
}

void CGSelect::DeselectObj(CGObj* object) {
  if (object == nullptr) return;
  Rdr(&RenderServices::invalidateRect, static_cast<const RdrRect*>(nullptr));
  // An object that is not selected is left alone, but the current object is still worked out and
  // announced below.
  if ((object->objFlags & kObjSelected) != 0) {
    if (const int32_t e = FindEntry(object); e != 0 && entries[e].kind == kSelectEntryObject) {
      object->SetObjFlagsTree(kObjSelected, 0);
      Unlink(e);
      DisposeEntry(e);
    }
  }
  // The newest remaining object becomes current, or the object root when none is left. After
  // selecting A, B and C in turn, deselecting C makes B current.
  CGObj* current = entries[0].firstChild != 0 ? ObjOf(entries[entries[0].firstChild].object) : ObjectRoot();
  if (current != nullptr && IsNodeLink(current->parent)) {
    if (CGModel* m = Model()) m->currentObject = current;
    // Batches the link variables before the two publications; the filter is not switched off again
    // here.
    SetMajorNoteFilter(1);
    PublishLinkNote(ObjLinkNote(), current, kNoteAttached);
    PublishLinkNote(GeoLinkNote(), current, kNoteAttached);
  }
}

void CGSelect::DropPartEntries() {
  for (int32_t c = entries[0].firstChild; c != 0; c = entries[c].next) {
    for (int32_t p = entries[c].firstChild; p != 0;) {
      const int32_t next = entries[p].next;
      DisposeEntry(p);
      p = next;
    }
    // DisposeEntry leaves the parent's link alone, so it is cut here. The object stays in the
    // selection, now as a whole.
    entries[c].firstChild = 0;
    if (CGObj* o = ObjOf(entries[c].object)) o->SetObjFlagsTree(kObjEditFrame, 0);
  }
}

void CGSelect::ForEachSelected(ObjectProc proc, void* user) {
  SetMajorNoteFilter(1);
  for (int32_t c = entries[0].firstChild; c != 0;) {
    // Read before the call, so that proc may deselect the object it is given.
    const int32_t next = entries[c].next;
    // The object can be null when its id no longer finds one, so proc has to test for that.
    proc(ObjOf(entries[c].object), user);
    c = next;
  }
}

// Position 0 is the newest object. -1, or a position past the end, gives the oldest: with three
// selected, 2, -1 and 7 name the same one. Below -1, or with nothing selected, the answer is null.
CGObj* CGSelect::GetSelectedObj(int32_t position) {
  if (position < -1) return nullptr;
  int32_t last = 0;
  int32_t i = 0;
  for (int32_t c = entries[0].firstChild; c != 0; c = entries[c].next, ++i) {
    if (i == position) return ObjOf(entries[c].object);
    last = c;
  }
  return last != 0 ? ObjOf(entries[last].object) : nullptr;
}

// Answers 0 both for an object selected as a whole and for one that is not selected.
int32_t CGSelect::CountSelectedParts(CGObj* object) {
  const int32_t d = (object != nullptr && (object->objFlags & kObjSelected) != 0) ? FindEntry(object) : 0;
  int32_t n = 0;
  if (d != 0)
    for (int32_t c = entries[d].firstChild; c != 0; c = entries[c].next) ++n;
  return n;
}

void CGSelect::ForEachSelectedPart(CGObj* object, PartProc proc, void* user) {
  const int32_t d = (object != nullptr && (object->objFlags & kObjSelected) != 0) ? FindEntry(object) : 0;
  for (int32_t c = d != 0 ? entries[d].firstChild : 0; c != 0;) {
    const int32_t next = entries[c].next;
    // The pair is a local copy, valid only during the call; proc must copy it to keep it.
    const int32_t part[2] = {entries[c].kind, entries[c].partId};
    proc(part, user);
    c = next;
  }
}

void CGSelect::GetDuplicateMatrix(double* out) const { MatCopy(4, duplicateMatrix, out); }
void CGSelect::SetDuplicateMatrix(const double* matrix) { MatCopy(4, matrix, duplicateMatrix); }

// ---- Transforms ----------------------------------------------------------------------------------

namespace {

// A camera's handles turn its whole frame (aim, orbit, roll): a drag of one is kept,
// undone and keyed as the camera's matrix, not as a point.
bool HandleTurnsFrame(const CGObj* o) { return ObjectDerivesFrom(o, MakeTag("GEOV")); }

}  // namespace

// Fixes the start of a drag. Each entry's saved array gets the object's 16 matrix values or a
// part's 3 coordinates, which undo and keying read later.
void CGSelect::BeginTransform() {
  Identity(changeMatrix);
  for (int32_t i = 1; i < Capacity(); ++i) {
    SelectionEntry& e = entries[i];
    CGObj* o = ObjOf(e.object);
    if (e.kind == kSelectEntryFree || o == nullptr) continue;
    // Which of the two forms saved holds is not recorded. TransformSwapStep and
    // KeyTransformedEntries repeat this same test to read it back, so a change here has to be made
    // there too.
    if (e.kind == kSelectEntryObject || HandleTurnsFrame(o)) {
      o->GetLocalMatrix(e.saved);
    } else {
      const int32_t part[2] = {e.kind, e.partId};
      o->GetPoint(part, e.saved);
    }
  }
  PublishSelectionMatrix();
}

void CGSelect::ConcatSelectionMatrix(const double* matrix, int32_t flags) {
  // matrix is one step, not the total; the product is the whole change since BeginTransform. It
  // accumulates even when nothing is selected.
  MatMul4(changeMatrix, matrix, changeMatrix);
  CGObj* root = ObjectRoot();
  if (entries[0].firstChild == 0) return;
  WalkEntries(entries[0].firstChild, [&](int32_t i) {
    SelectionEntry& e = entries[i];
    CGObj* o = ObjOf(e.object);
    if (o == nullptr) return;
    if (e.kind == kSelectEntryObject) {
      // When parts are selected the object itself stays put and only they move. The object root is
      // not moved.
      if (e.firstChild != 0 || o == root) return;
      // With flag 4, the step of a locked object goes to its nearest unlocked ancestor. The climb
      // passes only through locked ancestors whose tag is exactly kTagCGObj. If it ends anywhere
      // else, the locked object itself gets the step.
      if ((flags & 0x4) != 0 && (o->linkFlags & kLinkTransformLocked) != 0) {
        CGObj* up = ParentObj(o);
        while (up != nullptr && up->GetTag() == kTagCGObj && (up->linkFlags & kLinkTransformLocked) != 0)
          up = ParentObj(up);
        if (up != nullptr && up->GetTag() == kTagCGObj) {
          o = up;
          // The entry now stands for the ancestor, with its present matrix as the start, so that
          // later steps and undo act on the object that really moves.
          e.object = RegisterObject(o);
          o->GetLocalMatrix(e.saved);
          if (CGModel* m = Model()) m->currentObject = o;
          if (ObjLinkNote().node != o) PublishLinkNote(ObjLinkNote(), o, kNoteCurrent);
          PublishLinkNote(GeoLinkNote(), o, kNoteCurrent);
        }
      }
      o->ApplyDeltaChange(matrix, flags);
      return;
    }
    // A moved part invalidates the parent of its object, or the object itself when that parent is
    // missing or is the root.
    CGObj* up = ParentObj(o);
    (e.parent != 0 && up != nullptr && up != root ? up : o)->InvalidateObj();
    const int32_t part[2] = {e.kind, e.partId};
    o->TransformPoint(part, matrix);
  });
}

namespace {

// After an undo or redo of the selection's steps.
void AfterSwap() {
  if (const UndoServices* u = GetUndoServices(); u != nullptr && u->updateWatchLinks != nullptr) u->updateWatchLinks();
  RefreshCurrentModel();
  if (CGSelect* s = ModelSelection(GetCurrentModel())) s->PublishSelectionMatrix();
}

}  // namespace

// Undo and redo of a drag: the saved and current matrices (or points) trade places.
void TransformSwapStep(CObject* target, uint32_t*, int32_t*) {
  // One function serves both directions because a swap undoes itself. After a drag from x = 0 to
  // 10, saved holds 0; undo sets 0 and stores 10, and redo sets 10 and stores 0.
  auto* clone = dynamic_cast<CGSelect*>(target);
  if (clone == nullptr) return;
  CGObj* root = ObjectRoot();
  for (int32_t i = 1; i < clone->Capacity(); ++i) {
    SelectionEntry& e = clone->entries[i];
    CGObj* o = ObjOf(e.object);
    if (e.kind == kSelectEntryFree || o == nullptr) continue;
    if (e.kind == kSelectEntryObject || HandleTurnsFrame(o)) {
      // An object with selected parts was not moved itself, so its matrix stays out of the swap;
      // its parts have entries of their own.
      if (e.firstChild != 0) continue;
      double current[16];
      o->GetLocalMatrix(current);
      // Invalidated before the matrix changes, while the object still covers the area it is about
      // to leave.
      o->InvalidateObj();
      o->SetObjFlagsTree(kObjChanged, 1);
      o->SetLocalMatrix(e.saved);
      std::memcpy(e.saved, current, sizeof current);
      // What a zero change would do, without multiplying the matrix again: undo
      // must give back the very same numbers.
      o->InvalidateObj();
      // Marked changed above, the object no longer invalidates itself: its new
      // place in the views is marked here, or it would be shown only where it left.
      ModelNotifyObjChanged(o);
      WorkPlaneFollowObject(o);
    } else {
      CGObj* up = ParentObj(o);
      (e.parent != 0 && up != nullptr && up != root ? up : o)->InvalidateObj();
      const int32_t part[2] = {e.kind, e.partId};
      double current[3] = {};
      o->GetPoint(part, current);
      o->SetPoint(part, e.saved);
      std::memcpy(e.saved, current, sizeof current);
    }
  }
  AfterSwap();
}

// Keys for every moved object and part while automatic keying is on; the saved
// matrices and points are where the drag started.
void CGSelect::KeyTransformedEntries() {
  const EditHookOps* hooks = GetEditHookOps();
  if (hooks == nullptr) return;
  SetMajorNoteFilter(1);
  int32_t what[6];
  // Derived once from the total change, because all whole objects went through the same one. A
  // camera turned by a handle derives its own from its matrices below.
  AutoKeyWhatFromDelta(changeMatrix, what);
  WalkEntries(entries[0].firstChild, [&](int32_t i) {
    SelectionEntry& e = entries[i];
    CGObj* o = ObjOf(e.object);
    if (o == nullptr) return;
    if (e.kind == kSelectEntryObject) {
      // An object with selected parts gets no key of its own; its parts are keyed instead.
      if (e.firstChild == 0 && hooks->autoKeyTransform != nullptr) {
        LockedSelection lock(o);
        hooks->autoKeyTransform(o, e.saved, what);
      }
      return;
    }
    if (HandleTurnsFrame(o)) {
      // The handle turned the whole object: its matrix is keyed from where it was.
      if (hooks->autoKeyTransform != nullptr) {
        double now[16];
        o->GetLocalMatrix(now);
        int32_t changed[6];
        AutoKeyWhatFromChange(e.saved, now, changed);
        LockedSelection lock(o);
        hooks->autoKeyTransform(o, e.saved, changed);
      }
      return;
    }
    const int32_t part[2] = {e.kind, e.partId};
    if (ObjectDerivesFrom(o, MakeTag("BEZI")) || ObjectDerivesFrom(o, MakeTag("SURF"))) {
      // A handle without an anchor has no key of its own.
      double anchor[3];
      // This leaves the visit of one entry only; the walk goes on with the next.
      if (o->GetPointAnchor(part, anchor, 0) == 0) return;
    }
    double offset[3] = {};
    o->GetPointOffset(part, offset);
    if (hooks->autoKeyShape != nullptr) hooks->autoKeyShape(o, e.saved, offset, part);
  });
}

void CGSelect::EndTransform() {
  if (ErrGet(kErrMemory) != 0) return;
  // A drag that changed nothing leaves no undo step and no keys, only a redraw.
  if (IsIdentity(changeMatrix)) {
    if (CGModel* m = Model()) m->RedrawAllViews();
    Identity(changeMatrix);
    return;
  }
  // The block is opened before keying, so that any steps recorded there are undone together with
  // the move.
  BeginBlockUndo(kUndoTextTransform);
  if (EditIsAutoKeying() != 0) KeyTransformedEntries();
  // The clone carries the saved starting places. It is not a copy of the moved state, which the
  // swap step reads from the objects themselves when it runs.
  auto* clone = dynamic_cast<CGSelect*>(Clone());
  if (clone == nullptr) {
    if (ErrGet(kErrMemory) != 0) ResetErrorHandler(kErrMemory);
    // Without a clone the move stays in place but cannot be undone. The block is still closed
    // below.
    PostModelError(kModelErrNoUndoClone);
  } else {
    AddBlockUndoStep(clone, 0, &TransformSwapStep, &TransformSwapStep, nullptr, kUndoTextTransform, 3, 1);
    DrawSelectedObjs();
    if (const UndoServices* u = GetUndoServices(); u != nullptr && u->updateWatchLinks != nullptr)
      u->updateWatchLinks();
    RefreshCurrentModel();
    // Reset before publishing, so that edit mode 0 announces the identity and the next drag starts
    // from there.
    Identity(changeMatrix);
    PublishSelectionMatrix();
  }
  EndBlockUndo();
  // Needed for the path without a clone, which skips the reset above.
  Identity(changeMatrix);
}

// Answers the matrix that stands for the selection in the given edit mode. Modes 1 to 3 describe
// the current object rather than all selected ones and give the identity when there is none, as
// does an unknown mode.
void CGSelect::SelectionMatrix(int32_t mode, double* p) const {
  Identity(p);
  CGModel* m = Model();
  CGObj* o = m != nullptr ? m->currentObject : nullptr;
  switch (mode) {
    case 0:
      // The change since the drag began. A move by 72 along y is answered as a translation of -1.
      MatCopy(4, changeMatrix, p);
      TranslationToInches(p);
      break;
    case 1:
      if (o != nullptr) o->GetEditFrame(p);
      break;
    case 2:
      if (o != nullptr) {
        o->GetHandleViewMatrix(p);
        ToInches(p);
      }
      break;
    case 3:
      // Relative to the working plane.
      if (o != nullptr) {
        double world[16], toPlane[16];
        Identity(world);
        o->GetLocalToWorldMatrix(world);
        GetWorkPlaneMatrices(nullptr, toPlane);
        MatMul4(world, toPlane, p);
      }
      break;
    default:
      break;
  }
}

// Sends two matrices: objmat follows the edit mode, while aObjMat holds the handle view matrix in
// every mode. Without a current object aObjMat keeps its old value.
void CGSelect::PublishSelectionMatrix() {
  double p[16];
  SelectionMatrix(editMode, p);
  PublishMatrix(objmatHook, p);
  CGModel* m = Model();
  if (m != nullptr && m->currentObject != nullptr) {
    m->currentObject->GetHandleViewMatrix(p);
    ToInches(p);
    PublishMatrix(aObjMatHook, p);
  }
}

// Others write absolute matrices into the shared variables, while ConcatSelectionMatrix wants a
// step. Each branch therefore works out the step that leads from the present state to the written
// one.
void CGSelect::TransformSelection(int16_t subscription) {
  Notify* notify = CurrentNotify();
  if (notify == nullptr || subscription < 0) return;
  const auto* data = static_cast<const double*>(GetNoteData(notify, subscription));
  if (data == nullptr) return;
  CGModel* m = Model();
  CGObj* o = m != nullptr ? m->currentObject : nullptr;
  const double s[3] = {kInch, -kInch, -kInch};
  double h[16], hr[16];
  Identity(h);
  Identity(hr);
  if (o != nullptr) {
    o->GetHandleViewMatrix(h);
    // A matrix that cannot be inverted is replaced by the identity. The translation is dropped
    // because positions are handled as plain differences below.
    if (MSMatInvert(h, hr) != 0) Identity(hr);
    hr[12] = hr[13] = hr[14] = 0.0;
  }
  double hNoT[16];
  MatCopy(4, h, hNoT);
  hNoT[12] = hNoT[13] = hNoT[14] = 0.0;
  double r[16];
  if (subscription == aObjMatHook) {
    if (o == nullptr) return;
    double p[16];
    MatScale(4, data, s, p);
    MatMul4(hr, p, r);
    // The step's translation is the distance between new and old position: with p[12] = 144 and
    // h[12] = 72 it moves by 72.
    for (int k = 12; k < 15; ++k) r[k] = p[k] - h[k];
    // The flags 6 include 4, so a locked object passes this step to an ancestor. The objmat
    // branches below pass 0 and move the object itself.
    ConcatSelectionMatrix(r, 6);
    // The object's parts follow its new frame.
    if (CMatNote* note = FindModelMatNote("obj")) {
      double frame[16];
      o->GetEditFrame(frame);
      note->SetNoteMatrix(frame);
    }
    RefreshCurrentModel();
    return;
  }
  if (subscription != objmatHook) return;
  double e[16];
  MatCopy(4, data, e);
  switch (editMode) {
    case 0: {
      e[12] *= kInch;
      e[13] *= -kInch;
      e[14] *= -kInch;
      double inv[16];
      // The variable holds the total, so what was already applied is divided out. With 72 done
      // along x and 3 inches written, e[12] is 216 and the step moves 144.
      if (MSMatInvert(changeMatrix, inv) != 0) return;
      MatMul4(inv, e, r);
      ConcatSelectionMatrix(r, 0);
      break;
    }
    case 1: {
      if (o == nullptr) return;
      double q[16], qi[16];
      o->GetEditFrame(q);
      if (MSMatInvert(q, qi) != 0) return;
      // The step is the new edit frame times the inverse of the old one; the next two products
      // bring it from the object's own axes into those of the view.
      MatMul4(e, qi, r);
      MatMul4(r, hNoT, r);
      MatMul4(hr, r, r);
      ConcatSelectionMatrix(r, 0);
      break;
    }
    case 2: {
      if (o == nullptr) return;
      // The same calculation as for aObjMat above, but with flags 0.
      MatScale(4, e, s, e);
      MatMul4(hr, e, r);
      for (int k = 12; k < 15; ++k) r[k] = e[k] - h[k];
      ConcatSelectionMatrix(r, 0);
      break;
    }
    case 3: {
      if (o == nullptr) return;
      double w[16], fromPlane[16];
      // Without the conversions (0) the object counts as standing in the world frame.
      if (o->GetWorldToLocalMatrix(w) == 0) Identity(w);
      GetWorkPlaneMatrices(fromPlane, nullptr);
      // Goes from the plane to the world and on to the object's local space; what remains is the
      // change in local terms, turned into view axes as in mode 1.
      MatMul4(e, fromPlane, r);
      MatMul4(r, w, r);
      MatMul4(r, hNoT, r);
      MatMul4(hr, r, r);
      ConcatSelectionMatrix(r, 0);
      break;
    }
    default:
      return;
  }
  if (o != nullptr) {
    const int32_t flags = o->objFlags;
    // An object marked as changed does not invalidate itself, so the mark is lifted for this one
    // call and the old flags are put back.
    o->objFlags &= ~kObjChanged;
    o->InvalidateObj();
    o->objFlags = flags;
  }
  RefreshCurrentModel();
  if (o != nullptr) {
    double p[16];
    o->GetHandleViewMatrix(p);
    ToInches(p);
    // Only aObjMat is sent from here: objmat is the variable that brought this change.
    PublishMatrix(aObjMatHook, p);
  }
}

void CGSelect::NoteChanged(int16_t subscription) {
  Notify* notify = CurrentNotify();
  if (notify == nullptr) return;
  const TypeTag type = GetNoteType(notify, subscription);
  if (type == kTagLongNote) {
    // Taken over without a range check. For a value outside 0 to 3, SelectionMatrix answers the
    // identity and an edit of objmat is ignored.
    if (const auto* mode = static_cast<const int32_t*>(GetNoteData(notify, subscription))) editMode = *mode;
    // A new mode gives the published matrix another meaning, so the accumulated change starts
    // afresh.
    Identity(changeMatrix);
    PublishSelectionMatrix();
  } else if (type == kTagMatrixNote) {
    TransformSelection(subscription);
  }
}

void CGSelect::SetSelectEditMode(int32_t mode) {
  // Other modes are ignored, and neither the matrix nor the variable is touched.
  if (mode < 0 || mode > 3) return;
  editMode = mode;
  PublishSelectionMatrix();
  Notify* notify = CurrentNotify();
  if (notify == nullptr || editModeHook < 0) return;
  if (auto* data = static_cast<int32_t*>(GetNoteData(notify, editModeHook))) {
    *data = mode;
    NotifyNoteOthers(notify, editModeHook);
  }
}

void CGSelect::HookUpSelectionNotes() {
  if (Notify* notify = CurrentNotify()) {
    // The tests for -1 make a second call harmless: nothing is hooked twice.
    if (objmatHook == -1) objmatHook = HookNote(notify, this, kTagMatrixNote, "objmat");
    if (aObjMatHook == -1) aObjMatHook = HookNote(notify, this, kTagMatrixNote, "aObjMat");
    if (editModeHook == -1) editModeHook = HookNote(notify, this, kTagLongNote, "objEditMode");
  }
  // Publishes the matrix and the mode, so that the variables show this selection's state at once.
  SetSelectEditMode(editMode);
}

void CGSelect::UnhookSelectionNotes() {
  Notify* notify = CurrentNotify();
  if (notify == nullptr) return;
  for (int16_t* hook : {&objmatHook, &aObjMatHook, &editModeHook}) {
    if (*hook != -1) UnhookNote(notify, *hook);
    *hook = -1;
  }
}

// ---- State snapshots -----------------------------------------------------------------------------

void CGSelect::SaveParents() {
  // Reuses the saved array of the drag for seven state values: parent id, index, material id,
  // visible, renderLevel, lockFlags and open state. It overwrites what BeginTransform stored
  // there, and it must run before the edit that SnapshotForUndo then records.
  for (int32_t c = entries[0].firstChild; c != 0; c = entries[c].next) {
    SelectionEntry& e = entries[c];
    CGObj* o = ObjOf(e.object);
    if (e.kind != kSelectEntryObject || o == nullptr) continue;
    e.saved[0] = static_cast<double>(IsNodeLink(o->parent) ? RegisterObject(o->parent) : 0);
    e.saved[1] = static_cast<double>(IsNodeLink(o->parent) ? GetNodeIndex(o) : 0);
    e.saved[2] = static_cast<double>(o->material != nullptr ? RegisterObject(o->material) : 0);
    e.saved[3] = o->visible;
    e.saved[4] = o->renderLevel;
    e.saved[5] = o->lockFlags;
    e.saved[6] = o->IsObjOpen();
  }
}

void StateSwapStep(CObject* target, uint32_t*, int32_t*) {
  auto* clone = dynamic_cast<CGSelect*>(target);
  if (clone == nullptr) return;
  for (int32_t c = clone->entries[0].firstChild; c != 0; c = clone->entries[c].next) {
    SelectionEntry& e = clone->entries[c];
    CGObj* o = ObjOf(e.object);
    if (e.kind != kSelectEntryObject || o == nullptr) continue;
    // Read in the layout of SaveParents and before anything is changed, as these values are what
    // the opposite direction needs.
    double now[7] = {static_cast<double>(IsNodeLink(o->parent) ? RegisterObject(o->parent) : 0),
                     static_cast<double>(IsNodeLink(o->parent) ? GetNodeIndex(o) : 0),
                     static_cast<double>(o->material != nullptr ? RegisterObject(o->material) : 0),
                     static_cast<double>(o->visible),
                     static_cast<double>(o->renderLevel),
                     static_cast<double>(o->lockFlags),
                     static_cast<double>(o->IsObjOpen())};
    o->InvalidateObj();
    if (static_cast<int32_t>(e.saved[6]) != o->IsObjOpen()) o->SetObjOpen(static_cast<int32_t>(e.saved[6]));
    o->SetMaterial(static_cast<CObject*>(ObjectFromId(static_cast<ObjectId>(e.saved[2]))));
    auto* savedParent = dynamic_cast<TNode*>(static_cast<CObject*>(ObjectFromId(static_cast<ObjectId>(e.saved[0]))));
    // The object is moved only when the saved parent still exists and is a different one;
    // otherwise it stays where it is.
    if (savedParent != nullptr && savedParent != o->parent) {
      TNode* oldParent = nullptr;
      int32_t index = 0;
      o->Detach(&oldParent, &index);
      // The range locks come off before the object goes under the other parent. The saved ones are
      // set only after SyncLocalFromView, when the local values are those under the new parent.
      o->SetRangesToCurrent(kAllRangeLocks, 0);
      o->Attach(savedParent, static_cast<int32_t>(e.saved[1]));
      o->SyncLocalFromView();
      o->SetRangesToCurrent(static_cast<int32_t>(e.saved[5]), 1);
    }
    if (static_cast<int32_t>(e.saved[3]) != o->visible) {
      if ((o->visible & kObjVisible) == 0) o->objFlags = kObjChangedAndDirty;
      o->visible = static_cast<int32_t>(e.saved[3]);
      o->InvalidateObj();
    }
    if (static_cast<int32_t>(e.saved[4]) != o->renderLevel) {
      o->objFlags = kObjChangedAndDirty;
      o->renderLevel = static_cast<int32_t>(e.saved[4]);
      o->InvalidateObj();
    }
    // saved now holds the state just left, so the next run goes the other way.
    std::copy(std::begin(now), std::end(now), e.saved);
  }
  CGModel* m = GetCurrentModel();
  PublishLinkNote(ObjLinkNote(), m != nullptr ? m->currentObject : nullptr, kNoteAttached);
  RefreshCurrentModel();
}

// Expects SaveParents to have run before the edit: the clone takes those values along, and
// StateSwapStep exchanges them with the objects' state.
void CGSelect::SnapshotForUndo() {
  if (ErrGet(kErrMemory) != 0) return;
  auto* clone = dynamic_cast<CGSelect*>(Clone());
  if (clone == nullptr) {
    PostModelError(kModelErrNoUndoClone);
    return;
  }
  AddBlockUndoStep(clone, 0, &StateSwapStep, &StateSwapStep, nullptr, kUndoTextSelectState, 3, 1);
  CGModel* m = Model();
  PublishLinkNote(ObjLinkNote(), m != nullptr ? m->currentObject : nullptr, kNoteAttached);
  RefreshCurrentModel();
}

// ---- Editing -------------------------------------------------------------------------------------

namespace {

// The top-level objects, newest first.
std::vector<CGObj*> TopObjects(const CGSelect* s) {
  // Gathers pointers first, so that callers can detach or attach objects without walking entries
  // at the same time. Entries whose object is gone are left out.
  std::vector<CGObj*> out;
  const std::vector<SelectionEntry>& e = s->Entries();
  for (int32_t c = e[0].firstChild; c != 0; c = e[c].next)
    if (CGObj* o = ObjOf(e[c].object); o != nullptr && e[c].kind == kSelectEntryObject) out.push_back(o);
  return out;
}

void DetachAll(CGSelect* clone) {
  for (CGObj* o : TopObjects(clone)) {
    // An object that is already detached is skipped, so running this twice does no harm.
    if (!IsNodeLink(o->parent)) continue;
    o->InvalidateObj();
    o->Detach(nullptr, nullptr);
  }
  RefreshCurrentModel();
}

}  // namespace

void DeleteRedoStep(CObject* target, uint32_t*, int32_t* owned) {
  // From here on the detached objects hang on this step alone, which owned = 1 records for
  // FreeSelectionObjects.
  if (auto* clone = dynamic_cast<CGSelect*>(target)) DetachAll(clone);
  *owned = 1;
}

void DeleteUndoStep(CObject* target, uint32_t*, int32_t* owned) {
  // Once the objects are back in the document, owned = 0 keeps the step from deleting them when it
  // is freed.
  if (auto* clone = dynamic_cast<CGSelect*>(target)) {
    // In the reverse order of the detaching, so that each finds its old place.
    const std::vector<CGObj*> objects = TopObjects(clone);
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) (*it)->ReAttachObj();
    RefreshCurrentModel();
  }
  *owned = 0;
}

// The step's objects go with it while it holds them detached; the clone always goes.
void FreeSelectionObjects(CObject* target, uint32_t*, int32_t* owned) {
  auto* clone = dynamic_cast<CGSelect*>(target);
  if (clone == nullptr) return;
  if (*owned != 0) {
    for (const SelectionEntry& e : clone->Entries()) {
      CGObj* o = ObjOf(e.object);
      // Even an owning step deletes only objects that have no parent node; one that hangs in a
      // tree belongs to that tree.
      if (e.kind == kSelectEntryObject && o != nullptr && !IsNodeLink(o->parent)) o->DeleteTree();
    }
  }
  clone->Delete();
  *owned = 0;
}

void CGSelect::DeleteSelected() {
  if (entries[0].firstChild == 0) return;
  if (ErrGet(kErrMemory) != 0) {
    PostModelError(kModelErrNoUndoClone);
    return;
  }
  // Made before anything is detached, so a failure here leaves the document as it was.
  auto* clone = dynamic_cast<CGSelect*>(Clone());
  if (clone == nullptr) {
    ResetErrorHandler(kErrMemory);
    PostModelError(kModelErrNoUndoClone);
    return;
  }
  // Nothing is deleted here: the objects are only taken out of the tree, and the recorded step
  // keeps them for undo.
  DetachAll(clone);
  RecordUndoStep(CurrentJournal(), clone, 0, &DeleteRedoStep, &DeleteUndoStep, &FreeSelectionObjects,
                 kUndoTextDelete, 1, 1);
  // Empties this selection after the clone has its own copy of the entries, which undo and redo
  // need.
  DeselectAll();
}

void CGSelect::SetSelectedStyle(int32_t style) {
  std::vector<CGObj*> objects;
  for (int32_t c = entries[0].firstChild; c != 0; c = entries[c].next)
    if (CGObj* o = ObjOf(entries[c].object); o != nullptr && IsNodeLink(o->parent)) objects.push_back(o);
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
    CGObj* top = *it;
    struct Walk {
      static void Set(CGObj* o, int32_t style) {
        // The polygon culling bits an object has stay.
        AddStyleUndo(o, o->renderLevel & ~0x30000);
        // Only the bits outside 0x30000 are replaced: renderLevel 0x20080 with style 0x40 becomes
        // 0x20040. Bits of style inside that mask would be added to the object's own.
        o->renderLevel = style | (o->renderLevel & 0x30000);
        // Goes down through all CGObj descendants, each with its own undo record; a child of
        // another class ends that branch.
        for (TNode* c = o->firstChild; IsNodeLink(c); c = c->next)
          if (auto* child = dynamic_cast<CGObj*>(c)) Set(child, style);
      }
    };
    Walk::Set(top, style);
    top->InvalidateObj();
  }
}

// ---- Statistics ----------------------------------------------------------------------------------

namespace {

template <size_t N>
bool Is(const CObject* o, const char (&tag)[N]) {
  return ObjectDerivesFrom(o, MakeTag(tag));
}

void CountOne(CGObj* o, void* user) {
  // ForEachSelected passes null for an entry whose object is gone.
  if (o == nullptr) return;
  auto* n = static_cast<int32_t*>(user);
  ++n[0];
  if (Is(o, "CURV")) ++n[1];
  if (Is(o, "CSRF")) ++n[2];
  if (o->IsSimplifiable() != 0) ++n[3];
  if (o->IsDeformable() != 0) ++n[4];
  if ((o->visible & kObjVisible) == 0) ++n[5];
  if (Is(o, "PLIN")) ++n[7];
  // Slot 7 counts polylines and those surfaces that are not generated. A LATH surface is added and
  // taken off again here, but still counts in slots 10 and 14.
  if (Is(o, "SURF")) {
    ++n[7];
    for (TypeTag generated : {MakeTag("LATH"), MakeTag("SKIN"), MakeTag("SWEP"), MakeTag("XSEC"), MakeTag("BEVL")})
      if (ObjectDerivesFrom(o, generated)) {
        --n[7];
        // Stops at the first match, so an object is taken off once even if it derives from several
        // of these classes.
        break;
      }
  }
  if (!Is(o, "CSRF") && !Is(o, "PNTS")) ++n[8];
  if (Is(o, "TRIM") || Is(o, "STRM")) ++n[9];
  if (Is(o, "SURF")) ++n[10];
  if (o->IsReversable() != 0) ++n[11];
  if (Is(o, "SWEP") || Is(o, "SKIN") || Is(o, "LATH") || Is(o, "XSEC")) ++n[14];
  if (Is(o, "OLGT")) ++n[15];
  // Slot 17 counts all construction objects, slot 21 the visible ones among them.
  if ((o->linkFlags & kLinkConstruction) != 0) {
    ++n[17];
    if ((o->visible & kObjVisible) != 0) ++n[21];
  }
  if (o->IsObjOpen() != 0) ++n[20];
  if (Is(o, "CURV") && (o->linkFlags & kLinkInternal) != 0) ++n[24];
  if (o->IsEditable() == 0) ++n[28];
}

}  // namespace

void CGSelect::CountSelectedTypes() {
  // Cleared first because CountOne only adds. The counts are a snapshot that GetSelectedTypeCount
  // reads until the next call; they do not follow the selection.
  std::fill(std::begin(typeCounts), std::end(typeCounts), 0);
  LockedSelection lock(this);
  ForEachSelected(&CountOne, typeCounts);
}

int32_t CGSelect::GetSelectedTypeCount(int32_t index) const {
  // -1 marks an index out of range, which keeps it apart from a count of 0.
  return index >= 0 && index < kSelectTypeCount ? typeCounts[index] : -1;
}

// ---- Drawing -------------------------------------------------------------------------------------

void CGSelect::DrawHighlights() {
  CGModel* m = Model();
  if (m == nullptr || (m->drawingRenderView == nullptr && m->activeRenderView == nullptr)) return;
  SetEscapeStartTime(EscapeTickCount());
  CGObj* root = ObjectRoot();
  for (int32_t c = entries[0].firstChild; c != 0; c = entries[c].next) {
    const SelectionEntry& e = entries[c];
    CGObj* o = ObjOf(e.object);
    if (o == nullptr) break;
    Rdr(&RenderServices::setDrawMode, -1);
    if (e.kind != kSelectEntryObject) {
      const int32_t part[2] = {e.kind, e.partId};
      o->DrawPointHandle(part);
    } else if (e.firstChild != 0) {
      // Handles are drawn under the object's own world matrix, set once for all its parts.
      double world[16];
      ComputeWorldMatrix(o, world);
      Rdr(&RenderServices::pushMatrix);
      Rdr(&RenderServices::setViewMatrix, static_cast<const double*>(world));
      for (int32_t p = e.firstChild; p != 0; p = entries[p].next) {
        const int32_t part[2] = {entries[p].kind, entries[p].partId};
        o->DrawPointHandle(part);
      }
      Rdr(&RenderServices::popMatrix);
    } else if ((o->visible & kObjVisible) != 0 && o != root) {
      double world[16];
      // A whole object is drawn from its parent's matrix instead, or from the identity when it has
      // no parent object, because DrawTree starts with the object itself.
      if (CGObj* up = ParentObj(o)) {
        ComputeWorldMatrix(up, world);
      } else {
        Identity(world);
      }
      Rdr(&RenderServices::pushMatrix);
      Rdr(&RenderServices::setViewMatrix, static_cast<const double*>(world));
      o->DrawTree();
      Rdr(&RenderServices::popMatrix);
    }
    // Checked after the matrix is popped, so that stopping early leaves the matrix stack balanced.
    if (CheckEscape() != 0) break;
  }
  ResetEscape();
}
