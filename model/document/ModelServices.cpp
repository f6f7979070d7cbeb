/*
 * Passes what graph nodes ask on to the document model through a replaceable table of function
 * pointers, held in one file-level pointer. Most wrappers first call Target, which yields the
 * current model only if the call can be made, and then call the operation or answer a neutral
 * value. Material lookups share a second piece of state: while a HeldMaterialGroup lives, the
 * group and its default come from a snapshot and the last material found is remembered.
 */
#include "model/document/ModelServices.h"

#include "core/CachedCast.h"
#include "model/objects/CGLink.h"

namespace {
const ModelServices* gServices = nullptr;

// The model the operation acts on, null when it cannot be asked.
template <class Op>
CObject* Target(Op ModelServices::*op) {
  // The table is tested before its members are read. The model itself is asked for last, so a
  // missing operation costs no call to currentModel.
  if (gServices == nullptr || gServices->*op == nullptr || gServices->currentModel == nullptr) return nullptr;
  return gServices->currentModel();
}
}  // namespace

// Only the pointer is kept, so the table must outlive its installation. A caller can put the
// returned one back afterwards.
const ModelServices* SetModelServices(const ModelServices* services) {
  const ModelServices* previous = gServices;
  gServices = services;
  return previous;
}

const ModelServices* GetModelServices() { return gServices; }

CObject* CurrentModel() {
  return gServices != nullptr && gServices->currentModel != nullptr ? gServices->currentModel() : nullptr;
}

void RefreshCurrentModel() {
  if (CObject* m = Target(&ModelServices::refresh)) gServices->refresh(m);
}

int32_t ModelRegisterObject(CGObj* object) {
  CObject* m = Target(&ModelServices::registerObject);
  return m != nullptr ? gServices->registerObject(m, object) : 0;
}

void ModelReleaseObject(CGObj* object) {
  if (CObject* m = Target(&ModelServices::releaseObject)) gServices->releaseObject(m, object);
}

// Target is not used because the two operations are optional independently: a missing
// detachWorkPlane must not keep the object's entry from being released.
void ModelForgetObject(CGObj* object) {
  if (gServices == nullptr || gServices->currentModel == nullptr) return;
  CObject* m = gServices->currentModel();
  if (m == nullptr) return;
  if (gServices->detachWorkPlane != nullptr) gServices->detachWorkPlane(m, object);
  if (gServices->releaseObject != nullptr) gServices->releaseObject(m, object);
}

CObject* ModelCurrentMaterial() {
  CObject* m = Target(&ModelServices::currentMaterial);
  return m != nullptr ? gServices->currentMaterial(m) : nullptr;
}

int32_t ModelDefaultObjectStyle() {
  CObject* m = Target(&ModelServices::defaultObjectStyle);
  return m != nullptr ? gServices->defaultObjectStyle(m) : kDefaultObjectStyle;
}

int32_t ModelCurrentLayerId() {
  CObject* m = Target(&ModelServices::currentLayerId);
  return m != nullptr ? gServices->currentLayerId(m) : kDefaultLayerId;
}

CGObj* ModelObjectRoot() {
  CObject* m = Target(&ModelServices::objectRoot);
  return m != nullptr ? gServices->objectRoot(m) : nullptr;
}

CGObj* ModelCurrentObject() {
  CObject* m = Target(&ModelServices::currentObject);
  return m != nullptr ? gServices->currentObject(m) : nullptr;
}

void ModelNotifyObjChanged(CGObj* object) {
  if (CObject* m = Target(&ModelServices::notifyObjChanged)) gServices->notifyObjChanged(m, object);
}

// Also false without a table, operation or model, which turns the three selection requests below
// into no-ops.
bool ModelHasSelection() {
  CObject* m = Target(&ModelServices::hasSelection);
  return m != nullptr && gServices->hasSelection(m);
}

void ModelDeselectObj(CGObj* object) {
  if (!ModelHasSelection()) return;
  if (CObject* m = Target(&ModelServices::deselectObj)) gServices->deselectObj(m, object);
}

void ModelDeselectAll() {
  if (!ModelHasSelection()) return;
  if (CObject* m = Target(&ModelServices::deselectAll)) gServices->deselectAll(m);
}

void ModelAddToSelection(CGObj* object, int32_t mode) {
  if (!ModelHasSelection()) return;
  if (CObject* m = Target(&ModelServices::addToSelection)) gServices->addToSelection(m, object, mode);
}

void ModelMakeObjectRootCurrent() {
  if (CObject* m = Target(&ModelServices::makeObjectRootCurrent)) gServices->makeObjectRootCurrent(m);
}

