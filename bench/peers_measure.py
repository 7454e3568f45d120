"""How bench/peers measures: each run of a tool in a PID namespace and a folder
of its own, under a time and a memory limit, its image compared with
blankpbm's as it streams; the rounds of a case; and a session whose processes
and files end with it. What a run leaves, however it ends: bench/README.md.
"""
import contextlib
import ctypes
import os
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BUDGET = 20  # seconds of runs a case, after which a slow tool stops short of its runs
VERSION_WAIT = 30  # seconds a program may take to say its version
# Where a peer puts its temporary files: a folder of the run's own.
TEMPORARY = ("TMPDIR", "TMP", "TEMP", "MAGICK_TMPDIR", "MAGICK_TEMPORARY_PATH")
SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Stopped(Exception):
    """INT, TERM or HUP arrived; the run ends with 128 + its number."""


groups = set()  # the process groups running now
removed = []  # the session's folder, once removed
# What every process is started under, found once: unshare and its options, or
# nothing where the system allows no PID namespace (NO_NAMESPACE says what is then
# not promised).
NAMESPACE = None
TIMED = []  # the program that times a run, once built
NO_NAMESPACE = ("no PID namespace here (unshare --pid fails): a process of a peer's that leaves"
                " its process group may outlive the run")
LIBC = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def end(group):
    """A process group ended, all of it: killed, and waited for until none of it
    is left (a process with a large file mapped can take seconds to go), its
    leader reaped where it is this process's child."""
    try:
        os.killpg(group, signal.SIGKILL)
        for _ in range(3000):
            with contextlib.suppress(ChildProcessError):
                os.waitpid(group, os.WNOHANG)
            os.killpg(group, 0)
            time.sleep(0.01)
    except (ProcessLookupError, PermissionError):
        pass
    groups.discard(group)


def end_all():
    for group in list(groups):
        end(group)


def build_timer(folder):
    """The program that times each run (timed_run.c), built into folder with the
    system's C compiler; why not, or None."""
    TIMED[:] = [os.path.join(folder, "timed_run")]
    try:
        subprocess.run(["cc", "-O2", "-o", TIMED[0],
                        os.path.join(os.path.dirname(__file__), "timed_run.c")],
                       check=True, capture_output=True)
    except (OSError, subprocess.CalledProcessError) as e:
        return "bench/timed_run.c cannot be built: %s (install Debian's gcc)" % (
            e.strerror if isinstance(e, OSError) else e.stderr.decode(errors="replace").strip())
    return None


def contain():
    """How every process is started: in a PID namespace of its own where the
    system allows one (as root, or in a user namespace); where it does not, what
    that leaves unpromised. Tried once."""
    global NAMESPACE
    if NAMESPACE is None:
        pid = [shutil.which("unshare") or "unshare", "--pid", "--fork", "--kill-child", "--"]
        if os.geteuid() != 0:
            pid[1:1] = ["--user", "--map-current-user"]
        try:
            works = subprocess.run(pid + ["true"], capture_output=True).returncode == 0
        except OSError:
            works = False
        NAMESPACE = pid if works else []
    return None if NAMESPACE else NO_NAMESPACE


def dies_with_parent(parent):
    """In a child, before it runs anything: ended by the kernel when the
    benchmark ends, however (a parent-death signal), or at once where it has
    already."""
    LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    if os.getppid() != parent:
        os._exit(1)


def left_by_killed_runs(out):
    """Names the folders in out that a killed run may have left, with the
    command that removes them, once no run uses them."""
    for name in sorted(os.listdir(out)):
        folder = os.path.join(out, name)
        if name.startswith(".peers-") and os.path.isdir(folder) and not os.path.islink(folder):
            print("bench/peers: %s was left by a run that was killed, or is another run's; once no"
                  " run uses it: rm -r %s" % (folder, shlex.quote(folder)), file=sys.stderr)


def on_signal(number, _):
    # Once: a second signal must not cut the clean-up short.
    for each in SIGNALS:
        signal.signal(each, signal.SIG_IGN)
    end_all()
    raise Stopped(number)


