#!/usr/bin/env bash
# Turns the agreement sources (*.lf, written with LF line ends) into the embedded texts
# (*.txt, ASCII with CR LF line ends). Run it after editing a .lf file and commit both.
set -euo pipefail
cd "$(dirname "$0")"
for src in *.lf; do
  if LC_ALL=C grep -q '[^[:print:][:space:]]' "$src"; then
    echo "$src: not plain ASCII" >&2
    exit 1
  fi
  sed 's/\r$//; s/$/\r/' "$src" > "${src%.lf}.txt"
done
