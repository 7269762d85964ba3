#!/usr/bin/env bash
# Where the last build in a build folder spent its time, from ninja's log:
# the compile seconds per target, then the slowest files to compile. A unity
# batch (cmake/QvModule.cmake) is listed with the files it joins.
#   scripts/slowest-compiles.sh <build folder> [count]
set -euo pipefail
build="$1"
log="$build/.ninja_log"
count=${2:-25}
[ -f "$log" ] || exit 0
# Columns: start ms, end ms, mtime, output, command hash. A file built again
# appears again further down; its last entry counts. The seconds are wall
# time of each step, which is its CPU time when no more steps than
# processors run. sed reads to the end, so sort never dies of a closed pipe
# (head would end it, and pipefail with it).
took=$(awk -F'\t' '!/^#/ && $4 ~ /\.(o|gch|pch)$/ { took[$4] = ($2 - $1) / 1000 }
                   END { for (o in took) printf "%.1f\t%s\n", took[o], o }' "$log")
[ -n "$took" ] || exit 0
echo "Compile seconds per target (files):"
awk -F'\t' '{ t = $2; sub(/\.dir\/.*/, "", t); sub(/.*CMakeFiles\//, "", t)
              sum[t] += $1; n[t]++ }
            END { for (t in sum) printf "%8.1f  %s (%d)\n", sum[t], t, n[t] }' <<<"$took" |
  sort -rn | sed -n '1,$p'
echo "Slowest files to compile (seconds):"
sort -rn <<<"$took" | sed -n "1,${count}p" | while IFS=$'\t' read -r seconds object; do
  printf '%8.1f  %s\n' "$seconds" "$object"
  # A batch's source sits beside its object, without the .o.
  unity="$build/${object%.o}"
  if [[ "$object" == */Unity/unity_* && -f "$unity" ]]; then
    sed -n 's|^#include "\(.*\)"$|\1|p' "$unity" | sed "s|^$PWD/||; s|^|            |"
  fi
done
