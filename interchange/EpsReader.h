#pragma once
// The EPS and illustration-document reader: skips the prolog of an Encapsulated
// PostScript file (plain or with the binary header) or of an Illustrator page
// description, then reads the body token by token and runs a fixed table of the
// abbreviated operators such files use (m, l, c, v, y for paths; z, Tf, Tp, t for
// text ...). It runs no PostScript program: what is not in the table is consumed or
// ignored. Paths and text leave through the current driver table.

#include <cstdint>
#include <cstdio>

// 1 any EPS file or Illustrator 1, 2 Illustrator 88, 3 Illustrator 3.0.
int32_t EpsVariant();

// The text state, kept for the whole program.
struct EpsTextState {
  char fontName[256] = {};
  double size = 0.0;
  double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double leading = 0.0;
};
EpsTextState& EpsText();

// The ReadFile entry of the EPS builder table.
void ReadEpsFile(const char* path);
int32_t ReadEpsFileEntry(const char* path);

// Reads from the current position and answers 1 once `text` has been read (the
// position just behind it), 0 at the end of the file. Lines end at carriage returns.
// With `restOfLine` the search gives up at the first carriage return; otherwise a
// `lineLimit` above 0 gives up after that many carriage returns.
int32_t SearchLine(FILE* file, const char* text, int32_t restOfLine, int32_t lineLimit);
