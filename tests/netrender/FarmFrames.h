#pragma once
// The frames the farm tests render and the animation file they assemble: each frame
// is a PNG whose pixels say which frame it is; the animation file is a run of
// entries {frame number, byte count, PNG bytes}, little-endian 32-bit words.

#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace farm_frames {

inline constexpr int32_t kFarmWidth = 32;
inline constexpr int32_t kFarmHeight = 24;

// The colour of pixel (x, y) of the frame: red and green carry the frame number, blue
// a pattern that costs `work` iterations per pixel to compute.
inline void FramePixel(int32_t frame, int32_t x, int32_t y, int32_t work, uint8_t rgb[3]) {
  double z = 0.001 * (x + 1) * (y + 1);
  for (int32_t i = 0; i < work; ++i) z = std::fmod(z * z + 0.25 + 0.0001 * i, 1.0);
  rgb[0] = static_cast<uint8_t>(frame & 0xFF);
  rgb[1] = static_cast<uint8_t>((frame >> 8) & 0xFF);
  rgb[2] = static_cast<uint8_t>(static_cast<int32_t>(z * 255.0) & 0xFF);
}

inline std::vector<uint8_t> EncodeFrame(int32_t frame, int32_t work) {
  std::vector<uint8_t> pixels(static_cast<size_t>(kFarmWidth * kFarmHeight * 3));
  for (int32_t y = 0; y < kFarmHeight; ++y)
    for (int32_t x = 0; x < kFarmWidth; ++x) FramePixel(frame, x, y, work, &pixels[static_cast<size_t>((y * kFarmWidth + x) * 3)]);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kFarmWidth;
  image.height = kFarmHeight;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
  bytes.resize(size);
  return bytes;
}

// The frame number a PNG shows, -1 when it does not decode or is not all one frame.
inline int32_t DecodeFrame(const std::vector<uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return -1;
  image.format = PNG_FORMAT_RGB;
  if (image.width != static_cast<png_uint_32>(kFarmWidth) || image.height != static_cast<png_uint_32>(kFarmHeight)) {
    png_image_free(&image);
    return -1;
  }
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return -1;
  const int32_t frame = pixels[0] | (pixels[1] << 8);
  for (size_t i = 0; i + 2 < pixels.size(); i += 3)
    if ((pixels[i] | (pixels[i + 1] << 8)) != frame) return -1;
  return frame;
}

struct AnimationEntry {
  int32_t frame;
  std::vector<uint8_t> png;
};

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t WordAt(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

// The entries of an animation file; `complete` is false when it ends inside one.
inline std::vector<AnimationEntry> ReadAnimation(const std::vector<uint8_t>& bytes, bool* complete) {
  std::vector<AnimationEntry> entries;
  size_t at = 0;
  *complete = true;
  while (at < bytes.size()) {
    if (bytes.size() - at < 8) {
      *complete = false;
      break;
    }
    const auto frame = static_cast<int32_t>(WordAt(bytes, at));
    const uint32_t n = WordAt(bytes, at + 4);
    if (bytes.size() - at - 8 < n) {
      *complete = false;
      break;
    }
    entries.push_back({frame, std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                                   bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + n))});
    at += 8 + n;
  }
  return entries;
}

inline void AppendWord(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace farm_frames

#include "netrender/NetText.h"

namespace farm_frames {
// The class of the farm's frame writer: nodes register with it, jobs ask for it.
inline ClassId FarmWriterClass() {
  ClassId id;
  ParseClassIdText("5a3e0c11-7d2b-4c19-8e-61-2f-a4-c0-93-d7-5b", &id);
  return id;
}
inline constexpr double kFarmFramesPerSecond = 24.0;
}  // namespace farm_frames
