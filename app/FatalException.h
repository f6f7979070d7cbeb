#pragma once
// The last word on an exception nobody handled: the first two are shown in a box
// with their class, code, floating-point status and addresses; the search for a
// handler always goes on.

#include <cstdint>

struct FatalExceptionInfo {
  uint32_t code;
  uintptr_t address;
  uintptr_t instruction;
  uint32_t floatStatus;  // read for the floating-point codes only
};

inline constexpr int32_t kExceptionContinueSearch = 0;
inline constexpr uint32_t kExceptionSingleStep = 0x80000004;

// The class text of an exception code ("General Exception", "Stack Overflow", ...).
const char* ExceptionClassText(uint32_t code);
// Shows the first two exceptions (a single step is not counted); null does nothing.
int32_t HandleFatalException(const FatalExceptionInfo* info);
// Forgets how many were shown (tests).
void ResetFatalExceptionCount();
