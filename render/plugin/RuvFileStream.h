#pragma once
// A buffered file stream for the registry cache: reads and writes in blocks of the
// requested size, with typed little-endian helpers.

#include <cstdint>
#include <string>

#include "render/plugin/RuvAbi.h"

class RuvFileStream {
 public:
  enum Mode : int32_t { kRead = 0, kReadWrite = 1, kWrite = 2 };
  RuvFileStream(const char* path, uint32_t bufferSize);
  ~RuvFileStream();
  RuvFileStream(const RuvFileStream&) = delete;
  RuvFileStream& operator=(const RuvFileStream&) = delete;

  RuvResult Open(int32_t mode);
  RuvResult Close();
  RuvResult Read(void* buffer, uint32_t count);
  RuvResult Write(const void* data, uint32_t count);
  RuvResult GetPosition(int64_t* position);
  RuvResult SetPosition(int64_t position);
  RuvResult SeekToEnd(int64_t* position);
  RuvResult Flush();

  RuvResult ReadU32(uint32_t* value);
  RuvResult ReadI32(int32_t* value);
  RuvResult ReadU16(uint16_t* value);
  RuvResult ReadU8(uint8_t* value);
  RuvResult WriteU32(uint32_t value);
  RuvResult WriteU16(uint16_t value);
  RuvResult WriteU8(uint8_t value);

 private:
  RuvResult FreeBuffers();
  std::string path_;
  uint32_t requested_;
  uint32_t readSize_ = 0;
  uint32_t writeSize_ = 0;
  char* writeBuffer_ = nullptr;
  char* readBuffer_ = nullptr;
  uint32_t waiting_ = 0;
  uint32_t inRead_ = 0;
  uint32_t readPos_ = 0;
  int fd_ = -1;
};
