#pragma once
// The kind of a file by its extension, as drops and pastes of files decide what to do
// with it.

#include <cstdint>

inline constexpr int16_t kFileKindNone = 0;
inline constexpr int16_t kFileKindDocument = 1;     // ".ZTX", ".mdl": opened
inline constexpr int16_t kFileKindMetafile = 2;     // ".WMF"
inline constexpr int16_t kFileKindDxf = 4;          // ".DXF"
inline constexpr int16_t kFileKindVectrona = 8;     // ".VC4" to ".VC7"
inline constexpr int16_t kFileKindEps = 16;         // ".EPS"
inline constexpr int16_t kFileKindImagePlugIn = 64;
inline constexpr int16_t kFileKindScenePlugIn = 128;

// Fills the kind (0 for none of the fixed kinds, or an empty path) and the plug-in index
// (0 for the fixed kinds); either out may be null. The extension is compared without
// regard to case.
void ClassifyFileByExtension(const char* path, int16_t* kind, int32_t* plugIn);
