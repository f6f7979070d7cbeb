// Running the typed forms of compiled words: the register steps of IntrprtForms.h,
// each jumping to the next from a place of its own, with calls and returns of
// compiled words kept in the loop.

#include <algorithm>

#include "script/IntrprtForms.h"

#include <algorithm>

namespace {

// Cells are read with the width they were written with: a long as 4 bytes, as a
// whole-cell read of a cell just written by a 4-byte store waits for the store.
inline uint32_t LongAt(const uint64_t* cell) {
  uint32_t v;
  std::memcpy(&v, cell, 4);
  return v;
}
inline double RealAt(const uint64_t* cell) { return CellReal(*cell); }
inline uint64_t RealCell(double v) {
  uint64_t raw;
  SetCellReal(raw, v);
  return raw;
}
inline uint32_t StackAddress(int64_t cell) {
  return (kRegionStack << 24) | (static_cast<uint32_t>(cell) * 8u & 0xFFFFFFu);
}

// A call made by a form, kept until its callee returns. The return stack and the
// values under the arguments the form has not put in their cells (literals,
// addresses of locals), with their types, are written from it only when the forms
// hand over to the words, which read them.
struct FormReturn {
  WordForm* form = nullptr;
  const FormStep* steps = nullptr;  // the form's steps, for its jumps
  const FormStep* call = nullptr;   // the call step; its result step follows it
  int32_t td = 0;                   // the type stack under the values below the arguments
  int32_t base = 0;                 // the caller's frame (under the callee's on the frame stack)
};
std::vector<FormReturn> gReturns;  // by return-stack depth

template <int32_t kOp, typename T>
[[gnu::always_inline]] inline bool Relation(T x, T y) {
  if constexpr (kOp == 0) return x < y;
  if constexpr (kOp == 1) return x > y;
  if constexpr (kOp == 2) return x <= y;
  if constexpr (kOp == 3) return x >= y;
  if constexpr (kOp == 4) return x == y;
  if constexpr (kOp == 5) return x != y;
  if constexpr (kOp == 6) return x != 0 && y != 0;  // a real is true when it is not zero of either sign
  if constexpr (kOp == 7) return x != 0 || y != 0;
}
enum : int32_t { kRelLt, kRelGt, kRelLe, kRelGe, kRelEq, kRelNe, kRelAnd, kRelOr };

// IntrprtAddressToHost with the value stack handled here (the same checks).
// `span`: the stack's bytes, at most those the region's 24 bits reach; an address
// from the ninth byte on whose bytes all lie within it is taken with one comparison.
[[gnu::always_inline]] inline const uint8_t* ElementHost(uint32_t address, uint32_t size, uint8_t* stack,
                                                         uint64_t stackBytes, uint32_t span) {
  const uint32_t past = address - ((kRegionStack << 24) + 8u);
  if (uint64_t{past} + 8u + size <= span) [[likely]]
    return stack + 8 + past;
  if ((address >> 24) == kRegionStack) {
    const uint32_t off = address & 0xFFFFFFu;
    return off >= 8 && off + size <= stackBytes ? stack + off : nullptr;
  }
  if (!(address & 0x80000000u)) return SpaceHostFast(Intrp(), address, size, false);
  return IntrprtAddressToHost(address, size);
}
// x / y (y not 0) rounded toward zero, in 32 bits: the smallest long divided by -1
// wraps to itself, as the words compute it.
inline uint32_t LongQuotient(int32_t x, int32_t y) {
  return y == -1 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x / y);
}
template <typename T>
inline T Bytes(const uint8_t* host) {
  T v;
  std::memcpy(&v, host, sizeof v);
  return v;
}
inline uint64_t Converted(uint64_t v, int32_t from, int32_t to) {
  ConvertCellType(v, from, to);
  return v;
}
// An element's bytes as a cell of type `to`.
inline uint64_t Fetched(const uint8_t* host, uint32_t size, int32_t from, int32_t to) {
  uint64_t v = 0;
  CopySmall(&v, host, size);
  ConvertCellType(v, from, to);
  return v;
}

// The first `count` values of a hand-over record where the words hold them, in the
// frame at `base`, and their types above `typesAt`.
void WriteSlots(const WordForm* wf, const FormRecord& rec, int32_t count, uint64_t* values, int64_t base,
                int32_t* typesAt) {
  const FormSlot* slot = wf->slots.data() + rec.first;
  uint64_t* const F = values + base;
  for (int32_t i = 0; i < count; ++i) {
    uint64_t& cell = F[rec.depth + 1 + i];
    const FormSlot& sl = slot[i];
    if (sl.where == kWhereLocal) {
      uint64_t v = 0;
      CopySmall(&v, F + sl.cell, static_cast<uint32_t>(IntrprtTypeSize(sl.type)));
      cell = v;
    } else if (sl.where == kWhereLiteral) {
      cell = sl.lit;
    } else if (sl.where == kWhereAddress) {
      cell = StackAddress(base + sl.cell);
    }
    typesAt[1 + i] = sl.type;
  }
}
// What a call leaves under its arguments (never a local's value: that is read
// into its cell before the call).
void WriteBelow(const WordForm* wf, const FormStep* call, uint64_t* values, int64_t base, int32_t* typesAt) {
  WriteSlots(wf, wf->records[call->record], call->b, values, base, typesAt);
}

}  // namespace

