#include "app/FileKinds.h"

#include <cctype>
#include <string>

namespace {

// The extension with its dot, from the last dot of the file's own name; empty when
// the name has none.
std::string ExtensionOf(const char* path) {
  const std::string p = path;
  const size_t slash = p.find_last_of("/\\:");
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = p.rfind('.');
  if (dot == std::string::npos || dot < name) return {};
  return p.substr(dot);
}

bool SameText(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && b[i] == 0;
}

}  // namespace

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
  if (path != nullptr && path[0] != 0) {
    const std::string extension = ExtensionOf(path);
    for (const Fixed& f : kFixed)
      if (found == kFileKindNone && SameText(extension, f.extension)) found = f.kind;
  }
  if (kind != nullptr) *kind = found;
  if (plugIn != nullptr) *plugIn = 0;
}
