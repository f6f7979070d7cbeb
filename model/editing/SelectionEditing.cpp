// The selection's edits on its objects as a whole: copy to the clipboard, duplicate
// (offset or as a linked child), replace by the clipboard content, hits on the
// neighbours of a selected part and the redraw of the newest entry; and the
// announcements of edits on the link variables.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/BlockUndo.h"
#include "core/ClassTable.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/ObjectFactory.h"
#include "model/views/CGLight.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/document/LinkNote.h"
#include "model/ModelErrors.h"
#include "model/document/ModelServices.h"
#include "model/services/ObjectAnimation.h"
#include "model/views/ShaderEntry.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Text.h"

namespace {

// Type tags for ObjectDerivesFrom and CreateByTag. ObjectDerivesFrom also accepts derived types,
// while a comparison with GetTag takes the exact type alone.
inline constexpr TypeTag kTagCameraObj = MakeTag("GEOV");
inline constexpr TypeTag kTagPoints = MakeTag("PNTS");
inline constexpr TypeTag kTagOperation = MakeTag("OPOB");
inline constexpr TypeTag kTagLocalLightObj = MakeTag("OLGT");
inline constexpr int32_t kCopyNameString = 175;
// The link flags a copy must not inherit. CopySelected clears them on the source just while it is
// written, and the other paths clear them on the new object itself.
inline constexpr int32_t kCopyLinkFlags = kLinkFixed | kLinkInternal | kLinkNameFixed;
inline constexpr int16_t kUndoTextReplace = 628;

// Id 0 means no object. The result is also null when the id belongs to something that is not a
// CGObj, so callers test the pointer and not the id.
CGObj* ObjOf(ObjectId id) { return id != 0 ? dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(id))) : nullptr; }
// The inverse of ObjOf: null becomes id 0, so an entry can hold "nothing" without a special case.
ObjectId IdOf(CObject* o) { return o != nullptr ? RegisterObject(o) : 0; }
bool IsCamera(const CObject* o) { return ObjectDerivesFrom(o, kTagCameraObj); }

// The error goes to the kErrViews class, the one FinishDuplicateWalk tests, so a camera refused
// during a duplicate also keeps that step from being recorded.
void PostCameraRefused() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = kViewErrCannotCopy;
  record.subcode = kViewErrCannotCopy;
  ErrSet(kErrViews, &record);
}

// The copy-name counters: lights, materials, objects, views, everything else.
int32_t gCopyCounters[5] = {1, 1, 1, 1, 1};

// The local-to-world matrix from the local matrices of the object chain, the
// placement a clipboard copy carries.
void ChainMatrix(const CGObj* o, double* out) {
  // Starts with the object's own matrix and multiplies each parent on the right, going up. An
  // object moved by 2 in x under a parent moved by 5 in x ends at 7. The walk stops at the first
  // ancestor that is not a CGObj, since that has no local matrix.
  MatCopy(4, o->localMatrix, out);
  for (TNode* p = o->parent; p != nullptr; p = p->parent) {
    const auto* up = dynamic_cast<const CGObj*>(p);
    if (up == nullptr) break;
    // The product needs its own buffer: out is a factor and must stay unchanged until the
    // multiplication is done.
    double next[16];
    MatMul4(out, up->localMatrix, next);
    MatCopy(4, next, out);
  }
}

void RecomputeLatestTime() { ExtendLatestTime(0.0, 0.0, 1); }

}  // namespace

// After this the next copy of every kind is numbered 1 again.
void ResetCopyNameCounters() { std::fill(std::begin(gCopyCounters), std::end(gCopyCounters), 1); }

