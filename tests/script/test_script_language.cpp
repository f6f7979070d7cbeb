// Table-driven runs of the language: each row is a text, what Print writes and the
// script error it ends in (0 for none).

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "ScriptRunner.h"

namespace {

// A null text marks a row whose script is built at run time; the test must fill it in before the
// row reaches RunTable.
struct Case {
  const char* name;
  const char* text;
  const char* output;
  int32_t error;
};

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failed start
// therefore ends this table, while a failed row is reported by name and the next one still runs.
void RunTable(const Case* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    // Rows reuse names such as x, p and t, and some end in an error, so each gets its own
    // interpreter.
    ScriptRunner runner;
    ASSERT_TRUE(runner.Started());
    ScriptOutcome out = runner.Run(c.text);
    EXPECT_EQ(out.error, c.error) << c.name << " (token \"" << out.token << "\")";
    // Output is compared for failing rows too: what a script printed before its error still
    // counts, as in "Print(1));", which prints 1 and then ends in error 8.
    EXPECT_EQ(out.output, c.output) << c.name;
  }
}

// Prefix minus takes the whole sum after it, so -1+3 is -(1+3) = -4, and rows that need a negative
// operand put it in parentheses. Narrowing keeps the low 8 bits: 300 becomes 300 - 256 = 44, and
// 100 + 100 becomes 200 - 256 = -56. A char plus a long is worked out as a long and does not wrap
// at 8 bits. The smallest long is built as 0-2147483647-1.
const Case kArithmetic[] = {
    {"precedence of * over +", "Print(1+2*3);", "7\r\n", 0},
    {"+ and > share one level", "Print(1+2>2);", "1\r\n", 0},
    {"long division truncates", "Print(7/2);", "3\r\n", 0},
    {"negative division toward zero", "Print((-7)/2);", "-3\r\n", 0},
    {"real division converts the long", "Print(7.0/2);", "3.500000\r\n", 0},
    {"long plus real is real", "Print(1+0.5);", "1.500000\r\n", 0},
    {"long equals real after conversion", "Print(1==1.0);", "1\r\n", 0},
    {"minus zero is false", "Print((-0.0) || 0);", "0\r\n", 0},
    {"and evaluates both", "Print(1 && 2.5);", "1\r\n", 0},
    {"subtraction left to right", "Print(10-3-2);", "5\r\n", 0},
    {"prefix minus binds below +", "Print(-1+3);", "-4\r\n", 0},
    {"long arithmetic wraps", "Print(2147483647+1);", "-2147483648\r\n", 0},
    {"smallest long divided by -1 wraps", "Print((0-2147483647-1)/(-1));", "-2147483648\r\n", 0},
    {"long division by zero", "Print(1/0);", "", 11},
    {"real division by zero follows IEEE", "Print(1.0/0>1000000.0);", "1\r\n", 0},
    {"char plus long is long", "char c; c = 5; Print(c + 1000);", "1005\r\n", 0},
    {"char plus char wraps in 8 bits", "char c; c = 100; Print(c + c);", "-56\r\n", 0},
    {"char prints as a number", "char c; c = 65; Print(c);", "65\r\n", 0},
    {"300 stored in a char is 44", "char c; c = 300; Print(c);", "44\r\n", 0},
    {"2.7 stored in a long is 2", "long x; x = 2.7; Print(x);", "2\r\n", 0},
    {"huge real into a long", "long x; x = 1.0e300; Print(x);", "-2147483648\r\n", 0},
    {"assignment fetches nothing", "long x; x = 5; Print(x);", "5\r\n", 0},
    {"a global starts at zero", "long g; Print(g);", "0\r\n", 0},
    {"declaration with a pointer second", "long x, *p; x = 4; p = &x; Print(*p);", "4\r\n", 0},
    {"declaration with a pointer first", "long *p, q; q = 3; p = &q; Print(*p + q);", "6\r\n", 0},
    {"store through a pointer", "long x; longptr p; p = &x; *p = 9; Print(x);", "9\r\n", 0},
    {"an asterisk after = fetches", "long x, y; longptr p; y = 3; p = &y; x = *p; Print(x);", "3\r\n", 0},
    {"longptr plus 3", "long a[4]; a[3] = 7; longptr p; p = a; Print(*(p + 3));", "7\r\n", 0},
    {"3 plus longptr", "long a[4]; a[3] = 7; longptr p; p = a; Print(*(3 + p));", "7\r\n", 0},
    {"realptr minus 1", "real r[2]; r[0] = 1.5; realptr q; q = &r[1]; Print(*(q - 1));", "1.500000\r\n", 0},
    {"charptr steps by one", "char s[] = \"abc\"; charptr p; p = s; Print(*(p + 2));", "99\r\n", 0},
    {"pointer compared in written order", "long x; longptr p; p = &x; Print(p > 0); Print(0 > p);",
     "1\r\n0\r\n", 0},
    {"two pointers cannot be added", "long x; longptr p; p = &x; Print(p + p);", "", 11},
    {"a pointer times a long", "long x; longptr p; p = &x; Print(p * 2);", "", 11},
    {"minus of a pointer", "long x; longptr p; p = &x; Print(-p);", "", 11},
    {"fetch through null", "longptr p; Print(*p);", "", 11},
    {"store through null", "longptr p; *p = 1;", "", 11},
    {"index far outside", "long a[2]; Print(a[1000000]);", "", 11},
    {"indexed element and its address", "long a[3]; a[1] = 8; longptr p; p = &a[1]; Print(*p);", "8\r\n", 0},
    {"constant", "const half 0.5 ; Print(half * 3);", "1.500000\r\n", 0},
    {"char array with text prints", "char s[] = \"hey\"; Print(s);", "hey\r\n", 0},
    {"huge long literal", "Print(99999999999);", "", 12},
    {"huge real literal", "Print(1.0e999);", "", 12},
    {"unknown word", "Print(nosuch);", "", 1},
    {"caret names no word", "Print(1 ^ 2);", "", 1},
    {"procedure followed by a number", "Print 1;", "", 12},
};

