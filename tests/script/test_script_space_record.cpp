// The script space record: a space written and read back runs in its new place; a
// damaged or hostile record is refused and leaves no space behind.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "script/ScriptLanguage.h"
#include "script/ScriptSpaceRecord.h"
#include "ScriptRunner.h"
#include "tests/platform/korvath/StreamBytes.h"

namespace {

// A template's script: variables, an array, a text, a constant, functions calling
// each other, strings, real literals, if/else and a loop.
const char* const kScript =
    "long counter;\n"
    "real ratio;\n"
    "char greeting[] = \"Hello, saved world\";\n"
    "long table[3];\n"
    "const half 0.5;\n"
    "long twice(long a) { return (a * 2); }\n"
    "void bump() {\n"
    "  counter = counter + twice(3);\n"
    "  if (counter > 10) { Print(\"big\"); } else { Print(\"small\"); }\n"
    "}\n"
    "void show() {\n"
    "  long i;\n"
    "  bump(); bump();\n"
    "  i = 0;\n"
    "  while (i < 3) { table[i] = i * 7; i = i + 1; }\n"
    "  Print(counter); Print(greeting); Print(ratio + half); Print(1.25 + table[2]);\n"
    "}\n";
const char* const kShowOutput = "small\r\nbig\r\n12\r\nHello, saved world\r\n0.500000\r\n15.250000\r\n";

class ScriptSpaceRecordTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(runner.Started());
    IntrprtSetPrintSink(Capture, &output);
    source = IntrprtSpaceNew(3000);
    ASSERT_NE(source, 0);
    RunScriptText(kScript, static_cast<int32_t>(std::strlen(kScript)));
    IntrprtSpaceSelect(1);
    ASSERT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode();
  }
  void TearDown() override { IntrprtSetPrintSink(nullptr, nullptr); }

  static void ClearErrors() {
    ResetErrorHandler(kErrStreamIO);
    IntrprtClearError();
    while (IntrprtTypeDepth() > 0) IntrprtTypePop();
    IntrprtSetValueDepth(0);
  }

  static void Capture(const char* text, void* context) { static_cast<std::string*>(context)->append(text); }

  // The record of a space, as bytes of a memory stream in the byte order.
  static std::string Write(int32_t space, int32_t order, int32_t shrink = 0, int32_t* result = nullptr) {
    return BytesWrittenBy(
        [&] {
          int32_t r = IntrprtSpaceWrite(space, shrink);
          if (result) *result = r;
        },
        order);
  }

  static int32_t Read(const std::string& bytes, int32_t order) {
    return ReadFromBytes(bytes, [] { return IntrprtSpaceRead(); }, order);
  }

  uint32_t WordIn(int32_t space, const char* name) {
    IntrprtSpaceSelect(space);
    uint32_t w = IntrprtFindWord(name);
    IntrprtSpaceSelect(1);
    return w;
  }

  std::string RunIn(int32_t space, const char* name) {
    output.clear();
    uint32_t w = WordIn(space, name);
    EXPECT_NE(w, 0u) << name;
    EXPECT_EQ(w >> 24, static_cast<uint32_t>(space)) << name << " found in another space";
    if (w) IntrprtRunWord(w);
    return output;
  }

  // The first code word of a word that equals `value`, or null.
  static uint32_t* FindInCode(uint32_t word, uint32_t value) {
    int32_t hlen = IntrprtWordHeaderLength(word);
    const uint32_t* h = IntrprtCodePtr(word);
    if (!h) return nullptr;
    for (uint32_t i = static_cast<uint32_t>(hlen); i < h[kHdrLength]; ++i)
      if (h[i] == value) return IntrprtCodePtr(word + i);
    return nullptr;
  }

  // Reads a record that must be refused: no space, script error 7 (or a stream
  // error for a cut record), the current space as it was, the index not usable.
  void ExpectRefused(const std::string& bytes, int32_t order, bool streamError = false) {
    ClearErrors();
    IntrprtSpaceSelect(1);
    int32_t index = Read(bytes, order);
    EXPECT_EQ(index, 0);
    if (streamError) {
      EXPECT_TRUE(ErrGet(kErrStreamIO) != 0 || IntrprtErrorCode() == kScrErrMemory);
    } else {
      EXPECT_EQ(IntrprtErrorCode(), kScrErrMemory);
    }
    EXPECT_EQ(IntrprtCurrentSpace(), 1);
    ClearErrors();
  }

  ScriptRunner runner;
  std::string output;
  int32_t source = 0;
};

