// The movie reader a render node uses on a job's folder, on any bytes: it must read
// only inside them, end on its own without deep recursion, and give back only frames
// that hold one whole picture of the format it read.

#include <cstdint>
#include <cstdlib>

#include "interchange/AviReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AviMovie movie;
  if (!ReadAviMovie(data, size, &movie)) {
    if (!movie.frames.empty() || movie.width != 0) std::abort();
    return 0;
  }
  if (movie.width < 1 || movie.height < 1 || movie.width > kAviMaxSide || movie.height > kAviMaxSide ||
      (movie.bits != 24 && movie.bits != 32) || movie.stride < movie.width * movie.bits / 8)
    std::abort();
  size_t total = 0;
  for (const auto& frame : movie.frames) {
    if (frame.size() != static_cast<size_t>(movie.stride) * static_cast<size_t>(movie.height)) std::abort();
    total += frame.size();
  }
  if (total > size) std::abort();
  return 0;
}
