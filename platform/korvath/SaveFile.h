#pragma once
// A file replaced whole or not at all, for writers that write with the C library or
// hand a path to a writer of their own: the bytes go to a temporary file beside the
// file, through the stream save of Stream.h (OpenStreamForSave), and Commit checks
// every write, flushes the bytes to the disk and renames the temporary file over the
// file in one step. A save that fails, is abandoned or is cut short by a killed
// process leaves the old file as it was and no partial file under its name.
#include <cstdint>
#include <cstdio>
#include <string>

class SaveFile {
 public:
  // Opens the save of `path`; with class 18 pending (Ok false) when the temporary
  // file cannot be made (a folder that cannot be written, a file that is read-only).
  explicit SaveFile(const char* path);
  ~SaveFile();
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;

  bool Ok() const { return stream_ >= 0; }
  // A C stream writing into the temporary file; null when the save is not open. Its
  // writes fail (ferror) when a byte does not reach the file.
  FILE* File();
  // The temporary file's path, for a writer that opens the file by its name and
  // writes it in place (truncating open, write, close); empty when not open.
  const std::string& TemporaryPath() const { return temporary_; }
  // Ends the save: true when every write reached the file and it replaced the old
  // one. False with class 18 code 5 pending (kStreamErrWrite) and the old file kept.
  bool Commit();
  // Drops the save: the temporary file goes, the old file stays. Posts nothing.
  void Abandon();

 private:
  int32_t stream_ = -1;
  FILE* file_ = nullptr;
  bool writeFailed_ = false;
  std::string temporary_;
  std::string path_;
  static ssize_t Write(void* cookie, const char* bytes, size_t size);
};
