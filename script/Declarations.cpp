// Declarations, frames and control flow.

#include "script/Declarations.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "script/Compiler.h"
#include "script/IntrprtState.h"
#include "script/ScriptLanguage.h"

namespace {

constexpr int32_t kSpaceWordsOfNewSpace = 2000;

inline uint32_t L(LangWord w) { return LangWordAddress(w); }
inline bool Pending() { return Intrp().errPending; }
inline bool TokenIs(const char* t) { return std::strcmp(Intrp().token, t) == 0; }
inline bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// The operator stack counts from 1, so depth 0 means empty and yields 0 instead of an entry.
inline uint32_t TopEntry() {
  IntrprtState& s = Intrp();
  return s.retDepth > 0 ? s.rets[s.retDepth] : 0;
}
inline ScriptResult Fail(int32_t code) {
  IntrprtError(code);
  return {};
}

// An immediate word is entered with its own return position on the operator stack;
// words that work on that stack take it off first and put it back when done.
struct OwnReturn {
  // Entries pushed while the guard lives end up under this position, which the destructor puts
  // back on top on every way out, early returns included.
  uint32_t position;
  OwnReturn() : position(IntrprtRetPop()) {}
  ~OwnReturn() { IntrprtRetPush(position); }
};

// A positive decimal number token as a long; -1 when it is none or too large.
int64_t TokenCount() {
  // Stops at the first non-digit, so "12x" gives 12. A larger total is held at INT32_MAX before
  // the next digit could overflow it; the limit of 0xFFFF for global arrays then rejects it.
  const char* t = Intrp().token;
  if (!std::isdigit(static_cast<unsigned char>(t[0]))) return -1;
  int64_t v = 0;
  for (int32_t i = 0; std::isdigit(static_cast<unsigned char>(t[i])); ++i) {
    v = v * 10 + (t[i] - '0');
    if (v > INT32_MAX) return INT32_MAX;
  }
  return v;
}

// Reads the text of a string literal after its opening quote; error 12 when it is
// unterminated or longer than 255 characters.
bool ReadString(char* buf, int32_t& length) {
  // Works on source characters instead of tokens, so blanks between the quotes are text. The
  // buffer gets no closing NUL, and "\0" can put one in the middle, so callers must go by length.
  IntrprtState& s = Intrp();
  length = 0;
  for (;;) {
    if (s.position >= s.sourceLength) {
      IntrprtError(kScrErrSyntax);
      return false;
    }
    char c = s.source[s.position++];
    if (c == '"') break;
    if (c == '\\') {
      if (s.position >= s.sourceLength) {
        IntrprtError(kScrErrSyntax);
        return false;
      }
      char d = s.source[s.position++];
      switch (d) {
        case '"': c = '"'; break;
        case '\'': c = '\''; break;
        case '0': c = 0; break;
        case '\\': c = '\\'; break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'v': c = '\v'; break;
        default: c = '\\'; break;
      }
    }
    if (length >= 255) {
      IntrprtError(kScrErrSyntax);
      return false;
    }
    buf[length++] = c;
  }
  return true;
}

// Compiles a text as char data: descriptor m, 1 and the text NUL-padded to m bytes,
// which scripts may write.
void CompileText(const char* text, int32_t length) {
  // Adding 4 before cutting to a multiple of 4 leaves room for at least one NUL: 5 characters give
  // 8 bytes, 8 give 12 and 255 give 256. The floor of 8 bytes matches RunCharCon, which steps over
  // at least two words.
  int32_t m = (length + 4) & ~3;
  if (m < 8) m = 8;
  IntrprtCompileDataHeader(m, kTypeChar);
  int32_t start = IntrprtHere();
  char padded[264] = {};
  std::memcpy(padded, text, static_cast<size_t>(length));
  for (int32_t i = 0; i < m / 4 && !Pending(); ++i) {
    uint32_t w;
    std::memcpy(&w, padded + 4 * i, 4);
    IntrprtCompileWord(w);
  }
  if (!Pending()) IntrprtMarkData(IntrprtCurrentSpace(), start, m / 4);
}

// Reserves zeroed data words that scripts may write.
void CompileZeroWords(int64_t n) {
  int32_t start = IntrprtHere();
  for (int64_t i = 0; i < n && !Pending(); ++i) IntrprtCompileWord(0);
  if (!Pending()) IntrprtMarkData(IntrprtCurrentSpace(), start, static_cast<int32_t>(n));
}

// Clears inComment on both ways out. An empty token means the source ended inside the comment.
bool SkipComment() {
  IntrprtState& s = Intrp();
  s.inComment = true;
  for (;;) {
    IntrprtNextToken();
    if (!s.token[0]) {
      s.inComment = false;
      IntrprtError(kScrErrSyntax);
      return false;
    }
    if (TokenIs("*/")) {
      s.inComment = false;
      return true;
    }
  }
}

// Defines a parameter or local word in the scratch space; the current definition
// and space are restored by the caller through the guard.
struct InScratch {
  uint32_t definition;
  int32_t space;
  InScratch() : definition(Intrp().currentDefinition), space(Intrp().currentSpace) { IntrprtSpaceSelect(0); }
  ~InScratch() { Restore(); }
  void Restore() {
    Intrp().currentDefinition = definition;
    Intrp().currentSpace = space;
  }
};

// From the "(" of a function or procedure on: parameters, then "{".
void FunctionBody() {
  // State 2 makes a type word run from the loop below declare one parameter, through DeclareParam;
  // state 3 makes later ones declare locals. Resetting the scratch space first drops the parameter
  // and local words of an earlier function.
  IntrprtState& s = Intrp();
  s.localCount = 0;
  s.compileState = 2;
  IntrprtScratchReset();
  for (;;) {
    IntrprtNextToken();
    if (TokenIs(")")) break;
    if (!s.token[0]) return IntrprtError(kScrErrSyntax);
    uint32_t w = IntrprtFindToken();
    int32_t c = w ? IntrprtWordClass(w) : -1;
    if (c == 19 && (IntrprtWordFlags(w) & kWordImmediate)) {
      IntrprtRunWord(w);
    } else if (c != 6) {
      return IntrprtError(kScrErrSyntax);
    }
    if (Pending()) return;
  }
  // SetRest goes under the opening block, so the closing "}" first takes off the block and then
  // applies SetRest to drop the frame.
  IntrprtRetPush(L(kLangSetRest));
  IntrprtNextToken();
  if (TokenIs("/*")) {
    if (!SkipComment()) return;
    IntrprtNextToken();
  }
  if (!TokenIs("{")) return IntrprtError(kScrErrSyntax);
  IntrprtRetPush(L(kLangOpenBlock));
  s.compileState = 3;
  s.previousClass = 0;
  s.inCondition = false;
}

// The 0 stands for the number of parameters, and DeclareParam adds one to it each time. It lies
// two words past the start of the code, after the SetFrame word and the literal's header.
void CompileSetFrame() {
  IntrprtCompileWord(L(kLangSetFrame));
  IntrprtCompileLiteral(0);
}

// Global declaration of the name in the token; true when a "," follows.
bool DeclareGlobal(int32_t e) {
  // The word is defined as a variable before the next token shows what it is. A "(" then turns it
  // into a function and a "[" into an array by rewriting header fields: class 15 is a plain
  // variable, 16 an array, 11 a function.
  IntrprtState& s = Intrp();
  IntrprtDefineWord(s.token, 0, -1, kWordNativeFunc, IntrprtPtrType(e));
  if (Pending()) return false;
  uint32_t def = s.currentDefinition;
  IntrprtSetWordField(def, kHdrClass, 15);
  IntrprtNextToken();
  if (TokenIs("(")) {
    IntrprtSetWordField(def, kHdrSignature, 0);
    // DeclareParam adds one for each parameter, so a function with two parameters ends at 1.
    IntrprtSetWordField(def, kHdrArgCount, -1);
    IntrprtSetWordField(def, kHdrClass, 11);
    IntrprtSetWordField(def, kHdrKind, kWordCompiledFunc);
    IntrprtSetWordField(def, kHdrResult, e);
    CompileSetFrame();
    if (!Pending()) FunctionBody();
    return false;
  }
  if (TokenIs(",") || TokenIs(";")) {
    bool more = TokenIs(",");
    // The data begins two words in, after the native index and the descriptor, which is where
    // RunPtr looks for it.
    IntrprtCompileWord(kLangPtr);
    IntrprtCompileDataHeader(1, e);
    CompileZeroWords(2);
    IntrprtCompileWord(kCodeEnd);
    return more;
  }
  if (!TokenIs("[")) {
    IntrprtError(kScrErrSyntax);
    return false;
  }
  IntrprtSetWordField(def, kHdrClass, 16);
  IntrprtCompileWord(kLangPtr);
  IntrprtNextToken();
  if (IsNumberStart(s.token)) {
    int64_t n = TokenCount();
    if (n < 1) {
      IntrprtError(kScrErrTypeMismatch);
      return false;
    }
    // Char arrays are rounded up to whole words before the limit is checked: 10 elements become
    // 12, and 65533 become 65536, which no longer fits.
    if (e == kTypeChar) n = (n + 3) & ~int64_t{3};
    // The descriptor holds a 16-bit count.
    if (n > 0xFFFF) {
      IntrprtError(kScrErrTypeMismatch);
      return false;
    }
    IntrprtNextToken();
    if (!TokenIs("]")) {
      IntrprtError(kScrErrSyntax);
      return false;
    }
    IntrprtCompileDataHeader(static_cast<int32_t>(n), e);
    int64_t words = n * IntrprtTypeSize(e) / 4;
    CompileZeroWords(words < 2 ? 2 : words);
  } else if (TokenIs("]")) {
    IntrprtNextToken();
    if (!TokenIs("=") || e != kTypeChar) {
      IntrprtError(kScrErrSyntax);
      return false;
    }
    IntrprtNextToken();
    if (!TokenIs("\"")) {
      IntrprtError(kScrErrSyntax);
      return false;
    }
    char text[256];
    int32_t length = 0;
    if (!ReadString(text, length)) return false;
    CompileText(text, length);
  } else {
    IntrprtError(kScrErrSyntax);
    return false;
  }
  IntrprtCompileWord(kCodeEnd);
  if (Pending()) return false;
  IntrprtNextToken();
  if (TokenIs(",")) return true;
  if (!TokenIs(";")) IntrprtError(kScrErrSyntax);
  return false;
}

// Defines the name as an immediate scratch word that holds its cell number and pointer type, then
// records the parameter in the function's header. The inner block must end first, because its
// guard brings back the function's definition and space, also after an error.
void DeclareParam(int32_t e) {
  IntrprtState& s = Intrp();
  uint32_t def = s.currentDefinition;
  {
    InScratch scratch;
    IntrprtDefineWord(s.token, 0, 0, kWordNativeProc, 0);
    if (Pending()) return;
    IntrprtCompileWord(kLangDoLocal);
    IntrprtCompileWord(kCodeEnd);
    if (++s.localCount > kMaxParameters) return IntrprtError(kScrErrTypeFull);
    IntrprtCompileData(static_cast<uint32_t>(s.localCount), IntrprtPtrType(e));
    Immediate();
  }
  if (Pending()) return;
  uint32_t* h = IntrprtCodePtr(def);
  if (!h) return IntrprtError(kScrErrBadKind);
  // Each type takes one byte, the first parameter in the lowest, so the second is shifted by 8.
  h[kHdrSignature] |= (static_cast<uint32_t>(e) & 0xFF) << (8 * (s.localCount - 1));
  h[kHdrArgCount] += 1;
  if (uint32_t* operand = IntrprtCodePtr(def + h[kHdrHeaderLength] + 2)) *operand += 1;
}

// Local declaration of the name in the token; true when a "," follows.
bool DeclareLocal(int32_t e) {
  // The name becomes a scratch word as for a parameter, while the MakeSpace compiled into the
  // function reserves its cells at run time. After an array the "]" is still the current token and
  // is stepped over at the end.
  IntrprtState& s = Intrp();
  int64_t cells = 1;
  {
    InScratch scratch;
    IntrprtDefineWord(s.token, 0, 0, kWordNativeProc, 0);
    if (Pending()) return false;
    IntrprtNextToken();
    if (TokenIs(",") || TokenIs(";")) {
      IntrprtCompileWord(kLangDoLocal);
      IntrprtCompileWord(kCodeEnd);
    } else if (TokenIs("[")) {
      IntrprtCompileWord(kLangDoLArray);
      IntrprtCompileWord(kCodeEnd);
      IntrprtNextToken();
      int64_t n = IsNumberStart(s.token) ? TokenCount() : -1;
      if (n < 0) {
        IntrprtError(kScrErrSyntax);
        return false;
      }
      // A cell has 8 bytes and a partly used one counts in full: a char array of 10 takes 17 / 8 =
      // 2 cells. Zero elements give 0 cells and are refused.
      cells = (n * IntrprtTypeSize(e) + 7) / 8;
      if (cells < 1) {
        IntrprtError(kScrErrTypeMismatch);
        return false;
      }
      // More cells than the value stack holds can never be reserved.
      if (cells > s.capacity) {
        IntrprtError(kScrErrTypeFull);
        return false;
      }
      IntrprtNextToken();
      if (!TokenIs("]")) {
        IntrprtError(kScrErrSyntax);
        return false;
      }
    } else {
      IntrprtError(kScrErrSyntax);
      return false;
    }
    // The word gets the number of its first cell, then localCount passes over the rest. After one
    // parameter, a char array of 10 gets number 2, localCount becomes 3 and the next local gets 4.
    ++s.localCount;
    IntrprtCompileData(static_cast<uint32_t>(s.localCount), IntrprtPtrType(e));
    s.localCount += static_cast<int32_t>(cells - 1);
    Immediate();
  }
  if (Pending()) return false;
  IntrprtCompileWord(L(kLangMakeSpace));
  IntrprtCompileLiteral(static_cast<uint32_t>(cells));
  if (Pending()) return false;
  if (TokenIs("]")) IntrprtNextToken();
  if (TokenIs(",")) return true;
  if (!TokenIs(";")) IntrprtError(kScrErrSyntax);
  return false;
}

// The type starts from the base again for each name, so a "*" counts for one name only. A
// parameter returns after its name because the loop in FunctionBody reads on from there. A
// function ends the list too, as DeclareGlobal answers false for it.
ScriptResult CompileDeclaration(int32_t base) {
  IntrprtState& s = Intrp();
  OwnReturn own;
  if (Pending()) return {};
  for (;;) {
    IntrprtNextToken();
    int32_t e = base;
    if (TokenIs("*")) {
      e = IntrprtPtrType(base);
      IntrprtNextToken();
    }
    if (!IsLetter(s.token[0])) return Fail(kScrErrSyntax);
    bool more = false;
    switch (s.compileState) {
      case 0: more = DeclareGlobal(e); break;
      case 2: DeclareParam(e); return {};
      case 3: more = DeclareLocal(e); break;
      default: return Fail(kScrErrSyntax);
    }
    if (!more || Pending()) return {};
  }
}

// Applies a branch word and leaves the place of its operand on the control stack.
void CompileBranch(LangWord branch) {
  IntrprtApplyWord(L(branch));
  if (Pending()) return;
  // A literal is a header word and a value word, so the value lies one past the current place. It
  // stays 0 until the end of the block fills in the distance.
  IntrprtCtlPush(static_cast<uint32_t>(IntrprtHere() + 1));
  IntrprtCompileLiteral(0);
}

bool InBody() {
  if (Intrp().compileState == 3) return true;
  IntrprtError(kScrErrOutsideBody);
  return false;
}

}  // namespace

