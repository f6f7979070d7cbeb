// Pictures the program wrote, read back by the display tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/win/Gdi.h"

namespace xdisplay {

// A picture file read back: a Windows bitmap of 24 or 32 bits a pixel.
inline bool ReadBitmapFile(const std::filesystem::path& file, GdiImage* out) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that did not open gives an empty string and fails here too. The 54 bytes cover the file
  // header and a 40-byte info header, so the fixed offsets read below, up to 29, exist.
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
  };
  const uint32_t offset = u32(10);
  const int32_t width = static_cast<int32_t>(u32(18));
  int32_t height = static_cast<int32_t>(u32(22));
  const int32_t bits = static_cast<uint8_t>(bytes[28]) | static_cast<uint8_t>(bytes[29]) << 8;
  if (width <= 0 || height == 0 || (bits != 24 && bits != 32)) return false;
  // A positive height means rows stored from the bottom up, a negative one from the top down.
  const bool bottomUp = height > 0;
  height = std::abs(height);
  // Rows are padded to four bytes: 5 pixels of 24 bits take 15 bytes, and (15 + 3) & ~3 gives 16.
  const size_t stride = (static_cast<size_t>(width) * (bits / 8) + 3) & ~size_t{3};
  if (offset + stride * static_cast<size_t>(height) > bytes.size()) return false;
  // Nothing was written to out before this point, so a rejected file leaves it as it was.
  out->width = width;
  out->height = height;
  out->pixels.assign(static_cast<size_t>(width) * height, 0);
  for (int32_t y = 0; y < height; ++y) {
    const size_t row = offset + stride * static_cast<size_t>(bottomUp ? height - 1 - y : y);
    for (int32_t x = 0; x < width; ++x) {
      const size_t p = row + static_cast<size_t>(x) * (bits / 8);
      // Stored blue, green, red become 0x00RRGGBB: bytes 10, 20, 30 hex give 0x302010. A fourth
      // byte is dropped.
      out->pixels[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(static_cast<uint8_t>(bytes[p])) |
                                                        static_cast<uint32_t>(static_cast<uint8_t>(bytes[p + 1])) << 8 |
                                                        static_cast<uint32_t>(static_cast<uint8_t>(bytes[p + 2])) << 16;
    }
  }
  return true;
}

}  // namespace xdisplay
