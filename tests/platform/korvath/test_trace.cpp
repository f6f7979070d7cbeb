/*
 * Follows trace records from header to end marker into a window stream, a file, or a sink
 * callback. TraceRecHeader opens a record, the other Trace calls append text to it, and
 * TraceEndMarker sends it out; InitTrace must have opened a destination first, or nothing is
 * recorded. Flags, destination, sink and file name are shared state, so the fixture clears them
 * after each test. Each test also gets its own temporary directory for the trace file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/SharedGlobalBlock.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Trace.h"

namespace {

class TraceTest : public ::testing::Test {
 protected:
  // Errors, memory and streams start in this order and are shut down in reverse, with tracing
  // ended first while the streams it writes to still exist.
  void SetUp() override {
    ErrInit(1);
    MemInit();
    InitStream();
    // A writable array is needed because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/zentora-trace-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
    SetTraceFileName((dir_ + "trace.txt").c_str());
  }
  void TearDown() override {
    QuitTrace();
    SetTraceSink(nullptr, nullptr);
    SetTraceFileName(nullptr);
    // A flag can be set with no destination open and takes effect at the next InitTrace, so
    // leftovers would reach later tests.
    for (int flag = 0; flag < kTraceFlagCount; ++flag) SetTraceFlag(flag, 0);
    QuitStream();
    MemQuit();
    ErrQuit();
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string dir_;
};

const TraceModule kTNode{12, "TNode"};

// Builds one whole record. The level 1 in the header shows up as two leading blanks, and
// TraceHexBytes prints bytes in memory order, so on a little-endian machine 0xDEADBEEF reads
// EFBEADDE.
void TraceGlobal(const char* field, int16_t value, uint32_t handle) {
  TraceRecHeader(&kTNode, 1);
  TraceString("Set Global::");
  TraceString(field);
  TraceShorts(&value, 1);
  TraceString(", value = ");
  TraceHexBytes(&handle, 4);
  TraceEndMarker();
}

TEST_F(TraceTest, FlagsCountOnlyWhileTracing) {
  // The result is the flag's previous value: 0 here, and 1 when the flag is cleared further down.
  EXPECT_EQ(SetTraceFlag(12, 1), 0);
  EXPECT_EQ(GetTraceFlag(12), 0);  // no destination yet
  EXPECT_EQ(GetTraceDestination(), kTraceNone);
  EXPECT_GT(InitTrace(kTraceWindow), 0);
  EXPECT_EQ(GetRealGlobalAddr()->traceOn, 1);
  EXPECT_EQ(GetTraceFlag(12), 1);
  EXPECT_EQ(GetTraceFlag(11), 0);
  // Numbers outside 0 to kTraceFlagCount - 1 answer 0 instead of reading past the flags.
  EXPECT_EQ(GetTraceFlag(-1), 0);
  EXPECT_EQ(GetTraceFlag(kTraceFlagCount), 0);
  EXPECT_EQ(SetTraceFlag(12, 0), 1);
  QuitTrace();
  EXPECT_EQ(GetRealGlobalAddr()->traceOn, 0);
  EXPECT_EQ(InitTrace(7), -1);
}

// Each flag answers for itself alone, at both ends of the range, and only while a
// destination is open; a flag switched while tracing counts at once.
TEST_F(TraceTest, EachFlagAnswersForItselfAlone) {
  // 31 and 32 lie on either side of a 32-bit boundary, where a wrong shift or word index would
  // make one flag answer for another.
  for (int32_t flag : {0, 1, 31, 32, 62, 63}) {
    SCOPED_TRACE(flag);
    SetTraceFlag(flag, 1);
    for (int32_t other = 0; other < kTraceFlagCount; ++other) EXPECT_EQ(GetTraceFlag(other), 0) << other;
    ASSERT_GT(InitTrace(kTraceWindow), 0);
    for (int32_t other = 0; other < kTraceFlagCount; ++other)
      EXPECT_EQ(GetTraceFlag(other), other == flag ? 1 : 0) << other;
    SetTraceFlag(flag, 0);
    EXPECT_EQ(GetTraceFlag(flag), 0);
    SetTraceFlag(flag, 1);
    EXPECT_EQ(GetTraceFlag(flag), 1);
    QuitTrace();
    EXPECT_EQ(GetTraceFlag(flag), 0);
    SetTraceFlag(flag, 0);
  }
}

TEST_F(TraceTest, WindowRecordsAre128BytesReadFromTheStream) {
  const int32_t stream = InitTrace(kTraceWindow);
  ASSERT_GT(stream, 0);
  TraceGlobal("appInstance by ", 7, 0xDEADBEEF);
  EXPECT_EQ(GetTraceRecCount(), 1);
  char record[kTraceRecordBytes];
  ASSERT_EQ(ReadStreamBytes(stream, record, kTraceRecordBytes), 0);
  // Records carry no terminator, so the string is built from an explicit length.
  const std::string line(record, kTraceRecordBytes);
  const std::string want = "  TNode: Set Global::appInstance by 7, value = EFBEADDE";
  EXPECT_EQ(line.substr(0, want.size()), want);
  EXPECT_EQ(line.find_first_not_of(' ', want.size()), std::string::npos);  // blank-padded

  // A long line takes several records; the reader continues where it stopped.
  TraceRecHeader(&kTNode, 0);
  // With the "TNode: " prefix the line has 307 characters, which fill records of 128, 128 and 51
  // plus padding. Together with the earlier record that makes 4.
  TraceString(std::string(300, 'x').c_str());
  TraceEndMarker();
  EXPECT_EQ(GetTraceRecCount(), 4);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ReadStreamBytes(stream, record, kTraceRecordBytes), 0);
  EXPECT_NE(ReadStreamBytes(stream, record, kTraceRecordBytes), 0);  // nothing more yet
  // The failed read above was intended, so its error is cleared before teardown.
  ResetErrorHandler(kErrStreamIO);
}

TEST_F(TraceTest, WritingTracesLeavesTheProgramsStreamsAlone) {
  const int32_t mine = NewStream(kStreamMemory);
  // Tracing writes to a stream of its own; the program's chosen output must still be selected
  // afterwards and have received no bytes.
  SetOutputStream(mine);
  InitTrace(kTraceWindow);
  TraceGlobal("x", 1, 1);
  EXPECT_EQ(GetOutputStream(), mine);
  EXPECT_EQ(GetStreamLength(mine), 0);
}

TEST_F(TraceTest, TheWindowStreamIsEmptiedOnceRead) {
  const int32_t stream = InitTrace(kTraceWindow);
  char record[kTraceRecordBytes];
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 1000; ++i) {
      TraceRecHeader(&kTNode, 0);
      TraceLongs(&i, 1);
      TraceEndMarker();
    }
    // Reads until the stream runs dry, since space can be reclaimed only once the reader has
    // caught up.
    while (ReadStreamBytes(stream, record, kTraceRecordBytes) == 0) {
    }
    ResetErrorHandler(kErrStreamIO);
  }
  EXPECT_EQ(GetTraceRecCount(), 3000);
  // Keeping all 3000 records would take 3000 times 128 bytes, so a length below 2000 records
  // proves that read ones were dropped.
  EXPECT_LT(GetStreamLength(stream), 2000 * kTraceRecordBytes);
}

TEST_F(TraceTest, FileDestinationWritesLines) {
  ASSERT_GT(InitTrace(kTraceFile), 0);
  TraceRecHeader(&kTNode, 0);
  int32_t longs[3] = {1, -2, 3};
  TraceLongs(longs, 3);
  TraceEndMarker();
  TraceGlobal("gopher by ", -5, 0x01020304);
  // Tracing ends before the file is opened for reading, so the complete output is there to
  // compare.
  QuitTrace();
  std::ifstream in(dir_ + "trace.txt");
  std::stringstream text;
  text << in.rdbuf();
  // Lines in the file end with a newline and are not padded to 128 characters as window records
  // are.
  EXPECT_EQ(text.str(), "TNode: 1 -2 3\n  TNode: Set Global::gopher by -5, value = 04030201\n");
}

// The context is the vector given to SetTraceSink. Each line is copied by its length, so the test
// does not depend on the tracer's buffer after the call returns.
void Collect(const char* line, int32_t length, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(line, static_cast<size_t>(length));
}

TEST_F(TraceTest, TheSinkSeesEveryLineAndNothingGoesOutWhenOff) {
  std::vector<std::string> lines;
  SetTraceSink(Collect, &lines);
  EXPECT_EQ(TraceRecHeader(&kTNode, 0), 0);  // off: no record
  TraceString("lost");
  TraceEndMarker();
  EXPECT_TRUE(lines.empty());
  InitTrace(kTraceAux);
  EXPECT_EQ(TraceRecHeader(&kTNode, 0), 1);
  TraceString("one");
  // A new header finishes the open record.
  TraceRecHeader(nullptr, 0);
  // The header before this had no module, so the line gets no name prefix and is just "two".
  TraceString("two");
  TraceEndMarker();
  EXPECT_EQ(lines, (std::vector<std::string>{"TNode: one", "two"}));
}

}  // namespace
