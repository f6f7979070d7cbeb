/*
 * Facets, draws, streams and evaluates a surface made of one or more patch grids, each paired with
 * a facet mesh. Part 0 is the base class's grid and mesh, and part i is parts[i - 1]. Facets are
 * made late: a set refacet flag or a missing first mesh makes UpdateBounds or DrawGeometry call
 * Rebuild, which cuts only around an edited point where it can and otherwise facets the parts
 * anew. Trimmed meshes, caps and texture coordinates are derived from those facets, so they are
 * brought up to date after them. A pending error stops the chain of work.
 */
#include "surfaces/patches/CPatchSurf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/LinkStream.h"
#include "curves/CCurve.h"
#include "model/document/CGModel.h"
#include "model/GeometryHelpers.h"
#include "model/objects/GeometryUtils.h"
#include "model/document/ModelDrawing.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "surfaces/patches/BezierPatch.h"
#include "surfaces/generated/CSweep.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/facets/FacetWords.h"
#include "surfaces/facets/ParamGrid.h"
#include "surfaces/facets/PatchTessellator.h"
#include "surfaces/TextureMapping.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/trims/TrimmedMeshes.h"

DDNode* CPatchSurf::classDictEntry = nullptr;
int32_t CPatchSurf::dictFieldCount = -1;

namespace {

// Parts a stream may name: a 16-bit count.
constexpr int32_t kMaxParts = 0x7fff;

// An empty record takes the place of a missing grid, because Read expects a grid and then a mesh
// for each part and would otherwise lose its place in the stream.
void WriteGridOrEmpty(MemHandle grid) {
  if (grid != 0) {
    WritePatchGrid(MemHandleLock(grid));
    MemHandleUnlock(grid);
  } else {
    WriteEmptyPatchGrid();
  }
}

void WriteMeshOrEmpty(MemHandle mesh) {
  if (mesh != 0) {
    WriteGridMesh(MemHandleLock(mesh));
    MemHandleUnlock(mesh);
  } else {
    WriteEmptyGridMesh();
  }
}

// The grid and mesh stream calls are judged by the pending errors. On reading, a 0 handle alone
// may just mean an empty record, so callers ask here to tell it from a failure.
bool StreamFailed() { return ErrGet(kErrStreamIO) != 0 || ErrGet(kErrMemory) != 0 || ErrGet(kErrTools) != 0; }

// The derivative along u (direction 0) or v of one patch at local (u, v).
void PatchDerivative(const PatchNet& source, double u, double v, int32_t direction, double* out) {
  PatchNet net = source;
  if (direction == 1) {
    // The same patch with u and v exchanged.
    net.m = source.n;
    net.n = source.m;
    // The new m and n must be set before this loop, since At() takes its row length from n. With m
    // = 3 and n = 2, source point (1, 2) at place 1 * 3 + 2 = 5 moves to (2, 1) at place 2 * 4 + 1
    // = 9.
    for (int32_t i = 0; i <= source.m; ++i)
      for (int32_t j = 0; j <= source.n; ++j) std::memcpy(net.At(j, i), source.At(i, j), sizeof(double) * net.k);
    std::swap(u, v);
  }
  // The patch is first reduced to its u curve at v. That curve's derivative is a Bezier curve one
  // degree lower, whose points are m times the differences of neighbours: cubic x values 0, 1, 2,
  // 3 give 3, 3, 3, a constant speed of 3. Degree 1 leaves a single point, which evaluates to
  // itself.
  double curve[8 * 4], point[4], hodograph[8 * 4], d[4];
  PatchCurveAtV(net, v, curve);
  EvalBezierPoints(curve, net.m, net.k, net.k, u, point);
  for (int32_t i = 0; i < net.m; ++i)
    for (int32_t k = 0; k < net.k; ++k) hodograph[i * net.k + k] = net.m * (curve[(i + 1) * net.k + k] - curve[i * net.k + k]);
  EvalBezierPoints(hodograph, net.m - 1, net.k, net.k, u, d);
  // The quotient rule turns the homogeneous derivative into that of the position. With X = 4, w =
  // 2, X' = 2 and w' = 1 the result is 2 / 2 - 4 * 1 / 4 = 0.
  if (net.k == 4 && point[3] != 0.0) {
    const double w = point[3];
    for (int k = 0; k < 3; ++k) out[k] = d[k] / w - point[k] * d[3] / (w * w);
  } else {
    for (int k = 0; k < 3; ++k) out[k] = d[k];
  }
}

}  // namespace

