#pragma once
// The curve object whose shape is a piecewise cubic Bezier curve, held as CurveData
// in local coordinates. Handles {2, i}: control point i for i < n, the origin for
// i = n; joint j owns points 3j - 1, 3j and 3j + 1.

#include <cstdint>

#include "curves/CCurve.h"
#include "curves/CurveBaseState.h"

inline constexpr TypeTag kTagBezier = MakeTag("BEZI");
// Attributes (kind 15).
inline constexpr int32_t kAttrKind = 15;
inline constexpr int32_t kBezierAttrCount = 3585;
inline constexpr int32_t kBezierAttrPoint = 3586;
// The length as text in the current ruler units, kRulerTextSize bytes at most.
inline constexpr int32_t kBezierAttrLength = 3587;
// The scratch curve of handle drawing: degree 3, dimension 3, room for 7 points.
inline constexpr int32_t kBezierScratchBytes = 208;

class CBezier : public CCurve, public CurveBaseState<CBezier> {
 public:
  TypeTag GetTag() const override { return kTagBezier; }
  // One cubic segment, all points at the origin.
  void Init() override { InitBezier(nullptr, 3, 3, 4, 0); }
  void Delete() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  int32_t GetAttributeCode(int32_t argument) const override;
  void Remove() override;
  void AddToBounds(int32_t useMatrix, double* box) override;
  void UpdateBounds() override;
  void GetEditFrame(double* out) const override;
  void GetPoint(const int32_t* part, double* out) override;
  void SetPoint(const int32_t* part, const double* point) override;
  void GetPointOffset(const int32_t* part, double* out) override;
  void SetPointOffset(const int32_t* part, const double* point) override;
  void TransformPoint(const int32_t* part, const double* matrix) override;
  int32_t HitPoint(int32_t hit, int32_t* outPart) override;
  // While open: the handle beside the current handle's joint under the hit, which
  // becomes the current handle (a handle drawn over its joint is reached this way).
  int32_t HitNeighbourPoint(int32_t hit, const int32_t* part, int32_t* outPart) override;
  int32_t HitObject(const int32_t* rect) override;
  // The curve data through the current driver's BezierCurve entry.
  void SetDrawStyle(int32_t flag) override;
  void SelectFirstPoint(const int32_t* part) override;
  void SelectNextPoint(const int32_t* part) override;
  void DrawPointHandle(const int32_t* part) override;
  void DrawPointHandles() override;
  void DrawGeometry() override;
  int32_t SnapModeForHit(int32_t hit) override;
  void TransformGeometry(const double* matrix) override;
  void ApplyDeformation() override;
  int32_t IsSimplifiable() const override { return 0; }
  int32_t GetPointAnchor(const int32_t* part, double* out, int32_t flags) override;

  // ---- Curve operations ----
  void PointAt(double t, double* out) override { BezierPointAt(t, out); }
  void DerivativeAt(double t, int32_t order, int32_t side, double* out) override;
  int32_t SnapToVertex(const int16_t* screen, double* point, double* t, int32_t* index) override;
  MemHandle ToBezierData() override;
  int32_t IsClosed() override;
  void Flatten(double tolerance, FlattenCallback callback, void* user) override;
  void GetNormal(double* out) override;
  void Reverse() override;
  void ShiftOrigin(const double* v) override;
  int32_t NearestToRay(const int16_t* screen, double* point, double* t) override;
  double ClosestPoint(const double* target, double* point, double* t) override;
  int32_t IntersectLine(double* t, const double* direction, const double* linePoint, double* point) override;
  int32_t TangentFromPoint(double* t, const double* from, double* point) override;
  int32_t PerpendicularFoot(double* t, const double* from, double* point) override;
  int32_t IsPlanar() override;
  CCurve* CopyToWorld() override;
  CCurve* SplitAt(double t) override;
  CCurve* TrimBetween(double t0, double t1, double pick) override;
  int32_t IsStraight() override;
  int32_t LiesInPlane(const double* plane) override;
  int32_t InsertControlPoint(double t, int32_t* index) override;
  int32_t GetFrameAt(int32_t flag, double t, int32_t handle, double* p, double* q, double* r) override;
  int32_t DeleteControlPoint(int32_t index) override;
  CCurve* OffsetThroughPoint(const double* point) override;
  double Append(CCurve* other) override;
  int32_t SetStartParam(double t) override;

  // ---- Own operations ----
  // Makes the data handle (zero-filled) only when there is none: 13/3 and none when
  // memory runs out; then sets the header and runs InitCurve.
  void InitBezier(TNode* parent, int32_t dimension, int32_t degree, int32_t count, int32_t rational);
  void BezierPointAt(double t, double* out);
  void MoveHandle(int32_t index, const double* position);
  bool GetPointCount(int32_t* out);
  int32_t GetIndexedPoint(double* out, int32_t index);
  int32_t SetPointCount(const int32_t* count);
  int32_t SetIndexedPoint(const double* source, int32_t index);
  int32_t PointCount();

  // ---- Base shape (a snapshot handle kept by the object's behaviour: dimension and
  // count as 16-bit values, then the points) ----
  void SaveBaseShape(MemHandle* snapshot);
  static void FreeBaseShape(MemHandle* snapshot);
  void RestoreBaseShape(MemHandle snapshot);
  static MemHandle CloneBaseShape(MemHandle snapshot);
  // The behaviour record's part; non-zero on failure (an error pending).
  static int32_t WriteBaseShape(MemHandle snapshot);
  // *out: the snapshot read, or 0 when the record says there is none.
  static int32_t ReadBaseShape(MemHandle* out);

  MemHandle curveData = 0;

 private:
  bool ClosedForEdit();
};

// The permanent scratch curve of handle drawing, made and released with the module.
void BezierModuleInit();
void BezierModuleExit();
MemHandle BezierHandleScratch();

// An undo step of a handle edit: `former` is a copy of the curve's data before the
// edit (DuplicateCurveData); undo and redo exchange it with the curve's data. The
// journal owns it from then on.
void RecordCurveDataUndo(CBezier* curve, MemHandle former);
