/*
 * Keeps a polygon mesh as a rectangular grid of vertices in one memory record, and reads, writes,
 * draws, picks, edits and transforms it. The record named by grid is the source; trimmedMesh is a
 * second record that takes its place in drawing once trims have been cut. Methods reach the grid
 * through View, whose pointers hold only until the record is replaced or moved. Several edits
 * merely raise flags, and UpdateBounds or the next drawing then renews the trimmed facets and
 * texture coordinates. Vertices are numbered row by row, and the number just past the last one
 * stands for the object's origin.
 */
#include "surfaces/trims/TrimmedMeshes.h"
#include "surfaces/meshes/CPolyMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/DriverTable.h"
#include "core/LinkStream.h"
#include "core/PropertyList.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/GeometryHelpers.h"
#include "model/objects/GeometryUtils.h"
#include "model/ModelErrors.h"
#include "model/document/ModelServices.h"
#include "model/objects/ObjectRecord.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Vect.h"
#include "surfaces/facets/CapTriangulation.h"
#include "surfaces/deform/Deformation.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/meshes/MeshStreams.h"
#include "surfaces/facets/ProfileNesting.h"
#include "surfaces/TextureMapping.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"

DDNode* CPolyMesh::classDictEntry = nullptr;
// Stays -1 until SetDictFieldCount is called.
int32_t CPolyMesh::dictFieldCount = -1;

namespace {

// GetAttribute and SetAttribute handle a key here only when its first number is this one; other
// keys go straight to CSurface.
constexpr int32_t kAttrKind = 15;

// A snapshot of the record's counts and array addresses. The counts are copies, but the pointers
// lead into the record itself, so writing through them changes the mesh.
struct GridView {
  int32_t rows = 0, columns = 0, flags = 0, options = 0;
  double* points = nullptr;
  double* normals = nullptr;
  double* uv = nullptr;
  // The product is formed in 64 bits so that large counts cannot overflow it before it is compared
  // with an index.
  int64_t Count() const { return int64_t{rows} * columns; }
};

// A zero or invalid handle gives an empty view with zero counts and null arrays. Callers can
// therefore test Count() or points without first testing the handle. Take a new view after a call
// that is given the handle's address, since such a call may replace the record.
GridView View(MemHandle h) {
  GridView v;
  if (h == 0 || !MemHandleValid(h)) return v;
  void* g = MemHandleDref(h);
  v.rows = RecordGet<int32_t>(g, kMeshOffRows);
  v.columns = RecordGet<int32_t>(g, kMeshOffColumns);
  v.flags = RecordGet<int32_t>(g, kMeshOffFlags);
  v.options = RecordGet<int32_t>(g, kMeshOffOptions);
  GetGridMeshArrays(g, &v.points, &v.normals, &v.uv, nullptr);
  return v;
}

// Leaves 0 in the target when there is nothing to copy or the copy fails. Clone tells the two
// apart by looking at the source handle again.
void CopyHandle(MemHandle from, MemHandle* to) {
  *to = 0;
  if (from == 0) return;
  *to = MemHandleClone(from);
}

}  // namespace

int32_t CPolyMesh::SetClassDictEntry(DDNode* entry) {
  classDictEntry = entry;
  return 0;
}
int32_t CPolyMesh::SetDictFieldCount(int32_t count) {
  dictFieldCount = count;
  return 0;
}

CMeshSurface::PointArrays CPolyMesh::Arrays() const {
  const GridView g = View(grid);
  return PointArrays{g.Count(), g.points, g.normals, g.uv};
}

// Writes rows, then columns, and returns how many counts it wrote, so the caller's array needs
// room for two.
int32_t CPolyMesh::ShapeCounts(int32_t* counts) const {
  counts[0] = Rows();
  counts[1] = Columns();
  return 2;
}

// Runs after the points have been put back. Normals are computed again only where the grid already
// stores them, and the trims wait for the retrim flag to be seen by UpdateBounds.
void CPolyMesh::ShapeRestored() {
  if (grid != 0 && View(grid).normals != nullptr) GridNewellNormals(MemHandleDref(grid));
  SetTexCoordsStale(1);
  meshState |= kMeshStateRetrim;
}

// ---- Life ----

void CPolyMesh::InitGeoObj(TNode* parent) {
  // The handles are set to 0 without being released, so this may only run on an object that owns
  // no records yet. Starting recordFlags at kMeshPoints means that a following InitGrid makes a
  // grid with points alone.
  selectionKind = 0;
  recordFlags = kMeshPoints;
  normalsGiven = -1;
  trimmedMesh = 0;
  grid = 0;
  meshState = 0;
  referenceId = 0;
  CSurface::InitGeoObj(parent);
}

// The object owns both records, so they are released here before the base class takes the object
// down.
void CPolyMesh::Delete() {
  ReleaseRecord(&grid);
  ReleaseRecord(&trimmedMesh);
  CSurface::Delete();
}

// Makes a deep copy: the grid and the trimmed mesh are cloned, so that neither object releases the
// other's records. The copy remembers the id of its source in referenceId.
CObject* CPolyMesh::Clone() const {
  if (ErrAnyPending()) return nullptr;
  CPolyMesh* copy = CloneSurfaceAs(*this);
  if (copy == nullptr) return nullptr;
  copy->referenceId = static_cast<uint32_t>(IdOfObject(this));
  // The handles are cleared before any copying, so that the Delete on the failure path can release
  // only what the copy itself owns.
  copy->grid = 0;
  copy->trimmedMesh = 0;
  CopyHandle(grid, &copy->grid);
  CopyHandle(trimmedMesh, &copy->trimmedMesh);
  // A source record without its copy means that cloning failed. The half-made object is deleted
  // rather than handed out with a part missing.
  if ((grid != 0 && copy->grid == 0) || (trimmedMesh != 0 && copy->trimmedMesh == 0)) {
    ResetErrorHandler(kErrMemory);
    PostModelError(kModelErrNoMeshCopy);
    copy->Delete();
    return nullptr;
  }
  return copy;
}

// Replaces the grid with a new one whose arrays are chosen by recordFlags, so recordFlags must be
// set before the call. With valuesFollow the caller promises to fill in the values itself. An
// error already pending leaves the old grid in place; a later failure leaves none.
void CPolyMesh::InitGrid(int32_t columns, int32_t rows, bool valuesFollow) {
  SetObjOpen(0);
  if (ErrAnyPending()) return;
  ReleaseRecord(&grid);
  // Counts are narrowed to 16 bits, so 40000 turns into -25536 and is refused below. Note the
  // order: this method takes columns first, while the allocators take rows first.
  const int32_t c = static_cast<int16_t>(columns), r = static_cast<int16_t>(rows);
  if (c < 0 || r < 0) {
    PostModelError(kModelErrNoMesh);
    return;
  }
  const int32_t flags = recordFlags & (kMeshPoints | kMeshNormals | kMeshParams);
  grid = valuesFollow ? NewGridMeshForValues(flags, 0, r, c) : NewGridMesh(flags, 0, r, c);
  if (grid == 0) {
    ResetErrorHandler(kErrMemory);
    ResetErrorHandler(kErrTools);
    PostModelError(kModelErrNoMesh);
  }
}