// Pointer arithmetic in these rows counts elements, not bytes: p + 3 on a longptr reaches a[3],
// and q - 1 on a realptr steps back one whole real. Only a pointer with a long offset works;
// adding two pointers, multiplying one or negating one ends in error 11, as does a fetch or store
// through null.
TEST(ScriptLanguage, ArithmeticTypesAndPointers) { RunTable(kArithmetic, std::size(kArithmetic)); }

// The same slip can give different codes by place: an unused result is error 5 inside a body and 3
// between definitions. Tokens are split at blanks, so "{Print" is read as one unknown word. The
// junk(77) row calls a function with 77 first, so that z would show a leftover value if its local
// were not cleared. In the Immediate row hi runs while t is being compiled, which is why 5 appears
// although t is not called.
const Case kFunctions[] = {
    {"function with a parameter", "long f(long a) { return (a + 1); } Print(f(5));", "6\r\n", 0},
    {"two parameters in order", "long d(long a, long b) { return (a - b); } Print(d(10, 3));", "7\r\n", 0},
    {"long and real parameters", "real g(long a, real b) { return (b + a); } Print(g(1, 2.5));", "3.500000\r\n", 0},
    {"arguments swapped in a body", "real g(long a, real b) { return (b); } void t() { Print(g(2.5, 1)); }", "", 11},
    {"arguments swapped between definitions", "real g(long a, real b) { return (b); } Print(g(2.5, 1));", "", 11},
    {"recursion", "long fib(long n) { if (n < 2) { return (n); } return (fib(n-1) + fib(n-2)); } Print(fib(15));",
     "610\r\n", 0},
    {"no return gives zero", "long z() { long q; q = 1; } Print(z());", "0\r\n", 0},
    {"real function without return", "real z() { } Print(z());", "0.000000\r\n", 0},
    {"return inside a loop ends the function",
     "long w() { long i; i = 0; while (1) { i = i + 1; if (i == 5) { return (i); } } return (0); } Print(w());",
     "5\r\n", 0},
    {"locals start at zero", "long junk(long a) { return (a); } long z() { long q; return (q); } Print(junk(77) + z());",
     "77\r\n", 0},
    {"local array", "long s() { long a[5]; long i, t; i = 0; while (i < 5) { a[i] = i * i; i = i + 1; } "
                    "t = a[0] + a[1] + a[2] + a[3] + a[4]; return (t); } Print(s());",
     "30\r\n", 0},
    {"local array element address", "long s() { long a[2]; longptr p; p = &a[1]; *p = 4; return (a[1]); } Print(s());",
     "4\r\n", 0},
    {"address of a parameter", "long s(long a) { longptr p; p = &a; *p = 12; return (a); } Print(s(1));", "12\r\n", 0},
    {"while loop", "long s(long n) { long i, t; i = 0; t = 0; while (i < n) { t = t + i; i = i + 1; } return (t); } "
                   "Print(s(10));",
     "45\r\n", 0},
    {"procedure", "void p(long a) { Print(a * 2); } p(21);", "42\r\n", 0},
    {"string literal", "void t() { Print(\"abc\"); } t();", "abc\r\n", 0},
    {"a string text may be written", "void t() { charptr p; p = \"abc\"; *p = 65; Print(p); } t();", "Abc\r\n", 0},
    {"escaped quote stays inside", "void t() { Print(\"a\\\"b\\\\c\"); } t();", "a\"b\\c\r\n", 0},
    {"comment between tokens", "long f(long a) /* the next one */ { return (a /* not */ + 1); } Print(f(1));", "2\r\n", 0},
    {"parameters end with their function", "long f(long a) { return (a); } a = 5;", "", 1},
    {"return glued to a name", "long f(long a) { return a; }", "", 12},
    {"fifth parameter", "long f5(long a, long b, long c, long d, long e) { return (a); }", "", 3},
    {"unused result in a body", "long f() { return (1); } void g() { f(); }", "", 5},
    {"unused result between definitions", "long f() { return (1); } f();", "", 3},
    {"return between definitions", "return (1);", "", 6},
    {"Print without an argument", "Print();", "", 4},
    {"if without a block", "void t() { if (1) Print(1); }", "", 17},
    {"if between definitions", "if (1) { Print(1); }", "", 14},
    {"while between definitions", "while (1) { Print(1); }", "", 14},
    {"else without if", "void t() { else { Print(1); } }", "", 12},
    {"name glued to a brace", "void t() { if (1) {Print(1); } }", "", 1},
    {"closer without opener", "Print(1));", "1\r\n", 8},
    {"opener left open", "Print((1;", "", 9},
    {"function left unfinished", "long f() { return (1);", "", 2},
    {"name defined twice", "long x; long x;", "", 13},
    {"string between definitions", "Print(\"abc\");", "", 12},
    {"string longer than 255", nullptr, "", 12},
    {"unterminated string", "void t() { Print(\"abc); }", "", 12},
    {"unterminated comment", "/* no end", "", 12},
    {"array size below one", "long a[0];", "", 11},
    {"const inside a body", "void t() { const k 1 ; }", "", 12},
    {"an immediate word runs while a body compiles", "void hi() { Print(5); } Immediate(); void t() { hi } Print(0);",
     "5\r\n0\r\n", 0},
    {"Debug does nothing", "Debug();", "", 0},
};

