#pragma once
// Circular arcs, full circles, ellipses and pieces of ellipses, held as an analytic
// description (ArcGeometry) rather than control points. The point at angle theta is
// centre + X cos(theta) + Y sin(theta); the parameter t in [0, 1] has the angle
// start + t sweep. Curve data is made only on request (ToBezierData).
//
// Kinds: the ellipse bit marks an ellipse (full or trimmed), the circle bit alone a
// full circle, neither an arc. Handles {2, i}: 0 centre, 1 start, 2 end, 3 corner
// (centre + X + Y), 4 the object's origin.

#include <cstdint>

#include "curves/CCurve.h"

class GrowArray;

inline constexpr TypeTag kTagArc = MakeTag("ARCS");
inline constexpr double kArcTwoPi = 6.283185307179586;
// curveFlags of the kinds.
inline constexpr int32_t kArcCircleBit = 0x10;
inline constexpr int32_t kArcEllipseBit = 0x200;
// Attribute ids (key kind 15).
inline constexpr int32_t kArcAttrRadiusA = 3329;
inline constexpr int32_t kArcAttrRadiusB = 3330;
inline constexpr int32_t kArcAttrStart = 3331;
inline constexpr int32_t kArcAttrSweep = 3332;
inline constexpr int32_t kArcAttrPoint = 3333;
inline constexpr int32_t kArcAttrRadius = 3334;
inline constexpr int32_t kArcAttrKindText = 3335;
// Resource strings of the type names and kind texts.
inline constexpr int32_t kArcTypeString = 262;
inline constexpr int32_t kCircleTypeString = 271;
inline constexpr int32_t kEllipseTypeString = 272;
inline constexpr int32_t kArcKindTextString = 1429;
// Errors (class 13).
inline constexpr int32_t kArcErrNoInsert = 54;
inline constexpr int32_t kArcErrNoDeform = 70;
inline constexpr int32_t kArcErrNoRoot = 20;
// The smallest radius an edit leaves.
inline constexpr double kArcMinRadius = 0.0001;
inline constexpr int32_t kArcHandleCount = 5;

// 15 reals, the layout the renderer's arc entry reads.
struct ArcGeometry {
  double radiusA = 1.0;
  double radiusB = 1.0;
  double start = 0.0;
  double sweep = kArcTwoPi;
  double startCos = 1.0;
  double startSin = 0.0;
  double x[3] = {1, 0, 0};
  double y[3] = {0, 1, 0};
  double centre[3] = {0, 0, 0};
};
static_assert(sizeof(ArcGeometry) == 120);

class CArc : public CCurve {
 public:
  TypeTag GetTag() const override { return kTagArc; }
  void Init() override { InitArc(nullptr); }
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  // The kind text answers attribute 3335.
  int32_t HasAttributeText(int32_t argument) const override { return argument == kArcAttrKindText ? 1 : 0; }
  void GetAttributeText(char* buffer) const override;
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;
  int32_t GetAttributeCode(int32_t argument) const override;
  int32_t IsAttributeEnabled(const int32_t* key) const override;
  void GetTypeName(char* buffer) const override;
  void SetObjOpen(int32_t flag) override;
  void AddToBounds(int32_t useMatrix, double* box) override;
  void GetEditFrame(double* out) const override;
  void GetPoint(const int32_t* part, double* out) override;
  void SetPoint(const int32_t* part, const double* point) override;
  void TransformPoint(const int32_t* part, const double* matrix) override;
  int32_t HitPoint(int32_t hit, int32_t* outPart) override;
  int32_t HitObject(const int32_t* rect) override;
  void SelectFirstPoint(const int32_t* part) override;
  void SelectNextPoint(const int32_t* part) override;
  void DrawPointHandle(const int32_t* part) override;
  void DrawPointHandles() override;
  void DrawGeometry() override;
  void SetDrawStyle(int32_t flag) override;
  int32_t SnapModeForHit(int32_t hit) override { return hit != -1 && hit != 0 && open != 0 ? 0 : 1; }
  void TransformGeometry(const double* matrix) override;
  void ApplyDeformation() override;
  int32_t IsDeformable() const override { return 0; }

  // ---- Curve operations ----
  void PointAt(double t, double* out) override { ArcPointWorld(t, out); }
  void DerivativeAt(double t, int32_t order, int32_t side, double* out) override;
  int32_t NearestToRay(const int16_t* screen, double* point, double* t) override;
  double ClosestPoint(const double* point, double* nearest, double* t) override;
  int32_t SnapToVertex(const int16_t* screen, double* point, double* t, int32_t* index) override;
  int32_t IntersectLine(double* hint, const double* direction, const double* linePoint, double* point) override;
  int32_t TangentFromPoint(double* hint, const double* point, double* out) override;
  int32_t PerpendicularFoot(double* hint, const double* point, double* foot) override;
  MemHandle ToBezierData() override;
  CCurve* TrimBetween(double u, double v, double w) override;
  int32_t IsClosed() override;
  CCurve* CopyToWorld() override;
  void Flatten(double tolerance, FlattenCallback callback, void* user) override;
  void GetNormal(double* out) override;
  void Reverse() override;
  void ShiftOrigin(const double* v) override;
  int32_t GetFrameAt(int32_t flag, double t, int32_t handle, double* x, double* y, double* z) override;
  CCurve* OffsetThroughPoint(const double* point) override;
  int32_t InsertControlPoint(double t, int32_t* index) override;
  CCurve* SplitAt(double t) override;
  int32_t IsStraight() override { return 0; }
  double Append(CCurve* other) override;
  int32_t LiesInPlane(const double* plane) override;
  int32_t SetStartParam(double t) override;

