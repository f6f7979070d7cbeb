/*
 * Moves a point along a path of joined cubic Bezier segments, one between each two neighbouring
 * keys. NormalizeKeyTimes fills keyParams with one value per key, either cumulative lengths or
 * joint parameters. PathValue takes a position on that scale, has TimeToPathParam turn it into a
 * path parameter from 0 to 1, and evaluates the segment found there. The table behind that step is
 * built on first need and must be released whenever the curve or keyParams change.
 */
#include "anim/CoordTrack.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "anim/CGTimeBase.h"
#include "curves/ArcLength.h"
#include "curves/CurveData.h"
#include "platform/korvath/Numbers.h"

namespace {

// The value curve laid out as curve data, for the curve algorithms.
std::vector<double> CurveBlock(const TrackCurve& curve, CurveData* rec) {
  // The record points into this block, so the caller must keep the returned vector alive as long
  // as it uses the record.
  std::vector<double> block(kCurveHeaderSize / sizeof(double) + curve.points.size() + 2, 0.0);
  *rec = CurveData(block.data());
  rec->SetDegree(curve.degree);
  rec->SetCount(curve.Count());
  rec->SetDimension(curve.dimension);
  if (!curve.points.empty()) std::memcpy(rec->Points(), curve.points.data(), curve.points.size() * sizeof(double));
  return block;
}

}  // namespace

TypeTag CoordTrack::GetTag() const { return kTagCoordTrack; }
int32_t CoordTrack::ValueDimension() const { return 3; }
int32_t CoordTrack::NameStringId() const { return 305; }

void CoordTrack::InitTrack(int32_t kind, int32_t id, int32_t point) {
  Track::InitTrack(kind, id, point);
  // With this flag NormalizeKeyTimes measures the keys by distance along the path instead of by
  // joint parameters.
  trackFlags |= kTrackArcLengthTiming;
}

void CoordTrack::NormalizeKeyTimes() {
  // The table depends on the lengths.
  ReleasePathTables();
  // Neighbouring segments share an end point, so n keys need 3n - 2 points: 3 keys need 7. With
  // fewer, each key gets 0.
  if (keyCount < 2 || value.Count() < 3 * keyCount - 2) {
    if (keyCount > 0) keyParams.assign(static_cast<size_t>(keyCount), 0.0);
    return;
  }
  CurveData rec;
  std::vector<double> block = CurveBlock(value, &rec);
  const int32_t segments = keyCount - 1;
  // Both calls write through a raw pointer, so keyParams must already have its full size here.
  if ((trackFlags & kTrackArcLengthTiming) != 0) {
    CumulativeSegmentLengths(rec, rec.Points(), segments, keyParams.data());
  } else {
    ComputeJointParams(rec, rec.Points(), segments, keyParams.data());
  }
}

// Returns 0 and leaves the output untouched when there is no key or the curve has too few points.
// A single key or a curve that isn't cubic yields the first point.
int32_t CoordTrack::PathValue(double u, double* out) {
  const int32_t dim = value.dimension;
  if (keyCount < 1 || value.Count() < 3 * keyCount - 2) return 0;
  if (keyCount < 2 || value.degree != 3) {
    std::memcpy(out, value.Point(0), sizeof(double) * static_cast<size_t>(dim));
    return 1;
  }
  const int32_t segments = keyCount - 1;
  const double global = TimeToPathParam(u) * segments;
  // With 3 keys a path parameter of 0.75 becomes 1.5: segment 1, halfway, starting at point 3. The
  // clamp keeps the path's end, 2.0, in segment 1 with a local parameter of 1.
  const int32_t s = std::clamp(static_cast<int32_t>(global), 0, segments - 1);
  EvalBezierSegment(value.Point(3 * s), 3, dim, std::clamp(global - s, 0.0, 1.0), out);
  return 1;
}

int32_t CoordTrack::SamplesForSegment(int32_t s, int32_t count, const double* lengths) const {
  const double span = lastKeyTime - firstKeyTime;
  if (!(span > 0.0) || s < 0 || s >= count) return 0;
  const double total = lengths[count];
  // A path of no length shares its time out evenly.
  const double share = total > 0.0 ? (lengths[s + 1] - lengths[s]) / total : 1.0 / count;
  const CGTimeBase* base = CurrentTimeBase();
  const double fps = base != nullptr ? base->GetFPS() : 30.0;
  // The segment's share of the frames, rounded: at 30 fps, a quarter of the path over 4 s gets 30
  // samples.
  const double samples = fps * share * span + 0.5;
  if (!(samples >= 1.0)) return 1;
  // More samples than the key limit's frames would only cost memory.
  return static_cast<int32_t>(std::min(samples, 1e6));
}

