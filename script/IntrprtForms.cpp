// Making the typed form of a compiled word from its code, and the tables that keep
// the forms and their entries.

#include "script/IntrprtForms.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

uint64_t gIntrprtCodeGeneration = 1;

namespace {

// The compiler's literals: a data descriptor of one long (two words) or one real.
constexpr uint32_t kLongLiteralDesc = 0xFE020002u;
constexpr uint32_t kRealLiteralDesc = 0xFE040001u;
constexpr int32_t kMaxFrameCell = 1 << 20;
constexpr int32_t kMaxJoined = 6;  // relations a chain of "&&" or "||" keeps apart

bool IsNumber(int32_t t) { return t == kTypeChar || t == kTypeLong || t == kTypeReal; }
// A pointer the steps take: no bits beyond the type's own.
bool IsPlainPointer(int32_t t) { return IntrprtIsPointer(t) && !(t & ~kTypeAny); }
int32_t Rank(int32_t t) { return t == kTypeReal ? 3 : (t == kTypeLong ? 2 : 1); }

uint64_t ConvertLiteral(uint64_t lit, int32_t from, int32_t to) {
  ConvertCellType(lit, from, to);
  if (to == kTypeLong) lit &= 0xFFFFFFFFu;
  if (to == kTypeChar) lit &= 0xFFu;
  return lit;
}

// A value the words would hold on the stack, as the form knows it while it reads
// the code.
enum Kind : uint8_t {
  kLit,   // a literal (also a global's address, a constant)
  kLoc,   // the value of a local: read from its cell when used
  kAddr,  // the address of a local or local array
  kCell,  // computed into its own cell
  kPend,  // computed by the step(s) in `part` when it is used
};
struct Entry {
  Kind kind = kCell;
  uint8_t type = 0;
  int32_t local = 0;  // kLoc, kAddr
  uint64_t lit = 0;
  FormStep part[kMaxJoined];  // kPend: one step, or relations joined by `join`
  int32_t parts = 0;
  int32_t join = 0;   // kLangAnd or kLangOr
  bool high = false;  // kPend: reads the cell above its own
};

// The words that take two values and leave one.
bool IsBinaryWord(int32_t p) {
  switch (p) {
    case kLangAdd:
    case kLangSub:
    case kLangMul:
    case kLangDiv:
    case kLangLess:
    case kLangGreater:
    case kLangLessEq:
    case kLangGreaterEq:
    case kLangEqual:
    case kLangNotEqual:
    case kLangAnd:
    case kLangOr: return true;
    default: return false;
  }
}

// The comparisons and logical operators, which a branch can take as a jump.
bool IsRelationCode(uint16_t c) { return c >= kFormLtLXX && c <= kFormOrRXK; }

class Translator {
 public:
  // `keptBase`: the first frame cell above every cell the word uses, where elements
  // fetched more than once in a statement are kept (0: none are).
  Translator(WordForm& wf, const IntrprtState& s, const uint32_t* words, uint32_t here, uint32_t start,
             int32_t keptBase = 0)
      : wf_(wf), s_(s), words_(words), here_(here), start_(start), keptBase_(keptBase) {}
  // An element is fetched again in a statement: worth making the form again with
  // room for kept elements.
  bool WouldKeep() const { return wouldKeep_; }
  int32_t MaxCell() const { return maxCell_; }

  bool Run(std::vector<FormEntry>& entries) {
    if (!Scan()) return false;
    stepAt_.assign(end_ - start_ + 1, -1);
    depthAt_.assign(end_ - start_ + 1, -1);
    uint32_t at = start_;
    while (at < end_) {
      const uint32_t rel = at - start_;
      if (isTarget_[rel]) {
        if (dead_ && deadDepth_ == 0) dead_ = false;
        if (!st_.empty() || dead_) return false;
        if (depthAt_[rel] >= 0 && depthAt_[rel] != depth_) return false;
      }
      if (st_.empty()) kept_.clear();
      if (!dead_ && st_.empty()) {
        depthAt_[rel] = depth_;
        stepAt_[rel] = static_cast<int32_t>(wf_.steps.size());
        FormEntry e;
        e.position = (wf_.space << 24) | at;
        e.step = stepAt_[rel];
        e.depth = depth_;
        entries.push_back(e);
      }
      uint32_t next = at + Length(at);
      if (dead_) {
        if (!DeadWord(at)) return false;
      } else {
        const int32_t r = Word(at, next);
        if (r < 0) return false;
        if (r == 0) Unsupported(at);
      }
      if (dead_ && deadDepth_ == 0) dead_ = false;
      lastWord_ = next == at + 4 && Place(words_[at]) == kLangLocal ? words_[at + 3] : words_[at];
      at = next;
    }
    if (!done_) return false;
    for (const auto& [step, target] : fixups_) {
      const int32_t to = stepAt_[target - start_];
      if (to < 0 || depthAt_[target - start_] != depthFrom_[step]) return false;
      wf_.steps[step].d = to;
    }
    Refine(entries);
    wf_.maxCell = std::max(maxCell_, 1);
    wf_.maxValues = maxValues_ + 1;
    return true;
  }

 private:
  int32_t Place(uint32_t w) const { return LangPlace(w, s_.langIndex, s_.langLimit); }
  bool HasOperand(int32_t p) const {
    return p == kLangLocal || p == kLangArray || p == kLangBranchNE || p == kLangBranchAll ||
           p == kLangBranchElse || p == kLangSetFrame || p == kLangMakeSpace || p == kLangPushNull;
  }
  uint32_t Length(uint32_t at) const {
    const uint32_t w = words_[at];
    if (w == kCodeEnd) return 1;
    if (w == kCodeDataLiteral) {
      const uint32_t desc = words_[at + 1];
      const int32_t type = static_cast<int32_t>((desc >> 16) & 0xFF);
      uint32_t dataWords = (desc & 0xFFFF) * static_cast<uint32_t>(IntrprtTypeSize(type)) / 4;
      return 2 + std::max<uint32_t>(dataWords, 2);
    }
    return HasOperand(Place(w)) ? 3 : 1;
  }

  // The word boundaries up to the end word, and the branch targets.
  bool Scan() {
    uint32_t at = start_;
    std::vector<uint32_t> targets;
    std::vector<bool> boundary;
    while (at < here_) {
      const uint32_t w = words_[at];
      if (w == kCodeEnd) break;
      if (w == kCodeDataLiteral && (at + 2 > here_ || (words_[at + 1] >> 24) != 0xFE)) return false;
      const uint32_t n = Length(at);
      if (at + n > here_) return false;
      const int32_t p = Place(w);
      if (p == kLangBranchNE || p == kLangBranchAll || p == kLangBranchElse) {
        const int64_t t = static_cast<int64_t>(at) + 3 + static_cast<int32_t>(words_[at + 2]);
        if (t < start_ || t >= here_) return false;
        targets.push_back(static_cast<uint32_t>(t));
      }
      boundary.resize(at - start_ + 1);
      boundary[at - start_] = true;
      at += n;
    }
    if (at >= here_) return false;
    end_ = at;  // the end word
    boundary.resize(end_ - start_ + 1);
    boundary[end_ - start_] = true;
    isTarget_.assign(end_ - start_ + 1, false);
    for (uint32_t t : targets) {
      if (t > end_ || !boundary[t - start_]) return false;
      isTarget_[t - start_] = true;
    }
    return true;
  }