TEST(ScriptLanguage, FunctionsLocalsAndStatementErrors) {
  // The table is const, so the row without a text is completed in a copy.
  Case cases[std::size(kFunctions)];
  std::copy(std::begin(kFunctions), std::end(kFunctions), cases);
  // 256 characters are one more than a string may have. The string sits inside a function because
  // a string between definitions gives error 12 as well and would hide the cause. longString must
  // live until RunTable returns, since the row only points into it.
  std::string longString = "void t() { Print(\"" + std::string(256, 'x') + "\"); }";
  for (Case& c : cases)
    if (!c.text) c.text = longString.c_str();
  RunTable(cases, std::size(cases));
}

// An else must follow the condition of its own if, not the last condition that was evaluated. In
// the row with the while, the loop ends on a false test after i reaches 2, yet the outer if was
// true, so 99 must not be printed; the row with if (0) checks the same for an inner if. Several
// scripts leave i or n unset and rely on locals starting at zero.
const Case kBranches[] = {
    {"if else true and false", "void t(long c) { if (c) { Print(1); } else { Print(2); } } t(1); t(0);",
     "1\r\n2\r\n", 0},
    {"if without else", "void t(long c) { if (c) { Print(1); } Print(3); } t(1); t(0);", "1\r\n3\r\n3\r\n", 0},
    {"nested if in the then block keeps the outer choice",
     "void t(long a, long b) { if (a) { if (b) { Print(1); } else { Print(2); } } else { Print(3); } } "
     "t(1, 1); t(1, 0); t(0, 1);",
     "1\r\n2\r\n3\r\n", 0},
    {"nested if in the else block",
     "void t(long a, long b) { if (a) { Print(1); } else { if (b) { Print(2); } else { Print(3); } } } "
     "t(1, 0); t(0, 1); t(0, 0);",
     "1\r\n2\r\n3\r\n", 0},
    {"else after a while that ends the if block",
     "void t(long c) { long i; if (c) { while (i < 2) { i = i + 1; } } else { Print(99); } Print(i); } t(1);",
     "2\r\n", 0},
    {"else after a false inner if ending the block",
     "void t(long c) { if (c) { if (0) { Print(7); } } else { Print(99); } Print(0); } t(1);", "0\r\n", 0},
    {"else if chain", "void t(long c) { if (c == 1) { Print(1); } else if (c == 2) { Print(2); } else { Print(3); } "
                      "Print(0); } t(1); t(2); t(3);",
     "1\r\n0\r\n2\r\n0\r\n3\r\n0\r\n", 0},
    {"else if chain followed by an assignment",
     "void t(long c) { long x; x = 5; if (c == 1) { Print(1); } else if (c == 2) { Print(2); } x = c; Print(x); } "
     "t(1); t(2); t(3);",
     "1\r\n1\r\n2\r\n2\r\n3\r\n", 0},
    {"a pointer condition is false", "void t() { long x; longptr p; p = &x; if (p) { Print(1); } else { Print(2); } } t();",
     "2\r\n", 0},
    {"a real condition of 0.5 is false", "void t() { if (0.5) { Print(1); } else { Print(2); } } t();", "2\r\n", 0},
    {"a real condition of 1.5 is true", "void t() { if (1.5) { Print(1); } else { Print(2); } } t();", "1\r\n", 0},
    {"nested while loops", "long m() { long i, j, n; while (i < 3) { j = 0; while (j < 4) { n = n + 1; j = j + 1; } "
                           "i = i + 1; } return (n); } Print(m());",
     "12\r\n", 0},
    {"while that never runs", "void t() { while (0) { Print(1); } Print(2); } t();", "2\r\n", 0},
};

