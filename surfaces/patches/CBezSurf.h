#pragma once
// A surface of Bezier patches sharing one control grid (PatchGridRecord), with the
// facet mesh (GridMeshRecord) built from it. The base of the editable patch surface
// and through it of every generated surface. Control points are attributes (kind 15,
// id 5889) addressed by index, three reals each.

#include <cstdint>

#include "surfaces/CSurface.h"

inline constexpr TypeTag kTagBezSurf = MakeTag("BEZS");
inline constexpr int32_t kBezSurfAttrControlPoint = 5889;

class CBezSurf : public CSurface {
 public:
  CBezSurf() = default;
  // The copy holds no grid or mesh: the class that clones copies them itself.
  CBezSurf(const CBezSurf& source) : CSurface(source) {}
  CBezSurf& operator=(const CBezSurf&) = delete;

  TypeTag GetTag() const override { return kTagBezSurf; }
  // The facet mesh and the control grid with what it owns go first.
  void Delete() override;
  DDNode* GetClassDictEntry() const override { return classDictEntry; }
  int32_t SetClassDictEntry(DDNode* entry) override;
  int32_t GetDictFieldCount() const override { return dictFieldCount; }
  int32_t SetDictFieldCount(int32_t count) override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  // The control points' box (weights divided out), then the origin.
  void AddToBounds(int32_t useMatrix, double* box) override;

  // The world point of the grid at global (u, v).
  virtual void EvalGridPoint(double u, double v, double* out);
  // Point `index` as a position (a weighted point's weight divided out; setting keeps
  // the weight); 0 when there is no grid or no such point.
  virtual int32_t GetControlPoint(double* out, int32_t index);
  virtual int32_t SetControlPoint(const double* in, int32_t index);

  MemHandle controlGrid = 0;
  MemHandle facetMesh = 0;

  static DDNode* classDictEntry;
  static int32_t dictFieldCount;
};

// The grid's position at global (u, v) in 0..1, divided by the weight when rational.
void GridPointAt(void* grid, double u, double v, double* out);
// Bounds of all control points (divided by the weight when rational).
void GridControlBounds(void* grid, double* box);
// Global u (or v) to the patch index and local parameter, over `count` points of
// patches of `step`.
void GlobalToPatch(double t, int32_t count, int32_t step, int32_t* patch, double* local);
