#pragma once
// The fields every surface object keeps beside its geometry: its texture space, its
// flag word, its two real settings, its cached tessellation and trim data, the
// polygon data of a procedural object, and its trims. The surface classes derive
// from CGObj first and from this second (the object stays at the start of its
// block); the model's undo records reach these fields through the table that
// InstallSurfaceUndoOps (SurfaceObjects.h) puts in.

#include <cstdint>
#include <vector>

#include "platform/korvath/Memory.h"
#include "platform/korvath/ObjectRegistry.h"

class CGObj;
class TNode;

inline constexpr int32_t kSurfaceCacheWords = 9;
// The cache words that TransferSurfaceCache moves when it is not told to move all.
inline constexpr int32_t kSurfaceCacheTessWords = 7;

class SurfaceFields {
 public:
  SurfaceFields() = default;
  SurfaceFields(const SurfaceFields&) = delete;
  SurfaceFields& operator=(const SurfaceFields&) = delete;
  // Releases the texture space and the polygon data the surface holds.
  virtual ~SurfaceFields();
  // Regenerates the surface after a setting changed.
  virtual void RebuildSurface() {}

  MemHandle textureSpace = 0;
  int32_t surfaceFlags = 0;
  double settings[2] = {0.0, 0.0};
  uint32_t cache[kSurfaceCacheWords] = {};
  MemHandle polygonData = 0;
  std::vector<ObjectId> trims;
  // Bit 2 (kSurfTrimmed): at least one attached trim acts on the surface. Apart from
  // surfaceFlags, whose bit 2 is the patch surfaces' caps flag.
  int32_t trimState = 0;
};

// Null for an object that is no surface.
SurfaceFields* SurfaceFieldsOf(CGObj* object);

// The trim becomes a held child of the owner, last, drawn in the owner's view space,
// with the owner as its curve owner (role 2048), and joins its trims.
void AttachSurfaceTrim(CGObj* owner, CGObj* trim);
// The trim leaves the owner's trims (the last entry takes its place); it stays a child.
// The owner keeps its trimmed bit only while an attached trim is active.
void DetachSurfaceTrim(CGObj* owner, CGObj* trim);
// A copy of a node's tree (CloneTree) holds copies of its surfaces' trims as plain
// children: each copy whose source is a trim of its surface joins the copied
// surface's trims again, acting on it as the source acts on its own; the node and
// its copy are walked in step down to their last descendants.
void RelinkClonedTrims(TNode* source, TNode* copy);
// Moves the cached words (all nine, or the first seven) and clears them in `from`.
void TransferSurfaceCache(CGObj* from, CGObj* to, int32_t all);
