#pragma once
// The statement forms of compiled code: the statements loops are made of, decoded
// once into a typed, pre-checked form and run in one step by the threaded loop.
//
// A form is a short list of typed steps on the value stack, made from what the code
// words say and the declared types of the locals and arrays they name: each
// operator already knows its operand types (a long beside a real is converted by a
// step of its own), each fetch its size. It ends in a store (`x = e`, `a[i] = e`),
// a branch (`if (e)`, `while (e)`) or values left on the stack (call arguments).
// A form is made again whenever any code of any space changes: every write of code
// goes through the interpreter, which counts it in gIntrprtCodeGeneration.
//
// What depends on the run (the frame, the stack room, the addresses of elements)
// is checked as the form runs; when a check fails, or an operator would raise an
// error, nothing has been stored yet: the words run one by one from the start of
// the statement and raise it as always. The steps write the value cells above the
// top as the separate words would.

#include <cstdint>
#include <cstring>

#include "script/IntrprtState.h"
#include "script/ScriptLanguage.h"

// Counts changes of code; never goes back, also across a restart of the interpreter.
extern uint64_t gIntrprtCodeGeneration;
inline void IntrprtCodeChanged() { ++gIntrprtCodeGeneration; }

// The place in the language of a code word, -1 for any other word.
inline int32_t LangPlace(uint32_t word, const uint8_t* langIndex, uint32_t langLimit) {
  const uint32_t at = word - 0x01000000u;
  return at < langLimit ? static_cast<int32_t>(langIndex[at]) - 1 : -1;
}

// The comparisons and logical operators a step takes, by name and language place.
#define ZENTORA_FORM_RELATIONS(X) \
  X(Less, kLangLess)              \
  X(Greater, kLangGreater)        \
  X(LessEq, kLangLessEq)          \
  X(GreaterEq, kLangGreaterEq)    \
  X(Equal, kLangEqual)            \
  X(NotEqual, kLangNotEqual)      \
  X(Or, kLangOr)                  \
  X(And, kLangAnd)

enum FormStepCode : uint8_t {
  kStepLocal1,   // a char local's value
  kStepLocal4,   // a long or pointer local's value
  kStepLocal8,   // a real local's value
  kStepLiteral,  // a long or real literal
  kStepAddress,  // the address of a local or of a local array
  kStepIndex,    // pointer (deeper) plus or minus long (top), `size` bytes an element
  kStepLoad,     // the element the pointer on top leads to, `size` bytes
  kStepConvert,  // the cell `size` below the top from type `from` to type `to`
  kStepAddL,
  kStepSubL,
  kStepMulL,
  kStepDivL,
  kStepAddR,
  kStepSubR,
  kStepMulR,
  kStepDivR,
  // Comparisons and "&&", "||" on two longs or two reals: a long 1 or 0.
#define ZENTORA_RELATION_CODES(name, op) kStep##name##L, kStep##name##R,
  ZENTORA_FORM_RELATIONS(ZENTORA_RELATION_CODES)
#undef ZENTORA_RELATION_CODES
};

struct FormStep {
  FormStepCode code = kStepLiteral;
  uint8_t op = 0;    // kStepIndex: add (1) or subtract (0)
  uint8_t size = 0;  // element size, or the depth of a conversion
  uint8_t from = 0, to = 0;
  int32_t cell = 0;  // locals: from the frame base
  uint64_t literal = 0;
};

enum FormKind : uint8_t {
  kFormNone,    // nothing to do in one step here: the words run one by one
  kFormStore,   // the value on top stored where the pointer below it leads ("=")
  kFormBranch,  // the value on top taken by BranchNE
  kFormValues,  // the values left on the stack for the words that follow
};

inline constexpr int32_t kFormMaxSteps = 40;
inline constexpr int32_t kFormMaxDepth = 8;

