/*
 * Keeps a model's lights: placement, shader entry, the current light and the group that owns them.
 * An edit changes lightMatrix, then Refresh publishes it in view space to the "lightmat" note and
 * passes it to the shader; a change made to the note comes back through NoteChanged. A local light
 * also has an object in the scene, and placement is carried between the two in both directions. An
 * interactive change is bracketed by SaveLightMatrix and EndLightChange, which records the undo
 * step. StartLights registers the constructors by tag and QuitLights restores the earlier ones.
 */
#include "model/views/CGLight.h"

#include <cmath>
#include <cstring>

#include "core/BlockUndo.h"
#include "core/DDNode.h"
#include "core/Journal.h"
#include "core/Notify.h"
#include "core/ObjectFactory.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/services/EditHooks.h"
#include "model/views/CGView.h"
#include "model/document/LinkNote.h"
#include "model/ModelErrors.h"
#include "model/services/RenderServices.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/VarSet.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/Trace.h"

namespace {

void Trace(const char* text) {
  TraceString(text);
  TraceEndMarker();
}

constexpr TypeTag kTagMatrixNote = MakeTag("MATX");

constexpr double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

ShaderEntry* EntryOf(CObject* object) { return dynamic_cast<ShaderEntry*>(object); }

// Undo data holds a shader entry as a registered id, not as a pointer, so an id that is 0 or no
// longer valid gives null here.
ShaderEntry* EntryFromData(uint32_t data) {
  return data != 0 && ValidObjectId(data) ? EntryOf(static_cast<CObject*>(ObjectFromId(data))) : nullptr;
}

void LoadName(int32_t id, char* name) {
  name[0] = '\0';
  UtlLoadString(id, name, kLinkNameSize);
}

// A renderer that failed while a light was placed: its error becomes model error 9.
void TakeRendererError() {
  const Renderer* r = CurrentRendererRecord();
  if (r == nullptr || r->error == 0) return;
  if (r->ops.RdrClearError != nullptr) r->ops.RdrClearError();
  PostModelError(kModelErrRenderer);
}

// Serves as both undo and redo: each run exchanges the light's matrix with the one in the handle,
// so the next run reverses it. The scene object is synchronised after the exchange because its
// placement is derived from lightMatrix.
void SwapLightMatrix(CObject* target, uint32_t* data, int32_t*) {
  auto* light = dynamic_cast<CGLight*>(target);
  auto* kept = *data != 0 && MemHandleValid(*data) ? static_cast<double*>(MemHandleDref(*data)) : nullptr;
  if (light == nullptr || kept == nullptr) return;
  for (int i = 0; i < 16; ++i) std::swap(light->lightMatrix[i], kept[i]);
  light->SyncSceneObject();
  CGModel* model = GetCurrentModel();
  // A light that is not current is activated, which publishes its matrix as well; Activate returns
  // early for the current light, so that one publishes directly.
  if (model != nullptr && model->currentLight == light) {
    light->PublishLightMatrix();
  } else {
    light->Activate();
  }
  light->Refresh();
  if (model != nullptr) model->Refresh();
}

// A light's new colour or strength changes the shading of every object: all are
// drawn again.
void ReshadeScene() {
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return;
  model->NotifyObjChanged(nullptr);
  if (model->objectRoot != nullptr) model->objectRoot->SetObjFlagsTree(kObjChanged, 1);
  auto* view = dynamic_cast<CGView*>(model->currentView);
  if (view != nullptr && Rdr(&RenderServices::getRenderStyle) != OVERLAYRENDER) view->RedrawShowingViews();
}

// The exchange keeps one entry on the light and the other in the step's data, so the same function
// undoes and redoes. The id of the outgoing entry is stored before the pointer is overwritten, or
// that entry would be lost.
void SwapShaderStep(CObject* target, uint32_t* data, int32_t*) {
  auto* light = dynamic_cast<CGLight*>(target);
  if (light == nullptr) return;
  ShaderEntry* held = EntryFromData(*data);
  *data = light->shader != nullptr ? RegisterObject(light->shader) : 0;
  light->shader = held;
  if (held != nullptr) light->SetCaption(held->GetName());
  light->Refresh();
  ReshadeScene();
}

// The step owns whichever entry the light is not using, so that is the one deleted with it.
// Clearing the id keeps a second call from deleting again.
void FreeShaderStep(CObject*, uint32_t* data, int32_t*) {
  if (ShaderEntry* held = EntryFromData(*data)) held->Delete();
  *data = 0;
}

}  // namespace

