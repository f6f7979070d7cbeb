/*
 * Carries a profile curve, with any holes in it, along a path to form a surface: a straight
 * extrusion between the path's end points, or a sweep along its curve with a start and an end
 * scale. The profile gives the main grid and mesh, and each hole a further part at the same index.
 * An edited curve makes UpdateBounds lay the curves together again and request a rebuild; Rebuild
 * then makes grids, meshes and caps in the sweep's local coordinates. Placement works by changing
 * the curves' local matrices, not their points. The cap builder takes plain mesh handles, so other
 * surface classes can use it too.
 */
#include "surfaces/generated/CSweep.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/LinkStream.h"
#include "core/ObjectHelpers.h"
#include "curves/CCurve.h"
#include "model/objects/CGLink.h"
#include "model/ModelErrors.h"
#include "model/document/ModelServices.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Vect.h"
#include "surfaces/patches/BezierPatch.h"
#include "surfaces/generated/CLathe.h"
#include "surfaces/facets/CapTriangulation.h"
#include "surfaces/facets/HoleBridging.h"
#include "surfaces/facets/ParamGrid.h"
#include "surfaces/facets/PatchTessellator.h"
#include "surfaces/generated/RevolvedGrids.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/generated/SweepGrid.h"

DDNode* CSweep::classDictEntry = nullptr;
int32_t CSweep::dictFieldCount = -1;

namespace {

constexpr int32_t kAttrKind = 15;
// A bevel is a sweep whose profile stays where it is.
constexpr TypeTag kTagBevelSweep = MakeTag("BEVL");
constexpr int32_t kModelErrBadOwner = 6;
constexpr int32_t kRoleTrim = 0x800;
constexpr int32_t kErrNoPoints = 54;
constexpr int32_t kErrNoDeform = 70;

// Sets the marks of ownership only; linking the curve into the tree is not done here.
void Own(CCurve* curve, CSweep* owner, int32_t role) {
  curve->linkFlags |= kLinkFixed | kLinkInternal;
  curve->curveOwner = owner;
  curve->ownerRole = role;
}

// Undoes the marks but leaves ownerRole as it was.
void Free(CCurve* curve) {
  curve->linkFlags &= ~(kLinkFixed | kLinkInternal);
  curve->curveOwner = nullptr;
}

// Only addresses are compared, so Delete may ask about a curve that was deleted before the sweep.
bool IsChild(const TNode* parent, const TNode* node) {
  for (TNode* c = parent->firstChild; IsNodeLink(c); c = c->next)
    if (c == node) return true;
  return false;
}

// Row `row` of a grid mesh (the last for -1) appended to the contour records,
// closed; its centroid added to `centre`, the matching centroid of the row next to
// it (towards the inside) to `inner`.
void AppendContour(MemHandle mesh, int32_t row, std::vector<ContourPoint>* out, double* centre, double* inner) {
  void* m = MemHandleDref(mesh);
  double* pts = nullptr;
  GetGridMeshArrays(m, &pts, nullptr, nullptr, nullptr);
  const int32_t rows = RecordGet<int32_t>(m, kMeshOffRows), columns = RecordGet<int32_t>(m, kMeshOffColumns);
  // Too small a mesh adds no records, which the caller notices from the unchanged size.
  if (pts == nullptr || columns < 3 || rows < 2) return;
  // The neighbour row gives the direction into the surface. In a mesh of 5 rows, row -1 reads rows
  // 4 and 3, and row 0 reads rows 0 and 1.
  const int32_t r = row < 0 ? rows - 1 : row, next = row < 0 ? rows - 2 : 1;
  const double* at = pts + 3 * static_cast<int64_t>(r) * columns;
  const double* near = pts + 3 * static_cast<int64_t>(next) * columns;
  for (int32_t c = 0; c < columns; ++c) {
    out->push_back({c == 0 ? kContourStart : kContourNext, at[3 * c], at[3 * c + 1], at[3 * c + 2]});
    for (int k = 0; k < 3; ++k) {
      centre[k] += at[3 * c + k] / columns;
      inner[k] += near[3 * c + k] / columns;
    }
  }
  // A closed row already repeats its first point at the end. A square of 4 columns therefore gets
  // a fifth record here, while one of 5 columns stays at five.
  if (VectDist(3, at, at + 3 * (columns - 1)) > 0.0) out->push_back({kContourNext, at[0], at[1], at[2]});
}

// Every face of the cap made to face `want`, and every normal set to it.
void OrientCap(MemHandle cap, const double* want) {
  void* m = MemHandleDref(cap);
  double *pts = nullptr, *normals = nullptr;
  int32_t* faces = nullptr;
  GetMeshArrays(m, &pts, &normals, nullptr, &faces, nullptr);
  if (pts == nullptr || faces == nullptr) return;
  double sum[3] = {0, 0, 0};
  for (int32_t i = 0; faces[i] != kFaceListEnd; ++i) {
    // The list mixes markers and vertex indices, so entries other than the contour marker are
    // stepped over.
    if (faces[i] != kFaceContour) continue;
    const double *a = pts + 3 * faces[i + 1], *b = pts + 3 * faces[i + 2], *c = pts + 3 * faces[i + 3];
    double ab[3], ac[3], n[3];
    VectSub(3, b, a, ab);
    VectSub(3, c, a, ac);
    VectCross(ab, ac, n);
    // Each cross product is twice as long as its triangle's area, so large triangles outweigh
    // slivers whose direction is unreliable.
    VectAdd(3, sum, n, sum);
  }
  // One decision turns the whole cap, which relies on its faces being wound alike.
  if (VectDot(3, sum, want) < 0.0) ReverseFaceContours(m);
  if (normals != nullptr) {
    double unit[3];
    VectNormalize(3, want, 1.0, unit);
    // For this polygon mesh the rows field is read as the number of vertices.
    const int32_t vertices = RecordGet<int32_t>(m, kMeshOffRows);
    for (int32_t v = 0; v < vertices; ++v) VectCopy(3, unit, normals + 3 * v);
  }
}

}  // namespace