  // ---- Steps and hand-overs ----
  int32_t CellOf(size_t i) const { return depth_ + static_cast<int32_t>(i) + 1; }
  FormStep& Emit(uint16_t code) {
    wf_.steps.emplace_back();
    FormStep& f = wf_.steps.back();
    f.code = code;
    return f;
  }
  void Touch(int32_t cell) { maxCell_ = std::max(maxCell_, cell); }
  // The stack as the words hold it before the word at `at`, for a hand-over there.
  int32_t Record(uint32_t at) {
    FormRecord r;
    r.position = at;
    r.lastWord = lastWord_;
    r.depth = depth_;
    r.first = static_cast<int32_t>(wf_.slots.size());
    r.count = static_cast<int32_t>(st_.size());
    for (const Entry& e : st_) {
      FormSlot sl;
      sl.type = e.type;
      sl.where = e.kind == kLoc ? kWhereLocal : (e.kind == kLit ? kWhereLiteral : (e.kind == kAddr ? kWhereAddress : kWhereCell));
      sl.cell = e.local;
      sl.lit = e.lit;
      wf_.slots.push_back(sl);
    }
    wf_.records.push_back(r);
    return static_cast<int32_t>(wf_.records.size()) - 1;
  }
  void Push(Entry e) {
    // A value waiting to be computed that reads the cell the new one takes is
    // computed first.
    if (!st_.empty() && st_.back().kind == kPend && st_.back().high) Materialize(st_.size() - 1, false);
    st_.push_back(e);
    maxValues_ = std::max(maxValues_, static_cast<int32_t>(st_.size()));
    Touch(CellOf(st_.size() - 1) + 1);
  }
  // A pending step goes out; a sum or difference with a product made by the step
  // just before into the cell it reads takes that product along.
  void EmitPart(const FormStep& f) {
    if ((f.code == kFormAddLXX || f.code == kFormAddRXX) && !wf_.steps.empty()) {
      // A cell added to the two products just made into the cell it reads.
      FormStep& m = wf_.steps.back();
      if (m.code == (f.code == kFormAddRXX ? kFormMul2R : kFormMul2L) && m.to == 0 && m.d == f.a && m.d > depth_ &&
          f.b != m.d) {
        m.to = 1;
        m.k = static_cast<uint64_t>(f.b);
        m.d = f.d;
        return;
      }
    }
    const bool real = f.code == kFormMulAddRXX || f.code == kFormMulSubRXX;
    if ((real || f.code == kFormMulAddLXX || f.code == kFormMulSubLXX) && !wf_.steps.empty()) {
      const FormStep& m = wf_.steps.back();
      if (m.code == (real ? kFormMulRXX : kFormMulLXX) && m.d == f.cells && m.d > depth_ && m.record < 0) {
        FormStep g = f;
        g.code = real ? kFormMul2R : kFormMul2L;
        g.from = (f.code == kFormMulSubRXX || f.code == kFormMulSubLXX) ? 1 : 0;
        g.cells = m.a;
        g.position = static_cast<uint32_t>(m.b);
        wf_.steps.back() = g;
        return;
      }
    }
    wf_.steps.push_back(f);
  }
  void EmitPending(Entry& e, int32_t cell) {
    if (e.parts >= 2) {
      e.part[0].d = cell;
      wf_.steps.push_back(e.part[0]);
      for (int32_t i = 1; i < e.parts; ++i) {
        FormStep f = e.part[i];
        f.code = static_cast<uint16_t>(f.code - kFormLtLXX + (e.join == kLangOr ? kFormOLtLXX : kFormALtLXX));
        f.d = cell;
        wf_.steps.push_back(f);
      }
    } else {
      e.part[0].d = cell;
      EmitPart(e.part[0]);
    }
    e.kind = kCell;
    e.parts = 0;
  }
  // Puts entry i into its own cell; `locals` too when they must be read now.
  void Materialize(size_t i, bool locals) {
    Entry& e = st_[i];
    const int32_t cell = CellOf(i);
    if (e.kind == kPend) {
      EmitPending(e, cell);
    } else if (e.kind == kLoc && locals) {
      const int32_t size = IntrprtTypeSize(e.type);
      FormStep& f = Emit(size == 1 ? kFormMov1 : (size == 8 ? kFormMov8 : kFormMov4));
      f.a = e.local;
      f.d = cell;
      e.kind = kCell;
    } else if (e.kind == kLit && locals) {
      FormStep& f = Emit(kFormLit);
      f.k = e.lit;
      f.d = cell;
      e.kind = kCell;
    } else if (e.kind == kAddr && locals) {
      FormStep& f = Emit(kFormAddr);
      f.a = e.local;
      f.d = cell;
      e.kind = kCell;
    }
  }
  void FlushPending() {
    for (size_t i = 0; i < st_.size(); ++i)
      if (st_[i].kind == kPend) Materialize(i, false);
  }
  // An operand: a cell (the local's own, or the entry's) or a literal.
  struct Operand {
    bool literal = false;
    int32_t cell = 0;
    uint64_t lit = 0;
  };
  Operand Use(size_t i) {
    Entry& e = st_[i];
    Operand o;
    if (e.kind == kLit) {
      o.literal = true;
      o.lit = e.lit;
      return o;
    }
    if (e.kind == kLoc) {
      o.cell = e.local;
      return o;
    }
    if (e.kind != kCell) Materialize(i, true);
    o.cell = CellOf(i);
    return o;
  }
  // Entry i made of type `to` (a number).
  void Convert(size_t i, int32_t to) {
    Entry& e = st_[i];
    if (e.type == to) return;
    if (e.kind == kLit) {
      e.lit = ConvertLiteral(e.lit, e.type, to);
      e.type = static_cast<uint8_t>(to);
      return;
    }
    if (e.kind == kLoc) {
      for (Kept& k : kept_) {
        if (k.cell != e.local) continue;
        if (k.type == to) {
          // The kept element was converted as it was fetched.
          e.type = static_cast<uint8_t>(to);
          return;
        }
        if (k.type == e.type && FetchFeedsOnly(k.cell)) {
          // Its later uses read the low byte of a char, which stays as it was.
          wf_.steps[loadStep_].to = static_cast<uint8_t>(to);
          k.type = static_cast<uint8_t>(to);
          e.type = static_cast<uint8_t>(to);
          return;
        }
      }
    }
    if (e.kind == kCell && FetchFeedsOnly(CellOf(i)) && wf_.steps[loadStep_].to == e.type) {
      // The element fetched is converted as it is fetched.
      wf_.steps[loadStep_].to = static_cast<uint8_t>(to);
      e.type = static_cast<uint8_t>(to);
      return;
    }
    const Operand o = Use(i);
    FormStep& f = Emit(e.type == kTypeLong && to == kTypeReal ? kFormCvtLR : kFormCvt);
    f.a = o.cell;
    f.d = CellOf(i);
    f.from = e.type;
    f.to = static_cast<uint8_t>(to);
    e.kind = kCell;
    e.type = static_cast<uint8_t>(to);
  }

  // The element fetch made last wrote `cell`, and nothing has read or written that
  // cell since, nor recorded it for a hand-over.
  bool FetchFeedsOnly(int32_t cell) const {
    if (loadStep_ < 0 || wf_.steps[loadStep_].d != cell || static_cast<int32_t>(wf_.records.size()) != loadRecords_)
      return false;
    for (size_t j = static_cast<size_t>(loadStep_) + 1; j < wf_.steps.size(); ++j) {
      const FormStep& f = wf_.steps[j];
      if (f.a == cell || f.b == cell || f.d == cell || f.cells == cell || f.position == static_cast<uint32_t>(cell))
        return false;
    }
    return true;
  }
  // Whether the element fetched by the DRef at `at` (of the local array or pointer
  // local `a`, the index the local `b`) is fetched again, the same words, before the
  // statement ends or anything but a computation comes.
  bool FetchedAgain(uint32_t at, bool array, int32_t a, int32_t b) {
    const uint32_t n = array ? 9 : 10;
    if (at < start_ + n - 1) return false;
    const uint32_t* w = words_ + at - (n - 1);
    const int32_t first = Place(w[0]);
    if (array ? first != kLangArray : (first != kLangLocal || w[3] != s_.lang[kLangDRef])) return false;
    const uint32_t* ix = w + (array ? 3 : 4);
    if (static_cast<int32_t>(w[2]) != a || Place(ix[0]) != kLangLocal || static_cast<int32_t>(ix[2]) != b ||
        ix[3] != s_.lang[kLangDRef] || Place(ix[4]) != kLangAdd)
      return false;
    int32_t depth = static_cast<int32_t>(st_.size());
    for (uint32_t q = at + 1; q < end_ && depth > 0 && !isTarget_[q - start_];) {
      const int32_t p = Place(words_[q]);
      const bool pure = words_[q] == kCodeDataLiteral || IsBinaryWord(p) || p == kLangLocal || p == kLangArray ||
                        p == kLangDRef || p == kLangMinus || p == kLangPlus || p == kLangPushNull || p == kLangNull;
      if (!pure) return false;
      if (p == kLangDRef && q >= at + n && std::memcmp(words_ + q - (n - 1), w, n * sizeof(uint32_t)) == 0)
        return true;
      int32_t pops = 0, pushes = 0;
      if (!Effect(q, pops, pushes)) return false;
      depth += pushes - pops;
      q += Length(q);
    }
    return false;
  }

