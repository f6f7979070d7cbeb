// Particle systems and implicit surfaces with real tracks: the size track played
// over each particle's life, particles emitted from the emitter where it is placed
// and where its tracks put it at each birth, the same particles after a document is
// read again, and the tracks of profiles carried into the implicit surface's frame
// so that the animation moves the profile (and the surface) where it moved before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/AnimationModule.h"
#include "anim/Behaviour.h"
#include "anim/Track.h"
#include "core/Journal.h"
#include "core/AnimationServices.h"
#include "curves/CPoints.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/objects/ObjectViewMatrices.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Rotation.h"
#include "platform/korvath/Vect.h"
#include "script/Registration.h"
#include "surfaces/implicit/CImplicitSurf.h"
#include "surfaces/particles/CParticleSys.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

constexpr int32_t kAnimatedAttrKind = 15;
constexpr int32_t kAnimatedRotationId = 2565;
constexpr int32_t kAnimatedPositionId = 2569;

double gAnimatedClock = 0.0;

const DocTimeBaseOps kAnimatedClock = {
    [] { return true; },
    [] { return gAnimatedClock; },
    [](double t) { gAnimatedClock = t; },
    [] { return 0.0; },
    [](double) {},
    [] { return 100.0; },
    [](double) {},
    [] { return int32_t{30}; },
    [](int32_t) {},
    [] { return int32_t{30}; },
    [](int32_t) {},
    [] { return int16_t{0}; },
    [](int16_t) {},
    [](int32_t) {},
};

class AnimatedSurfacesTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    StartSurfaceObjects();
    StartAnimation();
    SetStraightInterpolation(true);
    kept = SetDocTimeBaseOps(&kAnimatedClock);
    gAnimatedClock = 0.0;
    ResetParticleSeedGenerator();
  }
  void TearDown() override {
    SetDocTimeBaseOps(kept);
    DeleteDocuments();
    SetStraightInterpolation(false);
    QuitAnimation();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }

  // A track of the object's attribute with the keys (time, value of n reals).
  static Track* Keyed(DDNode* owner, TypeTag tag, int32_t id, std::vector<std::pair<double, std::vector<double>>> keys) {
    Track* t = MakeTrackByTag(tag);
    t->InitTrack(kAnimatedAttrKind, id, -1);
    for (auto& [time, value] : keys) EXPECT_EQ(t->AddKey(time, value.data()), 1);
    Behaviour* b = GetOrMakeBehaviour(owner);
    b->AddTrack(t);
    return t;
  }
  static CParticleSys* System(CGModel* model) {
    auto* s = CObject::New<CParticleSys>();
    s->InitParticles(model->objectRoot);
    s->rate = 0;
    s->variation = 0;
    s->spread = 0;
    s->speed = 2;
    s->lifetime = 1;
    s->ResetTimeState();
    return s;
  }
  static void At(CParticleSys* s, double t) {
    gAnimatedClock = t;
    s->SimulateParticles();
  }
  static std::vector<double> State(const CParticleSys* s) {
    std::vector<double> out;
    for (const ParticleRecord* p : s->LiveParticles()) {
      out.insert(out.end(), p->position, p->position + 3);
      out.insert(out.end(), p->velocity, p->velocity + 3);
      out.insert(out.end(), p->shapeMatrix, p->shapeMatrix + 16);
      out.push_back(p->birthTime);
    }
    return out;
  }
  static void Word(const char* name, std::vector<double> reals = {}, int32_t sign = 0) {
    ScriptNative fn = BoundScriptNative(name);
    ASSERT_NE(fn, nullptr) << name;
    ScriptCall call;
    for (double r : reals) {
      call.args[call.count].type = kTypeReal;
      call.args[call.count++].r = r;
    }
    if (!reals.empty()) {
      call.args[call.count].type = kTypeLong;
      call.args[call.count++].l = sign;
    }
    fn(call);
  }
  static CPoints* Point(TNode* parent, double x, double y, double z) {
    auto* p = CObject::New<CPoints>();
    const double at[3] = {x, y, z};
    p->InitPoint(parent, at);
    return p;
  }
  // The object's world matrix once its animation is applied at the time.
  static void WorldAt(CGObj* o, double t, double* out) {
    dynamic_cast<Behaviour*>(o->GetBehavior())->ApplyAtTime(t);
    UpdateObjMatrix(o);
    if (o->GetLocalToWorldMatrix(out) == 0) o->GetWorldMatrix(out);
  }

  const DocTimeBaseOps* kept = nullptr;
};

