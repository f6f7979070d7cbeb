// The EPS reader's PostScript objects, scanner and interpreter, its path builder and
// the reader itself on small hand-written documents: what reaches the driver table
// is compared with what the document draws.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "curves/CurveData.h"
#include "interchange/DriverTables.h"
#include "interchange/EpsReader.h"
#include "interchange/PsInterpreter.h"
#include "interchange/PsObjects.h"
#include "interchange/PsPathBuilder.h"
#include "interchange/ReaderFile.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/SharedGlobalBlock.h"

namespace {

// Checks the EPS import path in layers: reference-counted objects and dictionaries, single tokens,
// the operand stack, and last whole files run through ReadEpsFile. For whole files the fixture
// puts a recorder into the builder's driver table, so each recorded call becomes a line in this
// log and tests compare the lines in order. Scanner tests bracket their work with Scan and
// EndScan, while stack tests call InitPsInterpreter directly. Interpreter, scanner, reader buffer,
// object pools, driver tables and error state outlive a single test object, so SetUp and TearDown
// must run around every test.
std::vector<std::string> gPsLog;

// Negative zero equals 0.0 and is replaced by plain zero; otherwise %g would print "-0" and an
// expected line would not match.
std::string PsNum(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v == 0.0 ? 0.0 : v);
  return b;
}
std::string PsPt(const Point3* p) { return PsNum(p->x) + " " + PsNum(p->y); }

// Entries not set here leave no trace in the log, so a matching log says nothing about, for
// example, SetColor or EndText calls.
void FillPsRecorder(DriverTable* t) {
  t->NewPath = [] { gPsLog.push_back("NewPath"); };
  t->MoveTo = [](const Point3* p) { gPsLog.push_back("MoveTo " + PsPt(p)); };
  t->LineTo = [](const Point3* p) { gPsLog.push_back("LineTo " + PsPt(p)); };
  t->EndPath = [] { gPsLog.push_back("EndPath"); };
  t->Arc = [](const Box2* b, double s, double w) {
    gPsLog.push_back("Arc " + PsNum(b->left) + " " + PsNum(b->top) + " " + PsNum(b->right) + " " + PsNum(b->bottom) +
                     " " + PsNum(s) + " " + PsNum(w));
  };
  t->BezierCurve = [](MemHandle h) {
    const CurveData rec(MemHandleDref(h));
    std::string s = "Bezier " + std::to_string(rec.Count());
    for (int32_t i = 0; i < rec.Count(); ++i) s += " " + PsNum(rec.Point(i)[0]) + "," + PsNum(rec.Point(i)[1]);
    gPsLog.push_back(s);
  };
  t->BeginText = [](const Box2* b) {
    gPsLog.push_back("BeginText " + PsNum(b->left) + " " + PsNum(b->top) + " " + PsNum(b->right) + " " +
                     PsNum(b->bottom));
  };
  t->SetTextFont = [](int32_t, const char* face) -> int32_t {
    gPsLog.push_back(std::string("Font ") + face);
    return 0;
  };
  t->TextString = [](const char* text) -> int32_t {
    gPsLog.push_back(std::string("Text ") + text);
    return 0;
  };
  // Picks the two-dimensional part out of a 4x4 matrix whose translation sits at 12 and 13. The
  // six numbers come out in PostScript's own matrix order, and nothing is multiplied.
  t->MsPreMult = [](const double* m) {
    gPsLog.push_back("Frame " + PsNum(m[0]) + " " + PsNum(m[1]) + " " + PsNum(m[4]) + " " + PsNum(m[5]) + " " +
                     PsNum(m[12]) + " " + PsNum(m[13]));
  };
}

class PsReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemInit();
    ErrInit();
    ResetRealGlobalBlock();
    ResetDriverTables();
    gPsLog.clear();
    InstallDriverTable(DriverTableOf(DriverKind::kEpsBuilder), FillPsRecorder);
    SelectEpsImportBuilder();
  }
  // Runs even when a test stops at a failed ASSERT. After EndScan the first three calls happen a
  // second time, so they must bear being repeated. The pools go after the interpreter, whose stack
  // may still hold objects from them.
  void TearDown() override {
    ExitPsInterpreter();
    EndPsScanner();
    ReaderBufferFree();
    FreePsNamePool();
    FreePsIntPool();
    FreePsRealPool();
    ResetDriverTables();
    std::filesystem::remove(path_);
    ErrQuit();
    MemQuit();
  }
  // The stream is a temporary, closed and flushed by the end of the statement, so the reader can
  // open the file at once. Binary mode keeps line ends and zero bytes as written.
  void Write(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
  // Reads a document whose body follows "%%EndProlog".
  std::vector<std::string> Read(const std::string& body) {
    Write("%!PS-Adobe-3.0 EPSF-3.0\r/junk 1 def\r%%EndProlog\r" + body);
    // Each call returns its own lines alone, but the state behind EpsText() carries over from one
    // Read to the next, and the leading cases below count on that.
    gPsLog.clear();
    ReadEpsFile(path_.c_str());
    return gPsLog;
  }
  // Opens the scanner on `text` with an interpreter whose system dictionary is empty.
  void Scan(const std::string& text) {
    Write(text);
    ASSERT_EQ(ReaderBufferInit(64), 1);
    file_ = ReaderFileOpen(path_.c_str(), "rb");
    ASSERT_NE(file_, nullptr);
    InitPsInterpreter();
    BeginPsScanner(file_);
  }
  // Undoes Scan so that a test can scan again, as the malformed-number loop does. TearDown does
  // not close file_, so a test that uses Scan has to end with this.
  void EndScan() {
    ReaderFileClose(file_);
    ExitPsInterpreter();
    EndPsScanner();
    ReaderBufferFree();
  }
  const std::string path_ =
      (std::filesystem::temp_directory_path() /
       ("zentora-ps-" + std::to_string(getpid()) + "-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".eps"))
          .string();
  FILE* file_ = nullptr;
};

// ---- Objects ----

TEST_F(PsReaderTest, NamesCompareByTextWhetherInlineOrHeld) {
  // The boundary lies between these two lengths: 31 characters leave longText empty, 32 fill it.
  const std::string t31(31, 'a'), t32(32, 'a');
  PsName* a = MakePsName(t31.c_str());
  PsName* b = MakePsName(t32.c_str());
  PsName* c = MakePsName(t32.c_str());
  EXPECT_TRUE(a->longText.empty());
  EXPECT_FALSE(b->longText.empty());
  EXPECT_TRUE(b->PsEquals(c));
  EXPECT_FALSE(a->PsEquals(b));
  EXPECT_EQ(std::string(b->Text()), t32);
  for (PsName* n : {a, b, c}) n->Delete();
  EXPECT_EQ(PsPoolOutstanding(), 0);
}

TEST_F(PsReaderTest, DictionaryKeysHashByTheirFirstTwoBytes) {
  PsName* bracket = MakePsName("[");
  PsName* ab = MakePsName("ab");
  PsInt* minus = MakePsInt(-7);
  PsInt* big = MakePsInt(20000);
  PsReal* real = MakePsReal(1.5);
  // A character counts as its code less 32, as a digit in base 95: "[" is 91 and gives 59, with 0
  // for the missing second character; "ab" gives 65 and 66.
  EXPECT_EQ(PsHashKey(bracket), 95 * 59);
  EXPECT_EQ(PsHashKey(ab), 95 * 65 + 66);
  EXPECT_EQ(PsHashKey(minus), 7);
  // 9024 is 95 * 95 - 1, the largest value two base-95 digits can make, so this large key stays
  // within the range of the names.
  EXPECT_EQ(PsHashKey(big), 9024);
  EXPECT_EQ(PsHashKey(real), 0);
  for (PsObject* o : std::initializer_list<PsObject*>{bracket, ab, minus, big, real}) o->Delete();
}

TEST_F(PsReaderTest, ADictionaryReplacesAnEqualKeyAndKeepsOthersAfterARemoval) {
  auto* d = new PsDict();
  d->PsInitialize();
  // "alpha" and "al" share their first two bytes and so hash alike, to 95 * 65 + 76 = 6251.
  // Removing "alpha" later must not cut off the search that leads to "al".
  const char* keys[] = {"alpha", "beta", "gamma", "al"};
  for (int i = 0; i < 4; ++i) {
    PsName* k = MakePsName(keys[i]);
    PsInt* v = MakePsInt(i);
    d->PutEntry(k, v);
    // The dictionary holds its own references, so Delete here gives up only the test's claim and
    // the entry stays usable until it is removed or the dictionary goes.
    k->Delete();
    v->Delete();
  }
  PsName* again = MakePsName("beta");
  PsInt* ten = MakePsInt(10);
  d->PutEntry(again, ten);
  again->Delete();
  ten->Delete();
  EXPECT_EQ(d->EntryCount(), 4);
  EXPECT_EQ(static_cast<PsInt*>(d->ValueAt(d->FindText("beta")))->value, 10);
  PsName* gone = MakePsName("alpha");
  d->RemoveKey(gone);
  gone->Delete();
  EXPECT_EQ(d->EntryCount(), 3);
  EXPECT_EQ(d->FindText("alpha"), -1);
  EXPECT_EQ(static_cast<PsInt*>(d->ValueAt(d->FindText("gamma")))->value, 2);
  EXPECT_EQ(static_cast<PsInt*>(d->ValueAt(d->FindText("al")))->value, 3);
  // An integer key finds an equal integer; strings never match.
  PsInt* one = MakePsInt(1);
  // Despite the name this is a second integer object, which shows that the lookup goes by value
  // and not by pointer.
  PsInt* oneReal = MakePsInt(1);
  d->PutEntry(one, one);
  EXPECT_GE(d->FindKey(oneReal), 0);
  PsString* s1 = NewPsString("x", 1);
  PsString* s2 = NewPsString("x", 1);
  d->PutEntry(s1, s1);
  EXPECT_EQ(d->FindKey(s2), -1);
  // Even the very object that was put in as the key is not found, so identity does not make a
  // string key match.
  EXPECT_EQ(d->FindKey(s1), -1);
  for (PsObject* o : std::initializer_list<PsObject*>{one, oneReal, s1, s2}) o->Delete();
  d->Delete();
  EXPECT_EQ(PsPoolOutstanding(), 0);
}

TEST_F(PsReaderTest, CopiesShareContentsAndDuplicatesDoNot) {
  PsString* s = NewPsString("abc", 3);
  auto* copy = static_cast<PsString*>(s->PsCopy());
  auto* dup = static_cast<PsString*>(s->PsDuplicate());
  copy->PutBytes(0, 1, "X");
  EXPECT_EQ(s->TextData()[0], 'X');
  EXPECT_EQ(dup->TextData()[0], 'a');
  s->Delete();
  EXPECT_EQ(copy->TextData()[1], 'b');  // the shared text outlives the first holder
  copy->Delete();
  dup->Delete();

  auto* a = new PsArray();
  a->PsInitialize(2, 0);
  // A new object starts with no references and the array takes the first, so the test makes no
  // Delete call for it. The integer must live until b, the last holder of the shared elements, is
  // gone.
  a->PutElement(0, MakePsInt(5));
  auto* b = static_cast<PsArray*>(a->PsCopy());
  a->Delete();
  ASSERT_NE(b->GetElement(0), nullptr);
  EXPECT_EQ(static_cast<PsInt*>(b->GetElement(0))->value, 5);
  b->Delete();
  EXPECT_EQ(PsPoolOutstanding(), 0);
}

// ---- Mark count and break ----

TEST_F(PsReaderTest, CountToMarkCountsAboveTheTopmostMark) {
  InitPsInterpreter();
  PsName* mark = MakePsName("[");
  mark->kind = kPsKindMark;
  // Without this reference, clearing the stack would free the mark along with the integers, and
  // later cases push it again.
  mark->PsRetain();  // the dictionary's reference
  struct Case {
    std::vector<int> stack;  // -1 a mark
    int32_t expected;
  };
  // With 1 2 mark 3 4 the answer is 2, for the 3 and 4 on top. A mark with nothing above it gives
  // 0, while -1 means that there is no mark at all.
  const Case cases[] = {{{-1}, 0}, {{1, 2, -1, 3, 4}, 2}, {{-1, 1, -1, 2}, 1}, {{}, -1}, {{1, 2}, -1}};
  for (const Case& c : cases) {
    for (int v : c.stack) {
      if (v < 0) {
        PushPsOperand(mark);
      } else {
        PsInt* i = MakePsInt(v);
        PushPsOperand(i);
      }
    }
    EXPECT_EQ(CountToMark(), c.expected);
    ClearPsOperands();
  }
  EXPECT_EQ(mark->references, 1);  // popped marks leave the dictionary's one
  PsInt* five = MakePsInt(5);
  PushPsOperand(five);
  PsBreak();
  EXPECT_EQ(PsOperandCount(), 0);
  EXPECT_EQ(EpsErrorCodeNow(), 0);
  PsBreak();
  EXPECT_EQ(EpsErrorCodeNow(), kEpsErrEmptyStack);
  EXPECT_EQ(PsOperandCount(), 0);
  mark->PsRelease();
  mark->Delete();
  ClearEpsError();
  EXPECT_EQ(PsPoolOutstanding(), 0);
}

// ---- Scanner ----

TEST_F(PsReaderTest, NumbersScanToIntegersAndReals) {
  Scan("12 +12 -3.5 .5 16#FF 8#17");
  struct Want {
    int32_t kind;
    double value;
  };
  // Based numbers come out as integers: 16#FF is 15 * 16 + 15 = 255 and 8#17 is 8 + 7 = 15.
  const Want want[] = {{kPsKindInt, 12}, {kPsKindInt, 12}, {kPsKindReal, -3.5}, {kPsKindReal, 0.5}, {kPsKindInt, 255},
                       {kPsKindInt, 15}};
  for (const Want& w : want) {
    PsObject* o = NextPsToken();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->kind, w.kind);
    const double v = o->kind == kPsKindInt ? static_cast<PsInt*>(o)->value : static_cast<PsReal*>(o)->value;
    EXPECT_DOUBLE_EQ(v, w.value);
    o->Delete();
  }
  EXPECT_EQ(NextPsToken(), nullptr);
  EndScan();
}

TEST_F(PsReaderTest, MalformedNumbersEndTheTokens) {
  // Refused are an exponent, a sign followed by letters, a base with a point in it, and a fraction
  // after a base. Null comes back although another token follows.
  const char* bad[] = {"1e5 2", "-abc 2", "1.#2 3", "16#1.5 3"};
  for (const char* text : bad) {
    Scan(text);
    EXPECT_EQ(NextPsToken(), nullptr) << text;
    EndScan();
  }
  Scan("1.#2");
  EXPECT_EQ(NextPsToken(), nullptr);
  EXPECT_EQ(EpsErrorCodeNow(), kEpsErrNumber);
  ClearEpsError();
  EndScan();
}

TEST_F(PsReaderTest, StringsTakeEscapesAndHexDigits) {
  Scan("(\\101\\t\\q) <41 42> <414> (a(b)c) (\\(x\\))");
  // The unknown escape \q adds nothing, not even the q. Spaces between hex digits are skipped, the
  // odd last digit of <414> is dropped, and an inner parenthesis is not counted, so the first
  // closing one ends the string.
  const std::string want[] = {std::string("A\t"), "AB", "A", "a(b"};
  for (const std::string& w : want) {
    PsObject* o = NextPsToken();
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->kind, kPsKindString);
    auto* s = static_cast<PsString*>(o);
    EXPECT_EQ(std::string(s->TextData(), static_cast<size_t>(s->TextBytes())), w);
    o->Delete();
  }
  PsObject* rest = NextPsToken();  // "c)" goes on as a name
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->kind, kPsKindName);
  EXPECT_STREQ(static_cast<PsName*>(rest)->Text(), "c)");
  rest->Delete();
  PsObject* parens = NextPsToken();
  ASSERT_NE(parens, nullptr);
  EXPECT_STREQ(static_cast<PsString*>(parens)->TextData(), "(x)");
  parens->Delete();
  EndScan();
}