// The new name is base name, mark, number. With a mark of " #" and a counter at 4, "Box #3" is cut
// to "Box" and becomes "Box #4"; the counter then stands at 5.
void UniqueCopyName(CGLink* object) {
  if (object == nullptr) return;
  int32_t kind = 4;
  // Lights are tested before general objects, so a local light object counts with the lights
  // whatever else it derives from.
  if (ObjectDerivesFrom(object, kTagLight) || ObjectDerivesFrom(object, kTagLocalLightObj)) {
    kind = 0;
  } else if (ObjectDerivesFrom(object, kTagMaterial)) {
    kind = 1;
  } else if (ObjectDerivesFrom(object, kTagCGObj)) {
    kind = 2;
  } else if (ObjectDerivesFrom(object, kTagView)) {
    kind = 3;
  }
  const int32_t number = gCopyCounters[kind]++;
  char name[kLinkNameSize] = {};
  object->GetName(name);
  char mark[64] = {};
  UtlLoadString(kCopyNameString, mark, sizeof mark);
  // A copy of a copy takes the base name again.
  if (mark[0] != '\0') {
    // strstr finds an empty mark at the very start of a name, which would wipe the whole name;
    // hence the test for a loaded mark around this cut.
    if (char* at = std::strstr(name, mark)) *at = '\0';
  }
  char number_text[24];
  std::snprintf(number_text, sizeof number_text, "%ld", static_cast<long>(number));
  std::string full = name;
  full += mark;
  full += number_text;
  // Keeps the name within the link name buffer, with one character left for the terminator.
  full.resize(std::min<size_t>(full.size(), kLinkNameSize - 1));
  object->SetName(full.c_str());
  if (kind <= 1 || ObjectDerivesFrom(object, kTagLocalLightObj)) object->SetCaption(full.c_str());
}

// ---- Announcements -------------------------------------------------------------------------------

void SelectAndAnnounce(CGObj* object) {
  // Without a current model the notes still go out; there is just no current object to set.
  if (CGModel* m = GetCurrentModel()) m->currentObject = object;
  PublishLinkNote(ObjLinkNote(), object, kNoteCurrent);
  PublishLinkNote(GeoLinkNote(), object, kNoteCurrent);
}

// Differs from SelectAndAnnounce in the note kind, kNoteAttached instead of kNoteCurrent, and in
// setting the major note filter before publishing.
void AnnounceCurrentReset(CGObj* object) {
  if (CGModel* m = GetCurrentModel()) m->currentObject = object;
  SetMajorNoteFilter(1);
  PublishLinkNote(ObjLinkNote(), object, kNoteAttached);
  PublishLinkNote(GeoLinkNote(), object, kNoteAttached);
}

// Compares with FpRCmp and not bit by bit. A count of zero or less gives true.
bool RealsEqual(int32_t count, const double* a, const double* b) {
  for (int32_t i = 0; i < count; ++i)
    if (FpRCmp(a[i], b[i]) != 0) return false;
  return true;
}

// Picks the link variable by the type of the edited thing. The order of the tests matters: the
// specific types come first, and the general Link test near the end takes the links none of them
// claimed.
void SendChangeNote(CObject* thing) {
  CGModel* model = GetCurrentModel();
  bool fromOperation = false;
  if (ObjectDerivesFrom(thing, kTagOperation)) {
    // A track operation stands for the object it belongs to.
    auto* node = dynamic_cast<TNode*>(thing);
    // An operation without a parent leaves null here and is then announced as an edit of the
    // model's root object.
    thing = node != nullptr ? node->parent : nullptr;
    fromOperation = true;
  }
  if (thing == nullptr) {
    SetMajorNoteFilter(1);
    PublishLinkNote(GeoLinkNote(), model != nullptr ? model->objectRoot : nullptr, kNoteEdited);
    return;
  }
  if (auto* object = dynamic_cast<CGObj*>(thing)) {
    // An edited object becomes the current one, but an edit that came through its operation must
    // not move the current object. The note below then carries the model's current object, which
    // may differ from the operation's owner.
    if (!fromOperation && model != nullptr) model->currentObject = object;
    SetMajorNoteFilter(1);
    PublishLinkNote(ObjLinkNote(), model != nullptr ? model->currentObject : object, kNoteEdited);
    return;
  }
  if (auto* shader = dynamic_cast<ShaderEntry*>(thing)) {
    // A shader counts only as the shader of the current material or light.
    auto* material = model != nullptr ? dynamic_cast<CGMaterial*>(model->currentMaterial) : nullptr;
    auto* light = model != nullptr ? dynamic_cast<CGLight*>(model->currentLight) : nullptr;
    if (material != nullptr && material->shader == shader) {
      SetMajorNoteFilter(1);
      PublishLinkNote(MaterialLinkNote(), material, kNoteEdited);
    } else if (light != nullptr && light->shader == shader) {
      SetMajorNoteFilter(1);
      PublishLinkNote(LightLinkNote(), light, kNoteEdited);
    }
    // A shader used by neither the current material nor the current light ends here without any
    // note.
    return;
  }
  if (ObjectDerivesFrom(thing, kTagMaterial)) {
    SetMajorNoteFilter(1);
    PublishLinkNote(MaterialLinkNote(), thing, kNoteEdited);
    return;
  }
  if (ObjectDerivesFrom(thing, kTagLight)) {
    SetMajorNoteFilter(1);
    PublishLinkNote(LightLinkNote(), thing, kNoteEdited);
    return;
  }
  if (dynamic_cast<Link*>(thing) != nullptr) {
    SetMajorNoteFilter(1);
    PublishLinkNote(GeoLinkNote(), thing, kNoteEdited);
    return;
  }
  // Whatever matched no test is announced as an edit of the root object, as with null.
  SetMajorNoteFilter(1);
  PublishLinkNote(GeoLinkNote(), model != nullptr ? model->objectRoot : nullptr, kNoteEdited);
}

