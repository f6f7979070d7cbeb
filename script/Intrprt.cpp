// The interpreter core: memory, stacks, code spaces, definitions, lookup, the
// executors, the threaded loop, errors and the script address space.

#include "script/Intrprt.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "core/GlobVars.h"
#include "script/IntrprtForms.h"
#include "script/ScriptSpaceRecord.h"
#include "script/IntrprtState.h"
#include "script/ScriptLanguage.h"

IntrprtState gIntrprt;

static void RenewLangLimit();

namespace {

constexpr int32_t kBufferSize = 256;
constexpr int32_t kSpaceCount = 256;
constexpr int32_t kMaxSpaceWords = static_cast<int32_t>(kSpaceDataBytes / 4);  // data offsets stay in 23 bits
constexpr int32_t kMaxCapacity = 1000000;
constexpr int32_t kMaxNatives = 1000000;
constexpr int32_t kMinHeaderLength = 10;

void BadKind(uint32_t) { IntrprtError(kScrErrBadKind); }

void FreeSpaceMemory(IntrprtSpace& sp) {
  if (sp.handle && (sp.flags & 1)) {
    MemHandleUnlock(sp.handle);
    MemHandleRelease(sp.handle);
  }
  if (sp.data) MemReleasePtr(sp.data);
  sp = IntrprtSpace{};
}

// The space a code address names, or null when it does not exist.
inline IntrprtSpace* SpaceOf(uint32_t address) {
  IntrprtState& s = Intrp();
  uint32_t index = address >> 24;
  if (!s.spaces || index > static_cast<uint32_t>(kLastSpace)) return nullptr;
  IntrprtSpace* sp = &s.spaces[index];
  return sp->words ? sp : nullptr;
}

// The header of the word at an address, checked against its space: null when the
// address does not lead to something shaped like a word.
inline const uint32_t* HeaderAt(uint32_t address) {
  IntrprtSpace* sp = SpaceOf(address);
  if (!sp) return nullptr;
  uint32_t off = address & 0xFFFFFFu;
  if (off + kMinHeaderLength > static_cast<uint32_t>(sp->here)) return nullptr;
  const uint32_t* h = sp->words + off;
  uint64_t hlen = h[kHdrHeaderLength];
  if (hlen < static_cast<uint64_t>(kMinHeaderLength) || off + hlen > static_cast<uint64_t>(sp->here)) return nullptr;
  return h;
}

// Copies and checks a name for a definition or a lookup.
void CopyToken(const char* name, int32_t max) {
  char* t = Intrp().token;
  int32_t n = 0;
  if (name)
    while (n < max && name[n]) {
      t[n] = name[n];
      ++n;
    }
  t[n] = 0;
}

bool NameMatches(const uint32_t* h, const char* token) {
  const char* name = reinterpret_cast<const char*>(h + kHdrName);
  int32_t room = static_cast<int32_t>((h[kHdrHeaderLength] - kHdrName) * 4);
  for (int32_t i = 0; i < room; ++i) {
    if (name[i] != token[i]) return false;
    if (!token[i]) return true;
  }
  return false;
}

uint32_t SearchSpace(int32_t index, const char* token) {
  IntrprtState& s = Intrp();
  IntrprtSpace& sp = s.spaces[index];
  if (!sp.words) return 0;
  int32_t off = sp.start;
  while (off >= 0 && off + kMinHeaderLength <= sp.here) {
    const uint32_t* h = sp.words + off;
    uint64_t len = h[kHdrLength];
    uint64_t hlen = h[kHdrHeaderLength];
    if (len < hlen || hlen < static_cast<uint64_t>(kMinHeaderLength) ||
        static_cast<uint64_t>(off) + len > static_cast<uint64_t>(sp.here))
      break;  // damaged: search no further
    if (NameMatches(h, token)) return (static_cast<uint32_t>(index) << 24) | static_cast<uint32_t>(off);
    off += static_cast<int32_t>(len);
  }
  return 0;
}

// The arguments of stack words, which take theirs from the stacks themselves.
ScriptCall gNoArguments;

// Pops the argument types of a word against its signature; false on an error.
inline bool PopCheckTypes(uint32_t sig, bool exact, ScriptCall* call) {
  IntrprtState& s = Intrp();
  if (!call && (sig == kTypeAny || sig == kSigTwoAny)) {
    // The operators' signatures: one or two operands of any type.
    int32_t n = sig == kTypeAny ? 1 : 2;
    if (s.typeDepth < n) {
      IntrprtError(kScrErrTypeEmpty);
      return false;
    }
    for (int32_t i = 0; i < n; ++i)
      if (s.types[s.typeDepth--] & ~kTypeAny) {
        IntrprtError(kScrErrTypeMismatch);
        return false;
      }
    return true;
  }
  for (int b = 3; b >= 0; --b) {
    int32_t m = static_cast<int32_t>((sig >> (8 * b)) & 0xFF);
    if (!m) continue;
    if (s.typeDepth <= 0) {
      IntrprtError(kScrErrTypeEmpty);
      return false;
    }
    int32_t t = s.types[s.typeDepth--];
    if (exact ? (t != m) : ((t & ~m) != 0)) {
      IntrprtError(kScrErrTypeMismatch);
      return false;
    }
    if (call) {
      if (s.valueDepth <= 0) {
        IntrprtError(kScrErrTypeEmpty);
        return false;
      }
      uint64_t raw = s.values[s.valueDepth--];
      ScriptArg& a = call->args[b];
      a.type = t;
      if (t == kTypeChar)
        a.l = CellChar(raw);
      else if (t == kTypeReal)
        a.r = CellReal(raw);
      else
        a.l = CellLong(raw);
      if (call->count < b + 1) call->count = b + 1;
      // No word of the program can use a real that is not a number or is infinite:
      // it is refused here, once for every word that takes reals.
      if (t == kTypeReal && !std::isfinite(a.r)) {
        IntrprtError(kScrErrTypeMismatch);
        return false;
      }
    }
  }
  return true;
}

// The native of a native word, or null (error 16) when its index is not one.
inline ScriptNative NativeOf(uint32_t word, const uint32_t* h) {
  IntrprtState& s = Intrp();
  IntrprtSpace* sp = SpaceOf(word);
  uint32_t at = (word & 0xFFFFFFu) + h[kHdrHeaderLength];
  if (!sp || at >= static_cast<uint32_t>(sp->here) || sp->words[at] >= static_cast<uint32_t>(s.nativeCount)) {
    IntrprtError(kScrErrBadKind);
    return nullptr;
  }
  return s.natives[sp->words[at]];
}

void ExecProc(uint32_t word) {
  const uint32_t* h = HeaderAt(word);
  if (!h) return IntrprtError(kScrErrBadKind);
  ScriptNative fn = NativeOf(word, h);
  if (!fn) return;
  ScriptCall call;
  if (!PopCheckTypes(h[kHdrSignature], false, &call)) return;
  if (!Intrp().errPending) fn(call);
}

void ExecFunc(uint32_t word) {
  IntrprtState& s = Intrp();
  const uint32_t* h = HeaderAt(word);
  if (!h) return IntrprtError(kScrErrBadKind);
  ScriptNative fn = NativeOf(word, h);
  if (!fn) return;
  int32_t rt = static_cast<int32_t>(h[kHdrResult]);
  ScriptCall call;
  if (!PopCheckTypes(h[kHdrSignature], true, &call)) return;
  if (s.errPending) return;
  if (rt == kTypeReal) {
    if (s.valueDepth >= s.capacity) return IntrprtError(kScrErrStackFull);
    ScriptResult r = fn(call);
    if (s.errPending) return;
    IntrprtPushReal(r.r);
  } else {
    ScriptResult r = fn(call);
    if (s.errPending) return;
    uint64_t raw = 0;
    if (rt == kTypeChar)
      SetCellChar(raw, r.l);
    else
      SetCellLong(raw, r.l);
    IntrprtPush(raw, rt);
  }
}

void ExecStackWord(uint32_t word) {
  const uint32_t* h = HeaderAt(word);
  if (!h) return IntrprtError(kScrErrBadKind);
  ScriptNative fn = NativeOf(word, h);
  if (!fn) return;
  if (!PopCheckTypes(h[kHdrSignature], false, nullptr)) return;
  ScriptCall call;
  if (!Intrp().errPending) fn(call);
}

void ThreadedLoop(uint32_t word);

// A compiled word's argument types come off the type stack when it is entered, so
// that the type stack stays in step with the values. They are checked while entry
// checks are on, and also for statements that run between definitions: their type
// stack holds the types of real values, so a call with wrong arguments there is
// refused instead of running on misread cells.
inline bool EntryTypes(uint32_t sig) {
  IntrprtState& s = Intrp();
  if (s.checkOnEntry || s.compileState == 0) return PopCheckTypes(sig, false, nullptr);
  for (int b = 0; b < 4; ++b)
    if ((sig >> (8 * b)) & 0xFF) {
      if (s.typeDepth <= 0) {
        IntrprtError(kScrErrTypeEmpty);
        return false;
      }
      --s.typeDepth;
    }
  return true;
}

void InstallExecutors(bool on) {
  IntrprtState& s = Intrp();
  for (auto& e : s.executors) e = BadKind;
  if (!on) return;
  s.executors[kWordNativeProc] = ExecProc;
  s.executors[kWordNativeFunc] = ExecFunc;
  s.executors[kWordCompiledProc] = ThreadedLoop;
  s.executors[kWordCompiledFunc] = ThreadedLoop;
  s.executors[kWordStackWord] = ExecStackWord;
  s.executors[kWordStackFunc] = ExecStackWord;
}

// The truth of a cell for "&&" and "||", as the operators take it.
inline bool CellTruth(uint64_t raw, int32_t type) {
  if (type == kTypeReal) return (raw & 0x7FFFFFFFFFFFFFFFull) != 0;
  return CellLong(raw) != 0;
}

// `x op y` for the comparisons and the logical operators, op a place in the language.
template <typename T>
[[gnu::always_inline]] inline bool RelationOf(int32_t op, T x, T y) {
  if (op == kLangLess) return x < y;
  if (op == kLangGreater) return x > y;
  if (op == kLangLessEq) return x <= y;
  if (op == kLangGreaterEq) return x >= y;
  if (op == kLangEqual) return x == y;
  if (op == kLangNotEqual) return x != y;
  if (op == kLangOr) return x != 0 || y != 0;
  return x != 0 && y != 0;
}
inline bool IsRelation(int32_t op) { return op >= kLangGreater && op <= kLangNotEqual; }
inline bool IsNumber(int32_t t) { return t == kTypeLong || t == kTypeReal; }

// An operator of the language on two long or real cells, as its word computes it:
// a long beside a real becomes a real in its own cell first. The result goes into
// the deeper cell a; answers its type, or 0 when the word itself must run (integer
// division by zero, which it refuses).
[[gnu::always_inline]] inline int32_t NumberOperator(int32_t op, uint64_t& a, int32_t ta, uint64_t& b, int32_t tb) {
  if (ta == kTypeLong && tb == kTypeLong) {
    const int32_t x = CellLong(a), y = CellLong(b);
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    int32_t r;
    if (op == kLangAdd) {
      r = static_cast<int32_t>(ux + uy);
    } else if (op == kLangSub) {
      r = static_cast<int32_t>(ux - uy);
    } else if (op == kLangMul) {
      r = static_cast<int32_t>(ux * uy);
    } else if (op == kLangDiv) {
      if (y == 0) return 0;
      r = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(x) / y));
    } else {
      a = 0;
      SetCellLong(a, RelationOf(op, x, y));
      return kTypeLong;
    }
    SetCellLong(a, r);
    return kTypeLong;
  }
  if (ta == kTypeLong) SetCellReal(a, static_cast<double>(CellLong(a)));
  if (tb == kTypeLong) SetCellReal(b, static_cast<double>(CellLong(b)));
  const double x = CellReal(a), y = CellReal(b);
  if (op == kLangAdd) {
    SetCellReal(a, x + y);
  } else if (op == kLangSub) {
    SetCellReal(a, x - y);
  } else if (op == kLangMul) {
    SetCellReal(a, x * y);
  } else if (op == kLangDiv) {
    SetCellReal(a, x / y);
  } else {
    bool r;
    if (op == kLangOr)
      r = CellTruth(a, kTypeReal) || CellTruth(b, kTypeReal);
    else if (op == kLangAnd)
      r = CellTruth(a, kTypeReal) && CellTruth(b, kTypeReal);
    else
      r = RelationOf(op, x, y);
    a = 0;
    SetCellLong(a, r);
    return kTypeLong;
  }
  return kTypeReal;
}

