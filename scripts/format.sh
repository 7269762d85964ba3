#!/usr/bin/env bash
# Formats the C++ files changed against HEAD (or the files given).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then files=("$@"); else
  mapfile -t files < <(git diff --name-only --diff-filter=ACMR HEAD -- '*.h' '*.cpp'; git ls-files --others --exclude-standard -- '*.h' '*.cpp')
fi
[ ${#files[@]} -eq 0 ] || clang-format -i "${files[@]}"
