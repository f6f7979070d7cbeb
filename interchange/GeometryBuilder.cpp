#include "interchange/GeometryBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/BlockUndo.h"
#include "core/CObject.h"
#include "core/ObjectFactory.h"
#include "core/ObjectHelpers.h"
#include "curves/CArc.h"
#include "curves/CBezier.h"
#include "curves/CRect.h"
#include "curves/CPolyline.h"
#include "curves/CLine.h"
#include "curves/CNurbs.h"
#include "curves/PolylineTool.h"
#include "interchange/DriverTables.h"
#include "interchange/DxfReader.h"
#include "interchange/EpsReader.h"
#include "interchange/MetafileReader.h"
#include "interchange/Text3D.h"
#include "interchange/TranslatorErrors.h"
#include "model/objects/CGLink.h"
#include "model/views/CGMaterial.h"
#include "model/editing/CWorkPlane.h"
#include "model/services/EditHooks.h"
#include "model/objects/Layers.h"
#include "model/ModelErrors.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelServices.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/SurfaceRecordOps.h"

namespace {

struct BuilderState {
  KeptObject<CGObj> target;
  int32_t made = 0;
  int32_t fill = 0;
  int32_t importText = 0;
  int32_t materials = 0;
  Rgb3 colour{1, 1, 1};
  Point3 current{0, 0, 0};
  bool blockOpen = false;
  char text[kBuilderTextMax + 1] = {};
  int32_t textLength = 0;
  // The text's box, its mapped axis directions, size, face name and font record
  // (the reader's), kept from BeginText to the placing of the text.
  Box2 textBox{0, 0, 0, 0};
  Point3 textXAxis{1, 0, 0};
  Point3 textYAxis{0, 1, 0};
  double textSize = 0.0;
  char textFace[kBuilderFaceMax + 1] = {};
  const void* textRecord = nullptr;
  // A path is built as the polyline tool's curve (model-space points, not in the
  // model until the path ends). `building` stays set from NewPath to the path's end;
  // `added` counts the points it took.
  bool building = false;
  int32_t added = 0;
  // Faces waiting to become one face-list mesh: their vertices (mapped) and the
  // index list, each face -1 corners -2.
  std::vector<double> pendingVertices;
  std::vector<int32_t> pendingIndices;
  // The materials this import found or made for its colours, so that each face list
  // of a colour already met does not walk the material group again. The group only
  // grows at its end during an import, so a colour's first match stays its first.
  // A colour past the import's last material it may make keeps none.
  struct ColourMaterial {
    Rgb3 colour;
    KeptObject<CGMaterial> material;
    bool none = false;
  };
  std::vector<ColourMaterial> colourMaterials;
  // The surface colours of the material group's members, in its order, as far as an
  // import asked them: a colour met first compares with these rather than asking
  // every material again (no material changes its colour during an import).
  struct MemberColour {
    const TNode* member = nullptr;
    CGMaterial* material = nullptr;  // a material that answered its colour
    double colour[3] = {0, 0, 0};
  };
  std::vector<MemberColour> memberColours;
  // The layer names an import found or made (an import takes no layer away): entity
  // after entity names one of a few layers.
  std::vector<std::string> knownLayers;
};

BuilderState gState;

Point3 Mapped(const Point3& p) {
  const double in[3] = {p.x, p.y, p.z};
  double out[3];
  MsTransVect(in, out);
  return Point3{out[0], out[1], out[2]};
}

// An import goes on past a full object table as reading a document does: the
// objects it makes beyond the table keep number 0 and the import stays whole.
void ForgiveFullObjectTable() {
  if (ErrGet(kErrModel) == kModelErrObjectTableFull) ResetErrorHandler(kErrModel);
}

// Object-making entries do nothing while an error is pending.
bool Stopped() {
  ForgiveFullObjectTable();
  return ErrAnyPending();
}

void Refuse() { TransErr(kTransErrNotBuilt); }

// A made object joins the import's undo step and counts.
void Made(CGObj* object) {
  ForgiveFullObjectTable();
  AddBlockUndoStep(object, 0, ReAttachStep, DetachAgainStep, nullptr, kUndoTextAdd, 0, 0);
  ++gState.made;
}

// ---- Layers ----

struct LayerSwitch {
  int32_t before;
  int32_t after;
};

void MakeLayerCurrent(int32_t id) {
  if (const CLayer* l = FindLayerById(id)) {
    char name[kLayerNameSize];
    l->GetPlainName(name);
    SetCurrentLayerByName(name);
  }
}
void SwitchBack(CObject*, uint32_t* data, int32_t*) {
  if (*data != 0 && MemHandleValid(*data)) MakeLayerCurrent(static_cast<LayerSwitch*>(MemHandleDref(*data))->before);
}
void SwitchAgain(CObject*, uint32_t* data, int32_t*) {
  if (*data != 0 && MemHandleValid(*data)) MakeLayerCurrent(static_cast<LayerSwitch*>(MemHandleDref(*data))->after);
}

void EndOpenPolyline();
void DropPath();
void FlushFaces();

// ---- Entries ----

void Begin() {
  ResetGeometryBuilder();
  int32_t importText = 0;
  if (const ModelHostOps* host = GetModelHostOps(); host != nullptr && host->preferenceInt != nullptr)
    host->preferenceInt("ImportText", &importText);
  gState.importText = importText;
  gState.target = ModelObjectRoot();
  BeginBlockUndo(kUndoTextAdd);
  gState.blockOpen = true;
}

uint8_t OpenFile(char*) { return 1; }

void End() {
  // A path the reader left open is ended, not lost.
  EndOpenPolyline();
  DropPath();
  gState.textLength = 0;
  gState.textRecord = nullptr;
  gState.pendingVertices.clear();
  gState.pendingIndices.clear();
  gState.colourMaterials.clear();
  gState.memberColours.clear();
  gState.knownLayers.clear();
  gState.target = nullptr;
  if (gState.blockOpen) {
    gState.blockOpen = false;
    EndBlockUndo();
  }
  if (gState.made == 0) PostModelError(kModelErrNothingImported);
}

int32_t SetColor(const Rgb3* c) {
  if (c != nullptr && (FpCmp(c->red, gState.colour.red) != 0 || FpCmp(c->green, gState.colour.green) != 0 ||
                       FpCmp(c->blue, gState.colour.blue) != 0))
    FlushFaces();
  if (c != nullptr) gState.colour = *c;
  return 0;
}

int32_t SetFill(int32_t filled, const Rgb3*) {
  gState.fill = filled;
  return 0;
}

void SetLayer(const char* given) {
  if (given == nullptr || given[0] == '\0') {
    FlushFaces();
    return;
  }
  // A layer keeps the first 63 characters of its name: a longer name is known by
  // what is stored, or every entity naming it would make another layer.
  char name[kLayerNameSize] = {};
  const size_t length = strnlen(given, sizeof name - 1);
  std::memcpy(name, given, length);
  const std::string_view asked(name, length);
  for (const std::string& known : gState.knownLayers)
    if (known == asked) return;
  if (FindLayer(name) != nullptr) {
    gState.knownLayers.emplace_back(asked);
    return;
  }
  FlushFaces();
  if (AddLayerWithUndo(name) != 0) return;
  const CLayer* made = FindLayer(name);
  if (made == nullptr) return;
  LayerSwitch change{GetCurrentLayerId(), made->id};
  SetCurrentLayerByName(name);
  if (const MemHandle h = MemNewHandle(static_cast<int32_t>(sizeof change)); h != 0) {
    std::memcpy(MemHandleDref(h), &change, sizeof change);
    AddBlockUndoStep(CurrentModel(), h, SwitchAgain, SwitchBack, nullptr, kUndoTextAdd, 2, 0);
  }
}

// ---- Paths ----

// A path that is not ended goes with its points.
void DropPath() {
  if (gState.building) DiscardPolylineTool();
  gState.building = false;
  gState.added = 0;
}

void StartPath() {
  gState.building = true;
  gState.added = 0;
  StartPolylineTool();
  ForgiveFullObjectTable();
}

void BuildPolyList(MemHandle first);

// A filled closed path becomes a polygon: a face-list mesh of that one face. False
// when the path is not closed (it ends as a polyline).
bool BuildFilledPolygon() {
  CPolyLine* curve = PolylineToolCurve();
  if (curve == nullptr || curve->IsClosed() == 0 || curve->points == 0 || !MemHandleValid(curve->points)) return false;
  int32_t n = curve->PointCount();
  if (n < 0 || int64_t{n} * 24 > MemHandleSize(curve->points)) return false;
  const auto* p = static_cast<const double*>(MemHandleDref(curve->points));
  std::vector<double> points(p, p + 3 * int64_t{n});
  DiscardPolylineTool();
  // The closing point repeats the first.
  while (n > 1 && points[0] == points[3 * (n - 1)] && points[1] == points[3 * (n - 1) + 1] &&
         points[2] == points[3 * (n - 1) + 2])
    --n;
  if (n < 3) return true;
  const MemHandle h = NewPolyMesh(kMeshPoints, n, n + 3);
  if (h == 0) return true;
  void* r = MemHandleDref(h);
  std::memcpy(GetMeshPoints(r), points.data(), static_cast<size_t>(n) * 3 * sizeof(double));
  int32_t* faces = GetMeshFaceList(r);
  faces[0] = kFaceContour;
  for (int32_t i = 0; i < n; ++i) faces[1 + i] = i;
  faces[n + 1] = kFaceEnd;
  faces[n + 2] = kFaceListEnd;
  UpdateMeshBounds(r);
  // The points are mapped already.
  double identity[16];
  MatIdent(4, identity);
  MsPush();
  MsSet(identity);
  BuildPolyList(h);
  MsPop();
  MemHandleRelease(h);
  return true;
}

// Ends the path being built: a polygon list when filled and closed, else a
// polyline; two points make a line, fewer nothing.
void EndOpenPolyline() {
  if (!gState.building) return;
  if (Stopped()) {
    DropPath();
    return;
  }
  gState.building = false;
  gState.added = 0;
  if (gState.fill != 0 && BuildFilledPolygon()) return;
  const BuilderPolylineEnd end = gState.fill != 0 ? EndBuilderPolygon() : EndBuilderPolyline();
  if (end.refused != 0) {
    if (!Stopped()) Refuse();
    return;
  }
  if (end.made == nullptr) return;
  if (end.recorded != 0) {
    ++gState.made;
  } else {
    Made(end.made);
  }
}

// The first point of a path has its undo step (dropped again when the path ends).
void AddPathPoint(const Point3& p, bool first) {
  if (PolylineToolCurve() == nullptr) return;
  const double point[3] = {p.x, p.y, p.z};
  const int32_t before = PolylineToolPointCount();
  if (first) {
    AddPolylineToolPoint(point);
  } else {
    AddBuilderPolylinePt(point);
  }
  if (PolylineToolPointCount() > before) ++gState.added;
}

void NewPath() {
  EndOpenPolyline();
  StartPath();
}

void MoveTo(const Point3* p) {
  gState.current = Mapped(*p);
  if (!gState.building) return;
  // A second move starts another polyline.
  if (gState.added > 0) {
    EndOpenPolyline();
    StartPath();
  }
  AddPathPoint(gState.current, true);
}

void LineTo(const Point3* p) {
  const Point3 q = Mapped(*p);
  CGObj* parent = gState.target.Get();
  if (gState.building) {
    AddPathPoint(q, false);
  } else if (!Stopped() && parent != nullptr) {
    if (auto* line = CObject::New<CLine>()) {
      const double a[3] = {gState.current.x, gState.current.y, gState.current.z};
      const double b[3] = {q.x, q.y, q.z};
      line->InitLine(parent, a, b);
      UpdateObjectTransform(line);
      Made(line);
    }
  }
  gState.current = q;
}

void EndPath() { EndOpenPolyline(); }

// An elliptic arc of the box's ellipse; angles clockwise from the top of the box.
void Arc(const Box2* box, double a, double b) {
  EndOpenPolyline();
  CGObj* parent = gState.target.Get();
  if (Stopped() || box == nullptr || parent == nullptr || !std::isfinite(a) || !std::isfinite(b)) return;
  b = std::fmax(-360.0, std::fmin(360.0, b));
  double start = b > 0 ? 90.0 - (a + b) : 90.0 - a;
  start = std::fmod(start, 360.0);
  if (start < 0) start += 360.0;
  double sweep = std::fabs(b);
  if (sweep > 359.0) sweep = 360.0;
  if (sweep <= 1e-12) return;
  const Point3 centre = Mapped({(box->left + box->right) / 2, (box->top + box->bottom) / 2, 0});
  const Point3 right = Mapped({box->right, (box->top + box->bottom) / 2, 0});
  const Point3 top = Mapped({(box->left + box->right) / 2, box->top, 0});
  const double x[3] = {right.x - centre.x, right.y - centre.y, right.z - centre.z};
  const double y[3] = {top.x - centre.x, top.y - centre.y, top.z - centre.z};
  const double r1 = VectMag(3, x), r2 = VectMag(3, y);
  if (std::fmin(r1, r2) <= 1e-12) return;
  auto* arc = CObject::New<CArc>();
  if (arc == nullptr) return;
  arc->InitArc(parent);
  constexpr double kBuilderRadPerDeg = 0.017453292519943295;
  ArcGeometry& g = arc->geom;
  g.radiusA = r1;
  g.radiusB = r2;
  g.start = start * kBuilderRadPerDeg;
  g.sweep = sweep * kBuilderRadPerDeg;
  g.startCos = std::cos(g.start);
  g.startSin = std::sin(g.start);
  for (int k = 0; k < 3; ++k) {
    g.x[k] = x[k];
    g.y[k] = y[k];
  }
  g.centre[0] = centre.x;
  g.centre[1] = centre.y;
  g.centre[2] = centre.z;
  if (FpRCmp(r1, r2) != 0) arc->curveFlags |= kArcEllipseBit;
  if (FpCmp(g.sweep, kArcTwoPi) == 0) arc->curveFlags |= kArcCircleBit;
  double p0[3];
  arc->ArcPointLocal(0.0, p0);
  gState.current = Point3{p0[0], p0[1], p0[2]};
  const double origin[3] = {centre.x, centre.y, centre.z};
  arc->ShiftOrigin(origin);
  UpdateObjectTransform(arc);
  Made(arc);
}

void Ellipse(const Box2* box) { Arc(box, 0.0, 360.0); }

// A rectangle with the box's corners, in the plane the matrix maps the box to.
void Rectangle(const Box2* box) {
  EndOpenPolyline();
  CGObj* parent = gState.target.Get();
  if (Stopped() || box == nullptr || parent == nullptr) return;
  const Point3 p0 = Mapped({box->left, box->top, 0}), p1 = Mapped({box->right, box->top, 0});
  const Point3 p3 = Mapped({box->left, box->bottom, 0});
  const double xAxis[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
  const double yAxis[3] = {p0.x - p3.x, p0.y - p3.y, p0.z - p3.z};
  const double w = VectMag(3, xAxis), h = VectMag(3, yAxis);
  if (!(w > 1e-12) || !(h > 1e-12) || !std::isfinite(w) || !std::isfinite(h)) return;
  const double centre[3] = {(p1.x + p3.x) / 2, (p1.y + p3.y) / 2, (p1.z + p3.z) / 2};
  auto* rect = CObject::New<CRectangle>();
  if (rect == nullptr) return;
  rect->InitRect(parent, w, h, centre, xAxis, yAxis);
  UpdateObjectTransform(rect);
  Made(rect);
}

// A cubic chain has 3s + 1 points. A reader's chain whose last span has only one or
// two steps (a file cut short) gets that span raised to a cubic one of the same
// shape, so that the curve made is one a document can hold; weighted points are
// raised alike. Answers the curve's data, or 0 without memory.
MemHandle CubicChainOf(const CurveData& rec) {
  const int32_t k = rec.Dimension(), n = rec.Count();
  const int32_t extra = (n - 1) % 3;
  if (extra == 0) return DuplicateCurveData(rec);
  std::vector<double> points(rec.Point(0), rec.Point(0) + static_cast<size_t>(n) * k);
  const int32_t start = n - 1 - extra;  // the last span's first point
  std::vector<double> span(static_cast<size_t>(4) * k);
  for (int32_t c = 0; c < k; ++c) {
    const double a = points[static_cast<size_t>(start * k + c)];
    const double b = points[static_cast<size_t>((start + 1) * k + c)];
    if (extra == 1) {
      span[static_cast<size_t>(c)] = a;
      span[static_cast<size_t>(k + c)] = a + (b - a) / 3;
      span[static_cast<size_t>(2 * k + c)] = a + 2 * (b - a) / 3;
      span[static_cast<size_t>(3 * k + c)] = b;
    } else {
      const double e = points[static_cast<size_t>((start + 2) * k + c)];
      span[static_cast<size_t>(c)] = a;
      span[static_cast<size_t>(k + c)] = a + 2 * (b - a) / 3;
      span[static_cast<size_t>(2 * k + c)] = e + 2 * (b - e) / 3;
      span[static_cast<size_t>(3 * k + c)] = e;
    }
  }
  points.resize(static_cast<size_t>(start) * k);
  points.insert(points.end(), span.begin(), span.end());
  const auto m = static_cast<int32_t>(points.size()) / k;
  if (m > 32767) return 0;
  const MemHandle h = MemNewHandle(CurveDataSize(m, k));
  if (h == 0) return 0;
  CurveDataLock lock(h);
  lock->SetDegree(3);
  lock->SetDimension(k);
  lock->SetCount(m);
  lock->SetRational(rec.Rational());
  std::memcpy(lock->Point(0), points.data(), points.size() * sizeof(double));
  return h;
}

void BezierCurve(MemHandle data) {
  EndOpenPolyline();
  CGObj* parent = gState.target.Get();
  if (Stopped() || parent == nullptr || data == 0 || !MemHandleValid(data)) return;
  MemHandle copy = 0;
  {
    // A reader's curve is taken only when its header fits its block.
    CurveDataLock lock(data);
    const int32_t k = lock->Dimension(), n = lock->Count();
    const bool fits = (k == 3 || (k == 4 && lock->Rational() != 0)) && n >= 2 && n <= (MemHandleSize(data) - 40) / (8 * k);
    if (!fits) return;
    copy = CubicChainOf(*lock);
  }
  if (copy == 0) {
    TransErr(kTransErrNoMemory);
    return;
  }
  int32_t dimension, count, rational;
  double origin[3] = {0, 0, 0};
  {
    CurveDataLock lock(copy);
    const CurveData& rec = *lock;
    RebuildCornerList(rec);
    dimension = rec.Dimension();
    count = rec.Count();
    rational = rec.Rational();
    for (int32_t i = 0; i < count; ++i) {
      double* p = rec.Point(i);
      // A weighted point is mapped as the point it stands for.
      const double w = rational != 0 && dimension == 4 && p[3] != 0.0 ? p[3] : 1.0;
      const double in[3] = {p[0] / w, p[1] / w, p[2] / w};
      double out[3];
      MsTransVect(in, out);
      for (int k = 0; k < 3; ++k) p[k] = out[k] * w;
    }
    if (count > 0) {
      const double w = rational != 0 && dimension == 4 && rec.Point(0)[3] != 0.0 ? rec.Point(0)[3] : 1.0;
      for (int k = 0; k < 3; ++k) origin[k] = rec.Point(0)[k] / w;
    }
  }
  auto* curve = CObject::New<CBezier>();
  if (curve == nullptr) {
    ReleaseCurveData(copy);
    return;
  }
  curve->curveData = copy;
  curve->InitBezier(parent, dimension, 3, count, rational);
  // The origin moves to the curve's start; the curve stays where it is.
  if (rational == 0) curve->ShiftOrigin(origin);
  UpdateObjectTransform(curve);
  Made(curve);
}

// A NURBS curve of degree 2 or 3 (its data: the curve header, n control points and
// n + d + 1 knots) becomes a Bezier curve; quadratic spans are raised to cubic ones.
void NurbsCurve(MemHandle data) {
  EndOpenPolyline();
  if (Stopped() || data == 0 || !MemHandleValid(data) || MemHandleSize(data) < kCurveHeaderSize) return;
  MemHandle bezier = 0;
  int32_t degree = 0;
  {
    CurveDataLock lock(data);
    degree = lock->Degree();
    const int32_t n = lock->Count(), k = lock->Dimension();
    if (degree != 2 && degree != 3) {
      TransErr(kTransErrNurbsOrder);
      return;
    }
    // The record must hold its points and knots.
    if (n <= degree || (k != 3 && k != 4) ||
        kCurveHeaderSize + (int64_t{n} * k + n + degree + 1) * 8 > MemHandleSize(data))
      return;
    bezier = NurbsToBezierData(*lock, false);
  }
  if (bezier == 0) {
    ResetErrorHandler(kErrTools);
    TransErr(kTransErrNoMemory);
    return;
  }
  if (degree == 2) {
    MemHandle cubic = 0;
    {
      CurveDataLock q(bezier);
      const int32_t k = q->Dimension(), spans = (q->Count() - 1) / 2, count = 3 * spans + 1;
      cubic = MemNewHandle(CurveDataSize(count, k));
      if (cubic != 0) {
        CurveDataLock c(cubic);
        c->SetDegree(3);
        c->SetDimension(k);
        c->SetCount(count);
        c->SetRational(q->Rational());
        for (int32_t s = 0; s < spans; ++s) {
          const double* p0 = q->Point(2 * s);
          const double* p1 = q->Point(2 * s + 1);
          const double* p2 = q->Point(2 * s + 2);
          for (int32_t j = 0; j < k; ++j) {
            c->Point(3 * s)[j] = p0[j];
            c->Point(3 * s + 1)[j] = p0[j] + 2.0 / 3.0 * (p1[j] - p0[j]);
            c->Point(3 * s + 2)[j] = p2[j] + 2.0 / 3.0 * (p1[j] - p2[j]);
            c->Point(3 * s + 3)[j] = p2[j];
          }
        }
      }
    }
    ReleaseCurveData(bezier);
    bezier = cubic;
    if (bezier == 0) {
      ResetErrorHandler(kErrMemory);
      TransErr(kTransErrNoMemory);
      return;
    }
  }
  BezierCurve(bezier);
  ReleaseCurveData(bezier);
}

// A chain of cubic segments as bare points: n = 3k + 1 points of three reals.
void PolyBezier(int32_t n, MemHandle points) {
  if (points == 0 || !MemHandleValid(points)) return;
  const bool fits = n >= 4 && (n - 1) % 3 == 0 && MemHandleSize(points) >= static_cast<int64_t>(n) * 24;
  if (!Stopped() && fits) {
    const auto* p = static_cast<const double*>(MemHandleDref(points));
    bool allStraight = true;
    for (int32_t s = 0; s + 3 < n && allStraight; s += 3) {
      const double* a = p + 3 * s;
      const double* b = p + 3 * (s + 3);
      for (int inner = 1; inner <= 2 && allStraight; ++inner) {
        const double* c = p + 3 * (s + inner);
        const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double cross[3] = {d[1] * v[2] - d[2] * v[1], d[2] * v[0] - d[0] * v[2], d[0] * v[1] - d[1] * v[0]};
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const double dist = len > 0 ? std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]) / len
                                    : std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        allStraight = FpRSign(dist) == 0;
      }
    }
    if (allStraight) {
      // Through the segment ends: a polyline (a polygon when filled).
      EndOpenPolyline();
      StartPath();
      for (int32_t i = 0; i < n; i += 3) AddPathPoint(Mapped(Point3{p[3 * i], p[3 * i + 1], p[3 * i + 2]}), i == 0);
      gState.current = Mapped(Point3{p[3 * (n - 1)], p[3 * (n - 1) + 1], p[3 * (n - 1) + 2]});
      EndOpenPolyline();
    } else if (const MemHandle data = MemNewHandle(CurveDataSize(n, 3)); data != 0) {
      {
        CurveDataLock lock(data);
        lock->SetDegree(3);
        lock->SetDimension(3);
        lock->SetCount(n);
        std::memcpy(lock->Point(0), p, static_cast<size_t>(n) * 24);
      }
      BezierCurve(data);
      ReleaseCurveData(data);
    } else {
      TransErr(kTransErrNoMemory);
    }
  }
  MemHandleRelease(points);
}