// Only settings are copied here. CopyGeometryInto fills in the grids, meshes and caps, because
// that step can fail and a constructor could not report it through a result.
CPatchSurf::CPatchSurf(const CPatchSurf& source)
    : CBezSurf(source), facetOptions(source.facetOptions), storedRefId(source.storedRefId) {
  facet[0] = source.facet[0];
  facet[1] = source.facet[1];
  facetTolerance[0] = source.facetTolerance[0];
  facetTolerance[1] = source.facetTolerance[1];
}

// Being a child of this surface is required but not enough. The owner is then matched by pointer,
// by reference id (this surface's own or the stored one, which Read and cloning set), and last by
// type: an owner with the same tag also counts.
bool CPatchSurf::OwnsChildCurve(const CCurve* curve) const {
  if (curve == nullptr || curve->parent != this) return false;
  if (curve->curveOwner == this) return true;
  const uint32_t named = curve->curveOwnerRef;
  if (named != 0 && (named == OwnRefId(this) || named == storedRefId)) return true;
  return curve->curveOwner != nullptr && curve->curveOwner->GetTag() == GetTag();
}

// The surface takes over the grid, which Delete later frees. The refacet flag is set from the
// start, so the first bounds update or drawing makes the facets. Without a current model the
// tolerances and subdivisions keep the values they had.
void CPatchSurf::InitPatchSurf(TNode* parent, MemHandle grid) {
  InitGeoObj(parent);
  surfaceFlags = kPatchSurfInitial | kPatchSurfRefacet;
  facetOptions = kPatchSurfDefaultOptions;
  if (const CGModel* m = GetCurrentModel()) {
    // Each facet level has its own bit in both pairs, indexed by level: byTolerance[1] == 0 sets
    // 0x40000, while surfNormals[0] != 0 sets 0x10000.
    constexpr int32_t kFixed[2] = {0x8000, 0x40000}, kNormals[2] = {0x10000, 0x80000};
    for (int level = 0; level < 2; ++level) {
      facetTolerance[level] = m->surfTolerance[level];
      facet[level].subdivU = m->surfSubdiv[level][0];
      facet[level].subdivV = m->surfSubdiv[level][1];
      if (m->byTolerance[level] == 0) surfaceFlags |= kFixed[level];
      if (m->surfNormals[level] != 0) surfaceFlags |= kNormals[level];
    }
  }
  controlGrid = grid;
  objFlags |= kObjChangedAndDirty;
}

// Everything this class adds goes before the base call, which releases the first grid and mesh.
// Clearing the part list keeps a repeated call from releasing the same handles again.
void CPatchSurf::Delete() {
  ReleaseTrimmedMeshes(this);
  ReleaseCapMeshes();
  for (PatchPart& p : parts) {
    ReleaseGridField(&p.grid);
    ReleaseMeshField(&p.mesh);
  }
  parts.clear();
  CBezSurf::Delete();
}

CObject* CPatchSurf::Clone() const {
  if (ErrAnyPending()) return nullptr;
  CPatchSurf* copy = CloneSurfaceAs(*this);
  if (copy == nullptr) return nullptr;
  // On failure CopyGeometryInto has already deleted the copy, so it must not be touched again
  // here.
  return CopyGeometryInto(copy) ? copy : nullptr;
}

