#!/usr/bin/env bash
# ./quorlsafe.sh run [DRIVE]   install what is missing, build, start QuorlSafe on DRIVE
#                              (default: a demo drive in the build tree)
# ./quorlsafe.sh test          install what is missing, build, run every test
#                              (JOBS=N bounds the parallel builds and suites; default: the cores)
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD

PACKAGES=(
  cmake make g++ qtbase5-dev qtbase5-dev-tools xvfb xauth xdotool xclip
  fonts-wqy-microhei fonts-crosextra-carlito
  libssl-dev clang libclang-rt-14-dev strace clang-format
  exfat-fuse exfatprogs fusefat dosfstools
)

install_missing() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

njobs() {
  if [[ "${JOBS:-}" =~ ^[1-9][0-9]*$ ]]; then echo "$JOBS"; else nproc 2>/dev/null || echo 2; fi
}

# The test command's builds fail on a compiler warning; `run` builds without.
WERROR=OFF

build() { # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -DQUORLSAFE_WERROR="$WERROR" "$@"
  cmake --build "$dir" -j"$(njobs)"
}

run_tests() { # DIR [ctest options...]
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j"$(njobs)" "$@")
}

cmd_run() {
  install_missing
  build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  local drive
  if [ $# -gt 0 ]; then
    drive=$1
    # A typo must not turn into a new folder where no drive is mounted.
    if [ ! -d "$drive" ]; then
      echo "No such drive folder: $drive (mount the drive first)" >&2
      return 2
    fi
  else
    drive=$ROOT/build/demo-drive
    mkdir -p "$drive"
  fi
  echo "Starting QuorlSafe on $drive"
  local launcher=()
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    launcher=(xvfb-run -a) # no screen here: give it a virtual one
  fi
  local rc=0
  QUORLSAFE_DRIVE=$drive "${launcher[@]}" "$ROOT/build/app/QuorlSafe" || rc=$?
  # 255 (-1) is the program's normal end.
  if [ "$rc" -eq 255 ]; then rc=0; fi
  return "$rc"
}

cmd_test() {
  install_missing
  WERROR=ON
  build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  run_tests "$ROOT/build"
  build "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DQUORLSAFE_SANITIZE=ON -DQUORLSAFE_BUILD_BENCH=OFF
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 run_tests "$ROOT/build-asan"
  # The plain C++ layers alone: ThreadSanitizer, then the container reader fuzzed.
  build "$ROOT/build-tsan" -DQUORLSAFE_ENGINE_ONLY=ON -DQUORLSAFE_TSAN=ON
  # The framework is not instrumented: its own threads (the test watchdog)
  # would show up as races.
  TSAN_OPTIONS=ignore_noninstrumented_modules=1 run_tests "$ROOT/build-tsan" -L engine
  CC=clang CXX=clang++ build "$ROOT/build-fuzz" -DQUORLSAFE_ENGINE_ONLY=ON -DQUORLSAFE_FUZZ=ON
  local fuzz=$ROOT/build-fuzz/fuzz
  mkdir -p "$fuzz/corpus" "$fuzz/artifacts" "$fuzz/tmp"
  TMPDIR=$fuzz/tmp "$ROOT/build-fuzz/tests/fuzz/fuzz_container_reader" -max_total_time=60 \
    -artifact_prefix="$fuzz/artifacts/" "$fuzz/corpus" "$ROOT/tests/fuzz/corpus"
}

case "${1:-}" in
  run) shift; cmd_run "$@" ;;
  test) shift; cmd_test "$@" ;;
  *) echo "usage: $0 run [DRIVE] | test" >&2; exit 2 ;;
esac
