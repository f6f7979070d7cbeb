/*
 * Gives a geometric object its life in the scene: default name and number, matrices, flags,
 * material, selection, pasting and its dependents. A change follows one pattern: InvalidateObj
 * tells the model and its views while the object still counts as unchanged, and only then are the
 * changed flags set. Local matrices are the stored truth, with world and view matrices derived
 * from them and from the parent object. Conversions between spaces and point selection are passed
 * to the curve services, which may be absent. StartGeoObjects makes the class known to the object
 * factory and to the core helpers.
 */
#include "model/objects/CGObj.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/CachedCast.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/LnkTmplt.h"
#include "core/ObjectFactory.h"
#include "core/ObjectHelpers.h"
#include "model/editing/CGSelect.h"
#include "model/services/CurveServices.h"
#include "model/document/LinkNote.h"
#include "model/document/ModelServices.h"
#include "model/services/ObjectAnimation.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "model/editing/ToolOutline.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Rotation.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/Trace.h"

namespace {

const TraceModule kObjModule = {kLinkTraceFlag, "CGObj"};

// The child classes CanContainTag accepts. Tags are compared exactly, so a class derived from a
// listed one needs an entry of its own.
constexpr TypeTag kContainedTags[] = {
    MakeTag("ARCS"), MakeTag("AXIS"), MakeTag("BEVL"), MakeTag("BEZI"), MakeTag("BEZL"), MakeTag("CSRF"), MakeTag("GEOV"),
    MakeTag("GRID"), MakeTag("IMPS"), MakeTag("LATH"), MakeTag("LINE"), MakeTag("MESH"), MakeTag("NGON"), MakeTag("OLGT"),
    MakeTag("PLIN"), MakeTag("PLST"), MakeTag("PNTS"), MakeTag("PSYS"), MakeTag("RECT"), MakeTag("SKIN"), MakeTag("STRM"),
    MakeTag("SURF"), MakeTag("SWEP"), MakeTag("TRIM"), MakeTag("XSEC"),
};

// The node SetObjArrivingWithTree names.
const TNode* gObjArrivingWithTree = nullptr;

// A new object's matrices: copied in, as objects are made by the thousand.
constexpr double kObjIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// RecordNamedObjects: open scopes, the objects of the last made owing their names
// (some may be gone since) and how many of them owe it still.
int32_t gRecordNamedDepth = 0;
std::vector<CGObj*> gObjectsOwedNames;
int32_t gOwedObjectNames = 0;

void SettleOwedName(CGObj* object) {
  // The test makes a repeated call harmless, so naming, reading names and deleting can each settle
  // the debt without counting it down twice.
  if (!object->defaultNameOwed) return;
  object->defaultNameOwed = false;
  --gOwedObjectNames;
}

CGObj* AsObj(TNode* node) { return IsNodeLink(node) ? CachedDynamicCast<CGObj>(node) : nullptr; }

// Every geometric object of a subtree, children before their parent.
template <class Visit>
void ForEachObjPostorder(CGObj* root, Visit visit) {
  // A node without children (each node as a read attaches it) is all the tree there is.
  if (!IsNodeLink(root->firstChild)) {
    visit(root);
    return;
  }
  for (TNode* node = FirstPostorderNode(root); node != nullptr; node = NextPostorderNode(node)) {
    if (CGObj* obj = AsObj(node)) visit(obj);
    // In this order the root comes last; without the stop the walk would go on to nodes outside
    // the subtree.
    if (node == root) break;
  }
}

void Trace(const char* text) {
  if (GetTraceFlag(kLinkTraceFlag) != 0 && TraceRecHeader(&kObjModule, 2) != 0) {
    TraceString(text);
    TraceEndMarker();
  }
}

CObject* ViewRootOf(const CGObj* object) {
  // The view is remembered by id, so one deleted in the meantime is looked up in vain instead of
  // being followed.
  if (object->viewRootId == 0) return nullptr;
  auto* view = static_cast<CObject*>(ObjectFromId(object->viewRootId));
  return ModelIsView(view) ? view : nullptr;
}

// ---- The replacing paste's undo step: {count, target, pasted ...} as object ids ----

struct PasteList {
  MemHandle handle = 0;
  int32_t Count() const { return Slot(0); }
  // The handle is dereferenced on each access, so no pointer into the block is held across a
  // resize.
  int32_t Slot(int32_t i) const { return static_cast<const int32_t*>(MemHandleDref(handle))[i]; }
  void SetSlot(int32_t i, int32_t v) { static_cast<int32_t*>(MemHandleDref(handle))[i] = v; }
  CGObj* Object(int32_t i) const {
    return CachedDynamicCast<CGObj>(static_cast<CObject*>(ObjectFromId(static_cast<ObjectId>(Slot(i)))));
  }
};

bool ValidList(MemHandle handle) {
  // Eight bytes are the two slots for the count and the target, the least a list can have.
  if (handle == 0 || !MemHandleValid(handle) || MemHandleSize(handle) < 8) return false;
  const int32_t count = static_cast<const int32_t*>(MemHandleDref(handle))[0];
  // The count includes its own slot: with one pasted object it is 3, and the block must have at
  // least 12 bytes.
  return count >= 2 && count * 4 <= MemHandleSize(handle);
}

// Undo and redo in one, steered by *owned. At 0 the pasted objects are in the tree and the target
// is held by the step; at 1 it is the other way round. The step is recorded with 0, so the first
// call brings the target back and takes the pasted objects out, and the next one reverses that.
void SwapPasteStep(CObject*, uint32_t* data, int32_t* owned) {
  if (data == nullptr || !ValidList(*data)) return;
  PasteList list{*data};
  CGObj* target = list.Object(1);
  if (*owned != 0) {
    // Back in the reverse order of their detaching, so each finds its old place.
    for (int32_t i = list.Count() - 1; i >= 2; --i)
      if (CGObj* pasted = list.Object(i)) pasted->ReAttachObj();
    if (target != nullptr) target->Detach(nullptr, nullptr);
  } else {
    if (target != nullptr) target->ReAttachObj();
    for (int32_t i = 2; i < list.Count(); ++i)
      if (CGObj* pasted = list.Object(i)) pasted->Detach(nullptr, nullptr);
  }
  *owned = *owned != 0 ? 0 : 1;
  RefreshCurrentModel();
}

// Whatever the step holds detached goes with it: the pasted objects after an undo,
// the replaced object otherwise.
void FreePasteStep(CObject*, uint32_t* data, int32_t* owned) {
  if (data == nullptr || !ValidList(*data)) return;
  PasteList list{*data};
  if (*owned != 0) {
    // Slots set to 0, as for a dissolved group's point, yield no object and are passed over.
    for (int32_t i = 2; i < list.Count(); ++i)
      if (CGObj* pasted = list.Object(i)) pasted->DeleteTree();
  } else if (CGObj* target = list.Object(1)) {
    target->DeleteTree();
  }
  *owned = *owned != 0 ? 0 : 1;
}

// ---- Helpers of the object model ----

CGObj* HelperObj(TNode* node) { return CachedDynamicCast<CGObj>(node); }

// Lets core code reach an object's matrices, bounds and flags without knowing its class. The
// entries are matched by position, so their order must be that of ObjectHelperOps. For a node that
// is no geometric object the outputs stay untouched and the flags pointer is null.
const ObjectHelperOps kHelperOps = {
    [](TNode* n, double* m) { if (CGObj* o = HelperObj(n)) o->GetLocalMatrix(m); },
    [](TNode* n, double* m) { if (CGObj* o = HelperObj(n)) o->GetViewSpaceMatrix(m); },
    [](TNode* n, const double* m) { if (CGObj* o = HelperObj(n)) o->SetViewSpaceMatrix(m); },
    [](TNode* n, const double* m) { if (CGObj* o = HelperObj(n)) o->SetViewSpaceInverse(m); },
    [](TNode* n, double* m) {
      // An answer of 0 means the curve services gave no matrix; the stored world matrix is used
      // instead.
      if (CGObj* o = HelperObj(n); o != nullptr && o->GetLocalToWorldMatrix(m) == 0) o->GetWorldMatrix(m);
    },
    [](TNode* n, double* minimum, double* maximum) {
      if (CGObj* o = HelperObj(n)) {
        // The bounds hold three minima, then three maxima, so b + 3 is where the maxima start.
        double b[6];
        o->GetBounds(b);
        std::memcpy(minimum, b, sizeof(double) * 3);
        std::memcpy(maximum, b + 3, sizeof(double) * 3);
      }
    },
    [](TNode* n) -> int32_t* {
      CGObj* o = HelperObj(n);
      return o != nullptr ? &o->objFlags : nullptr;
    },
};

}  // namespace