ScriptResult DeclLong(ScriptCall&) { return CompileDeclaration(kTypeLong); }
ScriptResult DeclReal(ScriptCall&) { return CompileDeclaration(kTypeReal); }
ScriptResult DeclChar(ScriptCall&) { return CompileDeclaration(kTypeChar); }
ScriptResult DeclLongPtr(ScriptCall&) { return CompileDeclaration(kTypeLongPtr); }
ScriptResult DeclRealPtr(ScriptCall&) { return CompileDeclaration(kTypeRealPtr); }
ScriptResult DeclCharPtr(ScriptCall&) { return CompileDeclaration(kTypeCharPtr); }

ScriptResult DeclVoid(ScriptCall&) {
  IntrprtState& s = Intrp();
  // In a parameter list or a body the word does nothing. The test comes before the guard, so the
  // return position has not been touched yet.
  if (s.compileState != 0) return {};
  OwnReturn own;
  IntrprtNextToken();
  if (!IsLetter(s.token[0])) return Fail(kScrErrSyntax);
  IntrprtDefineWord(s.token, 0, 0, kWordCompiledProc, 0);
  if (Pending()) return {};
  s.localCount = 0;
  CompileSetFrame();
  IntrprtNextToken();
  if (!TokenIs("(")) return Fail(kScrErrSyntax);
  if (!Pending()) FunctionBody();
  return {};
}

