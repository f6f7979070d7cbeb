/*
 * Turns an EPS or Illustrator file into driver calls by running its body on a small operand stack.
 * ReadEpsFile judges the file's variant, skips the prolog and hands each token to the interpreter,
 * which finds the routine registered for it in kEpsOperators. Those routines pop their operands
 * top first and either feed the path buffer, change the shared text state or drop the values. The
 * interpreter has to be started before the operators are registered, and each way out of
 * ReadEpsFile goes through its finish step.
 */
#include "interchange/EpsReader.h"

#include <cstring>
#include <new>
#include <string>

#include "core/DriverTable.h"
#include "interchange/PsInterpreter.h"
#include "interchange/PsObjects.h"
#include "interchange/PsPathBuilder.h"
#include "interchange/ReaderFile.h"
#include "platform/korvath/Errors.h"

namespace {

// 0 only stands for "not judged yet" while ReadEpsFile looks at the creator line. EpsShow depends
// on the value 2, where a shown string has an extra integer under it.
int32_t gEpsVariant = 1;
EpsTextState gEpsText;
PsName* gEpsMark = nullptr;

// Errors of these three classes end the reading. An error of a single operator does not: the token
// loop clears it before asking here.
bool EpsStopPending() {
  return ErrGet(kErrMemory) != 0 || ErrGet(kErrModel) != 0 || ErrGet(kErrTranslator) != 0;
}

// Pops n operands and deletes them, stopping when the stack runs empty.
void EpsPopN(int n) {
  for (int i = 0; i < n; ++i) {
    PsObject* o = PopPsOperand();
    if (o == nullptr) return;
    o->Delete();
  }
}

void EpsPop1() { EpsPopN(1); }
void EpsPop2() { EpsPopN(2); }
void EpsPop3() { EpsPopN(3); }
void EpsPop4() { EpsPopN(4); }
void EpsPop6() { EpsPopN(6); }
void EpsPop11() { EpsPopN(11); }
void EpsNothing() {}
void EpsIgnoreNumber() {
  double v;
  PopPsReal(&v);
}
void EpsIgnoreInt() {
  int32_t v;
  PopPsInt(&v);
}
void EpsIgnoreSixNumbers() {
  for (int i = 0; i < 6; ++i) {
    double v;
    if (!PopPsReal(&v)) return;
  }
}
// The phase lies on top of the dash array, so it has to come off first.
void EpsDash() {
  double phase;
  if (!PopPsReal(&phase)) return;
  if (PsObject* a = PopPsTyped(kPsKindArray)) a->Delete();
}

// Takes a name operand as the font name, dropping a leading underscore.
void EpsPopFontName() {
  PsObject* o = PopPsTyped(kPsKindName);
  if (o == nullptr) return;
  const char* text = static_cast<PsName*>(o)->Text();
  if (text[0] == '_') ++text;
  // Copied before the Delete, since `text` points into the name object. A name longer than 255
  // characters is cut to fit the buffer.
  std::snprintf(gEpsText.fontName, sizeof gEpsText.fontName, "%s", text);
  o->Delete();
}

// Operands from the top: an integer, two numbers, the size, the font name. In "/_Helvetica 12 14 0
// 0 z" the 0, 0 and 14 are dropped, 12 becomes the size and Helvetica the font.
void EpsFontZ() {
  int32_t ignoredInt;
  double ignored, size;
  if (!PopPsInt(&ignoredInt) || !PopPsReal(&ignored) || !PopPsReal(&ignored) || !PopPsReal(&size)) return;
  gEpsText.size = size;
  EpsPopFontName();
}

void EpsFontTf() {
  double size;
  if (!PopPsReal(&size)) return;
  gEpsText.size = size;
  EpsPopFontName();
}

void EpsSetIdentityText() {
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(gEpsText.matrix, identity, sizeof identity);
}

// Pops ty, tx, d, c, b, a (top first) into the text matrix.
void EpsPopTextMatrix() {
  // The matrix is 3 by 3, row by row, with the translation in slots 6 and 7. For "1 0 0 1 72 700
  // Tm" the first pop puts 700 in slot 7, the next 72 in slot 6, and the last one the leading 1 in
  // slot 0. The callers set the identity first, so slots not reached keep its values.
  static const int kSlots[6] = {7, 6, 4, 3, 1, 0};
  for (int slot : kSlots) {
    double v;
    if (!PopPsReal(&v)) return;
    gEpsText.matrix[slot] = v;
  }
}

// The matrix comes as one array, read from its first element on, so the slots run the other way
// round than in EpsPopTextMatrix. An element that is absent or no number counts as 0, not as the
// identity's value.
void EpsTextArray() {
  PsObject* o = PopPsTyped(kPsKindArray);
  if (o == nullptr) return;
  auto* a = static_cast<PsArray*>(o);
  static const int kSlots[6] = {0, 1, 3, 4, 6, 7};
  EpsSetIdentityText();
  for (int i = 0; i < 6; ++i) {
    const PsObject* e = i < a->length ? a->store->elements[static_cast<size_t>(i)] : nullptr;
    double v = 0.0;
    if (e != nullptr && e->kind == kPsKindInt) v = static_cast<const PsInt*>(e)->value;
    else if (e != nullptr && e->kind == kPsKindReal) v = static_cast<const PsReal*>(e)->value;
    gEpsText.matrix[kSlots[i]] = v;
  }
  o->Delete();
}

// Like Tm, but with one more number on top of the six, which must go before the matrix is popped.
void EpsTextTp() {
  double ignored;
  if (!PopPsReal(&ignored)) return;
  EpsSetIdentityText();
  EpsPopTextMatrix();
}

void EpsTextTm() {
  EpsSetIdentityText();
  EpsPopTextMatrix();
}

void EpsTextTd() {
  double dy, dx;
  if (!PopPsReal(&dy) || !PopPsReal(&dx)) return;
  gEpsText.matrix[6] += dx;
  gEpsText.matrix[7] += dy;
}

// Without a positive leading a line is 1.4 times the text size: size 10 moves the text down by 14.
void EpsTextNextLine() {
  gEpsText.matrix[7] -= gEpsText.leading > 0.0 ? gEpsText.leading : 1.4 * gEpsText.size;
}

void EpsTextLeading() {
  double ignored, leading;
  if (!PopPsReal(&ignored) || !PopPsReal(&leading)) return;
  gEpsText.leading = leading;
}

void EpsTextKern() {
  double ignored;
  if (!PopPsReal(&ignored)) return;
  EpsPopN(1);
}

void EpsShow() {
  PsClosePath();
  PsObject* o = PopPsTyped(kPsKindString);
  if (o == nullptr) return;
  // In this variant an integer lies under the string. It is taken off so that it does not stay
  // behind for the next operator; without it nothing is shown.
  if (gEpsVariant == 2) {
    int32_t ignored;
    if (!PopPsInt(&ignored)) {
      o->Delete();
      return;
    }
  }
  auto* s = static_cast<PsString*>(o);
  const std::string text(s->TextData(), static_cast<size_t>(s->TextBytes()));
  SetCurrentPoint(nullptr);
  ShowText(gEpsText.fontName, gEpsText.size, gEpsText.matrix, text.c_str());
  o->Delete();
}

// Gathers everything above the mark into one array. The top operand is the last element, so
// filling runs downwards: for "[1 2 3]" 3 goes to index 2 first and 1 to index 0 last. Without a
// mark the error makes the token loop empty the stack.
void EpsArrayEnd() {
  const int32_t n = CountToMark();
  if (n < 0) {
    EpsError(kEpsErrEmptyStack, "No mark");
    return;
  }
  auto* a = new (std::nothrow) PsArray();
  if (a == nullptr) {
    ErrSet(kErrMemory, nullptr);
    return;
  }
  a->PsInitialize(n, 0);
  for (int32_t i = n - 1; i >= 0; --i) {
    PsObject* o = PopPsOperand();
    a->PutElement(i, o);
    if (o != nullptr) o->Delete();
  }
  PsBreak();  // the mark
  PushPsOperand(a);
  a->Delete();
}

struct EpsOperatorEntry {
  const char* name;
  PsRoutine routine;
};

// An operator without effect here must still take off exactly its operands, or they would lie
// among those of the next one. Painting operators do nothing, so path shapes come through but
// their fill and stroke do not. Names differ by case.
constexpr EpsOperatorEntry kEpsOperators[] = {
    {"m", PsMoveTo}, {"l", PsLineTo}, {"L", PsLineTo}, {"c", PsCurveTo}, {"C", PsCurveTo},
    {"v", PsCurveFromCurrent}, {"V", PsCurveFromCurrent}, {"y", PsCurveToEnd}, {"Y", PsCurveToEnd},
    {"U", PsNewPath}, {"Q", PsNewPath}, {"*U", PsNewPath},
    {"u", EpsNothing}, {"q", EpsNothing}, {"*u", EpsNothing}, {"N", EpsNothing}, {"n", EpsNothing},
    {"F", EpsNothing}, {"f", EpsNothing}, {"S", EpsNothing}, {"s", EpsNothing}, {"B", EpsNothing},
    {"b", EpsNothing}, {"H", EpsNothing}, {"h", PsClosePath}, {"W", EpsNothing}, {"*W", EpsNothing},
    {"T", EpsNothing}, {"TO", EpsNothing}, {"TP", EpsNothing}, {"Te", EpsNothing}, {"T*-", EpsNothing},
    {"T-", EpsNothing}, {"T+", EpsNothing}, {"annotatepage", EpsNothing},
    {"A", EpsPop1}, {"O", EpsPop1}, {"R", EpsPop1}, {"D", EpsPop1}, {"To", EpsPop1}, {"Tr", EpsPop1},
    {"Tt", EpsPop1}, {"Tw", EpsPop1}, {"Tc", EpsPop1}, {"Ts", EpsPop1}, {"Tz", EpsPop1}, {"TA", EpsPop1},
    {"Tq", EpsPop1}, {"*", EpsPop1}, {"TX", EpsPop1},
    {"TS", EpsPop2}, {"TW", EpsPop3}, {"TC", EpsPop3}, {"Ti", EpsPop3}, {"k", EpsPop4}, {"K", EpsPop4},
    {"x", EpsPop6}, {"X", EpsPop6}, {"p", EpsPop11}, {"P", EpsPop11}, {"break", PsBreak},
    {"w", EpsIgnoreNumber}, {"*w", EpsIgnoreNumber}, {"M", EpsIgnoreNumber}, {"i", EpsIgnoreNumber},
    {"g", EpsIgnoreNumber}, {"G", EpsIgnoreNumber}, {"j", EpsIgnoreInt}, {"J", EpsIgnoreInt}, {"d", EpsDash},
    {"z", EpsFontZ}, {"Tf", EpsFontTf},
    {"a", EpsTextArray}, {"e", EpsTextArray}, {"I", EpsTextArray}, {"o", EpsTextArray}, {"r", EpsTextArray},
    {"Tp", EpsTextTp}, {"Tm", EpsTextTm}, {"Td", EpsTextTd}, {"T*", EpsTextNextLine}, {"Tl", EpsTextLeading},
    {"Ta", EpsIgnoreNumber}, {"Tk", EpsTextKern}, {"TK", EpsTextKern}, {"TR", EpsIgnoreSixNumbers},
    {"t", EpsShow}, {"Tx", EpsShow}, {"Tj", EpsShow}, {"]", EpsArrayEnd},
};

void RegisterEpsOperators() {
  for (const EpsOperatorEntry& e : kEpsOperators) RegisterPsOperator(e.name, e.routine);
  // "[" runs as the mark itself.
  PsDict* system = SystemPsDict();
  PsName* key = MakePsName("[");
  // Two name objects are made because this one has its kind changed to a mark, while the key has
  // to stay a name for the lookup.
  gEpsMark = MakePsName("[");
  if (system == nullptr || key == nullptr || gEpsMark == nullptr) {
    if (key != nullptr) key->Delete();
    return;
  }
  gEpsMark->kind = kPsKindMark;
  system->PutEntry(key, gEpsMark);
  key->Delete();
}

// Joins the bytes lowest first whatever the machine's byte order; the unsigned shifts keep a top
// byte of 128 or more well defined.
int32_t EpsReadLE32(const unsigned char* b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

}  // namespace

int32_t EpsVariant() { return gEpsVariant; }
EpsTextState& EpsText() { return gEpsText; }

int32_t SearchLine(FILE* file, const char* text, int32_t restOfLine, int32_t lineLimit) {
  const auto n = static_cast<int32_t>(std::strlen(text));
  // An empty text counts as found before anything is read.
  if (n == 0) return 1;
  int32_t matched = 0;
  int32_t lines = 0;
  char c = 0;
  while (ReaderFileGetChar(file, &c) != 0) {
    if (c == text[matched]) {
      if (++matched == n) return 1;
      continue;
    }
    matched = 0;
    if (c == '\r') {
      if (restOfLine != 0) return 0;
      // The count is raised before the test: with a limit of 100 the 101st carriage return ends
      // the search. Line feeds are not counted.
      if (lineLimit > 0 && ++lines > lineLimit) return 0;
    }
  }
  return 0;
}

void ReadEpsFile(const char* path) {
  gEpsVariant = 0;
  ClearEpsError();
  SetPsEndFlag(false);
  FILE* file = nullptr;
  InitPsInterpreter();
  // The one clean-up for all exits, also those before the file is open, hence the test. The object
  // pools go last, after the interpreter and the scanner have ended.
  const auto finish = [&file]() {
    if (file != nullptr) ReaderFileClose(file);
    DropPathBuffer();
    ExitPsInterpreter();
    EndPsScanner();
    ReaderBufferFree();
    FreeFontDirectory();
    gEpsMark = nullptr;
    FreePsNamePool();
    FreePsIntPool();
    FreePsRealPool();
  };
  if (ErrGet(kErrMemory) != 0) return finish();
  if (ReaderBufferInit(1024) == 0 || path == nullptr || (file = ReaderFileOpen(path, "rb")) == nullptr) {
    EpsError(kEpsErrOpen, "Cannot open the file");
    return finish();
  }
  unsigned char head[29] = {};
  const size_t got = ReaderFileRead(head, 1, sizeof head, file);
  long start = 0;
  // A binary header begins with these four bytes, followed by the offset of the PostScript part.
  // Bytes 20 00 00 00 (hex) there give start 32; a plain file keeps 0. The mask keeps the offset
  // from being negative.
  if (got >= 8 && head[0] == 0xC5 && head[1] == 0xD0 && head[2] == 0xD3 && head[3] == 0xC6)
    start = static_cast<long>(static_cast<uint32_t>(EpsReadLE32(head + 4)) & 0x7FFFFFFF);
  ReaderFileSeek(file, start, SEEK_SET);
  // Each search goes on where the one before stopped, so the product name, and then "88", must
  // follow on the creator line itself. A failed search has read past that place, which is why the
  // file is rewound before the next try.
  if (SearchLine(file, "%%Creator:", 0, 100) != 0 && SearchLine(file, "Adobe Illustrator", 1, 0) != 0) {
    gEpsVariant = 1;
    if (SearchLine(file, "88", 1, 0) != 0) {
      gEpsVariant = 2;
    } else {
      ReaderFileSeek(file, 0, SEEK_SET);
      if (SearchLine(file, "%%Creator: Adobe Illustrator(TM) 3.0", 0, 100) != 0) gEpsVariant = 3;
    }
  }
  ReaderFileSeek(file, start, SEEK_SET);
  if (gEpsVariant == 0) gEpsVariant = 1;

  BeginPsScanner(file);
  RegisterEpsOperators();
  if (EpsStopPending()) return finish();
  auto* user = new (std::nothrow) PsDict();
  if (user == nullptr) return finish();
  user->PsInitialize();
  PushPsDict(user);
  InitFontDirectory();
  // The directory's font records a reader error that means nothing for the file; left
  // standing it would empty the stack under the body's first token.
  ClearEpsError();
  BeginPathBuffer();
  ResetPathTransforms();
  if (EpsStopPending()) return finish();

  // The body starts behind the setup, else behind the prolog, else at the start of the PostScript
  // part. A search that fails has run to the end of the file, so each fallback seeks back first.
  if (SearchLine(file, "%%EndSetup", 0, 0) == 0) {
    ReaderFileSeek(file, start, SEEK_SET);
    if (SearchLine(file, "%%EndProlog", 0, 0) == 0) ReaderFileSeek(file, start, SEEK_SET);
  }
  // SearchLine read through the buffer: the scanner goes on from the same place.
  for (;;) {
    PsObject* token = NextPsToken();
    if (token == nullptr) {
      // At the regular end the path still buffered is finished; after an error it is left for
      // finish to drop.
      if (!EpsStopPending()) EndPathBuffer();
      break;
    }
    // Holds the token while it runs, as its routine may push, pop or delete objects. Inside braces
    // tokens are only stacked, so procedure bodies are not run.
    token->PsRetain();
    if (PsBraceDepth() > 0) PushPsOperand(token);
    else token->PsExecute();
    token->PsRelease();
    token->Delete();
    // A failed operator costs only the operands on the stack; reading goes on with the next token.
    if (EpsErrorCodeNow() != 0) {
      ClearPsOperands();
      ClearEpsError();
    }
    if (EpsStopPending()) break;
    if (PsEndFlag()) {
      SetPsEndFlag(false);
      EndPathBuffer();
      break;
    }
  }
  finish();
}

// The answer is 0 even after a failure; errors are left in the error handler.
int32_t ReadEpsFileEntry(const char* path) {
  ReadEpsFile(path);
  return 0;
}