// The common arithmetic, comparisons and logical operators on the top two cells.
// Answers 0 when the general way must run the word (nothing changed), 1 when done,
// 2 when a comparison also took the BranchNE right after it (pos set).
template <int32_t kOp>
[[gnu::always_inline]] inline int32_t FastOperator(uint64_t* values, int32_t* types, int32_t& td, int32_t& vd, bool& elseFlag,
                            const uint32_t* words, uint32_t here, uint32_t off, uint32_t branchNE,
                            uint32_t& pos) {
  if (td < 2 || vd < 2) return 0;
  int32_t tt = types[td], dt = types[td - 1];
  uint64_t& a = values[vd - 1];
  uint64_t& b = values[vd];
  int32_t result;
  if (IsNumber(tt) && IsNumber(dt)) {
    result = NumberOperator(kOp, a, dt, b, tt);
    if (!result) return 0;
    // A comparison that feeds a branch at once takes the branch itself.
    if (IsRelation(kOp) && off + 3 < here && words[off + 1] == branchNE) {
      const bool r = CellLong(a) != 0;
      int64_t target = static_cast<int64_t>(off) + 4 + (r ? 0 : static_cast<int32_t>(words[off + 3]));
      if (target >= 0 && target <= 0xFFFFFF) {
        vd -= 2;
        td -= 2;
        elseFlag = !r;
        pos = (pos & 0xFF000000u) | static_cast<uint32_t>(target);
        return 2;
      }
    }
  } else if ((kOp == kLangAdd || kOp == kLangSub) &&
             ((IntrprtIsPointer(tt) && dt == kTypeLong) || (IntrprtIsPointer(dt) && tt == kTypeLong)) &&
             !((tt | dt) & ~kTypeAny)) {
    // Indexing: a pointer moved by a long times its element size.
    result = IntrprtIsPointer(tt) ? tt : dt;
    uint32_t ptr = static_cast<uint32_t>(CellLong(IntrprtIsPointer(tt) ? b : a));
    uint32_t n = static_cast<uint32_t>(CellLong(IntrprtIsPointer(tt) ? a : b));
    uint32_t step = n * static_cast<uint32_t>(IntrprtTypeSize(IntrprtPointeeType(result)));
    SetCellLong(a, static_cast<int32_t>(kOp == kLangAdd ? ptr + step : ptr - step));
  } else {
    return 0;
  }
  --vd;
  --td;
  types[td] = result;
  pos += 1;
  return 1;
}

// The compiler's form of a long literal: its data descriptor (one long, two words).
constexpr uint32_t kLongLiteralDesc = 0xFE020002u;

// Whether the four code words at w push a long: a long local fetched at once
// ("Local" with a cell inside the stack, then "DRef") or a long literal.
inline bool IsLongOperand(const uint32_t* w, uint32_t localWord, uint32_t drefWord, int64_t base, int32_t cap) {
  if (w[0] == kCodeDataLiteral) return w[1] == kLongLiteralDesc;
  if (w[0] != localWord || w[3] != drefWord || ((w[1] >> 16) & 0xFF) != kTypeLongPtr) return false;
  const int64_t cell = base + static_cast<int32_t>(w[2]);
  return cell >= 1 && cell <= cap;
}

// Pushes such an operand into the given cells above the tops and answers it.
inline int32_t PushLongOperand(const uint32_t* w, int64_t base, uint64_t* values, int32_t slot, int32_t* types,
                               int32_t typeSlot) {
  uint64_t raw = 0;
  if (w[0] == kCodeDataLiteral)
    raw = w[2];
  else
    std::memcpy(&raw, &values[base + static_cast<int32_t>(w[2])], 4);
  values[slot] = raw;
  types[typeSlot] = kTypeLong;
  return CellLong(raw);
}

inline int32_t LongAddSub(int32_t y, int32_t z, bool add) {
  const uint32_t uy = static_cast<uint32_t>(y), uz = static_cast<uint32_t>(z);
  return static_cast<int32_t>(add ? uy + uz : uy - uz);
}

