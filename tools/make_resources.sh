#!/usr/bin/env bash
# Regenerates every generated file under resources/: the embedded presets and the artwork (renders,
# flat pictures, icons, fonts, texts). Needs the packages of tools/art/install-deps.sh.
# Usage: tools/make_resources.sh [options of tools/make_art_resources.py, e.g. --threads 3]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# Debian's own interpreter: the generators import Debian's python3-pil, -numpy, -fonttools and
# -fontforge, which another python3 earlier on PATH does not see.
python=/usr/bin/python3
if ! "$python" -c 'import PIL, numpy, fontTools, fontforge' 2>/dev/null; then
  echo "$python lacks PIL, numpy, fontTools or fontforge: run tools/art/install-deps.sh" >&2
  exit 1
fi

start=$SECONDS
"$python" "$root/tools/make_preset_resources.py"
"$python" "$root/tools/make_art_resources.py" "$@"
echo "resources generated in $((SECONDS - start)) s"
