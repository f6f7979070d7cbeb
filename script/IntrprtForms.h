#pragma once
// The statement forms of compiled code: the statements loops are made of, decoded
// once into a typed, pre-checked form and run in one step by the threaded loop.
//
// A form holds what the code words say (operand cells relative to the frame, their
// declared types, literals, the operator, the branch target) and is made again
// whenever any code of any space changes: every write of code goes through the
// interpreter, which counts it in gIntrprtCodeGeneration. What depends on the run
// (the frame, the stack room) is checked each time the form runs; when a check
// fails, or the operator itself would raise an error, the words run one by one and
// raise it as always.

#include <cstdint>
#include <cstring>

#include "script/IntrprtState.h"
#include "script/ScriptLanguage.h"

// Counts changes of code; never goes back, also across a restart of the interpreter.
extern uint64_t gIntrprtCodeGeneration;
inline void IntrprtCodeChanged() { ++gIntrprtCodeGeneration; }

// The truth of a cell for "&&" and "||", as the operators take it.
inline bool CellTruth(uint64_t raw, int32_t type) {
  if (type == kTypeReal) return (raw & 0x7FFFFFFFFFFFFFFFull) != 0;
  return CellLong(raw) != 0;
}

// `x op y` for the comparisons and the logical operators, op a place in the language.
// (Chains of tests rather than switches: a jump table's one indirect jump predicts
// badly when the operators of a loop take turns.)
template <typename T>
[[gnu::always_inline]] inline bool Relation(int32_t op, T x, T y) {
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
inline bool IsNumberOperator(int32_t op) { return op >= kLangAdd && (op <= kLangDiv || IsRelation(op)); }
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
      SetCellLong(a, Relation(op, x, y));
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
      r = Relation(op, x, y);
    a = 0;
    SetCellLong(a, r);
    return kTypeLong;
  }
  return kTypeReal;
}

// A long or real cell made the type of the variable it is stored in, as "=" does.
inline void ConvertNumber(uint64_t& cell, int32_t from, int32_t to) {
  if (from == to) return;
  if (from == kTypeReal)
    SetCellLong(cell, RealToLong(CellReal(cell)));
  else
    SetCellReal(cell, static_cast<double>(CellLong(cell)));
}

// The place in the language of a code word, -1 for any other word.
inline int32_t LangPlace(uint32_t word, const uint8_t* langIndex, uint32_t langLimit) {
  const uint32_t at = word - 0x01000000u;
  return at < langLimit ? static_cast<int32_t>(langIndex[at]) - 1 : -1;
}

// One operand: a long or real local fetched at once, or a literal.
struct FormOperand {
  uint8_t type = 0;    // kTypeLong or kTypeReal
  bool local = false;  // true: `cell` is the local's cell from the frame base
  int32_t cell = 0;
  uint64_t literal = 0;

  // The cell it pushes (a long in its low four bytes, the rest zero); false when
  // the local's cell lies outside the stack.
  [[gnu::always_inline]] bool Fetch(int64_t base, int32_t cap, const uint64_t* values, uint64_t& raw) const {
    if (!local) {
      raw = literal;
      return true;
    }
    const int64_t at = base + cell;
    if (at < 1 || at > cap) return false;
    raw = values[at];
    if (type != kTypeReal) raw &= 0xFFFFFFFFu;
    return true;
  }
};

enum FormKind : uint8_t {
  kFormNone,     // nothing to do in one step here: the words run one by one
  kFormBranch,   // `y rel z` feeding BranchNE
  kFormValue,    // `y op z`, its value pushed
  kFormStore,    // `x = y`
  kFormStoreOp,  // `x = y op z`
  kFormExprStore,   // `x = e`, e longer than one operator over long and real operands
  kFormExprBranch,  // such an e feeding BranchNE
};

// One step of a longer expression: an operand pushed, or an operator on the top
// two cells, whose operand types are known from the declarations.
struct FormStep {
  bool isOperator = false;
  uint8_t op = 0, deeper = 0, top = 0;  // operator: place, operand types
  FormOperand operand;
};
inline constexpr int32_t kFormMaxSteps = 15;

