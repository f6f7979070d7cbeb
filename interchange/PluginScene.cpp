/*
 * Carries scenes both ways between a plug-in's sink calls and the document's objects. Inward,
 * BeginScene starts a tree of nodes, BeginGroup and EndGroup move the current node down and up,
 * geometry calls collect memory handles on it, and EndGroup makes one object of them; EndScene
 * hangs the objects under their parents. Materials, lights and cameras go into the document at
 * once. The slots share one global state, so one scene can be read at a time. Outward,
 * SendObjectGeometry finds an object's type and calls the matching slots of the given sink.
 */
#include "interchange/PluginScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "curves/CArc.h"
#include "curves/CBezier.h"
#include "curves/CPoints.h"
#include "curves/CPolygon.h"
#include "curves/CRect.h"
#include "curves/CurveData.h"
#include "model/views/CGLight.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/views/CGView.h"
#include "model/document/ModelMembers.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/TextureMaps.h"
#include "render/CatalogManager.h"
#include "render/RenderEntry.h"
#include "render/SceneExport.h"
#include "render/plugin/RuvHostClasses.h"
#include "surfaces/implicit/CImplicitSurf.h"
#include "surfaces/particles/CParticleSys.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/CSurface.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/patches/PatchShaping.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "script/DictionaryAccess.h"

