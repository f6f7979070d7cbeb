/*
 * Sets up, copies, streams and edits an emitter of particles, and provides the script words that
 * build one and give it collision objects. Write stores the settings, the shape mesh, the
 * collision list and the random seeds but no live particles, so Read and Clone both call
 * ResetTimeState to begin a fresh run. Collision objects travel as reference ids, and ResolveRefs
 * has to follow Read before the list holds usable pointers. Edits go through SetAttribute, which
 * limits a value, records undo while auto-keying, stores it and then notifies the model.
 * StartParticleObjects must run before the stream tag and the words are known.
 */
#include "surfaces/particles/CParticleSys.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/BlockUndo.h"
#include "core/GlobVars.h"
#include "core/LinkStream.h"
#include "core/ObjectFactory.h"
#include "model/objects/CGLink.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/services/EditHooks.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelServices.h"
#include "model/objects/ObjectViewMatrices.h"
#include "model/editing/UndoRecords.h"
#include "model/words/WordArguments.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"
#include "surfaces/meshes/MeshStreams.h"
#include "surfaces/SurfaceErrors.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceRecords.h"
#include "core/AnimationServices.h"

DDNode* CParticleSys::classDictEntry = nullptr;
int32_t CParticleSys::dictFieldCount = -1;

namespace {

// First element of the attribute keys handled here; a key of any other kind is passed to CSurface.
constexpr int32_t kAttrKind = 15;
constexpr int16_t kUndoTextChange = 630;
constexpr double kDegrees = 57.29577951308232;
// A stream holding more collision records than this is damaged.
constexpr int32_t kMaxStreamCollisions = 1 << 16;
// The largest initialCount Read accepts; a larger or negative count refuses the whole record
// rather than being clamped.
constexpr int32_t kMaxInitialParticles = 250000;

// Answers 0 for a null object or one that is not a CGLink. ResolveRefs treats 0 as no reference
// and drops such a record.
uint32_t RefOf(const CObject* o) {
  const auto* link = dynamic_cast<const CGLink*>(o);
  return link != nullptr ? link->refId : 0;
}

// The tolerance is relative, with a floor for small values: near 1000 two values must be more than
// 1e-9 apart, while below 1 the limit stays at 1e-12, so comparisons around zero still work.
bool Differs(double a, double b) { return std::fabs(a - b) > 1e-12 * std::max({1.0, std::fabs(a), std::fabs(b)}); }

// The handle is zeroed even when it was no longer valid, so a second call does nothing.
void ReleaseShape(MemHandle* h) {
  if (*h != 0 && MemHandleValid(*h)) MemHandleRelease(*h);
  *h = 0;
}

}  // namespace

int32_t CParticleSys::SetClassDictEntry(DDNode* entry) {
  classDictEntry = entry;
  return 0;
}
int32_t CParticleSys::SetDictFieldCount(int32_t count) {
  dictFieldCount = count;
  return 0;
}

// Gives every setting its starting value under the given parent. The generator state in working
// starts as a copy of savedSeeds; only savedSeeds is streamed, so the two must not be mixed up.
void CParticleSys::InitParticles(TNode* parent) {
  for (uint32_t& s : savedSeeds) s = ParticleSeedGenerator().Draw();
  std::memcpy(working.words, savedSeeds, sizeof savedSeeds);
  working.index = 0;
  InitGeoObj(parent);
  simulationOn = collisionsOn = 1;
  shapeFlags = 0;
  // With -1 here, TimeChanged sees any document time of zero or later as a change.
  lastTime = -1.0;
  emitterRadius = 0.0;
  // Half the cone angle, in radians: 20 degrees, which GetAttribute reports as a full angle of 40.
  spread = 0.3490658503988659;
  size = 1.0;
  rate = 10.0;
  carry = 0.0;
  initialCount = 1;
  liveCount = 0;
  reserved = 3;
  speed = 1.0;
  spinRate = 0.0;
  variation = 0.01;
  lifetime = 1.0;
  gravity[0] = gravity[1] = gravity[2] = 0;
  drag = 0.0;
  MatIdent(4, shapeMatrix);
  bounceLoss = 0.4;
  friction = 0.0;
  pool.clear();
  freeRecords.clear();
  firstParticle = -1;
  frameIndex = -1;
  frameState = ParticleState{};
  shapeMesh = 0;
  collisions.clear();
  objFlags |= kObjChangedAndDirty;
}

