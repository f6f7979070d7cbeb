// Particle systems: the seed generator, fixed positions at fixed times from a fixed
// seed (values from an independent model of the simulation), the same particles
// however a time is reached and after a document is saved and read, collision planes
// that no particle ends behind, the attribute limits, and the particles as a mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/AnimationServices.h"
#include "curves/CPoints.h"
#include "interchange/PluginScene.h"
#include "model/document/CGModel.h"
#include "model/objects/ObjectViewMatrices.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "render/plugin/RuvHostClasses.h"
#include "surfaces/particles/CParticleSys.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

double gParticleTestTime = 0.0;

const DocTimeBaseOps kParticleTestClock = {
    [] { return true; },
    [] { return gParticleTestTime; },
    [](double t) { gParticleTestTime = t; },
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

class ParticleSystemTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    StartSurfaceObjects();
    previousClock = SetDocTimeBaseOps(&kParticleTestClock);
    gParticleTestTime = 0.0;
    ResetParticleSeedGenerator();
  }
  void TearDown() override {
    DeleteDocuments();
    SetDocTimeBaseOps(previousClock);
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }

  // The system the independent model describes: three particles born at 0 from a
  // disc of radius 0.5 at (1, 2, 3), a 60 degree cone, speed 2 varied by 0.2,
  // gravity and drag, no further emission.
  static CParticleSys* ModelledSystem(CGModel* model) {
    auto* s = CObject::New<CParticleSys>();
    s->InitParticles(model->objectRoot);
    s->rate = 0;
    s->initialCount = 3;
    s->variation = 0.2;
    s->lifetime = 5;
    s->speed = 2;
    s->spread = 3.141592653589793 / 6;
    s->emitterRadius = 0.5;
    s->gravity[1] = -9.8;
    s->drag = 0.3;
    s->localMatrix[12] = 1, s->localMatrix[13] = 2, s->localMatrix[14] = 3;
    UpdateObjMatrix(s);
    s->ResetTimeState();
    return s;
  }
  static void At(CParticleSys* s, double t) {
    gParticleTestTime = t;
    s->SimulateParticles();
  }
  static std::vector<double> Positions(const CParticleSys* s) {
    std::vector<double> out;
    for (const ParticleRecord* p : s->LiveParticles()) out.insert(out.end(), p->position, p->position + 3);
    return out;
  }

  const DocTimeBaseOps* previousClock = nullptr;
};

TEST_F(ParticleSystemTest, SeedGeneratorDrawsItsFirstWords) {
  ParticleRandom& r = ParticleSeedGenerator();
  EXPECT_EQ(r.Draw(), 11050u);  // 0x4C849220 mod 32767
  EXPECT_EQ(r.Draw(), 22973u);
  EXPECT_EQ(r.Draw(), 5328u);
  ResetParticleSeedGenerator();
  EXPECT_EQ(ParticleSeedGenerator().Draw(), 11050u);
}

TEST_F(ParticleSystemTest, FixedSeedGivesFixedPositionsAtFixedTimes) {
  CGModel* model = NewDocument();
  CParticleSys* s = ModelledSystem(model);
  struct Case {
    double t;
    double p[3][3];  // newest particle first
  } cases[] = {
      {0.5,
       {{1.16204452518837, 1.88262651042946, 2.03740455900004},
        {1.27975086055598, 1.71949486009221, 2.5694218178591},
        {0.950520634228077, 1.8801119715445, 2.8440532096224}}},
      {1.0,
       {{1.23507295609033, -0.481177945339442, 1.60359271273187},
        {1.39140087600042, -0.784612334455678, 2.39757583822377},
        {0.929112298846874, -0.485855134400492, 2.7765794023506}}},
      {2.0,
       {{1.35190082582006, -10.7345961225728, 0.909598425341749},
        {1.5700139626923, -11.2624810426172, 2.12266373242534},
        {0.894864127468211, -10.7427330301287, 2.66863759025414}}},
  };
  for (const Case& c : cases) {
    At(s, c.t);
    const std::vector<double> got = Positions(s);
    ASSERT_EQ(got.size(), 9u) << c.t;
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[3 * i + k], c.p[i][k], 1e-9) << "t " << c.t << " particle " << i;
  }
}