// The inner loop of compiled words. A call of another compiled word does not nest
// on the machine stack: its return position goes on the return stack and the loop
// goes on in the callee, so script recursion is bounded by the return stack alone.
//
// The language's most frequent run-time words and calls of compiled words run in the
// loop itself for the common operand types, with the stack depths, the else flag and
// the current word kept in locals, and each word jumps to the next through its own
// indirect jump (one shared jump predicts badly). Anything else (other types,
// errors, natives, executors) first writes the locals back and goes the general way;
// the locals are read again afterwards. A fast word that cannot finish leaves
// everything as it was and lets the general way run it. The runs of words that
// make up the commonest statements go as one step (see "local" and "array"). Code
// words are read from their space every time, so a change of the code is seen at
// once.
void ThreadedLoop(uint32_t word) {
  IntrprtState& s = Intrp();
  const uint32_t* h = HeaderAt(word);
  if (!h) return IntrprtError(kScrErrBadKind);
  if (!EntryTypes(h[kHdrSignature])) return;
  // Where each language word goes, by its place in the language + 1; 0 for any
  // other code word.
  const void* targets[kLangWordCount + 1];
  for (auto& t : targets) t = &&langGeneral;
  targets[0] = &&other;
  // With the quick paths off (a test compares the two ways) every language word and
  // every call goes the general way.
  const bool quick = !s.plainOnly;
  if (quick) {
    targets[1 + kLangNull] = &&nullWord;
    targets[1 + kLangClearElse] = &&clearElse;
    targets[1 + kLangLocal] = &&local;
    targets[1 + kLangArray] = &&array;
    targets[1 + kLangDRef] = &&dref;
    targets[1 + kLangAssign] = &&assign;
    targets[1 + kLangAdd] = &&add;
    targets[1 + kLangSub] = &&sub;
    targets[1 + kLangMul] = &&mul;
    targets[1 + kLangDiv] = &&div;
    targets[1 + kLangGreater] = &&greater;
    targets[1 + kLangLess] = &&less;
    targets[1 + kLangGreaterEq] = &&greaterEq;
    targets[1 + kLangLessEq] = &&lessEq;
    targets[1 + kLangEqual] = &&equal;
    targets[1 + kLangNotEqual] = &&notEqual;
    targets[1 + kLangOr] = &&orWord;
    targets[1 + kLangAnd] = &&andWord;
    targets[1 + kLangBranchNE] = &&branchNE;
    targets[1 + kLangBranchAll] = &&branchAll;
    targets[1 + kLangBranchElse] = &&branchElse;
    targets[1 + kLangSetFrame] = &&setFrame;
    targets[1 + kLangMakeSpace] = &&makeSpace;
    targets[1 + kLangSetRest] = &&setRest;
    targets[1 + kLangPushNull] = &&pushNull;
    targets[1 + kLangReturn] = &&returnWord;
  }

  const int32_t baseRet = s.retDepth;
  uint32_t pos = s.ip;
  bool unwinding = false;  // the general way ran a "return"
  while (!s.errPending) {
    // The general way comes back here after each word it runs.
    if (IntrprtAttention() && IntrprtTakeAttention()) {
      IntrprtError(kScrErrInterrupted);
      break;
    }
    uint64_t* const values = s.values;
    int32_t* const types = s.types;
    uint32_t* const rets = s.rets;
    int32_t* const frames = s.frames;
    const int32_t cap = s.capacity;
    const uint8_t* const langIndex = s.langIndex;
    const uint32_t langLimit = s.langLimit;
    const uint32_t drefWord = s.lang[kLangDRef];
    const uint32_t branchWord = s.lang[kLangBranchNE];
    const uint32_t assignWord = s.lang[kLangAssign], addWord = s.lang[kLangAdd], subWord = s.lang[kLangSub],
                   lessWord = s.lang[kLangLess], branchAllWord = s.lang[kLangBranchAll];
    auto isFast = [&](int32_t w) {
      uint32_t a = s.lang[w];
      return langIndex && (a >> 24) == 1 && (a & 0xFFFFFFu) < langLimit && langIndex[a & 0xFFFFFFu] == w + 1;
    };
    // Whether a word may go straight to the handler of a likely successor.
    const bool peek = quick && isFast(kLangAssign) && isFast(kLangAdd) && isFast(kLangSub) && isFast(kLangLess) &&
                      isFast(kLangBranchAll);
    const bool entryChecks = s.checkOnEntry || s.compileState == 0;
    const uint32_t localWord = s.lang[kLangLocal];
    const bool localFast = isFast(kLangLocal);
    const bool drefFast = isFast(kLangDRef);
    const bool arrayFast = isFast(kLangArray);
    const uint32_t clearElseWord = s.lang[kLangClearElse];
    const bool clearElseFast = isFast(kLangClearElse);
    const bool formsOn = peek && localFast && drefFast && arrayFast;
    int32_t td = s.typeDepth, vd = s.valueDepth, rd = s.retDepth, fd = s.frameDepth;
    bool elseFlag = s.elseFlag;
    uint32_t cur = s.currentWord;
    const uint32_t* words = nullptr;
    uint32_t here = 0;
    uint32_t loaded = ~0u;  // the space words and here belong to
    uint32_t off = 0;
    uint32_t d = 0;
    int32_t done = 0;
    bool isLocal = false;
    auto sync = [&] {
      s.typeDepth = td;
      s.valueDepth = vd;
      s.retDepth = rd;
      s.frameDepth = fd;
      s.elseFlag = elseFlag;
      s.currentWord = cur;
    };
    // Takes return positions off until one leads on; false when the word is done.
    auto unwind = [&] {
      while (rd > baseRet) {
        uint32_t back = rets[rd--];
        if (back != kRetEndWord) {
          pos = back + 1;
          return true;
        }
      }
      return false;
    };
// The next code word: its space is the one entered last (only calls, returns and
// the general way move to another).
#define ZENTORA_NEXT()                                                              \
  do {                                                                              \
    off = pos & 0xFFFFFFu;                                                          \
    if (off >= here) goto badCode;                                                  \
    d = words[off];                                                                 \
    uint32_t at = d - 0x01000000u; /* below langLimit only for a word of space 1 */ \
    goto* targets[at < langLimit ? langIndex[at] : 0];                              \
  } while (0)
// Straight to the handler of the next code word when it is the given language
// word: what ZENTORA_NEXT would reach, without the indirect jump.
#define ZENTORA_PEEK(next, label)                                                   \
  if (peek && (pos & 0xFFFFFFu) < here && words[pos & 0xFFFFFFu] == (next)) {      \
    off = pos & 0xFFFFFFu;                                                          \
    d = (next);                                                                     \
    goto label;                                                                     \
  }

// At branches and calls (every loop and every recursion passes one): a script that
// must stop, or look at the clock, leaves the quick words here.
#define ZENTORA_ATTEND()                     \
  if (IntrprtAttention()) [[unlikely]] {     \
    goto attend;                             \
  }

// The typed form of the running word takes over here when it can
// (IntrprtFormRun.cpp); the words go on one by one where it hands back.
#define ZENTORA_FORMS(wordStart)                                                       \
  if (formsOn) {                                                                     \
    FormRegisters fr{pos, vd, td, rd, fd, elseFlag, cur};                            \
    const FormOutcome outcome = RunWordForms(fr, wordStart);                         \
    if (outcome != kFormNotRun) {                                                    \
      pos = fr.pos;                                                                  \
      vd = fr.vd;                                                                    \
      td = fr.td;                                                                    \
      rd = fr.rd;                                                                    \
      fd = fr.fd;                                                                    \
      elseFlag = fr.elseFlag;                                                        \
      cur = fr.cur;                                                                  \
      if (outcome == kFormReturned) {                                                \
        if (unwind()) goto enter;                                                    \
        sync();                                                                      \
        goto finish;                                                                 \
      }                                                                              \
      if ((pos >> 24) != loaded) goto enter;                                         \
      ZENTORA_ATTEND()                                                               \
      ZENTORA_NEXT();                                                                \
    }                                                                                \
  }

    if (unwinding) {
      unwinding = false;
      if (!unwind()) {
        sync();
        goto finish;
      }
    }
  enter: {
    // Only the general way changes a space, and it starts this loop afresh: the
    // space loaded last is still as it was.
    uint32_t spIndex = pos >> 24;
    if (spIndex != loaded) {
      if (spIndex > static_cast<uint32_t>(kLastSpace) || !s.spaces[spIndex].words) goto badCode;
      words = s.spaces[spIndex].words;
      here = static_cast<uint32_t>(s.spaces[spIndex].here);
      loaded = spIndex;
    }
  }
    ZENTORA_NEXT();

  other:
    if (d == kCodeEnd) {
      if (unwind()) goto enter;
      sync();
      goto finish;
    }
    if (d == kCodeDataLiteral) {
      if (off + 2 > here) goto badCode;
      uint32_t desc = words[off + 1];
      int32_t type = static_cast<int32_t>((desc >> 16) & 0xFF);
      uint32_t count = desc & 0xFFFF;
      uint32_t dataWords = count * static_cast<uint32_t>(IntrprtTypeSize(type)) / 4;
      if (dataWords < 2) dataWords = 2;
      if ((desc >> 24) != 0xFE || off + 2 + dataWords > here) goto badCode;
      uint64_t raw;
      std::memcpy(&raw, words + off + 2, 8);
      if (type == kTypeChar) raw &= 0xFF;
      else if (type != kTypeReal) raw &= 0xFFFFFFFFu;
      if (vd >= cap || td >= cap) {
        sync();
        IntrprtError(vd >= cap ? kScrErrStackFull : kScrErrTypeFull);
        goto finish;
      }
      values[++vd] = raw;
      types[++td] = type;
      pos += 2 + dataWords;
      ZENTORA_PEEK(addWord, add)
      ZENTORA_PEEK(subWord, sub)
      ZENTORA_PEEK(lessWord, less)
      ZENTORA_NEXT();
    }
    {
      // A call of a compiled word: what the general way does, without leaving.
      const uint32_t* wh = quick ? HeaderAt(d) : nullptr;
      if (!wh) goto general;
      uint32_t kind = wh[kHdrKind] & 7;
      if (kind == kWordNativeFunc && wh[kHdrSignature] == 0) {
        // A global (or a constant) starting a statement: the typed form of the word
        // takes over again here, as it does at a local.
        ZENTORA_FORMS(false)
        goto general;
      }
      if ((kind != kWordCompiledProc && kind != kWordCompiledFunc) || rd >= cap) goto general;
      if (uint32_t sig = wh[kHdrSignature]) {
        // The argument types come off as EntryTypes takes them; anything it would
        // refuse goes the general way to be refused there.
        if (entryChecks && (sig == kTypeAny || sig == kSigTwoAny)) goto general;
        int32_t n = 0;
        for (int b = 3; b >= 0; --b) {
          const uint32_t m = (sig >> (8 * b)) & 0xFF;
          if (!m) continue;
          ++n;
          if (td < n || (entryChecks && (static_cast<uint32_t>(types[td - n + 1]) & ~m))) goto general;
        }
        td -= n;
      }
      cur = d;
      rets[++rd] = pos;
      pos = d + wh[kHdrHeaderLength];
      ZENTORA_ATTEND()
      goto enter;
    }

  array:
    ZENTORA_FORMS(false)

    // `array + long local`, the indexing of a local array, in one step, with the
    // fetch or store of the element that follows it.
    if (peek && localFast && off + 7 < here && fd > 0 && vd + 2 <= cap && td + 2 <= cap) {
      const uint32_t* w = words + off;
      const int64_t base = frames[fd];
      const int64_t cellA = base + static_cast<int32_t>(w[2]);
      const int32_t typeA = static_cast<int32_t>((w[1] >> 16) & 0xFF);
      if (cellA >= 1 && cellA <= cap && IntrprtIsPointer(typeA) && !(typeA & ~kTypeAny) && w[3] == localWord &&
          IsLongOperand(w + 3, localWord, drefWord, base, cap) && w[7] == addWord) {
        const uint32_t address = (kRegionStack << 24) | (static_cast<uint32_t>(cellA) * 8u & 0xFFFFFFu);
        values[vd + 1] = address;
        types[td + 1] = typeA;
        const int32_t n = PushLongOperand(w + 3, base, values, vd + 2, types, td + 2);
        const uint32_t step =
            static_cast<uint32_t>(n) * static_cast<uint32_t>(IntrprtTypeSize(IntrprtPointeeType(typeA)));
        values[vd + 1] = address + step;
        ++vd;
        ++td;
        cur = addWord;
        pos += 8;
        // The element itself when a DRef follows (an address outside the array
        // leaves that to the DRef word and its error).
        if (drefFast && off + 8 < here && w[8] == drefWord) {
          const int32_t pointee = IntrprtPointeeType(typeA);
          const uint32_t size = static_cast<uint32_t>(IntrprtTypeSize(pointee));
          if (const uint8_t* host = AddressToHostFast(address + step, size)) {
            CopySmall(&values[vd], host, size);
            types[td] = pointee;
            cur = drefWord;
            pos += 1;
          }
        } else if (off + 12 < here && w[12] == assignWord && IntrprtPointeeType(typeA) == kTypeLong &&
                   IsLongOperand(w + 8, localWord, drefWord, base, cap)) {
          // Or a long stored into it: `a[i] = y`.
          if (uint8_t* host = AddressToHostForWriteFast(address + step, 4)) {
            PushLongOperand(w + 8, base, values, vd + 1, types, td + 1);
            std::memcpy(host, &values[vd + 1], 4);
            --vd;
            --td;
            cur = assignWord;
            pos += 5;
          }
        }
        ZENTORA_NEXT();
      }
    }
    isLocal = false;
    goto cellWord;
  local:
    ZENTORA_FORMS(false)

    isLocal = true;
  cellWord: {
    cur = d;
    if (off + 2 >= here || fd <= 0) goto general;
    uint32_t header = words[off + 1];
    int64_t cell = static_cast<int64_t>(frames[fd]) + static_cast<int32_t>(words[off + 2]);
    if (cell < 1 || cell > cap || vd >= cap || td >= cap) goto general;
    int32_t type = static_cast<int32_t>((header >> 16) & 0xFF);
    // A local's value is fetched at once when a DRef follows: the cell is at hand.
    if (isLocal && off + 3 < here && words[off + 3] == drefWord &&
        IntrprtIsPointer(type) && !(type & ~kTypeAny)) {
      int32_t pointee = IntrprtPointeeType(type);
      uint64_t raw = 0;
      CopySmall(&raw, &values[cell], static_cast<uint32_t>(IntrprtTypeSize(pointee)));
      values[++vd] = raw;
      types[++td] = pointee;
      pos += 4;
      ZENTORA_NEXT();
    }
    uint64_t raw = 0;
    SetCellLong(raw, static_cast<int32_t>((kRegionStack << 24) | (static_cast<uint32_t>(cell) * 8u & 0xFFFFFFu)));
    values[++vd] = raw;
    types[++td] = type;
    pos += 3;
    ZENTORA_NEXT();
  }

  dref: {
    cur = d;
    if (td < 1 || vd < 1 || !IntrprtIsPointer(types[td]) || (types[td] & ~kTypeAny)) goto general;
    int32_t pointee = IntrprtPointeeType(types[td]);
    uint32_t size = static_cast<uint32_t>(IntrprtTypeSize(pointee));
    uint64_t& cell = values[vd];
    const uint8_t* host = AddressToHostFast(static_cast<uint32_t>(CellLong(cell)), size);
    if (!host) goto general;
    CopySmall(&cell, host, size);
    types[td] = pointee;
    pos += 1;
    ZENTORA_NEXT();
  }

  assign: {
    cur = d;
    if (td < 2 || vd < 2) goto general;
    int32_t valueType = types[td], ptrType = types[td - 1];
    if (!IntrprtIsPointer(ptrType) || (ptrType & ~kTypeAny) || valueType != IntrprtPointeeType(ptrType))
      goto general;
    uint32_t size = static_cast<uint32_t>(IntrprtTypeSize(valueType));
    uint8_t* host = AddressToHostForWriteFast(static_cast<uint32_t>(CellLong(values[vd - 1])), size);
    if (!host) goto general;
    CopySmall(host, &values[vd], size);
    vd -= 2;
    td -= 2;
    pos += 1;
    ZENTORA_NEXT();
  }

#define ZENTORA_OPERATOR(label, op)                                                           \
  label:                                                                                      \
    cur = d;                                                                                  \
    done = FastOperator<op>(values, types, td, vd, elseFlag, words, here, off, branchWord, pos); \
    if (!done) goto general;                                                                  \
    if (done == 1) ZENTORA_PEEK(assignWord, assign)                                           \
    if (done == 2) ZENTORA_ATTEND()                                                           \
    ZENTORA_NEXT();
    ZENTORA_OPERATOR(add, kLangAdd)
    ZENTORA_OPERATOR(sub, kLangSub)
    ZENTORA_OPERATOR(mul, kLangMul)
    ZENTORA_OPERATOR(div, kLangDiv)
    ZENTORA_OPERATOR(greater, kLangGreater)
    ZENTORA_OPERATOR(less, kLangLess)
    ZENTORA_OPERATOR(greaterEq, kLangGreaterEq)
    ZENTORA_OPERATOR(lessEq, kLangLessEq)
    ZENTORA_OPERATOR(equal, kLangEqual)
    ZENTORA_OPERATOR(notEqual, kLangNotEqual)
    ZENTORA_OPERATOR(orWord, kLangOr)
    ZENTORA_OPERATOR(andWord, kLangAnd)
#undef ZENTORA_OPERATOR

  branchNE: {
    cur = d;
    if (td < 1 || vd < 1 || off + 2 >= here) goto general;
    // The condition as BranchNE takes it: a real is cut to a long, a pointer is false.
    const int32_t type = types[td];
    int32_t v = 0;
    if (type == kTypeLong)
      v = CellLong(values[vd]);
    else if (type == kTypeReal)
      v = RealToLong(CellReal(values[vd]));
    else if (type == kTypeChar)
      v = CellChar(values[vd]);
    else
      goto general;
    int64_t target = static_cast<int64_t>(off) + 3 + (v == 0 ? static_cast<int32_t>(words[off + 2]) : 0);
    if (target < 0 || target > 0xFFFFFF) goto general;
    pos = (pos & 0xFF000000u) | static_cast<uint32_t>(target);
    --vd;
    --td;
    elseFlag = v == 0;
    ZENTORA_ATTEND()
    ZENTORA_NEXT();
  }

  branchAll: {
    cur = d;
    if (off + 2 >= here) goto general;
    int64_t target = static_cast<int64_t>(off) + 3 + static_cast<int32_t>(words[off + 2]);
    if (target < 0 || target > 0xFFFFFF) goto general;
    pos = (pos & 0xFF000000u) | static_cast<uint32_t>(target);
    ZENTORA_ATTEND()
    ZENTORA_NEXT();
  }

  branchElse: {
    // The jump over the else part, taken unless the condition just failed.
    cur = d;
    if (off + 2 >= here || rd >= cap) goto general;
    int64_t target = static_cast<int64_t>(off) + 3 + (elseFlag ? 0 : static_cast<int32_t>(words[off + 2]));
    if (target < 0 || target > 0xFFFFFF) goto general;
    pos = (pos & 0xFF000000u) | static_cast<uint32_t>(target);
    elseFlag = false;
    ZENTORA_ATTEND()
    ZENTORA_NEXT();
  }

  setFrame: {
    ZENTORA_FORMS(true)
    cur = d;
    // A word entered with a full return stack is refused at its first word, as the
    // general way refuses it.
    if (off + 2 >= here || fd >= cap || rd >= cap) goto general;
    int64_t base = static_cast<int64_t>(vd) - words[off + 2];
    if (base < 0) goto general;
    frames[++fd] = static_cast<int32_t>(base);
    pos += 3;
    ZENTORA_NEXT();
  }

  makeSpace: {
    cur = d;
    if (off + 2 >= here) goto general;
    uint32_t n = words[off + 2];
    if (static_cast<int64_t>(vd) + n > cap) goto general;
    std::memset(values + vd + 1, 0, static_cast<size_t>(n) * sizeof(uint64_t));
    vd += static_cast<int32_t>(n);
    pos += 3;
    ZENTORA_NEXT();
  }

  setRest: {
    cur = d;
    if (fd <= 0) goto general;
    int32_t depth = frames[fd];
    if (depth < 0 || depth > cap) goto general;
    --fd;
    vd = depth;
    pos += 1;
    ZENTORA_NEXT();
  }

  pushNull:
    cur = d;
    if (off + 2 >= here || vd >= cap || td >= cap) goto general;
    values[++vd] = 0;
    types[++td] = static_cast<int32_t>(words[off + 2]);
    pos += 3;
    ZENTORA_NEXT();

  returnWord: {
    cur = d;
    if (td < 1 || vd < 1 || fd <= 0 || (types[td] & ~kTypeAny)) goto general;
    int32_t base = frames[fd];
    if (base < 0 || base >= vd) goto general;
    --fd;
    int32_t type = types[td];
    uint64_t raw = values[vd];
    if (type == kTypeChar) raw &= 0xFF;
    else if (type != kTypeReal) raw &= 0xFFFFFFFFu;
    vd = base;
    values[++vd] = raw;
    if (unwind()) goto enter;
    sync();
    goto finish;
  }

  // Procedures without arguments: the general way would refuse them only for want
  // of room on the return stack.
  nullWord:
    cur = d;
    if (rd >= cap) goto general;
    pos += 1;
    ZENTORA_PEEK(branchAllWord, branchAll)
    // An if without else closes with "null ClearElse", nested ones with more.
    if (clearElseFast && (pos & 0xFFFFFFu) < here && words[pos & 0xFFFFFFu] == clearElseWord) {
      off = pos & 0xFFFFFFu;
      d = clearElseWord;
      goto clearElse;
    }
    ZENTORA_NEXT();
  clearElse:
    cur = d;
    if (rd >= cap) goto general;
    elseFlag = false;
    pos += 1;
    if ((pos & 0xFFFFFFu) < here && words[pos & 0xFFFFFFu] == d) {
      off = pos & 0xFFFFFFu;
      goto clearElse;
    }
    ZENTORA_NEXT();

  badCode:
    sync();
    IntrprtError(kScrErrBadKind);
    goto finish;
  attend:
    // Everything is in place for the next word: the loop starts afresh there, or
    // the script stops.
    sync();
    if (IntrprtTakeAttention()) {
      IntrprtError(kScrErrInterrupted);
      goto finish;
    }
    continue;
#undef ZENTORA_NEXT
#undef ZENTORA_PEEK
#undef ZENTORA_ATTEND
#undef ZENTORA_FORMS

  langGeneral:
    cur = d;
  general:
    sync();
    {
      const uint32_t* wh = HeaderAt(d);
      if (!wh) {
        IntrprtError(kScrErrBadKind);
        break;
      }
      int32_t kind = static_cast<int32_t>(wh[kHdrKind] & 7);
      s.currentWord = d;
      if (s.retDepth >= s.capacity) {
        IntrprtError(kScrErrStackFull);
        break;
      }
      if (kind == kWordCompiledProc || kind == kWordCompiledFunc) {
        if (wh[kHdrSignature] && !EntryTypes(wh[kHdrSignature])) break;
        s.rets[++s.retDepth] = pos;
        pos = d + wh[kHdrHeaderLength];
        continue;
      }
      uint32_t hlen = wh[kHdrHeaderLength];
      if (kind == kWordStackWord || kind == kWordStackFunc) {
        // Stack words are the operators and the run-time words of the language: run
        // them here rather than through their executor.
        const IntrprtSpace& wsp = s.spaces[d >> 24];
        uint32_t at = (d & 0xFFFFFFu) + hlen;
        uint32_t index = at < static_cast<uint32_t>(wsp.here) ? wsp.words[at] : ~0u;
        if (index >= static_cast<uint32_t>(s.nativeCount)) {
          IntrprtError(kScrErrBadKind);
          break;
        }
        if (!PopCheckTypes(wh[kHdrSignature], false, nullptr)) break;
        s.rets[++s.retDepth] = pos;
        s.ip = d + hlen;
        s.natives[index](gNoArguments);
      } else {
        s.rets[++s.retDepth] = pos;
        s.ip = d + hlen;
        s.executors[kind](d);
      }
      if (s.retDepth <= baseRet) {
        // A native took more off the return stack than it put there.
        IntrprtError(kScrErrStackEmpty);
        break;
      }
      uint32_t back = s.rets[s.retDepth--];
      if (back == kRetEndWord)
        unwinding = true;
      else
        pos = back + 1;
    }
  }
finish:
  // Leave the return stack as it was found, also after an error.
  if (s.retDepth > baseRet) s.retDepth = baseRet;
}

}  // namespace

