#pragma once
// The bulk geometry of surface-like objects, each in one memory handle whose bytes
// the renderer library reads as they lie, so every header field sits at a fixed
// offset and is read and written field by field:
//
//   PatchGridRecord   control points of Bezier patches, creases, tessellation
//                     lists, knots (handles of their own), bounds
//   GridMeshRecord    a rows x columns grid of facet vertices
//   PolyMeshRecord    vertices with a face list
//   TextureSpaceRecord  how texture coordinates are derived
//
// Their stream forms go through the current stream in its byte order. Readers check
// every count against the bytes left in the stream and against what the record can
// hold before anything is allocated, and refuse the rest.

#include <cstdint>
#include <cstring>

#include "platform/korvath/Memory.h"

// A field of a record block at its byte offset (fields need not be aligned).
template <typename T>
T RecordGet(const void* base, int32_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
  return v;
}
template <typename T>
void RecordPut(void* base, int32_t offset, T v) {
  std::memcpy(static_cast<uint8_t*>(base) + offset, &v, sizeof v);
}

// ---- PatchGridRecord ----------------------------------------------------------------
enum PatchGridOffset : int32_t {
  kPatchOffClosure = 0,
  kPatchOffRational = 4,
  kPatchOffAddressing = 8,
  kPatchOffUStep = 10,
  kPatchOffVStep = 12,
  kPatchOffRows = 14,
  kPatchOffColumns = 16,
  kPatchOffValues = 18,
  kPatchOffUCreases = 20,
  kPatchOffVCreases = 22,
  kPatchOffCreaseCapacity = 24,
  kPatchOffCreaseBlock = 28,
  kPatchOffTessLists = 32,
  kPatchOffTrimCache = 36,
  kPatchOffKnots = 40,
  kPatchOffBounds = 48,
  kPatchHeaderSize = 96,
};
inline constexpr int32_t kCreaseGrowth = 10;
// The end of a tessellation run: the first entry within one unit of 1.0.
inline constexpr uint16_t kParamOne = 0x8000;
// Document versions that added parts of the stream form.
inline constexpr int32_t kPatchTessListsFrom = 0x1002;
inline constexpr int32_t kPatchKnotsFrom = 0x2105;

// ---- GridMeshRecord and PolyMeshRecord ---------------------------------------------
enum MeshOffset : int32_t {
  kMeshOffFlags = 4,
  kMeshOffOptions = 8,  // grid: options; poly: spare
  kMeshOffRows = 12,    // grid: rows; poly: vertex count
  kMeshOffColumns = 16, // grid: columns; poly: index count
  kMeshOffBounds = 24,
  kMeshHeaderSize = 72,
};
inline constexpr int32_t kMeshPoints = 1;
inline constexpr int32_t kMeshNormals = 2;
inline constexpr int32_t kMeshParams = 4;
inline constexpr int32_t kMeshTexCoords = 8;
// Face-list markers.
inline constexpr int32_t kFaceContour = -1;
inline constexpr int32_t kFaceEnd = -2;
inline constexpr int32_t kFaceStartVertex = -3;
inline constexpr int32_t kFaceListEnd = -4;

// ---- TextureSpaceRecord ------------------------------------------------------------
struct TextureSpaceRecord {
  int32_t mapCode;
  double offset[2];
  double scale[2];
  double matrix[16];
  int32_t rendererWord;
};
inline constexpr int32_t kTexSpaceFrom = 0x200A;
inline constexpr int32_t kTexSpaceCodeFrom = 0x2019;
inline constexpr int32_t kTexSpaceOffsetFrom = 0x2014;

// Error class 13 code of a surface record that cannot be made or grown.
inline constexpr int32_t kSurfErrNoRecord = 32;

