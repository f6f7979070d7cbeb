#pragma once
// The script interpreter core: one process-wide interpreter with five stacks, the
// code spaces, the table of native functions, the word layout and its executors,
// the threaded inner loop and script errors (error class 6).
//
// Two decisions hold for the whole language:
// - Script memory. A value cell is 8 bytes. Every pointer a script sees is a 32-bit
//   address in one bounded script address space: with bit 31 clear, bits 23 to 30
//   name a code space (1 to 252) and the low 23 bits a byte offset in its words
//   (global variables, arrays and string texts live there); with bit 31 set, the top
//   byte names the value stack (kRegionStack: parameters and locals) or a block the
//   program exposes on purpose (kRegionBlocks and up), the low 24 bits the offset.
//   Address 0 and every address outside what its region holds lead nowhere: a
//   fetch, store or native access through them is script error 11. A store into a
//   code space must land in the data of a variable, array or string text, so no
//   script rewrites code (its own, or the language's in space 1). So
//   `longptr + 3` still moves 12 bytes, and a script reaches only what it was given.
// - Natives. A native word is bound from a table (name, signature, function); its
//   function receives the popped arguments as typed cells (ScriptCall), never as C
//   varargs, and answers a ScriptResult that the executor pushes with the word's
//   result type. Pointer arguments are read and written through ScriptCall, which
//   checks them against the address space.
//
// Code addresses keep their form: code-space index in the top 8 bits, the word
// offset (in 32-bit words) below. Code read from a space is never trusted: every
// fetch, header and native index is checked, so damaged code ends in a script
// error, not in a crash.

#include <cstdint>

#include "platform/korvath/Memory.h"

// Type codes of values, the type stack, signatures and data descriptors.
enum ScriptType : int32_t {
  kTypeNone = 0,
  kTypeChar = 1,
  kTypeLong = 2,
  kTypeReal = 4,
  kTypePointer = 16,  // a pointer whose element type is not tracked (compile time)
  kTypeCharPtr = 17,
  kTypeLongPtr = 18,
  kTypeRealPtr = 20,
  kTypeAny = 119,       // signature byte: any type
  kSigTwoAny = 30583,   // signature: two arguments of any type
};

// Word kinds (header field kind).
enum ScriptWordKind : int32_t {
  kWordNativeProc = 1,
  kWordNativeFunc = 2,
  kWordCompiledProc = 3,
  kWordCompiledFunc = 4,
  kWordStackWord = 5,
  kWordStackFunc = 6,
};

// Header flags.
inline constexpr int32_t kWordImmediate = 1;
inline constexpr int32_t kWordControl = 2;

// Word header fields, in 32-bit words from the header; the name follows.
enum ScriptHeaderField : int32_t {
  kHdrLength = 0,
  kHdrHeaderLength = 1,
  kHdrReserved = 2,
  kHdrKind = 3,
  kHdrClass = 4,
  kHdrResult = 5,
  kHdrSignature = 6,
  kHdrArgCount = 7,
  kHdrFlags = 8,
  kHdrName = 9,
};

// Special code words.
inline constexpr uint32_t kCodeLiteral = 0xFD000001u;   // 0xFDTT0001, then a raw operand
inline constexpr uint32_t kCodeDataLiteral = 0xFF000001u;
inline constexpr uint32_t kCodeBottom = 0xFF000002u;
inline constexpr uint32_t kCodeEnd = 0xFF000005u;
inline constexpr int32_t kLastSpace = 252;  // spaces 253..255 would collide with markers

// Script error codes (class kErrScript).
enum ScriptErrCode : int32_t {
  kScrErrNotFound = 1,
  kScrErrLeftOpen = 2,
  kScrErrTypeFull = 3,
  kScrErrTypeEmpty = 4,
  kScrErrStackFull = 5,
  kScrErrStackEmpty = 6,
  kScrErrMemory = 7,
  kScrErrUnmatched = 8,
  kScrErrOpenerOpen = 9,
  kScrErrSpaceFull = 10,
  kScrErrTypeMismatch = 11,
  kScrErrSyntax = 12,
  kScrErrDuplicate = 13,
  kScrErrOutsideBody = 14,
  kScrErrNativeFull = 15,
  kScrErrBadKind = 16,
  kScrErrInCondition = 17,
  kScrErrInterrupted = 18,  // the running script was stopped (Escape, a signal, its time budget)
  kScrErrNotAvailable = 19,  // a registered word whose module this program does not have
};