// Everything the object owns has to be given up before CSurface::Delete, because the object must
// not be touched after that call.
void CParticleSys::Delete() {
  pool.clear();
  freeRecords.clear();
  ReleaseShape(&shapeMesh);
  collisions.clear();
  // The vectors' memory goes with the object block, which CObject frees without
  // running destructors; give it back first.
  std::vector<ParticleRecord>().swap(pool);
  std::vector<int32_t>().swap(freeRecords);
  std::vector<ParticleCollisionRecord>().swap(collisions);
  CSurface::Delete();
}

// The copy keeps the settings but begins with no particles and no collision objects. Answers null
// when an error is already pending or either the object or its shape mesh cannot be copied.
CObject* CParticleSys::Clone() const {
  if (ErrAnyPending()) return nullptr;
  CParticleSys* copy = CloneSurfaceAs(*this);
  if (copy == nullptr) return nullptr;
  copy->pool.clear();
  copy->freeRecords.clear();
  copy->collisions.clear();
  copy->firstParticle = -1;
  copy->liveCount = 0;
  // Each system releases its own shapeMesh in Delete, so the copy needs a separate mesh and must
  // not share the handle.
  copy->shapeMesh = shapeMesh != 0 ? MemHandleClone(shapeMesh) : 0;
  // The copy's handle is 0 at this point, so deleting the copy cannot release the mesh of the
  // original.
  if (shapeMesh != 0 && copy->shapeMesh == 0) {
    copy->Delete();
    return nullptr;
  }
  copy->ResetTimeState();
  return copy;
}

// ---- Stream record ----

int32_t CParticleSys::Write(int32_t mode) {
  // The order of the fields is the stream format: Read takes them in the same order, so a change
  // here needs a matching one there, with a version test for older streams. Answers 1 on the first
  // failure.
  if (WriteSurfaceBase(mode) != 0) return 1;
  const int32_t a[1] = {shapeFlags};
  const double b[2] = {emitterRadius, spread};
  const int32_t c[2] = {initialCount, reserved};
  // The rate and carry stand last because older streams stop at the drag; Read takes the first
  // nine reals and then, by version, these two.
  const double d[11] = {speed, variation, lifetime, gravity[0], gravity[1], gravity[2], size, spinRate, drag, rate, carry};
  if (WriteLongs(a, 1) != 0 || WriteReals(b, 2) != 0 || WriteLongs(c, 2) != 0 || WriteReals(d, 11) != 0) return 1;
  // The second value tells Read whether a mesh follows.
  const int32_t shape[2] = {simulationOn, shapeMesh != 0 ? 1 : 0};
  if (WriteLongs(shape, 2) != 0) return 1;
  if (shapeMesh != 0) {
    // Read picks the mesh reader by this same flag, so shapeFlags must agree with the kind of mesh
    // held in shapeMesh.
    if ((shapeFlags & kParticleShapePoly) != 0) WritePolyMesh(shapeMesh);
    else WriteGridMesh(MemHandleDref(shapeMesh));
    if (ErrAnyPending()) return 1;
  }
  const double e[2] = {bounceLoss, friction};
  if (WriteLongs(&collisionsOn, 1) != 0 || WriteReals(e, 2) != 0) return 1;
  for (const ParticleCollisionRecord& r : collisions) {
    // A leading 1 announces each record, so no count is stored. The object goes out as its
    // reference id, since a pointer or a registration id means nothing in another session.
    const int32_t head[3] = {1, r.flags, static_cast<int32_t>(RefOf(r.object))};
    if (WriteLongs(head, 3) != 0 || WriteReals(r.box, 6) != 0 || WriteReals(r.normal, 3) != 0 ||
        WriteReals(&r.offset, 1) != 0)
      return 1;
  }
  // A 0 where the next record's leading 1 would stand ends the list.
  const int32_t end = 0;
  if (WriteLongs(&end, 1) != 0) return 1;
  int32_t seeds[32];
  std::memcpy(seeds, savedSeeds, sizeof seeds);
  if (WriteLongs(seeds, 32) != 0) return 1;
  return WriteReals(shapeMatrix, 16) != 0 ? 1 : 0;
}