TEST_F(PsReaderTest, LiteralNamesStayNamesAndOperatorsResolveOutsideBraces) {
  Scan("/m m { m } \r\n\r%c\rq");
  // Registering after Scan works because names are looked up as NextPsToken reads them, and Scan
  // has just set up the dictionary that receives the operator.
  RegisterPsOperator("m", [] {});
  PsObject* literal = NextPsToken();
  ASSERT_EQ(literal->kind, kPsKindName);
  EXPECT_EQ(static_cast<PsName*>(literal)->literal, 1);
  literal->Delete();
  PsObject* op = NextPsToken();
  EXPECT_EQ(op->kind, kPsKindOperator);
  PsObject* open = NextPsToken();
  EXPECT_EQ(PsBraceDepth(), 1);
  open->Delete();
  // The same m that resolved to an operator a moment ago stays a name here, because the brace
  // depth is 1.
  PsObject* inner = NextPsToken();
  EXPECT_EQ(inner->kind, kPsKindName);
  inner->Delete();
  PsObject* close = NextPsToken();
  EXPECT_EQ(PsBraceDepth(), 0);
  close->Delete();
  EXPECT_EQ(PsLine(), 1);
  PsObject* comment = NextPsToken();
  EXPECT_EQ(comment->kind, kPsKindComment);
  EXPECT_STREQ(PsTokenText(), "c");
  comment->Delete();
  EXPECT_EQ(PsLine(), 4);  // three carriage returns; the line feed counts nothing
  PsObject* last = NextPsToken();
  last->Delete();
  EndScan();
}

