/*
 * Turns a list of field sources into a polygon mesh of the surface on which their summed field
 * equals a threshold. Edits to sources and profiles mostly just raise flags; UpdateBounds turns
 * these into a Rebuild, which refreshes the matrices, prepares the sources, seeds and refines an
 * octree of cells and polygonizes it. Drawing and picking then work on that mesh. The surface owns
 * the source nodes, while the profiles are curves attached as its children, so after Clone or Read
 * the two are matched again by ResolveRefs before the sources have their profiles.
 */
#include "surfaces/implicit/CImplicitSurf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/DriverTable.h"
#include "core/LinkStream.h"
#include "model/objects/CGLink.h"
#include "model/document/CGModel.h"
#include "model/EscapeCheck.h"
#include "model/GeometryHelpers.h"
#include "model/ModelErrors.h"
#include "model/document/ModelServices.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Vect.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/facets/FacetWords.h"
#include "surfaces/meshes/MeshStreams.h"
#include "surfaces/trims/RayHits.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/TextureMapping.h"

DDNode* CImplicitSurf::classDictEntry = nullptr;
int32_t CImplicitSurf::dictFieldCount = -1;

namespace {

constexpr int32_t kAttrKind = 15;
// The cell size at the loosest tolerance, and the base that scales wide boxes.
constexpr double kFinestCell = 0.06;
constexpr double kCoarsestCell = 0.5;
constexpr double kWideBoxBase = 0.5;
constexpr double kSeedMinReachSq = 0.00005;
// More sources than this in one record are no document's.
constexpr int32_t kMaxStreamSources = 1 << 20;

// Gives 0 both for null and for an object that is no CGLink; ResolveRefs treats a stored 0 as no
// reference, so it matches nothing.
uint32_t RefOf(const CObject* o) {
  const auto* link = dynamic_cast<const CGLink*>(o);
  return link != nullptr ? link->refId : 0;
}

// When the object's own matrix call returns 0, the matrix is built by multiplying the local
// matrices up the parent chain, stopping at the first parent that is no CGObj. The inverse
// direction inverts the finished product.
void MatrixOf(CGObj* o, double* m, bool toWorld) {
  const int32_t got = toWorld ? o->GetLocalToWorldMatrix(m) : o->GetWorldToLocalMatrix(m);
  if (got != 0) return;
  double l2w[16];
  MatCopy(4, o->localMatrix, l2w);
  for (TNode* p = o->parent; p != nullptr; p = p->parent) {
    auto* up = dynamic_cast<CGObj*>(p);
    if (up == nullptr) break;
    double next[16];
    MatMul(4, l2w, up->localMatrix, next);
    MatCopy(4, next, l2w);
  }
  if (toWorld) MatCopy(4, l2w, m);
  else MatInvert(4, l2w, m);
}

}  // namespace

int32_t CImplicitSurf::SetClassDictEntry(DDNode* entry) {
  classDictEntry = entry;
  return 0;
}
int32_t CImplicitSurf::SetDictFieldCount(int32_t count) {
  dictFieldCount = count;
  return 0;
}

void CImplicitSurf::InitImplicit(TNode* parent, double level) {
  threshold = level;
  sourceCount = 0;
  sources = nullptr;
  mesh = 0;
  CGModel* model = GetCurrentModel();
  // GetSurfTolerance takes no level, so the current facet level is switched for each of the two
  // calls and put back afterwards.
  const int32_t was = CurrentFacetLevel();
  for (int32_t l = 0; l < 2; ++l) {
    SetCurrentFacetLevel(l);
    tolerance[l] = model != nullptr ? model->GetSurfTolerance() : 0.01;
  }
  SetCurrentFacetLevel(was);
  resolution[0] = 10;
  resolution[1] = 20;
  changeFlags = 0;
  InitGeoObj(parent);
  drawFlags |= kImplicitDrawFlag;
  renderLevel |= kImplicitDrawFlag;
  buildFlags = kImplicitLiveBuild;
}

void CImplicitSurf::DeleteSources() {
  for (ImplicitFieldSource* s = sources; s != nullptr;) {
    // The successor is read first because s is gone after Delete.
    ImplicitFieldSource* next = s->next;
    s->Delete();
    s = next;
  }
  sources = nullptr;
  sourceCount = 0;
}

void CImplicitSurf::ReleaseMesh() {
  if (mesh != 0 && MemHandleValid(mesh)) MemHandleRelease(mesh);
  mesh = 0;
}

