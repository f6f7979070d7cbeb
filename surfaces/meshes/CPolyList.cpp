/*
 * Keeps polygonal faces over shared vertices in one handle-held record and edits, draws, picks and
 * streams it. Methods look at the record through a short-lived View of its arrays, taken again
 * after a call that gets the handle's address, since such a call can resize the record. Read and
 * AttachMesh fill the handle and complete the face list's end markers, which the face walkers use
 * to stop. PickPoint leaves its hit in pickedWorld and gives the face's list offset in u;
 * InsertControlPoint turns the two into a new vertex. Reading, attaching, deforming and inserting
 * mark the texture coordinates stale, and UpdateTexCoords maps them again.
 */
#include "surfaces/meshes/CPolyList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/DriverTable.h"
#include "core/LinkStream.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/GeometryHelpers.h"
#include "model/objects/GeometryUtils.h"
#include "model/ModelErrors.h"
#include "model/document/ModelNotes.h"
#include "model/document/ModelServices.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Vect.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/deform/Deformation.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/meshes/MeshStreams.h"
#include "surfaces/TextureMapping.h"
#include "surfaces/SurfaceRecordOps.h"

DDNode* CPolyList::classDictEntry = nullptr;
int32_t CPolyList::dictFieldCount = -1;

namespace {

constexpr int32_t kAttrKind = 15;

// Borrowed pointers into a mesh record: n vertices, m face-list entries, and the arrays it holds.
// An array pointer can be null on its own, so users test the one they need.
struct MeshView {
  int32_t n = 0, m = 0, flags = 0;
  double* points = nullptr;
  double* normals = nullptr;
  double* uv = nullptr;
  int32_t* faces = nullptr;
};

MeshView View(MemHandle h) {
  MeshView v;
  // A zero or dead handle gives an empty view, zero counts and null arrays, so callers can test
  // counts and pointers without testing the handle first.
  if (h == 0 || !MemHandleValid(h)) return v;
  void* r = MemHandleDref(h);
  v.flags = RecordGet<int32_t>(r, kMeshOffFlags);
  v.n = RecordGet<int32_t>(r, kMeshOffRows);
  v.m = RecordGet<int32_t>(r, kMeshOffColumns);
  GetMeshArrays(r, &v.points, &v.normals, &v.uv, &v.faces, nullptr);
  return v;
}

// Whether p (in the plane of the polygon, counted in the frame whose z is the
// normal) lies inside the outline: the crossing count of a ray along +x.
bool InsideXY(const std::vector<double>& xy, double px, double py) {
  bool inside = false;
  const size_t count = xy.size() / 2;
  for (size_t i = 0, j = count - 1; i < count; j = i++) {
    const double xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
    // Only an edge with one end above py and the other not above it counts, so yj - yi is never
    // zero here and a corner shared by two edges is not counted twice. For (1,1) in the square
    // from (0,0) to (2,2), the edge at x = 2 toggles, the one at x = 0 does not: inside.
    if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

}  // namespace

int32_t CPolyList::SetClassDictEntry(DDNode* entry) {
  classDictEntry = entry;
  return 0;
}
int32_t CPolyList::SetDictFieldCount(int32_t count) {
  dictFieldCount = count;
  return 0;
}

CMeshSurface::PointArrays CPolyList::Arrays() const {
  const MeshView v = View(mesh);
  return PointArrays{v.n, v.points, v.normals, v.uv};
}

int32_t CPolyList::ShapeCounts(int32_t* counts) const {
  counts[0] = static_cast<int32_t>(View(mesh).n);
  return 1;
}

void CPolyList::ShapeRestored() {
  // As after a deformation: normals made again from the faces, turned outward.
  if (mesh != 0 && View(mesh).normals != nullptr) {
    MeshComputeNormals(mesh);
    FlipMeshNormals(mesh);
  }
  SetTexCoordsStale(1);
}

// ---- Life ----

void CPolyList::InitGeoObj(TNode* parent) {
  // The handle is cleared, not released, so this is for an object that holds no record yet.
  mesh = 0;
  recordFlags = kMeshPoints;
  optionWord = 0;
  selectionKind = 0;
  CSurface::InitGeoObj(parent);
}

void CPolyList::Delete() {
  ReleaseRecord(&mesh);
  CSurface::Delete();
}

CObject* CPolyList::Clone() const {
  if (ErrAnyPending()) return nullptr;
  CPolyList* copy = CloneSurfaceAs(*this);
  if (copy == nullptr) return nullptr;
  // The copy gets a record of its own, since each object releases its handle in Delete. When
  // cloning fails the field is 0, so deleting the copy below cannot touch the source's record.
  copy->mesh = mesh != 0 ? MemHandleClone(mesh) : 0;
  if (mesh != 0 && copy->mesh == 0) {
    ResetErrorHandler(kErrMemory);
    PostModelError(kModelErrNoMeshCopy);
    copy->Delete();
    return nullptr;
  }
  return copy;
}

void CPolyList::InitMesh(int32_t vertices, int32_t entries) {
  SetObjOpen(0);
  if (ErrAnyPending()) return;
  ReleaseRecord(&mesh);
  // A negative size takes the same path as a failed allocation: no mesh and a posted model error.
  // The low three bits of recordFlags choose the arrays the new record gets.
  mesh = vertices >= 0 && entries >= 0 ? NewPolyMesh(recordFlags & 0x7, vertices, entries) : 0;
  if (mesh == 0) {
    ResetErrorHandler(kErrMemory);
    PostModelError(kModelErrNoMesh);
  }
}

void CPolyList::AttachMesh(MemHandle record) {
  // The old record goes first, so the one passed in must not be the one already held.
  ReleaseRecord(&mesh);
  mesh = record;
  if (mesh != 0) recordFlags = View(mesh).flags;
  RepairFaceListEnd();
  // Dereferenced only after the repair, which may have resized the record.
  if (mesh != 0) UpdateMeshBounds(MemHandleDref(mesh));
  objFlags |= kObjChangedAndDirty;
  SetTexCoordsStale(1);
}

void CPolyList::RepairFaceListEnd() {
  MeshView v = View(mesh);
  if (mesh == 0) return;
  // Two entries may be missing. With contour, 0, 1, 2 both are added, 4 entries growing to 6. With
  // contour, 0, 1, 2, list end, the body is 4 entries and one is added: the face end overwrites
  // the old list end at 4 and the list end moves to 5.
  const bool hasEnd = v.m >= 1 && v.faces[v.m - 1] == kFaceListEnd;
  const int32_t body = v.m - (hasEnd ? 1 : 0);
  // An empty list needs no face end; a list with faces ends its last one.
  const bool needsFaceEnd = body > 0 && v.faces[body - 1] != kFaceEnd;
  const int32_t add = (hasEnd ? 0 : 1) + (needsFaceEnd ? 1 : 0);
  if (add == 0) return;
  // A list that cannot grow is no failure for the caller: the errors are reset and the mesh stays
  // in use as it was.
  if (ResizeMeshRecord(&mesh, v.n, v.m + add) != 0) {
    ResetErrorHandler(kErrMemory);
    ResetErrorHandler(kErrTools);
    return;
  }
  v = View(mesh);
  int32_t at = body;
  if (needsFaceEnd) v.faces[at++] = kFaceEnd;
  v.faces[at] = kFaceListEnd;
}

// ---- Stream record ----

int32_t CPolyList::Write(int32_t mode) {
  if (WriteSurfaceBase(mode) != 0) return 1;
  const MeshView v = View(mesh);
  if (mesh != 0) recordFlags = v.flags;
  // An object without mesh still writes a full header, with its remembered flags, zero counts and
  // a zero box. The order from here on (five longs, six reals, points, normals, uv, faces) must
  // stay in step with Read.
  const int32_t flags = (mesh != 0 ? v.flags : recordFlags) & 0x7;
  const int32_t head[5] = {linkWord, flags, optionWord, v.n, v.m};
  if (WriteLongs(head, 5) != 0) return 1;
  double box[6] = {};
  if (mesh != 0) std::memcpy(box, static_cast<const uint8_t*>(MemHandleDref(mesh)) + kMeshOffBounds, sizeof box);
  if (WriteReals(box, 6) != 0) return 1;
  if (v.n > 0) {
    if (v.points != nullptr && WriteReals(v.points, v.n * 3) != 0) return 1;
    if (v.normals != nullptr && WriteReals(v.normals, v.n * 3) != 0) return 1;
    if (v.uv != nullptr && WriteReals(v.uv, v.n * 2) != 0) return 1;
  }
  return v.m > 0 ? WriteLongs(v.faces, v.m) : 0;
}

int32_t CPolyList::Read(int32_t mode) {
  if (ReadSurfaceBase(mode) != 0) return 1;
  int32_t head[5];
  double box[6];
  if (ReadLongs(head, 5) != 0 || ReadReals(box, 6) != 0) return 1;
  // The texture-coordinate bit is not taken over from the stream; the stale mark set below has
  // them mapped afresh when they are next wanted.
  const int32_t flags = head[1] & ~kMeshTexCoords, n = head[3], m = head[4];
  // Counted in 64 bits so that large counts cannot wrap before the check. With 3 values per
  // vertex, 4 vertices and 12 entries need 4 * 3 * 8 + 12 * 4 = 144 bytes.
  const int64_t need = int64_t{n} * GridMeshValuesPerVertex(flags) * 8 + int64_t{m} * 4;
  const bool pointless = (flags & kMeshPoints) == 0 && n > 0;
  // Everything the header claims is checked before the old mesh is released or a new one
  // allocated, so a refused header leaves the object's present mesh in place.
  if ((flags & ~0x7) != 0 || n < 0 || m < 0 || pointless || !MeshStreamHolds(need)) {
    PostBadMeshStream();
    return 1;
  }
  recordFlags = flags;
  optionWord = head[2];
  SetTexCoordsStale(1);
  ReleaseRecord(&mesh);
  // An empty record reads as an object without mesh, not as a mesh of no vertices.
  if (n == 0 && m == 0) return 0;
  InitMesh(n, m);
  if (ErrGet(kErrModel) != 0) return 1;
  void* r = MemHandleDref(mesh);
  std::memcpy(static_cast<uint8_t*>(r) + kMeshOffBounds, box, sizeof box);
  std::copy(box, box + 6, bounds);
  const MeshView v = View(mesh);
  if (n > 0) {
    if (v.points != nullptr && ReadReals(v.points, n * 3) != 0) return 1;
    if (v.normals != nullptr && ReadReals(v.normals, n * 3) != 0) return 1;
    if (v.uv != nullptr && ReadReals(v.uv, n * 2) != 0) return 1;
  }
  if (m > 0 && ReadLongs(v.faces, m) != 0) return 1;
  // Every walker trusts the list: an index must name a vertex, a marker be one of
  // the four, and the end marker come last only.
  for (int32_t i = 0; i < m; ++i)
    if (v.faces[i] < kFaceListEnd || v.faces[i] >= n || (v.faces[i] == kFaceListEnd && i != m - 1)) {
      // The mesh is dropped before failing, so no later draw or pick can follow a bad index out of
      // the point array.
      ReleaseRecord(&mesh);
      PostBadMeshStream();
      return 1;
    }
  // A list without its end marker passes the check above and is completed here.
  RepairFaceListEnd();
  return 0;
}

// ---- Attributes ----

int32_t CPolyList::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  if (key == nullptr || out == nullptr || key[0] != kAttrKind) return CSurface::GetAttribute(key, out, qualifier);
  switch (key[1]) {
    case kPolyAttrVertex: return GetVertexAttribute(out, qualifier);
    case kPolyAttrFaces: *static_cast<int32_t*>(out) = CountPolygons(); return 1;
    case kPolyAttrVertices: *static_cast<int32_t*>(out) = VertexCount(); return 1;
    default: return CSurface::GetAttribute(key, out, qualifier);
  }
}

int32_t CPolyList::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key == nullptr || value == nullptr || key[0] != kAttrKind) return CSurface::SetAttribute(key, value, qualifier);
  switch (key[1]) {
    case kPolyAttrVertex: return SetVertexAttribute(key, value, qualifier, VertexCount());
    // The counts follow from the mesh: setting them answers 1 but changes nothing.
    case kPolyAttrFaces:
    case kPolyAttrVertices: return 1;
    default: return CSurface::SetAttribute(key, value, qualifier);
  }
}

