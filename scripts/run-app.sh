#!/usr/bin/env bash
# Starts the application; without an X display it runs under a private Xvfb server.
set -euo pipefail
app="$1"; shift || true
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display found: starting the application under Xvfb." >&2
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$app" "$@"
fi
exec "$app" "$@"
