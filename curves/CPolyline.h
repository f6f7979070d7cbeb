#pragma once
// A curve of straight segments through an ordered list of local points, kept in a
// growing store (room for `capacity` points, `pointCount` in use). The global
// parameter t maps evenly onto the n - 1 segments. The polyline is closed when it
// has more than two points and its ends coincide; there is no closed flag.
// Handles {2, i}: point i for i < n, the origin for i = n.
//
// The point accessors work in local coordinates; the curve operations
// (PolylineOps.cpp) answer in world coordinates.

#include <cstdint>

#include "curves/CCurve.h"
#include "curves/CurveBaseState.h"

inline constexpr TypeTag kTagPolyline = MakeTag("PLIN");
// Attributes (kind 15).
inline constexpr int32_t kPolylineAttrPointCount = 5121;
inline constexpr int32_t kPolylineAttrCapacity = 5122;
inline constexpr int32_t kPolylineAttrPoint = 5123;
inline constexpr int32_t kPolylineAttrLength = 5124;
// Loops and snapshots count points in 16 bits.
inline constexpr int32_t kPolylineMaxPoints = 0x7fff;
// The store grows by this many points at a time.
inline constexpr int32_t kPolylineGrowth = 5;
inline constexpr int32_t kPolylineRecordVersion = 1;
// The owner role of a trim curve, which is drawn although it is held.
inline constexpr int32_t kRoleTrim = 2048;

class CPolyLine : public CCurve, public CurveBaseState<CPolyLine> {
 public:
  TypeTag GetTag() const override { return kTagPolyline; }
  void Init() override { InitPolyline(nullptr); }
  void Delete() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  DDNode* GetClassDictEntry() const override { return classDictEntry; }
  int32_t SetClassDictEntry(DDNode* entry) override;
  int32_t GetDictFieldCount() const override { return dictFieldCount; }
  int32_t SetDictFieldCount(int32_t count) override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  int32_t GetAttributeCode(int32_t argument) const override;
  void AddToBounds(int32_t useMatrix, double* box) override;
  void UpdateBounds() override;
  void GetEditFrame(double* out) const override;
  void GetPoint(const int32_t* part, double* out) override;
  void SetPoint(const int32_t* part, const double* point) override;
  void TransformPoint(const int32_t* part, const double* matrix) override;
  int32_t HitPoint(int32_t hit, int32_t* outPart) override;
  void SelectFirstPoint(const int32_t* part) override;
  void SelectNextPoint(const int32_t* part) override;
  void DrawPointHandle(const int32_t* part) override;
  void DrawPointHandles() override;
  void DrawGeometry() override;
  int32_t SnapModeForHit(int32_t hit) override { return hit != -1 && open != 0 ? 0 : 1; }
  void TransformGeometry(const double* matrix) override;
  void ApplyDeformation() override;
  int32_t IsSimplifiable() const override { return 0; }

  // ---- Curve operations (PolylineOps.cpp) ----
  void PointAt(double t, double* out) override;
  void DerivativeAt(double t, int32_t order, int32_t side, double* out) override;
  int32_t NearestToRay(const int16_t* screen, double* point, double* t) override;
  double ClosestPoint(const double* point, double* nearest, double* t) override;
  int32_t SnapToVertex(const int16_t* screen, double* point, double* t, int32_t* index) override;
  int32_t IntersectLine(double* t, const double* direction, const double* linePoint, double* out) override;
  int32_t TangentFromPoint(double*, const double*, double*) override { return 0; }
  int32_t PerpendicularFoot(double* t, const double* point, double* foot) override;
  MemHandle ToBezierData() override;
  CCurve* TrimBetween(double t0, double t1, double w) override;
  int32_t IsClosed() override;
  int32_t IsPlanar() override;
  CCurve* CopyToWorld() override;
  void Flatten(double tolerance, FlattenCallback callback, void* user) override;
  void GetNormal(double* out) override;
  void Reverse() override;
  void ShiftOrigin(const double* v) override;
  int32_t GetFrameAt(int32_t force, double t, int32_t start, double* x, double* y, double* z) override;
  CCurve* OffsetThroughPoint(const double* point) override;
  int32_t InsertControlPoint(double t, int32_t* index) override;
  int32_t DeleteControlPoint(int32_t index) override;
  CCurve* SplitAt(double t) override;
  int32_t IsStraight() override;
  double Append(CCurve* other) override;
  int32_t LiesInPlane(const double* plane) override;
  int32_t SetStartParam(double t) override;

  // ---- Own operations ----
  void InitPolyline(TNode* parent);
  // Drops a point that coincides with the last one; nothing when the store cannot grow.
  void AddPoint(const double* p);
  // Room for n more points; 13/3 and capacity 0 when memory runs out.
  void GrowPoints(int32_t n);
  void LocalPointAt(double t, double* out);
  void GetPointCount(int32_t* out) const { *out = pointCount; }
  void GetPointCapacity(int32_t* out) const { *out = capacity; }
  int32_t GetIndexedPoint(double* out, int32_t index) const;
  // No reallocation: callers keep the values within the store.
  void SetPointCount(int16_t value) { pointCount = value; }
  void SetPointCapacity(int16_t value) { capacity = value; }
  int32_t SetIndexedPoint(const double* p, int32_t index);
  int32_t PointCount() const { return pointCount; }
  // Hit of every point whose screen position lies in {left, top, right, bottom}.
  int32_t HitPointsInRect(const int16_t* rect);
  int32_t HitObject(const int32_t* rect) override;
  // The layer and colour of the object, then its path (SendPathToDriver).
  void SetDrawStyle(int32_t flag) override;
  // Sends the path to the current output driver (NewPath, MoveTo, LineTo..., EndPath)
  // in local coordinates; a construction polyline only when exportConstr (the
  // preference "ExportConstr") is non-zero. Held polylines and empty ones send nothing.
  void SendPathToDriver(int32_t exportConstr);

  // ---- Base shape (a snapshot handle kept by the object's behaviour) ----
  void SaveBaseShape(MemHandle* snapshot);
  static void FreeBaseShape(MemHandle* snapshot);
  void RestoreBaseShape(MemHandle snapshot);
  static MemHandle CloneBaseShape(MemHandle snapshot);
  // The behaviour record's part; 0 or non-zero on failure (an error pending).
  static int32_t WriteBaseShape(MemHandle snapshot);
  // *out: the snapshot read, or 0 when the record says there is none.
  static int32_t ReadBaseShape(MemHandle* out);

  // Point i of the store (no check).
  double* Pt(int32_t i) const;

  MemHandle points = 0;
  int32_t pointCount = 0;
  int32_t capacity = 0;

  static DDNode* classDictEntry;
  static int32_t dictFieldCount;

 private:
  void EndJoin();
  void DrawSegment(int32_t a, int32_t b);
  void RemoveCoincidentRuns();
  void SelectHandle(int32_t index, int32_t extend);
  friend void SwapPolylineSnapshot(CObject*, uint32_t*, int32_t*);
};

// Moves the origin onto the first point, keeping the world shape (for polylines
// whose local matrix is still the identity).
void RecentrePolyline(CPolyLine* polyline);

// An undo step of a handle edit: `former` is a snapshot of the points before the
// edit (SaveBaseShape); undo and redo exchange it with the polyline's points. The
// journal owns it from then on.
void RecordPolylineUndo(CPolyLine* polyline, MemHandle former);

// Back to the start state of the class-wide values.
void ResetPolylineClassValues();