// The caller owns the copy; the catalog's default entry itself is not handed out, because a light
// deletes its shader. Null when the catalog offers no light entry.
ShaderEntry* CopyDefaultLightEntry() {
  ShaderEntry* entry = EntryOf(Rdr(&RenderServices::catalogDefaultLight));
  return entry != nullptr ? entry->Copy() : nullptr;
}

// ---- CGLight ----------------------------------------------------------------------------------

void CGLight::Init() { InitLight(nullptr); }

// Attaching comes last because it publishes the light to listeners, who then find its name, shader
// and reference number in place. A null parent leaves the light unattached.
void CGLight::InitLight(TNode* parent) {
  Trace("IGLight");
  shader = CopyDefaultLightEntry();
  std::memcpy(lightMatrix, kIdentity, sizeof lightMatrix);
  lightmatHook = -1;
  rendererId = -1;
  char name[kLinkNameSize];
  LoadName(kLightNameString, name);
  CGLink::Init();
  SetName(name);
  if (shader != nullptr) shader->SetName(name);
  refId = OwnRefId(this);
  if (parent != nullptr) Attach(parent, kAttachLast);
  Trace("IGLight");
}

// A fixed light refuses deletion. The note hook and the current-light pointers of the model and
// the group are cleared before the link itself goes, since they would otherwise refer to a deleted
// light. The shader belongs to the light and goes with it.
void CGLight::Delete() {
  if ((linkFlags & kLinkFixed) != 0) return;
  Trace("CGLight::Dispose");
  UnhookLightNote();
  if (CGModel* model = GetCurrentModel(); model != nullptr && model->currentLight == this) model->currentLight = nullptr;
  // A light deleted through its light object has left the group already: the group
  // it came from must not keep it as its current light.
  TNode* group = parent != nullptr ? parent : GetLastParent();
  if (auto* g = dynamic_cast<CGLghtGp*>(group); g != nullptr && g->current == this) g->current = nullptr;
  if (shader != nullptr) shader->Delete();
  shader = nullptr;
  CGLink::Delete();
  Trace("CGLight::Dispose");
}

// The copy gets its own identity and its own shader, as each light deletes the shader it holds.
// Without resetting the hook, the copy would later release the subscription of the original.
// Clearing the flags also means that the copy of a fixed light can be deleted.
CObject* CGLight::Clone() const {
  auto* copy = CloneGraphAs(*this);
  if (copy == nullptr) return nullptr;
  copy->refId = OwnRefId(copy);
  copy->linkFlags = 0;
  copy->rendererId = -1;
  copy->lightmatHook = -1;
  copy->shader = CopyShader();
  return copy;
}

// ---- CGLocLit ---------------------------------------------------------------------------------

namespace {
const LightObjectOps* gLightObjectOps = nullptr;
}

const LightObjectOps* SetLightObjectOps(const LightObjectOps* ops) {
  const LightObjectOps* previous = gLightObjectOps;
  gLightObjectOps = ops;
  return previous;
}

void FollowShaderWithSymbol(CGLight* light) {
  auto* local = dynamic_cast<CGLocLit*>(light);
  if (local == nullptr || local->shader == nullptr || gLightObjectOps == nullptr ||
      gLightObjectOps->setSymbolKind == nullptr)
    return;
  CGObj* object = local->LightObject();
  if (object == nullptr) return;
  const int32_t id = local->shader->entryId;
  // The entry's id alone decides the symbol: one that is neither the local nor the spot entry gets
  // kind 1.
  gLightObjectOps->setSymbolKind(object, id == kLightEntryLocal ? 3 : id == kLightEntrySpot ? 4 : 1);
}

