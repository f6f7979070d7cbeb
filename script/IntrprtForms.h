#pragma once
// The typed form of compiled words: each compiled word, translated once from its
// code words and the declared types of its locals, into an array of register
// steps whose operands are the cells of its frame (parameters, locals and the
// cells the value stack would use for its intermediate values), literals and jump
// targets, all resolved when the form is made. A comparison feeding a branch is one
// step, so is an operation whose result goes straight into a local. Calls of other
// compiled words run in the same loop without touching the machine stack.
//
// A form is made again whenever any code of any space changes: every write of code
// goes through the interpreter, which counts it in gIntrprtCodeGeneration.
//
// What depends on the run (room on the stacks, addresses of elements, a division
// by zero, the type a called word answers) is checked as the form runs. When a
// check fails, the form writes the stacks as the words would have left them just
// before the word that failed and hands over to the word-by-word loop at that
// word, which raises the error as always (or simply goes on). Words a form does
// not take (natives, strings...) hand over the same way; the word-by-word loop
// comes back into the form at the next statement that starts with a local.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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

// The binary operators a step computes, in the order of their step codes.
#define ZENTORA_FORM_ARITHMETIC(X) X(Add) X(Sub) X(Mul) X(Div)
#define ZENTORA_FORM_RELATIONS(X) X(Lt) X(Gt) X(Le) X(Ge) X(Eq) X(Ne) X(And) X(Or)

