// The compiler: tokens, the compile loop, reductions and the static types of a
// function body.

#include "script/Compiler.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "script/IntrprtForms.h"
#include "script/IntrprtState.h"
#include "script/ScriptLanguage.h"

namespace {

// The longest token without its closing zero, so the token buffer must have room for 256
// characters.
constexpr int32_t kMaxToken = 255;
constexpr int32_t kMaxControlEntries = 1000;

// Rows: previous class, columns: current class; 1 where the pair is allowed.
constexpr char kSyntax[18][19] = {
    /* 0 */ "100101000011111111",
    /* 1 */ "000101000011111110",
    /* 2 */ "101100000011100111",
    /* 3 */ "000111000011111111",
    /* 4 */ "111111111100011110",
    /* 5 */ "000100011101011110",
    /* 6 */ "000001000001111110",
    /* 7 */ "000101000001111110",
    /* 8 */ "000101000001111110",
    /* 9 */ "000101000001111110",
    /* 10 */ "100100000010000001",
    /* 11 */ "000100000000000000",
    /* 12 */ "000100000000000110",
    /* 13 */ "001110111100000000",
    /* 14 */ "001110111100000000",
    /* 15 */ "011010111100000000",
    /* 16 */ "011110110000000000",
    /* 17 */ "100100000010000001",
};

// The test for 0 is needed because strchr also finds the zero that ends its text.
bool IsPunctuation(char c) { return c != 0 && std::strchr("+-*/^=()[];,&<>|!\"", c) != nullptr; }

// Tells whether the next character still belongs to an operator, judged only by the character
// before it. So '<' and '=' make "<=", but "===" is also read as one token, not as "==" and "=".
bool Grows(char last, char next) {
  return (last == '/' && next == '*') || (last == '<' && next == '=') || (last == '>' && next == '=') ||
         (last == '!' && next == '=') || (last == '*' && next == '/') ||
         (next == last && std::strchr("&|=+-", last) != nullptr);
}

}  // namespace

// A pair outside the table is refused: 13 followed by 13 holds 0, so two numbers in a row are an
// error. Words with class 19 have no column. They are immediate, and the compile loop runs them
// before it asks here.
bool IntrprtSyntaxAllows(int32_t previousClass, int32_t currentClass) {
  if (previousClass < 0 || previousClass > 17 || currentClass < 0 || currentClass > 17) return false;
  return kSyntax[previousClass][currentClass] == '1';
}

int32_t IntrprtEntryClass(uint32_t entry) { return IntrprtWordClass(entry); }

// The text is not copied, so it must stay valid until another source is set. Null text or a
// negative length acts as an empty source. The line number is left alone, and IntrprtCompile
// resets it.
void IntrprtSetSource(const char* text, int32_t length) {
  IntrprtState& s = Intrp();
  s.source = text;
  s.sourceLength = text ? (length < 0 ? 0 : length) : 0;
  s.position = 0;
  if (s.token) s.token[0] = 0;
}

// Reads the next token into the shared token buffer and moves the position past it. An empty token
// tells the caller that there is nothing more to read.
void IntrprtNextToken() {
  IntrprtState& s = Intrp();
  char* t = s.token;
  t[0] = 0;
  s.tokenTooLong = false;
  const char* src = s.source;
  int32_t len = s.sourceLength;
  while (s.position < len && std::isspace(static_cast<unsigned char>(src[s.position]))) {
    if (src[s.position] == '\r' || src[s.position] == '\n') ++s.line;
    ++s.position;
  }
  if (s.position >= len) return;
  int32_t n = 0;
  char c = src[s.position];
  if (IsPunctuation(c)) {
    t[n++] = c;
    ++s.position;
    // Characters beyond the buffer's limit are still consumed, so the position ends up behind the
    // whole token.
    while (s.position < len && Grows(t[n - 1], src[s.position])) {
      if (n < kMaxToken)
        t[n++] = src[s.position];
      else
        s.tokenTooLong = true;
      ++s.position;
    }
  } else {
    // A name ends at white space, a zero or punctuation, except that '|' and a quote inside it
    // belong to it. A zero byte where a token should start gives an empty token, which ends the
    // compile loop there.
    while (s.position < len) {
      c = src[s.position];
      if (c == 0 || std::isspace(static_cast<unsigned char>(c)) || (IsPunctuation(c) && c != '|' && c != '"'))
        break;
      if (n < kMaxToken)
        t[n++] = c;
      else
        s.tokenTooLong = true;
      ++s.position;
    }
  }
  t[n] = 0;
  // A token longer than the buffer is refused, not cut into two.
  if (s.tokenTooLong && !s.inComment) IntrprtError(kScrErrSyntax);
}

