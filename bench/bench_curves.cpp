// Curve flattening against two plain, allocation-free peers, at matched true accuracy:
// - uniform: each segment cut into n equal pieces, n from the proven bound
//   n >= sqrt(3 max|P_i - 2P_(i+1) + P_(i+2)| / (4 tol)), points by forward differences;
// - halving: recursive de Casteljau halving on the stack until both inner control
//   points lie within the tolerance of the chord (the convex hull bound).
// The true deviation of every polyline from its curve is measured outside the timed
// region (dense samples of the curve, nearest distance both ways). Each peer's
// tolerance is then raised as far as its measured deviation stays at or below ours,
// so both sides reach the same accuracy, and both are timed in turn in every
// iteration. Like FlattenCurve, the peers stop after any point at which an error has
// become pending (the callback's way to stop a flattening). `ratio` is our time over the peer's (below 1: faster). Two curves: a
// smooth spiral and segments of random shape. The flatness test of BezierSegmentFlat
// (what flattening used before) is measured too, as `partTestDev`.
//
// Also the arc length of the spiral.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <vector>

#include "curves/ArcLength.h"
#include "curves/BezierEval.h"
#include "curves/CurveData.h"
#include "curves/CurveEdit.h"
#include "curves/CurveFlatten.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/SharedGlobalBlock.h"

namespace {

constexpr int32_t kSegments = 1000;
constexpr double kTolerance = 0.01;
constexpr int32_t kDenseSamples = 128;  // curve samples per segment when measuring

// ---- The curves ------------------------------------------------------------------

class Curves {
 public:
  Curves() {
    MemInit();
    ErrInit();
    InitFpoint();
    // A smooth wavy curve of cubic segments through points on a spiral.
    std::vector<double> pts;
    for (int32_t i = 0; i <= kSegments; ++i) {
      const double a = i * 0.35;
      const double r = 10.0 + 0.02 * i;
      pts.insert(pts.end(), {r * std::cos(a), r * std::sin(a), 2.0 * std::sin(a * 0.3)});
    }
    handles_[0] = BezierThroughPoints(pts.data(), kSegments + 1, 3, 0, nullptr, 0, false);
    // Segments of random shape: joints on a line, inner points scattered around
    // them (tight bends, near cusps, S shapes), a fixed sequence.
    const int32_t n = 3 * kSegments + 1;
    handles_[1] = MemNewHandle(CurveDataSize(n, 3));
    CurveData rec(MemHandleLock(handles_[1]));
    rec.SetDegree(3);
    rec.SetDimension(3);
    rec.SetCount(n);
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed] {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      return static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5;  // -0.5 .. 0.5
    };
    for (int32_t i = 0; i < n; ++i) {
      double* p = rec.Point(i);
      const double along = i / 3.0;
      const double spread = i % 3 == 0 ? 0.5 : 4.0 * (1.0 + 0.5 * std::sin(i * 0.01));
      p[0] = along + spread * next();
      p[1] = spread * next();
      p[2] = spread * next();
    }
    MemHandleUnlock(handles_[1]);
    for (int32_t c = 0; c < 2; ++c) recs_[c] = CurveData(MemHandleLock(handles_[c]));
  }
  ~Curves() {
    for (MemHandle h : handles_) {
      MemHandleUnlock(h);
      ReleaseCurveData(h);
    }
    MemQuit();
    ErrQuit();
  }
  const CurveData& Rec(int32_t which) const { return recs_[which]; }

 private:
  MemHandle handles_[2] = {0, 0};
  CurveData recs_[2];
};

Curves& TheCurves() {
  static Curves curves;
  return curves;
}

const char* const kCurveNames[2] = {"spiral", "random"};

// ---- What the callbacks deliver ----------------------------------------------------

// While timed: a count and a checksum, nothing stored.
struct Sink {
  int64_t count = 0;
  double sum = 0.0;
  double last[3] = {0, 0, 0};
};

void Collect(const double* point, const double* param, void* user) {
  auto& s = *static_cast<Sink*>(user);
  ++s.count;
  s.sum += point[0] + point[1] + point[2] + *param;
  s.last[0] = point[0];
  s.last[1] = point[1];
  s.last[2] = point[2];
}

// When measured: the whole polyline.
struct Polyline {
  std::vector<double> xyz, t;
};

void Keep(const double* point, const double* param, void* user) {
  auto& p = *static_cast<Polyline*>(user);
  p.xyz.insert(p.xyz.end(), point, point + 3);
  p.t.push_back(*param);
}

