// The built-in words: operators, fetch and store, Print, Beep, and the table that
// defines the whole language in its fixed order.

#include <cstdio>
#include <cstring>

#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "script/Declarations.h"
#include "script/IntrprtState.h"
#include "script/ScriptLanguage.h"

namespace {

// Raises the error and leaves the value stack as it is, for words that have nothing to drop.
inline ScriptResult Fail(int32_t code) {
  IntrprtError(code);
  return {};
}

// An operator that fails drops its operands: their types are gone already, so the
// two stacks stay in step.
inline ScriptResult FailDrop(int32_t code, int32_t cells) {
  IntrprtState& s = Intrp();
  IntrprtError(code);
  // Stops at 0 when fewer cells are present than the word takes: depth 1 with 2 cells to drop
  // gives 0, not -1.
  s.valueDepth = s.valueDepth >= cells ? s.valueDepth - cells : 0;
  return {};
}

enum class Op { kAdd, kSub, kMul, kDiv };

// The shared body of the four binary operators. The operand types are already off the type stack
// when a word runs, but they can still be read: slot 2 is the top operand and slot 1 the deeper
// one. They must be read before PushType writes the result's type over them.
ScriptResult Arithmetic(Op op) {
  IntrprtState& s = Intrp();
  int32_t top = PeekType(2);
  int32_t deeper = PeekType(1);
  if (s.valueDepth < 2) return FailDrop(kScrErrTypeEmpty, 2);
  // Brings both cells to one common type and moves a pointer operand to the top, so the cells may
  // be read only after this call.
  int32_t rt = IntrprtUnifyOperands(top, deeper);
  if (s.errPending) return FailDrop(kScrErrTypeMismatch, 2);
  uint64_t& a = s.values[s.valueDepth - 1];  // deeper
  uint64_t b = s.values[s.valueDepth];        // top
  if (IntrprtIsPointer(rt)) {
    if (op == Op::kMul || op == Op::kDiv) return FailDrop(kScrErrTypeMismatch, 2);
    uint32_t ptr = static_cast<uint32_t>(CellLong(b));
    // The number is scaled by the size of what the pointer points to: with a 4-byte pointee, 1000
    // + 3 gives 1012. Unsigned arithmetic makes an overflowing address wrap in a defined way.
    uint32_t step = static_cast<uint32_t>(CellLong(a)) *
                    static_cast<uint32_t>(IntrprtTypeSize(IntrprtPointeeType(rt)));
    SetCellLong(a, static_cast<int32_t>(op == Op::kAdd ? ptr + step : ptr - step));
  } else if (rt == kTypeReal) {
    // Reals follow floating-point rules, so a division by zero gives infinity or NaN and raises no
    // script error.
    double x = CellReal(a), y = CellReal(b), r = 0.0;
    switch (op) {
      case Op::kAdd: r = x + y; break;
      case Op::kSub: r = x - y; break;
      case Op::kMul: r = x * y; break;
      case Op::kDiv: r = x / y; break;
    }
    SetCellReal(a, r);
  } else {
    // The sums, products and quotients of two 32-bit values fit in 64 bits. Even the lowest long
    // divided by -1 is held as 2147483648 here and only wraps when it is stored.
    int64_t x = rt == kTypeChar ? CellChar(a) : CellLong(a);
    int64_t y = rt == kTypeChar ? CellChar(b) : CellLong(b);
    int64_t r = 0;
    switch (op) {
      case Op::kAdd: r = x + y; break;
      case Op::kSub: r = x - y; break;
      case Op::kMul: r = x * y; break;
      case Op::kDiv:
        // Integer division by zero is refused as a script error.
        if (y == 0) return FailDrop(kScrErrTypeMismatch, 2);
        r = x / y;
        break;
    }
    // Wrap to the width of the type.
    uint32_t wrapped = static_cast<uint32_t>(static_cast<uint64_t>(r));
    // Only the low 8 bits are kept and read as signed: 100 + 100 is 200, which is stored as -56.
    if (rt == kTypeChar)
      SetCellChar(a, static_cast<int32_t>(static_cast<int8_t>(wrapped & 0xFF)));
    else
      SetCellLong(a, static_cast<int32_t>(wrapped));
  }
  // The result was written over the deeper operand, so lowering the depth by one drops the top
  // operand and leaves the result on top.
  --s.valueDepth;
  PushType(rt);
  return {};
}

ScriptResult Add(ScriptCall&) { return Arithmetic(Op::kAdd); }
ScriptResult Sub(ScriptCall&) { return Arithmetic(Op::kSub); }
ScriptResult Mul(ScriptCall&) { return Arithmetic(Op::kMul); }
ScriptResult Div(ScriptCall&) { return Arithmetic(Op::kDiv); }

// The last two are logical operators, not relations. They share Compare because they take the same
// operands and also yield a long.
enum class Cmp { kGt, kLt, kGe, kLe, kEq, kNe, kOr, kAnd };

// Tells whether a cell counts as true under its type. For a real the sign bit is masked off, so
// -0.0 is false just as 0.0 is, while NaN is true.
bool Truth(uint64_t raw, int32_t type) {
  if (type == kTypeReal) return (raw & 0x7FFFFFFFFFFFFFFFull) != 0;
  if (type == kTypeChar) return CellChar(raw) != 0;
  return CellLong(raw) != 0;
}

// The operands come in the order they were written. With a NaN on either side only kNe holds. kOr
// and kAnd are handled by Compare before it gets here, so the default is not reached by them.
template <typename T>
bool Relation(Cmp c, T x, T y) {
  switch (c) {
    case Cmp::kGt: return x > y;
    case Cmp::kLt: return x < y;
    case Cmp::kGe: return x >= y;
    case Cmp::kLe: return x <= y;
    case Cmp::kEq: return x == y;
    case Cmp::kNe: return x != y;
    default: return false;
  }
}

// Follows the same steps as Arithmetic, but the result is a long, 1 or 0, whatever type the
// operands had.
ScriptResult Compare(Cmp c) {
  IntrprtState& s = Intrp();
  int32_t top = PeekType(2);
  int32_t deeper = PeekType(1);
  if (s.valueDepth < 2) return FailDrop(kScrErrTypeEmpty, 2);
  // Must be noted before the unification, which can change the order of the cells. For p > 5 the
  // pointer is the deeper operand and ends up on top, with 5 below it.
  bool swapped = IntrprtIsPointer(deeper);
  int32_t rt = IntrprtUnifyOperands(top, deeper);
  if (s.errPending) return FailDrop(kScrErrTypeMismatch, 2);
  uint64_t& a = s.values[s.valueDepth - 1];
  uint64_t b = s.values[s.valueDepth];
  bool r;
  if (c == Cmp::kOr || c == Cmp::kAnd) {
    // Both sides were evaluated before the word ran, so || and && do not skip the right side. A
    // pointer is tested as a long: any address but 0 is true.
    bool x = Truth(a, IntrprtIsPointer(rt) ? kTypeLong : rt);
    bool y = Truth(b, IntrprtIsPointer(rt) ? kTypeLong : rt);
    r = c == Cmp::kOr ? (x || y) : (x && y);
  } else if (rt == kTypeReal) {
    r = Relation(c, CellReal(a), CellReal(b));
  } else if (rt == kTypeChar) {
    r = Relation(c, CellChar(a), CellChar(b));
  } else if (swapped) {
    // The unification moved the pointer on top; compare in the written order.
    r = Relation(c, CellLong(b), CellLong(a));
  } else {
    r = Relation(c, CellLong(a), CellLong(b));
  }
  // Clears the whole cell first, so that no byte of a wider operand, such as a real, stays behind
  // next to the long.
  a = 0;
  SetCellLong(a, r ? 1 : 0);
  --s.valueDepth;
  PushType(kTypeLong);
  return {};
}

ScriptResult Greater(ScriptCall&) { return Compare(Cmp::kGt); }
ScriptResult Less(ScriptCall&) { return Compare(Cmp::kLt); }
ScriptResult GreaterEq(ScriptCall&) { return Compare(Cmp::kGe); }
ScriptResult LessEq(ScriptCall&) { return Compare(Cmp::kLe); }
ScriptResult Equal(ScriptCall&) { return Compare(Cmp::kEq); }
ScriptResult NotEqual(ScriptCall&) { return Compare(Cmp::kNe); }
ScriptResult Or(ScriptCall&) { return Compare(Cmp::kOr); }
ScriptResult And(ScriptCall&) { return Compare(Cmp::kAnd); }

// Stores the top value at the address held in the cell below it. Both cells are consumed and no
// type is pushed, so an assignment has no value that an enclosing expression could use.
ScriptResult Assign(ScriptCall&) {
  IntrprtState& s = Intrp();
  int32_t valueType = PeekType(2);
  int32_t ptrType = PeekType(1);
  if (s.valueDepth < 2) return FailDrop(kScrErrTypeEmpty, 2);
  if (!IntrprtIsPointer(ptrType)) return FailDrop(kScrErrTypeMismatch, 2);
  int32_t pointee = IntrprtPointeeType(ptrType);
  // The value is converted in its cell before the copy, because the copy takes as many bytes as
  // the pointee has. A long stored through a real pointer must first become a real.
  if (valueType != pointee) IntrprtConvertCell(0, valueType, pointee);
  uint32_t size = static_cast<uint32_t>(IntrprtTypeSize(pointee));
  // The address is a script address. It is turned into a host pointer for the full size of the
  // value, and null makes the assignment a script error instead of a write.
  uint8_t* host = AddressToHostForWriteFast(static_cast<uint32_t>(CellLong(s.values[s.valueDepth - 1])), size);
  if (!host) return FailDrop(kScrErrTypeMismatch, 2);
  CopySmall(host, &s.values[s.valueDepth], size);
  s.valueDepth -= 2;
  return {};
}

// Replaces the address on top of the stack by the value stored there, so the depth stays the same
// and only the type changes, from pointer to pointee.
ScriptResult DRef(ScriptCall&) {
  IntrprtState& s = Intrp();
  int32_t t = PeekType(1);
  if (s.valueDepth < 1) return FailDrop(kScrErrTypeEmpty, 1);
  if (!IntrprtIsPointer(t)) return FailDrop(kScrErrTypeMismatch, 1);
  int32_t pointee = IntrprtPointeeType(t);
  uint32_t size = static_cast<uint32_t>(IntrprtTypeSize(pointee));
  uint64_t& cell = s.values[s.valueDepth];
  const uint8_t* host = IntrprtAddressToHost(static_cast<uint32_t>(CellLong(cell)), size);
  if (!host) return FailDrop(kScrErrTypeMismatch, 1);
  // Only the pointee's bytes are overwritten. For a char the rest of the cell still holds part of
  // the address, so the cell must be read according to its type.
  CopySmall(&cell, host, size);
  PushType(pointee);
  return {};
}

// The value stays untouched in its cell. The type was taken off for the call and only has to be
// put back.
ScriptResult Plus(ScriptCall&) {
  PushType(PeekType(1));
  return {};
}

// Negates the top cell in place. Chars and longs are negated as unsigned numbers, so the lowest
// value has a defined result, itself: -128 stays -128 as a char.
ScriptResult Minus(ScriptCall&) {
  IntrprtState& s = Intrp();
  int32_t t = PeekType(1);
  if (s.valueDepth < 1) return FailDrop(kScrErrTypeEmpty, 1);
  uint64_t& cell = s.values[s.valueDepth];
  if (t == kTypeChar)
    SetCellChar(cell, static_cast<int8_t>(static_cast<uint8_t>(-static_cast<uint32_t>(CellChar(cell)))));
  else if (t == kTypeLong)
    SetCellLong(cell, static_cast<int32_t>(0u - static_cast<uint32_t>(CellLong(cell))));
  else if (t == kTypeReal)
    SetCellReal(cell, -CellReal(cell));
  else
    return FailDrop(kScrErrTypeMismatch, 1);  // a pointer has no negative
  PushType(t);
  return {};
}

// Takes the top value off the stack and prints it by its type, one value to a line. An empty stack
// uses Fail, since there is no cell to drop.
ScriptResult Print(ScriptCall&) {
  IntrprtState& s = Intrp();
  int32_t t = PeekType(1);
  if (s.valueDepth < 1) return Fail(kScrErrTypeEmpty);
  uint64_t cell = s.values[s.valueDepth--];
  char text[300];
  if (t == kTypeChar) {
    std::snprintf(text, sizeof text, "%d\r\n", CellChar(cell));
  } else if (t == kTypeReal) {
    std::snprintf(text, sizeof text, "%f\r\n", CellReal(cell));
  } else if (t == kTypeCharPtr) {
    uint32_t address = static_cast<uint32_t>(CellLong(cell));
    const uint8_t* c = IntrprtAddressToHost(address, 1);
    // An address that cannot be read gets no room and prints as an empty line. The room also stops
    // the copy when the text reaches the end of its memory without a zero.
    uint32_t room = c ? IntrprtAddressRoom(address) : 0;
    int32_t n = 0;
    // At most 255 characters are copied, so with the line end and the zero no more than 258 of the
    // 300 bytes are used.
    while (n < 255 && static_cast<uint32_t>(n) < room && c[n]) {
      text[n] = static_cast<char>(c[n]);
      ++n;
    }
    text[n++] = '\r';
    text[n++] = '\n';
    text[n] = 0;
  } else {
    std::snprintf(text, sizeof text, "%ld\r\n", static_cast<long>(CellLong(cell)));
  }
  IntrprtPrintText(text);
  return {};
}

// The beep goes to the platform beeper; the program does not stop for it.
ScriptResult Beep(ScriptCall&) {
  pBeeper(0);
  return {};
}

// For words whose meaning lies in the compiler, such as the brackets, which it recognises by their
// class or address. Running one has no effect.
ScriptResult Nothing(ScriptCall&) { return {}; }

// Lets script text make the same call that DefineScriptLanguage makes for the table's immediate
// words.
ScriptResult ImmediateWord(ScriptCall&) {
  Immediate();
  return {};
}

// One word of the language. The kind selects the define call, and the result is passed on only for
// the two function kinds. The signature packs one type mask into each byte, and the token class
// decides both which tokens may stand next to the word and how tightly it binds.
struct LangRow {
  const char* name;
  ScriptNative fn;
  int32_t kind;
  uint32_t signature;
  int32_t argCount;
  int32_t tokenClass;
  int32_t result;
  int32_t flags;
};

constexpr int32_t kImm = kWordImmediate;
constexpr int32_t kCtl = kWordControl;

// Row i must be the word with LangWord value i, since addresses are stored and looked up by that
// index. Add a word here and in the enumeration at the same place. Too few rows would still
// compile and leave empty ones at the end.
const LangRow kLanguage[kLangWordCount] = {
    {"null", Nothing, 1, 0, 0, 10, 0, 0},
    {"Const", RunConst, 2, 0, -1, 14, 4, 0},
    {"Ptr", RunPtr, 6, 0, -1, 15, 119, 0},
    {"DoLocal", DeclDoLocal, 1, 0, 0, 10, 0, kImm},
    {"DoLArray", DeclDoLArray, 1, 0, 0, 16, 0, kImm},
    {"DoSpace", RunDoSpace, 1, 0, 0, 10, 0, 0},
    {"Local", RunLocal, 6, 0, -1, 15, 119, 0},
    {"Array", RunLocal, 6, 0, -1, 16, 119, 0},
    {"SetFrame", RunSetFrame, 1, 0, 0, 10, 0, 0},
    {"MakeSpace", RunMakeSpace, 1, 0, 0, 10, 0, 0},
    {"SetRest", RunSetRest, 1, 0, 0, 10, 0, 0},
    {"DRef", DRef, 6, 119, 0, 12, 119, 0},
    {"PushNull", RunPushNull, 1, 0, 0, 10, 0, 0},
    {"{", Nothing, 1, 0, 0, 0, 0, 0},
    {"(", Nothing, 1, 0, 0, 3, 0, 0},
    {"[", Nothing, 1, 0, 0, 3, 0, 0},
    {",", Nothing, 1, 0, 0, 6, 0, 0},
    {"&", Nothing, 1, 0, 0, 5, 0, 0},
    {";", Nothing, 1, 0, 0, 2, 0, 0},
    {"+", Add, 6, kSigTwoAny, 1, 7, 119, 0},
    {"-", Sub, 6, kSigTwoAny, 1, 7, 119, 0},
    {"*", Mul, 6, kSigTwoAny, 1, 8, 119, 0},
    {"/", Div, 6, kSigTwoAny, 1, 8, 119, 0},
    {"Plus", Plus, 6, 119, 0, 5, 119, 0},
    {"Minus", Minus, 6, 119, 0, 5, 119, 0},
    {">", Greater, 6, kSigTwoAny, 1, 7, 2, 0},
    {"<", Less, 6, kSigTwoAny, 1, 7, 2, 0},
    {">=", GreaterEq, 6, kSigTwoAny, 1, 7, 2, 0},
    {"<=", LessEq, 6, kSigTwoAny, 1, 7, 2, 0},
    {"||", Or, 6, kSigTwoAny, 1, 7, 2, 0},
    {"&&", And, 6, kSigTwoAny, 1, 7, 2, 0},
    {"==", Equal, 6, kSigTwoAny, 1, 7, 2, 0},
    {"!=", NotEqual, 6, kSigTwoAny, 1, 7, 2, 0},
    {"return", RunReturn, 5, 119, -1, 10, 0, 0},
    {"Beep", Beep, 1, 0, 0, 10, 0, 0},
    {"Print", Print, 5, 119, 1, 10, 0, 0},
    {"=", Assign, 5, kSigTwoAny, 2, 1, 0, 0},
    {"Debug", Nothing, 1, 0, 0, 10, 0, 0},
    {"Immediate", ImmediateWord, 1, 0, 0, 10, 0, 0},
    {")", DeclCloseParen, 1, 0, 0, 4, 0, kImm},
    {"]", DeclCloseIndex, 1, 0, 0, 4, 0, kImm},
    {"}", DeclCloseBlock, 1, 0, 0, 4, 0, kImm},
    {"const", DeclConst, 1, 0, 0, 10, 0, kImm},
    {"long", DeclLong, 1, 0, 0, 19, 0, kImm},
    {"real", DeclReal, 1, 0, 0, 19, 0, kImm},
    {"char", DeclChar, 1, 0, 0, 19, 0, kImm},
    {"\"", DeclString, 1, 0, 0, 19, 0, kImm},
    {"CharCon", RunCharCon, 6, 0, -1, 15, 17, 0},
    {"longptr", DeclLongPtr, 1, 0, 0, 19, 0, kImm},
    {"realptr", DeclRealPtr, 1, 0, 0, 19, 0, kImm},
    {"charptr", DeclCharPtr, 1, 0, 0, 19, 0, kImm},
    {"void", DeclVoid, 1, 0, 0, 19, 0, kImm},
    {"/*", DeclComment, 1, 0, 0, 10, 0, kImm},
    {"NewSpace", DeclNewSpace, 1, 0, 0, 10, 0, kImm},
    {"if", DeclIf, 1, 0, 0, 10, 0, kImm},
    {"if2", DeclIf2, 1, 0, 0, 10, 0, kCtl},
    {"else", DeclElse, 1, 0, 0, 10, 0, kCtl},
    {"BranchNE", RunBranchNE, 5, 119, 1, 10, 0, 0},
    {"EndBranch", DeclEndBranch, 1, 0, 0, 10, 0, kCtl},
    {"while", DeclWhile, 1, 0, 0, 10, 0, kImm},
    {"while2", DeclWhile2, 1, 0, 0, 10, 0, kCtl},
    {"EndWhile", DeclEndWhile, 1, 0, 0, 10, 0, kCtl},
    {"BranchAll", RunBranchAll, 1, 0, 0, 10, 0, 0},
    {"BranchElse", RunBranchElse, 1, 0, 0, 10, 0, 0},
    {"ClearElse", RunClearElse, 1, 0, 0, 5, 0, 0},
};

}  // namespace

