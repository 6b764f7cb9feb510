#!/usr/bin/env bash
# Prints how long the window takes to show what an input asked for, as a new
# user would run the application: the real program under its own virtual X
# server with the openbox window manager, on its own JACK server on the dummy
# driver (48 kHz, blocks of 256), in a home folder of its own.
#
# For each kind of input it sends real events through the X server's XTEST
# extension and, on a connection of its own, reads back the few pixels the
# input changes about once a millisecond, until they change. It prints how
# many changes it saw, the median, 90th percentile and longest delay from the
# event to the changed pixels, in ms, and the events that changed nothing
# within a second. Each kind starts the application afresh, with the pointer
# outside the window:
#   toolbar    the pointer onto a toolbar button ("B") and off it again
#   menu       the main menu open (the button at the top left), the pointer
#              from row to row
#   save       letters typed into the name of the preset save dialog
#   search     letters typed into the preset search
#   settings   letters typed into the settings' search
#   knob       the volume knob of the pedal face dragged, 4 pixels a step (at 100 %)
# The window shows at the view scale given with -s (1 for 100 %, the default;
# 1.5 for 150 %), and every position, area and drag step is scaled with it.
#
# Usage: scripts/measure-latency.sh [-n COUNT] [-s SCALE] [-a APPLICATION] [KIND...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

count=40
scale=1
app=""
while getopts "n:s:a:" opt; do
  case "$opt" in
  n) count=$OPTARG ;;
  s) scale=$OPTARG ;;
  a) app=$OPTARG ;;
  *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
all_kinds=(toolbar menu save search settings knob)
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=("${all_kinds[@]}")
for kind in "${kinds[@]}"; do
  [[ " ${all_kinds[*]} " == *" $kind "* ]] || { echo "error: no such kind: $kind (${all_kinds[*]})" >&2; exit 2; }
done
# The scales the toolbar's menu offers.
case "$scale" in
0.75 | 1 | 1.25 | 1.5) ;;
*) echo "error: scale $scale is not one of 0.75 1 1.25 1.5" >&2; exit 2 ;;
esac

# shellcheck source=scripts/display.sh
source "$root/scripts/display.sh"
# shellcheck source=scripts/jack.sh
source "$root/scripts/jack.sh"
# shellcheck source=scripts/app.sh
source "$root/scripts/app.sh"
app=$(mudhowl_app_path "$root" "$app")

work=$(mktemp -d /tmp/mudhowl_latency.XXXXXX)

cleanup() {
  mudhowl_quit_app
  mudhowl_stop_jack
  mudhowl_stop_display
  rm -rf "$work"
}
trap cleanup EXIT

# A display with a window manager and a JACK server of its own, whatever the
# shell already has.
unset DISPLAY
mudhowl_start_wm_display
export JACK_DEFAULT_SERVER="mudhowl_latency_$$"
mudhowl_start_jack "$work/jackd.log"

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"

#------------------------------------------------------------------------------
# The input and the reading of the screen, through Xlib and libXtst.
# Usage: probe.py WINDOW KIND COUNT SCALE
cat >"$work/probe.py" <<'EOF'
import ctypes
import sys
import time

x = ctypes.CDLL("libX11.so.6")
xtest = ctypes.CDLL("libXtst.so.6")


class XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, up to those read here.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


Display, Window, Int = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int
x.XOpenDisplay.restype = Display
x.XDefaultRootWindow.restype = Window
x.XDefaultRootWindow.argtypes = [Display]
x.XFlush.argtypes = [Display]
x.XGetImage.restype = ctypes.POINTER(XImage)
x.XGetImage.argtypes = [Display, Window, Int, Int, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, Int]
x.XGetSubImage.restype = ctypes.POINTER(XImage)
x.XGetSubImage.argtypes = x.XGetImage.argtypes + [ctypes.POINTER(XImage), Int, Int]
x.XTranslateCoordinates.argtypes = [Display, Window, Window, Int, Int, ctypes.POINTER(Int),
                                    ctypes.POINTER(Int), ctypes.POINTER(Window)]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XKeysymToKeycode.argtypes = [Display, ctypes.c_ulong]