// ---- Set-up ------------------------------------------------------------------------

void IntrprtRelease() {
  IntrprtState& s = Intrp();
  if (s.spaces) {
    for (int32_t i = 0; i < kSpaceCount; ++i) FreeSpaceMemory(s.spaces[i]);
    MemReleasePtr(s.spaces);
  }
  if (s.block) MemReleasePtr(s.block);
  if (s.natives) MemReleasePtr(s.natives);
  if (s.token) MemReleasePtr(s.token);
  if (s.message) MemReleasePtr(s.message);
  if (s.langIndex) MemReleasePtr(s.langIndex);
  ScriptPrintSink sink = s.printSink;
  void* context = s.printContext;
  s = IntrprtState{};
  s.printSink = sink;
  s.printContext = context;
  InstallExecutors(false);
}

void IntrprtInit(int32_t capacity, int32_t nativeCount) {
  IntrprtRelease();
  IntrprtState& s = Intrp();
  ErrNewHandler(kErrScript);
  s.errPending = ErrGet(kErrScript) != 0;
  if (capacity < 1 || capacity > kMaxCapacity || nativeCount < 1 || nativeCount > kMaxNatives) {
    IntrprtError(kScrErrMemory);
    return;
  }
  size_t n = static_cast<size_t>(capacity) + 1;
  size_t bytes = n * (sizeof(uint64_t) + sizeof(int32_t) * 2 + sizeof(uint32_t) * 2);
  s.block = MemNewPtr(static_cast<int32_t>(bytes));
  s.natives = static_cast<ScriptNative*>(MemNewPtr(static_cast<int32_t>(sizeof(ScriptNative) * nativeCount)));
  s.token = static_cast<char*>(MemNewPtr(kBufferSize));
  s.message = static_cast<char*>(MemNewPtr(kBufferSize));
  s.spaces = static_cast<IntrprtSpace*>(MemNewPtr(static_cast<int32_t>(sizeof(IntrprtSpace) * kSpaceCount)));
  if (!s.block || !s.natives || !s.token || !s.message || !s.spaces) {
    ResetErrorHandler(kErrMemory);
    IntrprtRelease();
    IntrprtError(kScrErrMemory);
    return;
  }
  for (int32_t i = 0; i < kSpaceCount; ++i) new (&s.spaces[i]) IntrprtSpace();
  uint8_t* p = static_cast<uint8_t*>(s.block);
  s.values = reinterpret_cast<uint64_t*>(p);
  p += n * sizeof(uint64_t);
  s.types = reinterpret_cast<int32_t*>(p);
  p += n * sizeof(int32_t);
  s.frames = reinterpret_cast<int32_t*>(p);
  p += n * sizeof(int32_t);
  s.rets = reinterpret_cast<uint32_t*>(p);
  p += n * sizeof(uint32_t);
  s.ctls = reinterpret_cast<uint32_t*>(p);
  s.capacity = capacity;
  s.nativeCapacity = nativeCount;
  s.running = true;
  InstallExecutors(true);
}

