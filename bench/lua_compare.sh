#!/bin/sh
# Times the three script benchmarks against the same programs in Lua 5.4, the two in
# turn, several rounds, and prints the median times (CPU time on both sides) and the
# median of the ratios (below 1: faster than Lua).
#   bench/lua_compare.sh [path of bench_script] [rounds]
# Installs Debian's lua5.4 when it is missing; builds bench_script when no path is
# given and build-bench has none.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
bench=${1:-$here/build-bench/bench/bench_script}
rounds=${2:-5}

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
lua_program=$(mktemp)
pairs=$(mktemp)
trap 'rm -f "$lua_times" "$ours" "$lua_program" "$pairs"' EXIT

# Each Lua program runs until half a second has passed; the mean in milliseconds.
cat >"$lua_program" <<'LUA'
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

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$pairs"
i=0
while [ $i -lt "$rounds" ]; do
  lua5.4 "$lua_program" >"$lua_times"
  "$bench" --benchmark_format=csv --benchmark_min_time=0.5 2>/dev/null >"$ours"
  for name in SumLoop Fib27 FillSum; do
    ms=$(awk -F, -v n="\"BM_Script$name\"" '$1 == n { t = $4; u = $5; gsub(/"/, "", u);
         if (u == "ns") t /= 1e6; else if (u == "us") t /= 1e3; else if (u == "s") t *= 1e3; print t }' "$ours")
    lua=$(awk -v n="$name" '$1 == n { print $2 }' "$lua_times")
    echo "$name $ms $lua" >>"$pairs"
  done
  i=$((i + 1))
done

printf '%-10s %12s %12s %8s\n' program "script ms" "Lua ms" ratio
for name in SumLoop Fib27 FillSum; do
  a=$(awk -v n="$name" '$1 == n { print $2 }' "$pairs" | median)
  b=$(awk -v n="$name" '$1 == n { print $3 }' "$pairs" | median)
  r=$(awk -v n="$name" '$1 == n { print $2 / $3 }' "$pairs" | median)
  printf '%-10s %12.3f %12.3f %8.2f\n' "$name" "$a" "$b" "$r"
done
