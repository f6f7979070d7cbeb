#pragma once
// The resource library: the program's strings, error texts, named typed resources and
// bitmaps, kept as readable files in a folder (data/tavo by default) and loaded by id:
//
//   strings.txt    "id<TAB>text" per line; escapes \t \n \\ and \s (a blank, for
//                  blanks at either end); '#' starts a comment line
//   errors.txt     "class<TAB>code<TAB>text"; code 0 is the class's general text
//   resources.txt  "type<TAB>name<TAB>file": a named typed resource ("PTRN" "turnui"
//                  ui/turnkey.ui); the file's bytes are the resource, or for a file
//                  ending in ".hex" the bytes its hexadecimal text spells
//   bitmaps.txt    "id<TAB>file": a picture by id, a BMP file or a PPM (text P3 or
//                  binary P6) image
//
// File names inside the folder are found without regard to case. Opening the library
// installs it as the source of UtlLoadString (Text.h).

#include <cstdint>
#include <string>

#include "platform/korvath/Memory.h"

// Opens the library on a folder (null: "tavo" in the data folder), reading its
// tables. Answers 0, or non-zero when the folder or its string table is missing (the
// library is then empty, and UtlLoadString answers 0 for every id).
int32_t TavoOpen(const char* folder = nullptr);
// Forgets the tables and uninstalls the string source.
void TavoClose();
bool TavoIsOpen();
// The folder the library was opened on ("/" ended).
std::string TavoFolder();

// String `id` into (buffer, size), cut to size-1 bytes; answers the length copied, 0
// and "" when there is no such string.
int32_t TavoLoadString(int32_t id, char* buffer, int32_t size);
// The whole string, "" when missing; TavoHasString tells the two apart.
std::string TavoString(int32_t id);
bool TavoHasString(int32_t id);
int32_t TavoStringCount();

// The text for an error of a class and code: the code's own text, else the class's
// general text, else "". Answers the length copied.
int32_t TavoLoadErrorText(int32_t errClass, int32_t code, char* buffer, int32_t size);

// A named typed resource: a new handle with its bytes (the caller owns it), or 0 when
// there is none (nothing is posted: callers test for optional resources).
MemHandle TavoLoadResource(const char* type, const char* name);
bool TavoHasResource(const char* type, const char* name);

// Bitmap `id` as a packed device-independent bitmap: a 40-byte header (width, height,
// 1 plane, 24 bits, rows bottom-up, each row padded to 4 bytes) and the pixels, blue
// green red. A new handle the caller owns, or 0 when there is no such bitmap or its
// file cannot be read.
MemHandle TavoLoadBitmap(int32_t id);
