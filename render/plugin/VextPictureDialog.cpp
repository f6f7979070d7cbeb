/*
 * Shows an open-file dialog whose type list is built from the registered image readers, then
 * imports the chosen file. The filter entries stand in the readers' own order with the all-files
 * entry last, and the entry chosen in the dialog decides whether one reader or any of them gets
 * the file. The size limit is a setting of the host, switched on for the whole call and off again
 * on return.
 */
#include "render/plugin/VextPictureDialog.h"

#include <cstring>
#include <string>

#include "core/GlobVars.h"
#include "platform/korvath/Text.h"
#include "platform/win/CommonDialogs.h"
#include "render/plugin/FormatAbi.h"
#include "render/plugin/RuvHostClasses.h"
#include "render/plugin/VextFormats.h"

namespace {

// Strings of the resource library: the dialog's title and the all-files filter
// (display text and pattern separated by "$").
constexpr int32_t kPictureDialogTitleString = 104;
constexpr int32_t kPictureDialogAllFilesString = 125;
constexpr int32_t kPictureDialogNameRoom = 256;

// Ends the size limit whichever way the dialog ends.
struct PictureSizeLimit {
  explicit PictureSizeLimit(int32_t on) { SetHostImageSizeLimit(on); }
  ~PictureSizeLimit() { SetHostImageSizeLimit(0); }
  PictureSizeLimit(const PictureSizeLimit&) = delete;
  PictureSizeLimit& operator=(const PictureSizeLimit&) = delete;
};

}  // namespace

RuvResult VextImportImageDialog(char* name, MemHandle* picture, int32_t sizeLimit) {
  if (picture == nullptr) return kRuvMissingObject;
  *picture = 0;
  // Declared ahead of the later returns, so it still holds while the import in the return
  // statement runs and is reset after it.
  PictureSizeLimit limit(sizeLimit);
  // Each reader's entry: "name (patterns)", then its patterns.
  std::string filter;
  std::string extension;
  const int32_t readers = VextFormatCount(VextFormatList::kImageReaders);
  for (int32_t i = 0; i < readers; ++i) {
    const std::string readerName = VextFormatName(VextFormatList::kImageReaders, i);
    const std::string patterns = VextFormatPatterns(VextFormatList::kImageReaders, i);
    if (readerName.empty() || patterns.empty()) return kRuvMissingObject;
    filter += readerName + " (" + patterns + ")";
    filter.push_back('\0');
    filter += patterns;
    filter.push_back('\0');
    // The first reader's first pattern gives the default extension: "*.tga;*.vda" has its
    // semicolon at 5, so 3 characters from offset 2 give "tga". Without a semicolon the count is
    // huge and the rest of the text is taken.
    if (i == 0 && patterns.size() > 2) extension = patterns.substr(2, patterns.find(';') - 2);
  }
  char allFiles[256] = {};
  UtlLoadString(kPictureDialogAllFilesString, allFiles, sizeof allFiles);
  // Splits the text in place into two strings, display text and pattern, which are then appended
  // one after the other.
  for (char* c = allFiles; *c != 0; ++c)
    if (*c == '$') *c = 0;
  filter.append(allFiles, std::strlen(allFiles));
  filter.push_back('\0');
  const char* pattern = allFiles + std::strlen(allFiles) + 1;
  filter.append(pattern, std::strlen(pattern));
  // The first zero ends the pattern and the second ends the whole list, as the dialog expects.
  filter.append(2, '\0');

  char path[kPictureDialogNameRoom] = {};
  if (name != nullptr) std::strncpy(path, name, sizeof path - 1);
  char title[256] = {};
  UtlLoadString(kPictureDialogTitleString, title, sizeof title);
  const std::string folder = VextCurrentFolder();
  OPENFILENAME ofn;
  ofn.hwndOwner = GetModalParent();
  ofn.lpstrFilter = filter.c_str();
  // Filter entries count from 1, so with 3 readers the dialog opens on entry 4, all files.
  ofn.nFilterIndex = static_cast<DWORD>(readers + 1);
  ofn.lpstrFile = path;
  ofn.nMaxFile = sizeof path;
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrTitle = title;
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  if (GetOpenFileName(&ofn) == 0 || path[0] == 0) return 0;
  RememberVextFolder(path);
  if (name != nullptr) {
    std::string base = path;
    // Without a slash the search gives npos, and adding 1 wraps to 0, which keeps the whole text.
    // Only the last dot cuts: "sky.v2.tga" becomes "sky.v2".
    base = base.substr(base.find_last_of('/') + 1);
    base = base.substr(0, base.find_last_of('.'));
    std::strncpy(name, base.c_str(), kPictureDialogNameRoom - 1);
    name[kPictureDialogNameRoom - 1] = 0;
  }
  const int32_t chosen = static_cast<int32_t>(ofn.nFilterIndex);
  // Entry 1 is reader 0. An index outside the readers, such as the all-files entry, goes to the
  // import that tries any reader.
  if (chosen >= 1 && chosen <= readers) return VextImportFile(path, chosen - 1, picture);
  return VextImportAnyImage(path, picture);
}
