#pragma once
// Registration of external words and constants, and the start-up of the
// interpreter. The subsystems above the script language register their words
// through registrars plugged into StartInterpreter, so this folder includes none of
// them.

#include <cstdint>

#include "script/Intrprt.h"

// Signature texts: c, i, r (either case) for char, long and real, p before one of
// them for a pointer to it; blanks and commas may separate them; at most 4. Answers
// the count; the packed signature (first argument in byte 0) goes to bits.
int32_t ParseArgSignature(const char* text, uint32_t& bits);

void RegisterScriptProcedure(ScriptNative fn, const char* name, const char* argumentText);
void RegisterScriptFunction(ScriptNative fn, const char* name, const char* argumentText,
                            const char* resultText);
// A constant is a global long initialised to the value (a script may assign it).
void DefineScriptConstant(const char* name, int32_t value);

// One row of a registrar's table: a procedure when result is null.
struct ScriptWordEntry {
  const char* name;
  ScriptNative fn;
  const char* arguments;
  const char* result;
};
struct ScriptConstantEntry {
  const char* name;
  int32_t value;
};
void RegisterScriptWords(const ScriptWordEntry* table, int32_t count);

// A registrar's ordered list of words names each word and its signature only; the
// module that owns a word binds its native by name before the interpreter starts.
// That keeps a lower subsystem's list free of higher subsystems' code, and a word
// whose module is missing still takes its slot (answering kScrErrNotAvailable when
// run), so adding a module later never moves a native index.
struct ScriptWordSlot {
  const char* name;
  const char* arguments;
  const char* result;  // null for a procedure
};
struct ScriptNativeBinding {
  const char* name;
  ScriptNative fn;
};
// Binds (or, with a null fn, unbinds) natives by word name; a later binding replaces.
void BindScriptNatives(const ScriptNativeBinding* table, int32_t count);
void UnbindScriptNatives(const ScriptNativeBinding* table, int32_t count);
// The native bound to a name, or null.
ScriptNative BoundScriptNative(const char* name);
// Registers every slot in order, each with its bound native or the not-available one.
void RegisterScriptWordSlots(const ScriptWordSlot* table, int32_t count);
// The native of unbound slots: raises kScrErrNotAvailable.
ScriptResult NotAvailableWord(ScriptCall& call);
void DefineScriptConstants(const ScriptConstantEntry* table, int32_t count);

// The registrars that StartInterpreter runs after the language, in this order. The
// native indices of their words depend on it.
enum ScriptRegistrarSlot : int32_t {
  kRegistrarUserInterface = 0,
  kRegistrarSceneModel,
  kRegistrarTools,
  kRegistrarSlotCount
};
using ScriptRegistrar = void (*)();
void SetScriptRegistrar(ScriptRegistrarSlot slot, ScriptRegistrar registrar);

// Starts the interpreter: stacks and tables, scratch space 0, space 1 with the
// language and every registrar's words, then fences space 1. The settings are
// checked first (error 7 when one cannot work). Answers true when no error is
// pending afterwards.
bool StartInterpreter(const IntrprtSettings& settings = IntrprtSettings{});