// Conditions are judged as whole numbers: 0.5 counts as false and 1.5 as true, and a pointer
// counts as false even when it is not null. In the nested loops j is set back to 0 on each outer
// turn, which gives 3 * 4 = 12 steps.
TEST(ScriptLanguage, BranchesAndLoops) { RunTable(kBranches, std::size(kBranches)); }

// Inside compiled words the interpreter takes its quick paths: the same results and
// errors as anywhere else.
const Case kInsideWords[] = {
    {"a char counter wraps in a loop", "void t() { char c; long i; while (i < 300) { c = c + 1; i = i + 1; } Print(c); } t();",
     "44\r\n", 0},
    {"a real sum in a loop", "void t() { real r; long i; while (i < 5) { r = r + 0.5; i = i + 1; } Print(r); } t();",
     "2.500000\r\n", 0},
    {"a pointer walks a local array",
     "void t() { long a[4]; longptr p; long i, n; while (i < 4) { a[i] = i + 1; i = i + 1; } p = a; i = 0; "
     "while (i < 4) { n = n + *(p + i); i = i + 1; } Print(n); } t();",
     "10\r\n", 0},
    {"a real comparison takes the else block",
     "void t(real x) { if (x > 2.5) { Print(1); } else { Print(2); } } t(2.0); t(3.0);", "2\r\n1\r\n", 0},
    {"deep recursion", "long d(long n) { if (n == 0) { return (0); } return (1 + d(n - 1)); } Print(d(200));",
     "200\r\n", 0},
    {"recursive calls inside a loop",
     "long f(long n) { if (n < 2) { return (n); } return (f(n - 1) + f(n - 2)); } "
     "void t() { long i, s; while (i < 10) { s = s + f(i); i = i + 1; } Print(s); } t();",
     "88\r\n", 0},
    {"division by zero inside a loop", "void t() { long i, x; while (i < 3) { x = 6 / (2 - i); i = i + 1; } } t();",
     "", 11},
    {"sums and differences of long locals wrap",
     "void t() { long x, y, z; y = 2147483647; z = 1; x = y + z; Print(x); x = z - y; Print(x); "
     "x = y - 3; Print(x); } t();",
     "-2147483648\r\n-2147483646\r\n2147483644\r\n", 0},
    {"a local char array element by a long index",
     "void t() { char s[4]; long i; s[2] = 200; i = 2; Print(s[i]); Print(s[i] + 1); } t();", "-56\r\n-55\r\n", 0},
    {"an index far outside a local array in a sum",
     "void t() { long a[3]; long i, s; i = 100000; s = s + a[i]; } t();", "", 11},
    {"a loop bound below zero",
     "void t() { long i, y; y = 0 - 3; i = 0 - 6; while (i < y) { i = i + 1; } Print(i); } t();", "-3\r\n", 0},
    {"a literal compared with a local", "void t() { long i, n; i = 10; while (0 < i) { i = i - 3; n = n + 1; } "
                                        "Print(n); Print(i); } t();",
     "4\r\n-2\r\n", 0},
    {"nested ifs without else",
     "void t(long a, long b) { if (a) { if (b) { Print(1); } } Print(2); } t(1, 1); t(1, 0); t(0, 1);",
     "1\r\n2\r\n2\r\n2\r\n", 0},
    {"a long sum stored in a real", "void t() { real r; long y; y = 3; r = y + 1; Print(r); } t();", "4.000000\r\n", 0},
    {"calls to a word of another space and back",
     "long g(long v) { return (v * 2); } NewSpace tools "
     "long h(long v) { long i, s; while (i < 3) { s = s + g(v + i); i = i + 1; } return (s + g(1)); } Print(h(5));",
     "38\r\n", 0},
};