// Takes over the given record: the old grid is released, and the new one belongs to this object
// from here on. Flags and bounds are taken from the record so that they agree with its contents.
void CPolyMesh::AttachGrid(MemHandle record) {
  ReleaseRecord(&grid);
  grid = record;
  if (grid != 0) {
    recordFlags = View(grid).flags;
    UpdateGridMeshBounds(MemHandleDref(grid));
  }
  objFlags |= kObjChangedAndDirty;
  SetTexCoordsStale(1);
}

// ---- Stream record ----

int32_t CPolyMesh::Write(int32_t mode) {
  if (WriteSurfaceBase(mode) != 0) return 1;
  const GridView g = View(grid);
  // Without a grid the flags come from recordFlags, so the choice of arrays survives even for an
  // empty mesh. Texture coordinates are left out because UpdateTexCoords can make them again.
  const int32_t flags = (grid != 0 ? g.flags : recordFlags) & ~kMeshTexCoords & 0x7;
  const int32_t head[6] = {linkWord, flags, normalsGiven, g.options, g.rows, g.columns};
  if (WriteLongs(head, 6) != 0) return 1;
  // The box stays at zero when there is no grid, which keeps the layout of the stream the same in
  // both cases.
  double box[6] = {};
  if (grid != 0) std::memcpy(box, static_cast<const uint8_t*>(MemHandleDref(grid)) + kMeshOffBounds, sizeof box);
  if (WriteReals(box, 6) != 0) return 1;
  const int64_t n = g.Count();
  if (n > 0) {
    if (g.points != nullptr && WriteReals(g.points, static_cast<int32_t>(n * 3)) != 0) return 1;
    if (g.normals != nullptr && WriteReals(g.normals, static_cast<int32_t>(n * 3)) != 0) return 1;
    if (g.uv != nullptr && WriteReals(g.uv, static_cast<int32_t>(n * 2)) != 0) return 1;
  }
  const auto ref = static_cast<int32_t>(refId);
  return WriteLongs(&ref, 1);
}

// Checks the counts and flags before touching this class's own fields, so a damaged header leaves
// the old grid and trimmed mesh alone. Later failures return 1 with the new grid already in place.
int32_t CPolyMesh::Read(int32_t mode) {
  if (ReadSurfaceBase(mode) != 0) return 1;
  const int32_t version = GetCurrentStreamVersion();
  StreamRun run;
  int32_t head[6];
  double box[6];
  if (run.Longs(head, 6) != 0 || run.Reals(box, 6) != 0) return 1;
  const int32_t flags = head[1] & ~kMeshTexCoords;
  const int32_t rows = head[4], columns = head[5];
  // Counts the record cannot hold, or more values than the stream has left, are
  // damage: nothing is allocated for them.
  const int32_t perPoint = GridMeshValuesPerVertex(flags);
  // A grid of cells without points could be nothing but an empty promise.
  const bool pointless = (flags & kMeshPoints) == 0 && int64_t{rows} * columns > 0;
  // The limit of 0x7fff keeps the counts unchanged by the narrowing to 16 bits in InitGrid. The
  // size check multiplies in 64 bits: a 3 by 4 grid with three values a vertex needs 12 * 3 * 8 =
  // 288 bytes, plus 4 for the closing integer where the version has one.
  if ((flags & ~0x7) != 0 || rows < 0 || columns < 0 || rows > 0x7fff || columns > 0x7fff || pointless ||
      !MeshStreamHolds(int64_t{rows} * columns * perPoint * 8 + (version >= kMeshRefIdFrom ? 4 : 0))) {
    PostBadMeshStream();
    return 1;
  }
  linkWord = head[0];
  // Must come before InitGrid, which reads recordFlags to decide which arrays the new grid has.
  recordFlags = flags;
  normalsGiven = head[2];
  SetTexCoordsStale(1);
  ReleaseRecord(&grid);
  ReleaseRecord(&trimmedMesh);
  // One nonzero count is enough to make a grid, so a grid of 0 rows and 5 columns keeps its 5
  // columns although it has no vertices.
  if (rows > 0 || columns > 0) {
    // Every value of the grid is read next, so its values are not cleared first.
    InitGrid(columns, rows, true);
    // No grid: its error is posted, or one was pending before (nothing to read into).
    if (grid == 0) return 1;
    void* g = MemHandleDref(grid);
    RecordPut<int32_t>(g, kMeshOffOptions, head[3]);
    std::memcpy(static_cast<uint8_t*>(g) + kMeshOffBounds, box, sizeof box);
    std::copy(box, box + 6, bounds);
    // The grid was just made of these counts and flags.
    const int64_t n = int64_t{rows} * columns;
    if (n > 0) {
      double *points = nullptr, *normals = nullptr, *uv = nullptr;
      GetGridMeshArrays(g, &points, &normals, &uv, nullptr);
      // The arrays lie back to back to the end of the grid; from one the stream did not
      // give whole on, the grid is zero, as a new grid is.
      for (const auto& [array, width] : {std::pair{points, 3}, std::pair{normals, 3}, std::pair{uv, 2}}) {
        if (array == nullptr || run.Reals(array, static_cast<int32_t>(n * width)) == 0) continue;
        const uint8_t* end = static_cast<uint8_t*>(g) + MemHandleSize(grid);
        std::memset(array, 0, static_cast<size_t>(end - reinterpret_cast<uint8_t*>(array)));
        return 1;
      }
    }
  }
  // Streams older than kMeshRefIdFrom end after the arrays; reading on would take bytes that
  // belong to the next item.
  if (version >= kMeshRefIdFrom) {
    int32_t ref = 0;
    if (run.Longs(&ref, 1) != 0) return 1;
    referenceId = static_cast<uint32_t>(ref);
  }
  return 0;
}

// ---- Attributes ----

