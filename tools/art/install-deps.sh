#!/usr/bin/env bash
# Installs what the artwork generator (tools/make_art_resources.py) needs. Only a person who
# regenerates the artwork runs this; the build and CI use the committed outputs in resources/.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends \
  fonts-inter python3-fonttools python3-fontforge fontforge python3-pil python3-numpy \
  python3-cairo blender
