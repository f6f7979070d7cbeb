// Implicit surfaces: the Gaussian field of point, curve and region sources; the mesh
// of the octree and polygonizer checked against the field itself (vertices on the
// level set, a closed manifold sphere of the right area, normals along the gradient);
// cell sizes; rebuilding when a profile's source changes; the record streamed and
// read back inside a document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/LinkStream.h"
#include "interchange/PluginScene.h"
#include "curves/CLine.h"
#include "curves/CPoints.h"
#include "curves/CRect.h"
#include "model/document/CGModel.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "render/plugin/RuvHostClasses.h"
#include "surfaces/implicit/CImplicitSurf.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/implicit/ImplicitOctree.h"
#include "surfaces/facets/FacetWords.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecords.h"
#include "tests/curves/CurveDocumentTest.h"

namespace {

constexpr double kImplicitPi = 3.14159265358979323846;

class ImplicitSurfaceTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    StartSurfaceObjects();
  }
  void TearDown() override {
    DeleteDocuments();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }

  static CPoints* Point(TNode* parent, double x, double y, double z) {
    auto* p = CObject::New<CPoints>();
    const double at[3] = {x, y, z};
    p->InitPoint(parent, at);
    return p;
  }
  // A surface with threshold 0.5 under the model's root, fed by the given profiles
  // (each with its radius and blend), built at the finest tolerance.
  static CImplicitSurf* Surface(CGModel* model, const std::vector<std::pair<CGObj*, std::pair<double, double>>>& feeds,
                                double tolerance = 0.00025) {
    auto* s = CObject::New<CImplicitSurf>();
    s->InitImplicit(model->objectRoot, kImplicitBuildThreshold);
    s->tolerance[0] = s->tolerance[1] = tolerance;
    ImplicitFieldSource* head = nullptr;
    for (const auto& f : feeds) {
      f.first->Detach(nullptr, nullptr);
      s->AdoptProfile(f.first);
      auto* src = CObject::New<ImplicitFieldSource>();
      src->SetupSource(s, f.first, s->threshold, f.second.first, f.second.second, 1);
      src->next = head;
      head = src;
    }
    s->SetFieldSources(head);
    s->Rebuild();
    return s;
  }

  struct Mesh {
    int32_t n = 0, m = 0;
    const double* points = nullptr;
    const double* normals = nullptr;
    const int32_t* faces = nullptr;
    std::vector<std::vector<int32_t>> polygons;
  };
  static Mesh View(MemHandle h) {
    Mesh v;
    if (h == 0) return v;
    void* r = MemHandleDref(h);
    v.n = MeshVertexCount(r);
    v.m = MeshFaceListLength(r);
    v.points = GetMeshPoints(r);
    v.normals = GetMeshNormals(r);
    v.faces = GetMeshFaceList(r);
    std::vector<int32_t> current;
    for (int32_t i = 0; i < v.m; ++i) {
      if (v.faces[i] >= 0) current.push_back(v.faces[i]);
      else if (v.faces[i] == kFaceEnd) {
        v.polygons.push_back(current);
        current.clear();
      }
    }
    return v;
  }
  static const double* At(const Mesh& m, int32_t i) { return m.points + 3 * i; }
  static double Dist(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  }
  static void FaceNormal(const Mesh& m, const std::vector<int32_t>& f, double* n) {
    n[0] = n[1] = n[2] = 0;
    for (size_t i = 0; i < f.size(); ++i) {
      const double* a = At(m, f[i]);
      const double* b = At(m, f[(i + 1) % f.size()]);
      n[0] += (a[1] - b[1]) * (a[2] + b[2]);
      n[1] += (a[2] - b[2]) * (a[0] + b[0]);
      n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
  }
  static double Area(const Mesh& m) {
    double total = 0;
    for (const auto& f : m.polygons) {
      double n[3];
      FaceNormal(m, f, n);
      total += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    return total;
  }
};

// ---- Sources ----

TEST_F(ImplicitSurfaceTest, FalloffReachesTheLevelAtTheRadius) {
  NewDocument();
  struct Case {
    double blend, peak, falloff, influence;
  } cases[] = {{1.0, 0.5555556, 10.536052, 0.6175}, {0.0, 0.8333333, 51.082562, 0.2942}};
  for (const Case& c : cases) {
    CPoints* p = Point(nullptr, 0, 0, 0);
    auto* s = CObject::New<ImplicitFieldSource>();
    s->SetupSource(nullptr, p, 0.5, 0.1, c.blend, 1);
    EXPECT_NEAR(s->Peak(), c.peak, 1e-6) << c.blend;
    EXPECT_NEAR(s->falloff, c.falloff, 1e-5) << c.blend;
    EXPECT_NEAR(s->influence, c.influence, 1e-4) << c.blend;
    s->PrepareSource();
    const double at[3] = {0.0, 0.1, 0.0};
    EXPECT_NEAR(s->SourceFieldValue(at, nullptr), 0.5, 1e-12);
    // Far away the exponent is held at 200: a tiny value, never zero.
    const double far[3] = {100, 0, 0};
    EXPECT_NEAR(s->SourceFieldValue(far, nullptr), s->Peak() * std::exp(-200.0), 1e-100);
    EXPECT_GT(s->SourceFieldValue(far, nullptr), 0.0);
    s->Delete();
    p->Delete();
  }
}

TEST_F(ImplicitSurfaceTest, ZeroRadiusGivesNeitherValueNorGradientAndBlendIsClamped) {
  NewDocument();
  CPoints* p = Point(nullptr, 1, 2, 3);
  auto* s = CObject::New<ImplicitFieldSource>();
  s->SetupSource(nullptr, p, 0.5, -0.2, 3.0, -1);
  EXPECT_DOUBLE_EQ(s->radius, 0.2);
  EXPECT_DOUBLE_EQ(s->blend, 1.0);
  EXPECT_NEAR(s->Peak(), -0.5 / 0.9, 1e-12);  // a negative source
  s->SetFalloff(0.5, 0.0, 0.5);
  s->PrepareSource();
  const double at[3] = {1, 2, 3};
  double g[3] = {7, 7, 7};
  EXPECT_EQ(s->SourceFieldValue(at, g), 0.0);
  EXPECT_EQ(g[0], 0.0);
  EXPECT_EQ(g[1], 0.0);
  EXPECT_EQ(g[2], 0.0);
  s->Delete();
  p->Delete();
}

TEST_F(ImplicitSurfaceTest, CurveAndRegionDistances) {
  NewDocument();
  const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0};
  auto* line = CObject::New<CLine>();
  line->InitLine(nullptr, a, b);
  auto* rect = CObject::New<CRectangle>();
  rect->InitRect(nullptr, 2, 2, nullptr, nullptr, nullptr);
  struct Case {
    CGObj* profile;
    bool hollow;
    double p[3];
    double distance;
  } cases[] = {
      {line, false, {1, 0.05, 0}, 0.05},
      {line, false, {3, 0, 0}, 1.0},                        // beyond the end
      {line, false, {-0.3, 0.4, 0}, 0.5},                   // before the start
      {rect, false, {0.3, 0.2, 0.1}, 0.1},                  // inside the region: its height only
      {rect, false, {1.5, 0, 0}, 0.5},                      // outside: to the outline
      {rect, false, {1.3, 1.4, 0}, 0.5},                    // nearest a corner
      {rect, true, {0.3, 0.2, 0.1}, std::sqrt(0.49 + 0.01)},  // hollow: to the outline
  };
  for (const Case& c : cases) {
    auto* s = CObject::New<ImplicitFieldSource>();
    s->SetupSource(nullptr, c.profile, 0.5, 1.0, 0.0, 1);
    if (c.hollow) s->record.flags |= kSourceHollow;
    s->PrepareSource();
    const double value = s->SourceFieldValue(c.p, nullptr);
    const double expected = s->Peak() * std::exp(-s->falloff * c.distance * c.distance);
    EXPECT_NEAR(value, expected, 1e-9) << c.p[0] << "," << c.p[1] << "," << c.p[2];
    s->Delete();
  }
  line->Delete();
  rect->Delete();
}

