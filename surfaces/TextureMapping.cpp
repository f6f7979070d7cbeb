/*
 * Turns mesh vertices into texture coordinates through one process-wide mapping state. Preparing a
 * subject stores its matrix, offset, scale and mode, together with the centre and size of its
 * transformed bounds; the per-vertex functions then read that state and nothing else about the
 * object. The mesh mappers prepare the subject when it is not the current one, add the arrays the
 * mesh lacks, and run each vertex through the mode's projection. Preparation must therefore come
 * before a direct call of a projection.
 */
#include "surfaces/TextureMapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/korvath/Mat.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/patches/BezierPatch.h"
#include "surfaces/SurfaceRecords.h"

namespace {

// The values are stored ready for use: ou and ov are negated offsets, su and sv reciprocal scales,
// centre the negated midpoint of the bounds, and extent the reciprocal of their size. The prepared
// pointer serves as an identity and is not dereferenced here.
struct MappingState {
  const void* prepared = nullptr;
  double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double ou = 0, ov = 0, su = 1, sv = 1;
  double centre[3] = {0, 0, 0};
  double extent[3] = {1, 1, 1};
  int32_t mode = 0;
  int32_t facetUVMode = 0;
};

MappingState gMapping;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// p = M P, and the coordinates normalised to the transformed bounds.
void Normalised(const double point[3], double p[3], double n[3]) {
  // Inside the bounds each n runs from -0.5 to 0.5. With x from 2 to 6, centre is -4 and extent
  // 0.25, so p = 6 gives 0.5.
  VectXform(3, point, gMapping.matrix, p);
  for (int32_t i = 0; i < 3; ++i) n[i] = (p[i] + gMapping.centre[i]) * gMapping.extent[i];
}

// atan2(-c, a) in 0..2 pi; 0 straight above the centre.
double Longitude(double a, double c) {
  // atan2 answers pi for a zero over a negative zero, so the axis is settled before the call.
  if (-c == 0.0 && a == 0.0) return 0.0;
  double angle = std::atan2(-c, a);
  if (angle < 0) angle += kTwoPi;
  return angle;
}

// The low byte has to match exactly; a combination of bits such as 6 falls to mode 0.
int32_t ModeOfCode(int32_t code) {
  switch (code & 0xff) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    case 32: return 5;
    default: return 0;
  }
}

}  // namespace

int32_t SetFacetUVMode(int32_t mode) {
  const int32_t old = gMapping.facetUVMode;
  gMapping.facetUVMode = mode;
  return old;
}
int32_t GetFacetUVMode() { return gMapping.facetUVMode; }
void ResetTextureMapping() { gMapping = MappingState{}; }
int32_t TextureMappingMode() { return gMapping.mode; }
const void* PreparedTextureObject() { return gMapping.prepared; }

void SetupTextureMapping(const double bounds[6], const double* matrix, const double offset[2],
                         const double scale[2], int32_t code) {
  if (matrix != nullptr)
    std::memcpy(gMapping.matrix, matrix, sizeof gMapping.matrix);
  else
    MatIdent(4, gMapping.matrix);
  // Stored negated so that the projections can add it: a coordinate of 0.75 with offset 0.25 and
  // scale 0.5 becomes (0.75 - 0.25) * 2 = 1.
  gMapping.ou = offset != nullptr ? -offset[0] : 0.0;
  gMapping.ov = offset != nullptr ? -offset[1] : 0.0;
  // A zero scale would divide by zero; it maps as 1 does.
  gMapping.su = (scale != nullptr && scale[0] != 0.0) ? 1.0 / scale[0] : 1.0;
  gMapping.sv = (scale != nullptr && scale[1] != 0.0) ? 1.0 / scale[1] : 1.0;
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  // A rotation can bring a different corner to the extreme of each axis, so all eight are
  // transformed. The bits of the index pick the upper bound in x, y and z: corner 5 is upper x,
  // lower y, upper z.
  for (int32_t corner = 0; corner < 8; ++corner) {
    const double p[3] = {bounds[(corner & 1) ? 3 : 0], bounds[(corner & 2) ? 4 : 1], bounds[(corner & 4) ? 5 : 2]};
    double q[3];
    VectXform(3, p, gMapping.matrix, q);
    for (int32_t i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], q[i]);
      hi[i] = std::max(hi[i], q[i]);
    }
  }
  for (int32_t i = 0; i < 3; ++i) {
    gMapping.centre[i] = -(lo[i] + hi[i]) / 2;
    // A flat axis takes 1 instead of dividing by zero; its points then normalise to about 0, the
    // middle.
    gMapping.extent[i] = FpRSign(hi[i] - lo[i]) == 0 ? 1.0 : 1.0 / (hi[i] - lo[i]);
  }
  // A planar projection keeps the aspect of its larger side.
  if ((code & 8) != 0) {
    // The extents are reciprocals, so the smaller one belongs to the larger side. A 4 x 2 box has
    // 0.25 and 0.5; with 0.25 for both, the short side covers -0.25 to 0.25 and the picture is not
    // stretched.
    const double e = std::min(gMapping.extent[0], gMapping.extent[1]);
    gMapping.extent[0] = gMapping.extent[1] = gMapping.extent[2] = e;
  }
  gMapping.mode = ModeOfCode(code);
}