// Some results worked out: the char counter stops at 300 - 256 = 44; the sum of f(0) to f(9) is
// 88; 1 - 2147483647 is -2147483646; counting 10, 7, 4, 1, -2 takes four turns. In the row with
// two spaces h(5) adds g(5), g(6) and g(7), 10 + 12 + 14 = 36, and then g(1) = 2, which makes 38.
TEST(ScriptLanguage, QuickPathsInsideWords) { RunTable(kInsideWords, std::size(kInsideWords)); }

TEST(ScriptLanguage, DivisionByZeroInALoopNamesTheWord) {
  ScriptRunner runner;
  // This run only compiles go; the division happens in RunWord below. The divisor is 2, then 1,
  // then 0, so the error comes on the third turn.
  ASSERT_EQ(runner.Run("void go() { long i, x; while (i < 3) { x = 6 / (2 - i); i = i + 1; } }").error, 0);
  ScriptOutcome out = runner.RunWord("go");
  EXPECT_EQ(out.error, 11);
  // The message names the word that failed, the division itself, and not go, which called it.
  EXPECT_EQ(out.message, "\rStack0: /");
}

TEST(ScriptLanguage, CompileErrorNamesTokenAndLine) {
  ScriptRunner runner;
  ScriptOutcome out = runner.Run("void t() {\r\n long x;\r\n nosuch;\r\n}\r\n");
  EXPECT_EQ(out.error, 1);
  EXPECT_EQ(out.token, "nosuch");
  EXPECT_EQ(out.line, 5) << "CR and LF each count a line";
  // The line text starts after the LF and runs up to the next one, so the CR stays at its end.
  EXPECT_EQ(out.lineText, " nosuch;\r");
}