  // ---- Refining the steps ----
  static bool IsJumpRelation(uint16_t c) { return c >= kFormJLtLXX && c <= kFormJOrRXK; }
  static bool IsTrueJump(uint16_t c) { return c >= kFormTLtLXX && c <= kFormTOrRXK; }
  static bool IsBackJump(uint16_t c) { return c >= kFormBLtLXX && c <= kFormBOrRXK; }
  // (A counter step is made after the last rebuild.)
  static bool JumpsToStep(uint16_t c) { return FormStepJumps(c) && c != kFormAddBack; }
  // Steps that go on to the next one, never hand over and leave the else flag alone.
  static bool Plain(uint16_t c) {
    if (c >= kFormAddLXX && c <= kFormOrRXK) return c != kFormDivLXX && c != kFormDivLXK;
    if (c >= kFormOLtLXX && c <= kFormAOrRXK) return true;
    switch (c) {
      case kFormLit: case kFormAddr: case kFormMov1: case kFormMov4: case kFormMov8: case kFormCvtLR:
      case kFormCvt: case kFormSt1: case kFormSt4: case kFormSt8: case kFormSt1K: case kFormSt4K:
      case kFormSt8K: case kFormNegL: case kFormNegR: case kFormIdxXX: case kFormIdxXK: case kFormIdxAX:
      case kFormIdxAK: case kFormIdxGX: case kFormGLoad: case kFormGStore: case kFormMakeSpace:
      case kFormDivLC: case kFormSubLKX: case kFormSubRKX: case kFormDivRKX: case kFormRemLC:
      case kFormMulAddLXX: case kFormMulSubLXX: case kFormMulAddRXX: case kFormMulSubRXX:
      case kFormMulAddLKK: case kFormMul2L: case kFormMul2R: case kFormDivAddRXX: case kFormDivAddRKX: return true;
      default: return false;
    }
  }
  // The steps again without those `drop` marks, with `before[i]` ahead of step i;
  // jumps and entries keep to their steps (a jump to a step that got steps ahead of
  // it lands on the first of them).
  void Rebuild(const std::vector<bool>& drop, const std::vector<std::vector<FormStep>>& before,
               std::vector<FormEntry>& entries) {
    std::vector<FormStep>& steps = wf_.steps;
    const size_t n = steps.size();
    std::vector<int32_t> to(n + 1);
    std::vector<FormStep> out;
    out.reserve(n + n / 4);
    for (size_t i = 0; i < n; ++i) {
      to[i] = static_cast<int32_t>(out.size());
      if (!before.empty()) out.insert(out.end(), before[i].begin(), before[i].end());
      if (drop.empty() || !drop[i]) out.push_back(steps[i]);
    }
    to[n] = static_cast<int32_t>(out.size());
    for (FormStep& f : out)
      if (JumpsToStep(f.code)) f.d = to[f.d];
    for (FormEntry& e : entries) e.step = to[e.step];
    steps.swap(out);
  }
  void Refine(std::vector<FormEntry>& entries) {
    std::vector<FormStep>& steps = wf_.steps;
    // The end of a then-part: with the flag cleared the jump over the else part is
    // certain.
    for (size_t i = 0; i + 1 < steps.size(); ++i)
      if (steps[i].code == kFormClearElse && steps[i + 1].code == kFormJElse) {
        steps[i].code = kFormJmpClear;
        steps[i].d = steps[i + 1].d;
      }
    // A loop whose test at the top is a few relations (and plain steps into cells
    // of the statement's own) tests again at its end, so that going round takes one
    // jump: the last relation jumps back past the test when it holds, the others
    // leave the loop as they do at the top; when the test fails (or a stop is
    // pending), the jump back tests once more, which changes nothing but the time.
    constexpr size_t kMaxTest = 8;
    std::vector<std::vector<FormStep>> before(steps.size());
    bool any = false;
    for (size_t j = 0; j < steps.size(); ++j) {
      if (steps[j].code != kFormJmpBack) continue;
      const size_t top = static_cast<size_t>(steps[j].d);
      size_t last = 0, at = top;
      for (; at < steps.size() && at - top < kMaxTest; ++at) {
        const uint16_t c = steps[at].code;
        if (IsJumpRelation(c)) {
          if (steps[at].d != static_cast<int32_t>(j) + 1) break;  // not the loop's test
          last = at + 1;
        } else if (!Plain(c) || c == kFormGStore || c == kFormMakeSpace || steps[at].d <= depth_) {
          break;
        }
      }
      if (!last) continue;
      std::vector<FormStep> test(steps.begin() + static_cast<std::ptrdiff_t>(top),
                                 steps.begin() + static_cast<std::ptrdiff_t>(last));
      FormStep& b = test.back();
      b.code = static_cast<uint16_t>(b.code - kFormJLtLXX + kFormBLtLXX);
      b.d = static_cast<int32_t>(last);
      before[j] = std::move(test);
      any = true;
    }
    if (any) Rebuild({}, before, entries);
    // The else flag is read by an else jump and by whatever may leave the steps; a
    // clear that nothing reads before the next write goes.
    const size_t n = steps.size();
    std::vector<char> live(n + 1, 0);
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t i = n; i-- > 0;) {
        const uint16_t c = steps[i].code;
        char v = 1;
        if (c == kFormClearElse || c == kFormJmpClear || c == kFormJzL || c == kFormJzR || c == kFormJzC ||
            IsJumpRelation(c))
          v = 0;
        else if (c == kFormJmp || c == kFormJmpBack)
          v = live[steps[i].d];
        else if (IsTrueJump(c) || IsBackJump(c) || Plain(c))
          v = live[i + 1];
        if (v != live[i]) {
          live[i] = v;
          changed = true;
        }
      }
    }
    std::vector<bool> drop(n, false);
    any = false;
    for (size_t i = 0; i < n; ++i)
      if (steps[i].code == kFormClearElse && !live[i + 1]) drop[i] = any = true;
    if (any) Rebuild(drop, {}, entries);
    // A counter moved just before the loop's test at the end takes that test along.
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
      FormStep& add = steps[i];
      const FormStep& test = steps[i + 1];
      if ((add.code != kFormAddLXK && add.code != kFormAddLXX && add.code != kFormSubLXK) || add.d != add.a ||
          !IsBackJump(test.code) || test.a != add.d)
        continue;
      const int32_t shape = (test.code - kFormBLtLXX) % 4, relation = (test.code - kFormBLtLXX) / 4;
      if (shape >= 2 || relation > 5) continue;  // longs, and not "&&" or "||"
      add.from = add.code == kFormAddLXX ? 0 : 1;
      if (add.code == kFormSubLXK) add.k = (0u - static_cast<uint32_t>(add.k));
      add.code = kFormAddBack;
      add.size = static_cast<uint8_t>(relation);
      add.to = static_cast<uint8_t>(shape);
      add.cells = test.b;
      add.position = static_cast<uint32_t>(test.k);
      add.d = test.d;
    }
  }

  // ---- Words ----
  // Answers 1 when taken, 0 when the word must run in the words' loop, -1 when the
  // code is not one a form can take at all.
  int32_t Word(uint32_t at, uint32_t& next) {
    const uint32_t* w = words_ + at;
    if (w[0] == kCodeEnd) return -1;  // the end is taken with SetRest
    if (w[0] == kCodeDataLiteral) {
      if (w[1] != kLongLiteralDesc && w[1] != kRealLiteralDesc) return 0;
      Entry e;
      e.kind = kLit;
      e.type = w[1] == kRealLiteralDesc ? kTypeReal : kTypeLong;
      std::memcpy(&e.lit, w + 2, 8);
      if (e.type == kTypeLong) e.lit &= 0xFFFFFFFFu;
      Push(e);
      return 1;
    }
    const int32_t p = Place(w[0]);
    if (IsBinaryWord(p)) return Binary(at, p);
    switch (p) {
      case kLangSetFrame: {
        if (at != start_) return -1;
        Emit(kFormEnter).a = static_cast<int32_t>(w[2]);
        if (w[2] > static_cast<uint32_t>(kMaxParameters)) return -1;
        depth_ = static_cast<int32_t>(w[2]);
        Touch(depth_);
        return 1;
      }
      case kLangMakeSpace: {
        if (!st_.empty() || w[2] > static_cast<uint32_t>(kMaxFrameCell)) return -1;
        FormStep& f = Emit(kFormMakeSpace);
        f.a = static_cast<int32_t>(w[2]);
        f.d = depth_;
        depth_ += static_cast<int32_t>(w[2]);
        Touch(depth_);
        return 1;
      }
      case kLangLocal:
      case kLangArray: {
        const int32_t t = static_cast<int32_t>((w[1] >> 16) & 0xFF);
        const int32_t cell = static_cast<int32_t>(w[2]);
        if (!IsPlainPointer(t) || cell < 1 || cell > kMaxFrameCell) return 0;
        Touch(cell);
        Entry e;
        e.local = cell;
        if (p == kLangLocal && next < end_ && words_[next] == s_.lang[kLangDRef] && !isTarget_[next - start_]) {
          // A local fetched at once: its value, read where it is used.
          e.kind = kLoc;
          e.type = static_cast<uint8_t>(IntrprtPointeeType(t));
          next += 1;
        } else {
          e.kind = kAddr;
          e.type = static_cast<uint8_t>(t);
        }
        Push(e);
        return 1;
      }
      case kLangDRef: return DRef(at);
      case kLangAssign: return Assign(at);
      case kLangMinus: {
        if (st_.empty()) return 0;
        const int32_t t = st_.back().type;
        if (t != kTypeLong && t != kTypeReal) return 0;
        const Operand o = Use(st_.size() - 1);
        if (o.literal) Materialize(st_.size() - 1, true);
        FormStep& f = Emit(t == kTypeLong ? kFormNegL : kFormNegR);
        f.a = o.literal ? CellOf(st_.size() - 1) : o.cell;
        f.d = CellOf(st_.size() - 1);
        st_.back().kind = kCell;
        return 1;
      }
      case kLangPlus: return !st_.empty() && !(st_.back().type & ~kTypeAny) ? 1 : 0;
      case kLangBranchNE: return Branch(at);
      case kLangBranchAll:
      case kLangBranchElse: {
        if (!st_.empty()) return -1;
        const uint32_t target = static_cast<uint32_t>(static_cast<int64_t>(at) + 3 + static_cast<int32_t>(w[2]));
        FormStep& f = Emit(p == kLangBranchElse ? kFormJElse : (target <= at ? kFormJmpBack : kFormJmp));
        f.k = w[0];
        Jump(target);
        return 1;
      }
      case kLangClearElse: Emit(kFormClearElse); return 1;
      case kLangNull: return 1;
      case kLangPushNull: {
        Entry e;
        e.kind = kLit;
        e.type = static_cast<uint8_t>(w[2] & 0xFF);
        if (!IsNumber(e.type) && !IsPlainPointer(e.type)) return 0;
        Push(e);
        return 1;
      }
      case kLangReturn: {
        if (st_.size() != 1 || (st_[0].type & ~kTypeAny) || !st_[0].type) return 0;
        const Operand o = Use(0);
        FormStep& f = Emit(o.literal ? kFormReturnK : kFormReturn);
        f.a = o.cell;
        f.k = o.lit;
        f.from = st_[0].type;
        st_.clear();
        return 1;
      }
      case kLangSetRest: {
        if (!st_.empty()) return -1;
        uint32_t t = 0, after = next;
        if (after + 3 <= end_ && Place(words_[after]) == kLangPushNull) {
          t = words_[after + 2];
          after += 3;
        }
        if (after != end_ || t > 0xFF) return -1;
        Emit(kFormReturnNull).from = static_cast<uint8_t>(t);
        Touch(1);
        next = end_;
        done_ = true;
        return 1;
      }
      default: break;
    }
    if (p >= 0) return 0;
    return Call(at);
  }

  int32_t DRef(uint32_t at) {
    if (st_.empty() || !IsPlainPointer(st_.back().type)) return 0;
    Entry& e = st_.back();
    const int32_t pointee = IntrprtPointeeType(e.type);
    if (e.kind == kAddr) {
      // The value of a local reached through its address.
      e.kind = kLoc;
      e.type = static_cast<uint8_t>(pointee);
      return 1;
    }
    const size_t i = st_.size() - 1;
    if (e.kind == kPend && e.parts == 1 && e.part[0].code == kFormIdxGX && e.part[0].from == 1) {
      // An element of a global array.
      FormStep run;
      if (GlobalRun(e.part[0], false, run)) {
        e.kind = kCell;  // for the hand-over: the address in its cell
        FlushPending();
        const int32_t rec = Record(at);
        FormStep& f = Emit(kFormLoadGX);
        CopyRun(run, f);
        f.d = CellOf(i);
        f.size = static_cast<uint8_t>(IntrprtTypeSize(pointee));
        f.from = f.to = static_cast<uint8_t>(pointee);
        f.record = rec;
        st_[i].type = static_cast<uint8_t>(pointee);
        loadStep_ = static_cast<int32_t>(wf_.steps.size()) - 1;
        loadRecords_ = static_cast<int32_t>(wf_.records.size());
        return 1;
      }
    }
    if (e.kind == kPend && e.parts == 1 && (e.part[0].code == kFormIdxAX || e.part[0].code == kFormIdxXX) &&
        e.part[0].from == 1) {
      // The element fetched where it is indexed.
      const FormStep part = e.part[0];
      const bool array = part.code == kFormIdxAX;
      // One fetched before in the statement (same array or pointer, same index,
      // neither changed since): its value where it was kept.
      for (const Kept& k : kept_)
        if (k.array == array && k.a == part.a && k.b == part.b && k.element == pointee) {
          e.kind = kLoc;
          e.local = k.cell;
          e.type = static_cast<uint8_t>(pointee);
          e.parts = 0;
          return 1;
        }
      const bool keep = part.b <= depth_ && (array || part.a <= depth_) && FetchedAgain(at, array, part.a, part.b);
      wouldKeep_ = wouldKeep_ || keep;
      e.kind = kCell;  // for the hand-over: the address in its cell
      FlushPending();
      const int32_t rec = Record(at);
      FormStep& f = Emit(array ? kFormLoadAX : kFormLoadXX);
      f.a = part.a;
      f.b = part.b;
      f.d = CellOf(i);
      f.size = static_cast<uint8_t>(IntrprtTypeSize(pointee));
      f.from = f.to = static_cast<uint8_t>(pointee);
      f.record = rec;
      st_[i].type = static_cast<uint8_t>(pointee);
      loadStep_ = static_cast<int32_t>(wf_.steps.size()) - 1;
      loadRecords_ = static_cast<int32_t>(wf_.records.size());
      if (keep && keptBase_ > 0 && kept_.size() < kMaxKept) {
        // Kept in a cell of its own above the word's cells, read from there by this
        // use and the later ones.
        Kept k;
        k.array = array;
        k.a = part.a;
        k.b = part.b;
        k.element = static_cast<uint8_t>(pointee);
        k.type = static_cast<uint8_t>(pointee);
        k.cell = keptBase_ + static_cast<int32_t>(kept_.size());
        f.d = k.cell;
        Touch(k.cell);
        kept_.push_back(k);
        st_[i].kind = kLoc;
        st_[i].local = k.cell;
      }
      return 1;
    }
    if (e.kind == kLit) {
      // A global: its bytes are where the space keeps them for as long as this code
      // stands (freeing or changing a space makes every form again).
      const uint32_t size = static_cast<uint32_t>(IntrprtTypeSize(pointee));
      if (const uint8_t* host = IntrprtAddressToHost(static_cast<uint32_t>(e.lit), size)) {
        FormStep& f = Emit(kFormGLoad);
        f.k = reinterpret_cast<uintptr_t>(host);
        f.size = static_cast<uint8_t>(size);
        f.d = CellOf(i);
        e.kind = kCell;
        e.type = static_cast<uint8_t>(pointee);
        return 1;
      }
    }
    FlushPending();
    if (e.kind == kLit) Materialize(i, true);
    const int32_t rec = Record(at);
    const Operand o = Use(i);
    FormStep& f = Emit(kFormLoad);
    f.a = o.cell;
    f.d = CellOf(i);
    f.size = static_cast<uint8_t>(IntrprtTypeSize(pointee));
    f.record = rec;
    st_[i].kind = kCell;
    st_[i].type = static_cast<uint8_t>(pointee);
    return 1;
  }

  int32_t Assign(uint32_t at) {
    if (st_.size() < 2) return 0;
    const size_t ti = st_.size() - 2, vi = st_.size() - 1;
    const int32_t target = st_[ti].type, value = st_[vi].type;
    if (!IsPlainPointer(target)) return 0;
    const int32_t pointee = IntrprtPointeeType(target);
    if (value != pointee && !(IsNumber(value) && IsNumber(pointee))) return 0;
    for (size_t i = 0; i < ti; ++i) Materialize(i, true);
    kept_.clear();  // the store may change what was kept
    if (st_[ti].kind == kAddr) {
      const int32_t local = st_[ti].local;
      Entry& v = st_[vi];
      if (v.kind == kPend && v.parts == 1 && value == pointee && pointee != kTypeChar) {
        // The operation writes the local itself.
        v.part[0].d = local;
        EmitPart(v.part[0]);
      } else {
        if (value != pointee) Convert(vi, pointee);
        if (v.kind == kCell && pointee != kTypeChar && loadStep_ >= 0 &&
            loadStep_ == static_cast<int32_t>(wf_.steps.size()) - 1 && wf_.steps[loadStep_].d == CellOf(vi) &&
            wf_.steps[loadStep_].to == pointee) {
          // The element just fetched goes straight into the local (should it lie
          // nowhere, its address goes into the cell the words read it from).
          wf_.steps[loadStep_].d = local;
          loadStep_ = -1;
          st_.resize(ti);
          return 1;
        }
        const Operand o = Use(vi);
        const int32_t size = IntrprtTypeSize(pointee);
        FormStep& f = Emit(o.literal ? (size == 1 ? kFormSt1K : (size == 8 ? kFormSt8K : kFormSt4K))
                                     : (size == 1 ? kFormSt1 : (size == 8 ? kFormSt8 : kFormSt4)));
        f.a = o.cell;
        f.k = o.lit;
        f.d = local;
      }
      st_.resize(ti);
      return 1;
    }
    // A store through a pointer: the address checked as it runs.
    Entry& t = st_[ti];
    if (t.kind == kLit) {
      const uint32_t size = static_cast<uint32_t>(IntrprtTypeSize(pointee));
      if (uint8_t* host = IntrprtAddressToHostForWrite(static_cast<uint32_t>(t.lit), size)) {
        // A global, written where the space keeps it.
        if (st_[vi].kind == kLit) Materialize(vi, true);
        const Operand o = Use(vi);
        FormStep& f = Emit(kFormGStore);
        f.a = o.cell;
        f.k = reinterpret_cast<uintptr_t>(host);
        f.from = static_cast<uint8_t>(value);
        f.to = static_cast<uint8_t>(pointee);
        f.size = static_cast<uint8_t>(size);
        st_.resize(ti);
        return 1;
      }
    }
    if (t.kind == kPend && t.parts == 1 && (t.part[0].code == kFormIdxAX || t.part[0].code == kFormIdxXX) &&
        t.part[0].from == 1) {
      // Into an element of a local array or after a pointer, indexed where it is stored.
      const FormStep part = t.part[0];
      const bool local = part.code == kFormIdxAX;
      t.kind = kCell;  // for the hand-over: the address in its cell
      FlushPending();
      const int32_t rec = Record(at);
      EmitStore(vi, value, pointee, rec, local ? kFormStoreAX : kFormStoreXX, local ? kFormStoreAXK : kFormStoreXXK,
                &FormStep::d, part.a)
          .b = part.b;
      st_.resize(ti);
      return 1;
    }
    FormStep run;
    if (t.kind == kPend && t.parts == 1 && t.part[0].code == kFormIdxGX && t.part[0].from == 1 &&
        GlobalRun(t.part[0], true, run)) {
      // Into an element of a global array, indexed where it is stored.
      t.kind = kCell;  // for the hand-over: the address in its cell
      if (st_[vi].kind == kLit) Materialize(vi, true);
      FlushPending();
      const int32_t rec = Record(at);
      FormStep& f = EmitStore(vi, value, pointee, rec, kFormStoreGX, kFormStoreGX, &FormStep::d, 0);
      CopyRun(run, f);
      st_.resize(ti);
      return 1;
    }
    if (t.kind == kLit) Materialize(ti, true);
    FlushPending();
    const int32_t rec = Record(at);
    const Operand a = Use(ti);
    EmitStore(vi, value, pointee, rec, kFormStore, kFormStoreK, &FormStep::b, a.cell);
    st_.resize(ti);
    return 1;
  }
  // A store of entry vi (of type `value`) as a `pointee` at the place in cell a: the
  // value from its cell (into the field `cell`) or as a literal.
  FormStep& EmitStore(size_t vi, int32_t value, int32_t pointee, int32_t rec, uint16_t fromCell,
                      uint16_t fromLiteral, int32_t FormStep::*cell, int32_t a) {
    Entry& v = st_[vi];
    FormStep* f;
    if (v.kind == kLit) {
      f = &Emit(fromLiteral);
      f->k = ConvertLiteral(v.lit, value, pointee);
    } else {
      const Operand o = Use(vi);
      f = &Emit(fromCell);
      f->*cell = o.cell;
    }
    f->a = a;
    f->from = static_cast<uint8_t>(value);
    f->to = static_cast<uint8_t>(pointee);
    f->size = static_cast<uint8_t>(IntrprtTypeSize(pointee));
    f->record = rec;
    return *f;
  }

  // The run of the space that an element of the global array at index part's
  // address reaches without a check (see kFormLoadGX), in run's a, b, k, position
  // and cells; false when the address is not a space's data.
  static bool GlobalRun(const FormStep& part, bool write, FormStep& run) {
    uint32_t first = 0, bytes = 0;
    uint8_t* host = nullptr;
    const uint32_t address = static_cast<uint32_t>(part.k);
    if (!IntrprtSpaceRun(address, write, first, host, bytes)) return false;
    run.a = static_cast<int32_t>(address - first);
    run.b = part.b;
    run.k = reinterpret_cast<uintptr_t>(host);
    run.position = first;
    run.cells = static_cast<int32_t>(bytes);
    return true;
  }
  static void CopyRun(const FormStep& run, FormStep& f) {
    f.a = run.a;
    f.b = run.b;
    f.k = run.k;
    f.position = run.position;
    f.cells = run.cells;
  }

  int32_t Binary(uint32_t at, int32_t op) {
    if (st_.size() < 2) return 0;
    const size_t li = st_.size() - 2, ri = st_.size() - 1;
    const int32_t dt = st_[li].type, tt = st_[ri].type;
    if ((op == kLangAdd || op == kLangSub) && IsPlainPointer(dt) && tt == kTypeLong) {
      // Indexing: the pointer moves by the long times its element size.
      Entry& l = st_[li];
      FormStep part;
      part.size = static_cast<uint8_t>(IntrprtTypeSize(IntrprtPointeeType(dt)));
      part.from = op == kLangAdd ? 1 : 0;
      bool array = false;
      if (l.kind == kLit) {
        // A global array (or any fixed address): a literal index gives a fixed address,
        // a long in a cell the address computed where it is used.
        if (st_[ri].kind == kLit) {
          const uint32_t n = static_cast<uint32_t>(st_[ri].lit) * part.size;
          const uint32_t p = static_cast<uint32_t>(l.lit);
          l.lit = part.from ? p + n : p - n;
          st_.pop_back();
          return 1;
        }
        const Operand r = Use(ri);
        part.code = kFormIdxGX;
        part.k = l.lit;
        part.b = r.cell;
        Pending(li, part, dt, r.cell == CellOf(ri));
        return 1;
      }
      if (l.kind == kAddr) {
        array = true;
        part.a = l.local;
      } else {
        if (l.kind == kLit) Materialize(li, true);
        part.a = Use(li).cell;
      }
      const Operand r = Use(ri);
      part.code = array ? (r.literal ? kFormIdxAK : kFormIdxAX) : (r.literal ? kFormIdxXK : kFormIdxXX);
      part.b = r.cell;
      part.k = r.lit;
      Pending(li, part, dt, !r.literal && r.cell == CellOf(ri));
      return 1;
    }
    if (!IsNumber(dt) || !IsNumber(tt)) return 0;
    if (op == kLangSub && dt == kTypeLong && tt == kTypeLong && Remainder(li, ri)) return 1;
    const bool arithmetic = op <= kLangDiv;
    if (arithmetic && dt == kTypeChar && tt == kTypeChar) return 0;
    int32_t rt = Rank(dt) >= Rank(tt) ? dt : tt;
    if (rt == kTypeChar) rt = kTypeLong;
    const bool real = rt == kTypeReal;

    // Relations joined by "&&" or "||" (all by the same) stay relations, for a branch
    // to take.
    if ((op == kLangAnd || op == kLangOr) && st_[li].kind == kPend && st_[ri].kind == kPend &&
        st_[ri].parts == 1 && IsRelationCode(st_[ri].part[0].code) &&
        ((st_[li].parts == 1 && IsRelationCode(st_[li].part[0].code)) ||
         (st_[li].parts >= 2 && st_[li].join == op && st_[li].parts < kMaxJoined))) {
      Entry& l = st_[li];
      const FormStep& r = st_[ri].part[0];
      l.part[l.parts++] = r;
      l.join = op;
      // Reads the cells the right one's operands took.
      const int32_t above = CellOf(ri);
      l.high = l.high || r.a >= above || ((r.code - kFormLtLXX) % 2 == 0 && r.b >= above);
      l.type = kTypeLong;
      st_.pop_back();
      return 1;
    }
    // A relation joined to a value computed already: into that value's cell.
    if ((op == kLangAnd || op == kLangOr) && st_[li].kind == kCell && dt == kTypeLong && st_[ri].kind == kPend &&
        st_[ri].parts == 1 && IsRelationCode(st_[ri].part[0].code)) {
      FormStep f = st_[ri].part[0];
      f.code = static_cast<uint16_t>(f.code - kFormLtLXX + (op == kLangOr ? kFormOLtLXX : kFormALtLXX));
      f.d = CellOf(li);
      wf_.steps.push_back(f);
      st_.pop_back();
      return 1;
    }
    Convert(li, rt);
    Convert(ri, rt);
    static const int32_t kBase[] = {kFormAddLXX, kFormSubLXX, kFormMulLXX, kFormDivLXX};
    int32_t code;
    bool swap = false;
    switch (op) {
      case kLangLess: code = kFormLtLXX; break;
      case kLangGreater: code = kFormGtLXX; break;
      case kLangLessEq: code = kFormLeLXX; break;
      case kLangGreaterEq: code = kFormGeLXX; break;
      case kLangEqual: code = kFormEqLXX; break;
      case kLangNotEqual: code = kFormNeLXX; break;
      case kLangAnd: code = kFormAndLXX; break;
      case kLangOr: code = kFormOrLXX; break;
      default: code = kBase[op - kLangAdd]; break;
    }
    if ((code == kFormAddLXX || code == kFormSubLXX) && !real && ScaleOffset(li, ri, code == kFormSubLXX)) return 1;
    if ((code == kFormAddLXX || code == kFormSubLXX) && MulAccumulate(li, ri, code == kFormSubLXX, real, rt)) return 1;
    if ((code == kFormAddLXX || code == kFormSubLXX) && real && DivAccumulate(li, ri, code == kFormSubLXX)) return 1;
    // A literal on the left: the operands change places where the operator allows.
    if (st_[li].kind == kLit && st_[ri].kind != kLit) {
      static const int32_t kTurned[][2] = {{kFormLtLXX, kFormGtLXX}, {kFormGtLXX, kFormLtLXX},
                                           {kFormLeLXX, kFormGeLXX}, {kFormGeLXX, kFormLeLXX}};
      if (code == kFormAddLXX || code == kFormMulLXX || code == kFormEqLXX || code == kFormNeLXX ||
          code == kFormAndLXX || code == kFormOrLXX) {
        swap = true;
      } else {
        for (const auto& t : kTurned)
          if (code == t[0]) {
            code = t[1];
            swap = true;
            break;
          }
      }
    }
    // A long division hands over to the words when the divisor is 0; by a literal
    // other than 0 it cannot fail.
    int32_t rec = -1;
    const bool longDivision = code == kFormDivLXX && !real;
    const int32_t divisor = longDivision && st_[ri].kind == kLit ? static_cast<int32_t>(st_[ri].lit) : 0;
    if (longDivision && divisor == 0) {
      FlushPending();
      rec = Record(at);
      // The words hold the operands with their own types.
      wf_.slots[wf_.records[rec].first + li].type = static_cast<uint8_t>(dt);
      wf_.slots[wf_.records[rec].first + ri].type = static_cast<uint8_t>(tt);
    }
    if (!swap && st_[li].kind == kLit && st_[ri].kind != kLit && (code == kFormSubLXX || (code == kFormDivLXX && real))) {
      // A literal on the left that cannot change places: a step of its own.
      const uint64_t lit = st_[li].lit;
      const Operand r = Use(ri);
      FormStep part;
      part.code = static_cast<uint16_t>(code == kFormDivLXX ? kFormDivRKX : (real ? kFormSubRKX : kFormSubLKX));
      part.b = r.cell;
      part.k = lit;
      Pending(li, part, rt, r.cell == CellOf(ri));
      return 1;
    }
    Operand l, r;
    if (swap) {
      l = Use(ri);
      r = Use(li);
    } else {
      if (st_[li].kind == kLit) Materialize(li, true);
      l = Use(li);
      r = Use(ri);
    }
    FormStep part;
    part.code = static_cast<uint16_t>(code + (real ? 2 : 0) + (r.literal ? 1 : 0));
    part.a = l.cell;
    part.b = r.cell;
    part.k = r.literal ? r.lit : 0;
    part.record = rec;
    if (divisor != 0) DivideByLiteral(part, divisor);
    Pending(li, part, arithmetic ? rt : kTypeLong,
            l.cell == CellOf(ri) || (!r.literal && r.cell == CellOf(ri)));
    return 1;
  }
  // The reciprocal of |divisor| scaled by 2^(32 + l), l the bits of |divisor| rounded
  // up: rounded up it gives the exact quotient of every |x| below 2^32, and the product
  // stays below 2^64 as |x| is at most 2^31.
  static void DivideByLiteral(FormStep& part, int32_t divisor) {
    const uint64_t d = divisor < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(divisor))
                                   : static_cast<uint64_t>(divisor);
    uint32_t l = 0;
    while ((uint64_t{1} << l) < d) ++l;
    part.code = kFormDivLC;
    part.size = static_cast<uint8_t>(32 + l);
    part.k = ((uint64_t{1} << part.size) + d - 1) / d;
    part.from = divisor < 0 ? 1 : 0;
    part.position = static_cast<uint32_t>(divisor);
  }
  // A long times a literal plus or minus a literal: one step (a difference is the
  // sum with the literal's negation, in 32 bits).
  bool ScaleOffset(size_t li, size_t ri, bool subtract) {
    auto scaled = [&](const Entry& e) { return e.kind == kPend && e.parts == 1 && e.part[0].code == kFormMulLXK; };
    size_t mi = li, ki = ri;
    if (!scaled(st_[li]) || st_[ri].kind != kLit) {
      if (subtract || !scaled(st_[ri]) || st_[li].kind != kLit) return false;
      mi = ri;
      ki = li;
    }
    const FormStep m = st_[mi].part[0];
    uint32_t offset = static_cast<uint32_t>(st_[ki].lit);
    if (subtract) offset = 0u - offset;
    FormStep part;
    part.code = kFormMulAddLKK;
    part.a = m.a;
    part.k = (m.k & 0xFFFFFFFFu) | (uint64_t{offset} << 32);
    Pending(li, part, kTypeLong, m.a >= CellOf(ri));
    return true;
  }
  // A value plus or minus a product of two cells (the product waiting to be made):
  // one step.
  bool MulAccumulate(size_t li, size_t ri, bool subtract, bool real, int32_t type) {
    const uint16_t mul = real ? kFormMulRXX : kFormMulLXX;
    auto product = [&](const Entry& e) { return e.kind == kPend && e.parts == 1 && e.part[0].code == mul; };
    size_t mi = ri, ci = li;
    if (!product(st_[ri]) || st_[li].kind == kLit) {
      if (subtract || !product(st_[li]) || st_[ri].kind == kLit) return false;
      mi = li;
      ci = ri;
    }
    const FormStep m = st_[mi].part[0];
    const Operand c = Use(ci);
    FormStep part;
    part.code = static_cast<uint16_t>(real ? (subtract ? kFormMulSubRXX : kFormMulAddRXX)
                                           : (subtract ? kFormMulSubLXX : kFormMulAddLXX));
    part.a = m.a;
    part.b = m.b;
    part.cells = c.cell;
    const int32_t above = CellOf(ri);
    Pending(li, part, type, m.a >= above || m.b >= above || c.cell >= above);
    return true;
  }
  // A real value plus or minus a quotient of reals (waiting to be made): one step.
  bool DivAccumulate(size_t li, size_t ri, bool subtract) {
    auto quotient = [&](const Entry& e) {
      return e.kind == kPend && e.parts == 1 && (e.part[0].code == kFormDivRXX || e.part[0].code == kFormDivRKX);
    };
    size_t qi = ri, ci = li;
    if (!quotient(st_[ri]) || st_[li].kind == kLit) {
      if (subtract || !quotient(st_[li]) || st_[ri].kind == kLit) return false;
      qi = li;
      ci = ri;
    }
    const FormStep q = st_[qi].part[0];
    const Operand c = Use(ci);
    FormStep part = q;
    part.code = q.code == kFormDivRXX ? kFormDivAddRXX : kFormDivAddRKX;
    part.from = subtract ? 1 : 0;
    part.cells = c.cell;
    const int32_t above = CellOf(ri);
    Pending(li, part, kTypeReal,
            (q.code == kFormDivRXX && q.a >= above) || q.b >= above || c.cell >= above);
    return true;
  }
  // x - x / n * n for a long local x and a literal n, its division just made into
  // the cell its product reads: one step. So is x - x / y * y for a local y, which
  // hands over at its division when y is 0.
  bool Remainder(size_t li, size_t ri) {
    const Entry& l = st_[li];
    const Entry& m = st_[ri];
    if (l.kind != kLoc || m.kind != kPend || m.parts != 1 || wf_.steps.empty()) return false;
    const FormStep& q = wf_.steps.back();
    if (m.part[0].code == kFormMulLXX && q.code == kFormDivLXX && q.record >= 0 && q.d == CellOf(ri) &&
        m.part[0].a == q.d && q.a == l.local && m.part[0].b == q.b && q.b != q.d) {
      FormStep part = q;
      part.code = kFormRemLXX;
      const bool high = part.b >= CellOf(ri);
      wf_.steps.pop_back();
      ForgetPoppedFetch();
      Pending(li, part, kTypeLong, high);
      return true;
    }
    if (m.part[0].code != kFormMulLXK) return false;
    if (q.code != kFormDivLC || q.d != CellOf(ri) || m.part[0].a != q.d || q.a != l.local ||
        static_cast<uint32_t>(m.part[0].k) != q.position)
      return false;
    FormStep part = q;
    part.code = kFormRemLC;
    wf_.steps.pop_back();
    ForgetPoppedFetch();
    Pending(li, part, kTypeLong, false);
    return true;
  }
  // A fetch made before the division taken back still feeds what it fed.
  void ForgetPoppedFetch() {
    if (loadStep_ >= static_cast<int32_t>(wf_.steps.size())) loadStep_ = -1;
  }
  void Pending(size_t li, const FormStep& part, int32_t type, bool high) {
    st_.resize(li + 1);
    Entry& e = st_[li];
    e.kind = kPend;
    e.part[0] = part;
    e.parts = 1;
    e.type = static_cast<uint8_t>(type);
    e.high = high;
  }

  void Jump(uint32_t target) {
    const int32_t step = static_cast<int32_t>(wf_.steps.size()) - 1;
    if (wf_.steps[step].code == kFormJmpBack) {
      // A script that must stop leaves at the target, with nothing on the stack.
      wf_.steps[step].a = depth_;
      wf_.steps[step].b = static_cast<int32_t>(target);
    }
    fixups_.emplace_back(step, target);
    depthFrom_.resize(step + 1, -1);
    depthFrom_[step] = depth_;
  }

  int32_t Branch(uint32_t at) {
    if (st_.size() != 1 || !IsNumber(st_[0].type)) return st_.size() != 1 ? -1 : 0;
    const uint32_t target = static_cast<uint32_t>(static_cast<int64_t>(at) + 3 + static_cast<int32_t>(words_[at + 2]));
    Entry& e = st_[0];
    if (e.kind == kPend && IsRelationCode(e.part[0].code)) {
      // The comparison jumps itself when it fails. Of two joined by "||", the first
      // jumps past the second when it holds (both operands are computed already, so
      // skipping the second changes nothing but the time).
      const bool either = e.parts >= 2 && e.join == kLangOr;
      bool sameCell = either && e.parts <= 5;
      for (int32_t i = 0; i < e.parts && sameCell; ++i)
        sameCell = e.part[i].code == kFormEqLXK && e.part[i].a == e.part[0].a;
      if (sameCell) {
        // One long against a few literals: one step.
        FormStep& f = Emit(kFormJNoneOf);
        f.a = e.part[0].a;
        f.size = static_cast<uint8_t>(e.parts);
        uint32_t lit[5] = {};
        for (int32_t i = 0; i < 5; ++i) lit[i] = static_cast<uint32_t>(e.part[i < e.parts ? i : 0].k);
        f.k = lit[0] | (uint64_t{lit[1]} << 32);
        f.position = lit[2];
        f.cells = static_cast<int32_t>(lit[3]);
        f.b = static_cast<int32_t>(lit[4]);
        Jump(target);
        st_.clear();
        return 1;
      }
      for (int32_t i = 0; i < e.parts; ++i) {
        FormStep f = e.part[i];
        const bool past = either && i + 1 < e.parts;
        f.code = static_cast<uint16_t>(f.code - kFormLtLXX + (past ? kFormTLtLXX : kFormJLtLXX));
        f.d = past ? static_cast<int32_t>(wf_.steps.size()) + e.parts - i : 0;
        wf_.steps.push_back(f);
        if (!past) Jump(target);
      }
    } else {
      if (e.kind == kLit) Materialize(0, true);
      const Operand o = Use(0);
      FormStep& f = Emit(e.type == kTypeLong ? kFormJzL : (e.type == kTypeReal ? kFormJzR : kFormJzC));
      f.a = o.cell;
      Jump(target);
    }
    st_.clear();
    return 1;
  }

  // A code word that is a word of its own: a compiled word's call, a global, a constant.
  int32_t Call(uint32_t at) {
    const uint32_t word = words_[at];
    const uint32_t space = word >> 24;
    if (space == 0 || space > static_cast<uint32_t>(kLastSpace) || !s_.spaces) return 0;
    const IntrprtSpace& sp = s_.spaces[space];
    const uint32_t off = word & 0xFFFFFFu;
    if (!sp.words || off + kHdrName >= static_cast<uint32_t>(sp.here)) return 0;
    const uint32_t* h = sp.words + off;
    const uint32_t hlen = h[kHdrHeaderLength];
    if (hlen <= kHdrName || static_cast<uint64_t>(off) + hlen + 4 > static_cast<uint64_t>(sp.here)) return 0;
    const uint32_t kind = h[kHdrKind] & 7;
    const int32_t result = static_cast<int32_t>(h[kHdrResult]);
    if (kind == kWordNativeFunc && h[kHdrSignature] == 0) {
      const uint32_t native = sp.words[off + hlen];
      Entry e;
      e.kind = kLit;
      if (native == kLangPtr && IsPlainPointer(result)) {
        // A global: its address.
        e.type = static_cast<uint8_t>(result);
        e.lit = IntrprtSpaceDataAddress(static_cast<int32_t>(space), static_cast<int32_t>(off + hlen + 2));
        if (!e.lit) return 0;
        Push(e);
        return 1;
      }
      if (native == kLangConst && result == kTypeReal) {
        e.type = kTypeReal;
        uint32_t v[2] = {sp.words[off + hlen + 2], sp.words[off + hlen + 3]};
        std::memcpy(&e.lit, v, 8);
        Push(e);
        return 1;
      }
      return 0;
    }
    if (kind != kWordCompiledProc && kind != kWordCompiledFunc) return 0;
    const uint32_t sig = h[kHdrSignature];
    if (sig == kTypeAny || sig == kSigTwoAny) return 0;
    int32_t n = 0;
    bool typesFit = true;
    for (int b = 3; b >= 0; --b) {
      const uint32_t m = (sig >> (8 * b)) & 0xFF;
      if (!m) continue;
      ++n;
      if (static_cast<size_t>(n) > st_.size()) return 0;
      if (st_[st_.size() - n].type & ~m) typesFit = false;
    }
    if (kind == kWordCompiledFunc && !IsNumber(result) && !IsPlainPointer(result)) return 0;
    // The arguments go into their cells, and so do the values of locals under them
    // (the call may change the locals); literals and addresses stay as they are,
    // written only should the words need them.
    for (size_t i = 0; i < st_.size(); ++i)
      if (i + n >= st_.size() || (st_[i].kind != kLit && st_[i].kind != kAddr)) Materialize(i, true);
    kept_.clear();  // the call may change what was kept, and its frame lies over the cells
    const int32_t rec = Record(at);
    FormStep& f = Emit(kFormCall);
    f.a = n;
    f.b = static_cast<int32_t>(st_.size()) - n;
    f.k = word;
    f.d = static_cast<int32_t>(wf_.callees.size());
    f.size = typesFit ? 1 : 0;
    f.record = rec;
    f.cells = depth_ + static_cast<int32_t>(st_.size());
    f.position = at;
    wf_.callees.emplace_back();
    st_.resize(st_.size() - n);
    FormStep& g = Emit(kFormResult);
    g.from = kind == kWordCompiledFunc ? static_cast<uint8_t>(result) : 0;
    g.b = static_cast<int32_t>(st_.size());
    g.a = depth_;
    g.k = word;
    g.d = static_cast<int32_t>(at + 1);
    if (kind == kWordCompiledFunc) {
      Entry e;
      e.kind = kCell;
      e.type = static_cast<uint8_t>(result);
      Push(e);
    }
    return 1;
  }

  // A word the steps do not take: the words' loop runs it and what follows up to
  // the end of the statement.
  void Unsupported(uint32_t at) {
    FlushPending();
    const int32_t rec = Record(at);
    kept_.clear();
    Emit(kFormExit).record = rec;
    deadDepth_ = static_cast<int32_t>(st_.size());
    st_.clear();
    dead_ = true;
    int32_t pops = 0, pushes = 0;
    if (!Effect(at, pops, pushes)) {
      broken_ = true;
      return;
    }
    deadDepth_ += pushes - pops;
  }
  bool DeadWord(uint32_t at) {
    int32_t pops = 0, pushes = 0;
    if (broken_ || !Effect(at, pops, pushes)) return false;
    deadDepth_ += pushes - pops;
    return deadDepth_ >= 0;
  }
  // How many values a word takes off the stack and leaves on it.
  bool Effect(uint32_t at, int32_t& pops, int32_t& pushes) {
    const uint32_t w = words_[at];
    if (w == kCodeDataLiteral) {
      pushes = 1;
      return true;
    }
    const int32_t p = Place(w);
    if (IsBinaryWord(p)) {
      pops = 2;
      pushes = 1;
      return true;
    }
    switch (p) {
      case kLangLocal:
      case kLangArray:
      case kLangPushNull: pushes = 1; return true;
      case kLangDRef:
      case kLangMinus:
      case kLangPlus: pops = pushes = 1; return true;
      case kLangAssign: pops = 2; return true;
      case kLangReturn: pops = pushes = 1; return true;
      case kLangBranchNE:
      case kLangPrint: pops = 1; return true;
      case kLangNull:
      case kLangClearElse:
      case kLangBeep:
      case kLangDebug: return true;
      default: break;
    }
    if (p >= 0) return false;
    const uint32_t space = w >> 24;
    if (space == 0 || space > static_cast<uint32_t>(kLastSpace) || !s_.spaces) return false;
    const IntrprtSpace& sp = s_.spaces[space];
    const uint32_t off = w & 0xFFFFFFu;
    if (!sp.words || off + kHdrName >= static_cast<uint32_t>(sp.here)) return false;
    const uint32_t* h = sp.words + off;
    const uint32_t kind = h[kHdrKind] & 7;
    if (kind != kWordNativeProc && kind != kWordNativeFunc && kind != kWordCompiledProc && kind != kWordCompiledFunc)
      return false;
    const uint32_t sig = h[kHdrSignature];
    if (sig == kTypeAny || sig == kSigTwoAny) return false;
    for (int b = 0; b < 4; ++b)
      if ((sig >> (8 * b)) & 0xFF) ++pops;
    pushes = (kind == kWordNativeFunc || kind == kWordCompiledFunc) ? 1 : 0;
    return true;
  }

  WordForm& wf_;
  const IntrprtState& s_;
  const uint32_t* words_;
  uint32_t here_, start_, end_ = 0;
  std::vector<bool> isTarget_;
  std::vector<int32_t> stepAt_, depthAt_, depthFrom_;
  std::vector<std::pair<int32_t, uint32_t>> fixups_;
  std::vector<Entry> st_;
  int32_t depth_ = 0, maxCell_ = 0, maxValues_ = 0, deadDepth_ = 0;
  uint32_t lastWord_ = 0;
  int32_t loadStep_ = -1;  // the element fetch emitted last
  int32_t loadRecords_ = 0;  // the hand-overs recorded up to it
  // Elements kept in cells of their own for the rest of a statement.
  struct Kept {
    bool array = false;
    int32_t a = 0, b = 0;
    uint8_t element = 0, type = 0;  // the element's type, the type its cell holds
    int32_t cell = 0;
  };
  static constexpr size_t kMaxKept = 4;
  std::vector<Kept> kept_;
  int32_t keptBase_ = 0;
  bool wouldKeep_ = false;
  bool dead_ = false, done_ = false, broken_ = false;
};