// The fixed settings are read into locals and checked before any of them reaches a member. A
// failure later, in the mesh or the collision list, leaves those members already replaced, so a
// nonzero answer means the object is not usable as read.
int32_t CParticleSys::Read(int32_t mode) {
  if (ReadSurfaceBase(mode) != 0) return 1;
  const int32_t version = GetCurrentStreamVersion();
  int32_t a = 0, c[2], longs[2];
  // Preset from the members, so a stream older than kParticleRateFrom leaves the rate and carry as
  // they are.
  double b[2], d[9], rateCarry[2] = {rate, carry};
  if (ReadLongs(&a, 1) != 0 || ReadReals(b, 2) != 0 || ReadLongs(c, 2) != 0 || ReadReals(d, 9) != 0) return 1;
  if (version >= kParticleRateFrom && ReadReals(rateCarry, 2) != 0) return 1;
  if (ReadLongs(longs, 2) != 0) return 1;
  for (double v : b)
    if (!std::isfinite(v)) return PostBadMeshStream(), 1;
  for (double v : d)
    if (!std::isfinite(v)) return PostBadMeshStream(), 1;
  // Particles live in memory only: a count no pool could hold is a damaged record.
  if (!std::isfinite(rateCarry[0]) || !std::isfinite(rateCarry[1]) || c[0] < 0 || c[0] > kMaxInitialParticles)
    return PostBadMeshStream(), 1;
  shapeFlags = a;
  // Finite values outside their range are pulled to the nearest limit instead of refusing the
  // record: a negative radius becomes 0, and the spread is held between 0 and pi.
  emitterRadius = std::max(0.0, b[0]);
  spread = std::clamp(b[1], 0.0, 3.141592653589793);
  initialCount = c[0];
  reserved = c[1];
  speed = d[0], variation = std::max(0.0, d[1]), lifetime = std::max(0.0, d[2]);
  gravity[0] = d[3], gravity[1] = d[4], gravity[2] = d[5];
  size = d[6], spinRate = d[7], drag = d[8];
  rate = std::max(0.0, rateCarry[0]);
  carry = rateCarry[1];
  simulationOn = longs[0] != 0 ? 1 : 0;
  // A mesh held from before is released first, or the handle read below would replace it and leave
  // it without an owner.
  ReleaseShape(&shapeMesh);
  if (longs[1] != 0) {
    shapeMesh = (shapeFlags & kParticleShapePoly) != 0 ? ReadPolyMesh() : ReadGridMesh();
    if (shapeMesh == 0) return 1;
    // A shape is drawn and bounded by its points.
    if ((RecordGet<int32_t>(MemHandleDref(shapeMesh), kMeshOffFlags) & kMeshPoints) == 0) {
      ReleaseShape(&shapeMesh);
      return PostBadMeshStream(), 1;
    }
  }
  double e[2];
  if (ReadLongs(&collisionsOn, 1) != 0 || ReadReals(e, 2) != 0) return 1;
  bounceLoss = std::clamp(e[0], 0.0, 1.0);
  friction = std::clamp(e[1], 0.0, 1.0);
  collisions.clear();
  // The loop ends at the 0 that Write puts after the last record. The count is of records already
  // taken, so 65536 are accepted and a further one is refused.
  for (int32_t count = 0;; ++count) {
    int32_t more = 0;
    if (ReadLongs(&more, 1) != 0) return 1;
    if (more == 0) break;
    // The rest of a record is two longs (8 bytes) and ten reals, box 6, normal 3 and offset 1 (80
    // bytes). Asking for them beforehand stops a cut-off stream from growing the list.
    if (count >= kMaxStreamCollisions || !MeshStreamHolds(8 + 80)) return PostBadMeshStream(), 1;
    ParticleCollisionRecord r;
    int32_t head[2];
    if (ReadLongs(head, 2) != 0 || ReadReals(r.box, 6) != 0 || ReadReals(r.normal, 3) != 0 ||
        ReadReals(&r.offset, 1) != 0)
      return 1;
    r.flags = head[0];
    // Only the id is known now; the object may not have been read yet, so ResolveRefs looks it up
    // later.
    r.objectRef = static_cast<uint32_t>(head[1]);
    collisions.push_back(r);
  }
  // Streams without stored seeds get newly drawn ones, as InitParticles does.
  if (version >= kParticleSeedsFrom) {
    int32_t seeds[32];
    if (ReadLongs(seeds, 32) != 0) return 1;
    std::memcpy(savedSeeds, seeds, sizeof seeds);
  } else {
    for (uint32_t& s : savedSeeds) s = ParticleSeedGenerator().Draw();
  }
  // An older stream leaves shapeMatrix as it was.
  if (version >= kParticleShapeMatrixFrom) {
    double m[16];
    if (ReadReals(m, 16) != 0) return 1;
    for (double v : m)
      if (!std::isfinite(v)) return PostBadMeshStream(), 1;
    std::memcpy(shapeMatrix, m, sizeof m);
  }
  lastTime = 0;
  liveCount = 0;
  ResetTimeState();
  return 0;
}

