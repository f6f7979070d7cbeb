/*
 * Keeps objects turned towards other objects: each link names a watcher, whose -z axis is to point
 * at the link's target, and the up direction the watcher had when the link was made. The links
 * belong to the model, and Evaluate turns the watchers in an order where no target is moved by a
 * later turn of its ancestors. In documents links name objects by reference id, so after a read
 * ResolveWatchLinks must run before they take effect. The watch list shows the links by text;
 * links taken out wait in gDetached until closing the list drops them or brings them back.
 */
#include "model/views/WatchLinks.h"

#include "model/editing/CGSelect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/BlockUndo.h"
#include "core/CNamedList.h"
#include "core/LinkStream.h"
#include "core/NamedObject.h"
#include "core/Notify.h"
#include "model/views/CGLight.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/views/CGView.h"
#include "model/ModelErrors.h"
#include "model/services/ModelHost.h"
#include "model/services/ObjectTracks.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"

namespace {

constexpr int32_t kObjFlagSelected = 0x1;
// The rotation track's property.
constexpr int32_t kKeyKind = 15;
constexpr int32_t kKeyRotation = 2565;

// Links taken out of a model's list. They are moved over by splice, not copied, so a link keeps
// its address and its iterator.
WatchLinkList gDetached;

constexpr TypeTag kTagLightObject = MakeTag("OLGT");
constexpr TypeTag kTagCameraObject = MakeTag("GEOV");

struct WatchListState {
  // The value of "WatchListDataNote": the open watch list, which publishes itself here.
  CObject* list = nullptr;
  // The note publishes this buffer by address, so picks overwrite it in place.
  char name[64] = {};
  int16_t dataNote = -1;
  int16_t nameNote = -1;
};
WatchListState gWatch;

CNamedList* OpenList() { return dynamic_cast<CNamedList*>(gWatch.list); }

WatchLinkList* LinksOf(CGModel* model) { return model != nullptr ? &model->heldSections.watchLinks : nullptr; }

CGObj* LiveObject(ObjectId id) {
  // Links hold ids instead of pointers, so an object that is gone shows up here as null. Id 0
  // stands for no object.
  if (id == 0 || !ValidObjectId(id)) return nullptr;
  return dynamic_cast<CGObj*>(static_cast<CObject*>(ObjectFromId(id)));
}

// An object can be alive and yet have no parent. Its links are kept but rest.
bool InTree(const CGObj* o) { return o != nullptr && o->parent != nullptr; }

// The node counts as below itself.
bool IsBelow(const TNode* node, const TNode* top) {
  for (const TNode* a = node; a != nullptr; a = a->parent)
    if (a == top) return true;
  return false;
}

// The first camera object below the node, children in order, each before its own
// descendants.
CGObj* CameraBelow(const TNode* node) {
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
    if (auto* o = dynamic_cast<CGObj*>(c); o != nullptr && o->GetTag() == kTagCameraObject) return o;
    if (CGObj* below = CameraBelow(c)) return below;
  }
  return nullptr;
}


// Row vector times matrix: a point also takes the translation in elements 12 to 14, a direction
// does not.
void RowTimes(const double* v, const double* m, double* out, bool point) {
  for (int k = 0; k < 3; ++k) out[k] = v[0] * m[k] + v[1] * m[4 + k] + v[2] * m[8 + k] + (point ? m[12 + k] : 0.0);
}

// A link is ready when it is not done, both its objects are there, and no ancestor
// of its target is the watcher of a link still to turn.
bool Ready(const WatchLink& link, const WatchLinkList& list) {
  if ((link.flags & (kWatchDone | kWatchInactive)) != 0) return false;
  const CGObj* target = link.Target();
  if (link.Watcher() == nullptr || target == nullptr) return false;
  // Starts at the target's parent, because a target that turns itself stays where it is, while a
  // turning ancestor carries it along. If T lies under B and B watches C, B's link goes before the
  // one that watches T.
  for (const TNode* a = target->parent; a != nullptr; a = a->parent) {
    for (const WatchLink& other : list) {
      if ((other.flags & (kWatchDone | kWatchInactive)) != 0) continue;
      // The link under test is in the list too, so a target below its own watcher is never ready.
      if (other.watcher != 0 && LiveObject(other.watcher) == a) return false;
    }
  }
  return true;
}

