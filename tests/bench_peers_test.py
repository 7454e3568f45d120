"""bench/peers, where a fault would hide in its figures or harm the machine: the
comparison of each image with blankpbm's as it streams (every run's, not the
first's alone), its own recipes' images, the order of its runs, the statistic,
ratios and costs it reports and how its table reads, the check that a program
is the peer it names, its arguments and help, what it writes and what it says
where it cannot, and a run ended by its end, a signal, its time limit or
SIGKILL, which must leave no process and no file of a peer behind, however the
peer's processes group themselves. Fake peers stand in for the real ones; no
time is asserted.

  /usr/bin/python3 tests/bench_peers_test.py SOURCE_DIR BLANKPBM [-k NAME]
"""
import os
import resource
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import types
import unittest

SOURCE, BLANKPBM = (os.path.abspath(a) for a in sys.argv[1:3])
SCRIPT = os.path.join(SOURCE, "bench", "peers")
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(SOURCE, "bench"))
import peers_measure as measure  # noqa: E402
import peers_recipes as recipes  # noqa: E402
import peers_report as report  # noqa: E402


def load(path):
    """The script at path as a module, without running its main."""
    module = types.ModuleType("peers")
    module.__file__ = path
    with open(path) as source:
        exec(compile(source.read(), path, "exec"), module.__dict__)
    return module


def pbm(width, height, rows, header=None):
    """A raw PBM image of the rows, each given as its bytes."""
    return (header or b"P4\n%d %d\n" % (width, height)) + b"".join(rows)


def checkerboard(width, height, phase=0):
    row = (width + 7) // 8
    pattern = [bytes([0x55]) * row, bytes([0xAA]) * row]
    return [pattern[(y + phase) % 2] for y in range(height)]


def written(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "wb") as file:
        file.write(data)
    return path


class Comparison(unittest.TestCase):
    def verdict(self, theirs, ours):
        with tempfile.TemporaryDirectory() as folder, \
                open(written(folder, "theirs.pbm", theirs), "rb") as stream:
            return measure.compare(stream, written(folder, "ours.pbm", ours))

    def test_verdicts(self):
        board = pbm(16, 4, checkerboard(16, 4))
        odd = pbm(10, 2, [b"\xff\xc0", b"\xff\xc0"])  # blankpbm's -black 10 2
        large = pbm(800, 100, checkerboard(800, 100))
        partly = bytearray(large)
        for i in range(len(b"P4\n800 100\n"), len(b"P4\n800 100\n") + 4096):
            partly[i] ^= 0xFF
        # Past the first chunk of rows read at once (4 MiB): a row counted from
        # the image's top, not the chunk's.
        tall = [bytes(1000)] * 9000
        wrong = list(tall)
        wrong[5000] = b"\x01" + bytes(999)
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
            ("a pixel past the first chunk", pbm(8000, 9000, wrong), pbm(8000, 9000, tall),
             "differs from row 5000, column 0 on: byte 01 where 00 is right"),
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


def fake(folder, name, script):
    path = os.path.join(folder, name)
    with open(path, "w") as file:
        file.write("#!/bin/bash\n" + script)
    os.chmod(path, 0o755)
    return path


