// Every deformable kind (line, polyline, Bezier curve, patch surface, vertex grid,
// polygon list) twisted, bent and tapered by DeformObjects: each control point where
// the deformation, worked out here from its formulas, puts it (a Bezier handle or a
// patch's tangent and twist points follow their joint's corner by the deformation's
// derivative there); undo gives the document's bytes back; and the same deformation
// made away from the base time is replayed from the object's base shape, so a time
// reached again shows the very same points however the time got there.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "anim/OpObject.h"
#include "core/Journal.h"
#include "core/ObjectFactory.h"
#include "curves/CBezier.h"
#include "curves/CLine.h"
#include "curves/CPolyline.h"
#include "curves/CurveObjects.h"
#include "model/editing/CGSelect.h"
#include "model/objects/Layers.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/deform/Deformation.h"
#include "surfaces/meshes/MeshObjects.h"
#include "surfaces/SurfaceFields.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/trims/TrimCurve.h"
#include "platform/korvath/ObjectRegistry.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using Points = std::vector<double>;

// One deformable kind: how it is made under a parent, how its control points are
// read, and which point each one follows (itself, a Bezier joint, a patch corner).
struct Kind {
  const char* name;
  std::function<CGObj*(TNode*)> make;
  std::function<Points(CGObj*)> points;
  std::function<int32_t(int32_t)> anchor;
};

// One deformation: its type and amount, and the point it gives in deformation space
// (the box centre moved onto the z axis) for the span lower..upper.
struct Op {
  const char* name;
  int32_t type;
  double amount;
};

void Kernel(const Op& op, double lower, double upper, const double* p, double* out) {
  const double x = p[0], y = p[1], z = p[2], L = upper - lower, t = (z - lower) / L;
  switch (op.type) {
    case kDeformTwist: {
      const double a = op.amount * t;
      out[0] = x * std::cos(a) - y * std::sin(a);
      out[1] = x * std::sin(a) + y * std::cos(a);
      out[2] = z;
      break;
    }
    case kDeformBend: {
      const double R = -L / op.amount, a = t * op.amount;
      out[0] = x;
      out[1] = y * std::cos(a) + (1 - std::cos(a)) * R;
      out[2] = lower + (y - R) * std::sin(a);
      break;
    }
    default: {
      const double f = (op.amount - 1) * t + 1;
      out[0] = f * x;
      out[1] = f * y;
      out[2] = z;
      break;
    }
  }
}

// The points the deformation should give: the box of the points (the object's own
// coordinates, space 3: its z axis through the box centre) sets the span; a point
// that follows another moves as that one's deformed place plus its offset turned by
// the deformation's derivative there (central differences).
Points Expected(const Op& op, const Points& p, const std::function<int32_t(int32_t)>& anchor) {
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (size_t i = 0; i < p.size(); ++i) {
    lo[i % 3] = std::min(lo[i % 3], p[i]);
    hi[i % 3] = std::max(hi[i % 3], p[i]);
  }
  const double c[2] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2};
  auto D = [&](const double* q, double* out) {
    const double moved[3] = {q[0] - c[0], q[1] - c[1], q[2]};
    Kernel(op, lo[2], hi[2], moved, out);
    out[0] += c[0];
    out[1] += c[1];
  };
  Points out(p.size());
  const auto n = static_cast<int32_t>(p.size() / 3);
  for (int32_t i = 0; i < n; ++i) {
    const double* a = &p[3 * anchor(i)];
    double at[3];
    D(a, at);
    for (int k = 0; k < 3; ++k) {
      double v = at[k];
      for (int j = 0; j < 3; ++j) {
        const double h = 1e-6;
        double fwd[3] = {a[0], a[1], a[2]}, back[3] = {a[0], a[1], a[2]}, df[3], db[3];
        fwd[j] += h;
        back[j] -= h;
        D(fwd, df);
        D(back, db);
        v += (df[k] - db[k]) / (2 * h) * (p[3 * i + j] - a[j]);
      }
      out[3 * i + k] = v;
    }
  }
  return out;
}

// ---- The kinds ----

Points LinePoints(CGObj* o) {
  auto* l = static_cast<CLine*>(o);
  return {l->start[0], l->start[1], l->start[2], l->end[0], l->end[1], l->end[2]};
}

Points PolylinePoints(CGObj* o) {
  auto* l = static_cast<CPolyLine*>(o);
  Points out;
  for (int32_t i = 0; i < l->pointCount; ++i) out.insert(out.end(), l->Pt(i), l->Pt(i) + 3);
  return out;
}

