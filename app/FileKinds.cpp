/*
 * Maps a path's extension to a file kind and, for plug-in kinds, to a position in an import list.
 * ClassifyFileByExtension tries a fixed table first, then asks FindImportPluginByExtension for
 * list 0 and list 1, so an earlier source wins over a later one. The lists come through
 * gPlugInLists, which must be set before a plug-in can match.
 */
#include "app/FileKinds.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// The extension with its dot, from the last dot of the file's own name; empty when
// the name has none.
std::string ExtensionOf(const char* path) {
  const std::string p = path;
  const size_t slash = p.find_last_of("/\\:");
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = p.rfind('.');
  // A dot before the name belongs to a folder: in "C:\a.b\file" the dot is at 4 and the name
  // starts at 7, so the extension is empty.
  if (dot == std::string::npos || dot < name) return {};
  return p.substr(dot);
}

bool SameText(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  // Both texts must end together, else ".VC" would match ".VC4".
  return i == a.size() && b[i] == 0;
}

// Borrowed, not owned: the table must outlive its installation.
const ImportPlugInLists* gPlugInLists = nullptr;

// Filter texts are read up to this many characters.
constexpr int32_t kFilterTextMax = 255;

}  // namespace

const ImportPlugInLists* SetImportPlugInLists(const ImportPlugInLists* lists) {
  const ImportPlugInLists* previous = gPlugInLists;
  gPlugInLists = lists;
  return previous;
}

const ImportPlugInLists* GetImportPlugInLists() { return gPlugInLists; }

int32_t FindImportPluginByExtension(const char* extension, int32_t list) {
  const ImportPlugInLists* lists = gPlugInLists;
  if (extension == nullptr || lists == nullptr || lists->count == nullptr || lists->filterText == nullptr) return -1;
  const std::string wanted = extension;
  const int32_t count = lists->count(list);
  for (int32_t i = 0; i < count; ++i) {
    // Zeroed and forcibly terminated below, so the scan for patterns finds an end even when the
    // plug-in fills the whole buffer.
    char text[kFilterTextMax + 2] = {};
    if (!lists->filterText(list, i, text, kFilterTextMax + 1)) continue;
    text[kFilterTextMax] = 0;
    // The patterns follow the description's terminator, up to the end of the text.
    const size_t description = strnlen(text, kFilterTextMax);
    if (description >= kFilterTextMax) continue;
    const std::string patterns(text + description + 1, strnlen(text + description + 1, kFilterTextMax - description));
    size_t at = 0;
    // For ".tif" and "*.PNG;*.TIF" the first pass compares ".PNG" (0 to 5), the second starts at 6
    // and matches ".TIF".
    while (at <= patterns.size()) {
      size_t end = patterns.find(';', at);
      if (end == std::string::npos) end = patterns.size();
      // "*.EXT" without its first character is ".EXT".
      if (end - at > 1 && SameText(wanted, patterns.substr(at + 1, end - at - 1).c_str())) return i;
      at = end + 1;
    }
  }
  return -1;
}

void ClassifyFileByExtension(const char* path, int16_t* kind, int32_t* plugIn) {
  struct Fixed {
    const char* extension;
    int16_t kind;
  };
  static const Fixed kFixed[] = {
      {".ZTX", kFileKindDocument}, {".mdl", kFileKindDocument}, {".WMF", kFileKindMetafile},
      {".DXF", kFileKindDxf},      {".VC4", kFileKindVectrona}, {".VC5", kFileKindVectrona},
      {".VC6", kFileKindVectrona}, {".VC7", kFileKindVectrona}, {".EPS", kFileKindEps},
  };
  int16_t found = kFileKindNone;
  int32_t index = 0;
  if (path != nullptr && path[0] != 0) {
    const std::string extension = ExtensionOf(path);
    for (const Fixed& f : kFixed)
      if (found == kFileKindNone && SameText(extension, f.extension)) found = f.kind;
    if (found == kFileKindNone && !extension.empty()) {
      if ((index = FindImportPluginByExtension(extension.c_str(), 0)) >= 0) {
        found = kFileKindImagePlugIn;
      } else if ((index = FindImportPluginByExtension(extension.c_str(), 1)) >= 0) {
        found = kFileKindScenePlugIn;
      } else {
        // A failed search left -1 here; callers get 0 when no plug-in matched.
        index = 0;
      }
    }
  }
  if (kind != nullptr) *kind = found;
  if (plugIn != nullptr) *plugIn = index;
}
