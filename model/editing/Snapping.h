#pragma once
// Snapping: every interactive tool turns mouse positions into world points here. A
// snap looks at the objects drawn under a small square of pixels around the mouse,
// asks each for a vertex or handle the pixel meets (else the nearest point on it),
// finds where two curves cross, ranks the results and answers the best world point;
// when no object is hit the point falls on the working plane. The last four snaps
// are kept in a ring so that later operations (trimming, fillets, the working plane
// on an object) can ask which objects and parameters they hit. A drag between the
// previous and the current snap can be held to a tangent, a perpendicular or an axis
// of the working plane by holding keys.
//
// The snap reaches the object classes through SnapObjectOps (SnapTargets.h) and
// the keyboard through a key test the application installs.

#include <cstdint>

#include "core/CObject.h"

class CGObj;

// Record kinds.
inline constexpr int16_t kSnapFree = 0;
inline constexpr int16_t kSnapIntersection = 1;
inline constexpr int16_t kSnapVertex = 3;
inline constexpr int16_t kSnapOnObject = 4;
inline constexpr int32_t kSnapSets = 4;
inline constexpr int32_t kSnapRecords = 6;
// Pixels around the mouse a snap looks at (the drawing tools' pick tolerance).
inline constexpr int32_t kSnapAperture = 4;
// Snap modifier results.
inline constexpr int32_t kSnapAlongHorizontal = 5;
inline constexpr int32_t kSnapAlongVertical = 6;
inline constexpr int32_t kSnapAlongNormal = 7;
inline constexpr int32_t kSnapTangent = 8;
inline constexpr int32_t kSnapPerpendicular = 9;
inline constexpr int32_t kSnapForce3D = 10;
inline constexpr int32_t kSnapForce2D = 11;
inline constexpr int32_t kSnapNoObjects = 12;
// Tool errors and the prompt of a snap that found nothing.
inline constexpr int32_t kToolErrSnapMode = 117;
inline constexpr int16_t kSnapPromptGroup = 13;
inline constexpr int16_t kSnapNothingPrompt = 60;
// Model error class 11: a light's scene object keeps its origin.
inline constexpr int32_t kModelErrLightOrigin = 36;

struct SnapRecord {
  double t = 0.0;
  double v = 0.0;
  double point[3] = {0, 0, 0};
  int16_t screen[2] = {0, 0};
  KeptObject<CGObj> object;
  int32_t index = 0;
  int16_t kind = kSnapFree;
  int32_t surface = 0;
};

// The key test: 1 while the virtual key is held (letters and digits are their
// upper-case characters; 0x11 is Control). Null: no key is ever held.
using SnapKeyTest = int32_t (*)(int32_t key);
void SetSnapKeyTest(SnapKeyTest test);

// ---- Operations of the tools ----
int32_t Snap(const int16_t* pixel, double* world);
// Snap, then the point in the active view's screen space (pixel x, y, depth).
int32_t ScreenSnap(const int16_t* pixel, double* out);
// Bit 0: the start constraint holds, bit 1: the end one; 0 when the snap failed or
// the mouse did not move. points: the start and end world points.
int32_t Drag(const int16_t* pixel, int32_t startConstraint, int32_t endConstraint, double* points);
int32_t ScreenDrag(const int16_t* pixel, int32_t startConstraint, int32_t endConstraint, double* points);
int32_t SnapModifier(int32_t flags, int32_t* control);
// Only B, N and O (either case) are answered.
int32_t TestKeyDown(const char* text);
void SetSnapPoint(const double* point);
int32_t GetSnapUV(double* out);
void LockLastSnap();
void ForgetLastSnap();
void RestoreSnap();
int32_t SnappedToObject();
int32_t SnappedToOrigin();
int32_t CommonSnapObj(int32_t n);
void SetSnapMode(int32_t mode);
int32_t GetSnapMode();
void SetObjSnapMode();
void GetObjOrientation(double* origin, double* xAxis, double* yAxis);
int32_t GetObjConstraint();
void MoveOrigin(const double* offset);
void MoveOriginTo(const double* point);
// The working plane on the object of the last snap (its frame at the hit).
void SetObjWPlane(int32_t flag);

// ---- Services for other operations ----
void AddSnapCandidate(CGObj* object, const int16_t* pixel);
int32_t ResolveSnap(const int16_t* pixel);
int32_t ConstrainSnap(SnapRecord* record, int32_t constraint, const double* target, double* out, double* param);
CGObj* FindCommonSnapObject(int32_t n);
int32_t GetRecentSnapObjs(int32_t n, CGObj** objects, double* t, double* v, int32_t* indices);
// The current snap set (records and count); the ring position, -1 before the first.
SnapRecord* CurrentSnapSet(int32_t* count);
int32_t GetSnapRingPosition();
// The set `back` steps before the ring position (1 the previous, -1 the one after
// it, which ForgetLastSnap set aside); null before the first snap.
SnapRecord* SnapSetBefore(int32_t back, int32_t* count);

// Start-up clears the ring, the mode and the origin object; quit forgets them.
void StartSnapping();
void QuitSnapping();
