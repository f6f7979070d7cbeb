#pragma once
// The sweep: a planar profile carried along a path curve. An extrusion is a sweep
// whose path is a straight segment (flag 0x1); its grid is the profile moved along
// the segment. Profile, path and the holes of a closed profile are owned child
// curves; each hole is a further part of the patch surface, moved the same way. With
// caps asked for, both ends of a closed profile are closed by flat caps that take
// the holes out.

#include <cstdint>
#include <vector>

#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/generated/SweepWords.h"

class CCurve;

inline constexpr TypeTag kTagSweep = MakeTag("SWEP");
// Surface flag: the path is the straight segment from its start to its end.
inline constexpr int32_t kSweepExtrusion = 0x1;
inline constexpr int32_t kSweepProfileToPath = 0x100000;
// Owner roles of the curves a sweep holds.
inline constexpr int32_t kRoleSweepProfile = 2;
inline constexpr int32_t kRoleSweepPath = 4;
inline constexpr int32_t kRoleExtrusionProfile = 0x40;
inline constexpr int32_t kRoleExtrusionPath = 0x80;
inline constexpr int32_t kRoleHole = 1;
// Attribute keys (kind 15).
inline constexpr int32_t kSweepAttrStartScale = 6913;
inline constexpr int32_t kSweepAttrEndScale = 6914;
// Stream versions from which the record holds the two scales.
inline constexpr int32_t kSweepScalesAfter = 0x1004;

class CSweep : public CPatchSurf {
 public:
  CSweep() = default;
  CSweep(const CSweep& source);
  CSweep& operator=(const CSweep&) = delete;

  TypeTag GetTag() const override { return kTagSweep; }
  void Init() override;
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
  void DrawGeometry() override;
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
  void RefacetEditedPart() override { Rebuild(); }
  void Rebuild() override;
  // A closed path closes the grids along u (smooth where its ends meet in one
  // direction), each closed contour its grid along v.
  void SetGridClosureFlags() override;

  // ---- Own operations ----
  void InitSweep(TNode* parent, int32_t holeCount, int32_t extrusion);
  // The curves become owned children with their roles.
  void TakeProfile(CCurve* curve, int32_t role);
  void TakePath(CCurve* curve, int32_t role);
  void AddHole(CCurve* curve);
  std::vector<CCurve*>* PartObjects() override { return &holes; }
  bool IsExtrusion() const { return (surfaceFlags & kSweepExtrusion) != 0; }
  // With the profile-to-path flag the profile (and its holes) turn about the
  // profile's origin until its normal runs along the path's start tangent, and the
  // origin moves to the path's start; without it the path moves to the profile
  // instead. Nothing for an extrusion or a bevel. `out` (or null) receives the
  // placement applied to the profile (identity when nothing moved).
  void PlaceProfileOnPath(double* out);
  // The path turns about its start until its start tangent runs along the
  // profile's normal, and its start moves to the profile's origin.
  void AlignProfileToPath(double* out);
  // The sweep takes the rotation of its guiding curve (the profile, or the path
  // when the profile goes to the path) as its own frame; nothing moves in the world.
  void AlignFrame();

  CCurve* profile = nullptr;
  CCurve* path = nullptr;
  std::vector<CCurve*> holes;
  double startScale = 1.0;
  double endScale = 1.0;
  // Sections per path segment (not stored: a document takes the current value).
  int32_t sectionCount = 2;
  // Flat caps of both ends (polygon meshes), made again with the grids.

  static DDNode* classDictEntry;
  static int32_t dictFieldCount;

 private:
  void ReleaseCaps();
  void MakeCaps();
  MemHandle MakeCap(int32_t row);
};

CSweep* AsSweep(CObject* object);
// A flat cap of the first (row 0) or last (row -1) vertex row of a grid mesh, with
// the same rows of the hole meshes taken out, facing away from the surface; 0 when
// there is none to make.
MemHandle MakeMeshEndCap(MemHandle mesh, const MemHandle* holes, int32_t holeMeshes, int32_t row);
