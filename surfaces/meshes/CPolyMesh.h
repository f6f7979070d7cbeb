#pragma once
// The vertex-grid mesh: rows x columns points in one GridMeshRecord, each row a run of
// consecutive points, with optional normals and uv, optional end caps and optional
// closure across the seams. Importers make it from a grid of points; its points can
// be edited one by one, rows and columns inserted and removed; it is deformed,
// mirrored, reversed, drawn, written to the output drivers and streamed.

#include <cstdint>

#include "platform/korvath/Memory.h"
#include "surfaces/meshes/CMeshSurface.h"
#include "surfaces/SurfaceRecords.h"

inline constexpr TypeTag kTagPolyMesh = MakeTag("MESH");

// Attributes (kind 15).
inline constexpr int32_t kMeshAttrVertex = 8449;
inline constexpr int32_t kMeshAttrRows = 8450;
inline constexpr int32_t kMeshAttrColumns = 8451;

// Grid options.
inline constexpr int32_t kGridStartCap = 0x1;
inline constexpr int32_t kGridEndCap = 0x2;
inline constexpr int32_t kGridRowsOpen = 0x4;
inline constexpr int32_t kGridRowsClosed = 0x8;
inline constexpr int32_t kGridSeamTwice = 0x10;

// Mesh state: the trimmed facets wait to be made again.
inline constexpr int32_t kMeshStateRetrim = 0x1;
// The object flag of a point moved since the handles were drawn.
inline constexpr int32_t kObjPointMoved = 0x10;
// Columns a drawn grid keeps at most.
inline constexpr int32_t kMaxDrawnColumns = 512;
// The sound of a point that cannot go.
inline constexpr int32_t kBeepNoRemove = 10;
// The document version from which the record ends with the reference id.
inline constexpr int32_t kMeshRefIdFrom = 0x1009;
// Model errors (class 11) of a record that cannot be made or copied.
inline constexpr int32_t kModelErrNoMesh = 6;
inline constexpr int32_t kModelErrNoMeshCopy = 8;

class CPolyMesh : public CMeshSurface {
 public:
  TypeTag GetTag() const override { return kTagPolyMesh; }
  void Init() override { InitGeoObj(nullptr); }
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
  int32_t GetAttributeCode(int32_t argument) const override;
  void InitGeoObj(TNode* parent) override;
  void UpdateBounds() override;
  void SetPoint(const int32_t* part, const double* point) override;
  void TransformPoint(const int32_t* part, const double* matrix) override;
  void SelectNextPoint(const int32_t* part) override;
  void DrawPointHandle(const int32_t* part) override;
  void DrawGeometry() override;
  // The vertex grid, then the trimmed mesh, mapped by the texture space when stale.
  void UpdateTexCoords() override;
  void SetDrawStyle(int32_t flag) override;
  int32_t SnapModeForHit(int32_t hit) override { return hit >= 0 && open != 0 ? 0 : 1; }
  void ResetFrame(const double* plane) override;
  void TransformGeometry(const double* matrix) override;
  void ApplyDeformation() override;
  int32_t IsSimplifiable() const override { return 0; }
  void ReverseDirection() override;
  // A copy of the facets: the grid (kind 1), or with caps a face list (kind 2).
  MemHandle CopyEditFacets(int32_t* kind) const;
  int32_t CopyEditMesh(int32_t* out) override;

  // ---- Surface operations ----
  // The nearest of the grid's quads the pick ray meets: (u, v) in the grid (rows,
  // columns), a hit near a quad's edge on the screen moved onto it; capped grids
  // skip quads facing away.
  int32_t PickPoint(int32_t screen, double* world, double* u, double* v, int32_t* index) override;
  int32_t PickHandle(int32_t screen, double* world, int32_t* index) override;
  // Only a new point (hit index -1) makes rows and columns.
  int32_t InsertControlPoint(int32_t hitIndex, double u, double v, const double* world, int32_t* index) override;
  int32_t InsertControlPoint(double u, double v, int32_t* index) override;
  int32_t RemoveControlPoint(int32_t index) override;
  void EvalPoint(double u, double v, double* out) override;
  int32_t CountPolygons() override;

  // ---- Own operations ----
  // A new empty grid of the record flags (both counts taken as 16-bit values); with
  // valuesFollow its values are left for the caller to write, every one.
  void InitGrid(int32_t columns, int32_t rows, bool valuesFollow = false);
  void ComputeNormals();
  // The Newell sum over the quad at the point (not normalised), in world space on ask.
  void VertexNormal(int32_t index, int32_t toWorld, double* out);
  int32_t VertexCount() const;
  int32_t Rows() const;
  int32_t Columns() const;
  int32_t Options() const;
  // The grid's points (null without grid or points); valid until the grid changes.
  double* Points() const;
  // Takes the grid record; the object owns it from now on.
  void AttachGrid(MemHandle record);

  int32_t meshState = 0;
  int32_t normalsGiven = -1;
  int32_t recordFlags = kMeshPoints;
  MemHandle grid = 0;
  MemHandle trimmedMesh = 0;
  uint32_t referenceId = 0;

  static DDNode* classDictEntry;
  static int32_t dictFieldCount;

 protected:
  // The normal (recomputed when the grid keeps normals; else the cross product of
  // the two tangents), the tangent across the rows and the one along the row.
  int32_t PointDragVectors(int32_t index, double* normal, double* across, double* along) override;
  MemHandle MeshRecord() const override { return grid; }
  PointArrays Arrays() const override;
  int32_t ShapeCounts(int32_t* counts) const override;
  void ShapeRestored() override;
};

// A document holds meshes by the ten thousand; the class keeps its implicit constructor.
template <>
inline constexpr bool kClearsItsBlock<CPolyMesh> = true;

// Halves the columns of a vertex grid until at most 512 remain (each row keeps its
// vertices 0, 2, 4 ... and its last); the grid stays as it was when memory fails.
void DecimateGridMeshColumns(MemHandle* grid);
// Every row's points in the other order, then the normals again.
void ReverseGridMesh(MemHandle* grid);