// A sign is not part of a number: "-5" is read as the minus operator and then 5.
bool IsNumberStart(const char* text) {
  return text && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.');
}

// Outside a definition the number goes straight onto the value stack. Inside one it is compiled as
// a literal, and only its type is pushed, for the static checks. A dot in the token makes it a
// real.
void IntrprtCompileNumber() {
  IntrprtState& s = Intrp();
  const char* t = s.token;
  bool isReal = std::strchr(t, '.') != nullptr;
  if (isReal) {
    errno = 0;
    double v = std::strtod(t, nullptr);
    // A literal past the range of reals is refused, not turned into infinity.
    if (errno == ERANGE && std::isinf(v)) return IntrprtError(kScrErrSyntax);
    if (s.compileState == 0) {
      IntrprtPushReal(v);
    } else {
      IntrprtCompileWord(kCodeDataLiteral);
      IntrprtCompileDataHeader(1, kTypeReal);
      IntrprtCompileReal(v);
      IntrprtTypePush(kTypeReal);
    }
  } else {
    int64_t v = 0;
    for (int32_t i = 0; std::isdigit(static_cast<unsigned char>(t[i])); ++i) {
      // The limit is tested after each digit, so v stays below 21474836480 and cannot overflow its
      // 64 bits however long the literal is.
      v = v * 10 + (t[i] - '0');
      // A long literal that does not fit in 32 bits is refused rather than wrapped.
      if (v > INT32_MAX) return IntrprtError(kScrErrSyntax);
    }
    if (s.compileState == 0) {
      IntrprtPushLong(static_cast<int32_t>(v));
    } else {
      IntrprtCompileWord(kCodeDataLiteral);
      IntrprtCompileDataHeader(2, kTypeLong);
      IntrprtCompileWord(static_cast<uint32_t>(v));
      IntrprtCompileWord(0);
      IntrprtTypePush(kTypeLong);
    }
  }
  // The compile loop goes on to the next token right after a number, past the place where it
  // records the class, so the class is recorded here.
  s.previousClass = 13;
}

// Maps *, + and - to their one-operand words. Any other word comes back unchanged and then fails
// the caller's second syntax check.
uint32_t IntrprtUnaryForm(uint32_t word) {
  if (word == LangWordAddress(kLangMul)) return LangWordAddress(kLangDRef);
  if (word == LangWordAddress(kLangAdd)) return LangWordAddress(kLangPlus);
  if (word == LangWordAddress(kLangSub)) return LangWordAddress(kLangMinus);
  return word;
}

// Pops one type for each non-zero byte of the signature, the highest byte first, which belongs to
// the top operand. The popped types stay readable just above the depth, and the result typing in
// IntrprtApplyWord relies on that.
bool IntrprtCheckArgTypes(uint32_t word) {
  IntrprtState& s = Intrp();
  uint32_t sig = IntrprtWordSignature(word);
  for (int b = 3; b >= 0; --b) {
    int32_t m = static_cast<int32_t>((sig >> (8 * b)) & 0xFF);
    if (!m) continue;
    if (s.typeDepth <= 0) {
      IntrprtError(kScrErrTypeEmpty);
      return false;
    }
    int32_t t = s.types[s.typeDepth--];
    // Every bit of the type must be in the mask: mask 6 accepts types 2 and 4, but type 1 leaves a
    // bit over and is refused.
    if (t & ~m) {
      IntrprtError(kScrErrTypeMismatch);
      return false;
    }
  }
  return !s.errPending;
}

