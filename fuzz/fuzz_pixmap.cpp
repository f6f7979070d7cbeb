// The picture plug-in's reader ("Portable pixmap", *.ppm) on any bytes: it must read
// only inside them and give back a picture whose pixels fill its sides, or a refusal.

#include <cstdint>
#include <cstdlib>
#include <string>

// The reader is file-local to the plug-in module: it is built into the target.
#include "plugins/formats/FormatVext.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Pixmap picture;
  if (ParsePixmap(std::string(reinterpret_cast<const char*>(data), size), &picture) != 0) return 0;
  if (picture.columns < 1 || picture.rows < 1 || picture.columns > kLargestSide || picture.rows > kLargestSide ||
      picture.pixels.size() != static_cast<size_t>(picture.columns) * static_cast<size_t>(picture.rows) * 3)
    std::abort();
  return 0;
}