// Turns the ids left by Read into registered object pointers, once the objects can be found from
// the model's root. It zeroes each id it has used and drops records without an object, so it is
// meant for one run after each Read: on a second run the ids are 0 and the records would go.
void CParticleSys::ResolveRefs() {
  CSurface::ResolveRefs();
  CGObj* root = ModelObjectRoot();
  for (ParticleCollisionRecord& r : collisions) {
    CGLink* found = root != nullptr && r.objectRef != 0 ? FindGraphNodeByRefId(root, r.objectRef) : nullptr;
    r.object = dynamic_cast<CGObj*>(found);
    r.objectId = r.object != nullptr ? RegisterObject(r.object) : 0;
    r.objectRef = 0;
    r.flags |= 1;
  }
  collisions.erase(std::remove_if(collisions.begin(), collisions.end(),
                                  [](const ParticleCollisionRecord& r) { return r.object == nullptr; }),
                   collisions.end());
}

// ---- Attributes ----

int32_t CParticleSys::GetAttribute(const int32_t* key, void* out, int32_t qualifier) {
  // The key holds the kind and then the attribute id. The caller's buffer must fit the attribute:
  // three reals for gravity, one int32 for the rate and the two switches, one real for the others
  // handled here. The answer is 1 once a value is written.
  if (key == nullptr || out == nullptr || key[0] != kAttrKind) return CSurface::GetAttribute(key, out, qualifier);
  // Copied bytewise because the untyped buffer need not be aligned for a double.
  auto real = [&](double v) {
    std::memcpy(out, &v, sizeof v);
    return 1;
  };
  auto integer = [&](int32_t v) {
    std::memcpy(out, &v, sizeof v);
    return 1;
  };
  switch (key[1]) {
    // The rate is kept as a real but given out as a whole number, so 10.7 answers 10. The clamp
    // keeps the conversion within int32, where a larger value would be undefined.
    case kParticleAttrRate: return integer(static_cast<int32_t>(std::clamp(rate, 0.0, 2147483647.0)));
    case kParticleAttrSpeed: return real(speed);
    case kParticleAttrGravity: std::memcpy(out, gravity, sizeof gravity); return 1;
    case kParticleAttrEmitterRadius: return real(emitterRadius);
    // The stored half angle in radians becomes a full angle in degrees; SetAttribute does the
    // reverse.
    case kParticleAttrSpread: return real(spread * kDegrees * 2);
    case kParticleAttrVariation: return real(variation);
    case kParticleAttrLifetime: return real(lifetime);
    case kParticleAttrSize: return real(size);
    case kParticleAttrSpin: return real(spinRate);
    case kParticleAttrDrag: return real(drag);
    case kParticleAttrCollisions: return integer(collisionsOn);
    case kParticleAttrFriction: return real(friction);
    case kParticleAttrBounceLoss: return real(bounceLoss);
    case kParticleAttrSimulation: return integer(simulationOn);
    default: return CSurface::GetAttribute(key, out, qualifier);
  }
}

