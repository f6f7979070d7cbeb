/*
 * Holds a pointer, not a copy, to the installed table, so that table must outlive its use; kEmpty
 * stands in for null, letting Seams() dereference unchecked.
 */
#include "app/ModuleSeams.h"

#include <string>

#include "app/StartupLog.h"

namespace {
const ModuleSeams kEmpty{};
const ModuleSeams* gSeams = &kEmpty;
}  // namespace

const ModuleSeams* SetModuleSeams(const ModuleSeams* seams) {
  const ModuleSeams* previous = gSeams == &kEmpty ? nullptr : gSeams;
  gSeams = seams != nullptr ? seams : &kEmpty;
  return previous;
}

const ModuleSeams& Seams() { return *gSeams; }

void NoteMissingModule(const char* name) { NoteStartupStep((std::string(name) + ": not built").c_str()); }
