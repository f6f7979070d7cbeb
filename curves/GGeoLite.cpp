/*
 * Keeps a scene object and its local light in step. The two point at each other, and the object
 * holds the light with a registry id, so Light() answers null once the light is gone. Changes of
 * the object's matrix run from the object to the light and on to the renderer, while
 * SetLightObjectMatrix changes the object without a word to the light. A document record holds
 * just the light's reference id, and the pair is joined after reading; the clipboard form carries
 * the whole light. StartLightObjects installs the hooks through which the lights reach this code,
 * and QuitLightObjects puts the former ones back.
 */
#include "curves/GGeoLite.h"

#include <cmath>
#include <cstring>

#include "core/Link.h"
#include "core/LinkStream.h"
#include "core/ObjectFactory.h"
#include "core/ObjectHelpers.h"
#include "curves/ObjectConversions.h"
#include "model/views/CGLight.h"
#include "model/document/CGModel.h"
#include "model/document/ModelDrawing.h"
#include "model/services/RenderServices.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/VarSet.h"

namespace {

constexpr double kDegree = 0.017453292519943295;

bool MemoryPending() { return ErrGet(kErrMemory) != 0; }

// The renderer's styles that redraw only what moved: overlay, highlight, box, wire.
bool LocalRedrawStyle(int32_t s) { return s == 1 || s == 2 || s == 4 || s == 8; }

CGLocLit* NewLocalLight(CGModel* model) {
  if (model == nullptr || model->lightGroup == nullptr) return nullptr;
  auto* light = CObject::New<CGLocLit>();
  if (light == nullptr) return nullptr;
  light->InitLight(model->lightGroup);
  return light;
}

// ---- What the local lights ask ----

CGObj* PairLightObject(CGLocLit* light) {
  // Finds or makes the object for a light. The tree is walked depth first for an object not yet
  // bound whose lightRef is the light's refId. One that is found keeps its own matrix; a new one
  // is synchronised from the light.
  CGModel* model = GetCurrentModel();
  if (light == nullptr || model == nullptr || model->objectRoot == nullptr) return nullptr;
  GGeoLite* found = nullptr;
  struct Walk {
    static GGeoLite* Find(TNode* node, uint32_t ref) {
      for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
        if (auto* g = dynamic_cast<GGeoLite*>(c); g != nullptr && g->bound == 0 && g->lightRef == ref) return g;
        if (GGeoLite* g = Find(c, ref)) return g;
      }
      return nullptr;
    }
  };
  found = Walk::Find(model->objectRoot, light->refId);
  if (found == nullptr) {
    found = CObject::New<GGeoLite>();
    if (found == nullptr) return nullptr;
    found->InitLightObject(model->objectRoot, nullptr);
    UpdateObjectTransform(found);
    found->SetName(light->GetNameText());
    // The object starts where the light is.
    found->Pair(light);
    light->SyncSceneObject();
    return found;
  }
  found->Pair(light);
  return found;
}

void ForgetLight(CGObj* object, CGLocLit*) {
  // Clears the object's side alone; the light's own field is the caller's business.
  if (auto* g = dynamic_cast<GGeoLite*>(object)) g->Pair(nullptr);
}

// The clipboard form of a local light carries its object's record.
int32_t WriteObjectRecord(CGLocLit* light) {
  if (auto* g = dynamic_cast<GGeoLite*>(light->LightObject())) return g->Write(0);
  // No object yet: a stand-in where the light is, so that the reader makes one there.
  auto* stand = CObject::New<GGeoLite>();
  if (stand == nullptr) return 1;
  stand->InitLightObject(nullptr, nullptr);
  std::memcpy(stand->localMatrix, light->lightMatrix, sizeof stand->localMatrix);
  stand->lightRef = light->refId;
  const int32_t failed = stand->Write(0);
  stand->Delete();
  return failed;
}

int32_t ReadObjectRecord(CGLocLit* light) {
  CGModel* model = GetCurrentModel();
  auto* object = CObject::New<GGeoLite>();
  if (object == nullptr) return 1;
  object->InitLightObject(model != nullptr ? model->objectRoot : nullptr, nullptr);
  if (object->Read(0) != 0) {
    // The object may already hang in the model's tree, so it leaves the tree before it is deleted.
    object->Detach(nullptr, nullptr);
    object->Delete();
    return 1;
  }
  // Read clears the pair, so pairing has to follow it. It also has to come before ResolveRefs,
  // which would make a second light for an object that is not bound.
  object->Pair(light);
  object->ResolveRefs();
  // The record brought the id of the object it was written from; the pasted object needs one of
  // its own.
  object->refId = OwnRefId(object);
  return 0;
}

