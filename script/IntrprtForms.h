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

// The operators a step takes on two values of one type (converted before where they
// differ), by name: the right-hand value is the top cell, or, fused into the step,
// a local's value or a literal.
#define ZENTORA_FORM_BINARIES(X) \
  X(AddL) X(SubL) X(MulL) X(DivL) X(AddR) X(SubR) X(MulR) X(DivR) X(Index) \
  X(LessL) X(GreaterL) X(LessEqL) X(GreaterEqL) X(EqualL) X(NotEqualL) X(OrL) X(AndL) \
  X(LessR) X(GreaterR) X(LessEqR) X(GreaterEqR) X(EqualR) X(NotEqualR) X(OrR) X(AndR)

enum FormStepCode : uint8_t {
  kStepLocal1,   // a char local's value
  kStepLocal4,   // a long or pointer local's value
  kStepLocal8,   // a real local's value
  kStepLiteral,  // a long or real literal
  kStepAddress,  // the address of a local or of a local array
  kStepLoad,     // the element the pointer on top leads to, `size` bytes
  kStepConvert,  // the cell `size` below the top from type `from` to type `to`
  // Index: pointer plus or minus long, `size` bytes an element.
#define ZENTORA_BINARY_CODES(name) kStep##name, kStep##name##Local, kStep##name##Literal,
  ZENTORA_FORM_BINARIES(ZENTORA_BINARY_CODES)
#undef ZENTORA_BINARY_CODES
};

// The control words that may close a store: "null", ClearElse, BranchElse, BranchAll.
enum FormTailCode : uint8_t { kTailNull, kTailClearElse, kTailBranchElse, kTailBranchAll };
struct FormTail {
  FormTailCode code = kTailNull;
  uint32_t word = 0;     // the code word
  int32_t next = 0;      // offset after it
  int32_t target = 0;    // the branches: offset of their target
};
inline constexpr int32_t kFormMaxTail = 4;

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

// The fields a run reads first, then the control words and the steps.
struct StatementForm {
  uint32_t position = 0;  // of the first code word (space and offset)
  uint64_t generation = 0;
  FormKind kind = kFormNone;
  uint8_t storeType = 0;   // kFormStore: the type stored
  uint8_t valueCount = 0;  // kFormValues
  uint8_t tailCount = 0;
  int32_t stepCount = 0;
  int32_t lowCell = 0, highCell = 0;  // the locals' cells from the frame base
  int32_t depth = 0;                  // the most cells held at once
  uint32_t length = 0;    // code words, up to the branch's end for kFormBranch
  int32_t skip = 0;       // kFormBranch: offset in the space when the branch is taken
  uint32_t lastWord = 0;  // the word that ran last, for the current word
  uint8_t valueTypes[kFormMaxDepth] = {};
  FormTail tail[kFormMaxTail];
  FormStep steps[kFormMaxSteps];
};

// The words a form is made of, in the running language.
struct FormWords {
  uint32_t local, array, dref, assign, branchNE;
  uint32_t null, clearElse, branchElse, branchAll;  // 0 where the loop does not run them itself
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

// Runs the form at a position whose word is "Local" or "Array", and the forms of
// the statements that follow it, on the stacks (IntrprtFormRun.cpp). Answers the
// position to go on at; `plain` is set when the words there must run one by one (no
// form, or one that met what only the words handle: nothing that counts changed).
// `last` is the word that ran last.
uint32_t RunStatementForms(uint32_t pos, const uint32_t* words, uint32_t here, const FormWords& fw, int64_t base,
                           uint64_t* values, int32_t* types, int32_t& vd, int32_t& td, int32_t cap, int32_t rd,
                           bool& elseFlag, uint32_t& last, bool& plain);
