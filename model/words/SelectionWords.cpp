/*
 * Answers script words that count, filter, show, hide, attach, remove and measure the objects of
 * the current model, most of them working on its selection. Each word is a native taking a
 * ScriptCall; the words that go through the selected objects use a list copied beforehand, so
 * deselecting on the way does not disturb the loop. Kind numbers from the script are turned into
 * class-tag and flag tests, and some tests ask a shared table of callbacks that
 * SetSelectionKindOps installs. Words that change visibility or direction put their undo records
 * in one block and refresh the model afterwards. Scripts reach the words by name once
 * BindSelectionWords has run, until UnbindSelectionWords takes them out.
 */
#include "model/words/SelectionWords.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/BlockUndo.h"
#include "core/ClassTable.h"
#include "core/Notify.h"
#include "model/objects/CGLink.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/services/CurveServices.h"
#include "model/GeometryHelpers.h"
#include "model/services/ModelHost.h"
#include "model/editing/UndoRecords.h"
#include "model/words/WordArguments.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/Registration.h"

namespace {

// Borrowed, neither copied nor freed here: the table has to stay alive for as long as it is
// installed. Null is allowed, see Ask.
const SelectionKindOps* gKindOps = nullptr;

constexpr int16_t kUndoTextChange = 630;
// Valid counter indexes run from 0 to 28, for the selection's counters and the model's alike.
constexpr int32_t kTypeCounters = 29;
// Two single bits inside renderLevel; the other bits of that field belong to other settings and
// must survive a change.
constexpr int32_t kCullFirst = 0x10000;
constexpr int32_t kCullSecond = 0x20000;
constexpr int32_t kCurveRolePath = 4096;
constexpr int32_t kCurveRoleTrim = 2048;

// A missing table and a missing entry both give 0. A test for "not 0" then fails quietly, while a
// test for "equal to 0", as in kind 19 of SelectKindMatches, succeeds.
template <class F, class... A>
int32_t Ask(F SelectionKindOps::*entry, A... args) {
  return gKindOps != nullptr && gKindOps->*entry != nullptr ? (gKindOps->*entry)(args...) : 0;
}

// Packs four characters into a tag, the first in the highest byte: "CURV" becomes 0x43555256. The
// casts through uint8_t keep a character above 127 from spreading its sign over the other bytes.
// Classes derived from the wanted one match too, so the order of tests matters where one class is
// built on another. `tag` needs at least four characters.
bool Is(const CGObj* o, const char* tag) {
  const TypeTag wanted = (static_cast<TypeTag>(static_cast<uint8_t>(tag[0])) << 24) |
                         (static_cast<TypeTag>(static_cast<uint8_t>(tag[1])) << 16) |
                         (static_cast<TypeTag>(static_cast<uint8_t>(tag[2])) << 8) | static_cast<uint8_t>(tag[3]);
  return TagDerivesFrom(o->GetTag(), wanted);
}
bool IsTrim(const CGObj* o) { return Is(o, "TRIM") || Is(o, "STRM"); }
// Looks at the object's own flag alone; an object under a hidden parent does not count as hidden
// here.
bool Hidden(const CGObj* o) { return (o->visible & kObjVisible) == 0; }
bool OwnedCurve(const CGObj* o) { return Is(o, "CURV") && (o->linkFlags & kLinkInternal) != 0; }
// The cast gives null for a node that is no CGObj as well as for no node, so a walk over children
// ends at the first such node.
CGObj* FirstChild(const CGObj* o) { return dynamic_cast<CGObj*>(o->firstChild); }
CGObj* NextSibling(const CGObj* o) { return dynamic_cast<CGObj*>(o->next); }

// Null without a model. A non-null result therefore also proves that GetCurrentModel has a model,
// which the control-point words rely on.
CGSelect* Selection() {
  CGModel* m = GetCurrentModel();
  return m != nullptr ? m->selection : nullptr;
}

// The selected objects in selection order; taken first, so a word may change the
// selection while it goes through them.
std::vector<CGObj*> SelectedObjects() {
  std::vector<CGObj*> out;
  if (CGSelect* s = Selection())
    s->ForEachSelected([](CGObj* o, void* user) {
      if (o != nullptr) static_cast<std::vector<CGObj*>*>(user)->push_back(o);
    }, &out);
  return out;
}

// Every object below (not including) the node, a node's children before its next
// sibling, then the node itself when `withSelf`.
template <class F>
void ForEachBelow(CGObj* node, F&& f) {
  // The callback gets the descendants, not `node`; callers that want the node too handle it
  // themselves, as DisposeObjWord does. The next sibling is read after f(c) returns, so the
  // callback must leave c alive and linked in its place.
  for (CGObj* c = FirstChild(node); c != nullptr; c = NextSibling(c)) {
    ForEachBelow(c, f);
    f(c);
  }
}

// ---- Counting ----

bool SelectKindMatches(CGObj* o, int32_t kind) {
  // Kind 13 is missing here because it adds up numbers instead of yes or no; SelectKindCount takes
  // it first. A number not listed matches nothing, so the count is 0, not an error.
  switch (kind) {
    case -1: return true;
    case 1: return Is(o, "CURV");
    case 2: return Is(o, "CSRF");
    case 3: return o->IsSimplifiable() != 0;
    case 4: return o->IsDeformable() != 0;
    case 5: return Hidden(o);
    case 7:
      // Kind 7 takes polylines, and surfaces that derive from none of the five tags below. A swept
      // surface is a SURF but also a SWEP, so it is turned down here and counted by kind 14.
      if (Is(o, "PLIN")) return true;
      if (!Is(o, "SURF")) return false;
      for (const char* generated : {"LATH", "SKIN", "SWEP", "XSEC", "BEVL"})
        if (Is(o, generated)) return false;
      return true;
    case 9: return IsTrim(o);
    case 10: return Is(o, "SURF");
    case 11: return o->IsReversable() != 0;
    case 12: return Ask(&SelectionKindOps::canShowPath, o, 1) != 0;
    case 14: return Is(o, "SWEP") || Is(o, "SKIN") || Is(o, "LATH") || Is(o, "XSEC");
    case 15: return Is(o, "OLGT");
    case 16: return Ask(&SelectionKindOps::cameraShown, o) == 1;
    // Needs the GEOV test as well, since cameraShown also answers 0 when no table is installed and
    // would otherwise let through objects of every class.
    case 19: return Ask(&SelectionKindOps::cameraShown, o) == 0 && Is(o, "GEOV");
    case 23: return Ask(&SelectionKindOps::canShowPath, o, 0) != 0;
    case 24: return OwnedCurve(o);
    case 29: return IsTrim(o) && Ask(&SelectionKindOps::openTrim, o) != 0;
    case 30: return Is(o, "IMPS");
    default: return false;
  }
}

// Kind 13 adds for each object: 1 for a motion-path curve, else whether its path shows.
int32_t SelectKindCount(CGObj* o, int32_t kind) {
  // The condition covers both tests before the question mark. The value of pathShown is added as
  // it comes, not reduced to 0 or 1.
  if (kind == 13)
    return Is(o, "CURV") && Ask(&SelectionKindOps::isPathCurve, o) != 0 ? 1 : Ask(&SelectionKindOps::pathShown, o);
  return SelectKindMatches(o, kind) ? 1 : 0;
}

ScriptResult SelectCountWord(ScriptCall& call) {
  int32_t count = 0;
  for (CGObj* o : SelectedObjects()) count += SelectKindCount(o, call.Long(0));
  return ScriptLong(count);
}

// Each selected object and its chain of first children.
ScriptResult SelectCountDownWord(ScriptCall& call) {
  // Follows first children only, so their siblings are not reached. Chains may overlap: with A and
  // its first child B both selected and nothing below B, kind -1 gives 3, two from A's chain and
  // one from B's.
  int32_t count = 0;
  for (CGObj* o : SelectedObjects())
    for (CGObj* c = o; c != nullptr; c = FirstChild(c)) count += SelectKindCount(c, call.Long(0));
  return ScriptLong(count);
}

// Run this before LastSelectCount, which reads one counter and does not call CountSelectedTypes
// itself.
ScriptResult CountAllSelectTypesWord(ScriptCall&) {
  if (CGSelect* s = Selection()) s->CountSelectedTypes();
  return {};
}

ScriptResult LastSelectCountWord(ScriptCall& call) {
  CGSelect* s = Selection();
  const int32_t index = call.Long(0);
  // -1 means no selection or an index outside 0 to 28, so a script can tell it from a true count
  // of 0.
  return ScriptLong(s != nullptr && index >= 0 && index < kTypeCounters ? s->GetSelectedTypeCount(index) : -1);
}

// These numbers are not those of SelectKindMatches: a curve is kind 4 here and kind 1 there. Keep
// the two lists apart when adding a kind.
bool MaskMatches(CGObj* o, int32_t kind) {
  switch (kind) {
    case 1: return o->IsDeformable() != 0;
    case 2: return o->IsSimplifiable() != 0;
    case 3: return IsTrim(o);
    case 4: return Is(o, "CURV");
    case 5: return Is(o, "CSRF");
    case 6: return IsTrim(o) && Ask(&SelectionKindOps::openTrim, o) != 0;
    case 7: return Is(o, "GEOV");
    case 8: return OwnedCurve(o);
    case 9: return o->IsSimplifiable() == 0 && o->IsDeformable() == 0;
    case 10: return o->HasSurfaceForm() == 0;
    default: return false;
  }
}

// Narrows the selection and returns how many objects stayed. With five objects selected, two of
// them curves, (4, 1) keeps the curves and returns 2, while (4, 0) drops them and returns 3.
ScriptResult SelectMaskWord(ScriptCall& call) {
  const int32_t kind = call.Long(0);
  const bool keepMatching = call.Long(1) != 0;
  CGSelect* s = Selection();
  // An unknown kind has to stop here: MaskMatches would answer false for each object, and with a
  // nonzero second argument the whole selection would be lost.
  if (s == nullptr || kind < 1 || kind > 10) return ScriptLong(0);
  int32_t stayed = 0;
  for (CGObj* o : SelectedObjects()) {
    if (MaskMatches(o, kind) == keepMatching)
      ++stayed;
    else
      s->DeselectObj(o);
  }
  return ScriptLong(stayed);
}

// Close to the numbering of SelectKindMatches but not equal to it: kind 2 is any SURF here and a
// CSRF there, and kinds 6 and 8, which test the lowest bit of objFlags, exist only here.
bool ObjectKindMatches(CGObj* o, int32_t kind) {
  switch (kind) {
    case -1: return true;
    case 1: return Is(o, "CURV");
    case 2: return Is(o, "SURF");
    case 3: return o->IsSimplifiable() != 0;
    case 4: return o->IsDeformable() != 0;
    case 5: return Hidden(o);
    case 6: return (o->objFlags & 1) != 0;
    case 8: return (o->objFlags & 1) != 0 && !Is(o, "PNTS");
    case 15: return Is(o, "OLGT");
    case 16: return Ask(&SelectionKindOps::cameraShown, o) == 1;
    default: return false;
  }
}

ScriptResult ObjectCountWord(ScriptCall& call) {
  CGModel* m = GetCurrentModel();
  if (m == nullptr || m->objectRoot == nullptr) return ScriptLong(0);
  int32_t count = 0;
  // The object root is not counted, only what lies below it; hidden objects count like the others.
  ForEachBelow(m->objectRoot, [&](CGObj* o) { count += ObjectKindMatches(o, call.Long(0)) ? 1 : 0; });
  return ScriptLong(count);
}

ScriptResult CountAllObjectTypesWord(ScriptCall&) {
  if (CGModel* m = GetCurrentModel()) m->CountObjectTypes();
  return {};
}

// Reads the model's counters, so CountAllObjectTypes comes first; -1 again stands for no model or
// an index out of range.
ScriptResult LastObjectCountWord(ScriptCall& call) {
  CGModel* m = GetCurrentModel();
  const int32_t index = call.Long(0);
  return ScriptLong(m != nullptr && index >= 0 && index < kTypeCounters ? m->GetObjectTypeCount(index) : -1);
}

// ---- Visibility ----

constexpr int32_t kKeyVisibility[2] = {15, 2587};

// The visibility attribute, recorded for undo first (the open block collects it).
void SetVisibility(CGObj* o, int32_t show) {
  // Invalidated once before and once after the change, so both the look the object had and the one
  // it gets are marked for redrawing.
  ObjLock(o);
  o->InvalidateObj();
  ObjUnlock(o);
  o->objFlags |= kObjChangedAndDirty;
  o->UpdateBounds();
  RecordAttributeUndo(o, kKeyVisibility[0], kKeyVisibility[1], 4);
  {
    // Lives just for the SetAttribute call and marks the undo record as already made by the
    // caller. Without it the same change could be recorded a second time.
    const CallerRecordsPropertyUndo recorded;
    o->SetAttribute(kKeyVisibility, &show, -1);
  }
  ObjLock(o);
  o->InvalidateObj();
  ObjUnlock(o);
}

// Kind 17 leaves out the working-plane and ground-plane objects even when they carry the
// construction flag. Unlisted kinds match nothing.
bool VisibilityKindMatches(CGModel* m, CGObj* o, int32_t kind) {
  switch (kind) {
    case 9: return IsTrim(o);
    case 15: return Is(o, "OLGT");
    case 16: return Ask(&SelectionKindOps::cameraShown, o) == 1;
    case 17: return (o->linkFlags & kLinkConstruction) != 0 && o != m->wpObject && o != m->gpObject;
    default: return false;
  }
}

// Walks the objects under the object root, each object's children before itself.
void SetKindVisibility(CGModel* m, CGObj* node, int32_t kind, int32_t show) {
  // The loop ends at the first sibling that is not an OBJT; it does not skip over it.
  for (CGObj* o = node; o != nullptr && Is(o, "OBJT"); o = NextSibling(o)) {
    // Children are visited even when their parent does not match, so a light below an ordinary
    // object is still found.
    if (CGObj* c = FirstChild(o)) SetKindVisibility(m, c, kind, show);
    // An object already in the wanted state is passed over and adds no undo record. The comparison
    // needs `show` to be exactly 0 or 1, which is why SetObjVisibilityWord reduces its argument
    // first.
    if (o == m->wpObject || !VisibilityKindMatches(m, o, kind) || o->GetVisible() == show) continue;
    SetVisibility(o, show);
  }
}

ScriptResult SetObjVisibilityWord(ScriptCall& call) {
  CGModel* m = GetCurrentModel();
  if (m == nullptr || m->objectRoot == nullptr) return {};
  BeginBlockUndo(kUndoTextChange);
  SetKindVisibility(m, FirstChild(m->objectRoot), call.Long(0), call.Long(1) != 0 ? 1 : 0);
  EndBlockUndo();
  m->Refresh();
  return {};
}

// Shows one hidden object; a local light's scene object of light kind 1 or none stays.
void ShowObject(CGModel* m, CGObj* o) {
  // Objects already shown return at once, so callers may reach the same object twice without a
  // second undo record.
  if (!Hidden(o)) return;
  if (Is(o, "OLGT")) {
    const ModelPeerOps* peers = GetModelPeerOps();
    const int32_t kind = peers != nullptr && peers->lightSymbolKind != nullptr ? peers->lightSymbolKind(o) : 0;
    // Only light kinds from 2 upwards go on. Without the peer table the kind is 0, so no hidden
    // light is shown at all.
    if (kind == 1 || kind <= 0) return;
  }
  o->objFlags |= kObjChangedAndDirty;
  o->UpdateBounds();
  // The attribute keys the change while visibility is animated.
  RecordAttributeUndo(o, kKeyVisibility[0], kKeyVisibility[1], 4);
  const int32_t on = 1;
  {
    const CallerRecordsPropertyUndo recorded;
    o->SetAttribute(kKeyVisibility, &on, -1);
  }
  m->NotifyObjChanged(o);
}

ScriptResult ShowAllWord(ScriptCall&) {
  CGModel* m = GetCurrentModel();
  if (m == nullptr || m->objectRoot == nullptr) return {};
  BeginBlockUndo(kUndoTextChange);
  // The root itself is left alone; each of its children is shown after everything below it, all in
  // one undo block.
  for (CGObj* c = FirstChild(m->objectRoot); c != nullptr; c = NextSibling(c)) {
    ForEachBelow(c, [m](CGObj* o) { ShowObject(m, o); });
    ShowObject(m, c);
  }
  EndBlockUndo();
  m->Refresh();
  return {};
}

ScriptResult ShowSelectedWord(ScriptCall&) {
  CGModel* m = GetCurrentModel();
  if (m == nullptr) return {};
  BeginBlockUndo(kUndoTextChange);
  // A selected object comes first, then its whole subtree. If a child is selected as well, its
  // second visit finds it visible and does nothing.
  for (CGObj* o : SelectedObjects()) {
    ShowObject(m, o);
    for (CGObj* c = FirstChild(o); c != nullptr; c = NextSibling(c)) {
      ForEachBelow(c, [m](CGObj* d) { ShowObject(m, d); });
      ShowObject(m, c);
    }
  }
  EndBlockUndo();
  m->Refresh();
  return {};
}

ScriptResult InvalObjectsWord(ScriptCall& call) {
  CGModel* m = GetCurrentModel();
  if (m == nullptr) return {};
  // Marks the object as changed and tells the model; no property is altered and nothing is
  // recorded for undo. A nonzero argument extends this to everything below each selected object.
  auto mark = [m](CGObj* o) {
    o->objFlags |= kObjChangedAndDirty;
    m->NotifyObjChanged(o);
  };
  for (CGObj* o : SelectedObjects()) {
    mark(o);
    if (call.Long(0) != 0) ForEachBelow(o, mark);
  }
  return {};
}

// ---- Objects by number ----

bool InSubtree(const TNode* node, const TNode* top) {
  // A node counts as inside its own subtree. A null node or a null top gives false, so callers can
  // pass a working plane or current object that may not exist.
  for (const TNode* n = node; n != nullptr; n = n->parent)
    if (n == top) return true;
  return false;
}

// AttachObj (object, parent): under the parent, or under the object root for a
// parent below 1.
ScriptResult AttachObjWord(ScriptCall& call) {
  CGModel* m = GetCurrentModel();
  if (m == nullptr || m->objectRoot == nullptr || call.Long(0) < 1) return {};
  CGObj* object = nullptr;
  CGObj* parent = nullptr;
  if (!WordObject(call, 0, false, &object)) return {};
  // A parent number below 1 is not looked up and leaves `parent` null, which the next line turns
  // into the object root. A number that is looked up and fails ends the word with nothing
  // attached.
  if (call.Long(1) >= 1 && !WordObject(call, 1, false, &parent)) return {};
  if (parent == nullptr) parent = m->objectRoot;
  // A node under itself would make the tree a loop.
  if (InSubtree(parent, object)) {
    WordRefuse();
    return {};
  }
  object->Attach(parent, 0);
  RecordAddObjectUndo(object);
  object->Activate();
  if (DrawSelectedObjs() != 0) m->Refresh();
  return {};
}

// DisposeObj (object): deletes the object and its subtree; nothing is recorded for
// undo. The fixed objects of the model (the object root, the working-plane grid)
// stay.
ScriptResult DisposeObjWord(ScriptCall& call) {
  CGModel* m = GetCurrentModel();
  if (m == nullptr || call.Long(0) < 1) return {};
  CGObj* object = nullptr;
  if (!WordObject(call, 0, false, &object)) return {};
  // Asks whether the planes lie below the object, not just whether it is one of them: deleting an
  // ancestor would take them along.
  if (object == m->objectRoot || (object->linkFlags & kLinkFixed) != 0 || InSubtree(m->wpObject, object) ||
      InSubtree(m->gpObject, object)) {
    pBeeper(10);
    return {};
  }
  // The selection has to let go of the whole subtree before DeleteTree, or it would keep pointers
  // to deleted objects.
  if (CGSelect* s = m->selection) {
    ForEachBelow(object, [s](CGObj* o) { s->DeselectObj(o); });
    s->DeselectObj(object);
  }
  // The subtree goes with it (Delete alone would leave the children unowned).
  object->DeleteTree();
  m->Refresh();
  return {};
}

// DisposeObject (object id): the object goes from the current model's tree as one
// removal that Undo takes back; the journal frees it once the step is gone, so
// nothing is freed while the selection, the current object or a step still points
// at it. Objects outside that tree (other models, groups, objects no tree holds)
// are refused: whoever holds them frees them.
ScriptResult DisposeObjectWord(ScriptCall& call) {
  // Id 0 is accepted as "nothing to do" and passes silently, unlike an id that leads to no
  // suitable object.
  if (call.Long(0) == 0) return {};
  // The registry's pointer is first taken as a CObject, then checked: an id that belongs to some
  // other class gives null and is refused below.
  auto* object = dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(static_cast<ObjectId>(call.Long(0)))));
  CGModel* m = GetCurrentModel();
  if (object == nullptr || m == nullptr || m->objectRoot == nullptr || !InSubtree(object, m->objectRoot)) {
    WordRefuse();
    return {};
  }
  // The root, the fixed objects, the parts other objects are built from and the
  // working-plane and ground-plane displays stay.
  if (object == m->objectRoot || (object->linkFlags & (kLinkFixed | kLinkInternal)) != 0 ||
      InSubtree(m->wpObject, object) || InSubtree(m->gpObject, object)) {
    pBeeper(10);
    return {};
  }
  if (CGSelect* s = m->selection) {
    ForEachBelow(object, [s](CGObj* o) { s->DeselectObj(o); });
    s->DeselectObj(object);
  }
  // The current object may be the removed one or any object below it; left alone it would point
  // into a tree cut off from the model.
  if (InSubtree(m->currentObject, object)) m->currentObject = m->objectRoot;
  object->Detach(nullptr, nullptr);
  RecordRemoveObjectUndo(object);
  m->Refresh();
  return {};
}