int32_t CParticleSys::SetAttribute(const int32_t* key, const void* value, int32_t qualifier) {
  // The range test relies on the ids running without foreign ones from the rate to the simulation
  // switch. A value that is not finite, or that changes nothing, answers 0 before any undo or
  // notification; a stored one answers 1.
  if (key == nullptr || value == nullptr || key[0] != kAttrKind || key[1] < kParticleAttrRate ||
      key[1] > kParticleAttrSimulation)
    return CSurface::SetAttribute(key, value, qualifier);
  const int32_t id = key[1];
  double r = 0.0, g[3] = {0, 0, 0};
  int32_t l = 0;
  const bool isLong = id == kParticleAttrRate || id == kParticleAttrCollisions || id == kParticleAttrSimulation;
  if (id == kParticleAttrGravity) {
    std::memcpy(g, value, sizeof g);
    for (double v : g)
      if (!std::isfinite(v)) return 0;
  } else if (isLong) {
    std::memcpy(&l, value, sizeof l);
  } else {
    std::memcpy(&r, value, sizeof r);
    if (!std::isfinite(r)) return 0;
  }
  // The value after the limits, and whether it changes anything.
  double* target = nullptr;
  bool changes = true;
  switch (id) {
    // A negative rate becomes 0. Whole numbers are compared exactly, which is why the tolerance
    // test below leaves the rate out.
    case kParticleAttrRate: r = std::max(0, l); changes = r != rate; target = &rate; break;
    case kParticleAttrSpeed: target = &speed; break;
    case kParticleAttrEmitterRadius: r = std::max(0.0, r); target = &emitterRadius; break;
    // A full angle in degrees becomes half of it in radians: 40 gives 20 degrees, stored as about
    // 0.349, and anything from 360 up gives pi.
    case kParticleAttrSpread: r = std::clamp(r / 2, 0.0, 180.0) / kDegrees; target = &spread; break;
    case kParticleAttrVariation: r = std::max(0.0, r); target = &variation; break;
    case kParticleAttrLifetime: r = std::max(0.0, r); target = &lifetime; break;
    case kParticleAttrSize: target = &size; break;
    case kParticleAttrSpin: target = &spinRate; break;
    case kParticleAttrDrag: target = &drag; break;
    case kParticleAttrFriction: r = std::clamp(r, 0.0, 1.0); target = &friction; break;
    case kParticleAttrBounceLoss: r = std::clamp(r, 0.0, 1.0); target = &bounceLoss; break;
    case kParticleAttrCollisions: changes = (l != 0 ? 1 : 0) != collisionsOn; break;
    case kParticleAttrSimulation: changes = (l != 0 ? 1 : 0) != simulationOn; break;
    default: break;
  }
  // The tolerance keeps rounding, such as the spread's trip through degrees and back, from
  // counting as an edit.
  if (target != nullptr && id != kParticleAttrRate) changes = Differs(r, *target);
  if (id == kParticleAttrGravity) changes = true;
  if (!changes) return 0;
  const bool keyed = EditIsAutoKeying() != 0;
  if (keyed) {
    BeginBlockUndo(kUndoTextChange);
    // Has to come before the store below, while the object still holds the old value.
    RecordAttributeUndo(this, kAttrKind, id, qualifier);
    // The key is handed the caller's own value, in the attribute's outside units, not the limited
    // and converted r.
    if (const AnimationServices* anim = GetAnimationServices(); anim != nullptr && anim->setKeyAtCurrentTime)
      anim->setKeyAtCurrentTime(this, key, value, qualifier, 1);
  }
  if (id == kParticleAttrGravity) std::memcpy(gravity, g, sizeof g);
  else if (target != nullptr) *target = r;
  else if (id == kParticleAttrCollisions) collisionsOn = l != 0 ? 1 : 0;
  else if (id == kParticleAttrSimulation) simulationOn = l != 0 ? 1 : 0;
  // The bounds depend on the radius and the size, so they are computed again, after the new value
  // is in place.
  if (id == kParticleAttrEmitterRadius || id == kParticleAttrSize) {
    double box[6];
    AddToBounds(0, box);
    std::memcpy(bounds, box, sizeof box);
  }
  // Relies on the order of the ids: those up to the drag notify the model and mark the object
  // dirty, those after it are only stored.
  if (id <= kParticleAttrDrag) {
    ModelNotifyObjChanged(this);
    objFlags |= kObjChangedAndDirty;
  }
  // ResetTimeState is called here only for an auto-keyed edit; otherwise the value is just stored
  // and the particles already made are not reset by this method.
  if (keyed) {
    if (id >= kParticleAttrSpeed && id <= kParticleAttrDrag) ResetTimeState();
    // On a system flagged kParticleNoEmission a rate edit also gives up the shape mesh, after
    // which ApplyDeltaChange restarts the run instead of moving particles.
    if (id == kParticleAttrRate && (shapeFlags & kParticleNoEmission) != 0) {
      ReleaseShape(&shapeMesh);
      ResetTimeState();
    }
    // Both branches must close the undo block opened above.
    if (id <= kParticleAttrDrag) {
      PostUndoUpdate();
      EndBlockUndo();
      EnterPropUpdate();
    } else {
      EndBlockUndo();
    }
  }
  return 1;
}

