/*
 * Reads and writes a file through buffers, in one of two ways: a locked descriptor for work in
 * place, or a library stream for a save that Close commits or drops. Reading and seeking need the
 * descriptor, so a save is written from front to back. Read-ahead and waiting bytes do not exist
 * together: Read flushes what waits, and Write first steps back over what was read ahead. Numbers
 * are stored low byte first on any machine.
 */
#include "render/plugin/RuvFileStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"

RuvFileStream::RuvFileStream(const char* path, uint32_t bufferSize)
    : path_(path != nullptr ? path : ""), requested_(bufferSize) {}

RuvFileStream::~RuvFileStream() {
  // A save that was not closed is dropped, while a plain file still gets its waiting bytes through
  // Close.
  if (save_ >= 0) Abandon();
  if (fd_ >= 0) Close();
  FreeBuffers();
}

RuvResult RuvFileStream::FreeBuffers() {
  std::free(readBuffer_);
  std::free(writeBuffer_);
  readBuffer_ = writeBuffer_ = nullptr;
  readSize_ = writeSize_ = waiting_ = inRead_ = readPos_ = 0;
  return 0;
}

namespace {
// Halves the size after every refusal until one succeeds.
char* TakeBuffer(uint32_t requested, uint32_t* size) {
  // A request of 65536 goes on to 32768, 16384 and so down to 1; a request of 0 yields null at
  // once.
  for (uint32_t s = requested; s > 0; s /= 2) {
    if (char* b = static_cast<char*>(std::malloc(s))) {
      *size = s;
      return b;
    }
  }
  return nullptr;
}
}  // namespace