// Regions of the script address space (see above).
inline constexpr uint32_t kRegionStack = 0x80;
inline constexpr uint32_t kRegionBlocks = 0x81;  // exposed blocks: 0x81 .. 0xFF
inline constexpr int32_t kExposedBlockCount = 0x100 - 0x81;
inline constexpr uint32_t kSpaceDataBytes = 1u << 23;  // the data reach of one code space

// Type arithmetic.
inline int32_t IntrprtPtrType(int32_t t) { return t | (((t & 0x30) | 8) << 1); }
inline int32_t IntrprtPointeeType(int32_t t) { return t ^ ((t ^ (t >> 1)) & 0x70); }
inline int32_t IntrprtTypeSize(int32_t t) { return t == kTypeChar ? 1 : (t == kTypeReal ? 8 : 4); }
inline bool IntrprtIsPointer(int32_t t) { return (t & 0x70) != 0; }

// ---- Natives -------------------------------------------------------------------

// One argument as the executor popped it.
struct ScriptArg {
  int32_t type = 0;
  int32_t l = 0;    // char (sign-extended), long or script address
  double r = 0.0;   // real
};

// What a native answers: a long (or char, or script address) or a real, pushed with
// the word's result type; ignored for procedures.
struct ScriptResult {
  int32_t l = 0;
  double r = 0.0;
};
inline ScriptResult ScriptLong(int32_t v) { return ScriptResult{v, 0.0}; }
inline ScriptResult ScriptReal(double v) { return ScriptResult{0, v}; }

// The arguments of one native call, first argument first. Pointer arguments are
// reached only through the checked accessors: out of bounds raises script error 11
// and answers false or null.
class ScriptCall {
 public:
  int32_t Count() const { return count; }
  int32_t Type(int32_t i) const { return args[i].type; }
  int32_t Long(int32_t i) const { return args[i].l; }
  double Real(int32_t i) const { return args[i].r; }
  uint32_t Address(int32_t i) const { return static_cast<uint32_t>(args[i].l); }

  bool GetReals(int32_t i, double* out, int32_t n) const;
  bool SetReals(int32_t i, const double* in, int32_t n) const;
  bool GetLongs(int32_t i, int32_t* out, int32_t n) const;
  bool SetLongs(int32_t i, const int32_t* in, int32_t n) const;
  // Host bytes of n chars at pointer argument i.
  char* Chars(int32_t i, int32_t n) const;
  // A NUL-terminated text at pointer argument i (the NUL inside what was given).
  const char* Text(int32_t i) const;

  // Numbers that a word turns into coordinates, sizes or narrower integers are
  // checked here, the same way for every word: a value outside the range, or one
  // that is not a number, raises script error 11 and the accessor answers false.
  bool LongIn(int32_t i, int32_t low, int32_t high, int32_t* out) const;
  bool RealIn(int32_t i, double low, double high, double* out) const;
  // n reals at pointer argument i, each a world coordinate.
  bool GetCoordinates(int32_t i, double* out, int32_t n) const;
  // Four longs at pointer argument i (left, top, right, bottom), each a pixel
  // coordinate; with `sized`, no side may be negative (right >= left, bottom >= top).
  bool GetPixelRect(int32_t i, int32_t* rect, bool sized) const;

  int32_t count = 0;
  ScriptArg args[4];
};

using ScriptNative = ScriptResult (*)(ScriptCall& call);

// The reach of numbers that words take as world coordinates (either sign) and as
// pixel coordinates (the window system's 16-bit screen).
inline constexpr double kScriptCoordinateLimit = 1.0e9;
inline constexpr int32_t kScriptPixelLimit = 32767;

// ---- Settings, set-up and memory ----------------------------------------------

// Capacities, checked at start-up. The defaults are the language's own.
struct IntrprtSettings {
  int32_t stackCapacity = 1000;
  int32_t nativeCount = 1000;
  int32_t scratchWords = 2000;
  int32_t space1Words = 17048;
};

// Sets up the interpreter (releasing any previous one). Error 7 on failure.
void IntrprtInit(int32_t capacity, int32_t nativeCount);
void IntrprtRelease();
bool IntrprtIsRunning();

