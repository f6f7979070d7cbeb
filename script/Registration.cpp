// Registration of external words and constants, and the interpreter's start-up.

#include "script/Registration.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "script/Compiler.h"
#include "script/IntrprtState.h"
#include "script/ScriptLanguage.h"
#include "script/TemplateScripts.h"

namespace {

// Collects native functions by word name, then starts the interpreter and turns tables of words
// and constants into script definitions. Modules bind natives and plug in registrars first;
// StartInterpreter then builds the spaces and the language and calls the registrars, which can
// hand their tables to the functions here. Signature texts are packed into bits on the way to
// IntrprtDefineProc or IntrprtDefineFunc, while constants are compiled as script text. Failures
// travel through the global error flag, and a pending error turns later registrations into no-ops.
ScriptRegistrar gRegistrars[kRegistrarSlotCount] = {};

// The map is built on the first call, so a binding made during static initialisation in another
// file still finds it constructed.
std::unordered_map<std::string, ScriptNative>& Bindings() {
  static std::unordered_map<std::string, ScriptNative> bindings;
  return bindings;
}

// The smallest settings the language itself needs: its 65 natives, room for its
// words in space 1, and room for one definition in the scratch space.
constexpr int32_t kMinNatives = kLangWordCount;
constexpr int32_t kMinSpace1Words = 2048;
constexpr int32_t kMinScratchWords = 512;
// 4194303 words, or 16777212 bytes: the most whole words whose byte count still fits in 24 bits.
constexpr int32_t kMaxWords = 0xFFFFFF / 4;

}  // namespace

// Null text counts as empty and gives 0. An unknown letter raises an error but parsing goes on, so
// the count alone doesn't show failure; callers test the error flag.
int32_t ParseArgSignature(const char* text, uint32_t& bits) {
  bits = 0;
  int32_t count = 0;
  bool pointer = false;
  for (const char* c = text ? text : ""; *c; ++c) {
    char ch = *c;
    if (ch == ' ' || ch == '\t' || ch == ',') {
      // A p must touch its type letter: "p i" raises an error and the i is then read as a plain
      // long.
      if (pointer) {
        IntrprtError(kScrErrNotFound);
        pointer = false;
      }
      continue;
    }
    if (ch == 'p' || ch == 'P') {
      pointer = true;
      continue;
    }
    int32_t type = 0;
    if (ch == 'c' || ch == 'C') type = kTypeChar;
    if (ch == 'i' || ch == 'I') type = kTypeLong;
    if (ch == 'r' || ch == 'R') type = kTypeReal;
    if (!type) {
      IntrprtError(kScrErrNotFound);
      pointer = false;
      continue;
    }
    if (pointer) type |= kTypePointer;
    pointer = false;
    if (count == 4) {
      IntrprtError(kScrErrTypeMismatch);
      break;
    }
    // count is 0 to 3 here, so the shifts are 0, 8, 16 and 24 and the four types fill the 32 bits
    // exactly.
    bits |= static_cast<uint32_t>(type) << (8 * count);
    ++count;
  }
  return count;
}

void RegisterScriptProcedure(ScriptNative fn, const char* name, const char* argumentText) {
  if (IntrprtGlobalErrorFlag()) return;
  uint32_t bits = 0;
  int32_t count = ParseArgSignature(argumentText, bits);
  if (IntrprtGlobalErrorFlag()) return;
  IntrprtDefineProc(fn, name, bits, count, 10);
}

void RegisterScriptFunction(ScriptNative fn, const char* name, const char* argumentText,
                            const char* resultText) {
  if (IntrprtGlobalErrorFlag()) return;
  uint32_t bits = 0, result = 0;
  int32_t count = ParseArgSignature(argumentText, bits);
  // The result goes through the same parser, which leaves its type in the low byte.
  ParseArgSignature(resultText, result);
  if (IntrprtGlobalErrorFlag()) return;
  IntrprtDefineFunc(fn, name, bits, count - 1, 11, static_cast<int32_t>(result));
}

// Compiles and runs a small script, so the language must already be defined; registrars run late
// enough for that.
void DefineScriptConstant(const char* name, int32_t value) {
  if (IntrprtGlobalErrorFlag() || !name) return;
  char text[256];
  // The smallest long has no literal of its own.
  int n = value == INT32_MIN
              ? std::snprintf(text, sizeof text, "long %s ;\r%s = 0 - 2147483647 - 1 ;", name, name)
              : std::snprintf(text, sizeof text, "long %s ;\r%s = %ld ;", name, name, static_cast<long>(value));
  // snprintf returns the length the full text needs, so 256 or more means it was cut off. The name
  // appears twice, and a truncated script must not run.
  if (n < 0 || n >= static_cast<int>(sizeof text)) return IntrprtError(kScrErrSyntax);
  RunScriptText(text, n);
}

