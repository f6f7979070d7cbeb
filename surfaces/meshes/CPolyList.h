#pragma once
// The polygon-list mesh: polygonal faces over a shared set of vertices, in one
// PolyMeshRecord (face-list grammar in FaceList.h). Importers make it from each mesh
// record they receive; its vertices can be edited one by one, points inserted into
// faces or onto edges; it is picked on its faces, deformed, mirrored, reversed, drawn,
// written to the output drivers and streamed.

#include <cstdint>

#include "platform/korvath/Memory.h"
#include "surfaces/meshes/CMeshSurface.h"
#include "surfaces/SurfaceRecords.h"

inline constexpr TypeTag kTagPolyList = MakeTag("PLST");

// Attributes (kind 15).
inline constexpr int32_t kPolyAttrVertex = 8193;
inline constexpr int32_t kPolyAttrFaces = 8194;
inline constexpr int32_t kPolyAttrVertices = 8195;

class CPolyList : public CMeshSurface {
 public:
  TypeTag GetTag() const override { return kTagPolyList; }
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
  int32_t GetAttributeCode(int32_t argument) const override { return argument == kPolyAttrVertex ? VertexCount() : -1; }
  void InitGeoObj(TNode* parent) override;
  void AddToBounds(int32_t useMatrix, double* box) override;
  void SetPoint(const int32_t* part, const double* point) override;
  void TransformPoint(const int32_t* part, const double* matrix) override;
  void SelectNextPoint(const int32_t* part) override;
  void DrawPointHandle(const int32_t* part) override;
  void DrawGeometry() override;
  // The mesh mapped by the texture space when stale.
  void UpdateTexCoords() override;
  void SetDrawStyle(int32_t flag) override;
  int32_t SnapModeForHit(int32_t hit) override { return hit >= 0 && open != 0 ? 0 : 1; }
  void ResetFrame(const double* plane) override;
  void TransformGeometry(const double* matrix) override;
  void ApplyDeformation() override;
  int32_t IsSimplifiable() const override { return 0; }
  int32_t HasSurfaceForm() const override { return 0; }
  void ReverseDirection() override;
  int32_t CopyEditMesh(int32_t* out) override;

  // ---- Surface operations ----
  // The face under the pixel: u is its entry offset in the face list plus 0.01.
  int32_t PickPoint(int32_t screen, double* world, double* u, double* v, int32_t* index) override;
  int32_t PickHandle(int32_t screen, double* world, int32_t* index) override;
  // A new point (the vertex index in u's face): onto a near edge, or into the face.
  int32_t InsertControlPointAt(int32_t vertex, double u, const double* world, int32_t* index);
  // From the point tools: the vertex they hit (its faces are cut into triangles), or
  // -1 for a new point at the world point in the face u names.
  int32_t InsertControlPoint(int32_t hitIndex, double u, double v, const double* world, int32_t* index) override;
  int32_t InsertControlPoint(double u, double v, int32_t* index) override;
  int32_t CountPolygons() override;

  // ---- Own operations ----
  void InitMesh(int32_t vertices, int32_t entries);
  void ComputeNormals();
  int32_t VertexCount() const;
  // Takes the mesh record; the object owns it from now on.
  void AttachMesh(MemHandle record);
  // Appends a missing -2 and -4 to the face list (the list stays when it cannot grow).
  void RepairFaceListEnd();

  int32_t optionWord = 0;
  int32_t recordFlags = kMeshPoints;
  MemHandle mesh = 0;
  // The world point InsertControlPoint uses (the last pick).
  double pickedWorld[3] = {0, 0, 0};

  static DDNode* classDictEntry;
  static int32_t dictFieldCount;

 protected:
  // The vertex normal only (normals computed first when the mesh has none).
  int32_t PointDragVectors(int32_t index, double* normal, double* across, double* along) override;
  MemHandle MeshRecord() const override { return mesh; }
  PointArrays Arrays() const override;
  int32_t ShapeCounts(int32_t* counts) const override;
  void ShapeRestored() override;
};