// Multiplies the local matrices from the object upwards, leaving out the root's own. An object
// moved by 2 along x under a parent moved by 3 ends up at 5. Answers false, with out untouched,
// when the chain ends or meets another class before the root. Without a model the root is null, so
// the walk runs to the top of the chain.
bool ObjectMatrixToRoot(const CGObj* object, double* out) {
  CGModel* model = GetCurrentModel();
  const CGObj* root = model != nullptr ? model->objectRoot : nullptr;
  if (object == nullptr) return false;
  if (object == root) {
    std::memcpy(out, kIdentity, sizeof kIdentity);
    return true;
  }
  double m[16];
  std::memcpy(m, object->localMatrix, sizeof m);
  for (const TNode* up = object->parent; up != root; up = up->parent) {
    const auto* o = dynamic_cast<const CGObj*>(up);
    if (o == nullptr) return false;
    MatMul4(m, o->localMatrix, m);
  }
  std::memcpy(out, m, sizeof m);
  return true;
}

// The pointer is checked against the id registered for it, as the object can be deleted without
// the light being told. Use this instead of reading lightObject_ directly.
CGObj* CGLocLit::LightObject() const {
  return ValidObjectRef(lightObject_, lightObjectId_) ? lightObject_ : nullptr;
}

void CGLocLit::SetLightObject(CGObj* object) {
  lightObject_ = object;
  lightObjectId_ = object != nullptr ? RegisterObject(object) : 0;
}

// The link to the object is cut before the object is deleted, so nothing called on the way can
// reach it through this light. The fixed flag is cleared first so that it does not bar the
// removal.
void CGLocLit::Delete() {
  if ((linkFlags & kLinkFixed) != 0) return;
  if (CGObj* object = LightObject()) {
    SetLightObject(nullptr);
    if (gLightObjectOps != nullptr && gLightObjectOps->forgetLight != nullptr) gLightObjectOps->forgetLight(object, this);
    object->SetLinkFlags(kLinkFixed, 0);
    object->Detach(nullptr, nullptr);
    object->Delete();
  }
  CGLight::Delete();
}

CObject* CGLocLit::Clone() const {
  if (MemoryErrorPending()) return nullptr;
  auto* copy = CloneGraphAs(*this);
  if (copy == nullptr) return nullptr;
  copy->refId = OwnRefId(copy);
  copy->linkFlags = 0;
  copy->rendererId = -1;
  copy->lightmatHook = -1;
  copy->shader = CopyShader();
  // The copy starts without a light object. If both lights shared one, deleting the copy would
  // take the object away from the original.
  copy->SetLightObject(nullptr);
  return copy;
}

void CGLocLit::SetCaption(const char* text) {
  CGLight::SetCaption(text);
  // The qualified call runs CGObj's own version, bypassing an override in the object's class.
  if (CGObj* object = LightObject()) object->CGObj::SetCaption(text);
}

void CGLocLit::Attach(TNode* newParent, int32_t position) {
  if (parent != nullptr) return;
  CGLight::Attach(newParent, position);
  if (CGObj* object = LightObject()) object->ReAttachObj();
  if (CGModel* model = GetCurrentModel()) model->NotifyObjChanged(nullptr);
}

// The base class makes the same tests but returns nothing, so they are repeated here: otherwise
// the object would be detached while a fixed light stayed in place.
void CGLocLit::Detach(TNode** oldParent, int32_t* index) {
  if (parent == nullptr || (linkFlags & kLinkFixed) != 0) return;
  CGLight::Detach(oldParent, index);
  if (CGObj* object = LightObject()) object->Detach(nullptr, nullptr);
  if (CGModel* model = GetCurrentModel()) model->NotifyObjChanged(nullptr);
}

void CGLocLit::ResolveRefs() {
  if (LightObject() == nullptr && gLightObjectOps != nullptr && gLightObjectOps->pairObject != nullptr)
    gLightObjectOps->pairObject(this);
  CGLight::ResolveRefs();
}

// The object's record follows the light's own record, and only in mode 1. Read takes them in the
// same order, so the two methods have to change together. A result other than 0 means failure.
int32_t CGLocLit::Write(int32_t mode) {
  if (CGLight::Write(0) != 0) return 1;
  if (mode != 1 || gLightObjectOps == nullptr || gLightObjectOps->writeObjectRecord == nullptr) return 0;
  return gLightObjectOps->writeObjectRecord(this);
}

int32_t CGLocLit::Read(int32_t mode) {
  if (CGLight::Read(0) != 0) return 1;
  if (mode != 1 || gLightObjectOps == nullptr || gLightObjectOps->readObjectRecord == nullptr) return 0;
  return gLightObjectOps->readObjectRecord(this);
}