TEST_F(ScriptSpaceRecordTest, SourceSpaceRunsAsCompiled) { EXPECT_EQ(RunIn(source, "show"), kShowOutput); }

// Both byte orders, whole and shrunk: the read space runs its own words, even with
// the written space gone, and its texts and reals come back exactly.
TEST_F(ScriptSpaceRecordTest, WrittenSpaceReadsBackRelocatedAndRuns) {
  struct Case {
    int32_t order;
    int32_t shrink;
  } cases[] = {{kStreamLSBFirst, 0}, {kStreamMSBFirst, 0}, {kStreamLSBFirst, 1}, {kStreamMSBFirst, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << " shrink " << c.shrink);
    int32_t result = -1;
    std::string bytes = Write(source, c.order, c.shrink, &result);
    ASSERT_EQ(result, 0);
    int32_t index = Read(bytes, c.order);
    ASSERT_NE(index, 0) << IntrprtErrorCode();
    EXPECT_NE(index, source);
    EXPECT_EQ(IntrprtCurrentSpace(), index);
    IntrprtSpaceSelect(1);
    EXPECT_EQ(IntrprtSpaceHereOf(index), IntrprtSpaceHereOf(source));
    EXPECT_EQ(IntrprtSpaceFenceOf(index), IntrprtSpaceFenceOf(source));
    EXPECT_EQ(IntrprtSpaceLimit(index),
              c.shrink ? IntrprtSpaceHereOf(source) + kSpaceShrinkSlack : IntrprtSpaceLimit(source));
    // Every call into the space itself now names the new space.
    uint32_t show = WordIn(index, "show");
    EXPECT_NE(FindInCode(show, WordIn(index, "bump")), nullptr);
    EXPECT_EQ(FindInCode(show, WordIn(source, "bump")), nullptr);
    EXPECT_EQ(RunIn(index, "show"), kShowOutput);
    EXPECT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode();
    // Writing the read space again gives the same record under its new index.
    std::string again = Write(index, c.order, c.shrink);
    EXPECT_EQ(again.size(), bytes.size());
    IntrprtSpaceFree(index);
  }
  // The copy does not lean on the written space.
  std::string bytes = Write(source, kStreamLSBFirst);
  IntrprtSpaceFree(source);
  int32_t index = Read(bytes, kStreamLSBFirst);
  ASSERT_NE(index, 0);
  IntrprtSpaceSelect(1);
  EXPECT_EQ(RunIn(index, "show"), kShowOutput);
  EXPECT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode();
}

// A script may store into the variables, arrays and texts of a read space, never
// into its code.
TEST_F(ScriptSpaceRecordTest, ReadSpaceDataIsWritableAndCodeIsNot) {
  int32_t index = Read(Write(source, kStreamLSBFirst), kStreamLSBFirst);
  ASSERT_NE(index, 0);
  IntrprtSpaceSelect(1);
  uint32_t greeting = WordIn(index, "greeting");
  uint32_t data = IntrprtSpaceDataAddress(index, static_cast<int32_t>((greeting & 0xFFFFFF) +
                                                                       IntrprtWordHeaderLength(greeting) + 2));
  EXPECT_NE(IntrprtAddressToHostForWrite(data, 8), nullptr);
  uint32_t code = IntrprtSpaceDataAddress(index, static_cast<int32_t>(greeting & 0xFFFFFF));
  EXPECT_EQ(IntrprtAddressToHostForWrite(code, 4), nullptr);
  // And the string literal inside a function body is data too.
  IntrprtSpaceSelect(index);
  const char* text = "void change() { greeting[0] = 74; } change(); Print(greeting);";
  output.clear();
  RunScriptText(text, static_cast<int32_t>(std::strlen(text)));
  IntrprtSpaceSelect(1);
  EXPECT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode();
  EXPECT_EQ(output, "Jello, saved world\r\n");
}

// A shrunk record leaves 16 free words: too few for another definition.
TEST_F(ScriptSpaceRecordTest, ShrunkSpaceHasNoRoomForNewWords) {
  int32_t index = Read(Write(source, kStreamLSBFirst, 1), kStreamLSBFirst);
  ASSERT_NE(index, 0);
  const char* text = "long more;";
  RunScriptText(text, static_cast<int32_t>(std::strlen(text)));
  IntrprtSpaceSelect(1);
  EXPECT_EQ(IntrprtErrorCode(), kScrErrSpaceFull);
  IntrprtClearError();
}

