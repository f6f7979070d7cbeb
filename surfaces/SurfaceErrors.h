#pragma once
// Error codes of class 13 that the surface code posts, and the one poster they share.

#include <cstdint>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"

enum SurfErrCode : int32_t {
  kSurfErrAddressing = 25,     // a patch named in an addressing mode the grid lacks
  kSurfErrCornerTooNear = 26,  // a far-corner patch name before the grid's start
  kSurfErrGridLinks = 27,      // a parameter grid whose lines do not meet
  kSurfErrNegativeWeight = 29,  // a patch point with a negative weight
  kSurfErrPieceMissing = 31,   // a grid node without its piece
  kSurfErrMemory = 32,         // a record that cannot be made or grown
  kSurfErrRetessellate = 108,  // an edited surface that could not be faceted again
};

inline void PostSurfaceError(int32_t code) {
  ErrRecord record;
  record.severity = kSevError;
  record.code = code;
  record.subcode = code;
  ErrSet(kErrTools, &record);
}