// Makes 3D text of the pending characters in the text's own plane: the baseline
// sits at the box's left, one text size below its top; the mapped size gives the
// height. The user's font settings and working plane come back afterwards.
void PlaceText() {
  const int32_t length = gState.textLength;
  gState.textLength = 0;
  gState.text[length] = '\0';
  const void* record = gState.textRecord;
  gState.textRecord = nullptr;
  if (gState.importText == 0 || length == 0 || Stopped()) return;
  const Box2& b = gState.textBox;
  const Point3 baseline = Mapped(Point3{b.left, b.top - gState.textSize, 0});
  const Point3 sizePoint = Mapped(Point3{b.left, b.top, 0});
  const double height = std::sqrt((sizePoint.x - baseline.x) * (sizePoint.x - baseline.x) +
                                  (sizePoint.y - baseline.y) * (sizePoint.y - baseline.y) +
                                  (sizePoint.z - baseline.z) * (sizePoint.z - baseline.z));
  if (!std::isfinite(height)) return;
  // The user's text font; the reader's record must not outlive the import.
  char userFace[kTextFaceNameMax + 1];
  std::memcpy(userFace, TextFontFaceBuffer(), sizeof userFace);
  const LOGFONT* userRecord = TextFontRecord();
  const double userSize = TextFontSize();
  const int32_t depth = GetWPlaneStackDepth();
  PushWPlane();
  const bool pushed = GetWPlaneStackDepth() > depth;
  const double origin[3] = {baseline.x, baseline.y, baseline.z};
  const double h[3] = {gState.textXAxis.x, gState.textXAxis.y, gState.textXAxis.z};
  const double v[3] = {gState.textYAxis.x, gState.textYAxis.y, gState.textYAxis.z};
  if (pushed) SetWPOrientation(origin, h, v);
  SetFontAttrib(gState.textFace, static_cast<const LOGFONT*>(record), height);
  SetSelectNewText(false);
  double point[3] = {baseline.x, baseline.y, baseline.z};
  AddText(point, gState.text);
  SetSelectNewText(true);
  SetFontAttrib(userFace, userRecord, userSize);
  if (pushed) PopWPlane();
  ++gState.made;
}