// The record of a space holding one global long, byte by byte (least significant
// byte first): the data of a long is stored as one value.
TEST_F(ScriptSpaceRecordTest, RecordLayoutOfOneVariable) {
  int32_t space = IntrprtSpaceNew(400);
  const char* text = "long v ;";
  RunScriptText(text, static_cast<int32_t>(std::strlen(text)));
  IntrprtSpaceSelect(1);
  ASSERT_FALSE(IntrprtErrorPending());
  std::string expected;
  auto longs = [&](std::initializer_list<int64_t> values) {
    for (int64_t v : values)
      for (int i = 0; i < 4; ++i) expected += static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
  };
  auto bytes = [&](std::initializer_list<int> values) {
    for (int v : values) expected += static_cast<char>(v);
  };
  bytes({'P', 'S', 'B', 'S'});
  longs({space, 1, 1, 16, 400});
  bytes({0xFF});
  longs({0xFF000005});
  longs({15, 10, 0, kWordNativeFunc, 15, kTypeLongPtr});  // length .. result type
  bytes({0, 0, 0, 0});                                     // signature
  longs({-1, 0, 1});                                       // argument count, flags, name length
  bytes({'v'});
  longs({kLangPtr});  // native index
  bytes({0xFE, kTypeLong, 1, 0});
  longs({0});  // the value; its second word is not stored
  bytes({0xFF});
  longs({0xFF000005});
  EXPECT_EQ(Write(space, kStreamLSBFirst), expected);
}

