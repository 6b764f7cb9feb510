#!/usr/bin/env bash
# Fails when a source file includes one of our headers from a higher layer, when a source file
# lies in no layer, or when more than four units (a header with its source) include each other
# in a circle. Tests, benchmarks and tools may include anything and are not checked.
#
# The layers, bottom to top; a file may include files of its own layer and of the layers below:
#   0  constants/ and resources/: shared constants, embedded data and its reader
#   1  the processor folder's kit: processor/ except the files of layer 4
#   2  effects/, with effects/circuits/ and effects/wdft/
#   3  presets/, with presets/pdb/
#   4  the processor itself (processor/plugin/PluginProcessor, PluginBase, PluginStateHolder,
#      PresetsProgramAdapter and EditorDialogHost) and the product's processor, effects/product/
#   5  look/
#   6  look/widgets/: shared widgets and dialogs, and the editor's faces
#   7  controls/, presets/ui/ and app/settings/
#   8  controls/panels/
#   9  editor/: the editor shell
#  10  app/: the standalone application
#  11  editor/product/: the product's composition
# docs/ARCHITECTURE.md says what each layer holds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# The folders the build compiles, so that a new top-level folder cannot slip past, and the
# embedded resources.
read -r -a source_dirs <<<"$(sed -n 's/^set(MUDHOWL_SOURCE_DIRS \(.*\))$/\1/p' CMakeLists.txt)"
if [[ "${#source_dirs[@]}" -eq 0 ]]; then
  echo "no MUDHOWL_SOURCE_DIRS in CMakeLists.txt" >&2
  exit 1
fi
source_dirs+=(resources)

# The table above. A path takes the layer of the first pattern it matches, so a subfolder
# listed before its folder stands apart from it. Sets "layer" rather than printing it, so that
# no subshell runs per include.
layer_of() {
  case "$1" in
    constants/* | resources/*) layer=0 ;;
    processor/plugin/PluginProcessor.* | processor/plugin/PluginBase.* | processor/plugin/PluginStateHolder.* \
      | processor/plugin/PresetsProgramAdapter.* | processor/plugin/EditorDialogHost.*) layer=4 ;;
    processor/*) layer=1 ;;
    effects/product/*) layer=4 ;;
    effects/*) layer=2 ;;
    presets/ui/*) layer=7 ;;
    presets/*) layer=3 ;;
    look/widgets/*) layer=6 ;;
    look/*) layer=5 ;;
    controls/panels/*) layer=8 ;;
    controls/*) layer=7 ;;
    app/settings/*) layer=7 ;;
    editor/product/*) layer=11 ;;
    editor/*) layer=9 ;;
    app/*) layer=10 ;;
    *) layer="" ;;
  esac
}

failures=0
edges=()
files=$(find "${source_dirs[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
while IFS= read -r file; do
  layer_of "$file"
  if [[ -z "$layer" ]]; then
    echo "$file lies in no layer: give its folder one in scripts/check-layers.sh"
    failures=$((failures + 1))
  fi
done <<<"$files"

# One pass over every include line: "file:included".
while IFS=: read -r file included; do
  [[ -f "$included" ]] || continue
  edges+=("$file $included")
  layer_of "$file"; own=$layer
  layer_of "$included"; theirs=$layer
  if [[ -n "$own" && -n "$theirs" && "$theirs" -gt "$own" ]]; then
    echo "$file (layer $own) includes $included (layer $theirs)"
    failures=$((failures + 1))
  fi
done < <(xargs grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' <<<"$files" \
           | sed 's/^\([^:]*\):[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1:\2/')

# Units in a circle: the strongly connected parts of the unit graph (Tarjan), any larger than 4.
cycles=$(printf '%s\n' "${edges[@]}" | python3 -c '
import sys, os
sys.setrecursionlimit(10000)
graph = {}
for line in sys.stdin:
    if not line.strip():
        continue
    a, b = line.split()
    a, b = os.path.splitext(a)[0], os.path.splitext(b)[0]
    if a != b:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
index, low, stack, on, out = {}, {}, [], set(), []
def visit(v):
    index[v] = low[v] = len(index); stack.append(v); on.add(v)
    for w in sorted(graph[v]):
        if w not in index:
            visit(w); low[v] = min(low[v], low[w])
        elif w in on:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        part = []
        while True:
            w = stack.pop(); on.discard(w); part.append(w)
            if w == v: break
        if len(part) > 4:
            out.append(" ".join(sorted(part)))
for v in sorted(graph):
    if v not in index: visit(v)
print("\n".join(out))
')
if [[ -n "$cycles" ]]; then
  while IFS= read -r part; do
    echo "units include each other in a circle of more than four: $part"
    failures=$((failures + 1))
  done <<<"$cycles"
fi

if [[ "$failures" -gt 0 ]]; then
  echo "$failures fault(s) against the layer order" >&2
  exit 1
fi
echo "layers: every include points down, no unit circle beyond four"