namespace {

// The row-vector matrix that turns the unit vector `from` onto the unit vector `to`
// about their common normal; the identity when they are parallel.
void TurnOnto(const double* from, const double* to, double* m) {
  MatIdent(4, m);
  double axis[3];
  VectCross(from, to, axis);
  const double sine = VectMag(3, axis);
  // Opposite vectors also have a zero cross product and would get the identity, so both callers
  // first flip the tangent to the normal's side.
  if (FpRSign(sine) == 0) return;
  VectNormalize(3, axis, 1.0, axis);
  const double cosine = VectDot(3, from, to), rest = 1.0 - cosine;
  const double x = axis[0], y = axis[1], z = axis[2];
  // The column form of the turn, stored transposed for row vectors.
  const double c[3][3] = {{cosine + x * x * rest, x * y * rest - z * sine, x * z * rest + y * sine},
                          {y * x * rest + z * sine, cosine + y * y * rest, y * z * rest - x * sine},
                          {z * x * rest - y * sine, z * y * rest + x * sine, cosine + z * z * rest}};
  // Turning x onto y gives axis z, sine 1 and cosine 0. Then c[1][0] is 1 and lands in m[1], so
  // the row vector (1, 0, 0) becomes (0, 1, 0).
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[4 * i + j] = c[j][i];
}

// The world move T(-from) x turn x T(to).
void WorldMove(const double* from, const double* turn, const double* to, double* out) {
  // With row vectors the leftmost factor acts first: the point `from` goes to the origin, is
  // unaffected by the turn and ends at `to`.
  double m[16];
  MatIdent(4, m);
  VectNeg(3, from, m + 12);
  MatMul4(m, turn, out);
  MatIdent(4, m);
  VectCopy(3, to, m + 12);
  MatMul4(out, m, out);
}

// The curve moved in the world by `move`; its placement in its own frame goes to
// `out` when given.
void MoveCurveInWorld(CCurve* curve, CSweep* sweep, const double* move, double* out) {
  double world[16], sweepWorld[16], sweepInverse[16], m[16];
  curve->GetLocalToWorldMatrix(world);
  sweep->GetLocalToWorldMatrix(sweepWorld);
  // Without an inverse of the sweep's matrix the new local placement cannot be found, so the curve
  // stays where it is.
  if (MatInvert(4, sweepWorld, sweepInverse) != 0) return;
  MatMul4(world, move, m);
  if (out != nullptr) {
    double back[16];
    // World, then move, then back from world expresses the same move in the curve's own
    // coordinates. If the curve's matrix has no inverse, `out` keeps what the caller put there.
    if (MatInvert(4, world, back) == 0) MatMul4(m, back, out);
  }
  // The curve is a child of the sweep, so its new world matrix is brought back into the sweep's
  // frame before it is stored.
  MatMul4(m, sweepInverse, curve->localMatrix);
  UpdateObjMatrix(curve);
  curve->objFlags |= kObjChangedAndDirty;
  ModelNotifyObjChanged(curve);
}

// The path's start tangent (stepping on while it vanishes, when asked).
void StartTangent(CCurve* path, bool step, double* t) {
  double u = 0.0;
  VectSet3(t, 0, 0, 0);
  path->DerivativeAt(u, 1, 1, t);
  // The derivative vanishes where the first control points coincide, so the search goes on in
  // steps of 0.01 up to parameter 1. A path collapsed to a point still ends with a zero tangent,
  // which callers must test for.
  while (step && FpRSign(VectMag(3, t)) == 0 && u + 0.01 <= 1.0) {
    u += 0.01;
    path->DerivativeAt(u, 1, 1, t);
  }
}

}  // namespace