  // ---- Own operations ----
  void InitArc(TNode* parent);
  // The local box of the piece from parameter a spanning b of the sweep (b = 0: a
  // full turn); the arc is left exactly as it was.
  void SubArcBounds(double a, double b, double* box);
  // Rows X, Y, unit normal, centre: unit-circle space to local space.
  void GetArcFrame(double* out) const;
  void ArcPointWorld(double t, double* out);
  void ArcPointLocal(double t, double* out) const;
  // The parameter of a unit-circle direction, clamped to the nearer end.
  double ParamOfDirection(const double* direction, double* angle) const;
  void MoveStartTo(const double* p);
  void MoveEndTo(const double* p);
  void SetRadiusA(double value);
  void SetRadiusB(double value);
  void SetStartAngle(double value);
  void SetSweep(double value) { geom.sweep = value; }
  void SetRadius(double value);
  static int32_t PointAttrCount() { return kArcHandleCount; }

  bool IsEllipseKind() const { return (curveFlags & kArcEllipseBit) != 0; }
  bool IsCircleKind() const { return !IsEllipseKind() && (curveFlags & kArcCircleBit) != 0; }
  // Whether the angle lies on the arc (the exact start of a partial arc does not).
  bool InArcRange(double alpha) const;
  double ParamOfAngle(double alpha) const;
  double HintDistance(double p, double hint) const;
  // The corner and the end handle in local coordinates.
  void CornerPoint(double* out) const;
  void EndPoint(double* out) const;

  ArcGeometry geom;

 private:
  // Unit-circle coordinates (u, v, w) of a local point; false when the frame is flat.
  bool UnitCircleCoords(const double* local, double* out) const;
  void UnitPointToWorld(double u, double v, double* out);
  void ClampRadii();
  void RefreshStart();
};

// Fills the record with the ellipse about c whose axes run along s and n x s, the
// radii the absolute projections of corner - c.
void EllipseFromCorner(const double* c, const double* corner, const double* n, const double* s, ArcGeometry* out);
// The arc from a towards the tangent point p ending at b in the plane of normal q
// (q normalised and possibly turned, written back); all zero when undefined.
void TangentArcGeometry(const double* a, const double* p, const double* b, double* q, ArcGeometry* out);
// The foot angle on the ellipse (a, b) of a unit-circle point; second: the far one.
bool EllipseFootAngle(double a, double b, const double* uv, int32_t second, double* out);

// Cubic curve data of the arc of radius r about c in the plane normal to n, from the
// direction of s by `angle` radians (counter-clockwise seen from n). With data given
// the record is filled in place (room for 3k + 1 points) and 0 is answered; else a
// new handle owned by the caller, or 0 (error 13/3) without memory.
MemHandle MakeArcCurve(const double* c, double r, const double* n, const double* s, double angle, int32_t rational,
                       MemHandle data);

// The module's records (the drawing record, the scratch handle of the shared block)
// and words; StartArcModule runs once before the interpreter starts.
void StartArcModule();
void QuitArcModule();
// The drawing record's handle (0 before start-up).
MemHandle ArcDrawRecord();
void SetFastArcDraw(int32_t on);
int32_t FastArcDraw();
// The object the last Make word made, while it exists.
CArc* LastArcObject();
// "MakeCtrArc" for the model's tools: the arc from start to end about the centre
// (the normal repaired in place), or null when it is degenerate.
CArc* MakeCtrArcObject(const double* centre, const double* start, const double* end, double* normal);
// The objects below the current model's object root, children included.
int32_t ArcModelObjectCount();
// What polygon-based objects ("CSRF") and patch surfaces ("SURF") hold, for the
// model's counts; the surfaces fill it when they start (none: nothing is counted).
struct ObjectCountOps {
  int32_t (*countPolygons)(CGObj* object);
  int32_t (*countBezierPatches)(CGObj* object);
};
const ObjectCountOps* SetObjectCountOps(const ObjectCountOps* ops);
// Polygons of the polygon-based objects and Bezier patches of the patch surfaces
// below the current model's object root, children included.
int32_t ArcModelPolyCount();
int32_t ArcModelPatchCount();
// Whether t lies outside the curve parameters 0..1 (the ends belong to them).
bool IsParamOutside(double t);
// Takes every entry naming a held object (link flag 4: a surface's profile, a
// trim) out of an array of object pointers; order is not kept. Whether any went.
bool RemoveMarkedEntries(GrowArray* array);