// ---- Sizes ----

int32_t CPolyList::VertexCount() const { return View(mesh).n; }

int32_t CPolyList::CountPolygons() { return mesh != 0 ? CountMeshFaces(MemHandleDref(mesh)) : 0; }

void CPolyList::ComputeNormals() {
  if (mesh == 0) return;
  MeshAddNormals(&mesh);
  // Adding normals changes the record's flags, and recordFlags has to agree with them because
  // InitMesh builds from it.
  recordFlags = View(mesh).flags;
}

int32_t CPolyList::PointDragVectors(int32_t index, double* normal, double*, double*) {
  // Asking for a drag direction can thus add normals to the mesh for good. The origin handle,
  // index n, has no normal and answers 0.
  if (View(mesh).normals == nullptr) ComputeNormals();
  const MeshView mv = View(mesh);
  if (index >= mv.n || mv.normals == nullptr) return 0;
  VectCopy(3, mv.normals + 3 * int64_t{index}, normal);
  return 1;
}

// ---- Bounds ----

void CPolyList::AddToBounds(int32_t useMatrix, double* box) {
  RepairFaceListEnd();
  CMeshSurface::AddToBounds(useMatrix, box);
}

// ---- Points ----

void CPolyList::SetPoint(const int32_t* part, const double* point) {
  if (part == nullptr || point == nullptr || part[0] != kHandleKind) return;
  CGObj::SetPoint(part, point);
  // Indices 0 to n - 1 are vertices and n is the origin handle; any other index changes nothing
  // here.
  const int32_t i = part[1], n = View(mesh).n;
  if (i >= 0 && i < n) {
    CopyPointIn(i, point);
  } else if (i == n && mesh != 0) {
    MoveOriginTo(point);
  }
}