xtest.XTestFakeMotionEvent.argtypes = [Display, Int, Int, Int, ctypes.c_ulong]
xtest.XTestFakeButtonEvent.argtypes = [Display, ctypes.c_uint, Int, ctypes.c_ulong]
xtest.XTestFakeKeyEvent.argtypes = [Display, ctypes.c_uint, Int, ctypes.c_ulong]

ALL_PLANES, Z_PIXMAP = 0xffffffff, 2
TIMEOUT = 1.0  # s: an event that changed nothing by then is counted as missed

window = int(sys.argv[1], 0)
kind_asked = sys.argv[2]
count = int(sys.argv[3])
scale = float(sys.argv[4])

# One connection sends the input, the other reads the screen, so that reading
# never waits behind input and neither shares the application's connection.
sender = Display(x.XOpenDisplay(None))
viewer = Display(x.XOpenDisplay(None))
if not sender or not viewer:
    sys.exit("error: cannot open the display")
root = x.XDefaultRootWindow(viewer)


def origin():
    ox, oy, child = Int(), Int(), Window()
    x.XTranslateCoordinates(viewer, window, root, 0, 0, ctypes.byref(ox), ctypes.byref(oy), ctypes.byref(child))
    return ox.value, oy.value


def px(v):
    """A coordinate of the window at 100 % in the window's pixels at the scale."""
    return int(round(v * scale))