// With a loaded text of "Obj", number 12 gives "Obj12". With "0 obj" it gives "12 obj", as the
// leading "0" only marks the number's place and is dropped. The buffer must have room for
// kLinkNameMax characters and the closing zero.
void DefaultObjectName(int32_t number, char* buffer) {
  char text[kLinkNameSize] = "";
  UtlLoadString(kObjectNameString, text, kLinkNameSize);
  // The longest int32_t takes 11 characters with its sign, so the conversion cannot run out of
  // room.
  char digits[16];
  const size_t count = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
  // The number before the text when it starts with "0", else after it. Names keep at
  // most kLinkNameMax characters, whatever the text; every object made gets one, so
  // no string is built on the heap.
  const bool numberFirst = text[0] == '0';
  const char* rest = numberFirst ? text + 1 : text;
  const size_t restLength = std::strlen(rest);
  size_t at = 0;
  auto put = [&](const char* from, size_t n) {
    // Cut to what is left of the limit. A text that fills it leaves no room for digits that come
    // after it.
    n = std::min(n, static_cast<size_t>(kLinkNameMax) - at);
    std::memcpy(buffer + at, from, n);
    at += n;
  };
  if (numberFirst) put(digits, count);
  put(rest, restLength);
  if (!numberFirst) put(digits, count);
  buffer[at] = '\0';
}

// ---- Life ----------------------------------------------------------------------------------------

TypeTag CGObj::GetTag() const { return kTagCGObj; }

void CGObj::Init() { InitGeoObj(nullptr); }

void CGObj::InitGeoObj(TNode* newParent) {
  Trace("IGObj ");
  refId = OwnRefId(this);
  material = nullptr;
  materialRef = 0;
  // The model is asked for once: a document is read with none current, and its
  // objects are made by the thousand.
  const bool inModel = CurrentModel() != nullptr;
  if (inModel) {
    // Registered before the name is made, because the default name contains this number.
    objNumber = ModelRegisterObject(this);
    material = ModelCurrentMaterial();
  }
  // The name is put off only inside a RecordNamedObjects scope, with no current model, in language
  // 0 and while the name is empty. An object initialised again while it still owes a name takes
  // the other branch and gets it at once, so it is not counted twice.
  if (gRecordNamedDepth > 0 && !defaultNameOwed && !inModel && GetCurLanguage() == 0 &&
      GetNameText()[0] == '\0') {
    // Named by its record in a moment; set on an empty name in the first language,
    // that name leaves every flag as it would after the default one.
    defaultNameOwed = true;
    ++gOwedObjectNames;
    gObjectsOwedNames.push_back(this);
  } else {
    char name[kLinkNameSize];
    DefaultObjectName(objNumber, name);
    SetName(name);
  }
  unitTriple[0] = unitTriple[1] = unitTriple[2] = 1.0;
  visible = 1;
  std::memcpy(localMatrix, kObjIdentity, sizeof localMatrix);
  // The local matrix has to be set before this call, which builds the world matrix from it.
  SetViewSpaceMatrix(kObjIdentity);
  screenRect[0] = kNoScreenRect;
  InitLink(this, newParent);
  // Being marked changed from the start, a new object makes InvalidateObj return at once.
  objFlags = kObjChangedAndDirty;
  renderLevel = inModel ? ModelDefaultObjectStyle() : kDefaultObjectStyle;
  layerId = inModel ? ModelCurrentLayerId() : kDefaultLayerId;
  dependents = nullptr;
}

