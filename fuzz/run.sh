#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, which stops at the first find) in build-fuzz
# and runs each for the given number of seconds (default 60) on a copy of its small
# corpus: the link-stream reader on fuzz/corpus/linkstream/, the script space record
# reader on fuzz/corpus/spacerecord/, the model's document reader on
# fuzz/corpus/modelfile/, the surface record readers on fuzz/corpus/surfacerecords/,
# the mesh objects' records on fuzz/corpus/meshrecords/,
# the user-interface description reader on fuzz/corpus/uidescription/, the importers'
# buffered reader file on fuzz/corpus/readerfile/, the plug-in registry cache reader
# on fuzz/corpus/ruvcache/, the plug-in definition-text parser on
# fuzz/corpus/vextdeftext/, the interface source compiler on fuzz/corpus/zuisource/.
set -eu
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD:-$root/build-fuzz}"

if ! command -v clang++ >/dev/null 2>&1 || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q clang libclang-rt-14-dev
fi

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target fuzz_linkstream fuzz_modelfile fuzz_spacerecord fuzz_surfacerecords fuzz_meshrecords fuzz_uidescription fuzz_readerfile fuzz_ruvcache fuzz_vextdeftext fuzz_zuisource -j "${JOBS:-3}"

# New finds go to a scratch copy, so the checked-in corpus stays small.
run() {
  target="$1"
  corpus="$2"
  work="$build/corpus-$corpus"
  rm -rf "$work"
  mkdir -p "$work"
  cp "$root"/fuzz/corpus/"$corpus"/* "$work"/
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
    "$build/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 "$work"
}
run fuzz_linkstream linkstream
run fuzz_modelfile modelfile
run fuzz_spacerecord spacerecord
run fuzz_surfacerecords surfacerecords
run fuzz_meshrecords meshrecords
run fuzz_uidescription uidescription
run fuzz_readerfile readerfile
run fuzz_ruvcache ruvcache
run fuzz_vextdeftext vextdeftext
run fuzz_zuisource zuisource