void CImplicitSurf::Delete() {
  // Held profiles refuse a tree's deletion: those still under the surface go with it.
  for (ImplicitFieldSource* src = sources; src != nullptr; src = src->next) {
    // The profile is looked for among the children by address before it is dereferenced, so a
    // source whose profile has already left the tree is passed over without touching that pointer.
    bool child = false;
    for (TNode* n = firstChild; n != nullptr && !child; n = n->next) child = n == src->profile;
    auto* curve = child ? dynamic_cast<CCurve*>(src->profile) : nullptr;
    if (curve == nullptr) continue;
    // The hold flags and the owner are cleared before Detach and Delete, which would otherwise
    // meet a curve that is still held.
    curve->linkFlags &= ~(kLinkFixed | kLinkInternal);
    curve->curveOwner = nullptr;
    curve->Detach(nullptr, nullptr);
    curve->Delete();
  }
  DeleteSources();
  ReleaseMesh();
  CSurface::Delete();
}

CObject* CImplicitSurf::Clone() const {
  if (ErrAnyPending()) return nullptr;
  CImplicitSurf* copy = CloneSurfaceAs(*this);
  if (copy == nullptr) return nullptr;
  // The copy starts with an empty list and gets nodes of its own below; if both surfaces led to
  // the same nodes, each would delete them.
  copy->sources = nullptr;
  copy->sourceCount = 0;
  copy->selfId = RefOf(this);
  copy->mesh = mesh != 0 ? MemHandleClone(mesh) : 0;
  ImplicitFieldSource* tail = nullptr;
  for (const ImplicitFieldSource* s = sources; s != nullptr; s = s->next) {
    auto* c = static_cast<ImplicitFieldSource*>(s->Clone());
    // A source that cannot be cloned ends the loop, yet the copy is still returned, with
    // sourceCount covering the sources linked so far.
    if (c == nullptr) break;
    c->owner = copy;
    // The copied tree's profiles are found again by the reference ids.
    c->profileRef = RefOf(s->profile);
    c->prepared = false;
    (tail != nullptr ? tail->next : copy->sources) = c;
    tail = c;
    ++copy->sourceCount;
  }
  return copy;
}

// ---- Stream record ----

int32_t CImplicitSurf::Write(int32_t mode) {
  if (WriteSurfaceBase(mode) != 0) return 1;
  const double reals[3] = {threshold, tolerance[0], tolerance[1]};
  if (WriteReals(reals, 3) != 0) return 1;
  // The reference id comes last because Read takes it separately, and only from stream version
  // kImplicitSelfIdFrom on.
  const int32_t longs[6] = {changeFlags, buildFlags, resolution[0], resolution[1], sourceCount,
                            static_cast<int32_t>(RefOf(this))};
  if (WriteLongs(longs, 6) != 0) return 1;
  // An empty mesh keeps the place in the record; Read turns a mesh of no vertices back into no
  // mesh.
  if (mesh != 0) WritePolyMesh(mesh);
  else WriteEmptyPolyMesh();
  if (ErrAnyPending()) return 1;
  // A source whose profile has not been matched yet still has the reference it was read or cloned
  // with, and that one is written on.
  for (const ImplicitFieldSource* s = sources; s != nullptr; s = s->next)
    if (s->WriteSource(s->profile != nullptr ? RefOf(s->profile) : s->profileRef) != 0) return 1;
  return 0;
}