bool CPatchSurf::CopyGeometryInto(CPatchSurf* copy) const {
  // The first failed clone turns ok false, and the later ones then return 0 without allocating.
  // One Delete at the end therefore frees whatever had been made up to that point.
  bool ok = true;
  auto cloneGrid = [&](MemHandle h) -> MemHandle {
    if (h == 0 || !ok) return 0;
    const MemHandle c = ClonePatchGrid(MemHandleDref(h));
    ok = ok && c != 0;
    return c;
  };
  auto cloneMesh = [&](MemHandle h) -> MemHandle {
    if (h == 0 || !ok) return 0;
    const MemHandle c = CloneGridMesh(MemHandleDref(h));
    ok = ok && c != 0;
    return c;
  };
  copy->controlGrid = cloneGrid(controlGrid);
  copy->facetMesh = cloneMesh(facetMesh);
  for (const PatchPart& p : parts) copy->parts.push_back(PatchPart{cloneGrid(p.grid), cloneMesh(p.mesh)});
  auto cloneCap = [&](MemHandle h) -> MemHandle {
    if (h == 0 || !ok) return 0;
    // A cap is copied as one flat block. Both handles are dereferenced only after the allocation,
    // so no address is held across it.
    const int32_t size = MemHandleSize(h);
    const MemHandle c = MemNewHandle(size);
    ok = ok && c != 0;
    if (c != 0) std::memcpy(MemHandleDref(c), MemHandleDref(h), static_cast<size_t>(size));
    return c;
  };
  copy->startCap = cloneCap(startCap);
  copy->endCap = cloneCap(endCap);
  // Curves that still name the source surface by reference id are then recognised by the copy in
  // OwnsChildCurve.
  copy->storedRefId = OwnRefId(this);
  if (!ok) {
    copy->Delete();
    PostSurfaceError(kSurfErrMemory);
  }
  return ok;
}

int32_t CPatchSurf::SetClassDictEntry(DDNode* entry) {
  classDictEntry = entry;
  return 1;
}

int32_t CPatchSurf::SetDictFieldCount(int32_t count) {
  dictFieldCount = count;
  return 1;
}

// Parts count from 1 in the vector's terms: part 2 is parts[1]. An index outside the range gives
// 0, the same as a part that has no grid.
MemHandle CPatchSurf::PartGrid(int32_t part) const {
  if (part == 0) return controlGrid;
  return part > 0 && part <= static_cast<int32_t>(parts.size()) ? parts[part - 1].grid : 0;
}

MemHandle CPatchSurf::PartMesh(int32_t part) const {
  if (part == 0) return facetMesh;
  return part > 0 && part <= static_cast<int32_t>(parts.size()) ? parts[part - 1].mesh : 0;
}

// ---- Stream record ----

int32_t CPatchSurf::Write(int32_t mode) {
  if (WriteSurfaceBase(mode) != 0) return 1;
  // The reference id the writer numbered: its part objects and trims name it.
  // A surface with no facets yet is faceted when next drawn whatever its flag says: the
  // flag goes out as a read leaves it, so the document saved again is the same.
  const int32_t flags = controlGrid == 0 || facetMesh == 0 ? surfaceFlags & ~kPatchSurfRefacet : surfaceFlags;
  // Read takes the third of these longs separately, since streams below a certain version do not
  // hold it.
  const int32_t head[3] = {static_cast<int32_t>(refId), flags, facetOptions};
  if (WriteLongs(head, 3) != 0) return 1;
  WriteGridOrEmpty(controlGrid);
  WriteMeshOrEmpty(facetMesh);
  const int32_t count = static_cast<int32_t>(parts.size());
  // The count may go out only if the first grid and mesh were written whole, as their writers'
  // outcome shows only in the pending errors.
  if (StreamFailed() || WriteLongs(&count, 1) != 0) return 1;
  for (const PatchPart& p : parts) {
    WriteGridOrEmpty(p.grid);
    WriteMeshOrEmpty(p.mesh);
  }
  // Both levels are written without a condition, tolerance first and then the two subdivisions.
  // Read follows the same order but skips a level its stream version lacks.
  for (int level = 0; level < 2; ++level) {
    const int32_t subdiv[2] = {facet[level].subdivU, facet[level].subdivV};
    if (WriteReals(&facetTolerance[level], 1) != 0 || WriteLongs(subdiv, 2) != 0) return 1;
  }
  return StreamFailed() ? 1 : 0;
}