// An index outside the language gives 0. The compiler uses these addresses to recognise particular
// words, such as DRef, on its operator stack.
uint32_t LangWordAddress(LangWord word) {
  return (word >= 0 && word < kLangWordCount) ? Intrp().lang[word] : 0;
}

// Defines the rows in order and records each word's address. It needs a running interpreter
// without an earlier error, and no native may have been defined yet.
void DefineScriptLanguage() {
  IntrprtState& s = Intrp();
  if (IntrprtGlobalErrorFlag() || !s.running) return;
  // Compiled code calls the first natives by index: the language comes first.
  if (s.nativeCount != 0) return IntrprtError(kScrErrMemory);
  for (int32_t i = 0; i < kLangWordCount; ++i) {
    const LangRow& r = kLanguage[i];
    switch (r.kind) {
      case kWordNativeProc:
        IntrprtDefineProc(r.fn, r.name, r.signature, r.argCount, r.tokenClass);
        break;
      case kWordNativeFunc:
        IntrprtDefineFunc(r.fn, r.name, r.signature, r.argCount, r.tokenClass, r.result);
        break;
      case kWordStackWord:
        IntrprtDefineStackWord(r.fn, r.name, r.signature, r.argCount, r.tokenClass);
        break;
      default:
        IntrprtDefineStackFunc(r.fn, r.name, r.signature, r.argCount, r.tokenClass, r.result);
        break;
    }
    // Checked before the flags are set and the address is stored, because after a failed
    // definition both would apply to some other word.
    if (IntrprtGlobalErrorFlag()) return;
    // Both marks apply to the latest definition, so they have to be set before the next row is
    // defined.
    if (r.flags & kImm) Immediate();
    if (r.flags & kCtl) IntrprtMarkControlWord();
    s.lang[i] = s.currentDefinition;
  }
  // The run-time words by offset, when the language sits in space 1.
  uint32_t size = static_cast<uint32_t>(IntrprtHere());
  if (s.currentSpace != 1 || s.langIndex) return;
  s.langIndex = static_cast<uint8_t*>(MemNewPtr(static_cast<int32_t>(size)));
  if (!s.langIndex) return ResetErrorHandler(kErrMemory);  // the loop simply goes the general way
  s.langIndexSize = size;
  // The low 24 bits of an address are the offset in its space: 0x01000040 gives 0x40. Word 0 is
  // stored as 1, which leaves 0 free to mean no language word. An entry is one byte, so the
  // language may not grow beyond 255 words.
  for (int32_t i = 0; i < kLangWordCount; ++i) s.langIndex[s.lang[i] & 0xFFFFFFu] = static_cast<uint8_t>(i + 1);
}
