#pragma once
// Materials and the material group. A material owns one surface shader entry whose
// plug-in instance shades the surfaces that use it; everything about its look is an
// attribute of that entry. The group keeps one material current (the default
// material, fixed): new objects get it, and it takes over when another goes.
//
// Material record: the material description (five groups of 3 reals and 1 real;
// read and skipped from 0x2100), the old table (0x2100 to 0x2109, skipped), the
// shader entry's record (from 0x2002), the reference id and the name string.
// Group record: the current material's reference id, then the name string.

#include <cstdint>

#include "model/document/ModelMembers.h"

class ShaderEntry;

inline constexpr int32_t kMaterialGroupNameString = 164;
inline constexpr int32_t kDefaultMaterialNameString = 168;
inline constexpr int32_t kMaterialNameString = 172;
inline constexpr int16_t kUndoTextMaterial = 634;
inline constexpr int32_t kMaterialDescriptionFrom = 0x2100;
inline constexpr int32_t kMaterialOldTableBefore = 0x210a;
inline constexpr int32_t kMaterialShaderRecordFrom = 0x2002;

class CGMaterial : public CGLink {
 public:
  TypeTag GetTag() const override { return kTagMaterial; }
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
  // The shader's instance becomes the renderer's current surface shader.
  void Refresh() override;
  void ResolveRefs() override;

  virtual void InitMaterial(TNode* parent);
  // withUndo 1: one journal step holding the replaced entry (an entry equal to the
  // present one is deleted instead); otherwise the old entry is deleted at once.
  virtual void SetShader(ShaderEntry* entry, int32_t withUndo);
  virtual ShaderEntry* CopyShader() const;
  // The instance handed to the renderer, or null.
  void* ShaderInstance() const;

  ShaderEntry* shader = nullptr;  // owned
  // The drawing walk that last bound the shader's instance (see CurrentDrawWalk):
  // within one walk the material does not change, so its other objects only hand
  // the instance to the renderer again.
  uint32_t boundInWalk = 0;
};

class CGMatrGp : public CGGroup {
 public:
  TypeTag GetTag() const override { return kTagMaterialGroup; }
  void Init() override;
  void Delete() override;
  CObject* Clone() const override { return CloneGraphAs(*this); }
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  Link* NewChild(TypeTag type, int32_t position) override;
  void ResolveRefs() override;
  virtual void RefreshMaterials();

  uint32_t currentRef = 0;
};

// The word "SetMaterialUndoShader": the current material takes the entry's name and
// one undo step that puts the entry back as its shader (the step owns the entry).
void SetMaterialUndoShader(ShaderEntry* entry);

void StartMaterials();
void QuitMaterials();