// ---- The mesh against the field ----

TEST_F(ImplicitSurfaceTest, PointSourceMeshIsAClosedSphereOnTheLevelSet) {
  CGModel* model = NewDocument();
  const double centre[3] = {0.3, -0.2, 0.5};
  const double radius = 0.8;
  CImplicitSurf* s = Surface(model, {{Point(model->objectRoot, centre[0], centre[1], centre[2]), {radius, 0.0}}});
  ASSERT_NE(s->mesh, 0u);
  const Mesh m = View(s->mesh);
  ASSERT_GT(m.n, 100);
  // Every vertex lies on the level set: on the sphere of the radius.
  for (int32_t i = 0; i < m.n; ++i) {
    ASSERT_LT(std::fabs(s->FieldValue(At(m, i), nullptr)), 1e-6) << i;
    ASSERT_NEAR(Dist(At(m, i), centre), radius, 1e-5) << i;
  }
  // Closed and manifold: every directed edge once, and its reverse once.
  std::map<std::pair<int32_t, int32_t>, int32_t> edges;
  for (const auto& f : m.polygons) {
    ASSERT_GE(f.size(), 3u);
    for (size_t i = 0; i < f.size(); ++i) ++edges[{f[i], f[(i + 1) % f.size()]}];
  }
  for (const auto& [edge, count] : edges) {
    ASSERT_EQ(count, 1) << edge.first << "-" << edge.second;
    ASSERT_EQ(edges.count({edge.second, edge.first}), 1u) << "open at " << edge.first << "-" << edge.second;
  }
  // Euler characteristic of a sphere.
  EXPECT_EQ(m.n - static_cast<int32_t>(edges.size() / 2) + static_cast<int32_t>(m.polygons.size()), 2);
  EXPECT_NEAR(Area(m) / (4 * kImplicitPi * radius * radius), 1.0, 0.01);
  // Vertex normals point away from the centre; faces turn toward the inside.
  for (int32_t i = 0; i < m.n; ++i) {
    double out[3];
    for (int k = 0; k < 3; ++k) out[k] = (At(m, i)[k] - centre[k]) / radius;
    EXPECT_GT(out[0] * m.normals[3 * i] + out[1] * m.normals[3 * i + 1] + out[2] * m.normals[3 * i + 2], 0.9999);
  }
  for (const auto& f : m.polygons) {
    double n[3], mid[3] = {0, 0, 0};
    FaceNormal(m, f, n);
    for (int32_t v : f)
      for (int k = 0; k < 3; ++k) mid[k] += At(m, v)[k] / static_cast<double>(f.size());
    EXPECT_LT(n[0] * (mid[0] - centre[0]) + n[1] * (mid[1] - centre[1]) + n[2] * (mid[2] - centre[2]), 0.0);
  }
}

