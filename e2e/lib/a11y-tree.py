#!/usr/bin/python3
# Prints the accessibility tree of the process with the given PID as JSON: one object per node
# that has a name or a value, with its role, name, states of interest and current value.
# Reads the session's accessibility bus through the system's Atspi bindings.
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

STATES = {"pressed": Atspi.StateType.PRESSED, "focused": Atspi.StateType.FOCUSED, "modal": Atspi.StateType.MODAL}


def describe(node):
    entry = {"role": node.get_role_name(), "name": node.get_name() or ""}
    states = node.get_state_set()
    entry["states"] = [name for name, state in STATES.items() if states.contains(state)]
    value = node.get_value_iface() if hasattr(node, "get_value_iface") else None
    if value is not None:
        entry["value"] = value.get_current_value()
        try:
            entry["valueText"] = value.get_text()
        except Exception:  # older bus peers answer without a text
            pass
    return entry


def walk(node, out, depth=0):
    if node is None or depth > 60:
        return
    entry = describe(node)
    if entry["name"] or "value" in entry:
        out.append(entry)
    for i in range(node.get_child_count()):
        try:
            walk(node.get_child_at_index(i), out, depth + 1)
        except Exception:  # a node that went away while it was read
            continue


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                walk(app, out)
        except Exception:
            continue
    json.dump(out, sys.stdout, ensure_ascii=False)


main()
