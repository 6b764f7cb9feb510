#!/usr/bin/env python3
"""The layer check: which folder may include which.

Every folder of production code belongs to exactly one layer of the table below; a file may
include files of its own layer and of the layers below it, never of a layer above. Besides the
order of the layers, the check fails when
  - a source file lies in a folder that has no layer, or our code includes a file, of any
    suffix, that does;
  - one of our own headers is included with angle brackets, or by a path that is not its own
    written from the repository's root (a relative "../x.h", a bare "x.h" of the same folder,
    or a path through a symbolic link);
  - production code includes a file of tests/, bench/ or tools/;
  - a folder of an engine row (the processor and the product's row among them) includes a
    file of a GUI row, though the table puts the GUI below the editor shell under the
    processor;
  - folders include each other in a circle (each subfolder counted apart from its parent);
  - more than four units (a header with its source) include each other in a circle;
  - the layer table of docs/ARCHITECTURE.md differs from this one.

The list of files comes from git, tracked and untracked but not ignored, so that a new file
counts before it is added and a folder the build does not list cannot slip past. Every text
file in a layer's folder is read, whatever its suffix (an ".inc" or ".tpp" included into a
source file is code of that folder). A file counts as the one it really is: reached through a
linked folder or a link to a file, it belongs to the folder the link leads to, so a link cannot
carry an include past the order.

Usage: check_layers.py [--root DIR] [--write-docs] [--print-table]
"""

import argparse
import os
import re
import subprocess
import sys

# Each row is on the engine's side or the GUI's, and the engine includes nothing of the GUI
# wherever its row lies. The processor's row (with the product's processor and adapter) sits
# just below the editor shell, so that the GUI beneath the shell cannot reach it; its side keeps
# it from reaching down into that GUI. A folder added to a row takes the row's side.
ENGINE = "engine"
GUI = "GUI"

# Bottom to top: (layer, side, folders, what the layer holds). A folder's subfolders are not
# part of it: each one is listed where it belongs.
LAYERS = [
    (0, ENGINE, ["constants", "resources", "resources/data"],
     "shared constants (parameter IDs, icons, the theme colour table, the shared settings keys in "
     "`StateKeys.h`); the generated embedded data (`resources/data/`) and its reader "
     "`EmbeddedResources`"),
    (1, ENGINE, ["processor"],
     "the processor folder's kit: parameter classes (the fader law in `VolumeFaderParameter`), "
     "the settings store `SettingsFile` (its file on the disk `SettingsFileOnDisk`) and the guard of its folder "
     "`SettingsFolderGuard`, the one writer at a time of its files `SettingsWrites` and their writer thread "
     "`SettingsWriter` with where it last saw each file `SettingsFilesSeen`, the folder held open `OpenFolder` and "
     "the file helpers, the adapter interface `IAppAdapter`, level measurers, "
     "FFT and analysers, MIDI devices, the logger, the checked XML, JSON and UTF-8 readers, "
     "`AtomicFile`, the job queue `DeferredAction`, the parameter trees' shared clock "
     "`ParameterTreeClock`, float comparison, the marking of the process's descriptors "
     "close-on-exec `CloseOnExec`, the program's lines on standard error `StandardError` and the lines "
     "said on the run's log without waiting `LogLineWriter`, the queue and thread those two writers share "
     "`WriterQueue`, the one way shared state comes through a fork `ForkSafe`"),
    (2, ENGINE, ["effects", "effects/wdft", "effects/circuits", "effects/registry"],
     "the effects chain (nodes, connections, undoable edits, its saved state), input and output "
     "stages, oversampling; the wave-digital-filter templates; the circuit models (gate, Tube "
     "Screamer overdrive on wave digital filters, the Muff clipper and its lanes `MuffLanes`, "
     "drive and tone stages, clean gain, DC blocker); the table of every circuit "
     "`EffectRegistry`, which the processor hands to its chain"),
    (3, ENGINE, ["presets", "presets/pdb"],
     "the preset record and its files, the two preset managers, A/B and load actions, the "
     "search database, the UI state"),
    (4, GUI, ["look"],
     "the look and feel `CvLook` and its themes, fonts (with `FallbackTypeface`, which draws "
     "what the embedded fonts lack with a system face found through fontconfig), text drawing, "
     "contrast rules, shadows, image resampling, embedded pictures, the OpenGL `RenderManager` "
     "and window visibility, what the window manager is told and gives (`WindowManager`: fixed "
     "size hints, the work area, the frame's size, where a window fits), the X queries the "
     "window code shares (`XWindowQueries`: properties, whether a window manager runs, the "
     "frame a window has now), JUCE's moves counting that frame (`FrameExtentsHook`), the "
     "backdrop in the window manager's frame "
     "(`FrameBackdrops`), the watch that hands JUCE the X events a request read ahead "
     "(`XEventQueueWatch`), the painter of the program's own desktop windows `RepaintPacer`, the "
     "shared display tick `DisplayTick`, the rest of JUCE's desktop mouse polling "
     "`RestingDesktopMouse`, the desktop opener, where a window shows a component's "
     "coordinates and where JUCE puts the pointer among them (`WindowPixels`)"),
    (5, GUI, ["look/widgets"],
     "shared widgets and dialogs (`FullClientDialog`, `FloatingWindow`, `AppShapeButton`, "
     "`SmallIconButton`, `MainToolbarButton`, `SearchEditor`, the title-bar functions) and the "
     "faces of the layers above: `IEditorContext` (what controls need of the editor), "
     "`IMainWindow` and `MainWindowDragger` (what they need of the standalone window)"),
    (6, GUI, ["controls", "presets/ui", "presets/ui/pdb", "app/settings"],
     "knobs, switches, faders, meters, the status row and its pop-ups; the preset bar, "
     "selector, save dialog and search window; the settings dialog with its pages"),
    (7, GUI, ["controls/panels"],
     "the control-panel base and frame, the compact panel, the product's pedal face "
     "`MudHowlCtrlPanel` and compact panel"),
    (8, ENGINE, ["processor/plugin", "effects/product"],
     "the processor (`PluginProcessor`, `PluginBase`, `PluginStateHolder`, "
     "`PresetsProgramAdapter`) and `EditorDialogHost`, how the processor asks an open editor "
     "for a dialog without knowing the GUI; the product's processor `MudHowlProcessor` and "
     "adapter `AppAdapterImpl`"),
    (9, GUI, ["editor"],
     "the editor shell `PluginEditor`: main menu, toolbar, side and right panels, promotion "
     "bar, about panel, update check and its dialogs"),
    (10, GUI, ["app"],
     "the standalone application: `main`, the application, the device holder, the main and "
     "client windows, the properties file, the start-up dialogs, the one-copy lock "
     "`SingleInstance` with its lock file, its socket and the settings folder's keeper"),
    (11, GUI, ["editor/product"],
     "the product's composition: `MudHowlEditor`, and `MudHowlProcessor::createEditor`, the "
     "one place that knows both product halves"),
]