int32_t CPolyMesh::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  // The null tests come first, so the key is not read before it is known to exist.
  if (key == nullptr || out == nullptr || key[0] != kAttrKind) return CSurface::GetAttribute(key, out, qualifier);
  const GridView g = View(grid);
  switch (key[1]) {
    case kMeshAttrVertex: return GetVertexAttribute(out, qualifier);
    case kMeshAttrRows: *static_cast<int32_t*>(out) = g.rows; return 1;
    case kMeshAttrColumns: *static_cast<int32_t*>(out) = g.columns; return 1;
    default: return CSurface::GetAttribute(key, out, qualifier);
  }
}

int32_t CPolyMesh::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key == nullptr || value == nullptr || key[0] != kAttrKind) return CSurface::SetAttribute(key, value, qualifier);
  switch (key[1]) {
    case kMeshAttrVertex: return SetVertexAttribute(key, value, qualifier, View(grid).Count());
    // The counts follow from the grid and cannot be set by themselves. The request is answered
    // with 1 but changes nothing.
    case kMeshAttrRows:
    case kMeshAttrColumns: return 1;
    default: return CSurface::SetAttribute(key, value, qualifier);
  }
}

// Gives the number of vertices for the vertex attribute and -1 for any other argument.
int32_t CPolyMesh::GetAttributeCode(int32_t argument) const {
  return argument == kMeshAttrVertex ? VertexCount() : -1;
}

// ---- Sizes ----

int32_t CPolyMesh::Rows() const { return View(grid).rows; }
int32_t CPolyMesh::Columns() const { return View(grid).columns; }
int32_t CPolyMesh::Options() const { return View(grid).options; }
double* CPolyMesh::Points() const { return View(grid).points; }

// Counts distinct vertices: when the rows close and store their seam twice, the last column
// repeats the first and is left out. A grid of 4 rows and 9 columns then counts 32, not 36. Vertex
// numbers still run over the stored columns, so range checks must use GridView::Count().
int32_t CPolyMesh::VertexCount() const {
  const GridView g = View(grid);
  if ((g.options & (kGridRowsClosed | kGridSeamTwice)) == (kGridRowsClosed | kGridSeamTwice))
    return g.rows * std::max(0, g.columns - 1);
  return g.rows * g.columns;
}

int32_t CPolyMesh::CountPolygons() {
  const GridView g = View(grid);
  if (grid == 0) return 0;
  int32_t quads = std::max(0, g.rows - 1) * std::max(0, g.columns - 1);
  if ((g.options & kGridRowsClosed) != 0 && (g.options & kGridSeamTwice) == 0) quads += g.rows;
  // A cell counts as two polygons. A 3 by 4 grid with no option bits has 2 * 3 = 6 cells and gives
  // 12.
  int32_t n = 2 * quads;
  if ((g.options & kGridStartCap) != 0) ++n;
  if ((g.options & kGridEndCap) != 0) ++n;
  return n;
}

// The address of the handle is passed because adding normals to a grid without them may need a
// larger record. Views taken before this call must be taken again.
void CPolyMesh::ComputeNormals() {
  if (grid == 0) return;
  GridComputeNormals(&grid);
  recordFlags = View(grid).flags | kMeshNormals;
}

// Sums Newell terms around the cell that starts at the vertex, from the points as they are now and
// not from stored normals. With 4 columns and index 5 the loop is 5, 9, 10, 6. An edge with an end
// past the last vertex is left out, and a bad index gives the zero vector. Nothing here scales the
// result to unit length.
void CPolyMesh::VertexNormal(int32_t index, int32_t toWorld, double* out) {
  VectClear(3, out);
  const GridView g = View(grid);
  if (g.points == nullptr || index < 0 || index >= g.Count()) return;
  const int64_t loop[4] = {index, index + g.columns, index + g.columns + 1, index + 1};
  for (int k = 0; k < 4; ++k) {
    const int64_t a = loop[k], b = loop[(k + 1) % 4];
    if (a >= g.Count() || b >= g.Count()) continue;
    NewellAccumulate(g.points + 3 * a, g.points + 3 * b, out);
  }
  if (toWorld != 0) LocalVectorToWorld(out, out);
}

// Gives the directions in which a point can be dragged: across follows the column from row to row,
// along follows the row. The result is 0 when there is nothing to give and 2 otherwise.
int32_t CPolyMesh::PointDragVectors(int32_t index, double* normal, double* across, double* along) {
  GridView g = View(grid);
  if (index >= g.Count() || g.points == nullptr || g.columns <= 0) return 0;
  // Stored normals may be older than the points, so they are computed again before one is read.
  // That can replace the record, hence the second View.
  if (g.normals != nullptr) {
    ComputeNormals();
    g = View(grid);
  }
  const int32_t r = index / g.columns, c = index % g.columns;
  auto at = [&](int32_t row, int32_t column) { return g.points + 3 * (int64_t{row} * g.columns + column); };
  // Forward difference to the next point plus backward difference from the one before.
  auto tangent = [&](int32_t dr, int32_t dc, bool hasNext, bool hasPrevious, double* out) {
    double step[3];
    VectClear(3, out);
    if (hasNext) {
      VectSub(3, at(r + dr, c + dc), at(r, c), step);
      VectAdd(3, out, step, out);
    }
    if (hasPrevious) {
      VectSub(3, at(r, c), at(r - dr, c - dc), step);
      VectAdd(3, out, step, out);
    }
  };
  tangent(1, 0, r < g.rows - 1, r > 0, across);
  tangent(0, 1, c < g.columns - 1, c > 0, along);
  if (g.normals != nullptr) {
    VectCopy(3, g.normals + 3 * int64_t{index}, normal);
  } else {
    // Without stored normals the cross product of the two tangents serves; it has no unit length,
    // and it is zero when either tangent is.
    VectCross(across, along, normal);
  }
  return 2;
}

// ---- Bounds ----

void CPolyMesh::UpdateBounds() {
  CMeshSurface::UpdateBounds();
  if ((meshState & kMeshStateRetrim) != 0) {
    // The children's matrices are renewed before the cut, since the trims must be in their present
    // place when the facets are made. The flag is cleared before the cut as well.
    UpdateChildMatrices(this);
    meshState &= ~kMeshStateRetrim;
    // The trims follow the moved points; the facets are cut again.
    if ((trimState & kSurfTrimmed) != 0) RetessellateTrimmedMesh(this);
  }
}

// ---- Points ----

void CPolyMesh::SetPoint(const int32_t* part, const double* point) {
  if (part == nullptr || point == nullptr || part[0] != kHandleKind) return;
  CGObj::SetPoint(part, point);
  const GridView g = View(grid);
  const int32_t i = part[1];
  if (i >= 0 && i < g.Count()) {
    // Asks DrawPointHandle to draw the lines from this point to its neighbours once.
    objFlags |= kObjPointMoved;
    CopyPointIn(i, point);
  } else if (i == g.Count() && grid != 0) {
    MoveOriginTo(point);
  }
}