int32_t CPatchSurf::Read(int32_t mode) {
  if (ReadSurfaceBase(mode) != 0) return 1;
  const int32_t version = GetCurrentStreamVersion();
  int32_t head[2];
  if (ReadLongs(head, 2) != 0) return 1;
  storedRefId = static_cast<uint32_t>(head[0]);
  surfaceFlags = head[1];
  if (version >= kPatchSurfOptionsFrom && ReadLongs(&facetOptions, 1) != 0) return 1;
  // Geometry the surface already holds is released before its handles are overwritten, or it would
  // be lost.
  ReleaseGridField(&controlGrid);
  ReleaseMeshField(&facetMesh);
  controlGrid = ReadPatchGrid();
  if (!StreamFailed()) facetMesh = ReadGridMesh();
  if (StreamFailed()) {
    ReleaseGridField(&controlGrid);
    ReleaseMeshField(&facetMesh);
    return 1;
  }
  // The 48 bytes are the six doubles of the box kept in the grid's header.
  if (controlGrid != 0) std::memcpy(bounds, static_cast<uint8_t*>(MemHandleDref(controlGrid)) + kPatchOffBounds, 48);
  // The flag is not needed in this case: UpdateBounds and DrawGeometry test for a missing grid or
  // mesh themselves.
  if (controlGrid == 0 || facetMesh == 0) {
    surfaceFlags &= ~kPatchSurfRefacet;
    objFlags |= kObjBoundsDirty;
  }
  int32_t count = 0;
  if (ReadLongs(&count, 1) != 0) return 1;
  // Only the low 16 bits count, read as signed: 0x00010002 gives 2 parts, while 0xffff gives -1
  // and is refused as bad data.
  count = static_cast<int16_t>(count & 0xffff);
  if (count < 0 || count > kMaxParts) {
    ErrRecord record;
    record.severity = kSevError;
    record.code = record.subcode = kStreamErrBadData;
    ErrSet(kErrStreamIO, &record);
    return 1;
  }
  for (int32_t i = 0; i < count; ++i) {
    PatchPart p;
    p.grid = ReadPatchGrid();
    if (!StreamFailed()) p.mesh = ReadGridMesh();
    // A half-read part is not in the list yet, so it is released here. Parts added earlier belong
    // to the surface and go with its Delete.
    if (StreamFailed()) {
      ReleaseGridField(&p.grid);
      ReleaseMeshField(&p.mesh);
      return 1;
    }
    // The flag is needed for these parts, because the drawing and bounds checks look only at the
    // first part's grid and mesh.
    if (p.grid == 0 || p.mesh == 0) surfaceFlags |= kPatchSurfRefacet;
    parts.push_back(p);
  }
  objFlags |= kObjChangedAndDirty;
  for (int level = 0; level < 2; ++level) {
    // A level the stream is too old to hold keeps its present settings.
    if (version < (level == 0 ? kPatchSurfFacetFrom : kPatchSurfFinalFacetFrom)) continue;
    int32_t subdiv[2];
    if (ReadReals(&facetTolerance[level], 1) != 0 || ReadLongs(subdiv, 2) != 0) return 1;
    // FacetOne's lower limit would not catch a NaN, since std::max(NaN, 1e-6) returns the NaN, and
    // an infinite tolerance would pass through as well.
    if (!std::isfinite(facetTolerance[level])) {
      ErrRecord record;
      record.severity = kSevError;
      record.code = record.subcode = kStreamErrBadData;
      ErrSet(kErrStreamIO, &record);
      return 1;
    }
    facet[level].subdivU = subdiv[0];
    facet[level].subdivV = subdiv[1];
  }
  return 0;
}

// ---- Facets ----

