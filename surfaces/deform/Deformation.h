#pragma once
// The program's one deformation setting and its kernels: twist, bend, taper, stretch
// and skew along the z axis of a deformation space, between a lower and an upper
// limit. Every deformable class walks its points through GetDeformSpaceMatrix,
// SetupDeformAtPoint and DeformPoint; the words set the deformation up and apply it
// to the selection, each object replaced by a deformed copy in one undo block.

#include <cstdint>

#include "platform/korvath/Memory.h"

class CGObj;
class CSurface;

inline constexpr int32_t kDeformTwist = 1;
inline constexpr int32_t kDeformBend = 2;
inline constexpr int32_t kDeformTaper = 3;
inline constexpr int32_t kDeformStretch = 4;
inline constexpr int32_t kDeformSkew = 5;
// Errors (class 13): an object whose limits coincide.
inline constexpr int32_t kDeformErrFlat = 81;
// Error (class 16) of an operation that cannot be recorded.
inline constexpr int32_t kDeformErrNoOp = 22;
inline constexpr int32_t kDeformRecordSize = 144;
inline constexpr int32_t kUndoTextDeform = 630;
inline constexpr double kDegreesPerRadian = 57.29577951308232;

struct DeformState {
  int32_t type = 0;
  int32_t space = 3;
  double angle = 0.0;
  double taperScale = 1.0;
  double skewAmount = 0.0;
  double stretchFactor = 1.0;
  double lower = 0.0;
  double upper = 1.0;
  int32_t limitsFollowBounds = 1;
  double firstLimit[3] = {0, 0, 0};
  double secondLimit[3] = {0, 0, 0};
  int32_t reverse = -1;
  int32_t downTree = 0;
  int32_t holdCount = 0;
  double spaceMatrix[16] = {};
  double spaceInverse[16] = {};
  double pointMatrix[16] = {};
  double pointFrame[9] = {};
  double pointCurvature[9] = {};
};

// The setting itself (tests read and reset it).
DeformState& GetDeformState();
void ResetDeformState();

// ---- Kernels ----
void GetDeformSpaceMatrix(CGObj* object, double* matrix, double* inverse);
int32_t ComputeDeformLimits(CGObj* object);
void SetupDeformAtPoint(const double* point);
void DeformPoint(const double* in, double* out);
void DeformVector(const double* in, double* out);
// The corner at `point` of a grid of 3-real control points, rows x columns, with its
// tangent and twist points (the grid already in deformation space).
void DeformPatchCorner(double* grid, int32_t columns, int32_t row, int32_t column, int32_t lastRow,
                       int32_t lastColumn);
void DeformAttachedTrims(CSurface* surface);
// Moves every point of an array of `count` 3-real points, in object space.
void DeformPointArray(CGObj* object, double* points, int64_t count);

// ---- Settings ----
void SetDeformAmount(int32_t type, double amount);
void SetDeformLimits(double lower, double upper);
void SetDeformLimitsFromBounds(int32_t flag);
int32_t GetDeformLimitsFromBounds();
void SetDeformationType(int32_t type);
void SetDeformationSpace(int32_t space);
void SetFFDLimitPoints(const double* first, const double* second);
// Degree at most 3; nothing happens beyond it. out may be a or b.
void PolyMultiply(const double* a, int16_t degreeA, const double* b, int16_t degreeB, double* out);
void PolyAdd(const double* a, int16_t degreeA, const double* b, int16_t degreeB, double* out);

// ---- Applying ----
void DeformObjects();
void DeformSelectedObj(CGObj* object);
void DrawObjDeformBox(CGObj* object);

// ---- Recording ----
// The dictionary kind of a recorded deformation's record and its amount field:
// record (15, 0xC0000T00), amount (15, 0xC0000T01) for type T.
inline constexpr int32_t kDeformDictKind = 15;
inline constexpr uint32_t kDeformRecordId = 0xC0000000u;
inline constexpr int32_t kDeformRecordClass = 16;

class CObject;
class DDNode;

// What recording a deformation as an animated operation asks of animation, which
// installs it when it starts; without it nothing is recorded.
struct DeformRecordOps {
  // Clamps the base animation time; non-zero when the document's current time
  // differs from it.
  int32_t (*awayFromBaseTime)();
  // Whether the node takes keys.
  int32_t (*acceptsKeys)(CObject* node);
  // A new operation of the dictionary entry of the key, holding the record and
  // appended to the owner's operations; null when it cannot be made (the record then
  // stays the caller's).
  DDNode* (*makeOperation)(DDNode* owner, const int32_t* key, MemHandle record);
  // Keys the operation's field at the current time.
  void (*keyAtCurrentTime)(DDNode* node, const int32_t* key, const double* value);
};
// Answers the table it replaces; null removes it.
const DeformRecordOps* SetDeformRecordOps(const DeformRecordOps* ops);
// The current deformation as an animated operation of the replacement: a
// DeformRecord (144 bytes) of the neutral amount in the source's frame, keyed with
// the current amount at the current time.
void RecordDeformationOp(CGObj* source, CGObj* replacement);

// The deformation table the object model calls, and the words.
void InstallDeformation();
void RemoveDeformation();
