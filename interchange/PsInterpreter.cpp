/*
 * Splits an EPS file into PostScript tokens and keeps the operand and dictionary stacks they work
 * on. NextPsToken reads through PsGetChar into a shared token buffer and builds objects from it;
 * outside braces, a name found on the dictionary stack comes back as its value, such as an
 * operator from RegisterPsOperator. All state is in two globals, so one file is read at a time.
 * InitPsInterpreter must run before operators are registered, and BeginPsScanner before tokens are
 * read. EPS errors are recorded here, while memory errors go to the common error records, which
 * the scan loops check as they append.
 */
#include "interchange/PsInterpreter.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "interchange/ReaderFile.h"
#include "platform/korvath/Errors.h"

namespace {

struct PsInterpState {
  // The back of each vector is the top of its stack, and each entry carries one PsRetain that is
  // given back when it leaves.
  std::vector<PsObject*> operands;
  std::vector<PsDict*> dicts;
  bool running = false;
  int32_t error = 0;
  std::string report;
  bool endFlag = false;
};
PsInterpState gPsInterp;

struct PsScanState {
  FILE* file = nullptr;
  std::vector<char> token;  // the text, with a terminating zero after it
  int32_t length = 0;
  int32_t depth = 0;
  int32_t line = 1;
  int64_t characters = 0;
};
PsScanState gPsScan;

constexpr int kPsEndOfFile = -1;

// The next character of the input, or kPsEndOfFile. A file that runs past the
// character bound is stopped as a memory failure.
int PsGetChar() {
  if (gPsScan.file == nullptr) return kPsEndOfFile;
  if (++gPsScan.characters > kPsCharacterLimit) {
    if (ErrGet(kErrMemory) == 0) {
      const ErrRecord r{kSevError, kMemErrLowMemory, kMemErrLowMemory, 0, nullptr, 0};
      ErrSet(kErrMemory, &r);
    }
    return kPsEndOfFile;
  }
  char c = 0;
  if (ReaderFileGetChar(gPsScan.file, &c) == 0) return kPsEndOfFile;
  // Without the unsigned cast a byte 0xFF would equal kPsEndOfFile and end the input early, and
  // other bytes above 0x7F would reach the ctype calls as negative values.
  return static_cast<unsigned char>(c);
}

void PsPutBack(int c) {
  if (c == kPsEndOfFile || gPsScan.file == nullptr) return;
  // The file position itself steps back, as there is no push-back buffer. The line count is not
  // undone, so a character has to be put back before PsCountLine sees it.
  ReaderFileSeek(gPsScan.file, -1, SEEK_CUR);
  --gPsScan.characters;
}

void PsCountLine(int c) {
  // A CR LF pair counts once, because the line feed adds nothing.
  if (c == '\r') ++gPsScan.line;
}

bool PsIsSpace(int c) { return c != kPsEndOfFile && std::isspace(c) != 0; }

void EmptyPsToken() {
  gPsScan.length = 0;
  if (!gPsScan.token.empty()) gPsScan.token[0] = '\0';
}

// Appends a character; a token that would pass its bound fails as memory does: the
// character is dropped and a class-1 error is left pending, which stops the reader.
void AppendTokenChar(int c) {
  // One place stays free for the terminating zero, so the first 1024 places take 1023 characters.
  // Growing can move the buffer, so a pointer from PsTokenText must not be kept across the next
  // scan.
  if (gPsScan.length + 1 >= static_cast<int32_t>(gPsScan.token.size())) {
    const int32_t grown = static_cast<int32_t>(gPsScan.token.size()) + 25;
    if (grown > kPsTokenLimit) {
      if (ErrGet(kErrMemory) == 0) {
        const ErrRecord r{kSevFatal, kMemErrOutOfMemory, kMemErrOutOfMemory, 0, nullptr, 0};
        ErrSet(kErrMemory, &r);
      }
      return;
    }
    gPsScan.token.resize(static_cast<size_t>(grown), '\0');
  }
  gPsScan.token[static_cast<size_t>(gPsScan.length++)] = static_cast<char>(c);
  gPsScan.token[static_cast<size_t>(gPsScan.length)] = '\0';
}

// Characters up to white space or a delimiter (put back); a carriage return that
// ends the run counts a line.
void ScanPsWord() {
  for (;;) {
    const int c = PsGetChar();
    if (c == kPsEndOfFile) return;
    if (PsIsSpace(c)) {
      PsCountLine(c);
      return;
    }
    if (IsPsDelimiter(c)) {
      PsPutBack(c);
      return;
    }
    AppendTokenChar(c);
    if (ErrGet(kErrMemory) != 0) return;
  }
}

bool PsIsOctal(int c) { return c >= '0' && c <= '7'; }

int PsHexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

PsObject* ScanPsString() {
  for (;;) {
    int c = PsGetChar();
    if (c == kPsEndOfFile || c == ')') break;
    if (c == '\\') {
      c = PsGetChar();
      if (c == kPsEndOfFile) break;
      switch (c) {
        case '(': case ')': case '\\': AppendTokenChar(c); break;
        case 'b': AppendTokenChar('\b'); break;
        case 'f': AppendTokenChar('\f'); break;
        case 'n': AppendTokenChar('\n'); break;
        case 'r': AppendTokenChar('\r'); break;
        case 't': AppendTokenChar('\t'); break;
        default:
          if (PsIsOctal(c)) {
            int value = c - '0';
            // At most three octal digits belong to the escape: \101 gives 1*64 + 0*8 + 1 = 65, and
            // in \0053 the 3 is ordinary text. Larger values keep their low eight bits, so \777
            // gives 255.
            for (int i = 1; i < 3; ++i) {
              const int d = PsGetChar();
              if (!PsIsOctal(d)) {
                PsPutBack(d);
                break;
              }
              value = value * 8 + (d - '0');
            }
            AppendTokenChar(value & 0xFF);
          }
          break;
      }
    } else {
      AppendTokenChar(c);
    }
    if (ErrGet(kErrMemory) != 0) return nullptr;
  }
  // The length goes along because an escape such as \000 can put a zero byte inside the string.
  return NewPsString(gPsScan.token.data(), gPsScan.length);
}

PsObject* ScanPsHexString() {
  int high = -1;
  for (;;) {
    const int c = PsGetChar();
    if (c == kPsEndOfFile || c == '>') break;
    PsCountLine(c);
    const int v = PsHexValue(c);
    // White space and other characters that are not hex digits are skipped, so <4 1> gives the
    // byte 4*16 + 1 = 65.
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      AppendTokenChar(high * 16 + v);
      high = -1;
      if (ErrGet(kErrMemory) != 0) return nullptr;
    }
  }
  return NewPsString(gPsScan.token.data(), gPsScan.length);
}

