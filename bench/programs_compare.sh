#!/usr/bin/env bash
# Runs each program of bench/programs in the script language and in Lua 5.4,
# checks that both print the same, and times them as whole processes, the two in
# turn, several times; prints the median times and the median of the ratios
# (script / Lua, below 1: faster than Lua), in processor time.
#   bench/programs_compare.sh [path of script_run] [runs]
# Installs Debian's lua5.4 when it is missing; builds script_run when no path is
# given and build-bench has none.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
run=${1:-$here/build-bench/bench/script_run}
runs=${2:-5}

if ! command -v lua5.4 >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q lua5.4
fi
if [ ! -x "$run" ]; then
  cmake -S "$here" -B "$here/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTORA_TESTS=OFF -DZENTORA_BENCH=ON
  cmake --build "$here/build-bench" --target script_run
  run=$here/build-bench/bench/script_run
fi

times=$(mktemp)
trap 'rm -f "$times"' EXIT
seconds() {
  # processor seconds (user and system) of one run, its output thrown away: on a
  # loaded machine wall time measures the load more than the program
  local TIMEFORMAT='%3U %3S' t
  t=$( { time "$@" >/dev/null; } 2>&1 )
  echo "$t" | awk '{ printf "%.4f\n", $1 + $2 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-10s %10s %10s %8s\n' program "script s" "Lua s" ratio
status=0
for zs in "$here"/bench/programs/*.zs; do
  name=$(basename "$zs" .zs)
  lua=${zs%.zs}.lua
  ours=$("$run" "$zs" | tr -d '\r')
  theirs=$(lua5.4 "$lua")
  if [ "$ours" != "$theirs" ]; then
    echo "$name: the two print different results: [$ours] [$theirs]"
    status=1
    continue
  fi
  : >"$times"
  i=0
  while [ $i -lt "$runs" ]; do
    a=$(seconds "$run" "$zs")
    b=$(seconds lua5.4 "$lua")
    echo "$a $b" >>"$times"
    i=$((i + 1))
  done
  ta=$(awk '{ print $1 }' "$times" | median)
  tb=$(awk '{ print $2 }' "$times" | median)
  tr=$(awk '{ print $1 / $2 }' "$times" | median)
  printf '%-10s %10.3f %10.3f %8.2f\n' "$name" "$ta" "$tb" "$tr"
done
exit $status