Points BezierPoints(CGObj* o) {
  auto* b = static_cast<CBezier*>(o);
  Points out;
  for (int32_t i = 0; i < b->PointCount(); ++i) {
    double p[3];
    b->GetIndexedPoint(p, i);
    out.insert(out.end(), p, p + 3);
  }
  return out;
}

Points PatchPoints(CGObj* o) {
  const void* g = MemHandleDref(static_cast<CPatchSurf*>(o)->controlGrid);
  const auto* p = reinterpret_cast<const double*>(static_cast<const uint8_t*>(g) + PatchPointOffset(g, 0, 0));
  return Points(p, p + 48);
}

Points MeshPoints(CGObj* o, int32_t n) {
  Points out;
  for (int32_t i = 0; i < n; ++i) {
    double p[3];
    static_cast<CMeshSurface*>(o)->GetVertex(p, i);
    out.insert(out.end(), p, p + 3);
  }
  return out;
}

// A bent rod of points, none on another's z, spread in x and y.
const double kRod[5][3] = {{0.2, 0.1, 0.0}, {0.6, -0.3, 0.5}, {0.1, 0.4, 1.1}, {-0.4, 0.2, 1.6}, {0.3, -0.2, 2.0}};

CGObj* MakeLine(TNode* parent) {
  auto* l = CObject::New<CLine>();
  l->InitLine(parent, kRod[0], kRod[4]);
  return l;
}

CGObj* MakePolyline(TNode* parent) {
  auto* l = CObject::New<CPolyLine>();
  l->InitPolyline(parent);
  for (const auto& p : kRod) l->AddPoint(p);
  return l;
}

CGObj* MakeBezier(TNode* parent) {
  auto* b = CObject::New<CBezier>();
  b->InitBezier(parent, 3, 3, 7, 0);
  const double p[7][3] = {{0.2, 0.1, 0.0},  {0.5, 0.1, 0.3},  {0.6, -0.3, 0.8}, {0.3, -0.1, 1.0},
                          {0.0, 0.1, 1.2}, {-0.4, 0.2, 1.6}, {0.3, -0.2, 2.0}};
  for (int32_t i = 0; i < 7; ++i) b->SetIndexedPoint(p[i], i);
  return b;
}

// One bicubic patch on a regular net: rows climb in z, columns run in x, so a
// corner's tangent points lie along the axes and its twist point completes their
// parallelogram (the deformation's second derivatives then add nothing).
CGObj* MakePatch(TNode* parent) {
  const MemHandle g = NewPatchGrid(3, 3, 4, 4, 0);
  void* r = MemHandleDref(g);
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j) {
      auto* p = reinterpret_cast<double*>(static_cast<uint8_t*>(r) + PatchPointOffset(r, i, j));
      p[0] = 0.5 * j - 0.2;
      p[1] = 0.3;
      p[2] = 0.6 * i;
    }
  auto* s = CObject::New<CPatchSurf>();
  s->InitPatchSurf(parent, g);
  return s;
}

CGObj* MakeGridMesh(TNode* parent) {
  auto* m = CObject::New<CPolyMesh>();
  m->InitGeoObj(parent);
  const MemHandle g = NewGridMesh(kMeshPoints, 0, 3, 2);
  double* p = nullptr;
  GetGridMeshArrays(MemHandleDref(g), &p, nullptr, nullptr, nullptr);
  const double at[6][3] = {{0, 0, 0}, {1, 0.2, 0.1}, {0.1, 0.9, 1.0}, {1.1, 1.0, 1.2}, {-0.2, 0.3, 2.0}, {0.8, 0.5, 1.9}};
  for (int32_t i = 0; i < 6; ++i)
    for (int k = 0; k < 3; ++k) p[3 * i + k] = at[i][k];
  m->AttachGrid(g);
  return m;
}

CGObj* MakePolyList(TNode* parent) {
  auto* m = CObject::New<CPolyList>();
  m->InitGeoObj(parent);
  const MemHandle h = NewPolyMesh(kMeshPoints, 5, 7);
  double* p = nullptr;
  int32_t* faces = nullptr;
  GetMeshArrays(MemHandleDref(h), &p, nullptr, nullptr, &faces, nullptr);
  for (int32_t i = 0; i < 5; ++i)
    for (int k = 0; k < 3; ++k) p[3 * i + k] = kRod[i][k];
  const int32_t list[7] = {kFaceContour, 0, 1, 2, 3, kFaceEnd, kFaceListEnd};
  std::copy(list, list + 7, faces);
  m->AttachMesh(h);
  return m;
}

int32_t Self(int32_t i) { return i; }