FormOutcome RunWordForms(FormRegisters& r, bool wordStart) {
  IntrprtState& s = Intrp();
  static const void* const kLabels[kFormCodeCount] = {
      &&lit, &&addr, &&mov1, &&mov4, &&mov8, &&cvtLR, &&cvt, &&st1, &&st4, &&st8, &&st1K, &&st4K, &&st8K, &&negL,
      &&negR, &&idxXX, &&idxXK, &&idxAX, &&idxAK, &&load, &&store, &&storeK, &&loadAX, &&loadXX, &&storeAX, &&storeAXK, &&storeXX, &&storeXXK, &&gLoad, &&gStore, &&idxGX, &&loadGX, &&storeGX, &&jmp, &&jmpBack, &&jzL, &&jzR, &&jzC,
      &&jElse, &&clearElse, &&enter, &&makeSpace, &&call, &&result, &&returnCell, &&returnK, &&returnNull, &&divLC, &&exit,
#define ZENTORA_LABELS(name) &&name##LXX, &&name##LXK, &&name##RXX, &&name##RXK,
      ZENTORA_FORM_ARITHMETIC(ZENTORA_LABELS) ZENTORA_FORM_RELATIONS(ZENTORA_LABELS)
#undef ZENTORA_LABELS
#define ZENTORA_LABELS(name) &&J##name##LXX, &&J##name##LXK, &&J##name##RXX, &&J##name##RXK,
      ZENTORA_FORM_RELATIONS(ZENTORA_LABELS)
#undef ZENTORA_LABELS
#define ZENTORA_LABELS(name) &&T##name##LXX, &&T##name##LXK, &&T##name##RXX, &&T##name##RXK,
      ZENTORA_FORM_RELATIONS(ZENTORA_LABELS)
#undef ZENTORA_LABELS
#define ZENTORA_LABELS(name) &&B##name##LXX, &&B##name##LXK, &&B##name##RXX, &&B##name##RXK,
      ZENTORA_FORM_RELATIONS(ZENTORA_LABELS)
#undef ZENTORA_LABELS
#define ZENTORA_LABELS(name) &&O##name##LXX, &&O##name##LXK, &&O##name##RXX, &&O##name##RXK,
      ZENTORA_FORM_RELATIONS(ZENTORA_LABELS)
#undef ZENTORA_LABELS
#define ZENTORA_LABELS(name) &&A##name##LXX, &&A##name##LXK, &&A##name##RXX, &&A##name##RXK,
      ZENTORA_FORM_RELATIONS(ZENTORA_LABELS)
#undef ZENTORA_LABELS
      &&jmpClear, &&SubLKX, &&SubRKX, &&DivRKX, &&remLC, &&mulAddL, &&mulSubL, &&mulAddR, &&mulSubR, &&mulAddLKK,
      &&addBackLtXX, &&mul2L, &&mul2R,  // a counter step's label follows its relation and operands
      &&jNoneOf, &&remLXX, &&divAddRXX, &&divAddRKX,
  };
  static const void* const kFetchLabels[3][3] = {{&&loadAXCharLong, &&loadAXLong, &&loadAXReal},
                                                  {&&loadXXCharLong, &&loadXXLong, &&loadXXReal},
                                                  {&&loadGXCharLong, &&loadGXLong, &&loadGXReal}};
  static const void* const kStoreLabels[4][3] = {{&&storeAX1, &&storeAX4, &&storeAX8},
                                                  {&&storeAXK1, &&storeAXK4, &&storeAXK8},
                                                  {&&storeXX1, &&storeXX4, &&storeXX8},
                                                  {&&storeXXK1, &&storeXXK4, &&storeXXK8}};
  static const void* const kReturnLabels[2] = {&&returnLong, &&returnReal};
#define ZENTORA_ADD_BACK_LABELS(rel) {{&&addBack##rel##XX, &&addBack##rel##XK}, {&&addBack##rel##KX, &&addBack##rel##KK}},
  static const void* const kAddBackLabels[6][2][2] = {
      ZENTORA_ADD_BACK_LABELS(Lt) ZENTORA_ADD_BACK_LABELS(Gt) ZENTORA_ADD_BACK_LABELS(Le)
      ZENTORA_ADD_BACK_LABELS(Ge) ZENTORA_ADD_BACK_LABELS(Eq) ZENTORA_ADD_BACK_LABELS(Ne)};
#undef ZENTORA_ADD_BACK_LABELS
  // A move followed by another of its kind: both in one place (a jump to the second
  // still runs it alone).
  static const void* const kPairLabels[4] = {&&mov4Pair, &&mov8Pair, &&st4Pair, &&st8Pair};
  auto thread = [](WordForm* f) {
    for (FormStep& step : f->steps) {
      step.label = kLabels[step.code];
      const size_t at = static_cast<size_t>(&step - f->steps.data());
      const int32_t move = step.code == kFormMov4  ? 0
                           : step.code == kFormMov8 ? 1
                           : step.code == kFormSt4  ? 2
                           : step.code == kFormSt8  ? 3
                                                    : -1;
      if (move >= 0 && at + 1 < f->steps.size() && f->steps[at + 1].code == step.code) step.label = kPairLabels[move];
      // A jump moves the step pointer by its distance: no need of the steps' start.
      if (FormStepJumps(step.code))
        step.d = static_cast<int32_t>((static_cast<int64_t>(step.d) - static_cast<int64_t>(at)) *
                                      static_cast<int64_t>(sizeof(FormStep)));
      if (step.code == kFormAddBack) step.label = kAddBackLabels[step.size % 6][step.from & 1][step.to & 1];
      const int32_t store = step.code == kFormStoreAX    ? 0
                            : step.code == kFormStoreAXK ? 1
                            : step.code == kFormStoreXX  ? 2
                            : step.code == kFormStoreXXK ? 3
                                                         : -1;
      const int32_t sized = step.size == 1 ? 0 : (step.size == 4 ? 1 : (step.size == 8 ? 2 : -1));
      // A literal is of the element's type already; a value as it is, or a long's low byte.
      if (store >= 0 && sized >= 0 &&
          (store % 2 == 1 || step.from == step.to || (step.from == kTypeLong && step.to == kTypeChar)))
        step.label = kStoreLabels[store][sized];
      if (step.code == kFormReturn && (step.from == kTypeLong || step.from == kTypeReal))
        step.label = kReturnLabels[step.from == kTypeReal ? 1 : 0];
      if (step.code == kFormLoadAX || step.code == kFormLoadXX || step.code == kFormLoadGX) {
        const void* const* fetch = kFetchLabels[step.code == kFormLoadAX ? 0 : (step.code == kFormLoadXX ? 1 : 2)];
        if (step.from == kTypeChar && step.to == kTypeLong)
          step.label = fetch[0];
        else if (step.from == kTypeLong && step.to == kTypeLong)
          step.label = fetch[1];
        else if (step.from == kTypeReal && step.to == kTypeReal)
          step.label = fetch[2];
      }
    }
    f->threaded = true;
  };

  // Where to come in.
  WordForm* wf;
  const FormStep* ip;
  int64_t base = 0;
  const int32_t cap = s.capacity;
  if (wordStart) {
    wf = WordFormOf(r.cur);
    if (!wf || wf->codeStart != r.pos) return kFormNotRun;
    ip = wf->steps.data();
  } else {
    const FormEntry* e = FormEntryAt(r.pos);
    if (!e || r.fd <= 0 || r.rd >= cap) return kFormNotRun;
    wf = e->form;
    base = s.frames[r.fd];
    if (base < 0 || r.vd != base + e->depth || base + wf->maxCell > cap || r.td + wf->maxValues > cap)
      return kFormNotRun;
    ip = wf->steps.data() + e->step;
  }
  if (!wf->threaded) thread(wf);
  if (gReturns.size() < 64) gReturns.resize(64);

  uint64_t* const values = s.values;
  uint8_t* const stack = reinterpret_cast<uint8_t*>(values);
  // The stack's bytes are worked out again where the quick test fails, so that one
  // register serves.
#define ZENTORA_STACK_BYTES ((static_cast<uint64_t>(cap) + 1) * 8)
  const uint32_t span = static_cast<uint32_t>(std::min<uint64_t>(ZENTORA_STACK_BYTES, uint64_t{1} << 24));
  int32_t* const types = s.types;
  uint32_t* const rets = s.rets;
  int32_t* const frames = s.frames;
  FormReturn* returns = gReturns.data();
  size_t returnRoom = gReturns.size();
  // Calls below it need no look at the room: the stacks' capacity or the returns'.
  int64_t callLimit = std::min<int64_t>(s.capacity, static_cast<int64_t>(returnRoom));
  int32_t td = r.td, rd = r.rd, vd = r.vd;
  // The frame stack's depth is rd + fdOff: a call adds a frame and a return, a
  // return takes one off (SetFrame alone moves it against the returns).
  int32_t fdOff = r.fd - rd;
  // The same, also for the frame stack: a call below it has room on both.
  int64_t rdLimit = std::min<int64_t>(callLimit, static_cast<int64_t>(cap) - fdOff + 1);
  bool elseFlag = r.elseFlag;
  uint32_t cur = r.cur;
  const int32_t rdEntry = rd;
  // Argument types are checked on entry (no word the form runs changes this).
  const bool entryChecks = s.checkOnEntry || s.compileState == 0;
  const uint8_t argCheck = entryChecks ? 1 : 0;  // a call step's `size` must reach it
  const FormStep* const entryIp = ip;
  bool moved = false;  // a jump back, a call or a return ran
  const FormStep* steps = wf->steps.data();
  uint64_t* F = values + base;
  uint8_t retType = 0;  // the type of the answer a word left, 0 for none
  uint64_t raw = 0;
  const FormRecord* rec = nullptr;

#define ZENTORA_NEXT() goto*(++ip)->label
#define ZENTORA_JUMP()                                                                 \
  ip = reinterpret_cast<const FormStep*>(reinterpret_cast<const char*>(ip) + ip->d); \
  goto* ip->label

  goto* ip->label;

lit:
  F[ip->d] = ip->k;
  ZENTORA_NEXT();
addr:
  F[ip->d] = StackAddress(base + ip->a);
  ZENTORA_NEXT();
mov1:
  F[ip->d] = *reinterpret_cast<const uint8_t*>(F + ip->a);
  ZENTORA_NEXT();
mov4:
  F[ip->d] = LongAt(F + ip->a);
  ZENTORA_NEXT();
mov8:
  F[ip->d] = F[ip->a];
  ZENTORA_NEXT();
cvtLR:
  F[ip->d] = RealCell(static_cast<double>(static_cast<int32_t>(LongAt(F + ip->a))));
  ZENTORA_NEXT();
cvt: {
  uint64_t v = F[ip->a];
  ConvertCellType(v, ip->from, ip->to);
  F[ip->d] = v;
  ZENTORA_NEXT();
}
mov4Pair:
  F[ip->d] = LongAt(F + ip->a);
  ++ip;
  F[ip->d] = LongAt(F + ip->a);
  ZENTORA_NEXT();
mov8Pair:
st8Pair:  // an 8-byte store of a cell is its move
  F[ip->d] = F[ip->a];
  ++ip;
  F[ip->d] = F[ip->a];
  ZENTORA_NEXT();
st4Pair:
  std::memcpy(F + ip->d, F + ip->a, 4);
  ++ip;
  std::memcpy(F + ip->d, F + ip->a, 4);
  ZENTORA_NEXT();
st1:
  std::memcpy(F + ip->d, F + ip->a, 1);
  ZENTORA_NEXT();
st4:
  std::memcpy(F + ip->d, F + ip->a, 4);
  ZENTORA_NEXT();
st8:
  F[ip->d] = F[ip->a];
  ZENTORA_NEXT();
st1K:
  std::memcpy(F + ip->d, &ip->k, 1);
  ZENTORA_NEXT();
st4K:
  std::memcpy(F + ip->d, &ip->k, 4);
  ZENTORA_NEXT();
st8K:
  F[ip->d] = ip->k;
  ZENTORA_NEXT();
negL:
  F[ip->d] = 0u - LongAt(F + ip->a);
  ZENTORA_NEXT();
negR:
  F[ip->d] = RealCell(-RealAt(F + ip->a));
  ZENTORA_NEXT();

  // A pointer moved by a long times its element size, in 32 bits as the words do.
#define ZENTORA_INDEX(label, pointer, count)                     \
  label : {                                                      \
    const uint32_t p = (pointer), n = (count) * ip->size;        \
    F[ip->d] = ip->from ? p + n : p - n;                         \
    ZENTORA_NEXT();                                              \
  }
  ZENTORA_INDEX(idxXX, LongAt(F + ip->a), LongAt(F + ip->b))
  ZENTORA_INDEX(idxXK, LongAt(F + ip->a), static_cast<uint32_t>(ip->k))
  ZENTORA_INDEX(idxAX, StackAddress(base + ip->a), LongAt(F + ip->b))
  ZENTORA_INDEX(idxAK, StackAddress(base + ip->a), static_cast<uint32_t>(ip->k))
  ZENTORA_INDEX(idxGX, static_cast<uint32_t>(ip->k), LongAt(F + ip->b))
#undef ZENTORA_INDEX

load: {
  const uint8_t* host = AddressToHostFast(LongAt(F + ip->a), ip->size);
  if (!host) goto handOver;  // DRef raises the error
  uint64_t v = 0;
  CopySmall(&v, host, ip->size);
  F[ip->d] = v;
  ZENTORA_NEXT();
}
store: {
  uint8_t* host = AddressToHostForWriteFast(LongAt(F + ip->a), ip->size);
  if (!host) goto handOver;  // "=" raises the error
  uint64_t v = F[ip->b];
  ConvertCellType(v, ip->from, ip->to);
  CopySmall(host, &v, ip->size);
  ZENTORA_NEXT();
}
storeK: {
  uint8_t* host = AddressToHostForWriteFast(LongAt(F + ip->a), ip->size);
  if (!host) goto handOver;
  CopySmall(host, &ip->k, ip->size);
  ZENTORA_NEXT();
}

  // An element fetched or stored where it is indexed; when its address leads
  // nowhere, the address goes into its cell and the words raise the error. Fetches
  // of the commonest element types have steps of their own (chosen as the form is
  // first run).
#define ZENTORA_FETCH(label, pointer, size, fetch)                          \
  label : {                                                                \
    const uint32_t address = (pointer) + LongAt(F + ip->b) * (size);       \
    const uint8_t* host = ElementHost(address, size, stack, ZENTORA_STACK_BYTES, span); \
    if (!host) {                                                           \
      rec = &wf->records[ip->record];                                      \
      F[rec->depth + rec->count] = address;                                \
      goto handOver;                                                       \
    }                                                                      \
    F[ip->d] = fetch;                                                      \
    ZENTORA_NEXT();                                                        \
  }
#define ZENTORA_FETCHES(name, pointer)                                                   \
  ZENTORA_FETCH(name, pointer, ip->size, Fetched(host, ip->size, ip->from, ip->to))         \
  ZENTORA_FETCH(name##CharLong, pointer, 1u, static_cast<uint32_t>(*reinterpret_cast<const int8_t*>(host))) \
  ZENTORA_FETCH(name##Long, pointer, 4u, Bytes<uint32_t>(host))                           \
  ZENTORA_FETCH(name##Real, pointer, 8u, Bytes<uint64_t>(host))
  ZENTORA_FETCHES(loadAX, StackAddress(base + ip->a))
  ZENTORA_FETCHES(loadXX, LongAt(F + ip->a))
#undef ZENTORA_FETCHES
#undef ZENTORA_FETCH
  // The value: from cell d, or the literal (already of the element's type).
#define ZENTORA_STORE(label, pointer, size, value)                                                        \
  label : {                                                                                              \
    const uint32_t address = (pointer) + LongAt(F + ip->b) * (size);                                     \
    const uint32_t past = address - ((kRegionStack << 24) + 8u);                                         \
    uint8_t* host = uint64_t{past} + 8u + (size) <= span ? stack + 8 + past                              \
                    : (address >> 24) == kRegionStack                                                    \
                        ? const_cast<uint8_t*>(ElementHost(address, size, stack, ZENTORA_STACK_BYTES, span))     \
                        : AddressToHostForWriteFast(address, size);                                      \
    if (!host) {                                                                                         \
      rec = &wf->records[ip->record];                                                                    \
      F[rec->depth + rec->count - 1] = address;                                                          \
      goto handOver;                                                                                     \
    }                                                                                                    \
    const uint64_t v = value;                                                                            \
    CopySmall(host, &v, size);                                                                           \
    ZENTORA_NEXT();                                                                                      \
  }
  ZENTORA_STORE(storeAX, StackAddress(base + ip->a), ip->size, Converted(F[ip->d], ip->from, ip->to))
  ZENTORA_STORE(storeAXK, StackAddress(base + ip->a), ip->size, ip->k)
  ZENTORA_STORE(storeXX, LongAt(F + ip->a), ip->size, Converted(F[ip->d], ip->from, ip->to))
  ZENTORA_STORE(storeXXK, LongAt(F + ip->a), ip->size, ip->k)
  // The same for an element of 1, 4 or 8 bytes whose value needs no conversion
  // beyond dropping bytes (chosen as the form is first run).
#define ZENTORA_STORES_SIZED(name, pointer, value)       \
  ZENTORA_STORE(name##1, pointer, 1u, value)             \
  ZENTORA_STORE(name##4, pointer, 4u, value)             \
  ZENTORA_STORE(name##8, pointer, 8u, value)
  ZENTORA_STORES_SIZED(storeAX, StackAddress(base + ip->a), F[ip->d])
  ZENTORA_STORES_SIZED(storeAXK, StackAddress(base + ip->a), ip->k)
  ZENTORA_STORES_SIZED(storeXX, LongAt(F + ip->a), F[ip->d])
  ZENTORA_STORES_SIZED(storeXXK, LongAt(F + ip->a), ip->k)
#undef ZENTORA_STORES_SIZED
#undef ZENTORA_STORE
  // An element of a global array: within the run its form was made with, at once;
  // elsewhere the address goes into its cell and the words fetch or store it (or
  // raise the error).
#define ZENTORA_GLOBAL_FETCH(label, size, fetch)                                               \
  label : {                                                                                   \
    const uint32_t offset = static_cast<uint32_t>(ip->a) + LongAt(F + ip->b) * (size);        \
    if (uint64_t{offset} + (size) > static_cast<uint32_t>(ip->cells)) [[unlikely]] {          \
      rec = &wf->records[ip->record];                                                         \
      F[rec->depth + rec->count] = ip->position + offset;                                     \
      goto handOver;                                                                          \
    }                                                                                         \
    const uint8_t* host = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(ip->k)) + offset; \
    F[ip->d] = fetch;                                                                         \
    ZENTORA_NEXT();                                                                           \
  }
  ZENTORA_GLOBAL_FETCH(loadGX, ip->size, Fetched(host, ip->size, ip->from, ip->to))
  ZENTORA_GLOBAL_FETCH(loadGXCharLong, 1u, static_cast<uint32_t>(*reinterpret_cast<const int8_t*>(host)))
  ZENTORA_GLOBAL_FETCH(loadGXLong, 4u, Bytes<uint32_t>(host))
  ZENTORA_GLOBAL_FETCH(loadGXReal, 8u, Bytes<uint64_t>(host))
#undef ZENTORA_GLOBAL_FETCH
storeGX: {
  const uint32_t offset = static_cast<uint32_t>(ip->a) + LongAt(F + ip->b) * ip->size;
  if (uint64_t{offset} + ip->size > static_cast<uint32_t>(ip->cells)) [[unlikely]] {
    rec = &wf->records[ip->record];
    F[rec->depth + rec->count - 1] = ip->position + offset;
    goto handOver;
  }
  const uint64_t v = Converted(F[ip->d], ip->from, ip->to);
  CopySmall(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(ip->k)) + offset, &v, ip->size);
  ZENTORA_NEXT();
}
gLoad: {
  uint64_t v = 0;
  CopySmall(&v, reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(ip->k)), ip->size);
  F[ip->d] = v;
  ZENTORA_NEXT();
}
gStore: {
  uint64_t v = F[ip->a];
  ConvertCellType(v, ip->from, ip->to);
  CopySmall(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(ip->k)), &v, ip->size);
  ZENTORA_NEXT();
}

jmp:
  ZENTORA_JUMP();
jmpClear:
  elseFlag = false;
  ZENTORA_JUMP();
jmpBack:
  moved = true;
  if (IntrprtAttention()) [[unlikely]] {
    // Leave at the target with the stack as the words leave it there.
    r.pos = (wf->space << 24) | static_cast<uint32_t>(ip->b);
    r.vd = static_cast<int32_t>(base) + ip->a;
    r.td = td;
    cur = static_cast<uint32_t>(ip->k);
    goto leave;
  }
  ZENTORA_JUMP();
jzL:
  elseFlag = LongAt(F + ip->a) == 0;
  if (elseFlag) {
    ZENTORA_JUMP();
  }
  ZENTORA_NEXT();
jzR:
  elseFlag = RealToLong(RealAt(F + ip->a)) == 0;
  if (elseFlag) {
    ZENTORA_JUMP();
  }
  ZENTORA_NEXT();
jzC:
  elseFlag = *reinterpret_cast<const int8_t*>(F + ip->a) == 0;
  if (elseFlag) {
    ZENTORA_JUMP();
  }
  ZENTORA_NEXT();
jNoneOf: {
  // Unused places repeat the first literal.
  const uint32_t x = LongAt(F + ip->a);
  const bool any = (x == static_cast<uint32_t>(ip->k)) | (x == static_cast<uint32_t>(ip->k >> 32)) |
                   (x == ip->position) | (x == static_cast<uint32_t>(ip->cells)) |
                   (x == static_cast<uint32_t>(ip->b));
  elseFlag = !any;
  if (elseFlag) {
    ZENTORA_JUMP();
  }
  ZENTORA_NEXT();
}
jElse:
  if (!elseFlag) {
    ZENTORA_JUMP();
  }
  elseFlag = false;
  ZENTORA_NEXT();
clearElse:
  elseFlag = false;
  ZENTORA_NEXT();

enter: {
  // SetFrame: the arguments are the first cells of the frame.
  const int64_t b = static_cast<int64_t>(vd) - ip->a;
  if (rd + fdOff >= cap || b < 0 || b + wf->maxCell > cap || td + wf->maxValues > cap || rd >= cap) {
    if (ip == entryIp && !moved) return kFormNotRun;
    r.pos = wf->codeStart;
    r.vd = vd;
    r.td = td;
    goto leave;
  }
  base = b;
  frames[rd + ++fdOff] = static_cast<int32_t>(b);
  rdLimit = std::min<int64_t>(callLimit, static_cast<int64_t>(cap) - fdOff + 1);
  F = values + base;
  ZENTORA_NEXT();
}
makeSpace:
  // Reserved cells start at zero (mostly one, a local of its own).
  if (ip->a == 1)
    F[ip->d + 1] = 0;
  else
    std::memset(F + ip->d + 1, 0, static_cast<size_t>(ip->a) * sizeof(uint64_t));
  ZENTORA_NEXT();

call: {
  // (Kept from being worked out ahead: the compiler would do it at every step's jump.)
  asm("" : "+r"(wf));
  const FormCallee& callee = wf->callees[ip->d];
  // One test for the common call: the callee's frame made here, its arguments the
  // top cells of the caller's statement. Anything else goes the steps' way.
  if (callee.fast <= argCheck || rd + 1 >= rdLimit || base + callee.frameNeed > cap || td + callee.typeNeed > cap ||
      IntrprtAttention()) [[unlikely]]
    goto callSlow;
  ++rd;
  returns[rd] = FormReturn{wf, steps, ip, td, static_cast<int32_t>(base)};
  td += ip->b;
  cur = static_cast<uint32_t>(ip->k);
  moved = true;
  wf = callee.form;
  steps = callee.steps;
  base += callee.shift;
  frames[rd + fdOff] = static_cast<int32_t>(base);
  F = values + base;
  ip = steps + 1;
  goto* ip->label;
}
callSlow: {
  FormCallee& callee = wf->callees[ip->d];
  if (callee.generation != gIntrprtCodeGeneration) {
    // First run of the call: its callee found, and what the call's own test needs.
    callee.form = WordFormOf(static_cast<uint32_t>(ip->k));
    // A word without a SetFrame goes the words' way: its return takes its caller's frame.
    if (callee.form && (callee.form->steps.empty() || callee.form->steps[0].code != kFormEnter))
      callee.form = nullptr;
    if (callee.form && !callee.form->threaded) thread(callee.form);
    callee.steps = callee.form ? callee.form->steps.data() : nullptr;
    callee.fast = 0;
    if (callee.form && callee.steps->code == kFormEnter && callee.steps->a <= ip->cells) {
      callee.fast = ip->size ? 2 : 1;
      callee.shift = ip->cells - callee.steps->a;
      callee.frameNeed = callee.shift + callee.form->maxCell;
      callee.typeNeed = ip->b + callee.form->maxValues;
    }
    callee.generation = gIntrprtCodeGeneration;
    goto call;
  }
  // The words' loop makes the calls the form does not: no form, no room, argument
  // types to check, or a script that must stop.
  if (!callee.form || rd >= cap || (!ip->size && entryChecks) || IntrprtAttention()) goto handOver;
  vd = static_cast<int32_t>(base) + ip->cells;
  ++rd;
  --fdOff;  // no frame yet
  if (static_cast<size_t>(rd) >= returnRoom) {
    gReturns.resize(static_cast<size_t>(rd) * 2);
    returns = gReturns.data();
    returnRoom = gReturns.size();
    callLimit = std::min<int64_t>(cap, static_cast<int64_t>(returnRoom));
  }
  rdLimit = std::min<int64_t>(callLimit, static_cast<int64_t>(cap) - fdOff + 1);
  returns[rd] = FormReturn{wf, steps, ip, td, static_cast<int32_t>(base)};
  td += ip->b;
  cur = static_cast<uint32_t>(ip->k);
  moved = true;
  wf = callee.form;
  steps = callee.steps;
  ip = steps;
  // A word's form starts with its SetFrame, which refuses a frame without room.
  if (ip->code == kFormEnter) goto enter;
  goto* ip->label;
}
result:
  // The answer of the word just called, in the cell above the values below it.
  if (retType != ip->from) {
    const int32_t count = retType ? 1 : 0;
    if (retType) types[td + ip->b + 1] = retType;
    r.pos = (wf->space << 24) | static_cast<uint32_t>(ip->d);
    r.vd = static_cast<int32_t>(base) + ip->a + ip->b + count;
    r.td = td + ip->b + count;
    WriteBelow(wf, ip - 1, values, base, types + td);
    goto leave;
  }
  ZENTORA_NEXT();

  // Back in the caller, its result step's check made here: the answer (of type
  // `type`, in the callee's first cell, the caller's cell for it) is of the type
  // the call expects.
#define ZENTORA_BACK_TO_CALLER(type)            \
  {                                             \
    const FormReturn& back = returns[rd--];     \
    wf = back.form;                             \
    steps = back.steps;                         \
    ip = back.call + 1;                         \
    td = back.td;                               \
    base = back.base;                           \
    F = values + base;                          \
    if (ip->from != (type)) [[unlikely]] {      \
      retType = (type);                         \
      goto result;                              \
    }                                           \
    ZENTORA_NEXT();                             \
  }
  // The commonest answers have steps of their own (chosen as the form is first run).
returnLong:
  F[1] = LongAt(F + ip->a);
  if (rd == rdEntry) [[unlikely]] {
    retType = kTypeLong;
    goto returnedEntry;
  }
  ZENTORA_BACK_TO_CALLER(kTypeLong)
returnReal:
  F[1] = F[ip->a];
  if (rd == rdEntry) [[unlikely]] {
    retType = kTypeReal;
    goto returnedEntry;
  }
  ZENTORA_BACK_TO_CALLER(kTypeReal)
returnCell:
  raw = F[ip->a];
  goto returnValue;
returnK:
  raw = ip->k;
returnValue:
  if (ip->from == kTypeChar)
    raw &= 0xFF;
  else if (ip->from != kTypeReal)
    raw &= 0xFFFFFFFFu;
  retType = ip->from;
  goto returned;
returnNull:
  // SetRest, then PushNull of the word's type when it answers one.
  raw = 0;
  retType = ip->from;
returned:
  // The answer's type goes on the type stack only where the words take over: a
  // form's own steps know it.
  if (retType) values[base + 1] = raw;
  if (rd != rdEntry) {
    const uint8_t answered = retType;
    ZENTORA_BACK_TO_CALLER(answered)
  }
returnedEntry:
  // The word the loop entered returns.
  if (retType) types[td + 1] = retType;
  r.vd = static_cast<int32_t>(base) + (retType ? 1 : 0);
  r.td = td + (retType ? 1 : 0);
  r.rd = rd;
  r.fd = rd + fdOff - 1;
  r.elseFlag = elseFlag;
  r.cur = cur;
  return kFormReturned;
#undef ZENTORA_BACK_TO_CALLER

exit:
  goto handOver;

  // Binary steps: x from cell a, y from cell b or the literal k, into cell d.
#define ZENTORA_BINARY(name, At, Make, expr)                     \
  name##LXX : {                                                  \
    const auto x = At(F + ip->a), y = At(F + ip->b);             \
    F[ip->d] = Make(expr);                                       \
    ZENTORA_NEXT();                                              \
  }                                                              \
  name##LXK : {                                                  \
    const auto x = At(F + ip->a), y = At(&ip->k);                \
    F[ip->d] = Make(expr);                                       \
    ZENTORA_NEXT();                                              \
  }
#define ZENTORA_SAME(v) (v)
#define ZENTORA_LONG_AT(p) LongAt(p)
  // Longs wrap in 32 bits; reals are doubles.
#define ZENTORA_ARITH(name, op)                                                                       \
  ZENTORA_BINARY(name, ZENTORA_LONG_AT, static_cast<uint32_t>, x op y)                                \
  name##RXX : {                                                                                       \
    F[ip->d] = RealCell(RealAt(F + ip->a) op RealAt(F + ip->b));                                       \
    ZENTORA_NEXT();                                                                                   \
  }                                                                                                   \
  name##RXK : {                                                                                       \
    F[ip->d] = RealCell(RealAt(F + ip->a) op RealAt(&ip->k));                                          \
    ZENTORA_NEXT();                                                                                   \
  }
  ZENTORA_ARITH(Add, +)
  ZENTORA_ARITH(Sub, -)
  ZENTORA_ARITH(Mul, *)