void BeginText(const Box2* box) {
  EndOpenPolyline();
  gState.textLength = 0;
  gState.textFace[0] = '\0';
  if (box == nullptr) return;
  gState.textBox = *box;
  const Point3 origin{box->left, box->bottom, 0};
  const Point3 o = Mapped(origin);
  const Point3 x = Mapped(Point3{origin.x + 1, origin.y, 0});
  const Point3 y = Mapped(Point3{origin.x, origin.y + 1, 0});
  gState.textXAxis = Point3{x.x - o.x, x.y - o.y, x.z - o.z};
  gState.textYAxis = Point3{y.x - o.x, y.y - o.y, y.z - o.z};
}

// A string that does not fit places what is pending first.
int32_t TextString(const char* text) {
  if (text == nullptr) return 0;
  const size_t n = std::min<size_t>(std::strlen(text), kBuilderTextMax);
  if (gState.textLength + n > kBuilderTextMax) PlaceText();
  std::memcpy(gState.text + gState.textLength, text, n);
  gState.textLength += static_cast<int32_t>(n);
  gState.text[gState.textLength] = '\0';
  return 0;
}

void SetTextSize(double size) { gState.textSize = std::isfinite(size) ? size : 0.0; }

int32_t SetTextFont(int32_t, const char* face) {
  gState.textFace[0] = '\0';
  if (face != nullptr) {
    std::strncpy(gState.textFace, face, kBuilderFaceMax);
    gState.textFace[kBuilderFaceMax] = '\0';
  }
  return 0;
}

