#pragma once
// The interpreter's state, shared by the files of the script folder only.

#include <atomic>
#include <cstdint>
#include <cstring>

#include "script/Intrprt.h"

struct IntrprtSpace {
  MemHandle handle = 0;
  uint32_t* words = nullptr;  // locked for the space's life, so it never moves
  uint8_t* data = nullptr;    // one flag per word: 1 where scripts may store
  int32_t flags = 0;          // bit 0: owned (freed by the interpreter); 0x100: calls into space 2 to settle
  int32_t fence = 0;
  int32_t start = 0;
  int32_t here = 0;
  int32_t limit = 0;
};

struct IntrprtExposed {
  uint8_t* base = nullptr;
  uint32_t bytes = 0;
};

using IntrprtExecutor = void (*)(uint32_t word);

struct IntrprtState {
  bool running = false;
  int32_t capacity = 0;

  // One block for the stacks; entries are numbered from 1.
  void* block = nullptr;
  int32_t* types = nullptr;
  uint64_t* values = nullptr;
  uint32_t* rets = nullptr;
  int32_t* frames = nullptr;
  uint32_t* ctls = nullptr;
  int32_t typeDepth = 0, valueDepth = 0, retDepth = 0, frameDepth = 0, ctlDepth = 0;

  ScriptNative* natives = nullptr;
  int32_t nativeCapacity = 0;
  int32_t nativeCount = 0;

  char* token = nullptr;    // 256
  char* message = nullptr;  // 256

  // Code-space table.
  IntrprtSpace* spaces = nullptr;  // 256 entries
  uint32_t currentDefinition = 0;
  int32_t lastSpace = 0;
  int32_t currentSpace = 0;
  int32_t compileState = 0;

  IntrprtExecutor executors[8] = {};
  uint32_t ip = 0;
  uint32_t currentWord = 0;

  // Compiler state.
  const char* source = nullptr;
  int32_t sourceLength = 0;
  int32_t position = 0;
  int32_t line = 1;
  int32_t previousClass = 0;
  bool inCondition = false;
  bool conditionClosed = false;
  bool tokenTooLong = false;
  bool inComment = false;  // long tokens are let pass inside comments
  int32_t localCount = 0;
  bool checkOnEntry = false;

  bool elseFlag = false;
  uint32_t lang[65] = {};  // the built-in words by their place in the language
  // Space-1 word offset -> place in the language + 1, for the loop's own handling of
  // the language's run-time words; used below space 1's fence only.
  uint8_t* langIndex = nullptr;
  uint32_t langIndexSize = 0;
  uint32_t langLimit = 0;  // offsets below it are looked up in langIndex
  bool errPending = false;  // mirror of "class 6 pending", refreshed at each entry
  bool plainOnly = false;   // the loop's quick paths off: every word goes the general way

  IntrprtExposed exposed[kExposedBlockCount];
  ScriptPrintSink printSink = nullptr;
  void* printContext = nullptr;
};

extern IntrprtState gIntrprt;
inline IntrprtState& Intrp() { return gIntrprt; }

// ---- Stopping a running script (IntrprtInterrupt.cpp) ------------------------------
// Non-zero when the running script must look up from its work: a stop request or a
// tick of the watch that keeps the time budget and the program's Escape check. The
// loop tests it at backward branches and calls, and nowhere else.
extern std::atomic<uint32_t> gIntrprtAttention;
inline bool IntrprtAttention() { return gIntrprtAttention.load(std::memory_order_relaxed) != 0; }
// What the flag means, on the interpreter's thread: true when the script must stop.
// The flag is cleared either way.
bool IntrprtTakeAttention();

// Nesting of IntrprtRunWord: the outermost run starts the budget's clock.
extern int32_t gIntrprtRunDepth;
extern bool gIntrprtWatching;  // a budget or an Escape check is set
extern std::atomic<bool> gIntrprtRunning;  // what the watch sees
void IntrprtOutermostRunStarts();
struct IntrprtRunScope {
  IntrprtRunScope() {
    if (gIntrprtRunDepth++ == 0 && gIntrprtWatching) IntrprtOutermostRunStarts();
  }
  ~IntrprtRunScope() {
    if (--gIntrprtRunDepth == 0) gIntrprtRunning.store(false, std::memory_order_relaxed);
  }
  IntrprtRunScope(const IntrprtRunScope&) = delete;
  IntrprtRunScope& operator=(const IntrprtRunScope&) = delete;
};

// Value cells, read and written by their first bytes.
inline int32_t CellLong(uint64_t raw) {
  int32_t v;
  std::memcpy(&v, &raw, 4);
  return v;
}
inline double CellReal(uint64_t raw) {
  double v;
  std::memcpy(&v, &raw, 8);
  return v;
}
inline int32_t CellChar(uint64_t raw) {
  int8_t v;
  std::memcpy(&v, &raw, 1);
  return v;
}
inline void SetCellLong(uint64_t& raw, int32_t v) { std::memcpy(&raw, &v, 4); }
inline void SetCellReal(uint64_t& raw, double v) { std::memcpy(&raw, &v, 8); }
inline void SetCellChar(uint64_t& raw, int32_t v) {
  int8_t c = static_cast<int8_t>(v);
  std::memcpy(&raw, &c, 1);
}