// Sets the profile's origin on the path's start and turns its normal onto the start tangent. `out`
// receives the profile's move in its own frame, and stays the identity when nothing moves.
void CSweep::PlaceProfileOnPath(double* out) {
  if (out != nullptr) MatIdent(4, out);
  // Extrusions and bevels keep their curves as placed, so the relation of path to profile is left
  // as it is.
  if (profile == nullptr || path == nullptr || IsExtrusion() || GetTag() == kTagBevelSweep) return;
  // Without this flag the profile is the fixed partner and the path is brought to it instead.
  if ((surfaceFlags & kSweepProfileToPath) == 0) {
    AlignProfileToPath(out);
    return;
  }
  const double zero[3] = {0, 0, 0};
  double o[3], p[3], n[3] = {0, 0, 0}, t[3];
  profile->LocalToWorld(zero, o);
  path->PointAt(0.0, p);
  profile->GetNormal(n);
  StartTangent(path, true, t);
  // A curve without a normal has no plane to turn, so nothing is moved at all.
  if (FpRSign(VectMag(3, n)) == 0) return;
  VectNormalize(3, n, 1.0, n);
  // The sense of the start tangent on the normal's side (against the tangent when
  // it lies across the normal).
  if (FpRSign(VectMag(3, t)) != 0) {
    VectNormalize(3, t, 1.0, t);
    // Taking the nearer sense keeps the profile from being turned over. With normal (0, 0, 1) and
    // tangent (0, 0, -1), the tangent is negated and the turn is the identity.
    if (FpRSign(VectDot(3, t, n)) <= 0) VectNeg(3, t, t);
  } else {
    VectCopy(3, n, t);
  }
  double turn[16], move[16];
  TurnOnto(n, t, turn);
  WorldMove(o, turn, p, move);
  MoveCurveInWorld(profile, this, move, out);
  // The holes get the very same world move, which keeps their place inside the profile.
  for (CCurve* h : holes) MoveCurveInWorld(h, this, move, nullptr);
}