class Rounds(unittest.TestCase):
    """measure.run_rounds with tools that note each run and write the image they
    are told to."""

    def run_case(self, scripts, runs):
        with tempfile.TemporaryDirectory() as folder:
            measure.contain()
            self.assertIsNone(measure.build_timer(folder))
            reference = written(folder, "reference.pbm", pbm(16, 2, checkerboard(16, 2)))
            log = os.path.join(folder, "log")
            tools = [(recipes.Tool(name, name, {}, "#000000", 1),
                      shlex.quote(fake(folder, name, script % {"log": log})))
                     for name, script in scripts]
            results = measure.run_rounds(tools, (16, 2), reference, runs, (60, 8 << 30), folder)
            with open(log) as said:
                return results, said.read().split()

    def test_each_round_starts_one_tool_later(self):
        image = 'printf "P4\\n16 2\\n\\x55\\x55\\xaa\\xaa"\n'
        _, order = self.run_case([(n, 'echo %s >>"%%(log)s"\n' % n + image) for n in "abc"], 3)
        self.assertEqual(order, list("abc" "bca" "cab"))

    def test_every_run_is_checked_not_the_first_alone(self):
        # Right on its first run, wrong on the later ones.
        right = 'echo ran >>"%(log)s"\nif [ $(wc -l <"%(log)s") -eq 1 ]; then ' \
                'printf "P4\\n16 2\\n\\x55\\x55\\xaa\\xaa"; ' \
                'else printf "P4\\n16 2\\n\\x55\\x55\\xaa\\xab"; fi\n'
        results, _ = self.run_case([("later wrong", right)], 3)
        self.assertTrue(results["later wrong"][1].startswith(
            "differs in run 2 from row 1, column 8 on: byte ab where aa is right"),
            results["later wrong"][1])


class Report(unittest.TestCase):
    def test_the_median_with_the_fastest_and_the_slowest(self):
        self.assertEqual(report.summary([3.0, 1.0, 2.0, 10.0, 4.0]), (3.0, 1.0, 10.0))
        self.assertEqual(report.summary([4.0, 1.0]), (2.5, 1.0, 4.0))

    def test_costs_only_where_the_work_dominates(self):
        def row(width, seconds, kib):
            return {"tool": "t", "fill": "white", "width": width, "height": width,
                    "seconds": seconds, "peak_kib": kib}
        # A larger size that took less time is noise, not a negative cost; a
        # run with only one size of a megapixel or more, or without 1 x 1, says so.
        text = "\n".join(report.costs([row(1, 0.01, 1000), row(2000, 0.2, 2000),
                                        row(8000, 0.1, 6096)]))
        self.assertIn("t                                                white    0.0100", text)
        self.assertRegex(text, r"white +- +0\.067  2000 x 2000 to 8000 x 8000")
        self.assertNotIn("-0.", text)
        text = "\n".join(report.costs([row(641, 0.01, 1000), row(4000, 0.1, 2000)]))
        self.assertIn("No fixed cost: this run has no 1 x 1 image.", text)
        self.assertIn("No cost per megapixel: this run has no two sizes", text)