// ---- The peers ---------------------------------------------------------------------

double Norm(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

bool Stopped(const SharedGlobalBlock* block) { return block->errorWord != 0; }

void UniformPeer(const CurveData& rec, double tol, FlattenPointCallback callback, void* user) {
  const SharedGlobalBlock* block = GetRealGlobalAddr();
  const int32_t s = rec.Segments();
  const double zero = 0.0;
  callback(rec.Point(0), &zero, user);
  for (int32_t i = 0; i < s; ++i) {
    const double* q = rec.SegmentPoints(i);
    double most = 0.0;
    for (int32_t j = 0; j < 2; ++j) {
      const double* a = q + 3 * j;
      most = std::max(most, Norm(a[0] - 2 * a[3] + a[6], a[1] - 2 * a[4] + a[7], a[2] - 2 * a[5] + a[8]));
    }
    const double need = std::ceil(std::sqrt(3.0 * most / (4.0 * tol)));
    const int32_t n = need < 1.0 ? 1 : need > 1024.0 ? 1024 : static_cast<int32_t>(need);
    const double h = 1.0 / n, t0 = static_cast<double>(i) / s, t1 = static_cast<double>(i + 1) / s;
    double f[3], df[3], d2f[3], d3f[3];
    for (int32_t c = 0; c < 3; ++c) {
      const double a = q[9 + c] - q[c] + 3 * (q[3 + c] - q[6 + c]);
      const double b = 3 * (q[c] - 2 * q[3 + c] + q[6 + c]);
      const double cc = 3 * (q[3 + c] - q[c]);
      f[c] = q[c];
      df[c] = ((a * h + b) * h + cc) * h;
      d2f[c] = (6 * a * h + 2 * b) * h * h;
      d3f[c] = 6 * a * h * h * h;
    }
    for (int32_t j = 1; j < n; ++j) {
      for (int32_t c = 0; c < 3; ++c) {
        f[c] += df[c];
        df[c] += d2f[c];
        d2f[c] += d3f[c];
      }
      const double t = t0 + (t1 - t0) * j * h;
      callback(f, &t, user);
      if (Stopped(block)) return;
    }
    callback(q + 9, &t1, user);
    if (Stopped(block)) return;
  }
}

struct HalvingPeer {
  double tol2;
  FlattenPointCallback callback;
  void* user;
  const SharedGlobalBlock* block;

  // Both inner points within the tolerance of the chord's line.
  bool Flat(const double (&q)[4][3]) const {
    const double c[3] = {q[3][0] - q[0][0], q[3][1] - q[0][1], q[3][2] - q[0][2]};
    const double length2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    for (int32_t i = 1; i <= 2; ++i) {
      const double v[3] = {q[i][0] - q[0][0], q[i][1] - q[0][1], q[i][2] - q[0][2]};
      const double x = v[1] * c[2] - v[2] * c[1], y = v[2] * c[0] - v[0] * c[2], z = v[0] * c[1] - v[1] * c[0];
      const double off2 = length2 > 0 ? x * x + y * y + z * z : (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (off2 > tol2 * (length2 > 0 ? length2 : 1.0)) return false;
    }
    return true;
  }

  // False once an error is pending.
  bool Run(const double (&q)[4][3], double t0, double t1, int32_t depth) const {
    if (depth >= kMaxFlattenDepth || Flat(q)) {
      callback(q[3], &t1, user);
      return !Stopped(block);
    }
    double l[4][3], r[4][3];
    for (int32_t c = 0; c < 3; ++c) {
      const double a = (q[0][c] + q[1][c]) / 2, b = (q[1][c] + q[2][c]) / 2, e = (q[2][c] + q[3][c]) / 2;
      const double d = (a + b) / 2, f = (b + e) / 2, m = (d + f) / 2;
      l[0][c] = q[0][c], l[1][c] = a, l[2][c] = d, l[3][c] = m;
      r[0][c] = m, r[1][c] = f, r[2][c] = e, r[3][c] = q[3][c];
    }
    const double tm = (t0 + t1) / 2;
    return Run(l, t0, tm, depth + 1) && Run(r, tm, t1, depth + 1);
  }
};

void HalvingPeerFlatten(const CurveData& rec, double tol, FlattenPointCallback callback, void* user) {
  const HalvingPeer peer{tol * tol, callback, user, GetRealGlobalAddr()};
  const int32_t s = rec.Segments();
  const double zero = 0.0;
  callback(rec.Point(0), &zero, user);
  for (int32_t i = 0; i < s; ++i) {
    const double* p = rec.SegmentPoints(i);
    double q[4][3];
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t c = 0; c < 3; ++c) q[j][c] = p[3 * j + c];
    if (!peer.Run(q, static_cast<double>(i) / s, static_cast<double>(i + 1) / s, 0)) return;
  }
}

// What flattening did before: halving with the flatness test of BezierSegmentFlat.
void PartTestSegment(const CurveData& rec, const double* q, double t0, double t1, double tol,
                     FlattenPointCallback callback, void* user, int32_t depth) {
  double l[12], r[12];
  EvalBezier(rec, q, 0.5, l, r);
  bool a = BezierSegmentFlat(rec, q, l, 0, tol), b = BezierSegmentFlat(rec, q, r, 1, tol);
  if (depth >= kMaxFlattenDepth) a = b = true;
  if (a && b) {
    callback(q + 9, &t1, user);
    return;
  }
  const double tm = (t0 + t1) / 2;
  if (a)
    callback(l + 9, &tm, user);
  else
    PartTestSegment(rec, l, t0, tm, tol, callback, user, depth + 1);
  if (b)
    callback(r + 9, &t1, user);
  else
    PartTestSegment(rec, r, tm, t1, tol, callback, user, depth + 1);
}

void PartTestFlatten(const CurveData& rec, double tol, FlattenPointCallback callback, void* user) {
  const int32_t s = rec.Segments();
  const double zero = 0.0;
  callback(rec.Point(0), &zero, user);
  for (int32_t i = 0; i < s; ++i)
    PartTestSegment(rec, rec.SegmentPoints(i), static_cast<double>(i) / s, static_cast<double>(i + 1) / s, tol,
                    callback, user, 0);
}

using Flattener = void (*)(const CurveData&, double, FlattenPointCallback, void*);

// ---- True deviation ----------------------------------------------------------------

double PointSegmentDistance(const double* p, const double* a, const double* b) {
  double ab[3], ap[3];
  for (int32_t c = 0; c < 3; ++c) {
    ab[c] = b[c] - a[c];
    ap[c] = p[c] - a[c];
  }
  const double len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  double u = len2 > 0 ? (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / len2 : 0.0;
  u = std::clamp(u, 0.0, 1.0);
  return Norm(ap[0] - u * ab[0], ap[1] - u * ab[1], ap[2] - u * ab[2]);
}

// The largest distance from a curve point to the polyline and from a polyline point
// to the curve. Each side is searched near the other's parameter (a few spans
// either way), which can only find a larger distance than a search of everything.
double TrueDeviation(const CurveData& rec, const Polyline& line) {
  const int32_t s = rec.Segments();
  const int32_t samples = s * kDenseSamples;
  std::vector<double> dense(static_cast<size_t>(samples + 1) * 3);
  for (int32_t i = 0; i <= samples; ++i) EvalCurvePoint(rec, static_cast<double>(i) / samples, &dense[3 * i]);
  const auto edges = static_cast<int32_t>(line.t.size()) - 1;
  double worst = 0.0;
  // Curve to polyline.
  int32_t e = 0;
  for (int32_t i = 0; i <= samples; ++i) {
    const double t = static_cast<double>(i) / samples;
    while (e < edges - 1 && line.t[e + 1] < t) ++e;
    double nearest = 1e300;
    for (int32_t k = std::max(0, e - 2); k <= std::min(edges - 1, e + 2); ++k)
      nearest = std::min(nearest, PointSegmentDistance(&dense[3 * i], &line.xyz[3 * k], &line.xyz[3 * k + 3]));
    worst = std::max(worst, nearest);
  }
  // Polyline to curve.
  for (int32_t k = 0; k < edges; ++k) {
    const int32_t from = std::max(0, static_cast<int32_t>(std::floor(line.t[k] * samples)) - 2);
    const int32_t to = std::min(samples, static_cast<int32_t>(std::ceil(line.t[k + 1] * samples)) + 2);
    for (int32_t j = 0; j <= 8; ++j) {
      double x[3];
      for (int32_t c = 0; c < 3; ++c) x[c] = line.xyz[3 * k + c] + (line.xyz[3 * k + 3 + c] - line.xyz[3 * k + c]) * j / 8;
      double nearest = 1e300;
      for (int32_t i = from; i < to; ++i)
        nearest = std::min(nearest, PointSegmentDistance(x, &dense[3 * i], &dense[3 * i + 3]));
      worst = std::max(worst, nearest);
    }
  }
  return worst;
}

double Deviation(const CurveData& rec, Flattener f, double tol, size_t* points = nullptr) {
  Polyline line;
  f(rec, tol, Keep, &line);
  if (points) *points = line.t.size();
  return TrueDeviation(rec, line);
}

// The largest tolerance of the peer whose polyline is no farther from the curve
// than `target` (searched on a log scale; deviation is a step function of it).
double MatchedTolerance(const CurveData& rec, Flattener peer, double target) {
  double best = 0.0, lo = std::log(kTolerance / 8), hi = std::log(kTolerance * 8);
  for (int32_t i = 0; i < 24; ++i) {
    const double mid = (lo + hi) / 2;
    if (Deviation(rec, peer, std::exp(mid)) <= target) {
      best = std::max(best, std::exp(mid));
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return best;
}

void FlattenOurs(const CurveData& rec, double tol, FlattenPointCallback callback, void* user) {
  FlattenCurve(rec, tol, callback, user);
}

// The thread's own processor time: on a busy machine the wall clock also counts the
// time other programs had, which falls on either side by chance.
struct Clock {
  using time_point = std::chrono::duration<double>;
  static time_point now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9);
  }
};

// Ours and the peer in turn in every iteration.
void CompareWith(benchmark::State& state, Flattener peer) {
  const auto which = static_cast<int32_t>(state.range(0));
  const CurveData& rec = TheCurves().Rec(which);
  size_t ourPoints = 0, peerPoints = 0, nominalPoints = 0;
  const double ourDev = Deviation(rec, FlattenOurs, kTolerance, &ourPoints);
  const double nominalDev = Deviation(rec, peer, kTolerance, &nominalPoints);
  const double peerTol = MatchedTolerance(rec, peer, ourDev);
  const double peerDev = Deviation(rec, peer, peerTol, &peerPoints);
  const double partDev = Deviation(rec, PartTestFlatten, kTolerance);
  if (!(ourDev <= kTolerance) || !(peerDev <= ourDev) || peerTol <= 0.0) {
    state.SkipWithError("the two sides do not reach the same accuracy");
    return;
  }
  double ours = 0.0, theirs = 0.0;
  Sink first, firstPeer;
  for (auto _ : state) {
    Sink a, b;
    auto start = Clock::now();
    FlattenCurve(rec, kTolerance, Collect, &a);
    auto middle = Clock::now();
    peer(rec, peerTol, Collect, &b);
    auto end = Clock::now();
    ours += std::chrono::duration<double>(middle - start).count();
    theirs += std::chrono::duration<double>(end - middle).count();
    // Every run gives the same polyline, and both end where the curve ends.
    if (first.count == 0) {
      first = a;
      firstPeer = b;
    } else if (a.count != first.count || a.sum != first.sum || b.count != firstPeer.count || b.sum != firstPeer.sum) {
      state.SkipWithError("a run gave another polyline");
      break;
    }
    const double* end3 = rec.Point(rec.Count() - 1);
    if (!std::equal(a.last, a.last + 3, end3) || !std::equal(b.last, b.last + 3, end3)) {
      state.SkipWithError("a polyline does not end at the curve's end");
      break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_us"] = ours / n * 1e6;
  state.counters["peer_us"] = theirs / n * 1e6;
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0.0;
  state.counters["points"] = static_cast<double>(ourPoints);
  state.counters["peerPoints"] = static_cast<double>(peerPoints);
  state.counters["dev"] = ourDev;
  state.counters["peerDev"] = peerDev;
  state.counters["peerTol"] = peerTol;
  state.counters["peerDevAtTol"] = nominalDev;
  state.counters["peerPointsAtTol"] = static_cast<double>(nominalPoints);
  state.counters["partTestDev"] = partDev;
  state.SetLabel(kCurveNames[which]);
}

void BM_FlattenVsUniform(benchmark::State& state) { CompareWith(state, UniformPeer); }
BENCHMARK(BM_FlattenVsUniform)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FlattenVsHalving(benchmark::State& state) { CompareWith(state, HalvingPeerFlatten); }
BENCHMARK(BM_FlattenVsHalving)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CurveDataLength(benchmark::State& state) {
  const CurveData& rec = TheCurves().Rec(0);
  for (auto _ : state) benchmark::DoNotOptimize(CurveDataLength(rec));
  state.counters["segments/s"] = benchmark::Counter(kSegments, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CurveDataLength);

}  // namespace