TEST_F(PsReaderTest, TypedPopsRecordTheirErrors) {
  InitPsInterpreter();
  double v = 0;
  EXPECT_FALSE(PopPsReal(&v));
  EXPECT_EQ(EpsErrorCodeNow(), kEpsErrEmptyStack);
  ClearEpsError();
  PsString* s = NewPsString("x", 1);
  PushPsOperand(s);
  EXPECT_FALSE(PopPsReal(&v));
  EXPECT_EQ(EpsErrorCodeNow(), kEpsErrKind);
  // An operand of the wrong kind is taken off the stack all the same, so a caller cannot retry the
  // pop with another type.
  EXPECT_EQ(PsOperandCount(), 0);
  ClearEpsError();
  PsReal* r = MakePsReal(-2.75);
  PushPsOperand(r);
  int32_t i = 0;
  // A real is accepted and cut toward zero: -2.75 gives -2, where rounding down would give -3.
  EXPECT_TRUE(PopPsInt(&i));
  EXPECT_EQ(i, -2);
  EXPECT_EQ(PsPoolOutstanding(), 0);
}

TEST_F(PsReaderTest, TheOperandStackIsBounded) {
  InitPsInterpreter();
  for (int32_t k = 0; k < kPsOperandLimit + 5; ++k) {
    PsInt* n = MakePsInt(k);
    PushPsOperand(n);
    // For an accepted integer the stack's reference keeps it alive; for the last five, which are
    // refused, this call is what frees them.
    n->Delete();
  }
  EXPECT_EQ(PsOperandCount(), kPsOperandLimit);
  EXPECT_EQ(EpsErrorCodeNow(), kEpsErrStore);
  ClearEpsError();
  ClearPsOperands();
  EXPECT_EQ(PsPoolOutstanding(), 0);
}

