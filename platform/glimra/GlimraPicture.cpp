/*
 * Turns PNG or Windows bitmap bytes into a FinalTexture. FinalReadPicture loads a file and hands
 * its bytes to FinalReadPictureBytes, which picks the decoder from the leading signature. Both
 * decoders check the claimed size against the bytes present before they size the output, and touch
 * the output only once nothing more can fail. Callers of the by-value functions therefore see
 * failure as a zero-sized texture.
 */
#include "platform/glimra/GlimraPicture.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/korvath/TextureMaps.h"

namespace glimra {

namespace {

uint32_t FinalLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool FinalReadPng(const uint8_t* data, size_t size, FinalTexture& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  // As the window layer reads pictures: nothing larger than a surface or than the
  // file can hold is allocated.
  if (!PictureFitsItsFile(image.width, image.height, size)) {
    // libpng holds read state from a successful begin until the finish call, so leaving between
    // the two has to release it here.
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows. With a null background libpng blends transparent
  // pixels onto the buffer's contents, which are black because the vector starts zeroed.
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  out.width = static_cast<int32_t>(image.width);
  out.height = static_cast<int32_t>(image.height);
  out.rgb.resize(static_cast<size_t>(out.width) * out.height);
  for (size_t i = 0; i < out.rgb.size(); ++i)
    out.rgb[i] = (uint32_t{bytes[3 * i]} << 16) | (uint32_t{bytes[3 * i + 1]} << 8) | bytes[3 * i + 2];
  return true;
}

}  // namespace

bool FinalReadDib(const uint8_t* bytes, size_t size, size_t pixelsAt, FinalTexture& out) {
  if (size < 40) return false;
  const uint32_t headerSize = FinalLe32(bytes);
  const auto width = static_cast<int32_t>(FinalLe32(bytes + 4));
  const auto rawHeight = static_cast<int32_t>(FinalLe32(bytes + 8));
  const int32_t bits = bytes[14] | (bytes[15] << 8);
  const uint32_t compression = FinalLe32(bytes + 16);
  uint32_t colours = FinalLe32(bytes + 32);
  // These bounds come before any arithmetic on the sizes: negating a height of at least -16384
  // cannot overflow, and a width of at least 1 keeps the stride below from being zero.
  if (headerSize < 40 || headerSize > size || width < 1 || width > 16384 || rawHeight == 0 ||
      rawHeight < -16384 || rawHeight > 16384 || compression != 0 || (bits != 8 && bits != 24 && bits != 32))
    return false;
  const int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
  // A count of 0 stands for the full 256 entries; capping larger counts also keeps colours * 4
  // from wrapping.
  if (bits == 8 && (colours == 0 || colours > 256)) colours = 256;
  const size_t paletteAt = headerSize;
  if (bits == 8 && paletteAt + colours * 4 > size) return false;
  if (pixelsAt == 0) pixelsAt = paletteAt + (bits == 8 ? colours * 4 : 0);
  // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so 12
  // bytes for 9 used.
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  if (pixelsAt > size || (size - pixelsAt) / stride < static_cast<size_t>(height)) return false;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    // Rows run bottom-up unless the height is negative.
    const int32_t fileRow = rawHeight > 0 ? height - 1 - y : y;
    const uint8_t* row = bytes + pixelsAt + static_cast<size_t>(fileRow) * stride;
    for (int32_t x = 0; x < width; ++x) {
      // An index past the palette takes its last entry, so 200 with 16 colours reads entry 15.
      // Palette entries and direct pixels both start blue, green, red.
      const uint8_t* p = bits == 8 ? bytes + paletteAt + 4 * std::min<uint32_t>(row[x], colours - 1)
                                   : row + static_cast<size_t>(x) * (bits / 8);
      out.rgb[static_cast<size_t>(y) * width + x] = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
  }
  return true;
}

FinalTexture FinalReadPictureBytes(const uint8_t* bytes, size_t size) {
  FinalTexture t;
  if (size >= 8 && png_sig_cmp(bytes, 0, 8) == 0) {
    if (!FinalReadPng(bytes, size, t)) t = FinalTexture{};
  } else if (size >= 54 && bytes[0] == 'B' && bytes[1] == 'M') {
    // The file's offset of its pixels counts the file header too.
    const uint32_t pixelsAt = FinalLe32(bytes + 10);
    // An offset of 54 becomes 40 once the 14-byte file header is skipped; exactly 14 becomes 0,
    // which FinalReadDib takes as directly after the colours.
    if (pixelsAt < 14 || !FinalReadDib(bytes + 14, size - 14, pixelsAt - 14, t)) t = FinalTexture{};
  }
  return t;
}

// A file that cannot be opened yields no bytes, which match neither signature, so the texture
// stays empty.
FinalTexture FinalReadPicture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return FinalReadPictureBytes(bytes.data(), bytes.size());
}

}  // namespace glimra
