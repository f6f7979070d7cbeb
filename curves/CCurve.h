#pragma once
// The base of every curve object of a document: the link to the object that holds
// the curve (a surface's profile or trim, an axis line, a track's motion path) with
// its role, the table of curve operations with harmless defaults, and the curve's
// part of the stream record (CurveRecord: the object record, then the curve flags,
// the owner's reference id and the role).
//
// Points and directions of the curve operations are world coordinates unless said
// otherwise; parameters run over [0, 1] along the whole curve.

#include <cstdint>

#include "curves/CurveData.h"
#include "curves/CurveFlatten.h"
#include "model/objects/CGObj.h"

inline constexpr TypeTag kTagCurve = MakeTag("CURV");

// curveFlags.
inline constexpr int32_t kCurveSweepPath = 0x8;
inline constexpr int32_t kCurveEndsJoined = 0x20;
inline constexpr int32_t kCurveShapeChanged = 0x40;
inline constexpr int32_t kCurveFirstMoved = 0x400;
inline constexpr int32_t kCurveLastMoved = 0x800;
inline constexpr int32_t kCurveSmoothClosed = 0x1000;
// A handle was moved: the segments beside it are redrawn with its handle.
inline constexpr int32_t kObjHandleMoved = 0x10;
// ownerRole values the base tells apart.
inline constexpr int32_t kRoleAxisLine = 128;
inline constexpr int32_t kRoleMotionPath = 4096;
inline constexpr int32_t kRoleImplicitSource = 8192;
// Handle kind of control points and the origin.
inline constexpr int32_t kHandlePoint = 2;
// Errors (class 13) of operations a class does not have.
inline constexpr int32_t kToolErrNoInsert = 53;
inline constexpr int32_t kToolErrNoDelete = 63;
inline constexpr int32_t kToolErrNoDeform = 71;
// Screen distance within which a vertex snaps (twice this) and curve ends join.
inline constexpr int32_t kPickRadius = 4;

// Called once per point of a polyline approximation: world point, its parameter.
using FlattenCallback = FlattenPointCallback;