RuvResult RuvFileStream::Open(int32_t mode) {
  if (IsOpen()) return kRuvStreamOpen;
  if (mode == kSave) return OpenSave();
  if (mode < kRead || mode > kWrite) return kRuvAccessRefused;
  // Each mode gets just the buffers it needs, and Read and Write refuse access when theirs is
  // null.
  if (mode != kWrite && (readBuffer_ = TakeBuffer(requested_, &readSize_)) == nullptr)
    return kRuvOutOfMemory;
  if (mode != kRead && (writeBuffer_ = TakeBuffer(requested_, &writeSize_)) == nullptr) {
    FreeBuffers();
    return kRuvOutOfMemory;
  }
  const int flags = mode == kRead ? O_RDONLY : mode == kWrite ? O_WRONLY : O_RDWR;
  // Without O_CREAT and O_TRUNC the file must exist and keeps its content, even for writing.
  fd_ = ::open(path_.c_str(), flags | O_CLOEXEC);
  // Readers share the lock and writers hold it alone. LOCK_NB fails at once instead of waiting,
  // and the errno set after the close makes a held lock come out as access refused.
  if (fd_ >= 0 && ::flock(fd_, (mode == kRead ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
    errno = EACCES;
  }
  if (fd_ < 0) {
    // Saved first, because the calls that free the buffers may change errno.
    const int error = errno;
    FreeBuffers();
    if (error == EACCES || error == EPERM || error == EBUSY) return kRuvAccessRefused;
    if (error == ENOMEM) return kRuvOutOfMemory;
    return kRuvIoFailed;
  }
  return 0;
}

RuvResult RuvFileStream::OpenSave() {
  if ((writeBuffer_ = TakeBuffer(requested_, &writeSize_)) == nullptr) return kRuvOutOfMemory;
  // Remembered so that EndSave clears the error state only if it was clean before this save.
  streamErrorBefore_ = ErrGet(kErrStreamIO) != 0;
  save_ = NewStream(kStreamFile);
  // A cache not written yet is named all the same; the save checks its folder.
  if (save_ >= 0) SetStreamPath(save_, path_.c_str());
  if (save_ >= 0 && OpenStreamForSave(save_) == 0) return 0;
  RuvResult result = 0;
  EndSave(false, &result);
  return kRuvIoFailed;
}

// Commits or drops the save; a failure is answered here, so the file error the
// common library posted is not left for the program.
void RuvFileStream::EndSave(bool commit, RuvResult* result) {
  if (save_ >= 0) {
    if (!commit) AbandonStreamSave(save_);
    // An earlier failure is kept, and the closing error counts only when there was none.
    if (CloseStreamFile(save_) != 0 && *result == 0) *result = kRuvIoFailed;
    ReleaseStream(save_);
    save_ = -1;
  }
  if (!streamErrorBefore_) ResetErrorHandler(kErrStreamIO);
  FreeBuffers();
}

RuvResult RuvFileStream::Put(const char* data, uint32_t count) {
  if (save_ >= 0) {
    // The output stream is a shared setting, so the previous one is put back after the writing,
    // also on failure.
    const int32_t previous = SetOutputStream(save_);
    bool ok = true;
    for (uint32_t done = 0; ok && done < count;) {
      // The parts keep the count within int32_t: 0xC0000000 bytes go out as three parts of
      // 0x40000000.
      const uint32_t part = count - done < 0x40000000u ? count - done : 0x40000000u;
      ok = WriteBytes(data + done, static_cast<int32_t>(part)) == 0;
      done += part;
    }
    SetOutputStream(previous);
    return ok ? 0 : kRuvIoFailed;
  }
  while (count > 0) {
    const ssize_t n = ::write(fd_, data, count);
    // A short write goes on with the rest and an interrupted one is repeated; a result of 0 counts
    // as failure, which keeps the loop from spinning.
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return kRuvIoFailed;
    }
    data += n;
    count -= static_cast<uint32_t>(n);
  }
  return 0;
}

RuvResult RuvFileStream::Flush() {
  if (!IsOpen()) return kRuvStreamNotOpen;
  const RuvResult result = Put(writeBuffer_, waiting_);
  // Cleared even after a failure, so the bytes are not tried again and the result is the caller's
  // one sign of the loss.
  waiting_ = 0;
  return result;
}

RuvResult RuvFileStream::Close() {
  if (!IsOpen()) return kRuvStreamNotOpen;
  RuvResult result = waiting_ > 0 ? Flush() : 0;
  if (save_ >= 0) {
    // A save that lost bytes is not put in the file's place.
    EndSave(result == 0, &result);
    return result;
  }
  if (::close(fd_) != 0 && result == 0) result = kRuvIoFailed;
  fd_ = -1;
  FreeBuffers();
  return result;
}

void RuvFileStream::Abandon() {
  if (save_ < 0) return;
  RuvResult result = 0;
  EndSave(false, &result);
}

RuvResult RuvFileStream::Read(void* buffer, uint32_t count) {
  if (fd_ < 0) return kRuvStreamNotOpen;
  if (readBuffer_ == nullptr) return kRuvAccessRefused;
  if (waiting_ > 0) {
    if (RuvResult r = Flush()) return r;
  }
  char* out = static_cast<char*>(buffer);
  while (count > 0) {
    if (readPos_ >= inRead_) {
      ssize_t n;
      do n = ::read(fd_, readBuffer_, readSize_);
      while (n < 0 && errno == EINTR);
      if (n < 0) return kRuvIoFailed;
      // Bytes copied before the end stay in the caller's buffer, but their number is not told:
      // asking for 10 with 6 left copies 6 and answers end of stream.
      if (n == 0) return kRuvEndOfStream;
      inRead_ = static_cast<uint32_t>(n);
      readPos_ = 0;
    }
    const uint32_t take = count < inRead_ - readPos_ ? count : inRead_ - readPos_;
    std::memcpy(out, readBuffer_ + readPos_, take);
    out += take;
    readPos_ += take;
    count -= take;
  }
  return 0;
}

RuvResult RuvFileStream::Write(const void* data, uint32_t count) {
  if (!IsOpen()) return kRuvStreamNotOpen;
  if (writeBuffer_ == nullptr) return kRuvAccessRefused;
  if (readPos_ < inRead_) {
    // The file position stands after the buffered bytes; go back to where the reader was.
    ::lseek(fd_, -static_cast<off_t>(inRead_ - readPos_), SEEK_CUR);
  }
  inRead_ = readPos_ = 0;
  // Data larger than the buffer goes straight out, after the waiting bytes so that the order
  // holds.
  if (count > writeSize_) {
    if (RuvResult r = Flush()) return r;
    return Put(static_cast<const char*>(data), count);
  }
  // With a buffer of 4096 and 3000 waiting, another 2000 flush the 3000 first and then wait
  // themselves.
  if (waiting_ + count > writeSize_) {
    if (RuvResult r = Flush()) return r;
  }
  std::memcpy(writeBuffer_ + waiting_, data, count);
  waiting_ += count;
  return 0;
}

RuvResult RuvFileStream::GetPosition(int64_t* position) {
  if (fd_ < 0) return kRuvStreamNotOpen;
  // The descriptor is ahead of the reader and behind the writer. After reading 4096 bytes ahead
  // and using 100, it stands at 4096 and the answer is 4096 - 3996 = 100.
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return kRuvIoFailed;
  *position = static_cast<int64_t>(at) + waiting_ - static_cast<int64_t>(inRead_ - readPos_);
  return 0;
}

RuvResult RuvFileStream::SetPosition(int64_t position) {
  if (fd_ < 0) return kRuvStreamNotOpen;
  int64_t here = 0;
  if (RuvResult r = GetPosition(&here)) return r;
  inRead_ = readPos_ = 0;
  if (RuvResult r = Flush()) return r;
  // Positions end at 0x7FFFFFFF, even where off_t could hold more.
  if (position < 0 || position > 0x7FFFFFFF) return kRuvBadSeek;
  if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return kRuvBadSeek;
  return 0;
}

RuvResult RuvFileStream::SeekToEnd(int64_t* position) {
  if (fd_ < 0) return kRuvStreamNotOpen;
  int64_t here = 0;
  if (RuvResult r = GetPosition(&here)) return r;
  // Waiting bytes must be in the file first, since they may move its end.
  if (RuvResult r = Flush()) return r;
  // Puts the descriptor where the reader was, so a failed seek to the end does not skip the bytes
  // read ahead.
  if (readPos_ < inRead_) ::lseek(fd_, -static_cast<off_t>(inRead_ - readPos_), SEEK_CUR);
  inRead_ = readPos_ = 0;
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) return kRuvIoFailed;
  *position = end;
  return 0;
}