class Area:
    """A rectangle of the window at 100 % (left, top, right, bottom), read from
    the root window so that whatever covers it counts."""

    def __init__(self, left, top, right, bottom):
        ox, oy = origin()
        self.x, self.y, self.w, self.h = ox + px(left), oy + px(top), px(right) - px(left), px(bottom) - px(top)
        self.image = x.XGetImage(viewer, root, self.x, self.y, self.w, self.h, ALL_PLANES, Z_PIXMAP)
        if not self.image:
            sys.exit("error: cannot read the screen")
        self.stride = self.image.contents.bytes_per_line
        self.size = self.stride * self.h

    def read(self):
        x.XGetSubImage(viewer, root, self.x, self.y, self.w, self.h, ALL_PLANES, Z_PIXMAP, self.image, 0, 0)
        return ctypes.string_at(self.image.contents.data, self.size)

    def changed_columns(self, a, b):
        """How many columns the changed pixels span (4 bytes a pixel)."""
        def common(p, q, backwards):
            lo, hi = 0, len(p)
            while lo < hi:
                m = (lo + hi + 1) // 2
                same = p[len(p) - m:] == q[len(q) - m:] if backwards else p[:m] == q[:m]
                lo, hi = (m, hi) if same else (lo, m - 1)
            return lo
        first, last = self.w, -1
        for r in range(self.h):
            p, q = a[r * self.stride:r * self.stride + self.w * 4], b[r * self.stride:r * self.stride + self.w * 4]
            if p != q:
                first = min(first, common(p, q, False) // 4)
                last = max(last, self.w - 1 - common(p, q, True) // 4)
        return last - first + 1


def settle(area, quiet=0.15, limit=3.0):
    """Waits until the area has not changed for the quiet time; returns it."""
    start = last_change = time.monotonic()
    picture = area.read()
    while time.monotonic() - start < limit:
        time.sleep(0.005)
        now = area.read()
        if now != picture:
            picture, last_change = now, time.monotonic()
        elif time.monotonic() - last_change >= quiet:
            break
    return picture


def send(*events):
    """Queues the events, sends them at once and returns the time they left."""
    for e in events:
        e()
    t = time.perf_counter()
    x.XFlush(sender)
    return t


def move(point):
    """A move to the point of the window at 100 %, which is looked up now, not
    when sent."""
    ox, oy = origin()
    return lambda: xtest.XTestFakeMotionEvent(sender, -1, ox + px(point[0]), oy + px(point[1]), 0)


def button(down):
    return lambda: xtest.XTestFakeButtonEvent(sender, 1, down, 0)


def key(name, down):
    code = x.XKeysymToKeycode(sender, x.XStringToKeysym(name.encode()))
    return lambda: xtest.XTestFakeKeyEvent(sender, code, down, 0)


def tap(name):
    return (key(name, True), key(name, False))


def click(point):
    send(move(point))
    time.sleep(0.1)
    send(button(True), button(False))


def delay(area, events, wide=False):
    """Milliseconds from the events to the first change of the area, or None.
    With wide, a change must span five columns or more: a text box's blinking
    caret is two wide."""
    before = settle(area)
    t0 = send(*events)
    while True:
        now = area.read()
        t = time.perf_counter()
        if now != before and (not wide or area.changed_columns(before, now) >= 5):
            return (t - t0) * 1000.0
        if t - t0 > TIMEOUT:
            return None
        time.sleep(0.001)


def open_with(area, action, what):
    """Does the action and waits until the area shows the result."""
    before = area.read()
    action()
    end = time.monotonic() + 5.0
    while area.read() == before:
        if time.monotonic() > end:
            sys.exit("error: %s did not open" % what)
        time.sleep(0.01)
    settle(area, quiet=0.3)


results = {}


def record(kind, ms):
    results.setdefault(kind, []).append(ms)


def report():
    for kind, values in results.items():
        seen = sorted(v for v in values if v is not None)
        missed = len(values) - len(seen)
        if not seen:
            print("%-28s no change seen (%d events)" % (kind, missed))
            continue
        p90 = seen[-(-9 * len(seen) // 10) - 1]  # the nearest rank
        median = seen[len(seen) // 2] if len(seen) % 2 else (seen[len(seen) // 2 - 1] + seen[len(seen) // 2]) / 2
        print("%-28s n %3d   median %5.1f   p90 %5.1f   max %5.1f ms%s" % (
            kind, len(seen), median, p90, seen[-1], "   (%d missed)" % missed if missed else ""))


# Where things are, in the window at 100 %.
MENU_BUTTON = (33, 15)
QUIET_SPOT = (773, 15)  # the toolbar right of its last button: nothing there reacts
B_BUTTON, B_AREA = (217, 15), (205, 3, 229, 27)
PRESET_BOX = (451, 15)  # opens the preset drop-down, with its action buttons on top
SAVE_AS, SEARCH = (393, 57), (477, 57)
DROP_DOWN_AREA = (350, 45, 500, 70)
MENU_ROWS = (83, 121, 159, 197)  # Settings..., Check for latest update..., About..., Quit
MENU_X, MENU_AREA = 100, (0, 69, 250, 211)
SETTINGS_SEARCH = (112, 44)
SETTINGS_HEADER = (100, 32, 125, 56)
NAME_FIELD = (240, 205, 628, 225)  # the save dialog's preset name, centred
PRESET_SEARCH_FIELD = (150, 72, 700, 92)
SETTINGS_SEARCH_FIELD = (150, 34, 720, 56)
KNOB, KNOB_AREA = (334, 140), (306, 112, 362, 170)  # the volume knob; its value shows above it

LETTERS = "mawonedhub"  # wide ones, so that each changes more than a caret's width


def outside():
    """Puts the pointer outside the window, then on the quiet spot."""
    ox, oy = origin()
    send(lambda: xtest.XTestFakeMotionEvent(sender, -1, max(0, ox - 20), oy + 200, 0))
    time.sleep(0.3)
    send(move(QUIET_SPOT))
    time.sleep(0.3)


def typing(kind, field):
    area = Area(*field)
    for i in range(count):
        record(kind, delay(area, tap(LETTERS[i % len(LETTERS)]), wide=True))
        if i % len(LETTERS) == len(LETTERS) - 1:
            for _ in LETTERS:
                send(*tap("BackSpace"))
                time.sleep(0.05)


def toolbar():
    area = Area(*B_AREA)
    for _ in range(count):
        record("toolbar button, pointer on", delay(area, [move(B_BUTTON)]))
        record("toolbar button, pointer off", delay(area, [move(QUIET_SPOT)]))


def menu():
    open_with(Area(*MENU_AREA), lambda: click(MENU_BUTTON), "the main menu")
    order = list(range(len(MENU_ROWS))) + list(range(len(MENU_ROWS) - 2, 0, -1))
    areas = [Area(12, y - 14, 238, y + 14) for y in MENU_ROWS]
    for i in range(count):
        row = order[i % len(order)]
        record("main menu row", delay(areas[row], [move((MENU_X, MENU_ROWS[row]))]))


def save():
    open_with(Area(*DROP_DOWN_AREA), lambda: click(PRESET_BOX), "the preset drop-down")
    open_with(Area(*NAME_FIELD), lambda: click(SAVE_AS), "the preset save dialog")
    typing("preset name, key", NAME_FIELD)


def search():
    open_with(Area(*DROP_DOWN_AREA), lambda: click(PRESET_BOX), "the preset drop-down")
    open_with(Area(*PRESET_SEARCH_FIELD), lambda: click(SEARCH), "the preset search")
    typing("preset search, key", PRESET_SEARCH_FIELD)


def settings():
    open_with(Area(*MENU_AREA), lambda: click(MENU_BUTTON), "the main menu")
    open_with(Area(*SETTINGS_HEADER), lambda: click((MENU_X, MENU_ROWS[0])), "the settings")
    open_with(Area(*SETTINGS_SEARCH_FIELD), lambda: click(SETTINGS_SEARCH), "the settings search")
    typing("settings search, key", SETTINGS_SEARCH_FIELD)


def knob():
    area = Area(*KNOB_AREA)
    send(move(KNOB))
    time.sleep(0.3)
    send(button(True))
    time.sleep(0.3)
    y, step = KNOB[1], -4  # up first; turns every 15 steps, well inside the knob's range
    for i in range(count):
        if i % 15 == 0 and i > 0:
            step = -step
        y += step
        record("knob drag step", delay(area, [move((KNOB[0], y))]))
    send(button(False))


def drawn():
    """Waits for the window's first frames: until its toolbar shows something
    and then stays as it is."""
    strip = Area(0, 0, 860, 30)
    end = time.monotonic() + 20.0
    middle = strip.stride * (strip.h // 2)
    while len(set(strip.read()[middle:middle + strip.w * 4])) < 8:
        if time.monotonic() > end:
            sys.exit("error: the window drew nothing")
        time.sleep(0.05)
    settle(strip, quiet=0.5, limit=10.0)


drawn()
outside()
{"toolbar": toolbar, "menu": menu, "save": save, "search": search, "settings": settings, "knob": knob}[kind_asked]()
report()
EOF

#------------------------------------------------------------------------------
echo "machine: $(nproc) cores, load average$(uptime | sed 's/.*load average//')"
echo "delay from the input event to the changed pixels, ${count} events per kind, view scale ${scale}"

# A first start writes the settings file in which the view scale is kept.
mudhowl_start_app_on_jack "$app" "$work/app.out" "$work"
sleep 2
mudhowl_quit_app
config="$(mudhowl_settings_folder)/Corvane-MudHowl_plugin.config"
[ -f "$config" ] || { echo "error: the application wrote no $config" >&2; exit 1; }
sed -i -E "s/view_scale=\"[^\"]*\"/view_scale=\"$scale\"/" "$config"

status=0
for kind in "${kinds[@]}"; do
  mudhowl_start_app_on_jack "$app" "$work/app.out" "$work"
  python3 "$work/probe.py" "$(mudhowl_window_id)" "$kind" "$count" "$scale" || status=1
  mudhowl_quit_app
done
echo "machine afterwards: load average$(uptime | sed 's/.*load average//')"
exit "$status"