TEST_F(ImplicitSurfaceTest, BlendedSourcesMeshFollowsTheFieldAndItsGradient) {
  CGModel* model = NewDocument();
  const double a[3] = {-0.6, 0, 0}, b[3] = {0.6, 0.2, 0};
  auto* line = CObject::New<CLine>();
  line->InitLine(model->objectRoot, a, b);
  CImplicitSurf* s = Surface(model, {{Point(model->objectRoot, 0, 0, 0.3), {0.5, 1.0}},
                                     {Point(model->objectRoot, 0.5, 0, 0), {0.4, 0.5}},
                                     {line, {0.25, 1.0}}},
                             0.004);
  ASSERT_NE(s->mesh, 0u);
  const Mesh m = View(s->mesh);
  ASSERT_GT(m.n, 50);
  const double h = 1e-6;
  for (int32_t i = 0; i < m.n; ++i) {
    ASSERT_LT(std::fabs(s->FieldValue(At(m, i), nullptr)), 1e-6) << i;
    // The normal is the field's gradient (threshold minus the sum rises outward).
    double g[3];
    for (int k = 0; k < 3; ++k) {
      double p[3] = {At(m, i)[0], At(m, i)[1], At(m, i)[2]}, q[3] = {p[0], p[1], p[2]};
      p[k] += h;
      q[k] -= h;
      g[k] = (s->FieldValue(p, nullptr) - s->FieldValue(q, nullptr)) / (2 * h);
    }
    const double len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    ASSERT_GT(len, 0);
    const double* n = m.normals + 3 * i;
    EXPECT_GT((g[0] * n[0] + g[1] * n[1] + g[2] * n[2]) / len, 0.999) << i;
  }
}