void SetSymbolKind(CGObj* object, int32_t kind) {
  if (auto* g = dynamic_cast<GGeoLite*>(object)) {
    g->symbolKind = kind;
    g->objFlags |= kObjBoundsDirty;  // the symbol's screen area follows its kind
  }
}

const LightObjectOps kOps{&PairLightObject, &ForgetLight, &WriteObjectRecord, &ReadObjectRecord, &SetSymbolKind};
const LightObjectOps* gPrevious = nullptr;
ObjectConstructor gSavedConstructor = nullptr;
bool gStarted = false;

}  // namespace

void StartLightObjects() {
  // A second start would save kOps itself as the previous hooks, and Quit could then never restore
  // the real ones.
  if (gStarted) return;
  gStarted = true;
  gPrevious = SetLightObjectOps(&kOps);
  gSavedConstructor =
      RegisterObjectConstructor(kTagLightObject, [] { return static_cast<CObject*>(CObject::New<GGeoLite>()); });
}

void QuitLightObjects() {
  if (!gStarted) return;
  gStarted = false;
  SetLightObjectOps(gPrevious);
  gPrevious = nullptr;
  RegisterObjectConstructor(kTagLightObject, gSavedConstructor);
  gSavedConstructor = nullptr;
}

// ---- GGeoLite ----------------------------------------------------------------------------------

void GGeoLite::InitLightObject(TNode* parent, const double* point) {
  InitPoint(parent, point);
  symbolKind = 0;
}

// The raw pointer is used only while the registry still knows the id for it, so a light deleted
// elsewhere reads as no light instead of a dangling pointer.
CGLocLit* GGeoLite::Light() const { return ValidObjectRef(light_, lightId_) ? light_ : nullptr; }

// Unpairing leaves lightRef as it was, so the object still names its light when it is written, and
// PairLightObject can find it again by that id.
void GGeoLite::Pair(CGLocLit* light) {
  light_ = light;
  lightId_ = light != nullptr ? RegisterObject(light) : 0;
  bound = light != nullptr ? 1 : 0;
  if (light != nullptr) {
    lightRef = light->refId;
    light->SetLightObject(this);
  }
}

void GGeoLite::Delete() {
  if ((linkFlags & kLinkFixed) != 0) return;
  // Both sides are cleared before the light goes, so that its deletion cannot come back to this
  // half-deleted object. The fixed mark comes off because a fixed link refuses to be detached or
  // deleted.
  if (CGLocLit* light = Light()) {
    Pair(nullptr);
    light->SetLightObject(nullptr);
    light->SetLinkFlags(kLinkFixed, 0);
    light->Detach(nullptr, nullptr);
    light->Delete();
  }
  CPoints::Delete();
}

CObject* GGeoLite::Clone() const {
  if (MemoryPending()) return nullptr;
  auto* copy = static_cast<GGeoLite*>(CPoints::Clone());
  if (copy == nullptr) return nullptr;
  // The copied fields still name the original's light, and two objects must not share one. The
  // copy gets a clone of the light beside the original, or stays unbound when there is no light or
  // it cannot be cloned.
  copy->light_ = nullptr;
  copy->lightId_ = 0;
  copy->bound = 0;
  CGLocLit* light = Light();
  if (light == nullptr) return copy;
  auto* lightCopy = dynamic_cast<CGLocLit*>(light->Clone());
  if (lightCopy == nullptr) return copy;
  if (light->parent != nullptr) lightCopy->Attach(light->parent, 0);
  copy->Pair(lightCopy);
  return copy;
}

void GGeoLite::SetCaption(const char* text) {
  CGObj::SetCaption(text);
  // The qualified call runs CGLight's version, so no override in CGLocLit can hand the caption
  // back to this object.
  if (CGLocLit* light = Light()) light->CGLight::SetCaption(text);
}

int32_t GGeoLite::Write(int32_t mode) {
  if (CPoints::Write(mode) != 0) return 1;
  // Qualified again: a local light's own clipboard form carries its object's record, which would
  // put this object into the stream a second time.
  if (mode == 1) {
    // The clipboard carries the light itself: the paste makes its own.
    if (CGLocLit* light = Light()) return light->CGLight::Write(0);
    auto* stand = CObject::New<CGLocLit>();
    if (stand == nullptr) return 1;
    stand->InitLight(nullptr);
    std::memcpy(stand->lightMatrix, localMatrix, sizeof stand->lightMatrix);
    const int32_t failed = stand->CGLight::Write(0);
    stand->Delete();
    return failed;
  }
  const CGLocLit* light = Light();
  // An object without a light writes back the id it was read with, so saving does not lose the
  // reference.
  const int32_t ref = light != nullptr ? static_cast<int32_t>(light->refId) : static_cast<int32_t>(lightRef);
  return WriteLongs(&ref, 1) != 0 ? 1 : 0;
}