PsObject* ScanPsNumber() {
  int32_t kind = kPsKindInt;
  bool bad = false;
  for (;;) {
    const int c = PsGetChar();
    if (c == kPsEndOfFile) break;
    if (PsIsSpace(c)) {
      PsCountLine(c);
      break;
    }
    if (IsPsDelimiter(c)) {
      PsPutBack(c);
      break;
    }
    if (c == '#') {
      if (kind == kPsKindReal) bad = true;
      // Kind 0 marks a number with a base, such as 16#FF. A point and a # in one token are
      // malformed in either order, but reading goes on to the token's end so that its rest is not
      // taken for a new token.
      kind = 0;
    } else if (c == '.') {
      if (kind == 0) bad = true;
      else kind = kPsKindReal;
    }
    AppendTokenChar(c);
    if (ErrGet(kErrMemory) != 0) return nullptr;
  }
  if (bad) {
    EpsError(kEpsErrNumber, "Malformed number");
    return nullptr;
  }
  return MakePsNumber(gPsScan.token.data(), kind);
}

int32_t ClampPsInt(long long v) { return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// ---- Errors ----

void EpsError(int32_t code, const std::string& detail) {
  // The latest error replaces an earlier one. ClearEpsError resets only the code, so the report
  // text remains readable afterwards.
  gPsInterp.error = code;
  gPsInterp.report = "EPS Error: " + std::to_string(code) + "\n";
  if (gPsScan.line >= 1) gPsInterp.report += "Line: " + std::to_string(gPsScan.line) + "\n";
  gPsInterp.report += detail;
}
int32_t EpsErrorCodeNow() { return gPsInterp.error; }
void ClearEpsError() { gPsInterp.error = 0; }
const std::string& EpsErrorReport() { return gPsInterp.report; }
bool PsEndFlag() { return gPsInterp.endFlag; }
void SetPsEndFlag(bool on) { gPsInterp.endFlag = on; }

// ---- Interpreter ----

void InitPsInterpreter() {
  // Emptying the stacks first allows a second call without a leak. The error code, report and end
  // flag survive it; ClearEpsError and SetPsEndFlag reset the code and the flag.
  ExitPsInterpreter();
  gPsInterp.operands.reserve(256);
  auto* system = new (std::nothrow) PsDict();
  if (system == nullptr) {
    ErrSet(kErrMemory, nullptr);
    return;
  }
  system->PsInitialize();
  gPsInterp.running = true;
  // The first dictionary pushed stays at the front, where SystemPsDict finds it.
  PushPsDict(system);
}

void ExitPsInterpreter() {
  // Entries left on the stack (a procedure the file never closed) go with it.
  ClearPsOperands();
  gPsInterp.operands.shrink_to_fit();
  while (!gPsInterp.dicts.empty()) {
    PsDict* d = gPsInterp.dicts.back();
    gPsInterp.dicts.pop_back();
    d->PsRelease();
    d->Delete();
  }
  gPsInterp.running = false;
}

void PushPsDict(PsDict* dict) {
  if (dict == nullptr) return;
  if (static_cast<int32_t>(gPsInterp.dicts.size()) >= kPsDictStackLimit) {
    EpsError(kEpsErrStore, "Dictionary stack full");
    return;
  }
  dict->PsRetain();
  gPsInterp.dicts.push_back(dict);
}

PsDict* CurrentPsDict() { return gPsInterp.dicts.empty() ? nullptr : gPsInterp.dicts.back(); }
PsDict* SystemPsDict() { return gPsInterp.dicts.empty() ? nullptr : gPsInterp.dicts.front(); }

void PushPsOperand(PsObject* object) {
  if (object == nullptr) return;
  // A full stack takes no reference, so the refused object is still the caller's to delete.
  if (static_cast<int32_t>(gPsInterp.operands.size()) >= kPsOperandLimit) {
    EpsError(kEpsErrStore, "Operand stack full");
    return;
  }
  object->PsRetain();
  gPsInterp.operands.push_back(object);
}

PsObject* PopPsOperand() {
  if (gPsInterp.operands.empty()) {
    EpsError(kEpsErrEmptyStack, "Stack underflow");
    return nullptr;
  }
  // The stack's reference is given back but the object is not deleted: the caller now has to push
  // it again or call Delete.
  PsObject* o = gPsInterp.operands.back();
  gPsInterp.operands.pop_back();
  o->PsRelease();
  return o;
}

PsObject* PopPsTyped(int32_t kind) {
  PsObject* o = PopPsOperand();
  if (o == nullptr) return nullptr;
  if (o->kind != kind) {
    // An operand of the wrong kind is consumed, not put back, so the stack is one shorter even on
    // failure.
    EpsError(kEpsErrKind, "Wrong operand kind");
    o->Delete();
    return nullptr;
  }
  return o;
}

PsObject* PopPsNumber() {
  PsObject* o = PopPsOperand();
  if (o == nullptr) return nullptr;
  if (o->kind != kPsKindInt && o->kind != kPsKindReal) {
    EpsError(kEpsErrKind, "Number expected");
    o->Delete();
    return nullptr;
  }
  return o;
}

bool PopPsInt(int32_t* out) {
  PsObject* o = PopPsNumber();
  if (o == nullptr) return false;
  // The output is written only on success. Reals lose their fraction, 2.9 giving 2 and -2.9 giving
  // -2, and a NaN gives 0.
  if (o->kind == kPsKindInt) {
    *out = static_cast<PsInt*>(o)->value;
  } else {
    const double v = static_cast<PsReal*>(o)->value;
    // Truncated toward zero; what no integer holds is held at the ends.
    *out = v != v ? 0 : v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v);
  }
  o->Delete();
  return true;
}

