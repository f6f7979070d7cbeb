#pragma once
// Track text: the position and orientation tracks of a document's objects written to
// a plain text file, sampled once per frame, and read back, so that motion can be
// exchanged with other animation tools or edited by hand.
//
//   Track
//   <object name>; position          (or "; orientation")
//   Uniform <start> <end>
//   <tab>x<tab>y<tab>z               one line per frame; orientation: w x y z
//   End Track
//
// The reader also takes keyed blocks (no times on the timing line; every sample line
// begins with its key time), an orientation given as one angle about Z, and a comma
// as the decimal point.

#include <cstdint>
#include <cstdio>

class CGObj;

inline constexpr int32_t kTrackTextPositionId = 0x0A09;
inline constexpr int32_t kTrackTextOrientationId = 0x0A05;

// Nothing happens without a current document; a file that cannot be opened posts
// translator error 108.
void TrackTextExport(const char* fileName);
// Rebuilds the tracks the file names. Errors (class 14): 108 the file, 109 a kind
// word, 110 an object name, 111 the timing, 113 a uniform timing that does not run
// forward (that block is skipped and reading goes on).
void TrackTextImport(const char* fileName);
// The line of the file the last import stopped at (1-based).
int32_t TrackTextImportLine();

// Depth first from start: start itself, then its children in order, each with its
// own children before its next sibling. Case-sensitive; null when none.
CGObj* FindObjectByName(const char* name, CGObj* start);
// Up to n numbers of the current line of `file`; answers how many were read.
int32_t ReadTrackNumbers(FILE* file, int32_t n, double* out);
// The next number of the current line into buffer (257 bytes): its length, or 0 when
// the line holds no further number (then nothing of the line is consumed).
int32_t ReadNumberToken(FILE* file, char* buffer);