void SetTextStyle(const void* record) { gState.textRecord = record; }

// Without "ImportText" text is dropped and nothing counts.
void EndText() { PlaceText(); }

// ---- Meshes ----

// The object's origin goes to the centre of its points' box; the points keep their
// place in the model.
void CentreOrigin(CGObj* object, double* points, int64_t count) {
  if (points == nullptr || count <= 0) return;
  double box[6];
  PointsBounds(points, count, box);
  const double centre[3] = {(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2};
  for (int64_t i = 0; i < count; ++i) VectSub(3, points + 3 * i, centre, points + 3 * i);
  double m[16];
  MatPreTranslate(4, object->localMatrix, centre, m);
  MatCopy(4, m, object->localMatrix);
}

void MapPoints(double* points, int64_t count) {
  for (int64_t i = 0; points != nullptr && i < count; ++i) MsTransVect(points + 3 * i, points + 3 * i);
}

// The material of an imported colour: the model's first material of that colour, or
// a new one while the import has made fewer than kBuilderMaxMaterials; null past
// that (the object keeps none).
CObject* MaterialForColour(const Rgb3& c) {
  Link* group = ModelMaterialGroup();
  if (group == nullptr) return nullptr;
  // The colour's entry, found once: by its place, as remembering may add one.
  std::vector<BuilderState::ColourMaterial>& colours = gState.colourMaterials;
  size_t entry = 0;
  while (entry < colours.size() && (colours[entry].colour.red != c.red || colours[entry].colour.green != c.green ||
                                    colours[entry].colour.blue != c.blue))
    ++entry;
  if (entry < colours.size()) {
    if (colours[entry].none) return nullptr;
    if (CGMaterial* material = colours[entry].material.Get(); material != nullptr && material->parent == group)
      return material;
  }
  const auto remember = [&](CGMaterial* material) {
    if (entry == colours.size()) colours.push_back({c, nullptr, false});
    colours[entry].material = material;
    colours[entry].none = material == nullptr;
  };
  const int32_t key[2] = {kShaderAttributeKind, kSurfaceColourKey};
  std::vector<BuilderState::MemberColour>& members = gState.memberColours;
  size_t place = 0;
  for (TNode* n = group->firstChild; IsNodeLink(n); n = n->next, ++place) {
    if (place == members.size() || members[place].member != n) {
      // A member not asked yet (or the group is not as it was): asked now.
      members.resize(place);
      BuilderState::MemberColour asked;
      asked.member = n;
      auto* material = dynamic_cast<CGMaterial*>(n);
      double have[4] = {};
      if (material != nullptr && material->GetAttribute(key, have, 0) != 0) {
        asked.material = material;
        std::copy(have, have + 3, asked.colour);
      }
      members.push_back(asked);
    }
    const BuilderState::MemberColour& m = members[place];
    if (m.material != nullptr && FpRCmp(m.colour[0], c.red) == 0 && FpRCmp(m.colour[1], c.green) == 0 &&
        FpRCmp(m.colour[2], c.blue) == 0) {
      remember(m.material);
      return m.material;
    }
  }
  if (gState.materials >= kBuilderMaxMaterials) {
    remember(nullptr);
    return nullptr;
  }
  // Making a material is no animation: nothing is keyed meanwhile.
  const EditHookOps* hooks = GetEditHookOps();
  const bool keying = hooks != nullptr && hooks->setAutoKeying != nullptr && EditIsAutoKeying() != 0;
  if (keying) hooks->setAutoKeying(0);
  auto* material = dynamic_cast<CGMaterial*>(CreateByTag(kTagMaterial));
  if (material != nullptr) {
    const double colour[4] = {std::clamp(c.red, 0.0, 1.0), std::clamp(c.green, 0.0, 1.0),
                              std::clamp(c.blue, 0.0, 1.0), 0.0};
    material->SetAttribute(key, colour, 0);
    material->Attach(group, kAttachLast);
    material->ResolveRefs();
    ++gState.materials;
    // A colour outside 0..1 is not the clamped colour made: the next face of it walks
    // the group again, as it always did.
    if (colour[0] == c.red && colour[1] == c.green && colour[2] == c.blue) remember(material);
  }
  if (keying) hooks->setAutoKeying(1);
  return material;
}

// A vertex grid: a mesh object holding a copy of the record (the caller keeps its
// own), its points mapped.
void BuildPolyMesh(MemHandle grid) {
  EndOpenPolyline();
  if (Stopped() || grid == 0 || !MemHandleValid(grid) || MemHandleSize(grid) < kMeshHeaderSize) return;
  const MemHandle copy = MemHandleClone(grid);
  if (copy == 0) return;
  void* g = MemHandleDref(copy);
  const int32_t flags = RecordGet<int32_t>(g, kMeshOffFlags);
  double* points = nullptr;
  GetGridMeshArrays(g, &points, nullptr, nullptr, nullptr);
  const int64_t n = int64_t{RecordGet<int32_t>(g, kMeshOffRows)} * RecordGet<int32_t>(g, kMeshOffColumns);
  if (points == nullptr || n <= 0 ||
      kMeshHeaderSize + n * GridMeshValuesPerVertex(flags) * 8 > MemHandleSize(copy)) {
    MemHandleRelease(copy);
    return;
  }
  MapPoints(points, n);
  auto* mesh = CObject::New<CPolyMesh>();
  CGObj* parent = static_cast<CGObj*>(gState.target);
  mesh->InitGeoObj(parent);
  CentreOrigin(mesh, points, n);
  mesh->AttachGrid(copy);
  mesh->normalsGiven = (flags & (kMeshPoints | kMeshNormals)) == (kMeshPoints | kMeshNormals) ? -1 : 0;
  if ((flags & kMeshNormals) == 0) mesh->ComputeNormals();
  mesh->SetMaterial(MaterialForColour(gState.colour));
  mesh->objFlags |= kObjChangedAndDirty;
  Made(mesh);
}

// A chain of face lists (each record's link word the next handle): a mesh object
// for each, holding a copy; the caller keeps the chain.
void BuildPolyList(MemHandle first) {
  EndOpenPolyline();
  const Rgb3 match = gState.colour;
  int32_t guard = 0;
  for (MemHandle h = first; h != 0 && !Stopped() && guard < 100000; ++guard) {
    if (!MemHandleValid(h) || MemHandleSize(h) < kMeshHeaderSize) return;
    const MemHandle next = static_cast<MemHandle>(RecordGet<int32_t>(MemHandleDref(h), 0));
    const MemHandle copy = MemHandleClone(h);
    if (copy == 0) return;
    void* r = MemHandleDref(copy);
    RecordPut<int32_t>(r, 0, 0);
    const int32_t n = MeshVertexCount(r), m = MeshFaceListLength(r);
    double* points = GetMeshPoints(r);
    const int64_t need = kMeshHeaderSize + int64_t{n} * GridMeshValuesPerVertex(GetMeshFlags(r)) * 8 + int64_t{m} * 4;
    bool sound = n >= 0 && m >= 0 && need <= MemHandleSize(copy) && points != nullptr;
    const int32_t* faces = sound ? GetMeshFaceList(r) : nullptr;
    for (int32_t i = 0; sound && i < m; ++i) sound = faces[i] >= kFaceListEnd && faces[i] < n;
    if (!sound) {
      MemHandleRelease(copy);
      h = next;
      continue;
    }
    MapPoints(points, n);
    auto* list = CObject::New<CPolyList>();
    list->InitGeoObj(static_cast<CGObj*>(gState.target));
    CentreOrigin(list, points, n);
    list->AttachMesh(copy);
    list->ComputeNormals();
    list->SetMaterial(MaterialForColour(match));
    list->objFlags |= kObjChangedAndDirty;
    Made(list);
    h = next;
  }
}

void FlushFaces() {
  std::vector<double>& v = gState.pendingVertices;
  std::vector<int32_t>& f = gState.pendingIndices;
  if (!v.empty() && !f.empty() && !Stopped()) {
    const auto n = static_cast<int32_t>(v.size() / 3), m = static_cast<int32_t>(f.size()) + 1;
    const MemHandle h = NewPolyMesh(kMeshPoints, n, m);
    if (h != 0) {
      void* r = MemHandleDref(h);
      std::memcpy(GetMeshPoints(r), v.data(), v.size() * sizeof(double));
      int32_t* faces = GetMeshFaceList(r);
      std::memcpy(faces, f.data(), f.size() * sizeof(int32_t));
      faces[m - 1] = kFaceListEnd;
      UpdateMeshBounds(r);
      // The record is already mapped: the chain entry maps it through the identity.
      double identity[16];
      MatIdent(4, identity);
      MsPush();
      MsSet(identity);
      BuildPolyList(h);
      MsPop();
      MemHandleRelease(h);
    }
  }
  v.clear();
  f.clear();
}

void Face(const Point3* a, const Point3* b, const Point3* c, const Point3* d) {
  if (Stopped() || a == nullptr || b == nullptr || c == nullptr || d == nullptr) return;
  int32_t corners[4];
  const Point3* given[4] = {a, b, c, d};
  std::vector<double>& v = gState.pendingVertices;
  for (int k = 0; k < 4; ++k) {
    const Point3 p = Mapped(*given[k]);
    int32_t found = -1;
    for (size_t i = 0; i + 2 < v.size() && found < 0; i += 3)
      if (v[i] == p.x && v[i + 1] == p.y && v[i + 2] == p.z) found = static_cast<int32_t>(i / 3);
    if (found < 0) {
      found = static_cast<int32_t>(v.size() / 3);
      v.insert(v.end(), {p.x, p.y, p.z});
    }
    corners[k] = found;
  }
  // Equal neighbours merge (first and second, second and third, third and fourth).
  std::vector<int32_t> face = {corners[0]};
  for (int k = 1; k < 4; ++k)
    if (corners[k] != corners[k - 1]) face.push_back(corners[k]);
  std::vector<int32_t>& list = gState.pendingIndices;
  list.push_back(kFaceContour);
  list.insert(list.end(), face.begin(), face.end());
  list.push_back(kFaceEnd);
}

void EndOpenPathAt(const void*, double, double) { EndOpenPolyline(); }

// The entries every builder table shares.
void WriteCommon(DriverTable* t) {
  t->Begin = Begin;
  t->OpenFile = OpenFile;
  t->End = End;
  t->SetColor = SetColor;
  t->SetFill = SetFill;
  t->SetLayer = SetLayer;
  t->NewPath = NewPath;
  t->MoveTo = MoveTo;
  t->LineTo = LineTo;
  t->EndPath = EndPath;
  t->PolyMesh = BuildPolyMesh;
  t->Ellipse = Ellipse;
  t->Rectangle = Rectangle;
  t->Reserved40 = EndOpenPathAt;
  t->Arc = Arc;
  t->NurbsCurve = NurbsCurve;
  t->BezierCurve = BezierCurve;
  t->PolyBezier = PolyBezier;
  t->BeginText = BeginText;
  t->TextString = TextString;
  t->SetTextSize = SetTextSize;
  t->SetTextFont = SetTextFont;
  t->SetTextStyle = SetTextStyle;
  t->EndText = EndText;
}

BuilderSurfaceMaker gSurfaceMaker = nullptr;

void Surface(MemHandle grid) {
  if (Stopped()) return;
  EndOpenPolyline();
  CGObj* made = gSurfaceMaker != nullptr && grid != 0 && MemHandleValid(grid) ? gSurfaceMaker(grid, gState.target.Get())
                                                                                : nullptr;
  if (made == nullptr) {
    Refuse();
    return;
  }
  Made(made);
}

// The plain and DXF tables also take surfaces and face lists.
void WriteWithSurfaces(DriverTable* t) {
  WriteCommon(t);
  t->Surface = Surface;
  t->PolyList = BuildPolyList;
  t->Face = Face;
}

}  // namespace