// Records that must never become a space: the header fields, the walk, the kinds,
// the native indices and the code addresses of a real record, each spoilt.
TEST_F(ScriptSpaceRecordTest, DamagedRecordsAreRefused) {
  const std::string good = Write(source, kStreamLSBFirst);
  auto withLong = [&](size_t at, uint32_t v) {
    std::string b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool stream;
  } cases[] = {
      {"wrong tag", withLong(0, 0x50534258u), false},
      {"stored index 0", withLong(4, 0), false},
      {"stored index 253", withLong(4, 253), false},
      {"used beyond capacity", withLong(16, 1u << 20), false},
      {"capacity beyond one space", withLong(20, 1u << 23), false},
      {"fence inside a word", withLong(8, 5), false},
      {"start inside a word", withLong(12, 3), false},
      {"cut short", good.substr(0, good.size() / 2), true},
      {"empty", std::string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(c.bytes, kStreamLSBFirst, c.stream);
  }
}

// Words of the written space spoilt in place before writing: the reader must catch
// each one before anything runs.
TEST_F(ScriptSpaceRecordTest, HostileCodeIsRefused) {
  struct Spoil {
    const char* what;
    void (*apply)(ScriptSpaceRecordTest& t);
  } spoils[] = {
      {"variable calling another native",
       [](ScriptSpaceRecordTest& t) {
         uint32_t w = t.WordIn(t.source, "counter");
         *IntrprtCodePtr(w + IntrprtWordHeaderLength(w)) = kLangPrint;
       }},
      {"native index beyond the table",
       [](ScriptSpaceRecordTest& t) {
         uint32_t w = t.WordIn(t.source, "counter");
         *IntrprtCodePtr(w + IntrprtWordHeaderLength(w)) = 999999;
       }},
      {"a native procedure kind",
       [](ScriptSpaceRecordTest& t) {
         uint32_t w = t.WordIn(t.source, "counter");
         *IntrprtCodePtr(w + kHdrKind) = kWordNativeProc;
       }},
      {"call into the middle of a word",
       [](ScriptSpaceRecordTest& t) {
         uint32_t show = t.WordIn(t.source, "show"), bump = t.WordIn(t.source, "bump");
         *FindInCode(show, bump) = bump + 3;
       }},
      {"call beyond the space",
       [](ScriptSpaceRecordTest& t) {
         uint32_t show = t.WordIn(t.source, "show"), bump = t.WordIn(t.source, "bump");
         *FindInCode(show, bump) = (static_cast<uint32_t>(t.source) << 24) | 0xFFFFF0u;
       }},
      {"call into a space that does not exist",
       [](ScriptSpaceRecordTest& t) {
         uint32_t show = t.WordIn(t.source, "show"), bump = t.WordIn(t.source, "bump");
         *FindInCode(show, bump) = (200u << 24) | 1u;
       }},
      {"call of a word the compiler runs",
       [](ScriptSpaceRecordTest& t) {
         uint32_t show = t.WordIn(t.source, "show"), bump = t.WordIn(t.source, "bump");
         *FindInCode(show, bump) = LangWordAddress(kLangLong);
       }},
      {"branch out of its word",
       [](ScriptSpaceRecordTest& t) {
         uint32_t bump = t.WordIn(t.source, "bump");
         uint32_t* branch = FindInCode(bump, LangWordAddress(kLangBranchNE));
         branch[2] = 100000;
       }},
      {"branch into an operand",
       [](ScriptSpaceRecordTest& t) {
         uint32_t bump = t.WordIn(t.source, "bump");
         uint32_t* branch = FindInCode(bump, LangWordAddress(kLangBranchElse));
         branch[2] = static_cast<uint32_t>(-2);  // lands on its own literal header
       }},
      {"operand word without its literal header",
       [](ScriptSpaceRecordTest& t) {
         uint32_t show = t.WordIn(t.source, "show");
         FindInCode(show, LangWordAddress(kLangSetFrame))[1] = 7;
       }},
      {"frame of more than four parameters",
       [](ScriptSpaceRecordTest& t) {
         uint32_t w = t.WordIn(t.source, "twice");
         FindInCode(w, LangWordAddress(kLangSetFrame))[2] = 5;
       }},
      {"frame operand near the 32-bit limit",
       [](ScriptSpaceRecordTest& t) {
         uint32_t w = t.WordIn(t.source, "twice");
         FindInCode(w, LangWordAddress(kLangSetFrame))[2] = 0x80000001u;
       }},
      {"length that disagrees with the word",
       [](ScriptSpaceRecordTest& t) {
         uint32_t w = t.WordIn(t.source, "twice");
         *IntrprtCodePtr(w + kHdrLength) += 1;
       }},
      {"header length that disagrees with the name",
       [](ScriptSpaceRecordTest& t) {
         uint32_t w = t.WordIn(t.source, "ratio");
         *IntrprtCodePtr(w + kHdrHeaderLength) += 1;
       }},
      {"text descriptor larger than its words",
       [](ScriptSpaceRecordTest& t) {
         uint32_t w = t.WordIn(t.source, "ratio");
         // real ratio: Ptr, descriptor 1 of type 4; made 9 chars in 2 words
         *IntrprtCodePtr(w + IntrprtWordHeaderLength(w) + 1) = 0xFE010009u;
       }},
  };
  for (const Spoil& s : spoils) {
    SCOPED_TRACE(s.what);
    // A fresh copy of the source to spoil.
    int32_t copy = Read(Write(source, kStreamLSBFirst), kStreamLSBFirst);
    ASSERT_NE(copy, 0);
    IntrprtSpaceSelect(1);
    int32_t kept = source;
    source = copy;
    s.apply(*this);
    int32_t result = 0;
    std::string bytes = Write(copy, kStreamLSBFirst, 0, &result);
    source = kept;
    if (result != 0) {
      // The writer refused a space it cannot walk: nothing to read.
      EXPECT_EQ(IntrprtErrorCode(), kScrErrMemory);
      IntrprtClearError();
    } else {
      ExpectRefused(bytes, kStreamLSBFirst);
    }
    IntrprtSpaceFree(copy);
  }
}

// A frame operand that reaches below the value stack, whatever its size, ends the
// word in script error 4 (the value depth would go negative) and the interpreter
// goes on; the operand is raw code, so none may wrap the depth around.
TEST_F(ScriptSpaceRecordTest, FrameBelowTheStackEndsInAScriptError) {
  const uint32_t operands[] = {2, 5, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFFu};
  uint32_t twice = WordIn(source, "twice");
  uint32_t* frame = FindInCode(twice, LangWordAddress(kLangSetFrame));
  ASSERT_NE(frame, nullptr);
  for (uint32_t operand : operands) {
    SCOPED_TRACE(operand);
    ClearErrors();
    frame[2] = operand;
    IntrprtPushLong(3);
    IntrprtRunWord(twice);
    EXPECT_EQ(IntrprtErrorCode(), kScrErrTypeEmpty);
    ClearErrors();
  }
  frame[2] = 1;
  IntrprtPushLong(3);
  IntrprtRunWord(twice);
  EXPECT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode();
  EXPECT_EQ(IntrprtCellLong(0), 6);
  ClearErrors();
}

// Random damage to a real record: a record is either refused or reads into a space
// that passed the checks; running its words then ends normally or in a script
// error, never outside the script's memory (the sanitizers watch).
TEST_F(ScriptSpaceRecordTest, FuzzedRecordsNeverRunUnchecked) {
  const std::string good = Write(source, kStreamLSBFirst);
  std::mt19937 random(12345);
  int32_t read = 0;
  for (int32_t round = 0; round < 120; ++round) {
    std::string bytes = good;
    int32_t flips = 1 + static_cast<int32_t>(random() % 4);
    for (int32_t i = 0; i < flips; ++i) {
      size_t at = random() % bytes.size();
      bytes[at] = static_cast<char>(random() & 0xFF);
    }
    ClearErrors();
    int32_t index = Read(bytes, kStreamLSBFirst);
    IntrprtSpaceSelect(1);
    if (index == 0) continue;
    ++read;
    for (const char* name : {"show", "bump", "twice"}) {
      ClearErrors();
      uint32_t w = WordIn(index, name);
      if (w >> 24 == static_cast<uint32_t>(index)) {
        if (IntrprtWordSignature(w)) IntrprtPushLong(3);
        IntrprtRunWord(w);
      }
    }
    ClearErrors();
    IntrprtSpaceFree(index);
  }
  ClearErrors();
  // Damage in the data or names only leaves a readable record now and then.
  EXPECT_LT(read, 120);
}

}  // namespace

