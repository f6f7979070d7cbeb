/*
 * Turns an exception record into a message box for the user. HandleFatalException takes the
 * record, gets its wording from ExceptionClassText and asks IsFloatCode whether the floating-point
 * status counts. The file-wide counter gShown limits the boxes to two until
 * ResetFatalExceptionCount clears it. The answer is the same for every record, so showing a box
 * never changes how the exception is handled.
 */
#include "app/FatalException.h"

#include <cstdio>

#include "platform/win/Win.h"

namespace {
int32_t gShown = 0;

// The floating-point codes are contiguous, so a range test does; for any other code the box prints
// the status as 0.
bool IsFloatCode(uint32_t code) { return code >= 0xC000008D && code <= 0xC0000093; }
}  // namespace

const char* ExceptionClassText(uint32_t code) {
  switch (code) {
    case 0x80000001:
    case 0x80000002:
    case 0xC0000005:
    case 0xC0000006:
    case 0xC000001D:
    case 0xC0000025:
    case 0xC0000026:
    case 0xC000008C:
    case 0xC0000096:
    case 0xC000013A:
      return "General Exception";
    case 0x80000003:
      return "Breakpoint Encountered";
    case 0xC000008D:
      return "Floating point error - denormal";
    case 0xC000008E:
      return "Floating point error - divide by zero";
    case 0xC000008F:
      return "Floating point error - inexact";
    case 0xC0000090:
      return "Floating point error - invalid operation";
    case 0xC0000091:
      return "Floating point error - overflow";
    case 0xC0000092:
      return "Floating point error - stack check";
    case 0xC0000093:
      return "Floating point error - underflow";
    case 0xC0000094:
      return "Integer divide by zero";
    case 0xC0000095:
      return "Integer overflow";
    case 0xC00000FD:
      return "Stack Overflow";
    default:
      return "Unknown Exception detected";
  }
}

int32_t HandleFatalException(const FatalExceptionInfo* info) {
  if (info == nullptr || info->code == kExceptionSingleStep) return kExceptionContinueSearch;
  // Counted before the box opens, so an exception arriving while it is up already sees the higher
  // count.
  ++gShown;
  if (gShown < 3) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "Exception: %s\nException code: %X,\tFloating point status: %lX\nException Address: %p,\t"
                  "Exception EIP: %p",
                  ExceptionClassText(info->code), static_cast<unsigned>(info->code),
                  static_cast<unsigned long>(IsFloatCode(info->code) ? info->floatStatus : 0),
                  reinterpret_cast<void*>(info->address), reinterpret_cast<void*>(info->instruction));
    MessageBox(0, text, "Zentora exception detected", MB_OK);
  }
  return kExceptionContinueSearch;
}

void ResetFatalExceptionCount() { gShown = 0; }
