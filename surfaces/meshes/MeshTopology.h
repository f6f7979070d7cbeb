#pragma once
// A winged half-edge structure over a polygon mesh: vertices, edges with two
// half-edges each, and faces, in fixed-size record pools addressed by index (-1:
// none), so the structure can grow without moving indices. Record pointers are valid
// only while the topology is locked and until the next allocation. Built from a face
// list (triangles) or a vertex grid (quads); a transient working form, never written.
//
// Damaged input is refused face by face: a face that uses one vertex twice, and a
// triangle whose side already joins two faces (an edge would be shared by three), are
// left out; faces of zero area are kept but marked degenerate. A vertex where two
// separate fans of faces touch is split into one vertex per fan.

#include <cstdint>

#include "core/CObject.h"
#include "platform/korvath/Memory.h"

class RecordPool;

inline constexpr uint8_t kTopoVertexVisited = 1;
inline constexpr uint8_t kTopoVertexHasNormal = 4;
inline constexpr uint8_t kHalfEdgeFirst = 1;
inline constexpr uint8_t kTopoEdgeCollapsed = 1;
inline constexpr uint8_t kTopoEdgeChecked = 2;
inline constexpr int32_t kTopoFacePatch = 0x1;
inline constexpr int32_t kTopoFacePolygon = 0x2;
inline constexpr int32_t kTopoFaceFlatU = 0x10;
inline constexpr int32_t kTopoFaceFlatV = 0x20;
inline constexpr int32_t kTopoFaceDegenerate = 0x40;
inline constexpr int32_t kTopoFaceGridQuad = 0x80;

struct TopoVertex {
  double u, v;
  double position[3];
  double normal[3];
  int32_t index;
  int32_t firstEdge;
  int32_t next, previous;
  uint8_t flags;
};

struct HalfEdge {
  int32_t edge;
  int32_t face;
  int32_t next;      // the edge holding the next half-edge of the loop
  int32_t previous;  // the edge holding the previous one
  uint8_t flags;
};

struct TopoEdge {
  HalfEdge first;   // vertex A to vertex B
  HalfEdge second;  // vertex B to vertex A
  int32_t index;
  int32_t cutList;
  int32_t a, b;
  uint8_t flags;
};

struct TopoFace {
  int32_t flags;
  int32_t index;
  int32_t firstEdge;
  int32_t next, previous;
  int32_t corners[4];
  int32_t cutList;
  // Then room for the face's points (three reals each): a patch's control net, or a
  // polygon's box (6 reals), unit normal (3) and plane offset (1).
  double* Room() { return reinterpret_cast<double*>(this + 1); }
  const double* Room() const { return reinterpret_cast<const double*>(this + 1); }
};

class MeshTopology : public CObject {
 public:
  MeshTopology() = default;
  void Delete() override;
  CObject* Clone() const override;