int32_t CImplicitSurf::Read(int32_t mode) {
  if (ReadSurfaceBase(mode) != 0) return 1;
  double reals[3];
  int32_t longs[5];
  if (ReadReals(reals, 3) != 0 || ReadLongs(longs, 5) != 0) return 1;
  // The values are checked before any of them is stored. The source count must lie in 0 to
  // kMaxStreamSources, and the stream must still hold 56 times that count, 168 for 3 sources, so a
  // damaged count cannot start a long run of allocations.
  if (!std::isfinite(reals[0]) || !std::isfinite(reals[1]) || !std::isfinite(reals[2]) || longs[4] < 0 ||
      longs[4] > kMaxStreamSources || !MeshStreamHolds(int64_t{longs[4]} * 56)) {
    PostBadMeshStream();
    return 1;
  }
  threshold = reals[0];
  tolerance[0] = reals[1];
  tolerance[1] = reals[2];
  changeFlags = longs[0];
  buildFlags = longs[1];
  resolution[0] = longs[2];
  resolution[1] = longs[3];
  const int32_t count = longs[4];
  selfId = 0;
  if (GetCurrentStreamVersion() >= kImplicitSelfIdFrom) {
    int32_t id = 0;
    if (ReadLongs(&id, 1) != 0) return 1;
    selfId = static_cast<uint32_t>(id);
  }
  // The old mesh and sources go only now, after the header has been accepted. DeleteSources also
  // sets sourceCount to 0, from which the loop below counts up.
  ReleaseMesh();
  DeleteSources();
  const MemHandle read = ReadPolyMesh();
  if (read == 0) {
    // Only a memory error lets the read go on without a mesh; the sources that follow in the
    // stream are still read, so a later Rebuild has what it needs. Any other failure ends the
    // read.
    if (ErrGet(kErrMemory) == 0) return 1;
    // Without memory for the mesh the surface keeps a unit box until it is rebuilt.
    for (int k = 0; k < 3; ++k) bounds[k] = -1, bounds[k + 3] = 1;
  } else if (MeshVertexCount(MemHandleDref(read)) == 0) {
    MemHandleRelease(read);
  } else if ((GetMeshFlags(MemHandleDref(read)) & kMeshPoints) == 0) {
    // Vertices without points: nothing could draw or bound them.
    MemHandleRelease(read);
    PostBadMeshStream();
    return 1;
  } else {
    mesh = read;
  }
  ImplicitFieldSource* tail = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    auto* s = CObject::New<ImplicitFieldSource>();
    if (s == nullptr) {
      DeleteSources();
      return 1;
    }
    if (s->ReadSource() != 0) {
      // This source is not linked yet, so it has to be deleted here; those read before it stay in
      // the list and are counted.
      s->Delete();
      return 1;
    }
    s->owner = this;
    (tail != nullptr ? tail->next : sources) = s;
    tail = s;
    ++sourceCount;
  }
  SetTexCoordsStale(1);
  return 0;
}

// Pairs each source with a child curve of role kRoleImplicitSource, by pointer if it is already
// known and otherwise by reference id. Sources without a partner are deleted, and any shortfall
// against sourceCount posts a read error.
void CImplicitSurf::ResolveRefs() {
  CSurface::ResolveRefs();
  std::vector<CGObj*> taken;
  int32_t matched = 0;
  ImplicitFieldSource** link = &sources;
  while (*link != nullptr) {
    ImplicitFieldSource* s = *link;
    CGObj* found = nullptr;
    for (TNode* c = firstChild; c != nullptr && found == nullptr; c = c->next) {
      auto* curve = dynamic_cast<CCurve*>(c);
      if (curve == nullptr || curve->ownerRole != kRoleImplicitSource) continue;
      // A curve serves one source only: if two sources carry reference 7 and one child has that
      // id, the first takes it and the second is dropped.
      if (std::find(taken.begin(), taken.end(), curve) != taken.end()) continue;
      if (s->profile == curve || (s->profileRef != 0 && RefOf(curve) == s->profileRef)) found = curve;
    }
    if (found == nullptr) {
      *link = s->next;
      s->Delete();
      // link already leads to the next source after the unlinking, so advancing it here would skip
      // one.
      continue;
    }
    taken.push_back(found);
    s->profile = found;
    s->owner = this;
    // From here on the pointer is what counts, and Write takes the reference from the profile
    // itself.
    s->profileRef = 0;
    s->record.flags |= kSourceRefreshBounds;
    s->prepared = false;
    if (auto* curve = dynamic_cast<CCurve*>(found)) {
      curve->linkFlags |= kLinkFixed | kLinkInternal;
      curve->curveOwner = this;
    }
    ++matched;
    link = &s->next;
  }
  if (matched < sourceCount) PostModelError(kModelErrReadFailed);
  sourceCount = matched;
}

// ---- Attributes ----

int32_t CImplicitSurf::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  if (key != nullptr && out != nullptr && key[0] == kAttrKind && key[1] == kImplicitAttrLiveBuild) {
    *static_cast<int32_t*>(out) = (buildFlags & kImplicitLiveBuild) != 0 ? 1 : 0;
    return 1;
  }
  return CSurface::GetAttribute(key, out, qualifier);
}

int32_t CImplicitSurf::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  if (key != nullptr && value != nullptr && key[0] == kAttrKind && key[1] == kImplicitAttrLiveBuild) {
    int32_t on = 0;
    std::memcpy(&on, value, sizeof on);
    // Turning live build on rebuilds at once, whether or not a rebuild is due. Turning it off
    // keeps the present mesh, and Rebuild then returns without doing anything.
    if (on != 0) {
      buildFlags |= kImplicitLiveBuild;
      EnterPropUpdate();
      Rebuild();
    } else {
      buildFlags &= ~kImplicitLiveBuild;
    }
    return 1;
  }
  return CSurface::SetAttribute(key, value, qualifier);
}