void CPolyList::TransformPoint(const int32_t* part, const double* matrix) {
  if (open == 0 || part == nullptr || matrix == nullptr || part[0] != kHandleKind) return;
  CGObj::TransformPoint(part, matrix);
  double m[16], toLocal[16];
  // The matrix applies in view space, so a local point goes through viewMatrix, the matrix, then
  // viewInverse.
  MatMul(4, viewMatrix, matrix, m);
  MatMul(4, m, viewInverse, toLocal);
  // Room for position, normal and uv (3 + 3 + 2). Only the position is transformed; the rest goes
  // back as read. The origin handle reads as zero, so its result is the local point the origin
  // moves to.
  double p[8] = {};
  GetPoint(part, p);
  VectXform(3, p, toLocal, p);
  SetPoint(part, p);
}

int32_t CPolyList::PickHandle(int32_t screen, double* world, int32_t* index) {
  // False: vertices can be picked even when hidden, and only the origin handle must be visible.
  return PickMeshHandle(screen, world, index, false);
}

void CPolyList::SelectNextPoint(const int32_t* part) {
  const int32_t n = VertexCount();
  // Stepping runs over the vertices alone: with 4 of them, 3 goes on to 0, while the origin handle
  // (4) or any other part starts again at the first point.
  if (part == nullptr || part[0] != kHandleKind || part[1] < 0 || part[1] >= n) {
    SelectFirstPoint(part);
    return;
  }
  SelectHandle(part[1] + 1 < n ? part[1] + 1 : 0);
}