// Works only while the object is open. The matrix applies in the space that viewMatrix leads to,
// while the points are stored in the object's own space, so the move is wrapped between viewMatrix
// and viewInverse.
void CPolyMesh::TransformPoint(const int32_t* part, const double* matrix) {
  if (open == 0 || part == nullptr || matrix == nullptr || part[0] != kHandleKind) return;
  meshState |= kMeshStateRetrim;
  CGObj::TransformPoint(part, matrix);
  double m[16], toLocal[16];
  MatMul(4, viewMatrix, matrix, m);
  MatMul(4, m, viewInverse, toLocal);
  const GridView g = View(grid);
  const int32_t i = part[1];
  if (i >= 0 && i < g.Count() && g.points != nullptr) {
    double* p = g.points + 3 * int64_t{i};
    VectXform(3, p, toLocal, p);
    objFlags |= kObjPointMoved;
  } else if (i == g.Count()) {
    // The origin is the zero point in local space, so transforming zero gives its new place in the
    // present frame; MoveOriginTo then takes it there.
    const double origin[3] = {0, 0, 0};
    double p[3];
    VectXform(3, origin, toLocal, p);
    MoveOriginTo(p);
    objFlags |= kObjChangedAndDirty;
  }
}

namespace {

// Where the lines through a0, a1 and b0, b1 meet (x and y only); false when parallel.
bool MeshPickLinesMeet(const double* a0, const double* a1, const double* b0, const double* b1, double* out) {
  const double ax = a1[0] - a0[0], ay = a1[1] - a0[1], bx = b1[0] - b0[0], by = b1[1] - b0[1];
  const double cross = ax * by - ay * bx;
  const double scale = std::max({std::fabs(ax), std::fabs(ay), std::fabs(bx), std::fabs(by), 1e-300});
  // The limit grows with the square of the lengths, as the cross product does, so the test does
  // not depend on the size of the model. Because equality counts as parallel, a segment of no
  // length is refused too and the division below cannot meet a zero.
  if (std::fabs(cross) <= 1e-12 * scale * scale) return false;
  const double t = ((b0[0] - a0[0]) * by - (b0[1] - a0[1]) * bx) / cross;
  out[0] = a0[0] + t * ax;
  out[1] = a0[1] + t * ay;
  return true;
}

double MeshPickDistXY(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// The distance of p from the line through a and b (x and y only).
double MeshPickLineDistXY(const double* a, const double* b, const double* p) {
  const double len = MeshPickDistXY(a, b);
  // Equal ends define no line, so the distance to the point they share is used.
  if (len == 0.0) return MeshPickDistXY(a, p);
  return std::fabs((b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])) / len;
}

// The hit's fraction from the first edge (n0 -> f0) to the second (n1 -> f1): the
// line from where the edges meet through the hit cuts the far ends' segment (the near
// ends' when the far ends coincide) at that fraction; between parallel edges it is
// the share of the distance across.
double MeshPickFraction(const double* n0, const double* f0, const double* n1, const double* f1, const double* hit) {
  double meet[2];
  if (!MeshPickLinesMeet(n0, f0, n1, f1, meet)) {
    const double across = MeshPickLineDistXY(n0, f0, n1);
    return across == 0.0 ? 0.0 : MeshPickLineDistXY(n0, f0, hit) / across;
  }
  const double* a = f0;
  const double* b = f1;
  // A cell may narrow to a point at one end. The far ends then span nothing, so the near ends are
  // measured instead.
  if (MeshPickDistXY(f0, f1) == 0.0) {
    a = n0;
    b = n1;
  }
  const double span = MeshPickDistXY(a, b);
  // Both ends coincide: the edges meet in a point and say nothing across.
  if (span == 0.0) return 0.0;
  double cut[2];
  const double towards[2] = {hit[0], hit[1]};
  if (!MeshPickLinesMeet(meet, towards, a, b, cut)) return 0.0;
  // The clamp keeps a hit just outside the cell, through rounding, from giving a fraction beyond
  // its edges.
  return std::clamp(MeshPickDistXY(a, cut) / span, 0.0, 1.0);
}

}  // namespace

