#!/bin/sh
# Builds the image-reader fuzz targets with clang in build-fuzz and runs each for a short while
# (FUZZ_SECONDS, default 20), each from the seeds fuzz_seeds writes (small files of our own writers and
# the test images). Exits non-zero when a target fails to build or finds a crash.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-20}"
targets="fuzz_metadata fuzz_jpeg fuzz_png fuzz_tiff fuzz_heif fuzz_gif fuzz_raw fuzz_image_source"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"

CC=clang CXX=clang++ timeout 300 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPIXQUA_FUZZ=ON -DPIXQUA_TESTS=OFF -DPIXQUA_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" --target $targets fuzz_seeds
seeds="$build/seeds"
rm -rf "$seeds"
# libx265 keeps a few encoder buffers for good: not a leak of ours.
ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/fuzz_seeds" "$seeds"

status=0
for target in $targets; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target ($seconds s)"
  binary="$build/fuzz/$target"
  # New inputs go to the first folder; the seeds are only read.
  if ! "$binary" "$corpus" "$seeds/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
      -rss_limit_mb=2048 -artifact_prefix="$build/$target-" -print_final_stats=1 2>"$build/$target.log"; then
    echo "$target FAILED: see $build/$target.log and $build/$target-*"
    tail -30 "$build/$target.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/$target.log" || true
  fi
done
exit $status
