#pragma once
// A document's bytes as the model writes them to a memory stream, and the model
// reading such bytes: the byte-for-byte checks of undo and of saved documents.
#include <gtest/gtest.h>

#include <string>

#include "model/document/CGModel.h"
#include "tests/platform/korvath/StreamBytes.h"

inline std::string SaveDocumentBytes(CGModel* model) {
  return BytesWrittenBy([model] { EXPECT_EQ(model->WriteFile(), 0); });
}

// Whatever errors the read posts stay for the test to see.
inline void LoadDocumentBytes(CGModel* model, const std::string& bytes) {
  ReadFromBytes(bytes, [model] { model->ReadFile(); });
}