// ---- Copy ----------------------------------------------------------------------------------------

void CGSelect::CopySelected() {
  // The first camera met is taken out of the selection while the rest is copied, and is put back
  // at the end. The walk breaks off right after DeselectObj, so the removed entry's next index is
  // never read.
  CGObj* camera = nullptr;
  for (int32_t c = entries[0].firstChild; c != 0; c = entries[c].next) {
    CGObj* o = ObjOf(entries[c].object);
    if (o != nullptr && IsCamera(o)) {
      camera = o;
      DeselectObj(o);
      PostCameraRefused();
      break;
    }
  }
  std::vector<CGObj*> tops;
  // Entries of another kind are skipped. The list runs from the newest entry to the oldest, and
  // the group's children keep that order.
  for (int32_t c = entries[0].firstChild; c != 0; c = entries[c].next)
    if (CGObj* o = ObjOf(entries[c].object); o != nullptr && entries[c].kind == kSelectEntryObject) tops.push_back(o);
  if (tops.size() > 1) {
    // Several objects go to the clipboard as one tree, so they need a common parent. If a points
    // object cannot be made, a plain object serves.
    CGObj* group = dynamic_cast<CGObj*>(CreateByTag(kTagPoints));
    if (group == nullptr) group = dynamic_cast<CGObj*>(CreateByTag(kTagCGObj));
    if (group != nullptr) {
      char caption[kLinkNameSize] = {};
      UtlLoadString(kClipboardGroupString, caption, sizeof caption);
      group->SetCaption(caption);
      // With an identity matrix on the group, each child's local matrix can simply be its world
      // placement.
      MatIdent(4, group->localMatrix);
      if (CGModel* m = GetCurrentModel(); m != nullptr && m->objectRoot != nullptr) {
        MatCopy(4, m->objectRoot->viewMatrix, group->viewMatrix);
        MatCopy(4, m->objectRoot->viewInverse, group->viewInverse);
      }
      // The objects hang under the group for the copy only: no tree operation, so
      // nobody hears of it, and each gets back exactly what it had.
      struct Kept {
        TNode* parent;
        TNode* prev;
        TNode* next;
        int32_t linkFlags;
        double local[16];
      };
      std::vector<Kept> kept(tops.size());
      for (size_t i = 0; i < tops.size(); ++i) {
        CGObj* o = tops[i];
        kept[i] = Kept{o->parent, o->prev, o->next, o->linkFlags, {}};
        MatCopy(4, o->localMatrix, kept[i].local);
        double placed[16];
        // Must come before SetNodeParent, because the placement is computed through the object's
        // real parents.
        ChainMatrix(o, placed);
        SetNodeParent(o, group);
        SetNodePrev(o, i > 0 ? tops[i - 1] : nullptr);
        SetNodeNext(o, i + 1 < tops.size() ? tops[i + 1] : nullptr);
        o->linkFlags &= ~kCopyLinkFlags;
        MatCopy(4, placed, o->localMatrix);
      }
      // Only the group's own child link is set. The old parents' child links are never touched, so
      // restoring the fields in Kept is enough to put each object back.
      SetNodeFirstChild(group, tops[0]);
      group->Copy();
      // The group must let go of its borrowed children before it is deleted below, or Delete would
      // find the user's objects under it.
      SetNodeFirstChild(group, nullptr);
      for (size_t i = 0; i < tops.size(); ++i) {
        CGObj* o = tops[i];
        SetNodeParent(o, kept[i].parent);
        SetNodePrev(o, kept[i].prev);
        SetNodeNext(o, kept[i].next);
        o->linkFlags = kept[i].linkFlags;
        MatCopy(4, kept[i].local, o->localMatrix);
      }
      group->Delete();
    }
  } else if (tops.size() == 1) {
    CGObj* o = tops[0];
    if (IsCamera(o)) {
      PostCameraRefused();
    } else {
      // The flags are lifted only while Copy runs, so the clipboard gets an object without them
      // and the source keeps its own.
      const int32_t flags = o->linkFlags;
      o->linkFlags &= ~kCopyLinkFlags;
      o->Copy();
      o->linkFlags = flags;
    }
  }
  if (camera != nullptr) AddObj(camera, 1);
}

