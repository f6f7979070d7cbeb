#pragma once
// Texture coordinates of the facet meshes of surface-like objects, derived from
// each object's TextureSpaceRecord by one of five mappings: surface parameters,
// spherical, cylindrical, planar projection and cubic. The mapping state is
// process-wide and belongs to the object prepared last; mapping another object's
// mesh prepares it first. Texture coordinates are made for drawing, never stored.

#include <cstdint>

#include "platform/korvath/Memory.h"

// What the surface object gives: its identity, its bounds (with the open state of
// point editing switched off) and its texture space (0: none).
struct TextureSubject {
  const void* object = nullptr;
  double bounds[6] = {};
  MemHandle space = 0;
};

class CSurface;
// The subject a surface object gives: its bounds taken with point editing closed for
// the call, so that the origin handle does not widen them.
TextureSubject TextureSubjectOf(CSurface* surface);

// The facet texture-coordinate mode (answers the old value), on while a renderer
// wants meshes mapped as they are drawn.
int32_t SetFacetUVMode(int32_t mode);
int32_t GetFacetUVMode();
// Back to the state of a fresh process: nothing prepared, facet mode 0.
void ResetTextureMapping();

// The state from bounds, the texture matrix (null: identity), offset, scale and map
// code; mode from the code's low byte (1, 2, 4, 8, 16, 32 give modes 0 to 5, any other
// value mode 0).
void SetupTextureMapping(const double bounds[6], const double* matrix, const double offset[2],
                         const double scale[2], int32_t code);
// The state for the subject: from its texture space, or surface parameters (code
// 32, no matrix, offset or scale) without one.
void PrepareTextureMapping(const TextureSubject& subject);
int32_t TextureMappingMode();
const void* PreparedTextureObject();

// One vertex (object coordinates, surface parameters) by the prepared mode.
void VertexTexCoord(const double point[3], const double params[2], double* u, double* v);
void PlanarTexCoord(const double point[3], double* u, double* v);
void CylindricalTexCoord(const double point[3], double* u, double* v);
void SphereTexCoord(const double point[3], double* u, double* v);
void CubicTexCoord(const double point[3], double* u, double* v);

// Adds the texture-coordinate array when missing; 0, or non-zero with the memory
// error pending and the record as it was.
int32_t AddGridTexArray(MemHandle* mesh);
int32_t AddPolyTexArray(MemHandle* mesh);
// Gives a polygon mesh without surface parameters the ones its bounds spread over
// x and y (0 to 1 each; a zero width or height counts as 1).
int32_t AddPolyMeshUV(MemHandle* mesh);
// Maps every vertex of the subject's mesh, adding the arrays it lacks; nothing for
// an empty handle. 0, or non-zero with the memory error pending.
int32_t MapGridTexCoords(const TextureSubject& subject, MemHandle* mesh);
int32_t MapPolyTexCoords(const TextureSubject& subject, MemHandle* mesh);
