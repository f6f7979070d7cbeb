// The interpreter's quick paths against its general way on random programs: the
// same printed text, the same error and the same message, word for word.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "ScriptRunner.h"
#include "script/IntrprtState.h"

namespace {

// Random programs over long, real and char locals, local and global arrays of every
// element size, pointer locals, loops (their tests plain or computed), branches,
// literals on the left of "-" and "/", remainders, calls with mixed argument types (a
// three-argument recursion, a call that changes a local the expression has read, words
// whose answer is at times of another type than declared)
// and every operator, each comparison with its operands either way round; sums
// of two products, the same element fetched several times in one expression, and
// loops counting up or down by a literal or a local. Loops run a bounded number of
// times and array indices stay inside their arrays, so a program ends by itself.
class ProgramMaker {
 public:
  explicit ProgramMaker(uint32_t seed) : random_(seed) {}

  std::string Make() {
    std::string body;
    int32_t statements = 3 + Pick(6);
    for (int32_t i = 0; i < statements; ++i) body += Statement(0);
    return "long gl; real gr; char gs[8]; real gv[8]; long ga[8];\n"
           "long g(long p, real q, long r) { if (p > r) { return (p - r); } return (q * 2 + r); }\n"
           "real h(long n, real w, long m) { if (n < 1) { return (w); } return (h(n - 1, w * 0.5 + m, m - 1) + 1); }\n"
           "long k3(long x, long y, long z) { if (y < x) { return (k3(x - 1, y, z + x) + 1); } return (z); }\n"
           "long bump(longptr p, long n) { *p = *p + n; return (n); }\n"
           "long lr(long n) { if (n > 2) { return (n * 0.5); } return (n + 1); }\n"
           "real rl(long n, real w) { if (n > 2) { return (n - 1); } return (w * n); }\n"
           "void t() { long i, j, k, c0, c1, lim, stp; real x, y, z; char ch; long a[8]; real v[8]; char s[8];\n"
           "longptr p; charptr q; realptr w;\n"
           "j = 3; k = 0 - 5; x = 1.5; y = 0 - 2.25; p = a; q = s; w = gv; lim = 4; stp = 1; " +
           body +
           "Print(i); Print(j); Print(k); Print(x); Print(y); Print(z); Print(ch); Print(a[3]); Print(v[5]); "
           "Print(s[2]); Print(gl); Print(gr); Print(gs[1]); Print(gv[4]); Print(ga[6]); }\n"
           "t();";
  }

 private:
  int32_t Pick(int32_t n) { return static_cast<int32_t>(random_() % static_cast<uint32_t>(n)); }