// ---- Duplicate -----------------------------------------------------------------------------------

namespace {

void ReAttachCopies(CGSelect* clone) {
  // Only objects that are out of the tree are attached. IsNodeLink on the parent is the test for
  // being in the tree throughout this code.
  for (const SelectionEntry& e : clone->Entries())
    if (CGObj* o = ObjOf(e.object); o != nullptr && e.kind == kSelectEntryObject && !IsNodeLink(o->parent))
      o->ReAttachObj();
}

void DetachCopies(CGSelect* clone) {
  // Newest first, the reverse of the re-attaching, so each finds its old place.
  const std::vector<SelectionEntry>& entries = clone->Entries();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    CGObj* o = ObjOf(it->object);
    if (o == nullptr || it->kind != kSelectEntryObject || !IsNodeLink(o->parent)) continue;
    // Invalidated while still attached, since after Detach the object no longer has its place in
    // the tree.
    o->InvalidateObj();
    o->Detach(nullptr, nullptr);
  }
}

void RedrawAfterDuplicate() {
  RecomputeLatestTime();
  if (CGModel* m = GetCurrentModel()) m->RedrawModel();
}

}  // namespace

// The target is the selection clone stored by RecordDuplicateStep, whose entries name the copies.
// After a redo the tree holds the copies, so the step gives up ownership; the undo step takes it
// back.
void DuplicateRedoStep(CObject* target, uint32_t*, int32_t* owned) {
  if (auto* clone = dynamic_cast<CGSelect*>(target)) ReAttachCopies(clone);
  RedrawAfterDuplicate();
  *owned = 0;
}

void DuplicateUndoStep(CObject* target, uint32_t*, int32_t* owned) {
  if (auto* clone = dynamic_cast<CGSelect*>(target)) DetachCopies(clone);
  RedrawAfterDuplicate();
  *owned = 1;
}

// The object entries from the oldest up to (not including) the first camera met
// from the newest end; a camera is reported once.
std::vector<int32_t> CGSelect::DuplicableEntries() {
  // With entries 7, 5, 3 from newest to oldest and a camera at 3, the walk collects 7 and 5 and
  // returns 5, 7. Entries of other kinds can be in the result; CopyEntryObject passes over them.
  std::vector<int32_t> newestFirst;
  for (int32_t c = entries[0].firstChild; c != 0; c = entries[c].next) {
    CGObj* o = ObjOf(entries[c].object);
    if (o != nullptr && IsCamera(o)) {
      PostCameraRefused();
      break;
    }
    newestFirst.push_back(c);
  }
  return {newestFirst.rbegin(), newestFirst.rend()};
}

