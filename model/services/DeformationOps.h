#pragma once
// What an object's deformation property asks of the deformation functions (meshes
// and deformation fill it when they start). Until then a deformation key changes
// nothing but the object's changed mark.

#include <cstdint>

class CGObj;

// The value of the deformation properties (kind 15, ids 0xc0000100 to 0xc0000500):
// the fields in this order, in a memory handle; points and axes in object space.
struct DeformationSettings {
  double amount;  // degrees for twist and bend, else the raw amount
  double origin[3];
  double horizontal[3];
  double vertical[3];
  double firstLimit[3];
  double secondLimit[3];
  int32_t type;   // 1 twist, 2 bend, 3 taper, 4 stretch, 5 skew
  int32_t space;  // the space set when the record was made; not read
  int32_t reverse;
};
// The bytes a record needs (without the padding of the struct).
inline constexpr int32_t kDeformationSettingsSize = 16 * 8 + 3 * 4;

inline constexpr int32_t kDeformSpaceWorkPlane = 4;

struct DeformationOps {
  int32_t (*getLimitsFollow)();
  void (*setLimitsFollow)(int32_t follow);
  int32_t (*getSpace)();
  void (*setSpace)(int32_t space);
  // The two points in world space; turns the limits-follow-bounds setting off.
  void (*setLimitPoints)(const double* first, const double* second);
  int32_t (*computeLimits)(CGObj* object);
  void (*setType)(int32_t type);
  void (*setAmount)(int32_t type, double amount);
  int32_t (*getReverse)();
  void (*setReverse)(int32_t reverse);
  // The kernels every deformable class moves its points with.
  void (*getSpaceMatrix)(CGObj* object, double* matrix, double* inverse);
  void (*setupAtPoint)(const double* point);
  void (*deformPoint)(const double* in, double* out);
  void (*deformVector)(const double* in, double* out);
};

// Answers the table it replaces; null removes it.
const DeformationOps* SetDeformationOps(const DeformationOps* ops);
const DeformationOps* GetDeformationOps();

// ---- What the deformable classes of the lower folders call ----
// The object's deformation space, its matrix and inverse; false (and nothing
// written) while the deformation has not installed its kernels.
bool GetObjectDeformSpace(CGObj* object, double* matrix, double* inverse);
// Sets the deformation up at a point of deformation space and moves the point.
void DeformSpacePoint(double* point);
// A vector turned by the frame of the point last set up.
void DeformSpaceVector(const double* in, double* out);
// Every one of `count` points (`stride` reals apart, the first three x, y, z) moved
// by the deformation in force, in the object's own space; false without kernels.
bool DeformObjectPoints(CGObj* object, double* points, int64_t count, int32_t stride);