#undef ZENTORA_ARITH
  // A long division by zero is refused by the word itself.
DivLXX : {
  const int32_t x = static_cast<int32_t>(LongAt(F + ip->a)), y = static_cast<int32_t>(LongAt(F + ip->b));
  if (y == 0) goto handOver;
  F[ip->d] = LongQuotient(x, y);
  ZENTORA_NEXT();
}
DivLXK : {
  const int32_t x = static_cast<int32_t>(LongAt(F + ip->a)), y = static_cast<int32_t>(ip->k);
  if (y == 0) goto handOver;
  F[ip->d] = LongQuotient(x, y);
  ZENTORA_NEXT();
}
  // By a literal: a multiplication by its reciprocal, exact for every long.
divLC: {
  const int32_t x = static_cast<int32_t>(LongAt(F + ip->a));
  const uint64_t n = x < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(x)) : static_cast<uint64_t>(x);
  const uint32_t q = static_cast<uint32_t>((n * ip->k) >> ip->size);
  F[ip->d] = (x < 0) != static_cast<bool>(ip->from) ? 0u - q : q;
  ZENTORA_NEXT();
}
  // What is left of a division by a literal, as the three words compute it.
remLC: {
  const int32_t x = static_cast<int32_t>(LongAt(F + ip->a));
  const uint64_t n = x < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(x)) : static_cast<uint64_t>(x);
  const uint32_t q = static_cast<uint32_t>((n * ip->k) >> ip->size);
  F[ip->d] = static_cast<uint32_t>(x) - ((x < 0) != static_cast<bool>(ip->from) ? 0u - q : q) * ip->position;
  ZENTORA_NEXT();
}
  // By a cell: its division refuses 0 as DivLXX does; x % -1 would trap where the
  // words give 0.
