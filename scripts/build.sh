#!/usr/bin/env bash
# Configures (once) and builds into build/, with the bundle in build/Harrowlight.app: everything,
# or only the targets HL_BUILD_TARGETS names (e.g. "harrowlight_bundle", the program alone).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${HL_BUILD_DIR:-build}
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${HL_BUILD_TYPE:-RelWithDebInfo} "$@"
fi
targets=()
for target in ${HL_BUILD_TARGETS:-}; do
  targets+=(--target "$target")
done
cmake --build "$build_dir" --parallel "${HL_JOBS:-$(nproc)}" "${targets[@]}"