void CImplicitSurf::SetObjOpen(int32_t flag) {
  CSurface::SetObjOpen(flag);
  for (ImplicitFieldSource* s = sources; s != nullptr; s = s->next)
    if (s->profile != nullptr) s->profile->SetObjOpen(flag);
  // The profiles are opened and closed together with the surface; only closing invalidates it,
  // after they have all been told.
  if (flag == 0) InvalidateObj();
}

// ---- Facet settings of the current level ----

void CImplicitSurf::SetFixedResolution(int32_t on) {
  // Level 0 has its own bit and every other level shares the second one. The tolerance and
  // resolution accessors below choose their entry in the same way.
  const int32_t bit = CurrentFacetLevel() == 0 ? kImplicitFixedLevel0 : kImplicitFixedLevel1;
  changeFlags = on != 0 ? (changeFlags | bit) : (changeFlags & ~bit);
}
int32_t CImplicitSurf::UsesFixedResolution() const {
  const int32_t bit = CurrentFacetLevel() == 0 ? kImplicitFixedLevel0 : kImplicitFixedLevel1;
  return (changeFlags & bit) != 0 ? 1 : 0;
}
void CImplicitSurf::SetTolerance(double value) {
  // A NaN or infinite tolerance is ignored and the old one kept, as Read would refuse a record
  // that contained it.
  if (std::isfinite(value)) tolerance[CurrentFacetLevel() == 0 ? 0 : 1] = value;
}
double CImplicitSurf::GetTolerance() const { return tolerance[CurrentFacetLevel() == 0 ? 0 : 1]; }
int32_t CImplicitSurf::GetResolution() const { return resolution[CurrentFacetLevel() == 0 ? 0 : 1]; }
void CImplicitSurf::SetResolution(int32_t value) { resolution[CurrentFacetLevel() == 0 ? 0 : 1] = value; }

double CImplicitSurf::GetCellSize(const double* box) {
  // A fixed resolution overrides both tolerance and box: 20 gives cells of 0.05, and anything
  // below 10 counts as 10, giving 0.1.
  if (UsesFixedResolution() != 0) return 1.0 / std::max(10, GetResolution());
  // Tolerances from 0.00025 to 0.02 map linearly to cell sizes from 0.06 to 0.5, and values
  // outside are clamped. A tolerance of 0.01 gives c of about 0.494 and a size of about 0.277.
  const double c = std::clamp((GetTolerance() - 0.00025) * 50.63291139240506, 0.0, 1.0);
  double size = kFinestCell + (kCoarsestCell - kFinestCell) * c;
  double own[6];
  if (box == nullptr) {
    if (!SourcesBounds(own)) return size;
    box = own;
  }
  // Only the extent along x counts. Up to 50 the size stays as it is; above that it is multiplied
  // by 0.05 times the extent, so a box 100 wide gets cells five times as large.
  const double e = 0.1 * (box[3] - box[0]);
  if (e > 5) size *= kWideBoxBase * e;
  return size;
}

// ---- Sources ----

void CImplicitSurf::SetFieldSources(ImplicitFieldSource* head) {
  // The list is taken over as it stands. Sources already held are not deleted here, so a caller
  // replacing a list has to deal with the old one first.
  sources = head;
  sourceCount = 0;
  for (ImplicitFieldSource* s = sources; s != nullptr; s = s->next) {
    s->record.flags |= kSourceRefreshBounds;
    s->owner = this;
    s->UpdateSourceBounds();
    ++sourceCount;
  }
}

ImplicitFieldSource* CImplicitSurf::FindSource(CGObj* profile) {
  for (ImplicitFieldSource* s = sources; s != nullptr; s = s->next)
    if (s->profile == profile) return s;
  return nullptr;
}

int32_t CImplicitSurf::GetSourceParams(CGObj* profile, double* radius, double* blend) {
  const ImplicitFieldSource* s = FindSource(profile);
  *radius = s != nullptr ? s->radius : 0.0;
  *blend = s != nullptr ? s->blend : 0.0;
  return s != nullptr ? 1 : 0;
}

// Recomputes the source's falloff for the surface's threshold but only marks the rebuild as due;
// the mesh follows at the next UpdateBounds. Returns 0 and changes nothing for an unknown profile.
int32_t CImplicitSurf::SetSourceParams(CGObj* profile, double radius, double blend) {
  ImplicitFieldSource* s = FindSource(profile);
  if (s == nullptr) return 0;
  s->SetFalloff(threshold, radius, blend);
  changeFlags |= kImplicitRebuildDue;
  return 1;
}

