// The final render's reader of texture pictures (PNG and Windows bitmaps) on any
// bytes: it must read only inside them, allocate nothing the bytes cannot fill, and
// give back a picture whose rows hold every pixel of its sides, or nothing.

#include <cstdint>
#include <cstdlib>

#include "platform/glimra/GlimraPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const glimra::FinalTexture t = glimra::FinalReadPictureBytes(data, size);
  if (t.rgb.empty()) {
    if (t.width != 0 || t.height != 0) std::abort();
    return 0;
  }
  if (t.width < 1 || t.height < 1 || t.width > 16384 || t.height > 16384 ||
      t.rgb.size() != static_cast<size_t>(t.width) * static_cast<size_t>(t.height))
    std::abort();
  for (uint32_t c : t.rgb)
    if ((c >> 24) != 0) std::abort();
  return 0;
}
