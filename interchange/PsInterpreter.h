#pragma once
// The EPS reader's PostScript scanner and interpreter state: the scanner makes one
// object per token of the reader file; the interpreter keeps an operand stack and a
// dictionary stack whose bottom is the system dictionary of built-in operators.
// The input is untrusted: the stacks, the token text and the number of characters
// a run reads are bounded, and nothing here touches any file but the input.

#include <cstdint>
#include <cstdio>
#include <string>

#include "interchange/PsObjects.h"

// Reader error codes.
enum EpsErrorCode : int32_t {
  kEpsErrOpen = 1,
  kEpsErrNumber = 2,
  kEpsErrStore = 3,
  kEpsErrIndex = 4,
  kEpsErrEmptyStack = 5,
  kEpsErrKind = 7,
  kEpsErrUndefined = 9,
  kEpsErrFontEncoding = 16,
};

// Bounds that keep a hostile file finite.
inline constexpr int32_t kPsOperandLimit = 65536;
inline constexpr int32_t kPsDictStackLimit = 64;
inline constexpr int32_t kPsTokenLimit = 1 << 16;
inline constexpr int64_t kPsCharacterLimit = int64_t{1} << 30;
inline constexpr int32_t kPsExecDepthLimit = 32;

// The reader's error word (0: none) and the last report's three lines.
void EpsError(int32_t code, const std::string& detail);
int32_t EpsErrorCodeNow();
void ClearEpsError();
const std::string& EpsErrorReport();
// The reader's trailer flag, set by a "%%Trailer" comment.
bool PsEndFlag();
void SetPsEndFlag(bool on);

// ---- Interpreter ----
void InitPsInterpreter();
void ExitPsInterpreter();
void PushPsDict(PsDict* dict);
PsDict* CurrentPsDict();
PsDict* SystemPsDict();
void PushPsOperand(PsObject* object);
PsObject* PopPsOperand();
PsObject* PopPsNumber();
PsObject* PopPsTyped(int32_t kind);
bool PopPsInt(int32_t* out);
bool PopPsReal(double* out);
void ClearPsOperands();
int32_t PsOperandCount();
PsObject* PsOperandAt(int32_t index);  // 0 is the bottom
PsObject* LookupPsText(const char* text);
PsObject* LookupPsValue(const PsObject* key);
void RegisterPsOperator(const char* name, PsRoutine routine);
// Operands above the topmost mark, or -1 without one (an empty stack included); it
// changes nothing and reports nothing.
int32_t CountToMark();
inline int32_t CountPsOperandsToMark() { return CountToMark(); }
// The operator "break": pops one operand and deletes it, whatever its kind.
void PsBreak();
inline void PsBreakOperator() { PsBreak(); }

// ---- Scanner ----
// Starts a run over `file` (a reader file): token buffer, depth 0, line 1.
bool BeginPsScanner(FILE* file);
void EndPsScanner();
// The next object, or null at the end of the file (and at a number token that is
// not a number).
PsObject* NextPsToken();
bool IsPsDelimiter(int c);
bool TokenStartsWith(const char* text);
const char* PsTokenText();
int32_t PsBraceDepth();
int32_t PsLine();
PsObject* MakePsNameToken(const char* text, int32_t noLookUp);
// The text of a number token of `kind` (3 integer, 8 real, 0 radix) as an object,
// or null for text that is no such number.
PsObject* MakePsNumber(const char* text, int32_t kind);