void PrepareTextureMapping(const TextureSubject& subject) {
  gMapping.prepared = subject.object;
  const auto* space =
      subject.space != 0 ? static_cast<const TextureSpaceRecord*>(MemHandleDref(subject.space)) : nullptr;
  if (space != nullptr) {
    SetupTextureMapping(subject.bounds, space->matrix, space->offset, space->scale, space->mapCode);
  } else {
    // Code 32 selects mode 5, which VertexTexCoord handles in its default branch.
    SetupTextureMapping(subject.bounds, nullptr, nullptr, nullptr, 32);
  }
}

void PlanarTexCoord(const double point[3], double* u, double* v) {
  double p[3], n[3];
  Normalised(point, p, n);
  *u = (n[0] + 0.5 + gMapping.ou) * gMapping.su;
  *v = (n[1] + 0.5 + gMapping.ov) * gMapping.sv;
}

// The axis is y: u is the angle around it as a fraction of a turn, v the height within the bounds.
void CylindricalTexCoord(const double point[3], double* u, double* v) {
  double p[3], n[3];
  Normalised(point, p, n);
  *u = (Longitude(n[0], n[2]) / kTwoPi + gMapping.ou) * gMapping.su;
  *v = (n[1] + 0.5 + gMapping.ov) * gMapping.sv;
}

// The latitude is the angle above the x-z plane, from -pi/2 to pi/2, and v spreads it over 0 to 1.
// For n = (1, 1, 0) the cosine is 1 / sqrt(2), the latitude pi/4 and v 0.75 before offset and
// scale.
void SphereTexCoord(const double point[3], double* u, double* v) {
  double p[3], n[3];
  Normalised(point, p, n);
  const double a = n[0], b = n[1], c = n[2];
  const double r2 = a * a + c * c, r = std::sqrt(a * a + b * b + c * c);
  double latitude = std::numbers::pi / 2;
  // On the axis the quotient would be 0 / 0, so the pole's pi/2 stands. The clamp keeps a quotient
  // rounded above 1 from making acos return NaN.
  if (FpRSign(r2) != 0) latitude = std::acos(std::clamp(r2 / (std::sqrt(r2) * r), 0.0, 1.0));
  if (b < 0) latitude = -latitude;
  *u = (Longitude(a, c) / kTwoPi + gMapping.ou) * gMapping.su;
  *v = ((latitude * 2 / std::numbers::pi + 1) * 0.5 + gMapping.ov) * gMapping.sv;
}

void CubicTexCoord(const double point[3], double* u, double* v) {
  double p[3], n[3];
  Normalised(point, p, n);
  // This works on the transformed point, not the normalised one, so the cube's faces are seen from
  // the origin of the texture space. Dividing by the dominant coordinate keeps s and t within -1
  // to 1: (2, 1, 0) has x dominant, s = 0 and t = -0.5, giving u = 0.5 and v = 0.75 with no offset
  // and unit scale.
  const double x = p[0], y = p[1], z = p[2];
  double s = 0, t = 0;
  if (std::fabs(z) > std::fabs(x) && std::fabs(z) > std::fabs(y)) {
    s = x / z;
    t = z > 0 ? -(y / z) : y / z;
  } else if (std::fabs(y) <= std::fabs(x)) {
    // x dominant; a point at the centre (all zero) lands here and maps to the middle.
    s = x != 0 ? -(z / x) : 0;
    t = x != 0 ? (x > 0 ? -(y / x) : y / x) : 0;
  } else {
    s = y > 0 ? x / y : -(x / y);
    t = z / y;
  }
  *u = ((s + 1) * 0.5 + gMapping.ou) * gMapping.su;
  *v = 1 - ((t + 1) * 0.5 + gMapping.ov) * gMapping.sv;
}

void VertexTexCoord(const double point[3], const double params[2], double* u, double* v) {
  switch (gMapping.mode) {
    case 1: return SphereTexCoord(point, u, v);
    case 2: return CylindricalTexCoord(point, u, v);
    case 3: return PlanarTexCoord(point, u, v);
    case 4: return CubicTexCoord(point, u, v);
    default:
      *u = (params[0] + gMapping.ou) * gMapping.su;
      *v = (params[1] + gMapping.ov) * gMapping.sv;
  }
}

int32_t AddGridTexArray(MemHandle* mesh) { return GridMeshAddArray(mesh, kMeshTexCoords); }
int32_t AddPolyTexArray(MemHandle* mesh) { return PolyMeshAddArray(mesh, kMeshTexCoords); }

