#pragma once
// The skin: a patch surface lofted through an ordered list of profile curves, which
// it holds as owned children (owner role 16) and lofts again whenever one of them
// changes. The connections between the profiles are smooth cubic curves, or straight
// segments for a linear skin; a closed skin returns to its first profile through a
// copy of it held as the last profile.

#include <cstdint>
#include <vector>

#include "surfaces/patches/CPatchSurf.h"

class CCurve;

inline constexpr TypeTag kTagSkin = MakeTag("SKIN");
inline constexpr int32_t kRoleSkinProfile = 16;
// Surface flags: the first and last profiles are closed; the loft is closed.
inline constexpr int32_t kSkinEndsClosed = 0x2000;
inline constexpr int32_t kSkinClosedLoft = 0x4000;
// Attribute keys (kind 15).
inline constexpr int32_t kSkinAttrProfileCount = 6657;
inline constexpr int32_t kSkinAttrMerge = 6658;
inline constexpr int32_t kSkinAttrLinear = 6659;
// Streams before this version hold no options (the preferences apply).
inline constexpr int32_t kSkinOptionsFrom = 0x2006;
// Undo text of an option change.
inline constexpr int16_t kUndoTextSkinOption = 630;

class CSkin : public CPatchSurf {
 public:
  CSkin() = default;
  CSkin(const CSkin& source);
  CSkin& operator=(const CSkin&) = delete;

  TypeTag GetTag() const override { return kTagSkin; }
  void Init() override { InitSkin(nullptr, 2); }
  void Delete() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  DDNode* GetClassDictEntry() const override { return classDictEntry; }
  int32_t SetClassDictEntry(DDNode* entry) override;
  int32_t GetDictFieldCount() const override { return dictFieldCount; }
  int32_t SetDictFieldCount(int32_t count) override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  void ResolveRefs() override;
  void UpdateBounds() override;
  int32_t HitPoint(int32_t, int32_t*) override { return 0; }
  int32_t HitObject(const int32_t*) override { return 0; }
  void DrawPointHandle(const int32_t*) override {}
  void DrawPointHandles() override {}
  void ApplyDeformation() override;
  int32_t IsDeformable() const override { return 0; }
  void ReverseDirection() override;
  int32_t IsReversable() override { return 0; }
  using CPatchSurf::InsertControlPoint;
  int32_t InsertControlPoint(double u, double v, int32_t* index) override;
  int32_t RemoveControlPoint(int32_t index) override;
  void RefacetEditedPart() override;
  void Rebuild() override;
  void DrawGeometry() override;
  void TransformGeometry(const double* matrix) override;

  // ---- Own operations ----
  // The options from the preferences "LinearSkin", "SkinPMerge" and "SkinOrient".
  void InitSkin(TNode* parent, int32_t count);
  int32_t GetProfileCount() const { return profileCount; }
  void SetProfileCount(int32_t count) { profileCount = count; }
  // The curve becomes the next profile, an owned child.
  void AddProfile(CCurve* curve);
  bool IsClosedLoft() const { return (surfaceFlags & kSkinClosedLoft) != 0; }
  // Flips one option (1 merge, 2 linear) and asks for a new loft; the undo step's
  // replay does the same.
  void ToggleOption(int32_t which);

  int32_t profileCount = 0;
  std::vector<CCurve*> profiles;
  int32_t linear = 0;
  int32_t orient = 0;
  int32_t merge = 0;
  // Flat caps of the first and last profile (polygon meshes), made when drawn.
  void ReleaseCaps();
  // The patch surface's even knots, then those along the profiles taken from the
  // first profile's joints, so that texture and parameters follow its sides.
  void SetUniformKnots() override;

  static DDNode* classDictEntry;
  static int32_t dictFieldCount;
};

CSkin* AsSkin(CObject* object);
