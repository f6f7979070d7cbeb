// The particles brought up to the animation time: emitted by rate with their random
// lifetime, start, direction, speed and spin, moved under drag and gravity, bounced or
// slid on the collision planes, and retired when their life is over. Every random
// number comes from the system's own table, which a restart resets.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/AnimationServices.h"
#include "core/GlobVars.h"
#include "model/document/CGModel.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelServices.h"
#include "model/services/ObjectTracks.h"
#include "model/objects/ObjectViewMatrices.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/ObjectRegistry.h"
#include "platform/korvath/Rotation.h"
#include "platform/korvath/Vect.h"
#include "surfaces/particles/CParticleSys.h"

namespace {

// The starting words of the program-wide generator, also copied back by
// ResetParticleSeedGenerator. Changing one changes the seeds handed to systems created afterwards,
// but not those already saved in a system.
constexpr uint32_t kSeedWords[32] = {
    0x4C849220, 0x87144B93, 0x4120128F, 0x0F143130, 0xB2DFE624, 0x8623DF73, 0xBE40C9EF, 0xA16FDF94,
    0x07DD08DF, 0xB43F7AE4, 0xA840A66F, 0x2E749E13, 0x1AC37693, 0x94607D14, 0x3453EA60, 0x67147C90,
    0x3DDF3144, 0x6723AF13, 0x8DC0E314, 0x947312E0, 0x2E2FEA14, 0x6790A3E4, 0x3140EA34, 0x6B3393C3,
    0xB17055A4, 0xF4A0EC34, 0x92D09DC4, 0x07580D54, 0x2EF34AE0, 0xD96F938F, 0x4B9410F3, 0x19A0ECF4};

ParticleRandom gSeedGenerator = [] {
  ParticleRandom r;
  std::memcpy(r.words, kSeedWords, sizeof r.words);
  return r;
}();

// More particles than this are never alive at once: a script's rate cannot exhaust memory.
constexpr int32_t kMaxParticles = 250000;

// Tolerant sign of a real against the scale of what it was made from.
int32_t Sign(double v) {
  // The band is a fixed 1e-12 either side of zero, so 5e-13 counts as 0. CollideParticle relies on
  // it to tell resting on a plane from crossing it.
  if (std::fabs(v) <= 1e-12) return 0;
  return v < 0 ? -1 : 1;
}
// The tolerance grows with the times compared but not below 1e-9: at time 1000 it is 1e-6.
bool SameTime(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)}); }

// The pointer is checked against its saved id before parent is read through it; the order of the
// tests matters. An object outside any parent takes no part in collisions.
bool InModelTree(const ParticleCollisionRecord& r) {
  return r.object != nullptr && ValidObjectRef(r.object, r.objectId) && r.object->parent != nullptr;
}

// The placement of an animated emitter: the object's rotation (Euler degrees in
// the order x, y, z), scale and position tracks.
constexpr int32_t kParticleTransformKind = 15;
constexpr int32_t kParticleScaleId = 2561;
constexpr int32_t kParticleRotationId = 2565;
constexpr int32_t kParticlePositionId = 2569;
constexpr uint8_t kParticleEulerOrder[3] = {0, 1, 2};
constexpr double kParticleRadians = 0.017453292519943295;

}  // namespace

// Returns the current word reduced to 0..32766 and mixes it into two words further on, so the
// table changes as it is read. At index 20 it alters words 5 and 11 and moves to 21. Uniform
// divides by 32767, so its result stays below 1.
uint32_t ParticleRandom::Draw() {
  const uint32_t b = words[index];
  words[(index + 17) % 32] ^= b;
  words[(index + 23) % 32] ^= b;
  index = (index + 1) % 32;
  return b % 32767;
}

ParticleRandom& ParticleSeedGenerator() { return gSeedGenerator; }