  std::string Long() {
    static const char* const kLongs[] = {"0", "1", "2", "3", "7", "100", "2147483647", "65536"};
    return kLongs[Pick(8)];
  }
  std::string Real() {
    static const char* const kReals[] = {"0.5", "1.5", "2.25", "0.0", "1000.75", "3.0"};
    return kReals[Pick(6)];
  }
  std::string Index() {
    if (loopDepth_ > 0 && Pick(2)) return "c" + std::to_string(Pick(loopDepth_));
    return std::to_string(Pick(8));
  }
  std::string LongOperand() {
    static const char* const kVars[] = {"i", "j", "k", "gl"};
    if (Pick(3) == 0) return Long();
    if (Pick(3) == 0) return (Pick(2) ? "a[" + Index() + "]" : "*(p + " + Index() + ")");
    return kVars[Pick(4)];
  }
  std::string RealOperand() {
    static const char* const kVars[] = {"x", "y", "z"};
    if (Pick(3) == 0) return Real();
    if (Pick(3) == 0) return "v[" + Index() + "]";
    return kVars[Pick(3)];
  }
  // An element of a local array or after a pointer local, to be fetched more than once.
  std::string Element(int32_t which, const std::string& index) {
    switch (which) {
      case 0: return "a[" + index + "]";
      case 1: return "s[" + index + "]";
      case 2: return "v[" + index + "]";
      case 3: return "*(p + " + index + ")";
      case 4: return "*(q + " + index + ")";
      default: return "*(w + " + index + ")";
    }
  }
  std::string Operand() {
    switch (Pick(19)) {
      case 17: {
        // Two products added or taken, and maybe a value added to them: all of one
        // type, or any operands.
        const int32_t kind = Pick(3);
        auto factor = [&] { return kind == 0 ? RealOperand() : (kind == 1 ? LongOperand() : Operand()); };
        const std::string first = factor() + " * " + factor(), second = factor() + " * " + factor();
        return "(" + first + (Pick(2) ? " + " : " - ") + second + (Pick(2) ? " + " + factor() : std::string()) + ")";
      }
      case 18: {
        // The same element several times in one expression.
        const int32_t which = Pick(6);
        const std::string e = Element(which, Index());
        switch (Pick(4)) {
          case 0: return "((" + e + " == 3) || (7 == " + e + ") || ((" + e + " - " + e + " / 2 * 2 == 0) && (" + e +
                         " != 0)))";
          case 1: return "(" + e + " * " + e + " + " + e + ")";
          case 2: {
            // Two elements of the same array at indices in locals, each twice.
            const std::string l = Element(which, "lim"), r = Element(which, Pick(2) ? "stp" : Index());
            return "(" + l + " * " + r + " + " + l + " - " + r + ")";
          }
          default: return "(" + e + " - " + Operand() + " * " + e + ")";
        }
      }
      case 15: {
        // A literal on the left of an operator that cannot change places.
        static const char* const kVars[] = {"x", "y", "z"};
        const std::string v = kVars[Pick(3)];
        // Or a quotient of reals added or taken.
        if (Pick(4) == 0)
          return "(" + RealOperand() + (Pick(2) ? " - " : " + ") + "(" + v + " + 0.5) / (" + v + " * " + v + " + 1.0))";
        if (Pick(2)) return "(" + Real() + " / (" + v + " * " + v + " + 1.0))";
        return "(" + (Pick(2) ? Real() : Long()) + " - " + Operand() + ")";
      }
      case 16: {
        // What is left of a division by a literal (or not quite: another factor).
        static const char* const kVars[] = {"i", "j", "k"};
        static const char* const kDivisors[] = {"1", "3", "7", "65537", "2147483647"};
        const std::string v = kVars[Pick(3)], n = kDivisors[Pick(5)];
        // Or a long scaled and moved by literals.
        if (Pick(3) == 0) return Pick(2) ? "(" + v + " * " + n + (Pick(2) ? " + " : " - ") + Long() + ")"
                                         : "(" + Long() + " + " + v + " * " + n + ")";
        // Or by a local, at times 0 (the division refuses it) or -1, the other
        // factor now and then another local or the dividend another value.
        if (Pick(3) == 0) {
          const std::string d = kVars[Pick(3)];
          const std::string e = Pick(5) ? d : kVars[Pick(3)];
          const std::string x = Pick(5) ? v : LongOperand();
          return "(" + x + " - " + v + " / " + d + " * " + e + ")";
        }
        return "(" + v + " - " + v + " / " + n + " * " + (Pick(4) ? n : std::string("3")) + ")";
      }
      case 12: return "*(q + " + Index() + ")";
      case 13: {
        const int32_t which = Pick(3);
        if (which == 0) return "*(w + " + Index() + ")";
        return (which == 1 ? "gv[" : "ga[") + Index() + "]";
      }
      case 14: return "(0 - " + Operand() + ")";
      case 0: return Long();
      case 1: return Real();
      case 2: return "a[" + Index() + "]";
      case 3: return "v[" + Index() + "]";
      case 4: return "ch";
      case 5: return loopDepth_ > 0 ? "c" + std::to_string(Pick(loopDepth_)) : "i";
      case 6: return Pick(2) ? "s[" + Index() + "]" : "gs[" + Index() + "]";
      case 7: return Pick(2) ? "gl" : "gr";
      case 8: return "*(p + " + Index() + ")";
      default: {
        static const char* const kVars[] = {"i", "j", "k", "x", "y", "z"};
        return kVars[Pick(6)];
      }
    }
  }
  std::string Expression(int32_t depth) {
    // Division mostly by a literal, so that few programs end at a division by zero.
    static const char* const kOps[] = {"+", "-", "*", "+", "<", ">", "<=", ">=", "==", "!=", "&&", "||"};
    if (Pick(12) == 0) return Operand() + " / " + (Pick(8) ? (Pick(2) ? Real() : "3") : Operand());
    int32_t shape = Pick(depth > 2 ? 2 : 6);
    if (shape == 0) return Pick(4) ? Operand() : "(" + Condition() + ")";  // a condition's value
    if (shape == 1 || shape == 2) return Operand() + " " + kOps[Pick(12)] + " " + Operand();
    if (shape == 3 && calls_ < 3) {
      ++calls_;
      // Arguments must have the parameters' exact types.
      switch (Pick(6)) {
        // Answers of another type than declared, now and then (a real from a long
        // word, a long from a real one).
        case 4: return "lr(" + LongOperand() + ")";
        case 5: return "rl(" + LongOperand() + ", " + RealOperand() + ")";
        case 0: return "g(" + LongOperand() + ", " + RealOperand() + ", " + LongOperand() + ")";
        case 1: return "h(" + std::to_string(Pick(5)) + ", " + RealOperand() + ", " + LongOperand() + ")";
        case 2: return "k3(" + std::to_string(Pick(6)) + ", " + std::to_string(Pick(3)) + ", " + LongOperand() + ")";
        default: {
          // The call changes a local the expression may already have read.
          static const char* const kVars[] = {"i", "j", "k"};
          const std::string var = kVars[Pick(3)];
          return "(" + var + " + bump(&" + var + ", " + Long() + "))";
        }
      }
    }
    return "(" + Expression(depth + 1) + ") " + kOps[Pick(12)] + " (" + Expression(depth + 1) + ")";
  }
  std::string Target() {
    switch (Pick(14)) {
      case 11: return "*(q + " + Index() + ")";
      case 12: return "*(w + " + Index() + ")";
      case 13: return (Pick(2) ? "gv[" : "ga[") + Index() + "]";
      case 0: return "a[" + Index() + "]";
      case 1: return "v[" + Index() + "]";
      case 2: return "ch";
      case 3: return Pick(2) ? "s[" + Index() + "]" : "gs[" + Index() + "]";
      case 4: return Pick(2) ? "gl" : "gr";
      case 5: return "*(p + " + Index() + ")";
      default: {
        static const char* const kVars[] = {"i", "j", "k", "x", "y", "z"};
        return kVars[Pick(6)];
      }
    }
  }
  // A comparison with its operands either way round, or two to four joined by "&&"
  // or "||".
  std::string Condition() {
    static const char* const kRelations[] = {" < ", " > ", " <= ", " >= ", " == ", " != "};
    auto compare = [&] { return Operand() + kRelations[Pick(6)] + Operand(); };
    switch (Pick(8)) {
      case 0: return "(" + compare() + ") && (" + compare() + ")";
      case 1: return "(" + compare() + ") || (" + compare() + ")";
      case 2: return "(" + compare() + ") || (" + compare() + ") || (" + compare() + ")";
      case 3: return "((" + compare() + ") || (" + compare() + ")) && (" + compare() + ")";
      case 4: return "(" + compare() + ") && (" + compare() + ") && (" + compare() + ") && (" + compare() + ")";
      case 5: {
        // One value against two to five literals, either way round.
        static const char* const kValues[] = {"i", "j", "k", "ch", "c0", "a[2]"};
        const std::string v = kValues[Pick(6)];
        std::string chain;
        for (int32_t n = 2 + Pick(4); n > 0; --n) {
          const std::string lit = Pick(3) ? std::to_string(Pick(8) - 5) : Long();
          chain += "(" + (Pick(2) ? v + " == " + lit : lit + " == " + v) + ")" + (n > 1 ? " || " : "");
        }
        return chain;
      }
      default: return compare();
    }
  }
  std::string Statement(int32_t depth) {
    int32_t shape = Pick(depth >= 2 ? 4 : 7);
    if (shape == 0 && Pick(4) == 0) {
      // Locals copied one after another, as values go round in a swap.
      static const char* const kKinds[][3] = {{"i", "j", "k"}, {"x", "y", "z"}};
      const auto& v = kKinds[Pick(2)];
      const int32_t first = Pick(3), second = Pick(3);
      return std::string(v[first]) + " = " + v[(first + 1) % 3] + "; " + v[second] + " = " + v[(second + 2) % 3] +
             ";\n";
    }
    if (shape <= 2) return Target() + " = " + Expression(0) + ";\n";
    if (shape == 3) return "Print(" + Expression(0) + ");\n";
    if (shape == 4 || shape == 5) {
      std::string s = "if (" + (Pick(2) ? Condition() : Expression(0)) + ") { " + Statement(depth + 1) + "}";
      if (Pick(2)) s += " else { " + Statement(depth + 1) + "}";
      return s + "\n";
    }
    // A counted loop: its counter is not a target of the statements inside.
    if (loopDepth_ >= 2) return Target() + " = " + Expression(0) + ";\n";
    std::string c = "c" + std::to_string(loopDepth_);
    ++loopDepth_;
    std::string inner;
    for (int32_t n = 1 + Pick(3); n > 0; --n) inner += Statement(depth + 1);
    --loopDepth_;
    static const char* const kConditions[] = {" < ", " <= ", " != "};
    static const char* const kTurned[] = {" > ", " >= ", " != "};
    std::string bound = Pick(4) ? std::to_string(1 + Pick(7)) : "lim";
    std::string cond = Pick(2) ? c + kConditions[Pick(3)] + bound : bound + kTurned[Pick(3)] + c;
    std::string start = "0", step = c + " + " + (Pick(3) ? "1" : "stp");
    switch (Pick(6)) {
      case 0: {
        // Counting down to 0 (or once round while it is 0).
        static const char* const kDown[] = {" > 0", " >= 1", " != 0", " == 0"};
        const int32_t which = Pick(4);
        start = which == 3 ? "0" : bound;
        cond = Pick(2) || which == 3 ? c + kDown[which] : std::string("0 < ") + c;
        step = c + (Pick(2) ? " - 1" : " + (0 - stp)");
        break;
      }
      case 1: cond = c + (Pick(2) ? " < " : " <= ") + bound; break;
      default:
        // A test computed into cells of its own before it compares.
        if (Pick(4) == 0)
          cond = Pick(2) ? "(" + c + " * 2) < (" + bound + " * 2)" : "(0 - " + c + ") > (0 - " + bound + ")";
        break;
    }
    // "&&" and "||" bind more tightly than the comparisons.
    if (Pick(3) == 0) cond = "(" + cond + ") && (" + (Pick(2) ? Condition() : Expression(1)) + ")";
    if (Pick(5) == 0) cond = "(" + cond + ") && ((" + c + " < 8) || (" + Condition() + "))";
    return c + " = " + start + "; while (" + cond + ") { " + inner + c + " = " + step + "; }\n";
  }

