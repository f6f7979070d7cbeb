// The interpreter core through its own interface: stacks, spaces, definitions,
// lookup, executors and errors.

#include <gtest/gtest.h>

#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "script/Intrprt.h"

namespace {

// Gives each test an interpreter with stacks of 8 entries and a native table of 16, small enough
// to fill in a short loop. The interpreter is released before memory and error handling, on which
// it rests.
class InterpreterCore : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrInit(1);
    MemInit();
    IntrprtInit(8, 16);
    IntrprtScratchNew(300);
    space1 = IntrprtSpaceNew(2000);
  }
  void TearDown() override {
    IntrprtRelease();
    MemQuit();
    ErrQuit();
  }
  int32_t space1 = 0;
};

int gCalls = 0;
// Takes nothing from the call and returns an empty result; the counter alone shows whether the
// interpreter got as far as calling it.
ScriptResult CountCall(ScriptCall&) {
  ++gCalls;
  return {};
}

TEST_F(InterpreterCore, FullStacksRefuseAndStayAsTheyWere) {
  for (int i = 0; i < 8; ++i) IntrprtPushLong(i);
  EXPECT_FALSE(IntrprtErrorPending());
  IntrprtPushLong(99);
  EXPECT_EQ(IntrprtErrorCode(), kScrErrStackFull);
  EXPECT_EQ(IntrprtValueDepth(), 8);
  EXPECT_EQ(IntrprtTypeDepth(), 8);
  // Cell 0 is the top of the stack. It still holds 7, the last value that fitted, so 99 was
  // dropped.
  EXPECT_EQ(IntrprtCellLong(0), 7);
  IntrprtClearError();

  struct Stack {
    void (*push)();
    void (*pop)();
  } stacks[] = {
      {[] { IntrprtRetPush(1); }, [] { IntrprtRetPop(); }},
      {[] { IntrprtFramePush(1); }, [] { IntrprtFramePop(); }},
      {[] { IntrprtCtlPush(1); }, [] { IntrprtCtlPop(); }},
  };
  // Each stack is filled, overfilled, emptied and popped once too often. The error is cleared in
  // between, since a pending one would hide the next of equal severity.
  for (const Stack& st : stacks) {
    for (int i = 0; i < 8; ++i) st.push();
    EXPECT_FALSE(IntrprtErrorPending());
    st.push();
    EXPECT_EQ(IntrprtErrorCode(), kScrErrStackFull);
    IntrprtClearError();
    for (int i = 0; i < 8; ++i) st.pop();
    EXPECT_FALSE(IntrprtErrorPending());
    st.pop();
    EXPECT_EQ(IntrprtErrorCode(), kScrErrStackEmpty);
    IntrprtClearError();
  }
}

TEST_F(InterpreterCore, SpaceIndicesEndAt252AndAreNotReused) {
  EXPECT_EQ(space1, 1);
  int32_t second = IntrprtSpaceNew(16);
  EXPECT_EQ(second, 2);
  IntrprtSpaceFree(second);
  int32_t last = 0;
  // Space 2 is free again at this point. Were it handed out a second time, the last index would
  // end one below kLastSpace.
  for (int i = 3; i <= kLastSpace; ++i) last = IntrprtSpaceNew(4);
  EXPECT_EQ(last, kLastSpace);
  EXPECT_FALSE(IntrprtErrorPending());
  EXPECT_EQ(IntrprtSpaceNew(4), 0);
  EXPECT_EQ(IntrprtErrorCode(), kScrErrMemory);
}

