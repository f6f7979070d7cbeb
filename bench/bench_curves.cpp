// Curve flattening and arc length on a long curve, and flattening against a plain
// recursive de Casteljau subdivision to the same tolerance.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "curves/ArcLength.h"
#include "curves/CurveData.h"
#include "curves/CurveEdit.h"
#include "curves/CurveFlatten.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"

namespace {

constexpr int32_t kSegments = 1000;
constexpr double kTolerance = 0.01;

// A smooth wavy curve of kSegments cubic segments through points on a spiral.
class LongCurve {
 public:
  LongCurve() {
    MemInit();
    ErrInit();
    InitFpoint();
    std::vector<double> pts;
    for (int32_t i = 0; i <= kSegments; ++i) {
      const double a = i * 0.35;
      const double r = 10.0 + 0.02 * i;
      pts.insert(pts.end(), {r * std::cos(a), r * std::sin(a), 2.0 * std::sin(a * 0.3)});
    }
    handle_ = BezierThroughPoints(pts.data(), kSegments + 1, 3, 0, nullptr, 0, false);
    rec_ = CurveData(MemHandleLock(handle_));
  }
  ~LongCurve() {
    MemHandleUnlock(handle_);
    ReleaseCurveData(handle_);
    MemQuit();
    ErrQuit();
  }
  const CurveData& Rec() const { return rec_; }

 private:
  MemHandle handle_ = 0;
  CurveData rec_;
};

LongCurve& Curve() {
  static LongCurve curve;
  return curve;
}

struct Sink {
  int64_t count = 0;
  double sum = 0.0;
};

void Collect(const double* point, const double* param, void* user) {
  auto& s = *static_cast<Sink*>(user);
  ++s.count;
  s.sum += point[0] + *param;
}

void BM_FlattenCurve(benchmark::State& state) {
  const CurveData& rec = Curve().Rec();
  Sink sink;
  for (auto _ : state) {
    FlattenCurve(rec, kTolerance, Collect, &sink);
    benchmark::DoNotOptimize(sink.sum);
  }
  state.counters["segments/s"] = benchmark::Counter(kSegments, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["points"] = static_cast<double>(sink.count) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FlattenCurve);

// The plain way: halves in fresh vectors, flat when both inner control points lie
// within the tolerance of the chord (true distances).
using Point = std::array<double, 3>;

double DistanceToChord(const Point& p, const Point& a, const Point& b) {
  Point ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, ap{p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  const double len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  if (len2 == 0.0) return std::sqrt(ap[0] * ap[0] + ap[1] * ap[1] + ap[2] * ap[2]);
  const Point c{ap[1] * ab[2] - ap[2] * ab[1], ap[2] * ab[0] - ap[0] * ab[2], ap[0] * ab[1] - ap[1] * ab[0]};
  return std::sqrt((c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / len2);
}

void PlainFlatten(const std::vector<Point>& q, std::vector<Point>& out, int32_t depth) {
  if (depth >= kMaxFlattenDepth ||
      (DistanceToChord(q[1], q[0], q[3]) <= kTolerance && DistanceToChord(q[2], q[0], q[3]) <= kTolerance)) {
    out.push_back(q[3]);
    return;
  }
  auto mid = [](const Point& a, const Point& b) {
    return Point{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
  };
  const Point a = mid(q[0], q[1]), b = mid(q[1], q[2]), c = mid(q[2], q[3]);
  const Point d = mid(a, b), e = mid(b, c), m = mid(d, e);
  PlainFlatten(std::vector<Point>{q[0], a, d, m}, out, depth + 1);
  PlainFlatten(std::vector<Point>{m, e, c, q[3]}, out, depth + 1);
}

void BM_PlainRecursiveSubdivision(benchmark::State& state) {
  const CurveData& rec = Curve().Rec();
  size_t points = 0;
  for (auto _ : state) {
    std::vector<Point> out;
    out.push_back({rec.Point(0)[0], rec.Point(0)[1], rec.Point(0)[2]});
    for (int32_t i = 0; i < kSegments; ++i) {
      const double* p = rec.SegmentPoints(i);
      PlainFlatten({Point{p[0], p[1], p[2]}, Point{p[3], p[4], p[5]}, Point{p[6], p[7], p[8]},
                    Point{p[9], p[10], p[11]}},
                   out, 0);
    }
    points = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["segments/s"] = benchmark::Counter(kSegments, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_PlainRecursiveSubdivision);

void BM_CurveDataLength(benchmark::State& state) {
  const CurveData& rec = Curve().Rec();
  for (auto _ : state) benchmark::DoNotOptimize(CurveDataLength(rec));
  state.counters["segments/s"] = benchmark::Counter(kSegments, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CurveDataLength);

}  // namespace