// With a light object the given matrix is ignored, as the object's placement decides. An object
// that is not below the root leaves the light's matrix as it was.
void CGLocLit::SetLightMatrix(const double* matrix) {
  CGObj* object = LightObject();
  // No light object: the light keeps the place it is given.
  if (object == nullptr) {
    CGLight::SetLightMatrix(matrix);
    return;
  }
  double m[16];
  if (!ObjectMatrixToRoot(object, m)) return;
  if (rendererId == -1) TakeRendererError();
  std::memcpy(lightMatrix, m, sizeof m);
  if (shader != nullptr) shader->SetTransform(lightMatrix);
}

// The reverse of SetLightMatrix: the object is moved to where the light is. Since light = local *
// parent, local = light * inverse(parent): a light at x = 5 under a parent moved by 3 gives the
// object a local x of 2. A parent matrix that cannot be inverted leaves the object alone.
void CGLocLit::SyncSceneObject() {
  CGObj* object = LightObject();
  if (object == nullptr) return;
  double p[16], inverse[16], local[16];
  const auto* up = dynamic_cast<const CGObj*>(object->parent);
  // A parent without a path to the root counts as the identity, so the light's matrix becomes the
  // local matrix unchanged.
  if (up == nullptr || !ObjectMatrixToRoot(up, p)) std::memcpy(p, kIdentity, sizeof p);
  if (MSMatInvert(p, inverse) != 0) return;
  MatMul4(lightMatrix, inverse, local);
  object->SetLocalMatrixLimited(local);
  object->InvalidateObj();
  object->SetObjFlagsTree(2, 1);
}

// Expects the object to hold its new local matrix already. The old one is worked out from the old
// light matrix, and comparing the two decides which parts of the placement are keyed.
void CGLocLit::AutoKeyLightObject(const double* oldLightMatrix) {
  CGObj* object = LightObject();
  if (object == nullptr) return;
  double p[16], inverse[16], before[16];
  const auto* up = dynamic_cast<const CGObj*>(object->parent);
  if (up == nullptr || !ObjectMatrixToRoot(up, p)) std::memcpy(p, kIdentity, sizeof p);
  if (MSMatInvert(p, inverse) != 0) return;
  // The object's local matrix before the change.
  MatMul4(oldLightMatrix, inverse, before);
  int32_t what[6];
  AutoKeyWhatFromChange(before, object->localMatrix, what);
  object->AutoKeyTransform(before, what);
}

// The base class stores the name first because the shader then takes it from GetNameText.
void CGLight::SetCaption(const char* text) {
  CGLink::SetCaption(text);
  if (shader != nullptr) shader->SetName(GetNameText());
  PublishLinkNote(LightLinkNote(), this, kNoteRenamed);
}

int32_t CGLight::Write(int32_t) {
  // The description block as the instance reports it: the type and the light's
  // frame; readers skip it.
  ShaderEntry stand(kLightEntryLocal, true);
  stand.SetName(GetNameText());
  // A light without a shader writes the temporary entry, so the record has an entry in either case
  // and Read needs no marker for it.
  const ShaderEntry& entry = shader != nullptr ? *shader : stand;
  double first[6] = {};
  int32_t longs[3] = {entry.light.type, 0, 0};
  double frame[12] = {};
  // Copies the first three columns of each row, so lightMatrix[13] (row 3, column 1) lands in
  // frame[10]. Going through float rounds these values to single precision; the full matrix is
  // written at the end of the record.
  for (int row = 0; row < 4; ++row)
    for (int k = 0; k < 3; ++k) frame[row * 3 + k] = static_cast<float>(lightMatrix[row * 4 + k]);
  if (WriteReals(first, 6) != 0 || WriteLongs(longs, 3) != 0 || WriteReals(frame, 12) != 0) return 1;
  if (entry.Write() != 0) return 1;
  const auto ref = static_cast<int32_t>(refId);
  if (WriteLongs(&ref, 1) != 0 || WriteString(GetNameText()) != 0) return 1;
  return WriteReals(lightMatrix, 16);
}

