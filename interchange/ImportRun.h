#pragma once
// The import run: a table is selected and a file's contents are read through it as
// drawing calls (Begin, the starting matrix, ReadFile, then End and the pop in the
// order of the file kind). The builder tables turn the calls into objects.

#include <cstdint>

#include "interchange/DriverTables.h"

// Illustration and EPS input starts at this offset, in points scaled to inches.
inline constexpr double kIllustrationOffsetX = -23.5;
inline constexpr double kIllustrationOffsetY = -22.0;

// Selects the builder table of `kind` (one of the four builders) and runs the
// calling order for `fileName`. Answers 0 for a kind that is no builder or a
// table not filled yet, else 1;
// what went wrong stays pending in the error classes.
int32_t RunImport(DriverKind kind, const char* fileName);
