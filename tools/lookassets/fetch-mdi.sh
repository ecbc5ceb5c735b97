#!/usr/bin/env bash
# Refreshes the few drawings tools/lookassets takes from the npm registry's @mdi/svg package
# (Apache-2.0) into tools/lookassets/mdi/, where they are committed: the asset tool itself never
# goes online, and CI never runs this. The tarball is pinned by version and checked against its
# published sha512 integrity before anything is taken from it.
set -euo pipefail
cd "$(dirname "$0")"

VERSION=7.4.47
INTEGRITY="sha512-WQ2gDll12T9WD34fdRFgQVgO8bag3gavrAgJ0frN4phlwdJARpE6gO1YvLEMJR0KKgoc+/Ea/A0Pp11I00xBvw=="
ICONS=(floppy book-information-variant folder-open midi-port knob volume-mute audio-input-stereo-minijack)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack "@mdi/svg@$VERSION" --silent >/dev/null)
tarball="$work/mdi-svg-$VERSION.tgz"
actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [ "$actual" != "$INTEGRITY" ]; then
  echo "fetch-mdi.sh: @mdi/svg@$VERSION does not match its pinned integrity; nothing changed" >&2
  exit 1
fi

icons=("${ICONS[@]/%/.svg}")
tar -xzf "$tarball" -C "$work" package/LICENSE "${icons[@]/#/package/svg/}"
mkdir -p mdi
for icon in "${icons[@]}"; do
  cp "$work/package/svg/$icon" mdi/
done
cp "$work/package/LICENSE" mdi/LICENSE
echo "@mdi/svg $VERSION ($INTEGRITY)" > mdi/SOURCE
echo "fetch-mdi.sh: ${#icons[@]} drawings in $(pwd)/mdi"
