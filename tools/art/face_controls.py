"""Where the pedal face's controls stand, for the previews the artwork generator draws
(tools/make_art_resources.py). No numpy or PIL here, so that the program's tests can read it.

Each row: the control's bounds as fractions of the face's width and height (x, y, w, h), the
embedded film strip it draws (its resource id) and the size of one frame in pixels. The program
holds the same rows in MudHowlCtrlPanel (controls/panels/MudHowlCtrlPanel.h); a test compares
the two, so the previews cannot drift from the real face.
"""

FACE_CONTROLS = [
    # relative bounds                               strip id  frame size
    ((0.107143, 0.10582, 0.225275, 0.216931),       5,        (140, 140)),  # volume knob
    ((0.39011, 0.10582, 0.225275, 0.216931),        5,        (140, 140)),  # tone knob
    ((0.675824, 0.10582, 0.225275, 0.216931),       5,        (140, 140)),  # sustain knob
    ((0.112637, 0.589947, 0.120879, 0.214286),      2,        (82, 117)),   # footswitch
    ((0.791209, 0.656085, 0.0824176, 0.0793651),    3,        (51, 51)),    # lamp
]
