#!/usr/bin/env bash
# tests/run-case.sh BUILD SUITE [CASE...] [QTEST OPTIONS...]
# Runs one suite, or some of its cases, with the folders and environment that
# ctest gives it, so that it never touches the real drive root or home.
# Example: tests/run-case.sh build test_pwdchange pendingContainersFollow -v2
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,5p' "$0" >&2; exit 2; }
build=$(cd "$1" && pwd); suite=$2; shift 2
json=$(cd "$build" && ctest --show-only=json-v1 -R "^${suite}\$")
parse=$(mktemp); trap 'rm -f "$parse"' EXIT
cat >"$parse" <<'CMAKE'
string(JSON n LENGTH "${JSON}" tests)
if(n EQUAL 0)
  message(FATAL_ERROR "no such suite")
endif()
string(JSON cmd GET "${JSON}" tests 0 command 0)
message("CMD ${cmd}")
string(JSON np LENGTH "${JSON}" tests 0 properties)
math(EXPR last "${np} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${JSON}" tests 0 properties ${i} name)
  if(name STREQUAL "ENVIRONMENT")
    string(JSON ne LENGTH "${JSON}" tests 0 properties ${i} value)
    math(EXPR elast "${ne} - 1")
    foreach(j RANGE ${elast})
      string(JSON e GET "${JSON}" tests 0 properties ${i} value ${j})
      message("ENV ${e}")
    endforeach()
  elseif(name STREQUAL "WORKING_DIRECTORY")
    string(JSON d GET "${JSON}" tests 0 properties ${i} value)
    message("DIR ${d}")
  endif()
endforeach()
CMAKE
cmd=""; dir=$build; envs=()
while IFS= read -r line; do
  case $line in
    "CMD "*) cmd=${line#CMD } ;;
    "ENV "*) envs+=("${line#ENV }") ;;
    "DIR "*) dir=${line#DIR } ;;
  esac
done < <(cmake -DJSON="$json" -P "$parse" 2>&1)
[ -n "$cmd" ] || { echo "no suite named $suite in $build" >&2; exit 2; }
cd "$dir"
exec env "${envs[@]}" "$cmd" "$@"