int32_t CGLight::Read(int32_t) {
  const int32_t version = StreamVersion();
  if (version >= kLightDescriptionFrom) {
    double skipReals[6];
    int32_t skipLongs[3];
    double skipFrame[12];
    if (ReadReals(skipReals, 6) != 0 || ReadLongs(skipLongs, 3) != 0 || ReadReals(skipFrame, 12) != 0) return 1;
  }
  if (version >= kLightShaderRecordFrom) {
    // The entry is read in place, so a light without one first gets an entry to read into.
    if (shader == nullptr && (shader = CObject::New<ShaderEntry>(kLightEntryLocal, true)) == nullptr) return 1;
    if (shader->Read() != 0) return 1;
  } else if (MemHandle set = ReadMVar(); set != 0) {
    // The old variable set: the light keeps the default shader.
    MemHandleRelease(set);
  }
  // These go into locals and are stored only when all three reads succeed, so a failure here keeps
  // the old name, number and matrix. The shader may have changed by then.
  int32_t ref = 0;
  char name[kLinkNameSize] = {};
  double matrix[16];
  if (ReadLongs(&ref, 1) != 0 || ReadString(name, sizeof name) != 0 || ReadReals(matrix, 16) != 0) return 1;
  refId = static_cast<uint32_t>(ref);
  SetName(name);
  std::memcpy(lightMatrix, matrix, sizeof lightMatrix);
  return 0;
}

// Only the current light should hold the note hook, so the previous light releases its own before
// this one subscribes. The matrix is published last because that needs the hook. Activating the
// light that is already current does nothing.
void CGLight::Activate() {
  CGLink::Activate();
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->currentLight == this) return;
  auto* previous = dynamic_cast<CGLight*>(model->currentLight);
  if (previous != nullptr) previous->UnhookLightNote();
  model->currentLight = this;
  HookUpLightNote();
  // Going from no light to one is announced as an attachment; a switch between lights is announced
  // only if the link note does not name this light already.
  if (previous == nullptr) {
    PublishLinkNote(LightLinkNote(), this, kNoteAttached);
  } else if (LightLinkNote().node != this) {
    PublishLinkNote(LightLinkNote(), this, kNoteCurrent);
  }
  PublishLightMatrix();
}

void CGLight::HookUpLightNote() {
  Notify* notify = CurrentNotify();
  if (notify != nullptr && lightmatHook == -1) lightmatHook = HookNote(notify, this, kTagMatrixNote, "lightmat");
}

// The number is reset even when there is no Notify to release it from, so a stale subscription is
// not used later.
void CGLight::UnhookLightNote() {
  if (lightmatHook != -1) {
    if (Notify* notify = CurrentNotify()) UnhookNote(notify, static_cast<int16_t>(lightmatHook));
  }
  lightmatHook = -1;
}

namespace {

// Gives the note's own storage, not a copy: 16 reals that a caller may overwrite before notifying.
// Null for a light that holds no hook.
double* LightNoteData(const CGLight* light) {
  Notify* notify = CurrentNotify();
  if (notify == nullptr || light->lightmatHook < 0) return nullptr;
  return static_cast<double*>(GetNoteData(notify, static_cast<int16_t>(light->lightmatHook)));
}

CGView* CurrentViewOf(CGModel* model) { return model != nullptr ? dynamic_cast<CGView*>(model->currentView) : nullptr; }

}  // namespace

// The note carries the matrix relative to the current view, or lightMatrix itself when there is no
// view. An identical matrix is not announced again, so repeated refreshes do not wake the
// listeners.
void CGLight::PublishLightMatrix() {
  double* data = LightNoteData(this);
  if (data == nullptr) return;
  double m[16];
  std::memcpy(m, kIdentity, sizeof m);
  ObjLock(this);
  if (CGView* view = CurrentViewOf(GetCurrentModel())) {
    MatMul4(lightMatrix, view->viewMatrix, m);
  } else {
    std::memcpy(m, lightMatrix, sizeof m);
  }
  ObjUnlock(this);
  if (std::memcmp(data, m, sizeof m) == 0) return;
  std::memcpy(data, m, sizeof m);
  NotifyNoteOthers(CurrentNotify(), static_cast<int16_t>(lightmatHook));
}

