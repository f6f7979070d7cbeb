/*
 * Walks the nested chunks of a movie held in memory and copies its picture format and frames into
 * an AviMovie. The walk over a range and the handling of one chunk call each other, going one
 * level deeper at a list. A flag passed down tells whether the walk is within the frame list, and
 * a member remembers that a format was taken. A refusal at any depth ends the whole read and
 * empties the result.
 */
#include "interchange/AviReader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

class AviParse {
 public:
  AviParse(const uint8_t* data, size_t size, AviMovie* out) : b(data), n(size), movie(out) {}

  bool Run() {
    if (n < 12 || !Tag(0, "RIFF") || !Tag(8, "AVI ")) return false;
    // The size field leaves out its own eight bytes. A file shorter than stated is walked to its
    // real end; bytes past the stated size are ignored.
    const size_t end = std::min<size_t>(n, size_t{U32(4)} + 8);
    return Chunks(12, end, 1, false) && format;
  }

 private:
  uint32_t U32(size_t at) const {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
  }
  bool Tag(size_t at, const char* tag) const { return at + 4 <= n && std::memcmp(b + at, tag, 4) == 0; }

  // The chunks of [from, to): each must lie inside it. `frames` inside the frame list.
  bool Chunks(size_t from, size_t to, int32_t depth, bool frames) {
    if (depth > kAviMaxNesting) return false;
    // Testing to >= 8 first keeps to - 8 from wrapping round in unsigned arithmetic.
    for (size_t at = from; to >= 8 && at <= to - 8;) {
      const size_t size = U32(at + 4);
      if (size > to - at - 8) return false;
      if (!Chunk(at, at + 8, size, depth, frames)) return false;
      // An odd chunk is followed by a pad byte its size leaves out: size 5 moves on by 14.
      at += 8 + size + (size & 1);
    }
    return true;
  }

  bool Chunk(size_t chunk, size_t data, size_t size, int32_t depth, bool inFrames) {
    if (Tag(chunk, "LIST")) {
      if (size < 4) return true;
      // The first four bytes name the list's type, so its chunks start after them.
      return Chunks(data + 4, data + size, depth + 1, inFrames || Tag(data, "movi"));
    }
    if (inFrames) {
      if (!Tag(chunk, "00db")) return true;
      // A frame is one picture of the format read before it, never more or less.
      if (!format || size != static_cast<size_t>(movie->stride) * static_cast<size_t>(movie->height)) return false;
      movie->frames.emplace_back(b + data, b + data + size);
      return true;
    }
    if (Tag(chunk, "avih") && size >= 4) movie->microseconds = U32(data);
    if (Tag(chunk, "strf")) return Format(data, size);
    return true;
  }

  // The picture format: once, before any frame (a second one must say the same).
  bool Format(size_t data, size_t size) {
    if (size < 20) return false;
    const auto width = static_cast<int32_t>(U32(data + 4));
    const auto height = static_cast<int32_t>(U32(data + 8));
    const int32_t bits = b[data + 14] | (b[data + 15] << 8);
    // A stored height beyond the signed range has turned negative by now and is refused with the
    // zeros.
    if (U32(data + 16) != 0 || (bits != 24 && bits != 32) || width < 1 || height < 1 || width > kAviMaxSide ||
        height > kAviMaxSide)
      return false;
    if (format) return width == movie->width && height == movie->height && bits == movie->bits;
    if (!movie->frames.empty()) return false;
    movie->width = width;
    movie->height = height;
    movie->bits = bits;
    // Rows fill whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 16 bytes.
    movie->stride = ((width * bits + 31) / 32) * 4;
    format = true;
    return true;
  }

  const uint8_t* b;
  size_t n;
  AviMovie* movie;
  bool format = false;
};

}  // namespace

bool ReadAviMovie(const uint8_t* bytes, size_t size, AviMovie* movie) {
  *movie = AviMovie{};
  if (bytes == nullptr) return false;
  if (AviParse(bytes, size, movie).Run()) return true;
  *movie = AviMovie{};
  return false;
}

bool ReadAviMovieFile(const std::string& path, AviMovie* movie) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *movie = AviMovie{};
    return false;
  }
  const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
  return ReadAviMovie(b.data(), b.size(), movie);
}
