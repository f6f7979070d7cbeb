#pragma once
// Editing an object runs script words: "Edit" followed by four characters of the
// object's tag, then "DRef" and "PerformEditor", in code space 2. The script
// interpreter sits above this layer, so it installs the runner when it starts.

#include <cstdint>

#include "core/TypeTag.h"

class CObject;

// Looks the words up in code space 2 and, when the edit word and "PerformEditor"
// exist, runs the edit word, "DRef" and "PerformEditor" for the object; code space 1
// is current again afterwards. Answers 1 when the words ran, 0 otherwise.
using EditorWordsRunner = int32_t (*)(const char* editWord, CObject* object);
EditorWordsRunner SetEditorWordsRunner(EditorWordsRunner runner);

// The edit word of a tag into a buffer of at least 9 bytes: "Edit" and the tag's
// characters in reading order (links) or least significant byte first (named objects).
void EditWordName(TypeTag tag, bool readingOrder, char* buffer);

// Runs the editor words through the installed runner; 0 without one.
int32_t RunEditorWords(const char* editWord, CObject* object);
