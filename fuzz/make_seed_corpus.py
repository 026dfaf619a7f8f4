#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus from the cases of the test tables.

Run from anywhere: python3 fuzz/make_seed_corpus.py. The files are kept in
the tree; run it again when a table gains a case worth seeding.
"""
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
# Positions in PnpChoice's table (fuzz_board.cpp).
PNP = {0x04: 0, 0x0C: 1, 0x10: 2, 0x24: 3, 0x3B: 4, 0x44: 5, 0x7C: 6, 0x45: 10}


# Byte 2 of a command line: the command's position, 8 for --verify and 16
# for the command alone.
COMMANDS = {"-r": 0, "-w": 1, "-m": 2, "-c": 3, "-p": 4}


def command_line(pnp, data, option, *arguments, verify=False, alone=False, leading=()):
    """`leading`: the options before --verify and the command (bit 5)."""
    flags = (8 if verify else 0) | (16 if alone else 0) | (32 if leading else 0)
    head = bytes([PNP[pnp], data, COMMANDS[option] | flags])
    return head + b"\0".join(a.encode() for a in (*leading, *arguments))


# From the transfer run tests' tables: single words, refused values, dumps,
# ranges, files, argument counts.
COMMAND_LINES = {
    "write-word": command_line(0x44, 0, "-w", "10", "ff"),
    "write-word-wide-value": command_line(0x44, 0, "-w", "11", "1ff"),
    "write-word-negative": command_line(0x44, 0xF6, "-w", "12", "-5"),
    "write-word-no-number": command_line(0x44, 0, "-w", "12", "zz"),
    "read-word": command_line(0x44, 0, "-r", "10"),
    "read-word-suffix": command_line(0x44, 0, "-r", "12zz"),
    "read-word-prefix": command_line(0x44, 0, "-r", "0xff"),
    "read-word-out-of-range": command_line(0x44, 0, "-r", "100"),
    "read-word-with-notice": command_line(0x44, 0, "-r", "20", "anything"),
    "read-range": command_line(0x44, 0, "-r", "80-8f"),
    "read-range-three-lines": command_line(0x44, 0xFB, "-r", "5-25"),
    "read-range-one-word": command_line(0x44, 0, "-r", "5-5"),
    "read-range-backwards": command_line(0x44, 0, "-r", "8f-80"),
    "read-range-to-file": command_line(0x44, 0, "-r", "10-1f", "-out.bin"),
    "read-range-to-file-refused": command_line(0x44, 0, "-r", "1f-10", "-out.bin"),
    "read-range-bad-name": command_line(0x44, 0, "-r", "10-1f", "x"),
    "read-range-empty-name": command_line(0x44, 0, "-r", "10-1f", "-"),
    "fill": command_line(0x44, 0, "-w", "10-1f", "5a"),
    "fill-large": command_line(0x7C, 0, "-w", "0-7fff", "a5"),
    "load-range": command_line(0x44, 0, "-w", "80-8f", "-out.bin"),
    "load-whole": command_line(0x44, 0, "-w", "-out.bin"),
    "load-bad-name": command_line(0x44, 0, "-w", "x"),
    "too-many": command_line(0x44, 0, "-r", "1", "2", "3"),
    "alone": command_line(0x44, 0, "-w"),
    "zero-bit-words": command_line(0x10, 0, "-w", "0-3", "9d"),
    "narrow-words": command_line(0x3B, 0, "-r", "0-7f"),
    "one-word": command_line(0x04, 0, "-r", "0"),
    "wide-words-refused": command_line(0x45, 0, "-r", "0"),
    # The probe, the compare, the partial clear and --verify.
    "probe": command_line(0x44, 0, "-p", alone=True),
    "probe-with-argument": command_line(0x44, 0, "-p", "7c"),
    "compare-whole": command_line(0x44, 0, "-m", "-in.bin"),
    "compare-range": command_line(0x44, 0, "-m", "10-1f", "-in.bin"),
    "compare-refused-range": command_line(0x44, 0, "-m", "1f-10", "-in.bin"),
    "compare-no-dash": command_line(0x44, 0, "-m", "10-1f", "in.bin"),
    "compare-missing": command_line(0x44, 0, "-m", "-missing.bin"),
    "clear-range": command_line(0x44, 0xFB, "-c", "10-1f"),
    "clear-not-a-range": command_line(0x44, 0, "-c", "10"),
    "clear-refused-range": command_line(0x44, 0, "-c", "0-100"),
    "verified-fill": command_line(0x44, 0, "-w", "10-1f", "5a", verify=True),
    "verified-word-narrow": command_line(0x3B, 0, "-w", "10", "a7", verify=True),
    "verified-clear": command_line(0x7C, 0, "-c", verify=True, alone=True),
    "clear-alone": command_line(0x44, 0, "-c", alone=True),
    "verified-clear-range": command_line(0x44, 0, "-c", "80-8f", verify=True),
    "verified-read-refused": command_line(0x44, 0, "-r", "0", verify=True),
    "verified-compare-refused": command_line(0x44, 0, "-m", "-in.bin", verify=True),
    # The leading options, in the programs' order and others.
    "port-base": command_line(0x44, 0, "-r", "10", leading=["--port=0x278"]),
    "port-device-refused": command_line(0x44, 0, "-p", alone=True, leading=["--port=parport0"]),
    "port-twice": command_line(0x44, 0, "-r", "10", leading=["--port=0x278", "--port=0x378"]),
    "format-ihex-read": command_line(0x44, 0, "-r", "10-2f", "-out.hex",
                                     leading=["--format=ihex"]),
    "format-srec-load": command_line(0x44, 0, "-w", "-in.srec", leading=["--format=srec"]),
    "format-unknown": command_line(0x44, 0, "-r", "0-f", "-o.x", leading=["--format=elf"]),
    "report-fill": command_line(0x44, 0, "-w", "10-1f", "5a", leading=["--report=run.json"]),
    "report-to-output": command_line(0x44, 0, "-p", alone=True, leading=["--report=-"]),
    "fail-map-refused": command_line(0x44, 0, "-r", "0", leading=["--fail-map=cells.png"]),
    "verify-after-port": command_line(0x44, 0, "-c", "0-f",
                                      leading=["--port=0x378", "--verify"]),
    "verify-twice": command_line(0x44, 0, "-w", "1", "2", verify=True, leading=["--verify"]),
    "all-leading": command_line(0x7C, 0, "-w", "0-ff", "a5", verify=True,
                                leading=["--format=mem", "--port=0x278", "--report=r.json"]),
}


def sim_options(*arguments, prefixed=False):
    return bytes([1 if prefixed else 0]) + b"\0".join(a.encode() for a in arguments)


# From the simulator's option and fault tables.
SIM_OPTIONS = {
    "pnp-data-outputs": sim_options("--sim-pnp=44", "--sim-data=f6", "--sim-outputs=3", "-r"),
    "faults": sim_options("--sim-fault=chain-stuck=0", "--sim-fault=word=5:ff",
                          "--sim-fault=word=80:1", "-t"),
    "more-faults": sim_options("fault=no-answer", "fault=ack-delay=3", "fault=hang-after=200",
                               "fault=bit=3:1", "fault=address=2", "fault=chain=-2",
                               "fault=data-in=1", prefixed=True),
    "files": sim_options("--sim-log=port.log", "--sim-vcd=t.vcd", "--sim-sram=none"),
    "malformed": sim_options("--sim-pnp=100", "--sim-outputs=4", "--sim-fault=bit=8:1"),
    "help": sim_options("--sim-help"),
}


FORMATS = {"bin": 0, "ihex": 1, "srec": 2, "mem": 3}


def image_file(pnp, whole, start, end, name, image, image_format="bin"):
    flags = (1 if whole else 0) | FORMATS[image_format] << 1
    return (bytes([PNP[pnp], flags]) + start.to_bytes(2, "big") +
            end.to_bytes(2, "big") + name.encode() + b"\0" + image)


COUNTING = bytes(range(256))
IMAGE_FILES = {
    "range-and-back": image_file(0x44, False, 0x80, 0x8F, "out.bin", COUNTING[0x10:0x20]),
    "short-file": image_file(0x44, False, 0x10, 0x1F, "short.bin", b"\xaa\xbb\xcc"),
    "empty-file": image_file(0x44, False, 0x10, 0x1F, "e.bin", b""),
    "whole-memory": image_file(0x44, True, 0x10, 0x1F, "whole.bin", COUNTING),
    "longer-than-memory": image_file(0x24, True, 0, 0xF, "long.bin", COUNTING[:17]),
    "refused-range": image_file(0x44, False, 0x1F, 0x10, "keep.bin", b"precious"),
    "same-name": image_file(0x44, False, 0x00, 0x07, "in.bin", b"12345678"),
    "empty-name": image_file(0x44, False, 0x00, 0x07, "", b"x"),
    "narrow": image_file(0x3B, False, 0x00, 0x7F, "n.bin", bytes(range(255, 127, -1))),
    "ihex-sparse": image_file(0x44, True, 0x10, 0x1F, "out.hex",
                              b":020012000304E5\n:0100200009D6\n:020010000102EB\n:00000001FF\n",
                              "ihex"),
    "ihex-segments": image_file(0x7C, True, 0x7FF0, 0x7FFF, "s.hex",
                                b":020000021000EC\n:03FFFE00070809E8\n:0400000300000000F9\n"
                                b":020000040000FA\n:0100000041BE\n:00000001FF\n", "ihex"),
    "ihex-bad-checksum": image_file(0x44, False, 0x00, 0x1F, "b.hex",
                                    b":0100000041BE\n:0100010041BE\n:00000001FF\n", "ihex"),
    "srec-range": image_file(0x44, False, 0x10, 0x1F, "out.srec",
                             b"S00900006F6D6272656C75\nS104001001EA\nS104001102E8\n"
                             b"S5030002FA\nS9030010EC\n", "srec"),
    "srec-outside": image_file(0x44, False, 0x10, 0x1F, "o.srec",
                               b"S104001001EA\nS104002001DA\n", "srec"),
    "mem-comments": image_file(0x3B, True, 0x00, 0x0F, "out.mem",
                               b"// words\n@4 a 5_0 /* x\n */ f\n@0 1\n", "mem"),
    "mem-wide": image_file(0x3B, False, 0x00, 0x0F, "w.mem", b"1f 1x @zz /", "mem"),
}


def module(pnp, faults1, faults2, faults3, faults4, accesses):
    body = b"".join(bytes([kind, value]) for kind, value in accesses)
    return bytes([pnp, faults1, faults2, faults3, faults4]) + body


def clock(value):
    """One bit cycle with its two status reads: low, read, high, read."""
    return [(0, value), (1, 0), (0, value | 0x10), (1, 0)]


IDENTIFY = clock(0x60) + sum((clock(0x00) for _ in range(8)), [])
WRITE_AT_5 = sum((clock(b) for b in [0x80, 0, 0x80, 0, 0, 0x80, 0, 0x80, 0x80, 0x80, 0, 0x80,
                                     0, 0, 0, 0, 0x40]), [])
SIMULATED_MODULES = {
    "identify": module(0x44, 0, 0, 0, 0, IDENTIFY),
    "write-word-at": module(0x44, 0, 0, 0, 0, WRITE_AT_5),
    "ack-delay-hang": module(0x44, 0x38, 0x40, 0, 0, IDENTIFY),
    "stuck-word-and-line": module(0x24, 0x80, 0x10, 5, 0xFF, WRITE_AT_5),
    "chain-faults": module(0x7C, 0, 0xE0, 0xFE, 0x03, sum((clock(0x80) for _ in range(40)), [])),
}


def write(target, cases):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in cases.items():
        (folder / name).write_bytes(data)


write("command_line", COMMAND_LINES)
write("sim_options", SIM_OPTIONS)
write("image_file", IMAGE_FILES)
write("simulated_module", SIMULATED_MODULES)