// Undoes the view part that PublishLightMatrix applied, by multiplying with the view's inverse.
// Without a view nothing is read. lightMatrix is stored before the scene object and the shader are
// updated, as both take their placement from it.
void CGLight::ReadLightNote() {
  const double* data = LightNoteData(this);
  CGModel* model = GetCurrentModel();
  CGView* view = CurrentViewOf(model);
  if (data == nullptr || view == nullptr) return;
  double m[16];
  MatMul4(data, view->inverseMatrix, m);
  // A matrix that is not all numbers places nothing.
  for (double v : m)
    if (!std::isfinite(v)) return;
  if (std::memcmp(m, lightMatrix, sizeof m) == 0) return;
  ObjLock(this);
  std::memcpy(lightMatrix, m, sizeof m);
  ObjUnlock(this);
  SyncSceneObject();
  Refresh();
  if (Rdr(&RenderServices::getRenderStyle) != 1) view->RedrawShowingViews();
}

void CGLight::NoteChanged(int16_t subscription) {
  if (subscription < 0 || subscription != lightmatHook) return;
  if (GetNoteType(CurrentNotify(), subscription) == kTagMatrixNote) ReadLightNote();
}

int32_t CGLight::GetAttribute(const int32_t* key, void* out, int32_t) {
  return shader != nullptr ? shader->GetAttribute(key, out) : 0;
}

int32_t CGLight::SetAttribute(const int32_t* key, const void* value, int32_t) {
  if (shader == nullptr) return 0;
  const int32_t done = shader->SetAttribute(key, value);
  // The light is refreshed even if the entry refuses the value; the redraw of the scene and the
  // note follow only an accepted edit.
  Refresh();
  if (done != 0) {
    ReshadeScene();
    // Whoever follows the current light hears of the edit (a sheet shows it again).
    CGModel* model = GetCurrentModel();
    if (model != nullptr && model->currentLight == this) PublishLinkNote(LightLinkNote(), this, kNoteEdited);
  }
  return done;
}

// The parameter hides the member of the same name. A rendererId of -1 marks a light not yet
// placed, and the first attachment with a shader sets it to 0. A light without a shader stays at
// -1 and is not announced.
void CGLight::Attach(TNode* parent, int32_t position) {
  CGLink::Attach(parent, position);
  if (shader != nullptr && rendererId == -1) {
    rendererId = 0;
    TakeRendererError();
  }
  if (parent != nullptr && rendererId != -1) PublishLinkNote(LightLinkNote(), this, kNoteAttached);
}

void CGLight::Detach(TNode** oldParent, int32_t* index) {
  CGModel* model = GetCurrentModel();
  if (parent == nullptr || (linkFlags & kLinkFixed) != 0) return;
  CGLink::Detach(oldParent, index);
  if (model == nullptr || model->lightGroup == nullptr) return;
  CGLink* fallback = model->lightGroup->current;
  // While another light is current, this one leaves without touching the interface. Otherwise the
  // group's current light takes over, and if that is missing or is this light, listeners are told
  // that there is none.
  if (model->currentLight != this && model->currentLight != nullptr) {
    UnhookLightNote();
    return;
  }
  if (fallback != nullptr && fallback != this) {
    // Cleared first so that Activate finds no previous light and announces the fallback as
    // attached, not as a switch.
    model->currentLight = nullptr;
    fallback->Activate();
    PublishLinkNote(LightLinkNote(), fallback, kNoteAttached);
  } else {
    model->currentLight = nullptr;
    PublishLinkNote(LightLinkNote(), nullptr, kNoteGone);
    // The light is gone from the interface: its matrix reads identity.
    if (double* data = LightNoteData(this)) {
      std::memcpy(data, kIdentity, sizeof kIdentity);
      NotifyNoteOthers(CurrentNotify(), static_cast<int16_t>(lightmatHook));
    }
  }
  // Released last because the identity written above reaches the note through this hook.
  UnhookLightNote();
}

// Can be called on a light that is not current: without a hook the publishing step returns at once
// and only the shader is updated.
void CGLight::Refresh() {
  PublishLightMatrix();
  if (shader == nullptr) return;
  shader->SetTransform(lightMatrix);
  shader->BindShaderInstance();
}

