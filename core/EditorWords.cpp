/*
 * Builds edit words and passes them to the one process-wide runner that is currently installed.
 */
#include "core/EditorWords.h"

#include <cstring>

namespace {
EditorWordsRunner gRunner = nullptr;
}

EditorWordsRunner SetEditorWordsRunner(EditorWordsRunner runner) {
  EditorWordsRunner previous = gRunner;
  gRunner = runner;
  return previous;
}

void EditWordName(TypeTag tag, bool readingOrder, char* buffer) {
  std::memcpy(buffer, "Edit", 4);
  for (int i = 0; i < 4; ++i) {
    // The tag 0x41424344 gives "EditABCD" in reading order and "EditDCBA" otherwise.
    int shift = readingOrder ? 24 - 8 * i : 8 * i;
    buffer[4 + i] = static_cast<char>((tag >> shift) & 0xFF);
  }
  buffer[8] = '\0';
}

int32_t RunEditorWords(const char* editWord, CObject* object) {
  return gRunner != nullptr ? gRunner(editWord, object) : 0;
}
