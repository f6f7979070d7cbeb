#pragma once
// Movies of rendered frames: the video state of the program, the start of a movie on
// an output stream, one frame appended from the current renderer's image, and its end.
// The program writes its AVI files itself (AviWriter.h), so movies are always
// possible once the video library was checked at start-up.

#include <cstdint>

#include "interchange/AviWriter.h"
#include "platform/glimra/Renderer.h"

// Answers of BeginMovie.
inline constexpr int32_t kMovieReady = 0;
inline constexpr int32_t kMovieFailed = 1;
inline constexpr int32_t kMovieCancelled = 2;

// Application start: clears the video state and enables movies; answers 1.
int32_t CheckVideoLibrary();
// Application end: movies are off again (a movie still open is dropped).
void UnloadVideoLibrary();
int32_t MoviesEnabled();

// The compressor of new movies (Microsoft Video 1 unless changed).
void SetMovieCodec(AviCodec codec);
AviCodec GetMovieCodec();

// The compression options dialog: shows the codec in `codec`, answers 1 with the
// user's choice there, 0 when the user cancelled. The application fills it; without
// it a movie takes the codec set above.
using MovieCodecChooser = int32_t (*)(AviCodec* codec);
MovieCodecChooser SetMovieCodecChooser(MovieCodecChooser chooser);
MovieCodecChooser GetMovieCodecChooser();

// The stream header's frame rectangle for a view rectangle: right and bottom one
// further; a bottom with bit 1 or 2 set is lowered by 2 when even, by 3 when odd.
RdrRect MovieFrameRect(const RdrRect& view);

// Opens a movie on the file named by the output stream at the frame rate, for the
// current renderer's image (8, 24 or 32 bits). kMovieReady, kMovieFailed or
// kMovieCancelled (the compression dialog cancelled); a failure or a cancel leaves no
// file of that name.
int32_t BeginMovie(int32_t ignored, int32_t stream, int32_t framesPerSecond);
// Appends the current rendered image: 0, or 1 when it could not be written (the movie
// stays open).
int32_t WriteMovieFrame();
// Completes the open movie: 0 when its file is whole on the disk, 1 when it could not
// be completed (then no file stays).
int32_t EndMovie();
// Drops the movie being written: the file it was to replace stays as it was.
void AbandonMovie();
// Frames written to the open movie.
int32_t MovieFrameCount();
