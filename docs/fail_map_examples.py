#!/usr/bin/python3
"""Makes the three example fail maps of docs/diagnosis.md with ombrel-sim.

    fail_map_examples.py PATH/TO/ombrel-sim [FOLDER]

Writes fail-map-data-line.png (data line 3 stuck at 1), fail-map-address-short.png
(address lines 4 and 9 shorted) and fail-map-cells.png (a few cell faults) into
FOLDER (default: the folder of this script), each from a run of -d on the
default 32K x 8 module with a fresh memory, and prints what -d said of each.
"""
import os
import subprocess
import sys

EXAMPLES = {
    "fail-map-data-line.png": ["--sim-fault=bit=3:1"],
    "fail-map-address-short.png": ["--sim-fault=address-short=4:9"],
    "fail-map-cells.png": [
        "--sim-fault=cell=1234:2:1",
        "--sim-fault=cell=4321:6:0",
        "--sim-fault=transition=2a5a:5:down",
        "--sim-fault=coupling=6000:1:6040:4",
        "--sim-fault=cell=7777:0:1",
    ],
}


def verdicts(output):
    """The lines of -d that name a fault, from the data lines on."""
    lines = output.splitlines()
    steps = lines[next(i for i, line in enumerate(lines) if line.startswith("Testing")):]
    return [line.strip() for line in steps
            if line.strip() and not line.startswith(("Testing", "There were no errors"))]


def main(arguments):
    if not 1 <= len(arguments) <= 2:
        print(__doc__, file=sys.stderr)
        return 2
    simulator = arguments[0]
    folder = arguments[1] if len(arguments) == 2 else os.path.dirname(os.path.abspath(__file__))
    for name, faults in EXAMPLES.items():
        path = os.path.join(folder, name)
        command = [simulator, "--sim-sram=none", *faults, "--fail-map=" + path, "-d"]
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # -d ends with status 3 when it finds a fault, as it should here.
        if run.returncode != 3 or not os.path.exists(path):
            print(f"{name}: {' '.join(command)} ended with {run.returncode}\n{run.stderr}",
                  file=sys.stderr)
            return 1
        print(f"{name}: " + "; ".join(verdicts(run.stdout)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