// Constants and code spaces are defined between definitions only: defined inside a
// body, their header would land in the middle of the function's code.
ScriptResult DeclConst(ScriptCall&) {
  IntrprtState& s = Intrp();
  OwnReturn own;
  if (s.compileState != 0) return Fail(kScrErrSyntax);
  IntrprtNextToken();
  if (!IsLetter(s.token[0])) return Fail(kScrErrSyntax);
  IntrprtDefineWord(s.token, 0, -1, kWordNativeFunc, kTypeReal);
  if (Pending()) return {};
  IntrprtSetWordField(s.currentDefinition, kHdrClass, 14);
  IntrprtCompileWord(kLangConst);
  double v = 0.0;
  IntrprtNextToken();
  if (!IsNumberStart(s.token)) {
    IntrprtError(kScrErrSyntax);
  } else {
    v = std::strtod(s.token, nullptr);
    IntrprtNextToken();
    if (!TokenIs(";")) {
      IntrprtError(kScrErrSyntax);
      v = 0.0;
    }
  }
  IntrprtCompileDataHeader(1, kTypeReal);
  IntrprtCompileReal(v);
  IntrprtCompileWord(kCodeEnd);
  return {};
}

// The descriptor and text go into the function's code right behind the CharCon word, and
// RunCharCon steps over them at run time. Class 15 is the one a plain local sets too, so the
// syntax check treats both alike.
ScriptResult DeclString(ScriptCall&) {
  IntrprtState& s = Intrp();
  OwnReturn own;
  if (s.compileState != 3) return Fail(kScrErrSyntax);
  IntrprtCompileWord(L(kLangCharCon));
  char text[256];
  int32_t length = 0;
  if (!ReadString(text, length)) return {};
  CompileText(text, length);
  IntrprtTypePush(kTypeCharPtr);
  s.previousClass = 15;
  return {};
}

