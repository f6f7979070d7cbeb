/*
 * Lists the pictures of the texture-map folder by index and copies a picture the user chooses into
 * it. Both calls read the folder afresh, so an index holds only while the folder stays unchanged.
 * A new picture is read whole and checked by its first bytes, then given a free name and written,
 * and only after that does the caller's buffer receive the name. Failures go through Fail into the
 * plug-in error class, and its 0 becomes the caller's answer.
 */
#include "platform/glimra/GlimraTextures.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/TextureMaps.h"

namespace glimra {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kNameSize = 256;
constexpr uint32_t kTextureFailed = 0x80040002u;

bool haveFileOps = false;
RendererFileOps fileOps{};
std::string failure;  // text of the last posted failure, kept alive for ErrGet

bool IsPictureFile(const fs::path& file) {
  const std::string ext = LowerAscii(file.extension().string());
  return ext == ".bmp" || ext == ".png" || ext == ".tex";
}

// The folder's pictures by file name, sorted without regard to case.
std::vector<fs::path> Pictures(const std::string& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (folder.empty()) return files;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file(ec) && IsPictureFile(entry.path())) files.push_back(entry.path().filename());
  }
  // Directory order is unspecified; sorting gives TextureNameAt a steady meaning for its index.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return LowerAscii(a.string()) < LowerAscii(b.string());
  });
  return files;
}

std::vector<char> Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The pictures the final render reads: PNG and Windows bitmaps.
bool ReadablePicture(const std::vector<char>& bytes) {
  static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Sizes are tested first, as Bytes answers an empty vector for a file it cannot open.
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return true;
  return bytes.size() >= 54 && bytes[0] == 'B' && bytes[1] == 'M';
}

// ErrSet keeps a pending plug-in error of equal or higher severity, so an earlier unread failure
// is not replaced by this one.
int32_t Fail(std::string text) {
  failure = std::move(text);
  ErrRecord rec{kSevError, static_cast<int32_t>(kTextureFailed), static_cast<int32_t>(kTextureFailed), 0,
                failure.c_str(), 0};
  ErrSet(kErrPlugIn, &rec);
  return 0;
}

// The name under which the picture is kept in the folder: its own base name, or the
// base name with a number when another picture already has it (a map is found by its
// base name, so two files must not share one). Answers the map name; `keep` is the
// file to write, empty when the same picture is there already.
std::string PlaceInFolder(const fs::path& folder, const fs::path& source, const std::vector<char>& bytes,
                          fs::path* keep) {
  const std::string base = source.stem().string();
  const std::string ext = source.extension().string();
  std::error_code ec;
  for (int32_t n = 1; n < 1000; ++n) {
    // For oak.png the names tried are "oak", "oak 2" and so on up to "oak 999". If oak.bmp holds
    // the first and "oak 2.png" has the same bytes, the answer is "oak 2" and nothing is written.
    const std::string name = n == 1 ? base : base + " " + std::to_string(n);
    bool taken = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
      const fs::path file = entry.path().filename();
      // The whole file name counts too: a file "brick.v2" has the stem "brick", yet it takes the
      // name wanted for brick.v2.png.
      if (LowerAscii(file.stem().string()) != LowerAscii(name) && LowerAscii(file.string()) != LowerAscii(name))
        continue;
      if (LowerAscii(file.string()) == LowerAscii(name + ext) && Bytes(entry.path()) == bytes) {
        keep->clear();
        return name;
      }
      taken = true;
    }
    if (!taken) {
      *keep = folder / (name + ext);
      return name;
    }
  }
  return std::string();
}

}  // namespace

void SetFileOps(const RendererFileOps* ops) {
  haveFileOps = ops != nullptr && ops->askPictureFile != nullptr;
  // The table is copied, so the caller's may go away, but its context must stay valid while
  // installed.
  fileOps = haveFileOps ? *ops : RendererFileOps{};
}

int32_t TextureNameAt(int32_t index, char* buffer) {
  if (buffer == nullptr) return 0;
  buffer[0] = 0;
  const std::vector<fs::path> files = Pictures(MMapDirectory());
  if (index < 0 || index >= static_cast<int32_t>(files.size())) return 0;
  std::strncpy(buffer, files[static_cast<size_t>(index)].stem().string().c_str(), kNameSize - 1);
  // strncpy writes no ending zero when the name fills the space, so longer names are cut to 255
  // bytes.
  buffer[kNameSize - 1] = 0;
  return 1;
}

int32_t NewTexture(char* buffer) {
  if (buffer == nullptr) return 0;
  buffer[0] = 0;
  if (!haveFileOps) return Fail("The renderer cannot ask for a picture file here.");
  char path[1024] = {};
  // Giving no file is not a failure: the buffer stays "" and no error is posted.
  if (fileOps.askPictureFile(path, static_cast<int32_t>(sizeof path), fileOps.context) == 0 || path[0] == 0) return 0;
  path[sizeof path - 1] = 0;
  const fs::path source = PortablePath(path);
  const std::vector<char> bytes = Bytes(source);
  if (!ReadablePicture(bytes)) return Fail("The file is not a picture the renderer reads (PNG or BMP).");
  const std::string folderText = MMapDirectory();
  if (folderText.empty()) return Fail("There is no texture-map folder.");
  const fs::path folder = folderText;
  std::error_code ec;
  // An error here is not tested, because writing the copy then fails and is reported below.
  fs::create_directories(folder, ec);
  fs::path keep;
  const std::string name = PlaceInFolder(folder, source, bytes, &keep);
  if (name.empty() || name.size() >= kNameSize) return Fail("The picture's name cannot be used for a texture.");
  if (!keep.empty()) {
    std::ofstream out(keep, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Tested after close, since buffered bytes may fail only when flushed. The partial file is
    // removed so that it does not take the name.
    if (!out) {
      fs::remove(keep, ec);
      return Fail("The picture cannot be copied into the texture-map folder.");
    }
  }
  InitMMaps();
  std::strncpy(buffer, name.c_str(), kNameSize - 1);
  return 1;
}

}  // namespace glimra
