#pragma once
// The editable patch surface: a first control grid with its facet mesh (those of the
// Bezier surface base) and any number of additional parts, each a grid with its own
// facet mesh. The facet meshes are caches of the grids: anything that changes a grid
// sets surface flag 0x80 and the next bounds update or drawing facets it again.

#include <cstdint>
#include <vector>

#include "core/BaseStateOwner.h"
#include "surfaces/patches/CBezSurf.h"

class CCurve;

inline constexpr TypeTag kTagPatchSurf = MakeTag("SURF");
// Surface flags.
inline constexpr int32_t kPatchSurfCaps = 0x2;
// The start cap and the end cap are flat (each end lies in one plane).
inline constexpr int32_t kSurfStartCapPlanar = 0x400;
inline constexpr int32_t kSurfEndCapPlanar = 0x800;
inline constexpr int32_t kPatchSurfRefacet = 0x80;
inline constexpr int32_t kPatchSurfEdited = 0x200;
inline constexpr int32_t kPatchSurfInitial = 0x20000;
// The level-1 facet values are held apart from the level-0 values.
inline constexpr int32_t kPatchSurfLevelsApart = 0x20000;
// Document versions that added fields of the record.
inline constexpr int32_t kPatchSurfOptionsFrom = 0x801;
inline constexpr int32_t kPatchSurfFacetFrom = 0x1003;
inline constexpr int32_t kPatchSurfFinalFacetFrom = 0x1004;
// Error codes (class 13): a parameter outside 0..1; a twist point handed to a
// point edit (it has no anchor).
inline constexpr int32_t kPatchSurfErrParam = 49;
inline constexpr int32_t kPatchSurfErrTwistPoint = 47;
// Attributes (kind 15): a control point as its offset from its anchor corner, the
// facet tolerance and the u and v subdivisions of the facet level in force.
inline constexpr int32_t kPatchSurfAttrPointOffset = 6145;
inline constexpr int32_t kPatchSurfAttrTolerance = 6146;
inline constexpr int32_t kPatchSurfAttrSubdivU = 6147;
inline constexpr int32_t kPatchSurfAttrSubdivV = 6148;
// Point picks: kind 2, the grid in the high 16 bits of the id (0 the first grid).
inline constexpr int32_t kPatchPointKind = 2;
// Facet options of a new surface's meshes: normals and parameters.
inline constexpr int32_t kPatchSurfDefaultOptions = 0xc;

struct PatchPart {
  MemHandle grid = 0;
  MemHandle mesh = 0;
};

// Subdivisions of one level: u and v (the tolerances are kept side by side in
// facetTolerance, where the undo records find them).
struct FacetSettings {
  int32_t subdivU = 0;
  int32_t subdivV = 0;
};
// The most subdivisions a setting takes (each patch is cut that many times plus one).
inline constexpr int32_t kMaxSubdivisions = 1000;

class CPatchSurf : public CBezSurf, public BaseStateOwner {
 public:
  CPatchSurf() = default;
  CPatchSurf(const CPatchSurf& source);
  CPatchSurf& operator=(const CPatchSurf&) = delete;

  TypeTag GetTag() const override { return kTagPatchSurf; }
  void Init() override { InitPatchSurf(nullptr, 0); }
  void Delete() override;
  CObject* Clone() const override;
  // Gives a fresh copy its own grids, facet meshes and parts and this surface's
  // reference id; when memory runs out deletes the copy, posts the error, answers false.
  bool CopyGeometryInto(CPatchSurf* copy) const;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  DDNode* GetClassDictEntry() const override { return classDictEntry; }
  int32_t SetClassDictEntry(DDNode* entry) override;
  int32_t GetDictFieldCount() const override { return dictFieldCount; }
  int32_t SetDictFieldCount(int32_t count) override;
  void UpdateBounds() override;
  void DrawGeometry() override;
  // The facet meshes (grids), the trimmed meshes and the caps mapped by the texture
  // space, each part in turn, when stale.
  void UpdateTexCoords() override;
  int32_t SnapModeForHit(int32_t hit) override { return open != 0 && hit != -1 ? 0 : 1; }
  void TransformGeometry(const double* matrix) override;
  double DistanceTo(const double*, double*) override { return 1e30; }
  void EvalPoint(double u, double v, double* out) override;
  void EvalTangentU(double u, double v, double* out) override;
  void EvalTangentV(double u, double v, double* out) override;
  void NoteChanged() override;
  int32_t CountPolygons() override;
  // The control points of every grid (weights divided out), then the origin;
  // without a first grid the box of everything.
  void AddToBounds(int32_t useMatrix, double* box) override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  // The number of control points for id 6145, else -1.
  int32_t GetAttributeCode(const int32_t* key);
  using CBezSurf::GetAttributeCode;

