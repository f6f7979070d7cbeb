#pragma once
// One contribution to an implicit surface's field: a profile (a point object, an open
// curve, or the planar region a closed curve bounds) whose Gaussian of the distance
// from a point is summed by the owning surface. The source keeps the profile's
// pieces (cubic spans split where they turn), and for a region the crossings of
// its scan lines, which answer whether a point's projection lies inside.

#include <cstdint>
#include <vector>

#include "core/CObject.h"
#include "curves/CCurve.h"

class CGObj;

// What a source asks of the surface that owns it.
class ImplicitSourceOwner {
 public:
  virtual ~ImplicitSourceOwner() = default;
  virtual double SourceThreshold() const = 0;
  // The cell size the region scan lines are spaced by (half of it).
  virtual double SourceCellSize() = 0;
  // A world vector in the owner's local space (its scale decides distances).
  virtual void WorldVectorToOwner(const double* v, double* out) = 0;
};

// Source flags.
inline constexpr int32_t kSourceRefreshBounds = 0x1;
inline constexpr int32_t kSourcePointKind = 0x2;
inline constexpr int32_t kSourceCurveKind = 0x4;
inline constexpr int32_t kSourceEnabled = kSourceFlag8;
inline constexpr int32_t kSourceMark = kSourceFlag10;
inline constexpr int32_t kSourceHollow = kSourceOpen;

// A span of the profile between turning points: the three control points after its
// start; flag 1 a corner at its end, 2 part of a straight span.
struct ProfilePiece {
  double p[3][3];
  int32_t flags;
};

class ImplicitFieldSource : public CObject {
 public:
  void Delete() override;
  // A copy without its pieces and scan lines and outside any list.
  CObject* Clone() const override;

  void SetupSource(ImplicitSourceOwner* owner, CGObj* profile, double level, double radius, double blend,
                   int16_t sign);
  void PrepareSource();
  double SourceFieldValue(const double* world, double* gradient);
  double NearestProfilePoint(const double* point, double* nearest) const;
  double ThresholdDistanceSq() const;
  void GetProfileBounds(double* box);
  void UpdateSourceBounds();
  void SetFalloff(double level, double radius, double blend);
  // The stream record: radius, blend, falloff, peak, minDistSq, influence (reals),
  // the profile's reference id and the flags (longs). 0 when it went through.
  int32_t ReadSource();
  int32_t WriteSource(uint32_t profileRef) const;
  // The profile's point at parameter t (0..1 over the whole profile), world space.
  bool ProfilePointAt(double t, double* out) const;
  // Whether a region point (plane coordinates) lies inside the profile.
  bool InsideRegion(double x, double y) const;

  double Peak() const { return record.value; }
  int32_t Sign() const { return record.sign; }
  int32_t Flags() const { return record.flags; }

  double yMin = 0.0, yMax = 0.0;
  double radius = 0.0;
  double blend = 0.0;
  double falloff = 0.0;
  double planeFrame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double minDistSq = 1e30;
  double influence = 0.0;
  double bounds[6] = {0, 0, 0, 0, 0, 0};
  double rowTop = 0.0, rowBottom = 0.0;
  double startPoint[3] = {0, 0, 0};
  CGObj* profile = nullptr;
  // flags, sign and peak, as the profile's source keys read and write them.
  ImplicitSourceRecord record = {0, 1, 0.0};
  int32_t rowCount = 0;
  int32_t firstRow = -1, lastRow = -1;
  // The crossings of each scan line, ascending x; empty before PrepareSource.
  std::vector<std::vector<double>> rows;
  std::vector<ProfilePiece> pieces;
  bool prepared = false;
  // The reference id read from a stream, matched by the owner's ResolveRefs.
  uint32_t profileRef = 0;
  ImplicitSourceOwner* owner = nullptr;
  ImplicitFieldSource* next = nullptr;

 private:
  // The profile's control points in world space as cubic spans (3 n + 1 points, or 1
  // for a point); false without data.
  bool ProfileSpans(std::vector<double>* points, bool* closed) const;
  void BuildPieces(const std::vector<double>& spans, int32_t dimension, bool closed);
  void BuildScanLines();
  // The point at parameter 0 in world space.
  void ProfileStart(double* out) const;
};
