#pragma once
// A regular polygon of n sides in a plane of its own: the frame (rows x axis, y axis,
// normal, centre) places the plane; the first corner is the vector from the centre
// to corner 0, and each further corner is the one before turned by 2 pi / n, the way
// the sign of the step sine says. Each side takes 1/n of the parameter. Handles
// {2, i} corner i, {2, n} the origin. Split or trimmed, it becomes a polyline.

#include <cstdint>

#include "curves/CornerShape.h"

inline constexpr TypeTag kTagNgon = MakeTag("NGON");
inline constexpr int32_t kNgonMinSides = 3;
inline constexpr int32_t kNgonMaxSides = 256;
inline constexpr int32_t kNgonAttrSides = 4353;
inline constexpr int32_t kNgonAttrRadius = 4354;
inline constexpr int32_t kNgonAttrCorner = 4355;
// Errors (class 13) of "MakeNgon": too few and too many sides.
inline constexpr int32_t kNgonErrFewSides = 78;
inline constexpr int32_t kNgonErrManySides = 79;

class CPolyLine;

class CNgon : public CCornerShape {
 public:
  TypeTag GetTag() const override { return kTagNgon; }
  void Init() override { InitNgon(nullptr, 5); }
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  int32_t GetAttributeCode(int32_t argument) const override { return argument == kNgonAttrCorner ? sides : -1; }
  void AddToBounds(int32_t useMatrix, double* box) override;
  void GetPoint(const int32_t* part, double* out) override;
  void SetPoint(const int32_t* part, const double* point) override;
  void SetDrawStyle(int32_t flag) override;
  int32_t SnapModeForHit(int32_t hit) override { return hit != -1 && open != 0 ? 0 : 1; }
  int32_t IsDeformable() const override { return 0; }

  // ---- Curve operations ----
  void PointAt(double t, double* out) override;
  void DerivativeAt(double t, int32_t order, int32_t side, double* out) override;
  int32_t NearestToRay(const int16_t* screen, double* point, double* t) override;
  double ClosestPoint(const double* point, double* nearest, double* t) override;
  int32_t IntersectLine(double* t, const double* direction, const double* linePoint, double* point) override;
  int32_t PerpendicularFoot(double* t, const double* point, double* foot) override;
  MemHandle ToBezierData() override;
  CCurve* TrimBetween(double t0, double t1, double t) override;
  int32_t IsClosed() override { return 1; }
  CCurve* CopyToWorld() override { return static_cast<CCurve*>(Clone()); }
  void Flatten(double tolerance, FlattenCallback callback, void* user) override;
  void GetNormal(double* out) override;
  void Reverse() override;
  int32_t GetFrameAt(int32_t flag, double t, int32_t handle, double* x, double* y, double* z) override;
  CCurve* OffsetThroughPoint(const double* point) override;
  CCurve* OffsetByDistance(double d) override;
  int32_t InsertControlPoint(double t, int32_t* index) override;
  CCurve* SplitAt(double t) override;
  int32_t IsStraight() override { return 0; }
  int32_t SetStartParam(double) override { return 0; }

  // ---- Own operations ----
  void InitNgon(TNode* parent, int32_t n);
  double GetRadius() const;
  // Only 3..255 sides are taken; the outline becomes counter-clockwise.
  void SetSides(int32_t n);
  void SetRadius(double r);
  int32_t Sides() const { return sides; }
  void Corner(int32_t index, double* out) const;
  void PointToNgonFrame(const double* p, double* out) const;
  CPolyLine* ToPolyline();

  int32_t reserved = 0;
  int32_t sides = 0;
  double stepCos = 0.0;
  double stepSin = 0.0;
  double first[2] = {0, 0};
  double frame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  void LocalCorner(int32_t index, double* out) const override;

 protected:
  int32_t CornerCount() const override { return sides; }
  // Handles 0..sides-1 on the corners, the origin sides; the handle operations take
  // one number more.
  int32_t OriginHandle() const override { return sides; }
  int32_t LastHandle() const override { return sides + 1; }
  double OriginSnapParam() const override { return 2.0; }
  double* ShapeFrame() override { return frame; }

 private:
  void PlanePointToWorld(double x, double y, double* out);
};

// "MakeNgon" and its constants.
void BindPolygonWords();
void UnbindPolygonWords();
