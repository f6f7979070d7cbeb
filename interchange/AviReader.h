#pragma once
// Movies read back: the frames of a movie the program wrote uncompressed (24 or 32
// bits a pixel), as a render node finds them in a job's folder. The bytes come from
// the shared folder, so nothing in them is trusted: every chunk must lie inside the
// one that holds it, lists nest only a few deep, the picture format comes once and
// before any frame, and every frame holds exactly one picture of that format.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AviMovie {
  int32_t width = 0, height = 0, bits = 0, stride = 0;
  uint32_t microseconds = 0;  // a frame's time, from the main header
  std::vector<std::vector<uint8_t>> frames;
};

// Lists inside lists deeper than this are not a movie of the program's.
inline constexpr int32_t kAviMaxNesting = 8;
// The largest side of a frame read back.
inline constexpr int32_t kAviMaxSide = 16384;

// False for anything but such a movie (then `movie` holds nothing to use).
bool ReadAviMovie(const uint8_t* bytes, size_t size, AviMovie* movie);
bool ReadAviMovieFile(const std::string& path, AviMovie* movie);
