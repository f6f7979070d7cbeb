// The exception filter: class texts, the first two shown, single steps not counted.
#include <gtest/gtest.h>

#include "app/FatalException.h"
#include "platform/win/WinTest.h"

namespace {

// Checks how exception codes turn into class texts and how HandleFatalException reports faults: it
// answers continue-search each time, while the message boxes stop after two.
TEST(FatalExceptionTest, ClassTexts) {
  const struct {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0xC0000005, "General Exception"},          {0x80000003, "Breakpoint Encountered"},
      {0xC000008E, "Floating point error - divide by zero"},
      {0xC0000094, "Integer divide by zero"},     {0xC00000FD, "Stack Overflow"},
      {0xC0000093, "Floating point error - underflow"},
      {0x12345678, "Unknown Exception detected"},
  };
  for (const auto& c : cases) EXPECT_STREQ(ExceptionClassText(c.code), c.text) << std::hex << c.code;
}

// Null and the single step go first and must use up neither of the two places. Of the calls fault,
// divide, fault that follow, the third still answers continue-search but adds no box, so the total
// stays at 2 and box 1 is the divide.
TEST(FatalExceptionTest, OnlyTheFirstTwoAreShown) {
  WinReset();
  // The count outlives a test, so it is cleared here and again at the end; a count left at 2 would
  // keep this test from seeing any box.
  ResetFatalExceptionCount();
  FatalExceptionInfo step{kExceptionSingleStep, 0, 0, 0};
  FatalExceptionInfo fault{0xC0000005, 0x1000, 0x2000, 0x55};
  FatalExceptionInfo divide{0xC000008E, 0x1000, 0x2000, 0x4};
  EXPECT_EQ(HandleFatalException(nullptr), kExceptionContinueSearch);
  EXPECT_EQ(HandleFatalException(&step), kExceptionContinueSearch);
  EXPECT_EQ(HandleFatalException(&fault), kExceptionContinueSearch);
  EXPECT_EQ(HandleFatalException(&divide), kExceptionContinueSearch);
  EXPECT_EQ(HandleFatalException(&fault), kExceptionContinueSearch);
  ASSERT_EQ(WinTestMessageBoxes().size(), 2u);
  EXPECT_EQ(WinTestMessageBoxes()[0].caption, "Zentora exception detected");
  // The status word is shown only for floating-point codes.
  EXPECT_NE(WinTestMessageBoxes()[0].text.find("Exception code: C0000005,\tFloating point status: 0\n"),
            std::string::npos);
  EXPECT_NE(WinTestMessageBoxes()[1].text.find("Floating point error - divide by zero"), std::string::npos);
  EXPECT_NE(WinTestMessageBoxes()[1].text.find("Floating point status: 4\n"), std::string::npos);
  ResetFatalExceptionCount();
  WinReset();
}

}  // namespace