  // ---- Control points (PatchSurfPoints.cpp) ----
  // Positions of kind-2 picks; the index one past the grid's last point is the origin.
  void GetPoint(const int32_t* pick, double* out) override;
  // Moves one control point; a corner takes its eight neighbours along, a handle
  // turns the handle across a smooth boundary to stay in line, seams stay closed.
  void SetPoint(const int32_t* pick, const double* point) override;
  // A corner's position, else the point's offset from its anchor corner.
  void GetPointOffset(const int32_t* pick, double* out) override;
  void SetPointOffset(const int32_t* pick, const double* point) override;
  // Only while open for point editing: the point moved by a change given in view space.
  void TransformPoint(const int32_t* pick, const double* matrix) override;
  // The anchor corner's position; 1 for a corner or a handle, 0 (13/47) for a twist
  // point.
  int32_t GetPointAnchor(const int32_t* pick, double* out, int32_t flags) override;
  // The anchor corner's pick and whether the point is that corner; 0 (13/47) for a
  // twist point or a pick that names no point.
  int32_t PointAnchor(const int32_t* pick, int32_t* anchor, int32_t* isCorner);
  // The grid record a pick names (dereferenced, not locked), its handle into *handle.
  void* GetPickedGrid(const int32_t* pick, MemHandle* handle);
  // ---- Picking: open surfaces pick their control points on the screen ----
  // The nearest crossing of the pick ray with the parts' facets (trimmed facets where
  // cut), then the caps: the world point, the surface's (u, v) and the part in the
  // high 16 bits of the index (caps: past the last part, u = v = -1). With the
  // surface snap mode 1 the renderer's picture is asked instead.
  int32_t PickPoint(int32_t screen, double* world, double* u, double* v, int32_t* index) override;
  // A visible joint within 8 pixels; while open, a handle of the current point's
  // joint within 4 (across closed seams), then the visible origin within 8. A hit
  // becomes the current point.
  int32_t PickHandle(int32_t screen, double* world, int32_t* index) override;
  int32_t HitPoint(int32_t hit, int32_t* outPart) override;
  // While open, with a control point current: a handle of the joint that owns it
  // (the lines through the current point, across closed seams) strictly within 8
  // pixels of the screen point, unless the joint itself is that near.
  int32_t HitNeighbourPoint(int32_t hit, const int32_t* part, int32_t* outPart) override;
  // Every patch corner inside the rectangle joins the selection.
  int32_t HitObject(const int32_t* rect) override;
  void SelectFirstPoint(const int32_t* part) override;
  // The next patch corner along v, then the next corner row, then the next grid.
  void SelectNextPoint(const int32_t* part) override;
  // Every joint of every part, then the id label.
  void DrawPointHandles() override;
  // The current point's joint with its handles (while at most one point of the
  // surface is selected); right after a drag of the current point the spans beside
  // the joint are drawn as curves.
  void DrawPointHandle(const int32_t* part) override;
  // The drag frame of a control point hit at (u, v) (its part in the high 16 bits of
  // the index): a joint's from the normal and the two derivatives there, a handle's
  // its own derivative and the normal; with point edit mode 1 the object's axes.
  // 0 for the origin, a point outside the grid, edit mode 2, or while closed for
  // point editing unless forced.
  using CSurface::GetEditFrame;
  int32_t GetEditFrame(int32_t force, double u, double v, int32_t index, double* drag, double* normal,
                       double* third) override;
  // The start and end caps of surfaces that close their ends (0 when none).
  void GetCapMeshes(MemHandle* start, MemHandle* end) const {
    *start = startCap;
    *end = endCap;
  }
  void ReleaseCapMeshes();
  // Caps of the first and last rows of the facet meshes (the parts' rows taken out as
  // holes), made where missing; false when the surface wants none or has no facets.
  bool MakeCapsFromMeshes();
  // Every point but the twist points, over all grids; -1 without a first grid.
  int32_t CountControlPoints();
  // Shape snapshots: {long count; handle of count grid handles}, entry 0 the first
  // grid. Capture fills (or makes) one, Restore puts copies back and refacets.
  void CaptureShape(MemHandle* snapshot);
  static void FreeShape(MemHandle* snapshot);
  void RestoreShape(MemHandle snapshot);
  // A copy with copies of every grid; 0 for none or when memory runs out.
  static MemHandle CopyShape(MemHandle snapshot);
  // The snapshot's record: a long (non-zero when a snapshot follows), the count and
  // the grids. Reading gives 0 for a record that holds none; both answer 1 on failure.
  static int32_t WriteShape(MemHandle snapshot);
  static int32_t ReadShape(MemHandle* out);
  // A behaviour keeps a snapshot as its owner's base state; in a document it follows
  // the behaviour's record behind kTagBaseShape, and nothing stands for none.
  const BaseStateKind* GetBaseStateKind() const override;
  void SaveBaseState(MemHandle* state) override;
  void FreeBaseState(MemHandle* state) override;
  void RestoreBaseState(MemHandle state) override;
  MemHandle CloneBaseState(MemHandle state) override;
  int32_t WriteBaseState(MemHandle state) override;
  int32_t ReadBaseState(MemHandle* state) override;
  // Facet settings of the facet level in force.
  double GetFacetTolerance() const;
  void SetFacetTolerance(double tolerance);
  int32_t UsesFixedSubdivisions() const;
  void SetFixedSubdivisions(int32_t on);
  int32_t GetUSubdivisions() const;
  void SetUSubdivisions(int32_t n);
  int32_t GetVSubdivisions() const;
  void SetVSubdivisions(int32_t n);
  int32_t DrawsNormals() const;
  void SetDrawNormals(int32_t on);
  // ---- Grid shaping (PatchSurfPoints.cpp) ----
  // Every grid's rows reversed (v runs the other way), creases found again, and
  // every facet mesh reversed in its place.
  void ReverseDirection() override;
  // Every grid moved by the deformation in force (bicubic grids corner by corner,
  // each corner taking its tangent and twist points along), then the trims; the
  // facets are cut again.
  void ApplyDeformation() override;
  // The corners of the selected points of this surface, or every corner when none
  // is selected, smoothed.
  void SmoothControlGrid();
  // Evenly spaced knots for every grid; stops at the first that cannot get them. A
  // generated surface spaces them by the curves it is made from.
  virtual void SetUniformKnots();
  // Each part grid that has its part curve: the first grid's u knots, then that
  // curve's joint parameters; only while the first grid has knots.
  void SetPartKnots();
  // How each grid closes on itself (the closure word of its record); a generated
  // surface sets it from its curves, a plain one keeps what it has.
  virtual void SetGridClosureFlags() {}
  // With caps wanted: each end's cap flag (0x400 start, 0x800 end) set when the end
  // rows of every grid lie in the plane of the first grid's end row.
  virtual void DecideCaps();
  // 1 unless caps are wanted and some part curve does not lie in the plane (unit
  // normal and offset).
  int32_t PartsInPlane(const double* plane);
  // The facet meshes made again from the grids and the settings in force.
  void RefacetEditedPart() override;
  // ---- Patch boundaries through a point (PatchBoundaryEdits.cpp) ----
  // A patch boundary through the hit in each direction it lies inside a patch (a
  // hit within 8 pixels of an existing boundary snaps to it), knots and trims
  // following; the new joint becomes the current point. Derived surfaces answer
  // with their own InsertControlPoint (u, v).
  using CSurface::InsertControlPoint;
  int32_t InsertControlPoint(int32_t hitIndex, double u, double v, const double* world, int32_t* index) override;
  // The inner boundaries through the point (its part in the high 16 bits) taken out.
  int32_t RemoveControlPoint(int32_t index) override;
  // The (u, v) of the part's trims, before a boundary goes in at u and one at v:
  // only the directions named in `split` (1 u, 2 v) are remapped, since a direction
  // that gains no boundary keeps its parameters.
  void RemapTrimsForInsert(double u, double v, int32_t split, int32_t part = 0);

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
  // The curves the additional parts are made from (owned children, role 1), for
  // the surfaces that keep them; null for a surface whose parts stand alone.
  virtual std::vector<CCurve*>* PartObjects() { return nullptr; }
  // The matrices of the curves handed out to the object root (ReleasePartObjects):
  // the one each had under the surface and the one it was given. A curve taken back
  // still at the given matrix gets its own back, so undo and redo of a build leave
  // no rounding behind.
  struct HandedOutPlacement {
    const CGObj* object = nullptr;
    double under[16] = {};
    double handedOut[16] = {};
  };
  std::vector<HandedOutPlacement> handedOut;