TEST(ScriptLanguage, OnlyTheFirstErrorIsKept) {
  ScriptRunner runner;
  // The second long x is error 13; the unknown word after it would be error 1 and must not replace
  // it.
  ScriptOutcome out = runner.Run("long x; long x; Print(nosuch);");
  EXPECT_EQ(out.error, 13);
}

TEST(ScriptLanguage, RunTimeErrorNamesTheWord) {
  ScriptRunner runner;
  // The local p starts as null, so *p fails inside boom, two calls below the interpreter's entry.
  ASSERT_EQ(runner.Run("long boom() { longptr p; return (*p); } void go() { Print(boom()); }").error, 0);
  ScriptOutcome out = runner.RunWord("go");
  EXPECT_EQ(out.error, 11);
  // As with the division, the failing word is named, here the fetch DRef, and neither boom nor go.
  EXPECT_EQ(out.message, "\rStack0: DRef");
}

// Runs a compiled word straight from C++, pushing its argument by hand. The parameter check
// belongs to running the word, so it works without a script that was compiled against f.
TEST(ScriptLanguage, WordsRunLaterCheckTheirArguments) {
  ScriptRunner runner;
  ASSERT_EQ(runner.Run("long f(long a) { return (a * 2); }").error, 0);
  // f was defined in the runner's script space, so that space has to be selected for the lookup.
  // Space 1 is put back afterwards; the address stays usable there.
  IntrprtSpaceSelect(runner.ScriptSpace());
  uint32_t f = IntrprtFindWord("f");
  IntrprtSpaceSelect(1);
  ASSERT_NE(f, 0u);
  IntrprtPushLong(21);
  IntrprtRunWord(f);
  EXPECT_FALSE(IntrprtErrorPending());
  // Values and their types are kept on separate stacks, so the result is checked on both: the type
  // long and the value 21 * 2 = 42.
  EXPECT_EQ(IntrprtTypePeek(0), kTypeLong);
  EXPECT_EQ(IntrprtCellLong(0), 42);
  // Takes the result off both stacks. Clearing only one would leave values and types out of step
  // for the next call.
  IntrprtSetValueDepth(0);
  IntrprtTypePop();
  // A real where f declares a long is refused with error 11 instead of being converted.
  IntrprtPushReal(2.0);
  IntrprtRunWord(f);
  EXPECT_EQ(IntrprtErrorCode(), 11);
}

TEST(ScriptLanguage, CodeSpaceWordSelectsItsSpace) {
  ScriptRunner runner;
  // NewSpace makes the space and selects it, so f is compiled into tools and found there in the
  // same script.
  ScriptOutcome out = runner.Run("NewSpace tools long f() { return (3); } Print(f());");
  EXPECT_EQ(out.error, 0);
  EXPECT_EQ(out.output, "3\r\n");
  // Each run starts in the script space again, so the selection made by the previous script does
  // not carry over.
  EXPECT_EQ(runner.Run("Print(f());").error, 1) << "f lives in the tools space";
  // The name of a space is itself a word, and using it selects that space with its contents kept.
  out = runner.Run("tools Print(f());");
  EXPECT_EQ(out.error, 0);
  EXPECT_EQ(out.output, "3\r\n");
  // NewSpace with a known name starts it afresh, so the f defined above is gone.
  EXPECT_EQ(runner.Run("NewSpace tools Print(f());").error, 1) << "naming the space again empties it";
  // A code space of 2000 words cannot take an array of 3000.
  EXPECT_EQ(runner.Run("NewSpace more long big[3000];").error, 10);
}