WatchLinkList::iterator FirstReady(WatchLinkList& list) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if (Ready(*it, list)) return it;
  return list.end();
}

// Marking: done flags off, inactive where an object is out of the tree; links whose
// objects are gone for good are dropped.
void MarkLinks(WatchLinkList& list) {
  for (auto it = list.begin(); it != list.end();) {
    // An id of 0 is a link read but not resolved yet; it is not dropped here but marked inactive.
    if ((it->watcher != 0 && LiveObject(it->watcher) == nullptr) || (it->target != 0 && LiveObject(it->target) == nullptr)) {
      it = list.erase(it);
      continue;
    }
    it->flags &= ~kWatchDone;
    if (InTree(it->Watcher()) && InTree(it->Target())) {
      it->flags &= ~kWatchInactive;
    } else {
      it->flags |= kWatchInactive;
    }
    ++it;
  }
}

void Evaluate(CGModel* model) {
  WatchLinkList& list = model->heldSections.watchLinks;
  MarkLinks(list);
  // The search starts over after each turn, as a link now done may have been what held back an
  // earlier one.
  for (auto it = FirstReady(list); it != list.end(); it = FirstReady(list)) {
    // Marked before the turn, so the loop ends even if the update returns without turning
    // anything.
    it->flags |= kWatchDone;
    UpdateWatchLink(*it);
  }
  auto last = list.end();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((it->flags & kWatchDone) != 0) {
      // Clears the flag for the next round. A link that is neither done nor inactive was held back
      // by a ring: if A watches something under B and B something under A, neither can go first.
      it->flags &= ~kWatchDone;
    } else if ((it->flags & kWatchInactive) == 0) {
      PostModelError(kModelErrWatchCycle);
      last = it;
    }
  }
  // One link is taken out per call, the last one found waiting. The others stay in the list and
  // are tried again in the next evaluation.
  if (last != list.end()) UnlinkWatchLink(model, last);
}

}  // namespace

// What follows a watcher's turn: lights placed by it or by an object below it take
// their new place, views follow their cameras (a peer's part, as are the curves),
// and every view is redrawn when a light or a camera moved.
void FollowWatcherTurn(CGObj* w) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return;
  bool lightMoved = w->GetTag() == kTagLightObject;
  if (model->lightGroup != nullptr) {
    for (TNode* n = model->lightGroup->firstChild; IsNodeLink(n); n = n->next) {
      auto* light = dynamic_cast<CGLocLit*>(n);
      CGObj* placed = light != nullptr ? light->LightObject() : nullptr;
      if (placed == nullptr || !IsBelow(placed, w)) continue;
      light->SetLightMatrix(nullptr);
      lightMoved = true;
    }
  }
  // Called ahead of the early return, so the peer hears of turns that move neither light nor
  // camera.
  CallPeer(&ModelPeerOps::followWatchTurn, static_cast<CObject*>(w));
  if (!lightMoved && CameraBelow(w) == nullptr) return;
  if (model->viewGroup == nullptr) return;
  for (TNode* n = model->viewGroup->firstChild; IsNodeLink(n); n = n->next)
    if (auto* view = dynamic_cast<CGView*>(n)) view->RedrawShowingViews();
}

CGObj* WatchLink::Watcher() const { return LiveObject(watcher); }
CGObj* WatchLink::Target() const { return LiveObject(target); }

WatchLink InitWatchLink(CGObj* watcher, CGObj* target) {
  WatchLink link;
  link.watcher = watcher != nullptr ? RegisterObject(watcher) : 0;
  link.target = target != nullptr ? RegisterObject(target) : 0;
  if (watcher != nullptr) {
    double world[16];
    ComputeWorldMatrix(watcher, world);
    const double y[3] = {0.0, 1.0, 0.0};
    // This is the y axis of the watcher's world matrix, taken before any turn. Later updates level
    // the roll against it, so the roll does not drift from one turn to the next.
    RowTimes(y, world, link.up, false);
  }
  return link;
}

