#pragma once
// Rendered images written to files: Windows bitmaps and Targa pictures of the
// renderer's image record, through a byte sink that shows the file under its name
// only once every byte reached the disk. A write that fails (a full disk, a folder
// that may not be written) leaves no file behind, and never a cut one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/glimra/Renderer.h"

// Where a file's bytes go. Finish makes the file appear whole under its name (or
// answers false and leaves nothing); Abandon drops it. A sink that was neither
// finished nor abandoned abandons itself when it goes.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual bool Write(const void* bytes, size_t count) = 0;
  // Overwrites bytes already written (a header patched at the end).
  virtual bool WriteAt(uint64_t position, const void* bytes, size_t count) = 0;
  virtual bool Finish() = 0;
  virtual void Abandon() = 0;
};

// A file through the common library's safe save: the bytes go to a temporary file
// beside it, which replaces the named file in one step when it is finished. Null when
// the file cannot be started (the folder is missing or may not be written).
std::unique_ptr<OutputSink> OpenFileSink(const std::string& path);
// Whether a finished file has reached the disk (the default) or only the system's
// cache: a render node's frames are rendered again should the machine go down, and
// waiting for the disk would be most of a frame's time.
enum class FileSync : int32_t { ToDisk = 0, CacheOnly = 1 };
std::unique_ptr<OutputSink> OpenFileSink(const std::string& path, FileSync sync);

// The formats the built-in image writers produce.
enum class ImageFileKind : int32_t { Bmp = 0, Tga = 1 };

// The file's bytes for the image: 1, 8, 24 and 32 bits as the image holds them (a
// Targa picture of a 1-bit image is an 8-bit grey one). Empty for an image that does
// not add up.
std::vector<uint8_t> EncodeBmp(const RdrImage& image);
std::vector<uint8_t> EncodeTga(const RdrImage& image);

// Encodes and writes the image through the sink, then finishes it. 0 on success, 1 on
// failure (the sink abandoned).
int32_t WriteImageFile(const RdrImage& image, ImageFileKind kind, OutputSink& sink);
// The same to a named file.
int32_t WriteImageFile(const RdrImage& image, ImageFileKind kind, const std::string& path,
                       FileSync sync = FileSync::ToDisk);