void IntrprtScratchNew(int32_t words);
int32_t IntrprtSpaceNew(int32_t words);
void IntrprtSpaceFree(int32_t index);
int32_t IntrprtSpaceSelect(int32_t index);
int32_t IntrprtCurrentSpace();
void IntrprtSpaceFence();
void IntrprtSpaceForget();
void IntrprtScratchReset();
int32_t IntrprtHere();
void IntrprtSetHere(int32_t offset);
int32_t IntrprtSpaceStart();
int32_t IntrprtSpaceLimit(int32_t index);
int32_t IntrprtSpaceFenceOf(int32_t index);
int32_t IntrprtSpaceHereOf(int32_t index);
// A checked pointer to a code word (null when the address leads nowhere).
uint32_t* IntrprtCodePtr(uint32_t address);
uint32_t* IntrprtSpacePtr(int32_t offset);  // in the current space
void IntrprtPatchAdd(uint32_t* word, int32_t n);

// ---- Stacks ----------------------------------------------------------------------

void IntrprtPush(uint64_t raw, int32_t type);
void IntrprtPushLong(int32_t value, int32_t type = kTypeLong);
void IntrprtPushReal(double value);
void IntrprtTypePush(int32_t type);
int32_t IntrprtTypePop();
int32_t IntrprtTypePeek(int32_t depth);
int32_t IntrprtTypeDepth();
int32_t IntrprtValueDepth();
void IntrprtSetValueDepth(int32_t depth);
// Reads a cell at a depth below the top (0 = top).
int32_t IntrprtCellLong(int32_t depth);
double IntrprtCellReal(int32_t depth);
int32_t IntrprtCellChar(int32_t depth);
void IntrprtRetPush(uint32_t v);
uint32_t IntrprtRetPop();
uint32_t IntrprtRetTop();
int32_t IntrprtRetDepth();
void IntrprtFramePush(int32_t v);
int32_t IntrprtFramePop();
int32_t IntrprtFrameTop();
void IntrprtCtlPush(uint32_t v);
uint32_t IntrprtCtlPop();
int32_t IntrprtCtlDepth();
void IntrprtConvertCell(int32_t depth, int32_t from, int32_t to);
int32_t IntrprtUnifyOperands(int32_t& topType, int32_t& deeperType);

// ---- Emitters and definers ------------------------------------------------------

void IntrprtCompileWord(uint32_t word);
void IntrprtCompileReal(const double& value);
void IntrprtCompileLiteral(uint32_t value);
void IntrprtCompileData(uint32_t value, int32_t type);
void IntrprtCompileDataHeader(int32_t count, int32_t type);

void IntrprtDefineWord(const char* name, uint32_t signature, int32_t argCount, int32_t kind,
                       int32_t resultType);
void IntrprtDefineProc(ScriptNative fn, const char* name, uint32_t signature, int32_t argCount,
                       int32_t tokenClass);
void IntrprtDefineStackWord(ScriptNative fn, const char* name, uint32_t signature,
                            int32_t argCount, int32_t tokenClass);
void IntrprtDefineFunc(ScriptNative fn, const char* name, uint32_t signature, int32_t argCount,
                       int32_t tokenClass, int32_t resultType);
void IntrprtDefineStackFunc(ScriptNative fn, const char* name, uint32_t signature,
                            int32_t argCount, int32_t tokenClass, int32_t resultType);
void Immediate();
void IntrprtMarkControlWord();
uint32_t IntrprtCurrentDefinition();
void IntrprtSetCurrentDefinition(uint32_t address);
// Header readers (0 when the address leads nowhere) and writers of the current
// definition.
int32_t IntrprtWordClass(uint32_t address);
int32_t IntrprtWordResult(uint32_t address);
int32_t IntrprtWordArgCount(uint32_t address);
int32_t IntrprtWordKind(uint32_t address);
int32_t IntrprtWordFlags(uint32_t address);
uint32_t IntrprtWordSignature(uint32_t address);
int32_t IntrprtWordHeaderLength(uint32_t address);
const char* IntrprtWordName(uint32_t address);
void IntrprtSetWordField(uint32_t address, int32_t field, int32_t value);
int32_t IntrprtNativeCount();

