#pragma once
// The reading loop the record fuzz targets share: the bytes are read as a stream; a
// record read without error is written, read back and written again, and the two
// writings must be the same bytes. Each run starts and ends the memory, error and
// stream services, and a damaged heap ends the run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"

namespace record_fuzz {

// A memory stream over a copy of the bytes, made the input stream.
inline int32_t OpenInput(const uint8_t* data, size_t size, int32_t order, int32_t version) {
  const int32_t s = NewStream(kStreamMemory);
  SetStreamByteOrder(s, order);
  SetStreamAttribute(s, kStreamAttrVersion, version);
  const MemHandle h = MemNewHandle(static_cast<int32_t>(size > 0 ? size : 1));
  if (size > 0) std::memcpy(MemHandleDref(h), data, size);
  SetStreamBuffer(s, h);
  SetStreamLength(s, static_cast<int64_t>(size));
  SetInputStream(s);
  return s;
}

inline void CloseInput(int32_t s) {
  SetInputStream(-1);
  ReleaseStream(s);
}

// What `write` puts on a fresh memory stream of the byte order.
template <typename Write>
std::string Written(int32_t order, Write&& write) {
  const int32_t s = NewStream(kStreamMemory);
  SetStreamByteOrder(s, order);
  SetOutputStream(s);
  write();
  SetOutputStream(-1);
  int32_t length = 0;
  const uint8_t* data = GetStreamData(s, &length);
  std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  ReleaseStream(s);
  return bytes;
}

// `read` () answers a thing or null, `write` (thing) writes it, `keep` (thing) checks
// it further, `drop` (thing) releases it. The input is read with the version given,
// the writing read back with `againVersion`.
template <typename Thing, typename Read, typename Write, typename Keep, typename Drop>
void RoundTrip(const uint8_t* data, size_t size, int32_t order, int32_t version, int32_t againVersion, Read&& read,
               Write&& write, Keep&& keep, Drop&& drop) {
  int32_t s = OpenInput(data, size, order, version);
  Thing first = read();
  CloseInput(s);
  if (first && !ErrAnyPending()) {
    keep(first);
    const std::string once = Written(order, [&] { write(first); });
    s = OpenInput(reinterpret_cast<const uint8_t*>(once.data()), once.size(), order, againVersion);
    Thing again = read();
    CloseInput(s);
    if (!again || Written(order, [&] { write(again); }) != once) std::abort();
    drop(again);
  }
  if (first) drop(first);
}

// Starts the services a record reader needs; ends them on leaving, aborting when the
// heap was damaged or, with `noLeaks`, when a handle is still alive.
class Session {
 public:
  explicit Session(bool noLeaks) : noLeaks_(noLeaks) {
    MemInit();
    ErrInit();
    InitStream();
  }
  ~Session() {
    QuitStream();
    if (MemHeapVerify() != 0 || (noLeaks_ && MemGetStats().liveHandles != 0)) std::abort();
    ErrQuit();
    MemQuit();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  bool noLeaks_;
};

}  // namespace record_fuzz
