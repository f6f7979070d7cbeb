// Making the statement forms of compiled code, and the table that keeps them.

#include "script/IntrprtForms.h"

#include <algorithm>

uint64_t gIntrprtCodeGeneration = 1;

namespace {

// The compiler's literals: a data descriptor of one long (two words) or one real.
constexpr uint32_t kLongLiteralDesc = 0xFE020002u;
constexpr uint32_t kRealLiteralDesc = 0xFE040001u;

bool IsNumber(int32_t t) { return t == kTypeChar || t == kTypeLong || t == kTypeReal; }
// A pointer the quick words take: no bits beyond the type's own.
bool IsPlainPointer(int32_t t) { return IntrprtIsPointer(t) && !(t & ~kTypeAny); }
int32_t Rank(int32_t t) { return t == kTypeReal ? 3 : (t == kTypeLong ? 2 : 1); }

FormStepCode RelationCode(int32_t op, bool real) {
  switch (op) {
#define ZENTORA_RELATION_CASE(name, place) \
  case place:                              \
    return real ? kStep##name##R : kStep##name##L;
    ZENTORA_FORM_RELATIONS(ZENTORA_RELATION_CASE)
#undef ZENTORA_RELATION_CASE
    default:
      return kStepLiteral;
  }
}

// The binary codes come in threes: the top cell, a local's value, a literal.
FormStepCode WithLocal(FormStepCode code) { return static_cast<FormStepCode>(code + 1); }
FormStepCode WithLiteral(FormStepCode code) { return static_cast<FormStepCode>(code + 2); }

// Decodes the words from the form's position on, as far as they are operands,
// operators, element fetches and one closing "=" or BranchNE, into f. The types are
// those the words would find on the type stack; any word or type the steps do not
// take ends the form before it.
class Decoder {
 public:
  Decoder(const uint32_t* words, uint32_t here, const FormWords& fw, StatementForm& f)
      : words_(words), here_(here), fw_(fw), f_(f) {}