// ---- Drawing ----

void CPolyList::DrawPointHandle(const int32_t* part) {
  if (open == 0 || mesh == 0 || part == nullptr || part[0] != kHandleKind) return;
  const MeshView v = View(mesh);
  if (part[1] >= 0 && part[1] < v.n && v.points != nullptr) {
    Rdr(&RenderServices::drawPoint, static_cast<const double*>(v.points + 3 * int64_t{part[1]}));
  } else if (part[1] == v.n) {
    DrawIdLabel();
  }
  FinishHandleDraw();
}

void CPolyList::UpdateTexCoords() {
  // Mapping is put off until it is wanted and then done once per change; the flag is cleared even
  // without a mesh.
  if (TexCoordsStale() == 0) return;
  const TextureSubject subject = TextureSubjectOf(this);
  PrepareTextureMapping(subject);
  if (mesh != 0) MapPolyTexCoords(subject, &mesh);
  SetTexCoordsStale(0);
}

void CPolyList::DrawGeometry() {
  // Mapping comes before the facets are drawn because it may change the mesh handle passed to
  // drawFacets.
  if (WantsTexCoords()) UpdateTexCoords();
  CSurface::DrawGeometry();
  if (mesh == 0) return;
  Rdr(&RenderServices::setColor, objNumber);
  // The upper half of renderLevel, shifted unsigned so the sign bit does not spread: 0x80010000
  // gives 0x8001.
  Rdr(&RenderServices::setObjectFlags, static_cast<int32_t>(static_cast<uint32_t>(renderLevel) >> 16));
  Rdr(&RenderServices::drawFacets, mesh);
  if (open != 0) DrawPointHandles();
}

