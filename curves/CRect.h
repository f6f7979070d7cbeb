#pragma once
// An axis-aligned rectangle in a plane of its own: the frame (rows x axis, y axis,
// normal, centre; local coordinates) places the rectangle plane, and the edges x0,
// y0 (upper), x1, y1 (lower) bound it there. Corners 0 (x0, y0), 1 (x1, y0),
// 2 (x1, y1), 3 (x0, y1), 4 = 0; a reversed rectangle (flag 0x100) runs 0, 3, 2, 1.
// Each side takes a quarter of the parameter. Handles {2, 0..4} corners, {2, 5} the
// origin. Split or trimmed, it becomes a polyline.

#include <cstdint>

#include "curves/CornerShape.h"

inline constexpr TypeTag kTagRect = MakeTag("RECT");
inline constexpr int32_t kRectReversed = 0x100;
inline constexpr int32_t kRectAttrX0 = 5377;
inline constexpr int32_t kRectAttrY0 = 5378;
inline constexpr int32_t kRectAttrX1 = 5379;
inline constexpr int32_t kRectAttrY1 = 5380;
inline constexpr int32_t kRectAttrCorner = 5381;
inline constexpr int32_t kRectAttrWidth = 5382;
inline constexpr int32_t kRectAttrHeight = 5383;
// Documents up to this version hold no frame.
inline constexpr int32_t kRectFrameVersion = 0x800;

class CRectangle : public CCornerShape {
 public:
  TypeTag GetTag() const override { return kTagRect; }
  void Init() override { InitRect(nullptr, 1.0, 1.0, nullptr, nullptr, nullptr); }
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  int32_t GetAttributeCode(int32_t argument) const override { return argument == kRectAttrCorner ? 4 : -1; }
  void AddToBounds(int32_t useMatrix, double* box) override;
  void UpdateBounds() override;
  void GetPoint(const int32_t* part, double* out) override;
  void SetPoint(const int32_t* part, const double* point) override;
  void SetDrawStyle(int32_t flag) override;
  int32_t SnapModeForHit(int32_t hit) override { return hit != -1 && open != 0 ? 0 : 1; }
  void ApplyDeformation() override;
  int32_t IsDeformable() const override { return 0; }

  // ---- Curve operations ----
  void PointAt(double t, double* out) override;
  void DerivativeAt(double t, int32_t order, int32_t side, double* out) override;
  int32_t NearestToRay(const int16_t* screen, double* point, double* t) override;
  double ClosestPoint(const double* point, double* nearest, double* t) override;
  int32_t PerpendicularFoot(double* t, const double* point, double* foot) override;
  MemHandle ToBezierData() override;
  CCurve* TrimBetween(double t0, double t1, double t) override;
  int32_t IsClosed() override { return 1; }
  CCurve* CopyToWorld() override { return static_cast<CCurve*>(Clone()); }
  void Flatten(double tolerance, FlattenCallback callback, void* user) override;
  void GetNormal(double* out) override;
  void Reverse() override;
  void ShiftOrigin(const double*) override {}
  int32_t GetFrameAt(int32_t flag, double t, int32_t handle, double* x, double* y, double* z) override;
  CCurve* OffsetThroughPoint(const double* point) override;
  CCurve* OffsetByDistance(double d) override;
  int32_t InsertControlPoint(double t, int32_t* index) override;
  CCurve* SplitAt(double t) override;
  int32_t IsStraight() override { return 0; }
  int32_t SetStartParam(double) override { return 0; }

  // ---- Own operations ----
  void InitRect(TNode* parent, double w, double h, const double* centre, const double* xAxis, const double* yAxis);
  void PointToRectFrame(const double* p, double* out) const;
  void VectorToRectFrame(const double* v, double* out) const;
  static int32_t PointAttrCount() { return 4; }
  // Corner i in the rectangle plane, or with toWorld through the frame to world.
  void RectCorner(int32_t index, int32_t toWorld, double* out);
  // Corner i through the frame (local coordinates).
  void LocalCorner(int32_t index, double* out) const override;

  double frame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double x0 = -0.5, y0 = 0.5, x1 = 0.5, y1 = -0.5;

 // A polyline of the five corners under the parent (none: detached), with this local
  // matrix.
  CCurve* AsPolyline(TNode* parent);

 protected:
  int32_t CornerCount() const override { return 4; }
  // Handles 0..4 (4 is corner 0 again) and the origin 5.
  int32_t OriginHandle() const override { return 5; }
  int32_t LastHandle() const override { return 5; }
  double OriginSnapParam() const override { return 1.0; }
  double* ShapeFrame() override { return frame; }

 private:
  void PlaneCorner(int32_t index, double* out) const;
  void SetCornerByAttribute(int32_t index, const double* p);
};

// "MakeRectangle", "MakeSquare", "RectDimen" and "ComputeCube" for the tools.
void BindRectangleWords();
void UnbindRectangleWords();
