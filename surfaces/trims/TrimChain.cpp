// The trim chain: a trim curve whose (u, v) lives in spans, one table per run of
// points between two jumps in the parameter square.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "curves/BezierEval.h"
#include "curves/ObjectConversions.h"
#include "model/objects/GeometryUtils.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/trims/TrimCurve.h"

DDNode* CTrimChain::classDictEntry = nullptr;
int32_t CTrimChain::dictFieldCount = -1;

namespace {

constexpr int32_t kChainXYZ = 3 * static_cast<int32_t>(sizeof(double));
constexpr int32_t kChainUV = 2 * static_cast<int32_t>(sizeof(double));

double ChainDist3(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

void PostBadChainRecord() {
  ErrRecord record;
  record.severity = kSevError;
  record.code = record.subcode = kStreamErrBadData;
  ErrSet(kErrStreamIO, &record);
}

// Asks for at least one byte so that an empty table still gets a handle and 0 means that memory
// ran out. The caller owns the result.
MemHandle NewCopy(const void* bytes, int32_t size) {
  const MemHandle h = MemNewHandle(std::max(size, 1));
  if (h != 0 && size > 0 && bytes != nullptr) std::memcpy(MemHandleDref(h), bytes, static_cast<size_t>(size));
  return h;
}

// The span list as a vector, and back into a fresh handle (0 when memory runs out).
std::vector<TrimSpan> SpanVector(const CTrimChain& chain) {
  // The copy is shallow: each entry carries the same params handle as the chain, so writing
  // through the vector changes the chain's own tables, and releasing from it would pull them from
  // under the chain.
  std::vector<TrimSpan> out;
  if (chain.spanList == 0) return out;
  const TrimSpan* s = chain.Spans();
  out.assign(s, s + chain.spanCount);
  return out;
}

// Takes the entries as they are, so from then on the list owns their tables. Tables of entries
// that fall out of the list are not released here. On false the caller still owns what it passed.
bool StoreSpans(CTrimChain* chain, const std::vector<TrimSpan>& spans) {
  const int32_t bytes = static_cast<int32_t>(spans.size() * sizeof(TrimSpan));
  if (chain->spanList != 0 && MemHandleResize(&chain->spanList, std::max(bytes, 1)) != 0) return false;
  if (chain->spanList == 0) chain->spanList = MemNewHandle(std::max(bytes, 1));
  if (chain->spanList == 0) return false;
  if (bytes > 0) std::memcpy(MemHandleDref(chain->spanList), spans.data(), static_cast<size_t>(bytes));
  chain->spanCount = static_cast<int32_t>(spans.size());
  return true;
}

// k counts within the span, not along the chain: in a span with first 3, the chain's point 5 has
// its pair at k = 2.
double* ParamsOf(const TrimSpan& span, int32_t k) { return static_cast<double*>(MemHandleDref(span.params)) + 2 * k; }

}  // namespace

TrimSpan* CTrimChain::Spans() const { return static_cast<TrimSpan*>(MemHandleDref(spanList)); }

double* CTrimChain::SpanUV(int32_t s, int32_t k) const { return ParamsOf(Spans()[s], k); }

void CTrimChain::ReleaseSpans() {
  if (spanList != 0) {
    for (int32_t s = 0; s < spanCount; ++s)
      if (Spans()[s].params != 0) MemHandleRelease(Spans()[s].params);
    MemHandleRelease(spanList);
  }
  spanList = 0;
  spanCount = 0;
}

void CTrimChain::InitSpans(TNode* parentNode) {
  spanCount = 0;
  spanList = 0;
  InitTrim(parentNode, 0, 0, 0);
}

// The flag is tested here ahead of the base class's own test, because otherwise an active chain
// would lose its spans before the base refused to delete it.
void CTrimChain::Delete() {
  if ((trimFlags & kTrimActive) != 0) return;
  ReleaseSpans();
  CTrimCurve::Delete();
}

CObject* CTrimChain::Clone() const {
  auto* copy = dynamic_cast<CTrimChain*>(CTrimCurve::Clone());
  if (copy == nullptr) return nullptr;
  // The copy still names this chain's span list until it has its own.
  copy->spanList = 0;
  copy->spanCount = 0;
  std::vector<TrimSpan> spans = SpanVector(*this);
  bool ok = true;
  for (TrimSpan& s : spans) {
    const MemHandle from = s.params;
    s.params = 0;
    // After a failure the loop runs on just to zero the remaining entries, so that the cleanup
    // below releases the new tables and not this chain's.
    if (!ok) continue;
    s.params = NewCopy(MemHandleDref(from), s.count * kChainUV);
    ok = s.params != 0;
  }
  if (!ok || !StoreSpans(copy, spans)) {
    for (TrimSpan& s : spans)
      if (s.params != 0) MemHandleRelease(s.params);
    copy->spanList = 0;
    copy->spanCount = 0;
    copy->Delete();
    return nullptr;
  }
  return copy;
}

int32_t CTrimChain::SetClassDictEntry(DDNode* entry) {
  classDictEntry = entry;
  return 1;
}

int32_t CTrimChain::SetDictFieldCount(int32_t count) {
  dictFieldCount = count;
  return 1;
}

// ---- Records ------------------------------------------------------------------------

int32_t CTrimChain::Write(int32_t mode) {
  // After the curve part come flags, selector and point count, the points, the span count, then
  // each span's count, first index and pairs. Read takes them in this order.
  if (WriteCurveRecord(mode) != 0) return 1;
  const int32_t n = points != 0 ? pointCount : 0;
  const int32_t head[3] = {trimFlags, patchSelector, n};
  if (WriteLongs(head, 3) != 0) return 1;
  if (n > 0 && WriteReals(Pt(0), 3 * n) != 0) return 1;
  const int32_t m = spanList != 0 ? spanCount : 0;
  if (WriteLongs(&m, 1) != 0) return 1;
  for (int32_t s = 0; s < m; ++s) {
    const TrimSpan& span = Spans()[s];
    const int32_t fields[2] = {span.count, span.first};
    if (WriteLongs(fields, 2) != 0) return 1;
    if (span.count > 0 && WriteReals(ParamsOf(span, 0), 2 * span.count) != 0) return 1;
  }
  return 0;
}

int32_t CTrimChain::Read(int32_t mode) {
  if (ReadCurveRecord(mode) != 0) return 1;
  int32_t head[3];
  if (ReadLongs(head, 3) != 0) return 1;
  // Counts are kept in 16 bits.
  const int32_t n = static_cast<int16_t>(head[2]);
  if (n < 0) {
    PostBadChainRecord();
    return 1;
  }
  trimFlags = head[0];
  patchSelector = head[1];
  ReleaseSpans();
  pointCount = 0;
  // Points are read one by one so the store grows only as far as the stream holds.
  std::vector<double> p;
  for (int32_t i = 0; i < n; ++i) {
    double q[3];
    if (ReadReals(q, 3) != 0) return 1;
    p.insert(p.end(), q, q + 3);
  }
  for (double v : p)
    if (!std::isfinite(v)) {
      PostBadChainRecord();
      return 1;
    }
  if (n > capacity) GrowPoints(n - capacity);
  if (n > capacity) return 1;
  if (n > 0) std::memcpy(Pt(0), p.data(), static_cast<size_t>(n) * kChainXYZ);
  pointCount = n;
  int32_t m = 0;
  if (ReadLongs(&m, 1) != 0) return 1;
  m = static_cast<int16_t>(m);
  if (m < 0) {
    PostBadChainRecord();
    return 1;
  }
  std::vector<TrimSpan> spans;
  // Until StoreSpans succeeds, the tables read so far belong to this vector alone, so each early
  // return has to release them.
  auto drop = [&spans]() {
    for (TrimSpan& s : spans)
      if (s.params != 0) MemHandleRelease(s.params);
  };
  for (int32_t s = 0; s < m; ++s) {
    int32_t fields[2];
    if (ReadLongs(fields, 2) != 0) {
      drop();
      return 1;
    }
    // TrimSpan holds first before count, while the record holds count before first; hence the
    // crossed indices.
    TrimSpan span{fields[1], static_cast<int16_t>(fields[0]), 0};
    // A span must lie within the chain's points.
    if (span.count < 1 || span.first < 0 || span.first > n - span.count) {
      // Testing first against n - count cannot overflow, as first + count could for a huge stored
      // first. With 10 points and a count of 4, first may be at most 6, covering points 6 to 9.
      drop();
      PostBadChainRecord();
      return 1;
    }
    std::vector<double> uv;
    for (int32_t k = 0; k < span.count; ++k) {
      double pair[2];
      if (ReadReals(pair, 2) != 0) {
        drop();
        return 1;
      }
      if (!std::isfinite(pair[0]) || !std::isfinite(pair[1])) {
        drop();
        PostBadChainRecord();
        return 1;
      }
      uv.insert(uv.end(), pair, pair + 2);
    }
    span.params = NewCopy(uv.data(), span.count * kChainUV);
    if (span.params == 0) {
      drop();
      return 1;
    }
    spans.push_back(span);
  }
  if (!StoreSpans(this, spans)) {
    drop();
    return 1;
  }
  return 0;
}

// ---- Drawing and frame -------------------------------------------------------------

void CTrimChain::DrawGeometry() {
  CheckTrimLoopSet(this);
  CTrimCurve::DrawGeometry();
}

// After the base step v becomes 1 - v in each pair, so 0.2 turns into 0.8. A joint has a pair in
// both spans' tables, and both are flipped.
void CTrimChain::ResetFrame(const double* plane) {
  CTrimCurve::ResetFrame(plane);
  for (int32_t s = 0; s < spanCount && spanList != 0; ++s)
    for (int32_t k = 0; k < Spans()[s].count; ++k) SpanUV(s, k)[1] = 1.0 - SpanUV(s, k)[1];
}

// ---- Parameters ---------------------------------------------------------------------

void CTrimChain::UVAt(double t, double* out) {
  // Only 0 < t < 1 is interpolated; other values, and NaN because the test is negated, leave the
  // answer at (0, 0).
  out[0] = out[1] = 0.0;
  if (points == 0 || pointCount < 2 || spanList == 0 || spanCount < 1 || !(t > 0.0 && t < 1.0)) return;
  const int32_t segments = pointCount - 1;
  // Local s in (0, 1]: a point on a joint belongs to the segment before it.
  int32_t k = static_cast<int32_t>(std::ceil(t * segments)) - 1;
  k = std::clamp(k, 0, segments - 1);
  // With 5 points there are 4 segments: t = 0.5 gives 2, so k = 1 and s = 1, the end of segment 1.
  // Where two spans meet at that joint, the pair comes from the earlier span.
  const double s = t * segments - k;
  for (int32_t i = 0; i < spanCount; ++i) {
    const TrimSpan& span = Spans()[i];
    // A span of count points holds count - 1 segments: first 2 and count 3 mean points 2 to 4 but
    // segments 2 and 3. That keeps a[2] and a[3] inside the table.
    if (span.first <= k && k < span.first + span.count - 1 && span.params != 0) {
      const double* a = ParamsOf(span, k - span.first);
      // std::lerp stays finite where a plain difference of far-apart parameters overflows.
      out[0] = std::lerp(a[0], a[2], s);
      out[1] = std::lerp(a[1], a[3], s);
      return;
    }
  }
}

// The pairs lead and the points follow, each computed again from its (u, v) on the owner. A point
// where two spans meet is written twice, and the later span's first pair has the last word.
void CTrimChain::UpdateFromSurface() {
  if (points == 0 || pointCount < 1 || spanList == 0 || spanCount < 1 || curveOwner == nullptr) return;
  if (dynamic_cast<CPatchSurf*>(curveOwner) == nullptr && dynamic_cast<CPolyMesh*>(curveOwner) == nullptr) return;
  for (int32_t s = 0; s < spanCount; ++s) {
    const TrimSpan& span = Spans()[s];
    for (int32_t k = 0; k < span.count && span.first + k < pointCount; ++k) {
      double p[3];
      if (!SurfacePointAt(ParamsOf(span, k), p)) return;
      std::memcpy(Pt(span.first + k), p, kChainXYZ);
    }
  }
  objFlags |= kObjChangedAndDirty;
}

int32_t CTrimChain::IsClosedOnSurface() { return TrimChainIsClosed(this) ? 1 : 0; }

// Compares the first pair of the first span with the last pair of the last. They must coincide or
// both lie on the border of the parameter square: (0, 0.3) and (1, 0.3) count as closed, (0, 0.3)
// and (0.5, 0.5) do not.
bool TrimChainIsClosed(const CTrimChain* chain) {
  if (chain == nullptr || chain->pointCount <= 1 || chain->spanList == 0 || chain->spanCount < 1) return false;
  const TrimSpan& first = chain->Spans()[0];
  const TrimSpan& last = chain->Spans()[chain->spanCount - 1];
  if (first.params == 0 || last.params == 0 || first.count < 1 || last.count < 1) return false;
  const double* a = ParamsOf(first, 0);
  const double* b = ParamsOf(last, last.count - 1);
  if (FpSign(std::hypot(a[0] - b[0], a[1] - b[1])) == 0) return true;
  return OnParamBorder(a) && OnParamBorder(b);
}

// The span code relies on this rule: the first span starts at point 0, each next one starts on the
// last point of the one before, and together they cover the chain. Counts 4 and 3 need firsts 0
// and 3 and 4 + 3 - 1 = 6 points. A chain without spans passes.
bool CheckTrimLoopSet(const CTrimChain* chain) {
  if (chain == nullptr || chain->spanList == 0 || chain->spanCount < 1) return true;
  bool whole = chain->Spans()[0].first == 0;
  int32_t total = 1;
  for (int32_t s = 0; s < chain->spanCount; ++s) {
    const TrimSpan& span = chain->Spans()[s];
    total += span.count - 1;
    if (s + 1 < chain->spanCount && chain->Spans()[s + 1].first != span.first + span.count - 1) whole = false;
  }
  if (total != chain->pointCount) whole = false;
  if (!whole) HitDebugger();
  return whole;
}

// ---- Shape edits --------------------------------------------------------------------

void CTrimChain::Reverse() {
  // Pairs turn inside each table, the spans swap order, and the first indices are counted again.
  // Spans of 4 and 3 points with firsts 0 and 3 become 3 and 4 with firsts 0 and 2.
  CheckTrimLoopSet(this);
  std::vector<TrimSpan> spans = SpanVector(*this);
  for (TrimSpan& s : spans)
    for (int32_t i = 0, j = s.count - 1; i < j; ++i, --j)
      for (int c = 0; c < 2; ++c) std::swap(ParamsOf(s, i)[c], ParamsOf(s, j)[c]);
  std::reverse(spans.begin(), spans.end());
  int32_t first = 0;
  for (TrimSpan& s : spans) {
    s.first = first;
    first += s.count - 1;
  }
  // The number of spans is unchanged, so the list is overwritten in place, with no allocation that
  // could fail halfway.
  if (!spans.empty()) std::memcpy(Spans(), spans.data(), spans.size() * sizeof(TrimSpan));
  CTrimCurve::Reverse();
  CheckTrimLoopSet(this);
}

// Makes a separate chain whose single span covers all points of the trim, which keeps its own
// stores. Owner, role and flags are copied too, so a caller that wants a loose chain has to clear
// them, as Append does.
CTrimChain* MakeTrimLoopSet(CTrimCurve* trim) {
  if (trim == nullptr) return nullptr;
  auto* chain = CObject::New<CTrimChain>();
  if (chain == nullptr) return nullptr;
  chain->InitSpans(nullptr);
  chain->trimFlags = trim->trimFlags;
  chain->patchSelector = trim->patchSelector;
  chain->loopLink = trim->loopLink;
  chain->trimmingWord = trim->trimmingWord;
  chain->curveOwner = trim->curveOwner;
  chain->ownerRole = trim->ownerRole;
  const int32_t n = trim->points != 0 ? trim->pointCount : 0;
  bool ok = true;
  if (n > 0) {
    chain->GrowPoints(std::max(trim->capacity, n));
    ok = chain->points != 0 && chain->capacity >= n && !ErrAnyPending();
    if (ok) {
      std::memcpy(chain->Pt(0), trim->Pt(0), static_cast<size_t>(n) * kChainXYZ);
      chain->pointCount = n;
    }
  }
  if (ok) {
    TrimSpan span{0, n, 0};
    span.params = NewCopy(trim->uvStore != 0 ? MemHandleDref(trim->uvStore) : nullptr, n * kChainUV);
    ok = span.params != 0 && StoreSpans(chain, {span});
    if (!ok && span.params != 0) MemHandleRelease(span.params);
  }
  if (!ok) {
    // The partial chain is nobody's: it must not leave the trim's owner.
    chain->curveOwner = nullptr;
    chain->ownerRole = 0;
    chain->trimFlags &= ~kTrimActive;
    chain->Delete();
    return nullptr;
  }
  return chain;
}

// Joins other to this chain's end, turning it round if its far end is the one that meets, and
// answers the parameter of the joint, or 0 when nothing was joined. A chain passed in gives up its
// span tables and may be left reversed; a plain trim is copied into a temporary chain and stays as
// it was.
double CTrimChain::Append(CCurve* other) {
  if (other == nullptr || other == this) return 0.0;
  CTrimChain* b = dynamic_cast<CTrimChain*>(other);
  CTrimChain* made = nullptr;
  if (b == nullptr) {
    auto* plain = dynamic_cast<CTrimCurve*>(other);
    if (plain == nullptr) return 0.0;
    made = MakeTrimLoopSet(plain);
    if (made == nullptr) return 0.0;
    // Deleting the temporary chain must not detach anything from the surface, and while active it
    // would not be deleted at all.
    made->curveOwner = nullptr;
    made->ownerRole = 0;
    made->trimFlags &= ~kTrimActive;
    b = made;
  }
  auto finish = [&made](double result) {
    if (made != nullptr) made->Delete();
    return result;
  };
  const int32_t n = pointCount, m = b->pointCount;
  if (points == 0 || b->points == 0 || n < 1 || m < 1 || spanCount < 1 || b->spanCount < 1) return finish(0.0);
  double end[3], start[3];
  // The two curves can have different matrices, so b's start is carried through world space into
  // this chain's space before the distance is tested.
  auto ends = [&]() {
    LocalPointAt(1.0, end);
    b->LocalPointAt(0.0, start);
    double bw[16], w2l[16], into[16], s[3];
    b->GetLocalToWorldMatrix(bw);
    GetWorldToLocalMatrix(w2l);
    MatMul4(bw, w2l, into);
    TransformPoint3(start, into, s);
    return FpSign(ChainDist3(end, s)) == 0;
  };
  if (!ends()) {
    b->Reverse();
    if (!ends()) return finish(0.0);
  }
  GrowPoints(m - 1 - (capacity - n));
  if (ErrAnyPending() || capacity < n + m - 1) return finish(0.0);
  double bw[16], w2l[16], into[16];
  b->GetLocalToWorldMatrix(bw);
  GetWorldToLocalMatrix(w2l);
  MatMul4(bw, w2l, into);
  for (int32_t i = 1; i < m; ++i) TransformPoint3(b->Pt(i), into, Pt(n - 1 + i));
  pointCount = n + m - 1;
  std::vector<TrimSpan> spans = SpanVector(*this);
  std::vector<TrimSpan> theirs = SpanVector(*b);
  size_t from = 0;
  TrimSpan& lastSpan = spans.back();
  const TrimSpan& next = theirs.front();
  const double* a = ParamsOf(lastSpan, lastSpan.count - 1);
  const double* c = ParamsOf(next, 0);
  const bool same = FpSign(std::hypot(a[0] - c[0], a[1] - c[1])) == 0;
  // A new span starts only where the pairs differ and at least one lies on the border: from (1,
  // 0.4) to (0, 0.4) is a jump, while two equal pairs are merged into one table.
  if (same || (!OnParamBorder(a) && !OnParamBorder(c))) {
    // No jump: the first span of the other continues the last span.
    const int32_t grown = lastSpan.count + next.count - 1;
    if (MemHandleResize(&lastSpan.params, grown * kChainUV) != 0) {
      pointCount = n;
      return finish(0.0);
    }
    // Written at the old count, so count may grow only after the copy. The other's first pair is
    // dropped because the last span already ends on the joint: 4 and 3 pairs make 6.
    std::memcpy(ParamsOf(lastSpan, lastSpan.count), ParamsOf(next, 1),
                static_cast<size_t>(next.count - 1) * kChainUV);
    lastSpan.count = grown;
    from = 1;
  }
  // Pushing can move the entries, so lastSpan is not to be used from here on.
  for (size_t i = from; i < theirs.size(); ++i) {
    TrimSpan s = theirs[i];
    s.first = spans.back().first + spans.back().count - 1;
    spans.push_back(s);
  }
  if (!StoreSpans(this, spans)) {
    pointCount = n;
    return finish(0.0);
  }
  // The parameter tables moved here; the other keeps only its points.
  for (size_t i = 0; i < theirs.size(); ++i) {
    if (i < from) {
      MemHandleRelease(b->Spans()[i].params);
    }
    b->Spans()[i].params = 0;
  }
  b->spanCount = 0;
  objFlags |= kObjChangedAndDirty;
  CheckTrimLoopSet(this);
  // With 5 and 3 points the joint is point 4 of 0 to 6, at 4 / 6. The max keeps two single points
  // from dividing by zero.
  return finish(static_cast<double>(n - 1) / std::max(n + m - 2, 1));
}

// Adds a copy of an open plain trim as a span of its own, at the chain's end or start, even where
// the parameters run on without a jump. Points are compared as stored, without matrices, so both
// must be in the same space.
bool CTrimChain::AppendSpan(CTrimCurve* trim) {
  if (trim == nullptr || trim->points == 0 || trim->uvStore == 0 || trim->pointCount < 1 || trim->IsClosed() != 0)
    return false;
  const int32_t m = trim->pointCount;
  const int32_t n = points != 0 ? pointCount : 0;
  TrimSpan span{0, m, NewCopy(MemHandleDref(trim->uvStore), m * kChainUV)};
  if (span.params == 0) return false;
  std::vector<TrimSpan> spans = SpanVector(*this);
  auto fail = [&span]() {
    MemHandleRelease(span.params);
    return false;
  };
  std::vector<double> mine(static_cast<size_t>(n) * 3);
  if (n > 0) std::memcpy(mine.data(), Pt(0), mine.size() * sizeof(double));
  std::vector<double> theirs(static_cast<size_t>(m) * 3);
  std::memcpy(theirs.data(), trim->Pt(0), theirs.size() * sizeof(double));
  std::vector<double> joined;
  if (n == 0) {
    joined = theirs;
    spans.assign(1, span);
  } else if (FpSign(ChainDist3(&mine[3 * (n - 1)], theirs.data())) == 0) {
    joined = mine;
    joined.insert(joined.end(), theirs.begin() + 3, theirs.end());
    span.first = n - 1;
    spans.push_back(span);
  } else {
    auto meetsStart = [&]() { return FpSign(ChainDist3(mine.data(), &theirs[3 * (m - 1)])) == 0; };
    if (!meetsStart()) {
      // The trim the other way round, its pairs with it.
      for (int32_t i = 0, j = m - 1; i < j; ++i, --j)
        for (int c = 0; c < 3; ++c) std::swap(theirs[3 * i + c], theirs[3 * j + c]);
      for (int32_t i = 0, j = m - 1; i < j; ++i, --j)
        for (int c = 0; c < 2; ++c) std::swap(ParamsOf(span, i)[c], ParamsOf(span, j)[c]);
      if (!meetsStart()) return fail();
    }
    joined = theirs;
    joined.insert(joined.end(), mine.begin() + 3, mine.end());
    // The trim goes in front and shares its last point with the chain's first: 3 trim points push
    // the old spans along by 2.
    for (TrimSpan& s : spans) s.first += m - 1;
    spans.insert(spans.begin(), span);
  }
  const int32_t total = static_cast<int32_t>(joined.size() / 3);
  if (total > capacity) GrowPoints(total - capacity);
  if (ErrAnyPending() || total > capacity) return fail();
  // The steps that can fail come before the points are overwritten, so a failure leaves points and
  // spans still matching.
  if (!StoreSpans(this, spans)) return fail();
  std::memcpy(Pt(0), joined.data(), joined.size() * sizeof(double));
  pointCount = total;
  objFlags |= kObjChangedAndDirty;
  return true;
}

namespace {

// Where t falls: the segment and the local parameter (a point on a joint starts the
// segment after it).
void ChainSegmentOf(double t, int32_t n, int32_t* k, double* u) {
  const int32_t segments = n - 1;
  int32_t s = std::clamp(static_cast<int32_t>(t * segments), 0, segments - 1);
  *k = s;
  *u = t * segments - s;
}

}  // namespace

// This chain keeps [0, t]; the returned chain holds [t, 1]. The point at t is in both.
CCurve* CTrimChain::SplitAt(double t) {
  if (!(t > 0.0 && t < 1.0) || points == 0 || pointCount < 2 || spanList == 0 || spanCount < 1) return nullptr;
  int32_t k;
  double u;
  ChainSegmentOf(t, pointCount, &k, &u);
  // A split within tolerance of a point is moved onto it, so that no tiny segment appears; u near
  // 1 becomes the start of the next segment.
  if (FpSign(u) == 0) u = 0.0;
  if (FpCmp(u, 1.0) == 0) {
    ++k;
    u = 0.0;
  }
  if (k >= pointCount - 1) return nullptr;
  double s[3];
  for (int c = 0; c < 3; ++c) s[c] = Pt(k)[c] + (Pt(k + 1)[c] - Pt(k)[c]) * u;
  // Index of the split point in the tail, in the points of this chain: the tail
  // starts at it, this chain ends at it.
  const int32_t headLast = u == 0.0 ? k : k + 1;
  auto* tail = CObject::New<CTrimChain>();
  if (tail == nullptr) return nullptr;
  tail->InitSpans(nullptr);
  tail->trimFlags = trimFlags & ~kTrimActive;
  tail->patchSelector = patchSelector;
  tail->loopLink = loopLink;
  tail->trimmingWord = trimmingWord;
  MatCopy(4, localMatrix, tail->localMatrix);
  tail->SetViewSpaceMatrix(viewMatrix);
  tail->SetViewSpaceInverse(viewInverse);
  // With 5 points, t = 0.625 gives k = 2 and u = 0.5: the head keeps points 0 to 2 plus the split
  // point, and the tail has 3, the split point with points 3 and 4. At t = 0.5 both share point 2.
  const int32_t tailCount = pointCount - k;
  tail->GrowPoints(tailCount);
  if (ErrAnyPending() || tail->capacity < tailCount) {
    tail->Delete();
    return nullptr;
  }
  // The tail is filled before this chain's points change, because the split point may later
  // overwrite point k + 1, which the tail needs.
  std::memcpy(tail->Pt(0), s, kChainXYZ);
  for (int32_t i = k + 1; i < pointCount; ++i) std::memcpy(tail->Pt(i - k), Pt(i), kChainXYZ);
  tail->pointCount = tailCount;
  // Spans: those before the split stay, those after move, the one holding it is cut.
  std::vector<TrimSpan> head, rest;
  std::vector<MemHandle> made;
  bool ok = true;
  for (const TrimSpan& span : SpanVector(*this)) {
    const int32_t last = span.first + span.count - 1;
    if (last <= k) {
      head.push_back(span);
    } else if (span.first > k || (span.first == k && u == 0.0)) {
      TrimSpan moved = span;
      moved.first = span.first - k;
      rest.push_back(moved);
    } else {
      // The span holds segment k: it is cut at the split point.
      const int32_t local = k - span.first;
      const double* a = ParamsOf(span, local);
      const double uv[2] = {a[0] + (a[2] - a[0]) * u, a[1] + (a[3] - a[1]) * u};
      // For a span of 5 with local = 1 and u = 0.5, keep is 3 and give is 4; with u = 0, keep is
      // 2. The split pair ends one part and begins the other.
      const int32_t keep = u == 0.0 ? local + 1 : local + 2;
      const int32_t give = span.count - local;
      std::vector<double> back(static_cast<size_t>(give) * 2);
      back[0] = uv[0];
      back[1] = uv[1];
      std::memcpy(back.data() + 2, ParamsOf(span, local + 1), static_cast<size_t>(give - 1) * kChainUV);
      const MemHandle h = NewCopy(back.data(), give * kChainUV);
      if (h == 0) {
        ok = false;
        break;
      }
      made.push_back(h);
      TrimSpan front = span;
      std::memcpy(ParamsOf(front, keep - 1), uv, kChainUV);
      front.count = keep;
      head.push_back(front);
      rest.push_back({0, give, h});
    }
  }
  if (!ok || !StoreSpans(tail, rest)) {
    for (MemHandle h : made) MemHandleRelease(h);
    tail->spanList = 0;
    tail->spanCount = 0;
    tail->Delete();
    return nullptr;
  }
  // The head's spans keep their tables (a cut one keeps its room but counts less).
  StoreSpans(this, head);
  std::memcpy(Pt(headLast), s, kChainXYZ);
  pointCount = headLast + 1;
  objFlags |= kObjChangedAndDirty;
  CheckTrimLoopSet(this);
  CheckTrimLoopSet(tail);
  return tail;
}

// The part between the two parameters is removed (pick inside it) or kept (pick
// outside); a removed middle leaves this chain the part before it and returns the
// part after it.
CCurve* CTrimChain::TrimBetween(double t0, double t1, double pick) {
  if (!std::isfinite(t0) || !std::isfinite(t1) || FpCmp(t0, t1) == 0 || points == 0 || pointCount < 2) return nullptr;
  const double d = std::min(t0, t1), e = std::max(t0, t1);
  if (FpSign(d) < 0 || FpCmp(e, 1.0) > 0) return nullptr;
  const int32_t n = pointCount;
  // Position along the points of the parameters, then of e within the piece after d.
  const double xd = d * (n - 1), xe = e * (n - 1);
  CTrimChain* after = this;
  double eInAfter = e;
  if (d > 0.0) {
    after = dynamic_cast<CTrimChain*>(SplitAt(d));
    if (after == nullptr) return nullptr;
    const int32_t kd = std::min(static_cast<int32_t>(xd), n - 2);
    // The piece starts at d and then runs through points kd + 1 onward.
    const double pos = xe <= kd + 1 ? (xe - xd) / std::max(kd + 1 - xd, 1e-300) : 1.0 + (xe - (kd + 1));
    // After the split the parameter runs evenly over the tail's own points, so e must be
    // converted. With 5 points, d = 0.375 and e = 0.75 give xd = 1.5, xe = 3 and pos = 2; the tail
    // has 4 points, so e lies at 2 / 3, its point 2.
    eInAfter = after->pointCount > 1 ? pos / (after->pointCount - 1) : 1.0;
  }
  CTrimChain* beyond = nullptr;
  if (eInAfter < 1.0) beyond = dynamic_cast<CTrimChain*>(after->SplitAt(eInAfter));
  const bool removeMiddle = FpCmp(d, pick) < 0 && FpCmp(pick, e) < 0;
  // Points and spans move together because the spans index the points. This chain keeps its
  // identity and owner, and from is left with the old stores, which go when it is deleted.
  auto swapInto = [this](CTrimChain* from) {
    std::swap(points, from->points);
    std::swap(pointCount, from->pointCount);
    std::swap(capacity, from->capacity);
    std::swap(spanList, from->spanList);
    std::swap(spanCount, from->spanCount);
  };
  objFlags |= kObjChangedAndDirty;
  if (removeMiddle) {
    if (after != this) after->Delete();
    if (d > 0.0 && beyond != nullptr && beyond->pointCount >= 2) return beyond;
    if (d <= 0.0 && beyond != nullptr) {
      // Nothing before the cut: this chain becomes the part after it.
      swapInto(beyond);
      beyond->Delete();
      return nullptr;
    }
    if (beyond != nullptr) beyond->Delete();
    return nullptr;
  }
  if (beyond != nullptr) beyond->Delete();
  if (after != this) {
    // This chain was cut down to the part before d; it takes over the middle, and the part before
    // goes with after.
    swapInto(after);
    after->Delete();
  }
  return nullptr;
}
