/*
 * Posts scene model errors, graded by code: 13 is fatal, 12 a plain error, and 41, being outside
 * 1..40, fatal again.
 */
#include "model/ModelErrors.h"

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"

int32_t ModelErrorSeverity(int32_t code) {
  if (code < 1 || code > 40) return kSevFatal;
  switch (code) {
    case 13: case 30: case 35: case 36: case 37: return kSevFatal;
    default: return kSevError;
  }
}

void PostModelError(int32_t code) {
  ErrRecord record{ModelErrorSeverity(code), code, code, 0, nullptr, 0};
  ErrSet(kErrModel, &record);
}
