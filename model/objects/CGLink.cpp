/*
 * Carries out the graph layer's part in a node's life: identity, link flags, the owned behaviour,
 * notes to listeners and undoable edits. An editing verb lets the Link base do the tree work,
 * checks the error flags, and hands a node that stays to RecordGraphStep, whose callbacks later
 * move it between the tree and the journal. Class descriptions come from a cache shared by the
 * nodes of a class and filled from the class dictionary on demand. Whole-tree operations go
 * through one pre-order walk.
 */
#include "model/objects/CGLink.h"

#include <unordered_map>

#include "core/BlockUndo.h"
#include "core/CachedCast.h"
#include "core/ContainmentTable.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/LnkTmplt.h"
#include "model/document/LinkNote.h"
#include "model/ModelErrors.h"
#include "model/document/ModelNotes.h"
#include "model/document/ModelServices.h"
#include "model/services/ObjectAnimation.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "script/DDEntry.h"

namespace {

// The class description of each graph class, found once. Kept per tag: a class
// shares no cache with the classes derived from it. Ids, so that an entry deleted
// with its dictionary is looked up again instead of followed.
struct ClassCache {
  // Zero stands for no entry; GetClassDictEntry then answers null without asking the registry.
  ObjectId entry = 0;
  // -1 stands for not counted, so a class with 0 fields still has a count worth caching.
  int32_t count = -1;
};
std::unordered_map<TypeTag, ClassCache> gClassCache;

CGLink* AsGraph(TNode* node) { return IsNodeLink(node) ? CachedDynamicCast<CGLink>(node) : nullptr; }

// Pre-order over a subtree without recursion (the visitor may not restructure it).
template <class Visit>
void ForEachGraphNode(TNode* root, Visit visit) {
  // With children A and B under root, and C under A, the visits run root, A, C, B. From C the
  // climb stops at A, whose next is B.
  TNode* current = root;
  while (current != nullptr) {
    if (CGLink* g = AsGraph(current)) visit(g);
    if (IsNodeLink(current->firstChild)) {
      current = current->firstChild;
      continue;
    }
    while (current != root && !IsNodeLink(current->next)) current = current->parent;
    // Reached when the climb is back at root, and at once for a root without children. Without it
    // the walk would run on into root's own siblings.
    if (current == root) break;
    current = current->next;
  }
}

// The class entry of the node's class, looked up in the class dictionary.
DDEntry* ClassEntryOf(const CGLink* node) {
  // The cached entry first, then a search by tag. Each way to a null answer here has gone through
  // DictFailHook with its own code.
  if (auto* cached = dynamic_cast<DDEntry*>(node->GetClassDictEntry())) return cached;
  auto* dictionary = dynamic_cast<DDEntry*>(GetClassDict());
  if (dictionary == nullptr) {
    DictFailHook(kDictFailNoClassList);
    return nullptr;
  }
  DDEntry* entry = FindDictClassForTag(dictionary, node->GetTag());
  if (entry == nullptr) {
    DictFailHook(kDictFailNoClassEntry);
    return nullptr;
  }
  // As defined in this class, the setter writes to the class cache and not to the node, which is
  // why the cast leaves the const node unchanged. It also voids the old field count.
  const_cast<CGLink*>(node)->SetClassDictEntry(entry);
  return entry;
}

void PublishGeo(CObject* node, int32_t code) { PublishLinkNote(GeoLinkNote(), node, code); }

// Deselects everything and makes the object root current again after a failed paste.
void ResetSelectionAfterFailure() {
  if (!ModelHasSelection()) return;
  ModelDeselectAll();
  ModelMakeObjectRootCurrent();
  RefreshCurrentModel();
}

}  // namespace

// ---- Object and tree operations ---------------------------------------------------------------

TypeTag CGLink::GetTag() const { return kTagCGLink; }

void CGLink::Init() {
  // The refId starts as the registry id, the state ResetRefIds brings back after a read or a copy.
  InitLink(this, nullptr);
  refId = OwnRefId(this);
}

void CGLink::Delete() {
  if (behaviour != nullptr) {
    // The field is cleared before the call, so that code reached from the behaviour's own Delete
    // finds none here and cannot delete it twice.
    CObject* b = behaviour;
    behaviour = nullptr;
    b->Delete();
  }
  // A fixed node is released by its owner once the flag is cleared.
  if ((linkFlags & kLinkFixed) != 0) return;
  // The link variables never point at a freed node.
  if (GeoLinkNote().node == this) GeoLinkNote().node = nullptr;
  if (ObjLinkNote().node == this) ObjLinkNote().node = nullptr;
  ForgetPropSheetObject(this);
  // Last, since the steps above still need a live node.
  Link::Delete();
}