void UpdateWatchLink(WatchLink& link) {
  CGObj* w = link.Watcher();
  CGObj* t = link.Target();
  if (w == nullptr || t == nullptr) return;
  double tw[16], ww[16], inv[16];
  ComputeWorldMatrix(t, tw);
  ComputeWorldMatrix(w, ww);
  // A world matrix without an inverse, such as one scaled flat, leaves the watcher as it is.
  if (MatInvert(4, ww, inv) != 0) return;
  double p[3], u[3];
  // From here on the work is done in the watcher's own frame: p is the target's position seen from
  // the watcher, u the remembered up direction.
  RowTimes(tw + 12, inv, p, true);
  RowTimes(link.up, inv, u, false);
  const double d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  // Fails for a target at the watcher's own origin, where there is no direction to turn to, and
  // for a distance that is not a number.
  if (!(d > 0)) return;
  // axis = (0, 0, -1) x p
  double axis[3] = {p[1], -p[0], 0.0};
  // The angle between -z and the direction to the target. The clamp keeps rounding from pushing
  // the cosine outside the range of acos. For p = (1, 0, 0) the axis is (0, -1, 0) and the angle
  // 90 degrees, which carries -z onto +x.
  const double a = std::acos(std::clamp(-p[2] / d, -1.0, 1.0));
  // A watcher that already points at its target is not marked changed, and nothing follows from
  // it.
  if (a == 0.0) return;
  w->InvalidateObj();
  double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]);
  // The target lies straight behind, so the cross product is zero and any axis across z would do.
  // With y, the half turn leaves the watcher's own up axis alone.
  if (!(len > 0)) {
    axis[0] = 0.0;
    axis[1] = 1.0;
    len = 1.0;
  }
  const double x = axis[0] / len, y = axis[1] / len, z = axis[2] / len;
  const double c = std::cos(a), s = std::sin(a), k = 1.0 - c;
  // Row-vector rotation by a about the axis: p x F turns -z towards the target.
  double f[16] = {c + x * x * k,     x * y * k + z * s, x * z * k - y * s, 0,
                  y * x * k - z * s, c + y * y * k,     y * z * k + x * s, 0,
                  z * x * k + y * s, z * y * k - x * s, c + z * z * k,     0,
                  0,                 0,                 0,                 1};
  double turned[16];
  // The rotation stands on the left, so it acts in the object's own frame, and the position row of
  // the local matrix comes out unchanged.
  MatMul(4, f, w->localMatrix, turned);
  std::memcpy(w->localMatrix, turned, sizeof turned);
  // Roll: the remembered up direction in the turned frame keeps to the +y side.
  double ft[16], up2[3];
  // For a pure rotation the transpose is the inverse, which takes the up direction from the old
  // frame into the turned one.
  MatTranspose(4, f, ft);
  RowTimes(u, ft, up2, false);
  const double m = std::sqrt(up2[0] * up2[0] + up2[1] * up2[1]);
  // Zero when the watcher looks exactly along the up direction; no roll can be told then.
  if (m > 0) {
    double r = std::acos(std::clamp(up2[1] / m, -1.0, 1.0));
    if (r != 0.0) {
      // The arc cosine only gives 0 to 180 degrees, so the side comes from x: an up direction of
      // (1, 1) gives 45 degrees, made -45.
      if (up2[0] > 0) r = -r;
      double rz[16];
      MatIdent(4, rz);
      MatRotateZ(r, rz);
      MatMul(4, rz, w->localMatrix, turned);
      std::memcpy(w->localMatrix, turned, sizeof turned);
      // The roll is added to f, so that the view space matrix below gets the same whole turn as
      // the local matrix.
      MatMul(4, rz, f, turned);
      std::memcpy(f, turned, sizeof f);
    }
  }
  double v[16], vi[16];
  w->GetViewSpaceMatrix(v);
  MatMul(4, f, v, turned);
  w->SetViewSpaceMatrix(turned);
  if (MatInvert(4, turned, vi) == 0) w->SetViewSpaceInverse(vi);
  w->objFlags |= kObjChangedAndDirty;
  FollowWatcherTurn(w);
}

