#!/usr/bin/env bash
# The slowest files of the last build in a build folder, from ninja's log.
#   scripts/slowest-compiles.sh <build folder> [count]
set -euo pipefail
log="$1/.ninja_log"
count=${2:-10}
[ -f "$log" ] || exit 0
echo "Slowest of the last build (seconds):"
# Columns: start ms, end ms, mtime, output, command hash. A file built again
# appears again further down; its last entry counts. sed reads to the end,
# so sort never dies of a closed pipe (head would end it, and pipefail with it).
awk -F'\t' '!/^#/ && $4 ~ /\.(o|gch|pch)$/ { took[$4] = ($2 - $1) / 1000 }
            END { for (o in took) printf "%8.1f  %s\n", took[o], o }' "$log" |
  sort -rn | sed -n "1,${count}p"