ScriptResult DeclComment(ScriptCall&) {
  OwnReturn own;
  SkipComment();
  return {};
}

namespace {

// Applies the waiting operators from the top down to the opener, entry class 3. Meeting class 0
// first, the class of a "{", means the bracket has no partner in this block. Each entry comes off
// before it is applied, so whatever the applied word pushes takes its place.
ScriptResult CloseBracket(bool index) {
  IntrprtState& s = Intrp();
  OwnReturn own;
  if (!IntrprtSyntaxAllows(s.previousClass, 4)) return Fail(kScrErrSyntax);
  s.previousClass = 4;
  for (;;) {
    if (Pending()) return {};
    uint32_t top = TopEntry();
    int32_t c = IntrprtEntryClass(top);
    if (c == 3) break;
    if (c == 0) return Fail(kScrErrUnmatched);
    --s.retDepth;
    IntrprtApplyWord(top);
  }
  --s.retDepth;  // the opener
  if (index) {
    // Adds the index to the array's address. After "&" that address is the result, so the "&" is
    // dropped; otherwise a fetch is left waiting on the stack.
    IntrprtApplyWord(L(kLangAdd));
    if (Pending()) return {};
    if (TopEntry() == L(kLangAddress))
      --s.retDepth;
    else
      IntrprtRetPush(L(kLangDRef));
  }
  return {};
}

}  // namespace