struct StatementForm {
  uint64_t generation = 0;
  uint32_t position = 0;  // of the first code word (space and offset)
  FormKind kind = kFormNone;
  uint8_t storeType = 0;  // kFormStore: the type stored
  uint8_t valueCount = 0;  // kFormValues
  uint8_t valueTypes[kFormMaxDepth] = {};
  uint32_t length = 0;    // code words, up to the branch's end for kFormBranch
  int32_t skip = 0;       // kFormBranch: offset in the space when the branch is taken
  uint32_t lastWord = 0;  // the word that ran last, for the current word
  int32_t lowCell = 0, highCell = 0;  // the locals' cells from the frame base
  int32_t depth = 0;                  // the most cells held at once
  int32_t stepCount = 0;
  FormStep steps[kFormMaxSteps];
};

// The words a form is made of, in the running language.
struct FormWords {
  uint32_t local, array, dref, assign, branchNE;
  const uint8_t* langIndex;
  uint32_t langLimit;
};

// The form of the statement at a code position (made now when there is none of the
// current code).
inline constexpr uint32_t kFormSlots = 1024;
extern StatementForm gIntrprtForms[kFormSlots];
StatementForm& MakeStatementForm(StatementForm& slot, uint32_t position, const uint32_t* words, uint32_t here,
                                 const FormWords& fw);
[[gnu::always_inline]] inline const StatementForm& StatementFormAt(uint32_t position, const uint32_t* words,
                                                                  uint32_t here, const FormWords& fw) {
  StatementForm& slot = gIntrprtForms[((position >> 24) * 977u + (position & 0xFFFFFFu)) % kFormSlots];
  if (slot.position == position && slot.generation == gIntrprtCodeGeneration) [[likely]]
    return slot;
  return MakeStatementForm(slot, position, words, here, fw);
}

// `x op y` for the comparisons and the logical operators, op a place in the
// language. A real is true when it is not zero (of either sign), as "&&" takes it.
template <int32_t kOp, typename T>
[[gnu::always_inline]] inline bool Relation(T x, T y) {
  if constexpr (kOp == kLangLess) return x < y;
  if constexpr (kOp == kLangGreater) return x > y;
  if constexpr (kOp == kLangLessEq) return x <= y;
  if constexpr (kOp == kLangGreaterEq) return x >= y;
  if constexpr (kOp == kLangEqual) return x == y;
  if constexpr (kOp == kLangNotEqual) return x != y;
  if constexpr (kOp == kLangOr) return x != 0 || y != 0;
  if constexpr (kOp == kLangAnd) return x != 0 && y != 0;
}

// A cell from one number type to another, as the operators and "=" convert it.
inline void ConvertCellType(uint64_t& cell, int32_t from, int32_t to) {
  if (from == to) return;
  if (from == kTypeReal) {
    const int32_t v = RealToLong(CellReal(cell));
    if (to == kTypeChar)
      SetCellChar(cell, v);
    else
      SetCellLong(cell, v);
    return;
  }
  const int32_t v = from == kTypeChar ? CellChar(cell) : CellLong(cell);
  if (to == kTypeReal)
    SetCellReal(cell, static_cast<double>(v));
  else if (to == kTypeChar)
    SetCellChar(cell, v);
  else
    SetCellLong(cell, v);
}