void CGLink::DiscardReadTree() {
  // Pre-order without recursion: a read tree may be as deep as a stream allows.
  for (TNode* n = this; n != nullptr;) {
    if (auto* link = dynamic_cast<CGLink*>(n)) link->linkFlags &= ~kLinkFixed;
    if (IsNodeLink(n->firstChild)) {
      n = n->firstChild;
      continue;
    }
    while (n != this && !IsNodeLink(n->next)) n = n->parent;
    // Back at the starting node the walk ends with null, before it could touch a sibling of the
    // discarded tree.
    n = n != this ? n->next : nullptr;
  }
  Link::DiscardReadTree();
}

bool CGLink::MemoryErrorPending() { return ErrGet(kErrMemory) != 0; }

CObject* CGLink::Clone() const { return CloneGraphAs(*this); }

void CGLink::FinishGraphClone(const CGLink& source) {
  // Whatever the base clone put into refId and behaviour is replaced. Two nodes sharing one
  // behaviour would each delete it.
  refId = OwnRefId(this);
  behaviour = nullptr;
  if (source.behaviour != nullptr) {
    // If the behaviour cannot be cloned, the copy is kept without one.
    behaviour = source.behaviour->Clone();
    if (behaviour != nullptr) SetBehaviourOwner(behaviour, this);
  }
}

void CGLink::SetCaption(const char* text) {
  // The flag binds only in the turnkey interface; elsewhere such a name can still be changed.
  if ((linkFlags & kLinkNameFixed) != 0 && IsTurnkeyUI()) return;
  SetName(text);
  if (parent != nullptr) PublishGeo(this, kNoteRenamed);
}

void CGLink::Activate() {
  // Only the node is compared: one the note already names is not announced again, whatever code
  // went out last.
  if (GeoLinkNote().node != this) PublishGeo(this, kNoteCurrent);
}

void CGLink::Attach(TNode* newParent, int32_t position) {
  Link::Attach(newParent, position);
  if (newParent != nullptr) PublishGeo(this, kNoteAttached);
}

void CGLink::Detach(TNode** oldParent, int32_t* index) {
  // A fixed node stays where it is, and the caller sees a null parent and index 0.
  if ((linkFlags & kLinkFixed) != 0) {
    if (oldParent != nullptr) *oldParent = nullptr;
    if (index != nullptr) *index = 0;
    return;
  }
  CObject* model = CurrentModel();
  // The note names the model instead of the leaving node, so listeners are not pointed at
  // something about to be out of the tree. Without a model it carries null and kNoteGone.
  PublishGeo(model, model != nullptr ? kNoteAttached : kNoteGone);
  Link::Detach(oldParent, index);
}

// ---- Class description -------------------------------------------------------------------------

DDNode* CGLink::GetClassDictEntry() const {
  // find instead of [], so that asking about a class does not create a record for it.
  auto it = gClassCache.find(GetTag());
  if (it == gClassCache.end() || it->second.entry == 0) return nullptr;
  auto* entry = dynamic_cast<DDEntry*>(static_cast<CObject*>(ObjectFromId(it->second.entry)));
  if (entry == nullptr) it->second = ClassCache();  // its dictionary went away
  return entry;
}

int32_t CGLink::SetClassDictEntry(DDNode* entry) {
  ClassCache& cache = gClassCache[GetTag()];
  cache.entry = entry != nullptr ? RegisterObject(entry) : 0;
  // A count belongs to the entry it was taken from, so a new entry voids it and CountDictFields
  // counts again.
  cache.count = -1;
  return 1;
}

int32_t CGLink::GetDictFieldCount() const {
  auto it = gClassCache.find(GetTag());
  if (it == gClassCache.end()) return -1;
  // A count is only as good as the entry it was taken from.
  if (it->second.entry != 0 && ObjectFromId(it->second.entry) == nullptr) {
    it->second = ClassCache();
    return -1;
  }
  // A count set without an entry is answered too: with entry 0 there is nothing whose loss could
  // make it stale.
  return it->second.count;
}

int32_t CGLink::SetDictFieldCount(int32_t count) {
  gClassCache[GetTag()].count = count;
  return 1;
}

int32_t CGLink::CountDictFields() const {
  const int32_t cached = GetDictFieldCount();
  if (cached != -1) return cached;
  DDEntry* entry = ClassEntryOf(this);
  // The failure is not cached, so the next call tries the dictionary again.
  if (entry == nullptr) return -1;
  const int32_t count = entry->CountDictFields();
  const_cast<CGLink*>(this)->SetDictFieldCount(count);
  return count;
}