void CreateWatchLink(CGObj* watcher, CGObj* target) {
  CGModel* model = GetCurrentModel();
  WatchLinkList* list = LinksOf(model);
  if (list == nullptr) return;
  // A turn keyed over time and a turn towards a target cannot both hold.
  if (watcher != nullptr && FindObjectTrack(watcher, kKeyKind, kKeyRotation) != nullptr) {
    PostModelError(kModelErrWatcherRotates);
    return;
  }
  // A target with object number 0 is a request to unlink: the first link in which the object takes
  // part, as watcher or target, is taken out and no new one made.
  if (target != nullptr && target->objNumber == 0) {
    const ObjectId w = watcher != nullptr ? RegisterObject(watcher) : 0;
    for (auto it = list->begin(); it != list->end(); ++it)
      if (it->watcher == w || it->target == w) {
        UnlinkWatchLink(model, it);
        break;
      }
    return;
  }
  if (watcher == nullptr || target == nullptr || watcher == target) return;
  const ObjectId w = RegisterObject(watcher);
  for (auto it = list->begin(); it != list->end(); ++it)
    if (it->watcher == w) {
      UnlinkWatchLink(model, it);
      break;
    }
  if ((watcher->objFlags & kObjFlagSelected) != 0 && model->selection != nullptr) model->selection->DeselectObj(watcher);
  double oldMatrix[16];
  // Copied before Evaluate turns the watcher, as the undo step needs the matrix from before.
  std::memcpy(oldMatrix, watcher->localMatrix, sizeof oldMatrix);
  // At the front, where the undo record and the removal below expect the new link.
  list->push_front(InitWatchLink(watcher, target));
  auto ready = FirstReady(*list);
  // Any link that can go first will do here, not only the new one; rings among the rest are left
  // to Evaluate.
  if (ready != list->end()) {
    ready->flags |= kWatchDone;
    RecordWatchLinkUndo(&list->front(), oldMatrix);
  } else {
    PostModelError(kModelErrWatchCycle);
    list->pop_front();
  }
  // The turn itself happens here. Evaluate clears the done flag set above first, so that link is
  // not passed over.
  Evaluate(model);
}

void UpdateWatchLinks() {
  if (CGModel* model = GetCurrentModel()) Evaluate(model);
}

void RemoveWatchLinksOf(CGObj* object) {
  CGModel* model = GetCurrentModel();
  WatchLinkList* list = LinksOf(model);
  if (list == nullptr || object == nullptr) return;
  const ObjectId id = RegisterObject(object);
  for (auto it = list->begin(); it != list->end();) {
    // Fetched before the unlinking, which moves the node to gDetached; stepping on from it
    // afterwards would walk that list.
    auto next = std::next(it);
    if (it->watcher == id || it->target == id) UnlinkWatchLink(model, it);
    it = next;
  }
}

// The iterator must belong to this model's list, since the splice takes the node out of it. The
// link then lives on in gDetached, and the iterator stays good.
void UnlinkWatchLink(CGModel* model, WatchLinkList::iterator link) {
  WatchLinkList* list = LinksOf(model);
  if (list == nullptr || link == list->end()) return;
  if (CNamedList* shown = OpenList(); shown != nullptr && link->text[0] != '\0') {
    if (DDNode* item = shown->FindByName(link->text)) shown->RemoveItem(item);
  }
  gDetached.splice(gDetached.begin(), *list, link);
}

int32_t ObjIsWatcher(const CGObj* object) {
  WatchLinkList* list = LinksOf(GetCurrentModel());
  if (list == nullptr || object == nullptr) return 0;
  for (const WatchLink& link : *list)
    if (link.Watcher() == object) return 1;
  return 0;
}