const Kind kKinds[] = {
    {"line", MakeLine, LinePoints, Self},
    {"polyline", MakePolyline, PolylinePoints, Self},
    {"Bezier curve", MakeBezier, BezierPoints, [](int32_t i) { return (i + 1) / 3 * 3; }},
    {"patch surface", MakePatch, PatchPoints,
     [](int32_t i) { return (i / 4 < 2 ? 0 : 3) * 4 + (i % 4 < 2 ? 0 : 3); }},
    {"vertex grid", MakeGridMesh, [](CGObj* o) { return MeshPoints(o, 6); }, Self},
    {"polygon list", MakePolyList, [](CGObj* o) { return MeshPoints(o, 5); }, Self},
};

const Op kOps[] = {{"twist", kDeformTwist, kPi / 3}, {"bend", kDeformBend, kPi / 4}, {"taper", kDeformTaper, 2.0}};

class DeformKindsTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    // The recorded deformations' records join the built-in entries, which are the
    // application's dictionary here.
    SetBuiltinsDict(dictionary);
    StartCurveObjects();
    StartSurfaceObjects();
    StartMeshObjects();
    // Read documents make lines of the curve class.
    Register(kTagLine, [] { return static_cast<CObject*>(CObject::New<CLine>()); });
    Register(kTagTrimCurve, [] { return static_cast<CObject*>(CObject::New<CTrimCurve>()); });
    ResetDeformState();
    GetDeformState().reverse = 0;
    AutoKeyOn();
  }
  void TearDown() override {
    for (CGModel* m : models) m->Delete();
    models.clear();
    QuitMeshObjects();
    QuitSurfaceObjects();
    QuitCurveObjects();
    ResetDeformState();
    SetBuiltinsDict(nullptr);
    AnimTest::TearDown();
  }
  CGModel* Document() {
    CGModel* model = NewModel();
    SetCurrentModel(model);
    EnsureCurrentLayer(model);
    return model;
  }
  static void Deform(CGModel* model, CGObj* object, const Op& op) {
    model->selection->AddObj(object, 0);
    SetDeformationType(op.type);
    SetDeformAmount(op.type, op.amount);
    SetDeformationSpace(3);
    DeformObjects();
  }
  // The object standing where the deformed one was put (the root's first child).
  // The kind's object under the model's root, as a drawn object is: its bounds and
  // facets made.
  static CGObj* Made(const Kind& kind, CGModel* model) {
    CGObj* object = kind.make(model->objectRoot);
    object->objFlags |= kObjChangedAndDirty;
    object->UpdateBounds();
    return object;
  }
  static CGObj* Replacement(CGModel* model) { return dynamic_cast<CGObj*>(model->objectRoot->firstChild); }
  static void ExpectNear(const Points& got, const Points& want, double tolerance, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " value " << i;
  }
};

TEST_F(DeformKindsTest, EveryKindMovesItsPointsAsTheDeformationSaysAndUndoGivesTheBytesBack) {
  for (const Kind& kind : kKinds)
    for (const Op& op : kOps) {
      const std::string what = std::string(kind.name) + " " + op.name;
      SCOPED_TRACE(what);
      CGModel* model = Document();
      CGObj* object = Made(kind, model);
      const Points before = kind.points(object);
      const std::string bytes = Save(model);
      Deform(model, object, op);
      ASSERT_FALSE(ErrAnyPending());
      CGObj* deformed = Replacement(model);
      ASSERT_NE(deformed, nullptr);
      ASSERT_NE(deformed, object);
      ExpectNear(kind.points(deformed), Expected(op, before, kind.anchor), 1e-6, what);
      UndoStep(journal);
      const std::string undone = Save(model);
      EXPECT_TRUE(undone == bytes) << "first difference at "
                                   << std::mismatch(undone.begin(), undone.end(), bytes.begin(), bytes.end()).first -
                                          undone.begin();
    }
}