MemHandle CPatchSurf::FacetOne(MemHandle grid) {
  // Cuts one grid at the current facet level and returns the new mesh, which the caller then owns.
  // The lists made along with it stay with the grid instead, in its header.
  void* g = MemHandleLock(grid);
  if (g == nullptr) return 0;
  const int32_t level = CurrentFacetLevel();
  const FacetSettings& f = facet[level];
  MemHandle lists = 0, mesh = 0;
  if (UsesFixedSubdivisions() != 0) {
    // Clamping comes before the narrowing to 16 bits, so a huge or negative setting cannot wrap
    // into some other count.
    const int32_t cutsU = std::clamp(f.subdivU, 0, kMaxSubdivisions), cutsV = std::clamp(f.subdivV, 0, kMaxSubdivisions);
    mesh = TessellateFixed(g, static_cast<int16_t>(cutsU), static_cast<int16_t>(cutsV), &lists, facetOptions);
  } else {
    // The tolerance is a share of the surface's size, so a surface faceted at any
    // scale looks alike.
    double box[6];
    GridControlBounds(g, box);
    // The longest side of the box sets the scale: 200 by 50 by 0 with a tolerance of 0.001 cuts to
    // 0.2. The 1e-9 floor, with the 1e-6 one below, keeps the result above zero even when all
    // points coincide.
    const double size = std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2], 1e-9});
    const double cutTo = std::max(facetTolerance[level], 1e-6) * size;
    mesh = TessellateAdaptive(g, cutTo, &lists, facetOptions);
    // The tolerance is remembered for the first grid alone, the only one RefacetAroundEditedPoint
    // recuts. Zero means there is none to hold to and forces a full cut.
    if (grid == controlGrid) facetCutTo = mesh != 0 ? cutTo : 0.0;
  }
  if (grid == controlGrid && UsesFixedSubdivisions() != 0) facetCutTo = 0.0;
  // The new lists replace those of the previous cut, which are released first so that they are not
  // lost when the header field is overwritten.
  const MemHandle old = RecordGet<uint32_t>(g, kPatchOffTessLists);
  if (old != 0 && MemHandleValid(old)) MemHandleRelease(old);
  RecordPut<uint32_t>(g, kPatchOffTessLists, lists);
  MemHandleUnlock(grid);
  return mesh;
}

bool CPatchSurf::RefacetAroundEditedPoint() {
  // One point of the first grid moved since facets cut to a tolerance: only the
  // patches around it are cut again, held to the tolerance the rest was cut to
  // (never coarser than the setting asks now).
  if ((surfaceFlags & kPatchSurfEdited) == 0 || editedPoint < 0 || (editedPoint >> 16) != 0 || facetMesh == 0 ||
      facetCutTo <= 0.0 || UsesFixedSubdivisions() != 0)
    return false;
  void* g = MemHandleLock(controlGrid);
  double box[6];
  GridControlBounds(g, box);
  const double size = std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2], 1e-9});
  const double asked = std::max(facetTolerance[CurrentFacetLevel()], 1e-6) * size;
  // Facets cut to 0.2 will do when 0.4 is asked now, but not when 0.1 is: the untouched patches
  // would then be too coarse, so a full cut is needed.
  if (asked < facetCutTo) {
    MemHandleUnlock(controlGrid);
    return false;
  }
  // The mesh handle is passed by address because the call may change it. If it comes back 0, the
  // false result sends Rebuild on to the full cut.
  RetessellateEditedPatches(g, editedPoint & 0xffff, &facetMesh, facetCutTo);
  MemHandleUnlock(controlGrid);
  return facetMesh != 0;
}

