/*
 * Gives a mesh surface its point access, drag frames, bounds, picking and handle drawing. Points
 * are reached through Arrays(), whose points, normals and uv may each be null and are tested
 * before use. Handle numbers 0 to count - 1 are mesh points; count itself is the surface's local
 * origin. Picking writes selectionKind and selectedPoint, which the edit frame reads.
 */
#include "surfaces/meshes/CMeshSurface.h"

#include <cmath>
#include <cstring>

#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/objects/GeometryUtils.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Vect.h"
#include "surfaces/meshes/MeshStreams.h"
#include "surfaces/patches/PatchPointWords.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/TextureMapping.h"

// ---- Points ----

int32_t CMeshSurface::GetVertex(double* out, int32_t index) const {
  const PointArrays a = Arrays();
  if (a.points == nullptr || index < 0 || index >= a.count) return 0;
  VectCopy(3, a.points + 3 * int64_t{index}, out);
  return 1;
}

int32_t CMeshSurface::SetVertex(const double* in, int32_t index) {
  const PointArrays a = Arrays();
  if (a.points == nullptr || index < 0 || index >= a.count) return 0;
  VectCopy(3, in, a.points + 3 * int64_t{index});
  return 1;
}

// Packs position, normal and uv without gaps, skipping arrays that are absent: all three fill
// eight doubles, while points and uv alone put the uv at out[3]. For the origin handle three zeros
// are written; other indices leave out untouched.
void CMeshSurface::GetPoint(const int32_t* part, double* out) {
  if (part == nullptr || out == nullptr || part[0] != kHandleKind) return;
  const PointArrays a = Arrays();
  const int32_t i = part[1];
  if (i >= 0 && i < a.count) {
    double* at = out;
    if (a.points != nullptr) {
      VectCopy(3, a.points + 3 * int64_t{i}, at);
      at += 3;
    }
    if (a.normals != nullptr) {
      VectCopy(3, a.normals + 3 * int64_t{i}, at);
      at += 3;
    }
    if (a.uv != nullptr) VectCopy(2, a.uv + 2 * int64_t{i}, at);
  } else if (i == a.count) {
    VectClear(3, out);
  }
}

// Reads the layout GetPoint writes, so both must keep the same order. The origin handle is not
// accepted.
void CMeshSurface::CopyPointIn(int64_t index, const double* point) {
  const PointArrays a = Arrays();
  if (index < 0 || index >= a.count) return;
  const double* at = point;
  if (a.points != nullptr) {
    VectCopy(3, at, a.points + 3 * index);
    at += 3;
  }
  if (a.normals != nullptr) {
    VectCopy(3, at, a.normals + 3 * index);
    at += 3;
  }
  if (a.uv != nullptr) VectCopy(2, at, a.uv + 2 * index);
}

// Turns a local point into a shift of the object: with the origin at x = 10 and no rotation or
// scale, local x = 1 becomes 11 and t moves by 1. The flag lets FinishHandleDraw invalidate the
// object later.
void CMeshSurface::MoveOriginTo(const double* local) {
  double p[3], t[16];
  VectXform(3, local, localMatrix, p);
  MatIdent(4, t);
  VectSub(3, p, localMatrix + 12, t + 12);
  TransformObj(t);
  surfaceFlags |= kSurfOriginMoved;
}

void CMeshSurface::GetEditFrame(double* out) const {
  if ((objFlags & kObjEditFrame) == 0) {
    MatCopy(4, localMatrix, out);
    return;
  }
  // With the edit-frame flag set, the frame is unrotated and moved to the selected point; with the
  // origin handle or no point selected it stays the identity.
  MatIdent(4, out);
  const PointArrays a = Arrays();
  if (selectionKind == kHandleKind && selectedPoint >= 0 && selectedPoint < a.count && a.points != nullptr)
    VectCopy(3, a.points + 3 * int64_t{selectedPoint}, out + 12);
}