// ---- Object operations ----

void CParticleSys::SetObjOpen(int32_t) { open = 0; }

void CParticleSys::ApplyDeformation() { PostError(kErrTools, kParticleErrNoDeform); }

// Only marks the object as changed. Since lastTime is not moved here, repeated calls go on marking
// until it is updated elsewhere.
void CParticleSys::TimeChanged() {
  const double t = GetDocCurrentTime();
  if (!Differs(t, lastTime)) return;
  ModelNotifyObjChanged(this);
  objFlags |= kObjChangedAndDirty;
}

void CParticleSys::ApplyDeltaChange(const double* delta, int32_t flags) {
  UpdateObjMatrix(this);
  double oldLocal[16], oldWorld[16], oldWorldInverse[16];
  // The old matrices are taken before CSurface::ApplyDeltaChange replaces localMatrix, because the
  // step is formed from the local matrix before and after it.
  MatCopy(4, localMatrix, oldLocal);
  if (GetLocalToWorldMatrix(oldWorld) == 0) GetWorldMatrix(oldWorld);
  MatInvert(4, oldWorld, oldWorldInverse);
  ModelNotifyObjChanged(this);
  CSurface::ApplyDeltaChange(delta, flags);
  if (shapeMesh != 0) {
    // The particles move with the emitter.
    double inverseOldLocal[16], step[16], d[16], t[16];
    MatInvert(4, oldLocal, inverseOldLocal);
    MatMul(4, inverseOldLocal, localMatrix, step);
    MatMul(4, oldWorldInverse, step, t);
    MatMul(4, t, oldWorld, d);
    // Positions go through the point transform and velocities through the vector one, since a
    // velocity has a direction but no place. Results pass through a temporary so that input and
    // output never overlap.
    auto move = [&d](ParticleRecord& p) {
      double v[3];
      VectXform(3, p.birthPosition, d, v);
      std::memcpy(p.birthPosition, v, sizeof v);
      VectXform(3, p.position, d, v);
      std::memcpy(p.position, v, sizeof v);
      VectXformVect(3, p.birthVelocity, d, v);
      std::memcpy(p.birthVelocity, v, sizeof v);
      VectXformVect(3, p.velocity, d, v);
      std::memcpy(p.velocity, v, sizeof v);
      double m[16];
      MatMul(4, p.shapeMatrix, d, m);
      MatCopy(4, m, p.shapeMatrix);
    };
    // The kept frame moves too, so the next step starts where the particles are.
    for (ParticleRecord& p : pool) move(p);
    for (ParticleRecord& p : frameState.pool) move(p);
  } else {
    // Without a shape mesh no particle is moved; the run is restarted from the new place.
    ResetTimeState();
    UpdateObjMatrix(this);
  }
}

