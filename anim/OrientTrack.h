#pragma once
// A track of a rotation. Keys come in and values go out as three Euler angles in
// degrees (axes x, y, z); the track keeps unit quaternions and runs a quaternion
// spline through them, so a turn between keys takes the shorter arc and passes
// smoothly through each key. Two keys make one arc on the sphere; from three keys
// on the curve is a cubic with joints at points 3k. The key parameters are the
// rotation lengths along the spline.

#include "anim/Track.h"

class OrientTrack : public Track {
 public:
  OrientTrack() = default;
  OrientTrack(const OrientTrack& source) = default;
  TypeTag GetTag() const override;
  int32_t ValueDimension() const override;
  int32_t NameStringId() const override;
  // Three Euler angles in degrees.
  int32_t ValueAtTime(double time, double* out) override;
  // Three Euler angles in degrees.
  int32_t AddKey(double time, const double* angles) override;
  // A quaternion as it is (the paste of keys takes them so).
  int32_t AddQuatKey(double time, const double* q);
  void NormalizeKeyTimes() override;
  // Two keys: still when their rotations are equal.
  int32_t IsSegmentStill(int32_t s) const override;
  // Straight when the inner controls are the arc's thirds; two keys answer 0.
  int32_t ClassifySegment(int32_t s) const override;
  // The rotations repeat (they do not add up); the signs follow each other.
  bool MakeRepeatedCurve(int32_t repetitions, TrackCurve* out) const override;

 protected:
  void AddSecondKeyPoint(const double* q, bool before) override;
  bool MoveKeyPoint(int32_t index, const double* q) override;
  void AppendKeyPoint(const double* q) override;
  void PrependKeyPoint(const double* q) override;
  void SplitAndSetKeyPoint(int32_t segment, double fraction, const double* q) override;
  bool ValueCurveFits() const override;
  // Arcs at the thirds of each arc; Shoemake's controls.
  void ShapeLinear(int32_t f, int32_t l) override;
  void ShapeSmooth(int32_t f, int32_t l) override;
  bool ShapeKeepsCorners() const override { return false; }
  void SplitValueSegment(const double* segment, int32_t degree, double f, double* left,
                         double* right) const override;

 private:
  // Turns a two-point curve of joints a, b, c into the cubic through all three.
  void MakeThreeKeyCubic(const double* a, const double* b, const double* c);
};

// Euler angles in degrees (axes x, y, z) to a unit quaternion and back.
void EulerDegreesToQuat(const double* angles, double* q);
void QuatToEulerDegrees(const double* q, double* angles);
