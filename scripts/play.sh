#!/usr/bin/env bash
# Builds the game and plays it.
#
#   scripts/play.sh [--bots N] [--map NAME]   zkserver with bots in the
#                                             background, zk connected to it
#   scripts/play.sh --demo NAME               zk playing a demo, no server
#                                             (tut_general, tut_strat1, ...)
#
# Installs what is missing (as scripts/test.sh does), builds a release build
# in build/play (ZK_BUILD_DIR sets the parent, ZK_JOBS the parallel jobs),
# and runs the game from its working directory. zk needs an X display;
# without one run it under xvfb-run -a. The server is stopped when the
# client quits.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bots=3
map=arena.map
demo=""
given=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --bots) bots=$2; shift 2 ;;
    --map) map=$2; shift 2 ;;
    --demo) demo=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "play.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done

if [ -z "${DISPLAY:-}" ]; then
  echo "play.sh: zk needs an X display and DISPLAY is not set." >&2
  again=$(printf '%q' "$0")
  [ ${#given[@]} -eq 0 ] || again+=$(printf ' %q' "${given[@]}")
  echo "On a machine without one: xvfb-run -a $again" >&2
  exit 1
fi

bash scripts/install-deps.sh
build=${ZK_BUILD_DIR:-$root/build}/play
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZK_SANITIZE=OFF -DZK_TESTS=OFF -DZK_FUZZ=OFF -DZK_BENCH=OFF >/dev/null
cmake --build "$build" -j "${ZK_JOBS:-$(nproc)}" --target zk zkserver zk_run

run=$build/run
zk=$(find "$build/app" -name zk -type f -perm -u+x | head -n 1)
zkserver=$build/server/game/zkserver

# The client reads autoexec.cfg from its working directory and takes no
# address on its command line: each session gets a directory that links to
# everything in run/ and adds one line to the shipped autoexec.cfg.
session=$build/session
mkdir -p "$session"
for f in "$run"/*; do
  name=$(basename "$f")
  case "$name" in autoexec.cfg|zkconfig.cfg) continue ;; esac
  ln -sfn "$f" "$session/$name"
done
cp "$run/autoexec.cfg" "$session/autoexec.cfg"
# autoexec.cfg reads the settings quit saved; a first session has none yet.
[ -e "$session/zkconfig.cfg" ] || : >"$session/zkconfig.cfg"

if [ -n "$demo" ]; then
  echo "demo $demo" >>"$session/autoexec.cfg"
  cd "$session"
  exec "$zk"
fi

log=$build/zkserver.log
(cd "$run" && exec "$zkserver" --port 0 --bots "$bots" --map "$map" </dev/null >"$log" 2>&1) &
server=$!
stop_server() {
  if kill -0 "$server" 2>/dev/null; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
}
trap stop_server EXIT INT TERM

port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^zkserver listening on port \([0-9]*\).*/\1/p' "$log" | head -n 1)
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "play.sh: zkserver did not start" >&2; cat "$log" >&2; exit 1; }
echo "zkserver on port $port with $bots bots ($log)"

echo "connect 127.0.0.1:$port" >>"$session/autoexec.cfg"
cd "$session"
status=0
"$zk" || status=$?
exit $status