DDNode* CGLink::GetDictField(int32_t index) const {
  DDEntry* entry = ClassEntryOf(this);
  if (entry == nullptr) {
    DictFailHook(kDictFailNoClassEntry);
    return nullptr;
  }
  return entry->GetDictField(index);
}

// ---- Attributes and behaviour ------------------------------------------------------------------

int32_t CGLink::GetAttribute(const int32_t*, void*, int32_t) { return 0; }
int32_t CGLink::SetAttribute(const int32_t*, const void*, int32_t) { return 0; }
int32_t CGLink::GetAttributeCode(int32_t) const { return -1; }
int32_t CGLink::SetAttributeCode(int32_t, int32_t) { return 0; }
CObject* CGLink::GetBehavior() const { return behaviour; }
// Stores the pointer and nothing else; dealing with the previous behaviour and setting the owner
// are up to the caller.
void CGLink::SetBehavior(CObject* value) { behaviour = value; }

// ---- Editing verbs -----------------------------------------------------------------------------

void RollBackEdit() {
  // A pending memory error makes CloneGraphAs answer null, so the fatal one is cleared before the
  // edit's failure is posted. A lesser severity is left standing.
  if (ErrGet(kErrMemory) == kSevFatal) ResetErrorHandler(kErrMemory);
  PostModelError(kModelErrEditFailed);
}

// The value of owned is the state at recording time: 0 for a node that is in the tree, 1 for one
// already detached. The step carries no data and no callback for freeing.
bool RecordGraphStep(CGLink* target, ChangeProc redo, ChangeProc undo, int16_t textId, int32_t kind,
                     int32_t owned) {
  Journal* journal = CurrentJournal();
  if (journal == nullptr) return false;
  RecordUndoStep(journal, target, 0, redo, undo, nullptr, textId, kind, owned);
  return true;
}

namespace {

// Within a block's replay (an import of thousands of objects is one block) the model
// is redrawn once when the replay ends, not once for each object it puts back or
// takes away.
void RefreshAfterGraphStep() {
  const UndoServices* services = GetUndoServices();
  // Putting the redraw off needs the refresh service; without it each step redraws at once, even
  // in a replay.
  if (GetBlockUndoState()->replaying != 0 && services != nullptr && services->refreshCurrentModel != nullptr) {
    RequestModelRefresh(nullptr, nullptr, nullptr);
    return;
  }
  RefreshCurrentModel();
}

}  // namespace

void DetachAgainStep(CObject* target, uint32_t*, int32_t* owned) {
  auto* node = dynamic_cast<CGLink*>(target);
  // A target of another class leaves the ownership as it was recorded.
  if (node == nullptr) return;
  node->Detach(nullptr, nullptr);
  if (owned != nullptr) *owned = 1;
  if (node->behaviour != nullptr) ExtendLatestTime(0.0, 0.0, 1);
  RefreshAfterGraphStep();
}

void ReAttachStep(CObject* target, uint32_t*, int32_t* owned) {
  auto* node = dynamic_cast<CGLink*>(target);
  if (node == nullptr) return;
  ReAttach(node);
  if (owned != nullptr) *owned = 0;
  // Activated after the re-attachment, because CGObj::Activate ignores an object that has no
  // parent.
  node->Activate();
  if (node->behaviour != nullptr) ExtendLatestTime(0.0, 0.0, 1);
  RefreshAfterGraphStep();
}

Link* CGLink::NewChild(TypeTag type, int32_t position) {
  Link* child = Link::NewChild(type, position);
  // The error flag is asked before the pointer: a failed creation may still have produced a child,
  // which must go.
  if (GetErrorFlag() != 0) {
    if (child != nullptr) child->DeleteTree();
    RollBackEdit();
    return nullptr;
  }
  if (child == nullptr) return nullptr;
  auto* graph = dynamic_cast<CGLink*>(child);
  if (graph != nullptr) RecordGraphStep(graph, ReAttachStep, DetachAgainStep, kUndoTextAdd, 0, 0);
  if (graph != nullptr) graph->ResolveRefs();
  return child;
}

Link* CGLink::Paste() {
  Link* pasted = Link::Paste();
  if (GetErrorFlag() != 0) {
    if (pasted != nullptr) pasted->DeleteTree();
    RollBackEdit();
    return nullptr;
  }
  if (pasted == nullptr) return nullptr;
  if (auto* graph = dynamic_cast<CGLink*>(pasted)) return AdoptPastedGraph(graph);
  // A pasted link that is no graph node is handed back without an undo step.
  return pasted;
}