bool IntrprtIsRunning() { return Intrp().running; }

namespace {

// Allocates the words of a space at an index.
bool MakeSpace(int32_t index, int32_t words, int32_t start) {
  IntrprtState& s = Intrp();
  if (!s.spaces || words < 2 || words > kMaxSpaceWords) {
    IntrprtError(kScrErrMemory);
    return false;
  }
  FreeSpaceMemory(s.spaces[index]);
  MemHandle h = MemNewHandle(words * 4);
  uint32_t* w = h ? static_cast<uint32_t*>(MemHandleLock(h)) : nullptr;
  uint8_t* data = w ? static_cast<uint8_t*>(MemNewPtr(words)) : nullptr;
  if (!data) {
    if (w) MemHandleUnlock(h);
    if (h) MemHandleRelease(h);
    ResetErrorHandler(kErrMemory);
    IntrprtError(kScrErrMemory);
    return false;
  }
  IntrprtSpace& sp = s.spaces[index];
  sp.handle = h;
  sp.words = w;
  sp.data = data;
  sp.flags = 3;
  sp.start = start;
  sp.here = start;
  sp.fence = start;
  sp.limit = words;
  w[0] = kCodeEnd;
  s.currentSpace = index;
  RenewLangLimit();
  return true;
}

}  // namespace

void IntrprtScratchNew(int32_t words) { MakeSpace(0, words, 1); }

int32_t IntrprtSpaceNew(int32_t words) {
  IntrprtState& s = Intrp();
  if (!s.spaces) {
    IntrprtError(kScrErrMemory);
    return 0;
  }
  int32_t index = s.lastSpace + 1;
  if (index > kLastSpace) {
    IntrprtError(kScrErrMemory);
    return 0;
  }
  if (!MakeSpace(index, words, 1)) return 0;
  s.lastSpace = index;
  return index;
}

void IntrprtSpaceFree(int32_t index) {
  IntrprtState& s = Intrp();
  if (!s.spaces || index < 0 || index > kLastSpace) return;
  FreeSpaceMemory(s.spaces[index]);
  RenewLangLimit();
}

int32_t IntrprtSpaceSelect(int32_t index) {
  if (index >= 0 && index <= kLastSpace) Intrp().currentSpace = index;
  return index;
}

int32_t IntrprtCurrentSpace() { return Intrp().currentSpace; }

static IntrprtSpace* Current() {
  IntrprtState& s = Intrp();
  if (!s.spaces) return nullptr;
  IntrprtSpace* sp = &s.spaces[s.currentSpace];
  return sp->words ? sp : nullptr;
}

// The loop handles the language's words itself only below space 1's fence, where
// nothing can be redefined; every change of space 1's bounds renews that limit.
static void RenewLangLimit() {
  IntrprtCodeChanged();
  IntrprtState& s = Intrp();
  const IntrprtSpace& one = s.spaces[1];
  uint32_t limit = one.words ? static_cast<uint32_t>(std::min(one.fence, one.here)) : 0;
  s.langLimit = std::min(limit, s.langIndexSize);
}

void IntrprtSpaceFence() {
  if (IntrprtSpace* sp = Current()) sp->fence = sp->here;
  RenewLangLimit();
}
void IntrprtSpaceForget() {
  if (IntrprtSpace* sp = Current()) sp->here = sp->fence;
  RenewLangLimit();
}
void IntrprtScratchReset() {
  IntrprtCodeChanged();
  IntrprtState& s = Intrp();
  if (s.spaces && s.spaces[0].words) s.spaces[0].here = s.spaces[0].start;
}
int32_t IntrprtHere() {
  IntrprtSpace* sp = Current();
  return sp ? sp->here : 0;
}
void IntrprtSetHere(int32_t offset) {
  IntrprtSpace* sp = Current();
  if (sp && offset >= 0 && offset <= sp->limit) sp->here = offset;
  RenewLangLimit();
}
int32_t IntrprtSpaceStart() {
  IntrprtSpace* sp = Current();
  return sp ? sp->start : 0;
}
int32_t IntrprtSpaceLimit(int32_t index) {
  IntrprtState& s = Intrp();
  return (s.spaces && index >= 0 && index <= kLastSpace) ? s.spaces[index].limit : 0;
}
int32_t IntrprtSpaceFenceOf(int32_t index) {
  IntrprtState& s = Intrp();
  return (s.spaces && index >= 0 && index <= kLastSpace) ? s.spaces[index].fence : 0;
}
int32_t IntrprtSpaceHereOf(int32_t index) {
  IntrprtState& s = Intrp();
  return (s.spaces && index >= 0 && index <= kLastSpace) ? s.spaces[index].here : 0;
}

