#!/bin/sh
# Builds the link-stream fuzz target with clang (libFuzzer and AddressSanitizer) in
# build-fuzz and runs it for the given number of seconds (default 60) on a copy of
# the small corpus in fuzz/corpus/linkstream/.
set -eu
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"

if ! command -v clang++ >/dev/null 2>&1 || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q clang libclang-rt-14-dev
fi

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target fuzz_linkstream -j "${JOBS:-3}"

# New finds go to a scratch copy, so the checked-in corpus stays small.
work="$build/corpus-linkstream"
rm -rf "$work"
mkdir -p "$work"
cp "$root"/fuzz/corpus/linkstream/* "$work"/
"$build/fuzz_linkstream" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 "$work"
