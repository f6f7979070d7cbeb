#pragma once
// Tracks of whole numbers (counts, choices, switches): the value jumps at each key
// and holds until the next one, with no curve between keys, no eases and no timing.
// Values go in and out as longs (int32_t in the value buffer) and are kept as reals
// holding whole numbers, one point per key on a curve of degree 1. A BoolTrack
// keeps only 0 and 1.

#include "anim/Track.h"

class StepTrack : public Track {
 public:
  StepTrack() = default;
  StepTrack(const StepTrack& source) = default;
  TypeTag GetTag() const override;
  int32_t ValueDimension() const override;
  int32_t HasEaseTiming() const override;
  int32_t NameStringId() const override;
  // Held values have no handles to shape.
  int32_t MakeSelectionLinear() override { return 0; }
  int32_t MakeSelectionSmooth() override { return 0; }

  // The long of the key at the index (the buffer holds an int32_t).
  int32_t ReadKeyValue(int32_t index, double* out) const override;
  void SetKeyValue(int32_t index, const double* value) override;
  int32_t ReadStepValue(int32_t index, int32_t* out) const;
  virtual void SetStepValue(int32_t index, int32_t value);
  // The key at or before the time (the first before the keys): a long.
  int32_t ValueAtTime(double time, double* out) override;
  // The value is a long.
  int32_t AddKey(double time, const double* value) override;
  int32_t AddStepKey(double time, int32_t value);
  int32_t DeleteKey(int32_t index) override;

  int32_t Write(int32_t clipboard) override;
  int32_t Read(int32_t version) override;

  // Each repetition repeats the values after the first unchanged.
  bool MakeRepeatedCurve(int32_t repetitions, TrackCurve* out) const override;

 protected:
  bool ValueCurveFits() const override;
};

class BoolTrack : public StepTrack {
 public:
  BoolTrack() = default;
  BoolTrack(const BoolTrack& source) = default;
  TypeTag GetTag() const override;
  int32_t NameStringId() const override;
  void SetStepValue(int32_t index, int32_t value) override;
};