void ModelDeselectAllObjs() {
  if (CObject* m = Target(&ModelServices::deselectAllObjs)) gServices->deselectAllObjs(m);
}

void ModelInvalidateWindow() {
  if (CObject* m = Target(&ModelServices::invalidateWindow)) gServices->invalidateWindow(m);
}

Link* ModelMaterialGroup() {
  CObject* m = Target(&ModelServices::materialGroup);
  return m != nullptr ? gServices->materialGroup(m) : nullptr;
}

CObject* ModelDefaultMaterial() {
  // Stays null when there is no group, because the call then leaves it untouched.
  CObject* fallback = nullptr;
  ModelMaterialGroupAndDefault(&fallback);
  return fallback;
}

namespace {
// What a HeldMaterialGroup looked up.
struct HeldMaterials {
  // Kept apart from group, since "the model has no group" is also an answer that can be held.
  bool held = false;
  Link* group = nullptr;
  CObject* fallback = nullptr;
};
HeldMaterials gHeldMaterials;

// The last answer of ModelMaterialOfRef while a group is held: the objects of a
// document mostly name the same few materials, one after another.
struct LastMaterial {
  bool known = false;
  uint32_t ref = 0;
  CObject* material = nullptr;
};
LastMaterial gLastMaterial;
}  // namespace

Link* ModelMaterialGroupAndDefault(CObject** fallback) {
  if (gHeldMaterials.held) {
    if (gHeldMaterials.group != nullptr) *fallback = gHeldMaterials.fallback;
    return gHeldMaterials.group;
  }
  CObject* m = Target(&ModelServices::materialGroupAndDefault);
  return m != nullptr ? gServices->materialGroupAndDefault(m, fallback) : nullptr;
}

// Searches the group's direct children; the first match wins. With children 5 and 9, ref 9 gives
// the second child, while ref 7 runs through the list and keeps the default set beforehand.
CObject* ModelMaterialOfRef(uint32_t ref) {
  // The remembered answer counts only under a hold; otherwise the group may have changed since the
  // last call.
  if (gHeldMaterials.held && gLastMaterial.known && gLastMaterial.ref == ref) return gLastMaterial.material;
  CObject* fallback = nullptr;
  Link* group = ModelMaterialGroupAndDefault(&fallback);
  CObject* material = nullptr;
  if (group != nullptr) {
    material = fallback;
    for (TNode* c = group->firstChild; IsNodeLink(c); c = c->next) {
      auto* candidate = CachedDynamicCast<CGLink>(c);
      if (candidate != nullptr && candidate->refId == ref) {
        material = candidate;
        break;
      }
    }
  }
  // A default or null result is remembered too, so repeated misses do not walk the group again.
  if (gHeldMaterials.held) gLastMaterial = LastMaterial{true, ref, material};
  return material;
}

// The earlier state is saved before the body replaces it. Inside another hold the lookup answers
// from the outer snapshot, so nested holds see the same group.
HeldMaterialGroup::HeldMaterialGroup()
    : wasHeld_(gHeldMaterials.held), group_(gHeldMaterials.group), fallback_(gHeldMaterials.fallback) {
  CObject* fallback = nullptr;
  Link* group = ModelMaterialGroupAndDefault(&fallback);
  gHeldMaterials = HeldMaterials{true, group, fallback};
  gLastMaterial = LastMaterial{};
}

// Puts back the state found at construction, so holds must end in the reverse order of their
// making.
HeldMaterialGroup::~HeldMaterialGroup() {
  gHeldMaterials = HeldMaterials{wasHeld_, group_, fallback_};
  gLastMaterial = LastMaterial{};
}

int32_t* ModelDirtyRect() {
  CObject* m = Target(&ModelServices::dirtyRect);
  return m != nullptr ? gServices->dirtyRect(m) : nullptr;
}

void ModelDetachWorkPlane(CGObj* object) {
  if (CObject* m = Target(&ModelServices::detachWorkPlane)) gServices->detachWorkPlane(m, object);
}

// This and the next requests take no model, so they work on the table alone and do not need a
// current one.
void ModelReleaseWatchLinks(CGObj* object) {
  if (gServices != nullptr && gServices->releaseWatchLinks != nullptr) gServices->releaseWatchLinks(object);
}

void ModelUniqueCopyName(CGLink* copy) {
  if (gServices != nullptr && gServices->uniqueCopyName != nullptr) gServices->uniqueCopyName(copy);
}

bool ModelIsView(CObject* node) {
  return node != nullptr && gServices != nullptr && gServices->isView != nullptr && gServices->isView(node);
}

void ModelSetViewRootObject(CObject* view, CGObj* object) {
  if (gServices != nullptr && gServices->setViewRootObject != nullptr) gServices->setViewRootObject(view, object);
}