TEST_F(InterpreterCore, DefiningNeeds256FreeWords) {
  IntrprtSpaceSelect(IntrprtSpaceNew(300));
  int32_t here = IntrprtHere();
  // Leaves 255 free words, one fewer than a definition needs.
  IntrprtSetHere(300 - 255);
  here = IntrprtHere();
  IntrprtDefineWord("tight", 0, 0, kWordCompiledProc, 0);
  EXPECT_EQ(IntrprtErrorCode(), kScrErrSpaceFull);
  // The refusal must come before anything is written, so the fill position stays and the name is
  // not found.
  EXPECT_EQ(IntrprtHere(), here);
  IntrprtClearError();
  EXPECT_EQ(IntrprtFindWord("tight"), 0u);
}

TEST_F(InterpreterCore, SecondDefinitionIsRefusedButMadeAndFirstIsFound) {
  IntrprtDefineProc(CountCall, "twice", 0, 0, 10);
  uint32_t first = IntrprtCurrentDefinition();
  EXPECT_FALSE(IntrprtErrorPending());
  IntrprtDefineWord("twice", 0, 0, kWordCompiledProc, 0);
  EXPECT_EQ(IntrprtErrorCode(), kScrErrDuplicate);
  IntrprtClearError();
  // The error does not stop the definition: a new word exists, but lookup keeps returning the
  // earlier one.
  EXPECT_NE(IntrprtCurrentDefinition(), first);
  EXPECT_EQ(IntrprtFindWord("twice"), first);
}

TEST_F(InterpreterCore, HiddenWordIsNotFoundButALaterOneIs) {
  IntrprtDefineProc(CountCall, "shy", 0, 0, 10);
  IntrprtHideWord("shy");
  EXPECT_EQ(IntrprtFindWord("shy"), 0u);
  IntrprtDefineProc(CountCall, "shy", 0, 0, 10);
  uint32_t later = IntrprtCurrentDefinition();
  EXPECT_FALSE(IntrprtErrorPending()) << "a hidden name is no duplicate";
  EXPECT_EQ(IntrprtFindWord("shy"), later);
}

TEST_F(InterpreterCore, NativeWithWrongArgumentIsNotCalledAndValueStays) {
  gCalls = 0;
  IntrprtDefineProc(CountCall, "takesLong", kTypeLong, 1, 10);
  uint32_t w = IntrprtCurrentDefinition();
  IntrprtPushReal(2.5);
  IntrprtRunWord(w);
  EXPECT_EQ(IntrprtErrorCode(), kScrErrTypeMismatch);
  EXPECT_EQ(gCalls, 0);
  // A refused call leaves its argument on the stack, so it has to be dropped by hand before the
  // next attempt.
  EXPECT_EQ(IntrprtValueDepth(), 1);
  EXPECT_DOUBLE_EQ(IntrprtCellReal(0), 2.5);
  IntrprtClearError();
  IntrprtSetValueDepth(0);
  IntrprtPushLong(3);
  IntrprtRunWord(w);
  EXPECT_FALSE(IntrprtErrorPending());
  EXPECT_EQ(gCalls, 1);
  // The accepted call has consumed its argument and pushed nothing.
  EXPECT_EQ(IntrprtValueDepth(), 0);
}

TEST_F(InterpreterCore, UnifyKeepsOrSwapsToPutThePointerOnTop) {
  uint32_t address = IntrprtCellAddress(1);
  // long deeper, pointer on top: order kept.
  IntrprtPushLong(3);
  // A pointer is an ordinary long cell; only the type given with it marks it as an address.
  IntrprtPushLong(static_cast<int32_t>(address), kTypeLongPtr);
  int32_t top = kTypeLongPtr, deeper = kTypeLong;
  EXPECT_EQ(IntrprtUnifyOperands(top, deeper), kTypeLongPtr);
  EXPECT_EQ(IntrprtCellLong(0), static_cast<int32_t>(address));
  EXPECT_EQ(IntrprtCellLong(1), 3);
  IntrprtSetValueDepth(0);
  // pointer deeper, long on top: swapped.
  IntrprtPushLong(static_cast<int32_t>(address), kTypeLongPtr);
  IntrprtPushLong(3);
  top = kTypeLong;
  deeper = kTypeLongPtr;
  EXPECT_EQ(IntrprtUnifyOperands(top, deeper), kTypeLongPtr);
  // The cells now lie as in the first case, so later code can rely on the pointer being on top
  // whichever way the operands were written.
  EXPECT_EQ(IntrprtCellLong(0), static_cast<int32_t>(address));
  EXPECT_EQ(IntrprtCellLong(1), 3);
  // two pointers: error 11.
  top = deeper = kTypeLongPtr;
  EXPECT_EQ(IntrprtUnifyOperands(top, deeper), 128);
  EXPECT_EQ(IntrprtErrorCode(), kScrErrTypeMismatch);
}