class CCurve : public CGObj {
 public:
  TypeTag GetTag() const override { return kTagCurve; }
  void Init() override { InitCurve(nullptr); }
  // Nothing while the keep flag is set.
  void Delete() override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  // The owner named by the record must be the parent; a motion path goes back to the
  // track whose record names it, or becomes free.
  void ResolveRefs() override;
  void SetObjOpen(int32_t flag) override;
  void GetEditFrame(double* out) const override { GetLocalMatrix(out); }
  void SetPoint(const int32_t* part, const double* point) override;
  void ApplyDeltaChange(const double* delta, int32_t flags) override;
  void TransformPoint(const int32_t* part, const double* matrix) override;
  void SelectFirstPoint(const int32_t* part) override;
  void SelectNextPoint(const int32_t* part) override;
  void ApplyDeformation() override;
  void ReverseDirection() override { Reverse(); }
  // Each curve class sends its own geometry.
  void SetDrawStyle(int32_t) override {}
  // A held curve (a surface's profile, not a motion path or an axis line) also shows
  // its owner's marker.
  void DrawIdLabel() override;
  // Texture keys never apply to curves; the implicit-source keys only to a curve an
  // implicit surface holds as a field source (a freed source loses that role).
  int32_t IsAttributeEnabled(const int32_t* key) const override;
  // The implicit-source keys (kind 15, ids 2599 2600 2602 2603 2604 2606) read and
  // change the curve's source record with its implicit-surface parent; under any
  // other parent they answer 0. Every other key is the object's.
  int32_t GetAttribute(const int32_t* key, void* out, int32_t qualifier) override;
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t qualifier) override;

  // ---- Curve operations ----
  virtual void InitCurve(TNode* parent);
  virtual void PointAt(double, double*) {}
  virtual void DerivativeAt(double, int32_t, int32_t, double*) {}
  virtual int32_t NearestToRay(const int16_t*, double*, double*) { return 0; }
  virtual double ClosestPoint(const double*, double*, double*) { return 0.0; }
  virtual int32_t SnapToVertex(const int16_t*, double*, double*, int32_t*) { return 0; }
  virtual int32_t IntersectLine(double*, const double*, const double*, double*) { return 0; }
  virtual int32_t TangentFromPoint(double*, const double*, double*) { return 0; }
  virtual int32_t PerpendicularFoot(double*, const double*, double*) { return 0; }
  // A new CurveData handle in world coordinates, owned by the caller, or 0.
  virtual MemHandle ToBezierData() { return 0; }
  // The curve keeps one part; a second piece, when the cut leaves two, stands beside
  // the curve under its parent (SplitAt's piece is out of the tree).
  virtual CCurve* TrimBetween(double, double, double) { return nullptr; }
  virtual int32_t IsClosed() { return 0; }
  virtual int32_t IsPlanar() { return 1; }
  virtual CCurve* CopyToWorld() { return nullptr; }
  virtual void Flatten(double, FlattenCallback, void*) {}
  virtual void GetNormal(double* out);
  // Classes reverse their data first, then run this (the owner hears of it).
  virtual void Reverse();
  virtual void ShiftOrigin(const double* v);
  virtual int32_t GetFrameAt(int32_t, double, int32_t, double*, double*, double*) { return 0; }
  virtual int32_t GetDragConstraint(double, int32_t) { return 0; }
  virtual CCurve* OffsetThroughPoint(const double*) { return nullptr; }
  virtual CCurve* OffsetByDistance(double d);
  virtual int32_t InsertControlPoint(double t, int32_t* index);
  virtual int32_t DeleteControlPoint(int32_t index);
  virtual CCurve* SplitAt(double) { return nullptr; }
  virtual int32_t IsStraight() { return 0; }
  virtual double Append(CCurve*) { return 0.0; }
  // plane: unit normal and offset (n.p + d = 0).
  virtual int32_t LiesInPlane(const double* plane);
  virtual int32_t SetStartParam(double) { return 0; }
  // Mirrors the curve about a world plane {n, d}: the points are reflected and the
  // frame stays right-handed; children keep their places in the world.
  virtual void MirrorInPlane(const double* plane);

  bool Held() const { return (linkFlags & kLinkInternal) != 0; }

  int32_t curveFlags = 0;
  CObject* curveOwner = nullptr;
  // The owner's reference id from a document, until ResolveRefs.
  uint32_t curveOwnerRef = 0;
  // mutable: a question about an attribute may find a field source freed and drop
  // the role.
  mutable int32_t ownerRole = 0;
  int32_t currentHandle[2] = {0, 0};

 protected:
  // The hit of an open curve on one of its control points (SnapToVertex): that point
  // becomes the current handle and, when asked, the part hit. 0 when none was hit.
  int32_t HitControlPoint(int32_t hit, int32_t* outPart);
  // The current handle becomes control point 0.
  void SelectFirstControlPoint() {
    currentHandle[0] = kHandlePoint;
    currentHandle[1] = 0;
  }

  // The CurveRecord after the object record.
  int32_t WriteCurveRecord(int32_t mode);
  int32_t ReadCurveRecord(int32_t mode);
  // What the owner learns before and after a handle moves.
  void NoteOwnerBeforeChange();
  // Handle helpers shared by the classes: the screen position of a local point.
  bool LocalPointOnScreen(const double* local, int16_t* out) { return LocalToScreen(local, out) != 0; }
  // Whether a local point projects inside rect (left, top, right, bottom, edges included).
  bool LocalPointInRect(const double* local, const int32_t* rect);
  // A control point taken by a rectangle: the current handle, and a part of the
  // current model's selection.
  void TakeHandleInRect(int32_t index);
};

// What an implicit surface keeps for each curve that feeds its field: flag bits
// (8, 0x10, 0x20), a sign word and a real that carries that sign.
struct ImplicitSourceRecord {
  int32_t flags;
  int32_t sign;
  double value;
};
inline constexpr int32_t kSourceFlag8 = 0x8;
inline constexpr int32_t kSourceFlag10 = 0x10;
inline constexpr int32_t kSourceOpen = 0x20;
// The implicit surface's source operations, installed by the implicit surfaces
// (none: no curve answers the source keys).
struct ImplicitSourceOps {
  // The curve's record with the surface, null when the curve is no source of it.
  ImplicitSourceRecord* (*findSource)(CGObj* surface, CCurve* curve);
  void (*getSourceParams)(CGObj* surface, CCurve* curve, double* first, double* second);
  void (*setSourceParams)(CGObj* surface, CCurve* curve, double first, double second);
};
const ImplicitSourceOps* SetImplicitSourceOps(const ImplicitSourceOps* ops);

// The break key ("B") through the program's key state; tests and the program
// install it (none: never held).
void SetCurveKeyTest(int32_t (*keyDown)(int32_t key));
bool CurveKeyDown(int32_t key);