// Works out the type of a two-operand word from the types that IntrprtCheckArgTypes has just
// popped, so it must run before anything else is pushed. A pointer combines only with a long and
// gives the general pointer type. Otherwise the higher rank wins: char with long gives long.
void IntrprtOperatorType() {
  int32_t top = IntrprtTypePeek(2);
  int32_t deeper = IntrprtTypePeek(1);
  if (IntrprtIsPointer(top)) {
    if (deeper != kTypeLong) return IntrprtError(kScrErrTypeMismatch);
    return IntrprtTypePush(kTypePointer);
  }
  if (IntrprtIsPointer(deeper)) {
    if (top != kTypeLong) return IntrprtError(kScrErrTypeMismatch);
    return IntrprtTypePush(kTypePointer);
  }
  auto rank = [](int32_t t) { return t == kTypeReal ? 3 : (t == kTypeLong ? 2 : 1); };
  IntrprtTypePush(rank(top) >= rank(deeper) ? top : deeper);
}

void IntrprtApplyWord(uint32_t word) {
  IntrprtState& s = Intrp();
  if (s.errPending) return;
  int32_t flags = IntrprtWordFlags(word);
  // Control words come first because they must run even while a definition is being compiled. They
  // do their work on the code at compile time and are not compiled into it.
  if (flags & kWordControl) {
    if (IntrprtCheckArgTypes(word)) IntrprtRunWord(word);
    return;
  }
  // With no definition open the word runs at once on the real stacks, so no static types are
  // tracked for it.
  if (s.compileState == 0) {
    IntrprtRunWord(word);
    return;
  }
  if (!IntrprtCheckArgTypes(word)) return;
  IntrprtCompileWord(word);
  if (s.errPending) return;
  int32_t kind = IntrprtWordKind(word);
  if (kind == kWordNativeFunc || kind == kWordCompiledFunc) {
    IntrprtTypePush(IntrprtWordResult(word));
  } else if (kind == kWordStackFunc) {
    int32_t c = IntrprtWordClass(word);
    // The result type depends on the operands here: class 5 keeps its operand's type, 7 to 9
    // combine two, and 12 gives what the pointer points to.
    if (c == 5)
      IntrprtTypePush(IntrprtTypePeek(1));
    else if (c >= 7 && c <= 9)
      IntrprtOperatorType();
    else if (c == 12)
      IntrprtTypePush(IntrprtPointeeType(IntrprtTypePeek(1)));
  }
}

// Applies waiting words that bind at least as tightly as the new token. In 1 + 2 * 3 the waiting +
// has class 7, below 8, so it waits for the product. In 8 - 3 - 2 the classes are equal, so the
// first minus is applied at once and the result is 3.
void IntrprtReduce(int32_t tokenClass) {
  IntrprtState& s = Intrp();
  while (!s.errPending && s.retDepth > 0) {
    uint32_t top = s.rets[s.retDepth];
    if (IntrprtEntryClass(top) < tokenClass) break;
    // Popped before it is applied, since a word that runs may use the operator stack itself.
    --s.retDepth;
    IntrprtApplyWord(top);
    if (IntrprtWordFlags(top) & kWordControl) break;
  }
}

// Class 6 is the comma: it finishes the argument before it but is not kept as an operator.
void IntrprtReducePush(uint32_t word) {
  int32_t c = IntrprtWordClass(word);
  IntrprtReduce(c);
  if (c != 6 && !Intrp().errPending) IntrprtRetPush(word);
}

// Applies everything above the innermost open brace and leaves the brace for the caller. An
// opening bracket met on the way was never closed, which is an error.
void IntrprtReduceBlock() {
  IntrprtState& s = Intrp();
  while (!s.errPending && s.retDepth > 0) {
    uint32_t top = s.rets[s.retDepth];
    int32_t c = IntrprtEntryClass(top);
    if (c == 0) break;
    if (c == 3) return IntrprtError(kScrErrOpenerOpen);
    --s.retDepth;
    IntrprtApplyWord(top);
  }
}

// Between statements no value or type may be left over. Control entries may remain, up to the
// limit, because enclosing blocks are still open.
void IntrprtCheckStacks() {
  IntrprtState& s = Intrp();
  if (s.valueDepth > 0) return IntrprtError(kScrErrTypeFull);
  if (s.valueDepth < 0) return IntrprtError(kScrErrTypeEmpty);
  if (s.typeDepth > 0) return IntrprtError(kScrErrStackFull);
  if (s.typeDepth < 0) return IntrprtError(kScrErrStackEmpty);
  if (s.ctlDepth > kMaxControlEntries) return IntrprtError(kScrErrStackFull);
  if (s.ctlDepth < 0) return IntrprtError(kScrErrStackEmpty);
}

