#include "anim/CoordTrack.h"

#include <cstring>
#include <vector>

#include "curves/ArcLength.h"
#include "curves/CurveData.h"

namespace {

// The value curve laid out as curve data, for the curve algorithms.
std::vector<double> CurveBlock(const TrackCurve& curve, CurveData* rec) {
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
  trackFlags |= kTrackArcLengthTiming;
}

void CoordTrack::NormalizeKeyTimes() {
  if (keyCount < 2 || value.Count() < 3 * keyCount - 2) {
    if (keyCount > 0) keyParams.assign(static_cast<size_t>(keyCount), 0.0);
    return;
  }
  CurveData rec;
  std::vector<double> block = CurveBlock(value, &rec);
  const int32_t segments = keyCount - 1;
  if ((trackFlags & kTrackArcLengthTiming) != 0) {
    CumulativeSegmentLengths(rec, rec.Points(), segments, keyParams.data());
  } else {
    ComputeJointParams(rec, rec.Points(), segments, keyParams.data());
  }
}

int32_t CoordTrack::PathValue(double u, double* out) {
  const int32_t dim = value.dimension;
  if (keyCount < 1 || value.Count() < 3 * keyCount - 2) return 0;
  int32_t index = 0;
  double fraction = 0.0;
  const int32_t code = FindKeyInterval(u, keyParams.data(), keyCount, &index, &fraction);
  if (code == kBetweenKeys && index + 1 < keyCount) {
    CurveData rec;
    std::vector<double> block = CurveBlock(value, &rec);
    const double local = SegmentParamAtLength(rec, rec.SegmentPoints(index), u - keyParams[static_cast<size_t>(index)]);
    EvalBezierSegment(value.Point(3 * index), 3, dim, local, out);
    return 1;
  }
  if (code == kBeforeKeys) index = 0;
  std::memcpy(out, value.Point(3 * index), sizeof(double) * static_cast<size_t>(dim));
  return 1;
}
