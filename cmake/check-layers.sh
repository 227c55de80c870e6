#!/usr/bin/env bash
# Each folder may include only itself and the folders below it:
#   app (executable: main, start-up)
#   account > mainwindow > tasks > ui/common > app (library) > engine > platform, res
# A wrong include is named with its file and line; the exit code is 1.
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

find platform res engine app ui/common tasks mainwindow account -maxdepth 3 -type f \
  \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) -print0 | sort -z |
  xargs -0 grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/' |
  awk '
    # The executable'"'"'s own files in app/; the rest of app/ is the library.
    function layer(path) {
      if (path == "app/main.cpp" || path == "app/startup.cpp" || path == "app/startup.h") return "app-executable"
      if (path ~ /^ui\/common\//) return "ui/common"
      split(path, part, "/")
      return part[1]
    }
    BEGIN {
      rank["platform"] = 0; rank["res"] = 0; rank["engine"] = 1; rank["app"] = 2; rank["ui/common"] = 3
      rank["tasks"] = 4; rank["mainwindow"] = 5; rank["account"] = 6; rank["app-executable"] = 7
      status = 0
    }
    {
      file = $0; sub(/:.*/, "", file)
      rest = substr($0, length(file) + 2)
      line = rest; sub(/:.*/, "", line)
      target = rest; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
      own = layer(file); to = layer(target)
      if (!(to in rank)) next # not one of the layers
      ++checked
      if (rank[to] > rank[own] || (rank[to] == rank[own] && to != own)) {
        printf "%s:%s: includes \"%s\", a layer above or beside %s\n", file, line, target, own
        status = 1
      }
    }
    END { printf "include layers: %d includes checked\n", checked; exit status }'