remLXX: {
  const int32_t x = static_cast<int32_t>(LongAt(F + ip->a)), y = static_cast<int32_t>(LongAt(F + ip->b));
  if (y == 0) [[unlikely]] goto handOver;
  F[ip->d] = y == -1 ? 0u : static_cast<uint32_t>(x % y);
  ZENTORA_NEXT();
}
  // A product added to or taken from a value, in two operations as the words do them.
mulAddL:
  F[ip->d] = static_cast<uint32_t>(LongAt(F + ip->cells) + static_cast<uint32_t>(LongAt(F + ip->a) * LongAt(F + ip->b)));
  ZENTORA_NEXT();
mulSubL:
  F[ip->d] = static_cast<uint32_t>(LongAt(F + ip->cells) - static_cast<uint32_t>(LongAt(F + ip->a) * LongAt(F + ip->b)));
  ZENTORA_NEXT();
mulAddLKK:
  F[ip->d] = static_cast<uint32_t>(static_cast<uint32_t>(LongAt(F + ip->a) * static_cast<uint32_t>(ip->k)) +
                                   static_cast<uint32_t>(ip->k >> 32));
  ZENTORA_NEXT();
  // Two products, each rounded (or wrapped) before they are joined.
mul2L: {
  const uint32_t first = LongAt(F + ip->cells) * LongAt(F + ip->position);
  const uint32_t second = LongAt(F + ip->a) * LongAt(F + ip->b);
  const uint32_t v = ip->from ? first - second : first + second;
  F[ip->d] = ip->to ? v + LongAt(F + ip->k) : v;
  ZENTORA_NEXT();
}
mul2R: {
  const double first = RealAt(F + ip->cells) * RealAt(F + ip->position);
  const double second = RealAt(F + ip->a) * RealAt(F + ip->b);
  const double v = ip->from ? first - second : first + second;
  F[ip->d] = RealCell(ip->to ? v + RealAt(F + ip->k) : v);
  ZENTORA_NEXT();
}
  // The counter moved by a cell (X.) or the literal (K.), then tested against a
  // cell (.X) or the literal (.K); the back jump after it when the loop goes on.
