// Running a statement form: its typed steps on the value stack, then its store,
// branch or the values it leaves. Each step jumps to the next from a place of its
// own (one shared jump predicts badly).

#include "script/IntrprtForms.h"

namespace {

// Cells are read with the width they were written with: a wider read of a cell just
// written narrower waits for the write to land.
inline uint32_t LongAt(const uint64_t* cell) {
  uint32_t v;
  std::memcpy(&v, cell, 4);
  return v;
}
inline double RealAt(const uint64_t* cell) {
  double v;
  std::memcpy(&v, cell, 8);
  return v;
}

}  // namespace

uint32_t RunStatementForms(uint32_t pos, const uint32_t* words, uint32_t here, const FormWords& fw, int64_t base,
                           uint64_t* values, int32_t* types, int32_t& vd, int32_t& td, int32_t cap, int32_t rd,
                           bool& elseFlag, uint32_t& last, bool& plain) {
  uint64_t* const frame = values + base;
  static const void* const kTargets[] = {&&local1,
                                         &&local4,
                                         &&local8,
                                         &&literal,
                                         &&address,
                                         &&load,
                                         &&convert,
#define ZENTORA_BINARY_TARGETS(name) &&name, &&name##Local, &&name##Literal,
                                         ZENTORA_FORM_BINARIES(ZENTORA_BINARY_TARGETS)
#undef ZENTORA_BINARY_TARGETS
  };
  static_assert(sizeof kTargets / sizeof kTargets[0] == kStepAndRLiteral + 1, "a target for every step");

  for (;;) {
    const StatementForm& f = StatementFormAt(pos, words, here, fw);
    int64_t next;
    if (f.kind == kFormNone || base + f.lowCell < 1 || base + f.highCell > cap || vd + f.depth > cap ||
        td + f.depth > cap)
      goto failed;
    {
      uint64_t* top = values + vd;  // the cell on top
      const FormStep* step = f.steps;
      const FormStep* const end = f.steps + f.stepCount;

#define ZENTORA_STEP_NEXT()        \
  if (++step == end) goto closing; \
  goto* kTargets[step->code]

      goto* kTargets[step->code];

    local1:
      *++top = *reinterpret_cast<const uint8_t*>(frame + step->cell);
      ZENTORA_STEP_NEXT();
    local4:
      *++top = LongAt(frame + step->cell);
      ZENTORA_STEP_NEXT();
    local8:
      *++top = frame[step->cell];
      ZENTORA_STEP_NEXT();
    literal:
      *++top = step->literal;
      ZENTORA_STEP_NEXT();
    address:
      *++top = (kRegionStack << 24) | (static_cast<uint32_t>(base + step->cell) * 8u & 0xFFFFFFu);
      ZENTORA_STEP_NEXT();
    load : {
      const uint8_t* host = AddressToHostFast(LongAt(top), step->size);
      if (!host) goto failed;  // DRef raises the error
      CopySmall(top, host, step->size);
      ZENTORA_STEP_NEXT();
    }
    convert:
      ConvertCellType(top[-static_cast<int32_t>(step->size)], step->from, step->to);
      ZENTORA_STEP_NEXT();

// A binary step in its three forms: x is the cell on top, y the right-hand value,
// which also goes into the cell above as its word would push it.
#define ZENTORA_BINARY(name, At, ...)      \
  name : {                                 \
    const auto y = At(top);                \
    --top;                                 \
    __VA_ARGS__ ZENTORA_STEP_NEXT();       \
  }                                        \
  name##Local : {                          \
    const auto y = At(frame + step->cell); \
    top[1] = 0;                            \
    std::memcpy(top + 1, &y, sizeof y);    \
    __VA_ARGS__ ZENTORA_STEP_NEXT();       \
  }                                        \
  name##Literal : {                        \
    const auto y = At(&step->literal);     \
    top[1] = step->literal;                \
    __VA_ARGS__ ZENTORA_STEP_NEXT();       \
  }
#define ZENTORA_LONG(name, expr)           \
  ZENTORA_BINARY(name, LongAt, {           \
    const uint32_t a = LongAt(top), b = y; \
    const uint32_t r = (expr);             \
    std::memcpy(top, &r, 4);               \
  })
#define ZENTORA_REAL(name, sign) ZENTORA_BINARY(name, RealAt, { SetCellReal(*top, RealAt(top) sign y); })

      ZENTORA_LONG(AddL, a + b)
      ZENTORA_LONG(SubL, a - b)
      ZENTORA_LONG(MulL, a * b)
      ZENTORA_LONG(Index, step->op ? a + b * step->size : a - b * step->size)
      ZENTORA_BINARY(DivL, LongAt, {
        const int32_t a = static_cast<int32_t>(LongAt(top)), b = static_cast<int32_t>(y);
        if (b == 0) goto failed;  // refused by the word itself
        SetCellLong(*top, static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(a) / b)));
      })
      ZENTORA_REAL(AddR, +)
      ZENTORA_REAL(SubR, -)
      ZENTORA_REAL(MulR, *)
      ZENTORA_REAL(DivR, /)