// The mirror case of PlaceProfileOnPath: the path's start goes to the profile's origin and its
// tangent is turned onto the normal, while profile and holes stay. `out` describes the path's move
// here.
void CSweep::AlignProfileToPath(double* out) {
  if (out != nullptr) MatIdent(4, out);
  if (profile == nullptr || path == nullptr || IsExtrusion() || GetTag() == kTagBevelSweep) return;
  const double zero[3] = {0, 0, 0};
  double o[3], p[3], n[3] = {0, 0, 0}, t[3];
  profile->LocalToWorld(zero, o);
  path->PointAt(0.0, p);
  profile->GetNormal(n);
  StartTangent(path, false, t);
  if (FpRSign(VectMag(3, n)) == 0) return;
  VectNormalize(3, n, 1.0, n);
  double turn[16];
  // A path with no start tangent is only shifted, not turned.
  MatIdent(4, turn);
  if (FpRSign(VectMag(3, t)) != 0) {
    VectNormalize(3, t, 1.0, t);
    if (FpRSign(VectDot(3, t, n)) <= 0) VectNeg(3, t, t);
    TurnOnto(t, n, turn);
  }
  double move[16];
  WorldMove(p, turn, o, move);
  MoveCurveInWorld(path, this, move, out);
}

// Gives the sweep the axes of the guiding curve and takes the same turn out of the child curves.
// The sweep's own three axis rows are replaced, not multiplied, so the curves keep their place in
// the world when those rows were the identity before.
void CSweep::AlignFrame() {
  if (profile == nullptr || path == nullptr) return;
  const bool byPath = !IsExtrusion() && (surfaceFlags & kSweepProfileToPath) != 0;
  const CCurve* guide = byPath ? path : profile;
  double r[16], rt[16];
  MatIdent(4, r);
  // Scale is removed from each axis; an axis of zero length keeps the identity's row, so r has no
  // empty row.
  for (int row = 0; row < 3; ++row)
    if (FpRSign(VectMag(3, guide->localMatrix + 4 * row)) != 0)
      VectNormalize(3, guide->localMatrix + 4 * row, 1.0, r + 4 * row);
  // The transpose undoes r only while the guide's axes stand at right angles to one another.
  MatTranspose(4, r, rt);
  for (int k = 0; k < 12; ++k) localMatrix[k] = r[k];
  std::vector<CCurve*> held = holes;
  held.push_back(profile);
  held.push_back(path);
  for (CCurve* c : held) {
    MatMul4(c->localMatrix, rt, c->localMatrix);
    c->objFlags |= kObjChangedAndDirty;
  }
  // The sweep goes first, as the curves are placed relative to its matrix.
  UpdateObjMatrix(this);
  for (CCurve* c : held) UpdateObjMatrix(c);
  objFlags |= kObjChangedAndDirty;
}

CSweep* AsSweep(CObject* object) {
  return object != nullptr && object->GetTag() == kTagSweep ? static_cast<CSweep*>(object) : nullptr;
}

// The curve pointers are not copied, since they name the source's own children.
CSweep::CSweep(const CSweep& source)
    : CPatchSurf(source), startScale(source.startScale), endScale(source.endScale), sectionCount(source.sectionCount) {}

void CSweep::Init() { InitSweep(nullptr, 0, 1); }

// The hole count only reserves room; profile, path and holes are handed over afterwards by
// TakeProfile, TakePath and AddHole.
void CSweep::InitSweep(TNode* parent, int32_t holeCount, int32_t extrusion) {
  InitPatchSurf(parent, 0);
  if (extrusion != 0) surfaceFlags |= kSweepExtrusion;
  startScale = endScale = 1.0;
  sectionCount = SweepSectionCount();
  holes.reserve(static_cast<size_t>(std::max(holeCount, 0)));
}

int32_t CSweep::SetClassDictEntry(DDNode* entry) {
  classDictEntry = entry;
  return 1;
}

int32_t CSweep::SetDictFieldCount(int32_t count) {
  dictFieldCount = count;
  return 1;
}

// Replaces the pointer without releasing a profile held before. The role is passed in because
// sweeps and extrusions use different ones, and ResolveRefs must keep the one it found.
void CSweep::TakeProfile(CCurve* curve, int32_t role) {
  profile = curve;
  Own(curve, this, role);
}