TEST_F(AnimatedSurfacesTest, TheSizeTrackPlaysOverEachParticlesLife) {
  CGModel* model = NewDocument();
  struct Case {
    double firstKey, lastKey;  // the track's keys: size 1 at the first, 3 at the last
    double t;                   // the initial particle lives from 0 to 1
    double size;
  } cases[] = {
      {0, 2, 0.0, 1.0}, {0, 2, 0.25, 1.5}, {0, 2, 0.5, 2.0}, {0, 2, 1.0, 3.0},
      // The track's own times do not matter: it is stretched over the life.
      {2, 6, 0.5, 2.0}, {2, 6, 0.75, 2.5},
  };
  for (const Case& c : cases) {
    CParticleSys* s = System(model);
    s->size = 7;  // the setting gives way to the track
    Keyed(s, kTagTrack, kParticleAttrSize, {{c.firstKey, {1.0}}, {c.lastKey, {3.0}}});
    At(s, c.t);
    ASSERT_EQ(s->liveCount, 1) << c.t;
    const ParticleRecord& p = *s->LiveParticles().front();
    double size = 0;
    EXPECT_TRUE(s->ParticleSizeAt(p, c.t, &size));
    EXPECT_NEAR(size, c.size, 1e-9) << c.firstKey << " " << c.t;
    // The shape copy is scaled by it, and so is the quad's edge.
    double m[16];
    s->GetParticleMatrix(p, c.t, m);
    EXPECT_NEAR(std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]), c.size, 1e-9);
    double g[16];
    MatIdent(4, g);
    const MemHandle quads = s->BuildParticleQuads(s->firstParticle, 1, g);
    ASSERT_NE(quads, 0u);
    const double* corner = GetMeshPoints(MemHandleDref(quads));
    EXPECT_NEAR(corner[3 * 2 + 1] - corner[3 * 0 + 1], c.size, 1e-9);  // (h, h) less (-h, -h)
    MemHandleRelease(quads);
  }
  // Without a track the setting holds.
  CParticleSys* plain = System(model);
  plain->size = 7;
  At(plain, 0.5);
  double size = 0;
  EXPECT_FALSE(plain->ParticleSizeAt(*plain->LiveParticles().front(), 0.5, &size));
  EXPECT_EQ(size, 7.0);
}

TEST_F(AnimatedSurfacesTest, AMovedAndTurnedEmitterEmitsFromWhereItIsPlaced) {
  CGModel* model = NewDocument();
  CParticleSys* s = System(model);
  // Turned a quarter about z (its +y now points along world -x), then moved.
  const uint8_t order[3] = {0, 1, 2};
  const double angles[3] = {0, 0, 1.5707963267948966}, at[3] = {1, 2, 3};
  MatFromEuler(s->localMatrix, order, angles, at, nullptr);
  UpdateObjMatrix(s);
  s->initialCount = 5;
  s->ResetTimeState();
  At(s, 0.5);
  ASSERT_EQ(s->liveCount, 5);
  for (const ParticleRecord* p : s->LiveParticles()) {
    const double birth[3] = {1, 2, 3}, velocity[3] = {-2, 0, 0}, now[3] = {0, 2, 3};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(p->birthPosition[k], birth[k], 1e-12);
      EXPECT_NEAR(p->birthVelocity[k], velocity[k], 1e-12);
      EXPECT_NEAR(p->position[k], now[k], 1e-12);
    }
  }
  // A disc of radius 0.5 stands across the turned axis: every start has x = 1.
  s->emitterRadius = 0.5;
  s->ResetTimeState();
  for (const ParticleRecord* p : s->LiveParticles()) {
    EXPECT_NEAR(p->birthPosition[0], 1.0, 1e-12);
    EXPECT_LE(std::hypot(p->birthPosition[1] - 2, p->birthPosition[2] - 3), 0.5 + 1e-12);
  }
}