// Refuses null and any particle system, this one included. An object counts as already listed only
// while its registration is still valid, so a stale record cannot block a new object at the same
// address. New records go to the front.
void CParticleSys::AddCollision(CGObj* object) {
  if (object == nullptr || object == this || dynamic_cast<CParticleSys*>(object) != nullptr) return;
  for (const ParticleCollisionRecord& r : collisions)
    if (r.object == object && ValidObjectRef(r.object, r.objectId)) return;
  ParticleCollisionRecord r;
  r.object = object;
  r.objectId = RegisterObject(object);
  collisions.insert(collisions.begin(), r);
}

// Compares pointers without following them, so it can be called while the object is being
// disposed.
void CParticleSys::RemoveCollision(CGObj* object) {
  collisions.erase(std::remove_if(collisions.begin(), collisions.end(),
                                  [object](const ParticleCollisionRecord& r) { return r.object == object; }),
                   collisions.end());
}

int32_t CParticleSys::DependentEvent(int32_t event, CGObj* source, int32_t) {
  // Any event from a collision object sets the same bit that ResolveRefs sets on a newly resolved
  // record; disposal then removes the record altogether.
  for (ParticleCollisionRecord& r : collisions)
    if (r.object == source) r.flags |= 1;
  if (event == kDependentDisposed) RemoveCollision(source);
  return 1;
}

// ---- Words ----

namespace {

// BuildParticleSystem (point, unused): a system whose emitter stands at the point,
// its particles shaped like the model's current object.
ScriptResult BuildParticleSystemWord(ScriptCall& call) {
  // Bad coordinates, or a model without a root or a current object, end the word before anything
  // is created.
  double at[3];
  if (!call.GetCoordinates(0, at, 3)) return {};
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->objectRoot == nullptr || model->currentObject == nullptr) return {};
  auto* system = CObject::New<CParticleSys>();
  if (system == nullptr) return {};
  system->InitParticles(model->objectRoot);
  MatIdent(4, system->localMatrix);
  system->lastTime = GetDocCurrentTime();
  UpdateObjMatrix(system);
  CGObj* shape = model->currentObject;
  // When the current object is the root or the new system itself, the system is left without a
  // shape mesh.
  if (shape != model->objectRoot && shape != system) {
    int32_t kind = -1;
    const auto mesh = static_cast<MemHandle>(shape->CopyEditMesh(&kind));
    double toWorld[16];
    if (shape->GetLocalToWorldMatrix(toWorld) == 0) shape->GetWorldMatrix(toWorld);
    // Kind 1 is a grid mesh and kind 2 a polygon mesh; the matching shape flag set below is what
    // Write and Read later go by.
    if (mesh != 0 && (kind == 1 || kind == 2)) {
      // The system now owns the copied mesh and releases it in Delete.
      system->shapeMesh = mesh;
      MatCopy(4, toWorld, system->shapeMatrix);
      // Orientation and scale are kept, but the place is dropped because each particle brings its
      // own.
      system->shapeMatrix[12] = system->shapeMatrix[13] = system->shapeMatrix[14] = 0;
      system->shapeFlags |= kind == 2 ? kParticleShapePoly : kParticleShapeGrid;
      void* r = MemHandleDref(mesh);
      double box[6];
      std::memcpy(box, static_cast<uint8_t*>(r) + kMeshOffBounds, sizeof box);
      double centre[16];
      MatIdent(4, centre);
      // Moves the middle of the mesh's box to the origin: limits of 2 and 6 along an axis give a
      // shift of -4, leaving -2 to 2.
      for (int k = 0; k < 3; ++k) centre[12 + k] = -0.5 * (box[k] + box[k + 3]);
      if (kind == 2) TransformPolyMesh(r, centre);
      else TransformGridMesh(r, centre);
    } else if (mesh != 0 && MemHandleValid(mesh)) {
      // A mesh of another kind is not taken over by the system, so it is released here.
      MemHandleRelease(mesh);
    }
  }
  for (int k = 0; k < 3; ++k) system->localMatrix[12 + k] = at[k];
  // The matrix must be current before EmitParticles, or the first particles would not start at the
  // given point.
  UpdateObjMatrix(system);
  // Start and end time are the same, so this emits just the initial count, which InitParticles set
  // to 1. The bounds are taken afterwards to include it.
  system->EmitParticles(system->lastTime, system->lastTime, system->initialCount);
  double box[6];
  system->AddToBounds(0, box);
  std::memcpy(system->bounds, box, sizeof box);
  system->objFlags |= kObjChangedAndDirty;
  system->Activate();
  RecordAddObjectUndo(system);
  return {};
}