// ---- Dictionary ----------------------------------------------------------------

uint32_t IntrprtFindToken();
uint32_t IntrprtFindWord(const char* name);
void IntrprtHideWord(const char* name);
char* IntrprtTokenBuffer();  // 256 characters

// ---- Running ---------------------------------------------------------------------

void IntrprtRunWord(uint32_t address);
void IntrprtExecWord(uint32_t address);
uint32_t IntrprtCurrentWord();
void IntrprtSetCurrentWord(uint32_t address);

// ---- Stopping a running script -----------------------------------------------------
// A script that does not end by itself (an endless loop, a recursion that doubles at
// every level) is stopped at its next backward branch or word call: it ends in script
// error kScrErrInterrupted and the interpreter stays usable. The loop tests one flag
// there; what sets it (a request, the time budget, the program's Escape check) is
// looked at only when it is set. None of these settings go with IntrprtRelease.

// Stops the running script. Safe from a signal handler and from another thread. A
// request made while no script runs is kept and stops the next one at its first
// check; IntrprtClearInterrupt drops it.
void IntrprtRequestInterrupt();
void IntrprtClearInterrupt();
// A script run (the outermost IntrprtRunWord) may last at most this long; 0 (the
// default) for no limit. The clock is looked at about every tenth of the budget.
void IntrprtSetTimeBudget(int32_t milliseconds);
int32_t IntrprtTimeBudget();
// The program's Escape check: called on the interpreter's thread about every
// intervalMs while a script runs; answering true stops the script. It must not run
// scripts itself. A null poll or an interval below 1 removes it.
using ScriptInterruptPoll = bool (*)(void* context);
void IntrprtSetInterruptPoll(ScriptInterruptPoll poll, void* context, int32_t intervalMs);
// For headless runs: the signal (SIGINT, SIGTERM...) stops the running script
// instead of the program. False when the handler cannot be installed.
bool IntrprtStopOnSignal(int signal);

// ---- Errors ----------------------------------------------------------------------

void IntrprtError(int32_t code);
// True while a class-6 error is pending.
bool IntrprtErrorPending();
// The pending script error's code, 0 for none.
int32_t IntrprtErrorCode();
// The message buffer of the last error (up to three NUL-separated strings while
// compiling; see IntrprtError).
const char* IntrprtMessage();
// Clears a pending script error (the application loop does this after reporting).
void IntrprtClearError();
// The error word of the shared block: a pending error of any class stops compiling.
int32_t IntrprtGlobalErrorFlag();

// ---- The script address space ---------------------------------------------------

// Host bytes behind [address, address + bytes), or null when any of it lies outside
// what the address's region holds.
uint8_t* IntrprtAddressToHost(uint32_t address, uint32_t bytes);
// The same for a store: in a code space only the data of variables, arrays and
// string texts may be written, never the words' headers and code.
uint8_t* IntrprtAddressToHostForWrite(uint32_t address, uint32_t bytes);
// Marks words of a space as data that scripts may write (the declarations do this
// for what they reserve; a space read back from a stream must do it again).
void IntrprtMarkData(int32_t space, int32_t fromWord, int32_t words);
// The bytes reachable from an address up to the end of its region (0 for none).
uint32_t IntrprtAddressRoom(uint32_t address);
// The run of a code space's bytes around a data address that loads (or, with
// `write`, stores) reach as the space stands now: its first address, its host
// bytes and their count. False when the address is not in a code space's data.
bool IntrprtSpaceRun(uint32_t address, bool write, uint32_t& first, uint8_t*& host, uint32_t& bytes);
// Address of value-stack cell n (from 1).
uint32_t IntrprtCellAddress(int32_t cell);
// Address of the data at a word offset of a space.
uint32_t IntrprtSpaceDataAddress(int32_t space, int32_t wordOffset);
// Exposes a block of the program to scripts; answers its address, 0 when the table
// is full. The block stays the caller's; withdraw it before it goes.
uint32_t IntrprtExposeBlock(void* base, uint32_t bytes);
void IntrprtWithdrawBlock(uint32_t address);

// Where "Print" sends its text (default: standard error).
using ScriptPrintSink = void (*)(const char* text, void* context);
void IntrprtSetPrintSink(ScriptPrintSink sink, void* context);
void IntrprtPrintText(const char* text);