void ResetParticleSeedGenerator() {
  // Words and index go back together; with the old index the draws would start in the middle of
  // the table.
  std::memcpy(gSeedGenerator.words, kSeedWords, sizeof kSeedWords);
  gSeedGenerator.index = 0;
}

// The result is positive whatever the time base answers, with 30 as the fallback, so callers
// divide by it without a test.
int32_t CParticleSys::ParticleFrames() const {
  const DocTimeBaseOps* ops = GetDocTimeBaseOps();
  const int32_t fps = ops != nullptr && ops->getFPS != nullptr ? ops->getFPS() : 30;
  return fps > 0 ? fps : 30;
}

// The most recently released record is used first and still holds its old contents, which
// BirthParticle clears. Returns -1 when the pool is at its limit. Adding a record may move the
// pool, so no reference to a record may be held across this call.
int32_t CParticleSys::NewRecord() {
  if (!freeRecords.empty()) {
    const int32_t i = freeRecords.back();
    freeRecords.pop_back();
    return i;
  }
  if (static_cast<int32_t>(pool.size()) >= kMaxParticles) return -1;
  pool.push_back(ParticleRecord{});
  return static_cast<int32_t>(pool.size()) - 1;
}

// Only makes the index reusable; the caller has to unlink the record and lower liveCount itself.
void CParticleSys::ReleaseRecord(int32_t index) { freeRecords.push_back(index); }

// Copies everything the next step depends on, the random table and the emission carry included. A
// new field that affects the simulation must be added here, in RestoreFrameState and in
// ResetTimeState, or a time reached twice would give different particles. frameIndex is left to
// the callers.
void CParticleSys::SaveFrameState() {
  frameState.pool = pool;
  frameState.freeRecords = freeRecords;
  frameState.firstParticle = firstParticle;
  frameState.liveCount = liveCount;
  frameState.lastTime = lastTime;
  frameState.carry = carry;
  frameState.working = working;
}

// Copies rather than moves, so the same frame can be restored again for another time between
// frames.
void CParticleSys::RestoreFrameState() {
  pool = frameState.pool;
  freeRecords = frameState.freeRecords;
  firstParticle = frameState.firstParticle;
  liveCount = frameState.liveCount;
  lastTime = frameState.lastTime;
  carry = frameState.carry;
  working = frameState.working;
}

void CParticleSys::ResetTimeState() {
  // The working table restarts from the saved seeds, which draws never touch, so each restart
  // repeats the same random numbers.
  std::memcpy(working.words, savedSeeds, sizeof savedSeeds);
  working.index = 0;
  pool.clear();
  freeRecords.clear();
  firstParticle = -1;
  liveCount = 0;
  lastTime = 0.0;
  carry = 0.0;
  // Start and end are both 0, so the whole initial count is born at time 0. This must come before
  // the save below, or frame 0 would be kept without these particles.
  if ((shapeFlags & kParticleNoEmission) == 0) EmitParticles(0.0, 0.0, initialCount);
  SaveFrameState();
  frameIndex = 0;
}

// The simulation steps frame by frame on the frames of the time base (frame k at
// k / fps exactly) and keeps the state of the last whole frame; a time between frames
// is reached by one more step from that state, which is not kept. So every way of
// reaching a time takes the same steps.
void CParticleSys::SimulateParticles() {
  const double t = GetDocCurrentTime();
  // Nothing is simulated twice for one time, and the bounds stay as they were.
  if (SameTime(t, lastTime)) return;
  if (simulationOn == 0) {
    // With the simulation off the particles stay where they are and only the time is noted; the
    // bounds are still recomputed below.
    lastTime = t;
  } else {
    RefreshCollisionPlanes();
    const double fps = ParticleFrames();
    // Example at 30 frames a second with frame 10 (0.333) saved: time 0.35 restores frame 10 and
    // takes one partial step, time 0.34 after it does the same, and time 0.2 lies before the saved
    // frame and restarts from 0. Restoring also discards an earlier partial step.
    if (frameIndex < 0 || static_cast<double>(frameIndex) / fps > t) ResetTimeState();
    else RestoreFrameState();
    // A small allowance, so that a time meant to be k / fps but rounded slightly low still counts
    // as that whole frame.
    const double limit = t + 1e-12 * std::max(1.0, std::fabs(t));
    int64_t k = frameIndex;
    // A jump of hours is still simulated, one frame at a time.
    while (static_cast<double>(k + 1) / fps <= limit) {
      AdvanceParticles(static_cast<double>(k + 1) / fps);
      ++k;
    }
    if (k != frameIndex) {
      frameIndex = k;
      SaveFrameState();
    }
    // The partial step comes after the save, so frameState holds whole frames only.
    if (!SameTime(t, lastTime) && t > lastTime) AdvanceParticles(t);
  }
  double box[6];
  AddToBounds(0, box);
  std::memcpy(bounds, box, sizeof box);
}

