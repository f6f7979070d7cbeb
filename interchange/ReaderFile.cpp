/*
 * Serves reads of one remembered file from a buffer in a memory handle, with all state in gReader.
 * ReaderBufferInit comes first, since without a buffer a read gives 0 bytes; an open then marks
 * the buffer empty, and reads refill it on demand. A position at or past filled is the sign of an
 * empty buffer, and open, disk seek and close all set it.
 */
#include "interchange/ReaderFile.h"

#include <algorithm>
#include <cstring>

#include "platform/korvath/Memory.h"

namespace {

struct ReaderFileState {
  MemHandle buffer = 0;
  int32_t bufferSize = 0;
  int32_t filled = 0;
  int32_t position = 0;  // at or past filled: refill before the next byte
  FILE* file = nullptr;
  char mode = 0;
};

ReaderFileState gReader;

bool IsOpen(FILE* file) { return file != nullptr && file == gReader.file && gReader.mode == 'r'; }

// Refills the whole buffer; false at the end of the file (or without a buffer).
bool Refill() {
  // Zeroed first, so a failure leaves the buffer empty rather than with stale bytes.
  ReaderFileState& r = gReader;
  r.position = 0;
  r.filled = 0;
  if (r.bufferSize <= 0) return false;
  auto* bytes = static_cast<char*>(MemHandleLock(r.buffer));
  if (!bytes) return false;
  r.filled = static_cast<int32_t>(std::fread(bytes, 1, static_cast<size_t>(r.bufferSize), r.file));
  MemHandleUnlock(r.buffer);
  return r.filled > 0;
}

}  // namespace

int32_t ReaderBufferInit(int32_t size) {
  ReaderBufferFree();
  if (size <= 0) return 0;
  const MemHandle h = MemNewHandle(size);
  if (!h) return 0;
  gReader.buffer = h;
  gReader.bufferSize = size;
  gReader.position = 0;
  gReader.filled = 0;
  return 1;
}

FILE* ReaderFileOpen(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  // The loop's test for 0 is needed because strchr also finds the terminator. With " rb" the file
  // is opened as "rb".
  size_t i = 0;
  while (i < 256 && mode[i] != 0 && std::strchr(" \t\r\n\v\f", mode[i]) != nullptr) ++i;
  if (mode[i] != 'r') return nullptr;
  FILE* file = std::fopen(path, mode + i);
  if (!file) return nullptr;
  gReader.file = file;
  gReader.mode = 'r';
  gReader.filled = 0;
  gReader.position = gReader.bufferSize;
  return file;
}

size_t ReaderFileRead(void* destination, size_t size, size_t count, FILE* file) {
  if (!IsOpen(file) || !destination) return 0;
  ReaderFileState& r = gReader;
  const size_t wanted = size * count;
  if (size != 0 && wanted / size != count) return 0;  // a request no memory can hold
  auto* out = static_cast<char*>(destination);
  size_t copied = 0;
  while (copied < wanted) {
    if (r.position >= r.filled && !Refill()) break;
    const auto* bytes = static_cast<const char*>(MemHandleDref(r.buffer));
    if (!bytes) break;
    // With 12 bytes left and 20 wanted, the first pass copies 12, the next refills and copies 8.
    const size_t run = std::min(wanted - copied, static_cast<size_t>(r.filled - r.position));
    std::memcpy(out + copied, bytes + r.position, run);
    copied += run;
    r.position += static_cast<int32_t>(run);
  }
  // Ten bytes read as elements of 4 answer 2, though all ten were copied and consumed.
  return size <= 1 ? copied : copied / size;
}

int32_t ReaderFileGetChar(FILE* file, char* out) {
  char c = ' ';
  if (ReaderFileRead(&c, 1, 1, file) == 1) {
    *out = c;
    return 1;
  }
  *out = ' ';
  return 0;
}

void ReaderFileSeek(FILE* file, long offset, int origin) {
  if (!IsOpen(file)) return;
  ReaderFileState& r = gReader;
  // Right after an open or a disk seek, position lies past filled, so a step back goes to the file
  // instead.
  if (origin == SEEK_CUR && offset < 0 && -offset <= r.position && r.position <= r.filled) {
    r.position += static_cast<int32_t>(offset);
    return;
  }
  // The file stands at the end of what the buffer holds: a relative seek counts
  // from the logical position, the bytes not yet handed out.
  if (origin == SEEK_CUR && r.position < r.filled) offset -= r.filled - r.position;
  r.filled = 0;
  r.position = r.bufferSize;
  std::fseek(file, offset, origin);
}

int32_t ReaderFileClose(FILE* file) {
  if (!file || file != gReader.file) return -1;
  // Forgotten before fclose, so a failing close leaves no stale pointer. The buffer stays for the
  // next open.
  gReader.file = nullptr;
  gReader.mode = 0;
  gReader.filled = 0;
  gReader.position = gReader.bufferSize;
  return std::fclose(file);
}

void ReaderBufferFree() {
  ReaderFileState& r = gReader;
  if (r.bufferSize > 0 && r.buffer) MemHandleRelease(r.buffer);
  r.buffer = 0;
  r.bufferSize = 0;
  r.position = 0;
  r.filled = 0;
}
