"""bench/peers, where a fault would hide in its figures: the comparison of each
image with blankpbm's, the statistic it reports, the check that a program is
the peer it names, its arguments, and a run stopped by a signal. Fake peers
stand in for the real ones; no time is asserted.

  /usr/bin/python3 tests/bench_peers_test.py SOURCE_DIR BLANKPBM
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import types
import unittest

SOURCE, BLANKPBM = (os.path.abspath(a) for a in sys.argv[1:3])
SCRIPT = os.path.join(SOURCE, "bench", "peers")


def load(path):
    """The script at path as a module, without running its main."""
    module = types.ModuleType("peers")
    module.__file__ = path
    with open(path) as source:
        exec(compile(source.read(), path, "exec"), module.__dict__)
    return module


peers = load(SCRIPT)


def pbm(width, height, rows, header=None):
    """A raw PBM image of the rows, each given as its bytes."""
    return (header or b"P4\n%d %d\n" % (width, height)) + b"".join(rows)


def checkerboard(width, height, phase=0):
    row = (width + 7) // 8
    pattern = [bytes([0x55]) * row, bytes([0xAA]) * row]
    return [pattern[(y + phase) % 2] for y in range(height)]


class Comparison(unittest.TestCase):
    def verdict(self, theirs, ours):
        with tempfile.TemporaryDirectory() as folder:
            paths = [os.path.join(folder, name) for name in ("theirs.pbm", "ours.pbm")]
            for path, data in zip(paths, (theirs, ours)):
                with open(path, "wb") as file:
                    file.write(data)
            return peers.compare(*paths)

    def test_verdicts(self):
        board = pbm(16, 4, checkerboard(16, 4))
        odd = pbm(10, 2, [b"\xff\xc0", b"\xff\xc0"])  # blankpbm's -black 10 2
        large = pbm(800, 100, checkerboard(800, 100))
        partly = bytearray(large)
        for i in range(len(b"P4\n800 100\n"), len(b"P4\n800 100\n") + 4096):
            partly[i] ^= 0xFF
        cases = [
            ("the same bytes", board, board, "same image"),
            ("another header", pbm(16, 4, checkerboard(16, 4), b"P4\n# by a peer\n16  4\n"),
             board, "same image"),
            ("other padding bits", pbm(10, 2, [b"\xff\xff", b"\xff\xc1"]), odd, "same image"),
            ("padding bits in the reference", odd, pbm(10, 2, [b"\xff\xff", b"\xff\xc3"]),
             "same image"),
            ("extra bytes", board + b"\0\0\0", board, "differs: 3 bytes after the image"),
            ("cut short", board[:-3], board, "differs: the image ends early"),
            ("another size", pbm(16, 2, checkerboard(16, 2)), board,
             "differs: 16 x 2, not 16 x 4"),
            ("no PBM", b"P5\n16 4\n255\n", board, "differs: not a raw PBM image"),
            ("the other phase", pbm(16, 4, checkerboard(16, 4, 1)), board,
             "differs: every pixel inverted (from row 0, column 0 on: byte aa where 55 is right)"),
            ("the first 4096 bytes inverted", bytes(partly), large,
             "differs from row 0, column 0 on: byte aa where 55 is right"),
            # A pixel in the last, partial byte of a row: libvips 8.14's fault.
            ("the last pixels at the wrong end", pbm(10, 2, [b"\xff\x03", b"\xff\xc0"]), odd,
             "differs from row 0, column 8 on: byte 03 where c0 is right"),
            ("a last pixel wrong on a later row", pbm(10, 2, [b"\xff\xc0", b"\xff\x80"]), odd,
             "differs from row 1, column 8 on: byte 80 where c0 is right"),
            ("every pixel inverted at an odd width", pbm(10, 2, [b"\x00\x3f", b"\x00\x00"]), odd,
             "differs: every pixel inverted (from row 0, column 0 on: byte 00 where ff is right)"),
        ]
        for name, theirs, ours, expected in cases:
            with self.subTest(name):
                got = self.verdict(theirs, ours)
                self.assertTrue(got.startswith(expected), "%s, not %s" % (got, expected))


class Statistic(unittest.TestCase):
    def test_the_median_with_the_fastest_and_the_slowest(self):
        self.assertEqual(peers.summary([3.0, 1.0, 2.0, 10.0, 4.0]), (3.0, 1.0, 10.0))
        self.assertEqual(peers.summary([4.0, 1.0]), (2.5, 1.0, 4.0))


def fake(folder, name, script):
    path = os.path.join(folder, name)
    with open(path, "w") as file:
        file.write("#!/bin/bash\n" + script)
    os.chmod(path, 0o755)


class PeerCheck(unittest.TestCase):
    def test_a_program_of_a_peers_name_is_that_peer_only_by_its_version_line(self):
        cases = [
            ("vips", 'echo "ImageMagick 7.1"', "libvips",
             "absent (a program of its name here says: ImageMagick 7.1)"),
            ("gm", "exec sleep 60", "GraphicsMagick", "not answering: gm version gave no version"),
            ("vips", "echo vips-8.14.1", "libvips", None),
        ]
        kept, peers.VERSION_WAIT = peers.VERSION_WAIT, 2
        try:
            for program, script, name, expected in cases:
                with self.subTest(program=program, script=script), \
                        tempfile.TemporaryDirectory() as folder:
                    fake(folder, program, script + "\n")
                    path = os.environ["PATH"]
                    os.environ["PATH"] = folder + os.pathsep + path
                    try:
                        (found,) = peers.find_peers([name])
                    finally:
                        os.environ["PATH"] = path
                    _, line, why, _, recipes = found
                    if expected is None:
                        self.assertEqual((line, why), ("vips-8.14.1", None))
                        self.assertTrue(recipes)
                    else:
                        self.assertIsNone(line)
                        self.assertTrue(why.startswith(expected), why)
                        self.assertEqual(recipes, [])
        finally:
            peers.VERSION_WAIT = kept


def run(*arguments, cwd=None, env=None):
    return subprocess.run([SCRIPT] + list(arguments), capture_output=True, text=True,
                          cwd=cwd, env=env, timeout=120)


class Arguments(unittest.TestCase):
    def test_a_bad_argument_gets_one_line_and_status_2(self):
        with tempfile.TemporaryDirectory() as folder:
            a_file = os.path.join(folder, "file")
            open(a_file, "w").close()
            locked = os.path.join(folder, "locked")
            os.mkdir(locked, 0o500)
            cases = [["--sizes", "0x5"], ["--sizes", "5"], ["--sizes", "5x"],
                     ["--sizes", "x5"], ["--sizes", "5x5,"], ["--sizes", "-5x5"],
                     ["--runs", "0"], ["--runs", "two"], ["--time-limit", "0"],
                     ["--memory-limit", "-1"], ["--bogus"], ["--blankpbm", a_file],
                     ["--out", a_file], ["--out", os.path.join(a_file, "under")]]
            if os.geteuid() != 0:  # root writes anywhere
                cases.append(["--out", locked])
            for arguments in cases:
                with self.subTest(arguments=arguments):
                    done = run(*arguments, "--blankpbm", BLANKPBM,
                               "--out", os.path.join(folder, "out")) \
                        if arguments[0] not in ("--blankpbm", "--out") else run(*arguments)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                    self.assertTrue(done.stderr.startswith("bench/peers: "), done.stderr)
                    self.assertEqual(done.stdout, "")

    def test_through_a_symlink_it_finds_its_project(self):
        with tempfile.TemporaryDirectory() as folder:
            link = os.path.join(folder, "peers")
            os.symlink(SCRIPT, link)
            self.assertEqual(load(link).TOP, os.path.realpath(SOURCE))


class Signals(unittest.TestCase):
    def test_a_signal_ends_the_run_the_peer_and_its_files(self):
        for number, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            with self.subTest(signal=number.name), tempfile.TemporaryDirectory() as folder:
                bin_folder, out = os.path.join(folder, "bin"), os.path.join(folder, "out")
                os.mkdir(bin_folder)
                started = os.path.join(folder, "started")
                # A peer that never ends, with a child of its own.
                fake(bin_folder, "gm", '[ "$1" = version ] && exec echo "GraphicsMagick 1.3.40"\n'
                     'sleep 300 & echo "$$ $!" >"%s.new" && mv "%s.new" "%s"\nwait\n'
                     % (started, started, started))
                # A blankpbm of its own too: a sanitized build does not run under
                # the address space limit the benchmark sets.
                fake(bin_folder, "blankpbm", '[ "$1" = -version ] && exec echo "blankpbm 1.0.0"\n'
                     'printf "P4\\n%s %s\\n" "$2" "$3"\n'
                     'head -c $((($2 + 7) / 8 * $3)) /dev/zero\n')
                env = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ["PATH"])
                bench = subprocess.Popen([SCRIPT, "--peers", "GraphicsMagick", "--blankpbm",
                                          os.path.join(bin_folder, "blankpbm"), "--sizes", "3x2",
                                          "--runs", "1", "--out", out], env=env, cwd="/",
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                try:
                    waited = 0
                    while not os.path.exists(started) and waited < 600 and bench.poll() is None:
                        time.sleep(0.1)
                        waited += 1
                    self.assertTrue(os.path.exists(started), "the fake peer never ran")
                    bench.send_signal(number)
                    _, said = bench.communicate(timeout=60)
                finally:
                    if bench.poll() is None:
                        bench.kill()
                    bench.communicate()
                self.assertEqual(bench.returncode, status, said)
                self.assertNotIn("Traceback", said)
                self.assertIn("stopped by %s" % number.name, said)
                with open(started) as file:
                    for pid in file.read().split():
                        self.assertFalse(alive(int(pid)), "the peer's process %s runs on" % pid)
                self.assertEqual([n for n in os.listdir(out) if n.startswith(".peers-")], [])


def alive(pid):
    """Whether a process runs, a zombie that waits for its parent counting as ended."""
    for _ in range(50):  # the kill reaches it at once; its parent may reap it later
        try:
            with open("/proc/%d/stat" % pid) as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return False
        except FileNotFoundError:
            return False
        time.sleep(0.1)
    return True


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