TEST_F(DeformKindsTest, ADeformationMadeAwayFromTheBaseTimeReplaysTheSameShapeWhateverTheTimesPath) {
  for (const Kind& kind : kKinds)
    for (const Op& op : kOps) {
      const std::string what = std::string(kind.name) + " " + op.name;
      SCOPED_TRACE(what);
      CGModel* model = Document();
      CGObj* object = Made(kind, model);
      const Points base = kind.points(object);
      SetGlobalTime(1.0, 0);
      Deform(model, object, op);
      ASSERT_FALSE(ErrAnyPending());
      CGObj* deformed = Replacement(model);
      ASSERT_NE(deformed, nullptr);
      auto* b = dynamic_cast<Behaviour*>(deformed->GetBehavior());
      ASSERT_NE(b, nullptr);
      ASSERT_NE(b->GetFirstOperation(), nullptr) << "the deformation was recorded";
      const Points made = kind.points(deformed);
      ExpectNear(made, Expected(op, base, kind.anchor), 1e-6, what + " made");
      SetGlobalTime(1.0, 0);
      const Points first = kind.points(deformed);
      ExpectNear(first, made, 1e-9, what + " at 1");
      SetGlobalTime(0.5, 0);
      const Points half = kind.points(deformed);
      EXPECT_NE(half, first);
      SetGlobalTime(0.0, 0);
      ExpectNear(kind.points(deformed), base, 1e-9, what + " at the base time");
      SetGlobalTime(1.0, 0);
      EXPECT_EQ(kind.points(deformed), first) << "the same time reached again gives the same points";
      SetGlobalTime(0.5, 0);
      EXPECT_EQ(kind.points(deformed), half);
      ASSERT_FALSE(ErrAnyPending());
      SetGlobalTime(0.0, 0);
    }
}

// The base shape a recorded deformation starts from goes into the document with the
// behaviour: read back, the object shows the saved shape, its base at the base time
// and the very same deformed shape again at the time it was made.
TEST_F(DeformKindsTest, TheBaseShapeOfARecordedDeformationIsSavedAndReadBack) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    CGModel* model = Document();
    CGObj* object = Made(kind, model);
    const Points base = kind.points(object);
    SetGlobalTime(1.0, 0);
    Deform(model, object, kOps[0]);
    ASSERT_FALSE(ErrAnyPending());
    SetGlobalTime(0.5, 0);
    SetGlobalTime(1.0, 0);
    const Points twisted = kind.points(Replacement(model));
    const std::string bytes = Save(model);

    CGModel* read = NewModel();
    SetCurrentModel(read);
    Load(read, bytes);
    ASSERT_FALSE(ErrAnyPending());
    CGObj* again = Replacement(read);
    ASSERT_NE(again, nullptr);
    auto* b = dynamic_cast<Behaviour*>(again->GetBehavior());
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->GetSavedState(), 0u);
    EXPECT_EQ(kind.points(again), twisted);
    SetGlobalTime(0.5, 0);
    SetGlobalTime(0.0, 0);
    ExpectNear(kind.points(again), base, 1e-9, "at the base time");
    SetGlobalTime(1.0, 0);
    EXPECT_EQ(kind.points(again), twisted);
    // Written again, the document is the same.
    EXPECT_TRUE(Save(read) == bytes);
    ASSERT_FALSE(ErrAnyPending());
    SetGlobalTime(0.0, 0);
  }
}

// A trimmed surface deforms with its trims: the copy keeps them, each trim's points
// move by the surface's deformation (its box sets the span), and nothing is refused.
TEST_F(DeformKindsTest, ATrimmedSurfaceTakesItsTrimsAlong) {
  for (const Kind* kind : {&kKinds[3], &kKinds[4]}) {
    SCOPED_TRACE(kind->name);
    CGModel* model = Document();
    auto* surface = dynamic_cast<CSurface*>(Made(*kind, model));
    ASSERT_NE(surface, nullptr);
    auto* trim = static_cast<CTrimCurve*>(CreateByTag(kTagTrimCurve));
    const double uv[4][2] = {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.2}};
    for (const auto& at : uv) {
      double p[3];
      surface->EvalPoint(at[0], at[1], p);
      trim->AddPointUV(p, at);
    }
    trim->patchSelector = 0;
    AttachSurfaceTrim(surface, trim);
    const Points own = kind->points(surface), trimBefore = PolylinePoints(trim);
    Deform(model, surface, kOps[0]);
    ASSERT_FALSE(ErrAnyPending());
    auto* deformed = dynamic_cast<CSurface*>(Replacement(model));
    ASSERT_NE(deformed, nullptr);
    ASSERT_EQ(deformed->trims.size(), 1u);
    auto* copy = dynamic_cast<CTrimCurve*>(static_cast<CObject*>(ObjectFromId(deformed->trims[0])));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, trim);
    EXPECT_EQ(copy->curveOwner, deformed);
    Points both = own;
    both.insert(both.end(), trimBefore.begin(), trimBefore.end());
    const auto n = static_cast<int32_t>(own.size() / 3);
    const Points want = Expected(kOps[0], both, [&](int32_t i) { return i < n ? kind->anchor(i) : i; });
    ExpectNear(PolylinePoints(copy), Points(want.begin() + 3 * n, want.end()), 1e-9, "trim");
    ExpectNear(kind->points(deformed), Points(want.begin(), want.begin() + 3 * n), 1e-6, "surface");
  }
}

}  // namespace