// Step codes. Binary steps come as XX (both operands cells) and XK (the right
// one a literal), on longs (L) or reals (R); the relations also as conditional
// jumps (J..: jump when the relation is false; T..: when it holds).
enum FormCode : uint16_t {
  kFormLit,       // F[d] = k
  kFormAddr,      // F[d] = the script address of frame cell a
  kFormMov1,      // F[d] = the char at cell a (zero-extended, as a fetch leaves it)
  kFormMov4,      // F[d] = the long at cell a
  kFormMov8,      // F[d] = the real at cell a
  kFormCvtLR,     // F[d] = cell a's long as a real
  kFormCvt,       // F[d] = cell a from type `from` to type `to`
  kFormSt1,       // the low `size` bytes of cell a into cell d (a store into a local)
  kFormSt4,
  kFormSt8,
  kFormSt1K,      // the same from the literal k
  kFormSt4K,
  kFormSt8K,
  kFormNegL,      // F[d] = -F[a]
  kFormNegR,
  kFormIdxXX,     // F[d] = F[a] +/- F[b] * size (a pointer moved by a long; `from` 1 to add)
  kFormIdxXK,
  kFormIdxAX,     // the same from the address of frame cell a (a local array)
  kFormIdxAK,
  kFormLoad,      // F[d] = the `size` bytes at the address in cell a
  kFormStore,     // the value in cell b (from type `from`) to the address in cell a
  kFormStoreK,    // the literal k (already of the stored type) to the address in cell a
  kFormLoadAX,    // F[d] = element F[b] of the local array at cell a, `size` bytes, made `to` from `from`
  kFormLoadXX,    // F[d] = element F[b] from the pointer in cell a
  kFormStoreAX,   // the value in cell d (from type `from`) into element F[b] of the local array at cell a
  kFormStoreAXK,  // the literal k into element F[b] of the local array at cell a
  kFormStoreXX,   // the value in cell d (from type `from`) into element F[b] from the pointer in cell a
  kFormStoreXXK,  // the literal k into element F[b] from the pointer in cell a
  kFormGLoad,     // F[d] = the global at host address k, `size` bytes
  kFormGStore,    // cell a (from type `from`) into the global at host address k
  kFormIdxGX,     // F[d] = the global address k +/- F[b] * size (`from` 1 to add)
  // Element F[b] of a global array, fetched into F[d] or stored from cell d:
  // `position` is the first address of the run of its space that the access reaches
  // without a check of its own, `cells` the run's bytes, k their host address and a
  // the array's offset in the run.
  kFormLoadGX,
  kFormStoreGX,
  kFormJmp,
  kFormJmpBack,   // a jump backwards: a script that must stop leaves here
  kFormJzL,       // jump to d when cell a is zero (elseFlag set as BranchNE does)
  kFormJzR,
  kFormJzC,
  kFormJElse,     // BranchElse
  kFormClearElse,
  kFormEnter,     // SetFrame a
  kFormMakeSpace, // MakeSpace a
  kFormCall,      // a call of compiled word k (callee d) with a arguments, b values below them
  kFormResult,    // after a call: the answer must be of type `from` (0: no answer)
  kFormReturn,    // "return" with the value in cell a
  kFormReturnK,   // "return" with the literal k
  kFormReturnNull,  // the end of the word (PushNull of type `from` when not 0)
  kFormDivLC,     // F[d] = F[a] / a long literal other than 0: (|F[a]| * k) >> size, negated when `from`
  kFormExit,      // hand over to the word-by-word loop
#define ZENTORA_FORM_BINARY_CODES(name) kForm##name##LXX, kForm##name##LXK, kForm##name##RXX, kForm##name##RXK,
  ZENTORA_FORM_ARITHMETIC(ZENTORA_FORM_BINARY_CODES) ZENTORA_FORM_RELATIONS(ZENTORA_FORM_BINARY_CODES)
#undef ZENTORA_FORM_BINARY_CODES
#define ZENTORA_FORM_JUMP_CODES(name) kFormJ##name##LXX, kFormJ##name##LXK, kFormJ##name##RXX, kFormJ##name##RXK,
  ZENTORA_FORM_RELATIONS(ZENTORA_FORM_JUMP_CODES)
#undef ZENTORA_FORM_JUMP_CODES
#define ZENTORA_FORM_TRUE_JUMP_CODES(name) kFormT##name##LXX, kFormT##name##LXK, kFormT##name##RXX, kFormT##name##RXK,
  ZENTORA_FORM_RELATIONS(ZENTORA_FORM_TRUE_JUMP_CODES)
#undef ZENTORA_FORM_TRUE_JUMP_CODES
  // A loop's test again at its end: when the relation holds and no stop is pending,
  // the flag cleared and a jump to d (past the test at the top); else on to the
  // jump back, which tests once more and leaves the loop.
#define ZENTORA_FORM_BACK_JUMP_CODES(name) kFormB##name##LXX, kFormB##name##LXK, kFormB##name##RXX, kFormB##name##RXK,
  ZENTORA_FORM_RELATIONS(ZENTORA_FORM_BACK_JUMP_CODES)
#undef ZENTORA_FORM_BACK_JUMP_CODES
  // The second and later relations of a chain joined by "||" (O..) or "&&" (A..),
  // into cell d, which holds what the chain gave so far.
#define ZENTORA_FORM_CHAIN_CODES(name) kFormO##name##LXX, kFormO##name##LXK, kFormO##name##RXX, kFormO##name##RXK,
  ZENTORA_FORM_RELATIONS(ZENTORA_FORM_CHAIN_CODES)
#undef ZENTORA_FORM_CHAIN_CODES
#define ZENTORA_FORM_CHAIN_CODES(name) kFormA##name##LXX, kFormA##name##LXK, kFormA##name##RXX, kFormA##name##RXK,
  ZENTORA_FORM_RELATIONS(ZENTORA_FORM_CHAIN_CODES)
#undef ZENTORA_FORM_CHAIN_CODES
  kFormJmpClear,  // the else flag cleared and a jump to d (the end of a then-part)
  kFormSubLKX,    // F[d] = k - F[b] (a literal on the left)
  kFormSubRKX,
  kFormDivRKX,    // F[d] = k / F[b]
  kFormRemLC,     // F[d] = F[a] - F[a] / n * n for the literal n in `position` (the division as kFormDivLC)
  kFormMulAddLXX, // F[d] = F[cells] + F[a] * F[b], the product rounded (or wrapped) first
  kFormMulSubLXX, // F[d] = F[cells] - F[a] * F[b]
  kFormMulAddRXX,
  kFormMulSubRXX,
  kFormMulAddLKK, // F[d] = F[a] * the low half of k + its high half, on longs
  // A loop's counter moved and its test at the end in one: F[a] += F[b] or the
  // literal k (`from` 1), then the relation `size` (kFormLt.. order, on longs) of
  // F[a] with cell `cells` or the literal `position` (`to` 1) as a back jump to d.
  // The back jump follows it as before; when this one goes on, that one tests again.
  kFormAddBack,
  // Two products added or taken, in the order the words take them:
  // F[d] = F[cells] * F[position] +/- F[a] * F[b] (`from` 1 to take), longs or reals;
  // with `to` 1, cell k added to that.
  kFormMul2L,
  kFormMul2R,
  // Relations joined by "||" that each compare the long in cell a with a literal,
  // `size` of them (2 to 5: the low and high halves of k, position, cells, b), as a
  // branch: when none holds, the else flag set and a jump to d, else the flag cleared.
  kFormJNoneOf,
  kFormRemLXX,    // F[d] = F[a] - F[a] / F[b] * F[b]; a divisor of 0 hands over at the division
  // A quotient of reals added to or taken from cell `cells` (`from` 1 to take),
  // rounded before it is joined: F[d] = F[cells] +/- F[a] / F[b], or k / F[b].
  kFormDivAddRXX,
  kFormDivAddRKX,
  kFormCodeCount
};

