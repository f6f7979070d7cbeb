// The nearest point of a curve and the crossing of two curves against a
// straightforward peer: dense sampling, then Newton polishing to the same accuracy.
// - nearest point: ours splits each segment where a coordinate turns and searches
//   only pieces whose end sides differ; the peer samples every segment 64 times,
//   keeps the nearest sample and polishes it by Newton on (B - X).B'. Both answers'
//   distances are compared outside the timed region (`mismatches`: more than 1e-9
//   apart).
// - crossing: ours is Newton on both parameters from the picked parameters; the peer
//   samples both curves 64 times a segment within half a segment either side of
//   the picks, keeps the nearest pair of samples and polishes it by the same Newton
//   steps. `mismatches`: crossing points more than 1e-9 apart.
// `ratio` is our time over the peer's (below 1: faster).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "curves/BezierEval.h"
#include "curves/CurveData.h"
#include "curves/CurveEdit.h"
#include "curves/CurveSearch.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"

namespace {

constexpr int32_t kJoints = 41;
constexpr int32_t kQueries = 400;
constexpr int32_t kSamples = 64;
constexpr int32_t kPolish = 30;

double Dist3(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

class Curves {
 public:
  Curves() {
    MemInit();
    ErrInit();
    InitFpoint();
    // Two waves in the plane z = 0 that cross about twice a period.
    std::vector<double> a, b;
    for (int32_t i = 0; i < kJoints; ++i) {
      const double x = i * 0.5;
      a.insert(a.end(), {x, std::sin(x), 0.0});
      b.insert(b.end(), {x, 0.8 * std::cos(1.3 * x), 0.0});
    }
    curves_[0] = BezierThroughPoints(a.data(), kJoints, 3, 0, nullptr, 0, false);
    curves_[1] = BezierThroughPoints(b.data(), kJoints, 3, 0, nullptr, 0, false);
    uint64_t seed = 0x2545F4914F6CDD1Dull;
    auto next = [&seed] {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      return static_cast<double>(seed >> 11) / 9007199254740992.0;
    };
    for (int32_t i = 0; i < kQueries; ++i)
      targets_.insert(targets_.end(), {next() * 20.0, next() * 4.0 - 2.0, next() * 0.5});
  }
  ~Curves() {
    ReleaseCurveData(curves_[0]);
    ReleaseCurveData(curves_[1]);
    MemQuit();
    ErrQuit();
  }
  CurveData Rec(int i) const { return CurveData(MemHandleDref(curves_[i])); }
  const std::vector<double>& Targets() const { return targets_; }

 private:
  MemHandle curves_[2] = {0, 0};
  std::vector<double> targets_;
};

Curves& TheCurves() {
  static Curves curves;
  return curves;
}

void PointDerivs(const CurveData& rec, double t, double* p, double* d1, double* d2) {
  double u = std::clamp(t, 0.0, 1.0);
  int32_t i = 0;
  CurveParamToSegment(&u, rec.Count(), rec.Degree(), &i);
  EvalSegmentDerivs(rec, rec.SegmentPoints(i), u, p, d1, d2);
  // Derivatives with respect to the global parameter.
  const double s = rec.Segments();
  for (int c = 0; c < 3; ++c) {
    if (d1) d1[c] *= s;
    if (d2) d2[c] *= s * s;
  }
}

double PeerNearest(const CurveData& rec, const double* x, double* point) {
  const int32_t n = rec.Segments() * kSamples;
  double best = 1e300, t = 0.0, p[3], d1[3], d2[3];
  for (int32_t i = 0; i <= n; ++i) {
    EvalCurvePoint(rec, static_cast<double>(i) / n, p);
    const double d = Dist3(p, x);
    if (d < best) best = d, t = static_cast<double>(i) / n;
  }
  for (int32_t k = 0; k < kPolish; ++k) {
    PointDerivs(rec, t, p, d1, d2);
    double w[3] = {p[0] - x[0], p[1] - x[1], p[2] - x[2]};
    const double f = w[0] * d1[0] + w[1] * d1[1] + w[2] * d1[2];
    const double df = d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2] + w[0] * d2[0] + w[1] * d2[1] + w[2] * d2[2];
    if (df == 0.0) break;
    const double next = std::clamp(t - f / df, 0.0, 1.0);
    if (std::fabs(next - t) < 1e-15) break;
    t = next;
  }
  EvalCurvePoint(rec, t, point);
  return Dist3(point, x);
}

void PeerCrossing(const CurveData& a, const CurveData& b, double pickA, double pickB, double* point) {
  const double wa = 0.5 / a.Segments(), wb = 0.5 / b.Segments();
  const int32_t n = kSamples;
  std::vector<double> pb(3 * (n + 1)), ub(n + 1);
  for (int32_t j = 0; j <= n; ++j) {
    ub[j] = std::clamp(pickB - wb + 2 * wb * j / n, 0.0, 1.0);
    EvalCurvePoint(b, ub[j], &pb[3 * j]);
  }
  double best = 1e300, p[3], ta = pickA, tb = pickB;
  for (int32_t i = 0; i <= n; ++i) {
    const double u = std::clamp(pickA - wa + 2 * wa * i / n, 0.0, 1.0);
    EvalCurvePoint(a, u, p);
    for (int32_t j = 0; j <= n; ++j) {
      const double d = Dist3(p, &pb[3 * j]);
      if (d < best) best = d, ta = u, tb = ub[j];
    }
  }
  // Both samples are now fixed; polish the pair.
  for (int32_t k = 0; k < kPolish; ++k) {
    double qa[3], a1[3], a2[3], qb[3], b1[3], b2[3];
    PointDerivs(a, ta, qa, a1, a2);
    PointDerivs(b, tb, qb, b1, b2);
    const double dl[3] = {qa[0] - qb[0], qa[1] - qb[1], qa[2] - qb[2]};
    auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    const double m[4] = {dot(a1, a1) + dot(dl, a2), -dot(b1, a1), dot(a1, b1), dot(dl, b2) - dot(b1, b1)};
    const double r[2] = {-dot(dl, a1), -dot(dl, b1)};
    double step[2];
    if (MatSolve(2, m, r, step) != 0) break;
    ta = std::clamp(ta + step[0], 0.0, 1.0);
    tb = std::clamp(tb + step[1], 0.0, 1.0);
    if (std::fabs(step[0]) + std::fabs(step[1]) < 1e-15) break;
  }
  EvalCurvePoint(a, ta, point);
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_NearestPointVsSampling(benchmark::State& state) {
  Curves& c = TheCurves();
  const CurveData rec = c.Rec(0);
  const std::vector<double>& x = c.Targets();
  int32_t mismatches = 0;
  for (int32_t q = 0; q < kQueries; ++q) {
    double ours[3], peer[3], t;
    NearestPointOnCurve(rec, &x[3 * q], &t, ours);
    const double peerDist = PeerNearest(rec, &x[3 * q], peer);
    if (std::fabs(Dist3(ours, &x[3 * q]) - peerDist) > 1e-9) ++mismatches;
  }
  double ourTime = 0.0, peerTime = 0.0;
  for (auto _ : state) {
    double sink = 0.0, p[3], t;
    const auto t0 = std::chrono::steady_clock::now();
    for (int32_t q = 0; q < kQueries; ++q) {
      NearestPointOnCurve(rec, &x[3 * q], &t, p);
      sink += p[0];
    }
    const auto t1 = std::chrono::steady_clock::now();
    for (int32_t q = 0; q < kQueries; ++q) sink += PeerNearest(rec, &x[3 * q], p);
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sink);
    ourTime += Seconds(t0, t1);
    peerTime += Seconds(t1, t2);
  }
  const double n = static_cast<double>(state.iterations()) * kQueries;
  state.counters["ours_us"] = ourTime / n * 1e6;
  state.counters["peer_us"] = peerTime / n * 1e6;
  state.counters["ratio"] = peerTime > 0 ? ourTime / peerTime : 0.0;
  state.counters["mismatches"] = mismatches;
}
BENCHMARK(BM_NearestPointVsSampling)->Unit(benchmark::kMillisecond);

void BM_CrossingVsSampling(benchmark::State& state) {
  Curves& c = TheCurves();
  const CurveData a = c.Rec(0), b = c.Rec(1);
  // The picks: the crossings of the two curves (found once by sign changes of the
  // y difference along x, both curves being graphs over x), moved a little.
  std::vector<double> picks;
  const int32_t n = a.Segments() * kSamples;
  double previous = 0.0;
  for (int32_t i = 0; i <= n; ++i) {
    double pa[3], pb[3];
    EvalCurvePoint(a, static_cast<double>(i) / n, pa);
    EvalCurvePoint(b, static_cast<double>(i) / n, pb);
    const double h = pa[1] - pb[1];
    if (i > 0 && (h > 0) != (previous > 0)) picks.insert(picks.end(), {(i + 1.0) / n, (i - 1.0) / n});
    previous = h;
  }
  const int32_t count = static_cast<int32_t>(picks.size() / 2);
  int32_t mismatches = 0, met = 0;
  for (int32_t q = 0; q < count; ++q) {
    double ta = picks[2 * q], tb = picks[2 * q + 1], ours[3], peer[3];
    met += IntersectTwoCurves(a, b, &ta, &tb, ours);
    PeerCrossing(a, b, picks[2 * q], picks[2 * q + 1], peer);
    if (Dist3(ours, peer) > 1e-9) ++mismatches;
  }
  double ourTime = 0.0, peerTime = 0.0;
  for (auto _ : state) {
    double sink = 0.0, p[3];
    const auto t0 = std::chrono::steady_clock::now();
    for (int32_t q = 0; q < count; ++q) {
      double ta = picks[2 * q], tb = picks[2 * q + 1];
      sink += IntersectTwoCurves(a, b, &ta, &tb, p) + p[0];
    }
    const auto t1 = std::chrono::steady_clock::now();
    for (int32_t q = 0; q < count; ++q) {
      PeerCrossing(a, b, picks[2 * q], picks[2 * q + 1], p);
      sink += p[0];
    }
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sink);
    ourTime += Seconds(t0, t1);
    peerTime += Seconds(t1, t2);
  }
  const double iterations = static_cast<double>(state.iterations()) * std::max(count, 1);
  state.counters["crossings"] = count;
  state.counters["met"] = met;
  state.counters["ours_us"] = ourTime / iterations * 1e6;
  state.counters["peer_us"] = peerTime / iterations * 1e6;
  state.counters["ratio"] = peerTime > 0 ? ourTime / peerTime : 0.0;
  state.counters["mismatches"] = mismatches;
}
BENCHMARK(BM_CrossingVsSampling)->Unit(benchmark::kMillisecond);

}  // namespace