TEST_F(ImplicitSurfaceTest, ABlobSmallerThanACellIsFoundBySeeding) {
  CGModel* model = NewDocument();
  CImplicitSurf* s = Surface(model, {{Point(model->objectRoot, 0.11, 0.07, 0.05), {0.02, 0.0}}});
  ASSERT_NE(s->mesh, 0u);
  const Mesh m = View(s->mesh);
  const double centre[3] = {0.11, 0.07, 0.05};
  for (int32_t i = 0; i < m.n; ++i) EXPECT_NEAR(Dist(At(m, i), centre), 0.02, 1e-5);
}

TEST_F(ImplicitSurfaceTest, DisabledSourcesGiveNoMesh) {
  CGModel* model = NewDocument();
  CImplicitSurf* s = Surface(model, {{Point(model->objectRoot, 0, 0, 0), {0.5, 0.0}}});
  ASSERT_NE(s->mesh, 0u);
  s->sources->record.flags &= ~kSourceEnabled;
  s->Rebuild();
  EXPECT_EQ(s->mesh, 0u);
  EXPECT_EQ(s->sourceCount, 1);  // the disabled source stays in the list
  ASSERT_NE(s->sources, nullptr);
}

TEST_F(ImplicitSurfaceTest, CellSizeFollowsToleranceResolutionAndWidth) {
  CGModel* model = NewDocument();
  auto* s = CObject::New<CImplicitSurf>();
  s->InitImplicit(model->objectRoot, 0.5);
  const double narrow[6] = {0, 0, 0, 50, 50, 50}, wide[6] = {0, 0, 0, 100, 100, 100};
  struct Case {
    double tolerance;
    int32_t fixed, resolution;
    const double* box;
    double size;
  } cases[] = {
      {0.0001, 0, 10, narrow, 0.06}, {0.00025, 0, 10, narrow, 0.06}, {0.02, 0, 10, narrow, 0.5},
      {0.5, 0, 10, narrow, 0.5},     {0.02, 0, 10, wide, 0.5 * 0.5 * 10}, {0.01, 1, 5, narrow, 0.1},
      {0.01, 1, 40, narrow, 0.025},
  };
  SetCurrentFacetLevel(0);
  for (const Case& c : cases) {
    s->SetTolerance(c.tolerance);
    s->SetFixedResolution(c.fixed);
    s->SetResolution(c.resolution);
    EXPECT_NEAR(s->GetCellSize(c.box), c.size, 1e-12) << c.tolerance << " " << c.fixed << " " << c.resolution;
  }
  // The other facet level keeps its own settings.
  SetCurrentFacetLevel(1);
  EXPECT_EQ(s->UsesFixedResolution(), 0);
  EXPECT_EQ(s->GetResolution(), 20);
  SetCurrentFacetLevel(0);
  s->Delete();
}

