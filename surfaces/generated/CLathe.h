#pragma once
// The lathe: one profile curve turned about an axis through a sweep angle. Its
// control grid and facet mesh are never edited: they are made again from the
// profile (an owned child curve), the axis and the angle whenever the profile
// changes. Axis points are kept in the lathe's local coordinates.

#include <cstdint>
#include <vector>

#include "surfaces/patches/CPatchSurf.h"

class CCurve;

inline constexpr TypeTag kTagLathe = MakeTag("LATH");
// Attribute keys (kind 15).
inline constexpr int32_t kLatheAttrAxisStart = 6401;
inline constexpr int32_t kLatheAttrAxisEnd = 6402;
inline constexpr int32_t kLatheAttrAngle = 6403;
// The profile's owner role.
inline constexpr int32_t kRoleLatheProfile = 8;
// Surface flags of generated surfaces.
inline constexpr int32_t kSurfGenerated = 0x10;
inline constexpr int32_t kSurfProfileReleased = 0x100;
inline constexpr int32_t kSurfCapsAtDraw = 0x1000;
// The two cull flags of the render level; the first is set on a closed solid.
inline constexpr int32_t kCullOutside = 0x10000;
inline constexpr int32_t kCullInside = 0x20000;
// Errors (class 13).
inline constexpr int32_t kLatheErrNoMemory = 50;
inline constexpr int32_t kLatheErrCrossesAxis = 52;
inline constexpr int32_t kLatheErrNoPoints = 54;
inline constexpr int32_t kLatheErrNoDeform = 70;
inline constexpr int32_t kLatheErrNoSmooth = 74;
// Grid mesh options asking for the first and the last row closed by caps.
inline constexpr int32_t kMeshCapBothEnds = 0x3;

class CLathe : public CPatchSurf {
 public:
  CLathe() = default;
  CLathe(const CLathe& source);
  CLathe& operator=(const CLathe&) = delete;

  TypeTag GetTag() const override { return kTagLathe; }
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
  void SetObjOpen(int32_t flag) override;
  void UpdateBounds() override;
  int32_t HitPoint(int32_t, int32_t*) override { return 0; }
  int32_t HitObject(const int32_t*) override { return 0; }
  void DrawPointHandle(const int32_t*) override {}
  void DrawPointHandles() override {}
  void TransformGeometry(const double* matrix) override;
  void DrawGeometry() override;
  void ReplaceProfileCurve(CGObj* old, CGObj* replacement) override;
  void ApplyDeformation() override;
  int32_t IsDeformable() const override { return 0; }
  void ReverseDirection() override;
  int32_t IsReversable() override { return 0; }
  using CPatchSurf::InsertControlPoint;
  int32_t InsertControlPoint(double u, double v, int32_t* index) override;
  int32_t RemoveControlPoint(int32_t index) override;
  void RefacetEditedPart() override { Rebuild(); }
  void Rebuild() override;
  // The revolution evenly spaced, the profile direction at the profile's joints;
  // the part grids follow their own profiles.
  void SetUniformKnots() override;
  // A full turn closes (and smooths) the grids along the revolution, a closed
  // profile across it, smooth where its ends meet in one direction.
  void SetGridClosureFlags() override;
  // With caps wanted: both cap flags, unless the profile or a part curve leaves the
  // profile's plane.
  void DecideCaps() override;

  // ---- Own operations ----
  // Axis points (none: the origin) and the angle in radians.
  void InitLathe(TNode* parent, const double* axisStart, const double* axisEnd, double angle);
  // Turns the lathe's frame so that the axis runs along its local y axis and the
  // profile plane's normal along z; nothing moves in the world.
  void AlignFrame();
  void GetAxisStart(double* out) const;
  void GetAxisEnd(double* out) const;
  // Degrees.
  double GetAngle() const;
  void SetAxisStart(const double* point);
  void SetAxisEnd(const double* point);
  void SetAngle(double degrees);
  // The profile becomes an owned child (role 8).
  void TakeProfile(CCurve* curve);
  // A closed curve inside a closed profile becomes an owned child (role 1), turned
  // with the profile into a further part of the surface.
  void AddHole(CCurve* curve);
  std::vector<CCurve*>* PartObjects() override { return &holes; }

  CCurve* profile = nullptr;
  std::vector<CCurve*> holes;
  // With holes, the flat caps of a partial turn (polygon meshes with the holes taken
  // out), made when drawn; without, the facet mesh's options close its ends.
  double axisStart[3] = {0, 0, 0};
  double axisEnd[3] = {0, 0, 0};
  double angle = 6.283185307179586;

  static DDNode* classDictEntry;
  static int32_t dictFieldCount;

 private:
  void RebuildHoles(const double* toLocal, bool closedProfile);
  void ReleaseCaps();
};

// The lathe as such, or null.
CLathe* AsLathe(CObject* object);
// Whether the preference "CapSurfs" asks for end caps (on when there is no host).
bool CapSurfacesWanted();