#define ZENTORA_ADD_BACK(rel, kind, shape, step, bound)                               \
  addBack##rel##shape : {                                                          \
    const uint32_t n = LongAt(F + ip->a) + (step);                                  \
    F[ip->a] = n;                                                                  \
    if (Relation<kind>(static_cast<int32_t>(n), static_cast<int32_t>(bound)) && !IntrprtAttention()) { \
      elseFlag = false;                                                            \
      moved = true;                                                                \
      ZENTORA_JUMP();                                                              \
    }                                                                              \
    ZENTORA_NEXT();                                                                \
  }
#define ZENTORA_ADD_BACKS(rel, kind)                                                      \
  ZENTORA_ADD_BACK(rel, kind, XX, LongAt(F + ip->b), LongAt(F + ip->cells))              \
  ZENTORA_ADD_BACK(rel, kind, XK, LongAt(F + ip->b), ip->position)                       \
  ZENTORA_ADD_BACK(rel, kind, KX, static_cast<uint32_t>(ip->k), LongAt(F + ip->cells))   \
  ZENTORA_ADD_BACK(rel, kind, KK, static_cast<uint32_t>(ip->k), ip->position)
  ZENTORA_ADD_BACKS(Lt, kRelLt)
  ZENTORA_ADD_BACKS(Gt, kRelGt)
  ZENTORA_ADD_BACKS(Le, kRelLe)
  ZENTORA_ADD_BACKS(Ge, kRelGe)
  ZENTORA_ADD_BACKS(Eq, kRelEq)
  ZENTORA_ADD_BACKS(Ne, kRelNe)