// Walks the links rather than the nodes, so the head needs no special case. The profile stays
// attached and no rebuild is marked: both are up to the caller.
void CImplicitSurf::RemoveSource(CGObj* profile) {
  for (ImplicitFieldSource** link = &sources; *link != nullptr; link = &(*link)->next)
    if ((*link)->profile == profile) {
      ImplicitFieldSource* s = *link;
      *link = s->next;
      s->Delete();
      --sourceCount;
      return;
    }
}

// A single stale or unprepared source causes all of them to be refreshed and prepared again; if
// there is none, the call does nothing.
void CImplicitSurf::SourcesChanged() {
  bool any = false;
  for (ImplicitFieldSource* s = sources; s != nullptr; s = s->next)
    if ((s->record.flags & kSourceRefreshBounds) != 0 || !s->prepared) any = true;
  if (!any) return;
  for (ImplicitFieldSource* s = sources; s != nullptr; s = s->next) {
    s->record.flags |= kSourceRefreshBounds;
    s->PrepareSource();
  }
}

// Gives the box of the enabled sources with a positive sign, in the surface's own coordinates, or
// zeros and false when there are none. It relies on worldToLocal_, which Rebuild must have brought
// up to date.
bool CImplicitSurf::SourcesBounds(double* box) {
  bool any = false;
  for (ImplicitFieldSource* s = sources; s != nullptr; s = s->next) {
    if (s->record.sign <= 0 || s->profile == nullptr || (s->record.flags & kSourceEnabled) == 0) continue;
    double b[6];
    s->GetProfileBounds(b);
    if (!any) std::copy(b, b + 6, box);
    else BoxUnion(box, b, box);
    any = true;
  }
  if (!any) {
    for (int k = 0; k < 6; ++k) box[k] = 0;
    return false;
  }
  // The union is widened to a cube about its centre with the longest side: x from 0 to 4 and y
  // from 0 to 2 become 0 to 4 and -1 to 3.
  double side = 0;
  for (int k = 0; k < 3; ++k) side = std::max(side, box[k + 3] - box[k]);
  for (int k = 0; k < 3; ++k) {
    const double c = 0.5 * (box[k] + box[k + 3]);
    box[k] = c - 0.5 * side;
    box[k + 3] = c + 0.5 * side;
  }
  double local[6];
  TransformBox(box, worldToLocal_, local);
  std::copy(local, local + 6, box);
  return true;
}

// Works in squared distances, so the caller has to take the root: 4 sources with a largest squared
// distance of 9 give 36, a margin of 6. In Rebuild the disabled sources are out of the list by
// then, but sourceCount still includes them, which can only widen the margin.
double CImplicitSurf::MaxSourceRadius() const {
  double most = 0;
  for (const ImplicitFieldSource* s = sources; s != nullptr; s = s->next) most = std::max(most, s->ThresholdDistanceSq());
  return sourceCount * most;
}

void CImplicitSurf::WorldVectorToOwner(const double* v, double* out) { VectXformVect(3, v, worldToLocal_, out); }

// Returns the threshold minus the summed field at a point in local coordinates: negative where the
// sum exceeds the threshold, 0 on the surface, positive elsewhere.
double CImplicitSurf::FieldValue(const double* local, double* normal) {
  double world[3];
  VectXform(3, local, localToWorld_, world);
  double sum = 0, g[3] = {0, 0, 0};
  for (ImplicitFieldSource* s = sources; s != nullptr; s = s->next) {
    if (s->radius == 0) continue;
    if (normal == nullptr) {
      sum += s->SourceFieldValue(world, nullptr);
    } else {
      double gi[3];
      sum += s->SourceFieldValue(world, gi);
      // The vectors are subtracted to match the sign of the result, in which the sum is negative
      // too.
      for (int k = 0; k < 3; ++k) g[k] -= gi[k];
    }
  }
  if (normal != nullptr) {
    const double len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    // Where the vectors cancel out, the normal is left as zero instead of being divided by a zero
    // length.
    for (int k = 0; k < 3; ++k) normal[k] = len > 0 ? g[k] / len : 0.0;
  }
  return threshold - sum;
}

// ---- Rebuild ----

bool CImplicitSurf::CellNearSource(ImplicitOctree& tree, const OctreeCell& cell, ImplicitFieldSource* source) {
  // SourceFieldValue leaves the nearest squared distance in minDistSq as a side effect. The value
  // held there is put aside, the field is set to 1e30 before each corner so that the corner is
  // judged alone, and the old value is put back at the end.
  const double kept = source->minDistSq;
  bool near = false;
  for (int32_t n = 0; n < 8 && !near; ++n) {
    // Bit n stands for corner n, so a mask of 5 tests corners 0 and 2. A negative corner index
    // ends the search, leaving the cell as not near.
    if ((cell.insideMask & (1 << n)) == 0) continue;
    if (cell.corners[n] < 0) break;
    double world[3];
    VectXform(3, tree.Corners()[cell.corners[n]].position, localToWorld_, world);
    source->minDistSq = 1e30;
    source->SourceFieldValue(world, nullptr);
    if (source->minDistSq <= source->ThresholdDistanceSq()) near = true;
  }
  source->minDistSq = kept;
  return near;
}