void CParticleSys::AdvanceParticles(double tau) {
  // Time runs forward only; an equal or earlier time leaves everything unchanged.
  if (!(lastTime < tau)) return;
  // link points at the field that holds the current index, either firstParticle or the previous
  // record's next, so removal is one store with no special case for the head. It points into pool,
  // so nothing in this loop may add records.
  int32_t* link = &firstParticle;
  while (*link >= 0) {
    const int32_t i = *link;
    ParticleRecord& p = pool[static_cast<size_t>(i)];
    // A particle whose life ends before tau is retired without a last move. Survivors are moved
    // before the births below, because new particles are brought to tau by EmitParticles and would
    // otherwise move twice.
    if (p.deathTime >= tau && p.birthTime <= tau) {
      MoveParticle(p, tau);
      link = &p.next;
    } else {
      *link = p.next;
      ReleaseRecord(i);
      --liveCount;
    }
  }
  const double d = (tau - lastTime) * rate;
  // Whole births now, the fraction carried over. A rate of 45 at 30 frames a second adds 1.5 per
  // step: the first step emits 1 and keeps 0.5, the second emits 2 and keeps 0. The cap keeps the
  // conversion to an integer in range.
  auto e = static_cast<int64_t>(std::min(carry + d, 1e9));
  carry = carry + d - static_cast<double>(e);
  if (carry > 1) {
    carry -= 1;
    ++e;
  }
  // Births are spread over the step, but over no more than the last lifetime of it: a step of 2
  // with a lifetime of 0.5 places them in its final 0.5.
  if (e > 0) EmitParticles(tau - std::min(lifetime, tau - lastTime), tau, static_cast<int32_t>(std::min<int64_t>(e, kMaxParticles)));
  // Set last, since both the moves and the emission above measure the step from the old lastTime.
  lastTime = tau;
}

void CParticleSys::EmitParticles(double start, double end, int32_t count) {
  if ((shapeFlags & kParticleNoEmission) != 0) return;
  const double span = end - start;
  // lastTime is lent to MoveNewParticle as each particle's birth time and put back at the end;
  // AdvanceParticles still counts on the old value.
  const double kept = lastTime;
  // Room for the births beyond the free records at once, not by repeated growth.
  const int64_t wanted = int64_t{count} - static_cast<int64_t>(freeRecords.size());
  if (wanted > 0)
    pool.reserve(static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(pool.size()) + wanted, kMaxParticles)));
  // The emitter or its tracks may have changed since the last emission, so a matrix from then must
  // not be reused even for an equal time.
  emitterCache.valid = false;
  for (int32_t c = 0; c < count; ++c) {
    const int32_t i = NewRecord();
    // At the particle limit the remaining births of this emission are dropped.
    if (i < 0) break;
    // This draw comes before the three in BirthParticle. Their order and number per birth fix all
    // later particles, so an added or moved draw changes every simulation.
    const double u = working.Uniform();
    // Taken after NewRecord, which may have moved the pool.
    ParticleRecord& p = pool[static_cast<size_t>(i)];
    BirthParticle(p, start + u * span);
    lastTime = p.birthTime;
    // A particle that dies before end is not moved, yet it is linked and counted like the others
    // until the next step retires it.
    MoveNewParticle(p, end);
    p.next = firstParticle;
    firstParticle = i;
    ++liveCount;
  }
  emitterCache.valid = false;
  lastTime = kept;
}