void CPatchSurf::Rebuild() {
  // Whichever way the facets are cut below, their texture coordinates have to be mapped anew, so
  // they are marked first.
  SetTexCoordsStale(1);
  if (controlGrid == 0) return;
  std::memcpy(bounds, static_cast<uint8_t*>(MemHandleDref(controlGrid)) + kPatchOffBounds, 48);
  objFlags |= kObjBoundsDirty;
  if (RefacetAroundEditedPoint()) {
    surfaceFlags &= ~(kPatchSurfRefacet | kPatchSurfEdited);
    editedPoint = -1;
    return;
  }
  // A tools error still pending from earlier work would end the part loop below before its first
  // part was cut.
  if (ErrAnyPending()) ResetErrorHandler(kErrTools);
  ReleaseMeshField(&facetMesh);
  // The caps are cut from the ends of the facet meshes.
  ReleaseCapMeshes();
  objFlags |= kObjBoundsDirty;
  facetMesh = FacetOne(controlGrid);
  for (PatchPart& p : parts) {
    if (ErrAnyPending()) break;
    ReleaseMeshField(&p.mesh);
    if (p.grid != 0) p.mesh = FacetOne(p.grid);
  }
  if (ErrAnyPending()) ReleaseTessPools();
  // The flags are cleared even after a failure, so they cause no retry. A missing first mesh still
  // does, as callers test for it.
  surfaceFlags &= ~(kPatchSurfRefacet | kPatchSurfEdited);
  editedPoint = -1;
}

void CPatchSurf::UpdateBounds() {
  if ((surfaceFlags & kPatchSurfRefacet) != 0 || controlGrid == 0 || facetMesh == 0) {
    Rebuild();
    // New facets: the trimmed ones are cut again when next drawn.
    trimmedFrom = 0;
    // The base bounds update is skipped on failure, so no box is taken from facets that were not
    // fully made.
    if (ErrAnyPending()) {
      ReleaseTessPools();
      PostSurfaceError(kSurfErrRetessellate);
      return;
    }
  }
  CBezSurf::UpdateBounds();
  // The grids and meshes carry bounds of their own in their records, apart from the object's, and
  // each part's are refreshed here.
  for (int32_t i = 0; i < PartCount(); ++i) {
    if (const MemHandle g = PartGrid(i)) UpdatePatchGridBounds(MemHandleDref(g));
    if (const MemHandle m = PartMesh(i)) UpdateGridMeshBounds(MemHandleDref(m));
  }
}

// Maps the facet meshes, trimmed meshes and caps, but only when they are marked stale, so repeated
// calls during drawing cost little.
void CPatchSurf::UpdateTexCoords() {
  if (TexCoordsStale() == 0) return;
  const TextureSubject subject = TextureSubjectOf(this);
  PrepareTextureMapping(subject);
  // Each handle is written back: a mesh may move as it grows. The first failure
  // leaves the memory error pending and the rest untextured.
  auto grid = [&](MemHandle* h) { return *h != 0 && MapGridTexCoords(subject, h) != 0; };
  auto poly = [&](MemHandle* h) { return *h != 0 && MapPolyTexCoords(subject, h) != 0; };
  MemHandle* firstCut = trimmedMeshes.empty() ? nullptr : &trimmedMeshes[0];
  // The || chain stops at the first mapping that fails. Trimmed mesh 0 belongs to the first facet
  // mesh, and mesh k + 1 to parts[k].
  bool failed = grid(&facetMesh) || (firstCut != nullptr && poly(firstCut)) || poly(&startCap) || poly(&endCap);
  for (size_t k = 0; k < parts.size() && !failed; ++k) {
    MemHandle* cut = k + 1 < trimmedMeshes.size() ? &trimmedMeshes[k + 1] : nullptr;
    failed = (cut != nullptr && poly(cut)) || grid(&parts[k].mesh);
  }
  // The mark is cleared after a failure too, so the mapping is not tried again at every drawing
  // but only once it is marked stale anew.
  SetTexCoordsStale(0);
}