// Casts a ray through the screen position and tests each cell of the grid against it, keeping the
// hit with the smallest view depth. On success u tells the place along the rows and v along the
// columns, as EvalPoint and InsertControlPoint read them. In snap mode 1 the base class does the
// picking.
int32_t CPolyMesh::PickPoint(int32_t screen, double* world, double* u, double* v, int32_t* index) {
  if (GetSurfSnapMode() == 1) return CSurface::PickPoint(screen, world, u, v, index);
  // Stays -1 here even when the surface is hit. InsertControlPoint accepts just that value, since
  // a hit on an existing point leaves nothing to insert.
  if (index != nullptr) *index = -1;
  const GridView g = View(grid);
  if (g.points == nullptr || g.rows < 2 || g.columns < 2) return 0;
  // The low half of screen is the first coordinate and the high half the second, both signed:
  // 0x00640032 gives 50 and 100.
  const int16_t at[2] = {static_cast<int16_t>(screen & 0xffff),
                         static_cast<int16_t>((static_cast<uint32_t>(screen) >> 16) & 0xffff)};
  double nearP[3], farP[3], dir[3];
  if (ScreenToLocalRay(at, nearP, farP) == 0) return 0;
  VectSub(3, farP, nearP, dir);
  // A ray of no length has no direction and could not be normalized.
  if (VectMag(3, dir) == 0.0) return 0;
  VectNormalize(3, dir, 1.0, dir);
  // The ray frame: the near point at the origin, the ray along z.
  double frame[16];
  MatFromNormal(nearP, dir, frame);
  double viewSpace[16];
  GetViewSpaceMatrix(viewSpace);
  const bool capped = (g.options & (kGridStartCap | kGridEndCap)) != 0;
  const size_t rowValues = static_cast<size_t>(g.columns) * 3;
  // Holds the two rows that bound the current strip of cells, already in the ray frame, so that a
  // row is transformed once although two strips use it.
  std::vector<double> before(rowValues), after(rowValues);
  auto toFrame = [&](int32_t row, std::vector<double>& out) {
    for (int32_t j = 0; j < g.columns; ++j)
      VectXform(3, g.points + (int64_t{row} * g.columns + j) * 3, frame, out.data() + 3 * j);
  };
  auto onScreen = [&](const double* local, double* out) {
    int16_t q[2];
    if (LocalToScreen(local, q) == 0) return false;
    out[0] = q[0];
    out[1] = q[1];
    return true;
  };
  toFrame(0, before);
  bool found = false;
  double bestZ = 0.0;
  for (int32_t r = 1; r < g.rows; ++r) {
    toFrame(r, after);
    for (int32_t j = 1; j < g.columns; ++j) {
      const int64_t ia = int64_t{r - 1} * g.columns + j - 1, ib = ia + 1, ic = ia + g.columns, id = ic + 1;
      // On a capped mesh, cells whose normal points towards growing view depth are passed over,
      // because they face away from the side whose hits win.
      if (capped) {
        double n[3], e[3];
        VertexNormal(static_cast<int32_t>(ia), 0, n);
        VectXformVect(3, n, viewSpace, e);
        if (e[2] > 1e-6) continue;
      }
      const double* A = g.points + ia * 3;
      const double* B = g.points + ib * 3;
      const double* C = g.points + ic * 3;
      const double* D = g.points + id * 3;
      // The corners go round as A, B, D, C and back to A. In the order A, B, C, D the outline
      // would cross itself and its normal would be wrong.
      const double outline[15] = {A[0], A[1], A[2], B[0], B[1], B[2], D[0], D[1], D[2], C[0], C[1], C[2], A[0], A[1], A[2]};
      double normal[3];
      PolygonNewellNormal(outline, 5, normal);
      // A cell shrunk to a line or a point has no plane to hit.
      if (VectMag(3, normal) == 0.0) continue;
      VectNormalize(3, normal, 1.0, normal);
      // The four corners need not lie in one plane; the averaged normal through A stands in for
      // the cell.
      const double plane[4] = {normal[0], normal[1], normal[2], -VectDot(3, normal, A)};
      double hit[3];
      if (LineIntersectPlane(nearP, dir, plane, hit) == 0) continue;
      const double* fa = before.data() + 3 * (j - 1);
      const double* fb = before.data() + 3 * j;
      const double* fc = after.data() + 3 * (j - 1);
      const double* fd = after.data() + 3 * j;
      const double ring[15] = {fa[0], fa[1], fa[2], fb[0], fb[1], fb[2], fd[0], fd[1], fd[2], fc[0], fc[1], fc[2], fa[0], fa[1], fa[2]};
      // In this frame the ray is the z axis, so whether the hit lies inside the cell can be
      // decided from x and y alone.
      double fh[3];
      VectXform(3, hit, frame, fh);
      if (PointInPolygonXY(fh, ring, 5) == 0) continue;
      // Near an edge on the screen the hit moves onto it.
      double rowF = 0.0, columnF = 0.0;
      bool onEdge = false;
      double sh[2];
      if (onScreen(hit, sh)) {
        const double* ends[4][2] = {{A, B}, {B, D}, {D, C}, {C, A}};
        for (int32_t k = 0; k < 4 && !onEdge; ++k) {
          double s0[2], s1[2];
          // An edge with an end that has no screen position cannot be measured in pixels and is
          // not snapped to.
          if (!onScreen(ends[k][0], s0) || !onScreen(ends[k][1], s1)) continue;
          const double ex = s1[0] - s0[0], ey = s1[1] - s0[1], len2 = ex * ex + ey * ey;
          // The fraction along the edge of the point nearest the hit, held to the edge itself. An
          // edge that is a single pixel long or less can have len2 of 0 and then uses its start.
          const double f = len2 == 0.0 ? 0.0 : std::clamp(((sh[0] - s0[0]) * ex + (sh[1] - s0[1]) * ey) / len2, 0.0, 1.0);
          const double dx = std::fabs(s0[0] + f * ex - sh[0]), dy = std::fabs(s0[1] + f * ey - sh[1]);
          // Larger part plus half the smaller approximates the distance without a root: 3 and 4
          // give 5.5 where the true value is 5.
          if (std::max(dx, dy) + std::min(dx, dy) / 2 > 2 * kPickTolerance) continue;
          onEdge = true;
          for (int32_t c = 0; c < 3; ++c) hit[c] = ends[k][0][c] + f * (ends[k][1][c] - ends[k][0][c]);
          // Row and column fraction for each edge in the order of ends. The last two edges run
          // backwards, hence 1 - f: a hit a quarter of the way from D to C lies at column fraction
          // 0.75.
          const double place[4][2] = {{0.0, f}, {f, 1.0}, {1.0, 1.0 - f}, {1.0 - f, 0.0}};
          rowF = place[k][0];
          columnF = place[k][1];
        }
      }
      if (!onEdge) {
        // The column fraction is measured between the edges A to C and B to D, the row fraction
        // between B to A and D to C.
        columnF = MeshPickFraction(fa, fc, fb, fd, fh);
        rowF = MeshPickFraction(fb, fa, fd, fc, fh);
      }
      double e[3];
      VectXform(3, hit, viewSpace, e);
      // Of two hits at equal depth the first one found stays.
      if (found && !(e[2] < bestZ)) continue;
      found = true;
      bestZ = e[2];
      // For r = 2, rowF = 0.5 and 5 rows this gives 1.5 / 4 = 0.375. The early test for two rows
      // and two columns keeps the divisors above zero.
      if (u != nullptr) *u = (r - 1 + rowF) / (g.rows - 1);
      if (v != nullptr) *v = (j - 1 + columnF) / (g.columns - 1);
      if (world != nullptr) LocalToWorld(hit, world);
    }
    // The row just transformed becomes the first row of the next strip.
    std::swap(before, after);
  }
  return found ? 1 : 0;
}

int32_t CPolyMesh::PickHandle(int32_t screen, double* world, int32_t* index) {
  return PickMeshHandle(screen, world, index, true);
}

// Steps through the vertices in stored order. From the last vertex, or from a part that is no
// valid vertex handle, the selection begins again at the first.
void CPolyMesh::SelectNextPoint(const int32_t* part) {
  const GridView g = View(grid);
  if (part == nullptr || part[0] != kHandleKind || part[1] < 0 || part[1] >= g.Count() - 1) {
    SelectFirstPoint(part);
    return;
  }
  int64_t next = part[1] + 1;
  // The last column repeats the first when the seam is stored twice, so it is skipped. With 5
  // columns, going on from vertex 3 gives 4, which is a seam vertex, and so 5 is selected.
  if ((g.options & kGridSeamTwice) != 0 && g.columns > 0 && next % g.columns == g.columns - 1) ++next;
  if (next >= g.Count()) next = 0;
  SelectHandle(static_cast<int32_t>(next));
}

// ---- Drawing ----