  std::mt19937 random_;
  int32_t loopDepth_ = 0;
  int32_t calls_ = 0;
};

ScriptOutcome RunWay(const std::string& program, bool quick) {
  ScriptRunner runner;
  EXPECT_TRUE(runner.Started());
  Intrp().plainOnly = !quick;
  ScriptOutcome out = runner.Run(program);
  Intrp().plainOnly = false;
  return out;
}

TEST(QuickPathEquivalence, RandomProgramsRunAlikeBothWays) {
  int32_t ran = 0, failed = 0;
  for (uint32_t seed = 1; seed <= 600; ++seed) {
    std::string program = ProgramMaker(seed).Make();
    ScriptOutcome quick = RunWay(program, true);
    ScriptOutcome plain = RunWay(program, false);
    ++ran;
    if (quick.error) ++failed;
    EXPECT_EQ(quick.error, plain.error) << program;
    EXPECT_EQ(quick.output, plain.output) << program;
    EXPECT_EQ(quick.message, plain.message) << program;
    if (HasFailure()) break;
  }
  // Most programs must run to their end, or the comparison says little.
  EXPECT_LT(failed * 2, ran);
  std::printf("%d of %d programs ended in an error\n", failed, ran);
}

}  // namespace

namespace {

// A statement decoded once is decoded again when its code changes: patching a
// literal of a compiled word changes what the word computes at once.
TEST(QuickPathEquivalence, ChangedCodeIsSeenAtOnce) {
  ScriptRunner runner;
  ASSERT_TRUE(runner.Started());
  ASSERT_EQ(runner.Run("void f() { long i, x; while (i < 3) { x = i + 5; i = i + 1; } Print(x); }").error, 0);
  EXPECT_EQ(runner.RunWord("f").output, "7\r\n");
  IntrprtSpaceSelect(runner.ScriptSpace());
  const uint32_t f = IntrprtFindWord("f");
  IntrprtSpaceSelect(1);
  ASSERT_NE(f, 0u);
  const uint32_t end = f + static_cast<uint32_t>(IntrprtWordHeaderLength(f)) + 200;
  uint32_t* literal = nullptr;
  for (uint32_t at = f + static_cast<uint32_t>(IntrprtWordHeaderLength(f)); at < end && !literal; ++at) {
    uint32_t* w = IntrprtCodePtr(at);
    if (w && w[0] == kCodeDataLiteral && w[1] == 0xFE020002u && w[2] == 5) literal = w + 2;
  }
  ASSERT_NE(literal, nullptr);
  *literal = 40;
  EXPECT_EQ(runner.RunWord("f").output, "42\r\n");
  IntrprtPatchAdd(literal, 1);
  EXPECT_EQ(runner.RunWord("f").output, "43\r\n");
}

}  // namespace