bool PopPsReal(double* out) {
  PsObject* o = PopPsNumber();
  if (o == nullptr) return false;
  *out = o->kind == kPsKindInt ? static_cast<double>(static_cast<PsInt*>(o)->value) : static_cast<PsReal*>(o)->value;
  o->Delete();
  return true;
}

void ClearPsOperands() {
  while (!gPsInterp.operands.empty()) {
    PsObject* o = gPsInterp.operands.back();
    gPsInterp.operands.pop_back();
    o->PsRelease();
    o->Delete();
  }
}

int32_t PsOperandCount() { return static_cast<int32_t>(gPsInterp.operands.size()); }

PsObject* PsOperandAt(int32_t index) {
  // Index 0 is the bottom of the stack. The object stays on the stack and gains no reference, so
  // the pointer is only borrowed.
  if (index < 0 || index >= PsOperandCount()) return nullptr;
  return gPsInterp.operands[static_cast<size_t>(index)];
}

PsObject* LookupPsText(const char* text) {
  // The search runs from the newest dictionary down to the system one, so a later definition hides
  // an operator of the same name. The value found still belongs to its dictionary.
  for (auto it = gPsInterp.dicts.rbegin(); it != gPsInterp.dicts.rend(); ++it) {
    const int32_t i = (*it)->FindText(text);
    if (i >= 0) return (*it)->ValueAt(i);
  }
  return nullptr;
}