void CPatchSurf::DrawGeometry() {
  if (FinalRenderRunning() == 0) UpdateTexCoords();
  CBezSurf::DrawGeometry();
  Rdr(&RenderServices::setColor, objNumber);
  // This is passed on to the trim test, because comparing handles alone would miss facets recut
  // under the same handle.
  bool refaceted = false;
  if (controlGrid == 0 || facetMesh == 0 || (surfaceFlags & kPatchSurfRefacet) != 0) {
    Rebuild();
    objFlags |= kObjChangedAndDirty;
    refaceted = true;
  }
  // With no facets to show, the bounds box stands in so that the object can still be seen.
  if (facetMesh == 0) {
    DrawObjectBoundsBox(this, 0);
    return;
  }
  // Trimmed facets follow the facet meshes they were cut from; a surface read with
  // applied trims has them cut on its first drawing.
  if (TrimmedFacetsStale(refaceted)) RetessellateTrimmedSurface(this);
  // Facets cut just now are mapped before they are drawn.
  if (FinalRenderRunning() == 0) UpdateTexCoords();
  // Asked only after the trimmed facets were renewed, since that may change the answer. When it is
  // true, a part without a trimmed mesh draws nothing and does not fall back on its full mesh.
  const bool drawTrimmed = HasTrimmedFacets();
  for (int32_t i = 0; i < PartCount() && !ErrAnyPending(); ++i) {
    if (drawTrimmed) {
      if (const MemHandle cut = trimmedMeshes[static_cast<size_t>(i)]) Rdr(&RenderServices::drawFacets, cut);
      continue;
    }
    // The grid mesh goes to the renderer as it is kept: nothing is made per drawing.
    if (const MemHandle mesh = PartMesh(i)) Rdr(&RenderServices::drawPolyMesh, mesh);
  }
  // The generated surfaces draw their own caps; a plain one keeps those it was given
  // or cuts them from its facet meshes.
  if (GetTag() == kTagPatchSurf && !ErrAnyPending() && MakeCapsFromMeshes())
    for (MemHandle cap : {startCap, endCap})
      if (cap != 0) Rdr(&RenderServices::drawFacets, cap);
  if (open != 0) DrawPointHandles();
  // Deselecting redraws the views, and a surface drawn again there finds the same
  // error pending: only the outermost drawing deselects.
  static bool deselecting = false;
  if (ErrAnyPending() && !deselecting) {
    deselecting = true;
    ModelDeselectAllObjs();
    deselecting = false;
  }
}

// Meshes and caps are moved together with their grids, so a transform does not call for new
// facets.
void CPatchSurf::TransformGeometry(const double* matrix) {
  for (int32_t i = 0; i < PartCount(); ++i) {
    if (const MemHandle g = PartGrid(i)) TransformPatchGrid(MemHandleDref(g), matrix);
    if (const MemHandle m = PartMesh(i)) TransformGridMesh(MemHandleDref(m), matrix);
  }
  for (MemHandle cap : {startCap, endCap})
    if (cap != 0) TransformPolyMesh(MemHandleDref(cap), matrix);
}

void CPatchSurf::ReleaseCapMeshes() {
  ReleaseMeshField(&startCap);
  ReleaseMeshField(&endCap);
}

bool CPatchSurf::MakeCapsFromMeshes() {
  if ((surfaceFlags & kPatchSurfCaps) == 0 || facetMesh == 0) return false;
  // Only a missing cap is cut below, so one that was given to the surface stays.
  if (startCap != 0 && endCap != 0) return true;
  // The parts after the first are handed over as holes in the cap cut from the first part's mesh.
  std::vector<MemHandle> holes;
  for (int32_t i = 1; i < PartCount(); ++i)
    if (const MemHandle m = PartMesh(i)) holes.push_back(m);
  const auto count = static_cast<int32_t>(holes.size());
  if (startCap == 0) startCap = MakeMeshEndCap(facetMesh, holes.data(), count, 0);
  if (endCap == 0) endCap = MakeMeshEndCap(facetMesh, holes.data(), count, -1);
  // True means that caps are wanted, not that both were made; the drawing tests each handle.
  return true;
}

int32_t CPatchSurf::CountBezierPatches() const {
  int32_t n = 0;
  for (int32_t i = 0; i < PartCount(); ++i)
    if (const MemHandle g = PartGrid(i)) {
      const void* r = MemHandleDref(g);
      n += PatchCountU(r) * PatchCountV(r);
    }
  return n;
}