void InstallGeometryBuilder() {
  InstallDriverTable(DriverTableOf(DriverKind::kPlainBuilder), WriteWithSurfaces);
  InstallDriverTable(DriverTableOf(DriverKind::kWmfBuilder), WriteCommon);
  DriverTableOf(DriverKind::kWmfBuilder)->ReadFile = ImportMetafile;
  InstallDxfImportBuilder();
  InstallEpsBuilder();
}

void InstallDxfImportBuilder() {
  DxfPrepareReader();
  InstallDriverTable(DriverTableOf(DriverKind::kDxfBuilder), [](DriverTable* t) {
    WriteWithSurfaces(t);
    t->ReadFile = ImportDxf;
  });
}
void InstallEpsBuilder() {
  InstallDriverTable(DriverTableOf(DriverKind::kEpsBuilder), WriteCommon);
  DriverTableOf(DriverKind::kEpsBuilder)->ReadFile = ReadEpsFileEntry;
}

void PlaceMetafileText(const char* face, double size, const Point3& at, const char* text) {
  if (text == nullptr || text[0] == '\0' || !std::isfinite(size) || !std::isfinite(at.x) || !std::isfinite(at.y) ||
      !std::isfinite(at.z))
    return;
  SetFontAttrib(face, nullptr, size);
  double point[3] = {at.x, at.y, at.z};
  // Curves made here are the import's too: End must not call it empty.
  if (AddText(point, text) == 0) ++gState.made;
}

int32_t BuilderMadeCount() { return gState.made; }
void SetBuilderMadeCount(int32_t count) { gState.made = count; }

void ResetGeometryBuilder() {
  if (gState.blockOpen) ResetBlockUndo();
  DropPath();
  gState = BuilderState{};
}

BuilderSurfaceMaker SetBuilderSurfaceMaker(BuilderSurfaceMaker maker) {
  const BuilderSurfaceMaker previous = gSurfaceMaker;
  gSurfaceMaker = maker;
  return previous;
}