TEST_F(AnimatedSurfacesTest, AnAnimatedEmitterEmitsFromWhereItsTracksPutItAtEachBirth) {
  CGModel* model = NewDocument();
  CParticleSys* s = System(model);
  s->rate = 20;
  // Its local matrix says otherwise: the tracks decide.
  s->localMatrix[12] = 9;
  Track* path = Keyed(s, kTagCoordTrack, kAnimatedPositionId, {{0, {0, 0, 0}}, {2, {4, 0, 0}}});
  Track* turn = Keyed(s, kTagOrientTrack, kAnimatedRotationId, {{0, {0, 0, 0}}, {2, {0, 0, 90}}});
  s->ResetTimeState();
  At(s, 1.5);
  ASSERT_GT(s->liveCount, 15);
  for (const ParticleRecord* p : s->LiveParticles()) {
    double where[3], angles[3];
    ASSERT_EQ(path->ValueAtTime(p->birthTime, where), 1);
    ASSERT_EQ(turn->ValueAtTime(p->birthTime, angles), 1);
    const double a = angles[2] * 0.017453292519943295;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p->birthPosition[k], where[k], 1e-12) << p->birthTime;
    // Along the path at its even pace, turned by the share of the quarter turn.
    EXPECT_NEAR(p->birthPosition[0], 2 * p->birthTime, 1e-6);
    EXPECT_NEAR(angles[2], 45 * p->birthTime, 1e-6);
    EXPECT_NEAR(p->birthVelocity[0], -2 * std::sin(a), 1e-12);
    EXPECT_NEAR(p->birthVelocity[1], 2 * std::cos(a), 1e-12);
    EXPECT_NEAR(p->birthVelocity[2], 0, 1e-12);
  }
}

TEST_F(AnimatedSurfacesTest, AnAnimatedEmitterGivesTheSameParticlesAfterReadingAndByAnyRoute) {
  CGModel* model = NewDocument();
  CParticleSys* s = System(model);
  s->rate = 15;
  s->variation = 0.3;
  s->spread = 0.4;
  s->emitterRadius = 0.2;
  s->gravity[1] = -9.8;
  Keyed(s, kTagCoordTrack, kAnimatedPositionId, {{0, {0, 0, 0}}, {1, {1, 2, 0}}, {3, {4, 0, 1}}});
  Keyed(s, kTagOrientTrack, kAnimatedRotationId, {{0, {0, 0, 0}}, {3, {30, 0, 120}}});
  Keyed(s, kTagTrack, kParticleAttrSize, {{0, {0.5}}, {1, {2.0}}});
  s->ResetTimeState();
  At(s, 2.2);
  const std::vector<double> expected = State(s);
  ASSERT_GT(expected.size(), 200u);
  // Another route, and evaluation at other times in between.
  for (double t : {0.7, 3.1, 1.0, 2.2}) At(s, t);
  std::vector<double> again = State(s);
  ASSERT_EQ(again.size(), expected.size());
  EXPECT_EQ(std::memcmp(again.data(), expected.data(), again.size() * sizeof(double)), 0);

  const std::string saved = Save(model);
  CGModel* copy = NewDocument();
  gAnimatedClock = 0;
  Load(copy, saved);
  CParticleSys* read = nullptr;
  for (TNode* n = copy->objectRoot->firstChild; n != nullptr && read == nullptr; n = n->next)
    read = dynamic_cast<CParticleSys*>(n);
  ASSERT_NE(read, nullptr);
  ASSERT_NE(read->GetBehavior(), nullptr);
  for (double t : {1.3, 2.2}) At(read, t);
  const std::vector<double> got = State(read);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(double)), 0);
  double a = 0, b = 0;
  EXPECT_TRUE(read->ParticleSizeAt(*read->LiveParticles().front(), 2.2, &a));
  EXPECT_TRUE(s->ParticleSizeAt(*s->LiveParticles().front(), 2.2, &b));
  EXPECT_EQ(a, b);
}