void CPolyMesh::DrawPointHandle(const int32_t* part) {
  if (open == 0 || grid == 0 || part == nullptr || part[0] != kHandleKind) return;
  const GridView g = View(grid);
  const int32_t i = part[1];
  if (i >= 0 && i < g.Count() && g.points != nullptr) {
    Rdr(&RenderServices::drawPoint, static_cast<const double*>(g.points + 3 * int64_t{i}));
    // The lines to the neighbours are drawn only for the selected point after it has moved.
    // Clearing the flag here makes them appear once for each move.
    if (i == selectedPoint && (objFlags & kObjPointMoved) != 0) {
      objFlags &= ~kObjPointMoved;
      const int32_t r = i / g.columns, c = i % g.columns;
      auto at = [&](int32_t row, int32_t column) {
        return static_cast<const double*>(g.points + 3 * (int64_t{row} * g.columns + column));
      };
      auto line = [&](int32_t row, int32_t column) {
        if (row < 0 || row >= g.rows || column < 0 || column >= g.columns) return;
        Rdr(&RenderServices::moveTo3D, at(r, c));
        Rdr(&RenderServices::lineTo3D, at(row, column));
      };
      const bool wrapRows = (g.options & kGridRowsClosed) != 0, wrapColumns = (g.options & kGridRowsOpen) != 0;
      if (r > 0) line(r - 1, c); else if (wrapRows) line(g.rows - 2, c);
      if (r < g.rows - 1) line(r + 1, c); else if (wrapRows) line(1, c);
      if (c > 0) line(r, c - 1); else if (wrapColumns) line(r, g.columns - 2);
      if (c < g.columns - 1) line(r, c + 1); else if (wrapColumns) line(r, 1);
    }
  } else if (i == g.Count()) {
    DrawIdLabel();
  }
  FinishHandleDraw();
}

void CPolyMesh::UpdateTexCoords() {
  if (TexCoordsStale() == 0) return;
  const TextureSubject subject = TextureSubjectOf(this);
  PrepareTextureMapping(subject);
  // A failed growth leaves the mesh as it was with the memory error pending; the
  // mesh draws untextured rather than trying again at every drawing.
  if (grid != 0 && MapGridTexCoords(subject, &grid) == 0 && trimmedMesh != 0) MapPolyTexCoords(subject, &trimmedMesh);
  // Texture coordinates are derived values, so their bit is kept out of recordFlags, as Write and
  // Read keep it out of the stream.
  if (grid != 0) recordFlags = View(grid).flags & ~kMeshTexCoords;
  SetTexCoordsStale(0);
}

// Draws the trimmed facets when there are any, otherwise the grid. Texture coordinates are brought
// up to date first, because the records handed to the renderer carry them.
void CPolyMesh::DrawGeometry() {
  if (grid == 0) return;
  if (WantsTexCoords()) UpdateTexCoords();
  CSurface::DrawGeometry();
  Rdr(&RenderServices::setColor, objNumber);
  // The upper 16 bits of renderLevel hold the object flags; the shift is done unsigned so that a
  // set top bit is not spread downwards.
  Rdr(&RenderServices::setObjectFlags, static_cast<int32_t>(static_cast<uint32_t>(renderLevel) >> 16));
  // A mesh read with applied trims has them cut on its first drawing.
  if (trimmedMesh == 0 && (trimState & kSurfTrimmed) == 0 && !trims.empty() && !CollectActiveTrims(this).empty())
    RetessellateTrimmedMesh(this);
  if (trimmedMesh != 0) {
    Rdr(&RenderServices::drawFacets, trimmedMesh);
  } else {
    if (View(grid).columns > kMaxDrawnColumns) DecimateGridMeshColumns(&grid);
    // The renderer draws the grid's quads as its facet list would give them; caps, and
    // rows closed without their seam twice, still go as the facet list.
    const GridView g = View(grid);
    const bool asGrid = (g.flags & kMeshPoints) != 0 && (g.options & (kGridStartCap | kGridEndCap)) == 0 &&
                        ((g.options & kGridRowsClosed) == 0 || (g.options & kGridSeamTwice) != 0);
    const MemHandle faces = asGrid ? 0 : GridMeshToPolyMesh(grid);
    if (asGrid) {
      Rdr(&RenderServices::drawPolyMesh, grid);
    } else if (faces != 0) {
      Rdr(&RenderServices::drawFacets, faces);
      // The facet list was made for this one drawing and belongs to this method.
      MemHandleRelease(faces);
    }
  }
  if (open != 0) DrawPointHandles();
}

void CPolyMesh::SetDrawStyle(int32_t flag) {
  if (grid == 0) return;
  CGObj::SetDrawStyle(flag);
  DriverTable* driver = CurrentDriverTable();
  if (driver == nullptr) return;
  if (driver->PolyMesh != nullptr) driver->PolyMesh(grid);
  // Caps are not part of the grid, so they are made and sent separately, and only for a flag of 0
  // and a driver that takes facet lists.
  if (flag != 0 || driver->PolyList == nullptr) return;
  for (int32_t end = 0; end < 2; ++end) {
    if ((Options() & (end == 0 ? kGridStartCap : kGridEndCap)) == 0) continue;
    // The record stays locked while its address is in use for the triangulation. The cap is a new
    // record and is released once the driver has had it.
    MemHandle cap = TriangulateMeshCap(MemHandleLock(grid), end);
    MemHandleUnlock(grid);
    if (cap == 0) continue;
    driver->PolyList(cap);
    MemHandleRelease(cap);
  }
}

// ---- Whole-mesh operations ----

void CPolyMesh::TransformGeometry(const double* matrix) {
  if (grid == 0 || matrix == nullptr) return;
  TransformGridMesh(MemHandleDref(grid), matrix);
  objFlags |= kObjChangedAndDirty;
}

void CPolyMesh::ResetFrame(const double* plane) {
  if (grid == 0 || plane == nullptr) return;
  // The geometry is mirrored in the object's own space; the frame stays as it is,
  // right-handed, and the children keep their place.
  double local[4], mirror[16];
  WorldPlaneToLocal(plane, local);
  MatMirrorPlane(local, mirror);
  TransformGridMesh(MemHandleDref(grid), mirror);
  // A mirror turns the winding of the cells round; reversing the rows turns it back, so the faces
  // keep their outer side. Stored normals no longer fit after this and are computed again from the
  // points.
  ReverseGridMeshRows(MemHandleDref(grid));
  if (View(grid).normals != nullptr) GridNewellNormals(MemHandleDref(grid));
  CSurface::ResetFrame(plane);
  objFlags |= kObjChangedAndDirty;
}

