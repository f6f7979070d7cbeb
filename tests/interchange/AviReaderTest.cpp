// Movies read back from a job's folder: what the program's writer made comes back
// frame for frame, and a hostile file (a format that changes after the frames, lists
// nested a hundred thousand deep, chunks that overrun) is refused without reading
// outside its bytes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "interchange/AviReader.h"
#include "interchange/AviWriter.h"
#include "interchange/ImageOutput.h"

namespace {

using AviBytes = std::vector<uint8_t>;

// Appends v low byte first, the order RIFF sizes and header fields use: 16 becomes 10 00 00 00 in
// hex. The shift works on the value, so the result does not depend on the machine's own byte
// order.
void AviPut32(AviBytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A chunk is the tag, the size, the data and, for odd data, a zero byte that keeps the next chunk
// on an even offset. The size leaves that pad byte out: three bytes of data give a size of 3 and a
// chunk of 12 bytes.
AviBytes AviChunk(const char* tag, const AviBytes& data) {
  AviBytes b(tag, tag + 4);
  AviPut32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
  return b;
}

// A list is a chunk whose data begins with its four-letter kind, so the stored size counts the
// kind too: a list without items has size 4.
AviBytes AviList(const char* kind, const std::vector<AviBytes>& items) {
  AviBytes data(kind, kind + 4);
  for (const AviBytes& item : items) data.insert(data.end(), item.begin(), item.end());
  return AviChunk("LIST", data);
}

// The six zero words at the end bring the header to the 40 bytes its first field states: 3 * 4 + 2
// + 2 + 6 * 4.
AviBytes AviFormat(int32_t width, int32_t height, int32_t bits) {
  AviBytes f;
  AviPut32(f, 40);
  AviPut32(f, static_cast<uint32_t>(width));
  AviPut32(f, static_cast<uint32_t>(height));
  f.push_back(1), f.push_back(0);
  f.push_back(static_cast<uint8_t>(bits)), f.push_back(0);
  for (int i = 0; i < 6; ++i) AviPut32(f, 0);
  return AviChunk("strf", f);
}

// The outer size covers "AVI " and the items but not the eight bytes of "RIFF" and the size
// itself.
AviBytes AviRiff(const std::vector<AviBytes>& items) {
  AviBytes body{'A', 'V', 'I', ' '};
  for (const AviBytes& item : items) body.insert(body.end(), item.begin(), item.end());
  AviBytes b{'R', 'I', 'F', 'F'};
  AviPut32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A 2 x 2 movie of 24 bits: rows of 8 bytes.
AviBytes AviFrame(uint8_t value, size_t bytes = 16) { return AviChunk("00db", AviBytes(bytes, value)); }
// The format sits two lists down, in strl inside hdrl, which makes 72 bytes in all: 48 for strf
// and 12 for each list around it.
AviBytes AviHeader() { return AviList("hdrl", {AviList("strl", {AviFormat(2, 2, 24)})}); }

TEST(AviReaderTest, HostileMoviesAreRefusedAndWholeOnesRead) {
  // Lists nested `levels` deep around one small chunk, outermost first.
  const uint32_t levels = 100000;
  AviBytes deep;
  for (uint32_t i = 0; i < levels; ++i) {
    deep.insert(deep.end(), {'L', 'I', 'S', 'T'});
    // Each size covers its own kind, 12 bytes for every list further in and the 10 bytes of the
    // small chunk. The outermost list states 1200002 and the innermost 14, so the nesting is
    // consistent and depth is the only thing unusual about it.
    AviPut32(deep, 4 + 12 * (levels - 1 - i) + 10);
    deep.insert(deep.end(), {'d', 'e', 'e', 'p'});
  }
  // Two bytes of data need no pad, so this chunk is the 10 bytes counted in the sizes above.
  const AviBytes junk = AviChunk("JUNK", {1, 2});
  deep.insert(deep.end(), junk.begin(), junk.end());
  struct Case {
    const char* what;
    AviBytes bytes;
    bool read;
    size_t frames;
  } cases[] = {
      {"two frames", AviRiff({AviHeader(), AviList("movi", {AviFrame(1), AviFrame(2)})}), true, 2},
      {"the same format again", AviRiff({AviHeader(), AviList("movi", {AviFrame(1)}), AviHeader()}), true, 1},
      {"a larger format after the frames",
       AviRiff({AviHeader(), AviList("movi", {AviFrame(1)}), AviList("hdrl", {AviFormat(64, 64, 32)})}), false, 0},
      {"a format first seen after a frame", AviRiff({AviList("movi", {AviFrame(1)}), AviHeader()}), false, 0},
      {"a frame of another size", AviRiff({AviHeader(), AviList("movi", {AviFrame(1, 12)})}), false, 0},
      {"lists nested 100000 deep", AviRiff({AviHeader(), deep}), false, 0},
      {"no format at all", AviRiff({AviList("movi", {})}), false, 0},
  };
  for (const Case& c : cases) {
    // A fresh movie for each case, so the frame count comes from this read alone. A refused file
    // must leave no frames, even when a good frame came before the part that is refused.
    AviMovie movie;
    EXPECT_EQ(ReadAviMovie(c.bytes.data(), c.bytes.size(), &movie), c.read) << c.what;
    EXPECT_EQ(movie.frames.size(), c.frames) << c.what;
  }
  // A chunk that claims more than its list holds, and every cut of a whole movie.
  AviBytes whole = AviRiff({AviHeader(), AviList("movi", {AviFrame(7)})});
  AviBytes overrun = whole;
  // The file ends with the frame's four size bytes and 16 bytes of data, so this is the low byte
  // of that size. The frame now claims 255 bytes where 16 remain.
  overrun[overrun.size() - 16 - 4] = 0xFF;
  AviMovie movie;
  EXPECT_FALSE(ReadAviMovie(overrun.data(), overrun.size(), &movie));
  // The whole file has 120 bytes, so cuts of 0 to 119 are tried. A cut may be accepted as long as
  // it yields no frame, since the only frame ends with the last byte.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    // The prefix is copied into a vector of its own, so the bytes after the cut do not follow it
    // in memory.
    const AviBytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_TRUE(!ReadAviMovie(part.data(), part.size(), &movie) || movie.frames.empty()) << cut;
  }
}

TEST(AviReaderTest, AMovieTheWriterMadeComesBackFrameForFrame) {
  char pattern[] = "/tmp/zentora-avi-XXXXXX";
  // mkdtemp writes the directory's final name into pattern, which is why pattern is an array and
  // why path is built only afterwards.
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/clip.avi";
  // Five pixels of three bytes take 15 bytes, and rows are padded to a multiple of four, hence 16.
  // A width that needs padding shows whether writer and reader agree on it.
  const int32_t columns = 5, rows = 3, stride = 16;
  std::vector<uint8_t> pixels(static_cast<size_t>(stride * rows));
  RdrImage image{};
  image.columns = columns;
  image.rows = rows;
  image.bytesPerRow = stride;
  image.bitsPerPixel = 24;
  // The image only points at pixels, so refilling the vector below changes the next frame without
  // touching the image. The vector must not be resized while the image is in use.
  image.pixels = pixels.data();
  AviWriter writer;
  ASSERT_TRUE(writer.Begin(OpenFileSink(path), AviCodec::Uncompressed, columns, rows, 24, 12, RdrRect{0, 0, columns, rows}));
  for (uint8_t f = 0; f < 3; ++f) {
    // Each frame has 48 bytes, which gives the values 0 to 47, 50 to 97 and 100 to 147. The ranges
    // do not overlap, so a swapped or repeated frame cannot pass.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(f * 50 + i);
    ASSERT_TRUE(writer.WriteFrame(image));
  }
  ASSERT_TRUE(writer.End());
  AviMovie movie;
  ASSERT_TRUE(ReadAviMovieFile(path, &movie));
  EXPECT_EQ(movie.width, columns);
  EXPECT_EQ(movie.height, rows);
  EXPECT_EQ(movie.bits, 24);
  ASSERT_EQ(movie.frames.size(), 3u);
  for (uint8_t f = 0; f < 3; ++f)
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < columns * 3; ++x) {
        // The same offset serves the source and the frame read back, so this also checks that row
        // order and stride survive. The x loop stops at 15, which leaves the pad byte of each row
        // uncompared.
        const size_t at = static_cast<size_t>(y * stride + x);
        ASSERT_EQ(movie.frames[f][at], static_cast<uint8_t>(f * 50 + at)) << int{f} << " " << at;
      }
  EXPECT_FALSE(ReadAviMovieFile(std::string(pattern) + "/none.avi", &movie));
  std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
}

}  // namespace