PsObject* LookupPsValue(const PsObject* key) {
  for (auto it = gPsInterp.dicts.rbegin(); it != gPsInterp.dicts.rend(); ++it) {
    const int32_t i = (*it)->FindKey(key);
    if (i >= 0) return (*it)->ValueAt(i);
  }
  return nullptr;
}

void RegisterPsOperator(const char* name, PsRoutine routine) {
  PsDict* system = SystemPsDict();
  // Before InitPsInterpreter there is no system dictionary, and the registration is dropped
  // without an error.
  if (system == nullptr) return;
  PsName* key = MakePsName(name);
  auto* op = new (std::nothrow) PsOperator();
  if (key == nullptr || op == nullptr) {
    if (key != nullptr) key->Delete();
    delete op;
    ErrSet(kErrMemory, nullptr);
    return;
  }
  op->PsInitialize(name, routine);
  system->PutEntry(key, op);
  // Both local objects are let go here, so the entry must hold references of its own by the time
  // PutEntry returns.
  key->Delete();
  op->Delete();
}

int32_t CountToMark() {
  const auto n = static_cast<int32_t>(gPsInterp.operands.size());
  // With mark, 3, 4 on the stack the answer is 2; a mark on top gives 0, which is why a missing
  // mark needs -1.
  for (int32_t i = n - 1; i >= 0; --i)
    if (gPsInterp.operands[static_cast<size_t>(i)]->kind == kPsKindMark) return n - 1 - i;
  return -1;
}

void PsBreak() {
  if (PsObject* o = PopPsOperand()) o->Delete();
}

// ---- Scanner ----

bool BeginPsScanner(FILE* file) {
  // Line, depth and character count start afresh. The file stays the caller's: EndPsScanner
  // forgets it without closing it.
  gPsScan = PsScanState{};
  gPsScan.file = file;
  gPsScan.token.assign(1024, '\0');
  return true;
}

void EndPsScanner() { gPsScan = PsScanState{}; }

bool IsPsDelimiter(int c) {
  return c == '%' || c == '(' || c == '/' || c == '[' || c == ']' || c == '{' || c == '}';
}

bool TokenStartsWith(const char* text) {
  const size_t n = std::strlen(text);
  return static_cast<size_t>(gPsScan.length) >= n && std::memcmp(gPsScan.token.data(), text, n) == 0;
}

const char* PsTokenText() { return gPsScan.token.empty() ? "" : gPsScan.token.data(); }
int32_t PsBraceDepth() { return gPsScan.depth; }
int32_t PsLine() { return gPsScan.line; }

PsObject* MakePsNameToken(const char* text, int32_t noLookUp) {
  // The result is either an object a dictionary already holds, of whatever kind was stored, or a
  // new name, so callers can't assume a PsName after a lookup.
  if (noLookUp == 0)
    if (PsObject* value = LookupPsText(text)) return value;
  return MakePsName(text);
}

