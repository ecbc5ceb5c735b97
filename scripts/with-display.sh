#!/usr/bin/env bash
# Runs a command with an X display: the current one, else a private Xvfb server (1920 x 1200,
# so that the application's default 960 x 1086 window fits with room around it).
# CTest runs the window tests through this script too, each test process on its own server, so
# the server picks a free display number itself (-displayfd): parallel runs never collide.
set -euo pipefail
if [ -n "${DISPLAY:-}" ] && [ -z "${BRIMTOR_FORCE_XVFB:-}" ]; then
  exec "$@"
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/brimtor-xvfb.XXXXXX")
# -noreset: without it the server resets whenever its last client leaves, and a program that
# connects during the reset is refused ("cannot open the X display"): a test that quits the
# application and starts it again at once met that about one start in twenty.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The server writes its display number once it accepts clients.
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "with-display: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "with-display: Xvfb gave no display number within 10 s" >&2
  exit 1
fi

export DISPLAY=":$(head -n1 "$dir/display")"
set +e
"$@"
status=$?
set -e
exit "$status"
