#pragma once
// NURBS curves as importers deliver them: a transient Bezier object whose data
// handle holds the CurveData header, n control points of k reals and then n + d + 1
// clamped knots. The importer gives it chord-length knots, converts it span by span
// into Bezier points and makes a Bezier curve of those; the NURBS object is never
// stored.

#include <cstdint>

#include "curves/CBezier.h"

inline constexpr TypeTag kTagNurbs = MakeTag("NURB");

class CNurbs : public CBezier {
 public:
  TypeTag GetTag() const override { return kTagNurbs; }
  // Object properties only: the Bezier attributes are not the NURBS curve's.
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override {
    return GetObjProperty(key, out, qualifier);
  }
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override {
    return SetObjProperty(key, value, qualifier);
  }

  // The data handle sized for n points of k reals and their knots (13/3 and no data
  // when memory runs out); with a parent the object joins it.
  void InitNurbsData(TNode* parent, int32_t dimension, int32_t degree, int32_t count, int32_t rational);
  // (n - d) d + 1 Bezier points of k reals for the whole curve; false (13/1 for a
  // degree other than 2 and 3) with nothing written.
  bool ConvertToBezier(double* out);
  // The knots stored after the control points.
  double* Knots();
};

// The n + d + 1 knots of a clamped curve from the chord lengths of its control
// points (stride reals apart).
void ChordLengthKnots(const double* points, int32_t stride, int32_t degree, int32_t dimension, int32_t count,
                      int32_t rational, double* knots);
// The Bezier curve data of a NURBS record (degree 2 or 3, n points, knots after
// them), chord-length knots given to it first when asked; a new handle or 0.
MemHandle NurbsToBezierData(const CurveData& nurbs, bool chordKnots);
