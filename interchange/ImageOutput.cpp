/*
 * Turns a renderer image into Windows bitmap or Targa bytes and passes them to an output sink.
 * WriteImageFile drives a run: the writer of the chosen format rejects an image whose fields do
 * not add up, the bytes go out, and the sink is then either finished or abandoned. The file sink
 * holds one stream number of the common library from OpenFileSink until Finish, Abandon or its
 * destructor gives it back. Once a write has failed, that sink accepts nothing more and Finish
 * refuses.
 */
#include "interchange/ImageOutput.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/korvath/Stream.h"

namespace {

// ---- the file sink over a stream of the common library ----

class StreamFileSink : public OutputSink {
 public:
  // The sink takes over the stream number, which must already be open for saving, and releases it
  // itself.
  explicit StreamFileSink(int32_t stream) : stream_(stream) {}
  // After Finish or Abandon the stream number is -1, so this call then does nothing.
  ~StreamFileSink() override { Abandon(); }
  StreamFileSink(const StreamFileSink&) = delete;
  StreamFileSink& operator=(const StreamFileSink&) = delete;

  // The library writes to one selected output stream, so the sink selects its own and puts the
  // previous one back on the way out, whether the write succeeded or not.
  bool Write(const void* bytes, size_t count) override {
    if (stream_ < 0 || failed_) return false;
    const int32_t previous = SetOutputStream(stream_);
    const auto* at = static_cast<const uint8_t*>(bytes);
    while (count > 0 && !failed_) {
      // WriteBytes takes a 32-bit signed count. A buffer of 2.5 GiB therefore goes out as two
      // pieces of 1 GiB and one of 0.5 GiB.
      const auto piece = static_cast<int32_t>(std::min<size_t>(count, 1u << 30));
      if (WriteBytes(at, piece) != 0) failed_ = true;
      at += piece;
      count -= static_cast<size_t>(piece);
    }
    SetOutputStream(previous);
    return !failed_;
  }

  // Patches bytes at an absolute position and then returns to where the stream stood, so that
  // later Write calls go on from there.
  bool WriteAt(uint64_t position, const void* bytes, size_t count) override {
    if (stream_ < 0 || failed_) return false;
    const int64_t end = GetStreamPosition(stream_);
    // The range test comes first, because a larger position would turn negative in the cast.
    if (position > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
        SetStreamPosition(stream_, static_cast<int64_t>(position)) != 0) {
      failed_ = true;
      return false;
    }
    const bool ok = Write(bytes, count);
    // The position is put back even after a failed write. If that fails, later bytes would land in
    // the wrong place, so the sink counts as failed.
    if (SetStreamPosition(stream_, end) != 0) failed_ = true;
    return ok && !failed_;
  }

  // A sink with a failed write is abandoned here instead of closed, so the incomplete bytes are
  // not saved under the name. The stream number is released whether or not closing succeeds, and a
  // second call answers false.
  bool Finish() override {
    if (stream_ < 0) return false;
    if (failed_) {
      Abandon();
      return false;
    }
    const bool ok = CloseStreamFile(stream_) == 0;
    ReleaseStream(stream_);
    stream_ = -1;
    return ok;
  }

  // The save is dropped while the stream number is still held, and the number is released after
  // that.
  void Abandon() override {
    if (stream_ < 0) return;
    AbandonStreamSave(stream_);
    ReleaseStream(stream_);
    stream_ = -1;
  }

