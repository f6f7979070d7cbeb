#pragma once
// A straight segment between two local points; t runs from 0 at the start to 1 at
// the end. Handles {2, 0} start, {2, 1} end, {2, 2} the origin. Lines made by the
// words have their origin at the start point. A construction line (flag 0x20) is not
// drawn in a final render.

#include <cstdint>

#include "curves/CCurve.h"
#include "curves/CurveBaseState.h"

inline constexpr TypeTag kTagLine = MakeTag("LINE");
inline constexpr int32_t kLineAttrStart = 4097;
inline constexpr int32_t kLineAttrEnd = 4098;
inline constexpr int32_t kLineAttrPoint = 4099;
inline constexpr int32_t kLineAttrLength = 4100;
inline constexpr double kLineMinLength = 0.0001;
// Resource strings of the type names.
inline constexpr int32_t kLineTypeString = 264;
inline constexpr int32_t kConstrLineTypeString = 270;

class CLine : public CCurve, public CurveBaseState<CLine> {
 public:
  TypeTag GetTag() const override { return kTagLine; }
  void Init() override { InitLine(nullptr, nullptr, nullptr); }
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  int32_t GetAttributeCode(int32_t argument) const override { return argument == kLineAttrPoint ? 2 : -1; }
  void GetTypeName(char* buffer) const override;
  void SetObjOpen(int32_t flag) override;
  void AddToBounds(int32_t useMatrix, double* box) override;
  void GetEditFrame(double* out) const override;
  void GetPoint(const int32_t* part, double* out) override;
  void SetPoint(const int32_t* part, const double* point) override;
  void TransformPoint(const int32_t* part, const double* matrix) override;
  int32_t HitPoint(int32_t hit, int32_t* outPart) override;
  int32_t HitObject(const int32_t* rect) override;
  // A path from start to end; a construction line only while the export flag is on.
  void SetDrawStyle(int32_t flag) override;
  void SelectFirstPoint(const int32_t* part) override;
  void SelectNextPoint(const int32_t* part) override;
  void DrawPointHandle(const int32_t* part) override;
  void DrawPointHandles() override;
  void DrawGeometry() override;
  int32_t SnapModeForHit(int32_t hit) override { return hit != -1 && open != 0 ? 0 : 1; }
  void TransformGeometry(const double* matrix) override;
  void ApplyDeformation() override;
  int32_t IsSimplifiable() const override { return 0; }

  // ---- Curve operations ----
  void PointAt(double t, double* out) override;
  void DerivativeAt(double t, int32_t order, int32_t side, double* out) override;
  double ClosestPoint(const double* point, double* nearest, double* t) override;
  int32_t NearestToRay(const int16_t* screen, double* point, double* t) override;
  int32_t IntersectLine(double* t, const double* direction, const double* linePoint, double* point) override;
  // An axis line's handles are dragged along the line (constraint 5) and placed
  // objects take its direction as their x axis.
  int32_t GetFrameAt(int32_t flag, double t, int32_t handle, double* x, double* y, double* z) override;
  int32_t GetDragConstraint(double t, int32_t handle) override;
  int32_t SnapToVertex(const int16_t* screen, double* point, double* t, int32_t* index) override;
  int32_t PerpendicularFoot(double* t, const double* point, double* foot) override;
  MemHandle ToBezierData() override;
  CCurve* TrimBetween(double t0, double t1, double t) override;
  CCurve* CopyToWorld() override;
  void Flatten(double tolerance, FlattenCallback callback, void* user) override;
  void GetNormal(double* out) override;
  void Reverse() override;
  void ShiftOrigin(const double* v) override;
  CCurve* OffsetThroughPoint(const double* point) override;
  CCurve* SplitAt(double t) override;
  int32_t IsStraight() override { return 1; }
  double Append(CCurve* other) override;
  int32_t LiesInPlane(const double* plane) override;

  // ---- Own operations ----
  void InitLine(TNode* parent, const double* start, const double* end);
  int32_t GetStartPoint(double* out) const;
  int32_t GetEndPoint(double* out) const;
  int32_t SetStartPoint(const double* p);
  int32_t SetEndPoint(const double* p);

  // ---- Base shape (a snapshot handle of start and end kept by the behaviour) ----
  void SaveBaseShape(MemHandle* snapshot);
  static void FreeBaseShape(MemHandle* snapshot);
  void RestoreBaseShape(MemHandle snapshot);
  static MemHandle CloneBaseShape(MemHandle snapshot);
  static int32_t WriteBaseShape(MemHandle snapshot);
  static int32_t ReadBaseShape(MemHandle* out);

  double start[3] = {0, 0, 0};
  double end[3] = {0, 0, 0};

 private:
  void WorldEnds(double* a, double* b);
};

// The export-construction flag: construction lines (and later polylines and grids)
// go to output drivers only while it is set. The export reads "ExportConstr" into it.
void SetExportConstruction(int32_t on);
int32_t GetExportConstruction();

// "MakeLine" and "MakeConstrLine": a line under the current model's object root
// from p0 to p1 (world), its origin at p0, recorded for undo, activated and drawn.
// Null without a current model or memory.
CLine* MakeLineObject(const double* p0, const double* p1, int32_t construction);
