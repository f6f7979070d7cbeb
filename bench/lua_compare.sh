#!/bin/sh
# Times the three script benchmarks against the same programs in Lua 5.4 and prints
# each time as a ratio to Lua's (below 1: faster than Lua).
#   bench/lua_compare.sh [path of bench_script]
# Installs Debian's lua5.4 when it is missing; builds bench_script when no path is
# given and build-bench has none.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
bench=${1:-$here/build-bench/bench/bench_script}

if ! command -v lua5.4 >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q lua5.4
fi

if [ ! -x "$bench" ]; then
  cmake -S "$here" -B "$here/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTORA_TESTS=OFF -DZENTORA_BENCH=ON
  cmake --build "$here/build-bench" --target bench_script
  bench=$here/build-bench/bench/bench_script
fi

lua_times=$(mktemp)
ours=$(mktemp)
trap 'rm -f "$lua_times" "$ours"' EXIT

# Each Lua program runs until half a second has passed; the mean in milliseconds.
lua5.4 - >"$lua_times" <<'LUA'
local function sumloop(n)
  local i, s = 0, 0
  while i < n do i = i + 1; s = s + i end
  return s
end
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
local function fillsum(n)
  local a = {}
  local i, s = 0, 0
  while i < n do a[i] = i; i = i + 1 end
  i = 0
  while i < n do s = s + a[i]; i = i + 1 end
  return s
end
local function time(name, f, arg)
  local runs, start = 0, os.clock()
  repeat f(arg); runs = runs + 1 until os.clock() - start >= 0.5
  print(string.format("%s %.3f", name, (os.clock() - start) * 1000 / runs))
end
time("SumLoop", sumloop, 1000000)
time("Fib27", fib, 27)
time("FillSum", fillsum, 100000)
LUA

"$bench" --benchmark_format=csv 2>/dev/null >"$ours"

printf '%-10s %12s %12s %8s\n' program "script ms" "Lua ms" ratio
for name in SumLoop Fib27 FillSum; do
  ms=$(awk -F, -v n="\"BM_Script$name\"" '$1 == n { t = $4; u = $5; gsub(/"/, "", u);
       if (u == "ns") t /= 1e6; else if (u == "us") t /= 1e3; else if (u == "s") t *= 1e3; print t }' "$ours")
  lua=$(awk -v n="$name" '$1 == n { print $2 }' "$lua_times")
  awk -v n="$name" -v a="$ms" -v b="$lua" 'BEGIN { printf "%-10s %12.3f %12.3f %8.2f\n", n, a, b, a / b }'
done