// Gives the tree starting cells on each enabled source with a positive value, trying points along
// its profile until one takes. Sources with next to no reach are passed over.
void CImplicitSurf::SeedSources(ImplicitOctree& tree) {
  for (ImplicitFieldSource* s = sources; s != nullptr; s = s->next) {
    if ((s->record.flags & kSourceEnabled) == 0 || s->record.value <= 0) continue;
    const double reach = s->ThresholdDistanceSq();
    if (reach <= kSeedMinReachSq) continue;
    // The distance already recorded is compared first, which spares the corner samples of
    // CellNearSource when the source has not come within reach.
    auto near = [&](const OctreeCell& cell) { return s->minDistSq < reach && CellNearSource(tree, cell, s); };
    auto seedAt = [&](double t) {
      double world[3], local[3];
      if (!s->ProfilePointAt(t, world)) return false;
      VectXform(3, world, worldToLocal_, local);
      return tree.SeedCellsAt(tree.Root(), local, near);
    };
    if (seedAt(0.0)) continue;
    bool done = false;
    // After the start of the profile, the odd fractions follow: 1/2, then 1/4 and 3/4, then 1/6,
    // 3/6 and 5/6, then the odd eighths. The search ends at the first point that takes.
    for (int32_t parts = 2; parts <= 8 && !done; parts += 2)
      for (int32_t i = 1; i < parts && !done; i += 2) {
        // Starting at twice the reach makes the first test in near fail until a new sample comes
        // closer; a small distance left from the previous point would pass it wrongly.
        s->minDistSq = 2 * reach;
        done = seedAt(static_cast<double>(i) / parts);
      }
    if (ErrAnyPending()) return;
  }
}

void CImplicitSurf::Rebuild() {
  // With live build off the old mesh stays, and kImplicitRebuildDue stays set if it was.
  if ((buildFlags & kImplicitLiveBuild) == 0) return;
  rebuildAborted = 0;
  // The object matrices of the surface and its children are refreshed first, since the two
  // matrices taken below and the profiles' positions depend on them.
  UpdateObjMatrix(this);
  for (TNode* n = firstChild; n != nullptr; n = n->next)
    if (auto* child = dynamic_cast<CGObj*>(n)) UpdateObjMatrix(child);
  ReleaseMesh();
  SetTexCoordsStale(1);
  // Both directions must be current before the sources are measured, seeded and sampled, as all of
  // these steps convert points or boxes with them.
  MatrixOf(this, localToWorld_, true);
  MatrixOf(this, worldToLocal_, false);
  SourcesChanged();
  // Disabled sources sit out the build and come back at the end of the list.
  ImplicitFieldSource* kept = nullptr;
  // Disabled sources move to a list of their own: A, b, C with b disabled is built as A, C and
  // ends as A, C, b. The order can therefore change with a rebuild, and no position in the list
  // should be relied on.
  ImplicitFieldSource** keptTail = &kept;
  bool anyEnabled = false;
  for (ImplicitFieldSource** link = &sources; *link != nullptr;) {
    ImplicitFieldSource* s = *link;
    if ((s->record.flags & kSourceEnabled) == 0) {
      *link = s->next;
      s->next = nullptr;
      *keptTail = s;
      keptTail = &s->next;
    } else {
      anyEnabled = true;
      link = &s->next;
    }
  }
  double box[6];
  if (anyEnabled && SourcesBounds(box)) {
    const double cs = GetCellSize(box);
    ImplicitOctree tree(*this, cs);
    double rootBox[6];
    // The root is given a margin beyond the profiles' box because the surface lies outside the
    // profiles by up to the sources' combined reach.
    tree.MakeRoot(box, std::sqrt(MaxSourceRadius()) + 0.001, rootBox);
    SeedSources(tree);
    // The callback lets the user break off a long refinement with the escape key.
    tree.Refine([] { return CheckEscape() != 0; });
    if (tree.Aborted()) {
      // A build broken off leaves no mesh, so the root box serves as bounds and the object is set
      // open.
      rebuildAborted = 1;
      SetObjOpen(1);
      std::copy(rootBox, rootBox + 6, bounds);
    } else {
      mesh = PolygonizeOctree(tree, kEdgeVertexTolerance);
    }
  }
  // This runs after a finished, an aborted and an empty build alike; without it the disabled
  // sources would be lost from the surface.
  ImplicitFieldSource** tail = &sources;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = kept;
  // The flag is cleared after an aborted build as well, so the next UpdateBounds does not start
  // the same long build again; rebuildAborted keeps the outcome.
  changeFlags &= ~kImplicitRebuildDue;
  NoteChanged();
}