  void Run() {
    const uint32_t start = f_.position & 0xFFFFFFu;
    uint32_t at = start;
    f_.lowCell = 1 << 30;
    f_.highCell = -(1 << 30);
    while (at < here_ && f_.stepCount + 3 < kFormMaxSteps) {
      const uint32_t* w = words_ + at;
      const uint32_t room = here_ - at;  // words from w on
      if (w[0] == kCodeDataLiteral) {
        if (room < 4 || (w[1] != kLongLiteralDesc && w[1] != kRealLiteralDesc)) break;
        const bool real = w[1] == kRealLiteralDesc;
        FormStep& s = Add(kStepLiteral);
        std::memcpy(&s.literal, w + 2, 8);
        if (!real) s.literal &= 0xFFFFFFFFu;
        if (!Push(real ? kTypeReal : kTypeLong)) break;
        Took(at, 4);
        fusable_ = f_.stepCount;
        continue;
      }
      if (w[0] == fw_.local || w[0] == fw_.array) {
        if (room < 3) break;
        const int32_t t = static_cast<int32_t>((w[1] >> 16) & 0xFF);
        const int32_t cell = static_cast<int32_t>(w[2]);
        if (!IsPlainPointer(t)) break;
        // A local fetched at once: its value straight from its cell.
        if (w[0] == fw_.local && room > 3 && w[3] == fw_.dref) {
          const int32_t pointee = IntrprtPointeeType(t);
          const int32_t size = IntrprtTypeSize(pointee);
          FormStep& s = Add(size == 1 ? kStepLocal1 : (size == 8 ? kStepLocal8 : kStepLocal4));
          s.cell = cell;
          if (!Push(pointee)) break;
          Cell(cell);
          Took(at, 4);
          fusable_ = f_.stepCount;
          continue;
        }
        FormStep& s = Add(kStepAddress);
        s.cell = cell;
        if (!Push(t)) break;
        Cell(cell);
        Took(at, 3);
        continue;
      }
      if (w[0] == fw_.dref) {
        if (depth_ < 1 || !IsPlainPointer(types_[depth_ - 1])) break;
        const int32_t pointee = IntrprtPointeeType(types_[depth_ - 1]);
        Add(kStepLoad).size = static_cast<uint8_t>(IntrprtTypeSize(pointee));
        types_[depth_ - 1] = static_cast<uint8_t>(pointee);
        Took(at, 1);
        continue;
      }
      if (w[0] == fw_.assign) {
        // `target = value` closes the statement.
        if (depth_ != 2) break;
        const int32_t target = types_[0], value = types_[1];
        if (!IsPlainPointer(target)) break;
        const int32_t pointee = IntrprtPointeeType(target);
        if (value != pointee && !(IsNumber(value) && IsNumber(pointee))) break;
        f_.kind = kFormStore;
        f_.storeType = static_cast<uint8_t>(pointee);
        f_.valueTypes[0] = static_cast<uint8_t>(value);
        Took(at, 1);
        f_.length = at - start;
        Tail(at);
        return;
      }
      if (w[0] == fw_.branchNE) {
        if (depth_ != 1 || !IsNumber(types_[0]) || room < 3) break;
        const int64_t skip = static_cast<int64_t>(at) + 3 + static_cast<int32_t>(w[2]);
        if (skip < 0 || skip > 0xFFFFFF) break;
        f_.kind = kFormBranch;
        f_.valueTypes[0] = types_[0];
        f_.skip = static_cast<int32_t>(skip);
        Took(at, 3);
        f_.length = at - start;
        return;
      }
      if (!Operator(LangPlace(w[0], fw_.langIndex, fw_.langLimit))) break;
      Took(at, 1);
    }
    // Values left for the words that follow (call arguments, say): worth a form when
    // more than one word is saved.
    if (worked_ && depth_ >= 1 && f_.stepCount >= 2) {
      f_.kind = kFormValues;
      f_.valueCount = static_cast<uint8_t>(depth_);
      std::copy(types_, types_ + depth_, f_.valueTypes);
      f_.length = at - start;
      f_.stepCount = values_;  // the steps up to the last value that counts
      return;
    }
    f_.kind = kFormNone;
  }

 private:
  FormStep& Add(FormStepCode code) {
    FormStep& s = f_.steps[f_.stepCount++];
    s = FormStep{};
    s.code = code;
    return s;
  }
  bool Push(int32_t type) {
    if (depth_ >= kFormMaxDepth) {
      --f_.stepCount;
      return false;
    }
    types_[depth_++] = static_cast<uint8_t>(type);
    f_.depth = std::max(f_.depth, depth_);
    return true;
  }
  void Cell(int32_t cell) {
    f_.lowCell = std::min(f_.lowCell, cell);
    f_.highCell = std::max(f_.highCell, cell);
  }
  // The words from at on belong to the form; the steps so far make whole words.
  void Took(uint32_t& at, uint32_t n) {
    f_.lastWord = words_[at];
    at += n;
    values_ = f_.stepCount;
    if (f_.stepCount > 1) worked_ = true;
  }

  // The control words that follow a store, up to the first that always jumps.
  void Tail(uint32_t at) {
    while (f_.tailCount < kFormMaxTail && at < here_) {
      const uint32_t word = words_[at];
      FormTail t;
      t.word = word;
      if (word == fw_.null && word) {
        t.code = kTailNull;
        at += 1;
      } else if (word == fw_.clearElse && word) {
        t.code = kTailClearElse;
        at += 1;
      } else if ((word == fw_.branchElse || word == fw_.branchAll) && word && at + 2 < here_) {
        t.code = word == fw_.branchAll ? kTailBranchAll : kTailBranchElse;
        const int64_t target = static_cast<int64_t>(at) + 3 + static_cast<int32_t>(words_[at + 2]);
        if (target < 0 || target > 0xFFFFFF) return;
        t.target = static_cast<int32_t>(target);
        at += 3;
      } else {
        return;
      }
      t.next = static_cast<int32_t>(at);
      f_.tail[f_.tailCount++] = t;
      if (t.code == kTailBranchAll) return;
    }
  }