void CGObj::Delete() {
  if ((linkFlags & kLinkFixed) != 0) return;
  // Settled before the object goes, or the count would wait for a name nobody can receive any
  // more.
  SettleOwedName(this);
  Trace("Dispose ");
  // A tool's outline of the object goes with it.
  ToolOutlineObjectGone(this);
  AllowDependentEvent(kDependentDisposed, this);
  // Sent while the object is still whole, so a dependent can read it one last time.
  NotifyDependents(kDependentDisposed, 0);
  ModelReleaseWatchLinks(this);
  ModelForgetObject(this);
  // The property list goes in Link::Delete.
  CGLink::Delete();
}

CObject* CGObj::Clone() const { return CloneObjAs(*this); }

void CGObj::FinishObjClone(const CGObj& source) {
  // A surface's material is bound again by reference; a grid shares it as it is.
  if (source.material != nullptr && ObjectDerivesFrom(&source, MakeTag("CSRF")) &&
      !ObjectDerivesFrom(&source, MakeTag("GRID"))) {
    // The clone of a surface whose material has refId 12 starts with a null material and
    // materialRef 12. ResolveRefs later looks up 12 and clears the reference.
    auto* m = CachedDynamicCast<CGLink>(source.material);
    materialRef = m != nullptr ? m->refId : 0;
    material = nullptr;
  }
  // The list is made of the source's links; the copy starts with no dependents.
  dependents = nullptr;
  layerId = ModelCurrentLayerId();
  const_cast<CGObj&>(source).viewRootId = 0;
  // Without a current model there is nobody to number the copy, and it gets 0.
  objNumber = CurrentModel() != nullptr ? ModelRegisterObject(this) : 0;
  objFlags &= ~kObjCloneClearMask;
}

// ---- Names ---------------------------------------------------------------------------------------

void CGObj::SetName(const char* text) {
  // A name given by any route settles the debt first. Otherwise GiveAllOwedObjectNames would later
  // replace the given name with the default one.
  SettleOwedName(this);
  CGLink::SetName(text);
}

void CGObj::SetNameText(std::string_view text) {
  SettleOwedName(this);
  Link::SetNameText(text);
}

int32_t CGObj::ReadNames() {
  SettleOwedName(this);
  return CGLink::ReadNames();
}

RecordNamedObjects::RecordNamedObjects() {
  // Scopes nest: only the outermost starts with an empty list, and an inner one adds to it.
  if (gRecordNamedDepth++ > 0) return;
  gObjectsOwedNames.clear();
  gOwedObjectNames = 0;
}

// Leaving the scope hands out no names. Those still owed wait for GiveOwedObjectName or
// GiveAllOwedObjectNames.
RecordNamedObjects::~RecordNamedObjects() { --gRecordNamedDepth; }

int32_t OwedObjectNames() { return gOwedObjectNames; }

void GiveAllOwedObjectNames() {
  for (CGObj* object : gObjectsOwedNames) {
    // Once the count is down to zero, the rest of the list need not be examined.
    if (gOwedObjectNames == 0) break;
    // Only those still live: the address of one gone may hold anything by now.
    if (ValidObjectPtr(object) && ObjectDerivesFrom(object, kTagCGObj)) GiveOwedObjectName(object);
  }
  // A read of many objects leaves no list of their size behind it.
  std::vector<CGObj*>().swap(gObjectsOwedNames);
}

void GiveOwedObjectName(CGObj* object) {
  // The list may still name objects that got a name since, and these are turned away here.
  if (object == nullptr || !object->defaultNameOwed) return;
  SettleOwedName(object);
  char name[kLinkNameSize];
  DefaultObjectName(object->objNumber, name);
  object->SetName(name);
}

void CGObj::SetCaption(const char* text) {
  // The test of CGLink::SetCaption is repeated here, because the object note below must not go out
  // for a rename that was refused there.
  if ((linkFlags & kLinkNameFixed) != 0 && IsTurnkeyUI()) return;
  CGLink::SetCaption(text);
  if (parent != nullptr) PublishLinkNote(ObjLinkNote(), this, kNoteRenamed);
}

// ---- Tree and editing ----------------------------------------------------------------------------

void CGObj::Attach(TNode* newParent, int32_t position) {
  CGLink::Attach(newParent, position);
  NotifyDependents(kDependentAttached, 0);
  if (newParent == nullptr) return;
  // Has to come before the flags are set: InvalidateObj does nothing for an object already marked
  // changed, and the views would not learn of the new one.
  InvalidateObj();
  // A childless object marked changed already (each node a read attaches) has nothing
  // left to mark.
  const bool marked = (objFlags & kObjChanged) != 0 && !IsNodeLink(firstChild);
  if (this != gObjArrivingWithTree && !marked) SetObjFlagsTree(kObjChanged, 1);
  PublishLinkNote(ObjLinkNote(), this, kNoteAttached);
}

void CGObj::Detach(TNode** oldParent, int32_t* index) {
  // Cleared up front, so that the early return below leaves a null parent and index 0.
  if (oldParent != nullptr) *oldParent = nullptr;
  if (index != nullptr) *index = 0;
  RemoveObjectPathCurve(this);
  if ((linkFlags & kLinkFixed) != 0 || parent == nullptr) return;
  // Sent while the parent is still set, so a dependent can see where the object was.
  NotifyDependents(kDependentDetached, 0);
  // This way goes straight to the TNode detach, past the CGLink one: no note is published, nothing
  // is invalidated and the selection is not touched.
  if (ObjGoingQuietly(this)) {
    // The whole tree goes: the views are stale whole already, and the place this
    // node leaves is freed with it; only the links are undone.
    TNode::Detach(oldParent, index);
    if (CObject* view = ViewRootOf(this)) ModelSetViewRootObject(view, nullptr);
    return;
  }
  // Called while the object still hangs in the tree, so its old place in the views is marked
  // before the links are undone.
  InvalidateObj();
  CGLink::Detach(oldParent, index);
  // The view forgets its root; the object remembers the view for ReAttachObj.
  if (CObject* view = ViewRootOf(this)) ModelSetViewRootObject(view, nullptr);
  ModelDeselectObj(this);
}

