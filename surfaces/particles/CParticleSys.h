#pragma once
// The particle system: particles emitted from a small disc into a cone, moved under
// gravity and drag, bounced off the planes of chosen collision objects, and drawn as
// camera-facing quads, points or copies of a shape mesh. Particles are never stored:
// they are simulated again from the settings and the saved seeds, so the same
// document at the same time gives the same particles, whatever ran before.

#include <cstdint>
#include <vector>

#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"
#include "surfaces/CSurface.h"

inline constexpr TypeTag kTagParticleSys = MakeTag("PSYS");

// Attributes (kind 15).
inline constexpr int32_t kParticleAttrRate = 9985;
inline constexpr int32_t kParticleAttrSpeed = 9986;
inline constexpr int32_t kParticleAttrGravity = 9987;
inline constexpr int32_t kParticleAttrEmitterRadius = 9988;
inline constexpr int32_t kParticleAttrSpread = 9989;
inline constexpr int32_t kParticleAttrVariation = 9990;
inline constexpr int32_t kParticleAttrLifetime = 9991;
inline constexpr int32_t kParticleAttrSize = 9992;
inline constexpr int32_t kParticleAttrSpin = 9993;
inline constexpr int32_t kParticleAttrDrag = 9994;
inline constexpr int32_t kParticleAttrCollisions = 9995;
inline constexpr int32_t kParticleAttrFriction = 9996;
inline constexpr int32_t kParticleAttrBounceLoss = 9997;
inline constexpr int32_t kParticleAttrSimulation = 9998;
// Shape flags: a grid shape, a polygon shape, and never emit.
inline constexpr int32_t kParticleShapeGrid = 0x1;
inline constexpr int32_t kParticleShapePoly = 0x2;
inline constexpr int32_t kParticleNoEmission = 0x20;
// Document versions that added the rate, the seeds and the shape matrix.
inline constexpr int32_t kParticleRateFrom = 0x2102;
inline constexpr int32_t kParticleSeedsFrom = 0x2107;
inline constexpr int32_t kParticleShapeMatrixFrom = 0x2109;
// Error class 13: a particle system cannot be deformed.
inline constexpr int32_t kParticleErrNoDeform = 71;

// The table every random number of a particle system comes from: 32 words and an
// index; a draw gives 0..32766.
struct ParticleRandom {
  uint32_t words[32];
  int32_t index = 0;
  uint32_t Draw();
  double Uniform() { return Draw() * 3.0518509475997192e-05; }
};
// The program-wide seed generator that fills a new system's saved seeds; a reset puts
// it back to its first words.
ParticleRandom& ParticleSeedGenerator();
void ResetParticleSeedGenerator();

struct ParticleRecord {
  double birthPosition[3];
  double birthVelocity[3];
  double position[3];
  double velocity[3];
  double spinAngle;
  double spinRate;
  double spinAxis[3];
  double shapeMatrix[16];
  double birthTime;
  double deathTime;
  void* shader;
  int32_t next;
};

struct ParticleCollisionRecord {
  int32_t flags = 1;  // 1: the plane must be recomputed
  CGObj* object = nullptr;
  ObjectId objectId = 0;
  uint32_t objectRef = 0;  // the reference id read from a stream
  double box[6] = {0, 0, 0, 0, 0, 0};
  double normal[3] = {0, 1, 0};
  double offset = 0.0;
};

// What the simulation holds at one moment, kept at whole frames so that reaching a
// time again gives the very same particles, however the time got there.
struct ParticleState {
  std::vector<ParticleRecord> pool;
  std::vector<int32_t> freeRecords;
  int32_t firstParticle = -1;
  int32_t liveCount = 0;
  double lastTime = 0.0;
  double carry = 0.0;
  ParticleRandom working;
};

