#!/usr/bin/env bash
# Runs the player against the local service stand-in holding a sample loop,
# in a world of its own under build/run-world: HOME, the XDG folders, the
# machine registry and TMPDIR all point there, so nothing of the user's is
# read or written. Ctrl+C ends everything it started.
# Functions are called from traps and through wait_until, where shellcheck
# cannot follow them.
# shellcheck disable=SC2317
set -euo pipefail

usage() {
  cat <<'EOF'
usage: scripts/run.sh [--xvfb] [--private-bus] [--fresh] [--welcome]
                      [--screenshot FILE] [--exit-after SEC]
  --xvfb           run on a private Xvfb server (the default without DISPLAY)
  --private-bus    run on a private session bus (the default without one)
  --fresh          wipe build/run-world first (a new install, a new service)
  --welcome        let the player show its welcome dialog
  --screenshot F   wait until the player plays, then save the screen to F
  --exit-after S   end the player S seconds after it took the loop
EOF
}

start_ns=${EPOCHREALTIME/./}000
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# QV_RUN_BUILD runs the programs of another tree (with QV_SKIP_BUILD=1, as
# the tests of the sanitizer tree do), QV_RUN_WORLD puts the world
# elsewhere, for the script's own tests.
build=${QV_RUN_BUILD:-$root/build}
W=${QV_RUN_WORLD:-$build/run-world}
case $W in /?*) ;; *) echo "run.sh: QV_RUN_WORLD must be an absolute folder" >&2; exit 2 ;; esac
me="run.sh"