// Steps whose d is the step they jump to (made into a distance in bytes as a form
// is first run).
inline bool FormStepJumps(uint16_t c) {
  return c == kFormJmp || c == kFormJmpBack || c == kFormJmpClear || c == kFormJzL || c == kFormJzR ||
         c == kFormJzC || c == kFormJElse || c == kFormJNoneOf || c == kFormAddBack ||
         (c >= kFormJLtLXX && c <= kFormJOrRXK) || (c >= kFormTLtLXX && c <= kFormTOrRXK) ||
         (c >= kFormBLtLXX && c <= kFormBOrRXK);
}

struct FormStep {
  const void* label = nullptr;  // where the loop runs this step (filled on first run)
  uint16_t code = kFormExit;
  uint8_t size = 0;             // element or store size
  uint8_t from = 0, to = 0;     // types
  int32_t a = 0, b = 0, d = 0;  // frame cells, or d a step index for jumps
  int32_t record = -1;          // how to hand over when a check fails
  uint64_t k = 0;               // a literal, or a called word
  int32_t cells = 0;            // kFormCall: the frame's cells up to the last argument
  uint32_t position = 0;        // kFormCall: the call's code word (offset in the space)
};

// What a value the words would have on the stack is, at a hand-over: in its own
// cell already, or to be written there from a local, a literal or an address.
enum FormWhere : uint8_t { kWhereCell, kWhereLocal, kWhereLiteral, kWhereAddress };
struct FormSlot {
  uint8_t type = 0;
  FormWhere where = kWhereCell;
  int32_t cell = 0;  // kWhereLocal, kWhereAddress: the frame cell
  uint64_t lit = 0;
};
// A hand-over: the words go on at `position` with `count` values above the frame's
// `depth` cells.
struct FormRecord {
  uint32_t position = 0;  // code word offset in the word's space
  uint32_t lastWord = 0;  // the word that ran last, for the current word
  int32_t depth = 0;
  int32_t first = 0, count = 0;  // in slots
};

struct WordForm;
// A call's callee, found when the call first runs.
struct FormCallee {
  WordForm* form = nullptr;
  const FormStep* steps = nullptr;  // its steps, threaded
  uint64_t generation = 0;
  // For the call to make the callee's frame itself (its SetFrame's work): the frame's
  // first cell above the caller's frame, the cells the callee's steps use above the
  // caller's frame, and the types above the caller's.
  int32_t shift = 0;
  int32_t frameNeed = 0, typeNeed = 0;
  // 2: the call may make the frame; 1: only when argument types go unchecked; 0: never.
  uint8_t fast = 0;
};

struct WordForm {
  uint32_t word = 0;     // the compiled word
  uint32_t space = 0;    // its space (code positions are in it)
  uint32_t codeStart = 0;  // the position of its first code word
  uint64_t generation = 0;
  bool usable = false;   // false: the word runs word by word
  bool threaded = false; // labels filled
  int32_t maxCell = 0;   // the highest frame cell any step touches
  std::vector<FormStep> steps;
  std::vector<FormRecord> records;
  std::vector<FormSlot> slots;
  int32_t maxValues = 0; // the most values a statement holds on the stack
  std::vector<FormCallee> callees;  // kFormCall's d
};

// Where the words' loop can come into a form: a word's start, or a statement that
// starts with no values on the stack.
struct FormEntry {
  uint32_t position = 0;
  uint64_t generation = 0;
  WordForm* form = nullptr;
  int32_t step = 0;
  int32_t depth = 0;  // the frame's cells there
};

// The form of the compiled word `word` (made now when there is none of the current
// code); null when its code is not one the steps take.
WordForm* WordFormOf(uint32_t word);
// The entry at a code position, or null.
const FormEntry* FormEntryAt(uint32_t position);

// The loop's registers, handed to the form and back.
struct FormRegisters {
  uint32_t pos = 0;
  int32_t vd = 0, td = 0, rd = 0, fd = 0;
  bool elseFlag = false;
  uint32_t cur = 0;
};
enum FormOutcome : uint8_t {
  kFormNotRun,    // nothing changed
  kFormGoOn,      // the words go on at pos
  kFormReturned,  // the word the loop entered returned: the loop takes its return position
};
// Runs forms from an entry: at a word's SetFrame (`cur` the called word) when
// `wordStart`, else at a statement start. The words' loop must check for attention
// when it goes on.
FormOutcome RunWordForms(FormRegisters& r, bool wordStart);