TEST_F(ParticleSystemTest, ATimeGivesTheSameParticlesHoweverItIsReached) {
  CGModel* model = NewDocument();
  CParticleSys* direct = ModelledSystem(model);
  direct->rate = 17;
  direct->lifetime = 0.8;
  direct->ResetTimeState();
  At(direct, 1.37);
  const std::vector<double> expected = Positions(direct);
  ASSERT_GT(expected.size(), 30u);
  const std::vector<std::vector<double>> routes = {
      {0.25, 0.5, 1.37}, {2.9, 1.37}, {1.4, 1.36, 1.37}, {0.0333, 0.71, 1.2, 1.37}, {1.37, 0.1, 1.37}};
  for (const auto& route : routes) {
    CParticleSys* s = ModelledSystem(model);
    s->rate = 17;
    s->lifetime = 0.8;
    // The same seeds as the first (a new system draws its own).
    std::memcpy(s->savedSeeds, direct->savedSeeds, sizeof s->savedSeeds);
    s->ResetTimeState();
    for (double t : route) At(s, t);
    const std::vector<double> got = Positions(s);
    ASSERT_EQ(got.size(), expected.size()) << route.front() << " then " << route[1];
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(double)), 0) << route.front();
  }
}

TEST_F(ParticleSystemTest, SavedAndReadDocumentGivesTheSameParticles) {
  CGModel* model = NewDocument();
  CParticleSys* s = ModelledSystem(model);
  s->rate = 12;
  At(s, 0.9);
  const std::vector<double> expected = Positions(s);
  const std::string saved = Save(model);
  // Other systems drawing seeds in between change nothing of a read one.
  ModelledSystem(model);
  CGModel* copy = NewDocument();
  gParticleTestTime = 0;
  Load(copy, saved);
  CParticleSys* read = nullptr;
  for (TNode* n = copy->objectRoot->firstChild; n != nullptr && read == nullptr; n = n->next)
    read = dynamic_cast<CParticleSys*>(n);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(std::memcmp(read->savedSeeds, s->savedSeeds, sizeof s->savedSeeds), 0);
  At(read, 0.9);
  const std::vector<double> got = Positions(read);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(double)), 0);
}

TEST_F(ParticleSystemTest, EmissionFollowsTheRateAndCarry) {
  CGModel* model = NewDocument();
  auto* s = CObject::New<CParticleSys>();
  s->InitParticles(model->objectRoot);
  s->lifetime = 10;
  s->ResetTimeState();
  EXPECT_EQ(s->liveCount, 1);  // the initial particle
  At(s, 1.0);
  // 30 steps of a third of a particle: the carry stays just short of the tenth.
  EXPECT_EQ(s->liveCount, 10);
  s->rate = 0;
  s->ResetTimeState();
  At(s, 1.0);
  EXPECT_EQ(s->liveCount, 1);
}

TEST_F(ParticleSystemTest, ABounceMirrorsTheStepAndKeepsPartOfTheNormalSpeed) {
  CGModel* model = NewDocument();
  auto* s = CObject::New<CParticleSys>();
  s->InitParticles(model->objectRoot);
  auto* ground = CObject::New<CPoints>();
  const double origin[3] = {0, 0, 0};
  ground->InitPoint(model->objectRoot, origin);
  s->AddCollision(ground);
  s->RefreshCollisionPlanes();
  struct Case {
    double friction;
    double v[3], q[3], vAfter[3], qAfter[3];
  } cases[] = {
      {0.0, {1, -2, 0}, {0, -0.1, 0}, {1, 1.2, 0}, {0, 0.1, 0}},
      {0.5, {1, -2, 0}, {0, -0.1, 0}, {0.5, 1.2, 0}, {0, 0.1, 0}},
      {0.0, {1, 2, 0}, {0, -0.1, 0}, {1, 2, 0}, {0, -0.1, 0}},  // leaving: untouched
      {0.0, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}},        // sliding along
  };
  for (const Case& c : cases) {
    s->friction = c.friction;
    ParticleRecord p{};
    std::memcpy(p.velocity, c.v, sizeof c.v);
    double q[3] = {c.q[0], c.q[1], c.q[2]};
    s->CollideParticle(p, q);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(p.velocity[k], c.vAfter[k], 1e-12) << c.friction;
      EXPECT_NEAR(q[k], c.qAfter[k], 1e-12) << c.friction;
    }
  }
}

