#pragma once
// Bytes through memory streams: what an action writes while a fresh memory stream is
// the output, and an action run while given bytes are the input; either stream in the
// byte order given (the default, least significant byte first, unless told). Shared
// by the tests, the fuzz targets and the benchmarks.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"

// The bytes `write` puts on the output stream; the previous output comes back after.
template <class Write>
std::string BytesWrittenBy(Write write, int32_t order = kStreamLSBFirst) {
  const int32_t stream = NewStream(kStreamMemory);
  SetStreamByteOrder(stream, order);
  const int32_t previous = SetOutputStream(stream);
  write();
  SetOutputStream(previous);
  int32_t length = 0;
  const uint8_t* data = GetStreamData(stream, &length);
  std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  ReleaseStream(stream);
  return bytes;
}

// Runs `read` with the bytes as the input stream (GetInputStream() while it runs) and
// answers what it answers; the previous input comes back after.
template <class Read>
auto ReadFromBytes(const std::string& bytes, Read read, int32_t order = kStreamLSBFirst) {
  const int32_t stream = NewStream(kStreamMemory);
  SetStreamByteOrder(stream, order);
  MemHandle h = MemNewHandle(static_cast<int32_t>(std::max<size_t>(bytes.size(), 1)));
  std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
  SetStreamBuffer(stream, h);
  SetStreamLength(stream, static_cast<int64_t>(bytes.size()));
  const int32_t previous = SetInputStream(stream);
  if constexpr (std::is_void_v<decltype(read())>) {
    read();
    SetInputStream(previous);
    ReleaseStream(stream);
  } else {
    auto result = read();
    SetInputStream(previous);
    ReleaseStream(stream);
    return result;
  }
}