// The node SetObjGoingWithTree names.
const TNode* gObjGoingWithTree = nullptr;

// While a node is named here, its Attach does not mark its subtree changed. The pointer is
// compared but not followed, and it stays in force until the next call.
void SetObjArrivingWithTree(const TNode* node) { gObjArrivingWithTree = node; }

void CGObj::ReAttachObj() {
  ReAttach(this);
  if (CObject* view = ViewRootOf(this)) {
    // Cleared before the view gets its root back, so that nothing the call may record on the
    // object is wiped afterwards.
    viewRootId = 0;
    ModelSetViewRootObject(view, this);
  }
}

void CGObj::Activate() {
  // An object outside a tree, or without a current model, cannot become the current one.
  if (parent == nullptr || CurrentModel() == nullptr) return;
  // Three cases: the object root becomes current and empties the object selection; the object that
  // is current already is merely announced; another object replaces the selection, with SelectObj
  // publishing the note.
  if (this == ModelObjectRoot()) {
    CGLink::Activate();
    ModelDeselectAllObjs();
    ModelInvalidateWindow();
  } else if (this == ModelCurrentObject()) {
    CGLink::Activate();
  } else {
    ModelDeselectAll();
    SelectObj(0);
    // A new object has never been drawn: its place in the views is marked so that
    // the refresh puts it on the screen.
    ModelNotifyObjChanged(this);
    RefreshCurrentModel();
  }
}

Link* CGObj::NewChild(TypeTag type, int32_t position) {
  Link* child = CGLink::NewChild(type, position);
  // The undo step was already recorded by the base class. A child that is no geometric object is
  // returned without being activated.
  if (auto* obj = CachedDynamicCast<CGObj>(child); obj != nullptr && CurrentModel() != nullptr) {
    RefreshCurrentModel();
    obj->Activate();
  }
  return child;
}

void CGObj::Remove() {
  // Returns ahead of CGLink::Remove, so a fixed object is refused without the beep given there.
  if ((linkFlags & kLinkFixed) != 0) return;
  CGLink::Remove();
  RefreshCurrentModel();
}

int32_t CGObj::IsShown() const {
  const int32_t hidden = kLinkInternal | kLinkConstruction;
  // Both flags are needed to hide an object: 0x4 + 0x20 makes 0x24, and one with 0x4 or 0x20 alone
  // is shown. The visible field is not consulted.
  return (linkFlags & hidden) == hidden ? 0 : 1;
}

int32_t CGObj::Copy() {
  double world[16];
  // The object is copied with its world matrix in place of the local one, so the copy carries its
  // place in the world and does not depend on its parent.
  if (GetLocalToWorldMatrix(world) == 0) {
    // Without the view-based conversion: the local matrices of the object chain.
    MatCopy(4, localMatrix, world);
    for (TNode* p = parent; p != nullptr; p = p->parent) {
      const auto* up = CachedDynamicCast<const CGObj>(p);
      // The chain ends at the first ancestor that is no geometric object.
      if (up == nullptr) break;
      double next[16];
      // The child's matrix comes first and the parent's second: a child at x 2 under a parent at x
      // 5 ends at x 7. The product needs a buffer of its own, as world is also an input.
      MatMul4(world, up->localMatrix, next);
      MatCopy(4, next, world);
    }
  }
  double saved[16];
  MatCopy(4, localMatrix, saved);
  MatCopy(4, world, localMatrix);
  const int32_t result = CGLink::Copy();
  // Put back whatever the result, since the world matrix was lent only for the copy.
  MatCopy(4, saved, localMatrix);
  return result;
}

void CGObj::CopyText() {
  int32_t own[4];
  int32_t* dirty = ModelDirtyRect();
  if (dirty == nullptr) dirty = own;
  // An empty rectangle turned inside out, with minima above maxima, so that any real area replaces
  // both. If nothing is added it meets no view, because no view edge lies beyond 65536.
  dirty[0] = dirty[1] = 65536;
  dirty[2] = dirty[3] = -65536;
  const int32_t flags = objFlags;
  // With the changed flag set InvalidateObj would return at once, so the flags are emptied for the
  // call and put back after it.
  objFlags = 0;
  InvalidateObj();
  objFlags = flags;
  int32_t view[4];
  RenderGetViewRect(view);
  const bool overlap = view[2] > dirty[0] && view[3] > dirty[1] && view[0] < dirty[2] && view[1] < dirty[3];
  if (!overlap) Link::CopyText();
}

Link* CGObj::Paste() {
  CGObj* root = ModelObjectRoot();
  // Pasting on the object root adds a child; on any other object it puts the pasted one in that
  // object's place.
  return root == this ? PasteIntoRoot() : PasteReplacing();
}

Link* CGObj::PasteIntoRoot() {
  Link* pasted = PasteFromClipboard(this);
  // Cleared ahead of the error check: if the object is detached while being deleted, Detach would
  // take the root away from the view this id names.
  if (CGObj* obj = CachedDynamicCast<CGObj>(pasted)) obj->viewRootId = 0;
  if (GetErrorFlag() != 0) {
    if (pasted != nullptr) pasted->DeleteTree();
    RollBackEdit();
    return nullptr;
  }
  if (pasted == nullptr) return nullptr;
  if (auto* obj = CachedDynamicCast<CGObj>(pasted)) {
    obj->SetLinkFlags(kLinkCopyClearMask, 0);
    obj->ResetRefIds();
    obj->ResolveRefsTree();
    if (ErrGet(kErrModel) != 0) {
      obj->DeleteTree();
      return nullptr;
    }
    viewRootId = 0;
    // Marks the views before the next line sets the changed flag, which would turn this call into
    // nothing.
    InvalidateObj();
    SetObjFlagsTree(kObjChanged, 1);
    RefreshCurrentModel();
  }
  // Recorded once the pasted object is sure to stay.
  if (auto* graph = CachedDynamicCast<CGLink>(pasted))
    RecordGraphStep(graph, ReAttachStep, DetachAgainStep, kUndoTextAdd, 1, 0);
  return pasted;
}