TEST_F(ImplicitSurfaceTest, ChangingAProfilesRadiusRebuildsAtTheNextBoundsUpdate) {
  CGModel* model = NewDocument();
  CPoints* p = Point(model->objectRoot, 0, 0, 0);
  CImplicitSurf* s = Surface(model, {{p, {0.5, 0.0}}}, 0.004);
  ASSERT_NE(s->mesh, 0u);
  // The profile's source keys reach the surface's source.
  const int32_t radiusKey[2] = {15, 2600};
  double r = 0;
  ASSERT_EQ(p->GetAttribute(radiusKey, &r, 0), 1);
  EXPECT_DOUBLE_EQ(r, 0.5);
  const double bigger = 0.7;
  ASSERT_EQ(p->SetAttribute(radiusKey, &bigger, 0), 1);
  s->UpdateBounds();
  const Mesh m = View(s->mesh);
  ASSERT_GT(m.n, 0);
  const double origin[3] = {0, 0, 0};
  for (int32_t i = 0; i < m.n; ++i) EXPECT_NEAR(Dist(At(m, i), origin), 0.7, 1e-5);
}

TEST_F(ImplicitSurfaceTest, DocumentRoundTripKeepsSourcesProfilesAndMesh) {
  CGModel* model = NewDocument();
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  auto* line = CObject::New<CLine>();
  line->InitLine(model->objectRoot, a, b);
  CImplicitSurf* s = Surface(model, {{Point(model->objectRoot, 0, 0.4, 0), {0.3, 0.5}}, {line, {0.2, 1.0}}}, 0.01);
  ASSERT_NE(s->mesh, 0u);
  const std::string saved = Save(model);
  CGModel* copy = NewDocument();
  Load(copy, saved);
  CImplicitSurf* read = nullptr;
  for (TNode* n = copy->objectRoot->firstChild; n != nullptr; n = n->next)
    if ((read = dynamic_cast<CImplicitSurf*>(n)) != nullptr) break;
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(ErrAnyPending(), 0);
  ASSERT_EQ(read->sourceCount, 2);
  EXPECT_DOUBLE_EQ(read->threshold, 0.5);
  int32_t profiles = 0;
  for (ImplicitFieldSource* src = read->sources; src != nullptr; src = src->next) {
    ASSERT_NE(src->profile, nullptr);
    EXPECT_EQ(src->profile->parent, read);
    double r = 0, bl = 0;
    ASSERT_EQ(s->GetSourceParams(dynamic_cast<CPoints*>(src->profile) != nullptr ? s->sources->next->profile
                                                                                  : s->sources->profile,
                                 &r, &bl),
              1);
    EXPECT_DOUBLE_EQ(src->radius, r);
    EXPECT_DOUBLE_EQ(src->blend, bl);
    ++profiles;
  }
  EXPECT_EQ(profiles, 2);
  const Mesh before = View(s->mesh), after = View(read->mesh);
  ASSERT_EQ(before.n, after.n);
  EXPECT_EQ(std::memcmp(before.points, after.points, sizeof(double) * 3 * before.n), 0);
  // The read surface builds the same mesh again from its sources.
  read->Rebuild();
  const Mesh rebuilt = View(read->mesh);
  ASSERT_EQ(rebuilt.n, before.n);
  EXPECT_EQ(std::memcmp(before.points, rebuilt.points, sizeof(double) * 3 * before.n), 0);
}