int32_t GGeoLite::Read(int32_t mode) {
  if (CPoints::Read(mode) != 0) return 1;
  light_ = nullptr;
  lightId_ = 0;
  bound = 0;
  lightRef = 0;
  if (mode == 1) return ReadClipboardLight();
  const int32_t version = GetCurrentStreamVersion();
  // The version decides what follows the point record. At 0x1000 there is a variable set and no
  // reference, at 0x1800 a set and then the reference, at 0x2007 the reference alone. The set has
  // to be read even though it is dropped, or the reference would be taken from the wrong place.
  if (version < kLightObjectVarSetBefore) {
    if (MemHandle set = ReadMVar(); set != 0) MemHandleRelease(set);
  }
  if (version <= kLightObjectNoRefUpTo) return 0;
  int32_t ref = 0;
  if (ReadLongs(&ref, 1) != 0) return 1;
  lightRef = static_cast<uint32_t>(ref);
  return 0;
}

int32_t GGeoLite::ReadClipboardLight() {
  CGModel* model = GetCurrentModel();
  auto* light = CObject::New<CGLocLit>();
  if (light == nullptr) return 1;
  light->InitLight(model != nullptr ? model->lightGroup : nullptr);
  if (light->CGLight::Read(0) != 0) {
    light->Detach(nullptr, nullptr);
    light->Delete();
    return 1;
  }
  Pair(light);
  // The record's renderer id belongs to the light that was copied; -1 marks this one as not yet
  // known to the renderer. Its reference id is renewed last, after the references have been
  // resolved.
  light->rendererId = -1;
  light->ResolveRefs();
  light->refId = OwnRefId(light);
  return 0;
}

void GGeoLite::Attach(TNode* newParent, int32_t position) {
  // An object that already has a parent stays where it is. Otherwise its light goes back into its
  // own group, the counterpart of Detach, which takes the light out along with the object.
  if (parent != nullptr) return;
  CPoints::Attach(newParent, position);
  if (CGLocLit* light = Light()) ReAttach(light);
}

void GGeoLite::Detach(TNode** oldParent, int32_t* index) {
  if (parent == nullptr || (linkFlags & kLinkFixed) != 0) return;
  CPoints::Detach(oldParent, index);
  if (CGLocLit* light = Light()) light->Detach(nullptr, nullptr);
}

void GGeoLite::ResolveRefs() {
  CPoints::ResolveRefs();
  if (bound != 0) return;
  // An orphan object: the light it named is not in the document.
  CGLocLit* light = NewLocalLight(GetCurrentModel());
  if (light == nullptr) return;
  Pair(light);
  // No matrix is passed: the light is to take its place from the object it has just been paired
  // with.
  light->SetLightMatrix(nullptr);
}

void GGeoLite::SelectObj(int32_t mode) {
  CGModel* model = GetCurrentModel();
  if (model != nullptr && model->objectRoot == this) return;
  // The null rectangle stands for the whole picture.
  if (Light() != nullptr && symbolKind == 1) Rdr(&RenderServices::invalidateRect, static_cast<const RdrRect*>(nullptr));
  CPoints::SelectObj(mode);
  if (CGLocLit* light = Light()) light->Activate();
}

// For changes that start at the light. SetLocalMatrix would report back to the light, so this sets
// the matrix, marks the object and its tree as changed, and stops there.
void GGeoLite::SetLightObjectMatrix(const double* m) {
  SetLocalMatrixLimited(m);
  InvalidateObj();
  SetObjFlagsTree(2, 1);
}

void GGeoLite::SetLocalMatrix(const double* m) {
  // The object's matrix has to be set before the light is asked to follow it.
  CPoints::SetLocalMatrix(m);
  if (CGLocLit* light = Light()) {
    light->SetLightMatrix(nullptr);
    light->PublishLightMatrix();
  }
}

int32_t GGeoLite::ProjectBoundsToScreen(const double* m, const RdrProjection& projection, int32_t* rect,
                                        int32_t* flags) {
  const int32_t answer = CPoints::ProjectBoundsToScreen(m, projection, rect, flags);
  if (answer == 0 || rect == nullptr) return answer;
  // The bounds are those of a point, while the symbol around it reaches further. For a point light
  // the rectangle 100, 100, 120, 120 becomes 40, 40, 180, 180. A kind of 0, before the first
  // drawing, adds nothing.
  const int32_t grow = (symbolKind == 2 || symbolKind == 3) ? 60 : symbolKind == 4 ? 10 : 0;
  rect[0] -= grow;
  rect[1] -= grow;
  rect[2] += grow;
  rect[3] += grow;
  return answer;
}