 private:
  int32_t stream_;
  // Never reset: one failed write or seek decides the fate of the whole file.
  bool failed_ = false;
};

// ---- little-endian fields ----

void PutImageU16(std::vector<uint8_t>& out, uint32_t v) {
  // Low byte first, whatever the machine's own order: 0x1234 goes out as 34 12. Bits above the
  // sixteenth are dropped.
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutImageU32(std::vector<uint8_t>& out, uint32_t v) {
  PutImageU16(out, v & 0xFFFF);
  PutImageU16(out, v >> 16);
}

// The image's rows hold what its size says.
bool ImageAddsUp(const RdrImage& im) {
  // The limit of 65535 is what the 16-bit size fields of a Targa header can hold.
  if (im.pixels == nullptr || im.columns < 1 || im.rows < 1 || im.columns > 65535 || im.rows > 65535) return false;
  if (im.bitsPerPixel != 1 && im.bitsPerPixel != 8 && im.bitsPerPixel != 24 && im.bitsPerPixel != 32) return false;
  // Bits are rounded up to whole bytes: 10 columns of 1 bit need (10 + 7) / 8 = 2 bytes.
  const int64_t needed = (int64_t{im.columns} * im.bitsPerPixel + 7) / 8;
  if (im.bytesPerRow < needed) return false;
  if (im.bitsPerPixel == 8 && im.palette == nullptr) return false;
  // This also keeps the bitmap's 32-bit size fields from wrapping, since padding adds at most
  // three bytes to the needed bytes of a row.
  return int64_t{im.bytesPerRow} * im.rows <= int64_t{std::numeric_limits<int32_t>::max()};
}

}  // namespace

std::unique_ptr<OutputSink> OpenFileSink(const std::string& path) { return OpenFileSink(path, FileSync::ToDisk); }

std::unique_ptr<OutputSink> OpenFileSink(const std::string& path, FileSync sync) {
  if (path.empty()) return nullptr;
  const int32_t stream = NewStream(kStreamFile);
  if (stream < 0) return nullptr;
  // The stream number exists before the file does, so a failed start has to release it here; no
  // sink owns it yet.
  if (SetStreamName(stream, path.c_str()) != 0 || OpenStreamForSave(stream) != 0) {
    ReleaseStream(stream);
    return nullptr;
  }
  if (sync == FileSync::CacheOnly) SetStreamSaveUnsynced(stream, 1);
  return std::make_unique<StreamFileSink>(stream);
}

namespace {

// Rows of a bitmap file are padded to four bytes, as the image's rows are.
uint32_t BmpStride(const RdrImage& im) {
  // 10 columns of 24 bits are 240 bits: (240 + 31) / 32 = 8 words, so a row takes 32 bytes, of
  // which 30 are pixels.
  return ((static_cast<uint32_t>(im.columns) * static_cast<uint32_t>(im.bitsPerPixel) + 31) / 32) * 4;
}

// The file's header and colour table, `room` bytes reserved past them.
std::vector<uint8_t> BmpHead(const RdrImage& im, size_t room) {
  std::vector<uint8_t> out;
  const uint32_t stride = BmpStride(im);
  const uint32_t colours = im.bitsPerPixel == 8 ? 256 : (im.bitsPerPixel == 1 ? 2 : 0);
  // The file header takes 14 bytes, the information header 40 and each colour 4. An 8-bit image's
  // pixels therefore start at 14 + 40 + 1024 = 1078.
  const uint32_t offset = 14 + 40 + colours * 4;
  const uint32_t imageBytes = stride * static_cast<uint32_t>(im.rows);
  out.reserve(offset + room);
  out.push_back('B');
  out.push_back('M');
  PutImageU32(out, offset + imageBytes);
  PutImageU32(out, 0);
  PutImageU32(out, offset);
  PutImageU32(out, 40);
  PutImageU32(out, static_cast<uint32_t>(im.columns));
  PutImageU32(out, static_cast<uint32_t>(im.rows));  // positive: bottom-up, as the image runs
  PutImageU16(out, 1);
  PutImageU16(out, static_cast<uint32_t>(im.bitsPerPixel));
  PutImageU32(out, 0);  // no compression
  PutImageU32(out, imageBytes);
  PutImageU32(out, 2835);  // 72 dots per inch
  PutImageU32(out, 2835);
  PutImageU32(out, colours);
  PutImageU32(out, 0);
  if (im.bitsPerPixel == 8) {
    // The pixel offset above counts 256 colours, so the palette must hold exactly that many
    // entries.
    for (const auto& e : im.palette->entries) out.insert(out.end(), {e[0], e[1], e[2], 0});
  } else if (im.bitsPerPixel == 1) {
    // A set bit is the foreground: white on black.
    out.insert(out.end(), {0, 0, 0, 0, 255, 255, 255, 0});
  }
  return out;
}

// The bitmap through the sink, its rows straight from the image: a frame's pixels are
// not copied once more on their way to the file.
bool WriteBmp(const RdrImage& im, OutputSink& sink) {
  if (!ImageAddsUp(im)) return false;
  const std::vector<uint8_t> head = BmpHead(im, 0);
  if (!sink.Write(head.data(), head.size())) return false;
  const uint32_t stride = BmpStride(im);
  // Equal row lengths let the whole image go out in one write.
  if (static_cast<uint32_t>(im.bytesPerRow) == stride)
    return sink.Write(im.pixels, static_cast<size_t>(stride) * static_cast<size_t>(im.rows));
  // Rows of another length: each cut or padded to the file's.
  const size_t kept = std::min<size_t>(stride, static_cast<size_t>(im.bytesPerRow));
  // The kept part is never longer than the stride, so the subtraction cannot wrap. It is zero when
  // the image's rows are the longer ones, and then no padding is written.
  const std::vector<uint8_t> padding(stride - kept, 0);
  for (int32_t r = 0; r < im.rows; ++r) {
    const uint8_t* row = im.pixels + static_cast<size_t>(r) * static_cast<size_t>(im.bytesPerRow);
    if (!sink.Write(row, kept) || (!padding.empty() && !sink.Write(padding.data(), padding.size()))) return false;
  }
  return true;
}

}  // namespace

// Builds the same bytes as WriteBmp, but in memory; the head reserves room for the rows so that
// the vector does not grow while they are added.
std::vector<uint8_t> EncodeBmp(const RdrImage& im) {
  if (!ImageAddsUp(im)) return {};
  const uint32_t stride = BmpStride(im);
  std::vector<uint8_t> out = BmpHead(im, static_cast<size_t>(stride) * static_cast<size_t>(im.rows));
  for (int32_t r = 0; r < im.rows; ++r) {
    const uint8_t* row = im.pixels + static_cast<size_t>(r) * static_cast<size_t>(im.bytesPerRow);
    const size_t kept = std::min<size_t>(stride, static_cast<size_t>(im.bytesPerRow));
    out.insert(out.end(), row, row + kept);
    out.insert(out.end(), stride - kept, 0);
  }
  return out;
}

std::vector<uint8_t> EncodeTga(const RdrImage& im) {
  std::vector<uint8_t> out;
  if (!ImageAddsUp(im)) return out;
  const bool mapped = im.bitsPerPixel == 8;
  const bool grey = im.bitsPerPixel == 1;
  // A 1-bit image is widened to a byte per pixel, and the other depths keep their own.
  const uint32_t pixelBits = mapped || grey ? 8 : static_cast<uint32_t>(im.bitsPerPixel);
  out.push_back(0);                                   // no identification field
  out.push_back(mapped ? 1 : 0);                      // colour map present
  out.push_back(mapped ? 1 : (grey ? 3 : 2));         // uncompressed mapped, grey or true colour
  PutImageU16(out, 0);                                // first map entry
  PutImageU16(out, mapped ? 256 : 0);                 // map length
  out.push_back(mapped ? 24 : 0);                     // map entry bits
  PutImageU16(out, 0);                                // x origin
  PutImageU16(out, 0);                                // y origin
  PutImageU16(out, static_cast<uint32_t>(im.columns));
  PutImageU16(out, static_cast<uint32_t>(im.rows));
  out.push_back(static_cast<uint8_t>(pixelBits));
  // Alpha bits; rows from the top, as most readers show them without turning them.
  out.push_back(static_cast<uint8_t>((im.bitsPerPixel == 32 ? 8 : 0) | 0x20));
  if (mapped)
    for (const auto& e : im.palette->entries) out.insert(out.end(), {e[0], e[1], e[2]});
  // Targa rows carry no padding, so only the pixel bytes of each image row are taken.
  const size_t rowBytes = static_cast<size_t>(im.columns) * (pixelBits / 8);
  out.reserve(out.size() + rowBytes * static_cast<size_t>(im.rows));
  // The image stores its bottom row first, while the header above announces rows from the top,
  // hence the walk from the last row down.
  for (int32_t r = im.rows - 1; r >= 0; --r) {
    const uint8_t* row = im.pixels + static_cast<size_t>(r) * static_cast<size_t>(im.bytesPerRow);
    if (!grey) {
      out.insert(out.end(), row, row + rowBytes);
      continue;
    }
    // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 with the mask 0x80 >> 2 =
    // 0x20.
    for (int32_t x = 0; x < im.columns; ++x) out.push_back((row[x / 8] & (0x80 >> (x % 8))) != 0 ? 255 : 0);
  }
  return out;
}

// Kinds other than Tga are written as bitmaps. An image that does not add up fails before a byte
// is written, and the sink is abandoned just as for a failed write.
int32_t WriteImageFile(const RdrImage& image, ImageFileKind kind, OutputSink& sink) {
  bool written = false;
  if (kind == ImageFileKind::Tga) {
    const std::vector<uint8_t> bytes = EncodeTga(image);
    written = !bytes.empty() && sink.Write(bytes.data(), bytes.size());
  } else {
    written = WriteBmp(image, sink);
  }
  if (!written) {
    sink.Abandon();
    return 1;
  }
  return sink.Finish() ? 0 : 1;
}

int32_t WriteImageFile(const RdrImage& image, ImageFileKind kind, const std::string& path, FileSync sync) {
  std::unique_ptr<OutputSink> sink = OpenFileSink(path, sync);
  return sink ? WriteImageFile(image, kind, *sink) : 1;
}