namespace {

// One node of the emitter's chain at the time: its local matrix, or, when it is
// animated, its rotation, scale and position tracks at that time, each falling back
// on the local matrix where the track is missing.
void EmitterNodeMatrix(const CGObj* o, double time, double* m) {
  const double* l = o->localMatrix;
  // A node without a behavior is not animated, so its local matrix holds for any time.
  if (o->GetBehavior() == nullptr) {
    MatCopy(4, l, m);
    return;
  }
  // The length of the first row stands for one uniform scale. It is divided out of the rotation
  // below and used again unless a scale track replaces it: a local scale of 2 with a keyed 3 gives
  // rows divided by 2, then multiplied by 3. A zero length skips the division.
  const double first = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
  double v[4] = {0, 0, 0, 0}, turn[16];
  if (ObjectTrackValueAtTime(FindObjectTrack(o, kParticleTransformKind, kParticleRotationId), time, v) >= 3) {
    const double radians[3] = {v[0] * kParticleRadians, v[1] * kParticleRadians, v[2] * kParticleRadians};
    MatFromEuler(turn, kParticleEulerOrder, radians, nullptr, nullptr);
  } else {
    MatIdent(4, turn);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) turn[4 * r + c] = first != 0 ? l[4 * r + c] / first : l[4 * r + c];
  }
  double scale = first;
  if (ObjectTrackValueAtTime(FindObjectTrack(o, kParticleTransformKind, kParticleScaleId), time, v) >= 1) scale = v[0];
  MatIdent(4, m);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[4 * r + c] = turn[4 * r + c] * scale;
  if (ObjectTrackValueAtTime(FindObjectTrack(o, kParticleTransformKind, kParticlePositionId), time, v) >= 3)
    std::memcpy(m + 12, v, 3 * sizeof(double));
  else
    std::memcpy(m + 12, l + 12, 3 * sizeof(double));
}

}  // namespace

// Starts at the system itself and multiplies each parent on the right, so with row vectors the
// innermost placement acts first. The walk ends at the object root, at a model or at a node that
// is not a CGObj.
void CParticleSys::EmitterWorldMatrix(double time, double* g) const {
  MatIdent(4, g);
  const CGObj* root = ModelObjectRoot();
  for (const TNode* n = this; n != nullptr; n = n->parent) {
    const auto* o = dynamic_cast<const CGObj*>(n);
    if (o == nullptr || o == root || dynamic_cast<const CGModel*>(n) != nullptr) break;
    double m[16], next[16];
    EmitterNodeMatrix(o, time, m);
    MatMul(4, g, m, next);
    MatCopy(4, next, g);
  }
}