Link* CGObj::PasteReplacing() {
  // Fixed and internal objects cannot be replaced, as the replacement begins by taking them out of
  // the tree.
  if ((linkFlags & (kLinkFixed | kLinkInternal)) != 0) {
    pBeeper(kBeepRefused);
    return nullptr;
  }
  auto* home = CachedDynamicCast<Link>(parent);
  if (home == nullptr) return nullptr;
  Link* pastedLink = PasteFromClipboard(home);
  auto* pasted = CachedDynamicCast<CGObj>(pastedLink);
  if (pasted != nullptr) pasted->viewRootId = 0;
  if (GetErrorFlag() != 0) {
    if (pastedLink != nullptr) pastedLink->DeleteTree();
    RollBackEdit();
    return nullptr;
  }
  if (pastedLink == nullptr) return nullptr;
  if (pasted == nullptr) {
    // Only an object can take an object's place.
    pastedLink->DeleteTree();
    return nullptr;
  }
  pasted->SetLocalMatrix(localMatrix);
  // Comes after the local matrix, because this call also rebuilds the world matrix from it. Both
  // matrices are those of the replaced object, so the new one stands in its place.
  pasted->SetViewSpaceMatrix(viewMatrix);
  ModelNotifyObjChanged(this);
  Detach(nullptr, nullptr);

  // Three slots of four bytes: the count, the replaced object and the pasted one.
  MemHandle handle = MemNewHandle(3 * 4);
  if (handle == 0) {
    // Without a list there can be no undo step, so the pasted tree goes and the replaced object
    // returns to its old place.
    pasted->DeleteTree();
    ReAttachObj();
    RollBackEdit();
    return nullptr;
  }
  PasteList list{handle};
  list.SetSlot(0, 3);
  // Ids instead of pointers, so the step finds nothing where an object has been deleted since.
  list.SetSlot(1, static_cast<int32_t>(RegisterObject(this)));
  list.SetSlot(2, static_cast<int32_t>(RegisterObject(pasted)));

  // A point that only grouped the copied objects gives them up and goes.
  bool dissolved = false;
  if (ObjectDerivesFrom(pasted, MakeTag("PNTS"))) {
    char group[kLinkNameSize] = "";
    char caption[kLinkNameSize] = "";
    UtlLoadString(kClipboardGroupString, group, kLinkNameSize);
    pasted->GetCaption(caption);
    // Only a point captioned exactly with the clipboard's group text is dissolved. If that text is
    // empty, no point is, not even one without a caption.
    dissolved = group[0] != '\0' && std::strcmp(caption, group) == 0;
  }
  if (dissolved) {
    // The first child is read anew on each pass, since detaching it brings the next one to the
    // front.
    while (CGObj* child = AsObj(pasted->firstChild)) {
      if (MemHandleResize(&handle, (list.Count() + 1) * 4) != 0) break;
      list.handle = handle;
      // The child's place in view space stays where it was under the point.
      double view[16];
      // The child's local matrix times the point's view matrix is the child's own view matrix,
      // which is kept across the change of parent.
      MatMul4(child->localMatrix, pasted->viewMatrix, view);
      child->SetViewSpaceMatrix(view);
      child->Detach(nullptr, nullptr);
      // Releases all range locks, whose limits were measured in the frame of the point and would
      // not fit the new parent.
      child->SetRangesToCurrent(-1, 0);
      child->Attach(home, 0);
      // Must follow Attach: the new parent's inverse view matrix turns the kept view matrix into a
      // local one.
      child->SyncLocalFromView();
      // The slot is written before the count is raised. With a count of 3 the block has just grown
      // to 16 bytes, the child goes into slot 3 and the count becomes 4.
      list.SetSlot(list.Count(), static_cast<int32_t>(RegisterObject(child)));
      list.SetSlot(0, list.Count() + 1);
    }
    // The point is about to be deleted, so its slot is emptied; the others keep their places.
    list.SetSlot(2, 0);
    pasted->Detach(nullptr, nullptr);
    pasted->DeleteTree();
    pasted = nullptr;
  }

  std::vector<CGObj*> placed;
  // The pointers are taken out now because the list may be gone after the next step. Empty slots
  // stay as null, so placed[i] belongs to slot i + 2.
  for (int32_t i = 2; i < list.Count(); ++i) placed.push_back(list.Object(i));

  Journal* journal = CurrentJournal();
  if (journal == nullptr) {
    // No step keeps the replaced object: it goes now.
    MemHandleRelease(handle);
    DeleteTree();
  } else {
    // The step has no single target: the list carries the objects, and one callback serves both
    // directions.
    RecordUndoStep(journal, nullptr, handle, SwapPasteStep, SwapPasteStep, FreePasteStep, kUndoTextAdd, 1, 0);
  }
  // A step the journal could not keep took the replaced object with it.
  const bool targetKept = journal != nullptr && MemHandleValid(handle);
  CGObj* last = nullptr;
  for (size_t i = 0; i < placed.size(); ++i) {
    CGObj* obj = placed[i];
    if (obj == nullptr) continue;
    obj->SetLinkFlags(kLinkCopyClearMask, 0);
    obj->ResolveRefsTree();
    obj->ResetRefIds();
    if (ErrGet(kErrModel) != 0) {
      // The step's entry goes with it, so undo finds no object there.
      if (targetKept) list.SetSlot(static_cast<int32_t>(i) + 2, 0);
      obj->DeleteTree();
      last = nullptr;
    } else {
      // This object may be written to only while the step keeps it; otherwise it was deleted
      // above.
      if (targetKept) viewRootId = 0;
      last = obj;
    }
  }
  // Null is also the answer after a group was dissolved, even when its objects were placed well,
  // so it does not by itself mean failure.
  return dissolved ? nullptr : last;
}

