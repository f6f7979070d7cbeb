#pragma once
// A track of a position: three reals a value. Its keys are placed along the path by
// arc length, so with arc-length timing on (the default) the object travels its
// path at the speed the timing gives, however the handles are spaced.

#include <cstdint>
#include <vector>

#include "anim/Track.h"

class CoordTrack : public Track {
 public:
  CoordTrack() = default;
  CoordTrack(const CoordTrack& source) = default;
  TypeTag GetTag() const override;
  int32_t ValueDimension() const override;
  int32_t NameStringId() const override;
  // Sets arc-length timing.
  void InitTrack(int32_t kind, int32_t id, int32_t point) override;
  // Key parameters: cumulative path lengths with arc-length timing, else the C1
  // joint parameters of the path.
  void NormalizeKeyTimes() override;

  // ---- Path timing ----
  // About one sample per frame of the time spent on segment s of count (its share
  // of the path length L); 0 when the keys span no time.
  int32_t SamplesForSegment(int32_t s, int32_t count, const double* lengths) const;
  // The table of the curve's global parameter at equal length steps of each
  // segment, and each segment's first sample.
  void BuildPathParamTable();
  // The global parameter (0..1) of the value curve at path length u, read off the
  // table (built when missing) linearly between its samples.
  double TimeToPathParam(double u);
  // Releases the table; it is built again when next needed.
  void ReleasePathTables();

  std::vector<double> pathParams;
  std::vector<int32_t> pathSegmentIndex;
  int32_t pathRangeStart = 0;
  int32_t pathRangeLength = 0;

 protected:
  int32_t PathValue(double u, double* out) override;
};