// ---- Selecting in a rectangle ----

bool RectsOverlap(const int32_t* a, const int32_t* b) {
  // Both rectangles must have their smaller corner first. Touching edges count: {0, 0, 10, 10} and
  // {10, 0, 20, 10} overlap.
  return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}
bool RectInside(const int32_t* inner, const int32_t* outer) {
  return inner[0] >= outer[0] && inner[1] >= outer[1] && inner[2] <= outer[2] && inner[3] <= outer[3];
}

// A curve another object is built from belongs to its owner, unless it is open for
// point editing or a trim curve drawn on a surface.
bool LeftToOwner(const CGObj* o) {
  if (!OwnedCurve(o) || o->IsObjOpen() != 0) return false;
  const CurveServices* curves = GetCurveServices();
  // Without curve services the role is 0, so a closed curve of this sort is left to its owner.
  const int32_t role = curves != nullptr && curves->ownerRole != nullptr ? curves->ownerRole(o) : 0;
  return role != kCurveRoleTrim;
}

// Children first, then the object; hidden objects with everything below them are
// passed over.
void SelectInRect(CGObj* o, const int32_t* rect) {
  if (Hidden(o)) return;
  // Children go before the screen test on purpose: a parent with no screen rectangle, or one
  // outside the drawn rectangle, does not keep its children from being selected.
  for (CGObj* c = FirstChild(o); c != nullptr; c = NextSibling(c)) SelectInRect(c, rect);
  int32_t screen[4];
  o->GetScreenRect(screen);
  if (screen[0] == kNoScreenRect || !RectsOverlap(screen, rect)) return;
  // With the rectangle {0, 0, 100, 100}, an object at {10, 10, 50, 50} is selected whole. One at
  // {90, 90, 120, 120} merely overlaps: it is passed to HitObject if open for point editing and
  // ignored if closed.
  if (RectInside(screen, rect)) {
    if (!LeftToOwner(o)) o->SelectObj(1);
  } else if (o->IsObjOpen() != 0) {
    o->HitObject(rect);
  }
}