void CPolyMesh::ApplyDeformation() {
  if (grid == 0) return;
  CGObj::ApplyDeformation();
  const GridView g = View(grid);
  if (g.points != nullptr) DeformPointArray(this, g.points, g.Count());
  // Existing normals can be rewritten where they are. Otherwise room for them must be added, which
  // may replace the record, so this branch passes the handle's address and takes the flags from
  // the result.
  if (g.normals != nullptr) {
    GridNewellNormals(MemHandleDref(grid));
  } else {
    GridComputeNormals(&grid);
    recordFlags = View(grid).flags;
  }
  DeformAttachedTrims(this);
  meshState |= kMeshStateRetrim;
}

// Reverses the order of the columns within each row, so the surface faces the other way. With 5
// columns, 0 changes with 4 and 1 with 3 while 2 stays. Parameters move with their points; normals
// are computed afresh because their direction changes.
void ReverseGridMesh(MemHandle* h) {
  if (h == nullptr || *h == 0) return;
  const GridView g = View(*h);
  for (int32_t r = 0; r < g.rows; ++r)
    for (int32_t c = 0; c < g.columns / 2; ++c) {
      const int64_t a = int64_t{r} * g.columns + c, b = int64_t{r} * g.columns + (g.columns - 1 - c);
      if (g.points != nullptr) std::swap_ranges(g.points + 3 * a, g.points + 3 * a + 3, g.points + 3 * b);
      if (g.uv != nullptr) std::swap_ranges(g.uv + 2 * a, g.uv + 2 * a + 2, g.uv + 2 * b);
    }
  GridComputeNormals(h);
}

void CPolyMesh::ReverseDirection() {
  if (grid == 0) return;
  ReverseGridMesh(&grid);
  recordFlags = View(grid).flags;
  objFlags |= kObjChangedAndDirty;
}

// Returns a new record that the caller must release, and tells its form in kind: 1 for a copy of
// the grid, 2 for a facet list, -1 when there is none. Capped meshes go as facets because the grid
// form holds no caps.
MemHandle CPolyMesh::CopyEditFacets(int32_t* kind) const {
  *kind = -1;
  if (grid == 0) return 0;
  if ((Options() & (kGridStartCap | kGridEndCap)) == 0) {
    const MemHandle copy = MemHandleClone(grid);
    if (copy != 0) *kind = 1;
    return copy;
  }
  // GridMeshToPolyMesh adds the caps the options ask for.
  const MemHandle faces = GridMeshToPolyMesh(grid);
  if (faces != 0) *kind = 2;
  return faces;
}

int32_t CPolyMesh::CopyEditMesh(int32_t* out) {
  int32_t kind = -1;
  const MemHandle h = CopyEditFacets(&kind);
  if (out != nullptr) *out = kind;
  return static_cast<int32_t>(h);
}

// Halves the columns until they fit the drawing limit and then puts the result in place of the
// caller's record. The new grid keeps the options and bounds, but of the arrays only the points,
// with normals computed at the end. If memory runs out the original record stays untouched.
void DecimateGridMeshColumns(MemHandle* h) {
  if (h == nullptr || *h == 0) return;
  MemHandle current = 0;
  GridView g = View(*h);
  while (g.columns > kMaxDrawnColumns && g.points != nullptr) {
    // Every second column is kept and the last one is added by itself, so the border does not
    // move: 9 columns become 5, taken from 0, 2, 4, 6 and 8; 10 become 6, from 0, 2, 4, 6, 8 and
    // 9.
    const int32_t columns = g.columns / 2 + 1;
    const MemHandle next = NewGridMesh(kMeshPoints, g.options, g.rows, columns);
    if (next == 0) {
      ResetErrorHandler(kErrTools);
      ResetErrorHandler(kErrMemory);
      if (current != 0) MemHandleRelease(current);
      return;
    }
    const GridView n = View(next);
    for (int32_t r = 0; r < g.rows; ++r) {
      for (int32_t c = 0; c < columns - 1; ++c)
        VectCopy(3, g.points + 3 * (int64_t{r} * g.columns + 2 * c), n.points + 3 * (int64_t{r} * columns + c));
      VectCopy(3, g.points + 3 * (int64_t{r} * g.columns + g.columns - 1),
               n.points + 3 * (int64_t{r} * columns + columns - 1));
    }
    std::memcpy(static_cast<uint8_t*>(MemHandleDref(next)) + kMeshOffBounds,
                static_cast<uint8_t*>(MemHandleDref(current != 0 ? current : *h)) + kMeshOffBounds, 48);
    // Only the results of earlier rounds are released here. The caller's record must last until
    // the whole reduction has succeeded.
    if (current != 0) MemHandleRelease(current);
    current = next;
    g = n;
  }
  if (current == 0) return;
  MemHandleRelease(*h);
  *h = current;
  GridComputeNormals(h);
}

// ---- Rows and columns ----

int32_t CPolyMesh::InsertControlPoint(int32_t hitIndex, double u, double v, const double*, int32_t* index) {
  if (hitIndex != -1) {
    if (index != nullptr) *index = -1;
    return 0;
  }
  return InsertControlPoint(u, v, index);
}

