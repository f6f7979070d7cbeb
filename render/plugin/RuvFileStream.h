#pragma once
// A buffered file stream for the registry cache: reads and writes in blocks of the
// requested size, with typed little-endian helpers.

#include <cstdint>
#include <string>

#include "render/plugin/RuvAbi.h"

class RuvFileStream {
 public:
  // kSave writes a new copy of the file through the common library's safe save:
  // Close puts it in the file's place when every byte was written, Abandon (or the
  // destructor) drops it and the old file stays. A save only writes.
  enum Mode : int32_t { kRead = 0, kReadWrite = 1, kWrite = 2, kSave = 3 };
  RuvFileStream(const char* path, uint32_t bufferSize);
  ~RuvFileStream();
  RuvFileStream(const RuvFileStream&) = delete;
  RuvFileStream& operator=(const RuvFileStream&) = delete;

  RuvResult Open(int32_t mode);
  RuvResult Close();
  void Abandon();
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
  bool IsOpen() const { return fd_ >= 0 || save_ >= 0; }
  RuvResult Put(const char* data, uint32_t count);
  RuvResult OpenSave();
  void EndSave(bool commit, RuvResult* result);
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
  int32_t save_ = -1;              // the common library's stream of a save
  bool streamErrorBefore_ = false;  // whether the save found a file error pending
};