namespace {

// Clears a flag whose array then lies unused behind the live arrays (a handle may
// be larger than they need); gives the flags back for a failed step.
int32_t DropFlag(MemHandle mesh, int32_t flag) {
  void* m = MemHandleDref(mesh);
  const int32_t flags = RecordGet<int32_t>(m, kMeshOffFlags);
  RecordPut<int32_t>(m, kMeshOffFlags, flags & ~flag);
  return flags;
}

}  // namespace

int32_t AddPolyMeshUV(MemHandle* mesh) {
  if (mesh == nullptr || *mesh == 0) return 1;
  if ((RecordGet<int32_t>(MemHandleDref(*mesh), kMeshOffFlags) & kMeshParams) != 0) return 0;
  // The old texture coordinates are given up before the parameter array goes in. The flag comes
  // back if that fails, and after success the caller has to add and fill the texture array again.
  const int32_t flags = DropFlag(*mesh, kMeshTexCoords);
  if (PolyMeshAddArray(mesh, kMeshParams) != 0) {
    RecordPut<int32_t>(MemHandleDref(*mesh), kMeshOffFlags, flags);
    return 1;
  }
  // Adding an array may replace the handle or move its block, so pointers into the record are
  // taken only after it.
  void* m = MemHandleDref(*mesh);
  double *points = nullptr, *params = nullptr;
  GetMeshArrays(m, &points, nullptr, &params, nullptr, nullptr);
  const int32_t n = RecordGet<int32_t>(m, kMeshOffRows);
  double bounds[6];
  std::memcpy(bounds, static_cast<const uint8_t*>(m) + kMeshOffBounds, sizeof bounds);
  // With x bounds 2 to 6, a vertex at x = 3 gets the parameter 0.25.
  double w = bounds[3] - bounds[0], h = bounds[4] - bounds[1];
  if (w == 0) w = 1;
  if (h == 0) h = 1;
  for (int32_t i = 0; points != nullptr && i < n; ++i) {
    params[i * 2] = (points[i * 3] - bounds[0]) / w;
    params[i * 2 + 1] = (points[i * 3 + 1] - bounds[1]) / h;
  }
  return 0;
}

int32_t MapGridTexCoords(const TextureSubject& subject, MemHandle* mesh) {
  // The comparison is by identity alone: for an object already prepared, changed bounds or texture
  // space take effect only after another PrepareTextureMapping. A null object is prepared on each
  // call.
  if (subject.object != gMapping.prepared || subject.object == nullptr) PrepareTextureMapping(subject);
  if (mesh == nullptr || *mesh == 0) return 0;
  if ((RecordGet<int32_t>(MemHandleDref(*mesh), kMeshOffFlags) & kMeshParams) == 0) {
    const int32_t flags = DropFlag(*mesh, kMeshTexCoords);
    if (GridMeshAddArray(mesh, kMeshParams) != 0) {
      RecordPut<int32_t>(MemHandleDref(*mesh), kMeshOffFlags, flags);
      return 1;
    }
  }
  if (AddGridTexArray(mesh) != 0) return 1;
  void* m = MemHandleDref(*mesh);
  double *points = nullptr, *params = nullptr, *tex = nullptr;
  GetGridMeshArrays(m, &points, nullptr, &params, &tex);
  // Widened before multiplying, since the product of two 32-bit counts may not fit in 32 bits.
  const int64_t n = int64_t{RecordGet<int32_t>(m, kMeshOffRows)} * RecordGet<int32_t>(m, kMeshOffColumns);
  const double origin[3] = {0, 0, 0};
  for (int64_t i = 0; i < n; ++i)
    VertexTexCoord(points != nullptr ? points + i * 3 : origin, params + i * 2, tex + i * 2, tex + i * 2 + 1);
  return 0;
}

int32_t MapPolyTexCoords(const TextureSubject& subject, MemHandle* mesh) {
  if (subject.object != gMapping.prepared || subject.object == nullptr) PrepareTextureMapping(subject);
  if (mesh == nullptr || *mesh == 0) return 0;
  // The order matters: AddPolyMeshUV may clear the texture flag, which would discard a texture
  // array added before it.
  if (AddPolyMeshUV(mesh) != 0 || AddPolyTexArray(mesh) != 0) return 1;
  void* m = MemHandleDref(*mesh);
  double *points = nullptr, *params = nullptr, *tex = nullptr;
  GetMeshArrays(m, &points, nullptr, &params, nullptr, &tex);
  const int32_t n = RecordGet<int32_t>(m, kMeshOffRows);
  const double origin[3] = {0, 0, 0};
  // The coordinates lie behind the face list, on a 4-byte boundary when its length is
  // odd: they are stored byte-wise.
  auto* out = reinterpret_cast<uint8_t*>(tex);
  for (int32_t i = 0; i < n; ++i) {
    double uv[2];
    VertexTexCoord(points != nullptr ? points + int64_t{i} * 3 : origin, params + int64_t{i} * 2, &uv[0], &uv[1]);
    std::memcpy(out + int64_t{i} * sizeof uv, uv, sizeof uv);
  }
  return 0;
}