void CImplicitSurf::UpdateBounds() {
  for (ImplicitFieldSource* s = sources; s != nullptr; s = s->next) {
    auto* curve = dynamic_cast<CCurve*>(s->profile);
    if (curve != nullptr && (curve->curveFlags & kCurveShapeChanged) != 0) {
      // The curve's change flag is used up here and passed on as stale bounds, an unprepared
      // source and a rebuild that is due.
      curve->curveFlags &= ~kCurveShapeChanged;
      s->record.flags |= kSourceRefreshBounds;
      s->prepared = false;
      changeFlags |= kImplicitRebuildDue;
    }
  }
  // The rebuild has to come before the base class takes the bounds, so that they describe the new
  // mesh; they are then copied into the mesh record as well.
  if ((changeFlags & kImplicitRebuildDue) != 0) Rebuild();
  CSurface::UpdateBounds();
  if (mesh != 0) std::memcpy(static_cast<uint8_t*>(MemHandleDref(mesh)) + kMeshOffBounds, bounds, sizeof bounds);
}

// ---- Mesh as geometry ----

void CImplicitSurf::AddToBounds(int32_t useMatrix, double* box) {
  // Without a mesh the sources' box stands in, already in local coordinates; useMatrix has no
  // effect on it.
  if (mesh == 0) {
    double b[6];
    SourcesBounds(b);
    std::copy(b, b + 6, box);
    return;
  }
  void* r = MemHandleDref(mesh);
  const int32_t n = MeshVertexCount(r);
  const double* points = GetMeshPoints(r);
  if (n == 0 || points == nullptr) {
    for (int k = 0; k < 6; ++k) box[k] = 0;
    return;
  }
  double m[16];
  if (useMatrix != 0) MsGet(m);
  for (int32_t i = 0; i < n; ++i) {
    double p[3];
    if (useMatrix != 0) VectXform(3, points + 3 * int64_t{i}, m, p);
    else VectCopy(3, points + 3 * int64_t{i}, p);
    for (int k = 0; k < 3; ++k) {
      // The first vertex sets both ends, so the box passed in is replaced, not extended.
      if (i == 0 || p[k] < box[k]) box[k] = p[k];
      if (i == 0 || p[k] > box[k + 3]) box[k + 3] = p[k];
    }
  }
}

void CImplicitSurf::UpdateTexCoords() {
  if (TexCoordsStale() == 0) return;
  const TextureSubject subject = TextureSubjectOf(this);
  PrepareTextureMapping(subject);
  // A failed growth leaves the mesh as it was with the memory error pending; the
  // surface draws untextured rather than retrying on every redraw.
  if (mesh != 0) MapPolyTexCoords(subject, &mesh);
  // The flag is cleared even without a mesh; Rebuild and Read raise it again.
  SetTexCoordsStale(0);
}

int32_t CImplicitSurf::PickPoint(int32_t screen, double* world, double* u, double* v, int32_t* index) {
  if (GetSurfSnapMode() == 1) return CSurface::PickPoint(screen, world, u, v, index);
  if (index != nullptr) *index = -1;
  if (mesh == 0) return 0;
  // Both coordinates are packed as signed 16-bit halves, the first in the low half: 0x00140064 is
  // the point 100, 20.
  const int16_t at[2] = {static_cast<int16_t>(screen & 0xffff),
                         static_cast<int16_t>((static_cast<uint32_t>(screen) >> 16) & 0xffff)};
  double nearP[3], farP[3], dir[3];
  // The ray is cast in local coordinates, where the mesh points lie, and only the hit is converted
  // to world coordinates.
  if (ScreenToLocalRay(at, nearP, farP) == 0) return 0;
  VectSub(3, farP, nearP, dir);
  double hit[3];
  if (RayIntersectMesh(nearP, dir, MemHandleDref(mesh), nullptr, nullptr, nullptr, hit) == 0) return 0;
  // The polygonization has no surface parameters of its own.
  if (u != nullptr) *u = 0.0;
  if (v != nullptr) *v = 0.0;
  if (world != nullptr) LocalToWorld(hit, world);
  return 1;
}

