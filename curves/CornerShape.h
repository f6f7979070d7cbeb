#pragma once
// What the rectangle and the regular polygon share: a closed outline through corners
// placed by a frame of their own, handles {2, 0..} on the corners and one more, after
// them, on the origin. The shapes differ in how many corners they have, where the
// corners lie and how far their handle numbers reach.

#include <cstdint>

#include "curves/CCurve.h"

class CCornerShape : public CCurve {
 public:
  void GetEditFrame(double* out) const override;
  void TransformPoint(const int32_t* part, const double* matrix) override;
  int32_t SnapToVertex(const int16_t* screen, double* point, double* t, int32_t* index) override;
  int32_t HitPoint(int32_t hit, int32_t* outPart) override;
  int32_t HitObject(const int32_t* rect) override;
  void SelectFirstPoint(const int32_t* part) override;
  void SelectNextPoint(const int32_t* part) override;
  void DrawPointHandle(const int32_t* part) override;
  void DrawPointHandles() override;
  void DrawGeometry() override;
  void TransformGeometry(const double* matrix) override;

  // Corner i through the shape's frame (local coordinates); i = CornerCount() closes
  // the outline on corner 0.
  virtual void LocalCorner(int32_t index, double* out) const = 0;

 protected:
  virtual int32_t CornerCount() const = 0;
  // The origin's handle number, the last handle number the handle operations take,
  // and the parameter a snap to the origin answers.
  virtual int32_t OriginHandle() const = 0;
  virtual int32_t LastHandle() const = 0;
  virtual double OriginSnapParam() const = 0;
  virtual double* ShapeFrame() = 0;
  // The whole shape moved so that its origin comes to the point (local coordinates of
  // the parent, as handle moves give it).
  void MoveOriginTo(const double* point);
};