// The name of a step code, for the listing below.
const char* FormCodeName(uint16_t code) {
  static const char* const kNames[] = {
      "lit", "addr", "mov1", "mov4", "mov8", "cvtLR", "cvt", "st1", "st4", "st8", "st1K", "st4K", "st8K", "negL",
      "negR", "idxXX", "idxXK", "idxAX", "idxAK", "load", "store", "storeK", "loadAX", "loadXX", "storeAX",
      "storeAXK", "storeXX", "storeXXK", "gLoad", "gStore", "idxGX", "loadGX", "storeGX", "jmp", "jmpBack", "jzL",
      "jzR", "jzC", "jElse", "clearElse", "enter", "makeSpace", "call", "result", "return", "returnK",
      "returnNull", "divLC", "exit",
#define ZENTORA_NAMES(name) #name "LXX", #name "LXK", #name "RXX", #name "RXK",
      ZENTORA_FORM_ARITHMETIC(ZENTORA_NAMES) ZENTORA_FORM_RELATIONS(ZENTORA_NAMES)
#undef ZENTORA_NAMES
#define ZENTORA_NAMES(name) "J" #name "LXX", "J" #name "LXK", "J" #name "RXX", "J" #name "RXK",
      ZENTORA_FORM_RELATIONS(ZENTORA_NAMES)
#undef ZENTORA_NAMES
#define ZENTORA_NAMES(name) "T" #name "LXX", "T" #name "LXK", "T" #name "RXX", "T" #name "RXK",
      ZENTORA_FORM_RELATIONS(ZENTORA_NAMES)
#undef ZENTORA_NAMES
#define ZENTORA_NAMES(name) "B" #name "LXX", "B" #name "LXK", "B" #name "RXX", "B" #name "RXK",
      ZENTORA_FORM_RELATIONS(ZENTORA_NAMES)
#undef ZENTORA_NAMES
#define ZENTORA_NAMES(name) "O" #name "LXX", "O" #name "LXK", "O" #name "RXX", "O" #name "RXK",
      ZENTORA_FORM_RELATIONS(ZENTORA_NAMES)
#undef ZENTORA_NAMES
#define ZENTORA_NAMES(name) "A" #name "LXX", "A" #name "LXK", "A" #name "RXX", "A" #name "RXK",
      ZENTORA_FORM_RELATIONS(ZENTORA_NAMES)
#undef ZENTORA_NAMES
      "jmpClear", "SubLKX", "SubRKX", "DivRKX", "remLC", "mulAddLXX", "mulSubLXX", "mulAddRXX", "mulSubRXX",
      "mulAddLKK", "addBack", "mul2L", "mul2R", "jNoneOf", "remLXX", "divAddRXX", "divAddRKX",
  };
  static_assert(sizeof kNames / sizeof kNames[0] == kFormCodeCount, "a name for every step");
  return code < kFormCodeCount ? kNames[code] : "?";
}