// ---- Graph references ----------------------------------------------------------------------------

void CGObj::ResolveRefs() {
  uint32_t stored = materialRef;
  // A stored reference wins. Without one, the refId of the present material is used, so the object
  // is bound to whatever material the model has under that number.
  if (stored == 0) {
    if (auto* m = CachedDynamicCast<CGLink>(material)) stored = m->refId;
  }
  // A reference is used once; a second call goes by the material's own refId.
  materialRef = 0;
  material = ModelMaterialOfRef(stored);
}

ObjectId CGObj::OwnId() const {
  // An object's id lasts as long as the object does.
  if (ownId.id == 0) ownId.id = CGLink::OwnId();
  return ownId.id;
}

// ---- Selection and materials ---------------------------------------------------------------------

void CGObj::SelectObj(int32_t mode) {
  if ((selectFlags & kSelectRefused) != 0) return;
  const int32_t part = kLinkInternal | kLinkConstruction;
  // An object that is both internal and construction is a part of its parent, so the parent is
  // selected instead, and so on upwards. Directly under an IMPS object the part is selected
  // itself.
  if ((linkFlags & part) == part) {
    CGObj* owner = AsObj(parent);
    if (owner != nullptr && !ObjectDerivesFrom(owner, MakeTag("IMPS"))) {
      owner->SelectObj(mode);
      return;
    }
  }
  // The material is activated first, so that the object is the one announced last.
  if (auto* m = CachedDynamicCast<DDNode>(material); m != nullptr && CurrentModel() != nullptr) m->Activate();
  CGLink::Activate();
  ModelAddToSelection(this, mode);
}

void CGObj::SetMaterial(CObject* value) {
  // The same material again marks nothing changed and leaves a pending materialRef alone.
  if (value == material) return;
  material = value;
  // ResolveRefs prefers a stored reference to the pointer, so an old one left here would undo this
  // change.
  materialRef = 0;
  ModelNotifyObjChanged(this);
}

bool CGObj::CanContainTag(TypeTag tag) const {
  for (TypeTag t : kContainedTags)
    if (t == tag) return true;
  return false;
}

void CGObj::SetObjOpen(int32_t flag) {
  open = flag;
  // Before the flags are set, or InvalidateObj would have nothing to do.
  InvalidateObj();
  objFlags |= kObjChangedAndDirty;
}

// ---- Properties ----------------------------------------------------------------------------------

int32_t CGObj::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  return GetObjProperty(key, out, qualifier);
}

int32_t CGObj::IsAttributeEnabled(const int32_t* key) const { return CanAnimateProperty(key); }

int32_t CGObj::CanAnimateProperty(const int32_t* key) const {
  if (key == nullptr || key[0] != 15) return 1;
  // Of the keys that begin with 15, those from 2599 to 2606 cannot be animated, except 2601: 2600
  // answers 0, while 2601 and 2607 answer 1. A null key answers 1 as well.
  return key[1] >= 2599 && key[1] <= 2606 && key[1] != 2601 ? 0 : 1;
}

int32_t CGObj::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  return SetObjProperty(key, value, qualifier);
}

// GetObjProperty and SetObjProperty: ObjectRanges.cpp.

// ---- Matrices ------------------------------------------------------------------------------------

void CGObj::SetLocalMatrix(const double* m) {
  MatCopy(4, m, localMatrix);
  // Invalidated before the tree is marked, since a marked object is passed over. The world matrix
  // is not touched here; SetViewSpaceMatrix rebuilds it.
  InvalidateObj();
  SetObjFlagsTree(kObjChanged, 1);
}

void CGObj::GetLocalMatrix(double* out) const { MatCopy(4, localMatrix, out); }

void CGObj::SetViewSpaceMatrix(const double* m) {
  if (const CGObj* up = AsObj(parent)) {
    // Uses the parent's stored world matrix as it stands, so a parent has to be updated before its
    // children.
    MatMul4(localMatrix, up->worldMatrix, worldMatrix);
  } else {
    std::memcpy(worldMatrix, localMatrix, sizeof worldMatrix);
  }
  // Every object made passes here; a matrix given as its own view matrix stays as it is.
  if (m != viewMatrix) std::memcpy(viewMatrix, m, sizeof viewMatrix);
}

void CGObj::GetViewSpaceMatrix(double* out) const { MatCopy(4, viewMatrix, out); }
void CGObj::GetViewSpaceInverse(double* out) const { MatCopy(4, viewInverse, out); }
void CGObj::SetViewSpaceInverse(const double* m) { MatCopy(4, m, viewInverse); }
void CGObj::GetWorldMatrix(double* out) const { MatCopy(4, worldMatrix, out); }
void CGObj::GetEditFrame(double* out) const { GetLocalMatrix(out); }

void CGObj::GetHandleViewMatrix(double* out) const {
  MatCopy(4, viewMatrix, out);
  // With this flag the handles are placed in the edit frame, applied ahead of the view matrix. By
  // default that frame is the local matrix.
  if ((objFlags & kObjEditFrame) != 0) {
    double frame[16];
    GetEditFrame(frame);
    MatMul4(frame, viewMatrix, out);
  }
}

void CGObj::SyncLocalFromView() {
  // Undoes view = local times parent view: at view x 7 under a parent at view x 5, the local x is
  // 2. The parent's inverse must be up to date. Without a parent object the local matrix stays as
  // it is.
  if (const CGObj* up = AsObj(parent)) MatMul4(viewMatrix, up->viewInverse, localMatrix);
}

// ---- Transform ranges ----------------------------------------------------------------------------