  int32_t InitTopology(int32_t vertexCount, int32_t faceCount, int32_t pointsPerFace);
  void DrawTopology();
  void LockTopology();
  void UnlockTopology();
  TopoFace* NewTopoFace(int32_t link);
  TopoEdge* NewTopoEdge();
  TopoVertex* NewTopoVertex(int32_t link);
  TopoFace* GetTopoFace(int32_t index) const;
  TopoEdge* GetTopoEdge(int32_t index) const;
  TopoVertex* GetTopoVertex(int32_t index) const;
  void DeleteTopoFace(int32_t index);
  void DeleteTopoVertex(int32_t index);
  void TopologyBounds(double* box);
  void FaceBounds(const TopoFace* face, double* box);
  void TransformTopology(const double* matrix);
  HalfEdge* FindFaceHalfEdge(int32_t vertex, int32_t face);
  // A new edge from the new vertex at t along h to h's end; null outside [0, 1].
  TopoEdge* SplitEdge(HalfEdge* h, double t);
  // Cuts a grid or patch face along the line of constant u at fraction t of its u
  // range (from its corner 3 side towards its corner 0 side); the new face keeps
  // corners 0 and 1, the old one corners 2 and 3. A patch face's net, of degrees
  // du x dv, is split too: into the given halves (the whole net each, the low half
  // first) or by de Casteljau. The split vertices are shared with the neighbours
  // and, on a patch face, put on the surface. Null, with nothing changed, when t is
  // not strictly inside, a side does not reach the line, the two sides disagree, or
  // the net does not fill the face's room.
  TopoFace* SplitFaceU(int32_t face, double t, const double* halfA = nullptr, const double* halfB = nullptr,
                       int32_t du = 3, int32_t dv = 3);
  // The same across v: the new face keeps corners 1 and 2.
  TopoFace* SplitFaceV(int32_t face, double t, const double* halfA = nullptr, const double* halfB = nullptr,
                       int32_t du = 3, int32_t dv = 3);
  // The half-edge of one side of a grid or patch face that reaches the value, walking
  // from corner 1 (side set) or corner 3 for u, from corner 0 or corner 2 for v.
  HalfEdge* FindCrossingU(int32_t face, double u, int32_t side);
  HalfEdge* FindCrossingV(int32_t face, double v, int32_t side);
  // Walks the face's loop from the corner to the first half-edge whose end reaches
  // the value (rising: at or above it; else at or below).
  HalfEdge* FindCrossing(int32_t face, double value, bool alongU, bool rising, int32_t corner);
  TopoFace* SplitGridFace(int32_t face, double t, bool alongU, const double* halfA, const double* halfB,
                          int32_t du = 3, int32_t dv = 3);
  HalfEdge* NextHalfEdge(const HalfEdge* h) const;
  HalfEdge* PrevHalfEdge(const HalfEdge* h) const;
  void SetHalfEdgeVertex(HalfEdge* h, int32_t end, int32_t vertex);
  // The face is cut along a new edge between two vertices of its loop.
  TopoFace* SplitFaceByEdge(int32_t face, int32_t a, int32_t b);
  // Cuts a grid or patch face, with the vertices its sides gained, into triangles
  // fanned from corner 0 and corner 2; every piece is flagged a polygon.
  void TriangulateGridFace(int32_t face);
  void CheckFaceLoop(int32_t) {}
  void ComputeFacePlane(int32_t face);
  int32_t LoopHasVertex(int32_t face, int32_t vertex);

  // ---- Reading (lock first) ----
  int32_t StartVertex(const HalfEdge* h) const;
  int32_t EndVertex(const HalfEdge* h) const;
  HalfEdge* Twin(const HalfEdge* h) const;
  int32_t VertexCountUsed() const;
  int32_t EdgeCountUsed() const;
  int32_t FaceCountUsed() const;
  // Faces left out of a face-list build (a repeated vertex, a full side, a face
  // with more than three corners after splitting).
  int32_t refusedFaces = 0;

  uint8_t lockCount = 0;
  int32_t firstVertex = -1;
  int32_t firstFace = -1;
  int32_t pointsPerFace = 0;
  RecordPool* facePool = nullptr;
  RecordPool* edgePool = nullptr;
  RecordPool* vertexPool = nullptr;
};

// After an edge split: the cut points listed on the old edge are listed again on the
// old edge, the new one, or both, by their distance along each; a point at an end
// becomes a point at that vertex. Stops at the first point that fits neither.
void SplitEdgeCuts(MeshTopology* topology, int32_t oldEdge, int32_t newEdge);

// Triangle topology of a PolyMeshRecord; null when the copy of the mesh cannot be
// made. Other failures answer what was built so far.
MeshTopology* BuildMeshTopology(MemHandle mesh);
// Quad topology of a GridMeshRecord (locked or dereferenced); the parameters are
// 16-bit fractions of 2^-15, or null for equal steps. Null on failure.
MeshTopology* BuildGridTopology(void* grid, const uint16_t* rowParams, const uint16_t* columnParams);
// Patch topology of a PatchGridRecord (locked or dereferenced): one face a Bezier
// patch, holding its control points, over vertices at the patch corners. Null on
// failure or for a grid without patches.
MeshTopology* BuildPatchTopology(void* grid);
