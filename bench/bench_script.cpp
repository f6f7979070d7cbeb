// The script interpreter on three small programs: a counted loop summing integers,
// recursive Fibonacci of 27, and filling and summing a 100,000-element array. The
// same programs in Lua 5.4 are timed by bench/lua_compare.sh, which reports the
// ratios.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "script/Compiler.h"
#include "script/Registration.h"

namespace {

const char kPrograms[] =
    "long SumLoop(long n) { long i, s; i = 0; s = 0; while (i < n) { i = i + 1; s = s + i; } return (s); }\n"
    "long Fib(long n) { if (n < 2) { return (n); } return (Fib(n - 1) + Fib(n - 2)); }\n"
    "long FillSum(long n) { long a[100000]; long i, s; i = 0; while (i < n) { a[i] = i; i = i + 1; }\n"
    "  i = 0; s = 0; while (i < n) { s = s + a[i]; i = i + 1; } return (s); }\n";

// One interpreter for the whole program; the array program needs a value stack
// that holds its 100,000 longs.
struct Interpreter {
  int32_t space = 0;
  Interpreter() {
    ErrInit(1);
    MemInit();
    IntrprtSettings settings;
    settings.stackCapacity = 60000;
    if (!StartInterpreter(settings)) return;
    space = IntrprtSpaceNew(4000);
    RunScriptText(kPrograms, static_cast<int32_t>(std::strlen(kPrograms)));
    IntrprtSpaceSelect(1);
  }
  uint32_t Word(const char* name) {
    IntrprtSpaceSelect(space);
    uint32_t w = IntrprtFindWord(name);
    IntrprtSpaceSelect(1);
    return w;
  }
};

Interpreter& Shared() {
  static Interpreter interpreter;
  return interpreter;
}

void RunProgram(benchmark::State& state, const char* name, int32_t argument, int32_t expected) {
  uint32_t w = Shared().Word(name);
  if (!w || IntrprtErrorPending()) {
    state.SkipWithError("the programs did not compile");
    return;
  }
  int32_t result = 0;
  for (auto _ : state) {
    IntrprtPushLong(argument);
    IntrprtRunWord(w);
    result = IntrprtCellLong(0);
    IntrprtSetValueDepth(0);
    IntrprtTypePop();
  }
  if (IntrprtErrorPending() || result != expected) state.SkipWithError("wrong result");
}

void BM_ScriptSumLoop(benchmark::State& state) {
  // 1 + 2 + ... + 1,000,000 wraps in 32 bits.
  RunProgram(state, "SumLoop", 1000000, static_cast<int32_t>(static_cast<uint32_t>(500000500000ull)));
}
void BM_ScriptFib27(benchmark::State& state) { RunProgram(state, "Fib", 27, 196418); }
void BM_ScriptFillSum(benchmark::State& state) { RunProgram(state, "FillSum", 100000, 704982704); }

BENCHMARK(BM_ScriptSumLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptFib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptFillSum)->Unit(benchmark::kMillisecond);

}  // namespace
