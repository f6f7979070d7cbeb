// Pictures of surfaces as PNG files, so a person can look at what a window shows
// and tests can keep golden images.

#include <png.h>

#include "platform/korvath/TextureMaps.h"
#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "platform/win/Gdi.h"

bool GdiSavePng(const GdiImage& image, const char* file) {
  if (!file || image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
    return false;
  std::vector<uint8_t> rgb(image.pixels.size() * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    rgb[i * 3] = static_cast<uint8_t>(image.pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(image.pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(image.pixels[i]);
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&png, file, 0, rgb.data(), 0, nullptr) != 0;
}

bool GdiLoadPng(const char* file, GdiImage* out) {
  if (!file || !out) return false;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, file)) return false;
  // Pictures larger than any surface, or than their file can hold, are refused
  // before anything is allocated.
  struct stat st;
  if (::stat(file, &st) != 0 || !PictureFitsItsFile(png.width, png.height, static_cast<uint64_t>(st.st_size))) {
    png_image_free(&png);
    return false;
  }
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  out->width = static_cast<int32_t>(png.width);
  out->height = static_cast<int32_t>(png.height);
  out->pixels.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height));
  for (size_t i = 0; i < out->pixels.size(); ++i)
    out->pixels[i] = (static_cast<uint32_t>(rgb[i * 3]) << 16) | (rgb[i * 3 + 1] << 8) | rgb[i * 3 + 2];
  return true;
}
