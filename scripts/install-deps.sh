#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the application need.
# Safe to run again: it only installs what is missing.
#     scripts/install-deps.sh                 what the build, tests and application need
#     scripts/install-deps.sh --look-assets   what tools/lookassets needs (make look-assets)
set -euo pipefail

PACKAGES=(
  build-essential cmake make pkg-config ccache git
  juce-modules-source
  libeigen3-dev nlohmann-json3-dev libfftw3-dev zlib1g-dev libexpat1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libasound2-dev libjack-jackd2-dev libcurl4-gnutls-dev libfreetype-dev libfontconfig1-dev
  # the JACK server that tests/app/jack starts with its dummy driver (no sound hardware needed)
  jackd2
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev
  libgl-dev libegl-dev libgl1-mesa-dri libpng-dev libjpeg-dev libflac-dev libvorbis-dev
  xvfb xauth x11-utils libxtst-dev
  # scripts/app-cost.sh's soak (APP_COST_SOAK_SECONDS) clicks the editor's controls through it
  xdotool
  # scripts/app-cost.sh plays its DI into the application with jack-play (no playing figures without it)
  jack-tools
  fonts-inter
  fonts-dejavu-core
)

# tools/lookassets runs on Debian's own python3 and its packages (another python3 first on PATH
# may lack them); its sources are the Inter and icon font packages.
if [ "${1:-}" = "--look-assets" ]; then
  PACKAGES=(python3 python3-fonttools python3-pil fonts-inter fonts-material-design-icons-iconfont)
fi

# One dpkg-query for the whole list: a call per package took seconds on a busy machine.
installed=" $(dpkg-query -W -f='${db:Status-Abbrev}|${Package}\n' "${PACKAGES[@]}" 2>/dev/null \
  | sed -n 's/^ii *|//p' | tr '\n' ' ') " || true
missing=()
for p in "${PACKAGES[@]}"; do
  case "$installed" in
    *" $p "*) ;;
    *) missing+=("$p") ;;
  esac
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Missing packages: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO=sudo
  else
    install_cmd="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
    echo "Installing needs root. Run this one command, then run make again:" >&2
    if command -v sudo >/dev/null 2>&1; then
      echo "  sudo sh -c '$install_cmd'" >&2
    else
      echo "  su -c '$install_cmd'" >&2
    fi
    exit 1
  fi
else
  SUDO=
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