// Tells whether p or an object above it watches s or something below s. If so, putting s under p
// would place a target below its own watcher, and that link could never turn.
int32_t WatchesSubtree(const CGObj* p, const CGObj* s) {
  CGModel* model = GetCurrentModel();
  WatchLinkList* list = LinksOf(model);
  if (list == nullptr || p == nullptr || s == nullptr) return 0;
  for (const TNode* node = p; node != nullptr && node != model->objectRoot; node = node->parent) {
    const auto* obj = dynamic_cast<const CGObj*>(node);
    if (obj == nullptr) break;
    for (const WatchLink& link : *list) {
      if (link.Watcher() != obj) continue;
      const CGObj* target = link.Target();
      if (target != nullptr && IsBelow(target, s)) return 1;
    }
  }
  return 0;
}

// Searches the node, its following siblings and all they hold, depth first, so callers pass the
// first child of the tree to search.
TNode* FindObjByRefId(TNode* node, uint32_t refId) {
  for (TNode* n = node; IsNodeLink(n); n = n->next) {
    if (const auto* link = dynamic_cast<const CGObj*>(n); link != nullptr && link->refId == refId) return n;
    if (TNode* below = FindObjByRefId(n->firstChild, refId)) return below;
  }
  return nullptr;
}

int32_t WatchLinkCount() {
  WatchLinkList* list = LinksOf(GetCurrentModel());
  if (list == nullptr) return 0;
  int32_t count = 0;
  for (const WatchLink& link : *list) count += InTree(link.Watcher()) && InTree(link.Target()) ? 1 : 0;
  return count;
}

int32_t WriteWatchLinks(CObject* m) {
  auto* model = dynamic_cast<CGModel*>(m);
  if (model == nullptr) return 1;
  const WatchLinkList& list = model->heldSections.watchLinks;
  int32_t count = 0;
  // The count goes out ahead of the links, so this test has to stay the same as the one in the
  // loop that writes them.
  for (const WatchLink& link : list) count += InTree(link.Watcher()) && InTree(link.Target()) ? 1 : 0;
  if (WriteLongs(&count, 1) != 0) return 1;
  for (const WatchLink& link : list) {
    const CGObj* w = link.Watcher();
    const CGObj* t = link.Target();
    if (!InTree(w) || !InTree(t)) continue;
    // Three longs of 4 bytes and three reals of 8 make 36 bytes, the size ReadWatchLinks reckons
    // with.
    const int32_t longs[3] = {link.flags, static_cast<int32_t>(w->refId), static_cast<int32_t>(t->refId)};
    if (WriteLongs(longs, 3) != 0 || WriteReals(link.up, 3) != 0) return 1;
  }
  return 0;
}

int32_t ReadWatchLinks(CObject* m, int32_t version) {
  auto* model = dynamic_cast<CGModel*>(m);
  if (model == nullptr) return 1;
  WatchLinkList& list = model->heldSections.watchLinks;
  list.clear();
  int32_t count = 0;
  if (ReadLongs(&count, 1) != 0) return 1;
  // A count beyond any document ends the block with no links.
  if (count < 0 || count > kMaxStoredWatchLinks) return 0;
  const int32_t stream = GetInputStream();
  const int64_t each = version >= kWatchLinkUpFrom ? 36 : 12;
  // Checked before any link is made: 10 links with up directions need 360 bytes in the rest of the
  // stream. The product is formed in 64 bits so that it cannot overflow.
  if (static_cast<int64_t>(count) * each > GetStreamLength(stream) - GetStreamPosition(stream)) {
    ErrRecord record{kSevError, kLinkErrNode, kLinkErrNode, 0, nullptr, 0};
    ErrSet(kErrStreamFormat, &record);
    return 1;
  }
  for (int32_t i = 0; i < count; ++i) {
    WatchLink link;
    int32_t longs[3] = {};
    if (ReadLongs(longs, 3) != 0) return 1;
    link.flags = longs[0];
    // Only the references are known now. The object ids stay 0, and the link rests, until
    // ResolveWatchLinks has the object tree to search.
    link.watcherRef = static_cast<uint32_t>(longs[1]);
    link.targetRef = static_cast<uint32_t>(longs[2]);
    if (version >= kWatchLinkUpFrom && ReadReals(link.up, 3) != 0) return 1;
    list.push_back(link);
  }
  return 0;
}