namespace {

// The first half of the two-part keys used here for shader classes and their attributes; the
// second half is the id.
constexpr int32_t kSinkShaderKind = 21;
constexpr int32_t kSinkNameSize = 63;
// Geometry kinds of a node's list.
constexpr int32_t kGeometryGrid = 0;
constexpr int32_t kGeometryPatch = 1;
constexpr int32_t kGeometryMesh = 3;

// A geometry block owned by its node until an object takes it over. The kind also decides how it
// is freed: patches go through ReleasePatchGrid, the others through MemHandleRelease.
struct ImportGeometry {
  int32_t kind;
  MemHandle handle;
};

// One group of the scene being read. It owns its children and its geometry handles; parent and
// object are plain pointers. An object belongs to the node only until it is attached to a parent
// in the document.
struct ImportNode {
  std::string name;
  double matrix[16] = {};
  const void* materialKey = nullptr;
  // Bits 0 and 1 hold the two render flags, bits 16 and 17 the start and end caps, for arguments
  // of 0 or 1.
  int32_t flags = 0;
  ImportNode* parent = nullptr;
  std::vector<std::unique_ptr<ImportNode>> children;
  CGObj* object = nullptr;
  bool isRoot = false;
  std::vector<ImportGeometry> geometry;
  // The handles still listed here never became part of an object: the builders empty the list
  // before they hand a handle on, so nothing is freed twice.
  ~ImportNode() {
    for (const ImportGeometry& g : geometry) {
      if (g.kind == kGeometryPatch) {
        ReleasePatchGrid(g.handle);
      } else {
        MemHandleRelease(g.handle);
      }
    }
    // An import that stopped before its end keeps none of the objects it made.
    if (!isRoot && object != nullptr && object->parent == nullptr) object->Delete();
  }
};

// The scene being read. current points into the tree that root owns, so the two are reset together
// by assigning a new state. That assignment also runs the node destructors, which free leftover
// handles and delete objects not yet attached. Keys are the plug-in's own pointers and are only
// compared here.
struct ImportState {
  std::unique_ptr<ImportNode> root;
  ImportNode* current = nullptr;
  std::vector<std::pair<const void*, CGMaterial*>> materials;
  std::vector<std::pair<const void*, CGLight*>> lights;
  std::vector<const void*> cameras;
  // The document the scene goes into, with its id: it may be closed under a scene a
  // plug-in never ended.
  CGModel* model = nullptr;
  ObjectId modelId = 0;
};
// Never destroyed: a plug-in that stops without ending its scene leaves nodes whose
// handles must not be freed after the memory manager has gone.
ImportState& gImport = *new ImportState;

RuvResult ImportNoCurrent() { return kRuvMissingObject; }

// A scene begun for another document than the current one, or for one that is gone,
// is forgotten (with the objects it made and never placed): nothing of it may reach
// the document of a later read.
void ImportForgetStaleScene() {
  if (gImport.root == nullptr && gImport.materials.empty() && gImport.lights.empty() && gImport.cameras.empty())
    return;
  // Both tests are needed: the scene's document must be the current one, and its registered id
  // must still hold, because a later document could lie at the address of a closed one.
  if (gImport.model != nullptr && gImport.model == GetCurrentModel() && ValidObjectRef(gImport.model, gImport.modelId))
    return;
  gImport = ImportState{};
}

// A sink made for a read starts with no scene of an earlier read.
void ImportForgetScene() { gImport = ImportState{}; }

// Each slot of the sink first forgets a stale scene.
template <auto Slot>
struct ImportFresh;
// Takes the argument types from the slot's own signature, so Call has the same signature and can
// stand in the sink table in the slot's place.
template <class... Args, RuvResult (*Slot)(void*, Args...)>
struct ImportFresh<Slot> {
  static RuvResult Call(void* self, Args... args) {
    ImportForgetStaleScene();
    const RuvResult r = Slot(self, args...);
    // Materials, lights and cameras may come before the scene begins: they are the
    // current document's.
    if (CGModel* model = GetCurrentModel(); gImport.model == nullptr && model != nullptr) {
      // Just an unset model is filled in, so a scene keeps the document it began with. The id
      // noted here is what ImportForgetStaleScene checks on the next call.
      gImport.model = model;
      gImport.modelId = RegisterObject(model);
    }
    return r;
  }
};

// ---- The sink's slots ----

RuvResult ImportBeginScene(void*) {
  // Beginning anew drops an earlier scene that was never ended, together with its unattached
  // objects and unused handles.
  gImport = ImportState{};
  CGModel* model = GetCurrentModel();
  if (model == nullptr) return kRuvOutOfMemory;
  gImport.model = model;
  gImport.modelId = RegisterObject(model);
  gImport.root = std::make_unique<ImportNode>();
  // The root node borrows the document's own object root. isRoot keeps the node destructor from
  // deleting it and ImportEndGroup from renaming or moving it.
  gImport.root->isRoot = true;
  gImport.root->object = model->GetObjectRoot();
  gImport.current = gImport.root.get();
  return 0;
}

RuvResult ImportBeginGroup(void*) {
  if (gImport.current == nullptr) return ImportNoCurrent();
  auto node = std::make_unique<ImportNode>();
  // Elements 0, 5, 10 and 15 are the diagonal, so a group that never gets a transform keeps the
  // identity matrix.
  for (int i = 0; i < 4; ++i) node->matrix[i * 5] = 1.0;
  node->parent = gImport.current;
  // The raw pointer is taken before the node moves into its parent's list. It stays good because
  // the list holds pointers: the node itself does not move when the list grows.
  gImport.current = node.get();
  node->parent->children.push_back(std::move(node));
  return 0;
}

RuvResult ImportSetName(void*, const char* name) {
  if (gImport.current == nullptr) return ImportNoCurrent();
  // Reads at most 63 characters, so a longer name is cut and a missing terminator does no harm
  // within that length. A null name clears the one set before.
  gImport.current->name = name != nullptr ? std::string(name, strnlen(name, kSinkNameSize)) : std::string();
  return 0;
}

RuvResult ImportSetTransform(void*, const double* matrix) {
  if (gImport.current == nullptr) return ImportNoCurrent();
  // A null matrix leaves the group's transform as it was; otherwise 16 doubles are read.
  if (matrix != nullptr) std::memcpy(gImport.current->matrix, matrix, sizeof gImport.current->matrix);
  return 0;
}

RuvResult ImportSetMaterialRef(void*, const void* key) {
  if (gImport.current == nullptr) return ImportNoCurrent();
  gImport.current->materialKey = key;
  return 0;
}

RuvResult ImportSetCaps(void*, int32_t start, int32_t end, void*, void*) {
  if (gImport.current == nullptr) return ImportNoCurrent();
  // Bits are only added, so a later call with zeros does not take a cap away. Two caps give
  // 0x30000. On the root node the bits wait for ImportEndScene, which applies them to the whole
  // scene. The two cap descriptions are not used.
  gImport.current->flags |= (start << 16) | (end << 17);
  return 0;
}

RuvResult ImportSetRenderFlags(void*, int32_t first, int32_t second) {
  if (gImport.current == nullptr) return ImportNoCurrent();
  gImport.current->flags |= first | (second << 1);
  return 0;
}

// Turns away NaN and infinity before they reach bounds or normals. An empty range passes.
bool ImportFiniteAll(const double* values, int64_t count) {
  for (int64_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

// Copies the plug-in's arrays into a grid record of the program's own, so the description needs to
// live only for the length of the call.
RuvResult ImportAddPointGrid(void*, const void* desc) {
  if (desc == nullptr || gImport.current == nullptr) return kRuvMissingObject;
  const auto& d = *static_cast<const PointGridDesc*>(desc);
  const int32_t columns = d.columns, rows = d.rows;
  const double *points = d.points, *uv = d.uv, *normals = d.normals;
  // Grid counts are kept as 16-bit values.
  if (columns <= 0 || rows <= 0 || columns > 0x7FFF || rows > 0x7FFF || points == nullptr) return kRuvMissingObject;
  // 64 bits are needed: with both counts at 32767 the grid has 1073676289 points, and three
  // coordinates each make 3221028867 values, beyond a 32-bit int.
  const int64_t n = int64_t{columns} * rows;
  if (!ImportFiniteAll(points, n * 3)) return kRuvMissingObject;
  // Parameters and normals are optional. A flag is set just for the arrays that were sent, and the
  // copies below are skipped where the record has no such array.
  const int32_t flags = kMeshPoints | (uv != nullptr ? kMeshParams : 0) | (normals != nullptr ? kMeshNormals : 0);
  const MemHandle grid = NewGridMesh(flags, 0, rows, columns);
  if (grid == 0) return kRuvOutOfMemory;
  void* record = MemHandleDref(grid);
  double *p = nullptr, *nn = nullptr, *params = nullptr;
  GetGridMeshArrays(record, &p, &nn, &params, nullptr);
  std::memcpy(p, points, static_cast<size_t>(n) * 3 * sizeof(double));
  if (nn != nullptr) std::memcpy(nn, normals, static_cast<size_t>(n) * 3 * sizeof(double));
  if (params != nullptr) std::memcpy(params, uv, static_cast<size_t>(n) * 2 * sizeof(double));
  UpdateGridMeshBounds(record);
  gImport.current->geometry.push_back({kGeometryGrid, grid});
  return 0;
}

// Like ImportAddPointGrid, but the faces come as one list of vertex numbers in which kFaceListEnd
// closes a face. The list is checked in full before anything is allocated.
RuvResult ImportAddPolygonMesh(void*, const void* desc) {
  if (desc == nullptr || gImport.current == nullptr) return kRuvMissingObject;
  const auto& d = *static_cast<const PolyMeshDesc*>(desc);
  const int32_t vertices = d.vertices, length = d.faceLength;
  const double *points = d.points, *uv = d.uv, *normals = d.normals;
  const int32_t* faces = d.faces;
  // INT32_MAX is refused because one more entry is allocated for the closing marker, and length +
  // 1 would overflow.
  if (vertices <= 0 || length <= 0 || points == nullptr || faces == nullptr || length == INT32_MAX)
    return kRuvMissingObject;
  // A face list that names a vertex the mesh lacks is refused.
  for (int32_t i = 0; i < length; ++i)
    if (faces[i] < kFaceListEnd || faces[i] >= vertices) return kRuvMissingObject;
  if (!ImportFiniteAll(points, int64_t{vertices} * 3)) return kRuvMissingObject;
  const int32_t flags = kMeshPoints | (uv != nullptr ? kMeshParams : 0) | (normals != nullptr ? kMeshNormals : 0);
  const MemHandle mesh = NewPolyMesh(flags, vertices, length + 1);
  if (mesh == 0) return kRuvOutOfMemory;
  void* record = MemHandleDref(mesh);
  double *p = nullptr, *nn = nullptr, *params = nullptr;
  int32_t* list = nullptr;
  GetMeshArrays(record, &p, &nn, &params, &list, nullptr);
  const auto n = static_cast<size_t>(vertices);
  std::memcpy(p, points, n * 3 * sizeof(double));
  if (nn != nullptr) std::memcpy(nn, normals, n * 3 * sizeof(double));
  if (params != nullptr) std::memcpy(params, uv, n * 2 * sizeof(double));
  std::memcpy(list, faces, static_cast<size_t>(length) * sizeof(int32_t));
  // The marker is added even when the plug-in's list already ends in one. Sending a list out again
  // strips the trailing markers, so they do not pile up there.
  list[length] = kFaceListEnd;
  UpdateMeshBounds(record);
  gImport.current->geometry.push_back({kGeometryMesh, mesh});
  return 0;
}

// One row of cubic-or-less Bezier spans raised by one degree: each span of degree d
// becomes d + 2 points, Q(i) = i/(d+1) P(i-1) + (1 - i/(d+1)) P(i).
std::vector<double> ImportRaiseSpans(const std::vector<double>& in, int32_t count, int32_t degree) {
  // Neighbouring spans share a point: 5 points of degree 2 are 2 spans, and come out as 2 x 3 + 1
  // = 7 points of degree 3.
  const int32_t spans = (count - 1) / degree;
  std::vector<double> out;
  out.reserve(static_cast<size_t>(spans * (degree + 1) + 1) * 3);
  out.insert(out.end(), in.begin(), in.begin() + 3);
  for (int32_t s = 0; s < spans; ++s) {
    const double* p = in.data() + static_cast<size_t>(s) * degree * 3;
    for (int32_t i = 1; i <= degree + 1; ++i) {
      // A line P0, P1 of degree 1 becomes P0, the midpoint, P1. The last point of a span is copied
      // instead of blended: the joint stays exact, and p[i], which for the last span lies past the
      // end of the input, is not read.
      const double a = static_cast<double>(i) / (degree + 1);
      for (int k = 0; k < 3; ++k)
        out.push_back(i == degree + 1 ? p[degree * 3 + k] : a * p[(i - 1) * 3 + k] + (1.0 - a) * p[i * 3 + k]);
    }
  }
  return out;
}

// Rows (across) then columns (down) raised to cubic spans.
void ImportRaiseToCubic(std::vector<double>* points, int32_t* across, int32_t* down, int32_t* degreeAcross,
                        int32_t* degreeDown) {
  // Gathers column j of a row-major net into one run of points, so that ImportRaiseSpans serves
  // both directions.
  auto column = [](const std::vector<double>& p, int32_t width, int32_t height, int32_t j) {
    std::vector<double> c;
    for (int32_t i = 0; i < height; ++i) c.insert(c.end(), &p[(static_cast<size_t>(i) * width + j) * 3], &p[(static_cast<size_t>(i) * width + j) * 3 + 3]);
    return c;
  };
  // Each pass raises the degree by one, so a row of 2 points at degree 1 goes to 3 and then 4
  // points. A direction that is already cubic is left untouched.
  while (*degreeAcross < 3) {
    std::vector<double> next;
    int32_t width = 0;
    for (int32_t i = 0; i < *down; ++i) {
      const std::vector<double> row(points->begin() + static_cast<ptrdiff_t>(i) * *across * 3,
                                    points->begin() + static_cast<ptrdiff_t>(i + 1) * *across * 3);
      const std::vector<double> raised = ImportRaiseSpans(row, *across, *degreeAcross);
      width = static_cast<int32_t>(raised.size() / 3);
      next.insert(next.end(), raised.begin(), raised.end());
    }
    *points = std::move(next);
    *across = width;
    ++*degreeAcross;
  }
  while (*degreeDown < 3) {
    // The new height is needed before the columns are raised, because they are written back into a
    // row-major net. For 3 rows of degree 1 it is 2 x 2 + 1 = 5, and the next pass makes it 4 / 2
    // x 3 + 1 = 7.
    const int32_t height = (*down - 1) / *degreeDown * (*degreeDown + 1) + 1;
    std::vector<double> next(static_cast<size_t>(height) * *across * 3);
    for (int32_t j = 0; j < *across; ++j) {
      const std::vector<double> raised = ImportRaiseSpans(column(*points, *across, *down, j), *down, *degreeDown);
      for (int32_t i = 0; i < height; ++i)
        std::memcpy(&next[(static_cast<size_t>(i) * *across + j) * 3], &raised[static_cast<size_t>(i) * 3], 3 * sizeof(double));
    }
    *points = std::move(next);
    *down = height;
    ++*degreeDown;
  }
}

// A bicubic record of `down` rows of `across` points; with `knots`, the corner
// parameters (patches across + 1 values, then patches down + 1) kept with it.
RuvResult ImportPushPatch(const std::vector<double>& points, int32_t across, int32_t down,
                          const std::vector<double>& knots) {
  // A record row runs across: rows count down, each of `across` points.
  const MemHandle grid = NewPatchGrid(3, 3, down, across, 0);
  // Answers -1 here, not kRuvOutOfMemory; ImportAddPrimitive and ImportAddBox translate this for
  // their own callers.
  if (grid == 0) return static_cast<RuvResult>(-1);
  void* g = MemHandleLock(grid);
  // The points go behind the header as one block, so the vector must hold exactly across x down x
  // 3 reals, row after row.
  std::memcpy(static_cast<char*>(g) + kPatchHeaderSize, points.data(), points.size() * sizeof(double));
  MemHandleUnlock(grid);
  if (!knots.empty()) {
    // The record keeps its down parameters first.
    const size_t alongAcross = static_cast<size_t>((across - 1) / 3 + 1);
    // Corner parameters are an extra: when their block cannot be allocated, the patch is kept
    // without them.
    const MemHandle block = MemNewHandle(static_cast<int32_t>(knots.size() * sizeof(double)));
    if (block != 0) {
      auto* k = static_cast<double*>(MemHandleDref(block));
      // With 7 points across and 4 down, knots holds 3 across values and then 2 down values. The
      // block gets the down values at 0 and 1 and the across values at 2 to 4, the order in which
      // ImportSendPatchGrid reads them.
      std::copy(knots.begin() + static_cast<ptrdiff_t>(alongAcross), knots.end(), k);
      std::copy(knots.begin(), knots.begin() + static_cast<ptrdiff_t>(alongAcross),
                k + (knots.size() - alongAcross));
      // The grid is dereferenced afresh, because the lock behind g has ended and another block was
      // allocated since.
      RecordPut<uint32_t>(MemHandleDref(grid), kPatchOffKnots, block);
    }
  }
  gImport.current->geometry.push_back({kGeometryPatch, grid});
  return 0;
}

RuvResult ImportAddPatchGrid(void*, const void* desc) {
  if (desc == nullptr || gImport.current == nullptr) return kRuvMissingObject;
  const auto& d = *static_cast<const PatchGridDesc*>(desc);
  // Local copies, because raising the degree changes all four.
  int32_t across = d.across, down = d.down, degreeAcross = d.degreeAcross, degreeDown = d.degreeDown;
  // Whole spans of degree 1 to 3 each way.
  if (degreeAcross < 1 || degreeAcross > 3 || degreeDown < 1 || degreeDown > 3 || across < 2 || down < 2 ||
      across > 0x7FFF || down > 0x7FFF || (across - 1) % degreeAcross != 0 || (down - 1) % degreeDown != 0 ||
      d.points == nullptr)
    return kRuvMissingObject;
  const int64_t n = int64_t{across} * down;
  // The cap of 4194304 points is tested before the plug-in's array is read, and bounds both the
  // scan and the copies that follow.
  if (n > (1 << 22) || !ImportFiniteAll(d.points, n * 3)) return kRuvMissingObject;
  // Parameters at the span corners of a cubic grid: the pair of column j and row i
  // lies at across x i + 3 j.
  std::vector<double> knots;
  // Only a net that arrives cubic keeps its parameters. Raising a lower degree moves the points,
  // and the corner positions worked out here would no longer match.
  if (d.uv != nullptr && degreeAcross == 3 && degreeDown == 3) {
    const int32_t spansAcross = (across - 1) / 3, spansDown = (down - 1) / 3;
    for (int32_t j = 0; j <= spansAcross; ++j) knots.push_back(d.uv[(int64_t{3} * j) * 2]);
    // The across values come from the first row and the down values from the first column. With 7
    // points across, span row 1 begins at pair 21, so its down value is uv[43].
    for (int32_t i = 0; i <= spansDown; ++i) knots.push_back(d.uv[(int64_t{across} * 3 * i) * 2 + 1]);
    // Unusable parameters cost the patch just its parameters; the shape is still imported.
    if (!ImportFiniteAll(knots.data(), static_cast<int64_t>(knots.size()))) knots.clear();
  }
  std::vector<double> points(d.points, d.points + n * 3);
  ImportRaiseToCubic(&points, &across, &down, &degreeAcross, &degreeDown);
  // Checked a second time because raising adds points: 20001 points of degree 1 become 60001 cubic
  // ones, too many for the 16-bit counts of the record.
  if (across > 0x7FFF || down > 0x7FFF) return kRuvMissingObject;
  return ImportPushPatch(points, across, down, knots);
}

// ---- Primitives: bicubic nets about the y axis, scaled per axis ----

// Cubic spans of a quarter circle reach out this far along the tangents.
constexpr double kPrimitiveArcHandle = 0.55228474983079339840;

// A profile in the xy plane turned a full turn about the y axis: one row per profile
// point, 13 columns of four quarter-turn spans.
std::vector<double> ImportRevolveProfile(const std::vector<double>& profile) {
  static const double kRing[13][2] = {
      {1, 0}, {1, -kPrimitiveArcHandle}, {kPrimitiveArcHandle, -1}, {0, -1}, {-kPrimitiveArcHandle, -1},
      {-1, -kPrimitiveArcHandle}, {-1, 0}, {-1, kPrimitiveArcHandle}, {-kPrimitiveArcHandle, 1}, {0, 1},
      {kPrimitiveArcHandle, 1}, {1, kPrimitiveArcHandle}, {1, 0}};
  std::vector<double> out;
  // A profile point's x is its distance from the axis and its y the height; its z is ignored. A
  // point on the axis gives 13 equal points, which closes the shape there. The ring's last column
  // repeats the first, so the surface meets itself.
  for (size_t i = 0; i + 2 < profile.size(); i += 3) {
    for (const auto& c : kRing) {
      out.push_back(profile[i] * c[0]);
      out.push_back(profile[i + 1]);
      out.push_back(profile[i] * c[1]);
    }
  }
  return out;
}

// Straight cubic spans through the corners: each span gets points at its thirds.
std::vector<double> ImportStraightSpans(std::initializer_list<double> corners) {
  // The corners are a flat list of x, y, z. n corners give 3(n - 1) + 1 points: from (0, 0, 0) to
  // (1, 0, 0) the x values are 0, 1/3, 2/3 and 1.
  const std::vector<double> c(corners);
  std::vector<double> out(c.begin(), c.begin() + 3);
  for (size_t s = 3; s + 2 < c.size(); s += 3)
    for (int t = 1; t <= 3; ++t)
      for (int k = 0; k < 3; ++k) out.push_back(c[s - 3 + k] + (c[s + k] - c[s - 3 + k]) * t / 3.0);
  return out;
}

// The common end of the primitive calls: takes its own copy of a unit net, scales it in place and
// stores it as a patch without corner parameters. The scales need only be finite; zero and
// negative ones pass.
RuvResult ImportAddPrimitive(std::vector<double> points, int32_t across, double x, double y, double z) {
  if (gImport.current == nullptr) return ImportNoCurrent();
  const double scale[3] = {x, y, z};
  if (!ImportFiniteAll(scale, 3)) return kRuvMissingObject;
  for (size_t i = 0; i < points.size(); ++i) points[i] *= scale[i % 3];
  // The row count follows from the size: the sphere's 91 points in rows of 13 make 7 rows.
  const auto down = static_cast<int32_t>(points.size() / 3 / static_cast<size_t>(across));
  return ImportPushPatch(points, across, down, {}) == 0 ? 0 : kRuvOutOfMemory;
}

RuvResult ImportAddBox(void*, double x, double y, double z) {
  if (gImport.current == nullptr) return ImportNoCurrent();
  // The four walls round the y axis at thirds of each edge, from the bottom up.
  const double corners[5][2] = {{0.5, 0.5}, {0.5, -0.5}, {-0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}};
  // Four sides of three points plus the closing corner make 13 points, the same row length as a
  // turned profile. The four rows stand at heights -1/2, -1/6, 1/6 and 1/2.
  std::vector<double> ring;
  for (int side = 0; side < 4; ++side)
    for (int t = 0; t < 3; ++t) {
      ring.push_back(corners[side][0] + (corners[side + 1][0] - corners[side][0]) * t / 3.0);
      ring.push_back(corners[side][1] + (corners[side + 1][1] - corners[side][1]) * t / 3.0);
    }
  ring.push_back(corners[4][0]);
  ring.push_back(corners[4][1]);
  std::vector<double> points;
  for (int row = 0; row < 4; ++row)
    for (size_t c = 0; c < ring.size(); c += 2) {
      points.push_back(ring[c]);
      points.push_back(-0.5 + row / 3.0);
      points.push_back(ring[c + 1]);
    }
  const RuvResult r = ImportAddPrimitive(points, 13, x, y, z);
  // ImportAddPrimitive reports a failed allocation as kRuvOutOfMemory; the box answers -1 for that
  // case and passes other results on.
  if (r != 0) return r == kRuvOutOfMemory ? static_cast<RuvResult>(-1) : r;
  // Only the walls were made. Both cap bits are set so that ImportSurfaceFromGeometry has the
  // surface close its top and bottom. The turned primitives need no caps, as their profiles reach
  // the axis or run round a ring.
  gImport.current->flags |= 3 << 16;
  return 0;
}

RuvResult ImportAddSphere(void*, double x, double y, double z) {
  const double k = kPrimitiveArcHandle;
  // Half a unit circle from the bottom pole through (1, 0) to the top pole, as two quarter spans
  // of 7 points together.
  const std::vector<double> half{0, -1, 0, k, -1, 0, 1, -k, 0, 1, 0, 0, 1, k, 0, k, 1, 0, 0, 1, 0};
  return ImportAddPrimitive(ImportRevolveProfile(half), 13, x, y, z);
}

RuvResult ImportAddCone(void*, double height, double xRadius, double zRadius) {
  // The first span is the base, from the axis out to the rim, the second the slope up to the tip.
  // The profile runs from -1 to 1, hence the halved height: a height of 10 puts the cone between
  // -5 and 5.
  const std::vector<double> profile = ImportStraightSpans({0, -1, 0, 1, -1, 0, 0, 1, 0});
  return ImportAddPrimitive(ImportRevolveProfile(profile), 13, xRadius, height / 2, zRadius);
}

RuvResult ImportAddCylinder(void*, double a, double b, double c) {
  // Bottom, wall and top are three straight spans, 10 points in all. The first argument scales a
  // profile from -1 to 1, so a value of 5 makes a cylinder 10 high; the other two are its radii.
  const std::vector<double> profile = ImportStraightSpans({0, -1, 0, 1, -1, 0, 1, 1, 0, 0, 1, 0});
  return ImportAddPrimitive(ImportRevolveProfile(profile), 13, b, a, c);
}

RuvResult ImportAddTorus(void*, double a, double b, double c, double d) {
  // The tube size is worked out before the x scale is applied. For a = 2 and d = 0.1, s is 0.2,
  // the profile runs from x = 0.6 to 1, and scaling by a then takes the ring from 1.2 to 2.
  const double s = d * a;
  if (!std::isfinite(s)) return kRuvMissingObject;
  // The unit circle in the xy plane, shrunk to s and moved out to 1 - s.
  const double k = kPrimitiveArcHandle;
  const double circle[13][2] = {{1, 0},  {1, k},  {k, 1},  {0, 1},  {-k, 1}, {-1, k}, {-1, 0},
                                {-1, -k}, {-k, -1}, {0, -1}, {k, -1}, {1, -k}, {1, 0}};
  std::vector<double> profile;
  for (const auto& p : circle) {
    profile.push_back(p[0] * s + 1 - s);
    profile.push_back(p[1] * s);
    profile.push_back(0);
  }
  return ImportAddPrimitive(ImportRevolveProfile(profile), 13, a, b, c);
}

RuvResult ImportAddDisk(void*, double a, double b) {
  // A single span from the axis to the rim. The profile lies at height 0, so the y scale of 1 has
  // no effect.
  const std::vector<double> profile = ImportStraightSpans({0, 0, 0, 1, 0, 0});
  return ImportAddPrimitive(ImportRevolveProfile(profile), 13, a, 1, b);
}

// ---- Curves: made at once as the group's object ----

RuvResult ImportSetCurve(CGObj* curve) {
  // A group holds one object, so a second curve replaces the first, which is deleted while still
  // unattached. The callers have to test ImportHasGroup first, because current is used here
  // unchecked.
  if (gImport.current->object != nullptr && !gImport.current->isRoot && gImport.current->object->parent == nullptr)
    gImport.current->object->Delete();
  gImport.current->object = curve;
  return 0;
}

// The root does not count as a group: its object is the document's own root, which a curve must
// not replace.
bool ImportHasGroup() { return gImport.current != nullptr && !gImport.current->isRoot; }

RuvResult ImportAddNgon(void*, double radius, int32_t sides) {
  if (!ImportHasGroup()) return ImportNoCurrent();
  if (!std::isfinite(radius) || sides < kNgonMinSides || sides >= kNgonMaxSides) return kRuvMissingObject;
  auto* ngon = CObject::New<CNgon>();
  if (ngon == nullptr) return kRuvOutOfMemory;
  ngon->InitNgon(nullptr, sides);
  ngon->SetSides(sides);
  // The radius is given as the first corner, placed on the x axis.
  ngon->first[0] = radius;
  ngon->first[1] = 0.0;
  return ImportSetCurve(ngon);
}

RuvResult ImportAddRectangle(void*, const double* corners) {
  if (!ImportHasGroup()) return ImportNoCurrent();
  if (corners == nullptr || !ImportFiniteAll(corners, 4)) return kRuvMissingObject;
  auto* rect = CObject::New<CRectangle>();
  if (rect == nullptr) return kRuvOutOfMemory;
  static const double kOrigin[3] = {0, 0, 0}, kAcross[3] = {1, 0, 0}, kUp[3] = {0, 1, 0};
  // The size is the difference of the corners, so {1, 2, 4, 6} gives 3 by 4. The three vectors lay
  // the rectangle in the xy plane.
  rect->InitRect(nullptr, corners[2] - corners[0], corners[3] - corners[1], kOrigin, kAcross, kUp);
  return ImportSetCurve(rect);
}

// Shared by arcs and ellipses. A null start, as ellipses pass it, leaves the start angle that
// InitArc set.
RuvResult ImportMakeArc(double radiusA, double radiusB, const double* start, double sweep) {
  if (!ImportHasGroup()) return ImportNoCurrent();
  const double values[3] = {radiusA, radiusB, sweep};
  if (!ImportFiniteAll(values, 3) || (start != nullptr && !std::isfinite(*start))) return kRuvMissingObject;
  auto* arc = CObject::New<CArc>();
  if (arc == nullptr) return kRuvOutOfMemory;
  arc->InitArc(nullptr);
  if (radiusA == radiusB) {
    arc->SetRadius(radiusA);
  } else {
    arc->SetRadiusA(radiusA);
    arc->SetRadiusB(radiusB);
  }
  if (start != nullptr) arc->SetStartAngle(*start);
  arc->SetSweep(sweep);
  return ImportSetCurve(arc);
}

RuvResult ImportAddArc(void*, double radius, double start, double sweep) {
  return ImportMakeArc(radius, radius, &start, sweep);
}

RuvResult ImportAddEllipse(void*, const double* values) {
  if (values == nullptr) return kRuvMissingObject;
  // {6, 4, 0, 0} gives the radii 3 and 2; the third value is not read. The sweep is a full turn in
  // radians.
  return ImportMakeArc((values[3] + values[0]) / 2, (values[1] + values[3]) / 2, nullptr, 6.28318);
}

RuvResult ImportAddBezier(void*, const void* desc) {
  if (!ImportHasGroup()) return ImportNoCurrent();
  if (desc == nullptr) return kRuvMissingObject;
  const auto& d = *static_cast<const BezierDesc*>(desc);
  // Other kinds are answered as a success but make no curve, so a plug-in goes on with its scene.
  if (d.kind != 0) return 0;
  // Whole spans of three reals a point, at most cubic.
  if (d.degree < 1 || d.degree > kCurveMaxDegree || d.valuesPerPoint != 3 || d.count < 2 || d.count > 0x7FFF ||
      (d.count - 1) % d.degree != 0 || d.points == nullptr || !ImportFiniteAll(d.points, int64_t{d.count} * 3))
    return kRuvMissingObject;
  auto* curve = CObject::New<CBezier>();
  if (curve == nullptr) return kRuvOutOfMemory;
  curve->InitBezier(nullptr, d.valuesPerPoint, d.degree, d.count, 0);
  // InitBezier gives no result to test, so a missing data block is the sign that it failed. The
  // group does not hold the curve yet, and it has to be deleted here.
  if (curve->curveData == 0) {
    curve->Delete();
    return kRuvOutOfMemory;
  }
  std::memcpy(CurveData(MemHandleDref(curve->curveData)).Points(), d.points,
              static_cast<size_t>(d.count) * 3 * sizeof(double));
  const int32_t count = d.count;
  curve->SetPointCount(&count);
  return ImportSetCurve(curve);
}

// Point lists are not made into objects.
RuvResult ImportUnsupported(void*) { return kRuvOutOfMemory; }

// One or more patch grids: a patch surface of the first, the rest its further parts;
// point grids and face lists sent beside them are not kept (the surface facets again).
CGObj* ImportSurfaceFromGeometry(ImportNode* node) {
  // Needs at least one patch in the list, since the first one becomes the surface's main grid.
  // ImportObjectFromGeometry calls this only after finding one.
  std::vector<MemHandle> grids;
  for (const ImportGeometry& g : node->geometry) {
    if (g.kind == kGeometryPatch) {
      grids.push_back(g.handle);
    } else {
      MemHandleRelease(g.handle);
    }
  }
  // From here on the handles belong to this function or the surface. Left in the list, they would
  // be freed again by the node's destructor.
  node->geometry.clear();
  const void* first = MemHandleDref(grids.front());
  // Fewer than 4 rows or columns cannot hold one cubic span. Only the first grid is tested, and
  // when it fails all the grids are released.
  if (RecordGet<int16_t>(first, kPatchOffRows) < 4 || RecordGet<int16_t>(first, kPatchOffColumns) < 4) {
    for (MemHandle h : grids) ReleasePatchGrid(h);
    return nullptr;
  }
  for (MemHandle h : grids) FindPatchCreases(h);
  auto* surface = CObject::New<CPatchSurf>();
  surface->InitPatchSurf(nullptr, grids.front());
  for (size_t i = 1; i < grids.size(); ++i) surface->parts.push_back(PatchPart{grids[i], 0});
  // The surface has one flag for both ends, so either cap bit sets it.
  if ((node->flags & (3 << 16)) != 0) surface->surfaceFlags |= kPatchSurfCaps;
  return surface;
}

// The node's geometry as one object: one vertex grid, or one face list.
CGObj* ImportObjectFromGeometry(ImportNode* node) {
  // Counts the kinds first, because the mix decides: any patch makes a patch surface, otherwise
  // there must be exactly one grid or one mesh.
  int32_t grids = 0, meshes = 0, others = 0;
  for (const ImportGeometry& g : node->geometry) {
    grids += g.kind == kGeometryGrid ? 1 : 0;
    meshes += g.kind == kGeometryMesh ? 1 : 0;
    others += g.kind != kGeometryGrid && g.kind != kGeometryMesh ? 1 : 0;
  }
  if (others != 0) {
    const bool patches = std::any_of(node->geometry.begin(), node->geometry.end(),
                                     [](const ImportGeometry& g) { return g.kind == kGeometryPatch; });
    return patches ? ImportSurfaceFromGeometry(node) : nullptr;
  }
  // With none there is nothing to build, and with several no single object could hold them. The
  // handles stay in the list, and the node's destructor frees them.
  if (grids + meshes != 1) return nullptr;
  const ImportGeometry taken = node->geometry.front();
  node->geometry.clear();
  if (taken.kind == kGeometryGrid) {
    auto* mesh = CObject::New<CPolyMesh>();
    mesh->InitGeoObj(nullptr);
    void* record = MemHandleDref(taken.handle);
    int32_t options = 0;
    std::memcpy(&options, static_cast<char*>(record) + kMeshOffOptions, sizeof options);
    options |= ((node->flags >> 16) & 1 ? kGridStartCap : 0) | ((node->flags >> 17) & 1 ? kGridEndCap : 0);
    std::memcpy(static_cast<char*>(record) + kMeshOffOptions, &options, sizeof options);
    // Read before the grid is handed over. Normals the plug-in sent are kept; they are computed
    // only when it sent none.
    const bool normals = (GetMeshFlags(record) & kMeshNormals) != 0;
    mesh->AttachGrid(taken.handle);
    if (!normals) mesh->ComputeNormals();
    return mesh;
  }
  auto* list = CObject::New<CPolyList>();
  list->InitGeoObj(nullptr);
  const bool normals = (GetMeshFlags(MemHandleDref(taken.handle)) & kMeshNormals) != 0;
  list->AttachMesh(taken.handle);
  if (!normals) list->ComputeNormals();
  return list;
}

RuvResult ImportEndGroup(void*, const int32_t* colour) {
  ImportNode* node = gImport.current;
  if (node == nullptr) return ImportNoCurrent();
  // A curve or camera point already stored as the group's object takes precedence; geometry
  // collected beside it is then not used and is freed with the node.
  if (node->object == nullptr) node->object = ImportObjectFromGeometry(node);
  if (node->object != nullptr && !node->isRoot) {
    if (!node->name.empty()) node->object->SetName(node->name.c_str());
    // In spite of its const type this argument is written to: the caller gets back the number of
    // the object made for the group.
    if (colour != nullptr) std::memcpy(const_cast<int32_t*>(colour), &node->object->objNumber, sizeof(int32_t));
    std::memcpy(node->object->localMatrix, node->matrix, sizeof node->matrix);
  }
  // Only the root has no parent. An EndGroup without its BeginGroup therefore leaves the root
  // current, and answers kRuvOutOfMemory when the document has a root object.
  if (node->parent == nullptr) return node->object != nullptr ? kRuvOutOfMemory : 0;
  gImport.current = node->parent;
  return 0;
}

// The first entry wins when a key was defined twice. An unknown key gives null, which the caller
// passes on as the object's material.
CGMaterial* ImportMaterialOfKey(const void* key) {
  for (const auto& [k, material] : gImport.materials)
    if (k == key) return material;
  return nullptr;
}

// Depth first: each made object goes under its parent node's object, last.
void ImportAttachImported(ImportNode* node) {
  // Children keep the order in which the plug-in sent them. Each object is attached before its own
  // children are visited, so the tree grows into the document from the top.
  for (const std::unique_ptr<ImportNode>& child : node->children) {
    if (child->object != nullptr && node->object != nullptr) {
      if (child->materialKey != nullptr) child->object->SetMaterial(ImportMaterialOfKey(child->materialKey));
      // Once attached, the object has a parent, and that is what keeps the node's destructor from
      // deleting it.
      child->object->Attach(node->object, kAttachLast);
    } else if (child->object != nullptr && child->object->parent == nullptr) {
      // Nowhere to go: the object is not kept.
      child->object->Delete();
      // Cleared so that the destructor does not delete the object again, and so that the recursion
      // finds no parent object for the groups below.
      child->object = nullptr;
    }
    ImportAttachImported(child.get());
  }
}

// Caps set outside any group (on the node current at the end) hold for every object
// the import made: surfaces close their ends, vertex grids take the cap options.
void ImportApplySceneCaps(ImportNode* node, int32_t caps) {
  // Visits the whole tree. Bit 0 of caps is the start and bit 1 the end; options a grid already
  // has are kept, as bits are only added.
  for (const std::unique_ptr<ImportNode>& child : node->children) {
    if (child->object != nullptr) {
      if (auto* surface = dynamic_cast<CPatchSurf*>(child->object)) {
        surface->surfaceFlags |= kPatchSurfCaps;
      } else if (auto* mesh = dynamic_cast<CPolyMesh*>(child->object);
                 mesh != nullptr && mesh->grid != 0 && MemHandleValid(mesh->grid)) {
        char* record = static_cast<char*>(MemHandleDref(mesh->grid));
        int32_t options = 0;
        std::memcpy(&options, record + kMeshOffOptions, sizeof options);
        options |= ((caps & 1) != 0 ? kGridStartCap : 0) | ((caps & 2) != 0 ? kGridEndCap : 0);
        std::memcpy(record + kMeshOffOptions, &options, sizeof options);
      }
    }
    ImportApplySceneCaps(child.get(), caps);
  }
}

RuvResult ImportEndScene(void*) {
  if (gImport.root == nullptr) return ImportNoCurrent();
  if (gImport.current != nullptr) {
    // The root's flags are read when the groups were closed in pairs, as it is then current again.
    // 0x30000 gives 3, both caps.
    if (const int32_t caps = (gImport.current->flags >> 16) & 3; caps != 0) ImportApplySceneCaps(gImport.root.get(), caps);
  }
  // Attaching has to come before the reset: the reset destroys the nodes, and with them the
  // objects that still have no parent. The refresh follows once the document is complete.
  ImportAttachImported(gImport.root.get());
  gImport = ImportState{};
  if (CGModel* model = GetCurrentModel()) model->Refresh();
  return 0;
}

RuvResult ImportGetSceneOrder(void*, int32_t* order) {
  if (order == nullptr) return kRuvMissingObject;
  const int32_t mine[4] = {1, 3, 2, 4};
  std::memcpy(order, mine, sizeof mine);
  return 0;
}

// Colour-like values go to the shader as four reals, so the record's three are followed by a 0.
void ImportSetShaderValue(CGMaterial* target, int32_t id, const double* three) {
  const int32_t key[2] = {kSinkShaderKind, id};
  const double value[4] = {three[0], three[1], three[2], 0.0};
  target->SetAttribute(key, value, -1);
}

// A material's picture becomes a texture map of its own, named "Texture #" and a
// number below 9999, which the material's shader names.
void ImportMaterialPicture(CGMaterial* material, const TextureImage& image) {
  constexpr int32_t kLargest = 4096;
  if (image.width <= 0 || image.height <= 0 || image.width > kLargest || image.height > kLargest ||
      image.pixels == nullptr)
    return;
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  // A 40-byte header and 4 bytes a pixel. At the largest size, 4096 by 4096, that is 67108904
  // bytes, so the cast to 32 bits cannot overflow.
  const MemHandle dib = MemNewHandle(static_cast<int32_t>(40 + count * 4));
  if (dib == 0) return;
  auto* bytes = static_cast<uint8_t*>(MemHandleDref(dib));
  // The header is cleared first, so the fields not set below stay 0, which marks an uncompressed
  // bitmap. The positive height written next means rows from the bottom up.
  std::memset(bytes, 0, 40);
  const int32_t header[3] = {40, image.width, image.height};
  const int16_t planes[2] = {1, 32};
  std::memcpy(bytes, header, sizeof header);
  std::memcpy(bytes + 12, planes, sizeof planes);
  // Rows bottom-up, the picture's first row (v = 0) at the bottom; blue, green, red, alpha.
  for (size_t i = 0; i < count; ++i) {
    // The source has red first, the bitmap blue first, so bytes 0 and 2 change places.
    const uint8_t* in = image.pixels + i * 4;
    uint8_t* out = bytes + 40 + i * 4;
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    out[3] = in[3];
  }
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  char name[32];
  // The seed is the second: a name another picture or a file already holds is passed
  // over for the next free one, so that no material loses its picture to this one.
  int32_t number = std::rand() % 9999;
  // Tries each number once at most, going from 9998 on to 0.
  for (int32_t tries = 0; tries < 9999; ++tries, number = (number + 1) % 9999) {
    std::snprintf(name, sizeof name, "Texture #%d", number);
    std::string path;
    MemHandle held = 0;
    // A name counts as free when it binds to no map, or when its map has neither a held picture
    // nor a path.
    const int32_t map = BindTextureMap(name);
    if (map == 0 || (GetTextureMapInfo(map, nullptr, &path, &held) != 0 && held == 0 && path.empty())) break;
  }
  // A non-zero answer is a failure: the bitmap is still owned here and is released, and the
  // material stays without a picture.
  if (PicHandleToMap(dib, name) != 0) {
    MemHandleRelease(dib);
    return;
  }
  if (RenderCatalog* renderer = GetCurrentRenderer()) renderer->AddTextureName(name);
  BindTextureMap(name);
  char field[32];
  PutBitmapFieldName(field, sizeof field, name);
  const int32_t mapKey[2] = {kSinkShaderKind, 0x7001000E};
  material->SetAttribute(mapKey, field, -1);
  const int32_t sidedKey[2] = {kSinkShaderKind, 0x7001000D};
  const int32_t on = 1;
  material->SetAttribute(sidedKey, &on, -1);
}

RuvResult ImportDefineMaterial(void*, const char* name, const void* record, const void* key) {
  CGModel* model = GetCurrentModel();
  if (record == nullptr || model == nullptr || model->materialGroup == nullptr) return kRuvMissingObject;
  auto* material = dynamic_cast<CGMaterial*>(model->materialGroup->NewChild(kTagMaterial, kAttachLast));
  if (material == nullptr) return kRuvOutOfMemory;
  // The material's shader is a copy of the catalog's surface class.
  const int32_t surfaceClass[2] = {kSinkShaderKind, 0x70010000};
  // A clone, so that the values set below change this material alone and not the catalog's entry.
  if (RenderEntry* source = CatalogFindShader(surfaceClass); source != nullptr && material->shader != nullptr)
    if (CObject* copy = source->Clone()) material->shader->SetPluginEntry(copy);
  if (name != nullptr && name[0] != 0) material->SetCaption(name);
  double values[3];
  // The record is raw memory read at fixed byte offsets: three doubles each at 8, 104, 136 and 40.
  // memcpy makes no demand on its alignment.
  std::memcpy(values, static_cast<const char*>(record) + 8, sizeof values);
  ImportSetShaderValue(material, 0x70010007, values);
  std::memcpy(values, static_cast<const char*>(record) + 104, sizeof values);
  ImportSetShaderValue(material, 0x70010003, values);
  std::memcpy(values, static_cast<const char*>(record) + 136, sizeof values);
  // Zero and negative values are raised to 0.01 before they reach the shader; larger ones pass
  // unchanged.
  for (double& v : values) v = std::max(v, 0.01);
  ImportSetShaderValue(material, 0x70010004, values);
  std::memcpy(values, static_cast<const char*>(record) + 40, sizeof values);
  ImportSetShaderValue(material, 0x70010009, values);
  const TextureImage* image = nullptr;
  std::memcpy(&image, static_cast<const char*>(record) + kSceneMaterialTextureAt, sizeof image);
  if (image != nullptr) ImportMaterialPicture(material, *image);
  // Remembered so that ImportAttachImported can turn the key a group was given into this material.
  // Groups may name the key before the material is defined, as it is looked up only at the end of
  // the scene.
  gImport.materials.emplace_back(key, material);
  return 0;
}

// The light's shader becomes a copy of the catalog's light class of the record's type
// (0 distant, 1 spot, 2 local, 3 ambient), and the record's values its parameters.
void ImportSetLightValues(CGLocLit* light, int32_t type, const char* bytes, const double* colour, double intensity) {
  // Works on the light's own shader. Whether the new class really took is judged afterwards by the
  // shader's entry id, not by the lookup having found something.
  ShaderEntry* shader = light->shader;
  if (shader == nullptr) return;
  static const int32_t kLightBases[4] = {kLightEntryDistant, kLightEntrySpot, kLightEntryLocal, kLightEntryAmbientId};
  const bool known = type >= 0 && type < 4;
  if (known) {
    const int32_t id[2] = {kSinkShaderKind, kLightBases[type]};
    if (RenderEntry* source = CatalogFindLight(id))
      if (CObject* copy = source->Clone()) shader->SetPluginEntry(copy);
  }
  // Without its class the light keeps its own shader, coloured the plain way.
  const bool typed = known && shader->entryId == kLightBases[type];
  const int32_t base = typed ? kLightBases[type] : shader->entryId;
  // An attribute's id is the class's base id plus a small offset, so the same record value can go
  // to different offsets from class to class.
  auto set = [shader, base](int32_t offset, const void* value) {
    const int32_t key[2] = {kSinkShaderKind, base + offset};
    shader->SetAttribute(key, value);
  };
  // Colour and intensity lie at offsets 1 and 2 for types 0 and 2 and for a light that kept its
  // own shader, at 3 and 4 for types 1 and 3.
  const bool firstKind = !typed || type == 0 || type == 2;
  set(firstKind ? 1 : 3, colour);
  set(firstKind ? 2 : 4, &intensity);
  if (!typed) return;
  // The values at 64 and 68 go as they lie; what they mean is the light class's own.
  if (type == 0) {
    set(4, bytes + 64);
    set(3, bytes + 68);
  } else if (type == 2) {
    set(12, bytes + 64);
    set(4, bytes + 68);
    // The falloff is the share of the spread outside the inner value: a spread of 40 with an inner
    // value of 30 gives 0.25. It is left alone when the spread is 0 or the quotient is not finite.
    const double spread = RecordGet<double>(bytes, 48), inner = RecordGet<double>(bytes, 56);
    set(19, &spread);
    if (spread != 0.0 && std::isfinite(inner / spread)) {
      const double falloff = 1.0 - inner / spread;
      set(6, &falloff);
    }
  } else {
    set(2, bytes + 64);
  }
}

RuvResult ImportAddLight(void*, const char* name, const void* record, const void* key) {
  CGModel* model = GetCurrentModel();
  if (record == nullptr || model == nullptr || model->lightGroup == nullptr) return kRuvMissingObject;
  auto* light = CObject::New<CGLocLit>();
  if (light == nullptr) return kRuvOutOfMemory;
  light->InitLight(reinterpret_cast<TNode*>(model->lightGroup));
  light->ResolveRefs();
  if (name != nullptr && name[0] != 0) light->SetCaption(name);
  const auto* bytes = static_cast<const char*>(record);
  double colour[3];
  std::memcpy(colour, bytes + 8, sizeof colour);
  if (!ImportFiniteAll(colour, 3)) colour[0] = colour[1] = colour[2] = 0.0;
  // The colour at full strength, the strength apart.
  const double largest = std::max({colour[0], colour[1], colour[2]});
  // A colour of {2, 1, 0.5} becomes {1, 0.5, 0.25} with an intensity of 2. For black the divisor
  // is 1, which avoids a division by zero, and the intensity is 0.
  const double divisor = largest > 0.0 ? largest : 1.0;
  const double intensity = std::max(largest, 0.0);
  const double scaled[4] = {colour[0] / divisor, colour[1] / divisor, colour[2] / divisor, 0.0};
  ImportSetLightValues(light, RecordGet<int32_t>(bytes, 4), bytes, scaled, intensity);
  float frame[12];
  std::memcpy(frame, bytes + 72, sizeof frame);
  double matrix[16] = {};
  // The record keeps four rows of three floats. The fourth column is filled in as 0, 0, 0, 1 to
  // make a full matrix, the fourth row holding the position.
  for (int row = 0; row < 4; ++row) {
    for (int k = 0; k < 3; ++k) matrix[row * 4 + k] = frame[row * 3 + k];
    matrix[row * 4 + 3] = row == 3 ? 1.0 : 0.0;
  }
  // The light's scene object stands where the light is: the object's place is what
  // the light follows.
  if (ImportFiniteAll(matrix, 16)) {
    // A frame with a value that is not finite is skipped as a whole, and the light stays where it
    // was created.
    if (CGObj* companion = light->LightObject()) companion->SetLocalMatrix(matrix);
    light->SetLightMatrix(matrix);
  }
  gImport.lights.emplace_back(key, light);
  return 0;
}

RuvResult ImportAddCamera(void*, const char* name, const void* record, const void* key) {
  CGModel* model = GetCurrentModel();
  if (record == nullptr || model == nullptr || model->viewGroup == nullptr) return kRuvMissingObject;
  double values[22];
  std::memcpy(values, record, sizeof values);
  // All 22 values are checked before the view is made, so a bad record leaves no half-filled view
  // in the document.
  if (!ImportFiniteAll(values, 22)) return kRuvMissingObject;
  auto* view = dynamic_cast<CGView*>(reinterpret_cast<Link*>(model->viewGroup)->NewChild(kTagView, kAttachLast));
  if (view == nullptr) return kRuvOutOfMemory;
  if (name != nullptr && name[0] != 0) view->SetCaption(name);
  std::memcpy(view->viewMatrix, values, sizeof view->viewMatrix);
  // A distance of exactly 0 stands for a view without an eye point: the projection is switched and
  // the eye distance gets a harmless 1. Other distances are turned into points, 72 to a unit.
  if (values[16] == 0.0) {
    view->projection = 1;
    view->eyeDistance = 1.0;
  } else {
    view->eyeDistance = values[16] * 72.0;
  }
  // Window right and bottom in points: twice the half sizes, whole points.
  const double right = std::clamp(values[19] * 144.0, -1.0e9, 1.0e9);
  // A half size of 2.5 gives 360. The clamp keeps the number inside the 32-bit range, outside
  // which the cast below would be undefined.
  const double bottom = std::clamp(values[20] * 144.0, -1.0e9, 1.0e9);
  view->viewRect[0] = 0;
  view->viewRect[1] = 0;
  view->viewRect[2] = static_cast<int32_t>(right);
  view->viewRect[3] = static_cast<int32_t>(bottom);
  // The view matrix was written directly, so the inverse kept beside it has to be brought up to
  // date.
  view->UpdateInverse();
  gImport.cameras.push_back(key);
  return 0;
}

// A camera object comes back as a point at the group's origin.
RuvResult ImportAddCameraPoint(void*, const void*) {
  if (!ImportHasGroup()) return ImportNoCurrent();
  auto* point = CObject::New<CPoints>();
  if (point == nullptr) return kRuvOutOfMemory;
  static const double kOrigin[3] = {0, 0, 0};
  point->InitPoint(nullptr, kOrigin);
  return ImportSetCurve(point);
}

RuvResult ImportQuiet(void*) { return 0; }
RuvResult ImportQuietValue(void*, intptr_t) { return 0; }

// Slots that use the shared scene state go through ImportFresh; those entered bare do not touch
// it. A new slot that reads or changes the state needs the wrapper too, or it could act on a scene
// of another document.
SceneSinkOps ImportSinkTable() {
  SceneSinkOps t{};
  // Slots 0 to 2 are the host object's own (the class table fills them).
  t.Reserved3 = ImportQuietValue;
  t.Reserved4 = ImportQuietValue;
  t.Busy = ImportQuiet;
  t.BeginScene = ImportFresh<ImportBeginScene>::Call;
  t.EndScene = ImportFresh<ImportEndScene>::Call;
  t.GetSceneOrder = ImportGetSceneOrder;
  t.BeginGroup = ImportFresh<ImportBeginGroup>::Call;
  t.EndGroup = ImportFresh<ImportEndGroup>::Call;
  t.SetName = ImportFresh<ImportSetName>::Call;
  t.SetTransform = ImportFresh<ImportSetTransform>::Call;
  t.SetMaterialRef = ImportFresh<ImportSetMaterialRef>::Call;
  t.SetCaps = ImportFresh<ImportSetCaps>::Call;
  t.SetRenderFlags = ImportFresh<ImportSetRenderFlags>::Call;
  t.SetAttribute = [](void*, int32_t, int32_t, const void*) -> RuvResult { return 0; };
  t.AddPointGrid = ImportFresh<ImportAddPointGrid>::Call;
  t.AddPolygonMesh = ImportFresh<ImportAddPolygonMesh>::Call;
  t.AddPatchGrid = ImportFresh<ImportAddPatchGrid>::Call;
  t.AddBox = ImportFresh<ImportAddBox>::Call;
  t.AddSphere = ImportFresh<ImportAddSphere>::Call;
  t.AddCone = ImportFresh<ImportAddCone>::Call;
  t.AddCylinder = ImportFresh<ImportAddCylinder>::Call;
  t.AddTorus = ImportFresh<ImportAddTorus>::Call;
  t.AddDisk = ImportFresh<ImportAddDisk>::Call;
  t.AddNgon = ImportFresh<ImportAddNgon>::Call;
  t.AddRectangle = ImportFresh<ImportAddRectangle>::Call;
  t.AddEllipse = ImportFresh<ImportAddEllipse>::Call;
  t.AddArc = ImportFresh<ImportAddArc>::Call;
  t.AddPolyline = [](void* s, const void*) { return ImportUnsupported(s); };
  t.AddBezier = ImportFresh<ImportAddBezier>::Call;
  t.DefineMaterial = ImportFresh<ImportDefineMaterial>::Call;
  t.AddLight = ImportFresh<ImportAddLight>::Call;
  t.AddCamera = ImportFresh<ImportAddCamera>::Call;
  t.AddCameraPoint = ImportFresh<ImportAddCameraPoint>::Call;
  t.Reserved36 = ImportQuietValue;
  t.Reserved37 = [](void*, intptr_t, intptr_t) -> RuvResult { return 0; };
  return t;
}

// ---- Geometry to an export sink ----

const SceneSinkOps* ImportExportSinkOps(void* sink) { return *static_cast<const SceneSinkOps* const*>(sink); }

// The sink gets pointers into a locked clone, so whatever it does with the arrays does not reach
// the model. They hold only during the call, and the clone is released whatever the sink answers.
// A sink's first field is the pointer to its table of slots.
int32_t ImportSendFaceList(MemHandle handle, void* sink) {
  const MemHandle copy = MemHandleClone(handle);
  if (copy == 0) return -1;
  void* record = MemHandleLock(copy);
  double *points = nullptr, *normals = nullptr, *params = nullptr;
  int32_t* faces = nullptr;
  GetMeshArrays(record, &points, &normals, &params, &faces, nullptr);
  int32_t length = MeshFaceListLength(record);
  // The trailing end marker is not counted.
  while (length > 0 && faces[length - 1] == kFaceListEnd) --length;
  const PolyMeshDesc desc{MeshVertexCount(record), points, length, faces, params, normals};
  const RuvResult r = ImportExportSinkOps(sink)->AddPolygonMesh(sink, &desc);
  MemHandleUnlock(copy);
  MemHandleRelease(copy);
  return r == 0 ? 0 : -1;
}

// Sends the grid first and its caps after it, as SetCaps belongs to the group that holds the grid.
// A refused grid skips the caps.
int32_t ImportSendGrid(CPolyMesh* mesh, void* sink) {
  const MemHandle copy = MemHandleClone(mesh->grid);
  if (copy == 0) return -1;
  void* record = MemHandleLock(copy);
  double *points = nullptr, *normals = nullptr, *params = nullptr;
  GetGridMeshArrays(record, &points, &normals, &params, nullptr);
  int32_t rows = 0, columns = 0, options = 0;
  std::memcpy(&rows, static_cast<char*>(record) + kMeshOffRows, sizeof rows);
  std::memcpy(&columns, static_cast<char*>(record) + kMeshOffColumns, sizeof columns);
  std::memcpy(&options, static_cast<char*>(record) + kMeshOffOptions, sizeof options);
  const PointGridDesc desc{columns, rows, points, params, normals};
  const SceneSinkOps* ops = ImportExportSinkOps(sink);
  RuvResult r = ops->AddPointGrid(sink, &desc);
  // The caps travel as the grid's two cap options; their facets are made again.
  if (r == 0)
    r = ops->SetCaps(sink, (options & kGridStartCap) != 0 ? 1 : 0, (options & kGridEndCap) != 0 ? 1 : 0, nullptr,
                     nullptr);
  MemHandleUnlock(copy);
  MemHandleRelease(copy);
  return r == 0 ? 0 : -1;
}

// A patch grid's control points as positions (weights divided out), row after row.
int32_t ImportSendPatchGrid(MemHandle grid, void* sink) {
  // A missing grid counts as nothing to send, not as a failure.
  const void* g = grid != 0 ? MemHandleDref(grid) : nullptr;
  if (g == nullptr) return 0;
  const int32_t rows = RecordGet<int16_t>(g, kPatchOffRows), columns = RecordGet<int16_t>(g, kPatchOffColumns);
  const int32_t values = RecordGet<int16_t>(g, kPatchOffValues);
  if (rows <= 0 || columns <= 0 || (values != 3 && values != 4)) return -1;
  std::vector<double> points(static_cast<size_t>(rows) * columns * 3);
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      double p[4] = {0, 0, 0, 1};
      std::memcpy(p, static_cast<const char*>(g) + PatchPointOffset(g, r, c), static_cast<size_t>(values) * 8);
      // The control point {4, 2, 6} with weight 2 goes out as {2, 1, 3}. A weight of 0 is treated
      // as 1 to avoid the division.
      const double w = values == 4 && p[3] != 0.0 ? p[3] : 1.0;
      for (int k = 0; k < 3; ++k) points[(static_cast<size_t>(r) * columns + c) * 3 + k] = p[k] / w;
    }
  }
  // The corner parameters of a cubic grid, when it keeps them: the pair of span
  // column j and span row i at columns x 3i + 3j; the other pairs stay 0.
  const int32_t degreeAcross = RecordGet<int16_t>(g, kPatchOffVStep), degreeDown = RecordGet<int16_t>(g, kPatchOffUStep);
  std::vector<double> uv;
  const MemHandle knots = RecordGet<uint32_t>(g, kPatchOffKnots);
  if (knots != 0 && degreeAcross == 3 && degreeDown == 3) {
    const int32_t spansDown = PatchCountU(g), spansAcross = PatchCountV(g);
    // One span down and two across need 2 + 3 = 5 values, 40 bytes. A smaller block is not read,
    // and the patch goes out without parameters.
    if (MemHandleSize(knots) >= (spansDown + spansAcross + 2) * 8) {
      const auto* knotDown = static_cast<const double*>(MemHandleDref(knots));
      const double* knotAcross = knotDown + spansDown + 1;
      uv.assign(static_cast<size_t>(rows) * columns * 2, 0.0);
      for (int32_t i = 0; i <= spansDown; ++i)
        for (int32_t j = 0; j <= spansAcross; ++j) {
          // In a net of 7 columns, span row 1 and span column 2 meet at point 21 + 6 = 27, so the
          // pair is uv[54] and uv[55]. ImportAddPatchGrid reads the same places.
          const size_t at = (static_cast<size_t>(columns) * 3 * i + 3 * static_cast<size_t>(j)) * 2;
          uv[at] = knotAcross[j];
          uv[at + 1] = knotDown[i];
        }
    }
  }
  // A row of the record runs across; the rows go down.
  const PatchGridDesc desc{columns, rows, degreeAcross, degreeDown, points.data(), uv.empty() ? nullptr : uv.data()};
  return ImportExportSinkOps(sink)->AddPatchGrid(sink, &desc) == 0 ? 0 : -1;
}

// The facets of one part of a patch surface. Caps are not sent here, because
// ImportSendPatchSurface sends them once for the whole surface.
int32_t ImportSendGridPoints(MemHandle grid, void* sink) {
  if (grid == 0) return 0;
  const MemHandle copy = MemHandleClone(grid);
  if (copy == 0) return -1;
  void* record = MemHandleLock(copy);
  double *points = nullptr, *normals = nullptr, *params = nullptr;
  GetGridMeshArrays(record, &points, &normals, &params, nullptr);
  int32_t rows = 0, columns = 0;
  std::memcpy(&rows, static_cast<char*>(record) + kMeshOffRows, sizeof rows);
  std::memcpy(&columns, static_cast<char*>(record) + kMeshOffColumns, sizeof columns);
  const PointGridDesc desc{columns, rows, points, params, normals};
  const RuvResult r = ImportExportSinkOps(sink)->AddPointGrid(sink, &desc);
  MemHandleUnlock(copy);
  MemHandleRelease(copy);
  return r == 0 ? 0 : -1;
}

// Unlike the other senders this makes no clone: the description points into the cap's own record
// and holds only while that mesh stays as it is.
PolyMeshDesc ImportCapDesc(MemHandle cap) {
  void* record = MemHandleDref(cap);
  double *points = nullptr, *normals = nullptr, *params = nullptr;
  int32_t* faces = nullptr;
  GetMeshArrays(record, &points, &normals, &params, &faces, nullptr);
  int32_t length = MeshFaceListLength(record);
  while (length > 0 && faces[length - 1] == kFaceListEnd) --length;
  return PolyMeshDesc{MeshVertexCount(record), points, length, faces, params, normals};
}

// Patch and generated surfaces: every part's control grid with its facet grid, then
// the caps of surfaces that close their ends.
int32_t ImportSendPatchSurface(CPatchSurf* surface, void* sink) {
  if (surface->controlGrid == 0) return 0;
  // The primitive the surface was made as, from the extents of its bounds.
  const int32_t kind = surface->primitiveKind;
  const bool primitive = kind == kPrimitiveSphere || kind == kPrimitiveCone || kind == kPrimitiveCube;
  if (primitive) {
    // The sizes sent are taken from the bounds, so these have to be current first.
    surface->UpdateBounds();
    const double dx = std::fabs(surface->bounds[3] - surface->bounds[0]);
    const double dy = std::fabs(surface->bounds[4] - surface->bounds[1]);
    const double dz = std::fabs(surface->bounds[5] - surface->bounds[2]);
    const SceneSinkOps* ops = ImportExportSinkOps(sink);
    // Sphere and cone take half extents as radii, box and cone height the full extent: for 4 units
    // in x the sphere gets 2 and the box 4. ImportAddBox and ImportAddCone read them the same way.
    const RuvResult r = kind == kPrimitiveSphere ? ops->AddSphere(sink, dx / 2, dy / 2, dz / 2)
                        : kind == kPrimitiveCone ? ops->AddCone(sink, dy, dx / 2, dz / 2)
                                                 : ops->AddBox(sink, dx, dy, dz);
    if (r != 0) return -1;
  }
  // The part meshes sent below exist only once the surface has been faceted; a rebuild that yields
  // none is a failure.
  if (surface->facetMesh == 0) {
    surface->Rebuild();
    if (surface->facetMesh == 0) return -1;
  }
  // The primitive stands for the surface's own control grids: a reader that took both
  // would make the surface twice over. Its facets still go along.
  for (int32_t part = 0; part < surface->PartCount(); ++part) {
    if (!primitive && ImportSendPatchGrid(surface->PartGrid(part), sink) != 0) return -1;
    if (ImportSendGridPoints(surface->PartMesh(part), sink) != 0) return -1;
  }
  MemHandle start = 0, end = 0;
  surface->GetCapMeshes(&start, &end);
  const SceneSinkOps* ops = ImportExportSinkOps(sink);
  // The surface's cap option decides; the cap facets go along when there are any.
  if ((surface->surfaceFlags & kPatchSurfCaps) == 0 && start == 0 && end == 0)
    return ops->SetCaps(sink, 0, 0, nullptr, nullptr) == 0 ? 0 : -1;
  PolyMeshDesc first{}, last{};
  if (start != 0) first = ImportCapDesc(start);
  if (end != 0) last = ImportCapDesc(end);
  // Both ends are announced as closed even when only one has facets; the missing one goes as null.
  // The descriptions live on this stack frame, for the length of the call.
  return ops->SetCaps(sink, 1, 1, start != 0 ? &first : nullptr, end != 0 ? &last : nullptr) == 0 ? 0 : -1;
}

// Curves that have a call of their own go as that call: polygons, rectangles, arcs
// (full ellipses as ellipses) and Bezier curves of three reals a point.
int32_t ImportSendCurve(CGObj* object, void* sink) {
  // An object of none of these types sends nothing and counts as a success.
  const SceneSinkOps* ops = ImportExportSinkOps(sink);
  RuvResult r = 0;
  if (auto* ngon = dynamic_cast<CNgon*>(object)) {
    r = ops->AddNgon(sink, ngon->GetRadius(), ngon->Sides());
  } else if (auto* rect = dynamic_cast<CRectangle*>(object)) {
    const double corners[4] = {rect->x0, rect->y1, rect->x1, rect->y0};
    r = ops->AddRectangle(sink, corners);
  } else if (auto* arc = dynamic_cast<CArc*>(object)) {
    const ArcGeometry& g = arc->geom;
    if (g.radiusA != g.radiusB) {
      // The host reads the radii as halves of the first and fourth and of the second
      // and fourth values.
      const double values[4] = {2 * g.radiusA, 2 * g.radiusB, 0.0, 0.0};
      // Radii 3 and 2 go out as {6, 4, 0, 0}, from which ImportAddEllipse works out 3 and 2 again.
      r = ops->AddEllipse(sink, values);
    } else {
      r = ops->AddArc(sink, g.radiusA, g.start, g.sweep);
    }
  } else if (auto* curve = dynamic_cast<CBezier*>(object)) {
    if (curve->curveData == 0) return 0;
    const MemHandle copy = MemHandleClone(curve->curveData);
    if (copy == 0) return -1;
    const CurveData data(MemHandleLock(copy));
    // The sink's description has no place for weights or a fourth value, so other curves are
    // passed over without an error.
    if (data.Dimension() == 3 && data.Rational() == 0) {
      const BezierDesc desc{0, data.Count(), 3, data.Degree(), data.Points()};
      r = ops->AddBezier(sink, &desc);
    }
    MemHandleUnlock(copy);
    MemHandleRelease(copy);
  }
  return r == 0 ? 0 : -1;
}

const SceneSinkOps kImportSinkOps = ImportSinkTable();

}  // namespace

