"""The Python module ombrel against ombrel-sim on the same simulated boards.

Run by ctest with PYTHONPATH at the module, OMBREL_SIM at ombrel-sim and
OMBREL_TOOL at ombrel.
"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

import ombrel

SIM = os.environ["OMBREL_SIM"]
TOOL = os.environ["OMBREL_TOOL"]
PNP = 0x64  # 4096 words of 8 bits: cheap runs
WAIT = 60  # seconds a thread waits for the other's event before giving up


class Scratch(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.sram = os.path.join(self.folder.name, "sram.bin")

    def tearDown(self):
        self.folder.cleanup()

    def program(self, *arguments, faults=(), pnp=PNP):
        """ombrel-sim on the same SRAM file: its status, standard output and error."""
        command = [SIM, "--sim-sram=" + self.sram, "--sim-pnp=%x" % pnp]
        command += ["--sim-fault=" + fault for fault in faults]
        run = subprocess.run(command + list(arguments), capture_output=True, text=True,
                             cwd=self.folder.name,
                             env=dict(os.environ, XDG_STATE_HOME=self.folder.name))
        return run.returncode, run.stdout, run.stderr

    def report(self, command, faults=()):
        path = os.path.join(self.folder.name, "report.json")
        self.program("--report=" + path, command, faults=faults)
        with open(path) as report:
            return json.load(report)


class ResultsTest(Scratch):
    def test_results_are_the_programs_report_for_the_same_faults(self):
        fault_sets = [[], ["bit=3:1"], ["address=5"], ["data-short=1:2"],
                      ["cell=123:4:0", "transition=40:2:up"], ["chain-stuck=0"]]
        for faults in fault_sets:
            for command in ("-t", "-s", "-d"):
                with self.subTest(faults=faults, command=command):
                    with ombrel.open("sim", sram=self.sram, pnp=PNP, faults=faults) as board:
                        if command == "-d":
                            result = board.diagnose()
                        else:
                            result = board.test(slow=command == "-s")
                    report = self.report(command, faults)
                    self.assertEqual(result.results, report["results"])
                    self.assertEqual(result.status, report["exit"]["status"])
                    self.assertEqual(result.passed, report["exit"]["status"] == 0)

    def test_module_is_the_reports_module_record(self):
        report = self.report("-p")
        with ombrel.open("sim", sram=self.sram, pnp=PNP) as board:
            module = board.module
        self.assertEqual(
            {"pnp-byte": module.pnp_byte, "data-width": module.data_width,
             "address-width": module.address_width, "word-count": module.word_count,
             "last-address": module.last_address},
            report["module"])


class MemoryTest(Scratch):
    def test_read_and_write_agree_with_the_program_on_one_sram_file(self):
        with ombrel.open("sim", sram=self.sram, pnp=PNP) as board:
            board.write(0x20, b"\x12\x34\x56\x78", verify=True)
            board.write(0x30, 0xAB, verify=True)
            board.fill(0x40, 0x43, 0x5A, verify=True)
        self.assertEqual(self.program("-r", "20-23")[1],
                         "Reading from addresses 20 through 23\n0020:12 34 56 78 \n")
        self.assertEqual(self.program("-r", "40-43")[1],
                         "Reading from addresses 40 through 43\n0040:5a 5a 5a 5a \n")
        self.assertEqual(self.program("-w", "50-53", "c3")[0], 0)
        with ombrel.open("sim", sram=self.sram, pnp=PNP) as board:
            self.assertEqual(board.read(0x30), 0xAB)
            self.assertEqual(board.read(0x50, 0x53), b"\xc3" * 4)
            board.clear(0x50, 0x52, verify=True)
            self.assertEqual(board.read(0x50, 0x53), b"\x00\x00\x00\xc3")
            self.assertEqual(board.compare(0x50, b"\x00\x01\x00\xc3"), [(0x51, 1, 0)])
            board.clear()
            self.assertEqual(board.read(0, 0xFFF), bytes(4096))

    def test_a_verify_that_finds_differences_raises(self):
        with ombrel.open("sim", sram=None, pnp=PNP, faults=["bit=0:1"]) as board:
            with self.assertRaises(ombrel.Error) as raised:
                board.fill(0x10, 0x11, 0x80, verify=True)
        self.assertEqual(raised.exception.status, 3)
        self.assertEqual(str(raised.exception), "2 words differ")
        self.assertEqual(raised.exception.mismatches, [(0x10, 0x80, 0x81), (0x11, 0x80, 0x81)])

    def test_sram_none_starts_at_zero_and_is_discarded(self):
        with ombrel.open("sim", sram=None, pnp=PNP) as board:
            self.assertEqual(board.read(0, 0xF), bytes(16))
            board.fill(0, 0xF, 0xFF)
        with ombrel.open("sim", sram=None, pnp=PNP) as board:
            self.assertEqual(board.read(0, 0xF), bytes(16))


class FailureTest(Scratch):
    def test_failures_carry_the_programs_message_and_status(self):
        cases = [
            (["no-answer"], ["-p"], None),
            ([], ["-r", "1000"], lambda board: board.read(0x1000)),
            ([], ["-r", "0-1000"], lambda board: board.read(0, 0x1000)),
            ([], ["-w", "1000", "1"], lambda board: board.write(0x1000, 1)),
        ]
        for faults, arguments, call in cases:
            with self.subTest(arguments=arguments):
                status, out, err = self.program(*arguments, faults=faults)
                with self.assertRaises(ombrel.Error) as raised:
                    with ombrel.open("sim", sram=self.sram, pnp=PNP, faults=faults) as board:
                        call(board)
                error = raised.exception
                self.assertEqual(error.status, status)
                self.assertEqual(str(error), error.message)
                self.assertTrue(error.message + "\n" in out or
                                "ombrel: " + error.message + "\n" in err, (out, err, error))

    def test_a_real_port_that_cannot_be_had_fails_as_in_the_program(self):
        for port in ("ftdi", "ftdi:NOSUCHSERIAL", "/dev/parport7", "gpio", "0x"):
            with self.subTest(port=port):
                run = subprocess.run([TOOL, "--port=" + port, "-p"], capture_output=True,
                                     text=True)
                with self.assertRaises(ombrel.Error) as raised:
                    ombrel.open(port)
                self.assertEqual("ombrel: " + raised.exception.message + "\n", run.stderr)
                self.assertEqual(raised.exception.status, run.returncode)

    def test_refused_options(self):
        with self.assertRaises(ombrel.Error) as raised:
            ombrel.open("sim", sram=None, faults=["bit=9:1"])
        self.assertEqual(raised.exception.status, 2)
        for pnp in (-1, 256):
            with self.assertRaises(ombrel.Error) as raised:
                ombrel.open("sim", sram=None, pnp=pnp)
            self.assertEqual(raised.exception.status, 2)
            self.assertEqual(str(raised.exception), "the PnP byte %d is not a byte (0-255)" % pnp)
        with self.assertRaises(TypeError):
            ombrel.open("sim", colour="red")
        board = ombrel.open("sim", sram=None, pnp=PNP)
        board.close()
        with self.assertRaises(ombrel.Error):
            board.read(0)


class ThreadTest(Scratch):
    def test_another_python_thread_runs_during_a_call(self):
        """The other thread wakes while the call is under way and between
        two looks of the progress line, where only a call that let go of
        the interpreter lets it run."""
        state = {"in_call": False, "in_callback": False}
        under_way = threading.Event()
        seen = []

        def other():
            under_way.wait(WAIT)
            seen.append((state["in_call"], state["in_callback"]))

        def progress(done, total):
            state["in_callback"] = True
            under_way.set()
            state["in_callback"] = False

        interval = sys.getswitchinterval()
        sys.setswitchinterval(1000)  # no forced switch: only a freed interpreter lets it run
        try:
            thread = threading.Thread(target=other)
            thread.start()
            with ombrel.open("sim", sram=None, pnp=0x7C) as board:
                state["in_call"] = True
                board.test(progress=progress)
                state["in_call"] = False
            thread.join()
        finally:
            sys.setswitchinterval(interval)
        self.assertEqual(seen, [(True, False)])

    def test_two_boards_in_two_threads_are_inside_the_library_at_once(self):
        """Each board's callback waits until the other board's callback has
        run: both calls are under way at once."""
        boards = [ombrel.open("sim", sram=None, pnp=PNP),
                  ombrel.open("sim", sram=None, pnp=PNP, faults=["bit=1:1"])]
        arrived = [threading.Event(), threading.Event()]
        met = [False, False]
        results = [None, None]

        def run(index):
            def progress(done, total):
                arrived[index].set()
                if not met[index]:
                    met[index] = arrived[1 - index].wait(WAIT)
            results[index] = boards[index].test(progress=progress)

        threads = [threading.Thread(target=run, args=(i,)) for i in (0, 1)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for board in boards:
            board.close()
        self.assertEqual(met, [True, True])
        self.assertTrue(results[0].passed)
        self.assertEqual(results[1].status, 3)


    def test_a_second_call_on_a_busy_board_is_refused(self):
        refused = []
        with ombrel.open("sim", sram=None, pnp=0x74) as board:
            def progress(done, total):
                if not refused:
                    with self.assertRaises(ombrel.Error) as raised:
                        board.read(0)
                    refused.append(str(raised.exception))
            board.fill(0, 0x3FFF, 0, progress=progress)
        self.assertEqual(refused,
                         ["the board is in use by another call; a board runs one call at a time"])


class ProgressTest(Scratch):
    def test_an_exception_of_the_progress_callback_ends_the_run(self):
        calls = []

        def progress(done, total):
            calls.append((done, total))
            raise ValueError("enough")

        with ombrel.open("sim", sram=None, pnp=0x74) as board:  # 16384 words
            with self.assertRaises(ValueError):
                board.fill(0, 0x3FFF, 0x11, progress=progress)
            self.assertEqual(len(calls), 1)
            self.assertEqual(calls[0][1], 0x4000)
            words = board.read(0, 0x3FFF)
            self.assertEqual(words[0], 0x11)  # the fill began
            self.assertNotEqual(words[-1], 0x11)  # and ended early
            self.assertTrue(board.test().passed)

    def test_ctrl_c_ends_the_run_with_keyboard_interrupt(self):
        under_way = threading.Event()

        def interrupt():
            under_way.wait(WAIT)
            os.kill(os.getpid(), signal.SIGINT)

        thread = threading.Thread(target=interrupt)
        thread.start()
        with ombrel.open("sim", sram=None, pnp=0x7C) as board:
            with self.assertRaises(KeyboardInterrupt):
                board.test(progress=lambda done, total: under_way.set())
            thread.join()
            self.assertTrue(board.test().passed)


class OutputTest(Scratch):
    def test_nothing_reaches_standard_output_or_error(self):
        script = (
            "import ombrel\n"
            "with ombrel.open('sim', sram=None, pnp=0x64, faults=['bit=2:0']) as board:\n"
            "    board.test(); board.diagnose(); board.fill(0, 0xfff, 0xff)\n"
            "    board.clear(verify=True)\n"
            "    try:\n"
            "        board.read(0x1000)\n"
            "    except ombrel.Error:\n"
            "        pass\n")
        run = subprocess.run([sys.executable, "-c", script], capture_output=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, b"")
        self.assertEqual(run.stderr, b"")


if __name__ == "__main__":
    unittest.main()