// Needs the objects in the tree already. A link with either end not found is dropped.
void ResolveWatchLinks(CGModel* model, int32_t version) {
  if (model == nullptr || model->objectRoot == nullptr) return;
  WatchLinkList& list = model->heldSections.watchLinks;
  TNode* first = model->objectRoot->firstChild;
  if (!IsNodeLink(first)) {
    list.clear();
    return;
  }
  for (auto it = list.begin(); it != list.end();) {
    if (it->watcher != 0 && it->target != 0) {  // resolved before
      ++it;
      continue;
    }
    auto* w = dynamic_cast<CGObj*>(FindObjByRefId(first, it->watcherRef));
    auto* t = dynamic_cast<CGObj*>(FindObjByRefId(first, it->targetRef));
    if (w == nullptr || t == nullptr) {
      it = list.erase(it);
      continue;
    }
    it->watcher = RegisterObject(w);
    it->target = RegisterObject(t);
    if (version < kWatchLinkUpFrom) std::memcpy(it->up, w->localMatrix + 12, sizeof it->up);
    ++it;
  }
}

void DisposeWatchLinks(CGModel* model) {
  if (WatchLinkList* list = LinksOf(model)) list->clear();
}

namespace {

// One link in the watch list. Picking it names the link in "WatchNameNote" and
// selects the link's watcher and target.
class WatchListItem : public NamedObject {
 public:
  CObject* Clone() const override { return CloneNamedAs(*this); }
  void Activate() override;
};

// The first link of the current model whose text is the name; end() when none.
WatchLinkList::iterator LinkNamed(WatchLinkList& list, const char* name) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if (std::strcmp(it->text, name) == 0) return it;
  return list.end();
}

void WatchListItem::Activate() {
  char name[kNamedObjectNameSize];
  GetName(name);
  const size_t length = std::min(std::strlen(name), sizeof gWatch.name - 1);
  std::memcpy(gWatch.name, name, length);
  gWatch.name[length] = '\0';
  if (Notify* notify = CurrentNotify(); notify != nullptr && gWatch.nameNote >= 0) NotifyNote(notify, gWatch.nameNote);
  NamedObject::Activate();
  CGModel* model = GetCurrentModel();
  CNamedList* shown = OpenList();
  if (model == nullptr || model->selection == nullptr || shown == nullptr) return;
  // The link to select comes from the list's current item, asked for after the base class has
  // handled the pick.
  DDNode* current = shown->GetCurrent(1);
  if (current == nullptr) return;
  current->GetName(name);
  WatchLinkList& links = model->heldSections.watchLinks;
  const auto link = LinkNamed(links, name);
  if (link == links.end()) return;
  model->selection->DeselectAll();
  if (CGObj* w = link->Watcher()) model->selection->AddObj(w, 1);
  if (CGObj* t = link->Target()) model->selection->AddObj(t, 1);
  model->Refresh();
}

bool WatchNotesRegistered() {
  Notify* notify = CurrentNotify();
  // An index alone is not enough, as it may stem from another Notify; the note must still lead to
  // this file's own variables.
  return notify != nullptr && gWatch.dataNote >= 0 && gWatch.nameNote >= 0 &&
         GetNoteData(notify, gWatch.dataNote) == &gWatch.list && GetNoteData(notify, gWatch.nameNote) == gWatch.name;
}

void CloseWatchList() {
  if (CNamedList* shown = OpenList()) PtrListDeleteAll(shown);
  gWatch.list = nullptr;
}

}  // namespace

void RegisterWatchNotes() {
  Notify* notify = CurrentNotify();
  if (notify == nullptr || WatchNotesRegistered()) return;
  gWatch.dataNote = AddNote(notify, "WatchListDataNote", &gWatch.list, MakeTag("CLST"));
  gWatch.nameNote = AddNote(notify, "WatchNameNote", gWatch.name, MakeTag("STRN"));
  // A list opened before the notes were added learns its index now.
  if (CNamedList* shown = OpenList()) shown->SetVariableIndex(gWatch.dataNote);
}