void CSweep::TakePath(CCurve* curve, int32_t role) {
  path = curve;
  Own(curve, this, role);
}

// The position in this list is also the index of the hole's grid and mesh in parts, so both must
// keep the same order.
void CSweep::AddHole(CCurve* curve) {
  holes.push_back(curve);
  Own(curve, this, kRoleHole);
}

void CSweep::ReleaseCaps() {
  ReleaseMeshField(&startCap);
  ReleaseMeshField(&endCap);
}

void CSweep::Delete() {
  ReleaseCaps();
  // A tree deletion has deleted the children first: only curves still held here
  // go with the sweep.
  if ((surfaceFlags & kSurfProfileReleased) == 0) {
    // Profile and path join the holes in a local list, where either may be null; hence the test in
    // the loop.
    std::vector<CCurve*> owned = holes;
    owned.push_back(profile);
    owned.push_back(path);
    for (CCurve* c : owned)
      if (c != nullptr && IsChild(this, c)) {
        Free(c);
        c->Detach(nullptr, nullptr);
        c->Delete();
      }
  }
  profile = path = nullptr;
  holes.clear();
  CPatchSurf::Delete();
}

CObject* CSweep::Clone() const {
  if (ErrAnyPending()) return nullptr;
  CSweep* copy = CloneSurfaceAs(*this);
  if (copy == nullptr) return nullptr;
  return CopyGeometryInto(copy) ? copy : nullptr;
}

int32_t CSweep::Write(int32_t mode) {
  if (CPatchSurf::Write(mode) != 0) return 1;
  return WriteReals(&startScale, 1) != 0 || WriteReals(&endScale, 1) != 0 ? 1 : 0;
}

int32_t CSweep::Read(int32_t mode) {
  if (CPatchSurf::Read(mode) != 0) return 1;
  // Older streams hold no scales and get 1, an unscaled sweep. The version named by the constant
  // itself still counts as old.
  startScale = endScale = 1.0;
  if (GetCurrentStreamVersion() <= kSweepScalesAfter) return 0;
  double scales[2];
  if (ReadReals(scales, 2) != 0) return 1;
  // Both values are tested before either is stored, so a refused stream leaves the scales at 1.
  if (!std::isfinite(scales[0]) || !std::isfinite(scales[1])) {
    ErrRecord record;
    record.severity = kSevError;
    record.code = record.subcode = kStreamErrBadData;
    ErrSet(kErrStreamIO, &record);
    return 1;
  }
  startScale = scales[0];
  endScale = scales[1];
  return 0;
}

// Sorts the child curves by owner role. If two carry a profile role the later one wins, while
// holes gather in child order.
void CSweep::ResolveRefs() {
  CPatchSurf::ResolveRefs();
  profile = path = nullptr;
  holes.clear();
  for (TNode* node = firstChild; IsNodeLink(node); node = node->next) {
    auto* curve = dynamic_cast<CCurve*>(node);
    if (curve == nullptr) continue;
    if (!OwnsChildCurve(curve)) continue;
    switch (curve->ownerRole) {
      case kRoleSweepProfile:
      case kRoleExtrusionProfile:
        TakeProfile(curve, curve->ownerRole);
        break;
      case kRoleSweepPath:
      case kRoleExtrusionPath:
        TakePath(curve, curve->ownerRole);
        break;
      case kRoleHole:
        AddHole(curve);
        break;
      case kRoleTrim:
        // Trim curves and unknown roles skip the end of the loop, so their curveOwnerRef is left
        // untouched.
        continue;
      default:
        PostModelError(kModelErrBadOwner);
        continue;
    }
    curve->curveOwnerRef = 0;
  }
  // The sweep stays in the model without its curves, but Rebuild returns at once while either is
  // null.
  if (profile == nullptr || path == nullptr) PostModelError(kModelErrBadOwner);
}