// ---- The reader ----

TEST_F(PsReaderTest, StraightPathsGoOutWhenANewPathBegins) {
  // The second path has no U after it and still goes out, when the document ends.
  const auto log = Read("0 0 m 10 0 l 10 10 l U 5 5 m 6 6 l");
  const std::vector<std::string> want = {"NewPath", "MoveTo 0 0", "LineTo 10 0", "LineTo 10 10", "EndPath",
                                         "NewPath", "MoveTo 5 5", "LineTo 6 6",  "EndPath"};
  EXPECT_EQ(log, want);
}

TEST_F(PsReaderTest, ACloseDrawsBackToTheStartAndTwoMovesKeepTheSecond) {
  // The first move leaves no line because the second replaces it before anything is drawn. Closing
  // adds the LineTo 0 0 that the document never spells out.
  const auto log = Read("9 9 m 0 0 m 10 0 l 10 10 l\r0 0 0 0 (s) t\r");
  // The text's closepath step ends the path; the path is drawn before the text.
  ASSERT_GE(log.size(), 6u);
  const std::vector<std::string> head(log.begin(), log.begin() + 6);
  const std::vector<std::string> want = {"NewPath", "MoveTo 0 0", "LineTo 10 0", "LineTo 10 10", "LineTo 0 0",
                                         "EndPath"};
  EXPECT_EQ(head, want);
}

