#pragma once
// The buffered file the importers read character by character: one file open at a
// time, read through a buffer in a memory handle, with a put-back of what was just
// read that never touches the disk (a seek of -1 from the current position).
//
// The file handed out is the C run-time file itself. A reader may read it directly,
// as long as it does not mix that with buffered reads: right after a seek, which
// empties the buffer, the file's own position is the logical one.

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Allocates the buffer; 1, or 0 when the memory cannot be had.
int32_t ReaderBufferInit(int32_t size);
// Opens `path` for reading: the mode, after leading white space, must start with
// 'r'. Answers the file, or null. A second open replaces the remembered file.
FILE* ReaderFileOpen(const char* path, const char* mode);
// Copies size x count bytes, refilling the buffer as it runs out; stops at the end of
// the file. Answers the whole elements copied (the bytes for a size of 0 or 1); 0
// for a file other than the open one.
size_t ReaderFileRead(void* destination, size_t size, size_t count, FILE* file);
// One byte; at the end of the file a blank and 0.
int32_t ReaderFileGetChar(FILE* file, char* out);
// Back inside the buffer (origin SEEK_CUR, -position <= offset < 0) without a disk
// access; anything else empties the buffer and seeks the file.
void ReaderFileSeek(FILE* file, long offset, int origin);
// Closes the open file; -1 for any other.
int32_t ReaderFileClose(FILE* file);
void ReaderBufferFree();