void CParticleSys::BirthParticle(ParticleRecord& p, double tb) {
  // The three draws are each used twice: u0 for lifetime and direction around the axis, u1 for
  // distance from the centre and tilt, u2 for speed and spin rate. They are taken even where a
  // setting makes them unneeded, so changing the radius, for example, does not shift later draws.
  const double u0 = working.Uniform(), u1 = working.Uniform(), u2 = working.Uniform();
  // A reused record still holds its last particle; this clears it.
  p = ParticleRecord{};
  p.birthTime = tb;
  // A lifetime of 1 with a variation of 0.01 gives lives from 0.99 to just under 1.01.
  p.deathTime = tb + lifetime * (1 + variation * (2 * u0 - 1));
  const double theta = 6.283185307179586 * u0;
  double start[3] = {0, 0, 0};
  if (Sign(emitterRadius) != 0) {
    // The disc lies in the emitter's xz plane, with y as the axis of the cone. Distance and tilt
    // share u1 and theta, so a particle from the centre leaves along y and one near the rim leans
    // outward by almost the full spread.
    start[0] = emitterRadius * u1 * std::cos(theta);
    start[2] = emitterRadius * u1 * std::sin(theta);
  }
  const double phi = spread * u1;
  const double direction[3] = {std::cos(theta) * std::sin(phi), std::cos(phi), std::sin(theta) * std::sin(phi)};
  const double w = 2 * u2 - 1;
  double velocity[3];
  for (int k = 0; k < 3; ++k) velocity[k] = direction[k] * speed * (1 + variation * w);
  p.spinAngle = 0;
  p.spinRate = spinRate * 0.017453292519943295 * (1 + variation * w);
  // The axis is the cross product of y and the velocity, so a positive turn about it tips y
  // towards the direction of flight.
  p.spinAxis[0] = velocity[2];
  p.spinAxis[1] = 0;
  p.spinAxis[2] = -velocity[0];
  const double len = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
  // For shapes the first angle is the one between y and the velocity, so the shape's y axis starts
  // along its flight. The clamp keeps rounding from pushing the cosine outside the range of acos.
  if (shapeMesh != 0 && Sign(len) != 0) p.spinAngle = std::acos(std::clamp(velocity[1] / len, -1.0, 1.0));
  double g[16];
  if (emitterCache.valid && emitterCache.time == tb) {
    std::memcpy(g, emitterCache.matrix, sizeof g);
  } else {
    EmitterWorldMatrix(tb, g);
    emitterCache.valid = true;
    emitterCache.time = tb;
    std::memcpy(emitterCache.matrix, g, sizeof g);
  }
  // From here on position and velocity are world values, so an emitter that moves later does not
  // carry along particles already born.
  VectXform(3, start, g, p.birthPosition);
  VectXformVect(3, velocity, g, p.birthVelocity);
  MatMul(4, shapeMatrix, g, p.shapeMatrix);
  std::memcpy(p.position, p.birthPosition, sizeof p.position);
  std::memcpy(p.velocity, p.birthVelocity, sizeof p.velocity);
  p.next = -1;
  p.shader = nullptr;
}

void CParticleSys::MoveParticle(ParticleRecord& p, double tau) {
  if (!(p.deathTime >= tau && p.birthTime <= tau)) return;
  const double dt = tau - lastTime;
  if (Sign(drag) != 0)
    for (double& v : p.velocity) v *= 1 - drag * dt;
  double next[3];
  for (int k = 0; k < 3; ++k) next[k] = p.position[k] + p.velocity[k] * dt;
  // Runs between move and store: it may correct next and the velocity, and p.position still holds
  // the old place.
  CollideParticle(p, next);
  std::memcpy(p.position, next, sizeof next);
  for (int k = 0; k < 3; ++k) p.velocity[k] += gravity[k] * dt;
  p.spinAngle += p.spinRate * dt;
}

// Brings a new particle from birth to tau in steps of about one frame, so that it can meet planes
// on the way. The caller must have set lastTime to the birth time.
void CParticleSys::MoveNewParticle(ParticleRecord& p, double tau) {
  if (!(p.deathTime >= tau && p.birthTime <= tau)) return;
  const double span = tau - lastTime;
  // A span of 0.11 at 30 frames a second gives 3 steps of about 0.037; a span under one frame
  // still takes one step.
  const auto n = std::max<int64_t>(1, static_cast<int64_t>(ParticleFrames() * std::fabs(span)));
  const double h = span / static_cast<double>(n);
  double g[3];
  for (int k = 0; k < 3; ++k) g[k] = gravity[k] * h;
  for (int64_t i = 0; i < n; ++i) {
    double next[3];
    for (int k = 0; k < 3; ++k) {
      next[k] = p.position[k] + p.velocity[k] * h;
      // Gravity joins the velocity after this step's position is worked out but before the
      // collision test, whereas MoveParticle adds it after the test.
      p.velocity[k] += g[k];
    }
    CollideParticle(p, next);
    std::memcpy(p.position, next, sizeof next);
    p.spinAngle += p.spinRate * h;
  }
}

