#!/usr/bin/python3
"""Draws one operation of an ombrel-sim port trace (--sim-vcd) as a PNG.

    trace_to_png.py TRACE.vcd OPERATION OUT.png

OPERATION is a marker of the trace's "operation" signal, such as
WriteWordAt; the first operation of that name is drawn, from its first port
access to the next operation's. Needs python3-matplotlib.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def read_trace(path):
    names, values, marks, time = {}, {}, [], 0
    with open(path) as trace:
        in_body = False
        for line in trace:
            words = line.split()
            if not words:
                continue
            if words[0] == "$var":
                names[words[3]] = words[4]
            elif words[0] == "$enddefinitions":
                in_body = True
            elif in_body and words[0].startswith("#"):
                time = int(words[0][1:])
            elif in_body and words[0].startswith("s"):
                marks.append((time, words[0][1:]))
            elif in_body and words[0][0] in "01" and len(words[0]) == 2:
                values.setdefault(names[words[0][1]], []).append((time, int(words[0][0])))
    return values, marks, time


def main():
    path, operation, out = sys.argv[1:4]
    values, marks, end = read_trace(path)
    start = next(t for t, name in marks if name == operation)
    stop = next((t for t, _ in marks if t > start), end)
    order = ["clock", "shift", "execute", "data_out", "ack", "data_in"]
    figure, axes = plt.subplots(len(order), 1, sharex=True, figsize=(12, 5))
    for axis, name in zip(axes, order):
        changes = values.get(name, [(0, 0)])
        level = 0
        times, levels = [start], []
        for t, value in changes:
            if t <= start:
                level = value
        levels.append(level)
        for t, value in changes:
            if start < t < stop:
                times.append(t)
                levels.append(value)
        times.append(stop)
        levels.append(levels[-1])
        axis.step(times, levels, where="post", color="tab:blue")
        axis.set_ylim(-0.2, 1.2)
        axis.set_yticks([])
        axis.set_ylabel(name, rotation=0, ha="right", va="center")
        for side in ("top", "right", "left"):
            axis.spines[side].set_visible(False)
    axes[0].set_title(f"{operation}: one time step per port access")
    axes[-1].set_xlabel("port access")
    figure.tight_layout()
    figure.savefig(out, dpi=90)


if __name__ == "__main__":
    main()
