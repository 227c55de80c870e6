#!/usr/bin/env bash
# Each folder may include only itself and the folders below it:
#   app (executable: main, start-up)
#   account > mainwindow > tasks > ui/common > app (library) > engine > platform, res
# Every include of the tree's own files names its folder ("engine/aes.h"),
# so a header is found the same way from every target. The CMake links
# (target_link_libraries) follow the same layers. A wrong include is named
# with its file and line, a wrong link with its CMakeLists.txt and line; the
# exit code is 1.
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

folders=(platform res engine app ui/common tasks mainwindow account)

# The rank of each layer, shared by both checks.
layers='
    function layer(path) {
      if (path == "app/main.cpp" || path == "app/startup.cpp" || path == "app/startup.h") return "app-executable"
      if (path ~ /^ui\/common\//) return "ui/common"
      split(path, part, "/")
      return part[1]
    }
    function above(to, own) { return rank[to] > rank[own] || (rank[to] == rank[own] && to != own) }
    BEGIN {
      rank["platform"] = 0; rank["res"] = 0; rank["engine"] = 1; rank["app"] = 2; rank["ui/common"] = 3
      rank["tasks"] = 4; rank["mainwindow"] = 5; rank["account"] = 6; rank["app-executable"] = 7
      status = 0
    }'

status=0

find "${folders[@]}" -maxdepth 3 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) -print0 | sort -z |
  xargs -0 grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
  awk "$layers"'
    {
      file = $0; sub(/:.*/, "", file)
      rest = substr($0, length(file) + 2)
      line = rest; sub(/:.*/, "", line)
      target = rest; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
      if (target !~ /\//) {
        printf "%s:%s: includes \"%s\" without its folder\n", file, line, target
        status = 1
        next
      }
      own = layer(file); to = layer(target)
      if (!(to in rank)) next # not one of the layers
      ++checked
      if (above(to, own)) {
        printf "%s:%s: includes \"%s\", a layer above or beside %s\n", file, line, target, own
        status = 1
      }
    }
    END { printf "include layers: %d includes checked\n", checked; exit status }' || status=1

# A target is in the layer of its first source file; a link to a target of a
# higher or sibling layer is refused as an include would be.
for folder in "${folders[@]}"; do
  [ -f "$folder/CMakeLists.txt" ] && printf '%s\0' "$folder/CMakeLists.txt"
done | xargs -0 awk "$layers"'
    # One command may span lines: gather it up to its closing parenthesis.
    FNR == 1 { dir = FILENAME; sub(/\/CMakeLists.txt$/, "", dir); text = ""; depth = 0 }
    {
      body = $0; sub(/#.*/, "", body)
      if (depth == 0) {
        if (body !~ /^[[:space:]]*(add_library|add_executable|target_link_libraries)[[:space:]]*\(/) next
        start = FNR; text = ""
      }
      text = text " " body
      depth += gsub(/\(/, "(", body) - gsub(/\)/, ")", body)
      if (depth > 0) next
      depth = 0
      command = text; sub(/^[[:space:]]*/, "", command); sub(/[[:space:]]*\(.*/, "", command)
      args = text; sub(/^[^(]*\(/, "", args); sub(/\)[^)]*$/, "", args)
      n = split(args, word, /[[:space:]]+/)
      name = ""; first = 0
      for (i = 1; i <= n; ++i) if (word[i] != "") { name = word[i]; first = i; break }
      if (command != "target_link_libraries") {
        for (i = first + 1; i <= n; ++i)
          if (word[i] ~ /\.(cpp|h)$/) { owner[name] = layer(dir "/" word[i]); break }
        next
      }
      links[++nlinks] = FILENAME SUBSEP start SUBSEP name SUBSEP substr(args, 1)
    }
    END {
      for (k = 1; k <= nlinks; ++k) {
        split(links[k], l, SUBSEP)
        own = owner[l[3]]
        if (own == "") continue
        n = split(l[4], word, /[[:space:]]+/)
        for (i = 1; i <= n; ++i) {
          to = owner[word[i]]
          if (word[i] == l[3] || to == "") continue # the target itself, the framework, keywords
          ++checked
          if (above(to, own)) {
            printf "%s:%s: %s (%s) links %s, a layer above or beside it (%s)\n", l[1], l[2], l[3], own, word[i], to
            status = 1
          }
        }
      }
      printf "link layers: %d links checked\n", checked
      exit status
    }' || status=1

exit $status