#undef ZENTORA_ADD_BACKS
#undef ZENTORA_ADD_BACK
mulAddR: {
  const double product = RealAt(F + ip->a) * RealAt(F + ip->b);
  F[ip->d] = RealCell(RealAt(F + ip->cells) + product);
  ZENTORA_NEXT();
}
mulSubR: {
  const double product = RealAt(F + ip->a) * RealAt(F + ip->b);
  F[ip->d] = RealCell(RealAt(F + ip->cells) - product);
  ZENTORA_NEXT();
}
DivRXX:
  F[ip->d] = RealCell(RealAt(F + ip->a) / RealAt(F + ip->b));
  ZENTORA_NEXT();
  // A quotient added or taken, rounded first as the words round it.
divAddRXX: {
  const double quotient = RealAt(F + ip->a) / RealAt(F + ip->b);
  F[ip->d] = RealCell(ip->from ? RealAt(F + ip->cells) - quotient : RealAt(F + ip->cells) + quotient);
  ZENTORA_NEXT();
}
divAddRKX: {
  const double quotient = RealAt(&ip->k) / RealAt(F + ip->b);
  F[ip->d] = RealCell(ip->from ? RealAt(F + ip->cells) - quotient : RealAt(F + ip->cells) + quotient);
  ZENTORA_NEXT();
}
  // A literal on the left of an operator that cannot change places.