CGLink* AdoptPastedGraph(CGLink* graph) {
  // The mask 0xd is 0x1 + 0x4 + 0x8, so the transform lock (0x2) and construction (0x20) survive.
  // Only the top node is cleared.
  graph->SetLinkFlags(kLinkCopyClearMask, 0);
  // Resolved before the reset, while the nodes still have the refIds they came with.
  graph->ResolveRefsTree();
  graph->ResetRefIds();
  if (ErrGet(kErrModel) != 0) {
    // No step is recorded yet, so none is left pointing at the deleted tree.
    graph->DeleteTree();
    ResetSelectionAfterFailure();
    return nullptr;
  }
  RecordGraphStep(graph, ReAttachStep, DetachAgainStep, kUndoTextAdd, 1, 0);
  return graph;
}

Link* CGLink::Duplicate() {
  Link* copy = Link::Duplicate();
  if (GetErrorFlag() != 0) {
    if (copy != nullptr) copy->DeleteTree();
    ResetSelectionAfterFailure();
    RollBackEdit();
    return nullptr;
  }
  auto* graph = dynamic_cast<CGLink*>(copy);
  if (graph == nullptr) return copy;
  ModelUniqueCopyName(graph);
  graph->SetLinkFlags(kLinkCopyClearMask, 0);
  graph->ResolveRefsTree();
  if (ErrGet(kErrModel) != 0) {
    graph->DeleteTree();
    return nullptr;
  }
  // Recorded only for a copy that stays: a step must not outlive its target.
  RecordGraphStep(graph, ReAttachStep, DetachAgainStep, kUndoTextDuplicate, 0, 0);
  return graph;
}

void CGLink::Remove() {
  if ((linkFlags & kLinkFixed) != 0) {
    pBeeper(kBeepRefused);
    return;
  }
  Detach(nullptr, nullptr);
  // The step owns the node from now on; without a journal nothing would.
  if (!RecordGraphStep(this, DetachAgainStep, ReAttachStep, kUndoTextRemove, 1, 1)) {
    // The behaviour is looked at before DeleteTree, which takes it away with the node.
    if (behaviour != nullptr) ExtendLatestTime(0.0, 0.0, 1);
    RefreshCurrentModel();
    DeleteTree();
    return;
  }
  if (behaviour != nullptr) ExtendLatestTime(0.0, 0.0, 1);
  RefreshCurrentModel();
}

// ---- Graph operations --------------------------------------------------------------------------

void CGLink::ResolveRefs() {}

void CGLink::ResolveRefsTree() {
  ForEachGraphNode(this, [](CGLink* node) { node->ResolveRefs(); });
}

void CGLink::SetLinkFlags(int32_t mask, int32_t on) {
  if (on != 0) {
    linkFlags |= mask;
  } else {
    linkFlags &= ~mask;
  }
}

void CGLink::SetLinkFlagsTree(int32_t mask, int32_t on) {
  // Starts at this node and runs to the end of the sibling list. Called on B among A, B, C, it
  // reaches B and C with their subtrees but not A.
  for (TNode* node = this; IsNodeLink(node); node = node->next) {
    ForEachGraphNode(node, [&](CGLink* g) { g->SetLinkFlags(mask, on); });
  }
}

CGLink* CGLink::DuplicateAsChild() {
  if (!CanContainType(this, GetTag())) return nullptr;
  // Unlike Duplicate, this records no undo step and leaves the link flags as CloneTree gives them.
  auto* copy = dynamic_cast<CGLink*>(CloneTree());
  if (copy != nullptr) copy->Attach(this, 0);
  return copy;
}

void CGLink::ResetRefIds() {
  ForEachGraphNode(this, [](CGLink* node) { node->refId = OwnRefId(node); });
}

ObjectId CGLink::OwnId() const { return RegisterObject(this); }

// Null answers 0, the value that also means no reference in an object's materialRef.
uint32_t OwnRefId(const CGLink* node) { return node != nullptr ? node->OwnId() : 0; }

uint32_t NumberRefIdsTree(CGLink* root, uint32_t first) {
  uint32_t next = first;
  // Three graph nodes numbered from 1 get 1, 2 and 3, and the answer is 4, from which another tree
  // can go on. Nodes of other classes use up no number.
  if (root != nullptr) ForEachGraphNode(root, [&](CGLink* node) { node->refId = next++; });
  return next;
}

CGLink* FindGraphNodeByRefId(CGLink* root, uint32_t id) {
  CGLink* found = nullptr;
  if (root != nullptr)
    ForEachGraphNode(root, [&](CGLink* node) {
      // The walk cannot be stopped early, so the test on found keeps the first match when an id
      // occurs twice.
      if (found == nullptr && node->refId == id) found = node;
    });
  return found;
}

// Needed when the dictionary changes while the old one still lives: its ids would still resolve,
// and the old entries would go on being answered.
void ResetGraphClassCache() { gClassCache.clear(); }