class PeerCheck(unittest.TestCase):
    def found(self, fakes, name):
        """find_peers for one peer, with fake programs first on the PATH: a list
        of (folder, program, script), the folder a name of the test's."""
        with tempfile.TemporaryDirectory() as top:
            folders = []
            for folder, program, script in fakes:
                os.makedirs(os.path.join(top, folder), exist_ok=True)
                fake(os.path.join(top, folder), program, script + "\n")
                folders.append(os.path.join(top, folder))
            # The fakes alone: the real programs may be here too.
            path = os.environ["PATH"]
            os.environ["PATH"] = os.pathsep.join(dict.fromkeys(folders))
            try:
                (found,) = recipes.find_peers([name], measure.first_line)
            finally:
                os.environ["PATH"] = path
            return found

    def test_a_program_of_a_peers_name_is_that_peer_only_by_its_version_line(self):
        cases = [
            ([("a", "vips", 'echo "ImageMagick 7.1"')], "libvips",
             None, "absent (a program of its name here says: ImageMagick 7.1)"),
            ([("a", "gm", "exec /bin/sleep 60")], "GraphicsMagick",
             None, "not answering: gm version gave no version"),
            ([("a", "vips", "echo vips-8.14.1")], "libvips", "vips-8.14.1", None),
            # Along the PATH, the first that is the peer: a stand-in is passed by.
            ([("a", "convert", "echo 'a stand-in'"),
              ("b", "convert", 'echo "Version: ImageMagick 6.9.11-60"')], "ImageMagick",
             "ImageMagick 6.9.11-60", None),
        ]
        kept, measure.VERSION_WAIT = measure.VERSION_WAIT, 2
        try:
            for fakes, name, line, why in cases:
                with self.subTest(fakes=fakes):
                    _, got_line, got_why, _, tools = self.found(fakes, name)
                    if line:
                        self.assertTrue(got_line.startswith(line), got_line)
                        self.assertIn("/b/convert" if name == "ImageMagick" else "/a/", got_line)
                        self.assertTrue(tools)
                    else:
                        self.assertIsNone(got_line)
                        self.assertTrue(got_why.startswith(why), got_why)
                        self.assertEqual(tools, [])
        finally:
            measure.VERSION_WAIT = kept

    def test_a_peer_is_named_by_its_name_or_its_command(self):
        for words, expected in ((["vips"], ["libvips"]), (["GM", "convert"],
                                                          ["GraphicsMagick", "ImageMagick"]),
                                (["python3"], ["by hand", "Pillow"]),
                                (["pillow", "PIL"], ["Pillow"])):
            with self.subTest(words=words):
                self.assertEqual(recipes.named(words), (expected, None))
        self.assertEqual(recipes.named(["vipz"]), (None, "vipz"))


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
            silent = fake(folder, "silent", "exit 0\n")
            other = fake(folder, "other", 'printf "P4\\n3 3\\n\\0\\0\\0"\n')
            cases = [["--sizes", "0x5"], ["--sizes", "5"], ["--sizes", "5x"],
                     ["--sizes", "x5"], ["--sizes", "5x5,"], ["--sizes", "-5x5"],
                     ["--sizes", "2147483648x1"], ["--runs", "0"], ["--runs", "two"],
                     ["--runs", "1001"], ["--runs", "\u0663"], ["--sizes", "\u0664x4"],
                     ["--time-limit", "0"], ["--fills", "purple"], ["--fills", "white,"],
                     ["--fills", ""], ["--peers", "vips,,gm"], ["--sizes", "641x481,,1x1"],
                     ["--blankpbm", "no-such-program-here"],
                     ["--time-limit", "99999999999"], ["--memory-limit", "-1"],
                     ["--memory-limit", "99999999999"], ["--peers", "vipz"], ["--peers", ","],
                     ["--peers", ""], ["--bogus"], ["--blankpbm", a_file],
                     ["--blankpbm", silent], ["--blankpbm", other], ["--out", a_file],
                     ["--out", os.path.join(a_file, "under")]]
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

    def test_blankpbm_by_its_name_is_looked_for_on_the_path(self):
        with tempfile.TemporaryDirectory() as folder:
            fake(folder, "my-blankpbm", FAKE_BLANKPBM)
            done = run("--blankpbm", "my-blankpbm", "--peers", "sh", "--sizes", "1x1", "--fills",
                       "white", "--runs", "1", "--out", os.path.join(folder, "out"),
                       env=dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"]))
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("blankpbm: blankpbm 1.0.0", done.stdout)

    def test_a_blankpbm_that_hangs_is_ended_with_its_children(self):
        with tempfile.TemporaryDirectory() as folder:
            started = os.path.join(folder, "started")
            hangs = fake(folder, "blankpbm", (NOTE + "(note; exec sleep 300) &\nnote\nwait\n")
                         % {"started": started})
            kept, measure.VERSION_WAIT = measure.VERSION_WAIT, 2
            try:
                why = load(SCRIPT).writes_no_image(hangs)
            finally:
                measure.VERSION_WAIT = kept
            self.assertEqual(why, "cannot be run: no end in 2 s")
            with open(started) as file:
                for pid in file.read().split():
                    self.assertFalse(alive(int(pid)), "its process %s runs on" % pid)

    def test_a_long_run_says_so_before_it_starts(self):
        # --peers alone is the full run, of every size: said, with a warning,
        # before any case runs (this one is stopped there).
        cases = [(["--peers", "sh"], "7 sizes (1 x 1, ", True),
                 (["--peers", "sh", "--sizes", "1x1", "--fills", "white"], "1 sizes (1 x 1)", False)]
        for arguments, planned, warned in cases:
            with self.subTest(arguments=arguments), tempfile.TemporaryDirectory() as folder:
                bench = subprocess.Popen(
                    [SCRIPT, "--runs", "1", "--out", os.path.join(folder, "out"), "--blankpbm",
                     fake(folder, "blankpbm", FAKE_BLANKPBM)] + arguments,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    before = b""
                    while warned and b"tens of minutes" not in before:
                        ready = select.select([bench.stderr], [], [], 60)[0]
                        line = os.read(bench.stderr.fileno(), 4096) if ready else b""
                        self.assertTrue(line, "no warning: %r" % before)
                        before += line
                    if warned:
                        bench.send_signal(signal.SIGINT)
                    said, err = bench.communicate(timeout=120)
                finally:
                    if bench.poll() is None:
                        bench.kill()
                said, err = said.decode(), (before + err).decode()
                self.assertIn("the run: " + planned, said)
                self.assertEqual(bench.returncode, 130 if warned else 0, err)
                self.assertEqual("tens of minutes" in err, warned, err)

    def test_help_says_what_every_option_does(self):
        done = run("--help")
        self.assertEqual(done.returncode, 0, done.stderr)
        for option, text in (("--quick", "three sizes"), ("--sizes WxH,...", "these sizes"),
                             ("--fills FILL,...", "only these fills"),
                             ("--replace", "replace the table"),
                             ("--runs N", "runs a case"), ("--peers NAME,...", "only these peers"),
                             ("--out FOLDER", "where the table"),
                             ("--blankpbm PROGRAM", "the blankpbm to measure"),
                             ("--time-limit S", "seconds a run may take"),
                             ("--memory-limit GIB", "GiB of address space")):
            with self.subTest(option=option):
                self.assertRegex(done.stdout, r"\n  %s\s+%s" % (option.replace(".", r"\."), text))
        self.assertIn("how a run ends and what it leaves, in bench/README.md",
                      " ".join(done.stdout.split()))

    def test_through_a_symlink_it_finds_its_project(self):
        with tempfile.TemporaryDirectory() as folder:
            link = os.path.join(folder, "peers")
            os.symlink(SCRIPT, link)
            self.assertEqual(load(link).TOP, os.path.realpath(SOURCE))


# Where a fake peer notes a process: its pid as the system sees it (in the run's
# namespace, $$ is another number).
NOTE = 'note() { local pid; read -r pid _ </proc/self/stat; echo "$pid" >>"%(started)s"; }\n'
# A peer that writes a file where every temporary variable a peer reads points,
# notes its process and its child, and never ends.
HOLDER = ('[ "$1" = version ] && exec echo "GraphicsMagick 1.3.40"\n' + NOTE +
          'for where in "$MAGICK_TMPDIR" "$MAGICK_TEMPORARY_PATH" "$TMPDIR"; do\n'
          '    head -c 1048576 /dev/zero >"${where:-/nowhere}/gm-cache-$$-$RANDOM"\n'
          'done\n'
          'note\n(note; exec sleep 300) &\nwait\n')
# A peer whose children leave its group every way there is: a daemon (setsid,
# forked twice), a child in a process group of its own, one that writes to the
# run's TMPDIR after the run, and then it writes its image and ends, or (with
# HANG) waits.
ESCAPER = ('[ "$1" = version ] && exec echo "GraphicsMagick 1.3.40"\n' + NOTE +
           '( setsid bash -c "$(declare -f note); note; exec sleep 300" & ) &\n'
           'set -m\n(note; exec sleep 300) &\nset +m\n'
           '(note; sleep 1; echo late >"$TMPDIR/late-file") &\n'
           'sleep 0.5\n'
           '[ -z "${HANG:-}" ] || { note; sleep 300; }\n'
           'printf "P4\\n3 2\\n\\0\\0"\n')
# A blankpbm of the test's own: a sanitized build does not run under the address
# space limit the benchmark sets. Its checkerboard is worked out a pixel at a
# time, another way than the recipes' rows.
FAKE_BLANKPBM = (r"""[ "$1" = -version ] && exec echo "blankpbm 1.0.0"
exec /usr/bin/python3 -c '
import sys
fill, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
out = [b"P4\n%d %d\n" % (w, h)]
for y in range(h):
    row = [fill == "-black" or (fill == "-gray" and (x + y) % 2 == 1) for x in range(w)]
    out.append(bytes(sum(row[x + b] << 7 - b for b in range(8) if x + b < w)
                     for x in range(0, w, 8)))
sys.stdout.buffer.write(b"".join(out))' "$@"
""")


class LeavesNothing(unittest.TestCase):
    """A run that ends, or is ended by a signal, by its time limit or by
    SIGKILL: no process it started runs on, however they group themselves, and
    no file of a peer stays, where the Magicks' variables or TMPDIR would put
    one (the user's own MAGICK_TMPDIR too), nor the benchmark's own folder."""

    def bench(self, folder, gm_script, *arguments, env=None):
        bin_folder, out = os.path.join(folder, "bin"), os.path.join(folder, "out")
        tmp = os.path.join(folder, "tmp")  # where a peer's files would go unless told
        for each in (bin_folder, tmp):
            os.makedirs(each, exist_ok=True)
        started = os.path.join(folder, "started")
        fake(bin_folder, "gm", gm_script % {"started": started})
        blankpbm = fake(bin_folder, "blankpbm", FAKE_BLANKPBM)
        # The user's own settings would put a peer's files in tmp.
        env = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ["PATH"],
                   **{name: tmp for name in ("TMPDIR", "TMP", "TEMP", "MAGICK_TMPDIR",
                                             "MAGICK_TEMPORARY_PATH")}, **(env or {}))
        bench = subprocess.Popen([SCRIPT, "--peers", "GraphicsMagick", "--blankpbm", blankpbm,
                                  "--sizes", "3x2", "--fills", "white", "--runs", "1",
                                  "--out", out] + list(arguments),
                                 env=env, cwd="/", stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        return bench, started, out, tmp

    def nothing_left(self, started, out, tmp, folders=()):
        with open(started) as file:
            pids = file.read().split()
        self.assertTrue(pids)
        for pid in pids:
            self.assertFalse(alive(int(pid)), "the peer's process %s runs on" % pid)
        time.sleep(1.5)  # what a late writer would have written by now
        self.assertEqual([n for n in os.listdir(out) if n.startswith(".peers-")], list(folders))
        self.assertEqual(os.listdir(tmp), [])

    def wait_for(self, bench, started, count=1):
        waited = 0
        while waited < 600 and bench.poll() is None and (
                not os.path.exists(started) or len(open(started).read().split()) < count):
            time.sleep(0.1)
            waited += 1
        self.assertTrue(os.path.exists(started), "the fake peer never ran")
        time.sleep(0.2)  # its files written

    def stop(self, bench, started, number, count=1):
        """Once the fake peer has started, the signal; what the run said then."""
        try:
            self.wait_for(bench, started, count)
            bench.send_signal(number)
            return bench.communicate(timeout=60)[1]
        finally:
            if bench.poll() is None:
                bench.kill()
            bench.communicate()

    def test_a_signal_ends_the_run_the_peer_and_its_files(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name), tempfile.TemporaryDirectory() as folder:
                bench, started, out, tmp = self.bench(folder, HOLDER)
                said = self.stop(bench, started, number, 2)
                self.assertEqual(bench.returncode, 128 + number, said)
                self.nothing_left(started, out, tmp)
                self.assertNotIn("Traceback", said)
                self.assertIn("stopped by %s" % number.name, said)
                self.assertIn("/out/.peers-", said)  # what was removed

    def test_processes_that_leave_the_group_end_with_the_run(self):
        for how in ("its end", "SIGINT"):
            with self.subTest(how=how), tempfile.TemporaryDirectory() as folder:
                bench, started, out, tmp = self.bench(
                    folder, ESCAPER, env={"HANG": "1"} if how == "SIGINT" else {})
                if how == "SIGINT":
                    said = self.stop(bench, started, signal.SIGINT, 4)
                else:
                    said = bench.communicate(timeout=120)[1]
                    self.assertEqual(bench.returncode, 0, said)
                self.nothing_left(started, out, tmp)

    def test_sigkill_of_the_benchmark_leaves_no_peer_and_the_next_run_names_its_folder(self):
        # Only a PID namespace ends what leaves the run's group when the
        # benchmark is killed; a system that allows none (a user in a chroot)
        # cannot show it.
        why = measure.contain()
        if why and os.environ.get("BLANKPBM_NO_SKIP") != "1":
            self.skipTest(why)
        with tempfile.TemporaryDirectory() as folder:
            bench, started, out, tmp = self.bench(folder, ESCAPER, env={"HANG": "1"})
            self.stop(bench, started, signal.SIGKILL, 4)
            with open(started) as file:
                for pid in file.read().split():
                    self.assertFalse(alive(int(pid)), "the peer's process %s runs on" % pid)
            left = [n for n in os.listdir(out) if n.startswith(".peers-")]
            self.assertEqual(len(left), 1, os.listdir(out))
            os.remove(started)
            bench, started, out, tmp = self.bench(folder, ESCAPER, "--replace")
            said = bench.communicate(timeout=120)[1]
            self.assertEqual(bench.returncode, 0, said)
            folder_left = os.path.join(out, left[0])
            self.assertIn("%s was left by a run that was killed, or is another run's; once no run"
                          " uses it: rm -r %s" % (folder_left, folder_left), said)
            self.nothing_left(started, out, tmp, left)

    def test_a_signal_while_a_version_is_awaited_ends_that_command(self):
        awaited = '[ "$1" = version ] && { %s (note; exec sleep 300) & wait; }\n' % NOTE
        with tempfile.TemporaryDirectory() as folder:
            bench, started, out, tmp = self.bench(folder, awaited)
            said = self.stop(bench, started, signal.SIGINT)
            self.assertEqual(bench.returncode, 130, said)
            self.nothing_left(started, out, tmp)

    def test_the_time_limit_ends_the_peer_and_its_files(self):
        with tempfile.TemporaryDirectory() as folder:
            bench, started, out, tmp = self.bench(folder, HOLDER, "--time-limit", "1")
            said, err = bench.communicate(timeout=120)
            self.assertNotIn("Traceback", err)
            self.assertRegex(said, r"GraphicsMagick +- .*over the time limit of 1 s")
            self.nothing_left(started, out, tmp)

    def test_a_peer_that_writes_on_after_its_image_does_not_grow_the_benchmark(self):
        endless = ('[ "$1" = version ] && exec echo "GraphicsMagick 1.3.40"\n' + NOTE +
                   'note\nprintf "P4\\n3 2\\n\\0\\0"\nhead -c 1073741824 /dev/zero\n')
        with tempfile.TemporaryDirectory() as folder:
            bench, started, out, tmp = self.bench(folder, endless)
            said, err = bench.communicate(timeout=300)
            self.assertIn("differs: 1073741824 bytes after the image", said, err)
            peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
            self.assertLess(peak, 300 << 10, "the benchmark held %d KiB" % peak)


class Writes(unittest.TestCase):
    """Where its table, figures and chart go, and what it says where it cannot
    write them."""

    def bench(self, out, *arguments):
        with tempfile.TemporaryDirectory() as folder:
            blankpbm = fake(folder, "blankpbm", FAKE_BLANKPBM)
            return subprocess.run([SCRIPT, "--peers", "sh", "--blankpbm", blankpbm, "--sizes",
                                   "61x47", "--runs", "1", "--out", out] + list(arguments),
                                  capture_output=True, text=True, timeout=300)

    def test_its_own_recipes_make_blankpbms_image(self):
        # At a width no multiple of 8 and an odd height: the checkerboard's last
        # row and each row's last byte.
        with tempfile.TemporaryDirectory() as out:
            done = self.bench(out)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertNotIn("†", done.stdout)
            for tool in ("Python by hand, one buffer", "Python by hand, a row at a time",
                         "shell by hand", "Python by hand, timed inside a Python program"):
                self.assertIn("\n" + tool, done.stdout)

    def test_an_earlier_run_is_kept_unless_asked(self):
        with tempfile.TemporaryDirectory() as out:
            with open(os.path.join(out, "peers.txt"), "w") as earlier:
                earlier.write("an earlier run\n")
            done = self.bench(out)
            self.assertEqual(done.returncode, 2, done.stderr)
            self.assertIn("holds an earlier run's peers.txt; give another folder, or --replace",
                          done.stderr)
            with open(os.path.join(out, "peers.txt")) as kept:
                self.assertEqual(kept.read(), "an earlier run\n")
            done = self.bench(out, "--replace", "--fills", "white")
            self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_file_that_cannot_be_written_is_named(self):
        # /dev/full stands for a full disk, behind each file's name in turn.
        for name in ("peers.txt", "peers.png"):
            if name == "peers.png" and not shutil.which("gnuplot"):
                if os.environ.get("BLANKPBM_NO_SKIP") == "1":
                    self.fail("no gnuplot here, to draw a chart")
                continue  # no chart to cut short
            with self.subTest(name=name), tempfile.TemporaryDirectory() as out:
                os.symlink("/dev/full", os.path.join(out, name))
                done = self.bench(out, "--replace", "--fills", "white")
                self.assertEqual(done.returncode, 1, done.stderr)
                if name == "peers.txt":
                    self.assertIn("%s cannot be written (No space left on device)"
                                  % os.path.join(out, name), done.stderr)
                else:
                    self.assertIn("%s was not written whole" % os.path.join(out, name),
                                  done.stderr)
                    self.assertNotIn("written: ", done.stdout)


class Table(unittest.TestCase):
    def row(self, tool, seconds, kib, image="same image"):
        return {"tool": tool, "fill": "gray", "width": 61, "height": 47, "seconds": seconds,
                "seconds_min": seconds and seconds * 0.9, "seconds_max": seconds and seconds * 1.2,
                "cpu_seconds": seconds, "runs": 5, "peak_kib": kib, "time_ratio": 0.012,
                "memory_ratio": 1.2, "floor_ratio": 1.0, "image": image}

    def test_it_fits_100_columns_and_shows_tiny_times(self):
        lines = [report.HEADER]
        for tool in recipes.by_hand() + recipes.blankpbm_tools("/b") + recipes.imagemagick("m"):
            lines += report.line(self.row(tool.name, 0.000085, 8600)).split("\n")
        lines += report.line(self.row("libvips", 0.2, 35000, "differs from row 0, column 640 on:"
                                      " byte 01 where 80 is right")).split("\n")
        lines += report.line(self.row("ImageMagick", None, None, "refused by its resource "
                                      "policy")).split("\n")
        for text in lines:
            self.assertLessEqual(len(text), 100, text)
        self.assertIn("85 µs", lines[1])
        self.assertIn("0.012", lines[1])  # a ratio under 0.1, not 0.0
        self.assertIn("    † differs from row 0, column 640 on", "\n".join(lines))

    def test_a_program_timed_inside_python_is_held_to_blankpbm_timed_there(self):
        results = {"blankpbm": [[(0.002, 0.002, 1500)], "same image", False],
                   "blankpbm from a Python program, timed inside it":
                       [[(0.0013, 0.0013, 15000)], "same image", False],
                   "Python by hand, timed inside a Python program":
                       [[(0.0001, 0.0001, 18000)], "same image", False]}
        tools = [t for t in recipes.blankpbm_tools("blankpbm") + recipes.by_hand() if t.name in results]
        (row,) = [r for r in report.case_rows(results, tools, (1, 1), "white")
                  if r["tool"].startswith("Python")]
        self.assertAlmostEqual(row["memory_ratio"], 1.2)
        self.assertAlmostEqual(row["time_ratio"], 0.0001 / 0.0013)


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
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)  # -k NAME picks tests