void CPolyList::SetDrawStyle(int32_t flag) {
  if (mesh == 0) return;
  CGObj::SetDrawStyle(flag);
  DriverTable* driver = CurrentDriverTable();
  if (driver == nullptr) return;
  // Flag 0 hands the whole record to the driver; any other value traces the faces as paths, which
  // needs all three path calls.
  if (flag == 0) {
    if (driver->PolyList != nullptr) driver->PolyList(mesh);
    return;
  }
  if (driver->NewPath == nullptr || driver->LineTo == nullptr || driver->EndPath == nullptr) return;
  const MeshView v = View(mesh);
  if (v.points == nullptr) return;
  // The vertex the current contour began with, or -1 between contours. The list contour, 0, 1, 2,
  // face end gives NewPath, LineTo 0, 1, 2, then 0 again to close, and EndPath.
  int32_t first = -1;
  auto pointOf = [&](int32_t i) {
    const double* p = v.points + 3 * int64_t{i};
    return Point3{p[0], p[1], p[2]};
  };
  auto closeContour = [&]() {
    if (first < 0) return;
    const Point3 p = pointOf(first);
    driver->LineTo(&p);
    first = -1;
  };
  for (int32_t i = 0; i < v.m; ++i) {
    const int32_t e = v.faces[i];
    if (e >= 0) {
      if (first < 0) first = e;
      const Point3 p = pointOf(e);
      driver->LineTo(&p);
    } else if (e == kFaceContour || e == kFaceStartVertex) {
      closeContour();
      driver->NewPath();
    } else if (e == kFaceEnd) {
      closeContour();
      driver->EndPath();
    } else {
      break;
    }
  }
}

// ---- Whole-mesh operations ----

void CPolyList::TransformGeometry(const double* matrix) {
  if (mesh == 0 || matrix == nullptr) return;
  TransformPolyMesh(MemHandleDref(mesh), matrix);
  objFlags |= kObjChangedAndDirty;
}

void CPolyList::ResetFrame(const double* plane) {
  if (mesh == 0 || plane == nullptr) return;
  double local[4], mirror[16];
  WorldPlaneToLocal(plane, local);
  MatMirrorPlane(local, mirror);
  TransformPolyMesh(MemHandleDref(mesh), mirror);
  // A mirror turns the faces' winding around, so the contours are reversed to keep their sides
  // facing as before.
  ReverseFaceContours(MemHandleDref(mesh));
  CSurface::ResetFrame(plane);
  objFlags |= kObjChangedAndDirty;
}

void CPolyList::ApplyDeformation() {
  if (mesh == 0) return;
  CGObj::ApplyDeformation();
  const MeshView v = View(mesh);
  if (v.points != nullptr) DeformPointArray(this, v.points, v.n);
  if (v.normals != nullptr) {
    // Deforming moves only the points, so normals are made again from the faces; a mesh without
    // them stays without.
    MeshComputeNormals(mesh);
    FlipMeshNormals(mesh);
  }
  SetTexCoordsStale(1);
}

void CPolyList::ReverseDirection() {
  if (mesh == 0) return;
  ReverseMeshFaces(MemHandleDref(mesh));
  objFlags |= kObjChangedAndDirty;
}

