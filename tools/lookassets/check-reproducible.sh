#!/usr/bin/env bash
# Runs tools/lookassets twice into fresh folders and checks that both runs give the same bytes
# as the files committed under resources/look/. Exit 77 (skipped) when the tool's Debian
# packages are not installed: the build itself never needs them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

if ! /usr/bin/python3 -c "import fontTools, PIL" 2>/dev/null \
   || [ ! -d /usr/share/fonts/opentype/inter ] \
   || [ ! -f /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf ]; then
  echo "check-reproducible: the look-asset packages are missing (scripts/install-deps.sh --look-assets); skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for run in 1 2; do
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 "$here/lookassets.py" --out "$work/run$run" > /dev/null
done
diff -r "$work/run1" "$work/run2"
diff -r "$work/run1" "$repo/resources/look"
echo "check-reproducible: two runs and the committed files agree"