// Whoever asks for a writable code word may change it: the statement forms are
// made again.
uint32_t* IntrprtCodePtr(uint32_t address) {
  IntrprtCodeChanged();
  IntrprtSpace* sp = SpaceOf(address);
  uint32_t off = address & 0xFFFFFFu;
  if (!sp || off >= static_cast<uint32_t>(sp->limit)) return nullptr;
  return sp->words + off;
}

uint32_t* IntrprtSpacePtr(int32_t offset) {
  return IntrprtCodePtr((static_cast<uint32_t>(Intrp().currentSpace) << 24) | static_cast<uint32_t>(offset));
}

void IntrprtPatchAdd(uint32_t* word, int32_t n) {
  IntrprtCodeChanged();
  if (word) *word += static_cast<uint32_t>(n);
}

// ---- Stacks ------------------------------------------------------------------------

void IntrprtPush(uint64_t raw, int32_t type) {
  IntrprtState& s = Intrp();
  if (s.valueDepth >= s.capacity) return IntrprtError(kScrErrStackFull);
  if (s.typeDepth >= s.capacity) return IntrprtError(kScrErrTypeFull);
  s.types[++s.typeDepth] = type;
  uint64_t& cell = s.values[++s.valueDepth];
  if (type == kTypeChar)
    std::memcpy(&cell, &raw, 1);
  else if (type == kTypeReal)
    cell = raw;
  else
    std::memcpy(&cell, &raw, 4);
}

void IntrprtPushLong(int32_t value, int32_t type) {
  uint64_t raw = 0;
  SetCellLong(raw, value);
  IntrprtPush(raw, type);
}

void IntrprtPushReal(double value) {
  uint64_t raw = 0;
  SetCellReal(raw, value);
  IntrprtPush(raw, kTypeReal);
}

void IntrprtTypePush(int32_t type) {
  IntrprtState& s = Intrp();
  if (s.typeDepth >= s.capacity) return IntrprtError(kScrErrTypeFull);
  s.types[++s.typeDepth] = type;
}

int32_t IntrprtTypePop() {
  IntrprtState& s = Intrp();
  if (s.typeDepth <= 0) {
    IntrprtError(kScrErrTypeEmpty);
    return 0;
  }
  return s.types[s.typeDepth--];
}

int32_t IntrprtTypePeek(int32_t depth) {
  IntrprtState& s = Intrp();
  int32_t i = s.typeDepth + depth;
  if (!s.types || i < 1 || i > s.capacity) return 0;
  return s.types[i];
}

int32_t IntrprtTypeDepth() { return Intrp().typeDepth; }
int32_t IntrprtValueDepth() { return Intrp().valueDepth; }
void IntrprtSetValueDepth(int32_t depth) {
  IntrprtState& s = Intrp();
  if (depth >= 0 && depth <= s.capacity) s.valueDepth = depth;
}

static uint64_t CellAtDepth(int32_t depth) {
  IntrprtState& s = Intrp();
  int32_t i = s.valueDepth - depth;
  return (s.values && i >= 1 && i <= s.capacity) ? s.values[i] : 0;
}
int32_t IntrprtCellLong(int32_t depth) { return CellLong(CellAtDepth(depth)); }
double IntrprtCellReal(int32_t depth) { return CellReal(CellAtDepth(depth)); }
int32_t IntrprtCellChar(int32_t depth) { return CellChar(CellAtDepth(depth)); }

void IntrprtRetPush(uint32_t v) {
  IntrprtState& s = Intrp();
  if (s.retDepth >= s.capacity) return IntrprtError(kScrErrStackFull);
  s.rets[++s.retDepth] = v;
}
uint32_t IntrprtRetPop() {
  IntrprtState& s = Intrp();
  if (s.retDepth <= 0) {
    IntrprtError(kScrErrStackEmpty);
    return 0;
  }
  return s.rets[s.retDepth--];
}
uint32_t IntrprtRetTop() {
  IntrprtState& s = Intrp();
  if (s.retDepth <= 0) {
    IntrprtError(kScrErrStackEmpty);
    return 0;
  }
  return s.rets[s.retDepth];
}
int32_t IntrprtRetDepth() { return Intrp().retDepth; }
void IntrprtFramePush(int32_t v) {
  IntrprtState& s = Intrp();
  if (s.frameDepth >= s.capacity) return IntrprtError(kScrErrStackFull);
  s.frames[++s.frameDepth] = v;
}
int32_t IntrprtFramePop() {
  IntrprtState& s = Intrp();
  if (s.frameDepth <= 0) {
    IntrprtError(kScrErrStackEmpty);
    return 0;
  }
  return s.frames[s.frameDepth--];
}
int32_t IntrprtFrameTop() {
  IntrprtState& s = Intrp();
  if (s.frameDepth <= 0) {
    IntrprtError(kScrErrStackEmpty);
    return 0;
  }
  return s.frames[s.frameDepth];
}
void IntrprtCtlPush(uint32_t v) {
  IntrprtState& s = Intrp();
  if (s.ctlDepth >= s.capacity) return IntrprtError(kScrErrStackFull);
  s.ctls[++s.ctlDepth] = v;
}
uint32_t IntrprtCtlPop() {
  IntrprtState& s = Intrp();
  if (s.ctlDepth <= 0) {
    IntrprtError(kScrErrStackEmpty);
    return 0;
  }
  return s.ctls[s.ctlDepth--];
}
int32_t IntrprtCtlDepth() { return Intrp().ctlDepth; }

void IntrprtConvertCell(int32_t depth, int32_t from, int32_t to) {
  IntrprtState& s = Intrp();
  int32_t i = s.valueDepth - depth;
  if (!s.values || i < 1 || i > s.capacity || from == to) return;
  ConvertCellType(s.values[i], from, to);
}

static int32_t TypeRank(int32_t t) { return t == kTypeReal ? 3 : (t == kTypeLong ? 2 : 1); }

int32_t IntrprtUnifyOperands(int32_t& topType, int32_t& deeperType) {
  IntrprtState& s = Intrp();
  if (IntrprtIsPointer(topType)) {
    if (deeperType != kTypeLong) {
      IntrprtError(kScrErrTypeMismatch);
      return 128;
    }
    return topType;
  }
  if (IntrprtIsPointer(deeperType)) {
    if (topType != kTypeLong) {
      IntrprtError(kScrErrTypeMismatch);
      return 128;
    }
    if (s.valueDepth >= 2) {
      uint64_t t = s.values[s.valueDepth];
      s.values[s.valueDepth] = s.values[s.valueDepth - 1];
      s.values[s.valueDepth - 1] = t;
    }
    std::swap(topType, deeperType);
    return topType;
  }
  if (TypeRank(topType) < TypeRank(deeperType)) {
    IntrprtConvertCell(0, topType, deeperType);
    topType = deeperType;
  } else if (TypeRank(deeperType) < TypeRank(topType)) {
    IntrprtConvertCell(1, deeperType, topType);
    deeperType = topType;
  }
  return topType;
}

// ---- Emitters ----------------------------------------------------------------------

static bool Emit(const uint32_t* words, int32_t n) {
  IntrprtCodeChanged();
  IntrprtSpace* sp = Current();
  if (!sp || sp->here + n > sp->limit) {
    IntrprtError(kScrErrSpaceFull);
    return false;
  }
  std::memcpy(sp->words + sp->here, words, static_cast<size_t>(n) * 4);
  std::memset(sp->data + sp->here, 0, static_cast<size_t>(n));
  sp->here += n;
  if (uint32_t* def = IntrprtCodePtr(Intrp().currentDefinition))
    if (Intrp().currentDefinition) def[kHdrLength] += static_cast<uint32_t>(n);
  return true;
}

void IntrprtCompileWord(uint32_t word) { Emit(&word, 1); }

void IntrprtCompileReal(const double& value) {
  uint32_t w[2];
  std::memcpy(w, &value, 8);
  Emit(w, 2);
}

void IntrprtCompileLiteral(uint32_t value) {
  uint32_t w[2] = {kCodeLiteral, value};
  Emit(w, 2);
}

void IntrprtCompileData(uint32_t value, int32_t type) {
  uint32_t w[2] = {0xFD000001u | ((static_cast<uint32_t>(type) & 0xFF) << 16), value};
  Emit(w, 2);
}

void IntrprtCompileDataHeader(int32_t count, int32_t type) {
  uint32_t w = 0xFE000000u | ((static_cast<uint32_t>(type) & 0xFF) << 16) | (static_cast<uint32_t>(count) & 0xFFFF);
  Emit(&w, 1);
}

// ---- Definitions --------------------------------------------------------------------

void IntrprtDefineWord(const char* name, uint32_t signature, int32_t argCount, int32_t kind,
                       int32_t resultType) {
  IntrprtState& s = Intrp();
  IntrprtSpace* sp = Current();
  if (!sp || sp->limit - sp->here < 256) return IntrprtError(kScrErrSpaceFull);
  CopyToken(name, 255);
  if (SearchSpace(s.currentSpace, s.token)) IntrprtError(kScrErrDuplicate);
  int32_t len = static_cast<int32_t>(std::strlen(s.token));
  if (len > 254) len = 254;
  int32_t hlen = (len + 40) / 4;
  uint32_t* h = sp->words + sp->here;
  std::memset(h, 0, static_cast<size_t>(hlen) * 4);
  std::memset(sp->data + sp->here, 0, static_cast<size_t>(hlen));
  h[kHdrLength] = static_cast<uint32_t>(hlen);
  h[kHdrHeaderLength] = static_cast<uint32_t>(hlen);
  h[kHdrReserved] = 0;
  h[kHdrKind] = static_cast<uint32_t>(kind);
  h[kHdrClass] = 10;
  h[kHdrResult] = static_cast<uint32_t>(resultType);
  h[kHdrSignature] = signature;
  h[kHdrArgCount] = static_cast<uint32_t>(argCount);
  h[kHdrFlags] = 0;
  std::memcpy(reinterpret_cast<char*>(h + kHdrName), s.token, static_cast<size_t>(len));
  s.currentDefinition = (static_cast<uint32_t>(s.currentSpace) << 24) | static_cast<uint32_t>(sp->here);
  sp->here += hlen;
}