int32_t CMeshSurface::GetEditFrame(int32_t force, double, double, int32_t index, double* x, double* y, double* z) {
  if (index < 0 || (open == 0 && force == 0) || MeshRecord() == 0) return 0;
  const int32_t mode = GetSurfPtEditMode();
  if (mode == 2) return 0;
  // Mode 1 uses these local z, x and y axes as they stand; modes other than 1 and 2 pass them to
  // PointDragVectors, where a result of 2 means all three vectors count and another nonzero result
  // just the first.
  double v[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  int32_t given = 2;
  if (mode != 1) {
    given = PointDragVectors(index, v[0], v[1], v[2]);
    if (given == 0) return 0;
  }
  for (int32_t k = 0; k < (given == 2 ? 3 : 1); ++k) LocalVectorToWorld(v[k], v[k]);
  return PickDragFrame(v[0], given == 2 ? v[1] : nullptr, given == 2 ? v[2] : nullptr, x, y, z);
}

// ---- Attributes ----

int32_t CMeshSurface::GetVertexAttribute(void* out, int32_t qualifier) {
  auto* v = static_cast<double*>(out);
  if (qualifier < 0) {
    VectClear(3, v);
  } else {
    const int32_t part[2] = {kHandleKind, qualifier};
    GetPoint(part, v);
  }
  return 0;
}

int32_t CMeshSurface::SetVertexAttribute(const int32_t* key, const void* value, int32_t qualifier, int64_t count) {
  if (qualifier < 0 || qualifier >= count) return 0;
  const auto* v = static_cast<const double*>(value);
  // Checked before AutoKeyPoint, so that a NaN or infinite value reaches neither the keys nor the
  // point.
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(v[k])) return 0;
  AutoKeyPoint(this, key, value, qualifier);
  const int32_t part[2] = {kHandleKind, qualifier};
  SetPoint(part, v);
  return 0;
}

// ---- Bounds ----

void CMeshSurface::AddToBounds(int32_t useMatrix, double* box) {
  const PointArrays a = Arrays();
  if (a.points == nullptr || a.count == 0) return;
  double m[16];
  if (useMatrix != 0) MsGet(m);
  for (int64_t i = 0; i < a.count; ++i) {
    double p[3];
    if (useMatrix != 0) {
      VectXform(3, a.points + 3 * i, m, p);
    } else {
      VectCopy(3, a.points + 3 * i, p);
    }
    for (int k = 0; k < 3; ++k) {
      // The first point starts the box afresh, so earlier contents of box don't count; a mesh
      // without points leaves it alone.
      if (i == 0 || p[k] < box[k]) box[k] = p[k];
      if (i == 0 || p[k] > box[k + 3]) box[k + 3] = p[k];
    }
  }
  CGObj::AddToBounds(useMatrix, box);
}

void CMeshSurface::UpdateBounds() {
  CSurface::UpdateBounds();
  const MemHandle record = MeshRecord();
  // The mesh record carries its own copy of the box, which has to follow the object's bounds.
  if (record != 0) std::memcpy(static_cast<uint8_t*>(MemHandleDref(record)) + kMeshOffBounds, bounds, sizeof bounds);
}

// ---- Picking and selecting ----

bool CMeshSurface::HandleSpot(int32_t index, double* out) const {
  const PointArrays a = Arrays();
  if (index >= 0 && index < a.count && a.points != nullptr) {
    VectCopy(3, a.points + 3 * int64_t{index}, out);
    return true;
  }
  if (index == a.count) {
    VectClear(3, out);
    return true;
  }
  return false;
}

