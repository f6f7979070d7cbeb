#pragma once
// What graph nodes and geometric objects ask of the current document model: its
// object table, its current material, layer and style, its selection, its groups and
// its refresh. The document model installs the table when it starts; without it (or
// without a current model) every question answers "none" and every request does
// nothing, so graph nodes work on their own in tools and tests.

#include <cstdint>

class CGLink;
class CGObj;
class CObject;
class Link;

struct ModelServices {
  CObject* (*currentModel)();
  void (*refresh)(CObject* model);
  // Enters the object in the model's object table; answers its number (0 and model
  // error 2 when the table is full). Release frees the entry again.
  int32_t (*registerObject)(CObject* model, CGObj* object);
  void (*releaseObject)(CObject* model, CGObj* object);
  CObject* (*currentMaterial)(CObject* model);
  int32_t (*defaultObjectStyle)(CObject* model);
  int32_t (*currentLayerId)(CObject* model);
  CGObj* (*objectRoot)(CObject* model);
  CGObj* (*currentObject)(CObject* model);
  void (*notifyObjChanged)(CObject* model, CGObj* object);
  // The selection; hasSelection false makes the others unused.
  bool (*hasSelection)(CObject* model);
  void (*deselectObj)(CObject* model, CGObj* object);
  void (*deselectAll)(CObject* model);
  void (*addToSelection)(CObject* model, CGObj* object, int32_t mode);
  void (*makeObjectRootCurrent)(CObject* model);
  // Activation of the object root: every object deselected, the window redrawn.
  void (*deselectAllObjs)(CObject* model);
  void (*invalidateWindow)(CObject* model);
  // The material group (null when the model has none); with it in one call its
  // default material in *fallback (left as it is when there is no group): every
  // object asks for both when its references are resolved.
  Link* (*materialGroup)(CObject* model);
  Link* (*materialGroupAndDefault)(CObject* model, CObject** fallback);
  // The model's dirty rectangle {left, top, right, bottom}, null when none.
  int32_t* (*dirtyRect)(CObject* model);
  // Forgets the work plane's attachment when it is attached to the object.
  void (*detachWorkPlane)(CObject* model, CGObj* object);
  // Camera watch links of an object that goes away.
  void (*releaseWatchLinks)(CGObj* object);
  // The numbered copy name of a duplicate.
  void (*uniqueCopyName)(CGLink* copy);
  // Views: the test for a CGView and its SetRootObject.
  bool (*isView)(CObject* node);
  void (*setViewRootObject)(CObject* view, CGObj* object);
};

// Answers the table it replaces; null removes it.
const ModelServices* SetModelServices(const ModelServices* services);
const ModelServices* GetModelServices();

// Shortcuts that answer "none" without a table, an operation or a current model.
CObject* CurrentModel();
void RefreshCurrentModel();
int32_t ModelRegisterObject(CGObj* object);
void ModelReleaseObject(CGObj* object);
// An object going away: the work plane let go of it, then its entry freed (both
// asked of the current model once).
void ModelForgetObject(CGObj* object);
CObject* ModelCurrentMaterial();
int32_t ModelDefaultObjectStyle();
int32_t ModelCurrentLayerId();
CGObj* ModelObjectRoot();
CGObj* ModelCurrentObject();
void ModelNotifyObjChanged(CGObj* object);
bool ModelHasSelection();
void ModelDeselectObj(CGObj* object);
void ModelDeselectAll();
void ModelAddToSelection(CGObj* object, int32_t mode);
void ModelMakeObjectRootCurrent();
void ModelDeselectAllObjs();
void ModelInvalidateWindow();
Link* ModelMaterialGroup();
CObject* ModelDefaultMaterial();
// Both at once: the group, and in *fallback its default material (left as it is
// when there is no group).
Link* ModelMaterialGroupAndDefault(CObject** fallback);
// The material of the group whose reference id is `ref`, else the group's default;
// null without a group.
CObject* ModelMaterialOfRef(uint32_t ref);
// Looks the group and its default up once for a walk that resolves the materials of
// many objects: until it goes, ModelMaterialGroupAndDefault answers what they were
// when it was made, and ModelMaterialOfRef keeps its last answer. Only over walks
// that add, remove, make current and renumber no material.
class HeldMaterialGroup {
 public:
  HeldMaterialGroup();
  ~HeldMaterialGroup();
  HeldMaterialGroup(const HeldMaterialGroup&) = delete;
  HeldMaterialGroup& operator=(const HeldMaterialGroup&) = delete;

 private:
  bool wasHeld_;
  Link* group_;
  CObject* fallback_;
};
int32_t* ModelDirtyRect();
void ModelDetachWorkPlane(CGObj* object);
void ModelReleaseWatchLinks(CGObj* object);
void ModelUniqueCopyName(CGLink* copy);
bool ModelIsView(CObject* node);
void ModelSetViewRootObject(CObject* view, CGObj* object);

// The render style a new object gets while no model says otherwise (shade).
inline constexpr int32_t kDefaultObjectStyle = 128;
// The layer a new object is on while no model says otherwise.
inline constexpr int32_t kDefaultLayerId = 0;