xvfb=0 private_bus=0 fresh=0 welcome=0 screenshot="" exit_after=""
while [ $# -gt 0 ]; do
  case $1 in
    --xvfb) xvfb=1 ;;
    --private-bus) private_bus=1 ;;
    --fresh) fresh=1 ;;
    --welcome) welcome=1 ;;
    --screenshot)
      if [ $# -lt 2 ] || [ -z "$2" ]; then usage >&2; exit 2; fi
      screenshot=$2
      shift ;;
    --exit-after)
      if [ $# -lt 2 ] || ! [[ $2 =~ ^[1-9][0-9]{0,4}$ ]]; then usage >&2; exit 2; fi
      exit_after=$2
      shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
  shift
done
if [ -n "$screenshot" ] && [[ $screenshot != /* ]]; then
  screenshot=$PWD/$screenshot
fi

say() { echo "$me: $*"; }

# ---- Tools, build and world ----
if [ "${QV_SKIP_BUILD:-0}" != 1 ]; then
  "$root/scripts/install-deps.sh"
fi
need_xvfb=$xvfb
[ -n "${DISPLAY:-}" ] || need_xvfb=1
# Kept before HOME and XDG_RUNTIME_DIR move into the world.
user_bus=${DBUS_SESSION_BUS_ADDRESS:-}
if [ -z "$user_bus" ] && [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/bus" ]; then
  user_bus=unix:path=$XDG_RUNTIME_DIR/bus
fi
need_private_bus=$private_bus
[ -n "$user_bus" ] || need_private_bus=1

missing=()
check_tool() { command -v "$1" >/dev/null 2>&1 || missing+=("$1 (package $2)"); }
check_tool gdbus libglib2.0-bin
check_tool curl curl
[ "$need_xvfb" = 0 ] || check_tool Xvfb xvfb
[ "$need_private_bus" = 0 ] || check_tool dbus-daemon dbus-daemon
[ "$need_private_bus" = 0 ] || check_tool dbus-update-activation-environment dbus-bin
if [ ${#missing[@]} -gt 0 ]; then
  for tool in "${missing[@]}"; do echo "$me: missing $tool: install it (apt-get install)" >&2; done
  exit 1
fi

if [ "$need_private_bus" = 0 ] &&
  [[ $(DBUS_SESSION_BUS_ADDRESS=$user_bus gdbus call --session --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner \
    org.quorvale.Quorvale 2>/dev/null) == *true* ]]; then
  echo "$me: a player already runs on your session bus (org.quorvale.Quorvale is owned);" \
    "end it, or run with --private-bus" >&2
  exit 1
fi

if [ "${QV_SKIP_BUILD:-0}" != 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    # Warnings fail the tests' build (clang), not a user's run: this tree
    # is GCC's, which CI does not build.
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER_LAUNCHER=ccache \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
  fi
  CCACHE_BASEDIR=$root cmake --build "$build" --target quorvale qv-webview qv-devservice qv-reg \
    qv-xshot qv-updater-stub
fi
for program in quorvale qv-webview qv-devservice qv-reg qv-xshot qv-updater-stub; do
  [ -x "$build/bin/$program" ] || { echo "$me: $build/bin/$program is not built" >&2; exit 1; }
done
if [ ! -f "$build/VERSION" ] || [ ! -f "$build/dbus/demo-session.conf" ]; then
  echo "$me: $build is not configured (no VERSION or dbus/demo-session.conf)" >&2
  exit 1
fi

# One run per world: the lock is held by everything the run starts, so
# it ends with the last of them.
mkdir -p "$W"
exec 9>"$W/lock"
if ! flock -n 9; then
  echo "$me: another run uses $W; end it first (Ctrl+C there)" >&2
  exit 1
fi
if [ "$fresh" = 1 ]; then
  find "$W" -mindepth 1 -maxdepth 1 ! -name lock -exec rm -rf -- {} +
fi
mkdir -p "$W"/{home,data,config,cache,machine,tmp,run}
chmod 0700 "$W/run"
if [ -z "${XAUTHORITY:-}" ] && [ -f "${HOME:-}/.Xauthority" ]; then
  export XAUTHORITY=$HOME/.Xauthority
fi
if [ "$need_private_bus" = 0 ]; then
  export DBUS_SESSION_BUS_ADDRESS=$user_bus
else
  unset DBUS_SESSION_BUS_ADDRESS
fi
export HOME=$W/home XDG_DATA_HOME=$W/data XDG_CONFIG_HOME=$W/config XDG_CACHE_HOME=$W/cache
export QV_MACHINE_DIR=$W/machine TMPDIR=$W/tmp XDG_RUNTIME_DIR=$W/run
rm -f "$W/pids"

# ---- Clean-up and bounded waits ----
bin=$build/bin
player_pid="" service_pid="" helper_pids="" bus_pid="" xvfb_pid=""
# Stops what this script started, by pid: TERM, then KILL after 5 s. The
# display and the bus go last, after everything that uses them.
cleanup() {
  local pid tries
  for pid in $player_pid $service_pid $helper_pids $bus_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $player_pid $service_pid $helper_pids $bus_pid $xvfb_pid; do
    tries=50
    while kill -0 "$pid" 2>/dev/null && [ $tries -gt 0 ]; do
      sleep 0.1
      tries=$((tries - 1))
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  player_pid="" service_pid="" helper_pids="" bus_pid="" xvfb_pid=""
}
on_signal() {
  say "stopping"
  cleanup
  exit 130
}
trap on_signal INT TERM
trap cleanup EXIT

# The last lines of a log, for a wait that ran out.
fail() {
  local log=$1
  shift
  echo "$me: $*" >&2
  if [ -f "$log" ]; then
    echo "$me: the last lines of $log:" >&2
    tail -n 20 "$log" >&2
  fi
  cleanup
  exit 1
}

# wait_until SECONDS WHAT LOG PID COMMAND...: polls the command every 20 ms;
# the process named by PID ending first is a failure too.
wait_until() {
  local seconds=$1 what=$2 log=$3 pid=$4
  shift 4
  say "waiting for $what (at most $seconds s)"
  local tries=$((seconds * 50))
  while [ $tries -gt 0 ]; do
    if "$@"; then return 0; fi
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      fail "$log" "$what: the process ended first"
    fi
    sleep 0.02
    tries=$((tries - 1))
  done
  fail "$log" "$what did not happen within $seconds s"
}

# Polled often, so without a process of their own.
# has_line FILE: the file holds one whole line.
has_line() {
  local line
  [ -f "$1" ] && IFS= read -r line <"$1"
}
# has_prefix PREFIX FILE: a line of the file starts with PREFIX.
has_prefix() {
  local line
  [ -f "$2" ] || return 1
  while IFS= read -r line; do
    [[ $line == "$1"* ]] && return 0
  done <"$2"
  return 1
}
now_ns() { echo "${EPOCHREALTIME/./}000"; }
# seconds NS: nanoseconds as seconds with two decimals.
seconds() { printf '%d.%02d' $(($1 / 1000000000)) $(($1 % 1000000000 / 10000000)); }
seconds_since() { seconds $(($(now_ns) - $1)); }

# ---- Everything that waits for nothing else, at once ----
# The display and the bus of their own (as scripts/with-xvfb.sh and
# dbus-run-session would make them, but beside the service instead of
# one after the other), the service, the settings that need no port and
# the player's registration.
if [ "$need_xvfb" = 1 ]; then
  say "starting a private Xvfb server"
  rm -f "$W/run/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 +extension RANDR -nolisten tcp -noreset \
    3>"$W/run/display" >"$W/xvfb.log" 2>&1 &
  xvfb_pid=$!
  echo "Xvfb $xvfb_pid" >>"$W/pids"
fi
if [ "$need_private_bus" = 1 ]; then
  # The bus finds the activation files the player's registration writes
  # in the world.
  bus_config=$build/dbus/demo-session.conf
  if [ "$W" != "$build/run-world" ]; then
    bus_config=$W/dbus-session.conf
    sed "s|<servicedir>.*</servicedir>|<servicedir>$W/data/dbus-1/services</servicedir>|" \
      "$build/dbus/demo-session.conf" >"$bus_config"
  fi
  rm -f "$W/run/bus-address"
  # Its socket in the world as well, where the path fits a socket's 108
  # bytes; else where the system's setup puts it.
  bus_address=()
  [ ${#W} -gt 80 ] || bus_address=(--address "unix:dir=$W/run")
  dbus-daemon --nofork --config-file "$bus_config" "${bus_address[@]}" --print-address=3 \
    3>"$W/run/bus-address" >"$W/bus.log" 2>&1 &
  bus_pid=$!
  echo "dbus-daemon $bus_pid" >>"$W/pids"
fi

version=$(head -n 1 "$build/VERSION")
ca=$W/service-ca.pem
rm -f "$W/ports"
"$bin/qv-devservice" --state "$W/service.db" --ports-file "$W/ports" --ca-file "$ca" \
  --sample-loop --support-files --app-version "$version" >"$W/service.log" 2>&1 &
service_pid=$!
echo "qv-devservice $service_pid" >>"$W/pids"

# One qv-reg add line, each word quoted (a ' inside as '"'"').
add_line() {
  local word line="add"
  local -a words=(--hive "$1" --key "$2" --value "$3" --type "$4" --data "$5")
  for word in "${words[@]}"; do
    line+=" '${word//\'/\'\"\'\"\'}'"
  done
  echo "$line"
}
machine='SOFTWARE\Quorvale Player'
uninstall='SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\QuorvalePlayer'
settings_without_ports() {
  add_line HKLM "$machine" SiteHost REG_SZ 127.0.0.1
  add_line HKLM "$machine" CAFile REG_SZ "$ca"
  add_line HKLM "$machine" AdServerHost REG_SZ 127.0.0.1
  add_line HKLM "$uninstall" AppVersion REG_SZ "$version"
  add_line HKLM "$uninstall" AutoUpdateString REG_SZ "\"$bin/qv-updater-stub\" /AutoUpdate quorvale"
  add_line HKCU "$machine\\UserProfile" FirstName REG_SZ Demo
  add_line HKCU "$machine\\UserProfile" LastName REG_SZ User
  add_line HKCU "$machine\\UserProfile" Email REG_SZ demo@example.invalid
  add_line HKCU "$machine\\Settings\\General" NotificationInterval REG_DWORD 5
  add_line HKCU "$machine\\Settings\\General" ShowWelcomeDialog REG_DWORD "$welcome"
}
settings_without_ports | "$bin/qv-reg" --batch - >"$W/registry.log" 2>&1 &
settings_pid=$!
"$bin/quorvale" -RegServer >"$W/quorvale.log" 2>&1 &
regserver_pid=$!
helper_pids="$settings_pid $regserver_pid"

# ---- The service's ports, and what needs them ----
wait_until 10 "the service's ports file" "$W/service.log" "$service_pid" \
  has_prefix sample-ticket= "$W/ports"
tls="" plain="" ticket=""
while IFS='=' read -r name value; do
  case $name in
    tls) tls=$value ;;
    plain) plain=$value ;;
    sample-ticket) ticket=$value ;;
  esac
done <"$W/ports"
if ! [[ $tls =~ ^[0-9]+$ && $plain =~ ^[0-9]+$ ]]; then
  fail "$W/service.log" "the service's ports file names no ports"
fi
[[ $ticket =~ ^[A-Za-z0-9._~-]+$ ]] || fail "$W/service.log" "the service gave no usable sample ticket"
curl -fsS --noproxy '*' --cacert "$ca" -o "$W/run/served-version" \
  "https://127.0.0.1:$tls/client/win/version.txt" 2>"$W/run/curl.log" &
curl_pid=$!
settings_with_ports() {
  add_line HKLM "$machine" SitePort REG_DWORD "$tls"
  add_line HKLM "$machine" AdServerPort REG_DWORD "$plain"
  add_line HKLM "$uninstall" RemoteVersion REG_SZ "https://127.0.0.1:$tls/client/win/version.txt"
  add_line HKCU "$machine\\Settings" infoserver REG_SZ "https://127.0.0.1:$tls"
}
settings_with_ports | "$bin/qv-reg" --batch - >>"$W/registry.log" 2>&1 &
port_settings_pid=$!
helper_pids="$helper_pids $curl_pid $port_settings_pid"

# ---- The display and the bus ----
if [ "$need_xvfb" = 1 ]; then
  wait_until 15 "the Xvfb server" "$W/xvfb.log" "$xvfb_pid" has_line "$W/run/display"
  read -r number <"$W/run/display"
  export DISPLAY=:$number
fi
activation_pid=""
if [ "$need_private_bus" = 1 ]; then
  wait_until 10 "the private session bus" "$W/bus.log" "$bus_pid" has_line "$W/run/bus-address"
  read -r address <"$W/run/bus-address"
  export DBUS_SESSION_BUS_ADDRESS=$address
  # The bus got the world's folders from the environment it started in;
  # the display came later.
  dbus-update-activation-environment HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME \
    QV_MACHINE_DIR TMPDIR XDG_RUNTIME_DIR DISPLAY ${XAUTHORITY:+XAUTHORITY} >/dev/null 2>&1 &
  activation_pid=$!
  helper_pids="$helper_pids $activation_pid"
  say "on a private session bus"
else
  # The user's bus is the desktop's: its activation environment is left
  # alone, or every program it starts later would live in the world.
  say "on your session bus (its tray shows the player's icon)"
fi
say "on display ${DISPLAY:-}"

wait "$curl_pid" || fail "$W/run/curl.log" "the service does not answer over TLS"
served=$(<"$W/run/served-version")
[ "$served" = "$version" ] || fail "$W/service.log" "the service's version text is not $version"
say "service on 127.0.0.1 (TLS $tls, plain $plain), sample loop ticket $ticket"
wait "$settings_pid" || fail "$W/registry.log" "the player's settings could not be written"
wait "$port_settings_pid" || fail "$W/registry.log" "the player's settings could not be written"
wait "$regserver_pid" || fail "$W/quorvale.log" "quorvale -RegServer failed"
if [ -n "$activation_pid" ]; then
  wait "$activation_pid" || fail "" "could not set the private bus's activation environment"
fi
helper_pids=""

# ---- The player ----
[ -z "$screenshot" ] || export QV_TEST_HOOKS=1
player_start_ns=$(now_ns)
"$bin/quorvale" >>"$W/quorvale.log" 2>&1 &
player_pid=$!
echo "quorvale $player_pid" >>"$W/pids"

owned() {
  [[ $(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null) == *true* ]]
}
wait_until 30 "the player on the bus (org.quorvale.QvPlayer)" "$W/quorvale.log" "$player_pid" \
  owned org.quorvale.QvPlayer
gdbus call --session --dest org.quorvale.QvPlayer --object-path /org/quorvale/QvPlayer/Player \
  --method org.quorvale.QvPlayer.Player.SubscribeLoop "'$ticket'" >/dev/null ||
  fail "$W/quorvale.log" "the player refused SubscribeLoop"
say "the player took the sample loop ($(seconds_since "$start_ns") s after the start," \
  "$(seconds_since "$player_start_ns") s of them the program's)"

# ---- The screenshot ----
test_call() {
  gdbus call --session --dest org.quorvale.Quorvale --object-path /org/quorvale/Quorvale \
    --method "org.quorvale.Quorvale.Test.$1" "${@:2}" 2>/dev/null
}
strip_state=""
# True when a window of the player reports the sample loop playing, its
# photos loaded; sets strip_state.
playing() {
  local windows hwnd state
  windows=$(test_call ListWindows) || return 1
  while read -r hwnd; do
    state=$(test_call StripState "$hwnd") || continue
    grep -q "'playing': <true>" <<<"$state" || continue
    local frames live
    frames=$(grep -oE "'frames': <\[[^]]*\]>" <<<"$state" | sed 's/uint32//g' | grep -oE '[0-9]+' |
      awk '{ n += $1 } END { print n + 0 }')
    live=$(grep -oE "'liveBitmaps': <(uint32 )?[0-9]+>" <<<"$state" | grep -oE '[0-9]+>' |
      tr -d '>')
    if [ "$frames" = 12 ] && [ "${live:-0}" -ge 1 ]; then
      strip_state=$state
      return 0
    fi
  done < <(grep -oE "\((uint64 )?[0-9]+, '" <<<"$windows" | sed 's/uint64 //' | grep -oE '[0-9]+')
  return 1
}
skip_code=""
if [ -n "$screenshot" ]; then
  wait_until 30 "the player's window on the bus (org.quorvale.Quorvale)" "$W/quorvale.log" \
    "$player_pid" owned org.quorvale.Quorvale
  # The name may come a moment before every object under it.
  has_test_interface=0
  for _ in $(seq 1 50); do
    introspection=$(gdbus introspect --session --dest org.quorvale.Quorvale \
      --object-path /org/quorvale/Quorvale 2>/dev/null || true)
    if grep -q 'interface org.quorvale.Quorvale.Test' <<<"$introspection"; then
      has_test_interface=1
      break
    fi
    sleep 0.1
  done
  if [ "$has_test_interface" = 0 ]; then
    echo "$me: the player offers no org.quorvale.Quorvale.Test interface, so whether it plays" \
      "cannot be read; the screen is saved unchecked" >&2
    skip_code=${QV_RUN_NO_TEST_HOOKS_EXIT:-1}
    mkdir -p "$(dirname "$screenshot")"
    "$bin/qv-xshot" --out "$screenshot" || fail "$W/quorvale.log" "qv-xshot could not save the screen"
    say "saved $screenshot (unchecked)"
  else
    wait_until 30 "the player playing 12 photos with at least one loaded" "$W/quorvale.log" \
      "$player_pid" playing
    playing_ns=$(now_ns)
    say "playing after $(seconds $((playing_ns - start_ns))) s, the program's part" \
      "$(seconds $((playing_ns - player_start_ns))) s, the script's own" \
      "$(seconds $((player_start_ns - start_ns))) s"
    rect=$(grep -oE "'displayRect': <\([-0-9]+, [-0-9]+, [-0-9]+, [-0-9]+\)>" <<<"$strip_state" |
      grep -oE '[-0-9]+' | tr '\n' ' ' || true)
    read -r left top right bottom <<<"$rect" || true
    [ -n "${bottom:-}" ] || fail "$W/quorvale.log" "the player named no display rect: $strip_state"
    # Only the part on the screen is in the picture.
    [ "$left" -ge 0 ] || left=0
    [ "$top" -ge 0 ] || top=0
    mkdir -p "$(dirname "$screenshot")"
    "$bin/qv-xshot" --out "$screenshot" || fail "$W/quorvale.log" "qv-xshot could not save the screen"
    "$bin/qv-xshot" --check-playing "$screenshot" \
      --rect "$left,$top,$((right - left)),$((bottom - top))" ||
      fail "$W/quorvale.log" "the screenshot $screenshot does not show photos playing"
    say "saved $screenshot"
  fi
fi

# ---- The end ----
status=0
if [ -n "$exit_after" ]; then
  say "ending the player in $exit_after s"
  for _ in $(seq 1 $((exit_after * 10))); do
    kill -0 "$player_pid" 2>/dev/null || fail "$W/quorvale.log" "the player ended before it was asked to"
    sleep 0.1
  done
  gdbus call --session --dest org.quorvale.QvPlayer --object-path /org/quorvale/QvPlayer/Player \
    --method org.quorvale.QvPlayer.Player.TerminatePlayer >/dev/null ||
    fail "$W/quorvale.log" "the player refused TerminatePlayer"
  player_status=0
  wait "$player_pid" || player_status=$?
  player_pid=""
  if [ "$player_status" = 254 ]; then
    say "the player ended with 254"
  else
    echo "$me: the player ended with $player_status, not 254" >&2
    tail -n 20 "$W/quorvale.log" >&2
    status=1
  fi
else
  say "running; Ctrl+C ends the player and the service (logs in $W)"
  player_status=0
  wait "$player_pid" || player_status=$?
  player_pid=""
  say "the player ended with $player_status"
fi
cleanup
if [ "$status" = 0 ] && [ -n "$skip_code" ]; then exit "$skip_code"; fi
exit "$status"