@contextlib.contextmanager
def session(out):
    """A folder of the run's own in out, and the signals that end the run; on
    every way out, every process ended and the folder removed. Yields the
    folder."""
    for number in SIGNALS:
        signal.signal(number, on_signal)
    left_by_killed_runs(out)
    folder = tempfile.mkdtemp(dir=out, prefix=".peers-")
    try:
        yield folder
    finally:
        end_all()
        shutil.rmtree(folder, ignore_errors=True)
        if os.path.exists(folder):
            print("bench/peers: could not remove %s; remove it with rm -r" % folder,
                  file=sys.stderr)
        else:
            removed.append(folder)


def start(argv, **options):
    """A process in a group and a PID namespace of its own, which end_all ends,
    and which the kernel ends with the benchmark."""
    contain()
    parent = os.getpid()
    child = subprocess.Popen(NAMESPACE + argv, start_new_session=True,
                             preexec_fn=lambda: dies_with_parent(parent), **options)
    groups.add(child.pid)
    return child


def first_line(command):
    """The first line a program prints, "" when it cannot run, or None when it
    does not answer within VERSION_WAIT seconds."""
    try:
        child = start(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    except OSError:
        return ""
    try:
        out, err = child.communicate(timeout=VERSION_WAIT)
    except subprocess.TimeoutExpired:
        end(child.pid)
        child.communicate()
        return None
    end(child.pid)
    return (out or err).strip().split("\n")[0]


class TimeLimit(Exception):
    """A run's time ran out: its group is ended, and whatever waits on it stops."""


def on_alarm(*_):
    for group in list(groups):
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.killpg(group, signal.SIGKILL)
    raise TimeLimit()


def run_once(command, limits, folder, reference=None, output=None):
    """Runs a command line, its temporary files in folder: through bash where it
    is a shell's line, else the program itself, so that no shell's memory is
    counted as the tool's. Its standard output goes into the file output, or
    into a pipe, compared with reference as it comes. Returns ((wall s, CPU s,
    peak KiB), None, the image's verdict) or (None, why it failed, None)."""
    seconds_limit, memory_limit = limits
    shell = any(c in command for c in ";|&$") or "=" in command.split()[0]
    argv = ["bash", "-c", command] if shell else shlex.split(command)
    # Timed inside the run's namespace, by a small program of its own: a
    # process's peak counts the pages of the process it was forked from, which
    # is smaller than any tool here.
    report = os.path.join(folder, ".figures")
    argv = [TIMED[0], report] + argv
    env = dict(os.environ, **{name: folder for name in TEMPORARY})
    verdict, timed_out = None, False
    if reference:
        ready_buffers(reference)
    with contextlib.ExitStack() as stack:
        out = stack.enter_context(open(output, "wb")) if output else subprocess.PIPE
        err = stack.enter_context(tempfile.TemporaryFile(dir=folder))
        kept = resource.getrlimit(resource.RLIMIT_AS)
        resource.setrlimit(resource.RLIMIT_AS, (memory_limit, kept[1]))
        try:
            child = start(argv, stdout=out, stderr=err, env=env)
        finally:
            resource.setrlimit(resource.RLIMIT_AS, kept)
        signal.signal(signal.SIGALRM, on_alarm)
        signal.setitimer(signal.ITIMER_REAL, seconds_limit)
        try:
            if not output:
                with child.stdout:
                    verdict = compare(child.stdout, reference)
            child.wait()
        except TimeLimit:
            timed_out = True
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
        end(child.pid)  # what it left running (a pipeline's earlier step, say)
        err.seek(0)
        said = err.read().decode(errors="replace")
    try:
        with open(report) as figures:
            told = figures.read().split()
    except FileNotFoundError:
        told = []
    if timed_out:
        return None, "over the time limit of %d s" % seconds_limit, None
    if len(told) != 5:  # its folder full, say
        return None, "no figures: the run's report could not be written (a full disk?)", None
    if told[3:] != ["exit", "0"]:
        return None, failure(said, told, memory_limit), None
    return (float(told[0]), float(told[1]), int(told[2])), None, verdict


def failure(said, told, memory_limit):
    lowered = said.lower()
    if any(word in lowered for word in ("exceeds limit", "resource limit", "policy",
                                        "cache resources exhausted")):
        return "refused by its resource policy"
    if any(word in lowered for word in ("memory allocation failed", "cannot allocate",
                                        "memoryerror", "unable to allocate",
                                        "out of memory", "bad_alloc")):
        return "out of the memory limit of %d GiB" % (memory_limit >> 30)
    if told[3] == "signal":
        return "killed by signal %s" % told[4]
    return "failed: " + (said.strip().split("\n") or ["no message"])[-1][:100]


def pbm_header(data):
    """The width, height and offset of the pixels of a raw PBM (P4) image, or a
    reason it is none. Comments and any blanks between the numbers are allowed."""
    if data[:2] != b"P4":
        return None, "not a raw PBM image (starts %r)" % data[:2]
    fields, at = [], 2
    while len(fields) < 2:
        while at < len(data) and data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            end_of_line = data.find(b"\n", at)
            if end_of_line < 0:
                return None, "a PBM header without its size"
            at = end_of_line + 1
            continue
        first = at
        while at < len(data) and data[at:at + 1].isdigit():
            at += 1
        if first == at:
            return None, "a PBM header without its size"
        fields.append(int(data[first:at]))
    if at >= len(data) or not data[at:at + 1].isspace():
        return None, "a PBM header without its size"
    return (fields[0], fields[1], at + 1), None


INVERT = bytes(x ^ 0xFF for x in range(256))


def first_difference(a, b, row, mask):
    """The index of the first byte where a and b differ as pixels (the bits of
    each row's last byte outside mask are padding, no pixel), or -1."""
    if mask == 0xFF:
        if a == b:
            return -1
        at = 0
        while a[at:at + 4096] == b[at:at + 4096]:
            at += 4096
        return next(i for i in range(at, len(a)) if a[i] != b[i])
    for first in range(0, len(a), row):
        last = first + row - 1
        if a[first:last] != b[first:last]:
            return next(i for i in range(first, last) if a[i] != b[i])
        if (a[last] ^ b[last]) & mask:
            return last
    return -1


def compare(theirs, reference):
    """'same image', or how the image read from theirs (a stream, read to its
    end a chunk of rows at a time, so that no more than a chunk is held
    whatever it writes) differs from blankpbm's at reference."""
    with open(reference, "rb") as ours:
        start = theirs.read(4096)
        got, why = pbm_header(start)
        want, _ = pbm_header(ours.read(4096))
        if why:
            verdict = "differs: " + why
        elif got[:2] != want[:2]:
            verdict = "differs: %d x %d, not %d x %d" % (got[0], got[1], want[0], want[1])
        else:
            verdict, start = pixels(start[got[2]:], theirs, ours, want)
    extra = len(start)
    while chunk := theirs.read(1 << 20):  # counted, not held
        extra += len(chunk)
    if verdict == "same image" and extra:
        return "differs: %d bytes after the image" % extra
    return verdict


def pixels(pending, theirs, ours, want):
    """The verdict on the pixels, which start with pending and go on in theirs,
    against ours; and what of pending is left over."""
    width, height = want[:2]
    row = (width + 7) // 8
    mask = (0xFF << (8 - width % 8)) & 0xFF if width % 8 else 0xFF
    ours.seek(want[2])
    found, inverted, done = None, True, 0
    rows_at_once = chunk_rows(width)
    for first in range(0, height, rows_at_once):
        count = row * min(rows_at_once, height - first)
        a, b = buffers(count)
        got = min(count, len(pending))
        a[:got], pending = pending[:got], pending[got:]
        got += read_into(memoryview(a)[got:], theirs)
        done += got
        if got != count or read_into(memoryview(b), ours) != count:
            return "differs: the image ends early, %d bytes of its %d" % (done, row * height), pending
        if found is None:
            at = first_difference(a, b, row, mask)
            if at < 0:  # rows alike are no inverted ones: only a difference needs that look
                inverted = False
                continue
            found = "differs from row %d, column %d on: byte %02x where %02x is right" % (
                first + at // row, at % row * 8, a[at], b[at])
        inverted = inverted and first_difference(a.translate(INVERT), b, row, mask) < 0
        if not inverted:
            return found, pending
    if found:
        return "differs: every pixel inverted (%s)" % found.replace("differs ", ""), pending
    return "same image", pending


def chunk_rows(width):
    """How many rows of an image are compared at once: 4 MiB of them, or one."""
    return max(1, (1 << 22) // ((width + 7) // 8))


KEPT_BUFFERS = {}  # by size: the two buffers a comparison reads into


def buffers(count):
    """Two buffers of count bytes, read into again by the next run. A new one
    costs its pages' faults, which made this reader slower than the fastest
    tools it times; the two sizes of a case are kept, its chunk and its last."""
    if count not in KEPT_BUFFERS:
        if len(KEPT_BUFFERS) == 2:
            KEPT_BUFFERS.clear()
        KEPT_BUFFERS[count] = bytearray(count), bytearray(count)
    return KEPT_BUFFERS[count]


def ready_buffers(reference):
    """The buffers that comparing with reference will use, made before a run
    starts, so that no run waits for them."""
    with open(reference, "rb") as ours:
        (width, height, _), _ = pbm_header(ours.read(4096))
    rows = chunk_rows(width)
    row = (width + 7) // 8
    buffers(row * (height % rows or rows))
    buffers(row * min(rows, height))


def read_into(view, stream):
    """How much of view a stream filled, reading until it is full or the stream ends."""
    got = 0
    while got < len(view) and (n := stream.readinto(view[got:])):
        got += n
    return got


class Failed(Exception):
    """blankpbm, whose image every other is compared with, did not make it."""


def command_line(command, size, folder, work, reference):
    """A tool's command for a size, its placeholders filled in (see
    peers_recipes)."""
    width, height = size
    return command.format(w=width, h=height, w2=(width + 1) // 2, n=(width + 7) // 8,
                          size=(width + 7) // 8 * height, tmp=shlex.quote(work),
                          tiles=shlex.quote(folder),
                          clock=shlex.quote(os.path.join(work, "clock")),
                          policy=shlex.quote(os.path.join(folder, "policy")),
                          reference=shlex.quote(reference))


def make_reference(command, size, limits, folder):
    """blankpbm's image of a case, which every other is compared with."""
    reference = os.path.join(folder, "blankpbm.pbm")
    work = tempfile.mkdtemp(dir=folder)
    try:
        _, why, _ = run_once(command_line(command, size, folder, work, reference), limits, work,
                             output=reference)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if why:
        raise Failed("blankpbm failed at %d x %d: %s" % (size + (why,)))
    return reference


def call(argv):
    """Runs a program to its end, in a group of its own: its status, and what it
    printed."""
    child = start(argv, stdout=subprocess.PIPE, text=True)
    try:
        out, _ = child.communicate()
        return child.returncode, out
    finally:
        end(child.pid)


def run_rounds(tools, size, reference, runs, limits, folder):
    """Every tool's runs of one case, in rounds that take the tools in turn,
    each round starting one tool later. A tool stops short of runs once its runs
    have taken BUDGET seconds. Every run's image is compared with blankpbm's as
    it is written; the first that differs gives the verdict. Returns by tool
    name: (runs' (wall, CPU, peak), its image's verdict or why it failed,
    whether it failed)."""
    results = {tool.name: [[], None, False] for tool, _ in tools}
    for round_ in range(runs):
        start_at = round_ % len(tools)
        for tool, command in tools[start_at:] + tools[:start_at]:
            done, verdict, failed = results[tool.name]
            if failed or (done and sum(d[0] for d in done) >= BUDGET):
                continue
            work = tempfile.mkdtemp(dir=folder)
            try:
                figures, why, said = run_once(command_line(command, size, folder, work, reference),
                                              limits, work, reference=reference)
                clock = os.path.join(work, "clock")
                if figures and tool.inside:  # the program timed its own work
                    with open(clock) as told:
                        wall, cpu = (float(n) for n in told.read().split())
                    figures = (wall, cpu, figures[2])
            finally:
                shutil.rmtree(work, ignore_errors=True)
            if why:
                results[tool.name][1:] = [why, True]
                continue
            done.append(figures)
            if verdict in (None, "same image"):
                if said != "same image" and len(done) > 1:
                    said = said.replace("differs", "differs in run %d" % len(done), 1)
                results[tool.name][1] = said
    return results