void GGeoLite::SyncLocalFromView() {
  CPoints::SyncLocalFromView();
  CGLocLit* light = Light();
  if (light == nullptr) return;
  light->SetLightMatrix(nullptr);
  light->PublishLightMatrix();
  if (CGModel* model = GetCurrentModel()) {
    model->NotifyObjChanged(nullptr);
    if (model->objectRoot != nullptr) model->objectRoot->SetObjFlagsTree(2, 1);
  }
}

void GGeoLite::ApplyDeltaChange(const double* delta, int32_t flags) {
  CPoints::ApplyDeltaChange(delta, flags);
  CGLocLit* light = Light();
  if (light == nullptr) return;
  light->SetLightMatrix(nullptr);
  light->PublishLightMatrix();
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return;
  // A light changes the shading of the whole scene, except in the line styles.
  if (LocalRedrawStyle(Rdr(&RenderServices::getRenderStyle))) {
    model->NotifyObjChanged(this);
  } else {
    model->NotifyObjChanged(nullptr);
    if (model->objectRoot != nullptr) model->objectRoot->SetObjFlagsTree(2, 1);
  }
}

void GGeoLite::DrawGeometry() {
  CGLocLit* light = Light();
  // An aid of the views, as every point object is: not part of a final picture.
  if (FinalRenderRunning() != 0) return;
  if (symbolKind == 2 || light == nullptr || light->shader == nullptr) return;
  // Worked out at the first drawing and then kept; a change of the light's kind has to come in
  // through SetSymbolKind.
  if (symbolKind == 0) {
    const int32_t id = light->shader->entryId;
    symbolKind = id == kLightEntryLocal ? 3 : id == kLightEntrySpot ? 4 : 1;
  }
  const int32_t type = light->shader->light.type;
  // Ambient lights and those the renderer does not place have no symbol.
  if (type == 0 || type == 3) {
    visible &= ~kObjVisible;
    return;
  }
  const int32_t style = Rdr(&RenderServices::getRenderStyle);
  // Styles 1 and 2 are drawn as they are, others with style 8; the same test at the end puts the
  // former style back.
  if (style != 1 && style != 2) Rdr(&RenderServices::setRenderStyle, 8);
  Rdr(&RenderServices::setColor, objNumber);
  Rdr(&RenderServices::setDrawMode, 1);
  Rdr(&RenderServices::setClipFlags, 0xff7f);
  double m[16];
  // Read before the identity is loaded below, since c depends on the object's matrix.
  Rdr(&RenderServices::getMatrix, static_cast<double*>(m));
  double c[3];
  TransformPoint3(localPoint, m, c);
  Rdr(&RenderServices::pushMatrix);
  // c is in view space already: the symbol is drawn there, not through the
  // object's matrix a second time.
  Rdr(&RenderServices::loadIdentity);
  Rdr(&RenderServices::setObjectFlags, 0);
  Rdr(&RenderServices::beginPolyline);
  const double start[3] = {c[0] + 5, c[1], c[2]};
  Rdr(&RenderServices::moveTo3D, start);
  // Ten chords of 36 degrees on a radius of 5; the one at 360 closes the circle at the start
  // point.
  for (int a = 36; a <= 360; a += 36) {
    const double q[3] = {c[0] + 5 * std::cos(a * kDegree), c[1] + 5 * std::sin(a * kDegree), c[2]};
    Rdr(&RenderServices::lineTo3D, q);
  }
  Rdr(&RenderServices::endPolyline);
  if (type == 1) {
    // Rays from radius 5 to 10 every 45 degrees; the last, at 360, falls on the first.
    for (int a = 0; a <= 360; a += 45) {
      const double u[2] = {std::cos(a * kDegree), std::sin(a * kDegree)};
      const double from[3] = {c[0] + 5 * u[0], c[1] + 5 * u[1], c[2]};
      const double to[3] = {c[0] + 10 * u[0], c[1] + 10 * u[1], c[2]};
      Rdr(&RenderServices::moveTo3D, from);
      Rdr(&RenderServices::lineTo3D, to);
    }
  } else if (type == 2) {
    // The direction: the light's -z axis on the screen, 50 pixels long.
    double v[3] = {light->lightMatrix[8], light->lightMatrix[9], light->lightMatrix[10]};
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (n > 0) {
      // Turned round and scaled to length 50: (0, 0, 2) gives (0, 0, -50). A zero axis has no
      // direction and draws no line.
      for (double& x : v) x = -50 * x / n;
      const double to[3] = {c[0] + v[0], c[1] + v[1], c[2] + v[2]};
      Rdr(&RenderServices::moveTo3D, c);
      Rdr(&RenderServices::lineTo3D, to);
    }
  }
  if (style != 1 && style != 2) Rdr(&RenderServices::setRenderStyle, style);
  Rdr(&RenderServices::popMatrix);
}
