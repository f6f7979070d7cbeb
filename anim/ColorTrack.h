#pragma once
// A track of a colour: four reals a value, otherwise a plain track.

#include "anim/Track.h"

class ColorTrack : public Track {
 public:
  ColorTrack() = default;
  ColorTrack(const ColorTrack& source) = default;
  TypeTag GetTag() const override;
  int32_t ValueDimension() const override;
  int32_t NameStringId() const override;
};