PsObject* MakePsNumber(const char* text, int32_t kind) {
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    const bool plain = std::isdigit(c) != 0 || c == '-' || c == '+' || c == '.';
    if (!plain && !(kind == 0 && (std::isalpha(c) != 0 || c == '#'))) return nullptr;
  }
  if (kind == kPsKindReal) {
    const double v = std::strtod(text, nullptr);
    // Digits beyond any double's range are no number a drawing can use.
    if (!std::isfinite(v)) return nullptr;
    return MakePsReal(v);
  }
  const char* hash = kind == 0 ? std::strchr(text, '#') : nullptr;
  // Decimal integers too large for 32 bits are held at the ends: 99999999999 becomes 2147483647.
  if (hash == nullptr) return MakePsInt(ClampPsInt(std::strtoll(text, nullptr, 10)));
  char front[7] = {};
  std::memcpy(front, text, static_cast<size_t>(std::min<ptrdiff_t>(hash - text, 6)));
  const auto base = static_cast<uint32_t>(std::strtoul(front, nullptr, 10));
  // Digits are added from the right: 16#FF is 15*1 + 15*16 = 255. The unsigned sum wraps instead
  // of being held, so 16#FFFFFFFF becomes -1.
  uint32_t value = 0;
  uint32_t place = 1;
  for (const char* p = text + std::strlen(text) - 1; p > hash; --p) {
    const auto c = static_cast<unsigned char>(*p);
    uint32_t digit = 0;
    if (std::isdigit(c) != 0) digit = c - '0';
    else if (std::isalpha(c) != 0) digit = static_cast<uint32_t>(std::tolower(c) - 'a' + 10);
    else continue;  // a sign among the digits counts nothing
    value += digit * place;
    place *= base;
  }
  return MakePsInt(static_cast<int32_t>(value));
}

// Null stands for the end of the input, for a pending memory error and for a number that was
// refused, so it does not by itself mean the file is finished.
PsObject* NextPsToken() {
  EmptyPsToken();
  if (gPsScan.file == nullptr) return nullptr;
  int c = PsGetChar();
  while (PsIsSpace(c)) {
    PsCountLine(c);
    c = PsGetChar();
  }
  if (c == kPsEndOfFile) return nullptr;
  if (std::isdigit(c) != 0 || c == '-' || c == '+' || c == '.') {
    PsPutBack(c);
    return ScanPsNumber();
  }
  switch (c) {
    // The first percent sign is not stored, so %%EOF leaves %EOF as the token text, and
    // TokenStartsWith has to be given text without it.
    case '%': {
      for (;;) {
        const int d = PsGetChar();
        if (d == kPsEndOfFile) break;
        if (d == '\r' || d == '\n') {
          PsCountLine(d);
          break;
        }
        AppendTokenChar(d);
        if (ErrGet(kErrMemory) != 0) return nullptr;
      }
      return NewPsComment();
    }
    case '(':
      return ScanPsString();
    case '<':
      return ScanPsHexString();
    case '/': {
      const int d = PsGetChar();
      const bool immediate = d == '/';
      if (!immediate) PsPutBack(d);
      ScanPsWord();
      if (ErrGet(kErrMemory) != 0) return nullptr;
      if (immediate) return MakePsNameToken(gPsScan.token.data(), 0);
      // Lookup is switched off whatever the depth: a value found in a dictionary could be of
      // another kind, and the cast below needs a PsName.
      PsObject* o = MakePsNameToken(gPsScan.token.data(), 1);
      if (o != nullptr) static_cast<PsName*>(o)->literal = 1;
      return o;
    }
    case '[':
      return MakePsNameToken("[", gPsScan.depth);
    case ']':
      return MakePsNameToken("]", gPsScan.depth);
    // The depth before the brace decides the lookup, while a closing brace uses the depth after
    // it. In { a { b } } the outer pair is therefore looked up at depth 0 and can run, and
    // everything between comes back as plain names for the procedure's body.
    case '{': {
      PsObject* o = MakePsNameToken("{", gPsScan.depth);
      ++gPsScan.depth;
      return o;
    }
    case '}':
      // A closing brace without its opening one leaves the depth at 0, so the
      // operators after it still run.
      if (gPsScan.depth > 0) --gPsScan.depth;
      return MakePsNameToken("}", gPsScan.depth);
    default:
      // The character goes back so that ScanPsWord reads the whole word. It is not a delimiter,
      // since each of those has a case above; a new delimiter without one would be put back again
      // and again, giving empty names without end.
      PsPutBack(c);
      ScanPsWord();
      if (ErrGet(kErrMemory) != 0) return nullptr;
      return MakePsNameToken(gPsScan.token.data(), gPsScan.depth);
  }
}