// q is the place the particle is about to take and is corrected in place along with the velocity.
// Planes are handled in list order, each seeing what the ones before it changed. Only the plane is
// tested, not r.box, so it acts without edges.
void CParticleSys::CollideParticle(ParticleRecord& p, double* q) {
  if (collisionsOn == 0 || collisions.empty()) return;
  for (const ParticleCollisionRecord& r : collisions) {
    if (!InModelTree(r)) continue;
    const double* n = r.normal;
    // The normal carries the object's scale and need not have unit length; dividing by its squared
    // length below makes up for that. A zero normal gives no plane and is skipped.
    const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (nn == 0) continue;
    const double dist = q[0] * n[0] + q[1] * n[1] + q[2] * n[2] + r.offset;
    const double vn = p.velocity[0] * n[0] + p.velocity[1] * n[1] + p.velocity[2] * n[2];
    const int32_t sd = Sign(dist), sv = Sign(vn);
    // Only a particle on or behind the plane and still moving against the normal bounces; one
    // already on its way out is left alone.
    if (sv < 0 && sd <= 0) {
      // Mirrored through the plane; the normal speed comes back less the bounce loss.
      for (int k = 0; k < 3; ++k) {
        // Example with normal (0, 1, 0), offset 0 and a bounce loss of 0.4: a height of -0.2
        // becomes 0.2, and a vertical speed of -3 is first removed, then returned as 0.6 * 3 =
        // 1.8.
        q[k] -= 2 * dist * n[k] / nn;
        p.velocity[k] -= vn * n[k] / nn;
      }
      // At this point the velocity has only its part along the plane, so friction slows the slide
      // and not the rebound added next.
      if (Sign(friction) != 0)
        for (double& v : p.velocity) v *= 1 - friction;
      for (int k = 0; k < 3; ++k) p.velocity[k] += (1 - bounceLoss) * (-vn) * n[k] / nn;
    } else if (sv == 0 && sd == 0) {
      for (int k = 0; k < 3; ++k) {
        // A particle resting on the plane is put exactly on it and loses its tiny normal speed, so
        // rounding does not build up into drift while it slides.
        q[k] -= dist * n[k] / nn;
        p.velocity[k] -= vn * n[k] / nn;
      }
      if (Sign(friction) != 0)
        for (double& v : p.velocity) v *= 1 - friction;
    }
  }
}

void CParticleSys::RefreshCollisionPlanes() {
  for (ParticleCollisionRecord& r : collisions) {
    if (!InModelTree(r)) continue;
    // Must come before the bounds and matrices are read, so that the plane follows the object's
    // current placement.
    UpdateObjMatrix(r.object);
    double local[6] = {0, 0, 0, 0, 0, 0}, toWorld[16];
    r.object->AddToBounds(0, local);
    if (r.object->GetLocalToWorldMatrix(toWorld) == 0) r.object->GetWorldMatrix(toWorld);
    TransformBox(local, toWorld, r.box);
    const double y[3] = {0, 1, 0}, origin[3] = {0, 0, 0};
    double o[3];
    // The plane passes through the object's origin with the object's y axis as its normal, both
    // taken to world coordinates, where the particles are.
    VectXformVect(3, y, toWorld, r.normal);
    VectXform(3, origin, toWorld, o);
    // Chosen so that the origin itself gives distance 0: an object at height 5 with normal (0, 1,
    // 0) has offset -5, and a particle at height 4 then gets a distance of -1, behind the plane.
    r.offset = -(r.normal[0] * o[0] + r.normal[1] * o[1] + r.normal[2] * o[2]);
    r.flags &= ~1;
  }
}