namespace {

// A template's frozen space calls the names of space 2, which a freshly started
// program declares only after the whole description is read: the read space waits
// for them, and runs only when its calls land on words of space 2.
std::string SpaceCallingSpaceTwo(const char* spaceTwoWords) {
  ScriptRunner writer;
  EXPECT_EQ(writer.ScriptSpace(), 2);
  EXPECT_EQ(writer.Run(spaceTwoWords).error, 0);
  const int32_t space = IntrprtSpaceNew(1000);
  const char* text = "void useShared() { shared = shared + 5; Print(shared); }";
  RunScriptText(text, static_cast<int32_t>(std::strlen(text)));
  IntrprtSpaceSelect(1);
  EXPECT_FALSE(IntrprtErrorPending()) << IntrprtErrorCode();
  return BytesWrittenBy([&] { EXPECT_EQ(IntrprtSpaceWrite(space, 0), 0); }, kStreamLSBFirst);
}

TEST(ScriptSpaceRecordSpaceTwo, CallsPastSpaceTwoWaitForItsWords) {
  struct Case {
    const char* writtenWith;
    const char* declaredAfterRead;
    bool runs;
  } cases[] = {
      {"long shared;", "long shared;", true},
      {"long a; long shared;", "long a; long shared;", true},
      // The call would land inside another word's data: the space never runs.
      {"long a; long shared;", "long padding[40]; long shared;", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declaredAfterRead);
    const std::string bytes = SpaceCallingSpaceTwo(c.writtenWith);
    ScriptRunner reader;
    ASSERT_EQ(reader.ScriptSpace(), 2);
    const int32_t index = ReadFromBytes(bytes, [] { return IntrprtSpaceRead(); }, kStreamLSBFirst);
    ASSERT_NE(index, 0) << IntrprtErrorCode();
    const uint32_t word = IntrprtFindWord("useShared");
    IntrprtSpaceSelect(1);
    ASSERT_EQ(word >> 24, static_cast<uint32_t>(index));
    // Before space 2 holds the names, the space does not run.
    IntrprtRunWord(word);
    EXPECT_EQ(IntrprtErrorCode(), kScrErrMemory);
    IntrprtClearError();
    std::string printed;
    IntrprtSetPrintSink([](const char* t, void* out) { static_cast<std::string*>(out)->append(t); }, &printed);
    EXPECT_EQ(reader.Run(c.declaredAfterRead).error, 0);
    IntrprtRunWord(word);
    IntrprtSetPrintSink(nullptr, nullptr);
    EXPECT_EQ(IntrprtErrorCode(), c.runs ? 0 : kScrErrMemory);
    EXPECT_EQ(printed, c.runs ? "5\r\n" : "");
    IntrprtClearError();
  }
}

}  // namespace