// The surface stands 2 units along x from where it was built: the pick answers world
// points on the near side of the sphere, under the screen point; off the sphere none.
TEST_F(ImplicitSurfaceTest, APickMeetsTheMeshOnTheNearSideInWorldSpace) {
  CGModel* model = NewDocument();
  const double centre[3] = {0.3, -0.2, 0.5};
  const double radius = 0.8;
  CImplicitSurf* s = Surface(model, {{Point(model->objectRoot, centre[0], centre[1], centre[2]), {radius, 0.0}}}, 0.004);
  ASSERT_NE(s->mesh, 0u);
  double moved[16];
  std::memcpy(moved, s->localMatrix, sizeof moved);
  moved[12] += 2.0;
  s->SetLocalMatrix(moved);
  model->RedrawModel();
  const double worldCentre[3] = {centre[0] + 2.0, centre[1], centre[2]};
  struct Case {
    double dx, dy;  // local offset from the centre, in the view's x and y
    bool hit;
  };
  const Case cases[] = {{0, 0, true}, {0.5, 0.3, true}, {-0.3, -0.6, true}, {1.2, 0, false}, {0.7, 0.7, false}};
  for (const Case& c : cases) {
    const double local[3] = {centre[0] + c.dx, centre[1] + c.dy, centre[2]};
    int16_t q[2] = {0, 0};
    ASSERT_EQ(s->LocalToScreen(local, q), 1);
    const int32_t screen =
        static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(q[1])) << 16) | static_cast<uint16_t>(q[0]));
    double world[3] = {}, u = -1, v = -1;
    int32_t index = 7;
    ASSERT_EQ(s->PickPoint(screen, world, &u, &v, &index), c.hit ? 1 : 0) << c.dx << "," << c.dy;
    if (!c.hit) continue;
    EXPECT_EQ(index, -1);
    EXPECT_NEAR(Dist(world, worldCentre), radius, 0.01) << c.dx << "," << c.dy;
    double hitLocal[3];
    for (int k = 0; k < 3; ++k) hitLocal[k] = world[k] - (k == 0 ? 2.0 : 0.0);
    // On the eye's side of the centre: against the ray's direction.
    double rayStart[3], rayNext[3];
    ASSERT_EQ(s->ScreenToLocalRay(q, rayStart, rayNext), 1);
    double facing = 0;
    for (int k = 0; k < 3; ++k) facing += (hitLocal[k] - centre[k]) * (rayNext[k] - rayStart[k]);
    EXPECT_LT(facing, 0.0) << c.dx << "," << c.dy;
    // The hit lies under the screen point.
    int16_t back[2] = {0, 0};
    ASSERT_EQ(s->LocalToScreen(hitLocal, back), 1);
    EXPECT_LE(std::abs(back[0] - q[0]), 1);
    EXPECT_LE(std::abs(back[1] - q[1]), 1);
  }
}

// Without a texture space the mesh maps by the surface parameters its bounds spread
// over x and y; drawing refreshes them after a rebuild changed the mesh.
TEST_F(ImplicitSurfaceTest, DrawingMapsTheMeshAgainAfterARebuild) {
  CGModel* model = NewDocument();
  CPoints* p = Point(model->objectRoot, 0.1, 0.2, 0.0);
  CImplicitSurf* s = Surface(model, {{p, {0.5, 0.0}}}, 0.01);
  auto check = [&](double radius) {
    ASSERT_NE(s->mesh, 0u);
    EXPECT_EQ(s->TexCoordsStale(), 1);
    model->RedrawModel();
    EXPECT_EQ(s->TexCoordsStale(), 0);
    void* r = MemHandleDref(s->mesh);
    double *points = nullptr, *tex = nullptr;
    GetMeshArrays(r, &points, nullptr, nullptr, nullptr, &tex);
    ASSERT_NE(tex, nullptr);
    const int32_t n = MeshVertexCount(r);
    for (int32_t i = 0; i < n; ++i) {
      double uv[2];  // behind the face list: not always 8-byte aligned
      std::memcpy(uv, reinterpret_cast<const uint8_t*>(tex) + int64_t{i} * sizeof uv, sizeof uv);
      ASSERT_NEAR(uv[0], (points[3 * i] - (0.1 - radius)) / (2 * radius), 1e-3) << i;
      ASSERT_NEAR(uv[1], (points[3 * i + 1] - (0.2 - radius)) / (2 * radius), 1e-3) << i;
    }
  };
  check(0.5);
  ASSERT_EQ(s->SetSourceParams(p, 0.3, 0.0), 1);
  s->Rebuild();
  check(0.3);
}

// The export sends the polygonization as one polygon mesh; a surface without one
// sends nothing, and a refusing sink fails the export.
struct ImplicitExportSink {
  const SceneSinkOps* ops;
  int32_t calls = 0;
  int32_t vertices = 0, faceLength = 0;
  std::vector<double> points;
  RuvResult answer = 0;
};