struct StatementForm {
  uint64_t generation = 0;
  uint32_t position = 0;  // of the first code word (space and offset)
  FormKind kind = kFormNone;
  uint8_t op = 0;           // place in the language of the operator
  uint8_t stored = 0;       // type of x
  uint32_t length = 0;      // code words, up to the branch's end for kFormBranch
  int32_t x = 0;            // x's cell from the frame base
  int32_t skip = 0;         // kFormBranch: offset in the space when the branch is taken
  uint32_t lastWord = 0;    // the word that ran last, for the current word
  FormOperand y, z;
  // Longer expressions: their steps in the order of the code, and the most cells
  // they hold at once.
  int32_t stepCount = 0;
  int32_t depth = 0;
  FormStep steps[kFormMaxSteps];
};

// The words a form is made of, in the running language.
struct FormWords {
  uint32_t local, dref, assign, branchNE;
  const uint8_t* langIndex;
  uint32_t langLimit;
};

// The form of the statement at a code position whose word is "Local" (made now
// when there is none of the current code).
inline constexpr uint32_t kFormSlots = 1024;  // about 460 KB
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

// Runs a form on the stacks. Answers the offset in the space of the next code
// word, or -1 when the words must run one by one (nothing that counts changed).
// The cells above the top are written as the separate words write them.
template <FormKind kKind>
[[gnu::always_inline]] inline int64_t RunStatementForm(const StatementForm& f, int64_t base, uint64_t* values,
                                                      int32_t* types, int32_t& vd, int32_t& td, int32_t cap,
                                                      bool& elseFlag) {
  const uint32_t off = f.position & 0xFFFFFFu;
  if (vd + 3 > cap || td + 3 > cap) return -1;
  uint64_t y, z;
  switch (kKind) {
    case kFormBranch:
    case kFormValue: {
      if (!f.y.Fetch(base, cap, values, y) || !f.z.Fetch(base, cap, values, z)) return -1;
      uint64_t& a = values[vd + 1];
      uint64_t& b = values[vd + 2];
      a = y;
      b = z;
      const int32_t rt = NumberOperator(f.op, a, f.y.type, b, f.z.type);
      if (!rt) return -1;
      if (kKind == kFormBranch) {
        elseFlag = CellLong(a) == 0;
        return elseFlag ? f.skip : off + f.length;
      }
      ++vd;
      types[++td] = rt;
      return off + f.length;
    }
    case kFormStore:
    case kFormStoreOp: {
      const int64_t cellX = base + f.x;
      if (cellX < 1 || cellX > cap || !f.y.Fetch(base, cap, values, y)) return -1;
      values[vd + 1] = (kRegionStack << 24) | (static_cast<uint32_t>(cellX) * 8u & 0xFFFFFFu);
      uint64_t& a = values[vd + 2];
      a = y;
      int32_t rt = f.y.type;
      if (kKind == kFormStoreOp) {
        if (!f.z.Fetch(base, cap, values, z)) return -1;
        uint64_t& b = values[vd + 3];
        b = z;
        rt = NumberOperator(f.op, a, f.y.type, b, f.z.type);
        if (!rt) return -1;
      }
      ConvertNumber(a, rt, f.stored);
      CopySmall(&values[cellX], &a, f.stored == kTypeReal ? 8 : 4);
      return off + f.length;
    }
    case kFormExprStore:
    case kFormExprBranch: {
      if (vd + f.depth + 1 > cap) return -1;
      int32_t top = vd;
      int64_t cellX = 0;
      if (kKind == kFormExprStore) {
        cellX = base + f.x;
        if (cellX < 1 || cellX > cap) return -1;
        values[++top] = (kRegionStack << 24) | (static_cast<uint32_t>(cellX) * 8u & 0xFFFFFFu);
      }
      int32_t rt = 0;
      for (int32_t i = 0; i < f.stepCount; ++i) {
        const FormStep& step = f.steps[i];
        if (!step.isOperator) {
          if (!step.operand.Fetch(base, cap, values, values[top + 1])) return -1;
          ++top;
          continue;
        }
        rt = NumberOperator(step.op, values[top - 1], step.deeper, values[top], step.top);
        if (!rt) return -1;
        --top;
      }
      if (kKind == kFormExprStore) {
        ConvertNumber(values[top], rt, f.stored);
        CopySmall(&values[cellX], &values[top], f.stored == kTypeReal ? 8 : 4);
        return off + f.length;
      }
      // The condition as BranchNE takes it: a real is cut to a long.
      const int32_t v = rt == kTypeReal ? RealToLong(CellReal(values[top])) : CellLong(values[top]);
      elseFlag = v == 0;
      return elseFlag ? f.skip : off + f.length;
    }
    default:
      return -1;
  }
}
