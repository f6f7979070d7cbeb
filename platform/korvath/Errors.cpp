/*
 * Keeps at most one pending error per class until it is reported or reset. Posts go through Store,
 * where the more severe record wins, and InvokeErrHandler offers the pending ones to the reporter
 * and clears those it accepts. The slots' flags, the bit mask and the shared error word describe
 * the same state and must change together.
 */
#include "platform/korvath/Errors.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/korvath/SharedGlobalBlock.h"

namespace {

// Copying a Pending leaves record.text pointing into the source's string, so the copy must be
// pointed at its own text before the source changes.
struct Pending {
  ErrRecord record;
  std::string text;  // own copy; record.text points here
  bool pending = false;
};

bool DefaultReporter(int32_t errClass, const ErrRecord& record, void*) {
  std::fprintf(stderr, "%s\n", ErrDescribe(errClass, record).c_str());
  return true;
}

struct ErrorState {
  std::array<Pending, kErrClassCount> classes;
  // One bit per pending class: readers ask ErrAnyPending object after object, and the
  // classes' records span many cache lines.
  uint64_t pendingClasses = 0;
  std::array<bool, kErrClassCount> opened{};
  ErrReporter reporter = DefaultReporter;
  void* context = nullptr;
};
static_assert(kErrClassCount <= 64, "a bit per class");

ErrorState& State() {
  static ErrorState state;
  return state;
}

bool InRange(int32_t errClass) { return errClass > 0 && errClass < kErrClassCount; }

// The error word follows the classes: set by any post, cleared with the last one.
void UpdateErrorWord() { GetRealGlobalAddr()->errorWord = ErrAnyPending() ? 1 : 0; }

void Store(int32_t errClass, const ErrRecord& record) {
  Pending& slot = State().classes[static_cast<size_t>(errClass)];
  // At equal severity the first post stays: a pending 2 survives another 2 but gives way to a 3.
  if (slot.pending && record.severity <= slot.record.severity) {
    GetRealGlobalAddr()->errorWord = 1;
    return;
  }
  slot.record = record;
  slot.text = record.text ? record.text : "";
  slot.record.text = record.text ? slot.text.c_str() : nullptr;
  slot.pending = true;
  State().pendingClasses |= uint64_t{1} << errClass;
  GetRealGlobalAddr()->errorWord = 1;
}

}  // namespace

// Starting also drops an installed reporter, so ErrSetReporter has to come after this call.
void ErrInit(int32_t) { ErrQuit(); }

void ErrQuit() {
  State() = ErrorState{};
  UpdateErrorWord();
}

int32_t ErrNewHandler(int32_t errClass) {
  if (!InRange(errClass)) return 1;
  State().opened[static_cast<size_t>(errClass)] = true;
  return 0;
}

int32_t ErrSet(int32_t errClass, const ErrRecord* record, int32_t) {
  if (!InRange(errClass)) return 1;
  if (!record) {
    // A null record still leaves an error pending, although the answer is 1.
    Store(errClass, ErrRecord{kSevError, 0, 0, 0, nullptr, 0});
    return 1;
  }
  Store(errClass, *record);
  return 0;
}

int32_t ErrQSet(int32_t errClass, int32_t severity, int32_t stringId, int32_t) {
  if (!InRange(errClass)) return 1;
  Store(errClass, ErrRecord{severity, stringId, stringId, 0, nullptr, 0});
  return 0;
}

int32_t ErrGet(int32_t errClass, ErrRecord* out, int32_t) {
  if (!InRange(errClass)) return 0;
  const Pending& slot = State().classes[static_cast<size_t>(errClass)];
  if (!slot.pending) return 0;
  // The text pointer handed out refers to the slot and ends with its reset or replacement.
  if (out) *out = slot.record;
  // A posted severity of 0 still counts as pending.
  return slot.record.severity != 0 ? slot.record.severity : 1;
}

void ResetErrorHandler(int32_t errClass) {
  if (!InRange(errClass)) return;
  Pending& slot = State().classes[static_cast<size_t>(errClass)];
  slot = Pending{};
  State().pendingClasses &= ~(uint64_t{1} << errClass);
  UpdateErrorWord();
}

bool ErrAnyPending() { return State().pendingClasses != 0; }

void InvokeErrHandler() {
  ErrorState& s = State();
  // Classes go in ascending order, so an error the reporter posts to a higher class is reported in
  // this same pass, while one in a lower class waits for the next call.
  for (int32_t c = 1; c < kErrClassCount; ++c) {
    Pending& slot = s.classes[static_cast<size_t>(c)];
    if (!slot.pending) continue;
    // Report a copy: the reporter may post or reset errors itself.
    Pending copy = slot;
    copy.record.text = copy.record.text ? copy.text.c_str() : nullptr;
    if (s.reporter && s.reporter(c, copy.record, s.context)) ResetErrorHandler(c);
  }
  UpdateErrorWord();
}

void ErrSetReporter(ErrReporter reporter, void* context) {
  State().reporter = reporter ? reporter : DefaultReporter;
  State().context = reporter ? context : nullptr;
}

std::string ErrDescribe(int32_t errClass, const ErrRecord& record) {
  char line[160];
  // Only the numbers pass through the fixed buffer; the text is appended to the string, so it is
  // not cut.
  std::snprintf(line, sizeof line, "Error class %d, severity %d, code %d/%d", errClass, record.severity, record.code,
                record.subcode);
  std::string text = line;
  if (record.text && *record.text) {
    text += ": ";
    text += record.text;
  }
  return text;
}