// ---- Patch grids -------------------------------------------------------------------
// A new zero-filled grid of rows x columns points of `values` reals (3, or 4 with
// rational), addressing mode 1; 0 with 13/32 pending when it cannot be made.
MemHandle NewPatchGrid(int32_t uStep, int32_t vStep, int32_t rows, int32_t columns, int32_t rational);
// Frees the grid and the handles it owns (creases, lists, knots, trim cache).
void ReleasePatchGrid(MemHandle grid);
// Byte offset of control point (r, c) in a grid of that header.
int32_t PatchPointOffset(const void* grid, int32_t row, int32_t column);
int32_t PatchCountU(const void* grid);
int32_t PatchCountV(const void* grid);
// Adds an inner boundary index to the u (direction 0) or v (1) crease list: ignored
// outside 1..patch count - 1 or when present; 13/32 when the block cannot grow.
void AddPatchCrease(MemHandle grid, int32_t direction, int32_t index);
// The entries of one run of a tessellation list block of `entries` values: up to and
// including the first value within one unit of 0x8000, never past the end.
int32_t TessRunLength(const uint16_t* list, int32_t entries);

void WritePatchGrid(const void* grid);
void WriteEmptyPatchGrid();
// A new grid, or 0: for the empty form (no error), or with the error pending (13/32
// when memory runs out or the header names a grid no record can hold; class 18 when
// the stream ends first or its counts exceed what is left of it).
MemHandle ReadPatchGrid();

// ---- Grid meshes -------------------------------------------------------------------
MemHandle NewGridMesh(int32_t flags, int32_t options, int32_t rows, int32_t columns);
// The same for a grid whose every value the caller writes at once (a reader): only
// the header is cleared, not the values it would write again.
MemHandle NewGridMeshForValues(int32_t flags, int32_t options, int32_t rows, int32_t columns);
// Reals per vertex the flags give each array (texture coordinates included).
inline int32_t GridMeshValuesPerVertex(int32_t flags) {
  return ((flags & kMeshPoints) ? 3 : 0) + ((flags & kMeshNormals) ? 3 : 0) + ((flags & kMeshParams) ? 2 : 0) +
         ((flags & kMeshTexCoords) ? 2 : 0);
}
// The grid's arrays, null for those its flags leave out; they lie back to back after
// the header. Asked for once or more for every grid read or drawn: here in the caller,
// where the arrays it does not want cost nothing.
inline void GetGridMeshArrays(void* grid, double** points, double** normals, double** params,
                              double** texCoords) {
  const int32_t flags = RecordGet<int32_t>(grid, kMeshOffFlags);
  const int64_t n = int64_t{RecordGet<int32_t>(grid, kMeshOffRows)} * RecordGet<int32_t>(grid, kMeshOffColumns);
  auto* at = reinterpret_cast<double*>(static_cast<uint8_t*>(grid) + kMeshHeaderSize);
  auto take = [&](int32_t flag, int32_t width, double** out) {
    double* here = (flags & flag) ? at : nullptr;
    if (here != nullptr) at += n * width;
    if (out != nullptr) *out = here;
  };
  take(kMeshPoints, 3, points);
  take(kMeshNormals, 3, normals);
  take(kMeshParams, 2, params);
  take(kMeshTexCoords, 2, texCoords);
}
double* GetGridTexCoords(void* grid);
void WriteGridMesh(const void* grid);
void WriteEmptyGridMesh();
MemHandle ReadGridMesh();

// ---- Polygon meshes ----------------------------------------------------------------
MemHandle NewPolyMesh(int32_t flags, int32_t vertices, int32_t indices);
void GetMeshArrays(void* mesh, double** points, double** normals, double** params, int32_t** faces,
                   double** texCoords);
// Writes the locked or unlocked record of the handle.
void WritePolyMesh(MemHandle mesh);
void WriteEmptyPolyMesh();
// A new record (the empty form gives one with no vertices), or 0 with the error
// pending: the memory error when it cannot be made, class 18 for a short stream, a
// count beyond the stream or a face list that names a vertex the record lacks.
MemHandle ReadPolyMesh();

// ---- Texture spaces ----------------------------------------------------------------
// The texture-space part of a surface object's record: the handle (0: none).
void WriteTextureSpace(MemHandle space);
// Reads it for a document of `version`; *space receives a new handle or 0.
// 0, or non-zero with the error pending.
int32_t ReadTextureSpace(int32_t version, MemHandle* space);
MemHandle CloneTextureSpace(MemHandle space);
// Script type (0..5) to the stored low byte and back; unknown bytes give 0.
int32_t TextureMapCodeFromType(int32_t type);
int32_t TextureMapTypeFromCode(int32_t code);
