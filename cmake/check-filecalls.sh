#!/usr/bin/env bash
# Files are reached only through platform/: above it no code calls the
# system's file functions itself. The one exception is the engine's file
# table (engine/cryptfileops.cpp), whose single reads, writes and sync are
# the steps a test's table replaces. A call is named with its file and line;
# the exit code is 1.
#
# Caught: any of the calls below written as ::name( and, for names that
# nothing else in the tree uses, a bare name( too. Bare open, read, write,
# close and rename are left alone: widgets close, files open and read.
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

calls='open|openat|creat|close|read|write|pread|pwrite|lseek|fstat|fstatat|lstat|stat|statvfs|fstatvfs'
calls+='|unlink|unlinkat|rename|renameat|renameat2|link|linkat|symlink|symlinkat|readlink|readlinkat'
calls+='|mkdir|mkdirat|rmdir|chmod|fchmod|fchmodat|chown|fchown|lchown|truncate|ftruncate'
calls+='|fsync|fdatasync|syncfs|fcntl|ioctl|flock|dup|dup2|dup3|access|faccessat|utimensat|futimens'
calls+='|opendir|fdopendir|readdir|closedir|nftw|mkstemp|mkostemp|copy_file_range|posix_fadvise|fallocate'
bare='openat|creat|pread|pwrite|lseek|fstat|fstatat|lstat|stat|statvfs|fstatvfs|unlink|unlinkat|renameat'
bare+='|renameat2|linkat|symlinkat|readlinkat|mkdir|mkdirat|rmdir|chmod|fchmod|fchmodat|fchown|lchown'
bare+='|ftruncate|fsync|fdatasync|syncfs|fcntl|ioctl|flock|dup2|dup3|faccessat|utimensat|futimens'
bare+='|opendir|fdopendir|readdir|closedir|nftw|mkstemp|mkostemp|copy_file_range|posix_fadvise|fallocate'

# Not after a letter, digit, "_", "." or "->" (a member), nor after a name
# and "::" (another class's function of that name).
pattern="(^|[^[:alnum:]_:.>])::(${calls})[[:space:]]*\\(|(^|[^[:alnum:]_:.>])(${bare})[[:space:]]*\\("

files=()
while IFS= read -r -d '' file; do
  [ "$file" = engine/cryptfileops.cpp ] || files+=("$file")
done < <(find engine app ui tasks mainwindow account -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

# A line that matches is looked at again without its comment and its string
# literals, which say nothing about calls.
status=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  text=${rest#*:}
  code=$(printf '%s\n' "$text" | sed -E -e 's#"([^"\\]|\\.)*"#""#g' -e 's#//.*$##' -e 's#^[[:space:]]*\*.*$##')
  printf '%s\n' "$code" | grep -qE "$pattern" || continue
  printf '%s:%s: calls the system itself, outside platform/: %s\n' "$file" "$line" "$(printf '%s' "$text" | sed -E 's/^[[:space:]]+//')"
  status=1
done < <(grep -nHE "$pattern" "${files[@]}")

printf 'file calls: %d files checked\n' "${#files[@]}"
exit "$status"
