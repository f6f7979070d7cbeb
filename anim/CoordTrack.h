#pragma once
// A track of a position: three reals a value. Its keys are placed along the path by
// arc length, so with arc-length timing on (the default) the object travels its
// path at the speed the timing gives, however the handles are spaced.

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

 protected:
  int32_t PathValue(double u, double* out) override;
};