TEST_F(ImplicitSurfaceTest, ExportSendsThePolygonizationAsOneMesh) {
  CGModel* model = NewDocument();
  CImplicitSurf* s = Surface(model, {{Point(model->objectRoot, 0, 0, 0), {0.5, 0.0}}}, 0.01);
  ASSERT_NE(s->mesh, 0u);
  SceneSinkOps ops{};
  ops.AddPolygonMesh = [](void* self, const void* desc) -> RuvResult {
    auto* sink = static_cast<ImplicitExportSink*>(self);
    const auto* d = static_cast<const PolyMeshDesc*>(desc);
    ++sink->calls;
    sink->vertices = d->vertices;
    sink->faceLength = d->faceLength;
    sink->points.assign(d->points, d->points + 3 * int64_t{d->vertices});
    return sink->answer;
  };
  ImplicitExportSink sink{&ops, 0, 0, 0, {}, 0};
  ASSERT_EQ(SendObjectGeometry(s, &sink), 0);
  EXPECT_EQ(sink.calls, 1);
  void* r = MemHandleDref(s->mesh);
  ASSERT_EQ(sink.vertices, MeshVertexCount(r));
  EXPECT_EQ(sink.faceLength, MeshFaceListLength(r) - 1);  // the closing -4 is not sent
  EXPECT_EQ(std::memcmp(sink.points.data(), GetMeshPoints(r), sink.points.size() * sizeof(double)), 0);
  ImplicitExportSink refusing{&ops, 0, 0, 0, {}, 0};
  refusing.answer = kRuvMissingObject;
  EXPECT_EQ(SendObjectGeometry(s, &refusing), -1);
  s->sources->record.flags &= ~kSourceEnabled;
  s->Rebuild();
  ASSERT_EQ(s->mesh, 0u);
  ImplicitExportSink empty{&ops, 0, 0, 0, {}, 0};
  EXPECT_EQ(SendObjectGeometry(s, &empty), 0);
  EXPECT_EQ(empty.calls, 0);
}

// ---- The octree itself ----

// Two Gaussian blobs of different widths, as a bare field.
class OctreeTwoBlobs : public ImplicitField {
 public:
  double FieldValue(const double* p, double* normal) override {
    double sum = 0;
    for (const auto& b : kBlobs) {
      const double d = (p[0] - b[0]) * (p[0] - b[0]) + (p[1] - b[1]) * (p[1] - b[1]) + (p[2] - b[2]) * (p[2] - b[2]);
      sum += 0.8 * std::exp(-b[3] * d);
    }
    if (normal != nullptr) normal[0] = normal[1] = normal[2] = 0;
    return 0.5 - sum;
  }
  static constexpr double kBlobs[2][4] = {{0.1, 0, 0, 6}, {0.45, 0.2, -0.1, 14}};
};

// Each point of space has one corner, its value sampled once, and every cell's corners
// sit at its box's corners.
void OctreeCornersAreShared(ImplicitOctree& tree, ImplicitField& field, const double* box) {
  const auto& cells = tree.Cells();
  const auto& corners = tree.Corners();
  std::map<std::vector<double>, int32_t> at;
  for (size_t i = 0; i < corners.size(); ++i) {
    const auto& c = corners[i];
    ASSERT_TRUE(at.emplace(std::vector<double>(c.position, c.position + 3), static_cast<int32_t>(i)).second)
        << "corner " << i << " repeats " << c.position[0] << "," << c.position[1] << "," << c.position[2];
    ASSERT_EQ(c.value, field.FieldValue(c.position, nullptr)) << i;
  }
  EXPECT_EQ(tree.FieldEvaluations(), static_cast<int64_t>(corners.size()));
  for (size_t i = 0; i < cells.size(); ++i) {
    const OctreeCell& c = cells[i];
    for (int32_t n = 0; n < 8; ++n)
      for (int k = 0; k < 3; ++k) {
        const double expected = box[k] + (c.ijk[k] - 1 + ((n >> (2 - k)) & 1)) * (box[k + 3] - box[k]) / (1 << c.depth);
        ASSERT_NEAR(corners[c.corners[n]].position[k], expected, 1e-12) << i << " corner " << n;
      }
  }
}

