#pragma once
// What the two mesh objects (the vertex grid and the polygon list) do alike: points
// held in one record, each point a position with an optional normal and uv, and one
// more handle past the last point for the object's origin. Editing, picking,
// selecting, drawing the handles and the bounds walk the points the same way; each
// class says where its record and arrays are.

#include <cstdint>

#include "core/BaseStateOwner.h"
#include "platform/korvath/Memory.h"
#include "surfaces/CSurface.h"

class CMeshSurface : public CSurface, public BaseStateOwner {
 public:
  // Part kind of a point handle.
  static constexpr int32_t kHandleKind = 2;

  using CSurface::GetEditFrame;
  void GetEditFrame(double* out) const override;
  // The drag frame at a point (PickDragFrame's three axes): 0 while point editing is
  // closed and not forced, for a negative index, without record, or in edit mode 2.
  // Mode 1 drags along the object's own axes (Z, X, Y), mode 0 along the point's
  // normal and the surface directions the class gives.
  int32_t GetEditFrame(int32_t force, double u, double v, int32_t index, double* x, double* y, double* z) override;
  // A point's position, normal and uv in turn (as many as the record holds); the
  // origin handle reads as zero.
  void GetPoint(const int32_t* part, double* out) override;
  int32_t HitPoint(int32_t hit, int32_t* outPart) override;
  int32_t HitObject(const int32_t* rect) override;
  void SelectFirstPoint(const int32_t* part) override;
  void DrawPointHandles() override;
  void AddToBounds(int32_t useMatrix, double* box) override;
  void UpdateBounds() override;

  int32_t GetVertex(double* out, int32_t index) const;
  int32_t SetVertex(const double* in, int32_t index);

  // Whether drawing maps the texture coordinates: while a renderer asks for them (the
  // facet texture-coordinate mode) or the mesh has a texture space. Mapping gives a
  // mesh without surface parameters a zero array of them, which it then keeps: a
  // mesh only looked at stays as it was read.
  bool WantsTexCoords() const;

  // ---- Saved shapes (MeshShapes.cpp): a handle of the points alone ----
  // Copies the points into the handle, made (or made again at the points' size) as
  // needed.
  void CaptureShape(MemHandle* snapshot);
  static void FreeShape(MemHandle* snapshot);
  // Puts the points back; a shape of another point count is left alone.
  void RestoreShape(MemHandle snapshot);
  static MemHandle CopyShape(MemHandle snapshot);
  // The record: a long (non-zero when points follow), the counts, the points. Both
  // answer 1 on failure; reading gives 0 for a record that holds none.
  int32_t WriteShape(MemHandle snapshot) const;
  int32_t ReadShape(MemHandle* out) const;
  // A behaviour keeps a saved shape as its owner's base state; in a document it
  // follows the behaviour's record behind kTagBaseShape, and nothing stands for none.
  const BaseStateKind* GetBaseStateKind() const override;
  void SaveBaseState(MemHandle* state) override;
  void FreeBaseState(MemHandle* state) override;
  void RestoreBaseState(MemHandle state) override;
  MemHandle CloneBaseState(MemHandle state) override;
  int32_t WriteBaseState(MemHandle state) override;
  int32_t ReadBaseState(MemHandle* state) override;

  int32_t selectionKind = 0;
  int32_t selectedPoint = 0;

 protected:
  struct PointArrays {
    int64_t count = 0;
    double* points = nullptr;
    double* normals = nullptr;
    double* uv = nullptr;
  };
  // Mode 0's vectors at a point, in local space: the normal, and the two surface
  // directions when the class has them (answers 2, else 1); 0 for no such point.
  virtual int32_t PointDragVectors(int32_t index, double* normal, double* across, double* along) = 0;
  // The record (0 without one) and its arrays.
  virtual MemHandle MeshRecord() const = 0;
  virtual PointArrays Arrays() const = 0;
  // The counts a saved shape's record gives (rows and columns of a grid, the vertex
  // count of a polygon list): how many, written into counts.
  virtual int32_t ShapeCounts(int32_t* counts) const = 0;
  // After points were put back: normals and texture coordinates follow them.
  virtual void ShapeRestored() = 0;

  // The point under the pixel; with `everyPointSeen` each point must be visible,
  // else only the origin handle.
  int32_t PickMeshHandle(int32_t screen, double* world, int32_t* index, bool everyPointSeen);
  bool HandleSpot(int32_t index, double* out) const;
  // Writes a point's position, normal and uv from the values GetPoint reads.
  void CopyPointIn(int64_t index, const double* point);
  // Moves the object's origin to the local point, its geometry staying in place.
  void MoveOriginTo(const double* local);
  void SelectHandle(int32_t index);
  // The end of drawing a handle: an origin that moved shows the object again.
  void FinishHandleDraw();
  // The vertex attribute (kind 15): GetAttribute and SetAttribute of a point.
  int32_t GetVertexAttribute(void* out, int32_t qualifier);
  int32_t SetVertexAttribute(const int32_t* key, const void* value, int32_t qualifier, int64_t count);
  // Releases the record of a handle field and clears it. Inline: a closed document
  // asks for each of its meshes' fields, most of them empty.
  static void ReleaseRecord(MemHandle* h) {
    if (*h != 0 && MemHandleValid(*h)) MemHandleRelease(*h);
    *h = 0;
  }
};
