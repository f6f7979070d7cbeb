#pragma once
// Movies in the RIFF AVI format, written by the program itself: one video stream of
// key frames, either the image's own rows (uncompressed) or Microsoft Video 1 (16-bit
// colour in 4 x 4 blocks of two colours). The headers are written first with room for
// the counts and completed when the movie ends; the index follows the frames.

#include <cstdint>
#include <memory>
#include <vector>

#include "interchange/ImageOutput.h"
#include "platform/glimra/Renderer.h"

enum class AviCodec : int32_t { Uncompressed = 0, Video1 = 1 };

class AviWriter {
 public:
  // Starts a movie of frames of this size and depth (8, 24 or 32 bits; Video 1 takes
  // any and keeps whole 4 x 4 blocks) at `framesPerSecond`. The frame rectangle of the
  // stream header is `frame`. False when the size, depth or rate is refused or the
  // headers cannot be written (the sink abandoned).
  bool Begin(std::unique_ptr<OutputSink> sink, AviCodec codec, int32_t width, int32_t height, int32_t bitsPerPixel,
             int32_t framesPerSecond, const RdrRect& frame, const RdrPalette* palette = nullptr);
  // Appends one frame; the image must have the movie's size and depth. False on a
  // failed write (the movie stays open; End then drops it).
  bool WriteFrame(const RdrImage& image);
  // Completes the headers and the index and shows the file: true when it is whole.
  // A movie that failed to write anything is abandoned.
  bool End();
  // Drops the movie: no file stays.
  void Abandon();

  bool IsOpen() const { return sink_ != nullptr; }
  int32_t FrameCount() const { return frames_; }
  // The frame size the movie holds (Video 1 keeps whole blocks).
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

 private:
  std::unique_ptr<OutputSink> sink_;
  AviCodec codec_ = AviCodec::Uncompressed;
  int32_t width_ = 0, height_ = 0, bits_ = 0, rate_ = 0;
  int32_t frames_ = 0;
  bool failed_ = false;
  uint64_t written_ = 0;      // bytes so far
  uint64_t moviStart_ = 0;    // the offset of the frame list's "movi"
  uint32_t largest_ = 0;      // the largest frame
  // Where the counts completed at the end lie.
  uint64_t strhLengthAt_ = 0, strhBufferAt_ = 0, moviSizeAt_ = 0;
  std::vector<uint8_t> index_;
  std::vector<uint8_t> frame_;
};

// Encodes the image (rows bottom-up, 8, 24 or 32 bits) as one Microsoft Video 1 frame
// of its whole 4 x 4 blocks: every block in two colours of 15 bits.
std::vector<uint8_t> EncodeVideo1Frame(const RdrImage& image);