class CParticleSys : public CSurface {
 public:
  TypeTag GetTag() const override { return kTagParticleSys; }
  void Init() override { InitParticles(nullptr); }
  void Delete() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  DDNode* GetClassDictEntry() const override { return classDictEntry; }
  int32_t SetClassDictEntry(DDNode* entry) override;
  int32_t GetDictFieldCount() const override { return dictFieldCount; }
  int32_t SetDictFieldCount(int32_t count) override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  int32_t IsTimeDriven() const override { return 1; }
  void ResetTimeState() override;
  void ResolveRefs() override;
  void SetObjOpen(int32_t flag) override;
  void AddToBounds(int32_t useMatrix, double* box) override;
  void UpdateBounds() override { SimulateParticles(); }
  // The base rectangle, grown for quads, which are drawn about the particles.
  int32_t ProjectBoundsToScreen(const double* m, const RdrProjection& projection, int32_t* rect,
                                int32_t* flags) override;
  void ApplyDeltaChange(const double* delta, int32_t flags) override;
  int32_t DependentEvent(int32_t event, CGObj* source, int32_t argument) override;
  int32_t AllowDependentEvent(int32_t, CGObj*) override { return 1; }
  void DrawGeometry() override;
  void ApplyDeformation() override;
  int32_t IsDeformable() const override { return 0; }
  int32_t IsSimplifiable() const override { return 1; }
  int32_t IsEditable() const override { return 0; }
  int32_t CopyEditMesh(int32_t* out) override;
  void TimeChanged() override;
  int32_t CountPolygons() override;

  // ---- Own operations ----
  void InitParticles(TNode* parent);
  void SimulateParticles();
  void AdvanceParticles(double tau);
  void EmitParticles(double start, double end, int32_t count);
  void BirthParticle(ParticleRecord& p, double birthTime);
  void MoveParticle(ParticleRecord& p, double tau);
  void MoveNewParticle(ParticleRecord& p, double tau);
  void CollideParticle(ParticleRecord& p, double* next);
  void RefreshCollisionPlanes();
  // The particle's placement: spin, shape matrix, position and size (the size track
  // played over the particle's life at the time, else the size setting).
  void GetParticleMatrix(const ParticleRecord& p, double time, double* out) const;
  // The size of the particle at the time; true when the size track gave it.
  bool ParticleSizeAt(const ParticleRecord& p, double time, double* out) const;
  // The emitter's world matrix at the time: the system and its ancestors up to the
  // object root, each placed by its own tracks at that time where it has them.
  void EmitterWorldMatrix(double time, double* out) const;
  // count quads from the first particle, in the coordinates g takes world points to.
  MemHandle BuildParticleQuads(int32_t first, int32_t count, const double* g) const;
  // Adds a collision object at the head of the list (none for a null or foreign one).
  void AddCollision(CGObj* object);
  void RemoveCollision(CGObj* object);
  // The live particles in list order (the newest first).
  std::vector<const ParticleRecord*> LiveParticles() const;
  int32_t ParticleFrames() const;

  int32_t simulationOn = 1;
  int32_t collisionsOn = 1;
  int32_t shapeFlags = 0;
  double lastTime = -1.0;
  double emitterRadius = 0.0;
  double spread = 0.3490658503988659;
  double size = 1.0;
  double rate = 10.0;
  double carry = 0.0;
  int32_t initialCount = 1;
  int32_t liveCount = 0;
  int32_t reserved = 3;
  double speed = 1.0;
  double spinRate = 0.0;
  double variation = 0.01;
  double lifetime = 1.0;
  double gravity[3] = {0, 0, 0};
  double drag = 0.0;
  double shapeMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double bounceLoss = 0.4;
  double friction = 0.0;
  std::vector<ParticleRecord> pool;
  std::vector<int32_t> freeRecords;
  int32_t firstParticle = -1;
  MemHandle shapeMesh = 0;
  std::vector<ParticleCollisionRecord> collisions;
  uint32_t savedSeeds[32] = {};
  ParticleRandom working;
  // The state at the last whole frame simulated (frameIndex frames after 0; -1: none).
  ParticleState frameState;
  int64_t frameIndex = -1;

  static DDNode* classDictEntry;
  static int32_t dictFieldCount;

 private:
  // The emitter's world matrix of the last birth of one emission, kept while the
  // emission lasts: births at one time (a whole initial count) share it.
  struct EmitterMatrixCache {
    bool valid = false;
    double time = 0.0;
    double matrix[16] = {};
  };
  EmitterMatrixCache emitterCache;
  int32_t NewRecord();
  void ReleaseRecord(int32_t index);
  void SaveFrameState();
  void RestoreFrameState();
};

// The particle systems join the program: the factory learns the class and their two
// words are bound. Quit undoes it.
void StartParticleObjects();
void QuitParticleObjects();