int32_t CPatchSurf::CountPolygons() {
  int32_t n = 0;
  for (int32_t i = 0; i < PartCount(); ++i)
    if (const MemHandle m = PartMesh(i)) {
      const void* r = MemHandleDref(m);
      // A mesh of 5 by 9 vertices has 4 * 8 = 32 four-sided facets. Each factor is held at zero
      // because an empty mesh would otherwise count -1 * -1 = 1.
      n += std::max(0, RecordGet<int32_t>(r, kMeshOffRows) - 1) * std::max(0, RecordGet<int32_t>(r, kMeshOffColumns) - 1);
    }
  for (MemHandle cap : {startCap, endCap})
    if (cap != 0) n += std::max(0, CountMeshFaces(MemHandleDref(cap)));
  return n;
}

void CPatchSurf::NoteChanged() {
  ObjLock(this);
  ModelNotifyObjChanged(this);
  ObjUnlock(this);
  // Set after the notification, so the marks stand whatever it did to the flags.
  objFlags |= kObjChangedAndDirty;
}

// ---- Evaluation ----

void CPatchSurf::EvalPoint(double u, double v, double* out) {
  out[0] = out[1] = out[2] = 0.0;
  // The range test is written as a negation so that a NaN parameter, for which each comparison is
  // false, also ends in the error. The result has been zeroed by then.
  if (controlGrid == 0 || !(u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0)) {
    PostError(kErrTools, kPatchSurfErrParam);
    return;
  }
  EvalGridPoint(u, v, out);
}

void CPatchSurf::EvalDerivative(double u, double v, int32_t direction, double* out) {
  out[0] = out[1] = out[2] = 0.0;
  if (controlGrid == 0 || !(u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0)) {
    PostError(kErrTools, kPatchSurfErrParam);
    return;
  }
  void* g = MemHandleLock(controlGrid);
  int32_t a = 0, b = 0;
  double lu = 0, lv = 0;
  GlobalToPatch(u, RecordGet<int16_t>(g, kPatchOffRows), RecordGet<int16_t>(g, kPatchOffUStep), &a, &lu);
  GlobalToPatch(v, RecordGet<int16_t>(g, kPatchOffColumns), RecordGet<int16_t>(g, kPatchOffVStep), &b, &lv);
  PatchNet net;
  double local[3] = {0, 0, 0};
  // If the patch cannot be loaded, local stays zero and so does the derivative. Its length is the
  // rate over the patch's own parameter lu or lv, not over the global one.
  if (LoadPatchNet(g, a, b, &net)) PatchDerivative(net, lu, lv, direction, local);
  MemHandleUnlock(controlGrid);
  // A derivative is a direction, so it takes the vector transform and not the point transform that
  // EvalGridPoint uses.
  LocalVectorToWorld(local, out);
}

void CPatchSurf::EvalTangentU(double u, double v, double* out) { EvalDerivative(u, v, 0, out); }
void CPatchSurf::EvalTangentV(double u, double v, double* out) { EvalDerivative(u, v, 1, out); }

// A surface counts as trimmed by its flag or by having active trims, which covers trims that were
// read but not yet cut. Its facets are stale after a refacet, when they were cut from another
// mesh, or when their number no longer matches the parts.
bool CPatchSurf::TrimmedFacetsStale(bool refaceted) {
  const bool trimmed = (trimState & kSurfTrimmed) != 0 || (!trims.empty() && !CollectActiveTrims(this).empty());
  return trimmed &&
         (refaceted || trimmedFrom != facetMesh || static_cast<int32_t>(trimmedMeshes.size()) != PartCount());
}

// Equal counts let DrawGeometry index the trimmed meshes by part number without a further check.
bool CPatchSurf::HasTrimmedFacets() const {
  return (trimState & kSurfTrimmed) != 0 && static_cast<int32_t>(trimmedMeshes.size()) == PartCount();
}