// Adds a row, a column or both through the parameter place and selects the vertex there. The
// surface keeps its shape along the old cell lines, since new points are interpolated between
// neighbours. If the place already is a vertex, nothing is added: the vertex is selected, index
// stays -1 and the result is still 1.
int32_t CPolyMesh::InsertControlPoint(double u, double v, int32_t* index) {
  if (index != nullptr) *index = -1;
  if (ErrAnyPending() || grid == 0 || !std::isfinite(u) || !std::isfinite(v)) return 0;
  const GridView g = View(grid);
  if (g.points == nullptr || g.rows < 2 || g.columns < 2) return 0;
  // Which cell line (segment s, local t) the parameter falls on.
  auto split = [](double p, int32_t count, int32_t* segment, double* t) {
    const int32_t segments = count - 1;
    const double x = std::clamp(p, 0.0, 1.0) * segments;
    int32_t s = static_cast<int32_t>(std::floor(x));
    // At p = 1 the floor gives one segment too many. With 4 rows, x = 3 becomes segment 2 with t =
    // 1, which names the last row.
    if (s >= segments) s = segments - 1;
    *segment = s;
    *t = x - s;
    // Values within rounding of a line count as lying on it, so no row or column is added almost
    // on top of an existing one.
    if (std::fabs(*t) < 1e-9) *t = 0.0;
    if (std::fabs(*t - 1.0) < 1e-9) *t = 1.0;
  };
  int32_t rs = 0, cs = 0;
  double rt = 0, ct = 0;
  split(u, g.rows, &rs, &rt);
  split(v, g.columns, &cs, &ct);
  const bool newRow = rt > 0.0 && rt < 1.0, newColumn = ct > 0.0 && ct < 1.0;
  const int32_t rows = g.rows + (newRow ? 1 : 0), columns = g.columns + (newColumn ? 1 : 0);
  const MemHandle next = NewGridMesh(kMeshPoints, g.options, rows, columns);
  if (next == 0) return 0;
  const GridView n = View(next);
  // Old row r goes to r, or r + 1 past the new row; the same for columns.
  auto newRowOf = [&](int32_t r) { return newRow && r > rs ? r + 1 : r; };
  auto newColumnOf = [&](int32_t c) { return newColumn && c > cs ? c + 1 : c; };
  auto put = [&](int32_t r, int32_t c) { return n.points + 3 * (int64_t{r} * columns + c); };
  for (int32_t r = 0; r < g.rows; ++r)
    for (int32_t c = 0; c < g.columns; ++c)
      VectCopy(3, g.points + 3 * (int64_t{r} * g.columns + c), put(newRowOf(r), newColumnOf(c)));
  // With cs = 1 the old columns 1 and 2 now stand at 1 and 3, and the new column 2 is filled
  // between them.
  if (newColumn)
    for (int32_t r = 0; r < g.rows; ++r)
      VectIntrp(3, put(newRowOf(r), cs), put(newRowOf(r), cs + 2), ct, put(newRowOf(r), cs + 1));
  // The new column has to be complete by now, since the new row runs over its points too and fills
  // the crossing from them.
  if (newRow)
    for (int32_t c = 0; c < columns; ++c) VectIntrp(3, put(rs, c), put(rs + 2, c), rt, put(rs + 1, c));
  const int32_t row = newRow ? rs + 1 : (rt >= 1.0 ? rs + 1 : rs);
  const int32_t column = newColumn ? cs + 1 : (ct >= 1.0 ? cs + 1 : cs);
  SetObjOpen(1);
  SelectHandle(row * columns + column);
  if (index != nullptr && (newRow || newColumn)) *index = 2;
  MemHandleRelease(grid);
  grid = next;
  ComputeNormals();
  objFlags |= kObjChangedAndDirty;
  return 1;
}

// Removes the row and the column through the vertex, or whichever of them may go. In a 4 by 5
// grid, vertex 7 lies in row 1 and column 2; both are inner, and a 3 by 4 grid remains. At least
// two rows and two columns stay, and the beeper sounds when neither can go.
int32_t CPolyMesh::RemoveControlPoint(int32_t index) {
  const GridView g = View(grid);
  if (open == 0 || index < 0 || index >= g.Count() || g.columns <= 0) return 0;
  const int32_t r = index / g.columns, c = index % g.columns;
  bool columnGoes = g.columns > 2;
  if (columnGoes && (c == 0 || c == g.columns - 1)) columnGoes = (g.options & kGridRowsClosed) != 0;
  bool rowGoes = g.rows > 2;
  if (rowGoes && (r == 0 || r == g.rows - 1)) rowGoes = (g.options & kGridRowsOpen) != 0;
  if (!columnGoes && !rowGoes) {
    pBeeper(kBeepNoRemove);
    return 0;
  }
  void* rec = MemHandleDref(grid);
  int32_t options = g.options;
  if (columnGoes && (c == 0 || c == g.columns - 1)) options &= ~kGridSeamTwice;
  const int32_t rows = g.rows - (rowGoes ? 1 : 0), columns = g.columns - (columnGoes ? 1 : 0);
  // Compacts one array of `width` reals a vertex in place: front to back, so no
  // value is overwritten before it is read.
  auto compact = [&](const double* from, double* to, int32_t width) {
    int64_t out = 0;
    for (int32_t i = 0; i < g.rows; ++i) {
      if (rowGoes && i == r) continue;
      for (int32_t j = 0; j < g.columns; ++j) {
        if (columnGoes && j == c) continue;
        std::memmove(to + width * out, from + width * (int64_t{i} * g.columns + j), sizeof(double) * width);
        ++out;
      }
    }
  };
  // The new arrays follow one another as the smaller record packs them.
  double* base = reinterpret_cast<double*>(static_cast<uint8_t*>(rec) + kMeshHeaderSize);
  const int64_t keep = int64_t{rows} * columns;
  // The arrays must move in stored order. Going from 20 to 12 vertices, the normals move from real
  // 60 to real 36, where points still stood before they were compacted.
  double* at = base;
  if (g.points != nullptr) {
    compact(g.points, at, 3);
    at += 3 * keep;
  }
  if (g.normals != nullptr) {
    compact(g.normals, at, 3);
    at += 3 * keep;
  }
  if (g.uv != nullptr) compact(g.uv, at, 2);
  // The record keeps its allocated size; from now on these counts tell where its arrays lie.
  RecordPut<int32_t>(rec, kMeshOffRows, rows);
  RecordPut<int32_t>(rec, kMeshOffColumns, columns);
  RecordPut<int32_t>(rec, kMeshOffOptions, options);
  objFlags |= kObjChangedAndDirty;
  ModelNotifyObjChanged(this);
  return 1;
}

// Interpolates along the columns on the two rows around the place and then between those two
// results. Parameters outside 0 to 1 are held to the border, and ones that are not finite count as
// 0.
void CPolyMesh::EvalPoint(double u, double v, double* out) {
  VectClear(3, out);
  const GridView g = View(grid);
  if (g.points == nullptr || g.rows < 1 || g.columns < 1) return;
  auto cell = [](double p, int32_t count, int32_t* i, double* t) {
    const int32_t segments = std::max(1, count - 1);
    // With 4 points and p = 0.5, x is 1.5, so the cell is 1 and t is 0.5. At p = 1 the cell is
    // held to 2 and t becomes 1.
    const double x = std::clamp(std::isfinite(p) ? p : 0.0, 0.0, 1.0) * segments;
    *i = std::min(static_cast<int32_t>(x), segments - 1);
    *t = x - *i;
  };
  int32_t r = 0, c = 0;
  double tr = 0, tc = 0;
  cell(u, g.rows, &r, &tr);
  cell(v, g.columns, &c, &tc);
  auto at = [&](int32_t row, int32_t column) {
    // A grid with a single row or column has no second line to interpolate to, so the same one is
    // used twice.
    row = std::min(row, g.rows - 1);
    column = std::min(column, g.columns - 1);
    return g.points + 3 * (int64_t{row} * g.columns + column);
  };
  double a[3], b[3];
  VectIntrp(3, at(r, c), at(r, c + 1), tc, a);
  VectIntrp(3, at(r + 1, c), at(r + 1, c + 1), tc, b);
  VectIntrp(3, a, b, tr, out);
}
