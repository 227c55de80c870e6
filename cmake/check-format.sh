#!/usr/bin/env bash
# Every C++ file is as .clang-format writes it, so a review shows only real
# changes. A file clang-format would change is named; the exit code is 1.
# Fix with: clang-format -i FILE
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

tool=${CLANG_FORMAT:-}
if [ -z "$tool" ]; then
  for name in clang-format clang-format-14 clang-format-15 clang-format-16; do
    if command -v "$name" >/dev/null 2>&1; then tool=$name; break; fi
  done
fi
if [ -z "$tool" ]; then
  echo "clang-format is not installed: it is in the packages ./quorlsafe.sh installs" >&2
  exit 2
fi

files=()
while IFS= read -r -d '' file; do
  files+=("${file#./}")
done < <(find platform res engine app ui tasks mainwindow account tests bench \
  -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
  echo "no C++ files found below $root" >&2
  exit 2
fi

# One run over all files: a process per file is slow on a busy machine.
report=$(printf '%s\0' "${files[@]}" | xargs -0 "$tool" --style=file --dry-run 2>&1)
rc=$?
if [ $rc -ne 0 ]; then
  printf '%s\n' "$report" >&2
  echo "clang-format failed (exit $rc)" >&2
  exit 2
fi
changed=$(printf '%s\n' "$report" | grep -E -- '-Wclang-format-violations' | sed -E 's/:[0-9]+:[0-9]+: .*//' | sort -u)
echo "format: ${#files[@]} files checked"
if [ -n "$changed" ]; then
  while IFS= read -r file; do
    echo "$file: not as .clang-format writes it (clang-format -i $file)"
  done <<<"$changed"
  exit 1
fi
exit 0