TEST_F(AnimatedSurfacesTest, AProfilesTracksFollowItIntoTheSurface) {
  CGModel* model = NewDocument();
  // The profile hangs under a turned and moved parent, turns and travels by its tracks.
  CPoints* holder = Point(model->objectRoot, 0, 0, 0);
  const uint8_t order[3] = {0, 1, 2};
  const double angles[3] = {0, 0, 1.5707963267948966}, at[3] = {5, 1, 0};
  MatFromEuler(holder->localMatrix, order, angles, at, nullptr);
  UpdateObjMatrix(holder);
  CPoints* moving = Point(holder, 0, 0, 0);
  Keyed(moving, kTagCoordTrack, kAnimatedPositionId, {{0, {0, 0, 0}}, {2, {2, 0, 0}}});
  Keyed(moving, kTagOrientTrack, kAnimatedRotationId, {{0, {0, 0, 0}}, {2, {0, 0, 60}}});
  CPoints* still = Point(model->objectRoot, 0, 9, 0);
  const double times[] = {0.0, 0.5, 1.0, 2.0};
  double before[4][16];
  for (int i = 0; i < 4; ++i) WorldAt(moving, times[i], before[i]);
  // Built at the start of its travel.
  double start[16];
  WorldAt(moving, 0.0, start);

  Word("BeginISurf");
  model->selection->AddObj(moving, 1);
  model->selection->AddObj(still, 1);
  Word("AddSelectedISurfProfiles", {0.4, 1.0}, 1);
  Word("BuildISurf");
  auto* surface = dynamic_cast<CImplicitSurf*>(moving->parent);
  ASSERT_NE(surface, nullptr);
  ASSERT_NE(surface->mesh, 0u);
  // The surface's origin moved to its mesh's middle; the tracks came along.
  for (int i = 3; i >= 0; --i) {
    double after[16];
    WorldAt(moving, times[i], after);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(after[k], before[i][k], 1e-9) << "t " << times[i] << " entry " << k;
  }

  // Played to 2 s, the profile is at world (5, 3, 0): the blob about it follows.
  surface->UpdateBounds();
  WorldAt(moving, 2.0, before[3]);
  EXPECT_NEAR(before[3][12], 5, 1e-9);
  EXPECT_NEAR(before[3][13], 3, 1e-9);
  surface->UpdateBounds();
  double toWorld[16];
  if (surface->GetLocalToWorldMatrix(toWorld) == 0) surface->GetWorldMatrix(toWorld);
  void* mesh = MemHandleDref(surface->mesh);
  double sum[3] = {0, 0, 0};
  int32_t near = 0;
  for (int32_t i = 0; i < MeshVertexCount(mesh); ++i) {
    double w[3];
    VectXform(3, GetMeshPoints(mesh) + 3 * i, toWorld, w);
    if (w[1] > 6) continue;  // the still profile's blob
    for (int k = 0; k < 3; ++k) sum[k] += w[k];
    ++near;
  }
  ASSERT_GT(near, 10);
  EXPECT_NEAR(sum[0] / near, 5, 0.05);
  EXPECT_NEAR(sum[1] / near, 3, 0.05);
  EXPECT_NEAR(sum[2] / near, 0, 0.05);

  // Undone, the profile goes back under its parent and its tracks with it.
  UndoStep(journal);
  ASSERT_EQ(moving->parent, holder);
  double back[16];
  WorldAt(moving, 1.0, back);
  double expectedAt1[16];
  std::memcpy(expectedAt1, before[2], sizeof expectedAt1);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(back[k], expectedAt1[k], 1e-9) << "entry " << k;
  // Redone, it is the surface's again, and still animated to the same places.
  RedoStep(journal);
  ASSERT_EQ(moving->parent, surface);
  WorldAt(moving, 1.0, back);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(back[k], expectedAt1[k], 1e-9) << "entry " << k;
}

}  // namespace
