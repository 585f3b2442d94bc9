# Sourced by the benchmark scripts, after they set `here` to their own folder: the start every
# one of them shares (building its program, checking the tools, the benchmark tree, scratch
# files removed at the end).
root=$(cd "$here/.." && pwd)

# bench_program <variable> <path given on the command line, or empty> <target> [<target>...]
# Sets <variable> to the given path; without one, builds only the targets and the libraries
# they need, in a release build folder of their own, and sets it to the first target's program.
bench_program() {
  local name=$1 given=$2
  shift 2
  if [ -n "$given" ]; then
    printf -v "$name" '%s' "$given"
    return
  fi
  local build=${HL_BENCH_BUILD_DIR:-$root/build-bench}
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHL_BUILD_BENCH=ON -DHL_BUILD_TESTS=OFF >/dev/null 2>&1
  fi
  cmake --build "$build" --target "$@" --parallel "${HL_JOBS:-3}" >/dev/null
  printf -v "$name" '%s' "$build/bench/$1"
}

# bench_require <tool>...: stops the script when one of the tools is not installed.
bench_require() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  done
}

# bench_tree <variable> <environment variable> <name> < generator.py
# Sets <variable> to the folder the environment variable names, used as it is and only read;
# without it, to $TMPDIR/<name>, made by the Python program on standard input (given the
# folder as its argument) unless a complete one is kept there from an earlier run.
bench_tree() {
  local name=$1 given=${!2:-} folder
  if [ -n "$given" ]; then
    [ -d "$given" ] || { echo "$2 is not a folder: $given" >&2; exit 1; }
    folder=$given
  else
    folder=${TMPDIR:-/tmp}/$3
    if [ ! -f "$folder/.complete" ]; then
      # Ours, and left half made by an interrupted run: made again from scratch.
      rm -rf "$folder"
      python3 - "$folder"
    fi
  fi
  printf -v "$name" '%s' "$folder"
}

# bench_temp <variable> [mktemp options]: a scratch file (or folder, with -d) removed when the
# script ends, however it ends.
bench_scratch=()
trap 'rm -rf "${bench_scratch[@]}"' EXIT
bench_temp() {
  local name=$1 path
  shift
  path=$(mktemp "$@")
  bench_scratch+=("$path")
  printf -v "$name" '%s' "$path"
}

# The frame probes draw the real window on a virtual display.
bench_require_display() {
  command -v xvfb-run >/dev/null || { echo "xvfb-run is missing" >&2; exit 1; }
}
bench_on_display() {
  xvfb-run -a -s "-screen 0 1440x900x24" "$@"
}
