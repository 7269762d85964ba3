#!/usr/bin/env bash
# The run command as CI runs it: on a private X server and bus, from a fresh
# world, ended after 20 s. Passes when scripts/run.sh passes (the player
# played, the screenshot shows it, the player ended with 254) and every
# process it recorded in <tree>/run-world/pids has ended; other exit codes of
# run.sh pass through (77: the player cannot say whether it plays).
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tree=${QV_RUN_BUILD:-$root/build}
W=$tree/run-world

"$root/scripts/run.sh" --xvfb --private-bus --fresh --exit-after 20 \
  --screenshot "$tree/smoke/player.png"
status=$?

for name in Xvfb dbus-daemon qv-devservice quorvale; do
  if ! grep -qs "^$name " "$W/pids"; then
    echo "run-smoke: run.sh recorded no $name process" >&2
    status=1
  fi
done
left=()
while read -r name pid; do
  # run.sh has waited for each of them; one still there is left over.
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || continue 2
    sleep 0.1
  done
  left+=("$name ($pid)")
  kill -KILL "$pid" 2>/dev/null || true
done < <(cat "$W/pids" 2>/dev/null)
if [ ${#left[@]} -gt 0 ]; then
  echo "run-smoke: still running after run.sh ended: ${left[*]}" >&2
  exit 1
fi
exit "$status"