  // An operator on the top two values; false when the words must run it.
  bool Operator(int32_t op) {
    if (op < kLangAdd || depth_ < 2) return false;
    const bool arithmetic = op <= kLangDiv;
    const bool relation = op >= kLangGreater && op <= kLangNotEqual;
    if (!arithmetic && !relation) return false;
    const int32_t dt = types_[depth_ - 2], tt = types_[depth_ - 1];
    if ((op == kLangAdd || op == kLangSub) && IsPlainPointer(dt) && tt == kTypeLong) {
      // Indexing: the pointer moves by the long times its element size.
      FormStep& s = Binary(kStepIndex, false);
      s.op = op == kLangAdd ? 1 : 0;
      s.size = static_cast<uint8_t>(IntrprtTypeSize(IntrprtPointeeType(dt)));
      --depth_;
      return true;
    }
    if (!IsNumber(dt) || !IsNumber(tt) || (dt == kTypeChar && tt == kTypeChar)) return false;
    // A long beside a real (a char beside either) is converted in its own cell.
    const int32_t rt = Rank(dt) >= Rank(tt) ? dt : tt;
    const bool real = rt == kTypeReal;
    static const FormStepCode kLong[] = {kStepAddL, kStepSubL, kStepMulL, kStepDivL};
    static const FormStepCode kReal[] = {kStepAddR, kStepSubR, kStepMulR, kStepDivR};
    const FormStepCode code =
        arithmetic ? (real ? kReal[op - kLangAdd] : kLong[op - kLangAdd]) : RelationCode(op, real);
    if (tt != rt) Convert(0, tt, rt);
    Binary(code, dt != rt ? dt : 0, rt);
    --depth_;
    types_[depth_ - 1] = static_cast<uint8_t>(arithmetic ? rt : kTypeLong);
    return true;
  }
  // A binary step; a right-hand value the step before pushed from a local or a
  // literal is taken into it. The deeper value is converted first when it must be
  // (from convertFrom to type).
  FormStep& Binary(FormStepCode code, int32_t convertFrom, int32_t type = 0) {
    FormStep* last = f_.stepCount > 0 ? &f_.steps[f_.stepCount - 1] : nullptr;
    if (last && (last->code == kStepLocal4 || last->code == kStepLocal8 || last->code == kStepLiteral) &&
        fusable_ == f_.stepCount) {
      const FormStep operand = *last;
      --f_.stepCount;
      if (convertFrom) Convert(0, convertFrom, type);
      FormStep& s = Add(operand.code == kStepLiteral ? WithLiteral(code) : WithLocal(code));
      s.cell = operand.cell;
      s.literal = operand.literal;
      return s;
    }
    if (convertFrom) Convert(1, convertFrom, type);
    return Add(code);
  }
  void Convert(int32_t below, int32_t from, int32_t to) {
    FormStep& s = Add(kStepConvert);
    s.size = static_cast<uint8_t>(below);
    s.from = static_cast<uint8_t>(from);
    s.to = static_cast<uint8_t>(to);
  }

  const uint32_t* words_;
  uint32_t here_;
  const FormWords& fw_;
  StatementForm& f_;
  uint8_t types_[kFormMaxDepth] = {};
  int32_t depth_ = 0;
  int32_t values_ = 0;
  int32_t fusable_ = -1;  // the step count right after a push of a local's value or a literal
  bool worked_ = false;
};

}  // namespace

// Forms by code position; a slot holds the form made last for any position that
// lands on it.
StatementForm gIntrprtForms[kFormSlots];

StatementForm& MakeStatementForm(StatementForm& slot, uint32_t position, const uint32_t* words, uint32_t here,
                                 const FormWords& fw) {
  slot.position = position;
  slot.kind = kFormNone;
  slot.stepCount = 0;
  slot.depth = 0;
  slot.valueCount = 0;
  slot.tailCount = 0;
  Decoder(words, here, fw, slot).Run();
  slot.generation = gIntrprtCodeGeneration;
  return slot;
}
