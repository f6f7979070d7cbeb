#pragma once
// A construction point: a curve of one point, whose every parameter is 0. Its world
// position is the translation of its frame; the local point is (0, 0, 0) as made.
// Never open for point editing.

#include <cstdint>

#include "curves/CCurve.h"

inline constexpr TypeTag kTagPoints = MakeTag("PNTS");
inline constexpr int32_t kPointAttrPosition = 4609;
// Documents before this hold only the object record ahead of the point.
inline constexpr int32_t kPointCurveRecordFrom = 0x2023;

class CPoints : public CCurve {
 public:
  TypeTag GetTag() const override { return kTagPoints; }
  void Init() override { InitPoint(nullptr, nullptr); }
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  int32_t IsShown() const override { return 1; }
  void SetObjOpen(int32_t) override;
  void AddToBounds(int32_t useMatrix, double* box) override;
  void UpdateBounds() override;
  void GetEditFrame(double* out) const override;
  void GetPoint(const int32_t* part, double* out) override;
  // Answers 0 in practice: a point object is never open for point editing.
  int32_t HitObject(const int32_t* rect) override;
  void SetPoint(const int32_t* part, const double* point) override;
  void DrawPointHandle(const int32_t* part) override;
  void DrawPointHandles() override;
  void DrawGeometry() override;
  int32_t SnapModeForHit(int32_t) override { return 1; }
  void TransformGeometry(const double* matrix) override;
  int32_t IsDeformable() const override { return 0; }
  int32_t IsSimplifiable() const override { return 0; }
  int32_t IsEditable() const override { return 0; }

  // ---- Curve operations ----
  void PointAt(double t, double* out) override;
  // A point has no direction of its own: the working plane's horizontal axis and
  // normal stand in.
  void DerivativeAt(double t, int32_t order, int32_t side, double* out) override;
  void GetNormal(double* out) override;
  int32_t NearestToRay(const int16_t* screen, double* point, double* t) override;
  double ClosestPoint(const double* point, double* nearest, double* t) override;
  int32_t SnapToVertex(const int16_t* screen, double* point, double* t, int32_t* index) override;
  CCurve* CopyToWorld() override;
  void Flatten(double tolerance, FlattenCallback callback, void* user) override;
  void Reverse() override {}
  int32_t LiesInPlane(const double* plane) override;

  void InitPoint(TNode* parent, const double* position);
  void GetLocalPoint(double* out) const;
  void SetLocalPoint(const double* p);

  double localPoint[3] = {0, 0, 0};
};

// "MakePoint": a construction point at p (world) under the current model's object
// root, activated and drawn. Null without a current model or memory.
CPoints* MakePointObject(const double* p);