// Runs a form on the stacks. Answers the offset in the space of the next code word,
// or -1 when the words must run one by one (nothing that counts changed).
[[gnu::always_inline]] inline int64_t RunStatementForm(const StatementForm& f, int64_t base, uint64_t* values,
                                                      int32_t* types, int32_t& vd, int32_t& td, int32_t cap,
                                                      bool& elseFlag) {
  if (base + f.lowCell < 1 || base + f.highCell > cap || vd + f.depth > cap || td + f.depth > cap) return -1;
  uint64_t* const frame = values + base;
  uint64_t* top = values + vd;  // the cell on top
  for (const FormStep* step = f.steps, *end = f.steps + f.stepCount; step != end; ++step) {
    switch (step->code) {
      case kStepLocal1:
        *++top = frame[step->cell] & 0xFFu;
        break;
      case kStepLocal4:
        *++top = frame[step->cell] & 0xFFFFFFFFu;
        break;
      case kStepLocal8:
        *++top = frame[step->cell];
        break;
      case kStepLiteral:
        *++top = step->literal;
        break;
      case kStepAddress:
        *++top = (kRegionStack << 24) | (static_cast<uint32_t>(base + step->cell) * 8u & 0xFFFFFFu);
        break;
      case kStepIndex: {
        const uint32_t ptr = static_cast<uint32_t>(CellLong(top[-1]));
        const uint32_t move = static_cast<uint32_t>(CellLong(top[0])) * step->size;
        --top;
        SetCellLong(*top, static_cast<int32_t>(step->op ? ptr + move : ptr - move));
        break;
      }
      case kStepLoad: {
        const uint8_t* host = AddressToHostFast(static_cast<uint32_t>(CellLong(*top)), step->size);
        if (!host) return -1;  // DRef raises the error
        CopySmall(top, host, step->size);
        break;
      }
      case kStepConvert:
        ConvertCellType(top[-static_cast<int32_t>(step->size)], step->from, step->to);
        break;
#define ZENTORA_LONG_STEP(code, expr)                                            \
  case code: {                                                                   \
    const uint32_t x = static_cast<uint32_t>(CellLong(top[-1]));                 \
    const uint32_t y = static_cast<uint32_t>(CellLong(top[0]));                  \
    --top;                                                                       \
    SetCellLong(*top, static_cast<int32_t>(expr));                               \
    break;                                                                       \
  }
        ZENTORA_LONG_STEP(kStepAddL, x + y)
        ZENTORA_LONG_STEP(kStepSubL, x - y)
        ZENTORA_LONG_STEP(kStepMulL, x * y)
#undef ZENTORA_LONG_STEP
      case kStepDivL: {
        const int32_t x = CellLong(top[-1]), y = CellLong(top[0]);
        if (y == 0) return -1;  // refused by the word itself
        --top;
        SetCellLong(*top, static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(x) / y)));
        break;
      }
#define ZENTORA_REAL_STEP(code, sign)                     \
  case code: {                                            \
    const double x = CellReal(top[-1]), y = CellReal(top[0]); \
    --top;                                                \
    SetCellReal(*top, x sign y);                          \
    break;                                                \
  }
        ZENTORA_REAL_STEP(kStepAddR, +)
        ZENTORA_REAL_STEP(kStepSubR, -)
        ZENTORA_REAL_STEP(kStepMulR, *)
        ZENTORA_REAL_STEP(kStepDivR, /)
#undef ZENTORA_REAL_STEP
#define ZENTORA_RELATION_STEPS(name, op)                            \
  case kStep##name##L: {                                           \
    const bool r = Relation<op>(CellLong(top[-1]), CellLong(top[0])); \
    --top;                                                         \
    *top = r ? 1u : 0u;                                            \
    break;                                                         \
  }                                                                \
  case kStep##name##R: {                                           \
    const bool r = Relation<op>(CellReal(top[-1]), CellReal(top[0])); \
    --top;                                                         \
    *top = r ? 1u : 0u;                                            \
    break;                                                         \
  }
        ZENTORA_FORM_RELATIONS(ZENTORA_RELATION_STEPS)
#undef ZENTORA_RELATION_STEPS
    }
  }
  const uint32_t off = f.position & 0xFFFFFFu;
  switch (f.kind) {
    case kFormStore: {
      // "=": the value made the pointee's type, then stored through the pointer.
      ConvertCellType(*top, f.valueTypes[0], f.storeType);
      const uint32_t size = static_cast<uint32_t>(IntrprtTypeSize(f.storeType));
      uint8_t* host = AddressToHostForWriteFast(static_cast<uint32_t>(CellLong(top[-1])), size);
      if (!host) return -1;  // Assign raises the error
      CopySmall(host, top, size);
      return off + f.length;
    }
    case kFormBranch: {
      // The condition as BranchNE takes it: a real is cut to a long.
      const int32_t t = f.valueTypes[0];
      const int32_t v = t == kTypeReal ? RealToLong(CellReal(*top)) : (t == kTypeChar ? CellChar(*top) : CellLong(*top));
      elseFlag = v == 0;
      return elseFlag ? f.skip : off + f.length;
    }
    default:
      for (int32_t i = 0; i < f.valueCount; ++i) types[td + 1 + i] = f.valueTypes[i];
      td += f.valueCount;
      vd += f.valueCount;
      return off + f.length;
  }
}