// Copies one entry's object: attached, named, references resolved; null when no
// copy was made or a model error threw it away.
CGObj* CGSelect::CopyEntryObject(int32_t index, bool asChild) {
  SelectionEntry& e = entries[index];
  CGObj* source = ObjOf(e.object);
  if (source == nullptr || e.kind != kSelectEntryObject) return nullptr;
  auto* copy = dynamic_cast<CGObj*>(source->CloneTree());
  if (copy == nullptr) return nullptr;
  // A linked child goes last under its own source and is named with the mark but no number.
  // Otherwise the copy becomes a sibling of the source with a counted name.
  if (asChild) {
    copy->Attach(source, kAttachLast);
    char name[kLinkNameSize] = {};
    source->GetName(name);
    char mark[64] = {};
    UtlLoadString(kCopyNameString, mark, sizeof mark);
    std::string full = std::string(name) + mark;
    full.resize(std::min<size_t>(full.size(), kLinkNameSize - 1));
    copy->SetName(full.c_str());
  } else {
    copy->Attach(source->parent, 0);
    UniqueCopyName(copy);
  }
  copy->SetLinkFlags(kCopyLinkFlags, 0);
  // Runs after attaching, when the copy already has its place in the tree.
  copy->ResolveRefsTree();
  // The copy is taken out of the tree before it is deleted, and the entry still names the source.
  // The error is left set for FinishDuplicateWalk.
  if (ErrGet(kErrModel) != 0) {
    copy->Detach(nullptr, nullptr);
    copy->DeleteTree();
    return nullptr;
  }
  // From here the entry stands for the copy: the selected flag moves over, and the part entries
  // below must follow, or they would still name the source.
  source->SetObjFlagsTree(kObjSelected, 0);
  e.object = RegisterObject(copy);
  copy->SetObjFlagsTree(kObjSelected, 1);
  for (int32_t p = e.firstChild; p != 0; p = entries[p].next) entries[p].object = e.object;
  return copy;
}

// The results of a duplicate walk; true when the step may be recorded.
bool CGSelect::FinishDuplicateWalk() {
  // A memory error is turned into a model error first, so that the model error branch below
  // handles both.
  if (ErrGet(kErrMemory) != 0) {
    ResetErrorHandler(kErrMemory);
    PostModelError(kModelErrObjectTableFull);
  }
  // A refused camera stops here with the selection left as it is; only a model error resets it.
  if (ErrGet(kErrViews) != 0) return false;
  if (ErrGet(kErrModel) != 0) {
    // Entries may name a mix of sources and copies by now, so the selection is dropped and the
    // root becomes the current object.
    DeselectAll();
    CGModel* m = GetCurrentModel();
    CGObj* root = m != nullptr ? m->objectRoot : nullptr;
    if (m != nullptr) m->currentObject = root;
    SetMajorNoteFilter(1);
    PublishLinkNote(ObjLinkNote(), root, kNoteAttached);
    PublishLinkNote(GeoLinkNote(), root, kNoteAttached);
    RefreshCurrentModel();
    return false;
  }
  return true;
}

CGSelect* CGSelect::RecordDuplicateStep() {
  // The step keeps a clone, so later changes of the live selection do not alter what undo and redo
  // work on.
  auto* clone = dynamic_cast<CGSelect*>(Clone());
  if (clone == nullptr) {
    ResetErrorHandler(kErrMemory);
    PostModelError(kModelErrNoUndoClone);
    return nullptr;
  }
  AddBlockUndoStep(clone, 0, &DuplicateRedoStep, &DuplicateUndoStep, &FreeSelectionObjects, kUndoTextDuplicate, 0,
                   0);
  return clone;
}