// Lists path parameters at equal length steps, with the entries of segment s running from
// pathSegmentIndex[s] to pathSegmentIndex[s + 1], both included. Two segments of 2 samples each
// give five entries, 0 and 1 at the ends and 0.5 in the middle, and the indexes 0, 2, 4. If the
// curve isn't a 3D cubic with enough points, the table stays empty.
void CoordTrack::BuildPathParamTable() {
  const int32_t n = keyCount - 1;
  pathParams.clear();
  pathSegmentIndex.clear();
  pathRangeStart = 0;
  pathRangeLength = 0;
  if (n < 1 || value.degree != 3 || value.dimension != 3 || value.Count() < 3 * n + 1 ||
      static_cast<int32_t>(keyParams.size()) < keyCount)
    return;
  const double* lengths = keyParams.data();
  pathSegmentIndex.assign(static_cast<size_t>(n) + 1, 0);
  pathParams.assign(1, 0.0);
  for (int32_t s = 0; s < n; ++s) {
    const int32_t m = SamplesForSegment(s, n, lengths);
    const double step = m > 0 ? (lengths[s + 1] - lengths[s]) / m : 0.0;
    double t = 0.0;
    // The segment as four points laid out as curve data, for the length search.
    double block[kCurveHeaderSize / sizeof(double) + 12 + 2] = {};
    CurveData rec(block);
    rec.SetDegree(3);
    rec.SetCount(4);
    rec.SetDimension(3);
    for (int32_t j = 0; j < m - 1; ++j) {
      // The part of the segment after t, then the parameter a length step along it.
      const double* whole = value.Point(3 * s);
      double rest[12];
      if (j == 0) {
        std::memcpy(rest, whole, sizeof rest);
      } else {
        // De Casteljau's subdivision at t: the point on the curve, b[1], a[2] and the old end
        // point are the control points of the remaining part.
        double a[3][3], b[2][3];
        for (int32_t i = 0; i < 3; ++i) {
          for (int32_t k = 0; k < 3; ++k) a[k][i] = whole[3 * k + i] + (whole[3 * k + 3 + i] - whole[3 * k + i]) * t;
          for (int32_t k = 0; k < 2; ++k) b[k][i] = a[k][i] + (a[k + 1][i] - a[k][i]) * t;
          rest[i] = b[0][i] + (b[1][i] - b[0][i]) * t;
          rest[3 + i] = b[1][i];
          rest[6 + i] = a[2][i];
          rest[9 + i] = whole[9 + i];
        }
      }
      std::memcpy(rec.Points(), rest, sizeof rest);
      const double w = SegmentParamAtLength(rec, rec.Points(), step);
      // The found parameter runs over the remaining part only and is mapped back to the whole
      // segment: t = 0.5 and w = 0.5 give 0.75.
      t = t + (1.0 - t) * w;
      pathParams.push_back((s + t) / n);
    }
    // The segment's end is stored directly and not searched for, so search errors can't shift the
    // joint.
    if (m > 0) pathParams.push_back(static_cast<double>(s + 1) / n);
    pathSegmentIndex[static_cast<size_t>(s) + 1] = static_cast<int32_t>(pathParams.size()) - 1;
  }
  pathRangeLength = n;
}

double CoordTrack::TimeToPathParam(double u) {
  const int32_t c = keyCount - 1;
  if (c < 1 || !value.present || static_cast<int32_t>(keyParams.size()) < keyCount) return 0.0;
  const double* lengths = keyParams.data();
  if (FpRCmp(u, lengths[c]) > 0) return 1.0;
  int32_t b = 0;
  // The end of the path belongs to the last segment, as no interval starts there.
  if (FpRCmp(u, lengths[c]) == 0) {
    b = c - 1;
  } else {
    b = std::clamp(FindParamInterval(u, lengths, c), 0, c - 1);
  }
  const double span = lengths[b + 1] - lengths[b];
  // A segment of no length counts as its start, which avoids a division by zero.
  const double g = FpRSign(span) > 0 ? (u - lengths[b]) / span : 0.0;
  // Positions on a key are answered exactly and need no table.
  if (FpSign(g) == 0) return static_cast<double>(b) / c;
  if (FpCmp(g, 1.0) == 0) return static_cast<double>(b + 1) / c;
  if (pathParams.empty() || b < pathRangeStart || b >= pathRangeStart + pathRangeLength) BuildPathParamTable();
  // Without a usable table the position falls back to the key at the segment's start.
  if (pathParams.empty() || b >= static_cast<int32_t>(pathSegmentIndex.size()) - 1) return static_cast<double>(b) / c;
  const int32_t l = pathSegmentIndex[static_cast<size_t>(b)];
  const int32_t h = pathSegmentIndex[static_cast<size_t>(b) + 1];
  if (l == h) return pathParams[static_cast<size_t>(l)];
  const double o = 1.0 / (h - l);
  // With 4 steps and g = 0.6, k is 2 and the result lies 0.4 of the way from entry 2 to entry 3.
  // The small offset puts a g that falls on an entry at the end of the step before it, which
  // yields the same value; the clamp covers the first entry.
  const int32_t k = std::clamp(static_cast<int32_t>((g - 1e-8) / o), 0, h - l - 1);
  const double lo = pathParams[static_cast<size_t>(l + k)];
  const double hi = pathParams[static_cast<size_t>(l + k + 1)];
  return lo + (hi - lo) * (g - o * k) / o;
}

// An empty table makes the next TimeToPathParam that needs it build a new one.
void CoordTrack::ReleasePathTables() {
  pathParams.clear();
  pathSegmentIndex.clear();
  pathRangeStart = 0;
  pathRangeLength = 0;
}