int32_t CPolyList::CopyEditMesh(int32_t* out) {
  // The copy is the caller's to release, as the object keeps no hold on it. The code written to
  // out is 2 with a copy and -1 when there is no mesh or cloning failed.
  const MemHandle copy = mesh != 0 ? MemHandleClone(mesh) : 0;
  if (out != nullptr) *out = copy != 0 ? 2 : -1;
  return static_cast<int32_t>(copy);
}

// ---- Picking and inserting ----

int32_t CPolyList::PickPoint(int32_t screen, double* world, double* u, double* v, int32_t* index) {
  if (GetSurfSnapMode() == 1) return CSurface::PickPoint(screen, world, u, v, index);
  if (index != nullptr) *index = -1;
  const MeshView mv = View(mesh);
  if (mv.points == nullptr || mv.n == 0) return 0;
  int16_t s[2];
  // Two signed 16-bit pixel coordinates packed in one long, the first in the low half: 0x00640032
  // gives 50 and 100.
  s[0] = static_cast<int16_t>(screen & 0xffff);
  s[1] = static_cast<int16_t>((static_cast<uint32_t>(screen) >> 16) & 0xffff);
  double nearP[3], farP[3], dir[3];
  if (ScreenToLocalRay(s, nearP, farP) == 0) return 0;
  VectSub(3, farP, nearP, dir);
  bool found = false;
  double bestZ = 0.0;
  std::vector<double> pts;
  for (int32_t at = 0; at < mv.m && mv.faces[at] != kFaceListEnd;) {
    if (mv.faces[at] != kFaceContour) {
      ++at;
      continue;
    }
    int32_t used = 0;
    const int32_t count = CountFacePoints(mv.faces, at, mv.points, &used);
    // Without entries used the walk would stay on this face forever.
    if (used <= 0) break;
    pts.assign(static_cast<size_t>(std::max(count, 1)) * 3, 0.0);
    const int32_t got = GatherFacePoints(mv.faces, at, mv.points, pts.data());
    // Kept before stepping on, so that every continue below already stands at the next face.
    const int32_t face = at;
    at += used;
    if (got < 3) continue;
    double normal[3];
    PolygonNewellNormal(pts.data(), got, normal);
    // A face without area has no direction to normalize and cannot be hit.
    if (VectMag(3, normal) == 0.0) continue;
    VectNormalize(3, normal, 1.0, normal);
    // The plane as normal and offset: a normal of (0, 0, 1) through a first point at z = 5 gives
    // (0, 0, 1, -5).
    const double plane[4] = {normal[0], normal[1], normal[2], -VectDot(3, normal, pts.data())};
    double hit[3];
    if (LineIntersectPlane(nearP, dir, plane, hit) == 0) continue;
    double frame[16];
    MatFromNormal(pts.data(), normal, frame);
    std::vector<double> xy;
    for (int32_t k = 0; k < got; ++k) {
      double q[3];
      VectXform(3, pts.data() + 3 * k, frame, q);
      xy.push_back(q[0]);
      xy.push_back(q[1]);
    }
    double h[3];
    VectXform(3, hit, frame, h);
    if (!InsideXY(xy, h[0], h[1])) continue;
    double e[3];
    VectXform(3, hit, viewMatrix, e);
    // The smallest view depth wins; at equal depth the face earlier in the list stays.
    if (found && !(e[2] < bestZ)) continue;
    found = true;
    bestZ = e[2];
    // The fraction keeps truncation on the right entry: offset 12 goes out as 12.01 and
    // InsertControlPointAt casts it back to 12.
    if (u != nullptr) *u = face + 0.01;
    if (v != nullptr) *v = 0.0;
    LocalToWorld(hit, pickedWorld);
    if (world != nullptr) VectCopy(3, pickedWorld, world);
  }
  return found ? 1 : 0;
}

int32_t CPolyList::InsertControlPoint(int32_t hitIndex, double u, double, const double* world, int32_t* index) {
  return InsertControlPointAt(hitIndex < 0 ? -1 : hitIndex, u, world != nullptr ? world : pickedWorld, index);
}

int32_t CPolyList::InsertControlPoint(double u, double v, int32_t* index) {
  (void)v;
  return InsertControlPointAt(-1, u, pickedWorld, index);
}