void CSweep::UpdateBounds() {
  std::vector<CCurve*> held = holes;
  held.push_back(profile);
  held.push_back(path);
  // All change marks are collected first, so several edited curves cause a single placement after
  // the loop.
  bool changed = false;
  for (CCurve* c : held)
    if (c != nullptr && (c->curveFlags & kCurveShapeChanged) != 0) {
      c->curveFlags &= ~kCurveShapeChanged;
      surfaceFlags |= kPatchSurfRefacet;
      changed = true;
    }
  // An edited curve is laid on the path again.
  if (changed && profile != nullptr && path != nullptr) PlaceProfileOnPath(nullptr);
  CPatchSurf::UpdateBounds();
}

void CSweep::ApplyDeformation() { PostSurfaceError(kErrNoDeform); }
void CSweep::ReverseDirection() { pBeeper(10); }

// The grids are derived from the curves, so points cannot be added singly; the error is posted and
// the index set to -1.
int32_t CSweep::InsertControlPoint(double, double, int32_t* index) {
  PostSurfaceError(kErrNoPoints);
  if (index != nullptr) *index = -1;
  return 0;
}

int32_t CSweep::RemoveControlPoint(int32_t) {
  PostSurfaceError(kErrNoPoints);
  return 0;
}

int32_t CSweep::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  if (key != nullptr && key[0] == kAttrKind && out != nullptr &&
      (key[1] == kSweepAttrStartScale || key[1] == kSweepAttrEndScale)) {
    *static_cast<double*>(out) = key[1] == kSweepAttrStartScale ? startScale : endScale;
    return 1;
  }
  return CPatchSurf::GetAttribute(key, out, qualifier);
}

int32_t CSweep::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key != nullptr && key[0] == kAttrKind && value != nullptr &&
      (key[1] == kSweepAttrStartScale || key[1] == kSweepAttrEndScale)) {
    const double v = *static_cast<const double*>(value);
    // NaN or infinity would spread into the swept points, so such a scale is refused and the old
    // one kept.
    if (!std::isfinite(v)) return 0;
    (key[1] == kSweepAttrStartScale ? startScale : endScale) = v;
    // The new scale shows only after the next rebuild, which this flag requests.
    surfaceFlags |= kPatchSurfRefacet;
    objFlags |= kObjChangedAndDirty;
    return 1;
  }
  return CPatchSurf::SetAttribute(key, value, qualifier);
}

// The cap of the first row (row 0) or the last (row -1) of every part's mesh, the
// holes taken out, facing away from the surface.
MemHandle MakeMeshEndCap(MemHandle mesh, const MemHandle* holes, int32_t holeMeshes, int32_t row) {
  if (mesh == 0) return 0;
  std::vector<ContourPoint> records;
  double centre[3] = {0, 0, 0}, inner[3] = {0, 0, 0};
  // The outer contour must come first. Only its centroids decide the facing; those of the holes go
  // to scratch values.
  AppendContour(mesh, row, &records, centre, inner);
  int32_t holeCount = 0;
  for (int32_t i = 0; i < holeMeshes; ++i)
    if (holes[i] != 0) {
      const size_t before = records.size();
      double c[3] = {0, 0, 0}, n[3] = {0, 0, 0};
      AppendContour(holes[i], row, &records, c, n);
      // A hole mesh that added no contour is not counted, so the count agrees with the records.
      if (records.size() > before) ++holeCount;
    }
  // The smallest closed contour is a triangle: three points and the repeated first one.
  if (records.size() < 4) return 0;
  const int32_t count = static_cast<int32_t>(records.size());
  // The count is taken before the list grows, so the extra entries are room and not contour
  // points. An outer square and one square hole give 5 + 5 = 10 records and a list of 14.
  records.resize(records.size() + 2 * static_cast<size_t>(holeCount) + 2);
  const MemHandle cap = TriangulatePlanarContours(records.data(), nullptr, nullptr, count, holeCount);
  if (cap == 0) return 0;
  double out[3];
  // From the neighbour row to the end row points out of the surface. With rows at z 0 and z 10,
  // the first cap faces -z and the last +z.
  VectSub(3, centre, inner, out);
  OrientCap(cap, out);
  UpdatePolyMeshBounds(cap);
  return cap;
}

