#!/usr/bin/env bash
# Fails when a file includes one of our headers from a higher layer. The layers, low to
# high: constants, the processor folder's kit, effects, presets, then the processor
# itself with the product, then the GUI. Only the processor and the product may reach
# above the kit, so only the lower layers are checked.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# The processor's own files in the processor folder; everything else there is the kit.
processor_files='processor/(PluginProcessor|PluginBase|PluginStateHolder|PresetsProgramAdapter)\.(h|cpp)'

layer_of() {
    case "$1" in
        constants/* | resources/*) echo 0 ;;
        processor/*)
            if [[ "$1" =~ ^$processor_files$ ]]; then echo 4; else echo 1; fi ;;
        effects/product/*) echo 4 ;;
        effects/*) echo 2 ;;
        # The preset bar, save dialog and search window are editor widgets built on the shell.
        presets/ui/*) echo 5 ;;
        presets/*) echo 3 ;;
        look/* | controls/* | editor/* | app/*) echo 5 ;;
        *) echo "" ;;
    esac
}

failures=0
while IFS= read -r file; do
    own=$(layer_of "$file")
    [[ -n "$own" && "$own" -le 3 ]] || continue

    while IFS= read -r included; do
        theirs=$(layer_of "$included")
        if [[ -n "$theirs" && "$theirs" -gt "$own" ]]; then
            echo "$file includes $included from a higher layer"
            failures=$((failures + 1))
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find constants resources processor effects presets -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)

if [[ "$failures" -gt 0 ]]; then
    echo "$failures include(s) against the layer order" >&2
    exit 1
fi
echo "layers: every include points down"