// AddParticleCollision: the last selected other object becomes a collision object
// of the last selected particle system.
ScriptResult AddParticleCollisionWord(ScriptCall&) {
  CGModel* model = GetCurrentModel();
  CGSelect* selection = model != nullptr ? model->selection : nullptr;
  if (selection == nullptr) return {};
  CParticleSys* system = nullptr;
  CGObj* object = nullptr;
  // Newest first: the first of each kind met is the one selected last.
  CGObj* oldest = selection->GetSelectedObj(-1);
  // Ends at a null, at the oldest object or at the cap, so a selection that answers past its end
  // cannot keep the loop running.
  for (int32_t i = 0; i < (1 << 20); ++i) {
    CGObj* o = selection->GetSelectedObj(i);
    if (o == nullptr) break;
    if (auto* s = dynamic_cast<CParticleSys*>(o)) {
      if (system == nullptr) system = s;
    } else if (object == nullptr) {
      object = o;
    }
    // Tested after the object has been considered, so the oldest one can still be chosen.
    if (o == oldest) break;
  }
  // Both kinds must be selected; otherwise nothing changes.
  if (system == nullptr || object == nullptr) return {};
  system->AddCollision(object);
  system->NoteChanged();
  return {};
}

const ScriptNativeBinding kParticleWords[] = {
    {"BuildParticleSystem", BuildParticleSystemWord},
    {"AddParticleCollision", AddParticleCollisionWord},
};

bool gParticlesStarted = false;

// Creates the object without InitParticles, so its members hold their defaults until Read fills
// them.
CObject* MakeParticles() { return CObject::New<CParticleSys>(); }

}  // namespace

// The flag makes repeated calls harmless: the constructor and the words are registered once until
// QuitParticleObjects clears it.
void StartParticleObjects() {
  if (gParticlesStarted) return;
  gParticlesStarted = true;
  RegisterObjectConstructor(kTagParticleSys, &MakeParticles);
  BindScriptNatives(kParticleWords, static_cast<int32_t>(std::size(kParticleWords)));
}

// Undoes StartParticleObjects in reverse order; a null constructor withdraws the stream tag, and a
// later start can register again.
void QuitParticleObjects() {
  if (!gParticlesStarted) return;
  gParticlesStarted = false;
  UnbindScriptNatives(kParticleWords, static_cast<int32_t>(std::size(kParticleWords)));
  RegisterObjectConstructor(kTagParticleSys, nullptr);
}