#define ZENTORA_RELATION_STEPS(name, op)                                                                         \
  ZENTORA_BINARY(name##L, LongAt,                                                                                \
                 { *top = Relation<op>(static_cast<int32_t>(LongAt(top)), static_cast<int32_t>(y)) ? 1u : 0u; }) \
  ZENTORA_BINARY(name##R, RealAt, { *top = Relation<op>(RealAt(top), y) ? 1u : 0u; })
      ZENTORA_FORM_RELATIONS(ZENTORA_RELATION_STEPS)
#undef ZENTORA_RELATION_STEPS
#undef ZENTORA_LONG
#undef ZENTORA_REAL
#undef ZENTORA_BINARY
#undef ZENTORA_STEP_NEXT

    closing:
      const uint32_t off = f.position & 0xFFFFFFu;
      last = f.lastWord;
      if (f.kind == kFormStore) {
        // "=": the value made the pointee's type, then stored through the pointer.
        ConvertCellType(*top, f.valueTypes[0], f.storeType);
        const uint32_t size = static_cast<uint32_t>(IntrprtTypeSize(f.storeType));
        uint8_t* host = AddressToHostForWriteFast(LongAt(top - 1), size);
        if (!host) goto failed;  // Assign raises the error
        CopySmall(host, top, size);
        next = off + f.length;
        // The control words after it; with no room on the return stack they run
        // one by one and refuse.
        if (rd < cap) {
          for (const FormTail *t = f.tail, *tailEnd = f.tail + f.tailCount; t != tailEnd; ++t) {
            last = t->word;
            next = t->next;
            if (t->code == kTailClearElse) {
              elseFlag = false;
            } else if (t->code == kTailBranchElse) {
              const bool jump = !elseFlag;
              elseFlag = false;
              if (jump) {
                next = t->target;
                break;
              }
            } else if (t->code == kTailBranchAll) {
              next = t->target;
              break;
            }
          }
        }
      } else if (f.kind == kFormBranch) {
        // The condition as BranchNE takes it: a real is cut to a long.
        const int32_t t = f.valueTypes[0];
        const int32_t v = t == kTypeReal ? RealToLong(RealAt(top))
                                         : (t == kTypeChar ? CellChar(*top) : static_cast<int32_t>(LongAt(top)));
        elseFlag = v == 0;
        next = elseFlag ? f.skip : off + f.length;
      } else {
        for (int32_t i = 0; i < f.valueCount; ++i) types[td + 1 + i] = f.valueTypes[i];
        td += f.valueCount;
        vd += f.valueCount;
        next = off + f.length;
      }
    }
    pos = (pos & 0xFF000000u) | static_cast<uint32_t>(next);
    // Values are for the words that follow; a script that must stop, or look at
    // the clock, leaves at the next statement.
    if (f.kind == kFormValues || IntrprtAttention() || static_cast<uint32_t>(next) >= here) break;
    const uint32_t word = words[next];
    if (word != fw.local && word != fw.array) break;
  }
  plain = false;
  return pos;
failed:
  plain = true;
  return pos;
}