void CGSelect::DuplicateSelected(int32_t keep) {
  if (entries[0].firstChild == 0) return;
  SetMajorNoteFilter(1);
  // Taken before the walk, because CopyEntryObject overwrites the entries with the copies and the
  // sources could not be found again.
  CGSelect* sources = CloneSelection();
  CGModel* model = GetCurrentModel();
  CGSelect* side = GetActiveSelection();
  for (int32_t index : DuplicableEntries()) {
    CGObj* source = ObjOf(entries[index].object);
    CGObj* copy = CopyEntryObject(index, false);
    if (copy == nullptr) continue;
    // If the source was current, its copy takes over, so the notes sent at the end name the copy.
    if (model != nullptr && model->currentObject == source) model->currentObject = copy;
    // When this is not the active selection, the copies are added to the active one too. If that
    // is full, the copy loses its selected flag again.
    if (side != nullptr && side != this) {
      if (side->Capacity() > kSelectionMaxCapacity - 1) {
        copy->SetObjFlagsTree(kObjSelected, 0);
      } else {
        side->AddObj(copy, 1);
      }
    }
    // The offset is applied once the copy is attached and named; the view matrix below is then
    // rebuilt from the new local matrix and the parent's view matrix.
    copy->ApplyDeltaChange(duplicateMatrix, 0);
    if (CGObj* up = dynamic_cast<CGObj*>(copy->parent)) {
      double view[16];
      MatMul4(copy->localMatrix, up->viewMatrix, view);
      copy->SetViewSpaceMatrix(view);
    }
  }
  const bool recorded = FinishDuplicateWalk() && RecordDuplicateStep() != nullptr;
  if (recorded) {
    CGObj* current = model != nullptr ? model->currentObject : nullptr;
    PublishLinkNote(ObjLinkNote(), current, kNoteCurrent);
    PublishLinkNote(GeoLinkNote(), current, kNoteCurrent);
    PublishSelectionMatrix();
  }
  if (sources == nullptr) return;
  // With a nonzero keep the copies stay selected, and the cloned sources are no longer needed.
  if (!recorded || keep != 0) {
    sources->Delete();
    return;
  }
  // The sources are selected again; the copies keep their selected flag.
  std::vector<CGObj*> copies;
  // The copies must be gathered before ReplaceSelection, as the entries stop naming them there.
  for (const SelectionEntry& e : entries)
    if (CGObj* o = ObjOf(e.object); o != nullptr && e.kind == kSelectEntryObject) copies.push_back(o);
  ReplaceSelection(model, sources);
  for (CGObj* o : copies) o->SetObjFlagsTree(kObjSelected, 1);
}

// Each copy hangs under its own source, without offset, and stays selected in its place. The
// current object is not changed.
void CGSelect::DuplicateLinkSelected() {
  if (entries[0].firstChild == 0) return;
  SetMajorNoteFilter(1);
  for (int32_t index : DuplicableEntries()) CopyEntryObject(index, true);
  if (FinishDuplicateWalk()) RecordDuplicateStep();
}

// ---- Replace with the clipboard ------------------------------------------------------------------

// For each object entry, older entries first: the pasted object (the entry's) and
// the replaced one (its saved object) trade places.
void SwapPairsStep(CObject* target, uint32_t*, int32_t* owned) {
  auto* clone = dynamic_cast<CGSelect*>(target);
  if (clone == nullptr) return;
  std::vector<int32_t> order;
  for (int32_t c = clone->entries[0].firstChild; c != 0; c = clone->entries[c].next) order.push_back(c);
  // Older entries first, and the way back in the opposite order: each object then
  // finds the very place it left (the root entry's part id keeps the direction).
  int32_t& backwards = clone->entries[0].partId;
  // The list is newest first, so the forward pass reverses it. With entries 7, 5, 3 the first run
  // goes 3, 5, 7 and the next one 7, 5, 3.
  if (backwards == 0) std::reverse(order.begin(), order.end());
  backwards = backwards == 0 ? 1 : 0;
  for (int32_t index : order) {
    SelectionEntry& e = clone->entries[index];
    CGObj* n = ObjOf(e.object);
    CGObj* o = ObjOf(e.savedObject);
    if (e.kind != kSelectEntryObject || n == nullptr || o == nullptr) continue;
    // The incoming object is attached while the outgoing one is still in the tree. That is how
    // things stood when the incoming one was detached, so its old place can be found.
    n->ReAttachObj();
    if (IsNodeLink(o->parent)) {
      o->InvalidateObj();
      o->Detach(nullptr, nullptr);
    }
    // The ids trade places so that the same function serves as undo and redo. An entry holding new
    // and old attaches new and then holds old and new; the next run attaches old. After each run
    // the entry's object is the detached one.
    e.object = IdOf(o);
    e.savedObject = IdOf(n);
  }
  RefreshCurrentModel();
  *owned = 1;
}