int32_t CMeshSurface::PickMeshHandle(int32_t screen, double* world, int32_t* index, bool everyPointSeen) {
  if (index != nullptr) *index = -1;
  const PointArrays a = Arrays();
  if (a.points == nullptr) return 0;
  int16_t s[2];
  // The low half is s[0] and the high half s[1], both signed: 0x0014FFFB gives -5 and 20.
  s[0] = static_cast<int16_t>(screen & 0xffff);
  s[1] = static_cast<int16_t>((static_cast<uint32_t>(screen) >> 16) & 0xffff);
  // Runs to count inclusive to take in the origin, which comes last, so a mesh point that passes
  // the tests wins over it. The first match is returned, not the nearest.
  for (int64_t i = 0; i <= a.count; ++i) {
    double p[3];
    if (!HandleSpot(static_cast<int32_t>(i), p)) continue;
    int16_t q[2];
    if (LocalToScreen(p, q) == 0 || ScreenPointDist(q, s) > kPickTolerance) continue;
    // The origin must be visible in any case, mesh points when the caller asks for it.
    if (everyPointSeen || i == a.count) {
      double e[3];
      VectXform(3, p, viewMatrix, e);
      if (IsPointVisible(e) == 0) continue;
    }
    if (index != nullptr) *index = static_cast<int32_t>(i);
    if (world != nullptr) LocalToWorld(p, world);
    return 1;
  }
  return 0;
}

int32_t CMeshSurface::HitPoint(int32_t hit, int32_t* outPart) {
  if (open == 0 || MeshRecord() == 0) return 0;
  // Cleared first, so a miss leaves no handle selected.
  selectionKind = 0;
  double world[3];
  int32_t index = -1;
  if (PickHandle(hit, world, &index) == 0) return 0;
  selectionKind = kHandleKind;
  selectedPoint = index;
  if (outPart != nullptr) {
    outPart[0] = kHandleKind;
    outPart[1] = index;
  }
  return 1;
}

// Selects the points whose screen position lies in rect, edges included; rect holds the two lower
// limits, then the two upper ones. selectedPoint ends up as the last point found, and the origin
// handle is not considered.
int32_t CMeshSurface::HitObject(const int32_t* rect) {
  if (open == 0 || MeshRecord() == 0 || rect == nullptr) return 0;
  selectionKind = 0;
  CGModel* model = GetCurrentModel();
  const PointArrays a = Arrays();
  int32_t any = 0;
  for (int64_t i = 0; i < a.count && a.points != nullptr; ++i) {
    int16_t s[2];
    if (LocalToScreen(a.points + 3 * i, s) == 0) continue;
    if (s[0] < rect[0] || s[0] > rect[2] || s[1] < rect[1] || s[1] > rect[3]) continue;
    selectionKind = kHandleKind;
    selectedPoint = static_cast<int32_t>(i);
    if (model != nullptr && model->selection != nullptr)
      model->selection->SelectPart(this, kHandleKind, static_cast<int32_t>(i), 1);
    any = 1;
  }
  return any;
}

void CMeshSurface::SelectHandle(int32_t index) {
  selectionKind = kHandleKind;
  selectedPoint = index;
  CGModel* model = GetCurrentModel();
  if (model != nullptr && model->selection != nullptr) model->selection->SelectPart(this, kHandleKind, index, 1);
}

void CMeshSurface::SelectFirstPoint(const int32_t*) { SelectHandle(0); }

// ---- Drawing ----

void CMeshSurface::DrawPointHandles() {
  const int32_t style = Rdr(&RenderServices::getRenderStyle);
  const PointArrays a = Arrays();
  // Styles 1 and 2 leave out the points but still get the label.
  if (style != 1 && style != 2 && a.points != nullptr)
    for (int64_t i = 0; i < a.count; ++i) Rdr(&RenderServices::drawPoint, static_cast<const double*>(a.points + 3 * i));
  DrawIdLabel();
}

void CMeshSurface::FinishHandleDraw() {
  if ((surfaceFlags & kSurfOriginMoved) != 0) {
    // Cleared here so that the next draw does not invalidate the object again for the same move.
    surfaceFlags &= ~kSurfOriginMoved;
    InvalidateObj();
  }
}

bool CMeshSurface::WantsTexCoords() const { return GetFacetUVMode() != 0 || textureSpace != 0; }
