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
// regard to case. An extension of no fixed kind is kind 64 when an image importer
// lists it, else kind 128 when a scene importer does.
void ClassifyFileByExtension(const char* path, int16_t* kind, int32_t* plugIn);

// What classification and pastes need of the plug-in host's two import lists (0: the
// image importers, 1: the scene importers). The host installs it; without it no
// plug-in takes a file or a clipboard format.
struct ImportPlugInLists {
  int32_t (*count)(int32_t list);
  // The plug-in's filter text (a description, a zero, then patterns "*.EXT"
  // separated by semicolons) into a buffer of `size` bytes; false when it has none.
  bool (*filterText)(int32_t list, int32_t index, char* buffer, int32_t size);
  // The name of the plug-in's clipboard format; false when it has none.
  bool (*clipFormatName)(int32_t list, int32_t index, char* buffer, int32_t size);
};
// Answers the table it replaces; null removes it.
const ImportPlugInLists* SetImportPlugInLists(const ImportPlugInLists* lists);
const ImportPlugInLists* GetImportPlugInLists();

// The position in import list `list` of the first plug-in whose filter text lists
// the extension (with its dot, any letter case); -1 when none does.
int32_t FindImportPluginByExtension(const char* extension, int32_t list);
