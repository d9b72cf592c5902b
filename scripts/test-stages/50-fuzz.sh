#!/usr/bin/env bash
# A short libFuzzer run of each fuzz target from the seed corpus in
# tests/fuzz/corpus (about a minute in all). FUZZ_SECONDS sets the time per
# target. New inputs go to build-fuzz/corpus, never into the repository;
# a failing input is kept as build-fuzz/artifacts/<target>-crash-*.
source "$(dirname "$0")/../lib/common.sh"
ensure_packages cmake make
ensure_packages clang-14 libclang-rt-14-dev
build="$PROJECT_DIR/build-fuzz"
cmake -S "$PROJECT_DIR/tests/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 >/dev/null
seconds="${FUZZ_SECONDS:-18}"
declare -A corpus=([FuzzFrameReader]=frame [FuzzFieldCutting]=fields [FuzzSettingsReader]=settings)
cmake --build "$build" -j"$(nproc)" --target "${!corpus[@]}"
mkdir -p "$build/artifacts"
for target in "${!corpus[@]}"; do
  work="$build/corpus/${corpus[$target]}"
  mkdir -p "$work"
  echo "--- $target for ${seconds} s"
  "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$work" "$PROJECT_DIR/tests/fuzz/corpus/${corpus[$target]}" 2>&1 | tail -n 12
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "$target failed"; exit 1; }
done