namespace {

// Statements run as one decoded form: the results and errors of the words one by one.
struct FormCase {
  const char* name;
  const char* program;
  const char* output;
  int32_t error;
};
const FormCase kForms[] = {
    {"a real expression of 0.5 as a condition is false",
     "void t() { real x; x = 1.0; if (x * 0.25 + 0.25) { Print(1); } else { Print(2); } } t();", "2\r\n", 0},
    {"a real expression of 1.5 as a loop condition is true",
     "void t() { real x; long n; x = 1.0; while (x * 1.5 + 0.0 * n) { n = n + 1; x = 0.0; } Print(n); } t();",
     "1\r\n", 0},
    {"every comparison feeds its branch", "void t(long a, long b) { if (a > b) { Print(1); } if (a >= b) { Print(2); } "
                                          "if (a <= b) { Print(3); } if (a != b) { Print(4); } if (b < a) { Print(5); } "
                                          "if (a == b) { Print(6); } } t(2, 1); t(1, 1);",
     "1\r\n2\r\n4\r\n5\r\n2\r\n3\r\n6\r\n", 0},
    {"mixed long and real operands in a longer expression",
     "void t() { long i; real r; i = 3; r = i * 0.5 + i / 2 - 1; Print(r); i = r * 4 + 0.75; Print(i); } t();",
     "1.500000\r\n6\r\n", 0},
    {"&& and || on reals and longs", "void t() { long i; real r; r = 0.0 - 0.0; i = (r || 2) && (0.25 + i); Print(i); "
                                     "i = (1 && r) || (i - 1); Print(i); } t();",
     "1\r\n0\r\n", 0},
    {"a long division by zero inside a longer expression",
     "void t() { long i, x; x = i * 2 + 6 / i + 1; Print(x); } t();", "", 11},
    {"longs and reals stored into char elements",
     "void t() { char s[4]; long i; i = 1; s[i] = 300; s[i + 1] = 65.9; Print(s[1] + 0); Print(s[2] + 1); } t();",
     "44\r\n66\r\n", 0},
    {"an element far outside its array is refused where it is fetched",
     "void t() { long a[4]; long i; i = 100000000; Print(1); Print(a[i] + 1); } t();", "1\r\n", 11},
    {"an element far outside its array is refused where it is stored",
     "void t() { real v[4]; long i; i = 0 - 100000000; v[i] = 2.5; Print(1); } t();", "", 11},
    {"three call arguments in one step", "long f(long a, real b, long c) { return (a * 100 + b * 10 + c); }\n"
                                         "void t() { long i; real r; i = 2; r = 0.5; Print(f(i - 1, r * 2, i * i)); } t();",
     "114.000000\r\n", 0},
    {"real elements through a pointer local",
     "void t() { real v[4]; realptr q; long i; q = v; i = 2; *(q + i) = 1.5; *(q + i + 1) = *(q + i) * 3; "
     "Print(v[3] + v[2]); } t();",
     "6.000000\r\n", 0},
    {"chains of three and four relations in branches and as values",
     "void t(long c) { long x; if ((c == 1) || (c == 2) || (c == 3)) { Print(1); } else { Print(0); } "
     "if ((c > 0) && (c < 3) && (c != 2) && (c >= 1)) { Print(2); } x = (c == 3) || (c == 5) || (c == 1); "
     "Print(x); } t(1); t(2); t(3); t(4);",
     "1\r\n2\r\n1\r\n1\r\n0\r\n1\r\n1\r\n0\r\n0\r\n", 0},
    {"a store closing the then part skips the else part",
     "void t(long n) { long x; if (n > 1) { x = 1; } else { x = 2; } Print(x); } t(2); t(0);", "1\r\n2\r\n", 0},
    {"longs divided by literals and by longs, rounded toward zero",
     "void t() { long i, j; i = 0 - 2147483647 - 1; Print(i / 1); Print(i / 3); Print(i / 2147483647); "
     "j = 0 - 1; Print(i / j); Print(i / (j - 2)); "
     "i = 0 - 17; Print(i / 5); Print(i * 0 / 9); Print(2147483647 / 65536); Print((i + 34) / 1000); } t();",
     "-2147483648\r\n-715827882\r\n-1\r\n-2147483648\r\n715827882\r\n-3\r\n0\r\n32767\r\n0\r\n", 0},
    {"two products joined, and a value added to them",
     "void t() { real x, y, z; long i, j, k; x = 1.5; y = 2.0; z = 0.25; z = x * y - z * x + y; Print(z); "
     "i = 7; j = 0 - 3; k = 2; k = i * j + k * i + j; Print(k); k = i * i - j * j; Print(k); "
     "x = x * x + y * y; Print(x); } t();",
     "4.625000\r\n-10\r\n40\r\n6.250000\r\n", 0},
    {"loops counting up and down by literals and locals, their tests at the end",
     "void t() { long i, n, s, st; n = 5; st = 2; while (i < n) { s = s + i; i = i + st; } Print(s); "
     "i = 4; while (i >= 0) { s = s + i; i = i - 1; } Print(s); i = 9; while (0 < i) { s = s * 2; i = i - 3; } "
     "Print(s); i = 0; while (i != 6) { i = i + 2; } Print(i); } t();",
     "6\r\n16\r\n128\r\n6\r\n", 0},
    {"a long against a few literals joined by ||",
     "void t(long c) { if ((c == 97) || (c == 101) || (105 == c) || (c == 111) || (c == 117)) { Print(1); } "
     "else { Print(0); } if ((c == 0) || (2147483647 == c)) { Print(2); } } t(97); t(117); t(105); t(98); t(0); "
     "t(2147483647);",
     "1\r\n1\r\n1\r\n0\r\n0\r\n2\r\n0\r\n2\r\n", 0},
    {"what is left of a division by a long local, its sign the dividend's, and by -1",
     "void t(long a, long b) { long r; r = a - a / b * b; Print(r); } t(17, 5); t(0 - 17, 5); t(17, 0 - 5); "
     "t(0 - 2147483647 - 1, 0 - 1); t(7, 1);",
     "2\r\n-2\r\n2\r\n0\r\n0\r\n", 0},
    {"what is left of a division by a long local of 0 stops at the division",
     "void t() { long a, b, r; a = 9; Print(1); r = a - a / b * b; Print(r); } t();", "1\r\n", 11},
    {"real quotients added and taken, either side of the operator",
     "void t() { real x, y, z; long i; x = 0.1; y = 1.0; z = 3.0; i = 2; Print(x + y / z); Print(y / z - x); "
     "Print(x - 2.0 / z); Print(2.0 / z + x); Print(y / i + x); x = x - y / (z - 3.0); Print(x < (0 - 1000000)); } t();",
     "0.433333\r\n0.233333\r\n-0.566667\r\n0.766667\r\n0.600000\r\n1\r\n", 0},
    {"a real division by zero is no error", "void t() { real r; long i; r = 1.0 * i; r = (2 + r) / r; Print(r > 1000); } t();",
     "1\r\n", 0},
};

TEST(QuickPathEquivalence, StatementForms) {
  for (const FormCase& c : kForms) {
    for (bool quick : {true, false}) {
      ScriptRunner runner;
      ASSERT_TRUE(runner.Started());
      Intrp().plainOnly = !quick;
      ScriptOutcome out = runner.Run(c.program);
      Intrp().plainOnly = false;
      EXPECT_EQ(out.output, c.output) << c.name << (quick ? " (quick)" : " (plain)");
      EXPECT_EQ(out.error, c.error) << c.name << (quick ? " (quick)" : " (plain)");
    }
  }
}

}  // namespace