TEST_F(ParticleSystemTest, NoParticleEndsBehindACollisionPlane) {
  CGModel* model = NewDocument();
  struct Case {
    double tilt;  // radians about x
    double height;
    double bounceLoss, friction;
  } cases[] = {{0.0, 0.0, 0.4, 0.0}, {0.5, -0.3, 1.0, 0.2}, {-0.3, 0.2, 0.0, 0.0}};
  for (const Case& c : cases) {
    auto* s = CObject::New<CParticleSys>();
    s->InitParticles(model->objectRoot);
    s->localMatrix[13] = 1.0;
    UpdateObjMatrix(s);
    s->rate = 40;
    s->lifetime = 2.5;
    s->speed = 3;
    s->spread = 1.2;
    s->variation = 0.5;
    s->gravity[1] = -9.8;
    s->bounceLoss = c.bounceLoss;
    s->friction = c.friction;
    auto* plane = CObject::New<CPoints>();
    const double origin[3] = {0, 0, 0};
    plane->InitPoint(model->objectRoot, origin);
    MatIdent(4, plane->localMatrix);
    plane->localMatrix[5] = std::cos(c.tilt), plane->localMatrix[6] = std::sin(c.tilt);
    plane->localMatrix[9] = -std::sin(c.tilt), plane->localMatrix[10] = std::cos(c.tilt);
    plane->localMatrix[13] = c.height;
    UpdateObjMatrix(plane);
    s->AddCollision(plane);
    s->ResetTimeState();
    const double n[3] = {0, std::cos(c.tilt), std::sin(c.tilt)};
    int32_t seen = 0;
    for (int frame = 1; frame <= 90; ++frame) {
      At(s, frame / 30.0 + (frame % 7 == 0 ? 0.013 : 0.0));
      for (const ParticleRecord* p : s->LiveParticles()) {
        const double side = p->position[0] * n[0] + (p->position[1] - c.height) * n[1] + p->position[2] * n[2];
        ASSERT_GE(side, -1e-9) << "tilt " << c.tilt << " frame " << frame;
        ++seen;
      }
    }
    EXPECT_GT(seen, 1000);
  }
}

TEST_F(ParticleSystemTest, AttributesKeepTheirLimits) {
  CGModel* model = NewDocument();
  auto* s = CObject::New<CParticleSys>();
  s->InitParticles(model->objectRoot);
  auto set = [&](int32_t id, double v) {
    const int32_t key[2] = {15, id};
    return s->SetAttribute(key, &v, 0);
  };
  auto get = [&](int32_t id) {
    const int32_t key[2] = {15, id};
    double v = 0;
    s->GetAttribute(key, &v, 0);
    return v;
  };
  EXPECT_EQ(set(kParticleAttrSpread, 400), 1);
  EXPECT_NEAR(s->spread, 3.141592653589793, 1e-12);
  EXPECT_NEAR(get(kParticleAttrSpread), 360, 1e-9);
  EXPECT_EQ(set(kParticleAttrSpread, -10), 1);
  EXPECT_EQ(s->spread, 0.0);
  EXPECT_EQ(set(kParticleAttrFriction, 1.5), 1);
  EXPECT_EQ(s->friction, 1.0);
  EXPECT_EQ(set(kParticleAttrBounceLoss, -2), 1);
  EXPECT_EQ(s->bounceLoss, 0.0);
  EXPECT_EQ(set(kParticleAttrSpeed, 1.0), 0);  // unchanged: nothing happens
  EXPECT_EQ(set(kParticleAttrSpeed, NAN), 0);
  EXPECT_EQ(s->speed, 1.0);
  // The rate is an integer at the attribute interface.
  const int32_t rateKey[2] = {15, kParticleAttrRate};
  s->rate = 10.6;
  int32_t rate = 0;
  ASSERT_EQ(s->GetAttribute(rateKey, &rate, 0), 1);
  EXPECT_EQ(rate, 10);
  const int32_t negative = -3;
  EXPECT_EQ(s->SetAttribute(rateKey, &negative, 0), 1);
  EXPECT_EQ(s->rate, 0.0);
}