ScriptResult DeclCloseParen(ScriptCall&) { return CloseBracket(false); }
ScriptResult DeclCloseIndex(ScriptCall&) { return CloseBracket(true); }

ScriptResult DeclCloseBlock(ScriptCall&) {
  // Under the "{" lies the word that ends its block: SetRest for a function, EndBranch for an if
  // or else, EndWhile for a loop. The depth must exceed 2, as both entries need at least one more
  // below them.
  IntrprtState& s = Intrp();
  OwnReturn own;
  s.previousClass = 0;
  s.conditionClosed = false;
  IntrprtReduceBlock();
  if (Pending()) return {};
  if (s.retDepth <= 2) return Fail(kScrErrSyntax);
  if (IntrprtEntryClass(TopEntry()) != 0) return Fail(kScrErrLeftOpen);
  --s.retDepth;  // the "{"
  uint32_t below = IntrprtRetPop();
  IntrprtApplyWord(below);
  if (Pending()) return {};
  // Once a function's block is closed only the bottom entry is left, so depth 1 tells its end from
  // that of an inner block.
  if (s.retDepth == 1 && s.compileState == 3) {
    int32_t result = IntrprtWordResult(s.currentDefinition);
    // Runs when the body reaches its end without a return: SetRest has dropped the frame, and a
    // null of the result type serves as the function's value.
    if (result) {
      IntrprtCompileWord(L(kLangPushNull));
      IntrprtCompileLiteral(static_cast<uint32_t>(result));
    }
    IntrprtCompileWord(kCodeEnd);
    s.compileState = 0;
    // The parameters and locals end with their function: a statement after it must
    // not find them.
    IntrprtScratchReset();
  } else {
    IntrprtReduce(5);
  }
  return {};
}

ScriptResult DeclNewSpace(ScriptCall&) {
  // A known name selects its space and rewinds it, so new definitions overwrite the old code
  // there. A new name gets a word in space 1 made of DoSpace, end, a literal header and the space
  // number, which is why the number is read at code[3].
  IntrprtState& s = Intrp();
  OwnReturn own;
  if (s.compileState != 0) return Fail(kScrErrSyntax);
  IntrprtNextToken();
  if (!IsLetter(s.token[0])) return Fail(kScrErrSyntax);
  uint32_t w = IntrprtFindToken();
  if (w) {
    // Only a code-space word names a space.
    const uint32_t* code = IntrprtCodePtr(w + static_cast<uint32_t>(IntrprtWordHeaderLength(w)));
    if (!code || code[0] != kLangDoSpace || IntrprtWordHeaderLength(w) == 0) return Fail(kScrErrDuplicate);
    int32_t index = static_cast<int32_t>(code[3]);
    if (index < 2 || index > kLastSpace || !s.spaces[index].words) return Fail(kScrErrBadKind);
    IntrprtSpaceSelect(index);
    IntrprtSetHere(IntrprtSpaceStart());
    return {};
  }
  IntrprtSpaceSelect(1);
  IntrprtDefineWord(s.token, 0, 0, kWordNativeProc, 0);
  if (Pending()) return {};
  IntrprtCompileWord(kLangDoSpace);
  IntrprtCompileWord(kCodeEnd);
  if (Pending()) return {};
  uint32_t def = s.currentDefinition;
  int32_t index = IntrprtSpaceNew(kSpaceWordsOfNewSpace);
  // Space 1 and the saved definition are set again, so the number is compiled into the naming word
  // and not into the new space.
  IntrprtSpaceSelect(1);
  s.currentDefinition = def;
  IntrprtCompileLiteral(static_cast<uint32_t>(index));
  if (index) IntrprtSpaceSelect(index);
  return {};
}

