#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, which stops at the first find) in build-fuzz (or in
# FUZZ_BUILD, which may be the sanitizer test tree: CI fuzzes the one make test built)
# and runs each for the given number of seconds (default 60) on a copy of its small
# corpus: the link-stream reader on fuzz/corpus/linkstream/, the script space record
# reader on fuzz/corpus/spacerecord/, the model's document reader on
# fuzz/corpus/modelfile/, the surface record readers on fuzz/corpus/surfacerecords/,
# the trim records on fuzz/corpus/trimrecords/,
# the implicit surface and particle system records on fuzz/corpus/implicitrecords/,
# the user-interface description reader on fuzz/corpus/uidescription/, the importers'
# buffered reader file on fuzz/corpus/readerfile/, the DXF reader on
# fuzz/corpus/dxfreader/, the EPS reader's PostScript interpreter on
# fuzz/corpus/psinterp/, the metafile reader on fuzz/corpus/metafile/, the movie
# reader of the render nodes on fuzz/corpus/avireader/,
# the track text reader on fuzz/corpus/tracktext/, the final render's picture reader
# on fuzz/corpus/finalpicture/, the scene plug-in's reader on fuzz/corpus/scenefile/,
# the picture plug-in's reader on fuzz/corpus/pixmap/,
# the render folder's lists on fuzz/corpus/netlists/ (the first byte picks the list),
# the plug-in registry cache reader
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

# FUZZ_BUILD may name the project's own sanitizer tree, made with clang and
# ZENTORA_FUZZ (make test does): its libraries carry the fuzzer's coverage already.
bin="$build"
if [ -f "$build/CMakeCache.txt" ] && grep -q "^CMAKE_HOME_DIRECTORY:INTERNAL=$root\$" "$build/CMakeCache.txt"; then
  bin="$build/fuzz"
  if ! grep -q '^ZENTORA_FUZZ:BOOL=ON$' "$build/CMakeCache.txt" || ! grep -q '^ZENTORA_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt" ||
     ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
    echo "$build: not a clang tree with ZENTORA_SANITIZE and ZENTORA_FUZZ" >&2
    exit 1
  fi
else
  CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target fuzz_linkstream fuzz_modelfile fuzz_spacerecord fuzz_surfacerecords fuzz_meshrecords fuzz_trimrecords fuzz_implicitrecords fuzz_uidescription fuzz_readerfile fuzz_dxfreader fuzz_psinterp fuzz_metafile fuzz_avireader fuzz_tracktext fuzz_finalpicture fuzz_scenefile fuzz_pixmap fuzz_netlists fuzz_ruvcache fuzz_vextdeftext fuzz_zuisource -j "${JOBS:-$(nproc)}"

# New finds go to a scratch copy, so the checked-in corpus stays small. The targets
# run side by side, as many at once as there are jobs; each one's output goes to its
# log, shown when it finds something.
run() {
  target="$1"
  corpus="$2"
  work="$build/corpus-$corpus"
  rm -rf "$work"
  mkdir -p "$work"
  cp "$root"/fuzz/corpus/"$corpus"/* "$work"/
  if UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
    "$bin/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 "$work" \
    >"$build/$target.log" 2>&1; then
    echo "$target: $(grep -E '^(#[0-9]+|Done)' "$build/$target.log" | tail -1)"
  else
    cat "$build/$target.log"
    echo "$target: FAILED"
    return 1
  fi
}
jobs="${JOBS:-$(nproc)}"
failed=0
running=0
# Each target fuzz_<name> starts from fuzz/corpus/<name>/. FUZZ_ONLY names the targets
# to run (all by default), FUZZ_EXCEPT the ones to leave out: CI runs some beside its
# release tests and the rest after them.
names="linkstream modelfile spacerecord surfacerecords meshrecords trimrecords implicitrecords uidescription readerfile dxfreader psinterp metafile avireader tracktext finalpicture scenefile pixmap netlists ruvcache vextdeftext zuisource"
for name in ${FUZZ_ONLY:-$names}; do
  case " ${FUZZ_EXCEPT:-} " in *" $name "*) continue ;; esac
  run "fuzz_$name" "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
