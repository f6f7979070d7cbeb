// Making the statement forms of compiled code, and the table that keeps them.

#include "script/IntrprtForms.h"

#include <algorithm>

uint64_t gIntrprtCodeGeneration = 1;

namespace {

// The compiler's literals: a data descriptor of one long (two words) or one real.
constexpr uint32_t kLongLiteralDesc = 0xFE020002u;
constexpr uint32_t kRealLiteralDesc = 0xFE040001u;

// The operand the four code words at w push, when they push a long or a real: a
// local of that type fetched at once ("Local" then "DRef") or a literal.
bool DecodeOperand(const uint32_t* w, const FormWords& fw, FormOperand& out) {
  if (w[0] == kCodeDataLiteral) {
    if (w[1] != kLongLiteralDesc && w[1] != kRealLiteralDesc) return false;
    out.type = w[1] == kLongLiteralDesc ? kTypeLong : kTypeReal;
    out.local = false;
    std::memcpy(&out.literal, w + 2, 8);
    if (out.type == kTypeLong) out.literal &= 0xFFFFFFFFu;
    return true;
  }
  if (w[0] != fw.local || w[3] != fw.dref) return false;
  const int32_t t = static_cast<int32_t>((w[1] >> 16) & 0xFF);
  if (t != kTypeLongPtr && t != kTypeRealPtr) return false;
  out.type = static_cast<uint8_t>(IntrprtPointeeType(t));
  out.local = true;
  out.cell = static_cast<int32_t>(w[2]);
  return true;
}

// A longer expression from w[at] on, up to "=" (store) or BranchNE (branch): only
// long and real operands and the number operators. False when the code is anything
// else or too long.
bool DecodeExpression(const uint32_t* words, uint32_t at, uint32_t here, const FormWords& fw, bool store,
                      StatementForm& f) {
  uint8_t types[kFormMaxSteps + 1];
  int32_t depth = 0;
  f.stepCount = 0;
  f.depth = 0;
  while (at + 3 < here && f.stepCount < kFormMaxSteps) {
    const uint32_t* w = words + at;
    FormStep& step = f.steps[f.stepCount];
    if (DecodeOperand(w, fw, step.operand)) {
      step.isOperator = false;
      types[depth++] = step.operand.type;
      f.depth = std::max(f.depth, depth + (store ? 1 : 0));
      ++f.stepCount;
      at += 4;
      continue;
    }
    const int32_t op = LangPlace(w[0], fw.langIndex, fw.langLimit);
    if (IsNumberOperator(op) && depth >= 2) {
      step.isOperator = true;
      step.op = static_cast<uint8_t>(op);
      step.deeper = types[depth - 2];
      step.top = types[depth - 1];
      --depth;
      types[depth - 1] = static_cast<uint8_t>(
          IsRelation(op) ? kTypeLong : (step.deeper == kTypeReal || step.top == kTypeReal ? kTypeReal : kTypeLong));
      f.lastWord = w[0];
      ++f.stepCount;
      at += 1;
      continue;
    }
    // The end of the expression: one value left, then "=" or the branch.
    if (depth != 1 || f.stepCount < 4) return false;
    const uint32_t off = f.position & 0xFFFFFFu;
    if (store && w[0] == fw.assign) {
      f.kind = kFormExprStore;
      f.lastWord = fw.assign;
      f.length = at + 1 - off;
      return true;
    }
    if (!store && w[0] == fw.branchNE) {
      const int64_t skip = static_cast<int64_t>(at) + 3 + static_cast<int32_t>(w[2]);
      if (skip < 0 || skip > 0xFFFFFF) return false;
      f.kind = kFormExprBranch;
      f.skip = static_cast<int32_t>(skip);
      f.length = at + 3 - off;
      return true;
    }
    return false;
  }
  return false;
}

StatementForm Decode(uint32_t position, const uint32_t* words, uint32_t here, const FormWords& fw) {
  StatementForm f;
  f.position = position;
  const uint32_t off = position & 0xFFFFFFu;
  if (off + 12 >= here) return f;  // every form fits in the words that follow
  const uint32_t* w = words + off;
  // A statement longer than the short forms below, as one form.
  if (w[3] != fw.dref) {
    const int32_t typeX = static_cast<int32_t>((w[1] >> 16) & 0xFF);
    if ((typeX == kTypeLongPtr || typeX == kTypeRealPtr) && DecodeExpression(words, off + 3, here, fw, true, f)) {
      f.x = static_cast<int32_t>(w[2]);
      f.stored = static_cast<uint8_t>(IntrprtPointeeType(typeX));
      return f;
    }
  } else if (DecodeExpression(words, off, here, fw, false, f)) {
    return f;
  }
  f = StatementForm{};
  f.position = position;
  if (w[3] == fw.dref) {
    // `y op z`, or a comparison feeding a branch
    const int32_t op = LangPlace(w[8], fw.langIndex, fw.langLimit);
    if (!IsNumberOperator(op) || !DecodeOperand(w, fw, f.y) || !DecodeOperand(w + 4, fw, f.z)) return f;
    f.op = static_cast<uint8_t>(op);
    f.lastWord = w[8];
    f.kind = kFormValue;
    f.length = 9;
    if (IsRelation(op) && w[9] == fw.branchNE) {
      const int64_t skip = static_cast<int64_t>(off) + 12 + static_cast<int32_t>(w[11]);
      if (skip >= 0 && skip <= 0xFFFFFF) {
        f.kind = kFormBranch;
        f.length = 12;
        f.skip = static_cast<int32_t>(skip);
      }
    }
    return f;
  }
  if (w[3] != fw.local) return f;
  // `x = ...` with x a long or real local
  const int32_t typeX = static_cast<int32_t>((w[1] >> 16) & 0xFF);
  if ((typeX != kTypeLongPtr && typeX != kTypeRealPtr) || !DecodeOperand(w + 3, fw, f.y)) return f;
  f.x = static_cast<int32_t>(w[2]);
  f.stored = static_cast<uint8_t>(IntrprtPointeeType(typeX));
  f.lastWord = fw.assign;
  if (w[7] == fw.assign) {
    f.kind = kFormStore;
    f.length = 8;
    return f;
  }
  const int32_t op = LangPlace(w[11], fw.langIndex, fw.langLimit);
  if (w[12] == fw.assign && IsNumberOperator(op) && DecodeOperand(w + 7, fw, f.z)) {
    f.kind = kFormStoreOp;
    f.op = static_cast<uint8_t>(op);
    f.length = 13;
  }
  return f;
}

}  // namespace

// Forms by code position; a slot holds the form made last for any position that
// lands on it.
StatementForm gIntrprtForms[kFormSlots];

StatementForm& MakeStatementForm(StatementForm& slot, uint32_t position, const uint32_t* words, uint32_t here,
                                 const FormWords& fw) {
  slot = Decode(position, words, here, fw);
  slot.generation = gIntrprtCodeGeneration;
  return slot;
}