// If2 goes on the stack before the condition's own operators and so lies under them; it is applied
// only after they have produced the value to test.
ScriptResult DeclIf(ScriptCall&) {
  IntrprtState& s = Intrp();
  OwnReturn own;
  s.inCondition = true;
  IntrprtReduce(5);
  s.conditionClosed = true;
  IntrprtRetPush(L(kLangIf2));
  return {};
}

ScriptResult DeclIf2(ScriptCall&) {
  OwnReturn own;
  if (!InBody()) return {};
  // This branch skips the block when the condition is 0. EndBranch, left waiting here, fills in
  // the distance when the block closes.
  CompileBranch(kLangBranchNE);
  IntrprtRetPush(L(kLangEndBranch));
  return {};
}

ScriptResult DeclElse(ScriptCall&) {
  IntrprtState& s = Intrp();
  OwnReturn own;
  if (!InBody()) return {};
  s.inCondition = true;
  // A closed if block leaves ClearElse on top, so another entry there means that no if comes
  // directly before this else.
  if (TopEntry() != L(kLangClearElse)) return Fail(kScrErrSyntax);
  --s.retDepth;
  // No reduction here: what waits below this if (the end of an enclosing "else"
  // block, in an else-if chain) ends after this else's block, not before it.
  CompileBranch(kLangBranchElse);
  IntrprtRetPush(L(kLangEndBranch));
  return {};
}

// The end of an if block. A ClearElse compiled here, before the place the failed
// condition jumps to, makes the else decision belong to this if alone: whatever the
// block ran (a while loop ending, another if) cannot leave the flag set for the
// else that follows.
ScriptResult DeclEndBranch(ScriptCall&) {
  OwnReturn own;
  uint32_t a = IntrprtCtlPop();
  if (Pending()) return {};
  IntrprtCompileWord(L(kLangClearElse));
  // With the branch word at 10, its operand at 12 and the current place at 20, the distance is 7:
  // Continue reaches 12 + 7 = 19 and the loop's own step makes it 20, just past the ClearElse.
  uint32_t* operand = IntrprtSpacePtr(static_cast<int32_t>(a));
  if (!operand) return Fail(kScrErrBadKind);
  *operand = static_cast<uint32_t>(IntrprtHere() - static_cast<int32_t>(a) - 1);
  IntrprtRetPush(L(kLangClearElse));
  return {};
}

ScriptResult DeclWhile(ScriptCall&) {
  IntrprtState& s = Intrp();
  OwnReturn own;
  s.inCondition = true;
  IntrprtReduce(5);
  s.conditionClosed = true;
  // Taken after the reduction, so code still waiting before the loop is not repeated. While2
  // pushes its operand place above this one, and EndWhile has to pop them in reverse.
  IntrprtCtlPush(static_cast<uint32_t>(IntrprtHere()));
  IntrprtRetPush(L(kLangWhile2));
  return {};
}

ScriptResult DeclWhile2(ScriptCall&) {
  IntrprtState& s = Intrp();
  OwnReturn own;
  if (!InBody()) return {};
  s.conditionClosed = true;
  CompileBranch(kLangBranchNE);
  IntrprtRetPush(L(kLangEndWhile));
  return {};
}

ScriptResult DeclEndWhile(ScriptCall&) {
  OwnReturn own;
  uint32_t a = IntrprtCtlPop();
  uint32_t start = IntrprtCtlPop();
  if (Pending()) return {};
  IntrprtCompileWord(L(kLangBranchAll));
  // With the condition at 10 and BranchAll at 30, the current place is 31 and the distance 10 - 31
  // - 2 = -23. Continue reaches 30 + 2 - 23 = 9, and the loop's own step lands on 10.
  IntrprtCompileLiteral(static_cast<uint32_t>(static_cast<int32_t>(start) - IntrprtHere() - 2));
  // Filled in after the jump back is compiled, so a failed condition lands behind it and leaves
  // the loop.
  uint32_t* operand = IntrprtSpacePtr(static_cast<int32_t>(a));
  if (!operand) return Fail(kScrErrBadKind);
  *operand = static_cast<uint32_t>(IntrprtHere() - static_cast<int32_t>(a) - 1);
  return {};
}

