/*
 * Wraps one stream save in an object: the constructor opens it, File or TemporaryPath lets a
 * writer fill the temporary file, and Commit or Abandon ends it. Bytes written to the C stream
 * come back through Write, which hands them to the stream layer. A stream_ below 0 means that no
 * save is open.
 */
#include "platform/korvath/SaveFile.h"

#include <climits>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"

namespace {
void PostSaveError(int32_t code, const std::string& path) {
  const ErrRecord record{kSevError, code, code, 0, path.empty() ? nullptr : path.c_str(), 0};
  ErrSet(kErrStreamIO, &record);
}
}  // namespace

SaveFile::SaveFile(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    PostSaveError(kStreamErrOpen, std::string());
    return;
  }
  path_ = path;
  const int32_t stream = NewStream(kStreamFile);
  if (stream < 0) return;
  // A new file is named all the same (SetStreamPath answers non-zero for it); the
  // save checks its folder.
  SetStreamPath(stream, path);
  if (OpenStreamForSave(stream) != 0) {
    ReleaseStream(stream);
    return;
  }
  char temporary[PATH_MAX + 64] = {};
  GetStreamSavePath(stream, temporary, sizeof temporary);
  temporary_ = temporary;
  stream_ = stream;
}

SaveFile::~SaveFile() { Abandon(); }

ssize_t SaveFile::Write(void* cookie, const char* bytes, size_t size) {
  auto* self = static_cast<SaveFile*>(cookie);
  // A failed write is remembered, so later flushes of the C stream fail too and cannot write on
  // after a gap.
  if (self->stream_ < 0 || self->writeFailed_) return -1;
  // WriteBytes goes to the current output stream, so the caller's choice is put back afterwards,
  // also after a failure.
  const int32_t previous = GetOutputStream();
  SetOutputStream(self->stream_);
  bool ok = true;
  for (size_t done = 0; ok && done < size;) {
    // WriteBytes counts in 32 bits, so larger blocks go in parts of 1 GiB.
    const size_t part = size - done < 0x40000000u ? size - done : 0x40000000u;
    ok = WriteBytes(bytes + done, static_cast<int32_t>(part)) == 0;
    done += part;
  }
  SetOutputStream(previous);
  if (!ok) {
    self->writeFailed_ = true;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

FILE* SaveFile::File() {
  if (stream_ < 0) return nullptr;
  if (file_ == nullptr) {
    cookie_io_functions_t io{};
    io.write = &SaveFile::Write;
    file_ = ::fopencookie(this, "w", io);
  }
  return file_;
}

bool SaveFile::Commit() {
  if (stream_ < 0) {
    // An error already pending, such as one from a failed opening, is kept rather than posted
    // over.
    if (ErrGet(kErrStreamIO) == 0) PostSaveError(kStreamErrWrite, path_);
    return false;
  }
  bool ok = true;
  if (file_ != nullptr) {
    // The flush sends the last buffered bytes through Write, so writeFailed_ is final only after
    // it.
    ok = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    std::fclose(file_);
    file_ = nullptr;
  }
  ok = ok && !writeFailed_;
  if (!ok) {
    // Posts nothing of its own when dropped: the failure is the write's.
    AbandonStreamSave(stream_);
    PostSaveError(kStreamErrWrite, path_);
  }
  // The stream's close checks, syncs and renames; a failure is posted there.
  if (CloseStreamFile(stream_) != 0) ok = false;
  ReleaseStream(stream_);
  stream_ = -1;
  temporary_.clear();
  return ok;
}

void SaveFile::Abandon() {
  if (file_ != nullptr) {
    writeFailed_ = true;  // nothing more reaches the stream
    std::fclose(file_);
    file_ = nullptr;
  }
  if (stream_ >= 0) {
    AbandonStreamSave(stream_);
    ReleaseStream(stream_);
    stream_ = -1;
  }
  temporary_.clear();
}
