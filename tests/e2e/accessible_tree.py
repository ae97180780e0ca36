#!/usr/bin/python3
"""Prints what a screen reader finds in an application's window, through AT-SPI.

    accessible_tree.py APPLICATION WINDOW [TIMEOUT_SECONDS]

Waits for the application to show the window (a frame of that name, showing), then writes one
JSON object a line for the window and everything below it, in tree order:
{"depth": 0, "role": "frame", "name": "...", "states": ["enabled", ...]}.
Exits with status 1, and says why on standard error, when the window does not come in time.
Needs the session bus of the desktop in DBUS_SESSION_BUS_ADDRESS, and python3-pyatspi.
"""

import json
import sys
import time

import pyatspi


def showing_window(application_name, window_name):
    for application in pyatspi.Registry.getDesktop(0):
        if application is None or application.name != application_name:
            continue
        for window in application:
            if (window is not None and window.name == window_name
                    and window.getState().contains(pyatspi.STATE_SHOWING)):
                return window
    return None


def walk(node, depth, out):
    states = sorted(pyatspi.stateToString(state) for state in node.getState().getStates())
    out.append({"depth": depth, "role": node.getRoleName(), "name": node.name or "",
                "states": states})
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            walk(child, depth + 1, out)


def main():
    application_name, window_name = sys.argv[1], sys.argv[2]
    timeout = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    deadline = time.monotonic() + timeout
    window = showing_window(application_name, window_name)
    while window is None and time.monotonic() < deadline:
        time.sleep(0.2)
        window = showing_window(application_name, window_name)
    if window is None:
        print(f"no window {window_name!r} of {application_name!r} shows", file=sys.stderr)
        return 1
    nodes = []
    walk(window, 0, nodes)
    for node in nodes:
        print(json.dumps(node))
    return 0


if __name__ == "__main__":
    sys.exit(main())
