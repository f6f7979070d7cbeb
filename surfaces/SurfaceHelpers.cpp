#include "surfaces/SurfaceHelpers.h"

#include <algorithm>
#include <cmath>

#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/SurfaceRecords.h"

void ContourNormal(const ContourPoint* records, int32_t count, double* normal) {
  normal[0] = normal[1] = normal[2] = 0.0;
  if (records == nullptr || count <= 0) return;
  int32_t n = 1;
  while (n < count && records[n].code != kContourStart) ++n;
  const auto at = [records](int32_t i) { return &records[i].x; };
  // A closing point that repeats the first adds nothing but a zero edge; drop it.
  if (n > 1 && FpRSign(VectDist(3, at(0), at(n - 1))) == 0) --n;
  double sum[3] = {0.0, 0.0, 0.0};
  for (int32_t i = 0; i < n; ++i) {
    const double* p = at(i);
    const double* q = at(i + 1 < n ? i + 1 : 0);
    sum[0] += (p[1] - q[1]) * (p[2] + q[2]);
    sum[1] += (p[2] - q[2]) * (p[0] + q[0]);
    sum[2] += (p[0] - q[0]) * (p[1] + q[1]);
  }
  const double length = VectMag(3, sum);
  if (!(length > 0.0) || !std::isfinite(length)) return;
  for (int32_t k = 0; k < 3; ++k) normal[k] = sum[k] / length;
}

void ContourBounds(const ContourPoint* records, int32_t count, double* box) {
  if (records == nullptr || count <= 0) return;
  const double first[3] = {records[0].x, records[0].y, records[0].z};
  for (int32_t k = 0; k < 3; ++k) box[k] = box[k + 3] = first[k];
  for (int32_t i = 1; i < count; ++i) {
    const double p[3] = {records[i].x, records[i].y, records[i].z};
    for (int32_t k = 0; k < 3; ++k) {
      if (p[k] < box[k])
        box[k] = p[k];
      else if (p[k] > box[k + 3])
        box[k + 3] = p[k];
    }
  }
}

namespace {

// Locks and unlocks a handle, or only dereferences one a caller holds locked.
void Touch(MemHandle h) {
  if (MemLocked(h) != 0) {
    MemHandleDref(h);
    return;
  }
  MemHandleLock(h);
  MemHandleUnlock(h);
}

}  // namespace

int32_t CheckPatchHandles(const CPatchSurf* surface) {
  if (surface == nullptr) return 0;
  const int32_t parts = surface->PartCount();
  for (int32_t i = 0; i < parts; ++i) {
    const MemHandle grid = surface->PartGrid(i), mesh = surface->PartMesh(i);
    if (grid == 0 || mesh == 0) continue;
    Touch(grid);
    Touch(mesh);
  }
  return parts;
}

void SumPatchGridCounts(const CPatchSurf* surface, int32_t* largest, int32_t* sum) {
  int32_t most = 0;
  int64_t columns = 0;
  const int32_t parts = surface != nullptr ? surface->PartCount() : 0;
  for (int32_t i = 0; i < parts; ++i) {
    const MemHandle mesh = surface->PartMesh(i);
    if (mesh == 0) continue;
    const void* m = MemHandleDref(mesh);
    most = std::max(most, RecordGet<int32_t>(m, kMeshOffRows));
    columns += RecordGet<int32_t>(m, kMeshOffColumns);
  }
  if (largest != nullptr) *largest = most;
  // The sum only chooses a drawing path; holding it at the long's limit keeps a
  // huge surface on the block path instead of wrapping negative.
  if (sum != nullptr) *sum = static_cast<int32_t>(std::min<int64_t>(columns, INT32_MAX));
}