void CGLight::ResolveRefs() {
  if (rendererId == -1) TakeRendererError();
  if (shader != nullptr && shader->BindShaderInstance() == 0) SetMissingShaderFlag(1);
  Refresh();
}

void CGLight::SendLightToDriver() {
  if (shader != nullptr) Rdr(&RenderServices::addLight, shader->Instance());
}

// A null matrix keeps the present one and just passes it to the shader again, which
// SendLightsToDriver relies on.
void CGLight::SetLightMatrix(const double* matrix) {
  if (matrix != nullptr) std::memcpy(lightMatrix, matrix, sizeof lightMatrix);
  if (shader != nullptr) shader->SetTransform(lightMatrix);
}

void CGLight::SaveLightMatrix() { std::memcpy(savedMatrix, lightMatrix, sizeof savedMatrix); }

// Compares with the matrix kept by SaveLightMatrix, so that call must come before the change; an
// unchanged matrix records nothing. If no memory is left, the change stands but cannot be undone,
// and a model error is posted.
void CGLight::EndLightChange() {
  if (std::memcmp(lightMatrix, savedMatrix, sizeof lightMatrix) == 0) return;
  // Room for one matrix: 16 reals of 8 bytes are 128.
  const MemHandle h = MemNewHandle(128);
  if (h == 0) {
    ResetErrorHandler(kErrMemory);
    PostModelError(5);
    return;
  }
  std::memcpy(MemHandleDref(h), savedMatrix, sizeof savedMatrix);
  // The block joins the keying of the light object and the matrix exchange, so that one undo takes
  // back both.
  BeginBlockUndo(kUndoTextLight);
  AutoKeyLightObject(savedMatrix);
  AddBlockUndoStep(this, h, SwapLightMatrix, SwapLightMatrix, nullptr, kUndoTextLight, 2, 0);
  EndBlockUndo();
}

// Takes ownership of the entry. One equal to the present shader is deleted at once, so the caller
// must not use it after the call. A first shader is installed without an undo step; a replaced one
// passes to the undo step, which may put it back.
void CGLight::SetShader(ShaderEntry* entry) {
  if (entry == nullptr) return;
  if (shader == nullptr) {
    shader = entry;
    Refresh();
    return;
  }
  if (shader->SameEntry(*entry)) {
    entry->Delete();
    return;
  }
  ShaderEntry* old = shader;
  shader = entry;
  SetCaption(entry->GetName());
  RecordUndoStep(CurrentJournal(), this, RegisterObject(old), SwapShaderStep, SwapShaderStep, FreeShaderStep,
                 kUndoTextLight, 2, 0);
  Refresh();
  ReshadeScene();
}

ShaderEntry* CGLight::CopyShader() const { return shader != nullptr ? shader->Copy() : nullptr; }

// ---- Old documents ----------------------------------------------------------------------------

CGLocLit* ConvertOldGlobalLight(CGModel* model, int32_t version) {
  if (model == nullptr || version >= kGlobalLightBefore) return nullptr;
  auto* settings = dynamic_cast<DDNode*>(model->globSettings);
  CGLghtGp* group = model->lightGroup;
  if (settings == nullptr || group == nullptr) return nullptr;
  auto* entry = CObject::New<ShaderEntry>(kLightEntryAmbientId, true);
  if (entry == nullptr) return nullptr;
  auto* light = CObject::New<CGLocLit>();
  if (light == nullptr) {
    entry->Delete();
    return nullptr;
  }
  light->InitLight(group);
  // Removing the default shader first makes SetShader install the entry directly, without an undo
  // step or a comparison that could delete it. The entry is therefore still alive when the old
  // value is copied into it below.
  if (light->shader != nullptr) light->shader->Delete();
  light->shader = nullptr;
  light->SetShader(entry);
  const int32_t from[2] = {kShaderAttributeKind, 0x71020002};
  const int32_t to[2] = {kShaderAttributeKind, kLightEntryAmbientId + 3};
  double value[4] = {};
  // Settings that lack the attribute leave the entry with its own value.
  if (settings->GetAttribute(from, value, 0) != 0) entry->SetAttribute(to, value);
  return light;
}

void HideLightObject(CGLocLit* light) {
  if (light == nullptr) return;
  if (CGObj* object = light->LightObject()) object->visible &= ~kObjVisible;
}

