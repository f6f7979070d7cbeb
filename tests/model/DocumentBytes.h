#pragma once
// A document's bytes as the model writes them to a memory stream, and the model
// reading such bytes: the byte-for-byte checks of undo and of saved documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/korvath/Stream.h"
#include "model/CGModel.h"
#include "platform/korvath/Memory.h"

inline std::string SaveDocumentBytes(CGModel* model) {
  const int32_t stream = NewStream(kStreamMemory);
  const int32_t previous = SetOutputStream(stream);
  EXPECT_EQ(model->WriteFile(), 0);
  SetOutputStream(previous);
  int32_t length = 0;
  const uint8_t* data = GetStreamData(stream, &length);
  std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  ReleaseStream(stream);
  return bytes;
}

// Whatever errors the read posts stay for the test to see.
inline void LoadDocumentBytes(CGModel* model, const std::string& bytes) {
  const int32_t stream = NewStream(kStreamMemory);
  MemHandle h = MemNewHandle(static_cast<int32_t>(std::max<size_t>(bytes.size(), 1)));
  std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
  SetStreamBuffer(stream, h);
  SetStreamLength(stream, static_cast<int64_t>(bytes.size()));
  const int32_t previous = SetInputStream(stream);
  model->ReadFile();
  SetInputStream(previous);
  ReleaseStream(stream);
}
