#!/usr/bin/env bash
# The tree's own checks, run on small fixture trees: each fault must fail its
# check and be named, and a clean tree must pass. A check that passed on
# everything would otherwise look just like a clean tree.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_root=${1:-$here/..}
work=$(mktemp -d "${TMPDIR:-/tmp}/checks.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
failures=0

# A small clean tree: engine below tasks, each with its CMake target.
clean_tree() { # DIR
  local dir=$1
  mkdir -p "$dir"/{platform,res,engine,app,ui/common,tasks,mainwindow,account,tests,bench}
  cp "$source_root/.clang-format" "$dir/"
  printf '#pragma once\nint low();\n' >"$dir/engine/low.h"
  printf '#include "engine/low.h"\n\nint low()\n{\n    return 1;\n}\n' >"$dir/engine/low.cpp"
  printf '#pragma once\nint high();\n' >"$dir/tasks/high.h"
  printf '#include "tasks/high.h"\n#include "engine/low.h"\n\nint high()\n{\n    return low();\n}\n' \
    >"$dir/tasks/high.cpp"
  printf 'add_library(qs_engine STATIC\n  low.cpp low.h)\ntarget_link_libraries(qs_engine PUBLIC Qt5::Core)\n' \
    >"$dir/engine/CMakeLists.txt"
  printf 'add_library(qs_tasks STATIC high.cpp high.h)\ntarget_link_libraries(qs_tasks\n  PUBLIC qs_engine Qt5::Core)\n' \
    >"$dir/tasks/CMakeLists.txt"
}

# Each fault: a name, the edit that makes it, the check, the text it must say.
faults=(
  "include_above|printf '#include \"tasks/high.h\"\\n' >>engine/low.h|check-layers.sh|engine/low.h:3: includes \"tasks/high.h\", a layer above"
  "include_beside|printf '#include \"res/r.h\"\\n' >platform/x.h|check-layers.sh|platform/x.h:1: includes \"res/r.h\", a layer above or beside platform"
  "include_without_folder|printf '#include \"low.h\"\\n' >>engine/low.cpp|check-layers.sh|engine/low.cpp:7: includes \"low.h\" without its folder"
  "link_above|printf 'target_link_libraries(qs_engine PRIVATE\\n  qs_tasks)\\n' >>engine/CMakeLists.txt|check-layers.sh|engine/CMakeLists.txt:4: qs_engine (engine) links qs_tasks"
  "unformatted|printf 'int  f( ){return 0;}\\n' >>tasks/high.cpp|check-format.sh|tasks/high.cpp: not as .clang-format writes it"
)

run() { # CHECK DIR -> output, exit code in $rc
  out=$(bash "$here/$1" "$2" 2>&1)
  rc=$?
}

for check in check-layers.sh check-format.sh; do
  clean_tree "$work/clean"
  run "$check" "$work/clean"
  if [ $rc -ne 0 ]; then
    echo "FAIL clean tree: $check exit $rc"; printf '%s\n' "$out"; failures=$((failures + 1))
  fi
  rm -rf "$work/clean"
done

for entry in "${faults[@]}"; do
  IFS='|' read -r name edit check expect <<<"$entry"
  dir=$work/$name
  clean_tree "$dir"
  (cd "$dir" && eval "$edit")
  run "$check" "$dir"
  if [ $rc -ne 1 ] || ! grep -qF -- "$expect" <<<"$out"; then
    echo "FAIL $name: $check exit $rc, expected 1 and: $expect"; printf '%s\n' "$out"
    failures=$((failures + 1))
  elif grep -q 'engine/low.h: not as' <<<"$out"; then
    echo "FAIL $name: a formatted file was named"; printf '%s\n' "$out"; failures=$((failures + 1))
  else
    echo "PASS $name"
  fi
  rm -rf "$dir"
done

echo "checks: $((${#faults[@]} + 2)) cases, $failures failed"
[ $failures -eq 0 ]
