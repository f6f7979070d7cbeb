/*
 * Writes a movie through an output sink in three stages: headers, frames, then the index and the
 * patched counts. Begin takes over the sink and remembers where the open counts lie, WriteFrame
 * appends a chunk and collects its index entry in memory, and End appends the index and fills the
 * counts in. The running byte total ties these together, since index offsets and the final sizes
 * are derived from it. A failed write marks the movie, and End then drops it instead of finishing
 * it.
 */
#include "interchange/AviWriter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kAviHasIndex = 0x10;
constexpr uint32_t kAviKeyFrame = 0x10;
constexpr uint32_t kAviQuality = 7500;
// The counts patched at the end, as offsets into the headers.
constexpr uint64_t kAviRiffSizeAt = 4;
// Main header fields start at byte 32, after three four-byte words of the file header, three of
// the list and two of the chunk. The frame total is the fifth field: 32 + 4 * 4 = 48. Adding a
// field before it in Begin means changing this offset and the next.
constexpr uint64_t kAviTotalFramesAt = 48;
constexpr uint64_t kAviMainBufferAt = 60;

void AviU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void AviU32(std::vector<uint8_t>& out, uint32_t v) {
  AviU16(out, v & 0xFFFF);
  AviU16(out, v >> 16);
}
void AviTag(std::vector<uint8_t>& out, const char* four) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(four[k]));
}
// Overwrites four bytes that must already exist, low byte first; the vector does not grow.
void AviPatch(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// The pixel's colour as blue, green, red.
void AviPixel(const RdrImage& im, const uint8_t* row, int32_t x, uint8_t* bgr) {
  // An 8-bit pixel is looked up in the palette, whose entries start with blue. Without a palette
  // the index itself serves as a grey level.
  if (im.bitsPerPixel == 8) {
    const uint8_t* e = im.palette != nullptr ? im.palette->entries[row[x]] : nullptr;
    bgr[0] = e ? e[0] : row[x];
    bgr[1] = e ? e[1] : row[x];
    bgr[2] = e ? e[2] : row[x];
    return;
  }
  const int32_t step = im.bitsPerPixel / 8;
  std::memcpy(bgr, row + static_cast<size_t>(x) * step, 3);
}

// Keeps the upper five bits of each colour: blue 255, green 128 and red 8 give 31, 16 and 1,
// packed as 0x061F. Bit 15 stays clear, which in Video 1 goes with a block of two colours; set in
// the first colour it would announce eight.
uint16_t AviTo555(int32_t b, int32_t g, int32_t r) {
  return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

}  // namespace

std::vector<uint8_t> EncodeVideo1Frame(const RdrImage& im) {
  std::vector<uint8_t> out;
  if (im.pixels == nullptr || (im.bitsPerPixel != 8 && im.bitsPerPixel != 24 && im.bitsPerPixel != 32)) return out;
  // Columns and rows beyond the last whole block are left out.
  const int32_t blocksWide = im.columns / 4, blocksHigh = im.rows / 4;
  out.reserve(static_cast<size_t>(blocksWide) * blocksHigh * 6 + 2);
  // Blocks run from the bottom row of blocks up, left to right; inside a block the
  // rows run bottom-up too, and flag bit 0 is the bottom left pixel. A set bit takes
  // the first colour.
  for (int32_t by = 0; by < blocksHigh; ++by)
    for (int32_t bx = 0; bx < blocksWide; ++bx) {
      int32_t px[16][3];
      int32_t lum[16];
      int32_t sum = 0;
      for (int32_t y = 0; y < 4; ++y) {
        const uint8_t* row = im.pixels + static_cast<size_t>(by * 4 + y) * static_cast<size_t>(im.bytesPerRow);
        for (int32_t x = 0; x < 4; ++x) {
          uint8_t bgr[3];
          AviPixel(im, row, bx * 4 + x, bgr);
          const int32_t i = y * 4 + x;
          for (int k = 0; k < 3; ++k) px[i][k] = bgr[k];
          // The weights add up to 256, so white gives 65280 and the sums stay far inside 32 bits.
          lum[i] = 29 * bgr[0] + 150 * bgr[1] + 77 * bgr[2];
          sum += lum[i];
        }
      }
      // Two colours: the means of the pixels above and below the block's mean light.
      uint32_t flags = 0;
      int32_t acc[2][3] = {{0, 0, 0}, {0, 0, 0}}, count[2] = {0, 0};
      for (int32_t i = 0; i < 16; ++i) {
        // Comparing 16 times the pixel with the sum tests it against the mean without a division
        // that would round. In a block of one even colour no pixel is above the mean, so all fall
        // on side 1 and the flags stay 0.
        const int32_t side = lum[i] * 16 > sum ? 0 : 1;
        if (side == 0) flags |= 1u << i;
        ++count[side];
        for (int k = 0; k < 3; ++k) acc[side][k] += px[i][k];
      }
      uint16_t colour[2] = {0, 0};
      // Adding half the count before dividing rounds to the nearest value: a sum of 10 over 4
      // pixels gives 3, not 2.
      for (int s = 0; s < 2; ++s)
        if (count[s] > 0)
          colour[s] = AviTo555((acc[s][0] + count[s] / 2) / count[s], (acc[s][1] + count[s] / 2) / count[s],
                               (acc[s][2] + count[s] / 2) / count[s]);
      // An empty side has no mean of its own and borrows the other colour.
      if (count[0] == 0) colour[0] = colour[1];
      if (count[1] == 0) colour[1] = colour[0];
      // A flag word with its top bit set would read as another kind of block.
      if ((flags & 0x8000u) != 0) {
        // Inverting the flags and swapping the colours together leaves the picture unchanged:
        // 0xFF00 becomes 0x00FF with the two colours exchanged.
        flags = ~flags & 0xFFFFu;
        std::swap(colour[0], colour[1]);
      }
      AviU16(out, flags);
      AviU16(out, colour[0]);
      AviU16(out, colour[1]);
    }
  return out;
}

bool AviWriter::Begin(std::unique_ptr<OutputSink> sink, AviCodec codec, int32_t width, int32_t height,
                      int32_t bitsPerPixel, int32_t framesPerSecond, const RdrRect& frame, const RdrPalette* palette) {
  // An open movie is dropped first, even if the new one is then refused.
  Abandon();
  if (!sink) return false;
  const bool depthOk = bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32;
  if (codec == AviCodec::Video1) {
    // Trimmed before the range test, so a width of 322 becomes 320 and a width of 3 becomes 0 and
    // is refused.
    width -= width % 4;
    height -= height % 4;
  }
  // An uncompressed 8-bit movie needs its palette because the entries are copied into the headers
  // below. Video 1 stores colours directly and can do without.
  if (!depthOk || width < 1 || height < 1 || width > 16384 || height > 16384 || framesPerSecond < 1 ||
      framesPerSecond > 1000 || (bitsPerPixel == 8 && codec == AviCodec::Uncompressed && palette == nullptr)) {
    sink->Abandon();
    return false;
  }
  codec_ = codec;
  width_ = width;
  height_ = height;
  bits_ = bitsPerPixel;
  rate_ = framesPerSecond;
  frames_ = 0;
  failed_ = false;
  largest_ = 0;
  index_.clear();

  const bool video1 = codec == AviCodec::Video1;
  const uint32_t storedBits = video1 ? 16 : static_cast<uint32_t>(bitsPerPixel);
  const uint32_t colours = (!video1 && bitsPerPixel == 8) ? 256 : 0;
  const uint32_t formatSize = 40 + colours * 4;
  // Rows are rounded up to whole 32-bit words: 10 pixels of 24 bits take 240 bits, so 32 bytes.
  const uint32_t stride = ((static_cast<uint32_t>(width) * storedBits + 31) / 32) * 4;
  const uint32_t imageBytes = stride * static_cast<uint32_t>(height);
  const char* handler = video1 ? "MSVC" : "DIB ";

  std::vector<uint8_t> h;
  AviTag(h, "RIFF");
  AviU32(h, 0);  // patched at the end
  AviTag(h, "AVI ");
  AviTag(h, "LIST");
  const size_t hdrlSizeAt = h.size();
  AviU32(h, 0);
  AviTag(h, "hdrl");
  AviTag(h, "avih");
  AviU32(h, 56);
  // Microseconds per frame, rounded down: 33333 at 30 frames a second. The stream header keeps the
  // exact rate as a quotient, 30 over a scale of 1.
  AviU32(h, static_cast<uint32_t>(1000000 / framesPerSecond));
  AviU32(h, imageBytes * static_cast<uint32_t>(framesPerSecond));
  AviU32(h, 0);
  AviU32(h, kAviHasIndex);
  AviU32(h, 0);  // total frames, patched
  AviU32(h, 0);
  AviU32(h, 1);
  AviU32(h, 0);  // suggested buffer size, patched
  AviU32(h, static_cast<uint32_t>(width));
  AviU32(h, static_cast<uint32_t>(height));
  for (int k = 0; k < 4; ++k) AviU32(h, 0);
  AviTag(h, "LIST");
  const size_t strlSizeAt = h.size();
  AviU32(h, 0);
  AviTag(h, "strl");
  AviTag(h, "strh");
  AviU32(h, 56);
  AviTag(h, "vids");
  AviTag(h, handler);
  AviU32(h, 0);  // flags
  AviU16(h, 0);  // priority
  AviU16(h, 0);  // language
  AviU32(h, 0);  // initial frames
  AviU32(h, 1);  // scale
  AviU32(h, static_cast<uint32_t>(framesPerSecond));
  AviU32(h, 0);  // start
  // Taken from the buffer as it grows, so this offset follows changes made to the headers before
  // it.
  strhLengthAt_ = h.size();
  AviU32(h, 0);  // length, patched
  strhBufferAt_ = h.size();
  AviU32(h, 0);  // suggested buffer size, patched
  AviU32(h, kAviQuality);
  AviU32(h, 0);  // sample size
  AviU16(h, static_cast<uint32_t>(frame.left) & 0xFFFF);
  AviU16(h, static_cast<uint32_t>(frame.top) & 0xFFFF);
  AviU16(h, static_cast<uint32_t>(frame.right) & 0xFFFF);
  AviU16(h, static_cast<uint32_t>(frame.bottom) & 0xFFFF);
  AviTag(h, "strf");
  AviU32(h, formatSize);
  AviU32(h, 40);
  AviU32(h, static_cast<uint32_t>(width));
  AviU32(h, static_cast<uint32_t>(height));
  AviU16(h, 1);
  AviU16(h, storedBits);
  if (video1)
    AviTag(h, "MSVC");
  else
    AviU32(h, 0);
  AviU32(h, imageBytes);
  AviU32(h, 0);
  AviU32(h, 0);
  AviU32(h, colours);
  AviU32(h, 0);
  if (colours != 0)
    for (const auto& e : palette->entries) h.insert(h.end(), {e[0], e[1], e[2], 0});
  // A list's size counts from just after its own size field, hence the 4. Both lists are complete
  // here and can be patched in memory; the frame list's size has to wait for End.
  AviPatch(h, strlSizeAt, static_cast<uint32_t>(h.size() - strlSizeAt - 4));
  AviPatch(h, hdrlSizeAt, static_cast<uint32_t>(h.size() - hdrlSizeAt - 4));
  AviTag(h, "LIST");
  moviSizeAt_ = h.size();
  AviU32(h, 0);  // patched
  moviStart_ = h.size();
  AviTag(h, "movi");

  sink_ = std::move(sink);
  if (!sink_->Write(h.data(), h.size())) {
    Abandon();
    return false;
  }
  written_ = h.size();
  return true;
}

bool AviWriter::WriteFrame(const RdrImage& im) {
  if (!sink_ || failed_) return false;
  const bool video1 = codec_ == AviCodec::Video1;
  // Refused before anything is written, so the movie is not marked as failed and can take further
  // frames.
  if (im.pixels == nullptr || im.bitsPerPixel != bits_ || im.columns < width_ || im.rows < height_ ||
      (!video1 && (im.columns != width_ || im.rows != height_)))
    return false;
  const std::vector<uint8_t> packed = video1 ? EncodeVideo1Frame(im) : std::vector<uint8_t>{};
  const uint8_t* data = video1 ? packed.data() : im.pixels;
  const size_t size = video1 ? packed.size() : static_cast<size_t>(im.bytesPerRow) * static_cast<size_t>(im.rows);
  frame_.clear();
  AviTag(frame_, video1 ? "00dc" : "00db");
  AviU32(frame_, static_cast<uint32_t>(size));
  const uint64_t chunkAt = written_;
  uint8_t pad = 0;
  const bool ok = sink_->Write(frame_.data(), frame_.size()) && sink_->Write(data, size) &&
                  ((size & 1) == 0 || sink_->Write(&pad, 1));
  // Part of the chunk may already be in the file, so no later frame may follow it.
  if (!ok) {
    failed_ = true;
    return false;
  }
  written_ += frame_.size() + size + (size & 1);
  AviTag(index_, video1 ? "00dc" : "00db");
  AviU32(index_, kAviKeyFrame);
  // Offsets count from the word "movi", not from the file's start: the first frame is at 4, and
  // after 100 bytes of data the second is at 4 + 8 + 100 = 112.
  AviU32(index_, static_cast<uint32_t>(chunkAt - moviStart_));
  AviU32(index_, static_cast<uint32_t>(size));
  largest_ = std::max(largest_, static_cast<uint32_t>(size));
  ++frames_;
  return true;
}

bool AviWriter::End() {
  if (!sink_) return false;
  if (failed_ && frames_ == 0) {
    Abandon();
    return false;
  }
  std::vector<uint8_t> tail;
  AviTag(tail, "idx1");
  AviU32(tail, static_cast<uint32_t>(index_.size()));
  tail.insert(tail.end(), index_.begin(), index_.end());
  const uint64_t moviSize = written_ - moviStart_;
  // The index lies outside the frame list but inside the file's outer chunk, so it counts in the
  // total and not in the list's size.
  const uint64_t total = written_ + tail.size();
  auto patch = [&](uint64_t at, uint64_t value) {
    std::vector<uint8_t> v;
    AviU32(v, static_cast<uint32_t>(value));
    return sink_->WriteAt(at, v.data(), v.size());
  };
  // The format's sizes have 32 bits, so a larger movie is dropped whole. The index is appended
  // before the patches, and the first failure skips the remaining steps.
  bool ok = !failed_ && total < 0xFFFFFFF0ull && sink_->Write(tail.data(), tail.size()) &&
            patch(kAviRiffSizeAt, total - 8) && patch(kAviTotalFramesAt, static_cast<uint64_t>(frames_)) &&
            patch(kAviMainBufferAt, largest_) && patch(strhLengthAt_, static_cast<uint64_t>(frames_)) &&
            patch(strhBufferAt_, largest_) && patch(moviSizeAt_, moviSize);
  if (!ok) {
    Abandon();
    return false;
  }
  // The writer is closed whatever Finish answers, so a second End returns false.
  ok = sink_->Finish();
  sink_.reset();
  return ok;
}

void AviWriter::Abandon() {
  if (sink_) sink_->Abandon();
  sink_.reset();
}
