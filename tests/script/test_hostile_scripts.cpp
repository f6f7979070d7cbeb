// Scripts written to break the interpreter end in script errors: they never read or
// write outside what they were given and never exhaust the machine stack.

#include <gtest/gtest.h>

#include <string>

#include "ScriptRunner.h"

namespace {

constexpr int32_t kScrErrNone = 0;

// A count of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

struct Hostile {
  std::string name;
  std::string text;
  int32_t error;
};

TEST(HostileScripts, EndInScriptErrors) {
  // Plain recursion runs out of value stack, while local arrays run out of type stack first. The
  // function with a[5000] is not called, so its error must come from compiling it. The long
  // literal is 2 to the power of 32, one more than 32 bits hold, and the real is 10 to the power
  // of 400, above the largest double of about 1.8e308.
  const Hostile cases[] = {
      {"endless recursion", "long r(long n) { return (r(n + 1)); } Print(r(0));", kScrErrStackFull},
      {"recursion with local arrays", "void r() { long a[300]; r(); } r();", kScrErrTypeFull},
      {"local array larger than the stack", "void r() { long a[5000]; }", kScrErrTypeFull},
      {"deep parentheses", "Print(" + Repeat("(", 2000) + "1" + Repeat(")", 2000) + ");", kScrErrStackFull},
      {"deep operands", "Print(1" + Repeat("+(1", 1200) + Repeat(")", 1200) + ");", kScrErrStackFull},
      {"pointer below the code space", "long a[2]; longptr p; p = a; p = p - 100000; *p = 1;", kScrErrTypeMismatch},
      {"pointer far past the stack", "long f() { long x; longptr p; p = &x; p = p + 1000000; return (*p); } Print(f());",
       kScrErrTypeMismatch},
      {"forged address", "longptr p; p = 123456789; Print(*p);", kScrErrTypeMismatch},
      {"forged stack address", "longptr p; p = 0 - 2147483647 - 1; Print(*p);", kScrErrTypeMismatch},
      {"unterminated text", "void t() { Print(\"never closed); }", kScrErrSyntax},
      {"unterminated comment", "long x; /* to the end", kScrErrSyntax},
      {"huge long literal", "Print(4294967296);", kScrErrSyntax},
      {"huge real literal", "Print(1" + Repeat("0", 400) + ".0);", kScrErrSyntax},
      {"token too long", "long " + Repeat("x", 300) + ";", kScrErrSyntax},
      {"huge global array", "long a[100000];", kScrErrTypeMismatch},
      {"unfinished function", "long f(long a) { if (a) { while (a) {", kScrErrLeftOpen},
      {"closer storm", Repeat("} ", 50), kScrErrSyntax},
      {"long token in a comment is fine", "/* " + Repeat("=", 300) + " */ Print(1);", kScrErrNone},
      {"return outside a function", "return (1); return (2);", kScrErrStackEmpty},
      {"store over an array's descriptor", "long a[2]; longptr p; p = a; *(p - 1) = 5;", kScrErrTypeMismatch},
      {"store past an array's data", "long a[2]; longptr p; p = a; *(p + 2) = 5;", kScrErrTypeMismatch},
      {"store into a function's code", "long f() { return (1); } long a[2]; longptr p; p = a; *(p - 6) = 0;",
       kScrErrTypeMismatch},
      {"store into the words of the language", "longptr p; p = &p; p = p - 2000; *p = 0;", kScrErrTypeMismatch},
  };
  for (const Hostile& h : cases) {
    // A fresh runner for each case, so that words defined or errors raised by one script cannot
    // reach the next.
    ScriptRunner runner;
    ASSERT_TRUE(runner.Started());
    ScriptOutcome out = runner.Run(h.text);
    EXPECT_EQ(out.error, h.error) << h.name;
    // The interpreter stays usable afterwards.
    ScriptOutcome after = runner.Run("Print(6*7);");
    EXPECT_EQ(after.error, 0) << h.name;
    // Exact equality holds because the first run's output was already taken out of the buffer with
    // its own outcome.
    EXPECT_EQ(after.output, "42\r\n") << h.name;
  }
}

// A script that tries to scribble over its own code space, header and code alike:
// the first store outside data is refused, and the code runs on unharmed.
TEST(HostileScripts, CodeCannotBeScribbledOver) {
  // Values that differ widely as code words, from zero over small numbers to the largest long and
  // negative ones; the refusal must not depend on what is stored.
  const char* patterns[] = {"12345", "0", "0 - 1", "2147483647", "0 - 16777216"};
  for (const char* pattern : patterns) {
    ScriptRunner runner;
    // The sweep starts 40 longs below the array, so it leaves the array's data with its very first
    // store. The function victim is defined beside the array to be called later as proof.
    std::string text =
        "long a[2];\n"
        "long victim(long n) { if (n > 0) { return (victim(n - 1) + 1); } return (0); }\n"
        "void scribble() { longptr p; long i; p = a; i = 0 - 40; while (i < 400) { *(p + i) = " +
        std::string(pattern) +
        "; i = i + 1; } }\n"
        "scribble();\n";
    EXPECT_EQ(runner.Run(text).error, kScrErrTypeMismatch) << pattern;
    ScriptOutcome out = runner.Run("Print(victim(3));");
    EXPECT_EQ(out.error, 0) << pattern;
    // Three calls add 1 each to the 0 of the innermost one, which gives 3 only if the compiled
    // code is intact.
    EXPECT_EQ(out.output, "3\r\n") << pattern;
  }
}

// Calls reaching into a freed code space are refused.
TEST(HostileScripts, FreedSpaceLeadsNowhere) {
  ScriptRunner runner;
  ASSERT_EQ(runner.Run("NewSpace gone long f() { return (1); }").error, 0);
  int32_t space = 0;
  // The script does not report the index of its new space, so it is recognised by its limit of
  // 2000 words; the runner's own space was asked for with 20000.
  for (int32_t i = 2; i <= kLastSpace; ++i)
    if (IntrprtSpaceLimit(i) == 2000) space = i;
  ASSERT_NE(space, 0);
  IntrprtSpaceSelect(space);
  // Must be looked up before the space is freed, as the test needs a word address that was valid
  // once.
  uint32_t f = IntrprtFindWord("f");
  IntrprtSpaceSelect(1);
  ASSERT_NE(f, 0u);
  IntrprtSpaceFree(space);
  // Runs the stale address: it has to end in an error instead of following whatever the memory
  // holds now.
  IntrprtRunWord(f);
  EXPECT_EQ(IntrprtErrorCode(), kScrErrBadKind);
  IntrprtClearError();
}

}  // namespace