TEST(ScriptLanguage, CharArraySizes) {
  struct Size {
    const char* text;
    // The sizes are in 32-bit words and follow (length + 1) / 4 + 1, the added 1 being the closing
    // zero byte: "abc" gives 4 / 4 + 1 = 2, "abcd" 5 / 4 + 1 = 2 and "abcdefgh" 9 / 4 + 1 = 3. A
    // text that just fills its words therefore still gets one more.
    uint32_t dataWords;
  } sizes[] = {{"char s[] = \"abc\";", 2}, {"char s[] = \"abcd\";", 2}, {"char s[] = \"abcdefgh\";", 3}};
  for (const Size& z : sizes) {
    ScriptRunner runner;
    ASSERT_EQ(runner.Run(z.text).error, 0) << z.text;
    // The array is a word of the script space; without this selection the lookup would run in
    // another space.
    IntrprtSpaceSelect(runner.ScriptSpace());
    uint32_t w = IntrprtFindWord("s");
    IntrprtSpaceSelect(1);
    ASSERT_NE(w, 0u);
    const uint32_t* h = IntrprtCodePtr(w);
    // Ptr, descriptor, the text words, end.
    EXPECT_EQ(h[kHdrLength] - h[kHdrHeaderLength], 3 + z.dataWords) << z.text;
  }
}

// Pins the exact cells the compiler writes for a small function. A change to the compiler that
// moves, adds or merges cells fails here even when scripts still give the same results.
TEST(ScriptLanguage, CompiledFunctionLayout) {
  ScriptRunner runner;
  ASSERT_EQ(runner.Run("long f ( long a ) { return ( a + 1 ) ; }").error, 0);
  IntrprtSpaceSelect(runner.ScriptSpace());
  uint32_t f = IntrprtFindWord("f");
  IntrprtSpaceSelect(1);
  ASSERT_NE(f, 0u);
  EXPECT_EQ(IntrprtWordKind(f), kWordCompiledFunc);
  EXPECT_EQ(IntrprtWordClass(f), 11);
  EXPECT_EQ(IntrprtWordResult(f), kTypeLong);
  // The first argument sits in the lowest byte, so a single long parameter makes the signature
  // equal to the plain type code.
  EXPECT_EQ(IntrprtWordSignature(f), static_cast<uint32_t>(kTypeLong));
  // The count reads 0 although f has one parameter; Dist, a native function with two, likewise
  // reads 1.
  EXPECT_EQ(IntrprtWordArgCount(f), 0);
  // The header length differs between words, so it is read from the word itself to find the first
  // code cell.
  const uint32_t* code = IntrprtCodePtr(f + static_cast<uint32_t>(IntrprtWordHeaderLength(f)));
  // The code is in postfix order: the address of a is pushed and fetched by DRef, then the literal
  // 1 follows, then +, then return. The cells after return serve a body that reaches its end
  // without returning, which is how such a function still answers zero. The language words are
  // looked up with space 1 selected.
  const uint32_t expected[] = {
      IntrprtFindWord("SetFrame"), kCodeLiteral, 1,
      IntrprtFindWord("Local"), 0xFD120001u, 1,
      IntrprtFindWord("DRef"),
      kCodeDataLiteral, 0xFE020002u, 1, 0,
      IntrprtFindWord("+"),
      IntrprtFindWord("return"),
      IntrprtFindWord("SetRest"),
      IntrprtFindWord("PushNull"), kCodeLiteral, 2,
      kCodeEnd};
  // The comparison includes kCodeEnd, so extra cells before the end mark are noticed as well.
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(code[i], expected[i]) << "code word " << i;
}

}  // namespace