namespace {

uint32_t TopEntry() {
  IntrprtState& s = Intrp();
  return s.retDepth > 0 ? s.rets[s.retDepth] : 0;
}

// An if whose block has closed leaves ClearElse on the operator stack until the
// next token shows whether an "else" follows. Any other token first closes such
// finished ifs and runs the branch ends waiting below them, so that the end of an
// enclosing "else" block is patched before the next statement, not in its middle.
void CloseFinishedIfs() {
  IntrprtState& s = Intrp();
  uint32_t clearElse = LangWordAddress(kLangClearElse);
  while (!s.errPending && s.compileState == 3 && s.retDepth > 0 && TopEntry() == clearElse) {
    --s.retDepth;
    IntrprtApplyWord(clearElse);
    // Runs the branch ends below, but stops after one control word. The loop then looks again for
    // another finished if.
    IntrprtReduce(5);
  }
}

// Statement end: apply everything down to the open block.
void SemicolonStep() {
  IntrprtState& s = Intrp();
  // A semicolon before the condition's closing bracket would end the statement in the middle of
  // it.
  if (s.inCondition) return IntrprtError(kScrErrInCondition);
  while (!s.errPending && s.retDepth > 0) {
    uint32_t top = TopEntry();
    int32_t c = IntrprtEntryClass(top);
    if (c == 0) break;
    if (c == 3) return IntrprtError(kScrErrOpenerOpen);
    --s.retDepth;
    IntrprtApplyWord(top);
  }
  if (s.errPending) return;
  IntrprtCheckStacks();
  if (!s.errPending && IntrprtEntryClass(TopEntry()) != 0) IntrprtError(kScrErrLeftOpen);
}

}  // namespace

// Handles one token at a time: numbers are compiled directly, immediate words run and do their own
// checks, and other words must be allowed after the previous class before their own class decides
// what happens. The first error ends the loop.
void IntrprtCompileLoop() {
  IntrprtState& s = Intrp();
  if (s.errPending) return;
  while (s.position < s.sourceLength) {
    if (IntrprtGlobalErrorFlag()) break;
    IntrprtNextToken();
    if (!s.token[0]) break;
    if (s.tokenTooLong) {
      IntrprtError(kScrErrSyntax);
      break;
    }
    // An "else" must still find ClearElse on the stack, and a comment may stand between the block
    // and its "else", so these two do not close finished ifs.
    if (std::strcmp(s.token, "else") != 0 && std::strcmp(s.token, "/*") != 0) {
      CloseFinishedIfs();
      if (s.errPending) break;
    }
    if (IsNumberStart(s.token)) {
      if (!IntrprtSyntaxAllows(s.previousClass, 13)) {
        IntrprtError(kScrErrSyntax);
        break;
      }
      IntrprtCompileNumber();
      if (s.errPending) break;
      continue;
    }
    uint32_t w = IntrprtFindToken();
    if (!w) {
      IntrprtError(kScrErrNotFound);
      break;
    }
    if (IntrprtWordFlags(w) & kWordImmediate) {
      IntrprtRunWord(w);
      if (s.errPending) break;
      continue;
    }
    int32_t c = IntrprtWordClass(w);
    if (!IntrprtSyntaxAllows(s.previousClass, c)) {
      // The table refuses a class 10 word after a closing bracket, but "if (x) return" needs it.
      // The flag set by a closed condition allows this once and is then cleared.
      if (c == 10 && s.previousClass == 4 && s.conditionClosed) {
        s.conditionClosed = false;
      } else {
        // An operator that cannot stand here may be meant as its one-operand form: in "= -a" class
        // 7 is refused after class 1, but Minus has class 5 and is allowed.
        w = IntrprtUnaryForm(w);
        c = IntrprtWordClass(w);
        if (!IntrprtSyntaxAllows(s.previousClass, c)) {
          IntrprtError(kScrErrSyntax);
          break;
        }
      }
    }
    s.previousClass = c;
    switch (c) {
      case 0:
        IntrprtReduce(10);
        IntrprtRetPush(LangWordAddress(kLangNull));
        IntrprtRetPush(w);
        s.inCondition = false;
        break;
      case 1:
        // A variable leaves its address in the code and a DRef waiting on the stack. Taking that
        // DRef away keeps the address as the target of the assignment. Without one on top there is
        // nothing to assign to.
        if (TopEntry() != LangWordAddress(kLangDRef)) {
          IntrprtError(kScrErrSyntax);
          break;
        }
        --s.retDepth;
        IntrprtReduce(1);
        IntrprtRetPush(w);
        break;
      case 2:
        SemicolonStep();
        break;
      case 3:
      case 5:
      case 12:
        IntrprtRetPush(w);
        break;
      case 15:
        // For &x the address is the wanted value, so the & is dropped and no DRef is added.
        if (TopEntry() == LangWordAddress(kLangAddress)) {
          --s.retDepth;
          IntrprtApplyWord(w);
        } else {
          IntrprtRetPush(w);
          // Applies the word itself and a * waiting before it, and then a new DRef waits. So *p
          // loads p now, and the waiting DRef either reads what p points to or is removed by "=".
          IntrprtReduce(12);
          IntrprtRetPush(LangWordAddress(kLangDRef));
        }
        break;
      case 16:
        // An array's name stands for its address, so no DRef follows it.
        IntrprtApplyWord(w);
        break;
      default:
        IntrprtReduce(c);
        if (c != 6) IntrprtRetPush(w);
        break;
    }
    if (s.errPending) break;
  }
}