// With ZENTORA_FORM_STEPS set, each form made is listed on the error output: a
// developer's view of what a word's loops became.
void ListFormSteps(const WordForm& wf) {
  static const bool wanted = std::getenv("ZENTORA_FORM_STEPS") != nullptr;
  if (!wanted) return;
  std::fprintf(stderr, "word %08x: %zu steps\n", wf.word, wf.steps.size());
  for (size_t i = 0; i < wf.steps.size(); ++i) {
    const FormStep& f = wf.steps[i];
    std::fprintf(stderr, "%4zu %-10s a=%d b=%d d=%d k=%llx size=%u from=%u to=%u cells=%d position=%u%s\n", i,
                 FormCodeName(f.code), f.a, f.b, f.d, static_cast<unsigned long long>(f.k), f.size, f.from, f.to,
                 f.cells, f.position, f.record >= 0 ? " (checked)" : "");
  }
}

// The forms by word, and the entries by position (a slot keeps the entry made last
// for any position that lands on it).
std::unordered_map<uint32_t, std::unique_ptr<WordForm>>& Forms() {
  static std::unordered_map<uint32_t, std::unique_ptr<WordForm>> forms;
  return forms;
}
constexpr uint32_t kEntrySlots = 4096;
FormEntry gEntries[kEntrySlots];
uint64_t gFormsGeneration = 0;

