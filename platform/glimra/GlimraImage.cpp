/*
 * Turns the device's 32-bit colour buffer into an image of 1, 8, 24 or 32 bits per pixel with a
 * separate alpha plane, or into a PNG on the output stream. BuildImage does the whole image at
 * once. A renderer that works in bands calls StartImageRows, then BuildImageRows for its rows,
 * sets `built` and ends with FinishImage. The RdrImage handed back lives in the device and points
 * into the device's own buffers, so a later build changes it and ReleaseImage empties it.
 */
#include "platform/glimra/GlimraImage.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/glimra/GlimraFinal.h"
#include "platform/korvath/Stream.h"

namespace glimra {

namespace {

// One row of the image from row `src` of the colour buffer, padding included, so that
// the image needs no clearing first.
void BuildImageRow(Device& d, int32_t bpp, int32_t stride, int32_t r) {
  const int32_t cols = d.width;
  const uint32_t* in = d.pixels.data() + static_cast<size_t>(d.height - 1 - r) * cols;  // rows run bottom-up
  uint8_t* out = d.imagePixels.data() + static_cast<size_t>(r) * stride;
  // The alpha plane has no row padding: it is `cols` bytes per row at whatever depth the image
  // has.
  uint8_t* alpha = d.imageAlpha.data() + static_cast<size_t>(r) * cols;
  for (int32_t x = 0; x < cols; ++x) alpha[x] = static_cast<uint8_t>(in[x] >> 24);
  int32_t used = 0;
  switch (bpp) {
    case 32:
      // Blue, green, red and coverage: the buffer's own bytes on a little-endian machine.
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, in, static_cast<size_t>(cols) * 4);
      } else {
        for (int32_t x = 0; x < cols; ++x) {
          out[4 * x] = static_cast<uint8_t>(in[x]);
          out[4 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
          out[4 * x + 2] = static_cast<uint8_t>(in[x] >> 16);
          out[4 * x + 3] = static_cast<uint8_t>(in[x] >> 24);
        }
      }
      used = cols * 4;
      break;
    case 24:
      for (int32_t x = 0; x < cols; ++x) {
        out[3 * x] = static_cast<uint8_t>(in[x]);
        out[3 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
        out[3 * x + 2] = static_cast<uint8_t>(in[x] >> 16);
      }
      used = cols * 3;
      break;
    case 8:
      for (int32_t x = 0; x < cols; ++x) out[x] = PaletteIndex(in[x] & 0xFFFFFF);
      used = cols;
      break;
    default:
      // Bits are only ever set below, so the row must start at zero. The leftmost pixel is the
      // high bit: x = 10 sets 0x20 in byte 1.
      std::memset(out, 0, static_cast<size_t>(stride));
      for (int32_t x = 0; x < cols; ++x)
        if ((in[x] & 0xFFFFFF) != d.background) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      used = stride;
      break;
  }
  // The padding up to the stride: 24 bits at width 5 use 15 bytes of a 16-byte row, so one byte is
  // cleared here.
  std::memset(out + used, 0, static_cast<size_t>(stride - used));
}

}  // namespace

bool StartImageRows(Device& d, ImageRows& rows) {
  if (!d.record) return false;
  rows.bpp = d.record->bitsPerPixel;
  // A depth that BuildImageRow has no case for would fall into its one-bit branch, so it becomes
  // 24 here.
  if (rows.bpp != 1 && rows.bpp != 8 && rows.bpp != 24 && rows.bpp != 32) rows.bpp = 24;
  // Rows are rounded up to 4 bytes: width 10 at one bit gives (10 + 31) / 32 = 1 word, 4 bytes.
  rows.stride = ((d.width * rows.bpp + 31) / 32) * 4;
  rows.built = false;
  // Every byte is written by the rows: buffers kept from the last image are not cleared.
  d.imagePixels.resize(static_cast<size_t>(rows.stride) * d.height);
  d.imageAlpha.resize(static_cast<size_t>(d.width) * d.height);
  return true;
}

// Both ends are included. Separate ranges write separate bytes of the two buffers, which lets
// BuildImage share them out among threads.
void BuildImageRows(Device& d, const ImageRows& rows, int32_t first, int32_t last) {
  // Buffer row y is image row height - 1 - y: the image runs bottom-up.
  for (int32_t y = first; y <= last; ++y) BuildImageRow(d, rows.bpp, rows.stride, d.height - 1 - y);
}

RdrImage* FinishImage(Device& d, const ImageRows& rows) {
  // Falling back cannot loop: BuildImage comes back here with `built` set, or returns null.
  if (!rows.built || !d.record) return BuildImage(d);
  const int32_t bpp = rows.bpp, stride = rows.stride, cols = d.width, height = d.height;
  RdrImage& im = d.image;
  im.columns = cols;
  im.rows = height;
  im.bytesPerRow = stride;
  im.bitsPerPixel = bpp;
  im.alpha = d.imageAlpha.data();
  im.pixels = d.imagePixels.data();
  if (bpp == 1) {
    // The fast wireframe shows the view's own background with dark ink on a light one
    // and light ink on a dark one (the colour cube's first two entries are black and
    // navy, which cannot be told apart).
    const uint32_t bg = d.background & 0xFFFFFF;
    // The weights add up to 10, so the sum is compared with 128 * 10. Pure green gives 1530 and
    // gets black ink, pure red gives 765 and gets white.
    const int32_t light = ((bg >> 16) & 0xFF) * 3 + ((bg >> 8) & 0xFF) * 6 + (bg & 0xFF);
    const uint32_t ink = light >= 128 * 10 ? 0x000000 : 0xFFFFFF;
    d.monoPalette = RdrPalette{};
    // Entry 0 is the background and entry 1 the ink, matching the bits BuildImageRow sets. Each
    // entry is stored blue first.
    for (int32_t i = 0; i < 2; ++i) {
      const uint32_t c = i == 0 ? bg : ink;
      d.monoPalette.entries[i][0] = static_cast<uint8_t>(c & 0xFF);
      d.monoPalette.entries[i][1] = static_cast<uint8_t>((c >> 8) & 0xFF);
      d.monoPalette.entries[i][2] = static_cast<uint8_t>((c >> 16) & 0xFF);
    }
  }
  im.palette = bpp == 1 ? &d.monoPalette : bpp <= 8 ? Palette() : nullptr;
  im.header = RdrBitmapHeader{40,
                              cols,
                              height,
                              1,
                              static_cast<uint16_t>(bpp),
                              0,
                              static_cast<uint32_t>(stride) * static_cast<uint32_t>(height),
                              2835,
                              2835,
                              bpp == 8 ? 256u : (bpp == 1 ? 2u : 0u),
                              0};
  // From now on UpdateImage rebuilds the image, until ReleaseImage clears this.
  d.imageBuilt = true;
  return &im;
}

RdrImage* BuildImage(Device& d) {
  ImageRows image;
  if (!d.record || !d.EnsureBuffersToRead() || !StartImageRows(d, image)) return nullptr;
  const int32_t rows = d.height;
  // A large image's rows on the final render's threads; small ones are not worth the hand-over.
  const int32_t threads = FinalThreads();
  if (rows < 64 || int64_t{rows} * d.width < 200'000 || threads < 2) {
    BuildImageRows(d, image, 0, rows - 1);
  } else {
    // At least 16 rows to a share: 8 threads and 1000 rows give min(32, 62) = 32 shares, and share
    // 1 makes rows 31 to 61.
    const int32_t shares = std::min(threads * 4, rows / 16);
    RunFinalPieces(shares, [&](int32_t share) {
      const auto first = static_cast<int32_t>(int64_t{rows} * share / shares);
      const auto end = static_cast<int32_t>(int64_t{rows} * (share + 1) / shares);
      BuildImageRows(d, image, first, end - 1);
    });
  }
  image.built = true;
  return FinishImage(d, image);
}

void UpdateImage(Device& d) {
  if (d.imageBuilt) BuildImage(d);
}

void ReleaseImage(Device& d) {
  d.imagePixels.clear();
  d.imagePixels.shrink_to_fit();
  d.imageAlpha.clear();
  d.imageAlpha.shrink_to_fit();
  // Drops the pointers into the buffers just freed.
  d.image = RdrImage{};
  d.imageBuilt = false;
}

namespace {

struct PngSink {
  bool failed = false;
};

// A failed write is remembered instead of raised, so libpng encodes on while later data is
// dropped; WritePng reads the flag at the end.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (sink->failed) return;
  if (WriteBytes(data, static_cast<int32_t>(length))) sink->failed = true;
}

// Given to libpng because its default flush would treat the sink as a stdio FILE.
void PngFlush(png_structp) {}

}  // namespace

int32_t WritePng(Device& d) {
  if (GetOutputStream() < 0 || !d.EnsureBuffersToRead()) return 1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return 1;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return 1;
  }
  PngSink sink;
  std::vector<uint8_t> row(static_cast<size_t>(d.width) * 3);
  // libpng jumps back here on an error. The sink and the row are made before this point, so the
  // jump skips no destructor.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 1;
  }
  png_set_write_fn(png, &sink, PngWrite, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(d.width), static_cast<png_uint_32>(d.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // PNG rows run top-down like the buffer, so there is no flip here.
  for (int32_t y = 0; y < d.height; ++y) {
    const uint32_t* in = d.pixels.data() + static_cast<size_t>(y) * d.width;
    for (int32_t x = 0; x < d.width; ++x) {
      row[3 * x] = (in[x] >> 16) & 0xFF;
      row[3 * x + 1] = (in[x] >> 8) & 0xFF;
      row[3 * x + 2] = in[x] & 0xFF;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return sink.failed ? 1 : 0;
}

}  // namespace glimra
