#!/bin/sh
# Installs what the trainer needs: Debian's PyTorch and numpy for the system interpreter
# /usr/bin/python3. Only for regenerating the packs; the build and the tests never need it.
set -eu
apt-get install -y python3-torch python3-numpy