FormEntry& EntrySlot(uint32_t position) {
  return gEntries[((position >> 24) * 977u + (position & 0xFFFFFFu)) % kEntrySlots];
}

}  // namespace

WordForm* WordFormOf(uint32_t word) {
  auto& forms = Forms();
  if (gFormsGeneration != gIntrprtCodeGeneration) {
    // Code changed somewhere: every form is made again when next used.
    forms.clear();
    gFormsGeneration = gIntrprtCodeGeneration;
  }
  auto found = forms.find(word);
  if (found != forms.end()) return found->second->usable ? found->second.get() : nullptr;
  auto made = std::make_unique<WordForm>();
  WordForm& wf = *made;
  wf.word = word;
  wf.space = word >> 24;
  wf.generation = gIntrprtCodeGeneration;
  const IntrprtState& s = Intrp();
  std::vector<FormEntry> entries;
  if (wf.space >= 1 && wf.space <= static_cast<uint32_t>(kLastSpace) && s.spaces && s.spaces[wf.space].words &&
      s.langIndex) {
    const IntrprtSpace& sp = s.spaces[wf.space];
    const uint32_t off = word & 0xFFFFFFu;
    if (off + kHdrName < static_cast<uint32_t>(sp.here)) {
      const uint32_t hlen = sp.words[off + kHdrHeaderLength];
      const uint32_t kind = sp.words[off + kHdrKind] & 7;
      if ((kind == kWordCompiledProc || kind == kWordCompiledFunc) && hlen > kHdrName &&
          static_cast<uint64_t>(off) + hlen < static_cast<uint64_t>(sp.here))
      {
        wf.codeStart = word + hlen;
        Translator first(wf, s, sp.words, static_cast<uint32_t>(sp.here), off + hlen);
        wf.usable = first.Run(entries);
        if (wf.usable && first.WouldKeep()) {
          // Again, with elements fetched more than once kept above the word's cells.
          wf.steps.clear();
          wf.records.clear();
          wf.slots.clear();
          wf.callees.clear();
          entries.clear();
          wf.usable = Translator(wf, s, sp.words, static_cast<uint32_t>(sp.here), off + hlen, first.MaxCell() + 1)
                          .Run(entries);
        }
      }
    }
  }
  if (!wf.usable) {
    wf.steps.clear();
    wf.records.clear();
    wf.slots.clear();
  }
  WordForm* result = wf.usable ? &wf : nullptr;
  if (result) ListFormSteps(wf);
  for (FormEntry& e : entries) {
    e.form = &wf;
    e.generation = wf.generation;
    if (wf.usable) EntrySlot(e.position) = e;
  }
  forms.emplace(word, std::move(made));
  return result;
}

const FormEntry* FormEntryAt(uint32_t position) {
  const FormEntry& e = EntrySlot(position);
  if (e.position == position && e.generation == gIntrprtCodeGeneration && gFormsGeneration == gIntrprtCodeGeneration)
    return &e;
  return nullptr;
}
