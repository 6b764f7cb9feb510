#!/usr/bin/env python3
"""Starts the application, sends it a signal a given time after its main began,
and exits with the application's own status (128 + n when a signal ended it).

main's first acts hold and take the quit signals and then catch SIGXFSZ, which
nothing before them does: the application counts as begun once its process runs the
application's file and catches that signal. Polled here, about every 0.2 ms, since a shell's polling is too coarse
for the first tens of milliseconds of a start.

Usage: signal_at_start.py APPLICATION OUTPUT_FILE SIGNAL DELAY_MS
"""
import os
import signal
import subprocess
import sys
import time

SIGXFSZ_BIT = 1 << (signal.SIGXFSZ - 1)


def main_began(pid, exe):
    try:
        if os.readlink(f"/proc/{pid}/exe") != exe:
            return False
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("SigCgt:"):
                    return int(line.split()[1], 16) & SIGXFSZ_BIT != 0
    except OSError:
        pass
    return False


def run(app, output, signal_name, delay_ms):
    exe = os.path.realpath(app)
    with open(output, "ab") as out:
        child = subprocess.Popen([app], stdout=out, stderr=out)
    deadline = time.monotonic() + 30
    while not main_began(child.pid, exe):
        if child.poll() is not None or time.monotonic() > deadline:
            print("main never began", file=sys.stderr)
            child.kill()
            return 2
        time.sleep(0.0002)
    time.sleep(delay_ms / 1000)
    child.send_signal(getattr(signal, "SIG" + signal_name))
    try:
        status = child.wait(timeout=30)
    except subprocess.TimeoutExpired:
        child.kill()
        print("it did not end", file=sys.stderr)
        return 2
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    sys.exit(run(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])))