int32_t CPolyList::InsertControlPointAt(int32_t vertex, double u, const double* world, int32_t* index) {
  if (index != nullptr) *index = -1;
  if (mesh == 0 || world == nullptr) return 0;
  SetTexCoordsStale(1);
  {
    void* r = MemHandleDref(mesh);
    // The coordinates mapped so far will not cover a new vertex, so the record stops claiming
    // them.
    RecordPut<int32_t>(r, kMeshOffFlags, RecordGet<int32_t>(r, kMeshOffFlags) & ~kMeshTexCoords);
  }
  MeshView mv = View(mesh);
  // An existing vertex gets its faces cut into triangles; no vertex is added, so index stays -1.
  if (vertex >= 0) {
    if (vertex >= mv.n) return 0;
    TriangulateFacesAtVertex(&mesh, vertex);
    objFlags |= kObjChangedAndDirty;
    return 1;
  }
  // Tested before the cast below, since converting a NaN or an out-of-range double to an integer
  // is undefined.
  if (!std::isfinite(u) || u < 0.0 || u >= mv.m) return 0;
  double local[3];
  WorldToLocal(world, local);
  int32_t face = static_cast<int32_t>(u);
  // The first pass may only cut the face into triangles; the second then works on the triangle
  // found.
  for (int32_t attempt = 0; attempt < 2; ++attempt) {
    mv = View(mesh);
    if (face < 0 || face >= mv.m || mv.faces[face] != kFaceContour) return 0;
    int32_t a = -1, b = -1;
    double t = 0.0;
    // A nearby edge goes before the face's interior: it is split at t between a and b, and the
    // faces around the new vertex are triangulated.
    if (FindFaceEdgeNearPoint(MemHandleDref(mesh), face, local, this, &a, &b, &t) != 0) {
      const int32_t made = SplitMeshEdge(&mesh, a, b, t);
      if (made < 0) return 0;
      if (index != nullptr) *index = made;
      TriangulateFacesAtVertex(&mesh, made);
      objFlags |= kObjChangedAndDirty;
      return 1;
    }
    if (FaceHasRepeatMarker(mv.faces, face) != 0) return 0;
    int32_t used = 0;
    const int32_t count = CountFacePoints(mv.faces, face, mv.points, &used);
    if (count > 5 || FaceIsConcave(MemHandleDref(mesh), face) != 0) {
      // Triangulated first; the point goes into the triangle that holds it (the new
      // triangles come last in the list).
      TriangulateFace(&mesh, face, nullptr, nullptr);
      mv = View(mesh);
      int32_t hitFace = -1;
      for (int32_t at = 0; at < mv.m && mv.faces[at] != kFaceListEnd; ++at) {
        if (mv.faces[at] != kFaceContour) continue;
        int32_t corners[4];
        int32_t used2 = 0;
        // Must precede the gathering, because corners has room for four indices.
        if (CountFacePoints(mv.faces, at, mv.points, &used2) > 4) continue;
        if (GatherFaceIndices(mv.faces, at, mv.points, corners) < 3) continue;
        const double* A = mv.points + 3 * int64_t{corners[0]};
        const double* B = mv.points + 3 * int64_t{corners[1]};
        const double* C = mv.points + 3 * int64_t{corners[2]};
        double ba[3], cb[3], nrm[3];
        VectSub(3, A, B, ba);
        VectSub(3, C, B, cb);
        VectCross(cb, ba, nrm);
        // No break here: the last match wins, so a new triangle at the end is preferred to an
        // earlier face that also holds the point.
        if (PointInTriangle(local, A, B, C, nrm) != 0) hitFace = at;
      }
      if (hitFace < 0) return 0;
      face = hitFace;
      continue;
    }
    // The new vertex goes behind the existing ones: in a mesh of 8 its index is 8.
    if (index != nullptr) *index = mv.n;
    InsertPointInFace(&mesh, face, local);
    objFlags |= kObjChangedAndDirty;
    return ErrAnyPending() ? 0 : 1;
  }
  // Reached when the second pass, too, asked for a triangulation.
  return 0;
}