// SelectRect (rect: two corners in window pixels, in either order).
ScriptResult SelectRectWord(ScriptCall& call) {
  int32_t r[4];
  if (!call.GetPixelRect(0, r, false)) return {};
  // Puts the smaller corner first, as the rectangle tests require: corners (50, 80) and (10, 20)
  // become {10, 20, 50, 80}.
  const int32_t rect[4] = {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
  CGModel* m = GetCurrentModel();
  if (m == nullptr || m->objectRoot == nullptr) return {};
  // Both filters stay on while objects are selected one by one, and the result is announced once
  // afterwards. A return added between here and the two calls that switch them off would leave
  // them on.
  SetMajorNoteFilter(1);
  SetMatrixNoteFilter(1);
  for (CGObj* c = FirstChild(m->objectRoot); c != nullptr; c = NextSibling(c)) SelectInRect(c, rect);
  SetMajorNoteFilter(0);
  SetMatrixNoteFilter(0);
  if (m->currentObject != nullptr && m->selection != nullptr) {
    SelectAndAnnounce(m->currentObject);
    // The publication below must differ from what "objmat" holds to reach its readers.
    Notify* notify = CurrentNotify();
    // Element 12 begins the fourth row of the held matrix. Adding 1.0 in place makes it unequal to
    // the selection's matrix, which the next call publishes. A negative hook means there is no
    // such note.
    if (notify != nullptr && m->selection->objmatHook >= 0)
      if (auto* held = static_cast<double*>(GetNoteData(notify, m->selection->objmatHook))) held[12] += 1.0;
    m->selection->PublishSelectionMatrix();
  }
  m->Refresh();
  return {};
}

// Sounds the beeper and returns; the script keeps running.
ScriptResult DebugStopWord(ScriptCall&) {
  pBeeper(10);
  return {};
}

// ---- Control points, culling, reversal ----

void OpenAndFirstPoint(CGSelect* s, CGObj* o, bool keep) {
  // Opening a closed object also ends its selection as a whole, even with `keep`, so that the
  // point takes its place. For an object already open, `keep` decides whether its earlier points
  // stay selected.
  if (o->IsObjOpen() == 0) {
    o->SetObjOpen(1);
    s->DeselectObj(o);
  }
  if (!keep) s->DeselectObj(o);
  o->SelectFirstPoint(nullptr);
}

ScriptResult SelectFirstControlWord(ScriptCall&) {
  CGModel* m = GetCurrentModel();
  CGSelect* s = Selection();
  // This check covers `m` as well, because Selection gives null when there is no model.
  if (s == nullptr) return {};
  for (CGObj* o : SelectedObjects()) OpenAndFirstPoint(s, o, m->extendSelection != 0);
  return {};
}

ScriptResult SelectNextControlWord(ScriptCall&) {
  CGModel* m = GetCurrentModel();
  CGSelect* s = Selection();
  if (s == nullptr) return {};
  const bool keep = m->extendSelection != 0;
  for (CGObj* o : SelectedObjects()) {
    // A closed object, or an open one with no part selected, has no point to go on from and starts
    // at its first.
    if (o->IsObjOpen() == 0 || s->CountSelectedParts(o) == 0) {
      OpenAndFirstPoint(s, o, keep);
      continue;
    }
    int32_t part[2] = {2, -1};
    bool found = false;
    struct Highest {
      int32_t* part;
      bool* found;
    } highest{part, &found};
    // Finds the highest index among the selected parts; the first part seen is taken whatever its
    // index. With points 1, 4 and 2 selected, SelectNextPoint gets {2, 4}. The callback captures
    // nothing, so its results travel through the user pointer.
    s->ForEachSelectedPart(o, [](const int32_t* p, void* user) {
      auto* h = static_cast<Highest*>(user);
      if (!*h->found || p[1] > h->part[1]) h->part[1] = p[1];
      *h->found = true;
    }, &highest);
    // Must follow the search above, since deselecting drops the very parts it reads.
    if (!keep) s->DeselectObj(o);
    if (found)
      o->SelectNextPoint(part);
    else
      o->SelectFirstPoint(nullptr);
  }
  return {};
}

ScriptResult ReverseOrientationWord(ScriptCall&) {
  CGModel* m = GetCurrentModel();
  if (m == nullptr) return {};
  BeginBlockUndo(kUndoTextChange);
  for (CGObj* o : SelectedObjects()) {
    ObjLock(o);
    m->NotifyObjChanged(o);
    ObjUnlock(o);
    o->ReverseDirection();
    // The record takes just the object, not an earlier state: reversing once more restores the
    // direction, so it can be made after the change.
    RecordReverseUndo(o);
  }
  EndBlockUndo();
  m->Refresh();
  return {};
}

ScriptResult SetPolyCullWord(ScriptCall& call) {
  CGModel* m = GetCurrentModel();
  if (m == nullptr) return {};
  for (CGObj* o : SelectedObjects()) {
    ObjLock(o);
    o->InvalidateObj();
    ObjUnlock(o);
    // Clears both bits before setting them, so a 0 argument really switches one off, and keeps the
    // rest of renderLevel. Arguments (1, 0) leave 0x10000 of the two, (1, 1) leave 0x30000.
    o->renderLevel = (o->renderLevel & ~(kCullFirst | kCullSecond)) | (call.Long(0) != 0 ? kCullFirst : 0) |
                     (call.Long(1) != 0 ? kCullSecond : 0);
  }
  m->Refresh();
  return {};
}

ScriptResult GetPolyCullWord(ScriptCall& call) {
  // Reports the first selected object alone. With nothing selected the first answer is -1 and the
  // second argument is written back as the script passed it, which is why it is read beforehand.
  int32_t first = -1, second = 0;
  if (!call.GetLongs(1, &second, 1) || !WordCanWriteLongs(call, 0, 1)) return {};
  const std::vector<CGObj*> selected = SelectedObjects();
  if (!selected.empty()) {
    first = (selected[0]->renderLevel & kCullFirst) != 0 ? 1 : 0;
    second = (selected[0]->renderLevel & kCullSecond) != 0 ? 1 : 0;
  }
  call.SetLongs(0, &first, 1);
  call.SetLongs(1, &second, 1);
  return {};
}

// ---- Textures that change no object ----

ScriptResult RedrawWindowWord(ScriptCall&) {
  if (CGModel* m = GetCurrentModel()) m->InvalidateWindow();
  return {};
}

// The arguments are read to check them and then dropped; if either cannot be read, the window is
// not redrawn.
ScriptResult SetSelectedTextureWord(ScriptCall& call) {
  int32_t ignored[2];
  double alsoIgnored[2];
  if (!call.GetLongs(0, ignored, 2) || !call.GetReals(1, alsoIgnored, 2)) return {};
  return RedrawWindowWord(call);
}

ScriptResult GetSelectedTexSizeWord(ScriptCall& call) {
  // Both arguments are checked before either is written, so a script does not get half an answer.
  if (!WordCanWriteLongs(call, 0, 1) || !WordCanWriteLongs(call, 1, 1)) return {};
  const int32_t size = 72;
  call.SetLongs(0, &size, 1);
  call.SetLongs(1, &size, 1);
  return {};
}

// ---- Screen points ----

ScriptResult WorldToIScreenWord(ScriptCall& call) {
  double world[3];
  if (!WordCoordinates(call, 0, world, 3) || !WordCanWriteLongs(call, 1, 2)) return {};
  int16_t pixel[2] = {0, 0};
  const int32_t result = WorldToScreenPoint(world, pixel);
  // The pixel comes back as 16-bit values and is widened, because SetLongs writes 32-bit ones.
  const int32_t screen[2] = {pixel[0], pixel[1]};
  call.SetLongs(1, screen, 2);
  return ScriptLong(result);
}

ScriptResult IScreenToWorldWord(ScriptCall& call) {
  int16_t pixel[2];
  if (!WordPixel(call, 0, pixel) || !WordCanWrite(call, 1, 3)) return {};
  // A pixel has no depth, so the third coordinate is always the constant -72.0.
  const double view[3] = {static_cast<double>(pixel[0]), static_cast<double>(pixel[1]), -72.0};
  double world[3] = {0, 0, 0};
  ScreenPointToWorld(view, world);
  call.SetReals(1, world, 3);
  return {};
}

// ---- Matrices and bounds of the selected objects ----

// The object's own bounds, without its matrix and with its points closed.
void FreshBounds(CGObj* o, double* box) {
  // Sets the field directly instead of calling SetObjOpen, and puts the old value back, so the
  // object's editing state is the same afterwards.
  const int32_t open = o->IsObjOpen();
  o->open = 0;
  o->AddToBounds(0, box);
  o->open = open;
}

ScriptResult GetObjMatrixWord(ScriptCall& call) {
  double m[16];
  if (!call.GetReals(0, m, 16) || !WordCanWrite(call, 0, 16)) return {};
  // Each object overwrites the matrix, so with several selected the last one in selection order is
  // returned. With none selected the script gets its own 16 numbers back.
  for (CGObj* o : SelectedObjects()) {
    o->GetLocalToWorldMatrix(m);
    if (call.Long(1) != 0) {
      double box[6] = {0, 0, 0, 0, 0, 0};
      FreshBounds(o, box);
      // The middle of the box in the object's own coordinates: {0, 0, 0, 4, 2, 6} gives (2, 1, 3).
      // As the object's matrix is not yet in it, the shift has to go before that matrix, not after
      // it.
      const double centre[3] = {(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2};
      double moved[16];
      MatPreTranslate(4, m, centre, moved);
      MatCopy(4, moved, m);
    }
  }
  call.SetReals(0, m, 16);
  return {};
}

ScriptResult GetObjBoundsWord(ScriptCall& call) {
  double box[6];
  if (!call.GetReals(0, box, 6) || !WordCanWrite(call, 0, 6)) return {};
  for (CGObj* o : SelectedObjects()) {
    if (call.Long(1) == 0) {
      o->GetBounds(box);
      continue;
    }
    FreshBounds(o, box);
    for (int32_t k = 0; k < 3; ++k) {
      // Keeps the size and drops the position: x from 2 to 10 gives half = 4 and becomes -4 to 4.
      // `half` must be worked out before box[k] is overwritten.
      const double half = (box[k + 3] - box[k]) / 2;
      box[k] = -half;
      box[k + 3] = half;
    }
  }
  call.SetReals(0, box, 6);
  return {};
}

// One table serves both binding and unbinding, so a word added here is also taken out again.
// Script names need not match function names: ClearForeground simply redraws the window.
const ScriptNativeBinding kBindings[] = {
    {"SelectCount", SelectCountWord},
    {"SelectCountDown", SelectCountDownWord},
    {"CountAllSelectTypes", CountAllSelectTypesWord},
    {"LastSelectCount", LastSelectCountWord},
    {"SelectMask", SelectMaskWord},
    {"ObjectCount", ObjectCountWord},
    {"CountAllObjectTypes", CountAllObjectTypesWord},
    {"LastObjectCount", LastObjectCountWord},
    {"SetObjVisibility", SetObjVisibilityWord},
    {"ShowAll", ShowAllWord},
    {"ShowSelected", ShowSelectedWord},
    {"InvalObjects", InvalObjectsWord},
    {"AttachObj", AttachObjWord},
    {"DisposeObj", DisposeObjWord},
    {"DisposeObject", DisposeObjectWord},
    {"SelectRect", SelectRectWord},
    {"DebugStop", DebugStopWord},
    {"DebugRStop", NothingWord},
    {"DebugLStop", NothingWord},
    {"DebugSStop", NothingWord},
    {"SelectFirstControl", SelectFirstControlWord},
    {"SelectNextControl", SelectNextControlWord},
    {"ReverseOrientation", ReverseOrientationWord},
    {"SetPolyCull", SetPolyCullWord},
    {"GetPolyCull", GetPolyCullWord},
    {"SetSelectedTexture", SetSelectedTextureWord},
    {"GetSelectedTexSize", GetSelectedTexSizeWord},
    {"ClearForeground", RedrawWindowWord},
    {"WorldToIScreen", WorldToIScreenWord},
    {"IScreenToWorld", IScreenToWorldWord},
    {"GetObjMatrix", GetObjMatrixWord},
    {"GetObjBounds", GetObjBoundsWord},
};

}  // namespace

// Hands back the previous table so that a caller can reinstall it later; passing null removes the
// callbacks.
const SelectionKindOps* SetSelectionKindOps(const SelectionKindOps* ops) {
  const SelectionKindOps* old = gKindOps;
  gKindOps = ops;
  return old;
}

void BindSelectionWords() { BindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings))); }
void UnbindSelectionWords() { UnbindScriptNatives(kBindings, static_cast<int32_t>(std::size(kBindings))); }
