#pragma once
// The pictures the final render maps onto faces: a texture map's file (PNG or Windows
// bitmap) or a device-independent bitmap held in memory, read into rows of colours.
// Whatever the bytes, a picture is read whole or not at all, and nothing larger than
// the bytes can hold is allocated.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace glimra {

struct FinalTexture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> rgb;  // 0x00rrggbb, the top row first
};

// A device-independent bitmap (a header of 40 bytes or more, its colours, its rows) of
// 8, 24 or 32 bits, uncompressed; its pixels at `pixelsAt`, or after its colours when 0.
bool FinalReadDib(const uint8_t* bytes, size_t size, size_t pixelsAt, FinalTexture& out);

// A picture file's bytes, PNG or Windows bitmap: empty when they hold neither whole.
FinalTexture FinalReadPictureBytes(const uint8_t* bytes, size_t size);

// A picture file: empty when it cannot be read.
FinalTexture FinalReadPicture(const std::string& path);

}  // namespace glimra
