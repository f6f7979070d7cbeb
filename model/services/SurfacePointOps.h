#pragma once
// Control points of surfaces, as far as the point words need them (surfaces fill it).

#include <cstdint>

class CGObj;

struct SurfacePointOps {
  // A control point at a hit (index with its part in the high 16 bits, u, v, world
  // point); the new point's index into *out. 1 when done.
  int32_t (*insert)(CGObj* surface, int32_t index, double u, double v, const double* point, int32_t* out);
  // Non-zero when done.
  int32_t (*remove)(CGObj* surface, int32_t index);
  // A patch surface's patch count; -1 for any other object.
  int32_t (*patchCount)(CGObj* object);
};
// Answers the table it replaces; null removes it.
const SurfacePointOps* SetSurfacePointOps(const SurfacePointOps* ops);
const SurfacePointOps* GetSurfacePointOps();