// ---- CGLghtGp ---------------------------------------------------------------------------------

void CGLghtGp::Init() {
  Trace("IGLightGroup");
  CGGroup::Init();
  char name[kLinkNameSize];
  LoadName(kLightGroupNameString, name);
  SetName(name);
  Trace("IGLightGroup");
}

void CGLghtGp::Delete() {
  if ((linkFlags & kLinkFixed) != 0) return;
  CGGroup::Delete();
}

int32_t CGLghtGp::Write(int32_t) { return WriteCurrentRefAndName(); }

// Only the reference number is known at this point; ResolveRefs turns it into a pointer once the
// members have been read.
int32_t CGLghtGp::Read(int32_t) { return ReadCurrentRefAndName(&currentRef); }

Link* CGLghtGp::NewChild(TypeTag type, int32_t position) {
  Link* made = CGGroup::NewChild(type, position);
  if (auto* light = dynamic_cast<CGLight*>(made)) {
    light->Activate();
    if (CGModel* model = GetCurrentModel()) model->Refresh();
  }
  // A model error pending after the child is made is replaced by the renderer error, so it is
  // reported under that number.
  if (ErrGet(kErrModel) != 0) {
    ResetErrorHandler(kErrModel);
    PostModelError(kModelErrRenderer);
  }
  return made;
}

// A current light already set takes precedence over the number read from the stream. If no member
// matches, a default local light is made and fixed, so it can be neither detached nor deleted. The
// group stays without a current light only if that light cannot be made.
void CGLghtGp::ResolveRefs() {
  const uint32_t wanted = current != nullptr ? current->refId : currentRef;
  current = FixMembersWithRef<CGLight>(wanted);
  currentRef = 0;
  if (current != nullptr) return;
  auto* light = CObject::New<CGLocLit>();
  if (light == nullptr) return;
  light->InitLight(this);
  char name[kLinkNameSize];
  LoadName(kDefaultLightNameString, name);
  light->SetName(name);
  if (light->shader != nullptr) light->shader->SetName(name);
  light->SetLinkFlags(kLinkFixed, 1);
  current = light;
}

// The answer is a flag, not a count: 1 as soon as one light with a shader has been sent. Each
// light's transform is passed to its shader again before the light goes to the renderer.
int32_t CGLghtGp::SendLightsToDriver() {
  int32_t sent = 0;
  for (TNode* c = firstChild; IsNodeLink(c); c = c->next) {
    auto* light = dynamic_cast<CGLight*>(c);
    if (light == nullptr) continue;
    light->SetLightMatrix(nullptr);
    if (light->shader != nullptr) {
      light->SendLightToDriver();
      sent = 1;
    }
  }
  return sent;
}

void CGLghtGp::RefreshLights() {
  for (TNode* c = firstChild; IsNodeLink(c); c = c->next)
    if (auto* light = dynamic_cast<CGLight*>(c)) light->Refresh();
}

// Back at -1, the lights count as not yet placed, so the next ResolveRefs checks for a renderer
// error again.
void CGLghtGp::ForgetRendererIds() {
  for (TNode* c = firstChild; IsNodeLink(c); c = c->next)
    if (auto* light = dynamic_cast<CGLight*>(c)) light->rendererId = -1;
}

// ---- Factory ----------------------------------------------------------------------------------

namespace {
ObjectConstructor gSaved[3] = {};
}

void StartLights() {
  gSaved[0] = RegisterObjectConstructor(kTagLightGroup, [] { return static_cast<CObject*>(CObject::New<CGLghtGp>()); });
  // A light asked for by its base tag is a local light.
  gSaved[1] = RegisterObjectConstructor(kTagLight, [] { return static_cast<CObject*>(CObject::New<CGLocLit>()); });
  gSaved[2] = RegisterObjectConstructor(kTagLocalLight, [] { return static_cast<CObject*>(CObject::New<CGLocLit>()); });
}

// Restores the constructors in the reverse order of their registration. StartLights must have run
// before, since gSaved holds only nulls until then.
void QuitLights() {
  RegisterObjectConstructor(kTagLocalLight, gSaved[2]);
  RegisterObjectConstructor(kTagLight, gSaved[1]);
  RegisterObjectConstructor(kTagLightGroup, gSaved[0]);
}