// Works in two phases: first an object is pasted and detached again for each entry, with the
// originals still in the tree; then all pairs are swapped at once. A failure in the first phase
// can therefore be undone by deleting the pasted objects.
void CGSelect::ReplaceWithClipboard() {
  if (entries[0].firstChild == 0) return;
  CGModel* model = GetCurrentModel();
  bool failed = false;
  for (int32_t c = entries[0].firstChild; c != 0; c = entries[c].next) {
    SelectionEntry& e = entries[c];
    for (int32_t p = e.firstChild; p != 0;) {
      // Read before DisposeEntry, which gives the entry up.
      const int32_t next = entries[p].next;
      DisposeEntry(p);
      p = next;
    }
    e.firstChild = 0;
    if (e.kind != kSelectEntryObject) continue;
    CGObj* old = ObjOf(e.object);
    if (old != nullptr) old->SetObjFlagsTree(kObjEditFrame, 0);
    CGObj* pasted = nullptr;
    // Fixed or internal objects and objects outside the tree cannot be replaced. A fixed name
    // alone is no obstacle.
    if (old != nullptr && (old->linkFlags & (kLinkFixed | kLinkInternal)) == 0 && IsNodeLink(old->parent)) {
      Link* link = PasteFromClipboard(dynamic_cast<Link*>(old->parent));
      pasted = dynamic_cast<CGObj*>(link);
      // The clipboard may hold a link that is no object; it has already been attached under the
      // parent, so it is detached and deleted.
      if (link != nullptr && pasted == nullptr) {
        link->Detach(nullptr, nullptr);
        link->DeleteTree();
      }
      if (pasted != nullptr) {
        pasted->viewRootId = 0;
        if (GetErrorFlag() == 0) {
          // The pasted object takes over the placement of the one it replaces.
          pasted->SetLocalMatrix(old->localMatrix);
          // An exact tag comparison: objects of derived types skip this block.
          if (pasted->GetTag() == kTagCGObj) {
            pasted->SetLinkFlags(kCopyLinkFlags, 0);
            pasted->ResolveRefsTree();
            pasted->ResetRefIds();
          }
        }
        if (ErrGet(kErrModel) != 0) {
          pasted->Detach(nullptr, nullptr);
          pasted->DeleteTree();
          pasted = nullptr;
        } else {
          // Taken out again at once; SwapPairsStep re-attaches it later, in step with the removal
          // of the old object.
          pasted->Detach(nullptr, nullptr);
        }
      }
    }
    // One failed entry makes the whole replacement fail. The walk still goes on, and the cleared
    // ids make deletePasted skip this entry.
    if (pasted == nullptr) {
      failed = true;
      e.object = 0;
      e.savedObject = 0;
      continue;
    }
    e.savedObject = IdOf(old);
    old->SetObjFlagsTree(kObjSelected, 0);
    if (model != nullptr && model->currentObject == old) model->currentObject = pasted;
    e.object = IdOf(pasted);
    pasted->SetObjFlagsTree(kObjSelected, 1);
  }
  // Deletes only pasted objects that are still outside the tree, and gives each entry its original
  // object back.
  auto deletePasted = [&] {
    for (SelectionEntry& e : entries) {
      CGObj* n = ObjOf(e.object);
      if (e.kind == kSelectEntryObject && n != nullptr && e.savedObject != 0 && !IsNodeLink(n->parent)) {
        n->DeleteTree();
        e.object = e.savedObject;
        e.savedObject = 0;
      }
    }
  };
  if (!failed) {
    auto* clone = dynamic_cast<CGSelect*>(Clone());
    if (clone != nullptr) {
      int32_t owned = 0;
      // The first swap runs through the same function that undo and redo use, which also sets the
      // direction in the clone before it is recorded.
      SwapPairsStep(clone, nullptr, &owned);
      RecordUndoStep(CurrentJournal(), clone, 0, &SwapPairsStep, &SwapPairsStep, &FreeSelectionObjects,
                     kUndoTextReplace, 1, 1);
      // The pairs now live in the recorded clone; this selection keeps just the pasted objects.
      for (SelectionEntry& e : entries) e.savedObject = 0;
      return;
    }
  }
  deletePasted();
  ResetErrorHandler(kErrMemory);
  ResetErrorHandler(kErrReader);
  ResetErrorHandler(18);
  PostModelError(kModelErrReplaceFailed);
  DeselectAll();
  CGObj* root = model != nullptr ? model->objectRoot : nullptr;
  if (model != nullptr) model->currentObject = root;
  PublishLinkNote(ObjLinkNote(), root, kNoteCurrent);
  PublishLinkNote(GeoLinkNote(), root, kNoteCurrent);
  RefreshCurrentModel();
}

