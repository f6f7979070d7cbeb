#pragma once
// The cross-section surface: built from a first profile (seen from the front), an
// optional second profile (seen from the side) and an optional plan curve (seen from
// above), all owned children. Three axes place them: axis 1 turns the plan in its
// plane, axes 2 and 3 give the vertical direction and origin of each profile. An
// axis not given is derived from its curve. The grid is made again from the curves
// whenever one of them changes.

#include <cstdint>

#include "surfaces/patches/CPatchSurf.h"

class CCurve;

inline constexpr TypeTag kTagCrossSection = MakeTag("XSEC");
inline constexpr int32_t kRoleXSecFirst = 0x100;
inline constexpr int32_t kRoleXSecSecond = 0x200;
inline constexpr int32_t kRoleXSecPlan = 0x400;
// Attribute keys (kind 15): the three unset flags, then point and direction of each axis.
inline constexpr int32_t kXSecAttrAxis1Unset = 7425;
inline constexpr int32_t kXSecAttrAxis3Direction = 7433;
// Streams up to this version hold no axes.
inline constexpr int32_t kXSecAxesAfter = 0x1006;

struct XSecAxis {
  double point[3] = {0, 0, 0};
  double direction[3] = {0, 0, 0};
  int32_t unset = 1;
};

class CCrossSection : public CPatchSurf {
 public:
  CCrossSection() = default;
  CCrossSection(const CCrossSection& source);
  CCrossSection& operator=(const CCrossSection&) = delete;

  TypeTag GetTag() const override { return kTagCrossSection; }
  void Init() override { InitXSection(nullptr); }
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
  void TransformGeometry(const double* matrix) override;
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
  // Closed both ways and smooth across both seams, but for a seam whose curve (the
  // plan along u, the second profile or else the first along v) leaves its ends in
  // different directions.
  void SetGridClosureFlags() override;

  void InitXSection(TNode* parent);
  // The curve becomes an owned child in the role.
  void TakeCurve(CCurve* curve, int32_t role);
  // The first profile's rotation becomes the surface's frame; the curves keep their
  // place in the world.
  void AlignFrame();

  CCurve* first = nullptr;
  CCurve* second = nullptr;
  CCurve* plan = nullptr;
  // Axes 1, 2, 3 in local coordinates.
  XSecAxis axes[3];

  static DDNode* classDictEntry;
  static int32_t dictFieldCount;
};

CCrossSection* AsCrossSection(CObject* object);

// The axis store the words fill before a build (world coordinates).
void ResetXSection();
// 0 when unset or not an axis (1 to 3); else copies what is asked for.
int32_t GetXSecAxis(int32_t axis, double* direction, double* point);
void SetXSecAxis(int32_t axis, const double* direction, const double* point);
// Moves the second profile (none: the first stands in and nothing moves) so that it
// stands at a right angle to the first on the first's axis, scaled to its height;
// axes 2 and 3 are defaulted and set. point: the first profile's bottom crossing.
void AlignSecondProfile(CCurve* first, CCurve* second, double* point);
// Moves the plan so that its centre sits at point, its plane across the first
// profile's axis, turned by axis 1 (defaulted and set).
void AlignCrossCurve(CCurve* first, CCurve* plan, const double* point);
// The cross-section through the profile set (first two) and the path set (first, the
// plan); the store is unset afterwards.
void MakeCrossSection();
void InstallCrossSectionWords();
void RemoveCrossSectionWords();