void CImplicitSurf::DrawGeometry() {
  UpdateTexCoords();
  CSurface::DrawGeometry();
  if (mesh == 0) return;
  // The upper 16 bits of renderLevel go out as object flags; shifting an unsigned value keeps the
  // sign bit from spreading.
  Rdr(&RenderServices::setObjectFlags, static_cast<int32_t>(static_cast<uint32_t>(renderLevel) >> 16));
  Rdr(&RenderServices::drawFacets, mesh);
}

void CImplicitSurf::SetDrawStyle(int32_t flag) {
  CSurface::SetDrawStyle(flag);
  if (mesh == 0) return;
  DriverTable* driver = CurrentDriverTable();
  if (driver == nullptr) return;
  if (flag == 0) {
    if (driver->PolyList != nullptr) driver->PolyList(mesh);
    return;
  }
  if (driver->NewPath == nullptr || driver->LineTo == nullptr || driver->EndPath == nullptr) return;
  void* r = MemHandleDref(mesh);
  const double* points = GetMeshPoints(r);
  const int32_t* faces = GetMeshFaceList(r);
  const int32_t m = MeshFaceListLength(r), n = MeshVertexCount(r);
  // Holds the first vertex of the contour being drawn, or -1 before there is one. The list gives
  // no closing vertex, so 0, 1, 2 followed by an end marker draws lines to 0, 1, 2 and back to 0
  // before the path ends.
  int32_t first = -1;
  auto lineTo = [&](int32_t i) {
    const Point3 p{points[3 * i], points[3 * i + 1], points[3 * i + 2]};
    driver->LineTo(&p);
  };
  for (int32_t i = 0; i < m; ++i) {
    const int32_t e = faces[i];
    if (e >= 0 && e < n) {
      if (first < 0) first = e;
      lineTo(e);
    } else if (e == kFaceContour || e == kFaceStartVertex) {
      if (first >= 0) lineTo(first);
      first = -1;
      driver->NewPath();
    } else if (e == kFaceEnd) {
      if (first >= 0) lineTo(first);
      first = -1;
      driver->EndPath();
    } else {
      // Any entry that is neither a valid vertex index nor a known marker stops the walk, as what
      // follows can no longer be interpreted.
      break;
    }
  }
}

void CImplicitSurf::TransformGeometry(const double* matrix) {
  if (mesh == 0 || matrix == nullptr) return;
  // Only the mesh points are moved, not the sources, so the next Rebuild replaces them with a mesh
  // made from the sources.
  TransformPolyMesh(MemHandleDref(mesh), matrix);
  objFlags |= kObjChangedAndDirty;
}

void CImplicitSurf::AdoptProfile(CGObj* profile) {
  if (auto* curve = dynamic_cast<CCurve*>(profile)) {
    curve->linkFlags |= kLinkFixed | kLinkInternal;
    curve->curveOwner = this;
    // ResolveRefs accepts only children with this role; a curve without it would lose its source
    // there.
    curve->ownerRole = kRoleImplicitSource;
  }
  profile->Attach(this, kAttachLast);
}

void CImplicitSurf::ReplaceProfileCurve(CGObj* old, CGObj* replacement) {
  ImplicitFieldSource* s = FindSource(old);
  if (s == nullptr || replacement == nullptr) return;
  // The source node stays, and with it the radius and blend; only its profile changes, which makes
  // its bounds and preparation stale.
  s->profile = replacement;
  s->record.flags |= kSourceRefreshBounds;
  s->prepared = false;
  if (auto* curve = dynamic_cast<CCurve*>(old)) {
    // The old curve is released from its hold before it is detached. It is not deleted here and
    // remains the caller's concern.
    curve->linkFlags &= ~(kLinkFixed | kLinkInternal);
    curve->curveOwner = nullptr;
    curve->ownerRole = 0;
  }
  old->Detach(nullptr, nullptr);
  AdoptProfile(replacement);
  changeFlags |= kImplicitRebuildDue;
}

int32_t CImplicitSurf::CopyEditMesh(int32_t* out) {
  // The caller gets a clone of its own, so editing it leaves the surface's mesh alone. The result
  // is 0 and *out is -1 when there is no mesh or the clone fails.
  const MemHandle copy = mesh != 0 ? MemHandleClone(mesh) : 0;
  if (out != nullptr) *out = copy != 0 ? 2 : -1;
  return static_cast<int32_t>(copy);
}

int32_t CImplicitSurf::CountPolygons() { return mesh != 0 ? 2 * CountMeshFaces(MemHandleDref(mesh)) : 0; }
