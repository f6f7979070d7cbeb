#pragma once
// The editable patch surface: a first control grid with its facet mesh (those of the
// Bezier surface base) and any number of additional parts, each a grid with its own
// facet mesh. The facet meshes are caches of the grids: anything that changes a grid
// sets surface flag 0x80 and the next bounds update or drawing facets it again.

#include <cstdint>
#include <vector>

#include "surfaces/CBezSurf.h"

inline constexpr TypeTag kTagPatchSurf = MakeTag("SURF");
// Surface flags.
inline constexpr int32_t kPatchSurfCaps = 0x2;
inline constexpr int32_t kPatchSurfRefacet = 0x80;
inline constexpr int32_t kPatchSurfEdited = 0x200;
inline constexpr int32_t kPatchSurfInitial = 0x20000;
// Document versions that added fields of the record.
inline constexpr int32_t kPatchSurfOptionsFrom = 0x801;
inline constexpr int32_t kPatchSurfFacetFrom = 0x1003;
inline constexpr int32_t kPatchSurfFinalFacetFrom = 0x1004;
// Error codes (class 13): a parameter outside 0..1.
inline constexpr int32_t kPatchSurfErrParam = 49;
// Facet options of a new surface's meshes: normals and parameters.
inline constexpr int32_t kPatchSurfDefaultOptions = 0xc;

struct PatchPart {
  MemHandle grid = 0;
  MemHandle mesh = 0;
};

// Facet settings of one level: tolerance, u and v subdivisions.
struct FacetSettings {
  double tolerance = 0.007;
  int32_t subdivU = 0;
  int32_t subdivV = 0;
};

class CPatchSurf : public CBezSurf {
 public:
  CPatchSurf() = default;
  CPatchSurf(const CPatchSurf& source);
  CPatchSurf& operator=(const CPatchSurf&) = delete;

  TypeTag GetTag() const override { return kTagPatchSurf; }
  void Init() override { InitPatchSurf(nullptr, 0); }
  void Delete() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  DDNode* GetClassDictEntry() const override { return classDictEntry; }
  int32_t SetClassDictEntry(DDNode* entry) override;
  int32_t GetDictFieldCount() const override { return dictFieldCount; }
  int32_t SetDictFieldCount(int32_t count) override;
  void UpdateBounds() override;
  void DrawGeometry() override;
  int32_t SnapModeForHit(int32_t hit) override { return open != 0 && hit != -1 ? 0 : 1; }
  void TransformGeometry(const double* matrix) override;
  double DistanceTo(const double*, double*) override { return 1e30; }
  void EvalPoint(double u, double v, double* out) override;
  void EvalTangentU(double u, double v, double* out) override;
  void EvalTangentV(double u, double v, double* out) override;
  void NoteChanged() override;
  int32_t CountPolygons() override;

  // ---- Own operations ----
  // A surface of the grid (taken over; none: no grid yet) under the parent.
  void InitPatchSurf(TNode* parent, MemHandle grid);
  // Every part faceted again.
  virtual void Rebuild();
  virtual int32_t CountBezierPatches() const;
  // Part 0 is the first grid; parts 1.. the additional ones (null past the end).
  MemHandle PartGrid(int32_t part) const;
  MemHandle PartMesh(int32_t part) const;
  int32_t PartCount() const { return 1 + static_cast<int32_t>(parts.size()); }

  int32_t facetOptions = kPatchSurfDefaultOptions;
  uint32_t storedRefId = 0;
  std::vector<PatchPart> parts;
  FacetSettings facet[2];

  static DDNode* classDictEntry;
  static int32_t dictFieldCount;

 private:
  MemHandle FacetOne(MemHandle grid);
  void EvalDerivative(double u, double v, int32_t direction, double* out);
};