TEST_F(ImplicitSurfaceTest, OctreeSharesEveryCornerAndBalancesItsLeaves) {
  OctreeTwoBlobs field;
  const double sources[6] = {-0.6, -0.6, -0.6, 0.9, 0.7, 0.6};
  // Twice: the second octree takes over the first one's pools and must not see its corners.
  for (int32_t pass = 0; pass < 2; ++pass) {
    ImplicitOctree tree(field, 0.05);
    double box[6];
    tree.MakeRoot(sources, 0.1, box);
    for (const auto& b : OctreeTwoBlobs::kBlobs)
      tree.SeedCellsAt(tree.Root(), b, [](const OctreeCell&) { return true; });
    tree.Refine();
    const auto& cells = tree.Cells();
    ASSERT_GT(cells.size(), 1000u);
    OctreeCornersAreShared(tree, field, box);
    if (HasFatalFailure()) return;
    // Leaves with an inside corner are at the cell size.
    for (size_t i = 0; i < cells.size(); ++i) {
      const OctreeCell& c = cells[i];
      const double width = (box[3] - box[0]) / (1 << c.depth);
      if (c.IsLeaf() && c.insideMask != 0) {
        EXPECT_LE(width, 0.05 * 1.000001) << i;
      }
    }
    // Balanced: across a face holding an inside corner, no leaf is coarser unless it
    // already is at the cell size.
    static constexpr int32_t kOctreeFaceMasks[6] = {0x0f, 0xf0, 0x33, 0xcc, 0x55, 0xaa};
    for (size_t i = 0; i < cells.size(); ++i) {
      const OctreeCell& c = cells[i];
      if (!c.IsLeaf()) continue;
      for (int32_t f = 0; f < 6; ++f) {
        if ((c.insideMask & kOctreeFaceMasks[f]) == 0) continue;
        int32_t ijk[3] = {c.ijk[0], c.ijk[1], c.ijk[2]};
        ijk[f / 2] += f % 2 == 0 ? -1 : 1;
        if (ijk[f / 2] < 1 || ijk[f / 2] > (1 << c.depth)) continue;
        const int32_t n = tree.FindCell(static_cast<int32_t>(i), c.depth, ijk, true);
        ASSERT_GE(n, 0);
        if (cells[n].depth < c.depth) {
          EXPECT_LE(tree.CellExtentX(n), 0.05 * 1.000001) << i << " face " << f;
        }
      }
    }
  }
}

// Cells split past the refinement limit (as the cell test and the box splitting do)
// still share their corners with coarser and finer neighbours.
TEST_F(ImplicitSurfaceTest, OctreeSharesCornersBelowTheRefinementLimit) {
  OctreeTwoBlobs field;
  const double sources[6] = {-0.6, -0.6, -0.6, 0.9, 0.7, 0.6};
  ImplicitOctree tree(field, 0.05);
  double box[6];
  tree.MakeRoot(sources, 0.1, box);
  tree.Refine();
  // A small box across cell boundaries at every depth, split down to depth 12.
  const double p[3] = {box[0] + 0.5 * (box[3] - box[0]), box[1] + 0.25 * (box[4] - box[1]), box[2] + 0.375 * (box[5] - box[2])};
  const double small = 1e-4 * (box[3] - box[0]);
  const double around[6] = {p[0] - small, p[1] - small, p[2] - small, p[0] + small, p[1] + small, p[2] + small};
  for (int32_t round = 0; round < 12; ++round) tree.SubdivideLeaves(tree.Root(), around);
  int32_t deepest = 0;
  for (const OctreeCell& c : tree.Cells()) deepest = std::max(deepest, c.depth);
  ASSERT_GE(deepest, 12);
  OctreeCornersAreShared(tree, field, box);
}

}  // namespace