static void DefineNative(ScriptNative fn, const char* name, uint32_t signature, int32_t argCount,
                         int32_t tokenClass, int32_t kind, int32_t resultType) {
  IntrprtState& s = Intrp();
  if (IntrprtGlobalErrorFlag() || !s.running) return;
  if (s.nativeCount >= s.nativeCapacity) return IntrprtError(kScrErrNativeFull);
  int32_t index = s.nativeCount++;
  s.natives[index] = fn;
  IntrprtDefineWord(name, signature, argCount, kind, resultType);
  if (IntrprtErrorPending()) return;
  IntrprtSetWordField(s.currentDefinition, kHdrClass, tokenClass);
  IntrprtCompileWord(static_cast<uint32_t>(index));
  IntrprtCompileWord(kCodeEnd);
}

void IntrprtDefineProc(ScriptNative fn, const char* name, uint32_t signature, int32_t argCount,
                       int32_t tokenClass) {
  DefineNative(fn, name, signature, argCount, tokenClass, kWordNativeProc, 0);
}
void IntrprtDefineStackWord(ScriptNative fn, const char* name, uint32_t signature,
                            int32_t argCount, int32_t tokenClass) {
  DefineNative(fn, name, signature, argCount, tokenClass, kWordStackWord, 0);
}
void IntrprtDefineFunc(ScriptNative fn, const char* name, uint32_t signature, int32_t argCount,
                       int32_t tokenClass, int32_t resultType) {
  DefineNative(fn, name, signature, argCount, tokenClass, kWordNativeFunc, resultType);
}
void IntrprtDefineStackFunc(ScriptNative fn, const char* name, uint32_t signature,
                            int32_t argCount, int32_t tokenClass, int32_t resultType) {
  DefineNative(fn, name, signature, argCount, tokenClass, kWordStackFunc, resultType);
}

void Immediate() {
  if (IntrprtGlobalErrorFlag()) return;
  if (uint32_t* h = IntrprtCodePtr(Intrp().currentDefinition)) h[kHdrFlags] |= kWordImmediate;
}

void IntrprtMarkControlWord() {
  if (IntrprtGlobalErrorFlag()) return;
  if (uint32_t* h = IntrprtCodePtr(Intrp().currentDefinition)) h[kHdrFlags] |= kWordControl;
}

uint32_t IntrprtCurrentDefinition() { return Intrp().currentDefinition; }
void IntrprtSetCurrentDefinition(uint32_t address) { Intrp().currentDefinition = address; }

int32_t IntrprtWordClass(uint32_t address) {
  const uint32_t* h = HeaderAt(address);
  return h ? static_cast<int32_t>(h[kHdrClass]) : 0;
}
int32_t IntrprtWordResult(uint32_t address) {
  const uint32_t* h = HeaderAt(address);
  return h ? static_cast<int32_t>(h[kHdrResult]) : 0;
}
int32_t IntrprtWordArgCount(uint32_t address) {
  const uint32_t* h = HeaderAt(address);
  return h ? static_cast<int32_t>(h[kHdrArgCount]) : 0;
}
int32_t IntrprtWordKind(uint32_t address) {
  const uint32_t* h = HeaderAt(address);
  return h ? static_cast<int32_t>(h[kHdrKind]) : 0;
}
int32_t IntrprtWordFlags(uint32_t address) {
  const uint32_t* h = HeaderAt(address);
  return h ? static_cast<int32_t>(h[kHdrFlags]) : 0;
}
uint32_t IntrprtWordSignature(uint32_t address) {
  const uint32_t* h = HeaderAt(address);
  return h ? h[kHdrSignature] : 0;
}
int32_t IntrprtWordHeaderLength(uint32_t address) {
  const uint32_t* h = HeaderAt(address);
  return h ? static_cast<int32_t>(h[kHdrHeaderLength]) : 0;
}
const char* IntrprtWordName(uint32_t address) {
  const uint32_t* h = HeaderAt(address);
  if (!h) return "";
  // A damaged header may hold a name without its NUL.
  const char* name = reinterpret_cast<const char*>(h + kHdrName);
  return std::memchr(name, 0, (h[kHdrHeaderLength] - kHdrName) * 4) ? name : "";
}
void IntrprtSetWordField(uint32_t address, int32_t field, int32_t value) {
  // The current definition may still be shorter than a header reads; only its own
  // fields are written.
  uint32_t* h = IntrprtCodePtr(address);
  if (h && field >= 0 && field < kHdrName && IntrprtCodePtr(address + kHdrName))
    h[field] = static_cast<uint32_t>(value);
}
int32_t IntrprtNativeCount() { return Intrp().nativeCount; }

// ---- Dictionary ------------------------------------------------------------------------

uint32_t IntrprtFindToken() {
  IntrprtState& s = Intrp();
  if (!s.spaces || !s.token) return 0;
  int32_t cur = s.currentSpace;
  uint32_t w = SearchSpace(0, s.token);
  if (!w && cur != 0) w = SearchSpace(cur, s.token);
  if (!w && cur != 1) w = SearchSpace(1, s.token);
  if (!w && cur != 2) w = SearchSpace(2, s.token);
  return w;
}

uint32_t IntrprtFindWord(const char* name) {
  if (!Intrp().token) return 0;
  CopyToken(name, 255);
  return IntrprtFindToken();
}

void IntrprtHideWord(const char* name) {
  uint32_t w = IntrprtFindWord(name);
  if (uint32_t* h = w ? IntrprtCodePtr(w) : nullptr) reinterpret_cast<uint8_t*>(h + kHdrName)[0] |= 0x80;
}

char* IntrprtTokenBuffer() { return Intrp().token; }

// ---- Running -------------------------------------------------------------------------

void IntrprtRunWord(uint32_t address) {
  IntrprtState& s = Intrp();
  if (!s.running) return;
  s.errPending = ErrGet(kErrScript) != 0;
  if (s.errPending) return;
  const uint32_t* h = HeaderAt(address);
  if (!h) return IntrprtError(kScrErrBadKind);
  // A read space runs only once its calls into space 2 land on words there.
  if (!IntrprtSettleSpace(static_cast<int32_t>(address >> 24))) return IntrprtError(kScrErrMemory);
  s.currentWord = address;
  uint32_t saved = s.ip;
  IntrprtRetPush(saved);
  if (s.errPending) return;
  s.ip = address + h[kHdrHeaderLength];
  IntrprtRunScope scope;
  if (IntrprtAttention() && IntrprtTakeAttention())
    IntrprtError(kScrErrInterrupted);
  else
    s.executors[h[kHdrKind] & 7](address);
  s.ip = s.retDepth >= 1 ? s.rets[s.retDepth--] : saved;
}

void IntrprtExecWord(uint32_t address) { IntrprtRunWord(address); }

uint32_t IntrprtCurrentWord() { return Intrp().currentWord; }
void IntrprtSetCurrentWord(uint32_t address) { Intrp().currentWord = address; }

// ---- Errors --------------------------------------------------------------------------

int32_t IntrprtGlobalErrorFlag() { return GetErrorFlag(); }

bool IntrprtErrorPending() { return Intrp().errPending = ErrGet(kErrScript) != 0; }

int32_t IntrprtErrorCode() {
  ErrRecord r;
  return ErrGet(kErrScript, &r) ? r.code : 0;
}

const char* IntrprtMessage() { return Intrp().message ? Intrp().message : ""; }

void IntrprtClearError() {
  ResetErrorHandler(kErrScript);
  Intrp().errPending = false;
}

namespace {

// The text of a compile error: the token, the line number and the source line, as
// three NUL-separated strings.
void CompileErrorText(char* buf) {
  IntrprtState& s = Intrp();
  char* p = buf;
  const char* tok = (s.token && s.token[0]) ? s.token : "?";
  int32_t n = 0;
  while (n < 63 && tok[n]) *p++ = tok[n++];
  *p++ = 0;
  p += std::snprintf(p, 16, "%ld\r", static_cast<long>(s.line));
  *p++ = 0;
  // Find the segment of the line: one per CR or LF, or per 129 characters.
  int32_t pos = 0, segment = 1;
  while (s.source && segment < s.line && pos < s.sourceLength) {
    int32_t k = 0;
    while (pos < s.sourceLength) {
      char c = s.source[pos++];
      ++k;
      if (c == '\r' || c == '\n' || c == 0 || k >= 129) break;
    }
    ++segment;
  }
  int32_t k = 0;
  while (s.source && pos < s.sourceLength && k < 129) {
    char c = s.source[pos++];
    p[k++] = c;
    if (c == '\r' || c == '\n' || c == 0) break;
  }
  p[k] = 0;
}

}  // namespace

void IntrprtError(int32_t code) {
  IntrprtState& s = Intrp();
  int32_t severity = (code == kScrErrMemory || code == kScrErrNativeFull) ? kSevFatal : kSevError;
  int32_t pending = ErrGet(kErrScript);
  if (pending && pending >= severity) {
    s.errPending = true;
    return;
  }
  const char* text = nullptr;
  if (severity != kSevFatal && s.message) {
    std::memset(s.message, 0, kBufferSize);
    if (s.compileState == 3) {
      CompileErrorText(s.message);
    } else if (s.currentWord) {
      std::snprintf(s.message, kBufferSize, "\rStack0: %.64s", IntrprtWordName(s.currentWord));
    }
    text = s.message;
  }
  ErrRecord rec;
  rec.severity = severity;
  rec.code = code;
  rec.subcode = code;
  rec.text = text;
  ErrSet(kErrScript, &rec);
  s.errPending = true;
}

