/*
 * Puts the program's save dialog behind the streams' hook. AskStreamSaveFile seeds the dialog with
 * the stream's current name, takes the default extension from the filter's first pattern and
 * writes the chosen path back to the stream. Only a name that the stream accepts answers 0.
 */
#include "app/StreamFileDialog.h"

#include <cstring>
#include <string>

#include "core/GlobVars.h"
#include "platform/korvath/Stream.h"
#include "platform/win/CommonDialogs.h"

namespace {

// File kind 14 is a movie; others come with their writer's patterns.
constexpr int32_t kStreamDialogMovieKind = 14;
constexpr char kStreamDialogMovieFilter[] = "Video for Windows (*.avi)\0*.avi\0\0";
constexpr size_t kStreamDialogPathMax = 1024;

// The extension of the first pattern ("Windows bitmap\0*.bmp;*.dib\0" gives "bmp").
std::string StreamDialogExtension(const char* filter) {
  // The filter must hold a label, a NUL and then the patterns; the search for the dot starts at
  // that second string, past any dot in the label.
  const char* patterns = filter + std::strlen(filter) + 1;
  const char* dot = std::strchr(patterns, '.');
  if (dot == nullptr) return {};
  std::string extension(dot + 1);
  const size_t end = extension.find_first_of(";,");
  if (end != std::string::npos) extension.resize(end);
  // "*.*" leaves "*" here, which is no real extension, so the caller passes a null lpstrDefExt
  // instead.
  return extension == "*" ? std::string() : extension;
}

}  // namespace

int32_t AskStreamSaveFile(int32_t stream, int32_t kind, const char* filter, void*) {
  if (filter == nullptr || *filter == '\0') {
    if (kind != kStreamDialogMovieKind) return 1;
    filter = kStreamDialogMovieFilter;
  }
  char path[kStreamDialogPathMax + 1] = {};
  GetStreamName(stream, path, static_cast<int32_t>(sizeof path));
  const std::string extension = StreamDialogExtension(filter);
  OPENFILENAME ofn;
  ofn.hwndOwner = GetModalParent();
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = path;
  ofn.nMaxFile = static_cast<DWORD>(kStreamDialogPathMax + 1);
  ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  if (GetSaveFileName(&ofn) == 0 || path[0] == '\0') return 1;
  return SetStreamName(stream, path) == 0 ? 0 : 1;
}

void InstallStreamFileDialog() { SetPutStreamFileHook(&AskStreamSaveFile, nullptr); }
