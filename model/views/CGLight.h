#pragma once
// Lights and the light group. A light holds its place in the world (lightMatrix,
// light to world) and one light shader entry, the renderer's actual light; colour,
// intensity and the rest are attributes of that entry. The local light adds a place
// in the scene. The group keeps one light current (the default light, fixed) and
// hands every light to the renderer before drawing.
//
// Light record: the light description (3 reals, 3 reals, 3 longs, 12 reals; read
// and skipped from 0x2100), the shader entry's record (from 0x2007), the reference
// id, the name string and the 16 reals of lightMatrix. Group record: the current
// light's reference id, then the name string.

#include <cstdint>

#include "model/document/ModelMembers.h"
#include "platform/korvath/ObjectRegistry.h"

class CGObj;
class CGModel;

class ShaderEntry;

inline constexpr int32_t kLightGroupNameString = 163;
inline constexpr int32_t kDefaultLightNameString = 167;
inline constexpr int32_t kLightNameString = 171;
inline constexpr int16_t kUndoTextLight = 633;
inline constexpr int32_t kModelErrRenderer = 9;
inline constexpr int32_t kLightDescriptionFrom = 0x2100;
inline constexpr int32_t kLightShaderRecordFrom = 0x2007;

class CGLight : public CGLink {
 public:
  TypeTag GetTag() const override { return kTagLight; }
  void Init() override;
  void Delete() override;
  CObject* Clone() const override;
  void SetCaption(const char* text) override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  void Activate() override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  void Attach(TNode* parent, int32_t position) override;
  void Detach(TNode** oldParent, int32_t* index) override;
  void Refresh() override;
  void ResolveRefs() override;
  // "lightmat" changed by another subscriber: ReadLightNote.
  void NoteChanged(int16_t subscription) override;

  virtual void InitLight(TNode* parent);
  // The current light's subscription to "lightmat" (when the variable exists).
  virtual void HookUpLightNote();
  virtual void UnhookLightNote();
  // "lightmat" shows lightMatrix in the current view's coordinates; the other
  // subscribers hear of a change.
  virtual void PublishLightMatrix();
  // The light takes the matrix another subscriber wrote, and its object follows.
  virtual void ReadLightNote();
  virtual void SendLightToDriver();
  // Null keeps lightMatrix and hands it to the instance again.
  virtual void SetLightMatrix(const double* matrix);
  virtual void SaveLightMatrix();
  // One undo step from the saved matrix to the present one, when they differ.
  virtual void EndLightChange();
  virtual void SyncSceneObject() {}
  // While a light change is recorded: the light's scene object keys the move from
  // the light matrix before the change (automatic keys).
  virtual void AutoKeyLightObject(const double* /*oldLightMatrix*/) {}
  // With undo: the old entry goes into the step. An entry equal to the present one
  // is deleted and nothing changes.
  virtual void SetShader(ShaderEntry* entry);
  virtual ShaderEntry* CopyShader() const;

  int32_t rendererId = -1;
  ShaderEntry* shader = nullptr;  // owned
  double lightMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double savedMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  int32_t lightmatHook = -1;
};

// A light with a place in the scene. Its light object (the scene object that shows
// and places it) lives in the object tree; the light takes its matrix from the
// object's world matrix and the object follows a light matrix set here. Deleting,
// detaching and attaching either does the same to the other. Without a light object
// (none made yet, or no light-object class in the program) the light keeps the
// matrix it is given.
class CGLocLit : public CGLight {
 public:
  TypeTag GetTag() const override { return kTagLocalLight; }
  void Delete() override;
  CObject* Clone() const override;
  void SetCaption(const char* text) override;
  void Attach(TNode* parent, int32_t position) override;
  void Detach(TNode** oldParent, int32_t* index) override;
  void ResolveRefs() override;
  // Mode 1 (the clipboard) carries the light object's record after the light's, and
  // reading it makes the object.
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  void SetLightMatrix(const double* matrix) override;
  void SyncSceneObject() override;
  void AutoKeyLightObject(const double* oldLightMatrix) override;

  CGObj* LightObject() const;
  void SetLightObject(CGObj* object);

 private:
  CGObj* lightObject_ = nullptr;
  ObjectId lightObjectId_ = 0;
};

// What the local lights ask of their light objects (the point-object subsystem
// installs it): find the unbound object that names the light or make one under the
// object root, paired with the light; and forget the light when the light goes.
struct LightObjectOps {
  CGObj* (*pairObject)(CGLocLit* light);
  void (*forgetLight)(CGObj* object, CGLocLit* light);
  // The clipboard form of a local light: the record of its object (a stand-in at the
  // light's place when it has none) follows the light's; reading it makes the object
  // under the object root, paired with the light. 0, or non-zero on failure.
  int32_t (*writeObjectRecord)(CGLocLit* light);
  int32_t (*readObjectRecord)(CGLocLit* light);
  // The object's symbol becomes this kind (1 other light, 3 point light, 4 spot light).
  void (*setSymbolKind)(CGObj* object, int32_t kind);
};
const LightObjectOps* SetLightObjectOps(const LightObjectOps* ops);
// A local light's symbol in the views follows the class of the shader it was given:
// a spot light's entry gives the spot's symbol, a plain local light's the point's.
void FollowShaderWithSymbol(CGLight* light);
// The world matrix of an object relative to the current object root (local
// matrices up to, not including, the root); false when the chain misses the root.
bool ObjectMatrixToRoot(const CGObj* object, double* out);

class CGLghtGp : public CGGroup {
 public:
  TypeTag GetTag() const override { return kTagLightGroup; }
  void Init() override;
  void Delete() override;
  CObject* Clone() const override { return CloneGraphAs(*this); }
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  Link* NewChild(TypeTag type, int32_t position) override;
  // The light read as current becomes current and fixed; without one a default
  // local light is made.
  void ResolveRefs() override;

  // Answers 1 when at least one light reached the renderer.
  virtual int32_t SendLightsToDriver();
  virtual bool AcceptsLightTag(TypeTag tag) const { return tag == kTagLight || tag == kTagLocalLight; }
  virtual void RefreshLights();
  virtual void ForgetRendererIds();

  // Between a read and ResolveRefs: the current light's reference id.
  uint32_t currentRef = 0;
};

// Documents older than 0x2100 kept one global light in the render settings: it
// becomes a local light of the light group with the ambient light entry, its colour
// taken from the settings. Answers the new light, or null (newer document, no
// settings, no memory).
inline constexpr int32_t kGlobalLightBefore = 0x2100;
CGLocLit* ConvertOldGlobalLight(CGModel* model, int32_t version);
// The converted light's object is hidden once the light group has found it.
void HideLightObject(CGLocLit* light);

// A copy of the light catalog's default entry, or null.
ShaderEntry* CopyDefaultLightEntry();

void StartLights();
void QuitLights();