// A real truncated toward zero into 32 bits; out of range and NaN give the
// integer-indefinite value, as the processor's conversion does.
inline int32_t RealToLong(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A cell from one number type to another, as the operators and "=" convert it
// (read with the width it was written with).
inline void ConvertCellType(uint64_t& cell, int32_t from, int32_t to) {
  if (from == to) return;
  int32_t v;
  if (from == kTypeReal) {
    double r;
    std::memcpy(&r, &cell, 8);
    v = RealToLong(r);
  } else if (from == kTypeChar) {
    int8_t c;
    std::memcpy(&c, &cell, 1);
    v = c;
  } else {
    std::memcpy(&v, &cell, 4);
  }
  if (to == kTypeReal)
    SetCellReal(cell, static_cast<double>(v));
  else if (to == kTypeChar)
    SetCellChar(cell, v);
  else
    SetCellLong(cell, v);
}

// Copies 1, 4 or 8 bytes with fixed-size moves (a variable-size copy is far
// slower for these sizes).
inline void CopySmall(void* to, const void* from, uint32_t size) {
  if (size == 8)
    std::memcpy(to, from, 8);
  else if (size == 4)
    std::memcpy(to, from, 4);
  else
    std::memcpy(to, from, 1);
}

// IntrprtAddressToHost(ForWrite) for an address of a code space (globals and their
// arrays), inline: the same checks.
inline uint8_t* SpaceHostFast(const IntrprtState& s, uint32_t address, uint32_t bytes, bool write) {
  const uint32_t space = address >> 23;
  if (space - 1u >= static_cast<uint32_t>(kLastSpace) || !s.spaces) return nullptr;
  const IntrprtSpace& sp = s.spaces[space];
  const uint32_t off = address & (kSpaceDataBytes - 1);
  const uint32_t n = bytes ? bytes : 1;
  if (!sp.words || uint64_t{off} + n > static_cast<uint64_t>(sp.here) * 4) return nullptr;
  if (write)
    for (uint32_t w = off / 4; w <= (off + n - 1) / 4; ++w)
      if (!sp.data[w]) return nullptr;
  return reinterpret_cast<uint8_t*>(sp.words) + off;
}

// IntrprtAddressToHost with the value stack, where locals live, and the code spaces,
// where globals live, handled inline.
inline uint8_t* AddressToHostFast(uint32_t address, uint32_t bytes) {
  IntrprtState& s = Intrp();
  if ((address >> 24) == kRegionStack) {
    uint64_t off = address & 0xFFFFFFu;
    if (off < 8 || off + bytes > (static_cast<uint64_t>(s.capacity) + 1) * 8) return nullptr;
    return reinterpret_cast<uint8_t*>(s.values) + off;
  }
  if (!(address & 0x80000000u)) return SpaceHostFast(s, address, bytes, false);
  return IntrprtAddressToHost(address, bytes);
}
inline uint8_t* AddressToHostForWriteFast(uint32_t address, uint32_t bytes) {
  if ((address >> 24) == kRegionStack) return AddressToHostFast(address, bytes);
  if (!(address & 0x80000000u)) return SpaceHostFast(Intrp(), address, bytes, true);
  return IntrprtAddressToHostForWrite(address, bytes);
}

// Fast stack access for the words of this folder. The checks are those of the
// public functions; only the calls are saved.
inline int32_t PeekType(int32_t depth) {
  IntrprtState& s = Intrp();
  int32_t i = s.typeDepth + depth;
  return (i >= 1 && i <= s.capacity) ? s.types[i] : 0;
}
inline bool PushType(int32_t type) {
  IntrprtState& s = Intrp();
  if (s.typeDepth >= s.capacity) {
    IntrprtError(kScrErrTypeFull);
    return false;
  }
  s.types[++s.typeDepth] = type;
  return true;
}
// Pushes a long-sized value (long, pointer) with its type.
inline void PushLongTyped(int32_t value, int32_t type) {
  IntrprtState& s = Intrp();
  if (s.valueDepth >= s.capacity) return IntrprtError(kScrErrStackFull);
  if (s.typeDepth >= s.capacity) return IntrprtError(kScrErrTypeFull);
  s.types[++s.typeDepth] = type;
  uint64_t raw = 0;
  SetCellLong(raw, value);
  s.values[++s.valueDepth] = raw;
}
// The n code words after the call word at position p, or null when they run past
// the defined part of its space.
inline const uint32_t* CodeAfter(uint32_t p, uint32_t n) {
  IntrprtState& s = Intrp();
  uint32_t space = p >> 24;
  if (space > static_cast<uint32_t>(kLastSpace) || !s.spaces) return nullptr;
  const IntrprtSpace& sp = s.spaces[space];
  uint32_t off = p & 0xFFFFFFu;
  if (!sp.words || off + n >= static_cast<uint32_t>(sp.here)) return nullptr;
  return sp.words + off + 1;
}

// For a word with an inline operand: pops the position of its call and answers the
// raw operand two words further (error 16, the position kept, when it runs past the
// space's code).
inline bool IntrprtReadOperand(uint32_t& position, uint32_t& operand) {
  IntrprtState& s = Intrp();
  if (s.retDepth <= 0) {
    IntrprtError(kScrErrStackEmpty);
    return false;
  }
  position = s.rets[s.retDepth];
  const uint32_t* w = CodeAfter(position, 2);
  if (!w) {
    IntrprtError(kScrErrBadKind);
    return false;
  }
  --s.retDepth;
  operand = w[1];
  return true;
}

// Sentinel saved position: "return" ends the running compiled word.
inline constexpr uint32_t kRetEndWord = 0xFF0000FFu;