// ---- Hits and redrawing --------------------------------------------------------------------------

CGObj* CGSelect::FindSelectedObjHit(int32_t hit) {
  // The kind and id of the hit part are dropped; this only answers which object was hit and leaves
  // the selection alone.
  int32_t kind = 0, id = 0;
  return NeighbourHit(hit, &kind, &id);
}

CGObj* CGSelect::NeighbourHit(int32_t hit, int32_t* kind, int32_t* id) {
  for (int32_t c = entries[0].firstChild; c != 0; c = entries[c].next) {
    CGObj* o = ObjOf(entries[c].object);
    if (o == nullptr) break;
    const int32_t p = entries[c].firstChild;
    // Only an object with exactly one selected part has neighbours to test; with none or several
    // the entry is passed over.
    if (p == 0 || entries[p].next != 0) continue;
    const int32_t part[2] = {entries[p].kind, entries[p].partId};
    int32_t out[2] = {0, 0};
    // The caller's kind and id are written only on a hit, so on a miss they keep their values.
    if (o->HitNeighbourPoint(hit, part, out) != 0) {
      *kind = out[0];
      *id = out[1];
      return o;
    }
  }
  return nullptr;
}

CGObj* CGSelect::HitSelectedObj(int32_t extend, int32_t hit) {
  int32_t kind = 0, id = 0;
  // The hit is looked up before DeselectAll, because the search reads the very entries that call
  // clears.
  CGObj* o = NeighbourHit(hit, &kind, &id);
  if (o == nullptr) return nullptr;
  if (extend == 0) DeselectAll();
  SelectPart(o, kind, id, extend);
  return o;
}

void CGSelect::RedrawSelection() {
  const int32_t first = entries[0].firstChild;
  if (first == 0) return;
  // Every entry but the newest as the highlights draw them.
  const int32_t rest = entries[first].next;
  if (rest != 0) {
    const int32_t saved = entries[0].firstChild;
    // Moving the list head hides the newest entry. With 7, 5, 3 the head points to 5 while the
    // highlights are drawn and then back to 7, so 7 must be restored before anything else reads
    // the list.
    entries[0].firstChild = rest;
    DrawHighlights();
    entries[0].firstChild = saved;
  }
  const SelectionEntry& e = entries[first];
  CGObj* o = ObjOf(e.object);
  if (e.kind != kSelectEntryObject || o == nullptr || !IsNodeLink(o->parent)) return;
  double parentWorld[16];
  // The view matrix is set to the parent's world, not the object's own; the object's local matrix
  // is applied on top. A parent that is no CGObj counts as identity.
  if (auto* up = dynamic_cast<CGObj*>(o->parent)) {
    ComputeWorldMatrix(up, parentWorld);
  } else {
    MatIdent(4, parentWorld);
  }
  Rdr(&RenderServices::pushMatrix);
  Rdr(&RenderServices::setViewMatrix, static_cast<const double*>(parentWorld));
  // With parts selected, only the object's own geometry and the handles of its parts are drawn;
  // without parts the whole tree is.
  if (e.firstChild != 0) {
    o->ApplyLocalMatrix();
    // Marks the bounds as out of date so that UpdateBounds recomputes them; the screen rectangle
    // and the off-screen test depend on that order.
    o->objFlags |= kObjBoundsDirty;
    o->UpdateBounds();
    o->UpdateScreenRect();
    if ((o->clipFlags & kClipOffScreen) == 0) o->DrawGeometry();
    for (int32_t p = e.firstChild; p != 0; p = entries[p].next) {
      const int32_t part[2] = {entries[p].kind, entries[p].partId};
      o->DrawPointHandle(part);
    }
  } else {
    o->DrawTree();
  }
  // Pairs with pushMatrix above. No path returns in between, and a new early exit there would have
  // to pop as well.
  Rdr(&RenderServices::popMatrix);
}