TEST_F(InterpreterCore, ConvertCell) {
  // Reals are cut towards zero, so -2.7 gives -2. A char keeps the low eight bits with their sign:
  // 300 - 256 = 44, and 200 - 256 = -56.
  struct Row {
    int32_t from, to;
    double in;
    double out;
  } rows[] = {
      {kTypeReal, kTypeLong, -2.7, -2}, {kTypeReal, kTypeChar, 300.0, 44}, {kTypeLong, kTypeReal, -5, -5.0},
      {kTypeChar, kTypeLong, -3, -3},   {kTypeLong, kTypeChar, 200, -56},
  };
  for (const Row& r : rows) {
    // Empties the stack so that cell 0 is this row's value and the depth of 8 is not used up.
    IntrprtSetValueDepth(0);
    if (r.from == kTypeReal)
      IntrprtPushReal(r.in);
    else
      IntrprtPushLong(static_cast<int32_t>(r.in), r.from);
    IntrprtConvertCell(0, r.from, r.to);
    double got = r.to == kTypeReal ? IntrprtCellReal(0) : (r.to == kTypeChar ? IntrprtCellChar(0) : IntrprtCellLong(0));
    EXPECT_EQ(got, r.out) << r.from << "->" << r.to;
  }
}

TEST_F(InterpreterCore, TypeCodeArithmetic) {
  EXPECT_EQ(IntrprtPtrType(kTypeLong), kTypeLongPtr);
  EXPECT_EQ(IntrprtPtrType(kTypeLongPtr), 0x32);
  // Here the pointer levels end: the code maps to itself instead of running into another type.
  EXPECT_EQ(IntrprtPtrType(0x72), 0x72);
  EXPECT_EQ(IntrprtPointeeType(0x32), kTypeLongPtr);
  EXPECT_EQ(IntrprtPointeeType(kTypeRealPtr), kTypeReal);
  EXPECT_EQ(IntrprtTypeSize(kTypeChar), 1);
  EXPECT_EQ(IntrprtTypeSize(kTypeReal), 8);
  // The pointer takes 4 bytes although the char it leads to takes 1, because script addresses are
  // 32-bit values.
  EXPECT_EQ(IntrprtTypeSize(kTypeCharPtr), 4);
}

TEST_F(InterpreterCore, WordOfNoKindIsError16) {
  IntrprtDefineWord("nokind", 0, 0, 0, 0);
  uint32_t w = IntrprtCurrentDefinition();
  // Gives the word a body, so that the refusal is due to its kind and not to missing code.
  IntrprtCompileWord(kCodeEnd);
  IntrprtRunWord(w);
  EXPECT_EQ(IntrprtErrorCode(), kScrErrBadKind);
  IntrprtClearError();
  IntrprtRunWord(0x05123456u);  // leads nowhere
  EXPECT_EQ(IntrprtErrorCode(), kScrErrBadKind);
}

