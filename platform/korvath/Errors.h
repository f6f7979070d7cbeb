#pragma once
// Error classes of the common library. An operation that fails posts an error in
// its class and returns; callers test ErrGet, and the main loop reports what is
// still pending. Posting also sets the error word of the SharedGlobalBlock, which
// long loops test; it is cleared when no class is pending any more.

#include <cstdint>
#include <string>

#include "platform/korvath/ErrorClasses.h"

// The record of ErrSet: {severity, code, subcode, flags, text or null, 0}.
struct ErrRecord {
  int32_t severity = 0;
  int32_t code = 0;
  int32_t subcode = 0;
  int32_t flags = 0;
  const char* text = nullptr;
  int32_t reserved = 0;
};

// Start and stop: both clear every class and the reporter.
void ErrInit(int32_t mode = 1);
void ErrQuit();

// Opens a class for its owner (the script interpreter opens class 6). Answers 0, or
// non-zero for a class outside 1..31. Posting works for every class in range.
int32_t ErrNewHandler(int32_t errClass);

// Posts an error. The first error of a class stays until it is reset, unless a later
// one is more severe. A null record posts severity 2, code 0 in the class and answers
// non-zero; a class out of range posts nothing and answers non-zero. Else 0.
int32_t ErrSet(int32_t errClass, const ErrRecord* record, int32_t reserved = 0);
// Queues a report whose text is the resource string `stringId`: posted like ErrSet
// with {severity, stringId, stringId}, shown by the main loop.
int32_t ErrQSet(int32_t errClass, int32_t severity, int32_t stringId, int32_t reserved = 0);
// The pending severity of the class, 0 for none; copies the record when asked. The
// copied text stays valid until the class is reset.
int32_t ErrGet(int32_t errClass, ErrRecord* out = nullptr, int32_t reserved = 0);
// Clears the class.
void ResetErrorHandler(int32_t errClass);
// True while any class holds an error.
bool ErrAnyPending();

// Reports every pending error now through the reporter, lowest class first; a
// class whose report the reporter accepts is cleared.
void InvokeErrHandler();

// The application decides how a report is shown. The reporter answers true when it
// has dealt with the error; the default writes one line to standard error.
using ErrReporter = bool (*)(int32_t errClass, const ErrRecord& record, void* context);
void ErrSetReporter(ErrReporter reporter, void* context);

// One line that names class, severity, code and text, for logs and reports.
std::string ErrDescribe(int32_t errClass, const ErrRecord& record);