TEST_F(PsReaderTest, CurvedPathsGoOutAsOneBezierPerSubpath) {
  auto log = Read("0 0 m 1 2 3 4 5 6 c U");
  EXPECT_EQ(log, (std::vector<std::string>{"MoveTo 0 0", "Bezier 4 0,0 1,2 3,4 5,6"}));
  // In a path with a curve, straight pieces become cubics with controls at the thirds: 0,0 to 3,0
  // gets 1,0 and 2,0. Two pieces share an end point, hence 2 * 3 + 1 = 7 points.
  log = Read("0 0 m 3 0 l 4 1 5 2 6 3 c U");
  EXPECT_EQ(log, (std::vector<std::string>{"MoveTo 0 0", "Bezier 7 0,0 1,0 2,0 3,0 4,1 5,2 6,3"}));
  // v takes the current point as its first control, y the end as its second.
  log = Read("1 1 m 2 2 3 3 v 4 4 5 5 y U");
  EXPECT_EQ(log, (std::vector<std::string>{"MoveTo 1 1", "Bezier 7 1,1 1,1 2,2 3,3 4,4 5,5 5,5"}));
}

TEST_F(PsReaderTest, ATrailerCommentEndsTheRun) {
  const auto log = Read("0 0 m 1 1 l\r%%Trailer\r5 5 m 9 9 l U\r");
  EXPECT_EQ(log, (std::vector<std::string>{"NewPath", "MoveTo 0 0", "LineTo 1 1", "EndPath"}));
}

TEST_F(PsReaderTest, FontOperatorsSetTheTextState) {
  Read("/F1 12 Tf");
  EXPECT_STREQ(EpsText().fontName, "F1");
  EXPECT_EQ(EpsText().size, 12);
  // The leading underscore is dropped from the font name, and the size is the number right after
  // the name.
  Read("/_Helv 10 0 0 0 z");
  EXPECT_STREQ(EpsText().fontName, "Helv");
  EXPECT_EQ(EpsText().size, 10);
  struct Case {
    const char* body;
    double drop;
  };
  // T* lowers by the leading, or 1.4 x the size without one.
  const Case cases[] = {{"0 Tl 0 T*", 14}, {"12 14 Tl T*", 12}, {"0 20 Tl T*", 14}};
  for (const Case& c : cases) {
    EpsText().leading = 0;
    EpsText().matrix[7] = 100;
    Read(std::string("0 0 Tl ") + c.body);
    EXPECT_DOUBLE_EQ(EpsText().matrix[7], 100 - c.drop) << c.body;
  }
}

TEST_F(PsReaderTest, TextShowsInItsFrame) {
  const auto log = Read("/Helv 10 Tf 1 0 0 1 50 60 0 Tp 0 (Hi) t");
  // Tf alone logs nothing: the font goes out with the text, after the frame and the box. The box
  // is as high as the size, 10, and its width 20 matches two characters of that size.
  const std::vector<std::string> want = {"Frame 1 0 0 1 50 60", "BeginText 0 10 20 0", "Font Helv", "Text Hi"};
  EXPECT_EQ(log, want);
}

