#pragma once
// Rendering an animation to disk: the stored render settings, the naming of frame
// files, the choice of the output file and the run that sets each frame's time,
// lets the views redraw and writes the rendered image as a frame of a movie or as a
// numbered image file. Frames already written stay when a run stops; a frame that
// cannot be written completely leaves no file.

#include <cstdint>
#include <memory>
#include <string>

#include "interchange/ImageOutput.h"
#include "platform/glimra/Renderer.h"

struct RenderAnimRange {
  double start;
  double end;
  double current;
};

// The image-format table: the program's own image writers (plug-in numbers 0 and 1),
// then the image-writer plug-ins of the catalog (plug-in number 2 + their number in
// the catalog's list).
inline constexpr int32_t kImageWriterBmp = 0;
inline constexpr int32_t kImageWriterTga = 1;
inline constexpr int32_t kImageWriterFirstPlugin = 2;
struct ImageFormatEntry {
  int32_t plugin;      // the image writer
  int32_t singleFile;  // the writer puts the whole animation in one file
};
int32_t ImageFormatCount();
// Entry i (from 0), null outside the table.
const ImageFormatEntry* ImageFormatAt(int32_t i);
// The writer's file-type list: its description, a zero, its patterns (";"
// separated), a zero. Answers the bytes of the list, or 0 for an unknown writer.
int32_t ImageWriterFileTypes(int32_t plugin, char* out, int32_t size);

// The warning box with OK and Cancel (caption string 32, the prompt as its text):
// 1 for OK.
int32_t ConfirmWarning(int32_t group, int32_t number);

// Frame file types of MakeFrameFileName.
inline constexpr int32_t kFrameTypeTarga = 1;
inline constexpr int32_t kFrameTypeTarga2 = 2;
inline constexpr int32_t kFrameTypeBitmap = 3;
inline constexpr int32_t kFrameTypePlugin = 6;
// The name of frame `frame` into `out` (`size` bytes): "walk0007.bmp" for the prefix
// "walk" with an extension, "walk.0007" without. Answers 1, or 0 when no name was
// written (a writer without a file-type list, a buffer too small).
int32_t MakeFrameFileName(const char* prefix, int32_t type, char* out, int32_t size, int32_t frame, int32_t plugin,
                          int32_t withExtension);

// The stored settings (the two records of the setting words).
struct RenderAnimSettings {
  RenderAnimRange range{0, 0, 0};
  int32_t redrawMode = 2;
  int32_t rangeMode = 2;
  int32_t scriptLongs[2] = {0, 0};
  int32_t formatKind = 3;
  int32_t frameRate = 30;
  int32_t stream = 0;  // the output stream, 0 for none
  int32_t exportSettings = 0;
};
// The settings, their defaults taken from the current model at the first read.
RenderAnimSettings& GetRenderAnimSettings();
// Back to "never read" (tests, a new session).
void ResetRenderAnimSettings();

// What the run reaches outside the animation: each empty entry takes the program's
// own (the current model's time base, SetGlobalTime, the current renderer's image,
// CheckEscape, the file sink).
struct AnimDiskOps {
  // 0 without a current model; else its start, end and current time and frame rate.
  int32_t (*modelTimes)(double* start, double* end, double* current, int32_t* rate);
  void (*showTime)(double time, int32_t fullRedraw);
  // Redraw mode other than 2: the model redraws its views after a refresh.
  void (*redrawViews)();
  // The image of the current render view (released with releaseImage).
  const RdrImage* (*frameImage)();
  void (*releaseImage)();
  int32_t (*escape)();
  std::unique_ptr<OutputSink> (*openSink)(const std::string& path);
  // 1 when the render output size differs from the view window.
  int32_t (*isHighRes)();
  // The final render of the current model (DoFinalRender): at the output size it
  // writes the picture to the output stream itself, else into the view's image.
  void (*finalRender)();
};
const AnimDiskOps* SetAnimDiskOps(const AnimDiskOps* ops);

// The progress display of a run over more than one frame (the status line's gauge),
// filled by the application; without it a run shows no progress.
struct AnimDiskProgress {
  void (*begin)();
  void (*text)(const char* text);
  void (*value)(int32_t percent);
  void (*end)();
};
const AnimDiskProgress* SetAnimDiskProgress(const AnimDiskProgress* progress);
const AnimDiskProgress* GetAnimDiskProgress();

// Frames of a range: the count, the first time, the step and the first number.
struct AnimFramePlan {
  int32_t count;
  double first;
  double step;
  int32_t firstNumber;
};
AnimFramePlan PlanAnimFrames(const RenderAnimRange& range, int32_t rangeMode, int32_t frameRate);

// The run with the stored settings. Answers the frames written.
int32_t RenderAnimationToDisk();

// The image format the renderer writes with at the output size: writer `plugin` of
// the table with its options (a plug-in's, else null). Null for an unknown writer.
RdrImageFormat* AnimDiskImageFormat(int32_t plugin, void* options);

// The script words of rendering to disk and of movies, and of the export file type.
void InstallAnimationDiskWords();
void RemoveAnimationDiskWords();