MemHandle CSweep::MakeCap(int32_t row) {
  std::vector<MemHandle> holeMeshes;
  // Part 0 is the main profile's mesh, so the holes start at 1.
  for (int32_t i = 1; i < PartCount(); ++i) holeMeshes.push_back(PartMesh(i));
  return MakeMeshEndCap(facetMesh, holeMeshes.data(), static_cast<int32_t>(holeMeshes.size()), row);
}

void CSweep::MakeCaps() {
  ReleaseCaps();
  if (facetMesh == 0) return;
  startCap = MakeCap(0);
  endCap = MakeCap(-1);
}

void CSweep::TransformGeometry(const double* matrix) {
  // The caps lie where the meshes were: they are made again from the moved meshes.
  ReleaseCaps();
  CPatchSurf::TransformGeometry(matrix);
}

void CSweep::DrawGeometry() {
  CPatchSurf::DrawGeometry();
  if ((surfaceFlags & kPatchSurfCaps) == 0 || facetMesh == 0 || ErrAnyPending()) return;
  // The ends are the first and last rows of the facet meshes.
  if (startCap == 0 && endCap == 0) MakeCaps();
  for (MemHandle cap : {startCap, endCap})
    if (cap != 0) Rdr(&RenderServices::drawFacets, cap);
}