const void* ImportSinkOps() { return &kImportSinkOps; }

// The type tests run in order and the first match wins; whatever is left goes to ImportSendCurve.
// 0 means sent or nothing to send, -1 that a copy failed or the sink refused.
int32_t SendObjectGeometry(CGObj* object, void* sink) {
  if (object == nullptr || sink == nullptr) return 0;
  if (auto* list = dynamic_cast<CPolyList*>(object)) return list->mesh != 0 ? ImportSendFaceList(list->mesh, sink) : 0;
  if (auto* mesh = dynamic_cast<CPolyMesh*>(object)) return mesh->grid != 0 ? ImportSendGrid(mesh, sink) : 0;
  if (auto* blob = dynamic_cast<CImplicitSurf*>(object)) return blob->mesh != 0 ? ImportSendFaceList(blob->mesh, sink) : 0;
  if (auto* system = dynamic_cast<CParticleSys*>(object)) {
    // The particles as they stand at the current time, one copy made for the sink.
    int32_t kind = 0;
    const auto copy = static_cast<MemHandle>(system->CopyEditMesh(&kind));
    if (copy == 0) return 0;
    const int32_t r = ImportSendFaceList(copy, sink);
    MemHandleRelease(copy);
    return r;
  }
  if (auto* surface = dynamic_cast<CPatchSurf*>(object)) return ImportSendPatchSurface(surface, sink);
  return ImportSendCurve(object, sink);
}

// Reads the services, changes its two fields and writes them back, so that what other modules
// installed there stays in place.
void InstallPluginScene() {
  HostClassServices host = GetHostClassServices();
  host.sceneSinkOps = &kImportSinkOps;
  host.sceneSinkStart = ImportForgetScene;
  SetHostClassServices(host);
  SetSceneGeometrySender(SendObjectGeometry);
}

// Clears just the two fields that InstallPluginScene set, and the geometry sender with them.
void RemovePluginScene() {
  HostClassServices host = GetHostClassServices();
  host.sceneSinkOps = nullptr;
  host.sceneSinkStart = nullptr;
  SetHostClassServices(host);
  SetSceneGeometrySender(nullptr);
}