namespace {

// A parameter or local word names itself in the source: compile the fetch of its
// cell. Its code is: native index, end, the typed literal header, the index.
ScriptResult UseLocal(bool array) {
  IntrprtState& s = Intrp();
  uint32_t own = s.ip;  // the word's first code word
  OwnReturn guard;
  if (s.compileState != 3) return Fail(kScrErrSyntax);
  int32_t c = array ? 16 : 15;
  if (!IntrprtSyntaxAllows(s.previousClass, c)) return Fail(kScrErrSyntax);
  s.previousClass = c;
  const uint32_t* header = IntrprtCodePtr(own + 2);
  const uint32_t* index = IntrprtCodePtr(own + 3);
  if (!header || !index) return Fail(kScrErrBadKind);
  int32_t type = static_cast<int32_t>((*header >> 16) & 0xFF);
  // Header and index are copied into the function's code, so the scratch word is needed only
  // during compilation and can go when the function ends.
  IntrprtCompileWord(L(array ? kLangArray : kLangLocal));
  IntrprtCompileWord(*header);
  IntrprtCompileWord(*index);
  IntrprtTypePush(type);
  if (Pending()) return {};
  // A local array yields its address; an "&" before it is for the index closer.
  if (!array) {
    // The compiled word gives the cell's address, so after "&" no fetch is needed and the "&" is
    // dropped.
    if (TopEntry() == L(kLangAddress))
      --s.retDepth;
    else
      IntrprtReducePush(L(kLangDRef));
  }
  return {};
}

}  // namespace

ScriptResult DeclDoLocal(ScriptCall&) { return UseLocal(false); }
ScriptResult DeclDoLArray(ScriptCall&) { return UseLocal(true); }

// ---- Run time ------------------------------------------------------------------------

namespace {

// Continues after an operand (p + 2) or jumps by it; the loop adds one.
void Continue(uint32_t p, int32_t step) {
  // A position holds the space number in its top byte and the word offset in the low 24 bits. The
  // sum is made in 64 bits and checked, so a large step cannot spill into the space number. On
  // failure the old position goes back on the stack.
  int64_t off = static_cast<int64_t>(p & 0xFFFFFFu) + 2 + step;
  if (off < 0 || off > 0xFFFFFF) {
    IntrprtRetPush(p);
    IntrprtError(kScrErrBadKind);
    return;
  }
  IntrprtRetPush((p & 0xFF000000u) | static_cast<uint32_t>(off));
}

}  // namespace

ScriptResult RunConst(ScriptCall&) {
  const uint32_t* data = IntrprtCodePtr(Intrp().ip + 2);
  const uint32_t* next = IntrprtCodePtr(Intrp().ip + 3);
  if (!data || !next) return Fail(kScrErrBadKind);
  double v;
  // Both words are looked up on their own, so each is checked, and memcpy joins them because code
  // words need not be aligned for a double.
  uint32_t w[2] = {*data, *next};
  std::memcpy(&v, w, 8);
  return ScriptReal(v);
}

ScriptResult RunPtr(ScriptCall&) {
  uint32_t ip = Intrp().ip;
  return ScriptLong(static_cast<int32_t>(IntrprtSpaceDataAddress(static_cast<int32_t>(ip >> 24),
                                                                 static_cast<int32_t>((ip & 0xFFFFFF) + 2))));
}

ScriptResult RunDoSpace(ScriptCall&) {
  const uint32_t* index = IntrprtCodePtr(Intrp().ip + 3);
  if (!index || *index > static_cast<uint32_t>(kLastSpace)) return Fail(kScrErrBadKind);
  IntrprtSpaceSelect(static_cast<int32_t>(*index));
  return {};
}

ScriptResult RunLocal(ScriptCall&) {
  IntrprtState& s = Intrp();
  if (s.retDepth <= 0) return Fail(kScrErrStackEmpty);
  uint32_t p = s.rets[s.retDepth];
  const uint32_t* operands = CodeAfter(p, 2);
  if (!operands) return Fail(kScrErrBadKind);
  if (s.frameDepth <= 0) return Fail(kScrErrStackEmpty);
  s.rets[s.retDepth] = p + 2;
  // Cells count from 1, and a frame is the depth just below the first parameter: frame 3 and index
  // 2 name cell 5.
  int64_t cell = static_cast<int64_t>(s.frames[s.frameDepth]) + static_cast<int32_t>(operands[1]);
  if (cell < 1 || cell > s.capacity) return Fail(kScrErrTypeMismatch);
  PushLongTyped(static_cast<int32_t>(IntrprtCellAddress(static_cast<int32_t>(cell))),
                static_cast<int32_t>((operands[0] >> 16) & 0xFF));
  return {};
}

ScriptResult RunSetFrame(ScriptCall&) {
  IntrprtState& s = Intrp();
  uint32_t p, n;
  if (!IntrprtReadOperand(p, n)) return {};
  IntrprtRetPush(p + 2);
  // The operand is raw code: compared unsigned, so no operand wraps the depth.
  if (s.valueDepth < 0 || n > static_cast<uint32_t>(s.valueDepth)) return Fail(kScrErrTypeEmpty);
  // With 5 values on the stack and 2 parameters the frame is 3, so the parameters are cells 4 and
  // 5, matching their indexes 1 and 2.
  IntrprtFramePush(s.valueDepth - static_cast<int32_t>(n));
  return {};
}

