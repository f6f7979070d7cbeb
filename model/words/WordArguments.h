#pragma once
// Argument helpers shared by the scene model's script words. Every bad argument (a
// pointer that leads nowhere, a short array, a number outside what the word can use)
// answers script error 11 and the helper answers false, so a word never acts on it.

#include <cstdint>

#include "script/Intrprt.h"

class CGObj;

// A pixel given as two longs (x, y), each within the window system's screen.
bool WordPixel(const ScriptCall& call, int32_t i, int16_t* pixel);
// n reals that the word will write at argument i: checked before the word acts, so
// that a bad output never follows a change.
bool WordCanWrite(const ScriptCall& call, int32_t i, int32_t n);
bool WordCanWriteLongs(const ScriptCall& call, int32_t i, int32_t n);
// n reals at argument i, each a world coordinate, that lie in the script's
// variables (an array too short for them runs into the code after it and is
// refused, where a plain read would take the code's bytes as numbers).
bool WordCoordinates(const ScriptCall& call, int32_t i, double* out, int32_t n);
// A flag or count that must lie within low..high.
bool WordLong(const ScriptCall& call, int32_t i, int32_t low, int32_t high, int32_t* out);
// Answers error 11 and false; for checks of the word's own.
bool WordRefuse();
// The object of the current model with the object number at argument i; with
// `zeroAllowed`, 0 answers true and null. A number of no object answers error 11.
bool WordObject(const ScriptCall& call, int32_t i, bool zeroAllowed, CGObj** out);

// A setting the words keep as an integer preference (nothing while the program has
// no preferences).
void WordWritePreference(const char* name, int32_t value);

// Words that only call an operation: without arguments, with a flag (any non-zero
// value is 1), answering a long, or doing nothing at all.
template <void (*Do)()>
ScriptResult PlainWord(ScriptCall&) {
  Do();
  return {};
}
template <void (*Set)(int32_t)>
ScriptResult FlagWord(ScriptCall& call) {
  Set(call.Long(0) != 0 ? 1 : 0);
  return {};
}
template <int32_t (*Get)()>
ScriptResult LongWord(ScriptCall&) {
  return ScriptLong(Get());
}
inline ScriptResult NothingWord(ScriptCall&) { return {}; }