void CSweep::Rebuild() {
  if (profile == nullptr || path == nullptr) return;
  SetTexCoordsStale(1);
  ReleaseCaps();
  double toLocal[16], pw[3], qw[3], p[3], q[3];
  GetWorldToLocalMatrix(toLocal);
  // An extrusion uses only the two ends of the path, whatever lies between them.
  path->PointAt(0.0, pw);
  path->PointAt(1.0, qw);
  VectXform(3, pw, toLocal, p);
  VectXform(3, qw, toLocal, q);
  // A curved path in local coordinates, for the sweep grid.
  MemHandle pathData = 0;
  if (!IsExtrusion()) {
    pathData = path->ToBezierData();
    // Inside build a pathData of 0 means extrusion, so a curved path that gives no data must leave
    // here and not be taken for a straight one. The refacet request stays set.
    if (pathData == 0) return;
    CurveDataLock lock(pathData);
    TransformCurveData(*lock, toLocal);
  }
  const double tolerance = ObjectRelativeTolerance(facetTolerance[0], this);
  // Every contour is laid on the path by the main profile's origin, so holes keep
  // their place inside it.
  double anchor[3];
  {
    const double zero[3] = {0, 0, 0};
    double world[3];
    profile->LocalToWorld(zero, world);
    VectXform(3, world, toLocal, anchor);
  }
  // Makes grid and mesh for one contour. The old ones are released first, so a contour that fails
  // ends with both at 0.
  auto build = [&](CCurve* curve, MemHandle* grid, MemHandle* mesh) {
    ReleaseGridField(grid);
    ReleaseMeshField(mesh);
    MemHandle data = curve != nullptr ? curve->ToBezierData() : 0;
    if (data == 0) return;
    {
      // The inner block ends the lock on the curve data before ReleaseCurveData frees it.
      CurveDataLock lock(data);
      TransformCurveData(*lock, toLocal);
      if (pathData == 0) {
        *grid = MakeExtrudePatches(*lock, p, q);
        if (*grid == 0) PostSurfaceError(kSurfErrMemory);
      } else {
        CurveDataLock pathLock(pathData);
        *grid = MakeSweepPatches(*lock, *pathLock, sectionCount, anchor, startScale, endScale);
      }
      if (*grid != 0) {
        void* g = MemHandleLock(*grid);
        MemHandle lists = 0;
        // Fixed subdivision takes precedence for both kinds. Otherwise an extrusion's mesh is made
        // directly from the profile and the two end points, and only a curved sweep is tessellated
        // from its grid.
        if (facet[0].subdivU > 0 || facet[0].subdivV > 0) {
          *mesh = TessellateFixed(g, static_cast<int16_t>(facet[0].subdivU), static_cast<int16_t>(facet[0].subdivV),
                                  &lists, facetOptions);
        } else if (pathData == 0) {
          *mesh = MakeExtrudeMesh(*lock, p, q, tolerance, &lists);
        } else {
          *mesh = TessellateAdaptive(g, tolerance, &lists, facetOptions);
        }
        // The grid keeps the handle of its lists, so the earlier ones are freed before it is
        // overwritten.
        const MemHandle old = RecordGet<uint32_t>(g, kPatchOffTessLists);
        if (old != 0 && MemHandleValid(old)) MemHandleRelease(old);
        RecordPut<uint32_t>(g, kPatchOffTessLists, lists);
        MemHandleUnlock(*grid);
        if (*mesh != 0) RecordPut<int32_t>(MemHandleDref(*mesh), kMeshOffOptions, facetOptions);
      }
    }
    ReleaseCurveData(data);
  };
  build(profile, &controlGrid, &facetMesh);
  // The size is settled before the loop because build writes through pointers into these elements,
  // which a later resize could move.
  parts.resize(holes.size());
  for (size_t i = 0; i < holes.size() && !ErrAnyPending(); ++i) build(holes[i], &parts[i].grid, &parts[i].mesh);
  if (pathData != 0) ReleaseCurveData(pathData);
  if (controlGrid != 0) {
    void* g = MemHandleDref(controlGrid);
    // The bounds come from the main grid alone, since the holes lie inside its profile, and are
    // copied to the mesh of each part.
    GridControlBounds(g, bounds);
    std::memcpy(static_cast<uint8_t*>(g) + kPatchOffBounds, bounds, sizeof bounds);
    for (int32_t i = 0; i < PartCount(); ++i)
      if (const MemHandle m = PartMesh(i))
        std::memcpy(static_cast<uint8_t*>(MemHandleDref(m)) + kMeshOffBounds, bounds, sizeof bounds);
  }
  // An open profile encloses no area, so no caps are made for it here.
  if ((surfaceFlags & kPatchSurfCaps) != 0 && profile->IsClosed() != 0) MakeCaps();
  // Each end is flat where the end rows of every grid keep to one plane; the grids
  // say how they close. Both hold once the sweep is a plain surface.
  DecideCaps();
  // The closure words are written into the grid records, so this must follow the building of the
  // grids.
  SetGridClosureFlags();
  surfaceFlags &= ~(kPatchSurfRefacet | kPatchSurfEdited);
  objFlags |= kObjBoundsDirty;
  if (ErrAnyPending()) ReleaseTessPools();
}

// U runs along the path and V around the contour. The path's part of the word is shared by the
// grids, while each contour adds its own.
void CSweep::SetGridClosureFlags() {
  int32_t base = 0;
  if (path != nullptr) base = CurveSeamWord(path, kGridClosedU, kGridSmoothU);
  if (profile != nullptr && controlGrid != 0) {
    const int32_t word = base | CurveSeamWord(profile, kGridClosedV, kGridSmoothV);
    RecordPut<int32_t>(MemHandleDref(controlGrid), kPatchOffClosure, word);
    // The surface itself keeps only the closed bits. A smooth closed profile on an open path
    // stores kGridClosedV here, while the grid also has kGridSmoothV.
    closureFlags = word & (kGridClosedU | kGridClosedV);
  }
  // Both sizes are tested because a hole added since the last rebuild has no part yet.
  for (size_t i = 0; i < holes.size() && i < parts.size(); ++i)
    if (holes[i] != nullptr && parts[i].grid != 0)
      RecordPut<int32_t>(MemHandleDref(parts[i].grid), kPatchOffClosure,
                         base | CurveSeamWord(holes[i], kGridClosedV, kGridSmoothV));
}