# Folders that are not production code: they may include anything, and nothing of the
# program may include them.
OUTSIDE = ("tests", "bench", "tools")

SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".inl", ".ipp", ".c", ".cc", ".cpp", ".cxx")

DOCS = "docs/ARCHITECTURE.md"
DOCS_BEGIN = "<!-- layer table: written by scripts/check_layers.py --write-docs -->"
DOCS_END = "<!-- end of layer table -->"

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of_folder():
    """Each folder's (layer, side)."""
    table = {}
    for layer, side, folders, _ in LAYERS:
        if side not in (ENGINE, GUI):
            raise SystemExit(f"layer {layer} is on no side: give it ENGINE or GUI")
        for folder in folders:
            if folder in table:
                raise SystemExit(f"{folder} is listed twice in the layer table")
            table[folder] = (layer, side)
    return table


def docs_table():
    lines = ["| layer | folders | holds |", "|---|---|---|"]
    for layer, _, folders, holds in LAYERS:
        lines.append(f"| {layer} | " + ", ".join(f"`{f}/`" for f in folders) + f" | {holds} |")
    return "\n".join(lines)


def list_files(root):
    try:
        out = subprocess.run(
            ["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
            check=True, capture_output=True)
    except (OSError, subprocess.CalledProcessError) as error:
        detail = error.stderr.decode(errors="replace").strip() if hasattr(error, "stderr") and error.stderr else str(error)
        raise SystemExit(
            "the layer check lists the files through git and found no git work tree at "
            f"{root}: {detail}")
    names = {n for n in out.stdout.decode().split("\0") if n}
    # A file deleted but not yet staged is still in the index.
    return sorted(n for n in names if os.path.isfile(os.path.join(root, n)))


def folder(path):
    return os.path.dirname(path)


def top(path):
    return path.split("/", 1)[0]


def real_path(root, path):
    """The repository path of the file a path leads to, through any symbolic link on the way;
    None when it leads out of the repository."""
    real_root = os.path.realpath(root)
    real = os.path.realpath(os.path.join(root, path))
    if real != real_root and not real.startswith(real_root + os.sep):
        return None
    return os.path.relpath(real, real_root).replace(os.sep, "/")


def resolve(root, including, written, ours):
    """The real repository path of the file an include names when it is one of ours, else None.
    An include is looked for beside the including file first, then from the root, as the
    compiler does with the root on its include path."""
    for candidate in (os.path.join(folder(including), written), written):
        if os.path.isfile(os.path.join(root, candidate)):
            target = real_path(root, candidate)
            if target in ours:
                return target
    return None


def is_text(data):
    """Git's own test: a file with a NUL byte in its first 8000 bytes is binary."""
    return b"\0" not in data[:8000]


def strongly_connected(graph):
    """Tarjan's algorithm without recursion: the parts in which every node reaches every other."""
    index, low, on, stack, parts = {}, {}, set(), [], []
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = len(index)
                    stack.append(child)
                    on.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                    advanced = True
                    break
                if child in on:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                part = []
                while True:
                    member = stack.pop()
                    on.discard(member)
                    part.append(member)
                    if member == node:
                        break
                parts.append(sorted(part))
    return parts


def check(root):
    faults = []
    layers = layer_of_folder()
    files = list_files(root)
    # Every file counts as the one it really is: a file reached through a linked folder, or a
    # link to a file, belongs to the folder the link leads to.
    real = sorted({real_path(root, f) or f for f in files})
    ours = set(real)
    unlayered = {f for f in real
                 if f.endswith(SOURCE_SUFFIXES) and top(f) not in OUTSIDE and folder(f) not in layers}
    # Read: every text file in a layer's folder, whatever its suffix, and the source files
    # that lie in no layer, whose includes must still be written right.
    sources = [f for f in real if folder(f) in layers or f in unlayered]

    folder_edges = {}
    unit_edges = {}
    for f in sources:
        own, own_side = layers.get(folder(f), (None, None))
        try:
            with open(os.path.join(root, f), "rb") as text:
                data = text.read()
        except OSError as error:
            faults.append(f"{f} cannot be read: {error}")
            continue
        if not is_text(data):
            continue
        # "utf-8-sig" reads past a byte-order mark, as the compiler does, so that an include
        # on the first line behind one is seen.
        for number, line in enumerate(data.decode("utf-8-sig", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, written = match.groups()
            target = resolve(root, f, written, ours)
            if target is None:
                continue
            where = f"{f}:{number}"
            if bracket == "<":
                faults.append(f"{where} includes our own {target} with angle brackets: "
                              "write it in quotes")
            if written != target:
                faults.append(f"{where} includes {written}: write our own headers by their own "
                              f"path from the root, as \"{target}\"")
            if top(target) in OUTSIDE:
                faults.append(f"{where} includes {target}, which is not part of the program")
                continue
            theirs, their_side = layers.get(folder(target), (None, None))
            if theirs is None:
                unlayered.add(target)
            if own is not None and theirs is not None and theirs > own:
                faults.append(f"{where} (layer {own}) includes {target} (layer {theirs})")
            elif own_side == ENGINE and their_side == GUI:
                faults.append(f"{where} includes {target}: the processor and the product "
                              "include nothing of the GUI")
            if folder(target) != folder(f):
                folder_edges.setdefault(folder(f), set()).add(folder(target))
            a, b = os.path.splitext(f)[0], os.path.splitext(target)[0]
            if a != b:
                unit_edges.setdefault(a, set()).add(b)
    for f in sorted(unlayered):
        if "/" not in f:
            faults.append(f"{f} lies in no layer: source files live in the folders of the "
                          "layer table")
        else:
            faults.append(f"{f} lies in no layer: give its folder {folder(f)}/ a layer in "
                          "scripts/check_layers.py")

    for graph in (folder_edges, unit_edges):
        for node in list(graph):
            for other in graph[node]:
                graph.setdefault(other, set())

    for part in strongly_connected(folder_edges):
        if len(part) > 1:
            faults.append("folders include each other in a circle: " + " ".join(p + "/" for p in part))
    for part in strongly_connected(unit_edges):
        if len(part) > 4:
            faults.append("units include each other in a circle of more than four: " + " ".join(part))

    docs = os.path.join(root, DOCS)
    try:
        with open(docs, encoding="utf-8") as text:
            page = text.read()
        begin, end = page.index(DOCS_BEGIN), page.index(DOCS_END)
        if page[begin + len(DOCS_BEGIN):end].strip() != docs_table():
            faults.append(f"the layer table of {DOCS} differs from the check's: run "
                          "scripts/check_layers.py --write-docs")
    except (OSError, ValueError):
        faults.append(f"{DOCS} has no layer table between its markers: run "
                      "scripts/check_layers.py --write-docs")
    return faults


def write_docs(root):
    path = os.path.join(root, DOCS)
    with open(path, encoding="utf-8") as text:
        page = text.read()
    begin, end = page.index(DOCS_BEGIN), page.index(DOCS_END)
    page = page[:begin + len(DOCS_BEGIN)] + "\n" + docs_table() + "\n" + page[end:]
    with open(path + ".new", "w", encoding="utf-8") as text:
        text.write(page)
    os.replace(path + ".new", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--write-docs", action="store_true", help=f"rewrite the table in {DOCS}")
    parser.add_argument("--print-table", action="store_true", help="print the layer table")
    args = parser.parse_args()
    if args.print_table:
        print(docs_table())
        return 0
    if args.write_docs:
        write_docs(args.root)
    faults = check(args.root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) against the layer order", file=sys.stderr)
        return 1
    print("layers: every include points down from the root, no folder circle, "
          "no unit circle beyond four")
    return 0


if __name__ == "__main__":
    sys.exit(main())