RuvResult RuvFileStream::ReadU32(uint32_t* value) {
  // The bytes 78 56 34 12 give 0x12345678. The top byte is widened before its shift so that it
  // cannot run into the sign bit of an int. After a failed read the value is left untouched.
  unsigned char b[4];
  if (RuvResult r = Read(b, 4)) return r;
  *value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return 0;
}
RuvResult RuvFileStream::ReadI32(int32_t* value) {
  // Unlike ReadU32, this sets the value to 0 when the read fails.
  uint32_t u = 0;
  RuvResult r = ReadU32(&u);
  *value = static_cast<int32_t>(u);
  return r;
}
RuvResult RuvFileStream::ReadU16(uint16_t* value) {
  unsigned char b[2];
  if (RuvResult r = Read(b, 2)) return r;
  *value = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return 0;
}
RuvResult RuvFileStream::ReadU8(uint8_t* value) { return Read(value, 1); }
RuvResult RuvFileStream::WriteU32(uint32_t v) {
  // Built by shifts, so the byte order in the file does not depend on the machine.
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  return Write(b, 4);
}
RuvResult RuvFileStream::WriteU16(uint16_t v) {
  const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  return Write(b, 2);
}
RuvResult RuvFileStream::WriteU8(uint8_t v) { return Write(&v, 1); }