TEST_F(InterpreterCore, NativeTableFull) {
  // Fills the table exactly; the sixteenth entry must still go in without an error.
  for (int i = 0; i < 16; ++i) {
    // Appended rather than "n" + ..., which g++ 12 at -O3 wrongly warns about.
    std::string name = "n";
    name += std::to_string(i);
    IntrprtDefineProc(CountCall, name.c_str(), 0, 0, 10);
  }
  EXPECT_FALSE(IntrprtErrorPending());
  int32_t here = IntrprtHere();
  IntrprtDefineProc(CountCall, "oneTooMany", 0, 0, 10);
  ErrRecord rec;
  ASSERT_EQ(ErrGet(kErrScript, &rec), kSevFatal);
  EXPECT_EQ(rec.code, kScrErrNativeFull);
  // The full table is noticed before the word is laid down, so no name is left that leads to no
  // function.
  EXPECT_EQ(IntrprtHere(), here) << "nothing is defined";
}

TEST_F(InterpreterCore, FirstErrorWinsAndRunTimeTextNamesTheWord) {
  IntrprtDefineProc(CountCall, "culprit", kTypeLong, 1, 10);
  uint32_t w = IntrprtCurrentDefinition();
  IntrprtRunWord(w);  // no argument: error 4
  ErrRecord rec;
  ASSERT_EQ(ErrGet(kErrScript, &rec), kSevError);
  EXPECT_EQ(rec.code, kScrErrTypeEmpty);
  EXPECT_STREQ(rec.text, "\rStack0: culprit");
  IntrprtError(kScrErrSyntax);
  // An error of the same severity does not overwrite the first, which keeps the original cause
  // readable.
  EXPECT_EQ(IntrprtErrorCode(), kScrErrTypeEmpty) << "a second error is dropped";
  IntrprtError(kScrErrMemory);
  EXPECT_EQ(IntrprtErrorCode(), kScrErrMemory) << "a more severe one replaces it";
}

TEST_F(InterpreterCore, ExposedBlocksAreReachableOnlyWithinTheirBounds) {
  int32_t block[4] = {1, 2, 3, 4};
  uint32_t a = IntrprtExposeBlock(block, sizeof block);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(IntrprtAddressToHost(a + 12, 4), reinterpret_cast<uint8_t*>(&block[3]));
  // The block is 16 bytes long. Four bytes from offset 12 end exactly at 16, from 13 they would
  // end at 17.
  EXPECT_EQ(IntrprtAddressToHost(a + 13, 4), nullptr);
  EXPECT_EQ(IntrprtAddressToHost(a - 4, 4), nullptr);
  IntrprtWithdrawBlock(a);
  EXPECT_EQ(IntrprtAddressToHost(a, 4), nullptr);
  EXPECT_EQ(IntrprtAddressToHost(0, 1), nullptr);
  EXPECT_EQ(IntrprtAddressToHost(IntrprtCellAddress(0), 8), nullptr) << "cell 0 is below the stack";
  // Cells count from 1 here, so with a stack of 8 the last valid one is cell 8 and cell 9 is
  // already outside.
  EXPECT_NE(IntrprtAddressToHost(IntrprtCellAddress(8), 8), nullptr);
  EXPECT_EQ(IntrprtAddressToHost(IntrprtCellAddress(9), 8), nullptr);
}

TEST_F(InterpreterCore, FailedAllocationIsError7) {
  // The fixture has already started an interpreter, which must go before a second start can be
  // made to fail.
  IntrprtRelease();
  MemSetTest(1);
  MemSetFailure(2, 0.0);
  IntrprtInit(8, 16);
  // Failures are switched off again before the checks, so that nothing later in the test or in
  // TearDown meets them.
  MemSetFailure(-1, 0.0);
  MemSetTest(0);
  ErrRecord rec;
  ASSERT_EQ(ErrGet(kErrScript, &rec), kSevFatal);
  EXPECT_EQ(rec.code, kScrErrMemory);
  EXPECT_EQ(ErrGet(kErrMemory), 0) << "the memory error is reset";
  // TearDown still calls the release, which therefore has to cope with an interpreter that did not
  // start.
  EXPECT_FALSE(IntrprtIsRunning());
}

}  // namespace