SubLKX:
  F[ip->d] = static_cast<uint32_t>(LongAt(&ip->k) - LongAt(F + ip->b));
  ZENTORA_NEXT();
SubRKX:
  F[ip->d] = RealCell(RealAt(&ip->k) - RealAt(F + ip->b));
  ZENTORA_NEXT();
DivRKX:
  F[ip->d] = RealCell(RealAt(&ip->k) / RealAt(F + ip->b));
  ZENTORA_NEXT();
DivRXK:
  F[ip->d] = RealCell(RealAt(F + ip->a) / RealAt(&ip->k));
  ZENTORA_NEXT();

  // Relations, by operand shape: 1 or 0 into cell d; or a jump to step d when false
  // (J.., the else flag set as a branch sets it); or a jump to step d when true
  // (T.., the first of relations joined by "||", the flag cleared; B.., a loop's
  // test at its end, also when no stop is pending); or joined to cell d (O.., A..).
#define ZENTORA_REL_SHAPE(name, kind, x, y)                  \
  name:                                                      \
  F[ip->d] = Relation<kind>(x, y);                           \
  ZENTORA_NEXT();                                            \
  J##name:                                                   \
  if ((elseFlag = !Relation<kind>(x, y))) {                  \
    ZENTORA_JUMP();                                          \
  }                                                          \
  ZENTORA_NEXT();                                            \
  T##name:                                                   \
  if (Relation<kind>(x, y)) {                                \
    elseFlag = false;                                        \
    ZENTORA_JUMP();                                          \
  }                                                          \
  ZENTORA_NEXT();                                            \
  B##name:                                                   \
  if (Relation<kind>(x, y) && !IntrprtAttention()) {         \
    elseFlag = false;                                        \
    moved = true;                                            \
    ZENTORA_JUMP();                                          \
  }                                                          \
  ZENTORA_NEXT();                                            \
  O##name:                                                   \
  F[ip->d] = uint64_t{LongAt(F + ip->d) != 0} | uint64_t{Relation<kind>(x, y)}; \
  ZENTORA_NEXT();                                            \
  A##name:                                                   \
  F[ip->d] = uint64_t{LongAt(F + ip->d) != 0} & uint64_t{Relation<kind>(x, y)}; \
  ZENTORA_NEXT();