void CGObj::SetRangesToCurrent(int32_t mask, int32_t on) {
  // Cuts the mask to the known locks, so that -1 can stand for all of them.
  mask &= kAllRangeLocks;
  if (on != 0) {
    double angles[3] = {0.0, 0.0, 0.0};
    MatToEulerAngles(localMatrix, 0, 1, 2, angles);
    // The scale is the length of the matrix's first row alone, which stands for all three axes.
    const double scale =
        std::sqrt(localMatrix[0] * localMatrix[0] + localMatrix[1] * localMatrix[1] + localMatrix[2] * localMatrix[2]);
    // min x, y, z, max x, y, z, min roll, pitch, yaw, max roll, pitch, yaw, min and max scale
    const double current[7] = {localMatrix[12], localMatrix[13], localMatrix[14], angles[0], angles[1], angles[2], scale};
    for (int32_t i = 0; i < 7; ++i) {
      if ((mask & (1 << i)) == 0) continue;
      lockFlags |= 1 << i;
      // Bits 0 to 2 are the position, 3 to 5 the angles and 6 the scale. Bit 1 fills slots 1 and
      // 4, bit 4 fills slots 7 and 10, and bit 6 fills 12 and 13.
      const int32_t low = i < 3 ? i : i < 6 ? i + 3 : 12;
      const int32_t high = i < 3 ? i + 3 : i < 6 ? i + 6 : 13;
      ranges[low] = ranges[high] = current[i];
    }
    // With every range closed to one value the object cannot move at all, so the transform as a
    // whole counts as locked.
    if (lockFlags == kAllRangeLocks) linkFlags |= kLinkTransformLocked;
    return;
  }
  lockFlags &= ~mask;
  // An internal object keeps its transform lock even after its ranges are released.
  if ((linkFlags & kLinkInternal) == 0 && lockFlags != kAllRangeLocks) linkFlags &= ~kLinkTransformLocked;
}

// ---- Screen, visibility, bounds ------------------------------------------------------------------

void CGObj::GetScreenRect(int32_t* out) const { std::memcpy(out, screenRect, sizeof screenRect); }
void CGObj::SetScreenRect(const int32_t* rect) { std::memcpy(screenRect, rect, sizeof screenRect); }
void CGObj::GetBounds(double* out) const { std::memcpy(out, bounds, sizeof bounds); }

void CGObj::InvalidateObj() {
  // The flag first: an object being made or read is marked changed already.
  if ((objFlags & kObjChanged) != 0 || CurrentModel() == nullptr) return;
  ForEachObjPostorder(this, [&](CGObj* obj) {
    // Descendants without a screen rectangle, the state InitGeoObj gives a new object, are passed
    // over. The object itself is reported after them in either case.
    if (obj != this && obj->screenRect[0] != kNoScreenRect) ModelNotifyObjChanged(obj);
  });
  ModelNotifyObjChanged(this);
}

// ---- Points --------------------------------------------------------------------------------------

void CGObj::GetPoint(const int32_t*, double*) {}

void CGObj::SetPoint(const int32_t*, const double*) {
  // The model is told at the first change only: until the flag is cleared again, further moves of
  // points just set it once more. Hence the test before the flag is set.
  if ((objFlags & kObjChanged) == 0) ModelNotifyObjChanged(this);
  objFlags |= kObjChangedAndDirty;
}

void CGObj::GetPointOffset(const int32_t* part, double* out) { GetPoint(part, out); }
void CGObj::SetPointOffset(const int32_t* part, const double* point) { SetPoint(part, point); }

void CGObj::TransformPoint(const int32_t*, const double*) {
  if ((objFlags & kObjChanged) == 0) ModelNotifyObjChanged(this);
  objFlags |= kObjChangedAndDirty;
}

int32_t CGObj::HitNeighbourPoint(int32_t, const int32_t*, int32_t*) { return 0; }
int32_t CGObj::HitPoint(int32_t, int32_t*) { return 0; }
int32_t CGObj::HitObject(const int32_t*) { return 0; }

void CGObj::SelectFirstPoint(const int32_t* part) {
  const CurveServices* curves = GetCurveServices();
  // The service or this entry of it may be missing, and the beep then tells the user that nothing
  // was selected.
  if (curves != nullptr && curves->selectFirstPoint != nullptr) {
    curves->selectFirstPoint(this, part);
  } else {
    pBeeper(kBeepRefused);
  }
}

void CGObj::SelectNextPoint(const int32_t* part) {
  const CurveServices* curves = GetCurveServices();
  if (curves != nullptr && curves->selectNextPoint != nullptr) {
    curves->selectNextPoint(this, part);
  } else {
    pBeeper(kBeepRefused);
  }
}

void CGObj::DrawPointHandle(const int32_t*) {}
void CGObj::DrawPointHandles() {}
int32_t CGObj::GetPointAnchor(const int32_t*, double*, int32_t) { return 0; }

// ---- Dependents ----------------------------------------------------------------------------------

int32_t CGObj::NotifyDependents(int32_t event, int32_t argument) {
  int32_t all = 1;
  for (DependentLink* link = dependents; link != nullptr; link = link->next) {
    // One refusal does not stop the round: each dependent with an object is told, and the result
    // is 0 if at least one of them answered 0. An empty list answers 1.
    if (link->object != nullptr && link->object->DependentEvent(event, this, argument) == 0) all = 0;
  }
  return all;
}

int32_t CGObj::DependentEvent(int32_t, CGObj*, int32_t) { return 1; }
int32_t CGObj::AllowDependentEvent(int32_t, CGObj*) { return 1; }

int32_t CGObj::EditDependents(int32_t op, CGObj* object, CGObj* value) {
  for (DependentLink* link = dependents; link != nullptr;) {
    // Taken before the switch, because unlinking clears the link's own next.
    DependentLink* following = link->next;
    if (link->object == object) {
      // 1 unlinks, 2 and 3 clear and set active, 4 makes the link name another object; other
      // numbers change nothing. Each link that names the object is treated, so duplicates are
      // covered.
      switch (op) {
        case 1:
          if (link->prev != nullptr) link->prev->next = link->next;
          if (link->next != nullptr) link->next->prev = link->prev;
          if (dependents == link) dependents = link->next;
          link->next = link->prev = nullptr;
          break;
        case 2: link->active = 0; break;
        case 3: link->active = 1; break;
        case 4: link->object = value; break;
        default: break;
      }
    }
    link = following;
  }
  return 1;
}