CNamedList* WatchList() { return OpenList(); }
const char* WatchNameNoteText() { return gWatch.name; }

void BuildWatchList() {
  RegisterWatchNotes();
  WatchLinkList* links = LinksOf(GetCurrentModel());
  if (links == nullptr) return;
  // Links taken out before the list opens cannot be brought back by closing it; only removals made
  // from here on can.
  gDetached.clear();
  for (WatchLink& link : *links) {
    const CGObj* w = link.Watcher();
    const CGObj* t = link.Target();
    if (w == nullptr || t == nullptr) continue;
    char watcher[kNamedObjectNameSize] = {}, target[kNamedObjectNameSize] = {};
    w->GetCaption(watcher);
    t->GetCaption(target);
    // Each caption is cut to 63 characters, so the text has at most 130. It is also the key by
    // which LinkNamed finds a picked item's link.
    std::snprintf(link.text, sizeof link.text, "%.63s -> %.63s", watcher, target);
  }
  // A list still open is closed first: its items would be lost otherwise.
  CloseWatchList();
  CNamedList* shown = NewNamedList(-1);
  if (shown == nullptr) return;
  gWatch.list = shown;
  shown->SetVariableIndex(WatchNotesRegistered() ? gWatch.dataNote : -1);
  for (const WatchLink& link : *links) {
    // The list shows the same links that WatchLinkCount counts and WriteWatchLinks stores.
    if (!InTree(link.Watcher()) || !InTree(link.Target())) continue;
    auto* item = CObject::New<WatchListItem>();
    if (item == nullptr) break;
    item->SetName(link.text);
    if (CListAppend(shown, item) != 0) {
      // The list did not take the item, so it is deleted here; what was appended before is still
      // shown.
      item->Delete();
      break;
    }
  }
  shown->Publish();
}

void DetachWatchLink() {
  CNamedList* shown = OpenList();
  CGModel* model = GetCurrentModel();
  if (shown == nullptr || model == nullptr) return;
  if (DDNode* current = shown->GetCurrent(1)) {
    char name[kNamedObjectNameSize];
    current->GetName(name);
    WatchLinkList& links = model->heldSections.watchLinks;
    const auto link = LinkNamed(links, name);
    if (link != links.end()) {
      // Done directly instead of through UnlinkWatchLink, which would search the list for an item
      // already at hand.
      gDetached.splice(gDetached.begin(), links, link);
      shown->RemoveItem(current);
    }
  }
  shown->Publish();
}

// Closes the list for good with commit, else as a cancel that gives detached links back. Without
// an open list it does nothing, and the detached links stay where they are.
void DisposeWatchList(int32_t commit) {
  if (OpenList() == nullptr) return;
  CloseWatchList();
  if (commit != 0) {
    gDetached.clear();
    return;
  }
  WatchLinkList* list = LinksOf(GetCurrentModel());
  // Each pass takes the front link out, so the loop ends. The latest detached comes first: of two
  // links of one watcher it returns, and the older one then finds the watcher taken and is
  // dropped. Nothing is turned here; that waits for the next evaluation.
  while (!gDetached.empty()) {
    const WatchLink& link = gDetached.front();
    const bool alive = link.Watcher() != nullptr && link.Target() != nullptr;
    // A watcher keeps one link: an older detached link of a watcher that watches
    // again does not come back.
    if (list != nullptr && alive && ObjIsWatcher(link.Watcher()) == 0) {
      list->splice(list->begin(), gDetached, gDetached.begin());
    } else {
      gDetached.pop_front();
    }
  }
}

const WatchLinkList& DetachedWatchLinks() { return gDetached; }

void ResetWatchLinks() {
  gDetached.clear();
  // Must come before the state is reset, which would lose the pointer to the open list. The note
  // indices then fall back to -1, so the next RegisterWatchNotes adds the notes anew.
  CloseWatchList();
  gWatch = WatchListState{};
}