void RegisterScriptWords(const ScriptWordEntry* table, int32_t count) {
  for (int32_t i = 0; table && i < count; ++i) {
    if (table[i].result)
      RegisterScriptFunction(table[i].fn, table[i].name, table[i].arguments, table[i].result);
    else
      RegisterScriptProcedure(table[i].fn, table[i].name, table[i].arguments);
  }
}

ScriptResult NotAvailableWord(ScriptCall&) {
  IntrprtError(kScrErrNotAvailable);
  return {};
}

// Names are copied into the map's keys, so the strings in the table needn't outlive the call.
void BindScriptNatives(const ScriptNativeBinding* table, int32_t count) {
  for (int32_t i = 0; table && i < count; ++i) {
    if (table[i].name == nullptr) continue;
    if (table[i].fn != nullptr)
      Bindings()[table[i].name] = table[i].fn;
    else
      Bindings().erase(table[i].name);
  }
}

void UnbindScriptNatives(const ScriptNativeBinding* table, int32_t count) {
  for (int32_t i = 0; table && i < count; ++i) {
    if (table[i].name == nullptr) continue;
    // Only the binding this table made: another module may have replaced it since.
    auto it = Bindings().find(table[i].name);
    // Null natives are never stored, so a row with a null fn removes nothing here.
    if (it != Bindings().end() && it->second == table[i].fn) Bindings().erase(it);
  }
}

ScriptNative BoundScriptNative(const char* name) {
  if (name == nullptr) return nullptr;
  // Uses find because operator[] would insert a null entry for an unknown name.
  auto it = Bindings().find(name);
  return it != Bindings().end() ? it->second : nullptr;
}

void RegisterScriptWordSlots(const ScriptWordSlot* table, int32_t count) {
  for (int32_t i = 0; table && i < count; ++i) {
    // The binding is looked up once, at registration; binding the name afterwards changes the map
    // but not the word already defined.
    ScriptNative fn = BoundScriptNative(table[i].name);
    if (fn == nullptr) fn = NotAvailableWord;
    if (table[i].result)
      RegisterScriptFunction(fn, table[i].name, table[i].arguments, table[i].result);
    else
      RegisterScriptProcedure(fn, table[i].name, table[i].arguments);
  }
}

void DefineScriptConstants(const ScriptConstantEntry* table, int32_t count) {
  for (int32_t i = 0; table && i < count; ++i) DefineScriptConstant(table[i].name, table[i].value);
}

// An out-of-range slot is ignored, and a null registrar empties its slot, which start-up then
// skips.
void SetScriptRegistrar(ScriptRegistrarSlot slot, ScriptRegistrar registrar) {
  if (slot >= 0 && slot < kRegistrarSlotCount) gRegistrars[slot] = registrar;
}

bool StartInterpreter(const IntrprtSettings& settings) {
  auto stopped = [] { return IntrprtGlobalErrorFlag() != 0; };
  IntrprtInit(settings.stackCapacity, settings.nativeCount);
  if (stopped()) return false;
  if (settings.nativeCount < kMinNatives || settings.space1Words < kMinSpace1Words ||
      settings.space1Words > kMaxWords || settings.scratchWords < kMinScratchWords ||
      settings.scratchWords > kMaxWords) {
    IntrprtError(kScrErrMemory);
    return false;
  }
  IntrprtScratchNew(settings.scratchWords);
  if (!stopped()) IntrprtSpaceNew(settings.space1Words);
  if (stopped()) return false;
  DefineScriptLanguage();
  if (stopped()) return false;
  for (ScriptRegistrar r : gRegistrars) {
    if (r) r();
    // Stops at the first registrar that leaves an error pending, before space 1 is fenced.
    if (stopped()) return false;
  }
  // The fence call names no space, so space 1 is selected again in case a registrar switched to
  // another.
  IntrprtSpaceSelect(1);
  IntrprtSpaceFence();
  // Templates compile and run their scripts through the language from now on.
  InstallTemplateScriptOps();
  return !stopped();
}