// ---- Address space ---------------------------------------------------------------------

namespace {

// The host bytes of an address's region from the address on, and how many there are.
uint8_t* RegionBytes(uint32_t address, uint64_t& room) {
  IntrprtState& s = Intrp();
  room = 0;
  if (!s.spaces) return nullptr;
  if (!(address & 0x80000000u)) {
    uint32_t space = address >> 23;
    uint64_t off = address & (kSpaceDataBytes - 1);
    if (space == 0 || space > static_cast<uint32_t>(kLastSpace)) return nullptr;
    IntrprtSpace& sp = s.spaces[space];
    uint64_t size = static_cast<uint64_t>(sp.here) * 4;
    if (!sp.words || off >= size) return nullptr;
    room = size - off;
    return reinterpret_cast<uint8_t*>(sp.words) + off;
  }
  uint32_t region = address >> 24;
  uint64_t off = address & 0xFFFFFFu;
  if (region == kRegionStack) {
    uint64_t size = (static_cast<uint64_t>(s.capacity) + 1) * 8;
    if (off < 8 || off >= size) return nullptr;
    room = size - off;
    return reinterpret_cast<uint8_t*>(s.values) + off;
  }
  IntrprtExposed& e = s.exposed[region - kRegionBlocks];
  if (!e.base || off >= e.bytes) return nullptr;
  room = e.bytes - off;
  return e.base + off;
}

}  // namespace

uint8_t* IntrprtAddressToHost(uint32_t address, uint32_t bytes) {
  uint64_t room;
  uint8_t* p = RegionBytes(address, room);
  return (p && (bytes ? bytes : 1) <= room) ? p : nullptr;
}

uint8_t* IntrprtAddressToHostForWrite(uint32_t address, uint32_t bytes) {
  uint8_t* p = IntrprtAddressToHost(address, bytes);
  if (!p || (address & 0x80000000u)) return p;
  const IntrprtSpace& sp = Intrp().spaces[address >> 23];
  uint32_t off = address & (kSpaceDataBytes - 1);
  uint32_t last = off + (bytes ? bytes : 1) - 1;
  for (uint32_t w = off / 4; w <= last / 4; ++w)
    if (!sp.data[w]) return nullptr;
  return p;
}

void IntrprtMarkData(int32_t space, int32_t fromWord, int32_t words) {
  IntrprtState& s = Intrp();
  if (!s.spaces || space < 0 || space > kLastSpace || !s.spaces[space].words) return;
  IntrprtSpace& sp = s.spaces[space];
  if (fromWord < 0 || words < 0 || fromWord > sp.limit || words > sp.limit - fromWord) return;
  std::memset(sp.data + fromWord, 1, static_cast<size_t>(words));
}

uint32_t IntrprtAddressRoom(uint32_t address) {
  uint64_t room;
  RegionBytes(address, room);
  return static_cast<uint32_t>(room);
}

bool IntrprtSpaceRun(uint32_t address, bool write, uint32_t& first, uint8_t*& host, uint32_t& bytes) {
  IntrprtState& s = Intrp();
  if (!s.spaces || (address & 0x80000000u)) return false;
  const uint32_t space = address >> 23;
  if (space == 0 || space > static_cast<uint32_t>(kLastSpace)) return false;
  const IntrprtSpace& sp = s.spaces[space];
  const uint32_t words = static_cast<uint32_t>(std::max(sp.here, 0));
  const uint32_t at = (address & (kSpaceDataBytes - 1)) / 4;
  if (!sp.words || at >= words) return false;
  uint32_t from = 0, to = words;
  if (write) {
    // The data words on either side, up to the first word that is not data.
    if (!sp.data[at]) return false;
    const void* after = std::memchr(sp.data + at, 0, words - at);
    to = after ? static_cast<uint32_t>(static_cast<const uint8_t*>(after) - sp.data) : words;
    from = at;
    while (from > 0 && sp.data[from - 1]) --from;
  }
  first = (space << 23) | (from * 4);
  host = reinterpret_cast<uint8_t*>(sp.words + from);
  bytes = (to - from) * 4;
  return true;
}

uint32_t IntrprtCellAddress(int32_t cell) {
  return (kRegionStack << 24) | (static_cast<uint32_t>(cell) * 8u & 0xFFFFFFu);
}

uint32_t IntrprtSpaceDataAddress(int32_t space, int32_t wordOffset) {
  return (static_cast<uint32_t>(space) << 23) | ((static_cast<uint32_t>(wordOffset) * 4u) & (kSpaceDataBytes - 1));
}

uint32_t IntrprtExposeBlock(void* base, uint32_t bytes) {
  IntrprtState& s = Intrp();
  if (!base || bytes == 0 || bytes > 0xFFFFFFu) return 0;
  for (int32_t i = 0; i < kExposedBlockCount; ++i)
    if (!s.exposed[i].base) {
      s.exposed[i].base = static_cast<uint8_t*>(base);
      s.exposed[i].bytes = bytes;
      return (kRegionBlocks + static_cast<uint32_t>(i)) << 24;
    }
  return 0;
}

void IntrprtWithdrawBlock(uint32_t address) {
  uint32_t region = address >> 24;
  if (region >= kRegionBlocks && region < kRegionBlocks + kExposedBlockCount)
    Intrp().exposed[region - kRegionBlocks] = IntrprtExposed{};
}

// ---- Native arguments ------------------------------------------------------------------

namespace {
uint8_t* ArgBytes(const ScriptCall& call, int32_t i, int32_t n, int32_t size, bool write = false) {
  if (i < 0 || i >= call.count || n < 0 || n > 0xFFFFFF / size) {
    IntrprtError(kScrErrTypeMismatch);
    return nullptr;
  }
  uint32_t bytes = static_cast<uint32_t>(n * size);
  uint8_t* p = write ? IntrprtAddressToHostForWrite(call.Address(i), bytes) : IntrprtAddressToHost(call.Address(i), bytes);
  if (!p) IntrprtError(kScrErrTypeMismatch);
  return p;
}
}  // namespace

bool ScriptCall::GetReals(int32_t i, double* out, int32_t n) const {
  uint8_t* p = ArgBytes(*this, i, n, 8);
  if (p) std::memcpy(out, p, static_cast<size_t>(n) * 8);
  return p != nullptr;
}
bool ScriptCall::SetReals(int32_t i, const double* in, int32_t n) const {
  uint8_t* p = ArgBytes(*this, i, n, 8, true);
  if (p) std::memcpy(p, in, static_cast<size_t>(n) * 8);
  return p != nullptr;
}
bool ScriptCall::GetLongs(int32_t i, int32_t* out, int32_t n) const {
  uint8_t* p = ArgBytes(*this, i, n, 4);
  if (p) std::memcpy(out, p, static_cast<size_t>(n) * 4);
  return p != nullptr;
}
bool ScriptCall::SetLongs(int32_t i, const int32_t* in, int32_t n) const {
  uint8_t* p = ArgBytes(*this, i, n, 4, true);
  if (p) std::memcpy(p, in, static_cast<size_t>(n) * 4);
  return p != nullptr;
}
char* ScriptCall::Chars(int32_t i, int32_t n) const {
  return reinterpret_cast<char*>(ArgBytes(*this, i, n, 1, true));
}

const char* ScriptCall::Text(int32_t i) const {
  uint8_t* p = ArgBytes(*this, i, 1, 1);
  if (!p) return nullptr;
  uint32_t room = IntrprtAddressRoom(Address(i));
  if (std::memchr(p, 0, room)) return reinterpret_cast<const char*>(p);
  IntrprtError(kScrErrTypeMismatch);
  return nullptr;
}

namespace {
// A bad number for the word: the same error as a bad pointer.
bool RefuseArgument() {
  IntrprtError(kScrErrTypeMismatch);
  return false;
}
bool IsCoordinate(double v) { return v >= -kScriptCoordinateLimit && v <= kScriptCoordinateLimit; }
bool IsPixel(int32_t v) { return v >= -kScriptPixelLimit && v <= kScriptPixelLimit; }
}  // namespace

bool ScriptCall::LongIn(int32_t i, int32_t low, int32_t high, int32_t* out) const {
  if (i < 0 || i >= count || args[i].l < low || args[i].l > high) return RefuseArgument();
  *out = args[i].l;
  return true;
}

bool ScriptCall::RealIn(int32_t i, double low, double high, double* out) const {
  // Written so that a NaN fails the test.
  if (i < 0 || i >= count || !(args[i].r >= low && args[i].r <= high)) return RefuseArgument();
  *out = args[i].r;
  return true;
}

bool ScriptCall::GetCoordinates(int32_t i, double* out, int32_t n) const {
  if (!GetReals(i, out, n)) return false;
  for (int32_t k = 0; k < n; ++k)
    if (!IsCoordinate(out[k])) return RefuseArgument();
  return true;
}

bool ScriptCall::GetPixelRect(int32_t i, int32_t* rect, bool sized) const {
  if (!GetLongs(i, rect, 4)) return false;
  for (int32_t k = 0; k < 4; ++k)
    if (!IsPixel(rect[k])) return RefuseArgument();
  if (sized && (rect[2] < rect[0] || rect[3] < rect[1])) return RefuseArgument();
  return true;
}

// ---- Print output ---------------------------------------------------------------------

void IntrprtSetPrintSink(ScriptPrintSink sink, void* context) {
  Intrp().printSink = sink;
  Intrp().printContext = context;
}

void IntrprtPrintText(const char* text) {
  IntrprtState& s = Intrp();
  if (s.printSink)
    s.printSink(text, s.printContext);
  else
    std::fputs(text, stderr);
}