  // Whether a child curve belongs to this surface: it names it as its owner, by
  // pointer or by the reference id read with it, or it came along in a copy of its
  // owner (it still points at the surface copied, one of this surface's class).
  bool OwnsChildCurve(const CCurve* curve) const;

  int32_t facetOptions = kPatchSurfDefaultOptions;
  uint32_t storedRefId = 0;
  std::vector<PatchPart> parts;
  // The caps (polygon meshes) of a surface that wants its ends closed (flag 2): made
  // from the facet meshes, released when those change, kept by a generated surface's
  // conversion to a plain one.
  MemHandle startCap = 0;
  MemHandle endCap = 0;
  FacetSettings facet[2];
  double facetTolerance[2] = {0.007, 0.007};
  int32_t picked[2] = {0, 0};
  // 4: the grids close along u (the last row repeats the first); 8: along v.
  int32_t closureFlags = 0;
  // The point whose move alone changed the grids since the last facets (surface
  // flag 0x200), and the absolute tolerance those facets were cut to.
  int32_t editedPoint = -1;
  double facetCutTo = 0.0;
  // The last point moved and its grid's points before and after (the stored bytes),
  // with the facet meshes of both states once they were cut: moving it back to
  // where it started, or on to where it went, gives back those very bytes, so undo
  // and redo of a drag leave no rounding behind and cut nothing again.
  struct FacetState {
    bool kept = false;
    std::vector<uint8_t> mesh, lists;
    double cutTo = 0.0;
  };
  struct PointMoveRecord {
    int32_t pick = -1;
    double from[3] = {}, to[3] = {};
    std::vector<uint8_t> before, after;
    FacetState beforeFacets, afterFacets;
  } lastMove;
  // While trimmed: one polygon mesh a part (0 where nothing remains), drawn instead of
  // the facet meshes, and the first facet mesh they were cut from.
  std::vector<MemHandle> trimmedMeshes;
  MemHandle trimmedFrom = 0;
  // Trimmed (or holding active trims) while its trimmed facets were not cut from the
  // facet meshes it has now, or these were just made again.
  bool TrimmedFacetsStale(bool refaceted = false);
  // Trimmed facets stand for every part: a part trimmed to nothing gives nothing.
  bool HasTrimmedFacets() const;

  static DDNode* classDictEntry;
  static int32_t dictFieldCount;

 private:
  MemHandle FacetOne(MemHandle grid);
  bool RefacetAroundEditedPoint();
  void EvalDerivative(double u, double v, int32_t direction, double* out);
};

// The closure bits a grid gets from the curve it runs along: `closed` for a closed
// curve, and `smooth` as well when its derivatives at both ends are non-zero and
// point the same way.
int32_t CurveSeamWord(CCurve* curve, int32_t closed, int32_t smooth);