namespace {

// Where the typed form of a word hands over to the words one by one (a failed check
// after a call in the same statement, full stacks, an answer of another type than
// declared, words the form does not take), both ways print the same and end in the
// same error with the same message.
const char* const kHandOvers[] = {
    "long f(long n) { Print(n); return (n); } void t() { long i; i = f(3) + 6 / i; Print(i); } t();",
    "long f(long n) { Print(n); return (n); } void t() { long a[4]; long i; i = 100000000; Print(f(1) + a[i]); } t();",
    "long f(long n) { return (n); } void t() { real v[4]; long i; i = 0 - 100000000; v[f(i)] = 1.5; Print(1); } t();",
    // Stores of every size whose element lies nowhere, from a cell and as a literal.
    "void t() { char s[4]; long i, n; i = 0 - 100000000; n = 300; s[2] = n; Print(s[2]); s[i] = n; Print(1); } t();",
    "void t() { long a[4]; longptr p; long i; p = a; i = 100000000; *(p + 1) = 7; Print(a[1]); *(p + i) = 7; } t();",
    "long r(long n) { return (r(n + 1) + 1); } Print(r(0));",
    "long r(long n) { long a[20]; a[3] = n; return (r(n + 1) + a[3]); } Print(r(0));",
    "long f(long n) { if (n > 3) { return (n * 0.5); } return (n); }\n"
    "void t() { long i; real x; i = f(2) + 1; x = f(9) + 1; Print(i); Print(x); Print(f(9) * 2); } t();",
    "void p(long n) { char c, d; c = 100; d = c + c; Print(\"text\"); Print(d + n); }\n"
    "void t() { long i; while (i < 3) { p(i); i = i + 1; } } t();",
    "long gl; real gv[4]; void p(realptr w, longptr l) { *(w + 2) = *l * 1.5; *l = *l + 1; }\n"
    "void t() { long i; gl = 2; while (i < 3) { p(gv, &gl); i = i + 1; } Print(gl); Print(gv[2]); } t();",
    "long f(long n) { if (n > 2) { return (1); } else { return (0); } }\n"
    "void t() { long i; while ((i < 6) && (f(i) == 0)) { if (i == 1) { Print(10); } else { if (i == 2) { Print(20); } "
    "else { Print(30); } } i = i + 1; } Print(i); } t();",
    // A word the form does not take, or an error, in a callee while calls with values
    // under their arguments are still open.
    "long f(long n) { Print(n); return (n * 2); } long g(long a, long b) { return (a + f(b)); }\n"
    "void t() { real x; x = 0.5 + g(1, 2) * g(3, f(4)); Print(x); } t();",
    "long f(long n) { return (10 / n); } long g(long a, real b) { return (a + f(a - 1)); }\n"
    "void t() { real x; x = 2.5 * g(2, 0.5) + g(1, 0.5); Print(x); } t();",
    // Elements of global arrays: far outside the space (fetched and stored), just past
    // the array into the next variable, and onto the words' code, which is refused.
    "long ga[4]; long gb; void t() { long i; i = 100000000; Print(1); Print(ga[i] + 1); } t();",
    "real gv[4]; void t() { long i; i = 0 - 100000000; gv[i] = 2.5; Print(1); } t();",
    "long ga[4]; long gb; void t() { long i; gb = 7; i = 4; Print(ga[i]); ga[i] = 9; Print(gb); } t();",
    "char gs[4]; void t() { long i; i = 0 - 400; Print(gs[i] * 0); gs[i] = 1; Print(2); } t();",
    // An element fetched straight into a local, or fetched twice in one expression,
    // that lies nowhere (the call leaves the address of x where the words look for
    // the element's address).
    "void u(long n, longptr r) { Print(n); }\n"
    "void t() { long a[4]; long i, x; x = 5; i = 100000000; u(0, &x); x = a[i]; Print(x); } t();",
    "long ga[4]; void u(long n, longptr r) { Print(n); }\n"
    "void t() { long i, x; x = 5; i = 0 - 100000000; u(0, &x); x = ga[i]; Print(x); } t();",
    "void t() { real v[4]; long i; i = 2; Print((v[i] * v[i]) + 1); i = 100000000; Print(v[i] * v[i]); } t();",
    "real gv[4]; void t() { long i; i = 2; while (i < 9) { gv[i - 2] = i * 0.5; i = i + 1; } Print(gv[3]); } t();",
    // After a word the form does not take, the form comes back at a statement that
    // starts with a global.
    "long gl; real gv[4]; void t() { long i; while (i < 3) { Print(i); gl = gl + i; gv[i] = gl * 0.5; i = i + 1; } "
    "Print(gl); Print(gv[2]); } t();",
};

TEST(QuickPathEquivalence, HandOversRunAlikeBothWays) {
  for (const char* program : kHandOvers) {
    ScriptOutcome quick = RunWay(program, true);
    ScriptOutcome plain = RunWay(program, false);
    EXPECT_EQ(quick.error, plain.error) << program;
    EXPECT_EQ(quick.output, plain.output) << program;
    EXPECT_EQ(quick.message, plain.message) << program;
  }
}

}  // namespace