#define ZENTORA_LONG_OPERAND(v) static_cast<int32_t>(v)
#define ZENTORA_REL(name, kind)                                                                                \
  ZENTORA_REL_SHAPE(name##LXX, kind, ZENTORA_LONG_OPERAND(LongAt(F + ip->a)), ZENTORA_LONG_OPERAND(LongAt(F + ip->b))) \
  ZENTORA_REL_SHAPE(name##LXK, kind, ZENTORA_LONG_OPERAND(LongAt(F + ip->a)), ZENTORA_LONG_OPERAND(ip->k))     \
  ZENTORA_REL_SHAPE(name##RXX, kind, RealAt(F + ip->a), RealAt(F + ip->b))                                     \
  ZENTORA_REL_SHAPE(name##RXK, kind, RealAt(F + ip->a), RealAt(&ip->k))
  ZENTORA_REL(Lt, kRelLt)
  ZENTORA_REL(Gt, kRelGt)
  ZENTORA_REL(Le, kRelLe)
  ZENTORA_REL(Ge, kRelGe)
  ZENTORA_REL(Eq, kRelEq)
  ZENTORA_REL(Ne, kRelNe)
  ZENTORA_REL(And, kRelAnd)
  ZENTORA_REL(Or, kRelOr)
#undef ZENTORA_REL
#undef ZENTORA_REL_SHAPE
#undef ZENTORA_LONG_OPERAND
#undef ZENTORA_BINARY
#undef ZENTORA_SAME
#undef ZENTORA_LONG_AT
#undef ZENTORA_NEXT
#undef ZENTORA_JUMP
#undef ZENTORA_STACK_BYTES

handOver: {
  // The words go on at the step's word, with the stack as they would hold it there.
  if (ip == entryIp && !moved) return kFormNotRun;
  rec = &wf->records[ip->record];
  WriteSlots(wf, *rec, rec->count, values, base, types + td);
  r.pos = (wf->space << 24) | rec->position;
  r.vd = static_cast<int32_t>(base) + rec->depth + rec->count;
  r.td = td + rec->count;
  cur = rec->lastWord ? rec->lastWord : cur;
}
leave:
  // The calls still open, as the words would have made them.
  for (int32_t k = rdEntry + 1; k <= rd; ++k) {
    const FormReturn& open = returns[k];
    rets[k] = (open.form->space << 24) | open.call->position;
    WriteBelow(open.form, open.call, values, open.base, types + open.td);
  }
  r.rd = rd;
  r.fd = rd + fdOff;
  r.elseFlag = elseFlag;
  r.cur = cur;
  return kFormGoOn;
}
