#!/usr/bin/env bash
# Start-up time and memory of the installer's window next to a bare WebKitGTK window of the same
# size (bin/bare-webkit-page), in one run on one X server of the bench's own (Xvfb).
#
# Usage: tools/bench/window_bench.sh [BUILD_DIR]
#   ROUNDS=5   rounds, the two programs alternating (the median is reported)
#
# Per round and program: the time from the start of the process to the first paint of its web
# view after the document loaded (both write that moment with TOCATA_DEBUG=1), then, 3 s later,
# the peak RSS of the window's process (VmHWM) and the RSS of the WebKit processes it started
# (web and network process). The installer runs without a deployment at hand (placeholder
# hosts; it makes no request before the first paint) in a home of its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
installer=$build/bin/tocata-installer
bare=$build/bin/bare-webkit-page
ROUNDS=${ROUNDS:-5}
for p in "$installer" "$bare" Xvfb /usr/bin/python3; do
  command -v "$p" >/dev/null || { echo "missing: $p (build the tree first)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tocata-window-bench.XXXXXX)
cleanup() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and tells it on the given descriptor.
Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp 9>"$work/display" 2>/dev/null &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 TOCATA_DEBUG=1

# kb of a process's status field, 0 when it is gone.
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# One round of one program: prints "<ms to first paint> <peak RSS of the window process kB>
# <RSS of its WebKit processes kB>".
measure() {
  local name=$1; shift
  local home=$work/home-$name
  rm -rf "$home"; mkdir -p "$home/run"; chmod 700 "$home/run"
  local start pid paint=""
  start=$(date +%s%6N)
  HOME=$home XDG_RUNTIME_DIR=$home/run XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
    XDG_CACHE_HOME=$home/cache "$@" 2>"$work/$name.err" &
  pid=$!
  for _ in $(seq 300); do
    paint=$(sed -n 's/.*first paint at \([0-9]*\).*/\1/p' "$work/$name.err" | head -n1)
    [ -n "$paint" ] && break
    sleep 0.05
  done
  [ -n "$paint" ] || { echo "$name: no first paint in 15 s" >&2; cat "$work/$name.err" >&2; kill "$pid"; exit 1; }
  sleep 3
  local hwm children=0 child
  hwm=$(status_kb "$pid" VmHWM)
  for child in $(pgrep -P "$pid" || true); do children=$((children + $(status_kb "$child" VmRSS))); done
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "$(( (paint - start) / 1000 )) $hwm $children"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

: >"$work/installer.txt"; : >"$work/bare.txt"
for round in $(seq "$ROUNDS"); do
  measure installer "$installer" >>"$work/installer.txt"
  measure bare "$bare" >>"$work/bare.txt"
  echo "round $round: installer $(tail -n1 "$work/installer.txt"), bare page $(tail -n1 "$work/bare.txt")" >&2
done

report() {
  local column=$1 label=$2 unit=$3
  local a b
  a=$(awk -v c="$column" '{ print $c }' "$work/installer.txt" | median)
  b=$(awk -v c="$column" '{ print $c }' "$work/bare.txt" | median)
  printf '%-34s installer %8s %s   bare page %8s %s   ratio %s\n' "$label" "$a" "$unit" "$b" "$unit" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
}
echo "window bench: median of $ROUNDS rounds"
report 1 "start to first paint" ms
report 2 "peak RSS, window process" kB
report 3 "RSS, WebKit processes" kB
