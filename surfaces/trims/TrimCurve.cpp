/*
 * Holds a line on a surface as two stores kept in step, the 3D points and their (u, v) pairs,
 * under one count and one capacity. GrowTrimPoints enlarges both, and AddPointUV fills them for
 * reading, splitting, cutting and joining. The pairs lead: UpdateFromSurface computes the points
 * again from them through the owner. Moving or inserting a single point, which would break the
 * match, ends in a beep or an error. A trim marked active refuses to be deleted. The start and
 * quit functions register and remove the constructors for this class and for the chain.
 */
#include "surfaces/trims/TrimCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/ObjectFactory.h"
#include "curves/ObjectConversions.h"
#include "model/GeometryHelpers.h"
#include "model/objects/GeometryUtils.h"
#include "model/ModelErrors.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"
#include "surfaces/patches/CBezSurf.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/SurfaceFields.h"

DDNode* CTrimCurve::classDictEntry = nullptr;
int32_t CTrimCurve::dictFieldCount = -1;

namespace {

constexpr int32_t kXYZ = 3 * static_cast<int32_t>(sizeof(double));
constexpr int32_t kUVBytes = 2 * static_cast<int32_t>(sizeof(double));
// The beep of an edit a trim refuses.
constexpr int32_t kTrimBeep = 10;

double Dist3(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

double Dist2(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

void PostBadTrimRecord() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = record.subcode = kStreamErrBadData;
  ErrSet(kErrStreamIO, &record);
}

MemHandle CopyBytes(MemHandle source, int32_t bytes) {
  const MemHandle h = MemNewHandle(std::max(bytes, 1));
  if (h == 0) return 0;
  if (source != 0 && bytes > 0) std::memcpy(MemHandleDref(h), MemHandleDref(source), static_cast<size_t>(bytes));
  return h;
}

// Segment k and local u of parameter t over n points (t = 1 lies in the last segment).
void TrimSegmentOf(double t, int32_t n, int32_t* k, double* u) {
  // Needs at least two points, since it divides by the segment count. With 5 points, t = 0.625
  // gives segment 2 and u = 0.5; t = 1 gives segment 3 and u = 1, so that point k + 1 exists.
  const int32_t segments = n - 1;
  int32_t s = static_cast<int32_t>(t * segments);
  if (s >= segments) s = segments - 1;
  if (s < 0) s = 0;
  *k = s;
  *u = (t - static_cast<double>(s) / segments) * segments;
}

template <class T>
CObject* MakeObject() {
  return CObject::New<T>();
}

bool gTrimsStarted = false;

}  // namespace

// True within tolerance on an edge line of the unit square: (1, 0.4) is on one and (0.5, 0.5) is
// not.
bool OnParamBorder(const double* uv) {
  return FpSign(uv[0]) == 0 || FpCmp(uv[0], 1.0) == 0 || FpSign(uv[1]) == 0 || FpCmp(uv[1], 1.0) == 0;
}

bool TrimLoopIsClosed(const double* uv, int32_t count) {
  if (uv == nullptr || count < 2) return false;
  const double* a = uv;
  const double* b = uv + 2 * (count - 1);
  if (FpSign(Dist2(a, b)) == 0) return true;
  return OnParamBorder(a) && OnParamBorder(b);
}

// ---- Life -----------------------------------------------------------------------------

double* CTrimCurve::UV(int32_t i) const { return static_cast<double*>(MemHandleDref(uvStore)) + 2 * i; }

// The part number is the upper 16 bits of the selector, so 0x00020005 means part 2. The shift is
// unsigned so that a negative selector does not drag its sign along. A selector of -1, or a part
// the patch surface does not have, falls back to part 0.
int32_t CTrimCurve::PatchPart() const {
  if (patchSelector == -1) return 0;
  const int32_t part = static_cast<int32_t>(static_cast<uint32_t>(patchSelector) >> 16);
  if (auto* surface = dynamic_cast<const CPatchSurf*>(curveOwner))
    if (part >= surface->PartCount()) return 0;
  return part;
}

// n is extra room, not the new total: capacity 10 and n = 5 give 15. The caller reads success from
// capacity, which is 0 after a failure or when the total would pass kTrimMaxPoints.
void CTrimCurve::GrowTrimPoints(int32_t n) {
  if (n < 1) return;
  const int32_t had = (points == 0 || uvStore == 0) ? 0 : capacity;
  const int32_t grown = had + n;
  bool ok = grown <= kTrimMaxPoints;
  for (auto [store, bytes] : {std::pair<MemHandle*, int32_t>{&points, kXYZ}, {&uvStore, kUVBytes}}) {
    if (!ok) break;
    if (*store == 0) {
      *store = MemNewHandle(grown * bytes);
      ok = *store != 0;
    } else {
      ok = MemHandleResize(store, grown * bytes) == 0;
    }
  }
  if (!ok || points == 0 || uvStore == 0 || ErrAnyPending()) {
    // No error of its own: the caller sees the memory error that is pending.
    capacity = 0;
    return;
  }
  capacity = grown;
}

// Given both stores and a count, the trim takes them over and releases its former ones, unless
// they are the same handles. Otherwise count is only room to reserve, and the trim starts with no
// points.
void CTrimCurve::InitTrim(TNode* parentNode, MemHandle pointStore, MemHandle uvs, int32_t count) {
  if (count > 0 && pointStore != 0 && uvs != 0) {
    if (points != 0 && points != pointStore) MemHandleRelease(points);
    if (uvStore != 0 && uvStore != uvs) MemHandleRelease(uvStore);
    points = pointStore;
    uvStore = uvs;
    pointCount = capacity = count;
  } else {
    pointCount = 0;
    GrowTrimPoints(count);
  }
  loopLink = 0;
  trimmingWord = 0;
  InitCurve(parentNode);
  objFlags |= kObjChanged;
}

void CTrimCurve::AddPointUV(const double* point, const double* uv) {
  if (pointCount >= capacity) GrowTrimPoints(kPolylineGrowth);
  if (capacity == 0 || points == 0 || uvStore == 0 || pointCount >= capacity) return;
  // A point that falls on the previous one is dropped together with its pair, so the count may
  // stay as it was without any error; callers cannot assume one point per call.
  if (pointCount >= 1 && FpSign(Dist3(Pt(pointCount - 1), point)) == 0) return;
  std::memcpy(Pt(pointCount), point, kXYZ);
  std::memcpy(UV(pointCount), uv, kUVBytes);
  ++pointCount;
}

void CTrimCurve::Delete() {
  if ((trimFlags & kTrimActive) != 0) return;
  CObject* owner = curveOwner;
  // The owner is cleared before the surface is told, so DetachSurfaceTrim meets a trim that no
  // longer names it. uvStore is released here, while points is left to the base class.
  ownerRole = 0;
  curveOwner = nullptr;
  if (owner != nullptr) DetachSurfaceTrim(dynamic_cast<CGObj*>(owner), this);
  linkFlags &= ~(kLinkFixed | kLinkInternal);
  if (uvStore != 0) MemHandleRelease(uvStore);
  uvStore = 0;
  CPolyLine::Delete();
}

// The copy is loose, not active and without an owner, and has no spare capacity. A trim without
// uvStore gets just its points copied; the chain's Clone builds on that and adds its spans itself.
CObject* CTrimCurve::Clone() const {
  if (ErrAnyPending()) return nullptr;
  CTrimCurve* copy = CloneObjAs(*this);
  if (copy == nullptr) return nullptr;
  // Until these are cleared the copy names this trim's own stores, and deleting it would release
  // them.
  copy->points = copy->uvStore = 0;
  copy->pointCount = copy->capacity = 0;
  copy->trimFlags &= ~kTrimActive;
  copy->linkFlags &= ~(kLinkFixed | kLinkInternal);
  copy->curveOwner = nullptr;
  copy->ownerRole = 0;
  if (points != 0 && pointCount > 0) {
    copy->points = CopyBytes(points, pointCount * kXYZ);
    if (uvStore != 0) copy->uvStore = CopyBytes(uvStore, pointCount * kUVBytes);
    if (copy->points == 0 || (uvStore != 0 && copy->uvStore == 0)) {
      copy->Delete();
      return nullptr;
    }
    copy->pointCount = copy->capacity = pointCount;
  }
  return copy;
}

int32_t CTrimCurve::SetClassDictEntry(DDNode* entry) {
  classDictEntry = entry;
  return 1;
}

int32_t CTrimCurve::SetDictFieldCount(int32_t count) {
  dictFieldCount = count;
  return 1;
}

// ---- Records --------------------------------------------------------------------------

int32_t CTrimCurve::Write(int32_t mode) {
  if (WriteCurveRecord(mode) != 0) return 1;
  const int32_t n = points != 0 ? pointCount : 0;
  const int32_t head[3] = {trimFlags, patchSelector, n};
  if (WriteLongs(head, 3) != 0) return 1;
  for (int32_t i = 0; i < n; ++i) {
    // Zeros stand in for absent pairs because Read takes five numbers for each point.
    const double zero[2] = {0.0, 0.0};
    if (WriteReals(Pt(i), 3) != 0 || WriteReals(uvStore != 0 ? UV(i) : zero, 2) != 0) return 1;
  }
  return 0;
}

void CTrimCurve::ResolveRefs() {
  CPolyLine::ResolveRefs();
  // A trim is attached to its surface only if it is held, has the trim role, and its owner is also
  // its parent.
  if (!Held() || ownerRole != kRoleTrim || curveOwner == nullptr || curveOwner != parent) return;
  if (auto* owner = dynamic_cast<CGObj*>(curveOwner)) AttachSurfaceTrim(owner, this);
}

int32_t CTrimCurve::Read(int32_t mode) {
  if (ReadCurveRecord(mode) != 0) return 1;
  int32_t head[3];
  if (ReadLongs(head, 3) != 0) return 1;
  const int32_t n = head[2];
  if (n < 0 || n > kTrimMaxPoints) {
    PostBadTrimRecord();
    return 1;
  }
  trimFlags = head[0];
  patchSelector = head[1];
  pointCount = 0;
  // Points are read one by one, so the stores grow only as far as the stream holds.
  for (int32_t i = 0; i < n; ++i) {
    double p[5];
    if (ReadReals(p, 5) != 0) return 1;
    for (double v : p)
      if (!std::isfinite(v)) {
        PostBadTrimRecord();
        return 1;
      }
    // An unchanged count alone is no failure, since AddPointUV drops repeated points; a pending
    // error is what tells that memory ran out. The trim can therefore end up with fewer than n
    // points.
    const int32_t before = pointCount;
    AddPointUV(p, p + 3);
    if (pointCount == before && ErrAnyPending()) return 1;
  }
  return 0;
}

// ---- Refused edits ----------------------------------------------------------------

void CTrimCurve::SetObjOpen(int32_t) { pBeeper(kTrimBeep); }

void CTrimCurve::TransformPoint(const int32_t*, const double*) { pBeeper(kTrimBeep); }

void CTrimCurve::ApplyDeltaChange(const double*, int32_t) { PostModelError(kTrimErrNoDelta); }

int32_t CTrimCurve::InsertControlPoint(double, int32_t* index) {
  PostError(kErrTools, kToolErrNoInsert);
  if (index != nullptr) *index = -1;
  return 0;
}

// ---- Parameters -------------------------------------------------------------------

void CTrimCurve::UVAt(double t, double* out) {
  out[0] = out[1] = 0.0;
  const int32_t n = pointCount;
  if (uvStore == 0 || n < 1) return;
  if (n == 1 || !std::isfinite(t)) {
    std::memcpy(out, UV(0), kUVBytes);
    return;
  }
  t = std::clamp(t, 0.0, 1.0);
  int32_t k;
  double u;
  TrimSegmentOf(t, n, &k, &u);
  const double* a = UV(k);
  const double* b = UV(k + 1);
  // std::lerp stays finite where a plain difference of far-apart parameters overflows.
  out[0] = std::lerp(a[0], b[0], u);
  out[1] = std::lerp(a[1], b[1], u);
}

// Evaluates the owner at uv and gives the point in this trim's own space. For a patch surface the
// pair is clamped to the unit square and the grid's point is taken through world space. Owners
// other than patch surfaces and poly meshes give false.
bool CTrimCurve::SurfacePointAt(const double* uv, double* local) {
  auto* owner = dynamic_cast<CSurface*>(curveOwner);
  if (owner == nullptr) return false;
  const TypeTag tag = owner->GetTag();
  double world[3] = {0, 0, 0};
  if (auto* patch = dynamic_cast<CPatchSurf*>(owner)) {
    const MemHandle grid = patch->PartGrid(PatchPart());
    if (grid == 0) return false;
    double onGrid[3] = {0, 0, 0};
    void* g = MemHandleLock(grid);
    if (g != nullptr) GridPointAt(g, std::clamp(uv[0], 0.0, 1.0), std::clamp(uv[1], 0.0, 1.0), onGrid);
    MemHandleUnlock(grid);
    patch->LocalToWorld(onGrid, world);
  } else if (tag == kTagPolyMesh) {
    owner->EvalPoint(uv[0], uv[1], world);
  } else {
    return false;
  }
  double m[16];
  GetWorldToLocalMatrix(m);
  TransformPoint3(world, m, local);
  return true;
}

void CTrimCurve::UpdateFromSurface() {
  if (points == 0 || uvStore == 0 || pointCount < 1) return;
  if (dynamic_cast<CPatchSurf*>(curveOwner) == nullptr && dynamic_cast<CPolyMesh*>(curveOwner) == nullptr) return;
  for (int32_t i = 0; i < pointCount; ++i) {
    double p[3];
    if (!SurfacePointAt(UV(i), p)) return;
    std::memcpy(Pt(i), p, kXYZ);
  }
  objFlags |= kObjChangedAndDirty;
}

CPolyLine* CTrimCurve::ToPolyline() {
  if (points == 0 || pointCount < 1) return nullptr;
  auto* line = CObject::New<CPolyLine>();
  if (line == nullptr) return nullptr;
  line->InitPolyline(nullptr);
  MatCopy(4, localMatrix, line->localMatrix);
  line->SetViewSpaceMatrix(viewMatrix);
  line->SetViewSpaceInverse(viewInverse);
  for (int32_t i = 0; i < pointCount; ++i) line->AddPoint(Pt(i));
  if (line->pointCount < std::min(pointCount, 1) || ErrAnyPending()) {
    line->Delete();
    return nullptr;
  }
  return line;
}

int32_t CTrimCurve::IsClosedOnSurface() {
  if (uvStore == 0 || pointCount < 2) return 0;
  return TrimLoopIsClosed(UV(0), pointCount) ? 1 : 0;
}

// ---- Curve operations -------------------------------------------------------------

void CTrimCurve::MirrorInPlane(const double* plane) {
  CCurve::MirrorInPlane(plane);
  if (uvStore == 0) return;
  for (int32_t i = 0; i < pointCount; ++i) UV(i)[1] = 1.0 - UV(i)[1];
}

// Offers only the two ends, the first before the last, and takes the first that is near enough.
// The point comes back in world space.
int32_t CTrimCurve::SnapToVertex(const int16_t* screen, double* point, double* t, int32_t* index) {
  *index = -1;
  if (points == 0 || pointCount < 1) return 0;
  const int32_t last = pointCount - 1;
  for (int32_t i : {0, last}) {
    int16_t s[2];
    if (LocalToScreen(Pt(i), s) == 0) continue;
    const int32_t dx = std::abs(s[0] - screen[0]), dy = std::abs(s[1] - screen[1]);
    // Estimates the distance without a square root: dx = 6 and dy = 4 give 6 + 2 = 8, where the
    // true value is about 7.2.
    if (std::max(dx, dy) + std::min(dx, dy) / 2 < 2 * kPickRadius) {
      *index = i;
      *t = i == 0 ? 0.0 : 1.0;
      LocalToWorld(Pt(i), point);
      return 1;
    }
  }
  return 0;
}

// Pairs are swapped with their points. uvStore can be 0; a chain turns its span tables itself and
// calls this for the points.
void CTrimCurve::Reverse() {
  if (points != 0)
    for (int32_t i = 0, j = pointCount - 1; i < j; ++i, --j) {
      for (int c = 0; c < 3; ++c) std::swap(Pt(i)[c], Pt(j)[c]);
      if (uvStore != 0)
        for (int c = 0; c < 2; ++c) std::swap(UV(i)[c], UV(j)[c]);
    }
  objFlags |= kObjChangedAndDirty;
}

// This trim keeps [0, t] and the new one, which has no owner, gets [t, 1]; the split point is in
// both. Null at the ends, where there is nothing to cut off.
CCurve* CTrimCurve::SplitAt(double t) {
  if (points == 0 || uvStore == 0 || pointCount < 2 || !std::isfinite(t) || FpSign(t) <= 0 || FpCmp(t, 1.0) >= 0)
    return nullptr;
  int32_t k;
  double u;
  TrimSegmentOf(t, pointCount, &k, &u);
  double s[3], suv[2];
  for (int c = 0; c < 3; ++c) s[c] = Pt(k)[c] + (Pt(k + 1)[c] - Pt(k)[c]) * u;
  for (int c = 0; c < 2; ++c) suv[c] = UV(k)[c] + (UV(k + 1)[c] - UV(k)[c]) * u;
  auto* piece = CObject::New<CTrimCurve>();
  if (piece == nullptr) return nullptr;
  piece->InitTrim(nullptr, 0, 0, pointCount - k + 1);
  piece->trimFlags = trimFlags & ~kTrimActive;
  piece->patchSelector = patchSelector;
  MatCopy(4, localMatrix, piece->localMatrix);
  piece->SetViewSpaceMatrix(viewMatrix);
  piece->SetViewSpaceInverse(viewInverse);
  piece->AddPointUV(s, suv);
  for (int32_t i = k + 1; i < pointCount; ++i) piece->AddPointUV(Pt(i), UV(i));
  if (ErrAnyPending() || piece->pointCount < 1) {
    piece->Delete();
    return nullptr;
  }
  // With 5 points and t = 0.625, k = 2 and u = 0.5: point 3 is overwritten by the split point and
  // 4 points stay. The piece had to be filled first because it needs the old point 3.
  const int32_t at = FpSign(u) == 0 ? k : k + 1;
  std::memcpy(Pt(at), s, kXYZ);
  std::memcpy(UV(at), suv, kUVBytes);
  pointCount = at + 1;
  objFlags |= kObjChangedAndDirty;
  return piece;
}

CCurve* CTrimCurve::TrimBetween(double t0, double t1, double pick) {
  if (points == 0 || uvStore == 0 || pointCount < 2 || !std::isfinite(t0) || !std::isfinite(t1) ||
      FpCmp(t0, t1) == 0)
    return nullptr;
  const double d = std::min(t0, t1), e = std::max(t0, t1);
  if (FpSign(d) < 0 || FpCmp(e, 1.0) > 0) return nullptr;
  const int32_t n = pointCount;
  struct Sample {
    double p[3];
    double uv[2];
  };
  auto at = [this](double t) {
    Sample s;
    LocalPointAt(t, s.p);
    UVAt(t, s.uv);
    return s;
  };
  auto param = [n](int32_t i) { return static_cast<double>(i) / (n - 1); };
  std::vector<Sample> all(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    std::memcpy(all[i].p, Pt(i), kXYZ);
    std::memcpy(all[i].uv, UV(i), kUVBytes);
  }
  const Sample sd = at(d), se = at(e);
  // Puts the samples into the trim's stores (the count only shrinks or stays).
  auto fill = [](CTrimCurve* trim, const std::vector<Sample>& samples) {
    trim->pointCount = 0;
    for (const Sample& s : samples) trim->AddPointUV(s.p, s.uv);
  };
  objFlags |= kObjChangedAndDirty;
  if (FpCmp(d, pick) < 0 && FpCmp(pick, e) < 0) {
    // The part between d and e goes: the trim falls in two.
    std::vector<Sample> before, after{se};
    // With 5 points, d = 0.3 and e = 0.6, before gets the parameters 0, 0.25 and 0.3, and after
    // gets 0.6, 0.75 and 1. The strict comparisons keep a point that lies on d or e from going in
    // twice.
    for (int32_t i = 0; i < n && FpCmp(param(i), d) < 0; ++i) before.push_back(all[i]);
    before.push_back(sd);
    for (int32_t i = 0; i < n; ++i)
      if (FpCmp(param(i), e) > 0) after.push_back(all[i]);
    auto* piece = CObject::New<CTrimCurve>();
    if (piece == nullptr) return nullptr;
    piece->InitTrim(parent, 0, 0, n);
    piece->trimFlags = trimFlags & ~kTrimActive;
    piece->patchSelector = patchSelector;
    MatCopy(4, localMatrix, piece->localMatrix);
    piece->SetViewSpaceMatrix(viewMatrix);
    piece->SetViewSpaceInverse(viewInverse);
    fill(piece, after);
    if (ErrAnyPending()) {
      piece->Delete();
      return nullptr;
    }
    // This trim is rewritten only once the piece is complete, so running out of memory there
    // leaves its points as they were.
    fill(this, before);
    if (pointCount < 2) {
      // This trim keeps too little: it takes the piece's stores.
      std::swap(points, piece->points);
      std::swap(uvStore, piece->uvStore);
      std::swap(pointCount, piece->pointCount);
      std::swap(capacity, piece->capacity);
      piece->Delete();
      return nullptr;
    }
    if (piece->pointCount < 2) {
      piece->Delete();
      return nullptr;
    }
    piece->objFlags |= kObjChangedAndDirty;
    return piece;
  }
  // The pick lies outside, so the stretch itself stays, ends included: with 5 points, d = 0.3 and
  // e = 0.6 leave 0.3, 0.5 and 0.6.
  std::vector<Sample> kept{sd};
  for (int32_t i = 0; i < n; ++i)
    if (FpCmp(param(i), d) > 0 && FpCmp(param(i), e) < 0) kept.push_back(all[i]);
  kept.push_back(se);
  fill(this, kept);
  return nullptr;
}

// Joins other's start to this trim's end without testing whether they meet, and leaves other
// unchanged. Answers the parameter of the joint, 5 and 3 points giving 4 / 6, or -1 when memory
// runs out.
double CTrimCurve::Append(CCurve* other) {
  auto* b = dynamic_cast<CTrimCurve*>(other);
  if (b == nullptr || b == this || points == 0 || uvStore == 0 || b->points == 0 || b->uvStore == 0) return 0.0;
  const int32_t n = pointCount, m = b->pointCount;
  if (n < 1 || m < 1 || n + m - 2 <= 0) return 0.0;
  double bw[16], w2l[16], into[16];
  b->GetLocalToWorldMatrix(bw);
  GetWorldToLocalMatrix(w2l);
  MatMul4(bw, w2l, into);
  GrowTrimPoints(m);
  if (ErrAnyPending() || capacity < n + m - 1) return -1.0;
  double first[3];
  TransformPoint3(b->Pt(0), into, first);
  // The joint goes halfway between the two ends, z = 0 and z = 2 giving 1; its pair stays this
  // trim's own.
  for (int c = 0; c < 3; ++c) Pt(n - 1)[c] = (Pt(n - 1)[c] + first[c]) * 0.5;
  for (int32_t i = 1; i < m; ++i) {
    double q[3];
    TransformPoint3(b->Pt(i), into, q);
    AddPointUV(q, b->UV(i));
  }
  // Ends that nearly meet in (u, v) are given exactly equal pairs, so TrimLoopIsClosed finds the
  // joined trim closed.
  if (pointCount > 1 && Dist2(UV(0), UV(pointCount - 1)) < kTrimCloseUV)
    std::memcpy(UV(pointCount - 1), UV(0), kUVBytes);
  objFlags |= kObjChangedAndDirty;
  return static_cast<double>(n - 1) / (n + m - 2);
}

// ---- Start ------------------------------------------------------------------------

void StartTrimCurves() {
  // A second start without a quit in between does nothing. The glue goes in after the
  // constructors, and QuitTrimCurves takes it out before them.
  if (gTrimsStarted) return;
  gTrimsStarted = true;
  RegisterObjectConstructor(kTagTrimCurve, &MakeObject<CTrimCurve>);
  RegisterObjectConstructor(kTagTrimChain, &MakeObject<CTrimChain>);
  CTrimCurve::classDictEntry = nullptr;
  CTrimCurve::dictFieldCount = -1;
  CTrimChain::classDictEntry = nullptr;
  CTrimChain::dictFieldCount = -1;
  InstallTrimGlue();
}

void QuitTrimCurves() {
  if (!gTrimsStarted) return;
  gTrimsStarted = false;
  RemoveTrimGlue();
  RegisterObjectConstructor(kTagTrimCurve, nullptr);
  RegisterObjectConstructor(kTagTrimChain, nullptr);
}
