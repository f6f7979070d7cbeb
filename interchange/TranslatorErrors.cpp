/*
 * Posts a translator failure with its code doubling as the subcode, and polls whether that class
 * is pending.
 */
#include "interchange/TranslatorErrors.h"

#include "platform/korvath/Errors.h"

void TransErr(int32_t code) {
  ErrRecord record;
  record.severity = 2;
  record.code = code;
  record.subcode = code;
  ErrSet(kTranslatorErrorClass, &record, 0);
}

bool TransErrPending() { return ErrGet(kTranslatorErrorClass, nullptr, 0) != 0; }