// ---- Object flags --------------------------------------------------------------------------------

void CGObj::SetObjFlagsTree(int32_t mask, int32_t on) {
  ForEachObjPostorder(this, [&](CGObj* obj) {
    if (on != 0) {
      obj->objFlags |= mask;
    } else {
      obj->objFlags &= ~mask;
    }
  });
}

void CGObj::SaveObjFlagsTree() {
  // There is one saved value for each object, so a second save overwrites the first. Restoring
  // needs the same tree: an object added in between would get whatever its savedFlags hold.
  ForEachObjPostorder(this, [](CGObj* obj) { obj->savedFlags = obj->objFlags; });
}

void CGObj::RestoreObjFlagsTree() {
  ForEachObjPostorder(this, [](CGObj* obj) { obj->objFlags = obj->savedFlags; });
}

// ---- Conversions and frames ----------------------------------------------------------------------

#define ZENTORA_CURVE_OP(op, ...)                                            \
  const CurveServices* curves = GetCurveServices();                          \
  return curves != nullptr && curves->op != nullptr ? curves->op(__VA_ARGS__) : 0

// This and the following conversions answer 0 and leave the output untouched when the service or
// its entry is missing, so a caller must test the result before using it.
int32_t CGObj::LocalToWorld(const double* p, double* out) { ZENTORA_CURVE_OP(localToWorld, this, p, out); }
int32_t CGObj::WorldToLocal(const double* p, double* out) { ZENTORA_CURVE_OP(worldToLocal, this, p, out); }
int32_t CGObj::ScreenToLocal(const int16_t* s, double* out) { ZENTORA_CURVE_OP(screenToLocal, this, s, out); }
int32_t CGObj::LocalToScreen(const double* p, int16_t* out) { ZENTORA_CURVE_OP(localToScreen, this, p, out); }
int32_t CGObj::LocalVectorToWorld(const double* v, double* out) {
  ZENTORA_CURVE_OP(localVectorToWorld, this, v, out);
}
int32_t CGObj::WorldVectorToLocal(const double* v, double* out) {
  ZENTORA_CURVE_OP(worldVectorToLocal, this, v, out);
}
int32_t CGObj::WorldPlaneToLocal(const double* p, double* out) { ZENTORA_CURVE_OP(worldPlaneToLocal, this, p, out); }
int32_t CGObj::ScreenToLocalRay(const int16_t* s, double* origin, double* second) {
  ZENTORA_CURVE_OP(screenToLocalRay, this, s, origin, second);
}
// Copy and the helper table rely on the 0 answer to fall back on the stored matrices.
int32_t CGObj::GetLocalToWorldMatrix(double* out) { ZENTORA_CURVE_OP(getLocalToWorldMatrix, this, out); }
int32_t CGObj::GetWorldToLocalMatrix(double* out) { ZENTORA_CURVE_OP(getWorldToLocalMatrix, this, out); }
int32_t CGObj::SnapModeForHit(int32_t hit) { ZENTORA_CURVE_OP(snapModeForHit, this, hit); }
int32_t CGObj::IsReversable() { ZENTORA_CURVE_OP(isReversable, this); }

#undef ZENTORA_CURVE_OP

void CGObj::PostMultLocal(const double* matrix) {
  const CurveServices* curves = GetCurveServices();
  if (curves != nullptr && curves->postMultLocal != nullptr) curves->postMultLocal(this, matrix);
}

void CGObj::ResetFrame(const double* plane) {
  const CurveServices* curves = GetCurveServices();
  if (curves != nullptr && curves->resetFrame != nullptr) {
    curves->resetFrame(this, plane);
  } else {
    // Unlike the plain conversions, this has a fallback, so the frame is reset even without the
    // curve services.
    MirrorObjFrame(this, plane);
  }
}

void CGObj::ReverseDirection() {
  const CurveServices* curves = GetCurveServices();
  if (curves != nullptr && curves->reverseDirection != nullptr) curves->reverseDirection(this);
}

// ---- Shape ---------------------------------------------------------------------------------------

void CGObj::TransformGeometry(const double*) {}
void CGObj::ReplaceProfileCurve(CGObj*, CGObj*) {}

void CGObj::ApplyDeformation() {
  // The model is told without a look at the changed flag, unlike in SetPoint, so each deformation
  // is reported.
  ModelNotifyObjChanged(this);
  objFlags |= kObjChangedAndDirty;
}

int32_t CGObj::CopyEditMesh(int32_t* out) {
  // An index of -1 with the answer 0 says there is no mesh to edit; a caller that needs only the
  // answer may pass null.
  if (out != nullptr) *out = -1;
  return 0;
}

void CGObj::TimeChanged() {}

int32_t CGObj::ExportToPlugin(void* exporter) {
  const RenderServices* render = GetRenderServices();
  return render != nullptr && render->exportToPlugin != nullptr ? render->exportToPlugin(this, exporter) : 0;
}

// ---- Start ---------------------------------------------------------------------------------------

void StartGeoObjects() {
  RegisterObjectConstructor(kTagCGObj, [] { return static_cast<CObject*>(CObject::New<CGObj>()); });
  // Only the address is handed over; the table is static and so stays valid until QuitGeoObjects
  // takes it back.
  SetObjectHelperOps(&kHelperOps);
}

void QuitGeoObjects() {
  // Takes back both registrations of StartGeoObjects, so neither the factory nor the helpers reach
  // this class afterwards.
  RegisterObjectConstructor(kTagCGObj, nullptr);
  SetObjectHelperOps(nullptr);
}