TEST_F(ParticleSystemTest, ParticlesAsOneMeshOfFacingQuads) {
  CGModel* model = NewDocument();
  CParticleSys* s = ModelledSystem(model);
  s->size = 0.5;
  At(s, 0.4);
  ASSERT_EQ(s->liveCount, 3);
  int32_t kind = 0;
  const auto h = static_cast<MemHandle>(s->CopyEditMesh(&kind));
  ASSERT_NE(h, 0u);
  EXPECT_EQ(kind, 2);
  void* r = MemHandleDref(h);
  EXPECT_EQ(MeshVertexCount(r), 12);
  EXPECT_EQ(CountMeshFaces(r), 3);
  const double* pts = GetMeshPoints(r);
  const std::vector<const ParticleRecord*> live = s->LiveParticles();
  for (int i = 0; i < 3; ++i) {
    // Each quad is a square of the size about its particle (object coordinates).
    double centre[3] = {0, 0, 0};
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 3; ++k) centre[k] += pts[3 * (4 * i + c) + k] / 4;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(centre[k], live[i]->position[k] - s->localMatrix[12 + k], 1e-9);
    const double* a = pts + 3 * (4 * i);
    const double* b = pts + 3 * (4 * i + 1);
    const double* c = pts + 3 * (4 * i + 2);
    EXPECT_NEAR(std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]), 0.5, 1e-9);
    EXPECT_NEAR(std::hypot(c[0] - b[0], c[1] - b[1], c[2] - b[2]), 0.5, 1e-9);
  }
  MemHandleRelease(h);
  // Without particles the box is the emitter's place.
  s->initialCount = 0;
  s->ResetTimeState();
  double box[6];
  s->AddToBounds(0, box);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(box[k], s->localMatrix[12 + k]);
    EXPECT_EQ(box[k + 3], s->localMatrix[12 + k]);
  }
}

// The export hands the particles as they stand now to the sink as one polygon mesh.
TEST_F(ParticleSystemTest, ExportSendsTheLiveParticlesAsOneMesh) {
  CGModel* model = NewDocument();
  CParticleSys* s = ModelledSystem(model);
  s->size = 0.5;
  At(s, 0.4);
  ASSERT_EQ(s->liveCount, 3);
  struct Sink {
    const SceneSinkOps* ops;
    int32_t calls, vertices, faces;
  };
  SceneSinkOps ops{};
  ops.AddPolygonMesh = [](void* self, const void* desc) -> RuvResult {
    auto* sink = static_cast<Sink*>(self);
    const auto* d = static_cast<const PolyMeshDesc*>(desc);
    ++sink->calls;
    sink->vertices = d->vertices;
    for (int32_t i = 0; i < d->faceLength; ++i) sink->faces += d->faces[i] == kFaceEnd ? 1 : 0;
    return 0;
  };
  Sink sink{&ops, 0, 0, 0};
  ASSERT_EQ(SendObjectGeometry(s, &sink), 0);
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(sink.vertices, 12);
  EXPECT_EQ(sink.faces, 3);
}

TEST_F(ParticleSystemTest, ACloneHasTheSameParticlesAndNoCollisionObjects) {
  CGModel* model = NewDocument();
  CParticleSys* s = ModelledSystem(model);
  auto* ground = CObject::New<CPoints>();
  const double origin[3] = {0, -5, 0};
  ground->InitPoint(model->objectRoot, origin);
  s->AddCollision(ground);
  At(s, 0.6);
  auto* copy = static_cast<CParticleSys*>(s->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->collisions.empty());
  copy->Attach(model->objectRoot, kAttachLast);
  At(copy, 0.6);
  const std::vector<double> a = Positions(s), b = Positions(copy);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
}

}  // namespace