ScriptResult RunMakeSpace(ScriptCall&) {
  IntrprtState& s = Intrp();
  uint32_t p, n;
  if (!IntrprtReadOperand(p, n)) return {};
  IntrprtRetPush(p + 2);
  // Added in 64 bits, so a large raw operand cannot wrap around and pass the check.
  if (static_cast<int64_t>(s.valueDepth) + n > s.capacity) return Fail(kScrErrTypeFull);
  // Reserved cells start at zero: a local never shows what a cell held before.
  for (uint32_t i = 1; i <= n; ++i) s.values[s.valueDepth + static_cast<int32_t>(i)] = 0;
  s.valueDepth += static_cast<int32_t>(n);
  return {};
}

ScriptResult RunSetRest(ScriptCall&) {
  IntrprtState& s = Intrp();
  int32_t depth = IntrprtFramePop();
  if (Pending()) return {};
  if (depth < 0 || depth > s.capacity) return Fail(kScrErrStackEmpty);
  // Cutting back to the frame drops parameters, locals and whatever was left above them in one
  // step.
  s.valueDepth = depth;
  return {};
}

ScriptResult RunPushNull(ScriptCall&) {
  uint32_t p, t;
  if (!IntrprtReadOperand(p, t)) return {};
  IntrprtRetPush(p + 2);
  IntrprtPush(0, static_cast<int32_t>(t));
  return {};
}

ScriptResult RunCharCon(ScriptCall&) {
  uint32_t p = IntrprtRetPop();
  if (Pending()) return {};
  const uint32_t* desc = IntrprtCodePtr(p + 1);
  if (!desc || (*desc >> 24) != 0xFE) {
    IntrprtRetPush(p);
    return Fail(kScrErrBadKind);
  }
  // Has to match the size CompileText wrote. Eight bytes make 2 words: with p at 10 the text lies
  // at 12 and 13, the position becomes 13, and the loop's own step goes on at 14.
  uint32_t words = ((*desc & 0xFFFF) * static_cast<uint32_t>(IntrprtTypeSize((*desc >> 16) & 0xFF))) / 4;
  if (words < 2) words = 2;
  IntrprtRetPush(p + 1 + words);
  IntrprtPushLong(static_cast<int32_t>(IntrprtSpaceDataAddress(static_cast<int32_t>(p >> 24),
                                                               static_cast<int32_t>((p & 0xFFFFFF) + 2))),
                  kTypeCharPtr);
  return {};
}

ScriptResult RunBranchNE(ScriptCall&) {
  IntrprtState& s = Intrp();
  int32_t type = PeekType(1);
  if (s.valueDepth <= 0) return Fail(kScrErrTypeEmpty);
  uint64_t raw = s.values[s.valueDepth--];
  int32_t v = 0;
  if (type == kTypeChar)
    v = CellChar(raw);
  else if (type == kTypeLong)
    v = CellLong(raw);
  else if (type == kTypeReal)
    v = RealToLong(CellReal(raw));
  uint32_t p, operand;
  if (!IntrprtReadOperand(p, operand)) return {};
  // The flag records that the condition was 0, and a BranchElse at the landing place reads it.
  s.elseFlag = false;
  if (v == 0) {
    s.elseFlag = true;
    Continue(p, static_cast<int32_t>(operand));
  } else {
    Continue(p, 0);
  }
  return {};
}

ScriptResult RunBranchAll(ScriptCall&) {
  uint32_t p, operand;
  if (!IntrprtReadOperand(p, operand)) return {};
  Continue(p, static_cast<int32_t>(operand));
  return {};
}

ScriptResult RunBranchElse(ScriptCall&) {
  IntrprtState& s = Intrp();
  uint32_t p, operand;
  if (!IntrprtReadOperand(p, operand)) return {};
  // A set flag means the if block was skipped, so the else block is entered; otherwise it is
  // jumped over. The flag is cleared after this use, so it decides one else only.
  Continue(p, s.elseFlag ? 0 : static_cast<int32_t>(operand));
  s.elseFlag = false;
  return {};
}

ScriptResult RunClearElse(ScriptCall&) {
  Intrp().elseFlag = false;
  return {};
}

ScriptResult RunReturn(ScriptCall&) {
  IntrprtState& s = Intrp();
  int32_t type = PeekType(1);
  if (s.valueDepth <= 0) return Fail(kScrErrTypeEmpty);
  // The value is copied out first, because the push below writes over the frame's cells. With a
  // frame of 3 the result becomes cell 4, however deep the stack was.
  uint64_t raw = s.values[s.valueDepth];
  int32_t base = IntrprtFramePop();
  if (Pending()) return {};
  if (base < 0 || base > s.capacity) return Fail(kScrErrStackEmpty);
  // The end word's position replaces the current one, so the rest of the body is not run. Its
  // SetRest must be passed over, since the frame has already been popped here.
  IntrprtRetPop();
  IntrprtRetPush(kRetEndWord);
  s.valueDepth = base;
  IntrprtPush(raw, type);
  return {};
}