// Compiles the whole source from its start with all stacks empty. It does nothing if a script
// error is already set, and it requires a running interpreter with a source and its spaces.
void IntrprtCompile() {
  IntrprtState& s = Intrp();
  s.currentWord = 0;
  s.errPending = ErrGet(kErrScript) != 0;
  if (s.errPending) return;
  if (!s.running || !s.source || !s.spaces) return IntrprtError(kScrErrMemory);
  s.inCondition = false;
  s.position = 0;
  s.line = 1;
  s.compileState = 0;
  s.checkOnEntry = false;
  s.typeDepth = s.retDepth = s.valueDepth = s.frameDepth = s.ctlDepth = 0;
  s.conditionClosed = false;
  s.previousClass = 0;
  s.elseFlag = false;
  s.inComment = false;
  // Marks the bottom of the operator stack during the loop. It is popped before the check for
  // words left open, so that it is not counted as one.
  IntrprtRetPush(kCodeBottom);
  if (!s.errPending) IntrprtCompileLoop();
  s.checkOnEntry = true;
  if (s.compileState != 0) {
    // An unfinished definition is dropped.
    uint32_t def = s.currentDefinition;
    // The top 8 bits of an address are the space and the low 24 the offset: 0x02000010 sets space
    // 2 back to 0x10, so the next definition overwrites the unfinished one.
    int32_t space = static_cast<int32_t>(def >> 24);
    if (space <= kLastSpace && s.spaces[space].words) s.spaces[space].here = static_cast<int32_t>(def & 0xFFFFFF);
    IntrprtCodeChanged();
    s.compileState = 0;
  }
  IntrprtRetPop();
  if (s.valueDepth > 0) IntrprtError(kScrErrTypeFull);
  if (s.valueDepth < 0) IntrprtError(kScrErrTypeEmpty);
  if (s.typeDepth > 0) IntrprtError(kScrErrStackFull);
  if (s.typeDepth < 0) IntrprtError(kScrErrStackEmpty);
  if (s.ctlDepth > kMaxControlEntries) IntrprtError(kScrErrStackFull);
  if (s.retDepth > 0) IntrprtError(kScrErrLeftOpen);
  IntrprtScratchReset();
  // Leave the stacks empty for the words run later, also after an error.
  s.typeDepth = s.retDepth = s.valueDepth = s.frameDepth = s.ctlDepth = 0;
}

// Words outside a definition run during this call, while definitions stay for later use.
void RunScriptText(const char* text, int32_t length) {
  IntrprtSetSource(text, length);
  IntrprtCompile();
  // The caller's text may go away now: a word that reads tokens when it runs later
  // must find an empty source, not a dangling one.
  IntrprtSetSource(nullptr, 0);
}