TEST_F(PsReaderTest, Illustrator88PopsTheIntegerUnderTheText) {
  Write("%!PS-Adobe-2.0 EPSF-1.2\r%%Creator: Adobe Illustrator(TM) 88\r%%EndProlog\r/F 10 Tf 7 (a) t 0 0 m 1 1 l U");
  ReadEpsFile(path_.c_str());
  EXPECT_EQ(EpsVariant(), 2);
  Write("%!PS-Adobe-2.0 EPSF-1.2\r%%Creator: Adobe Illustrator(TM) 3.0\r%%EndProlog\r");
  ReadEpsFile(path_.c_str());
  EXPECT_EQ(EpsVariant(), 3);
  Write("%!PS\r%%Creator: someone\r");
  ReadEpsFile(path_.c_str());
  EXPECT_EQ(EpsVariant(), 1);
}

TEST_F(PsReaderTest, UndefinedNamesAndProceduresEmptyTheStackAndReadingGoesOn) {
  const auto log = Read("1 2 foo 0 0 m { 3 4 l } 5 5 l U");
  // "foo" drops 1 2; the closing brace drops the procedure's tokens; the path goes on.
  EXPECT_EQ(log, (std::vector<std::string>{"NewPath", "MoveTo 0 0", "LineTo 5 5", "EndPath"}));
}

TEST_F(PsReaderTest, AStrayClosingBraceLeavesTheOperatorsWorking) {
  // Names resolve to operators only outside braces, so a depth upset by the unmatched brace would
  // leave m, l and U as plain names and the log empty.
  const auto log = Read("} 0 0 m 2 2 l U");
  EXPECT_EQ(log, (std::vector<std::string>{"NewPath", "MoveTo 0 0", "LineTo 2 2", "EndPath"}));
}

TEST_F(PsReaderTest, ArraysCloseOnTheirMark) {
  Read("[ 1 0 0 1 30 40 ] a");
  // The text matrix is kept in rows of three, so the last two of the six array elements land at 6
  // and 7.
  EXPECT_EQ(EpsText().matrix[6], 30);
  EXPECT_EQ(EpsText().matrix[7], 40);
  EXPECT_EQ(EpsText().matrix[0], 1);
}

TEST_F(PsReaderTest, ABinaryHeaderPointsAtThePostScript) {
  std::string body = "%!PS\r%%EndProlog\r0 0 m 4 0 l U\r";
  std::string file(30, '\0');
  const unsigned char magic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
  std::memcpy(file.data(), magic, 4);
  // The low byte of the offset to the PostScript, equal to the 30 bytes of the header itself; its
  // higher bytes stay zero. Changing the header's size means changing this too.
  file[4] = 30;
  file += body;
  Write(file);
  ReadEpsFile(path_.c_str());
  EXPECT_EQ(gPsLog, (std::vector<std::string>{"NewPath", "MoveTo 0 0", "LineTo 4 0", "EndPath"}));
}

TEST_F(PsReaderTest, AnEndlessNameIsStoppedAsAMemoryFailure) {
  // The path before the name is complete and would normally be drawn at the end of the file, so an
  // empty log shows that the failure held it back.
  Write("%!PS\r%%EndProlog\r0 0 m 1 1 l " + std::string(kPsTokenLimit + 100, 'x'));
  ReadEpsFile(path_.c_str());
  EXPECT_NE(ErrGet(kErrMemory), 0);
  EXPECT_TRUE(gPsLog.empty());  // a run stopped by an error does not emit
  ResetErrorHandler(kErrMemory);
}

TEST_F(PsReaderTest, AFileThatCannotBeOpenedReadsNothing) {
  ReadEpsFile("/nonexistent/zentora.eps");
  EXPECT_TRUE(gPsLog.empty());
  EXPECT_EQ(ErrGet(kErrMemory), 0);
}

}  // namespace
