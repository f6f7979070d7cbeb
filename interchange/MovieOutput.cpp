/*
 * Keeps the program's one movie under way and moves rendered images into its file. The functions
 * share a single state: the on/off switch, the codec, the writer and the renderer noted when the
 * movie began. CheckVideoLibrary has to run first, since BeginMovie fails while movies are off;
 * BeginMovie checks stream, renderer, size and codec before it opens the writer. WriteMovieFrame
 * then takes its images from the noted renderer, whichever one is current, and EndMovie or
 * AbandonMovie closes the movie. Starting a movie drops one that is still open.
 */
#include "interchange/MovieOutput.h"

#include <string>

#include "platform/korvath/Stream.h"
#include "render/RendererFacade.h"

namespace {

struct VideoState {
  int32_t enabled = 0;
  AviCodec codec = AviCodec::Video1;
  AviWriter writer;
  Renderer* image = nullptr;  // the renderer whose image is written
  MovieCodecChooser chooser = nullptr;
};

VideoState& Video() {
  static VideoState state;
  return state;
}

std::string MovieStreamPath(int32_t stream) {
  char folder[1024] = {};
  char name[512] = {};
  if (GetStreamPath(stream, folder, sizeof folder) != 0 || GetStreamName(stream, name, sizeof name) != 0 ||
      name[0] == 0)
    return {};
  return std::string(folder) + name;
}

// Runs with the movie's renderer current.
class MovieRendererScope {
 public:
  explicit MovieRendererScope(Renderer* renderer) : previous_(RdrGetCurrent()) {
    if (renderer != nullptr) RdrSetCurrent(renderer);
  }
  ~MovieRendererScope() { RdrSetCurrent(previous_); }
  MovieRendererScope(const MovieRendererScope&) = delete;
  MovieRendererScope& operator=(const MovieRendererScope&) = delete;

 private:
  Renderer* previous_;
};

}  // namespace

int32_t CheckVideoLibrary() {
  VideoState& v = Video();
  v.writer.Abandon();
  v.image = nullptr;
  v.enabled = 1;
  return 1;
}

void UnloadVideoLibrary() {
  VideoState& v = Video();
  v.writer.Abandon();
  v.image = nullptr;
  v.enabled = 0;
}

int32_t MoviesEnabled() { return Video().enabled; }

void SetMovieCodec(AviCodec codec) { Video().codec = codec; }
AviCodec GetMovieCodec() { return Video().codec; }

MovieCodecChooser SetMovieCodecChooser(MovieCodecChooser chooser) {
  const MovieCodecChooser previous = Video().chooser;
  Video().chooser = chooser;
  return previous;
}
MovieCodecChooser GetMovieCodecChooser() { return Video().chooser; }

RdrRect MovieFrameRect(const RdrRect& view) {
  RdrRect r{view.left, view.top, view.right + 1, view.bottom + 1};
  // The test looks at the bottom already raised by one. A view bottom of 239 becomes 240, has
  // neither bit set and stays; 241 becomes 242, which is even, and drops to 240; 242 becomes 243,
  // which is odd, and also drops to 240.
  if ((r.bottom & 6) != 0) r.bottom -= (r.bottom & 1) == 0 ? 2 : 3;
  return r;
}

int32_t BeginMovie(int32_t, int32_t stream, int32_t framesPerSecond) {
  VideoState& v = Video();
  v.writer.Abandon();
  v.image = nullptr;
  if (v.enabled == 0 || GetStreamType(stream) != kStreamFile) return kMovieFailed;
  const std::string path = MovieStreamPath(stream);
  // A movie that does not start leaves the file it was to replace as it was.
  auto fail = [&] {
    v.writer.Abandon();
    v.image = nullptr;
    return kMovieFailed;
  };
  Renderer* renderer = RdrGetCurrent();
  if (path.empty() || renderer == nullptr) return fail();
  const int32_t bits = renderer->bitsPerPixel;
  if (bits != 8 && bits != 24 && bits != 32) return fail();
  RdrRect view{};
  RdrGetViewRect(&view);
  // View rectangles include their right and bottom edges, so 0 to 639 is 640 wide. The 64-bit
  // arithmetic keeps extreme edges from overflowing before the range check.
  const int64_t width = int64_t{view.right} - view.left + 1, height = int64_t{view.bottom} - view.top + 1;
  if (width < 1 || height < 1 || width > 16384 || height > 16384) return fail();
  // The user picks the compressor of this movie.
  AviCodec codec = v.codec;
  // The chooser works on a local copy, so its choice holds for this movie and GetMovieCodec still
  // answers the codec set before.
  if (v.chooser != nullptr && v.chooser(&codec) == 0) {
    fail();
    return kMovieCancelled;
  }
  if (codec != AviCodec::Uncompressed && codec != AviCodec::Video1) return fail();
  // The stream's own file is replaced by the movie as a whole when it ends.
  CloseStreamFile(stream);
  if (!v.writer.Begin(OpenFileSink(path), codec, static_cast<int32_t>(width), static_cast<int32_t>(height), bits,
                      framesPerSecond, MovieFrameRect(view), RdrGetPalette()))
    return fail();
  v.image = renderer;
  return kMovieReady;
}

int32_t WriteMovieFrame() {
  VideoState& v = Video();
  if (!v.writer.IsOpen() || v.image == nullptr) return 1;
  MovieRendererScope scope(v.image);
  RdrImage* image = RdrGetImage();
  if (image == nullptr) return 1;
  const bool ok = v.writer.WriteFrame(*image);
  // The image is released whether or not the write succeeded, and while the movie's renderer is
  // still current: the scope restores the previous one on return.
  RdrReleaseImage();
  return ok ? 0 : 1;
}

int32_t EndMovie() {
  VideoState& v = Video();
  v.image = nullptr;
  if (!v.writer.IsOpen()) return 0;
  return v.writer.End() ? 0 : 1;
}

void AbandonMovie() {
  VideoState& v = Video();
  v.image = nullptr;
  v.writer.Abandon();
}

int32_t MovieFrameCount() { return Video().writer.FrameCount(); }
