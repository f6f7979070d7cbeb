/*
 * Moves points and vectors through the installed deformation kernels, and does so only when all of
 * them are present.
 */
#include "model/services/DeformationOps.h"

#include "platform/korvath/Vect.h"

namespace {

// The four kernels count as one set, so a table with just some of them never leaves a point half
// transformed.
bool KernelsReady(const DeformationOps* ops) {
  return ops != nullptr && ops->getSpaceMatrix != nullptr && ops->setupAtPoint != nullptr &&
         ops->deformPoint != nullptr && ops->deformVector != nullptr;
}

}  // namespace

bool GetObjectDeformSpace(CGObj* object, double* matrix, double* inverse) {
  const DeformationOps* ops = GetDeformationOps();
  if (!KernelsReady(ops)) return false;
  ops->getSpaceMatrix(object, matrix, inverse);
  return true;
}

void DeformSpacePoint(double* point) {
  const DeformationOps* ops = GetDeformationOps();
  if (!KernelsReady(ops)) return;
  // The setup must precede the move, and its frame stays in force for later DeformSpaceVector
  // calls. The kernel receives one array as input and output.
  ops->setupAtPoint(point);
  ops->deformPoint(point, point);
}

void DeformSpaceVector(const double* in, double* out) {
  const DeformationOps* ops = GetDeformationOps();
  if (!KernelsReady(ops)) {
    VectCopy(3, in, out);
    return;
  }
  ops->deformVector(in, out);
}

bool DeformObjectPoints(CGObj* object, double* points, int64_t count, int32_t stride) {
  double m[16], inverse[16];
  if (!GetObjectDeformSpace(object, m, inverse)) return false;
  // Null points or a zero count still answer true, since only missing kernels mean failure.
  for (int64_t i = 0; points != nullptr && i < count; ++i) {
    double* p = points + i * stride;
    VectXform(3, p, m, p);
    DeformSpacePoint(p);
    VectXform(3, p, inverse, p);
  }
  return true;
}
